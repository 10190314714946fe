/*
 * Checks the arguments of the bookmark editing tools and turns them into edit operations for
 * documents::apply_edit_tool. A tool reads its arguments one after another and returns the first
 * refusal, so nothing is edited until all of them have passed. Paths given by the caller are
 * looked up in the outline beforehand, through check_exists. The two tools that generate bookmarks
 * run the edit first and then add a listing of the result to the answer. The reader for the
 * `levels` argument also lives here, in the args namespace.
 */
#include "automation/documents/bookmark_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/bookmark_io.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "organize/outline/outline.hpp"

namespace vexa::automation::args {
namespace {

using nlohmann::json;

// One entry of `levels`, or the message that refuses it.
std::expected<engine::StyleLevel, std::string> level_style(const json& entry) {
  // Refusals are bare messages without a position; bookmark_levels puts the entry's index in
  // front.
  engine::StyleLevel level;
  const json* font = entry.is_object() ? member(entry, "font") : nullptr;
  // The order of the tests matters: get_ref throws on a value that is not a string. An entry that
  // is not an object ends here too, so the lookups below work on an object.
  if (font == nullptr || !font->is_string() || font->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("font must be a font name from text_styles"));
  }
  level.font = font->get<std::string>();
  const json* size = member(entry, "size");
  // The type is tested before the value is read, because get<double> throws on a string. Zero,
  // negative and non-finite sizes are refused.
  if (size == nullptr || !size->is_number() || !std::isfinite(size->get<double>()) ||
      !(size->get<double>() > 0)) {
    return std::unexpected(std::string("size must be a positive number"));
  }
  level.size = size->get<double>();
  // Each key is paired with the field it fills. A missing flag leaves the default of StyleLevel as
  // it is.
  for (auto [key, flag] : {std::pair{"bold", &level.bold}, std::pair{"italic", &level.italic}}) {
    const json* value = member(entry, key);
    if (value == nullptr) continue;
    if (!value->is_boolean()) return std::unexpected(fmt::format("{} must be true or false", key));
    *flag = value->get<bool>();
  }
  return level;
}

}  // namespace

Read<std::vector<engine::StyleLevel>> bookmark_levels(const nlohmann::json& args) {
  const json* levels = member(args, "levels");
  if (levels == nullptr || !levels->is_array()) {
    return std::unexpected(ToolError::invalid("levels must list a style for each bookmark level"));
  }
  // The size is checked before any entry is read, so an overlong list is refused for its length
  // even if its entries are faulty as well.
  if (levels->empty() || levels->size() > kMaxBookmarkLevels) {
    return std::unexpected(
        ToolError::invalid(fmt::format("levels must list 1 to {} styles", kMaxBookmarkLevels)));
  }
  std::vector<engine::StyleLevel> out;
  for (std::size_t i = 0; i < levels->size(); ++i) {
    auto level = level_style((*levels)[i]);
    // The index in the message is 0-based, unlike bookmark paths: a bad size in the first entry
    // reads "levels[0]: size must be a positive number".
    if (!level) return std::unexpected(ToolError::invalid(fmt::format("levels[{}]: {}", i, level.error())));
    out.push_back(std::move(*level));
  }
  return out;
}

}  // namespace vexa::automation::args

namespace vexa::automation::bookmark_tools {

using engine::EditOp;
using nlohmann::json;

namespace {

// `position` among the siblings: 1-based, values below 1 count as 1, and
// without one the bookmark goes after the last.
std::expected<std::size_t, ToolError> sibling_index(const json& args) {
  auto position = args::opt_int(args, "position");
  if (!position) return std::unexpected(position.error());
  // The largest value stands for "after the last", so the number of siblings need not be known
  // here.
  if (!*position) return std::numeric_limits<std::size_t>::max();
  // The clamp has to come before the cast, or a negative position would turn into a huge index.
  // Position 3 gives 2; 0 and -4 both give 0.
  return static_cast<std::size_t>(std::max<std::int64_t>(**position, 1) - 1);
}

// An optional parent path; absent is the top level.
std::expected<engine::BookmarkPath, ToolError> parent_path(const json& args) {
  auto parent = args::opt_positions(args, "parent");
  if (!parent) return std::unexpected(parent.error());
  return parent->value_or(engine::BookmarkPath{});
}

// `color`: absent or null gives nothing; else three numbers from 0 to 1.
std::expected<std::optional<std::array<double, 3>>, ToolError> colour_arg(const json& args) {
  const json* value = args::member(args, "color");
  if (value == nullptr) return std::nullopt;
  const ToolError refusal = ToolError::invalid("color must be [r, g, b], each from 0 to 1");
  if (!value->is_array() || value->size() != 3) return std::unexpected(refusal);
  std::array<double, 3> colour{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& component = (*value)[i];
    if (!component.is_number()) return std::unexpected(refusal);
    // The value is tested as a double, without narrowing, so 1.00000001 is refused here although
    // the import of exchange nodes accepts it. The negated test refuses NaN as well.
    colour[i] = component.get<double>();
    if (!(colour[i] >= 0 && colour[i] <= 1)) return std::unexpected(refusal);
  }
  return colour;
}

// Checks that `path` (0-based, as the tools hand it on) names a bookmark of
// the document's outline. The outline reports paths 0-based; the caller wrote
// them 1-based, so a path that leads nowhere is reported here in the caller's
// numbering, before any edit could shift it.
std::expected<void, ToolError> check_exists(engine::Session& session, const json& args,
                                            const std::vector<std::uint64_t>& path) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Without an object model there is no outline to search, so the path is passed on unchecked.
  // Success therefore does not prove that the bookmark exists.
  if (!(*document)->object_model) return {};
  const organize::BookmarkPath at(path.begin(), path.end());
  if (!organize::outline::find_bookmark(*(*document)->object_model, at)) {
    std::string shown;
    // Turns the path back into the caller's numbering: {0, 2} is shown as [1, 3].
    for (std::uint64_t position : path) shown += (shown.empty() ? "" : ", ") + std::to_string(position + 1);
    return std::unexpected(ToolError::failed_owned(fmt::format("there is no bookmark at [{}]", shown)));
  }
  return {};
}

// The bookmark the `path` argument names, checked against the document's
// outline.
std::expected<std::vector<std::uint64_t>, ToolError> existing_path(engine::Session& session,
                                                                   const json& args) {
  auto path = args::bookmark_path(args);
  if (!path) return std::unexpected(path.error());
  // The same `args` go along because they also name the document whose outline is searched.
  if (auto found = check_exists(session, args, *path); !found) return std::unexpected(found.error());
  return path;
}

// The `parent` argument checked against the outline as it is before the
// edit; absent or empty is the top level, which always exists.
std::expected<engine::BookmarkPath, ToolError> existing_parent(engine::Session& session, const json& args) {
  auto parent = parent_path(args);
  if (!parent) return std::unexpected(parent.error());
  // An empty path names no bookmark, so it must skip the lookup that follows.
  if (parent->empty()) return parent;
  const std::vector<std::uint64_t> path(parent->begin(), parent->end());
  if (auto found = check_exists(session, args, path); !found) return std::unexpected(found.error());
  return parent;
}

}  // namespace

// The target page is required, while parent, position, left and top are optional. The document
// itself is resolved last, as it is needed only to convert the point.
JsonAnswer bookmark_add(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto parent = existing_parent(session, args);
  if (!parent) return std::unexpected(parent.error());
  auto index = sibling_index(args);
  if (!index) return std::unexpected(index.error());
  auto title = args::require_str(args, "title");
  if (!title) return std::unexpected(title.error());
  auto left = args::opt_points(args, "left");
  if (!left) return std::unexpected(left.error());
  auto top = args::opt_points(args, "top");
  if (!top) return std::unexpected(top.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());

  EditOp::AddBookmark op;
  op.parent = std::move(*parent);
  op.index = *index;
  op.title = std::string(*title);
  op.page = *page;
  // With neither coordinate given, both stay unset in the operation and no conversion takes place.
  if (*left || *top) {
    // The displayed point in the page's own space; a coordinate that was
    // not given stays unset, so the viewer keeps its own. On a page turned
    // a quarter the displayed left is the page's own height and the
    // displayed top its own width.
    const render::PageInfo& info = (*document)->pages()[*page];
    // The conversion needs a full point, so a missing coordinate is filled with 0. That 0 never
    // reaches the operation, because the lines below store only the result that belongs to a
    // coordinate the caller gave.
    const coords::PointF64 user = coords::point_to_user_f64(info, left->value_or(0), top->value_or(0));
    const bool quarter = info.rotation == 90 || info.rotation == 270;
    // user[0] is the horizontal and user[1] the vertical value in page space. With left = 100
    // alone on a page turned by 90, user[1] goes into op.top and op.left stays unset; on an
    // upright page user[0] goes into op.left.
    if (*left) (quarter ? op.top : op.left) = user[quarter ? 1 : 0];
    if (*top) (quarter ? op.left : op.top) = user[quarter ? 0 : 1];
  }
  return documents::apply_edit_tool(session, args, std::move(op));
}

// The path is checked before the title, so a call with both wrong is told about the missing
// bookmark.
JsonAnswer bookmark_rename(engine::Session& session, const json& args) {
  auto path = existing_path(session, args);
  if (!path) return std::unexpected(path.error());
  auto title = args::require_str(args, "title");
  if (!title) return std::unexpected(title.error());
  return documents::apply_edit_tool(session, args,
                                    EditOp::RenameBookmark{std::move(*path), std::string(*title)});
}

JsonAnswer bookmark_delete(engine::Session& session, const json& args) {
  auto path = existing_path(session, args);
  if (!path) return std::unexpected(path.error());
  return documents::apply_edit_tool(session, args, EditOp::DeleteBookmark{std::move(*path)});
}

// Leaving out `parent` moves the bookmark to the top level; it does not keep its present parent.
// Both paths refer to the outline before the move: path [1, 2], parent [3] and position 1 become
// {0, 1}, {2} and index 0.
JsonAnswer bookmark_move(engine::Session& session, const json& args) {
  auto path = existing_path(session, args);
  if (!path) return std::unexpected(path.error());
  auto parent = existing_parent(session, args);
  if (!parent) return std::unexpected(parent.error());
  auto index = sibling_index(args);
  if (!index) return std::unexpected(index.error());
  return documents::apply_edit_tool(session, args,
                                    EditOp::MoveBookmark{std::move(*path), std::move(*parent), *index});
}

JsonAnswer bookmark_set_page(engine::Session& session, const json& args) {
  auto path = existing_path(session, args);
  if (!path) return std::unexpected(path.error());
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  // Only the page is handed over; unlike bookmark_add, this tool reads no left or top.
  return documents::apply_edit_tool(session, args, EditOp::SetBookmarkDestination{std::move(*path), *page});
}

JsonAnswer bookmark_set_style(engine::Session& session, const json& args) {
  auto path = existing_path(session, args);
  if (!path) return std::unexpected(path.error());
  auto colour = colour_arg(args);
  if (!colour) return std::unexpected(colour.error());
  auto bold = args::opt_bool(args, "bold");
  if (!bold) return std::unexpected(bold.error());
  auto italic = args::opt_bool(args, "italic");
  if (!italic) return std::unexpected(italic.error());
  // What counts is whether a flag was given, not its value, so bold = false is a valid request to
  // remove bold. A null color counts as not given, and on its own it is refused below.
  const bool styled = bold->has_value() || italic->has_value();
  if (!colour->has_value() && !styled)
    return std::unexpected(ToolError::invalid("give color, bold or italic"));

  // The path is copied into both operations, since either one or both may be sent. A flag that was
  // not given stays unset in style_op, so it can be told apart from false.
  EditOp::SetBookmarkColour colour_op{*path, *colour};
  EditOp::SetBookmarkStyle style_op{*path, *bold, *italic};
  if (!colour->has_value()) return documents::apply_edit_tool(session, args, std::move(style_op));
  if (!styled) return documents::apply_edit_tool(session, args, std::move(colour_op));
  // Both: one step, so that one undo takes back the whole restyling.
  EditOp::Batch batch;
  batch.label = "Style";
  batch.ops.emplace_back(std::move(colour_op));
  batch.ops.emplace_back(std::move(style_op));
  return documents::apply_edit_tool(session, args, std::move(batch));
}

// The edit has already run when this is called, because its answer is an argument. A failed edit
// is returned as it is, without a listing.
JsonAnswer with_bookmark_listing(engine::Session& session, const json& args, JsonAnswer answer) {
  if (!answer) return answer;
  // The listing reads the same arguments as the edit, so `offset` and `limit` given to the
  // generating tool choose the part that is shown. Without them it is the first 100 bookmarks.
  auto listing = bookmark_io::bookmark_list(session, args);
  if (!listing) return std::unexpected(listing.error());
  (*answer)["bookmarks"] = listing->value("bookmarks", json(nullptr));
  (*answer)["next"] = listing->value("next", json(nullptr));
  return answer;
}

JsonAnswer bookmark_from_structure(engine::Session& session, const json& args) {
  return with_bookmark_listing(session, args,
                               documents::apply_edit_tool(session, args, EditOp::BookmarksFromStructure{}));
}

JsonAnswer bookmark_from_text_styles(engine::Session& session, const json& args) {
  // The styles are read in full before the edit starts, so a faulty entry leaves the document
  // untouched.
  auto levels = args::bookmark_levels(args);
  if (!levels) return std::unexpected(levels.error());
  return bookmark_tools::with_bookmark_listing(
      session, args,
      documents::apply_edit_tool(session, args, engine::EditOp::BookmarksFromTextStyles{std::move(*levels)}));
}


}  // namespace vexa::automation::bookmark_tools
