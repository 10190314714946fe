// Finding the blanks of a printed form on a document's pages (underscore
// runs, rules, empty boxes, rows of comb cells, small squares) and adding
// them as form fields in one undoable step.
//
// A page drawn with vector operators is read from its content; a page that
// draws no boxes or rules and is covered by pictures (a scanned form) is
// rendered and searched as a raster. The finding and naming of blanks is
// the form detector's (forms/detect); this driver picks the road per page,
// moves rectangles between the page's frames and turns the candidates into
// edits.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine {

// A word of a page's text (or a row of underscores) with its rectangle.
struct TextRun {
  std::string text;
  Rect rect{};
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The glyphs [start, end) of the page's text that make one run.
struct GlyphSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The text runs of a page's glyphs, rectangles in user space. A run is a
// stretch of non-blank glyphs of one line without a space between them, so
// each word of a line is one run; a run of underscores never joins letters.
// With `spans`, the glyphs of each run go there too, one span per run.
std::vector<TextRun> group_boxes(const render::text::PageText& text, const render::PageInfo& page,
                                 std::vector<GlyphSpan>* spans = nullptr);

namespace forms {

// One detected blank.
struct FieldCandidate {
  // vexa::forms::detect::kTextCandidate, kCheckBoxCandidate or kCombCandidate.
  std::uint64_t kind = 0;
  // The number of comb cells; comb fields only.
  std::uint64_t cells = 0;
  // Unique among the document's field names and the earlier candidates.
  std::string name;
  // In user space.
  Rect rect{};
  std::uint64_t page = 0;  // 0-based
  // The page's rotation for blanks found in a rendering, 0 for blanks read
  // from vector content.
  std::uint16_t rotation = 0;
  friend bool operator==(const FieldCandidate&, const FieldCandidate&) = default;
};

// A candidate as the preview shows it.
struct DetectedField {
  std::uint64_t page = 0;
  std::uint64_t kind = 0;
  std::uint64_t cells = 0;
  std::string name;
  Rect rect{};
  friend bool operator==(const DetectedField&, const DetectedField&) = default;
};

// The blanks of the given pages (0-based; every page when empty; indexes
// past the last page skipped, repeats kept) in detection order. Empty for
// a missing document or one without an object model; never fails.
std::vector<FieldCandidate> find_field_candidates(Session& session, std::uint64_t id,
                                                  std::span<const std::uint64_t> pages);

// The same candidates as the preview shows them. Changes nothing.
std::vector<DetectedField> detect_fields_preview(Session& session, std::uint64_t id,
                                                 std::span<const std::uint64_t> pages);

// The edit that adds the candidates as fields, labelled "Detect form
// fields": per candidate an "Add field" and, when the widget is to be
// turned or the field is a comb, a "Change field properties" of the new
// field. None when there are no candidates.
std::optional<EditOp> detect_fields_edit(std::span<const FieldCandidate> candidates);

// Adds the candidates as fields in one undoable step and answers their
// names in detection order; with no candidates the answer is empty and the
// document is not touched. The edit's error otherwise.
std::expected<std::vector<std::string>, Error> detect_fields(Session& session, std::uint64_t id,
                                                             std::span<const std::uint64_t> pages);
// The same for candidates found already (by a caller that shows them too),
// so that the pages are not searched again.
std::expected<std::vector<std::string>, Error> add_detected_fields(Session& session, std::uint64_t id,
                                                                   std::vector<FieldCandidate> candidates);

// The smallest rectangle in the bottom-up display frame of the page (the
// page as displayed, in points, y measured up from its bottom edge) that
// holds the four user-space points; none when a coordinate is not finite.
std::optional<Rect> page_quad_to_display(const render::PageInfo& page,
                                         const std::array<std::array<double, 2>, 4>& points);

// The user-space rectangle of a rectangle in the bottom-up display frame,
// through two opposite corners.
Rect display_rect_to_page(const render::PageInfo& page, const Rect& rect);

}  // namespace forms
}  // namespace vexa::engine
