// The records through which the program sees an interactive form: the form
// as read, its terminal fields with their widgets, the kinds of fields,
// values to be set, object references and the error of form operations.
//
// Only forms::read_form builds Form, Field and Widget. They are plain owned
// values: a snapshot of the document at the moment of reading, holding no
// reference into it; callers read the form again after every change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cos/error.hpp"
#include "cos/object.hpp"
#include "forms/af/records.hpp"

namespace vexa::forms {

// The reference of an indirect object as the form code keys it.
struct ObjRef {
  std::uint32_t num = 0;
  std::uint16_t generation = 0;

  cos::ObjectId id() const { return {num, generation}; }
  static ObjRef of(cos::ObjectId id) { return {id.number, id.generation}; }
  friend bool operator==(const ObjRef&, const ObjRef&) = default;
  friend auto operator<=>(const ObjRef&, const ObjRef&) = default;
};

struct ObjRefHash {
  std::size_t operator()(const ObjRef& r) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{r.num} << 16) | r.generation);
  }
};

// "ObjRef { num: 12, generation: 0 }", the form in which messages show a reference.
std::string ref_text(ObjRef ref);

// Field flag bits (Ff) the kinds and behaviour depend on.
namespace flag {
inline constexpr std::uint32_t ReadOnly = 1u << 0;
inline constexpr std::uint32_t Required = 1u << 1;
inline constexpr std::uint32_t NoExport = 1u << 2;
inline constexpr std::uint32_t Multiline = 1u << 12;
inline constexpr std::uint32_t Password = 1u << 13;
inline constexpr std::uint32_t NoToggleToOff = 1u << 14;
inline constexpr std::uint32_t Radio = 1u << 15;
inline constexpr std::uint32_t Pushbutton = 1u << 16;
inline constexpr std::uint32_t Combo = 1u << 17;
inline constexpr std::uint32_t Edit = 1u << 18;
inline constexpr std::uint32_t Sort = 1u << 19;
inline constexpr std::uint32_t FileSelect = 1u << 20;
inline constexpr std::uint32_t MultiSelect = 1u << 21;
inline constexpr std::uint32_t DoNotSpellCheck = 1u << 22;
inline constexpr std::uint32_t DoNotScroll = 1u << 23;
inline constexpr std::uint32_t Comb = 1u << 24;
inline constexpr std::uint32_t RadiosInUnison = 1u << 25;
inline constexpr std::uint32_t CommitOnSelChange = 1u << 26;
}  // namespace flag

enum class FieldKind : std::uint8_t { Text = 0, CheckBox = 1, Radio = 2, PushButton = 3, Combo = 4, List = 5, Signature = 6 };

// "Text", "CheckBox", ...: the name a message shows for a kind.
std::string_view kind_name(FieldKind kind);

// The kind of a terminal field from its inherited FT and Ff; none for any
// other FT or no FT.
std::optional<FieldKind> kind_of(std::string_view field_type, std::uint32_t flags);

// A value a caller asks to put into a field. Reading never produces one.
namespace value {
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Check {
  bool on = false;
  friend bool operator==(const Check&, const Check&) = default;
};
struct Radio {
  std::optional<std::string> option;  // none clears the group
  friend bool operator==(const Radio&, const Radio&) = default;
};
struct Choice {
  std::vector<std::string> items;
  friend bool operator==(const Choice&, const Choice&) = default;
};
}  // namespace value
using FieldValue = std::variant<value::Text, value::Check, value::Radio, value::Choice>;

// A text between double quotes, as messages show names and values: a
// quote or backslash gets a backslash before it, tab, carriage return, line
// feed and NUL are written \t, \r, \n and \0, other control characters
// \u{hex}.
std::string quoted(std::string_view text);

// `Check(true)`, `Radio(None)`, `Text("a\"b")`, `Choice(["x", "y"])`.
std::string value_text(const FieldValue& value);

// What a push button does, recognised so that a press can be carried out
// without a script engine.
namespace action {
struct ResetForm {
  bool exclude = false;
  std::vector<std::string> fields;
  friend bool operator==(const ResetForm&, const ResetForm&) = default;
};
struct Named {
  std::string name;
  friend bool operator==(const Named&, const Named&) = default;
};
struct Uri {
  std::string uri;
  friend bool operator==(const Uri&, const Uri&) = default;
};
struct GoToPage {
  std::uint64_t page = 0;  // 0-based
  friend bool operator==(const GoToPage&, const GoToPage&) = default;
};
struct Hide {
  bool hide = true;
  std::vector<std::string> fields;
  friend bool operator==(const Hide&, const Hide&) = default;
};
enum class OcgState : std::uint8_t { On = 0, Off = 1, Toggle = 2 };
struct SetOcgState {
  bool preserve_rb = true;
  std::vector<std::pair<OcgState, std::optional<ObjRef>>> states;
  friend bool operator==(const SetOcgState&, const SetOcgState&) = default;
};
struct Alert {
  std::string message;
  friend bool operator==(const Alert&, const Alert&) = default;
};
struct SubmitForm {
  std::string target;
  friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
};
struct ImagePicker {
  friend bool operator==(const ImagePicker&, const ImagePicker&) = default;
};
struct Script {
  std::string text;  // trimmed
  friend bool operator==(const Script&, const Script&) = default;
};
}  // namespace action
using ButtonAction = std::variant<action::ResetForm, action::Named, action::Uri, action::GoToPage, action::Hide,
                                  action::SetOcgState, action::Alert, action::SubmitForm, action::ImagePicker,
                                  action::Script>;

// One /Opt entry; `label` equals `value` when the entry is a single text.
struct FieldOption {
  std::string value;
  std::string label;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

// The sources of the trigger scripts (AA F, K, V, C) that are present, not
// blank and not recognised natively.
struct FieldScripts {
  std::optional<std::string> format;
  std::optional<std::string> keystroke;
  std::optional<std::string> validate;
  std::optional<std::string> calculate;
  friend bool operator==(const FieldScripts&, const FieldScripts&) = default;
};

// The layout figures of a list box's item list.
struct ListMetrics {
  std::uint64_t top_index = 0;
  double inset = 0;
  double line_height = 0;
  double font_size = 12;
  friend bool operator==(const ListMetrics&, const ListMetrics&) = default;
};

inline constexpr std::uint64_t kNoTabIndex = std::numeric_limits<std::uint64_t>::max();

// One widget annotation of a field.
struct Widget {
  ObjRef object;                        // the annotation (the field node for a merged field and widget)
  std::optional<std::uint64_t> page;    // 0-based: the first page whose /Annots lists it
  std::array<double, 4> rect{};         // normalised x0 <= x1, y0 <= y1; zeros when unusable
  std::uint64_t tab_index = kNoTabIndex;  // position in the form's tab order; unset off every page
  int rotation = 0;                     // MK /R: 0, 90, 180 or 270
  std::optional<std::string> on_state;  // check boxes and radios: first AP /N key other than Off
  std::optional<std::string> state;     // AS, when a name
  std::optional<std::string> caption;   // push buttons: MK /CA
  std::optional<ListMetrics> list_box;  // list boxes only
  bool locked = false;
  bool hidden = false;  // Hidden or NoView
  bool read_only = false;
  bool round = false;

  Widget clone() const { return *this; }
  friend bool operator==(const Widget&, const Widget&) = default;
};

// One terminal field.
struct Field {
  std::string name;  // fully qualified
  FieldKind kind = FieldKind::Text;
  std::uint32_t flags = 0;
  ObjRef object;
  std::vector<std::string> values;
  std::vector<std::string> default_values;
  std::vector<FieldOption> options;
  std::optional<std::uint64_t> max_length;
  std::int64_t alignment = 0;
  std::string default_appearance = "/Helv 0 Tf 0 g";
  std::optional<std::string> tooltip;
  std::vector<Widget> widgets;
  std::optional<ButtonAction> button_action;
  af::FormatSpec format;
  std::optional<af::Range> validate;
  af::Calculation calculate;  // calc::None when no calculation is recognised
  std::vector<std::string> unsupported_scripts;  // "format", "keystroke", "validate", "calculate"
  FieldScripts scripts;

  // The values as data files carry them: for a check box or radio group,
  // a widget's on state becomes its /Opt export value when /Opt has one
  // entry per widget (field_values.cpp).
  std::vector<std::string> value_texts() const;
  // The on state of the widget that a value (a state or an export value)
  // selects, borrowed from the widget.
  std::optional<std::string_view> state_for_value(std::string_view value) const;
  // A text field with the Password flag: its value stays out of every file
  // and every answer to a caller.
  bool is_password() const { return kind == FieldKind::Text && (flags & flag::Password) != 0; }

  Field clone() const { return *this; }
  friend bool operator==(const Field&, const Field&) = default;
};

// Whether two readings of a field calculate alike: the same recognised
// calculation and the same custom calculate script.
bool calculates_alike(const Field& a, const Field& b);

// The terminal fields of a document in the order of reading: the /Fields
// trees depth-first, then the fields found only through page annotations,
// whose count is `omitted`.
struct Form {
  std::vector<Field> fields;
  std::uint64_t omitted = 0;
};

// What one read of the form read, by what needed it: the objects that
// shape the form (the form dictionary and its /Fields, the nodes above the
// fields, the widgets through which fields that /Fields omits were found,
// the catalog), and for each terminal field the objects its own reading
// needed. Numbers only, as cos::Document::changed_since gives them.
struct FormReads {
  // Ascending, each once.
  std::vector<std::uint32_t> shape;
  // (object number, position of the field in the form), ascending.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
};

// The error of the form operations that can fail (reading cannot).
class FormError {
 public:
  enum class Kind : std::uint8_t { NoFields, NoSuchField, ReadOnly, Invalid, FormatRejected, Object };

  static FormError no_fields() { return FormError(Kind::NoFields); }
  static FormError no_such_field(std::string name) { return FormError(Kind::NoSuchField, std::move(name)); }
  static FormError no_such_field(ObjRef ref) { return FormError(Kind::NoSuchField, ref_text(ref)); }
  static FormError read_only(std::string name) { return FormError(Kind::ReadOnly, std::move(name)); }
  static FormError invalid(std::string message) { return FormError(Kind::Invalid, std::move(message)); }
  static FormError format_rejected(std::string message) {
    return FormError(Kind::FormatRejected, std::move(message));
  }
  static FormError object(cos::Error error) {
    FormError e(Kind::Object);
    e.cos_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const cos::Error& cos_error() const { return cos_; }
  std::string fmt() const;

  friend bool operator==(const FormError&, const FormError&) = default;

 private:
  explicit FormError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  cos::Error cos_;
};

}  // namespace vexa::forms
