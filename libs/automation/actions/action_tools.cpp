/*
 * Lists the built-in actions and runs one of them, or a list of steps from the caller, over a set
 * of files. action_run settles the steps and the output folder first, then takes the inputs one by
 * one: read, run through run_action_file, write. run_action_file gives each input a private
 * session, so nothing one file's steps leave behind reaches the next. An input that can't be read
 * or run becomes an error entry in the answer, and the loop goes on with the next.
 */
#include "automation/actions/action_tools.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"

namespace vexa::automation::documents {

namespace fs = std::filesystem;
using nlohmann::json;

// Failures come back as plain text, not as a ToolError, because action_run places them in the
// answer beside the file's path. The session is a local and ends with the call; what survives is
// the log and the saved bytes.
std::expected<ActionFileResult, std::string> run_action_file(const std::vector<engine::review::ActionStep>& steps,
                                                             std::string_view name, engine::SharedFile bytes) {
  engine::Session session;
  session.javascript_off = false;
  auto opened = automation::documents::open_document_bytes(session, name, std::nullopt, std::move(bytes));
  if (!opened) return std::unexpected(automation::documents::not_readable_pdf(opened.error()).message());
  std::uint64_t id = *opened;
  // Checked before the first step, so a read-only document fails with its own reason instead of
  // with whatever the first step would say.
  if (const engine::OpenDocument* document = session.find(id); document && !document->object_model) {
    return std::unexpected(document->read_only_reason.value_or("the document can't be edited"));
  }
  ActionFileResult result;
  for (const engine::review::ActionStep& step : steps) {
    // A fresh log for each step, appended to the result only after the step succeeds. A failing
    // step ends the run at once, and its label is put in front of the error to show where it
    // stopped.
    std::vector<std::string> log;
    auto ran = engine::review::run_action_steps(session, id, step, log);
    if (!ran) return std::unexpected(fmt::format("{}: {}", step.label(), ran.error().fmt()));
    // A step may answer another document id; the steps after it and the final save then work on
    // that one. An empty answer keeps the current id.
    if (*ran) id = **ran;
    for (std::string& line : log) result.log.push_back(std::move(line));
  }
  // Looked up again, because the steps may have changed the id or the record found before them.
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(std::string("the document was lost"));
  // A PDF signature covers byte ranges of the file, so a signed document is saved by appending;
  // rewriting it would break the signature. The state is asked after the steps, so it is the
  // finished document that decides.
  auto saved = document->is_signed() ? session.save_incremental(id) : session.document_bytes(id);
  if (!saved) return std::unexpected(saved.error().fmt());
  result.bytes = std::move(*saved);
  return result;
}

std::expected<engine::review::ActionStep, ToolError> action_step(const json& element) {
  // Yields empty text when the element is not an object, or when the member is absent or not a
  // string. Malformed elements thus reach the same lookup below instead of raising a JSON type
  // error.
  const auto text_of = [&](std::string_view key) -> std::string {
    if (!element.is_object()) return {};
    const auto found = element.find(key);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const std::string id = text_of("step");
  auto step = engine::review::action_step_from_id(id, text_of("arg"));
  if (!step) return std::unexpected(ToolError::invalid(fmt::format("unknown step {}", automation::quoted(id))));
  return *step;
}

}  // namespace vexa::automation::documents

namespace vexa::automation::action_tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Lowering ASCII letters keeps the length, so comparing sizes first is exact and spares two copies
// for most names.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && args::ascii_lower(a) == args::ascii_lower(b);
}

// `arg` is present in the object for every kind; null says that the kind takes none, whatever the
// step holds.
json action_step_json(const engine::review::ActionStep& step) {
  const bool takes = engine::review::action_kind_info(step.kind).takes_arg;
  return json{{"arg", takes ? json(step.arg) : json(nullptr)},
              {"step", std::string(engine::review::action_kind_info(step.kind).id)}};
}

}  // namespace

JsonAnswer action_list(engine::Session&, const json&) {
  json actions = json::array();
  for (const engine::review::ActionPreset& preset : engine::review::action_presets()) {
    json steps = json::array();
    for (const engine::review::ActionStep& step : preset.steps) steps.push_back(action_step_json(step));
    actions.push_back(json{{"description", preset.description}, {"name", preset.name}, {"steps", std::move(steps)}});
  }
  json kinds = json::array();
  for (const engine::review::ActionKindInfo& info : engine::review::kActionKinds) {
    kinds.push_back(json{{"label", std::string(info.label)}, {"step", std::string(info.id)}, {"takes_arg", info.takes_arg}});
  }
  return json{{"actions", std::move(actions)}, {"steps", std::move(kinds)}};
}

JsonAnswer action_run(engine::Session& session, const json& args) {
  if (!args.is_object() || args.empty()) return std::unexpected(ToolError::invalid("give action or steps"));
  engine::review::ActionPreset action;
  // `action` wins when both it and `steps` are given; `steps` is then not looked at.
  if (const json* named = args::member(args, "action"); named && !named->is_null()) {
    if (!named->is_string()) return std::unexpected(args::type_error("action", "a string"));
    const std::string wanted = named->get<std::string>();
    bool found = false;
    for (engine::review::ActionPreset& preset : engine::review::action_presets()) {
      if (same_ignoring_ascii_case(preset.name, wanted)) {
        action = std::move(preset);
        found = true;
        break;
      }
    }
    if (!found) return std::unexpected(ToolError::invalid(fmt::format("no built-in action {}", automation::quoted(wanted))));
  } else {
    const json* steps = args::member(args, "steps");
    if (!steps || !steps->is_array()) return std::unexpected(ToolError::invalid("give action or steps"));
    action.name = "Custom";
    // One bad element refuses the whole call before a file is read. An empty array is accepted,
    // and each input is then just opened and saved.
    for (const json& element : *steps) {
      VEXA_TRY(step, documents::action_step(element));
      action.steps.push_back(std::move(step));
    }
  }

  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(folder_text, args::require_str(args, "folder"));
  // The folder is made and opened beneath the fences before anything is read.
  VEXA_TRY(first_open, access::open_output_dir(policy, folder_text));
  (void)first_open;
  VEXA_TRY(paths, args::require_str_list(args, "paths"));

  json files = json::array();
  for (const std::string_view given : paths) {
    // Only the file name is kept, so inputs from different folders land side by side in the output
    // folder.
    const std::string name = outputs::file_name_or_default(fs::path(given));
    auto bytes = access::read_input(policy, given);
    // Recorded and skipped. Three paths with an unreadable second one still give three entries in
    // the given order, the middle one holding `error` instead of `log` and `output`.
    if (!bytes) {
      files.push_back(json{{"error", bytes.error().message()}, {"path", given}});
      continue;
    }
    auto shared = std::make_shared<const cos::ByteBuffer>(std::move(*bytes));
    auto ran = documents::run_action_file(action.steps, name, std::move(shared));
    if (!ran) {
      files.push_back(json{{"error", ran.error()}, {"path", given}});
      continue;
    }
    // Opened again for each output, so that a folder swapped for a link
    // meanwhile is refused; the output takes the first free name of the
    // input's, created exclusively, so two runs into one folder never share
    // one and nothing there is replaced.
    VEXA_TRY(out, access::open_output_dir(policy, folder_text));
    const fs::path target = outputs::safe_file_name(out.path, name);
    const std::span<const std::uint8_t> data(ran->bytes->data(), ran->bytes->size());
    // Writes through the folder handle held by `out`, which must stay alive until this returns.
    // Unlike a failed read or run, a failure here or in opening the folder ends the whole call
    // with that error.
    VEXA_TRY(written, outputs::unique_output_at(out.folder.get(), target, data));
    files.push_back(json{{"log", ran->log}, {"output", outputs::display(written)}, {"path", given}});
  }
  return json{{"action", action.name}, {"files", std::move(files)}};
}

}  // namespace vexa::automation::action_tools
