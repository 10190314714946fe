// The reverse of the binding: the AcroForm fields' current values written
// into the XFA data (a check box's on or off value, a radio group's export
// value, a date converted back into the data's picture), and pictures that
// the user chose stored into their fields' data nodes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/changes.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/errors.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::data {

// The largest picture stored into the data, and the longest content type kept.
inline constexpr std::uint64_t kMaxPictureBytes = 8'388'608;
inline constexpr std::size_t kMaxContentTypeChars = 64;

// The data value of each slot that has a data path: its SOM key as name,
// its data text as value, ensure_node clear (an empty value empties an
// existing node and creates none).
std::vector<FieldValue> values_from_fields(const cos::Document& document, std::span<const FieldSlot> slots,
                                           const Template* form);

// Writes the fields' values into the datasets in one write. Without a
// template the document's is read; one that does not read counts as none.
std::expected<WriteOutcome, XfaError> refresh_from_document(cos::Document& document, const Template* form,
                                                            std::span<const FieldSlot> slots,
                                                            std::optional<cos::ObjectId> datasets_object);

// Stores an image as Base64 text with its content type into the data node
// at the path, creating the node when needed.
std::expected<WriteOutcome, XfaError> set_picture(cos::Document& document, std::span<const som::Segment> path,
                                                  std::string_view content_type, cos::BytesView image,
                                                  std::optional<cos::ObjectId> datasets_object);

// Base64 with the standard alphabet and '=' padding.
std::string encode_base64(cos::BytesView bytes);

}  // namespace vexa::xfa::data
