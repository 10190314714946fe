/*
 * Writes the widget side of a field change into the document's dictionaries and rewrites default
 * appearance strings. The apply functions take a copy of MK or BS, change single keys in it and
 * store it, on the widget or, in apply_appearance_patch, in the object that held it. They stop at
 * the first failed write and return it as a FormError; nothing here undoes the writes made before
 * it. Later steps read the document again, so they build on what earlier ones stored. patch_da,
 * da_operator, swap_rect_axes and options_and_selection write nothing and hand their result to the
 * caller.
 */
#include "forms/author/widget_looks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "forms/appearance/readers.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/refresh.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;

FormError object_error(cos::Error error) { return FormError::object(std::move(error)); }

// A number as a file may hold it: anything not finite is written as 0.
cos::Object real(double x) { return cos::Object::real(std::isfinite(x) ? x : 0); }

// NaN is tested first because its comparisons are false, so std::clamp would return it unchanged.
// Infinities end up at the nearer limit.
double clamped(double x, double lo, double hi) { return std::isnan(x) ? lo : std::clamp(x, lo, hi); }

// With `clamp`, 1.7 is written as 1 and NaN as 0. Without it 1.7 is written as it is, and what is
// not finite still becomes 0 in real().
cos::Object rgb_array(const Rgb& colour, bool clamp) {
  cos::Array items;
  for (double c : colour) items.push_back(real(clamp ? clamped(c, 0, 1) : c));
  return cos::Object::array(std::move(items));
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// A copy of the dictionary under `key` (a reference followed; a new one
// when it is absent or no dictionary) and, when `key` held a reference to
// a dictionary, that reference, so that the copy can go back in its place.
struct HeldDictionary {
  cos::Dictionary dict;
  std::optional<cos::ObjectId> object;
};

HeldDictionary held_dictionary(const cos::Document& document, const cos::Dictionary& owner,
                               std::string_view key) {
  HeldDictionary out;
  const cos::Object* value = owner.get(key);
  if (!value) return out;
  // Taken from the unresolved value, since the resolved object no longer tells which reference led
  // to it.
  const std::optional<cos::ObjectId> ref = value->as_reference();
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const cos::Dictionary* dict = resolved ? resolved->as_dictionary() : nullptr) {
    out.dict = *dict;
    // Recorded only when the target proved to be a dictionary. For a reference to anything else
    // both members stay empty, so put_back writes a direct dictionary and does not overwrite that
    // other object.
    out.object = ref;
  }
  return out;
}

// The copy under `key` of the owner, resolved; a new one when none.
cos::Dictionary dictionary_copy(const cos::Document& document, const cos::Dictionary& owner,
                                std::string_view key) {
  // The reference is dropped, so a caller that stores the copy makes it a direct dictionary of the
  // owner. An object shared with other widgets then stays as it was for them.
  return held_dictionary(document, owner, key).dict;
}

// None removes the key and an Rgb writes it. Keep matches neither test, so the entry stays as it
// stands.
void set_colour(cos::Dictionary& mk, std::string_view key, const ColourChange& change) {
  if (std::holds_alternative<colour::None>(change)) {
    mk.remove(key);
  } else if (const Rgb* rgb = std::get_if<Rgb>(&change)) {
    dict_set(mk, key, rgb_array(*rgb, false));
  }
}

// A style without a name is written as S, the solid border, so the entry does not become an empty
// name.
std::string_view style_name(BorderStyle style) {
  const std::string_view name = border_style_name(style);
  return name.empty() ? std::string_view("S") : name;
}

// NotGiven inside the optional counts the same as an empty optional.
bool given(const std::optional<BorderStyle>& style) { return style && *style != BorderStyle::NotGiven; }

}  // namespace

// Takes the corners in any order and exchanges the half sides about the centre. [10 20 110 40] has
// centre (60, 30) and half sides 50 and 10, so it becomes [50 -20 70 80]: 100 by 20 turned into 20
// by 100.
std::optional<Rect> swap_rect_axes(const Rect& rect) {
  for (double v : rect) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double x_lo = std::min(rect[0], rect[2]);
  const double x_hi = std::max(rect[0], rect[2]);
  const double y_lo = std::min(rect[1], rect[3]);
  const double y_hi = std::max(rect[1], rect[3]);
  const double cx = (x_lo + x_hi) / 2;
  const double cy = (y_lo + y_hi) / 2;
  const double hx = (x_hi - x_lo) / 2;
  const double hy = (y_hi - y_lo) / 2;
  const Rect turned{cx - hy, cy - hx, cx + hy, cy + hx};
  // Finite corners can still overflow when added, for example two near the largest double, so the
  // result is tested as well.
  for (double v : turned) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (!(turned[2] - turned[0] >= kMinWidgetSide) || !(turned[3] - turned[1] >= kMinWidgetSide)) {
    return std::nullopt;
  }
  return turned;
}

// Writes just the parts the patch names and leaves the other MK and BS entries alone. The patch's
// font and text colour are not handled here; patch_da puts them into the DA string. The work is
// done on a clone of the widget, which is stored at the end if it changed.
std::expected<void, FormError> apply_appearance_patch(cos::Document& document, ObjRef widget,
                                                      const AppearancePatch& patch) {
  const bool colours = !std::holds_alternative<colour::Keep>(patch.border) ||
                       !std::holds_alternative<colour::Keep>(patch.fill);
  const bool border = patch.width.has_value() || given(patch.style);
  if (!colours && !border) return {};

  cos::Object copy = detail::object_at(document, widget)->clone();
  cos::Dictionary* target = copy.as_dictionary();
  // `target` points into `copy`, so the clone must stay where it is until the final replace_object
  // moves it out.
  if (!target && copy.as_stream()) target = &copy.as_stream()->dict;
  if (!target) return std::unexpected(FormError::invalid("the widget is not a dictionary"));

  bool widget_changed = false;
  // The changed MK or BS goes back into the object that held it, or onto
  // the widget as a direct dictionary.
  const auto put_back = [&](std::string_view key, HeldDictionary held) -> std::expected<void, FormError> {
    // The object is replaced under its own number and generation, so the widget's reference to it
    // stays valid. Any other widget that refers to the same object gets the change too.
    if (held.object) {
      const WriteResult stored = replace_object(document, held.object->number, held.object->generation,
                                                cos::Object::dictionary(std::move(held.dict)));
      if (!stored) return std::unexpected(object_error(stored.error()));
      return {};
    }
    dict_set(*target, key, cos::Object::dictionary(std::move(held.dict)));
    // The clone now differs from the stored widget and has to be written back.
    widget_changed = true;
    return {};
  };

  if (colours) {
    HeldDictionary mk = held_dictionary(document, *target, "MK");
    set_colour(mk.dict, "BC", patch.border);
    set_colour(mk.dict, "BG", patch.fill);
    if (auto done = put_back("MK", std::move(mk)); !done) return done;
  }
  if (border) {
    HeldDictionary bs = held_dictionary(document, *target, "BS");
    if (patch.width) dict_set(bs.dict, "W", real(*patch.width));
    if (given(patch.style)) {
      dict_set(bs.dict, "S", cos::Object::name(style_name(*patch.style)));
      // A dash array already present is kept; a missing one becomes [3].
      if (*patch.style == BorderStyle::Dashed && !bs.dict.contains("D")) {
        dict_set(bs.dict, "D", cos::Object::array({cos::Object::integer(3)}));
      }
    }
    if (auto done = put_back("BS", std::move(bs)); !done) return done;
  }
  // When MK and BS both went back into their own objects, the widget itself has nothing new to
  // store.
  if (!widget_changed) return {};
  const WriteResult stored = replace_object(document, widget.num, widget.generation, std::move(copy));
  if (!stored) return std::unexpected(object_error(stored.error()));
  return {};
}

// The look is complete, unlike a patch: a colour it lacks is removed from MK, and BS is built
// anew. Both end up as direct dictionaries on the widget, even where a reference stood before.
std::expected<void, FormError> apply_look_and_rect(cos::Document& document, std::span<const Widget> widgets,
                                                   std::string_view name, const FieldChanges& changes) {
  // The rectangle is checked before anything is written.
  std::optional<Rect> rect;
  if (changes.rect) {
    // The index counts from 0 and the message from 1: index 2 on a field with two widgets is
    // reported as widget 3.
    if (changes.rect->widget >= widgets.size()) {
      return std::unexpected(
          FormError::invalid(fmt::format("{} has no widget {}", name, changes.rect->widget + 1)));
    }
    const Rect& r = changes.rect->rect;
    // The corners may come in any order; [110 40 10 20] is measured and stored as [10 20 110 40].
    const Rect normal{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    // Tested on the given values, because std::min and std::max can drop a NaN, depending on the
    // order of their operands.
    const bool finite = std::ranges::all_of(r, [](double v) { return std::isfinite(v); });
    if (!finite || !(normal[2] - normal[0] >= kMinWidgetSide) || !(normal[3] - normal[1] >= kMinWidgetSide)) {
      return std::unexpected(FormError::invalid("the field is too small"));
    }
    rect = normal;
  }

  const std::optional<FieldLook>& look = changes.look;
  // NotGiven is treated like no check style, so it does not overwrite an existing CA.
  const std::optional<CheckStyle> check = changes.check_style && *changes.check_style != CheckStyle::NotGiven
                                              ? changes.check_style
                                              : std::nullopt;
  if (look || check) {
    for (const Widget& widget : widgets) {
      const WriteResult stored =
          edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
            // Starting from the present MK keeps entries that neither the look nor the check style
            // touches, such as the rotation in R.
            cos::Dictionary mk = dictionary_copy(document, dict, "MK");
            if (look) {
              if (look->border) {
                dict_set(mk, "BC", rgb_array(*look->border, true));
              } else {
                mk.remove("BC");
              }
              if (look->fill) {
                dict_set(mk, "BG", rgb_array(*look->fill, true));
              } else {
                mk.remove("BG");
              }
            }
            if (check) dict_set(mk, "CA", text_string(check_style_char(*check)));
            dict_set(dict, "MK", cos::Object::dictionary(std::move(mk)));
            if (look) {
              // Starts empty, so an old D does not outlive a change from dashed to another style.
              cos::Dictionary bs;
              // A width of 20 is stored as 12, a negative one or NaN as 0.
              dict_set(bs, "W", real(clamped(look->width, 0, kMaxLookBorderWidth)));
              dict_set(bs, "S", cos::Object::name(style_name(look->style)));
              if (look->style == BorderStyle::Dashed)
                dict_set(bs, "D", cos::Object::array({cos::Object::integer(3)}));
              dict_set(dict, "BS", cos::Object::dictionary(std::move(bs)));
            }
          });
      if (!stored) return std::unexpected(object_error(stored.error()));
    }
  }

  if (rect) {
    // The index was checked against the widgets before the first write.
    const ObjRef target = widgets[changes.rect->widget].object;
    const WriteResult stored =
        edit_dictionary(document, target.num, target.generation, [&](cos::Dictionary& dict) {
          dict_set(
              dict, "Rect",
              cos::Object::array({real((*rect)[0]), real((*rect)[1]), real((*rect)[2]), real((*rect)[3])}));
        });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  return {};
}

// Runs three independent steps in order, DA, rotation and caption, and then tells whether the
// caption was the sole change. A rotation or caption whose widget index is past the end is skipped
// without an error.
std::expected<CaptionOnly, FormError> apply_rotation_and_caption(cos::Document& document, const Field& field,
                                                                 const FieldChanges& changes,
                                                                 std::string_view new_da,
                                                                 const std::optional<Rect>& turned) {
  const std::vector<Widget>& widgets = field.widgets;
  if (changes.look) {
    for (const Widget& widget : widgets) {
      // A widget merged with its field has the field's own DA, which this loop does not write.
      if (widget.object == field.object) continue;
      const cos::Dictionary* dict = dict_of(detail::object_at(document, widget.object));
      // DA is inheritable, so a widget without its own takes the field's string and needs no
      // entry.
      if (!dict || !dict->contains("DA")) continue;
      const WriteResult stored =
          edit_dictionary(document, widget.object.num, widget.object.generation,
                          [&](cos::Dictionary& d) { dict_set_str(d, "DA", std::string(new_da)); });
      if (!stored) return std::unexpected(object_error(stored.error()));
    }
  }

  if (changes.rotation && changes.rotation->widget < widgets.size()) {
    const ObjRef target = widgets[changes.rotation->widget].object;
    const std::int64_t degrees = changes.rotation->degrees;
    const WriteResult stored =
        edit_dictionary(document, target.num, target.generation, [&](cos::Dictionary& dict) {
          // The caller works out the turned rectangle; without one, Rect stays and only the
          // rotation entry changes.
          if (turned) {
            dict_set(dict, "Rect",
                     cos::Object::array(
                         {real((*turned)[0]), real((*turned)[1]), real((*turned)[2]), real((*turned)[3])}));
          }
          cos::Dictionary mk = dictionary_copy(document, dict, "MK");
          // No rotation is the default for R, so 0 is expressed by removing the key.
          if (degrees != 0) {
            dict_set(mk, "R", cos::Object::integer(degrees));
          } else {
            mk.remove("R");
          }
          // An MK that held nothing but R is dropped whole when the rotation goes back to 0.
          if (mk.empty()) {
            dict.remove("MK");
          } else {
            dict_set(dict, "MK", cos::Object::dictionary(std::move(mk)));
          }
        });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }

  if (changes.caption && changes.caption->widget < widgets.size()) {
    const ObjRef target = widgets[changes.caption->widget].object;
    const WriteResult stored =
        edit_dictionary(document, target.num, target.generation, [&](cos::Dictionary& dict) {
          // Read from the dictionary as it is now, so an R stored by the rotation step on the same
          // widget is kept.
          cos::Dictionary mk = dictionary_copy(document, dict, "MK");
          dict_set(mk, "CA", text_string(changes.caption->text));
          dict_set(dict, "MK", cos::Object::dictionary(std::move(mk)));
        });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }

  // Holds the caption and otherwise default values. Any further property set in `changes` makes
  // the comparison fail.
  FieldChanges caption_alone;
  caption_alone.caption = changes.caption;
  CaptionOnly out;
  // A change without a caption is not a caption change, however empty.
  out.only_caption = changes.caption.has_value() && field_props_equal(changes, caption_alone);
  if (changes.caption) out.widget = changes.caption->widget;
  return out;
}

OptionsSelection options_and_selection(const cos::Document& document, const Field& field,
                                       const FieldChanges& changes) {
  OptionsSelection out;
  if (changes.options) {
    // The one text fills both parts of the option. The selection stays empty, since old indices
    // would point into the old list.
    for (const std::string& option : *changes.options) out.items.push_back({option, option});
    return out;
  }
  out.items = field.options;
  const cos::ObjectPtr object = detail::object_at(document, field.object);
  const cos::Dictionary* dict = dict_of(object);
  if (!dict) return out;
  cos::ObjectPtr holder;
  const cos::Object* indices = detail::follow_key(document, *dict, "I", holder);
  if (!indices || !indices->as_array()) return out;
  for (const cos::Object& item : *indices->as_array()) {
    // Entries that are not integers or lie outside the items are dropped: with three items, [0 3
    // -1 2] gives 0 and 2. Order and duplicates are kept as they stand.
    const std::optional<std::int64_t> index = item.as_integral();
    if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < out.items.size()) {
      out.selected.push_back(static_cast<std::uint64_t>(*index));
    }
  }
  return out;
}

std::expected<void, FormError> refresh_list_top(cos::Document& document, ObjRef field_object,
                                                const Selection& selection) {
  // Reads the form anew, so that the field includes the edits already made. A field object that is
  // not found counts as success with nothing written.
  const Form form = read_form(document);
  const auto found = std::ranges::find(form.fields, field_object, &Field::object);
  if (found == form.fields.end()) return {};
  return refresh_list_top(document, *found, selection);
}

std::expected<void, FormError> refresh_list_top(cos::Document& document, const Field& field,
                                                const Selection& selection) {
  // Other kinds of field and lists without a widget have no top index to keep. The check also
  // makes the later front() valid.
  if (field.kind != FieldKind::List || field.widgets.empty()) return {};
  // Where size_t is narrower than 64 bits, a plain cast would cut off the high bits; the count is
  // capped instead.
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::uint64_t>(selection.option_count, std::numeric_limits<std::size_t>::max()));
  // The first widget decides for the field, and TI is written only when the index really moves.
  if (const std::optional<appearance::TopIndex> top =
          appearance::list_top_index(field.widgets.front(), selection.indexes, count);
      top && top->new_index != top->old_index) {
    // TI is a signed integer, so the index is capped at its largest value and cannot turn
    // negative.
    const auto index = static_cast<std::int64_t>(std::min<std::uint64_t>(
        top->new_index, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    const WriteResult stored =
        edit_dictionary(document, field.object.num, field.object.generation,
                        [&](cos::Dictionary& dict) { dict_set(dict, "TI", cos::Object::integer(index)); });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  // Runs even when the field's own TI stayed the same, because separate widgets can hold a
  // different one.
  return set_widget_top_index(document, field, selection.indexes, count);
}

}  // namespace vexa::forms::author

namespace vexa::forms::appearance {
namespace {

bool is_number(std::string_view token) { return da_number(token).has_value(); }

// The position of the last colour operator whose operands all read as
// numbers, and the number of its operands; none when there is none.
std::optional<std::pair<std::size_t, std::size_t>> last_colour(const std::vector<std::string>& tokens) {
  // Searches from the end, since the last colour operator is the one in force. For the tokens 0 g
  // /Helv 12 Tf 1 0 0 rg the result is position 8 with 3 operands.
  for (std::size_t i = tokens.size(); i-- > 0;) {
    const std::string& op = tokens[i];
    const std::size_t count = op == "rg" ? 3 : op == "g" ? 1 : op == "k" ? 4 : 0;
    // The second test keeps the operand loop from reading before the first token. An operator with
    // too few or unreadable operands is passed over and the search goes on towards the front.
    if (count == 0 || i < count) continue;
    bool numbers = true;
    for (std::size_t k = i - count; k < i; ++k) numbers = numbers && is_number(tokens[k]);
    if (numbers) return std::pair{i, count};
  }
  return std::nullopt;
}

}  // namespace

// With nothing to change the string comes back exactly as given. Otherwise it is split into
// tokens, patched and joined again with single spaces, so its original spacing is lost.
std::string patch_da(std::string_view da, std::optional<double> size, const author::AppearancePatch& patch) {
  const bool font = patch.font && *patch.font != author::FieldFont::NotGiven;
  if (!font && !size && !patch.text_color) return std::string(da);
  std::vector<std::string> tokens = da_tokens(da);

  if (font || size) {
    // Tf takes a name and a size together, so the half that the caller does not give comes from
    // the present string.
    const DaSettings current = parse_da(da);
    const std::string name = font ? std::string(author::font_resource(*patch.font)) : current.font_name;
    const double points = size ? *size : current.font_size;
    std::string name_token = "/" + name;
    // The size is kept within 0 to 300 and NaN becomes 0, which in a DA means automatic size.
    std::string size_token =
        fmt_number(std::isnan(points) ? 0 : std::clamp(points, 0.0, kMaxPatchedFontSize));
    std::optional<std::size_t> tf;
    // The lowest position looked at is 2, so a Tf that is found has two tokens before it to
    // overwrite.
    for (std::size_t i = tokens.size(); i-- > 2;) {
      if (tokens[i] == "Tf") {
        tf = i;
        break;
      }
    }
    if (tf) {
      tokens[*tf - 2] = std::move(name_token);
      tokens[*tf - 1] = std::move(size_token);
    } else {
      tokens.push_back(std::move(name_token));
      tokens.push_back(std::move(size_token));
      tokens.emplace_back("Tf");
    }
  }

  if (patch.text_color) {
    const author::Rgb& c = *patch.text_color;
    std::vector<std::string> colour{fmt_number(c[0]), fmt_number(c[1]), fmt_number(c[2]), "rg"};
    // Done after the font step, because that step may append tokens. In /Helv 12 Tf 0 g the
    // operator is at 4 with one operand, so tokens 3 and 4 go and the four new ones are inserted
    // at 3.
    if (const auto found = last_colour(tokens)) {
      const auto [op, count] = *found;
      const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(op - count);
      tokens.erase(first, tokens.begin() + static_cast<std::ptrdiff_t>(op + 1));
      // The position is worked out again from begin(), as erase has invalidated `first`.
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(op - count), colour.begin(), colour.end());
    } else {
      tokens.insert(tokens.end(), colour.begin(), colour.end());
    }
  }

  std::string out;
  for (const std::string& token : tokens) {
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

// Builds a whole string without looking at an old one. A font without a resource name falls back
// to Helv, and a size of 250 is written as 100, a lower limit than patch_da uses.
std::string da_operator(author::FieldFont font, const author::Rgb& colour, double size) {
  std::string_view name = author::font_resource(font);
  if (name.empty()) name = "Helv";
  const double points = std::isnan(size) ? 0 : std::clamp(size, 0.0, kMaxLookFontSize);
  return fmt::format("/{} {} Tf {} {} {} rg", name, fmt_number(points), fmt_number(colour[0]),
                     fmt_number(colour[1]), fmt_number(colour[2]));
}

}  // namespace vexa::forms::appearance
