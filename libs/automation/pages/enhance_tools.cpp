/*
 * Cleans up photographed and scanned pages: the caller's arguments are checked and given defaults,
 * the engine does the image work, and the answer describes the document as it stands afterwards.
 * The camera path also converts page corners, from the displayed page to the page's own
 * coordinates for the engine and back again for the answer. Both paths look the document up anew
 * after the engine call before reporting its state.
 */
#include "automation/pages/enhance_tools.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/scan/camera.hpp"
#include "engine/scan/camera_clean.hpp"
#include "engine/scan/scan_cleanup.hpp"

namespace vexa::automation {

using Json = nlohmann::json;
namespace {

constexpr std::int64_t kMaxLevel = 100;

// `level` 0..100 with its default.
std::expected<std::uint8_t, ToolError> level_arg(const Json& args, std::uint8_t absent) {
  auto level = args::opt_int(args, "level");
  if (!level) return std::unexpected(level.error());
  if (!*level) return absent;
  // The range is tested before the narrowing cast, which would otherwise let 300 through as 44.
  if (**level < 0 || **level > kMaxLevel)
    return std::unexpected(ToolError::invalid(fmt::format("level must be between 0 and 100, not {}", **level)));
  return static_cast<std::uint8_t>(**level);
}

Json one_based(const std::vector<std::uint64_t>& pages) {
  Json out = Json::array();
  for (std::uint64_t p : pages) out.push_back(p + 1);
  return out;
}

}  // namespace

namespace camera {

// Turns each corner into a fraction of the displayed page, undoes the page rotation on the
// fractions, and scales them onto the page box with y turned upwards. For a box of 612 by 792 at
// the origin, rotated by 90 and shown 792 wide, the displayed point (198, 0) gives fractions
// (0.25, 0), then (0, 0.75), and ends at (0, 198).
std::array<double, 8> corners_to_user_space(const std::array<double, 8>& corners, const render::PageInfo& page) {
  std::array<double, 8> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    // The lower limit on the size keeps a page of zero width or height from causing a division by
    // zero.
    float fx = static_cast<float>(corners[2 * k]) / std::max(page.width, 0.001f);
    float fy = static_cast<float>(corners[2 * k + 1]) / std::max(page.height, 0.001f);
    switch (page.rotation) {
      case 90: { const float t = fx; fx = fy; fy = 1 - t; break; }
      case 180: fx = 1 - fx; fy = 1 - fy; break;
      case 270: { const float t = fx; fx = 1 - fy; fy = t; break; }
      default: break;
    }
    out[2 * k] = static_cast<double>(page.x0 + fx * (page.x1 - page.x0));
    out[2 * k + 1] = static_cast<double>(page.y1 - fy * (page.y1 - page.y0));
  }
  return out;
}

JsonAnswer page_enhance_camera(engine::Session& session, const Json& args) {
  VEXA_TRY(page, pages::page_arg(session, args));
  VEXA_TRY(given, args::corners(args));
  VEXA_TRY(document, documents::resolve_doc(session, args));
  if (page >= document->page_count()) return std::unexpected(ToolError::failed("no such page"));
  const std::uint64_t id = document->id;
  // A copy, because the corners are converted back for the answer after the edit and must go
  // through the same page geometry that was used on the way in.
  const render::PageInfo info = document->pages()[page];
  engine::camera::Corners corners{};
  if (given) {
    corners = corners_to_user_space(*given, info);
  } else {
    // Detection runs only when no corners were given, and its result is used as it is, without
    // corners_to_user_space.
    auto found = engine::camera::detect_page_edges(session, id, page);
    if (!found)
      return std::unexpected(ToolError::failed(
          "the document's edges could not be found on this page: pass `corners` [x1, y1, x2, y2, x3, y3, x4, y4]"));
    corners = *found;
  }
  VEXA_TRY(level, level_arg(args, 0));
  VEXA_TRY(mode, args::opt_str(args, "mode"));
  const std::string_view word = mode.value_or("colour");
  engine::camera_clean::CameraLook look{};
  if (word == "original") {
    look = engine::camera_clean::CameraLook::Original;
  } else if (word == "colour") {
    look = engine::camera_clean::CameraLook::Colour;
  } else if (word == "greyscale") {
    look = engine::camera_clean::CameraLook::Greyscale;
  } else if (word == "bw") {
    look = engine::camera_clean::CameraLook::Bw;
  } else {
    return std::unexpected(
        ToolError::invalid(fmt::format("unknown mode {} (original, colour, greyscale, bw)", cut_for_message(word))));
  }
  auto enhanced = engine::camera::enhance_page(session, id, page, corners, look, level);
  if (!enhanced) return std::unexpected(ToolError::failed_owned(enhanced.error().fmt()));
  const engine::OpenDocument* after = session.find(id);
  if (!after) return std::unexpected(ToolError::failed("no such document"));
  Json answer = automation::json::document_state(*after);
  // Given and detected corners are both reported in display coordinates, so the caller can adjust
  // them and pass them in again.
  std::array<coords::PointF64, 4> points{};
  for (std::size_t k = 0; k < 4; ++k) points[k] = {corners[2 * k], corners[2 * k + 1]};
  Json numbers = Json::array();
  // JSON has no NaN or infinity, so such a coordinate is sent as null and the list keeps its
  // length.
  for (double v : coords::points_to_display_list({}, points, info, {}))
    numbers.push_back(std::isfinite(v) ? Json(v) : Json(nullptr));
  answer["corners"] = std::move(numbers);
  answer["detected"] = !given.has_value();
  return answer;
}

}  // namespace camera

namespace pages {

JsonAnswer page_enhance_scan(engine::Session& session, const Json& args) {
  // Parsed here just to learn whether `pages` is present; pages_arg does the real resolving.
  // Without it `chosen` stays empty, and the engine is given the empty list.
  VEXA_TRY(listed, args::opt_int_list(args, "pages"));
  std::vector<std::uint64_t> chosen;
  if (listed) {
    VEXA_TRY(resolved, pages_arg(session, args));
    chosen = resolved;
  }
  VEXA_TRY(level, level_arg(args, 50));
  VEXA_TRY(edge_shadows, args::opt_bool(args, "edge_shadows"));
  VEXA_TRY(despeckle, args::opt_bool(args, "despeckle"));
  // The switches follow the level unless they are given. The default level 50 turns edge shadows
  // on and despeckling off, 60 turns both on, and 0 turns both off.
  const engine::camera_clean::CleanOptions options{edge_shadows.value_or(level > 0), despeckle.value_or(level >= 60),
                                                   level};
  VEXA_TRY(document, documents::resolve_doc(session, args));
  const std::uint64_t id = document->id;
  auto report = engine::scan::clean_up_scans(session, id, chosen, options.pack());
  if (!report) return std::unexpected(ToolError::failed_owned(report.error().fmt()));
  VEXA_TRY(after, documents::resolve_doc(session, args));
  Json answer = automation::json::document_state(*after);
  answer["pages_cleaned"] = one_based(report->pages_cleaned);
  answer["images"] = report->images;
  answer["not_scanned"] = one_based(report->not_scanned);
  Json skipped = Json::array();
  for (const engine::scan::SkippedImage& s : report->skipped)
    skipped.push_back(Json{{"pages", one_based(s.pages)}, {"name", s.name}, {"reason", s.reason}});
  answer["skipped"] = std::move(skipped);
  return answer;
}

}  // namespace pages
}  // namespace vexa::automation
