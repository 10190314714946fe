// Paragraphs of a page as the editing tools address them: the listed
// records, the pick of one paragraph together with the document it was read
// from, the wrapping width of a rewritten paragraph, the lookup of a listed
// paragraph by rectangle, the blocks of the Office export, and the word-level
// helpers that compare an old and a new paragraph text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_grouping.hpp"

namespace vexa::edit {

// One paragraph of a page. Run indexes name runs of the list the paragraph
// was grouped from.
struct TextBlock {
  // The rows' trimmed texts joined by one blank, or by a line feed where
  // the page breaks a row early; a row ending in a hyphen that splits a
  // word joins the next without the hyphen or a blank, one ending in a
  // hyphen of the text without a blank.
  std::string text;
  // The first run's base font, subset tag included.
  std::string font;
  // The paragraph's runs, row by row.
  std::vector<std::uint64_t> lines;
  // The visual rows, each with its runs in reading order.
  std::vector<std::vector<std::uint64_t>> rows;
  // The rows' texts separated by line feeds.
  std::string editor_text;
  // editor_text with wrapped row breaks re-joined.
  std::string flow_text;
  // Byte range of editor_text that each run's text occupies, and the run.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> spans;
  // Distinct optional-content keys of the runs, first seen first.
  std::vector<std::string> optional_content;
  content::Rect rect = {0, 0, 0, 0};
  double size = 0;
  std::array<double, 3> color = {0, 0, 0};
  // Degrees.
  double angle = 0;
  bool bold = false;
  bool italic = false;
  // Every run is drawn with render mode 3.
  bool invisible = true;

  TextBlock clone() const { return *this; }
};

// The block a grouped region stands for.
TextBlock block_of(const text_regions::TextRegion& region);

// A paragraph picked for editing, with the document as it was picked.
struct Paragraph {
  cos::Document document;
  cos::Snapshot snapshot;
  // All runs of the page, in page order.
  std::vector<PageTextRun> runs;
  TextBlock block;
  std::uint64_t page = 0;
  std::uint64_t index = 0;
};

// Paragraph `index` of page `page` (both 0-based), grouped for editing.
std::expected<Paragraph, Error> paragraph_at(const cos::Document& document, std::uint64_t page,
                                             std::uint64_t index);

// The page's paragraphs grouped for editing, in the order that numbers them.
std::expected<std::vector<TextBlock>, Error> page_paragraphs(const cos::Document& document,
                                                             std::uint64_t page);

// The block that `rect` overlaps most (the later one on a tie); none when no
// block overlaps it with a positive area or the rectangle is not finite.
std::optional<std::uint64_t> item_at_rect(std::span<const TextBlock> blocks, const content::Rect& rect);

// One piece of an export block as it was drawn: the text of one text
// showing operation and the box of its glyphs.
struct BlockPart {
  std::string text;
  content::Rect rect = {0, 0, 0, 0};
  double size = 0;
  std::array<double, 3> color = {0, 0, 0};
  // The piece's run's base font, subset tag included.
  std::string font;
  // The drawn text had white space (or a gap read as a blank) before it.
  bool space_before = false;
};

// The page's text grouped for the Office export.
struct ExportBlocks {
  std::vector<TextBlock> blocks;
  // Per block, its pieces row by row and left to right, for a caller that
  // must take a block apart (a table's cells grouped as one paragraph); no
  // pieces for a block that is kept whole (a table-of-contents line).
  std::vector<std::vector<BlockPart>> parts;
  // A nesting, count or decode limit cut the walk into forms short.
  bool limit_reached = false;
  // Segments of the shapes the page's content paints (curves, slanting
  // lines), forms included.
  std::uint64_t drawn_segments = 0;
  // Rectangles and level or upright lines the page's content paints
  // (rules, frames, boxes, cell borders), forms included; paths wholly off
  // the visible page count in neither.
  std::uint64_t ruled_segments = 0;
  // The tally of the glyphs read, forms included, before anything is left
  // out: the words of each run's own text (fonts::word_count, a word
  // broken at a row's end counting twice), and the visible glyphs whose
  // codes read as no letter or digit (TextRun::unread_codes). Another
  // reading of the page finds at most about the one plus the other.
  std::uint64_t run_words = 0;
  std::uint64_t unread_glyphs = 0;
};

// The page's text, forms included, with runs of different style kept apart
// and each table-of-contents line kept as one block.
std::expected<ExportBlocks, Error> page_text_blocks(const cos::Document& document, std::uint64_t page);

// Whether a line of text reads like a table-of-contents entry: a title, dot
// leaders and a page number.
bool contents_line(std::u32string_view text);

// The words of a text, each with the white space that follows it, as
// [start, end) character ranges.
std::vector<std::pair<std::uint64_t, std::uint64_t>> whitespace_breaks(std::u32string_view characters);

// Appends to `out` one item per new character: unchanged leading and
// trailing characters keep the item of their old character (old character i
// has items[offset + i]); changed ones take the item just before the change.
template <typename T>
void changed_span(std::span<T* const> items, std::uint64_t offset, std::u32string_view old_text,
                  std::u32string_view new_text, std::vector<T*>& out);

}  // namespace vexa::edit

namespace vexa::edit::text::rewrite {

// What the paragraph rewrite hands to the width rule.
struct WidthInputs {
  content::Rect rect = {0, 0, 0, 0};
  content::Rect box = {0, 0, 0, 0};
  content::Rect page_box = {0, 0, 0, 0};
  double scale = 1;
  double font_size = 0;
  double dx = 0;
  bool horizontal = true;
  bool single_run = false;
  bool keep_width = false;
  bool centred = false;
  // The paragraph gets new text, not only new formatting.
  bool text_changed = false;
  // Where the rows above and below a one-row paragraph end
  // (rows_around_edge); -infinity when none is known.
  double row_edge = -std::numeric_limits<double>::infinity();
};

// The wrapping width of a rewritten paragraph, from the requested width or
// from the paragraph's geometry.
std::expected<double, Error> paragraph_width(const WidthInputs& inputs, std::optional<double> width);

}  // namespace vexa::edit::text::rewrite

namespace vexa::edit {

template <typename T>
void changed_span(std::span<T* const> items, std::uint64_t offset, std::u32string_view old_text,
                  std::u32string_view new_text, std::vector<T*>& out) {
  const std::size_t m = old_text.size();
  const std::size_t k = new_text.size();
  std::size_t p = 0;
  while (p < m && p < k && old_text[p] == new_text[p]) ++p;
  std::size_t s = 0;
  while (s < m - p && s < k - p && old_text[m - 1 - s] == new_text[k - 1 - s]) ++s;
  auto item = [&](std::uint64_t i) -> T* { return i < items.size() ? items[i] : nullptr; };
  auto exists = [&](std::uint64_t i) { return i < items.size(); };
  T* fallback = nullptr;
  if (offset + p >= 1 && exists(offset + p - 1)) {
    fallback = items[offset + p - 1];
  } else if (exists(offset + p)) {
    fallback = items[offset + p];
  }
  for (std::size_t j = 0; j < k; ++j) {
    std::uint64_t index = 0;
    bool own = false;
    if (j < p) {
      index = offset + j;
      own = true;
    } else if (j >= k - s) {
      index = offset + m - (k - j);
      own = true;
    }
    out.push_back(own && exists(index) ? item(index) : fallback);
  }
}

}  // namespace vexa::edit
