// The texts of the form operations' Invalid errors and of their report
// labels, in one place.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::forms::msg {

// `number` is 1-based.
inline std::string page_does_not_exist(std::uint64_t number) {
  // The number is printed as it is given, so a caller holding a zero-based index adds one first:
  // index 4 has to arrive as 5 to read "page 5 does not exist".
  return fmt::format("page {} does not exist", number);
}
// The name is read only while the text is built, and the string given back owns its characters, so
// it may outlive the name.
inline std::string not_on_a_page(std::string_view name) { return fmt::format("{} is not on a page", name); }
// The fixed texts are views of string literals, which last as long as the program, so they can be
// passed on or kept without a copy.
inline constexpr std::string_view kNoSuchPage = "no such page";
inline constexpr std::string_view kPageHasNoAnnotations = "the page has no annotations";

// The calculation order.
inline std::string in_order_twice(std::string_view name) {
  return fmt::format("{} is in the order twice", name);
}
inline std::string has_no_calculation(std::string_view name) {
  return fmt::format("{} has no calculation", name);
}
// Labels of /CO items that calculate nothing.
inline constexpr std::string_view kNotAReference = "not a reference";
// The label has the form a reference takes in PDF syntax: 12 and 0 give "12 0 R".
inline std::string reference_label(std::uint32_t number, std::uint16_t generation) {
  return fmt::format("{} {} R", number, generation);
}

// What a filled form says when it refuses a typed value.
inline std::string value_does_not_match_format(std::string_view field) {
  // The spaces inside the brackets are part of the text: a field named Total gives "[ Total ]".
  return fmt::format("The value entered does not match the format of the field [ {} ]", field);
}
// Both parameters are string views, so swapped arguments still compile: the field comes first, its
// picture second.
inline std::string invalid_date_time(std::string_view field, std::string_view picture) {
  return fmt::format(
      "Invalid date/time: please ensure that the date/time exists. Field [ {} ] should match format {}",
      field, picture);
}
// The bounds arrive as text and are printed unchanged, so the caller settles how the numbers look.
// Both count as allowed values: with "0" and "10", neither 0 nor 10 deserves this message.
inline std::string value_outside_range(std::string_view min, std::string_view max) {
  return fmt::format("Invalid value: must be greater than or equal to {} and less than or equal to {}.", min,
                     max);
}
inline std::string value_below_minimum(std::string_view min) {
  return fmt::format("Invalid value: must be greater than or equal to {}.", min);
}
inline std::string value_above_maximum(std::string_view max) {
  return fmt::format("Invalid value: must be less than or equal to {}.", max);
}

// Field actions and scripts. `number` is 1-based.
inline std::string no_page(std::uint64_t number) { return fmt::format("the document has no page {}", number); }
// The event names in parentheses are plain text and follow no list elsewhere, so a change to the
// accepted names has to be made here too.
inline std::string unknown_field_event(std::string_view name) {
  return fmt::format("unknown field event {} (keystroke, format, validate, calculate, mouse_up)", name);
}
inline constexpr std::string_view kScriptTreeHasKids =
    "the document's JavaScript name tree has kids; edit it with a full editor";

// Deleting, renaming and moving fields. `number` is 1-based.
inline std::string has_no_widget(std::string_view name, std::uint64_t number) {
  // This says that one numbered widget is absent; field_has_no_widget is the text for a field
  // without a single one.
  return fmt::format("{} has no widget {}", name, number);
}
// The limit is the largest count still allowed: with 8, the text fits a name of 9 parts but not
// one of 8.
inline std::string too_many_name_parts(std::uint64_t limit) {
  return fmt::format("field names can have at most {} parts", limit);
}
// One text covers two cases: a name that is empty as a whole, and one such as "a..b", whose middle
// part is empty.
inline constexpr std::string_view kEmptyNamePart =
    "field names can't be empty, or have an empty part between periods";
inline constexpr std::string_view kEmptyName = "field names can't be empty";
// The names given here are already quoted.
inline std::string field_exists(std::string_view quoted_name) {
  return fmt::format("a field named {} already exists", quoted_name);
}
// The first argument is the name being refused, the second the field it clashes with.
inline std::string name_beside(std::string_view quoted_name, std::string_view quoted_other) {
  return fmt::format("{} can't be used beside the field {}", quoted_name, quoted_other);
}
// The node comes first and the name to be placed under it second: "a" and "a.b" give the text that
// "a" holds a value, so "a.b" can't be put there.
inline std::string node_holds_value(std::string_view quoted_node, std::string_view quoted_name) {
  return fmt::format("{} holds a value for the fields under it, so {} can't be put there", quoted_node,
                     quoted_name);
}
// The parameter is a plain name again, not a quoted one as in the three functions above.
inline std::string export_values_in_opt(std::string_view name) {
  return fmt::format("{} lists its export values in /Opt, so its buttons can't move between groups", name);
}
inline std::string has_no_button(std::string_view name) { return fmt::format("{} has no button", name); }
inline std::string locked_unlock_first(std::string_view name) {
  return fmt::format("{} is locked: unlock it first", name);
}

// Creating fields and copying widgets.
inline constexpr std::string_view kFieldTooSmall = "the field is too small";
// Off is the PDF name for a button's unselected state, so an export value of Off could not be told
// from a button that is not chosen.
inline constexpr std::string_view kRadioExportOff = "a radio button needs an export value other than Off";
inline std::string field_has_no_widget(std::string_view name) {
  return fmt::format("{} has no widget", name);
}
inline std::string already_on_those_pages(std::string_view name) {
  return fmt::format("{} is already on those pages", name);
}
// Changing field properties.
inline constexpr std::string_view kBadFontSize = "font size must be a finite, non-negative number";
inline constexpr std::string_view kPatchAndLook = "give an appearance patch or a complete look, not both";
inline constexpr std::string_view kBadPatchColour = "appearance colours must be finite RGB values between 0 and 1";
inline constexpr std::string_view kBadBorderWidth = "border width must be between 0 and 12 points";
// The text ends in a single backslash; the source doubles it because a backslash starts an escape
// in a literal.
inline constexpr std::string_view kNotationNotStorable =
    "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\";
inline constexpr std::string_view kExportValueKind = "only check boxes and radio buttons have an export value";
// The limit counts bytes, so a value with characters beyond ASCII reaches it with fewer than 4096
// characters.
inline constexpr std::string_view kBadExportValue =
    "export value must be non-empty, at most 4096 bytes, and not Off";
inline constexpr std::string_view kExportWidgetRange = "button widget index is out of range";
inline constexpr std::string_view kNoOnState = "button has no on appearance state";
inline constexpr std::string_view kExportOptionsMismatch = "button export options do not match its widgets";
inline constexpr std::string_view kConflictingStateExports =
    "widgets with the same appearance state have conflicting export values";
inline constexpr std::string_view kExportValueTaken = "export value conflicts with another button choice";
inline constexpr std::string_view kExportAndOptions = "give export_value or options, not both";
inline constexpr std::string_view kCaptionKind = "only push buttons have a caption";
inline constexpr std::string_view kBadRotation = "rotation must be 0, 90, 180 or 270 degrees";
// A comb divides the field into as many equal cells as its character limit, so without a limit
// there is no cell width.
inline constexpr std::string_view kCombNeedsLimit = "a comb of characters needs a character limit";
inline constexpr std::string_view kBadAlignment = "alignment is 0 (left), 1 (centre) or 2 (right)";
inline constexpr std::string_view kEmptyOptionList = "a list needs at least one option";
inline constexpr std::string_view kCheckStyleKind = "only check boxes and radio buttons have a check style";
inline constexpr std::string_view kScriptsKind =
    "only text fields and drop-down lists have format, validate and calculate scripts";

}  // namespace vexa::forms::msg
