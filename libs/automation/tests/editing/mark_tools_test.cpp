// The page mark tools: the arguments they read and in which order, their
// defaults and limits, the date headers show, pictures from image and PDF
// files, and removal of one kind over the whole document.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit/marks/place.hpp"
#include "edit_test_support.hpp"
#include "pages/page_tree.hpp"
#include "testing/image_files.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// 2026-12-18 23:30 UTC: the next day an hour east of Greenwich.
constexpr std::int64_t kNow = 1'797'636'600;

// Gives its tests a two-page document, a fixed clock and a fixed time zone, and reads the marks
// back from the object model. The pages are listed again on every call, so the helpers show the
// state after the latest edit.
class MarkTools : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    session.clock = [] { return kNow; };
    // 3600 seconds east turns 23:30 into 00:30 on the 19th, so a header dated in UTC would show
    // 2026-12-18 and fail.
    session.local_offset = [] { return std::int64_t{3600}; };
    // Opened last, when the session's clock and offset are in place. Some tests call SetUp again
    // inside a loop, and id is then assigned anew.
    id = open("doc.pdf", test_support::pages_pdf(2));
  }

  const cos::Document& model() { return *session.find(id)->object_model; }

  // The data of each page's marks of `kind`, joined per page.
  std::vector<std::string> marks(std::string_view kind) {
    // One entry per page, in page order and empty where the page has no such mark, so an index
    // here is a page index.
    std::vector<std::string> out;
    for (const vexa::pages::PageEntry& page : vexa::pages::list(model())) {
      std::string joined;
      auto listed = edit::place::list_marks(model(), page.id);
      EXPECT_TRUE(listed);
      for (const edit::place::PageMark& mark : listed.value_or(std::vector<edit::place::PageMark>{})) {
        if (mark.kind != kind) continue;
        auto data = model().get_object(mark.id.number, mark.id.generation)->as_stream()->decode(1 << 20);
        if (data) joined.append(data->begin(), data->end());
      }
      out.push_back(joined);
    }
    return out;
  }

  std::string first_watermark() { return marks(edit::place::kWatermark).front(); }

  // The dictionary of the XObject the first page's watermark draws.
  std::string drawn_xobject() {
    const std::string unit = first_watermark();
    const auto end = unit.find(" Do\n");
    if (end == std::string::npos) return "<nothing drawn>";
    // The name is what stands between the last slash before " Do" and the space: for "/A Do" the
    // slash is at 0 and the space at 2, so substr takes 2 - 0 - 1 = 1 character, A.
    const auto start = unit.rfind('/', end);
    const std::string name = unit.substr(start + 1, end - start - 1);
    const vexa::pages::PageEntry page = vexa::pages::list(model()).front();
    // The chain is page, /Resources, /XObject, name, and each step is resolved because it may be
    // an indirect reference. The page must hold its own /Resources, as inherited ones are not
    // looked for.
    const auto dict = model().get_object(page.id.number, page.id.generation)->as_dictionary();
    const cos::ObjectPtr resources = model().resolve(*dict->get("Resources"));
    const cos::ObjectPtr xobjects = model().resolve(*resources->as_dictionary()->get("XObject"));
    const cos::ObjectPtr target = model().resolve(*xobjects->as_dictionary()->get(name));
    cos::Dictionary shown = target->as_stream()->dict;
    // These entries depend on how the data is encoded or on other objects, so they are left out
    // and the tests compare only what describes the picture: type, size and colour space, or box
    // and matrix.
    shown.remove("Length");
    shown.remove("Filter");
    shown.remove("Resources");
    shown.remove("DecodeParms");
    return testing::objects::written(cos::Object::dictionary(shown));
  }

  // extra is taken by value, so the case tables stay unchanged. Where SetUp runs again for each
  // case, with() is called inside the loop to pick up the current id.
  json with(json extra) {
    extra["doc"] = id;
    return extra;
  }

  std::uint64_t id = 0;
};

std::string grey_png(std::uint32_t width, std::uint32_t height) {
  testing::images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  // One byte for each pixel, all the same grey. The cast makes the first factor a size_t, so the
  // product is not cut to 32 bits where size_t is wider.
  recipe.samples.assign(static_cast<std::size_t>(width) * height, 0x40);
  return testing::images::as_string(testing::images::write_png(recipe));
}

bool has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(MarkTools, HeaderShowsTheSessionsLocalDateOnEveryPageByDefault) {
  const json answer =
      call_json(session, "doc_header_footer", with({{"footer_center", "<<1>> of <<n>>, <<yyyy-mm-dd>>"}}));
  EXPECT_EQ(answer.at("undo"), "Add header & footer");
  const std::vector<std::string> found = marks(edit::place::kHeaderFooter);
  ASSERT_EQ(found.size(), 2u);
  // Without a pages argument both pages are marked. <<1>> becomes the page's own number and <<n>>
  // the page count.
  EXPECT_TRUE(has(found[0], "(1 of 2, 2026-12-19) Tj")) << found[0];
  EXPECT_TRUE(has(found[1], "(2 of 2, 2026-12-19) Tj")) << found[1];

  // replace with pages {2} touches page 2 alone: it loses the old footer, and page 1 keeps its
  // own.
  call_json(session, "doc_header_footer", with({{"header_left", "new"}, {"pages", {2}}, {"replace", true}}));
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Update header & footer");
  EXPECT_TRUE(has(marks(edit::place::kHeaderFooter)[0], "(1 of 2, 2026-12-19)"));
  EXPECT_FALSE(has(marks(edit::place::kHeaderFooter)[1], "2026-12-19"));
}

TEST_F(MarkTools, HeaderArgumentsTakeTheirDefaultsAndLimits) {
  struct Case {
    std::string name;
    json args;
    // A piece of the first page's header unit.
    std::string shows;
  };
  // Pages of 612 x 792; size 8 unless given: the header's first baseline at
  // 792 - top - 6.4, a left box at the left margin.
  const std::vector<Case> cases = {
      {"defaults", {{"header_left", "L"}}, "/SVHelv 8 Tf\n0 0 0 rg\n1 0 0 1 72 749.6 Tm (L) Tj"},
      {"four numbers among others",
       {{"header_left", "L"}, {"margins", {10, "x", 20, 30, 40}}},
       "1 0 0 1 30 775.6 Tm (L) Tj"},
      {"margins not an array", {{"header_left", "L"}, {"margins", "wide"}}, "1 0 0 1 72 749.6 Tm (L) Tj"},
      {"font, size and colour",
       {{"header_left", "L"}, {"font", "Courier"}, {"font_size", 10}, {"color", "#FF0000"}},
       "/SVCour 10 Tf\n1 0 0 rg\n1 0 0 1 72 748 Tm (L) Tj"},
      {"start number below 1", {{"header_left", "<<1>>"}, {"start_number", -5}}, "(1) Tj"},
      {"start number 0", {{"header_left", "<<1>>"}, {"start_number", 0}}, "(1) Tj"},
      {"largest start number",
       {{"header_left", "<<1>>"}, {"start_number", 5000000000}, {"pages", {2}}},
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a document without earlier marks, so the fixture is set up again before
    // with() reads the id.
    SetUp();
    call_json(session, "doc_header_footer", with(c.args));
    const std::vector<std::string> found = marks(edit::place::kHeaderFooter);
    if (c.shows == "<none>") {
      EXPECT_EQ(found[0], "");
      EXPECT_TRUE(has(found[1], "(4294967295) Tj")) << found[1];
      continue;
    }
    EXPECT_TRUE(has(found[0], c.shows)) << found[0];
  }
}

TEST_F(MarkTools, RefusalsComeInArgumentOrderAndChangeNothing) {
  folder.write("mark.pdf", test_support::pages_pdf(1));
  struct Case {
    std::string tool;
    json args;
    std::string error;
  };
  // Rows with two faults fix the order of the checks: page 3 is reported before a bad replace, and
  // a bad replace before the absent text. One bad page in {1, 3} refuses the whole call. Three
  // margins are refused, though a margins value that is no array falls back to the defaults. Start
  // number 5000000000 is first lowered to 4294967295, and the second page would then need
  // 4294967296.
  const std::vector<Case> cases = {
      {"doc_watermark", {{"doc", -1}, {"text", "x"}}, "doc must be positive"},
      {"doc_watermark", {{"doc", 0}, {"text", "x"}}, "no open document with id 0 (see doc_list)"},
      {"doc_watermark", with({{"pages", {3}}, {"replace", "yes"}}),
       "page 3 is out of range: the document has 2 pages"},
      {"doc_watermark", with({{"replace", "yes"}}), "replace must be true or false"},
      {"doc_watermark", with({}), "a watermark needs text, or file for a picture watermark"},
      {"doc_watermark", with({{"file", 5}}), "file must be a string"},
      {"doc_watermark", with({{"file", "mark.pdf"}, {"file_page", 2.5}}), "file_page must be an integer"},
      {"doc_watermark", with({{"text", "x"}, {"opacity", "half"}}), "opacity must be a number"},
      {"doc_watermark", with({{"text", "x"}, {"scale", 0}}), "scale must be more than 0 and at most 1"},
      {"doc_watermark", with({{"text", "x"}, {"scale", 5}}), "scale must be more than 0 and at most 1"},
      {"doc_watermark", with({{"text", "  "}}), "type the watermark text first"},
      {"doc_watermark", with({{"text", "x"}, {"pages", {1, 3}}}),
       "page 3 is out of range: the document has 2 pages"},
      {"doc_header_footer", with({}), "type the header or footer text first"},
      {"doc_header_footer", with({{"header_left", 7}}), "header_left must be a string"},
      {"doc_header_footer", with({{"header_left", "x"}, {"font", "helvetica"}}),
       "font must be \"Helvetica\", \"Times\" or \"Courier\", not \"helvetica\""},
      {"doc_header_footer", with({{"header_left", "x"}, {"margins", {1, 2, 3}}}),
       "margins must be 4 numbers"},
      {"doc_header_footer", with({{"header_left", "<<1>>"}, {"start_number", 5000000000}}),
       "the header start number 4294967295 leaves no room for 2 pages (page numbers stop at 4294967295)"},
      {"doc_header_footer", with({{"header_left", "x"}, {"start_number", 1.5}}),
       "start_number must be an integer"},
      // Sizes and margins have upper bounds, so what is drawn stays on the
      // scale of a page.
      {"doc_watermark", with({{"text", "x"}, {"font_size", 1e30}}),
       "font_size must be more than 0 and at most 500 pt"},
      {"doc_watermark", with({{"text", "x"}, {"font_size", 500.5}}),
       "font_size must be more than 0 and at most 500 pt"},
      {"doc_watermark", with({{"text", "x"}, {"font_size", 0}}),
       "font_size must be more than 0 and at most 500 pt"},
      {"doc_watermark", with({{"text", "x"}, {"font_size", -4}}),
       "font_size must be more than 0 and at most 500 pt"},
      {"doc_watermark", with({{"text", "x"}, {"opacity", 1.5}}), "opacity must be from 0 to 1"},
      {"doc_watermark", with({{"text", "x"}, {"opacity", -0.1}}), "opacity must be from 0 to 1"},
      {"doc_header_footer", with({{"header_left", "x"}, {"font_size", 1e30}}),
       "font_size must be more than 0 and at most 200 pt"},
      {"doc_header_footer", with({{"header_left", "x"}, {"font_size", 0}}),
       "font_size must be more than 0 and at most 200 pt"},
      {"doc_header_footer", with({{"header_left", "x"}, {"margins", {1e308, 1e308, 1e308, 1e308}}}),
       "margins must be from 0 to 14400 points each"},
      {"doc_header_footer", with({{"header_left", "x"}, {"margins", {0, 0, 0, 14400.5}}}),
       "margins must be from 0 to 14400 points each"},
      {"doc_header_footer", with({{"header_left", "x"}, {"margins", {0, -1, 0, 0}}}),
       "margins must be from 0 to 14400 points each"},
      {"doc_remove_marks", with({{"kind", "Watermark"}}), "unknown kind \"Watermark\""},
      {"doc_remove_marks", with({}), "doc_remove_marks: missing argument kind"},
      {"doc_remove_marks", with({{"kind", "watermark"}}), "there is nothing to remove"},
      {"doc_remove_marks", with({{"kind", "background"}}), "there is nothing to remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call_error(session, c.tool, c.args), c.error);
    // Checked inside the loop so that an edit made in spite of the error is reported with its own
    // case.
    EXPECT_TRUE(session.find(id)->undo_stack.empty());
  }
  // Picture files are read through the session's fences.
  for (const std::string path : {"/etc/hostname", "../mark.png"}) {
    // One absolute path and one that climbs out of the root: both must be stopped by the directory
    // check and not by a missing file.
    const std::string refused = call_error(session, "doc_watermark", with({{"file", path}}));
    EXPECT_TRUE(has(refused, "is outside the allowed directory")) << refused;
  }
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
}

TEST_F(MarkTools, WatermarkTakesItsDefaultsAndLimits) {
  struct Case {
    std::string name;
    json args;
    std::vector<std::string> shows;
  };
  // 612 x 792 pages: centre (306, 396).
  const std::vector<Case> cases = {
      {"defaults",
       {{"text", "DRAFT"}},
       {"/SVGS50 gs\n0.707 0.707 -0.707 0.707 306 396 cm\n", "0.6 0.6 0.6 rg"}},
      {"given values",
       {{"text", "DRAFT"},
        {"opacity", 0.25},
        {"rotation", 0},
        {"font_size", 20},
        {"color", "#0000FF"},
        {"offset_x", -6},
        {"offset_y", 4}},
       {"/SVGS25 gs\n1 0 0 1 300 400 cm\nBT\n/SVHelv 20 Tf\n0 0 1 rg\n"}},
      {"offsets limited",
       {{"text", "DRAFT"}, {"rotation", 0}, {"offset_x", 1e6}, {"offset_y", -1e6}},
       {"1 0 0 1 20306 -19604 cm\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const json answer = call_json(session, "doc_watermark", with(c.args));
    EXPECT_EQ(answer.at("undo"), "Add watermark");
    for (const std::string& piece : c.shows) EXPECT_TRUE(has(first_watermark(), piece)) << first_watermark();
    EXPECT_EQ(marks(edit::place::kWatermark)[1], first_watermark());
  }
}

// Every number token of a content stream: finite, within the 32-bit
// integer range every reader takes for integers and reals alike.
std::vector<std::string> numbers_out_of_range(const std::string& content) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c == '(') {  // a literal string: skipped with its escapes
      // Text may hold digits that are no operands. The first pass counts the opening parenthesis
      // itself, so (a(b)c) goes 1, 2, 1, 0 and stops at the last one; --depth runs only on a
      // closing parenthesis. An escaped character is stepped over and leaves the depth alone.
      int depth = 0;
      for (; i < content.size(); ++i) {
        if (content[i] == '\\') {
          ++i;
        } else if (content[i] == '(') {
          ++depth;
        } else if (content[i] == ')' && --depth == 0) {
          break;
        }
      }
      ++i;
      continue;
    }
    const bool starts_number = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    // A digit right after a letter is part of a name, such as the 5 in /SVGS50, and starts no
    // number.
    if (!starts_number || (i > 0 && std::isalpha(static_cast<unsigned char>(content[i - 1])))) {
      ++i;
      continue;
    }
    // The first character is taken as it is, since a sign may stand only there; the scan then
    // takes digits and points. So end is at least i + 1 and the outer loop moves on.
    std::size_t end = i + 1;
    while (end < content.size() &&
           (std::isdigit(static_cast<unsigned char>(content[end])) || content[end] == '.'))
      ++end;
    const std::string token = content.substr(i, end - i);
    const double value = std::strtod(token.c_str(), nullptr);
    // strtod gives infinity for a run of digits too large for a double, which the first test
    // catches. 2147483647 itself still passes.
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0) out.push_back(token);
    i = end;
  }
  return out;
}

TEST_F(MarkTools, TheLargestValuesAcceptedDrawNumbersEveryReaderTakes) {
  struct Case {
    std::string name;
    std::string tool;
    json args;
    std::string_view kind;
  };
  const std::string long_text(1000, 'W');
  // Font sizes 500 and 200 and margins of 14400 are the upper bounds named in the refusals.
  // Rotation and offsets are not refused for their size, so 1e308 is passed in and must be brought
  // into range before drawing.
  const std::vector<Case> cases = {
      {"watermark",
       "doc_watermark",
       {{"text", long_text + "\n" + long_text},
        {"font_size", 500},
        {"rotation", 1e308},
        {"offset_x", 1e308},
        {"offset_y", -1e308},
        {"opacity", 1}},
       edit::place::kWatermark},
      {"header and footer",
       "doc_header_footer",
       {{"header_left", long_text},
        {"header_center", long_text},
        {"header_right", long_text},
        {"footer_left", "<<1>>"},
        {"footer_right", "<<Page 1 of n>>"},
        {"font_size", 200},
        {"margins", {14400, 14400, 14400, 14400}}},
       edit::place::kHeaderFooter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    call_json(session, c.tool, with(c.args));
    for (const std::string& unit : marks(c.kind)) {
      // Empty content has no numbers and would pass the next check, so a page without its mark
      // must fail first.
      ASSERT_FALSE(unit.empty());
      EXPECT_EQ(numbers_out_of_range(unit), std::vector<std::string>{}) << unit.substr(0, 400);
    }
  }
}

TEST_F(MarkTools, WatermarkPicturesFromImagesAndPdfPages) {
  // A 40 x 20 point picture (96 dpi pixels would differ, so the PNG has
  // none: one pixel a point) fits a 612 x 792 page at 15.3 per point.
  folder.write("mark.png", grey_png(40, 20));
  folder.write("pages.pdf", test_support::sized_pages({{100, 50}, {30, 60}}));
  struct Case {
    std::string name;
    json args;
    std::string xobject;
    std::string placement;
  };
  // The fit is the smaller ratio: min(612 / 40, 792 / 20) = 15.3. The default scale of 0.5 gives
  // 306 × 153, centred by -153 and -76.5. An image fills a unit square, so its cm holds the size,
  // while a form is already in points and takes the factor: for 30 × 60 it is min(20.4, 13.2) ·
  // 0.5 = 6.6, shifted by -99 and -198. A file_page below 1 counts as 1.
  const std::vector<Case> cases = {
      {"image at the default scale",
       {{"file", "mark.png"}, {"rotation", 0}},
       "<</ColorSpace /DeviceGray/BitsPerComponent 8/Type /XObject/Subtype /Image/Width 40/Height 20>>",
       "1 0 0 1 306 396 cm\n306 0 0 153 -153 -76.5 cm\n"},
      {"scale 1, the page's size",
       {{"file", "mark.png"}, {"rotation", 0}, {"scale", 1}},
       "<</ColorSpace /DeviceGray/BitsPerComponent 8/Type /XObject/Subtype /Image/Width 40/Height 20>>",
       "612 0 0 306 -306 -153 cm\n"},
      {"scale 0.001 raised to 0.01",
       {{"file", "mark.png"}, {"rotation", 0}, {"scale", 0.001}},
       "<</ColorSpace /DeviceGray/BitsPerComponent 8/Type /XObject/Subtype /Image/Width 40/Height 20>>",
       "6.12 0 0 3.06 -3.06 -1.53 cm\n"},
      {"second page of a PDF",
       {{"file", "pages.pdf"}, {"file_page", 2}, {"text", "ignored \xE6\xBC\xA2"}},
       "<</Type /XObject/Subtype /Form/BBox [0 0 30 60]/Matrix [1 0 0 1 0 0]>>",
       "6.6 0 0 6.6 -99 -198 cm\n"},
      {"file_page 0 takes the first",
       {{"file", "pages.pdf"}, {"file_page", 0}},
       "<</Type /XObject/Subtype /Form/BBox [0 0 100 50]/Matrix [1 0 0 1 0 0]>>",
       "3.06 0 0 3.06 -153 -76.5 cm\n"},
      {"file_page -3 takes the first",
       {{"file", "pages.pdf"}, {"file_page", -3}},
       "<</Type /XObject/Subtype /Form/BBox [0 0 100 50]/Matrix [1 0 0 1 0 0]>>",
       "3.06 0 0 3.06 -153 -76.5 cm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    call_json(session, "doc_watermark", with(c.args));
    EXPECT_EQ(drawn_xobject(), c.xobject);
    EXPECT_TRUE(has(first_watermark(), c.placement)) << first_watermark();
    // A file wins over text given with it, so no text may be drawn.
    EXPECT_FALSE(has(first_watermark(), "Tj"));
  }
}

TEST_F(MarkTools, RemoveMarksTakesOneKindOffEveryPage) {
  // Page 2 carries both kinds, which makes it the page where removing one could damage the other.
  call_json(session, "doc_watermark", with({{"text", "W"}, {"pages", {2}}}));
  call_json(session, "doc_header_footer", with({{"header_left", "H"}}));
  const std::string header_page_2 = marks(edit::place::kHeaderFooter)[1];
  const json answer = call_json(session, "doc_remove_marks", with({{"kind", "watermark"}}));
  EXPECT_EQ(answer.at("undo"), "Remove watermark");
  // One empty entry for each page: no watermark is left, and both pages are still there.
  EXPECT_EQ(marks(edit::place::kWatermark), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(marks(edit::place::kHeaderFooter)[1], header_page_2);
  call_json(session, "doc_remove_marks", with({{"kind", "header_footer"}}));
  EXPECT_EQ(marks(edit::place::kHeaderFooter), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(call_error(session, "doc_remove_marks", with({{"kind", "header_footer"}})),
            "there is nothing to remove");
}

}  // namespace
}  // namespace vexa::automation
