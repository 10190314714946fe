/*
 * Maps texts to the values saved for them by exact comparison with the field's item lists.
 * value_for_field cuts a choice list's text into lines and sends each one through save_value; the
 * field itself is only read.
 */
#include "xfa/model/field_text.hpp"

#include <algorithm>
#include <vector>

#include "xfa/words.hpp"

namespace vexa::xfa {

std::string save_value(const Field& field, std::string_view text) {
  const auto& saved = field.items_save;
  // Save items come first, so a value already saved is not mapped again: with shown A, B and saved
  // B, C, the text B stays B and does not become C.
  if (std::find(saved.begin(), saved.end(), text) != saved.end()) return std::string(text);
  const auto& shown = field.items_display;
  const auto at = std::find(shown.begin(), shown.end(), text);
  if (at != shown.end()) {
    const auto position = static_cast<std::size_t>(at - shown.begin());
    // The save list may be shorter than the shown one; a shown item without a partner is kept as
    // its own text.
    if (position < saved.size()) return saved[position];
  }
  return std::string(text);
}

std::string value_for_field(const Field& field, std::string_view text) {
  if (field.ui != UiKind::ChoiceList) return std::string(text);
  // At least 1, so a multiple-choice list without items still keeps one value.
  const std::size_t most = std::max<std::size_t>({field.items_display.size(), field.items_save.size(), 1});
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto newline = text.find('\n', start);
    std::string_view line =
        text.substr(start, newline == std::string_view::npos ? text.size() - start : newline - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      std::string value = save_value(field, line);
      if (!field.multi_select) return value;
      if (std::find(values.begin(), values.end(), value) == values.end()) {
        values.push_back(std::move(value));
        if (values.size() == most) break;
      }
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  std::string joined;
  for (const auto& value : values) {
    if (!joined.empty()) joined += '\n';
    joined += value;
  }
  return joined;
}

}  // namespace vexa::xfa
