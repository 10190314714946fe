/*
 * Checks the reading side of the annotation library: error texts, the walk over the page tree, the
 * link listing and the search for addresses in plain text. The PDF tests write small object lists
 * by hand, many of them damaged on purpose, and expect bad entries to be skipped or given
 * defaults. The listing builds on the page walk, so its page numbers are positions in that walk.
 * The address search needs no document and works on UTF-32 text.
 */
#include "annot/links/links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/error.hpp"
#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;

// Keeps the order and drops the generation numbers, so a failed comparison shows short lists.
std::vector<std::uint32_t> numbers(const std::vector<cos::ObjectId>& ids) {
  std::vector<std::uint32_t> out;
  for (const cos::ObjectId& id : ids) out.push_back(id.number);
  return out;
}

TEST(AnnotError, Texts) {
  struct Case {
    Error error;
    std::string text;
  };
  // The factories take numbers from 0 and the texts count from 1: comment_missing(0, 4) is comment
  // 5 on page 1. The largest number can't be raised without wrapping to 0, so it is printed as it
  // is. An error from cos keeps its own text.
  const Case cases[] = {
      {Error::no_page_tree(), "the document has no page tree"},
      {Error::page_missing(2), "page 3 does not exist"},
      {Error::page_missing(UINT64_MAX), "page 18446744073709551615 does not exist"},
      {Error::comment_missing(0, 4), "there is no comment 5 on page 1"},
      {Error::invalid("choose a page or a web address"), "choose a page or a web address"},
      {Error::cannot_restyle("Polygon"),
       "Polygon comments can't be restyled yet (their appearance can't be regenerated)"},
      {Error::model_too_large(2000, 1000), "the 3D model is 2000 bytes; the largest accepted is 1000"},
      {Error::cos(cos::Error::missing(7)), cos::Error::missing(7).fmt()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
}

TEST(PageIds, WalksKidsInOrderOnceEach) {
  // 2 is the root; 3 holds a page and points back to the root (a cycle);
  // page 5 is named twice; 6 is a /Page that also has /Kids; 7 has no /Kids
  // and no /Type; 8 is a direct dictionary, which is skipped; 9 is missing.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 5 0 R 7 0 R << /Type /Page >> 9 0 R] >>",
      "<< /Type /Pages /Kids 4 0 R >>",
      "[5 0 R 2 0 R]",
      "<< /Type /Page >>",
      "<< /Type /Page /Kids [7 0 R] >>",
      "<< >>",
  });
  const cos::Document document = open(pdf);
  const auto ids = page_ids(document);
  ASSERT_TRUE(ids.has_value());
  // From the root, 3 leads through the indirect array 4 to page 5 and back to 2, which was already
  // visited. Then come 6, a page by its /Type, the repeated 5, which is skipped, and 7, a page
  // because it has no /Kids.
  EXPECT_EQ(numbers(*ids), (std::vector<std::uint32_t>{5, 6, 7}));
}

TEST(PageIds, NoPageTree) {
  // /Pages is absent, a direct dictionary, or a number. Without a reference to follow, the result
  // is an error, not an empty list.
  const char* catalogs[] = {"<< /Type /Catalog >>", "<< /Type /Catalog /Pages << /Kids [] >> >>",
                            "<< /Type /Catalog /Pages 5 >>"};
  for (const char* catalog : catalogs) {
    const cos::Document document = open(testing::make_pdf({catalog}));
    const auto ids = page_ids(document);
    ASSERT_FALSE(ids.has_value()) << catalog;
    EXPECT_EQ(ids.error().kind(), Error::Kind::NoPageTree);
  }
}

TEST(ListLinks, ReadsPlaceTargetAndBorder) {
  // Pages 3 and 4. Page 3's /Annots: a link to page 4 (entry 0), a text note
  // (1), a link with a named destination and a reversed rectangle (2), the
  // first link again (3, listed once), an inline link with a web address
  // (4), a link whose /Rect has three numbers (5). Page 4's /Annots is an
  // indirect array holding a launch action link and a URI action without
  // URI.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
      "<< /Type /Page /Annots [5 0 R 6 0 R 7 0 R 5 0 R << /Subtype /Link /Rect [0 0 1 1] /A << /S /URI "
      "/URI (http://a.example/\xE9) >> /BS << /W 2 /S /D >> /H /O >> 8 0 R] >>",
      "<< /Type /Page /Annots 9 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 20 30 40] /Dest [4 0 R /Fit] /Border [0 0 0] /C [0.5] "
      "/H /N >>",
      "<< /Subtype /Text /Rect [0 0 5 5] >>",
      "<< /Subtype /Link /Rect [300 700 100 650] /Dest /Chapter1 /C [1 0 0] /H /I >>",
      "<< /Subtype /Link /Rect [1 2 3] /Dest [0 /Fit] >>",
      "[10 0 R 11 0 R]",
      "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch >> /Border [1 1 3] /H /X >>",
      "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /URI >> /BS 12 0 R >>",
      "<< /W 0 /S /U >>",
  });
  const std::vector<links::LinkInfo> listed = links::list_links(open(pdf));
  // Entries 0, 2 and 4 of the first page and both of the second. The repeat of object 5 and the
  // link with the short /Rect are left out.
  ASSERT_EQ(listed.size(), 5u);

  using links::LinkHighlight;
  using links::ListedTarget;
  EXPECT_EQ(listed[0].page, 0u);
  // The index is the place in /Annots, not among the links, so the note at 1 makes the next link
  // 2.
  EXPECT_EQ(listed[0].index, 0u);
  EXPECT_EQ(listed[0].id, (cos::ObjectId{5, 0}));
  EXPECT_EQ(listed[0].rect, (std::array<double, 4>{10, 20, 30, 40}));
  EXPECT_EQ(listed[0].target, ListedTarget::to_page(1));
  // The third number of /Border is the width; 0 hides the border, yet the width is reported as 1.
  EXPECT_FALSE(listed[0].visible);
  EXPECT_EQ(listed[0].width, 1);
  // One number in /C is not an RGB colour, so the default blue is reported.
  EXPECT_EQ(listed[0].colour, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(listed[0].highlight, LinkHighlight::None);

  EXPECT_EQ(listed[1].index, 2u);
  EXPECT_EQ(listed[1].rect, (std::array<double, 4>{100, 650, 300, 700}));
  EXPECT_EQ(listed[1].target, ListedTarget::other("named destination"));
  // With neither /Border nor /BS the border counts as visible.
  EXPECT_TRUE(listed[1].visible);
  EXPECT_EQ(listed[1].colour, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(listed[1].highlight, LinkHighlight::Invert);

  EXPECT_EQ(listed[2].index, 4u);
  // An inline link has no object of its own, so page and index are the way to name it.
  EXPECT_FALSE(listed[2].id.has_value());
  // The lone byte E9 is not valid UTF-8 and is read as U+FFFD, which is EF BF BD.
  EXPECT_EQ(listed[2].target, ListedTarget::web_address("http://a.example/\xEF\xBF\xBD"));
  EXPECT_EQ(listed[2].width, 2);
  EXPECT_TRUE(listed[2].dashed);
  EXPECT_EQ(listed[2].highlight, LinkHighlight::Outline);

  EXPECT_EQ(listed[3].page, 1u);
  EXPECT_EQ(listed[3].index, 0u);
  EXPECT_EQ(listed[3].target, ListedTarget::other("Launch"));
  EXPECT_EQ(listed[3].width, 3);
  // An unknown /H value falls back to Invert.
  EXPECT_EQ(listed[3].highlight, LinkHighlight::Invert);

  // A URI action without /URI is still a web link, with an empty address, so it is not reported as
  // "other".
  EXPECT_EQ(listed[4].target, ListedTarget::web_address(""));
  // /BS is a reference here and is followed. Width 0 hides the border, but the underline style is
  // still read.
  EXPECT_FALSE(listed[4].visible);
  EXPECT_TRUE(listed[4].underline);
}

// page_ids fails on such a document; the listing turns that into no links.
TEST(ListLinks, EmptyWithoutPageTree) {
  EXPECT_TRUE(links::list_links(open(testing::make_pdf({"<< /Type /Catalog >>"}))).empty());
}

TEST(FindUrls, Matches) {
  struct Case {
    // Positions count code points of this text, while the address is UTF-8: U+00FC is one position
    // but two bytes.
    std::u32string text;
    std::vector<links::UrlMatch> matches;
  };
  const Case cases[] = {
      {U"", {}},
      {U"See https://example.com/a.", {{4, 25, "https://example.com/a"}}},
      {U"at www.Example.org today", {{3, 18, "http://www.Example.org"}}},
      {U"(http://x.org/?q=1&r=2), next", {{1, 22, "http://x.org/?q=1&r=2"}}},
      {U"HTTP://EXAMPLE.COM", {{0, 18, "HTTP://EXAMPLE.COM"}}},
      {U"http://localhost and www.a. and www.ab", {}},
      {U"xhttp://example.com", {}},
      {U"mail me at jo.smith+x@mail.example.co.uk.", {{11, 40, "mailto:jo.smith+x@mail.example.co.uk"}}},
      {U"a..b@x.com .a@x.com a.@x.com a@localhost a@x.c a@-x.com a@x.com_", {}},
      {U"name.first.last@x.com", {{0, 21, "mailto:name.first.last@x.com"}}},
      {U"www.example.com\u3000next", {{0, 15, "http://www.example.com"}}},
      {U"www.example.com\u00A0next", {{0, 15, "http://www.example.com"}}},
      {U"www.b\u00FCcher.de/x",
       {{0, 15,
         "http://www.b\xC3\xBC"
         "cher.de/x"}}},
      {U"www.a.de a@b.de", {{0, 8, "http://www.a.de"}, {9, 15, "mailto:a@b.de"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(links::find_urls(c.text), c.matches) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(FindUrls, EmailLengthLimits) {
  // 64 characters before the @ and 63 in a host label are the longest accepted. One more gives no
  // match at all, not a match on the tail of the word.
  const std::u32string local64(64, U'a');
  EXPECT_EQ(links::find_urls(local64 + U"@x.com").size(), 1u);
  EXPECT_TRUE(links::find_urls(local64 + U"a@x.com").empty());
  const std::u32string label63(63, U'b');
  EXPECT_EQ(links::find_urls(U"a@" + label63 + U".com").size(), 1u);
  EXPECT_TRUE(links::find_urls(U"a@" + label63 + U"b.com").empty());
}

TEST(FindUrls, LongWordsStayLinear) {
  // A word of prefixes that never becomes an address: each position is
  // judged without rescanning the word.
  std::u32string text;
  // This makes 400,000 characters with 100,000 possible starts. Scanning to the end of the word
  // from each would take about 20 billion steps, which would show as a very long run, not as a
  // wrong result.
  for (int i = 0; i < 100'000; ++i) text += U"www-";
  EXPECT_TRUE(links::find_urls(text).empty());
}

}  // namespace
}  // namespace vexa::annot
