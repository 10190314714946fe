/*
 * Checks the HTML writer by comparing the exact text it returns. Some tests send page contents
 * through write_html, so layout and writer run together; others hand blocks built by BlockMaker to
 * html_from_layout, which leaves the layout step out. In both cases body_of checks and strips the
 * fixed head and tail, so an expectation lists only the markup between them. The flag passed last
 * selects simple mode, which drops the style sheet and the colours but keeps emphasis, spans and
 * links.
 */
#include "export/html.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace vexa::exporting {
namespace {

using testing::BlockMaker;
using testing::cell;
using testing::kBlue;
using testing::kRed;
using testing::layout_of;

constexpr std::string_view kStyle =
    "<style>body{max-width:46em;margin:2em auto;font-family:sans-serif;line-height:1.45}img{max-width:100%}"
    "hr{border:0;border-top:1px solid #ccc;margin:2em 0}table{border-collapse:collapse;margin:1em 0}"
    "td,th{border:1px solid #999;padding:2px 6px;vertical-align:top}</style>";
constexpr std::string_view kTail = "</body>\n</html>\n";

// The title goes in as given, so a caller passes it already escaped. The newlines around the style
// sheet stay in simple mode, which leaves an empty line there.
std::string head(std::string_view escaped_title, bool simple) {
  // The explicit std::string is needed because the conditional yields a string_view, which
  // operator+ does not join to a string.
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(escaped_title) +
         "</title>\n" + std::string(simple ? "" : kStyle) + "\n</head>\n<body>\n";
}

// The part of the page between the head and the tail.
std::string body_of(const std::string& page, bool simple) {
  // Callers must render with the title "T" and the same `simple` value, or the head will not
  // match.
  const std::string h = head("T", simple);
  EXPECT_TRUE(page.starts_with(h)) << page;
  EXPECT_TRUE(page.ends_with(kTail)) << page;
  // EXPECT_TRUE does not stop the function, and on a page shorter than head and tail the length
  // below would wrap around. The empty result then fails the caller's comparison too.
  if (!page.starts_with(h) || !page.ends_with(kTail)) return {};
  return page.substr(h.size(), page.size() - h.size() - kTail.size());
}

TEST(HtmlWriter, NoPagesGiveTheHeadAndTheTail) {
  // The rich expectations are built from kStyle, so a slip in its pieces shows up here as a plain
  // number.
  EXPECT_EQ(kStyle.size(), 268u);
  EXPECT_EQ(write_html({}, "A<B & C", false), head("A&lt;B &amp; C", false) + std::string(kTail));
  // Simple mode: an empty line where the style sheet stands.
  EXPECT_EQ(write_html({}, "T", true),
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>T</title>\n\n</head>\n<body>\n"
            "</body>\n</html>\n");
}

TEST(HtmlWriter, WritesPagesThroughTheLayout) {
  // "Hello" ends at 100 and "world" starts at 105, and that gap becomes the space between them.
  // The bytes 1, 2, 3 encode to AQID.
  EXPECT_EQ(body_of(write_html(testing::two_page_document(), "T", false), false),
            "<h1>Title</h1>\n<p>Hello world</p>\n<table>\n"
            "<tr><td>a1</td><td>b1</td><td>c1</td></tr>\n<tr><td>a2</td><td>b2</td><td>c2</td></tr>\n"
            "<tr><td>a3</td><td>b3</td><td>c3</td></tr>\n</table>\n<hr>\n<p>End.</p>\n"
            "<p><img alt=\"\" src=\"data:image/png;base64,AQID\"></p>\n");
}

TEST(HtmlWriter, ParagraphsAndHeadingsCarryEmphasisAndColours) {
  // Must outlive the cases, whose blocks point into its runs. Its deques keep those addresses
  // valid while later paragraphs are added.
  BlockMaker m;
  const bool B = true;
  struct Case {
    const char* what;
    std::vector<layout::Block> blocks;
    // The body expected with colours, then the one expected in simple mode. A block takes its
    // first run's colour, and a run that differs gets a span; 0.999 rounds to the byte 255, so it
    // equals 1 and needs none.
    std::string rich, simple;
  } cases[] = {
      {"black heading, bold not marked",
       {m.paragraph({{"Title ", B}, {"two", B}}, 1)},
       "<h1>Title two</h1>\n", "<h1>Title two</h1>\n"},
      {"red paragraph with a black run",
       {m.paragraph({{"red ", false, false, kRed}, {"black"}})},
       "<p style=\"color:#FF0000\">red <span style=\"color:#000000\">black</span></p>\n", "<p>red black</p>\n"},
      {"bold italic run in another colour",
       {m.paragraph({{"a "}, {"b", B, B, kBlue}})},
       "<p>a <span style=\"color:#0000FF\"><strong><em>b</em></strong></span></p>\n",
       "<p>a <strong><em>b</em></strong></p>\n"},
      {"coloured level-2 heading, italic kept",
       {m.paragraph({{"H", false, B, kBlue}}, 2)},
       "<h2 style=\"color:#0000FF\"><em>H</em></h2>\n", "<h2><em>H</em></h2>\n"},
      {"colours equal by their bytes", {m.paragraph({{"a", false, false, {1, 0, 0}}, {"b", false, false, {0.999, 0, 0}}})},
       "<p style=\"color:#FF0000\">ab</p>\n", "<p>ab</p>\n"},
      {"text is escaped, not trimmed",
       {m.paragraph({{" <a href=\"x\">it's</a> "}})},
       "<p> &lt;a href=&quot;x&quot;&gt;it's&lt;/a&gt; </p>\n", "<p> &lt;a href=&quot;x&quot;&gt;it's&lt;/a&gt; </p>\n"},
      {"page rules, also in a row",
       {m.paragraph({{"A"}}), m.page_break(), m.page_break(), m.paragraph({{"B"}})},
       "<p>A</p>\n<hr>\n<hr>\n<p>B</p>\n", "<p>A</p>\n<hr>\n<hr>\n<p>B</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(body_of(html_from_layout(layout_of(c.blocks), "T", false), false), c.rich);
    EXPECT_EQ(body_of(html_from_layout(layout_of(c.blocks), "T", true), true), c.simple);
  }
}

TEST(HtmlWriter, TablesKeepSpansEmphasisAndRichColours) {
  BlockMaker m;
  // The first row's single cell spans all three columns. A span of 1 writes no colspan, an empty
  // cell still writes its td to hold the column, and a cell's colour sits on the td itself.
  const auto table = m.table({72, 150, 200}, 300,
                             {{cell("Head", 3, true, false, kBlue)},
                              {cell("a&b"), cell("", 1), cell("i", 1, false, true, kRed)}});
  EXPECT_EQ(body_of(html_from_layout(layout_of({table}), "T", false), false),
            "<table>\n<tr><td colspan=\"3\" style=\"color:#0000FF\"><strong>Head</strong></td></tr>\n"
            "<tr><td>a&amp;b</td><td></td><td style=\"color:#FF0000\"><em>i</em></td></tr>\n</table>\n");
  EXPECT_EQ(body_of(html_from_layout(layout_of({table}), "T", true), true),
            "<table>\n<tr><td colspan=\"3\"><strong>Head</strong></td></tr>\n"
            "<tr><td>a&amp;b</td><td></td><td><em>i</em></td></tr>\n</table>\n");
}

TEST(HtmlWriter, PicturesAreDataUris) {
  BlockMaker m;
  // Four bytes leave one over after a group of three, hence the "==" padding; three bytes need
  // none. The gif case expects the PNG type and, without data, an empty payload.
  struct Case {
    std::string_view format;
    std::vector<std::uint8_t> data;
    std::string html;
  } cases[] = {
      {"jpg", {0xFF, 0xD8, 0xFF, 0xE0}, "<p><img alt=\"\" src=\"data:image/jpeg;base64,/9j/4A==\"></p>\n"},
      {"png", {0x89, 'P', 'N'}, "<p><img alt=\"\" src=\"data:image/png;base64,iVBO\"></p>\n"},
      {"gif", {}, "<p><img alt=\"\" src=\"data:image/png;base64,\"></p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(body_of(html_from_layout(layout_of({m.picture(c.format, c.data, 0, 0, 50, 50)}), "T", false), false),
              c.html);
  }
}

// The space before "now." belongs to the piece in front of it, so it lands inside the link. The
// javascript: target is dropped while its word stays as plain text.
TEST(HtmlWriter, GroupsListItemsIntoListsAndWritesCheckedLinks) {
  std::vector<layout::PageContent> pages{testing::list_and_link_page()};
  EXPECT_EQ(body_of(write_html(pages, "T", true), true),
            "<ul>\n<li>Apples</li>\n<li>Pears</li>\n</ul>\n"
            "<ol start=\"2\">\n<li>Mix</li>\n<li>Bake</li>\n</ol>\n"
            "<p>See <a href=\"https://example.org/a(b)\">the guide </a>now.</p>\n"
            "<p>Bad</p>\n"
            "<p>-5 degrees</p>\n");
  // A list ends at a page break; numbers out of sequence keep their value.
  std::vector<layout::PageContent> two{testing::list_and_link_page(), testing::list_and_link_page()};
  two[0].runs.resize(1);
  // The braced list copies the runs before the assignment replaces them, so reading from the same
  // vector is fine. The last two copies of "3. Bake" become the items below.
  two[1].runs = {two[1].runs[2], two[1].runs[3], two[1].runs[3], two[1].runs[3]};
  // 7 and 8 come as a pair because a number counts as a list item only beside its neighbour in the
  // count.
  two[1].runs[2].text = "7. Cool";
  two[1].runs[3].text = "8. Serve";
  // Moves the copies to baselines 632 and 618, below "3. Bake" at 646, so each stands on its own
  // line.
  for (std::size_t k = 2; k < 4; ++k) {
    two[1].runs[k].y0 -= 14.0 * static_cast<double>(k - 1);
    two[1].runs[k].y1 -= 14.0 * static_cast<double>(k - 1);
  }
  // After 3 the list would go on with 4, so 7 needs a value attribute; 8 follows 7 and needs none.
  EXPECT_EQ(body_of(write_html(two, "T", true), true),
            "<ul>\n<li>Apples</li>\n</ul>\n<hr>\n<ol start=\"2\">\n<li>Mix</li>\n<li>Bake</li>\n"
            "<li value=\"7\">Cool</li>\n<li>Serve</li>\n</ol>\n");
}

}  // namespace
}  // namespace vexa::exporting
