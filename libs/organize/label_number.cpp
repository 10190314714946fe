// The number a label range gives one page, so that a range started at that
// page can go on where the old one was.
#include <limits>

#include "organize/labels.hpp"

namespace vexa::organize {

std::expected<std::uint32_t, Error> label_number_at(const LabelRange& range, std::uint64_t page) {
  if (range.style == LabelStyle::PrefixOnly) return range.first;
  if (page < range.start || page - range.start > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(label_error(LabelProblem::PageNumberTooLarge));
  }
  const std::uint64_t number = std::uint64_t{range.first} + (page - range.start);
  if (number > kMaxPageNumber) return std::unexpected(label_error(LabelProblem::PageNumberOverflows));
  return static_cast<std::uint32_t>(number);
}

}  // namespace vexa::organize
