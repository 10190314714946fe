// Placement geometry of a rewritten paragraph: aligning a one-row paragraph
// within its column, moves in text space, the starting text matrix, open
// text objects, word spacing, run boxes and restored text state.
#include "edit/paragraphs/paragraph_placement.hpp"
#include "edit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vexa::edit::text::rewrite {
namespace {

// Only the bounding box is filled in, always 10 units high; every other field of the run keeps its
// default.
PageTextRun run_box(double x0, double x1, double y) {
  PageTextRun run;
  run.bbox = {x0, y, x1, y + 10};
  return run;
}

// A block of the given rows of run indexes; its rectangle is the runs' union.
TextBlock block(const std::vector<PageTextRun>& runs, std::vector<std::vector<std::uint64_t>> rows,
                std::string editor_text = "old") {
  TextBlock b;
  // The rectangle starts inside out, so the first run's box replaces all four edges and later runs
  // can only widen it. With no runs it would stay inverted.
  b.rect = {1e9, 1e9, -1e9, -1e9};
  for (const auto& row : rows) {
    for (auto i : row) {
      // The rows are flattened in order and repeats are kept, so a run named in two rows appears
      // twice here. Each index must be valid in runs, since nothing checks it.
      b.lines.push_back(i);
      b.rect = {std::min(b.rect[0], runs[i].bbox[0]), std::min(b.rect[1], runs[i].bbox[1]),
                std::max(b.rect[2], runs[i].bbox[2]), std::max(b.rect[3], runs[i].bbox[3])};
    }
  }
  // The rows are moved only now because the loop above still reads them.
  b.rows = std::move(rows);
  b.editor_text = std::move(editor_text);
  b.size = 10;
  return b;
}

TEST(RehomeInColumn, AlignsAOneRowParagraphWithinItsColumn) {
  // Run 0 is the edited heading (200..300 at y 700). Runs 1-2 are a column
  // 100..500 below it, runs 3-4 a wider column 100..550 further down, runs
  // 5-6 a column 100..500 above it at the same distance as runs 1-2.
  const std::vector<PageTextRun> runs = {
      run_box(200, 300, 700), run_box(100, 500, 680), run_box(100, 450, 668), run_box(100, 550, 600),
      run_box(100, 540, 588), run_box(100, 500, 732), run_box(100, 480, 720)};
  const TextBlock heading = block(runs, {{0}});
  const TextBlock below = block(runs, {{1}, {2}});
  const TextBlock wider = block(runs, {{3}, {4}});
  const TextBlock above = block(runs, {{5}, {6}});
  // Naming run 0 twice keeps the heading's rectangle, so this block differs from the heading only
  // in its rows and lines.
  const TextBlock two_rows = block(runs, {{0}, {0}});
  TextBlock tilted = heading;
  tilted.angle = 0.02;

  TextEditRequest centred;
  centred.align = TextAlign::Center;
  TextEditRequest moved = centred;
  moved.offset = std::array{5.0, 0.0};
  TextEditRequest widened = centred;
  widened.width = 50;
  TextEditRequest rows_aligned;
  // The paragraph-wide align stays at its default here, so the expected shift has to come from the
  // per-row entry alone.
  rows_aligned.aligns = {2};
  TextEditRequest row_inherits;
  row_inherits.aligns = {kInheritAlign};

  using Offset = std::optional<std::array<double, 2>>;
  struct Case {
    const char* name;
    const TextBlock* paragraph;
    std::vector<const TextBlock*> page;
    // No value means the request leaves the text as it was; a value equal to the block's
    // editor_text, "old", is expected to give the same result.
    std::optional<std::string> text;
    const TextEditRequest* request;
    Offset offset;
    std::optional<double> width;
  };
  // A zero offset that is set differs from no offset at all: the first pins the paragraph to its
  // own box, the second means nothing was decided.
  const Offset own_box = std::array{0.0, 0.0};
  // The heading starts at 200 and the column at 100, so the offset is 100 - 200 = -100, and the
  // width is 500 - 100 = 400. The wider column has the same left edge but would give 450, so the
  // width shows which column was taken. A paragraph that keeps its own box gets 300 - 200 = 100.
  const std::vector<Case> cases = {
      {"column below", &heading, {&heading, &below}, "new", &centred, std::array{-100.0, 0.0}, 400},
      {"narrower of two columns",
       &heading,
       {&heading, &wider, &below},
       "new",
       &centred,
       std::array{-100.0, 0.0},
       400},
      {"nearer of two equal columns",
       &heading,
       {&above, &heading, &wider, &below},
       "new",
       &centred,
       std::array{-100.0, 0.0},
       400},
      {"per-row alignment counts",
       &heading,
       {&heading, &below},
       "new",
       &rows_aligned,
       std::array{-100.0, 0.0},
       400},
      {"unchanged text keeps its own box", &heading, {&heading}, std::nullopt, &centred, own_box, 100},
      {"same text given keeps its own box", &heading, {&heading}, "old", &centred, own_box, 100},
      {"new text without a column", &heading, {&heading}, "new", &centred, std::nullopt, std::nullopt},
      {"tilted paragraph", &tilted, {&tilted, &below}, "new", &centred, std::nullopt, std::nullopt},
      {"two rows", &two_rows, {&two_rows, &below}, "new", &centred, std::nullopt, std::nullopt},
      {"a move was asked for",
       &heading,
       {&heading, &below},
       "new",
       &moved,
       std::array{5.0, 0.0},
       std::nullopt},
      {"a width was asked for", &heading, {&heading, &below}, "new", &widened, std::nullopt, 50},
      {"a row without alignment",
       &heading,
       {&heading, &below},
       "new",
       &row_inherits,
       std::nullopt,
       std::nullopt},
      {"two rows of new text, one aligned",
       &heading,
       {&heading, &below},
       "a\nb",
       &rows_aligned,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // The page holds copies, so the paragraph passed in is a different object from its entry in
    // the page and can't be matched by address.
    std::vector<TextBlock> page;
    for (const auto* b : c.page) page.push_back(*b);
    const auto result = rehome_in_column(*c.paragraph, page, runs, c.text, *c.request);
    EXPECT_EQ(result.offset, c.offset) << c.name;
    EXPECT_EQ(result.width, c.width) << c.name;
    // The alignment must come through unchanged in every case, including those where no column is
    // used.
    EXPECT_EQ(result.align, c.request->align) << c.name;
  }
}

TEST(MoveInTextSpace, ExpressesPageMovesInTheRunsSpace) {
  using Move = std::optional<std::pair<double, double>>;
  struct Case {
    const char* name;
    std::optional<std::array<double, 2>> offset;
    content::Matrix ctm;
    // Two levels of optional: an empty outer value means an error is expected, while Move{} is a
    // successful result that holds no move.
    std::optional<Move> expected;  // none: refused
  };
  // A page move is divided by the linear part of the matrix. Under the quarter turn, text (x, y)
  // lands at (-y, x), so the page move (3, 4) needs x = 4 and y = -3. The singular case has
  // determinant 1 × 4 - 2 × 2 = 0, and 1e300 / 1e-10 overflows a double. A zero move needs no
  // inverse, so even an all-zero matrix is accepted.
  const std::vector<Case> cases = {
      {"no move", std::nullopt, {1, 0, 0, 1, 0, 0}, Move{}},
      {"zero move under a singular matrix", std::array{0.0, 0.0}, {0, 0, 0, 0, 0, 0}, Move{}},
      {"identity", std::array{3.0, -4.0}, {1, 0, 0, 1, 50, 60}, Move{std::pair{3.0, -4.0}}},
      {"scaled by two", std::array{3.0, -4.0}, {2, 0, 0, 2, 0, 0}, Move{std::pair{1.5, -2.0}}},
      {"turned a quarter", std::array{3.0, 4.0}, {0, 1, -1, 0, 0, 0}, Move{std::pair{4.0, -3.0}}},
      {"translation does not matter",
       std::array{1.0, 0.0},
       {1, 0, 0, 1, kNaN, 1e300},
       Move{std::pair{1.0, 0.0}}},
      {"singular", std::array{1.0, 0.0}, {1, 2, 2, 4, 0, 0}, std::nullopt},
      {"not finite", std::array{1.0, 0.0}, {kNaN, 0, 0, 1, 0, 0}, std::nullopt},
      {"too far to write", std::array{1e300, 0.0}, {1e-10, 0, 0, 1e-10, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = move_in_text_space(c.offset, c.ctm);
    if (!c.expected) {
      EXPECT_FALSE(result) << c.name;
      // A refused move has no value, so the checks below must not dereference it.
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error().fmt();
    EXPECT_EQ(*result, *c.expected) << c.name;
  }
  // The table checks only that a move is refused; these two calls pin which message belongs to
  // which cause.
  EXPECT_EQ(move_in_text_space(std::array{1.0, 0.0}, {1, 2, 2, 4, 0, 0}).error().fmt(),
            "the paragraph is drawn in a space it can't be moved in");
  EXPECT_EQ(move_in_text_space(std::array{1e300, 0.0}, {1e-10, 0, 0, 1e-10, 0, 0}).error().fmt(),
            "the paragraph can't be moved that far");
}

TEST(TextMatrixFor, CarriesTheFirstRunIntoTheLastRunsSpace) {
  PageTextRun first;
  first.text_matrix = {1, 0, 0, 1, 10, 20};
  first.ctm = {2, 0, 0, 2, 5, 5};
  PageTextRun last = first;
  // The last run's text matrix is set to something different to show that it has no influence;
  // only its ctm matters.
  last.text_matrix = {1, 0, 0, 1, 99, 99};
  auto same = text_matrix_for(first, last);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, first.text_matrix);

  // Page position of the first run's origin: 2 × (10, 20) + 5 = (25, 45);
  // in the last run's space (scale 1, offset 1, 1) that is (24, 44).
  last.ctm = {1, 0, 0, 1, 1, 1};
  auto carried = text_matrix_for(first, last);
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried, (content::Matrix{2, 0, 0, 2, 24, 44}));

  // The determinant is 1 × 1 - 1 × 1 = 0, so there is no way back from page space into the last
  // run's space.
  last.ctm = {1, 1, 1, 1, 0, 0};
  auto singular = text_matrix_for(first, last);
  ASSERT_FALSE(singular);
  EXPECT_EQ(singular.error().fmt(), "the paragraph has a singular transform");
}

TEST(TextShownInRange, FindsTextThatStays) {
  // The operations carry no operands, so the outcome depends on operator names and positions
  // alone.
  auto op = [](std::string name) { return content::Operation::create(name, {}); };
  // 0 BT, 1 Tf, 2 Tj, 3 Td, 4 TJ, 5 ', 6 ", 7 tj (no operator), 8 ET
  const std::vector<content::Operation> ops = {op("BT"), op("Tf"), op("Tj"), op("Td"), op("TJ"),
                                               op("'"),  op("\""), op("tj"), op("ET")};
  struct Case {
    const char* name;
    // The range is half open: 2 to 2 is empty even though operation 2 is a Tj, and 7 to 9 reaches
    // the end of the nine operations without passing it.
    std::uint64_t from, to;
    // Indexes of operations that are going away; text shown by them doesn't count as staying.
    DroppedOperations removed;
    bool expected;
  };
  // One remaining text operator is enough for true: with 2 removed, the TJ at 4 still counts. A
  // reversed range or one past the end gives false, even where 0 to 10 would cover text operators.
  const std::vector<Case> cases = {
      {"Tj kept", 0, 3, {}, true},
      {"only the run's own text, removed", 0, 3, {2}, false},
      {"TJ kept behind removed Tj", 0, 5, {2}, true},
      {"quote operators", 5, 7, {}, true},
      {"double quote alone", 6, 7, {}, true},
      {"all removed", 0, 7, {2, 4, 5, 6}, false},
      {"no text operators", 7, 9, {}, false},
      {"empty range", 2, 2, {}, false},
      {"reversed range", 4, 2, {}, false},
      {"range past the end", 0, 10, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_shown_in_range(ops, c.from, c.to, c.removed), c.expected) << c.name;
  }
}

TEST(SpaceIsCode32, OnlyOneByteBlanks) {
  const auto font = fonts::PdfFont::fallback_helvetica();
  struct Case {
    std::string bytes;
    bool expected;
  };
  // PDF word spacing applies only to the single-byte code 32, so one other byte is enough for
  // false, as with the blank followed by 0xA0.
  const std::vector<Case> cases = {{" ", true}, {"  ", true}, {"", true}, {"A", false}, {" \xA0", false}};
  for (const auto& c : cases) {
    // The brackets make strings of blanks visible in a failure message.
    EXPECT_EQ(space_is_code_32(font, cos::as_bytes(c.bytes)), c.expected) << "[" << c.bytes << "]";
  }
}

TEST(UnionAlongBoxes, SpansTheRunsIgnoringNaN) {
  EXPECT_FALSE(union_along_boxes({}));
  PageTextRun a, b, c;
  a.local_box = {0, 0, 10, 5};
  b.local_box = {-2, kNaN, 8, 9};
  // NaN is skipped per coordinate, not per box: this run has no usable x values but still lowers
  // the bottom edge to -1. The left edge -2 and the top 9 come from b, the right edge 10 from a.
  c.local_box = {kNaN, -1, kNaN, 3};
  const std::vector<const PageTextRun*> runs = {&a, &b, &c};
  EXPECT_EQ(union_along_boxes(runs), (content::Rect{-2, -1, 10, 9}));
}

TEST(AppendStateOperations, DropsTfWithoutAFont) {
  const std::vector<content::Operation> ops = {
      content::Operation::create("Tf", {cos::Object::name("F1"), cos::Object::integer(12)}),
      content::Operation::create("Tc", {cos::Object::integer(0)})};
  StateSnapshot with_font;
  with_font.font = "F1";
  // The list already holds an operation, so a size of 3 shows that the two state operations are
  // added and the existing entry is kept.
  std::vector<content::Operation> list = {content::Operation::create("ET", {})};
  append_state_operations(list, ops, with_font);
  EXPECT_EQ(list.size(), 3u);
  std::vector<content::Operation> without;
  // The snapshot has no font, so Tf is left out while Tc is still written.
  append_state_operations(without, ops, StateSnapshot{});
  // This has to stop the test on failure, because the next line reads the first element.
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].op, "Tc");
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
