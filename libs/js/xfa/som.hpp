// SOM paths resolved against a node store: the shortcuts ($form, this,
// ...), child names with their indexes ([n], [*]), parent, descendant
// searches (..name) and the search of a bare first name up the ancestors.
// Shared by the JavaScript node objects, FormCalc and the host's setFocus.
#pragma once

#include <string_view>
#include <vector>

#include "js/xfa/node_store.hpp"

namespace vexa::js::xfa {

inline constexpr std::size_t kMaxSomSegments = 64;

// The nodes the path names from `start`, without repeats, in order of
// first appearance; an empty path gives [start].
std::vector<NodeId> resolve_som(const NodeStore& store, NodeId start, std::string_view path);

}  // namespace vexa::js::xfa
