/*
 * Writes pages of laid-out content as a DOCX package: the body is built page by page, then the
 * parts that depend on what the body used, then the zip. A fixed page becomes one thin paragraph
 * holding text boxes and pictures placed on the page, while a flowing page becomes paragraphs,
 * tables and inline pictures. One Drawings object is passed through all pages; it hands out the
 * drawing ids and collects the admitted pictures with their total size. The content types,
 * relationships and media entries are written from that state, so they can only be made once the
 * last page is done. Source coordinates are in points with y going up, and are turned here into
 * twips, EMU or points with y going down.
 */
#include "export/docx.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "cos/utf8.hpp"
#include "export/fixed_boxes.hpp"
#include "export/layout/anchors.hpp"
#include "export/layout/layout.hpp"
#include "export/markup.hpp"
#include "export/office_namespaces.hpp"

namespace vexa::exporting {
namespace as_docx {
namespace {

// Positions and sizes of positioned objects stay within 22 inches.
constexpr double kDocxBound = 1584.0;
constexpr double kDocxMinSide = 1.0;
// In degrees: a run turned by no more than this is written as level text, with the plain VML box
// alone.
constexpr double kDocxRotationThreshold = 0.1;
constexpr double kDocxQuarterTolerance = 0.5;  // degrees from a quarter turn
// An inch is 914400 EMU and 72 points, which gives 12700.
constexpr double kEmuPerPoint = 12700.0;
// DrawingML counts angles in 60000ths of a degree, so a quarter turn is 5400000.
constexpr double kRotationUnit = 60000.0;
// The height of a line of text in a reader's face, in ems.
constexpr double kDocxLineHeight = 1.25;
constexpr std::int64_t kPageSideMin = 144;    // twips, 0.1 in
constexpr std::int64_t kPageSideMax = 31680;  // twips, 22 in
// 8.5 inches in twips, used for a page side that is not a finite number.
constexpr std::int64_t kPageSideDefault = 12240;

// Stops at the largest value instead of wrapping, so a huge sum still compares as over the picture
// limit.
constexpr std::uint64_t docx_saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Clamped into the bound and raised to the smallest side; 1 when not finite.
double docx_side(double v) {
  // Tested before the clamp, since std::clamp passes a NaN through. A negative side, as from a box
  // with swapped edges, also ends up as 1.
  if (!std::isfinite(v)) return kDocxMinSide;
  return std::max(std::clamp(v, -kDocxBound, kDocxBound), kDocxMinSide);
}

// Clamped into the bound; 0 when not finite.
double docx_position(double v) { return std::isfinite(v) ? std::clamp(v, -kDocxBound, kDocxBound) : 0.0; }

// Points to whole EMU: 72 points give 914400. The finite test follows the multiplication, so an
// overflow in it gives 0 as well.
std::int64_t docx_emu(double points) {
  const double v = points * kEmuPerPoint;
  return std::isfinite(v) ? round_to_integer(v) : 0;
}

// Page sides only, as the clamp is that of a page: 612 points give 12240 twips, and 2 points give
// the minimum of 144 rather than 40.
std::int64_t docx_twips(double points) {
  const double v = points * 20.0;
  if (!std::isfinite(v)) return kPageSideDefault;
  return std::clamp<std::int64_t>(round_to_integer(v), kPageSideMin, kPageSideMax);
}

// Admits the picture against the limits: its number and file name, or
// nothing when it is left out. Nothing changes until docx_remember.
std::optional<std::pair<std::size_t, std::string>> docx_admit(const Drawings& d, const layout::Picture& picture) {
  // A picture is left out when the count is reached, when it has no bytes, or when its bytes would
  // take the total over the limit. The later dereferences of picture.data rely on this test.
  if (d.images.size() >= kMaxPictures || !picture.data || picture.data->empty()) return std::nullopt;
  if (docx_saturating_add(d.image_bytes, picture.data->size()) > kMaxPictureBytes) return std::nullopt;
  // The number counts from 1 and is the picture's coming place in images. write_docx numbers the
  // relationships by that place, so docx_remember has to follow before another picture is
  // admitted.
  const std::size_t n = d.images.size() + 1;
  // Any format other than "jpg" is named png; these two extensions are the ones the content types
  // declare.
  const std::string_view ext = picture.format == "jpg" ? "jpg" : "png";
  return std::pair{n, fmt::format("image{}.{}", n, ext)};
}

// Takes up a picture that docx_admit let through, and is called once its markup is written. The
// position in images has to match the number given out by docx_admit, or the markup would point at
// another picture.
void docx_remember(Drawings& d, std::string name, const layout::Picture& picture) {
  d.image_bytes = docx_saturating_add(d.image_bytes, picture.data->size());
  d.images.emplace_back(std::move(name), picture);
}

// Counts up before answering, and text boxes and pictures share the counter, so their ids differ
// across the document. At the largest value it stays there rather than wrapping to 0.
std::uint64_t docx_next_id(Drawings& d) {
  if (d.shape_id != std::numeric_limits<std::uint64_t>::max()) ++d.shape_id;
  return d.shape_id;
}

// The part that inline and anchored pictures have in common. `rotation` is a whole attribute with
// its leading space, or empty, and goes straight into the xfrm tag; `n` makes the rIdImg name that
// write_docx later defines in the document's relationships.
std::string docx_picture_graphic(std::uint64_t id, std::size_t n, std::string_view name, std::string_view rotation,
                                 std::int64_t cx, std::int64_t cy) {
  return fmt::format(
      "<wp:docPr id=\"{0}\" name=\"Picture {0}\"/><wp:cNvGraphicFramePr/><a:graphic "
      "xmlns:a=\"" VEXA_OOXML "/drawingml/2006/main\"><a:graphicData uri=\"" VEXA_OOXML
      "/drawingml/2006/picture\"><pic:pic xmlns:pic=\"" VEXA_OOXML
      "/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"{0}\" name=\"{2}\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:embed=\"rIdImg{1}\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr>"
      "<a:xfrm{3}><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{4}\" cy=\"{5}\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>",
      id, n, name, rotation, cx, cy);
}

// Places one run of a fixed page as a box of its own. The geometry is worked out around the box's
// centre, because both formats turn a shape about its centre; left and top are derived from it
// only at the end, when the final width and height are known.
std::string docx_text_box(Drawings& d, const layout::TextRun& run, double page_height, double large) {
  const std::uint64_t id = docx_next_id(d);
  const double bw = docx_side(run.x1 - run.x0);
  const double bh = docx_side(run.y1 - run.y0);
  const bool rotated = std::fabs(run.angle) > kDocxRotationThreshold;
  double deg = rotation_degrees(run.angle);
  // Text turned a quarter is written upright in its box with a vertical
  // text flow, as word processors write vertical text themselves: LibreOffice
  // turns a text box's shape but not the text inside it.
  std::string_view flow;
  // An angle of 90, text going up, comes out of rotation_degrees as 270 and takes vert270; an
  // angle of -90 comes out as 90 and takes vert. With a flow set, deg becomes 0, since turning the
  // shape too would turn the text twice.
  if (rotated && std::fabs(deg - 270.0) < kDocxQuarterTolerance) flow = "vert270";
  if (rotated && std::fabs(deg - 90.0) < kDocxQuarterTolerance) flow = "vert";
  if (!flow.empty()) deg = 0.0;
  // The run's box encloses the slanted line, so for tilted text its height says little about the
  // line's own; the font size stands in for it.
  double h = rotated && flow.empty() ? docx_side(run.size) : bh;
  double w = bw;
  if (rotated && flow.empty()) {
    // A line of length w and height h turned by an angle fills a box of width w*c + h*s and height
    // w*s + h*c. Either equation gives w; the one dividing by the larger of s and c is used, so
    // the divisor is never near 0. At 30 degrees with h 10 and a box 91.6 wide, w is (91.6 - 5) /
    // 0.866, about 100.
    const double s = std::fabs(std::sin(deg * std::numbers::pi / 180.0));
    const double c = std::fabs(std::cos(deg * std::numbers::pi / 180.0));
    w = docx_side(s <= c ? (bw - s * h) / c : (bh - c * h) / s);
  }
  // The box's centre on the page, y down; the box turns about it.
  double cx = run.x0 + bw / 2.0;
  // y1 is the top edge in the source's upward y, so its distance from the page's top is the page
  // height less y1.
  double cy = (page_height - run.y1) + bh / 2.0;
  // The box grows to the text's length in a wide face from where its line
  // starts, so that the reader's own face never wraps a word: along the
  // baseline, or, for vertical text, from the bottom up or the top down.
  const BoxFit fit = fit_box(run, flow.empty() ? w : h);
  if (flow.empty()) {
    const double longer = docx_side(fit.length);
    const double a = rotated && std::isfinite(run.angle) ? run.angle * std::numbers::pi / 180.0 : 0.0;
    // Moving the centre by half the change in length, along the baseline, keeps the line's start
    // in place. A level box going from 100 to 120 moves its centre right by 10, and its left edge
    // stays. The sine is subtracted because y goes down here.
    cx += (longer - w) / 2.0 * std::cos(a);
    cy -= (longer - w) / 2.0 * std::sin(a);
    w = longer;
  } else {
    const double longer = docx_side(fit.length);
    // Text going up keeps its bottom edge, so the centre moves up by half the growth; text going
    // down keeps its top edge, and the centre moves down.
    cy += (flow == "vert270" ? -1.0 : 1.0) * (longer - h) / 2.0;
    h = longer;
    // Across the text the box holds a line of the reader's face, from the
    // side where the source's baseline is: the right for text going up.
    const double thick = docx_side(std::max(w, kDocxLineHeight * run.size));
    // With w 10 and a font size of 12, thick is 15. For text going up the centre moves left by
    // 2.5, and the right edge stays where it was; for text going down the left edge stays.
    cx += (flow == "vert270" ? 1.0 : -1.0) * (w - thick) / 2.0;
    w = thick;
  }
  const double left = docx_position(cx - w / 2.0);
  const double top = docx_position(cy - h / 2.0);
  // A line stays one line however wide the reader's face sets it; a box
  // of several lines wraps them as the source did.
  const bool one_line = holds_one_line(run);
  // Text at or above the `large` size goes behind the rest, so that a big mark across the page
  // does not cover the ordinary text. The negative value also sets behindDoc in the DrawingML form
  // below. A size that is NaN counts as ordinary.
  const int z = std::isnan(run.size) || run.size < large ? 1 : -2;
  const std::string style = fmt::format(
      "position:absolute;margin-left:{:.3f}pt;margin-top:{:.3f}pt;width:{:.3f}pt;height:{:.3f}pt;rotation:{:.3f};"
      "z-index:{};mso-position-horizontal-relative:page;mso-position-vertical-relative:page{}",
      left, top, w, h, deg, z, one_line ? ";mso-wrap-style:none" : "");
  // Both forms of the box share this content. The spacing is set to 0 because the Normal style
  // adds 120 twips after a paragraph, which would take up room in the box.
  const std::string content = fmt::format(
      "<w:txbxContent><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>{}</w:p></w:txbxContent>",
      run_xml(run.text, run.bold, run.italic, run.color, run.size, run.invisible, false, fit.scale));
  const std::string vml = fmt::format(
      "<w:pict><v:rect id=\"Text{}\" style=\"{}\" filled=\"f\" stroked=\"f\"><v:textbox inset=\"0,0,0,0\" "
      "style=\"{}mso-fit-shape-to-text:t\">{}</v:textbox><w10:wrap type=\"none\"/></v:rect></w:pict>",
      id, style,
      flow == "vert270" ? "layout-flow:vertical;mso-layout-flow-alt:bottom-to-top;"
      : flow == "vert"  ? "layout-flow:vertical;"
                        : "",
      content);
  // Level text needs only the VML box. Turned text is written twice: a reader that knows the wps
  // namespace takes the DrawingML shape, and others take the VML one as the fallback, so both have
  // to describe the same box.
  if (!rotated) return fmt::format("<w:r>{}</w:r>", vml);
  const auto rot = [](double v) { return std::isfinite(v) ? round_to_integer(v) : 0; };
  return fmt::format(
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" "
      "distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"{0}\" behindDoc=\"{1}\" locked=\"0\" "
      "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\">"
      "<wp:posOffset>{2}</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>{3}"
      "</wp:posOffset></wp:positionV><wp:extent cx=\"{4}\" cy=\"{5}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" "
      "b=\"0\"/><wp:wrapNone/><wp:docPr id=\"{0}\" name=\"Text{0}\"/><a:graphic xmlns:a=\"" VEXA_OOXML
      "/drawingml/2006/main\"><a:graphicData uri=\"" VEXA_WPS "\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr>"
      "<a:xfrm rot=\"{6}\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{4}\" cy=\"{5}\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></wps:spPr><wps:txbx>{7}</wps:txbx><wps:bodyPr "
      "{9}anchor=\"t\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:noAutofit/></wps:bodyPr></wps:wsp>"
      "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback>{8}</mc:Fallback>"
      "</mc:AlternateContent></w:r>",
      id, z < 0 ? "1" : "0", docx_emu(left), docx_emu(top), docx_emu(w), docx_emu(h), rot(deg * kRotationUnit),
      content, vml,
      fmt::format("{}{}", flow.empty() ? std::string() : fmt::format("vert=\"{}\" ", flow),
                  one_line ? "wrap=\"none\" " : ""));
}

// Puts a picture of a fixed page at its place, behind the text. A picture that is not admitted
// gives an empty string and uses up no id.
std::string docx_anchored_picture(Drawings& d, const layout::Picture& picture, double page_height) {
  auto admitted = docx_admit(d, picture);
  if (!admitted) return {};
  const std::uint64_t id = docx_next_id(d);
  const double w = docx_side(picture.width);
  const double h = docx_side(picture.height);
  // The width and height are those of the unturned picture, while x0 to y1 is the box it fills on
  // the page; sharing the centre makes the turn land in that box. With x0 100, x1 200 and a width
  // of 60, the left edge is 120.
  const double x = ((picture.x0 + picture.x1) - w) / 2.0;
  // The same centring, turned to a y that goes down: on a page 800 high with y0 100, y1 200 and a
  // height of 60, the top is 800 - 180 = 620.
  const double y = page_height - (picture.y0 + picture.y1 + h) / 2.0;
  const auto offset = [](double v) { return std::isfinite(v) ? docx_emu(std::clamp(v, -kDocxBound, kDocxBound)) : 0; };
  const double rot = rotation_degrees(picture.angle) * kRotationUnit;
  const std::string rotation = fmt::format(" rot=\"{}\"", std::isfinite(rot) ? round_to_integer(rot) : 0);
  const std::int64_t cx = docx_emu(w);
  const std::int64_t cy = docx_emu(h);
  std::string out = fmt::format(
      "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
      "relativeHeight=\"{}\" behindDoc=\"1\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos "
      "x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>{}</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"page\"><wp:posOffset>{}</wp:posOffset></wp:positionV><wp:extent cx=\"{}\" "
      "cy=\"{}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>",
      id, offset(x), offset(y), cx, cy);
  out += docx_picture_graphic(id, admitted->first, admitted->second, rotation, cx, cy);
  out += "</wp:anchor></w:drawing></w:r>";
  // Last, because it moves the file name that the markup above still reads.
  docx_remember(d, std::move(admitted->second), picture);
  return out;
}

// The first character of the code point's upper-case mapping.
char32_t docx_upper_first(char32_t c) {
  // One code point takes at most two UTF-16 units. A value that cannot be encoded sets the error
  // flag and comes back unchanged.
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  if (error) return c;
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name is ICU's root locale, so the result does not depend on the machine's
  // language. An upper-case form may be longer than its source: the German sharp s becomes "SS",
  // of which the first S is returned.
  const int32_t n = u_strToUpper(upper, 8, source, length, "", &status);
  if (U_FAILURE(status) || n <= 0) return c;
  UChar32 first = 0;
  int32_t at = 0;
  U16_NEXT(upper, at, n, first);
  return static_cast<char32_t>(first);
}

// ASCII is answered without ICU. From 0x80 up to 0xA9 there is no alphabetic character, so the
// property is looked up only from 0xAA.
bool docx_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

}  // namespace

// Turns the source's counterclockwise angle into the clockwise one of the office formats, brought
// up from a negative remainder by a full turn: 90 gives 270, and -30 gives 30. An angle that is
// not finite gives 0.
double rotation_degrees(double angle) {
  const double a = std::isfinite(angle) ? std::clamp(-angle, -kDocxBound, kDocxBound) : 0.0;
  double deg = std::fmod(a, 360.0);
  if (deg < 0.0) deg += 360.0;
  return deg;
}

// The one place where the name is made: the bookmark and the links to it have to agree letter for
// letter. Pages count from 1.
std::string page_bookmark(std::size_t number) { return fmt::format("page-{}", number); }

// `from` is where the page's markup starts in the body. The bookmark goes into the first paragraph
// after it, which for a page that starts with a table is the one in a cell.
void mark_page_start(std::string& body, std::size_t from, std::size_t number, std::uint64_t id) {
  const std::string bookmark =
      fmt::format("<w:bookmarkStart w:id=\"{0}\" w:name=\"{1}\"/><w:bookmarkEnd w:id=\"{0}\"/>", id,
                  page_bookmark(number));
  std::size_t at = std::string::npos;
  // The closing bracket or the space is part of the tag so that <w:pPr> is not taken for a
  // paragraph. Text cannot match either, as run_xml escapes it. When neither tag is found, both
  // results are npos and the minimum stays npos.
  for (const std::string_view tag : {"<w:p>", "<w:p "}) at = std::min(at, body.find(tag, from));
  if (at == std::string::npos) {
    // A page that wrote no paragraph still gets a target for its links, in a paragraph of its own.
    body.insert(from, "<w:p>" + bookmark + "</w:p>");
    return;
  }
  std::size_t after = body.find('>', at) + 1;
  // Paragraph properties come first in a paragraph.
  if (body.compare(after, 7, "<w:pPr>") == 0) after = body.find("</w:pPr>", after) + 8;
  body.insert(after, bookmark);
}

// Writes one run of text for every kind of content here: boxes, paragraphs and table cells. `link`
// adds the Hyperlink character style, and `scale` is a width in percent that is written only from
// 1 to 99, so 0 and 100 both mean normal width.
std::string run_xml(std::string_view text, bool bold, bool italic, const layout::Rgb& color, double size,
                    bool hidden, bool link, int scale) {
  std::string properties;
  if (link) properties += "<w:rStyle w:val=\"Hyperlink\"/>";
  if (bold) properties += "<w:b/>";
  if (italic) properties += "<w:i/>";
  if (auto hex = color_hex(color)) properties += fmt::format("<w:color w:val=\"{}\"/>", *hex);
  if (scale > 0 && scale < 100) properties += fmt::format("<w:w w:val=\"{}\"/>", scale);
  const double half = size * 2.0;
  // Sizes are in half points: 10.5 gives 21. They are held between 1 and 1638 points, and a size
  // that is not finite becomes 12 points.
  const std::int64_t sz = std::isfinite(half) ? std::clamp<std::int64_t>(round_to_integer(half), 2, 3276) : 24;
  properties += fmt::format("<w:sz w:val=\"{}\"/>", sz);
  if (hidden) properties += "<w:vanish/>";
  // Without xml:space="preserve" a word processor may drop spaces at the run's ends, and words of
  // neighbouring runs would join.
  return fmt::format("<w:r><w:rPr>{}</w:rPr><w:t xml:space=\"preserve\">{}</w:t></w:r>", properties,
                     xml_escape(text));
}

// Writes a picture of a flowing page as a paragraph of its own, fitted to the area of `cw` by `ch`
// points. Nothing is returned, and nothing changes in `drawings`, when the picture is not
// admitted.
std::optional<std::string> inline_picture_xml(Drawings& drawings, const layout::Picture& picture, double cw,
                                              double ch) {
  auto admitted = docx_admit(drawings, picture);
  if (!admitted) return std::nullopt;
  const auto natural = [](double v) { return std::isnan(v) ? 1.0 : std::max(v, 1.0); };
  const double w = natural(picture.x1 - picture.x0);
  const double h = natural(picture.y1 - picture.y0);
  // The smallest ratio keeps the proportions, and the 1.0 keeps small pictures from being
  // enlarged: 800 by 400 in an area of 400 by 600 gives 0.5, so 400 by 200.
  double s = std::min({cw / w, ch / h, 1.0});
  // An area or size that yields no usable factor leaves the picture at its natural size.
  if (!std::isfinite(s) || !(s > 0.0)) s = 1.0;
  const std::int64_t cx = docx_emu(w * s);
  const std::int64_t cy = docx_emu(h * s);
  const std::uint64_t id = docx_next_id(drawings);
  std::string out = fmt::format(
      "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"{}\" "
      "cy=\"{}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>",
      cx, cy);
  out += docx_picture_graphic(id, admitted->first, admitted->second, "", cx, cy);
  out += "</wp:inline></w:drawing></w:r></w:p>";
  docx_remember(drawings, std::move(admitted->second), picture);
  return out;
}

// All boxes and pictures hang on one paragraph with an exact line of 20 twips, one point, so it
// takes almost no room in the text flow. Their positions are relative to the page, not to this
// paragraph.
std::string fixed_page_xml(Drawings& drawings, const layout::PageContent& page) {
  std::string out =
      "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr>";
  // Twice the page's body size, with the body size taken as at least 1: with a body of 10 points,
  // text of 20 points or more goes behind the rest.
  const double large = 2.0 * std::max(layout::body_font_size(std::span<const layout::PageContent>(&page, 1)), 1.0);
  for (const layout::TextRun& run : page.runs) out += docx_text_box(drawings, run, page.height, large);
  for (const layout::Picture& picture : page.pictures) out += docx_anchored_picture(drawings, picture, page.height);
  out += "</w:p>";
  return out;
}

// Gives each source page a section with its own page size. Margins are an eighth of the side up to
// an inch: a side of 8000 twips has 1000, one of 12240 has 1440. docx_content_area does the same
// sums to size pictures, so the two must change together.
std::string section_properties(double width, double height) {
  const std::int64_t w = docx_twips(width);
  const std::int64_t h = docx_twips(height);
  const std::int64_t mh = std::min<std::int64_t>(w / 8, 1440);
  const std::int64_t mv = std::min<std::int64_t>(h / 8, 1440);
  return fmt::format(
      "<w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"{}\" w:h=\"{}\"/><w:pgMar w:top=\"{}\" w:right=\"{}\" "
      "w:bottom=\"{}\" w:left=\"{}\" w:header=\"{}\" w:footer=\"{}\" w:gutter=\"0\"/></w:sectPr>",
      w, h, mv, mh, mv, mh, mv / 2, mv / 2);
}

// Turns "YYYY-MM-DD hh:mm" into the "YYYY-MM-DDThh:mm:00" form of the comment's date attribute.
// Anything of another shape gives nothing, and the attribute is then left out.
std::optional<std::string> comment_date(const std::optional<std::string>& date) {
  if (!date || date->size() != 16) return std::nullopt;
  const std::string& t = *date;
  for (std::size_t i = 0; i < 16; ++i) {
    // Each position wants a separator or, shown by '0', a digit.
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 ? ':' : '0';
    if (want == '0' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != want) return std::nullopt;
  }
  return fmt::format("{}T{}:00", t.substr(0, 10), t.substr(11, 5));
}

// Takes one character from each of the first two words: the first letter, or the first character
// of a word without letters. "john (bob) smith" gives "JB". Empty or blank text gives an empty
// string.
std::string initials(std::string_view author) {
  std::string out;
  std::size_t words = 0;
  std::size_t i = 0;
  while (i < author.size() && words < 2) {
    // Skips white space, then reads one word.
    char32_t c = 0;
    bool valid = true;
    std::size_t length = cos::decode_utf8(author, i, c, valid);
    // Bytes that are not valid UTF-8 start a word and are read as U+FFFD in it. The inner loop
    // therefore takes at least one character, which is what makes the dereference of `first` below
    // valid.
    if (valid && layout::is_white_space(c)) {
      i += length;
      continue;
    }
    std::optional<char32_t> first;
    std::optional<char32_t> letter;
    while (i < author.size()) {
      length = cos::decode_utf8(author, i, c, valid);
      if (!valid) c = 0xFFFD;
      if (layout::is_white_space(c)) break;
      if (!first) first = c;
      if (!letter && docx_alphabetic(c)) letter = c;
      i += length;
    }
    cos::append_utf8(out, docx_upper_first(letter.value_or(*first)));
    ++words;
  }
  return out;
}

}  // namespace as_docx

namespace {

// A paragraph one point high, put at the end of the body where a table or an empty page leaves no
// closing paragraph: word processors expect one after a table.
constexpr std::string_view kDocxEmptyAnchor =
    "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>";

// The room for content on a flowing page, in points.
struct DocxPageArea {
  double width = 0.0;
  double height = 0.0;
};

// The page less its margins, and less a further strip of up to half an inch in height, so that a
// picture scaled to the area leaves some room for the lines around it. A page of 612 by 792 points
// gives 468 by 612.
DocxPageArea docx_content_area(const layout::PageContent& page) {
  const auto twips = [](double v) {
    const double t = v * 20.0;
    return std::isfinite(t) ? std::clamp<std::int64_t>(round_to_integer(t), 144, 31680) : std::int64_t{12240};
  };
  const std::int64_t w = twips(page.width);
  const std::int64_t h = twips(page.height);
  const std::int64_t mh = std::min<std::int64_t>(w / 8, 1440);
  const std::int64_t mv = std::min<std::int64_t>(h / 8, 1440);
  return {static_cast<double>(w - 2 * mh) / 20.0,
          static_cast<double>(h - 2 * mv - std::min<std::int64_t>(h / 8, 720)) / 20.0};
}

// Writes a table with a fixed grid taken from the source's column edges and no borders.
void docx_table(std::string& body, const layout::Table& table) {
  std::vector<double> edges = table.columns;
  // `columns` holds left edges, so the table's right edge closes the last column. Edges 50 and 150
  // with x1 at 300 give widths of 2000 and 3000 twips.
  edges.push_back(table.x1);
  std::vector<std::int64_t> widths;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
    // A column is at least 20 points wide, which also covers edges that are equal or out of order.
    // NaN is replaced first, as std::max would not reliably do it.
    double d = edges[k + 1] - edges[k];
    if (std::isnan(d)) d = 20.0;
    widths.push_back(std::clamp<std::int64_t>(round_to_integer(std::max(d, 20.0) * 20.0), 60, 31680));
  }
  body += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    body += fmt::format("<w:{} w:val=\"nil\"/>", side);
  // Narrow cell margins, as the columns are as wide as the source's: the
  // word processor's default margins would wrap a column's widest word.
  body += "</w:tblBorders><w:tblCellMar><w:left w:w=\"29\" w:type=\"dxa\"/><w:right w:w=\"29\" w:type=\"dxa\"/>"
          "</w:tblCellMar></w:tblPr><w:tblGrid>";
  for (std::int64_t w : widths) body += fmt::format("<w:gridCol w:w=\"{}\"/>", w);
  body += "</w:tblGrid>";
  const std::size_t columns = widths.size();
  for (const auto& row : table.rows) {
    body += "<w:tr>";
    // The grid column where the next cell starts. It moves by the cell's span, not by one.
    std::size_t cursor = 0;
    for (const layout::Cell& cell : row) {
      const std::size_t span = std::max<unsigned>(cell.span, 1);
      std::int64_t width = 0;
      // A cell's width is the sum of the grid columns it covers, cut off at the table's last one;
      // a cell starting beyond the grid gets 0.
      if (cursor < columns)
        for (std::size_t k = cursor; k < cursor + std::min(span, columns - cursor); ++k) width += widths[k];
      const std::string grid = span > 1 ? fmt::format("<w:gridSpan w:val=\"{}\"/>", span) : std::string();
      body += fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/>{}</w:tcPr><w:p>{}</w:p></w:tc>", width,
                          grid, as_docx::run_xml(cell.text, cell.bold, cell.italic, cell.color, cell.size));
      // Saturates, because a wrapped cursor would seem to be inside the grid again and index
      // widths from the start.
      cursor = span > std::numeric_limits<std::size_t>::max() - cursor ? std::numeric_limits<std::size_t>::max()
                                                                        : cursor + span;
    }
    // A row shorter than the grid is filled with empty cells. Each has a paragraph, as the format
    // requires one in a cell.
    for (; cursor < columns; ++cursor) body += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p/></w:tc>";
    body += "</w:tr>";
  }
  body += "</w:tbl>";
}

// Writes a flowing page of a document of `page_count` pages; answers
// whether its last block was a table.
bool docx_flowing_page(std::string& body, as_docx::Drawings& drawings, const layout::PageContent& page,
                       std::size_t page_count) {
  // Each page is laid out alone, so no block runs across the pages and each stays within its own
  // section.
  const layout::PageLayout laid = layout::layout_document(std::span<const layout::PageContent>(&page, 1));
  const DocxPageArea area = docx_content_area(page);
  bool after_table = false;
  for (const layout::Block& block : laid.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      body += "<w:p>";
      if (paragraph->level == 1) body += "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
      if (paragraph->level == 2) body += "<w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>";
      // Pieces that lead to another page of the document are a hyperlink
      // to the bookmark where that page begins.
      std::optional<std::size_t> open_link;
      for (const layout::LinePiece& piece : paragraph->line.pieces) {
        const std::optional<std::size_t> target = layout::piece_page_link(piece, page_count);
        // Neighbouring pieces with the same target share one hyperlink. A change of target closes
        // the open one before the next is opened, since the elements must not overlap; the last
        // one is closed after the loop.
        if (open_link && target != open_link) body += "</w:hyperlink>";
        if (target && target != open_link)
          body +=
              fmt::format("<w:hyperlink w:anchor=\"{}\" w:history=\"1\">", as_docx::page_bookmark(*target));
        open_link = target;
        const layout::TextRun empty;
        // A piece without a run of its own, which has no look to copy, takes the defaults of an
        // empty run.
        const layout::TextRun& run = piece.run != nullptr ? *piece.run : empty;
        body += as_docx::run_xml(piece.text, run.bold, run.italic, run.color, run.size, false,
                                 target.has_value());
      }
      if (open_link) body += "</w:hyperlink>";
      body += "</w:p>";
      after_table = false;
    } else if (const auto* table = std::get_if<layout::Table>(&block)) {
      // Word processors join two tables that follow each other directly, so an empty paragraph is
      // put between them.
      if (after_table) body += "<w:p/>";
      docx_table(body, *table);
      after_table = true;
    } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
      if (picture->picture == nullptr) continue;
      // after_table changes only when something was written: with a picture left out between two
      // tables, the tables still touch and still need their separating paragraph.
      if (auto xml = as_docx::inline_picture_xml(drawings, *picture->picture, area.width, area.height)) {
        body += *xml;
        after_table = false;
      }
    } else {
      body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
      after_table = false;
    }
  }
  return after_table;
}

// A document has a single background in this format, so a colour is used only when all pages have
// it. One page without a background, or with another colour, gives none.
std::optional<std::array<std::uint8_t, 3>> docx_background(std::span<const layout::PageContent> pages) {
  if (pages.empty()) return std::nullopt;
  std::optional<std::array<std::uint8_t, 3>> shared;
  for (const layout::PageContent& page : pages) {
    if (!page.background) return std::nullopt;
    const auto bytes = color_bytes(*page.background);
    // Compared as bytes, the form in which the colour is written, so tiny differences between the
    // source values do not count.
    if (shared && *shared != bytes) return std::nullopt;
    shared = bytes;
  }
  // White is what a page shows anyway, so it needs neither the background element nor the settings
  // part. `shared` has a value here, as there is at least one page.
  if ((*shared)[0] == 255 && (*shared)[1] == 255 && (*shared)[2] == 255) return std::nullopt;
  return shared;
}

std::string docx_part(std::string_view root) { return std::string(office::kXmlDeclaration) + std::string(root); }

}  // namespace

// Builds the whole package in memory. The body goes first, because it decides which pictures,
// comments and background the other parts have to mention.
zip::Bytes write_docx(std::span<const layout::PageContent> pages, std::string_view title) {
  std::string body;
  as_docx::Drawings drawings;
  std::string comments_xml;
  std::uint64_t comment_count = 0;

  const std::vector<bool> linked = layout::linked_pages(pages);
  std::uint64_t bookmarks = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const layout::PageContent& page = pages[p];
    // A choice already stored in the page wins; the content is examined only when there is none.
    const bool fixed = page.fixed.has_value() ? *page.fixed : layout::needs_fixed_layout(page);
    bool ends_with_table = false;
    // Kept so that the bookmark can be inserted once the page's markup exists.
    const std::size_t page_start = body.size();
    if (fixed) {
      body += as_docx::fixed_page_xml(drawings, page);
    } else {
      ends_with_table = docx_flowing_page(body, drawings, page, pages.size());
    }
    // A page that a link leads to begins with its bookmark.
    if (linked[p]) as_docx::mark_page_start(body, page_start, p + 1, bookmarks++);

    if (!page.comments.empty() && comment_count < as_docx::kMaxComments) {
      // The limit holds for the whole document: a page takes what is left of it, and further
      // comments are dropped.
      const std::uint64_t take = std::min<std::uint64_t>(page.comments.size(), as_docx::kMaxComments - comment_count);
      std::string anchor = "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr>";
      for (std::uint64_t k = 0; k < take; ++k) {
        const layout::Comment& comment = page.comments[k];
        const std::uint64_t id = comment_count++;
        std::string author(layout::trim_white_space(comment.author));
        // The author attribute is never left empty; a blank name falls back to this one, which
        // also supplies the initials.
        if (author.empty()) author = "VEXA";
        const auto date = as_docx::comment_date(comment.date);
        comments_xml += fmt::format(
            "<w:comment w:id=\"{}\" w:author=\"{}\"{} w:initials=\"{}\"><w:p><w:r><w:t xml:space=\"preserve\">{}"
            "</w:t></w:r></w:p></w:comment>",
            id, xml_escape(author), date ? fmt::format(" w:date=\"{}\"", *date) : std::string(),
            xml_escape(as_docx::initials(author)), xml_escape(comment.text));
        // The range starts and ends at the same point, so the comment marks a place after the
        // page's content rather than a stretch of text. The id ties it to its entry in
        // comments.xml.
        anchor += fmt::format(
            "<w:commentRangeStart w:id=\"{0}\"/><w:commentRangeEnd w:id=\"{0}\"/><w:r><w:commentReference "
            "w:id=\"{0}\"/></w:r>",
            id);
      }
      body += anchor + "</w:p>";
    }

    // The format keeps a section's properties in its last paragraph, except for the final section,
    // whose properties stand directly at the end of the body. All pages but the last therefore
    // need a thin paragraph to carry them.
    if (p + 1 < pages.size()) {
      body += fmt::format(
          "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>{}</w:pPr></w:p>",
          as_docx::section_properties(page.width, page.height));
    } else {
      // The last page has no such paragraph, so one is added when it would otherwise end in a
      // table or have no content.
      if (ends_with_table || (page.runs.empty() && page.pictures.empty())) body += kDocxEmptyAnchor;
      body += as_docx::section_properties(page.width, page.height);
    }
  }

  const auto background = docx_background(pages);
  const bool has_comments = comment_count > 0;

  // The settings and comments parts are optional, and each appears in three places: here, in the
  // document's relationships and among the zip entries. The same two conditions guard all three,
  // since a part missing from one of them makes the package inconsistent.
  std::string types = docx_part(
      "<Types xmlns=\"" VEXA_OOXML "/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>");
  if (background)
    types += "<Override PartName=\"/word/settings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
  if (has_comments)
    types += "<Override PartName=\"/word/comments.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";
  types += "</Types>";

  const std::string rels = docx_part(
      "<Relationships xmlns=\"" VEXA_OOXML "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" VEXA_OOXML
      "/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
      "Type=\"" VEXA_OOXML "/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
      "</Relationships>");
  const std::string core = docx_part(fmt::format(
      "<cp:coreProperties xmlns:cp=\"" VEXA_OOXML "/package/2006/metadata/core-properties\" xmlns:dc=\"" VEXA_DC
      "\"><dc:title>{}</dc:title></cp:coreProperties>",
      xml_escape(title)));
  const std::string background_xml =
      background ? fmt::format("<w:background w:color=\"{:02X}{:02X}{:02X}\"/>", (*background)[0], (*background)[1],
                               (*background)[2])
                 : std::string();
  // The namespaces are declared once on the root, for the markup of all pages. The drawing's own
  // `a` and `pic` prefixes are declared where they are used.
  const std::string document = docx_part(fmt::format(
      "<w:document xmlns:w=\"" VEXA_OOXML "/wordprocessingml/2006/main\" xmlns:r=\"" VEXA_OOXML
      "/officeDocument/2006/relationships\" xmlns:wp=\"" VEXA_OOXML
      "/drawingml/2006/wordprocessingDrawing\" xmlns:v=\"urn:schemas-microsoft-com:vml\" "
      "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" xmlns:wps=\"" VEXA_WPS "\" xmlns:mc=\"" VEXA_OOXML
      "/markup-compatibility/2006\">{}<w:body>{}</w:body></w:document>",
      background_xml, body));
  const std::string styles = docx_part(
      "<w:styles xmlns:w=\"" VEXA_OOXML "/wordprocessingml/2006/main\"><w:style w:type=\"paragraph\" "
      "w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"120\"/></w:pPr>"
      "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
      "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"240\"/><w:outlineLvl "
      "w:val=\"0\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading2\">"
      "<w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/>"
      "<w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
      // The runs of links take a character style of their own (without
      // formatting: the runs keep the page's look), which is what makes
      // word processors write them as links to PDF.
      "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/></w:style>"
      "</w:styles>");
  std::string document_rels = docx_part(
      "<Relationships xmlns=\"" VEXA_OOXML "/package/2006/relationships\"><Relationship Id=\"rIdStyles\" Type=\"" VEXA_OOXML
      "/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>");
  // The same numbering from 1 as docx_admit gave out, so each rIdImg in the body finds its file.
  for (std::size_t n = 0; n < drawings.images.size(); ++n)
    document_rels += fmt::format("<Relationship Id=\"rIdImg{}\" Type=\"" VEXA_OOXML
                                 "/officeDocument/2006/relationships/image\" Target=\"media/{}\"/>",
                                 n + 1, drawings.images[n].first);
  if (background)
    document_rels += "<Relationship Id=\"rIdSettings\" Type=\"" VEXA_OOXML
                     "/officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>";
  if (has_comments)
    document_rels += "<Relationship Id=\"rIdComments\" Type=\"" VEXA_OOXML
                     "/officeDocument/2006/relationships/comments\" Target=\"comments.xml\"/>";
  document_rels += "</Relationships>";

  zip::ZipWriter writer;
  writer.add_entry("[Content_Types].xml", types, true);
  writer.add_entry("_rels/.rels", rels, true);
  writer.add_entry("docProps/core.xml", core, true);
  writer.add_entry("word/document.xml", document, true);
  writer.add_entry("word/styles.xml", styles, true);
  writer.add_entry("word/_rels/document.xml.rels", document_rels, true);
  // Word shows the document's background colour only when displayBackgroundShape is set, which is
  // the sole purpose of this part.
  if (background)
    writer.add_entry("word/settings.xml",
                     docx_part("<w:settings xmlns:w=\"" VEXA_OOXML
                               "/wordprocessingml/2006/main\"><w:displayBackgroundShape/></w:settings>"),
                     true);
  if (has_comments)
    writer.add_entry("word/comments.xml",
                     docx_part(fmt::format("<w:comments xmlns:w=\"" VEXA_OOXML
                                           "/wordprocessingml/2006/main\">{}</w:comments>",
                                           comments_xml)),
                     true);
  // The names are those the relationships point to under media/. The data pointer is not null, as
  // docx_admit turned such pictures away.
  for (const auto& [name, picture] : drawings.images)
    writer.add_entry("word/media/" + name, std::span<const std::uint8_t>(*picture.data), false);
  return std::move(writer).finish();
}

}  // namespace vexa::exporting
