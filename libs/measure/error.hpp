// The error of every measurement operation: an annotation error raised when
// a comment cannot be created or redrawn, or a finished message.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "annot/error.hpp"
#include "cos/error.hpp"

namespace vexa::measure {

class Error {
 public:
  enum class Kind : std::uint8_t { Annotation, Message };

  static Error annotation(annot::Error error) { return Error(std::move(error)); }
  static Error message(std::string text) { return Error(std::move(text)); }
  // An object-layer error is carried as a message holding its text.
  static Error cos(const cos::Error& error);

  Kind kind() const {
    return std::holds_alternative<annot::Error>(value_) ? Kind::Annotation : Kind::Message;
  }
  // The annotation error, or null for a message.
  const annot::Error* annotation_error() const { return std::get_if<annot::Error>(&value_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(annot::Error error) : value_(std::move(error)) {}
  explicit Error(std::string text) : value_(std::move(text)) {}

  std::variant<std::string, annot::Error> value_;

  friend std::string error_to_string(const Error& error);
};

// The text shown for the error: the message itself, or the annotation
// error's text.
std::string error_to_string(const Error& error);

// The messages the measurement operations share.
inline constexpr const char* kGeometryMessage =
    "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices";
inline constexpr const char* kPageMissing = "measurement page does not exist";

}  // namespace vexa::measure
