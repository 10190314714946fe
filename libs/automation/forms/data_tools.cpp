#include "automation/forms/data_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/forms/form_words.hpp"
#include "automation/outputs.hpp"
#include "automation/tool_result.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_data.hpp"

namespace vexa::automation::forms {

using nlohmann::json;

namespace {

constexpr std::string_view kCommentsNeedXfdf =
    "comments travel as .xfdf or .fdf; .xml, .xdp, .csv and .txt hold form data (use what: fields)";

// The notice of an XML export whose values held characters XML cannot carry.
std::string control_characters_left_out(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 100;
  std::string listed;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) listed += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamed) listed += fmt::format(" and {} more", names.size() - kNamed);
  return fmt::format(
      "control characters that XML cannot hold were left out of the values of {} field(s): {} (an .fdf file "
      "keeps them)",
      names.size(), listed);
}

std::string unknown_what(std::string_view word) {
  return fmt::format("unknown what {} (all, comments, fields)", automation::quoted(word));
}

// What doc_export_data writes: comments, field values or both.
struct Choice {
  bool comments = true;
  bool fields = true;
};

// `what`, absent meaning all: comments and fields, which only XFDF and FDF
// can carry, so a data format needs what: fields.
std::expected<Choice, ToolError> what_arg(const json& args) {
  auto what = args::opt_str(args, "what");
  if (!what) return std::unexpected(what.error());
  if (!*what || **what == "all") return Choice{};
  if (**what == "comments") return Choice{true, false};
  if (**what == "fields") return Choice{false, true};
  return std::unexpected(ToolError::invalid(unknown_what(**what)));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The fields of the document that hold a value: a text that is not empty,
// a check box or radio group that is on, a choice made.
std::uint64_t filled_fields(const engine::OpenDocument& document) {
  std::uint64_t filled = 0;
  for (const vexa::forms::Field& field : document.form()->fields) {
    if (std::ranges::any_of(field.values, [](const std::string& text) { return !text.empty(); })) ++filled;
  }
  return filled;
}

// The number of cells the CSV's first line holds, split at every comma.
std::uint64_t header_cells(std::string_view csv) {
  const std::string_view header = csv.substr(0, csv.find('\n'));
  return static_cast<std::uint64_t>(std::ranges::count(header, ',')) + 1;
}

// XML 1.0 cannot carry control characters other than tab, line feed and
// carriage return, so an XML export leaves them out of the values: the
// fields that lose some, in form order.
std::vector<std::string> fields_xml_cannot_carry_whole(const engine::OpenDocument& document) {
  std::vector<std::string> names;
  for (const vexa::forms::Field& field : document.form()->fields) {
    if (field.kind == vexa::forms::FieldKind::PushButton || field.kind == vexa::forms::FieldKind::Signature ||
        field.is_password() || (field.flags & vexa::forms::flag::NoExport) != 0)
      continue;
    const auto lossy = [](const std::string& text) {
      return std::ranges::any_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
      });
    };
    if (std::ranges::any_of(field.value_texts(), lossy)) names.push_back(field.name);
  }
  return names;
}

}  // namespace

JsonAnswer export_data_tool(engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  const PathPolicy policy = PathPolicy::of(session);
  auto output = access::check_named_output(policy, *path, overwrite->value_or(false));
  if (!output) return std::unexpected(output.error());
  auto format = check_export_path(output->path);
  if (!format) return std::unexpected(format.error());
  auto choice = what_arg(args);
  if (!choice) return std::unexpected(choice.error());
  const bool carries_comments = *format == xfdf::DataFormat::Xfdf || *format == xfdf::DataFormat::Fdf;
  if (choice->comments && !carries_comments) return std::unexpected(ToolError::invalid(kCommentsNeedXfdf));

  auto data = engine::forms::export_form_data(session, *id, *format, choice->comments, choice->fields);
  if (!data) return std::unexpected(ToolError::failed_owned(data.error().fmt()));
  // The file is written through its folder, opened beneath the session's
  // fences, so the path that was checked is the one written.
  auto written = access::write_named(policy, *output, bytes_of(*data));
  if (!written) return std::unexpected(written.error());
  json answer{{"bytes", data->size()}, {"path", outputs::display(*written)}};
  if (choice->fields && (*format == xfdf::DataFormat::Xfdf || *format == xfdf::DataFormat::Xml)) {
    if (auto document = documents::resolve_doc(session, args); document) {
      const std::vector<std::string> lossy = fields_xml_cannot_carry_whole(**document);
      if (!lossy.empty()) answer["warnings"] = json::array({control_characters_left_out(lossy)});
    }
  }
  return answer;
}

JsonAnswer import_data_tool(engine::Session& session, const json& args) {
  // The file is read before the document is looked for: a missing file is
  // reported whatever `doc` says.
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto input = assemble::read_input_file(session, *path);
  if (!input) return std::unexpected(input.error());
  const std::string name = assemble::file_name_of(input->path);

  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::uint64_t id = (*document)->id;
  const std::uint64_t comments_before = (*document)->comments().size();

  auto answer =
      documents::apply_edit_tool(session, args, engine::EditOp::ImportData{name, std::move(input->bytes)});
  if (!answer) return answer;
  const engine::OpenDocument* imported = session.find(id);
  if (imported == nullptr) return std::unexpected(ToolError::failed("the document vanished"));
  const std::uint64_t comments_after = imported->comments().size();
  (*answer)["comments"] =
      static_cast<std::int64_t>(comments_after) - static_cast<std::int64_t>(comments_before);
  (*answer)["filled_fields"] = filled_fields(*imported);
  return answer;
}

JsonAnswer merge_data_tool(engine::Session& session, const json& args) {
  auto paths = args::require_str_list(args, "paths");
  if (!paths) return std::unexpected(paths.error());
  const PathPolicy policy = PathPolicy::of(session);
  std::vector<std::vector<std::uint8_t>> files;
  files.reserve(paths->size());
  for (std::string_view given : *paths) {
    auto bytes = access::read_input(policy, given);
    if (!bytes) return std::unexpected(bytes.error());
    files.push_back(std::move(*bytes));
  }
  // Checked once the inputs are read, so that one of them is refused as an
  // input rather than as a file that exists.
  auto out = args::require_str(args, "path");
  if (!out) return std::unexpected(out.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  auto output = access::check_named_output(policy, *out, overwrite->value_or(false));
  if (!output) return std::unexpected(output.error());
  std::vector<engine::forms::DataInput> inputs;
  inputs.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    inputs.push_back({std::string((*paths)[i]),
                      std::string_view(reinterpret_cast<const char*>(files[i].data()), files[i].size())});
  }
  auto merged = engine::forms::merge_data_rows(inputs);
  if (!merged) return std::unexpected(ToolError::failed_owned(std::move(merged.error())));

  auto written = access::write_named(policy, *output, bytes_of(merged->csv));
  if (!written) return std::unexpected(written.error());
  json answer{{"columns", header_cells(merged->csv)},
              {"path", outputs::display(*written)},
              {"rows", inputs.size()}};
  if (!merged->warnings.empty()) answer["warnings"] = merged->warnings;
  return answer;
}

}  // namespace vexa::automation::forms
