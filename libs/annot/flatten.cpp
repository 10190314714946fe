#include "annot/flatten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "annot/appearance/free_text.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "edit/marks/marks.hpp"
#include "edit/marks/place.hpp"
#include "fonts/undrawn.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit::flatten {

namespace {

using annot::dictionary_of;

// /F read directly: an Integer or an integral Real; anything else counts as
// no flags.
std::int64_t flags_of(const cos::Dictionary& dict) { return dict.get_integer("F").value_or(0); }

bool is_invisible(const cos::Dictionary& dict) { return (flags_of(dict) & (kHiddenFlag | kNoViewFlag)) != 0; }

std::string_view subtype_of(const cos::Dictionary& dict) { return dict.get_name("Subtype").value_or(""); }

bool is_widget(const cos::Dictionary& dict) { return subtype_of(dict) == "Widget"; }

// The dictionary a value resolves to (a stream's dictionary for a stream),
// copied; empty for anything else.
cos::Dictionary resolved_dictionary(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return {};
  const cos::ObjectPtr object = document.resolve(*value);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  return dict ? *dict : cos::Dictionary{};
}

// Whether the object `id` names is a stream.
bool is_stream_object(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  return object && object->as_stream() != nullptr;
}

// The normalised /Rect: (llx, lly, urx, ury).
std::optional<std::array<double, 4>> normalised_rect(const cos::Document& document,
                                                     const cos::Dictionary& dict) {
  const std::optional<std::vector<double>> r = number_array(document, dict.get("Rect"));
  if (!r || r->size() != 4) return std::nullopt;
  const auto& v = *r;
  return std::array<double, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                               std::max(v[1], v[3])};
}

// Whether a widget's field holds a value: the widget's /V, else its
// ancestors' through /Parent.
enum class FieldValue : std::uint8_t { None, Some, Unknown };

bool counts_as_value(const cos::Object& value) {
  if (const cos::Array* array = value.as_array()) return !array->empty();
  if (const cos::StringValue* text = value.as_string()) return !cos::decode_text_string(text->bytes).empty();
  return !value.is_null();
}

// How a walk up a widget's /Parent chain ended.
enum class ChainEnd : std::uint8_t { Stopped, Top, TooDeep };

// Calls `visit` on the widget, then on each ancestor through /Parent (at
// most kMaxValueAncestors of them, each once), until it answers true.
template <class Visit>
ChainEnd walk_field_chain(const cos::Document& document, const cos::Dictionary& widget,
                          std::optional<cos::ObjectId> own_id, Visit visit) {
  IdSet visited;
  if (own_id) visited.insert(*own_id);
  cos::ObjectPtr holder;
  const cos::Dictionary* current = &widget;
  for (std::size_t ancestors = 0;; ++ancestors) {
    if (visit(*current)) return ChainEnd::Stopped;
    const std::optional<cos::ObjectId> parent = current->get_reference("Parent");
    if (!parent || visited.contains(*parent)) return ChainEnd::Top;
    cos::ObjectPtr next_holder = document.get_object(parent->number, parent->generation);
    const cos::Dictionary* next = next_holder ? dictionary_of(*next_holder) : nullptr;
    if (next == nullptr) return ChainEnd::Top;
    if (ancestors == kMaxValueAncestors) return ChainEnd::TooDeep;
    visited.insert(*parent);
    holder = std::move(next_holder);
    current = next;
  }
}

FieldValue field_value(const cos::Document& document, const cos::Dictionary& widget,
                       std::optional<cos::ObjectId> own_id) {
  FieldValue found = FieldValue::None;
  const ChainEnd end = walk_field_chain(document, widget, own_id, [&](const cos::Dictionary& dict) {
    const cos::Object* value = dict.get("V");
    if (value && counts_as_value(*value)) found = FieldValue::Some;
    return value != nullptr;
  });
  return end == ChainEnd::TooDeep ? FieldValue::Unknown : found;
}

// Whether a widget's normal appearance is a state dictionary, its /AS is
// Off and that state has no stream: the box shows nothing. (A widget
// without /AS has no appearance at all, whatever its value.)
bool off_without_face(const cos::Document& document, const cos::Dictionary& widget) {
  if (widget.get_name("AS") != std::optional<std::string_view>("Off")) return false;
  const cos::Object* ap_value = widget.get("AP");
  const cos::ObjectPtr ap_object = ap_value ? document.resolve(*ap_value) : nullptr;
  const cos::Dictionary* ap = ap_object ? dictionary_of(*ap_object) : nullptr;
  const cos::Object* normal = ap ? ap->get("N") : nullptr;
  const cos::ObjectPtr states_object = normal ? document.resolve(*normal) : nullptr;
  const cos::Dictionary* states = states_object ? states_object->as_dictionary() : nullptr;
  if (states == nullptr) return false;
  const cos::Object* chosen = states->get("Off");
  const std::optional<cos::ObjectId> id = chosen ? chosen->as_reference() : std::nullopt;
  return !(id && is_stream_object(document, *id));
}

// A widget's field type (/FT), its own or inherited through /Parent; empty
// when none is found.
std::string field_type(const cos::Document& document, const cos::Dictionary& widget,
                       std::optional<cos::ObjectId> own_id) {
  std::string type;
  walk_field_chain(document, widget, own_id, [&](const cos::Dictionary& dict) {
    const std::optional<std::string_view> name = dict.get_name("FT");
    if (name) type = std::string(*name);
    return name.has_value();
  });
  return type;
}

// Whether the form asks viewers to draw its fields' appearances from their
// values (/NeedAppearances true): the stored appearances of text and choice
// fields may then not show the values at all.
bool form_needs_appearances(const cos::Document& document) {
  const cos::Dictionary catalog = resolved_dictionary(document, document.trailer.get("Root"));
  const cos::Dictionary form = resolved_dictionary(document, catalog.get("AcroForm"));
  const cos::Object* need = form.get("NeedAppearances");
  const cos::ObjectPtr value = need ? document.resolve(*need) : nullptr;
  return value && value->as_bool().value_or(false);
}

// The placement of an appearance stream in its annotation's rectangle, or
// none when its box is unusable.
std::optional<std::array<double, 6>> placement(const cos::Document& document,
                                               const cos::Dictionary& stream_dict,
                                               const std::array<double, 4>& rect, std::int64_t flags,
                                               int rotation) {
  const std::optional<std::vector<double>> box = number_array(document, stream_dict.get("BBox"));
  if (!box || box->size() != 4) return std::nullopt;
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  if (const auto matrix = number_array(document, stream_dict.get("Matrix")); matrix && matrix->size() == 6) {
    std::copy(matrix->begin(), matrix->end(), m.begin());
  }
  const auto& b = *box;
  const std::array<std::pair<double, double>, 4> corners{
      {{b[0], b[1]}, {b[2], b[1]}, {b[0], b[3]}, {b[2], b[3]}}};
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const auto& [x, y] : corners) {
    const double tx = m[0] * x + m[2] * y + m[4];
    const double ty = m[1] * x + m[3] * y + m[5];
    min_x = std::min(min_x, tx);
    max_x = std::max(max_x, tx);
    min_y = std::min(min_y, ty);
    max_y = std::max(max_y, ty);
  }
  const double w = max_x - min_x;
  const double h = max_y - min_y;
  // Written so that NaN extents count as unusable too.
  if (!(w >= kMinExtent) || !(h >= kMinExtent)) return std::nullopt;

  const auto [llx, lly, urx, ury] = rect;
  const double sx = (urx - llx) / w;
  const double sy = (ury - lly) / h;
  const double tx = llx - min_x * sx;
  const double ty = lly - min_y * sy;
  std::array<double, 6> out{sx, 0, 0, sy, tx, ty};
  if ((flags & kNoRotateFlag) != 0 && rotation != 0) {
    // The page turns the annotation with it; turn it back about its
    // upper-left corner so that it stays upright on the displayed page.
    double c = 0;
    double s = 0;
    switch (rotation) {
      case 90:
        c = 0, s = 1;
        break;
      case 180:
        c = -1, s = 0;
        break;
      case 270:
        c = 0, s = -1;
        break;
      default:
        return out;
    }
    out = {sx * c,
           sx * s,
           -sy * s,
           sy * c,
           llx + (tx - llx) * c - (ty - ury) * s,
           ury + (tx - llx) * s + (ty - ury) * c};
  }
  return out;
}

// The working state of one page.
struct PageWork {
  IdSet flattened_ids;
  std::unordered_set<std::size_t> flattened_positions;
  IdSet unflattened;
  std::string content;
  cos::Dictionary new_xobjects;
  // Painted appearance streams that do not say they are forms.
  std::vector<cos::ObjectId> unmarked_forms;
  std::uint32_t counter = 0;

  bool any_flattened() const { return !flattened_ids.empty() || !flattened_positions.empty(); }
};

// A free XObject name for the next painted appearance.
std::string next_name(PageWork& work, const std::set<std::string, std::less<>>& existing) {
  for (;;) {
    if (work.counter == std::numeric_limits<std::uint32_t>::max()) {
      return fmt::format("{}{}", kResourcePrefix, existing.size() + work.new_xobjects.size());
    }
    std::string name = fmt::format("{}{}", kResourcePrefix, work.counter);
    ++work.counter;
    if (!existing.contains(name) && !work.new_xobjects.contains(name)) return name;
  }
}

// The names of the page's XObject resources.
std::set<std::string, std::less<>> xobject_names(const cos::Document& document, const cos::Dictionary& page) {
  const cos::Dictionary resources = resolved_dictionary(document, page.get("Resources"));
  const cos::Dictionary xobjects = resolved_dictionary(document, resources.get("XObject"));
  std::set<std::string, std::less<>> names;
  for (const auto& entry : xobjects.entries()) names.insert(entry.key);
  return names;
}

int page_rotation(const cos::Dictionary& page) {
  const std::int64_t r = page.get_integer("Rotate").value_or(0) % 360;
  return static_cast<int>(r < 0 ? r + 360 : r);
}

// Refuses before anything changes when a selected, visible annotation
// shows "?" for a character it cannot draw, or is a comment without an
// appearance whose text the standard fonts cannot draw: flattening would
// make the "?" permanent.
std::expected<void, Error> check_drawable(const cos::Document& document,
                                          const std::vector<pages::PageEntry>& list,
                                          std::span<const std::size_t> pages, CommentSelection selection,
                                          bool fields) {
  for (const std::size_t index : pages) {
    const cos::Object* value = list[index].dictionary.get("Annots");
    const cos::ObjectPtr annots = value ? document.resolve(*value) : nullptr;
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    if (array == nullptr) continue;
    for (const cos::Object& element : *array) {
      const cos::ObjectPtr object = document.resolve(element);
      const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
      if (dict == nullptr || is_invisible(*dict) || !is_selected(document, *dict, selection, fields))
        continue;
      const bool widget = is_widget(*dict);
      if (const std::optional<char32_t> c = fonts::pdf::undrawn_char(*dict)) {
        return std::unexpected(Error::message(msg::cannot_flatten_undrawable(widget, index, *c)));
      }
      if (!widget && !appearance_stream(document, *dict)) {
        if (const auto undrawable = annot::find_undrawable_char(*dict)) {
          return std::unexpected(
              Error::message(msg::cannot_flatten_undrawable(false, index, undrawable->character)));
        }
      }
    }
  }
  return {};
}

// Stores a changed copy of an object that must be a dictionary or a stream.
template <class Change>
std::expected<void, Error> rewrite_dictionary(cos::Document& document, cos::ObjectId id, Change&& change) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  if (!object || dictionary_of(*object) == nullptr) {
    return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
  }
  cos::Object copy = *object;
  cos::Dictionary* dict = copy.as_stream() ? &copy.as_stream()->dict : copy.as_dictionary();
  change(*dict);
  if (auto stored = document.replace_object(id.number, id.generation, std::move(copy)); !stored) {
    return std::unexpected(Error::cos(std::move(stored.error())));
  }
  return {};
}

// Flattens what is selected on one page. True when something was taken off
// the page.
std::expected<bool, Error> flatten_page(cos::Document& document, const pages::PageEntry& entry,
                                        CommentSelection selection, bool fields, IdSet& flattened_widgets,
                                        IdSet& taken_off, std::size_t& count) {
  const cos::Dictionary page = entry.dictionary;
  const cos::Object* annots_value = page.get("Annots");
  if (annots_value == nullptr) return false;
  std::vector<cos::Object> elements;
  {
    const cos::ObjectPtr annots = document.resolve(*annots_value);
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    if (array == nullptr) return false;
    elements = *array;
  }
  const std::set<std::string, std::less<>> existing = xobject_names(document, page);
  const int rotation = page_rotation(page);
  const bool stale_appearances = fields && form_needs_appearances(document);

  // Comments that arrived without an appearance get one drawn first; those
  // that still have none stay on the page below.
  for (const cos::Object& element : elements) {
    const std::optional<cos::ObjectId> id = element.as_reference();
    if (!id) continue;
    const cos::ObjectPtr object = document.get_object(id->number, id->generation);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    if (dict == nullptr || is_widget(*dict) || !is_selected(document, *dict, selection, fields) ||
        is_invisible(*dict) || appearance_stream(document, *dict)) {
      continue;
    }
    (void)annot::redraw_comment(document, id->number, id->generation);
  }

  PageWork work;
  const auto record = [&](std::size_t position, const cos::Object& element, bool widget) {
    if (const std::optional<cos::ObjectId> id = element.as_reference()) {
      work.flattened_ids.insert(*id);
      if (widget) flattened_widgets.insert(*id);
    } else {
      work.flattened_positions.insert(position);
    }
  };
  const auto record_unflattened = [&](const cos::Object& element) {
    if (const std::optional<cos::ObjectId> id = element.as_reference()) work.unflattened.insert(*id);
  };

  for (std::size_t i = 0; i < elements.size(); ++i) {
    const cos::Object& element = elements[i];
    const cos::ObjectPtr object = document.resolve(element);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    if (dict == nullptr || !is_selected(document, *dict, selection, fields)) continue;
    const bool widget = is_widget(*dict);
    // Hidden and NoView annotations stay where they are, untouched: a
    // widget that is only printed cannot be painted without showing it,
    // and one that shows nowhere keeps its field.
    if (is_invisible(*dict)) continue;
    const std::optional<cos::ObjectId> stream = appearance_stream(document, *dict);
    if (!stream && widget && off_without_face(document, *dict)) {
      // Off without an Off appearance: nothing to paint.
      record(i, element, true);
      continue;
    }
    if (!stream) {
      if (widget && field_value(document, *dict, element.as_reference()) == FieldValue::None) {
        // An empty field without an appearance shows nothing: it goes.
        record(i, element, true);
      } else {
        record_unflattened(element);
      }
      continue;
    }
    if (widget && stale_appearances &&
        field_value(document, *dict, element.as_reference()) != FieldValue::None) {
      // Viewers draw this field from its value, not from the stored
      // appearance, which may be out of date or empty: painting it would
      // lose the value. The field stays until its appearance is redrawn.
      const std::string type = field_type(document, *dict, element.as_reference());
      if (type == "Tx" || type == "Ch") {
        record_unflattened(element);
        continue;
      }
    }
    const cos::ObjectPtr stream_object = document.get_object(stream->number, stream->generation);
    const cos::Dictionary* stream_dict = stream_object ? dictionary_of(*stream_object) : nullptr;
    const std::optional<std::array<double, 4>> rect = normalised_rect(document, *dict);
    std::optional<std::array<double, 6>> matrix;
    if (rect && stream_dict) matrix = placement(document, *stream_dict, *rect, flags_of(*dict), rotation);
    if (!matrix) {
      // A widget whose appearance covers nothing shows nothing; a comment
      // in that state is kept so that nothing it says is lost.
      if (widget) record(i, element, true);
      continue;
    }
    const std::string name = next_name(work, existing);
    const auto& m = *matrix;
    work.content +=
        fmt::format("q {} {} {} {} {} {} cm /{} Do Q\n", format_number(m[0]), format_number(m[1]),
                    format_number(m[2]), format_number(m[3]), format_number(m[4]), format_number(m[5]), name);
    work.new_xobjects.set(name, cos::Object::reference(*stream));
    // An annotation's appearance is a form whatever its dictionary says; as
    // an XObject of the page it must say so, or readers draw nothing.
    if (stream_dict->get_name("Subtype") != "Form" &&
        std::find(work.unmarked_forms.begin(), work.unmarked_forms.end(), *stream) == work.unmarked_forms.end())
      work.unmarked_forms.push_back(*stream);
    record(i, element, widget);
    ++count;
  }

  // Popups and replies of what was flattened go with it, and so do the
  // replies to those replies, wherever they stand in the array: the
  // thread is followed from each flattened annotation to its followers.
  if (work.any_flattened()) {
    struct Follower {
      cos::ObjectId id;
      bool widget = false;
    };
    std::unordered_map<cos::ObjectId, std::vector<Follower>, cos::ObjectIdHash> followers;
    for (const cos::Object& element : elements) {
      const std::optional<cos::ObjectId> id = element.as_reference();
      if (!id || work.unflattened.contains(*id) || work.flattened_ids.contains(*id)) continue;
      const cos::ObjectPtr object = document.get_object(id->number, id->generation);
      const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
      if (dict == nullptr) continue;
      const Follower follower{*id, is_widget(*dict)};
      const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
      if (parent && subtype_of(*dict) == "Popup") followers[*parent].push_back(follower);
      if (const std::optional<cos::ObjectId> reply_to = dict->get_reference("IRT")) {
        followers[*reply_to].push_back(follower);
      }
    }
    std::vector<cos::ObjectId> pending(work.flattened_ids.begin(), work.flattened_ids.end());
    while (!pending.empty()) {
      const cos::ObjectId leader = pending.back();
      pending.pop_back();
      const auto found = followers.find(leader);
      if (found == followers.end()) continue;
      for (const Follower& follower : found->second) {
        if (!work.flattened_ids.insert(follower.id).second) continue;
        if (follower.widget) flattened_widgets.insert(follower.id);
        pending.push_back(follower.id);
      }
    }
  }
  if (!work.any_flattened()) return false;
  taken_off.insert(work.flattened_ids.begin(), work.flattened_ids.end());
  std::vector<cos::Object> remaining =
      remaining_annotations(elements, work.flattened_ids, work.flattened_positions);

  if (!work.content.empty()) {
    cos::Dictionary resources = resolved_dictionary(document, page.get("Resources"));
    cos::Dictionary xobjects = resolved_dictionary(document, resources.get("XObject"));
    for (const auto& added : work.new_xobjects.entries()) xobjects.set(added.key, added.value);
    resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
    // The page gets a private direct copy of its resources; shared and
    // inherited resource objects stay as they were.
    auto stored = rewrite_dictionary(document, entry.id, [&](cos::Dictionary& dict) {
      dict.set("Resources", cos::Object::dictionary(std::move(resources)));
    });
    if (!stored) return std::unexpected(stored.error());
    for (const cos::ObjectId& form : work.unmarked_forms) {
      auto marked = rewrite_dictionary(document, form, [](cos::Dictionary& dict) {
        dict.set("Type", cos::Object::name("XObject"));
        dict.set("Subtype", cos::Object::name("Form"));
      });
      if (!marked) return std::unexpected(marked.error());
    }
    // The placement reads the page object by its id, so the entry listed
    // before the change still serves.
    auto placed = place::place_on_top(document, entry, place::kFlattened, cos::as_bytes(work.content), false);
    if (!placed) return std::unexpected(placed.error());
  }

  // /Annots is not inherited: the page object's own value decides where the
  // remaining annotations go.
  const cos::ObjectPtr page_object = document.get_object(entry.id.number, entry.id.generation);
  const cos::Dictionary* page_dict = page_object ? dictionary_of(*page_object) : nullptr;
  if (page_dict != nullptr) {
    if (const std::optional<cos::ObjectId> array_id = page_dict->get_reference("Annots")) {
      const cos::ObjectPtr array = document.get_object(array_id->number, array_id->generation);
      if (array && array->as_array()) {
        document.set_object(array_id->number, array_id->generation, cos::Object::array(std::move(remaining)));
        return true;
      }
    }
  }
  auto stored = rewrite_dictionary(document, entry.id, [&](cos::Dictionary& dict) {
    if (remaining.empty()) {
      dict.remove("Annots");
    } else {
      dict.set("Annots", cos::Object::array(std::move(remaining)));
    }
  });
  if (!stored) return std::unexpected(stored.error());
  return true;
}

// The structure tree walk visits at most this many elements, and follows
// elements written inside one another at most this deep.
constexpr std::size_t kMaxStructureElements = 1'000'000;
constexpr std::size_t kMaxStructureNesting = 64;

// Whether the value is an object reference (OBJR) to one of `ids`.
bool refers_to(const cos::Document& document, const cos::Object& value, const IdSet& ids) {
  const cos::ObjectPtr object = document.resolve(value);
  const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
  if (dict == nullptr || dict->get_name("Type") != "OBJR") return false;
  const std::optional<cos::ObjectId> target = dict->get_reference("Obj");
  return target && ids.contains(*target);
}

// The kids of a structure element without the object references to
// `ids`; struct elements stored as objects of their own go to `pending`.
// None when the value is itself such a reference; `changed` tells whether
// anything was left out.
std::optional<cos::Object> without_references(const cos::Document& document, const cos::Object& kids,
                                              const IdSet& ids, std::vector<cos::ObjectId>& pending,
                                              bool& changed, std::size_t nesting) {
  if (refers_to(document, kids, ids)) {
    changed = true;
    return std::nullopt;
  }
  if (const std::optional<cos::ObjectId> id = kids.as_reference()) {
    pending.push_back(*id);
    return kids;
  }
  if (nesting >= kMaxStructureNesting) return kids;
  if (const cos::Array* array = kids.as_array()) {
    cos::Array kept;
    kept.reserve(array->size());
    for (const cos::Object& kid : *array) {
      if (auto value = without_references(document, kid, ids, pending, changed, nesting + 1)) {
        kept.push_back(std::move(*value));
      }
    }
    return cos::Object::array(std::move(kept));
  }
  if (const cos::Dictionary* dict = kids.as_dictionary(); dict && dict->contains("K")) {
    // A structure element written in place.
    cos::Dictionary copy = *dict;
    if (auto value = without_references(document, *dict->get("K"), ids, pending, changed, nesting + 1)) {
      copy.set("K", std::move(*value));
    } else {
      copy.remove("K");
    }
    return cos::Object::dictionary(std::move(copy));
  }
  return kids;
}

// Takes the structure tree's object references (OBJR) to the annotations
// taken off the pages out of their elements, so that a tagged document does
// not keep the flattened annotations alive through its structure. The
// walk is bounded; a damaged tree is left as far as it was not reached.
void drop_structure_references(cos::Document& document, const IdSet& taken_off) {
  const cos::Object* root = document.trailer.get("Root");
  const cos::Dictionary catalog = resolved_dictionary(document, root);
  const cos::Object* tree = catalog.get("StructTreeRoot");
  const std::optional<cos::ObjectId> tree_id = tree ? tree->as_reference() : std::nullopt;
  if (!tree_id) return;
  std::vector<cos::ObjectId> pending{*tree_id};
  IdSet visited;
  while (!pending.empty() && visited.size() < kMaxStructureElements) {
    const cos::ObjectId id = pending.back();
    pending.pop_back();
    if (!visited.insert(id).second) continue;
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    if (!object) continue;
    // An array object holding kids of an element.
    if (object->as_array()) {
      bool changed = false;
      auto kept = without_references(document, *object, taken_off, pending, changed, 0);
      if (changed && kept) document.set_object(id.number, id.generation, std::move(*kept));
      continue;
    }
    const cos::Dictionary* dict = object->as_dictionary();
    const cos::Object* kids = dict ? dict->get("K") : nullptr;
    if (kids == nullptr) continue;
    bool changed = false;
    auto kept = without_references(document, *kids, taken_off, pending, changed, 0);
    if (!changed) continue;
    cos::Dictionary copy = *dict;
    if (kept) {
      copy.set("K", std::move(*kept));
    } else {
      copy.remove("K");
    }
    document.set_object(id.number, id.generation, cos::Object::dictionary(std::move(copy)));
  }
}

// Prunes the form's field tree of the flattened widgets (and, with a set of
// remaining annotations, of leaves that are on no page). True when a field
// was dropped or the form was rewritten.
std::expected<bool, Error> prune_fields(cos::Document& document, const IdSet& flattened_widgets,
                                        const IdSet* remaining) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return false;
  const cos::ObjectPtr catalog_object = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = catalog_object ? dictionary_of(*catalog_object) : nullptr;
  if (catalog == nullptr) return false;
  const cos::Object* form_value = catalog->get("AcroForm");
  if (form_value == nullptr) return false;
  const std::optional<cos::ObjectId> form_id = form_value->as_reference();
  cos::Dictionary form = resolved_dictionary(document, form_value);
  std::vector<cos::Object> fields;
  if (const cos::Object* value = form.get("Fields")) {
    const cos::ObjectPtr array = document.resolve(*value);
    if (array && array->as_array()) fields = *array->as_array();
  }

  FieldMemo memo;
  cos::Array kept;
  for (const cos::Object& field : fields) {
    const std::optional<cos::ObjectId> id = field.as_reference();
    if (!id || prune_field(document, *id, flattened_widgets, remaining, memo, 0).keep) kept.push_back(field);
  }
  // A kid dropped further down rewrote its parent's /Kids on the way.
  const bool dropped_below =
      std::ranges::any_of(memo, [](const auto& item) { return !item.second.answer.keep; });
  if (kept.size() == fields.size() && flattened_widgets.empty()) return dropped_below;
  form.set("Fields", cos::Object::array(std::move(kept)));
  if (form_id) {
    document.set_object(form_id->number, form_id->generation, cos::Object::dictionary(std::move(form)));
    return true;
  }
  auto stored = rewrite_dictionary(document, *root, [&](cos::Dictionary& dict) {
    dict.set("AcroForm", cos::Object::dictionary(std::move(form)));
  });
  if (!stored) return std::unexpected(stored.error());
  return true;
}

}  // namespace

bool is_selected(const cos::Document& document, const cos::Dictionary& annotation, CommentSelection selection,
                 bool fields) {
  const std::string_view subtype = subtype_of(annotation);
  if (subtype == "Widget") return fields && selection != CommentSelection::FillAndSign;
  switch (selection) {
    case CommentSelection::None:
      return false;
    case CommentSelection::All:
      return annot::is_comment_subtype(subtype);
    case CommentSelection::FillAndSign:
      return subtype != "Link" && subtype != "Popup" && annot::is_fill_sign(document, annotation);
  }
  return false;
}

std::optional<cos::ObjectId> appearance_stream(const cos::Document& document,
                                               const cos::Dictionary& annotation) {
  const cos::Object* ap_value = annotation.get("AP");
  if (ap_value == nullptr) return std::nullopt;
  const cos::ObjectPtr ap_object = document.resolve(*ap_value);
  const cos::Dictionary* ap = ap_object ? dictionary_of(*ap_object) : nullptr;
  if (ap == nullptr) return std::nullopt;
  const cos::Object* normal = ap->get("N");
  if (normal == nullptr) return std::nullopt;
  if (const std::optional<cos::ObjectId> id = normal->as_reference(); id && is_stream_object(document, *id)) {
    return id;
  }
  // A state dictionary: the state /AS names.
  const cos::ObjectPtr states_object = document.resolve(*normal);
  const cos::Dictionary* states = states_object ? dictionary_of(*states_object) : nullptr;
  const std::optional<std::string_view> state = annotation.get_name("AS");
  if (states == nullptr || !state) return std::nullopt;
  const cos::Object* chosen = states->get(*state);
  const std::optional<cos::ObjectId> id = chosen ? chosen->as_reference() : std::nullopt;
  if (id && is_stream_object(document, *id)) return id;
  return std::nullopt;
}

std::optional<std::vector<double>> number_array(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr object = document.resolve(*value);
  const cos::Array* array = object ? object->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<double> out;
  out.reserve(array->size());
  for (const cos::Object& element : *array) {
    const cos::ObjectPtr number = document.resolve(element);
    const std::optional<double> v = number ? number->as_number() : std::nullopt;
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

FieldAnswer prune_field(cos::Document& document, cos::ObjectId field, const IdSet& flattened_widgets,
                        const IdSet* remaining, FieldMemo& memo, std::size_t depth) {
  if (flattened_widgets.contains(field)) return {false, false};
  if (depth > kMaxFieldDepth) return {true, true};
  if (const auto found = memo.find(field); found != memo.end()) {
    const FieldMemoEntry& known = found->second;
    if (!known.answer.cut_short || depth >= known.depth) return known.answer;
  }
  // A cycle back to this field answers keep.
  memo[field] = {{true, false}, depth};

  const cos::ObjectPtr object = document.get_object(field.number, field.generation);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  if (dict == nullptr) return {true, false};

  const cos::Object* kids_value = dict->get("Kids");
  const cos::ObjectPtr kids_object = kids_value ? document.resolve(*kids_value) : nullptr;
  if (const cos::Array* kids = kids_object ? kids_object->as_array() : nullptr) {
    const cos::Array all = *kids;
    cos::Array kept;
    bool cut_short = false;
    for (const cos::Object& kid : all) {
      const std::optional<cos::ObjectId> id = kid.as_reference();
      if (!id) {
        kept.push_back(kid);
        continue;
      }
      const FieldAnswer answer = prune_field(document, *id, flattened_widgets, remaining, memo, depth + 1);
      cut_short = cut_short || answer.cut_short;
      if (answer.keep) kept.push_back(kid);
    }
    const FieldAnswer answer{!kept.empty(), cut_short};
    if (kept.size() < all.size()) {
      // A failure to store the shorter list leaves the old one: the field
      // then lists a kid that no longer exists on any page.
      (void)rewrite_dictionary(
          document, field, [&](cos::Dictionary& d) { d.set("Kids", cos::Object::array(std::move(kept))); });
    }
    memo[field] = {answer, depth};
    return answer;
  }
  const FieldAnswer answer{remaining == nullptr || remaining->contains(field), false};
  memo[field] = {answer, depth};
  return answer;
}

std::vector<cos::Object> remaining_annotations(std::span<const cos::Object> annots,
                                               const IdSet& flattened_ids,
                                               const std::unordered_set<std::size_t>& flattened_positions) {
  std::vector<cos::Object> out;
  out.reserve(annots.size());
  for (std::size_t i = 0; i < annots.size(); ++i) {
    if (flattened_positions.contains(i)) continue;
    if (const std::optional<cos::ObjectId> id = annots[i].as_reference(); id && flattened_ids.contains(*id)) {
      continue;
    }
    out.push_back(annots[i]);
  }
  return out;
}

std::expected<std::size_t, Error> flatten_annotations(cos::Document& document,
                                                      std::span<const std::size_t> pages,
                                                      CommentSelection selection, bool fields) {
  const std::vector<pages::PageEntry> list = pages::list(document);
  for (const std::size_t index : pages) {
    if (index >= list.size()) return std::unexpected(Error::page_does_not_exist(index));
  }
  if (auto checked = check_drawable(document, list, pages, selection, fields); !checked) {
    return std::unexpected(checked.error());
  }

  std::size_t count = 0;
  IdSet flattened_widgets;
  IdSet taken_off;
  // Whether something was taken off a page or out of the field tree.
  bool changed = false;
  for (const std::size_t index : pages) {
    auto removed =
        flatten_page(document, list[index], selection, fields, flattened_widgets, taken_off, count);
    if (!removed) return std::unexpected(removed.error());
    changed = changed || *removed;
  }
  if (!taken_off.empty()) drop_structure_references(document, taken_off);

  // Flattening the fields of every page also drops fields whose widgets
  // are on no page at all.
  std::optional<IdSet> remaining;
  const std::unordered_set<std::size_t> given(pages.begin(), pages.end());
  if (fields && selection != CommentSelection::FillAndSign && given.size() == list.size()) {
    remaining.emplace();
    for (const pages::PageEntry& entry : pages::list(document)) {
      const cos::ObjectPtr page = document.get_object(entry.id.number, entry.id.generation);
      const cos::Dictionary* dict = page ? dictionary_of(*page) : nullptr;
      const cos::Object* annots_value = dict ? dict->get("Annots") : nullptr;
      const cos::ObjectPtr annots = annots_value ? document.resolve(*annots_value) : nullptr;
      if (const cos::Array* array = annots ? annots->as_array() : nullptr) {
        for (const cos::Object& element : *array) {
          if (const std::optional<cos::ObjectId> id = element.as_reference()) remaining->insert(*id);
        }
      }
    }
  }
  if (remaining || !flattened_widgets.empty()) {
    auto pruned = prune_fields(document, flattened_widgets, remaining ? &*remaining : nullptr);
    if (!pruned) return std::unexpected(pruned.error());
    changed = changed || *pruned;
  }

  // What was flattened must not survive in an earlier revision of the file.
  if (changed) document.needs_full_save = true;
  return count;
}

std::expected<std::size_t, Error> flatten(cos::Document& document, std::span<const std::size_t> pages,
                                          CommentSelection selection, bool fields) {
  cos::Document copy = document;
  auto count = flatten_annotations(copy, pages, selection, fields);
  if (!count) return count;
  document = std::move(copy);
  return count;
}

}  // namespace vexa::edit::flatten
