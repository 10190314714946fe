// SOM paths: the names of the nodes from the root down, each with an
// instance index, such as form1[0].page1[0].address[2]. Splitting a path,
// counting a node's index among its siblings, and finding the template
// field a path names. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/model/template.hpp"

namespace vexa::xfa {
namespace som {

// The largest instance index a path can name.
inline constexpr std::uint64_t kMaxIndex = 100'000;
// The deepest chain of unnamed containers searched through.
inline constexpr std::size_t kMaxSearchDepth = 64;

struct Segment {
  std::string name;
  std::uint64_t index = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// One dot-separated piece: none when it is blank or begins with "#" or "$".
std::optional<Segment> parse_segment(std::string_view piece);
// The path split at every "."; pieces that give no segment are left out.
std::vector<Segment> split_path(std::string_view path);

// The child that a segment names among `children`: the named child with
// that SOM index, else the last repeatable subform of that name with a
// smaller index, else the first found inside unnamed subforms and areas
// (at most 64 levels down).
const FormNode* find_child_at(const std::vector<FormNode>& children, std::string_view name,
                              std::uint64_t index, std::size_t depth);
// The template field that `path` names from the root subform, or none.
const Field* resolve_first(const Subform& root, std::string_view path);

}  // namespace som

// The SOM index of each child, 0 for an unnamed one (but for an unnamed
// field's scope index): its scope index when
// the form's indexes were assigned, else the number of earlier children
// with the same name.
std::vector<std::uint64_t> sibling_indexes(const std::vector<FormNode>& children);

// Gives every named node below `root` its scope index. Unnamed subforms
// and areas are transparent to names, so two fields named "x" in two
// unnamed subforms of one named subform are x[0] and x[1] there: they stand
// for two data nodes, not for one. A named container starts a scope of its
// own. Nodes deeper than kMaxScopeDepth keep counting in their list alone.
// An unnamed field counts among the fields its path calls "field".
inline constexpr std::size_t kMaxScopeDepth = 256;
inline constexpr std::string_view kUnnamedFieldPathName = "field";
void assign_scope_indexes(Subform& root);

}  // namespace vexa::xfa
