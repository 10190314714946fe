/*
 * Indexes the earlier fields by object and compares each later field's calculation with its
 * counterpart, so renamed fields still match.
 */
#include "forms/author/calculations_changed.hpp"

#include <unordered_map>

namespace vexa::forms {

std::vector<std::string> calculations_changed(std::span<const Field> before, std::span<const Field> after) {
  std::unordered_map<ObjRef, const Field*, ObjRefHash> by_object;
  by_object.reserve(before.size());
  // try_emplace keeps the first entry for an object; the pointers refer into `before`.
  for (const Field& field : before) by_object.try_emplace(field.object, &field);
  std::vector<std::string> names;
  for (const Field& field : after) {
    const auto match = by_object.find(field.object);
    if (match == by_object.end()) continue;
    if (!calculates_alike(*match->second, field)) names.push_back(field.name);
  }
  return names;
}

}  // namespace vexa::forms
