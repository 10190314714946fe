// Which source run each character of a paragraph's replacement text takes
// its look from, and which lines of the paragraph come through a
// replacement unchanged and in place. Surviving text keeps its own run;
// inserted text inherits the run of the text just before it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "edit/paragraphs/paragraphs.hpp"

namespace vexa::edit::text_regions::styled {

// Bytes [start, end) of the replacement text drawn in the look of source
// run `run` (an index into the page's runs).
struct SourceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t run = 0;

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// Texts at least this long (in bytes) are not compared: the whole
// replacement takes the paragraph's first run.
inline constexpr std::size_t kMaxComparedTextBytes = 4'000'001;
// Most word insertions and deletions the comparison searches for.
inline constexpr std::size_t kMaxWordEdits = 64;

// The source run of every character of `text`, found by comparing its words
// with the paragraph's editor text: unchanged words keep their runs, a
// changed stretch keeps the runs of its unchanged first and last characters
// and gives the rest the run before the change. The spans cover `text` in
// order without gaps, neighbours never share a run; an empty text gives
// none. Never fails.
std::vector<SourceSpan> attribute_source_runs(const TextBlock& block, std::string_view text);

// One flag per new row (`row_spans` are each row's [first, end) character
// indexes into `text`): the row's characters are the characters of the
// paragraph line with the same number, at the same place, and lie in the
// common start or common end of the old and new text. All false when the
// editor text's line count differs from the paragraph's lines.
std::vector<bool> unchanged_lines(const TextBlock& block, std::string_view text,
                                  std::span<const std::pair<std::size_t, std::size_t>> row_spans,
                                  std::size_t row_count);

// The runs of the paragraph lines whose flag is set, together with the runs
// of `extra`.
std::unordered_set<std::uint64_t> kept_line_runs(const std::vector<bool>& kept, const TextBlock& block,
                                                 std::span<const std::vector<std::uint64_t>> extra = {});

}  // namespace vexa::edit::text_regions::styled
