#include "forms/fields/field_names.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "forms/fields/read.hpp"

namespace vexa::forms {

std::optional<std::string> unique_choice_name(const TakenNames& taken, std::uint64_t n) {
  std::string name = fmt::format("Choice{}", n);
  if (taken.contains(name)) return std::nullopt;
  return name;
}

std::optional<std::string> unique_name(const TakenNames& taken, std::span<const Field> fields,
                                       std::string_view prefix, std::uint64_t n) {
  std::string candidate = fmt::format("{}{}", prefix, n);
  if (taken.contains(candidate)) return std::nullopt;
  const bool used = std::ranges::any_of(fields, [&](const Field& f) {
    return f.name == candidate || (f.name.size() > candidate.size() && f.name.starts_with(candidate) &&
                                   f.name[candidate.size()] == '.');
  });
  if (used) return std::nullopt;
  return candidate;
}

NamePositions name_positions(const Form& form) {
  NamePositions positions;
  positions.reserve(form.fields.size());
  for (std::size_t i = 0; i < form.fields.size(); ++i) positions[form.fields[i].name].push_back(i);
  return positions;
}

NamePositions name_positions(const Form& form, std::span<const std::string> names) {
  // A few names are compared with each field's (lengths first); more are
  // looked up in a set of their own, so that the cost stays one pass.
  constexpr std::size_t kComparedNames = 8;
  NamePositions positions;
  if (names.empty()) return positions;
  std::unordered_set<std::string_view> wanted;
  if (names.size() > kComparedNames) wanted.insert(names.begin(), names.end());
  const auto is_wanted = [&](const std::string& field) {
    if (!wanted.empty()) return wanted.contains(field);
    return std::ranges::any_of(names, [&](const std::string& name) { return name == field; });
  };
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    if (is_wanted(form.fields[i].name)) positions[form.fields[i].name].push_back(i);
  }
  return positions;
}

FieldsByName fields_by_name(const cos::Document& document) {
  FieldsByName result;
  result.form = read_form(document);
  result.positions = name_positions(result.form);
  return result;
}

}  // namespace vexa::forms
