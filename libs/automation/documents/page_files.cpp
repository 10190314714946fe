#include "automation/documents/page_files.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/assemble.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::pages {

using engine::EditOp;
using nlohmann::json;

JsonAnswer page_insert_file(engine::Session& session, const json& args) {
  auto at = position_arg(session, args, "at");
  if (!at) return std::unexpected(at.error());
  if (!*at) return std::unexpected(args::missing("at"));
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto input = assemble::read_input_file(session, *path);
  if (!input) return std::unexpected(input.error());

  std::optional<engine::PageList> pages;
  auto numbers = args::opt_int_list(args, "pages");
  if (!numbers) return std::unexpected(numbers.error());
  if (*numbers) {
    // Order and repeats are kept; the engine checks the upper bound against
    // the file's page count.
    auto indexes = args::page_number(**numbers);
    if (!indexes) return std::unexpected(indexes.error());
    if (indexes->empty()) return std::unexpected(ToolError::invalid("pages must list at least one page"));
    pages = std::move(*indexes);
  }
  return documents::apply_edit_tool(
      session, args,
      EditOp::InsertPagesFrom{assemble::file_name_of(input->path), std::move(pages), std::move(input->bytes),
                              **at, false});
}

JsonAnswer page_replace(engine::Session& session, const json& args) {
  auto targets = pages_arg(session, args);
  if (!targets) return std::unexpected(targets.error());
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto input = assemble::read_input_file(session, *path);
  if (!input) return std::unexpected(input.error());

  auto numbers = args::opt_int_list(args, "from_pages");
  if (!numbers) return std::unexpected(numbers.error());
  engine::PageList sources;
  if (*numbers) {
    // The engine checks the numbers against the file's page count.
    auto indexes = args::page_number(**numbers);
    if (!indexes) return std::unexpected(indexes.error());
    sources = std::move(*indexes);
  } else {
    // The file's first pages, one for each page replaced.
    sources.resize(targets->size());
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i] = i;
  }
  return documents::apply_edit_tool(
      session, args,
      EditOp::ReplacePages{std::move(*targets), assemble::file_name_of(input->path), std::move(sources),
                           std::move(input->bytes)});
}

namespace {

// Writes one file per listed page into `out_dir`, in list order, and
// answers the paths written. A page listed twice is written once and listed
// twice.
std::expected<json, ToolError> extract_separately(engine::Session& session, const json& args,
                                                  std::uint64_t id, const std::string& stem,
                                                  const std::vector<std::uint64_t>& pages) {
  const json* out_dir = args::member(args, "out_dir");
  if (!out_dir || !out_dir->is_string())
    return std::unexpected(ToolError::invalid("separate files need out_dir"));
  auto folder = assemble::open_output_dir(session, out_dir->get_ref<const std::string&>());
  if (!folder) return std::unexpected(folder.error());
  std::map<std::uint64_t, std::string> written;
  json files = json::array();
  for (const std::uint64_t page : pages) {
    if (const auto done = written.find(page); done != written.end()) {
      files.push_back(done->second);
      continue;
    }
    auto bytes = engine::files::extract_pages(session, id, {page});
    if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
    const std::span<const std::uint8_t> data =
        *bytes ? std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size())
               : std::span<const std::uint8_t>();
    // A file already in the folder is kept: the page goes to the next free
    // name beside it.
    auto path = assemble::write_new_pdf(*folder, fmt::format("{}-page{}", stem, page + 1), data);
    if (!path) return std::unexpected(path.error());
    const std::string shown = outputs::display(*path);
    written.emplace(page, shown);
    files.push_back(shown);
  }
  return json{{"files", std::move(files)}};
}

}  // namespace

JsonAnswer page_extract(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Opening the extract adds a document to the session, so the source is
  // remembered by id and name rather than by pointer.
  const std::uint64_t id = (*document)->id;
  const std::string extract_name = fmt::format("{} (extract)", (*document)->display_name);
  std::string stem = assemble::name_stem((*document)->display_name);
  if (stem.empty()) stem = "page";

  auto pages = pages_arg(session, args);
  if (!pages) return std::unexpected(pages.error());
  auto separate = args::opt_bool(args, "separate");
  if (!separate) return std::unexpected(separate.error());
  auto remove = args::opt_bool(args, "delete");
  if (!remove) return std::unexpected(remove.error());
  const bool deleting = remove->value_or(false);
  // A deletion that would be refused is refused before the extract is
  // delivered, so a failed call leaves no new document or file behind.
  if (deleting && std::set<std::uint64_t>(pages->begin(), pages->end()).size() >= (*document)->page_count())
    return std::unexpected(ToolError::failed("a document must keep at least one page"));

  std::expected<json, ToolError> answer;
  if (separate->value_or(false)) {
    answer = extract_separately(session, args, id, stem, *pages);
  } else {
    auto bytes = engine::files::extract_pages(session, id, *pages);
    if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
    answer = assemble::deliver_document(session, args, extract_name, *bytes);
  }
  if (!answer) return answer;

  // The pages go only once the copy exists.
  if (deleting) {
    auto original = documents::apply_edit_tool(session, args, EditOp::DeletePages{*pages});
    if (!original) return std::unexpected(original.error());
    (*answer)["original"] = std::move(*original);
  }
  return answer;
}

}  // namespace vexa::automation::pages
