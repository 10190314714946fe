// The CSV export of measurements: one line per measurement, CR LF line
// ends, text columns quoted and guarded against spreadsheet formulas.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "measure/annotations.hpp"

namespace vexa::measure {

// The header line "Page,Index,Type,Value,Unit,Label,Author,Scale" and one
// line per measurement, page and position 1-based.
std::string export_csv(std::span<const Measurement> measurements);

// One quoted field. A text that a spreadsheet would take for a formula
// (after leading white space it starts with =, +, - or @, or its first
// character is TAB or CR) gets an apostrophe after the opening quote, so
// that it is read as text.
std::string csv_field(std::string_view text);

}  // namespace vexa::measure
