// Name trees (a /Names array of key and value pairs in each leaf, /Kids in
// the nodes above) read as a flat list of their entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::organize {

// Deepest node listed below the root (the root is at depth 0).
inline constexpr std::size_t kMaxNameTreeListDepth = 32;

// One entry: the key's bytes and the value as stored (a reference stays a
// reference).
using NameTreeEntry = std::pair<std::string, cos::Object>;

// Appends the entries of the node at `depth` and of everything below it, in
// tree order: the node's /Names pairs whose key resolves to a string, then
// its /Kids in array order. /Limits is not read and keys are not sorted.
// Nodes deeper than kMaxNameTreeListDepth, nodes reached again through a
// reference in `visited`, and values that are not dictionaries (a stream's
// dictionary counts) add nothing.
void name_tree_entries(const cos::Document& document, const cos::Object& node, std::uint8_t depth,
                       std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited,
                       std::vector<NameTreeEntry>& out);

}  // namespace vexa::organize
