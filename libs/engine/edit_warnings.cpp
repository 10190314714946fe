#include "engine/edit_warnings.hpp"

#include <fmt/format.h>

namespace vexa::engine::review {

std::string backdrop_warning(std::span<const std::uint64_t> pages) {
  std::string list;
  std::size_t i = 0;
  while (i < pages.size()) {
    std::size_t last = i;
    while (last + 1 < pages.size() && pages[last] != UINT64_MAX && pages[last + 1] == pages[last] + 1) ++last;
    if (!list.empty()) list += ", ";
    list += last == i ? fmt::format("{}", pages[i] + 1) : fmt::format("{}-{}", pages[i] + 1, pages[last] + 1);
    i = last + 1;
  }
  const bool one = pages.size() == 1;
  return fmt::format(
      "{} {} changed after the background was added, so {} own white backdrop was not turned back on (it "
      "looks "
      "the same on white paper)",
      one ? "page" : "pages", list, one ? "its" : "their");
}

std::vector<std::string> finding_warnings(std::span<const EditFinding> findings) {
  std::vector<std::string> out;
  for (const EditFinding& finding : findings) {
    if (finding.kind == EditFinding::Kind::Backdrops) out.push_back(backdrop_warning(finding.pages));
  }
  return out;
}

}  // namespace vexa::engine::review
