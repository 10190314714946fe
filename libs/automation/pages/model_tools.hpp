// The 3-D model tool: `model_add` places a U3D or PRC model on a page as a
// 3-D annotation with a poster picture or a captioned placeholder.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "automation/handler.hpp"
#include "automation/tool_error.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace objects {

// The largest model read, in bytes (256 MiB).
inline constexpr std::uint64_t kMaxModelBytes = 268'435'456;

// Reads a model from an open file (its name shown as `shown`): a regular
// file larger than kMaxModelBytes is refused by its size before anything is
// read, the first bytes must be "U3D" and a zero byte or "PRC", and never
// more than kMaxModelBytes + 1 bytes are read, so a file that grows while
// it is read is still refused. Failures are of kind Failed.
std::expected<std::vector<std::uint8_t>, ToolError> model_3d(int fd, std::string_view shown);

}  // namespace objects

namespace model_tools {

// Answers the document state with `warnings`.
JsonAnswer model_add(engine::Session& session, const nlohmann::json& args);

}  // namespace model_tools
}  // namespace vexa::automation
