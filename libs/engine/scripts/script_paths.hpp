// Node paths that XFA scripts name (with or without indexes, with or
// without the xfa.form. or $form. root, relative to an ancestor) matched
// against the SOM paths stored with the form's fields.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexa::engine::scripts {

// The text without "[...]" groups (no nesting: the first "]" ends one; a
// stray "]" is dropped).
std::string strip_indexes(std::string_view text);

// SOM path as stored with a field -> the field's name.
using SomTable = std::unordered_map<std::string, std::string>;

// The field names whose SOM path holds one of `paths` as a contiguous run
// of name segments, each table entry at most once, in the table's order.
std::vector<std::string> fields_matching_paths(const SomTable& table, const std::vector<std::string>& paths);

}  // namespace vexa::engine::scripts
