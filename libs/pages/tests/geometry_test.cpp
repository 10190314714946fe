// Page rectangles, boxes, rotation, user unit and the display matrix.
#include "pages/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison. It
// therefore stands outside the unnamed namespace below, where that lookup would not see it.
void PrintTo(const Rect& r, std::ostream* os) { *os << fmt::format("({} {} {} {})", r.x0, r.y0, r.x1, r.y1); }

namespace {

using cos::Object;

// PDF number syntax cannot spell NaN or infinity, so the cases that need them build their objects
// directly instead of parsing text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 9 0 R is 792, 8 0 R is a rectangle array, 7 0 R is missing.
cos::Document referenced_values() {
  // Object 6 serves as a /Rotate value and 5 as a /UserUnit value. The array in 8 has its y values
  // in falling order, so reading it as (0 0 10 20) shows both that the reference is followed and
  // that the corners are put in order.
  return fixture::document({{9, "792"}, {8, "[0 20 10 0]"}, {6, "90"}, {5, "3"}}, "<< >>");
}

cos::Dictionary page_with(std::string_view key, const Object& value) {
  cos::Dictionary page;
  page.set(std::string(key), value);
  return page;
}

TEST(PageGeometry, ReadRect) {
  const cos::Document doc = referenced_values();
  struct Case {
    std::string name;
    std::optional<Object> value;
    std::optional<Rect> rect;
  };
  const Rect letter{0, 0, 612, 792};
  // Elements that are not numbers are dropped before counting, and exactly four numbers must
  // remain. "[0 0 612 /x 792]" still has four and is read; "[0 0 612 7 0 R]" has three once the
  // missing object is dropped, so it gives no rectangle. Corners are sorted on x and y separately:
  // "[-5.5 10 5 -10]" keeps its x values and swaps its y values.
  const std::vector<Case> cases = {
      {"ordered", fixture::parse("[0 0 612 792]"), letter},
      {"corners swapped", fixture::parse("[612 792 0 0]"), letter},
      {"mixed order and reals", fixture::parse("[-5.5 10 5 -10]"), Rect{-5.5, -10, 5, 10}},
      {"a name is skipped", fixture::parse("[0 0 612 /x 792]"), letter},
      {"three numbers", fixture::parse("[0 0 612]"), std::nullopt},
      {"five numbers", fixture::parse("[0 0 1 2 3]"), std::nullopt},
      {"elements are resolved", fixture::parse("[0 0 612 9 0 R]"), letter},
      {"a missing element is skipped", fixture::parse("[0 0 612 7 0 R]"), std::nullopt},
      {"the array is resolved", fixture::parse("8 0 R"), Rect{0, 0, 10, 20}},
      {"not an array", fixture::parse("(0 0 1 1)"), std::nullopt},
      {"no value", std::nullopt, std::nullopt},
      {"NaN", Object::array({Object::integer(0), Object::integer(0), Object::real(kNaN), Object::integer(1)}),
       std::nullopt},
      {"infinity",
       Object::array({Object::integer(0), Object::real(-kInf), Object::integer(1), Object::integer(1)}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    // An absent value is passed as a null pointer, which has to give no rectangle.
    EXPECT_EQ(read_rect(doc, c.value ? &*c.value : nullptr), c.rect) << c.name;
  }
}

TEST(PageGeometry, PageBoxCutsTheMediaBoxToTheCropBox) {
  const cos::Document doc = referenced_values();
  struct Case {
    std::string page;
    Rect box;
  };
  // A missing or malformed /MediaBox falls back to kLetter, and a /CropBox is then cut to that
  // box: "[-10 -10 100 100]" becomes (0 0 100 100). A crop box that leaves no area is ignored and
  // the media box stands. That covers one lying wholly outside, one that merely touches the edge
  // at x = 612, and one with no height.
  const std::vector<Case> cases = {
      {"<< >>", kLetter},
      {"<< /MediaBox [0 0 595 842] >>", {0, 0, 595, 842}},
      {"<< /MediaBox [0 0 612] >>", kLetter},
      {"<< /MediaBox 8 0 R >>", {0, 0, 10, 20}},
      {"<< /MediaBox [0 0 612 792] /CropBox [10 20 300 400] >>", {10, 20, 300, 400}},
      {"<< /MediaBox [0 0 612 792] /CropBox [-10 -10 100 100] >>", {0, 0, 100, 100}},
      {"<< /MediaBox [0 0 612 792] /CropBox [700 0 800 100] >>", kLetter},
      {"<< /MediaBox [0 0 612 792] /CropBox [612 0 700 792] >>", kLetter},
      {"<< /MediaBox [0 0 612 792] /CropBox [0 0 612 0] >>", kLetter},
      {"<< /MediaBox [0 0 612 792] /CropBox [0 0 1] >>", kLetter},
      {"<< /CropBox [10 10 20 20] >>", {10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_box(fixture::parse_dict(c.page), doc), c.box) << c.page;
  }
}

TEST(PageGeometry, RotationIsAQuarterTurn) {
  const cos::Document doc = referenced_values();
  struct Case {
    std::string name;
    std::optional<Object> value;
    int rotation;
  };
  // Whole multiples of 90 are brought into 0 to 270, so -90 becomes 270 and 450 becomes 90; other
  // values, such as 45 or 90.5, give 0. The huge reals matter because converting a double outside
  // an integer's range is undefined in C++, so the value must be bounded before the conversion.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 0},
      {"90", Object::integer(90), 90},
      {"270", Object::integer(270), 270},
      {"-90", Object::integer(-90), 270},
      {"-270", Object::integer(-270), 90},
      {"450", Object::integer(450), 90},
      {"360", Object::integer(360), 0},
      {"45", Object::integer(45), 0},
      {"180.0", Object::real(180.0), 180},
      {"-720.0", Object::real(-720.0), 0},
      {"90.5", Object::real(90.5), 0},
      {"huge real saturates", Object::real(1e300), 0},
      {"huge negative real saturates", Object::real(-1e300), 0},
      {"NaN", Object::real(kNaN), 0},
      {"a string", Object::string("90"), 0},
      {"a reference", Object::reference(6, 0), 90},
      {"a missing reference", Object::reference(7, 0), 0},
  };
  for (const Case& c : cases) {
    // An absent value means a page without the key, not a key holding null.
    const cos::Dictionary page = c.value ? page_with("Rotate", *c.value) : cos::Dictionary();
    EXPECT_EQ(rotation(page, doc), c.rotation) << c.name;
  }
}

TEST(PageGeometry, UserUnitIsClamped) {
  const cos::Document doc = referenced_values();
  struct Case {
    std::string name;
    std::optional<Object> value;
    double unit;
  };
  // The result stays between 1 and 75000: 0.5 and -3 rise to 1, while 100000 and infinity come
  // down to 75000. NaN compares false with both bounds, so it needs its own case, and it gives 1.
  // Fractions inside the range, such as 2.5, are kept.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 1},
      {"0.5", Object::real(0.5), 1},
      {"-3", Object::integer(-3), 1},
      {"1", Object::integer(1), 1},
      {"2", Object::integer(2), 2},
      {"2.5", Object::real(2.5), 2.5},
      {"100000", Object::integer(100000), 75000},
      {"infinity", Object::real(kInf), 75000},
      {"NaN", Object::real(kNaN), 1},
      {"a string", Object::string("2"), 1},
      {"a reference", Object::reference(5, 0), 3},
  };
  for (const Case& c : cases) {
    const cos::Dictionary page = c.value ? page_with("UserUnit", *c.value) : cos::Dictionary();
    EXPECT_EQ(user_unit(page, doc), c.unit) << c.name;
  }
}

TEST(PageGeometry, DisplayMatrixAndSize) {
  const cos::Document doc = referenced_values();
  struct Case {
    std::string page;
    Matrix matrix;
    Size size;
  };
  // The matrix takes displayed points back to page space, so it carries the inverse of /UserUnit
  // while the size carries the unit itself. With /Rotate 90 and /UserUnit 2 a 612 by 792 page is
  // shown as 1584 by 1224, and the matrix has 0.5 entries: (1584, 1224) goes to x = 612 - 0.5 *
  // 1224 = 0 and y = 0.5 * 1584 = 792. A quarter turn swaps width and height; a half turn does
  // not.
  const std::vector<Case> cases = {
      {"<< >>", {1, 0, 0, 1, 0, 0}, {612, 792}},
      {"<< /MediaBox [0 0 612 792] /Rotate 90 >>", {0, 1, -1, 0, 612, 0}, {792, 612}},
      {"<< /MediaBox [0 0 612 792] /Rotate 90 /UserUnit 2 >>", {0, 0.5, -0.5, 0, 612, 0}, {1584, 1224}},
      {"<< /MediaBox [10 20 110 220] >>", {1, 0, 0, 1, 10, 20}, {100, 200}},
      {"<< /MediaBox [10 20 110 220] /Rotate 90 >>", {0, 1, -1, 0, 110, 20}, {200, 100}},
      {"<< /MediaBox [10 20 110 220] /Rotate 180 >>", {-1, 0, 0, -1, 110, 220}, {100, 200}},
      {"<< /MediaBox [10 20 110 220] /Rotate 270 >>", {0, -1, 1, 0, 10, 220}, {200, 100}},
      {"<< /MediaBox [10 20 110 220] /Rotate -90 /UserUnit 4 >>", {0, -0.25, 0.25, 0, 10, 220}, {800, 400}},
      {"<< /MediaBox [0 0 612 792] /CropBox [100 100 200 300] /Rotate 180 >>",
       {-1, 0, 0, -1, 200, 300},
       {100, 200}},
      {"<< /MediaBox [0 0 612 792] /UserUnit 0.5 >>", {1, 0, 0, 1, 0, 0}, {612, 792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const cos::Dictionary page = fixture::parse_dict(c.page);
    // The matrix and the size come from two separate calls, so the corner check further down also
    // proves that they agree on box, rotation and unit.
    const Matrix m = display_geometry(page, doc);
    const Size size = display_geometry_scaled(page, doc);
    EXPECT_EQ(m, c.matrix);
    EXPECT_EQ(size, c.size);

    // The displayed corners (0, 0) and (width, height) land on opposite
    // corners of the visible box.
    const Rect box = page_box(page, doc);
    // Applies the six numbers in PDF order: the first four are the linear part and the last two
    // the offset.
    auto map = [&](double x, double y) {
      return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };
    const auto [ax, ay] = map(0, 0);
    const auto [bx, by] = map(size.width, size.height);
    // Rotation changes which corner (0, 0) lands on, for example (110, 220) at 180 degrees, so the
    // two points are sorted before comparing. Exact equality holds because the units used here are
    // powers of two, whose inverses a double stores exactly.
    EXPECT_EQ((Rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)}), box);
  }
}

}  // namespace
}  // namespace vexa::pages
