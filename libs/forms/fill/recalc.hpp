// Filling fields by name, and the recalculation that follows every change
// of values: the form's calculated fields run once, in calculation order,
// the AF calculations natively and every other calculate script through the
// script host; each new value is stored and drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"

namespace vexa::forms {

namespace appearance {
class LoadedFonts;
}

// Sets the value on the fields of the full name (through set_named_fields)
// and recalculates the form with the same host. A caller that holds the
// form as read_form reads the document now hands it in as `current`, and
// the form is not read before the value is set.
std::expected<void, FormError> set_field_values(cos::Document& document, std::string_view name,
                                                const FieldValue& value, ScriptHost& host,
                                                const Form* current = nullptr);

// Sets each (full name, value) entry, in order, as set_field_values does,
// then recalculates the form once: the form is read once for all entries,
// so a fill of many fields costs what they change, not their number times
// the form. A caller that holds the form as read_form reads the document
// now hands it in as `current`, and the form is not read at all before the
// entries are set.
std::expected<void, FormError> set_many_field_values(cos::Document& document,
                                                     std::span<const std::pair<std::string, FieldValue>> entries,
                                                     ScriptHost& host, const Form* current = nullptr);

// As set_many_field_values, but an entry that cannot be set is passed over
// and the others are still set: answers the entries passed over, in entry
// order, each with why. Fails only as the form's recalculation fails, or
// when the form has no fields.
std::expected<std::vector<std::pair<std::string, FormError>>, FormError> set_each_field_value(
    cos::Document& document, std::span<const std::pair<std::string, FieldValue>> entries, ScriptHost& host,
    const Form* current = nullptr);

// Sets each (full name, text) pair as a text without scripts, each followed
// by its recalculation; pairs naming no field or a read-only one are passed
// over.
std::expected<void, FormError> set_values_by_name(cos::Document& document,
                                                  std::span<const std::pair<std::string, std::string>> pairs);

// Runs the calculations once in calculation order, each seeing the values
// the ones before it stored; only text fields and combo boxes take a
// calculated value. The number of fields whose value changed. The fonts of
// the drawings are loaded once, or taken from the memo of the change the
// recalculation follows.
std::expected<std::uint64_t, FormError> recalculate(cos::Document& document, ScriptHost& host,
                                                    appearance::LoadedFonts* fonts = nullptr);

// Applies the changes a document script reported, then recalculates.
std::expected<void, FormError> apply_changes_and_recalculate(cos::Document& document,
                                                             std::span<const FieldChange> changes,
                                                             ScriptHost& host);

}  // namespace vexa::forms
