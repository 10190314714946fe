// Turning a page's blanks and words into proposed fields.
//
// Proposals are made category by category (underscore runs, comb rows,
// check boxes, wide boxes, rules), and each is kept only where no widget and
// no earlier proposal lies, so the earlier categories win where they meet:
// the cells of a comb row are not offered again as check boxes. The kept
// ones are put in reading order and then named, so that numbered names run
// down the page.
#include "forms/detect/plan.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "cos/utf8.hpp"

namespace vexa::forms::detect {
namespace {

// Underscore runs: the shortest that asks to be filled in, in bytes.
constexpr std::size_t kMinUnderscores = 3;
// A field over an underscore run is this many times the run's height
// (taken as at least kMinRunHeight), within these bounds.
constexpr double kMinRunHeight = 10;
constexpr double kRunHeightFactor = 1.4;
constexpr double kMinRunField = 12;
constexpr double kMaxRunField = 22;
// Comb cells: sizes, and how far neighbours may differ.
constexpr double kMinCellWidth = 5, kMaxCellWidth = 30;
constexpr double kMinCellHeight = 8, kMaxCellHeight = 40;
constexpr double kMaxCellWidthRatio = 1.2;
constexpr double kCellJoin = 1;
constexpr double kCellEdgeTolerance = 0.5;
// Check boxes: sides, and how far from square they may be.
constexpr double kMinCheckSide = 5, kMaxCheckSide = 20;
constexpr double kCheckSquareness = 0.25;
// Wide boxes that become text fields, and their inset.
constexpr double kMinTextBoxWidth = 40;
constexpr double kMinTextBoxHeight = 12, kMaxTextBoxHeight = 60;
constexpr double kTextBoxInset = 1;
// Rules that become text fields: the shortest, and the strip above them
// that the field takes.
constexpr double kMinRuleLength = 40;
constexpr double kRuleFieldBottom = 1;
constexpr double kRuleFieldTop = 17;
// Candidates whose centres lie within this below a row's first share it.
constexpr double kRowSpread = 8;
// Labels: how far off the field's centre line a word may sit (times the
// field's height, taken as at least kMinLabelLine) ...
constexpr double kLabelLineFactor = 0.7;
constexpr double kMinLabelLine = 10;
// ... how far from the field it may start, and how far apart its words.
constexpr double kRightLabelReach = 200;
constexpr double kLeftLabelReach = 250;
constexpr double kLabelWordGap = 24;
// A label above: how high above the field, how far left of it, and how far
// apart the centres of its words.
constexpr double kAboveReach = 24;
constexpr double kAboveLeftSlack = 4;
constexpr double kAboveLineTolerance = 3;

double centre(const Rect& r) { return (r[1] + r[3]) / 2; }
double width(const Rect& r) { return r[2] - r[0]; }
double height(const Rect& r) { return r[3] - r[1]; }

// Whether a shares more than one point with b both horizontally and
// vertically.
bool overlaps(const Rect& a, const Rect& b) {
  return a[2] - 1 > b[0] && a[3] - 1 > b[1] && a[0] < b[2] - 1 && a[1] < b[3] - 1;
}

bool all_underscores(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; });
}

bool is_underscore_run(std::string_view text) {
  return text.size() >= kMinUnderscores && all_underscores(text);
}

bool label_char(char32_t c) {
  if (c == U'-' || c == U'/') return true;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string joined(const std::vector<const Word*>& words) {
  std::string text;
  for (const Word* word : words) {
    if (!text.empty()) text += ' ';
    text += word->text;
  }
  return text;
}

std::vector<const Word*> sorted_by_x0(std::vector<const Word*> words) {
  std::stable_sort(words.begin(), words.end(),
                   [](const Word* a, const Word* b) { return a->rect[0] < b->rect[0]; });
  return words;
}

// Rectangles filed by the square cells of a grid they touch, so that the
// ones near a place are found without looking at all of them. Rectangles
// that cover many cells, or lie far out, are kept aside and offered to
// every lookup.
class RectIndex {
 public:
  void insert(const Rect& r) {
    const auto id = static_cast<std::uint32_t>(rects_.size());
    rects_.push_back(r);
    const auto range = cells_of(r);
    if (!range || cell_count(*range) > kMaxCellsPerRect) {
      wide_.push_back(id);
      return;
    }
    for (std::int64_t cy = (*range)[1]; cy <= (*range)[3]; ++cy) {
      for (std::int64_t cx = (*range)[0]; cx <= (*range)[2]; ++cx) grid_[key(cx, cy)].push_back(id);
    }
  }

  const Rect& operator[](std::size_t id) const { return rects_[id]; }
  std::size_t size() const { return rects_.size(); }

  // The ids, ascending, of every rectangle that may meet `area` (and maybe
  // others): the caller applies its exact test.
  std::vector<std::uint32_t> near(const Rect& area) const {
    std::vector<std::uint32_t> ids;
    const auto range = cells_of(area);
    if (!range || cell_count(*range) > kMaxCellsPerLookup) {
      ids.resize(rects_.size());
      std::iota(ids.begin(), ids.end(), std::uint32_t{0});
      return ids;
    }
    ids = wide_;
    for (std::int64_t cy = (*range)[1]; cy <= (*range)[3]; ++cy) {
      for (std::int64_t cx = (*range)[0]; cx <= (*range)[2]; ++cx) {
        const auto found = grid_.find(key(cx, cy));
        if (found != grid_.end()) ids.insert(ids.end(), found->second.begin(), found->second.end());
      }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

 private:
  static constexpr double kCell = 32;
  // Past this, coordinates are not filed in cells (and stay within the
  // 32-bit cell numbers).
  static constexpr double kMaxFiled = 1e9;
  static constexpr std::int64_t kMaxCellsPerRect = 256;
  static constexpr std::int64_t kMaxCellsPerLookup = 4096;

  using CellRange = std::array<std::int64_t, 4>;  // inclusive

  static std::optional<CellRange> cells_of(const Rect& r) {
    for (double v : r) {
      if (!(std::abs(v) < kMaxFiled)) return std::nullopt;  // NaN too
    }
    return CellRange{static_cast<std::int64_t>(std::floor(std::min(r[0], r[2]) / kCell)),
                     static_cast<std::int64_t>(std::floor(std::min(r[1], r[3]) / kCell)),
                     static_cast<std::int64_t>(std::floor(std::max(r[0], r[2]) / kCell)),
                     static_cast<std::int64_t>(std::floor(std::max(r[1], r[3]) / kCell))};
  }
  static std::int64_t cell_count(const CellRange& c) { return (c[2] - c[0] + 1) * (c[3] - c[1] + 1); }
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) |
           static_cast<std::uint32_t>(cy);
  }

  std::vector<Rect> rects_;
  std::vector<std::uint32_t> wide_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
};

// The label words of a page, indexed by place.
class Labels {
 public:
  explicit Labels(std::span<const Word> words) : words_(words) {
    for (const Word& w : words) index_.insert(w.rect);
  }

  bool any_overlap(const Rect& rect) const {
    for (std::uint32_t id : index_.near(rect)) {
      if (overlaps(words_[id].rect, rect)) return true;
    }
    return false;
  }

  // The words that may meet `area`, in their order on the page's list, that
  // pass `keep`.
  template <class Keep>
  std::vector<const Word*> near(const Rect& area, Keep keep) const {
    std::vector<const Word*> out;
    for (std::uint32_t id : index_.near(area)) {
      if (keep(words_[id])) out.push_back(&words_[id]);
    }
    return out;
  }

 private:
  std::span<const Word> words_;
  RectIndex index_;
};

// The comb rows among the boxes: chains of at least two cells of one size
// side by side, as (rectangle, cell count), in the box order of their first
// cells.
std::vector<std::pair<Rect, std::uint64_t>> comb_rows(const std::vector<Rect>& boxes) {
  std::vector<Rect> cells;
  for (const Rect& b : boxes) {
    const double w = width(b), h = height(b);
    if (w >= kMinCellWidth && w <= kMaxCellWidth && h >= kMinCellHeight && h <= kMaxCellHeight &&
        w <= kMaxCellWidthRatio * h) {
      cells.push_back(b);
    }
  }
  const std::size_t n = cells.size();
  auto neighbours = [&](const Rect& a, const Rect& b) {
    return std::abs(b[0] - a[2]) <= kCellJoin && std::abs(b[1] - a[1]) <= kCellEdgeTolerance &&
           std::abs(b[3] - a[3]) <= kCellEdgeTolerance && std::abs(width(b) - width(a)) <= kCellEdgeTolerance;
  };
  // Cells filed by their lower left corner, so that the cells that may
  // follow one are found near its lower right corner.
  RectIndex corners;
  for (const Rect& c : cells) corners.insert({c[0], c[1], c[0], c[1]});
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> right(n, kNone);
  std::vector<bool> has_left(n, false);
  for (std::size_t a = 0; a < n; ++a) {
    const Rect& c = cells[a];
    const Rect area{c[2] - kCellJoin, c[1] - kCellEdgeTolerance, c[2] + kCellJoin, c[1] + kCellEdgeTolerance};
    // Ascending ids: the first right neighbour found is the first in box order.
    for (std::uint32_t b : corners.near(area)) {
      if (!neighbours(c, cells[b])) continue;
      has_left[b] = true;
      if (right[a] == kNone) right[a] = b;
    }
  }
  std::vector<std::size_t> by_x0(n);
  std::iota(by_x0.begin(), by_x0.end(), std::size_t{0});
  std::stable_sort(by_x0.begin(), by_x0.end(),
                   [&](std::size_t a, std::size_t b) { return cells[a][0] < cells[b][0]; });
  // A right neighbour starts at least four points further right, so chains
  // never loop; their lengths and ends are worked out from the right, in
  // the order of the left edges.
  std::vector<std::uint64_t> length(n, 1);
  std::vector<std::size_t> last(n);
  for (auto it = by_x0.rbegin(); it != by_x0.rend(); ++it) {
    const std::size_t a = *it;
    last[a] = a;
    if (right[a] != kNone) {
      length[a] = std::min<std::uint64_t>(1 + length[right[a]], n);
      last[a] = last[right[a]];
    }
  }
  std::vector<std::pair<Rect, std::uint64_t>> rows;
  for (std::size_t a = 0; a < n; ++a) {
    if (has_left[a] || length[a] < 2) continue;
    rows.push_back({{cells[a][0], cells[a][1], cells[last[a]][2], cells[a][3]}, length[a]});
  }
  return rows;
}

std::string label_for(const Labels& labels, const Rect& rect, LabelSide side) {
  const double reach = kLabelLineFactor * std::max(height(rect), kMinLabelLine);
  const double line = centre(rect);
  const Rect area = side == LabelSide::Right
                        ? Rect{rect[2] - 1, line - reach, rect[2] + kRightLabelReach, line + reach}
                        : Rect{rect[0] - kLeftLabelReach, line - reach, rect[0] + 1, line + reach};
  const std::vector<const Word*> beside = sorted_by_x0(labels.near(area, [&](const Word& w) {
    if (std::abs(centre(w.rect) - line) >= reach) return false;
    return side == LabelSide::Right ? w.rect[0] >= rect[2] - 1 && w.rect[0] - rect[2] < kRightLabelReach
                                    : w.rect[2] <= rect[0] + 1 && rect[0] - w.rect[2] < kLeftLabelReach;
  }));

  std::vector<const Word*> taken;
  if (side == LabelSide::Right) {
    double end = rect[2];
    for (const Word* w : beside) {
      if (w->rect[0] - end > kLabelWordGap) break;
      taken.push_back(w);
      end = w->rect[2];
    }
    return clean_label(joined(taken));
  }

  for (auto it = beside.rbegin(); it != beside.rend(); ++it) {
    const Word* w = *it;
    if (!taken.empty() && taken.back()->rect[0] - w->rect[2] > kLabelWordGap) break;
    if (all_underscores(w->text)) break;
    taken.push_back(w);
  }
  std::reverse(taken.begin(), taken.end());
  std::string label = clean_label(joined(taken));
  if (!label.empty()) return label;

  // Nothing to the left: the line of words just above the field.
  const Rect strip{rect[0] - kAboveLeftSlack, rect[3] - 1, rect[2], rect[3] + kAboveReach};
  const std::vector<const Word*> above = labels.near(strip, [&](const Word& w) {
    return w.rect[1] >= rect[3] - 1 && w.rect[1] - rect[3] < kAboveReach && w.rect[0] < rect[2] &&
           w.rect[2] > rect[0] - kAboveLeftSlack;
  });
  if (above.empty()) return {};
  double lowest = centre(above.front()->rect);
  for (const Word* w : above) lowest = std::min(lowest, centre(w->rect));
  std::vector<const Word*> on_line;
  for (const Word* w : above) {
    if (std::abs(centre(w->rect) - lowest) < kAboveLineTolerance) on_line.push_back(w);
  }
  return clean_label(joined(sorted_by_x0(std::move(on_line))));
}

}  // namespace

FieldNamer::FieldNamer(std::span<const std::string> taken) : taken_(taken.begin(), taken.end()) {}

std::string FieldNamer::name(const std::string& label, std::uint64_t kind) {
  const std::string base = !label.empty() ? label : kind == kCheckBoxCandidate ? "Check Box" : "Text";
  std::string name = label.empty() ? base + "1" : label;
  if (taken_.contains(name)) {
    // Names are only ever added, so the numbers found taken stay taken.
    std::uint64_t& next = next_.try_emplace(base, 2).first->second;
    do {
      name = base + std::to_string(next++);
    } while (taken_.contains(name));
  }
  taken_.insert(name);
  return name;
}

void push_candidate(std::span<const Rect> existing, std::uint64_t kind, std::uint64_t cells, const Rect& rect,
                    std::string name, std::vector<Candidate>& candidates) {
  for (const Rect& r : existing) {
    if (overlaps(rect, r)) return;
  }
  for (const Candidate& c : candidates) {
    if (overlaps(rect, c.rect)) return;
  }
  candidates.push_back({kind, cells, std::move(name), rect});
}

std::string clean_label(std::string_view text) {
  std::string spaced;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (label_char(c)) {
      cos::append_utf8(spaced, c);
    } else {
      spaced += ' ';
    }
  });
  // Single spaces between the words, and at most kMaxLabelChars characters.
  std::string out;
  std::size_t chars = 0;
  bool gap = false;
  for (std::size_t i = 0; i < spaced.size() && chars < kMaxLabelChars;) {
    if (spaced[i] == ' ') {
      gap = !out.empty();
      ++i;
      continue;
    }
    if (gap) {
      out += ' ';
      gap = false;
      if (++chars == kMaxLabelChars) break;
    }
    char32_t c = 0;
    bool valid = true;
    const std::size_t len = cos::decode_utf8(spaced, i, c, valid);
    out.append(spaced, i, len);
    ++chars;
    i += len;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string find_label(std::span<const Word> labels, const Rect& rect, LabelSide side) {
  return label_for(Labels(labels), rect, side);
}

std::vector<Candidate> plan_fields(std::span<const Word> words, const Blanks& blanks,
                                   std::span<const Rect> existing, std::span<const std::string> taken) {
  FieldNamer namer(taken);
  return plan_fields(words, blanks, existing, namer);
}

std::vector<Candidate> plan_fields(std::span<const Word> words, const Blanks& blanks,
                                   std::span<const Rect> existing, FieldNamer& namer) {
  std::vector<Word> labels;
  std::vector<const Word*> runs;
  for (const Word& w : words) {
    if (is_underscore_run(w.text)) {
      runs.push_back(&w);
    } else {
      labels.push_back(w);
    }
  }

  const Labels label_index(labels);
  // The widgets and the candidates kept so far, filed by place: each
  // proposal is admitted by push_candidate against the ones near it only,
  // so that a page of many blanks costs no more than linear time.
  RectIndex occupied;
  for (const Rect& r : existing) occupied.insert(r);
  // The label rides in the candidate's name until the names are given.
  std::vector<Candidate> candidates;
  auto propose = [&](std::uint64_t kind, std::uint64_t cells, const Rect& rect, LabelSide side) {
    std::vector<Rect> nearby;
    for (std::uint32_t id : occupied.near(rect)) nearby.push_back(occupied[id]);
    std::vector<Candidate> admitted;
    push_candidate(nearby, kind, cells, rect, label_for(label_index, rect, side), admitted);
    if (admitted.empty()) return;
    occupied.insert(rect);
    candidates.push_back(std::move(admitted.front()));
  };
  for (const Word* run : runs) {
    const double h = std::min(
        std::max(std::max(height(run->rect), kMinRunHeight) * kRunHeightFactor, kMinRunField), kMaxRunField);
    propose(kTextCandidate, 0, {run->rect[0], run->rect[1], run->rect[2], run->rect[1] + h}, LabelSide::Left);
  }
  for (const auto& [rect, cells] : comb_rows(blanks.boxes)) {
    if (!label_index.any_overlap(rect)) propose(kCombCandidate, cells, rect, LabelSide::Left);
  }
  for (const Rect& box : blanks.boxes) {
    const double w = width(box), h = height(box);
    if (w >= kMinCheckSide && w <= kMaxCheckSide && h >= kMinCheckSide && h <= kMaxCheckSide &&
        std::abs(w / h - 1) < kCheckSquareness) {
      propose(kCheckBoxCandidate, 0, box, LabelSide::Right);
    }
  }
  for (const Rect& box : blanks.boxes) {
    const double h = height(box);
    if (width(box) >= kMinTextBoxWidth && h >= kMinTextBoxHeight && h <= kMaxTextBoxHeight &&
        !label_index.any_overlap(box)) {
      propose(
          kTextCandidate, 0,
          {box[0] + kTextBoxInset, box[1] + kTextBoxInset, box[2] - kTextBoxInset, box[3] - kTextBoxInset},
          LabelSide::Left);
    }
  }
  for (const Rect& rule : blanks.lines) {
    const Rect strip{rule[0], rule[1] + kRuleFieldBottom, rule[2], rule[1] + kRuleFieldTop};
    if (rule[2] - rule[0] >= kMinRuleLength && !label_index.any_overlap(strip)) {
      propose(kTextCandidate, 0, strip, LabelSide::Left);
    }
  }

  // Reading order: rows from the top, each opened by a candidate whose
  // centre lies more than kRowSpread below the centre that opened the row
  // before; left to right within a row.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return centre(a.rect) > centre(b.rect); });
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (row, position)
  std::size_t row = 0;
  double reference = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double c = centre(candidates[i].rect);
    if (i == 0) {
      reference = c;
    } else if (reference - c > kRowSpread) {
      ++row;
      reference = c;
    }
    order.push_back({row, i});
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return candidates[a.second].rect[0] < candidates[b.second].rect[0];
  });

  std::vector<Candidate> out;
  out.reserve(candidates.size());
  for (const auto& [r, i] : order) {
    Candidate c = std::move(candidates[i]);
    c.name = namer.name(c.name, c.kind);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vexa::forms::detect
