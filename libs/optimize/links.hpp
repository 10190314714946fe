// The pieces of the link, bookmark and named-destination clean-up: where an
// item leads, whether that place exists, the named destinations of a
// document, and the names that something in it refers to. The two steps the
// driver calls are in passes.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// A name tree is read to this depth below its root.
inline constexpr std::size_t kMaxNameTreeDepth = 64;
// At most this many nodes and entries of one name tree are read.
inline constexpr std::size_t kMaxNameTreeNodes = 1'000'000;
inline constexpr std::size_t kMaxNameTreeEntries = 4'000'000;
// At most this many outline items are examined.
inline constexpr std::size_t kMaxBookmarks = 100'000;
// The most script text read while looking for the names scripts use.
inline constexpr std::uint64_t kMaxScriptBytes = 67'108'864;
// The most byte comparisons spent looking for names in script text
// (candidate names times script bytes); past it every name is kept.
inline constexpr std::uint64_t kMaxScriptMatchWork = 1'073'741'824;

// One entry of a name tree: the name's bytes and its value as written.
struct NameTreeEntry {
  std::string name;
  cos::Object value;
};

// The entries of a name tree in the order found, and whether they are all of
// them: a node below the depth limit, past the node or entry budget, a kid
// that is not a dictionary, or a /Names or /Kids that cannot be read makes
// the tree partial.
struct NameTree {
  std::vector<NameTreeEntry> entries;
  bool complete = true;
};

// The names a named destination can have in this document, and whether the
// list is certain (every place that holds them was read completely).
struct NamedDestinations {
  std::unordered_set<std::string> names;
  bool complete = true;
};

// What a link or bookmark destination is checked against.
struct LinkTargets {
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> pages;
  std::uint64_t page_count = 0;
  NamedDestinations named;
};

// The destination names something in the document refers to: names given by
// /Dest and /GoTo actions, and the text of every script (a script may name a
// destination by text). `keep_all` is set when a script could not be read
// whole, so that no name is known to be unused.
struct ReferencedNames {
  std::unordered_set<std::string> names;
  std::string scripts;
  // Script objects already read, so that a shared one is read once.
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> scripts_read;
  bool keep_all = false;
};

// The destination of a link annotation or outline item: its /Dest, else the
// /D of its /GoTo action, resolved; none for any other action or none.
std::optional<cos::Object> item_destination(const cos::Document& document, const cos::Dictionary& item);

// Whether a destination leads to a page of the document: an array whose
// first element is a listed page (or a page index below the page count), or
// a name the document defines. While the named destinations are uncertain, a
// name counts as leading somewhere.
bool destination_is_valid(const cos::Object& destination,
                          const std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& pages,
                          std::uint64_t page_count, const NamedDestinations& named);

// The /Dests value of the catalog's resolved /Names dictionary, as written.
std::optional<cos::Object> dests_name_tree(const cos::Document& document, const cos::Dictionary& catalog);

// The entries of the name tree rooted at `root`, read breadth first; a node
// met twice is read once.
NameTree flatten_name_tree(const cos::Document& document, const cos::Object& root);

// Adds to `found` the destination names `value` refers to and the text of
// the scripts it holds, without following references.
void collect_dest_names(const cos::Document& document, ReferencedNames& found, const cos::Object& value);

// Whether something refers to the destination `name`: a referring entry, a
// script whose text holds the name, or a set that keeps every name.
bool name_is_referenced(const ReferencedNames& found, std::string_view name);

// The position of the first entry of `annots` at or after `from` that stays:
// everything but a link annotation whose destination leads nowhere and that
// does nothing else; none when no entry is left.
std::optional<std::size_t> next_kept_annotation(const cos::Document& document, const cos::Array& annots,
                                                std::size_t from, const LinkTargets& targets);

// The position of the first entry at or after `from` whose name is referred
// to; none when no entry is left.
std::optional<std::size_t> next_referenced_entry(const std::vector<NameTreeEntry>& entries, std::size_t from,
                                                 const ReferencedNames& found);

}  // namespace vexa::optimize
