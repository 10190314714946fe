// Page labels: the ranges of the catalog's /PageLabels number tree, read
// into a list, written back, and the "Number pages" edit.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

enum class LabelStyle : std::uint8_t {
  Decimal = 0,
  UpperRoman = 1,
  LowerRoman = 2,
  UpperLetters = 3,
  LowerLetters = 4,
  PrefixOnly = 5,
};

struct LabelRange {
  std::string prefix;       // UTF-8, empty when none
  std::uint64_t start = 0;  // 0-based first page of the range
  std::uint32_t first = 1;  // the number of the range's first page
  LabelStyle style = LabelStyle::Decimal;

  friend bool operator==(const LabelRange&, const LabelRange&) = default;
};

// The document's label ranges, sorted by start, starts unique; empty when
// the document has no labels.
std::expected<std::vector<LabelRange>, Error> current_page_labels(const cos::Document& document);

// Makes the ranges (in any order) the document's page labels; an empty list
// removes them.
std::expected<void, Error> write_page_labels(cos::Document& document, std::vector<LabelRange> ranges);

}  // namespace vexa::organize
