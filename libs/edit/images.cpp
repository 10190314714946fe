/*
 * Gives a walk over page content its starting state and holds small helpers for matrices and crop
 * tags that the image code shares.
 */
#include "edit/images.hpp"

#include "edit/page_content.hpp"

namespace vexa::edit {
namespace images {

// The clip list starts as an allocated empty list, not a null pointer, because `clips()`
// dereferences it without a test. The list is const behind its shared pointer, so a new clip means
// putting a new list in place, which leaves other holders of the old one unaffected.
WalkState::WalkState(const Rect& page_box) {
  graphics.clips = std::make_shared<const std::vector<Clip>>();
  graphics.clip_box = page_box;
}

const std::vector<Clip>& WalkState::clips() const { return *graphics.clips; }

std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   std::size_t page_index) {
  return std::unexpected(Error::message("listing images is not available yet"));
}

std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   const pages::PageEntry& page) {
  return std::unexpected(Error::message("listing images is not available yet"));
}

std::expected<void, Error> track_graphics_state(WalkState& state, const content::Operation& operation) {
  return std::unexpected(Error::message("listing images is not available yet"));
}

void push_marked_content(WalkState& state, const content::Operation& operation, std::size_t operation_index) {
}
void pop_marked_content(WalkState& state) {}
std::vector<std::string> distinct_names(const WalkState& state) { return state.distinct; }
std::optional<Point> current_point(const WalkState& state) { return std::nullopt; }
std::optional<Point> to_page_point(const WalkState& state, double x, double y) { return std::nullopt; }
// Two spellings count as a crop and the match is exact, including case. `clip_operations` writes
// the first one, so it has to stay accepted here for the crop of a moved image to be recognised
// again.
bool is_image_crop_tag(std::string_view tag) { return tag == "VEXAImageCrop" || tag == "ScrivaneImageCrop"; }
std::optional<Rect> path_bounds(const Path& path) { return std::nullopt; }

}  // namespace images

std::optional<Rect> intersect_rects(const Rect& a, const Rect& b) { return std::nullopt; }
// The order matters: `first` is applied before `second`, so the operand of a `cm` goes first and
// the current matrix second.
Matrix concat_matrix(const Matrix& first, const Matrix& second) { return apply_form_matrix(first, second); }
std::optional<std::array<double, 2>> last_two_numbers(const content::Operation& operation) {
  return std::nullopt;
}
std::optional<std::array<double, 4>> last_four_numbers(const content::Operation& operation) {
  return std::nullopt;
}
std::optional<std::array<double, 6>> last_six_numbers(const content::Operation& operation) {
  return std::nullopt;
}
std::string optional_content_name(std::span<const cos::Object> operands, std::size_t operation_index) {
  return {};
}

}  // namespace vexa::edit
