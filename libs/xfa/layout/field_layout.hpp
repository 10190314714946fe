// Fields turned into placed items: border and fill, caption, value and the
// interactive field record the widget writer makes an AcroForm field from;
// and the borders of every node as items.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xfa/errors.hpp"
#include "xfa/field.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"

namespace vexa::xfa::layout {

// A check button's place in an exclusion group.
struct GroupMember {
  std::optional<std::string> tool_tip;
  std::string group;
  std::string on_value;
  bool on = false;
};

// Lays the field out in its full box on the current page.
std::expected<void, XfaError> layout_field(LayoutState& state, const Field& field, const Rect& box,
                                           const Style& parent, const GroupMember* member,
                                           std::uint64_t index);

// Pushes a node's border on the box.
std::expected<void, XfaError> border_items(LayoutState& state, const Border& border, const Rect& box);

// Where the caption goes (Left, Right, Top or Bottom) and the room it takes,
// or none.
struct CaptionReserve {
  CaptionPlacement placement = CaptionPlacement::Left;
  double reserve = 0;
};
std::optional<CaptionReserve> caption_reserve(LayoutState& state, const Field& field, const Style& parent,
                                              double available);

// A partial field name not handed out before in this layout.
std::string unique_field_name(LayoutState& state, std::string_view name);

// The widget's own border from a ui border, or the default when wanted.
WidgetBorder border_edges(const Border* border, bool default_wanted);

// A caption's text: a text value's text or a rich value's plain text.
std::optional<std::string> caption_text(const Caption& caption);

// The shown text of a date field's value.
std::string date_display(std::string_view value, bool from_data,
                         const std::optional<std::string>& bind_format, std::string_view picture);

// What a button's first click script does.
std::optional<ButtonAction> button_action(const Field& field);

}  // namespace vexa::xfa::layout
