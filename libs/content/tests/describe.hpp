// Compact text for operations in test tables: operands and operator as the
// value writer spells them, inline images as "BI<<dict>>[hex data]".
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "content/content.hpp"
#include "cos/writer.hpp"

namespace vexa::content::testing {

inline cos::BytesView bytes_of(std::string_view s) { return cos::as_bytes(s); }

inline std::string describe(const Operation& op) {
  cos::Bytes out;
  // An image returns here, so its operator name and any operands do not show in the text.
  if (op.inline_image) {
    out.push_back('B');
    out.push_back('I');
    cos::writer::write_dictionary(op.inline_image->dict, out);
    std::string hex;
    for (auto b : op.inline_image->data) hex += fmt::format("{:02x}", b);
    return std::string(cos::as_chars(out)) + "[" + hex + "]";
  }
  // The space follows each operand, so an operator without operands stands alone.
  for (const auto& operand : op.operands) {
    cos::writer::write_object(operand, out);
    out.push_back(' ');
  }
  return std::string(cos::as_chars(out)) + op.op;
}

inline std::string describe(const std::vector<Operation>& ops) {
  std::string text;
  for (const auto& op : ops) {
    // An empty list gives an empty string, which tables use for "no operations".
    if (!text.empty()) text += " | ";
    text += describe(op);
  }
  return text;
}

inline std::string hex_of(std::string_view s) {
  std::string hex;
  // Unsigned, so that a high byte formats as its value from 0 to 255 whatever the sign of plain
  // char: 0x80 becomes "80".
  for (unsigned char c : s) hex += fmt::format("{:02x}", c);
  return hex;
}

}  // namespace vexa::content::testing
