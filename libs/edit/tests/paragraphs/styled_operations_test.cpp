// The operations that draw the rows of styled replacement text: the move,
// the baselines and line pitch, alignment, kept rows, underlines and the
// glyph placement of shaped text.
#include "edit/paragraphs/styled_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

using content::Operation;

// The fixture feeds these resources in twice: as the page's own, and parsed again for
// load_page_fonts, so the name F1 means the same font in both. F1 is the one font here, which
// makes a name such as F9 an unknown font.
const std::string kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// Everything row_operations reads, for the first paragraph of a page whose
// rows are given as texts in the paragraph's first run and font F1.
struct Rows {
  // The members hold the values that build() hands to row_operations. A test changes them between
  // construction and build(). `spaces` is optional because it needs the loaded fonts and can be
  // filled only in the constructor body.
  cos::Document doc;
  std::vector<PageTextRun> runs;
  TextBlock block;
  TextEditRequest request;
  RunRanges ranges;
  RunUnderlines underlines;
  std::vector<bool> kept;
  WrappedRows rows;
  std::vector<double> widths;
  WorkingFonts fonts;
  RowShapes shapes;
  ShapedFonts shaped_fonts;
  FitFactors factors;
  std::optional<SpaceAdvances> spaces;
  double frame_width = 300;
  std::array<double, 2> move = {0, 0};

  // Runs and paragraphs are read from the opened page rather than made up, so `block.lines` are
  // real indexes into `runs`.
  Rows(const std::string& content, const std::vector<std::string>& texts)
      : doc(testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kFonts))) {
    auto r = page_text_runs(doc, 0);
    // A constructor cannot use the ASSERT macros, which return from the function. A failed read is
    // recorded with EXPECT, and the test for success keeps the empty result from being
    // dereferenced.
    EXPECT_TRUE(r);
    if (r) runs = *r;
    auto b = page_paragraphs(doc, 0);
    EXPECT_TRUE(b && !b->empty());
    if (b && !b->empty()) block = (*b)[0];
    auto entry = page_entry(doc, 0);
    cos::Dictionary resources = testing::objects::dict_of(kFonts);
    const std::vector<std::size_t> in_use(block.lines.begin(), block.lines.end());
    fonts = load_page_fonts(doc, resources, in_use, runs);
    spaces.emplace(SpaceAdvances{doc, fonts.dictionary, {}});
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::vector<CharFont> row;
      // Texts must be ASCII, since each byte becomes one character of the row.
      for (const char c : texts[i])
        row.push_back(CharFont{block.lines.front(), static_cast<char32_t>(c), "F1"});
      rows.rows.push_back(row);
      rows.row_spans.emplace_back(0, 0);
      rows.hard_lines.push_back(i);
      rows.after_wrap.push_back(false);
      rows.dropped_spaces.push_back(0);
      // Widths are fixed at 100 points instead of measured, so the expected positions follow from
      // plain sums and do not depend on the letters of the row.
      widths.push_back(100);
      shapes.widths[{i, 0}] = 100;
    }
    kept.assign(texts.size(), false);
  }

  // The input is put together at each call from the present state of the fixture, so a test may
  // change a member and build again. The block needs at least one line, because the governing run
  // is the one its last line names. The page middle of 306 is half the page width of 612.
  std::expected<std::vector<Operation>, Error> build() {
    RowsInput input{.document = doc,
                    .request = request,
                    .block = block,
                    .source_runs = runs,
                    .styled_runs = runs,
                    .ranges = ranges,
                    .underlines = underlines,
                    .dx = move[0],
                    .dy = move[1],
                    .width = frame_width,
                    .kept = kept,
                    .governing = runs[block.lines.back()],
                    .rows = rows,
                    .row_widths = widths,
                    .fonts = fonts.dictionary,
                    .table = fonts.table,
                    .shapes = shapes,
                    .shaped_fonts = shaped_fonts,
                    .factors = factors,
                    .spaces = *spaces,
                    .page_middle = 306,
                    .insertion_state = {}};
    return row_operations(input);
  }
};

std::vector<double> numbers_of(const Operation& op) {
  std::vector<double> out;
  // An operand that is not a number becomes -1e300. It keeps its place in the list, so the indexes
  // of the others stay right and a comparison with a real coordinate fails visibly.
  for (const auto& o : op.operands) out.push_back(o.as_number().value_or(-1e300));
  return out;
}

// The operands of every operation `name`, in order.
std::vector<std::vector<double>> all(const std::vector<Operation>& ops, std::string_view name) {
  std::vector<std::vector<double>> out;
  for (const auto& op : ops) {
    if (op.op == name) out.push_back(numbers_of(op));
  }
  return out;
}

// The baseline (Tm f) of every row drawn.
std::vector<double> baselines(const std::vector<Operation>& ops) {
  std::vector<double> out;
  // The tests expect each row to be placed by a Tm of its own. Unlike Td, Tm sets the position
  // outright, so its sixth operand can be read as the baseline without adding up earlier moves.
  for (const auto& m : all(ops, "Tm")) out.push_back(m[5]);
  return out;
}

// At 12 points, the default pitch of 1.5 times the size is 18.
const std::string kOneLine = "BT /F1 12 Tf 72 700 Td (One line only) Tj ET";
// The baselines are 700 and 686, a pitch of 14, which differs from the 18 that the size alone
// would give. That shows which of the two rules was used.
const std::string kTwoShortLines = "BT /F1 12 Tf 72 700 Td (First line) Tj 0 -14 Td (Second line) Tj ET";

// The page's matrix doubles everything, so a move of 10 points on the page has to be written as 10
// / 2 = 5 in the space the paragraph is drawn in.
TEST(StyledOperations, MoveIsTakenIntoTheParagraphsSpace) {
  Rows r("q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (Scaled words) Tj ET Q", {"abc"});
  r.move = {10, 0};
  auto ops = r.build();
  ASSERT_TRUE(ops) << ops.error().fmt();
  const auto cm = all(*ops, "cm");
  ASSERT_FALSE(cm.empty());
  EXPECT_EQ(cm.front(), (std::vector<double>{1, 0, 0, 1, 5, 0}));
}

TEST(StyledOperations, LinePitch) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<double> size;
    std::optional<double> line_spacing;
    std::vector<double> expected;
  };
  // A spacing of 0.2 gives a pitch of 6, which is 0.5 x 12, and 9.0 gives 60, which is 5 x 12, so
  // the factor is held between 0.5 and 5. A requested size of 10 drops the old pitch of 14 for 1.5
  // x 10 = 15.
  const std::vector<Case> cases = {
      {"one line: 1.5 x its size", kOneLine, std::nullopt, std::nullopt, {700, 682, 664}},
      // The first two rows keep the old baselines, the third follows at
      // the old pitch.
      {"two lines: their pitch", kTwoShortLines, std::nullopt, std::nullopt, {700, 686, 672}},
      {"spacing below the least", kOneLine, std::nullopt, 0.2, {700, 694, 688}},
      {"spacing above the most", kOneLine, std::nullopt, 9.0, {700, 640, 580}},
      {"size with default spacing", kTwoShortLines, 10.0, std::nullopt, {700, 685, 670}},
  };
  for (const auto& c : cases) {
    Rows r(c.content, {"a", "b", "c"});
    r.request.size = c.size;
    r.request.line_spacing = c.line_spacing;
    auto ops = r.build();
    ASSERT_TRUE(ops) << c.name << ": " << ops.error().fmt();
    const auto got = baselines(*ops);
    // The counts must agree before the loop, which indexes both lists by the same number.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.name << " " << i;
  }
}

TEST(StyledOperations, EditAreaPitch) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<double> size;
    std::optional<double> range_size;
    double expected;
  };
  // The old pitch of 14 is raised to 1.2 x 12 = 14.4. A range of 30 points raises the least pitch
  // to 1.2 x 30 = 36, while a size for the whole paragraph replaces the pitch with 1.5 x 20 = 30.
  const std::vector<Case> cases = {
      {"one line: 1.5 x its size", kOneLine, std::nullopt, std::nullopt, 18},
      {"two lines: at least 1.2 x the size", kTwoShortLines, std::nullopt, std::nullopt, 14.4},
      {"a larger range", kTwoShortLines, std::nullopt, 30.0, 36},
      {"a requested size re-spaces", kTwoShortLines, 20.0, std::nullopt, 30},
  };
  for (const auto& c : cases) {
    Rows r(c.content, {"a"});
    r.request.size = c.size;
    if (c.range_size) r.request.ranges = {StyleRange{.start = 0, .end = 1, .size = c.range_size}};
    // edit_pitch gets the block, the runs and the request, so the row text given to the fixture
    // plays no part in the result.
    EXPECT_NEAR(edit_pitch(r.block, r.runs, r.request), c.expected, 1e-9) << c.name;
  }
}

// A kept row draws nothing but still takes up its line: the second row must land at 700 - 14 =
// 686, not move up to 700.
TEST(StyledOperations, KeptRowWritesNothing) {
  Rows r(kTwoShortLines, {"First line", "Second row"});
  r.kept = {true, false};
  auto ops = r.build();
  ASSERT_TRUE(ops) << ops.error().fmt();
  EXPECT_EQ(baselines(*ops), (std::vector<double>{686}));
  // With a kept row the paragraph mark is written around the old place,
  // not here.
  for (const auto& op : *ops) {
    if (op.op == "BMC") { EXPECT_NE(op.operands.front().as_name(), "P"); }
  }
  EXPECT_EQ(all(*ops, "Tj").size(), 1u);
}

// The free space is 300 - 100 = 200 points. Right alignment adds all of it to 72 and gives 272,
// centring adds half and gives 172. A per-line value goes before the paragraph's own alignment
// unless it is kInheritAlign, which falls back to it.
TEST(StyledOperations, Alignment) {
  struct Case {
    const char* name;
    std::optional<TextAlign> align;
    std::vector<std::uint8_t> aligns;
    double x;
  };
  // Rows 100 points wide in a 300-point frame starting at x 72.
  const std::vector<Case> cases = {
      {"right", TextAlign::Right, {}, 272},
      {"center", TextAlign::Center, {}, 172},
      {"left", TextAlign::Left, {}, 72},
      {"justify lays out like left", TextAlign::Justify, {}, 72},
      {"per line wins", TextAlign::Left, {static_cast<std::uint8_t>(TextAlign::Right)}, 272},
      {"per line inherits", TextAlign::Center, {kInheritAlign}, 172},
  };
  for (const auto& c : cases) {
    Rows r(kOneLine, {"abc"});
    r.request.align = c.align;
    r.request.aligns = c.aligns;
    auto ops = r.build();
    ASSERT_TRUE(ops) << c.name;
    const auto tm = all(*ops, "Tm");
    // One row must give one Tm, whose fifth operand is the left end of the row.
    ASSERT_EQ(tm.size(), 1u) << c.name;
    EXPECT_NEAR(tm[0][4], c.x, 1e-9) << c.name;
  }
}

// The text is filled with the colour set by rg, but an underline is a stroked line and takes its
// colour from RG. The run's fill colour therefore has to be written again as a stroke colour.
TEST(StyledOperations, UnderlineTakesTheRunsColourUnlessOneIsGiven) {
  const std::string green = "BT 0 1 0 rg /F1 10 Tf 72 700 Td (Green words) Tj ET";
  for (const bool requested : {false, true}) {
    Rows r(green, {"abc"});
    r.request.underline = true;
    if (requested) r.request.color = std::array<double, 3>{0, 0, 1};
    auto ops = r.build();
    ASSERT_TRUE(ops) << ops.error().fmt();
    const auto rg = all(*ops, "RG");
    ASSERT_EQ(rg.size(), 1u);
    EXPECT_EQ(rg[0], requested ? (std::vector<double>{0, 0, 1}) : (std::vector<double>{0, 1, 0}));
    // 0.12 of the 10-point size below the baseline, 100 points long.
    EXPECT_EQ(all(*ops, "m").front(), (std::vector<double>{72, 698.8}));
    // The line ends at 72 + 100 = 172, the width the fixture gave the row.
    EXPECT_EQ(all(*ops, "l").front(), (std::vector<double>{172, 698.8}));
    // The thickness is 0.06 of the 10-point size. Taking the last w leaves out any line width set
    // earlier.
    EXPECT_EQ(all(*ops, "w").back(), (std::vector<double>{0.6}));
  }
}

// A glyph offset is given in em and Ts takes points, so 0.1 at size 12 becomes 1.2. Ts stays in
// force until it is set again, so the rise must go back to 0 even after the last glyph, or later
// text would be raised too.
TEST(StyledOperations, ShapedGlyphsRiseAndReturn) {
  struct Case {
    const char* name;
    std::vector<double> offsets;  // y offset of each glyph, em
    std::vector<double> rises;    // the Ts operands written, in order
  };
  // The paragraph's own text state writes one "Ts" 0 first.
  const std::vector<Case> cases = {
      {"on the baseline", {0, 0, 0}, {0}},
      {"raised middle", {0, 0.1, 0}, {0, 1.2, 0}},
      {"raised last", {0, 0, 0.1}, {0, 1.2, 0}},
  };
  for (const auto& c : cases) {
    Rows r(kOneLine, {"abc"});
    ShapedSegment segment;
    segment.program = std::make_shared<const cos::Bytes>();
    for (std::size_t k = 0; k < c.offsets.size(); ++k) {
      // Glyphs 65, 66 and 67 are 41, 42 and 43 in hexadecimal, which is why the first string of
      // the TJ array below holds the bytes 00 41.
      segment.shaped.glyphs.push_back(fonts::ShapedGlyph{static_cast<std::uint32_t>(65 + k), 0.5, 0, 0,
                                                         c.offsets[k], static_cast<std::uint32_t>(k)});
    }
    // The advance of the segment is the sum of its glyphs, 3 x 0.5 em.
    segment.shaped.advance = 1.5;
    r.shapes.shaped[{0, 0}] = segment;
    // The key must be the same as the one in `shapes.shaped`, since a shaped segment without a
    // font name is refused.
    r.shaped_fonts[{0, 0}] = "F1";
    auto ops = r.build();
    ASSERT_TRUE(ops) << c.name << ": " << ops.error().fmt();
    std::vector<double> rises;
    for (const auto& ts : all(*ops, "Ts")) rises.push_back(ts[0]);
    ASSERT_EQ(rises.size(), c.rises.size()) << c.name;
    for (std::size_t i = 0; i < rises.size(); ++i) EXPECT_NEAR(rises[i], c.rises[i], 1e-9) << c.name;
    // Ts is an operator and cannot stand inside a TJ array, so the array is examined in the case
    // where nothing rises and the three glyphs can share it.
    if (c.offsets == std::vector<double>{0, 0, 0}) {
      // Each glyph lands at its shaped advance (0.5 em) although the font's
      // own widths are wider (A and B 0.667 em): the TJ array moves back.
      const auto tj = std::ranges::find_if(*ops, [](const Operation& op) { return op.op == "TJ"; });
      ASSERT_NE(tj, ops->end());
      const auto& items = tj->operands[0].as_array();
      ASSERT_NE(items, nullptr);
      // Three glyph strings with an adjustment between each pair make five items.
      ASSERT_EQ(items->size(), 5u);
      // The length is given because the literal starts with a zero byte, where a plain C string
      // would end.
      EXPECT_EQ((*items)[0].as_string()->bytes, std::string("\x00\x41", 2));
      // TJ numbers are thousandths of an em and a positive one moves back, so (0.667 - 0.5) x 1000
      // = 167.
      EXPECT_NEAR((*items)[1].as_number().value_or(0), 167, 1e-9);
      EXPECT_NEAR((*items)[3].as_number().value_or(0), 167, 1e-9);
    }
    // Wrapped in an ActualText span holding the segment's text.
    const auto span = std::ranges::find_if(*ops, [](const Operation& op) { return op.op == "BDC"; });
    ASSERT_NE(span, ops->end());
    EXPECT_EQ(span->operands[0].as_name(), "Span");
  }
}

// Two lookups can fail, and each has its own message. The first build has a shaped segment without
// a font name. Once that name is given, a character in the unknown font F9 fails instead.
TEST(StyledOperations, ShapedFontMustBeKnown) {
  Rows r(kOneLine, {"abc"});
  ShapedSegment segment;
  segment.shaped.glyphs.push_back(fonts::ShapedGlyph{65, 0.5, 0, 0, 0, 0});
  r.shapes.shaped[{0, 0}] = segment;
  auto ops = r.build();
  ASSERT_FALSE(ops);
  EXPECT_EQ(ops.error().fmt(), msg::kShapedFontMissing);
  r.shaped_fonts[{0, 0}] = "F1";
  r.rows.rows[0][0].font = "F9";
  ops = r.build();
  ASSERT_FALSE(ops);
  EXPECT_EQ(ops.error().fmt(), msg::kParagraphFontMissing);
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
