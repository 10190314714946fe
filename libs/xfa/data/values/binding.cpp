/*
 * Turns a document's XFA data into field values. bind_values reads the data tree once, then takes
 * each slot through the same steps: field_som_key gives the key, the key becomes a data path, and
 * the text found there is shaped by the slot's kind, with check_items and is_on for check boxes
 * and field_date_picture for dates. apply_to_form only settles which template that work uses.
 * Apart from this, has_scripts and its helpers walk form nodes in search of scripts and use no
 * data.
 */
#include "xfa/data/values/binding.hpp"

#include "cos/utf8.hpp"
#include "xfa/data/dates/pictures.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa {
namespace {

// The deepest level of the form has_scripts looks at.
constexpr std::size_t kMaxScriptDepth = 64;

bool has_script(const Event& event) { return !trim(event.script).empty(); }

bool any_script(const std::vector<Event>& events) {
  return std::any_of(events.begin(), events.end(), has_script);
}

bool field_has_scripts(const Field& field) {
  return any_script(field.events) || (field.calculate && has_script(*field.calculate)) ||
         (field.validate && has_script(*field.validate));
}

// Calls has_scripts, which calls back here for containers. The children of a node at depth 63 are
// still looked at (63 + 1 is not above 64), those of a node at depth 64 are not and count as
// having no script. This bounds the recursion on a deeply nested form.
bool children_have_scripts(std::size_t depth, const std::vector<FormNode>& children) {
  if (depth + 1 > kMaxScriptDepth) return false;
  return std::any_of(children.begin(), children.end(),
                     [&](const FormNode& child) { return has_scripts(depth + 1, child); });
}

}  // namespace

std::optional<std::string> dict_text(const cos::Document& document, const cos::Dictionary& dictionary,
                                     std::string_view key) {
  const cos::Object* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  const auto resolved = document.resolve(*value);
  // An empty string gives an empty text, not none, so callers can tell it from a missing key or a
  // value of another type. `string` points into `resolved`, which has to stay alive until the text
  // is decoded.
  if (const auto* string = resolved->as_string()) return cos::decode_text_string(string->bytes);
  return std::nullopt;
}

bool has_scripts(std::size_t depth, const FormNode& node) {
  switch (node.kind()) {
    case FormKind::Subform:
      return any_script(node.subform()->events) || children_have_scripts(depth, node.subform()->children);
    case FormKind::Area:
      return children_have_scripts(depth, node.area()->children);
    case FormKind::Field:
      return field_has_scripts(*node.field());
    case FormKind::Draw:
      return false;
    // The group's fields are tested directly, without a depth step, so the level limit does not
    // cut them off.
    case FormKind::ExclGroup: {
      const auto& group = *node.excl_group();
      return any_script(group.events) ||
             std::any_of(group.fields.begin(), group.fields.end(), field_has_scripts);
    }
  }
  return false;
}

}  // namespace vexa::xfa

namespace vexa::xfa::data {
namespace {

// The dictionary of an object that is a dictionary or a stream.
std::optional<cos::Dictionary> object_dictionary(const cos::Document& document, cos::ObjectId id) {
  // The dictionary is returned as a copy, so it stays usable after `object` is gone.
  const auto object = document.get_object(id.number, id.generation);
  if (const auto* dict = object->as_dictionary()) return *dict;
  if (const auto* stream = object->as_stream()) return stream->dict;
  return std::nullopt;
}

// The dictionary a value resolves to (a stream's dictionary included).
std::optional<cos::Dictionary> entry_dictionary(const cos::Document& document, const cos::Dictionary& dict,
                                                std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return document.resolve_dictionary(*value);
}

}  // namespace

// Only an SVSom that is missing or not a string falls back to the name; an empty one is used as it
// is.
std::string field_som_key(const cos::Document& document, const FieldSlot& slot) {
  if (auto dict = object_dictionary(document, slot.object))
    if (auto som = dict_text(document, *dict, "SVSom")) return *som;
  return slot.name;
}

std::pair<std::string, std::string> check_items(const cos::Document& document, cos::ObjectId object) {
  std::vector<std::string> texts;
  if (auto dict = object_dictionary(document, object))
    if (const cos::Object* items = dict->get("SVItems")) {
      // Items that are not direct strings are left out before the positions count: a number
      // followed by "A" and "B" gives "A" as on and "B" as off, and "A" alone gives "A" and an
      // empty off text.
      const auto resolved = document.resolve(*items);
      if (const auto* array = resolved->as_array())
        for (const auto& item : *array)
          if (const auto* string = item.as_string()) texts.push_back(cos::decode_text_string(string->bytes));
    }
  if (texts.empty()) return {"1", ""};
  return {texts[0], texts.size() > 1 ? texts[1] : std::string()};
}

// The exact match comes before the list of off words, so a box whose on value is "no" is on for
// "no", though not for "No". With the on value "Y", the data "7" is off; with a blank on value,
// "7" is on and "Off" is still off.
bool is_on(std::string_view value, std::string_view on) {
  const std::string_view trimmed = cos::trim_white_space(value);
  // A blank value is off, also for a check box whose on value is empty.
  if (trimmed.empty()) return false;
  // Both sides without their blanks: an on item written " x " (or indented
  // over lines) is named by the value " x " as much as by "x".
  if (trimmed == cos::trim_white_space(on)) return true;
  std::string lowered(trimmed);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false") return false;
  return cos::trim_white_space(on).empty();
}

// Follows the field's AA, F and JS entries and takes the first quoted text after the marker:
// AFDate_FormatEx("dd.mm.yyyy") gives dd.mm.yyyy. A break anywhere on the way gives none, and
// bind_values then treats the field as plain text.
std::optional<std::string> field_date_picture(const cos::Document& document, cos::ObjectId object) {
  constexpr std::string_view kMarker = "AFDate_FormatEx(";
  const auto field = object_dictionary(document, object);
  if (!field) return std::nullopt;
  const auto actions = entry_dictionary(document, *field, "AA");
  if (!actions) return std::nullopt;
  const auto format = entry_dictionary(document, *actions, "F");
  if (!format) return std::nullopt;
  const auto script = dict_text(document, *format, "JS");
  if (!script) return std::nullopt;
  const auto marker = script->find(kMarker);
  if (marker == std::string::npos) return std::nullopt;
  const auto open = script->find('"', marker + kMarker.size());
  if (open == std::string::npos) return std::nullopt;
  const auto close = script->find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return script->substr(open + 1, close - open - 1);
}

std::vector<BoundValue> bind_values(const cos::Document& document, std::span<const FieldSlot> slots,
                                    const Template* form) {
  std::vector<BoundValue> bound;
  const auto tree = read_data(document);
  if (!tree) return bound;
  DataIndex data(*tree);
  // Built once for all slots. Without a template the segments of the key itself serve as the data
  // path.
  std::optional<som::DataPathIndex> paths;
  if (form != nullptr) paths.emplace(form->root);
  for (const auto& slot : slots) {
    if (slot.kind == SlotKind::Skip) continue;
    const std::string key = field_som_key(document, slot);
    const som::Path path = paths ? paths->data_path(key) : som::split_path(key);
    auto text = data.value_text(path);
    // A slot without a data node adds nothing, so the result can be shorter than `slots` and is
    // matched by name, not by position. An empty text is still bound.
    if (!text) continue;
    DataValue value;
    switch (slot.kind) {
      case SlotKind::Radio: {
        // `trimmed` is a view into `*text`; the option gets its own copy. A blank text means that
        // no option is chosen.
        const std::string_view trimmed = cos::trim_white_space(*text);
        value.value = DataValue::Choice{trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed)};
        break;
      }
      case SlotKind::Check:
        value.value = DataValue::Check{is_on(*text, check_items(document, slot.object).first)};
        break;
      default: {
        const auto picture = field_date_picture(document, slot.object);
        if (!picture) {
          value.value = DataValue::Text{std::move(*text)};
          break;
        }
        // Two conversions in a row: the field's bind picture, if there is one, reads the data's
        // text as a date, then format_date writes it in the display picture. A text the bind
        // picture cannot read goes to format_date unchanged.
        std::string source = std::move(*text);
        if (form != nullptr)
          if (const Field* field = som::resolve_first(form->root, key))
            if (const auto format = dates::bind_date_picture(*field))
              if (auto date = dates::parse_date(source, *format)) source = std::move(*date);
        value.value = DataValue::Text{dates::format_date(source, *picture)};
        break;
      }
    }
    bound.push_back(BoundValue{slot.name, std::move(value)});
  }
  return bound;
}

std::vector<BoundValue> apply_to_form(const cos::Document& document, const Template* form,
                                      std::span<const FieldSlot> slots) {
  if (form != nullptr) return bind_values(document, slots, form);
  // `read` has to live until bind_values returns, which gets a pointer into it.
  const auto read = read_template(document);
  return bind_values(document, slots, read ? &*read : nullptr);
}

}  // namespace vexa::xfa::data
