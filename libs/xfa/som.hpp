// Scripting-object-model (SOM) paths: a text such as form1.page1.street[2]
// names a form node by the names of the nodes from the root down, each with
// an optional instance index. Data paths are the same segments walked in
// the XFA data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::xfa::som {

// The largest instance index a path can carry; larger ones are lowered to it.
inline constexpr std::uint64_t kMaxPathIndex = 100'000;

// One step of a path: a node name (possibly empty) and its instance index
// among the siblings of that name.
struct Segment {
  std::string name;
  std::uint64_t index = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

using Path = std::vector<Segment>;

// One dot-separated piece of a path, trimmed; none for an empty piece and
// for shortcuts and class names ($form, #subform). The index is read from
// the brackets after the name: a plain decimal number with an optional
// leading '+' (anything else reads as 0), at most kMaxPathIndex.
std::optional<Segment> parse_segment(std::string_view piece);

// The segments of a path text split at every '.', the pieces that are not
// segments left out. Never fails.
Path split_path(std::string_view path);

}  // namespace vexa::xfa::som
