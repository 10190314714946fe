// Changing the properties of an existing form field: flags, tooltip,
// character limit, options, export values, default value, alignment, font
// and colours, border, check style, rotation, position, caption, lock, name
// and the format, validate and calculate scripts. Only what the change
// record gives is touched; everything else in the field and its widgets
// stays as it is.
//
// The change is written as it goes and stops at its first failure; some
// checks come after the first writes, so a caller that must leave the
// document unchanged on failure works on a copy (the session's edits do).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/author/changes.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"

namespace vexa::forms::author {

// The longest export value of a check box or radio button, in bytes.
inline constexpr std::size_t kMaxExportValueBytes = 4096;
// The widest border a patch may give, in points.
inline constexpr double kMaxPatchBorderWidth = 12;

// Applies the record to the first field of this full name and redraws it;
// with a calculation, the form is recalculated. Gives the field's full name
// afterwards, which differs from `name` only when the record renamed or
// moved the field.
std::expected<std::string, FormError> set_field_properties(cos::Document& document, std::string_view name,
                                                           const FieldChanges& changes);
// The same, with the recalculation running the custom calculate and format
// scripts through the host.
std::expected<std::string, FormError> set_field_properties(cos::Document& document, std::string_view name,
                                                           const FieldChanges& changes, ScriptHost& host);

// Applies each (full name, record) pair in order, as set_field_properties
// does, reading the form once for all of them (again only after a change
// that renamed a field or named a field changed before) and recalculating
// once after the last, when any record gives a calculation. Gives the names
// afterwards, in order.
std::expected<std::vector<std::string>, FormError> set_many_field_properties(
    cos::Document& document, std::span<const std::pair<std::string, FieldChanges>> changes);
// The same, with the recalculation running the custom calculate and format
// scripts through the host.
std::expected<std::vector<std::string>, FormError> set_many_field_properties(
    cos::Document& document, std::span<const std::pair<std::string, FieldChanges>> changes, ScriptHost& host);

}  // namespace vexa::forms::author
