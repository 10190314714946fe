// The float total order and the seven orderings of text records: where NaN,
// infinities and signed zeros go, how ties break, and which sorts keep input
// order.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "render/text/order.hpp"

namespace vexa::render::text {
namespace {

// Feeds small tables to the ordering helpers and compares the resulting index lists with lists
// written out by hand. Where records are sorted, the test then collects one identifying member,
// such as a kept index, a tie key or an id, so the order chosen among equal keys becomes visible.
// from_bits and at_x supply the unusual floats and the glyphs, while Group and ids serve the two
// group sorts. The tests share no mutable state, so they can run in any order.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Casting raw bits fixes a NaN's sign and payload. 0x7FC00000 and 0xFFC00000 differ in the sign
// bit alone, yet they belong at opposite ends of the order.
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Text, width and height are the same for each glyph, so a sorted position can depend only on x0
// or on list position. A NaN or infinite x0 carries over into x1.
Glyph at_x(float x0) {
  Glyph g;
  g.text = "x";
  g.x0 = x0;
  g.x1 = x0 + 1;
  g.y1 = 1;
  return g;
}

TEST(TextOrderFloats, TotalOrderPlacesEveryBitPattern) {
  // Ascending under the total order, every value distinct.
  const std::vector<float> ascending = {
      from_bits(0xFFFFFFFF),  // NaN, sign set, largest payload
      from_bits(0xFFC00000),  // NaN, sign set, quiet bit only
      -kInf,
      -std::numeric_limits<float>::max(),
      -1.0f,
      -std::numeric_limits<float>::denorm_min(),
      -0.0f,
      0.0f,
      std::numeric_limits<float>::denorm_min(),
      1.0f,
      std::numeric_limits<float>::max(),
      kInf,
      from_bits(0x7FC00000),  // NaN, sign clear, quiet bit only
      from_bits(0x7FFFFFFF),  // NaN, sign clear, largest payload
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // The list is ascending, so comparing two indices gives the expected answer for the two
      // values. At i == j a NaN must equal itself, which the built-in operators deny. At indices 6
      // and 7, -0 must be less than +0, although -0.0f < 0.0f is false.
      EXPECT_EQ(total_order(ascending[i], ascending[j]), i <=> j) << i << " vs " << j;
      EXPECT_EQ(total_less(ascending[i], ascending[j]), i < j) << i << " vs " << j;
    }
  }
}

TEST(TextOrderFloats, MinAndMaxPassOverNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(min_ignoring_nan(nan, 2.0f), 2.0f);
  EXPECT_EQ(min_ignoring_nan(2.0f, nan), 2.0f);
  EXPECT_EQ(max_ignoring_nan(nan, -2.0f), -2.0f);
  EXPECT_EQ(max_ignoring_nan(-2.0f, nan), -2.0f);
  EXPECT_EQ(min_ignoring_nan(1.0f, 2.0f), 1.0f);
  EXPECT_EQ(max_ignoring_nan(1.0f, 2.0f), 2.0f);
  // With no number to fall back on, the result stays NaN. isnan is needed here because EXPECT_EQ
  // on two NaNs fails.
  EXPECT_TRUE(std::isnan(max_ignoring_nan(nan, nan)));
}

TEST(TextOrderRules, GlyphsByLeftEdge) {
  const float pos_nan = from_bits(0x7FC00000);
  const float neg_nan = from_bits(0xFFC00000);
  struct Case {
    std::string label;
    std::vector<float> x0;             // glyph i has x0[i]
    std::vector<std::size_t> kept;     // kept list: kept index -> glyph
    std::vector<std::size_t> input;    // kept indices to sort
    std::vector<std::size_t> by_edge;  // after left_edge_order
    std::vector<std::size_t> stable;   // after left_edge_stable_order
  };
  const std::vector<Case> cases = {
      {"empty", {1}, {0}, {}, {}, {}},
      {"one", {1}, {0}, {0}, {0}, {0}},
      {"plain", {3, 1, 2}, {0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}},
      {"equal edges: smaller kept index first, or list order",
       {5, 5, 5, 1},
       {0, 1, 2, 3},
       {2, 0, 3, 1},
       {3, 0, 1, 2},
       {3, 2, 0, 1}},
      {"-0 before +0", {0.0f, -0.0f}, {0, 1}, {0, 1}, {1, 0}, {1, 0}},
      {"NaNs outside the infinities",
       {pos_nan, kInf, -kInf, neg_nan, 0},
       {0, 1, 2, 3, 4},
       {0, 1, 2, 3, 4},
       {3, 2, 4, 1, 0},
       {3, 2, 4, 1, 0}},
      {"read through the kept list", {9, 100, 1, 100, 5}, {0, 2, 4}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}},
  };
  std::vector<Glyph> glyphs;
  for (const Case& c : cases) {
    glyphs.clear();
    for (const float x : c.x0) glyphs.push_back(at_x(x));
    const KeptGlyphs view{glyphs, c.kept};
    // Both index sorts work in place, so each starts from a fresh copy of the input. In the
    // equal-edges case {2, 0, 3, 1} becomes {3, 0, 1, 2} when ties go by kept index, and {3, 2, 0,
    // 1} when they keep list order.
    std::vector<std::size_t> sorted = c.input;
    sort_left_edge(view, std::span<std::size_t>(sorted));
    EXPECT_EQ(sorted, c.by_edge) << c.label;
    sorted = c.input;
    stable_sort_left_edge(view, std::span<std::size_t>(sorted));
    EXPECT_EQ(sorted, c.stable) << c.label;

    // Pairs order by their kept index alone, whatever their range number.
    std::vector<KeptPair> pairs;
    // The second member falls as the kept index rises, so a sort that looked at it would be
    // caught. Among the equal edges, kept indices 0, 1, 2 carry 4, 3, 2; ordering by those numbers
    // would give 2, 1, 0 instead.
    for (const std::size_t k : c.input) pairs.push_back({k, c.input.size() - k});
    sort_left_edge(view, std::span<KeptPair>(pairs));
    std::vector<std::size_t> from_pairs;
    for (const KeptPair& p : pairs) from_pairs.push_back(p.kept);
    EXPECT_EQ(from_pairs, c.by_edge) << c.label;
  }
  glyphs = {at_x(-0.0f), at_x(0.0f)};
  const std::vector<std::size_t> kept = {0, 1};
  // The stable order leaves ties to list position, but the two zeros are not a tie: it still tells
  // -0 from +0.
  EXPECT_NE(left_edge_stable_order({glyphs, kept}, 0, 1), std::weak_ordering::equivalent);
}

TEST(TextOrderRules, LinesByTopKeepVectorOrderOnTies) {
  auto line = [](float y0) { return Line{.y0 = y0, .y1 = y0 + 1, .height = 1}; };
  const std::vector<Line> lines = {line(20), line(10), line(20), line(-0.0f), line(0.0f), line(10)};
  // Tops 20, 10, 20, -0, +0, 10 give 3 and 4 for the zeros, then 1 and 5 for the tens, then 0 and
  // 2 for the twenties.
  EXPECT_EQ(lines_in_top_order(lines), (std::vector<std::size_t>{3, 4, 1, 5, 0, 2}));
  EXPECT_TRUE(lines_in_top_order({}).empty());
}

TEST(TextOrderRules, GroupAndSegmentRecordsByLeftEdgeThenKey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto record = [](float least_x0, std::size_t first) {
    return GroupRecord{.first = first, .least_x0 = least_x0, .largest_x1 = least_x0 + 1};
  };
  // A record whose glyphs all had a NaN x0 carries +infinity and goes last
  // among numbers; equal edges go by the range's first kept index.
  std::vector<GroupRecord> records = {record(kInf, 1), record(5, 9), record(5, 4), record(-1, 7)};
  sort_segment_left(std::span<GroupRecord>(records));
  std::vector<std::size_t> firsts;
  for (const auto& r : records) firsts.push_back(r.first);
  // The two records at 5 come out as 4, 9 although they went in as 9, 4, so the key decides and
  // not the input order.
  EXPECT_EQ(firsts, (std::vector<std::size_t>{7, 4, 9, 1}));

  std::vector<SegmentRecord> segments = {{.tie = 3, .left_x = nan},
                                         {.tie = 8, .left_x = 2},
                                         {.tie = 1, .left_x = 2},
                                         {.tie = 0, .left_x = kInf}};
  sort_segment_left(std::span<SegmentRecord>(segments));
  std::vector<std::size_t> ties;
  for (const auto& s : segments) ties.push_back(s.tie);
  // Key 0 is the smallest but sits at +infinity, so it still follows both records at 2: the key
  // counts only between equal edges. The NaN edge goes after infinity.
  EXPECT_EQ(ties, (std::vector<std::size_t>{1, 8, 0, 3}));
}

// Carries the members the two group sorts work on: top for sort_group_top, and order, a list of
// glyph indices, for sort_earliest_position. id plays no part in the expected order and only names
// the record in the results.
struct Group {
  float top = 0;
  std::vector<std::size_t> order{};
  int id = 0;
};

std::vector<int> ids(const std::vector<Group>& groups) {
  std::vector<int> out;
  for (const Group& g : groups) out.push_back(g.id);
  return out;
}

TEST(TextOrderRules, DirectionGroupsByTopKeepDirectionCodeOrder) {
  std::vector<Group> groups = {
      {.top = 50, .id = 0}, {.top = kInf, .id = 1}, {.top = 10, .id = 2}, {.top = 50, .id = 3}};
  sort_group_top(std::span<Group>(groups));
  // Ids 0 and 3 share top 50 and keep their input order; the infinite top goes last.
  EXPECT_EQ(ids(groups), (std::vector<int>{2, 0, 3, 1}));
}

TEST(TextOrderRules, CurvedAndDiagonalGroupsByEarliestPosition) {
  const std::vector<std::size_t> positions = {7, 3, kNoPosition, 0, 5};
  EXPECT_EQ(earliest_position(std::vector<std::size_t>{0, 4, 1}, positions), 3u);
  EXPECT_EQ(earliest_position(std::vector<std::size_t>{}, positions), kNoPosition);
  EXPECT_EQ(earliest_position(std::vector<std::size_t>{5, 99}, positions), kNoPosition);  // outside the table
  EXPECT_EQ(earliest_position(std::vector<std::size_t>{2}, positions), kNoPosition);      // no place

  std::vector<Group> groups = {
      {.order = {}, .id = 0},      // empty: after every placed record
      {.order = {2}, .id = 1},     // only an unplaced glyph
      {.order = {4, 0}, .id = 2},  // 5
      {.order = {99}, .id = 3},    // only outside the table
      {.order = {3}, .id = 4},     // 0
      {.order = {1, 9}, .id = 5},  // 3
  };
  // Records 0, 1 and 3 have no usable position, so they tie at kNoPosition and stay in input order
  // behind the placed ones. Record 5 counts as 3, because its index 9 lies outside the table and
  // is passed over.
  sort_earliest_position(groups, positions);
  EXPECT_EQ(ids(groups), (std::vector<int>{4, 5, 2, 0, 1, 3}));
}

TEST(TextOrderRules, RepeatedSpanRunsByStartKeepFoundOrder) {
  struct Run {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t span = 0;
  };
  std::vector<Run> runs = {{8, 10, 0}, {2, 4, 1}, {8, 9, 2}, {0, 1, 3}, {2, 3, 4}};
  sort_run_start(std::span<Run>(runs));
  std::vector<std::size_t> spans;
  for (const Run& r : runs) spans.push_back(r.span);
  // Only start is compared. Of the runs starting at 2, span 1 ends at 4 and span 4 ends at 3, yet
  // span 1 stays first because it was found first.
  EXPECT_EQ(spans, (std::vector<std::size_t>{3, 1, 4, 0, 2}));
}

}  // namespace
}  // namespace vexa::render::text
