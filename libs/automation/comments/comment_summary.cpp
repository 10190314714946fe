/*
 * Builds a PDF that summarises a document's comments and hands it to the caller.
 * comments_summarize settles the document, its file stem and the sort order first, then gets the
 * bytes from the engine and passes them to assemble::deliver_document under a name made from the
 * stem. A step that fails returns its error at once, so nothing is delivered after a failure.
 */
#include "automation/comments/comment_summary.hpp"

#include <fmt/format.h>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/comments/comments.hpp"
#include "automation/documents/documents.hpp"
#include "cos/utf8.hpp"
#include "engine/review/comments_summary.hpp"

namespace vexa::automation::comments {

using nlohmann::json;

std::string file_stem(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  const std::string last = path->filename().string();
  const auto dot = last.rfind('.');
  // The last dot splits the name: "plan.v2.pdf" gives "plan.v2", while ".pdf" has its dot at
  // position 0 and stays whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
  return cos::utf8_lossy(stem);
}

JsonAnswer comments_summarize(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::string stem = file_stem((*document)->path);
  engine::review::SummaryOrder order = engine::review::SummaryOrder::Page;
  if (const json* sort = args::member(args, "sort")) {
    if (!sort->is_string()) return std::unexpected(args::type_error("sort", args::A_STRING));
    const std::string& word = sort->get_ref<const std::string&>();
    const auto parsed = engine::review::parse_summary_order(word);
    if (!parsed)
      return std::unexpected(ToolError::invalid(fmt::format("unknown sort {}", cut_for_message(word))));
    order = *parsed;
  }

  auto bytes = engine::review::comments_summary(session, (*document)->id, order);
  if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
  return assemble::deliver_document(session, args, fmt::format("Summary of comments on {}.pdf", stem),
                                    *bytes);
}

}  // namespace vexa::automation::comments
