// Catalogue lookups of sanitising and the hidden layers.
#include <algorithm>

#include "redact/sanitize/sanitize.hpp"
#include "redact/sanitize/sanitize_internal.hpp"

namespace vexa::redact::sanitize {

namespace {
// A missing key, a value that does not resolve and one that is not an array all give an empty
// list, so hidden_layers reads each of them as naming no layers.
std::vector<cos::ObjectId> array_ids(const cos::Document& document, const cos::Dictionary& dict,
                                     std::string_view key) {
  const auto* value = dict.get(key);
  if (value == nullptr) return {};
  auto resolved = document.resolve(*value);
  if (!resolved) return {};
  const auto* array = resolved->as_array();
  if (array == nullptr) return {};
  return reference_ids(*array);
}
}  // namespace

// Only a /Root held as a reference counts: the result pairs the dictionary with its object id, and
// a direct dictionary has no id to give.
std::optional<std::pair<cos::ObjectId, cos::Dictionary>> catalog(const cos::Document& document) {
  const auto* root = document.trailer.get("Root");
  if (root == nullptr) return std::nullopt;
  auto id = root->as_reference();
  if (!id) return std::nullopt;
  auto object = document.get_object(id->number, id->generation);
  auto dict = dictionary_of(object.get());
  if (!dict) return std::nullopt;
  return std::pair{*id, std::move(*dict)};
}

std::optional<cos::Dictionary> dict_at(const cos::Document& document, const cos::Dictionary& dictionary,
                                       std::string_view key) {
  const auto* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  auto resolved = document.resolve(*value);
  return dictionary_of(resolved.get());
}

// Works from the default configuration /D alone. With /OCGs [5 6 7], /ON [6] and /OFF [7], a
// /BaseState of OFF hides 5 and 7, while another or absent base state hides only 7.
std::vector<cos::ObjectId> hidden_layers(const cos::Document& document) {
  auto root = catalog(document);
  if (!root) return {};
  auto properties = dict_at(document, root->second, "OCProperties");
  if (!properties) return {};
  auto defaults = dict_at(document, *properties, "D");
  if (!defaults) return {};
  const auto groups = array_ids(document, *properties, "OCGs");
  const auto on = array_ids(document, *defaults, "ON");
  const auto off = array_ids(document, *defaults, "OFF");
  const auto contains = [](const std::vector<cos::ObjectId>& list, const cos::ObjectId& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  std::vector<cos::ObjectId> hidden;
  if (defaults->get_name("BaseState") == std::optional<std::string_view>("OFF")) {
    for (const auto& group : groups)
      if (!contains(on, group)) hidden.push_back(group);
  } else {
    // An id in /OFF that /OCGs does not list is dropped, and one repeated in /OFF is returned as
    // often as it stands there.
    for (const auto& group : off)
      if (contains(groups, group)) hidden.push_back(group);
  }
  return hidden;
}

}  // namespace vexa::redact::sanitize
