// Helpers the comment tools share: finding a stamp kind from the word a
// caller gives, the review state a comment's state replies add up to, and
// the box a fill-and-sign text is laid out in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "annot/geometry.hpp"
#include "annot/kinds.hpp"

namespace vexa::annot {

// ---- Stamp names ----

// The word a caller gives for a stamp, as the lookup compares it: ASCII
// letters lower-cased, spaces, hyphens and underscores removed
// ("For_Comment" gives "forcomment").
std::string stamp_key(std::string_view word);

// The stamp whose label, lower-cased with its spaces removed, equals `key`
// (already made by stamp_key): among the dynamic stamps when `dynamic`,
// otherwise among the standard and sign-here stamps. Dynamic stamps are
// tried first, then the sign-here stamps, then the standard ones.
std::optional<StampKind> find_stamp_kind(std::string_view key, bool dynamic);

// ---- Review state ----

// What a comment's state replies say: `status` is the newest state other
// than "Marked" and "Unmarked" (none without one), `marked` whether the
// newest "Marked" or "Unmarked" state is "Marked".
struct ReviewState {
  std::optional<std::string> status;
  bool marked = false;
  friend bool operator==(const ReviewState&, const ReviewState&) = default;
};

// The review state of the /State texts of a comment's state replies, in
// the order the replies were added.
ReviewState review_state(std::span<const std::string> states);

// ---- Fill-and-sign text ----

// The widest box a fill-and-sign text gets.
inline constexpr double kMaxFillSignWidth = 600;

struct FillSignLayout {
  // The box, lower-left and upper-right corners, in user space.
  Rect box{};
  double font_size = 0;
  friend bool operator==(const FillSignLayout&, const FillSignLayout&) = default;
};

// Measures a fill-and-sign text in Helvetica and places its box with the
// anchor at its top-left corner as the page is shown (`rotation` the
// page's rotation in degrees): as wide as the widest line plus 8, between
// `min_width` and kMaxFillSignWidth, as high as its lines wrapped to that
// width less 4 (1.2 x the size each) plus 6, grown by `margin` on every
// side. A computation that is not finite places the box as on an unrotated
// page.
FillSignLayout fill_sign_text_layout(std::string_view text, double font_size, double min_width, int rotation,
                                     const Point& anchor, double margin);

}  // namespace vexa::annot
