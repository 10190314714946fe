/*
 * Translates in both directions between the action entries in a widget's dictionary and ActionDesc
 * values. Reading goes from the field's first widget through trigger_value to describe_action, one
 * trigger at a time. Writing works on copies of each widget's /A and /AA, describes what is there
 * now, and builds a replacement with new_action where the request differs. Both copies are then
 * stored back in one edit of the widget. Each listing or replacement reads the page list once and
 * shares one decode allowance among all the scripts it looks at.
 */
#include "forms/fill/actions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "cos/utf8.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using detail::follow;
using detail::follow_key;

// The iterator points into `form`, so the form must outlive it. When two fields share a name, the
// first in form order is found.
std::vector<Field>::const_iterator find_field(const Form& form, std::string_view name) {
  return std::ranges::find_if(form.fields, [&](const Field& f) { return f.name == name; });
}

// The action value a trigger holds in a widget's /A and /AA: mouse up is
// /A, or /AA /U when there is no /A; the others their /AA key.
const cos::Object* trigger_value(FieldTrigger trigger, const cos::Object* a, const cos::Dictionary& aa) {
  // A present /A wins even if it turns out not to be describable; /U is looked at only when the
  // key is missing. The result points into the caller's dictionaries and is good only while those
  // are unchanged.
  if (trigger == FieldTrigger::MouseUp && a) return a;
  return aa.get(trigger_aa_key(trigger));
}

// Encodes UTF-8 text as a PDF text string; script sources and field names go through here.
cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

cos::Object text_array(const std::vector<std::string>& texts) {
  cos::Array items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.push_back(text_string(text));
  return cos::Object::array(std::move(items));
}

// The /S of an action and the keys its description writes. A rewritten
// action of the same type keeps every other entry of the action it
// replaces; /SD of a GoTo goes with /D, since it names the old target.
struct ActionShape {
  // For desc::Other this views the description's own string, so a shape must not outlive the
  // description it was made from.
  std::string_view type;
  // An unused slot is the empty string, which new_action skips when it compares keys.
  std::array<std::string_view, 2> keys;
};

// Visiting with one overload per alternative makes a type newly added to ActionDesc fail to
// compile here until its keys are given. The keys listed must match what new_action writes: a key
// missing here would let the old action's value overwrite the new one during the merge.
ActionShape shape_of(const ActionDesc& action) {
  struct Shape {
    ActionShape operator()(const desc::JavaScript&) const { return {"JavaScript", {"JS", ""}}; }
    ActionShape operator()(const desc::Uri&) const { return {"URI", {"URI", ""}}; }
    ActionShape operator()(const desc::ResetForm&) const { return {"ResetForm", {"Fields", ""}}; }
    ActionShape operator()(const desc::Named&) const { return {"Named", {"N", ""}}; }
    ActionShape operator()(const desc::GoTo&) const { return {"GoTo", {"D", "SD"}}; }
    ActionShape operator()(const desc::Hide&) const { return {"Hide", {"T", "H"}}; }
    ActionShape operator()(const desc::SubmitForm&) const { return {"SubmitForm", {"F", ""}}; }
    ActionShape operator()(const desc::Other& o) const { return {o.type, {"", ""}}; }
  };
  return std::visit(Shape{}, action);
}

// The new action dictionary of a description. `current` is the action the
// trigger holds now, resolved, when it is a dictionary: its /Next stays
// attached, and when it is of the same type its entries that the
// description does not write stay too.
std::expected<cos::Dictionary, FormError> new_action(const ActionDesc& action, std::span<const ObjRef> pages,
                                                     const cos::Dictionary* current) {
  const ActionShape shape = shape_of(action);
  cos::Dictionary dict;
  dict_set(dict, "Type", cos::Object::name("Action"));
  dict_set(dict, "S", cos::Object::name(shape.type));
  if (const auto* js = std::get_if<desc::JavaScript>(&action)) {
    dict_set(dict, "JS", text_string(js->script));
  } else if (const auto* uri = std::get_if<desc::Uri>(&action)) {
    // The target's bytes go in as they stand, without the text string encoding used for scripts
    // and field names.
    dict_set(dict, "URI", cos::Object::string(uri->target));
  } else if (const auto* reset = std::get_if<desc::ResetForm>(&action)) {
    // An empty list is written as no /Fields at all. Because the shape still lists the key, an old
    // /Fields is not carried over either, so the new action really means every field.
    if (!reset->fields.empty()) dict_set(dict, "Fields", text_array(reset->fields));
  } else if (const auto* named = std::get_if<desc::Named>(&action)) {
    dict_set(dict, "N", cos::Object::name(named->name));
  } else if (const auto* go = std::get_if<desc::GoTo>(&action)) {
    // Pages count from 0 but the message counts from 1: with 5 pages, index 4 is the last accepted
    // and index 5 is reported as page 6. This is the one way building an action can fail.
    if (go->page >= pages.size()) return std::unexpected(FormError::invalid(msg::no_page(go->page + 1)));
    dict_set(dict, "D",
             cos::Object::array({cos::Object::reference(pages[go->page].id()), cos::Object::name("Fit")}));
  } else if (const auto* hide = std::get_if<desc::Hide>(&action)) {
    dict_set(dict, "T", text_array(hide->fields));
    dict_set(dict, "H", cos::Object::boolean(hide->hide));
  } else if (const auto* submit = std::get_if<desc::SubmitForm>(&action)) {
    cos::Dictionary file;
    dict_set(file, "FS", cos::Object::name("URL"));
    dict_set(file, "F", cos::Object::string(submit->url));
    dict_set(dict, "F", cos::Object::dictionary(std::move(file)));
  }

  // For the same type, everything but /Type, /S and the shape's keys is carried over. A GoTo
  // holding /D, /SD and /Next, replaced by another GoTo, gets the new /D, loses /SD and keeps
  // /Next. For a different type only /Next survives, as the other entries belong to the old type.
  if (current) {
    const cos::Object* type = current->get("S");
    if (type && type->is_name(shape.type)) {
      for (const cos::Dictionary::Entry& entry : current->entries()) {
        const bool written =
            entry.key == "Type" || entry.key == "S" ||
            std::ranges::any_of(shape.keys, [&](std::string_view k) { return !k.empty() && k == entry.key; });
        if (written) continue;
        dict_set(dict, entry.key, entry.value);
      }
    } else if (const cos::Object* next = current->get("Next")) {
      dict_set(dict, "Next", *next);
    }
  }
  // Must come after the merge: a /Flags carried over from the replaced submit action stays, and
  // the default is written only when there is none.
  if (std::holds_alternative<desc::SubmitForm>(action) && !dict.contains("Flags")) {
    dict_set(dict, "Flags", cos::Object::integer(4));
  }
  return dict;
}

// The text of a string value, resolved; none for anything else.
std::optional<std::string> resolved_text(const cos::Document& document, const cos::Object* value) {
  cos::ObjectPtr holder;
  return detail::string_text(follow(document, value, holder));
}

}  // namespace

// Each array item is resolved before it is tested, so a reference to a string object still gives a
// name. Order and duplicates are kept.
std::vector<std::string> action_field_names(const cos::Document& document, const cos::Object& value) {
  std::vector<std::string> names;
  cos::ObjectPtr holder;
  const cos::Object* resolved = follow(document, &value, holder);
  if (!resolved) return names;
  if (auto text = detail::string_text(resolved)) {
    names.push_back(std::move(*text));
  } else if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& item : *items) {
      if (auto text = resolved_text(document, &item)) names.push_back(std::move(*text));
    }
  }
  return names;
}

// An absent result and an empty description differ: none means the trigger is left out of a
// listing, while a known type with an unreadable part is still reported, with that part empty.
std::optional<ActionDesc> describe_action(const cos::Document& document, const cos::Object& action,
                                          std::span<const ObjRef> pages, cos::StreamBudget& allowance) {
  cos::ObjectPtr holder;
  const cos::Dictionary* dict = dict_of(follow(document, &action, holder));
  if (!dict) return std::nullopt;
  const cos::Object* type_value = dict->get("S");
  const std::optional<std::string_view> type = type_value ? type_value->as_name() : std::nullopt;
  if (!type) return std::nullopt;

  if (*type == "JavaScript") {
    // A script that cannot be read is described as an empty one, so the action still shows up in
    // the listing.
    return desc::JavaScript{action_script_text(document, action, allowance).value_or("")};
  }
  if (*type == "URI") return desc::Uri{resolved_text(document, dict->get("URI")).value_or("")};
  if (*type == "GoTo") {
    cos::ObjectPtr d_holder;
    const cos::Object* d = follow_key(document, *dict, "D", d_holder);
    const cos::Array* items = d ? d->as_array() : nullptr;
    // Only an explicit destination array starting with a page reference can be turned into an
    // index. A destination given by name, or a page outside `pages`, gives none.
    if (!items || items->empty()) return std::nullopt;
    const std::optional<cos::ObjectId> page = items->front().as_reference();
    if (!page) return std::nullopt;
    const auto at = std::ranges::find(pages, ObjRef::of(*page));
    if (at == pages.end()) return std::nullopt;
    return desc::GoTo{static_cast<std::uint64_t>(at - pages.begin())};
  }
  if (*type == "Named") {
    const cos::Object* n = dict->get("N");
    const std::optional<std::string_view> name = n ? n->as_name() : std::nullopt;
    return desc::Named{name ? cos::utf8_lossy(*name) : std::string()};
  }
  if (*type == "ResetForm") {
    const cos::Object* fields = dict->get("Fields");
    return desc::ResetForm{fields ? action_field_names(document, *fields) : std::vector<std::string>()};
  }
  if (*type == "Hide") {
    desc::Hide hide;
    if (const cos::Object* t = dict->get("T")) hide.fields = action_field_names(document, *t);
    const cos::Object* h = dict->get("H");
    // A missing or non-boolean /H reads as true, the same default desc::Hide has.
    hide.hide = (h ? h->as_bool() : std::nullopt).value_or(true);
    return hide;
  }
  if (*type == "SubmitForm") {
    cos::ObjectPtr f_holder;
    const cos::Object* f = follow_key(document, *dict, "F", f_holder);
    // /F may be the address itself or a file specification dictionary with the address in its own
    // /F. new_action writes the second form, so both have to be read.
    std::optional<std::string> url = detail::string_text(f);
    if (!url) {
      if (const cos::Dictionary* file = dict_of(f)) url = resolved_text(document, file->get("F"));
    }
    return desc::SubmitForm{url.value_or("")};
  }
  return desc::Other{cos::utf8_lossy(*type)};
}

std::expected<std::vector<FieldAction>, FormError> field_actions(const cos::Document& document,
                                                                 std::string_view name) {
  const Form form = read_form(document);
  const auto field = find_field(form, name);
  if (field == form.fields.end()) return std::unexpected(FormError::no_such_field(std::string(name)));
  const std::vector<ObjRef> pages = page_refs(document);
  std::vector<FieldAction> actions;
  // A field without widgets gives an empty list, not an error.
  if (field->widgets.empty()) return actions;

  cos::StreamBudget allowance{kActionDecodeAllowance};
  const cos::ObjectPtr widget = detail::object_at(document, field->widgets.front().object);
  // Stands in for a missing widget dictionary or /AA, so the loop below needs no null checks; its
  // lookups then find nothing.
  const cos::Dictionary no_entries;
  const cos::Dictionary* dict = dict_of(widget);
  if (!dict) dict = &no_entries;
  cos::ObjectPtr aa_holder;
  const cos::Dictionary* aa = dict_of(follow_key(document, *dict, "AA", aa_holder));
  if (!aa) aa = &no_entries;

  for (std::uint8_t t = 0; t < kWidgetTriggers; ++t) {
    const auto trigger = static_cast<FieldTrigger>(t);
    const cos::Object* value = trigger_value(trigger, dict->get("A"), *aa);
    if (!value) continue;
    if (auto described = describe_action(document, *value, pages, allowance)) {
      actions.push_back({trigger, std::move(*described)});
    }
  }
  return actions;
}

std::expected<void, FormError> set_field_actions(cos::Document& document, std::string_view name,
                                                 std::span<const FieldAction> actions) {
  const Form form = read_form(document);
  const auto field = find_field(form, name);
  if (field == form.fields.end()) return std::unexpected(FormError::no_such_field(std::string(name)));
  return set_field_actions(document, *field, actions);
}

std::expected<void, FormError> set_field_actions(cos::Document& document, const Field& field,
                                                 std::span<const FieldAction> actions) {
  // Read once before anything is changed; both the comparison with the current action and new GoTo
  // targets use this list.
  const std::vector<ObjRef> pages = page_refs(document);
  cos::StreamBudget allowance{kActionDecodeAllowance};

  // The request of each trigger: its first pair.
  std::array<const ActionDesc*, kWidgetTriggers> requests{};
  // Pointers into `actions`, which must stay in place for the whole call. Pairs for triggers past
  // the six are ignored.
  for (const FieldAction& pair : actions) {
    const auto t = static_cast<std::uint8_t>(pair.trigger);
    if (t < kWidgetTriggers && !requests[t]) requests[t] = &pair.action;
  }

  for (const Widget& widget : field.widgets) {
    std::optional<cos::Object> a;
    cos::Dictionary aa;
    {
      // Both values are copied out, and the object is let go at the end of this block, before the
      // document is changed. An /AA held by reference is copied too, so its shared object is not
      // edited: the widget gets a direct /AA of its own, with keys such as K, F, V and C carried
      // along.
      const cos::ObjectPtr object = detail::object_at(document, widget.object);
      if (const cos::Dictionary* dict = dict_of(object)) {
        if (const cos::Object* value = dict->get("A")) a = *value;
        cos::ObjectPtr aa_holder;
        if (const cos::Dictionary* found = dict_of(follow_key(document, *dict, "AA", aa_holder))) aa = *found;
      }
    }

    for (std::uint8_t t = 0; t < kWidgetTriggers; ++t) {
      const auto trigger = static_cast<FieldTrigger>(t);
      const std::string_view key = trigger_aa_key(trigger);
      const ActionDesc* request = requests[t];
      // Tested before anything else, because a missing request further down would mean removal.
      if (request && std::holds_alternative<desc::Other>(*request)) continue;

      // Copied: the slot it lives in may be overwritten below.
      std::optional<cos::Object> current;
      if (const cos::Object* value = trigger_value(trigger, a ? &*a : nullptr, aa)) current = *value;
      if (request && current) {
        // A current action that cannot be described compares unequal to any request, so it is
        // replaced.
        const std::optional<ActionDesc> now = describe_action(document, *current, pages, allowance);
        if (now == *request) continue;
      }
      // For mouse up both places are cleared; dropping /A alone would let a leftover /AA /U take
      // over the trigger.
      if (!request) {
        if (trigger == FieldTrigger::MouseUp) a.reset();
        aa.remove(key);
        continue;
      }

      // Has to live until new_action returns, since current_dict may point into the object it
      // holds.
      cos::ObjectPtr current_holder;
      const cos::Dictionary* current_dict =
          current ? dict_of(follow(document, &*current, current_holder)) : nullptr;
      auto built = new_action(*request, pages, current_dict);
      // The page check gives the same answer for every widget, so a page out of range fails at the
      // first widget, before any widget is stored.
      if (!built) return std::unexpected(std::move(built.error()));
      // Added inside the widget loop, so each widget refers to its own action object rather than
      // sharing one.
      const std::uint32_t number = add_object(document, cos::Object::dictionary(std::move(*built)));
      const cos::Object ref = cos::Object::reference(number, 0);
      // Mouse up moves to /A. A widget with only /AA /U ends up with /A pointing at the new action
      // and no /U, while the old action's /Next has already been carried over.
      if (trigger == FieldTrigger::MouseUp) {
        a = ref;
        aa.remove(key);
      } else {
        dict_set(aa, key, ref);
      }
    }

    auto stored =
        edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
          if (a) {
            dict_set(dict, "A", *a);
          } else {
            dict.remove("A");
          }
          // An /AA left without entries is removed rather than stored empty.
          if (aa.empty()) {
            dict.remove("AA");
          } else {
            dict_set(dict, "AA", cos::Object::dictionary(aa));
          }
        });
    if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  }
  return {};
}

}  // namespace vexa::forms
