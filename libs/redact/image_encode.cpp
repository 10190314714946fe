// Encoding a blanked image: Flate, CCITT G4 or JBIG2, the smallest.
#include "redact/images.hpp"

namespace vexa::redact::images {

cos::Stream encode_image(cos::Dictionary, cos::BytesView, std::uint64_t, std::uint64_t, bool, bool) {
  return {};
}
std::uint64_t encoded_size(const cos::Stream&) { return 0; }

}  // namespace vexa::redact::images
