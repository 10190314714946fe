#include "automation/documents/documents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "engine/files.hpp"

namespace vexa::automation {
namespace documents {

using nlohmann::json;

std::expected<std::uint64_t, ToolError> resolve_doc_id(const engine::Session& session, const json& args) {
  auto id = args::require_int(args, "doc");
  if (!id) return std::unexpected(id.error());
  if (*id < 0) return std::unexpected(ToolError::invalid("doc must be positive"));
  const auto wanted = static_cast<std::uint64_t>(*id);
  if (!session.find(wanted)) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("no open document with id {} (see doc_list)", *id)));
  }
  return wanted;
}

std::expected<engine::OpenDocument*, ToolError> resolve_doc(engine::Session& session, const json& args) {
  auto id = resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  return session.find(*id);
}

std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session,
                                                              std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              engine::SharedFile bytes) {
  // A fault inside the opening (a form script runner, a layout) must not end
  // the server: it becomes a reading failure and no id is used.
  return engine::open_document_bytes(session, std::move(display_name), std::move(path), std::move(bytes));
}

std::expected<std::uint64_t, engine::OpenError> open_document_bytes(engine::Session& session,
                                                                    std::string_view display_name,
                                                                    std::optional<std::filesystem::path> path,
                                                                    engine::SharedFile bytes) {
  return open_document(session, std::string(display_name), std::move(path), std::move(bytes));
}

std::expected<std::uint64_t, engine::OpenError> open_new_document(engine::Session& session,
                                                                  std::string_view display_name,
                                                                  engine::SharedFile bytes) {
  auto id = open_document_bytes(session, display_name, std::nullopt, std::move(bytes));
  if (!id) return id;
  if (engine::OpenDocument* document = session.find(*id)) {
    document->dirty = true;
    if (document->object_model) document->keep_dirty = true;
    ++document->edit_counter;
  }
  return id;
}

ToolError not_readable_pdf(const engine::OpenError& error) { return ToolError::failed_owned(error.text()); }

std::expected<json, ToolError> save_document(engine::Session& session, std::uint64_t id,
                                             const std::filesystem::path& target,
                                             const engine::SharedFile& bytes, bool incremental,
                                             std::optional<bool> overwrite) {
  if (auto checked = session.verify_reopens(id, bytes); !checked) {
    return std::unexpected(ToolError::failed_owned(checked.error().fmt()));
  }
  // The file is written through its folder, opened beneath the session's
  // fences, so a link swapped in after the path was checked is not followed.
  const PathPolicy policy = PathPolicy::of(session);
  std::filesystem::path written;
  if (overwrite) {
    auto named = access::write_named(policy, {target.native(), target, *overwrite}, *bytes);
    if (!named) return std::unexpected(named.error());
    written = std::move(*named);
  } else {
    auto folder = access::open_output_folder(policy, target.native(), true);
    if (!folder) return std::unexpected(folder.error());
    written = folder->path;
    if (auto wrote = access::write_output(*folder, written, *bytes, id); !wrote) {
      return std::unexpected(wrote.error());
    }
  }
  const std::string path_text = outputs::display(written);
  if (auto committed = session.commit_saved(id, bytes, written.native()); !committed) {
    return std::unexpected(ToolError::failed_owned(committed.error().fmt()));
  }
  engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("the saved document is no longer open"));
  // The display name is text: bytes of the file name that are not UTF-8
  // are replaced.
  document->display_name = outputs::display(written.filename());
  return json{{"bytes", bytes->size()},
              {"document", automation::json::document_state(*document)},
              {"incremental", incremental},
              {"path", path_text}};
}

std::vector<engine::ListedParagraph> listed_paragraphs(std::span<const edit::TextBlock> blocks) {
  std::vector<engine::ListedParagraph> listed;
  listed.reserve(blocks.size());
  for (const edit::TextBlock& block : blocks) listed.push_back({block.text, block.rect});
  return listed;
}

void remember_paragraphs(engine::Session& session, std::uint64_t id, std::uint64_t page,
                         std::span<const engine::ListedParagraph> current) {
  engine::ParagraphListings& listings = session.paragraph_listings;
  if (listings.size() >= MAX_LISTED_PAGES && !listings.contains({id, page})) {
    for (const auto& [key, listed] : listings) session.dropped_listings.insert(key.first);
    listings.clear();
  }
  listings[{id, page}].assign(current.begin(), current.end());
}

std::expected<std::size_t, ToolError> resolve_paragraph(const engine::Session& session, std::uint64_t id,
                                                        std::uint64_t page, std::int64_t number,
                                                        std::span<const engine::ListedParagraph> current) {
  auto out_of_range = [&](std::size_t count) {
    return std::unexpected(ToolError::invalid(
        fmt::format("paragraph {} is out of range: page {} has {} paragraphs", number, page + 1, count)));
  };
  auto listing = session.paragraph_listings.find({id, page});
  if (listing != session.paragraph_listings.end()) {
    const std::vector<engine::ListedParagraph>& listed = listing->second;
    if (number < 1 || static_cast<std::uint64_t>(number) > listed.size()) return out_of_range(listed.size());
    const std::size_t index = static_cast<std::size_t>(number - 1);
    if (auto found = edit::find_paragraph(listed[index], current, index)) return *found;
    return std::unexpected(ToolError::invalid(fmt::format(
        "paragraph {} of page {} is no longer a paragraph of its own: an edit changed it or how the page is "
        "grouped. List the page again with text_paragraphs",
        number, page + 1)));
  }
  if (session.dropped_listings.contains(id)) {
    return std::unexpected(ToolError::invalid(
        fmt::format("page {} has no paragraph listing any more: too many pages were listed and the oldest "
                    "listings were dropped. List the page again with text_paragraphs",
                    page + 1)));
  }
  if (number < 1 || static_cast<std::uint64_t>(number) > current.size()) return out_of_range(current.size());
  return static_cast<std::size_t>(number - 1);
}

std::vector<std::uint64_t> refresh_paragraph_listing(engine::Session& session, std::uint64_t id,
                                                     std::uint64_t page, std::uint64_t paragraph,
                                                     const std::optional<engine::ListedParagraph>& edited,
                                                     std::span<const engine::ListedParagraph> current) {
  auto listing = session.paragraph_listings.find({id, page});
  if (listing == session.paragraph_listings.end()) return {};
  std::vector<engine::ListedParagraph>& listed = listing->second;
  if (edited && paragraph >= 1 && paragraph <= listed.size()) listed[paragraph - 1] = *edited;
  std::vector<std::uint64_t> stale;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!edit::find_paragraph(listed[i], current, i)) stale.push_back(i + 1);
  }
  return stale;
}

}  // namespace documents

namespace json {

using nlohmann::json;

namespace {

json newest_label(const engine::OpenDocument& document, const std::vector<engine::UndoEntry>& stack) {
  if (!document.object_model || stack.empty()) return nullptr;
  return stack.back().label.text;
}

}  // namespace

nlohmann::json document_state(const engine::OpenDocument& document) {
  json state = json::object();
  state["doc"] = document.id;
  state["name"] = document.display_name;
  state["path"] = document.path ? json(outputs::display(*document.path)) : json(nullptr);
  state["pages"] = document.page_count();
  state["dirty"] = document.dirty;
  state["editable"] = !document.read_only_reason.has_value();
  state["read_only_reason"] = document.read_only_reason ? json(*document.read_only_reason) : json(nullptr);
  state["encrypted"] = document.encrypted;
  state["undo"] = newest_label(document, document.undo_stack);
  state["redo"] = newest_label(document, document.redo_stack);
  return state;
}

nlohmann::json document_list(const engine::Session& session) {
  json list = json::array();
  for (const engine::OpenDocument& document : session.documents()) list.push_back(document_state(document));
  return json{{"documents", std::move(list)}};
}

}  // namespace json
}  // namespace vexa::automation
