// The printing of one tool call's results and the error shapers of the run
// family (run, and batch which prints the same way).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "automation/tool_error.hpp"
#include "automation/tool_result.hpp"
#include "engine/session.hpp"
#include "json.hpp"
#include "run.hpp"

namespace vexa::cli::run {

inline constexpr std::string_view kCommandName = "run";

// The compact summary printed for an image result that is not written.
Json image_summary(std::uint64_t bytes, std::uint32_t width, std::uint32_t height);

// Writes an image to `out`, resolved for writing beneath the session's root;
// answers {height, image: the written path, width} or the write error's text.
std::expected<Json, std::string> write_image_file(engine::Session& session, const std::string& out,
                                                  const automation::PngImage& image);

// Prints every content item of the output in order: JSON values indented,
// images as their summary, or written to `out` and shown as the written file.
Outcome print_results(Console& console, engine::Session& session, const automation::ToolOutput& output,
                      const std::optional<std::string>& out);

// "unknown tool {}" for an unknown tool, the message for the other kinds.
std::string tool_error_text(const automation::ToolError& error);
// "step {} ({}): {}" with the 1-based step, the tool and the error's text.
std::string step_error(std::size_t index, std::string_view tool, const automation::ToolError& error);
// A message error put in the step's context; a write error of standard
// output passes unchanged.
Error step_context(std::size_t index, std::string_view tool, Error error);

// The JSON value of a key=value word's value text: the text read as one
// JSON value when it is one, else the text as a string.
Json argument_value(std::string_view text);

}  // namespace vexa::cli::run

namespace vexa::cli::batch {

// Whether a doc_batch output counts failed files: a JSON object item whose
// `failed` is an integer above 0.
bool has_failed_files(const std::vector<automation::ToolItem>& items);

}  // namespace vexa::cli::batch
