/*
 * Tests the XLSX and ODS workbook writers together with the functions for sheet names, cell text,
 * column letters and number recognition. The writer tests build small sheets in memory, pass them
 * to write_xlsx or write_ods, unpack the bytes with read_archive and look at the XML of single
 * parts. Expected XML is matched character for character, so a changed attribute order or number
 * format in a writer must be changed here too.
 */
#include "export/workbook.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/tests/zip_reader.hpp"

namespace vexa::exporting {
namespace {

using sheet::Sheet;
using sheet::SheetCell;
using zip::testing::read_archive;
using zip::testing::ReadArchive;

// Returns a copy of the first entry with this name. A missing part records a failure but does not
// stop the test: the caller goes on with an empty string, in which checks that some text is absent
// still pass.
std::string part(const ReadArchive& archive, const std::string& name) {
  for (const auto& entry : archive.entries) {
    if (entry.name == name) return entry.data;
  }
  ADD_FAILURE() << "no part " << name;
  return {};
}

std::vector<std::string> names_of(const ReadArchive& archive) {
  std::vector<std::string> names;
  for (const auto& entry : archive.entries) names.push_back(entry.name);
  return names;
}

// Builds a one-row sheet of unmerged cells. The numbers in SheetCell are row, column, column span
// and row span, with positions counted from 0. An empty list still gives one row, without columns.
Sheet text_sheet(std::string name, std::vector<std::string> texts) {
  Sheet s;
  s.name = std::move(name);
  s.cols = texts.size();
  s.rows = 1;
  for (std::size_t i = 0; i < texts.size(); ++i) s.cells.push_back(SheetCell{texts[i], 0, i, 1, 1, false});
  return s;
}

// Three columns and rows; "A" merged over two of each in the header row.
Sheet merged_sheet() {
  Sheet s;
  s.name = "p1";
  s.cells = {SheetCell{"A", 0, 0, 2, 2, false}};
  s.col_widths = {21, 5, 420};
  s.cols = 3;
  s.rows = 3;
  s.header_rows = 1;
  return s;
}

// Walks the string one character at a time: the lead byte gives the length n, and the bytes after
// it must be continuation bytes. For EF BF BD, 0xEF >> 4 is 14, so n is 3. A byte that cannot
// lead, such as 0xFF, gives 0 and fails.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Characters that Excel forbids in sheet names become underscores, a quote is replaced only at the
// ends, and blank input falls back to "Table". The limit is 31 characters: the accented case keeps
// 4 + 27 = 31, although they take 33 bytes. "History" gets a suffix because Excel reserves that
// name.
TEST(SheetNames, AreSafeForBothFormats) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Q1/Q2: [draft]", "Q1_Q2_ _draft_"},
      {"a*b?c\\d", "a_b_c_d"},
      {std::string(40, 'x'), std::string(31, 'x')},
      {"\xC3\xA9t\xC3\xA9 " + std::string(30, 'y'), "\xC3\xA9t\xC3\xA9 " + std::string(27, 'y')},  // characters, not bytes
      {"", "Table"},
      {"   ", "Table"},
      {"'quoted'", "_quoted_"},
      {"it's", "it's"},
      {"History", "History_"},
      {"tab\there", "tab here"},
      {"a\xEF\xBF\xBE" "b", "ab"},        // U+FFFE cannot stand in XML
      {"bad\xFF", "bad\xEF\xBF\xBD"},     // invalid UTF-8 becomes U+FFFD
      {"<&>", "<&>"},                    // escaped only when written
  };
  for (const Case& c : cases) EXPECT_EQ(sheet::safe_sheet_name(c.in), c.out) << c.in;
}

// Names are compared after cleaning and without case, as Excel does. The third sheet gets (3)
// because "p3 (2)" would equal the earlier "P3 (2)". The number must fit into the 31 characters
// too: 35 z are cut to 31, found taken, then cut to 27 to make room for " (2)".
TEST(SheetNames, AreMadeUniqueWithoutRegardToCase) {
  const std::vector<Sheet> sheets{text_sheet("p3", {}), text_sheet("P3", {}), text_sheet("p3", {}),
                                  text_sheet(std::string(31, 'z'), {}), text_sheet(std::string(35, 'z'), {}),
                                  text_sheet("", {}), text_sheet(" ", {}), text_sheet("p3 (2)", {}),
                                  text_sheet(std::string(26, 'w') + "  tail", {}),
                                  text_sheet(std::string(26, 'w') + "  tail", {})};
  // In the last case 32 characters are cut to 27, which leaves 26 w and one space; the space is
  // dropped before " (2)" is added, so the name has 30 characters.
  EXPECT_EQ(sheet::unique_sheet_names(sheets),
            (std::vector<std::string>{"p3", "P3 (2)", "p3 (3)", std::string(31, 'z'), std::string(27, 'z') + " (2)",
                                      "Table", "Table (2)", "p3 (2) (2)", std::string(26, 'w') + "  tai",
                                      std::string(26, 'w') + " (2)"}));  // no white space left before the number
}

TEST(CellText, EscapingLettersAndNumbers) {
  struct Escape {
    std::string in, out;
  } escapes[] = {
      {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"}, {"a\tb", "a b"}, {"it's", "it's"},
      {"x\x01y\rz", "x y\rz"}, {"a\xEF\xBF\xBE" "b\xC0", "ab\xEF\xBF\xBD"},
  };
  for (const Escape& e : escapes) EXPECT_EQ(sheet::escape_cell_text(e.in), e.out) << e.in;

  // Columns count from 1 and there is no zero digit: 703 is 1 * 676 + 1 * 26 + 1, hence AAA. 16384
  // is the last column an XLSX sheet can have.
  const std::pair<std::uint64_t, std::string> letters[] = {{1, "A"},   {26, "Z"},  {27, "AA"},  {52, "AZ"},
                                                           {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [n, text] : letters) EXPECT_EQ(sheet::column_letters(n), text);

  // Text counts as a number only if a numeric cell would give the same characters back. So 1.50
  // and 007, which would lose zeros, stay text, and so does anything beyond 15 digits, the
  // precision spreadsheets keep. An empty optional means "not a number".
  struct Number {
    std::string text;
    std::optional<std::string> number;
  } numbers[] = {
      {"12", "12"},          {"-3", "-3"},           {"1.5", "1.5"},        {"0.001", "0.001"},
      {"-0", {}},            {"0", "0"},             {"123456789012345", "123456789012345"},
      {"12,345", {}},        {"1,5", {}},            {"007", {}},           {"1e5", {}},
      {"1E3", {}},           {"1.50", {}},           {"+3", {}},            {".5", {}},
      {"5.", {}},            {"inf", {}},            {"nan", {}},           {"12%", {}},
      {"1 000", {}},         {" 12", {}},            {"12 ", {}},           {"", {}},
      {"2024-01-05", {}},    {"05.01.2024", {}},     {"1234567890123456", {}},  // 16 digits
      {"=1+2", {}},          {"-", {}},              {"0x1F", {}},          {"1234567890123456789012345", {}},
  };
  for (const Number& n : numbers) EXPECT_EQ(sheet::xlsx_number_text(n.text), n.number) << n.text;
}

TEST(WriteXlsx, WritesThePackageAndAMergedHeaderSheet) {
  const ReadArchive archive = read_archive(write_xlsx({merged_sheet()}, "Tables of scan.pdf"));
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
  for (const auto& entry : archive.entries) EXPECT_EQ(entry.method, 8) << entry.name;
  EXPECT_EQ(part(archive, "_rels/.rels").size(), 296u);
  EXPECT_EQ(part(archive, "xl/styles.xml").size(), 908u);
  // The merged cell is written once, at A1, with its range in mergeCells; covered positions get no
  // element, while rows without cells still appear. The widths fit a division by 5.25 held between
  // 4 and 60: 21 gives 4, 5 is raised to 4, and 420 gives 80, cut to 60.
  EXPECT_EQ(part(archive, "xl/worksheets/sheet1.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<dimension ref=\"A1:C3\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
            "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
            "<sheetFormatPr defaultRowHeight=\"15\"/><cols>"
            "<col min=\"1\" max=\"1\" width=\"4.00\" customWidth=\"1\"/>"
            "<col min=\"2\" max=\"2\" width=\"4.00\" customWidth=\"1\"/>"
            "<col min=\"3\" max=\"3\" width=\"60.00\" customWidth=\"1\"/></cols>"
            "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">A</t></is>"
            "</c></row><row r=\"2\"></row><row r=\"3\"></row></sheetData>"
            "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>");
  const std::string workbook = part(archive, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"p1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook><!-- Tables of scan.pdf -->"),
            std::string::npos);
}

// The style index s is 0 for a body cell, 1 in a header row and 2 for an uncertain cell in a
// header row. 1.5 becomes a numeric cell, whereas 007 stays an inline string so that its zeros
// survive.
TEST(WriteXlsx, CellsNumbersStylesAndTwoSheets) {
  Sheet first = text_sheet("p1", {"1.5", "007", "=SUM(A1:A3)", "x\ny", "", "@cmd", "a\xEF\xBF\xBE\xFF"});
  first.cells[1].uncertain = true;
  first.header_rows = 2;
  // text_sheet made one row; the second is empty and must still be written. With header_rows also
  // 2, the pane splits at A3, below the last row.
  first.rows = 2;
  first.col_widths = {105};
  Sheet second = text_sheet("p1", {"-2"});
  const ReadArchive archive = read_archive(write_xlsx({first, second}, "t"));
  ASSERT_EQ(archive.error, "");
  const std::string s1 = part(archive, "xl/worksheets/sheet1.xml");
  const char* fragments[] = {
      "<c r=\"A1\" s=\"1\"><v>1.5</v></c>",
      "<c r=\"B1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">007</t></is></c>",
      // Formula-like text is a plain string: never a formula element.
      "<c r=\"C1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">=SUM(A1:A3)</t></is></c>",
      "<t xml:space=\"preserve\">x\ny</t>",
      "<c r=\"E1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"></t></is></c>",
      "<t xml:space=\"preserve\">@cmd</t>",
      "<t xml:space=\"preserve\">a\xEF\xBF\xBD</t>",
      "<pane ySplit=\"2\" topLeftCell=\"A3\"",
      "<cols><col min=\"1\" max=\"1\" width=\"20.00\" customWidth=\"1\"/></cols>",
      "<row r=\"2\"></row>",
  };
  for (const char* f : fragments) EXPECT_NE(s1.find(f), std::string::npos) << f;
  EXPECT_EQ(s1.find("<f>"), std::string::npos);
  EXPECT_EQ(s1.find("mergeCells"), std::string::npos);
  EXPECT_TRUE(valid_utf8(s1));
  const std::string s2 = part(archive, "xl/worksheets/sheet2.xml");
  EXPECT_NE(s2.find("<c r=\"A1\" s=\"0\"><v>-2</v></c>"), std::string::npos);
  EXPECT_EQ(s2.find("sheetViews"), std::string::npos);
  EXPECT_EQ(s2.find("<cols>"), std::string::npos);
  const std::string workbook = part(archive, "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"p1\" sheetId=\"1\" r:id=\"rId1\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"p1 (2)\" sheetId=\"2\" r:id=\"rId2\""), std::string::npos);
  // Sheets take the relationship ids 1 to n in order and the styles part takes n + 1, here rId3.
  // The ids in workbook.xml must match these for a sheet name to lead to its own part.
  const std::string rels = part(archive, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "worksheet\" Target=\"worksheets/sheet2.xml\""),
            std::string::npos);
  EXPECT_NE(rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "styles\""),
            std::string::npos);
  EXPECT_NE(part(archive, "[Content_Types].xml").find("/xl/worksheets/sheet2.xml"), std::string::npos);
}

// With no columns there is no last column letter, so the dimension counts one column: A1:A4 for
// four rows. The rows are still written, but empty.
TEST(WriteXlsx, EmptyColumnsGiveAOneColumnDimension) {
  Sheet s;
  s.rows = 4;
  const std::string x = part(read_archive(write_xlsx({s}, "")), "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("<dimension ref=\"A1:A4\"/>"), std::string::npos);
  EXPECT_EQ(x.find("<cols>"), std::string::npos);
  EXPECT_NE(x.find("<row r=\"4\"></row></sheetData>"), std::string::npos);
}

// XML forbids "--" inside a comment and a dash right before its end. The titles try to break these
// rules or bring in characters that XML does not allow.
TEST(Workbooks, TitlesNeverBreakTheirComment) {
  const std::string titles[] = {"a--b", "ends-", "-->", "x<!--y", "tab\tand\x01", "bad\xFF\xEF\xBF\xBE"};
  for (const std::string& title : titles) {
    for (const bool ods : {false, true}) {
      const ReadArchive archive = read_archive(ods ? write_ods({text_sheet("s", {"v"})}, title)
                                                   : write_xlsx({text_sheet("s", {"v"})}, title));
      const std::string xml = part(archive, ods ? "content.xml" : "xl/workbook.xml");
      const std::size_t open = xml.find("<!--");
      ASSERT_NE(open, std::string::npos) << title;
      const std::size_t close = xml.find("-->", open + 4);
      ASSERT_NE(close, std::string::npos) << title;
      const std::string inside = xml.substr(open + 4, close - open - 4);
      EXPECT_EQ(inside.find("--"), std::string::npos) << title;
      EXPECT_NE(inside.back(), '-') << title;
      // This catches the title "-->": written unchanged, it would end the comment early, the text
      // inside would pass the checks above, and the real end mark would be found here.
      EXPECT_EQ(xml.find("-->", close + 3), std::string::npos) << title;
      EXPECT_TRUE(valid_utf8(xml)) << title;
      EXPECT_EQ(xml.find("\xEF\xBF\xBE"), std::string::npos) << title;
    }
  }
}

TEST(WriteOds, WritesThePackageAndAMergedHeaderTable) {
  const std::vector<std::uint8_t> bytes = write_ods({merged_sheet()}, "T");
  const ReadArchive archive = read_archive(bytes);
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive),
            (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml"}));
  // The mimetype entry is first and stored, so its text stands at byte 38.
  EXPECT_EQ(archive.entries[0].method, 0);
  EXPECT_EQ(archive.entries[0].offset, 0u);
  // A local header has 30 fixed bytes and the name takes 8, so the content starts at 38 and its 46
  // characters end at 84. An extra field on this entry would shift the text.
  EXPECT_EQ(std::string(bytes.begin() + 30, bytes.begin() + 38), "mimetype");
  EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 84), "application/vnd.oasis.opendocument.spreadsheet");
  EXPECT_EQ(part(archive, "META-INF/manifest.xml").size(), 477u);
  EXPECT_EQ(part(archive, "styles.xml").size(), 238u);
  const std::string content = part(archive, "content.xml");
  // Unlike the XLSX sheet, the table fills every grid position: the 2 by 2 merge is one spanned
  // cell plus three covered cells, so each row accounts for all three columns.
  EXPECT_NE(content.find(
                "<table:table table:name=\"p1\" table:style-name=\"ta1\">"
                "<table:table-column table:style-name=\"co1\"/><table:table-column table:style-name=\"co2\"/>"
                "<table:table-column table:style-name=\"co3\"/>"
                "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
                "table:number-rows-spanned=\"2\" table:style-name=\"ce1\" office:value-type=\"string\">"
                "<text:p>A</text:p></table:table-cell><table:covered-table-cell/><table:table-cell/>"
                "</table:table-row><table:table-row><table:covered-table-cell/><table:covered-table-cell/>"
                "<table:table-cell/></table:table-row><table:table-row><table:table-cell/><table:table-cell/>"
                "<table:table-cell/></table:table-row></table:table>"),
            std::string::npos);
  // ODS widths are in points: 21 and 420 pass unchanged, and 5 is raised to 8.
  EXPECT_NE(content.find("style:column-width=\"21.00pt\""), std::string::npos);
  EXPECT_NE(content.find("style:column-width=\"8.00pt\""), std::string::npos);
  EXPECT_NE(content.find("style:column-width=\"420.00pt\""), std::string::npos);
  EXPECT_NE(content.find("<!-- T -->"), std::string::npos);
}

// Unlike in XLSX, number-like text stays a string here too, and a line break splits the text into
// two paragraphs. Column styles are numbered through the whole workbook: the first sheet uses co1
// and co2 for its two widths, so the second starts at co3. Table styles go by sheet, ta1 and ta2.
TEST(WriteOds, AllCellsAreStringsAndStylesNumberPerSheet) {
  Sheet first = text_sheet("p1", {"1,5", "007", "=A1", "x\ny"});
  first.cells[1].uncertain = true;
  first.header_rows = 2;
  first.col_widths = {100, 100};
  Sheet second = text_sheet("p1", {"1e3"});
  second.col_widths = {50};
  const std::string content = part(read_archive(write_ods({first, second}, "")), "content.xml");
  const char* fragments[] = {
      "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>1,5</text:p>",
      "<table:table-cell table:style-name=\"ce1-u\" office:value-type=\"string\"><text:p>007</text:p>",
      "office:value-type=\"string\"><text:p>=A1</text:p>",
      "<text:p>x</text:p><text:p>y</text:p>",
      "<table:table-cell office:value-type=\"string\"><text:p>1e3</text:p>",
      "co2\" style:family=\"table-column\"",
      "style:name=\"ce1-u\" style:family=\"table-cell\"><style:table-cell-properties fo:background-color=\"#FFF2A8\"/>",
      "style:name=\"ta1\" style:family=\"table\"/><style:style style:name=\"co3\"",
      "<table:table table:name=\"p1 (2)\" table:style-name=\"ta2\"><table:table-column table:style-name=\"co3\"/>",
  };
  for (const char* f : fragments) EXPECT_NE(content.find(f), std::string::npos) << f;
  EXPECT_EQ(content.find("table:formula"), std::string::npos);
  EXPECT_EQ(content.find("value-type=\"float\""), std::string::npos);

  // Empty positions are written as empty cells, two for the first sheet. The second has rows but
  // no columns, so its rows hold nothing and no column element precedes them.
  Sheet empty;
  empty.cols = 2;
  empty.rows = 1;
  Sheet no_columns;
  no_columns.rows = 2;
  const std::string blank = part(read_archive(write_ods({empty, no_columns}, "")), "content.xml");
  EXPECT_NE(blank.find("<table:table-row><table:table-cell/><table:table-cell/></table:table-row>"), std::string::npos);
  EXPECT_NE(blank.find("ta2\"><table:table-row></table:table-row><table:table-row></table:table-row></table:table>"),
            std::string::npos);
}

// Both writers must emit cells by row and column, whatever order the list has. "wide" spans two
// columns, so in ODS one covered cell follows it.
TEST(Workbooks, CellsGivenOutOfOrderAreAllWritten) {
  // A caller that joins sheets may list cells out of order.
  Sheet s;
  s.name = "joined";
  s.cols = 3;
  s.rows = 2;
  s.cells = {SheetCell{"low", 1, 2, 1, 1, false}, SheetCell{"wide", 0, 1, 2, 1, false},
             SheetCell{"first", 0, 0, 1, 1, false}};
  const std::string x = part(read_archive(write_xlsx({s}, "")), "xl/worksheets/sheet1.xml");
  const std::size_t first = x.find(">first<"), wide = x.find(">wide<"), low = x.find(">low<");
  // Checking low alone is enough: npos is the largest value of its type, so if wide or first were
  // missing, the comparisons below would fail.
  ASSERT_NE(low, std::string::npos);
  EXPECT_LT(first, wide);
  EXPECT_LT(wide, low);
  const std::string o = part(read_archive(write_ods({s}, "")), "content.xml");
  EXPECT_NE(o.find("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>first</text:p>"
                   "</table:table-cell><table:table-cell table:number-columns-spanned=\"2\" "
                   "office:value-type=\"string\"><text:p>wide</text:p>"
                   "</table:table-cell><table:covered-table-cell/></table:table-row><table:table-row>"
                   "<table:table-cell/><table:table-cell/><table:table-cell office:value-type=\"string\">"
                   "<text:p>low</text:p></table:table-cell></table:table-row>"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::exporting
