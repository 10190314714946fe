#include "forms/fill/javascript.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/script_writers.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using detail::follow;
using detail::follow_key;

// The /AA key of a field event stored in the field's own dictionary.
std::string_view field_aa_key(FieldEvent event) {
  switch (event) {
    case FieldEvent::Keystroke:
      return "K";
    case FieldEvent::Format:
      return "F";
    case FieldEvent::Validate:
      return "V";
    case FieldEvent::Calculate:
      return "C";
    case FieldEvent::MouseUp:
      break;
  }
  return "U";
}

// The decoded text of a name tree key, resolved; none when it is no string.
std::optional<std::string> key_text(const cos::Document& document, const cos::Object& key) {
  cos::ObjectPtr holder;
  return detail::string_text(follow(document, &key, holder));
}

WriteResult store_aa_copy(cos::Document& document, ObjRef object, const cos::Dictionary& aa) {
  return edit_dictionary(document, object.num, object.generation, [&](cos::Dictionary& dict) {
    if (aa.empty()) {
      dict.remove("AA");
    } else {
      dict_set(dict, "AA", cos::Object::dictionary(aa));
    }
  });
}

}  // namespace

std::optional<FieldEvent> field_event_from_name(std::string_view name) {
  constexpr std::pair<std::string_view, FieldEvent> kNames[] = {
      {"keystroke", FieldEvent::Keystroke}, {"format", FieldEvent::Format},
      {"validate", FieldEvent::Validate},   {"calculate", FieldEvent::Calculate},
      {"mouse_up", FieldEvent::MouseUp},
  };
  for (const auto& [text, event] : kNames) {
    if (text == name) return event;
  }
  return std::nullopt;
}

std::expected<void, FormError> set_field_script(cos::Document& document, std::string_view field_name,
                                                std::string_view event_name,
                                                std::optional<std::string_view> script) {
  const Form form = read_form(document);
  const auto field = std::ranges::find_if(form.fields, [&](const Field& f) { return f.name == field_name; });
  if (field == form.fields.end()) return std::unexpected(FormError::no_such_field(quoted(field_name)));
  const std::optional<FieldEvent> event = field_event_from_name(event_name);
  if (!event) return std::unexpected(FormError::invalid(msg::unknown_field_event(event_name)));

  if (*event == FieldEvent::MouseUp) {
    for (const Widget& widget : field->widgets) {
      std::optional<ObjRef> action;
      if (script) action = add_js_action(document, stored_script_text(*event, *script));
      auto stored =
          edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
            if (action) {
              dict_set(dict, "A", cos::Object::reference(action->id()));
            } else {
              dict.remove("A");
            }
          });
      if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
    }
    return {};
  }

  cos::Dictionary aa;
  {
    const cos::ObjectPtr object = detail::object_at(document, field->object);
    if (const cos::Dictionary* dict = dict_of(object)) {
      cos::ObjectPtr aa_holder;
      if (const cos::Dictionary* found = dict_of(follow_key(document, *dict, "AA", aa_holder))) aa = *found;
    }
  }
  const std::string_view key = field_aa_key(*event);
  if (script) {
    const ObjRef action = add_js_action(document, stored_script_text(*event, *script));
    dict_set(aa, key, cos::Object::reference(action.id()));
  } else {
    aa.remove(key);
  }
  if (auto stored = store_aa_copy(document, field->object, aa); !stored) {
    return std::unexpected(FormError::object(std::move(stored.error())));
  }
  if (*event == FieldEvent::Calculate) {
    return calc_order::set_member(document, field->object.num, field->object.generation, script.has_value());
  }
  return {};
}

std::vector<DocumentScript> document_scripts(const cos::Document& document) {
  std::vector<DocumentScript> scripts;
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return scripts;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dict_of(catalog);
  if (!catalog_dict) return scripts;
  cos::ObjectPtr names_holder;
  const cos::Dictionary* names = dict_of(follow_key(document, *catalog_dict, "Names", names_holder));
  const cos::Object* tree = names ? names->get("JavaScript") : nullptr;
  if (!tree) return scripts;

  // The stack points into the objects the walk resolved; `held` keeps them.
  std::vector<cos::ObjectPtr> held;
  std::vector<const cos::Object*> stack{tree};
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  std::size_t steps = 0;
  std::size_t pushed = 1;
  cos::StreamBudget allowance{kScriptDecodeAllowance};
  while (!stack.empty()) {
    const cos::Object* node = stack.back();
    stack.pop_back();
    if (const std::optional<cos::ObjectId> id = node->as_reference(); id && !visited.insert(*id).second)
      continue;
    if (++steps > kMaxScriptTreeNodes) break;
    cos::ObjectPtr holder;
    const cos::Dictionary* dict = dict_of(follow(document, node, holder));
    if (!dict) continue;
    if (holder) held.push_back(holder);

    cos::ObjectPtr kids_holder;
    const cos::Object* kids = follow_key(document, *dict, "Kids", kids_holder);
    if (const cos::Array* items = kids ? kids->as_array() : nullptr) {
      if (kids_holder) held.push_back(kids_holder);
      for (const cos::Object& kid : *items) {
        // A node already visited would be skipped when taken; leaving it off
        // keeps a tree whose kids repeat one another from filling the stack.
        if (const std::optional<cos::ObjectId> id = kid.as_reference(); id && visited.contains(*id)) continue;
        if (pushed >= kMaxScriptTreeItems) break;
        ++pushed;
        stack.push_back(&kid);
      }
    }

    cos::ObjectPtr pairs_holder;
    const cos::Object* pairs = follow_key(document, *dict, "Names", pairs_holder);
    if (const cos::Array* items = pairs ? pairs->as_array() : nullptr) {
      for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
        std::optional<std::string> name = key_text(document, (*items)[i]);
        if (!name) continue;
        std::optional<std::string> text = action_script_text(document, (*items)[i + 1], allowance);
        if (!text) continue;
        scripts.push_back({std::move(*name), std::move(*text)});
      }
    }
  }
  std::ranges::sort(scripts, [](const DocumentScript& a, const DocumentScript& b) {
    return std::tie(a.name, a.script) < std::tie(b.name, b.script);
  });
  return scripts;
}

std::expected<void, FormError> set_document_script(cos::Document& document, std::string_view name,
                                                   std::optional<std::string_view> script) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return std::unexpected(FormError::no_fields());
  cos::Dictionary names;
  cos::Dictionary tree;
  {
    const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
    const cos::Dictionary* catalog_dict = dict_of(catalog);
    cos::ObjectPtr names_holder;
    const cos::Dictionary* found_names =
        catalog_dict ? dict_of(follow_key(document, *catalog_dict, "Names", names_holder)) : nullptr;
    if (found_names) names = *found_names;
    cos::ObjectPtr tree_holder;
    if (const cos::Dictionary* found = dict_of(follow_key(document, names, "JavaScript", tree_holder))) {
      tree = *found;
    }
  }
  if (tree.contains("Kids")) return std::unexpected(FormError::invalid(std::string(msg::kScriptTreeHasKids)));

  // (key text, key, value); a key that is no string sorts as the empty text.
  struct Pair {
    std::string text;
    cos::Object key;
    cos::Object value;
  };
  std::vector<Pair> pairs;
  {
    cos::ObjectPtr items_holder;
    const cos::Object* items_value = follow_key(document, tree, "Names", items_holder);
    if (const cos::Array* items = items_value ? items_value->as_array() : nullptr) {
      for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
        std::optional<std::string> text = key_text(document, (*items)[i]);
        if (text && *text == name) continue;
        pairs.push_back({text.value_or(std::string()), (*items)[i], (*items)[i + 1]});
      }
    }
  }
  if (script) {
    const ObjRef action = add_js_action(document, *script);
    pairs.push_back({std::string(name), cos::Object::string(cos::encode_text_string(name)),
                     cos::Object::reference(action.id())});
  }
  std::ranges::stable_sort(pairs, [](const Pair& a, const Pair& b) { return a.text < b.text; });

  cos::Array flat;
  flat.reserve(pairs.size() * 2);
  for (Pair& pair : pairs) {
    flat.push_back(std::move(pair.key));
    flat.push_back(std::move(pair.value));
  }
  cos::Dictionary new_tree;
  dict_set(new_tree, "Names", cos::Object::array(std::move(flat)));
  dict_set(names, "JavaScript", cos::Object::dictionary(std::move(new_tree)));
  auto stored = edit_dictionary(document, root->number, root->generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "Names", cos::Object::dictionary(names));
  });
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  return {};
}

}  // namespace vexa::forms
