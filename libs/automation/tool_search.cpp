/*
 * Finds catalogue rows by plain substring search over lower-cased text. search_words and
 * category_filter prepare the query, and match_tools compares their results with each row and
 * summarises those that pass. Both sides go through the same lower(), so words given to
 * match_tools must already be lower-cased.
 */
#include "automation/tool_search.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "fonts/unicode_forms.hpp"

namespace vexa::automation::mcp {

std::string lower(std::string_view text) { return fonts::lower_case_text(text); }

namespace {

bool is_abbreviation(std::string_view before) {
  std::string three(before);
  for (char& c : three) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return three == "e.g" || three == "i.e";
}

}  // namespace

std::vector<std::string> search_words(std::string_view query) {
  const std::string lowered = lower(query);
  std::vector<std::string> words;
  std::string current;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lowered.data());
  const auto length = static_cast<int32_t>(lowered.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past the whole character and makes c negative for ill-formed bytes, which then stay
    // in the word.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next word.
      current.clear();
    } else {
      current.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  // The last word has no white space after it to end it.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::optional<std::string> category_filter(std::string_view category) {
  while (!category.empty() && category.back() == '_') category.remove_suffix(1);
  // "___" ends here, while "Edit_" becomes "edit"; match_tools skips the category test when it
  // gets nullopt.
  if (category.empty()) return std::nullopt;
  return lower(category);
}

std::string_view first_sentence(std::string_view description) {
  std::size_t from = 0;
  while (true) {
    const std::size_t p = description.find(". ", from);
    if (p == std::string_view::npos) return description;
    // The p >= 3 test keeps p - 3 from wrapping. "Reads pages, e.g. 1 to 3. Then stops." is cut
    // after "3.", not after "e.g.".
    if (p >= 3 && is_abbreviation(description.substr(p - 3, 3))) {
      from = p + 2;
      continue;
    }
    // The result keeps the full stop and points into the description, so it must not outlive that
    // text.
    return description.substr(0, p + 1);
  }
}

nlohmann::json tool_summary(const ToolEntry& entry) {
  nlohmann::json summary = nlohmann::json::object();
  summary["name"] = entry.name;
  summary["category"] = std::string(tools::category(entry.name));
  summary["description"] = std::string(first_sentence(entry.description));
  summary["read_only"] = entry.read_only;
  return summary;
}

std::vector<nlohmann::json> match_tools(std::span<const ToolEntry> rows, std::span<const std::string> words,
                                        const std::optional<std::string>& category) {
  std::vector<nlohmann::json> found;
  for (const auto& row : rows) {
    if (category && tools::category(row.name) != *category) continue;
    // Without words, each row that passes the category test matches.
    if (!words.empty()) {
      const std::string text = lower(row.name + " " + row.title + " " + row.description);
      // Words match inside longer ones, so "port" finds "export", and they may occur in different
      // fields and in any order.
      const bool all = std::ranges::all_of(
          words, [&](const std::string& word) { return text.find(word) != std::string::npos; });
      if (!all) continue;
    }
    found.push_back(tool_summary(row));
  }
  return found;
}

}  // namespace vexa::automation::mcp
