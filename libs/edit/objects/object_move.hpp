// Moving a group of selected objects of one page by one offset: added
// items, paragraphs of existing text and drawn images together, all or
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/objects/selection.hpp"

namespace vexa::edit {

// How many objects one move takes.
inline constexpr std::size_t kMaxMovedObjects = 1000;
// Largest magnitude of an offset and of a moved rectangle's coordinates.
inline constexpr double kMaxMoveCoordinate = 1e9;
// Largest magnitude of a number of an added item's new cm.
inline constexpr double kMaxAddedMatrixValue = 1e12;

namespace msg {
inline constexpr std::string_view kMoveCount = "select between 1 and 1000 objects to move";
inline constexpr std::string_view kMoveOffset = "the move must be finite and non-zero";
inline constexpr std::string_view kSelectedTwice = "an object was selected more than once";
inline constexpr std::string_view kSelectedGone =
    "a selected object no longer exists; select the objects again";
inline constexpr std::string_view kObjectMoveTooLarge = "the object move is too large";
inline constexpr std::string_view kAddedItemGone = "a selected added item no longer exists";
inline constexpr std::string_view kAddedNoArea = "an added item has no area";
inline constexpr std::string_view kAddedMoveTooLarge = "the added item move is too large";
inline constexpr std::string_view kAddedPlacementMissing = "an added item placement is missing";
inline constexpr std::string_view kAddedStreamMissing = "the added item stream is missing";
}  // namespace msg

// One selected object: its kind and its index in a selection.
struct ObjectRef {
  std::uint64_t index = 0;
  ObjectKind kind = ObjectKind::Added;

  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
  // By kind first, then by index.
  friend auto operator<=>(const ObjectRef& a, const ObjectRef& b) {
    if (auto order = a.kind <=> b.kind; order != 0) return order;
    return a.index <=> b.index;
  }
};

// Moves the referenced objects of the 0-based page by (dx, dy) in page
// space. Every reference is checked against a fresh selection first; the
// move is made on a copy that replaces the document only when every object
// moved and the page can still be selected. On failure the document is as
// it was.
std::expected<void, Error> move_objects(cos::Document& document, std::size_t page_index,
                                        std::span<const ObjectRef> objects, double dx, double dy);

// The indexes of the references of one kind, in the order given.
std::vector<std::uint64_t> indices_of_kind(std::span<const ObjectRef> objects, ObjectKind kind);

// Moves added items of the page (positions among its added items) by
// (dx, dy): rewrites the cm that places each item and stores the item's
// Rect and MoveOrigin. An empty list changes nothing. Changes the document
// even when it fails part way: callers run it on a copy.
std::expected<void, Error> move_added_items(cos::Document& document, std::size_t page_index,
                                            std::span<const std::uint64_t> indexes, double dx, double dy);

// Puts `parameters` under SVAdded in the object (a dictionary or a stream's
// dictionary) and stores it.
std::expected<void, Error> set_added_parameters(cos::Document& document, cos::ObjectId id,
                                                cos::Dictionary parameters);

}  // namespace vexa::edit
