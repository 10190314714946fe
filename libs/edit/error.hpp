// The error of every page-content editing operation, and the texts of the
// module's messages. Every text the module shows is in error.cpp.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cos/error.hpp"

namespace vexa::edit {

class Error {
 public:
  enum class Kind : std::uint8_t {
    // A page index at or past the number of pages.
    PageDoesNotExist,
    // Any other refusal or limit: a finished text, shown as it stands.
    Message,
    // A failure of the object layer, shown with the object layer's text.
    Cos,
  };

  // `index` is 0-based; the text shows it 1-based.
  static Error page_does_not_exist(std::uint64_t index) {
    Error e(Kind::PageDoesNotExist);
    e.index_ = index;
    return e;
  }
  static Error message(std::string text) {
    Error e(Kind::Message);
    e.text_ = std::move(text);
    return e;
  }
  static Error cos(cos::Error error) {
    Error e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }

  // Object-layer failures inside an edit pass on unchanged, so that
  // `std::unexpected(cos_error)` converts into an edit error.
  Error(cos::Error error)
      : kind_(Kind::Cos), cos_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  // PageDoesNotExist: the 0-based page index.
  std::uint64_t index() const { return index_; }
  // Message: the text.
  const std::string& text() const { return text_; }
  // Cos: the wrapped error.
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t index_ = 0;
  std::string text_;
  cos::Error cos_;
};

// The messages of the module's refusals and limits.
namespace msg {
// Reading page content: the wrapped text of the object layer's error.
std::string content_too_large(std::string_view cos_text);
// Walking a page's paths and clips.
inline constexpr std::string_view kInvalidCoordinates = "the image path contains invalid coordinates";
inline constexpr std::string_view kWalkTooComplex =
    "the image clip or graphics state exceeds its complexity budget";
// Listing a page's images.
std::string too_many_images(std::uint64_t limit);
std::string too_many_clips_and_layers(std::uint64_t limit);
// Placing the program's own streams on a page.
inline constexpr std::string_view kMarkedContentTooDeep =
    "the page's marked content is nested too deeply to add anything on top of it";
std::string not_a_mark_stream(cos::ObjectId id);
// Flattening an annotation that shows "?" for a character its font can't
// draw; `page_index` is 0-based.
std::string cannot_flatten_undrawable(bool form_field, std::uint64_t page_index, char32_t c);
}  // namespace msg

}  // namespace vexa::edit

template <>
struct fmt::formatter<vexa::edit::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::edit::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
