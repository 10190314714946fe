/*
 * Keeps one character in a dictionary entry, passing it through UTF-8 between the caller's code
 * point and the entry's text-string bytes.
 */
#include "fonts/undrawn.hpp"

#include <string>

#include "cos/utf8.hpp"

namespace vexa::fonts::pdf {

std::optional<char32_t> undrawn_char(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get(kUndrawnKey);
  if (value == nullptr) return std::nullopt;
  const cos::StringValue* string = value->as_string();
  if (string == nullptr) return std::nullopt;
  const std::string text = cos::decode_text_string(string->bytes);
  if (text.empty()) return std::nullopt;
  char32_t c;
  bool valid;
  // The text is not empty here, so offset 0 can be decoded; any later characters are ignored.
  cos::decode_utf8(text, 0, c, valid);
  return c;
}

void set_undrawn_char(cos::Dictionary& dict, std::optional<char32_t> c) {
  if (!c) {
    dict.remove(kUndrawnKey);
    return;
  }
  std::string text;
  cos::append_utf8(text, *c);
  dict.set(std::string(kUndrawnKey), cos::Object::string(cos::encode_text_string(text)));
}

}  // namespace vexa::fonts::pdf
