/*
 * Checks a text edit request before it is used. check_request_numbers compares the numbers with
 * the request limits and names the first one outside them, while check_style_ranges tests how the
 * ranges lie in the text and answers with one general message. Neither calls the other or changes
 * its input, and members that are not set pass.
 */
#include "edit/text/text_request.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vexa::edit {
namespace {

// A position where a UTF-8 character may begin or the text may end: not
// inside a multi-byte sequence.
bool on_boundary(std::string_view text, std::uint64_t offset) {
  // The end is answered first because there is no byte to read there. Offsets past the end must be
  // ruled out by the caller, as check_style_ranges does.
  if (offset == 0 || offset == text.size()) return true;
  const auto byte = static_cast<std::uint8_t>(text[offset]);
  // Bytes 0x80 to 0xBF continue a character. In "é" (C3 A9) offset 1 falls on A9 and is refused.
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

// Comparisons with NaN are false, so callers that negate this or positive_within refuse NaN
// without a test of its own.
bool within(double value, double low, double high) { return value >= low && value <= high; }
bool positive_within(double value, double high) { return value > 0 && value <= high; }

// The first number of a range outside the request limits, by the name the
// range's member has.
std::optional<std::string> range_number_fault(const StyleRange& range) {
  if (range.size && !positive_within(*range.size, kMaxTextSize)) {
    return msg::more_than_zero("ranges[].size", kMaxTextSize, "points");
  }
  if (range.char_spacing && !within(*range.char_spacing, -kMaxTextCharSpacing, kMaxTextCharSpacing)) {
    return msg::between("ranges[].char_spacing", -kMaxTextCharSpacing, kMaxTextCharSpacing, "points");
  }
  if (range.scale && !within(*range.scale, kMinTextScale, kMaxTextScale)) {
    return msg::between("ranges[].scale", kMinTextScale, kMaxTextScale, "percent");
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first fault, with the request's own members tested before those of its ranges, so a
// request with several faults reports one at a time.
std::expected<void, Error> check_request_numbers(const TextEditRequest& request) {
  const auto refuse = [](std::string text) { return std::unexpected(Error::message(std::move(text))); };
  if (request.size && !positive_within(*request.size, kMaxTextSize)) {
    return refuse(msg::more_than_zero("size", kMaxTextSize, "points"));
  }
  if (request.width && !positive_within(*request.width, kMaxWrapWidth)) {
    return refuse(msg::more_than_zero("width", kMaxWrapWidth, "points"));
  }
  if (request.offset) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (!within((*request.offset)[i], -kMaxTextMove, kMaxTextMove)) {
        return refuse(msg::between(i == 0 ? "dx" : "dy", -kMaxTextMove, kMaxTextMove, "points"));
      }
    }
  }
  if (request.line_spacing && !within(*request.line_spacing, kMinLineSpacing, kMaxLineSpacing)) {
    return refuse(msg::between("line_spacing", kMinLineSpacing, kMaxLineSpacing, "times the font size"));
  }
  if (request.char_spacing && !within(*request.char_spacing, -kMaxTextCharSpacing, kMaxTextCharSpacing)) {
    return refuse(msg::between("char_spacing", -kMaxTextCharSpacing, kMaxTextCharSpacing, "points"));
  }
  if (request.scale && !within(*request.scale, kMinTextScale, kMaxTextScale)) {
    return refuse(msg::between("scale", kMinTextScale, kMaxTextScale, "percent"));
  }
  for (const StyleRange& range : request.ranges) {
    if (std::optional<std::string> fault = range_number_fault(range)) return refuse(std::move(*fault));
  }
  return {};
}

std::expected<void, Error> check_style_ranges(std::string_view text, std::span<const StyleRange> ranges) {
  const auto refuse = [] { return std::unexpected(Error::message(std::string(msg::kStyleRangesInvalid))); };
  if (ranges.size() > kMaxStyleRanges) return refuse();
  std::vector<const StyleRange*> ordered;
  ordered.reserve(ranges.size());
  for (const StyleRange& range : ranges) {
    // Ranges are half-open and may not be empty. Since start lies below end, testing end against
    // the size bounds both before on_boundary reads the text.
    if (range.start >= range.end || range.end > text.size()) return refuse();
    if (!on_boundary(text, range.start) || !on_boundary(text, range.end)) return refuse();
    if (!formatting_valid(range)) return refuse();
    ordered.push_back(&range);
  }
  // Pointers are sorted, so the caller's ranges keep their order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const StyleRange* a, const StyleRange* b) { return a->start < b->start; });
  for (std::size_t k = 1; k < ordered.size(); ++k) {
    // Once sorted by start, comparing neighbours finds any overlap. Ranges 0 to 3 and 3 to 5 may
    // touch, but 0 to 3 and 2 to 5 are refused because 2 < 3.
    if (ordered[k]->start < ordered[k - 1]->end) return refuse();
  }
  return {};
}

}  // namespace vexa::edit
