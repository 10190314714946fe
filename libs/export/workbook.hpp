// The XLSX and ODS workbooks of recognised tables: one sheet per
// sheet::Sheet, header rows bold (and frozen in XLSX), unsure cells on a
// light yellow background, merged cells, the grid's column widths.
//
// Cell texts are always written as plain strings (XLSX inline strings, ODS
// string values), never as formulas, so a text such as "=SUM(A1)" or
// "@cmd" shows as typed and cannot run. XLSX writes a cell as a number only
// when its text is exactly the number's own plain decimal form (so "12,345",
// "007", "1e5", "1.50" and dates stay text and nothing read is changed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/sheet.hpp"
#include "export/zip.hpp"

namespace vexa::exporting {

zip::Bytes write_xlsx(const std::vector<sheet::Sheet>& sheets, std::string_view title);
zip::Bytes write_ods(const std::vector<sheet::Sheet>& sheets, std::string_view title);

}  // namespace vexa::exporting

namespace vexa::exporting::sheet {

// Excel's and LibreOffice's limit on a sheet name, in characters.
inline constexpr std::size_t kMaxSheetName = 31;

// A name both formats accept: characters XML cannot carry dropped (invalid
// UTF-8 becomes U+FFFD), controls made spaces, cut to 31 characters, each of
// [ ] : * ? / \ made "_", a leading or trailing apostrophe made "_", the
// reserved name "History" given a "_"; "Table" when nothing but white space
// is left.
std::string safe_sheet_name(std::string_view name);

// The safe names of all sheets, made unique without regard to case by
// " (2)", " (3)", … (the name cut so that it stays within 31 characters).
std::vector<std::string> unique_sheet_names(const std::vector<Sheet>& sheets);

// Text for XML character data or a double-quoted attribute: the markup
// characters as entities, tab and other controls but line feed and
// carriage return as a space, what XML cannot carry dropped.
std::string escape_cell_text(std::string_view text);

// Column number n (1 = A) in letters: A … Z, AA … ZZ, AAA …
std::string column_letters(std::uint64_t n);

// The number text of a cell written as an XLSX number, or nothing when the
// text stays a string: only a text that is already its number's shortest
// plain decimal form, of at most 15 significant digits, is a number
// (negative zero, which shows as 0, stays text).
std::optional<std::string> xlsx_number_text(std::string_view text);

}  // namespace vexa::exporting::sheet
