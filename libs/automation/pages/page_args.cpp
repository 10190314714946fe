/*
 * Reads page numbers and insertion positions out of a tool's JSON arguments and turns them into
 * 0-based values checked against the document's page count. The readers find the document from the
 * same arguments, and failures travel back as ToolError values for the caller to pass on. The
 * count is taken at the time of the call, so an index holds only until an edit adds or removes
 * pages.
 */
#include "automation/pages/page_args.hpp"

#include <fmt/format.h>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"

namespace vexa::automation::pages {

using nlohmann::json;

namespace {

// The callers dereference the pointer without testing it, so the id that resolve_doc_id answers
// must be one that session.find knows.
std::expected<const engine::OpenDocument*, ToolError> document_of(const engine::Session& session,
                                                                   const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  return session.find(*id);
}

// Takes the 1-based number as a signed value, so the message can repeat what the caller sent, even
// 0 or -2.
ToolError out_of_range(std::int64_t page, std::size_t count) {
  return ToolError::invalid(fmt::format("page {} is out of range: the document has {} pages", page, count));
}

}  // namespace

std::expected<std::uint64_t, ToolError> page_arg(const engine::Session& session, const json& args) {
  auto document = document_of(session, args);
  if (!document) return std::unexpected(document.error());
  auto page = args::require_int(args, "page");
  if (!page) return std::unexpected(page.error());
  const std::size_t count = (*document)->page_count();
  // The test for less than 1 runs first, so the unsigned cast never sees a negative number. With 3
  // pages, 3 gives index 2, while 0 and 4 are refused.
  if (*page < 1 || static_cast<std::uint64_t>(*page) > count) return std::unexpected(out_of_range(*page, count));
  return static_cast<std::uint64_t>(*page - 1);
}

std::expected<std::vector<std::uint64_t>, ToolError> pages_arg(const engine::Session& session, const json& args) {
  auto document = document_of(session, args);
  if (!document) return std::unexpected(document.error());
  auto numbers = args::opt_int_list(args, "pages");
  if (!numbers) return std::unexpected(numbers.error());
  if (!*numbers) return std::unexpected(args::missing("pages"));
  auto indexes = args::page_number(**numbers);
  if (!indexes) return std::unexpected(indexes.error());
  if (indexes->empty()) return std::unexpected(ToolError::invalid("pages must list at least one page"));
  const std::size_t count = (*document)->page_count();
  for (std::uint64_t index : *indexes) {
    // The indexes are already 0-based here, so 1 is added back for the message: with 5 pages,
    // number 6 arrives as index 5 and is reported as page 6.
    if (index >= count) return std::unexpected(out_of_range(static_cast<std::int64_t>(index + 1), count));
  }
  return std::move(*indexes);
}

std::expected<std::optional<std::uint64_t>, ToolError> position_arg(const engine::Session& session,
                                                                    const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  // An absent position ends the call before the document is looked up, so a bad `doc` is not
  // reported here in that case.
  if (!value) return std::nullopt;
  const std::optional<std::int64_t> position = args::as_integer(*value);
  if (!position) return std::unexpected(args::type_error(name, args::AN_INTEGER));
  auto document = document_of(session, args);
  if (!document) return std::unexpected(document.error());
  const std::size_t count = (*document)->page_count();
  // A position names a gap between pages, hence one more than the page count. With 3 pages, 1
  // gives 0 (before the first page) and 4 gives 3 (after the last); a document without pages
  // accepts only 1.
  if (*position < 1 || static_cast<std::uint64_t>(*position) > count + 1) {
    return std::unexpected(ToolError::invalid(
        fmt::format("{} must be between 1 and {} (the document has {} pages)", name, count + 1, count)));
  }
  return static_cast<std::uint64_t>(*position - 1);
}

// Tells apart the two ways of having no position: a bad value keeps its own error, and an absent
// one becomes a missing-argument error.
std::expected<std::uint64_t, ToolError> required_position_arg(const engine::Session& session, const json& args) {
  auto position = position_arg(session, args, "to");
  if (!position) return std::unexpected(position.error());
  if (!*position) return std::unexpected(args::missing("to"));
  return **position;
}

}  // namespace vexa::automation::pages
