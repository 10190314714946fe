/*
 * Checks the helpers that turn PDF arrays into plain numbers and points into PDF arrays, and the
 * bounds computed for ink strokes. The reading test parses a small PDF so that indirect references
 * have something to resolve to, while the other tests build their input in memory. Table entries
 * carry a key or name that is printed when a case fails.
 */
#include "annot/arrays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;

// The element must itself be an array, because the result of as_array() is dereferenced unchecked.
std::vector<double> numbers_of(const cos::Object& array) { return collect_numbers(*array.as_array()); }

TEST(ReferenceArray, ResolvesTheArrayAndItsElements) {
  // Object 4 holds the entries; 5 is an array, 6 a number, 7 a name.
  const cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] >>",
      "null",
      "<< /Rect [0 0 (x) 10] /QuadPoints 5 0 R /C [6 0 R 7 0 R 8 0 R] /L 6 0 R /V (1 2) /E [] >>",
      "[1 2.5 6 0 R -4]",
      "0.25",
      "/Name",
  }));
  const cos::Dictionary dict = load_dict(document, {4, 0});
  struct Case {
    const char* key;
    // Compared exactly, which works because values such as 2.5 and 0.25 have exact binary forms.
    std::vector<float> numbers;
  };
  // An unusable element keeps its place as 0, so /Rect still has four numbers. A value that is not
  // an array gives an empty list, just like a missing key.
  const Case cases[] = {
      {"Rect", {0, 0, 0, 10}},
      {"QuadPoints", {1, 2.5f, 0.25f, -4}},
      {"C", {0.25f, 0, 0}},  // a name and a missing object read 0
      {"L", {}},             // a number, not an array
      {"V", {}},
      {"E", {}},
      {"Missing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reference_array(dict, document, c.key), c.numbers) << c.key;
}

TEST(CoordinateArrays, NumbersStrokesAndOutlines) {
  // Without a document to resolve against, collect_numbers drops the reference along with the name
  // and the string. The result closes up to three numbers instead of holding zeros.
  cos::Array mixed;
  mixed.push_back(cos::Object::integer(1));
  mixed.push_back(cos::Object::real(2.5));
  mixed.push_back(cos::Object::name("Name"));
  mixed.push_back(cos::Object::string("text"));
  mixed.push_back(cos::Object::reference(4, 0));
  mixed.push_back(cos::Object::integer(3));
  EXPECT_EQ(collect_numbers(mixed), (std::vector<double>{1, 2.5, 3}));

  // The strokes have 1, 0, 2 and 3 points. Dropping the empty one shifts the rest, so ink[1] is
  // the two-point stroke and ink[2] the three-point one.
  const std::vector<std::vector<Point>> strokes = {{{1, 2}}, {}, {{0, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}};
  // /InkList keeps every stroke with a point; /SVOutline only contours of
  // three or more points.
  const cos::Array ink = ink_list_arrays(strokes);
  ASSERT_EQ(ink.size(), 3u);
  EXPECT_EQ(numbers_of(ink[0]), (std::vector<double>{1, 2}));
  EXPECT_EQ(numbers_of(ink[1]), (std::vector<double>{0, 0, 5, 5}));
  EXPECT_TRUE(ink[2].as_array()->front().as_real().has_value());
  const cos::Array outline = outline_arrays(strokes);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(numbers_of(outline[0]), (std::vector<double>{0, 0, 5, 0, 5, 5}));

  const std::vector<Point> points = {{1, 2}, {3, 4}};
  EXPECT_EQ(flatten_points(points), (std::vector<double>{1, 2, 3, 4}));
  const std::vector<Quad> quads = {{{{0, 1}, {2, 3}, {4, 5}, {6, 7}}}};
  EXPECT_EQ(flatten_quads(quads), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(InkBounds, IncludesTheSmoothedCurve) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Strokes = std::vector<std::vector<Point>>;
  struct Case {
    const char* name;
    Strokes strokes;
    // Ordered min x, min y, max x, max y; empty when no usable coordinate exists.
    std::optional<std::array<double, 4>> bounds;
  };
  // The corner's numbers match control points one sixth of the neighbours' difference away: (10,
  // 0) plus or minus (10, 10) / 6 reaches y -1.67 and x 11.67. In the not-a-number case the y of 5
  // still counts, giving 5 + (2 - 0) / 6, although its x is skipped.
  const Case cases[] = {
      // The curve through a corner bulges past the points.
      {"corner", {{{0, 0}, {10, 0}, {10, 10}}}, std::array<double, 4>{0, -10.0 / 6, 10 + 10.0 / 6, 10}},
      {"two points", {{{0, 0}, {10, 10}}}, std::array<double, 4>{0, 0, 10, 10}},
      {"one point each", {{{3, 4}}, {{-1, 8}}}, std::array<double, 4>{-1, 4, 3, 8}},
      {"a coordinate that is not a number",
       {{{0, 0}, {nan, 5}, {4, 2}}},
       std::array<double, 4>{0, 0, 4, 5 + 2.0 / 6}},
      {"no strokes", {}, std::nullopt},
      {"empty strokes", {{}, {}}, std::nullopt},
      {"nothing but not-a-number", {{{nan, nan}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::array<double, 4>> bounds = ink_bounds(c.strokes);
    ASSERT_EQ(bounds.has_value(), c.bounds.has_value()) << c.name;
    // The assertion above leaves the test on a mismatch, so past this line both optionals hold a
    // value.
    if (!bounds) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*bounds)[i], (*c.bounds)[i], 1e-9) << c.name << " " << i;
  }
}

}  // namespace
}  // namespace vexa::annot
