// Widgets of a field on objects of their own. A field whose only widget
// shares one dictionary with it cannot take a second widget as it is:
// new_widget moves the widget's entries into a new kid object and switches
// the page's /Annots to it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::author {

// The entries that belong to the widget annotation rather than to the field.
inline constexpr std::array<std::string_view, 13> widget_keys{
    "Type", "Subtype", "Rect", "P", "AP", "AS", "MK", "F", "BS", "Border", "H", "StructParent", "A"};

// An /AA dictionary split into the annotation triggers (enter, exit, mouse
// down and up, focus, blur and the four page triggers) and the field
// triggers (everything else: keystroke, format, validate, calculate, ...),
// each in its order; a part without entries is absent.
struct SplitTriggers {
  std::optional<cos::Dictionary> widget;
  std::optional<cos::Dictionary> field;
};

SplitTriggers split_triggers(const cos::Dictionary& aa);

// Moves the widget entries of the field's own dictionary into a new widget
// object under it (/Kids [W], /Parent the field), splitting /AA between
// the two, and puts W in the field's place in the /Annots of page `page`
// (0-based) when that page exists. Gives W.
std::expected<ObjRef, FormError> new_widget(cos::Document& document, const Field& field,
                                            std::optional<std::uint64_t> page);

// Shows the first field of the name on each listed page (0-based) that
// holds none of its widgets yet: a copy of its first widget, at the same
// rectangle, becomes a new widget under the field, listed last in the
// page's /Annots and without /StructParent; a field merged with its only
// widget first gets a widget object of its own. A page listed twice gets
// one copy. Every page index is checked before anything changes. Gives the
// number of copies placed (0: nothing changed).
std::expected<std::uint64_t, FormError> place_widget_copies(cos::Document& document, std::string_view name,
                                                            std::span<const std::uint64_t> pages);

}  // namespace vexa::forms::author
