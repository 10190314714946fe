// The error of the object layer. Every text the layer shows is in error.cpp.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::cos {

enum class ErrorKind : std::uint8_t {
  NotPdf,
  Syntax,
  Missing,
  NotDictionary,
  Decode,
  Encrypted,
  LockPoisoned,
  ReadOnly,
};

struct Error {
  ErrorKind kind = ErrorKind::Syntax;
  // Syntax: what went wrong; Decode: the text of the filter error.
  std::string message;
  // Syntax: the byte position where the problem was found.
  std::uint64_t offset = 0;
  // Missing: id.number; NotDictionary: the id.
  ObjectId id{};

  static Error not_pdf() { return {ErrorKind::NotPdf, {}, 0, {}}; }
  static Error syntax(std::string message, std::uint64_t offset) {
    return {ErrorKind::Syntax, std::move(message), offset, {}};
  }
  static Error missing(std::uint32_t number) { return {ErrorKind::Missing, {}, 0, {number, 0}}; }
  static Error not_dictionary(ObjectId id) { return {ErrorKind::NotDictionary, {}, 0, id}; }
  static Error decode(std::string filter_text) { return {ErrorKind::Decode, std::move(filter_text), 0, {}}; }
  static Error encrypted() { return {ErrorKind::Encrypted, {}, 0, {}}; }
  static Error lock_poisoned() { return {ErrorKind::LockPoisoned, {}, 0, {}}; }
  static Error read_only() { return {ErrorKind::ReadOnly, {}, 0, {}}; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// Texts of Decode errors that the image decoding raises itself.
namespace msg {
inline constexpr std::string_view kJbig2SizeInvalid = "a JBIG2 image's /Width or /Height isn't a size";
inline constexpr std::string_view kFaxColumnsNotWidth = "a fax image's /Columns aren't its /Width";
std::string jbig2_globals_unreadable(std::string_view reason);
}  // namespace msg

}  // namespace vexa::cos

template <>
struct fmt::formatter<vexa::cos::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::cos::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
