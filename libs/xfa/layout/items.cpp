/*
 * Moves laid-out items and gives the vertical span that pagination must not cut. shift_item works
 * on its by-value parameter through shift_in_place, which visits the variant and calls itself for
 * the members of a group. item_extent tries the typed accessors in turn and reads the item without
 * changing it.
 */
#include "xfa/layout/items.hpp"

#include <type_traits>

namespace vexa::xfa::layout {
namespace {

void move_box(Rect& box, double dx, double dy) {
  box.x += dx;
  box.y += dy;
}

void shift_in_place(Item& item, double dx, double dy) {
  std::visit(
      [&](auto& record) {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, FillItem> || std::is_same_v<T, ImageItem> ||
                      std::is_same_v<T, ArcItem>) {
          move_box(record.box, dx, dy);
        } else if constexpr (std::is_same_v<T, LineItem>) {
          record.x1 += dx;
          record.x2 += dx;
          record.y1 += dy;
          record.y2 += dy;
        } else if constexpr (std::is_same_v<T, TextRun>) {
          record.x += dx;
          record.y += dy;
        } else if constexpr (std::is_same_v<T, Box<FrameItem>> || std::is_same_v<T, Box<FieldItem>>) {
          move_box(record->box, dx, dy);
        } else if constexpr (std::is_same_v<T, Box<GroupItem>>) {
          GroupItem& group = *record;
          group.origin_x += dx;
          group.origin_y += dy;
          group.top += dy;
          group.bottom += dy;
          // Members hold page coordinates of their own, not offsets from the group's origin, so
          // they have to move along with it, nested groups included.
          for (Item& member : group.items) shift_in_place(member, dx, dy);
        }
      },
      item.data);
}

}  // namespace

Item shift_item(Item item, double dx, double dy) {
  shift_in_place(item, dx, dy);
  return item;
}

std::optional<Extent> item_extent(const Item& item) {
  // A run of size 10 with its baseline at 100 covers 92 to 102.
  if (const TextRun* run = item.text()) return Extent{run->y - 0.8 * run->size, run->y + 0.2 * run->size};
  if (const ImageItem* image = item.image()) return Extent{image->box.y, image->box.y + image->box.h};
  if (const FieldItem* field = item.field()) return Extent{field->box.y, field->box.y + field->box.h};
  if (const GroupItem* group = item.group()) return Extent{group->top, group->bottom};
  if (const ArcItem* arc = item.arc()) return Extent{arc->box.y, arc->box.y + arc->box.h};
  return std::nullopt;
}

}  // namespace vexa::xfa::layout
