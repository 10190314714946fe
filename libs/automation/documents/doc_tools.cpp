/*
 * Brings documents into the session, writes them out, removes them and lists them. Each call
 * checks its arguments and access first and returns the first refusal, so a refused open or close
 * leaves the session's documents as they were. The id given on opening is the key by which the
 * later calls find the document and by which closing clears the per-document caches. Saving is the
 * longest path: target, overwrite rules, kind of save, optional flattening, then the bytes.
 */
#include "automation/documents/doc_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_text.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::doc_tools {

using nlohmann::json;
namespace fs = std::filesystem;

JsonAnswer doc_open(engine::Session& session, const json& args) {
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  // A full session refuses before the file is read.
  if (auto room = session.room_for_document(); !room) {
    return std::unexpected(documents::not_readable_pdf(room.error()));
  }
  const PathPolicy policy = PathPolicy::of(session);
  // Resolved, opened beneath the fences and read from that same descriptor.
  auto input = access::open_input(policy, *path);
  if (!input) return std::unexpected(input.error());
  auto bytes = outputs::read_document_fd(input->fd.get());
  if (!bytes) {
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", *path, bytes.error().fmt())));
  }
  // Taken from the opened input rather than from the argument, so the stored path, the display
  // name and the bytes read all belong to the same file.
  const fs::path resolved = input->path;
  const fs::path last = resolved.filename();
  // A path can end without a usable file name: "/a/b.pdf" gives "b.pdf", but "/a/" gives an empty
  // last part and "/a/.." gives "..". Those documents are opened with an empty name.
  const bool plain = !last.empty() && last != "." && last != "..";
  std::string name = plain ? outputs::display(last) : std::string();
  auto id = documents::open_document(session, std::move(name), resolved, std::move(*bytes));
  if (!id) return std::unexpected(documents::not_readable_pdf(id.error()));
  const engine::OpenDocument* document = session.find(*id);
  if (!document) return std::unexpected(ToolError::failed("the document vanished"));
  // What the opening repaired or could not do (a form that was not laid
  // out, values taken from its data) is told with the document.
  nlohmann::json answer = automation::json::document_state(*document);
  // The key is added only when there is something to tell, so a caller must not expect an empty
  // list.
  if (std::vector<std::string> warnings = document->warnings(); !warnings.empty())
    answer["warnings"] = std::move(warnings);
  return answer;
}

namespace {

// Reads an optional boolean: an absent argument gives `absent`, while one that opt_bool refuses
// becomes an error instead of quietly counting as the default.
std::expected<bool, ToolError> flag(const json& args, std::string_view name, bool absent) {
  auto value = args::opt_bool(args, name);
  if (!value) return std::unexpected(value.error());
  return value->value_or(absent);
}

}  // namespace

JsonAnswer doc_save(engine::Session& session, const json& args) {
  auto found = documents::resolve_doc(session, args);
  if (!found) return std::unexpected(found.error());
  // The id and path are copied out here because an edit may run before the write; the document is
  // looked up again by id afterwards.
  const std::uint64_t id = (*found)->id;
  const std::optional<fs::path> own = (*found)->path;
  const PathPolicy policy = PathPolicy::of(session);

  auto path = args::opt_str(args, "path");
  if (!path) return std::unexpected(path.error());
  fs::path target;
  // An empty string is refused rather than treated like an absent path, which would save over the
  // document's own file.
  if (*path && (*path)->empty()) {
    return std::unexpected(ToolError::invalid(
        "path is empty: name the file to write, or leave path out to save over the document's own file"));
  }
  if (*path) {
    auto resolved = access::resolve_named_output(policy, **path);
    if (!resolved) return std::unexpected(resolved.error());
    target = *resolved;
  } else {
    if (!own) return std::unexpected(ToolError::failed("the document has never been saved: pass a path"));
    auto resolved = access::resolve_path(policy, own->native(), PathAccess::Write, true);
    if (!resolved) return std::unexpected(resolved.error());
    target = *resolved;
  }
  // Compared part by part after resolving. A document that has no path yet counts as a new file,
  // as does a target that resolves elsewhere.
  const bool new_file = !own || !std::ranges::equal(target, *own);
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  // A save over the document's own file replaces it as a save does; another
  // file, or a link, at the path only with overwrite.
  std::optional<bool> replace;
  // For the document's own file `replace` stays unset, and the value of `overwrite` has no effect
  // beyond its type check.
  if (new_file) {
    replace = overwrite->value_or(false);
    if (auto refusal = access::folder_refusal(target)) return std::unexpected(*refusal);
    if (auto refusal = access::output_refusal(policy, target)) return std::unexpected(*refusal);
    if (auto refusal = access::existing_refusal(target, *replace)) return std::unexpected(*refusal);
  }

  auto full = args::opt_bool(args, "full");
  if (!full) return std::unexpected(full.error());
  // Without `full`, a new file is written whole and the document's own file gets an incremental
  // save. An explicit value wins in both cases: `full: true` on the own file rewrites it.
  const bool rewrite = full->value_or(new_file);
  auto flatten = flag(args, "flatten_fill_sign", false);
  if (!flatten) return std::unexpected(flatten.error());
  if (*flatten) {
    // One undo step before anything is written; it stays applied when the
    // write fails. The step marks the document for a full save, so the
    // flattened items do not survive in the file's earlier revision.
    auto flattened = documents::apply_edit_tool(session, args, engine::EditOp::FlattenFillSign{});
    if (!flattened) return std::unexpected(flattened.error());
  }

  auto bytes = rewrite ? session.document_bytes(id) : session.save_incremental(id);
  if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
  bool incremental = false;
  // Whether the result really extends the saved file is decided from the bytes. With 1000 saved
  // bytes, a result of 1200 whose first 1000 are equal is incremental; one of 900 is not, and the
  // size test keeps the comparison from reading past its end.
  if (!rewrite) {
    const engine::OpenDocument* document = session.find(id);
    const cos::ByteBuffer& base = *document->saved_bytes;
    const cos::ByteBuffer& now = **bytes;
    incremental = now.size() >= base.size() && std::equal(base.begin(), base.end(), now.begin());
  }
  return documents::save_document(session, id, target, *bytes, incremental, replace);
}

JsonAnswer doc_close(engine::Session& session, const json& args) {
  auto found = documents::resolve_doc(session, args);
  if (!found) return std::unexpected(found.error());
  auto discard = flag(args, "discard_changes", false);
  if (!discard) return std::unexpected(discard.error());
  const engine::OpenDocument& document = **found;
  // Checked before anything is released, so a refused close leaves the document open with its
  // changes.
  if (!*discard && document.dirty) {
    return std::unexpected(ToolError::failed(
        "the document has unsaved changes: save it with doc_save, or pass discard_changes: true"));
  }
  // Copied because `document` refers into the session and must not be used once close has run; the
  // clearing below needs only the id.
  const std::uint64_t id = document.id;
  session.close(id);
  session.render_sessions.erase(id);
  util::cache_remove_document(session.page_text_cache, id);
  // Listings are keyed by a pair whose first part is the document id, so one document can own
  // several entries and all of them go.
  std::erase_if(session.paragraph_listings, [id](const auto& entry) { return entry.first.first == id; });
  session.dropped_listings.erase(id);
  session.ocr_reviews.erase(id);
  return json{{"closed", id}};
}

JsonAnswer doc_list(engine::Session& session, const json&) {
  return automation::json::document_list(session);
}

}  // namespace vexa::automation::doc_tools
