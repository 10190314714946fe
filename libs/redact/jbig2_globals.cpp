// Storing JBIG2 images without the symbol data they shared with a redacted image.
#include "redact/images.hpp"

namespace vexa::redact {

Result<std::uint64_t> unshare_jbig2_globals(cos::Document&, std::span<const cos::ObjectId>,
                                            cos::DecodeBudget&) {
  return std::unexpected(RedactError::message("unsharing JBIG2 symbol data is not available yet"));
}

}  // namespace vexa::redact
