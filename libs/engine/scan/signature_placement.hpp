// Placing a signature picture on a page as a movable, undoable picture
// stamp: fitted into 150 points by 32 (24 for initials), its left edge at
// the chosen point and centred on it vertically as the page is displayed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "annot/create.hpp"
#include "engine/edit_op.hpp"
#include "fonts/signature.hpp"
#include "engine/scan/signature_images.hpp"

namespace vexa::engine::fill_sign {

// The box a placed picture fits: at most this wide and this tall.
inline constexpr double kPictureWidth = 150;
inline constexpr double kSignatureHeight = 32;
inline constexpr double kInitialsHeight = 24;

// The user-space rectangle of a picture of `width` x `height` pixels placed
// at `at` (user space) on a page turned by `rotation` degrees (as
// displayed; other values count as 0); none when `at` or the size is not
// finite.
std::optional<Rect> signature_rect(double width, double height, std::uint16_t rotation, const Point& at,
                                   bool initials);

// The "Add signature" (or "Add initials") step placing the picture on the
// 0-based page; none when `at` or the placed size is not finite.
std::optional<EditOp> add_signature(const signature_scan::SignatureImage& image, std::uint64_t page,
                                    std::uint16_t rotation, const Point& at, bool initials,
                                    std::string_view author);

// A typed signature or initials: the text's glyph outlines in the script
// face, its ink box (the whole line of text and any ink beyond it) scaled to
// `height` points and placed like a picture signature at `at`, the outlines
// given in units of the rectangle. None when there is nothing to draw or a
// value is not finite.
std::optional<annot::comment::TypedSignature> typed_signature(const Point& at, std::string_view text,
                                                              std::uint16_t rotation, double height);
// The same for outlines already made.
std::optional<annot::comment::TypedSignature> typed_signature_of(const fonts::SignatureOutline& outline,
                                                                 const Point& at, std::uint16_t rotation,
                                                                 double height);

}  // namespace vexa::engine::fill_sign
