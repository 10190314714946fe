/*
 * Turns an error into its display text, either fixed, built from the page index, or carried by the
 * error.
 */
#include "organize/error.hpp"

#include <fmt/format.h>

#include <limits>

namespace vexa::organize {

std::string Error::fmt() const {
  switch (kind_) {
    case Kind::NoPageTree:
      return "the document has no page tree";
    case Kind::PageDoesNotExist: {
      // Index 4 shows as page 5; the largest index is shown as it is, because adding 1 would wrap
      // to 0.
      const std::uint64_t shown = index_ == std::numeric_limits<std::uint64_t>::max() ? index_ : index_ + 1;
      return fmt::format("page {} does not exist", shown);
    }
    case Kind::MustKeepOnePage:
      return "a document must keep at least one page";
    case Kind::BadBox:
    case Kind::Other:
      return text_;
    case Kind::Cos:
      return cos_.fmt();
  }
  return text_;
}

}  // namespace vexa::organize
