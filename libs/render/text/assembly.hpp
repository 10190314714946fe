// Page text assembly: the glyphs and replacement spans that the capture
// device collected on one page become the page's text in reading order.
//
// Glyphs drawn again after a replacement span get the span's text too; the
// glyphs are split into groups that each read in one straight direction
// (ordinary text by its direction code, diagonal text by its angle, text set
// along a curve by following the curve); each group is turned into a frame
// in which it reads left to right and top to bottom and ordered by
// order_page; the groups are then fitted into one reading order and the
// glyphs stored with their line ids and space flags.
//
// All coordinates are view space (x to the right, y downward, the page
// W x H). Runs and the frames of curved and diagonal groups are measured in
// 64-bit floats; stored coordinates are 32-bit floats. The minimum and
// maximum of two values pass over a NaN operand; comparisons with NaN are
// false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"

namespace vexa::render::text {

namespace device {

// One group of glyphs in reading order: order_page's result with its
// positions turned into captured-glyph indices, the least view-space y0 of
// the group's glyphs (NaN skipped, +infinity for none), the kind of group
// and, for a direction group, its direction code.
struct GroupOrder {
  std::vector<std::size_t> order;
  std::vector<std::uint32_t> line_ids;
  std::vector<std::uint8_t> space_before;
  float top = std::numeric_limits<float>::infinity();
  std::uint8_t kind = 0;
  std::uint8_t direction_code = 0;
};

}  // namespace device

// GroupOrder::kind: a curved run or a diagonal group, or a direction group.
inline constexpr std::uint8_t kObliqueGroupKind = 0;
inline constexpr std::uint8_t kDirectionGroupKind = 1;

// The failure of a page whose replacement spans held both included and
// excluded content: its text cannot be counted without the exclusions.
inline constexpr std::string_view kMixedContentMessage =
    "a replacement text span mixes included and excluded content; disable the exclusions to count this page";

// ---- Repeated replacement spans ---------------------------------------------------

// Glyphs are found near a point through a grid of square cells of this side.
inline constexpr float kRepeatCellSize = 8;
// A span whose search area covers more cells than this is not searched.
inline constexpr std::uint64_t kMaxRepeatCells = 4096;
// Steps of the search for repeated spans on one page: one per visited cell,
// 2n + 1 per candidate of a span of n glyphs.
inline constexpr std::uint64_t kRepeatStepBudget = 4'194'304;
// Bytes of replacement text given to repeated drawings on one page.
inline constexpr std::uint64_t kRepeatTextBudget = 4'194'304;

// Captured glyphs start..end-1 repeat the source glyphs of span `span`.
struct RepeatedRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t span = 0;
  friend bool operator==(const RepeatedRun&, const RepeatedRun&) = default;
};

// The repeated runs, in the order they were found: a stretch of uncovered
// glyphs with the texts of a span's source glyphs, each within a fifth of the
// source glyph's height of its top-left corner, the first of them found
// through the cell grid near the span's first source glyph.
std::vector<RepeatedRun> find_repeated_runs(std::span<const device::CapturedGlyph> glyphs,
                                            std::span<const device::ReplacementSpan> spans);

// The glyphs with each repeated run replaced by one glyph that carries the
// span's replacement text (or dropped when that text has nothing
// printable); a run that does not merge, or whose text no longer fits the
// page's text budget, keeps its own glyphs.
std::vector<device::CapturedGlyph> match_repeated_spans(std::vector<device::CapturedGlyph> glyphs,
                                                        std::span<const device::ReplacementSpan> spans);

// ---- Runs and groups ----------------------------------------------------------------

// A glyph is diagonal when both components of its direction exceed this in
// absolute value; two directions point the same way when their dot product
// is positive and their cross product at most this in absolute value.
inline constexpr double kDiagonalComponent = 0.15;
inline constexpr double kSameWayCross = 0.15;

// Unit directions more than about 8.6 degrees apart leave room for a few
// dozen diagonal groups; a diagonal glyph that would open one more group
// beyond this (only possible with directions that are not unit vectors)
// joins the direction group of its direction code instead.
inline constexpr std::size_t kMaxDiagonalGroups = 256;

// Captured glyphs start..end-1 form a run: each continues the one before it.
// A curved run holds a diagonal glyph and glyphs that do not all point the
// way of its first glyph; it has at least two glyphs.
struct GlyphRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool curved = false;
  friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

// The maximal runs of the glyphs, in order, covering every glyph once.
std::vector<GlyphRun> find_runs(std::span<const device::CapturedGlyph> glyphs);

// A curved run (its glyphs in order) or a diagonal group (its glyphs in
// capture order, all pointing the way of `dx`, `dy`, its first glyph's
// direction).
struct ObliqueGroup {
  std::vector<std::size_t> members;
  bool curved = false;
  double dx = 1;
  double dy = 0;
};

// Captured-glyph indices per direction code 0..3, in capture order (a code
// above 3, which the capture device never makes, is read modulo 4).
using DirectionLists = std::array<std::vector<std::size_t>, 4>;

// The glyphs outside curved runs in their direction lists (diagonal glyphs
// excepted), and the curved runs (in page order) followed by the diagonal
// groups (in creation order).
struct Grouping {
  DirectionLists direction;
  std::vector<ObliqueGroup> oblique;
};
Grouping group_glyphs(std::span<const device::CapturedGlyph> glyphs, std::span<const GlyphRun> runs);

// ---- Frames and ordering ----------------------------------------------------------------

// A glyph's box in the reading frame of its group.
struct FrameBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  friend bool operator==(const FrameBox&, const FrameBox&) = default;
};

// A view-space box turned so that text of the direction code reads
// rightward, on a page of width W and height H.
FrameBox direction_frame_box(const Glyph& glyph, std::uint8_t direction_code, float width, float height);

// The frame boxes of a curved run (unrolled into one straight line, each
// glyph placed after the one before it as measured in that glyph's own
// direction) or of a diagonal group (turned by the group's direction), one
// per member (an empty box for a member beyond the glyph list).
std::vector<FrameBox> group_frame_boxes(std::span<const device::CapturedGlyph> glyphs,
                                        const ObliqueGroup& group);

// One group in reading order: order_page over records with the members'
// texts, frame boxes, cells and directions. Members beyond the glyph list
// are left out.
device::GroupOrder order_group(std::span<const device::CapturedGlyph> glyphs,
                               std::span<const std::size_t> members, std::span<const FrameBox> boxes,
                               std::uint8_t kind, std::uint8_t direction_code);

// The GroupOrder of the first non-empty direction list whose code is at
// least `code`, with `code` moved past it; nothing when none is left.
std::optional<device::GroupOrder> next_direction_group(std::span<const device::CapturedGlyph> glyphs,
                                                       const DirectionLists& lists, std::size_t& code,
                                                       float width, float height);

// The GroupOrders of the non-empty direction lists, topmost group first
// (equal tops keep direction-code order).
std::vector<device::GroupOrder> order_direction_groups(std::span<const device::CapturedGlyph> glyphs,
                                                       const DirectionLists& lists, float width,
                                                       float height);

// Each glyph's place in the reading order of all glyphs grouped by direction
// code alone; kNoPosition (order.hpp) for a glyph that is placed nowhere.
std::vector<std::size_t> position_table(std::span<const device::CapturedGlyph> glyphs, float width,
                                        float height);

// ---- Storing ------------------------------------------------------------------------------

// The page text under construction: the captured glyphs are moved into it
// as they are appended, each at most once.
struct PageAssembly {
  explicit PageAssembly(std::vector<device::CapturedGlyph> captured);
  std::vector<device::CapturedGlyph> captured;
  std::vector<std::uint8_t> appended;
  PageText text;
};

// Appends the listed glyphs (over the shortest of the three lists) with
// their space flags. Line ids count on from the last stored id plus one (0
// on an empty page), saturating at 4294967295: a line of a direction group
// (kind 1) takes that one id for all its glyphs, a curved run or diagonal
// group (kind 0) adds it to its own ids. Indices beyond the glyph list and
// glyphs already appended are skipped.
void append_group(PageAssembly& page, std::span<const std::size_t> order,
                  std::span<const std::uint32_t> line_ids, std::span<const std::uint8_t> space_before,
                  std::uint8_t kind);

// The page's text from what the capture device collected, on a displayed
// page of `width` x `height`; fails only for a page whose replacement spans
// mixed included and excluded content (kMixedContentMessage).
std::expected<PageText, std::string> assemble_page(device::Capture capture, float width, float height);

}  // namespace vexa::render::text
