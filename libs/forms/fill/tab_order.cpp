/*
 * Numbers widgets in focus order and edits what decides that order. Numbering flattens the fields'
 * widgets into entries, groups them by page, sorts each group by the page's /Tabs and writes the
 * running number back through the indexes each entry carries. Moving a field starts from the tab
 * indexes read with the form, swaps two neighbours, writes the result into the page's /Annots and
 * then drops /Tabs, so that the array order is what counts from then on.
 */
#include "forms/fill/tab_order.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "forms/fields/form_pages.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::tab_order {
namespace {

using detail::dict_of;
using detail::follow_key;
using detail::object_at;

// Rows and columns are told apart by at least this many points.
constexpr double kMinLineTolerance = 2;

// One widget on a page, as the ordering sees it.
struct Entry {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  // Indexes into the fields and into that field's widgets; they lead back to the widget once
  // sorting has moved the entry.
  std::size_t field = 0;
  std::size_t widget = 0;
  std::uint64_t position = 0;  // in the page's /Annots; the largest value when unknown
  std::uint64_t page = 0;
};

// The IEEE 754 total order of doubles as a signed integer order: -0 before
// +0, not-a-number values at the ends by their sign.
std::int64_t total_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // For a negative number the shifted sign gives a mask of 63 ones, which flips every bit but the
  // sign, so larger magnitudes come out smaller: -0 becomes -1 and +0 stays 0. Positive numbers
  // get a zero mask. Comparing doubles with < would break the strict weak ordering the sorts need
  // as soon as a coordinate is not a number.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Whether the catalog's viewer preferences make the document read right to left.
bool right_to_left(const cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return false;
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  if (!catalog) return false;
  cos::ObjectPtr prefs_holder;
  const cos::Dictionary* prefs = dict_of(follow_key(document, *catalog, "ViewerPreferences", prefs_holder));
  if (!prefs) return false;
  cos::ObjectPtr direction_holder;
  const cos::Object* direction = follow_key(document, *prefs, "Direction", direction_holder);
  // A missing entry, another type or another name all read as left to right.
  return direction && direction->is_name("R2L");
}

// The entries cut into lines: sorted along `across` (descending when
// `descending_across`), an entry joining the line opened last while its
// coordinate lies within max(half the extent of that line's first entry,
// 2) of the first entry's, and each line sorted along `along`.
template <class Across, class Extent, class Along>
void order_lines(std::span<Entry> entries, Across across, bool descending_across, Extent extent, Along along,
                 bool descending_along) {
  // Builds a comparator for either direction. Descending swaps the comparison instead of reversing
  // the result, so equal keys stay equal and the stable sorts keep their incoming order.
  const auto by = [](auto key, bool descending) {
    return [key, descending](const Entry& a, const Entry& b) {
      return descending ? total_key(key(a)) > total_key(key(b)) : total_key(key(a)) < total_key(key(b));
    };
  };
  // Sorting across the lines first puts the members of a line next to each other, so one forward
  // scan can cut them.
  std::ranges::stable_sort(entries, by(across, descending_across));
  std::size_t start = 0;
  while (start < entries.size()) {
    const Entry& first = entries[start];
    const double half = extent(first) / 2;
    // std::max would pass a not-a-number half through, and every comparison with it would fail. A
    // first entry 20 points high with its top at 700 gives a tolerance of 10: a top of 691 joins
    // its line, 690 opens the next. Distances are taken from the first entry, not the previous
    // one, so a slowly descending row of widgets cannot drift into one endless line.
    const double tolerance = std::isnan(half) ? kMinLineTolerance : std::max(half, kMinLineTolerance);
    std::size_t end = start + 1;
    while (end < entries.size() && std::fabs(across(entries[end]) - across(first)) < tolerance) ++end;
    // Entries equal along the line keep their order across it. The reference to the line's first
    // entry must not be used after this sort, which may put another entry in that slot.
    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(start),
                     entries.begin() + static_cast<std::ptrdiff_t>(end), by(along, descending_along));
    start = end;
  }
}

void order_page(std::span<Entry> entries, TabOrder order) {
  // One widget is in order already (most pages of a large form have one,
  // and a sort would take a buffer for it).
  if (entries.size() < 2) return;
  // PDF's vertical axis points up, so the highest widget has the largest top; that is why top is
  // sorted descending in both geometric orders.
  const auto top = [](const Entry& e) { return e.top; };
  const auto left = [](const Entry& e) { return e.left; };
  switch (order) {
    case TabOrder::Row:
      order_lines(
          entries, top, true, [](const Entry& e) { return e.top - e.bottom; }, left, false);
      break;
    case TabOrder::Column:
      order_lines(
          entries, left, false, [](const Entry& e) { return e.right - e.left; }, top, true);
      break;
    // Both kinds follow the /Annots positions. Unknown positions hold the largest value and so
    // come last, in the order they arrived.
    case TabOrder::Structure:
    case TabOrder::Annotations:
      std::ranges::stable_sort(entries,
                               [](const Entry& a, const Entry& b) { return a.position < b.position; });
      break;
  }
}

FormError object_error(cos::Error error) { return FormError::object(std::move(error)); }

}  // namespace

std::string_view order_name(TabOrder order) {
  switch (order) {
    case TabOrder::Row:
      return "row";
    case TabOrder::Column:
      return "column";
    case TabOrder::Structure:
      return "structure";
    case TabOrder::Annotations:
      return "annotations";
  }
  return "annotations";
}

void number_widgets(const cos::Document& document, std::vector<Field>& fields, const FormPages& layout,
                    std::span<const std::uint64_t> positions) {
  const std::span<const ObjRef> pages = layout.pages();
  std::vector<Entry> entries;
  entries.reserve(positions.size());
  // Advanced in the inner loop's header, so widgets skipped by the continue below still use up
  // their slot in `positions`. Moving the increment into the body would shift every later
  // position.
  std::size_t next_position = 0;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    for (std::size_t w = 0; w < fields[f].widgets.size(); ++w, ++next_position) {
      Widget& widget = fields[f].widgets[w];
      // Reset before the page check, so a widget that is skipped does not keep a number from an
      // earlier pass.
      widget.tab_index = kNoTabIndex;
      if (!widget.page || *widget.page >= pages.size()) continue;
      const std::uint64_t position = next_position < positions.size() ? positions[next_position] : kNoTabIndex;
      entries.push_back({widget.rect[0], widget.rect[1], widget.rect[2], widget.rect[3], f, w, position,
                         *widget.page});
    }
  }
  if (entries.empty()) return;
  if (right_to_left(document)) {
    // Mirrors the page horizontally, so the ascending sort by left edge runs from right to left.
    // Edges 100 and 150 become -150 and -100: swapping them keeps left below right and the width
    // at 50, which the column tolerance depends on.
    for (Entry& e : entries) e = {-e.right, e.bottom, -e.left, e.top, e.field, e.widget, e.position, e.page};
  }
  const auto by_page = [](const Entry& a, const Entry& b) { return a.page < b.page; };
  // The fields are read in page order more often than not.
  if (!std::ranges::is_sorted(entries, by_page)) std::ranges::stable_sort(entries, by_page);
  // Not reset between pages: with three widgets on the first page, the second page starts at 3.
  std::uint64_t next = 0;
  std::size_t start = 0;
  while (start < entries.size()) {
    std::size_t end = start;
    while (end < entries.size() && entries[end].page == entries[start].page) ++end;
    // A view into `entries`, so ordering it reorders the vector itself.
    const std::span<Entry> page_entries(entries.data() + start, end - start);
    // One widget is in order whatever the page's tab order: most pages of
    // a large form have one, and their order is not looked up.
    if (page_entries.size() > 1) order_page(page_entries, layout.tabs(document, entries[start].page));
    for (const Entry& e : page_entries) fields[e.field].widgets[e.widget].tab_index = next++;
    start = end;
  }
}

TabOrder page_tabs(const cos::Document& document, ObjRef page) {
  const cos::ObjectPtr object = object_at(document, page);
  const cos::Dictionary* dict = dict_of(object);
  if (!dict) return TabOrder::Annotations;
  return tabs_of(document, *dict);
}

TabOrder tabs_of(const cos::Document& document, const cos::Dictionary& page) {
  cos::ObjectPtr holder;
  return tabs_value(follow_key(document, page, "Tabs", holder));
}

TabOrder tabs_value(const cos::Object* tabs) {
  // An absent value and one that is not a name both give no name, match none of the letters and
  // end as Annotations.
  const std::optional<std::string_view> name = tabs ? tabs->as_name() : std::nullopt;
  if (name == "R") return TabOrder::Row;
  if (name == "C") return TabOrder::Column;
  if (name == "S") return TabOrder::Structure;
  return TabOrder::Annotations;
}

std::vector<TabOrder> page_tab_orders(const cos::Document& document) {
  std::vector<TabOrder> orders;
  for (ObjRef page : page_refs(document)) orders.push_back(page_tabs(document, page));
  return orders;
}

std::expected<void, FormError> set_page_tabs(cos::Document& document, std::span<const std::uint64_t> pages,
                                             TabOrder order) {
  const std::vector<ObjRef> list = page_refs(document);
  for (std::uint64_t index : pages) {
    // The range is checked page by page, not up front. The message counts pages from 1, hence the
    // added one.
    if (index >= list.size()) return std::unexpected(FormError::invalid(msg::page_does_not_exist(index + 1)));
    const ObjRef page = list[index];
    auto stored = edit_dictionary(document, page.num, page.generation, [order](cos::Dictionary& dict) {
      switch (order) {
        case TabOrder::Row:
          dict_set(dict, "Tabs", cos::Object::name("R"));
          break;
        case TabOrder::Column:
          dict_set(dict, "Tabs", cos::Object::name("C"));
          break;
        case TabOrder::Structure:
          dict_set(dict, "Tabs", cos::Object::name("S"));
          break;
        // This order has no letter of its own here: tabs_value reads a missing /Tabs as
        // Annotations.
        case TabOrder::Annotations:
          dict.remove("Tabs");
          break;
      }
    });
    if (!stored) return std::unexpected(object_error(std::move(stored.error())));
  }
  return {};
}

std::expected<void, FormError> move_field(cos::Document& document, std::string_view name, bool earlier) {
  const Form form = read_form(document);
  const auto named = std::ranges::find_if(form.fields, [&](const Field& f) { return f.name == name; });
  if (named == form.fields.end()) return std::unexpected(FormError::no_such_field(std::string(name)));

  std::optional<std::uint64_t> page;
  for (const Widget& w : named->widgets) {
    // Keeps the lowest page index, so a field with widgets on pages 4 and 2 moves on page 2 only.
    if (w.page && (!page || *w.page < *page)) page = w.page;
  }
  if (!page) return std::unexpected(FormError::invalid(msg::not_on_a_page(name)));

  // The fields of the page in tab order, each with its first tab index.
  std::vector<std::pair<std::uint64_t, std::string_view>> order;
  for (const Field& f : form.fields) {
    std::optional<std::uint64_t> first;
    for (const Widget& w : f.widgets) {
      // A field's place is set by its earliest widget on this page; fields with no widget here do
      // not take part.
      if (w.page == page && (!first || w.tab_index < *first)) first = w.tab_index;
    }
    if (first) order.emplace_back(*first, f.name);
  }
  std::ranges::stable_sort(order);
  const auto at = std::ranges::find_if(order, [&](const auto& pair) { return pair.second == name; });
  if (at == order.end()) return std::unexpected(FormError::invalid(msg::not_on_a_page(name)));
  const auto index = static_cast<std::size_t>(at - order.begin());
  // Already first or last in the asked direction: success, and the document is not touched.
  if (earlier ? index == 0 : index + 1 == order.size()) return {};
  // With A, B, C in tab order, moving C earlier gives A, C, B.
  std::swap(order[index], order[earlier ? index - 1 : index + 1]);

  // The page's widgets in the new order: all widgets of a field move together.
  std::vector<ObjRef> moved;
  for (const auto& [tab, field_name] : order) {
    const auto first =
        std::ranges::find_if(form.fields, [&](const Field& f) { return f.name == field_name; });
    for (const Widget& w : first->widgets) {
      if (w.page == page) moved.push_back(w.object);
    }
  }

  const std::vector<ObjRef> pages = page_refs(document);
  // The page index came with the form that was read, so it is checked against the list it is now
  // used on.
  if (*page >= pages.size()) return std::unexpected(FormError::invalid(std::string(msg::kNoSuchPage)));
  const ObjRef page_ref = pages[*page];
  const cos::ObjectPtr page_object = object_at(document, page_ref);
  const cos::Dictionary* page_dict = dict_of(page_object);
  const cos::Object* annots_value = page_dict ? page_dict->get("Annots") : nullptr;
  if (!annots_value) return std::unexpected(FormError::invalid(std::string(msg::kPageHasNoAnnotations)));

  // The objects whose /Annots slots may be refilled; every other annotation keeps its slot.
  RefSet on_page;
  for (const Field& f : form.fields) {
    for (const Widget& w : f.widgets) {
      if (w.page == page) on_page.insert(w.object);
    }
  }
  cos::ObjectPtr holder;
  const cos::Object* annots = detail::follow(document, annots_value, holder);
  std::vector<cos::Object> items;
  if (const cos::Array* old = annots ? annots->as_array() : nullptr) {
    items.reserve(old->size());
    std::size_t next = 0;
    for (const cos::Object& item : *old) {
      const std::optional<cos::ObjectId> id = item.as_reference();
      // Slots are refilled in array order, whichever widget held them. With a link in second
      // place, [A link B C] and the new order A, C, B give [A link C B].
      if (id && on_page.contains(ObjRef::of(*id)) && next < moved.size()) {
        items.push_back(cos::Object::reference(moved[next++].id()));
      } else {
        items.push_back(item);
      }
    }
  }

  // An array held by reference is replaced under its own object number, so the page's entry stays
  // valid; a direct one is stored through the page.
  if (const std::optional<cos::ObjectId> array_id = annots_value->as_reference()) {
    set_object(document, array_id->number, array_id->generation, cos::Object::array(std::move(items)));
  } else if (auto stored = store_annots(document, page_ref, std::move(items)); !stored) {
    return std::unexpected(object_error(std::move(stored.error())));
  }
  // With /Tabs /R or /C left in place the widgets would still be sorted by position and the new
  // array order would have no effect. The other fields keep their places because the array was
  // filled from the old tab order.
  if (auto stored = remove_page_tabs(document, page_ref); !stored) {
    return std::unexpected(object_error(std::move(stored.error())));
  }
  return {};
}

}  // namespace vexa::forms::tab_order
