// The DOCX writer of the office export: one section per page with the
// page's own size and margins. A page that reflows is written as
// paragraphs (headings by style), borderless tables and inline pictures; a
// page that cannot reflow without changing its look (rotated text, text
// over pictures, large display text over body text) is written as one tiny
// anchor paragraph holding a positioned text box per run and an anchored
// picture per picture. Sticky notes become comments at the end of their
// page; a background colour shared by every page becomes the document's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/layout/content.hpp"
#include "export/zip.hpp"

namespace vexa::exporting {

// The whole package. Never fails: pictures and comments past the limits
// below are left out.
zip::Bytes write_docx(std::span<const layout::PageContent> pages, std::string_view title);

namespace as_docx {

// Per document.
inline constexpr std::size_t kMaxPictures = 1000;
inline constexpr std::uint64_t kMaxPictureBytes = 536870912;  // 512 MiB
inline constexpr std::uint64_t kMaxComments = 1000;

// The pictures written so far and the one counter of drawing ids. Every
// drawing of the document (text box, inline or anchored picture) takes the
// next value of `shape_id` as its id, so no two drawings share one; a
// picture's number n (its position in `images` plus 1) names its media file
// and its relationship.
struct Drawings {
  std::vector<std::pair<std::string, layout::Picture>> images;  // (file name, picture)
  std::uint64_t image_bytes = 0;
  std::uint64_t shape_id = 0;
};

// The name of the bookmark where exported page `number` (from 1) begins.
std::string page_bookmark(std::size_t number);

// Sets the bookmark of page `number`, with the id given, at the start of
// the first paragraph written at or after `from` in `body` (after its
// properties); a page without one gets a paragraph of its own.
void mark_page_start(std::string& body, std::size_t from, std::size_t number, std::uint64_t id);

// One run: bold, italic, colour (nothing for black) and the size in
// half-points (2..3276; 24 when not finite), then the escaped text; a
// hidden run is marked so (text that the page does not paint), and the run
// of a link takes the Hyperlink character style. A scale below 100 sets
// the letters narrower, in percent of their width.
std::string run_xml(std::string_view text, bool bold, bool italic, const layout::Rgb& color, double size,
                    bool hidden = false, bool link = false, int scale = 100);

// A picture as its own paragraph, shrunk (never enlarged) to fit a content
// area of cw by ch points; nothing when the picture is left out.
std::optional<std::string> inline_picture_xml(Drawings& drawings, const layout::Picture& picture, double cw,
                                              double ch);

// The whole body of a fixed-position page: one paragraph of exact 1-point
// line height holding a text box per run (rotated ones as DrawingML shapes
// with a VML fallback) and an anchored picture per picture, placed against
// the page.
std::string fixed_page_xml(Drawings& drawings, const layout::PageContent& page);

// One w:sectPr for a page of this size in points: a new page, the size in
// twips (144..31680; 12240 when not finite) and margins of an eighth of each
// side, at most an inch.
std::string section_properties(double width, double height);

// "2024-03-05 14:07" becomes "2024-03-05T14:07:00"; any other shape gives
// nothing.
std::optional<std::string> comment_date(const std::optional<std::string>& date);

// The first letter of each of the first two words, upper case ("mary ann
// smith" gives "MA"; a word without letters gives its first character).
std::string initials(std::string_view author);

// The rotation of a run or picture in degrees clockwise, in [0, 360).
double rotation_degrees(double angle);

}  // namespace as_docx
}  // namespace vexa::exporting
