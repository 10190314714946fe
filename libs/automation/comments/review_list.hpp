// Dropping the blank entries of a review list: the OCR review tool lists
// entries that each start with a text, and an entry whose text is only
// white space has nothing to review.
#pragma once

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "cos/utf8.hpp"

namespace vexa::automation::util {

// Whether nothing is left of the text once Unicode white space is trimmed
// from both ends.
inline bool is_blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

// The text an entry starts with: its `text` member, or its first element.
template <class Entry>
std::string_view entry_text(const Entry& entry) {
  if constexpr (requires { entry.text; }) {
    return std::string_view(entry.text);
  } else {
    return std::string_view(std::get<0>(entry));
  }
}

// Keeps, in order, the entries whose first member (a text) is not blank.
template <class Entry>
void retain_nonblank(std::vector<Entry>& entries) {
  std::erase_if(entries, [](const Entry& entry) { return is_blank(entry_text(entry)); });
}

}  // namespace vexa::automation::util
