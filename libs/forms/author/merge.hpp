// The last step of a field property change: drawing the changed field's
// widgets anew, and, when a rename gave a radio field the name of another
// radio group, moving its buttons into that group. The moved buttons stay
// on their pages; an export value that clashes with one of the group's
// gets a new "Choice{n}" name, and every moved button is off, so the group
// keeps its value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::author {

// The field keys taken from a moved button that shares its object with the
// field it leaves.
inline constexpr std::array<std::string_view, 15> kMovedButtonFieldKeys{
    "T", "FT", "Kids", "Ff", "V", "DV", "Opt", "TU", "TM", "MaxLen", "Q", "DS", "RV", "TI", "I"};

// Redraws `field` (read before the change) under its new name: every
// widget, or only the one at `widget`. With a group, the field's buttons
// are first drawn under the old name, then merged into the group, and only
// the moved buttons of the merged group are drawn again.
std::expected<void, FormError> finish_field_change(cos::Document& document, const Field& field,
                                                   std::string_view old_name, std::string_view new_name,
                                                   const std::optional<Field>& group,
                                                   std::optional<std::uint64_t> widget);

// Makes every button of the radio field `moving` a button of `group` (both
// read before the change): clashing export values renamed, the buttons off
// and listed after the group's own in its /Kids, and `moving` taken out of
// the field tree and the calculation order.
std::expected<void, FormError> merge_radio_group(cos::Document& document, const Field& moving,
                                                 const Field& group);

}  // namespace vexa::forms::author
