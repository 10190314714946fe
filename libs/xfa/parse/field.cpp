/*
 * Builds a Field from a field element, reading its widget, limits, items, captions, values and
 * scripts in turn. The order matters: the widget kind comes first because the numeric flag and the
 * choice list settings depend on it, and the multi-line flag comes before the scroll policy it
 * selects. Scripts, common properties, styles and values are handed to other readers. Notices
 * about the input are added to the caller's notes while reading goes on.
 */
#include "xfa/parse/field.hpp"

#include "xfa/messages.hpp"
#include "xfa/parse/border.hpp"
#include "xfa/parse/elements.hpp"
#include "xfa/parse/style.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa/parse/value.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::parse {

namespace {

// Names are matched exactly, case included; an unknown one becomes Other.
UiKind ui_kind(std::string_view name) {
  if (name == "textEdit") return UiKind::TextEdit;
  if (name == "numericEdit") return UiKind::NumericEdit;
  if (name == "dateTimeEdit") return UiKind::DateTimeEdit;
  if (name == "checkButton") return UiKind::CheckButton;
  if (name == "choiceList") return UiKind::ChoiceList;
  if (name == "button") return UiKind::Button;
  if (name == "signature") return UiKind::Signature;
  if (name == "imageEdit") return UiKind::ImageEdit;
  if (name == "barcode") return UiKind::Barcode;
  if (name == "passwordEdit") return UiKind::PasswordEdit;
  return UiKind::Other;
}

// A count of characters read from a trimmed attribute; none when absent or unreadable.
std::optional<std::uint64_t> count_attribute(const xml::Node& element, std::string_view name) {
  const std::optional<std::string_view> value = attribute(element, name);
  return value ? read_count(trim(*value)) : std::nullopt;
}

bool is_true(std::optional<std::string_view> value) { return value == "true" || value == "1"; }

// The texts of an items element's children, at most kMaxItems; `over` is
// set when there were more.
std::vector<std::string> item_texts(const xml::Node& items, bool& over) {
  std::vector<std::string> out;
  for (xml::Node n = items.first_element(); n; n = n.next_element()) {
    // The test comes before the append, so a list of exactly 1000 items is not reported and the
    // 1001st sets the flag. The flag is never cleared here, which lets two lists share it.
    if (out.size() == kMaxItems) {
      over = true;
      break;
    }
    out.push_back(element_text(n));
  }
  return out;
}

// An absent or unknown value means Open. The saved form state has its own reading, in which such a
// value changes nothing.
Access access(std::optional<std::string_view> value) {
  if (value == "readOnly") return Access::ReadOnly;
  if (value == "protected") return Access::Protected;
  if (value == "nonInteractive") return Access::NonInteractive;
  return Access::Open;
}

CaptionPlacement placement(std::optional<std::string_view> value) {
  if (value == "right") return CaptionPlacement::Right;
  if (value == "top") return CaptionPlacement::Top;
  if (value == "bottom") return CaptionPlacement::Bottom;
  if (value == "inline") return CaptionPlacement::Inline;
  return CaptionPlacement::Left;
}

// A missing holder gives a null node, and so a null script, so both cases end as none.
std::optional<Event> script_of(const xml::Node& field, std::string_view holder, std::string activity) {
  const xml::Node script = child_element(child_element(field, holder), "script");
  if (!script) return std::nullopt;
  return parse_script(script, std::move(activity));
}

}  // namespace

bool hidden_or_saved(const xml::Node& element) {
  if (element.attribute("save") == "1") return true;
  return element.attribute("presence") == "hidden";
}

Field field(const xml::Node& element, std::vector<std::string>& notes) {
  Field out;

  const xml::Node ui = child_element(element, "ui");
  xml::Node kind;
  for (xml::Node n = ui ? ui.first_element() : xml::Node(); n; n = n.next_element()) {
    // The widget is the first child of ui that is neither of these two; the picture is read
    // further down as the edit picture.
    if (n.local_name() != "extras" && n.local_name() != "picture") {
      kind = n;
      break;
    }
  }
  if (kind) {
    out.ui = ui_kind(kind.local_name());
    // The element name is kept as well, so a widget read as Other can still be told apart.
    out.ui_element = std::string(kind.local_name());
  }

  const xml::Node value = child_element(element, "value");
  std::optional<std::uint64_t> max_chars = count_attribute(child_element(value, "text"), "maxChars");
  // The second limit is asked for only when the first is absent or unreadable. A maxChars of "0"
  // therefore stops the search, and the next test turns it into no limit.
  if (!max_chars) max_chars = count_attribute(child_element(value, "exData"), "maxLength");
  if (max_chars && *max_chars > 0) out.max_chars = max_chars;

  out.events = parse_events(element);

  out.numeric = out.ui == UiKind::NumericEdit;
  // A text widget is numeric too when its value holds a float, decimal or integer. The loop stops
  // at the first such child, so a later one cannot reset the flag.
  for (xml::Node n = value ? value.first_element() : xml::Node(); n && !out.numeric; n = n.next_element()) {
    const std::string_view name = n.local_name();
    out.numeric = name == "float" || name == "decimal" || name == "integer";
  }

  std::vector<xml::Node> item_lists;
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() == "items") item_lists.push_back(n);
  }
  if (!item_lists.empty()) {
    // The shown list is the first one not marked as saved, or the first of all when every list is
    // marked. With a save="1" list followed by a plain one, the plain one is shown and the marked
    // one is saved.
    xml::Node shown = item_lists.front();
    for (const xml::Node& n : item_lists) {
      if (!hidden_or_saved(n)) {
        shown = n;
        break;
      }
    }
    xml::Node saved;
    for (const xml::Node& n : item_lists) {
      // The shown list may itself be marked, so it is left out here. A single list with save="1"
      // is thus shown, and no saved list is set.
      if (n != shown && hidden_or_saved(n)) {
        saved = n;
        break;
      }
    }
    bool over = false;
    out.items_display = item_texts(shown, over);
    if (saved) out.items_save = item_texts(saved, over);
    // The limit is compared with all notes so far, not just those about items. Both lists together
    // give at most one notice.
    if (over && notes.size() < kMaxItemNotes) {
      push_note(notes, msg::too_many_items(element.attribute("name"), kMaxItems));
    }
  }

  // A ChoiceList kind can only come from a widget element, so `kind` is not null in this block.
  if (out.ui == UiKind::ChoiceList) {
    if (const xml::Node bind = child_element(element, "bindItems")) {
      const std::string_view ref = trim(bind.attribute("ref").value_or(""));
      // Without a ref the whole binding is dropped, while a missing labelRef or valueRef is kept
      // as an empty string.
      if (!ref.empty()) {
        out.bind_items =
            BindItems{std::string(ref), std::string(trim(bind.attribute("labelRef").value_or(""))),
                      std::string(trim(bind.attribute("valueRef").value_or("")))};
      }
    }
    const std::optional<std::string_view> open = kind.attribute("open");
    // "multiSelect" sets both flags, since such a list is also always open.
    out.open_always = open == "always" || open == "multiSelect";
    out.multi_select = open == "multiSelect";
    out.text_entry = is_true(kind.attribute("textEntry"));
  }
  // Goes through the helper that accepts null, because a field may have no widget.
  out.multi_line = is_true(attribute(kind, "multiLine"));

  const xml::Node message = child_element(child_element(element, "validate"), "message");
  xml::Node message_text;
  for (xml::Node n = message ? message.first_element() : xml::Node(); n; n = n.next_element()) {
    if (n.local_name() != "text") continue;
    // The first text is only a fallback: a later one named "scriptTest" replaces it and ends the
    // search.
    if (!message_text) message_text = n;
    if (n.attribute("name") == "scriptTest") {
      message_text = n;
      break;
    }
  }
  if (message_text) {
    const std::string text = element_text(message_text);
    if (const std::string_view t = trim(text); !t.empty()) out.validate_message = std::string(t);
  }

  out.common = parse_common(element);

  out.ui_border = border(child_element(kind, "border"));
  out.ui_margin = margin(child_element(kind, "margin"));

  if (auto size = attribute(kind, "size")) {
    // A size of zero or less is ignored, like an unreadable one.
    if (auto points = measurement(*size); points && *points > 0) out.check_size = points;
  }
  out.round = attribute(kind, "shape") == "round";
  // A multi-line field is governed by the vertical policy, any other by the horizontal one.
  out.scroll_off = attribute(kind, out.multi_line ? "vScrollPolicy" : "hScrollPolicy") == "off";

  if (const xml::Node caption = child_element(element, "caption")) {
    Caption c;
    c.placement = placement(caption.attribute("placement"));
    if (auto reserve = caption.attribute("reserve")) {
      if (auto points = measurement(*reserve); points && *points > 0) c.reserve = points;
    }
    c.presence = presence(caption.attribute("presence"));
    // The local node `value` hides the function of the same name, so the call needs its namespace.
    c.value = parse::value(child_element(caption, "value"), notes);
    c.font = font(child_element(caption, "font"));
    c.para = para(child_element(caption, "para"));
    out.caption = std::move(c);
  }

  out.value = parse::value(value, notes);

  out.tool_tip = optional_text(child_element(element, "assist"), "toolTip");
  out.access = access(element.attribute("access"));
  if (ui) out.edit_picture = optional_text(ui, "picture");
  out.bind_picture = optional_text(child_element(element, "bind"), "picture");

  out.calculate = script_of(element, "calculate", "calculate");
  // The validate element serves twice: its message was read above, and its script is read here.
  out.validate = script_of(element, "validate", "validate");

  out.format_picture = optional_text(child_element(element, "format"), "picture");
  return out;
}

}  // namespace vexa::xfa::parse
