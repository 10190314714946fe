/*
 * Builds the CSV text row by row, writing numbers bare and sending the free text columns through
 * csv_field.
 */
#include "measure/csv.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"

namespace vexa::measure {

std::string csv_field(std::string_view text) {
  // Only the formula test uses the trimmed view; the loop below copies the full text, leading
  // white space included.
  const std::string_view start = cos::trim_white_space(text);
  const char first = start.empty() ? '\0' : start.front();
  const bool formula = first == '=' || first == '+' || first == '-' || first == '@' ||
                       (!text.empty() && (text.front() == '\t' || text.front() == '\r'));
  std::string field = "\"";
  if (formula) field += '\'';
  for (const char c : text) {
    // An inner quote is doubled, so the text 5" is written as "5""".
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string export_csv(std::span<const Measurement> measurements) {
  std::string csv = "Page,Index,Type,Value,Unit,Label,Author,Scale\r\n";
  for (const Measurement& m : measurements) {
    csv += fmt::format("{},{},{},{},{},{},{},{}\r\n", m.page + 1, m.index + 1, kind_text(m.value.kind),
                       shortest_decimal(m.value.value), csv_field(m.value.unit), csv_field(m.label),
                       csv_field(m.author), csv_field(m.scale.ratio));
  }
  return csv;
}

}  // namespace vexa::measure
