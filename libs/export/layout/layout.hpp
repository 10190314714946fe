// The layout model of the office export: positioned runs become lines with
// the right spaces between their pieces, one paragraph per line with a
// heading level, tables of runs that line up in columns and rows, and
// picture blocks, each page's blocks in reading order and a page break
// between pages. Everything here is a pure function of its input.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "export/layout/content.hpp"
#include "export/layout/gutter.hpp"

namespace vexa::exporting::layout {

// One run of a line: its whole text, with one space appended when the next
// piece needs a separator.
struct LinePiece {
  std::string text;
  const TextRun* run = nullptr;  // into the page's runs
  const Link* link = nullptr;    // the page's link over the run, if any
};

// The pieces of one line, left to right (increasing x0); never empty.
struct Line {
  std::vector<LinePiece> pieces;
};

enum class ListKind : std::uint8_t { None = 0, Bullet = 1, Numbered = 2 };

// The sign that opens a list item: a bullet, or a number followed by "." or
// ")"; `length` is the bytes of the sign and the white space after it.
struct ListMarker {
  ListKind kind = ListKind::None;
  std::uint32_t number = 0;  // of a numbered item
  std::size_t length = 0;
};

// One line of the page with its heading level: 0 body text, 1 or 2 heading.
// A body-text line that opens with a list sign is a list item; its text
// still holds the sign, in the first `marker` bytes.
struct Paragraph {
  Line line;
  std::uint8_t level = 0;
  ListKind list = ListKind::None;
  std::uint32_t number = 0;  // of a numbered item
  std::size_t marker = 0;
};

struct Cell {
  std::string text;  // the trimmed texts of the cell's runs joined by spaces
  double size = 11.0;
  Rgb color;
  unsigned span = 1;  // columns covered, at least 1
  bool bold = false;
  bool italic = false;
};

struct Table {
  std::vector<double> columns;  // left edges, ascending, more than 4 pt apart; 2 to 63
  std::vector<std::vector<Cell>> rows;  // top row first; at least 2
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

// The widths of a table's columns as the page sets them, in points: from
// each column's left edge to the next one's, the last to the table's right
// edge; a width that is not finite, or under `least`, is `least`.
std::vector<double> column_widths(const Table& table, double least);

// A picture of the page's content, by reference.
struct PictureBlock {
  const Picture* picture = nullptr;
};

struct PageBreak {};

using Block = std::variant<Paragraph, Table, PictureBlock, PageBreak>;

// The blocks of all pages laid out together. It refers into the page
// contents it was made from and must not outlive them.
struct PageLayout {
  std::vector<Block> blocks;
};

// A block with its ordering key while a page's blocks are put in order.
struct KeyedBlock {
  double top = 0.0;
  double left = 0.0;
  Block block;
  // The block's box below and right of (left, top); a block made without
  // them counts as a point at (left, top).
  double bottom = std::numeric_limits<double>::quiet_NaN();
  double right = std::numeric_limits<double>::quiet_NaN();
};

// The font size a paragraph block's lines are set in: its first piece's
// (0 for another block, or a paragraph without pieces).
double first_piece_size(const KeyedBlock& block);

// The tables of one page and, per run, whether it went into a table cell.
struct PageTables {
  std::vector<Table> tables;
  std::vector<bool> used;
};

// A run's place in a row while tables are found: the column cluster it sits
// on and its index.
struct RowEntry {
  std::size_t cluster = 0;
  std::size_t run = 0;
};
using Row = std::vector<RowEntry>;

// Lays out every page given: one body size over all of them, then per page
// tables, lines, paragraphs and pictures in reading order, with a page
// break between consecutive pages.
PageLayout layout_document(std::span<const PageContent> pages);

// Finds the tables of one page's runs. Given the gutter between two
// columns, no table reaches across it: the lines of the two columns on the
// same baselines line up as rows, but they are no table's.
PageTables layout_page(std::span<const TextRun> runs);
PageTables layout_page(std::span<const TextRun> runs, const std::optional<Gutter>& gutter);

// Joins the runs not flagged used into lines, ordered by the index of each
// line's first run. A flag list shorter than the runs counts the rest free.
// A run turned a quarter or more from upright stays a line of its own.
std::vector<Line> group_lines(std::span<const TextRun> runs, const std::vector<bool>& used);

// For each run, the run just left of it on the same line, if any.
std::vector<std::optional<std::size_t>> left_neighbours(std::span<const TextRun> runs);

// The most used font size over all runs (weighted by text length, to half
// points); 11 without runs.
double body_font_size(std::span<const PageContent> pages);

// Removes the items whose flag in `gone` is set (a shorter flag list keeps
// the rest), the others keeping their order.
template <class T>
void erase_flagged(std::vector<T>& items, const std::vector<bool>& gone) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i < gone.size() && gone[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
}

// Whether the page is better written with fixed positions: rotated text,
// text under a picture, or large text over other text.
bool needs_fixed_layout(const PageContent& page);

KeyedBlock paragraph_block(Line line, double body_size);

// The texts of a line's pieces, one after the other.
std::string line_text(const Line& line);

// The list sign at the start of a line's text (white space before it
// allowed), when text follows it: a bullet ("•", "◦", "▪", "●", "■", "‣",
// "⁃", "∙", "·", "–", "-", "*" or the symbol fonts' private bullet U+F0B7)
// or a number of at most nine digits with "." or ")", followed by white
// space and a text with a letter or digit. A line whose first piece is a
// sign alone is an item too.
std::optional<ListMarker> list_marker(std::string_view text);
// The sign when a trimmed text is nothing but a list sign.
std::optional<ListMarker> list_sign(std::string_view text);
// The pieces of a list item without its sign (those of any other paragraph
// unchanged); pieces left empty are dropped.
std::vector<LinePiece> item_pieces(const Paragraph& paragraph);

// The first link of the page that covers more than half of the run's box
// (or, for a box without area, its centre).
const Link* link_over(const TextRun& run, std::span<const Link> links);
std::uint8_t heading_level(const TextRun& run, double body_size);

// The distinct cluster means of the rows' runs that have a cluster,
// ascending, values within 4 pt of the last one kept dropped.
std::vector<double> column_positions(std::span<const Row> rows,
                                     std::span<const std::optional<std::size_t>> cluster_of_run,
                                     std::span<const double> means);

// Higher top first, then smaller left; keys compared in IEEE total order.
std::strong_ordering reading_order(const KeyedBlock& a, const KeyedBlock& b);

// Side-by-side stacks of blocks count as columns when each holds at least
// this many lines (a paragraph run counting its lines)...
inline constexpr std::size_t kColumnMinLines = 3;
// ...that are at least this many body-text sizes wide.
inline constexpr double kColumnMinEms = 4.0;

// Puts one page's blocks in reading order. A page without columns is read
// by reading_order alone. Where column-high stacks of paragraphs stand side
// by side with nothing across the gutter between them, the
// blocks are grouped into stacks as text extraction groups lines, and the
// stacks are read column by column as text extraction reads its blocks,
// each stack top to bottom.
void order_page_blocks(std::vector<KeyedBlock>& blocks, double body_size);
// The same, for a page with a gutter between two columns: the blocks above
// its band, those of the left column, those of the right one and those
// below the band (each block by the centre of its box), each part in the
// order above. Either way the text turned a quarter or upside down is then
// read along its own lines where its first block stands
// (read_turned_blocks).
void order_page_blocks(std::vector<KeyedBlock>& blocks, double body_size, const std::optional<Gutter>& gutter);

// The lines of a page's text box comments stand where their boxes do and
// are read as the text command reads them (by columns and blocks), not by
// their tops: the ordered page's paragraphs that such lines open take the
// places it gives them in the order of that reading (TextRun's
// reading_place). The page's own blocks keep their places.
void read_text_boxes_in_order(std::vector<KeyedBlock>& blocks);

}  // namespace vexa::exporting::layout
