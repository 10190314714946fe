/*
 * Turns a SOM path into segments of name and index, and walks the template with them down to the
 * field they name. Lookup and numbering share one rule: a child's index is its scope index if it
 * has one, else the count of earlier children with its name in the same list. Unnamed subforms and
 * areas are looked through when searching and counted across when numbering. Running
 * assign_scope_indexes changes the indexes that find_child_at and sibling_indexes go by, so a path
 * made before it may name another node afterwards.
 */
#include "xfa/model/som.hpp"

#include <charconv>
#include <unordered_map>

#include "xfa/words.hpp"

namespace vexa::xfa {
namespace som {

namespace {

// An optional "+" and decimal digits, capped at kMaxIndex; anything else 0.
std::uint64_t read_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  // A number too large for 64 bits fails here and gives 0, while one that fits is cut to the cap:
  // 250000 becomes 100000.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return std::min(value, kMaxIndex);
}

}  // namespace

// "address[2]" gives address with index 2 and plain "address" gives index 0. The index text runs
// from the first "[" to the end, so "a[1][2]" leaves "1][2", which is not a number and counts as
// 0.
std::optional<Segment> parse_segment(std::string_view piece) {
  piece = trim(piece);
  if (piece.empty() || piece.front() == '#' || piece.front() == '$') return std::nullopt;
  const std::size_t bracket = piece.find('[');
  if (bracket == std::string_view::npos) return Segment{std::string(piece), 0};
  // The bracket was found inside the piece, so this start is at most the piece's length; "a["
  // gives an empty index text, which reads as 0.
  std::string_view index = piece.substr(bracket + 1);
  while (index.ends_with(']')) index.remove_suffix(1);
  return Segment{std::string(piece.substr(0, bracket)), read_index(index)};
}

// Dropping pieces such as "#subform[0]" fits the search, which looks through unnamed containers by
// itself: "form1[0].#subform[0].x[1]" becomes form1[0], x[1].
std::vector<Segment> split_path(std::string_view path) {
  std::vector<Segment> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view piece =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (auto segment = parse_segment(piece)) out.push_back(std::move(*segment));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

const FormNode* find_child_at(const std::vector<FormNode>& children, std::string_view name,
                              std::uint64_t index, std::size_t depth) {
  if (depth > kMaxSearchDepth) return nullptr;
  // The SOM index of a child of this name is the count of the earlier ones,
  // so one pass over the list finds it without indexing the other names.
  std::uint64_t seen = 0;
  // Stands in for instances that the template does not hold. With a single subform "row" that may
  // repeat, row[3] finds no exact match and falls back to row at index 0. A later candidate
  // replaces an earlier one.
  const FormNode* repeatable = nullptr;
  for (const FormNode& child : children) {
    const auto& child_name = child.name();
    if (!child_name || *child_name != name) continue;
    // An assigned scope index can be higher than the position in this list, because same-named
    // nodes in neighbouring unnamed containers were counted too.
    const std::uint64_t at = child.common().scope_index.value_or(seen);
    ++seen;
    if (at == index) return &child;
    if (at < index) {
      // An occurrence maximum of none means unlimited and also differs from 1, so such a subform
      // counts as repeatable.
      const Subform* s = child.subform();
      if (s != nullptr && s->occur.max != std::optional<std::uint64_t>(1)) repeatable = &child;
    }
  }
  if (repeatable != nullptr) return repeatable;
  for (const FormNode& child : children) {
    if (child.name()) continue;
    const std::vector<FormNode>* inner = nullptr;
    if (const Subform* s = child.subform()) inner = &s->children;
    if (const Area* a = child.area()) inner = &a->children;
    if (inner == nullptr) continue;
    if (const FormNode* found = find_child_at(*inner, name, index, depth + 1)) return found;
  }
  return nullptr;
}

// The first segment must bear the root's name, though its index is not compared, and at least one
// more segment must follow. Middle segments must lead to a subform or an area; a path through an
// exclusion group gives null, as does one ending at a node that is no field.
const Field* resolve_first(const Subform& root, std::string_view path) {
  const std::vector<Segment> segments = split_path(path);
  if (segments.size() < 2 || !root.common.name || *root.common.name != segments.front().name) return nullptr;
  const std::vector<FormNode>* children = &root.children;
  for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
    const FormNode* node = find_child_at(*children, segments[i].name, segments[i].index, 0);
    if (node == nullptr) return nullptr;
    if (const Subform* s = node->subform()) {
      children = &s->children;
    } else if (const Area* a = node->area()) {
      children = &a->children;
    } else {
      return nullptr;
    }
  }
  const FormNode* last = find_child_at(*children, segments.back().name, segments.back().index, 0);
  return last == nullptr ? nullptr : last->field();
}

}  // namespace som

// The result runs parallel to the children, one entry for each. Without scope indexes, the names
// a, b, a give 0, 0, 1.
std::vector<std::uint64_t> sibling_indexes(const std::vector<FormNode>& children) {
  std::vector<std::uint64_t> out;
  out.reserve(children.size());
  // The keys are views of the children's own names, which stay in place while this map lives.
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const FormNode& child : children) {
    const auto& name = child.name();
    if (!name) {
      out.push_back(child.common().scope_index.value_or(0));
      continue;
    }
    std::uint64_t& count = counts[*name];
    out.push_back(child.common().scope_index.value_or(count));
    ++count;
  }
  return out;
}

namespace {

// Null for fields, draws and exclusion groups, so the numbering never enters a group and its
// members get no scope index here.
std::vector<FormNode>* container_children(FormNode& node) {
  if (Subform* subform = node.subform()) return &subform->children;
  if (Area* area = node.area()) return &area->children;
  return nullptr;
}

void assign_in_scope(std::vector<FormNode>& children, std::unordered_map<std::string, std::uint64_t>& counts,
                     std::size_t depth) {
  for (FormNode& child : children) {
    NodeCommon& common = child.common();
    if (common.name) {
      // A new key starts at 0 and the increment comes after the read, so the first node of a name
      // gets 0. A field really named "field" shares its counter with the unnamed ones.
      common.scope_index = counts[*common.name]++;
    } else if (child.field() != nullptr) {
      // Unnamed fields go by "field" in their paths: each its own.
      common.scope_index = counts[std::string(kUnnamedFieldPathName)]++;
    }
    std::vector<FormNode>* inner = container_children(child);
    if (inner == nullptr || depth + 1 > kMaxScopeDepth) continue;
    // A named container gets fresh counters, while an unnamed one goes on with the caller's.
    // Passing a copy instead would give two fields "x" in neighbouring unnamed subforms the same
    // index 0.
    if (common.name) {
      std::unordered_map<std::string, std::uint64_t> own;
      assign_in_scope(*inner, own, depth + 1);
    } else {
      assign_in_scope(*inner, counts, depth + 1);
    }
  }
}

}  // namespace

// Only descendants are numbered; the root's own scope index is left alone. A second run starts
// again from zero and overwrites the first.
void assign_scope_indexes(Subform& root) {
  std::unordered_map<std::string, std::uint64_t> counts;
  assign_in_scope(root.children, counts, 0);
}

}  // namespace vexa::xfa
