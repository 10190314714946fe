// Redacting image XObjects: keeping, removing or blanking the covered pixels.
#include "redact/images.hpp"

namespace vexa::redact {

std::optional<std::uint8_t> image_facts(const cos::Document&, const cos::Dictionary&) { return std::nullopt; }

namespace images {

ImageRedaction redact_image(const cos::Document&, const cos::Stream&, const Matrix&, std::span<const Rect>,
                            cos::DecodeBudget&) {
  return Remove{};
}
std::uint64_t pixels_left_under_marks(const cos::Document&, const cos::Stream&, const Matrix&,
                                      std::span<const Rect>, cos::DecodeBudget&) {
  return 1;
}

}  // namespace images

}  // namespace vexa::redact
