// The session's edits that remove hidden information by category.
#include "engine/redaction.hpp"

namespace vexa::engine {

std::expected<void, Error> remove_hidden_information(cos::Document&, std::span<const std::uint8_t>,
                                                     EditContext&) {
  return std::unexpected(Error::failed("Remove hidden information is not available yet"));
}

std::expected<void, Error> sanitize_all(cos::Document&, EditContext&) {
  return std::unexpected(Error::failed("Sanitize document is not available yet"));
}

}  // namespace vexa::engine
