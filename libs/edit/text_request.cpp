/*
 * Accepts or refuses a request's style ranges as a whole, with one error for any failure. Each
 * range is first checked alone, then pointers sorted by start are compared pairwise, leaving the
 * caller's order untouched.
 */
#include "edit/text_request.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::edit {
namespace {

// A position where a UTF-8 character may begin or the text may end: not
// inside a multi-byte sequence.
bool on_boundary(std::string_view text, std::uint64_t offset) {
  // Returning here for the text's length keeps text[offset] in bounds; the caller has already
  // refused larger offsets.
  if (offset == 0 || offset == text.size()) return true;
  const auto byte = static_cast<std::uint8_t>(text[offset]);
  // Continuation bytes run from 0x80 to 0xBF, so in the two bytes C3 A9 offset 1 is no boundary.
  return byte < 0x80 || byte > 0xBF;
}

bool formatting_valid(const StyleRange& range) {
  if (range.size && !(std::isfinite(*range.size) && *range.size > 0 && *range.size <= kMaxRangeSize)) {
    return false;
  }
  if (range.color) {
    for (const double c : *range.color) {
      if (!(std::isfinite(c) && c >= 0 && c <= 1)) return false;
    }
  }
  if (range.char_spacing && !std::isfinite(*range.char_spacing)) return false;
  if (range.scale && !std::isfinite(*range.scale)) return false;
  return true;
}

}  // namespace

std::expected<void, Error> check_style_ranges(std::string_view text, std::span<const StyleRange> ranges) {
  const auto refuse = [] { return std::unexpected(Error::message(std::string(msg::kStyleRangesInvalid))); };
  if (ranges.size() > kMaxStyleRanges) return refuse();
  std::vector<const StyleRange*> ordered;
  ordered.reserve(ranges.size());
  for (const StyleRange& range : ranges) {
    if (range.start >= range.end || range.end > text.size()) return refuse();
    if (!on_boundary(text, range.start) || !on_boundary(text, range.end)) return refuse();
    if (!formatting_valid(range)) return refuse();
    ordered.push_back(&range);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const StyleRange* a, const StyleRange* b) { return a->start < b->start; });
  for (std::size_t k = 1; k < ordered.size(); ++k) {
    // With starts sorted and no range empty, comparing neighbours finds any overlap: after 0-5,
    // 5-8 passes and 4-8 is refused.
    if (ordered[k]->start < ordered[k - 1]->end) return refuse();
  }
  return {};
}

}  // namespace vexa::edit
