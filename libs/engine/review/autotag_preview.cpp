#include "engine/review/autotag_preview.hpp"

namespace vexa::engine::review {

std::expected<AutotagPreview, std::string> accessibility_review(const OpenDocument&, std::uint64_t) {
  return std::unexpected(std::string("the autotag preview is not available"));
}

}  // namespace vexa::engine::review
