// The content walk of the covered-text audit: one pass over a page's content
// (and the form XObjects it draws) that collects the text runs and the
// things painted that can hide text, each with its painting position.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "annot/audit.hpp"
#include "annot/audit_shape.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::annot::audit {

// Something painted opaquely over a part of the page.
struct Cover {
  // The part painted, or the box around it when `shape` is given.
  Rect rect{};
  // Painting position on the page, shared with TextRun::order.
  std::uint64_t order = 0;
  // The paint colour; none for a picture (or, among grounds, any paint of
  // no single known colour).
  std::optional<Rgb> colour;
  // The painted area as drawn (a turned box, a clipped picture); empty when
  // it is the whole of `rect`.
  Polygon shape;
};

// What the walk found on one page.
struct PageScan {
  std::vector<TextRun> runs;
  std::vector<Cover> covers;
  // Everything painted that later text may be drawn on, in painting order:
  // solid rectangles with their colour (none when it is an ink or Lab,
  // which is only approximated), any other paint (pictures, shadings,
  // curves, translucent or blended paint) over its bounds without one.
  std::vector<Cover> grounds;
  // Parts of the page the walk could not read; the walk went on past them.
  std::vector<AuditError> problems;
};

// Fonts already read, by object, shared by the pages of one audit.
struct FontCache {
  std::unordered_map<std::uint64_t, std::shared_ptr<const fonts::PdfFont>> by_object;
};

// Walks the page's content streams (already decoded and joined, each
// followed by one space) with the page's resources. The page's limits
// (operations, forms, depth, decoded bytes) are those of `limits`; reaching
// one is a problem of the scan, as is a form that cannot be decoded.
PageScan scan_page(const cos::Document& document, cos::BytesView content, const cos::Dictionary& resources,
                   cos::StreamBudget& budget, const AuditLimits& limits, FontCache& fonts);

}  // namespace vexa::annot::audit
