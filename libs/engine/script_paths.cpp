// Matching script node paths against the fields' SOM paths by their name
// segments alone: indexes are ignored on both sides, and a requested path
// matches wherever its segments occur in a row.
#include "engine/script_paths.hpp"

#include <algorithm>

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

bool occurs_in(const std::vector<std::string>& wanted, const std::vector<std::string>& path) {
  if (wanted.empty() || wanted.size() > path.size()) return false;
  return std::search(path.begin(), path.end(), wanted.begin(), wanted.end()) != path.end();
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
  std::vector<std::vector<std::string>> wanted;
  wanted.reserve(paths.size());
  for (const std::string& path : paths) wanted.push_back(requested_segments(path));
  std::vector<std::string> names;
  for (const auto& [som, name] : table) {
    const std::vector<std::string> path = segments(strip_indexes(som));
    if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return occurs_in(w, path); }))
      names.push_back(name);
  }
  return names;
}

}  // namespace vexa::engine::scripts
