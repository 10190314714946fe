#include "edit/paragraphs/styled_wrap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"
#include "edit/text/cjk_line_breaks.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/text/source_shaping.hpp"
#include "edit/text/word_kerns.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

constexpr double kMinSize = 0.1;
constexpr double kMinTextScale = 0.000001;
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 10;
// Rows may run this many points past the width they are wrapped to.
constexpr double kWrapTolerance = 0.5;

// White space a row may wrap at: the no-break spaces (U+00A0, U+2007,
// U+202F) are typed to keep their neighbours together.
bool breaks_at(char32_t c) { return c != 0xA0 && c != 0x2007 && c != 0x202F && cos::is_white_space(c); }

const CharCodes& char_codes(SpaceAdvances& spaces, const std::string& name, const fonts::PdfFont& font,
                            char32_t ch) {
  auto& known = spaces.chars[name];
  auto found = known.find(ch);
  if (found == known.end()) {
    find_char_codes(font, std::span<const char32_t>(&ch, 1), known);
    found = known.find(ch);
  }
  return found->second;
}

// Finds the codes of every character of the assignments in its font at
// once, rather than one character at a time as they are measured.
void find_all_char_codes(std::span<const CharFont> chars, const MeasureContext& context) {
  std::unordered_map<std::string, std::vector<char32_t>> by_font;
  for (const auto& assignment : chars) by_font[assignment.font].push_back(assignment.ch);
  for (const auto& [name, font_chars] : by_font) {
    const auto font = context.table.find(name);
    if (font != context.table.end()) find_char_codes(font->second, font_chars, context.spaces.chars[name]);
  }
}

// Whether every word of the text (its stretches between blanks) has codes
// in the font.
bool every_word_encodes(const fonts::PdfFont& font, std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    if (blank > start && !fonts::PdfFont::encode_text(font, text.substr(start, blank - start))) return false;
    start = blank + 1;
  }
  return true;
}

// A Latin letter, digit or sign (or a Latin ligature) that the font gives
// no advance: a glyph the page drew from another font in the same run (a
// ligature's subset beside the text face), so the run's width says nothing
// about this font's glyphs.
bool draws_unmeasured(const fonts::PdfFont& font, std::string_view text, double size, double space) {
  bool unmeasured = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (unmeasured || c <= U' ' || (c >= 0x250 && !(c >= 0xFB00 && c <= 0xFB06))) return;
    std::string character;
    cos::append_utf8(character, c);
    unmeasured = !(text_advance(font, character, size, space, 0, 0) > 0);
  });
  return unmeasured;
}

// How much wider (or narrower) the figures of the run that it showed in
// another subset (figure_font) were than its own font draws them, so
// that its width is measured as the rewrite draws it.
double figures_correction(const PageTextRun& run, const PageFonts& table, const fonts::PdfFont& own,
                          double size, double space, SpaceAdvances& spaces) {
  double correction = 0;
  for (const RunPiece& piece : run.pieces) {
    if (piece.font_resource == run.font_resource) continue;
    const auto other = table.find(piece.font_resource);
    if (other == table.end()) continue;
    const double other_space = cached_space_advance(spaces, piece.font_resource, other->second);
    for (const char c : piece.text) {
      if (figure_font(run, static_cast<unsigned char>(c)) != piece.font_resource) continue;
      const std::string figure(1, c);
      correction += text_advance(other->second, figure, size, other_space, 0, 0) -
                    text_advance(own, figure, size, space, 0, 0);
    }
  }
  return correction;
}

}  // namespace

double cached_space_advance(SpaceAdvances& spaces, const std::string& name, const fonts::PdfFont& font) {
  if (const auto found = spaces.cache.find(name); found != spaces.cache.end()) return found->second;
  const double advance = space_advance(spaces.document, spaces.fonts, font);
  spaces.cache.emplace(name, advance);
  return advance;
}

double baseline_length(const PageTextRun& run) {
  const auto& t = run.text_matrix;
  const auto& m = run.ctm;
  const double length = std::hypot(t[0] * m[0] + t[1] * m[2], t[0] * m[1] + t[1] * m[3]);
  return std::isfinite(length) && length > 1e-9 ? length : run.y_scale;
}

EffectiveFormat effective_format(const PageTextRun& run, const StyleRange* range,
                                 const TextEditRequest& request) {
  EffectiveFormat out;
  out.size = range && range->size ? *range->size : request.size ? *request.size : run.size;
  if (!(out.size >= kMinSize)) out.size = kMinSize;
  out.text_scale = run.y_scale >= kMinTextScale ? run.y_scale : kMinTextScale;
  const auto spacing = range && range->char_spacing ? range->char_spacing : request.char_spacing;
  out.char_spacing = spacing ? *spacing / out.text_scale : run.state.char_spacing;
  const auto scale = range && range->scale ? range->scale : request.scale;
  out.horizontal_scale = scale ? std::clamp(*scale / 100, kMinScale, kMaxScale) : run.state.horizontal_scale;
  out.word_spacing = run.state.word_spacing;
  return out;
}

FitFactors fit_factors(std::span<const PageTextRun> runs, const PageFonts& table,
                       const std::optional<std::string>& font_resource, const RunRanges& ranges,
                       SpaceAdvances& spaces) {
  FitFactors out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto& run = runs[k];
    const auto font = table.find(run.font_resource);
    if (font == table.end()) continue;
    if (font_resource) {
      out[k] = 1;
      continue;
    }
    const auto range = ranges.find(k);
    if (range != ranges.end() && (range->second.font || range->second.font_resource)) {
      out[k] = 1;
      continue;
    }
    const double size = run.state.font ? run.state.font_size : 1;
    const double space = cached_space_advance(spaces, run.font_resource, font->second);
    // With the boxes of its glyph stretches known, the run's glyphs alone
    // are compared with their advances: the room the page puts between its
    // words (justified lines, leaders, gaps drawn as moves) is no reason to
    // draw the new letters wider or narrower.
    const bool by_glyphs = !run.word_boxes.empty() && runs_horizontally(run);
    std::string shown = run.text;
    double width = run.bbox[2] - run.bbox[0];
    if (by_glyphs) {
      std::erase(shown, ' ');
      width = 0;
      for (const auto& box : run.word_boxes) width += box[2] - box[0];
    }
    // A word the font cannot encode measures nothing, which says nothing
    // about how wide the run's glyphs are.
    if (!every_word_encodes(font->second, shown) || draws_unmeasured(font->second, shown, size, space)) {
      out[k] = 1;
      continue;
    }
    // A glyph stretch ends where its last glyph does, before the character
    // spacing that follows it: one spacing a box is not in the boxes.
    const double unboxed = by_glyphs ? static_cast<double>(run.word_boxes.size()) * run.state.char_spacing : 0.0;
    double advance =
        text_advance(font->second, shown, size, space, run.state.char_spacing, run.state.word_spacing) - unboxed;
    advance += figures_correction(run, table, font->second, size, space, spaces);
    advance *= run.state.horizontal_scale;
    const double drawn = advance * baseline_length(run);
    const double factor = drawn > 0 ? width / drawn : 1;
    out[k] = std::isfinite(factor) ? std::clamp(factor, kMinFitFactor, kMaxFitFactor) : 1;
  }
  return out;
}

const PageTextRun& MeasureContext::run_of(std::uint64_t index) const {
  return index < runs.size() ? runs[index] : default_run;
}

const StyleRange* MeasureContext::range_of(std::uint64_t index) const {
  const auto found = ranges.find(index);
  return found == ranges.end() ? nullptr : &found->second;
}

namespace {

// What the words kept with their own kerning (run_kerned_width) add to the
// width of the assignments, piece by piece of one run drawn in its own font.
double kerned_words_width(std::span<const CharFont> chars, const MeasureContext& context) {
  double width = 0;
  for (std::size_t start = 0; start < chars.size();) {
    std::size_t end = start + 1;
    while (end < chars.size() && same_piece(chars[start], chars[end])) ++end;
    const auto piece = chars.subspan(start, end - start);
    start = end;
    const auto& run = context.run_of(piece.front().run);
    if (run.kerned_words.empty() || piece.front().font != run.font_resource) continue;
    const auto format = effective_format(run, context.range_of(piece.front().run), context.request);
    const auto factor = context.factors.find(piece.front().run);
    width += text::run_kerned_width(run, assignments_text(piece), format.size / format.text_scale) *
             format.horizontal_scale * baseline_length(run) *
             (factor == context.factors.end() ? 1.0 : factor->second);
  }
  return width;
}

}  // namespace

double simple_width(std::span<const CharFont> chars, const MeasureContext& context) {
  double width = 0;
  for (const auto& assignment : chars) {
    const auto font = context.table.find(assignment.font);
    if (font == context.table.end()) continue;
    const auto& run = context.run_of(assignment.run);
    const auto format = effective_format(run, context.range_of(assignment.run), context.request);
    const double space = cached_space_advance(context.spaces, assignment.font, font->second);
    const auto& codes = char_codes(context.spaces, assignment.font, font->second, assignment.ch);
    // text_advance of the character alone.
    const double size = format.size / format.text_scale;
    double advance = 0;
    // A blank whose code draws nothing is written as a move by the blank's
    // advance (show_in_source_font), and measured as one.
    if (codes.encoded && (codes.drawn || assignment.ch != ' ')) {
      advance = codes.em * size + static_cast<double>(codes.codes) * format.char_spacing +
                static_cast<double>(codes.blanks) * format.word_spacing;
    } else if (assignment.ch == ' ') {
      advance = blank_move(space, size, format.char_spacing, format.word_spacing);
    }
    const auto factor = context.factors.find(assignment.run);
    width += advance * format.horizontal_scale * baseline_length(run) *
             (factor == context.factors.end() ? 1.0 : factor->second);
  }
  return width + kerned_words_width(chars, context);
}

// Two pieces of one word kerned into each other overlap by at most this
// many sizes; set this far apart or further they are two words.
constexpr double kPieceOverlap = 0.5;
constexpr double kPieceApart = 0.25;
// Their baselines lie at most this many sizes apart (a raised letter).
constexpr double kPieceRise = 0.6;

double word_piece_gap(const PageTextRun& a, const PageTextRun& b) {
  if (!a.glyph_end || !b.glyph_start || !runs_horizontally(a) || !runs_horizontally(b)) return 0;
  const double size = std::max(a.size, b.size);
  if (!(size > 0)) return 0;
  const double gap = b.glyph_start->x - a.glyph_end->x;
  if (!(std::abs(b.origin.y - a.origin.y) < kPieceRise * size)) return 0;
  return gap >= -kPieceOverlap * size && gap < kPieceApart * size ? gap : 0;
}

double piece_gap_before(std::span<const CharFont> chars, std::size_t i, std::span<const PageTextRun> runs) {
  if (i == 0 || i >= chars.size()) return 0;
  const CharFont& a = chars[i - 1];
  const CharFont& b = chars[i];
  if (a.run == b.run || a.run >= runs.size() || b.run >= runs.size() || breaks_at(a.ch) || breaks_at(b.ch)) return 0;
  return word_piece_gap(runs[a.run], runs[b.run]);
}

std::expected<double, Error> measure_assignments(const MeasureContext& context,
                                                 std::span<const CharFont> chars) {
  double width = 0;
  for (std::size_t start = 0; start < chars.size();) {
    std::size_t end = start + 1;
    while (end < chars.size() && same_piece(chars[start], chars[end])) ++end;
    const auto segment = chars.subspan(start, end - start);
    width += piece_gap_before(chars, start, context.runs);
    start = end;
    const auto text = assignments_text(segment);
    auto shaped =
        shape_with_source_face(context.document, context.fonts, segment.front().font, text, &context.faces);
    if (!shaped) return std::unexpected(shaped.error());
    if (!*shaped) {
      width += simple_width(segment, context);
      continue;
    }
    const auto run = segment.front().run;
    const auto format = effective_format(context.run_of(run), context.range_of(run), context.request);
    const auto spaces = static_cast<double>(std::ranges::count(text, ' '));
    width += format.horizontal_scale *
             (format.char_spacing * static_cast<double>(segment.size()) +
              (*shaped)->shaped.advance * format.size / format.text_scale + format.word_spacing * spaces) *
             format.text_scale;
  }
  return width;
}

std::expected<WrappedRows, Error> wrap_rows(std::span<const CharFont> chars, const MeasureContext& context,
                                            double width, const text::rewrite::LineIndents& indents) {
  const double limit = width + kWrapTolerance;
  find_all_char_codes(chars, context);
  WrappedRows out;
  std::vector<CharFont> row;
  // The input index of each assignment of `row`.
  std::vector<std::size_t> row_indexes;
  double row_width = 0;
  std::size_t first = 0;
  std::size_t hard_line = 0;
  bool after_wrap = false;
  std::size_t dropped = 0;

  const auto record = [&](std::size_t end) -> std::expected<void, Error> {
    if (out.rows.size() == kMaxWrappedRows) {
      return std::unexpected(
          Error::message(fmt::format("the replacement text wraps into more than {} rows", kMaxWrappedRows)));
    }
    out.rows.push_back(std::move(row));
    out.row_spans.emplace_back(first, end);
    out.hard_lines.push_back(hard_line);
    out.after_wrap.push_back(after_wrap);
    out.dropped_spaces.push_back(dropped);
    row.clear();
    row_indexes.clear();
    row_width = 0;
    return {};
  };

  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i].ch;
    if (c == '\n') {
      if (auto done = record(i); !done) return std::unexpected(done.error());
      first = i + 1;
      after_wrap = false;
      dropped = 0;
      ++hard_line;
      ++i;
      continue;
    }
    if (c == '\r') {
      ++i;
      continue;
    }
    const bool blank = breaks_at(c);
    std::size_t end = i + 1;
    if (!blank) {
      while (end < chars.size() && !breaks_at(chars[end].ch) &&
             !may_break_between(chars[end - 1].ch, chars[end].ch)) {
        ++end;
      }
    }
    const auto word = chars.subspan(i, end - i);
    auto word_width = measure_assignments(context, word);
    if (!word_width) return std::unexpected(word_width.error());
    const double indent = out.rows.empty() ? indents.first : indents.later;
    if (!blank && !row.empty() && row_width + *word_width > limit - indent) {
      std::size_t trailing = 0;
      while (!row.empty() && breaks_at(row.back().ch)) {
        row.pop_back();
        row_indexes.pop_back();
        ++trailing;
      }
      if (auto done = record(row_indexes.empty() ? first : row_indexes.back() + 1); !done) {
        return std::unexpected(done.error());
      }
      first = i;
      after_wrap = true;
      dropped = trailing;
    }
    for (std::size_t k = i; k < end; ++k) {
      row.push_back(chars[k]);
      row_indexes.push_back(k);
    }
    row_width += *word_width;
    i = end;
  }
  if (!row.empty()) {
    if (auto done = record(chars.size()); !done) return std::unexpected(done.error());
  }
  return out;
}

std::expected<std::vector<double>, Error> row_widths(std::span<const std::vector<CharFont>> rows,
                                                     const MeasureContext& context) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto width = measure_assignments(context, row);
    if (!width) return std::unexpected(width.error());
    out.push_back(*width);
  }
  return out;
}

}  // namespace vexa::edit::text_regions::styled
