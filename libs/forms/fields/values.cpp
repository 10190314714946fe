/*
 * Finds, clears, imports and resets the values of many form fields at once. The password part
 * first asks a kept scan of the raw objects whether a password flag exists, and reads the whole
 * form only when one may. Clearing then removes /V from widgets, field and unshared ancestors
 * before it stores defaults and redraws. Import and reset work on a form read up front, write
 * field by field and recalculate once at the end, sharing one set of loaded fonts across their
 * drawings.
 */
#include "forms/fields/values.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "cos/read_recorder.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/fields/field_values.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fields/form_pages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using Result = std::expected<void, FormError>;

Result written(const WriteResult& result) {
  if (!result) return std::unexpected(FormError::object(result.error()));
  return {};
}

// The flag counts on text fields alone, since /Ff bits are shared by all kinds of field.
bool is_password(const Field& field) {
  return field.kind == FieldKind::Text && (field.flags & flag::Password);
}

// Whether the object's own /Ff (resolved) carries the password flag.
bool own_password_flag(const cos::Document& document, const cos::Dictionary& dict) {
  // An inherited flag is not seen here; callers find it by walking the trees or a parent chain and
  // asking each object in turn.
  cos::ObjectPtr holder;
  const std::optional<std::uint32_t> flags =
      detail::flags_value(detail::follow_key(document, dict, "Ff", holder));
  return flags && (*flags & flag::Password);
}

// What the password pre-scan found, kept with the document: whether a field
// object carries the flag, the objects whose flag it looked at (by number),
// what the walk of the /Fields trees read besides, and the page listing it
// took the annotations from.
struct PasswordScan {
  bool found = false;
  std::vector<ObjRef> scanned;
  std::vector<std::uint32_t> tree_reads;
  // Stays null when the trees alone already showed a flag, because the page annotations are then
  // not looked at.
  std::shared_ptr<const FormPages> layout;
  std::vector<std::uint32_t> reads;
};

const std::size_t kPasswordScanKey = cos::Document::new_derived_key();

std::shared_ptr<PasswordScan> scan_for_password(const cos::Document& document) {
  auto scan = std::make_shared<PasswordScan>();
  RefSet visited;
  // Sorts the visited objects because scan_still_holds looks them up by binary search, and a set
  // iterated as it stands promises no such order.
  const auto finish = [&](bool found) {
    scan->found = found;
    scan->scanned.assign(visited.begin(), visited.end());
    std::ranges::sort(scan->scanned);
    return scan;
  };
  {
    // The numbers are taken from the recorder before the page listing is asked for, so tree_reads
    // holds nothing read for the listing alone. scan_still_holds relies on this to tell the two
    // sorts of read apart.
    cos::ReadRecorder recorder;
    const appearance::detail::FormDictionary form = appearance::detail::acroform_dict(document);
    bool found = false;
    if (form.dict) {
      struct Item {
        cos::Object value;
        std::uint32_t depth = 0;
      };
      std::vector<Item> stack;
      cos::ObjectPtr fields_holder;
      if (const cos::Object* fields = detail::follow_key(document, *form.dict, "Fields", fields_holder)) {
        if (const cos::Array* items = fields->as_array()) {
          for (const cos::Object& item : *items) stack.push_back({item, 0});
        }
      }
      // Walks depth first and stops at the first flag, as only the existence of one matters.
      while (!stack.empty() && !found) {
        const Item item = std::move(stack.back());
        stack.pop_back();
        const std::optional<cos::ObjectId> id = item.value.as_reference();
        // Roots have depth 0, so an object at depth 64 is still looked at and one at 65 is
        // dropped. The insertion comes last in the condition, so an object dropped for its depth
        // is not marked as seen and can still be reached by a shorter path. The visited set also
        // ends loops in /Kids.
        if (!id || item.depth > kMaxPasswordScanDepth || !visited.insert(ObjRef::of(*id)).second) continue;
        const cos::ObjectPtr object = document.get_object(id->number, id->generation);
        const cos::Dictionary* dict = dict_of(object);
        if (!dict) continue;
        if (own_password_flag(document, *dict)) found = true;
        cos::ObjectPtr kids_holder;
        const cos::Object* kids = detail::follow_key(document, *dict, "Kids", kids_holder);
        if (const cos::Array* items = kids ? kids->as_array() : nullptr) {
          for (const cos::Object& kid : *items) stack.push_back({kid, item.depth + 1});
        }
      }
    }
    scan->tree_reads = recorder.numbers();
    if (found) return finish(true);
  }
  scan->layout = form_pages(document);
  // The copy holds just what the trees reached, while visited goes on growing with the links of
  // the chains below.
  RefSet tree = visited;
  for (const auto& [index, entry] : scan->layout->annotated) {
    for (const PageAnnot& annot : entry->items) {
      if (tree.contains(annot.ref)) continue;
      // The flag may sit on an ancestor of the widget, so the whole chain is looked at, and each
      // link is recorded as scanned before its flag is tested.
      for (ObjRef link : parent_chain(document, annot.ref)) {
        visited.insert(link);
        const cos::ObjectPtr object = detail::object_at(document, link);
        const cos::Dictionary* dict = dict_of(object);
        if (dict && own_password_flag(document, *dict)) return finish(true);
      }
    }
  }
  return finish(false);
}

// Whether a scan that found no password flag still holds after a change of
// the numbers `changed` among those it read: the page listing is the one it
// took, nothing but the objects it looked at changed of what the walk of
// the trees read, and each changed one carries no flag of its own and leads
// (through /Kids and /Parent) only to objects it looked at.
bool scan_still_holds(const cos::Document& document, const PasswordScan& scan,
                      const std::vector<std::uint32_t>& changed) {
  // A positive result is not kept, since the change may have removed the flag it rests on. The
  // listing is compared by pointer, so a rebuilt one counts as different even with equal content.
  if (scan.found || !scan.layout || form_pages(document) != scan.layout) return false;
  const auto looked_at = [&](ObjRef ref) { return std::ranges::binary_search(scan.scanned, ref); };
  for (const std::uint32_t number : changed) {
    // Generation 0 is the lowest, so the search lands on the first entry with this number whatever
    // its generation. If 12 was scanned with generation 3, looking for 12 with generation 0 stops
    // at that entry.
    const auto at = std::ranges::lower_bound(scan.scanned, ObjRef{number, 0});
    if (at == scan.scanned.end() || at->num != number) {
      if (std::ranges::binary_search(scan.tree_reads, number)) return false;
      continue;  // read only for the page listing, which is as it was
    }
    const cos::ObjectPtr object = detail::object_at(document, *at);
    const cos::Dictionary* dict = dict_of(object);
    // An object that is no longer a dictionary has neither a flag nor links, so it cannot bring in
    // a password field.
    if (!dict) continue;
    if (own_password_flag(document, *dict)) return false;
    if (const std::optional<cos::ObjectId> parent = dict->get_reference("Parent")) {
      // A parent that was not scanned may carry the flag, so the answer is given up rather than
      // followed further.
      if (!looked_at(ObjRef::of(*parent))) return false;
    }
    cos::ObjectPtr kids_holder;
    const cos::Object* kids = detail::follow_key(document, *dict, "Kids", kids_holder);
    if (const cos::Array* items = kids ? kids->as_array() : nullptr) {
      for (const cos::Object& kid : *items) {
        const std::optional<cos::ObjectId> id = kid.as_reference();
        // If object 5 was scanned and now lists a new kid 9, nothing is known about 9 and the scan
        // has to run again. Kids that are direct objects are ignored, as the scan ignored them
        // too.
        if (id && !looked_at(ObjRef::of(*id))) return false;
      }
    }
  }
  return true;
}

// Whether some field object of the form may be a password field, looked for
// in the raw objects: the /Fields trees first, then the parent chains of the
// page annotations the trees did not reach. Kept with the document, so that
// a save after a fill looks at what the fill changed, not at every field.
bool may_hold_password(const cos::Document& document) {
  return cos::kept_value<PasswordScan>(
             document, kPasswordScanKey, [&] { return scan_for_password(document); },
             [&](const PasswordScan& scan, const std::vector<std::uint32_t>& changed) {
               return scan_still_holds(document, scan, changed);
             })
      ->found;
}

// Whether the object numbered `number`, written by an update, may carry a
// password field's value or flag: its parent chain has an object with the
// password flag of its own, or it holds /V and a field below it (through
// /Kids, as deep as the password pre-scan goes) has the flag.
bool written_touches_password(const cos::Document& document, std::uint32_t number) {
  // The caller passes bare numbers, so the generation is looked up to form a full reference.
  const ObjRef ref{number, document.overlay_generation(number)};
  const cos::ObjectPtr object = detail::object_at(document, ref);
  const cos::Dictionary* dict = dict_of(object);
  if (!dict) return false;
  // The chain begins with the object itself, so a flag of its own is found here as well as one it
  // inherits.
  for (const ObjRef link : parent_chain(document, ref)) {
    const cos::ObjectPtr held = link == ref ? object : detail::object_at(document, link);
    const cos::Dictionary* node = dict_of(held);
    if (node && own_password_flag(document, *node)) return true;
  }
  // With no flag on it or above it, the object can matter only through a value it hands down, so
  // without /V the walk below is not needed.
  if (!dict->contains("V")) return false;
  struct Item {
    ObjRef ref;
    std::uint32_t depth = 0;
  };
  std::vector<Item> stack{{ref, 0}};
  // The start is marked as seen, so a kid that points back to it does not make the walk go round.
  RefSet seen{ref};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const cos::ObjectPtr held = detail::object_at(document, item.ref);
    const cos::Dictionary* node = dict_of(held);
    if (!node) continue;
    // Depth 0 is the written object, whose own flag the chain above has already ruled out.
    if (item.depth > 0 && own_password_flag(document, *node)) return true;
    // Objects at the greatest depth are still tested for the flag, but their kids are not
    // followed.
    if (item.depth >= kMaxPasswordScanDepth) continue;
    cos::ObjectPtr kids_holder;
    const cos::Object* kids = detail::follow_key(document, *node, "Kids", kids_holder);
    const cos::Array* items = kids ? kids->as_array() : nullptr;
    if (!items) continue;
    for (const cos::Object& kid : *items) {
      const std::optional<cos::ObjectId> id = kid.as_reference();
      if (id && seen.insert(ObjRef::of(*id)).second) stack.push_back({ObjRef::of(*id), item.depth + 1});
    }
  }
  return false;
}

// Whether a widget object other than the field's own holds /V.
bool widget_holds_value(const cos::Document& document, const Field& field) {
  return std::ranges::any_of(field.widgets, [&](const Widget& widget) {
    // When the field is its own widget, its /V is the field's value, which saved_value_differs
    // judges.
    if (widget.object == field.object) return false;
    const cos::ObjectPtr object = detail::object_at(document, widget.object);
    const cos::Dictionary* dict = dict_of(object);
    return dict && dict->contains("V");
  });
}

// The value "abc" with no default differs, "abc" with the default "abc" does not, and a lone empty
// string does not count as typed. Both front() calls are reached only with entries present: typed
// implies a value, and the empty default list is tested first.
bool saved_value_differs(const Field& field) {
  const bool typed = std::ranges::any_of(field.values, [](const std::string& v) { return !v.empty(); });
  return typed && (field.default_values.empty() || field.values.front() != field.default_values.front());
}

Result remove_value(cos::Document& document, ObjRef object) {
  return written(edit_dictionary(document, object.num, object.generation,
                                 [](cos::Dictionary& dict) { dict.remove("V"); }));
}

Result store_text_value(cos::Document& document, ObjRef object, std::string_view text) {
  return written(edit_dictionary(document, object.num, object.generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "V", cos::Object::string(cos::encode_text_string(text)));
  }));
}

// The value a field is reset to; none for a push button or signature.
std::optional<FieldValue> default_value(const Field& field) {
  // A missing default becomes the empty value of the kind: empty text, unchecked, no radio choice
  // or an empty selection.
  const std::vector<std::string>& defaults = field.default_values;
  switch (field.kind) {
    case FieldKind::Text:
      return value::Text{defaults.empty() ? std::string() : defaults.front()};
    case FieldKind::CheckBox:
      // The text of the default is not looked at, so any entry at all means checked.
      return value::Check{!defaults.empty()};
    case FieldKind::Radio:
      return value::Radio{defaults.empty() ? std::nullopt : std::optional<std::string>(defaults.front())};
    case FieldKind::Combo:
    case FieldKind::List:
      return value::Choice{defaults};
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ObjRef> parent_chain(const cos::Document& document, ObjRef start) {
  std::vector<ObjRef> chain{start};
  while (chain.size() < kMaxParentChainLength) {
    const cos::ObjectPtr object = detail::object_at(document, chain.back());
    const cos::Dictionary* dict = dict_of(object);
    if (!dict) break;
    // A parent is added before it is read, so the last entry may turn out to be no dictionary;
    // callers test each link they read.
    const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
    if (!parent) break;
    const ObjRef next = ObjRef::of(*parent);
    // Ends a loop of /Parent references. The linear search is cheap because the chain is capped at
    // 64 entries.
    if (std::ranges::find(chain, next) != chain.end()) break;
    chain.push_back(next);
  }
  return chain;
}

std::vector<Field> password_fields_with_values(const cos::Document& document) {
  std::vector<Field> found;
  // Spares a document without the flag the cost of reading its whole form.
  if (!may_hold_password(document)) return found;
  for (Field& field : read_form(document).fields) {
    if (is_password(field) && (saved_value_differs(field) || widget_holds_value(document, field))) {
      // The form is a temporary of this loop, so its fields can be moved out instead of copied.
      found.push_back(std::move(field));
    }
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> password_field_values(const cos::Document& document) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Field& field : password_fields_with_values(document)) {
    // A field listed only because a widget holds /V may have no value of its own, and is left out
    // here.
    if (!field.values.empty()) out.emplace_back(field.name, field.values.front());
  }
  return out;
}

std::expected<std::uint64_t, FormError> clear_password_values(cos::Document& document) {
  // Taken before the first edit, so the listed fields keep their old values and defaults while the
  // document changes below.
  const std::vector<Field> listed = password_fields_with_values(document);
  if (listed.empty()) return 0;
  // The objects some other field inherits from, which keep their /V.
  RefSet shared;
  // An ancestor can hold /V for a password field and a plain field alike; removing it there would
  // empty the plain field too.
  for (const Field& field : read_form(document).fields) {
    if (is_password(field)) continue;
    for (ObjRef link : parent_chain(document, field.object)) shared.insert(link);
  }
  NoScripts none;
  appearance::LoadedFonts fonts;
  for (const Field& field : listed) {
    for (const Widget& widget : field.widgets) {
      if (widget.object == field.object) continue;
      if (Result r = remove_value(document, widget.object); !r) return std::unexpected(r.error());
    }
    if (Result r = remove_value(document, field.object); !r) return std::unexpected(r.error());
    bool inherits_shared = false;
    const std::vector<ObjRef> chain = parent_chain(document, field.object);
    // Starts at 1 because entry 0 is the field itself, whose /V is already gone.
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const cos::ObjectPtr object = detail::object_at(document, chain[i]);
      const cos::Dictionary* dict = dict_of(object);
      if (!dict || !dict->contains("V")) continue;
      // The value stays on the shared ancestor, and the field would go on inheriting it unless it
      // gets a /V of its own below.
      if (shared.contains(chain[i])) {
        inherits_shared = true;
        continue;
      }
      if (Result r = remove_value(document, chain[i]); !r) return std::unexpected(r.error());
    }
    // The texts to draw are passed apart from the field, whose own list still holds the value
    // being cleared. They stay empty when there is no default.
    std::vector<std::string> texts;
    if (!field.default_values.empty()) {
      // Stored after the removals, which would otherwise take the default away again, and it also
      // hides a /V left on a shared ancestor.
      if (Result r = store_text_value(document, field.object, field.default_values.front()); !r) {
        return std::unexpected(r.error());
      }
      texts.push_back(field.default_values.front());
    } else if (inherits_shared) {
      // An own empty /V covers the inherited one: with "abc" on a shared parent, the plain sibling
      // keeps "abc" and this field reads as empty.
      if (Result r = store_text_value(document, field.object, ""); !r) return std::unexpected(r.error());
    }
    if (Result r = refresh_field_appearance(document, field, texts, none, &fonts); !r)
      return std::unexpected(r.error());
  }
  return listed.size();
}

std::expected<std::uint64_t, FormError> clear_password_values(cos::Document& document,
                                                              std::span<const std::uint32_t> written) {
  // One touched object is enough to clear all listed password fields, not just those among the
  // written numbers.
  if (std::ranges::none_of(written, [&](std::uint32_t number) { return written_touches_password(document, number); }))
    return 0;
  return clear_password_values(document);
}

std::expected<std::vector<ImportResult>, FormError> import_values(
    cos::Document& document, std::span<const std::pair<std::string, FieldValue>> pairs,
    ReadOnlyFields read_only) {
  std::vector<ImportResult> results;
  results.reserve(pairs.size());
  // The fields and their positions by name are read once and used for all pairs until a pair meets
  // a field already set.
  FieldsByName named = fields_by_name(document);
  RefSet touched;
  NoScripts none;
  // The fonts are loaded once for every drawing of the import.
  appearance::LoadedFonts fonts;
  for (const auto& [name, value] : pairs) {
    // A document without fields gives an error for each pair instead of failing the whole import,
    // so results still match the pairs by position.
    if (named.form.fields.empty()) {
      results.emplace_back(std::unexpected(FormError::no_fields()));
      continue;
    }
    auto found = named.positions.find(name);
    // The listed copy of a field set earlier is out of date. For the pairs a, b, a the third one
    // finds its field touched, so the form is read again before the value is set a second time.
    if (found != named.positions.end() && std::ranges::any_of(found->second, [&](std::size_t i) {
          return touched.contains(named.form.fields[i].object);
        })) {
      named = fields_by_name(document);
      touched.clear();
      // Assigning a new listing invalidates the old iterator, so the name has to be looked up
      // again.
      found = named.positions.find(name);
    }
    // An unknown name gives an empty span, and set_named_fields then decides the result for that
    // pair.
    const std::span<const std::size_t> indices = found != named.positions.end()
                                                     ? std::span<const std::size_t>(found->second)
                                                     : std::span<const std::size_t>();
    results.push_back(set_named_fields(document, named.form.fields, indices, name, value, none, read_only, &fonts));
    // Marked whatever the result was, so a failed attempt also leads to a fresh reading if the
    // name comes again.
    for (std::size_t i : indices) touched.insert(named.form.fields[i].object);
  }
  if (std::ranges::any_of(results, [](const ImportResult& r) { return r.has_value(); })) {
    if (auto recalculated = recalculate(document, none, &fonts); !recalculated) {
      return std::unexpected(recalculated.error());
    }
  }
  return results;
}

std::expected<std::uint64_t, FormError> reset_fields(cos::Document& document,
                                                     std::optional<std::span<const std::string>> names) {
  NoScripts none;
  return reset_fields(document, names, none);
}

std::expected<std::uint64_t, FormError> reset_fields(cos::Document& document,
                                                     std::optional<std::span<const std::string>> names,
                                                     ScriptHost& host) {
  const Form form = read_form(document);
  if (form.fields.empty()) return std::unexpected(FormError::no_fields());
  // Without names all fields start selected. An empty list of names selects none, yet the
  // recalculation at the end still runs.
  std::vector<bool> selected(form.fields.size(), !names.has_value());
  if (names) {
    for (const std::string& name : *names) {
      bool known = false;
      for (std::size_t i = 0; i < form.fields.size(); ++i) {
        // The search does not stop at the first match, so all fields sharing the name are
        // selected.
        if (form.fields[i].name != name) continue;
        selected[i] = true;
        known = true;
      }
      // Returns before the first edit, so one unknown name leaves the document as it was.
      if (!known) return std::unexpected(FormError::no_such_field(quoted(name)));
    }
  }
  NoScripts none;
  appearance::LoadedFonts fonts;
  std::uint64_t reset = 0;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    if (!selected[i]) continue;
    const Field& field = form.fields[i];
    // A field whose default is reported as a stream is passed over and not counted.
    if (has_stream_value(document, field, "DV", !field.default_values.empty())) continue;
    // A field already at its default is skipped. Two empty lists do not settle that alone, because
    // a /V held as a stream may stand behind an empty value list, so this case goes on to be
    // reset.
    if (field.values == field.default_values &&
        (!field.values.empty() || !has_stream_value(document, field, "V", false))) {
      continue;
    }
    if (field.kind == FieldKind::Radio) {
      // The default as stored, whether or not a widget still has its
      // state: one that names none leaves every widget off, and the reset
      // of the other fields goes on.
      std::optional<std::string> state;
      if (!field.default_values.empty()) {
        const std::string& wanted = field.default_values.front();
        const std::optional<std::string_view> found = field.state_for_value(wanted);
        // If the default "Blue" maps to the widget state "1", the state is "1"; if it maps to
        // none, "Blue" itself is passed on.
        state = found ? std::string(*found) : wanted;
      }
      if (Result r = set_button_state(document, field, state); !r) return std::unexpected(r.error());
      ++reset;
      continue;
    }
    const std::optional<FieldValue> value = default_value(field);
    // Push buttons and signatures have no value to go back to and are not counted.
    if (!value) continue;
    // The flag is dropped on a copy, so set_field_value does not see it when the default turns the
    // field off. The listed field keeps its flags.
    Field unlocked = field;
    unlocked.flags &= ~flag::NoToggleToOff;
    if (Result r = set_field_value(document, unlocked, *value, none, &fonts); !r)
      return std::unexpected(r.error());
    ++reset;
  }
  // Runs once after all resets, even when none was needed, so calculations see the defaults
  // together. Fields changed by it are not part of the count.
  if (auto recalculated = recalculate(document, host, &fonts); !recalculated)
    return std::unexpected(recalculated.error());
  return reset;
}

}  // namespace vexa::forms
