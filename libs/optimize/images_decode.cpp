#include "optimize/images.hpp"

namespace vexa::optimize {

std::optional<std::uint8_t> colour_components(const cos::Document&, const cos::Object&) {
  return std::nullopt;
}
bool is_single_channel(const cos::Document&, const cos::Object&) { return false; }
bool is_identity_decode(const cos::Document&, const cos::Object&, std::uint32_t) { return false; }
FilterKind filter_kind(const cos::Dictionary&) { return FilterKind::Unsupported; }
ColourTransform jpeg_colour_transform(const cos::Document&, const cos::Stream&) {
  return ColourTransform::Ambiguous;
}
std::optional<cos::Bytes> decode_samples(const cos::Document&, const cos::Stream&, std::uint32_t,
                                         WorkBudget&) {
  return std::nullopt;
}
std::optional<cos::Bytes> decode_jpeg(cos::BytesView, std::uint32_t, std::uint32_t, std::uint32_t, bool) {
  return std::nullopt;
}
int can_decode_samples(const cos::Document&, const cos::Stream&) { return 0; }
bool is_grey_or_mask(const cos::Dictionary&) { return false; }
std::optional<std::uint8_t> black_sample(const cos::Document&, const cos::Dictionary&) {
  return std::nullopt;
}
std::optional<std::int64_t> palette_luminance(const cos::Document&, const cos::Array&, std::uint64_t) {
  return std::nullopt;
}

}  // namespace vexa::optimize
