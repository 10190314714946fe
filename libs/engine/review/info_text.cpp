#include "engine/review/info_text.hpp"

#include "cos/utf8.hpp"
#include "organize/xmp.hpp"

namespace vexa::engine {

std::optional<std::string> read_info_text(const cos::Document& document, std::string_view key) {
  const std::optional<std::string> value = organize::read_metadata(document, key);
  if (!value) return std::nullopt;
  // NULs and white space in any mix at the ends are trimmed alike, so an
  // entry made of nothing else is blank.
  std::string_view text = *value;
  while (true) {
    while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    const std::string_view trimmed = cos::trim_white_space(text);
    if (trimmed.size() == text.size()) break;
    text = trimmed;
  }
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace vexa::engine
