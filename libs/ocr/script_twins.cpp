#include "ocr/script_twins.hpp"

#include <algorithm>
#include <string_view>

#include "ocr/line_recognizer.hpp"

namespace vexa::ocr {

namespace {

// The twins, a Cyrillic letter beside its Latin one. A printed п is an n
// without its hook (Russian read beside English gives "оп" for "on").
constexpr std::u32string_view kCyrillicTwins = U"АВЕКМНОРСТХУавекмнорстхуп";
constexpr std::u32string_view kLatinTwins = U"ABEKMHOPCTXYabekmhopctxyn";

bool script_latin(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
bool script_cyrillic(char32_t c) { return c >= 0x400 && c <= 0x4FF; }

enum class Script { None, Latin, Cyrillic };

// How many words of the line are surely in each script.
struct ScriptCount {
  int latin = 0, cyrillic = 0;
  Script major() const {
    if (latin > cyrillic) return Script::Latin;
    if (cyrillic > latin) return Script::Cyrillic;
    return Script::None;
  }
};

void script_add(ScriptCount& count, std::string_view text) {
  const std::u32string chars = utf8_to_scalars(text);
  const auto sure = [&](auto in_script) {
    return std::any_of(chars.begin(), chars.end(), [&](char32_t c) { return in_script(c) && !script_twin(c); });
  };
  count.latin += sure(script_latin) ? 1 : 0;
  count.cyrillic += sure(script_cyrillic) ? 1 : 0;
}

ScriptCount script_count(const Line& line) {
  ScriptCount count;
  for (const Word& word : line) script_add(count, word.text);
  return count;
}

// The word's letters of the other script given in `script`, when all of
// them have twins.
void script_unify(Word& word, Script script) {
  const auto other = script == Script::Latin ? script_cyrillic : script_latin;
  std::u32string chars = utf8_to_scalars(word.text);
  bool any = false;
  for (const char32_t c : chars) {
    if (!other(c)) continue;
    if (!script_twin(c)) return;
    any = true;
  }
  if (!any) return;
  for (char32_t& c : chars)
    if (other(c)) c = *script_twin(c);
  word.text.clear();
  for (const char32_t c : chars) append_utf8(word.text, c);
}

// The script a word's own letters tell: that of its letters without a twin,
// when all of them are of one script.
Script script_of_word(const Word& word) {
  ScriptCount count;
  script_add(count, word.text);
  if (count.latin > 0 && count.cyrillic == 0) return Script::Latin;
  if (count.cyrillic > 0 && count.latin == 0) return Script::Cyrillic;
  return Script::None;
}

// Whether the word is written in one script only (twins included).
bool script_single(const Word& word) {
  const std::u32string chars = utf8_to_scalars(word.text);
  return std::none_of(chars.begin(), chars.end(), script_latin) ||
         std::none_of(chars.begin(), chars.end(), script_cyrillic);
}

// The script of a word made of twins alone, from the words beside it on its
// line: the nearest word on each side whose own letters tell their script.
// When both tell the same, or only one is there on a line of one script,
// that one; when they
// differ, the clearly nearer one (by the gaps between the boxes). None when
// that does not decide.
Script script_from_neighbours(const Line& line, const std::vector<Script>& told, std::size_t at) {
  std::size_t left = at, right = at;
  while (left > 0 && told[left - 1] == Script::None) --left;
  while (right + 1 < line.size() && told[right + 1] == Script::None) ++right;
  const bool has_left = left > 0;
  const bool has_right = right + 1 < line.size();
  if (!has_left && !has_right) return Script::None;
  if (!has_left || !has_right) {
    // One side alone decides on a line of one script; on a line of both it
    // does not (the word may belong with the words beyond it).
    const Script side = has_left ? told[left - 1] : told[right + 1];
    const Script other = side == Script::Latin ? Script::Cyrillic : Script::Latin;
    return std::find(told.begin(), told.end(), other) == told.end() ? side : Script::None;
  }
  const Script before = told[left - 1];
  const Script after = told[right + 1];
  if (before == after) return before;
  const Word& word = line[at];
  const float gap_before = word.x0 - line[left - 1].x1;
  const float gap_after = line[right + 1].x0 - word.x1;
  if (gap_before < 0.75F * gap_after) return before;
  if (gap_after < 0.75F * gap_before) return after;
  return Script::None;
}

}  // namespace

std::optional<char32_t> script_twin(char32_t c) {
  if (const std::size_t at = kCyrillicTwins.find(c); at != std::u32string_view::npos) return kLatinTwins[at];
  if (const std::size_t at = kLatinTwins.find(c); at != std::u32string_view::npos) return kCyrillicTwins[at];
  return std::nullopt;
}

void keep_one_script(std::vector<Line>& lines) {
  std::vector<ScriptCount> counts;
  counts.reserve(lines.size());
  ScriptCount page;
  for (const Line& line : lines) {
    counts.push_back(script_count(line));
    page.latin += counts.back().latin;
    page.cyrillic += counts.back().cyrillic;
  }
  std::vector<Script> told;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    told.clear();
    for (const Word& word : line) told.push_back(script_of_word(word));
    // A word's own letters decide first, then the words beside it; a word
    // of one script between words of both keeps what it was read as; the
    // line's count, then the page's, decide the rest.
    Script line_script = counts[i].major();
    if (line_script == Script::None) line_script = page.major();
    for (std::size_t k = 0; k < line.size(); ++k) {
      Script script = told[k];
      if (script == Script::None) script = script_from_neighbours(line, told, k);
      if (script == Script::None) {
        if (script_single(line[k]) && told.size() > 1 &&
            std::any_of(told.begin(), told.end(), [](Script s) { return s == Script::Latin; }) &&
            std::any_of(told.begin(), told.end(), [](Script s) { return s == Script::Cyrillic; }))
          continue;
        script = line_script;
      }
      if (script != Script::None) script_unify(line[k], script);
    }
  }
}

bool mostly_latin(std::span<const std::string_view> words) {
  ScriptCount count;
  for (const std::string_view word : words) script_add(count, word);
  return count.latin > 0 && count.cyrillic * kLatinPageOthers <= count.latin + count.cyrillic;
}

}  // namespace vexa::ocr
