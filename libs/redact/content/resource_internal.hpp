// Small readers shared by the resource inspection, the pattern walk and the
// Type 3 clean-up.
#pragma once

#include <span>
#include <string_view>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact::detail {

// The dictionary of a dictionary or of a stream; none for other values.
inline const cos::Dictionary* dict_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// Whether `value`, resolved, is a Type 3 font: a dictionary (or a stream's
// dictionary) whose /Subtype is stored as the name Type3.
inline bool is_type3_font(const cos::Document& document, const cos::Object& value) {
  const auto resolved = document.resolve(value);
  const cos::Dictionary* dict = dict_of(*resolved);
  if (!dict) return false;
  const cos::Object* subtype = dict->get("Subtype");
  return subtype && subtype->is_name("Type3");
}

// The streams joined with one space after each and parsed as one content.
inline content::Content parse_streams(std::span<const cos::Bytes> streams) {
  const Joined joined = join_streams(streams);
  return content::parse(joined.bytes, joined.ends);
}

// The name of the operand at `index` counted from the front (or from the
// back when `from_back`), when it is a name.
inline std::optional<std::string_view> name_operand(const content::Operation& operation, std::size_t index,
                                                    bool from_back = false) {
  const auto& operands = operation.operands;
  if (index >= operands.size()) return std::nullopt;
  const cos::Object& operand = from_back ? operands[operands.size() - 1 - index] : operands[index];
  return operand.as_name();
}

}  // namespace vexa::redact::detail
