// Editing one paragraph of a page as a whole: the edit itself, the check
// that the document did not change since the paragraph was picked, and the
// measurement of where a draft text would end up.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"

namespace vexa::edit {

// Rewrites paragraph `index` of page `page` (both 0-based) with `text` (the
// paragraph's own text when none) set as `request` asks, then removes the
// fallback fonts the page no longer uses; when either fails the document is
// left as it was. Answers what the rewrite answers: the name of the
// stand-in font the text is set in, if any. `warnings`, when given,
// receives a note of the characters the paragraph's font lacks and which
// face draws them.
std::expected<std::optional<std::string>, Error> edit_paragraph(cos::Document& document, std::uint64_t page,
                                                                std::uint64_t index,
                                                                std::optional<std::string_view> text,
                                                                const text::rewrite::ParagraphEdit& request,
                                                                std::vector<std::string>* warnings = nullptr);

// Rewrites a picked paragraph in `document`, refusing when the document has
// changed since the paragraph was picked.
std::expected<std::optional<std::string>, Error> edit_paragraph_checked(
    const Paragraph& paragraph, cos::Document& document, std::optional<std::string_view> text,
    const text::rewrite::ParagraphEdit& request, std::vector<std::string>* warnings = nullptr);

// Where a draft text of a paragraph would lie once rewritten.
struct DraftLayout {
  // A draft box was found.
  bool measured = false;
  // Where the new text lies on the page; meaningful only when measured.
  content::Rect draft_rect = {0, 0, 0, 0};
  // The paragraph's own box.
  content::Rect source_rect = {0, 0, 0, 0};
  // The draft sticks out of the paragraph's box by more than 0.5 on a side.
  bool overflow = false;
};

// The run's box without the blanks at its end (at its start for
// right-to-left text): they advance the pen but show nothing. Only runs
// along the page's x axis, or without a measurable direction, are trimmed,
// and only when they carry word boxes.
content::Rect drawn_box(const PageTextRun& run);

// Which runs of `after` a rewrite of `block` drew, on a page whose runs
// were `before` when the block was picked: every run except those that are
// unchanged text of the page outside the paragraph (each run of `before`
// outside the block matches one run of `after` with the same text and font
// and a box, size and colour within a hundredth of a point of its own).
std::vector<bool> rewritten_runs(const TextBlock& block, std::span<const PageTextRun> before,
                                 std::span<const PageTextRun> after);

// Which of `blocks` (the paragraphs listed from `after`) the paragraph
// rewritten with `text` now is: the one holding most rewritten runs that
// show a piece of `text` (blanks and line breaks aside), then most
// rewritten runs, the first among equals; none when no block holds any.
// The blocks' order after a rewrite need not be the order before it.
std::optional<std::size_t> rewritten_block(const TextBlock& block, std::span<const PageTextRun> before,
                                           std::span<const PageTextRun> after,
                                           std::span<const TextBlock> blocks, std::string_view text);

// The draft on a page whose runs were `before` when `block` was picked and
// are `after` once the paragraph was rewritten: the rewritten runs make up
// the draft's box, without the blanks that end a line.
DraftLayout draft_layout(const TextBlock& block, std::span<const PageTextRun> before,
                         std::span<const PageTextRun> after);

// Measures the draft by rewriting the paragraph in a private copy of its
// document and reading the page's text again: the runs that are not the
// page's other, unchanged text make up the draft. The caller's document is
// never changed.
std::expected<DraftLayout, Error> measure_paragraph_draft(const Paragraph& paragraph, std::string_view text,
                                                          const text::rewrite::ParagraphEdit& request);

}  // namespace vexa::edit
