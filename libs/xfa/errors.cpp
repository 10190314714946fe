/*
 * Picks the display text of an XfaError by its kind, using only the member that belongs to that
 * kind.
 */
#include "xfa/errors.hpp"

#include "xfa/messages.hpp"

namespace vexa::xfa {

std::string XfaError::fmt() const {
  switch (kind) {
    case Kind::NotXfa:
      return std::string(msg::kNotXfa);
    case Kind::Template:
      return msg::template_unreadable(text);
    case Kind::Message:
      return text;
    case Kind::Pdf:
      return pdf.fmt();
  }
  return {};
}

}  // namespace vexa::xfa
