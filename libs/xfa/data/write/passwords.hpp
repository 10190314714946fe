// Password values kept out of saved and exported data: the data nodes of
// password fields (found in the template and among the AcroForm's password
// text fields) that hold a typed value are given back the field's default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/changes.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/errors.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::data {

// Limits of the template walk: node visits, and instances of a subform
// walked unless the data holds more of them.
inline constexpr std::uint64_t kMaxPasswordVisits = 200'000;
inline constexpr std::uint64_t kMaxWalkedInstances = 50;

// The state of one template walk.
struct PasswordWalkState {
  const Template& form;
  const DataTree& data;
  std::vector<FieldValue> values;
  PathSet listed;
  std::uint64_t visits = 0;
  // The data paths of the form's SOM paths, and the data's nodes, indexed
  // as the walk meets them.
  som::DataPathIndex paths{form.root};
  DataIndex nodes{data};
};

// The password values the datasets hold that differ from their defaults,
// each with the default to write in its place.
std::vector<FieldValue> password_values(const cos::Document& document);

// Whether the datasets hold password values.
bool has_password_values(const cos::Document& document);

// Replaces the password values in the document's datasets (in place) and
// checks that none is left; an error when they could not be cleared.
std::expected<void, XfaError> clear_passwords(cos::Document& document);

// Lists the password fields among `children` (their SOM paths continuing
// `prefix`) with their data paths and default values.
void password_fields_of_template(PasswordWalkState& state, const std::vector<FormNode>& children,
                                 std::string_view prefix, std::size_t depth);

// The SOM path of a child: "{prefix}.{name}[{index}]", "{name}[{index}]"
// under an empty prefix, the prefix itself for an unnamed child.
std::string child_path(std::string_view prefix, const std::optional<std::string>& name, std::uint64_t index);

// The entries whose data node holds a non-empty value different from theirs.
std::vector<FieldValue> differing_values(std::vector<FieldValue> entries, const DataTree& data);

}  // namespace vexa::xfa::data
