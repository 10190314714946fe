#include "ocr/script_twins.hpp"

#include <algorithm>
#include <string_view>

#include "ocr/line_recognizer.hpp"

namespace vexa::ocr {

namespace {

// The twins, a Cyrillic letter beside its Latin one.
constexpr std::u32string_view kCyrillicTwins = U"АВЕКМНОРСТХУавекмнорстху";
constexpr std::u32string_view kLatinTwins = U"ABEKMHOPCTXYabekmhopctxy";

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

// The word's letters of the other script given in the line's, when all of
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
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Script script = counts[i].major();
    if (script == Script::None) script = page.major();
    if (script == Script::None) continue;
    for (Word& word : lines[i]) script_unify(word, script);
  }
}

bool mostly_latin(std::span<const std::string_view> words) {
  ScriptCount count;
  for (const std::string_view word : words) script_add(count, word);
  return count.latin > 0 && count.cyrillic * kLatinPageOthers <= count.latin + count.cyrillic;
}

}  // namespace vexa::ocr
