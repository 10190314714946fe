/*
 * Adds new form fields to a document, one at a time or as a batch. An add checks the page,
 * rectangle and name, builds the widget dictionary from common entries plus those of its kind,
 * puts the field in the field tree, and queues its page listing and its drawing. The batch state
 * holds an index of field names, read once and extended after an add places a field, so later adds
 * see earlier ones without a new reading. finish() must follow the adds: it writes the queued
 * /Fields and /Annots references first, then reads the form again and draws the queued fields.
 */
#include "forms/author/create.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "forms/af/literals.hpp"
#include "forms/appearance/buttons.hpp"
#include "forms/author/redraw.hpp"
#include "forms/author/rename.hpp"
#include "forms/author/widgets.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/font_resources.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/text_lists.hpp"
#include "forms/writers.hpp"
#include "pages/geometry.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::follow_key;
using detail::object_at;

// A font size of 0 in a default appearance asks for a size fitted to the field; choice fields get
// a fixed 12 points instead.
constexpr std::string_view kTextDa = "/Helv 0 Tf 0 g";
constexpr std::string_view kChoiceDa = "/Helv 12 Tf 0 g";
constexpr std::string_view kCheckDa = "/ZaDb 0 Tf 0 g";
constexpr std::string_view kDatePicture = "mm/dd/yyyy";
// Run as the /A action of an image field's widget, so activating the button lets the user pick the
// picture it shows.
constexpr std::string_view kImportIconScript = "event.target.buttonImportIcon();";

std::unexpected<FormError> invalid(std::string message) {
  return std::unexpected(FormError::invalid(std::move(message)));
}
std::unexpected<FormError> object_error(cos::Error error) {
  return std::unexpected(FormError::object(std::move(error)));
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }
cos::Object integer(std::int64_t value) { return cos::Object::integer(value); }

// The kind a reading of the form gives the new field.
FieldKind read_kind(const NewFieldKind& kind) {
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, kind::CheckBox>) return FieldKind::CheckBox;
        if constexpr (std::is_same_v<K, kind::Radio>) return FieldKind::Radio;
        if constexpr (std::is_same_v<K, kind::Combo>) return FieldKind::Combo;
        if constexpr (std::is_same_v<K, kind::List>) return FieldKind::List;
        // An image field is a push button with an icon, so a reading of the form cannot tell it
        // from a button by its kind.
        if constexpr (std::is_same_v<K, kind::Button> || std::is_same_v<K, kind::Image>) {
          return FieldKind::PushButton;
        }
        if constexpr (std::is_same_v<K, kind::Signature>) return FieldKind::Signature;
        // Reached by Text and also by Date, which is written as a /Tx field with formatting
        // scripts and has no kind of its own once read back.
        return FieldKind::Text;
      },
      kind);
}

// Returns a copy, or an empty dictionary when there is no /MK, so a change takes effect only when
// the caller stores the copy back under /MK.
cos::Dictionary mk_of(const cos::Dictionary& widget) {
  const cos::Object* mk = widget.get("MK");
  const cos::Dictionary* dict = mk ? mk->as_dictionary() : nullptr;
  return dict ? *dict : cos::Dictionary();
}

cos::Object options_array(const std::vector<std::string>& options) {
  return cos::Object::array(strings_to_objects(options));
}

// The field entries of each kind but the radio button, set into the widget
// dictionary in their order.
void set_kind_entries(cos::Dictionary& d, const NewFieldKind& kind) {
  // The entries go on top of those base_widget_dict has set, so a branch that changes /MK starts
  // from the existing one instead of building it anew.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, kind::Text>) {
          dict_set(d, "FT", cos::Object::name("Tx"));
          dict_set_str(d, "DA", std::string(kTextDa));
          // A single-line field gets no /Ff at all, which readers take as 0.
          if (k.multiline) dict_set(d, "Ff", integer(flag::Multiline));
        } else if constexpr (std::is_same_v<K, kind::Date>) {
          dict_set(d, "FT", cos::Object::name("Tx"));
          dict_set_str(d, "DA", std::string(kTextDa));
          // Quoted once as a JavaScript string and used in both scripts, so that the format
          // applied on display (/F) and the check on typing (/K) cannot differ.
          const std::string picture = js_quote(kDatePicture);
          cos::Dictionary aa;
          dict_set(aa, "F", js_action_dict(fmt::format("AFDate_FormatEx({});", picture)));
          dict_set(aa, "K", js_action_dict(fmt::format("AFDate_KeystrokeEx({});", picture)));
          dict_set(d, "AA", cos::Object::dictionary(std::move(aa)));
        } else if constexpr (std::is_same_v<K, kind::CheckBox>) {
          dict_set(d, "FT", cos::Object::name("Btn"));
          // /V is the value of the field and /AS the appearance shown; both must say Off for the
          // box to start unchecked and look it.
          dict_set(d, "V", cos::Object::name("Off"));
          dict_set(d, "AS", cos::Object::name("Off"));
          dict_set_str(d, "DA", std::string(kCheckDa));
        } else if constexpr (std::is_same_v<K, kind::Radio>) {
          // The button carries only its own state. /FT, /Ff, /V and /DA sit on the group made by
          // radio_group_dict, and the button inherits them through /Parent.
          dict_set(d, "AS", cos::Object::name("Off"));
        } else if constexpr (std::is_same_v<K, kind::Combo> || std::is_same_v<K, kind::List>) {
          // Both kinds are /Ch fields told apart by the Combo flag: an editable combo gets Combo |
          // Edit, a plain list gets 0, which a reader takes as a list box with single selection.
          std::uint32_t flags = 0;
          if constexpr (std::is_same_v<K, kind::Combo>) {
            flags = flag::Combo | (k.editable ? flag::Edit : 0);
          } else {
            flags = k.multi_select ? flag::MultiSelect : 0;
          }
          dict_set(d, "FT", cos::Object::name("Ch"));
          dict_set_str(d, "DA", std::string(kChoiceDa));
          dict_set(d, "Ff", integer(flags));
          dict_set(d, "Opt", options_array(k.options));
        } else if constexpr (std::is_same_v<K, kind::Button>) {
          dict_set(d, "FT", cos::Object::name("Btn"));
          dict_set(d, "Ff", integer(flag::Pushbutton));
          dict_set_str(d, "DA", std::string(kTextDa));
          // Keeps the border colour of the base widget and replaces its white background with
          // light grey.
          cos::Dictionary mk = mk_of(d);
          dict_set(mk, "BG", color_array(0.86, 0.86, 0.86));
          dict_set(mk, "CA", text_string(k.caption));
          dict_set(d, "MK", cos::Object::dictionary(std::move(mk)));
        } else if constexpr (std::is_same_v<K, kind::Image>) {
          dict_set(d, "FT", cos::Object::name("Btn"));
          dict_set(d, "Ff", integer(flag::Pushbutton));
          dict_set_str(d, "DA", std::string(kTextDa));
          cos::Dictionary mk = mk_of(d);
          // Without border and background colours the widget shows nothing around the picture; /TP
          // 1 makes it show the icon alone, with no caption.
          mk.remove("BC");
          mk.remove("BG");
          dict_set(mk, "TP", integer(1));
          dict_set(d, "MK", cos::Object::dictionary(std::move(mk)));
          dict_set(d, "A", js_action_dict(kImportIconScript));
        } else if constexpr (std::is_same_v<K, kind::Signature>) {
          // No /V is written, which is what marks the signature field as unsigned.
          dict_set(d, "FT", cos::Object::name("Sig"));
        }
      },
      kind);
}

// Builds the parent of a set of radio buttons. It has no rectangle or other widget entries, since
// the buttons are separate objects that add() appends to the empty /Kids. NoToggleToOff keeps a
// chosen button on when it is clicked again, and /V Off means that none is chosen at first.
cos::Dictionary radio_group_dict() {
  cos::Dictionary g;
  dict_set(g, "FT", cos::Object::name("Btn"));
  dict_set(g, "Ff", integer(flag::Radio | flag::NoToggleToOff));
  dict_set(g, "V", cos::Object::name("Off"));
  dict_set_str(g, "DA", std::string(kCheckDa));
  dict_set(g, "Kids", cos::Object::array({}));
  return g;
}

// The partial names of the entries of /AcroForm /Fields, each object on
// the way resolved; none when one of them is missing.
std::vector<std::string> top_level_names(const cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return {};
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dict_of(catalog);
  if (!catalog_dict) return {};
  // The holders are declared at this level so that they outlive the pointers taken through them,
  // which are in use until name_parts has gone through the array.
  cos::ObjectPtr form_holder;
  const cos::Dictionary* form = dict_of(follow_key(document, *catalog_dict, "AcroForm", form_holder));
  if (!form) return {};
  cos::ObjectPtr fields_holder;
  const cos::Object* fields = follow_key(document, *form, "Fields", fields_holder);
  const cos::Array* items = fields ? fields->as_array() : nullptr;
  if (!items) return {};
  return name_parts(document, *items);
}

// The partial names /T of the field objects /Fields of the form object
// refers to, as the placement of a field in the tree compares them.
std::unordered_set<std::string> top_level_children(const cos::Document& document, ObjRef form) {
  std::unordered_set<std::string> names;
  // Entries that are not references, do not lead to a dictionary or have no text under /T are
  // passed over, so one odd entry does not hide the names after it.
  for (const cos::Object& item : array_items(document, form, "Fields")) {
    const std::optional<cos::ObjectId> id = item.as_reference();
    if (!id) continue;
    const cos::ObjectPtr child = document.get_object(id->number, id->generation);
    const cos::Dictionary* dict = dict_of(child);
    if (!dict) continue;
    cos::ObjectPtr t_holder;
    if (std::optional<std::string> text = detail::text_of(follow_key(document, *dict, "T", t_holder))) {
      names.insert(std::move(*text));
    }
  }
  return names;
}

// The on states of the buttons of a radio group (the names of their
// normal and down appearances other than Off) and its /Opt export values.
TakenNames radio_states(const cos::Document& document, ObjRef group) {
  TakenNames states;
  const auto add_states = [&](const cos::Dictionary& widget) {
    cos::ObjectPtr ap_holder;
    const cos::Dictionary* ap = dict_of(follow_key(document, widget, "AP", ap_holder));
    if (!ap) return;
    // A state may appear in only one of the two dictionaries, so both are searched; the set drops
    // the repeats.
    for (const std::string_view key : {"N", "D"}) {
      cos::ObjectPtr holder;
      const cos::Dictionary* appearances = dict_of(follow_key(document, *ap, key, holder));
      if (!appearances) continue;
      for (const cos::Dictionary::Entry& entry : appearances->entries())
        if (entry.key != "Off") states.emplace(entry.key);
    }
  };
  const cos::ObjectPtr group_object = object_at(document, group);
  const cos::Dictionary* group_dict = dict_of(group_object);
  if (!group_dict) return states;
  // A group with a single button may be one dictionary for field and widget, with its /AP on the
  // group itself and no /Kids to look through.
  add_states(*group_dict);
  for (const cos::Object& kid : array_items(document, group, "Kids")) {
    cos::ObjectPtr holder;
    if (const cos::Dictionary* widget = dict_of(detail::follow(document, &kid, holder))) add_states(*widget);
  }
  // Export values count as taken even when no appearance has that name, so a generated ChoiceN
  // cannot repeat one of them.
  for (const cos::Object& option : array_items(document, group, "Opt")) {
    cos::ObjectPtr holder;
    if (std::optional<std::string> text = detail::text_of(detail::follow(document, &option, holder)))
      states.insert(std::move(*text));
  }
  return states;
}

// The export value of a new radio button: the one asked for, else the first
// ChoiceN its group (none for a new group) does not use.
std::string radio_export(const cos::Document& document, const kind::Radio& radio, std::optional<ObjRef> group) {
  // Returned as given, even if blank or Off; add() makes that check on the result, before it
  // creates any object.
  if (radio.export_value) return *radio.export_value;
  const TakenNames taken = group ? radio_states(document, *group) : TakenNames{};
  // Ends because the set of taken names is finite. With Choice1 and Choice2 in use, the first two
  // rounds give nothing and n = 3 gives Choice3.
  for (std::uint64_t n = 1;; ++n)
    if (std::optional<std::string> name = unique_choice_name(taken, n)) return std::move(*name);
}

// Turns the checked parts of a name back into its dotted form: "a" and "b" give "a.b", a single
// part is returned unchanged.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// Appends references to the objects (generation 0) to an array under
// `key` of the object, read through one reference, stored as a direct
// array of the object.
std::expected<void, FormError> append_refs(cos::Document& document, ObjRef owner, std::string_view key,
                                           const std::vector<std::uint32_t>& objects) {
  // The list is read in full, extended and written back whole, so existing entries keep their
  // order and the new ones follow in the order given.
  std::vector<cos::Object> items = array_items(document, owner, key);
  items.reserve(items.size() + objects.size());
  for (const std::uint32_t number : objects) items.push_back(cos::Object::reference(number, 0));
  auto stored = edit_dictionary(document, owner.num, owner.generation, [&](cos::Dictionary& dict) {
    dict_set(dict, key,
             cos::Object::array(
                 cos::Array(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()))));
  });
  if (!stored) return object_error(stored.error());
  return {};
}

// append_to_annots for several annotations at once, in order.
std::expected<void, FormError> append_many_to_annots(cos::Document& document, ObjRef page,
                                                     const std::vector<std::uint32_t>& annotations) {
  // Held for the whole function, because `dict` and `annots` point into this object.
  const cos::ObjectPtr page_object = object_at(document, page);
  const cos::Dictionary* dict = dict_of(page_object);
  if (!dict) return object_error(cos::Error::not_dictionary(page.id()));
  const cos::Object* annots = dict->get("Annots");
  // When /Annots refers to an array object, that object is replaced under its own number. The page
  // dictionary stays as it is, and whatever else refers to the array sees the new entries too.
  if (const std::optional<cos::ObjectId> array_id = annots ? annots->as_reference() : std::nullopt) {
    const cos::ObjectPtr array = document.get_object(array_id->number, array_id->generation);
    if (const cos::Array* items = array->as_array()) {
      cos::Array changed = *items;
      changed.reserve(changed.size() + annotations.size());
      for (const std::uint32_t number : annotations) changed.push_back(cos::Object::reference(number, 0));
      set_object(document, array_id->number, array_id->generation, cos::Object::array(std::move(changed)));
      return {};
    }
  }
  // Otherwise the entries of a direct array are copied, or an empty list is started, and
  // store_annots writes the result for the page.
  std::vector<cos::Object> items;
  if (const cos::Array* direct = annots ? annots->as_array() : nullptr)
    items.assign(direct->begin(), direct->end());
  items.reserve(items.size() + annotations.size());
  for (const std::uint32_t number : annotations) items.push_back(cos::Object::reference(number, 0));
  auto stored = store_annots(document, page, std::move(items));
  if (!stored) return object_error(stored.error());
  return {};
}

}  // namespace

// Three components make the array an RGB colour in /MK, each from 0 to 1; equal components give a
// grey, such as the 0.55 of the default border.
cos::Object color_array(double r, double g, double b) {
  return cos::Object::array({cos::Object::real(r), cos::Object::real(g), cos::Object::real(b)});
}

// Builds the entries that the kinds have in common, which set_kind_entries then adds to or
// overrides. `rect` is written as it comes, so the caller must have put it in left, bottom, right,
// top order, as add() does.
cos::Dictionary base_widget_dict(ObjRef page, const std::array<double, 4>& rect) {
  cos::Dictionary d;
  dict_set(d, "Type", cos::Object::name("Annot"));
  dict_set(d, "Subtype", cos::Object::name("Widget"));
  dict_set(d, "Rect",
           cos::Object::array({cos::Object::real(rect[0]), cos::Object::real(rect[1]),
                               cos::Object::real(rect[2]), cos::Object::real(rect[3])}));
  dict_set(d, "P", cos::Object::reference(page.id()));
  // The value 4 is the Print flag of an annotation; without it the field would show on screen but
  // be left out on paper.
  dict_set(d, "F", integer(4));
  cos::Dictionary mk;
  dict_set(mk, "BC", color_array(0.55, 0.55, 0.55));
  dict_set(mk, "BG", color_array(1, 1, 1));
  dict_set(d, "MK", cos::Object::dictionary(std::move(mk)));
  cos::Dictionary bs;
  dict_set(bs, "W", integer(1));
  dict_set(bs, "S", cos::Object::name("S"));
  dict_set(d, "BS", cos::Object::dictionary(std::move(bs)));
  return d;
}

std::expected<void, FormError> append_to_annots(cos::Document& document, ObjRef page,
                                                std::uint32_t annotation) {
  return append_many_to_annots(document, page, {annotation});
}

// ---- The batch ----

struct FieldBatch::State {
  // One field of the form as the batch knows it: read at the start, or
  // added since.
  struct Known {
    // The full dotted name, such as a.b.c, not the partial name stored in /T.
    std::string name;
    FieldKind kind = FieldKind::Text;
    // For a radio group made here this is the group object, not one of its buttons.
    ObjRef object;
    std::size_t widgets = 0;
    // Equal to `object` when the field and its widget are one dictionary; add() relies on this to
    // see whether a radio group must be split before it takes another button.
    std::optional<ObjRef> first_widget;
    // A position in `pages`, empty when the reading found no page for the widget.
    std::optional<std::uint64_t> first_widget_page;
  };

  // Held by reference, so the document must outlive the batch.
  cos::Document& document;
  // Listed once, when the batch is made. Page arguments are positions in this list, so the pages
  // of the document must not be added, removed or reordered while the batch is in use.
  std::vector<ObjRef> pages;
  // Only ever appended to, because the maps below hold positions in it. Its order is that of the
  // form followed by that of the adds, and clash() uses it to pick which conflict to report.
  std::vector<Known> known;
  // The position in `known` of the first field of each name, of the first
  // radio field of each name, and of the first field whose name continues
  // each name with "." (so that a.b.c is listed under a and a.b).
  std::unordered_map<std::string, std::size_t> first_named;
  std::unordered_map<std::string, std::size_t> first_radio;
  std::unordered_map<std::string, std::size_t> first_below;
  // The partial names of the entries of /Fields (taken for default names).
  std::unordered_set<std::string> top_names;

  // Known once the first add reaches the form dictionary.
  std::optional<ObjRef> form;
  // The /T of the field objects that /Fields lists, read with `form`.
  std::unordered_set<std::string> top_children;

  // Written by finish(): the objects to append to /Fields, and to each
  // page's /Annots (pages in the order first met).
  std::vector<std::uint32_t> pending_fields;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> pending_annots;
  // Gives the position in pending_annots of a page's entry. The two must be cleared together, or
  // the positions would point at entries that are gone.
  std::unordered_map<std::uint64_t, std::size_t> pending_annots_at;
  // The fields to draw, by object, each once, in the order first added.
  std::vector<std::pair<ObjRef, std::string>> to_draw;
  std::unordered_set<ObjRef, ObjRefHash> drawn_objects;

  bool names_read = false;

  explicit State(cos::Document& doc) : document(doc), pages(page_refs(doc)) {}

  // Reads the form's names, once, when the first add has checked its page
  // and rectangle.
  void read_names() {
    if (names_read) return;
    names_read = true;
    const Form read = read_form(document);
    known.reserve(read.fields.size());
    for (const Field& field : read.fields) {
      // The widget fields start empty here, since a field may have no widget at all, and are
      // filled from the first one when there is one.
      Known k{field.name, field.kind, field.object, field.widgets.size(), std::nullopt, std::nullopt};
      if (!field.widgets.empty()) {
        k.first_widget = field.widgets.front().object;
        k.first_widget_page = field.widgets.front().page;
      }
      remember(std::move(k));
    }
    for (std::string& name : top_level_names(document)) top_names.insert(std::move(name));
  }

  // Enters a field in the three maps and then in `known`. try_emplace leaves an earlier entry in
  // place, so the maps keep the first field of each name. For a.b.c at position 7, first_named
  // gets a.b.c, and first_below gets a and a.b, all with 7 unless already set. `k` is moved from
  // at the end, so the push must come last.
  void remember(Known k) {
    const std::size_t at = known.size();
    first_named.try_emplace(k.name, at);
    if (k.kind == FieldKind::Radio) first_radio.try_emplace(k.name, at);
    for (std::size_t dot = k.name.find('.'); dot != std::string::npos; dot = k.name.find('.', dot + 1)) {
      first_below.try_emplace(k.name.substr(0, dot), at);
    }
    known.push_back(std::move(k));
  }

  // A name also counts as taken when other fields lie below it: with a field a.b in the form, a
  // cannot become a field of its own.
  bool name_taken(const std::string& candidate) const {
    return top_names.contains(candidate) || first_named.contains(candidate) ||
           first_below.contains(candidate);
  }

  // Counts up from 1 and takes the first free name, so gaps are filled: with prefix Text and the
  // names Text1 and Text3 taken, the result is Text2.
  std::string default_name(std::string_view prefix) const {
    for (std::uint64_t n = 1;; ++n) {
      std::string candidate = fmt::format("{}{}", prefix, n);
      if (!name_taken(candidate)) return candidate;
    }
  }

  // The message of name_clash against the first field of the form, in
  // form order, whose name clashes with this one.
  std::optional<std::string> clash(const std::string& name) const {
    // Three clashes are possible: a field of the same name, a field at one of the name's parents,
    // and a field below the name. The one earliest in `known` wins. For a new a.b beside a.b.c at
    // 0 and a at 3, the message names a.b.c.
    std::optional<std::size_t> first;
    std::string message;
    // The text is made by a callable, so that it is built only for a clash that comes before the
    // best one so far.
    const auto consider = [&](std::size_t at, auto make) {
      if (first && *first <= at) return;
      first = at;
      message = make();
    };
    if (const auto same = first_named.find(name); same != first_named.end()) {
      consider(same->second, [&] { return msg::field_exists(quoted(name)); });
    }
    // Tests each parent of the name from the top down: for a.b.c first a, then a.b. The full name
    // was looked up above.
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      const std::string above = name.substr(0, dot);
      if (const auto parent = first_named.find(above); parent != first_named.end()) {
        consider(parent->second, [&] { return msg::name_beside(quoted(name), quoted(above)); });
      }
    }
    if (const auto below = first_below.find(name); below != first_below.end()) {
      consider(below->second,
               [&] { return msg::name_beside(quoted(name), quoted(known[below->second].name)); });
    }
    if (!first) return std::nullopt;
    return message;
  }

  std::expected<ObjRef, FormError> form_dictionary() {
    // Later adds reuse the reference. After a failure it stays unset, so the next add tries again;
    // place() dereferences it and must therefore run only after this has succeeded.
    if (form) return *form;
    auto made = default_font_resources(document);
    if (!made) return std::unexpected(made.error());
    form = *made;
    top_children = top_level_children(document, *form);
    return *form;
  }

  // Puts the object at the path. A top-level name is checked against the
  // names /Fields lists and the object listed there by finish(); a longer
  // path goes through place_field, after the entries waiting for /Fields
  // are written, since it looks its parents up there.
  std::expected<void, FormError> place(ObjRef object, const std::vector<std::string>& parts) {
    if (parts.size() == 1) {
      // clash() knows the names of the fields as read_form reports them, while this compares the
      // /T values found directly under /Fields, so an entry that the reading did not report still
      // blocks the name.
      if (top_children.contains(parts[0])) return invalid(msg::field_exists(quoted(parts[0])));
      auto stored = store_key(document, object.num, object.generation, parts[0]);
      if (!stored) return object_error(stored.error());
      pending_fields.push_back(object.num);
    } else {
      if (auto written = write_fields(); !written) return written;
      if (auto placed = place_field(document, *form, object, parts); !placed) return placed;
    }
    // Only the first part stands directly under /Fields: after a.b is placed, it is a that is
    // recorded.
    top_children.insert(parts[0]);
    top_names.insert(parts[0]);
    return {};
  }

  std::expected<void, FormError> write_fields() {
    // This test also protects the dereference of `form` below: an entry is queued only by place(),
    // which runs after form_dictionary() has set it.
    if (pending_fields.empty()) return {};
    auto appended = append_refs(document, *form, "Fields", pending_fields);
    // Cleared whether or not the write succeeded, so that a later call cannot append the same
    // references twice.
    pending_fields.clear();
    return appended;
  }

  std::expected<void, FormError> write_pending() {
    if (auto written = write_fields(); !written) return written;
    // Taken out and reset along with its index before the loop, so the batch holds no queued
    // entries while the pages are written.
    auto annots = std::move(pending_annots);
    pending_annots.clear();
    pending_annots_at.clear();
    for (const auto& [page, objects] : annots) {
      if (auto appended = append_many_to_annots(document, pages[page], objects); !appended) return appended;
    }
    return {};
  }

  // The page's /Annots gets the widget when finish() runs; the page must
  // be a dictionary now.
  std::expected<void, FormError> list_on_page(std::uint64_t page, std::uint32_t widget) {
    // Checked here so that a bad page is reported by the add that names it and not later by
    // finish().
    if (!dict_of(object_at(document, pages[page]))) {
      return object_error(cos::Error::not_dictionary(pages[page].id()));
    }
    // The size before insertion is the position a new entry will get. Widgets on pages 4, 2 and 4
    // give two entries: page 4 at 0 with two widgets, and page 2 at 1 with one.
    const auto [at, added] = pending_annots_at.try_emplace(page, pending_annots.size());
    if (added) pending_annots.emplace_back(page, std::vector<std::uint32_t>{});
    pending_annots[at->second].second.push_back(widget);
    return {};
  }

  void draw_later(ObjRef field, std::string name) {
    // The insertion fails for an object met before, so three buttons added to one radio group
    // queue that group once.
    if (drawn_objects.insert(field).second) to_draw.emplace_back(field, std::move(name));
  }

  std::expected<std::string, FormError> add(std::uint64_t page, const std::array<double, 4>& corners,
                                            const NewFieldKind& kind, std::optional<std::string_view> given);
};

// Works in two stages. Page, rectangle, name clash and export value are checked before the first
// add_object, so a refusal for one of these leaves no stray widget. Then the objects are created,
// placed and queued. A field of another kind is one object that is both field and widget; a radio
// button is a widget under a separate group object, new or already in the form. Returns the name
// of the field, which for a button joining a group is the group's.
std::expected<std::string, FormError> FieldBatch::State::add(std::uint64_t page,
                                                             const std::array<double, 4>& corners,
                                                             const NewFieldKind& kind,
                                                             std::optional<std::string_view> given) {
  // `page` counts from 0 while the message counts from 1, so index 3 is reported as page 4.
  if (page >= pages.size()) return invalid(msg::page_does_not_exist(page + 1));
  // Any two opposite corners will do: 300, 700, 100, 650 becomes 100, 650, 300, 700.
  const std::array<double, 4> rect{std::min(corners[0], corners[2]), std::min(corners[1], corners[3]),
                                   std::max(corners[0], corners[2]), std::max(corners[1], corners[3])};
  // Tested on its own because comparisons with NaN are false, so the size test below would let
  // such a rectangle through.
  const bool finite = std::ranges::all_of(corners, [](double v) { return std::isfinite(v); });
  // kSideSlack lets a side pass that falls short of the minimum by no more than that amount, as
  // rounding in the caller's arithmetic may cause.
  if (!finite || rect[2] - rect[0] < kMinFieldSide - kSideSlack ||
      rect[3] - rect[1] < kMinFieldSide - kSideSlack) {
    return invalid(std::string(msg::kFieldTooSmall));
  }
  read_names();

  const kind::Radio* radio = std::get_if<kind::Radio>(&kind);
  std::string name;
  // The name comes from the argument, else from the radio group asked for, else from a default.
  // Text made up only of white space counts as not given.
  if (const std::string_view trimmed = given ? cos::trim_white_space(*given) : std::string_view();
      !trimmed.empty()) {
    name = std::string(trimmed);
  } else if (const std::string_view group =
                 radio && radio->group ? cos::trim_white_space(*radio->group) : std::string_view();
             !group.empty()) {
    name = std::string(group);
  } else {
    // The variant index selects the prefix, so default_name_prefixes must keep the order of the
    // alternatives in NewFieldKind.
    name = default_name(default_name_prefixes[kind.index()]);
  }
  auto parts = check_name(name);
  if (!parts) return std::unexpected(parts.error());

  std::optional<std::size_t> group_at;
  if (radio && radio->group) {
    if (const auto found = first_radio.find(*radio->group); found != first_radio.end())
      group_at = found->second;
  }
  // A button that joins a group shares its name on purpose, so the clash test, which would find
  // the group itself, applies only to new fields.
  if (!group_at) {
    if (std::optional<std::string> message = clash(name)) return invalid(std::move(*message));
  }

  auto form_ref = form_dictionary();
  if (!form_ref) return std::unexpected(form_ref.error());

  cos::Dictionary d = base_widget_dict(pages[page], rect);
  const std::string result = group_at ? *radio->group : name;
  set_kind_entries(d, kind);
  // On a turned page the widget turns with it, so that its text and marks
  // read upright where the page is shown.
  const int turn = pages::inherited_rotation(document, pages[page].id());
  // Added to the /MK built so far, which keeps its colours and caption. An upright page needs no
  // /R, as 0 is the default.
  if (turn != 0) {
    cos::Dictionary mk = mk_of(d);
    dict_set(mk, "R", integer(turn));
    dict_set(d, "MK", cos::Object::dictionary(std::move(mk)));
  }
  const std::string export_value =
      radio ? radio_export(document, *radio, group_at ? std::optional(known[*group_at].object) : std::nullopt)
            : std::string();
  // Off is the name of the unselected state, so a button exporting it could not be told apart when
  // on. The test must stay ahead of add_object.
  if (radio && (cos::trim_white_space(export_value).empty() || export_value == "Off")) {
    return invalid(std::string(msg::kRadioExportOff));
  }

  if (!radio) {
    const ObjRef widget{add_object(document, cos::Object::dictionary(std::move(d))), 0};
    if (auto placed = place(widget, *parts); !placed) return std::unexpected(placed.error());
    // Done only after place() has succeeded, so a refused name does not block later adds. The one
    // object is both the field and its first widget.
    remember({joined(*parts), read_kind(kind), widget, 1, widget, page});
    if (auto listed = list_on_page(page, widget.num); !listed) return std::unexpected(listed.error());
    draw_later(widget, result);
    return result;
  }

  const ObjRef widget{add_object(document, cos::Object::dictionary(std::move(d))), 0};
  ObjRef group;
  if (group_at) {
    // The reference stays valid because nothing is appended to `known` in this branch; a call to
    // remember() here could move the elements.
    Known& joined_group = known[*group_at];
    group = joined_group.object;
    // Such a group is a single dictionary for the field and its only button, and cannot hold a
    // second button as it stands. new_widget gives the existing button an object of its own, and
    // first_widget then differs from `object`. Groups created below start out separate and skip
    // this step.
    if (joined_group.widgets == 1 && joined_group.first_widget == group) {
      Field merged;
      merged.object = group;
      auto split = new_widget(document, merged, joined_group.first_widget_page);
      if (!split) return std::unexpected(split.error());
      joined_group.first_widget = *split;
    }
    ++joined_group.widgets;
  } else {
    // The group takes the name and the place in the field tree; the button is reached only through
    // its /Kids.
    group = ObjRef{add_object(document, cos::Object::dictionary(radio_group_dict())), 0};
    if (auto placed = place(group, *parts); !placed) return std::unexpected(placed.error());
    remember({joined(*parts), FieldKind::Radio, group, 1, widget, page});
  }

  // The link is needed in both directions: /Parent lets the button inherit the group's entries,
  // and /Kids lets a reading of the form find the button from the group.
  auto parented = store_parent(document, widget.num, group.num, group.generation);
  if (!parented) return object_error(parented.error());
  auto kid = edit_dictionary(document, group.num, group.generation, [&](cos::Dictionary& dict) {
    std::vector<cos::Object> kids = array_items(document, group, "Kids");
    // Added last, so the earlier buttons keep their positions, which the entries of /Opt go by
    // when the group has them.
    kids.push_back(cos::Object::reference(widget.id()));
    dict_set(dict, "Kids",
             cos::Object::array(
                 cos::Array(std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()))));
  });
  if (!kid) return object_error(kid.error());

  // The appearance is stored now, not left to finish(), because its state names are where the
  // button's on state is kept. radio_states reads them for the next add: three buttons added
  // without export values get Choice1, Choice2 and Choice3 only because each finds the earlier
  // ones already there.
  Widget button;
  button.page = page;
  button.object = widget;
  button.rect = rect;
  button.rotation = turn;
  button.on_state = export_value;
  button.round = true;
  const cos::Dictionary ap = appearance::button_ap(document, button, FieldKind::Radio, export_value, kCheckDa);
  auto drawn = store_dict(document, widget.num, ap);
  if (!drawn) return object_error(drawn.error());

  if (auto listed = list_on_page(page, widget.num); !listed) return std::unexpected(listed.error());
  // The group is queued, not the button, since finish() looks up fields by their own object.
  draw_later(group, result);
  return result;
}

FieldBatch::FieldBatch(cos::Document& document) : state_(std::make_unique<State>(document)) {}
// Defined here, where State is complete, because destroying the unique_ptr needs the full type.
FieldBatch::~FieldBatch() = default;
FieldBatch::FieldBatch(FieldBatch&&) noexcept = default;
FieldBatch& FieldBatch::operator=(FieldBatch&&) noexcept = default;

std::expected<std::string, FormError> FieldBatch::add(std::uint64_t page, const std::array<double, 4>& rect,
                                                      const NewFieldKind& kind,
                                                      std::optional<std::string_view> name) {
  return state_->add(page, rect, kind, name);
}

std::expected<void, FormError> FieldBatch::finish() {
  State& s = *state_;
  // Must come before the form is read again: a new top-level field is not listed in /Fields until
  // this has run, and its lookup below would fail.
  if (auto written = s.write_pending(); !written) return written;
  if (s.to_draw.empty()) return {};
  // The fields as they are now, read once for all of them; each is drawn
  // by its object, so that another field of the same name is left alone.
  const Form form = read_form(s.document);
  std::unordered_map<ObjRef, std::size_t, ObjRefHash> by_object;
  by_object.reserve(form.fields.size());
  for (std::size_t i = 0; i < form.fields.size(); ++i) by_object.try_emplace(form.fields[i].object, i);
  // Moved to a local list, so that the queue is already empty if drawing stops at an error.
  auto to_draw = std::move(s.to_draw);
  s.to_draw.clear();
  for (const auto& [object, name] : to_draw) {
    const auto found = by_object.find(object);
    if (found == by_object.end()) return std::unexpected(FormError::no_such_field(quoted(name)));
    if (auto drawn = redraw_widgets(s.document, form.fields[found->second]); !drawn) return drawn;
  }
  return {};
}

std::expected<std::string, FormError> add_field(cos::Document& document, std::uint64_t page,
                                                const std::array<double, 4>& rect, const NewFieldKind& kind,
                                                std::optional<std::string_view> name) {
  FieldBatch batch(document);
  auto added = batch.add(page, rect, kind, name);
  // Run even when the add failed, so that references it had queued before the failure are still
  // written. The error of the add is reported ahead of one from here.
  auto finished = batch.finish();
  if (!added) return added;
  if (!finished) return std::unexpected(finished.error());
  return added;
}

}  // namespace vexa::forms::author
