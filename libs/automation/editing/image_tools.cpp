/*
 * Edits, saves and finds images by their number in the page's placement listing. image_edit and
 * image_save both start with image_arg, which checks the numbers and turns them into 0-based
 * indices; for an edit, image_action then builds the ImageOp that goes to apply_edit_tool.
 * image_hit works the other way, from a point to the numbers. Callers give coordinates on the
 * displayed page, and these are converted to the page's user space first.
 */
#include "automation/editing/image_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/page_listings.hpp"
#include "engine/edits/image_op.hpp"
#include "engine/edits/placements.hpp"

namespace vexa::automation::image_tools {

using nlohmann::json;

namespace {

// What image_arg hands on: indices, one less than the numbers in the arguments, and a document
// pointer that owns nothing.
struct ImageTarget {
  engine::OpenDocument* document = nullptr;
  std::uint64_t page = 0;   // 0-based
  std::uint64_t image = 0;  // 0-based
};

// `doc`, `page` and `image`: the image number must name one of the
// placements the page draws now.
std::expected<ImageTarget, ToolError> image_arg(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto number = args::require_int(args, "image");
  if (!number) return std::unexpected(number.error());
  // Listed anew on each call: after a delete or a change of order, a number from an older listing
  // may name another image.
  const auto placements = engine::list_page_placements(**document, *page);
  if (!placements) return std::unexpected(ToolError::failed(placements.error()));
  const std::size_t count = placements->size();
  // The test for less than 1 comes first, so the cast never sees a negative number. With no images
  // on the page, every number is refused.
  if (*number < 1 || static_cast<std::uint64_t>(*number) > count) {
    return std::unexpected(ToolError::invalid(
        fmt::format("image {} is out of range: page {} has {} images", *number, *page + 1, count)));
  }
  return ImageTarget{*document, *page, static_cast<std::uint64_t>(*number - 1)};
}

// `point`: exactly two finite numbers within ±1e9.
std::expected<std::array<double, 2>, ToolError> hit_point(const json& args) {
  const json* value = args::member(args, "point");
  const auto refused = [] {
    return std::unexpected(ToolError::invalid("point must contain two finite coordinates"));
  };
  if (value == nullptr || !value->is_array() || value->size() != 2) return refused();
  std::array<double, 2> point{};
  for (std::size_t i = 0; i < 2; ++i) {
    const json& item = (*value)[i];
    if (!item.is_number()) return refused();
    point[i] = item.get<double>();
    // A comparison with NaN is false, so the limit alone would let NaN through.
    if (!std::isfinite(point[i]) || std::abs(point[i]) > kMaxHitCoordinate) return refused();
  }
  return point;
}

// Exactly `N` numbers under `name`; none otherwise.
template <std::size_t N>
std::optional<std::array<double, N>> numbers_arg(const json& args, std::string_view name) {
  // An absent value, a wrong length and a non-numeric element all give none, so the caller can
  // word the refusal for its own action.
  const json* value = args::member(args, name);
  if (value == nullptr || !value->is_array() || value->size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!(*value)[i].is_number()) return std::nullopt;
    out[i] = (*value)[i].get<double>();
  }
  return out;
}

// A displayed rectangle as a user-space one, lower-left corner first.
edit::Rect rect_to_user(const render::PageInfo& page, const std::array<double, 4>& rect) {
  // The corners are sorted after conversion, since displayed y runs down and a rotation can swap
  // them. On an upright page 800 high at the origin, [10, 20, 110, 70] gives (10, 780) and (110,
  // 730), hence {10, 730, 110, 780}.
  const coords::PointF64 a = coords::point_to_user_f64(page, rect[0], rect[1]);
  const coords::PointF64 b = coords::point_to_user_f64(page, rect[2], rect[3]);
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

using engine::ImageOp;

// The image action with its arguments.
std::expected<ImageOp, ToolError> image_action(engine::Session& session, const json& args,
                                               const render::PageInfo& page) {
  auto action = args::require_str(args, "action");
  if (!action) return std::unexpected(action.error());
  const std::string_view name = *action;
  if (name == "move" || name == "crop") {
    const auto rect = numbers_arg<4>(args, "rect");
    if (!rect) {
      return std::unexpected(ToolError::invalid(
          name == "move" ? "move needs rect: 4 numbers" : "crop needs rect: 4 numbers, the part to keep"));
    }
    if (name == "move") return ImageOp{ImageOp::Move{rect_to_user(page, *rect)}};
    return ImageOp{ImageOp::Crop{rect_to_user(page, *rect)}};
  }
  if (name == "rotate") {
    auto quarters = args::opt_int(args, "quarters");
    if (!quarters) return std::unexpected(quarters.error());
    // Counter-clockwise quarters are the clockwise ones that make a full turn
    // with them.
    const std::int64_t turns = ((quarters->value_or(1) % 4) + 4) % 4;
    // So 5 gives 1, 4 gives 0, and -1 gives -1 + 4 = 3; a remainder in C++ keeps the sign of the
    // dividend, hence the added 4.
    return ImageOp{ImageOp::Rotate{static_cast<std::uint32_t>(turns)}};
  }
  if (name == "rotate_by") {
    const json* degrees = args::member(args, "degrees");
    if (degrees == nullptr || !degrees->is_number()) {
      return std::unexpected(ToolError::invalid("rotate_by needs degrees: a number (clockwise)"));
    }
    return ImageOp{ImageOp::RotateBy{degrees->get<double>()}};
  }
  if (name == "flip_horizontal" || name == "flip_vertical") {
    // On a page displayed on its side the page's own axes are exchanged.
    const bool sideways = page.rotation == 90 || page.rotation == 270;
    // Upright, flip_horizontal gives true; at 90 or 270 degrees it gives false and flip_vertical
    // gives true. At 180 degrees the axes keep their places.
    return ImageOp{ImageOp::Flip{(name == "flip_horizontal") != sideways}};
  }
  if (name == "replace") {
    auto path = args::require_str(args, "path");
    if (!path) return std::unexpected(path.error());
    // Read here, under the session's path policy, so an unreadable file ends the call before any
    // edit; the op carries the bytes, not just the path.
    auto bytes = access::read_input(PathPolicy::of(session), *path);
    if (!bytes) return std::unexpected(bytes.error());
    return ImageOp{ImageOp::Replace{std::string(*path), cos::ByteBuffer::adopt(std::move(*bytes))}};
  }
  if (name == "delete") return ImageOp{ImageOp::Delete{}};
  if (name == "transform") {
    const auto matrix = numbers_arg<6>(args, "matrix");
    if (!matrix)
      return std::unexpected(ToolError::invalid("transform needs matrix: 6 numbers [a, b, c, d, e, f]"));
    auto user = transform_to_user(page, *matrix);
    if (!user) return std::unexpected(user.error());
    return ImageOp{ImageOp::Transform{*user}};
  }
  if (name == "remove_crop") return ImageOp{ImageOp::RemoveCrop{}};
  using A = ImageOp::Arrangement;
  if (name == "bring_to_front") return ImageOp{ImageOp::Arrange{A::BringToFront}};
  if (name == "send_to_back") return ImageOp{ImageOp::Arrange{A::SendToBack}};
  if (name == "bring_forward") return ImageOp{ImageOp::Arrange{A::BringForward}};
  if (name == "send_backward") return ImageOp{ImageOp::Arrange{A::SendBackward}};
  return std::unexpected(ToolError::invalid(fmt::format("unknown action {}", cut_for_message(name))));
}

}  // namespace

std::expected<edit::Matrix, ToolError> transform_to_user(const render::PageInfo& page, const edit::Matrix& m) {
  // The factor by which the matrix scales areas. Only its size counts below, so a mirroring matrix
  // such as [-1, 0, 0, 1, 0, 0] is accepted.
  const double det = m[0] * m[3] - m[1] * m[2];
  const bool finite = std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
  // Finite entries can still overflow when multiplied, so the determinant gets its own finiteness
  // test.
  if (!finite || !std::isfinite(det) || std::fabs(det) < kMinTransformDeterminant) {
    return std::unexpected(
        ToolError::invalid("transform needs a finite matrix that keeps an area (a·d − b·c must not be 0)"));
  }
  // The extents keep their signs, so the divisions below also hold for a box with reversed
  // corners; the size test keeps those divisions away from zero.
  const float w = page.x1 - page.x0;
  const float h = page.y1 - page.y0;
  if (std::fabs(w) < coords::MIN_EXTENT || std::fabs(h) < coords::MIN_EXTENT) {
    return std::unexpected(ToolError::invalid("the page has no area to transform in"));
  }
  // Each corner goes to the displayed page, through the matrix there, and
  // back to user space.
  auto moved = [&](float x, float y) {
    const coords::PointF32 shown = coords::point_to_display(page, x, y);
    const double sx = shown[0], sy = shown[1];
    const auto tx = static_cast<float>(m[0] * sx + m[2] * sy + m[4]);
    const auto ty = static_cast<float>(m[1] * sx + m[3] * sy + m[5]);
    const coords::PointF32 user = coords::point_to_user(page, tx, ty);
    return std::array<double, 2>{user[0], user[1]};
  };
  // Three corners are enough because the mapping is affine: p0 gives the shift, p1 shows where the
  // width goes and p2 where the height goes.
  const auto p0 = moved(page.x0, page.y0);
  const auto p1 = moved(page.x1, page.y0);
  const auto p2 = moved(page.x0, page.y1);
  // Dividing by the extents gives the images of unit steps along x and y. With [1, 0, 0, 1, 10,
  // 20] on an upright 600 x 800 page at the origin, the corners land on (10, -20), (610, -20) and
  // (10, 780), so the result is [1, 0, 0, 1, 10, -20]: user-space y grows upward.
  const double nx = (p1[0] - p0[0]) / w, ny = (p1[1] - p0[1]) / w;
  const double sx = (p2[0] - p0[0]) / h, sy = (p2[1] - p0[1]) / h;
  // The shift must be that of the point (0, 0), not of the corner: with x0 = 100 and a plain move
  // by 10, p0[0] is 110 and 110 - 100 · 1 gives 10.
  const edit::Matrix user{nx, ny, sx, sy, p0[0] - page.x0 * nx - page.y0 * sx, p0[1] - page.x0 * ny - page.y0 * sy};
  // Large but finite entries can outgrow the float coordinates in `moved`, so the result is tested
  // again.
  if (!std::all_of(user.begin(), user.end(), [](double v) { return std::isfinite(v); })) {
    return std::unexpected(ToolError::invalid("the transform moves the image too far"));
  }
  return user;
}

// The image number is checked before the action is read, so a wrong one is refused before
// `replace` reads its file.
JsonAnswer image_edit(engine::Session& session, const json& args) {
  auto target = image_arg(session, args);
  if (!target) return std::unexpected(target.error());
  if (target->page >= target->document->page_count()) {
    return std::unexpected(ToolError::invalid("the page does not exist"));
  }
  auto op = image_action(session, args, target->document->pages()[target->page]);
  if (!op) return std::unexpected(op.error());
  return documents::apply_edit_tool(
      session, args, engine::EditOp::ImageOperation{target->page, target->image, std::move(*op)});
}

// The image is taken out first because its format decides the extension; the name is settled next,
// and writing comes last, once the checks have passed.
JsonAnswer image_save(engine::Session& session, const json& args) {
  auto target = image_arg(session, args);
  if (!target) return std::unexpected(target.error());
  auto file = engine::save_image_as(*target->document, target->page, target->image);
  if (!file) return std::unexpected(ToolError::failed_owned(std::move(file.error())));

  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  const PathPolicy policy = PathPolicy::of(session);
  std::string requested(*path);
  // A folder named by the path is refused as it stands: adding the extension
  // first would write a file beside it (or inside it, for "folder/").
  auto named = access::resolve_path(policy, requested, PathAccess::Write, true);
  if (!named) return std::unexpected(named.error());
  // The error_code form does not throw, and a path that does not exist yet is no folder and
  // passes.
  if (std::error_code ec; std::filesystem::is_directory(*named, ec)) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: is a folder, not a file", outputs::display(*named))));
  }
  // "scan" becomes "scan.png" for a png, while "scan.jpeg" stays as given. This must precede
  // check_named_output, so that the overwrite check is made on the final name.
  if (std::filesystem::path(requested).extension().empty()) requested += fmt::format(".{}", file->extension);
  // Written through its folder, opened beneath the session's fences, so the
  // path that was checked is the one written.
  auto output = access::check_named_output(policy, requested, overwrite->value_or(false));
  if (!output) return std::unexpected(output.error());
  const std::span<const std::uint8_t> bytes(file->bytes.data(), file->bytes.size());
  auto written = access::write_named(policy, *output, bytes);
  if (!written) return std::unexpected(written.error());
  // The path is the one written, so it can differ from the requested one by the added extension.
  return json{{"bytes", file->bytes.size()}, {"format", file->extension}, {"path", outputs::display(*written)}};
}

JsonAnswer image_hit(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto point = hit_point(args);
  if (!point) return std::unexpected(point.error());
  // The point is converted with the data of the page it was given for, so box and rotation are
  // taken into account before the placements are searched.
  const coords::PointF64 user =
      coords::point_to_user_f64((*document)->pages()[*page], (*point)[0], (*point)[1]);
  const auto placements = engine::list_page_placements(**document, *page);
  if (!placements) return std::unexpected(ToolError::failed(placements.error()));
  return json{{"images", automation::json::image_hits_json(*placements, {user[0], user[1]})},
              {"page", *page + 1}};
}

}  // namespace vexa::automation::image_tools
