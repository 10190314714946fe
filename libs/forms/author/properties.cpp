/*
 * Applies records of property changes to form fields and gives back the names the fields end up
 * with. Each record is first checked on its own, then its field is looked up by full name in a
 * form read from the document, and change_field does the rest: checks against the field, writes,
 * redraw and recalculation. change_field works from the field as read before the change, so steps
 * that need the stored result read the field again. For a list of records, Run carries the font
 * and recalculation state from one change to the next, and the form is read again only when an
 * earlier change has made it stale.
 */
#include "forms/author/properties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <variant>

#include "forms/fill/actions.hpp"
#include "forms/af/calls.hpp"
#include "forms/author/merge.hpp"
#include "forms/author/rename.hpp"
#include "forms/author/widget_looks.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/fill/fill.hpp"
#include "forms/font_resources.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::follow_key;
using detail::object_at;

std::unexpected<FormError> invalid(std::string_view message) {
  return std::unexpected(FormError::invalid(std::string(message)));
}
std::unexpected<FormError> object_error(cos::Error error) {
  return std::unexpected(FormError::object(std::move(error)));
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

bool is_button(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::Radio; }
bool is_choice(FieldKind kind) { return kind == FieldKind::Combo || kind == FieldKind::List; }

// A font of NotGiven counts like an empty optional, so it doesn't cause the standard fonts to be
// added to the form.
bool font_given(const std::optional<FieldFont>& font) { return font && *font != FieldFont::NotGiven; }
bool check_style_given(const std::optional<CheckStyle>& style) { return style && *style != CheckStyle::NotGiven; }

// What a run over one or many changes keeps between them.
struct Run {
  // Recalculate after each change with a calculation; a list of changes
  // recalculates once after the last instead.
  bool recalculate_each = true;
  // Set by change_field whenever a record gives a calculation, also one that removes it; the list
  // version reads it after its last change.
  bool calculated = false;
  // The form dictionary holds the standard field fonts already.
  bool fonts_ready = false;
  // Runs the custom scripts of the recalculation.
  ScriptHost* host = nullptr;
};

// The checks of the record alone, made before the form is read.
std::expected<void, FormError> check_record(const FieldChanges& c) {
  // The finite test catches NaN, which would pass the comparison with 0. Zero is accepted, since
  // in a /DA it stands for automatic size.
  if (c.font_size && (!std::isfinite(*c.font_size) || *c.font_size < 0)) return invalid(msg::kBadFontSize);
  if (c.appearance) {
    // Both would decide the field's default appearance, and change_field builds it from one or the
    // other.
    if (c.look) return invalid(msg::kPatchAndLook);
    const AppearancePatch& patch = *c.appearance;
    std::vector<const Rgb*> colours;
    if (patch.text_color) colours.push_back(&*patch.text_color);
    // Border and fill are variants; just their colour alternative has components to check, and the
    // other alternatives pass.
    if (const Rgb* border = std::get_if<Rgb>(&patch.border)) colours.push_back(border);
    if (const Rgb* fill = std::get_if<Rgb>(&patch.fill)) colours.push_back(fill);
    for (const Rgb* colour : colours) {
      for (double component : *colour) {
        if (!std::isfinite(component) || component < 0 || component > 1) return invalid(msg::kBadPatchColour);
      }
    }
    // Widths from 0 to kMaxPatchBorderWidth pass, both ends included; NaN and infinity are caught
    // by the finite test.
    if (patch.width && (!std::isfinite(*patch.width) || *patch.width < 0 || *patch.width > kMaxPatchBorderWidth)) {
      return invalid(msg::kBadBorderWidth);
    }
  }
  if (c.calculate) {
    if (const auto* notation = std::get_if<af::calc::Notation>(&*c.calculate);
        notation && !af::notation_storable(notation->text)) {
      return invalid(msg::kNotationNotStorable);
    }
  }
  return {};
}

// The new /Opt of a check box or radio field whose widget `changed.widget`
// gets the export value `changed.text`: one entry per widget.
std::expected<std::vector<cos::Object>, FormError> export_list(const Field& field, const WidgetText& changed) {
  // Widgets with the same on state are one choice and must share an export value. With states A,
  // A, B and no /Opt, giving widget 0 the value Yes yields Yes, Yes, B, while giving it B fails
  // because the third widget has that value.
  if (!is_button(field.kind)) return invalid(msg::kExportValueKind);
  const std::string& value = changed.text;
  // Off is refused because it is the name of the unselected state of a button.
  if (value.empty() || value.size() > kMaxExportValueBytes || value == "Off") return invalid(msg::kBadExportValue);
  if (changed.widget >= field.widgets.size()) return invalid(msg::kExportWidgetRange);
  const auto index = static_cast<std::size_t>(changed.widget);
  const std::optional<std::string>& state = field.widgets[index].on_state;
  if (!state) return invalid(msg::kNoOnState);
  const bool listed = !field.options.empty();
  // Options and widgets are paired by index, so a list of another length can't be matched to the
  // buttons.
  if (listed && field.options.size() != field.widgets.size()) return invalid(msg::kExportOptionsMismatch);
  const std::string& old_value = listed ? field.options[index].value : *state;

  std::vector<cos::Object> entries;
  entries.reserve(field.widgets.size());
  for (std::size_t k = 0; k < field.widgets.size(); ++k) {
    const std::optional<std::string>& own = field.widgets[k].on_state;
    if (!own) return invalid(msg::kNoOnState);
    const std::string& current = listed ? field.options[k].value : *own;
    if (*own == *state) {
      // Widgets of one state that already export different values, say x and y, are refused: one
      // new value would silently replace both.
      if (current != old_value) return invalid(msg::kConflictingStateExports);
      entries.push_back(text_string(value));
    } else {
      // The state name is compared as well as the listed value. If another widget has the state B
      // but exports z, both B and z are refused.
      if (current == value || *own == value) return invalid(msg::kExportValueTaken);
      entries.push_back(text_string(current));
    }
  }
  return entries;
}

// A widget's annotation flags as /F holds them: an integer as it is, a
// whole finite real truncated, anything else 0.
std::int64_t annotation_flags(const cos::Document& document, const cos::Dictionary& widget) {
  cos::ObjectPtr holder;
  const cos::Object* value = follow_key(document, widget, "F", holder);
  if (!value) return 0;
  if (const std::optional<std::int64_t> n = value->as_integer()) return *n;
  if (const std::optional<double> x = value->as_number()) {
    constexpr double kLimit = 9.2e18;  // inside the range of a 64-bit integer
    // The range is tested before the cast because converting a double outside the 64-bit range is
    // undefined in C++. So 4.0 gives 4, and 4.5 or an infinity gives 0.
    if (std::isfinite(*x) && std::trunc(*x) == *x && std::fabs(*x) < kLimit) return static_cast<std::int64_t>(*x);
  }
  return 0;
}

std::expected<void, FormError> set_locked(cos::Document& document, const Field& field, bool locked) {
  for (const Widget& widget : field.widgets) {
    const WriteResult stored =
        edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
          // The mask is widened before it is inverted so that the upper bits of the 64-bit value
          // survive; only the lock bit changes. An /F that reads as 0, such as 4.5, is replaced by
          // an integer.
          std::int64_t flags = annotation_flags(document, dict) & ~std::int64_t{kAnnotLocked};
          if (locked) flags |= kAnnotLocked;
          dict_set(dict, "F", cos::Object::integer(flags));
        });
    if (!stored) return object_error(stored.error());
  }
  return {};
}

// The field flags after the change, with the checks that go with them.
std::expected<std::uint32_t, FormError> new_field_flags(const Field& field, const FieldChanges& c) {
  std::uint32_t flags = field.flags;
  // Changes are applied in order, so an entry in `c.flags` overrides the read-only, required or
  // multiline setting for the same bit.
  const auto set = [&](std::uint32_t mask, bool on) { flags = on ? (flags | mask) : (flags & ~mask); };
  if (c.read_only) set(kFlagReadOnly, *c.read_only);
  if (c.required) set(kFlagRequired, *c.required);
  // For kinds other than text, a multiline setting is ignored rather than refused.
  if (c.multiline && field.kind == FieldKind::Text) set(kFlagMultiline, *c.multiline);
  for (const FlagChange& change : c.flags) set(change.mask, change.on);

  if (field.kind == FieldKind::Text && (flags & kFlagComb)) {
    // A comb field divides its width by the character limit, so the limit checked is the one in
    // force after the change. A field limited to 10 passes, but a record that removes the limit
    // fails even if the comb flag was set long before.
    std::optional<std::uint64_t> limit = field.max_length;
    if (c.max_length) {
      const std::uint64_t* given = std::get_if<std::uint64_t>(&*c.max_length);
      limit = given ? std::optional<std::uint64_t>(*given) : std::nullopt;
    }
    if (!limit || *limit == 0) return invalid(msg::kCombNeedsLimit);
    // The PDF format gives comb a meaning only while these three flags are clear, so they are
    // dropped without an error.
    flags &= ~(kFlagMultiline | kFlagPassword | kFlagFileSelect);
  }
  // /Q knows 0, 1 and 2: left, centred and right.
  if (c.align && *c.align > 2) return invalid(msg::kBadAlignment);
  if (c.options && is_choice(field.kind) && c.options->empty()) return invalid(msg::kEmptyOptionList);
  if (check_style_given(c.check_style) && !is_button(field.kind)) return invalid(msg::kCheckStyleKind);
  return flags;
}

// The patch's font, size and text colour on the own /DA of every separate
// widget that holds one.
std::expected<void, FormError> patch_widget_das(cos::Document& document, const Field& field,
                                                std::optional<double> size, const AppearancePatch& patch) {
  for (const Widget& widget : field.widgets) {
    // Here the /DA belongs to the field itself, and change_field has already stored the new one
    // with the other properties.
    if (widget.object == field.object) continue;
    std::optional<std::string> da;
    {
      const cos::ObjectPtr object = object_at(document, widget.object);
      const cos::Dictionary* dict = dict_of(object);
      cos::ObjectPtr holder;
      da = dict ? detail::string_text(follow_key(document, *dict, "DA", holder)) : std::nullopt;
    }
    // A widget without its own /DA inherits the field's, and giving it one here would cut it off
    // from later changes to the field.
    if (!da) continue;
    const std::string patched = appearance::patch_da(*da, size, patch);
    const WriteResult stored =
        store_object_value(document, widget.object.num, widget.object.generation, patched);
    if (!stored) return object_error(stored.error());
  }
  return {};
}

// The format, validate and calculate scripts of a text field or combo box,
// and its place in the calculation order.
std::expected<void, FormError> write_scripts(cos::Document& document, const Field& field, const FieldChanges& c) {
  if (field.kind != FieldKind::Text && field.kind != FieldKind::Combo) return invalid(msg::kScriptsKind);
  // Starting from the present /AA keeps the triggers the record doesn't mention.
  cos::Dictionary aa =
      widget_aa(document, field.object.num, field.object.generation).value_or(cos::Dictionary());
  if (c.format) {
    // Both scripts go together, so a keystroke script can't outlive the format it belonged to. A
    // format without scripts leaves neither key, and an empty format script leaves just /K.
    aa.remove("F");
    aa.remove("K");
    if (const std::optional<af::FormatScripts> scripts = format_scripts(*c.format)) {
      if (!scripts->format.empty()) dict_set(aa, "F", js_action_dict_2(scripts->format));
      dict_set(aa, "K", js_action_dict_2(scripts->keystroke));
    }
  }
  if (c.validate) {
    aa.remove("V");
    if (const std::optional<std::string> script = af::range_script(*c.validate)) {
      dict_set(aa, "V", js_action_dict_2(*script));
    }
  }
  if (c.calculate) {
    aa.remove("C");
    if (const std::optional<std::string> script = af::calculate_script(*c.calculate)) {
      dict_set(aa, "C", js_action_dict_2(*script));
    }
    // Choosing no calculation takes the field out of the calculation order, while any other choice
    // puts it in.
    const bool member = !std::holds_alternative<af::calc::None>(*c.calculate);
    if (auto set = calc_order::set_member(document, field.object.num, field.object.generation, member); !set) {
      return set;
    }
  }
  // `aa` is stored once, after all three parts have been worked in.
  const WriteResult stored = store_aa(document, field.object.num, field.object.generation, aa);
  if (!stored) return object_error(stored.error());
  return {};
}

// Applies the record (checked) to `field`, found as `name` in `fields`,
// the form as read before the change.
std::expected<std::string, FormError> change_field(cos::Document& document, std::span<const Field> fields,
                                                   const Field& field, std::string_view name,
                                                   const FieldChanges& c, Run& run) {
  // Built before the first write, so that a bad export value fails with the document untouched. It
  // stays empty unless the record gives one.
  std::optional<std::vector<cos::Object>> exports;
  if (c.export_value) {
    auto built = export_list(field, *c.export_value);
    if (!built) return std::unexpected(built.error());
    // Both would write /Opt, so a record may give just one of them.
    if (c.options) return invalid(msg::kExportAndOptions);
    exports = std::move(*built);
  }
  if (c.caption) {
    if (field.kind != FieldKind::PushButton) return invalid(msg::kCaptionKind);
    // Widget indexes count from 0 but messages count from 1: index 2 on a field with two widgets
    // is reported as widget 3.
    if (c.caption->widget >= field.widgets.size()) return invalid(msg::has_no_widget(name, c.caption->widget + 1));
  }
  std::optional<Rect> turned;
  if (c.rotation) {
    const std::int64_t degrees = c.rotation->degrees;
    // The value has to be one of these four exactly; -90 and 360 are refused, not normalised.
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return invalid(msg::kBadRotation);
    if (c.rotation->widget >= field.widgets.size()) {
      return invalid(msg::has_no_widget(name, c.rotation->widget + 1));
    }
    const Widget& widget = field.widgets[static_cast<std::size_t>(c.rotation->widget)];
    const bool new_horizontal = degrees % 180 == 0;
    const bool old_horizontal = widget.rotation % 180 == 0;
    // Width and height swap only when the widget goes from upright to sideways or back: 0 to 90
    // swaps, 0 to 180 and 90 to 270 don't. A rectangle in the record takes precedence over the
    // swap.
    if (new_horizontal != old_horizontal && !c.rect) {
      turned = swap_rect_axes(widget.rect);
      if (!turned) return invalid(msg::kFieldTooSmall);
    }
  }

  FieldChanges only_locked;
  only_locked.locked = c.locked;
  // Comparing with a record that holds nothing but the lock shows whether anything else was asked
  // for. An empty record also compares equal.
  const bool locks_alone = field_props_equal(c, only_locked);
  // One locked widget blocks the whole field, unless the record unlocks it or asks for nothing
  // beyond the lock. An unset `c.locked` differs from false, so a record that doesn't mention the
  // lock is refused.
  if (std::ranges::any_of(field.widgets, &Widget::locked) && c.locked != false && !locks_alone) {
    return invalid(msg::locked_unlock_first(name));
  }

  FieldChanges only_export;
  only_export.export_value = c.export_value;
  // An export value alone changes no more than /Opt, so the name stays and nothing is drawn again.
  if (c.export_value && field_props_equal(c, only_export)) {
    const WriteResult stored = store_opt(document, field.object.num, field.object.generation, *exports);
    if (!stored) return object_error(stored.error());
    return std::string(name);
  }

  if (c.locked) {
    if (auto set = set_locked(document, field, *c.locked); !set) return std::unexpected(set.error());
    if (locks_alone) return std::string(name);
  }
  if (c.actions) {
    if (auto set = set_field_actions(document, field, *c.actions); !set) return std::unexpected(set.error());
  }
  // Called even when the record gives no name, since its result supplies the name and the optional
  // radio group that the last steps need.
  auto renamed = rename_field(document, fields, field, name, c);
  if (!renamed) return std::unexpected(renamed.error());

  const AppearancePatch patch = c.appearance.value_or(AppearancePatch{});
  std::string new_da;
  // A look replaces the whole default appearance and takes the old font size when the record gives
  // none; a patch edits the existing string.
  if (c.look) {
    new_da = appearance::da_operator(c.look->font, c.look->text_color,
                                     c.font_size.value_or(da_font_size(field.default_appearance)));
  } else {
    new_da = appearance::patch_da(field.default_appearance, c.font_size, patch);
  }
  // Once added, the fonts serve the later changes of the same run; the flag is set after success
  // only.
  if ((c.look || font_given(patch.font)) && !run.fonts_ready) {
    if (auto form = default_font_resources(document); !form) return std::unexpected(form.error());
    run.fonts_ready = true;
  }

  auto flags = new_field_flags(field, c);
  if (!flags) return std::unexpected(flags.error());

  const OptionsSelection options = options_and_selection(document, field, c);
  FieldFacts facts;
  // /DV and /MaxLen are inheritable, so removing one from the field's own dictionary lets a
  // parent's value show through. These facts tell the store step when a parent has one.
  facts.ancestor_has_default = parent_has_key(document, field.object, "DV");
  facts.ancestor_has_max_length = parent_has_key(document, field.object, "MaxLen");
  facts.button_options = std::move(exports);
  facts.kind = field.kind;
  facts.values = field.values;
  facts.options = options.items;
  facts.selected = options.selected;
  facts.default_appearance = new_da;
  // The largest 64-bit value can't be a real option count, so it marks a selection that
  // store_field_props didn't fill in.
  constexpr std::uint64_t kNotRewritten = std::numeric_limits<std::uint64_t>::max();
  Selection selection{{}, kNotRewritten};
  const WriteResult stored =
      store_field_props(document, field.object.num, field.object.generation, *flags, c, facts, selection);
  if (!stored) return object_error(stored.error());

  // A font size without a look goes through the patch path too, with an empty patch when no
  // appearance is given. With a look, the size is already in `new_da`.
  if (c.appearance || (c.font_size && !c.look)) {
    for (const Widget& widget : field.widgets) {
      if (auto patched = apply_appearance_patch(document, widget.object, patch); !patched) {
        return std::unexpected(patched.error());
      }
    }
    // A patch of just border, fill or width has nothing to put into a /DA, so the widgets' own
    // strings are left alone.
    if (font_given(patch.font) || patch.text_color || c.font_size) {
      if (auto patched = patch_widget_das(document, field, c.font_size, patch); !patched) {
        return std::unexpected(patched.error());
      }
    }
  }
  if (auto looked = apply_look_and_rect(document, field.widgets, name, c); !looked) {
    return std::unexpected(looked.error());
  }
  if (c.format || c.validate || c.calculate) {
    if (auto written = write_scripts(document, field, c); !written) return std::unexpected(written.error());
  }

  auto caption = apply_rotation_and_caption(document, field, c, new_da, turned);
  if (!caption) return std::unexpected(caption.error());
  // Applies only to list boxes whose selection was rewritten. The field is read again because
  // `field` still has the old options.
  if (selection.option_count != kNotRewritten && field.kind == FieldKind::List) {
    if (const std::optional<Field> now = refreshed_field(document, field)) {
      if (auto top = refresh_list_top(document, *now, selection); !top) return std::unexpected(top.error());
    }
  }

  // An empty value means every widget is drawn; a change that touched nothing but a caption draws
  // that one button.
  const std::optional<std::uint64_t> drawn =
      caption->only_caption ? caption->widget : std::optional<std::uint64_t>{};
  // Drawing comes after all property writes, so the appearances show the final state. `field` and
  // `name` describe the field before the change, and `renamed` what it became.
  if (auto finished = finish_field_change(document, field, name, renamed->name, renamed->group, drawn);
      !finished) {
    return std::unexpected(finished.error());
  }

  if (c.calculate) {
    run.calculated = true;
    if (run.recalculate_each) {
      // `run.host` must be set by the caller, as both entry points with a host do. Recalculation
      // follows the drawing and the merge, so it sees the field under its final name.
      if (auto done = recalculate(document, *run.host); !done) return std::unexpected(done.error());
    }
  }
  return std::move(renamed->name);
}

}  // namespace

std::expected<std::string, FormError> set_field_properties(cos::Document& document, std::string_view name,
                                                           const FieldChanges& changes) {
  NoScripts none;
  return set_field_properties(document, name, changes, none);
}

std::expected<std::string, FormError> set_field_properties(cos::Document& document, std::string_view name,
                                                           const FieldChanges& changes, ScriptHost& host) {
  if (auto checked = check_record(changes); !checked) return std::unexpected(checked.error());
  const Form form = read_form(document);
  // When several fields share the name, the first in form order is changed.
  const auto found = std::ranges::find(form.fields, name, &Field::name);
  if (found == form.fields.end()) return std::unexpected(FormError::no_such_field(quoted(name)));
  Run run;
  run.host = &host;
  return change_field(document, form.fields, *found, name, changes, run);
}

std::expected<std::vector<std::string>, FormError> set_many_field_properties(
    cos::Document& document, std::span<const std::pair<std::string, FieldChanges>> changes) {
  NoScripts none;
  return set_many_field_properties(document, changes, none);
}

std::expected<std::vector<std::string>, FormError> set_many_field_properties(
    cos::Document& document, std::span<const std::pair<std::string, FieldChanges>> changes, ScriptHost& host) {
  Run run;
  run.recalculate_each = false;
  run.host = &host;
  std::vector<std::string> names;
  names.reserve(changes.size());
  // Empty means the form has to be read before the next lookup. An empty list of changes therefore
  // reads nothing and returns no names.
  std::optional<FieldsByName> form;
  // The fields changed since the form was last read.
  std::unordered_set<ObjRef, ObjRefHash> changed;
  for (const auto& [name, record] : changes) {
    if (auto checked = check_record(record); !checked) return std::unexpected(checked.error());
    // Looks in whatever form is current when it is called, so it can be used again after a new
    // read; `form` must not be empty then. For a repeated name it gives the first field.
    const auto lookup = [&]() -> const Field* {
      const auto found = form->positions.find(name);
      return found == form->positions.end() ? nullptr : &form->form.fields[found->second.front()];
    };
    if (!form) {
      form = fields_by_name(document);
      changed.clear();
    }
    const Field* target = lookup();
    // A field changed before reads differently now, and a rename checks
    // names against, and rewrites the calculations of, every field.
    if (target && (changed.contains(target->object) || (record.name && !changed.empty()))) {
      form = fields_by_name(document);
      changed.clear();
      // The old pointer went into the form just replaced, so the field has to be looked up again.
      target = lookup();
    }
    if (!target) return std::unexpected(FormError::no_such_field(quoted(name)));
    auto done = change_field(document, form->form.fields, *target, name, record, run);
    if (!done) return std::unexpected(done.error());
    names.push_back(std::move(*done));
    // A rename changes the tree, the names of other fields and the
    // calculations that read them: the next change reads the form again.
    if (record.name) {
      // This also invalidates `target`, so nothing may use it after this point.
      form.reset();
    } else {
      changed.insert(target->object);
    }
  }
  // A failing record returns before this point, so the recalculation runs only when the whole list
  // went through.
  if (run.calculated) {
    if (auto done = recalculate(document, host); !done) return std::unexpected(done.error());
  }
  return names;
}

}  // namespace vexa::forms::author
