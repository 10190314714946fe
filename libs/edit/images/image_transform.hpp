// Changing where images are drawn without touching their XObjects: one
// placement through a page-space matrix (move, resize, turn, flip), several
// images of a page by one offset (part of a group move), and the matrix of
// quarter turns and flips about a box's centre.
//
// Content written here carries no mark: a later edit finds it again by its
// shape (a q and a cm wrapped round the image, a group's first cm, a
// rectangle clip before the image's cm) and folds its matrix into that cm
// instead of nesting another q...Q. An image's crop lies inside the span
// that moves, so it moves and turns with the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit::images {

// Applies the page-space matrix `transform` after the placement's current
// one. `pieces` is the page's content as read; the placement's `operation`
// must be its `Do`.
std::expected<void, Error> transform_image(cos::Document& document, cos::ObjectId page,
                                           const PageContent& pieces, const ImagePlacement& placement,
                                           const Matrix& transform);

// Moves the listed images of the page (positions in list_page_images; an
// image listed twice moves once) by (dx, dy) in page space, in one rewrite.
// An empty list reads nothing. Nothing is written unless every image can
// move.
std::expected<void, Error> move_image(cos::Document& document, std::size_t page_index,
                                      std::span<const std::uint64_t> images, double dx, double dy);

// Turns clockwise by `turns` quarter turns (only the two lowest bits count)
// and then mirrors, both about the centre of the box (x0, y0, x1, y1).
Matrix turn_flip_matrix(const Rect& box, std::uint32_t turns, bool flip_horizontally, bool flip_vertically);

// The index and matrix of a cm that wraps the operations first..last: q at
// first - 2, a cm of six finite numbers at first - 1, Q at last + 1.
std::optional<std::pair<std::size_t, Matrix>> find_wrapping_cm(std::span<const content::Operation> operations,
                                                               std::size_t first, std::size_t last);

// The matrix of the cm at `index`, or nothing when it is no cm.
std::optional<Matrix> cm_before(std::span<const content::Operation> operations, std::size_t index);

}  // namespace vexa::edit::images
