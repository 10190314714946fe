// Page text assembly over hand-built captures: repeated replacement spans,
// runs, direction groups and their frames, curved runs and diagonal groups
// fitted into the page's reading order, line ids, and the mixed-content
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "render/text/assembly.hpp"
#include "render/text/order.hpp"
#include "render/text/queries.hpp"

namespace vexa::render::text {

void PrintTo(const GlyphRun& r, std::ostream* os) {
  *os << "[" << r.start << ", " << r.end << (r.curved ? ") curved" : ")");
}
void PrintTo(const RepeatedRun& r, std::ostream* os) {
  *os << "[" << r.start << ", " << r.end << ") of span " << r.span;
}

namespace {

using device::CapturedGlyph;
using device::ReplacementSpan;
using device::SourceGlyph;

constexpr float kWidth = 600;
constexpr float kHeight = 800;
constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();

// One glyph as the capture device makes it: its origin (the start of the
// baseline) at (x, y), writing along (dx, dy) in view space, a cell `size`
// high (0.2 em below the baseline, 0.8 above) and `advance` long.
CapturedGlyph glyph(std::string text, double x, double y, double dx = 1, double dy = 0, double size = 10,
                    double advance = 6) {
  const double length = std::hypot(dx, dy);
  dx /= length;
  dy /= length;
  // Glyph space "up" in view space: y grows downward.
  const double ux = dy;
  const double uy = -dx;
  auto at = [&](double along, double up) {
    return Point{static_cast<float>(x + along * dx + up * ux), static_cast<float>(y + along * dy + up * uy)};
  };
  CapturedGlyph g;
  g.dx = dx;
  g.dy = dy;
  g.direction_code = std::abs(dx) >= std::abs(dy) ? (dx >= 0 ? 0 : 2) : (dy > 0 ? 1 : 3);
  g.glyph.text = std::move(text);
  g.glyph.quad = {at(0, -0.2 * size), at(advance, -0.2 * size), at(advance, 0.8 * size), at(0, 0.8 * size)};
  g.glyph.direction = {static_cast<float>(dx), static_cast<float>(dy)};
  g.glyph.x0 = g.glyph.x1 = g.glyph.quad[0].x;
  g.glyph.y0 = g.glyph.y1 = g.glyph.quad[0].y;
  for (const Point& p : g.glyph.quad) {
    g.glyph.x0 = std::min(g.glyph.x0, p.x);
    g.glyph.x1 = std::max(g.glyph.x1, p.x);
    g.glyph.y0 = std::min(g.glyph.y0, p.y);
    g.glyph.y1 = std::max(g.glyph.y1, p.y);
  }
  return g;
}

// The characters of `text` as adjoining glyphs from (x, y) along (dx, dy).
std::vector<CapturedGlyph> line(const std::string& text, double x, double y, double dx = 1, double dy = 0) {
  std::vector<CapturedGlyph> glyphs;
  const double length = std::hypot(dx, dy);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const double along = 6.0 * static_cast<double>(i);
    glyphs.push_back(glyph(text.substr(i, 1), x + along * dx / length, y + along * dy / length, dx, dy));
  }
  return glyphs;
}

// `text` set on the top of a circle of radius 100 around (300, 300), from
// `from` to past `from` + 3.44 degrees per glyph (measured clockwise from
// straight up), each glyph along the tangent.
std::vector<CapturedGlyph> arc(const std::string& text, double from_degrees) {
  std::vector<CapturedGlyph> glyphs;
  const double radius = 100;
  const double step = 6.0 / radius;
  double phi = from_degrees * std::numbers::pi / 180;
  for (const char c : text) {
    glyphs.push_back(glyph(std::string(1, c), 300 + radius * std::sin(phi), 300 - radius * std::cos(phi),
                           std::cos(phi), std::sin(phi)));
    phi += step;
  }
  return glyphs;
}

std::vector<CapturedGlyph> reversed(std::vector<CapturedGlyph> glyphs) {
  std::reverse(glyphs.begin(), glyphs.end());
  return glyphs;
}

std::vector<CapturedGlyph> concat(std::initializer_list<std::vector<CapturedGlyph>> parts) {
  std::vector<CapturedGlyph> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

SourceGlyph source_of(const CapturedGlyph& g) {
  return {g.glyph.text, g.glyph.x0, g.glyph.y0, g.glyph.x1, g.glyph.y1};
}

std::string page_string(const PageText& page) { return text_of_range(page, 0, page.glyphs.size()); }

std::vector<std::string> texts(const std::vector<CapturedGlyph>& glyphs) {
  std::vector<std::string> out;
  for (const CapturedGlyph& g : glyphs) out.push_back(g.glyph.text);
  return out;
}

// A page that drew the ligature "fi" as one replacement span at (100, 100)
// (its merged glyph first) and then `after`.
struct SpanPage {
  std::vector<CapturedGlyph> glyphs;
  std::vector<ReplacementSpan> spans;
};
SpanPage fi_page(std::vector<CapturedGlyph> after, std::string replacement = "fi") {
  const std::vector<CapturedGlyph> sources = line("fi", 100, 100);
  SpanPage page;
  std::optional<CapturedGlyph> merged = device::merge_glyphs(sources, replacement);
  std::optional<std::size_t> index;
  if (device::has_printable(replacement)) {
    index = 0;
    page.glyphs.push_back(*merged);
  }
  page.spans.push_back({index, replacement, {source_of(sources[0]), source_of(sources[1])}});
  page.glyphs.insert(page.glyphs.end(), after.begin(), after.end());
  return page;
}

TEST(TextAssembly, LigaturesAsLetters) {
  struct Case {
    std::string text;
    std::string letters;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", "fffiflffifflstst"},
      {"o\uFB03ce \uFB01t", "office fit"},
      // Hebrew and Arabic presentation forms and the unassigned U+FB07
      // stay, though U+FB07 and U+FB1D share the ligatures' leading bytes.
      {"\uFB1D\uFB07\uFB50", "\uFB1D\uFB07\uFB50"},
      // A cut or broken sequence stays byte for byte (octal escapes end
      // after three digits, so letters may follow them).
      {"a\357\254", "a\357\254"},
      {"\357\254\357\254\201", "\357\254fi"},
      {"\377\uFB02", "\377fl"},
      // Noncharacters are no text; the characters beside them are.
      {"a\uFFFFb\uFDD0c\uFDEF\uFFFE\U0001FFFE\U0010FFFFd", "abcd"},
      {"\uFDCF\uFDF0\uFFFD\uFFFC", "\uFDCF\uFDF0\uFFFD\uFFFC"},
  };
  for (const Case& c : cases) EXPECT_EQ(device::ligatures_as_letters(c.text), c.letters) << c.text;
}

TEST(TextAssembly, RepeatedSpans) {
  std::vector<CapturedGlyph> turned_i = line("fi", 100.3, 100);
  turned_i[1] = glyph("i", 106.3, 100, 1, 0.5);  // 26.6 degrees off: the run does not merge
  struct Case {
    std::string name;
    SpanPage page;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"drawn again 0.3 to the right takes the replacement text",
       fi_page(line("fi", 100.3, 100)),
       {"fi", "fi"}},
      {"drawn twice more: both drawings are replaced",
       fi_page(concat({line("fi", 100.3, 100), line("fi", 100.3, 100)})),
       {"fi", "fi", "fi"}},
      {"glyphs between are kept around the replaced run",
       fi_page(concat({line("ab", 300, 100), line("fi", 100.3, 100), line("cd", 300, 200)})),
       {"fi", "a", "b", "fi", "c", "d"}},
      {"3 units away is too far (a fifth of the height is 2)",
       fi_page(line("fi", 103, 100)),
       {"fi", "f", "i"}},
      {"2 units lower is too far", fi_page(line("fi", 100, 102)), {"fi", "f", "i"}},
      {"other texts do not repeat the span", fi_page(line("fj", 100, 100)), {"fi", "f", "j"}},
      {"a repetition cut off by the end of the page", fi_page(line("f", 100, 100)), {"fi", "f"}},
      {"a repetition that does not merge keeps its glyphs", fi_page(turned_i), {"fi", "f", "i"}},
      {"replacement text without printable characters drops the repetition",
       fi_page(concat({line("ab", 300, 100), line("fi", 100, 100)}), "\x01"),
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    const std::vector<CapturedGlyph> out = match_repeated_spans(c.page.glyphs, c.page.spans);
    EXPECT_EQ(texts(out), c.texts) << c.name;
  }

  // A glyph repeats one span at most: a second span over the same glyphs
  // finds them taken.
  SpanPage twice = fi_page(line("fi", 100.3, 100));
  twice.spans.push_back(twice.spans.front());
  EXPECT_EQ(find_repeated_runs(twice.glyphs, twice.spans), (std::vector<RepeatedRun>{{1, 3, 0}}));

  // The replacing glyph covers the repeated glyphs' cells.
  const SpanPage page = fi_page(line("fi", 100.3, 100));
  const std::vector<CapturedGlyph> out = match_repeated_spans(page.glyphs, page.spans);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[1].glyph.x0, 100.3, 1e-4);
  EXPECT_NEAR(out[1].glyph.x1, 112.3, 1e-4);
  EXPECT_NEAR(out[1].glyph.y0, 92, 1e-4);
  EXPECT_NEAR(out[1].glyph.y1, 102, 1e-4);

  // Through the whole assembly the repetition is then dropped as a glyph
  // drawn twice, so the page reads "fi" once and not "fifi".
  auto text = assemble_page({page.glyphs, page.spans, false}, kWidth, kHeight);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(page_string(*text), "fi");
}

TEST(TextAssembly, RepeatedSpanBudgets) {
  // Cells: a source glyph 1000 high searches 51 x 51 cells around its
  // corner; one 2000 high would search 101 x 101, more than the limit, and
  // its span is passed over.
  for (const float height : {1000.0f, 2000.0f}) {
    std::vector<CapturedGlyph> glyphs = line("fi", 100.3, 100);
    SourceGlyph f = source_of(line("f", 100, 100)[0]);
    f.y1 = f.y0 + height;
    const std::vector<ReplacementSpan> spans = {
        {std::nullopt, "fi", {f, source_of(line("fi", 100, 100)[1])}}};
    EXPECT_EQ(find_repeated_runs(glyphs, spans).size(), height == 1000.0f ? 1u : 0u) << height;
  }

  // Steps: a span of 1000 glyphs pays 2001 steps per candidate and needs
  // more than 2000 left; after the one cell there is room for 2096
  // candidates, so a repetition behind 2095 other glyphs of its cell is found
  // and one behind 2096 is not. Once the budget is spent the search ends,
  // and the second span, whose repetition lies in a cell of its own, finds
  // nothing either.
  const std::size_t n = 1000;
  const std::vector<ReplacementSpan> spans = {
      {std::nullopt, "x", std::vector<SourceGlyph>(n, source_of(glyph("x", 100, 100)))},
      {std::nullopt, "z", {source_of(glyph("z", 300, 300))}}};
  for (const std::size_t decoys : {std::size_t{2095}, std::size_t{2096}}) {
    std::vector<CapturedGlyph> glyphs(decoys, glyph("y", 100, 100));
    glyphs.insert(glyphs.end(), n, glyph("x", 100, 100));
    glyphs.push_back(glyph("z", 300, 300));
    const std::vector<RepeatedRun> runs = find_repeated_runs(glyphs, spans);
    if (decoys == 2095) {
      EXPECT_EQ(runs, (std::vector<RepeatedRun>{{decoys, decoys + n, 0}}));
    } else {
      EXPECT_TRUE(runs.empty());
    }
  }

  // Replacement text: 3,000,000 bytes for the first repetition leave too
  // little of the page's 4,194,304 for the second, which keeps its glyphs.
  const std::string long_text(3'000'000, 'x');
  const SpanPage page = fi_page(concat({line("fi", 100, 100), line("fi", 100, 100)}), long_text);
  const std::vector<CapturedGlyph> out = match_repeated_spans(page.glyphs, page.spans);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].glyph.text, long_text);
  EXPECT_EQ(out[2].glyph.text, "f");
  EXPECT_EQ(out[3].glyph.text, "i");
}

TEST(TextAssembly, Runs) {
  const double s = 1 / std::sqrt(2.0);
  const double c30 = std::cos(std::numbers::pi / 6);
  struct Case {
    std::string name;
    std::vector<CapturedGlyph> glyphs;
    std::vector<GlyphRun> runs;
  };
  const std::vector<Case> cases = {
      {"no glyphs", {}, {}},
      {"one line", line("abc", 100, 100), {{0, 3, false}}},
      {"turned by 30 degrees: one run, curved",
       {glyph("a", 100, 100), glyph("b", 106, 100, c30, 0.5)},
       {{0, 2, true}}},
      {"turned by 45 degrees: a new run",
       {glyph("a", 100, 100), glyph("b", 106, 100, s, s)},
       {{0, 1}, {1, 2}}},
      {"turned by 90 degrees: a new run",
       {glyph("a", 100, 100), glyph("b", 106, 100, 0, 1)},
       {{0, 1}, {1, 2}}},
      {"next line down", {glyph("a", 100, 100), glyph("b", 106, 112)}, {{0, 1}, {1, 2}}},
      {"raised by less than half the height", {glyph("a", 100, 100), glyph("b", 106, 95.5)}, {{0, 2}}},
      {"a gap under three heights", {glyph("a", 100, 100), glyph("b", 135.5, 100)}, {{0, 2}}},
      {"a gap of three heights", {glyph("a", 100, 100), glyph("b", 136.5, 100)}, {{0, 1}, {1, 2}}},
      {"back by less than two heights", {glyph("a", 100, 100), glyph("b", 81, 100)}, {{0, 2}}},
      {"back by two heights", {glyph("a", 100, 100), glyph("b", 79, 100)}, {{0, 1}, {1, 2}}},
      {"diagonal, all one way: not curved", line("abc", 100, 100, 1, 1), {{0, 3, false}}},
      {"one diagonal glyph is never curved", {glyph("a", 100, 100, 1, 1)}, {{0, 1, false}}},
      {"a curve", arc("abcdef", -20), {{0, 6, true}}},
      {"a turn of 7 degrees without a diagonal glyph: straight",
       {glyph("a", 100, 100), glyph("b", 106, 100, std::cos(0.12), std::sin(0.12))},
       {{0, 2, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_runs(c.glyphs), c.runs) << c.name;
}

TEST(TextAssembly, FrameBoxes) {
  // A curve unrolls into one straight line: every box at the same height,
  // each following the one before it by its advance.
  const std::vector<CapturedGlyph> curve = arc("abcdefghij", -30);
  ObliqueGroup curved{{}, true, curve[0].dx, curve[0].dy};
  for (std::size_t i = 0; i < curve.size(); ++i) curved.members.push_back(i);
  std::vector<FrameBox> boxes = group_frame_boxes(curve, curved);
  ASSERT_EQ(boxes.size(), curve.size());
  EXPECT_NEAR(boxes[0].x0, 0, 1e-4);
  EXPECT_NEAR(boxes[0].y0, -5, 1e-4);
  EXPECT_NEAR(boxes[0].x1, 6, 1e-4);
  EXPECT_NEAR(boxes[0].y1, 5, 1e-4);
  // In view space the glyphs climb and fall by up to 1.5 units each; in
  // the frame each one follows the one before it within the bend of one
  // step, w * w / r = 0.36.
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    EXPECT_NEAR(boxes[i].x0 - boxes[i - 1].x0, 6, 0.3) << i;
    EXPECT_NEAR(boxes[i].y0, boxes[i - 1].y0, 0.4) << i;
    EXPECT_NEAR(boxes[i].y1 - boxes[i].y0, 10, 1e-3) << i;
  }

  // A diagonal line turns into a horizontal one; the next line down-left
  // of it lies below it in the frame.
  const std::vector<CapturedGlyph> diagonal = concat({line("ab", 100, 100, 1, 1), line("c", 100, 115, 1, 1)});
  boxes = group_frame_boxes(diagonal, ObliqueGroup{{0, 1, 2}, false, diagonal[0].dx, diagonal[0].dy});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NEAR(boxes[1].x0 - boxes[0].x0, 6, 1e-3);
  EXPECT_NEAR(boxes[1].y0, boxes[0].y0, 1e-3);
  EXPECT_NEAR(boxes[0].y1 - boxes[0].y0, 10, 1e-3);
  EXPECT_GT(boxes[2].y0, boxes[0].y1);
}

TEST(TextAssembly, Pages) {
  const double s = 1 / std::sqrt(2.0);
  struct Case {
    std::string name;
    std::vector<CapturedGlyph> glyphs;
    std::string text;
    std::vector<std::uint32_t> line_ids;  // checked when not empty
  };
  const std::vector<Case> cases = {
      {"no glyphs", {}, "", {}},
      {"one horizontal group, lines numbered without gaps",
       concat({line("ab", 100, 100), line("cd", 100, 120), line("ef", 100, 140)}),
       "ab\ncd\nef",
       {0, 0, 1, 1, 2, 2}},
      {"lines captured bottom first",
       concat({line("ef", 100, 140), line("cd", 100, 120), line("ab", 100, 100)}),
       "ab\ncd\nef",
       {0, 0, 1, 1, 2, 2}},
      {"reading downward: lines from the right edge leftward",
       concat({line("cd", 480, 100, 0, 1), line("ab", 500, 100, 0, 1)}),
       "ab\ncd",
       {0, 0, 1, 1}},
      {"reading upward: lines from the left edge rightward",
       concat({line("cd", 120, 700, 0, -1), line("ab", 100, 700, 0, -1)}),
       "ab\ncd",
       {}},
      {"upside down: lines from the bottom upward",
       concat({line("cd", 500, 680, -1, 0), line("ab", 500, 700, -1, 0)}),
       "ab\ncd",
       {}},
      {"direction groups in order of their tops",
       concat({line("xy", 100, 500), line("ab", 300, 50, 0, 1)}),
       "ab\nxy",
       {0, 0, 1, 1}},
      {"a diagonal group in its own frame, between the lines around it",
       concat({line("top", 100, 20), line("end", 100, 700), reversed(line("abc", 300, 300, s, s)),
               line("de", 300 - 12 * s, 300 + 12 * s, s, s)}),
       "top\nabc\nde\nend",
       {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
      {"a curve, drawn last, read in drawing order between the lines around it",
       concat({line("above", 270, 150), line("below", 270, 260), arc("curvedline", -25)}),
       "above\ncurvedline\nbelow",
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
      {"a diagonal group above a curve is read first, though curves are made first",
       concat({line("mid", 270, 150), line("low", 270, 260), arc("curvedline", -25),
               line("abc", 100, 40, s, s)}),
       "abc\nmid\ncurvedline\nlow",
       {}},
  };
  for (const Case& c : cases) {
    auto page = assemble_page({c.glyphs, {}, false}, kWidth, kHeight);
    ASSERT_TRUE(page.has_value()) << c.name;
    EXPECT_EQ(page_string(*page), c.text) << c.name;
    EXPECT_EQ(page->glyphs.size(), page->line_ids.size()) << c.name;
    EXPECT_EQ(page->glyphs.size(), page->space_before.size()) << c.name;
    if (!c.line_ids.empty()) {
      EXPECT_EQ(page->line_ids, c.line_ids) << c.name;
    }
    // Stored boxes are the view-space boxes, never the frame boxes.
    for (const Glyph& g : page->glyphs) {
      const auto same = [&](const CapturedGlyph& captured) { return captured.glyph == g; };
      EXPECT_TRUE(std::any_of(c.glyphs.begin(), c.glyphs.end(), same)) << c.name << ": " << g.text;
    }
  }
}

TEST(TextAssembly, HostileValues) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<CapturedGlyph> glyphs = line("abcdef", 100, 100);
  glyphs[0].glyph.x0 = kNaN;
  glyphs[1].glyph.quad[2] = {kInf, -kInf};
  glyphs[2].dx = std::numeric_limits<double>::quiet_NaN();
  glyphs[3].dx = glyphs[3].dy = std::numeric_limits<double>::infinity();
  glyphs[4].direction_code = 7;
  glyphs[5].glyph.quad = {Point{kNaN, kNaN}, Point{kNaN, kNaN}, Point{kNaN, kNaN}, Point{kNaN, kNaN}};
  // Directions that are not unit vectors never point the same way, so each
  // of these diagonal glyphs would open a group of its own; past the limit
  // they join their direction groups. Every glyph is stored once.
  for (int i = 0; i < 1000; ++i) {
    const double angle = 0.3 + 0.001 * i;
    glyphs.push_back(
        glyph(std::to_string(i), 10 + (i % 50) * 11, 200 + (i / 50) * 20, std::cos(angle), std::sin(angle)));
    glyphs.back().dx *= 1000;
    glyphs.back().dy *= 1000;
  }
  const std::vector<ReplacementSpan> spans = {{std::nullopt, "x", {{"a", kNaN, kNaN, kInf, -kInf}}},
                                              {std::nullopt, "y", {{"b", -kInf, kInf, kNaN, kInf}}}};
  const auto page = assemble_page({glyphs, spans, false}, kWidth, kHeight);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->glyphs.size(), glyphs.size());
  EXPECT_EQ(page->line_ids.size(), glyphs.size());
  EXPECT_EQ(page->space_before.size(), glyphs.size());
  EXPECT_TRUE(std::is_sorted(page->line_ids.begin(), page->line_ids.end()));
}

TEST(TextAssembly, MixedContentFails) {
  device::Capture capture{line("ab", 100, 100), {}, true};
  const auto page = assemble_page(capture, kWidth, kHeight);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error(),
            "a replacement text span mixes included and excluded content; disable the exclusions to count "
            "this page");
}

TEST(TextAssembly, AppendGroupLineIds) {
  PageAssembly page(line("abcdef", 100, 100));
  // A curved or diagonal group keeps its own line structure on top of the
  // next free id; a direction-group line takes one id.
  append_group(page, std::vector<std::size_t>{1, 0}, std::vector<std::uint32_t>{0, 1},
               std::vector<std::uint8_t>{0, 1}, kObliqueGroupKind);
  append_group(page, std::vector<std::size_t>{2, 3}, std::vector<std::uint32_t>{7, 7},
               std::vector<std::uint8_t>{0, 1}, kDirectionGroupKind);
  // Already appended, beyond the glyph list, or beyond the shortest list:
  // skipped.
  append_group(page, std::vector<std::size_t>{0, 9, 4, 5}, std::vector<std::uint32_t>{0, 0, 0},
               std::vector<std::uint8_t>{1, 1, 1, 1}, kDirectionGroupKind);
  EXPECT_EQ(page_string(page.text), "b\na\nc d\ne");
  EXPECT_EQ(page.text.line_ids, (std::vector<std::uint32_t>{0, 1, 2, 2, 3}));

  // Ids saturate instead of wrapping.
  PageAssembly full(line("abcd", 100, 100));
  full.text.line_ids = {kMaxId - 1};
  full.text.glyphs.push_back(glyph("z", 0, 0).glyph);
  full.text.space_before = {0};
  append_group(full, std::vector<std::size_t>{0, 1}, std::vector<std::uint32_t>{0, 2},
               std::vector<std::uint8_t>{0, 0}, kObliqueGroupKind);
  append_group(full, std::vector<std::size_t>{2}, std::vector<std::uint32_t>{0}, std::vector<std::uint8_t>{0},
               kDirectionGroupKind);
  EXPECT_EQ(full.text.line_ids, (std::vector<std::uint32_t>{kMaxId - 1, kMaxId, kMaxId, kMaxId}));
}

}  // namespace
}  // namespace vexa::render::text
