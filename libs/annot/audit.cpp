#include "annot/audit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "annot/audit_shape.hpp"
#include "annot/audit_walk.hpp"
#include "annot/pages.hpp"
#include "cos/stream_data.hpp"
#include "pages/page_tree.hpp"

namespace vexa::annot::audit {
namespace {

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

double width(const Rect& r) { return std::max(0.0, r[2] - r[0]); }
double height(const Rect& r) { return std::max(0.0, r[3] - r[1]); }
double area(const Rect& r) { return width(r) * height(r); }

// The part of `box` inside `rect`; a NaN coordinate of the box takes the
// rectangle's.
Rect overlap(const Rect& rect, const Rect& box) {
  Rect b = box;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::isnan(b[i])) b[i] = rect[i];
  }
  return {std::max(rect[0], b[0]), std::max(rect[1], b[1]), std::min(rect[2], b[2]), std::min(rect[3], b[3])};
}

// Whether more than half of the box lies inside the rectangle.
bool mostly_under(const Rect& rect, const Rect& box) {
  const double box_area = area(box);
  return box_area > 0 && area(overlap(rect, box)) > 0.5 * box_area;
}

// Whether more than half of the box lies under what the cover paints.
bool mostly_under(const Cover& cover, const Rect& box) {
  if (cover.shape.empty()) return mostly_under(cover.rect, box);
  const double box_area = area(box);
  if (!(box_area > 0) || !(area(overlap(cover.rect, box)) > 0.5 * box_area)) return false;
  return area_inside(cover.shape, box) > 0.5 * box_area;
}

// The length of a white-space character at the front (or back) of the text;
// 0 when there is none. ASCII white space, NBSP and the Unicode spaces.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (s.starts_with("\xc2\xa0") || s.starts_with("\xc2\x85")) return 2;
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80) {
    const auto d = static_cast<unsigned char>(s[2]);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (s.starts_with("\xe2\x81\x9f") || s.starts_with("\xe3\x80\x80")) return 3;
  return 0;
}

std::size_t space_at_back(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string trim(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return std::string(s);
}

double luminance(const Rgb& colour) {
  double out = 0;
  constexpr double weights[3] = {0.2126, 0.7152, 0.0722};
  for (std::size_t i = 0; i < 3; ++i) {
    const double c = std::clamp(colour[i], 0.0, 1.0);
    out += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return out;
}

// Whether text of this colour (and outline) on a ground of that one cannot
// be told from it.
bool blends_into(const Rgb& ground, const TextRun& run) {
  if (!run.colour || !same_colour(ground, *run.colour)) return false;
  return !run.outlined || (run.outline && same_colour(ground, *run.outline));
}

// Whether a Square comment of this colour (none for a Redact mark) over the
// run hides it: the run's colour, and its outline's, are close to the
// comment's.
bool paint_hides(const std::optional<Rgb>& paint, const TextRun& run) {
  if (!paint) return true;
  const auto close = [&](const std::optional<Rgb>& text) {
    return !text || contrast(*paint, *text) < kHidingContrast;
  };
  return close(run.shade) && (!run.outlined || close(run.outline_shade));
}

// Whether text drawn over paint of this colour (none for a picture or a
// shading) shows on it: its fill, or its outline, stands out from the paint.
bool shows_on(const std::optional<Rgb>& paint, const TextRun& run) {
  const auto stands_out = [&](const std::optional<Rgb>& text) {
    return !paint || !text || !same_colour(*paint, *text);
  };
  return stands_out(run.shade) || (run.outlined && stands_out(run.outline_shade));
}

// The grid that finds, for a point of the text, the grounds painted there:
// kGroundGrid cells a side over the page's text, a ground listed in every
// cell it reaches unless it reaches more than kGroundCells of them (those
// are listed once, apart).
constexpr std::size_t kGroundGrid = 32;
constexpr std::size_t kGroundCells = 64;

// Whether the run goes on where the previous one stopped, on the same line:
// writers that place every glyph with its own operation give one run per
// glyph, and their text reads as words only when such runs are joined
// without a space.
bool continues(const TextRun& before, const TextRun& run) {
  const double h = std::min(height(before.bounds), height(run.bounds));
  if (!(h > 0)) return false;
  const double shared = std::min(before.bounds[3], run.bounds[3]) - std::max(before.bounds[1], run.bounds[1]);
  return shared >= 0.5 * h && std::abs(run.bounds[0] - before.bounds[2]) <= 0.1 * h;
}

struct Mark {
  Rect rect{};
  // Square comments: the interior colour; Redact marks have none.
  std::optional<Rgb> colour;
  FindingKind kind = FindingKind::CoveredText;
};

std::optional<Rect> annotation_rect(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::ObjectPtr value = resolved(document, dict, "Rect");
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (items == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr v = document.resolve(item);
    if (v->is_number()) numbers.push_back(v->as_number().value_or(0));
  }
  if (numbers.size() != 4) return std::nullopt;
  if (!std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  return Rect{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
              std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

// The page's Redact marks and opaque Square comments; MalformedAnnots when
// /Annots is not an array.
std::expected<std::vector<Mark>, AuditError> page_marks(const cos::Document& document,
                                                        const cos::Dictionary& page) {
  std::vector<Mark> marks;
  const cos::ObjectPtr annots = resolved(document, page, "Annots");
  if (!annots || annots->is_null()) return marks;
  const cos::Array* items = annots->as_array();
  if (items == nullptr) return std::unexpected(AuditError::of(AuditError::Kind::MalformedAnnots));
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr value = document.resolve(item);
    const cos::Dictionary* dict = dictionary_of(*value);
    if (dict == nullptr) continue;
    const std::optional<Rect> rect = annotation_rect(document, *dict);
    if (!rect) continue;
    const cos::ObjectPtr subtype = resolved(document, *dict, "Subtype");
    if (!subtype) continue;
    if (subtype->is_name("Redact")) {
      marks.push_back({*rect, std::nullopt, FindingKind::UnappliedMark});
    } else if (subtype->is_name("Square")) {
      if (const cos::ObjectPtr flags = resolved(document, *dict, "F")) {
        if (const std::optional<double> f = flags->as_number();
            f && std::floor(*f) == *f && std::abs(*f) < 1e18) {
          const auto bits = static_cast<std::int64_t>(*f);
          if ((bits & 2) != 0 || (bits & 32) != 0) continue;
        }
      }
      if (const cos::ObjectPtr alpha = resolved(document, *dict, "CA")) {
        if (const std::optional<double> a = alpha->as_number(); a && !(*a >= 1.0)) continue;
      }
      const std::optional<Rgb> fill = annotation_fill(document, *dict);
      if (!fill) continue;
      marks.push_back({*rect, fill, FindingKind::CoveredText});
    }
  }
  return marks;
}

// The decoded /Contents of the page joined, each stream followed by a
// space. A stream that cannot be decoded is a problem of the page and
// reads as empty.
cos::Bytes page_content(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget,
                        std::vector<AuditError>& problems) {
  cos::Bytes joined;
  const cos::ObjectPtr contents = resolved(document, page, "Contents");
  if (!contents) return joined;
  std::vector<cos::Object> items;
  if (const cos::Array* array = contents->as_array()) {
    items = *array;
  } else {
    items.push_back(*contents);
  }
  for (const cos::Object& item : items) {
    const cos::ObjectPtr value = document.resolve(item);
    const cos::Stream* stream = value->as_stream();
    if (stream == nullptr) continue;
    auto bytes = cos::stream_bytes(budget, document.resolve_stream_params(*stream), cos::kNoCap,
                                   &cos::Stream::decode_budgeted_strict);
    if (bytes) {
      joined.insert(joined.end(), bytes->begin(), bytes->end());
    } else {
      problems.push_back(AuditError::cos(bytes.error()));
    }
    joined.push_back(' ');
  }
  return joined;
}

// Compares the page's covers and marks with its runs, appending findings.
// ComparisonBudget ends the page, ReportBudget the audit.
class Comparison {
 public:
  // The runs come in painting order.
  Comparison(const std::vector<TextRun>& runs, const AuditLimits& limits, std::uint64_t& report)
      : runs_(runs), limits_(limits), report_(report) {
    prefix_cost_.reserve(runs.size() + 1);
    prefix_cost_.push_back(0);
    for (const TextRun& run : runs) {
      const std::uint64_t lines = std::max<std::uint64_t>({run.glyph_boxes.size(), run.pieces.size(), 1});
      prefix_cost_.push_back(add_saturating(prefix_cost_.back(), lines));
    }
  }

  // The covers of one painting operation (the boxes of one fill, the bands
  // of one stroke), or one mark: one finding with the text of the runs
  // that some part hides, and the box around those parts. With `order`,
  // the parts were painted in the content: only runs painted before them
  // count, whatever their colours, and only they are charged, so that the
  // many shapes a drawing paints before its labels cost little. Without
  // it, the part is a mark, and a Square comment hides only text close to
  // its colour.
  std::expected<void, AuditError> compare(std::span<const Cover> parts, std::optional<std::uint64_t> order,
                                          FindingKind kind, std::size_t page,
                                          std::vector<AuditFinding>& findings) {
    std::size_t before = runs_.size();
    if (order) {
      before = static_cast<std::size_t>(
          std::partition_point(runs_.begin(), runs_.end(),
                               [&](const TextRun& run) { return run.order < *order; }) -
          runs_.begin());
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!charge(prefix_cost_[before]))
        return std::unexpected(AuditError::of(AuditError::Kind::ComparisonBudget));
    }
    std::string text;
    std::optional<Rect> around;
    std::vector<bool> hidden;
    std::vector<bool> under;
    // For each part, once it hides something: the words shown over it.
    std::vector<std::optional<std::set<std::string>>> shown(parts.size());
    const TextRun* previous = nullptr;
    for (std::size_t r = 0; r < before; ++r) {
      const TextRun& run = runs_[r];
      hidden.assign(run.glyph_boxes.size(), false);
      bool any = false;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        const Cover& part = parts[k];
        if (!order && !paint_hides(part.colour, run)) continue;
        under.assign(run.glyph_boxes.size(), false);
        if (!hides(part, run, under)) continue;
        const auto marked = [&] { return std::any_of(under.begin(), under.end(), [](bool h) { return h; }); };
        if (order && marked()) {
          // Words drawn again over the paint, where they show, are not hidden.
          if (!shown[k]) shown[k] = words_shown_on(part);
          spare_shown(*shown[k], run, under);
          if (!marked()) continue;
        }
        for (std::size_t i = 0; i < under.size(); ++i) hidden[i] = hidden[i] || under[i];
        any = true;
        const Rect& b = part.rect;
        around = around ? Rect{std::min((*around)[0], b[0]), std::min((*around)[1], b[1]),
                               std::max((*around)[2], b[2]), std::max((*around)[3], b[3])}
                        : b;
      }
      if (!charge(any ? run.text.size() / 16 : 0))
        return std::unexpected(AuditError::of(AuditError::Kind::ComparisonBudget));
      if (!any) continue;
      if (!text.empty() && !(previous && continues(*previous, run))) text.push_back(' ');
      text += covered_text(hidden, run);
      previous = &run;
    }
    return add_finding(std::move(text), page, around.value_or(Rect{}), kind, findings);
  }

  // The text drawn on a background of its own colour: for every glyph, the
  // topmost ground painted before it that lies under at least half of it;
  // when that is a solid rectangle of the glyph's colour, the glyph is
  // hidden there. One finding per such ground, in painting order, appended
  // with the ground's painting position.
  std::expected<void, AuditError> backgrounds(std::span<const Cover> grounds, std::size_t page,
                                              std::vector<std::pair<std::uint64_t, AuditFinding>>& out) {
    if (runs_.empty() || grounds.empty()) return {};
    if (auto built = index(grounds); !built) return built;
    // Ground index -> (run index, index of a hidden glyph), in run order.
    std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>> hidden;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      const TextRun& run = runs_[r];
      if (!run.colour) continue;
      for (std::size_t i = 0; i < run.glyph_boxes.size(); ++i) {
        const Rect& box = run.glyph_boxes[i];
        if (!(area(box) > 0)) continue;
        auto found = topmost(grounds, box, run.order);
        if (!found) return std::unexpected(found.error());
        if (!*found) continue;
        const Cover& ground = grounds[**found];
        if (!ground.colour || !blends_into(*ground.colour, run)) continue;
        hidden[**found].emplace_back(r, i);
      }
    }
    for (const auto& [g, glyphs] : hidden) {
      std::string text;
      const TextRun* previous = nullptr;
      for (std::size_t i = 0; i < glyphs.size();) {
        std::size_t j = i;
        const TextRun& run = runs_[glyphs[i].first];
        std::vector<bool> marked(run.glyph_boxes.size(), false);
        for (; j < glyphs.size() && glyphs[j].first == glyphs[i].first; ++j) marked[glyphs[j].second] = true;
        if (!text.empty() && !(previous && continues(*previous, run))) text.push_back(' ');
        text += covered_text(marked, run);
        previous = &run;
        i = j;
      }
      std::vector<AuditFinding> one;
      if (auto added = add_finding(std::move(text), page, grounds[g].rect, FindingKind::CoveredText, one);
          !added)
        return added;
      for (AuditFinding& finding : one) out.emplace_back(grounds[g].order, std::move(finding));
    }
    return {};
  }

 private:
  // Marks the run's glyphs that more than half lie under the part; whether
  // the part hides any. Glyphs without area stand for the run only when
  // none has any: the part hides it when it lies over most of its box.
  static bool hides(const Cover& part, const TextRun& run, std::vector<bool>& hidden) {
    if (!(area(overlap(part.rect, run.bounds)) > 0)) return false;
    bool inked = false;
    bool hit = false;
    for (std::size_t i = 0; i < run.glyph_boxes.size(); ++i) {
      const Rect& box = run.glyph_boxes[i];
      if (!(area(box) > 0)) continue;
      inked = true;
      if (!mostly_under(part, box)) continue;
      hidden[i] = true;
      hit = true;
    }
    return hit || (!inked && area(run.bounds) > 0 && mostly_under(part, run.bounds));
  }

  // The glyph range of each word of the run.
  template <typename Visit>
  static void for_each_word(const TextRun& run, Visit&& visit) {
    std::size_t start = 0;
    for (const TextRun::Piece& piece : run.pieces) {
      if (piece.end >= start && piece.end <= run.glyph_boxes.size()) visit(piece, start, piece.end);
      if (piece.end >= start) start = piece.end;
    }
  }

  // The words drawn over the part after it, in a colour that shows on it:
  // a title set again in white over the black bar that covers its first
  // setting. The runs looked at are charged.
  std::set<std::string> words_shown_on(const Cover& part) {
    const auto after = static_cast<std::size_t>(
        std::partition_point(runs_.begin(), runs_.end(),
                             [&](const TextRun& run) { return run.order <= part.order; }) -
        runs_.begin());
    charge(prefix_cost_.back() - prefix_cost_[after]);
    std::set<std::string> words;
    for (const TextRun& run : std::span(runs_).subspan(after)) {
      if (!shows_on(part.colour, run) || !(area(overlap(part.rect, run.bounds)) > 0)) continue;
      for_each_word(run, [&](const TextRun::Piece& piece, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          if (mostly_under(part, run.glyph_boxes[i])) {
            words.insert(trim(piece.text));
            return;
          }
        }
      });
    }
    return words;
  }

  // Unmarks the hidden words of the run that are among the words shown.
  static void spare_shown(const std::set<std::string>& shown, const TextRun& run, std::vector<bool>& hidden) {
    if (shown.empty()) return;
    for_each_word(run, [&](const TextRun::Piece& piece, std::size_t from, std::size_t to) {
      if (!std::any_of(hidden.begin() + from, hidden.begin() + to, [](bool h) { return h; })) return;
      if (shown.contains(trim(piece.text))) std::fill(hidden.begin() + from, hidden.begin() + to, false);
    });
  }

  std::expected<void, AuditError> add_finding(std::string text, std::size_t page, const Rect& rect,
                                              FindingKind kind, std::vector<AuditFinding>& findings) {
    text = trim(text);
    if (text.empty()) return {};
    report_ = add_saturating(report_, add_saturating(text.size(), 72));
    if (report_ > limits_.report_bytes)
      return std::unexpected(AuditError::of(AuditError::Kind::ReportBudget));
    findings.push_back({std::move(text), page, rect, kind});
    return {};
  }

  // Lists the grounds in the grid over the runs' bounds; each listing is
  // charged.
  std::expected<void, AuditError> index(std::span<const Cover> grounds) {
    area_ = runs_.front().bounds;
    for (const TextRun& run : runs_) {
      area_ = {std::min(area_[0], run.bounds[0]), std::min(area_[1], run.bounds[1]),
               std::max(area_[2], run.bounds[2]), std::max(area_[3], run.bounds[3])};
    }
    cell_width_ = std::max(width(area_), 1e-9) / kGroundGrid;
    cell_height_ = std::max(height(area_), 1e-9) / kGroundGrid;
    cells_.assign(kGroundGrid * kGroundGrid, {});
    for (std::size_t g = 0; g < grounds.size(); ++g) {
      const Rect& r = grounds[g].rect;
      if (r[2] < area_[0] || r[0] > area_[2] || r[3] < area_[1] || r[1] > area_[3]) continue;
      const auto [x0, y0] = cell_of(r[0], r[1]);
      const auto [x1, y1] = cell_of(r[2], r[3]);
      const std::size_t reached = (x1 - x0 + 1) * (y1 - y0 + 1);
      if (!charge(std::min(reached, kGroundCells)))
        return std::unexpected(AuditError::of(AuditError::Kind::ComparisonBudget));
      if (reached > kGroundCells) {
        wide_.push_back(g);
        continue;
      }
      for (std::size_t y = y0; y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x) cells_[y * kGroundGrid + x].push_back(g);
    }
    return {};
  }

  std::pair<std::size_t, std::size_t> cell_of(double x, double y) const {
    const auto along = [](double v, double from, double step) {
      const double at = std::floor((v - from) / step);
      return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(kGroundGrid - 1)));
    };
    return {along(x, area_[0], cell_width_), along(y, area_[1], cell_height_)};
  }

  // The last ground painted before `order` that lies under at least half of
  // the box; none when nothing does. Every ground looked at is charged.
  std::expected<std::optional<std::size_t>, AuditError> topmost(std::span<const Cover> grounds,
                                                                const Rect& box, std::uint64_t order) {
    // A rectangle under half the box reaches at least half of each side,
    // so it holds the box's centre.
    const auto [cx, cy] = cell_of((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    const std::vector<std::size_t>& cell = cells_[cy * kGroundGrid + cx];
    const auto before = [&](const std::vector<std::size_t>& list) {
      return static_cast<std::size_t>(
          std::partition_point(list.begin(), list.end(),
                               [&](std::size_t g) { return grounds[g].order < order; }) -
          list.begin());
    };
    std::size_t a = before(cell);
    std::size_t b = before(wide_);
    const double half = 0.5 * area(box);
    while (a > 0 || b > 0) {
      std::size_t g;
      if (b == 0 || (a > 0 && cell[a - 1] > wide_[b - 1])) {
        g = cell[--a];
      } else {
        g = wide_[--b];
      }
      if (!charge(1)) return std::unexpected(AuditError::of(AuditError::Kind::ComparisonBudget));
      if (area(overlap(grounds[g].rect, box)) >= half) return g;
    }
    return std::nullopt;
  }

  bool charge(std::uint64_t cost) {
    used_ = add_saturating(used_, cost);
    return used_ <= limits_.comparisons;
  }

  const std::vector<TextRun>& runs_;
  const AuditLimits& limits_;
  std::uint64_t& report_;
  std::vector<std::uint64_t> prefix_cost_;
  std::uint64_t used_ = 0;
  // The grounds' grid: the area it spans, its cells and the grounds too
  // wide to list cell by cell.
  Rect area_{};
  double cell_width_ = 1;
  double cell_height_ = 1;
  std::vector<std::vector<std::size_t>> cells_;
  std::vector<std::size_t> wide_;
};

}  // namespace

std::string_view kind_name(FindingKind kind) {
  return kind == FindingKind::CoveredText ? "covered-text" : "unapplied-mark";
}

std::string AuditError::fmt() const {
  switch (kind_) {
    case Kind::OperatorBound:
      return "content walk exceeded the operator bound";
    case Kind::FormDepth:
      return "form XObjects nest deeper than the audit follows";
    case Kind::FormCount:
      return "content walk entered more form XObjects than the audit follows";
    case Kind::MalformedAnnots:
      return "page has a malformed /Annots entry";
    case Kind::ComparisonBudget:
      return "page has more covers and text lines than the audit compares";
    case Kind::ReportBudget:
      return "covered text exceeds the audit's report budget";
    case Kind::Cos:
      return cos_.fmt();
  }
  return {};
}

std::string PageProblem::fmt() const { return fmt::format("page {}: {}", page + 1, error.fmt()); }

double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool same_colour(const Rgb& a, const Rgb& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(std::clamp(a[i], 0.0, 1.0) - std::clamp(b[i], 0.0, 1.0)) > kSameColourStep) return false;
  }
  return contrast(a, b) < kSameColourContrast;
}

bool run_is_covered(const Rect& rect, const TextRun& run) {
  // Glyph by glyph: the run's box also spans the gaps between its words,
  // where a box beside a word hides nothing.
  bool inked = false;
  for (const Rect& box : run.glyph_boxes) {
    if (!(area(box) > 0)) continue;
    inked = true;
    if (mostly_under(rect, box)) return true;
  }
  return !inked && area(run.bounds) > 0 && mostly_under(rect, run.bounds);
}

std::string covered_text(const Rect& rect, const TextRun& run) {
  std::vector<bool> hidden(run.glyph_boxes.size(), false);
  for (std::size_t i = 0; i < run.glyph_boxes.size(); ++i) hidden[i] = mostly_under(rect, run.glyph_boxes[i]);
  return covered_text(hidden, run);
}

std::string covered_text(const std::vector<bool>& hidden, const TextRun& run) {
  if (run.pieces.size() <= 1) return trim(run.text);
  std::string out;
  std::size_t start = 0;
  bool any = false;
  bool previous_selected = false;
  for (const TextRun::Piece& piece : run.pieces) {
    bool selected = false;
    if (piece.end >= start && piece.end <= run.glyph_boxes.size()) {
      for (std::size_t i = start; i < piece.end && i < hidden.size() && !selected; ++i) selected = hidden[i];
    }
    if (piece.end >= start) start = piece.end;
    if (selected) {
      if (any && (!previous_selected || piece.gap) && space_at_back(out) == 0 &&
          space_at_front(piece.text) == 0) {
        out.push_back(' ');
      }
      out += piece.text;
      any = true;
    }
    previous_selected = selected;
  }
  return any ? trim(out) : trim(run.text);
}

std::optional<Rgb> annotation_fill(const cos::Document& document, const cos::Dictionary& annotation) {
  const cos::ObjectPtr value = resolved(document, annotation, "IC");
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (items == nullptr) return std::nullopt;
  std::vector<double> c;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr v = document.resolve(item);
    const std::optional<double> n = v->is_number() ? v->as_number() : std::nullopt;
    if (!n || !std::isfinite(*n)) return std::nullopt;
    c.push_back(std::clamp(*n, 0.0, 1.0));
  }
  switch (c.size()) {
    case 1:
      return Rgb{c[0], c[0], c[0]};
    case 3:
      return Rgb{c[0], c[1], c[2]};
    case 4:
      return Rgb{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
    default:
      return std::nullopt;
  }
}

std::expected<AuditReport, AuditError> find_faux_redactions(const cos::Document& document,
                                                            const AuditLimits& limits) {
  AuditReport report;
  std::uint64_t report_size = 0;
  FontCache fonts;
  const std::vector<pages::PageEntry> list = pages::list(document);
  for (std::size_t p = 0; p < list.size(); ++p) {
    const cos::Dictionary& page = list[p].dictionary;
    std::vector<AuditError> problems;
    cos::StreamBudget budget(limits.decoded_bytes);
    const cos::Bytes content = page_content(document, page, budget, problems);
    const cos::ObjectPtr resources_value = resolved(document, page, "Resources");
    const cos::Dictionary* resources_dict = resources_value ? dictionary_of(*resources_value) : nullptr;
    const cos::Dictionary resources = resources_dict != nullptr ? *resources_dict : cos::Dictionary{};
    PageScan scan = scan_page(document, content, resources, budget, limits, fonts);
    problems.insert(problems.end(), scan.problems.begin(), scan.problems.end());

    Comparison comparison(scan.runs, limits, report_size);
    auto compared = [&]() -> std::expected<void, AuditError> {
      // The content's findings, by the painting position of what hides the
      // text (a cover before a ground of the same operation).
      // What was found before a limit ended the page is kept.
      std::vector<std::pair<std::uint64_t, AuditFinding>> content;
      const auto keep = [&](std::size_t over) {
        std::inplace_merge(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(over),
                           content.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [order, finding] : content) report.findings.push_back(std::move(finding));
      };
      const std::span<const Cover> covers = scan.covers;
      for (std::size_t first = 0; first < covers.size();) {
        std::size_t last = first + 1;
        while (last < covers.size() && covers[last].order == covers[first].order) ++last;
        std::vector<AuditFinding> found;
        auto done = comparison.compare(covers.subspan(first, last - first), covers[first].order,
                                       FindingKind::CoveredText, p, found);
        for (AuditFinding& finding : found) content.emplace_back(covers[first].order, std::move(finding));
        if (!done) {
          keep(content.size());
          return done;
        }
        first = last;
      }
      const std::size_t over = content.size();
      auto grounded = comparison.backgrounds(scan.grounds, p, content);
      keep(over);
      if (!grounded) return grounded;
      auto marks = page_marks(document, page);
      if (!marks) return std::unexpected(marks.error());
      for (const Mark& mark : *marks) {
        const Cover part{mark.rect, 0, mark.colour};
        auto done = comparison.compare({&part, 1}, std::nullopt, mark.kind, p, report.findings);
        if (!done) return done;
      }
      return {};
    }();
    if (!compared) {
      if (compared.error().kind() == AuditError::Kind::ReportBudget) return std::unexpected(compared.error());
      problems.push_back(compared.error());
    }
    for (AuditError& error : problems) report.problems.push_back({p, std::move(error)});
  }
  return report;
}

}  // namespace vexa::annot::audit
