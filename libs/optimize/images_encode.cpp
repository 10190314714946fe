#include "optimize/images.hpp"

namespace vexa::optimize {

std::optional<cos::Bytes> resample(cos::BytesView, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t) {
  return std::nullopt;
}
std::optional<cos::Bytes> pack_bitonal(cos::BytesView, std::uint64_t, std::uint32_t, std::uint32_t,
                                       const BitonalClassifier&) {
  return std::nullopt;
}
std::optional<cos::Bytes> encode_jpeg(cos::BytesView, std::uint32_t, std::uint32_t, std::uint32_t,
                                      std::uint8_t) {
  return std::nullopt;
}
std::optional<cos::Stream> replacement_image_stream(const cos::Dictionary&, cos::BytesView, std::uint32_t,
                                                    std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t,
                                                    bool) {
  return std::nullopt;
}

}  // namespace vexa::optimize
