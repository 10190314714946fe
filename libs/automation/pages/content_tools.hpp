// The tools over the text boxes and pictures added to pages: listing them,
// adding text and pictures, changing, deleting and copying them. Items are
// named by their 1-based page and their 1-based position among the page's
// added items. Rectangles are in points from the page's top-left corner.
// Each changing tool is one undoable step of the document it changes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "automation/handler.hpp"
#include "edit/added/added_items.hpp"
#include "engine/session.hpp"

namespace vexa::automation::content {

// The item `index` (1-based) of `page` in the document `doc`.
struct FoundItem {
  edit::AddedItem item;
  std::uint64_t page = 0;      // 0-based
  std::uint64_t position = 0;  // 0-based among the page's items
  double height = 0;           // the page's displayed height
};
std::expected<FoundItem, ToolError> added_item_arg(engine::Session& session, const nlohmann::json& args);

// A tool rectangle (corners in any order) in the item space of a page of
// height h, and back.
std::array<double, 4> rect_to_item(const std::array<double, 4>& rect, double height);
std::array<double, 4> rect_to_tool(const std::array<double, 4>& rect, double height);

// The rectangles of the page's items that equal `item` in kind, content and
// style (everything but the rectangle).
std::vector<std::array<double, 4>> same_items_on_page(std::span<const edit::AddedItem> items,
                                                      std::uint64_t page, const edit::AddedItem& item);

// Where a copy of `item` goes on a page of size (width, height) without a
// position: where the item is, held on the page, stepped 18 points right
// and down from there while an identical item lies on the spot (64 steps
// at most).
std::array<double, 4> paste_rect(const edit::AddedItem& item, std::span<const std::array<double, 4>> occupied,
                                 double width, double height);

}  // namespace vexa::automation::content

namespace vexa::automation::content_tools {

JsonAnswer content_list(engine::Session& session, const nlohmann::json& args);
JsonAnswer page_add_text(engine::Session& session, const nlohmann::json& args);
JsonAnswer page_add_image(engine::Session& session, const nlohmann::json& args);
JsonAnswer content_update(engine::Session& session, const nlohmann::json& args);
JsonAnswer content_delete(engine::Session& session, const nlohmann::json& args);
JsonAnswer content_copy(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::content_tools
