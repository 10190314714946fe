// Selecting page objects together: the added items, paragraphs of existing
// text and drawn images and forms of one page, as plain records that a group
// move addresses by kind and index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"

namespace vexa::edit {

// Most objects of one page that a selection lists.
inline constexpr std::size_t kMaxSelectedObjects = 10'000;
// Largest magnitude of a selected object's coordinates.
inline constexpr double kMaxSelectionCoordinate = 1e9;

namespace msg {
inline constexpr std::string_view kTooManyObjects = "this page has too many objects to select together";
inline constexpr std::string_view kInvalidObjectGeometry = "an object has invalid geometry";
}  // namespace msg

// The kinds in their order of comparison.
enum class ObjectKind : std::uint8_t {
  // An added text box or picture.
  Added = 0,
  // A paragraph of the page's existing text.
  Text = 1,
  // A drawn image or Form XObject.
  Image = 2,
};

// The tools' name of a kind: "added", "text" or "image".
std::string_view object_kind_name(ObjectKind kind);

struct SelectedObject {
  // An added text item's text or a paragraph's text; none for pictures and
  // placements.
  std::optional<std::string> text;
  // 0-based within the kind: the item's position among the page's added
  // items, the paragraph's number in grouping order, the placement's number
  // in listing order. Left-out objects keep their numbers.
  std::uint64_t index = 0;
  ObjectKind kind = ObjectKind::Added;
  // "text", "image" or "form".
  std::string type;
  // x0 < x1, y0 < y1 in page space.
  Rect rect{0, 0, 0, 0};

  friend bool operator==(const SelectedObject&, const SelectedObject&) = default;
};

// The page's objects (0-based page): added items, then paragraphs, then
// placements. The page must pass read_selection_streams first. Changes
// nothing.
std::expected<std::vector<SelectedObject>, Error> select_objects(const cos::Document& document,
                                                                 std::size_t page_index);
// The same for a page already found in the page list, for callers that
// walk many pages.
std::expected<std::vector<SelectedObject>, Error> select_objects(const cos::Document& document,
                                                                 const pages::PageEntry& page,
                                                                 std::size_t page_index);

}  // namespace vexa::edit
