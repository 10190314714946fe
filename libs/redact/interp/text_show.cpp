// Showing text under marks: glyph boxes, the keep-or-remove decision and rebuilt TJ arrays.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "redact/interp/internal.hpp"

namespace vexa::redact::interp {

namespace {

// A glyph whose axes lean less than this share of its size off the page's
// axes is upright.
constexpr double kAxisSlack = 1e-9;

struct GlyphGeometry {
  Rect box;
  double origin_x = 0;
  double origin_y = 0;
  // The box as the parallelogram it is in text space, corners in turn,
  // and the unit vector of the writing direction.
  std::array<PlanePoint, 4> corners{};
  PlanePoint along{1, 0};
  // The box's edges run along the page's axes: the box is the parallelogram.
  bool upright = true;
  // The parallelogram is too thin across or along the text to be judged
  // by its shape.
  bool thin = false;
};

void extend(Rect& box, double x, double y) {
  box[0] = std::min(box[0], x);
  box[1] = std::min(box[1], y);
  box[2] = std::max(box[2], x);
  box[3] = std::max(box[3], y);
}

// The glyph's h × v rectangle (in units of the font size along its
// advance and up from its baseline) in page space.
GlyphGeometry glyph_geometry(const InterpState& state, double h0, double h1, double v0, double v1) {
  const auto& g = state.graphics;
  const Matrix m = multiply(state.text_matrix, g.ctm);
  const auto [ox, oy] = apply(m, 0, g.rise);
  const double hx = m[0] * g.font_size * g.horizontal_scaling, hy = m[1] * g.font_size * g.horizontal_scaling;
  const double vx = m[2] * g.font_size, vy = m[3] * g.font_size;
  GlyphGeometry geometry{{ox, oy, ox, oy}, ox, oy};
  const auto at = [&](double h, double v) { return PlanePoint{ox + h * hx + v * vx, oy + h * hy + v * vy}; };
  geometry.corners = {at(h0, v0), at(h1, v0), at(h1, v1), at(h0, v1)};
  geometry.box = {geometry.corners[0].x, geometry.corners[0].y, geometry.corners[0].x, geometry.corners[0].y};
  for (const PlanePoint& p : geometry.corners) extend(geometry.box, p.x, p.y);
  const double length = std::hypot(hx, hy);
  if (length > 0 && std::isfinite(length)) geometry.along = {hx / length, hy / length};
  const double scale = std::max({std::abs(hx), std::abs(hy), std::abs(vx), std::abs(vy)});
  geometry.upright = (std::abs(hy) <= kAxisSlack * scale && std::abs(vx) <= kAxisSlack * scale) ||
                     (std::abs(hx) <= kAxisSlack * scale && std::abs(vy) <= kAxisSlack * scale);
  const double across = std::abs(hx * vy - hy * vx) / (length > 0 ? length : 1);
  geometry.thin = !(length * (h1 - h0) >= kTinyBox) || !(across * (v1 - v0) >= kTinyBox);
  return geometry;
}

// The glyph's box in page space: its advance by the font's ascent and
// descent. A Type 3 glyph spans its own advance (the d0 or d1 one where
// Widths give none) by the usual extent, or as far as a sane FontBBox
// reaches: a box wider than the advance would reach the neighbours.
GlyphGeometry glyph_box(const InterpState& state, std::uint32_t code, double w0) {
  const auto& g = state.graphics;
  double ascent = g.font ? g.font->ascent : 0.9, descent = g.font ? g.font->descent : -0.25;
  double width = w0;
  if (g.type3) {
    descent = kType3Descent;
    ascent = kType3Ascent;
    if (g.type3->extent) {
      descent = std::min(descent, g.type3->extent->first);
      ascent = std::max(ascent, g.type3->extent->second);
    }
    if (width <= 0 && code < g.type3->declared_advances.size()) width = g.type3->declared_advances[code];
  }
  return glyph_geometry(state, std::min(0.0, width), std::max(0.0, width), std::min(descent, ascent),
                        std::max(descent, ascent));
}

// Text drawn with these modes paints nothing; it is judged by its box.
bool paints_nothing(std::int64_t render_mode) { return render_mode == 3 || render_mode == 7; }
bool strokes(std::int64_t render_mode) {
  return render_mode == 1 || render_mode == 2 || render_mode == 5 || render_mode == 6;
}

// The box of the glyph's outline in page space, grown by how far a stroke
// of its outline reaches; none for a glyph judged by its box (no outline,
// a font without a program that can be read, text that paints nothing).
std::optional<GlyphGeometry> ink_box(const InterpState& state, std::uint32_t code) {
  const auto& g = state.graphics;
  if (!g.ink || !g.font || paints_nothing(g.render_mode)) return std::nullopt;
  const auto ink = g.ink->box(*g.font, code);
  if (!ink) return std::nullopt;
  double grow = 0;
  if (strokes(g.render_mode)) {
    // The stroke reaches half its width from the outline, a miter join as
    // far as the miter limit lets it; in text space per unit font size.
    const Matrix& t = state.text_matrix;
    const double scale = std::sqrt(std::abs(t[0] * t[3] - t[1] * t[2])) * std::abs(g.font_size);
    const double reach = g.line_width / 2 * (g.line_join == 0 ? std::max(1.0, g.miter_limit) : 1.0);
    if (!(scale > 0) || !std::isfinite(reach / scale)) return std::nullopt;
    grow = reach / scale;
  }
  const double h = g.horizontal_scaling != 0 ? grow / std::abs(g.horizontal_scaling) : grow;
  GlyphGeometry geometry = glyph_geometry(state, ink->x0 - h, ink->x1 + h, ink->y0 - grow, ink->y1 + grow);
  // Ink too thin to measure (text of size 0, a flattened matrix) is judged
  // as its box is.
  if (geometry.thin) return std::nullopt;
  return geometry;
}

bool is_tiny(const Rect& box) { return box[2] - box[0] < kTinyBox && box[3] - box[1] < kTinyBox; }

// Whether the glyph's parallelogram lies under the outline by more than
// the matching share of its size along the text and across it.
bool shape_matches(const GlyphGeometry& glyph, const Outline& mark) {
  const Outline shape = convex_outline(glyph.corners);
  const Outline under = intersect(shape, mark);
  if (under.count < 3) return false;
  const PlanePoint across{-glyph.along.y, glyph.along.x};
  const auto size = [](std::pair<double, double> range) { return range.second - range.first; };
  const double along_size = size(extent(shape, glyph.along)), across_size = size(extent(shape, across));
  return size(extent(under, glyph.along)) > std::min(kMatchShare * along_size, kMatchCap) &&
         size(extent(under, across)) > std::min(kMatchShare * across_size, kMatchCap);
}

// Whether the glyph matches the mark rectangle `r` with quadrilateral
// `quad` (none when it is the rectangle itself).
bool matches_mark(const GlyphGeometry& glyph, const Rect& r, const Quad* quad) {
  const auto& box = glyph.box;
  const double width = box[2] - box[0], height = box[3] - box[1];
  if (width >= kTinyBox && height >= kTinyBox) {
    const double dx = std::min(r[2], box[2]) - std::max(r[0], box[0]);
    const double dy = std::min(r[3], box[3]) - std::max(r[1], box[1]);
    if (!(dx > 0 && dy > 0)) return false;
    // An upright glyph under an upright mark, and a glyph too thin for its
    // shape to say anything, are judged by their boxes.
    if ((glyph.upright && !quad) || glyph.thin)
      return dx > std::min(kMatchShare * width, kMatchCap) && dy > std::min(kMatchShare * height, kMatchCap);
    return shape_matches(glyph, outline_of(quad ? *quad : rect_quad(r)));
  }
  if (quad) return contains(outline_of(*quad), {glyph.origin_x, glyph.origin_y}, kInsideTolerance);
  return glyph.origin_x >= r[0] && glyph.origin_x <= r[2] && glyph.origin_y >= r[1] && glyph.origin_y <= r[3];
}

// Whether the glyph's ink box meets the mark rectangle `r` with
// quadrilateral `quad` (none when it is the rectangle itself): any ink
// under a mark takes the glyph. Ink that reaches the mark by no more than
// kInsideTolerance only touches its edge (mark corners are stored rounded,
// and many glyphs start exactly at their origin, where the mark of the
// word before them ends).
bool ink_meets_mark(const GlyphGeometry& ink, const Rect& r, const Quad* quad) {
  const auto& box = ink.box;
  if (!(std::min(r[2], box[2]) - std::max(r[0], box[0]) > kInsideTolerance &&
        std::min(r[3], box[3]) - std::max(r[1], box[1]) > kInsideTolerance))
    return false;
  if (ink.upright && !quad) return true;
  const Outline under = intersect(convex_outline(ink.corners), outline_of(quad ? *quad : rect_quad(r)));
  if (under.count < 3) return false;
  const PlanePoint across{-ink.along.y, ink.along.x};
  const auto size = [](std::pair<double, double> range) { return range.second - range.first; };
  return size(extent(under, ink.along)) > kInsideTolerance && size(extent(under, across)) > kInsideTolerance;
}

// A code of a composite font outside all of its codespace ranges (a lone
// byte of a two-byte font) shows the font's missing glyph, drawn as an
// empty box or nothing. Such a glyph that lies under marks by less than
// this share of its ink box (or of its box, where its ink is unknown)
// stays: it is no part of any text, it reaches the mark from outside, and
// removing it would change the page outside the marks. What of it lies
// under a mark shows nothing to read.
constexpr double kStrayGlyphShare = 0.5;

// Whether readers advance the code by different widths: a code of a
// standard Latin font without /Widths that its encoding gives no glyph.
// The page model advances it by nothing, as poppler does; the renderer
// that finds the words to mark advances it by its substitute's missing
// glyph, so the words after it stand elsewhere for the one than for the
// other, and what lies under a mark cannot be told.
bool unmeasured_code(const fonts::PdfFont& font, std::uint32_t code) {
  if (font.kind != fonts::FontKind::Simple || !font.widths.empty() || !font.standard) return false;
  if (*font.standard == fonts::Standard14::Symbol || *font.standard == fonts::Standard14::ZapfDingbats)
    return false;
  return code < font.encoding_text.size() && font.encoding_text[code].empty();
}

// Whether the code shows the missing glyph, and no text.
bool shows_missing_glyph(const fonts::PdfFont& font, const fonts::CodeUnit& unit, std::string_view text) {
  if (font.kind != fonts::FontKind::Composite || font.codespaces.empty()) return false;
  if (std::any_of(font.codespaces.begin(), font.codespaces.end(),
                  [&](const fonts::CodespaceRange& r) { return r.contains(unit.code, unit.length); }))
    return false;
  // Any character but controls and the replacement character of an
  // unmapped code is text to read.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, kReplacement.size()) == kReplacement) {
      i += kReplacement.size() - 1;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F) return false;
  }
  return true;
}

// The share of the glyph's parallelogram that lies under the marks `rects`
// (an overlap of marks counted once per mark, so the share errs high); 1
// for a glyph without area.
double share_under_marks(const GlyphGeometry& glyph, const RewriteContext& context,
                         const std::vector<std::size_t>& rects) {
  const Outline shape = convex_outline(glyph.corners);
  const double whole = area(shape);
  if (!(whole > 0) || !std::isfinite(whole)) return 1;
  double under = 0;
  for (const std::size_t i : rects) {
    const Quad* quad = nullptr;
    if (i < context.mark_quads.size() && !is_upright(context.mark_quads[i])) quad = &context.mark_quads[i];
    const Outline part = intersect(shape, outline_of(quad ? *quad : rect_quad(context.mark_rects[i])));
    if (part.count >= 3) under += area(part);
  }
  return under / whole;
}

// Whether the glyph goes, with the marks it matches: by its ink where its
// outline is known, else by its box.
void decide(const InterpState& state, const RewriteContext& context, const GlyphGeometry& glyph,
            const std::optional<GlyphGeometry>& ink, ShownCode& code) {
  const auto& box = glyph.box;
  if (context.visible_area) {
    if (state.graphics.render_mode == 3 || state.graphics.render_mode == 7) {
      code.remove = true;
    } else {
      code.remove = !is_tiny(box) && !overlaps(box, *context.visible_area);
    }
    return;
  }
  for (std::size_t i = 0; i < context.mark_rects.size(); ++i) {
    const Quad* quad = nullptr;
    if (i < context.mark_quads.size() && !is_upright(context.mark_quads[i])) quad = &context.mark_quads[i];
    const bool hit = ink ? ink_meets_mark(*ink, context.mark_rects[i], quad)
                         : matches_mark(glyph, context.mark_rects[i], quad);
    if (hit) code.rects.push_back(i);
  }
  code.remove = !code.rects.empty();
}

void advance_text(InterpState& state, double tx) {
  state.text_matrix = multiply({1, 0, 0, 1, tx, 0}, state.text_matrix);
}

void record_matched_runs(const InterpState& state, RewriteContext& context, const cos::StringValue& string,
                         const std::vector<ShownCode>& codes, std::uint64_t serial, std::uint64_t element) {
  std::vector<std::size_t> indices;
  for (const auto& code : codes) indices.insert(indices.end(), code.rects.begin(), code.rects.end());
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (auto index : indices) {
    std::size_t i = 0;
    while (i < codes.size()) {
      auto holds = [&](std::size_t k) {
        return std::binary_search(codes[k].rects.begin(), codes[k].rects.end(), index);
      };
      if (!holds(i)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j + 1 < codes.size() && holds(j + 1)) ++j;
      const auto begin = codes[i].start, end = codes[j].end;
      cos::Bytes bytes(string.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                       string.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      MatchedRun run;
      run.text = fonts::PdfFont::decode_text(*state.graphics.font, bytes);
      run.bytes = std::move(bytes);
      run.rect = index;
      run.codes = j - i + 1;
      run.serial = serial;
      run.element = element;
      run.offset = begin;
      context.matched_runs->push_back(std::move(run));
      i = j + 1;
    }
  }
}

}  // namespace

// The adjustment is written as exactly as a number reads back: the text
// after a removed glyph must land where it was, and a renderer that places
// glyphs at fractions of a pixel moves one by a whole fraction, and changes
// its antialiasing, for the smallest error across a boundary.
void push_adjustment(cos::Array& array, double number) {
  if (number == 0) return;
  const auto exact = [](double value) {
    if (!std::isfinite(value)) return cos::Object::integer(0);
    if (std::fabs(value) < kIntegerLimit && std::trunc(value) == value)
      return cos::Object::integer(static_cast<std::int64_t>(value));
    return cos::Object::real(value);
  };
  if (!array.empty() && array.back().is_number()) {
    array.back() = exact(*array.back().as_number() + number);
    return;
  }
  array.push_back(exact(number));
}

std::optional<content::Operation> show_text(InterpState& state, RewriteContext& context,
                                            const content::Operation& operation, Output& output) {
  auto& g = state.graphics;
  const bool quote = operation.op == "\"";
  const bool apostrophe = operation.op == "'";
  if (quote) {
    const auto& ops = operation.operands;
    if (ops.size() >= 1)
      if (auto n = ops[0].as_number()) g.word_spacing = *n;
    if (ops.size() >= 2)
      if (auto n = ops[1].as_number()) g.char_spacing = *n;
  }
  if (quote || apostrophe) {
    state.line_matrix = multiply({1, 0, 0, 1, 0, -g.leading}, state.line_matrix);
    state.text_matrix = state.line_matrix;
  }
  // The names are the same for every such operation of this content: they
  // are listed once, so that many text operations do not repeat them.
  if (g.type3_without_resources && !state.outcome.type3_resources_used) {
    auto& names = state.outcome.type3_pattern_names;
    names.insert(names.end(), state.pattern_names.begin(), state.pattern_names.end());
    state.outcome.type3_resources_used = true;
  }

  std::vector<const cos::Object*> elements;
  if (!operation.operands.empty()) {
    const auto& last = operation.operands.back();
    if (operation.op == "TJ") {
      if (const auto* array = last.as_array())
        for (const auto& item : *array) elements.push_back(&item);
    } else {
      elements.push_back(&last);
    }
  }

  const bool redaction = !context.visible_area && !context.inspect_only;
  if (g.vertical_font && redaction && !context.mark_rects.empty()) {
    for (const auto* element : elements) {
      const auto* string = element->as_string();
      if (string != nullptr && !string->bytes.empty()) {
        state.outcome.vertical_text = true;
        break;
      }
    }
  }

  const std::uint64_t serial = ++context.text_serial;
  const bool want_runs = context.matched_runs.has_value() && !context.visible_area && !context.inspect_only;
  const fonts::PdfFont& font = g.font ? *g.font : *state.fallback;
  cos::Array rebuilt;
  std::uint64_t removals = 0;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    const auto& element = *elements[index];
    if (auto n = element.as_number()) {
      advance_text(state, -*n / 1000.0 * g.font_size * g.horizontal_scaling);
      push_adjustment(rebuilt, *n);
      continue;
    }
    const auto* string = element.as_string();
    if (string == nullptr) continue;
    const auto bytes = cos::as_bytes(string->bytes);
    std::vector<ShownCode> codes;
    std::string kept;
    std::size_t offset = 0;
    for (const auto& unit : fonts::PdfFont::split_codes(font, bytes)) {
      ShownCode code;
      code.start = offset;
      code.end = offset + unit.length;
      offset = code.end;
      const double w0 = fonts::PdfFont::code_width(font, unit.code);
      if (redaction && !context.mark_rects.empty() && unmeasured_code(font, unit.code))
        state.outcome.unmeasured_text = true;
      const auto ink = context.visible_area ? std::nullopt : ink_box(state, unit.code);
      const GlyphGeometry box = glyph_box(state, unit.code, w0);
      decide(state, context, box, ink, code);
      if (code.remove && !context.visible_area &&
          share_under_marks(ink ? *ink : box, context, code.rects) < kStrayGlyphShare &&
          shows_missing_glyph(font, unit,
                              fonts::PdfFont::decode_text(font, bytes.subspan(code.start, unit.length)))) {
        code.remove = false;
        code.rects.clear();
      }
      code.advance =
          w0 * g.font_size + g.char_spacing + (unit.length == 1 && unit.code == 32 ? g.word_spacing : 0);
      advance_text(state, code.advance * g.horizontal_scaling);
      if (code.remove) {
        if (!kept.empty()) rebuilt.push_back(cos::Object::string(std::exchange(kept, {})));
        if (g.font_size != 0) push_adjustment(rebuilt, -code.advance * 1000.0 / g.font_size);
        ++removals;
      } else {
        kept.append(string->bytes, code.start, code.end - code.start);
      }
      codes.push_back(std::move(code));
    }
    if (!kept.empty()) rebuilt.push_back(cos::Object::string(std::move(kept)));
    if (want_runs)
      record_matched_runs(state, context, *string, codes, serial, operation.op == "TJ" ? index : 0);
  }

  if (removals == 0) return operation;
  if (context.inspect_only) {
    state.outcome.found += removals;
    return operation;
  }
  output.changed = true;
  if (context.stats != nullptr) context.stats->glyphs_removed += removals;
  note_removed_painting(state);
  // The glyphs of a Type 3 font without resources of its own may paint with
  // any of ours.
  if (g.type3_without_resources) {
    auto& names = state.outcome.removed_pattern_names;
    names.insert(names.end(), state.pattern_names.begin(), state.pattern_names.end());
  }
  if (quote) {
    output.ops.push_back(content::Operation::create("Tw", {number_object(g.word_spacing)}));
    output.ops.push_back(content::Operation::create("Tc", {number_object(g.char_spacing)}));
  }
  if (quote || apostrophe) output.ops.push_back(content::Operation::create("T*", {}));
  output.ops.push_back(content::Operation::create("TJ", {cos::Object::array(std::move(rebuilt))}));
  return std::nullopt;
}

}  // namespace vexa::redact::interp
