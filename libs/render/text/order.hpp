// The fixed orderings of text records and the float total order they use.
//
// Text extraction never puts coordinates in order with the ordinary
// floating-point less-than: a NaN or a negative zero in a glyph box would
// make comparisons inconsistent and the result could change from run to run.
// Every coordinate is compared by the float total order instead, and every
// rule either breaks ties by a position (so any sort gives one result) or is
// used with a stable sort.
//
// Each rule is a three-way comparison of two elements with read-only access
// to its context; the sort helpers below apply it with the kind of sort the
// rule needs.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "render/text/layout_types.hpp"

namespace vexa::render::text {

// ---- Float total order -----------------------------------------------------

// The IEEE 754 totalOrder of binary32 values as a signed integer key: the
// bits read as a signed 32-bit integer, the 31 low bits inverted when the
// sign bit is set. From first to last: NaNs with the sign bit set (larger
// payload first), -infinity, negative numbers, -0, +0, positive numbers,
// +infinity, NaNs with the sign bit clear (larger payload last).
constexpr std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// Two floats are equal only when their bits are equal: -0 comes before +0.
constexpr std::strong_ordering total_order(float a, float b) {
  return total_order_key(a) <=> total_order_key(b);
}

constexpr bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

// The minimum and maximum of two values, passing over a NaN operand (when
// both are NaN the result is NaN).
constexpr float min_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
constexpr float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

// ---- The seven orderings ---------------------------------------------------

// Glyphs of a line by their left edge; equal edges put the smaller kept index
// first, so any sort gives the same result.
std::strong_ordering left_edge_order(const KeptGlyphs& glyphs, std::size_t a, std::size_t b);
// Pairs (kept index, range number) compare by their kept index alone.
std::strong_ordering left_edge_order(const KeptGlyphs& glyphs, const KeptPair& a, const KeptPair& b);

// Glyphs by their left edge alone; equal edges compare equal and keep their
// list order under a stable sort.
std::weak_ordering left_edge_stable_order(const KeptGlyphs& glyphs, std::size_t a, std::size_t b);

// Line indices by the top of the line's band; equal tops compare equal and
// keep their order in the vector under a stable sort.
std::weak_ordering line_top_order(std::span<const Line> lines, std::size_t a, std::size_t b);

// Group records by their least x0, then by the range's first kept index;
// segment records by their left x, then by their tie key.
std::strong_ordering segment_left_order(const GroupRecord& a, const GroupRecord& b);
std::strong_ordering segment_left_order(const SegmentRecord& a, const SegmentRecord& b);

// A group's ordered glyphs carry `top` (the least y0 of its glyphs).
template <class G>
concept HasTop = requires(const G& g) {
  { g.top } -> std::convertible_to<float>;
};
// A group's ordered glyphs carry `order` (captured-glyph indices).
template <class G>
concept HasOrder = requires(const G& g) {
  { g.order } -> std::convertible_to<std::span<const std::size_t>>;
};
// A repeated-span run carries `start` (its first captured-glyph index).
template <class R>
concept HasStart = requires(const R& r) {
  { r.start } -> std::convertible_to<std::size_t>;
};

// Direction groups by `top`; equal tops compare equal (a stable sort keeps
// direction-code order).
template <HasTop G>
std::weak_ordering group_top_order(const G& a, const G& b) {
  return total_order(a.top, b.top);
}

// A position table entry for a glyph that the reference reading order did
// not place; also the earliest position of a record without a placed glyph.
inline constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

// The least position-table entry among the listed captured glyphs; indices
// outside the table are passed over; kNoPosition when none is taken.
std::size_t earliest_position(std::span<const std::size_t> order, std::span<const std::size_t> positions);

// Curved runs and diagonal groups by the earliest position of their glyphs;
// equal keys compare equal (a stable sort keeps input order), records
// without a placed glyph come last.
template <HasOrder G>
std::weak_ordering earliest_position_order(const G& a, const G& b, std::span<const std::size_t> positions) {
  return earliest_position(a.order, positions) <=> earliest_position(b.order, positions);
}

// Repeated-span runs by their start; equal starts compare equal (a stable
// sort keeps the order in which they were found).
template <HasStart R>
std::weak_ordering run_start_order(const R& a, const R& b) {
  return static_cast<std::size_t>(a.start) <=> static_cast<std::size_t>(b.start);
}

// ---- Sorting by the orderings ----------------------------------------------

void sort_left_edge(const KeptGlyphs& glyphs, std::span<std::size_t> kept_indices);
void sort_left_edge(const KeptGlyphs& glyphs, std::span<KeptPair> pairs);
void stable_sort_left_edge(const KeptGlyphs& glyphs, std::span<std::size_t> kept_indices);
// The permutation 0..n-1 of the lines in line_top_order.
std::vector<std::size_t> lines_in_top_order(std::span<const Line> lines);
void sort_segment_left(std::span<GroupRecord> records);
void sort_segment_left(std::span<SegmentRecord> records);

template <HasTop G>
void sort_group_top(std::span<G> groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const G& a, const G& b) { return group_top_order(a, b) < 0; });
}

// The key of every record is computed once before sorting.
template <HasOrder G>
void sort_earliest_position(std::vector<G>& groups, std::span<const std::size_t> positions) {
  std::vector<std::pair<std::size_t, std::size_t>> keys;  // (earliest position, input index)
  keys.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i)
    keys.emplace_back(earliest_position(groups[i].order, positions), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<G> sorted;
  sorted.reserve(groups.size());
  for (const auto& key : keys) sorted.push_back(std::move(groups[key.second]));
  groups = std::move(sorted);
}

template <HasStart R>
void sort_run_start(std::span<R> runs) {
  std::stable_sort(runs.begin(), runs.end(),
                   [](const R& a, const R& b) { return run_start_order(a, b) < 0; });
}

}  // namespace vexa::render::text
