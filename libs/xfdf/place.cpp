// Putting an imported comment on its page: redaction marks made visible and
// given areas, a comment of the same name replaced when it may be, the
// comment stored, drawn and listed last in the page's /Annots; and the
// popup of an imported comment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "annot/appearance/regenerate.hpp"
#include "xfdf/annotation_keys.hpp"
#include "xfdf/placement.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

namespace {

// Annotation flags the placement looks at.
constexpr std::int64_t FLAG_INVISIBLE = 1;
constexpr std::int64_t FLAG_HIDDEN = 2;
constexpr std::int64_t FLAG_NOVIEW = 32;
constexpr std::int64_t FLAG_LOCKED = 128;

const cos::Dictionary* dictionary_of(const cos::ObjectPtr& value) {
  if (!value) return nullptr;
  if (const cos::Dictionary* dict = value->as_dictionary()) return dict;
  if (const cos::Stream* stream = value->as_stream()) return &stream->dict;
  return nullptr;
}

// Stores the dictionary as the new content of an existing object; an
// object that is a stream keeps its data and takes the new dictionary.
std::expected<void, cos::Error> store_dictionary(cos::Document& document, cos::ObjectId id,
                                                 cos::Dictionary dict) {
  const cos::ObjectPtr current = document.get_object(id.number, id.generation);
  cos::Object stored;
  if (current && current->as_stream()) {
    cos::Stream stream = *current->as_stream();
    stream.dict = std::move(dict);
    stored = cos::Object::stream(std::move(stream));
  } else {
    stored = cos::Object::dictionary(std::move(dict));
  }
  return document.replace_object(id.number, id.generation, std::move(stored));
}

std::optional<double> read_finite_number(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  if (!resolved || !resolved->is_number()) return std::nullopt;
  const double number = *resolved->as_number();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

cos::Object real_array(std::span<const double> numbers) {
  cos::Array items;
  items.reserve(numbers.size());
  for (const double value : numbers) items.push_back(cos::Object::real(value));
  return cos::Object::array(std::move(items));
}

// Whether the eight numbers' four points lie on one line.
bool degenerate_quad(std::span<const double, 8> q) {
  const double x1 = q[0], y1 = q[1], x2 = q[2], y2 = q[3], x3 = q[4], y3 = q[5], x4 = q[6], y4 = q[7];
  return (x2 - x1) * (y3 - y1) == (y2 - y1) * (x3 - x1) && (y4 - y2) * (x3 - x2) == (x4 - x2) * (y3 - y2) &&
         (x2 - x1) * (y4 - y1) == (y2 - y1) * (x4 - x1) && (x3 - x1) * (y4 - y1) == (y3 - y1) * (x4 - x1);
}

// Whether /QuadPoints gives the mark usable areas: groups of eight finite
// numbers, none of them flat.
bool usable_quad_points(const cos::Object* value) {
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items || items->empty() || items->size() % 8 != 0) return false;
  std::vector<double> numbers;
  numbers.reserve(items->size());
  for (const cos::Object& item : *items) {
    if (!item.is_number() || !std::isfinite(*item.as_number())) return false;
    numbers.push_back(*item.as_number());
  }
  for (std::size_t i = 0; i < numbers.size(); i += 8) {
    if (degenerate_quad(std::span<const double, 8>(numbers.data() + i, 8))) return false;
  }
  return true;
}

// A redaction mark stays visible and covers an area: hiding flags and
// opacities go, and quadrilaterals that are missing, malformed or flat are
// made from the rectangle (or removed without one).
void clean_redaction_mark(const cos::Document& document, cos::Dictionary& mark) {
  if (const cos::Object* flags = mark.get("F")) {
    constexpr std::int64_t hiding = FLAG_INVISIBLE | FLAG_HIDDEN | FLAG_NOVIEW;
    if (const auto value = flags->as_integral(); value && (*value & hiding))
      mark.set("F", cos::Object::integer(*value & ~hiding));
  }
  mark.remove("CA");
  mark.remove("ca");
  if (usable_quad_points(mark.get("QuadPoints"))) return;
  const cos::Object* rect_value = mark.get("Rect");
  const std::optional<Rect> rect = rect_value ? read_rect(document, *rect_value) : std::nullopt;
  if (!rect) {
    mark.remove("QuadPoints");
    return;
  }
  const double x0 = std::min((*rect)[0], (*rect)[2]);
  const double x1 = std::max((*rect)[0], (*rect)[2]);
  const double y0 = std::min((*rect)[1], (*rect)[3]);
  const double y1 = std::max((*rect)[1], (*rect)[3]);
  mark.set("QuadPoints", real_array(std::array{x0, y1, x1, y1, x0, y0, x1, y0}));
}

// The name text of an existing annotation: its /NM resolved to a string.
std::optional<std::string> existing_name(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* nm = dict.get("NM");
  if (!nm) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*nm);
  if (!value || !value->as_string()) return std::nullopt;
  return cos::decode_text_string(value->as_string()->bytes);
}

// Whether an existing annotation of the same name must stay: locked, a
// form field's widget, a field itself, or a redaction mark that the
// comment is not a redaction mark to replace.
bool must_stay(const cos::Document& document, const cos::Dictionary& dict, const cos::Dictionary& comment) {
  if (const cos::Object* flags = dict.get("F")) {
    const cos::ObjectPtr value = document.resolve(*flags);
    if (const auto bits = value ? value->as_integral() : std::nullopt; bits && (*bits & FLAG_LOCKED))
      return true;
  }
  const auto subtype = dict.get_name("Subtype");
  if (subtype == "Redact") return comment.get_name("Subtype") != "Redact";
  return subtype == "Widget" || dict.contains("FT");
}

// What a comment that replaces another of its kind takes over when it has
// none of its own: the data that no import carries (the attached file or
// sound) and a redaction mark's overlay text, which XFDF does not carry.
constexpr std::array<std::string_view, 4> KEPT_ON_REPLACE = {"FS", "Sound", "OverlayText", "Repeat"};

void take_over_kept_entries(const cos::Dictionary& replaced, cos::Dictionary& comment) {
  if (replaced.get_name("Subtype") != comment.get_name("Subtype")) return;
  for (const std::string_view key : KEPT_ON_REPLACE) {
    if (comment.contains(key)) continue;
    if (const cos::Object* value = replaced.get(key)) comment.set(std::string(key), *value);
  }
}

}  // namespace

std::optional<Rect> read_rect(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Array* items = resolved ? resolved->as_array() : nullptr;
  if (!items || items->size() != 4) return std::nullopt;
  Rect rect{};
  for (std::size_t i = 0; i < rect.size(); ++i) {
    const auto number = read_finite_number(document, (*items)[i]);
    if (!number) return std::nullopt;
    rect[i] = *number;
  }
  return rect;
}

const std::vector<DerivedName>& CommentPlacer::derived_names() {
  if (!derived_) {
    derived_.emplace();
    if (match_derived_) *derived_ = derived_comment_names(document_);
    for (const DerivedName& entry : *derived_)
      derived_by_place_.try_emplace({entry.page, entry.index}, entry.name.key());
  }
  return *derived_;
}

std::optional<NameKey> CommentPlacer::name_of(cos::ObjectId page, std::size_t position,
                                              const cos::Dictionary& dict) {
  if (const auto name = existing_name(document_, dict)) return name_key(*name);
  derived_names();
  if (const auto found = derived_by_place_.find({page, position}); found != derived_by_place_.end())
    return found->second;
  return std::nullopt;
}

std::expected<CommentPlacer::PageState*, cos::Error> CommentPlacer::page_state(cos::ObjectId page) {
  if (const auto found = page_positions_.find(page); found != page_positions_.end())
    return &pages_[found->second];
  // The derived names are those of the document before anything is placed.
  derived_names();
  const cos::ObjectPtr page_object = document_.get_object(page.number, page.generation);
  const cos::Dictionary* page_dict = dictionary_of(page_object);
  if (!page_dict) return std::unexpected(cos::Error::not_dictionary(page));
  PageState& state = pages_.emplace_back();
  page_positions_.emplace(page, pages_.size() - 1);
  state.page = page;
  if (const cos::Object* annots = page_dict->get("Annots")) {
    const cos::ObjectPtr resolved = document_.resolve(*annots);
    if (resolved && resolved->as_array()) state.list = *resolved->as_array();
  }
  state.alive.assign(state.list.size(), true);
  for (std::size_t position = 0; position < state.list.size(); ++position) {
    const cos::ObjectPtr object = document_.resolve(state.list[position]);
    const cos::Dictionary* dict = dictionary_of(object);
    if (!dict) continue;
    if (auto name = name_of(page, position, *dict)) state.named[std::move(*name)].push_back(position);
    if (!state.list[position].as_reference()) continue;
    if (dict->get_name("Subtype") == "Popup") {
      if (const auto parent = dict->get_reference("Parent")) state.popups[*parent].push_back(position);
    }
  }
  return &state;
}

void CommentPlacer::append(PageState& state, cos::Object element) {
  state.list.push_back(std::move(element));
  state.alive.push_back(true);
}

std::expected<cos::ObjectId, cos::Error> CommentPlacer::place(cos::ObjectId page, cos::Dictionary comment) {
  keep_importable_entries(comment);
  if (comment.get_name("Subtype") == "Redact") clean_redaction_mark(document_, comment);
  const bool is_review_state = comment.get("State") != nullptr;
  std::optional<NameKey> name;
  if (const cos::Object* nm = comment.get("NM"); nm && nm->as_string())
    name = name_key(cos::decode_text_string(nm->as_string()->bytes));

  auto state_or = page_state(page);
  if (!state_or) return std::unexpected(state_or.error());
  PageState& state = **state_or;

  // Existing annotations of the same name, in list order: replaced, or
  // kept when they may not be.
  std::vector<cos::ObjectId> replaced;
  bool same_name_kept = false;
  bool took_over = false;
  if (name) {
    if (const auto found = state.named.find(*name); found != state.named.end()) {
      std::vector<std::size_t> still_named;
      for (const std::size_t position : found->second) {
        if (!state.alive[position]) continue;
        const cos::ObjectPtr object = document_.resolve(state.list[position]);
        const cos::Dictionary* dict = dictionary_of(object);
        if (!dict || name_of(page, position, *dict) != name) continue;
        if (must_stay(document_, *dict, comment)) {
          same_name_kept = true;
          still_named.push_back(position);
          continue;
        }
        if (!took_over) take_over_kept_entries(*dict, comment);
        took_over = true;
        state.alive[position] = false;
        // A comment written directly in the list has no object to reuse:
        // it only leaves the list.
        if (const auto existing = state.list[position].as_reference()) replaced.push_back(*existing);
      }
      found->second = std::move(still_named);
    }
  }
  if (same_name_kept) {
    // The document never holds two annotations of one name.
    comment.remove("NM");
    name.reset();
  }
  // The popups of replaced comments go with them (their objects stay).
  for (const cos::ObjectId& gone : replaced) {
    const auto found = state.popups.find(gone);
    if (found == state.popups.end()) continue;
    for (const std::size_t position : found->second) {
      if (!state.alive[position]) continue;
      const cos::Dictionary* popup = dictionary_of(document_.resolve(state.list[position]));
      if (popup && popup->get_name("Subtype") == "Popup" && popup->get_reference("Parent") == gone)
        state.alive[position] = false;
    }
    state.popups.erase(found);
  }

  cos::ObjectId id;
  if (!replaced.empty()) {
    // The first replaced object takes the comment; any others are only
    // unlisted.
    id = replaced.front();
    document_.set_object(id.number, id.generation, cos::Object::dictionary(std::move(comment)));
  } else {
    id = document_.add_object(cos::Object::dictionary(std::move(comment)));
  }
  // A comment whose appearance cannot be drawn is placed all the same. A
  // review state (a reply that carries /State) is shown by no viewer on the
  // page, and drawing it as a note would shrink its rectangle to an icon's,
  // so it keeps the rectangle it came with.
  if (!is_review_state) (void)annot::redraw_comment(document_, id.number, id.generation);
  if (name) state.named[*name].push_back(state.list.size());
  append(state, cos::Object::reference(id));
  return id;
}

std::expected<void, cos::Error> CommentPlacer::add_popup(cos::ObjectId page, cos::ObjectId parent,
                                                         const Rect& rect, bool open) {
  cos::Dictionary popup;
  popup.set("Type", cos::Object::name("Annot"));
  popup.set("Subtype", cos::Object::name("Popup"));
  popup.set("Rect", real_array(rect));
  popup.set("Parent", cos::Object::reference(parent));
  popup.set("Open", cos::Object::boolean(open));
  const cos::ObjectId id = document_.add_object(cos::Object::dictionary(std::move(popup)));

  const cos::Dictionary* owner = dictionary_of(document_.get_object(parent.number, parent.generation));
  if (!owner) return std::unexpected(cos::Error::not_dictionary(parent));
  cos::Dictionary linked = *owner;
  linked.set("Popup", cos::Object::reference(id));
  if (auto stored = store_dictionary(document_, parent, std::move(linked)); !stored) return stored;

  if (const auto found = page_positions_.find(page); found != page_positions_.end()) {
    PageState& state = pages_[found->second];
    state.popups[parent].push_back(state.list.size());
    append(state, cos::Object::reference(id));
    return {};
  }
  // A page this placer has not placed on: the popup is listed only where
  // the page holds its /Annots directly.
  const cos::Dictionary* page_dict = dictionary_of(document_.get_object(page.number, page.generation));
  if (!page_dict) return std::unexpected(cos::Error::not_dictionary(page));
  const cos::Object* annots = page_dict->get("Annots");
  if (!annots || !annots->as_array()) return {};
  cos::Dictionary updated = *page_dict;
  updated.get("Annots")->as_array()->push_back(cos::Object::reference(id));
  return store_dictionary(document_, page, std::move(updated));
}

std::expected<void, cos::Error> CommentPlacer::finish() {
  for (PageState& state : pages_) {
    const cos::Dictionary* page_dict =
        dictionary_of(document_.get_object(state.page.number, state.page.generation));
    if (!page_dict) return std::unexpected(cos::Error::not_dictionary(state.page));
    cos::Array listed;
    listed.reserve(state.list.size());
    for (std::size_t position = 0; position < state.list.size(); ++position) {
      if (state.alive[position]) listed.push_back(std::move(state.list[position]));
    }
    cos::Dictionary updated = *page_dict;
    updated.set("Annots", cos::Object::array(std::move(listed)));
    if (auto stored = store_dictionary(document_, state.page, std::move(updated)); !stored) return stored;
  }
  pages_.clear();
  page_positions_.clear();
  return {};
}

std::expected<cos::ObjectId, cos::Error> place_annotation(cos::Document& document, cos::ObjectId page,
                                                          cos::Dictionary comment) {
  CommentPlacer placer(document);
  auto id = placer.place(page, std::move(comment));
  if (!id) return id;
  if (auto listed = placer.finish(); !listed) return std::unexpected(listed.error());
  return id;
}

std::expected<void, cos::Error> add_popup(cos::Document& document, cos::ObjectId page, cos::ObjectId parent,
                                          const Rect& rect, bool open) {
  return CommentPlacer(document).add_popup(page, parent, rect, open);
}

}  // namespace vexa::xfdf
