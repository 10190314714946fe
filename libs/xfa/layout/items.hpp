// What a laid-out page is made of: filled boxes, lines, frames, runs of
// static text, pictures, interactive fields, rotated groups and arcs, in page
// coordinates (points, origin at the page's top-left corner, y downwards).
// The layout makes them; the page and widget writers turn them into PDF.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "xfa/box.hpp"
#include "xfa/style.hpp"

namespace vexa::xfa::layout {

struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct FillItem {
  Rect box;
  Color color;
  friend bool operator==(const FillItem&, const FillItem&) = default;
};

struct LineItem {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 1;
  Color color;
  bool dashed = false;
  friend bool operator==(const LineItem&, const LineItem&) = default;
};

// A border drawn as one shape (rounded corners).
struct FrameItem {
  bool has_fill = false;
  Color fill;
  // 0.1 to 20.
  double width = 1;
  Color stroke;
  // 0 solid, 1 dashed, 2 no stroke at all.
  std::uint8_t dash = 0;
  Rect box;
  // In the template's corner order, each 0 to half the box's smaller side.
  std::array<double, 4> radii{};
  std::array<bool, 4> inverted{};
  // Set only on the pieces of a frame split at a page break: the upper
  // piece has no bottom edge, the lower piece no top edge.
  bool open_top = false;
  bool open_bottom = false;
  friend bool operator==(const FrameItem&, const FrameItem&) = default;
};

// An ellipse inscribed in its box, or the part of it from `start` through
// `sweep` degrees counterclockwise from three o'clock; a part is filled as
// the region between it and its chord.
struct ArcItem {
  Rect box;
  double start = 0;
  // -360 to 360; a full turn draws the whole ellipse.
  double sweep = 360;
  bool has_fill = false;
  Color fill;
  // 0.1 to 20.
  double width = 0.5;
  Color stroke;
  // 0 solid, 1 dashed, 2 no stroke at all.
  std::uint8_t dash = 0;
  friend bool operator==(const ArcItem&, const ArcItem&) = default;
};

// Font families of static text: the standard fonts' three faces.
enum class Family : std::uint8_t { Sans = 0, Fixed = 1, Serif = 2 };

// One run of static text on its baseline.
struct TextRun {
  std::string text;
  double size = 10;
  Color color;
  double horizontal_scale = 1;
  Family family = Family::Sans;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // The start of the run; y is the baseline.
  double x = 0;
  double y = 0;
  // The link of the rich-text span the run came from, shared by its runs.
  std::shared_ptr<const std::string> link;
  friend bool operator==(const TextRun& a, const TextRun& b) {
    const bool same_link = a.link == b.link || (a.link && b.link && *a.link == *b.link);
    return same_link && a.text == b.text && a.size == b.size && a.color == b.color &&
           a.horizontal_scale == b.horizontal_scale && a.family == b.family && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline && a.x == b.x && a.y == b.y;
  }
};

struct ImageItem {
  // May be empty.
  std::string content_type;
  // Shared, never copied with the item.
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  Rect box;
  friend bool operator==(const ImageItem& a, const ImageItem& b) {
    return a.content_type == b.content_type && a.data == b.data && a.box == b.box;
  }
};

enum class FieldKindTag : std::uint8_t {
  Text = 0,
  Password = 1,
  Choice = 2,
  Signature = 3,
  Image = 4,
  Date = 5,
  Check = 6,
  Radio = 7,
  Button = 8,
};

// What kind of AcroForm field a laid-out field becomes, with its own data.
struct FieldKind {
  FieldKindTag tag = FieldKindTag::Text;
  // Choice: (export value, shown text) pairs and the list's flags.
  std::vector<std::pair<std::string, std::string>> items;
  bool open_always = false;
  bool multi_select = false;
  bool text_entry = false;
  // Date: the picture the value is shown with.
  std::string picture;
  // Check and Radio.
  std::string on_value;
  bool round = false;
  // Radio: the group's field name.
  std::string group;
  // Button: its label.
  std::string label;
  friend bool operator==(const FieldKind&, const FieldKind&) = default;
};

// What a button does when clicked.
struct ButtonAction {
  enum class Kind : std::uint8_t { ResetForm = 0, Print = 1, SaveAs = 2, LaunchUrl = 3, RunScript = 4 };
  Kind kind = Kind::ResetForm;
  // The URL of LaunchUrl, the script of RunScript.
  std::string text;
  friend bool operator==(const ButtonAction&, const ButtonAction&) = default;
};

// The widget's own appearance border.
struct WidgetBorder {
  bool has_border = false;
  Color border;
  bool has_background = false;
  Color background;
  // 0.1 to 12.
  double width = 0.5;
  // 0 no border, 1 solid, 2 underline (bottom edge only).
  std::uint8_t style = 0;
  friend bool operator==(const WidgetBorder&, const WidgetBorder&) = default;
};

// Everything the field and widget writers need of one interactive field.
struct FieldItem {
  std::optional<std::uint64_t> max_chars;
  WidgetBorder widget_border;
  std::optional<ButtonAction> action;
  // The unique partial name in the AcroForm.
  std::string name;
  // The SOM path: "{parent}.{name}[{index}]" or "{name}[{index}]".
  std::string path;
  std::vector<std::string> export_values;
  std::optional<std::string> tool_tip;
  std::optional<std::string> value;
  std::optional<std::string> default_value;
  FieldKind kind;
  // 1 to 300.
  double font_size = 10;
  Color color;
  double horizontal_scale = 1;
  Family family = Family::Sans;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // The widget's box: the value area after the caption's reserve.
  Rect box;
  bool multi_line = false;
  bool read_only = false;
  bool scroll_off = false;
  // 0 left, 1 center, 2 right, 3 justify.
  std::uint8_t h_align = 0;
  friend bool operator==(const FieldItem&, const FieldItem&) = default;
};

struct Item;

// A rotated draw: its items laid out unrotated, the point they turn about,
// the vertical extent of the turned draw and the quarter turns (1 to 3).
struct GroupItem {
  std::vector<Item> items;
  double origin_x = 0;
  double origin_y = 0;
  double top = 0;
  double bottom = 0;
  std::uint8_t turns = 1;
  friend bool operator==(const GroupItem&, const GroupItem&);
};

enum class ItemKind : std::uint8_t {
  Fill = 0,
  Line = 1,
  Frame = 2,
  Text = 3,
  Image = 4,
  Field = 5,
  Group = 6,
  Arc = 7
};

// One placed item; alternatives in the order of ItemKind.
struct Item {
  std::variant<FillItem, LineItem, Box<FrameItem>, TextRun, ImageItem, Box<FieldItem>, Box<GroupItem>,
               ArcItem>
      data;

  Item(FillItem i) : data(std::move(i)) {}                   // NOLINT: an item is made from its record
  Item(LineItem i) : data(std::move(i)) {}                   // NOLINT
  Item(FrameItem i) : data(Box<FrameItem>(std::move(i))) {}  // NOLINT
  Item(TextRun i) : data(std::move(i)) {}                    // NOLINT
  Item(ImageItem i) : data(std::move(i)) {}                  // NOLINT
  Item(FieldItem i) : data(Box<FieldItem>(std::move(i))) {}  // NOLINT
  Item(GroupItem i) : data(Box<GroupItem>(std::move(i))) {}  // NOLINT
  Item(ArcItem i) : data(std::move(i)) {}                    // NOLINT

  ItemKind kind() const { return static_cast<ItemKind>(data.index()); }
  const FillItem* fill() const { return std::get_if<FillItem>(&data); }
  const LineItem* line() const { return std::get_if<LineItem>(&data); }
  const FrameItem* frame() const { return get<FrameItem>(); }
  const TextRun* text() const { return std::get_if<TextRun>(&data); }
  TextRun* text() { return std::get_if<TextRun>(&data); }
  const ImageItem* image() const { return std::get_if<ImageItem>(&data); }
  const FieldItem* field() const { return get<FieldItem>(); }
  FieldItem* field() { return get<FieldItem>(); }
  const GroupItem* group() const { return get<GroupItem>(); }
  GroupItem* group() { return get<GroupItem>(); }
  const ArcItem* arc() const { return std::get_if<ArcItem>(&data); }
  friend bool operator==(const Item&, const Item&) = default;

 private:
  template <class T>
  const T* get() const {
    auto* b = std::get_if<Box<T>>(&data);
    return b ? b->get() : nullptr;
  }
  template <class T>
  T* get() {
    auto* b = std::get_if<Box<T>>(&data);
    return b ? b->get() : nullptr;
  }
};

inline bool operator==(const GroupItem& a, const GroupItem& b) {
  return a.items == b.items && a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.top == b.top &&
         a.bottom == b.bottom && a.turns == b.turns;
}

// The item moved by dx across and dy down: box origins, line ends, a run's
// start, a group's origin, extent and every member, recursively.
Item shift_item(Item item, double dx, double dy);

// The vertical extent pagination keeps whole: a run from baseline − 0.8 ×
// size to baseline + 0.2 × size, an image's, field's or arc's box, a
// group's top to bottom. Fills, lines and frames have none (they may be
// cut).
struct Extent {
  double top = 0;
  double bottom = 0;
};
std::optional<Extent> item_extent(const Item& item);

}  // namespace vexa::xfa::layout
