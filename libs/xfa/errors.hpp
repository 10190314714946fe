// The error of every XFA stage: reading the packets, parsing the template,
// laying the form out, writing it and taking it out. Its texts are in
// messages.hpp.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "cos/error.hpp"

namespace vexa::xfa {

struct XfaError {
  enum class Kind : std::uint8_t {
    // The document carries no XFA form.
    NotXfa,
    // The template could not be read; `text` says why.
    Template,
    // A text shown as it is.
    Message,
    // An error of the object layer, shown with its own text.
    Pdf,
  };

  Kind kind = Kind::Message;
  std::string text;
  cos::Error pdf;

  static XfaError not_xfa() { return {Kind::NotXfa, {}, {}}; }
  static XfaError template_error(std::string text) { return {Kind::Template, std::move(text), {}}; }
  static XfaError message(std::string text) { return {Kind::Message, std::move(text), {}}; }
  static XfaError from_pdf(cos::Error error) { return {Kind::Pdf, {}, std::move(error)}; }

  // The error's display text; a wrapped error keeps its inner text.
  std::string fmt() const;

  friend bool operator==(const XfaError&, const XfaError&) = default;
};

}  // namespace vexa::xfa

template <>
struct fmt::formatter<vexa::xfa::XfaError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::xfa::XfaError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
