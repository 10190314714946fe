#include "edit/paragraph_edit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "edit/bidi_order.hpp"
#include "edit/fallback_pruning.hpp"
#include "edit/page_text_runs.hpp"

namespace vexa::edit {
namespace {

constexpr std::string_view kParagraphChanged = "the paragraph changed while it was being edited";

// How far the draft may stick out of the paragraph's box before it counts
// as an overflow.
constexpr double kOverflowTolerance = 0.5;

// What tells a run of the page's other text apart: its text, font, box,
// size and colour, the numbers compared bit for bit.
using RunKey = std::tuple<std::string, std::string, std::array<std::uint64_t, 4>, std::uint64_t,
                          std::array<std::uint64_t, 3>>;

RunKey key_of(const PageTextRun& run) {
  std::array<std::uint64_t, 4> box{};
  for (std::size_t i = 0; i < 4; ++i) box[i] = std::bit_cast<std::uint64_t>(run.bbox[i]);
  std::array<std::uint64_t, 3> color{};
  for (std::size_t i = 0; i < 3; ++i) color[i] = std::bit_cast<std::uint64_t>(run.color[i]);
  return {run.text, run.font_resource, box, std::bit_cast<std::uint64_t>(run.size), color};
}

// The run's box without the blanks at its end (at its start for
// right-to-left text): they advance the pen but show nothing. Only runs
// along the page's x axis, or without a measurable direction, are trimmed,
// and only when they carry word boxes.
content::Rect drawn_box(const PageTextRun& run) {
  content::Rect box = run.bbox;
  if (!runs_horizontally(run) || run.word_boxes.empty()) return box;
  if (is_mostly_rtl(run.text)) {
    double left = run.word_boxes.front()[0];
    for (const content::Rect& word : run.word_boxes) left = std::min(left, word[0]);
    box[0] = std::max(box[0], left);
  } else {
    double right = run.word_boxes.front()[2];
    for (const content::Rect& word : run.word_boxes) right = std::max(right, word[2]);
    box[2] = std::min(box[2], right);
  }
  return box;
}

}  // namespace

std::expected<std::optional<std::string>, Error> edit_paragraph(cos::Document& document, std::uint64_t page,
                                                                std::uint64_t index,
                                                                std::optional<std::string_view> text,
                                                                const text::rewrite::ParagraphEdit& request) {
  // The rewrite and the font tidying after it go into a copy that replaces
  // the document only once both have succeeded, so an edit whose tidying
  // fails leaves the document as it was. The copy shares the document's
  // state, so the paragraph's snapshot still matches it.
  cos::Document work = document;
  std::optional<std::string> font;
  {
    auto paragraph = paragraph_at(document, page, index);
    if (!paragraph) return std::unexpected(std::move(paragraph.error()));
    auto rewritten = edit_paragraph_checked(*paragraph, work, text, request);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    font = std::move(*rewritten);
  }
  if (auto pruned = prune_fallback_fonts(work, page); !pruned)
    return std::unexpected(std::move(pruned.error()));
  document = std::move(work);
  return font;
}

std::expected<std::optional<std::string>, Error> edit_paragraph_checked(
    const Paragraph& paragraph, cos::Document& document, std::optional<std::string_view> text,
    const text::rewrite::ParagraphEdit& request) {
  if (!document.matches_snapshot(paragraph.snapshot))
    return std::unexpected(Error::message(std::string(kParagraphChanged)));
  return text::rewrite::rewrite_paragraphs(document, paragraph.page, paragraph.runs, paragraph.index, text,
                                           request);
}

DraftLayout draft_layout(const TextBlock& block, std::span<const PageTextRun> before,
                         std::span<const PageTextRun> after) {
  DraftLayout layout;
  layout.source_rect = block.rect;
  // The page's other text, which the rewrite leaves as it is, counted so
  // that identical runs are each matched once.
  std::vector<bool> in_paragraph(before.size(), false);
  for (const std::uint64_t line : block.lines) {
    if (line < in_paragraph.size()) in_paragraph[line] = true;
  }
  std::map<RunKey, std::uint64_t> others;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!in_paragraph[i]) ++others[key_of(before[i])];
  }

  for (const PageTextRun& run : after) {
    if (const auto other = others.find(key_of(run)); other != others.end() && other->second > 0) {
      --other->second;
      continue;
    }
    const content::Rect box = drawn_box(run);
    if (!layout.measured) {
      layout.draft_rect = box;
      layout.measured = true;
      continue;
    }
    // A NaN side keeps the other value.
    content::Rect& draft = layout.draft_rect;
    draft[0] = std::fmin(draft[0], box[0]);
    draft[1] = std::fmin(draft[1], box[1]);
    draft[2] = std::fmax(draft[2], box[2]);
    draft[3] = std::fmax(draft[3], box[3]);
  }
  if (layout.measured) {
    const content::Rect& draft = layout.draft_rect;
    const content::Rect& source = layout.source_rect;
    layout.overflow = draft[0] < source[0] - kOverflowTolerance ||
                      draft[1] < source[1] - kOverflowTolerance ||
                      draft[2] > source[2] + kOverflowTolerance || draft[3] > source[3] + kOverflowTolerance;
  }
  return layout;
}

std::expected<DraftLayout, Error> measure_paragraph_draft(const Paragraph& paragraph, std::string_view text,
                                                          const text::rewrite::ParagraphEdit& request) {
  const TextBlock& block = paragraph.block;
  if (text == block.editor_text && request.empty()) {
    DraftLayout layout;
    layout.measured = true;
    layout.source_rect = block.rect;
    layout.draft_rect = block.rect;
    return layout;
  }
  cos::Document copy = paragraph.document;
  auto rewritten =
      text::rewrite::rewrite_paragraphs(copy, paragraph.page, paragraph.runs, paragraph.index, text, request);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  auto runs = page_text_runs(copy, paragraph.page);
  if (!runs) return std::unexpected(std::move(runs.error()));
  return draft_layout(block, paragraph.runs, *runs);
}

}  // namespace vexa::edit
