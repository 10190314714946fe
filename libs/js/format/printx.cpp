#include "js/format/printx.hpp"

#include "js/format/unicode.hpp"

#include "cos/utf8.hpp"

namespace vexa::js::format {

std::expected<std::string, Error> util_printx(std::string_view mask, std::string_view source) {
  const std::u32string from = code_points(source);
  std::size_t next = 0;
  CaseMode mode = CaseMode::Unchanged;
  std::string out;

  // Takes the first remaining source character that `wanted` accepts; the
  // ones before it are dropped, and with none the source is used up.
  auto take = [&](auto wanted) {
    while (next < from.size() && !wanted(from[next])) ++next;
    if (next < from.size()) push_cased(out, from[next++], mode);
  };

  std::size_t i = 0;
  while (i < mask.size()) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(mask, i, c, valid);
    switch (c) {
      case U'?':
        take([](char32_t) { return true; });
        break;
      case U'X':
        take(is_alphanumeric);
        break;
      case U'A':
        take(is_letter);
        break;
      case U'9':
        take(is_ascii_digit);
        break;
      case U'*':
        // Checked as it goes: the rest of a long source may pass the limit.
        while (next < from.size()) {
          push_cased(out, from[next++], mode);
          if (out.size() > kMaxOutputBytes) return std::unexpected(Error::PrintxOutput);
        }
        break;
      case U'>':
        mode = CaseMode::Upper;
        break;
      case U'<':
        mode = CaseMode::Lower;
        break;
      case U'=':
        mode = CaseMode::Unchanged;
        break;
      case U'\\':
        if (i < mask.size()) i += cos::decode_utf8(mask, i, c, valid);
        cos::append_utf8(out, c);
        break;
      default:
        cos::append_utf8(out, c);
        break;
    }
    if (out.size() > kMaxOutputBytes) return std::unexpected(Error::PrintxOutput);
  }
  return out;
}

}  // namespace vexa::js::format
