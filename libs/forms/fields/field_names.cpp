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

FieldsByName fields_by_name(const cos::Document& document) {
  FieldsByName result;
  result.form = read_form(document);
  result.positions = name_positions(result.form);
  return result;
}

}  // namespace vexa::forms
