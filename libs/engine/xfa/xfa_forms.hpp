// The engine's hold on a laid-out XFA form as an ordinary one: turning it
// into a plain AcroForm (the XFA taken out, the pages and fields kept),
// drawing the fields of a fresh layout, and laying the form out again when
// a multi-line text field's text decides its size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "engine/session.hpp"
#include "forms/fields/model.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::forms {

namespace msg {

inline constexpr std::string_view kNotXfa = "this document is not an XFA form";
inline constexpr std::string_view kNotLaidOut =
    "this dynamic XFA form was not laid out, so there is no static form to keep";
// Every notice of a removal begins so; the session keeps these notices
// among the last edit's warnings after later edits.
inline constexpr std::string_view kRemovedPrefix = "XFA removed: ";
std::string values_differ(std::uint64_t fields);

// A field whose value holds a character its font cannot draw: the field's
// name, the character escaped, its code point.
inline constexpr std::string_view kUndrawnCharacter =
    "form field {} holds \"{}\" (U+{:04X}), which its font can't draw: it shows ? in its place";
// Unexpected failures of the XFA steps of an edit, with the failure's text.
inline constexpr std::string_view kXfaWriteFailed = "writing the XFA data failed unexpectedly ({})";
inline constexpr std::string_view kScriptsFailed = "the form's scripts failed unexpectedly ({})";
inline constexpr std::string_view kXfaTextLayoutFailed = "laying out the XFA text failed unexpectedly ({})";

}  // namespace msg

// The failure of an edit whose XFA step failed unexpectedly, carrying the
// failure's message: writing the XFA data back and laying the XFA text out
// again fail the write; a script batch fails with the text alone.
Error xfa_write_failed(std::string_view message);
Error scripts_failed(std::string_view message);
Error xfa_text_layout_failed(std::string_view message);

// The field flag of a multi-line text field.
inline constexpr std::uint32_t kMultiLineFlag = 4096;

// The edit that makes an XFA form an ordinary one. A dynamic form without a
// layout is laid out into the model first and its fields drawn; then the
// XFA is taken out. Fails with Failed for a document without XFA or a form
// that cannot be laid out.
std::expected<void, Error> convert_xfa_to_static(cos::Document& model, EditContext& context);

// Takes the XFA out of a laid-out form, keeping its pages and fields, and
// appends to the context's warnings what was lost: the removal's notices
// and the number of fields whose value differs from the form's XFA data.
std::expected<void, Error> drop_xfa(cos::Document& model, EditContext& context);

// Draws every field again after a layout, signed signature fields apart;
// the first failure gives "{name}: {error}". Answers the form it drew
// from, whose fields and widgets the redraw leaves as they were.
std::expected<vexa::forms::Form, std::string> refresh_after_layout(cos::Document& model);

// The state of a radio group that a data option selects: the state of the
// widget whose on value (SVOn) it is, else the state the form model finds
// for it, else the option itself.
std::string radio_state(const cos::Document& model, const vexa::forms::Field& field,
                        const std::string& option);

// The SOM path a field object carries (SVSom), or none.
std::optional<std::string> field_som(const cos::Document& model, cos::ObjectId field);

// What relayout_xfa_text did.
struct TextRelayout {
  struct NothingDone {};
  struct LaidOut {
    std::vector<std::string> notices;
  };
  struct Failed {
    std::string message;
  };
  std::variant<NothingDone, LaidOut, Failed> outcome;
};

// Lays a laid-out form out again when one of its multi-line text fields is
// bound to a multi-line XFA text field without a height of its own, so
// that the pages follow the new text; the first such field decides, and
// the fields are drawn again. `form` is the template to lay out (read from
// the model when none is given). Never fails by itself.
TextRelayout relayout_xfa_text(cos::Document& model, const xfa::Template* form,
                               const vexa::forms::Form& fields);

}  // namespace vexa::engine::forms
