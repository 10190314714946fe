// The structure tree's parent tree (a number tree from /StructParents and
// /StructParent keys to structure elements) written and extended by the
// tagging edits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"

namespace vexa::a11y {

// Entries of one leaf, and kids of one intermediate node, of a written
// number tree: a tree of more entries gets /Kids.
inline constexpr std::size_t kParentTreeLeafEntries = 128;
// Nodes of an existing parent tree read to find its highest key.
inline constexpr std::size_t kMaxParentTreeNodes = 100'000;

using ParentTreeEntries = std::vector<std::pair<std::int64_t, cos::Object>>;

// A new number tree of the entries (keys ascending) and its root object.
cos::ObjectId write_parent_tree(cos::Document& document, const ParentTreeEntries& entries);

// The highest key of an existing parent tree plus one (0 for an empty
// one), or why the tree can't be read.
std::expected<std::int64_t, std::string> parent_tree_next_key(const cos::Document& document,
                                                              const cos::Object& tree);

// The parent tree root's new value after adding entries whose keys are all
// above those it holds: appended to its /Nums, or as a new leaf of its
// /Kids. New leaves are added to the document.
std::expected<cos::Object, std::string> extend_parent_tree(cos::Document& document, const cos::Object& tree,
                                                           const ParentTreeEntries& entries);

}  // namespace vexa::a11y
