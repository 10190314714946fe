#include "automation/documents/bookmark_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/bookmark_json.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "automation/outputs.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::bookmark_io {

using nlohmann::json;
using organize::outline::BookmarkNode;

namespace {

// A listing page holds 1 to this many bookmarks; 100 when not asked.
constexpr std::int64_t kMaxListLimit = 1000;
constexpr std::int64_t kDefaultListLimit = 100;
// The levels a listing follows below the top level.
constexpr std::size_t kListDepth = 32;
// Nesting that a bookmark file's JSON may have.
constexpr int kMaxFileNesting = 128;

// A path as its 1-based positions.
json one_based(const organize::BookmarkPath& path) {
  json out = json::array();
  for (std::size_t position : path) out.push_back(position + 1);
  return out;
}

// A path with its positions counted from 1.
NodePath one_based_path(const organize::BookmarkPath& path) {
  NodePath out;
  for (std::size_t position : path) out.push_back(position + 1);
  return out;
}

// The optional path argument `path`, 0-based; absent gives the empty path.
std::expected<organize::BookmarkPath, ToolError> subtree_path(const json& args) {
  auto path = args::opt_positions(args, "path");
  if (!path) return std::unexpected(path.error());
  return path->value_or(organize::BookmarkPath{});
}

// The bookmarks of the outline in pre-order from `offset`, at most `limit`,
// and whether more follow.
struct ListedPage {
  std::vector<const render::inspect::BookmarkNode*> listed;
  bool more = false;
};

ListedPage list_page(const std::vector<render::inspect::BookmarkNode>& outline, std::size_t offset,
                     std::size_t limit) {
  ListedPage page;
  // An explicit stack of (siblings, next position) keeps deep outlines off
  // the call stack.
  std::vector<std::pair<const std::vector<render::inspect::BookmarkNode>*, std::size_t>> stack{{&outline, 0}};
  std::size_t seen = 0;
  while (!stack.empty()) {
    auto& [siblings, next] = stack.back();
    if (next >= siblings->size()) {
      stack.pop_back();
      continue;
    }
    const render::inspect::BookmarkNode& node = (*siblings)[next++];
    if (seen >= offset) {
      if (page.listed.size() == limit) {
        page.more = true;
        break;
      }
      page.listed.push_back(&node);
    }
    ++seen;
    if (!node.children.empty()) stack.emplace_back(&node.children, 0);
  }
  return page;
}

// A bookmark of the editable outline as the listing writes it: the view
// decoded from the destination's fit name and numbers (none: the page as
// it comes).
render::inspect::BookmarkNode listed_bookmark(organize::outline::FlatBookmark entry) {
  render::inspect::BookmarkNode node;
  node.path = std::move(entry.path);
  node.title = std::move(entry.title);
  node.page = entry.page;
  if (entry.view) node.view = render::inspect::destination_view(*entry.view, entry.values);
  node.color = entry.colour;
  node.bold = entry.bold;
  node.italic = entry.italic;
  node.open = entry.open;
  return node;
}

// The nodes of a bookmark file: its `bookmarks` list and `truncated` flag.
struct FileNodes {
  std::vector<BookmarkNode> nodes;
  bool truncated = false;
};

std::expected<FileNodes, ToolError> read_bookmark_file(const engine::Session& session,
                                                       std::string_view file) {
  auto bytes = access::read_input(PathPolicy::of(session), file);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto value = mcp::parse_json_text(text, kMaxFileNesting);
  if (!value)
    return std::unexpected(ToolError::failed_owned(fmt::format("not a bookmark file: {}", value.error())));
  const json* list = value->is_object() ? args::member(*value, "bookmarks") : nullptr;
  if (list == nullptr) {
    return std::unexpected(ToolError::failed("not a bookmark file: it has no \"bookmarks\" list"));
  }
  auto nodes = parse_bookmarks(*list);
  if (!nodes) return std::unexpected(nodes.error());
  const json* truncated = args::member(*value, "truncated");
  return FileNodes{std::move(*nodes), truncated != nullptr && *truncated == true};
}

}  // namespace

std::expected<organize::outline::BookmarkTree, ToolError> read_subtree(const engine::Session& session,
                                                                       std::uint64_t id,
                                                                       const organize::BookmarkPath& path) {
  const engine::OpenDocument* document = session.find(id);
  if (document == nullptr || !document->object_model) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("document {} is not open, or its bookmarks can't be read for editing", id)));
  }
  auto tree = organize::outline::read_bookmarks(*document->object_model, path);
  if (!tree) {
    if (tree.error().kind() == organize::outline::Error::Kind::NoBookmarkAt) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("there is no bookmark at {}", node_path_text(one_based_path(path)))));
    }
    return std::unexpected(ToolError::failed_owned(tree.error().fmt()));
  }
  return std::move(*tree);
}

JsonAnswer import_nodes(engine::Session& session, const json& args, const std::vector<BookmarkNode>& nodes) {
  auto parent = args::opt_positions(args, "parent");
  if (!parent) return std::unexpected(parent.error());
  auto position = args::opt_int(args, "position");
  if (!position) return std::unexpected(position.error());
  auto replace = args::opt_bool(args, "replace");
  if (!replace) return std::unexpected(replace.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // A parent that leads nowhere is named here, in the caller's numbering.
  // (A replace names no parent: the outline refuses that combination itself.)
  if (*parent && !(*parent)->empty() && !replace->value_or(false) && (*document)->object_model &&
      !organize::outline::find_bookmark(*(*document)->object_model, **parent)) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("there is no bookmark at {}", node_path_text(one_based_path(**parent)))));
  }

  json unmapped = json::array();
  for (const organize::BookmarkPath& path :
       organize::outline::measure_bookmark_tree(nodes, (*document)->page_count())) {
    unmapped.push_back(one_based(path));
  }
  engine::EditOp::ImportBookmarks op;
  op.bookmarks = nodes;
  op.parent = parent->value_or(organize::BookmarkPath{});
  // Positions below 1 count as 1; without one the trees go after the last.
  op.index = *position ? static_cast<std::size_t>(std::max<std::int64_t>(**position, 1) - 1)
                       : std::numeric_limits<std::size_t>::max();
  op.replace = replace->value_or(false);
  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;
  (*answer)["unmapped"] = std::move(unmapped);
  return answer;
}

JsonAnswer bookmark_list(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto offset = args::opt_int(args, "offset");
  if (!offset) return std::unexpected(offset.error());
  if (*offset && **offset < 0) return std::unexpected(ToolError::invalid("offset must be 0 or more"));
  auto limit = args::opt_int(args, "limit");
  if (!limit) return std::unexpected(limit.error());
  if (*limit && (**limit < 1 || **limit > kMaxListLimit)) {
    return std::unexpected(ToolError::invalid("limit must be from 1 to 1000"));
  }
  const std::size_t first = static_cast<std::size_t>(offset->value_or(0));
  const std::size_t count = static_cast<std::size_t>(limit->value_or(kDefaultListLimit));
  // The outline the editing tools change is listed, read from the object
  // model as they read it (titles trimmed, colours within 0..1); only a
  // document without one falls back to the outline loaded for display.
  if (const auto& model = (*document)->object_model) {
    organize::outline::FlatOutline flat =
        organize::outline::flatten_outline(*model, kListDepth, first, count);
    std::vector<render::inspect::BookmarkNode> nodes;
    nodes.reserve(flat.bookmarks.size());
    for (organize::outline::FlatBookmark& entry : flat.bookmarks)
      nodes.push_back(listed_bookmark(std::move(entry)));
    std::vector<const render::inspect::BookmarkNode*> listed;
    listed.reserve(nodes.size());
    for (const render::inspect::BookmarkNode& node : nodes) listed.push_back(&node);
    return json{{"bookmarks", automation::json::bookmark_tree(listed, (*document)->pages())},
                {"next", flat.next ? json(*flat.next) : json(nullptr)},
                {"truncated", flat.truncated}};
  }
  const render::inspect::StructureReport& report = (*document)->report();
  const ListedPage page = list_page(report.outline, first, count);
  return json{{"bookmarks", automation::json::bookmark_tree(page.listed, (*document)->pages())},
              {"next", page.more ? json(first + count) : json(nullptr)},
              {"truncated", report.outline_truncated}};
}

JsonAnswer bookmark_export(engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto path = subtree_path(args);
  if (!path) return std::unexpected(path.error());
  auto tree = read_subtree(session, *id, *path);
  if (!tree) return std::unexpected(tree.error());
  json answer{{"bookmarks", export_nodes(tree->roots)}, {"truncated", tree->truncated}};
  auto out = args::opt_str(args, "out");
  if (!out) return std::unexpected(out.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  if (*out) {
    json file{{"bookmarks", answer["bookmarks"]}};
    if (tree->truncated) file["truncated"] = true;
    const std::string text = file.dump(2);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // The file is written through its folder, opened beneath the session's
    // fences, so the path that was checked is the one written; an existing
    // file or link at it only with overwrite.
    const PathPolicy policy = PathPolicy::of(session);
    auto output = access::check_named_output(policy, **out, overwrite->value_or(false));
    if (!output) return std::unexpected(output.error());
    auto written = access::write_named(policy, *output, bytes);
    if (!written) return std::unexpected(written.error());
    answer["path"] = outputs::display(*written);
  }
  return answer;
}

JsonAnswer bookmark_import(engine::Session& session, const json& args) {
  const json* inline_nodes = args::member(args, "bookmarks");
  const json* file = args::member(args, "file");
  if ((inline_nodes == nullptr) == (file == nullptr)) {
    return std::unexpected(ToolError::invalid("give either bookmarks or file"));
  }
  FileNodes read;
  if (inline_nodes != nullptr) {
    auto nodes = parse_bookmarks(*inline_nodes);
    if (!nodes) return std::unexpected(nodes.error());
    read.nodes = std::move(*nodes);
  } else {
    if (!file->is_string()) return std::unexpected(args::type_error("file", args::A_STRING));
    auto from_file = read_bookmark_file(session, file->get_ref<const std::string&>());
    if (!from_file) return std::unexpected(from_file.error());
    read = std::move(*from_file);
  }
  auto answer = import_nodes(session, args, read.nodes);
  if (!answer) return answer;
  (*answer)["truncated"] = read.truncated;
  return answer;
}

JsonAnswer bookmark_copy(engine::Session& session, const json& args) {
  auto from = args::require_int(args, "from");
  if (!from) return std::unexpected(from.error());
  if (*from < 0) return std::unexpected(ToolError::invalid("from must be positive"));
  auto path = subtree_path(args);
  if (!path) return std::unexpected(path.error());
  auto tree = read_subtree(session, static_cast<std::uint64_t>(*from), *path);
  if (!tree) return std::unexpected(tree.error());
  auto answer = import_nodes(session, args, tree->roots);
  if (!answer) return answer;
  (*answer)["truncated"] = tree->truncated;
  return answer;
}

}  // namespace vexa::automation::bookmark_io
