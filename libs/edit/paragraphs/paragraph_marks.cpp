/*
 * Finds the runs of a paragraph that stand apart from its running text and keeps them apart when
 * new text is laid out. For scripts, script_offsets compares baselines row by row, and its map
 * picks the runs that keep_scripts_to_their_words cuts back to their own word. For list items,
 * list_marker reads the old first row; the ListMarker it returns is what marker_chars,
 * marker_indents and open_marker_gap hold the new text against, so it has to come first. Functions
 * that look a run up by index skip an index outside the page's runs.
 */
#include "edit/paragraphs/paragraph_marks.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "cos/utf8.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

// A run's baseline before its text rise, which the rewrite sets again with
// the run's text state.
double unraised_baseline(const PageTextRun& run) { return run.origin.y - run.state.rise * run.y_scale; }

std::u32string trimmed_chars(std::string_view text) {
  std::u32string chars;
  cos::for_each_code_point(text, [&](char32_t c) { chars.push_back(c); });
  while (!chars.empty() && cos::is_white_space(chars.back())) chars.pop_back();
  std::size_t lead = 0;
  while (lead < chars.size() && cos::is_white_space(chars[lead])) ++lead;
  return chars.substr(lead);
}

// Only inner blanks count, as the ends are trimmed first: "a b" holds one, "1) " does not.
bool holds_blank(std::string_view text) {
  return std::ranges::any_of(trimmed_chars(text), [](char32_t c) { return cos::is_white_space(c); });
}

// A letter or two a word is drawn with off its baseline at the size of the
// rest (a logo's lowered "E"): no blank in it, at most this many letters.
constexpr std::size_t kPieceLetters = 2;

// Nothing is trimmed here, so "E " is no piece while "E" is.
bool word_piece(std::string_view text) {
  std::u32string chars;
  cos::for_each_code_point(text, [&](char32_t c) { chars.push_back(c); });
  return !chars.empty() && chars.size() <= kPieceLetters && std::ranges::none_of(chars, cos::is_white_space);
}

// The run of the running text a script belongs to: the nearest run before
// it in the paragraph's text that is no script, else the nearest after it.
std::unordered_map<std::uint64_t, std::uint64_t> script_bodies(
    const TextBlock& block, const std::unordered_map<std::uint64_t, double>& scripts) {
  std::unordered_map<std::uint64_t, std::uint64_t> bodies;
  std::optional<std::uint64_t> body;
  // Scripts met before any running text wait for the first run that is none. With spans S1, A, S2,
  // B, both S1 and S2 go to A. When every run is a script the map stays empty.
  std::vector<std::uint64_t> waiting;
  for (const auto& [start, end, run] : block.spans) {
    if (!scripts.contains(run)) {
      body = run;
      for (const std::uint64_t script : waiting) bodies.emplace(script, run);
      waiting.clear();
    } else if (body) {
      bodies.emplace(run, *body);
    } else {
      waiting.push_back(run);
    }
  }
  return bodies;
}

bool is_bullet(char32_t c) {
  static constexpr char32_t kBullets[] = {U'\u2022', U'\u25E6', U'\u25AA', U'\u25AB', U'\u25A0', U'\u25A1',
                                          U'\u25CF', U'\u25CB', U'\u2023', U'\u2043', U'\u2013', U'\u2014',
                                          U'-',      U'*',      U'\u00B7', U'\u2219', U'\u27A2', U'\u25BA',
                                          U'\u2713', U'\u2714', U'\uF0B7', U'\uF0A7', U'\uF076', U'\uF0D8',
                                          U'\uF0FC', U'\uF0A8', U'\u25B8', U'\u2192'};
  return std::ranges::find(kBullets, c) != std::end(kBullets);
}

bool is_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A bullet, or a number or letter of a list ("2.", "iv)", "(a)").
bool is_marker_text(std::u32string_view text) {
  if (text.empty() || text.size() > kMarkerChars) return false;
  // Tested before the number forms, so a row of bullets such as "--" passes without a closing "."
  // or ")".
  if (std::ranges::all_of(text, is_bullet)) return true;
  std::u32string_view inner = text;
  if (inner.front() == U'(') inner.remove_prefix(1);
  // At least one character must stand before the closing mark. "(a)" loses its "(", then its ")",
  // and leaves "a"; "2" alone fails for want of a mark, and "1.2." fails on its inner dot.
  if (inner.size() < 2 || (inner.back() != U'.' && inner.back() != U')')) return false;
  inner.remove_suffix(1);
  return std::ranges::all_of(inner, is_alnum);
}

}  // namespace

std::unordered_map<std::uint64_t, double> script_offsets(const TextBlock& block, std::span<const PageTextRun> src) {
  std::unordered_map<std::uint64_t, double> out;
  // Offsets are plain differences in page y, which measure a distance off the baseline only while
  // rows run level.
  if (std::abs(block.angle) > 0.01) return out;
  for (const auto& row : block.rows) {
    // The row's running text: its largest print, the longest run of it.
    const PageTextRun* main = nullptr;
    for (const auto index : row) {
      if (index >= src.size()) continue;
      const PageTextRun& run = src[index];
      // Equal sizes are settled by the longer text, and a full tie keeps the run that comes first
      // in the row.
      if (!main || run.size > main->size || (run.size == main->size && run.text.size() > main->text.size())) {
        main = &run;
      }
    }
    if (!main || !(main->size > 0)) continue;
    for (const auto index : row) {
      if (index >= src.size()) continue;
      const PageTextRun& run = src[index];
      // The rise is taken out on both sides, so a run raised by its rise alone has offset 0 and is
      // not reported.
      const double offset = unraised_baseline(run) - unraised_baseline(*main);
      if (std::abs(offset) >= kScriptMost * main->size) continue;
      // With running text of size 10, a run of size 7 is a script when more than 1 and less than 6
      // off the baseline, while one or two letters of size 10 need at least 2. The main run has
      // offset 0 and so never enters the map.
      const bool script = run.size < kScriptSize * main->size && std::abs(offset) > kScriptLeast * main->size;
      if (script || (std::abs(offset) >= kPieceLeast * main->size && word_piece(run.text))) {
        out.emplace(index, offset);
      }
    }
  }
  return out;
}

void keep_scripts_to_their_words(std::vector<SourceSpan>& spans, std::string_view text, const TextBlock& block,
                                 std::span<const PageTextRun> src) {
  const auto scripts = script_offsets(block, src);
  if (scripts.empty()) return;
  const auto bodies = script_bodies(block, scripts);
  std::vector<SourceSpan> out;
  out.reserve(spans.size() + 1);
  // Joining moves only the end of the last span, so spans must arrive in order and without holes
  // between them. Empty spans are dropped, which lets the calls below pass them freely.
  const auto add = [&](SourceSpan span) {
    if (span.end <= span.start) return;
    if (!out.empty() && out.back().run == span.run) {
      out.back().end = span.end;
    } else {
      out.push_back(span);
    }
  };
  for (const SourceSpan& span : spans) {
    const auto body = bodies.find(span.run);
    if (body == bodies.end() || span.run >= src.size() || holds_blank(src[span.run].text)) {
      add(span);
      continue;
    }
    // The script keeps its characters up to the first blank after them
    // (the blank before a script is counted with it).
    std::uint64_t blank = span.end;
    // Leading blanks do not end the script, only a blank after a visible character does. For " 1)
    // new" the cut falls at byte 3: " 1)" stays with the script and " new" goes to the body's run.
    bool shown = false;
    for (std::size_t i = span.start; i < span.end && i < text.size();) {
      char32_t c = 0;
      bool valid = true;
      const std::size_t n = cos::decode_utf8(text, i, c, valid);
      const bool white = cos::is_white_space(c);
      if (white && shown) {
        blank = i;
        break;
      }
      shown = shown || !white;
      i += n;
    }
    add(SourceSpan{span.start, blank, span.run});
    // Without a cut, `blank` is still the span's end and this span is empty.
    add(SourceSpan{blank, span.end, body->second});
  }
  spans = std::move(out);
}

std::optional<ListMarker> list_marker(const TextBlock& block, std::span<const PageTextRun> src) {
  if (std::abs(block.angle) > 0.01 || block.rows.empty()) return std::nullopt;
  std::vector<const PageTextRun*> row;
  std::vector<std::uint64_t> indexes;
  for (const std::uint64_t index : block.rows.front()) {
    // Runs of blanks alone are left out, so a space drawn between marker and text counts as part
    // of the gap.
    if (index < src.size() && !trimmed_chars(src[index].text).empty()) indexes.push_back(index);
  }
  if (indexes.size() < 2) return std::nullopt;
  // The order of runs in a row need not be left to right, and the marker must be the leftmost.
  std::ranges::stable_sort(indexes, {}, [&](std::uint64_t i) { return src[i].bbox[0]; });
  const PageTextRun& marker = src[indexes[0]];
  const PageTextRun& text = src[indexes[1]];
  if (!runs_horizontally(marker) || !runs_horizontally(text)) return std::nullopt;
  if (!is_marker_text(trimmed_chars(marker.text))) return std::nullopt;
  const double gap = text.bbox[0] - drawn_box(marker)[2];
  // For text of size 10 the gap must be at least 4.5. The negated comparisons also turn a NaN size
  // or gap into no marker.
  if (!(text.size > 0) || !(gap >= kMarkerGap * text.size)) return std::nullopt;
  return ListMarker{indexes[0], text.bbox[0], text.bbox[0] - marker.bbox[0], trimmed_chars(marker.text)};
}

std::size_t marker_chars(std::span<const CharFont> chars, const ListMarker& marker) {
  std::size_t n = 0;
  while (n < chars.size() && chars[n].run == marker.run && !cos::is_white_space(chars[n].ch)) ++n;
  // The whole stretch up to the blank must match: for a marker "2.", new text "2.x" in the same
  // run counts 3 characters and gives 0, as does "3." by the comparison below.
  if (n != marker.text.size()) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (chars[i].ch != marker.text[i]) return 0;
  }
  return n;
}

text::rewrite::LineIndents marker_indents(const TextBlock& block, const ListMarker& marker,
                                          text::rewrite::LineIndents indents, double lead_width) {
  // With a left edge of 100 and text at 118 this is 18. A marker and blank of width 11 then give a
  // first indent of 7, so that 7 + 11 puts the text back at 18. A larger indent passed in wins
  // over either value.
  const double text_indent = marker.text_x - block.rect[0];
  if (block.rows.size() == 1) indents.later = std::fmax(indents.later, text_indent);
  // Wrapping counts the marker and a blank; the row holds the whole gap.
  if (std::isfinite(lead_width)) indents.first = std::fmax(indents.first, text_indent - lead_width);
  return indents;
}

bool open_marker_gap(WrappedRows& rows, const ListMarker& marker) {
  if (rows.rows.empty()) return false;
  std::vector<CharFont>& row = rows.rows.front();
  const std::size_t lead = marker_chars(row, marker);
  // A row that is the marker alone has no text to set apart; the same goes for blanks alone after
  // it, and both leave the row as it was.
  if (lead == 0 || lead == row.size()) return false;
  std::size_t end = lead;
  while (end < row.size() && cos::is_white_space(row[end].ch)) ++end;
  if (end == row.size()) return false;
  // Text in another run that follows the marker without a blank erases nothing here, yet the
  // result is still true.
  row.erase(row.begin() + static_cast<std::ptrdiff_t>(lead), row.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

}  // namespace vexa::edit::text_regions::styled
