// Where styled replacement text goes in a page's content: which old
// operations a replacement removes, before which operation the new text is
// inserted, whose text state governs the content after it and whether that
// content needs a fresh text object; and the fonts of the shaped segments
// of the new text.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"
#include "edit/text/source_shaping.hpp"

namespace vexa::edit::text_regions::styled {

// The old content a replacement takes out and where its new text goes.
struct ReplacementPlan {
  // The last replaced run: its text state and matrix govern what follows.
  std::uint64_t governing_run = 0;
  // Every page operation the replacement removes.
  OperationSet removed_ops;
  // The operation the new operations go in front of when a fresh text
  // object is needed (otherwise they go in front of the governing run's BT).
  std::uint64_t insertion_point = 0;
  // The content after the new text needs "ET", "BT" and "Tm" of its own.
  bool fresh_text_object = false;
  // The replaced runs, in the paragraph's order, and whether they are all
  // of its runs (no line stays).
  std::vector<std::uint64_t> replaced;
  bool every_row = false;
  // Without a fresh text object, the "q" the new text goes in front of,
  // outside the clip the governing run is drawn in; none: its text object.
  std::optional<std::uint64_t> clip_opening;
};

// The plan for replacing the runs `paragraph` (indexes into `runs`) of a
// page whose operations are `operations`: the runs on kept lines
// (`kept_runs`) stay, the others go together with the page's runs that
// duplicate them at the same place. When nothing would be kept or replaced,
// or a replaced run is shown with "'" or "\"" (which also move to the next
// line, that a kept line may depend on), every line is replaced and every
// flag of `kept` is cleared.
ReplacementPlan plan_replacement(std::span<const std::uint64_t> paragraph, std::span<const PageTextRun> runs,
                                 std::span<const content::Operation> operations,
                                 const std::unordered_set<std::uint64_t>& kept_runs, std::vector<bool>& kept);

// Makes the replaced run `run` (an index into `runs`) the one `plan`'s new
// text takes the place of: its governing run, with the insertion point and
// the need for a fresh text object that follow from it.
void govern_replacement(ReplacementPlan& plan, std::uint64_t run, std::span<const PageTextRun> runs,
                        std::span<const content::Operation> operations);

// Whether the shaped segment of `text` runs right to left. Its glyphs come
// in drawn order, so the clusters of a right-to-left segment fall from the
// first glyph to the last; a segment of one cluster runs the way its first
// letter does.
bool shaped_right_to_left(const ShapedSegment& segment, std::string_view text);

// Shaping lays a right-to-left segment out wholly right to left, numbers
// and left-to-right words in it included. Puts the glyphs of each stretch
// of left-to-right letters and digits of such a segment (with the blanks
// and signs between its words) back in left-to-right order, in the same
// place, so that "2024" shows as written and not as "4202". `rows` are the
// rows the segments were cut from.
void order_left_to_right_stretches(std::map<SegmentKey, ShapedSegment>& shaped,
                                   std::span<const std::vector<CharFont>> rows);

// Segment -> the font resource its shaped glyphs are drawn with.
using ShapedFonts = std::map<SegmentKey, std::string>;

// Writes, for every shaped segment, a font of its program restricted to the
// segment's glyphs (each glyph's code is its glyph number) into the
// document and the working Font dictionary `fonts`. With the `rows` the
// segments were cut from, each glyph reads back as its share of its
// cluster's characters, those of a right-to-left segment put so that
// readers reordering the line character by character get the text in
// logical order. The first failure ends it; fonts written before it stay
// in the document unreferenced.
std::expected<ShapedFonts, Error> write_shaped_fonts(cos::Document& document, cos::Dictionary& fonts,
                                                     const std::map<SegmentKey, ShapedSegment>& shaped,
                                                     std::span<const std::vector<CharFont>> rows = {});

}  // namespace vexa::edit::text_regions::styled
