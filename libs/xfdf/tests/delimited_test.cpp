/*
 * Checks form data held as two delimited records, one of names and one of values. Writing puts an
 * apostrophe before text a spreadsheet would take for a formula, and reading takes it off again.
 * CSV quotes what its syntax needs and so reads back unchanged, while tab-separated text loses
 * tabs and line ends to spaces. The reader picks between the two forms itself, and input without
 * two usable records gives the not_form_data error.
 */
#include <gtest/gtest.h>

#include <string>

#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

TEST(CsvCell, GuardsFormulasAndQuotesWhatTheSyntaxNeeds) {
  struct Case {
    std::string_view text;
    std::string_view cell;
  };
  // White space before =, +, - or @ doesn't hide a formula, but a plain finite number passes
  // unguarded: -12.5 stays, while -1e999 overflows and is guarded. Text that already looks guarded
  // gets a second apostrophe, so that taking one off restores it. '-5 needs none, because -5 is a
  // number and the reader leaves its apostrophe alone.
  const Case cases[] = {
      {"=1+1", "'=1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-abc", "'-abc"},
      {"+inf", "'+inf"},
      {"-NaN", "'-NaN"},
      {"-", "'-"},
      {"-1 ", "'-1 "},
      {"-1e999", "'-1e999"},
      {"-.", "'-."},
      {"  @x", "'  @x"},
      {"\xE3\x80\x80=x", "'\xE3\x80\x80=x"},  // ideographic space, then a formula
      {"-12.5", "-12.5"},
      {"+3", "+3"},
      {"-.5", "-.5"},
      {"5.", "5."},
      {"-1.5E-3", "-1.5E-3"},
      {"abc", "abc"},
      {"", ""},
      {"'=x", "''=x"},
      {"'''@", "''''@"},
      {"'-5", "'-5"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=a,b", "\"'=a,b\""},
      {"line\nbreak", "\"line\nbreak\""},
      // A leading tab or carriage return is guarded as well, then quoted.
      {"\tx", "\"'\tx\""},
      {"\r1", "\"'\r1\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
    // Whatever is written reads back as the text it was made from.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {std::string(c.text), std::string(c.text)}, {"other", "x"}};
    // The text serves as both name and value, so both records are tested. The second column keeps
    // the records from being blank lines when the text is empty, since the reader passes over
    // blank lines.
    const auto read = read_delimited_text(write_csv(fields));
    ASSERT_TRUE(read) << c.text;
    const std::vector<DataField> expected = {{std::string(c.text), {std::string(c.text)}}, {"other", {"x"}}};
    EXPECT_EQ(*read, expected) << c.text;
  }
}

TEST(DelimitedText, WritesTwoRecordsOfNamesAndValues) {
  EXPECT_EQ(write_csv({}), "\n\n");
  EXPECT_EQ(write_tab_text({}), "\n\n");
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"a", "multi\nline\r\nvalue"}, {"b\tc", "=1"}, {"d", "x,\"y\""}, {"\t=e", "\tf"}};
  EXPECT_EQ(write_csv(fields),
            "a,\"b\tc\",d,\"'\t=e\"\n\"multi\nline\r\nvalue\",'=1,\"x,\"\"y\"\"\",\"'\tf\"\n");
  // Tab-separated text has no quoting: tabs and line ends become spaces,
  // and formulas are guarded as in CSV.
  const std::string tab = write_tab_text(fields);
  // Tabs and line ends are replaced before the guard is decided: "\tf" becomes " f" and needs
  // none, while "\t=e" becomes " =e" and still does. Carriage return and line feed each leave a
  // space, hence the two before "value".
  EXPECT_EQ(tab, "a\tb c\td\t' =e\nmulti line  value\t'=1\tx,\"y\"\t f\n");
  const std::vector<DataField> expected = {
      {"a", {"multi line  value"}}, {"b c", {"=1"}}, {"d", {"x,\"y\""}}, {" =e", {" f"}}};
  EXPECT_EQ(read_delimited_text(tab).value(), expected);
}

TEST(DelimitedText, ReadsTheFirstTwoRecordsOfEitherForm) {
  using Records = std::vector<DataField>;
  struct Case {
    std::string_view name;
    std::string_view text;
    Records records;
  };
  // An unquoted tab in the first record selects tab-separated text; a tab further down stays in
  // its value. An unclosed quote is refused as CSV, but with a tab in the first line it is read as
  // an ordinary character. A blank second line of tab text is one empty cell, so a gets a value
  // and b has none to pair with.
  const Case cases[] = {
      {"blank lines are passed over", "\r\n\na,b\n\n\n1,2\nignored,line\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"a quoted empty cell is a record", "\"\"\nv\n", {{"", {"v"}}}},
      {"a quoted tab keeps it CSV", "\"a\tb\",c\n1,2\n", {{"a\tb", {"1"}}, {"c", {"2"}}}},
      {"an unquoted tab makes it tab-separated", "a\tb\n1\t2\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"a tab in the second line only", "a,b\n1\t2\n", {{"a", {"1\t2"}}}},
      {"one column keeps commas in its value", "a\n1,2\n", {{"a", {"1,2"}}}},
      {"more names than values", "a,b,c\n1,2\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"more values than names", "a,b\n1,2,3\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"a lone carriage return stays", "a,b\n1\r2,3", {{"a", {"1\r2"}}, {"b", {"3"}}}},
      {"carriage return line feed ends records", "a,b\r\n1,2\r\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"quotes open anywhere and close at the end", "a,b\nx\"y,z\"", {{"a", {"xy,z"}}}},
      {"exactly one guard comes off",
       "'=a,''=b,c\n'-x,'-5,'x\n",
       {{"=a", {"-x"}}, {"'=b", {"'-5"}}, {"c", {"'x"}}}},
      {"tab text with a blank second line", "a\tb\n\n", {{"a", {""}}}},
      {"tab text taken from its first two lines", "a\tb\r\n1\t\r\n\r\n", {{"a", {"1"}}, {"b", {""}}}},
      {"an unclosed quote with a tab in the first line", "\"a\tb\n1\n", {{"\"a", {"1"}}}},
      {"an unclosed quote without a tab", "a,\"b\n1\n", {}},
  };
  for (const Case& c : cases) {
    const auto read = read_delimited_text(c.text);
    // An empty list in the table stands for a refusal.
    if (c.records.empty()) {
      EXPECT_EQ(read, std::unexpected(ExchangeError::not_form_data())) << c.name;
    } else {
      EXPECT_EQ(read, c.records) << c.name;
    }
  }
  // CSV passes over blank lines, so "a,b\n\n\n" has no second record. "a\tb\n" ends before a
  // second line starts, unlike "a\tb\n\n" above.
  for (const std::string_view refused : {"", "   ", "a,b\n", "a,b\n\n\n", "a\tb", "a\tb\n"})
    EXPECT_EQ(read_delimited_text(refused), std::unexpected(ExchangeError::not_form_data())) << refused;
}

}  // namespace
}  // namespace vexa::xfdf
