// Rendering pages for tools: the session's table of render sessions, the
// image answer of a page rendering, and the tools page_render and
// render_preview.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::automation::pages {

// page_render's resolution: default and bounds, dots per inch.
inline constexpr double DEFAULT_DPI = 96;
inline constexpr double MAX_DPI = 600;
// render_preview's longest side: default and bounds, pixels.
inline constexpr std::int64_t DEFAULT_MAX_SIDE = 1024;
inline constexpr std::int64_t MAX_MAX_SIDE = 4096;

// The texts of the renderer's page warnings.
inline constexpr std::string_view BUDGET_WARNING = "content past the page's safety budget was skipped";
inline constexpr std::string_view FALLBACK_COLOUR_WARNING =
    "a colour that could not be computed was painted in a fallback colour";

// Brings the session of `entry` to `state`: made from `source` when it has
// none or `keep` is false, else brought from the state it showed by the
// objects that differ (made again from the bytes where that cannot be
// done); nothing when it shows `state` already.
render::RenderSession& follow_render_state(engine::RenderSessionEntry& entry,
                                           const engine::OpenDocument::RenderState& state,
                                           const render::RenderSource& source, bool keep = true);

// The document's render session: made from its current render bytes and
// view options on first use and kept while those bytes stay the same
// (compared by identity). "no such document" for an unknown id.
std::expected<render::RenderSession*, ToolError> cached_render_session(engine::Session& session,
                                                                       std::uint64_t id);

// The text of one warning kind.
std::string_view warning_text(std::uint8_t kind);

// A page rendering as a tool answer: the PNG, then {page, warnings} when the
// rendering reported warnings. A raster that does not encode fails with the
// encoder's message.
OutputAnswer render_warnings(const render::PageResult& result, std::uint64_t page_index);

// PNG bytes of an RGBA raster, or the encoder's message as a failure.
std::expected<std::vector<std::uint8_t>, ToolError> png_bytes(std::uint32_t width, std::uint32_t height,
                                                              std::span<const std::uint8_t> pixels);

OutputAnswer page_render(engine::Session& session, const nlohmann::json& args);
OutputAnswer render_preview(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
