/*
 * Puts values into form fields: checks a value against its field, stores it with the entries that
 * depend on it and brings the widgets up to date. set_named_fields() sets the first field of a
 * name through set_field_value(), which picks a setter by kind, and then copies the stored result
 * to the others of that kind. Text and choice values end in an appearance refresh, while check
 * boxes and radio groups end in set_button_state(). Scripts run for text only, and what they
 * change elsewhere goes through apply_field_changes() back into set_field_value() with the scripts
 * lifted. Field and Form objects are snapshots that edits to the document don't update, so code
 * that needs the new state reads the form again.
 */
#include "forms/fill/fill.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "forms/appearance/buttons.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/fill/fill_formats.hpp"
#include "forms/font_resources.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;

// Widget annotation flags that visibility changes.
constexpr std::uint32_t kAnnotHidden = 0x2;
constexpr std::uint32_t kAnnotPrint = 0x4;
constexpr std::uint32_t kAnnotNoView = 0x20;

// Both lists are compared with a trimmed word in lower case, so a new entry has to be in lower
// case to be found.
constexpr std::array<std::string_view, 6> kOnWords = {"1", "x", "on", "yes", "true", "checked"};
constexpr std::array<std::string_view, 5> kOffWords = {"0", "no", "off", "false", "unchecked"};

using Result = std::expected<void, FormError>;

FormError object_error(cos::Error error) { return FormError::object(std::move(error)); }

// Turns the error of a low-level write into a FormError, so that a setter can return the result as
// it is.
Result written(const WriteResult& result) {
  if (!result) return std::unexpected(object_error(result.error()));
  return {};
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// Escapes in a state are decoded only here, on the way into a name object. Everywhere else in this
// code states are compared as they stand in the field and its widgets.
cos::Object state_name(std::string_view state) { return cos::Object::name(decode_name_escapes(state)); }

// Counts code points instead of bytes, so a letter such as é, two bytes long in UTF-8, uses up one
// character of a field's limit.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

// Changes A to Z only and does not depend on the locale, so the bytes of multi-byte characters
// pass through unaltered.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::ranges::find(words, word) != words.end();
}

// The value as a message shows it; the texts offered to a password field
// are masked, so that no password reaches a message.
std::string shown_value(const Field& field, const FieldValue& value) {
  if (!(field.flags & flag::Password)) return value_text(value);
  constexpr std::string_view kMask = "***";
  // Works on a copy, since the caller still needs the real value. The mask has a fixed length and
  // so does not give away how long the text was; a check value holds no text and is shown as it
  // is.
  FieldValue masked = value;
  if (auto* text = std::get_if<value::Text>(&masked)) text->text = kMask;
  if (auto* radio = std::get_if<value::Radio>(&masked); radio && radio->option)
    radio->option = std::string(kMask);
  if (auto* choice = std::get_if<value::Choice>(&masked)) {
    for (std::string& item : choice->items) item = kMask;
  }
  return value_text(masked);
}

FormError cannot_take(const Field& field, const FieldValue& value) {
  return FormError::invalid(fmt::format("{} is a {} field and can't take {}", quoted(field.name),
                                        kind_name(field.kind), shown_value(field, value)));
}

FormError no_option(const Field& field, std::string_view item, const std::vector<std::string>& choices) {
  return FormError::invalid(fmt::format("{} has no option {} (options: {})", quoted(field.name), quoted(item),
                                        fmt::join(choices, ", ")));
}

// Whether a check box or radio widget's normal appearance can show its
// states: /AP /N a single stream, or a state dictionary whose every state
// is a stream. A null or missing state, or one that is no stream, shows
// nothing in viewers.
bool button_ap_usable(const cos::Document& document, const cos::Dictionary& widget) {
  cos::ObjectPtr ap_holder;
  const cos::Dictionary* ap = dict_of(detail::follow_key(document, widget, "AP", ap_holder));
  if (!ap) return false;
  cos::ObjectPtr normal_holder;
  const cos::Object* normal = detail::follow_key(document, *ap, "N", normal_holder);
  if (!normal) return false;
  // A single stream has no states to choose from and is drawn whatever /AS says.
  if (normal->as_stream()) return true;
  const cos::Dictionary* states = normal->as_dictionary();
  if (!states) return false;
  // One bad state is enough to fail: with /Yes a stream and /Off null the result is false, and
  // set_button_state() then draws both states anew.
  return std::ranges::all_of(states->entries(), [&](const cos::Dictionary::Entry& entry) {
    cos::ObjectPtr holder;
    const cos::Object* face = detail::follow(document, &entry.value, holder);
    return face && face->as_stream();
  });
}

// The state a check box turns on with: the first widget's on state.
std::string check_on_state(const Field& field) {
  for (const Widget& widget : field.widgets) {
    if (widget.on_state) return *widget.on_state;
  }
  // Used when no widget names an on state; set_button_state() passes the name on when it draws
  // such a widget.
  return "Yes";
}

Result set_text(cos::Document& document, const Field& field, const FieldValue& value, ScriptHost& host,
                appearance::LoadedFonts* fonts) {
  const auto* typed = std::get_if<value::Text>(&value);
  if (!typed) return std::unexpected(cannot_take(field, value));
  // The limit is meant for the typed text, so it is tested before the format or a script can put
  // other text in its place.
  if (field.max_length && character_count(typed->text) > *field.max_length) {
    return std::unexpected(FormError::invalid(
        fmt::format("{} takes at most {} characters", quoted(field.name), *field.max_length)));
  }
  // The string that check_text returns, not the typed one, goes on to the range check, the scripts
  // and the store.
  std::expected<std::string, std::string> checked = detail::check_text(field.format, field.name, typed->text);
  if (!checked) return std::unexpected(FormError::format_rejected(std::move(checked.error())));
  if (std::optional<std::string> refusal = detail::check_range_text(field.validate, *checked)) {
    return std::unexpected(FormError::invalid(std::move(*refusal)));
  }
  // Scripts come after the native checks and so see only text that passed them. They can replace
  // it, and their result is what gets stored and drawn.
  std::expected<std::string, FormError> text = run_value_scripts(document, field, *checked, host);
  if (!text) return std::unexpected(std::move(text.error()));
  // An emptied field can't simply lose its /V when an ancestor has one, because the ancestor's
  // value would then count as the field's own. The flag tells the store about this case.
  const bool inherited = text->empty() && parent_has_key(document, field.object, "V");
  if (Result r =
          written(store_value_text(document, field.object.num, field.object.generation, *text, inherited));
      !r) {
    return r;
  }
  // The stored text is passed as a list of exactly one value, even when it is empty.
  return refresh_field_appearance(document, field, std::span<const std::string>(&*text, 1), host, fonts);
}

Result set_choice(cos::Document& document, const Field& field, const FieldValue& value, ScriptHost& host,
                  appearance::LoadedFonts* fonts) {
  std::vector<std::string> items;
  if (const auto* text = std::get_if<value::Text>(&value)) {
    // Empty text means that nothing is selected; it is not looked up as an option with an empty
    // value.
    if (!text->text.empty()) items.push_back(text->text);
  } else if (const auto* choice = std::get_if<value::Choice>(&value)) {
    items = choice->items;
  } else {
    return std::unexpected(cannot_take(field, value));
  }
  // The MultiSelect bit counts for lists only, so a combo box takes a single value whatever its
  // flags say.
  const bool multiple = field.kind == FieldKind::List && (field.flags & flag::MultiSelect);
  if (items.size() > 1 && !multiple) {
    return std::unexpected(FormError::invalid(fmt::format("{} takes a single value", quoted(field.name))));
  }

  std::vector<std::string> resolved;
  resolved.reserve(items.size());
  for (std::string& item : items) {
    // Without options there is nothing to compare with, so the item is taken as given.
    if (field.options.empty()) {
      resolved.push_back(std::move(item));
      continue;
    }
    // An item may name an option by its value or its label, and the first match in option order
    // wins. What is kept is the value: for an option with value "DE" and label "Germany", both
    // words give "DE".
    const auto option = std::ranges::find_if(
        field.options, [&](const FieldOption& o) { return o.value == item || o.label == item; });
    if (option != field.options.end()) {
      resolved.push_back(option->value);
    } else if (field.kind == FieldKind::Combo && (field.flags & flag::Edit)) {
      // An editable combo box accepts text that is none of its options. Such text finds no option
      // below either and so adds nothing to /I.
      resolved.push_back(std::move(item));
    } else {
      std::vector<std::string> labels;
      labels.reserve(field.options.size());
      for (const FieldOption& o : field.options) labels.push_back(o.label);
      return std::unexpected(no_option(field, item, labels));
    }
  }

  std::vector<std::uint64_t> indices;
  // Collects the option positions for /I while /V keeps the order asked for. With the options A,
  // B, C and the values C, A, the positions 2, 0 are sorted to 0, 2 and /V holds C, A.
  for (const std::string& v : resolved) {
    const auto option =
        std::ranges::find_if(field.options, [&](const FieldOption& o) { return o.value == v; });
    if (option != field.options.end())
      indices.push_back(static_cast<std::uint64_t>(option - field.options.begin()));
  }
  // Ascending, each option once: two values may name the same option.
  std::ranges::sort(indices);
  indices.erase(std::ranges::unique(indices).begin(), indices.end());

  // Worked out ahead of the edit so that a new /TI goes into the same write as /V and /I. The
  // first widget stands for the field here.
  std::optional<appearance::TopIndex> top;
  if (field.kind == FieldKind::List && !field.widgets.empty()) {
    top = appearance::list_top_index(field.widgets.front(), indices, field.options.size());
  }
  const bool inherited = resolved.empty() && parent_has_key(document, field.object, "V");
  const WriteResult stored =
      edit_dictionary(document, field.object.num, field.object.generation, [&](cos::Dictionary& dict) {
        if (resolved.empty()) {
          if (inherited) {
            // An explicit empty string covers the ancestor's value, which removing the key would
            // bring back.
            dict_set(dict, "V", text_string(""));
          } else {
            dict.remove("V");
          }
        } else if (resolved.size() == 1) {
          // One value is stored as a plain string; the array form is kept for two or more.
          dict_set(dict, "V", text_string(resolved.front()));
        } else {
          cos::Array texts;
          texts.reserve(resolved.size());
          for (const std::string& v : resolved) texts.push_back(text_string(v));
          dict_set(dict, "V", cos::Object::array(std::move(texts)));
        }
        // /I has to agree with /V, so positions left from an earlier selection are removed when
        // the new values match no option.
        if (indices.empty()) {
          dict.remove("I");
        } else {
          cos::Array numbers;
          numbers.reserve(indices.size());
          for (std::uint64_t i : indices)
            numbers.push_back(cos::Object::integer(static_cast<std::int64_t>(i)));
          dict_set(dict, "I", cos::Object::array(std::move(numbers)));
        }
        // Written only when the list has to scroll, so a field whose position stays the same keeps
        // its dictionary as it was in this respect.
        if (top && top->new_index != top->old_index) {
          dict_set(dict, "TI", cos::Object::integer(static_cast<std::int64_t>(top->new_index)));
        }
      });
  if (Result r = written(stored); !r) return r;
  if (Result r = set_widget_top_index(document, field, indices, field.options.size()); !r) return r;
  return refresh_field_appearance(document, field, resolved, host, fonts);
}

Result set_check(cos::Document& document, const Field& field, const FieldValue& value) {
  const std::string on_state = check_on_state(field);
  const FormError refusal =
      FormError::invalid(fmt::format("{} is a check box: use true or false", quoted(field.name)));
  bool on = false;
  // Stays empty for a check value, which sets `on` directly, and for a radio value without an
  // option, which leaves the box off.
  std::optional<std::string_view> word;
  if (const auto* check = std::get_if<value::Check>(&value)) {
    on = check->on;
  } else if (const auto* radio = std::get_if<value::Radio>(&value)) {
    if (radio->option) word = *radio->option;
  } else if (const auto* text = std::get_if<value::Text>(&value)) {
    word = text->text;
  } else {
    return std::unexpected(refusal);
  }
  if (word) {
    const std::string_view t = cos::trim_white_space(*word);
    const std::string lower = ascii_lower(t);
    // The box's own states are tested before the word lists and with their case, so a box whose on
    // state is called "0" is turned on by "0", not off. Blank text matches nothing here, passes
    // the next test as well and clears the box.
    if (t == on_state || field.state_for_value(t) || one_of(lower, kOnWords)) {
      on = true;
    } else if (!t.empty() && !one_of(lower, kOffWords)) {
      return std::unexpected(refusal);
    }
  }
  return on ? set_button_state(document, field, on_state) : set_button_state(document, field, std::nullopt);
}

Result set_radio(cos::Document& document, const Field& field, const FieldValue& value) {
  // Stays empty when the group is to be switched off: for empty text, a radio value without an
  // option, or a check value of false.
  std::optional<std::string> requested;
  const FormError refusal =
      FormError::invalid(fmt::format("{} is a radio group: choose one of its options", quoted(field.name)));
  if (const auto* text = std::get_if<value::Text>(&value)) {
    if (!text->text.empty()) requested = text->text;
  } else if (const auto* radio = std::get_if<value::Radio>(&value)) {
    requested = radio->option;
  } else if (const auto* check = std::get_if<value::Check>(&value)) {
    // True does not say which button of the group is meant, so it can't be carried out.
    if (check->on) return std::unexpected(refusal);
  } else {
    return std::unexpected(refusal);
  }
  if (!requested) {
    // The flag protects an existing selection only. A group with nothing selected can be cleared
    // again without an error.
    if ((field.flags & flag::NoToggleToOff) && !field.values.empty()) {
      return std::unexpected(
          FormError::invalid(fmt::format("{} must keep one option selected", quoted(field.name))));
    }
    return set_button_state(document, field, std::nullopt);
  }
  // state_for_value() has the first say; a text it does not know is taken as a state name. Either
  // way the state must belong to one of the widgets, or the request is refused with the list of
  // choices.
  const std::optional<std::string_view> found = field.state_for_value(*requested);
  const std::string state = found ? std::string(*found) : *requested;
  const bool known = std::ranges::any_of(field.widgets, [&](const Widget& w) { return w.on_state == state; });
  if (!known) {
    // Options are matched with widgets by position, which makes sense only when there are equally
    // many. With three widgets and two options the message lists the state names instead.
    const bool exported = field.options.size() == field.widgets.size();
    std::vector<std::string> choices;
    for (std::size_t i = 0; i < field.widgets.size(); ++i) {
      if (!field.widgets[i].on_state) continue;
      choices.push_back(exported ? field.options[i].value : *field.widgets[i].on_state);
    }
    return std::unexpected(no_option(field, *requested, choices));
  }
  return set_button_state(document, field, state);
}

// Whether a signature field, or an ancestor of one, holds a value.
bool form_is_signed(const cos::Document& document, std::span<const Field> fields) {
  for (const Field& field : fields) {
    // The kind is tested first, so the parent chain is walked for signature fields alone. The
    // lookup includes ancestors because /V can be inherited.
    if (field.kind == FieldKind::Signature && inherited_entry(document, field.object, "V")) return true;
  }
  return false;
}

// Whether the form dictionary's /DR /Font holds a font dictionary directly.
bool has_direct_fonts(const cos::Document& document, const cos::Dictionary& form) {
  cos::ObjectPtr dr_holder;
  const cos::Dictionary* dr = dict_of(detail::follow_key(document, form, "DR", dr_holder));
  if (!dr) return false;
  cos::ObjectPtr fonts_holder;
  const cos::Dictionary* fonts = dict_of(detail::follow_key(document, *dr, "Font", fonts_holder));
  if (!fonts) return false;
  // The entries are not resolved on purpose: a reference gives no dictionary here, so only a font
  // written in place counts.
  return std::ranges::any_of(fonts->entries(), [](const cos::Dictionary::Entry& entry) {
    return entry.value.as_dictionary() != nullptr;
  });
}

// Whether the form dictionary's /DR /Font holds a font dictionary directly,
// that is whether move_dr_fonts would move one.
bool acroform_has_direct_fonts(const cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return false;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dict_of(catalog);
  const cos::Object* form = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (!form) return false;
  if (const cos::Dictionary* direct = form->as_dictionary()) return has_direct_fonts(document, *direct);
  const std::optional<cos::ObjectId> id = form->as_reference();
  if (!id) return false;
  const cos::ObjectPtr target = document.get_object(id->number, id->generation);
  const cos::Dictionary* target_dict = dict_of(target);
  return target_dict && has_direct_fonts(document, *target_dict);
}

// acroform_has_direct_fonts, from the fill's kept lookup of the /DR fonts
// where there is one: a fill of many fields then does not read the form
// dictionary again for each.
bool dr_fonts_to_move(const cos::Document& document, appearance::LoadedFonts* fonts) {
  if (fonts) {
    appearance::DrFonts dr(document, fonts);
    // No answer from the kept lookup is not the same as no: in that case the form dictionary
    // itself is read.
    if (const std::optional<bool> direct = dr.holds_direct_fonts()) return *direct;
  }
  return acroform_has_direct_fonts(document);
}

// Moves the font dictionaries held directly in the form's /DR /Font into
// objects of their own, so that the appearances drawn from them and the
// form share one object per font. The form dictionary (with its long
// /Fields) is copied only when a font moves.
Result move_dr_fonts(cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return {};
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dict_of(catalog);
  const cos::Object* form = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (!form) return {};
  if (const cos::Dictionary* direct = form->as_dictionary()) {
    if (!has_direct_fonts(document, *direct)) return {};
    cos::Dictionary copy = *direct;
    DrFonts fonts = read_dr_fonts(document, copy);
    // If no font was moved, the altered copy is dropped and the document keeps its dictionary.
    if (!make_dr_fonts_indirect(document, fonts.fonts)) return {};
    store_dr_fonts(document, copy, fonts);
    // The form dictionary has no number of its own in this branch, so it is stored through the
    // catalog that contains it.
    return written(store_acroform(document, root->number, root->generation, copy));
  }
  if (const std::optional<cos::ObjectId> id = form->as_reference()) {
    const cos::ObjectPtr target = document.get_object(id->number, id->generation);
    const cos::Dictionary* target_dict = dict_of(target);
    if (!target_dict || !has_direct_fonts(document, *target_dict)) return {};
    cos::Object copy = target->clone();
    cos::Dictionary* dict = copy.as_dictionary();
    // For a form object that is a stream the fonts sit in the stream's dictionary. The clone
    // carries the stream along, so only that dictionary changes.
    if (!dict && copy.as_stream()) dict = &copy.as_stream()->dict;
    DrFonts fonts = read_dr_fonts(document, *dict);
    if (!make_dr_fonts_indirect(document, fonts.fonts)) return {};
    store_dr_fonts(document, *dict, fonts);
    set_object(document, id->number, id->generation, std::move(copy));
  }
  return {};
}

// Gives another field of the name the first field's stored value.
Result copy_value(cos::Document& document, const Field& first, const Field& other,
                  const std::vector<std::string>& values, ScriptHost& host, appearance::LoadedFonts* fonts) {
  switch (other.kind) {
    case FieldKind::Text:
    case FieldKind::Combo:
    case FieldKind::List: {
      const cos::ObjectPtr source_object = detail::object_at(document, first.object);
      const cos::Dictionary* source = dict_of(source_object);
      const cos::Dictionary empty;
      // If the first field can't be read, an empty dictionary takes its place, and the loop below
      // then removes both keys from the other field.
      if (!source) source = &empty;
      const WriteResult stored =
          edit_dictionary(document, other.object.num, other.object.generation, [&](cos::Dictionary& dict) {
            // The stored entries are copied as they are instead of setting the value again, so the
            // field's scripts don't run a second time. A key the first field lacks is removed, so
            // that no old value or selection stays behind.
            for (std::string_view key : {"V", "I"}) {
              if (const cos::Object* v = source->get(key)) {
                dict_set(dict, key, *v);
              } else {
                dict.remove(key);
              }
            }
            // /RV is the rich text form of a value and would still carry the old text next to the
            // new /V.
            dict.remove("RV");
          });
      if (Result r = written(stored); !r) return r;
      return refresh_field_appearance(document, other, values, host, fonts);
    }
    case FieldKind::CheckBox:
      if (values.empty()) return set_button_state(document, other, std::nullopt);
      // Each box is turned on with its own state, which may have a different name from the first
      // one's; `values` only tells whether the first box is on.
      return set_button_state(document, other, check_on_state(other));
    case FieldKind::Radio: {
      // A group that has no widget with the chosen state is switched off, so it does not get a /V
      // that none of its buttons can show.
      const bool shown = !values.empty() && std::ranges::any_of(other.widgets, [&](const Widget& w) {
        return w.on_state == values.front();
      });
      if (!shown) return set_button_state(document, other, std::nullopt);
      return set_button_state(document, other, values.front());
    }
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return {};
  }
  return {};
}

// The annotation flags of a widget after a visibility change.
std::uint32_t display_flags(std::uint32_t flags, std::uint32_t display) {
  // Clears the three visibility bits first, so that nothing of the old setting remains and other
  // bits survive. Flags 0x84 with display 1 become 0x80 and then 0x86.
  flags &= ~(kAnnotHidden | kAnnotPrint | kAnnotNoView);
  // 1 hides the widget, 2 shows it on screen but leaves it out of print, 3 prints it but does not
  // show it, and any other number does both.
  switch (display) {
    case 1:
      return flags | kAnnotHidden | kAnnotPrint;
    case 2:
      return flags;
    case 3:
      return flags | kAnnotPrint | kAnnotNoView;
    default:
      return flags | kAnnotPrint;
  }
}

std::uint32_t changed_flag(std::uint32_t flags, std::uint32_t bit, FlagChange change) {
  switch (change) {
    case FlagChange::Set:
      return flags | bit;
    case FlagChange::Clear:
      return flags & ~bit;
    case FlagChange::Keep:
      return flags;
  }
  return flags;
}

// The value a script's change gives a field of this kind; none for a push
// button or signature field.
std::optional<FieldValue> change_value(FieldKind kind, const std::vector<std::string>& values) {
  switch (kind) {
    case FieldKind::Text:
      // A text field takes the first entry only, and an empty list gives it blank text.
      return value::Text{values.empty() ? std::string() : values.front()};
    case FieldKind::CheckBox:
      // An entry of any content turns the box on; its text is not looked at.
      return value::Check{!values.empty()};
    case FieldKind::Radio:
      return value::Radio{values.empty() ? std::nullopt : std::optional<std::string>(values.front())};
    case FieldKind::Combo:
    case FieldKind::List:
      return value::Choice{values};
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, FormError> set_named_fields(cos::Document& document, std::span<const Field> fields,
                                                std::span<const std::size_t> indices, std::string_view name,
                                                const FieldValue& value, ScriptHost& host,
                                                ReadOnlyFields read_only, appearance::LoadedFonts* fonts) {
  // `indices` holds the positions of the fields that share the name. The first is the one that is
  // checked and set, so it must be valid, while later ones out of range are skipped.
  if (indices.empty() || indices.front() >= fields.size()) {
    return std::unexpected(FormError::no_such_field(quoted(name)));
  }
  const Field& first = fields[indices.front()];
  if ((first.flags & flag::ReadOnly) && read_only == ReadOnlyFields::Refuse) {
    return std::unexpected(FormError::read_only(quoted(name)));
  }
  if (Result r = set_field_value(document, first, value, host, fonts); !r) return r;
  // Looking through the fields for a signed one costs a pass over the form:
  // it is made only while there are fonts to move, so that setting many
  // fields one after the other stays linear.
  if (dr_fonts_to_move(document, fonts) && !form_is_signed(document, fields)) {
    if (Result r = move_dr_fonts(document); !r) return r;
  }

  std::vector<const Field*> others;
  for (std::size_t index : indices.subspan(1)) {
    if (index >= fields.size()) continue;
    const Field& other = fields[index];
    // Another entry for the same object has its value already, and a field of another kind could
    // not use the stored value as it is.
    if (other.object != first.object && other.kind == first.kind) others.push_back(&other);
  }
  if (others.empty()) return {};
  // The format and the scripts may have changed the value on its way in, so the others get what
  // the document now holds, not what the caller passed. Returning early above saves this second
  // read in the common case of a single field.
  const Form reread = read_form(document);
  std::vector<std::string> values;
  const auto stored =
      std::ranges::find_if(reread.fields, [&](const Field& f) { return f.object == first.object; });
  if (stored != reread.fields.end()) values = stored->values;
  for (const Field* other : others) {
    // `other` still points into the caller's fields, read before the edits; only the values come
    // from the new read.
    if (Result r = copy_value(document, first, *other, values, host, fonts); !r) return r;
  }
  return {};
}

std::expected<void, FormError> set_field_value(cos::Document& document, const Field& field,
                                               const FieldValue& value, ScriptHost& host,
                                               appearance::LoadedFonts* fonts) {
  switch (field.kind) {
    case FieldKind::PushButton:
      return std::unexpected(
          FormError::invalid(fmt::format("{} is a button; it has no value", quoted(field.name))));
    case FieldKind::Signature:
      return std::unexpected(FormError::invalid(fmt::format(
          "{} is a signature field; sign it with Fill & Sign or a digital ID", quoted(field.name))));
    case FieldKind::Text:
      return set_text(document, field, value, host, fonts);
    case FieldKind::Combo:
    case FieldKind::List:
      return set_choice(document, field, value, host, fonts);
    // Button setters get neither the script host nor the fonts: they run no scripts, and
    // set_button_state() draws what is needed itself.
    case FieldKind::CheckBox:
      return set_check(document, field, value);
    case FieldKind::Radio:
      return set_radio(document, field, value);
  }
  return {};
}

std::expected<void, FormError> set_button_state(cos::Document& document, const Field& field,
                                                std::optional<std::string_view> state) {
  // Switching off writes the name Off instead of removing /V, so the field keeps a value of its
  // own and an ancestor's does not come through.
  const std::string_view chosen = state.value_or("Off");
  if (Result r =
          written(edit_dictionary(document, field.object.num, field.object.generation,
                                  [&](cos::Dictionary& dict) { dict_set(dict, "V", state_name(chosen)); }));
      !r) {
    return r;
  }
  for (const Widget& widget : field.widgets) {
    // A widget is on only when the chosen state is its own. In a group with the states A, B and C
    // set to B, the field gets /V B and the widgets get /AS Off, B and Off.
    std::string_view shown = state && widget.on_state == *state ? *state : std::string_view("Off");
    // Fetched after /V was stored, because the field object and the widget can be one and the
    // same.
    const cos::ObjectPtr object = detail::object_at(document, widget.object);
    const cos::Dictionary* dict = dict_of(object);
    if (!dict) return std::unexpected(object_error(cos::Error::not_dictionary(widget.object.id())));
    std::optional<cos::Dictionary> ap;
    // A radio widget that names no state of its own is drawn with none of
    // the group's: given the chosen one, every such widget would show it.
    const bool nameless_radio = field.kind == FieldKind::Radio && !widget.on_state;
    if (!nameless_radio && !button_ap_usable(document, *dict)) {
      // No appearance, or one that shows nothing for a state: both states
      // are drawn anew, the down and rollover faces of the states kept.
      const std::string on = widget.on_state ? *widget.on_state
                             : state         ? std::string(*state)
                                             : std::string("Yes");
      // `on` names the state to draw: the widget's own if it has one, else the requested one, and
      // Yes when the box is switched off and no name is known.
      const cos::Dictionary drawn =
          appearance::button_ap(document, widget, field.kind, on, field.default_appearance);
      ap = dict->contains("AP") ? appearance::merge_ap(document, widget.object, drawn) : drawn;
      // A check box widget that had no on state now has the requested one,
      // and shows it at once.
      if (!widget.on_state && state && field.kind == FieldKind::CheckBox) shown = *state;
    }
    const WriteResult stored =
        edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& d) {
          // The new appearance and the state that selects from it go in with one edit. The move
          // empties `ap`, which is fine because each widget has its own.
          if (ap) dict_set(d, "AP", cos::Object::dictionary(std::move(*ap)));
          dict_set(d, "AS", state_name(shown));
        });
    if (Result r = written(stored); !r) return r;
  }
  return {};
}

std::expected<std::string, FormError> run_value_scripts(cos::Document& document, const Field& field,
                                                        std::string_view text, ScriptHost& host) {
  struct Step {
    // A reference into field.scripts, so the steps must not outlive `field`.
    const std::optional<std::string>& script;
    ScriptEventKind kind;
    std::string_view refusal;
  };
  // The order matters: the validate script judges the value that the keystroke script left in
  // `current`, not the one passed in.
  const Step steps[] = {{field.scripts.keystroke, ScriptEventKind::Keystroke, kKeystrokeRefusal},
                        {field.scripts.validate, ScriptEventKind::Validate, kValidateRefusal}};
  std::string current(text);
  for (const Step& step : steps) {
    if (!step.script) continue;
    // Read again for each script, because the one before may have changed other fields and the
    // next has to see their new values.
    const Form form = read_form(document);
    ScriptOutcome outcome = host.run(step.kind, *step.script, field, current, form.fields);
    // A script that failed or was stopped judged nothing: the value it was
    // run for is refused (fail closed), unless it is blank, so that a field
    // can always be emptied.
    if (outcome.failure && !cos::trim_white_space(current).empty()) {
      return std::unexpected(
          FormError::invalid(fmt::format(kRefusedByFailure, step.refusal, field.name, *outcome.failure)));
    }
    // Done before the verdict is looked at, so changes to other fields are applied whether or not
    // the value is accepted. The field's name goes along so that its own value is left out: that
    // one comes back in outcome.value.
    if (Result r = apply_field_changes(document, outcome.changes, field.name); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (!outcome.accepted) {
      // A message from the script itself goes first; without one the text is put together from the
      // step's refusal and the field's name, as in "refusal [ name ]".
      return std::unexpected(FormError::invalid(outcome.message
                                                    ? std::move(*outcome.message)
                                                    : fmt::format("{} [ {} ]", step.refusal, field.name)));
    }
    current = std::move(outcome.value);
  }
  return current;
}

std::expected<void, FormError> apply_field_changes(cos::Document& document,
                                                   std::span<const FieldChange> changes,
                                                   std::string_view running) {
  if (changes.empty()) return {};
  const Form form = read_form(document);
  if (form.fields.empty()) return {};
  std::unordered_map<std::string_view, std::size_t> first_of;
  first_of.reserve(form.fields.size());
  // The keys are views of the names held by `form`, so it must stay unchanged while the map is
  // used. Where fields share a name, the first one is kept.
  for (std::size_t i = 0; i < form.fields.size(); ++i) first_of.try_emplace(form.fields[i].name, i);

  for (const FieldChange& change : changes) {
    const auto found = first_of.find(change.name);
    if (found == first_of.end()) continue;
    const Field& field = form.fields[found->second];

    // The running field's value is skipped because its caller stores it from the script's outcome.
    // An equal value is skipped too, which saves a write and a redraw.
    if (change.value && change.name != running && *change.value != field.values) {
      const std::optional<FieldValue> value = change_value(field.kind, *change.value);
      if (!value) continue;
      // The value is set on a copy of the field with its checks and scripts taken off. A change
      // made by a script thus starts no further scripts, and two fields that set each other can't
      // go round in a loop. Without NoToggleToOff a script can also clear a radio group.
      Field lifted = field;
      lifted.format = af::format::None{};
      lifted.validate.reset();
      lifted.calculate = af::calc::None{};
      lifted.scripts = FieldScripts{};
      lifted.flags &= ~flag::NoToggleToOff;
      NoScripts none;
      if (Result r = set_field_value(document, lifted, *value, none); !r) return r;
    }

    // Both changes are folded into one number, so /Ff is written once at most and its other bits
    // carry over from the field as read.
    std::uint32_t flags = changed_flag(field.flags, flag::ReadOnly, change.read_only);
    flags = changed_flag(flags, flag::Required, change.required);
    if (flags != field.flags) {
      if (Result r = written(edit_dictionary(
              document, field.object.num, field.object.generation,
              [&](cos::Dictionary& dict) { dict_set(dict, "Ff", cos::Object::integer(flags)); }));
          !r) {
        return r;
      }
    }

    if (!change.display) continue;
    for (const Widget& widget : field.widgets) {
      const cos::ObjectPtr object = detail::object_at(document, widget.object);
      const cos::Dictionary* dict = dict_of(object);
      if (!dict) return std::unexpected(object_error(cos::Error::not_dictionary(widget.object.id())));
      cos::ObjectPtr holder;
      // A missing or unusable /F counts as 0, so a widget without flags that is given display 0
      // ends up with /F 4, the print bit.
      const std::uint32_t old_flags =
          detail::flags_value(detail::follow_key(document, *dict, "F", holder)).value_or(0);
      const std::uint32_t new_flags = display_flags(old_flags, *change.display);
      if (new_flags == old_flags) continue;
      if (Result r = written(edit_dictionary(
              document, widget.object.num, widget.object.generation,
              [&](cos::Dictionary& d) { dict_set(d, "F", cos::Object::integer(new_flags)); }));
          !r) {
        return r;
      }
    }
  }
  return {};
}

bool parent_has_key(const cos::Document& document, ObjRef object, std::string_view key) {
  const cos::ObjectPtr start = detail::object_at(document, object);
  const cos::Dictionary* dict = dict_of(start);
  if (!dict) return false;
  // The search starts at the parent, so the object's own entry does not count. The answer tells
  // the setters whether an ancestor's value would come through if the field's were removed.
  std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
  RefSet visited;
  for (std::size_t looked = 0; parent && looked < kMaxInheritedLookup; ++looked) {
    const ObjRef ref = ObjRef::of(*parent);
    // A /Parent chain that leads back to an object already seen ends here with no. The limit on
    // the loop bounds chains that are merely long.
    if (!visited.insert(ref).second) return false;
    const cos::ObjectPtr ancestor = detail::object_at(document, ref);
    const cos::Dictionary* ancestor_dict = dict_of(ancestor);
    if (!ancestor_dict) return false;
    if (ancestor_dict->contains(key)) return true;
    parent = ancestor_dict->get_reference("Parent");
  }
  return false;
}

std::optional<cos::Object> inherited_entry(const cos::Document& document, ObjRef field,
                                           std::string_view key) {
  // Starts at the field itself, unlike parent_has_key(), so its own entry wins over an ancestor's
  // and a nearer ancestor's over a farther one. The lookup limit also ends a chain that runs in a
  // circle.
  ObjRef current = field;
  for (std::size_t looked = 0; looked < kMaxInheritedLookup; ++looked) {
    const cos::ObjectPtr object = detail::object_at(document, current);
    const cos::Dictionary* dict = detail::dict_of(object);
    if (!dict) return std::nullopt;
    // Returned as a copy, because `object` is released when this pass of the loop ends.
    if (const cos::Object* value = dict->get(key)) return *value;
    const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
    if (!parent) return std::nullopt;
    current = ObjRef::of(*parent);
  }
  return std::nullopt;
}

}  // namespace vexa::forms
