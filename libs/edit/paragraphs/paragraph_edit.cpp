#include "edit/paragraphs/paragraph_edit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "edit/text/bidi_order.hpp"
#include "edit/fonts/fallback_pruning.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {
namespace {

constexpr std::string_view kParagraphChanged = "the paragraph changed while it was being edited";

// How far the draft may stick out of the paragraph's box before it counts
// as an overflow.
constexpr double kOverflowTolerance = 0.5;

// How far a number of the page's other text may move and still count as
// unchanged: a rewrite writes the text matrix that resumes the text after
// the paragraph rounded, which moves what follows by far less than this.
constexpr double kSameNumber = 0.01;

bool near(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= kSameNumber; }

// Whether a run of the page after a rewrite is a run of its other text from
// before: the same text and font, and a box, size and colour within
// kSameNumber of it.
bool same_run(const PageTextRun& a, const PageTextRun& b) {
  if (a.text != b.text || a.font_resource != b.font_resource || !near(a.size, b.size)) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!near(a.bbox[i], b.bbox[i])) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (!near(a.color[i], b.color[i])) return false;
  }
  return true;
}

// The text without its blanks, tabs and line breaks, so that a run's text
// can be found in text wrapped to other lines.
std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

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

std::expected<std::optional<std::string>, Error> edit_paragraph(cos::Document& document, std::uint64_t page,
                                                                std::uint64_t index,
                                                                std::optional<std::string_view> text,
                                                                const text::rewrite::ParagraphEdit& request,
                                                                std::vector<std::string>* warnings) {
  // The rewrite and the font tidying after it go into a copy that replaces
  // the document only once both have succeeded, so an edit whose tidying
  // fails leaves the document as it was. The copy shares the document's
  // state, so the paragraph's snapshot still matches it.
  cos::Document work = document;
  std::optional<std::string> font;
  {
    auto paragraph = paragraph_at(document, page, index);
    if (!paragraph) return std::unexpected(std::move(paragraph.error()));
    auto rewritten = edit_paragraph_checked(*paragraph, work, text, request, warnings);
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
    const text::rewrite::ParagraphEdit& request, std::vector<std::string>* warnings) {
  if (auto numbers = check_request_numbers(request); !numbers) return std::unexpected(numbers.error());
  if (!document.matches_snapshot(paragraph.snapshot))
    return std::unexpected(Error::message(std::string(kParagraphChanged)));
  return text::rewrite::rewrite_paragraphs(document, paragraph.page, paragraph.runs, paragraph.index, text,
                                           request, warnings);
}

std::vector<bool> rewritten_runs(const TextBlock& block, std::span<const PageTextRun> before,
                                 std::span<const PageTextRun> after) {
  // The page's other text, which the rewrite leaves as it is, by text and
  // font, so that identical runs are each matched once.
  std::vector<bool> in_paragraph(before.size(), false);
  for (const std::uint64_t line : block.lines) {
    if (line < in_paragraph.size()) in_paragraph[line] = true;
  }
  // Each key's runs in page order, and the first of them not yet matched:
  // the page's other text mostly comes back in its own order.
  struct Candidates {
    std::vector<std::size_t> runs;
    std::size_t first = 0;
  };
  std::map<std::pair<std::string_view, std::string_view>, Candidates> others;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!in_paragraph[i]) others[{before[i].text, before[i].font_resource}].runs.push_back(i);
  }
  std::vector<bool> matched(before.size(), false);
  std::vector<bool> rewritten(after.size(), true);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto other = others.find({after[i].text, after[i].font_resource});
    if (other == others.end()) continue;
    Candidates& candidates = other->second;
    while (candidates.first < candidates.runs.size() && matched[candidates.runs[candidates.first]])
      ++candidates.first;
    for (std::size_t c = candidates.first; c < candidates.runs.size(); ++c) {
      const std::size_t candidate = candidates.runs[c];
      if (matched[candidate] || !same_run(before[candidate], after[i])) continue;
      matched[candidate] = true;
      rewritten[i] = false;
      break;
    }
  }
  return rewritten;
}

std::optional<std::size_t> rewritten_block(const TextBlock& block, std::span<const PageTextRun> before,
                                           std::span<const PageTextRun> after,
                                           std::span<const TextBlock> blocks, std::string_view text) {
  const std::vector<bool> rewritten = rewritten_runs(block, before, after);
  const std::string written = without_blanks(text);
  // A block counts first the rewritten runs that show a piece of the new
  // text, then all its rewritten runs: text the rewrite pushed out of place
  // is rewritten too, but shows none of the new words.
  std::optional<std::size_t> best;
  std::pair<std::size_t, std::size_t> best_score{0, 0};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::pair<std::size_t, std::size_t> score{0, 0};
    for (const std::uint64_t line : blocks[i].lines) {
      if (line >= rewritten.size() || !rewritten[line]) continue;
      ++score.second;
      const std::string shown = without_blanks(after[line].text);
      if (!shown.empty() && written.find(shown) != std::string::npos) ++score.first;
    }
    if (score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

DraftLayout draft_layout(const TextBlock& block, std::span<const PageTextRun> before,
                         std::span<const PageTextRun> after) {
  DraftLayout layout;
  layout.source_rect = block.rect;
  const std::vector<bool> rewritten = rewritten_runs(block, before, after);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!rewritten[i]) continue;
    const content::Rect box = drawn_box(after[i]);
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
  if (auto numbers = check_request_numbers(request); !numbers) return std::unexpected(numbers.error());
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
