/*
 * Checks the matrix helpers against tables of named cases, each run under a trace that puts the
 * case's name into a failure. The tables pair ordinary geometry with the edges of the number
 * range: NaN, infinity, overflow and near-singular input. A last test joins two helpers and sends
 * a point through a matrix and back through its inverse.
 */
#include "content/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vexa::content {
namespace {

using cos::Object;

// Used only as input: NaN is unequal to itself, so an expected value holding it could never match.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

std::vector<Object> ints(std::initializer_list<std::int64_t> values) {
  std::vector<Object> out;
  for (auto v : values) out.push_back(Object::integer(v));
  return out;
}

TEST(Matrix, FromOperands) {
  struct Case {
    std::string name;
    std::vector<Object> operands;
    std::optional<Matrix> expected;
  };
  std::vector<Object> mixed = ints({1, 0, 0, 1});
  mixed.push_back(Object::real(2.5));
  mixed.push_back(Object::real(-0.25));
  // Five integers and one other object make six, so the count is right and the refusal has to come
  // from the operand's type.
  std::vector<Object> with_name = ints({1, 0, 0, 1, 10});
  with_name.push_back(Object::name("x"));
  std::vector<Object> with_string = ints({1, 0, 0, 1, 10});
  with_string.push_back(Object::string("20"));
  const std::vector<Case> cases = {
      {"integers", ints({1, 0, 0, 1, 10, 20}), Matrix{1, 0, 0, 1, 10, 20}},
      {"integers and reals", mixed, Matrix{1, 0, 0, 1, 2.5, -0.25}},
      {"five numbers", ints({1, 0, 0, 1, 10}), std::nullopt},
      {"seven numbers", ints({1, 0, 0, 1, 10, 20, 30}), std::nullopt},
      {"none", {}, std::nullopt},
      {"a name", with_name, std::nullopt},
      {"a string", with_string, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(operand_matrix(c.operands), c.expected);
  }
  // Non-finite reals pass through.
  std::vector<Object> infinite = ints({1, 0, 0, 1, 0});
  // operand_matrix checks types, not finiteness; invert_matrix is the one that refuses such a
  // matrix.
  infinite.push_back(Object::real(kInf));
  const auto m = operand_matrix(infinite);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[5], kInf);
}

TEST(Matrix, TransformRect) {
  struct Case {
    std::string name;
    Matrix m;
    Rect r;
    Rect expected;
  };
  // In "shear" corner (10, 10) goes to x = 10 + 10 = 20. In "one NaN coordinate" a corner with the
  // NaN x loses its y as well, because 0 * NaN is NaN; the two corners at x = 10 alone give {10,
  // 0, 10, 20}.
  const std::vector<Case> cases = {
      {"identity", {1, 0, 0, 1, 0, 0}, {0, 0, 10, 20}, {0, 0, 10, 20}},
      {"quarter turn", {0, 1, -1, 0, 0, 0}, {0, 0, 10, 20}, {-20, 0, 0, 10}},
      {"scale and move", {2, 0, 0, 3, 5, 7}, {1, 1, 2, 2}, {7, 10, 9, 13}},
      {"reversed corners", {1, 0, 0, 1, 0, 0}, {10, 20, 0, 0}, {0, 0, 10, 20}},
      {"flip", {-1, 0, 0, -1, 0, 0}, {0, 0, 10, 20}, {-10, -20, 0, 0}},
      {"shear", {1, 0, 1, 1, 0, 0}, {0, 0, 10, 10}, {0, 0, 20, 10}},
      {"NaN corners", {kNaN, 0, 0, kNaN, 0, 0}, {1, 1, 2, 2}, {kMax, kMax, -kMax, -kMax}},
      {"one NaN coordinate", {1, 0, 0, 1, 0, 0}, {kNaN, 0, 10, 20}, {10, 0, 10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transform_rect(c.m, c.r), c.expected);
  }
}

TEST(Matrix, Invert) {
  struct Case {
    std::string name;
    Matrix m;
    std::optional<Matrix> expected;
  };
  // "nearly singular" has a determinant of about 1e-12 against a bound of about 2e-12. "tiny but
  // regular" has only 1e-14, but its bound shrinks with it to 1e-26. "infinite translation" has a
  // sound linear part and fails on the computed entries.
  const std::vector<Case> cases = {
      {"scale and move", {2, 0, 0, 2, 10, 10}, Matrix{0.5, 0, 0, 0.5, -5, -5}},
      {"quarter turn", {0, 1, -1, 0, 3, 4}, Matrix{0, -1, 1, 0, -4, 3}},
      {"singular", {1, 2, 2, 4, 0, 0}, std::nullopt},
      {"zero", {0, 0, 0, 0, 0, 0}, std::nullopt},
      {"nearly singular", {1, 1, 1, 1.000000000001, 0, 0}, std::nullopt},
      {"tiny but regular", {0.0000001, 0, 0, 0.0000001, 0, 0}, Matrix{1e7, 0, 0, 1e7, 0, 0}},
      {"infinite determinant", {1e200, 0, 0, 1e200, 0, 0}, std::nullopt},
      {"NaN entry", {kNaN, 0, 0, 1, 0, 0}, std::nullopt},
      {"infinite translation", {1, 0, 0, 1, kInf, 0}, std::nullopt},
      {"overflowing inverse", {1e-310, 0, 0, 1e300, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inv = invert_matrix(c.m);
    // Must stop the test on a mismatch, since both values are dereferenced below.
    ASSERT_EQ(inv.has_value(), c.expected.has_value());
    if (!inv) continue;
    // The margin is relative plus a small fixed part, so that expected zeros get some room too;
    // for 1e7 it is about 0.01.
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR((*inv)[i], (*c.expected)[i], 1e-9 * std::fabs((*c.expected)[i]) + 1e-12) << i;
  }
}

TEST(Matrix, InverseUndoesTheMatrix) {
  const std::vector<Matrix> matrices = {{2, 0.5, -1, 3, 10, -20},
                                        {0.001, 0, 0, 1000, 5, 5},
                                        {-1, 0, 0, 1, 612, 0},
                                        {0.6, 0.8, -0.8, 0.6, 1, 2}};
  for (const auto& m : matrices) {
    const auto inv = invert_matrix(m);
    ASSERT_TRUE(inv);
    // The rectangle is a single point on purpose. A box with area grows when it is turned and
    // boxed again, so it would not come back as itself.
    const Rect r = transform_rect(*inv, transform_rect(m, {3, 4, 3, 4}));
    EXPECT_NEAR(r[0], 3, 1e-9);
    EXPECT_NEAR(r[1], 4, 1e-9);
  }
}

}  // namespace
}  // namespace vexa::content
