// Names of fields: free names for new fields and choice options, and the
// map from fully qualified names to the fields that carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

using TakenNames = std::unordered_set<std::string>;

// "Choice{n}" when `taken` does not hold it.
std::optional<std::string> unique_choice_name(const TakenNames& taken, std::uint64_t n);

// The prefix followed by n, unless it is taken, is a field's name, or is
// the beginning of a field's name ("{candidate}." and more).
std::optional<std::string> unique_name(const TakenNames& taken, std::span<const Field> fields,
                                       std::string_view prefix, std::uint64_t n);

// For every fully qualified name, the positions in a form's field list of
// the fields that carry it, ascending.
using NamePositions = std::unordered_map<std::string, std::vector<std::size_t>>;
NamePositions name_positions(const Form& form);
// The same for the given names only (a name no field carries has no entry):
// one pass over the fields that hashes nothing of the form's own, for a
// caller that looks up a few names in a long form.
NamePositions name_positions(const Form& form, std::span<const std::string> names);

// The form with the positions of its fields by name.
struct FieldsByName {
  Form form;
  NamePositions positions;
};

FieldsByName fields_by_name(const cos::Document& document);

}  // namespace vexa::forms
