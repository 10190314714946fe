// Data paths: the steps a SOM path of the template takes in the XFA data.
// An area groups nodes on the page but makes no level in the data, and a
// container without a name is transparent to names, so the data path of a
// template path is that path without its areas' segments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xfa/model/som.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::som {

// A path: its segments, root first.
using Path = std::vector<Segment>;

// The data path of a template SOM path: the split path with the segments
// that name areas dropped. The index of a segment plays no part in the
// walk; a first segment that is not the root's name (or an unnamed root)
// gives the split path unchanged.
Path data_path(const Subform& root, std::string_view path);

// Data paths of many template paths of one form: each child list met is
// indexed by name once, so that a walk costs one lookup per segment however
// many children a container has.
class DataPathIndex {
 public:
  explicit DataPathIndex(const Subform& root) : root_(root) {}
  // What data_path gives.
  Path data_path(std::string_view path);

 private:
  // The first child of each name, and what find_child found for a name.
  struct ListIndex {
    std::unordered_map<std::string_view, const FormNode*> first;
    std::unordered_map<std::string, const FormNode*> found_below;
  };
  const FormNode* child_named(const std::vector<FormNode>& children, const std::string& name);

  const Subform& root_;
  std::unordered_map<const std::vector<FormNode>*, ListIndex> lists_;
};

// The first node named `name` found in the unnamed subforms and areas of
// the list (their own children before deeper ones, an earlier container
// before a later one), at most kMaxSearchDepth levels down; or null.
const FormNode* find_child(const std::vector<FormNode>& children, std::string_view name, std::size_t depth);

}  // namespace vexa::xfa::som
