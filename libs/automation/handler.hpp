// What a tool handler answers: one JSON value (the dispatcher wraps it as the
// output's single item) or a finished output, else a tool error.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "automation/tool_error.hpp"
#include "automation/tool_result.hpp"

namespace vexa::automation {

using JsonAnswer = std::expected<nlohmann::json, ToolError>;
using OutputAnswer = std::expected<ToolOutput, ToolError>;

}  // namespace vexa::automation
