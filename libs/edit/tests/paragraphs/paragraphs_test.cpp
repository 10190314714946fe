// Paragraph listing, picking, lookup by rectangle, the rewrite width rule,
// export blocks with contents lines, and the word-comparison helpers.
#include "edit/paragraphs/paragraphs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

// Helvetica as F1, Helvetica-Bold as F2, and F3 whose codes a, b and c read
// as the Hebrew letters alef, bet and gimel.
const std::string kParagraphResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> "
    "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >> >> >>";
const std::string kHebrewMap =
    "begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
    "1 beginbfrange <61> <63> <05D0> endbfrange endcmap";

// A heading across the top, two columns of three lines each, and a line of
// Hebrew drawn in display order (gimel, bet, alef from left to right).
const std::string kColumns =
    "BT /F2 18 Tf 72 720 Td (Annual Report) Tj ET "
    "BT /F1 10 Tf 72 680 Td 12 TL (The left column starts here and) Tj "
    "(runs over three short lines of) ' (text before it ends.) ' ET "
    "BT /F1 10 Tf 330 680 Td 12 TL (The right column has its) Tj "
    "(own paragraph of text set) ' (beside the left one.) ' ET "
    "BT /F3 10 Tf 330 500 Td (cba) Tj ET";

cos::Document columns_page() {
  return testing::objects::open(
      testing::one_page(kColumns, "/MediaBox [0 0 612 792]", kParagraphResources, {testing::stream(kHebrewMap)}));
}

std::vector<std::string> texts_of(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

TEST(Paragraphs, ColumnsHeadingAndRightToLeft) {
  const auto doc = columns_page();
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks) << blocks.error().fmt();
  EXPECT_EQ(texts_of(*blocks),
            (std::vector<std::string>{
                "Annual Report",
                "The left column starts here and runs over three short lines of text before it ends.",
                "The right column has its own paragraph of text set beside the left one.",
                "\u05d0\u05d1\u05d2",
            }));
  ASSERT_EQ(blocks->size(), 4u);

  const TextBlock& heading = (*blocks)[0];
  EXPECT_EQ(heading.font, "Helvetica-Bold");
  EXPECT_TRUE(heading.bold);
  EXPECT_DOUBLE_EQ(heading.size, 18);
  EXPECT_NEAR(heading.rect[0], 72, 1e-9);
  EXPECT_NEAR(heading.rect[1], 715.5, 1e-9);

  const TextBlock& left = (*blocks)[1];
  EXPECT_EQ(left.font, "Helvetica");
  EXPECT_FALSE(left.bold);
  EXPECT_EQ(left.editor_text,
            "The left column starts here and\nruns over three short lines of\ntext before it ends.");
  EXPECT_EQ(left.rows.size(), 3u);
  EXPECT_EQ(left.lines, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(left.spans.size(), 3u);
  EXPECT_EQ(left.spans[1], std::make_tuple(std::uint64_t{32}, std::uint64_t{62}, std::uint64_t{2}));
  // The columns lie side by side on the same baselines and do not overlap.
  const TextBlock& right = (*blocks)[2];
  EXPECT_NEAR(left.rect[1], right.rect[1], 1e-9);
  EXPECT_NEAR(left.rect[3], right.rect[3], 1e-9);
  EXPECT_LT(left.rect[2], right.rect[0]);
  EXPECT_NEAR(right.rect[0], 330, 1e-9);
  EXPECT_NEAR(left.rect[3], 689, 1e-9);
  EXPECT_NEAR(left.rect[1], 653.5, 1e-9);

  const TextBlock& hebrew = (*blocks)[3];
  EXPECT_NEAR(hebrew.rect[0], 330, 1e-9);
  EXPECT_FALSE(hebrew.invisible);
  EXPECT_DOUBLE_EQ(hebrew.angle, 0);
}

TEST(Paragraphs, PickOneWithItsDocument) {
  const auto doc = columns_page();
  auto listed = page_paragraphs(doc, 0);
  ASSERT_TRUE(listed);
  auto picked = paragraph_at(doc, 0, 2);
  ASSERT_TRUE(picked) << picked.error().fmt();
  EXPECT_EQ(picked->page, 0u);
  EXPECT_EQ(picked->index, 2u);
  EXPECT_EQ(picked->block.text, (*listed)[2].text);
  EXPECT_EQ(picked->block.lines, (*listed)[2].lines);
  EXPECT_EQ(picked->runs.size(), 8u);  // every run of the page, not only the paragraph's
  EXPECT_EQ(picked->runs[picked->block.lines[0]].text, "The right column has its");
  EXPECT_TRUE(picked->document.matches_snapshot(picked->snapshot));
  EXPECT_TRUE(doc.matches_snapshot(picked->snapshot));

  const TextBlock copy = picked->block.clone();
  EXPECT_EQ(copy.editor_text, picked->block.editor_text);
  EXPECT_EQ(copy.rows, picked->block.rows);
}

TEST(Paragraphs, PickRefusals) {
  const auto doc = columns_page();
  const auto blank = testing::objects::open(testing::one_page("0 0 m 10 10 l S"));
  struct Case {
    const cos::Document* document;
    std::uint64_t page;
    std::uint64_t index;
    const char* message;
  };
  const Case cases[] = {
      {&doc, 0, 4, "page 1 has no paragraph 5"},
      {&doc, 1, 0, "page 2 does not exist"},
      {&blank, 0, 0, "page 1 has no paragraph 1"},
  };
  for (const auto& c : cases) {
    auto picked = paragraph_at(*c.document, c.page, c.index);
    ASSERT_FALSE(picked) << c.message;
    EXPECT_EQ(picked.error().fmt(), c.message);
  }
  EXPECT_EQ(page_paragraphs(doc, 3).error().fmt(), "page 4 does not exist");
}

TextBlock block_at(double x0, double y0, double x1, double y1) {
  TextBlock b;
  b.rect = {x0, y0, x1, y1};
  return b;
}

TEST(Paragraphs, ItemAtRect) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<TextBlock> blocks = {
      block_at(0, 0, 100, 100), block_at(200, 0, 300, 100), block_at(nan, 0, 50, 50),
      block_at(0, 0, 100, 100),  // the same box again: later wins a tie
  };
  struct Case {
    const char* name;
    content::Rect rect;
    std::optional<std::uint64_t> found;
  };
  const Case cases[] = {
      {"inside the second", {210, 10, 220, 20}, 1},
      {"more over the second", {90, 10, 250, 20}, 1},
      {"more over the first pair", {50, 10, 210, 20}, 3},
      {"touches an edge only", {100, 10, 200, 20}, std::nullopt},
      {"zero height", {10, 10, 20, 10}, std::nullopt},
      {"nowhere", {400, 400, 500, 500}, std::nullopt},
      {"not finite", {0, 0, std::numeric_limits<double>::infinity(), 10}, std::nullopt},
      {"NaN", {nan, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(item_at_rect(blocks, c.rect), c.found) << c.name;
  EXPECT_EQ(item_at_rect({}, content::Rect{0, 0, 10, 10}), std::nullopt);

  // On a listed page: a rectangle over the right column finds it.
  auto listed = page_paragraphs(columns_page(), 0);
  ASSERT_TRUE(listed);
  EXPECT_EQ(item_at_rect(*listed, content::Rect{340, 660, 360, 670}), 2u);
  EXPECT_EQ(item_at_rect(*listed, content::Rect{60, 650, 250, 700}), 1u);
}

TEST(Paragraphs, RewriteWidth) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  text::rewrite::WidthInputs base;
  base.rect = {100, 500, 200, 520};
  base.box = {0, 0, 50, 10};
  base.page_box = {0, 0, 612, 792};
  base.scale = 1;
  base.font_size = 12;
  struct Case {
    const char* name;
    std::optional<double> width;
    void (*adjust)(text::rewrite::WidthInputs&);
    double expected;  // NaN: refused
  };
  const Case cases[] = {
      {"requested, below one em", 5, [](auto&) {}, 12},
      {"requested, above the largest", 20000, [](auto&) {}, 14400},
      {"requested, in range", 300, [](auto&) {}, 300},
      {"requested, em above the largest", 5, [](auto& i) { i.font_size = 20000; }, 14400},
      {"requested NaN", nan, [](auto&) {}, nan},
      {"requested infinite", inf, [](auto&) {}, nan},
      {"block width", std::nullopt, [](auto&) {}, 100},
      {"block narrower than an em", std::nullopt, [](auto& i) { i.font_size = 150; }, 150},
      {"one run grows to the right margin", std::nullopt, [](auto& i) { i.single_run = true; }, 476},
      {"moved one run grows less", std::nullopt,
       [](auto& i) {
         i.single_run = true;
         i.dx = 50;
       },
       426},
      {"one run with new text keeps its width", std::nullopt,
       [](auto& i) {
         i.single_run = true;
         i.text_changed = true;
       },
       100},
      {"centred one run keeps its width", std::nullopt,
       [](auto& i) {
         i.single_run = true;
         i.centred = true;
       },
       100},
      {"right to left keeps room to the left margin", std::nullopt,
       [](auto& i) {
         i.single_run = true;
         i.keep_width = true;
         i.dx = 10;
       },
       174},
      {"turned text measures its box", std::nullopt, [](auto& i) { i.horizontal = false; }, 50},
      {"NaN geometry gives way to the em", std::nullopt, [](auto& i) { i.rect[2] = nan; }, 12},
      {"nothing usable", std::nullopt,
       [](auto& i) {
         i.rect[2] = nan;
         i.font_size = nan;
       },
       nan},
  };
  for (const auto& c : cases) {
    auto inputs = base;
    c.adjust(inputs);
    auto w = text::rewrite::paragraph_width(inputs, c.width);
    if (std::isnan(c.expected)) {
      ASSERT_FALSE(w) << c.name;
      EXPECT_EQ(w.error().fmt(), "the paragraph's width must be a number") << c.name;
    } else {
      ASSERT_TRUE(w) << c.name;
      EXPECT_DOUBLE_EQ(*w, c.expected) << c.name;
    }
  }
}

TEST(Paragraphs, ContentsLines) {
  struct Case {
    std::u32string text;
    bool contents;
  };
  const Case cases[] = {
      {U"Introduction........1", true},
      {U"Chapter 2 \u2026 xii", true},
      {U"Preface . . . v", true},
      {U"\u00c9t\u00e9 ...... 12", true},
      {U"Total 12", false},
      {U"Section 1.2", false},
      {U"........ 12", false},
      {U"12 .. 3", false},
      {U"Introduction........", false},
      // Page numbers of a chapter's own numbering.
      {U"Mitigation Measures........5-4", true},
      {U"Chapter 5 Table of Contents.......5-i", true},
      {U"Appendix ....... A-12", true},
      {U"Range ..... 5-", false},
      {U"xii", false},
      {U"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contents_line(c.text), c.contents) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(Paragraphs, ExportBlocksKeepContentsLinesWhole) {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (A paragraph before the list.) Tj ET "
      "BT /F1 10 Tf 72 660 Td (Introduction) Tj ET "
      "BT /F1 10 Tf 150 660 Td (........) Tj ET "
      "BT /F1 10 Tf 300 660 Td (1) Tj ET "
      "BT /F1 10 Tf 72 620 Td (Some text after the list.) Tj ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
  auto out = page_text_blocks(doc, 0);
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_FALSE(out->limit_reached);
  EXPECT_EQ(texts_of(out->blocks),
            (std::vector<std::string>{"A paragraph before the list.", "Introduction ........ 1",
                                      "Some text after the list."}));
  ASSERT_EQ(out->blocks.size(), 3u);
  EXPECT_NEAR(out->blocks[1].rect[0], 72, 1e-9);
  EXPECT_NEAR(out->blocks[1].rect[2], 305.56, 1e-9);  // "1" is 5.56 wide
  // The contents line is not to be taken apart; the other blocks are.
  ASSERT_EQ(out->parts.size(), 3u);
  EXPECT_TRUE(out->parts[1].empty());
  ASSERT_EQ(out->parts[0].size(), 1u);
  EXPECT_EQ(out->parts[0][0].text, "A paragraph before the list.");
}

// Glyphs placed one text object each by an oblique Tm, the content cut
// into streams inside a text object (after a Tm, before an ET): the export
// reads the words whole; a text object begun in a stream of its own after
// the cut is drawn over the page and stays apart.
TEST(Paragraphs, ExportBlocksReadWordsCutAcrossStreams) {
  auto glyph = [](char c, double x) {
    return fmt::format("BT /F1 1 Tf 10 0 3.6 10 {} 700 Tm ({}) Tj ET ", x, c);
  };
  auto blocks_of = [](const std::string& first, const std::string& second) {
    const auto doc = testing::objects::open(testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + kParagraphResources +
            " /Contents [4 0 R 5 0 R] >>",
        testing::stream(first),
        testing::stream(second),
    }));
    auto out = page_text_blocks(doc, 0);
    EXPECT_TRUE(out) << out.error().fmt();
    return out ? texts_of(out->blocks) : std::vector<std::string>{};
  };
  const std::string li = glyph('L', 100) + glyph('i', 105.56);
  const std::string st = glyph('s', 107.78) + glyph('t', 112.78);
  const std::size_t show = st.find("(s)");
  EXPECT_EQ(blocks_of(li + st.substr(0, show), st.substr(show)), std::vector<std::string>{"List"});
  const std::size_t end = li.rfind("ET");
  EXPECT_EQ(blocks_of(li.substr(0, end), li.substr(end) + st), std::vector<std::string>{"List"});
  EXPECT_EQ(blocks_of(li, st), (std::vector<std::string>{"Li", "st"}));
}

TEST(Paragraphs, ExportBlocksListTheirPiecesWithTheirOwnBoxes) {
  // Two rows of two cells drawn with moves inside one text object, close
  // enough to make one block.
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (Apples) Tj 40 0 Td (3) Tj -40 -12 Td (Pears) Tj 40 0 Td (12) Tj ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
  auto out = page_text_blocks(doc, 0);
  ASSERT_TRUE(out) << out.error().fmt();
  ASSERT_EQ(out->blocks.size(), 1u);
  ASSERT_EQ(out->parts.size(), 1u);
  const std::vector<BlockPart>& parts = out->parts[0];
  ASSERT_EQ(parts.size(), 4u);
  const char* texts[] = {"Apples", "3", "Pears", "12"};
  const double lefts[] = {72, 112, 72, 112};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(parts[k].text, texts[k]) << k;
    EXPECT_NEAR(parts[k].rect[0], lefts[k], 0.01) << k;
    EXPECT_EQ(parts[k].size, 10.0) << k;
  }
  EXPECT_GT(parts[0].rect[1], parts[2].rect[3] - 3.0);  // the first row above the second
  EXPECT_LT(parts[1].rect[2], 112 + 6.0);                // "3" alone, not the row
}

TEST(Paragraphs, ExportBlocksSetATrailingAccentApartInItsOwnBox) {
  // A parenthesis and a tilde that a TJ moves on to stand over the next
  // letter: the tilde is a piece of its own, and the parenthesis's piece
  // ends where its glyph does. Without a blank before it, or when the last
  // word is no accent, the show stays one piece.
  struct Case {
    const char* what;
    std::string shows;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a tilde after a blank", "[(\\() -300 (\\230)] TJ", {"(", "\u02DC"}},
      {"a tilde touching the parenthesis", "[(\\(\\230)] TJ", {"(\u02DC"}},
      {"a word after a blank", "[(\\() -300 (x)] TJ", {"( x"}},
  };
  for (const Case& c : cases) {
    const std::string content = "BT /F1 10 Tf 72 700 Td " + c.shows + " ET";
    const auto doc =
        testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
    auto out = page_text_blocks(doc, 0);
    ASSERT_TRUE(out) << out.error().fmt();
    ASSERT_EQ(out->parts.size(), 1u) << c.what;
    std::vector<std::string> texts;
    for (const BlockPart& part : out->parts[0]) texts.push_back(part.text);
    EXPECT_EQ(texts, c.parts) << c.what;
    if (c.parts.size() == 2) {
      EXPECT_LT(out->parts[0][0].rect[2], 72 + 3.4) << c.what;  // "(" is 3.33 wide
      EXPECT_TRUE(out->parts[0][1].space_before) << c.what;
    }
  }
}

TEST(Paragraphs, ExportBlocksKeepALabelAndItsValueOnOneLine) {
  // A bold run-in label and its plain value: one line of the page, each
  // piece in its own font. A line in another size stays apart.
  const std::string content =
      "BT /F2 10 Tf 72 700 Td (Bold words ) Tj /F1 10 Tf (then plain ones.) Tj ET "
      "BT /F1 14 Tf 72 660 Td (Larger) Tj ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
  auto mixed = page_paragraphs(doc, 0);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(texts_of(*mixed), (std::vector<std::string>{"Bold words then plain ones.", "Larger"}));
  auto blocks = page_text_blocks(doc, 0);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(texts_of(blocks->blocks), (std::vector<std::string>{"Bold words then plain ones.", "Larger"}));
  ASSERT_EQ(blocks->parts.size(), 2u);
  std::vector<std::pair<std::string, std::string>> pieces;
  for (const BlockPart& part : blocks->parts[0]) pieces.emplace_back(part.text, part.font);
  EXPECT_EQ(pieces, (std::vector<std::pair<std::string, std::string>>{{"Bold words ", "Helvetica-Bold"},
                                                                      {"then plain ones.", "Helvetica"}}));
}

TEST(Paragraphs, ListingsReadTheWordGapsOfKernedText) {
  // A justified line as TeX sets it: word gaps of about a fifth of the
  // size, kerns of a fiftieth inside words. The listings read the words
  // apart, as the page's text extraction does; a kern stays inside its
  // word.
  const std::string content =
      "BT /F1 9 Tf 54 700 Td [(is) -197 (a) 20 (v) 25 (ailable,) -196 (traditional) -197 (com) 20 (pilers)] TJ "
      "0 -10 Td [(need generic code.)] TJ ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
  auto paragraphs = page_paragraphs(doc, 0);
  ASSERT_TRUE(paragraphs) << paragraphs.error().fmt();
  EXPECT_EQ(texts_of(*paragraphs),
            (std::vector<std::string>{
                "is available, traditional compilers need generic code."}));
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs) << runs.error().fmt();
  ASSERT_FALSE(runs->empty());
  EXPECT_EQ((*runs)[0].text, "is available, traditional compilers");
  EXPECT_EQ((*runs)[0].word_boxes.size(), 4u);
}

TEST(Paragraphs, Type3TextWhoseGlyphsAreNamedByTheirCodesIsListed) {
  // A Type 3 font as bitmap TeX output writes it: glyphs named "a65" at
  // code 65, no ToUnicode map. The listing reads the codes as the
  // characters they number, as the page's text extraction does.
  const std::string resources =
      "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.01 0 0 0.01 0 0] "
      "/FirstChar 32 /LastChar 122 /Widths [30 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
      "62 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 46 0 0 0 0 0 0 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] "
      "/Encoding << /Differences [32 /a32 65 /a65 97 /a97 98 /a98] >> /CharProcs << >> >> >> >>";
  const std::string content = "BT /T3 10 Tf 72 700 Td (Aa ab) Tj ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", resources));
  auto paragraphs = page_paragraphs(doc, 0);
  ASSERT_TRUE(paragraphs) << paragraphs.error().fmt();
  EXPECT_EQ(texts_of(*paragraphs), std::vector<std::string>{"Aa ab"});
}

TEST(Paragraphs, AHeadingKeepsItsOwnParagraph) {
  // A bold heading 16 points tall over body text set at 11: close enough
  // for the line spacing, in another size and weight.
  const std::string content =
      "BT /F2 16 Tf 57 720 Td (PDF Form Example) Tj ET "
      "BT /F1 11 Tf 57 694 Td 12.6 TL (This is an example of a form that a user fills in.) Tj "
      "(Normally a page is used as it stands.) ' ET";
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks) << blocks.error().fmt();
  EXPECT_EQ(texts_of(*blocks),
            (std::vector<std::string>{
                "PDF Form Example",
                "This is an example of a form that a user fills in. Normally a page is used as it stands."}));
}

TEST(Paragraphs, ExportBlocksSetGlyphsANarrowSpaceApartAsTwoWords) {
  // "a," and "b" in 10-pt Helvetica ("a," is 8.34 wide), set apart by a TJ
  // adjustment or by a move between two shows. From 0.15 of the size on
  // the export reads a word space, as the page's text extraction does (a
  // typeset thin space is a sixth); the editing text puts a blank past
  // 0.15 of the glyph height (0.1725 of the size for this font), so a
  // fifth is a word space to both.
  struct Case {
    const char* what;
    std::string shows;
    std::string exported;
    std::string edited;
  };
  const Case cases[] = {
      {"a tenth in a TJ", "[(a,) -100 (b)] TJ", "a,b", "a,b"},
      {"a sixth in a TJ", "[(a,) -167 (b)] TJ", "a, b", "a,b"},
      {"a fifth in a TJ", "[(a,) -197 (b)] TJ", "a, b", "a, b"},
      {"a quarter in a TJ", "[(a,) -250 (b)] TJ", "a, b", "a, b"},
      {"a fifth between two shows", "(a,) Tj 10.31 0 Td (b) Tj", "a, b", "a, b"},
      {"a sixth in a TJ beside a blank", "[(a, ) -167 (b)] TJ", "a, b", "a, b"},
      {"a sixth between two shows", "(a,) Tj 10.04 0 Td (b) Tj", "a, b", "a,b"},
      {"a tenth between two shows", "(a,) Tj 9.34 0 Td (b) Tj", "a,b", "a,b"},
      // A formula's list: thin spaces after its commas and a kern before
      // one, which is no letter spacing that the spaces would be read
      // against.
      {"a formula's thin spaces beside a kern", "[(a,) -167 (b) -50 (,) -166 (c)] TJ", "a, b, c", "a,b,c"},
  };
  for (const Case& c : cases) {
    const std::string content = "BT /F1 10 Tf 72 700 Td " + c.shows + " ET";
    const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
    auto out = page_text_blocks(doc, 0);
    ASSERT_TRUE(out) << out.error().fmt();
    EXPECT_EQ(texts_of(out->blocks), std::vector<std::string>{c.exported}) << c.what;
    // The pieces read the same once joined as the export joins them.
    ASSERT_EQ(out->parts.size(), 1u) << c.what;
    std::string joined;
    for (const BlockPart& part : out->parts[0]) {
      if (!joined.empty() && part.space_before && joined.back() != ' ' && part.text.front() != ' ') joined += ' ';
      joined += part.text;
    }
    EXPECT_EQ(joined, c.exported) << c.what;
    auto edited = page_paragraphs(doc, 0);
    ASSERT_TRUE(edited) << c.what;
    EXPECT_EQ(texts_of(*edited), std::vector<std::string>{c.edited}) << c.what;
  }
}

TEST(Paragraphs, ExportBlocksTakeATableRowOfOneTJApartAtItsWideGaps) {
  // One TJ per row, its cells set apart by kerning moves, as typesetting
  // writes a table row, or by word spacing. "Name" is 26.67 wide in 10-pt
  // Helvetica. From one font size on a move ends one piece and starts the
  // next; the run's text, and so the edited text, stays as it was.
  struct Case {
    const char* what;
    std::string shows;
    std::string run;  // the run's text, as the editing commands read it
    std::vector<std::string> pieces;
    std::vector<double> lefts;
  };
  const Case cases[] = {
      {"half an em", "[(Name) -500 (8.9)] TJ", "Name 8.9", {"Name 8.9"}, {72}},
      {"an em and a half", "[(Name) -1500 (8.9)] TJ", "Name 8.9", {"Name", "8.9"}, {72, 113.67}},
      {"nine ems, three cells",
       "[(Name) -9000 (8.9) -9000 (Vienna)] TJ",
       "Name 8.9 Vienna",
       {"Name", "8.9", "Vienna"},
       {72, 188.67, 292.57}},
      {"a blank before the gap", "[(Name ) -1500 (8.9)] TJ", "Name 8.9", {"Name", "8.9"}, {72, 116.45}},
      {"two moves of an em in a row",
       "[(Name) -1000 -1000 (8.9)] TJ",
       "Name 8.9",
       {"Name", "8.9"},
       {72, 118.67}},
      {"a gap after the last glyph",
       "[(Name) -1500 (8.9) -1500] TJ",
       "Name 8.9 ",
       {"Name", "8.9 "},
       {72, 113.67}},
      {"a gap before the first glyph",
       "[-1500 (Name) -1500 (8.9)] TJ",
       " Name 8.9",
       {" Name", "8.9"},
       {87, 128.67}},
      {"word spacing of half an em", "5 Tw (Name 8.9) Tj", "Name 8.9", {"Name 8.9"}, {72}},
      {"word spacing of an em and a half", "15 Tw (Name 8.9) Tj", "Name 8.9", {"Name", "8.9"}, {72, 116.45}},
      {"after a show on the line",
       "(Row) Tj 30 0 Td [(Name) -1500 (8.9)] TJ",
       "Row Name 8.9",
       {"Row", "Name", "8.9"},
       {72, 102, 143.67}},
      // Typed columns: a row of blanks (2.78 wide each) sets cells apart
      // from the third blank on, however narrow; two stay a word space.
      {"two blanks", "(Name  8.9) Tj", "Name  8.9", {"Name  8.9"}, {72}},
      {"a row of three blanks", "(Name   8.9) Tj", "Name   8.9", {"Name  ", "8.9"}, {72, 107.0}},
      {"a row of five blanks, cells of a TJ",
       "[(2460     2630) -100 (     6510)] TJ",
       "2460     2630     6510",
       {"2460  ", "  2630  ", "  6510"},
       {72, 108.14, 145.28}},
  };
  for (const Case& c : cases) {
    const std::string content = "BT /F1 10 Tf 72 700 Td " + c.shows + " ET";
    const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kParagraphResources));
    auto out = page_text_blocks(doc, 0);
    ASSERT_TRUE(out) << out.error().fmt();
    ASSERT_EQ(out->parts.size(), 1u) << c.what;
    const std::vector<BlockPart>& parts = out->parts[0];
    std::vector<std::string> pieces;
    for (const BlockPart& part : parts) pieces.push_back(part.text);
    EXPECT_EQ(pieces, c.pieces) << c.what;
    for (std::size_t k = 0; k < parts.size() && k < c.lefts.size(); ++k) {
      EXPECT_NEAR(parts[k].rect[0], c.lefts[k], 0.05) << c.what << " " << k;
      EXPECT_EQ(parts[k].space_before, k > 0 || parts[k].text.front() == ' ') << c.what << " " << k;
    }
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs) << c.what;
    ASSERT_EQ(runs->size(), 1u) << c.what;
    EXPECT_EQ(runs->front().text, c.run) << c.what;
  }
}

// A page that draws form 5, which draws form 6, and so on `depth` deep;
// the outermost and the innermost form show text.
std::string nested_forms(int depth) {
  std::vector<std::string> forms;
  for (int k = 0; k < depth; ++k) {
    const int id = 5 + k;
    std::string body;
    if (k == 0) body = "BT /F1 10 Tf 72 700 Td (Outer form text) Tj ET ";
    if (k == depth - 1) body = "BT /F1 10 Tf 72 500 Td (Inner form text) Tj ET ";
    if (k + 1 < depth) body += "/N Do";
    forms.push_back(testing::stream(
        body,
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 << "
                    "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /N {} 0 R >> >>",
                    id + 1)));
  }
  return testing::one_page("/X Do", "/MediaBox [0 0 612 792]", "<< /XObject << /X 5 0 R >> >>", forms);
}

TEST(Paragraphs, ExportBlocksReadForms) {
  auto shallow = page_text_blocks(testing::objects::open(nested_forms(3)), 0);
  ASSERT_TRUE(shallow) << shallow.error().fmt();
  EXPECT_FALSE(shallow->limit_reached);
  EXPECT_EQ(texts_of(shallow->blocks), (std::vector<std::string>{"Outer form text", "Inner form text"}));

  auto deep = page_text_blocks(testing::objects::open(nested_forms(60)), 0);
  ASSERT_TRUE(deep) << deep.error().fmt();
  EXPECT_TRUE(deep->limit_reached);
  EXPECT_EQ(texts_of(deep->blocks), (std::vector<std::string>{"Outer form text"}));
}

TEST(Paragraphs, ExportBlocksCountTheShapesThePageDraws) {
  // A circle of four curves, slanting and level lines, boxes and a clip.
  const std::string circle =
      "100 50 m 100 77 78 100 50 100 c 22 100 0 77 0 50 c 0 22 22 0 50 0 c 78 0 100 22 100 50 c";
  std::string plotted = "0 0 m";
  for (int k = 1; k <= 20; ++k) plotted += fmt::format(" {} {} l", 0.4 * k, k % 2 == 0 ? 0.0 : 0.3);
  // Printer's marks beyond the crop box: a registration circle and corner
  // lines, in one path with a rule of the page itself.
  const std::string marks =
      "0 396 m 24 396 l 22 396 m 22 403 18 408 12 408 c 6 408 2 403 2 396 c 40 0 m 40 24 l "
      "72 300 m 500 300 l S";
  const std::string cropped = "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]";
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t segments;
    std::uint64_t rules;
    std::string boxes = "/MediaBox [0 0 612 792]";
  };
  const Case cases[] = {
      {"a stroked circle", circle + " S", 4, 0},
      {"a filled and stroked circle, closed", circle + " h B", 4, 0},
      {"a circle only clipped to", circle + " W n", 0, 0},
      {"boxes and rules", "10 10 100 20 re f 72 300 m 500 300 l S 72 300 m 72 500 l S", 0, 3},
      {"a slanting line and a polyline", "0 0 m 100 80 l S 0 0 m 10 0 l 20 10 l 30 0 l S", 3, 1},
      {"a level line under a turn", "q 0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 m 100 0 l S Q", 1, 0},
      {"a frame with bevelled corners", "0 0 m 100 0 l 100.5 0.5 l 100.5 50 l 100 50.5 l 0 50.5 l h S", 0, 3},
      {"a curve plotted as short lines", plotted + " S", 20, 0},
      {"printer's marks beyond the crop box", marks, 0, 1, cropped},
      {"the same marks on the page", marks, 2, 3},
      {"a circle beyond the crop box", "q 1 0 0 1 590 0 cm " + circle + " S Q", 0, 0, cropped},
  };
  for (const Case& c : cases) {
    const auto doc = testing::objects::open(testing::one_page(c.content, c.boxes, kParagraphResources));
    auto out = page_text_blocks(doc, 0);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->drawn_segments, c.segments) << c.what;
    EXPECT_EQ(out->ruled_segments, c.rules) << c.what;
  }
  // A form's shapes count where the page draws it, once per drawing.
  const std::string form =
      testing::stream(circle + " S", "/Type /XObject /Subtype /Form /BBox [0 0 612 792]");
  const auto doc =
      testing::objects::open(testing::one_page("/X Do q 1 0 0 1 200 0 cm /X Do Q", "/MediaBox [0 0 612 792]",
                                               "<< /XObject << /X 5 0 R >> >>", {form}));
  auto out = page_text_blocks(doc, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->drawn_segments, 8u);
}

// The tally of the glyphs read: each run's own words (a word broken at a
// row's end counts in both rows) and the visible glyphs that read as no
// letter or digit (punctuation, codes without text).
TEST(Paragraphs, ExportBlocksTallyTheGlyphsRead) {
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t words;
    std::uint64_t unread;
  };
  const Case cases[] = {
      {"letters and punctuation", "BT /F1 10 Tf 72 700 Td (Hello world, again!) Tj ET", 3, 2},
      {"word spaces are no glyphs", "BT /F1 10 Tf 72 700 Td (a   b) Tj ET", 2, 0},
      {"a word broken at a row's end", "BT /F1 10 Tf 72 700 Td (exam-) Tj 0 -12 Td (ple) Tj ET", 2, 1},
      {"codes the font maps to no text", "BT /F3 10 Tf 72 700 Td (ab) Tj (\\001\\002\\003) Tj ET", 1, 3},
      {"a blank page", "", 0, 0},
  };
  for (const Case& c : cases) {
    const auto doc = testing::objects::open(
        testing::one_page(c.content, "/MediaBox [0 0 612 792]", kParagraphResources, {testing::stream(kHebrewMap)}));
    auto out = page_text_blocks(doc, 0);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->run_words, c.words) << c.what;
    EXPECT_EQ(out->unread_glyphs, c.unread) << c.what;
  }
}

TEST(Paragraphs, WhitespaceBreaks) {
  using Pieces = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::u32string text;
    Pieces pieces;
  };
  const Case cases[] = {
      {U"ab  cd", {{0, 4}, {4, 6}}},
      {U"", {}},
      {U"a", {{0, 1}}},
      {U"  ab", {{0, 2}, {2, 4}}},
      {U"ab\u00a0\u3000cd ", {{0, 4}, {4, 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(whitespace_breaks(c.text), c.pieces);
}

TEST(Paragraphs, ChangedSpanItems) {
  int items[6] = {0, 1, 2, 3, 4, 5};
  std::vector<int*> refs;
  for (auto& i : items) refs.push_back(&i);
  const std::span<int* const> all(refs);
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::u32string old_text;
    std::u32string new_text;
    std::vector<int> expected;  // -1: no item
  };
  const Case cases[] = {
      {"replaced middle", 0, U"abc", U"aXc", {0, 0, 2}},
      {"inserted", 0, U"abc", U"abXYc", {0, 1, 1, 1, 2}},
      {"changed first, nothing before", 0, U"abc", U"Xbc", {0, 1, 2}},
      {"changed first, an item before", 2, U"abc", U"Xbc", {1, 3, 4}},
      {"unchanged", 1, U"ab", U"ab", {1, 2}},
      {"deleted", 0, U"abc", U"ac", {0, 2}},
      {"repeated letters", 0, U"aa", U"aaa", {0, 1, 1}},
      {"partly past the items", 5, U"ab", U"ab", {5, -1}},
      {"all past the items", 7, U"ab", U"xy", {-1, -1}},
  };
  for (const auto& c : cases) {
    std::vector<int*> out;
    changed_span(all, c.offset, c.old_text, c.new_text, out);
    std::vector<int> got;
    for (int* p : out) got.push_back(p ? *p : -1);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexa::edit
