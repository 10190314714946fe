// The presence and access values that form scripts gave to form nodes,
// kept in the document's AcroForm as the private record SVXfaOverrides
// (a Presence and an Access dictionary from SOM path to value text), and
// applied to a copy of the template before the form is laid out again.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// The most entries of each map written into the record, and the most
// entries of each of its dictionaries looked at when it is read.
inline constexpr std::size_t kMaxOverrideEntries = 10'000;
// The deepest the override walk goes into the template.
inline constexpr std::size_t kMaxOverrideDepth = 64;

struct Overrides {
  // SOM path of a node to the presence value text given to it.
  std::map<std::string, std::string> presence;
  // SOM path of a node to the access value text given to it.
  std::map<std::string, std::string> access;

  bool empty() const { return presence.empty() && access.empty(); }
  friend bool operator==(const Overrides&, const Overrides&) = default;
};

// Replaces the record in the document's AcroForm by one built from the maps
// (at most kMaxOverrideEntries of each, smallest paths first); both maps
// empty remove it. A document without a catalog reference or without an
// AcroForm is left as it is. Fails only when the catalog cannot be stored.
std::expected<void, cos::Error> write_overrides(cos::Document& document, const Overrides& overrides);

// The record of the document; empty maps for whatever is missing or
// malformed. Never fails.
Overrides read_overrides(const cos::Document& document);

// Gives the listed nodes and their descendants the stored presence (and
// fields their access), their SOM paths continuing `parent_path`.
void apply_node_overrides(std::vector<FormNode>& children, std::string_view parent_path,
                          const Overrides& overrides, std::size_t depth);

// A copy of the template with the overrides applied; the template itself is
// not changed.
Template apply_overrides(const Template& form, const Overrides& overrides);

}  // namespace vexa::xfa
