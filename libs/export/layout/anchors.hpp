// Links from one exported page to another. A link of the page content whose
// target is "#page-N" leads to the N-th exported page (counted from 1), and
// the writers that keep links set an anchor with the id "page-N" where that
// page begins, only for pages that some link leads to.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

// "#page-N" for the N-th exported page.
std::string page_link_target(std::size_t number);

// N when the target is "#page-N" with N a decimal number from 1 (no sign,
// no leading zero, at most nine digits); none for any other target.
std::optional<std::size_t> linked_page(std::string_view target);

// Per page of the layout (as its page breaks divide it), whether a link of
// the layout leads to it.
std::vector<bool> linked_pages(const PageLayout& layout);

// Per exported page, whether a link of some page leads to it.
std::vector<bool> linked_pages(std::span<const PageContent> pages);

// The page number (from 1) the piece's link leads to, when it leads to one
// of the `page_count` exported pages.
std::optional<std::size_t> piece_page_link(const LinePiece& piece, std::size_t page_count);

}  // namespace vexa::exporting::layout
