// Registers copied optional content groups in the target's /OCProperties,
// so that they show as layers, each on or off as the source had it.
#include <optional>
#include <unordered_set>
#include <vector>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize::import {

namespace {

// The resolved value of a dictionary entry.
cos::ObjectPtr resolved_entry(const cos::Document& document, const cos::Dictionary& dictionary,
                              std::string_view key) {
  const cos::Object* value = dictionary.get(key);
  return document.resolve(value != nullptr ? *value : cos::Object::null());
}

// A copy of the entry's resolved array; empty when it is not one.
cos::Array array_entry(const cos::Document& document, const cos::Dictionary& dictionary,
                       std::string_view key) {
  const cos::ObjectPtr value = resolved_entry(document, dictionary, key);
  if (const cos::Array* items = value->as_array()) return *items;
  return {};
}

// A copy of the entry's resolved dictionary (a stream's counts); empty
// when it is neither.
cos::Dictionary dictionary_entry(const cos::Document& document, const cos::Dictionary& dictionary,
                                 std::string_view key) {
  const cos::ObjectPtr value = resolved_entry(document, dictionary, key);
  if (const cos::Dictionary* dict = dictionary_of(*value)) return *dict;
  return {};
}

using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The ids of the references among the items.
IdSet referenced_ids(const cos::Array& items) {
  IdSet ids;
  for (const cos::Object& item : items) {
    if (auto ref = item.as_reference()) ids.insert(*ref);
  }
  return ids;
}

// The source's default configuration: which groups it lists as on and off,
// and whether groups start off.
struct DefaultState {
  cos::Array on;
  cos::Array off;
  bool base_off = false;
};

DefaultState source_default_state(const cos::Document& source) {
  DefaultState state;
  const auto root = source.trailer.get_reference("Root");
  if (!root) return state;
  const cos::ObjectPtr catalog = source.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dictionary_of(*catalog);
  if (catalog_dict == nullptr) return state;
  const cos::Dictionary properties = dictionary_entry(source, *catalog_dict, "OCProperties");
  const cos::Dictionary config = dictionary_entry(source, properties, "D");
  state.on = array_entry(source, config, "ON");
  state.off = array_entry(source, config, "OFF");
  state.base_off = resolved_entry(source, config, "BaseState")->is_name("OFF");
  return state;
}

}  // namespace

std::vector<Layer> layer_states(const cos::Document& source,
                                std::span<const std::pair<cos::ObjectId, cos::ObjectId>> groups) {
  std::vector<Layer> layers;
  if (groups.empty()) return layers;
  const DefaultState state = source_default_state(source);
  // The groups the configuration lists, looked up by id rather than by a
  // scan of its arrays for every group.
  const IdSet listed_on = referenced_ids(state.on);
  const IdSet listed_off = referenced_ids(state.off);
  layers.reserve(groups.size());
  for (const auto& [source_id, target_id] : groups) {
    bool is_on = true;
    if (listed_off.contains(source_id)) {
      is_on = false;
    } else if (state.base_off) {
      is_on = listed_on.contains(source_id);
    }
    layers.push_back(Layer{target_id, is_on});
  }
  return layers;
}

std::expected<void, Error> register_layers(cos::Document& target, std::span<const Layer> layers) {
  if (layers.empty()) return {};
  auto catalog = catalog_copy(target);
  if (!catalog) return std::unexpected(catalog.error());
  const cos::ObjectId catalog_id = catalog->first;

  cos::Dictionary properties;
  std::optional<cos::ObjectId> properties_id;
  if (const cos::Object* value = catalog->second.get("OCProperties")) {
    if (auto ref = value->as_reference()) {
      properties_id = *ref;
      const cos::ObjectPtr object = target.get_object(ref->number, ref->generation);
      if (const cos::Dictionary* dict = dictionary_of(*object)) properties = *dict;
    } else if (const cos::Dictionary* dict = dictionary_of(*value)) {
      properties = *dict;
    }
  }
  cos::Array ocgs = array_entry(target, properties, "OCGs");
  cos::Dictionary config = dictionary_entry(target, properties, "D");
  cos::Array on = array_entry(target, config, "ON");
  cos::Array off = array_entry(target, config, "OFF");
  cos::Array order = array_entry(target, config, "Order");

  // The groups listed already, for lists of many layers.
  IdSet listed = referenced_ids(ocgs);
  for (const Layer& layer : layers) {
    if (!listed.insert(layer.group).second) continue;
    const cos::Object copy = cos::Object::reference(layer.group);
    ocgs.push_back(copy);
    order.push_back(copy);
    (layer.on ? on : off).push_back(copy);
  }

  properties.set("OCGs", cos::Object::array(std::move(ocgs)));
  config.set("ON", cos::Object::array(std::move(on)));
  config.set("OFF", cos::Object::array(std::move(off)));
  config.set("Order", cos::Object::array(std::move(order)));
  properties.set("D", cos::Object::dictionary(std::move(config)));

  if (properties_id) {
    target.set_object(properties_id->number, properties_id->generation,
                      cos::Object::dictionary(std::move(properties)));
    return {};
  }
  auto catalog_object = editable_object(target, catalog_id);
  if (!catalog_object) return std::unexpected(catalog_object.error());
  dictionary_of(*catalog_object)->set("OCProperties", cos::Object::dictionary(std::move(properties)));
  return store_object(target, catalog_id, std::move(*catalog_object));
}

std::expected<void, Error> merge_optional_content(
    cos::Document& target, const cos::Document& source,
    std::span<const std::pair<cos::ObjectId, cos::ObjectId>> groups) {
  return register_layers(target, layer_states(source, groups));
}

}  // namespace vexa::organize::import
