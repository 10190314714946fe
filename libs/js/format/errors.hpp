// What the util natives (printd, printx, printf, scand) report to the script
// that called them: every kind is thrown as a TypeError with the text of
// `message`, except ConversionThrew, whose error is the exception the engine
// already holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa::js::format {

// The most UTF-8 bytes that util.printd, util.printx and util.printf build;
// an output of exactly this many bytes is returned, one more is refused.
inline constexpr std::size_t kMaxOutputBytes = 1048576;

enum class Error : std::uint8_t {
  NeedsDate,         // "util.printd needs a Date"
  InvalidDate,       // "invalid date"
  PrintdOutput,      // "util.printd output exceeds 1048576 bytes"
  PrintxOutput,      // "util.printx output exceeds 1048576 bytes"
  PrintfWidth,       // "util.printf width or precision exceeds 4096"
  PrintfOutput,      // "util.printf output exceeds 1048576 bytes"
  ConversionThrew,   // an argument's ToNumber or ToString threw: rethrow what the engine holds
};

std::string message(Error error);

}  // namespace vexa::js::format
