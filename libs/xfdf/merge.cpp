// The merged table of several data files: one CSV column per distinct field
// name, one row per input.
#include <unordered_map>
#include <utility>

#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

std::string merge_csv_cell(std::string_view text) {
  // Asked about the whole text: one that already begins with an apostrophe
  // is never guarded twice.
  std::string cell;
  if (needs_formula_guard(text)) cell += '\'';
  cell += text;
  return quoted_cell(std::move(cell));
}

std::string records_to_csv(std::span<const std::vector<DataField>> inputs) {
  std::vector<std::string_view> columns;
  std::unordered_map<std::string_view, std::size_t> column_of;
  for (const std::vector<DataField>& records : inputs) {
    for (const DataField& record : records) {
      if (column_of.try_emplace(record.name, columns.size()).second) columns.push_back(record.name);
    }
  }
  std::string out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += ',';
    out += merge_csv_cell(columns[c]);
  }
  out += '\n';
  // Per input, the first record of each column; the others stay unset.
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first(columns.size(), kUnset);
  for (const std::vector<DataField>& records : inputs) {
    std::fill(first.begin(), first.end(), kUnset);
    for (std::size_t r = 0; r < records.size(); ++r) {
      std::size_t& slot = first[column_of.at(records[r].name)];
      if (slot == kUnset) slot = r;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) out += ',';
      if (first[c] == kUnset) continue;
      std::string joined;
      const std::vector<std::string>& values = records[first[c]].values;
      for (std::size_t v = 0; v < values.size(); ++v) {
        if (v > 0) joined += ", ";
        joined += values[v];
      }
      out += merge_csv_cell(joined);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vexa::xfdf
