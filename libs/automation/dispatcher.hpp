// The tool dispatcher: runs a named tool for the MCP server, and the method
// handlers of `tools/list`, `tools/call` and the resource methods on top of
// it.
//
// Tools gain their handlers one by one. PENDING_TOOLS (pending_tools.hpp) is
// the one list of the catalogue tools without a handler; each is answered
// with a failure "{tool}: this tool is not available yet", so an agent sees a
// plain failure rather than a false success or an unknown name.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/catalogue.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "automation/tool_error.hpp"
#include "automation/tool_result.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace dispatch {

// The names of the tools that have a handler, in byte order.
std::vector<std::string_view> routed_tools();

// Whether `name` has a handler.
bool has_handler(std::string_view name);

// Runs the tool `name` with `arguments`: null counts as an empty object and
// any other non-object is refused ("arguments must be a JSON object"); a
// name outside the catalogue is UnknownTool; argument names outside the
// tool's schema ("{tool}: unknown argument {} (expected: {})") and absent
// required arguments ("{tool}: missing argument {}") are refused; then the
// tool's handler runs. A catalogue tool in PENDING_TOOLS fails with "{tool}:
// this tool is not available yet".
std::expected<ToolOutput, ToolError> call_tool(engine::Session& session, std::string_view name,
                                               nlohmann::json arguments);

}  // namespace dispatch

namespace mcp {

// The allowed argument names of the two meta tools of compact mode.
inline constexpr std::string_view TOOL_SEARCH_ARGUMENTS[] = {"query", "category", "name"};
inline constexpr std::string_view TOOL_CALL_ARGUMENTS[] = {"name", "arguments"};

// Checks the member names of `arguments` (an object; any other value passes)
// in key order against `allowed`: nothing when every name is allowed, else
// "{tool}: unknown argument {quoted key} (expected: {allowed, joined by ", "})"
// for the first name that is not.
std::optional<std::string> check_argument_names(std::string_view tool_name, const nlohmann::json& arguments,
                                                std::span<const std::string_view> allowed);

// check_argument_names against the member names of the tool's schema
// `properties` (none when the schema has no such object), in name order.
std::optional<std::string> check_tool_arguments(const ToolEntry& row, const nlohmann::json& arguments);

// The `tools/list` entries of the two meta tools.
nlohmann::json tool_search_entry();
nlohmann::json tool_call_entry();

// The meta tool `tool_search`: the answer object, or the refusal message.
std::expected<nlohmann::json, std::string> tool_search(const nlohmann::json& arguments);

// The meta tool `tool_call`: the name and arguments of the tool to run
// (arguments null when absent or null), or the refusal message.
std::expected<std::pair<std::string, nlohmann::json>, std::string> tool_call(const nlohmann::json& arguments);

// The method handlers of the MCP server over one server session.
class Dispatcher final : public McpHandlers {
 public:
  explicit Dispatcher(std::unique_ptr<engine::Session> session) : session_(std::move(session)) {}

  MethodOutcome list_tools(bool compact) override;
  MethodOutcome call_tool(bool compact, const std::string& name, nlohmann::json arguments) override;
  MethodOutcome list_resources() override;
  MethodOutcome read_resource(const std::string& uri) override;
  // The `tools/list` result of each mode and the `resources/templates/list`
  // result (the inherited fixed table), each written once per process on
  // first use.
  const std::string* fixed_result_text(std::string_view method, bool compact) override;

  engine::Session& session() { return *session_; }

 private:
  std::unique_ptr<engine::Session> session_;
};

}  // namespace mcp
}  // namespace vexa::automation
