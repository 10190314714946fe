#include "export/layout/continued_lines.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "fonts/strings.hpp"

namespace vexa::exporting::layout {
namespace {

LineBox box_of(const TextRun& run) { return {run.x0, run.y0, run.x1, run.y1}; }

// Where the run's text starts: its first line, or its box for one line.
LineBox start_of(const TextRun& run) { return run.first_line ? *run.first_line : box_of(run); }
// Where the run's text ends.
LineBox end_of(const TextRun& run) { return run.last_line ? *run.last_line : box_of(run); }

bool several_lines(const TextRun& run) { return run.first_line.has_value() || run.last_line.has_value(); }

// The two boxes share more than half of the lower one's height.
bool share_a_line(const LineBox& a, const LineBox& b) {
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

bool same_row(const TextRun& a, const TextRun& b) { return share_a_line(box_of(a), box_of(b)); }

// Grows `box` to cover `other`.
void widen(LineBox& box, const LineBox& other) {
  box.x0 = std::fmin(box.x0, other.x0);
  box.y0 = std::fmin(box.y0, other.y0);
  box.x1 = std::fmax(box.x1, other.x1);
  box.y1 = std::fmax(box.y1, other.y1);
}

LineBox row_box(std::span<const TextRun> row) {
  LineBox box = box_of(row.front());
  for (const TextRun& piece : row) widen(box, box_of(piece));
  return box;
}

// Whether the text after `end` (of the run before) and `next` (of the run
// after) needs a space between them.
bool continued_separator(const LinePiece& before, const LineBox& end, const TextRun& next, const LineBox& start) {
  return word_space(before.text, before.run->space_after, next, start.x0 - end.x1);
}

// A run this many of its font sizes high or more stands on several rows.
constexpr double kRowHeight = 1.8;
// The tops of two rows of a paragraph stand at most this many font sizes
// apart (single and one-and-a-bit spacing; a paragraph's own spacing
// stands further).
constexpr double kRowPitch = 1.45;
// A row that wraps is at least this many font sizes wide: a line of
// running text, not a label or a piece of a formula.
constexpr double kWrappedWidth = 10.0;
// A page's running head or page number: one row of at most this many bytes;
// at most this many such blocks stand between a page's break and its text.
constexpr std::size_t kPageFurnitureBytes = 80;
constexpr std::size_t kPageFurnitureBlocks = 3;
// The rows this many font sizes above and below a row show where its
// column ends.
constexpr double kColumnReach = 30.0;
// A line starting at most this many font sizes after a row's end goes on
// with that row.
constexpr double kRowGoesOn = 2.0;
// An item's further rows stand at most this many font sizes right of its
// sign.
constexpr double kItemIndent = 4.0;
// A first line stands indented at most this many font sizes.
constexpr double kFirstIndent = 6.0;

// Whether a piece of the line shares a line with the box.
bool shares_a_row(const Line& line, const LineBox& box) {
  for (const LinePiece& piece : line.pieces)
    if (share_a_line(box_of(*piece.run), box)) return true;
  return false;
}

LineBox line_box(const Line& line) {
  LineBox box = box_of(*line.pieces.front().run);
  for (const LinePiece& piece : line.pieces) widen(box, box_of(*piece.run));
  return box;
}

// Ends the text of a row that `next` goes on from, as the rows of a
// paragraph kept whole are joined: a word broken by a hyphen at the end of
// the row (a letter before it, a small letter after it) is one word again,
// another hyphen stays and joins the rows without a blank, other rows are
// a blank apart.
void wrap_separator(std::string& text, std::string_view next) {
  const std::string_view kept = trim_white_space(text);
  if (kept.ends_with('-')) {
    const std::size_t end = static_cast<std::size_t>(kept.data() - text.data()) + kept.size();
    text.resize(fonts::hyphen_breaks_word(kept, trim_white_space(next)) ? end - 1 : end);
  } else if (!ends_with_white_space(text)) {
    text += ' ';
  }
}

// An enumeration by one letter or a roman number: "a)", "(b)", "iv.",
// before white space ("Dr." or "Fig." is no such sign).
bool letter_item(std::string_view text) {
  std::size_t at = text.starts_with('(') ? 1 : 0;
  const std::size_t start = at;
  while (at < text.size() && at - start < 4 && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
  if (at == start || at + 1 >= text.size() || (text[at] != ')' && text[at] != '.')) return false;
  if (start == 1 && text[at] != ')') return false;
  const std::string_view sign = text.substr(start, at - start);
  const bool roman = sign.find_first_not_of("ivxlcdm") == std::string_view::npos ||
                     sign.find_first_not_of("IVXLCDM") == std::string_view::npos;
  if (sign.size() > 1 && !roman) return false;
  return text[at + 1] == ' ' || text[at + 1] == '\t';
}

// Whether the line begins an item of a list, whose further rows stand
// indented under its text.
bool starts_list_item(const Line& line) {
  const std::string text = line_text(line);
  return list_marker(text).has_value() || list_sign(trim_white_space(line.pieces.front().text)).has_value() ||
         letter_item(trim_white_space(text));
}

// Whether a paragraph's text ends without closing its sentence: in a
// letter, a comma, a semicolon or a hyphen.
bool cut_short(std::string_view text) {
  const char32_t c = cos::last_code_point(trim_white_space(text));
  return c == U',' || c == U';' || c == U'-' || (c != 0 && u_isalpha(static_cast<UChar32>(c)));
}

// Whether a paragraph's text opens with a small letter.
bool opens_small(std::string_view text) {
  const char32_t c = cos::first_code_point(trim_white_space(text));
  return c != 0 && u_islower(static_cast<UChar32>(c));
}

// The first piece of the line that belongs to a paragraph taken apart.
const TextRun* paragraph_piece_of(const Line& line) {
  for (const LinePiece& piece : line.pieces)
    if (piece.run->paragraph_row) return piece.run;
  return nullptr;
}

// Sets, for each line that starts with a piece of a paragraph taken apart
// (after pieces of other runs, if any), the line holding the paragraph's
// piece before as the line it continues. A piece on the row of that piece
// goes on with it; a piece that starts a row goes on from the row above
// when no other line stands between the two (the parts of a formula set
// over and under its line are rows of one run too, with the formula's
// line between them).
void join_paragraph_rows(std::span<const Line> lines, std::span<const LineBox> boxes,
                         std::vector<std::optional<std::size_t>>& before, std::vector<bool>& continued,
                         std::vector<bool>& wrapped) {
  // Each paragraph piece's run and line.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<const TextRun*, std::size_t>> piece_line;
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (const LinePiece& piece : lines[l].pieces)
      if (const auto& row = piece.run->paragraph_row)
        piece_line.try_emplace({row->paragraph, row->piece}, piece.run, l);
  if (piece_line.empty()) return;
  const auto middle = [](const LineBox& box) { return 0.5 * (box.y0 + box.y1); };
  // The lines by the middle of their height, upwards.
  std::vector<std::pair<double, std::size_t>> middles;
  middles.reserve(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (std::isfinite(middle(boxes[l]))) middles.emplace_back(middle(boxes[l]), l);
  std::sort(middles.begin(), middles.end());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (before[l]) continue;
    const TextRun* first = paragraph_piece_of(lines[l]);
    if (first == nullptr || first->paragraph_row->piece == 0) continue;
    const TextRun::ParagraphRow& row = *first->paragraph_row;
    auto found = piece_line.find({row.paragraph, row.piece - 1});
    if (found == piece_line.end()) continue;
    const auto [previous, p] = found->second;
    if (p == l || continued[p]) continue;
    if (!row.starts_row) {
      if (!same_row(*previous, *first) || !(previous->x1 <= first->x0 + kContinuedOverlap)) continue;
    } else {
      const LineBox& above = boxes[p];
      const LineBox& below = boxes[l];
      const double size = first->size;
      // Rows of running text stand one under the other; a part raised
      // over a line (a numerator over the line of its denominator) shares
      // a line with pieces of that line.
      if (!(middle(above) > middle(below) + 0.5 * size) || shares_a_row(lines[l], above) ||
          shares_a_row(lines[p], below))
        continue;
      // A wrapped row goes back to where the row above starts, or further
      // left (under a first line's indent); only a list item's text runs
      // on indented under its sign. An entry indented under another (an
      // index's subentry) starts a paragraph of its own.
      if (below.x0 > above.x0 + 0.5 * size && !starts_list_item(lines[p])) continue;
      // Nor does a row that begins an item of its own.
      if (starts_list_item(lines[l])) continue;
      const double left = std::fmin(above.x0, below.x0);
      const double right = std::fmax(above.x1, below.x1);
      bool between = false;
      const double high = middle(above) - 0.25 * size;
      const double low = middle(below) + 0.25 * size;
      auto from =
          std::partition_point(middles.begin(), middles.end(),
                               [&](const std::pair<double, std::size_t>& m) { return m.first <= low; });
      for (; from != middles.end() && from->first < high && !between; ++from) {
        const std::size_t m = from->second;
        if (m == p || m == l) continue;
        between = boxes[m].x0 < right && boxes[m].x1 > left;
      }
      if (between) continue;
      wrapped[l] = true;
    }
    before[l] = p;
    continued[p] = true;
  }
}

// The line's last row: the box of its last piece and the pieces before it
// on that row (of a piece of several rows, its last row), and the top of
// the row's text (of its largest piece: a raised figure stands higher);
// none when a piece is turned or a run of several rows does not say where
// its last row is.
struct Row {
  LineBox box;
  double top = 0;
};
std::optional<Row> last_row(const Line& line) {
  std::optional<Row> row;
  double largest = 0;
  for (std::size_t k = line.pieces.size(); k-- > 0;) {
    const TextRun& run = *line.pieces[k].run;
    if (!(std::fabs(run.angle) <= 0.1)) return std::nullopt;
    if (!several_lines(run) && !(run.y1 - run.y0 < kRowHeight * run.size)) return std::nullopt;
    const LineBox box = end_of(run);
    if (row && !share_a_line(row->box, box)) break;
    if (!row) {
      row = Row{box, box.y1};
    } else {
      widen(row->box, box);
    }
    if (run.size > largest) {
      largest = run.size;
      row->top = box.y1;
    }
    if (several_lines(run)) break;  // its earlier rows lie above
  }
  return row;
}

double largest_size(const Line& line) {
  double size = 0;
  for (const LinePiece& piece : line.pieces) size = std::fmax(size, piece.run->size);
  return size;
}

// Whether the line opens with a mark set smaller than its text, as a
// footnote opens with its raised number.
bool starts_with_mark(const Line& line) {
  return line.pieces.size() > 1 && line.pieces.front().run->size < 0.8 * largest_size(line);
}

// Whether the line's pieces stand on one row, each a row high.
bool one_row(const Line& line) {
  const TextRun& first = *line.pieces.front().run;
  for (const LinePiece& piece : line.pieces) {
    const TextRun& run = *piece.run;
    if (several_lines(run) || !(run.y1 - run.y0 < kRowHeight * run.size) || !same_row(first, run) ||
        !(std::fabs(run.angle) <= 0.1))
      return false;
  }
  return true;
}

// Whether the line ends in a page number after dot leaders, as an entry of
// a table of contents does.
bool ends_with_leaders(const Line& line) {
  const std::string text = line_text(line);
  std::string_view rest = trim_white_space(text);
  std::size_t digits = 0;
  while (!rest.empty() && std::isalnum(static_cast<unsigned char>(rest.back())) && digits < 8) {
    rest.remove_suffix(1);
    ++digits;
  }
  rest = trim_white_space(rest);
  return digits > 0 && (rest.ends_with("...") || rest.ends_with("\u2026"));
}

// Whether the line's pieces change style (weight, slant, size).
bool changes_style(const Line& line) {
  const TextRun& first = *line.pieces.front().run;
  for (const LinePiece& piece : line.pieces) {
    const TextRun& run = *piece.run;
    if (run.bold != first.bold || run.italic != first.italic || run.size != first.size) return true;
  }
  return false;
}

// Whether a text ends in the page numbers of an index entry: after its
// first comma only numbers, ranges of them ("17–21") and roman numbers
// ("iii"), apart by commas.
bool ends_with_pages(std::string_view text) {
  text = trim_white_space(text);
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view pages = text.substr(comma + 1);
  bool number = false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto c = static_cast<unsigned char>(pages[i]);
    if (std::isdigit(c) != 0 ||
        std::string_view("ivxlcdm").find(static_cast<char>(c)) != std::string_view::npos) {
      number = true;
    } else if (c == ' ' || c == ',' || c == '-') {
    } else if (pages.substr(i).starts_with("\u2013")) {
      i += 2;  // the rest of an en dash
    } else {
      return false;
    }
  }
  return number;
}

// The longest word a row that leaves its sentence open is taken to have
// had no room for, in characters.
constexpr std::size_t kCommonWord = 12;

// Whether a row leaves its sentence open for the row under it: it ends in a
// small letter, a comma, a semicolon or a hyphen, and it is no heading over
// it (a row all bold over a row that is not).
bool open_row(const Line& row, const Line& next) {
  const std::string text = line_text(row);
  if (!cut_short(text)) return false;
  const char32_t last = cos::last_code_point(text);
  if (u_isupper(static_cast<UChar32>(last))) return false;
  const bool bold =
      std::all_of(row.pieces.begin(), row.pieces.end(), [](const LinePiece& p) { return p.run->bold; });
  return !bold || next.pieces.front().run->bold;
}

// The length in characters of the text's first word.
std::size_t first_word_length(std::string_view text) {
  text = trim_white_space(text);
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != ' ' && text[i] != '\t'; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++length;
  return length;
}

// The first of the lines that line `a` goes on from, one before the other
// (itself when it goes on from none).
std::size_t chain_head(std::span<const std::optional<std::size_t>> before, std::size_t a) {
  std::size_t first = a;
  for (std::size_t steps = 0; before[first] && steps < before.size(); ++steps) first = *before[first];
  return first;
}

// Where the text after a label that opens the line starts: its first piece
// is a word or two ending in a colon ("Proof:", "Note:") and the text goes
// on beside it.
std::optional<double> text_after_label(const Line& line) {
  if (line.pieces.size() < 2) return std::nullopt;
  const std::string_view label = trim_white_space(line.pieces.front().text);
  if (label.size() < 2 || label.back() != ':' || std::count(label.begin(), label.end(), ' ') > 1)
    return std::nullopt;
  return line.pieces[1].run->x0;
}

// Sets, for each line of one row that a paragraph's next row goes on
// from, that row's line as its continuation, where the page's text came as
// runs that part at the row's end: a first row that changes style (a bold
// lead-in, a word in italics) or that is indented over the rows under it
// (a first line's indent). The next row stands a line's height below
// (0.9 to kRowPitch of the font size between their tops), starts where the
// row (a line of running text) starts or up to kFirstIndent sizes left of it, in the same size, and
// the row above ends so close to the right edge of the two that the next
// row's first word would not have fitted after it. A row that begins a
// list item, or that has another line beside the gap, starts a paragraph.
void join_wrapped_rows(std::span<const Line> lines, std::span<const LineBox> boxes,
                       std::vector<std::optional<std::size_t>>& before, std::vector<bool>& continued,
                       std::vector<bool>& wrapped) {
  // Lines from the top down, by the top of their first row.
  const auto top = [&](std::size_t l) { return lines[l].pieces.front().run->y1; };
  std::vector<std::size_t> order(lines.size());
  for (std::size_t l = 0; l < order.size(); ++l) order[l] = l;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return std::strong_order(top(b), top(a)) < 0; });
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::size_t a = order[at];
    if (continued[a]) continue;
    const std::optional<Row> last = last_row(lines[a]);
    if (!last) continue;
    // A line of several rows (a paragraph whose last row goes on after a
    // word of another style) goes on from its last row.
    const bool rows = !one_row(lines[a]);
    LineBox above = last->box;
    bool styled = changes_style(lines[a]);
    // A row that goes on from the lines before it on its row (a word of
    // another style, then the rest of the row) starts where they start.
    std::size_t steps = 0;
    for (std::optional<std::size_t> p = before[a]; p && steps < lines.size(); p = before[*p], ++steps) {
      const std::optional<Row> start = last_row(lines[*p]);
      if (!start || !share_a_line(start->box, above)) break;
      above.x0 = std::fmin(above.x0, start->box.x0);
      const TextRun& end = *lines[*p].pieces.back().run;
      const TextRun& next_run = *lines[a].pieces.front().run;
      styled = styled || end.bold != next_run.bold || end.italic != next_run.italic;
    }
    const double size = largest_size(lines[a]);
    if (!(size > 0) || !(above.x1 - above.x0 >= kWrappedWidth * size)) continue;
    std::optional<std::size_t> below;
    for (std::size_t next = at + 1; next < order.size(); ++next) {
      const std::size_t b = order[next];
      const double drop = last->top - top(b);
      if (!(drop <= kRowPitch * size)) break;
      if (rows && drop < 0.5 * size) continue;  // the rows of the line itself
      const LineBox& box = boxes[b];
      if (!(box.x0 < above.x1 && box.x1 > above.x0)) continue;  // not under the row
      if (drop < 0.9 * size || below) {
        below.reset();  // a line beside the gap, or a second line under the row
        break;
      }
      below = b;
    }
    if (!below) continue;
    const std::size_t b = *below;
    const LineBox& box = boxes[b];
    const Line& next = lines[b];
    if (before[b] || std::fabs(largest_size(next) - size) > 0.05 * size || starts_list_item(next) ||
        starts_with_mark(next))
      continue;
    const bool indented = above.x0 > box.x0 + 0.5 * size;
    // An item's further rows stand under its text, right of its sign; the
    // rows after a label ("Proof:") stand right of it, up to where its text
    // starts.
    const Line& head = lines[chain_head(before, a)];
    const bool item = starts_list_item(head);
    const bool right_of_start = box.x0 > above.x0 + 0.5 * size && box.x0 <= above.x0 + kItemIndent * size;
    const std::optional<double> label_end = right_of_start ? text_after_label(head) : std::nullopt;
    const bool hanging = right_of_start && (item || (label_end && box.x0 <= *label_end + 0.5 * size));
    if (!hanging && (!(box.x0 <= above.x0 + 0.5 * size) || !(above.x0 - box.x0 <= kFirstIndent * size)))
      continue;
    // A row that leaves its sentence open (ending in a letter, a comma, a
    // semicolon or a hyphen) goes on in the row under it, whatever the
    // styles of the two; a list item's row goes on only under its text.
    const bool open = open_row(lines[a], next) && !item;
    if (!styled && !indented && !open && !hanging) continue;
    if (ends_with_leaders(lines[a])) continue;
    // The entries of an index, each a row ending in its pages, are rows of
    // their own: the row under is one, and so is the row over.
    if (ends_with_pages(line_text(next))) {
      bool index = false;
      for (std::size_t k = at; k-- > 0 && top(order[k]) - top(a) <= kRowPitch * size && !index;)
        index = std::fabs(boxes[order[k]].x0 - above.x0) <= 0.5 * size &&
                ends_with_pages(line_text(lines[order[k]]));
      if (index) continue;
    }
    // The right edge of the rows that start where these two start: the
    // row above must reach close to it.
    double right = std::fmax(above.x1, box.x1);
    const auto near = [&](std::size_t m) {
      const LineBox& other = boxes[m];
      if (other.x0 >= std::fmin(box.x0, above.x0) - 0.5 * size &&
          other.x0 <= std::fmax(box.x0, above.x0) + 0.5 * size)
        right = std::fmax(right, other.x1);
    };
    for (std::size_t k = at; k-- > 0 && top(order[k]) - top(a) <= kColumnReach * size;) near(order[k]);
    for (std::size_t k = at; k < order.size() && top(a) - top(order[k]) <= kColumnReach * size; ++k)
      near(order[k]);
    // Whether a line other than these two, its top within `reach` of
    // `row_top`, passes `test`.
    const auto any_at = [&](double row_top, double reach, auto test) {
      auto m = std::partition_point(order.begin(), order.end(),
                                    [&](std::size_t k) { return top(k) > row_top + reach; });
      for (; m != order.end() && top(*m) >= row_top - reach; ++m)
        if (*m != a && *m != b && test(boxes[*m])) return true;
      return false;
    };
    // The row must end there: a line that goes on beside its end (the rest
    // of a formula set apart) is read after it. Nor does the row under go
    // on from it when something stands before it on its row (the sign of a
    // list item set apart).
    const bool goes_on = any_at(last->top, size,
                                [&](const LineBox& other) {
                                  return share_a_line(other, above) &&
                                         other.x0 >= above.x1 - kContinuedOverlap &&
                                         other.x0 <= above.x1 + kRowGoesOn * size;
                                }) ||
                         any_at(top(b), 0.5 * size, [&](const LineBox& other) {
                           return other.x1 <= box.x0 + kContinuedOverlap &&
                                  other.x1 >= box.x0 - kRowGoesOn * size && share_a_line(other, box);
                         });
    if (goes_on) continue;
    const double room = right - above.x1;
    // A row that only leaves its sentence open takes a word of common
    // length for the one that did not fit (not a web address).
    const std::size_t first_word = first_word_length(next.pieces.front().text);
    const bool only_open = open && !styled && !indented && !hanging;
    const double word =
        static_cast<double>((only_open ? std::min(first_word, kCommonWord) : first_word) + 2) * 0.6 * size;
    if (!(room <= word)) continue;
    before[b] = a;
    continued[a] = true;
    wrapped[b] = true;
  }
}

// Whether a block is a paragraph of running text: no heading, no list item,
// with pieces.
bool plain_paragraph(const Paragraph* p) {
  return p != nullptr && p->level == 0 && p->list == ListKind::None && !p->line.pieces.empty();
}

}  // namespace

void join_across_columns(std::vector<KeyedBlock>& blocks) {
  std::size_t kept = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (kept > 0) {
      KeyedBlock& before = blocks[kept - 1];
      KeyedBlock& block = blocks[b];
      auto* first = std::get_if<Paragraph>(&before.block);
      const auto* next = std::get_if<Paragraph>(&block.block);
      const double size = first_piece_size(before);
      // The first is a column's text: rows of running text.
      const bool running =
          before.top - before.bottom >= 2.0 * size && before.right - before.left >= kWrappedWidth * size;
      if (plain_paragraph(first) && plain_paragraph(next) && running && block.top > before.top + 2.0 * size &&
          block.left >= 0.5 * (before.left + before.right) &&
          std::fabs(first_piece_size(block) - size) <= 0.1 * size && cut_short(line_text(first->line)) &&
          opens_small(line_text(next->line))) {
        wrap_separator(first->line.pieces.back().text, next->line.pieces.front().text);
        for (const LinePiece& piece : next->line.pieces) first->line.pieces.push_back(piece);
        before.bottom = block.bottom;
        before.right = std::fmax(before.right, block.right);
        continue;
      }
    }
    if (kept != b) blocks[kept] = std::move(blocks[b]);
    ++kept;
  }
  blocks.resize(kept);
}

namespace {

// Whether a paragraph's text is a page number: arabic or roman digits, with
// blanks or hyphens around them ("12", "- iv -").
bool page_number(std::string_view text) {
  const std::string_view kept = trim_white_space(text);
  return !kept.empty() && kept.find_first_not_of("0123456789ivxlcdmIVXLCDM -") == std::string_view::npos &&
         kept.find_first_of("0123456789ivxlcdmIVXLCDM") != std::string_view::npos;
}

}  // namespace

void join_across_pages(std::vector<Block>& blocks) {
  // A paragraph with text to read (a table, a picture or a page break ends
  // the search for one).
  const auto text_of = [&](std::size_t at) -> const Paragraph* {
    const auto* paragraph = std::get_if<Paragraph>(&blocks[at]);
    return paragraph != nullptr && !paragraph->line.pieces.empty() ? paragraph : nullptr;
  };
  const auto size_of = [](const Paragraph& p) { return p.line.pieces.front().run->size; };
  const auto furniture = [&](const Paragraph& p, const std::string& text) {
    const LineBox box = line_box(p.line);
    return text.size() <= kPageFurnitureBytes && box.y1 - box.y0 < 2.0 * size_of(p) && !opens_small(text);
  };
  std::vector<bool> gone(blocks.size(), false);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (!std::holds_alternative<PageBreak>(blocks[k])) continue;
    // The paragraph the next page opens with, past its running head.
    std::optional<std::size_t> next;
    double passed = 0.0;  // the largest size of a running head passed over
    for (std::size_t at = k + 1, seen = 0; at < blocks.size() && seen <= kPageFurnitureBlocks; ++at, ++seen) {
      const Paragraph* paragraph = text_of(at);
      if (paragraph == nullptr) break;
      const std::string text = line_text(paragraph->line);
      if (opens_small(text)) {
        next = at;
        break;
      }
      if (!furniture(*paragraph, text)) break;
      passed = std::fmax(passed, size_of(*paragraph));
    }
    if (!next || !plain_paragraph(std::get_if<Paragraph>(&blocks[*next]))) continue;
    auto& continuation = std::get<Paragraph>(blocks[*next]);
    const double size = size_of(continuation);
    // A running head is set no larger than the text; a heading is.
    if (passed > 1.1 * size) continue;
    // The paragraph the page ends with, before its footnotes and page number.
    std::optional<std::size_t> last;
    for (std::size_t at = k, seen = 0; at-- > 0 && seen <= kPageFurnitureBlocks; ++seen) {
      if (gone[at]) continue;
      const Paragraph* paragraph = text_of(at);
      if (paragraph == nullptr) break;
      if (page_number(line_text(paragraph->line))) continue;
      if (std::fabs(size_of(*paragraph) - size) <= 0.1 * size) {
        last = at;
        break;
      }
      if (!(size_of(*paragraph) < size)) break;
    }
    if (!last) continue;
    auto* cut = std::get_if<Paragraph>(&blocks[*last]);
    if (!plain_paragraph(cut)) continue;
    const LineBox box = line_box(cut->line);
    if (!(box.y1 - box.y0 >= 2.0 * size && box.x1 - box.x0 >= kWrappedWidth * size) ||
        !cut_short(line_text(cut->line)))
      continue;
    wrap_separator(cut->line.pieces.back().text, continuation.line.pieces.front().text);
    for (const LinePiece& piece : continuation.line.pieces) cut->line.pieces.push_back(piece);
    gone[*next] = true;
  }
  erase_flagged(blocks, gone);
}

void mark_line_ends(TextRun& run, std::span<const TextRun> pieces) {
  if (pieces.size() < 2) return;
  std::size_t first_end = 1;
  while (first_end < pieces.size() && same_row(pieces.front(), pieces[first_end])) ++first_end;
  if (first_end == pieces.size()) return;  // one row
  std::size_t last_start = pieces.size() - 1;
  while (last_start > 0 && same_row(pieces.back(), pieces[last_start - 1])) --last_start;
  run.first_line = row_box(pieces.subspan(0, first_end));
  run.last_line = row_box(pieces.subspan(last_start));
}

void join_continued_lines(std::vector<Line>& lines) {
  if (lines.size() < 2) return;
  // The lines' ends by their right edge, for a search per line start.
  struct End {
    double x1;
    std::size_t line;
  };
  std::vector<End> ends;
  ends.reserve(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) ends.push_back({end_of(*lines[l].pieces.back().run).x1, l});
  std::stable_sort(ends.begin(), ends.end(),
                   [](const End& a, const End& b) { return std::strong_order(a.x1, b.x1) < 0; });

  constexpr std::size_t kCandidates = 64;
  std::vector<std::optional<std::size_t>> before(lines.size());  // the line each continues
  std::vector<bool> continued(lines.size(), false);
  // The line that line l continues: one ending just before its text starts,
  // on its row. Lines of single rows join by their boxes, unless the one
  // before already goes on after a run of several rows (the row of a
  // paragraph's last line that runs on after a word of another style, with
  // a wide word space after that word).
  const auto continues = [&](std::size_t l, bool after_chain) -> std::optional<std::size_t> {
    const TextRun& first = *lines[l].pieces.front().run;
    const LineBox start = start_of(first);
    const double reach = kContinuedGap * first.size;
    auto at = std::partition_point(ends.begin(), ends.end(), [&](const End& e) { return e.x1 < start.x0 - reach; });
    std::optional<std::size_t> best;
    double best_gap = 0.0;
    // After a chain, the nearest line on the row must be the chain's: a
    // line standing in the gap is read between the two.
    bool eligible = true;
    for (std::size_t seen = 0; at != ends.end() && seen < kCandidates; ++at, ++seen) {
      if (!(at->x1 <= start.x0 + kContinuedOverlap)) break;
      const std::size_t p = at->line;
      if (p == l || (continued[p] && !after_chain)) continue;
      const TextRun& last = *lines[p].pieces.back().run;
      const bool joins =
          !continued[p] && (several_lines(first) || several_lines(last) || (after_chain && before[p]));
      if (!joins && !after_chain) continue;
      if (!share_a_line(end_of(last), start)) continue;
      const double gap = std::fabs(start.x0 - at->x1);
      if (!best || gap < best_gap) {
        best = p;
        best_gap = gap;
        eligible = joins;
      }
    }
    if (!eligible) return std::nullopt;
    return best;
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::optional<std::size_t> best = continues(l, false);
    if (!best) continue;
    before[l] = best;
    continued[*best] = true;
  }
  constexpr int kChainSteps = 8;  // runs after the word of another style, one at a time
  for (int step = 0, joined = 1; joined != 0 && step < kChainSteps; ++step) {
    joined = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (before[l]) continue;
      const std::optional<std::size_t> best = continues(l, true);
      if (!best) continue;
      before[l] = best;
      continued[*best] = true;
      joined = 1;
    }
  }

  // The boxes of the lines, for both joins of rows.
  std::vector<LineBox> boxes;
  boxes.reserve(lines.size());
  for (const Line& line : lines) boxes.push_back(line_box(line));
  std::vector<bool> wrapped(lines.size(), false);
  join_paragraph_rows(lines, boxes, before, continued, wrapped);
  join_wrapped_rows(lines, boxes, before, continued, wrapped);

  // Follow each chain from its head; a line left over (a loop) stays alone.
  std::vector<std::optional<std::size_t>> after(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (before[l]) after[*before[l]] = l;
  std::vector<bool> gone(lines.size(), false);
  for (std::size_t head = 0; head < lines.size(); ++head) {
    if (before[head] || !after[head]) continue;
    for (std::optional<std::size_t> next = after[head]; next; next = after[*next]) {
      Line& line = lines[head];
      Line& tail = lines[*next];
      LinePiece& last = line.pieces.back();
      const TextRun& first = *tail.pieces.front().run;
      if (wrapped[*next]) {
        wrap_separator(last.text, tail.pieces.front().text);
      } else if (continued_separator(last, end_of(*last.run), first, start_of(first))) {
        last.text += ' ';
      }
      for (LinePiece& piece : tail.pieces) line.pieces.push_back(std::move(piece));
      gone[*next] = true;
    }
  }
  erase_flagged(lines, gone);
}

}  // namespace vexa::exporting::layout
