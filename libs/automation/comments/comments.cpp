/*
 * Finds comments of an open document, describes them as JSON, and stamps a picture on a page.
 * Lookups go through document_comments, whose filtered copy still carries each comment's own page
 * and index; comment_ref turns an id or a 1-based pair into that 0-based position. For threads,
 * thread_groups must run first, and review_state_json then reads its groups together with the same
 * comment list, adding to a description the caller already holds. stamp_custom checks the
 * placement before it reads the picture file, and makes its change through a single edit
 * operation.
 */
#include "automation/comments/comments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "annot/appearance/properties.hpp"
#include "annot/editing/comment_helpers.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/json_values.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edits/comment_threads.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::comments {

using nlohmann::json;
namespace answer = vexa::automation::json;

namespace {

// The sides of a custom stamp's box, in points.
constexpr double kMinStampSide = 1;
constexpr double kMaxStampSide = 14400;

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The comment's rectangle turned about its upper-left corner the way a
// comment that keeps its orientation stays upright on a rotated page.
std::array<float, 4> upright_rect(const std::array<float, 4>& rect, std::uint16_t rotation) {
  const float left = rect[0];
  const float top = rect[3];
  const float width = rect[2] - rect[0];
  const float height = rect[3] - rect[1];
  // The upper-left corner stays fixed while the box swings around it. With {100, 200, 150, 220}
  // the corner is (100, 220), the width 50 and the height 20: 90 gives {100, 220, 120, 270}, 180
  // gives {50, 220, 100, 240} and 270 gives {80, 170, 100, 220}. Any other rotation leaves the box
  // alone.
  switch (rotation) {
    case 90:
      return {left, top, left + height, top + width};
    case 180:
      return {left - width, top, left, top + height};
    case 270:
      return {left - height, top - width, left, top};
    default:
      return rect;
  }
}

// One point in tool coordinates, rounded to hundredths of a point.
json display_point(const render::PageInfo* page, float x, float y) {
  if (!page)
    return json::array(
        {answer::number_f64(coords::hundredths(x)), answer::number_f64(coords::hundredths(y))});
  // The point is converted as a box of no size. Both its corners are the same point, so the first
  // two numbers of the result are enough.
  const coords::RectF32 shown = coords::rect_to_display_unrounded(*page, {x, y, x, y});
  return json::array(
      {answer::number_f64(coords::hundredths(shown[0])), answer::number_f64(coords::hundredths(shown[1]))});
}

}  // namespace

// ---- Naming a comment ----

std::expected<std::vector<annot::CommentInfo>, ToolError> document_comments(engine::Session& session,
                                                                            const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  std::vector<annot::CommentInfo> list;
  list.reserve((*document)->comments().size());
  for (const annot::CommentInfo& comment : (*document)->comments()) {
    // Dropping pop-ups shifts positions in this list but not the index stored in each comment. Use
    // comment.index, never the position here, to address a comment.
    if (comment.subtype != "Popup") list.push_back(comment);
  }
  return list;
}

std::expected<CommentRef, ToolError> comment_ref(engine::Session& session, const json& args) {
  auto comments = document_comments(session, args);
  if (!comments) return std::unexpected(comments.error());

  // An id wins: when it is present, page and index are not looked at, even if the id matches
  // nothing.
  if (const json* id = args::member(args, "id")) {
    if (!id->is_string()) return std::unexpected(ToolError::invalid("id must be a string"));
    const std::string& wanted = id->get_ref<const std::string&>();
    const annot::CommentInfo* found = nullptr;
    for (const annot::CommentInfo& comment : *comments) {
      if (!comment.name || *comment.name != wanted) continue;
      // The loop runs on after the first match, because only a full pass can show that the id is
      // unique.
      if (found) {
        return std::unexpected(ToolError::failed_owned(fmt::format(
            "several comments have the id {}: pass page and index instead (see comment_list)", wanted)));
      }
      found = &comment;
    }
    if (!found)
      return std::unexpected(
          ToolError::failed_owned(fmt::format("no comment with id {} (see comment_list)", wanted)));
    return CommentRef{found->page, found->index};
  }

  // Both count from 1: a smaller number names no comment, so it is refused
  // rather than taken as the first one.
  auto page = args::opt_int_from(args, "page", 1);
  if (!page) return std::unexpected(page.error());
  auto index = args::opt_int_from(args, "index", 1);
  if (!index) return std::unexpected(index.error());
  if (!*page || !*index)
    return std::unexpected(ToolError::invalid("pass the comment's id, or page and index"));
  const auto wanted_page = static_cast<std::uint64_t>(**page);
  const auto wanted_index = static_cast<std::uint64_t>(**index);
  for (const annot::CommentInfo& comment : *comments) {
    // The caller counts from 1 and the list from 0: page 2, index 1 matches the stored page 1,
    // index 0. Both numbers are at least 1 by now, so the unsigned subtraction cannot wrap. A pair
    // that points at a pop-up finds nothing, as pop-ups are not in the list.
    if (comment.page == wanted_page - 1 && comment.index == wanted_index - 1)
      return CommentRef{comment.page, comment.index};
  }
  return std::unexpected(ToolError::failed_owned(
      fmt::format("there is no comment {} on page {} (see comment_list)", wanted_index, wanted_page)));
}

// ---- Describing a comment ----

std::string color_hex(const std::array<float, 3>& colour) {
  std::string text = "#";
  for (const float component : colour) {
    // NaN is replaced first because clamp would let it through and lround has no defined result
    // for it. As an example, {1, 0.5, 0} becomes 255, 128 (127.5 rounded away from zero) and 0, so
    // "#FF8000".
    const double limited = std::isnan(component) ? 0.0 : std::clamp(static_cast<double>(component), 0.0, 1.0);
    text += fmt::format("{:02X}", static_cast<unsigned>(std::lround(limited * 255.0)));
  }
  return text;
}

json comment_json(const annot::CommentInfo& comment, std::span<const render::PageInfo> pages,
                  const cos::Document* model) {
  // A null page means the comment's page number lies outside the list. The rectangle and points
  // below then skip the conversion to tool coordinates.
  const render::PageInfo* page = comment.page < pages.size() ? &pages[comment.page] : nullptr;
  json out = json::object();
  out["id"] = text_or_null(comment.name);
  out["page"] = comment.page + 1;
  out["index"] = comment.index + 1;
  out["type"] = comment.subtype;
  out["intent"] = text_or_null(comment.intent);
  out["author"] = text_or_null(comment.author);
  out["contents"] = text_or_null(comment.contents);
  out["modified"] = text_or_null(comment.modified);

  // The stored corners may come in either order. Sorting them gives left, bottom, right, top,
  // which upright_rect relies on when it takes elements 0 and 3 as the upper-left corner.
  std::array<float, 4> rect{
      std::fmin(comment.rect[0], comment.rect[2]), std::fmin(comment.rect[1], comment.rect[3]),
      std::fmax(comment.rect[0], comment.rect[2]), std::fmax(comment.rect[1], comment.rect[3])};
  // The turn happens in user space, so it has to come before the conversion to tool coordinates.
  if (page && comment.no_rotate) rect = upright_rect(rect, page->rotation);
  out["rect"] = page ? answer::rect_f64(coords::rect_to_display(*page, rect)) : answer::rect_f32(rect);
  out["color"] = comment.colour ? json(color_hex(*comment.colour)) : json(nullptr);

  const bool reply = comment.reply_to.has_value();
  std::optional<annot::CommentProperties> properties;
  // Properties are looked up only where a key below can use them: the border shape of a text box,
  // reply or not, and the opacities of a comment that is not a reply.
  if (model && (comment.subtype == "FreeText" || !reply))
    properties = annot::comment_properties(*model, comment.page, comment.index);
  if (properties && comment.subtype == "FreeText") {
    if (properties->border_shape == static_cast<std::uint8_t>(annot::BorderShape::Oval))
      out["border_shape"] = "oval";
    if (properties->border_shape == static_cast<std::uint8_t>(annot::BorderShape::Circle))
      out["border_shape"] = "circle";
  }
  // These keys are left out when they do not apply, unlike id, author or color, which are present
  // as null.
  if (properties && !reply) {
    out["opacity"] = answer::number_f64(properties->opacity);
    if (properties->fill_opacity_present) out["fill_opacity"] = answer::number_f64(properties->fill_opacity);
    if (properties->text_opacity_present) out["text_opacity"] = answer::number_f64(properties->text_opacity);
  }
  if (!comment.points.empty()) {
    json points = json::array();
    for (const auto& [x, y] : comment.points) points.push_back(display_point(page, x, y));
    out["points"] = std::move(points);
  }
  return out;
}

json comment_json(const engine::OpenDocument& document, const annot::CommentInfo& comment) {
  // Without an object model the null pointer makes the other overload leave out the border shape
  // and opacity keys.
  return comment_json(comment, document.pages(),
                      document.object_model ? &*document.object_model : nullptr);
}

// ---- Threads and review states ----

ThreadGroups thread_groups(std::span<const annot::CommentInfo> comments) {
  const std::map<engine::CommentKey, engine::CommentKey> roots = engine::reply_roots(comments);
  ThreadGroups groups;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const annot::CommentInfo& comment = comments[i];
    if (!comment.reply_to) continue;
    const auto root = roots.find({comment.page, comment.index});
    // A reply for which reply_roots gives no starting comment joins no group, and that includes
    // state replies.
    if (root == roots.end()) continue;
    // Say B at (0, 5) replies to A at (0, 4), and a state reply C answers B. B is filed under A,
    // the root of the thread, but C under B, so the status shows on the very comment it was set
    // on.
    const auto key =
        comment.state ? std::pair{comment.reply_to->page, comment.reply_to->index} : root->second;
    // The group stores positions in this span, not copies. It is valid only with the same list in
    // the same order.
    groups[key].push_back(i);
  }
  return groups;
}

void review_state_json(const ThreadGroups& groups, std::span<const annot::CommentInfo> comments,
                       std::uint64_t page, std::uint64_t index, json& description) {
  // The state replies in the order they were added: a reply is appended to
  // its page's /Annots, so the page and index order is the order of adding
  // (the list itself is ordered by position on the page).
  std::vector<const annot::CommentInfo*> replies;
  if (const auto group = groups.find({page, index}); group != groups.end()) {
    for (const std::size_t position : group->second) {
      // A group under a thread's root can mix ordinary replies with state replies. Keeping only
      // those with a state also makes the dereference of reply->state below valid.
      if (comments[position].state) replies.push_back(&comments[position]);
    }
  }
  std::stable_sort(replies.begin(), replies.end(),
                   [](const annot::CommentInfo* a, const annot::CommentInfo* b) {
                     return std::pair{a->page, a->index} < std::pair{b->page, b->index};
                   });
  std::vector<std::string> states;
  states.reserve(replies.size());
  for (const annot::CommentInfo* reply : replies) states.push_back(*reply->state);
  // The states go in oldest first, so a later one can replace an earlier one. A comment without
  // state replies passes an empty list and still gets both keys.
  const annot::ReviewState state = annot::review_state(states);
  description["status"] = state.status ? json(*state.status) : json(nullptr);
  description["marked"] = state.marked;
}

// ---- Tools ----

JsonAnswer stamp_custom(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const render::PageInfo info = (*document)->pages().at(*page);

  auto rect = args::rect(args);
  if (!rect) return std::unexpected(rect.error());
  engine::Rect placement{};
  if (*rect) {
    if (args::member(args, "at"))
      return std::unexpected(ToolError::invalid("pass at (a point) or rect (a box), not both"));
    const auto& box = **rect;
    const double width = std::fabs(box[2] - box[0]);
    const double height = std::fabs(box[3] - box[1]);
    // The test is written as a negated "within range" so that NaN, which fails every comparison,
    // is refused too. The sides were taken as absolute values, so opposite corners may come in
    // either order: [110, 50, 10, 20] is 100 by 30.
    if (!(width >= kMinStampSide && width <= kMaxStampSide && height >= kMinStampSide &&
          height <= kMaxStampSide)) {
      // The message spells out both limits, so a change to kMinStampSide or kMaxStampSide must be
      // repeated here.
      return std::unexpected(ToolError::invalid(
          "rect must be [x0, y0, x1, y1] with each side at least 1 pt and at most 14400 pt"));
    }
    // The side check says nothing about position: a box 100 pt wide starting at x = 2000000 passes
    // it and is stopped here.
    for (const double value : box) {
      if (!(std::fabs(value) <= static_cast<double>(args::MAX_POINTS)))
        return std::unexpected(ToolError::invalid("rect must lie within ±1000000 points"));
    }
    placement = coords::rect_to_user(info, box);
  } else {
    auto at = args::point(args, "at");
    if (!at) return std::unexpected(at.error());
    if (!*at) return std::unexpected(ToolError::invalid("a stamp (its centre, or pass rect) needs `at`"));
    const auto& point = **at;
    if (!(std::fabs(point[0]) <= static_cast<double>(args::MAX_POINTS) &&
          std::fabs(point[1]) <= static_cast<double>(args::MAX_POINTS)))
      return std::unexpected(ToolError::invalid("at must lie within ±1000000 points"));
    const coords::PointF64 user = coords::point_to_user_f64(info, point[0], point[1]);
    // A point becomes a box of no size with both corners on it: (300, 400) in user space gives
    // {300, 400, 300, 400}. A box from `rect` has been held to at least 1 pt a side.
    placement = {user[0], user[1], user[0], user[1]};
  }

  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto input = assemble::read_input_file(session, *path);
  if (!input) return std::unexpected(input.error());
  const std::filesystem::path last = input->path.filename();
  const std::string file_name = last.empty() ? std::string() : outputs::display(last);

  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());
  // The default name ends at the first dot, unlike file_stem, which cuts at the last:
  // "seal.v2.png" gives "seal". Without a dot the whole file name is used, and a name the caller
  // passes is kept as it is.
  std::string stamp_name = *name ? std::string(**name) : file_name.substr(0, file_name.find('.'));

  auto file_page = args::opt_int(args, "file_page");
  if (!file_page) return std::unexpected(file_page.error());
  // Turns the 1-based `file_page` into a 0-based one: 3 becomes 2, while an absent value and
  // anything below 2 become 0. Testing before subtracting keeps zero and negative numbers from
  // wrapping into huge unsigned ones.
  const std::uint64_t picture_page =
      *file_page && **file_page >= 2 ? static_cast<std::uint64_t>(**file_page - 1) : 0;

  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(author.error());

  engine::EditOp::AddPictureStamp op;
  op.page = *page;
  op.rect = placement;
  // The file's bytes are moved, not copied, so input->bytes must not be read after this line.
  op.picture = engine::PictureSource{file_name, std::move(input->bytes), picture_page};
  op.stamp_name = std::move(stamp_name);
  op.author = *author ? std::string(**author) : std::string(kDefaultAuthor);
  return documents::apply_edit_tool(session, args, std::move(op));
}

}  // namespace vexa::automation::comments
