// The tab order of a form: the numbering of every widget in the order in
// which a viewer moves the keyboard focus (pages in order; within a page by
// its /Tabs and the document's reading direction), the kind of each page's
// order, and the two changes to it: setting the kind of chosen pages, and
// moving one field a place earlier or later on its page.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"

namespace vexa::forms {
struct FormPages;
}  // namespace vexa::forms

namespace vexa::forms::tab_order {

// Row (/Tabs /R), Column (/C), Structure (/S), Annotations (no usable
// /Tabs: the order of the page's /Annots).
enum class TabOrder : std::uint8_t { Row = 0, Column = 1, Structure = 2, Annotations = 3 };

// "row", "column", "structure", "annotations".
std::string_view order_name(TabOrder order);

// Numbers the widgets of every field that lies on a page 0, 1, 2, ... of
// `layout` in tab order; widgets on no page keep kNoTabIndex. `positions`
// holds each widget's position in the /Annots array of its page
// (kNoTabIndex for none), one per widget in the order of the fields and of
// their widgets.
void number_widgets(const cos::Document& document, std::vector<Field>& fields, const FormPages& layout,
                    std::span<const std::uint64_t> positions);

// The kind of one page's order; Annotations for anything unusable.
TabOrder page_tabs(const cos::Document& document, ObjRef page);
// The same from the page's dictionary.
TabOrder tabs_of(const cos::Document& document, const cos::Dictionary& page);
// The same from the page's /Tabs, resolved (null when absent).
TabOrder tabs_value(const cos::Object* tabs);
// page_tabs of every page, in page order.
std::vector<TabOrder> page_tab_orders(const cos::Document& document);

// Sets the order of the pages at these 0-based indexes, in list order; the
// first failure ends it, with the pages before it changed.
std::expected<void, FormError> set_page_tabs(cos::Document& document, std::span<const std::uint64_t> pages,
                                             TabOrder order);

// Moves the field of this fully qualified name one place earlier or later
// among the fields of its first page, by reordering the page's widgets in
// its /Annots and removing its /Tabs.
std::expected<void, FormError> move_field(cos::Document& document, std::string_view name, bool earlier);

}  // namespace vexa::forms::tab_order
