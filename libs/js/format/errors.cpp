/*
 * Turns an error kind into its message text, filling size limits in from the named constants so
 * that a changed limit also changes its message.
 */
#include "js/format/errors.hpp"

#include "js/format/printf.hpp"

#include <fmt/format.h>

namespace vexa::js::format {

std::string message(Error error) {
  switch (error) {
    case Error::NeedsDate:
      return "util.printd needs a Date";
    case Error::InvalidDate:
      return "invalid date";
    case Error::PrintdOutput:
      return fmt::format("util.printd output exceeds {} bytes", kMaxOutputBytes);
    case Error::PrintxOutput:
      return fmt::format("util.printx output exceeds {} bytes", kMaxOutputBytes);
    case Error::PrintfWidth:
      return fmt::format("util.printf width or precision exceeds {}", kMaxPrintfWidth);
    case Error::PrintfOutput:
      return fmt::format("util.printf output exceeds {} bytes", kMaxOutputBytes);
    case Error::ConversionThrew:
      return "a conversion of an argument threw";
  }
  // Reached only by a value outside the enumerators, since each case returns; the text is then
  // empty.
  return {};
}

}  // namespace vexa::js::format
