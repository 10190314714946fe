/*
 * Finds the one action a button runs and turns it into a ButtonAction. The search takes the field
 * first and then its widgets in order, and the first action held decides the result, even if it
 * then proves unreadable. read_action picks a reader by the action's /S, and the readers resolve
 * indirect values through the document. Page references are translated by the caller's page_of,
 * and script streams draw on the caller's allowance.
 */
#include "forms/fill/button_action.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "cos/stream_data.hpp"
#include "cos/utf8.hpp"
#include "forms/af/button_script.hpp"
#include "forms/fields/name_text.hpp"

namespace vexa::forms {
namespace {

// A stream counts as its dictionary. The pointer leads into `object`, so callers keep the resolved
// object in a variable while they use it.
const cos::Dictionary* dict_of(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// The text of a string (a PDF text string) or a name (in name text).
std::optional<std::string> string_or_name_text(const cos::Object& value) {
  if (const cos::StringValue* s = value.as_string()) return cos::decode_text_string(s->bytes);
  if (auto name = value.as_name()) return encode_name(*name);
  return std::nullopt;
}

// The resolved /T of a field object, when a string or a name.
std::optional<std::string> partial_name(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* t = dict.get("T");
  if (!t) return std::nullopt;
  // The resolved object lives until the end of this statement, which is enough because the text is
  // returned as a string of its own.
  return string_or_name_text(*document.resolve(*t));
}

// The action a dictionary holds: /A when the key is there, else /U of its
// /AA; resolved.
std::optional<cos::ObjectPtr> held_action(const cos::Document& document, const cos::Dictionary& dict) {
  // The presence of /A settles it: if it resolves to something that is no action, /U is still not
  // consulted.
  if (const cos::Object* a = dict.get("A")) return document.resolve(*a);
  const cos::Object* aa = dict.get("AA");
  if (!aa) return std::nullopt;
  const cos::ObjectPtr triggers = document.resolve(*aa);
  const cos::Dictionary* d = dict_of(*triggers);
  if (!d) return std::nullopt;
  if (const cos::Object* u = d->get("U")) return document.resolve(*u);
  return std::nullopt;
}

// The fully qualified name of the field a hide target refers to, from its
// /T and its ancestors' up to kMaxHideTargetDepth objects; the referenced
// object's own text when nothing is collected.
std::optional<std::string> target_field_name(const cos::Document& document, cos::ObjectId start) {
  // Collected from the referenced object upwards, so the partial names stand in reverse order.
  std::vector<std::string> parts;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  cos::ObjectId current = start;
  // Two stops in one condition: the size test limits the climb, and the failed insert ends it when
  // a /Parent chain comes back to an object already visited. The name is then built from the parts
  // gathered so far.
  while (seen.size() < kMaxHideTargetDepth && seen.insert(current).second) {
    const cos::ObjectPtr object = document.get_object(current.number, current.generation);
    const cos::Dictionary* dict = dict_of(*object);
    if (!dict) {
      // An ancestor that is no dictionary discards the parts below it as well, so the fallback to
      // the start object's own text applies.
      parts.clear();
      break;
    }
    // An object without a usable /T adds no part and no dot, but the climb goes on through its
    // /Parent.
    if (auto part = partial_name(document, *dict)) parts.push_back(std::move(*part));
    const cos::Object* parent = dict->get("Parent");
    if (!parent || !parent->as_reference()) break;
    current = *parent->as_reference();
  }
  // Also covers a reference that leads straight to a string or name object rather than to a field.
  if (parts.empty()) return string_or_name_text(*document.get_object(start.number, start.generation));
  std::string name;
  // Joined from the topmost ancestor down: parts "c", "b", "a" become "a.b.c".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) name += '.';
    name += *it;
  }
  return name;
}

// Expects the item unresolved, since being a reference is what marks it as a field rather than as
// a name written out.
std::optional<std::string> hide_target(const cos::Document& document, const cos::Object& item) {
  if (auto id = item.as_reference()) return target_field_name(document, *id);
  return string_or_name_text(item);
}

// Whether a resolved value is the boolean false (true for anything else).
bool true_unless_false(const cos::Document& document, const cos::Object* value) {
  if (!value) return true;
  return document.resolve(*value)->as_bool().value_or(true);
}

action::Hide read_hide(const cos::Document& document, const cos::Dictionary& a) {
  action::Hide hide;
  if (const cos::Object* t = a.get("T")) {
    const cos::ObjectPtr resolved = document.resolve(*t);
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) {
        if (auto name = hide_target(document, item)) hide.fields.push_back(std::move(*name));
      }
    } else if (auto name = hide_target(document, *t)) {
      // Passes the original /T, not the resolved one. A single reference to a field must still be
      // seen as a reference, or hide_target could not climb to its ancestors for the full name.
      hide.fields.push_back(std::move(*name));
    }
  }
  hide.hide = true_unless_false(document, a.get("H"));
  return hide;
}

action::ResetForm read_reset(const cos::Document& document, const cos::Dictionary& a) {
  action::ResetForm reset;
  if (const cos::Object* fields = a.get("Fields")) {
    const cos::ObjectPtr resolved = document.resolve(*fields);
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) {
        std::optional<std::string> name;
        if (auto id = item.as_reference()) {
          const cos::ObjectPtr node = document.get_object(id->number, id->generation);
          // A reference that leads to no dictionary, or to one without a usable /T, is left out of
          // the list.
          if (const cos::Dictionary* dict = dict_of(*node)) name = partial_name(document, *dict);
        } else {
          name = string_or_name_text(item);
        }
        if (name) reset.fields.push_back(std::move(*name));
      }
    }
  }
  if (const cos::Object* flags = a.get("Flags")) {
    // Only the lowest bit counts: flags 5 set exclude, flags 4 clear it. Without an integer /Flags
    // the default stays.
    if (auto bits = document.resolve(*flags)->as_integral()) reset.exclude = (*bits & 1) != 0;
  }
  return reset;
}

std::optional<ButtonAction> read_go_to(const cos::Document& document, const cos::Dictionary& a,
                                       const PageLookup& page_of) {
  const cos::Object* d = a.get("D");
  if (!d) return std::nullopt;
  const cos::ObjectPtr dest = document.resolve(*d);
  const cos::Array* items = dest->as_array();
  if (!items || items->empty()) return std::nullopt;
  auto page = items->front().as_reference();
  if (!page) return std::nullopt;
  // The lookup may be an empty function; then no page can be found and the action gives none.
  auto index = page_of ? page_of(ObjRef::of(*page)) : std::nullopt;
  if (!index) return std::nullopt;
  return action::GoToPage{*index};
}

// Gives a SubmitForm in every case. A missing or unreadable target does not turn the action into
// none, unlike a URI action without its text.
action::SubmitForm read_submit(const cos::Document& document, const cos::Dictionary& a) {
  const cos::Object* f = a.get("F");
  if (!f) return {};
  const cos::ObjectPtr target = document.resolve(*f);
  if (const cos::Dictionary* spec = dict_of(*target)) {
    if (const cos::Object* inner = spec->get("F")) {
      if (auto text = string_or_name_text(*document.resolve(*inner))) return {std::move(*text)};
    }
    return {};
  }
  return {string_or_name_text(*target).value_or("")};
}

// The array mixes state names with references, each name applying to the references after it: /ON
// 5 0 R 6 0 R /OFF 7 0 R gives 5 On, 6 On and 7 Off.
action::SetOcgState read_ocg_state(const cos::Document& document, const cos::Dictionary& a) {
  action::SetOcgState out;
  if (const cos::Object* state = a.get("State")) {
    const cos::ObjectPtr resolved = document.resolve(*state);
    if (const cos::Array* items = resolved->as_array()) {
      // The state the names before a reference set; a reference while none
      // is set is dropped.
      action::OcgState current = action::OcgState::On;
      bool state_set = false;
      // The limit counts names as well as references; items past it are ignored.
      const std::size_t count = std::min(items->size(), kMaxOcgStateItems);
      for (std::size_t i = 0; i < count; ++i) {
        const cos::Object& item = (*items)[i];
        if (auto name = item.as_name()) {
          // Set first and withdrawn for an unknown name, so references after such a name are
          // dropped until a known one follows, rather than taking the earlier state.
          state_set = true;
          if (*name == "ON")
            current = action::OcgState::On;
          else if (*name == "OFF")
            current = action::OcgState::Off;
          else if (*name == "Toggle")
            current = action::OcgState::Toggle;
          else
            state_set = false;
        } else if (auto id = item.as_reference(); id && state_set) {
          out.states.emplace_back(current, ObjRef::of(*id));
        }
      }
    }
  }
  out.preserve_rb = true_unless_false(document, a.get("PreserveRB"));
  return out;
}

// The source of a JavaScript action: /JS as a text string, or a stream's
// data decoded within the allowance and read as a text string's bytes.
std::optional<std::string> script_text(const cos::Document& document, const cos::Dictionary& a,
                                       cos::StreamBudget& allowance) {
  const cos::Object* js = a.get("JS");
  if (!js) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*js);
  if (const cos::StringValue* s = value->as_string()) return cos::decode_text_string(s->bytes);
  if (const cos::Stream* stream = value->as_stream()) {
    // The stream's parameters are resolved before decoding. A failed decode gives none, and the
    // whole action then reads as none.
    auto bytes = cos::stream_bytes(allowance, document.resolve_stream_params(*stream), cos::kNoCap,
                                   &cos::Stream::decode_budgeted);
    if (!bytes) return std::nullopt;
    return cos::decode_text_string(cos::as_chars(*bytes));
  }
  return std::nullopt;
}

std::optional<ButtonAction> read_action(const cos::Document& document, const cos::Object& value,
                                        const PageLookup& page_of, cos::StreamBudget& allowance) {
  const cos::Dictionary* a = dict_of(value);
  if (!a) return std::nullopt;
  auto type = a->get_name("S");
  // The bounds are the lengths of the shortest and longest types handled below, "URI" with 3 and
  // "SetOCGState" with 11. A type added with a name outside that range would be refused here, so
  // the bounds must move with it.
  if (!type || type->size() < 3 || type->size() > 11) return std::nullopt;
  if (*type == "URI") {
    const cos::Object* uri = a->get("URI");
    if (!uri) return std::nullopt;
    auto text = string_or_name_text(*document.resolve(*uri));
    if (!text) return std::nullopt;
    return action::Uri{std::move(*text)};
  }
  if (*type == "Hide") return read_hide(document, *a);
  if (*type == "GoTo") return read_go_to(document, *a, page_of);
  if (*type == "Named") {
    auto name = a->get_name("N");
    if (!name) return std::nullopt;
    return action::Named{cos::utf8_lossy(*name)};
  }
  if (*type == "ResetForm") return read_reset(document, *a);
  if (*type == "JavaScript") {
    auto text = script_text(document, *a, allowance);
    if (!text) return std::nullopt;
    // The script is handed on as text; which action it amounts to, if any, is decided by
    // af::button_action.
    return af::button_action(*text);
  }
  if (*type == "SubmitForm") return read_submit(document, *a);
  if (*type == "SetOCGState") return read_ocg_state(document, *a);
  return std::nullopt;
}

}  // namespace

std::optional<ButtonAction> button_action_kind(const cos::Document& document, const cos::Dictionary& field,
                                               std::span<const ObjRef> widgets, const PageLookup& page_of,
                                               cos::StreamBudget& allowance) {
  // Checked before any action, so a field marked true here is an image picker whatever its /A
  // holds. A value that is missing or no boolean does not match.
  if (const cos::Object* image = field.get("SVXfaImage")) {
    if (document.resolve(*image)->as_bool() == true) return action::ImagePicker{};
  }
  std::optional<cos::ObjectPtr> found = held_action(document, field);
  // Widgets are consulted only while nothing is found, so an action on the field itself hides
  // those of its widgets.
  for (std::size_t i = 0; !found && i < widgets.size(); ++i) {
    const cos::ObjectPtr widget = document.get_object(widgets[i].num, widgets[i].generation);
    if (const cos::Dictionary* dict = dict_of(*widget)) found = held_action(document, *dict);
  }
  if (!found) return std::nullopt;
  // The first star opens the optional, the second the object pointer.
  return read_action(document, **found, page_of, allowance);
}

// Does no resolving itself, so a reference gives none. The items are copied, which lets the result
// outlive the object it was read from.
std::optional<cos::Array> array_items(const cos::Object& resolved) {
  if (const cos::Array* items = resolved.as_array()) return *items;
  return std::nullopt;
}

}  // namespace vexa::forms
