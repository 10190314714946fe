// Helpers that the outline sources share: reading items, integral values,
// trimming titles, and the error conversions of the catalog helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "cos/utf8.hpp"
#include "organize/outline/outline.hpp"

namespace vexa::organize::outline::detail {

// The item's dictionary (a stream's counts) with the object that holds it.
struct ItemView {
  cos::ObjectPtr object;
  const cos::Dictionary* dict = nullptr;
};
ItemView read_item(const cos::Document& document, cos::ObjectId id);

// A /Count or /F value as stored (not followed): an integer, or a finite
// integral real; none for every other value.
std::optional<std::int64_t> integral_value(const cos::Dictionary* dict, std::string_view key);

// The text without Unicode white space at either end.
using cos::trim_white_space;

// A catalog helper's error: a Cos error travels as Cos, others as Organize.
Error lift(organize::Error error);

// One key change of update_keys: a value to set, or none to remove.
using KeyChange = std::pair<std::string_view, std::optional<cos::Object>>;
// Applies the changes in order to one dictionary object and writes it once,
// only when some value changed.
std::expected<void, Error> update_keys(cos::Document& document, cos::ObjectId id,
                                       std::vector<KeyChange> changes);

// /F bit values.
inline constexpr std::int64_t kItalicFlag = 1;
inline constexpr std::int64_t kBoldFlag = 2;

}  // namespace vexa::organize::outline::detail
