/*
 * Turns the interpreter's stream of glyph drawings and marked content marks into a Capture.
 * draw_glyph filters a glyph, works out its cell and direction in view space, and stores it in the
 * open replacement span or, without one, in the page's list. The marked content calls keep one
 * depth counter, against which both the running exclusion and the open span are matched to find
 * their end. finish_span then decides whether a span becomes one merged glyph, falls back to its
 * own glyphs or is dropped. take closes a span still open and moves the result out, so it comes
 * last.
 */
#include "render/text/device.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace vexa::render::text::device {

bool text_debug() {
  static std::once_flag once;
  static bool on = false;
  std::call_once(once, [] { on = std::getenv("VEXA_TEXT_DEBUG") != nullptr; });
  return on;
}

namespace {

// Order matters: `first` acts on the point before `then`. Doubling followed by a shift of 10 takes
// x = 1 to 12, while the reverse order would give 22.
Transform concat(const Transform& first, const Transform& then) {
  const auto& [a, b, c, d, e, f] = first;
  const auto& [A, B, C, D, E, F] = then;
  return {a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F};
}

Point apply(const Transform& m, double x, double y) {
  return {static_cast<float>(m[0] * x + m[2] * y + m[4]), static_cast<float>(m[1] * x + m[3] * y + m[5])};
}

// Control bytes are written as hex so that each glyph stays on one debug line; a newline comes out
// as \x0a. Bytes from 0x80 up pass through, which leaves UTF-8 readable.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string matrix_text(const Transform& m) {
  return fmt::format("[{}, {}, {}, {}, {}, {}]", m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool is_table_tag(std::string_view tag) {
  for (std::string_view t : {"TD", "TH", "TR", "TBody", "TFoot", "THead", "Table"}) {
    if (tag == t) return true;
  }
  return false;
}

}  // namespace

TextDevice::TextDevice(TextExclusions exclusions, PageArea page_area)
    : exclusions_(std::move(exclusions)), page_area_(page_area) {}

void TextDevice::draw_glyph(std::optional<std::string_view> text, const Transform& transform,
                            const Transform& glyph_transform, const GlyphCell& cell, bool vertical,
                            DrawMode mode, bool type3, const std::optional<GlyphInk>& ink) {
  const double advance = cell.advance;
  if (excluded_ || (exclusions_.exclude_images && mode == DrawMode::Invisible)) {
    // Excluded content can lie inside a span, through a nested tag or invisible text. The
    // replacement text covers that part too, so finish_span has to know of it.
    if (open_span_) span_had_excluded_ = true;
    return;
  }
  const Transform full = concat(glyph_transform, transform);
  const char* kind = type3 ? "t3" : "ol";
  if (!text) {
    // Inside a span a glyph without text is still captured: the replacement supplies the
    // characters, and the merged cell needs this glyph's box.
    if (!open_span_) {
      if (text_debug()) std::fputs(fmt::format("NOUNICODE {} {}\n", kind, matrix_text(full)).c_str(), stderr);
      return;
    }
  } else if (!open_span_ && !has_printable(*text)) {
    return;
  }
  if (text_debug()) {
    std::fputs(fmt::format("{} \"{}\" transform={} glyph_transform={}\n", kind, escaped(text.value_or("")),
                           matrix_text(transform), matrix_text(glyph_transform))
                   .c_str(),
               stderr);
  }

  // The writing direction: the glyph's x axis, or its negated y axis for
  // vertical writing.
  const double dx = vertical ? -full[2] : full[0];
  const double dy = vertical ? -full[3] : full[1];
  std::uint8_t code = 0;
  // View space has y growing downward, so a positive dy is code 1. An exact diagonal counts as
  // horizontal.
  if (std::abs(dx) >= std::abs(dy)) {
    code = dx >= 0 ? 0 : 2;
  } else {
    code = dy > 0 ? 1 : 3;
  }

  // The cell: along the advance, from its bottom below the baseline to its
  // top above it (0.2 em and 0.8 em, further for Type 3 glyphs whose font
  // box reaches further).
  std::array<Point, 4> quad;
  const double bottom = cell.bottom, top = cell.top;
  // In both layouts corner 0 to corner 1 runs along the writing direction, down the column here
  // and along the baseline below. merge_glyphs and later users of the quad can thus treat both
  // alike.
  if (vertical) {
    quad = {apply(full, 0, top), apply(full, 0, bottom), apply(full, advance, bottom),
            apply(full, advance, top)};
  } else {
    quad = {apply(full, 0, bottom), apply(full, advance, bottom), apply(full, advance, top),
            apply(full, 0, top)};
  }
  float x0 = quad[0].x;
  float y0 = quad[0].y;
  float x1 = quad[0].x;
  float y1 = quad[0].y;
  for (const Point& p : quad) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  if (static_cast<double>(x1) - x0 > kMaxGlyphExtent || static_cast<double>(y1) - y0 > kMaxGlyphExtent)
    return;
  // The comparisons are strict: a cell that only touches the page's edge, or has no width or
  // height, does not overlap.
  const bool overlaps = std::max<double>(x0, page_area_.x0) < std::min<double>(x1, page_area_.x1) &&
                        std::max<double>(y0, page_area_.y0) < std::min<double>(y1, page_area_.y1);
  if (!overlaps && !exclusions_.include_off_page) {
    // The replacement text would also stand for the glyph left out here, so this flag makes
    // finish_span keep the visible glyphs' own texts instead.
    if (open_span_) span_had_clipped_ = true;
    return;
  }

  CapturedGlyph glyph;
  const double length = std::hypot(dx, dy);
  // A direction of zero or infinite length cannot be normalised; the glyph then keeps the default
  // (1, 0).
  if (std::isfinite(length) && length > 0) {
    glyph.dx = dx / length;
    glyph.dy = dy / length;
  }
  glyph.direction_code = code;
  glyph.glyph.text = ligatures_as_letters(std::string(text.value_or("")));
  glyph.glyph.x0 = x0;
  glyph.glyph.y0 = y0;
  glyph.glyph.x1 = x1;
  glyph.glyph.y1 = y1;
  glyph.glyph.quad = quad;
  glyph.glyph.direction = {static_cast<float>(glyph.dx), static_cast<float>(glyph.dy)};
  glyph.glyph.invisible = mode == DrawMode::Invisible;
  if (ink && mode != DrawMode::Invisible) {
    const Point corners[4] = {apply(full, ink->x0, ink->y0), apply(full, ink->x1, ink->y0),
                              apply(full, ink->x1, ink->y1), apply(full, ink->x0, ink->y1)};
    float ix0 = corners[0].x, iy0 = corners[0].y, ix1 = corners[0].x, iy1 = corners[0].y;
    for (const Point& p : corners) {
      ix0 = std::min(ix0, p.x), iy0 = std::min(iy0, p.y), ix1 = std::max(ix1, p.x), iy1 = std::max(iy1, p.y);
    }
    if (std::isfinite(ix0) && std::isfinite(iy0) && std::isfinite(ix1) && std::isfinite(iy1) &&
        static_cast<double>(ix1) - ix0 <= kMaxGlyphExtent && static_cast<double>(iy1) - iy0 <= kMaxGlyphExtent) {
      glyph.glyph.has_ink = true;
      glyph.glyph.ink_x0 = ix0, glyph.glyph.ink_y0 = iy0, glyph.glyph.ink_x1 = ix1, glyph.glyph.ink_y1 = iy1;
    }
  }
  // Glyphs of a span are held apart until finish_span, because only the whole span shows whether
  // they can be merged.
  std::vector<CapturedGlyph>& list = open_span_ ? open_span_->glyphs : capture_.glyphs;
  if (vertical) {
    VerticalGlyph record;
    const Point origin = apply(full, 0, 0);
    record.x = origin.x;
    record.y = origin.y;
    const double axis = std::hypot(full[0], full[1]);
    // The axis length is view units per glyph unit and an em is 1000 glyph units, so a length of
    // 0.012 means 12 view units per em. A zero length makes ax and ay NaN, but `usable` then keeps
    // the record from being used.
    record.em = axis * 1000;
    record.ax = full[0] / axis;
    record.ay = full[1] / axis;
    record.down_x = glyph.dx;
    record.down_y = glyph.dy;
    record.full = full;
    record.bottom = bottom;
    record.top = top;
    record.advance = advance;
    // A space's outline is empty: such a glyph reaches to the next one.
    if (ink && std::isfinite(ink->x0) && std::isfinite(ink->x1) && ink->x1 - ink->x0 >= 1 && ink->x1 > 0) {
      record.ink_right = ink->x1;
    }
    record.in_span = open_span_.has_value();
    // Taken before the push at the end, so it is the position this glyph will have in the list.
    record.index = list.size();
    const bool usable = std::isfinite(record.em) && record.em > 0 && std::isfinite(record.x) && std::isfinite(record.y);
    // The previous record must describe the last entry of this very list, since list.back() is
    // rewritten below. The span flag tells the two lists apart, and the index shows that nothing
    // was stored in between.
    if (usable && last_vertical_ && last_vertical_->in_span == record.in_span &&
        last_vertical_->index + 1 == list.size()) {
      const VerticalGlyph& before = *last_vertical_;
      const double mx = record.x - before.x;
      const double my = record.y - before.y;
      // The movement is split along the previous glyph's own axes, so the test also holds for
      // rotated text. At 10 units per em, a step of 5 across lies between 0.5 and 15 and passes if
      // the drift along the column is under 2.5.
      const double across = mx * before.ax + my * before.ay;
      const double along = mx * before.down_x + my * before.down_y;
      const bool same_size = std::abs(record.em - before.em) <= 0.05 * before.em;
      const bool same_axis = record.ax * before.ax + record.ay * before.ay > 0.99;
      // Moved right along the glyph's x axis by less than a wide space and
      // not down the column: the next letter of a line.
      if (same_size && same_axis && across > kSideBySideLeast * before.em &&
          across < kSideBySideMost * before.em && std::abs(along) < kSideBySideDrift * before.em) {
        // The earlier glyph reaches to this one, as a horizontal advance
        // does, unless a gap wider than a side bearing follows its ink (a
        // word space moved over rather than drawn).
        const double moved = across / before.em * 1000;
        // With ink ending at 450, a step of 500 is within 450 + 200 and the cell reaches 500; a
        // step of 900 is beyond it and the cell stops at 450, leaving a gap. Without ink, an
        // advance of 1000 and a step of 900 give 900.
        const double width = before.ink_right
                                 ? (moved <= *before.ink_right + kSideBearingMost ? moved : *before.ink_right)
                                 : std::min(before.advance, moved);
        set_side_by_side(list.back(), before, width);
        // Only a provisional width: if another letter follows on the line, this glyph becomes the
        // earlier one and its cell is set again from the step to that letter.
        set_side_by_side(glyph, record, record.ink_right ? *record.ink_right : record.advance);
      }
    }
    if (usable) {
      last_vertical_ = record;
    } else {
      last_vertical_.reset();
    }
  } else {
    last_vertical_.reset();
  }
  list.push_back(std::move(glyph));
}

// Rebuilds the cell from the kept transform as for horizontal text, replacing box, quad and
// direction together so that they agree. On a non-finite corner it returns false and leaves the
// glyph as it was.
bool TextDevice::set_side_by_side(CapturedGlyph& glyph, const VerticalGlyph& record, double width) {
  const Transform& full = record.full;
  const std::array<Point, 4> quad = {apply(full, 0, record.bottom), apply(full, width, record.bottom),
                                     apply(full, width, record.top), apply(full, 0, record.top)};
  float x0 = quad[0].x, y0 = quad[0].y, x1 = quad[0].x, y1 = quad[0].y;
  for (const Point& p : quad) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  glyph.dx = record.ax;
  glyph.dy = record.ay;
  if (std::abs(glyph.dx) >= std::abs(glyph.dy)) {
    glyph.direction_code = glyph.dx >= 0 ? 0 : 2;
  } else {
    glyph.direction_code = glyph.dy > 0 ? 1 : 3;
  }
  glyph.glyph.direction = {static_cast<float>(glyph.dx), static_cast<float>(glyph.dy)};
  glyph.glyph.quad = quad;
  glyph.glyph.x0 = x0;
  glyph.glyph.y0 = y0;
  glyph.glyph.x1 = x1;
  glyph.glyph.y1 = y1;
  return true;
}

void TextDevice::begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid) {
  // Counted even inside excluded content, since every end mark lowers the depth again. At the
  // maximum it stays put rather than wrapping to 0.
  if (depth_ < std::numeric_limits<std::uint64_t>::max()) ++depth_;
  if (excluded_) return;
  const bool exclude =
      (exclusions_.exclude_tables && is_table_tag(tag)) || (exclusions_.exclude_code && tag == "Code") ||
      (exclusions_.exclude_images && tag == "Figure") ||
      (exclusions_.exclude_artifacts && tag == "Artifact") ||
      (mcid && !exclusions_.excluded_mcids.empty() && exclusions_.excluded_mcids.contains(*mcid));
  if (exclude) {
    excluded_ = true;
    // Only the end mark at this depth lifts the exclusion. With a Table excluded at depth 2, the
    // end of a TR at depth 3 changes nothing.
    exclusion_depth_ = depth_;
  }
}

void TextDevice::begin_replacement_text(cos::BytesView bytes) {
  // A replacement nested in an open span is ignored: the outer text already stands for everything
  // inside. The new span takes the current depth, so the marked content it belongs to must have
  // begun before this call.
  if (open_span_ || excluded_) return;
  last_vertical_.reset();
  open_span_ = OpenSpan{ligatures_as_letters(cos::decode_text_string(cos::as_chars(bytes))), depth_, {}};
}

void TextDevice::end_marked_content() {
  // Both comparisons need the depth of the content now ending, so the counter drops last. A
  // surplus end mark leaves it at 0.
  if (open_span_ && open_span_->depth == depth_) finish_span();
  if (excluded_ && exclusion_depth_ == depth_) excluded_ = false;
  if (depth_ > 0) --depth_;
}

void TextDevice::finish_span() {
  if (!open_span_) return;
  OpenSpan span = std::move(*open_span_);
  // The span and its flags are cleared before any of the returns below, so nothing carries over
  // into the next span. The remembered vertical glyph goes too, as its index refers to the span's
  // list.
  open_span_.reset();
  last_vertical_.reset();
  const bool had_excluded = std::exchange(span_had_excluded_, false);
  const bool had_clipped = std::exchange(span_had_clipped_, false);
  auto keep_printable = [&] {
    for (CapturedGlyph& glyph : span.glyphs) {
      // Drops the glyphs that were let in without readable text only because a span was open.
      if (has_printable(glyph.glyph.text)) capture_.glyphs.push_back(std::move(glyph));
    }
  };
  if (had_excluded) {
    // The included glyphs are dropped along with the span; `mixed` is raised only if there were
    // some, so a wholly excluded span goes unreported.
    if (!span.glyphs.empty()) capture_.mixed = true;
    return;
  }
  if (had_clipped) {
    keep_printable();
    return;
  }
  std::optional<CapturedGlyph> merged = merge_glyphs(span.glyphs, span.text);
  // An empty span also ends here and leaves no record, as there is nothing to keep.
  if (!merged) {
    keep_printable();
    return;
  }
  ReplacementSpan record;
  record.text = span.text;
  for (const CapturedGlyph& glyph : span.glyphs) {
    if (!has_printable(glyph.glyph.text)) continue;
    record.sources.push_back(
        {glyph.glyph.text, glyph.glyph.x0, glyph.glyph.y0, glyph.glyph.x1, glyph.glyph.y1});
  }
  if (has_printable(span.text)) {
    // The index is read before the push and so names the merged glyph. When the replacement has no
    // printable character, the glyphs vanish from the page but the record still lists their texts
    // and boxes.
    record.merged = capture_.glyphs.size();
    capture_.glyphs.push_back(std::move(*merged));
  }
  capture_.spans.push_back(std::move(record));
}

Capture TextDevice::take() {
  finish_span();
  return std::move(capture_);
}

}  // namespace vexa::render::text::device
