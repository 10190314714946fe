// comment_edit: the changes asked for, each one edit operation on the
// named comment, applied alone or together as one undo step.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "automation/comments/comment_args.hpp"
#include "automation/comments/comment_tools.hpp"
#include "automation/comments/comments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::comments {
namespace {

using Json = nlohmann::json;
using engine::EditOp;
template <class T>
using Read = args::Read<T>;

constexpr std::string_view NOTHING_TO_CHANGE =
    "nothing to change: pass contents, color, opacity, fill_opacity, text_opacity, width, fill, "
    "border_color, "
    "border_shape, font_size, rect, move or points";
// Covers only a list that is not an array; args::points refuses a bad element with its own copy of
// this text, so the two must be changed together to stay alike.
constexpr std::string_view POINTS_REFUSAL =
    "points must be an array of [x, y] points (a line's two ends, or every corner)";

// The label of several changes made in one step.
constexpr std::string_view EDIT_LABEL = "Edit comment";

annot::Rgb rgb(const Color& color) { return annot::Rgb{color.red, color.green, color.blue}; }

// A colour argument that may also be one word meaning "none" (compared
// without regard to ASCII case): absent gives nothing, the word an empty
// colour.
Read<std::optional<engine::Colour>> colour_or_word(const Json& args, std::string_view name,
                                                   std::string_view none_word) {
  // The result has three states: no value leaves the colour alone, an empty Colour asks for none,
  // and a filled one sets it. none_word must be passed in lower case, since only the argument is
  // lower-cased.
  auto text = args::opt_str(args, name);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  if (args::ascii_lower(**text) == none_word) return engine::Colour{};
  auto color = args::color(**text);
  if (!color) return std::unexpected(std::move(color.error()));
  return engine::Colour{rgb(*color)};
}

// A rectangle stored for a comment that keeps upright on a turned page:
// the displayed rectangle's top-left corner stays put and its sides turn
// with the page.
annot::Rect upright_rect(const coords::RectF64& r, std::uint16_t rotation) {
  const double w = r[2] - r[0];
  const double h = r[3] - r[1];
  // In each turned case the displayed top-left corner becomes the result's own top-left in user
  // space. At 90 degrees, {100, 200, 150, 300} has w 50 and h 100; its displayed top-left is (100,
  // 200), and the result {100, 150, 200, 200} hangs from that point with its sides swapped.
  switch (rotation) {
    case 90:
      return {r[0], r[1] - w, r[0] + h, r[1]};
    case 180:
      return {r[2], r[1] - h, r[2] + w, r[1]};
    case 270:
      return {r[2], r[3] - w, r[2] + h, r[3]};
    default:
      return r;
  }
}

}  // namespace

// Turns the arguments into a list of operations and applies nothing until every argument has
// passed, so a bad value read late leaves the comment unchanged. Operations are queued in the
// order of this code, not of the JSON keys.
JsonAnswer comment_edit(engine::Session& session, const Json& args) {
  auto place = comment_ref(session, args);
  if (!place) return std::unexpected(std::move(place.error()));
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(std::move(document.error()));
  const render::PageInfo info = (*document)->pages().at(place->page);
  const std::uint64_t page = place->page;
  const std::uint64_t index = place->index;
  std::vector<EditOp> ops;

  // Naming the namespace works although the parameter is also called args: before ::, lookup
  // considers only namespaces, types and templates. An empty string is still a change and is
  // queued.
  if (const Json* contents = args::member(args, "contents")) {
    if (!contents->is_string()) return std::unexpected(args::type_error("contents", args::A_STRING));
    ops.emplace_back(EditOp::SetCommentText{page, index, contents->get<std::string>()});
  }

  EditOp::SetLineStyle line_style{page, index};
  if (const Json* color = args::member(args, "color")) {
    if (!color->is_string()) return std::unexpected(args::type_error("color", args::A_STRING));
    auto parsed = args::color(color->get_ref<const std::string&>());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    line_style.colour = rgb(*parsed);
  }
  auto opacity = args::opacity(args, "opacity");
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  line_style.opacity = *opacity;
  auto width = args::line_width(args);
  if (!width) return std::unexpected(std::move(width.error()));
  line_style.width = *width;
  // Colour, opacity and width share one operation, and the ones not given stay empty in it. The
  // test asks for presence, not value, so a width of 0 counts.
  if (line_style.colour || line_style.opacity || line_style.width) {
    ops.emplace_back(std::move(line_style));
  }

  auto fill = colour_or_word(args, "fill", "none");
  if (!fill) return std::unexpected(std::move(fill.error()));
  // For "none" the outer optional is set and holds an empty Colour, so the operation is still
  // queued.
  if (*fill) ops.emplace_back(EditOp::SetFillColour{page, index, **fill});

  // The clearing word here is "text"; "none" would go to args::color and be refused.
  auto border = colour_or_word(args, "border_color", "text");
  if (!border) return std::unexpected(std::move(border.error()));
  if (*border) ops.emplace_back(EditOp::SetBorderColour{page, index, **border});

  auto shape = args::border_shape(args);
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (*shape) ops.emplace_back(EditOp::SetBorderShape{page, index, **shape});

  auto fill_opacity = args::opt_number(args, "fill_opacity");
  if (!fill_opacity) return std::unexpected(std::move(fill_opacity.error()));
  auto text_opacity = args::opt_number(args, "text_opacity");
  if (!text_opacity) return std::unexpected(std::move(text_opacity.error()));
  for (const std::optional<double>& value : {*fill_opacity, *text_opacity}) {
    if (value && !(*value >= 0 && *value <= 1)) {
      return std::unexpected(ToolError::invalid("fill_opacity and text_opacity are 0–1"));
    }
  }
  if (*fill_opacity || *text_opacity) {
    ops.emplace_back(EditOp::SetOpacity{page, index, *fill_opacity, *text_opacity});
  }

  auto font_size = args::opt_number(args, "font_size");
  if (!font_size) return std::unexpected(std::move(font_size.error()));
  if (*font_size) {
    // Both limits are allowed. The message spells them out as text, so it must change with the
    // constants.
    if (!(**font_size >= annot::kMinFontSize && **font_size <= annot::kMaxFontSize)) {
      return std::unexpected(ToolError::invalid("font_size must be 1–400 pt"));
    }
    ops.emplace_back(EditOp::SetFontSize{page, index, **font_size});
  }

  auto rect = args::rect(args);
  if (!rect) return std::unexpected(std::move(rect.error()));
  if (*rect) {
    auto checked = args::coordinates(**rect, "rect");
    if (!checked) return std::unexpected(std::move(checked.error()));
    const coords::RectF64 user = coords::rect_to_user(info, *checked);
    bool upright = false;
    // Without a match upright stays false and the rectangle is used as converted.
    for (const annot::CommentInfo& comment : (*document)->comments()) {
      if (comment.page == page && comment.index == index) upright = comment.no_rotate;
    }
    ops.emplace_back(EditOp::ResizeComment{page, index, upright ? upright_rect(user, info.rotation) : user});
  }

  auto move = args::point(args, "move");
  if (!move) return std::unexpected(std::move(move.error()));
  if (*move) {
    auto checked = args::coordinates(**move, "move");
    if (!checked) return std::unexpected(std::move(checked.error()));
    // A displacement is not a point, so converting it alone would include the page's offset.
    // Subtracting the converted origin removes it: on a page mapping (x, y) to (x, 792 - y), [10,
    // 5] gives (10, 787) minus (0, 792), which is (10, -5).
    const coords::PointF64 to = coords::point_to_user_f64(info, (*checked)[0], (*checked)[1]);
    const coords::PointF64 origin = coords::point_to_user_f64(info, 0, 0);
    ops.emplace_back(EditOp::MoveComment{page, index, to[0] - origin[0], to[1] - origin[1]});
  }

  if (const Json* list = args::member(args, "points")) {
    if (!list->is_array()) return std::unexpected(ToolError::invalid(POINTS_REFUSAL));
    auto points = args::points(*list, info);
    if (!points) return std::unexpected(std::move(points.error()));
    std::vector<annot::Point> moved;
    moved.reserve(points->size());
    for (const auto& p : *points) moved.push_back(annot::Point{p[0], p[1]});
    ops.emplace_back(EditOp::MoveCommentPoints{page, index, std::move(moved)});
  }

  // Reached only after every argument has passed, so a faulty one reports its own error and not
  // this.
  if (ops.empty()) return std::unexpected(ToolError::invalid(NOTHING_TO_CHANGE));
  // A single change is sent bare, without the common label. In a batch the operations keep their
  // queued order, so a resize is listed before a move.
  if (ops.size() == 1) return documents::apply_edit_tool(session, args, std::move(ops.front()));
  return documents::apply_edit_tool(session, args, EditOp::Batch{std::string(EDIT_LABEL), std::move(ops)});
}

}  // namespace vexa::automation::comments
