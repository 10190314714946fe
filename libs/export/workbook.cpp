/*
 * Turns a list of recognised tables into the bytes of a complete XLSX or ODS archive. Both writers
 * get their tab names from unique_sheet_names, build the XML parts as strings, and hand them to a
 * zip writer that is finished last. XLSX gets one worksheet part per table, linked to the workbook
 * through ids that share one running number, while ODS collects all tables into a single
 * content.xml. Rows and columns are counted from 0 in the input and from 1 in the references
 * written. Cell text, sheet names and the title are escaped on their way into the XML.
 */
#include "export/workbook.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cos/utf8.hpp"
#include "export/markup.hpp"

namespace vexa::exporting {

namespace {

constexpr std::string_view kWbXlsxDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kWbOdsDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kWbMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kWbRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kWbPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
// Significant digits a spreadsheet keeps of a number; longer digit strings
// (account numbers, identifiers) stay text so that none is lost.
constexpr int kWbMaxNumberDigits = 15;
// Longer texts are turned away before any parsing, so even a tiny fraction such as
// 0.0000000000000000000000012 (27 bytes) stays text.
constexpr std::size_t kWbMaxNumberBytes = 24;

// UTF-8 scalar values of well-formed text; invalid sequences as U+FFFD.
std::u32string wb_decode(std::string_view s) {
  // Working in code points lets the callers count and cut a name without splitting a multi-byte
  // character.
  std::u32string out;
  cos::for_each_code_point(s, [&](char32_t c) { out.push_back(c); });
  return out;
}

void wb_append_utf8(std::string& out, char32_t c) { cos::append_utf8(out, c); }

// The mask tests the low 16 bits only, so it catches the last two code points of all planes at
// once: U+FFFE and U+FFFF, but also U+1FFFE or U+10FFFF. The range after it holds the other
// noncharacters.
bool wb_xml_unfit(char32_t c) {
  return (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0x7F;
}

// A key for comparing names, not for output. The folding is the simple kind, one code point to one
// code point, so "ß" does not become "ss" and the number of characters stays the same.
std::string wb_fold(std::string_view name) {
  std::string out;
  for (char32_t c : wb_decode(name)) wb_append_utf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
  return out;
}

// The lines of a cell text, cut at line feeds.
std::vector<std::string_view> wb_lines(std::string_view text) {
  // Text with n line feeds gives n + 1 views: empty text gives one empty line, and "a\n" gives "a"
  // and an empty line. The views point into the argument, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find('\n', from);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

// Takes positions counted from 0: column 0, row 0 is A1, and column 26, row 9 is AA10.
std::string wb_cell_reference(std::uint64_t col, std::uint64_t row) {
  return sheet::column_letters(col + 1) + fmt::to_string(row + 1);
}

// The result is a position in the cellXfs list that write_xlsx puts into styles.xml, so the two
// must change together. Uncertainty is tested first, which means an uncertain cell in a header row
// gets style 2 and not the bold style 1.
int wb_xlsx_style(const sheet::Sheet& s, const sheet::SheetCell& cell) {
  if (cell.uncertain) return 2;
  return cell.row < s.header_rows ? 1 : 0;
}

// Builds one worksheet part. The format prescribes the order of the child elements (dimension,
// sheetViews, sheetFormatPr, cols, sheetData, mergeCells), and Excel treats a part with another
// order as damaged, so a new element has to go in at its proper place.
std::string wb_worksheet(const sheet::Sheet& s) {
  std::string x{kWbXlsxDeclaration};
  x += fmt::format("<worksheet xmlns=\"{}\">", kWbMain);
  // The lower bound of 1 keeps the range valid for an empty table: it becomes A1:A1, where
  // column_letters(0) would give no letter at all.
  x += fmt::format("<dimension ref=\"A1:{}{}\"/>", sheet::column_letters(std::max<std::uint64_t>(s.cols, 1)),
                   std::max<std::uint64_t>(s.rows, 1));
  // The frozen part ends after the header rows and the scrolling part starts at the next one: with
  // 1 header row, ySplit is 1 and topLeftCell is A2.
  if (s.header_rows > 0) {
    x += fmt::format(
        "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"{}\" topLeftCell=\"A{}\" "
        "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>",
        s.header_rows, s.header_rows + 1);
  }
  x += "<sheetFormatPr defaultRowHeight=\"15\"/>";
  // The width list may be shorter or longer than the table. The smaller count keeps the index
  // below in range, and columns without a width keep the application's default.
  const std::uint64_t widths = std::min<std::uint64_t>(s.cols, s.col_widths.size());
  if (widths > 0) {
    x += "<cols>";
    for (std::uint64_t i = 1; i <= widths; ++i) {
      // The result is held between 4 and 60: a width of 105 gives 20.00, 10 gives 1.90 and is
      // raised to 4.00, and 400 gives 76.19 and is lowered to 60.00.
      const float w = std::min(60.0f, std::max(4.0f, s.col_widths[i - 1] / 5.25f));
      x += fmt::format("<col min=\"{}\" max=\"{}\" width=\"{:.2f}\" customWidth=\"1\"/>", i, i, w);
    }
    x += "</cols>";
  }
  x += "<sheetData>";
  // Rows, and the cells within them, must be written in ascending order, while s.cells may come in
  // any order. Sorting pointers leaves the caller's list alone and copies no text.
  std::vector<const sheet::SheetCell*> order;
  for (const sheet::SheetCell& cell : s.cells) order.push_back(&cell);
  std::stable_sort(order.begin(), order.end(), [](const sheet::SheetCell* a, const sheet::SheetCell* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  });
  // This index only moves forward through the sorted cells, so the whole table is written in one
  // pass. A row without cells still gets its empty row element.
  std::size_t next = 0;
  for (std::uint64_t r = 0; r < s.rows; ++r) {
    x += fmt::format("<row r=\"{}\">", r + 1);
    while (next < order.size() && order[next]->row < r) ++next;
    for (; next < order.size() && order[next]->row == r; ++next) {
      const sheet::SheetCell& cell = *order[next];
      const std::string ref = wb_cell_reference(cell.col, cell.row);
      const int style = wb_xlsx_style(s, cell);
      // The returned text equals the cell's own text and holds only digits, a minus sign and a
      // point, so it goes into the XML unescaped.
      if (auto number = sheet::xlsx_number_text(cell.text)) {
        x += fmt::format("<c r=\"{}\" s=\"{}\"><v>{}</v></c>", ref, style, *number);
        continue;
      }
      std::string text;
      bool first = true;
      for (std::string_view line : wb_lines(cell.text)) {
        if (!first) text.push_back('\n');
        first = false;
        text += sheet::escape_cell_text(line);
      }
      // Without xml:space="preserve" a reader may drop spaces at the start or end of the text.
      x += fmt::format("<c r=\"{}\" s=\"{}\" t=\"inlineStr\"><is><t xml:space=\"preserve\">{}</t></is></c>", ref,
                       style, text);
    }
    x += "</row>";
  }
  // Cells below the last row have no row element to stand in.
  x += "</sheetData>";
  // The elements are gathered first because the count attribute stands before them, and because
  // mergeCells must be left out altogether when there is nothing to merge.
  std::string merges;
  std::size_t merge_count = 0;
  for (const sheet::SheetCell& cell : s.cells) {
    if (cell.col_span <= 1 && cell.row_span <= 1) continue;
    ++merge_count;
    // The position counts from 0, so adding the span gives the last column and row counted from 1.
    // A cell at column 1, row 2 that spans 2 columns and 3 rows gives B3:C5. A span of 0 counts as
    // 1.
    merges += fmt::format("<mergeCell ref=\"{}:{}{}\"/>", wb_cell_reference(cell.col, cell.row),
                          sheet::column_letters(cell.col + std::max<std::uint64_t>(cell.col_span, 1)),
                          cell.row + std::max<std::uint64_t>(cell.row_span, 1));
  }
  if (merge_count > 0) x += fmt::format("<mergeCells count=\"{}\">{}</mergeCells>", merge_count, merges);
  x += "</worksheet>";
  return x;
}

// The workbook's title as an XML comment: controls made spaces as in cell
// texts; the comment helper keeps hyphens from closing it early.
std::string wb_title_comment(std::string_view title) {
  std::string spaced(title);
  for (char& ch : spaced) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 && b != '\n' && b != '\r') ch = ' ';
  }
  return xml_comment(spaced);
}

}  // namespace

namespace sheet {

// Working byte by byte is enough for UTF-8, since the bytes of a multi-byte character are all 0x80
// or above. The cast to unsigned char matters for that: where char is signed, those bytes would be
// negative, pass the test for controls and be overwritten with spaces.
std::string escape_cell_text(std::string_view text) {
  std::string spaced(text);
  for (char& ch : spaced) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 && b != '\n' && b != '\r') ch = ' ';
  }
  return xml_escape(spaced);
}

// There is no digit for zero in this numbering, hence the decrement before each division. For 28:
// 27 % 26 = 1 gives B, 27 / 26 = 1 remains, then 0 gives A in front, so AB. For 26 the decrement
// gives 25, which is Z with nothing left over. 0 gives an empty string.
std::string column_letters(std::uint64_t n) {
  std::string letters;
  while (n > 0) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return letters;
}

std::string safe_sheet_name(std::string_view name) {
  std::u32string kept;
  for (char32_t c : wb_decode(name)) {
    if (wb_xml_unfit(c)) continue;
    if (c < 0x20) c = U' ';
    // Checked after the unfit characters are skipped, so dropped ones do not use up any of the 31
    // places.
    if (kept.size() == kMaxSheetName) break;
    kept.push_back(c);
  }
  // The replacements swap one character for one, so the length limit still holds. The apostrophe
  // tests have to follow the cut, as cutting can leave an apostrophe at the end that stood in the
  // middle before.
  for (char32_t& c : kept) {
    if (c == U'[' || c == U']' || c == U':' || c == U'*' || c == U'?' || c == U'/' || c == U'\\') c = U'_';
  }
  // Both applications refuse a name that begins or ends with an apostrophe.
  if (!kept.empty() && kept.front() == U'\'') kept.front() = U'_';
  if (!kept.empty() && kept.back() == U'\'') kept.back() = U'_';
  std::string out;
  for (char32_t c : kept) wb_append_utf8(out, c);
  if (trim_white_space(out).empty()) return "Table";
  // The comparison ignores case, so "HISTORY" is caught too. Only a name of seven characters can
  // match, so the added character cannot break the length limit.
  if (wb_fold(out) == "history") out += "_";
  return out;
}

// The result runs parallel to the input: names[i] belongs to sheets[i], and both writers rely on
// that. Earlier sheets keep their names and later ones give way.
std::vector<std::string> unique_sheet_names(const std::vector<Sheet>& sheets) {
  std::vector<std::string> names;
  std::vector<std::string> folded;
  for (const Sheet& s : sheets) {
    const std::string base = safe_sheet_name(s.name);
    std::string name = base;
    // The whole candidate is tested again after each change, because a numbered name may itself be
    // taken. "A", "A", "A (2)" become "A", "A (2)", "A (2) (2)".
    for (std::uint64_t n = 2; std::find(folded.begin(), folded.end(), wb_fold(name)) != folded.end(); ++n) {
      const std::string suffix = fmt::format(" ({})", n);
      std::u32string chars = wb_decode(base);
      // The suffix is plain ASCII, so its byte count is also its character count: " (2)" takes 4
      // and leaves 27 for the base. The cut starts from the base each time, so suffixes do not
      // pile up.
      chars.resize(std::min(chars.size(), kMaxSheetName - suffix.size()));
      name.clear();
      for (char32_t c : chars) wb_append_utf8(name, c);
      // Trimming after the cut avoids a double space where the cut falls right behind a word.
      name = std::string(trim_white_space(name)) + suffix;
    }
    folded.push_back(wb_fold(name));
    names.push_back(std::move(name));
  }
  return names;
}

// Parses the text, prints the value back in its shortest form and accepts it only if both match.
// "1.50" comes back as "1.5" and "007" as "7", so both are refused.
std::optional<std::string> xlsx_number_text(std::string_view text) {
  if (text.empty() || text.size() > kWbMaxNumberBytes) return std::nullopt;
  const char first = text.front();
  // Turns away forms such as ".5", "+5" or "inf" early. "-inf" gets through here and is stopped by
  // the isfinite test.
  if (!(first == '-' || (first >= '0' && first <= '9'))) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Parsing has to use up the whole text: in "12,345" it stops at the comma and in "1e5" at the e,
  // as the fixed format takes no exponent.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc{}) return std::nullopt;
  const std::string_view plain(buffer, static_cast<std::size_t>(written.ptr - buffer));
  // A spreadsheet shows negative zero as 0: it stays text.
  if (plain != text || (value == 0 && std::signbit(value))) return std::nullopt;
  // Zeros before the first other digit do not count, so 0.00012 has 2 digits, but trailing zeros
  // do. The match above is not enough by itself: 1234567890123456 survives the round trip through
  // a double, yet has 16 digits and must stay text.
  int digits = 0;
  bool leading = true;
  for (char ch : plain) {
    if (ch < '0' || ch > '9') continue;
    if (leading && ch == '0') continue;
    leading = false;
    ++digits;
  }
  if (digits > kWbMaxNumberDigits) return std::nullopt;
  return std::string(plain);
}

}  // namespace sheet

// The parts refer to one another by name and id, so they have to agree: a sheet file needs its
// entry in the content types, in the workbook's sheet list and in the workbook's relationships.
zip::Bytes write_xlsx(const std::vector<sheet::Sheet>& sheets, std::string_view title) {
  const std::vector<std::string> names = sheet::unique_sheet_names(sheets);
  std::string types{kWbXlsxDeclaration};
  types +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  for (std::size_t k = 1; k <= sheets.size(); ++k) {
    types += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        k);
  }
  types +=
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";

  std::string rels{kWbXlsxDeclaration};
  rels += fmt::format(
      "<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>",
      kWbPkgRel, kWbRel);

  std::string workbook{kWbXlsxDeclaration};
  workbook += fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><fileVersion appName=\"vexa\"/><workbookPr/><sheets>",
                          kWbMain, kWbRel);
  // The one number k ties a sheet together: sheetId, the relationship rId{k} and the file
  // sheet{k}.xml. It starts at 1 because a sheetId of 0 is not valid.
  for (std::size_t k = 1; k <= sheets.size(); ++k) {
    workbook += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", sheet::escape_cell_text(names[k - 1]),
                            k, k);
  }
  workbook += "</sheets></workbook>";
  // XML allows a comment after the root element, so the title does not disturb the workbook's own
  // content.
  workbook += wb_title_comment(title);

  std::string workbook_rels{kWbXlsxDeclaration};
  workbook_rels += fmt::format("<Relationships xmlns=\"{}\">", kWbPkgRel);
  for (std::size_t k = 1; k <= sheets.size(); ++k) {
    workbook_rels += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>", k, kWbRel, k);
  }
  // The sheets use rId1 up to their count, so the next number is free for the styles.
  workbook_rels += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/styles\" Target=\"styles.xml\"/></Relationships>",
                               sheets.size() + 1, kWbRel);

  // Cells, fonts and formats refer to these lists by position. Inserting an entry anywhere but at
  // the end of cellXfs shifts the numbers that wb_xlsx_style returns.
  std::string styles{kWbXlsxDeclaration};
  styles += fmt::format("<styleSheet xmlns=\"{}\">", kWbMain);
  styles +=
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFF2A8\"/><bgColor indexed=\"64\"/></patternFill>"
      "</fill></fills>"
      "<borders count=\"1\"><border/></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"1\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";

  zip::ZipWriter writer;
  zip::add_entry(writer, "[Content_Types].xml", types, true);
  zip::add_entry(writer, "_rels/.rels", rels, true);
  zip::add_entry(writer, "xl/workbook.xml", workbook, true);
  zip::add_entry(writer, "xl/_rels/workbook.xml.rels", workbook_rels, true);
  zip::add_entry(writer, "xl/styles.xml", styles, true);
  for (std::size_t k = 1; k <= sheets.size(); ++k) {
    // A worksheet is built just as it is added and its text is released right after, so the XML of
    // only one sheet is held at a time.
    zip::add_entry(writer, fmt::format("xl/worksheets/sheet{}.xml", k), wb_worksheet(sheets[k - 1]), true);
  }
  return zip::finish(std::move(writer));
}

// Automatic styles must stand before the tables that use them in content.xml, so styles and tables
// grow in two separate strings during one walk over the sheets and are joined at the end.
zip::Bytes write_ods(const std::vector<sheet::Sheet>& sheets, std::string_view title) {
  const std::vector<std::string> names = sheet::unique_sheet_names(sheets);
  std::string styles_auto;
  std::string body;
  // Counts on across all sheets, since the style names share one document: if the first sheet has
  // 3 widths, the second starts at co4.
  std::uint64_t column_style = 0;
  for (std::size_t k = 1; k <= sheets.size(); ++k) {
    const sheet::Sheet& s = sheets[k - 1];
    std::string columns;
    const std::uint64_t widths = std::min<std::uint64_t>(s.cols, s.col_widths.size());
    for (std::uint64_t i = 0; i < widths; ++i) {
      const std::string name = fmt::format("co{}", ++column_style);
      // Widths are written in points, with a lower bound of 8 and no upper one.
      styles_auto += fmt::format(
          "<style:style style:name=\"{}\" style:family=\"table-column\"><style:table-column-properties "
          "style:column-width=\"{:.2f}pt\"/></style:style>",
          name, std::max(s.col_widths[i], 8.0f));
      columns += fmt::format("<table:table-column table:style-name=\"{}\"/>", name);
    }
    // The sheet number in these names is what the cells (ce{k}, ce{k}-u) and the table element
    // (ta{k}) refer to further down.
    styles_auto += fmt::format(
        "<style:style style:name=\"ce{0}\" style:family=\"table-cell\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style><style:style style:name=\"ce{0}-u\" style:family=\"table-cell\">"
        "<style:table-cell-properties fo:background-color=\"#FFF2A8\"/></style:style>"
        "<style:style style:name=\"ta{0}\" style:family=\"table\"/>",
        k);

    // The cells in row-then-column order, and while the rows are walked the
    // cells whose area reaches the current row, so that each position is
    // looked up among few cells rather than all of them.
    std::vector<const sheet::SheetCell*> order;
    for (const sheet::SheetCell& cell : s.cells) order.push_back(&cell);
    std::stable_sort(order.begin(), order.end(), [](const sheet::SheetCell* a, const sheet::SheetCell* b) {
      return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    std::vector<const sheet::SheetCell*> reaching;
    std::size_t next = 0;
    std::string rows;
    for (std::uint64_t r = 0; r < s.rows; ++r) {
      rows += "<table:table-row>";
      while (next < order.size() && order[next]->row <= r) reaching.push_back(order[next++]);
      // A cell at row 2 with a row span of 3 reaches rows 2, 3 and 4, and is dropped at row 5, as
      // 2 + 3 <= 5. A span of 0 counts as 1.
      std::erase_if(reaching, [&](const sheet::SheetCell* cell) {
        return cell->row + std::max<std::uint64_t>(cell->row_span, 1) <= r;
      });
      // A shortcut for a table without cells: the general loop would write the same empty cells
      // after searching for nothing.
      if (s.cols > 0 && s.cells.empty()) {
        for (std::uint64_t c = 0; c < s.cols; ++c) rows += "<table:table-cell/>";
      } else {
        // ODS cells carry no reference; their place follows from their order alone. So all
        // positions of the row must be written, including empty and covered ones, or the cells
        // after a gap would move to the left.
        for (std::uint64_t c = 0; c < s.cols;) {
          // If two cells share a position, the stable sort keeps their order from s.cells and the
          // first one is taken; the other is not written.
          const auto anchored = std::find_if(reaching.begin(), reaching.end(), [&](const sheet::SheetCell* cell) {
            return cell->row == r && cell->col == c;
          });
          if (anchored != reaching.end()) {
            const sheet::SheetCell& cell = **anchored;
            std::string attributes;
            if (cell.col_span > 1) attributes += fmt::format(" table:number-columns-spanned=\"{}\"", cell.col_span);
            if (cell.row_span > 1) attributes += fmt::format(" table:number-rows-spanned=\"{}\"", cell.row_span);
            // The same precedence as in wb_xlsx_style: uncertain wins over header.
            if (cell.uncertain) {
              attributes += fmt::format(" table:style-name=\"ce{}-u\"", k);
            } else if (r < s.header_rows) {
              attributes += fmt::format(" table:style-name=\"ce{}\"", k);
            }
            std::string paragraphs;
            // A line of a cell is a paragraph of its own in this format, and empty text still
            // gives one empty paragraph.
            for (std::string_view line : wb_lines(cell.text)) {
              paragraphs += fmt::format("<text:p>{}</text:p>", sheet::escape_cell_text(line));
            }
            rows += fmt::format("<table:table-cell{} office:value-type=\"string\">{}</table:table-cell>", attributes,
                                paragraphs);
            // The positions a wide cell covers in its own row are written here and then skipped: a
            // span of 3 gives the cell, two covered cells, and c moves on by 3.
            for (std::uint64_t i = 1; i < cell.col_span; ++i) rows += "<table:covered-table-cell/>";
            c += std::max<std::uint64_t>(cell.col_span, 1);
            continue;
          }
          // Testing the columns is enough, because the list holds only cells that reach row r. A
          // cell at row 0, column 1 that spans 2 by 2 makes columns 1 and 2 of row 1 covered.
          const bool covered = std::any_of(reaching.begin(), reaching.end(), [&](const sheet::SheetCell* cell) {
            return cell->col <= c && c < cell->col + std::max<std::uint64_t>(cell->col_span, 1);
          });
          rows += covered ? "<table:covered-table-cell/>" : "<table:table-cell/>";
          ++c;
        }
      }
      rows += "</table:table-row>";
    }
    body += fmt::format("<table:table table:name=\"{}\" table:style-name=\"ta{}\">{}{}</table:table>",
                        sheet::escape_cell_text(names[k - 1]), k, columns, rows);
  }

  std::string content{kWbOdsDeclaration};
  content +=
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">";
  content += wb_title_comment(title);
  content += fmt::format("<office:automatic-styles>{}</office:automatic-styles>", styles_auto);
  content += fmt::format("<office:body><office:spreadsheet>{}</office:spreadsheet></office:body>", body);
  content += "</office:document-content>";

  // The manifest has to name the parts added to the archive below, so a new part needs a
  // file-entry here as well. The mimetype and the manifest itself are not listed.
  std::string manifest{kWbOdsDeclaration};
  manifest +=
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  // Holds no styles of its own; the formatting of the tables is in the automatic styles of
  // content.xml.
  std::string styles{kWbOdsDeclaration};
  styles +=
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "office:version=\"1.2\"><office:styles/><office:automatic-styles/><office:master-styles/>"
      "</office:document-styles>";

  zip::ZipWriter writer;
  // The mimetype entry comes first and stored, so that the format can be
  // told from the file's first bytes.
  zip::add_entry(writer, "mimetype", std::string_view{"application/vnd.oasis.opendocument.spreadsheet"}, false);
  zip::add_entry(writer, "META-INF/manifest.xml", manifest, true);
  zip::add_entry(writer, "content.xml", content, true);
  zip::add_entry(writer, "styles.xml", styles, true);
  return zip::finish(std::move(writer));
}

}  // namespace vexa::exporting
