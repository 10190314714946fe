/*
 * Carries out script edits in two ways. apply_data_edit changes a tree in memory, one edit at a
 * time, while `instances` turns a list of edits into requests for one write_datasets call. There,
 * values collect in `pending` until a removal or the end of the list, when flush_values packs them
 * into one request. Removals thus divide the list, which keeps each value on the right side of
 * them.
 */
#include "xfa/data/values/script_edits.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "xfa/messages.hpp"

namespace vexa::xfa::data {
namespace {

// The path as text: "{name}[{index}]" joined with ".".
std::string path_text(std::span<const som::Segment> path) {
  std::string text;
  for (const auto& segment : path) {
    if (!text.empty()) text += '.';
    text += fmt::format("{}[{}]", segment.name, segment.index);
  }
  return text;
}

// The existing child at `index` among the node's children named `name`.
DataNode* existing_child(DataNode& node, const som::Segment& segment) {
  // Only children with the segment's name are counted: among a, b, a the segment a[1] is the third
  // child.
  std::uint64_t seen = 0;
  for (auto& child : node.children)
    if (child.name == segment.name && seen++ == segment.index) return &child;
  return nullptr;
}

}  // namespace

DataNode* find_or_create(DataNode& node, std::span<const som::Segment> path) {
  DataNode* current = &node;
  for (const auto& segment : path) {
    // Tested before the list grows, so one edit cannot demand a huge number of nodes. Nodes made
    // for earlier segments stay.
    if (segment.index > kMaxScriptIndex) return nullptr;
    std::uint64_t count = 0;
    for (const auto& child : current->children) count += child.name == segment.name ? 1 : 0;
    // With two children of the name and index 4, 4 - 2 + 1 = 3 nodes are appended and become
    // instances 2 to 4. Growing the list can move its nodes, so pointers to them taken earlier are
    // no longer valid.
    if (segment.index >= count)
      current->children.resize(current->children.size() + (segment.index - count + 1),
                               DataNode{segment.name, {}, {}});
    current = existing_child(*current, segment);
  }
  return current;
}

void apply_data_edit(DataTree& tree, const DataEdit& edit) {
  if (const auto* set = std::get_if<SetValue>(&edit)) {
    DataNode* node = find_or_create(tree, set->path);
    // Only a node without children takes a text; for other nodes the edit is dropped.
    if (node != nullptr && node->children.empty()) node->text = set->value;
  } else if (const auto* add = std::get_if<AddInstances>(&edit)) {
    // A count of 0 has to leave here, since count - 1 would wrap around below.
    if (add->count == 0) return;
    som::Path path = add->path;
    // Asking for the last instance also makes those before it: a count of 3 asks for index 2. The
    // cap keeps the index within what find_or_create accepts.
    path.push_back({add->name, std::min(add->count - 1, kMaxScriptIndex)});
    find_or_create(tree, path);
  } else if (const auto* remove = std::get_if<RemoveInstance>(&edit)) {
    if (remove->path.empty()) return;
    DataNode* node = &tree;
    // Walks to the parent of the last segment and creates nothing on the way.
    for (std::size_t i = 0; i + 1 < remove->path.size() && node != nullptr; ++i)
      node = existing_child(*node, remove->path[i]);
    if (node == nullptr) return;
    const DataNode* target = existing_child(*node, remove->path.back());
    if (target == nullptr) return;
    node->children.erase(node->children.begin() + (target - node->children.data()));
  }
}

void flush_values(std::vector<FieldValue>& pending, std::vector<std::vector<FieldValue>>& kept,
                  std::vector<DataChange>& requests) {
  if (pending.empty()) return;
  // From the last value to the first: the last one for a path and flag wins.
  std::vector<bool> keep(pending.size(), false);
  // One set for each state of ensure_node, so a request to make a node and a value for the same
  // node both survive.
  PathSet seen[2];
  for (std::size_t i = pending.size(); i-- > 0;)
    keep[i] = seen[pending[i].ensure_node].insert(pending[i].path).second;
  std::vector<FieldValue> values;
  // A second pass, from first to last, keeps the remaining values in their original order.
  for (std::size_t i = 0; i < pending.size(); ++i)
    if (keep[i]) values.push_back(std::move(pending[i]));
  pending.clear();
  // The values move to `kept` before the request refers to them. When `kept` grows, its inner
  // vectors move but their elements stay in place.
  kept.push_back(std::move(values));
  requests.push_back(FieldValues{kept.back()});
}

std::expected<WriteOutcome, XfaError> instances(cos::Document& document, std::span<const DataEdit> edits,
                                                std::optional<cos::ObjectId> datasets_object) {
  std::vector<FieldValue> pending;
  std::vector<std::vector<FieldValue>> kept;
  std::vector<DataChange> requests;
  // Keyed by the path followed by the instances' name.
  std::unordered_map<som::Path, std::uint64_t, PathHash> counters;
  std::uint64_t made = 0;
  bool out_of_budget = false;
  for (const auto& edit : edits) {
    if (const auto* set = std::get_if<SetValue>(&edit)) {
      pending.push_back(FieldValue{path_text(set->path), set->path, set->value, false});
    } else if (const auto* add = std::get_if<AddInstances>(&edit)) {
      // The index 0 only fills the key. The counter holds how many instances were requested since
      // the last removal, so a count of 3 followed by 5 adds just the indices 3 and 4.
      som::Path key = add->path;
      key.push_back({add->name, 0});
      std::uint64_t& counter = counters[key];
      const std::uint64_t target = std::min(add->count, kMaxScriptIndex + 1);
      while (counter < target) {
        // `made` is not reset by a removal, so the budget covers the whole call. Later edits are
        // still handled once it is used up.
        if (made == kMaxInstanceValues) {
          out_of_budget = true;
          break;
        }
        som::Path path = add->path;
        path.push_back({add->name, counter});
        pending.push_back(FieldValue{fmt::format("{}[{}]", add->name, counter), std::move(path), {}, true});
        ++made;
        ++counter;
      }
    } else if (const auto* remove = std::get_if<RemoveInstance>(&edit)) {
      if (remove->path.empty()) continue;
      // Removing an instance shifts the indices of those after it. Values set before have to go
      // out first, and the counters no longer hold.
      flush_values(pending, kept, requests);
      counters.clear();
      requests.push_back(RemoveNode{remove->path});
    }
  }
  flush_values(pending, kept, requests);
  auto outcome = write_datasets(document, requests, datasets_object);
  if (!outcome) return outcome;
  if (out_of_budget) outcome->notices.push_back(msg::instances_not_written(kMaxInstanceValues));
  return outcome;
}

}  // namespace vexa::xfa::data
