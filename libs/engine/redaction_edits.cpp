// The session's edits that apply and remove redaction marks.
#include "engine/redaction.hpp"

namespace vexa::engine {

std::expected<void, Error> apply_redactions(cos::Document&, const std::optional<PageList>&, EditContext&) {
  return std::unexpected(Error::failed("Apply redactions is not available yet"));
}

std::expected<void, Error> remove_redaction_marks(cos::Document&, EditContext&) {
  return std::unexpected(Error::failed("Remove redaction marks is not available yet"));
}

}  // namespace vexa::engine
