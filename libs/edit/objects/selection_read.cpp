/*
 * Decodes the page's content streams in order and charges each against limits that run over the
 * whole page: bytes, operations and graphics state nesting. The first breach or unreadable entry
 * ends the read with an error, so a caller gets all the pieces or none.
 */
#include "edit/objects/selection_read.hpp"

#include <algorithm>

#include "content/content.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

std::expected<PageContent, Error> read_selection_streams(const cos::Document& document,
                                                         std::size_t page_index) {
  const auto pages = pages::list(document);
  if (page_index >= pages.size()) return std::unexpected(Error::page_does_not_exist(page_index));
  return read_selection_streams(document, pages[page_index]);
}

std::expected<PageContent, Error> read_selection_streams(const cos::Document& document,
                                                         const pages::PageEntry& page) {
  const auto* contents = page.dictionary.get("Contents");
  if (contents == nullptr) return PageContent{};

  std::vector<cos::Object> entries;
  const auto resolved = document.resolve(*contents);
  // A single stream is treated as a list of one; its entry stays as stored, so a reference remains
  // a reference in the result.
  if (const auto* array = resolved ? resolved->as_array() : nullptr) {
    if (array->size() > kMaxSelectionStreams) {
      return std::unexpected(Error::message(std::string(msg::kTooManySelectionStreams)));
    }
    entries = *array;
  } else {
    entries.push_back(*contents);
  }

  PageContent result;
  result.reserve(entries.size());
  std::uint64_t remaining = kSelectionPageBudget;
  std::uint64_t operations = 0;
  std::uint64_t depth = 0;
  for (auto& entry : entries) {
    const auto object = document.resolve(entry);
    const auto* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return std::unexpected(Error::message(std::string(msg::kContentStreamMissing)));
    auto decoded = stream->decode(std::min(remaining, kSelectionStreamLimit));
    if (!decoded) return std::unexpected(Error::message(std::string(msg::kSelectionUndecodable)));
    // Checked before the subtraction, since the unsigned remainder would otherwise wrap to a huge
    // budget.
    if (decoded->size() > remaining)
      return std::unexpected(Error::message(std::string(msg::kSelectionTooLarge)));
    remaining -= decoded->size();

    const auto parsed = content::parse(*decoded);
    operations = std::min<std::uint64_t>(operations + parsed.operations.size(), UINT64_MAX);
    if (operations > kMaxSelectionOperations) {
      return std::unexpected(Error::message(std::string(msg::kSelectionTooManyOperations)));
    }
    // Depth carries over from one stream to the next, because a q may be closed by a Q in a later
    // stream. It is tested at each operation to catch the peak, and a Q with nothing open is
    // ignored.
    for (const auto& operation : parsed.operations) {
      if (operation.op == "q") {
        if (depth < UINT64_MAX) ++depth;
      } else if (operation.op == "Q") {
        if (depth > 0) --depth;
      }
      if (depth > kMaxSelectionDepth) {
        return std::unexpected(Error::message(std::string(msg::kGraphicsStateTooDeep)));
      }
    }
    result.push_back(ContentPiece{std::move(entry), std::move(*decoded)});
  }
  return result;
}

}  // namespace vexa::edit
