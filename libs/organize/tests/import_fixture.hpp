// Checks for the page import tests: references in a document that lead to
// no object of it (left in another document's numbering or freed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::import_fixture {

inline void collect_references(const cos::Object& value, std::vector<cos::ObjectId>& out) {
  if (const auto id = value.as_reference()) {
    out.push_back(*id);
  } else if (const cos::Array* array = value.as_array()) {
    for (const cos::Object& item : *array) collect_references(item, out);
  } else if (const cos::Dictionary* dict = value.as_dictionary()) {
    for (const auto& entry : dict->entries()) collect_references(entry.value, out);
  } else if (const cos::Stream* stream = value.as_stream()) {
    for (const auto& entry : stream->dict.entries()) collect_references(entry.value, out);
  }
}

// "number generation R" of every reference, in any object or the trailer,
// to an object the document does not have.
inline std::vector<std::string> dangling_references(const cos::Document& doc) {
  std::vector<cos::ObjectId> references;
  collect_references(cos::Object::dictionary(doc.trailer), references);
  for (const std::uint32_t number : doc.object_numbers()) {
    collect_references(*doc.get_object(number, doc.overlay_generation(number)), references);
  }
  std::vector<std::string> out;
  for (const cos::ObjectId& id : references) {
    if (!doc.has_object(id.number, id.generation)) out.push_back(fmt::format("{}", id));
  }
  return out;
}

// The references of the array under the key (resolved) of a dictionary.
inline std::vector<cos::ObjectId> references(const cos::Document& doc, const cos::Dictionary& dict,
                                             std::string_view key) {
  std::vector<cos::ObjectId> out;
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return out;
  const cos::ObjectPtr resolved = doc.resolve(*value);
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& item : *items) {
      if (auto ref = item.as_reference()) out.push_back(*ref);
    }
  }
  return out;
}

inline std::vector<cos::ObjectId> form_fields(const cos::Document& doc) {
  const cos::Dictionary catalog = vexa::organize::fixture::dict(doc, 1);
  const cos::Object* form = catalog.get("AcroForm");
  if (form == nullptr) return {};
  const auto dict = doc.resolve_dictionary(*form);
  return dict ? references(doc, *dict, "Fields") : std::vector<cos::ObjectId>{};
}

}  // namespace vexa::organize::import_fixture
