/*
 * Turns loose input into definite values: a typed word into a stamp kind, a history of state texts
 * into one review state, and a text with an anchor into a page box. The functions keep no state
 * and touch no document. A stamp lookup takes two steps, since find_stamp_kind expects a key that
 * stamp_key has already normalised.
 */
#include "annot/editing/comment_helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fonts/standard14.hpp"
#include "fonts/wrap.hpp"

namespace vexa::annot {
namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences survive and the locale has no influence.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The label as the lookup compares it: lower-cased, spaces removed.
std::string label_key(std::string_view label) {
  std::string key;
  for (const char c : label) {
    if (c != ' ') key.push_back(ascii_lower(c));
  }
  return key;
}

bool all_finite(const Rect& r) {
  return std::ranges::all_of(r, [](double v) { return std::isfinite(v); });
}

}  // namespace

std::string stamp_key(std::string_view word) {
  std::string key;
  key.reserve(word.size());
  for (const char c : word) {
    if (c != ' ' && c != '-' && c != '_') key.push_back(ascii_lower(c));
  }
  return key;
}

std::optional<StampKind> find_stamp_kind(std::string_view key, bool dynamic) {
  // Dynamic stamps 17..21, then the sign-here stamps 12..16, then the
  // standard ones 0..11.
  constexpr std::array<std::pair<int, int>, 3> kOrder{{{17, 21}, {12, 16}, {0, 11}}};
  for (const auto& [first, last] : kOrder) {
    for (int i = first; i <= last; ++i) {
      const auto kind = static_cast<StampKind>(i);
      // The group filter decides which stamps qualify; the ranges, inclusive at both ends, only
      // fix the order, and the first match wins.
      if ((stamp_group(kind) == StampGroup::Dynamic) != dynamic) continue;
      if (label_key(stamp_label(kind)) == key) return kind;
    }
  }
  return std::nullopt;
}

ReviewState review_state(std::span<const std::string> states) {
  ReviewState out;
  // Needed beside out.marked, which is false both for "Unmarked" and for no mark at all.
  bool mark_seen = false;
  // Walks from newest to oldest: "Accepted", "Marked", "Rejected", "Unmarked" gives status
  // "Rejected" and marked false.
  for (auto state = states.rbegin(); state != states.rend(); ++state) {
    const bool mark = *state == "Marked" || *state == "Unmarked";
    if (mark && !mark_seen) {
      mark_seen = true;
      out.marked = *state == "Marked";
    } else if (!mark && !out.status) {
      out.status = *state;
    }
    if (mark_seen && out.status) break;
  }
  return out;
}

FillSignLayout fill_sign_text_layout(std::string_view text, double font_size, double min_width, int rotation,
                                     const Point& anchor, double margin) {
  double text_width = 0;
  std::size_t start = 0;
  // With <= an empty text still runs once, and start = end + 1 ends the loop after the last line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text_width = std::max(text_width, fonts::helvetica_text_width(line, font_size));
    start = end + 1;
  }
  // The maximum is applied last, so it also caps a min_width of 700 to 600.
  const double width = std::min(std::max(text_width + 8, min_width), kMaxFillSignWidth);
  const std::vector<std::string> lines = fonts::wrap_helvetica_lines(text, font_size, width - 4);
  // An empty text counts as one line. Three lines at size 10 give 3 * 10 * 1.2 + 6 = 42.
  const double height = static_cast<double>(std::max<std::size_t>(lines.size(), 1)) * font_size * 1.2 + 6;

  const double x = anchor.x;
  const double y = anchor.y;
  const Rect upright{x, y - height, x + width, y};
  int turn = rotation % 360;
  if (turn < 0) turn += 360;
  Rect box = upright;
  // At 90 and 270 width and height swap axes. Anchor (100, 200), width 150 and height 42 at 90
  // give {100, 200, 142, 350}.
  switch (turn) {
    case 90:
      box = {x, y, x + height, y + width};
      break;
    case 180:
      box = {x - width, y, x, y + height};
      break;
    case 270:
      box = {x - height, y - width, x, y};
      break;
    default:
      break;
  }
  if (!all_finite(box)) box = upright;
  return {{box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin}, font_size};
}

}  // namespace vexa::annot
