#include "export/layout/accents.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "fonts/strings.hpp"

namespace vexa::exporting::layout {
namespace {

struct AccentForm {
  char32_t spacing;
  char32_t combining;
};

constexpr AccentForm kAccents[] = {
    {U'\u02DC', U'\u0303'}, {U'~', U'\u0303'},  // tilde
    {U'\u02C6', U'\u0302'}, {U'^', U'\u0302'},  // circumflex
    {U'\u00A8', U'\u0308'},                     // diaeresis
    {U'\u00B4', U'\u0301'},                     // acute
    {U'`', U'\u0300'},                          // grave
    {U'\u00AF', U'\u0304'},                     // macron
    {U'\u02D9', U'\u0307'},                     // dot above
    {U'\u02D8', U'\u0306'},                     // breve
    {U'\u02C7', U'\u030C'},                     // caron
    {U'\u02DA', U'\u030A'},                     // ring above
};

// The combining mark of a spacing accent, or none for any other character.
std::optional<char32_t> combining_accent(char32_t c) {
  for (const AccentForm& form : kAccents)
    if (form.spacing == c) return form.combining;
  return std::nullopt;
}

// An accent's box may stand this many of the letter's sizes lower than the
// letter's box, no more (the boxes are the fonts' boxes: an accent over a
// small letter sits on the letter's baseline, one over a capital higher).
constexpr double kLowerSlack = 0.15;
// An accent that starts this many sizes right of its letter or more was
// shifted over it, and a blank read before it is no gap of the text.
constexpr double kShifted = 0.15;
// Where an accent ends a longer piece, its glyph is taken as this many
// sizes wide (the accents of text fonts are about half an em).
constexpr double kAccentWidth = 0.5;
// An accent over an italic letter is shifted right by the letter's slant;
// its middle may lie this many sizes past the letter's box.
constexpr double kSlant = 0.1;
// Each accent is compared with every piece of its page; past this many
// comparisons on one page (thousands of lone ~ or ^ in a listing) the
// rest stay as they are.
constexpr std::size_t kMaxComparisons = 20'000'000;

// The usual widths of a capital, of another letter or digit and of a
// blank or a punctuation mark, in ems.
constexpr double kCapitalWidth = 0.72;
constexpr double kLetterWidth = 0.5;
constexpr double kNarrowWidth = 0.3;

// One character of a text: where its bytes start and end, and its code point.
struct Char {
  std::size_t begin = 0;
  std::size_t end = 0;
  char32_t c = 0;
};

std::vector<Char> chars_of(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<Char> out;
  for (std::size_t i = from; i < to;) {
    char32_t c = 0;
    bool valid = false;
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    out.push_back({i, i + length, c});
    i += length;
  }
  return out;
}

bool is_mark(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK;
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) && !combining_accent(c); }

std::string utf8_of(char32_t c) {
  std::string out;
  cos::append_utf8(out, c);
  return out;
}

// A block's box narrowed to the left and right edges of its parts (once an
// accent left it).
void fit_to_parts(TextRun& whole, std::span<const TextRun> parts) {
  if (parts.empty()) return;
  double left = parts.front().x0;
  double right = parts.front().x1;
  for (const TextRun& part : parts) {
    left = std::fmin(left, part.x0);
    right = std::fmax(right, part.x1);
  }
  if (!(left <= right)) return;
  whole.x0 = std::fmax(whole.x0, left);
  whole.x1 = std::fmin(whole.x1, right);
}

// A piece of the page's text: a part of a block, or a block kept whole.
struct Unit {
  std::size_t block = 0;
  std::optional<std::size_t> part;
};

// The byte range [begin, end) of a text replaced by a text.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string with;
};

std::string edited(const std::string& text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out = text;
  std::size_t limit = out.size();
  for (const Edit& edit : edits) {
    if (edit.end > limit || edit.begin > edit.end) continue;  // overlapping: left out
    out.replace(edit.begin, edit.end - edit.begin, edit.with);
    limit = edit.begin;
  }
  return out;
}

// The byte range a letter takes with the marks already set on it.
std::pair<std::size_t, std::size_t> cluster_at(std::string_view text, std::size_t begin) {
  // A letter with a few marks is far shorter than this.
  std::vector<Char> rest = chars_of(text, begin, std::min(text.size(), begin + 32));
  std::size_t end = rest.empty() ? begin : rest.front().end;
  for (std::size_t k = 1; k < rest.size() && is_mark(rest[k].c); ++k) end = rest[k].end;
  return {begin, end};
}

bool white_between(std::string_view text, std::size_t from, std::size_t to) {
  if (from > to) return false;
  for (const Char& ch : chars_of(text, from, to))
    if (!cos::is_white_space(ch.c)) return false;
  return true;
}

class Joiner {
 public:
  explicit Joiner(std::span<BlockRuns> blocks) : blocks_(blocks) {
    offsets_.resize(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (blocks[b].parts.empty()) {
        units_.push_back({b, std::nullopt});
        continue;
      }
      for (std::size_t k = 0; k < blocks[b].parts.size(); ++k) units_.push_back({b, k});
      map_parts(b);
    }
  }

  std::vector<BlockRuns> run() {
    std::vector<bool> alone(units_.size(), false);  // a unit of one accent and nothing else
    for (std::size_t u = 0; u < units_.size(); ++u) {
      std::vector<Char> chars = trimmed_chars(units_[u]);
      alone[u] = chars.size() == 1 && combining_accent(chars.front().c);
    }
    for (std::size_t u = 0; u < units_.size(); ++u) {
      std::vector<Char> chars = trimmed_chars(units_[u]);
      if (chars.empty() || !combining_accent(chars.back().c)) {
        if (chars.size() == 2) join_within(u, chars);
        continue;
      }
      if (!join_over(u, chars, alone) && chars.size() == 2) join_within(u, chars);
    }
    return finish();
  }

 private:
  TextRun& run_of(const Unit& unit) {
    BlockRuns& block = blocks_[unit.block];
    return unit.part ? block.parts[*unit.part] : block.whole;
  }

  std::vector<Char> trimmed_chars(const Unit& unit) {
    const std::string& text = run_of(unit).text;
    const std::string_view trimmed = trim_white_space(text);
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
    return chars_of(text, lead, lead + trimmed.size());
  }

  // Where each part's trimmed text starts in its block's whole text: the
  // next place after the part before, or else the first place no other
  // part took (the whole text may set an accent and its letter in another
  // order than the pieces); none for the block when a part is not found.
  void map_parts(std::size_t b) {
    const std::string& whole = blocks_[b].whole.text;
    std::vector<std::ptrdiff_t> offsets;
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    auto free = [&](std::size_t at, std::size_t length) {
      return std::none_of(taken.begin(), taken.end(),
                          [&](const auto& range) { return at < range.second && range.first < at + length; });
    };
    std::size_t cursor = 0;
    for (const TextRun& part : blocks_[b].parts) {
      const std::string_view trimmed = trim_white_space(part.text);
      std::size_t at = whole.find(trimmed, cursor);
      if (at == std::string::npos || !free(at, trimmed.size())) {
        at = whole.find(trimmed);
        while (at != std::string::npos && !free(at, trimmed.size())) at = whole.find(trimmed, at + 1);
      }
      if (at == std::string::npos || trimmed.empty()) return;
      offsets.push_back(static_cast<std::ptrdiff_t>(at) - (trimmed.data() - part.text.data()));
      taken.emplace_back(at, at + trimmed.size());
      cursor = std::max(cursor, at + trimmed.size());
    }
    offsets_[b] = std::move(offsets);
  }

  // Whether the unit's positions can be carried over to its block's whole
  // text (always, for a block kept whole).
  bool mapped(const Unit& unit) const { return !unit.part || offsets_[unit.block].has_value(); }

  std::size_t in_whole(const Unit& unit, std::size_t at) const {
    if (!unit.part) return at;
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + (*offsets_[unit.block])[*unit.part]);
  }

  // The letter of a unit under the point x, estimated with its characters
  // as wide as their kind usually is (a capital wider than a small letter,
  // a blank or a comma narrower): where its character starts, or none when
  // that is no letter.
  std::optional<std::size_t> letter_under(const Unit& unit, double x) {
    const TextRun& run = run_of(unit);
    std::vector<Char> bases;
    for (const Char& ch : trimmed_chars(unit))
      if (!is_mark(ch.c)) bases.push_back(ch);
    if (bases.empty() || !(run.x1 > run.x0)) return std::nullopt;
    std::vector<double> widths;
    double total = 0.0;
    for (const Char& ch : bases) {
      const auto c = static_cast<UChar32>(ch.c);
      const double width = u_isupper(c) ? kCapitalWidth : u_isalnum(c) ? kLetterWidth : kNarrowWidth;
      widths.push_back(width);
      total += width;
    }
    const double at = (x - run.x0) / (run.x1 - run.x0) * total;
    std::size_t k = 0;
    for (double left = widths[0]; k + 1 < bases.size() && at >= left; left += widths[++k]) {
    }
    if (!is_letter(bases[k].c)) return std::nullopt;
    return bases[k].begin;
  }

  // An accent that ends the unit (or is all of it) joined to the letter of
  // another unit it stands over.
  bool join_over(std::size_t u, const std::vector<Char>& chars, const std::vector<bool>& alone) {
    if (comparisons_ > kMaxComparisons) return false;
    comparisons_ += units_.size();
    const TextRun& accent = run_of(units_[u]);
    if (!(std::fabs(accent.angle) <= 0.1) || !(accent.size > 0.0)) return false;
    const bool whole = chars.size() == 1;
    const double width =
        whole ? accent.x1 - accent.x0 : std::fmin(kAccentWidth * accent.size, accent.x1 - accent.x0);
    const double x0 = accent.x1 - width;
    const double middle = accent.x1 - 0.5 * width;
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    for (std::size_t v = 0; v < units_.size(); ++v) {
      if (v == u || alone[v]) continue;
      const TextRun& letter = run_of(units_[v]);
      if (!(std::fabs(letter.angle) <= 0.1) || !(letter.size > 0.0)) continue;
      if (accent.size > 2.0 * letter.size || letter.size > 2.0 * accent.size) continue;
      const double slant = kSlant * letter.size;
      if (!(middle >= letter.x0 - slant && middle <= letter.x1 + slant)) continue;
      const double common = std::fmin(accent.y1, letter.y1) - std::fmax(accent.y0, letter.y0);
      if (!(common > 0.5 * std::fmin(accent.y1 - accent.y0, letter.y1 - letter.y0))) continue;
      const double slack = kLowerSlack * letter.size;
      if (accent.y0 < letter.y0 - slack || accent.y1 < letter.y1 - slack) continue;
      // Of the letters near, the one whose box holds the accent's middle
      // (not only through the slant), then the one most nearly centred
      // under it; an index or a sign beside the letter is none.
      if (!letter_under(units_[v], middle)) continue;
      const bool outside = middle < letter.x0 || middle > letter.x1;
      const double distance = std::fabs(middle - 0.5 * (letter.x0 + letter.x1)) + (outside ? 1e6 : 0.0);
      if (!best || distance < best_distance) {
        best = v;
        best_distance = distance;
      }
    }
    if (!best) return false;
    const std::optional<std::size_t> at = letter_under(units_[*best], middle);
    if (!at || !mapped(units_[u]) || !mapped(units_[*best])) return false;

    const Unit& source = units_[u];
    const Unit& target = units_[*best];
    const char32_t mark = *combining_accent(chars.back().c);
    add_mark(*best, *at, mark);

    // The accent leaves its unit; a white space before it goes too when the
    // letter starts well left of the accent (the accent was shifted over
    // it, and the gap before it is none of the text's).
    TextRun& from = run_of(source);
    std::size_t begin = chars.back().begin;
    const std::size_t end = chars.back().end;
    const TextRun& letter = run_of(target);
    bool spaced = false;
    if (!whole) {
      std::size_t k = chars.size() - 1;
      while (k > 0 && cos::is_white_space(chars[k - 1].c)) --k;
      if (k < chars.size() - 1) {
        begin = chars[k].begin;
        spaced = x0 - letter.x0 < kShifted * accent.size;
      }
    }
    remove_from_whole(source, target, *at, begin, end);
    if (whole) {
      removed_.push_back(source);
    } else {
      if (source.part) part_edits_[u].push_back({begin, end, ""});
      const double old_x1 = from.x1;
      from.x1 = std::fmax(from.x0, std::fmin(from.x1, x0));
      if (spaced) from.space_after = true;
      // The block's box ends where its parts end: a block laid out whole
      // must not reach over the letter the accent went to.
      if (source.part && blocks_[source.block].whole.x1 == old_x1)
        fit_to_parts(blocks_[source.block].whole, blocks_[source.block].parts);
    }
    return true;
  }

  // A unit of a non-ASCII accent and one letter, in either order, joined in
  // itself.
  void join_within(std::size_t u, const std::vector<Char>& chars) {
    const Unit& unit = units_[u];
    std::size_t accent = 0;
    std::size_t letter = 1;
    if (!combining_accent(chars[0].c)) std::swap(accent, letter);
    if (!combining_accent(chars[accent].c) || chars[accent].c < 0x80 || !is_letter(chars[letter].c) ||
        !mapped(unit))
      return;
    add_mark(u, chars[letter].begin, *combining_accent(chars[accent].c));
    edit_unit(u, {chars[accent].begin, chars[accent].end, ""});
  }

  void add_mark(std::size_t u, std::size_t at, char32_t mark) { marks_[{u, at}].push_back(mark); }

  // Replaces a range of a unit's text, and the same range of its block's
  // whole text.
  void edit_unit(std::size_t u, Edit edit) {
    const Unit& unit = units_[u];
    const std::size_t size = blocks_[unit.block].whole.text.size();
    Edit in_block{in_whole(unit, edit.begin), in_whole(unit, edit.end), edit.with};
    if (in_block.end <= size) whole_edits_[unit.block].push_back(std::move(in_block));
    if (unit.part) part_edits_[u].push_back(std::move(edit));
  }

  // Takes the accent out of its block's whole text, with the white space
  // between it and its letter when nothing else stands between them there.
  void remove_from_whole(const Unit& source, const Unit& target, std::size_t letter, std::size_t begin,
                         std::size_t end) {
    const std::string& whole = blocks_[source.block].whole.text;
    std::size_t from = in_whole(source, begin);
    std::size_t to = in_whole(source, end);
    if (to > whole.size() || from > to) return;
    if (target.block == source.block) {
      const auto [letter_begin, letter_end] = cluster_at(whole, in_whole(target, letter));
      if (letter_end <= from && white_between(whole, letter_end, from)) {
        from = letter_end;
      } else if (letter_begin >= to && white_between(whole, to, letter_begin)) {
        to = letter_begin;
      } else {
        trim_one_space(whole, from, to);
      }
    } else {
      trim_one_space(whole, from, to);
    }
    whole_edits_[source.block].push_back({from, to, ""});
  }

  // Widens a removed range by one white space on one side, so that taking
  // a word out leaves one blank where there were two.
  static void trim_one_space(std::string_view text, std::size_t& from, std::size_t& to) {
    std::vector<Char> before = chars_of(text, 0, from);
    std::vector<Char> after = chars_of(text, to, std::min(text.size(), to + 4));
    const bool space_before = !before.empty() && cos::is_white_space(before.back().c);
    const bool space_after = !after.empty() && cos::is_white_space(after.front().c);
    if (space_before && (space_after || after.empty()))
      from = before.back().begin;
    else if (space_after && before.empty())
      to = after.front().end;
  }

  std::vector<BlockRuns> finish() {
    // The marks set on letters, composed with them.
    for (const auto& [key, marks] : marks_) {
      const auto [u, at] = key;
      const std::string& text = run_of(units_[u]).text;
      const auto [begin, end] = cluster_at(text, at);
      std::string cluster = text.substr(begin, end - begin);
      for (char32_t mark : marks) cluster += utf8_of(mark);
      edit_unit(u, {begin, end, fonts::composed_text(cluster)});
    }
    for (auto& [u, edits] : part_edits_) {
      TextRun& run = run_of(units_[u]);
      run.text = edited(run.text, std::move(edits));
    }
    for (auto& [b, edits] : whole_edits_)
      blocks_[b].whole.text = edited(blocks_[b].whole.text, std::move(edits));

    std::vector<std::vector<bool>> gone(blocks_.size());
    std::vector<bool> block_gone(blocks_.size(), false);
    for (std::size_t b = 0; b < blocks_.size(); ++b) gone[b].assign(blocks_[b].parts.size(), false);
    for (const Unit& unit : removed_) {
      if (unit.part)
        gone[unit.block][*unit.part] = true;
      else
        block_gone[unit.block] = true;
    }
    std::vector<BlockRuns> out;
    out.reserve(blocks_.size());
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      BlockRuns& block = blocks_[b];
      if (block_gone[b]) continue;
      std::vector<TextRun> parts;
      for (std::size_t k = 0; k < block.parts.size(); ++k)
        if (!gone[b][k]) parts.push_back(std::move(block.parts[k]));
      if (!block.parts.empty() && parts.empty()) continue;
      if (parts.size() < block.parts.size()) fit_to_parts(block.whole, parts);
      if (trim_white_space(block.whole.text).empty()) continue;
      block.parts = std::move(parts);
      out.push_back(std::move(block));
    }
    return out;
  }

  std::span<BlockRuns> blocks_;
  std::vector<Unit> units_;
  std::vector<std::optional<std::vector<std::ptrdiff_t>>> offsets_;
  // The marks to set on letters, by unit and byte offset of the letter.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<char32_t>> marks_;
  std::map<std::size_t, std::vector<Edit>> part_edits_;   // by unit
  std::map<std::size_t, std::vector<Edit>> whole_edits_;  // by block
  std::vector<Unit> removed_;
  std::size_t comparisons_ = 0;
};

}  // namespace

std::vector<BlockRuns> join_accents(std::span<BlockRuns> blocks) { return Joiner(blocks).run(); }

}  // namespace vexa::exporting::layout
