/*
 * Lookups and number or name formatting used by the appearance builders. The lookups report a
 * missing key or a value of the wrong type as null or none, so callers can fall back without
 * telling the cases apart.
 */
#include "forms/appearance/values.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cos/writer.hpp"

namespace vexa::forms::appearance::detail {

cos::ObjectPtr resolved(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return nullptr;
  return document.resolve(*value);
}

std::optional<std::string> text_string(const cos::Document& document, const cos::Dictionary& dict,
                                       std::string_view key) {
  const cos::ObjectPtr value = resolved(document, dict, key);
  if (!value) return std::nullopt;
  const cos::StringValue* s = value->as_string();
  // A value that is not a string is treated like a missing one.
  if (!s) return std::nullopt;
  return cos::decode_text_string(s->bytes);
}

FormDictionary acroform_dict(const cos::Document& document) {
  // Each early return leaves `dict` null, which callers have to check; `catalog` may already be
  // set by then.
  FormDictionary out;
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return out;
  out.catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(out.catalog);
  if (!catalog) return out;
  out.dict = dict_of(forms::detail::follow_key(document, *catalog, "AcroForm", out.form));
  return out;
}

std::string name_token(std::string_view bytes) {
  cos::Bytes out;
  cos::writer::write_name(bytes, out);
  return std::string(cos::as_chars(out));
}

std::string fixed_number(double x, int decimals) {
  // Infinity and NaN have no form in PDF number syntax.
  if (!std::isfinite(x)) x = 0;
  std::string text = fmt::format("{:.{}f}", x, decimals);
  // A tiny negative value is written without its sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

}  // namespace vexa::forms::appearance::detail
