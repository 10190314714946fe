// Image edits of the session: one edit of one image or Form placement of a
// page, handed to the image editor, or carried by an added image's own
// properties so that the item stays editable.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "cos/document.hpp"
#include "edit/images/images.hpp"
#include "engine/edits/image_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// Applies `op` to placement `image` (0-based, images and forms counted
// together in drawing order) of 0-based `page`. Runs on the session's
// working copy, which is dropped when this fails.
std::expected<void, Error> apply_image_op(cos::Document& document, std::uint64_t page, std::uint64_t image,
                                          const ImageOp& op);

// Takes SVAdded and SVMark off the object (a stream's dictionary or a
// dictionary), so that its content stays on the page as ordinary content.
std::expected<void, Error> unmark_added_stream(cos::Document& document, cos::ObjectId stream);

// A clockwise turn by `degrees` that keeps the rectangle's centre in place;
// none when the angle is not finite.
std::optional<edit::Matrix> rotation_about_centre(const edit::Rect& rect, double degrees);

}  // namespace vexa::engine
