/*
 * Walks the AcroForm field tree depth first, starting from the references in Fields, and collects
 * a map that leads to each recorded field's full name. Both public maps come from the same walk
 * and differ only in its plain_names flag. One FieldSomWalk is passed by reference through the
 * recursion, so the entry and visit limits hold for the whole tree and not for a single branch.
 */
#include "xfa/model/field_map.hpp"

#include <fmt/format.h>

#include <optional>

#include "xfa/model/packets.hpp"

namespace vexa::xfa {

namespace {

FieldSomMap walk_fields(const cos::Document& document, FieldSomWalk walk) {
  const std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return {};
  const cos::Object* fields = found->dictionary.get("Fields");
  if (fields == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*fields);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr) return {};
  for (const cos::Object& element : *array)
    if (const std::optional<cos::ObjectId> id = element.as_reference())
      field_som_walk(document, *id, "", walk, 0);
  // The map is a member of the parameter, so a return without the move would copy it.
  return std::move(walk.map);
}

}  // namespace

FieldSomMap field_som_map(const cos::Document& document) { return walk_fields(document, FieldSomWalk{}); }

FieldSomMap field_key_map(const cos::Document& document) {
  FieldSomWalk walk;
  walk.plain_names = true;
  return walk_fields(document, std::move(walk));
}

void field_som_walk(const cos::Document& document, cos::ObjectId id, std::string_view parent_name,
                    FieldSomWalk& walk, std::size_t depth) {
  // The test is "more than", so a map of exactly 100000 entries still takes one more. Cyclic Kids
  // end here too, at the depth limit.
  if (depth > kMaxFieldMapDepth || walk.map.size() > kMaxFieldMapEntries) return;
  if (walk.visits >= kMaxFieldMapVisits) return;
  ++walk.visits;
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
  if (dict == nullptr && object)
    if (const cos::Stream* stream = object->as_stream()) dict = &stream->dict;
  if (dict == nullptr) return;

  const std::optional<std::string> partial = text_entry(document, *dict, "T");
  std::string full_name(parent_name);
  // Parent "form" and T "name" give "form.name"; without a T the kids continue the parent's name
  // unchanged.
  if (partial) full_name = parent_name.empty() ? *partial : fmt::format("{}.{}", parent_name, *partial);
  // A path on a dictionary without its own name (a widget) names no field.
  if (partial) {
    // For the same key, a later SVSom replaces what is there, while a plain name never displaces
    // an earlier entry.
    if (std::optional<std::string> som = text_entry(document, *dict, "SVSom")) {
      walk.map.insert_or_assign(std::move(*som), full_name);
    } else if (walk.plain_names) {
      walk.map.try_emplace(full_name, full_name);
    }
  }

  const cos::Object* kids = dict->get("Kids");
  if (kids == nullptr) return;
  const cos::ObjectPtr resolved = document.resolve(*kids);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr) return;
  for (const cos::Object& kid : *array)
    if (const std::optional<cos::ObjectId> kid_id = kid.as_reference())
      field_som_walk(document, *kid_id, full_name, walk, depth + 1);
}

}  // namespace vexa::xfa
