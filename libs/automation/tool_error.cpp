/*
 * Bounds and escapes the caller's text that error messages repeat. The constructor and both echo
 * helpers take their cut from echoed_length, which counts characters but returns bytes, so valid
 * UTF-8 is not split inside a character. A stored tool name is shortened again when fmt() passes
 * it to quoted.
 */
#include "automation/tool_error.hpp"

#include <fmt/format.h>

namespace vexa::automation {

namespace {

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the
// bytes there are not a valid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, out = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, out = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, out = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Callers keep i below s.size(), so the subtraction cannot wrap.
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // E2 80 A6 gives 0x2, then 0x80, then 0x2026.
    out = (out << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past
  // Unicode's end.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return len;
}

// The bytes of the first `limit` characters of the text (a character begins
// at every byte that is not a UTF-8 continuation byte).
std::size_t echoed_length(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t end = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
    // Tested before counting, so the last kept character keeps its continuation bytes: "aéb" with
    // limit 2 returns 3.
    if (characters == limit) return end;
    ++characters;
  }
  return text.size();
}

constexpr std::string_view kEchoEllipsis = "\u2026";

}  // namespace

ToolError::ToolError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  // Characters never outnumber bytes, so a short message needs no scan.
  if (message_.size() <= kMaxMessageChars) return;
  const std::size_t length = echoed_length(message_, kMaxMessageChars);
  if (length == message_.size()) return;
  message_.resize(length);
  message_ += kEchoEllipsis;
}

std::string ToolError::fmt() const {
  if (kind_ == Kind::UnknownTool) return "unknown tool " + automation::quoted(message_);
  return message_;
}

std::string cut_for_message(std::string_view text) {
  const std::size_t length = echoed_length(text, kMaxEchoedChars);
  if (length == text.size()) return std::string(text);
  return fmt::format("{}{}", text.substr(0, length), kEchoEllipsis);
}

std::string quoted(std::string_view name) {
  const std::size_t length = echoed_length(name, kMaxEchoedChars);
  // Must be taken before name is narrowed, which hides the original length.
  const bool cut = length < name.size();
  name = name.substr(0, length);
  std::string out = "\"";
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    std::size_t len = decode_utf8(name, i, c);
    if (len == 0) {
      out += "\\u{fffd}";
      // Decoding resumes at the next byte, so a broken sequence E2 80 yields two marks.
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(name.substr(i, len));
        }
    }
    i += len;
  }
  if (cut) out += kEchoEllipsis;
  out += '"';
  return out;
}

}  // namespace vexa::automation
