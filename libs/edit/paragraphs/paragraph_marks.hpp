// The small pieces a paragraph sets apart from its running text, which a
// rewrite keeps as the page had them: scripts (a raised "th", a footnote
// mark "1)", a lowered index) keep their rise and size and stay with their
// word, and a list item keeps its marker (a bullet, "2.", "a)"), the gap
// after it and the indent its text hangs at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/source_runs.hpp"

namespace vexa::edit::text_regions::styled {

// A run set this far off its row's baseline, in sizes of the row's text,
// and smaller than that text, is a script: a raised "th", a footnote mark.
inline constexpr double kScriptLeast = 0.1;
inline constexpr double kScriptMost = 0.6;
inline constexpr double kScriptSize = 0.9;
// A letter or two drawn at the row's size, this far off its baseline or
// more, is a piece of its word set off (a logo's lowered letter), which
// keeps its offset as a script does.
inline constexpr double kPieceLeast = 0.2;

// How far each script run of an upright paragraph was set above (or below)
// its row's baseline by its place, not its rise: rewritten, it keeps that
// offset on its new row.
std::unordered_map<std::uint64_t, double> script_offsets(const TextBlock& block, std::span<const PageTextRun> src);

// Gives the words that follow a script in `spans` (the source runs of the
// new text's characters) the look of the running text the script belongs
// to: new text typed after a footnote mark is no footnote mark. A script
// keeps the characters up to the first blank after it; a script whose own
// text holds a blank keeps all it was given.
void keep_scripts_to_their_words(std::vector<SourceSpan>& spans, std::string_view text, const TextBlock& block,
                                 std::span<const PageTextRun> src);

// A list item's marker: its first row starts with a short run of its own
// (a bullet or a number such as "2." or "a)"), then a gap wider than a
// word space before the item's text.
struct ListMarker {
  // The marker's run, an index into the page's runs.
  std::uint64_t run = 0;
  // Where the item's text starts on the first row, in page space.
  double text_x = 0;
  // That start right of the marker's own start.
  double text_offset = 0;
  // The marker's characters, blanks aside.
  std::u32string text;
};

// A gap after a marker at least this many sizes of its text wide is no
// word space.
inline constexpr double kMarkerGap = 0.45;
// The most characters a marker holds.
inline constexpr std::size_t kMarkerChars = 4;

// The list marker of an upright paragraph, when it has one.
std::optional<ListMarker> list_marker(const TextBlock& block, std::span<const PageTextRun> src);

// The number of characters the new text's marker has: those that open its
// assignments in the marker's run, before a blank; 0 when the new text does
// not start with the marker's own characters.
std::size_t marker_chars(std::span<const CharFont> chars, const ListMarker& marker);

// The indents to wrap an item's new text at when its first row keeps the
// marker's gap: the first row's text starts at the old text's start, not a
// word space after the marker (whose `lead` characters measure `lead_width`
// with the blank after them). A paragraph of one row gets its later rows
// at that start too: the indent its text hangs at.
text::rewrite::LineIndents marker_indents(const TextBlock& block, const ListMarker& marker,
                                          text::rewrite::LineIndents indents, double lead_width);

// Takes the blanks after the marker out of the first row, whose text the
// emission then starts at the marker's `text_x`; false when the row does
// not start with the marker.
bool open_marker_gap(WrappedRows& rows, const ListMarker& marker);

}  // namespace vexa::edit::text_regions::styled
