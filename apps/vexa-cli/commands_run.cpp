// vexa-cli run: one automation tool with key=value arguments, or a script of
// tool steps from a JSON file, all through the tool dispatcher the MCP server
// uses, over one document session that lasts for the command.
#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "args.hpp"
#include "automation/dispatcher.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "automation/outputs.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "open.hpp"
#include "run_results.hpp"

namespace vexa::cli {
namespace run {

// Argument values and scripts may nest arrays and objects this deep.
constexpr int kMaxJsonNesting = 128;
// Reaches the user only through image_summary, in the "hint" key of an image that was not saved.
constexpr std::string_view kImageHint = "pass --out file.png to save it";

// Saves one image and describes it for the output. The path goes through the session's path policy
// first, and the JSON names the file as `outputs::display` gives it, not as the user typed it. The
// error is plain text without a step number, so script callers add that themselves.
std::expected<Json, std::string> write_image_file(engine::Session& session, const std::string& out,
                                                  const automation::PngImage& image) {
  auto written =
      automation::access::resolve_output_path(automation::PathPolicy::of(session), out, image.bytes);
  if (!written) return std::unexpected(written.error().fmt());
  return Json{
      {"height", image.height}, {"image", automation::outputs::display(*written)}, {"width", image.width}};
}

// Stands in for an image when no output path was given: the caller learns its size in bytes and
// pixels, but the PNG data itself is not printed.
Json image_summary(std::uint64_t bytes, std::uint32_t width, std::uint32_t height) {
  return Json{{"bytes", bytes}, {"height", height}, {"hint", kImageHint}, {"image", "png"}, {"width", width}};
}

std::string tool_error_text(const automation::ToolError& error) { return error.fmt(); }

// `index` counts from 0 and the message from 1, so index 0 with tool `t` reads "step 1 (t): ...".
std::string step_error(std::size_t index, std::string_view tool, const automation::ToolError& error) {
  return fmt::format("step {} ({}): {}", index + 1, tool, tool_error_text(error));
}

// Adds the step's place to an error that came from printing. Only the message alternative of the
// error has text to extend; any other alternative is returned unchanged, so its kind is kept for
// the caller.
Error step_context(std::size_t index, std::string_view tool, Error error) {
  if (const auto* message = std::get_if<Error::Message>(&error.value)) {
    return Error::message(fmt::format("step {} ({}): {}", index + 1, tool, message->text));
  }
  return error;
}

// Prints the items in order, each as its own JSON text: values indented, image records on one
// compact line. Items printed before a failure stay on standard output. All images of one output
// are written to the same `out` path.
Outcome print_results(Console& console, engine::Session& session, const automation::ToolOutput& output,
                      const std::optional<std::string>& out) {
  for (const automation::ToolItem& item : output.items) {
    std::string text;
    if (const Json* value = std::get_if<Json>(&item)) {
      text = json_text(*value, JsonForm::Indented);
    } else {
      const auto& image = std::get<automation::PngImage>(item);
      if (out) {
        auto written = write_image_file(session, *out, image);
        if (!written) return std::unexpected(Error::message(written.error()));
        text = json_text(*written, JsonForm::Compact);
      } else {
        text = json_text(image_summary(image.bytes.size(), image.width, image.height), JsonForm::Compact);
      }
    }
    if (auto printed = print_stdout(console, text); !printed) return printed;
  }
  return {};
}

// Reads the value as JSON first and falls back to the raw text, so quotes are rarely needed on the
// command line: `3` becomes a number, `true` a boolean, `[1,2]` an array and `abc` a string. A
// string that looks like JSON must carry its own quotes, as in `"3"`.
Json argument_value(std::string_view text) {
  auto parsed = automation::mcp::parse_json_text(text, kMaxJsonNesting);
  if (parsed) return std::move(*parsed);
  return Json(std::string(text));
}

}  // namespace run

namespace commands {

namespace {

// The first positional word is the tool, the rest are its arguments. All of them are parsed before
// the tool is called, so a malformed word stops the command with nothing done.
Outcome single_tool(Console& console, engine::Session& session, Words words) {
  const std::vector<std::string> positional = positional_args(words, options::run);
  if (positional.empty()) {
    return std::unexpected(Error::message("run: missing tool name (see `vexa-cli tools`)"));
  }
  Json arguments = Json::object();
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::string& word = positional[i];
    // Splits at the first equals sign, so the value may hold more of them: `a=b=c` gives key `a`
    // and value text `b=c`.
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      return std::unexpected(Error::message(fmt::format("run: expected key=value, got {}", word)));
    }
    // Assignment by key means that a key given twice keeps its last value.
    arguments[word.substr(0, equals)] = run::argument_value(std::string_view(word).substr(equals + 1));
  }
  // The lambda limits the life of the progress display to the call: it is destroyed before any
  // result or error is printed.
  std::expected<automation::ToolOutput, automation::ToolError> output = [&] {
    ElapsedProgress progress(console, run::kCommandName, positional.front());
    return automation::dispatch::call_tool(session, positional.front(), std::move(arguments));
  }();
  if (!output) return std::unexpected(Error::message(run::tool_error_text(output.error())));
  return run::print_results(console, session, *output, option_value(words, "--out"));
}

// One step of a script: its tool name (none when missing or not text), its
// arguments and its image output path.
struct Step {
  std::optional<std::string> tool;
  // Copied from "args" whatever its JSON type, and left default-constructed when the step has
  // none; the tool call receives it as it stands.
  Json arguments;
  std::optional<std::string> out;
};

// A step's own "out" wins; a step without one writes its images to the
// command's --out (`fallback_out`), so that the file given there ends up
// holding the last image the script made.
Step read_step(const Json& element, const std::optional<std::string>& fallback_out) {
  Step step;
  step.out = fallback_out;
  // An element that is not an object yields a step without a tool, so the callers report it as a
  // missing tool instead of needing a separate check.
  if (!element.is_object()) return step;
  if (auto it = element.find("tool"); it != element.end() && it->is_string())
    step.tool = it->get<std::string>();
  if (auto it = element.find("args"); it != element.end()) step.arguments = *it;
  if (auto it = element.find("out"); it != element.end() && it->is_string())
    step.out = it->get<std::string>();
  return step;
}

std::string missing_tool(std::size_t index) { return fmt::format("step {}: missing \"tool\"", index + 1); }

// Runs the steps in order over one session, so a later step works on what earlier ones left there.
// Without `report` each result is printed as it comes and the first failure ends the script; with
// it, everything is gathered into one JSON answer.
Outcome script(Console& console, engine::Session& session, const std::string& path, bool report,
               const std::optional<std::string>& out) {
  auto bytes = read_input(path);
  if (!bytes) return std::unexpected(bytes.error());
  // A view into the buffer that `bytes` holds, so `bytes` must stay alive while `text` is used.
  const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  if (automation::mcp::utf8_fault(text)) {
    return std::unexpected(Error::message(fmt::format("{}: the file is not valid UTF-8 text", path)));
  }
  auto parsed = automation::mcp::parse_json_text(text, run::kMaxJsonNesting);
  if (!parsed) return std::unexpected(Error::message(fmt::format("{}: {}", path, parsed.error())));
  // An empty array passes: it prints nothing without a report, and an `ok` answer with no steps
  // with one.
  if (!parsed->is_array()) {
    return std::unexpected(Error::message(fmt::format("{}: the script must be a JSON array of steps", path)));
  }
  const Json& steps = *parsed;

  if (!report) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Step step = read_step(steps[i], out);
      // Steps are checked only when their turn comes, so a missing tool in step 3 is found after
      // steps 1 and 2 have run and printed.
      if (!step.tool) return std::unexpected(Error::message(missing_tool(i)));
      auto output = [&] {
        ElapsedProgress progress(console, run::kCommandName, fmt::format("step {} ({})", i + 1, *step.tool));
        return automation::dispatch::call_tool(session, *step.tool, std::move(step.arguments));
      }();
      if (!output) return std::unexpected(Error::message(run::step_error(i, *step.tool, output.error())));
      if (auto printed = run::print_results(console, session, *output, step.out); !printed) {
        return std::unexpected(run::step_context(i, *step.tool, printed.error()));
      }
    }
    return {};
  }

  Json records = Json::array();
  // Holds the first failure. Once set it is never cleared, and every later step is recorded as
  // skipped without being called.
  std::optional<std::string> failure;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step step = read_step(steps[i], out);
    // The record keeps its "tool" key even when the step names none; the value is then null.
    const Json tool = step.tool ? Json(*step.tool) : Json(nullptr);
    Json record{{"step", i + 1}, {"tool", tool}};
    if (failure) {
      record["status"] = "skipped";
      records.push_back(std::move(record));
      continue;
    }
    // `output` is declared in the condition of the second branch, which keeps it in scope for the
    // final branch that reads its items.
    if (!step.tool) {
      failure = missing_tool(i);
    } else if (auto output =
                   [&] {
                     ElapsedProgress progress(console, run::kCommandName,
                                              fmt::format("step {} ({})", i + 1, *step.tool));
                     return automation::dispatch::call_tool(session, *step.tool, std::move(step.arguments));
                   }();
               !output) {
      failure = run::step_error(i, *step.tool, output.error());
    } else {
      // Collected apart from the record, so that a step whose image cannot be written gets an
      // error and no partial "result". Images it wrote before that stay on disk.
      Json results = Json::array();
      for (const automation::ToolItem& item : output->items) {
        if (const Json* value = std::get_if<Json>(&item)) {
          results.push_back(*value);
          continue;
        }
        const auto& image = std::get<automation::PngImage>(item);
        if (!step.out) {
          results.push_back(run::image_summary(image.bytes.size(), image.width, image.height));
          continue;
        }
        auto written = run::write_image_file(session, *step.out, image);
        if (!written) {
          failure = fmt::format("step {} ({}): {}", i + 1, *step.tool, written.error());
          break;
        }
        results.push_back(std::move(*written));
      }
      // `failure` was empty when this step began, so a value here can only come from an image
      // write in the loop above.
      if (!failure) {
        record["status"] = "ok";
        record["result"] = std::move(results);
      }
    }
    if (failure) {
      record["status"] = "error";
      record["error"] = *failure;
    }
    records.push_back(std::move(record));
  }
  // The answer is printed even after a failure, and only then does the command itself fail with
  // the same text that the failed step's record holds.
  const Json answer{{"ok", !failure.has_value()}, {"steps", std::move(records)}};
  if (auto printed = print_stdout(console, json_text(answer, JsonForm::Indented)); !printed) return printed;
  if (failure) return std::unexpected(Error::message(*failure));
  return {};
}

}  // namespace

// Checks come in order of cost: option words, then paths, then the session, then the output path,
// and only after these does a tool run.
Outcome run(Words words, Console& console) {
  if (auto checked = check_options(run::kCommandName, words, options::run); !checked) return checked;
  const bool report = std::find(words.begin(), words.end(), "--report") != words.end();
  const auto script_word = std::find(words.begin(), words.end(), "--script");
  const bool has_script = script_word != words.end() && script_word + 1 != words.end();
  // A single tool call prints its results directly and has no step records to report.
  if (report && !has_script) return std::unexpected(Error::message("run: --report needs --script"));
  // The option paths pass the same NUL check as the tools' path arguments,
  // before the root is opened or the script read.
  for (const std::string_view option : {"--root", "--script", "--out"}) {
    const std::optional<std::string> value = option_value(words, option);
    if (!value) continue;
    if (auto refusal = automation::access::nul_refusal(*value)) {
      return std::unexpected(Error::message(fmt::format("run: {}", *refusal)));
    }
  }
  // The steps of a script name their tools and arguments: a positional word
  // beside --script would be left unread.
  if (has_script) {
    if (auto refused = refuse_extra_positional(run::kCommandName, positional_args(words, options::run), 0,
                                               "with --script, the steps name the tools and their arguments");
        !refused)
      return refused;
  }
  auto session = session_with_root(words);
  if (!session) return std::unexpected(session.error());
  if (const std::optional<std::string> out = option_value(words, "--out")) {
    // The session's root, when there is one, is the base for judging --out, which is why this
    // check has to wait until the session exists.
    const std::optional<std::string> base =
        session->root ? std::optional<std::string>(session->root->string()) : std::nullopt;
    if (auto refused = refuse_unwritable_output(run::kCommandName, "--out", *out, base); !refused)
      return refused;
  }
  // Stepping past `script_word` relies on `has_script`, which established that a word follows it.
  if (has_script) return script(console, *session, *(script_word + 1), report, option_value(words, "--out"));
  return single_tool(console, *session, words);
}

}  // namespace commands
}  // namespace vexa::cli
