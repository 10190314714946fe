// The page-range texts that users type ("1-3, 6, 9-") as lists of pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "print/error.hpp"

namespace vexa::print {

enum class PageSubset : std::uint8_t { All = 0, Odd = 1, Even = 2 };

// The most pages a written list may name (a page named twice counts twice):
// the list is expanded into memory, and for printing every entry becomes a
// page of the print-ready file.
inline constexpr std::uint64_t kMaxListedPages = 100'000;

// 0-based page indexes in the order the text names them, ranges expanded,
// duplicates kept; an absent or blank text names every page. A text naming
// more than kMaxListedPages pages is refused (TooManyPages) as soon as it
// passes the limit.
std::expected<std::vector<std::uint64_t>, PrintError> parse_page_range(
    std::optional<std::string_view> text, std::uint64_t page_count, std::span<const std::string> labels = {},
    PageSubset subset = PageSubset::All, bool reverse = false);

// One page number or label as a 0-based index.
std::expected<std::uint64_t, PrintError> parse_page_item(std::string_view text, std::uint64_t page_count,
                                                         std::span<const std::string> labels);

}  // namespace vexa::print
