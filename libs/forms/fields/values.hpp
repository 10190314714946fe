// Operations on many field values at once: keeping password values out of
// every file written (finding the password fields whose value would be
// saved, listing their values, clearing them on the copy that is saved),
// importing a list of (name, value) pairs with one recalculation, and
// resetting fields to their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"

namespace vexa::forms {

// A parent chain holds at most this many objects.
inline constexpr std::size_t kMaxParentChainLength = 64;
// The password pre-scan goes this deep into the /Fields trees.
inline constexpr std::uint32_t kMaxPasswordScanDepth = 64;

// The object, then its parent, its parent's parent and so on through direct
// /Parent references: at most kMaxParentChainLength entries, ending before
// an object met again or at an object that is no dictionary.
std::vector<ObjRef> parent_chain(const cos::Document& document, ObjRef start);

// The password text fields, in form order, whose value a saved file would
// carry: a non-empty value other than the default, or a /V on a separate
// widget. Documents without a password flag in their field objects are not
// read as a form.
std::vector<Field> password_fields_with_values(const cos::Document& document);

// The full name and first value text of those fields that hold a value.
std::vector<std::pair<std::string, std::string>> password_field_values(const cos::Document& document);

// Removes the values of those fields (from the field, its separate widgets
// and the ancestors no other field inherits from), puts the default text
// back where there is one, and redraws the widgets. The number of fields
// cleared.
std::expected<std::uint64_t, FormError> clear_password_values(cos::Document& document);

// The same for an incremental update that writes the objects numbered
// `written`. An object the update does not write keeps the bytes already in
// the file, so the clearing above runs only when a written object is part
// of a password field (the field, one of its widgets, an ancestor it takes
// its flags from), or holds a value that a password field below it takes;
// else nothing beyond the written objects, their parent chains and the
// kids below a written value is read, and 0 fields are cleared.
std::expected<std::uint64_t, FormError> clear_password_values(cos::Document& document,
                                                              std::span<const std::uint32_t> written);

using ImportResult = std::expected<void, FormError>;

// Sets each (full name, value) pair without scripts, one result per pair in
// order, and recalculates once when one succeeded. Fails as a whole only
// when that recalculation fails. With ReadOnlyFields::Fill read-only fields
// take their values too, their flags left as they are.
std::expected<std::vector<ImportResult>, FormError> import_values(
    cos::Document& document, std::span<const std::pair<std::string, FieldValue>> pairs,
    ReadOnlyFields read_only = ReadOnlyFields::Refuse);

// Resets every field, or the fields of the given full names, to its default
// value (read-only ones too), then recalculates. Every name is checked
// before anything changes. The number of fields reset.
std::expected<std::uint64_t, FormError> reset_fields(cos::Document& document,
                                                     std::optional<std::span<const std::string>> names);
// The same, with the recalculation after the reset running the custom
// calculate and format scripts through the host. The fields themselves
// take their defaults without scripts.
std::expected<std::uint64_t, FormError> reset_fields(cos::Document& document,
                                                     std::optional<std::span<const std::string>> names,
                                                     ScriptHost& host);

}  // namespace vexa::forms
