// What a tool answers and how the MCP server writes it back: the tool output
// (JSON values and PNG images), the tool result object of `tools/call`, the
// outcome of the batch tools, and the `tools/list` entry of a catalogue row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/catalogue.hpp"

namespace vexa::automation {

// One PNG file with its size in pixels.
struct PngImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PngImage&, const PngImage&) = default;
};

// One content item of a tool output.
using ToolItem = std::variant<nlohmann::json, PngImage>;

// The successful outcome of a tool handler: content items in answer order.
struct ToolOutput {
  std::vector<ToolItem> items;

  // An output of one JSON value.
  static ToolOutput of(nlohmann::json value) {
    ToolOutput out;
    out.items.emplace_back(std::move(value));
    return out;
  }
};

namespace conventions {

// Adds warning texts to a finished output: appended to the `warnings` array
// of the first JSON object item (an absent member starts empty, any other
// non-array value becomes the array's first element), or, when no item is a
// JSON object, as a new item {"warnings": [...]}. An empty list changes
// nothing.
ToolOutput merge_warnings(ToolOutput output, std::span<const std::string> warnings);

}  // namespace conventions

namespace json {

// The value as indented JSON text: one member or element per line, two
// spaces per level, a space after each colon, keys in byte order, `{}` and
// `[]` for empty containers, no final line break. Bytes that are not UTF-8
// are written as U+FFFD.
std::string to_pretty_text(const nlohmann::json& value);

}  // namespace json

namespace mcp {

// The tools that are not read-only but still listed as idempotent.
inline constexpr std::string_view IDEMPOTENT_TOOLS[] = {
    "doc_save",          "doc_export_text", "image_save",        "bookmark_export", "doc_optimize",
    "doc_export_images", "measure_export",  "doc_export_office", "doc_export_data", "doc_export_all_images",
};

// The tools whose answer reports failed runs in a `failed` count.
inline constexpr std::string_view BATCH_TOOLS[] = {"doc_batch", "command_batch"};

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string base64(std::span<const std::uint8_t> bytes);

// A JSON item whose compact text is longer than this many bytes is sent
// once, as compact text without structuredContent: a copy of a large answer
// would double what the client has to read.
inline constexpr std::size_t MAX_STRUCTURED_BYTES = 262'144;

// The successful tool result: {"content": [...], "isError": false} plus
// "structuredContent", the first JSON item that is an object, when there is
// one. JSON items become text items holding the pretty text, PNG items image
// items holding the Base64 data. A JSON item longer than
// MAX_STRUCTURED_BYTES as compact text becomes a text item holding that
// compact text, and is never the structuredContent (which is then left
// out, the protocol allowing it for tools without an output schema).
nlohmann::json tool_result(ToolOutput output);

// The tool result of a `tools/call` that succeeded: as tool_result, with
// isError true when the tool is a batch tool and one of its JSON object items
// holds a `failed` integer greater than 0.
nlohmann::json batch_outcome(std::string_view tool_name, ToolOutput output);

// The `tools/list` entry of a catalogue row: name, title, description,
// inputSchema and the annotations (title, readOnlyHint, destructiveHint,
// idempotentHint, openWorldHint false).
nlohmann::json tool_list_entry(const ToolEntry& entry);

}  // namespace mcp
}  // namespace vexa::automation
