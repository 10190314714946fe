// Where each added item of a page is drawn: the q and cm that open the
// item's own content stream, combined with the rectangle the item stores.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {

namespace msg {
inline constexpr std::string_view kAddedUnsupportedPlacement = "an added item has an unsupported placement";
inline constexpr std::string_view kAddedNoParameters = "an added item has no parameters";
inline constexpr std::string_view kAddedNoRectangle = "an added item has no rectangle";
inline constexpr std::string_view kAddedInvalidGeometry = "an added item has invalid geometry";
inline constexpr std::string_view kAddedNoPlacement = "an added item has no placement";
}  // namespace msg

// Largest magnitude of a matrix number and of a rectangle coordinate of a
// located item.
inline constexpr double kMaxPlacementMatrixValue = 1e12;
inline constexpr double kMaxPlacementRectValue = 1e9;

struct AddedPlacement {
  // A copy of the item's SVAdded dictionary as stored.
  cos::Dictionary parameters;
  // The bounding box of `rect` under origin × ctm, in page space.
  content::Rect box{0, 0, 0, 0};
  // The stored Rect, in the item's own coordinates, not reordered.
  content::Rect rect{0, 0, 0, 0};
  // The item's MoveOrigin, or its cm when it was never moved.
  content::Matrix origin{1, 0, 0, 1, 0, 0};
  // The transformation in effect at the item's opening q.
  content::Matrix ctm{1, 0, 0, 1, 0, 0};
  // The item's own cm.
  content::Matrix cm{1, 0, 0, 1, 0, 0};
  // The item's stream among the page's /Contents entries.
  std::size_t stream = 0;
  // The index of the item's cm among the operations of the joined content.
  std::size_t cm_operation = 0;

  friend bool operator==(const AddedPlacement& a, const AddedPlacement& b);
};

struct AddedLocation {
  // The page's streams joined (empty when the page has no added items).
  JoinedContent joined;
  // One placement per added item of the page, in /Contents order.
  std::vector<AddedPlacement> placements;
};

// Locates every added item of the 0-based page. Reads the page strictly
// (read_selection_streams) unless the page has no added items.
std::expected<AddedLocation, Error> locate_added_items(const cos::Document& document, std::size_t page_index);
// The same for a page already found in the page list.
std::expected<AddedLocation, Error> locate_added_items(const cos::Document& document,
                                                       const pages::PageEntry& page, std::size_t page_index);

}  // namespace vexa::edit
