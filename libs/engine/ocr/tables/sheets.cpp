/*
 * Builds new sheets out of the sheets read from pages, either by setting one page's tables side by
 * side or by stacking the data rows of tables whose headers agree. Header detection works through
 * an index of cells by position: the first row with text is found, the header rows are counted
 * from there, and their normalised texts become the key that tables are grouped by. The input
 * sheets are left unchanged, since the results are made of copied cells. Nothing is kept between
 * calls.
 */
#include "engine/ocr/tables/sheets.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

#include "cos/utf8.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr::tables {

namespace sh = exporting::sheet;

namespace {

constexpr std::uint64_t kSheetHeaderScan = 4;   // rows looked at for the first text
constexpr std::uint64_t kSheetMaxHeader = 3;    // header rows at most
constexpr std::size_t kSheetHeaderChars = 60;   // a longer text is no header
constexpr float kSheetSpacerWidth = 2.0F;

bool sheet_blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

// The text's pieces between white space joined by single spaces.
std::string sheet_squeeze(std::string_view text) {
  std::string out;
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool valid;
    const std::size_t length = cos::decode_utf8(text, i, cp, valid);
    // Decoding by code point lets white space of several bytes split pieces too, while bytes that
    // are not valid UTF-8 stay in the piece unchanged.
    if (valid && cos::is_white_space(cp)) {
      if (!piece.empty()) {
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
      }
    } else {
      piece.append(text.substr(i, length));
    }
    i += length;
  }
  // The last piece has no white space after it to push it out, so " Unit   price" would lose
  // "price" without this step.
  if (!piece.empty()) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// Counts code points, not bytes, so the header limit is the same for every script: 60 Cyrillic
// letters take 120 bytes but count as 60.
std::size_t sheet_chars(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

// Only `text` is folded, so `word` must be given in lower case. The cast matters because
// std::tolower is undefined for negative char values.
bool sheet_ascii_equal(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Whether the trimmed text reads as a decimal floating-point number, or as
// inf, infinity or nan.
bool sheet_number(std::string_view text) {
  // Accepts "12", "-3.5", ".5", "5." and "1e-3"; "1,5", "1 000" and "12%" are texts here, because
  // the whole string has to be used up.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (sheet_ascii_equal(rest, "inf") || sheet_ascii_equal(rest, "infinity") || sheet_ascii_equal(rest, "nan"))
    return true;
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  std::size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  // Turns away an empty text, a lone sign and a lone dot.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An exponent mark needs a digit after it, so "2e" is a text.
    if (!digit(j)) return false;
    while (digit(j)) ++j;
    i = j;
  }
  return i == text.size();
}

// The first listed cell at each (row, column).
using SheetIndex = std::map<std::pair<std::uint64_t, std::uint64_t>, const sh::SheetCell*>;

// The index points into `sheet.cells`, so it holds only while that vector is neither changed nor
// destroyed. Because emplace never overwrites, the first of two cells at one position wins.
SheetIndex sheet_index(const sh::Sheet& sheet) {
  SheetIndex index;
  for (const sh::SheetCell& cell : sheet.cells) index.emplace(std::pair{cell.row, cell.col}, &cell);
  return index;
}

std::uint64_t sheet_first_row(const sh::Sheet& sheet, const SheetIndex& index) {
  const std::uint64_t limit = std::min(sheet.rows, kSheetHeaderScan);
  for (std::uint64_t r = 0; r < limit; ++r)
    for (std::uint64_t c = 0; c < sheet.cols; ++c)
      if (const auto found = index.find({r, c}); found != index.end() && !sheet_blank(found->second->text)) return r;
  return 0;
}

// One long text or one number rules out the whole row, while blank cells neither help nor harm.
// "Name | Qty" passes, "Name | 2023" fails, and a title standing alone fails for want of a second
// text.
bool sheet_header_row(const sh::Sheet& sheet, const SheetIndex& index, std::uint64_t row) {
  std::size_t texts = 0;
  for (std::uint64_t c = 0; c < sheet.cols; ++c) {
    const auto found = index.find({row, c});
    if (found == index.end()) continue;
    const std::string_view text = cos::trim_white_space(found->second->text);
    if (text.empty()) continue;
    if (sheet_chars(text) > kSheetHeaderChars || sheet_number(text)) return false;
    ++texts;
  }
  return texts >= 2;
}

std::uint64_t sheet_header_rows(const sh::Sheet& sheet, const SheetIndex& index, std::uint64_t first) {
  if (sheet.rows == 0 || sheet.cols == 0 || sheet.cells.empty()) return 1;
  // With first = 1 in a sheet of ten rows the limit is 4, so rows 1 to 3 are tested, and the count
  // stops at the first that fails.
  const std::uint64_t limit = std::min(sheet.rows, first + kSheetMaxHeader);
  std::uint64_t count = 0;
  for (std::uint64_t r = first; r < limit && sheet_header_row(sheet, index, r); ++r) ++count;
  return std::max<std::uint64_t>(count, 1);
}

std::vector<std::string> sheet_row_texts(const sh::Sheet& sheet, const SheetIndex& index, std::uint64_t row) {
  std::vector<std::string> texts;
  texts.reserve(sheet.cols);
  for (std::uint64_t c = 0; c < sheet.cols; ++c) {
    const auto found = index.find({row, c});
    texts.push_back(found == index.end() ? std::string() : lower_case(sheet_squeeze(found->second->text)));
  }
  return texts;
}

// Tables sharing a header; `members` are positions in the input span, ascending, and the first one
// supplies the header cells.
struct SheetGroup {
  std::vector<std::vector<std::string>> header;
  std::uint64_t cols = 0;
  std::vector<std::size_t> members;
};

}  // namespace

std::optional<sh::Sheet> join_page_tables(std::span<const PageTable> tables) {
  std::vector<const PageTable*> order;
  order.reserve(tables.size());
  for (const PageTable& table : tables) order.push_back(&table);
  std::stable_sort(order.begin(), order.end(), [](const PageTable* a, const PageTable* b) { return a->left < b->left; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const PageTable& a = *order[i - 1];
    const PageTable& b = *order[i];
    // Rows 100..300 beside 250..400 overlap by 50; the shorter height is 150 and twice 50 is less,
    // so the page is not joined. The guards on the subtractions keep the unsigned values from
    // wrapping.
    const std::uint32_t low = std::min(a.bottom, b.bottom);
    const std::uint32_t high = std::max(a.top, b.top);
    const std::uint64_t overlap = low > high ? low - high : 0;
    const std::uint32_t height_a = a.bottom > a.top ? a.bottom - a.top : 0;
    const std::uint32_t height_b = b.bottom > b.top ? b.bottom - b.top : 0;
    // The floor of 1 makes a table without height fail the test, since its overlap is 0.
    const std::uint64_t shorter = std::max<std::uint32_t>(std::min(height_a, height_b), 1);
    const std::uint64_t twice = std::min<std::uint64_t>(2 * overlap, std::numeric_limits<std::uint32_t>::max());
    if (twice < shorter) return std::nullopt;
  }
  sh::Sheet joined;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const sh::Sheet& sheet = order[i]->sheet;
    if (i > 0) {
      // The spacer takes both a width and a column, keeping the two in step: after a table of 3
      // columns the next starts at column 4.
      joined.col_widths.push_back(kSheetSpacerWidth);
      ++offset;
    }
    for (const sh::SheetCell& cell : sheet.cells) {
      sh::SheetCell copy = cell;
      copy.col += offset;
      joined.cells.push_back(std::move(copy));
    }
    joined.col_widths.insert(joined.col_widths.end(), sheet.col_widths.begin(), sheet.col_widths.end());
    offset += sheet.cols;
    // Rows are not shifted, so each table starts at the top of the joined sheet wherever it stood
    // on the page.
    joined.rows = std::max(joined.rows, sheet.rows);
  }
  if (!order.empty()) joined.name = order.front()->sheet.name;
  joined.cols = offset;
  joined.header_rows = 0;
  return joined;
}

std::uint64_t first_row(const sh::Sheet& sheet) { return sheet_first_row(sheet, sheet_index(sheet)); }

std::uint64_t header_rows(const sh::Sheet& sheet) {
  const SheetIndex index = sheet_index(sheet);
  return sheet_header_rows(sheet, index, sheet_first_row(sheet, index));
}

std::vector<std::string> row_texts(const sh::Sheet& sheet, std::uint64_t row) {
  return sheet_row_texts(sheet, sheet_index(sheet), row);
}

std::optional<std::pair<sh::Sheet, std::vector<MergeGroup>>> merge_similar(std::span<const sh::Sheet> sheets) {
  std::vector<SheetIndex> indexes;
  std::vector<std::uint64_t> firsts, heads;
  std::vector<SheetGroup> groups;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    const sh::Sheet& sheet = sheets[s];
    indexes.push_back(sheet_index(sheet));
    const std::uint64_t first = sheet_first_row(sheet, indexes.back());
    const std::uint64_t head = sheet_header_rows(sheet, indexes.back(), first);
    firsts.push_back(first);
    heads.push_back(head);
    std::vector<std::vector<std::string>> header;
    for (std::uint64_t r = first; r < first + head; ++r) header.push_back(sheet_row_texts(sheet, indexes.back(), r));
    // Equal headers also means equally many header rows; case and spacing were already levelled by
    // the normalised texts.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const SheetGroup& g) {
      return g.cols == sheet.cols && g.header == header;
    });
    if (group == groups.end()) {
      groups.push_back({std::move(header), sheet.cols, {s}});
    } else {
      group->members.push_back(s);
    }
  }
  std::erase_if(groups, [](const SheetGroup& g) { return g.members.size() < 2; });
  if (groups.empty()) return std::nullopt;

  sh::Sheet merged;
  merged.name = std::string(kSummarySheetName);
  for (const sh::Sheet& sheet : sheets) merged.cols = std::max(merged.cols, sheet.cols);
  const sh::Sheet& model = sheets[groups.front().members.front()];
  merged.col_widths = model.col_widths;
  if (merged.col_widths.size() < merged.cols) merged.col_widths.resize(merged.cols, 0.0F);
  merged.header_rows = model.header_rows;

  std::vector<MergeGroup> reports;
  std::uint64_t at = 0;
  const auto copy_cell = [&](const sh::SheetCell& cell, std::uint64_t row) {
    sh::SheetCell copy = cell;
    copy.row = row;
    // Rows may be dropped on the way, so a span kept from the source could reach over unrelated
    // rows.
    copy.row_span = 1;
    merged.cells.push_back(std::move(copy));
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const SheetGroup& group = groups[g];
    // Leaves one empty row between groups. With one header row and 3 + 2 data rows the first group
    // fills rows 0 to 5, and the next header lands on row 7.
    if (g > 0) ++at;
    MergeGroup report;
    report.header = group.header;
    const std::size_t lead = group.members.front();
    const std::uint64_t head = heads[lead];
    for (std::uint64_t r = firsts[lead]; r < firsts[lead] + head; ++r)
      for (const sh::SheetCell& cell : sheets[lead].cells)
        if (cell.row == r && !sheet_blank(cell.text)) copy_cell(cell, at + (r - firsts[lead]));
    at += head;
    for (const std::size_t member : group.members) {
      const sh::Sheet& sheet = sheets[member];
      report.sheets.push_back(sheet.name);
      for (std::uint64_t r = firsts[member] + heads[member]; r < sheet.rows; ++r) {
        const std::vector<std::string> texts = sheet_row_texts(sheet, indexes[member], r);
        // A row that repeats any header row within the table is not data.
        if (std::find(group.header.begin(), group.header.end(), texts) != group.header.end()) continue;
        bool copied = false;
        for (const sh::SheetCell& cell : sheet.cells) {
          if (cell.row != r || sheet_blank(cell.text)) continue;
          copy_cell(cell, at);
          copied = true;
        }
        // Only a row that gave a cell moves `at`, so blank rows leave no gaps and are not counted.
        if (copied) {
          ++at;
          ++report.rows;
        }
      }
    }
    reports.push_back(std::move(report));
  }
  merged.rows = at;
  return std::pair{std::move(merged), std::move(reports)};
}

}  // namespace vexa::engine::ocr::tables
