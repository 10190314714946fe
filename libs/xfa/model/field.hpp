// A field of the template: its user interface, caption, value, items,
// pictures, scripts and access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xfa/border.hpp"
#include "xfa/box.hpp"
#include "xfa/model/node.hpp"
#include "xfa/style.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa {

enum class UiKind : std::uint8_t {
  TextEdit = 0,
  NumericEdit = 1,
  DateTimeEdit = 2,
  CheckButton = 3,
  ChoiceList = 4,
  Button = 5,
  Signature = 6,
  ImageEdit = 7,
  Barcode = 8,
  PasswordEdit = 9,
  Other = 10,
};

enum class Access : std::uint8_t { Open = 0, ReadOnly = 1, Protected = 2, NonInteractive = 3 };

enum class CaptionPlacement : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3, Inline = 4 };

struct Caption {
  std::optional<double> reserve;
  CaptionPlacement placement = CaptionPlacement::Left;
  Presence presence = Presence::Visible;
  Font font;
  Para para;
  Value value;
  friend bool operator==(const Caption&, const Caption&) = default;
};

// Where a choice list takes its items from the data: `ref` names the data
// nodes (a path such as $record.languages.language[*]), and each gives the
// shown text at `label_ref` and the saved value at `value_ref` below it.
struct BindItems {
  std::string ref;
  std::string label_ref;
  std::string value_ref;
  friend bool operator==(const BindItems&, const BindItems&) = default;
};

struct Field {
  NodeCommon common;
  UiKind ui = UiKind::TextEdit;
  // The local name of the ui's kind element ("textEdit", "choiceList",
  // ...); empty where the template's field has none.
  std::string ui_element;
  // From the ui's kind element.
  OptionalBox<Border> ui_border;
  Margin ui_margin;
  std::optional<double> check_size;
  bool round = false;
  bool multi_line = false;
  bool scroll_off = false;
  // Choice lists only.
  bool open_always = false;
  bool multi_select = false;
  bool text_entry = false;
  // None: no limit.
  std::optional<std::uint64_t> max_chars;
  bool numeric = false;
  OptionalBox<Caption> caption;
  Value value;
  // The shown items of a choice list or the states of a check button, and
  // the values saved for them.
  std::vector<std::string> items_display;
  std::vector<std::string> items_save;
  // Choice lists whose items come from the data.
  std::optional<BindItems> bind_items;
  std::vector<Event> events;
  std::optional<Event> calculate;
  std::optional<Event> validate;
  std::optional<std::string> validate_message;
  std::optional<std::string> tool_tip;
  std::optional<std::string> edit_picture;
  std::optional<std::string> bind_picture;
  std::optional<std::string> format_picture;
  Access access = Access::Open;
  friend bool operator==(const Field&, const Field&) = default;
};

}  // namespace vexa::xfa
