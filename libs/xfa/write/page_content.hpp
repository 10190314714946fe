// What the page content writer keeps while it writes one page, shared with
// the writers of the page's images and links: the content stream text, the
// font and XObject resources, the annotations, the link a following run may
// extend and the rotation of the group being drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cos/error.hpp"
#include "cos/object.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/write/page_writer.hpp"

namespace vexa::xfa {

// The last link annotation made on the page, which a following run of the
// same line and target may widen.
struct PendingLink {
  std::string target;
  double baseline = 0;
  // Lower-left and upper-right corners, PDF coordinates.
  std::array<double, 4> rect{};
  std::uint32_t number = 0;
};

// a, b, c, d, e, f of a cm operator.
using Transform = std::array<double, 6>;

struct PageContent {
  cos::ObjectId page;
  double height = 0;
  std::string content;
  // Resource name to base font, in the byte order of the names.
  std::map<std::string, std::string, std::less<>> fonts;
  cos::Dictionary xobjects;
  cos::Array annotations;
  std::optional<PendingLink> pending_link;
  std::optional<Transform> transform;
};

// Appends the notice unless the document has it already: `noted` remembers
// that the notices hold a text beginning with `prefix`.
void note_once(PageWriteContext& context, bool& noted, std::string_view prefix, std::string notice);

// Draws an image item as an Image XObject named after its drawing-list
// entry, reusing the XObject of the same bytes written before; a picture
// that cannot be used is left out with a notice.
void write_page_image(PageWriteContext& context, PageContent& page, const layout::ImageItem& image,
                      std::size_t entry);

// Makes or widens the Link annotation of a text run just drawn; a run
// without a usable web or e-mail target stays plain text.
std::expected<void, cos::Error> write_run_link(PageWriteContext& context, PageContent& page,
                                               const layout::TextRun& run);

// Whether the text is a web (http, https, with a host) or e-mail (mailto)
// address that a link may lead to.
bool is_link_target(std::string_view target);

}  // namespace vexa::xfa
