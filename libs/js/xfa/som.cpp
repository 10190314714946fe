// SOM paths read against a node store: a leading shortcut picks the starting
// nodes, then each segment (a name with an optional index, "parent", or a
// descendant search after "..") maps the current set to the next one.
#include "js/xfa/som.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <unordered_set>

#include "js/xfa/white_space.hpp"

namespace vexa::js::xfa {

namespace {

// How far up a bare first name is looked for among the ancestors' children.
constexpr std::size_t kMaxAncestorSearch = 64;

constexpr std::array<std::string_view, 5> kFormShortcuts = {"$form", "xfa.form", "$record",
                                                            "xfa.datasets.data", "xfa.record"};
constexpr std::array<std::string_view, 2> kStartShortcuts = {"$", "this"};

// Whether `path` begins with `shortcut` followed by the end, "." or "[".
bool takes_shortcut(std::string_view path, std::string_view shortcut) {
  if (!path.starts_with(shortcut)) return false;
  return path.size() == shortcut.size() || path[shortcut.size()] == '.' || path[shortcut.size()] == '[';
}

// Which matches an index keeps.
struct Index {
  enum class Kind : std::uint8_t { First, All, None, At } kind = Kind::First;
  std::size_t position = 0;
};

Index read_index(std::string_view text) {
  if (text == "*") return {Index::Kind::All};
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty()) return {Index::Kind::None};
  std::size_t position = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  if (error != std::errc{} || end != digits.data() + digits.size()) return {Index::Kind::None};
  return {Index::Kind::At, position};
}

struct Segment {
  bool descendants = false;
  std::string_view name;
  Index index;
};

// Reads the segment at the front of `rest` and leaves what follows it.
Segment read_segment(std::string_view& rest) {
  Segment segment;
  segment.descendants = rest.starts_with("..");
  while (rest.starts_with('.')) rest.remove_prefix(1);
  std::size_t end = rest.find_first_of("[.");
  segment.name = trim_white_space(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    segment.index =
        read_index(trim_white_space(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1)));
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
  }
  return segment;
}

// The children of `id` named `name`; for the first segment, failing that,
// those of the nearest ancestor that has some.
std::vector<NodeId> named_matches(const NodeStore& store, NodeId id, std::string_view name, bool first) {
  std::vector<NodeId> matches = store.children_named(id, name);
  if (!matches.empty() || !first) return matches;
  const Node* node = store.find(id);
  for (std::size_t level = 0; level < kMaxAncestorSearch && node && node->parent; ++level) {
    NodeId ancestor = *node->parent;
    matches = store.children_named(ancestor, name);
    if (!matches.empty()) break;
    node = store.find(ancestor);
  }
  return matches;
}

void keep_indexed(const std::vector<NodeId>& matches, const Index& index, std::vector<NodeId>& out) {
  switch (index.kind) {
    case Index::Kind::First:
      if (!matches.empty()) out.push_back(matches.front());
      break;
    case Index::Kind::All:
      out.insert(out.end(), matches.begin(), matches.end());
      break;
    case Index::Kind::At:
      if (index.position < matches.size()) out.push_back(matches[index.position]);
      break;
    case Index::Kind::None:
      break;
  }
}

}  // namespace

std::vector<NodeId> resolve_som(const NodeStore& store, NodeId start, std::string_view path) {
  std::string_view rest = trim_white_space(path);
  if (rest.empty()) return {start};

  // One leading shortcut at most; without one the path starts at `start`.
  std::vector<NodeId> current{start};
  bool shortcut_taken = false;
  for (std::string_view shortcut : kFormShortcuts) {
    if (takes_shortcut(rest, shortcut)) {
      current = {NodeId{0}};
      rest.remove_prefix(shortcut.size());
      shortcut_taken = true;
      break;
    }
  }
  for (std::size_t i = 0; i < kStartShortcuts.size() && !shortcut_taken; ++i) {
    if (takes_shortcut(rest, kStartShortcuts[i])) {
      rest.remove_prefix(kStartShortcuts[i].size());
      shortcut_taken = true;
    }
  }

  for (std::size_t read = 0; read < kMaxSomSegments && !rest.empty(); ++read) {
    const Segment segment = read_segment(rest);
    std::vector<NodeId> next;
    std::unordered_set<NodeId> seen;
    std::vector<NodeId> matches;
    for (NodeId id : current) {
      matches.clear();
      if (segment.name == "parent") {
        // The parent takes no index.
        if (const Node* node = store.find(id); node && node->parent) matches.push_back(*node->parent);
      } else if (!segment.name.empty()) {
        std::vector<NodeId> found = segment.descendants ? store.find_all(id, segment.name)
                                                        : named_matches(store, id, segment.name, read == 0);
        keep_indexed(found, segment.index, matches);
      }
      for (NodeId match : matches) {
        if (seen.insert(match).second) next.push_back(match);
      }
    }
    if (next.empty()) return {};
    current = std::move(next);
  }
  return current;
}

}  // namespace vexa::js::xfa
