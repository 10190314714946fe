/*
 * Turns a PrintError into its display text, choosing by kind which of the stored numbers, string
 * or cos error to show.
 */
#include "print/error.hpp"

#include <fmt/format.h>

namespace vexa::print {

std::string PrintError::fmt() const {
  switch (kind_) {
    case Kind::NoPages:
      return "there are no pages to print";
    case Kind::PageOutOfRange:
      // The one shape of a page past the end in every command and tool.
      return fmt::format("page {} does not exist; the document has {} page{}", page_, page_count_,
                         page_count_ == 1 ? "" : "s");
    case Kind::NotAPage:
      return fmt::format("{} is not a page number or label", text_);
    case Kind::Invalid:
    case Kind::Spooler:
      return text_;
    case Kind::Pdf:
      return cos_.fmt();
    // For this kind page_count_ holds the limit, not a document's page count.
    case Kind::TooManyPages:
      return fmt::format("the page list names more than {} pages, the most one list may name", page_count_);
    // Here page_ holds the sheet count and page_count_ the limit.
    case Kind::TooManySheets:
      return fmt::format("the job would print {} sheets, more than the {} one print job takes", page_,
                         page_count_);
  }
  // Reached only if kind_ matches no case above.
  return text_;
}

}  // namespace vexa::print
