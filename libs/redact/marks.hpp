// Redaction marks: the Redact annotations of a document read as marks
// (areas, interior colour, overlay text and its font), removing them with
// their pop-ups and replies, and the reason-code sets of overlay texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "pages/page_tree.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"
#include "redact/quads.hpp"

namespace vexa::redact {

enum class OverlayFont : std::uint8_t { Helvetica = 0, TimesRoman = 1, Courier = 2 };
using Rgb = std::array<double, 3>;

struct RedactionMark {
  // /IC; none means no box is drawn.
  std::optional<Rgb> interior;
  // From QuadPoints, else from Rect: the bounding box of each
  // quadrilateral, which images, paths, forms and annotations are judged by.
  std::vector<Rect> areas;
  // The quadrilaterals themselves, one per area (a Rect's corners when the
  // mark has no QuadPoints): text is judged by them and the overlay painted
  // as them.
  std::vector<Quad> quads;
  std::string overlay_text;
  double font_size = 0;
  Rgb text_colour{1, 0, 0};
  // /Q: 0 left, 1 centred, 2 right.
  std::uint8_t alignment = 1;
  OverlayFont font = OverlayFont::Helvetica;
  bool repeat = false;
  // 0-based page index.
  std::size_t page = 0;
  cos::ObjectId annotation{};
};

// The marks of a document, in page order and within a page in /Annots
// order, and the page (0-based) of every Redact annotation that cannot be
// a mark (a page is listed once per such annotation).
struct MarkScan {
  std::vector<RedactionMark> marks;
  std::vector<std::size_t> unusable_pages;
};
MarkScan read_marks(const cos::Document& document);

// The quadrilateral of area `index` of the mark: its stored one, or the
// area's corners when it has none.
Quad mark_quad(const RedactionMark& mark, std::size_t index);

// Removes the Redact annotations of `pages` (every page when none) with
// their pop-ups and replies; answers how many marks went. Forces a full
// rewrite with a fresh /ID. No marks is NoMarks.
Result<std::uint64_t> remove_marks(cos::Document& document,
                                   std::optional<std::span<const std::size_t>> pages);

std::vector<cos::Object> annots_of(const cos::Document& document, const cos::Dictionary& page);
std::optional<Rect> rect_of(const cos::Document& document, const cos::Object* value);
std::vector<double> array_numbers(std::span<const cos::Object> values);
// The annots_of entries of every page in turn.
std::vector<cos::Object> all_annotation_entries(const cos::Document& document,
                                                std::span<const pages::PageEntry> pages);

// A named set of reason codes ("foia", "privacy-act").
struct ReasonCodeSet {
  std::string_view name;
  std::string_view title;
  std::span<const std::string_view> codes;
};
std::optional<ReasonCodeSet> reason_code_set(std::string_view name);
std::span<const ReasonCodeSet> reason_code_sets();
// The set's codes that `codes` names, in the set's order, each once,
// joined by ", "; the error is the first code not in the set.
std::expected<std::string, std::string> join_codes(const ReasonCodeSet& set,
                                                   std::span<const std::string> codes);

}  // namespace vexa::redact
