// The AcroForm field that a laid-out field's widget becomes: its type,
// value, options, flags, appearance states, actions and scripts, and the
// parent fields that radio groups and signatures with a dotted path need.
#include "xfa/write/field_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cos/utf8.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/words.hpp"
#include "xfa/write/page_content.hpp"
#include "xfa/write/page_writer.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {
namespace {

using layout::FieldItem;
using layout::FieldKindTag;

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }
cos::Object name(std::string_view bytes) { return cos::Object::name(bytes); }

// A size of an appearance box: finite and not negative.
double box_side(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// The non-empty lines of a text, a carriage return before each line feed
// dropped.
std::vector<std::string_view> value_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The bound includes the text's end, where a last empty line is read and dropped. "a\r\n\nb"
  // yields "a" and "b". The views point into the given text, which must outlive them.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void set_alignment(cos::Dictionary& widget, const FieldItem& field) {
  // Only 1 (centred) and 2 (right) are written; any other value leaves Q out, so the default
  // alignment applies.
  if (field.h_align == 1 || field.h_align == 2) widget.set("Q", cos::Object::integer(field.h_align));
}

// N with the on state and Off, each an empty appearance of the widget's size.
cos::Object check_appearances(PageWriteContext& context, const FieldItem& field, const std::string& on) {
  const double w = box_side(field.box.w);
  const double h = box_side(field.box.h);
  cos::Dictionary normal;
  // The key must be the very name the widget's AS carries, since a viewer picks the appearance to
  // show by that name.
  normal.set(on, cos::Object::reference(empty_appearance(context.document, w, h)));
  normal.set("Off", cos::Object::reference(empty_appearance(context.document, w, h)));
  cos::Dictionary appearances;
  appearances.set("N", cos::Object::dictionary(std::move(normal)));
  return cos::Object::dictionary(std::move(appearances));
}

// The fixed scripts of a date field, which format and check what is typed
// with the field's picture; none when the picture is too long to quote.
std::optional<cos::Dictionary> date_scripts(std::string_view picture) {
  // The limit counts the bytes of the picture before quoting, which can make it longer.
  if (picture.size() > kMaxDatePictureBytes) return std::nullopt;
  const std::string quoted = quote_script_string(picture);
  // A picture with characters outside ASCII makes the script a UTF-16 text
  // string, as viewers read the JS of an action.
  const auto script = [](std::string text) {
    // The action comes from js_action; its JS entry is then replaced by the encoded form of the
    // same text.
    cos::Dictionary action = js_action(text);
    action.set("JS", cos::Object::string(cos::encode_text_string(text)));
    return action;
  };
  cos::Dictionary scripts;
  // Under AA, viewers run F to format the value for display and K on each keystroke and on commit.
  scripts.set("F", cos::Object::dictionary(script(fmt::format("AFDate_FormatEx({});", quoted))));
  scripts.set("K", cos::Object::dictionary(script(fmt::format("AFDate_KeystrokeEx({});", quoted))));
  return scripts;
}

// Fills in the widget of a text, password or date field. The flags are returned, not written to
// the widget, as in the other writers below.
std::uint64_t write_text(const FieldItem& field, cos::Dictionary& widget) {
  widget.set("FT", name("Tx"));
  // A limit above kMaxFieldLength is lowered to it; without a limit there is no MaxLen.
  if (field.max_chars)
    widget.set("MaxLen",
               cos::Object::integer(static_cast<std::int64_t>(std::min(*field.max_chars, kMaxFieldLength))));
  set_alignment(widget, field);
  if (field.value) widget.set("V", text_string(*field.value));
  if (field.default_value) widget.set("DV", text_string(*field.default_value));
  if (field.kind.tag == FieldKindTag::Date)
    if (std::optional<cos::Dictionary> scripts = date_scripts(field.kind.picture))
      widget.set("AA", cos::Object::dictionary(std::move(*scripts)));
  // The flags are summed rather than combined with a bitwise or, so each bit may be added only
  // once.
  std::uint64_t flags = field.read_only ? field_flags::kReadOnly : 0;
  if (field.multi_line) flags += field_flags::kMultiline;
  if (field.kind.tag == FieldKindTag::Password) flags += field_flags::kPassword;
  if (field.scroll_off) flags += field_flags::kDoNotScroll;
  return flags;
}

// Writes a drop-down or list box: all options first, then the value, then the indexes of the
// selected options, which are found through the map built along with the options.
std::uint64_t write_choice(const FieldItem& field, cos::Dictionary& widget) {
  const auto& kind = field.kind;
  widget.set("FT", name("Ch"));
  cos::Array options;
  options.reserve(kind.items.size());
  // The first item exporting each value, for the selection.
  std::unordered_map<std::string_view, std::int64_t> first_item;
  for (std::size_t i = 0; i < kind.items.size(); ++i) {
    const auto& [exported, shown] = kind.items[i];
    // An item whose exported and shown texts agree is a single string; otherwise it is a pair,
    // exported value first, as Opt requires.
    if (exported == shown)
      options.push_back(text_string(shown));
    else
      options.push_back(cos::Object::array({text_string(exported), text_string(shown)}));
    // try_emplace keeps the earliest index: with items exporting A, B, A, the value A selects
    // index 0. The keys are views into the field's items, which stay unchanged while the map is
    // used.
    first_item.try_emplace(exported, static_cast<std::int64_t>(i));
  }
  widget.set("Opt", cos::Object::array(std::move(options)));
  std::uint64_t flags = 0;
  // Without the combo flag the field is a list box. The edit flag has a meaning only together with
  // it, so text entry is ignored for a list that is always open.
  if (!kind.open_always) {
    flags += field_flags::kCombo;
    if (kind.text_entry) flags += field_flags::kEdit;
  }
  if (field.read_only) flags += field_flags::kReadOnly;
  if (kind.multi_select) flags += field_flags::kMultiSelect;
  set_alignment(widget, field);
  if (field.value) {
    widget.set("V", value_object(kind.multi_select, *field.value));
    const std::vector<std::string_view> selected =
        kind.multi_select ? value_lines(*field.value) : std::vector<std::string_view>{*field.value};
    std::vector<std::int64_t> indexes;
    for (std::string_view text : selected)
      if (const auto found = first_item.find(text); found != first_item.end())
        indexes.push_back(found->second);
    if (!indexes.empty()) {
      std::sort(indexes.begin(), indexes.end());
      indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
      cos::Array array;
      array.reserve(indexes.size());
      for (std::int64_t index : indexes) array.push_back(cos::Object::integer(index));
      widget.set("I", cos::Object::array(std::move(array)));
    }
  }
  if (field.default_value) widget.set("DV", value_object(kind.multi_select, *field.default_value));
  return flags;
}

// The parts of a signature's path when it can go under parent fields: 2 to
// 31 parts, none empty, no prefix taken by a field of another kind.
std::optional<std::vector<std::string_view>> parent_parts(const PageWriteContext& context,
                                                          std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // Stops splitting as soon as there are too many parts, so a path with very many dots is not
    // collected in full.
    if (parts.size() > kMaxParentParts) return std::nullopt;
    const std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < kMinParentParts || parts.size() > kMaxParentParts) return std::nullopt;
  if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); }))
    return std::nullopt;
  std::size_t prefix_end = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Adds the part and the dot before it: for "a.bc.d" the prefixes end at 1, 4 and 6, giving
    // "a", "a.bc" and the whole path.
    prefix_end += (i == 0 ? 0 : 1) + parts[i].size();
    const std::string prefix(path.substr(0, prefix_end));
    // A parent made for an earlier signature is in names_in_use too, so it is accepted here before
    // that check. The last part gets no such exception: the full path must be free.
    if (i + 1 < parts.size() && context.shared_fields.contains(prefix)) continue;
    if (context.names_in_use.contains(prefix)) return std::nullopt;
  }
  return parts;
}

// Writes a signature field and, when its dotted path allows, hangs it below parent fields shared
// with other signatures. When parent_parts refuses the path, the entry keeps its default
// ownership, and a signature carried over is still in place because V and AP are set first.
FieldEntry write_signature(PageWriteContext& context, const FieldItem& field, cos::Dictionary& widget) {
  FieldEntry entry;
  entry.flags = field.read_only ? field_flags::kReadOnly : 0;
  widget.set("FT", name("Sig"));
  if (const auto kept = context.signatures.find(field.path); kept != context.signatures.end()) {
    widget.set("V", kept->second.value);
    if (kept->second.appearance) widget.set("AP", *kept->second.appearance);
    // A signature carried over stays read-only whatever the form says.
    entry.flags = field_flags::kReadOnly;
  }
  const std::optional<std::vector<std::string_view>> parts = parent_parts(context, field.path);
  if (!parts) return entry;

  std::string prefix;
  std::optional<cos::ObjectId> parent;
  // Walks every part but the last. For "a.b.Sig" it makes "a" as a top-level field and "a.b" as
  // its kid; a later "a.b.Date" finds both and makes nothing new.
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    std::string previous = prefix;
    prefix = i == 0 ? std::string((*parts)[i]) : fmt::format("{}.{}", prefix, (*parts)[i]);
    if (const auto found = context.shared_fields.find(prefix); found != context.shared_fields.end()) {
      parent = found->second.field;
      continue;
    }
    cos::Dictionary node;
    node.set("T", text_string((*parts)[i]));
    // Kids starts empty; the ids of the children are gathered in the context's shared_fields
    // instead.
    node.set("Kids", cos::Object::array({}));
    node.set("SVXfaNode", cos::Object::boolean(true));
    if (parent) node.set("Parent", cos::Object::reference(*parent));
    const cos::ObjectId id{add_object(context.document, cos::Object::dictionary(std::move(node))), 0};
    // The previous prefix was found or made in the step before.
    if (parent)
      context.shared_fields.at(previous).kids.push_back(id);
    else
      context.fields.push_back(id);
    // Both records are needed: shared_fields lets later signatures reuse this node, while
    // names_in_use marks its full name as taken.
    context.shared_fields.emplace(prefix, FieldGroup{id, {}});
    context.names_in_use.insert(prefix);
    parent = id;
  }
  // The widget's own name is the last part alone, since viewers build the full name by joining the
  // names of the parents. The parent is set here because a path that passed parent_parts has at
  // least two parts.
  widget.set("T", text_string(parts->back()));
  widget.set("Parent", cos::Object::reference(*parent));
  entry.own_field = false;
  entry.parent_key = prefix;
  return entry;
}

std::uint64_t write_check(PageWriteContext& context, const FieldItem& field, cos::Dictionary& widget) {
  widget.set("FT", name("Btn"));
  // One name serves V, AS and the appearance key, which must agree for the on state to show.
  const std::string on = state_name(field.kind.on_value);
  // Whether a value is present decides the state; its text is not looked at.
  const std::string_view state = field.value ? std::string_view(on) : std::string_view("Off");
  widget.set("V", name(state));
  widget.set("AS", name(state));
  // A default that is not the on state writes no DV at all.
  if (field.default_value && data::is_on(*field.default_value, on)) widget.set("DV", name(on));
  widget.set("AP", check_appearances(context, field, on));
  cos::Array items;
  items.reserve(field.export_values.size());
  for (const std::string& value : field.export_values) items.push_back(text_string(value));
  widget.set("SVItems", cos::Object::array(std::move(items)));
  return field.read_only ? field_flags::kReadOnly : 0;
}

// Makes the widget a kid of its radio group. The first member seen creates the group field, so the
// group's default appearance and SVSom come from that member; later members only join it.
FieldEntry write_radio(PageWriteContext& context, const FieldItem& field, cos::Dictionary& widget) {
  const std::string& group_name = field.kind.group;
  auto group = context.groups.find(group_name);
  if (group == context.groups.end()) {
    const std::size_t dot = field.path.rfind('.');
    // The path without its last part: "form.page.r1" gives "form.page", and a path without a dot
    // is used whole.
    const std::string_view group_path =
        dot == std::string::npos ? std::string_view(field.path) : std::string_view(field.path).substr(0, dot);
    cos::Dictionary node;
    node.set("FT", name("Btn"));
    // With NoToggleToOff, clicking the selected button leaves it on, so a choice once made can
    // change but not be cleared by a click.
    node.set("Ff", cos::Object::integer(
                       static_cast<std::int64_t>(field_flags::kRadio + field_flags::kNoToggleToOff)));
    node.set("T", text_string(group_name));
    // The group starts as Off; the state of a member that is on is recorded in the context's
    // group_values, not in this object.
    node.set("V", name("Off"));
    node.set("DA", cos::Object::string(
                       da_string(field.family, field.bold, field.italic, field.font_size, field.color)));
    node.set("Kids", cos::Object::array({}));
    node.set("SVSom", text_string(group_path));
    const cos::ObjectId id{add_object(context.document, cos::Object::dictionary(std::move(node))), 0};
    group = context.groups.emplace(group_name, FieldGroup{id, {}}).first;
    context.fields.push_back(id);
    // Counted once, when the group is made, so a group of five buttons adds one field here.
    ++context.field_count;
  }
  widget.set("Parent", cos::Object::reference(group->second.field));
  widget.set("SVOn", text_string(field.kind.on_value));
  const std::string on = state_name(field.kind.on_value);
  widget.set("AS", name(field.value ? std::string_view(on) : std::string_view("Off")));
  // A later member that is on takes the group's value over.
  if (field.value) context.group_values[group_name] = on;
  widget.set("AP", check_appearances(context, field, on));
  // The group carries the default appearance.
  widget.remove("DA");
  FieldEntry entry;
  entry.flags = field.read_only ? field_flags::kReadOnly : 0;
  // The group is the field and this widget only a kid of it, so it must not be listed as a field
  // of its own.
  entry.own_field = false;
  return entry;
}

// The target of a button that opens a link, trimmed: a web address with a
// host or a mail address; none for anything else.
std::optional<std::string> button_link(std::string_view url) {
  const std::string_view target = trim(url);
  if (!is_link_target(target)) return std::nullopt;
  return std::string(target);
}

void note_refused_link(PageWriteContext& context) {
  // The context remembers that the warning was given, so many refused links leave a single one.
  if (context.noted_refused_button_link) return;
  context.noted_refused_button_link = true;
  context.warnings.push_back(layout::msg::button_link_refused());
}

// Writes a push button, with its label in the caller's mk dictionary and at most one action on the
// widget.
std::uint64_t write_button(PageWriteContext& context, const FieldItem& field, cos::Dictionary& widget,
                           cos::Dictionary& mk) {
  widget.set("FT", name("Btn"));
  mk.set("CA", text_string(field.kind.label));
  const std::uint64_t flags = (field.read_only ? field_flags::kReadOnly : 0) + field_flags::kPushbutton;
  // A button without an action is still a complete push button, label and flags included.
  if (!field.action) return flags;
  const auto named = [](std::string_view action) {
    cos::Dictionary dict;
    dict.set("S", name("Named"));
    dict.set("N", name(action));
    return cos::Object::dictionary(std::move(dict));
  };
  using Kind = layout::ButtonAction::Kind;
  switch (field.action->kind) {
    case Kind::ResetForm: {
      cos::Dictionary dict;
      dict.set("S", name("ResetForm"));
      widget.set("A", cos::Object::dictionary(std::move(dict)));
      break;
    }
    case Kind::Print:
      widget.set("A", named("Print"));
      break;
    case Kind::SaveAs:
      widget.set("A", named("SaveAs"));
      break;
    case Kind::LaunchUrl: {
      const std::optional<std::string> target = button_link(field.action->text);
      if (!target) {
        // The button stays, without an A entry; only the link is dropped.
        note_refused_link(context);
        break;
      }
      cos::Dictionary dict;
      dict.set("S", name("URI"));
      // The address goes in as plain bytes, not through text_string, because a URI action takes an
      // ASCII string and not an encoded text string.
      dict.set("URI", cos::Object::string(*target));
      widget.set("A", cos::Object::dictionary(std::move(dict)));
      break;
    }
    case Kind::RunScript:
      // The form session ties the widget to the field's XFA click scripts.
      widget.set("SVXfaClick", cos::Object::boolean(true));
      break;
  }
  return flags;
}

}  // namespace

// With several values allowed, the text holds one per line: no lines give an empty array, one line
// a plain string, and more an array. Without it, the text is kept whole, line feeds included.
cos::Object value_object(bool several, std::string_view text) {
  if (!several) return text_string(text);
  const std::vector<std::string_view> lines = value_lines(text);
  if (lines.size() == 1) return text_string(lines.front());
  cos::Array array;
  array.reserve(lines.size());
  for (std::string_view line : lines) array.push_back(text_string(line));
  return cos::Object::array(std::move(array));
}

std::string quote_script_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      cos::append_utf8(out, c);
    }
  });
  out += '"';
  return out;
}

// Sends the field to the writer for its kind and returns what the caller still needs: the flags
// and where the field belongs. Signatures and radio buttons return their own entry because they
// can sit below a parent; the other kinds set only the flags and keep the entry's defaults.
FieldEntry write_widgets(PageWriteContext& context, const FieldItem& field, cos::Dictionary& widget,
                         cos::Dictionary& mk) {
  FieldEntry entry;
  const std::uint64_t read_only = field.read_only ? field_flags::kReadOnly : 0;
  switch (field.kind.tag) {
    case FieldKindTag::Text:
    case FieldKindTag::Password:
    case FieldKindTag::Date:
      entry.flags = write_text(field, widget);
      break;
    case FieldKindTag::Choice:
      entry.flags = write_choice(field, widget);
      break;
    case FieldKindTag::Signature:
      return write_signature(context, field, widget);
    case FieldKindTag::Image:
      // PDF has no field type for images, so the field becomes a push button, and SVXfaImage tells
      // it apart from ordinary ones.
      widget.set("FT", name("Btn"));
      widget.set("SVXfaImage", cos::Object::boolean(true));
      entry.flags = read_only + field_flags::kPushbutton;
      break;
    case FieldKindTag::Check:
      entry.flags = write_check(context, field, widget);
      break;
    case FieldKindTag::Radio:
      return write_radio(context, field, widget);
    case FieldKindTag::Button:
      entry.flags = write_button(context, field, widget, mk);
      break;
  }
  return entry;
}

}  // namespace vexa::xfa
