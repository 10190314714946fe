/*
 * Turns tool output into the JSON objects of the MCP protocol. A ToolOutput is taken by value and
 * its items are moved along: merge_warnings can extend it, then batch_outcome looks for failures
 * and hands it to tool_result, which writes each item as a content entry in order. Catalogue rows
 * take a separate path through tool_list_entry.
 */
#include "automation/tool_result.hpp"

#include <algorithm>
#include <utility>

namespace vexa::automation {

using Json = nlohmann::json;

namespace conventions {

ToolOutput merge_warnings(ToolOutput output, std::span<const std::string> warnings) {
  if (warnings.empty()) return output;
  for (auto& item : output.items) {
    auto* value = std::get_if<Json>(&item);
    // Images, arrays and plain values cannot carry a member, so the search goes on to the next
    // item.
    if (value == nullptr || !value->is_object()) continue;
    Json list = Json::array();
    if (auto it = value->find("warnings"); it != value->end()) {
      if (it->is_array()) {
        list = std::move(*it);
      } else {
        // A lone value is kept as the first element: "a" merged with the warning "b" gives ["a",
        // "b"].
        list.push_back(std::move(*it));
      }
    }
    for (const auto& text : warnings) list.push_back(text);
    (*value)["warnings"] = std::move(list);
    // Returning here keeps the warnings in one item even when several are objects.
    return output;
  }
  Json list = Json::array();
  for (const auto& text : warnings) list.push_back(text);
  Json added = Json::object();
  added["warnings"] = std::move(list);
  output.items.emplace_back(std::move(added));
  return output;
}

}  // namespace conventions

namespace json {

std::string to_pretty_text(const Json& value) {
  try {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    // A value of the JSON model never makes the writer fail; an empty text
    // is the answer should it happen anyway.
    return {};
  }
}

}  // namespace json

namespace mcp {

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Integer division rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing low bytes count as zero bits. The single byte 0x4D gives the indexes 19 and 16,
    // hence "TQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Json tool_result(ToolOutput output) {
  Json content = Json::array();
  Json structured;
  // Means that the choice is settled, not that structured holds a value: an oversized object sets
  // it too.
  bool have_structured = false;
  for (auto& item : output.items) {
    Json entry = Json::object();
    if (auto* value = std::get_if<Json>(&item)) {
      entry["type"] = "text";
      std::string compact = value->dump(-1, ' ', false, Json::error_handler_t::replace);
      // The limit applies to the compact text, not the longer pretty one; exactly
      // MAX_STRUCTURED_BYTES still passes.
      if (compact.size() > MAX_STRUCTURED_BYTES) {
        // Sent once: the object found first is not structuredContent, and
        // none after it is either, so that the client never mistakes a
        // later, smaller item for the answer.
        entry["text"] = std::move(compact);
        // An oversized array or plain value leaves the choice open, so a later object can still
        // become structuredContent.
        if (value->is_object()) have_structured = true;
      } else {
        // The text has to be written before the move below, which empties the value.
        entry["text"] = automation::json::to_pretty_text(*value);
        if (!have_structured && value->is_object()) {
          structured = std::move(*value);
          have_structured = true;
        }
      }
    } else {
      // The variant has just two alternatives, so what is not JSON is an image here. Its width and
      // height are not sent.
      const auto& png = std::get<PngImage>(item);
      entry["type"] = "image";
      entry["mimeType"] = "image/png";
      entry["data"] = base64(png.bytes);
    }
    content.push_back(std::move(entry));
  }
  Json result = Json::object();
  result["content"] = std::move(content);
  result["isError"] = false;
  // Null means that no object was found or that the first was too large. An empty object is not
  // null and is still sent.
  if (!structured.is_null()) result["structuredContent"] = std::move(structured);
  return result;
}

namespace {

// A `failed` member that counts: an integer greater than 0 (1.0 is a
// floating-point value and does not count).
bool reports_failure(const Json& value) {
  if (!value.is_object()) return false;
  auto it = value.find("failed");
  if (it == value.end()) return false;
  // The unsigned test comes first because is_number_integer also accepts unsigned values, and one
  // above the int64_t range would read as negative.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() > 0;
  if (it->is_number_integer()) return it->get<std::int64_t>() > 0;
  return false;
}

}  // namespace

Json batch_outcome(std::string_view tool_name, ToolOutput output) {
  bool failed = false;
  // For other tools a `failed` member is ordinary data and leaves isError false.
  if (std::ranges::find(BATCH_TOOLS, tool_name) != std::end(BATCH_TOOLS)) {
    failed = std::ranges::any_of(output.items, [](const ToolItem& item) {
      const auto* value = std::get_if<Json>(&item);
      return value != nullptr && reports_failure(*value);
    });
  }
  // Moves the items out, so the failure check has to be finished by now.
  Json result = tool_result(std::move(output));
  result["isError"] = failed;
  return result;
}

Json tool_list_entry(const ToolEntry& entry) {
  // A read-only tool counts as idempotent without being listed in IDEMPOTENT_TOOLS.
  const bool idempotent =
      entry.read_only ||
      std::ranges::find(IDEMPOTENT_TOOLS, std::string_view(entry.name)) != std::end(IDEMPOTENT_TOOLS);
  Json annotations = Json::object();
  annotations["title"] = entry.title;
  annotations["readOnlyHint"] = entry.read_only;
  annotations["destructiveHint"] = entry.destructive;
  annotations["idempotentHint"] = idempotent;
  annotations["openWorldHint"] = false;
  Json listed = Json::object();
  listed["name"] = entry.name;
  listed["title"] = entry.title;
  listed["description"] = entry.description;
  listed["inputSchema"] = entry.input_schema;
  listed["annotations"] = std::move(annotations);
  return listed;
}

}  // namespace mcp
}  // namespace vexa::automation
