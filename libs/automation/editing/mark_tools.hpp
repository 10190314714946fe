// The tools that put marks on the pages of an open document and take them
// off: headers and footers, watermarks, and the removal of one kind of mark
// from the whole document. Each call is one undoable step; the handlers only
// read and check arguments and fill in defaults and limits, the engine
// draws and removes.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "automation/handler.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::automation::documents {

// Limits of the mark arguments.
inline constexpr double MIN_MARK_SCALE = 0.01;
inline constexpr double MAX_MARK_SCALE = 1;
inline constexpr double MAX_MARK_OFFSET = 20000;
// A watermark's text size, in points: as large as added page text may be.
inline constexpr double MAX_WATERMARK_FONT_SIZE = 500;
// A header or footer margin, in points: the longest side a page may have.
inline constexpr double MAX_MARGIN = 14400;

// What every mark tool reads first, in this order: `doc`, `pages` (absent
// or null: every page) and `replace`.
struct MarkTarget {
  std::vector<std::uint64_t> pages;
  bool replace = false;
};
std::expected<MarkTarget, ToolError> mark_target(engine::Session& session, const nlohmann::json& args);

// A watermark's or background's `scale` (`fallback` when absent): more than
// 0 and at most MAX_MARK_SCALE as the schemas set it, else refused with
// "scale must be more than 0 and at most 1"; a scale below MIN_MARK_SCALE
// draws at that.
std::expected<double, ToolError> mark_scale(const nlohmann::json& args, double fallback);

// The picture of a watermark or background: `file` read through the
// session's fences, and `file_page` (absent, or below 2: the first page of
// a PDF). None when `file` is absent or null.
std::expected<std::optional<engine::PictureSource>, ToolError> picture_arg(const engine::Session& session,
                                                                           const nlohmann::json& args);

JsonAnswer doc_header_footer(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_watermark(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_remove_marks(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::documents
