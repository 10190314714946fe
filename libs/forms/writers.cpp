#include "forms/writers.hpp"

#include <utility>

namespace vexa::forms {
namespace {

// The dictionary of a copied object: its own, or a stream's.
cos::Dictionary* dictionary_of(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace

WriteResult replace_object(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::Object value) {
  return document.replace_object(number, generation, std::move(value));
}

std::uint32_t add_object(cos::Document& document, cos::Object value) {
  return document.add_object(std::move(value)).number;
}

void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object value) {
  document.set_object(number, generation, std::move(value));
}

void dict_set(cos::Dictionary& dict, std::string_view key, cos::Object value) {
  dict.set(std::string(key), std::move(value));
}

void dict_set_str(cos::Dictionary& dict, std::string_view key, std::string bytes) {
  dict.set(std::string(key), cos::Object::string(std::move(bytes), false));
}

WriteResult edit_dictionary(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                            const std::function<void(cos::Dictionary&)>& change) {
  cos::Object copy = document.get_object(number, generation)->clone();
  cos::Dictionary* dict = dictionary_of(copy);
  if (!dict) return std::unexpected(cos::Error::not_dictionary({number, generation}));
  change(*dict);
  return replace_object(document, number, generation, std::move(copy));
}

WriteResult store_annots(cos::Document& document, ObjRef page, std::vector<cos::Object> items) {
  return edit_dictionary(document, page.num, page.generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "Annots", cos::Object::array(std::move(items)));
  });
}

WriteResult remove_page_tabs(cos::Document& document, ObjRef page) {
  return edit_dictionary(document, page.num, page.generation,
                         [](cos::Dictionary& dict) { dict.remove("Tabs"); });
}

}  // namespace vexa::forms
