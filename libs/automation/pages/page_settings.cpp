/*
 * Turns the arguments of the page box and transition tools into edit operations and hands them to
 * the shared edit path. Both tools first settle which pages are meant, then check their options,
 * and only then apply a single operation, so an argument refused here leaves the document
 * unchanged. Options that are left out fall back to a reset of the box or to the transition's own
 * defaults.
 */
#include "automation/pages/page_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/json_values.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "organize/boxes.hpp"
#include "organize/transitions.hpp"

namespace vexa::automation::pages {

namespace {

// The angles a transition can run in, for the styles that have one.
constexpr std::array<std::int64_t, 5> kTransitionDirections{0, 90, 180, 270, 315};

// Every page of the document, or `pages` when given.
std::expected<std::vector<std::uint64_t>, ToolError> pages_or_all(engine::Session& session,
                                                                  const nlohmann::json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Only an absent `pages` means the whole document; an empty list goes to pages_arg, which
  // refuses it.
  if (args::member(args, "pages")) return pages_arg(session, args);
  std::vector<std::uint64_t> all((*document)->page_count());
  // Fills in the 0-based indexes that pages_arg would also answer: 0, 1, 2 for three pages.
  std::iota(all.begin(), all.end(), std::uint64_t{0});
  return all;
}

}  // namespace

using engine::EditOp;
using nlohmann::json;

// Works out one BoxChange from the arguments, applies it to the pages, then adds the resulting
// page sizes to the edit's answer.
JsonAnswer page_set_box(engine::Session& session, const json& args) {
  auto pages = pages_or_all(session, args);
  if (!pages) return std::unexpected(pages.error());
  organize::BoxKind kind = organize::BoxKind::Crop;
  if (const json* box = args::member(args, "box")) {
    if (!box->is_string()) return std::unexpected(args::type_error("box", args::A_STRING));
    const std::string& name = box->get_ref<const std::string&>();
    auto parsed = organize::parse_box_name(name);
    if (!parsed) return std::unexpected(ToolError::invalid(fmt::format("unknown box {}", automation::quoted(name))));
    kind = *parsed;
  }
  auto margins = args::rect4(args, "margins");
  if (!margins) return std::unexpected(margins.error());
  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());

  // The reset stands when neither margins nor rect is given; the branches below replace it.
  organize::BoxChange change = organize::BoxChange::reset();
  if (*margins && *rect) return std::unexpected(ToolError::invalid("pass margins or rect, not both"));
  if (*margins) {
    // The four margins are passed on in the order given and, unlike a rect, without any conversion
    // from display coordinates.
    const auto& m = **margins;
    change = organize::BoxChange::margins(m[0], m[1], m[2], m[3]);
  } else if (*rect) {
    // A rect is converted with the geometry of one page, so it cannot serve several. The test
    // counts list entries, so [2, 2] is refused too, as pages_arg keeps repeats.
    if (pages->size() != 1) {
      return std::unexpected(ToolError::invalid("rect applies to a single page; use margins for several"));
    }
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    const render::PageInfo& info = (*document)->pages()[pages->front()];
    const auto& r = **rect;
    // Two opposite corners are converted separately. The conversion can flip or swap the axes, so
    // the first corner need not stay the lower left one; the minimum and maximum below restore the
    // order. Corners that come out as (50, 700) and (200, 500) make the box 50, 500, 200, 700.
    const coords::PointF32 a =
        coords::point_to_user(info, static_cast<float>(r[0]), static_cast<float>(r[1]));
    const coords::PointF32 b =
        coords::point_to_user(info, static_cast<float>(r[2]), static_cast<float>(r[3]));
    change = organize::BoxChange::rect(std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                                       std::max(a[1], b[1]));
  }

  EditOp::SetPageBoxes op;
  // The list is moved out here, so `pages` must not be read after this line; the rect branch above
  // needs it first.
  op.pages = std::move(*pages);
  op.box = kind;
  op.change = change;
  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;
  // The document is looked up again after the edit so that the sizes describe its new state. They
  // cover the whole document, not just the changed pages, so a caller can index them by page.
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  json sizes = json::array();
  for (const render::PageInfo& info : (*document)->pages()) {
    sizes.push_back(
        json::array({automation::json::number_f32(info.width), automation::json::number_f32(info.height)}));
  }
  (*answer)["page_sizes"] = std::move(sizes);
  return answer;
}

// Builds the transition from default options, which stand for no transition, and fills in the
// style's options only when a style is named.
JsonAnswer page_transition_set(engine::Session& session, const json& args) {
  auto pages = pages_or_all(session, args);
  if (!pages) return std::unexpected(pages.error());
  organize::TransitionOptions transition;
  const json* style = args::member(args, "style");
  if (style != nullptr && !style->is_string()) {
    return std::unexpected(args::type_error("style", args::A_STRING));
  }
  // The options are checked whatever the style; without a style (or with
  // exactly "none") the transition is removed and they are not used.
  auto duration = args::opt_number_from(args, "duration", 0);
  if (!duration) return std::unexpected(duration.error());
  auto dimension = args::opt_str(args, "dimension");
  if (!dimension) return std::unexpected(dimension.error());
  if (*dimension && **dimension != "horizontal" && **dimension != "vertical") {
    return std::unexpected(ToolError::invalid(
        fmt::format("dimension must be horizontal or vertical, not {}", automation::quoted(**dimension))));
  }
  auto motion = args::opt_str(args, "motion");
  if (!motion) return std::unexpected(motion.error());
  if (*motion && **motion != "inward" && **motion != "outward") {
    return std::unexpected(ToolError::invalid(
        fmt::format("motion must be inward or outward, not {}", automation::quoted(**motion))));
  }
  // The outer optional tells whether `direction` was given, the inner one whether it is an angle.
  // Left out, the style's default stays; "none" stores an empty direction; 90 stores 90.
  std::optional<std::optional<std::uint16_t>> direction;
  if (const json* given = args::member(args, "direction")) {
    const std::optional<std::int64_t> degrees = args::as_integer(*given);
    if (*given == "none") {
      // Has to be emplace: assigning nullopt would empty the outer optional, and "none" would look
      // the same as an absent argument.
      direction.emplace(std::nullopt);
    } else if (degrees && std::ranges::find(kTransitionDirections, *degrees) != kTransitionDirections.end()) {
      // Only the listed angles get here, the largest being 315, so the narrowing cast loses
      // nothing.
      direction.emplace(static_cast<std::uint16_t>(*degrees));
    } else {
      return std::unexpected(ToolError::invalid("direction must be 0, 90, 180, 270, 315 or \"none\""));
    }
  }
  auto scale = args::opt_number_above(args, "scale", 0);
  if (!scale) return std::unexpected(scale.error());
  auto opaque = args::opt_bool(args, "opaque");
  if (!opaque) return std::unexpected(opaque.error());
  // The comparison is exact, so "None" with a capital counts as a style name and is passed on as
  // one.
  if (style != nullptr && *style != "none") {
    transition = organize::TransitionOptions(style->get<std::string>());
    // Each option overrides the value set by the constructor only when it was given. The two words
    // were checked above, so a false comparison can only mean "vertical" or "outward".
    if (*duration) transition.duration = static_cast<float>(**duration);
    if (*dimension) transition.horizontal = **dimension == "horizontal";
    if (*motion) transition.inward = **motion == "inward";
    if (direction) transition.direction = *direction;
    if (*scale) transition.scale = static_cast<float>(**scale);
    if (*opaque) transition.opaque = **opaque;
  }
  auto display = args::opt_number(args, "display");
  if (!display) return std::unexpected(display.error());
  // Set outside the style block, so a display time can be given while the transition is removed.
  // It must also come after that block, which replaces the whole `transition` object and would
  // discard it.
  if (*display) transition.display = static_cast<float>(**display);

  EditOp::SetTransitions op;
  op.pages = std::move(*pages);
  op.transition = std::move(transition);
  return documents::apply_edit_tool(session, args, std::move(op));
}

}  // namespace vexa::automation::pages
