/*
 * Gives a form field a new name in the AcroForm tree and then rewrites the calculate scripts that
 * use the old one. rename_field picks one of three ways: report the radio group to join, move the
 * field under another parent path, or change the name within its present parent. A move checks the
 * field list and the tree, copies inherited entries into the field, unlinks it, places it with
 * place_field and removes emptied ancestors, in that order. The tree helpers find nodes with
 * child_named and link them with append_kid.
 */
#include "forms/author/rename.hpp"

#include <algorithm>
#include <utility>

#include "cos/stream_data.hpp"
#include "cos/utf8.hpp"
#include "forms/af/calc_script.hpp"
#include "forms/author/delete.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/font_resources.hpp"
#include "forms/messages.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::follow;
using detail::follow_key;
using detail::object_at;

// The keys a node may not hold for a field put under it that lacks them.
constexpr std::string_view kValueKeys[] = {"V", "DV", "MaxLen"};

// Ancestors climbed for the entries a field inherits.
constexpr std::size_t kMaxInheritedAncestors = 65;

std::unexpected<FormError> invalid(std::string message) {
  return std::unexpected(FormError::invalid(std::move(message)));
}
std::unexpected<FormError> object_error(cos::Error error) {
  return std::unexpected(FormError::object(std::move(error)));
}

// True for an empty string. A byte above 0x7E fails whether char is signed or not: 0xE9 is either
// negative, below 0x20, or 233, above 0x7E. UTF-16 text strings start with the byte 0xFE and so
// fail as well.
bool printable_ascii(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// The reverse of the split in check_name: "a" and "b" give "a.b".
std::string joined(std::span<const std::string> parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// A name split at its last period: the parent path (none without a
// period) and the last part.
struct NameSplit {
  std::optional<std::string_view> parent;
  std::string_view last;
};
// "a.b.c" gives the parent "a.b" and the last part "c"; "a" gives no parent, while ".a" gives an
// empty one. Both parts are views into the name, which must outlive them.
NameSplit split_last(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::nullopt, name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// None for a field at the top of the tree, and also when /Parent is not a reference or the object
// is no dictionary.
std::optional<ObjRef> parent_ref(const cos::Document& document, ObjRef object) {
  const cos::Dictionary* dict = dict_of(object_at(document, object));
  const std::optional<cos::ObjectId> parent = dict ? dict->get_reference("Parent") : std::nullopt;
  if (!parent) return std::nullopt;
  return ObjRef::of(*parent);
}

// Looks at the object's own dictionary; a key it would inherit from an ancestor does not count.
bool holds_key(const cos::Document& document, ObjRef object, std::string_view key) {
  const cos::Dictionary* dict = dict_of(object_at(document, object));
  return dict && dict->contains(key);
}

// The first message of name_clash against every field of the list but the
// one with object `self`.
std::optional<std::string> clash_with_others(std::span<const Field> fields, ObjRef self, std::string_view name) {
  for (const Field& other : fields) {
    // The field is told apart by its object, not its name. Moving "a" to "a.b" is therefore not
    // refused because of the field's own old name.
    if (other.object == self) continue;
    if (std::optional<std::string> message = name_clash(name, other.name)) return message;
  }
  return std::nullopt;
}

// Whether the radio field may join the group, or why not.
std::optional<std::string> radio_move_refusal(const cos::Document& document, const Field& field,
                                              const Field& group) {
  // The first reason found is returned, with the field tested before the group; no value means the
  // field may join.
  if (holds_key(document, field.object, "Opt")) return msg::export_values_in_opt(field.name);
  if (field.widgets.empty()) return msg::has_no_button(field.name);
  if (holds_key(document, group.object, "Opt")) return msg::export_values_in_opt(group.name);
  if (group.widgets.empty()) return msg::has_no_button(group.name);
  if (std::ranges::any_of(group.widgets, &Widget::locked)) return msg::locked_unlock_first(group.name);
  return std::nullopt;
}

// The text of a calculate action's /JS: a text string, or stream data
// decoded within the allowance and read as a text string's bytes.
std::optional<std::string> calculate_text(const cos::Document& document, const cos::Dictionary& action,
                                          cos::StreamBudget& allowance) {
  cos::ObjectPtr holder;
  const cos::Object* js = follow_key(document, action, "JS", holder);
  if (!js) return std::nullopt;
  if (const cos::StringValue* s = js->as_string()) return cos::decode_text_string(s->bytes);
  const cos::Stream* stream = js->as_stream();
  if (!stream) return std::nullopt;
  // No cap is set for the single stream, so the shared allowance is the limit. A stream that fails
  // to decode gives no text, and the caller leaves that script as it is.
  auto bytes = cos::stream_bytes(allowance, *stream, cos::kNoCap, &cos::Stream::decode_budgeted);
  if (!bytes) return std::nullopt;
  return cos::decode_text_string(cos::as_chars(*bytes));
}

// Rewrites the calculate scripts of the form that name the field by its old
// name. Only fields the form read as calculated can hold such a script.
std::expected<void, FormError> rewrite_calculations(cos::Document& document, std::span<const Field> fields,
                                                    std::string_view old_name, std::string_view new_name) {
  RefSet visited;
  // One allowance for the whole loop, so the scripts of all fields together count against it
  // rather than each on its own.
  cos::StreamBudget allowance(kReadAllowance);
  for (const Field& field : fields) {
    if (!calc_order::is_calculated(field)) continue;
    ObjRef holder = field.object;
    std::optional<cos::Dictionary> aa = widget_aa(document, holder.num, holder.generation);
    // A field with a single widget may keep its actions in the widget's dictionary. The holder
    // moves along with them, since a direct action is written back to the object it came from.
    if (!aa && field.widgets.size() == 1) {
      holder = field.widgets.front().object;
      aa = widget_aa(document, holder.num, holder.generation);
    }
    if (!aa) continue;
    const cos::Object* calculate = aa->get("C");
    if (!calculate) continue;
    const std::optional<cos::ObjectId> action_id = calculate->as_reference();
    // Fields can share one action object; it is read and rewritten for the first of them and
    // skipped for the rest.
    if (action_id && !visited.insert(ObjRef::of(*action_id)).second) continue;
    cos::ObjectPtr action_holder;
    const cos::Dictionary* action = dict_of(follow(document, calculate, action_holder));
    if (!action) continue;
    const std::optional<std::string> script = calculate_text(document, *action, allowance);
    if (!script) continue;
    const std::optional<std::string> rewritten = read::field_calculation(*script, old_name, new_name);
    if (!rewritten) continue;

    // An action that is its own object is changed there, and the /AA that refers to it needs no
    // write. Script text that was held in a stream becomes a string here.
    if (action_id) {
      auto stored = edit_dictionary(document, action_id->number, action_id->generation,
                                    [&](cos::Dictionary& dict) { dict_set(dict, "JS", text_string(*rewritten)); });
      if (!stored) return object_error(stored.error());
      continue;
    }
    // A direct action has no object of its own to edit, so the change goes outwards: the new /JS
    // into a copy of the action, that copy into /C, and the whole /AA into its holder.
    cos::Dictionary changed = *action;
    dict_set(changed, "JS", text_string(*rewritten));
    dict_set(*aa, "C", cos::Object::dictionary(std::move(changed)));
    auto stored = edit_dictionary(document, holder.num, holder.generation,
                                  [&](cos::Dictionary& dict) { dict_set(dict, "AA", cos::Object::dictionary(*aa)); });
    if (!stored) return object_error(stored.error());
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, FormError> check_name(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = name.find('.', from);
    // Empty parts are kept so that the check below can refuse them: "a..b" gives "a", "" and "b",
    // and an empty name gives one empty part.
    parts.emplace_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    if (parts.size() > kMaxNameParts) break;  // refused below; no need to split the rest
    from = dot + 1;
  }
  if (parts.size() > kMaxNameParts) return invalid(msg::too_many_name_parts(kMaxNameParts));
  for (const std::string& part : parts) {
    if (cos::trim_white_space(part).empty()) return invalid(std::string(msg::kEmptyNamePart));
  }
  return parts;
}

std::optional<std::string> name_clash(std::string_view name, std::string_view other) {
  if (name == other) return msg::field_exists(quoted(name));
  const auto below = [](std::string_view longer, std::string_view shorter) {
    // The period test keeps names apart that merely begin alike: "ab" is not below "a", but "a.b"
    // is. The size test comes first so that the index stays within the longer name.
    return longer.size() > shorter.size() && longer.starts_with(shorter) && longer[shorter.size()] == '.';
  };
  if (below(name, other) || below(other, name)) return msg::name_beside(quoted(name), quoted(other));
  return std::nullopt;
}

std::vector<cos::Object> array_items(const cos::Document& document, ObjRef object, std::string_view key) {
  const cos::ObjectPtr holder = object_at(document, object);
  const cos::Dictionary* dict = dict_of(holder);
  if (!dict) return {};
  cos::ObjectPtr value_holder;
  const cos::Object* value = follow_key(document, *dict, key, value_holder);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return {};
  return std::vector<cos::Object>(items->begin(), items->end());
}

std::optional<ObjRef> child_named(const cos::Document& document, ObjRef form, std::optional<ObjRef> parent,
                                  std::string_view part) {
  // The array is read in place: /Fields of a large form is long.
  const cos::ObjectPtr owner = object_at(document, parent ? *parent : form);
  const cos::Dictionary* owner_dict = dict_of(owner);
  if (!owner_dict) return std::nullopt;
  cos::ObjectPtr array_holder;
  const cos::Object* array = follow_key(document, *owner_dict, parent ? "Kids" : "Fields", array_holder);
  const cos::Array* candidates = array ? array->as_array() : nullptr;
  if (!candidates) return std::nullopt;
  for (const cos::Object& item : *candidates) {
    const std::optional<cos::ObjectId> id = item.as_reference();
    // An item that is not a reference has no object number to return, so it is passed over.
    if (!id) continue;
    const cos::ObjectPtr child = document.get_object(id->number, id->generation);
    const cos::Dictionary* dict = dict_of(child);
    if (!dict) continue;
    cos::ObjectPtr t_holder;
    const cos::Object* t = follow_key(document, *dict, "T", t_holder);
    // Kids without a /T are no named nodes, such as plain widgets of a field, and are passed over.
    if (!t) continue;
    if (const cos::StringValue* s = t->as_string(); s && printable_ascii(s->bytes)) {
      // Printable ASCII reads as itself: no decoding needed.
      if (s->bytes == part) return ObjRef::of(*id);
      continue;
    }
    // Other strings are compared by their decoded text, since the same name can be stored in
    // different encodings.
    const std::optional<std::string> text = detail::text_of(t);
    if (text && *text == part) return ObjRef::of(*id);
  }
  return std::nullopt;
}

std::expected<void, FormError> name_conflicts(const cos::Document& document, ObjRef form, ObjRef field,
                                              std::span<const std::string> parts, const cos::Dictionary& extra) {
  if (parts.empty()) return invalid(std::string(msg::kEmptyName));
  // The field's entries as they will be after the move: its own plus the extra ones, which are not
  // stored yet when rename_field asks.
  cos::Dictionary own = object_dictionary(object_at(document, field)).value_or(cos::Dictionary());
  for (const auto& entry : extra.entries()) dict_set(own, entry.key, entry.value);

  std::optional<ObjRef> node;
  // Walks the parent nodes, all parts but the last: for "a.b.c" it visits "a" and "b", and "c" is
  // looked up under "b" afterwards.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    node = child_named(document, form, node, parts[i]);
    if (!node) return {};  // the rest of the path is new
    const cos::ObjectPtr holder = object_at(document, *node);
    if (const cos::Dictionary* dict = dict_of(holder)) {
      for (const std::string_view key : kValueKeys) {
        // A field without the key would start to inherit the node's value once placed below it, so
        // the move is refused. A field with its own entry hides the node's.
        if (dict->contains(key) && !own.contains(key)) {
          return invalid(msg::node_holds_value(quoted(parts[i]), quoted(joined(parts))));
        }
      }
    }
  }
  if (child_named(document, form, node, parts.back())) return invalid(msg::field_exists(quoted(joined(parts))));
  return {};
}

cos::Dictionary inherited_entries(const cos::Document& document, ObjRef field) {
  const cos::ObjectPtr field_holder = object_at(document, field);
  const cos::Dictionary* own = dict_of(field_holder);
  cos::Dictionary result;
  RefSet seen{field};
  std::optional<cos::ObjectId> next = own ? own->get_reference("Parent") : std::nullopt;
  // The set starts with the field itself, so its size is one more than the ancestors climbed and
  // the loop ends after 65 of them. An ancestor met before means the /Parent chain runs in a
  // circle, and the climb stops there.
  while (next && seen.size() <= kMaxInheritedAncestors) {
    const ObjRef ancestor = ObjRef::of(*next);
    if (!seen.insert(ancestor).second) break;
    const cos::ObjectPtr holder = object_at(document, ancestor);
    const cos::Dictionary* dict = dict_of(holder);
    if (!dict) break;
    for (const std::string_view key : inheritable_keys) {
      const cos::Object* value = dict->get(key);
      // The climb goes from the nearest ancestor upwards, so what is already in the result wins.
      // With /Ff 2 on the parent and /Ff 4 above it, a field without /Ff gets 2; a field with its
      // own /Ff gets no entry.
      if (!value || (own && own->contains(key)) || result.contains(key)) continue;
      dict_set(result, key, *value);
    }
    next = dict->get_reference("Parent");
  }
  return result;
}

std::expected<void, FormError> store_entries(cos::Document& document, ObjRef object,
                                             const cos::Dictionary& entries) {
  if (entries.empty()) return {};
  auto stored = edit_dictionary(document, object.num, object.generation, [&](cos::Dictionary& dict) {
    for (const auto& entry : entries.entries()) dict_set(dict, entry.key, entry.value);
  });
  if (!stored) return object_error(stored.error());
  return {};
}

std::expected<void, FormError> append_kid(cos::Document& document, ObjRef form, std::optional<ObjRef> parent,
                                          ObjRef child) {
  const ObjRef owner = parent ? *parent : form;
  const std::string_view key = parent ? "Kids" : "Fields";
  cos::Array items;
  {
    std::vector<cos::Object> present = array_items(document, owner, key);
    items.assign(std::make_move_iterator(present.begin()), std::make_move_iterator(present.end()));
  }
  // The array is not searched for the child first, so a field still listed there would appear
  // twice; rename_field unlinks it before placing it. A missing array starts empty and ends with
  // this one item.
  items.push_back(cos::Object::reference(child.id()));
  auto stored = edit_dictionary(document, owner.num, owner.generation,
                                [&](cos::Dictionary& dict) { dict_set(dict, key, cos::Object::array(std::move(items))); });
  if (!stored) return object_error(stored.error());
  return {};
}

std::expected<void, FormError> place_field(cos::Document& document, ObjRef form, ObjRef field,
                                           std::span<const std::string> parts) {
  if (parts.empty()) return invalid(std::string(msg::kEmptyName));
  // Run again even after rename_field's own check, as the field has been unlinked since. No extra
  // entries are passed because the inherited ones are stored in the field by then.
  if (auto free = name_conflicts(document, form, field, parts, {}); !free) return free;

  std::optional<ObjRef> node;
  bool sets_flags = false;  // an existing node on the way holds /Ff or /Q
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // With "a" present and the path "a.b.c", "a" is reused, "b" is made with /Parent "a" and
    // appended to its /Kids, and the field then becomes "c" under "b". Below a node just made,
    // nothing is found, so the remaining parents are made too.
    if (const std::optional<ObjRef> existing = child_named(document, form, node, parts[i])) {
      sets_flags = sets_flags || holds_key(document, *existing, "Ff") || holds_key(document, *existing, "Q");
      node = existing;
      continue;
    }
    cos::Dictionary made;
    dict_set(made, "T", text_string(parts[i]));
    dict_set(made, "Kids", cos::Object::array({}));
    if (node) dict_set(made, "Parent", cos::Object::reference(node->id()));
    const ObjRef added{add_object(document, cos::Object::dictionary(std::move(made))), 0};
    if (auto appended = append_kid(document, form, node, added); !appended) return appended;
    node = added;
  }

  auto stored = edit_dictionary(document, field.num, field.generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "T", text_string(parts.back()));
    if (node) {
      dict_set(dict, "Parent", cos::Object::reference(node->id()));
    } else {
      dict.remove("Parent");
    }
    if (sets_flags) {
      // 0 is the default of both keys, no flags and left aligned. Values the field inherited
      // before the move are already its own here, so they are kept.
      if (!dict.contains("Ff")) dict_set(dict, "Ff", cos::Object::integer(0));
      if (!dict.contains("Q")) dict_set(dict, "Q", cos::Object::integer(0));
    }
  });
  if (!stored) return object_error(stored.error());
  return append_kid(document, form, node, field);
}

std::expected<RenameResult, FormError> rename_field(cos::Document& document, std::span<const Field> fields,
                                                    const Field& field, std::string_view given,
                                                    const FieldChanges& changes) {
  RenameResult result{std::string(given), std::nullopt};
  if (!changes.name) return result;
  // White space around the new name is dropped; inside it, it stays.
  const std::string_view wanted = cos::trim_white_space(*changes.name);
  if (wanted == field.name) return result;

  const NameSplit split_new = split_last(wanted);
  const NameSplit split_old = split_last(field.name);
  // A full name with the same parent path is reduced to its last part: "a.c" for the field "a.b"
  // becomes "c" and is a plain rename. Any other dotted name stays whole and is a move. A name
  // without a period stays under the present parent, so "x" turns "a.b" into "a.x" and does not
  // bring it to the top.
  const std::string_view target =
      split_new.parent && split_old.parent && *split_new.parent == *split_old.parent ? split_new.last : wanted;
  const bool moves = target.find('.') != std::string_view::npos;
  const std::string full_name =
      split_old.parent && !moves ? std::string(*split_old.parent) + "." + std::string(target) : std::string(target);

  // A radio field given the name of another radio group joins it.
  const Field* group = nullptr;
  for (const Field& other : fields) {
    if (other.object == field.object || other.kind != FieldKind::Radio || other.name != full_name) continue;
    // A field of another kind gets no group here; the clash checks below then refuse the name as
    // taken.
    if (field.kind == FieldKind::Radio) group = &other;
    break;
  }

  if (group) {
    if (std::optional<std::string> refusal = radio_move_refusal(document, field, *group)) return invalid(*refusal);
    // The field stays where it is in the tree; the clone tells the caller which group to join it
    // to.
    result = RenameResult{full_name, group->clone()};
  } else if (moves) {
    auto parts = check_name(target);
    if (!parts) return std::unexpected(parts.error());
    if (std::optional<std::string> clash = clash_with_others(fields, field.object, target)) return invalid(*clash);
    auto form = default_font_resources(document);
    if (!form) return std::unexpected(form.error());
    const cos::Dictionary inherited = inherited_entries(document, field.object);
    // Asked before the entries are stored and the field is unlinked, so that a refused path leaves
    // the field in its place.
    if (auto free = name_conflicts(document, *form, field.object, *parts, inherited); !free) {
      return std::unexpected(free.error());
    }
    // The field keeps its type, flags, values, appearance, alignment and
    // length limit when it leaves the ancestors it took them from.
    if (auto stored = store_entries(document, field.object, inherited); !stored) {
      return std::unexpected(stored.error());
    }
    // Read before place_field replaces the field's /Parent; afterwards the old node could no
    // longer be found from the field.
    const std::optional<ObjRef> old_parent = parent_ref(document, field.object);
    if (auto unlinked = unlink_field(document, field.object); !unlinked) return std::unexpected(unlinked.error());
    if (auto placed = place_field(document, *form, field.object, *parts); !placed) {
      return std::unexpected(placed.error());
    }
    // The old parent goes when the move took its last child, so no empty
    // node stays behind in the tree.
    if (old_parent) {
      if (auto cleared = remove_emptied_ancestors(document, *old_parent); !cleared) {
        return std::unexpected(cleared.error());
      }
    }
    result.name = std::string(target);
  } else {
    if (target.empty()) return invalid(std::string(msg::kEmptyName));
    // Reached when just the last part was given, such as "b" for "a.b": the name is the same, so
    // nothing is written.
    if (full_name == field.name) {
      result.name = full_name;
      return result;
    }
    if (std::optional<std::string> clash = clash_with_others(fields, field.object, full_name)) {
      return invalid(*clash);
    }
    auto form = default_font_resources(document);
    if (!form) return std::unexpected(form.error());
    const std::optional<ObjRef> parent = parent_ref(document, field.object);
    // The field list holds fields, while a node in the tree may have no field to show for itself;
    // this finds such a node with the same name. Finding the field itself is no conflict.
    if (const std::optional<ObjRef> existing = child_named(document, *form, parent, target);
        existing && *existing != field.object) {
      return invalid(msg::field_exists(quoted(full_name)));
    }
    auto stored = store_key(document, field.object.num, field.object.generation, target);
    if (!stored) return object_error(stored.error());
    result.name = full_name;
  }

  // Calculations keep reading the field under its new name, unless another
  // field shares the old one and they may mean that field.
  const auto sharing = std::ranges::count(fields, field.name, &Field::name);
  if (sharing == 1) {
    if (auto rewritten = rewrite_calculations(document, fields, field.name, result.name); !rewritten) {
      return std::unexpected(rewritten.error());
    }
  }
  return result;
}

}  // namespace vexa::forms::author
