// Queries over a page's extracted text: running text, line rectangles,
// rectangle selection, selection text, phrase search and the view-to-page
// maps, over small hand-built PageText tables.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "render/text/queries.hpp"

namespace vexa::render::text {

// Runs each text query over tables of named cases and compares the result with a literal
// expectation. Pages come from three builders: page_of copies explicit glyph boxes, typed lays out
// strings on a fixed grid, and page_of_words joins words placed at chosen positions; the last two
// end in page_of. Ranges and selections are given as glyph indices, so reading a case means
// counting the glyphs its builder makes, and blanks passed to typed are not among them. The
// PrintTo overloads make failed comparisons readable, and must stay outside the unnamed namespace
// for googletest to find them by argument type.
void PrintTo(const ViewRect& r, std::ostream* os) {
  *os << fmt::format("({} {} {} {})", r.x0, r.y0, r.x1, r.y1);
}
// Printed with a round closing bracket because end is one past the last glyph of the range.
void PrintTo(const GlyphRange& r, std::ostream* os) { *os << fmt::format("[{}, {})", r.start, r.end); }

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One glyph of a hand-built page.
struct G {
  std::string text;
  float x0 = 0;
  // The top edge: y grows downwards in these boxes, so y0 is normally smaller than y1.
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  // An id, not a position: glyphs belong to the same line when their ids match, and the ids need
  // not be consecutive.
  std::uint32_t line = 0;
  // Set to 1 when a space stands before this glyph; the space itself is not a glyph.
  std::uint8_t space = 0;
  // The writing direction; {1, 0} is level text, and {0, 1} is used below for vertical text.
  Point direction{1, 0};
};

// Glyphs, line ids and space flags are parallel lists: index i in each refers to the same glyph.
// Some tests shorten the last two afterwards to check how missing entries are read.
PageText page_of(const std::vector<G>& glyphs) {
  PageText page;
  for (const G& g : glyphs) {
    Glyph glyph;
    glyph.text = g.text;
    glyph.x0 = g.x0;
    glyph.y0 = g.y0;
    glyph.x1 = g.x1;
    glyph.y1 = g.y1;
    // The corners run bottom-left, bottom-right, top-right, top-left, with y1 as the bottom edge.
    glyph.quad = {Point{g.x0, g.y1}, Point{g.x1, g.y1}, Point{g.x1, g.y0}, Point{g.x0, g.y0}};
    glyph.direction = g.direction;
    page.glyphs.push_back(glyph);
    page.line_ids.push_back(g.line);
    page.space_before.push_back(g.space);
  }
  return page;
}

// A page typed one line after another: every character is one glyph 10
// units wide on a line 20 units high, a blank sets the next glyph's space
// flag, and "[...]" makes its characters one glyph (a ligature).
PageText typed(const std::vector<std::string>& lines) {
  std::vector<G> glyphs;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto top = static_cast<float>(20 * l);
    float x = 0;
    // Declared inside the loop, so a blank at the end of one line does not flag the first glyph of
    // the next.
    std::uint8_t space = 0;
    std::string group;
    bool in_group = false;
    // Places one glyph at the current x, moves on by its width and uses up the pending space flag.
    // For "abc de" the glyphs start at x 0, 10, 20, 40 and 50, and only d, at index 3, carries the
    // flag.
    const auto add = [&](std::string text) {
      glyphs.push_back({std::move(text), x, top, x + 10, top + 20, static_cast<std::uint32_t>(l), space});
      x += 10;
      space = 0;
    };
    // Walks code points rather than bytes, so a letter such as É, two bytes in UTF-8, becomes one
    // glyph and the expected indices count characters.
    cos::for_each_code_point(lines[l], [&](char32_t c) {
      if (c == U'[') {
        in_group = true;
      } else if (c == U']') {
        in_group = false;
        // The exchange hands over the collected text and empties group, so a second bracket on the
        // same line starts afresh. A group becomes a glyph only here, so each "[" in a case needs
        // its "]".
        add(std::exchange(group, {}));
      } else if (c == U' ' && !in_group) {
        // Several blanks in a row still make one flag, though each moves x on by 10. Inside
        // brackets a blank falls through to the last branch and becomes part of the glyph's text.
        space = 1;
        x += 10;
      } else {
        std::string text;
        cos::append_utf8(text, c);
        if (in_group) {
          group += text;
        } else {
          add(text);
        }
      }
    });
  }
  return page_of(glyphs);
}

TEST(TextQueries, TextOfRange) {
  // A, B, C, D on lines 0, 0, 0, 1 with space flags 0, 0, 1, 1.
  const PageText abcd = page_of({{"A", 0, 0, 10, 10, 0, 0},
                                 {"B", 10, 0, 20, 10, 0, 0},
                                 {"C", 30, 0, 40, 10, 0, 1},
                                 {"D", 0, 20, 10, 30, 1, 1}});
  PageText short_lists = abcd;
  short_lists.line_ids.resize(2);      // C and D read as line 0
  short_lists.space_before.resize(2);  // and without a space flag
  PageText flag_two = abcd;
  flag_two.space_before[2] = 2;  // only 1 means a space
  PageText skipped_ids = abcd;
  // Only a change of id starts a new line, not the size of the step: 7 to 12 gives one newline, as
  // 0 to 1 does.
  skipped_ids.line_ids = {7, 7, 7, 12};
  struct Case {
    std::string name;
    // Points at the pages built above, which have to stay alive until the loop over the cases has
    // finished.
    const PageText* page;
    std::size_t start;
    std::size_t end;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"whole page: the first glyph of a line adds only the newline", &abcd, 0, 4, "AB C\nD"},
      {"ids may skip numbers", &skipped_ids, 0, 4, "AB C\nD"},
      {"a range starting at a flagged glyph has no leading space", &abcd, 2, 4, "C\nD"},
      {"end beyond the glyph count is clamped", &abcd, 1, 99, "B C\nD"},
      {"start at the glyph count", &abcd, 4, 9, ""},
      {"start beyond end", &abcd, 3, 1, ""},
      {"empty range", &abcd, 2, 2, ""},
      {"missing per-glyph values count as 0", &short_lists, 0, 4, "ABCD"},
      {"a flag other than 1 adds nothing", &flag_two, 0, 4, "ABC\nD"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of_range(*c.page, c.start, c.end), c.text) << c.name;
  // The largest possible end on an empty page must be clamped to 0 before it is used as an index.
  EXPECT_EQ(text_of_range(PageText{}, 0, std::numeric_limits<std::size_t>::max()), "");
}

TEST(TextQueries, JoinGlyphTexts) {
  PageText page = typed({"abc de"});  // d carries the space flag
  // a would carry no flag of its own here; setting it lets the cases show that the first listed
  // glyph adds no leading space.
  page.space_before[0] = 1;
  struct Case {
    std::string name;
    // Glyphs are a to e at 0 to 4. A space goes before a glyph that carries the flag or whose
    // index is not one more than the last index used. In {0, 99, 1} the 99 is skipped, so 1 is
    // still compared with 0 and the result is "ab".
    std::vector<std::size_t> indices;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"consecutive glyphs", {0, 1, 2}, "abc"},
      {"the first glyph's flag is ignored, a flag adds a space", {0, 1, 2, 3, 4}, "abc de"},
      {"a gap in the indices adds a space", {0, 2}, "a c"},
      {"indices in any order", {2, 1, 0}, "c b a"},
      {"a repeated index is not the next one", {1, 1}, "b b"},
      {"indices beyond the glyph count are skipped and do not break a run", {0, 99, 1}, "ab"},
      {"only out-of-range indices", {5, 6}, ""},
      {"nothing listed", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(join_glyph_texts(page, c.indices), c.text) << c.name;

  page.space_before.resize(3);  // d's flag is missing and counts as 0
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4};
  // The indices run on without a gap, so only d's flag could add a space, and cutting the list to
  // three entries removed it.
  EXPECT_EQ(join_glyph_texts(page, all), "abcde");
}

TEST(TextQueries, LineRects) {
  // Lines 3, 4, 3 follow each other; the glyph boxes differ in height so
  // that the union is visible.
  const PageText page = page_of({{"a", 0, 2, 10, 20, 3},
                                 {"b", 10, 0, 20, 18, 3},
                                 {"c", 20, 5, 30, 22, 3},
                                 {"d", 0, 30, 10, 50, 4},
                                 {"e", 40, 0, 50, 20, 3},
                                 {"f", 50, 0, 60, 20, 3}});
  struct Case {
    std::string name;
    std::size_t start;
    std::size_t end;
    // A rectangle grows while the line id stays the same and closes when it changes. For the range
    // 1 to 4, b and c merge into {10, 0, 30, 22}, taking top 0 from b and bottom 22 from c, and d
    // opens the next one.
    std::vector<ViewRect> rects;
  };
  const std::vector<Case> cases = {
      {"one line is the union of its boxes", 0, 3, {{0, 0, 30, 22}}},
      {"a line that comes back opens a new rectangle",
       0,
       6,
       {{0, 0, 30, 22}, {0, 30, 10, 50}, {40, 0, 60, 20}}},
      {"a range starting inside a line", 1, 4, {{10, 0, 30, 22}, {0, 30, 10, 50}}},
      {"end clamped to the glyph count", 4, 100, {{40, 0, 60, 20}}},
      {"empty range", 2, 2, {}},
      {"start beyond the glyph count", 7, 9, {}},
  };
  // Clamping end comes into play with 4 to 100, which covers just e and f, while a start past the
  // last glyph gives an empty list.
  for (const Case& c : cases) EXPECT_EQ(line_rects(page, c.start, c.end), c.rects) << c.name;
}

TEST(TextQueries, GlyphsInRect) {
  // Centres: (5, 5), (15, 5), (25, 5), (5, 25), and one glyph whose box is
  // not a number.
  const PageText page = page_of({{"a", 0, 0, 10, 10},
                                 {"b", 10, 0, 20, 10},
                                 {"c", 20, 0, 30, 10},
                                 {"d", 0, 20, 10, 30, 1},
                                 {"e", kNaN, 0, kNaN, 10, 1}});
  struct Case {
    std::string name;
    // Two opposite corners as x0, y0, x1, y1, in either order, with the edges included. In {NaN,
    // 5, 15, NaN} each missing coordinate takes the value of its partner, so the rectangle shrinks
    // to the point (15, 5), which is exactly the centre of b.
    ViewRect rect;
    std::vector<std::size_t> indices;
  };
  const std::vector<Case> cases = {
      {"centres inside", {0, 0, 20, 10}, {0, 1}},
      {"corners given the other way round", {20, 10, 0, 0}, {0, 1}},
      {"corners given top-right and bottom-left", {20, 0, 0, 10}, {0, 1}},
      {"centres exactly on the edges", {5, 5, 15, 25}, {0, 1, 3}},
      {"a box that holds no centre", {6, 6, 14, 30}, {}},
      {"a NaN corner coordinate yields to the other corner", {kNaN, 5, 15, kNaN}, {1}},
      {"both x coordinates NaN select nothing", {kNaN, 0, kNaN, 100}, {}},
      {"infinite rectangle takes every glyph with a numeric centre",
       {-kInf, -kInf, kInf, kInf},
       {0, 1, 2, 3}},
  };
  // Glyph e has a NaN centre, which lies inside no interval, so even the infinite rectangle leaves
  // it out.
  for (const Case& c : cases) EXPECT_EQ(glyphs_in_rect(page, c.rect), c.indices) << c.name;
}

// A word of one glyph per character starting at x, on a band [top, bottom].
std::vector<G> word(std::string_view text, float x, float top, float bottom, std::uint32_t line,
                    Point direction = {1, 0}) {
  std::vector<G> glyphs;
  cos::for_each_code_point(text, [&](char32_t c) {
    std::string s;
    cos::append_utf8(s, c);
    // The space flag stays 0, so any space inside a fragment's text must come from a gap in the
    // selected indices.
    glyphs.push_back({s, x, top, x + 10, bottom, line, 0, direction});
    x += 10;
  });
  return glyphs;
}

// Glyph indices run through the words in the order given. In the columns page below, L1 is 0 and
// 1, L2 is 2 and 3, L3 is 4 and 5, and R1 starts at 6.
PageText page_of_words(const std::vector<std::vector<G>>& words) {
  std::vector<G> glyphs;
  for (const auto& w : words) glyphs.insert(glyphs.end(), w.begin(), w.end());
  return page_of(glyphs);
}

// Selects the whole page in glyph order, the order in which its words were listed.
std::vector<std::size_t> all_of(const PageText& page) {
  std::vector<std::size_t> indices(page.glyphs.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return indices;
}

TEST(TextQueries, TextOfSelection) {
  // Two columns of three lines, the left column first in reading order.
  const PageText columns =
      page_of_words({word("L1", 0, 0, 10, 0), word("L2", 0, 20, 30, 1), word("L3", 0, 40, 50, 2),
                     word("R1", 100, 0, 10, 3), word("R2", 100, 20, 30, 4), word("R3", 100, 40, 50, 5)});
  // A's band is [0, 20]; B (centre 14) joins it although it reaches to 24;
  // C (centre 22) overlaps B but lies outside A's band.
  const PageText bands =
      page_of_words({word("A", 0, 0, 20, 0), word("B", 100, 4, 24, 1), word("C", 200, 19, 25, 2)});
  // Both words are Hebrew, so the row is read from the right: the word at x 100 comes before the
  // word at x 0.
  const PageText hebrew = page_of_words({word("שלום", 0, 0, 10, 0), word("עולם", 100, 0, 10, 1)});
  const PageText mixed =
      page_of_words({word("سلام", 0, 0, 10, 0), word("Latin", 100, 0, 10, 1), word("عالم", 200, 0, 10, 2)});
  // A Latin digit inside an otherwise Arabic fragment still counts as RTL.
  const PageText rtl_with_digit = page_of_words({word("ب1", 0, 0, 10, 0), word("ج", 100, 0, 10, 1)});
  // One vertical glyph is enough to turn off the sorting into rows for the whole selection. The
  // fragments then come out one per line in the order in which they were selected.
  PageText with_vertical = columns;
  with_vertical.glyphs[6].direction = {0, 1};  // R of R1
  // Slightly slanted writing within the limit keeps rows and columns.
  PageText nearly_level = columns;
  for (Glyph& g : nearly_level.glyphs) g.direction = {0.99f, 0.14f};
  // Fragments at the same height keep their list order when their left
  // edges are equal.
  const PageText same_x = page_of_words({word("X", 0, 0, 10, 0), word("Y", 0, 0, 10, 1)});
  // Two words of one line with a gap in the selected indices.
  const PageText one_line = page_of_words({word("ab", 0, 0, 10, 0), word("cd", 30, 0, 10, 0)});

  struct Case {
    std::string name;
    const PageText* page;
    // The order of these indices matters only where position does not decide: between fragments
    // with equal left edges, and when a vertical glyph is present. {10, 11, 0, 1} lists R3 before
    // L1, yet L1 comes first because its row is higher.
    std::vector<std::size_t> indices;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"two columns become rows with tabs", &columns, all_of(columns), "L1\tR1\nL2\tR2\nL3\tR3"},
      {"selection order does not matter for rows", &columns, {10, 11, 0, 1}, "L1\nR3"},
      {"out-of-range indices are skipped", &columns, {0, 1, 40, 6, 7}, "L1\tR1"},
      {"a band is never widened", &bands, all_of(bands), "A\tB\nC"},
      {"a right-to-left row runs from the right", &hebrew, all_of(hebrew), "עולם\tשלום"},
      {"a row with a Latin fragment runs from the left", &mixed, all_of(mixed), "سلام\tLatin\tعالم"},
      {"one RTL glyph per fragment makes the row RTL", &rtl_with_digit, all_of(rtl_with_digit), "ج\tب1"},
      {"one vertical glyph gives the fragments in list order", &with_vertical, all_of(with_vertical),
       "L1\nL2\nL3\nR1\nR2\nR3"},
      {"vertical glyphs keep the list order of fragments", &with_vertical, {6, 7, 0, 1}, "R1\nL1"},
      {"direction y of 0.14 is still level", &nearly_level, all_of(nearly_level), "L1\tR1\nL2\tR2\nL3\tR3"},
      {"equal left edges keep list order", &same_x, {1, 0}, "Y\tX"},
      {"glyphs of one line are one fragment", &one_line, {0, 1, 3}, "ab d"},
      {"nothing selected", &columns, {}, ""},
  };
  // Selected glyphs with the same line id form one fragment; a tab separates fragments of a row
  // and a newline separates rows. A row takes the fragments whose centres lie in its first
  // fragment's band: B's centre 14 is within A's 0 to 20, C's 22 is not, which gives "A\tB\nC". In
  // the last page {0, 1, 3} gives "ab d", the space marking the skipped glyph 2.
  for (const Case& c : cases) EXPECT_EQ(text_of_selection(*c.page, c.indices), c.text) << c.name;
}

TEST(TextQueries, TextOfSelectionOrdersStrangeCentresByTotalOrder) {
  // Centres: NaN (sorted last), -0 and +0 (in that order, though equal
  // under <): three rows, the NaN fragment alone at the end.
  const PageText page = page_of_words(
      {word("nan", 0, kNaN, 0, 0), word("pos", 0, 0.0f, 0.0f, 1), word("neg", 0, -0.0f, -0.0f, 2)});
  // The list order is nan, pos, neg, so neg comes before pos only because centres are sorted with
  // -0 below +0. The tab shows that both share a row: the zeros compare equal, so pos lies within
  // neg's band. A NaN centre falls within no band, so that fragment gets a row of its own.
  EXPECT_EQ(text_of_selection(page, all_of(page)), "neg\tpos\nnan");
}

// Folding can change the number of characters: the seven Latin ligatures become sixteen letters.
// The four forms of i fold to one letter, as do the three forms of sigma, and an invalid byte
// becomes U+FFFD instead of being dropped.
TEST(TextQueries, FoldForSearch) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"Hello, World 42!", "hello, world 42!"},
      {"Iiİı", "iiii"},
      {"ΣσςΟΦΟΣ", "σσσοφοσ"},
      {"ÀÉÖÞ", "àéöþ"},
      {"µ×÷", "µ×÷"},  // below U+00C0 unchanged; no lowercase kept
      {"ẞⅫＡ", "ßⅻａ"},
      {"a\xff", "a\xEF\xBF\xBD"},
      {"", ""},
      // Latin ligatures as their letters; other presentation forms kept.
      {"\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", "fffiflffifflstst"},
      {"\uFB1D\uFB50", "\uFB1D\uFB50"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_for_search(c.text), c.folded) << c.text;
}

TEST(TextQueries, FindInPage) {
  struct Case {
    std::string name;
    // Laid out by typed, one string per line, so blanks take no index and a bracketed group counts
    // as one glyph.
    std::vector<std::string> lines;
    std::string query;
    bool case_sensitive = false;
    // Rejects a match with a letter or digit directly before or after it. In "ba-a-a" the match at
    // 1 to 4 follows b and is refused, but the search must still offer the overlapping one at 3 to
    // 6, which follows a hyphen.
    bool whole_word = false;
    // Stops the search after this many accepted matches; 0 gives none.
    std::size_t limit = kNoLimit;
    // Expected matches as glyph ranges, not character ranges. A match that touches part of a
    // ligature takes in the whole glyph: in "o[ffi]ce" the glyphs are o, ffi, c, e, so "of" gives
    // 0 to 2 and "ic" gives 1 to 3.
    std::vector<GlyphRange> ranges;
  };
  const std::vector<Case> cases = {
      // "alpha beta" / "gamma delta": beta is 5..9, gamma 9..14.
      {"a line change is a space",
       {"alpha beta", "gamma delta"},
       "  beta \t gamma  ",
       false,
       false,
       kNoLimit,
       {{5, 14}}},
      {"a tab and a line feed in the query are spaces",
       {"alpha beta", "gamma delta"},
       "beta\ngamma\tdelta",
       false,
       false,
       kNoLimit,
       {{5, 19}}},
      {"a space flag is needed between words", {"alphabeta"}, "alpha beta", false, false, kNoLimit, {}},
      // m i s [fi] t s: the ligature glyph is searched as its two letters.
      {"a ligature is its letters", {"mis\uFB01ts"}, "misfits", false, false, kNoLimit, {{0, 6}}},
      {"a ligature is its letters, case-sensitive", {"mis\uFB01ts"}, "fit", true, false, kNoLimit, {{3, 5}}},
      {"every form of i",
       {"Istanbul İstanbul ıstanbul"},
       "istanbul",
       false,
       false,
       kNoLimit,
       {{0, 8}, {8, 16}, {16, 24}}},
      {"capitals and final sigma", {"ΣΟΦΟΣ σοφος"}, "σοφοσ", false, false, kNoLimit, {{0, 5}, {5, 10}}},
      {"accented capitals", {"ÉCOLE"}, "école", false, false, kNoLimit, {{0, 5}}},
      {"case-sensitive", {"Word word"}, "word", true, false, kNoLimit, {{4, 8}}},
      {"case-sensitive query is not folded", {"word"}, "Word", true, false, kNoLimit, {}},
      {"inside a longer word, not whole word", {"swordfish"}, "word", false, false, kNoLimit, {{1, 5}}},
      {"whole word: inside a longer word", {"swordfish"}, "word", false, true, kNoLimit, {}},
      {"whole word: before a digit", {"word9"}, "word", false, true, kNoLimit, {}},
      {"whole word: before a letter", {"wordy"}, "word", false, true, kNoLimit, {}},
      {"whole word: after an accented letter", {"éword"}, "word", false, true, kNoLimit, {}},
      {"whole word: before an Arabic-Indic digit", {"word٣"}, "word", false, true, kNoLimit, {}},
      {"whole word: before a superscript digit", {"word²"}, "word", false, true, kNoLimit, {}},
      {"whole word: before a full stop", {"word."}, "word", false, true, kNoLimit, {{0, 4}}},
      {"whole word: in parentheses", {"(word)"}, "word", false, true, kNoLimit, {{1, 5}}},
      {"whole word: between spaces", {"a word b"}, "word", false, true, kNoLimit, {{1, 5}}},
      {"whole word: only the occurrence after the space",
       {"wordword word"},
       "word",
       false,
       true,
       kNoLimit,
       {{8, 12}}},
      {"whole word: a rejected match leaves an overlapping one",
       {"ba-a-a"},
       "a-a",
       false,
       true,
       kNoLimit,
       {{3, 6}}},
      {"accepted matches never overlap", {"ba-a-a"}, "a-a", false, false, kNoLimit, {{1, 4}}},
      {"two letters in four", {"aaaa"}, "aa", false, false, kNoLimit, {{0, 2}, {2, 4}}},
      {"limit 1", {"aaaa"}, "aa", false, false, 1, {{0, 2}}},
      {"limit 0", {"aaaa"}, "aa", false, false, 0, {}},
      {"a match ending inside a ligature", {"o[ffi]ce"}, "of", false, false, kNoLimit, {{0, 2}}},
      {"a match starting inside a ligature", {"o[ffi]ce"}, "ic", false, false, kNoLimit, {{1, 3}}},
      {"whitespace inside a glyph is one space",
       {"[a\u00A0\u2003b]c"},
       "a b",
       false,
       false,
       kNoLimit,
       {{0, 1}}},
      {"a query of whitespace only", {"a b"}, " \t\u3000 ", false, false, kNoLimit, {}},
      {"an empty query", {"a b"}, "", false, false, kNoLimit, {}},
      {"a page without glyphs", {}, "a", false, false, kNoLimit, {}},
      {"a query longer than the page", {"ab"}, "abc", false, false, kNoLimit, {}},
      {"a period pattern", {"abababab"}, "abab", false, false, kNoLimit, {{0, 4}, {4, 8}}},
      {"failure table with a partial restart", {"aabaaab"}, "aaab", false, false, kNoLimit, {{3, 7}}},
  };
  for (const Case& c : cases) {
    // This overload takes the raw query. Outer whitespace in it is dropped and each inner run
    // counts as one space, so "  beta \t gamma  " matches across the line change between glyphs 5
    // and 14.
    EXPECT_EQ(find_in_page(typed(c.lines), c.query, c.case_sensitive, c.whole_word, c.limit), c.ranges)
        << c.name;
    // A pattern prepared once finds the same on any page it is used for.
    const SearchPattern pattern = search_pattern(c.query, c.case_sensitive);
    // The second round shows that a search leaves nothing behind in the pattern that would change
    // the next result.
    for (int page = 0; page < 2; ++page) {
      EXPECT_EQ(find_in_page(typed(c.lines), pattern, c.whole_word, c.limit), c.ranges) << c.name;
    }
  }
}

TEST(TextQueries, FindInPageReadsSpaceFlagsAndLines) {
  PageText page = typed({"ab"});
  // The two queries read the flag differently: search takes 2 as a space, whereas text_of_range
  // wants exactly 1 and so returns "ab" for the same page.
  page.space_before[1] = 2;  // any non-zero flag separates words in search
  EXPECT_EQ(find_in_page(page, "a b", false, false), (std::vector<GlyphRange>{{0, 2}}));
  EXPECT_EQ(text_of_range(page, 0, 2), "ab");

  // A glyph text that begins with a space after a flagged glyph adds no
  // second space; a page that begins with a space keeps it.
  const PageText spaced =
      page_of({{" ", 0, 0, 10, 10}, {"a", 10, 0, 20, 10, 0, 1}, {" b", 20, 0, 30, 10, 0, 1}});
  // The flag on the last glyph and the space at the start of its text must merge. With two spaces
  // between a and b, the query "a b" would find nothing.
  EXPECT_EQ(find_in_page(spaced, "a b", false, false), (std::vector<GlyphRange>{{1, 3}}));

  // Glyphs past the end of the line id list read as line 0.
  PageText short_ids = typed({"a", "b"});
  short_ids.line_ids.resize(1);
  EXPECT_EQ(find_in_page(short_ids, "ab", false, false), (std::vector<GlyphRange>{{0, 2}}));
}

// A page box of 100 × 200 user units at (10, 20), with the displayed size
// that rotation and UserUnit give.
PageInfo page_box(std::uint16_t rotation, float user_unit = 1) {
  PageInfo page;
  page.x0 = 10;
  page.y0 = 20;
  page.x1 = 110;
  page.y1 = 220;
  // A quarter turn swaps the displayed sides, while the box itself stays 100 by 200. At rotation
  // 90 and UserUnit 2 the width is 400 and the height 200.
  const bool turned = rotation == 90 || rotation == 270;
  page.width = (turned ? 200.0f : 100.0f) * user_unit;
  page.height = (turned ? 100.0f : 200.0f) * user_unit;
  page.rotation = rotation;
  return page;
}

TEST(TextQueries, ViewRectToPage) {
  struct Case {
    std::string name;
    PageInfo page;
    ViewRect rect;
    // Four page points as x, y pairs, for the view rectangle's top-left, top-right, bottom-left
    // and bottom-right corners in that order. View y grows downwards and page y upwards, so at
    // rotation 0 the view point (25, 50) becomes x 10 + 25 = 35 and y 220 - 50 = 170.
    PageQuad quad;
  };
  PageInfo zero_width = page_box(0);
  // With 0.001 as the divisor, a view x of 0.0005 is half the width and lands at 10 + 0.5 × 100 =
  // 60, so the result stays finite.
  zero_width.width = 0;
  PageInfo nan_height = page_box(0);
  nan_height.height = kNaN;
  PageInfo odd_rotation = page_box(0);
  // Set after page_box has chosen the sides, so this page keeps the width and height of an
  // unrotated one.
  odd_rotation.rotation = 45;
  const std::vector<Case> cases = {
      {"rotation 0, whole page", page_box(0), {0, 0, 100, 200}, {10, 220, 110, 220, 10, 20, 110, 20}},
      {"rotation 90, whole page", page_box(90), {0, 0, 200, 100}, {10, 20, 10, 220, 110, 20, 110, 220}},
      {"rotation 180, whole page", page_box(180), {0, 0, 100, 200}, {110, 20, 10, 20, 110, 220, 10, 220}},
      {"rotation 270, whole page", page_box(270), {0, 0, 200, 100}, {110, 220, 110, 20, 10, 220, 10, 20}},
      {"rotation 0, inside", page_box(0), {25, 50, 75, 100}, {35, 170, 85, 170, 35, 120, 85, 120}},
      {"rotation 90, inside", page_box(90), {50, 25, 100, 75}, {35, 70, 35, 120, 85, 70, 85, 120}},
      {"rotation 180, inside", page_box(180), {25, 50, 75, 100}, {85, 70, 35, 70, 85, 120, 35, 120}},
      {"rotation 270, inside", page_box(270), {50, 25, 100, 75}, {85, 170, 85, 120, 35, 170, 35, 120}},
      {"UserUnit 2 scales view units to the box",
       page_box(0, 2),
       {50, 100, 150, 200},
       {35, 170, 85, 170, 35, 120, 85, 120}},
      {"UserUnit 2, rotation 90", page_box(90, 2), {100, 50, 200, 150}, {35, 70, 35, 120, 85, 70, 85, 120}},
      {"a zero width is divided as 0.001",
       zero_width,
       {0.0005f, 0, 0.001f, 0},
       {60, 220, 110, 220, 60, 220, 110, 220}},
      {"a NaN height is divided as 0.001",
       nan_height,
       {0, 0.0005f, 0, 0.0005f},
       {10, 120, 10, 120, 10, 120, 10, 120}},
      {"another rotation reads as 0", odd_rotation, {0, 0, 100, 200}, {10, 220, 110, 220, 10, 20, 110, 20}},
  };
  for (const Case& c : cases) {
    // View coordinates are taken as fractions of the displayed size and then applied to the box.
    // With UserUnit 2 the width is 200, so x 50 is a quarter of it and gives 10 + 25 = 35. At
    // rotation 90 view x runs along page y and view y along page x: (50, 25) becomes (35, 70).
    const PageQuad quad = view_rect_to_page(c.page, c.rect);
    for (std::size_t i = 0; i < quad.size(); ++i)
      EXPECT_NEAR(quad[i], c.quad[i], 1e-3) << c.name << " #" << i;
  }
  // A corner that is not a number gives NaN page coordinates, not a crash.
  const PageQuad nan_quad = view_rect_to_page(page_box(0), {kNaN, 0, 100, 200});
  // Only the values computed from the NaN are affected: the first x is NaN, while the x of the
  // top-right corner is still 110.
  EXPECT_TRUE(std::isnan(nan_quad[0]));
  EXPECT_EQ(nan_quad[2], 110);
}

TEST(TextQueries, ViewPointToPage) {
  using F = std::optional<float>;
  struct Case {
    std::string name;
    PageInfo page;
    F x;
    F y;
    // Which output is filled depends on the rotation. At 90 and 270 the axes are swapped, so a
    // lone view x yields a page y: at 90, x 50 gives 20 + 50 = 70 and page_x stays empty.
    F page_x;
    F page_y;
  };
  const std::vector<Case> cases = {
      {"rotation 0", page_box(0), 25, 50, 35, 170},
      {"rotation 0, x only", page_box(0), 25, {}, 35, {}},
      {"rotation 0, y only", page_box(0), {}, 50, {}, 170},
      {"rotation 0, nothing", page_box(0), {}, {}, {}, {}},
      {"rotation 90", page_box(90), 50, 25, 35, 70},
      {"rotation 90, x only gives page y", page_box(90), 50, {}, {}, 70},
      {"rotation 90, y only gives page x", page_box(90), {}, 25, 35, {}},
      {"rotation 180", page_box(180), 25, 50, 85, 70},
      {"rotation 180, x only", page_box(180), 25, {}, 85, {}},
      {"rotation 180, y only", page_box(180), {}, 50, {}, 70},
      {"rotation 270", page_box(270), 50, 25, 85, 170},
      {"rotation 270, x only gives page y", page_box(270), 50, {}, {}, 170},
      {"rotation 270, y only gives page x", page_box(270), {}, 25, 85, {}},
      {"UserUnit 2", page_box(0, 2), 50, 100, 35, 170},
      {"a NaN x counts as absent", page_box(0), kNaN, 50, {}, 170},
      {"an infinite y counts as absent", page_box(90), 50, kInf, {}, 70},
  };
  for (const Case& c : cases) {
    // Unlike view_rect_to_page, which passes a NaN through to its result, this treats a NaN or
    // infinite input as absent, so the matching output is empty.
    const PagePoint p = view_point_to_page(c.page, c.x, c.y);
    // ASSERT ends the test on a mismatch, so the checks below never dereference an empty expected
    // value. With EXPECT the loop would go on and could do so.
    ASSERT_EQ(p.x.has_value(), c.page_x.has_value()) << c.name;
    ASSERT_EQ(p.y.has_value(), c.page_y.has_value()) << c.name;
    if (p.x) {
      EXPECT_NEAR(*p.x, *c.page_x, 1e-3) << c.name;
    }
    if (p.y) {
      EXPECT_NEAR(*p.y, *c.page_y, 1e-3) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexa::render::text
