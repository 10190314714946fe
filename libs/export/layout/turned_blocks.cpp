#include "export/layout/turned_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <variant>

#include "export/layout/line_tops.hpp"

namespace vexa::exporting::layout {
namespace {

// A run turned within this many degrees of a quarter counts as turned by it.
constexpr double kQuarterSlack = 10.0;

// The quarter turns of one run, if it stands turned by a whole quarter.
// A run drawn at a negative size (a matrix that flips the glyphs back) is
// taken as the page shows it, upright, whatever angle its baseline has.
std::optional<int> run_quarter(const TextRun& run) {
  if (!std::isfinite(run.angle) || !(run.size > 0.0)) return std::nullopt;
  double angle = std::fmod(run.angle, 360.0);
  if (angle < 0.0) angle += 360.0;
  const double quarters = std::round(angle / 90.0);
  if (std::fabs(angle - 90.0 * quarters) > kQuarterSlack) return std::nullopt;
  const int turns = static_cast<int>(quarters) % 4;
  if (turns == 0) return std::nullopt;
  return turns;
}

// A run's box in the frame of text turned `turns` quarters: the page
// turned back so that the text stands upright, its lines' tops highest.
Box turned_back(const TextRun& run, int turns) {
  switch (turns) {
    case 1: return {run.y0, -run.x1, run.y1, -run.x0};
    case 2: return {-run.x1, -run.y1, -run.x0, -run.y0};
    default: return {-run.y1, run.x0, -run.y0, run.x1};
  }
}

// A stand-in for the block with its keys taken in the frame its text
// stands upright in: a paragraph of the block's first and last pieces, as
// the line-top rule reads sizes from the first and a line goes on after
// the last.
KeyedBlock upright_keys(const KeyedBlock& block, int turns) {
  const auto& paragraph = std::get<Paragraph>(block.block);
  const TextRun* first = paragraph.line.pieces.front().run;
  Box box = turned_back(*first, turns);
  for (const LinePiece& piece : paragraph.line.pieces) {
    const Box part = turned_back(*piece.run, turns);
    box = {std::fmin(box.x0, part.x0), std::fmin(box.y0, part.y0), std::fmax(box.x1, part.x1),
           std::fmax(box.y1, part.y1)};
  }
  Paragraph stand_in;
  stand_in.line.pieces.push_back(LinePiece{{}, first});
  const LinePiece& last = paragraph.line.pieces.back();
  if (last.run != first) stand_in.line.pieces.push_back(LinePiece{last.text, last.run});
  return KeyedBlock{box.y1, box.x0, std::move(stand_in), box.y0, box.x1};
}

// One turned block in the order of its lines: whether it goes on the line
// of the block before it, and with a word space.
struct Along {
  std::size_t block = 0;
  bool goes_on = false;
  bool space = false;
};

// Words of one turned line stand at most this many of their sizes apart
// (a justified line's widest spaces); pieces further apart along it (the
// cells of a side column) stay paragraphs of their own.
constexpr double kLineGapEms = 2.0;

// Whether the block of `next` (keys in the turned frame) goes on the line
// of `before`: the two share more than half of the lower one's height, and
// `next` starts after `before` ends, by no more than kLineGapEms; `space`
// tells whether a word space stands between them.
bool goes_on(const KeyedBlock& before, const KeyedBlock& next, bool& space) {
  const double size = first_piece_size(before);
  const double common = std::fmin(before.top, next.top) - std::fmax(before.bottom, next.bottom);
  const double lower = std::fmin(before.top - before.bottom, next.top - next.bottom);
  const double gap = next.left - before.right;
  if (!(size > 0.0) || !(common > 0.5 * lower) || !(gap >= -0.5 * size) || !(gap <= kLineGapEms * size))
    return false;
  const auto& last = std::get<Paragraph>(before.block).line.pieces.back();
  const auto& first = *std::get<Paragraph>(next.block).line.pieces.front().run;
  space = word_space(last.text.empty() ? last.run->text : last.text, last.run->space_after, first, gap);
  return true;
}

// Puts the pieces of `next` at the end of the paragraph of `line`, a word
// space between them where `space` says so, and widens its box.
void append_line(KeyedBlock& line, KeyedBlock next, bool space) {
  auto& pieces = std::get<Paragraph>(line.block).line.pieces;
  auto& more = std::get<Paragraph>(next.block).line.pieces;
  if (space && !ends_with_white_space(pieces.back().text)) pieces.back().text += ' ';
  for (LinePiece& piece : more) pieces.push_back(std::move(piece));
  line.top = std::fmax(line.top, next.top);
  line.left = std::fmin(line.left, next.left);
  line.bottom = std::fmin(line.bottom, next.bottom);
  line.right = std::fmax(line.right, next.right);
}

}  // namespace

std::optional<int> quarter_turns(const KeyedBlock& block) {
  const auto* paragraph = std::get_if<Paragraph>(&block.block);
  if (paragraph == nullptr || paragraph->line.pieces.empty()) return std::nullopt;
  std::optional<int> turns;
  for (const LinePiece& piece : paragraph->line.pieces) {
    if (piece.run == nullptr) return std::nullopt;
    const std::optional<int> own = run_quarter(*piece.run);
    if (!own || (turns && *turns != *own)) return std::nullopt;
    turns = own;
  }
  return turns;
}

void read_turned_blocks(std::vector<KeyedBlock>& blocks) {
  std::vector<std::optional<int>> turns(blocks.size());
  std::array<std::size_t, 4> count{};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    turns[i] = quarter_turns(blocks[i]);
    if (turns[i]) ++count[static_cast<std::size_t>(*turns[i])];
  }
  if (count[1] + count[2] + count[3] == 0) return;
  // Each quarter's blocks in the order of their own lines, each with
  // whether it goes on the line of the one before it.
  std::array<std::vector<Along>, 4> turned;
  for (std::size_t q = 1; q < 4; ++q) {
    if (count[q] == 0) continue;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (turns[i] && static_cast<std::size_t>(*turns[i]) == q) members.push_back(i);
    std::vector<KeyedBlock> keys;
    keys.reserve(members.size());
    for (std::size_t i : members) keys.push_back(upright_keys(blocks[i], static_cast<int>(q)));
    share_line_tops(keys);
    std::vector<std::size_t> order(members.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return reading_order(keys[a], keys[b]) < 0; });
    for (std::size_t n = 0; n < order.size(); ++n) {
      Along along{members[order[n]]};
      if (n > 0) along.goes_on = goes_on(keys[order[n - 1]], keys[order[n]], along.space);
      turned[q].push_back(along);
    }
  }
  std::array<bool, 4> placed{};
  std::vector<KeyedBlock> ordered;
  ordered.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!turns[i]) {
      ordered.push_back(std::move(blocks[i]));
      continue;
    }
    const auto q = static_cast<std::size_t>(*turns[i]);
    if (placed[q]) continue;
    placed[q] = true;
    for (const Along& along : turned[q]) {
      if (along.goes_on && !ordered.empty())
        append_line(ordered.back(), std::move(blocks[along.block]), along.space);
      else
        ordered.push_back(std::move(blocks[along.block]));
    }
  }
  blocks = std::move(ordered);
}

}  // namespace vexa::exporting::layout
