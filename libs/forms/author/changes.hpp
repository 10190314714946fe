// One change of a form field's properties: every member says what to
// change and is empty (or the "not given" value) when that property stays
// as it is. The tools that set field properties and actions, and field
// detection, build these records; set_field_properties applies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "forms/fill/actions.hpp"
#include "forms/af/records.hpp"

namespace vexa::forms::author {

// Red, green and blue, each meant to lie in 0..1.
using Rgb = std::array<double, 3>;

// The standard field fonts, by the resource name written into /DA.
enum class FieldFont : std::uint8_t { Helvetica = 0, Times = 1, Courier = 2, NotGiven = 255 };
// Border styles, written as /BS /S.
enum class BorderStyle : std::uint8_t { Solid = 0, Dashed = 1, Beveled = 2, Inset = 3, Underline = 4, NotGiven = 255 };
// The mark a check box or radio button shows when on, written as /MK /CA.
enum class CheckStyle : std::uint8_t { Check = 0, Circle = 1, Cross = 2, Diamond = 3, Square = 4, Star = 5, NotGiven = 255 };

// "Helv", "TiRo", "Cour"; empty for NotGiven.
std::string_view font_resource(FieldFont font);
// "S", "D", "B", "I", "U"; empty for NotGiven.
std::string_view border_style_name(BorderStyle style);
// The ZapfDingbats character of a check style: "4", "l", "8", "u", "n",
// "H"; empty for NotGiven.
std::string_view check_style_char(CheckStyle style);

// A colour entry of /MK: left as it is, removed, or set.
namespace colour {
struct Keep {
  friend bool operator==(const Keep&, const Keep&) = default;
};
struct None {
  friend bool operator==(const None&, const None&) = default;
};
}  // namespace colour
using ColourChange = std::variant<colour::Keep, colour::None, Rgb>;

// A partial change of every widget's look.
struct AppearancePatch {
  std::optional<double> width;  // border width in points
  std::optional<Rgb> text_color;
  ColourChange border = colour::Keep{};
  ColourChange fill = colour::Keep{};
  std::optional<FieldFont> font;
  std::optional<BorderStyle> style;
  friend bool operator==(const AppearancePatch&, const AppearancePatch&) = default;
};

// A complete look for every widget.
struct FieldLook {
  std::optional<Rgb> border;
  std::optional<Rgb> fill;
  double width = 1;
  Rgb text_color{0, 0, 0};
  FieldFont font = FieldFont::Helvetica;
  BorderStyle style = BorderStyle::Solid;
  friend bool operator==(const FieldLook&, const FieldLook&) = default;
};

// Field-flag bits to set (on) or clear (off) in /Ff.
struct FlagChange {
  std::uint32_t mask = 0;
  bool on = true;
  friend bool operator==(const FlagChange&, const FlagChange&) = default;
};

// A new rectangle of one widget (0-based index), in PDF user space.
struct WidgetRect {
  std::uint64_t widget = 0;
  std::array<double, 4> rect{};
  friend bool operator==(const WidgetRect&, const WidgetRect&) = default;
};
// A new rotation of one widget, counter-clockwise degrees.
struct WidgetRotation {
  std::uint64_t widget = 0;
  std::int64_t degrees = 0;
  friend bool operator==(const WidgetRotation&, const WidgetRotation&) = default;
};
// A text tied to one widget: a push button's caption, a check box's or
// radio button's export value.
struct WidgetText {
  std::uint64_t widget = 0;
  std::string text;
  friend bool operator==(const WidgetText&, const WidgetText&) = default;
};

// The character limit of a text field: no limit, or a limit.
struct NoLimit {
  friend bool operator==(const NoLimit&, const NoLimit&) = default;
};
using MaxLengthChange = std::variant<NoLimit, std::uint64_t>;

// The default value: cleared, or a text.
struct Cleared {
  friend bool operator==(const Cleared&, const Cleared&) = default;
};
using DefaultChange = std::variant<Cleared, std::string>;

// Field flags by name, as the tools give them.
inline constexpr std::uint32_t kFlagReadOnly = 0x1;
inline constexpr std::uint32_t kFlagRequired = 0x2;
inline constexpr std::uint32_t kFlagMultiline = 0x1000;
inline constexpr std::uint32_t kFlagPassword = 0x2000;
inline constexpr std::uint32_t kFlagFileSelect = 0x100000;
inline constexpr std::uint32_t kFlagSpellCheckOff = 0x400000;
inline constexpr std::uint32_t kFlagScrollOff = 0x800000;
inline constexpr std::uint32_t kFlagComb = 0x1000000;
inline constexpr std::uint32_t kFlagRichText = 0x2000000;
inline constexpr std::uint32_t kFlagCombo = 0x20000;
inline constexpr std::uint32_t kFlagEdit = 0x40000;
inline constexpr std::uint32_t kFlagSort = 0x80000;
inline constexpr std::uint32_t kFlagMultiSelect = 0x200000;
inline constexpr std::uint32_t kFlagCommitOnSelChange = 0x4000000;
// The annotation flag Locked of a widget's /F.
inline constexpr std::uint32_t kAnnotLocked = 128;

struct FieldChanges {
  std::optional<double> font_size;  // 0 means automatic size
  std::optional<WidgetRect> rect;
  std::optional<std::uint64_t> align;  // 0 left, 1 centre, 2 right
  std::optional<WidgetRotation> rotation;
  std::optional<MaxLengthChange> max_length;
  std::optional<FieldLook> look;
  std::optional<AppearancePatch> appearance;
  // The empty range (no value inside) removes the validate script.
  std::optional<std::optional<af::Range>> validate;
  std::vector<FlagChange> flags;
  std::optional<std::string> name;
  std::optional<std::string> tooltip;  // empty removes /TU
  std::optional<std::vector<std::string>> options;
  std::optional<std::vector<FieldAction>> actions;
  std::optional<WidgetText> caption;
  std::optional<WidgetText> export_value;
  std::optional<DefaultChange> default_value;
  std::optional<af::Calculation> calculate;  // calc::None removes it
  std::optional<af::FormatSpec> format;      // format::None removes both scripts
  std::optional<bool> read_only;
  std::optional<bool> required;
  std::optional<bool> multiline;
  std::optional<bool> locked;
  std::optional<CheckStyle> check_style;

  friend bool operator==(const FieldChanges&, const FieldChanges&) = default;
};

// Whether two records change the same properties in the same way; the
// empty record FieldChanges{} stands for a change that changes nothing.
bool field_props_equal(const FieldChanges& a, const FieldChanges& b);

}  // namespace vexa::forms::author
