// Drawing the overlay boxes and texts of applied marks.
#include "redact/overlay.hpp"

namespace vexa::redact {

std::string format_number(double) { return {}; }
Result<void> append_within_budget(std::string&, std::string_view, AppearanceBudget&) {
  return std::unexpected(RedactError::appearance_refused());
}
Result<std::vector<std::pair<std::size_t, std::string>>> draw_overlay(std::span<const PageGroup>,
                                                                      AppearanceBudget&) {
  return std::unexpected(RedactError::message("drawing redaction overlays is not available yet"));
}

}  // namespace vexa::redact
