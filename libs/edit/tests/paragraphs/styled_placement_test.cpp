// The area a rewritten paragraph may draw in, the centred-paragraph test and
// the placement of rewritten text on top of a page.
#include "edit/paragraphs/styled_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "edit/marks/place.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

namespace objects = testing::objects;

// The area holds the old box and the moved text, whichever end of the line the text is aligned to.
// Its left side is the lesser of the old left and the moved right less the width, its right side
// the greater of the old right and the moved left plus the width. Downwards it takes lines x pitch
// from the moved top, and upwards one pitch. With width 250 and 4 lines of 20 this gives 300 - 250
// = 50, 100 + 250 = 350, 540 - 80 = 460 and 540 + 20 = 560.
TEST(EditArea, CoversOldAndMovedText) {
  struct Case {
    const char* name;
    content::Rect box;
    double dx, dy, width;
    std::uint64_t lines;
    double pitch;
    bool axis_aligned;
    content::Rect expected;
  };
  // With its low sides at plus infinity and its high sides at minus infinity, this rectangle
  // covers nothing and adds nothing to a union. It is the answer when an input or a computed side
  // is not finite.
  const content::Rect empty = {kInf, kInf, -kInf, -kInf};
  // This count is cut to 4'294'967'295 lines, so at a pitch of 1 the area still has a finite
  // bottom.
  constexpr std::uint64_t kMany = std::numeric_limits<std::uint64_t>::max();
  // clang-format off
  const std::vector<Case> cases = {
      {"in place, one pitch above the top", {100, 500, 300, 540}, 0, 0, 200, 2, 20, true, {100, 500, 300, 560}},
      {"wider, longer text of either alignment", {100, 500, 300, 540}, 0, 0, 250, 4, 20, true, {50, 460, 350, 560}},
      {"moved right and up", {100, 500, 300, 540}, 50, 30, 200, 2, 20, true, {100, 500, 350, 590}},
      {"moved left and down", {100, 500, 300, 540}, -50, -30, 200, 2, 20, true, {50, 470, 300, 540}},
      {"negative width and pitch", {100, 500, 300, 540}, 0, 0, -250, 4, -20, true, {50, 460, 350, 560}},
      {"turned text grows by the diagonal", {100, 500, 300, 540}, 0, 0, 30, 2, 20, false, {50, 450, 350, 590}},
      {"line count saturates", {0, 0, 10, 10}, 0, 0, 10, kMany, 1, true, {0, 10 - 4'294'967'295.0, 10, 11}},
      {"NaN offset", {100, 500, 300, 540}, kNaN, 0, 200, 2, 20, true, empty},
      {"infinite width", {100, 500, 300, 540}, 0, 0, kInf, 2, 20, true, empty},
      {"NaN box", {kNaN, 500, 300, 540}, 0, 0, 200, 2, 20, false, empty},
      {"overflowing sides", {0, 0, 1e308, 10}, 1e308, 0, 1, 1, 1, true, empty},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Turned text has no side that is surely down, so the box grows on all four by the diagonal of
    // width and height. For 30 by 2 x 20 that is 50.
    EXPECT_EQ(edit_area(c.box, c.dx, c.dy, c.width, c.lines, c.pitch, c.axis_aligned), c.expected) << c.name;
  }
}

// A run with only the fields the centring test reads.
PageTextRun run_at(double x0, double x1, double y = 700) {
  // The 12-point height equals the tolerance the centring test is called with, and the state of
  // the run stays at its defaults.
  PageTextRun run;
  run.bbox = {x0, y, x1, y + 12};
  return run;
}

// A block over the given rows of run indexes, its rectangle the runs' union.
TextBlock block_of_rows(const std::vector<PageTextRun>& runs, std::vector<std::vector<std::uint64_t>> rows) {
  TextBlock block;
  // Starting from the inverted rectangle lets the first valid run set all four sides. With no
  // valid run the rectangle stays empty.
  block.rect = {kInf, kInf, -kInf, -kInf};
  for (const auto& row : rows) {
    for (auto i : row) {
      block.lines.push_back(i);
      // An index past the runs stays in `lines` and `rows` but cannot widen the rectangle. The
      // case with row {9} depends on this.
      if (i >= runs.size()) continue;
      block.rect = {std::min(block.rect[0], runs[i].bbox[0]), std::min(block.rect[1], runs[i].bbox[1]),
                    std::max(block.rect[2], runs[i].bbox[2]), std::max(block.rect[3], runs[i].bbox[3])};
    }
  }
  // The rows are moved only after the loop above has finished reading them.
  block.rows = std::move(rows);
  return block;
}

TEST(IsCentered, HeadingsAndBodyText) {
  // A page 600 wide (middle 300) with a 12 pt first run as tolerance; body
  // text starts at the common margin 72.
  struct Case {
    const char* name;
    std::vector<PageTextRun> runs;
    std::vector<std::vector<std::uint64_t>> rows;
    bool expected;
  };
  // The three lines share the left edge 72 and end at different places, which makes 72 the common
  // margin.
  const std::vector<PageTextRun> body = {run_at(72, 500, 600), run_at(72, 510, 585), run_at(72, 300, 570)};
  auto with_body = [&](std::vector<PageTextRun> own) {
    // The case's own runs go first, so row indexes such as 0 and 1 still name them once the body
    // text is added.
    own.insert(own.end(), body.begin(), body.end());
    return own;
  };
  // The heading from 72 to 530 has its middle at 301, within the tolerance of 300, and is refused
  // because it starts at the body margin. The lone line from 230 to 372 has the same middle and is
  // accepted. The two lines from 200 and 260 to 400 have their middles at 300 and 330, too far
  // apart.
  const std::vector<Case> cases = {
      {"centred heading over body text", with_body({run_at(220, 380)}), {{0}}, true},
      {"heading at the body margin near the middle", with_body({run_at(72, 530)}), {{0}}, false},
      {"heading off the middle", with_body({run_at(300, 460)}), {{0}}, false},
      {"lone line near the middle", {run_at(230, 372)}, {{0}}, true},
      {"two runs on one line", with_body({run_at(200, 300), run_at(300, 400)}), {{0, 1}}, true},
      {"two lines with the same left edge",
       {run_at(200, 400, 700), run_at(200, 380, 685)},
       {{0}, {1}},
       false},
      {"two centred lines of different lengths",
       {run_at(200, 400, 700), run_at(240, 364, 685)},
       {{0}, {1}},
       true},
      {"two lines whose middles disagree", {run_at(200, 400, 700), run_at(260, 400, 685)}, {{0}, {1}}, false},
      // Justified rows under an indented first row: their middles agree
      // within the tolerance, yet they are left-aligned text.
      {"an indented first row over rows of one left edge",
       {run_at(90, 400, 700), run_at(72, 400, 685), run_at(72, 392, 670)},
       {{0}, {1}, {2}},
       false},
      {"an indented full first row over a shorter one",
       {run_at(88, 400, 700), run_at(72, 380, 685)},
       {{0}, {1}},
       false},
      {"three centred rows",
       {run_at(200, 400, 700), run_at(240, 364, 685), run_at(220, 380, 670)},
       {{0}, {1}, {2}},
       true},
      {"a row without a valid run", {run_at(200, 400, 700), run_at(240, 364, 685)}, {{0}, {1}, {9}}, false},
      {"no rows", {run_at(200, 400)}, {}, false},
  };
  for (const auto& c : cases) {
    const TextBlock block = block_of_rows(c.runs, c.rows);
    EXPECT_EQ(is_centered(block, c.runs, 300, 12), c.expected) << c.name;
  }
}

std::string decoded(const cos::Document& doc, cos::ObjectId id) {
  const cos::ObjectPtr value = doc.get_object(id.number, id.generation);
  // A failure comes back as a marker text, so the comparison in the test prints what went wrong
  // instead of crashing.
  if (!value->as_stream()) return "<not a stream>";
  auto data = value->as_stream()->decode(1 << 20);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

// The page is object 3, which the tests below look up by number, and its content is a single
// stream and not an array.
cos::Document one_page() {
  return objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      {4, "<< >> stream\nq 1 0 0 1 0 0 cm Q\nendstream"},
  });
}

TEST(PlaceEdited, WritesAnEditedUnitUnderTheMatrix) {
  cos::Document doc = one_page();
  const std::vector<content::Operation> operations = {
      content::Operation::create("BT", {}),
      content::Operation::create("Tj", {cos::Object::string("Hi")}),
      content::Operation::create("ET", {}),
  };
  // Pages are counted from 0 here. The unit is wrapped in q and Q so that its matrix does not
  // reach other content. Numbers are written with at most four decimals, so 1.123456 becomes
  // 1.1235 and 10.5 stays as it is.
  ASSERT_TRUE(place_edited(doc, 0, {2, 0, 0, 2, 10.5, 1.123456}, operations));
  const auto marks = place::list_marks(doc, {3, 0});
  ASSERT_TRUE(marks);
  ASSERT_EQ(marks->size(), 1u);
  EXPECT_EQ(marks->front().kind, "Edited");
  EXPECT_EQ(decoded(doc, marks->front().id), "q\n2 0 0 2 10.5 1.1235 cm\nBT\n(Hi) Tj\nET\nQ\n");
}

TEST(PlaceEdited, NothingToPlaceChangesNothing) {
  cos::Document doc = one_page();
  // The page object is compared in its written form, so a change to any of its entries would show,
  // a new content reference included.
  const std::string before = objects::written(*doc.get_object(3, 0));
  ASSERT_TRUE(place_edited(doc, 0, {1, 0, 0, 1, 0, 0}, {}));
  EXPECT_EQ(objects::written(*doc.get_object(3, 0)), before);
  // Even for a page that does not exist: an empty unit is not looked up.
  EXPECT_TRUE(place_edited(doc, 7, {1, 0, 0, 1, 0, 0}, {}));
  // The operator n paints nothing but makes the unit non-empty, and that is enough for the page to
  // be looked up. Index 7 is reported as page 8 because messages count from 1.
  const std::vector<content::Operation> one = {content::Operation::create("n", {})};
  const auto missing = place_edited(doc, 7, {1, 0, 0, 1, 0, 0}, one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "page 8 does not exist");
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
