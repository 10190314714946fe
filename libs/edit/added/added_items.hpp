// Added items: the text boxes and pictures that the user places on a page.
//
// Each item is a Flate-compressed content stream object of its own in the
// page's /Contents. Its stream dictionary carries /SVMark /Added and an
// /SVAdded dictionary recording what the item is, so that it can be listed,
// edited, replaced, moved and deleted as a unit by later runs:
//
//   /Kind      /Text or /Image (required)
//   /Rect      [x0 y0 x1 y1] in the page's displayed space (required)
//   /Image     reference to the image XObject (image; required)
//   /Crop      [left bottom right top] fractions trimmed (image)
//   /Rotate    quarter turns × 90 (image)
//   /FlipH /FlipV  true when mirrored (image)
//   /Text      text string; lines separated by LF (text)
//   /Font      one of the twelve standard Helvetica/Times/Courier names
//   /Size /Color /Align /Aligns /CharSpacing /FontFile (text)
//   /UserUnit  the page's user unit when it was not 1
//   /MoveOrigin the item's cm before its first move
//
// Items are addressed by their 0-based page and their 0-based position among
// that page's items in /Contents order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/apply.hpp"
#include "edit/error.hpp"
#include "edit/text/text_request.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// The key of the item dictionary in an added item's stream dictionary.
inline constexpr std::string_view kAddedKey = "SVAdded";

// A text box.
struct AddedText {
  // Lines are separated by LF only.
  std::string text;
  // x0, y0, x1, y1 in the page's displayed space.
  std::array<double, 4> rect{0, 0, 0, 0};
  FontFamily family = FontFamily::Helvetica;
  bool bold = false;
  bool italic = false;
  // Points.
  double size = 12;
  // DeviceRGB.
  std::array<double, 3> color{0, 0, 0};
  // A TextAlign value for every line.
  std::uint8_t align = 0;
  // Per-line overrides from the first line; kInheritAlign takes `align`.
  // Normalised: no entry equals `align`, no trailing kInheritAlign.
  std::vector<std::uint8_t> aligns;
  // Extra space after each character, in unscaled text space units.
  double char_spacing = 0;
  // A TrueType/OpenType program that replaces the standard font.
  std::shared_ptr<const cos::Bytes> font_file;

  friend bool operator==(const AddedText& a, const AddedText& b);
};

// A placed picture.
struct AddedImage {
  // Where the visible part of the image is drawn.
  std::array<double, 4> rect{0, 0, 0, 0};
  // Fractions trimmed from the left, bottom, right and top.
  std::array<double, 4> crop{0, 0, 0, 0};
  // The image XObject drawn.
  cos::ObjectId image;
  // 0..3 counter-clockwise quarter turns.
  std::uint8_t quarter_turns = 0;
  bool flip_h = false;
  bool flip_v = false;

  friend bool operator==(const AddedImage&, const AddedImage&) = default;
};

using AddedBody = std::variant<AddedText, AddedImage>;

struct AddedItem {
  // 0-based index of the page whose /Contents holds the item.
  std::size_t page = 0;
  // The item's content stream.
  cos::ObjectId id;
  AddedBody body;

  bool is_text() const { return std::holds_alternative<AddedText>(body); }
  bool is_image() const { return std::holds_alternative<AddedImage>(body); }

  friend bool operator==(const AddedItem&, const AddedItem&) = default;
};

struct AddedListing {
  // The page mark kinds present (HeaderFooter, Watermark, Background), each
  // once, in the order a stream of that kind is first met.
  std::vector<MarkKind> marks;
  // Every item in page order, and in /Contents order within a page.
  std::vector<AddedItem> items;
};

// Lists every added item of the document with the page mark kinds found on
// the way. Never fails: what cannot be read contributes nothing.
AddedListing list_added_items(const cos::Document& document);

// The items of list_added_items.
std::vector<AddedItem> added_items(const cos::Document& document);

// The items of one listed page (0-based `page_index`), as list_added_items
// lists them for that page, without reading the other pages.
std::vector<AddedItem> page_added_items(const cos::Document& document, const pages::PageEntry& page,
                                        std::size_t page_index);

// The items of 0-based page `page_index` (none where there is no such
// page), finding the page without listing the others.
std::vector<AddedItem> page_added_items(const cos::Document& document, std::size_t page_index);

// The item at 0-based `index` among the items of 0-based `page`, or
// "page {} has no added item {}".
std::expected<AddedItem, Error> added_item_at(const cos::Document& document, std::size_t page,
                                              std::size_t index);

// Reads one SVAdded dictionary (a stream's dictionary is used) of an item
// on a page with user unit `page_user_unit`; none when it describes no item.
std::optional<AddedBody> read_added_body(const cos::Document& document, const cos::Object& value,
                                         double page_user_unit);

// The standard font name of a family and style ("Times-BoldItalic").
std::string_view added_font_name(FontFamily family, bool bold, bool italic);

// The per-line alignment list normalised against `align`: entries equal to
// it become kInheritAlign, trailing kInheritAlign entries are dropped.
std::vector<std::uint8_t> normalized_aligns(std::vector<std::uint8_t> aligns, std::uint8_t align);

}  // namespace vexa::edit
