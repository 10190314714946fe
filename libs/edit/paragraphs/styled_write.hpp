// Putting the operations of styled replacement text into a page: the page's
// content text is patched, so every operation the replacement does not touch
// keeps its bytes; a "P" mark wraps the paragraph's old place when some of
// its lines stay, and empty marks between rows record soft and hard line
// breaks for the next reading of the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/object.hpp"
#include "edit/content_emitters.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"

namespace vexa::edit::text_regions::styled {

// Operation indexes [start, end): "BMC" /P goes in front of `start`, "EMC"
// in front of `end` (at the end of the content when `end` is at or past
// the number of operations).
using WrapRange = std::pair<std::size_t, std::size_t>;

// The operations to wrap in a "P" mark when only some lines of the paragraph
// `paragraph` (indexes into `runs`) are rewritten: its whole text object, or
// the stretch of it from its first show up to the next paragraph's text
// when another paragraph shares the text object. None when no run is valid
// or the paragraph's block differs from the text after it.
std::optional<WrapRange> paragraph_wrap_range(std::span<const std::uint64_t> paragraph,
                                              std::span<const PageTextRun> runs,
                                              std::span<const content::Operation> operations);

// What the splice decision reads.
struct SpliceInput {
  std::optional<WrapRange> wrap;
  std::size_t operation_count = 0;
  std::size_t insertion_point = 0;
  // Taken by the first call at the insertion point.
  std::vector<content::Operation> operations;
  const OperationSet& removed;
};

// What to write in front of operation `index` (0 .. operation_count) and
// whether the operation stays.
struct SpliceStep {
  std::vector<content::Operation> before;
  bool keep = true;
};
SpliceStep splice_decision(SpliceInput& input, std::size_t index);

// The page's content with the removed operations taken out, the new
// operations in front of `insertion_point`, the wrap marks added and the
// operations `lead_ins` names for an index written in front of it: one
// byte string per joined stream.
std::vector<cos::Bytes> write_replacement(const JoinedContent& joined,
                                          std::span<const content::Operation> operations,
                                          const std::optional<WrapRange>& wrap, std::size_t insertion_point,
                                          std::vector<content::Operation> new_operations,
                                          const OperationSet& removed, OperationReplacements lead_ins = {});

// Appends the empty mark for the break in front of row `row`: "BDC" /SVSoft
// with the count of blanks dropped at the wrap (1 when not known) when the
// row begins after a wrap, else "BMC" /SVHard; then "EMC".
void row_separator(std::vector<content::Operation>& out, const std::vector<bool>& soft,
                   std::span<const std::size_t> spaces, std::size_t row);

// Appends `op` ("BMC" with /P, or "EMC") when `enabled`.
void paragraph_mark(std::vector<content::Operation>& out, bool enabled, std::string_view op);

}  // namespace vexa::edit::text_regions::styled
