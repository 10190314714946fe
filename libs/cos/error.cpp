/*
 * Turns an error's kind and the fields that kind uses into its display text, and builds one reason
 * text meant to go inside a Decode error.
 */
#include "cos/error.hpp"

namespace vexa::cos {

std::string Error::fmt() const {
  switch (kind) {
    case ErrorKind::NotPdf:
      return "not a PDF file (no %PDF- header)";
    case ErrorKind::Syntax:
      return fmt::format("syntax error at byte {}: {}", offset, message);
    case ErrorKind::Missing:
      // Only the number is shown, since missing() always sets the second part of the id to 0.
      return fmt::format("object {} is missing", id.number);
    case ErrorKind::NotDictionary:
      return fmt::format("object {} is not a dictionary", id);
    case ErrorKind::Decode:
      return fmt::format("stream data could not be decoded: {}", message);
    case ErrorKind::Encrypted:
      return "encrypted documents are not supported (remove protection in a full PDF editor)";
    case ErrorKind::LockPoisoned:
      return "internal lock poisoned";
    case ErrorKind::ReadOnly:
      return "this document was opened read-only with a decode limit and cannot be saved";
  }
  // Reached only when kind holds no listed enumerator; the text is then empty.
  return {};
}

std::string msg::jbig2_globals_unreadable(std::string_view reason) {
  return fmt::format("the JBIG2 globals can't be read: {}", reason);
}

}  // namespace vexa::cos
