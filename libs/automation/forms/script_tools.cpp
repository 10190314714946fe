#include "automation/forms/script_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/tool_error.hpp"
#include "cos/utf8.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_scripts.hpp"
#include "engine/scripts/script_runs.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;

namespace {

// What one answer of these tools may hold, far below what an MCP client
// takes in one message, whatever a script printed or a document holds:
// js_run's result; each list of an answer (alerts, console lines, requests,
// errors), its entries counted as the JSON they are written as; the
// scripts js_document_scripts lists, the bytes of names and sources it
// shows in all and of each source, and the source it gives for one name.
constexpr std::size_t kMaxResultBytes = 65'536;
constexpr std::size_t kMaxListBytes = 262'144;
constexpr std::size_t kMaxListedScripts = 1'000;
constexpr std::size_t kMaxListingBytes = 1'048'576;
constexpr std::size_t kMaxListedSourceBytes = 16'384;
constexpr std::size_t kMaxFetchedSourceBytes = 1'048'576;

// The text cut to at most `limit` bytes at a character boundary, and
// whether it was cut.
std::pair<std::string, bool> cut_text(std::string text, std::size_t limit) {
  const std::size_t end = cos::utf8_cut(text, limit);
  if (end == text.size()) return {std::move(text), false};
  text.resize(end);
  return {std::move(text), true};
}

// The lists of an answer, each under its byte limit: from the first entry
// that would pass it, a list's entries are left out and counted, so what
// it keeps is its beginning, in order.
class OutputBudget {
 public:
  void push(json& list, json entry, std::string_view list_name) {
    Usage& usage = lists_[std::string(list_name)];
    const std::size_t bytes = entry.dump().size();
    if (usage.left_out > 0 || bytes > kMaxListBytes - usage.used) {
      ++usage.left_out;
      return;
    }
    usage.used += bytes;
    list.push_back(std::move(entry));
  }
  // Entries of the list that were left out before they reached the answer.
  void count_left_out(std::string_view list_name, std::uint64_t count) {
    if (count > 0) lists_[std::string(list_name)].left_out += count;
  }
  // {"console": 12, ...} for the lists that left entries out; empty when
  // none did.
  json left_out() const {
    json counts = json::object();
    for (const auto& [name, usage] : lists_)
      if (usage.left_out > 0) counts[name] = usage.left_out;
    return counts;
  }

 private:
  struct Usage {
    std::size_t used = 0;
    std::uint64_t left_out = 0;
  };
  std::map<std::string, Usage> lists_;
};

// `truncated`, and what was left out when it is true.
void note_truncation(json& answer, const OutputBudget& budget) {
  json left_out = budget.left_out();
  answer["truncated"] = !left_out.empty();
  if (!left_out.empty()) answer["left_out"] = std::move(left_out);
}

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
    case js::HostRequestKind::MailDoc:
      return json{{"mail", request.text}};
    case js::HostRequestKind::MenuItem:
      return json{{"menu", request.text}};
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
  OutputBudget budget;
  json console = json::array();
  json errors = json::array();
  for (std::string& notice : output.notices) budget.push(errors, std::move(notice), "errors");
  for (std::string& line : output.console) budget.push(console, std::move(line), "console");
  json answer{
      {"console", std::move(console)}, {"errors", std::move(errors)}, {"event", *event}, {"field", *field}};
  note_truncation(answer, budget);
  return answer;
}

JsonAnswer js_document_scripts(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto wanted = args::opt_str(args, "name");
  if (!wanted) return std::unexpected(wanted.error());
  std::vector<vexa::forms::DocumentScript> all = engine::forms::document_scripts(**document);

  // One script by its name: its whole source, within the fetch limit.
  if (*wanted) {
    const auto found = std::ranges::find(all, **wanted, &vexa::forms::DocumentScript::name);
    if (found == all.end()) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("there is no document script named {} (see js_document_scripts)", quoted(**wanted))));
    }
    const std::size_t bytes = found->script.size();
    auto [source, cut] = cut_text(std::move(found->script), kMaxFetchedSourceBytes);
    return json{{"bytes", bytes},
                {"name", std::move(found->name)},
                {"script", std::move(source)},
                {"truncated", cut}};
  }

  // Every script (up to the list's limit) with its length and the start of
  // its source; `name` fetches a source the list cut.
  json scripts = json::array();
  std::size_t left = kMaxListingBytes;
  for (std::size_t i = 0; i < all.size() && i < kMaxListedScripts && all[i].name.size() <= left; ++i) {
    vexa::forms::DocumentScript& entry = all[i];
    const std::size_t bytes = entry.script.size();
    left -= entry.name.size();
    auto [source, cut] = cut_text(std::move(entry.script), std::min(left, kMaxListedSourceBytes));
    left -= source.size();
    scripts.push_back(json{{"bytes", bytes},
                           {"name", std::move(entry.name)},
                           {"script", std::move(source)},
                           {"truncated", cut}});
  }
  const bool truncated = scripts.size() < all.size();
  return json{{"script_count", all.size()}, {"scripts", std::move(scripts)}, {"truncated", truncated}};
}

JsonAnswer js_set_document_script(engine::Session& session, const json& args) {
  auto name = args::require_str(args, "name");
  if (!name) return std::unexpected(name.error());
  if (name->empty()) return std::unexpected(ToolError::invalid("name must not be empty"));
  auto script = script_arg(args);
  if (!script) return std::unexpected(script.error());

  // Deleting a script the document does not have changes nothing: it is
  // refused, not recorded as a step.
  if (!*script) {
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    const std::vector<vexa::forms::DocumentScript> all = engine::forms::document_scripts(**document);
    if (std::ranges::find(all, *name, &vexa::forms::DocumentScript::name) == all.end()) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("there is no document script named {} (see js_document_scripts)", quoted(*name))));
    }
  }
  engine::EditOp::SetDocumentScript change{std::string(*name), std::move(*script)};
  auto applied = documents::apply_edit_tool(session, args, std::move(change));
  if (!applied) return std::unexpected(applied.error());
  // The scripts as js_document_scripts lists them after the change.
  json listing{{"doc", args.at("doc")}};
  return js_document_scripts(session, listing);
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
  // The document's own scripts run first and print into the same lists, so
  // every list is bounded here, whoever filled it.
  OutputBudget budget;
  json document_errors = json::array();
  for (std::string& error : outcome->script_errors)
    budget.push(document_errors, std::move(error), "document_errors");
  json alerts = json::array();
  for (const js::Message& message : outcome->messages) {
    budget.push(alerts,
                json{{"buttons", buttons_name(message.buttons)},
                     {"icon", icon_name(message.icon)},
                     {"message", message.text},
                     {"title", optional_text(message.title)}},
                "alerts");
  }
  json console = json::array();
  for (std::string& line : outcome->console) budget.push(console, std::move(line), "console");
  json requests = json::array();
  for (const js::HostRequest& request : outcome->requests)
    budget.push(requests, request_json(request), "requests");
  // The script host's own recording limits cut the lists before they came
  // here; those entries are missing from the answer too.
  budget.count_left_out("alerts", outcome->left_out.messages);
  budget.count_left_out("console", outcome->left_out.console);
  budget.count_left_out("requests", outcome->left_out.requests);

  json result = nullptr;
  bool result_cut = false;
  std::size_t result_bytes = 0;
  if (outcome->result) {
    result_bytes = outcome->result->size();
    auto [text, cut] = cut_text(std::move(*outcome->result), kMaxResultBytes);
    result = std::move(text);
    result_cut = cut;
  }
  json answer{{"alerts", std::move(alerts)},
              {"console", std::move(console)},
              {"document_errors", std::move(document_errors)},
              {"error", optional_text(outcome->error)},
              {"requests", std::move(requests)},
              {"result", std::move(result)}};
  note_truncation(answer, budget);
  if (result_cut) {
    answer["truncated"] = true;
    answer["result_bytes"] = result_bytes;
  }
  return answer;
}

JsonAnswer js_enabled(engine::Session& session, const json& args) {
  auto enabled = args::opt_bool(args, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  if (*enabled) session.javascript_off = !**enabled;
  // One setting for the session: scripts run (the opening scripts of the
  // documents opened from now on, field scripts, js_run) until it is off.
  return json{{"enabled", !session.javascript_off}};
}

}  // namespace vexa::automation::form_tools
