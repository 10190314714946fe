// Writing and extending parent trees. Written trees keep every node small:
// leaves of kParentTreeLeafEntries entries under as many levels of /Kids as
// they need, each node but the root with its /Limits.
#include "a11y/parent_tree.hpp"

#include <algorithm>
#include <set>

namespace vexa::a11y {

namespace {

// Builds number trees bottom-up: entries are cut into leaves, and each written node is remembered
// as its id with its lowest and highest key, so the level above can state its /Limits without
// reading the node back. Writing and extending share the same helpers and need the entries in
// ascending key order, since limits are taken from the first and last entry and nothing here
// sorts. To extend a tree, take new keys from parent_tree_next_key and pass the entries to
// extend_parent_tree, which returns a new root value for the caller to store.
struct ParentTreeNode {
  cos::ObjectId id;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

cos::Object limits_of(std::int64_t low, std::int64_t high) {
  return cos::Object::array({cos::Object::integer(low), cos::Object::integer(high)});
}

// Takes the half-open range [from, to) and writes key and value in turn, so 3 entries become 6
// items. from must not exceed to, or the reserved size wraps around.
cos::Array nums_of(const ParentTreeEntries& entries, std::size_t from, std::size_t to) {
  cos::Array nums;
  nums.reserve(2 * (to - from));
  for (std::size_t i = from; i < to; ++i) {
    nums.push_back(cos::Object::integer(entries[i].first));
    nums.push_back(entries[i].second);
  }
  return nums;
}

// Leaves of the entries, each with its /Limits.
std::vector<ParentTreeNode> parent_tree_leaves(cos::Document& document, const ParentTreeEntries& entries) {
  std::vector<ParentTreeNode> leaves;
  // 300 entries give leaves of 128, 128 and 44; the min keeps the last one inside the vector. No
  // entries give no leaves.
  for (std::size_t from = 0; from < entries.size(); from += kParentTreeLeafEntries) {
    const std::size_t to = std::min(entries.size(), from + kParentTreeLeafEntries);
    cos::Dictionary leaf;
    leaf.set("Limits", limits_of(entries[from].first, entries[to - 1].first));
    leaf.set("Nums", cos::Object::array(nums_of(entries, from, to)));
    leaves.push_back({document.add_dictionary(std::move(leaf)), entries[from].first, entries[to - 1].first});
  }
  return leaves;
}

cos::Array kid_refs(const std::vector<ParentTreeNode>& nodes) {
  cos::Array kids;
  kids.reserve(nodes.size());
  for (const ParentTreeNode& node : nodes) kids.push_back(cos::Object::reference(node.id));
  return kids;
}

}  // namespace

cos::ObjectId write_parent_tree(cos::Document& document, const ParentTreeEntries& entries) {
  cos::Dictionary root;
  // Up to 128 entries fit in the root itself; an empty list takes this path too and gives an empty
  // /Nums.
  if (entries.size() <= kParentTreeLeafEntries) {
    root.set("Nums", cos::Object::array(nums_of(entries, 0, entries.size())));
    return document.add_dictionary(std::move(root));
  }
  std::vector<ParentTreeNode> level = parent_tree_leaves(document, entries);
  // Each pass groups the nodes by 128 until the rest fit in the root. 20,000 entries give 157
  // leaves, one pass turns these into 2 nodes, and the root gets 2 kids.
  while (level.size() > kParentTreeLeafEntries) {
    std::vector<ParentTreeNode> up;
    for (std::size_t from = 0; from < level.size(); from += kParentTreeLeafEntries) {
      const std::size_t to = std::min(level.size(), from + kParentTreeLeafEntries);
      std::vector<ParentTreeNode> group(level.begin() + from, level.begin() + to);
      cos::Dictionary node;
      // The nodes are still in key order, so the group spans from its first node's low to its last
      // node's high.
      node.set("Limits", limits_of(group.front().low, group.back().high));
      node.set("Kids", cos::Object::array(kid_refs(group)));
      up.push_back({document.add_dictionary(std::move(node)), group.front().low, group.back().high});
    }
    level = std::move(up);
  }
  root.set("Kids", cos::Object::array(kid_refs(level)));
  return document.add_dictionary(std::move(root));
}

std::expected<std::int64_t, std::string> parent_tree_next_key(const cos::Document& document,
                                                              const cos::Object& tree) {
  // Starting at 0 makes 0 the answer for a tree without keys, and keeps negative keys from pulling
  // the result below it.
  std::int64_t next = 0;
  std::set<cos::ObjectId> seen;
  std::vector<cos::Object> pending{tree};
  std::size_t visited = 0;
  while (!pending.empty()) {
    cos::Object value = std::move(pending.back());
    pending.pop_back();
    if (auto id = value.as_reference()) {
      // A reference met before is skipped, which ends a loop in /Kids. Nodes written inline have
      // no id, so only the node count limits them.
      if (!seen.insert(*id).second) continue;
    }
    if (++visited > kMaxParentTreeNodes) return std::unexpected(std::string("the parent tree is too large"));
    const std::optional<cos::Dictionary> node = document.resolve_dictionary(value);
    if (!node) return std::unexpected(std::string("a parent tree node is not a dictionary"));
    if (const cos::Object* nums = node->get("Nums")) {
      const cos::ObjectPtr resolved = document.resolve(*nums);
      const cos::Array* items = resolved->as_array();
      if (items == nullptr) return std::unexpected(std::string("a parent tree's /Nums is not an array"));
      // The bound i + 1 leaves out a last key that has no value: of 5 items, only those at 0 and 2
      // are read as keys.
      for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
        const std::optional<std::int64_t> key = (*items)[i].as_integer();
        if (!key) return std::unexpected(std::string("a parent tree key is not an integer"));
        next = std::max(next, *key + 1);
      }
    }
    // A node with both /Nums and /Kids is read for both. The order of visits doesn't matter,
    // because only the maximum is kept.
    if (const cos::Object* kids = node->get("Kids")) {
      const cos::ObjectPtr resolved = document.resolve(*kids);
      const cos::Array* items = resolved->as_array();
      if (items == nullptr) return std::unexpected(std::string("a parent tree's /Kids is not an array"));
      for (const cos::Object& kid : *items) pending.push_back(kid);
    }
  }
  return next;
}

std::expected<cos::Object, std::string> extend_parent_tree(cos::Document& document, const cos::Object& tree,
                                                           const ParentTreeEntries& entries) {
  std::optional<cos::Dictionary> root = document.resolve_dictionary(tree);
  if (!root) return std::unexpected(std::string("the parent tree is not a dictionary"));
  if (entries.empty()) return cos::Object::dictionary(std::move(*root));
  if (const cos::Object* kids = root->get("Kids")) {
    const cos::ObjectPtr resolved = document.resolve(*kids);
    const cos::Array* items = resolved->as_array();
    // Checked before the leaves are made, so a failure here adds no objects to the document.
    if (items == nullptr) return std::unexpected(std::string("the parent tree's /Kids is not an array"));
    // The new leaves go directly under the root, after its present kids. As their keys are higher,
    // the order holds and no existing node needs new /Limits.
    cos::Array extended = *items;
    for (const ParentTreeNode& leaf : parent_tree_leaves(document, entries))
      extended.push_back(cos::Object::reference(leaf.id));
    root->set("Kids", cos::Object::array(std::move(extended)));
    return cos::Object::dictionary(std::move(*root));
  }
  cos::Array nums;
  if (const cos::Object* existing = root->get("Nums")) {
    const cos::ObjectPtr resolved = document.resolve(*existing);
    const cos::Array* items = resolved->as_array();
    if (items == nullptr) return std::unexpected(std::string("the parent tree's /Nums is not an array"));
    nums = *items;
  }
  // Without /Kids the root stays one node, and all new entries go into its own /Nums.
  cos::Array added = nums_of(entries, 0, entries.size());
  nums.insert(nums.end(), added.begin(), added.end());
  root->set("Nums", cos::Object::array(std::move(nums)));
  return cos::Object::dictionary(std::move(*root));
}

}  // namespace vexa::a11y
