// Field values as comma-separated and tab-separated text: two rows, the
// names and then the values. Cells that a spreadsheet would take for a
// formula are written behind an apostrophe, which reading takes away again.
#include <charconv>
#include <cmath>

#include "cos/utf8.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

namespace {

// The whole text as a finite decimal number: an optional sign, digits with
// an optional point (a digit on at least one side), an optional exponent.
bool is_finite_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != text.size()) return false;
  // The syntax is settled; only the magnitude is left to decide.
  std::string_view number = text;
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size() && std::isfinite(value);
}

std::string_view without_leading_apostrophes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  return text;
}

// A cell as read: one guarding apostrophe taken away.
std::string unguarded(std::string_view cell) {
  if (cell.starts_with('\'') && needs_formula_guard(without_leading_apostrophes(cell.substr(1))))
    cell.remove_prefix(1);
  return std::string(cell);
}

// A name or value of tab-separated text: tabs and line ends as spaces, a
// formula behind an apostrophe.
std::string tab_cell(std::string_view text) {
  std::string cell(text);
  for (char& c : cell) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  // Asked about the text as written, so that reading takes the guard off.
  if (needs_formula_guard(without_leading_apostrophes(cell))) cell.insert(cell.begin(), '\'');
  return cell;
}

enum class Delimiter : std::uint8_t { Comma, Tab };

Delimiter choose_delimiter(std::string_view text) {
  bool quoted = false;
  bool cell_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
          cell_start = false;
        }
      }
      continue;
    }
    if (c == '\t') return Delimiter::Tab;
    if (c == '\n' || c == '\r') return Delimiter::Comma;
    if (c == '"' && cell_start) {
      quoted = true;
    } else {
      cell_start = c == ',';
    }
  }
  if (!quoted) return Delimiter::Comma;
  // An unclosed quote: the first line decides.
  std::string_view first_line = text.substr(0, text.find('\n'));
  if (first_line.size() < text.size() && first_line.ends_with('\r')) first_line.remove_suffix(1);
  return first_line.find('\t') != std::string_view::npos ? Delimiter::Tab : Delimiter::Comma;
}

struct CsvRecord {
  std::vector<std::string> cells;
  bool quoted = false;
  bool blank() const { return cells.size() == 1 && cells.front().empty() && !quoted; }
};

// Reads records from `pos` until one that is not blank is complete; none
// at the end of the text.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  std::optional<CsvRecord> next_record() {
    while (!done_) {
      CsvRecord record = read_record();
      if (!record.blank()) return record;
    }
    return std::nullopt;
  }

 private:
  CsvRecord read_record() {
    CsvRecord record;
    std::string cell;
    bool quoted = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (quoted) {
        if (c != '"') {
          cell += c;
        } else if (pos_ < text_.size() && text_[pos_] == '"') {
          cell += '"';
          ++pos_;
        } else {
          quoted = false;
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
        record.quoted = true;
      } else if (c == ',') {
        record.cells.push_back(std::move(cell));
        cell.clear();
      } else if (c == '\n') {
        record.cells.push_back(std::move(cell));
        return record;
      } else if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
        ++pos_;
        record.cells.push_back(std::move(cell));
        return record;
      } else {
        cell += c;
      }
    }
    // The end of the text closes the last cell and record.
    record.cells.push_back(std::move(cell));
    done_ = true;
    return record;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

std::vector<DataField> paired(const std::vector<std::string>& names, const std::vector<std::string>& values,
                              bool reverse_guard) {
  const std::size_t count = std::min(names.size(), values.size());
  std::vector<DataField> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (reverse_guard) {
      records.push_back(DataField{unguarded(names[i]), {unguarded(values[i])}});
    } else {
      records.push_back(DataField{names[i], {values[i]}});
    }
  }
  return records;
}

std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      cells.emplace_back(line.substr(start));
      return cells;
    }
    cells.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool needs_formula_guard(std::string_view text) {
  // A cell that begins with a tab or carriage return is guarded like a
  // formula, as every CSV the program writes does.
  if (text.starts_with('\t') || text.starts_with('\r')) return true;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    bool valid;
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    if (!valid || !cos::is_white_space(c)) break;
    i += length;
  }
  if (i == text.size()) return false;
  const char first = text[i];
  if (first == '=' || first == '@') return true;
  if (first == '+' || first == '-') return !is_finite_number(text.substr(i));
  return false;
}

std::string quoted_cell(std::string cell) {
  if (cell.find_first_of(",\"\t\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  quoted.reserve(cell.size() + 2);
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_cell(std::string_view text) {
  std::string cell;
  if (needs_formula_guard(without_leading_apostrophes(text))) cell += '\'';
  cell += text;
  return quoted_cell(std::move(cell));
}

std::string write_csv(std::span<const std::pair<std::string, std::string>> fields) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      names += ',';
      values += ',';
    }
    names += csv_cell(fields[i].first);
    values += csv_cell(fields[i].second);
  }
  return names + '\n' + values + '\n';
}

std::string write_tab_text(std::span<const std::pair<std::string, std::string>> fields) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      names += '\t';
      values += '\t';
    }
    names += tab_cell(fields[i].first);
    values += tab_cell(fields[i].second);
  }
  return names + '\n' + values + '\n';
}

Result<std::vector<DataField>> read_tab_separated(std::string_view text) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || first_end + 1 == text.size())
    return std::unexpected(ExchangeError::not_form_data());
  const std::string_view rest = text.substr(first_end + 1);
  const std::string_view first_line = without_carriage_return(text.substr(0, first_end));
  const std::size_t second_end = rest.find('\n');
  const std::string_view second_line =
      second_end == std::string_view::npos ? rest : without_carriage_return(rest.substr(0, second_end));
  return paired(split_tabs(first_line), split_tabs(second_line), true);
}

Result<std::vector<DataField>> read_delimited_text(std::string_view text) {
  if (choose_delimiter(text) == Delimiter::Tab) return read_tab_separated(text);
  CsvReader reader(text);
  const std::optional<CsvRecord> names = reader.next_record();
  if (!names) return std::unexpected(ExchangeError::not_form_data());
  const std::optional<CsvRecord> values = reader.next_record();
  if (!values) return std::unexpected(ExchangeError::not_form_data());
  // A one-column file whose value holds unquoted commas keeps it whole.
  if (names->cells.size() == 1 && values->cells.size() >= 2) return read_tab_separated(text);
  return paired(names->cells, values->cells, true);
}

}  // namespace vexa::xfdf
