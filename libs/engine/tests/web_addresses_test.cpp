/*
 * Tests how web and mail addresses are found in a page's text and how those already under a link
 * are dropped. The tests go from the inside out: glyphs become characters, characters become
 * addresses with rectangles, drop_linked removes the covered rectangles, and the last test runs
 * the whole path on a PDF opened in a session. Hand-made pages from page_of give exact
 * coordinates; the real PDF is checked with loose bounds.
 */
#include "engine/web_addresses.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/pdf_builder.hpp"

namespace vexa::engine::view {
namespace {

// A page text of one glyph per character, each 5 wide and 12 high: a space
// in `text` sets the next glyph's space-before flag, a line break starts a
// new line 20 lower.
render::text::PageText page_of(const std::string& text) {
  render::text::PageText page;
  float x = 10;
  float y = 10;
  std::uint32_t line = 0;
  bool space = false;
  for (char c : text) {
    // A space makes no glyph and does not move x, so in "ab c" the c starts at 20, just where the
    // b ends. Only the flag tells that a space was there.
    if (c == ' ') {
      space = true;
      continue;
    }
    if (c == '\n') {
      ++line;
      x = 10;
      y += 20;
      continue;
    }
    render::text::Glyph glyph;
    glyph.text = std::string(1, c);
    glyph.x0 = x;
    glyph.x1 = x + 5;
    glyph.y0 = y;
    glyph.y1 = y + 12;
    page.glyphs.push_back(glyph);
    page.line_ids.push_back(line);
    page.space_before.push_back(space ? 1 : 0);
    space = false;
    x += 5;
  }
  return page;
}

// The size check comes first because the loop reads both lists by the same index. A failed ASSERT
// leaves only this helper, not the test that called it.
void expect_rects_near(const std::vector<Rect>& actual, const std::vector<Rect>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(actual[i][k], expected[i][k], 1e-4) << i << " " << k;
  }
}

// A 200 × 100 page without rotation.
const render::PageInfo kPage{.x0 = 0, .y0 = 0, .x1 = 200, .y1 = 100, .width = 200, .height = 100};

TEST(PageCharacters, SpacesFromFlagsLineChangesAndWhiteSpace) {
  render::text::PageText page = page_of("ab c\nd");
  page.glyphs[1].text = "b\u00A0";  // a glyph ending in a no-break space
  const PageCharacters characters = page_characters(page);
  // The flagged glyph after the no-break space gets no second space.
  EXPECT_EQ(characters.chars, U"ab c d");
  constexpr std::size_t none = PageCharacters::kNoGlyph;
  // There is one entry per character. Glyph 1 holds two characters and so appears twice, its
  // no-break space read as a plain one; the space made by the line change belongs to no glyph.
  EXPECT_EQ(characters.glyphs, (std::vector<std::size_t>{0, 1, 1, 2, none, 3}));
}

TEST(PageCharacters, LineIdsThatEndEarly) {
  render::text::PageText page = page_of("abcd");
  // Now only a and b have a line id. The missing ids count as a line different from the first but
  // equal to each other, which gives one space before c and none before d.
  page.line_ids.resize(2);
  EXPECT_EQ(page_characters(page).chars, U"ab cd");
  EXPECT_EQ(page_characters(render::text::PageText{}).chars, U"");
}

TEST(AddressesOnPage, OneRectanglePerLineInUserSpace) {
  const std::vector<WebAddress> found = addresses_on_page(2, page_of("see www.a.com\nmail x@y.org."), kPage);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].page, 2u);
  EXPECT_EQ(found[0].text, "http://www.a.com");
  // Glyphs 3 to 11 of the first line: x 25 to 70, view y 10 to 22.
  expect_rects_near(found[0].rects, {{25, 78, 70, 90}});
  EXPECT_EQ(found[1].text, "mailto:x@y.org");
  // The second line has view y 30 to 42, which on a page 100 high turns into 58 to 70. "mail"
  // takes four glyphs, so the address starts at 10 + 4 * 5 = 30 and its seven glyphs end at 65;
  // the full stop after it is left out.
  expect_rects_near(found[1].rects, {{30, 58, 65, 70}});
}

TEST(AddressesOnPage, ConsecutiveLinesAreNotJoined) {
  const std::vector<WebAddress> found = addresses_on_page(0, page_of("www.a.com\nwww.b.com"), kPage);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].text, "http://www.a.com");
  EXPECT_EQ(found[1].text, "http://www.b.com");
}

TEST(DropLinked, StrictOverlapOnTheSamePage) {
  struct Case {
    const char* name;
    std::uint64_t link_page;
    std::array<double, 4> link_rect;
    bool kept;
  };
  // The address lies at x 25 to 70 and y 78 to 90. A link that starts exactly at 70 or 90 shares
  // only an edge with it and does not count as overlapping.
  const Case cases[] = {
      {"overlapping", 0, {60, 80, 100, 85}, false},
      {"covering", 0, {0, 0, 200, 100}, false},
      {"touching the right edge", 0, {70, 78, 90, 90}, true},
      {"touching the top edge", 0, {25, 90, 70, 95}, true},
      {"on another page", 1, {0, 0, 200, 100}, true},
  };
  for (const Case& c : cases) {
    std::vector<WebAddress> addresses{{0, "http://www.a.com", {{25, 78, 70, 90}}}};
    annot::links::LinkInfo link;
    link.page = c.link_page;
    link.rect = c.link_rect;
    drop_linked(addresses, std::span(&link, 1));
    // An address goes away altogether once its last rectangle is dropped.
    EXPECT_EQ(addresses.size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(DropLinked, KeepsTheRectanglesOutsideLinks) {
  std::vector<WebAddress> addresses{{0, "http://www.a.com", {{0, 50, 40, 60}, {0, 30, 20, 40}}}};
  annot::links::LinkInfo link;
  // The link spans y 45 to 65 and takes the rectangle at 50 to 60, but not the one at 30 to 40.
  // Its page is not set, so the test relies on the default being page 0.
  link.rect = {0, 45, 100, 65};
  drop_linked(addresses, std::span(&link, 1));
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].rects, (std::vector<Rect>{{0, 30, 20, 40}}));
}

TEST(FindWebAddresses, ReadsEveryPageAndSkipsLinkedPlaces) {
  // Page 1 shows an address under a link, page 2 the same address without
  // one, page 3 no address.
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R "
      ">> >> /Contents {} 0 R {}>>";
  const auto text = [](const char* shown) {
    return testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td ({}) Tj ET", shown));
  };
  // Objects are numbered from 1 in this order, so the pages are 4, 6 and 8, each followed by its
  // content stream, and the number given to each page must be that of the next object.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format(fmt::runtime(page), 5, "/Annots [<< /Subtype /Link /Rect [0 0 200 100] >>] "),
      text("see www.example.com"),
      fmt::format(fmt::runtime(page), 7, ""),
      text("see www.example.com"),
      fmt::format(fmt::runtime(page), 9, ""),
      text("nothing here"),
  });
  Session session;
  const auto id = session.open_document("a.pdf", std::nullopt, testing::shared(pdf));
  ASSERT_TRUE(id.has_value());

  const std::vector<WebAddress> found = find_web_addresses(session, *id);
  ASSERT_EQ(found.size(), 1u);
  // Pages count from 0 here, so this is the second page, the one without a link.
  EXPECT_EQ(found[0].page, 1u);
  EXPECT_EQ(found[0].text, "http://www.example.com");
  ASSERT_EQ(found[0].rects.size(), 1u);
  const Rect& rect = found[0].rects[0];
  // 12-point text set at (10, 50): the address starts after "see ".
  EXPECT_GT(rect[0], 20);
  EXPECT_LT(rect[2], 200);
  // The baseline is at 50, so the rectangle has to start below it and reach well above it.
  EXPECT_LT(rect[1], 50);
  EXPECT_GT(rect[3], 55);

  // An id that no document has gives an empty list.
  EXPECT_TRUE(find_web_addresses(session, *id + 1).empty());
}

}  // namespace
}  // namespace vexa::engine::view
