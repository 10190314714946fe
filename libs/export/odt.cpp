/*
 * Writes laid-out pages as an OpenDocument text package. write_odt feeds the pages in order to one
 * OdtWriter, which grows two strings side by side, the automatic styles and the body, and finish()
 * wraps them in XML and zips them with the pictures. A page is written in one of two ways: fixed,
 * with a frame or shape at the place of each run, or flowing, as paragraphs, tables and pictures
 * from the layout. In both ways the page's first paragraph carries its page break, its link
 * bookmark and its comments. Counters shared by the whole document keep the generated names
 * unique.
 */
#include "export/odt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "export/docx.hpp"
#include "export/fixed_boxes.hpp"
#include "export/layout/anchors.hpp"
#include "export/layout/layout.hpp"
#include "export/markup.hpp"
#include "export/office_namespaces.hpp"

namespace vexa::exporting {
namespace {

// Comments, pictures and picture bytes are counted over the whole document, not per page; what
// goes beyond these limits is left out and the export carries on.
constexpr std::uint64_t kOdtMaxComments = 1000;
constexpr std::size_t kOdtMaxPictures = 1000;
constexpr std::uint64_t kOdtMaxPictureBytes = 536870912;
// Caps the column declarations and their styles of one table. Cells further right are still
// written, with the style of the last declared column.
constexpr std::size_t kOdtMaxColumns = 1000;
// In points, the upper bound for lengths and positions written through the helpers below.
constexpr double kOdtMaxLength = 100000.0;

constexpr std::string_view kOdtDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Adds without wrapping: the test subtracts from the maximum instead of adding, so it cannot
// overflow itself.
std::uint64_t odt_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
// Returns the value after the step, so numbering starts at 1: fr1, ta1, brk1.
std::uint64_t odt_next(std::uint64_t& counter) { return counter = odt_add(counter, 1); }

// A length that is never zero or negative: 0.2 and -5 both give "0.50pt", and a value that is not
// finite gets the same least size.
std::string odt_size(double v) {
  if (!std::isfinite(v)) return "0.5pt";
  return fmt::format("{:.2f}pt", std::clamp(v, 0.5, kOdtMaxLength));
}

// Unlike a size, a position may be zero. NaN and anything left of or above the page go to 0, and
// so does positive infinity.
std::string odt_position(double v) {
  if (std::isnan(v) || v < 0.0) v = 0.0;
  if (std::isinf(v)) return "0pt";
  return fmt::format("{:.2f}pt", std::min(v, kOdtMaxLength));
}

// Spreadsheet column letters of a 0-based column: A..Z, AA, AB, ...
std::string odt_column_letters(std::size_t k) {
  std::string out;
  // The letters have no zero digit, hence the decrement before each division. Column 27: n is 28,
  // then 27, giving "B" and n = 1; that becomes 0, giving "A", so the result is "AB".
  std::size_t n = k + 1;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

// Leaves the scale at its default; the fixed page code sets it afterwards from fit_box.
TextStyle odt_style_of(const layout::TextRun& run) { return {run.size, run.color, run.bold, run.italic}; }


// Collects the document page by page. Call page() once for each page in ascending order, since
// page breaks depend on the size of the page before, and then finish() once, which uses up the
// writer.
class OdtWriter {
 public:
  // Per page, whether a link leads to it.
  explicit OdtWriter(std::vector<bool> linked) : linked_(std::move(linked)) {}
  void page(std::size_t index, const layout::PageContent& page);
  zip::Bytes finish(std::string_view title) &&;

 private:
  // The picture's file name, or nothing when a limit leaves it out.
  std::optional<std::string> admit(const layout::Picture& picture);
  void table(const layout::Table& table);
  std::string next_frame() { return fmt::format("fr{}", odt_next(frames_)); }
  std::string odt_span(const TextStyle& style, std::string_view text);
  std::string odt_turned_text(const std::string& frame, const layout::TextRun& run,
                              double page_height);

  // Becomes the automatic styles of content.xml. Text is appended here at the same time as the
  // body element that refers to it by name.
  std::string styles_;
  std::string body_;
  std::uint64_t frames_ = 0;
  // The automatic style of hidden text was written.
  bool hidden_style_ = false;
  // The automatic text styles written, by their properties.
  std::map<std::string, std::string> span_styles_;
  std::uint64_t tables_ = 0;
  std::uint64_t breaks_ = 0;
  // Both the number of comments written so far and the next comment id, which therefore starts at
  // 0.
  std::uint64_t comments_ = 0;
  // File names and pictures in order of admission. The image data is read again in finish(), so it
  // has to stay available until then.
  std::vector<std::pair<std::string, layout::Picture>> pictures_;
  std::uint64_t picture_bytes_ = 0;
  // The opening of the current page's first paragraph, with its style and bookmarks; tail_ closes
  // that paragraph. page() sets both anew, and they are written once per page, around whatever
  // comes first.
  std::string head_;
  std::string tail_;
  // The page sizes met so far, each once, in the order met: the first is
  // the document's standard page, each later one a page layout and master
  // page of its own.
  std::vector<std::pair<double, double>> sizes_;
  // Index into sizes_ of the page handled last, compared to find out whether the next page needs
  // another master page.
  std::size_t previous_size_ = 0;
  // Indexed by page. Its length also serves as the page count when links are resolved.
  std::vector<bool> linked_;
};

// A page side as written: within 72 ..= 4032 points, 612 or 792 when it is
// not finite.
double odt_page_side(double value, double fallback) {
  // Only a value that is not finite takes the fallback: a side of 0 becomes 72, not 612.
  return std::isfinite(value) ? std::clamp(value, 72.0, 4032.0) : fallback;
}

// The name of the master page of page size k (0-based).
std::string odt_master_name(std::size_t k) { return k == 0 ? std::string("Standard") : fmt::format("Page{}", k + 1); }

// The page layout pm{k + 1} of a page size: the size, its orientation and
// the same margin on all four sides.
std::string odt_page_layout(std::size_t k, double width, double height) {
  // One eighth of the width, within 18 to 100 points: a width of 612 gives 76.50pt, a width of 72
  // gives 18.00pt.
  const std::string m = fmt::format("{:.2f}pt", std::clamp(width * 0.125, 18.0, 100.0));
  // A square page counts as portrait.
  return fmt::format(
      "<style:page-layout style:name=\"pm{}\"><style:page-layout-properties fo:page-width=\"{:.2f}pt\" "
      "fo:page-height=\"{:.2f}pt\" style:num-format=\"1\" style:print-orientation=\"{}\" fo:margin=\"{}\" "
      "fo:margin-top=\"{}\" fo:margin-bottom=\"{}\" fo:margin-left=\"{}\" fo:margin-right=\"{}\" "
      "style:writing-mode=\"lr-tb\"/></style:page-layout>",
      k + 1, width, height, height >= width ? "portrait" : "landscape", m, m, m, m, m);
}

// The text in a span of its look. Readers take a span's look from its
// automatic style only (attributes on the span itself are no ODF), so each
// look is written once as a style of its own.
std::string OdtWriter::odt_span(const TextStyle& style, std::string_view text) {
  std::string properties = odt_text_properties(style);
  // The size is left out only when it is not finite, so this happens just for such a run that is
  // also black, upright, not bold and not condensed.
  if (properties.empty()) return xml_escape(text);
  // The attribute text itself is the key, so runs whose sizes round to the same half point share a
  // style. It is moved into the map, which is why the code below reads it back through at->first.
  auto [at, added] = span_styles_.try_emplace(std::move(properties));
  if (added) {
    // The new entry is already counted here, so the first style is sp1.
    at->second = fmt::format("sp{}", span_styles_.size());
    styles_ += fmt::format(
        "<style:style style:name=\"{}\" style:family=\"text\"><style:text-properties{}/></style:style>",
        at->second, at->first);
  }
  return fmt::format("<text:span text:style-name=\"{}\">{}</text:span>", at->second, xml_escape(text));
}

std::optional<std::string> OdtWriter::admit(const layout::Picture& picture) {
  // A refused picture changes no state: it takes no number and no bytes, and a smaller one later
  // may still fit.
  if (pictures_.size() >= kOdtMaxPictures || !picture.data || picture.data->empty()) return std::nullopt;
  const std::uint64_t total = odt_add(picture_bytes_, picture.data->size());
  if (total > kOdtMaxPictureBytes) return std::nullopt;
  // Any format other than "jpg" is named as PNG. finish() derives the media type from this ending.
  std::string name = fmt::format("image{}.{}", pictures_.size() + 1, picture.format == "jpg" ? "jpg" : "png");
  pictures_.emplace_back(name, picture);
  picture_bytes_ = total;
  return name;
}

// A run whose baseline is turned: a drawing shape of the line's own length
// and the font's height, turned about its centre onto the run's box, since
// text frames themselves do not turn.
std::string OdtWriter::odt_turned_text(const std::string& frame, const layout::TextRun& run,
                                       double page_height) {
  styles_ += fmt::format(
      "<style:style style:name=\"{}\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" "
      "draw:fill=\"none\" draw:textarea-horizontal-align=\"left\" draw:textarea-vertical-align=\"top\" "
      "draw:auto-grow-height=\"true\" draw:auto-grow-width=\"true\" fo:padding-top=\"0pt\" "
      "fo:padding-bottom=\"0pt\" fo:padding-left=\"0pt\" fo:padding-right=\"0pt\" style:wrap=\"none\" "
      "style:run-through=\"foreground\" style:horizontal-pos=\"from-left\" style:horizontal-rel=\"page\" "
      "style:vertical-pos=\"from-top\" style:vertical-rel=\"page\"/></style:style>",
      frame);
  // Keeps the lengths used below finite and at least 1, so a degenerate box still gives a usable
  // shape.
  const auto side = [](double v) { return std::isfinite(v) ? std::clamp(v, 1.0, kOdtMaxLength) : 1.0; };
  const double bw = side(run.x1 - run.x0);
  const double bh = side(run.y1 - run.y0);
  const double h = side(run.size);
  const double a = run.angle * 0.017453292519943295;
  // A line of length w and height h turned by a fills a box with bw = w|cos a| + h|sin a| and bh =
  // w|sin a| + h|cos a|. Either equation gives w.
  const double sn = std::fabs(std::sin(a));
  const double cs = std::fabs(std::cos(a));
  // Dividing by the larger of the two keeps the divisor at about 0.7 or more, never near zero. At
  // 45 degrees with h = 10 and bw = 77.78, w is (77.78 - 7.07) / 0.7071 = 100; at 90 degrees w is
  // simply bh.
  const double w = side(sn <= cs ? (bw - sn * h) / cs : (bh - cs * h) / sn);
  // A condensed line keeps its length with narrower letters; the shape
  // grows with its text, so no word wraps.
  TextStyle style = odt_style_of(run);
  style.scale = fit_box(run, w).scale;
  // The box's centre, from the page's top-left corner, y down.
  const double cx = run.x0 + bw / 2.0;
  // Page coordinates run upwards and y1 is the upper edge, so the height is flipped: on a page of
  // 792, y1 = 700 and bh = 20 give 92 + 10 = 102.
  const double cy = (page_height - run.y1) + bh / 2.0;
  // Turning counter-clockwise by a about the shape's top-left corner moves
  // its centre (w/2, h/2) to (w/2 cos a + h/2 sin a, -w/2 sin a + h/2 cos a).
  const double tx = cx - (w / 2.0 * std::cos(a) + h / 2.0 * std::sin(a));
  // For 90 degrees, centre (100, 200), w = 80 and h = 10, the corner goes to (95, 240), from where
  // the line runs up to y = 160.
  const double ty = cy - (-w / 2.0 * std::sin(a) + h / 2.0 * std::cos(a));
  // Negative values must survive here, unlike in odt_size and odt_position, because angles and
  // offsets can have either sign.
  const auto finite = [](double v) { return std::isfinite(v) ? std::clamp(v, -kOdtMaxLength, kOdtMaxLength) : 0.0; };
  return fmt::format(
      "<draw:rect draw:style-name=\"{0}\" draw:name=\"{0}\" text:anchor-type=\"paragraph\" "
      "svg:width=\"{1}\" svg:height=\"{2}\" draw:transform=\"rotate ({3:.6f}) "
      "translate ({4:.2f}pt {5:.2f}pt)\"><text:p>{6}</text:p></draw:rect>",
      frame, odt_size(w), odt_size(h), finite(a), finite(tx), finite(ty), odt_span(style, run.text));
}

void OdtWriter::page(std::size_t index, const layout::PageContent& page) {
  const std::pair<double, double> size{odt_page_side(page.width, 612.0), odt_page_side(page.height, 792.0)};
  auto known = std::find(sizes_.begin(), sizes_.end(), size);
  // Taken before the push_back below, which may invalidate the iterator. For a new size the
  // distance to the end is exactly the index it is about to get.
  const std::size_t size_index = static_cast<std::size_t>(known - sizes_.begin());
  if (known == sizes_.end()) sizes_.push_back(size);
  std::string attribute;
  // The first page gets neither break nor master name; its size is entry 0, the "Standard" master
  // page.
  if (index >= 1) {
    // A page of another size than the one before it starts on the master
    // page of its own size; the break itself comes with it.
    const std::string master = size_index != previous_size_
                                   ? fmt::format(" style:master-page-name=\"{}\"", odt_master_name(size_index))
                                   : std::string();
    // With page sizes A, A, B, A, pg2 is a plain break, pg3 names Page2 and pg4 names Standard
    // again.
    styles_ += fmt::format(
        "<style:style style:name=\"pg{}\" style:family=\"paragraph\"{}><style:paragraph-properties "
        "fo:break-before=\"page\"/></style:style>",
        index + 1, master);
    attribute = fmt::format(" text:style-name=\"pg{}\"", index + 1);
  }
  // Must follow the comparison above, or a change of size would go unnoticed.
  previous_size_ = size_index;
  std::string starts;
  std::string ends;
  std::string notes;
  // The inner minimum keeps the unsigned subtraction from wrapping.
  const std::uint64_t room = kOdtMaxComments - std::min(comments_, kOdtMaxComments);
  const std::uint64_t take = std::min<std::uint64_t>(page.comments.size(), room);
  for (std::uint64_t k = 0; k < take; ++k) {
    // Ids run on across pages, so bookmark and annotation names do not repeat.
    const std::uint64_t id = comments_++;
    starts += fmt::format("<text:bookmark-start text:name=\"vexa-comment-{}\"/>", id);
    ends += fmt::format("<text:bookmark-end text:name=\"vexa-comment-{}\"/>", id);
    // The annotation shares its name with the bookmark pair, and the pair spans the page's first
    // paragraph.
    notes += odt_annotation(id, page.comments[k]);
  }
  // A page that a link leads to begins with its bookmark.
  if (index < linked_.size() && linked_[index])
    starts += fmt::format("<text:bookmark text:name=\"page-{}\"/>", index + 1);
  head_ = fmt::format("<text:p{}>{}", attribute, starts);
  // The bookmarks close before the annotations, so the notes themselves lie outside the marked
  // range.
  tail_ = ends + notes + "</text:p>";

  // A value set on the page wins; the layout is examined only without one.
  const bool fixed = page.fixed.has_value() ? *page.fixed : layout::needs_fixed_layout(page);
  if (fixed) {
    // The frames are children of this one paragraph, which carries their anchors. It stays open
    // until tail_ is added after the last picture.
    body_ += head_;
    // A text box grows to its text (its height is a least height): a line
    // that the reader sets taller than its box is shown, not cut away.
    for (const layout::TextRun& run : page.runs) {
      const std::string frame = next_frame();
      // Tilts of up to 0.1 and angles that are not finite are written as upright text.
      if (std::isfinite(run.angle) && std::fabs(run.angle) > 0.1) {
        body_ += odt_turned_text(frame, run, page.height);
        continue;
      }
      styles_ += fmt::format(
          "<style:style style:name=\"{}\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">"
          "<style:graphic-properties style:wrap=\"run-through\" style:run-through=\"foreground\" "
          "style:horizontal-pos=\"from-left\" style:horizontal-rel=\"page\" style:vertical-pos=\"from-top\" "
          "style:vertical-rel=\"page\" fo:clip=\"auto\"/></style:style>",
          frame);
      // Text the page does not paint (a scan's recognised text over its
      // picture) is kept hidden.
      const BoxFit fit = fit_box(run, run.x1 - run.x0);
      TextStyle style = odt_style_of(run);
      style.scale = fit.scale;
      std::string text = odt_span(style, run.text);
      if (run.invisible) {
        // One hidden style serves the whole document, so it is written at the first hidden run
        // only.
        if (!hidden_style_) {
          styles_ +=
              "<style:style style:name=\"Thidden\" style:family=\"text\"><style:text-properties "
              "text:display=\"none\"/></style:style>";
          hidden_style_ = true;
        }
        // The hiding span goes around the look span, so the look keeps its shared style.
        text = "<text:span text:style-name=\"Thidden\">" + text + "</text:span>";
      }
      // The reader sets the text in a face of its own, often wider than the
      // source's: a frame of one line has the source's width as its least
      // and grows with its text, never wrapping; a frame of several lines
      // wraps them, wide enough for its longest word.
      const bool one_line = holds_one_line(run);
      const std::string least =
          one_line ? fmt::format(" fo:min-width=\"{}\"", odt_size(run.x1 - run.x0)) : std::string();
      const std::string width =
          one_line ? std::string() : fmt::format(" svg:width=\"{}\"", odt_size(fit.length));
      body_ += fmt::format(
          "<draw:frame draw:style-name=\"{0}\" draw:name=\"{0}\"{1} draw:text-box=\"true\"{2}>"
          "<draw:text-box{3} fo:min-height=\"{4}\"><text:p>{5}</text:p></draw:text-box></draw:frame>",
          frame, odt_page_anchor(run.x0, page.height - run.y1), width, least, odt_size(run.y1 - run.y0), text);
    }
    // Pictures lie behind the text, which is what made the page fixed.
    for (const layout::Picture& picture : page.pictures) {
      // Admission comes before the frame is named, so a picture left out leaves neither a style
      // nor a gap in the numbering.
      auto file = admit(picture);
      if (!file) continue;
      const std::string frame = next_frame();
      styles_ += fmt::format(
          "<style:style style:name=\"{}\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">"
          "<style:graphic-properties style:wrap=\"run-through\" style:run-through=\"background\" "
          "style:horizontal-pos=\"from-left\" style:horizontal-rel=\"page\" style:vertical-pos=\"from-top\" "
          "style:vertical-rel=\"page\" style:mirror=\"none\" fo:clip=\"auto\"/></style:style>",
          frame);
      // The upper edge y1 is turned into a distance from the top of the page. A picture that
      // starts above the page is placed at 0.
      body_ += odt_picture_frame(frame, *file, odt_page_anchor(picture.x0, page.height - picture.y1),
                                 picture.x1 - picture.x0, picture.y1 - picture.y0, picture.angle);
    }
    body_ += tail_;
    return;
  }

  // Each page is laid out by itself, so its first block can be found and given head_ and tail_.
  const layout::PageLayout laid = layout::layout_document(std::span<const layout::PageContent>(&page, 1));
  // True until head_ and tail_ have been written. Every branch that writes a block must clear it,
  // or the break and bookmarks would appear twice.
  bool first = true;
  for (const layout::Block& block : laid.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      body_ += first ? head_ : std::string("<text:p>");
      // Pieces that lead to another page of the document link to the
      // bookmark where that page begins.
      std::optional<std::size_t> open_link;
      for (const layout::LinePiece& piece : paragraph->line.pieces) {
        // Neighbouring pieces with the same target share one link. Targets 2, 2, none, 3 give:
        // open, stay open, close, open, and the last is closed after the loop.
        const std::optional<std::size_t> target = layout::piece_page_link(piece, linked_.size());
        if (open_link && target != open_link) body_ += "</text:a>";
        if (target && target != open_link)
          body_ += fmt::format("<text:a xlink:type=\"simple\" xlink:href=\"{}\">",
                               layout::page_link_target(*target));
        open_link = target;
        // Lends its default look to a piece that has no run of its own.
        const layout::TextRun empty;
        body_ += odt_span(odt_style_of(piece.run != nullptr ? *piece.run : empty), piece.text);
      }
      if (open_link) body_ += "</text:a>";
      body_ += first ? tail_ : std::string("</text:p>");
      first = false;
    } else if (const auto* table = std::get_if<layout::Table>(&block)) {
      // A table cannot stand inside a paragraph, so when it comes first an empty paragraph before
      // it carries the page's break, bookmarks and comments.
      if (first) body_ += head_ + tail_;
      this->table(*table);
      first = false;
    } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
      if (picture->picture == nullptr) continue;
      auto file = admit(*picture->picture);
      // Leaves first untouched, so the next block that is written still takes the page's head_ and
      // tail_.
      if (!file) continue;
      const std::string frame = next_frame();
      styles_ += fmt::format(
          "<style:style style:name=\"{}\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">"
          "<style:graphic-properties style:wrap=\"none\"/></style:style>",
          frame);
      const layout::Picture& p = *picture->picture;
      body_ += first ? head_ : std::string("<text:p>");
      body_ += odt_picture_frame(frame, *file, "", p.x1 - p.x0, p.y1 - p.y0, p.angle);
      body_ += first ? tail_ : std::string("</text:p>");
      first = false;
    } else {
      // Any other kind of block becomes an empty paragraph that begins a new page.
      if (first) body_ += head_ + tail_;
      const std::uint64_t b = odt_next(breaks_);
      styles_ += fmt::format(
          "<style:style style:name=\"brk{}\" style:family=\"paragraph\"><style:paragraph-properties "
          "fo:break-before=\"page\"/></style:style>",
          b);
      body_ += fmt::format("<text:p text:style-name=\"brk{}\"/>", b);
      first = false;
    }
  }
  // A page with no written block still needs its paragraph. Without it the page, its comments and
  // the bookmark that links lead to would be lost.
  if (first) body_ += head_ + tail_;
}

void OdtWriter::table(const layout::Table& table) {
  const std::string name = fmt::format("ta{}", odt_next(tables_));
  std::vector<double> edges = table.columns;
  // The columns hold left edges, and the table's right edge closes the last one: edges 72 and 172
  // with x1 = 300 give widths 100 and 128.
  edges.push_back(table.x1);
  std::vector<double> widths;
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
    double d = edges[k + 1] - edges[k];
    // NaN has to be replaced first, as std::clamp would let it through. Zero or negative widths
    // are raised to 2 by the clamp.
    if (std::isnan(d)) d = 2.0;
    widths.push_back(std::clamp(d, 2.0, kOdtMaxLength));
    total += widths.back();
  }
  styles_ += fmt::format(
      "<style:style style:name=\"{}\" style:family=\"table\"><style:table-properties table:align=\"left\" "
      "table:style=\"fixed\" style:width=\"{}\"/></style:style>",
      name, odt_size(total));
  const std::size_t columns = std::min(widths.size(), kOdtMaxColumns);
  std::vector<std::string> letters;
  for (std::size_t k = 0; k < columns; ++k) {
    letters.push_back(odt_column_letters(k));
    // One style for the column and one for its cells: table ta1 gets ta1.A and ta1.A1, and the
    // cells of all rows in that column share the latter.
    styles_ += fmt::format(
        "<style:style style:name=\"{0}.{1}\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"{2}\"/></style:style><style:style style:name=\"{0}.{1}1\" style:family=\"table-cell\">"
        "<style:table-cell-properties fo:padding=\"1.44pt\" fo:border=\"0.5pt solid #000000\"/></style:style>",
        name, letters.back(), odt_size(widths[k]));
  }
  body_ += fmt::format("<table:table table:name=\"{0}\" table:style-name=\"{0}\">", name);
  for (std::size_t k = 0; k < columns; ++k)
    body_ += fmt::format("<table:table-column table:style-name=\"{}.{}\"/>", name, letters[k]);
  for (const auto& row : table.rows) {
    body_ += "<table:table-row>";
    // The grid column where the next cell starts, counting spans: after a cell that spans two, the
    // next one is styled as column C.
    std::size_t c = 0;
    for (const layout::Cell& cell : row) {
      // Without columns there is no letter to pick, and columns - 1 would wrap around.
      const std::string style =
          columns == 0 ? std::string() : fmt::format("{}.{}1", name, letters[std::min(c, columns - 1)]);
      const std::string span =
          cell.span >= 2 ? fmt::format(" table:number-columns-spanned=\"{}\"", cell.span) : std::string();
      body_ += fmt::format("<table:table-cell table:style-name=\"{}\"{}><text:p>{}</text:p></table:table-cell>",
                           style, span, odt_span({cell.size, cell.color, cell.bold, cell.italic}, cell.text));
      // ODF wants a placeholder for each further grid position a cell covers, so a span of 3 is
      // followed by two.
      for (unsigned k = 1; k < cell.span; ++k) body_ += "<table:covered-table-cell/>";
      // A span of 0 still moves on by one column, just as it is written as an ordinary cell.
      const std::size_t step = std::max<unsigned>(cell.span, 1);
      c = c > std::numeric_limits<std::size_t>::max() - step ? std::numeric_limits<std::size_t>::max() : c + step;
    }
    body_ += "</table:table-row>";
  }
  body_ += "</table:table>";
}

zip::Bytes OdtWriter::finish(std::string_view title) && {
  // A document without pages still needs the "Standard" master page, so it gets one of 612 by 792
  // points.
  if (sizes_.empty()) sizes_.emplace_back(612.0, 792.0);
  std::string layouts;
  std::string masters;
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    // Layout k and master k are written together, so the pm number in the master matches the one
    // odt_page_layout gives.
    layouts += odt_page_layout(k, sizes_[k].first, sizes_[k].second);
    masters += fmt::format("<style:master-page style:name=\"{}\" style:page-layout-name=\"pm{}\"/>",
                           odt_master_name(k), k + 1);
  }
  // Page layouts belong with the master pages in styles.xml, while the styles the body refers to
  // go into content.xml.
  const std::string styles = fmt::format(
      "{}<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">"
      "<office:styles><style:default-style style:family=\"paragraph\"><style:paragraph-properties "
      "fo:margin-top=\"0pt\" fo:margin-bottom=\"2.84pt\" fo:line-height=\"120%\"/><style:text-properties "
      "fo:font-size=\"10.5pt\"/></style:default-style><style:style style:name=\"Standard\" "
      "style:family=\"paragraph\" style:class=\"text\"/><style:style style:name=\"Graphics\" "
      "style:family=\"graphic\"/></office:styles><office:automatic-styles>{}</office:automatic-styles>"
      "<office:master-styles>{}</office:master-styles></office:document-styles>",
      kOdtDeclaration, layouts, masters);
  const std::string content = fmt::format(
      "{}<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" xmlns:xlink=\"" VEXA_XLINK "\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" xmlns:dc=\"" VEXA_DC "\" "
      "office:version=\"1.2\"><office:automatic-styles>{}</office:automatic-styles><office:body><office:text>{}"
      "</office:text></office:body></office:document-content>",
      kOdtDeclaration, styles_, body_);
  const std::string meta = fmt::format(
      "{}<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:dc=\"" VEXA_DC
      "\" office:version=\"1.2\"><office:meta><dc:title>{}</dc:title><meta:generator "
      "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">VEXA</meta:generator></office:meta>"
      "</office:document-meta>",
      kOdtDeclaration, xml_escape(layout::trim_white_space(title)));
  // Lists the package itself, its three XML parts and, below, the pictures; a picture's path here
  // has to match the entry name used when zipping.
  std::string manifest = fmt::format(
      "{}<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
      "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
      "manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
      "manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>",
      kOdtDeclaration);
  for (const auto& [name, picture] : pictures_)
    manifest += fmt::format("<manifest:file-entry manifest:full-path=\"Pictures/{}\" manifest:media-type=\"{}\"/>",
                            name, name.ends_with(".jpg") ? "image/jpeg" : "image/png");
  manifest += "</manifest:manifest>";

  zip::ZipWriter writer;
  // ODF expects this entry first in the archive and uncompressed, so that the file type can be
  // read at a fixed place. Keep it ahead of the others.
  writer.add_entry("mimetype", std::string_view("application/vnd.oasis.opendocument.text"), false);
  writer.add_entry("styles.xml", styles, true);
  writer.add_entry("content.xml", content, true);
  writer.add_entry("meta.xml", meta, true);
  writer.add_entry("META-INF/manifest.xml", manifest, true);
  for (const auto& [name, picture] : pictures_)
    writer.add_entry("Pictures/" + name, std::span<const std::uint8_t>(*picture.data), false);
  return std::move(writer).finish();
}

}  // namespace

// The result is also the key under which odt_span shares styles, so equal looks must give the same
// text, attribute order included.
std::string odt_text_properties(const TextStyle& style) {
  std::string out;
  if (std::isfinite(style.size)) {
    const double twice = style.size * 2.0;
    // Rounded to half points and kept within 2 to 327.5: a size of 10.3 gives 20.6, then 21,
    // written as 10.50pt. A size whose double overflows takes the upper end.
    const std::int64_t halves =
        std::isfinite(twice) ? std::clamp<std::int64_t>(round_to_integer(twice), 4, 655) : std::int64_t{655};
    out += fmt::format(" fo:font-size=\"{:.2f}pt\"", static_cast<double>(halves) / 2.0);
  }
  if (style.bold) out += " fo:font-weight=\"bold\"";
  if (style.italic) out += " fo:font-style=\"italic\"";
  const auto bytes = color_bytes(style.color);
  if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0)
    out += fmt::format(" fo:color=\"#{:02X}{:02X}{:02X}\"", bytes[0], bytes[1], bytes[2]);
  // Only a real narrowing, 1 to 99 percent, is written.
  if (style.scale > 0 && style.scale < 100) out += fmt::format(" style:text-scale=\"{}%\"", style.scale);
  return out;
}

// The result starts with a space, as it is put straight after another attribute.
std::string odt_page_anchor(double x, double y) {
  return fmt::format(" text:anchor-type=\"paragraph\" svg:x=\"{}\" svg:y=\"{}\"", odt_position(x), odt_position(y));
}

// The name, file and extra arguments go into the XML unescaped, so they must be generated text;
// extra is either empty or attributes with a leading space.
std::string odt_picture_frame(std::string_view name, std::string_view file, std::string_view extra, double width,
                              double height, double angle) {
  std::string transform;
  if (std::isfinite(angle) && std::fabs(angle) > 0.1) {
    const double a = angle * 0.017453292519943295;
    transform = fmt::format("<office:transform svg:matrix=\"{:.5f} {:.5f} {:.5f} {:.5f} 0 0\"/>", std::cos(a),
                            -std::sin(a), std::sin(a), std::cos(a));
  }
  return fmt::format(
      "<draw:frame draw:style-name=\"{0}\" draw:name=\"{0}\"{1} svg:width=\"{2}\" svg:height=\"{3}\">{4}"
      "<draw:image xlink:href=\"Pictures/{5}\" xlink:type=\"simple\" xlink:show=\"embed\" "
      "xlink:actuate=\"onLoad\"/></draw:frame>",
      name, extra, odt_size(width), odt_size(height), transform, file);
}

std::string odt_annotation(std::uint64_t id, const layout::Comment& comment) {
  std::string author(layout::trim_white_space(comment.author));
  // A missing or blank author is replaced, so the creator element is not left empty.
  if (author.empty()) author = "VEXA";
  // When no date comes back, the date element is left out altogether.
  const auto date = as_docx::comment_date(comment.date);
  return fmt::format(
      "<office:annotation office:name=\"vexa-comment-{}\"><dc:creator>{}</dc:creator>{}<text:p>{}</text:p>"
      "</office:annotation>",
      id, xml_escape(author), date ? fmt::format("<dc:date>{}</dc:date>", *date) : std::string(),
      xml_escape(comment.text));
}

zip::Bytes write_odt(std::span<const layout::PageContent> pages, std::string_view title) {
  // The links of all pages are gathered before the first page is written, because a page's
  // bookmark may be the target of a link on a later page.
  OdtWriter writer(layout::linked_pages(pages));
  for (std::size_t i = 0; i < pages.size(); ++i) writer.page(i, pages[i]);
  return std::move(writer).finish(title);
}

}  // namespace vexa::exporting
