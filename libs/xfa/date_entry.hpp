// Dates typed into XFA date fields in one of the field's other date
// patterns, rewritten into its first pattern.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xfa/model/template.hpp"

namespace vexa::xfa {

// The value of the date field at `som_path` rewritten from one of the
// alternatives of its edit picture into the first one; none when the value
// already fits the first pattern, no alternative fits, or the path names no
// date field with an edit picture.
std::optional<std::string> format_date_field(const Template& form, std::string_view som_path,
                                             std::string_view value);

// The alternatives of a picture: split at every '|' outside single quotes
// and braces.
std::vector<std::string_view> picture_alternatives(std::string_view picture);

}  // namespace vexa::xfa
