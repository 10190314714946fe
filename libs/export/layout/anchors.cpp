/*
 * Writes and parses page targets; both page-marking overloads and the single-piece lookup go
 * through the same parser, then check the number against their own page count.
 */
#include "export/layout/anchors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace vexa::exporting::layout {

namespace {
constexpr std::string_view kPagePrefix = "#page-";
// Nine digits reach at most 999999999, which fits even a 32-bit size_t, so the sum in linked_page
// cannot wrap.
constexpr std::size_t kMaxPageDigits = 9;
}  // namespace

std::string page_link_target(std::size_t number) { return fmt::format("{}{}", kPagePrefix, number); }

std::optional<std::size_t> linked_page(std::string_view target) {
  if (!target.starts_with(kPagePrefix)) return std::nullopt;
  std::string_view digits = target.substr(kPagePrefix.size());
  // Refusing a leading zero also rules out page 0, so callers can subtract 1 from the result
  // without wrapping.
  if (digits.empty() || digits.size() > kMaxPageDigits || digits.front() == '0') return std::nullopt;
  std::size_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return number;
}

std::vector<bool> linked_pages(const PageLayout& layout) {
  // Breaks stand between pages: two breaks make three pages, and a layout without blocks still
  // counts as one.
  std::size_t pages = 1 + static_cast<std::size_t>(std::count_if(layout.blocks.begin(), layout.blocks.end(), [](const Block& b) {
                        return std::holds_alternative<PageBreak>(b);
                      }));
  std::vector<bool> linked(pages, false);
  for (const Block& block : layout.blocks) {
    const auto* paragraph = std::get_if<Paragraph>(&block);
    if (paragraph == nullptr) continue;
    for (const LinePiece& piece : paragraph->line.pieces) {
      if (piece.link == nullptr) continue;
      std::optional<std::size_t> page = linked_page(piece.link->target);
      // "#page-3" sets index 2; a number past the last page is dropped, as operator[] checks no
      // bounds.
      if (page && *page <= pages) linked[*page - 1] = true;
    }
  }
  return linked;
}

std::vector<bool> linked_pages(std::span<const PageContent> pages) {
  std::vector<bool> linked(pages.size(), false);
  for (const PageContent& page : pages) {
    for (const Link& link : page.links) {
      const std::optional<std::size_t> number = linked_page(link.target);
      if (number && *number <= pages.size()) linked[*number - 1] = true;
    }
  }
  return linked;
}

std::optional<std::size_t> piece_page_link(const LinePiece& piece, std::size_t page_count) {
  if (piece.link == nullptr) return std::nullopt;
  const std::optional<std::size_t> number = linked_page(piece.link->target);
  // With a page_count of 0 every link gives none.
  if (!number || *number > page_count) return std::nullopt;
  return number;
}

}  // namespace vexa::exporting::layout
