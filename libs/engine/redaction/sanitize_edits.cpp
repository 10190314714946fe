// The session's edits that remove hidden information by category.
#include <vector>

#include "engine/redaction/redaction.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::engine {

namespace {

Error redact_error(const redact::RedactError& error) {
  return Error::wrapped(Error::Kind::Redact, error.fmt());
}

bool applies_marks(std::span<const redact::SanitizeCategory> categories) {
  for (const auto category : categories)
    if (category == redact::SanitizeCategory::RedactionMarks) return true;
  return false;
}

// Sanitising that applies redaction marks is checked like an apply: the
// marks are read before and handed to the check after the edit.
std::vector<redact::RedactionMark> marks_to_check(const cos::Document& model,
                                                  std::span<const redact::SanitizeCategory> categories) {
  if (!applies_marks(categories)) return {};
  return redact::read_marks(model).marks;
}

// The marks applied and the overlays they left, for the check after the
// edit: the overlay text is the redaction's own, never content left under
// a mark.
void record_applied(EditContext& context, std::vector<redact::RedactionMark> marks,
                    std::vector<cos::ObjectId> overlays) {
  context.applied_marks.insert(context.applied_marks.end(), std::make_move_iterator(marks.begin()),
                               std::make_move_iterator(marks.end()));
  context.redaction_overlay_ids.insert(context.redaction_overlay_ids.end(), overlays.begin(), overlays.end());
}

}  // namespace

std::expected<void, Error> remove_hidden_information(cos::Document& model,
                                                     std::span<const std::uint8_t> categories,
                                                     EditContext& context) {
  std::vector<redact::SanitizeCategory> selection;
  selection.reserve(categories.size());
  for (const auto value : categories) {
    if (value >= redact::kCategoryCount) return std::unexpected(Error::failed("unknown sanitising category"));
    selection.push_back(static_cast<redact::SanitizeCategory>(value));
  }
  auto marks = marks_to_check(model, selection);
  // Nothing removed is a successful no-op with the document unchanged.
  std::vector<cos::ObjectId> overlays;
  auto removed = redact::sanitize::sanitize_document(model, selection, &overlays);
  if (!removed) return std::unexpected(redact_error(removed.error()));
  if (!removed->empty()) record_applied(context, std::move(marks), std::move(overlays));
  return {};
}

std::expected<void, Error> sanitize_all(cos::Document& model, EditContext& context) {
  std::vector<redact::SanitizeCategory> all;
  for (std::size_t i = 0; i < redact::kCategoryCount; ++i)
    all.push_back(static_cast<redact::SanitizeCategory>(i));
  auto marks = marks_to_check(model, all);
  std::vector<cos::ObjectId> overlays;
  auto removed = redact::sanitize::run(model, &overlays);
  if (!removed) return std::unexpected(redact_error(removed.error()));
  record_applied(context, std::move(marks), std::move(overlays));
  return {};
}

}  // namespace vexa::engine
