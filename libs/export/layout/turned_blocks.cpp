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

// A box in the frame of text turned `turns` quarters: the page turned back
// so that the text stands upright, its lines' tops highest.
struct Box {
  double x0, y0, x1, y1;
};

Box turned_back(const TextRun& run, int turns) {
  switch (turns) {
    case 1: return {run.y0, -run.x1, run.y1, -run.x0};
    case 2: return {-run.x1, -run.y1, -run.x0, -run.y0};
    default: return {-run.y1, run.x0, -run.y0, run.x1};
  }
}

// A stand-in for the block with its keys taken in the frame its text
// stands upright in: a paragraph of the block's first run alone, as the
// line-top rule reads sizes from it.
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
  return KeyedBlock{box.y1, box.x0, std::move(stand_in), box.y0, box.x1};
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
  // Each quarter's blocks, in the order of their own lines, and where the
  // first of them stands.
  std::array<std::vector<std::size_t>, 4> turned;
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
    for (std::size_t k : order) turned[q].push_back(members[k]);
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
    for (std::size_t k : turned[q]) ordered.push_back(std::move(blocks[k]));
  }
  blocks = std::move(ordered);
}

}  // namespace vexa::exporting::layout
