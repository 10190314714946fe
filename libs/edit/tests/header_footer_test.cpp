// Headers, footers and Bates numbers: where each line of each box goes, the
// page numbers and Bates numbers of the selected pages, the refusals (which
// leave the document as it was), the font names marks draw with, replacing
// and removing headers and footers, and shrinking the page's own content
// into the room they leave free, upright and on rotated pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/apply.hpp"
#include "edit/marks/place.hpp"
#include "fonts/standard14.hpp"
#include "pages/geometry.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"
#include "mark_pages.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::apply {
namespace {

namespace objects = testing::objects;
using cos::Object;

// A fixed date is passed to each call through add, so the results don't depend on the day the
// tests run.
constexpr marks::MarkDate kDate{2024, 3, 5};

// A document of `count` pages (objects 3, 4, ...), each with `page_extra`
// in its dictionary and, unless `content` is empty, one content stream of
// its own (objects 100, 101, ...) holding `content`.
cos::Document header_pages_doc(std::size_t count, const std::string& page_extra = "/MediaBox [0 0 200 300]",
                        const std::string& content = "0 0 1 rg 0 0 20 20 re f") {
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) kids += fmt::format("{} 0 R ", kFirstPage + i);
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count)},
  };
  for (std::size_t i = 0; i < count; ++i) {
    // With empty content the page gets no Contents key at all, which is a different case for
    // placing marks than an empty stream.
    const std::string contents = content.empty() ? "" : fmt::format("/Contents {} 0 R", kFirstContent + i);
    objs.push_back({static_cast<std::uint32_t>(kFirstPage + i),
                    fmt::format("<< /Type /Page /Parent 2 0 R {} {} >>", page_extra, contents)});
  }
  cos::Document doc = objects::document(objs);
  if (!content.empty()) {
    // Each page gets a stream object of its own, so changing one page's content can't show up on
    // another.
    for (std::size_t i = 0; i < count; ++i) {
      doc.set_object(static_cast<std::uint32_t>(kFirstContent + i), 0,
                     Object::stream(cos::Stream::create({}, cos::Bytes(content.begin(), content.end()))));
    }
  }
  return doc;
}

// The data of the page's HeaderFooter marks in /Contents order.
std::vector<std::string> header_marks(const cos::Document& doc, std::size_t index) {
  std::vector<std::string> out;
  auto marks = place::list_marks(doc, page_id(index));
  // The helper returns a value, so it can't use ASSERT. It records the failure and then returns
  // early, because the loop would otherwise read a result that isn't there.
  EXPECT_TRUE(marks);
  if (!marks) return out;
  for (const place::PageMark& mark : *marks) {
    if (mark.kind == place::kHeaderFooter) out.push_back(decoded(doc, mark.id));
  }
  return out;
}

// The page's HeaderFooter unit (the mark that draws text), or "<none>".
std::string unit_of(const cos::Document& doc, std::size_t index) {
  // Shrink marks are of the same kind but hold only a matrix, so the opening lines tell the unit
  // apart. With several headers on the page the last one in Contents order, the topmost, is
  // returned.
  std::string found = "<none>";
  for (const std::string& data : header_marks(doc, index)) {
    if (data.starts_with("q\n/Artifact")) found = data;
  }
  return found;
}

// The /Contents entries of every page, as written.
std::string header_contents_of_all(cos::Document& doc) {
  // What is compared are the entries of Contents, not the data of the streams they refer to. A
  // page that can't be read adds "<error>", and the line break after each page keeps an entry that
  // moved to another page from going unnoticed.
  std::string out;
  for (std::size_t i = 0; i < pages::list(doc).size(); ++i) {
    auto entries = page_content_streams(doc, page_id(i));
    out += entries ? objects::written(Object::array(*entries)) : "<error>";
    out += '\n';
  }
  return out;
}

// The written page dictionary includes Resources, so a font name added to a page shows up here
// even if its Contents did not change.
std::string page_object(const cos::Document& doc, std::size_t index) {
  return objects::written(*doc.get_object(page_id(index).number, 0));
}

// Unless a test asks for replace, a new header goes on top of those already there.
std::expected<void, Error> add(cos::Document& doc, const HeaderFooterSpec& spec,
                               const std::vector<std::size_t>& selected, bool replace = false) {
  return apply_header_footer(doc, selected, spec, replace, kDate);
}

// A header and a footer added together share one unit. It opens with the Header subtype even for
// the footer boxes, and the SVMark entry names the kind of mark.
constexpr std::string_view kHeaderOpening =
    "q\n/Artifact <</Type /Pagination /Subtype /Header /SVMark /HeaderFooter>> BDC\n";

TEST(HeaderFooter, EveryBoxAndLineWhereTheLayoutPutsIt) {
  // A 200 x 300 page, size 10: header baseline 300 - 36 - 8; footer lines
  // 12 apart from the bottom margin up. Helvetica widths: L 556, R 722,
  // a 556, b 556, x 500, y 500, "1" 556.
  cos::Document doc = header_pages_doc(1);
  // The margins keep their defaults, 36 at the top and bottom and 72 at the sides. Centred text
  // starts at half of what its width leaves: "1" is 5.56 wide at size 10, so (200 - 5.56) / 2 =
  // 97.22. Text on the right ends at 200 - 72 = 128, so R starts at 128 - 7.22 = 120.78.
  HeaderFooterSpec spec;
  spec.font_size = 10;
  // Components outside 0 to 1 are clamped, so this is drawn as "1 0 0.25 rg".
  spec.colour = {1.5, -1, 0.25};
  spec.header_left = "L";
  spec.header_center = "<<1>>";
  spec.header_right = "R";
  // A box of blanks only gives no line at all, unlike the empty line inside the next box.
  spec.footer_left = "   ";
  // The last line of a footer sits on the bottom margin and the others stack upward: b at 36, the
  // empty line at 48, a at 60. The empty line keeps its place as "()" so that a stays two steps
  // up. The final line break adds no fourth line.
  spec.footer_center = "a\n\nb\n";
  // A carriage return with a line feed is one break, so the box has two lines, at 48 and 36.
  spec.footer_right = "x\r\ny";
  ASSERT_TRUE(add(doc, spec, {0}));
  EXPECT_EQ(unit_of(doc, 0), std::string(kHeaderOpening) +
                                 "1 0 0 1 0 0 cm\n"
                                 "BT\n/SVHelv 10 Tf\n1 0 0.25 rg\n"
                                 "1 0 0 1 72 256 Tm (L) Tj\n"
                                 "1 0 0 1 97.22 256 Tm (1) Tj\n"
                                 "1 0 0 1 120.78 256 Tm (R) Tj\n"
                                 "1 0 0 1 97.22 60 Tm (a) Tj\n"
                                 "1 0 0 1 100 48 Tm () Tj\n"
                                 "1 0 0 1 97.22 36 Tm (b) Tj\n"
                                 "1 0 0 1 123 48 Tm (x) Tj\n"
                                 "1 0 0 1 123 36 Tm (y) Tj\n"
                                 "ET\nEMC\nQ\n");
}

// Both counters go by a page's position in the selection and not by its place in the document:
// with {4, 1} and a start of 41, the fifth page shows 41 and the second 42. The total after the
// slash is the document's 5 pages, however many are selected. Bates numbers are padded to the
// given digits, here 009 and 010.
TEST(HeaderFooter, NumbersFollowTheSelectionOrder) {
  struct Case {
    std::vector<std::size_t> selected;
    std::uint32_t start;
    // The header text of each of the five pages; "" for none.
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{2, 3, 4}, 1, {"", "", "(1/5 009)", "(2/5 010)", "(3/5 011)"}},
      {{4, 1}, 41, {"", "(42/5 010)", "", "", "(41/5 009)"}},
      {{0}, 4294967295u, {"(4294967295/5 009)", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    cos::Document doc = header_pages_doc(5);
    HeaderFooterSpec spec;
    spec.header_center = "<<1>>/<<n>> <<Bates Number#3#9>>";
    // The start value sets only the page number; the Bates number has its own start, 9, inside the
    // field. The last case begins at the largest 32-bit number, which is accepted because a single
    // page needs no further one.
    spec.start_number = c.start;
    ASSERT_TRUE(add(doc, spec, c.selected));
    for (std::size_t i = 0; i < 5; ++i) {
      const std::string unit = unit_of(doc, i);
      const auto open = unit.find('(');
      const std::string shown = open == std::string::npos ? "" : unit.substr(open, unit.find(')') - open + 1);
      EXPECT_EQ(shown, c.shown[i]) << "start " << c.start << " page " << i;
    }
  }
}

// Each case changes a valid spec in one respect. Counters are checked against the length of the
// selection, repeats included: {0, 1, 0} needs three Bates numbers, and a start one below the
// largest 64-bit number leaves only two. The cases at the exact limit are accepted.
TEST(HeaderFooter, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::function<void(HeaderFooterSpec&)> change;
    std::vector<std::size_t> selected;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"page past the end", [](HeaderFooterSpec&) {}, {0, 2}, "page 3 does not exist"},
      {"all blank",
       [](HeaderFooterSpec& s) {
         // This clears the default header text, so all six boxes are blank. One box with text
         // would be enough for the spec to be accepted.
         s.header_center = " \t\n";
         s.footer_left = "\xE3\x80\x80";  // ideographic space
       },
       {0},
       std::string(kNoText)},
      {"undrawable",
       [](HeaderFooterSpec& s) { s.footer_right = "ok\nnot \xE2\x86\x92 ok"; },
       {0},
       "the standard fonts can't draw \"\xE2\x86\x92\" (U+2192); only Western European characters can be "
       "added "
       "as text for now"},
      {"control character",
       [](HeaderFooterSpec& s) { s.header_left = "a\x01"; },
       {0},
       "the standard fonts can't draw \"\x01\" (U+0001); only Western European characters can be added as "
       "text "
       "for now"},
      {"tabs, euro and line breaks drawable",
       [](HeaderFooterSpec& s) { s.header_left = "\ta\r\n\xE2\x82\xAC"; },
       {0},
       ""},
      {"largest size", [](HeaderFooterSpec& s) { s.font_size = 200; }, {0}, ""},
      {"size too large",
       [](HeaderFooterSpec& s) { s.font_size = 200.0001; },
       {0},
       std::string(kInvalidSizeOrMargins)},
      {"size zero", [](HeaderFooterSpec& s) { s.font_size = 0; }, {0}, std::string(kInvalidSizeOrMargins)},
      {"size NaN",
       [](HeaderFooterSpec& s) { s.font_size = std::nan(""); },
       {0},
       std::string(kInvalidSizeOrMargins)},
      {"margin minus zero", [](HeaderFooterSpec& s) { s.margins[2] = -0.0; }, {0}, ""},
      {"negative margin",
       [](HeaderFooterSpec& s) { s.margins[1] = -0.001; },
       {0},
       std::string(kInvalidSizeOrMargins)},
      {"infinite margin",
       [](HeaderFooterSpec& s) { s.margins[3] = INFINITY; },
       {0},
       std::string(kInvalidSizeOrMargins)},
      {"last page number", [](HeaderFooterSpec& s) { s.start_number = 4294967295u; }, {1}, ""},
      {"page numbers run out",
       [](HeaderFooterSpec& s) { s.start_number = 4294967295u; },
       {1, 0},
       "the header start number 4294967295 leaves no room for 2 pages (page numbers stop at 4294967295)"},
      {"last Bates number",
       [](HeaderFooterSpec& s) { s.footer_left = "<<Bates Number#6#18446744073709551615>>"; },
       {0},
       ""},
      {"Bates numbers run out",
       [](HeaderFooterSpec& s) { s.footer_left = "<<Bates Number#6#18446744073709551614>>"; },
       {0, 1, 0},
       "the Bates start number 18446744073709551614 leaves no room for 3 pages (Bates numbers stop at "
       "18446744073709551615)"},
      {"no room to shrink into",
       [](HeaderFooterSpec& s) {
         s.shrink = true;
         s.footer_left = "f";
         // The two margins of 150 alone use up the page's 300 points of height before any text is
         // counted, so no height is left for the content.
         s.margins = {150, 150, 0, 0};
       },
       {0},
       std::string(kNoRoomToShrink)},
      {"too large to shrink",
       [](HeaderFooterSpec& s) {
         s.shrink = true;
         // Eleven lines at size 20 are ten steps of 24. With the margin of 36, 16 for the top line
         // and a gap of 5, the footer needs 36 + 240 + 16 + 5 = 297 of the 300 points. The header
         // takes more than the 3 that remain.
         s.footer_left = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11";
         s.font_size = 20;
       },
       {1},
       std::string(kNoRoomToShrink)},
  };
  for (const Case& c : cases) {
    // Each case gets a new document, since an accepted one changes it.
    cos::Document doc = header_pages_doc(2);
    HeaderFooterSpec spec;
    spec.header_center = "Page <<1>>";
    c.change(spec);
    // Contents and page dictionaries of both pages are taken together. A refusal must therefore
    // come before the first selected page is changed, even if the fault lies with a later one, as
    // in {0, 2}.
    const std::string before = header_contents_of_all(doc) + page_object(doc, 0) + page_object(doc, 1);
    auto result = add(doc, spec, c.selected);
    if (c.error.empty()) {
      // The message after << is only built if the check fails, so error() is not called on a
      // result that holds none.
      EXPECT_TRUE(result) << c.name << ": " << result.error().fmt();
      EXPECT_NE(unit_of(doc, c.selected.front()), "<none>") << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().fmt(), c.error) << c.name;
    EXPECT_EQ(header_contents_of_all(doc) + page_object(doc, 0) + page_object(doc, 1), before) << c.name;
  }
}

TEST(HeaderFooter, EmptySelectionChangesNothing) {
  cos::Document doc = header_pages_doc(1);
  HeaderFooterSpec spec;
  spec.header_center = "x";
  spec.shrink = true;
  const std::string before = header_contents_of_all(doc);
  EXPECT_TRUE(add(doc, spec, {}));
  EXPECT_EQ(header_contents_of_all(doc), before);
}

// A font entry already on the page is reused only if it means the same font. The order of its keys
// doesn't matter but their values do, so another encoding under SVHelv leads to SVHelv_1. The
// existing entry is never changed, since the page's own text may draw with it.
TEST(HeaderFooter, FontNamesNeverTakeThePagesOwn) {
  constexpr std::string_view kHelvetica =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  struct Case {
    std::string name;
    std::string resources;
    MarkFont font;
    std::string expected_font;
    std::string expected_resources;
  };
  const std::vector<Case> cases = {
      {"no resources", "", MarkFont::Helvetica, "/SVHelv 8 Tf",
       fmt::format("<< /Font << /SVHelv {} >> >>", kHelvetica)},
      {"own font under the name", "/Resources << /Font << /SVHelv 9 0 R >> >>", MarkFont::Helvetica,
       "/SVHelv_1 8 Tf", fmt::format("<< /Font << /SVHelv 9 0 R /SVHelv_1 {} >> >>", kHelvetica)},
      {"the same font already there", fmt::format("/Resources << /Font << /SVHelv {} >> >>", kHelvetica),
       MarkFont::Helvetica, "/SVHelv 8 Tf", fmt::format("<< /Font << /SVHelv {} >> >>", kHelvetica)},
      // Files written by other software often keep a dictionary's keys sorted.
      {"the same font, its keys in another order",
       "/Resources << /Font << /SVHelv << /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 "
       "/Type /Font >> >> >>",
       MarkFont::Helvetica, "/SVHelv 8 Tf",
       "<< /Font << /SVHelv << /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >> "
       ">> >>"},
      {"another encoding, its keys in another order",
       "/Resources << /Font << /SVHelv << /BaseFont /Helvetica /Encoding /MacRomanEncoding /Subtype /Type1 "
       "/Type /Font >> >> >>",
       MarkFont::Helvetica, "/SVHelv_1 8 Tf",
       fmt::format("<< /Font << /SVHelv << /BaseFont /Helvetica /Encoding /MacRomanEncoding /Subtype /Type1 "
                   "/Type /Font >> /SVHelv_1 {} >> >>",
                   kHelvetica)},
      {"Courier", "/Resources << /Font << /F1 9 0 R >> >>", MarkFont::Courier, "/SVCour 8 Tf",
       "<< /Font << /F1 9 0 R /SVCour << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding "
       "/WinAnsiEncoding >> >> >>"},
      {"Times", "", MarkFont::Times, "/SVTimes 8 Tf",
       "<< /Font << /SVTimes << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding "
       "/WinAnsiEncoding >> >> >>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = header_pages_doc(1, "/MediaBox [0 0 200 300] " + c.resources);
    // Object 9 is a font of the page's own with another BaseFont. In the second case SVHelv refers
    // to it, and drawing the header with that name would use the wrong letters and widths.
    doc.set_object(9, 0, objects::parse("<< /Type /Font /Subtype /TrueType /BaseFont /Own >>"));
    HeaderFooterSpec spec;
    spec.font = c.font;
    spec.header_right = "ab";
    ASSERT_TRUE(add(doc, spec, {0})) << c.name;
    const std::string unit = unit_of(doc, 0);
    EXPECT_NE(unit.find(c.expected_font), std::string::npos) << c.name << ": " << unit;
    const cos::ObjectPtr page = doc.get_object(kFirstPage, 0);
    // The written forms are compared, so key order counts: a reused font must keep the order it
    // was found in, and a new name goes behind the existing ones.
    EXPECT_EQ(objects::written(page->as_dictionary()->get("Resources")),
              objects::written(objects::parse(c.expected_resources)))
        << c.name;
    // The right box ends at the right margin in the chosen font's widths.
    const auto table = c.font == MarkFont::Courier ? fonts::Standard14::Courier
                       : c.font == MarkFont::Times ? fonts::Standard14::TimesRoman
                                                   : fonts::Standard14::Helvetica;
    // The default size is 8. In Courier "ab" is 2 × 0.6 × 8 = 9.6 wide, so it starts at 128 - 9.6
    // = 118.4. A table that doesn't belong to the font drawn would miss the right margin. The
    // baseline is 300 - 36 - 0.8 × 8 = 257.6.
    const double x = 200 - 72 - fonts::standard_text_width(table, "ab", 8);
    EXPECT_NE(unit.find(fmt::format("1 0 0 1 {} 257.6 Tm (ab)", format_number(x))), std::string::npos)
        << c.name << ": " << unit;
  }
}

TEST(HeaderFooter, ReplaceRemovesThePreviousHeaderAndShrink) {
  cos::Document doc = header_pages_doc(2);
  HeaderFooterSpec spec;
  spec.header_center = "one";
  spec.shrink = true;
  ASSERT_TRUE(add(doc, spec, {0, 1}));
  EXPECT_EQ(header_marks(doc, 0).size(), 2u);  // the shrink and the unit

  // Without replace a second header goes on top of the first, and its
  // shrink goes in front of the first shrink.
  spec.header_center = "two";
  // The second header without replace goes into a copy, so that the replace step further down
  // starts from a document with just the first header.
  cos::Document twice = doc;
  ASSERT_TRUE(add(twice, spec, {0}));
  const std::vector<std::string> stacked = header_marks(twice, 0);
  ASSERT_EQ(stacked.size(), 4u);
  // A shrink mark ends with its matrix and no Q, because it has to stay in force for the content
  // after it. That ending is what identifies it here.
  EXPECT_TRUE(stacked[0].ends_with(" cm\n"));
  EXPECT_TRUE(stacked[1].ends_with(" cm\n"));
  EXPECT_NE(stacked[2].find("(one)"), std::string::npos);
  EXPECT_NE(stacked[3].find("(two)"), std::string::npos);

  // With replace only the new header and its one shrink stay on page 1;
  // page 2 keeps its own.
  ASSERT_TRUE(add(doc, spec, {0}, true));
  const std::vector<std::string> replaced = header_marks(doc, 0);
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_TRUE(replaced[0].ends_with(" cm\n"));
  EXPECT_NE(replaced[1].find("(two)"), std::string::npos);
  EXPECT_NE(unit_of(doc, 1).find("(one)"), std::string::npos);
  EXPECT_EQ(header_marks(doc, 1).size(), 2u);
}

// Taking the header off must bring back the same Contents entries, whatever had to be put around
// the content. The unbalanced case leaves a q and a marked section open, which must not leak into
// the header or block its removal.
TEST(HeaderFooter, RemovalGivesBackThePagesContents) {
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"complete groups", "q 0 0 1 rg 0 0 20 20 re f Q"},
      {"loose drawing", "0 0 1 rg 0 0 20 20 re f"},
      {"unbalanced", "q 0.5 0 0 0.5 0 0 cm /P BMC 0 0 20 20 re f"},
      {"no content", ""},
  };
  for (const Case& c : cases) {
    // Both ways are tried, because a shrink puts further streams in front of the page's own
    // content, and these have to go as well.
    for (const bool shrink : {false, true}) {
      cos::Document doc = header_pages_doc(1, "/MediaBox [0 0 200 300]", c.content);
      const std::string before = header_contents_of_all(doc);
      HeaderFooterSpec spec;
      spec.footer_center = "<<Page 1 of n>>";
      spec.shrink = shrink;
      ASSERT_TRUE(add(doc, spec, {0})) << c.name;
      // Without this check a call that added nothing would pass the comparison below.
      ASSERT_NE(unit_of(doc, 0), "<none>");
      auto removed = place::remove_marks_of_kind(doc, page_id(0), place::kHeaderFooter);
      ASSERT_TRUE(removed) << c.name;
      EXPECT_EQ(header_contents_of_all(doc), before) << c.name << (shrink ? " shrunk" : "");
    }
  }
}

TEST(HeaderFooter, RemoveMarksOfOneKindFromTheGivenPages) {
  // Three pages with a shrunk header and a watermark on top of each.
  auto marked = [] {
    cos::Document doc = header_pages_doc(3);
    HeaderFooterSpec spec;
    spec.footer_left = "<<1>>";
    spec.shrink = true;
    EXPECT_TRUE(add(doc, spec, {0, 1, 2}));
    for (const pages::PageEntry& page : pages::list(doc)) {
      // "q Q" is the smallest complete group. It draws nothing, as only the number and kind of the
      // marks matter here.
      EXPECT_TRUE(
          place::place_on_top(doc, page, place::kWatermark, cos::as_bytes(std::string_view("q Q")), false));
    }
    return doc;
  };
  struct Case {
    std::string name;
    std::vector<std::size_t> pages;
    MarkKind kind;
    // On success the result is the number of streams removed from all the given pages together.
    // The first case takes two from each of two pages, which makes 4.
    std::expected<std::size_t, Error> result;
    // Mark streams left on each page.
    std::vector<std::size_t> left;
  };
  const std::vector<Case> cases = {
      // The shrink and the unit go; the wrapper stays under the watermark.
      {"headers of two pages", {0, 2}, MarkKind::HeaderFooter, 4, {1, 3, 1}},
      {"watermarks", {1}, MarkKind::Watermark, 1, {3, 2, 3}},
      {"nothing of that kind", {0, 1, 2}, MarkKind::Background, 0, {3, 3, 3}},
      {"no pages", {}, MarkKind::HeaderFooter, 0, {3, 3, 3}},
      {"a page past the end",
       {0, 3},
       MarkKind::HeaderFooter,
       std::unexpected(Error::page_does_not_exist(3)),
       {3, 3, 3}},
  };
  for (const Case& c : cases) {
    cos::Document doc = marked();
    // Value or error is compared as a whole. The case with page index 3 also expects page 0 to
    // keep its three marks, so the pages are checked before any mark is removed.
    EXPECT_EQ(remove_marks(doc, c.pages, c.kind), c.result) << c.name;
    for (std::size_t i = 0; i < 3; ++i) {
      auto marks = place::list_marks(doc, page_id(i));
      ASSERT_TRUE(marks);
      EXPECT_EQ(marks->size(), c.left[i]) << c.name << " page " << i;
    }
  }

  // Both kinds gone: the page's own content stands alone again.
  cos::Document doc = marked();
  const std::vector<std::size_t> all{0, 1, 2};
  EXPECT_EQ(remove_marks(doc, all, MarkKind::Watermark), 3u);
  // This time each page gives up four streams, 3 × 4 = 12, and not two as in the first case above.
  // No watermark is left that needs the wrapper around the page's content, so its two streams go
  // too and are counted.
  EXPECT_EQ(remove_marks(doc, all, MarkKind::HeaderFooter), 12u);
  cos::Document plain = header_pages_doc(3);
  EXPECT_EQ(header_contents_of_all(doc), header_contents_of_all(plain));
}

// --- Shrinking --------------------------------------------------------

TEST(HeaderFooterShrink, MatrixMovesTheDisplayedPageIntoTheFreeRoom) {
  // Applied after the page's view matrix, the shrink must equal scaling the
  // displayed page by k about its lower left corner and moving it by
  // (tx, bottom room), for every rotation and a box away from the origin.
  struct Case {
    std::string page;
    bool footer;
    // Width and height are those of the page as shown: a rotation by 90 or 270 swaps them, and
    // UserUnit 2 doubles them, so the last case turns 200 x 300 into 600 x 400.
    double width;   // displayed
    double height;  // displayed
  };
  const std::vector<Case> cases = {
      {"/MediaBox [0 0 200 300]", true, 200, 300},
      {"/MediaBox [0 0 200 300]", false, 200, 300},
      {"/MediaBox [10 20 210 320] /Rotate 90", true, 300, 200},
      {"/MediaBox [10 20 210 320] /Rotate 180", true, 200, 300},
      {"/MediaBox [10 20 210 320] /Rotate 270 /UserUnit 2", true, 600, 400},
  };
  for (const Case& c : cases) {
    cos::Document doc = header_pages_doc(1, c.page);
    const std::vector<pages::PageEntry> list = pages::list(doc);
    HeaderFooterSpec spec;
    spec.font_size = 10;
    spec.shrink = true;
    spec.header_left = "one line";
    // Without a footer no room is kept at the bottom, and the content shrinks toward the lower
    // edge of the page.
    if (c.footer) spec.footer_right = "two\nlines";
    auto matrix = shrink_page_content(0, spec, list, doc);
    // The call gives a result that may hold an error and, inside it, a matrix that may be absent.
    // Both must be there before the double dereference below.
    ASSERT_TRUE(matrix && *matrix) << c.page;
    const auto [sa, sb, sc, sd, se, sf] = **matrix;
    // The scale is the same in both directions and the rotations are multiples of 90 degrees, so
    // the matrix has no rotation or skew of its own. Only its translation depends on how the page
    // is turned.
    EXPECT_EQ(sb, 0);
    EXPECT_EQ(sc, 0);
    EXPECT_DOUBLE_EQ(sa, sd);

    // Top room 36 + 10 + 5; bottom room 36 + 8 + 12 + 5 with the footer.
    const double bottom_room = c.footer ? 61 : 0;
    // The height decides the scale, here (300 - 51 - 61) / 300 = 188/300 for the first case. For
    // the page turned by 90 degrees it is (200 - 112) / 200 = 0.44.
    const double k = (c.height - 51 - bottom_room) / c.height;
    EXPECT_DOUBLE_EQ(sa, k) << c.page;
    // What the narrower content leaves free is split evenly: 200 × 188/300 is 125.33, which leaves
    // 37.33 on each side.
    const double tx = (c.width - c.width * k) / 2;
    const pages::Matrix view = pages::display_geometry(list[0].dictionary, doc);
    auto apply = [](const std::array<double, 6>& m, double x, double y) {
      return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };
    // Three points that are not on one line determine an affine map, so agreement at these three
    // means agreement everywhere.
    for (const auto& [px, py] : std::vector<std::pair<double, double>>{{0, 0}, {c.width, 0}, {30, 70}}) {
      const auto [ux, uy] = apply(view, px, py);
      // The view matrix takes a displayed point to the page's own coordinates. Shrinking after it
      // must land where the view takes the point that was already scaled and moved on the
      // displayed page.
      const auto shrunk = apply(**matrix, ux, uy);
      const auto expected = apply(view, k * px + tx, k * py + bottom_room);
      EXPECT_NEAR(shrunk.first, expected.first, 1e-9) << c.page;
      EXPECT_NEAR(shrunk.second, expected.second, 1e-9) << c.page;
    }
  }
}

using testing_render::render_page;

// Pixels are four bytes each, with rows counted from the top. The colour must match exactly, so a
// pixel at an edge that is only partly blue counts as not blue.
bool is_blue(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
  return raster.pixels[at] == 0 && raster.pixels[at + 1] == 0 && raster.pixels[at + 2] == 255;
}

TEST(HeaderFooterShrink, PagesOwnContentIsShrunkWhateverItsShape) {
  // A page painted blue all over; with a header and footer of size 10 and
  // margins of 36 the content is scaled into 61..249 (raster rows 51..239),
  // centred. Content made of complete groups needs no wrapper for marks,
  // and complete groups in front of loose content stay outside the wrapper
  // marks need: both are wrapped for the shrink so that it reaches them.
  const std::string blue = "0 0 1 rg 0 0 200 300 re f";
  const std::vector<std::vector<std::string>> cases = {
      {blue},
      {"q " + blue + " Q"},
      {"q " + blue + " Q", "0 1 0 rg 100 150 1 1 re f"},
      {"q " + blue + " Q", "q 0 1 0 rg 100 150 1 1 re f"},
  };
  for (const std::vector<std::string>& streams : cases) {
    cos::Document doc = header_pages_doc(1, "/MediaBox [0 0 200 300]", "");
    std::string refs;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // The streams take object numbers from kFirstContent up, which were left free because the
      // document was built without content. The page is then rewritten to list them all as an
      // array.
      const auto number = static_cast<std::uint32_t>(kFirstContent + i);
      doc.set_object(
          number, 0,
          Object::stream(cos::Stream::create({}, cos::Bytes(streams[i].begin(), streams[i].end()))));
      refs += fmt::format("{} 0 R ", number);
    }
    doc.set_object(
        kFirstPage, 0,
        objects::parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents [" + refs + "] >>"));
    const std::string before = header_contents_of_all(doc);
    const std::string name = streams.back();
    HeaderFooterSpec spec;
    spec.font_size = 10;
    spec.shrink = true;
    // The text stays clear of the sampled column 100: "top" starts at 72 and is about 14 wide, and
    // the footer lines end at 128 and are at most about 21 wide.
    spec.header_left = "top";
    spec.footer_right = "two\nlines";
    ASSERT_TRUE(add(doc, spec, {0}));
    const render::Raster raster = render_page(doc);
    ASSERT_EQ(raster.width, 200u);
    ASSERT_EQ(raster.height, 300u);
    EXPECT_TRUE(is_blue(raster, 100, 100)) << name;
    // The content's upper edge is at row 300 - 249 = 51 and its lower edge at 300 - 61 = 239. Rows
    // 45 and 245 lie just outside and 56 and 234 just inside, so an error of some six points in
    // scale or offset is caught.
    EXPECT_FALSE(is_blue(raster, 100, 45)) << name;
    EXPECT_TRUE(is_blue(raster, 100, 56)) << name;
    EXPECT_TRUE(is_blue(raster, 100, 234)) << name;
    EXPECT_FALSE(is_blue(raster, 100, 245)) << name;
    // Horizontally centred: 188/300 of the width, 37.3 points each side.
    EXPECT_FALSE(is_blue(raster, 30, 100)) << name;
    // The content covers x from 37.3 to 162.7, so 45 is inside while 30 and 170 are outside.
    // Scaling toward the left edge instead of the centre would turn column 30 blue.
    EXPECT_TRUE(is_blue(raster, 45, 100)) << name;
    EXPECT_FALSE(is_blue(raster, 170, 100)) << name;

    // Taking the header off takes the wrappers with it.
    ASSERT_TRUE(place::remove_marks_of_kind(doc, page_id(0), place::kHeaderFooter));
    EXPECT_EQ(header_contents_of_all(doc), before) << name;
  }
}

// --- Rotated pages ----------------------------------------------------

TEST(HeaderFooterRotated, TextStaysUprightAlongTheDisplayedEdges) {
  struct Case {
    std::string page;
    float width;   // displayed
    float height;  // displayed
  };
  const std::vector<Case> cases = {
      {"/MediaBox [0 0 200 300]", 200, 300},
      {"/MediaBox [0 0 200 300] /Rotate 90", 300, 200},
      {"/MediaBox [50 50 250 350] /Rotate 180", 200, 300},
      {"/MediaBox [0 0 200 300] /Rotate 270", 300, 200},
  };
  for (const Case& c : cases) {
    // The page has no content of its own, so the six glyphs found later can only come from the
    // header and footer.
    cos::Document doc = header_pages_doc(1, c.page, "");
    HeaderFooterSpec spec;
    spec.font_size = 10;
    // The first two margins are top and bottom, the last two left and right. They are measured on
    // the page as displayed, whatever its rotation.
    spec.margins = {20, 20, 30, 30};
    spec.header_left = "TOP";
    spec.footer_right = "END";
    ASSERT_TRUE(add(doc, spec, {0}));

    // The document is saved and opened again, so the positions are those a viewer gets from the
    // file.
    auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
    ASSERT_TRUE(bytes);
    render::RenderSession session(cos::ByteBuffer::make(bytes->begin(), bytes->end()), {});
    auto text = session.page_text(0, {});
    ASSERT_TRUE(text) << text.error();
    const render::text::PageText& page = **text;
    // The header must come before the footer in reading order. On a turned page this only holds if
    // both were placed along the displayed edges.
    EXPECT_EQ(render::text::text_of_range(page, 0, page.glyphs.size()), "TOP\nEND") << c.page;
    ASSERT_EQ(page.glyphs.size(), 6u);
    for (const auto& glyph : page.glyphs) {
      // A direction of (1, 0) means that the text runs left to right as seen. Text laid out
      // without regard to Rotate 90 would run along the y axis instead.
      EXPECT_NEAR(glyph.direction.x, 1, 1e-4) << c.page;
      EXPECT_NEAR(glyph.direction.y, 0, 1e-4) << c.page;
    }
    // View space runs downward from the displayed top: the header's
    // baseline is 20 + 8 below the top, the footer's 20 above the bottom.
    const auto& first = page.glyphs.front();
    const auto& last = page.glyphs.back();
    EXPECT_NEAR(first.x0, 30, 1) << c.page;
    EXPECT_LT(first.y0, 28) << c.page;
    // The lower edge of a glyph's box need not be the baseline, as the box may reach below it,
    // hence the tolerance of 3 here and for the footer. The sides are held to 1.
    EXPECT_NEAR(first.y1, 28, 3) << c.page;
    EXPECT_NEAR(last.x1, c.width - 30, 1) << c.page;
    EXPECT_NEAR(last.y1, c.height - 20, 3) << c.page;
  }
}

}  // namespace
}  // namespace vexa::edit::apply
