/*
 * Looks papers up in the table of named sizes, for their measures and media names, and works out
 * the default grid for n pages per sheet.
 */
#include "print/settings.hpp"

#include <cmath>
#include <string>

namespace vexa::print {

Paper named_paper(std::size_t index) {
  // at throws std::out_of_range for an index beyond the table, whereas media_name answers such an
  // index with none.
  const PaperSize& size = kPaperSizes.at(index);
  return Paper{size.width, size.height, index};
}

Multiple nup_grid(std::uint64_t n) {
  Multiple grid;
  switch (n) {
    case 2:
      grid.short_count = 1, grid.long_count = 2;
      break;
    case 4:
      grid.short_count = 2, grid.long_count = 2;
      break;
    case 6:
      grid.short_count = 2, grid.long_count = 3;
      break;
    case 9:
      grid.short_count = 3, grid.long_count = 3;
      break;
    case 16:
      grid.short_count = 4, grid.long_count = 4;
      break;
    default: {
      // For n = 8 the root 2.83 becomes 3, and (8 + 2) / 3 gives 3 along the long side. The bound
      // on side keeps side * side within 64 bits. For n = 0 both counts are raised to 1.
      std::uint64_t side = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
      // The square root of a large count may round below the true ceiling.
      while (side < 0xFFFF'FFFFu && side * side < n) ++side;
      grid.short_count = std::max<std::uint64_t>(1, side);
      grid.long_count = std::max<std::uint64_t>(1, (n + grid.short_count - 1) / grid.short_count);
    }
  }
  grid.per_sheet = std::max<std::uint64_t>(n, 1);
  return grid;
}

std::optional<std::string_view> media_name(const Paper& paper) {
  if (!paper.named || *paper.named >= kPaperSizes.size()) return std::nullopt;
  return kPaperSizes[*paper.named].media;
}

std::optional<std::pair<std::string, std::string>> media_option(const Paper& paper) {
  const auto name = media_name(paper);
  if (!name) return std::nullopt;
  return std::pair<std::string, std::string>("media", std::string(*name));
}

}  // namespace vexa::print
