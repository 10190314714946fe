/*
 * Maps a template path to its steps in the data by leaving out the areas it passes through.
 * data_path walks the segments and the template together, trying direct children first and then
 * find_child for those inside unnamed containers.
 */
#include "xfa/data_path.hpp"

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

// Looks only inside the unnamed containers among `children`, never at the entries themselves, so
// the caller has to try direct matches first.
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

Path data_path(const Subform& root, std::string_view text) {
  Path segments = split_path(text);
  Path kept;
  kept.reserve(segments.size());
  const std::vector<FormNode>* current = nullptr;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    if (i == 0) {
      // If the root has another name, `current` stays null and all segments are kept as they came.
      if (root.common.name && *root.common.name == segment.name) current = &root.children;
      kept.push_back(std::move(segment));
      continue;
    }
    if (current == nullptr) {
      kept.push_back(std::move(segment));
      continue;
    }
    const FormNode* node = nullptr;
    for (const auto& child : *current) {
      if (child.name() == segment.name) {
        node = &child;
        break;
      }
    }
    if (node == nullptr) node = find_child(*current, segment.name, 0);
    if (node != nullptr && node->area() != nullptr) {
      current = &node->area()->children;
      // The area's segment is not kept: with b an area, a.b.c becomes a.c.
      continue;
    }
    // Below a field or an unknown name there is nothing to follow, so the remaining segments are
    // kept unchecked.
    current = node != nullptr && node->subform() != nullptr ? &node->subform()->children : nullptr;
    kept.push_back(std::move(segment));
  }
  return kept;
}

}  // namespace vexa::xfa::som
