// Imposition: a document and a print request become a new, self-contained
// PDF whose pages are the sheets to print. Every source page the plan uses
// becomes one form XObject carrying its content and the appearances of its
// printable annotations, drawn on the sheets with their matrices and clips.
#pragma once

#include <cstdint>
#include <expected>

#include "cos/document.hpp"
#include "print/error.hpp"
#include "print/settings.hpp"

namespace vexa::print {

// The decoded content one page may take.
inline constexpr std::uint64_t kMaxPageContentBytes = 268'435'456;

// The print-ready PDF and the number of sheets (pages) it holds.
struct Imposed {
  cos::Bytes pdf;
  std::uint64_t sheets = 0;
};

std::expected<Imposed, PrintError> impose(const cos::Document& document, const PrintSettings& settings);

// A number as annotation placements, borders and marks write it: four
// decimals, trailing zeros and point removed, minus zero as 0.
std::string short_number(double value);

}  // namespace vexa::print
