#include "xfa/model/data_path.hpp"

namespace vexa::xfa::som {
namespace {

// The children of an unnamed subform or area, or null for any other node.
const std::vector<FormNode>* unnamed_container(const FormNode& node) {
  if (node.name()) return nullptr;
  if (const auto* subform = node.subform()) return &subform->children;
  if (const auto* area = node.area()) return &area->children;
  return nullptr;
}

}  // namespace

const FormNode* find_child(const std::vector<FormNode>& children, std::string_view name, std::size_t depth) {
  for (const auto& entry : children) {
    const auto* inner = unnamed_container(entry);
    if (inner == nullptr || depth + 1 > kMaxSearchDepth) continue;
    for (const auto& child : *inner)
      if (child.name() == name) return &child;
    if (const FormNode* found = find_child(*inner, name, depth + 1)) return found;
  }
  return nullptr;
}

const FormNode* DataPathIndex::child_named(const std::vector<FormNode>& children, const std::string& name) {
  auto [it, fresh] = lists_.try_emplace(&children);
  ListIndex& index = it->second;
  if (fresh)
    for (const auto& child : children)
      if (child.name()) index.first.try_emplace(*child.name(), &child);
  if (auto direct = index.first.find(name); direct != index.first.end()) return direct->second;
  auto [below, searched] = index.found_below.try_emplace(name, nullptr);
  if (searched) below->second = find_child(children, name, 0);
  return below->second;
}

namespace {

// The data path of `text` below `root`, finding the child a segment names
// among a list with `child_named(children, name)`.
template <typename ChildNamed>
Path walk_data_path(const Subform& root, std::string_view text, ChildNamed&& child_named) {
  Path segments = split_path(text);
  Path kept;
  kept.reserve(segments.size());
  const std::vector<FormNode>* current = nullptr;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    if (i == 0) {
      if (root.common.name && *root.common.name == segment.name) current = &root.children;
      kept.push_back(std::move(segment));
      continue;
    }
    if (current == nullptr) {
      kept.push_back(std::move(segment));
      continue;
    }
    const FormNode* node = child_named(*current, segment.name);
    if (node != nullptr && node->area() != nullptr) {
      current = &node->area()->children;
      continue;
    }
    current = node != nullptr && node->subform() != nullptr ? &node->subform()->children : nullptr;
    kept.push_back(std::move(segment));
  }
  return kept;
}

// What DataPathIndex::child_named finds, by one scan of the list: the first
// child of the name, else the first found inside its unnamed containers.
const FormNode* first_child_named(const std::vector<FormNode>& children, const std::string& name) {
  for (const auto& child : children)
    if (child.name() == name) return &child;
  return find_child(children, name, 0);
}

}  // namespace

Path DataPathIndex::data_path(std::string_view text) {
  return walk_data_path(root_, text, [this](const std::vector<FormNode>& children, const std::string& name) {
    return child_named(children, name);
  });
}

// One path looks at each list once, so it scans the lists it walks instead
// of indexing every name in them.
Path data_path(const Subform& root, std::string_view text) {
  return walk_data_path(root, text, first_child_named);
}

}  // namespace vexa::xfa::som
