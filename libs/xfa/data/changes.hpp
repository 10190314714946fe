// The change requests that reach the XFA datasets text: field values, a
// removed node, replaced data and typed content. A request borrows its data
// from the caller, who keeps it alive for the length of the write.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xfa/data/write/xml_text.hpp"
#include "xfa/model/data_path.hpp"

namespace vexa::xfa::data {

// One field's value to write at its data path (from the data element down).
// `name` is used only in notices; `value` is not escaped. With `ensure_node`
// an empty value only makes sure the node exists; without it an empty value
// empties an existing node and creates nothing.
struct FieldValue {
  std::string name;
  som::Path path;
  std::string value;
  bool ensure_node = false;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

struct FieldValues {
  std::span<const FieldValue> values;
};
// Removes the node at the path.
struct RemoveNode {
  std::span<const som::Segment> path;
};
// The elements become the whole content of the data element.
struct ReplaceData {
  std::span<const XmlElement> elements;
};
// The node at the path is rewritten with a content type and a text that is
// written without escaping (Base64 data of a picture).
struct SetContent {
  std::span<const som::Segment> path;
  std::string_view content_type;
  std::string_view text;
};

using DataChange = std::variant<FieldValues, RemoveNode, ReplaceData, SetContent>;

}  // namespace vexa::xfa::data
