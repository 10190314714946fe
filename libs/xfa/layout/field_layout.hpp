// Fields turned into placed items: border and fill, caption, value and the
// interactive field record the widget writer makes an AcroForm field from;
// and the borders of every node as items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/errors.hpp"
#include "xfa/model/field.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa::layout {

// The side of a check box whose field gives none.
inline constexpr double kDefaultCheckSize = 10;
// A picture in the data whose Base64 text (white space taken out) has this
// many characters or more would pass 32 MB; it is refused before decoding.
inline constexpr std::size_t kMaxDataPictureChars = 44'739'245;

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

// A text value's text or a rich value's plain text; none for other values.
std::optional<std::string> plain_value_text(const Value& value);
// The paragraphs of a text or rich value; none for other values.
std::vector<Paragraph> value_paragraphs(const Value& value);
// A field's SOM path below its container's: "parent.name[index]", or
// "name[index]" at the top; an unnamed field is "field".
std::string field_path(std::string_view parent_path, const NodeCommon& node, std::uint64_t index);
// The data node a template path reaches, or null (also without data).
const DataNode* field_data_node(LayoutState& state, std::string_view path);
// The value text of the data node a template path reaches, untrimmed; none
// when it reaches none (also without data).
std::optional<std::string> field_data_value(LayoutState& state, std::string_view path);

}  // namespace vexa::xfa::layout
