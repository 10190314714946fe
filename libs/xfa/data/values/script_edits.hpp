// Data changes made by form scripts: values set and instances of repeating
// subforms added or removed. The engine applies each one to its copy of the
// data tree as the scripts run, and hands the whole list over when the
// results are committed, so that they land in the datasets in one write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/changes.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/errors.hpp"

namespace vexa::xfa::data {

// The largest instance index a script can make exist in the tree, and the
// most instance values one call of `instances` requests.
inline constexpr std::uint64_t kMaxScriptIndex = 9'999;
inline constexpr std::uint64_t kMaxInstanceValues = 200'000;

struct SetValue {
  som::Path path;
  std::string value;
  friend bool operator==(const SetValue&, const SetValue&) = default;
};
// Makes `count` instances named `name` exist under the node at `path`.
struct AddInstances {
  som::Path path;
  std::string name;
  std::uint64_t count = 0;
  friend bool operator==(const AddInstances&, const AddInstances&) = default;
};
// Removes the instance the path's last segment names.
struct RemoveInstance {
  som::Path path;
  friend bool operator==(const RemoveInstance&, const RemoveInstance&) = default;
};

using DataEdit = std::variant<SetValue, AddInstances, RemoveInstance>;

// Applies one edit to the tree in place; edits that cannot be applied are
// dropped.
void apply_data_edit(DataTree& tree, const DataEdit& edit);

// The node at the path below `node`, created with the missing instances on
// the way; none for an index above kMaxScriptIndex.
DataNode* find_or_create(DataNode& node, std::span<const som::Segment> path);

// Writes the edits into the document's datasets as values, made instances
// and removals, in the order of the edits.
std::expected<WriteOutcome, XfaError> instances(cos::Document& document, std::span<const DataEdit> edits,
                                                std::optional<cos::ObjectId> datasets_object);

// Moves the pending values into one FieldValues request (the last value for
// a node and flag wins), keeping the values alive in `kept`.
void flush_values(std::vector<FieldValue>& pending, std::vector<std::vector<FieldValue>>& kept,
                  std::vector<DataChange>& requests);

}  // namespace vexa::xfa::data
