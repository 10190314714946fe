/*
 * Lists the application's commands beside the tools that serve them, runs one command or a batch
 * of them through the tool dispatcher, and reports the state of open documents. A command id leads
 * to a catalogue row, whose name leads to the tool entry holding the input schema; the given
 * parameters are filtered against that schema before they are dispatched. A batch checks the shape
 * of its steps first, then passes them to command_run in order and records each outcome. Errors
 * travel as ToolError values in std::unexpected, except those of running batch steps, which become
 * entries of the answer.
 */
#include "automation/documents/command_tools.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/catalogue.hpp"
#include "automation/dispatcher.hpp"
#include "automation/documents/doc_info.hpp"
#include "automation/documents/documents.hpp"
#include "automation/tool_search.hpp"
#include "engine/commands.hpp"
#include "engine/vocabulary.hpp"

namespace vexa::automation::conventions {

using nlohmann::json;

namespace {

// The `doc` of a tool whose document is optional: absent or null gives
// none, else it is resolved as resolve_doc does.
std::expected<std::optional<std::uint64_t>, ToolError> optional_doc(const engine::Session& session,
                                                                    const json& args) {
  // A `doc` that does not resolve is an error and not the same as no document, so a wrong id is
  // refused instead of being answered as if none had been given.
  if (!args::member(args, "doc")) return std::nullopt;
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  return *id;
}

// Why an id names no command that a tool serves.
ToolError no_command_tool(std::string_view id) {
  // The reasons are tried in order: a command the engine knows but no tool serves, then a tool
  // name given in place of a command id, and last an id found in neither place.
  if (engine::find_command(id)) {
    return ToolError::failed_owned(
        fmt::format("command {} has no headless tool; see command_list", automation::quoted(id)));
  }
  if (const ToolEntry* tool = tools::find_tool(id)) {
    // A tool that serves a command can name the id to use instead; one without a command can only
    // be called directly.
    if (tool->command) {
      return ToolError::failed_owned(
          fmt::format("{} is a tool, not a command id; use the command id {}, or call the tool directly",
                      automation::quoted(id), automation::quoted(*tool->command)));
    }
    return ToolError::failed_owned(
        fmt::format("{} is a tool, not a command id; call it directly (command ids are in command_list)",
                    automation::quoted(id)));
  }
  return ToolError::failed_owned(
      fmt::format("unknown command id {}; see command_list", automation::quoted(id)));
}

// A step's `params`: absent or null is an empty object.
std::expected<json, ToolError> step_params(const json& step, std::string_view refusal) {
  const json* params = args::member(step, "params");
  if (!params) return json::object();
  if (!params->is_object()) return std::unexpected(ToolError::invalid(refusal));
  // Returned as a copy, because the step is const and command_run moves the values out of what it
  // gets.
  return *params;
}

}  // namespace

JsonAnswer command_list(engine::Session& session, const json& args) {
  auto doc = optional_doc(session, args);
  if (!doc) return std::unexpected(doc.error());
  auto filter = args::opt_str(args, "filter");
  if (!filter) return std::unexpected(filter.error());
  auto enabled_only = args::opt_bool(args, "enabled_only");
  if (!enabled_only) return std::unexpected(enabled_only.error());
  // An empty needle means no filtering, so a `filter` of "" lists the same commands as an absent
  // one.
  const std::string needle = *filter ? mcp::lower(**filter) : std::string();
  const bool only_enabled = enabled_only->value_or(false);

  json commands = json::array();
  for (const engine::CommandInfo& command : engine::command_catalogue()) {
    const bool enabled = session.command_enabled(command.id, *doc);
    if (only_enabled && !enabled) continue;
    std::string label = session.undo_redo_label(command.id, *doc);
    if (!needle.empty()) {
      // A substring match on lower-cased text; a command without a menu is matched by its id and
      // label alone.
      const bool found = mcp::lower(command.id).find(needle) != std::string::npos ||
                         mcp::lower(label).find(needle) != std::string::npos ||
                         (command.menu && mcp::lower(*command.menu).find(needle) != std::string::npos);
      if (!found) continue;
    }
    // A command that no tool serves stays in the list, with null for both `params` and `tool`.
    const ToolEntry* tool = tools::find_command(command.id);
    commands.push_back(json{
        {"enabled", enabled},
        {"id", command.id},
        {"label", std::move(label)},
        {"menu", command.menu ? json(*command.menu) : json(nullptr)},
        {"params", tool ? tool->input_schema : json(nullptr)},
        {"shortcut", command.shortcut ? json(engine::shortcut_text(*command.shortcut)) : json(nullptr)},
        {"tool", tool ? json(tool->name) : json(nullptr)},
    });
  }
  return json{{"commands", std::move(commands)}};
}

OutputAnswer command_run(engine::Session& session, const json& step) {
  auto id = args::require_str(step, "id");
  if (!id) return std::unexpected(id.error());
  const ToolEntry* row = tools::find_command(*id);
  if (!row) return std::unexpected(no_command_tool(*id));
  const ToolEntry* tool = tools::find_tool(row->name);
  if (!tool) return std::unexpected(ToolError::failed("command tool is unavailable"));
  auto params = step_params(step, "params must be an object");
  if (!params) return std::unexpected(params.error());

  const json& schema = tool->input_schema;
  const auto properties = schema.is_object() ? schema.find("properties") : schema.end();
  // Without a `properties` object there is nothing to judge the parameters by, so the call fails.
  // An empty `properties` passes, and then any parameter given is dropped with a warning.
  if (!schema.is_object() || properties == schema.end() || !properties->is_object()) {
    return std::unexpected(ToolError::failed("tool has no parameter schema"));
  }
  // Members of a JSON object are kept in key order, so both lists come out
  // ascending.
  std::vector<std::string> accepted;
  for (const auto& [name, value] : properties->items()) accepted.push_back(name);
  const std::string accepted_list = fmt::format("{}", fmt::join(accepted, ", "));

  json filtered = json::object();
  std::vector<std::string> warnings;
  for (auto& [name, value] : params->items()) {
    if (properties->contains(name)) {
      filtered[name] = std::move(value);
    } else {
      // If the tool accepts page and title and the step gives page and colour, page is passed on
      // and colour ends up in this warning, followed by the list "page, title".
      warnings.push_back(fmt::format("unknown param {} for {} (accepted: {})", automation::quoted(name), *id,
                                     accepted_list));
    }
  }

  // Missing parameters and wrong value types are not looked for here. When the call fails, its
  // error is returned alone, without the warnings gathered above.
  auto output = dispatch::call_tool(session, tool->name, std::move(filtered));
  if (!output) return std::unexpected(std::move(output.error()));
  return merge_warnings(std::move(*output), warnings);
}

JsonAnswer command_batch(engine::Session& session, const json& args) {
  const json* steps = args::member(args, "steps");
  // An empty array is accepted and gives zero counts and no results.
  if (!steps || !steps->is_array()) return std::unexpected(ToolError::invalid("steps must be an array"));
  if (steps->size() > MAX_BATCH_STEPS) {
    return std::unexpected(ToolError::invalid(
        fmt::format("a batch has at most {} steps ({} given); split it", MAX_BATCH_STEPS, steps->size())));
  }
  // Every step is checked before the first one runs.
  for (const json& step : *steps) {
    // Only the presence of `id` and the shape of `params` are checked here. An id that no tool
    // serves is found when its step runs, and by then earlier steps have already run.
    if (auto id = args::require_str(step, "id"); !id) return std::unexpected(id.error());
    if (auto params = step_params(step, "step params must be an object"); !params) {
      return std::unexpected(params.error());
    }
  }
  auto stop = args::opt_bool(args, "stop_on_error");
  if (!stop) return std::unexpected(stop.error());
  const bool stop_on_error = stop->value_or(true);

  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  json results = json::array();
  for (const json& step : *steps) {
    auto output = command_run(session, step);
    if (output) {
      json result = nullptr;
      for (const ToolItem& item : output->items) {
        // The first JSON item of the output becomes the step's result; an output without one gives
        // null.
        if (const json* value = std::get_if<json>(&item)) {
          result = *value;
          break;
        }
      }
      results.push_back(json{{"ok", true}, {"result", std::move(result)}});
      ++completed;
      continue;
    }
    results.push_back(json{{"ok", false}, {"error", output.error().fmt()}});
    ++failed;
    // Steps after the stop get no entry: if the third of five steps fails, completed is 2, failed
    // is 1 and results has three entries. With stop_on_error false there would be five.
    if (stop_on_error) break;
  }
  return json{{"completed", completed}, {"failed", failed}, {"results", std::move(results)}};
}

JsonAnswer doc_inspect(engine::Session& session, const json& args) {
  if (args::member(args, "doc")) {
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    return automation::json::doc_info_json(**document);
  }
  // Every open document in one answer: fewer entries of each list apiece,
  // so that a session of large documents still answers (doc_info pages
  // through one document's lists).
  json all = json::array();
  // The window applies to each document separately, so each entry of the answer carries its own
  // counts and truncated flag.
  const automation::json::ListWindow window{0, kInspectAllListLimit};
  for (const engine::OpenDocument& document : session.documents()) {
    all.push_back(automation::json::doc_info_json(document, window));
  }
  return json{{"documents", std::move(all)}};
}

}  // namespace vexa::automation::conventions
