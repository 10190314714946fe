/*
 * Rewrites a date typed in a later alternative of a field's edit picture into the first one.
 * format_date_field splits the picture with picture_alternatives, leaves a value that fits the
 * first pattern alone, and otherwise takes the first later alternative whose date survives the
 * rewrite.
 */
#include "xfa/date_entry.hpp"

#include "xfa/data/dates/pictures.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa {
namespace {

bool is_word_date(std::string_view text) {
  if (text.size() != 4) return false;
  // Setting bit 0x20 folds ASCII capitals, so "DATE" matches too.
  for (std::size_t i = 0; i < 4; ++i)
    if ((text[i] | 0x20) != "date"[i]) return false;
  return true;
}

// The canonical date the value gives through a date format when the format
// also writes it back as the value.
std::optional<std::string> fitting_date(std::string_view value, std::string_view format) {
  return data::dates::matches_picture(data::dates::parse_date(value, format), format, value);
}

}  // namespace

std::vector<std::string_view> picture_alternatives(std::string_view picture) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t braces = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '\'') {
      // A doubled quote toggles twice and leaves the state as it was.
      quoted = !quoted;
    } else if (!quoted && c == '{') {
      // Braces are counted, so date{A|B}|date{C} splits only at the second bar. A stray closing
      // brace is ignored and cannot wrap the count.
      ++braces;
    } else if (!quoted && c == '}' && braces > 0) {
      --braces;
    } else if (!quoted && braces == 0 && c == '|') {
      parts.push_back(picture.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is added even when empty, so the result always has a front element.
  parts.push_back(picture.substr(start));
  return parts;
}

std::optional<std::string> format_date_field(const Template& form, std::string_view som_path,
                                             std::string_view value) {
  const Field* field = som::resolve_first(form.root, som_path);
  if (field == nullptr || field->ui != UiKind::DateTimeEdit || !field->edit_picture) return std::nullopt;
  const std::string_view edit = trim(*field->edit_picture);
  if (edit.empty()) return std::nullopt;
  // The first pattern is the date picture of the first alternative, so that
  // a date clause of a later alternative is never taken for it.
  const auto alternatives = picture_alternatives(edit);
  const std::string primary = data::dates::picture_clause(alternatives.front())
                                  .value_or(std::string(data::dates::kDefaultDateFormat));
  if (fitting_date(value, primary)) return std::nullopt;

  for (std::size_t i = 1; i < alternatives.size(); ++i) {
    const std::string_view alternative = trim(alternatives[i]);
    const auto open = alternative.find_first_of("{(");
    // The word before the first bracket must be "date"; a time{...} alternative is skipped. One
    // without brackets is left to picture_clause.
    if (open != std::string_view::npos && !is_word_date(trim(alternative.substr(0, open)))) continue;
    const auto format = data::dates::picture_clause(alternative);
    if (!format) continue;
    const auto date = fitting_date(value, *format);
    if (!date) continue;
    std::string written = data::dates::format_date(*date, primary);
    // The first pattern may not hold the whole date, for instance without a year. The text counts
    // only if it reads back as the same date; otherwise the next alternative is tried.
    if (data::dates::parse_date(written, primary) == date) return written;
  }
  return std::nullopt;
}

}  // namespace vexa::xfa
