/*
 * Finishes a field change by redrawing its widgets and, when a group is given, by turning the
 * radio field's buttons into kids of that group. Without a group, finish_field_change draws the
 * field as it is now stored; with one it draws, merges, reads the form again and draws the moved
 * buttons once more. merge_radio_group settles the replacement state names first, then detaches
 * the old field, rewrites its button objects and finally stores the longer /Kids list. The Field
 * values passed in are snapshots from before the change: they identify objects and states, while
 * current content comes from the document. A failing step ends the work and leaves earlier writes
 * in place.
 */
#include "forms/author/merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forms/author/delete.hpp"
#include "forms/author/redraw.hpp"
#include "forms/author/rename.hpp"
#include "forms/author/widgets.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::follow_key;
using detail::object_at;

// The appearance subdictionaries whose state entries carry a state's name.
constexpr std::string_view kStateDictionaries[] = {"N", "D", "R"};

// "Choice{n}" with the smallest n from 1 that no state in `taken` has.
std::string free_choice_name(const std::set<std::string>& taken) {
  // The loop ends because `taken` is finite. With Choice1 and Choice3 taken, n = 2 gives Choice2.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("Choice{}", n);
    if (!taken.contains(name)) return name;
  }
}

// Renames the state entry `from` to `to` in /N, /D and /R of the button's
// /AP, when its normal appearance has that state; the changed
// subdictionaries and /AP go into `button` as direct dictionaries.
void rename_state(const cos::Document& document, cos::Dictionary& button, const std::string& from,
                  const std::string& to) {
  cos::ObjectPtr ap_holder;
  const cos::Dictionary* ap = dict_of(follow_key(document, button, "AP", ap_holder));
  if (!ap) return;
  cos::ObjectPtr normal_holder;
  const cos::Dictionary* normal = dict_of(follow_key(document, *ap, "N", normal_holder));
  // A button without this state in /N is left as it is, even when /D or /R has an entry of that
  // name.
  if (!normal || !normal->contains(from)) return;

  // The copy collects the changes while the loop still reads from `ap`, which may lie inside
  // `button`; /AP is replaced after the last read.
  cos::Dictionary new_ap = *ap;
  for (const std::string_view key : kStateDictionaries) {
    cos::ObjectPtr holder;
    const cos::Dictionary* states = dict_of(follow_key(document, *ap, key, holder));
    if (!states) continue;
    cos::Dictionary renamed = *states;
    if (const cos::Object* entry = states->get(from)) {
      cos::Object moved = *entry;
      renamed.remove(from);
      dict_set(renamed, to, std::move(moved));
    }
    // A subdictionary without the state is stored too, as an unchanged direct copy.
    dict_set(new_ap, key, cos::Object::dictionary(std::move(renamed)));
  }
  // Direct copies confine the rename to this button: an indirect /AP or state dictionary that
  // another button also refers to keeps its old names.
  dict_set(button, "AP", cos::Object::dictionary(std::move(new_ap)));
}

}  // namespace

std::expected<void, FormError> merge_radio_group(cos::Document& document, const Field& moving,
                                                 const Field& group) {
  std::set<std::string> group_states;
  for (const Widget& widget : group.widgets) {
    if (widget.on_state) group_states.insert(*widget.on_state);
  }
  // New names must avoid the states of both fields, including moved ones that keep theirs. With
  // Choice1 and Choice2 in the group and Choice1 and Choice3 moving, Choice1 clashes and becomes
  // Choice4, while Choice3 stays.
  std::set<std::string> all_states = group_states;
  for (const Widget& widget : moving.widgets) {
    if (widget.on_state) all_states.insert(*widget.on_state);
  }

  // A moved state that the group has already gets a new name; buttons of
  // one state share the new one.
  std::map<std::string, std::string> replacements;
  for (const Widget& widget : moving.widgets) {
    if (!widget.on_state || !group_states.contains(*widget.on_state) || replacements.contains(*widget.on_state)) {
      continue;
    }
    std::string name = free_choice_name(all_states);
    // Recording the name at once makes the next clashing state get a different one.
    all_states.insert(name);
    replacements.emplace(*widget.on_state, std::move(name));
  }

  // A group whose only button is its own dictionary takes kids once it
  // gets a separate button object.
  if (group.widgets.size() == 1 && group.widgets.front().object == group.object) {
    if (auto split = new_widget(document, group, group.widgets.front().page); !split) {
      return std::unexpected(split.error());
    }
  }

  // Runs while the moving field's buttons still hold their old /Parent, which the loop below
  // overwrites.
  if (auto unlinked = unlink_field(document, moving.object); !unlinked) return unlinked;
  // When field and button share one object, that object lives on as a button of the group, so an
  // entry left in the calculation order would refer to a plain button.
  if (auto out = calc_order::remove_ref(document, moving.object.num, moving.object.generation); !out) return out;

  std::vector<cos::Object> moved;
  moved.reserve(moving.widgets.size());
  for (const Widget& widget : moving.widgets) {
    cos::Object object = object_at(document, widget.object)->clone();
    cos::Dictionary* target = object.as_dictionary();
    if (!target && object.as_stream()) target = &object.as_stream()->dict;
    // An object that is neither a dictionary nor a stream is replaced by a new dictionary, which
    // ends up with just /AS and /Parent.
    if (!target) {
      object = cos::Object::dictionary({});
      target = object.as_dictionary();
    }
    cos::Dictionary& button = *target;

    if (widget.object == moving.object) {
      // A kid that kept /T or its other field keys would read as a field of its own below the
      // group instead of as one of its buttons.
      for (const std::string_view key : kMovedButtonFieldKeys) button.remove(key);
      cos::ObjectPtr aa_holder;
      if (const cos::Dictionary* aa = dict_of(follow_key(document, button, "AA", aa_holder))) {
        SplitTriggers triggers = split_triggers(*aa);
        // The shared /AA mixes field and widget triggers; the button keeps the widget part, and
        // the key goes when there is none.
        if (triggers.widget) {
          dict_set(button, "AA", cos::Object::dictionary(std::move(*triggers.widget)));
        } else {
          button.remove("AA");
        }
      }
    }
    if (widget.on_state) {
      if (const auto renamed = replacements.find(*widget.on_state); renamed != replacements.end()) {
        // The map is keyed by the on state as read, but the /AP entries are looked up by the
        // decoded name.
        rename_state(document, button, decode_name_escapes(renamed->first), renamed->second);
      }
    }
    dict_set(button, "AS", cos::Object::name("Off"));
    dict_set(button, "Parent", cos::Object::reference(group.object.id()));
    set_object(document, widget.object.num, widget.object.generation, std::move(object));
    moved.push_back(cos::Object::reference(widget.object.id()));
  }

  cos::Array kids;
  {
    std::vector<cos::Object> present = array_items(document, group.object, "Kids");
    kids.assign(std::make_move_iterator(present.begin()), std::make_move_iterator(present.end()));
  }
  // Appending keeps the positions of the group's entries: with 2 present and 3 moved, the moved
  // ones take positions 2 to 4.
  kids.insert(kids.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  const WriteResult stored =
      edit_dictionary(document, group.object.num, group.object.generation,
                      [&](cos::Dictionary& dict) { dict_set(dict, "Kids", cos::Object::array(std::move(kids))); });
  if (!stored) return std::unexpected(FormError::object(stored.error()));
  return {};
}

std::expected<void, FormError> finish_field_change(cos::Document& document, const Field& field,
                                                   std::string_view old_name, std::string_view new_name,
                                                   const std::optional<Field>& group,
                                                   std::optional<std::uint64_t> widget) {
  if (!group) {
    // The changed field read again from its object serves as the first
    // field of its new name, which a rename keeps unique, without reading
    // the whole form once more.
    if (const std::optional<Field> now = refreshed_field(document, field); now && now->name == new_name) {
      return redraw_widgets(document, *now, widget);
    }
    // Reached when the field can't be read again from its object or reads under another name; the
    // widgets are then found through the name.
    return redraw_field(document, new_name, widget);
  }

  // Must precede the merge, which takes the field out of the tree so that the old name no longer
  // leads to it.
  if (auto drawn = redraw_field(document, old_name, widget); !drawn) return drawn;
  if (auto merged = merge_radio_group(document, field, *group); !merged) return merged;

  const Form form = read_form(document);
  const auto merged = std::ranges::find(form.fields, new_name, &Field::name);
  // The merge is stored by now, so a name that isn't found means nothing to draw, not a failure.
  if (merged == form.fields.end()) return {};
  for (std::uint64_t position = 0; position < merged->widgets.size(); ++position) {
    const ObjRef object = merged->widgets[position].object;
    // Buttons are matched by object because their positions shift: the first button of the old
    // field is at position 2 in a group that had two. `widget` counts in the old field and so
    // isn't used here.
    if (std::ranges::find(field.widgets, object, &Widget::object) == field.widgets.end()) continue;
    if (auto drawn = redraw_widgets(document, *merged, position); !drawn) return drawn;
  }
  return {};
}

}  // namespace vexa::forms::author
