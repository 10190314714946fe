/*
 * Splits written SOM paths into name and index pairs and reads single pieces of them, using tables
 * of input and expected result. A malformed index falls back to 0 instead of failing, while a
 * piece that names nothing yields no segment and drops out of the path.
 */
#include <gtest/gtest.h>

#include "xfa/som.hpp"

namespace vexa::xfa::som {
namespace {

TEST(SomPathTest, SplitsPathsIntoSegments) {
  struct Case {
    std::string_view path;
    Path segments;
  };
  const Case cases[] = {
      {"a.b[2].c", {{"a", 0}, {"b", 2}, {"c", 0}}},
      {" a . b[1] .c ", {{"a", 0}, {"b", 1}, {"c", 0}}},
      {"$form.a", {{"a", 0}}},
      {"#subform[0].a", {{"a", 0}}},
      {" a[1] ..b[2].", {{"a", 1}, {"b", 2}}},
      {"xfa.form.form1[0]", {{"xfa", 0}, {"form", 0}, {"form1", 0}}},
      {"", {}},
      {"...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_path(c.path), c.segments) << c.path;
}

TEST(SomPathTest, ReadsTheIndexOfOnePiece) {
  struct Case {
    std::string_view piece;
    std::string name;
    std::uint64_t index;
  };
  // An index too large for 64 bits is unreadable and gives 0, while the largest 64-bit value reads
  // and is cut to 100,000. In "b[3][4]" the text between the outer brackets is no number, hence 0.
  const Case cases[] = {
      {"b[+3]", "b", 3},
      {"b[-1]", "b", 0},
      {"b[x]", "b", 0},
      {"b[]", "b", 0},
      {"b[ 3 ]", "b", 0},
      {"b[*]", "b", 0},
      {"b[+]", "b", 0},
      {"b[999999]", "b", 100'000},
      {"b[3]]]", "b", 3},
      {"[4]", "", 4},
      {"a [1]", "a ", 1},
      {"b[3][4]", "b", 0},
      {"b[18446744073709551616]", "b", 0},
      {"b[18446744073709551615]", "b", 100'000},
  };
  for (const auto& c : cases) {
    auto segment = parse_segment(c.piece);
    ASSERT_TRUE(segment) << c.piece;
    EXPECT_EQ(segment->name, c.name) << c.piece;
    EXPECT_EQ(segment->index, c.index) << c.piece;
  }
  for (std::string_view none : {"", "   ", "$record", "#field[2]"}) EXPECT_FALSE(parse_segment(none)) << none;
}

}  // namespace
}  // namespace vexa::xfa::som
