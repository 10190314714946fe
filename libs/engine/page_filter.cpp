/*
 * Turns filter words into enum values and narrows a list of page indexes by them. An unlisted word
 * gives no value, so the caller decides what to do with it. The filter makes one pass over the
 * list, testing the bound first, then the page number, then the shape.
 */
#include "engine/page_filter.hpp"

namespace vexa::engine::review {

std::optional<PageSubset> parse_page_subset(std::string_view word) {
  if (word == "all") return PageSubset::All;
  if (word == "even") return PageSubset::Even;
  if (word == "odd") return PageSubset::Odd;
  return std::nullopt;
}

std::optional<PageOrientation> parse_page_orientation(std::string_view word) {
  if (word == "all") return PageOrientation::All;
  if (word == "landscape") return PageOrientation::Landscape;
  if (word == "portrait") return PageOrientation::Portrait;
  return std::nullopt;
}

std::vector<std::uint64_t> filter_pages(const OpenDocument& document, const std::vector<std::uint64_t>& pages,
                                        PageSubset subset, PageOrientation orientation) {
  // The page records are read only where their shapes choose.
  const std::size_t count = document.page_count();
  // A null pointer here also tells the loop that shape does not matter, so it must be tested
  // before infos is dereferenced.
  const std::vector<render::PageInfo>* infos = orientation == PageOrientation::All ? nullptr : &document.pages();
  std::vector<std::uint64_t> kept;
  kept.reserve(pages.size());
  for (const std::uint64_t index : pages) {
    if (index >= count) continue;
    // Parity is that of the 1-based number: index 0 is page 1 and odd, index 3 is page 4 and even.
    const bool even = (index + 1) % 2 == 0;
    if (subset == PageSubset::Even && !even) continue;
    if (subset == PageSubset::Odd && even) continue;
    if (infos == nullptr) {
      kept.push_back(index);
      continue;
    }
    const bool landscape = (*infos)[index].width > (*infos)[index].height;
    if (orientation == PageOrientation::Landscape && !landscape) continue;
    if (orientation == PageOrientation::Portrait && landscape) continue;
    kept.push_back(index);
  }
  return kept;
}

}  // namespace vexa::engine::review
