/*
 * Checks how measurements are exported as CSV, from single quoted fields to whole tables. A small
 * reader turns the exported text back into rows, so the main test compares field contents and not
 * escaping. Raw text is compared where the quoting itself matters. The reader undoes quoting but
 * not the apostrophe that guards against formulas, so that apostrophe appears in the expected
 * rows.
 */
#include "measure/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace vexa::measure {
namespace {

// Reads CSV text back as rows of fields the way spreadsheets do: a quoted
// field runs to the next lone double quote (two stand for one) and may hold
// commas and line breaks; records end with CR LF.
std::vector<std::vector<std::string>> read_rows(std::string_view csv) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      // Must be tested before the lone quote, or a doubled quote would end the field early. The
      // text "a""b" reads as a"b.
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // collected.
      field.clear();
    } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // The closing checks hold the export to ending in a line break: a last record without CR LF
  // would leave its fields behind in row.
  EXPECT_FALSE(quoted) << "unterminated quoted field";
  EXPECT_TRUE(field.empty() && row.empty()) << "text after the last line end";
  return rows;
}

TEST(CsvField, QuotesAndGuardsFormulas) {
  // An apostrophe goes in front when the first character after white space is =, +, - or @, or
  // when the text starts with a tab or carriage return. Signs further in, as in 5-3, need none.
  // The apostrophe stands inside the quotes, before any leading space.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"-5", "\"'-5\""},
      {"+1", "\"'+1\""},
      {"@cmd", "\"'@cmd\""},
      {" @x", "\"' @x\""},
      // Any Unicode white space before the sign counts.
      {"\xC2\xA0\xE2\x80\x83=1", "\"'\xC2\xA0\xE2\x80\x83=1\""},
      {"\n=1", "\"'\n=1\""},
      {"a@b", "\"a@b\""},
      {"5-3", "\"5-3\""},
      {"\tTab", "\"'\tTab\""},
      {"\rx", "\"'\rx\""},
      {" x", "\" x\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(csv_field(text), expected) << text;
}

// Page and index count from zero here, as in a listing; the export adds one to both.
Measurement record(std::uint64_t page, std::uint64_t index, MeasureKind kind, double value, std::string unit,
                   std::string label, std::string author, std::string ratio) {
  Measurement m;
  m.page = page;
  m.index = index;
  m.value.kind = kind;
  m.value.value = value;
  m.value.unit = std::move(unit);
  m.label = std::move(label);
  m.author = std::move(author);
  m.scale.ratio = std::move(ratio);
  return m;
}

TEST(ExportCsv, RowsReadBackAsWritten) {
  const std::vector<Measurement> measurements{
      record(0, 0, MeasureKind::Distance, 1, "in", "wall", "Ann", "1 in = 10 ft"),
      record(0, 2, MeasureKind::Area, 0.1, "ft^2", "-5", "\tBob", ""),
      record(4, 0, MeasureKind::Perimeter, 1.0 / 3, "m", "a, \"b\"\r\nc", "=cmd|' /C calc'!A0", "@ratio"),
      record(1, 7, MeasureKind::Distance, 12345678.5, "mm", "", "", "1:100"),
  };
  const std::string csv = export_csv(measurements);
  // Checked on the raw text because the reader drops quotes: numbers and the type stand bare,
  // while text columns are quoted.
  EXPECT_TRUE(
      csv.starts_with("Page,Index,Type,Value,Unit,Label,Author,Scale\r\n1,1,distance,1,\"in\",\"wall\","));
  const std::vector<std::vector<std::string>> rows = read_rows(csv);
  // Page 4, index 0 becomes 5 and 1. One third keeps the digits needed to restore the double, and
  // the line break inside a label does not split the row.
  const std::vector<std::vector<std::string>> expected{
      {"Page", "Index", "Type", "Value", "Unit", "Label", "Author", "Scale"},
      {"1", "1", "distance", "1", "in", "wall", "Ann", "1 in = 10 ft"},
      {"1", "3", "area", "0.1", "ft^2", "'-5", "'\tBob", ""},
      {"5", "1", "perimeter", "0.3333333333333333", "m", "a, \"b\"\r\nc", "'=cmd|' /C calc'!A0", "'@ratio"},
      {"2", "8", "distance", "12345678.5", "mm", "", "", "1:100"},
  };
  EXPECT_EQ(rows, expected);
  // Without measurements the header line is still written.
  EXPECT_EQ(export_csv({}), "Page,Index,Type,Value,Unit,Label,Author,Scale\r\n");
}

}  // namespace
}  // namespace vexa::measure
