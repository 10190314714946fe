#include "automation/forms/script_tools.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_scripts.hpp"
#include "engine/scripts/script_runs.hpp"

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

std::string_view icon_name(std::uint8_t icon) {
  static constexpr std::string_view kNames[] = {"error", "warning", "question", "status"};
  return icon < std::size(kNames) ? kNames[icon] : kNames[0];
}

std::string_view buttons_name(std::uint8_t buttons) {
  static constexpr std::string_view kNames[] = {"ok", "ok_cancel", "yes_no", "yes_no_cancel"};
  return buttons < std::size(kNames) ? kNames[buttons] : kNames[0];
}

// A request to the viewer as an object of one key.
json request_json(const js::HostRequest& request) {
  switch (request.kind) {
    case js::HostRequestKind::ResetForm:
      return json{{"reset", request.names}};
    case js::HostRequestKind::Print:
      return json{{"print", true}};
    case js::HostRequestKind::GoToPage:
      return json{{"page", request.page + 1}};
    case js::HostRequestKind::LaunchUrl:
      return json{{"url", request.text}};
    case js::HostRequestKind::SubmitForm:
      return json{{"submit", request.text}};
    case js::HostRequestKind::SetFocus:
      return json{{"focus", request.text}};
    case js::HostRequestKind::Beep:
      return json{{"beep", true}};
    case js::HostRequestKind::SaveAs:
      return json{{"save_as", true}};
    case js::HostRequestKind::ShowPanel:
      return json{{"panel", js::panel_name(request.panel)}};
  }
  return json{{"print", true}};
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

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
  // The errors are the notices form scripts left (failed scripts, refused
  // values); message boxes and requests are not reported here.
  engine::FormEffects output = engine::scripts::take_script_output(session, *id);
  return json{{"console", std::move(output.console)},
              {"errors", std::move(output.notices)},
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

JsonAnswer js_run(engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto script = args::require_str(args, "script");
  if (!script) return std::unexpected(script.error());
  auto field = args::opt_str(args, "field");
  if (!field) return std::unexpected(field.error());

  auto outcome = engine::scripts::run_javascript(session, *id, *script, *field);
  if (!outcome) return std::unexpected(ToolError::failed_owned(outcome.error().fmt()));
  json alerts = json::array();
  for (const js::Message& message : outcome->messages) {
    alerts.push_back(json{{"buttons", buttons_name(message.buttons)},
                          {"icon", icon_name(message.icon)},
                          {"message", message.text},
                          {"title", optional_text(message.title)}});
    case js::HostRequestKind::MailDoc:
      return json{{"mail", request.text}};
    case js::HostRequestKind::MenuItem:
      return json{{"menu", request.text}};
  }
  json requests = json::array();
  for (const js::HostRequest& request : outcome->requests) requests.push_back(request_json(request));
  return json{{"alerts", std::move(alerts)},
              {"console", std::move(outcome->console)},
              {"document_errors", std::move(outcome->script_errors)},
              {"error", optional_text(outcome->error)},
              {"requests", std::move(requests)},
              {"result", optional_text(outcome->result)}};
}

}  // namespace vexa::automation::form_tools
