#include "automation/forms/script_tools.hpp"

#include <optional>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents.hpp"
#include "automation/edit_apply.hpp"
#include "engine/edit_op.hpp"
#include "engine/form_scripts.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;

namespace {

// `script`: absent or null is none; anything but a string is refused.
std::expected<std::optional<std::string>, ToolError> script_arg(const json& args) {
  auto script = args::opt_str(args, "script");
  if (!script) return std::unexpected(script.error());
  if (!*script) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**script));
}

}  // namespace

JsonAnswer form_set_script(engine::Session& session, const json& args) {
  auto field = args::require_str(args, "field");
  if (!field) return std::unexpected(field.error());
  auto event = args::require_str(args, "event");
  if (!event) return std::unexpected(event.error());
  auto script = script_arg(args);
  if (!script) return std::unexpected(script.error());

  engine::EditOp::SetFieldScript change{std::string(*field), std::string(*event), std::move(*script)};
  auto applied = documents::apply_edit_tool(session, args, std::move(change));
  if (!applied) return std::unexpected(applied.error());
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  engine::scripts::ScriptOutput output = engine::scripts::take_script_output(session, *id);
  return json{{"console", std::move(output.console)},
              {"errors", std::move(output.messages)},
              {"event", *event},
              {"field", *field}};
}

JsonAnswer js_document_scripts(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  json scripts = json::array();
  for (vexa::forms::DocumentScript& entry : engine::forms::document_scripts(**document)) {
    scripts.push_back(json{{"name", std::move(entry.name)}, {"script", std::move(entry.script)}});
  }
  return json{{"scripts", std::move(scripts)}};
}

JsonAnswer js_set_document_script(engine::Session& session, const json& args) {
  auto name = args::require_str(args, "name");
  if (!name) return std::unexpected(name.error());
  auto script = script_arg(args);
  if (!script) return std::unexpected(script.error());

  engine::EditOp::SetDocumentScript change{std::string(*name), std::move(*script)};
  auto applied = documents::apply_edit_tool(session, args, std::move(change));
  if (!applied) return std::unexpected(applied.error());
  return js_document_scripts(session, args);
}

}  // namespace vexa::automation::form_tools
