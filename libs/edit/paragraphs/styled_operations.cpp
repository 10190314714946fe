#include "edit/paragraphs/styled_operations.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraph_marks.hpp"
#include "edit/paragraphs/paragraph_placement.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "edit/paragraphs/styled_write.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/covering_text.hpp"
#include "edit/text/line_emission.hpp"
#include "edit/text/text_emission.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

using content::Matrix;
using content::Operation;
using text::number_operand;
using text::string_operand;

constexpr double kMinTextScale = 0.000001;

// a × b in the row-vector convention: the matrix that maps by a, then by b.
Matrix multiply(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

Operation numbers(std::string_view op, std::initializer_list<double> values) {
  std::vector<cos::Object> operands;
  for (const double v : values) operands.push_back(number_operand(v));
  return Operation::create(op, std::move(operands));
}

Operation matrix_operation(const Matrix& m, std::string_view op) {
  return numbers(op, {m[0], m[1], m[2], m[3], m[4], m[5]});
}

Operation rgb(std::string_view op, const std::array<double, 3>& c) { return numbers(op, {c[0], c[1], c[2]}); }

double text_scale_of(const PageTextRun& run) { return std::max(run.y_scale, kMinTextScale); }

// The operations that show `shown` in `font` (show_in_source_font): a tab
// draws as a blank, since fonts rarely have a code for it.
std::expected<std::vector<Operation>, Error> show_operations(const fonts::PdfFont& font,
                                                             std::string_view shown, double size,
                                                             double space_advance, double char_spacing,
                                                             double word_spacing,
                                                             const text::WordKerns* kerns = nullptr) {
  std::string blanked(shown);
  std::ranges::replace(blanked, '\t', ' ');
  return text::show_in_source_font(font, blanked, size, space_advance, char_spacing, word_spacing,
                                   kLeastBlankMove, kerns);
}

// What a segment is drawn with once its range and the request are applied.
struct SegmentStyle {
  double size = 0;  // text space
  double char_spacing = 0;
  double horizontal_scale = 1;
  std::vector<Operation> fill;
  std::array<double, 3> color = {0, 0, 0};
};

SegmentStyle segment_style(const PageTextRun& run, const StyleRange* range, const TextEditRequest& request) {
  SegmentStyle s;
  s.size = run_font_size(run, range, request);
  // The spacing and scale the segment was measured with.
  const EffectiveFormat format = effective_format(run, range, request);
  s.char_spacing = format.char_spacing;
  s.horizontal_scale = format.horizontal_scale;
  const auto& color = range && range->color ? range->color : request.color;
  if (color) {
    s.fill = {rgb("rg", *color)};
    s.color = *color;
  } else {
    s.fill = run.state.fill_color;
    s.color = run.color;
  }
  return s;
}

// The glyphs of a shaped segment placed one by one in a "TJ" array: each
// glyph's code is its glyph number (two bytes), its shaped offset moves it
// along and across the baseline, and the spacings apply per character of
// its cluster. Answers the width the glyphs advance in text space.
std::expected<double, Error> shaped_glyphs(std::vector<Operation>& out, const ShapedSegment& segment,
                                           std::string_view text, const fonts::PdfFont& font, double size,
                                           double char_spacing, double word_spacing, double base_rise) {
  const auto& glyphs = segment.shaped.glyphs;
  if (glyphs.size() > kMaxShapedSegmentGlyphs) {
    return std::unexpected(Error::message(std::string(msg::kShapedGlyphLimit)));
  }
  std::set<std::uint32_t> clusters;
  for (const auto& g : glyphs) clusters.insert(g.cluster);
  auto cluster_end = [&](std::uint32_t c) -> std::size_t {
    const auto next = clusters.upper_bound(c);
    return next == clusters.end() ? text.size() : std::min<std::size_t>(*next, text.size());
  };

  cos::Array pending;
  auto flush = [&] {
    if (pending.empty()) return;
    out.push_back(Operation::create("TJ", {cos::Object::array(std::move(pending))}));
    pending = cos::Array();
  };
  double rise = base_rise;
  double current = 0;   // thousandths of the size
  double advanced = 0;  // shaped advances so far, em
  double pen = 0;       // spacing so far, text space
  std::optional<std::uint32_t> last_cluster;
  for (const auto& g : glyphs) {
    const double glyph_rise = g.y_offset * size + base_rise;
    if (std::abs(glyph_rise - rise) > 1e-9) {
      flush();
      out.push_back(Operation::create("Ts", {number_operand(glyph_rise)}));
      rise = glyph_rise;
    } else if (pending.size() >= kMaxTjElements - 1) {
      flush();
    }
    const double target = ((g.x_offset + advanced) * size + pen) * 1000 / size;
    if (std::abs(current - target) > 0.000001) {
      pending.push_back(number_operand(current - target));
      current = target;
    }
    const std::string code = {static_cast<char>((g.glyph >> 8) & 0xFF), static_cast<char>(g.glyph & 0xFF)};
    pending.push_back(cos::Object::string(code, true));
    // A viewer adds the character spacing after every glyph itself.
    current += fonts::PdfFont::code_width(font, g.glyph & 0xFFFF) * 1000 + char_spacing * 1000 / size;
    advanced += g.x_advance;
    if (last_cluster != g.cluster) {
      last_cluster = g.cluster;
      const std::size_t begin = std::min<std::size_t>(g.cluster, text.size());
      std::size_t characters = 0;
      std::size_t blanks = 0;
      cos::for_each_code_point(text.substr(begin, cluster_end(g.cluster) - begin), [&](char32_t c) {
        ++characters;
        if (c == U' ') ++blanks;
      });
      pen += char_spacing * static_cast<double>(characters) + word_spacing * static_cast<double>(blanks);
    }
  }
  flush();
  if (std::abs(rise - base_rise) > 1e-9) out.push_back(Operation::create("Ts", {number_operand(base_rise)}));
  return size * segment.shaped.advance + pen;
}

}  // namespace

double run_font_size(const PageTextRun& run, const StyleRange* range, const TextEditRequest& request) {
  double points = run.size;
  if (range && range->size) {
    points = *range->size;
  } else if (request.size) {
    points = *request.size;
  }
  return std::max(points, 0.1) / text_scale_of(run);
}

double last_line_pitch(const TextBlock& block, std::span<const PageTextRun> runs) {
  auto first_y = [&](std::size_t line) -> std::optional<double> {
    if (line >= block.rows.size() || block.rows[line].empty() || block.rows[line][0] >= runs.size()) {
      return std::nullopt;
    }
    return runs[block.rows[line][0]].origin.y;
  };
  for (std::size_t i = block.rows.size(); i >= 2; --i) {
    const auto a = first_y(i - 2);
    const auto b = first_y(i - 1);
    if (!a || !b) continue;
    const double d = std::abs(*a - *b);
    if (d != 0 && !std::isnan(d)) return d;
  }
  const double size = !block.lines.empty() && block.lines[0] < runs.size() ? runs[block.lines[0]].size : 0;
  return size * 1.5;
}

std::optional<content::Rect> runs_box(std::span<const std::uint64_t> line,
                                      std::span<const PageTextRun> runs) {
  std::optional<content::Rect> box;
  for (const std::uint64_t r : line) {
    if (r >= runs.size()) continue;
    const auto& b = runs[r].bbox;
    if (!box) {
      box = b;
    } else {
      box = content::Rect{std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
                          std::max((*box)[3], b[3])};
    }
  }
  return box;
}

std::optional<content::Rect> drawn_runs_box(std::span<const std::uint64_t> line,
                                            std::span<const PageTextRun> runs) {
  std::optional<content::Rect> box;
  for (const std::uint64_t r : line) {
    if (r >= runs.size()) continue;
    const content::Rect b = drawn_box(runs[r]);
    box = box ? content::Rect{std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
                              std::max((*box)[3], b[3])}
              : b;
  }
  return box;
}

double edit_pitch(const TextBlock& block, std::span<const PageTextRun> runs, const TextEditRequest& request) {
  const double p0 = last_line_pitch(block, runs);
  double largest = 0;
  auto consider = [&](double v) {
    if (!std::isnan(v)) largest = std::max(largest, v);
  };
  if (!block.lines.empty() && block.lines[0] < runs.size()) consider(runs[block.lines[0]].size);
  for (const std::uint64_t r : block.lines) {
    if (r < runs.size()) consider(runs[r].size);
  }
  for (const auto& range : request.ranges) {
    if (range.size) consider(*range.size);
  }
  double pitch = p0;
  if (request.size || request.line_spacing) {
    const double ls = std::clamp(request.line_spacing.value_or(1.5), kMinLineSpacing, kMaxLineSpacing);
    pitch = std::max(p0, request.size.value_or(largest) * ls);
  }
  return std::max(pitch, largest * 1.2);
}

namespace {

// One segment of a row drawn from its shaped glyphs in the font made for
// them; its advance in page units along the line.
std::expected<double, Error> shaped_segment(std::vector<Operation>& out, const RowsInput& input, const SegmentKey& key,
                                            const ShapedSegment& shaped, const std::string& text,
                                            const SegmentStyle& style, const PageTextRun& run, StateSnapshot& state,
                                            const Matrix& tm) {
  // Each glyph reads back as its share of the text through the font's
  // ToUnicode map, the glyphs shown left to right as they are seen.
  // A left-to-right segment also gets its text as the replacement
  // text of a span. A right-to-left one doesn't: readers take the
  // span's text as laid out left to right and turn it around with
  // the rest of the line, so it would read back reversed, whereas the
  // glyphs' shares (given for that turn) read back as written. Only
  // where it has vowel marks or points does it keep the span: readers
  // put marks shown as glyphs of their own away from their letters.
  const bool spanned = !shaped_right_to_left(shaped, text) ||
                       std::ranges::any_of(code_points(text), is_combining_mark);
  if (spanned) {
    cos::Dictionary span_properties;
    span_properties.set("ActualText", cos::Object::string(cos::encode_text_string(text)));
    out.push_back(Operation::create(
        "BDC", {cos::Object::name("Span"), cos::Object::dictionary(std::move(span_properties))}));
  }
  if (!std::isfinite(1000 / style.size)) {
    return std::unexpected(Error::message(std::string(msg::kShapedNoSize)));
  }
  const auto name_it = input.shaped_fonts.find(key);
  const cos::Dictionary* font_dict = nullptr;
  cos::ObjectPtr keeper;
  if (name_it != input.shaped_fonts.end()) {
    if (const cos::Object* value = input.fonts.get(name_it->second)) {
      font_dict = as_dictionary(input.document, *value, keeper);
    }
  }
  if (font_dict == nullptr)
    return std::unexpected(Error::message(std::string(msg::kShapedFontMissing)));
  const fonts::PdfFont shaped_font = fonts::pdf::load_font(input.document, *font_dict);
  out.push_back(Operation::create("BT", {}));
  state.font = name_it->second;
  state.horizontal_scale = style.horizontal_scale;
  for (auto& op : text::apply_text_state(state)) out.push_back(std::move(op));
  out.push_back(matrix_operation(tm, "Tm"));
  auto advance = shaped_glyphs(out, shaped, text, shaped_font, style.size,
                               style.char_spacing, run.state.word_spacing, run.state.rise);
  if (!advance) return std::unexpected(std::move(advance.error()));
  out.push_back(Operation::create("ET", {}));
  if (spanned) out.push_back(Operation::create("EMC", {}));
  return *advance * style.horizontal_scale * text_scale_of(run);
}

// Where a justified row's blanks lie: the inner ones (between its first and
// last characters that are not blanks), as indexes into the row.
std::pair<std::size_t, std::size_t> inner_span(std::span<const CharFont> row) {
  std::size_t first = 0;
  while (first < row.size() && row[first].ch == U' ') ++first;
  std::size_t last = row.size();
  while (last > first && row[last - 1].ch == U' ') --last;
  return {first, last};
}

// The room, in page units, each inner blank of row `i` takes on top of its
// own advance so that the row ends at the paragraph's right edge: none
// unless the row is justified, wraps on into the next row (the last row of
// a paragraph or before a line feed keeps its spacing) and is shown
// without shaped segments (whose blanks are glyphs that spacing does not
// move).
double justified_gap(const RowsInput& input, std::size_t i, double room) {
  const auto& rows = input.rows;
  const bool wraps_on = i + 1 < rows.rows.size() && i + 1 < rows.after_wrap.size() && rows.after_wrap[i + 1];
  if (!wraps_on || !(room > 0)) return 0;
  const auto& row = rows.rows[i];
  for (const auto& [key, shaped] : input.shapes.shaped) {
    if (key.first == i) return 0;
  }
  const auto [first, last] = inner_span(row);
  const auto blanks = std::count_if(row.begin() + static_cast<std::ptrdiff_t>(first),
                                    row.begin() + static_cast<std::ptrdiff_t>(last),
                                    [](const CharFont& c) { return c.ch == U' '; });
  if (blanks == 0) return 0;
  const double gap = room / static_cast<double>(blanks);
  return std::isfinite(gap) ? gap : 0;
}

// The operations that show a segment of a justified row whose inner blanks
// take `extra` more (text space): as word spacing where the font draws a
// blank as the one-byte code 32, which readers take for a space, else as a
// move after each such blank. `inner` marks which of the segment's
// characters are inner blanks of the row.
std::expected<std::vector<Operation>, Error> justified_shows(const fonts::PdfFont& font,
                                                             std::span<const CharFont> chars,
                                                             const std::vector<bool>& inner, double size,
                                                             double space, double char_spacing,
                                                             StateSnapshot& state, double extra,
                                                             const text::WordKerns* kerns) {
  const auto blank = fonts::PdfFont::encode_text(font, " ");
  if (blank && text::rewrite::space_is_code_32(font, *blank)) {
    state.word_spacing += extra;
    return show_operations(font, assignments_text(chars), size, space, char_spacing, state.word_spacing, kerns);
  }
  std::vector<Operation> out;
  std::string piece;
  const auto show = [&]() -> std::expected<void, Error> {
    if (piece.empty()) return {};
    auto shows = show_operations(font, piece, size, space, char_spacing, state.word_spacing, kerns);
    if (!shows) return std::unexpected(std::move(shows.error()));
    std::move(shows->begin(), shows->end(), std::back_inserter(out));
    piece.clear();
    return {};
  };
  for (std::size_t k = 0; k < chars.size(); ++k) {
    cos::append_utf8(piece, chars[k].ch);
    if (k < inner.size() && inner[k]) {
      if (auto shown = show(); !shown) return std::unexpected(std::move(shown.error()));
      out.push_back(Operation::create("TJ", {cos::Object::array({number_operand(-1000 * extra / size)})}));
    }
  }
  if (auto shown = show(); !shown) return std::unexpected(std::move(shown.error()));
  return out;
}

// The line under a segment drawn from `at` (x, baseline y, width in page
// units), in the segment's colour.
void underline_operations(std::vector<Operation>& out, const SegmentStyle& style, const PageTextRun& run,
                          const Matrix& page_to_text, double m_scale, const std::array<double, 3>& at) {
  const auto [x, y, width] = at;
  const double points = style.size * text_scale_of(run);
  out.push_back(rgb("RG", style.color));
  out.push_back(numbers("w", {0.06 * points / m_scale}));
  const double line_y = y - 0.12 * points;
  const auto [ax, ay] = apply(page_to_text, x, line_y);
  const auto [bx, by] = apply(page_to_text, x + width, line_y);
  out.push_back(numbers("m", {ax, ay}));
  out.push_back(numbers("l", {bx, by}));
  out.push_back(Operation::create("S", {}));
}

// A run the page draws back over the end of the run before it on its row
// (a circle set over a "c" to make a copyright sign): where it starts and
// where it ends, against the end of that run. The reading puts a blank
// between the two.
struct Overlay {
  double back = 0;
  double forward = 0;
  // How far the mark reaches left of the last word it is set over (the
  // circle round a "c"): the blank before that word takes that much more.
  double lead = 0;
};

// Most glyphs of a run set over the run before it.
constexpr std::size_t kMaxOverlayGlyphs = 2;

double run_end(const PageTextRun& run) { return run.glyph_end ? run.glyph_end->x : run.bbox[2]; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<Overlay> source_overlay(const TextBlock& block, std::span<const PageTextRun> src, std::uint64_t run) {
  for (const auto& row : block.rows) {
    const auto at = std::ranges::find(row, run);
    if (at == row.end() || at == row.begin() || *(at - 1) >= src.size() || run >= src.size()) continue;
    const PageTextRun& before = src[*(at - 1)];
    const PageTextRun& over = src[run];
    // A mark of a glyph or two, drawn from its own start (no blank before
    // it) back over the last glyph of the run before it.
    std::size_t glyphs = 0;
    cos::for_each_code_point(over.text, [&](char32_t) { ++glyphs; });
    if (glyphs == 0 || glyphs > kMaxOverlayGlyphs || over.text.starts_with(' ') || before.text.ends_with(' ')) {
      return std::nullopt;
    }
    const double before_end = run_end(before);
    const bool drawn_back = over.origin.x > before.origin.x && over.origin.x < before_end - 0.15 * over.size &&
                            std::abs(over.origin.y - before.origin.y) < 0.5 * over.size;
    if (!drawn_back) return std::nullopt;
    const double word_start = before.word_boxes.empty() ? over.origin.x : before.word_boxes.back()[0];
    return Overlay{over.origin.x - before_end, run_end(over) - before_end, std::max(word_start - over.origin.x, 0.0)};
  }
  return std::nullopt;
}

// The segments of row `i` (by their first character) that the page drew
// back over the segment before them, with the whole of their own text and
// right after the whole end of that run's text: they are set over it as
// they were, without the blank the reading put before them.
std::map<std::size_t, Overlay> row_overlays(const RowsInput& input, std::size_t i) {
  std::map<std::size_t, Overlay> found;
  const auto& row = input.rows.rows[i];
  const auto src = input.source_runs;
  std::optional<std::pair<std::size_t, std::size_t>> previous;
  for (std::size_t start = 0; start < row.size();) {
    std::size_t end = start + 1;
    while (end < row.size() && same_piece(row[start], row[end])) ++end;
    const std::uint64_t run = row[start].run;
    // Pieces of one word kerned into each other (the raised A of the TeX
    // logo) keep the page's move between them, which the row's measure
    // already holds: no overlay.
    const bool word_piece = piece_gap_before(row, start, input.styled_runs) != 0;
    if (previous && run < src.size() && !word_piece && !input.shapes.shaped.contains(SegmentKey{i, start})) {
      const std::uint64_t before = row[previous->first].run;
      const auto before_text = assignments_text(std::span(row).subspan(previous->first, previous->second));
      const auto own_text = assignments_text(std::span(row).subspan(start, end - start));
      const auto overlay = before < src.size() ? source_overlay(input.block, src, run) : std::nullopt;
      if (overlay && trimmed(own_text) == trimmed(src[run].text) && !trimmed(src[run].text).empty() &&
          trimmed(before_text).ends_with(trimmed(src[before].text)) && !trimmed(src[before].text).empty()) {
        // The lead is taken as a move after the blank before the word.
        Overlay placed = *overlay;
        if (trimmed(before_text).find(' ') == std::string_view::npos) placed.lead = 0;
        found.emplace(start, placed);
      }
    }
    previous = std::pair{start, end - start};
    start = end;
  }
  return found;
}

double overlay_saving(const RowsInput& input, std::size_t i, const std::map<std::size_t, Overlay>& overlays,
                      bool lead_drawn);

// The width row `i` is drawn at: as measured, less what its overlays save
// (a justified row's gaps take up their leads).
double drawn_row_width(const RowsInput& input, std::size_t i, const std::map<std::size_t, Overlay>& overlays,
                       TextAlign align) {
  const double measured = i < input.row_widths.size() ? input.row_widths[i] : 0;
  return measured - overlay_saving(input, i, overlays, align != TextAlign::Justify);
}

std::optional<Overlay> overlay_at(const std::map<std::size_t, Overlay>& overlays, std::size_t start) {
  const auto found = overlays.find(start);
  return found == overlays.end() ? std::nullopt : std::optional(found->second);
}

// The lead the overlay after a segment (starting at `next`) asks before the
// segment's last word, and where that word starts in `chars`; none without
// one.
std::optional<std::pair<double, std::size_t>> overlay_lead(const std::map<std::size_t, Overlay>& overlays,
                                                           std::size_t next, std::span<const CharFont> chars) {
  const auto overlay = overlay_at(overlays, next);
  if (!overlay || !(overlay->lead > 0)) return std::nullopt;
  std::size_t last = chars.size();
  while (last > 0 && chars[last - 1].ch == U' ') --last;
  while (last > 0 && chars[last - 1].ch != U' ') --last;
  if (last == 0) return std::nullopt;
  return std::pair{overlay->lead, last};
}

// The shows of a segment whose last word (from `cut`) stands `move` (text
// space) further on than its blank sets it.
std::expected<std::vector<Operation>, Error> lead_shows(const fonts::PdfFont& font, std::span<const CharFont> chars,
                                                        std::size_t cut, double size, double space,
                                                        double char_spacing, double word_spacing, double move,
                                                        const text::WordKerns* kerns) {
  auto out = show_operations(font, assignments_text(chars.first(cut)), size, space, char_spacing, word_spacing, kerns);
  if (!out) return out;
  out->push_back(Operation::create("TJ", {cos::Object::array({number_operand(-1000 * move / size)})}));
  auto word = show_operations(font, assignments_text(chars.subspan(cut)), size, space, char_spacing, word_spacing,
                              kerns);
  if (!word) return word;
  std::move(word->begin(), word->end(), std::back_inserter(*out));
  return out;
}

// How much narrower row `i` is drawn than it was measured: each overlay
// draws no advance of its own past the run it is set over.
double overlay_saving(const RowsInput& input, std::size_t i, const std::map<std::size_t, Overlay>& overlays,
                      bool lead_drawn) {
  double saving = 0;
  for (const auto& [start, overlay] : overlays) {
    const auto width_it = input.shapes.widths.find(SegmentKey{i, start});
    if (width_it != input.shapes.widths.end()) {
      saving += width_it->second - std::max(0.0, overlay.forward) - (lead_drawn ? overlay.lead : 0.0);
    }
  }
  return saving;
}

}  // namespace

namespace {

// The alignment the request asks for row `i`: its hard line's own, else
// the whole text's; none where it leaves the page's.
std::optional<TextAlign> asked_alignment(const TextEditRequest& request, std::span<const std::size_t> hard_lines,
                                         std::size_t i) {
  const std::size_t hard_line = i < hard_lines.size() ? hard_lines[i] : 0;
  if (hard_line < request.aligns.size() && request.aligns[hard_line] != kInheritAlign) {
    return static_cast<TextAlign>(request.aligns[hard_line]);
  }
  return request.align;
}

}  // namespace

std::expected<std::vector<Operation>, Error> row_operations(RowsInput& input) {
  const TextEditRequest& request = input.request;
  const TextBlock& block = input.block;
  const auto src = input.source_runs;
  if (block.lines.empty() || block.lines[0] >= src.size()) {
    return std::unexpected(Error::message("the paragraph has no source runs"));
  }
  const PageTextRun& first = src[block.lines[0]];
  const Matrix& m = input.governing.ctm;

  std::vector<Operation> out;
  out.push_back(Operation::create("q", {}));
  auto cover = cover_paragraph(block, src, request.cover_color, m);
  if (!cover) return std::unexpected(std::move(cover.error()));
  std::move(cover->begin(), cover->end(), std::back_inserter(out));

  const auto linear_inverse = content::invert_matrix(Matrix{m[0], m[1], m[2], m[3], 0, 0});
  if (!linear_inverse) return std::unexpected(Error::message(std::string(msg::kUneditableSpace)));
  const auto [mx, my] = apply(*linear_inverse, input.dx, input.dy);
  out.push_back(numbers("cm", {1, 0, 0, 1, mx, my}));
  const Matrix working = multiply(Matrix{1, 0, 0, 1, mx, my}, m);

  const std::size_t row_count = input.rows.rows.size();
  auto kept = [&](std::size_t i) { return i < input.kept.size() && input.kept[i]; };
  bool any_kept = false;
  for (std::size_t i = 0; i < row_count; ++i) any_kept = any_kept || kept(i);
  paragraph_mark(out, !any_kept, "BMC");

  const TextAlign detected = kept_alignment(block, src, input.page_middle, first.size);
  const double p0 = last_line_pitch(block, src);
  const bool respace = request.size.has_value() || request.line_spacing.has_value();
  const double ls = std::clamp(request.line_spacing.value_or(1.5), kMinLineSpacing, kMaxLineSpacing);
  auto line_first_run = [&](std::size_t i) -> const PageTextRun* {
    if (i < block.rows.size() && !block.rows[i].empty() && block.rows[i][0] < src.size()) {
      return &src[block.rows[i][0]];
    }
    return nullptr;
  };
  auto line_advance = [&](std::size_t i) {
    if (!respace) return p0;
    if (request.size) return *request.size * ls;
    const PageTextRun* line_run = line_first_run(i);
    return (line_run ? line_run->size : first.size) * ls;
  };
  const auto m_inverse = content::invert_matrix(m);
  const double m_scale = std::max(std::hypot(m[2], m[3]), kMinTextScale);

  const auto scripts = script_offsets(block, src);
  double y = first.origin.y;
  for (std::size_t i = 0; i < row_count; ++i) {
    if (!respace) {
      if (const PageTextRun* line_run = line_first_run(i)) y = line_run->origin.y;
    }
    if (kept(i)) {
      y -= p0;
      continue;
    }
    const auto& row = input.rows.rows[i];
    if (i > 0 && !row.empty()) row_separator(out, input.rows.after_wrap, input.rows.dropped_spaces, i);

    const std::optional<TextAlign> given = asked_alignment(request, input.rows.hard_lines, i);
    const TextAlign align = given.value_or(detected);
    double x = block.rect[0];
    double available = input.width;
    const bool own_room = align != TextAlign::Left && align != TextAlign::Justify && !given && !request.width;
    if (align == TextAlign::Left || align == TextAlign::Justify) {
      // The first row keeps its indent; the others start at the edge of
      // the rows after it.
      x += i == 0 ? input.indents.first : input.indents.later;
    } else if (own_room) {
      // The room a row's glyphs took: the blanks after them show nothing,
      // so a centred row keeps the centre the reader sees. A row past the
      // old ones takes the room of all of them.
      std::optional<content::Rect> box;
      if (i < block.rows.size()) box = drawn_runs_box(block.rows[i], src);
      if (!box) box = drawn_runs_box(block.lines, src);
      const content::Rect own = box.value_or(block.rect);
      x = own[0];
      available = own[2] - own[0];
    }
    const auto overlays = row_overlays(input, i);
    const double row_width = drawn_row_width(input, i, overlays, align);
    if (align == TextAlign::Right) {
      x += available - row_width;
    } else if (align == TextAlign::Center) {
      x += (available - row_width) * 0.5;
    }
    // A row placed in its old row's room, wider than that row was, still
    // stays inside the paragraph's box.
    if (own_room) x = std::max(std::min(x, block.rect[0] + input.width - row_width), block.rect[0]);
    const double gap =
        align == TextAlign::Justify
            ? justified_gap(input, i,
                            std::min(justified_right(block, src), block.rect[0] + available) - x - row_width)
            : 0;
    const auto [inner_first, inner_last] = inner_span(row);

    for (std::size_t start = 0; start < row.size();) {
      std::size_t end = start + 1;
      while (end < row.size() && same_piece(row[start], row[end])) ++end;
      const SegmentKey key{i, start};
      std::span<const CharFont> chars(row.data() + start, end - start);
      const std::optional<Overlay> overlay = overlay_at(overlays, start);
      start = end;

      std::size_t offset = start - chars.size();
      const double resume = overlay ? x + std::max(0.0, overlay->forward) : 0;
      if (overlay) {
        while (!chars.empty() && chars.front().ch == U' ') {
          chars = chars.subspan(1);
          ++offset;
        }
        x += overlay->back;
      } else {
        // Pieces of one word keep the move the page drew between them.
        x += piece_gap_before(row, offset, input.styled_runs);
      }
      const std::uint64_t run_index = chars.front().run;
      const PageTextRun& run = run_index < input.styled_runs.size() ? input.styled_runs[run_index] : first;
      const auto range_it = input.ranges.find(run_index);
      const StyleRange* range = range_it == input.ranges.end() ? nullptr : &range_it->second;
      const std::string& font_name = chars.front().font;
      const auto font_it = input.table.find(font_name);
      if (font_it == input.table.end()) {
        return std::unexpected(Error::message(std::string(msg::kParagraphFontMissing)));
      }
      const SegmentStyle style = segment_style(run, range, request);
      // The item's text after its marker keeps the gap the page gave it.
      if (i == 0 && input.marker && run_index != input.marker->run &&
          (align == TextAlign::Left || align == TextAlign::Justify)) {
        x = std::max(x, input.marker->text_x);
      }
      if (!m_inverse) return std::unexpected(Error::message(std::string(msg::kSingularTransform)));
      Matrix tm = multiply(multiply(run.text_matrix, run.ctm), *m_inverse);
      const auto script = scripts.find(run_index);
      std::tie(tm[4], tm[5]) = apply(*m_inverse, x, y + (script == scripts.end() ? 0.0 : script->second));

      out.push_back(Operation::create("q", {}));
      for (auto& op : text::sync_graphics_state(run.state, input.insertion_state, working)) {
        out.push_back(std::move(op));
      }
      StateSnapshot state = run.state.clone();
      state.font_size = style.size;
      state.char_spacing = style.char_spacing;
      state.fill_color = style.fill;
      const std::string text = assignments_text(chars);
      double width = 0;
      const auto shaped_it = input.shapes.shaped.find(key);
      if (shaped_it != input.shapes.shaped.end()) {
        auto advance = shaped_segment(out, input, key, shaped_it->second, text, style, run, state, tm);
        if (!advance) return std::unexpected(std::move(advance.error()));
        width = *advance;
      } else {
        const auto factor_it = input.factors.find(run_index);
        const double factor = factor_it == input.factors.end() ? 1.0 : factor_it->second;
        state.font = font_name;
        state.horizontal_scale = style.horizontal_scale * factor;
        const double space = cached_space_advance(input.spaces, font_name, font_it->second);
        std::vector<bool> inner(chars.size());
        std::size_t blanks = 0;
        for (std::size_t k = 0; k < chars.size(); ++k) {
          inner[k] = chars[k].ch == U' ' && offset + k >= inner_first && offset + k < inner_last;
          if (inner[k]) ++blanks;
        }
        const double text_width = state.horizontal_scale * text_scale_of(run);
        const auto lead = gap > 0 || !(text_width > kMinTextScale) ? std::nullopt : overlay_lead(overlays, start, chars);
        // Kept words of the run are drawn with their own kerning again.
        const text::WordKerns kerns = font_name == run.font_resource ? text::run_kerns(run) : text::WordKerns{};
        std::expected<std::vector<Operation>, Error> shows =
            lead ? lead_shows(font_it->second, chars, lead->second, style.size, space, style.char_spacing,
                              run.state.word_spacing, lead->first / text_width, &kerns)
            : gap > 0 && blanks > 0 && text_width > kMinTextScale
                ? justified_shows(font_it->second, chars, inner, style.size, space, style.char_spacing, state,
                                  gap / text_width, &kerns)
                : show_operations(font_it->second, text, style.size, space, style.char_spacing,
                                  run.state.word_spacing, &kerns);
        if (!shows) return std::unexpected(std::move(shows.error()));
        out.push_back(Operation::create("BT", {}));
        for (auto& op : text::apply_text_state(state)) out.push_back(std::move(op));
        out.push_back(matrix_operation(tm, "Tm"));
        std::move(shows->begin(), shows->end(), std::back_inserter(out));
        out.push_back(Operation::create("ET", {}));
        const auto width_it = input.shapes.widths.find(key);
        width = width_it == input.shapes.widths.end() ? 0 : width_it->second;
        width += gap > 0 ? gap * static_cast<double>(blanks) : lead ? lead->first : 0.0;
      }

      const auto underline_it = input.underlines.find(run_index);
      if (underline_it != input.underlines.end() ? underline_it->second : request.underline.value_or(false)) {
        underline_operations(out, style, run, *m_inverse, m_scale, {x, y, width});
      }
      out.push_back(Operation::create("Q", {}));
      x = overlay ? resume : x + width;
    }
    y -= line_advance(i);
  }
  paragraph_mark(out, !any_kept, "EMC");
  out.push_back(Operation::create("Q", {}));
  return out;
}

}  // namespace vexa::edit::text_regions::styled
