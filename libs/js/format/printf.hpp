// util.printf: a text built from a C-style format and the arguments after
// it, with a digit-grouping extension ("%,0d" writes 1,234,567).
#pragma once

#include "js/format/errors.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::js::format {

// The largest width or precision a conversion may ask for.
inline constexpr std::uint64_t kMaxPrintfWidth = 4096;

// The arguments after the format, taken one per conversion in order; past
// the last one each call answers as for undefined (NaN, the empty text).
// An answer without a value means the conversion threw: the call stops with
// ConversionThrew and the thrown error stays with the caller.
class PrintfArguments {
 public:
  // ToNumber of the next argument.
  virtual std::optional<double> next_number() = 0;
  // The next argument as text (undefined and null give the empty text).
  virtual std::optional<std::string> next_text() = 0;

 protected:
  ~PrintfArguments() = default;
};

// Each conversion is "%" [",style"] [flags " +0#"] [width] ["." precision]
// conversion, with d (an integer), f (fixed-point), x (64-bit hexadecimal)
// or any other character (text); "%%" writes "%". PrintfWidth when a width or
// precision passes kMaxPrintfWidth, PrintfOutput when the text would pass
// kMaxOutputBytes.
std::expected<std::string, Error> util_printf(std::string_view format, PrintfArguments& arguments);

}  // namespace vexa::js::format
