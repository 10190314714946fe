/*
 * Compares generated Markdown with literal expected text, at three depths. Whole pages go through
 * write_markdown, which includes the layout step; hand-built blocks go straight to
 * markdown_from_layout, so a case fixes the kind of block itself; md_delimiter_ok and md_emphasis
 * are called alone with the characters or flags that decide their answer. Nearly all checks are on
 * the complete string, so a changed blank line, escape or final line feed fails a case.
 */
#include "export/markdown.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace vexa::exporting {
namespace {

using testing::BlockMaker;
using testing::cell;
using testing::layout_of;
using testing::Piece;

// An empty document is not an empty string: both entry points still give the line feed that closes
// a document with content.
TEST(MarkdownWriter, NoPagesGiveOneLineFeed) {
  EXPECT_EQ(write_markdown({}), "\n");
  EXPECT_EQ(markdown_from_layout({}), "\n");
}

// Pages are joined by a "---" rule with a blank line on either side, the same text a page-break
// block gives in the next test.
TEST(MarkdownWriter, WritesPagesThroughTheLayout) {
  EXPECT_EQ(write_markdown(testing::two_page_document()),
            "# Title\n\nHello world\n\n"
            "| a1 | b1 | c1 |\n| --- | --- | --- |\n| a2 | b2 | c2 |\n| a3 | b3 | c3 |\n\n"
            "---\n\nEnd.\n");
}

// Blocks are joined by one blank line, so a block without output, such as a picture or a blank
// paragraph, must add no separator either. Pieces are joined before the trim: "  A " and " b  "
// give "A  b", with both inner spaces kept. A carriage return and a line feed each become a space,
// so "\r\n" gives two.
TEST(MarkdownWriter, ParagraphsHeadingsAndBreaks) {
  BlockMaker m;
  struct Case {
    const char* what;
    std::vector<layout::Block> blocks;
    // The escapes depend on how the trimmed paragraph starts. Digits need a "." or ")" after them,
    // so "12" and ".5" stay as they are, while "+1" is escaped even without a space after the
    // sign. A heading keeps "1. Intro", as text after "# " cannot start a list.
    std::string markdown;
  } cases[] = {
      {"page break between paragraphs", {m.paragraph({{"A"}}), m.page_break(), m.paragraph({{"B"}})}, "A\n\n---\n\nB\n"},
      {"breaks in a row", {m.page_break(), m.page_break()}, "---\n\n---\n"},
      {"pictures leave no blank line", {m.paragraph({{"A"}}), m.picture("png", {1, 2}, 0, 0, 9, 9), m.paragraph({{"B"}})},
       "A\n\nB\n"},
      {"blank paragraphs give no block", {m.paragraph({{" \t "}}), m.paragraph({{"A"}})}, "A\n"},
      {"paragraph text is trimmed", {m.paragraph({{"  A "}, {" b  "}})}, "A  b\n"},
      {"second-level heading", {m.paragraph({{"Results"}}, 2)}, "## Results\n"},
      {"at most six hashes", {m.paragraph({{"Deep"}}, 9)}, "###### Deep\n"},
      {"numbered line", {m.paragraph({{"1. Intro"}})}, "1\\. Intro\n"},
      {"parenthesised number", {m.paragraph({{"2) x"}})}, "2\\) x\n"},
      {"long number", {m.paragraph({{"2024. was a year"}})}, "2024\\. was a year\n"},
      {"dash item", {m.paragraph({{"- item"}})}, "\\- item\n"},
      {"plus sign", {m.paragraph({{"+1"}})}, "\\+1\n"},
      {"digits alone", {m.paragraph({{"12"}})}, "12\n"},
      {"decimal point first", {m.paragraph({{".5"}})}, ".5\n"},
      {"list sign after the trim", {m.paragraph({{"  - x"}})}, "\\- x\n"},
      {"headings keep their numbers", {m.paragraph({{"1. Intro"}}, 1)}, "# 1. Intro\n"},
      {"metacharacters", {m.paragraph({{"a*b_c x|y [l](u) <t> #h !`~&\\"}})},
       "a\\*b\\_c x\\|y \\[l\\](u) \\<t\\> \\#h \\!\\`\\~\\&\\\\\n"},
      {"line breaks and tabs become spaces", {m.paragraph({{"a\tb\nc\r\nd"}})}, "a b c  d\n"},
      {"control characters are dropped", {m.paragraph({{"a\fb\x01" "c\xEF\xBF\xBE"}})}, "abc\n"},
      {"invalid UTF-8 is replaced", {m.paragraph({{"a\xFF"}})}, "a\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ does not stop the loop, so the trace tells which of the cases failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(markdown_from_layout(layout_of(c.blocks)), c.markdown);
  }
}

// In "(x)" followed by "y" a closing marker would stand between punctuation and a letter, where it
// does not close emphasis, so elements are written. Bold touching italic would have the italic's
// asterisk as its neighbour and becomes an element too; the italic then follows ">" and keeps its
// asterisks. White space at the edge of a segment moves outside the markers before they are
// placed.
TEST(MarkdownWriter, EmphasisUsesAsterisksWhereTheyReadBackAndElementsElsewhere) {
  BlockMaker m;
  // A piece lists its text, then bold, then italic, so {"it", false, B} is italic only.
  const bool B = true;
  struct Case {
    const char* what;
    layout::Block paragraph;
    std::string markdown;
  } cases[] = {
      {"bold word between spaces", m.paragraph({{"The "}, {"word", B}, {" here"}}), "The **word** here\n"},
      {"bold word before letters", m.paragraph({{"word", B}, {"s"}}), "**word**s\n"},
      {"bold word before a full stop", m.paragraph({{"word", B}, {"."}}), "**word**.\n"},
      {"punctuation inside, letter outside", m.paragraph({{"(x)", B}, {"y"}}), "<strong>(x)</strong>y\n"},
      {"letter before punctuation inside", m.paragraph({{"a"}, {"(x)", B}}), "a<strong>(x)</strong>\n"},
      {"bold touching italic", m.paragraph({{"bold", B}, {"it", false, B}}), "<strong>bold</strong>*it*\n"},
      {"bold and italic", m.paragraph({{"a "}, {"both", B, B}}), "a ***both***\n"},
      {"spaces stay outside the markers", m.paragraph({{"a"}, {" word ", B}, {"b"}}), "a **word** b\n"},
      {"white space alone is not marked", m.paragraph({{"a "}, {"  ", B}, {"b"}}), "a   b\n"},
      {"pieces of one style are one segment", m.paragraph({{"one ", B}, {"two", B}}), "**one two**\n"},
      {"escaped text inside emphasis", m.paragraph({{"a*b", B}}), "**a\\*b**\n"},
      // A reader that sets typographic quotes would change unescaped ones.
      {"quotes are escaped", m.paragraph({{"it's \"so\""}}), "it\\'s \\\"so\\\"\n"},
      {"no delimiter beside an escaped asterisk", m.paragraph({{"a*"}, {"b", false, B}}), "a\\*<em>b</em>\n"},
      {"non-Latin letters count as letters", m.paragraph({{"\xD0\xB4\xD0\xB0", B}, {"\xD0\xBD"}}),
       "**\xD0\xB4\xD0\xB0**\xD0\xBD\n"},
      {"bold is not marked in a heading", m.paragraph({{"Big", B}, {" title", false, B}}, 1), "# Big *title*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(markdown_from_layout(layout_of({c.paragraph})), c.markdown);
  }
}

// The column count is the largest sum of spans in a row, with span 0 counted as 1: spans 1 and 2
// make three columns. Pipe tables cannot span, so covered places and the ends of short rows are
// written as empty cells. A line feed in a cell becomes a space because a row must stay on one
// line, and "|" is escaped so that it does not end the cell.
TEST(MarkdownWriter, TablesArePipeTablesWithTheFirstRowAsHeader) {
  BlockMaker m;
  struct Case {
    const char* what;
    std::vector<std::vector<layout::Cell>> rows;
    std::string markdown;
  } cases[] = {
      {"two by two", {{cell("a"), cell("b")}, {cell("c"), cell("d")}}, "| a | b |\n| --- | --- |\n| c | d |\n"},
      {"a spanning cell leaves empty cells", {{cell("x", 2)}, {cell("c"), cell("d")}},
       "| x |  |\n| --- | --- |\n| c | d |\n"},
      {"short rows are filled", {{cell("a"), cell("b"), cell("c")}, {cell("d")}},
       "| a | b | c |\n| --- | --- | --- |\n| d |  |  |\n"},
      {"long rows are cut to the widest sum", {{cell("a"), cell("b", 2)}, {cell("c"), cell("d"), cell("e")}},
       "| a | b |  |\n| --- | --- | --- |\n| c | d | e |\n"},
      {"span 0 counts as one column", {{cell("a", 0)}, {cell("b", 0)}}, "| a |\n| --- |\n| b |\n"},
      {"emphasis and escapes in cells", {{cell("t", 1, true), cell("a|b\nc", 1, false, true)}, {cell(""), cell("(x)", 1, true)}},
       "| **t** | *a\\|b c* |\n| --- | --- |\n|  | **(x)** |\n"},
      {"no rows, no block", {}, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same {72, 200} and 300 go with tables of one, two and three columns, so the count must
    // come from the cells.
    EXPECT_EQ(markdown_from_layout(layout_of({m.table({72, 200}, 300, c.rows)})), c.markdown);
  }
  // A span beyond 63 counts as 63 columns.
  const std::string wide = markdown_from_layout(layout_of({m.table({72, 200}, 300, {{cell("w", 1000)}})}));
  // The separator row holds "---" for each column and the text "w" has no hyphen, so counting
  // hyphens counts columns: 63 * 3 = 189.
  EXPECT_EQ(std::count(wide.begin(), wide.end(), '-'), 63 * 3);
}

// One side of a marker is judged at a time. White space (U+00A0 included) or punctuation outside
// allows the marker, except "*", which would merge with it into a longer run. A letter outside
// needs a letter or digit inside: 'a' beside 'b' passes, ')' beside 'y' fails. U+2167 and U+00BD
// count with the letters and digits, not as punctuation.
TEST(MarkdownDelimiter, FollowsTheFlankingRules) {
  const std::optional<char32_t> none;
  struct Case {
    // No value means that there is no character on that side: fine outside, but refused inside
    // when a letter stands outside.
    std::optional<char32_t> inner, outer;
    bool ok;
  } cases[] = {
      {U'a', none, true},      {none, none, true},       {U'.', U' ', true},     {U'a', U'\u00A0', true},
      {none, U'a', false},     {U'a', U'*', false},      {U'a', U'b', true},     {U'7', U'b', true},
      {U'\u00E9', U'x', true}, {U'\u2167', U'x', true},  {U'\u00BD', U'x', true}, {U')', U'.', true},
      {U')', U'y', false},     {U')', U'\u00E9', false}, {U'!', U'~', true},     {U'!', U'{', true},
  };
  for (const auto& c : cases) {
    // An absent character prints as -1, which no code point can be.
    SCOPED_TRACE(::testing::Message() << "inner " << (c.inner ? static_cast<int>(*c.inner) : -1) << " outer "
                                      << (c.outer ? static_cast<int>(*c.outer) : -1));
    EXPECT_EQ(md_delimiter_ok(c.inner, c.outer), c.ok);
  }
}

// One refused side switches the whole segment to elements, since an asterisk at one end cannot
// pair with a tag at the other. For " w" with the left side refused, the space moves out in front,
// the marker then stands beside white space, and the result is " **w**".
TEST(MarkdownEmphasis, PicksMarkersOrElementsBySide) {
  struct Case {
    std::string text;
    // left and right say whether a marker may stand at that end of the text as passed in, before
    // white space is moved out.
    bool bold, italic, left, right;
    std::string out;
  } cases[] = {
      {"w", true, false, true, true, "**w**"},
      {"w", false, true, true, true, "*w*"},
      {"w", true, true, true, true, "***w***"},
      {"w", true, false, false, true, "<strong>w</strong>"},
      {"w", false, true, true, false, "<em>w</em>"},
      {"w", true, true, false, false, "<strong><em>w</em></strong>"},
      {" w", true, false, false, true, " **w**"},   // the white space allows the left side
      {"w\t", false, true, true, false, "*w*\t"},
      {"w", false, false, false, false, "w"},
      {" \t", true, true, true, true, " \t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(md_emphasis(c.text, c.bold, c.italic, c.left, c.right), c.out);
  }
}

// List items become Markdown list items, each with its number and the
// delimiter it has on the page; links with allowed addresses become
// Markdown links, and body text that would read as an item is escaped.
TEST(MarkdownWriter, WritesListItemsAndCheckedLinks) {
  std::vector<layout::PageContent> pages{testing::list_and_link_page()};
  // Numbered items keep 2 and 3 instead of starting at 1. The parentheses in the address become
  // %28 and %29, since a bare ")" could end the link early.
  EXPECT_EQ(write_markdown(pages),
            "- Apples\n\n- Pears\n\n2. Mix\n\n3. Bake\n\n"
            "See [the guide](https://example.org/a%28b%29) now.\n\n"
            "Bad\n\n"  // a javascript: address is never written
            "\\-5 degrees\n");
}

// Only the item's own sign becomes a list sign; the rest is escaped like the start of a paragraph.
// After the bullet, "- 3." becomes "\- 3.", where the number stays bare because it does not open
// the text.
TEST(MarkdownWriter, ListItemTextIsEscapedAfterItsSign) {
  const layout::PageContent sample = testing::list_and_link_page();
  const struct {
    std::vector<const char*> lines;
    const char* out;
  } cases[] = {
      // A sign inside the item would start a list of its own.
      {{"\u2022 - 3. [x] *y*"}, "- \\- 3. \\[x\\] \\*y\\*\n"},
      {{"7) Stir well", "8) Serve"}, "7) Stir well\n\n8) Serve\n"},
      {{"12. Chop", "13. Fry"}, "12. Chop\n\n13. Fry\n"},
  };
  for (const auto& c : cases) {
    layout::PageContent page = sample;
    // The links belong to the sample's own text, so they must not stay once its lines are
    // replaced.
    page.links.clear();
    // resize keeps the leading runs with their positions, so the new text stands where the
    // sample's lines stood. A case with more lines than the sample has runs would get
    // default-built runs at the end.
    page.runs.resize(c.lines.size());
    for (std::size_t k = 0; k < c.lines.size(); ++k) page.runs[k].text = c.lines[k];
    std::vector<layout::PageContent> pages{page};
    // The first line names the case on failure, so a case needs at least one.
    EXPECT_EQ(write_markdown(pages), c.out) << c.lines[0];
  }
}

}  // namespace
}  // namespace vexa::exporting
