// Lines and blocks: the first half of order_page.
#include "render/text/layout.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

#include "render/text/order.hpp"

namespace vexa::render::text {

namespace {

// The smallest height a glyph counts with, in box units.
constexpr float kMinHeight = 0.1f;

float height_of(const Glyph& g) { return max_ignoring_nan(g.y1 - g.y0, kMinHeight); }
float centre(float y0, float y1) { return (y0 + y1) / 2; }

// Glyphs repeat one another when they have the same text and their corners
// lie within a fifth of the later glyph's height.
constexpr float kSamePlace = 0.2f;

bool same_glyph(const Glyph& earlier, const Glyph& later) {
  const float near = kSamePlace * height_of(later);
  return earlier.text == later.text && std::abs(earlier.x0 - later.x0) < near &&
         std::abs(earlier.y0 - later.y0) < near;
}

}  // namespace

Band glyph_band(const Glyph& g) { return {g.y0, g.y1, height_of(g), g.x1 - g.x0}; }

Band line_band(const Line& line) { return {line.y0, line.y1, line.height, line.x1 - line.x0}; }

bool is_script_of(const Band& s, const Band& b) {
  const float hs = s.height;
  const float hb = b.height;
  const bool size =
      hs >= 0.45f * hb && s.width < 3.0f * hb && (hs < 0.9f * hb || (hs <= hb && s.width < b.width));
  if (!size) return false;
  const float cs = centre(s.y0, s.y1);
  const float cb = centre(b.y0, b.y1);
  if (cb > cs) {  // raised: a superscript
    const float rise = cb - cs;
    return 0.12f * hb <= rise && rise < 0.7f * hb && b.y1 - s.y1 >= 0.15f * hb && s.y1 > b.y0 + 0.25f * hb;
  }
  const float drop = cs - cb;  // lowered: a subscript
  return 0.12f * hb <= drop && drop < 0.5f * hb && s.y1 > b.y1 && b.y1 > s.y0 + 0.5f * hs &&
         s.y0 >= b.y0 - 0.2f * hs;
}

void extend_line(Line& line, float x0, float y0, float x1, float y1, float h) {
  const float old_height = line.height;
  const Band box{y0, y1, h, x1 - x0};
  if (h > 1.15f * old_height || is_script_of(line_band(line), box)) {
    // The new box is the main text: the line so far was smaller or a script.
    line.y0 = y0;
    line.y1 = y1;
  } else if (old_height > 1.15f * h || is_script_of(box, line_band(line))) {
    // A smaller box or a script leaves the band alone.
  } else {
    line.y0 = min_ignoring_nan(line.y0, y0);
    line.y1 = max_ignoring_nan(line.y1, y1);
  }
  line.x0 = min_ignoring_nan(line.x0, x0);
  line.x1 = max_ignoring_nan(line.x1, x1);
  line.height = max_ignoring_nan(old_height, h);
}

void absorb_line(Line& target, const Line& source) {
  extend_line(target, source.x0, source.y0, source.x1, source.y1, source.height);
  target.extra.push_back({source.start, source.end});
  target.extra.insert(target.extra.end(), source.extra.begin(), source.extra.end());
}

// ---- Repeated glyphs -----------------------------------------------------------

namespace {
// A glyph is compared with this many glyphs before it.
constexpr std::size_t kRepeatLookBack = 4;
}  // namespace

std::vector<std::size_t> drop_repeated_glyphs(std::span<const Glyph> glyphs) {
  std::vector<std::uint8_t> kept(glyphs.size(), 1);
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const float a = kSamePlace * height_of(g);
    const float w = g.x1 - g.x0;
    const float b = w > 0 ? min_ignoring_nan(a, 0.5f * w) : a;
    const std::size_t last = i >= kRepeatLookBack ? i - kRepeatLookBack : 0;
    for (std::size_t j = i; j-- > last;) {
      const Glyph& o = glyphs[j];
      if (kept[j] && o.text == g.text && std::abs(o.x0 - g.x0) < b && std::abs(o.y0 - g.y0) < a) {
        kept[i] = 0;
        break;
      }
    }
  }
  std::vector<std::size_t> list;
  list.reserve(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (kept[i]) list.push_back(i);
  }
  return list;
}

// ---- Lines -----------------------------------------------------------------------

namespace {

Line line_of(const Glyph& g, std::size_t k) {
  return Line{
      .start = k, .end = k + 1, .x0 = g.x0, .y0 = g.y0, .x1 = g.x1, .y1 = g.y1, .height = height_of(g)};
}

// A second drawing of the text that the line starts with: the glyph and the
// two after it repeat the line's first three glyphs, and the line already
// reaches further from its first glyph than that glyph is high.
bool repeats_line_start(const KeptGlyphs& glyphs, const Line& line, std::size_t k, float spread) {
  const Glyph& f = glyphs[line.start];
  const Glyph& g = glyphs[k];
  const float near = kSamePlace * height_of(g);
  if (!(f.text == g.text && std::abs(f.x0 - g.x0) < near && std::abs(f.y0 - g.y0) < near)) return false;
  if (!std::isfinite(spread) || !(spread > height_of(f))) return false;
  if (k + 2 >= glyphs.size() || line.start + 2 >= line.end) return false;
  return same_glyph(glyphs[line.start + 1], glyphs[k + 1]) &&
         same_glyph(glyphs[line.start + 2], glyphs[k + 2]);
}

}  // namespace

std::vector<Line> build_lines(const KeptGlyphs& glyphs) {
  std::vector<Line> lines;
  // How far the last line reaches from the left edge of its first glyph.
  float spread = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const Glyph& g = glyphs[k];
    if (lines.empty()) {
      lines.push_back(line_of(g, k));
      spread = 0;
      continue;
    }
    Line& line = lines.back();
    const float h = height_of(g);
    const float cg = centre(g.y0, g.y1);
    const float line_height = line.height;
    const Glyph& p = glyphs[line.end - 1];  // the glyph before g
    const float hp = height_of(p);
    const float dx = g.x0 - p.x1;
    const float m = min_ignoring_nan(h, hp);
    const float ho = min_ignoring_nan(line_height, h);

    // Aligned: level with the previous glyph, or with the line's band.
    const bool near = 3.0f * m > dx && std::abs(cg - centre(p.y0, p.y1)) <
                                           0.5f * (std::abs(dx) < m ? max_ignoring_nan(h, hp) : m);
    const bool aligned = near || (std::abs(cg - centre(line.y0, line.y1)) < 0.3f * ho &&
                                  std::abs(line_height / h - 1.0f) < 0.35f && dx < 3.0f * ho);
    bool join = false;
    if (dx >= 1.2f * line_height) {
      join = aligned;
    } else if (dx < 1.2f * line_height) {
      join = aligned || is_script_of(glyph_band(g), line_band(line)) ||
             is_script_of(line_band(line), glyph_band(g));
    }                                                    // a gap that is not a number starts a new line
    if (join && g.x0 <= p.x0 - 2.0f * ho) join = false;  // a jump back to the left
    if (join && repeats_line_start(glyphs, line, k, spread)) join = false;

    if (join) {
      line.end = k + 1;
      extend_line(line, g.x0, g.y0, g.x1, g.y1, h);
      const float f0 = glyphs[line.start].x0;
      spread = max_ignoring_nan(spread, max_ignoring_nan(std::abs(g.x0 - f0), std::abs(g.x1 - f0)));
    } else {
      lines.push_back(line_of(g, k));
      spread = 0;
    }
  }
  return lines;
}

// ---- Duplicate lines -------------------------------------------------------------

namespace {

// Earlier lines compared with one line, at most.
constexpr int kDuplicateCandidates = 32;

std::uint64_t fingerprint(const KeptGlyphs& glyphs, const Line& line) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (std::size_t k = line.start; k < line.end; ++k) {
    const std::string& text = glyphs[k].text;
    std::uint64_t length = text.size();
    for (int i = 0; i < 8; ++i, length >>= 8) mix(static_cast<unsigned char>(length & 0xFF));
    for (const char c : text) mix(static_cast<unsigned char>(c));
  }
  return hash;
}

std::int32_t saturate_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t add_saturating(std::int32_t a, int b) {
  std::int32_t r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
  return r;
}

struct CellKey {
  std::uint64_t fingerprint = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

// Keys mixed with a per-process random seed, so that crafted texts cannot
// pile their lines into one bucket.
struct CellKeyHash {
  static std::uint64_t seed() {
    static const std::uint64_t value = [] {
      std::random_device device;
      return (std::uint64_t{device()} << 32) ^ device();
    }();
    return value;
  }
  static std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t operator()(const CellKey& k) const {
    const std::uint64_t cells =
        (std::uint64_t{std::bit_cast<std::uint32_t>(k.x)} << 32) | std::bit_cast<std::uint32_t>(k.y);
    return static_cast<std::size_t>(mix(mix(k.fingerprint ^ seed()) ^ cells));
  }
};

bool is_duplicate_line(const KeptGlyphs& glyphs, const Line& earlier, const Line& line) {
  if (earlier.end - earlier.start != line.end - line.start) return false;
  for (std::size_t i = 0; i < line.end - line.start; ++i) {
    if (!same_glyph(glyphs[earlier.start + i], glyphs[line.start + i])) return false;
  }
  return true;
}

}  // namespace

std::vector<Line> drop_duplicate_lines(std::vector<Line> lines, const KeptGlyphs& glyphs) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<Line> out;
  out.reserve(lines.size());
  std::vector<std::size_t> previous;  // per kept line: the kept line before it with the same key
  std::unordered_map<CellKey, std::size_t, CellKeyHash> latest;
  for (Line& line : lines) {
    if (line.end - line.start < 2) {
      out.push_back(std::move(line));
      previous.push_back(kNone);
      continue;
    }
    const float cell = kSamePlace * line.height;
    const Glyph& f = glyphs[line.start];
    const CellKey key{fingerprint(glyphs, line), saturate_i32(std::floor(f.x0 / cell)),
                      saturate_i32(std::floor(f.y0 / cell))};
    int candidates = kDuplicateCandidates;
    bool duplicate = false;
    for (int a = -1; a <= 1 && !duplicate && candidates > 0; ++a) {
      for (int b = -1; b <= 1 && !duplicate && candidates > 0; ++b) {
        const auto found = latest.find({key.fingerprint, add_saturating(key.x, a), add_saturating(key.y, b)});
        if (found == latest.end()) continue;
        for (std::size_t c = found->second; c != kNone && candidates > 0; c = previous[c]) {
          --candidates;
          if (is_duplicate_line(glyphs, out[c], line)) {
            duplicate = true;
            break;
          }
        }
      }
    }
    if (duplicate) continue;
    const auto [slot, fresh] = latest.try_emplace(key, out.size());
    previous.push_back(fresh ? kNone : slot->second);
    slot->second = out.size();
    out.push_back(std::move(line));
  }
  return out;
}

// ---- Joining lines ---------------------------------------------------------------

namespace {

constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

// The lines as a doubly linked list over their vector, so that removing an
// absorbed line neither moves nor renumbers the others.
struct LineList {
  std::vector<Line>& lines;
  std::vector<std::size_t> next;
  std::vector<std::size_t> prev;
  std::size_t head = kNoLine;

  explicit LineList(std::vector<Line>& l) : lines(l), next(l.size()), prev(l.size()) {
    for (std::size_t i = 0; i < l.size(); ++i) {
      next[i] = i + 1 < l.size() ? i + 1 : kNoLine;
      prev[i] = i > 0 ? i - 1 : kNoLine;
    }
    head = l.empty() ? kNoLine : 0;
  }
  void unlink(std::size_t i) {
    if (prev[i] != kNoLine) next[prev[i]] = next[i];
    if (next[i] != kNoLine) prev[next[i]] = prev[i];
    if (head == i) head = next[i];
  }
  // Moves the target absorbing source and unlinks the source; false when the
  // budget cannot pay for the ranges copied.
  bool absorb(std::size_t target, std::size_t source, StepBudget& budget) {
    if (!budget.take(1 + lines[source].extra.size())) return false;
    unlink(source);
    absorb_line(lines[target], lines[source]);
    return true;
  }
};

// Two pieces of one line of text: level, of similar height, and close.
bool same_baseline(const Line& a, const Line& b) {
  const float m = min_ignoring_nan(a.height, b.height);
  return std::abs(centre(a.y0, a.y1) - centre(b.y0, b.y1)) < 0.3f * m &&
         std::abs(a.height / b.height - 1.0f) < 0.35f &&
         max_ignoring_nan(b.x0 - a.x1, a.x0 - b.x1) < 1.2f * m;
}

// Joins the first pair (in order of the first line, then the second) that
// shares a baseline, until no pair does; false when the budget ran out.
//
// After a join only pairs with the grown line can newly match: every other
// pair before the join was tested already and neither of its lines changed.
// So instead of restarting from the first line, the earlier lines are tested
// against the grown one, and the scan resumes at the grown line's row. This
// finds exactly the pairs a restart would, in the same order.
bool join_baselines(LineList& list, StepBudget& budget) {
  std::size_t i = list.head;
  std::size_t j = list.head;
  while (i != kNoLine) {
    if (j == kNoLine) {
      i = list.next[i];
      j = list.head;
      continue;
    }
    if (j == i) {
      j = list.next[j];
      continue;
    }
    if (!budget.take(1)) return false;
    if (!same_baseline(list.lines[i], list.lines[j])) {
      j = list.next[j];
      continue;
    }
    std::size_t grown = i;
    std::size_t absorbed = j;
    while (true) {
      if (!list.absorb(grown, absorbed, budget)) return false;
      std::size_t earlier = list.head;
      for (; earlier != grown; earlier = list.next[earlier]) {
        if (!budget.take(1)) return false;
        if (same_baseline(list.lines[earlier], list.lines[grown])) break;
      }
      if (earlier == grown) break;
      absorbed = grown;
      grown = earlier;
    }
    i = grown;
    j = list.head;
  }
  return true;
}

// Attaches each script line to the nearest qualifying base line; sets
// `merged` when it attached one; false when the budget ran out.
bool attach_scripts(LineList& list, StepBudget& budget, bool& merged) {
  for (std::size_t i = list.head; i != kNoLine;) {
    const Line& script = list.lines[i];
    const float cs = centre(script.y0, script.y1);
    std::size_t base = kNoLine;
    float best = 0;
    for (std::size_t j = list.head; j != kNoLine; j = list.next[j]) {
      if (j == i) continue;
      if (!budget.take(1)) return false;
      const Line& b = list.lines[j];
      if (!(b.x1 - b.x0 > script.x1 - script.x0)) continue;
      if (!(max_ignoring_nan(script.x0 - b.x1, b.x0 - script.x1) < 1.2f * b.height)) continue;
      if (!is_script_of(line_band(script), line_band(b))) continue;
      const float distance = std::abs(centre(b.y0, b.y1) - cs);
      if (base == kNoLine || distance < best) {
        base = j;
        best = distance;
      }
    }
    const std::size_t following = list.next[i];
    if (base != kNoLine) {
      if (!list.absorb(base, i, budget)) return false;
      merged = true;
    }
    i = following;
  }
  return true;
}

}  // namespace

std::vector<Line> merge_lines(std::vector<Line> lines, StepBudget& budget) {
  LineList list(lines);
  while (true) {
    if (!join_baselines(list, budget)) break;
    bool merged = false;
    if (!attach_scripts(list, budget, merged) || !merged) break;
  }
  std::vector<Line> out;
  for (std::size_t i = list.head; i != kNoLine; i = list.next[i]) out.push_back(std::move(lines[i]));
  return out;
}

// ---- Blocks ------------------------------------------------------------------------

namespace {

// The horizontal overlap of two boxes; negative when they are apart.
float overlap(float a0, float a1, float b0, float b1) {
  return min_ignoring_nan(a1, b1) - max_ignoring_nan(a0, b0);
}

// The line continues the block: close below its last line, overlapping it
// horizontally, of a similar height.
bool continues_block(const Block& block, const Line& last, const Line& line) {
  const float gap = line.y0 - last.y1;
  if (!(-0.5f * last.height < gap && gap < 1.1f * max_ignoring_nan(last.height, line.height))) return false;
  const float width = min_ignoring_nan(line.x1 - line.x0, block.x1 - block.x0);
  if (!(overlap(line.x0, line.x1, block.x0, block.x1) > 0.3f * max_ignoring_nan(1.0f, width))) return false;
  return std::abs(last.height / line.height - 1.0f) < 0.6f;
}

void add_line(Block& block, std::size_t index, const Line& line) {
  block.lines.push_back(index);
  block.x0 = min_ignoring_nan(block.x0, line.x0);
  block.y0 = min_ignoring_nan(block.y0, line.y0);
  block.x1 = max_ignoring_nan(block.x1, line.x1);
  block.y1 = max_ignoring_nan(block.y1, line.y1);
}

Block block_of(std::size_t index, const Line& line) {
  return Block{.lines = {index}, .x0 = line.x0, .y0 = line.y0, .x1 = line.x1, .y1 = line.y1};
}

}  // namespace

std::vector<Block> build_blocks(std::span<const Line> lines, StepBudget& budget) {
  std::vector<Block> blocks;
  // Once the budget is spent, the lines still to place go, in top order, to
  // one last block.
  std::size_t rest = kNoLine;
  for (const std::size_t index : lines_in_top_order(lines)) {
    const Line& line = lines[index];
    std::size_t chosen = kNoLine;
    if (rest == kNoLine) {
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (!budget.take(1)) break;
        if (continues_block(blocks[k], lines[blocks[k].lines.back()], line)) {
          chosen = k;
          break;
        }
      }
      if (chosen == kNoLine && budget.spent()) rest = blocks.size();
    }
    if (chosen != kNoLine) {
      add_line(blocks[chosen], index, line);
    } else if (rest != kNoLine && rest < blocks.size()) {
      add_line(blocks[rest], index, line);
    } else {
      blocks.push_back(block_of(index, line));
    }
  }
  return blocks;
}

}  // namespace vexa::render::text
