// Matching script node paths against the fields' SOM paths by their name
// segments alone: indexes are ignored on both sides, and a requested path
// matches wherever its segments occur in a row.
#include "engine/scripts/script_paths.hpp"

#include <algorithm>
#include <unordered_set>

#include "xfa/words.hpp"

namespace vexa::engine::scripts {

namespace {

std::vector<std::string> segments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) out.emplace_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

std::vector<std::string> requested_segments(std::string_view path) {
  std::string stripped = strip_indexes(xfa::trim(path));
  std::string_view rest = stripped;
  if (rest.size() >= 9 && rest.starts_with("xfa.form.")) {
    rest.remove_prefix(9);
  } else if (rest.size() >= 6 && rest.starts_with("$form.")) {
    rest.remove_prefix(6);
  }
  return segments(rest);
}

// Segments joined by a byte no name holds, so that equal runs give equal keys.
constexpr char kJoin = '\x1f';

std::string joined(const std::vector<std::string>& parts) {
  std::string key;
  for (const std::string& part : parts) {
    if (&part != &parts.front()) key.push_back(kJoin);
    key += part;
  }
  return key;
}

}  // namespace

std::string strip_indexes(std::string_view text) {
  // Only the ASCII brackets matter, and no UTF-8 sequence holds their
  // bytes, so walking bytes equals walking characters.
  std::string out;
  out.reserve(text.size());
  bool skipping = false;
  for (char c : text) {
    if (c == '[') {
      skipping = true;
    } else if (c == ']') {
      skipping = false;
    } else if (!skipping) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> fields_matching_paths(const SomTable& table, const std::vector<std::string>& paths) {
  // Every requested path as one key, and each table path's contiguous runs
  // looked up among them: the work grows with the table, not with the
  // product of the table and the requested list.
  std::unordered_set<std::string> wanted;
  std::size_t longest = 0;
  for (const std::string& path : paths) {
    const std::vector<std::string> parts = requested_segments(path);
    if (parts.empty()) continue;
    longest = std::max(longest, parts.size());
    wanted.insert(joined(parts));
  }
  std::vector<std::string> names;
  if (wanted.empty()) return names;
  for (const auto& [som, name] : table) {
    const std::vector<std::string> path = segments(strip_indexes(som));
    bool found = false;
    for (std::size_t from = 0; from < path.size() && !found; ++from) {
      std::string key;
      for (std::size_t to = from; to < path.size() && to - from < longest; ++to) {
        if (to > from) key.push_back(kJoin);
        key += path[to];
        if (wanted.contains(key)) {
          found = true;
          break;
        }
      }
    }
    if (found) names.push_back(name);
  }
  return names;
}

}  // namespace vexa::engine::scripts
