// Widgets of a field on objects of their own. A field whose only widget
// shares one dictionary with it cannot take a second widget as it is:
// new_widget moves the widget's entries into a new kid object and switches
// the page's /Annots to it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/model.hpp"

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

}  // namespace vexa::forms::author
