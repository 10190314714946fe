#include "annot/appearance/properties.hpp"

namespace vexa::annot {

std::optional<CommentProperties> comment_properties(const cos::Document&, std::uint64_t, std::uint64_t) {
  return std::nullopt;
}

}  // namespace vexa::annot
