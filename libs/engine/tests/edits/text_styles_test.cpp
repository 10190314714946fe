// The styles of a document's text, the headings found from chosen styles,
// and the bookmarks made from them.
#include "engine/edits/text_styles.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "organize/outline/outline.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/styled_pages.hpp"

namespace vexa::engine {
namespace {

using testing::StyledText;

// A line of `size` points at `top`, one point high per point of size.
StyledLine line(std::string text, std::string font, double size, std::uint64_t page = 0, double top = 700,
                double left = 72, double right = 300, bool bold = true) {
  // Italic is left at its default, and tests that need it set it on the result. With the defaults,
  // a line of size 18 reaches from 700 down to 682 and from 72 to 300 across. The tests of wrapped
  // headings count on these edges.
  StyledLine l;
  l.text = std::move(text);
  l.font = std::move(font);
  l.size = size;
  l.bold = bold;
  l.page = page;
  l.top = top;
  l.bottom = top - size;
  l.left = left;
  l.right = right;
  return l;
}

// A tag is exactly six capital letters and a plus sign at the start, with a name after it. Five or
// seven letters, small letters or an empty remainder leave the name whole, and only the first tag
// goes, so "ABCDEF+A+B" becomes "A+B".
TEST(TextStyles, DropsOnlyAWholeSubsetTag) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"ABCDEF+Times", "Times"},
      {"ABCDE+Times", "ABCDE+Times"},
      {"abcdef+Times", "abcdef+Times"},
      {"ABCDEF+", "ABCDEF+"},
      {"ABCDEF+A+B", "A+B"},
      {"AB+DEF+Times", "AB+DEF+Times"},
      {"ABCDEFG+Times", "ABCDEFG+Times"},
      {"Helvetica", "Helvetica"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_subset_tag(c.name), c.shown) << c.name;
}

// The runs are given out of order on purpose, so the listing can't pass by keeping the order of
// the content. Six runs give five lines, because the one made of spaces is dropped.
TEST(TextStyles, ListsRunsAsLinesFromTheTopDownThenLeftToRight) {
  const std::string pdf = testing::styled_pages({
      {{"Helvetica", 12, 300, 650, "right"},
       {"Helvetica", 12, 72, 650, "left"},
       {"Helvetica-Bold", 18, 72, 700, "Title"},
       {"Helvetica", 12, 72, 600, "   "},
       {"ABCDEF+Times-Roman", 12.24, 72, 550, "  two    words "}},
      {{"Helvetica", 10, 72, 700, "second page"}},
  });
  test::SessionFixture f(pdf);
  const std::vector<StyledLine> lines = styled_lines(*f.doc().object_model);
  ASSERT_EQ(lines.size(), 5u);
  // The fourth line shows three clean-ups at once: the subset tag is gone, inner and outer spaces
  // are reduced, and the size 12.24 is rounded to 12.2.
  const struct {
    const char* text;
    const char* font;
    double size;
    bool bold;
    std::uint64_t page;
  } want[] = {
      {"Title", "Helvetica-Bold", 18, true, 0},   {"left", "Helvetica", 12, false, 0},
      {"right", "Helvetica", 12, false, 0},       {"two words", "Times-Roman", 12.2, false, 0},
      {"second page", "Helvetica", 10, false, 1},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, want[i].text) << i;
    EXPECT_EQ(lines[i].font, want[i].font) << i;
    EXPECT_DOUBLE_EQ(lines[i].size, want[i].size) << i;
    EXPECT_EQ(lines[i].bold, want[i].bold) << i;
    EXPECT_EQ(lines[i].page, want[i].page) << i;
    EXPECT_GT(lines[i].top, lines[i].bottom) << i;
    EXPECT_GT(lines[i].right, lines[i].left) << i;
  }
  // The line before it in the listing also starts at 72, so this checks the position while the
  // text check above proves the order. The tolerance allows for small differences in measured
  // edges.
  EXPECT_NEAR(lines[1].left, 72, 0.5);
}

// What counts is the distance between the sizes, not the bucket they fall into: 11.8 and 12.0 are
// 0.2 apart and join, 11.7 and 12.0 are 0.3 apart and don't.
TEST(TextStyles, SizesWithinAQuarterPointShareAStyle) {
  const struct {
    double first;
    double second;
    std::size_t styles;
  } cases[] = {
      {11.9, 12.1, 1},  // one bucket
      {11.8, 12.0, 1},  // adjacent buckets
      {11.7, 12.0, 2},  // 0.3 apart
      {12.0, 12.2, 1}, {12.2, 12.0, 1},
  };
  for (const auto& c : cases) {
    const std::vector<TextStyle> styles =
        text_styles(std::vector{line("a", "Times", c.first), line("b", "Times", c.second)});
    ASSERT_EQ(styles.size(), c.styles) << c.first << " " << c.second;
    if (c.styles == 1) {
      // A shared style takes its size and sample from the line that came first, whether that is
      // the smaller size or the larger. The last two cases give the same pair in both orders to
      // check this.
      EXPECT_DOUBLE_EQ(styles[0].size, c.first);
      EXPECT_EQ(styles[0].sample, "a");
      EXPECT_EQ(styles[0].lines, 2u);
    }
  }
}

// The four styles are Times bold, Helvetica bold, Times regular and Times bold italic, all at 12
// points.
TEST(TextStyles, FontAndFlagsSeparateStyles) {
  std::vector<StyledLine> lines = {line("a", "Times", 12), line("b", "Helvetica", 12),
                                   line("c", "Times", 12, 0, 700, 72, 300, false)};
  // Copying the first line keeps everything else equal, so italic alone must separate the two.
  lines.push_back(lines[0]);
  lines.back().italic = true;
  EXPECT_EQ(text_styles(lines).size(), 4u);
}

TEST(TextStyles, CountsLinesAndPages) {
  const std::vector<TextStyle> styles = text_styles(
      std::vector{line("Chapter one and a title long enough to be cut at sixty characters for its sample",
                       "Times", 14, 0),
                  line("again", "Times", 14, 0), line("later", "Times", 14, 2)});
  // All three lines share one style. Two of them are on the same page, so the pages counted are
  // the distinct ones, 0 and 2.
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].lines, 3u);
  EXPECT_EQ(styles[0].pages, 2u);
  EXPECT_EQ(styles[0].sample, "Chapter one and a title long enough to be cut at sixty chara");
}

TEST(TextStyles, ListsTheLargestTwoHundredWithMoreLinesFirstAmongEqualSizes) {
  std::vector<StyledLine> lines;
  // The sizes run from 8 for F0 to 132.5 for F249 in steps of half a point, too far apart for any
  // two to share a style.
  for (int i = 0; i < 250; ++i) lines.push_back(line("x", fmt::format("F{}", i), 8 + i * 0.5));
  // Two more styles of the largest size: the second has more lines.
  const double top = 8 + 249 * 0.5;
  lines.push_back(line("one", "Few", top));
  for (int i = 0; i < 3; ++i) lines.push_back(line("many", "Many", top));
  const std::vector<TextStyle> styles = text_styles(lines);
  ASSERT_EQ(styles.size(), kMaxTextStyles);
  // Three styles have the size 132.5. "Many" leads with three lines. F249 and "Few" have one line
  // each and keep the order in which they first appeared.
  EXPECT_EQ(styles[0].font, "Many");
  EXPECT_EQ(styles[1].font, "F249");
  EXPECT_EQ(styles[2].font, "Few");
  // Of 252 styles 200 are kept. After the three largest come 197 more, F248 down to F52, whose
  // size is 8 + 26 = 34.
  EXPECT_DOUBLE_EQ(styles.back().size, 8 + 52 * 0.5);
}

TEST(TextStyles, PicksHeadingsPerLevel) {
  // The position in this list decides the level: the first style gives level 1, the second level
  // 2.
  const std::vector<StyleLevel> levels = {{"Times", 18, true, false}, {"Times", 14, true, false}};
  const std::vector<StyledLine> lines = {
      line("Chapter", "Times", 18, 0, 700),   line("body", "Times", 12, 0, 670),
      line("Section", "Times", 14.1, 0, 640), line("Plain", "Times", 14, 0, 600, 72, 300, false),
      line("Chapter 2", "Times", 18, 1, 700),
  };
  // "Section" at 14.1 still matches the 14-point level, as it is within a quarter point. "Plain"
  // has the right font and size but isn't bold, so it is left out.
  const auto headings = headings_from_styles(lines, levels);
  ASSERT_EQ(headings.size(), 3u);
  const struct {
    const char* title;
    std::uint64_t page;
    std::uint8_t level;
    double top;
  } want[] = {{"Chapter", 0, 1, 700}, {"Section", 0, 2, 640}, {"Chapter 2", 1, 1, 700}};
  for (std::size_t i = 0; i < headings.size(); ++i) {
    EXPECT_EQ(headings[i].title, want[i].title);
    EXPECT_EQ(headings[i].page, want[i].page);
    EXPECT_EQ(headings[i].level, want[i].level);
    EXPECT_EQ(headings[i].top, want[i].top);
    EXPECT_FALSE(headings[i].structure_element.has_value());
  }
}

TEST(TextStyles, JoinsAHeadingWrappedOntoTheLineBelow) {
  // The first line reaches from 700 down to 682 and from 72 to 300 across. A second line at 680
  // leaves a gap of 2 and joins. One at 695 overlaps the first, one at 671 leaves a gap of 11, and
  // one starting at 310 lies wholly to its right, so these stay apart.
  const std::vector<StyleLevel> levels = {{"Times", 18, true, false}};
  const struct {
    const char* name;
    StyledLine second;
    std::size_t headings;
  } cases[] = {
      {"directly below", line("Part two", "Times", 18, 0, 680, 80, 250), 1},
      {"on the next page", line("Part two", "Times", 18, 1, 680, 80, 250), 2},
      {"not below", line("Part two", "Times", 18, 0, 695, 80, 250), 2},
      {"gap too wide", line("Part two", "Times", 18, 0, 671, 80, 250), 2},
      {"beside, not under", line("Part two", "Times", 18, 0, 680, 310, 400), 2},
  };
  for (const auto& c : cases) {
    const auto headings =
        headings_from_styles({line("Wrapped heading", "Times", 18, 0, 700), c.second}, levels);
    ASSERT_EQ(headings.size(), c.headings) << c.name;
    if (c.headings == 1) { EXPECT_EQ(headings[0].title, "Wrapped heading Part two"); }
  }
  // A line in no chosen style between the two ends the heading.
  const auto split = headings_from_styles(
      {line("Wrapped heading", "Times", 18, 0, 700), line("x", "Times", 9, 0, 690, 400, 410),
       line("Part two", "Times", 18, 0, 680, 80, 250)},
      levels);
  // The same two lines joined in the first case above. Only the small line between them in the
  // list keeps them apart here, so the order of the lines matters as well as their position.
  EXPECT_EQ(split.size(), 2u);
}

TEST(TextStyles, CutsTitlesAtThreeHundredCharacters) {
  const std::vector<StyleLevel> levels = {{"Times", 18, true, false}};
  const std::string long_text(310, 'a');
  auto headings = headings_from_styles({line(long_text, "Times", 18)}, levels);
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(headings[0].title, std::string(300, 'a'));
  // A full title takes no continuation; a shorter one is cut after joining.
  headings =
      headings_from_styles({line(long_text, "Times", 18, 0, 700), line("more", "Times", 18, 0, 680)}, levels);
  EXPECT_EQ(headings[0].title, std::string(300, 'a'));
  headings = headings_from_styles(
      {line(std::string(298, 'b'), "Times", 18, 0, 700), line("more", "Times", 18, 0, 680)}, levels);
  // The joined text is 298 letters, a space and "more", 303 characters. The cut at 300 leaves the
  // space and the "m".
  EXPECT_EQ(headings[0].title, std::string(298, 'b') + " m");
}

// The limit has to hold both for listing the styles and for finding headings, so the test ends by
// asking for the late style by name.
TEST(TextStyles, ReadsOnlyTheFirstPagesOfALongDocument) {
  // Every page shares one content stream but the last, which is past the
  // pages read and alone shows a bold line.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      testing::stream("BT /F1 11 Tf 72 700 Td (Body) Tj ET"),
      testing::stream("BT /F2 20 Tf 72 700 Td (Late) Tj ET"),
  };
  std::string kids;
  // The loop runs one past the limit. Objects 1 to 6 are in the list already, so the pages start
  // at object 7, and the list's size right after an insertion is the number of the page just
  // added.
  for (std::size_t page = 0; page <= kMaxStylePages; ++page) {
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                    "/F2 4 0 R >> >> "
                    "/Contents {} 0 R >>",
                    page == kMaxStylePages ? 6 : 5));
    kids += fmt::format("{} 0 R ", objects.size());
  }
  // The page tree was left empty above because it needs the numbers of all the pages. It must keep
  // its slot, since the pages name it as object 2.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kMaxStylePages + 1);
  test::SessionFixture f(testing::make_pdf(objects));
  const std::vector<TextStyle> styles = text_styles(*f.doc().object_model);
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].font, "Helvetica");
  // The count equals the limit, so every page up to it was read and only the last was skipped.
  EXPECT_EQ(styles[0].pages, kMaxStylePages);
  EXPECT_TRUE(headings_from_styles(*f.doc().object_model, {{"Helvetica-Bold", 20, true, false}}).empty());
}

// Three pages: chapters in 20-point bold, sections in 14-point bold, body
// text in 11-point regular.
std::string chapters_pdf() {
  // The chapters are on the first and the third page, with a page of body text only between them.
  // Tests can thus tell a page index from a running count of chapters.
  return testing::styled_pages({
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 1"},
       {"Helvetica", 11, 72, 690, "Some body text"},
       {"Helvetica-Bold", 14, 72, 650, "Section 1.1"},
       {"Helvetica", 11, 72, 630, "More body text"},
       {"Helvetica-Bold", 14, 72, 600, "Section 1.2"}},
      {{"Helvetica", 11, 72, 720, "Body on page two"}},
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 2"}, {"Helvetica-Bold", 14, 72, 680, "Section 2.1"}},
  });
}

TEST(TextStyles, ListsTheStylesOfADocument) {
  test::SessionFixture f(chapters_pdf());
  // Here page_objects returns the text styles of the document, largest size first: 20, 14, then 11
  // points.
  const std::vector<TextStyleEntry> styles = page_objects(*f.doc().object_model);
  ASSERT_EQ(styles.size(), 3u);
  EXPECT_EQ(styles[0].font, "Helvetica-Bold");
  EXPECT_DOUBLE_EQ(styles[0].size, 20);
  EXPECT_EQ(styles[0].lines, 2u);
  EXPECT_EQ(styles[0].pages, 2u);
  // The sample is the first line met in the style. The 14-point style has three lines, two
  // sections on the first page and one on the third.
  EXPECT_EQ(styles[1].sample, "Section 1.1");
  EXPECT_EQ(styles[1].lines, 3u);
  EXPECT_EQ(styles[2].font, "Helvetica");
  EXPECT_FALSE(styles[2].bold);
}

TEST(TextStyles, MakesNestedBookmarksFromChosenStyles) {
  test::SessionFixture f(chapters_pdf());
  // The order of the styles sets the nesting: each section goes under the chapter that precedes it
  // in the document.
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::BookmarksFromTextStyles{{{"Helvetica-Bold", 20, true, false},
                                                                  {"Helvetica-Bold", 14, true, false}}}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "New bookmarks from text styles");
  auto tree = organize::outline::read_bookmarks(*f.doc().object_model, {});
  ASSERT_TRUE(tree.has_value());
  // All new bookmarks hang under a single root, so the chapters are its children and not roots
  // themselves.
  ASSERT_EQ(tree->roots.size(), 1u);
  const organize::outline::BookmarkNode& top = tree->roots[0];
  EXPECT_EQ(top.title, "Untitled");
  ASSERT_EQ(top.children.size(), 2u);
  EXPECT_EQ(top.children[0].title, "Chapter 1");
  EXPECT_EQ(top.children[0].page, 0u);
  ASSERT_EQ(top.children[0].children.size(), 2u);
  EXPECT_EQ(top.children[0].children[1].title, "Section 1.2");
  EXPECT_EQ(top.children[1].title, "Chapter 2");
  // Page indices count from zero, so "Chapter 2" points to the third page.
  EXPECT_EQ(top.children[1].page, 2u);
  ASSERT_EQ(top.children[1].children.size(), 1u);
  EXPECT_EQ(top.children[1].children[0].title, "Section 2.1");
}

TEST(TextStyles, RefusesLevelsThatCannotMakeBookmarks) {
  const StyleLevel chapter{"Helvetica-Bold", 20, true, false};
  const StyleLevel section{"Helvetica-Bold", 14, true, false};
  // The duplicate check uses the same quarter point as the styles, so 20 and 20.25 count as one.
  // It compares all pairs of levels, not just neighbours, and the message counts levels from one.
  // The last two cases are valid choices that match nothing: no text has 30 points, and the
  // 20-point text is bold.
  const struct {
    std::vector<StyleLevel> levels;
    const char* message;
  } cases[] = {
      {{}, "choose a text style for at least one bookmark level"},
      {{chapter, {"Helvetica-Bold", 20.25, true, false}},
       "bookmark levels 1 and 2 have the same text style: choose a different one for each level"},
      {{chapter, section, chapter},
       "bookmark levels 1 and 3 have the same text style: choose a different one for each level"},
      {{{"Helvetica-Bold", 30, true, false}}, "no text is set in the chosen styles"},
      {{{"Helvetica", 20, true, false}}, "no text is set in the chosen styles"},
  };
  for (const auto& c : cases) {
    test::SessionFixture f(chapters_pdf());
    auto applied = f.session.apply_edit(f.id, EditOp::BookmarksFromTextStyles{c.levels});
    ASSERT_FALSE(applied.has_value()) << c.message;
    EXPECT_EQ(applied.error().fmt(), c.message);
    EXPECT_TRUE(f.doc().undo_stack.empty());
  }
  // Sizes 0.3 apart are different styles.
  test::SessionFixture f(chapters_pdf());
  // No text has the size 20.3, yet the edit succeeds: a level without any heading is accepted as
  // long as another level finds some.
  EXPECT_TRUE(f.session.apply_edit(
      f.id, EditOp::BookmarksFromTextStyles{{chapter, {"Helvetica-Bold", 20.3, true, false}}}));
}

}  // namespace
}  // namespace vexa::engine
