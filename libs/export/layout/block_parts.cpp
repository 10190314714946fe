#include "export/layout/block_parts.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

std::vector<TextRun> runs_for_layout(std::span<BlockRuns> blocks) {
  // The tables are sought once among the pieces: a block without pieces
  // takes part as its whole run.
  std::vector<TextRun> pieces;
  std::vector<std::size_t> first(blocks.size() + 1, 0);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    first[b] = pieces.size();
    if (blocks[b].parts.empty())
      pieces.push_back(blocks[b].whole);
    else
      pieces.insert(pieces.end(), blocks[b].parts.begin(), blocks[b].parts.end());
  }
  first[blocks.size()] = pieces.size();
  const std::vector<bool> used = layout_page(pieces).used;

  std::vector<TextRun> runs;
  runs.reserve(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    BlockRuns& block = blocks[b];
    bool in_table = !block.parts.empty() &&
                    std::any_of(used.begin() + static_cast<std::ptrdiff_t>(first[b]),
                                used.begin() + static_cast<std::ptrdiff_t>(first[b + 1]), [](bool u) { return u; });
    if (in_table && block.parts.size() > 1) {
      for (TextRun& part : block.parts) runs.push_back(std::move(part));
    } else {
      runs.push_back(std::move(block.whole));
    }
  }
  return runs;
}

}  // namespace vexa::exporting::layout
