/*
 * Resolves an object and decodes its string bytes into text, with the file specification reader
 * falling back on the plain string reader for its /F entry.
 */
#include "forms/fields/value_text.hpp"

#include "cos/utf8.hpp"

namespace vexa::forms {

std::optional<std::string> object_text(const cos::Document& document, const cos::Object& object) {
  const cos::ObjectPtr value = document.resolve(object);
  if (const cos::StringValue* s = value->as_string()) return cos::decode_text_string(s->bytes);
  return std::nullopt;
}

std::string lossy_text(std::string_view bytes) { return cos::utf8_lossy(bytes); }

std::optional<std::string> file_spec_text(const cos::Document& document, const cos::Object& object) {
  const cos::ObjectPtr value = document.resolve(object);
  if (const cos::StringValue* s = value->as_string()) return cos::decode_text_string(s->bytes);
  const cos::Dictionary* dict = value->as_dictionary();
  if (!dict && value->as_stream()) dict = &value->as_stream()->dict;
  if (!dict) return std::nullopt;
  const cos::Object* f = dict->get("F");
  if (!f) return std::nullopt;
  // /F may be a reference, which object_text follows; a dictionary in that place gives none, so
  // the lookup never nests.
  return object_text(document, *f);
}

}  // namespace vexa::forms
