/*
 * Adds or removes one attachment of an open document, in both cases by handing a single edit
 * operation to documents::apply_edit_tool. Adding reads the file and the other arguments before it
 * resolves the document, so a refusal there comes before the edit. The key the attachment ended up
 * with is found by comparing the document's attachment names before and after the edit.
 */
#include "automation/documents/attachment_tools.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "engine/edit_op.hpp"
#include "organize/attachments.hpp"

namespace vexa::automation::attachment_tools {

using engine::EditOp;
using nlohmann::json;

namespace {

// The names the document's attachments are listed under, in list order.
std::vector<std::string> attachment_names(const engine::OpenDocument& document) {
  // The names are copied because the list taken before an edit must still hold its old content
  // afterwards.
  std::vector<std::string> names;
  for (const auto& entry : document.report().attachments) names.push_back(entry.name);
  return names;
}

}  // namespace

JsonAnswer attachment_add(engine::Session& session, const json& args) {
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto bytes = access::read_input(PathPolicy::of(session), *path);
  if (!bytes) return std::unexpected(bytes.error());
  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());
  auto description = args::opt_str(args, "description");
  if (!description) return std::unexpected(description.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());

  EditOp::AddAttachment op;
  // The name is only a key inside the document; it is never used as a path.
  op.name = *name ? std::string(**name) : outputs::display(std::filesystem::path(*path).filename());
  // Derived from op.name, so the name has to be set first: data.bin attached under notes.txt is
  // typed by notes.txt.
  op.mime_type = organize::attachment_mime_type(op.name);
  if (*description) op.description = std::string(**description);
  op.bytes = cos::ByteBuffer::adopt(std::move(*bytes));
  // Must be taken before the edit is applied, or the comparison below would find nothing new.
  const std::vector<std::string> before = attachment_names(**document);

  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;
  // Resolved again so that the names come from the document as it stands after the edit.
  auto after = documents::resolve_doc(session, args);
  if (!after) return std::unexpected(after.error());
  std::string added;
  // With a.txt before and a.txt, b.txt after, b.txt is the answer. When no name is new, the answer
  // is an empty string.
  for (const std::string& candidate : attachment_names(**after)) {
    if (std::find(before.begin(), before.end(), candidate) == before.end()) {
      added = candidate;
      break;
    }
  }
  return json{{"document", std::move(*answer)}, {"name", std::move(added)}};
}

JsonAnswer attachment_delete(engine::Session& session, const json& args) {
  auto name = args::require_str(args, "name");
  if (!name) return std::unexpected(name.error());
  return documents::apply_edit_tool(session, args, EditOp::RemoveAttachment{std::string(*name)});
}

}  // namespace vexa::automation::attachment_tools
