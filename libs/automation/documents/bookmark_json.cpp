/*
 * Turns bookmark trees into JSON and back, and nests the bookmarks of a listing. Reading is a
 * mutual recursion: parse_bookmarks checks a list and calls parse_node per element, which calls
 * parse_bookmarks again for the children. The first refusal travels back up unchanged, so a caller
 * gets the complete tree or an error. Both share the path that names the node at fault and a
 * running count that spans the tree. export_nodes goes the other way and writes the same keys the
 * reader knows. bookmark_tree starts from a flat run of bookmarks and works out the parents from
 * their paths alone.
 */
#include "automation/documents/bookmark_json.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/doc_info.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation {

using organize::outline::BookmarkNode;

namespace bookmark_io {

using nlohmann::json;

namespace {

// The member names a node may have, in the order the refusal lists them.
constexpr std::array<std::string_view, 8> NODE_KEYS = {"title", "page",   "view", "color",
                                                       "bold",  "italic", "open", "children"};

// The wording repeats by hand what view_arity decides in parse_view, so a type added there has to
// be added here too.
constexpr std::string_view UNKNOWN_VIEW =
    "view type must be XYZ (3 values: left, top, zoom), Fit, FitB (none), FitH, FitV, FitBH, FitBV (1) or "
    "FitR (4)";

// A refusal about the node at `path`, or about the top-level list.
ToolError node_error(const NodePath& path, std::string_view message) {
  if (path.empty()) return ToolError::invalid(fmt::format("bookmarks: {}", message));
  return ToolError::invalid(fmt::format("bookmark {}: {}", node_path_text(path), message));
}

// The comparison is exact, so "Title" or "colour" is refused as unknown instead of being silently
// ignored.
bool known_key(std::string_view key) {
  return std::find(NODE_KEYS.begin(), NODE_KEYS.end(), key) != NODE_KEYS.end();
}

// `page`: absent or null, or an integer from 1; stored 0-based.
std::expected<std::optional<std::uint64_t>, ToolError> node_page(const json& node, const NodePath& path) {
  const json* value = args::member(node, "page");
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> page = args::as_integer(*value);
  // The lower bound also protects the cast below: page 1 is stored as 0, while page 0 would become
  // the largest 64-bit value. There is no upper bound here, because the parser does not know the
  // document; import_nodes reports pages it lacks as unmapped.
  if (!page || *page < 1) return std::unexpected(node_error(path, "page must be 1 or more"));
  return static_cast<std::uint64_t>(*page - 1);
}

// `color`: absent or null, or three numbers each from 0 to 1 in single
// precision.
std::expected<std::optional<std::array<float, 3>>, ToolError> node_colour(const json& node,
                                                                          const NodePath& path) {
  const json* value = args::member(node, "color");
  if (value == nullptr) return std::nullopt;
  const ToolError refusal = node_error(path, "color must be [r, g, b], each from 0 to 1");
  if (!value->is_array() || value->size() != 3) return std::unexpected(refusal);
  std::array<float, 3> colour{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& component = (*value)[i];
    if (!component.is_number()) return std::unexpected(refusal);
    // Narrowing comes before the range check, so what is tested is the value that gets stored:
    // 1.00000001 becomes 1.0f and passes. The negated test below also refuses NaN, for which both
    // comparisons are false.
    const float narrowed = static_cast<float>(component.get<double>());
    if (!(narrowed >= 0.0f && narrowed <= 1.0f)) return std::unexpected(refusal);
    colour[i] = narrowed;
  }
  return colour;
}

// The view of a node: its type name and values.
struct View {
  std::string type;
  // An empty entry is a JSON null and still takes up its place, so [null, 700, null] counts as
  // three values for XYZ.
  std::vector<std::optional<double>> values;
};

std::expected<std::optional<View>, ToolError> parse_view(const json& node, const NodePath& path) {
  const json* value = args::member(node, "view");
  if (value == nullptr) return std::nullopt;
  // A view that is not an object is treated like one without a type, so both get the same message
  // and no member is looked up in a non-object.
  const json* type = value->is_object() ? args::member(*value, "type") : nullptr;
  if (type == nullptr || !type->is_string()) {
    return std::unexpected(node_error(path, "view needs a type such as XYZ or Fit"));
  }
  View view{type->get<std::string>(), {}};
  // Leaving out `values` is the same as an empty list. That suits Fit, which takes none, while XYZ
  // then fails the count check below with 0 of 3.
  if (const json* values = args::member(*value, "values")) {
    if (!values->is_array() || values->size() > 4) {
      return std::unexpected(node_error(path, "view values must be a list of at most 4 numbers or nulls"));
    }
    for (const json& entry : *values) {
      if (entry.is_null()) {
        view.values.emplace_back();
      } else if (entry.is_number()) {
        view.values.emplace_back(entry.get<double>());
      } else {
        return std::unexpected(node_error(path, "view values must be numbers or null"));
      }
    }
  }
  // The type name is checked only after the values, so a malformed list is reported ahead of an
  // unknown type. The count must match exactly: FitH with [] is refused, FitH with [null] is
  // accepted.
  const std::optional<std::size_t> arity = organize::outline::view_arity(view.type);
  if (!arity) return std::unexpected(node_error(path, UNKNOWN_VIEW));
  if (view.values.size() != *arity) {
    return std::unexpected(node_error(
        path,
        fmt::format("a {} view takes {} values (numbers, or null to keep the reader's)", view.type, *arity)));
  }
  // The count check accepts nulls as values, so [0, null, 200, 300] gets this far with four
  // entries. A rectangle cannot leave a side open, hence the extra test.
  if (view.type == "FitR" && std::ranges::any_of(view.values, [](const auto& v) { return !v.has_value(); })) {
    return std::unexpected(node_error(path, "a FitR view needs all four values: left, bottom, right, top"));
  }
  return view;
}

// The checks stop at the first failure, in this order: keys, title, page, color, children, view,
// flags. Children come before the view, so a fault deep in the subtree is reported ahead of a bad
// view on the node itself. Reordering the steps changes which message a caller sees.
std::expected<BookmarkNode, ToolError> parse_node(const json& value, const NodePath& path,
                                                  std::size_t& count) {
  if (!value.is_object()) return std::unexpected(node_error(path, "must be an object"));
  // The object keeps its keys in byte order, so the first unknown key in
  // that order is the one named.
  for (const auto& [key, member] : value.items()) {
    if (!known_key(key)) {
      return std::unexpected(node_error(path, fmt::format("unknown key {} (a bookmark has {})",
                                                          automation::quoted(key), fmt::join(NODE_KEYS, ", "))));
    }
  }
  BookmarkNode node;
  const json* title = args::member(value, "title");
  if (title == nullptr || !title->is_string()) return std::unexpected(node_error(path, "needs a title"));
  node.title = title->get<std::string>();
  auto page = node_page(value, path);
  if (!page) return std::unexpected(page.error());
  node.page = *page;
  auto colour = node_colour(value, path);
  if (!colour) return std::unexpected(colour.error());
  node.colour = *colour;
  if (const json* children = args::member(value, "children")) {
    // The node's own path becomes the owner of the list below it, and `count` is passed on by
    // reference, so all branches add to one total.
    auto parsed = parse_bookmarks(*children, path, count);
    if (!parsed) return std::unexpected(parsed.error());
    node.children = std::move(*parsed);
  }
  auto view = parse_view(value, path);
  if (!view) return std::unexpected(view.error());
  // The outer result was tested above; this tests the optional inside it. Without a view,
  // node.view and node.values keep their initial state.
  if (*view) {
    node.view = std::move((*view)->type);
    node.values = std::move((*view)->values);
  }
  auto italic = node_flag(value, "italic", path);
  if (!italic) return std::unexpected(italic.error());
  auto bold = node_flag(value, "bold", path);
  if (!bold) return std::unexpected(bold.error());
  auto open = node_flag(value, "open", path);
  if (!open) return std::unexpected(open.error());
  // A missing `open` means true, while missing `bold` and `italic` mean false. export_nodes
  // depends on these defaults when it leaves out the two style flags, so change them together.
  node.italic = italic->value_or(false);
  node.bold = bold->value_or(false);
  node.open = open->value_or(true);
  return node;
}

}  // namespace

std::string node_path_text(const NodePath& path) { return fmt::format("[{}]", fmt::join(path, ", ")); }

std::expected<std::optional<bool>, ToolError> node_flag(const json& node, std::string_view name,
                                                        const NodePath& path) {
  const json* value = args::member(node, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean())
    return std::unexpected(node_error(path, fmt::format("{} must be true or false", name)));
  return value->get<bool>();
}

std::expected<std::vector<BookmarkNode>, ToolError> parse_bookmarks(const json& list, const NodePath& owner,
                                                                    std::size_t& count) {
  using organize::outline::kMaxImportedBookmarks;
  using organize::outline::kMaxOutlineDepth;
  if (!list.is_array()) return std::unexpected(node_error(owner, "children must be a list of bookmarks"));
  // The owner's path length is the number of levels above this list. An empty `children` list on a
  // node at the deepest level is accepted, since it adds no level.
  if (owner.size() >= kMaxOutlineDepth && !list.empty()) {
    return std::unexpected(
        node_error(owner, fmt::format("bookmarks may nest at most {} levels deep", kMaxOutlineDepth)));
  }
  // The whole list is counted before any element is read, so an oversized one is refused before
  // memory is reserved for it. A top list of 3 whose first node has 2 children brings the count to
  // 3, then 5. The sum sticks at the maximum instead of wrapping round to a small number that
  // would pass the limit.
  count = list.size() > std::numeric_limits<std::size_t>::max() - count
              ? std::numeric_limits<std::size_t>::max()
              : count + list.size();
  if (count > kMaxImportedBookmarks) {
    return std::unexpected(ToolError::invalid(
        fmt::format("at most {} bookmarks can be imported at once", kMaxImportedBookmarks)));
  }
  std::vector<BookmarkNode> nodes;
  nodes.reserve(list.size());
  // One path is reused for all siblings. Its last position starts at 0 and is raised before use,
  // so under owner [2] the elements are [2, 1], [2, 2] and so on.
  NodePath path = owner;
  path.push_back(0);
  for (const json& element : list) {
    ++path.back();
    auto node = parse_node(element, path, count);
    if (!node) return std::unexpected(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

std::expected<std::vector<BookmarkNode>, ToolError> parse_bookmarks(const json& list) {
  std::size_t count = 0;
  return parse_bookmarks(list, {}, count);
}

json export_nodes(std::span<const BookmarkNode> nodes) {
  json out = json::array();
  for (const BookmarkNode& node : nodes) {
    // nlohmann's default object sorts its keys, so the order of the assignments here does not
    // affect the output. `open` is written even when true; a stored page 0 is written as 1.
    json item{{"open", node.open},
              {"page", node.page ? json(*node.page + 1) : json(nullptr)},
              {"title", node.title}};
    if (node.bold) item["bold"] = true;
    if (node.italic) item["italic"] = true;
    if (!node.children.empty()) item["children"] = export_nodes(node.children);
    if (node.colour)
      item["color"] = automation::json::rgb((*node.colour)[0], (*node.colour)[1], (*node.colour)[2]);
    if (node.view) {
      // The list is written even when empty, as for Fit, and an unset value becomes null, which
      // parse_view turns back into an unset one.
      json values = json::array();
      for (const std::optional<double>& value : node.values) {
        values.push_back(value ? automation::json::number_f64(*value) : json(nullptr));
      }
      item["view"] = json{{"type", *node.view}, {"values", std::move(values)}};
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace bookmark_io

namespace json {

namespace {

nlohmann::json listed_node(const render::inspect::BookmarkNode& bookmark,
                           std::span<const render::PageInfo> pages) {
  nlohmann::json path = nlohmann::json::array();
  for (std::size_t position : bookmark.path) path.push_back(position + 1);
  // `children` exists from the start, so a leaf shows an empty list and bookmark_tree can append
  // without checking.
  nlohmann::json node{{"children", nlohmann::json::array()},
                      {"open", bookmark.open},
                      {"page", bookmark.page ? nlohmann::json(*bookmark.page + 1) : nlohmann::json(nullptr)},
                      {"path", std::move(path)},
                      {"title", bookmark.title}};
  if (bookmark.bold) node["bold"] = true;
  if (bookmark.italic) node["italic"] = true;
  if (bookmark.color) node["color"] = rgb((*bookmark.color)[0], (*bookmark.color)[1], (*bookmark.color)[2]);
  // A target page beyond `pages` still shows its number but gets no destination, since there is no
  // page to describe the view against.
  if (bookmark.page && *bookmark.page < pages.size()) {
    if (auto view = destination(bookmark.view, pages[*bookmark.page])) node["destination"] = std::move(*view);
  }
  return node;
}

// Whether `ancestor` is a proper prefix of `path`.
bool lies_under(const std::vector<std::size_t>& path, const std::vector<std::size_t>& ancestor) {
  // The size test must come first: it keeps std::equal from reading past the end of `path`, and it
  // stops a bookmark from counting as its own ancestor.
  return ancestor.size() < path.size() && std::equal(ancestor.begin(), ancestor.end(), path.begin());
}

}  // namespace

nlohmann::json bookmark_tree(std::span<const render::inspect::BookmarkNode* const> listed,
                             std::span<const render::PageInfo> pages) {
  // Each listed bookmark's parent among the listed ones (the nearest
  // earlier one whose path leads to it), found with a stack of the open
  // ancestors; then the nodes are nested from the last to the first, so
  // that every node holds its finished children.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> parent(listed.size(), kNone);
  std::vector<std::size_t> stack;
  // A listing may begin inside a branch. For the paths [0,1], [0,1,0], [0,2], [1], the first has
  // no listed parent and becomes a root, the second goes under it, and the other two empty the
  // stack and become roots as well.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    while (!stack.empty() && !lies_under(listed[i]->path, listed[stack.back()]->path)) stack.pop_back();
    if (!stack.empty()) parent[i] = stack.back();
    stack.push_back(i);
  }
  std::vector<nlohmann::json> nodes;
  nodes.reserve(listed.size());
  for (const render::inspect::BookmarkNode* bookmark : listed) nodes.push_back(listed_node(*bookmark, pages));
  std::vector<std::vector<std::size_t>> children(listed.size());
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < listed.size(); ++i)
    (parent[i] == kNone ? roots : children[parent[i]]).push_back(i);
  // A parent always has a smaller index than its children, so going backwards a child has received
  // its own children before it is moved into its parent. Going forwards would move nodes out while
  // they are still incomplete.
  for (std::size_t i = listed.size(); i-- > 0;) {
    for (std::size_t child : children[i]) nodes[i]["children"].push_back(std::move(nodes[child]));
  }
  nlohmann::json tree = nlohmann::json::array();
  for (std::size_t root : roots) tree.push_back(std::move(nodes[root]));
  return tree;
}

}  // namespace json
}  // namespace vexa::automation
