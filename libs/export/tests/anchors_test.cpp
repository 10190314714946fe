#include "export/layout/anchors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/docx.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/odt.hpp"
#include "export/tests/office_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

TEST(LinkedPage, ReadsOnlyThePagesOwnTargets) {
  struct Case {
    std::string_view target;
    std::optional<std::size_t> page;
  };
  const Case cases[] = {
      {"#page-1", 1},       {"#page-12", 12},  {"#page-0", std::nullopt},          {"#page-01", std::nullopt},
      {"#page-", std::nullopt}, {"#page-2x", std::nullopt}, {"#page--2", std::nullopt},
      {"#page-1234567890", std::nullopt},     {"https://example.org/#page-1", std::nullopt},
      {"#Page-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(linked_page(c.target), c.page) << c.target;
  EXPECT_EQ(page_link_target(3), "#page-3");
}

// Three pages of one line each; the first line links to the third page,
// the second to a page past the last one.
std::vector<PageContent> linked_document() {
  std::vector<PageContent> pages(3);
  const char* texts[] = {"See the results", "Nowhere", "Results"};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    TextRun run;
    run.text = texts[p];
    run.x0 = 72;
    run.y0 = 700;
    run.x1 = 160;
    run.y1 = 710;
    run.size = 10;
    pages[p].runs.push_back(run);
    pages[p].width = 612;
    pages[p].height = 792;
  }
  pages[0].links.push_back(Link{70, 698, 162, 712, page_link_target(3)});
  pages[1].links.push_back(Link{70, 698, 162, 712, page_link_target(4)});
  return pages;
}

TEST(PageAnchors, StandWhereTheLinkedPagesBegin) {
  const std::vector<PageContent> pages = linked_document();
  const std::string html = write_html(pages, "T", true);
  EXPECT_NE(html.find("<p><a href=\"#page-3\">See the results</a></p>\n"), std::string::npos) << html;
  EXPECT_NE(html.find("<hr>\n<div id=\"page-3\"></div>\n<p>Results</p>\n"), std::string::npos) << html;
  EXPECT_EQ(html.find("id=\"page-1\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"page-4\""), std::string::npos);

  EXPECT_EQ(write_markdown(pages),
            "[See the results](#page-3)\n\n---\n\n[Nowhere](#page-4)\n\n---\n\n<a id=\"page-3\"></a>\n\nResults\n");
  // No link, no anchor.
  std::vector<PageContent> plain = linked_document();
  for (PageContent& page : plain) page.links.clear();
  EXPECT_EQ(write_markdown(plain), "See the results\n\n---\n\nNowhere\n\n---\n\nResults\n");
}

// The office documents keep a link to another page as an internal link to
// a bookmark where that page begins, flowing or fixed; a page no link
// leads to gets no bookmark, and a link past the last page none either.
TEST(PageAnchors, OfficeDocumentsLinkToABookmarkAtTheLinkedPage) {
  for (const bool fixed : {false, true}) {
    std::vector<PageContent> pages = linked_document();
    for (PageContent& page : pages) page.fixed = fixed;
    const std::string docx = testing::Package(write_docx(pages, "T")).part("word/document.xml");
    if (!fixed) {
      EXPECT_NE(
          docx.find(
              "<w:hyperlink w:anchor=\"page-3\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>"),
          std::string::npos)
          << docx;
      EXPECT_EQ(docx.find("w:anchor=\"page-4\""), std::string::npos) << docx;
    }
    const std::size_t bookmark =
        docx.find("<w:bookmarkStart w:id=\"0\" w:name=\"page-3\"/><w:bookmarkEnd w:id=\"0\"/>");
    ASSERT_NE(bookmark, std::string::npos) << docx;
    // In the third page's first paragraph, after its properties.
    EXPECT_LT(docx.find("Nowhere"), bookmark);
    EXPECT_TRUE(docx.compare(bookmark - 5, 5, "<w:p>") == 0 || docx.compare(bookmark - 8, 8, "</w:pPr>") == 0)
        << docx;
    EXPECT_EQ(docx.find("w:name=\"page-1\""), std::string::npos);

    const std::string odt = testing::Package(write_odt(pages, "T")).part("content.xml");
    if (!fixed) {
      EXPECT_NE(odt.find("<text:a xlink:type=\"simple\" xlink:href=\"#page-3\"><text:span"),
                std::string::npos)
          << odt;
    }
    const std::size_t odt_bookmark = odt.find("<text:bookmark text:name=\"page-3\"/>");
    ASSERT_NE(odt_bookmark, std::string::npos) << odt;
    EXPECT_LT(odt.find("Nowhere"), odt_bookmark);
    EXPECT_EQ(odt.find("text:name=\"page-1\""), std::string::npos);
  }
}

}  // namespace
}  // namespace vexa::exporting::layout
