// The value text a template field keeps: the saved value of a choice shown
// in a choice list, and a field's value turned into what its data holds.
#pragma once

#include <string>
#include <string_view>

#include "xfa/model/field.hpp"

namespace vexa::xfa {

// The value saved for a text shown in the field's choice list: a save item
// as it is, a shown item as the save item at its position, anything else
// unchanged.
std::string save_value(const Field& field, std::string_view text);

// The value text for a field: unchanged for every ui but a choice list,
// whose lines (trimmed, blank ones skipped) become their save values; a
// single-choice list keeps the first, a multiple-choice list the distinct
// ones in order, at most one per item, joined with line feeds.
std::string value_for_field(const Field& field, std::string_view text);

}  // namespace vexa::xfa
