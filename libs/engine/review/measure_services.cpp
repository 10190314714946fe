/*
 * Passes an open document's object model to the measurement library and converts the library's
 * errors to text. The four public functions share one pattern: refuse a document without an object
 * model, call one operation, and send its result through as_text. Nothing is kept between calls.
 */
#include "engine/review/measure_services.hpp"

#include "measure/viewport.hpp"

namespace vexa::engine::review {

namespace {

constexpr const char* kUnreadable = "the document can't be read";

// The operation's result with its error as text.
template <class T>
std::expected<T, std::string> as_text(std::expected<T, measure::Error> result) {
  // The one place where a measurement error becomes text, so the callers need not know
  // measure::Error.
  if (!result) return std::unexpected(measure::error_to_string(result.error()));
  return std::move(*result);
}

}  // namespace

std::expected<measure::SnapTargets, std::string> measure_snap_targets(const OpenDocument& document,
                                                                      std::uint64_t page) {
  // The model is dereferenced on the next line, so this test must come first; the other functions
  // here do the same.
  if (!document.object_model) return std::unexpected(kUnreadable);
  return as_text(measure::snap_targets(*document.object_model, page));
}

std::expected<measure::Scale, std::string> measure_scale_at(const OpenDocument& document, std::uint64_t page,
                                                            measure::Point point) {
  if (!document.object_model) return std::unexpected(kUnreadable);
  // The default unit and factor go in with the point, for a place where no viewport sets a scale.
  return as_text(
      measure::scale_at(*document.object_model, page, point, measure::kDefaultUnit, measure::kDefaultFactor));
}

// The opposite direction of measure_user_to_view; the page is needed because the conversion
// depends on it.
std::expected<measure::Point, std::string> measure_view_to_user(const OpenDocument& document,
                                                                std::uint64_t page, measure::Point point) {
  if (!document.object_model) return std::unexpected(kUnreadable);
  return as_text(measure::view_to_user(*document.object_model, page, point));
}

std::expected<measure::Point, std::string> measure_user_to_view(const OpenDocument& document,
                                                                std::uint64_t page, measure::Point point) {
  if (!document.object_model) return std::unexpected(kUnreadable);
  return as_text(measure::user_to_view(*document.object_model, page, point));
}

}  // namespace vexa::engine::review
