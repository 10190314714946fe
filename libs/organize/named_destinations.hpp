// Destinations given by name: looked up in the catalog's /Dests dictionary
// or in the /Dests name tree under /Names, one name at a time or through a
// table of the whole tree built once per document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::organize {

// Name trees are searched at most this many levels below their root.
inline constexpr std::uint8_t kMaxDestinationTreeDepth = 32;

// The destinations of one document's /Dests name tree, read at the first
// lookup and never changed afterwards.
struct NamedDestinationCache {
  // Name bytes to the destination value as written (not resolved); absent
  // until built.
  std::optional<std::unordered_map<std::string, cos::Object>> table;
};

// The destination of the name, resolved: the catalog's /Dests dictionary
// first, then the /Dests name tree (string keys only, searched linearly).
std::optional<cos::Object> lookup_named_destination(const cos::Document& document, std::string_view name);

// The string keys of one document's /Dests name tree, read at the first
// lookup, for callers that look up many names with the answers of
// lookup_named_destination.
struct NamedDestinationTable {
  // Key bytes to the value as written (first occurrence in tree order);
  // absent until read.
  std::optional<std::unordered_map<std::string, cos::Object>> tree;
};

// lookup_named_destination through the table: the same answers, with the
// name tree read once rather than searched for every name.
std::optional<cos::Object> lookup_named_destination(NamedDestinationTable& table, const cos::Document& document,
                                                    std::string_view name);

// The value of the name (a string key) in the name tree below `node`,
// resolved; nodes deeper than 32 levels and nodes met twice are skipped.
std::optional<cos::Object> find_in_name_tree(const cos::Document& document, const cos::Object& node,
                                             std::string_view name, std::uint8_t depth,
                                             std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited);

// The destination of the name as written: the name tree (read once into
// the cache; name and string keys, the first occurrence wins) first, then
// the catalog's /Dests dictionary.
std::optional<cos::Object> lookup_named_destination_cached(NamedDestinationCache& cache,
                                                           const cos::Document& document,
                                                           std::string_view name);

}  // namespace vexa::organize
