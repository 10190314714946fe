// The PPTX writer of the office export: one slide per page, all of the
// first page's size, each holding the page's pictures, its largest run as
// the title, its other lines as text boxes of paragraphs and its tables as
// table frames, all at their places on the page. One master, one blank
// layout and one theme; pictures are stored as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/layout/content.hpp"
#include "export/zip.hpp"

namespace vexa::exporting {

// The whole package. Never fails; no pages give one empty slide.
zip::Bytes write_pptx(std::span<const layout::PageContent> pages, std::string_view title);

namespace pptx {

// The slide size and the margins every slide is laid out against, EMU.
struct SlideGeometry {
  std::int64_t cx = 9144000;
  std::int64_t cy = 6858000;
  std::int64_t margin_x = 571500;
  std::int64_t margin_y = 428625;
  std::int64_t content_width = 8001000;
};

// The geometry of slides of cx by cy EMU.
SlideGeometry slide_geometry(std::int64_t cx, std::int64_t cy);

// The media files of the whole presentation: (file name, picture), a
// picture's media number being its position plus 1.
using MediaList = std::vector<std::pair<std::string, layout::Picture>>;

struct SlideContent {
  std::string shapes;
  std::vector<std::pair<std::string, std::size_t>> relationships;  // (relationship id, media number)
};

// The shapes of one slide and its picture relationships; the page's
// pictures are added to `media`.
SlideContent slide_xml(const layout::PageContent& page, const SlideGeometry& geometry, MediaList& media);

// One a:r run: size in hundredths of a point (100..400000; 1200 when not
// finite), bold, italic, a fill unless black (no fill for text that the
// page does not paint), the escaped text.
std::string run_xml(std::string_view text, bool bold, bool italic, const layout::Rgb& color, double size,
                    bool unpainted = false);

}  // namespace pptx
}  // namespace vexa::exporting
