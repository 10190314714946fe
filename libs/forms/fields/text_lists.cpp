/*
 * Cuts texts into pieces, reads partial names out of Kids items, turns texts into PDF strings,
 * filters Kids arrays and fills message templates. The routines are independent of one another,
 * except that the owning splitter wraps the viewing one, and they keep no state between calls. A
 * splitting caller holds the remaining text itself and passes it back until none is returned.
 */
#include "forms/fields/text_lists.hpp"

#include "cos/utf8.hpp"
#include "forms/fields/name_text.hpp"

namespace vexa::forms {

std::optional<std::string_view> str_split_next(std::string_view& rest, char separator) {
  // With a comma as separator, "a,, b" gives "a", then passes over the empty middle piece and
  // gives "b", then none.
  while (!rest.empty()) {
    const std::size_t cut = rest.find(separator);
    const std::string_view piece = rest.substr(0, cut);
    // The separator is consumed, so a text ending in one leaves nothing.
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    const std::string_view trimmed = cos::trim_white_space(piece);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> str_split_next_owned(std::string_view& rest, char separator) {
  auto piece = str_split_next(rest, separator);
  if (!piece) return std::nullopt;
  return std::string(*piece);
}

std::vector<std::string> name_parts(const cos::Document& document, std::span<const cos::Object> items) {
  std::vector<std::string> out;
  for (const cos::Object& item : items) {
    const cos::ObjectPtr node = document.resolve(item);
    const cos::Dictionary* dict = node->as_dictionary();
    if (!dict && node->as_stream()) dict = &node->as_stream()->dict;
    if (!dict) continue;
    const cos::Object* t = dict->get("T");
    if (!t) continue;
    const cos::ObjectPtr value = document.resolve(*t);
    if (const cos::StringValue* s = value->as_string()) {
      out.push_back(cos::decode_text_string(s->bytes));
    } else if (auto name = value->as_name()) {
      // A name is not text-string data, so it goes through the name encoder instead of the text
      // decoder.
      out.push_back(encode_name(*name));
    }
  }
  return out;
}

std::vector<cos::Object> strings_to_objects(std::span<const std::string> texts) {
  std::vector<cos::Object> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(cos::Object::string(cos::encode_text_string(text)));
  return out;
}

std::vector<cos::Object> kids_except(std::span<const cos::Object> items, ObjRef except,
                                     const std::unordered_set<ObjRef, ObjRefHash>& also) {
  std::vector<cos::Object> out;
  out.reserve(items.size());
  for (const cos::Object& item : items) {
    // A direct object has no reference to compare, so it falls through and is kept.
    if (auto id = item.as_reference()) {
      const ObjRef ref = ObjRef::of(*id);
      if (ref == except || also.contains(ref)) continue;
    }
    out.push_back(item);
  }
  return out;
}

std::vector<cos::Object> kids_except_2(std::span<const cos::Object> items,
                                       const std::unordered_set<ObjRef, ObjRefHash>& except) {
  std::vector<cos::Object> out;
  out.reserve(items.size());
  for (const cos::Object& item : items) {
    if (auto id = item.as_reference(); id && except.contains(ObjRef::of(*id))) continue;
    out.push_back(item);
  }
  return out;
}

std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  // An empty placeholder would be found at the same position again and again without moving
  // forward, so the loop would not end.
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(placeholder, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(value);
    // The search goes on behind the placeholder in the source text, so a value that itself
    // contains the placeholder is not expanded again.
    from = at + placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace vexa::forms
