// Setting the value of the fields of one name: the checks of the field's
// kind, flags, options, maximum length, native format and range, the
// field's own keystroke and validate scripts through the script host, the
// writes (/V, /I, /TI, /AS, /RV and /AP of button widgets that lack one),
// the copy onto the other fields of the name, and the redraw of the
// widgets. Also the field changes that a script run reports besides its
// result (a value, the read-only and required flags, visibility).
//
// Everything works on the caller's document and stops at the first
// failure without undoing what it wrote; the refusals of the first field
// come before any write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"

namespace vexa::forms {

namespace appearance {
class LoadedFonts;
}

// Parents looked at above a field object for an inherited key.
inline constexpr std::size_t kMaxInheritedLookup = 65;

// The value of `key` that the field object holds itself or inherits through
// its /Parent chain, as written there (a reference stays a reference); none
// when no object of the first kMaxInheritedLookup of the chain holds it.
std::optional<cos::Object> inherited_entry(const cos::Document& document, ObjRef field, std::string_view key);

// The default refusals of keystroke and validate scripts that give no
// message of their own, followed by " [ {field name} ]".
inline constexpr std::string_view kKeystrokeRefusal =
    "The value entered does not match the format of the field";
inline constexpr std::string_view kValidateRefusal = "The value entered is not valid for the field";
// The refusal of a value whose keystroke or validate script failed or was
// stopped: the default refusal, the field's name and the host's notice of
// the failure.
inline constexpr std::string_view kRefusedByFailure = "{} [ {} ] (its script failed: {})";

// Whether a read-only field refuses a value set by name. Imports of form
// data fill read-only fields too: the flag keeps a person from typing into
// the field, and it is never cleared or rewritten to let a value in.
enum class ReadOnlyFields : std::uint8_t { Refuse, Fill };

// Sets the value on the fields at `indices` (positions in `fields`, in form
// order), all bearing `name`. The first field decides: its read-only flag
// refuses the value (unless `read_only` is Fill), and it gets the value
// with every check and script;
// the other fields of its kind then take the value as stored, without
// checks or scripts. Once the first field is written, the font
// dictionaries held directly in the form's /DR move into objects of their
// own, unless a signature field holds a value. A change that sets many
// names hands in one memo of the fonts its drawings load.
std::expected<void, FormError> set_named_fields(cos::Document& document, std::span<const Field> fields,
                                                std::span<const std::size_t> indices, std::string_view name,
                                                const FieldValue& value, ScriptHost& host,
                                                ReadOnlyFields read_only = ReadOnlyFields::Refuse,
                                                appearance::LoadedFonts* fonts = nullptr);

// Sets the value on one field as the record describes it (a caller may
// hand in a copy with checks lifted). The read-only flag is not looked at.
std::expected<void, FormError> set_field_value(cos::Document& document, const Field& field,
                                               const FieldValue& value, ScriptHost& host,
                                               appearance::LoadedFonts* fonts = nullptr);

// Writes a check box or radio group state (none: off) as the field's /V and
// every widget's /AS, giving a widget without /AP an appearance first.
std::expected<void, FormError> set_button_state(cos::Document& document, const Field& field,
                                                std::optional<std::string_view> state);

// The value after the field's custom keystroke and then validate script
// ran on it; a script's refusal fails with its message, or the default
// refusal, and a script that failed or was stopped refuses a value that is
// not blank (kRefusedByFailure). The changes each run reports are applied
// before its outcome is looked at.
std::expected<std::string, FormError> run_value_scripts(cos::Document& document, const Field& field,
                                                        std::string_view text, ScriptHost& host);

// Applies the changes a script run reports, matched by full name against
// one reading of the form; `running` names the field whose script ran
// (empty for none), which takes no value from its own changes.
std::expected<void, FormError> apply_field_changes(cos::Document& document,
                                                   std::span<const FieldChange> changes,
                                                   std::string_view running);

// Whether an ancestor of the object (not the object itself) holds `key`.
bool parent_has_key(const cos::Document& document, ObjRef object, std::string_view key);

}  // namespace vexa::forms
