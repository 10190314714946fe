/*
 * Turns laid-out pages into a PresentationML package, one slide for each page. write_pptx fixes
 * one slide geometry from the first page, then has slide_xml write each page's shapes; slide_xml
 * finds tables and a title, groups the other runs into lines, puts all blocks into reading order
 * and emits pictures first, then text and tables. Page positions are points counted up from the
 * bottom, slide positions are EMU counted down from the top, and pptx_x and pptx_y convert between
 * them. The media list is shared by all slides, so pictures are numbered through the whole
 * package, and the relationship parts are built from those numbers. The part names, relationship
 * ids and content types written here refer to one another and have to change together.
 */
#include "export/pptx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "export/layout/gutter.hpp"
#include "export/layout/layout.hpp"
#include "export/layout/line_tops.hpp"
#include "export/markup.hpp"
#include "export/office_namespaces.hpp"

namespace vexa::exporting {
namespace pptx {
namespace {

// A point is 1/72 inch and an inch is 914400 EMU, hence 12700 EMU to the point. In points, the
// limits below are a side of at least 1, a table row of 24 and a column of at least 10.
constexpr double kPptxEmuPerPoint = 12700.0;
constexpr std::int64_t kPptxMaxEmu = 1000000000;
constexpr std::int64_t kPptxMinSide = 12700;
constexpr std::int64_t kPptxRowHeight = 304800;
constexpr std::int64_t kPptxMinColumn = 127000;
// A text box ends where the reading goes on in another column: before a
// line whose top stands more than kBoxRiseEms of the larger size above the
// last line's (the next column's first line), or that starts more than
// kBoxReturnEms of its size left of the box (the page's full width again
// after a column). A first line's indent and a raised piece of a formula
// stay in their box.
constexpr double kBoxRiseEms = 1.0;
// With 12 pt text in a box that starts at x = 300, a line has to start left of 252 to leave the
// box.
constexpr double kBoxReturnEms = 4.0;

// A length in points as a position in EMU, within [0, 1e9].
std::int64_t pptx_emu(double v) {
  // The product is tested rather than `v`, because a huge finite length can overflow to infinity
  // here, and infinity has no integer value to round to. The callers pptx_x and pptx_y have
  // already sorted out lengths that are not finite.
  const double p = v * kPptxEmuPerPoint;
  if (p == std::numeric_limits<double>::infinity()) return kPptxMaxEmu;
  if (p == -std::numeric_limits<double>::infinity()) return 0;
  return std::clamp<std::int64_t>(round_to_integer(p), 0, kPptxMaxEmu);
}

// The same for a length known to be positive, without the lower clamp.
std::int64_t pptx_emu_positive(double v) {
  // There is no test for minus infinity, so callers pass positive lengths only; they raise theirs
  // to a minimum first or check the sign.
  const double p = v * kPptxEmuPerPoint;
  if (p == std::numeric_limits<double>::infinity()) return kPptxMaxEmu;
  return std::min<std::int64_t>(round_to_integer(p), kPptxMaxEmu);
}

// A position left of the slide becomes 0 and one beyond its right edge becomes the edge itself, so
// a shape placed there has no room left; code that derives a width from g.cx - x must allow for 0.
std::int64_t pptx_x(double left, const SlideGeometry& g) {
  if (!std::isfinite(left)) return g.margin_x;
  return std::min(pptx_emu(left), g.cx);
}

// Flips the axis: on a slide 6858000 EMU (540 pt) high, a top edge at 500 pt gives 6858000 -
// 6350000 = 508000, which is 40 pt below the slide's top. Tops above the slide end at 0, those
// below it at g.cy.
std::int64_t pptx_y(double top, const SlideGeometry& g) {
  if (!std::isfinite(top)) return g.margin_y;
  return std::clamp<std::int64_t>(g.cy - pptx_emu(top), 0, g.cy);
}

// The four borders are written on every cell, merged and filler cells included, because the table
// itself names no style that would draw them.
constexpr std::string_view kPptxCellProperties =
    "<a:tcPr><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"999999\"/></a:solidFill></a:lnL><a:lnR "
    "w=\"12700\"><a:solidFill><a:srgbClr val=\"999999\"/></a:solidFill></a:lnR><a:lnT w=\"12700\"><a:solidFill>"
    "<a:srgbClr val=\"999999\"/></a:solidFill></a:lnT><a:lnB w=\"12700\"><a:solidFill><a:srgbClr "
    "val=\"999999\"/></a:solidFill></a:lnB></a:tcPr>";

// Column widths come from the distances between neighbouring left edges, with the table's right
// edge closing the last one. The grid is written before the rows, and the rows are then filled up
// to the number of grid columns.
std::string pptx_table(const layout::Table& table, const SlideGeometry& g, std::uint64_t id) {
  std::vector<double> edges = table.columns;
  edges.push_back(table.x1);
  std::vector<double> widths;
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
    double d = edges[k + 1] - edges[k];
    // std::max would hand a NaN first argument straight back, so NaN is replaced before the 20 pt
    // minimum is applied.
    if (std::isnan(d)) d = 20.0;
    widths.push_back(std::max(d, 20.0));
    total += widths.back();
  }
  // Tables are only ever shrunk. With 8001000 EMU (630 pt) of content width, columns adding up to
  // 700 pt get the scale 0.9, so a 100 pt column becomes 1143000 EMU; a 300 pt table keeps its
  // size. Without columns the total is 0 and the division is avoided.
  const double scale =
      total > 0.0 ? std::min(static_cast<double>(g.content_width) / (total * kPptxEmuPerPoint), 1.0) : 1.0;
  std::string grid;
  std::int64_t frame_width = 0;
  for (double w : widths) {
    // The minimum applies after scaling, so a table of many narrow columns can still come out
    // wider than the content.
    const std::int64_t emu = std::max(round_to_integer(w * scale * kPptxEmuPerPoint), kPptxMinColumn);
    grid += fmt::format("<a:gridCol w=\"{}\"/>", emu);
    // Adding stops at the largest value, since overflow of a signed integer is undefined
    // behaviour.
    frame_width = emu > std::numeric_limits<std::int64_t>::max() - frame_width ? std::numeric_limits<std::int64_t>::max()
                                                                               : frame_width + emu;
  }
  // The row count is cut to 2^20 before the multiplication so that the product fits in 64 bits.
  // The cap of 1e9 EMU is reached from 3281 rows on.
  const std::int64_t frame_height =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(table.rows.size(), 1u << 20)) *
                                 kPptxRowHeight,
                             kPptxMaxEmu);
  std::string rows;
  for (const auto& row : table.rows) {
    rows += fmt::format("<a:tr h=\"{}\">", kPptxRowHeight);
    // Counts grid columns rather than cells: the filler loop after the cells relies on it.
    std::uint64_t spans = 0;
    for (const layout::Cell& cell : row) {
      // A span of 0 counts as 1, so each cell takes up at least one grid column.
      const unsigned s = std::max<unsigned>(cell.span, 1);
      const std::string run = run_xml(cell.text, cell.bold, cell.italic, cell.color, cell.size);
      if (s == 1) {
        rows += fmt::format("<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>{}</a:p></a:txBody>{}</a:tc>", run,
                            kPptxCellProperties);
      } else {
        rows += fmt::format("<a:tc gridSpan=\"{}\"><a:txBody><a:bodyPr/><a:lstStyle/><a:p>{}</a:p></a:txBody>{}</a:tc>",
                            s, run, kPptxCellProperties);
        // DrawingML wants a cell element for every grid column, also for those a merged cell
        // covers. In a grid of four, cells with spans 2 and 1 give a gridSpan cell, one hMerge
        // cell, a plain cell and then one filler.
        for (unsigned k = 1; k < s; ++k)
          rows += fmt::format("<a:tc hMerge=\"1\"><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody>{}</a:tc>",
                              kPptxCellProperties);
      }
      spans += s;
    }
    for (std::uint64_t k = spans; k < widths.size(); ++k)
      rows += fmt::format("<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody>{}</a:tc>", kPptxCellProperties);
    rows += "</a:tr>";
  }
  return fmt::format(
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"{0}\" name=\"Table {0}\"/><p:cNvGraphicFramePr>"
      "<a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off "
      "x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></p:xfrm><a:graphic><a:graphicData uri=\"" VEXA_OOXML
      "/drawingml/2006/table\"><a:tbl><a:tblPr/><a:tblGrid>{5}</a:tblGrid>{6}</a:tbl></a:graphicData></a:graphic>"
      "</p:graphicFrame>",
      id, pptx_x(table.x0, g), pptx_y(table.y1, g), frame_width, frame_height, grid, rows);
}

// The first run of a line whose text is turned, or nothing.
const layout::TextRun* pptx_turned_line(const layout::Block& block) {
  const auto* paragraph = std::get_if<layout::Paragraph>(&block);
  if (paragraph == nullptr || paragraph->line.pieces.empty() || paragraph->line.pieces.front().run == nullptr)
    return nullptr;
  // The first piece alone decides for the whole line. An angle that is not finite counts as
  // upright. text_boxes and the shape loop of slide_xml both ask this function, so they agree on
  // which lines stay out of the ordinary text boxes.
  const layout::TextRun* run = paragraph->line.pieces.front().run;
  return std::isfinite(run->angle) && std::fabs(run->angle) > 0.1 ? run : nullptr;
}

// A turned line as a text box of its own: a quarter turn as the upright box
// of the line with text flowing up or down (slide programs turn such text
// reliably), any other angle as the line's own length turned about the
// centre of its box.
std::string pptx_turned_box(const layout::Paragraph& paragraph, const layout::TextRun& run, const SlideGeometry& g,
                            std::uint64_t id) {
  std::string text;
  for (const layout::LinePiece& piece : paragraph.line.pieces) {
    // A piece without a run takes the look of the line's first run.
    const layout::TextRun& r = piece.run != nullptr ? *piece.run : run;
    text += run_xml(piece.text, r.bold, r.italic, r.color, r.size, r.invisible);
  }
  // Gives at least 1 pt, also for NaN, infinite and negative lengths, so the sizes computed below
  // start from finite positive numbers.
  const auto side = [](double v) { return std::isfinite(v) && v > 1.0 ? v : 1.0; };
  const double bw = side(run.x1 - run.x0);
  const double bh = side(run.y1 - run.y0);
  // Page angles run counter-clockwise and DrawingML's clockwise, hence the sign. fmod keeps the
  // sign of its first argument, so a negative rest is brought into 0..360: a line turned by 90
  // gives -90, then 270, and is set as vert270.
  double deg = std::fmod(-run.angle, 360.0);
  if (deg < 0.0) deg += 360.0;
  std::string_view vert;
  if (std::fabs(deg - 270.0) < 0.5) vert = "vert270";
  if (std::fabs(deg - 90.0) < 0.5) vert = "vert";
  double w = bw;
  double h = bh;
  double left = run.x0;
  double top = run.y1;
  std::int64_t rot = 0;
  // `bw` and `bh` are the upright box around a turned rectangle w by h, so bw = w*cs + h*sn and bh
  // = w*sn + h*cs. With the font size as h, either equation gives w.
  if (vert.empty()) {
    h = side(run.size);
    const double a = deg * 3.14159265358979323846 / 180.0;
    const double sn = std::fabs(std::sin(a));
    const double cs = std::fabs(std::cos(a));
    // Dividing by the larger of sine and cosine keeps the divisor away from 0. For 30 degrees,
    // size 10 and a box of 91.6 by 58.66, cosine is larger and w = (91.6 - 5) / 0.866 = 100.
    w = side(sn <= cs ? (bw - sn * h) / cs : (bh - cs * h) / sn);
    // The rotation is about the centre of the shape, so the unturned box must share its centre
    // with the upright one. In the example above, left moves by (91.6 - 100) / 2 = -4.2 and the
    // top drops by (58.66 - 10) / 2 = 24.33.
    left = run.x0 + (bw - w) / 2.0;
    top = run.y1 - (bh - h) / 2.0;
    // DrawingML counts rotation in 60000ths of a degree, so 330 degrees are written as 19800000.
    rot = round_to_integer(deg * 60000.0);
  }
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"TextBox {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm{1}><a:off x=\"{2}\" y=\"{3}\"/><a:ext cx=\"{4}\" cy=\"{5}\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"none\"{6} lIns=\"0\" "
      "tIns=\"0\" rIns=\"0\" bIns=\"0\" rtlCol=\"0\"/><a:lstStyle/><a:p>{7}</a:p></p:txBody></p:sp>",
      id, rot != 0 ? fmt::format(" rot=\"{}\"", rot) : std::string(), pptx_x(left, g), pptx_y(top, g),
      std::clamp(pptx_emu_positive(w), kPptxMinSide, kPptxMaxEmu), std::clamp(pptx_emu_positive(h), kPptxMinSide, kPptxMaxEmu),
      vert.empty() ? std::string() : fmt::format(" vert=\"{}\"", vert), text);
}

}  // namespace

// Margins are a sixteenth of the side, held between 360000 and 914400 EMU. A slide 9144000 wide
// gets 571500 on each side and 8001000 of content. The narrowest slide write_pptx asks for,
// 914400, still keeps 194400, so the content width stays positive.
SlideGeometry slide_geometry(std::int64_t cx, std::int64_t cy) {
  SlideGeometry g;
  g.cx = cx;
  g.cy = cy;
  g.margin_x = std::min<std::int64_t>(std::max<std::int64_t>(cx / 16, 360000), 914400);
  g.margin_y = std::min<std::int64_t>(std::max<std::int64_t>(cy / 16, 360000), 914400);
  g.content_width = cx - 2 * g.margin_x;
  return g;
}

std::string run_xml(std::string_view text, bool bold, bool italic, const layout::Rgb& color, double size,
                    bool unpainted) {
  // Font sizes are written in hundredths of a point: 10.5 pt becomes 1050. Sizes that are not
  // finite become 12 pt, and a size of 0 is raised to 1 pt, the smallest the attribute takes.
  const double hundredths = size * 100.0;
  const std::int64_t sz =
      std::isfinite(hundredths) ? std::clamp<std::int64_t>(round_to_integer(hundredths), 100, 400000) : 1200;
  std::string attributes = fmt::format(" sz=\"{}\"", sz);
  if (bold) attributes += " b=\"1\"";
  if (italic) attributes += " i=\"1\"";
  const auto hex = color_hex(color);
  // Unpainted text stays in the slide, where it can be searched and copied, but is not drawn. This
  // goes before the colour; when color_hex gives no value, no fill is written and the text
  // inherits its colour.
  const std::string fill = unpainted ? std::string("<a:noFill/>")
                           : hex     ? fmt::format("<a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>", *hex)
                                     : std::string();
  return fmt::format("<a:r><a:rPr{}>{}</a:rPr><a:t>{}</a:t></a:r>", attributes, fill, xml_escape(text));
}

namespace {

// Whether `next`, read after `last`, stands in another column than the text
// box that holds `last` and starts at `left`.
bool other_column(const layout::KeyedBlock& last, const layout::KeyedBlock& next, double left) {
  // Tops grow upwards, so a positive difference means that `next` stands higher. After a 12 pt
  // line with its top at 100, a line at 700 opens a new box, while a 6 pt piece raised by 8 pt
  // does not, because the larger of the two sizes sets the limit.
  const double size = std::fmax(layout::first_piece_size(last), layout::first_piece_size(next));
  return next.top - last.top > kBoxRiseEms * size ||
         left - next.left > kBoxReturnEms * layout::first_piece_size(next);
}

// A text box of a slide: the lines keyed[begin, end) and the box of their
// runs (each edge absent when no run has it finite).
struct TextBox {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::optional<double> x0, x1, y0, y1;
};

// The slide's text boxes in reading order: each takes a line and the lines
// that directly follow it in the same column and the same part of the page
// around a gutter; a table, a picture, a turned line or the title (the
// block at `title`, if any) ends it.
std::vector<TextBox> text_boxes(std::span<const layout::KeyedBlock> keyed,
                                const std::optional<layout::Gutter>& gutter, std::optional<std::size_t> title) {
  // Without a gutter every line gets the same part, so this test never splits a box.
  const auto part = [&](std::size_t at) {
    const layout::KeyedBlock& k = keyed[at];
    return gutter ? layout::part_of(*gutter, k.left, k.bottom, k.right, k.top) : layout::PagePart::Above;
  };
  // Widens one edge of the box; values that are not finite are ignored, which leaves the edge
  // absent if nothing better comes.
  const auto keep = [](std::optional<double>& slot, double v, bool smaller) {
    if (!std::isfinite(v)) return;
    if (!slot || (smaller ? v < *slot : v > *slot)) slot = v;
  };
  // Comparing an index with an empty optional gives unequal, so on a slide without a title no line
  // is held back here.
  const auto text_line = [&](std::size_t at) {
    return at != title && std::holds_alternative<layout::Paragraph>(keyed[at].block) &&
           pptx_turned_line(keyed[at].block) == nullptr;
  };
  std::vector<TextBox> boxes;
  for (std::size_t at = 0; at < keyed.size();) {
    if (!text_line(at)) {
      ++at;
      continue;
    }
    TextBox box{at, at};
    for (; at < keyed.size() && text_line(at); ++at) {
      // The first line of a box is accepted without a test, so each round takes at least one line
      // and the outer loop moves on. A refused line is not skipped: `at` stays on it and it begins
      // the next box. The left edge compared is the smallest of the lines taken so far; while it
      // is absent, only the part of the page counts.
      if (at > box.begin &&
          (part(at) != part(box.begin) || (box.x0 && other_column(keyed[at - 1], keyed[at], *box.x0))))
        break;
      for (const layout::LinePiece& piece : std::get<layout::Paragraph>(keyed[at].block).line.pieces) {
        if (piece.run == nullptr) continue;
        keep(box.x0, piece.run->x0, true);
        keep(box.x1, piece.run->x1, false);
        keep(box.y0, piece.run->y0, true);
        keep(box.y1, piece.run->y1, false);
      }
    }
    box.end = at;
    boxes.push_back(box);
  }
  return boxes;
}

// The left edge of the nearest text box that stands right of `box` and
// beside it (their heights overlap), if any.
std::optional<double> room_beside(const TextBox& box, std::span<const TextBox> boxes) {
  if (!box.x1 || !box.y0 || !box.y1) return std::nullopt;
  std::optional<double> room;
  for (const TextBox& other : boxes) {
    // The negated comparison also turns away an edge that lies before this box's right one, so a
    // box of some width never finds itself.
    if (!other.x0 || !other.y0 || !other.y1 || !(*other.x0 >= *box.x1)) continue;
    // Touching heights do not count as overlap: a box that ends exactly where the other begins
    // stands above or below it, not beside it.
    if (!(*other.y1 > *box.y0 && *other.y0 < *box.y1)) continue;
    if (!room || *other.x0 < *room) room = other.x0;
  }
  return room;
}

// The title shape of the slide: the title run alone, as wide as the
// content, at least 36 pt high.
std::string pptx_title(const layout::TextRun& run, const SlideGeometry& g, std::uint64_t id) {
  // A 40 pt title gets 60 pt, or 762000 EMU; a 12 pt one would get 18 and is raised to 36. NaN has
  // to be replaced first because std::max would return it.
  double h = 1.5 * run.size;
  if (std::isnan(h)) h = 36.0;
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"Title {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" "
      "rtlCol=\"0\"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p>{5}</a:p></p:txBody></p:sp>",
      id, pptx_x(run.x0, g), pptx_y(run.y1, g), g.content_width, pptx_emu_positive(std::max(h, 36.0)),
      run_xml(run.text, run.bold, run.italic, run.color, run.size, run.invisible));
}

}  // namespace

// Returns the shapes as one string with the picture relationships they use, and appends the
// pictures to `media`. The blocks keep pointers into `page`, which therefore has to stay unchanged
// until the shapes are written.
SlideContent slide_xml(const layout::PageContent& page, const SlideGeometry& g, MediaList& media) {
  SlideContent slide;
  // Shape ids must differ within a slide, and 1 belongs to the root group in VEXA_PPTX_EMPTY_TREE.
  std::uint64_t id = 2;
  const std::span<const layout::TextRun> runs(page.runs);
  // The slide is read as the flowing formats read the page: tables stay on
  // their side of a gutter between two columns, and the columns are read one
  // after the other.
  const double body = layout::body_font_size(std::span<const layout::PageContent>(&page, 1));
  const std::optional<layout::Gutter> gutter = layout::find_gutter(runs, page.pictures, body);
  layout::PageTables tables = layout::layout_page(runs, gutter);
  // Marks the runs that other shapes own: those the tables took and, further down, the title.
  // group_lines gets these marks so that no text is written twice. The resize makes every run's
  // index valid here.
  std::vector<bool> used = tables.used;
  used.resize(runs.size(), false);

  std::optional<std::size_t> title;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // A turned run is never the title: the title is set upright.
    const bool turned = std::isfinite(runs[i].angle) && std::fabs(runs[i].angle) > 0.1;
    if (used[i] || turned || layout::trim_white_space(runs[i].text).empty()) continue;
    // The largest run wins, and of equal ones the last: sizes 24, 11, 24 choose the third.
    // strong_order is a total order, so even a NaN size compares in a defined way.
    if (!title || std::strong_order(runs[i].size, runs[*title].size) >= 0) title = i;
  }
  if (title) used[*title] = true;

  std::vector<layout::Line> lines = layout::group_lines(runs, used);
  std::vector<layout::KeyedBlock> keyed;
  for (layout::Line& line : lines) {
    if (line.pieces.empty() || line.pieces.front().run == nullptr) continue;
    const layout::TextRun& first = *line.pieces.front().run;
    double bottom = first.y0;
    double right = first.x1;
    for (const layout::LinePiece& piece : line.pieces) {
      bottom = std::fmin(bottom, piece.run->y0);
      right = std::fmax(right, piece.run->x1);
    }
    // The line is moved away here, but `first` refers to the run itself and not to the line, so it
    // remains usable. Top and left come from the first piece, bottom and right from the extremes
    // of all pieces.
    keyed.push_back({first.y1, first.x0, layout::Paragraph{std::move(line), 0}, bottom, right});
  }
  // The title takes its place in the slide's reading order like a line of
  // its own: readers (screen readers, an office suite's own exports) read a
  // slide's shapes in the order the slide lists them, so a title that stands
  // below other text comes after it there too.
  const layout::TextRun* title_run = title ? &runs[*title] : nullptr;
  if (title_run != nullptr) {
    layout::Line line;
    line.pieces.push_back({title_run->text, title_run, nullptr});
    keyed.push_back(
        {title_run->y1, title_run->x0, layout::Paragraph{std::move(line), 0}, title_run->y0, title_run->x1});
  }
  for (const layout::Table& table : tables.tables) keyed.push_back({table.y1, table.x0, table, table.y0, table.x1});
  for (const layout::Picture& picture : page.pictures)
    keyed.push_back({picture.y1, picture.x0, layout::PictureBlock{&picture}, picture.y0, picture.x1});
  // The shapes follow the slide's reading order, columns one after the
  // other, and lines that share one line of the slide from the left.
  layout::share_line_tops(keyed);
  layout::order_page_blocks(keyed, body, gutter);
  layout::read_text_boxes_in_order(keyed);
  // Ordering can move the blocks, so the title's index is looked up only afterwards. It is
  // recognised by the address of its run, not by its text, which another line might repeat.
  std::optional<std::size_t> title_at;
  for (std::size_t at = 0; at < keyed.size() && title_run != nullptr && !title_at; ++at) {
    const auto* paragraph = std::get_if<layout::Paragraph>(&keyed[at].block);
    if (paragraph != nullptr && paragraph->line.pieces.size() == 1 && paragraph->line.pieces.front().run == title_run)
      title_at = at;
  }

  // Pictures get a pass of their own before the text, because shapes listed later are drawn over
  // earlier ones; a picture behind text would otherwise cover it.
  std::size_t slide_pictures = 0;
  for (const layout::KeyedBlock& k : keyed) {
    const auto* block = std::get_if<layout::PictureBlock>(&k.block);
    if (block == nullptr || block->picture == nullptr) continue;
    const layout::Picture& picture = *block->picture;
    // A picture without data would be a broken media file.
    if (!picture.data || picture.data->empty()) continue;
    // Two numbers are in play: `n` counts pictures through the package, `rel` restarts on each
    // slide. With three pictures already listed, the first one of the next slide is image4 with
    // the relationship rIdImg1, and the pair (rIdImg1, 4) lets write_pptx find the file name.
    const std::size_t n = media.size() + 1;
    media.emplace_back(fmt::format("image{}.{}", n, picture.format == "jpg" ? "jpg" : "png"), picture);
    const std::string rel = fmt::format("rIdImg{}", ++slide_pictures);
    slide.relationships.emplace_back(rel, n);
    const std::int64_t x = pptx_x(picture.x0, g);
    const std::int64_t y = pptx_y(picture.y1, g);
    const auto side = [](double length, std::int64_t room) {
      const std::int64_t emu =
          std::isfinite(length) && length > 0.0 ? pptx_emu_positive(length) : kPptxMinSide;
      // A picture ends at the slide's edge: at x = 600 pt on a 720 pt slide, a width of 200 pt
      // becomes 120. The room can be 0 for a picture at the edge, and std::clamp requires its
      // upper bound not to lie below the lower one, hence the std::max.
      return std::clamp(emu, kPptxMinSide, std::max(room, kPptxMinSide));
    };
    slide.shapes += fmt::format(
        "<p:pic><p:nvPicPr><p:cNvPr id=\"{0}\" name=\"Picture {0}\"/><p:cNvPicPr><a:picLocks "
        "noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"{1}\"/><a:stretch>"
        "<a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"{2}\" y=\"{3}\"/><a:ext cx=\"{4}\" "
        "cy=\"{5}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
        id++, rel, x, y, side(picture.x1 - picture.x0, g.cx - x), side(picture.y1 - picture.y0, g.cy - y));
  }

  const std::vector<TextBox> boxes = text_boxes(keyed, gutter, title_at);
  std::size_t next_box = 0;
  // The kinds of block are tested in the order picture, title, table, turned line, text box. Title
  // and turned lines are paragraphs too, so they have to be dealt with before the text boxes.
  for (std::size_t at = 0; at < keyed.size();) {
    const layout::Block& block = keyed[at].block;
    if (std::holds_alternative<layout::PictureBlock>(block)) {
      ++at;
      continue;
    }
    if (at == title_at) {
      slide.shapes += pptx_title(*title_run, g, id++);
      ++at;
      continue;
    }
    if (const auto* table = std::get_if<layout::Table>(&block)) {
      slide.shapes += pptx_table(*table, g, id++);
      ++at;
      continue;
    }
    if (const layout::TextRun* turned = pptx_turned_line(keyed[at].block)) {
      slide.shapes += pptx_turned_box(std::get<layout::Paragraph>(keyed[at].block), *turned, g, id++);
      ++at;
      continue;
    }
    // The boxes were found by the same walk over the lines, so the next one
    // starts here; a box that does not is passed over rather than read.
    if (next_box >= boxes.size() || boxes[next_box].begin != at) {
      ++at;
      continue;
    }
    const TextBox& box = boxes[next_box++];
    std::string paragraphs;
    // Each line becomes a paragraph, so line ends stay where the page had them. The loop leaves
    // `at` on the first block after the box.
    for (; at < box.end; ++at) {
      paragraphs += "<a:p>";
      for (const layout::LinePiece& piece : std::get<layout::Paragraph>(keyed[at].block).line.pieces) {
        const layout::TextRun empty;
        const layout::TextRun& run = piece.run != nullptr ? *piece.run : empty;
        paragraphs += run_xml(piece.text, run.bold, run.italic, run.color, run.size, run.invisible);
      }
      paragraphs += "</a:p>";
    }
    const std::int64_t x = box.x0 ? pptx_x(*box.x0, g) : g.margin_x;
    const std::int64_t y = box.y1 ? pptx_y(*box.y1, g) : g.margin_y;
    // The height is only a start, as spAutoFit lets the program fit the shape to its text; 12 pt
    // stands in when an edge is absent.
    const double height = box.y1 && box.y0 ? std::max(*box.y1 - *box.y0, 12.0) : 12.0;
    const std::int64_t cy = std::clamp(pptx_emu_positive(height), kPptxMinSide, kPptxMaxEmu);
    // The box may run to the slide's edge but not beyond the content width. At x = 500 pt on a 720
    // pt slide that leaves 220 pt, or 2794000 EMU.
    std::int64_t cx = std::max(std::min(g.cx - x, g.content_width), kPptxMinSide);
    // A box with a column beside it ends halfway between its text and that
    // column, so that lines set wider than on the page wrap rather than run
    // into it and the white space between the columns stays.
    if (const std::optional<double> room = room_beside(box, boxes); room && box.x0 && box.x1) {
      // For text from 50 to 280 with the next column at 310, the width is 230 + 15 = 245 pt, or
      // 3111500 EMU. The clamp lets this narrow the box but never widen it.
      const double width = *box.x1 - *box.x0 + 0.5 * (*room - *box.x1);
      cx = std::clamp(pptx_emu_positive(std::fmax(width, 1.0)), kPptxMinSide, cx);
    }
    slide.shapes += fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"TextBox {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></a:xfrm><a:prstGeom "
        "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" "
        "rtlCol=\"0\"><a:spAutoFit/></a:bodyPr><a:lstStyle/>{5}</p:txBody></p:sp>",
        id++, x, y, cx, cy, paragraphs);
  }
  return slide;
}

}  // namespace pptx

namespace {

// Macros rather than constants, because adjacent string literals join at compile time into the
// constexpr parts and format strings below. Several of them end up inside fmt::format strings,
// where a brace in their text would be read as a placeholder.
#define VEXA_PPTX_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define VEXA_PPTX_NS                                                                                 \
  "xmlns:p=\"" VEXA_OOXML "/presentationml/2006/main\" xmlns:r=\"" VEXA_OOXML                       \
  "/officeDocument/2006/relationships\" xmlns:a=\"" VEXA_OOXML "/drawingml/2006/main\""
#define VEXA_PPTX_EMPTY_TREE                                                                         \
  "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>" \
  "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>" \
  "</a:xfrm></p:grpSpPr>"
#define VEXA_PPTX_RELS "<Relationships xmlns=\"" VEXA_OOXML "/package/2006/relationships\">"
#define VEXA_PPTX_REL_TYPE VEXA_OOXML "/officeDocument/2006/relationships/"

// The entry point of the package: readers find the presentation and the core properties through
// these targets, which must match the entry names used in write_pptx.
constexpr std::string_view kPptxRootRels =
    VEXA_PPTX_DECL VEXA_PPTX_RELS "<Relationship Id=\"rId1\" Type=\"" VEXA_PPTX_REL_TYPE
    "officeDocument\" Target=\"ppt/presentation.xml\"/><Relationship Id=\"rId2\" Type=\"" VEXA_OOXML
    "/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";

// The master lists its one layout by rIdLayout1, which kPptxMasterRels resolves. Master and layout
// ids share one range starting at 2147483648; the master takes that number in the presentation
// part and the layout the next one.
constexpr std::string_view kPptxMaster =
    VEXA_PPTX_DECL "<p:sldMaster " VEXA_PPTX_NS "><p:cSld><p:spTree>" VEXA_PPTX_EMPTY_TREE
    "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
    "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
    "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
    "r:id=\"rIdLayout1\"/></p:sldLayoutIdLst></p:sldMaster>";

constexpr std::string_view kPptxMasterRels =
    VEXA_PPTX_DECL VEXA_PPTX_RELS "<Relationship Id=\"rIdLayout1\" Type=\"" VEXA_PPTX_REL_TYPE
    "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/><Relationship Id=\"rIdTheme1\" "
    "Type=\"" VEXA_PPTX_REL_TYPE "theme\" Target=\"../theme/theme1.xml\"/></Relationships>";

constexpr std::string_view kPptxLayout =
    VEXA_PPTX_DECL "<p:sldLayout " VEXA_PPTX_NS " type=\"blank\"><p:cSld><p:spTree>" VEXA_PPTX_EMPTY_TREE
    "</p:spTree></p:cSld></p:sldLayout>";

// Layout and master point at each other, so each needs a relationship part of its own.
constexpr std::string_view kPptxLayoutRels =
    VEXA_PPTX_DECL VEXA_PPTX_RELS "<Relationship Id=\"rId1\" Type=\"" VEXA_PPTX_REL_TYPE
    "slideMaster\" Target=\"../slideMasters/slideMaster1.xml\"/></Relationships>";

#define VEXA_PPTX_RGB(name, value) "<a:" name "><a:srgbClr val=\"" value "\"/></a:" name ">"
// phClr is filled in with the colour of the shape that uses the theme's style.
#define VEXA_PPTX_PH_FILL "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
#define VEXA_PPTX_LINE(w) "<a:ln w=\"" w "\">" VEXA_PPTX_PH_FILL "</a:ln>"

// The format scheme must hold at least three entries in each of its four lists, which is why equal
// fills and empty effects are repeated.
constexpr std::string_view kPptxTheme =
    VEXA_PPTX_DECL "<a:theme xmlns:a=\"" VEXA_OOXML "/drawingml/2006/main\" name=\"Office Theme\"><a:themeElements>"
    "<a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1><a:lt1>"
    "<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>" VEXA_PPTX_RGB("dk2", "1F497D")
    VEXA_PPTX_RGB("lt2", "EEECE1") VEXA_PPTX_RGB("accent1", "4F81BD") VEXA_PPTX_RGB("accent2", "C0504D")
    VEXA_PPTX_RGB("accent3", "9BBB59") VEXA_PPTX_RGB("accent4", "8064A2") VEXA_PPTX_RGB("accent5", "4BACC6")
    VEXA_PPTX_RGB("accent6", "F79646") VEXA_PPTX_RGB("hlink", "0000FF") VEXA_PPTX_RGB("folHlink", "800080")
    "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Calibri\"/><a:ea "
    "typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/><a:ea "
    "typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\">"
    "<a:fillStyleLst>" VEXA_PPTX_PH_FILL VEXA_PPTX_PH_FILL VEXA_PPTX_PH_FILL "</a:fillStyleLst><a:lnStyleLst>"
    VEXA_PPTX_LINE("9525") VEXA_PPTX_LINE("25400") VEXA_PPTX_LINE("38100") "</a:lnStyleLst><a:effectStyleLst>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>"
    "<a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>" VEXA_PPTX_PH_FILL VEXA_PPTX_PH_FILL
    VEXA_PPTX_PH_FILL "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";

#define VEXA_PPTX_DEFAULT(ext, type) "<Default Extension=\"" ext "\" ContentType=\"" type "\"/>"
#define VEXA_PPTX_OVERRIDE(part, type) "<Override PartName=\"" part "\" ContentType=\"" type "\"/>"

// Left open on purpose: write_pptx adds one override per slide and then the closing tag. Pictures
// need no override, since their names end in png or jpg and the defaults cover both.
constexpr std::string_view kPptxTypesStart =
    VEXA_PPTX_DECL "<Types xmlns=\"" VEXA_OOXML "/package/2006/content-types\">"
    VEXA_PPTX_DEFAULT("rels", "application/vnd.openxmlformats-package.relationships+xml")
    VEXA_PPTX_DEFAULT("xml", "application/xml") VEXA_PPTX_DEFAULT("png", "image/png")
    VEXA_PPTX_DEFAULT("jpg", "image/jpeg") VEXA_PPTX_DEFAULT("jpeg", "image/jpeg")
    VEXA_PPTX_OVERRIDE("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml")
    VEXA_PPTX_OVERRIDE("/ppt/presentation.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")
    VEXA_PPTX_OVERRIDE("/ppt/slideMasters/slideMaster1.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml")
    VEXA_PPTX_OVERRIDE("/ppt/slideLayouts/slideLayout1.xml",
                       "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml")
    VEXA_PPTX_OVERRIDE("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");

// Sides are held between 1 and 56 inches, the range the format permits for a slide. A width of 595
// pt gives 7556500 EMU; zero, negative and non-finite sides take the fallback.
std::int64_t pptx_slide_side(double points, std::int64_t fallback) {
  if (!std::isfinite(points) || !(points > 0.0)) return fallback;
  return std::clamp<std::int64_t>(round_to_integer(points * 12700.0), 914400, 51206400);
}

}  // namespace

// An empty list is replaced by one blank page, so list.front() is valid and the package has a
// slide. `blank` has to outlive the span that may point at it. A presentation has a single slide
// size, so later pages are placed on the first page's geometry.
zip::Bytes write_pptx(std::span<const layout::PageContent> pages, std::string_view title) {
  const layout::PageContent blank;
  const std::span<const layout::PageContent> list = pages.empty() ? std::span(&blank, 1) : pages;
  const pptx::SlideGeometry geometry =
      pptx::slide_geometry(pptx_slide_side(list.front().width, 9144000), pptx_slide_side(list.front().height, 6858000));

  pptx::MediaList media;
  std::vector<std::pair<std::string, std::string>> slides;
  for (const layout::PageContent& page : list) {
    pptx::SlideContent content = pptx::slide_xml(page, geometry, media);
    std::string slide = fmt::format(VEXA_PPTX_DECL "<p:sld " VEXA_PPTX_NS "><p:cSld><p:spTree>" VEXA_PPTX_EMPTY_TREE
                                    "{}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
                                    content.shapes);
    std::string rels = VEXA_PPTX_DECL VEXA_PPTX_RELS "<Relationship Id=\"rIdLayout\" Type=\"" VEXA_PPTX_REL_TYPE
                       "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>";
    for (const auto& [id, number] : content.relationships) {
      // Numbers count from 1, so 0 and anything past the list have no file to point at and get no
      // relationship.
      if (number == 0 || number > media.size()) continue;
      rels += fmt::format("<Relationship Id=\"{}\" Type=\"" VEXA_PPTX_REL_TYPE "image\" Target=\"../media/{}\"/>", id,
                          media[number - 1].first);
    }
    rels += "</Relationships>";
    slides.emplace_back(std::move(slide), std::move(rels));
  }

  std::string types(kPptxTypesStart);
  std::string ids;
  std::string presentation_rels = VEXA_PPTX_DECL VEXA_PPTX_RELS "<Relationship Id=\"rIdMaster1\" Type=\"" VEXA_PPTX_REL_TYPE
                                  "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>";
  for (std::size_t n = 1; n <= slides.size(); ++n) {
    types += fmt::format(VEXA_PPTX_OVERRIDE("/ppt/slides/slide{}.xml",
                                            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"),
                         n);
    // Slide ids start at 256, the lowest the format accepts, and rIdSld{n} has to match the
    // relationship added next.
    ids += fmt::format("<p:sldId id=\"{}\" r:id=\"rIdSld{}\"/>", 255 + n, n);
    presentation_rels +=
        fmt::format("<Relationship Id=\"rIdSld{0}\" Type=\"" VEXA_PPTX_REL_TYPE "slide\" Target=\"slides/slide{0}.xml\"/>", n);
  }
  types += "</Types>";
  presentation_rels += "</Relationships>";
  const std::string presentation = fmt::format(
      VEXA_PPTX_DECL "<p:presentation " VEXA_PPTX_NS "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                     "r:id=\"rIdMaster1\"/></p:sldMasterIdLst><p:sldIdLst>{}</p:sldIdLst><p:sldSz cx=\"{}\" "
                     "cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>",
      ids, geometry.cx, geometry.cy);
  const std::string core = fmt::format(
      VEXA_PPTX_DECL "<cp:coreProperties xmlns:cp=\"" VEXA_OOXML "/package/2006/metadata/core-properties\" "
                     "xmlns:dc=\"" VEXA_DC "\"><dc:title>{}</dc:title></cp:coreProperties>",
      xml_escape(title));

  zip::ZipWriter writer;
  writer.add_entry("[Content_Types].xml", types, true);
  writer.add_entry("_rels/.rels", kPptxRootRels, true);
  writer.add_entry("docProps/core.xml", core, true);
  writer.add_entry("ppt/presentation.xml", presentation, true);
  writer.add_entry("ppt/_rels/presentation.xml.rels", presentation_rels, true);
  writer.add_entry("ppt/slideMasters/slideMaster1.xml", kPptxMaster, true);
  writer.add_entry("ppt/slideMasters/_rels/slideMaster1.xml.rels", kPptxMasterRels, true);
  writer.add_entry("ppt/slideLayouts/slideLayout1.xml", kPptxLayout, true);
  writer.add_entry("ppt/slideLayouts/_rels/slideLayout1.xml.rels", kPptxLayoutRels, true);
  writer.add_entry("ppt/theme/theme1.xml", kPptxTheme, true);
  // The names count from 1 as in the loop that wrote the overrides and relationships; a part whose
  // name differs from those could not be found.
  for (std::size_t n = 0; n < slides.size(); ++n) {
    writer.add_entry(fmt::format("ppt/slides/slide{}.xml", n + 1), slides[n].first, true);
    writer.add_entry(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n + 1), slides[n].second, true);
  }
  for (const auto& [name, picture] : media) {
    static const std::vector<std::uint8_t> kNoData;
    // slide_xml lists only pictures that have data, so the empty vector is a fallback. It is
    // static so that the span has storage to refer to.
    writer.add_entry("ppt/media/" + name, std::span<const std::uint8_t>(picture.data ? *picture.data : kNoData), false);
  }
  // finish is called on an rvalue and uses up the writer, so all entries have to be added before
  // it.
  return std::move(writer).finish();
}

}  // namespace vexa::exporting
