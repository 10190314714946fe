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

// Binds `name` to the value of an expected result, or returns the result's
// error from the enclosing function, so that a handler reading many
// arguments keeps one line per argument: VEXA_TRY(page, pages::page_arg(...));
#define VEXA_TRY(name, ...)                                                   \
  auto name##_tried = (__VA_ARGS__);                                          \
  if (!name##_tried) return std::unexpected(std::move(name##_tried.error())); \
  auto& name = *name##_tried
