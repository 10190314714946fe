// What a rewrite of a paragraph or a line left on its page that the user
// should know although the edit succeeded: new text that needs more room
// than the item's box and now lies over other text, a form field, the gap
// before the next paragraph or past the page's edge (other text is never
// moved to make room), and highlights, underlines, squiggly underlines or
// strike-outs whose words were rewritten under them (they are not moved).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {

// The page as it was before the edit of one of its items.
struct EditedItem {
  // The page's runs and its paragraphs as listed (numbered from 1).
  std::vector<PageTextRun> runs;
  std::vector<TextBlock> paragraphs;
  // The item: a paragraph, or a block made of the one line's run.
  TextBlock item;
  std::uint64_t page = 0;
  // 0-based index of the paragraph or line.
  std::uint64_t index = 0;
  bool line = false;
};

// Reads the page before paragraph (or, with `line`, line) `index` of page
// `page` is edited.
std::expected<EditedItem, Error> item_before_edit(const cos::Document& document, std::uint64_t page,
                                                  std::uint64_t index, bool line);

// How far new text may reach past its item's box, or into another item's
// text, before it is said to cover it: it keeps the tolerance of the draft
// measurement.
inline constexpr double kCoverTolerance = 0.5;
// The part of a word's height another word must overlap to count as drawn
// over it: the glyph boxes of neighbouring lines touch.
inline constexpr double kCoveredHeight = 0.25;
// Quoted texts are cut to this many bytes.
inline constexpr std::size_t kNoticeQuoteBytes = 40;

// The sentences for the edit of `before.item`, judged on `after` (the
// document once the edit was made): none when the new text stays in its
// box and no text markup lay over the rewritten words.
std::vector<std::string> edit_notices(const EditedItem& before, const cos::Document& after);

}  // namespace vexa::edit
