/*
 * Sets replacement text in lines: it derives the size and spacing from the run being replaced,
 * measures text in the face chosen for it, wraps it and finds the distance between lines.
 * break_lines, widest_line and turned_run_width share measure_text, so the same measurer must go
 * to each of them or wraps and widths disagree. Sizes, spacings and line distances are in text
 * space, while widths, limits and indents are in page units; the scale in the style and the
 * measurer converts between the two. Hard lines end at line feeds only, so carriage returns have
 * to go through normalize_replacement_text first.
 */
#include "edit/paragraphs/paragraph_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "edit/text/cjk_line_breaks.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/text/shaped_show.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit::text::rewrite {
namespace {

// The smallest size and text-to-page scale the rewrite writes with.
constexpr double kMinFontSize = 0.1;
// base_style and line_advance divide by the scale, so it must stay above zero.
constexpr double kMinScale = 1e-6;
// The requested horizontal scale, as a fraction, and line spacing, in font
// sizes, are kept within the request limits (kMinLineSpacing and
// kMaxLineSpacing as they are).
constexpr double kMinHorizontalScale = kMinTextScale / 100;
constexpr double kMaxHorizontalScale = kMaxTextScale / 100;
// Without another measure lines are 1.2 font sizes apart.
constexpr double kDefaultLeading = 1.2;
// A turned paragraph stays this far, in points, from the page box's edge
// and is never wider than the largest page PDF allows.
constexpr double kTurnedMargin = 36;
constexpr double kMaxTurnedWidth = 14400;

// A character that separates words: white space other than the ideographic
// space, which East Asian text treats as a character of its own.
bool separator(char32_t c) { return c != 0x3000 && cos::is_white_space(c); }

// The text direction of a run on the page: the text matrix's x axis through
// the linear part of the CTM.
std::pair<double, double> direction(const PageTextRun& run) {
  const auto& t = run.text_matrix;
  const auto& m = run.ctm;
  return {t[0] * m[0] + t[1] * m[2], t[0] * m[1] + t[1] * m[3]};
}

// Each family takes four places, with bold adding 1 and italic 2: family 1 in bold italic gives 4
// + 3 = 7. A family above 1 starts at 8, so the index stays within 0 to 11.
fonts::Standard14 standard_face(const TextMeasurer& m) {
  const std::size_t family = m.family == 0 ? 0 : m.family == 1 ? 4 : 8;
  const std::size_t index = family + (m.bold ? 1 : 0) + (m.italic ? 2 : 0);
  return *fonts::standard14_from_index(index);
}

// A decoded character with its byte range in the text, `end` exclusive, so pieces can be cut from
// the original bytes without encoding them again.
struct Char {
  char32_t c;
  std::size_t begin;
  std::size_t end;
};

std::vector<Char> chars_of(std::string_view text) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    const std::size_t n = cos::decode_utf8(text, i, c, valid);
    out.push_back({c, i, i + n});
    i += n;
  }
  return out;
}

// True for an empty line as well, which break_lines relies on to place a line's first piece.
bool only_blanks(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' '; });
}

}  // namespace

std::string normalize_replacement_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    const std::size_t n = cos::decode_utf8(text, i, c, valid);
    // The pair has to be taken before the single characters, or CR LF would become two line feeds
    // and add an empty line.
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      i += 2;
      continue;
    }
    if (c == U'\n' || c == U'\r') {
      out += '\n';
    } else if (separator(c)) {
      out += ' ';
    } else {
      // The source bytes are copied rather than `c` encoded again, so a sequence that does not
      // decode passes through unchanged.
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::expected<BaseStyle, Error> base_style(const PageTextRun& run, const TextEditRequest& request) {
  if (!run.state.font) return std::unexpected(Error::message(std::string(msg::kParagraphHasNoFont)));
  BaseStyle style;
  style.font = *run.state.font;
  style.scale = std::max(run.y_scale, kMinScale);
  // A NaN scale would make every later measure NaN.
  if (std::isnan(run.y_scale)) style.scale = kMinScale;
  style.source_font_size = run.state.font_size;
  style.font_size = style.source_font_size;
  if (request.size) {
    // The requested size is in page units and "Tf" takes text space: 12 at a scale of 2 is written
    // as 6.
    const double size = *request.size / style.scale;
    style.font_size = std::isnan(size) ? kMinFontSize : std::max(size, kMinFontSize);
  }
  style.state = run.state;
  // New text is set as tightly as the run's kerning and tracking set it,
  // scaled with the size.
  if (style.source_font_size > 0)
    style.state.char_spacing += tracking_per_glyph(run) * style.font_size / style.source_font_size;
  // A requested spacing replaces the run's spacing and the tracking added above, rather than
  // adding to them.
  if (request.char_spacing) style.state.char_spacing = *request.char_spacing / style.scale;
  if (request.scale) {
    style.state.horizontal_scale =
        std::min(std::max(*request.scale / 100, kMinHorizontalScale), kMaxHorizontalScale);
  }
  return style;
}

// Tries the shaped faces, then the source font, then the fallback glyphs, and ends with a standard
// font; the first that applies decides the width. The count returned is of the characters in
// `text` as given, whichever way was taken.
TextWidth measure_text(const TextMeasurer& m, std::string_view text) {
  const auto chars = chars_of(text);
  const auto n = static_cast<double>(chars.size());
  const double factor = m.horizontal_scale * m.scale;
  if (m.shaped) {
    // Shown with word spacing 0 (a justified line's is added on top); a
    // text that can't be shaped fails when it is shown, and is measured
    // plainly until then.
    const ShapedShowStyle style{.family = static_cast<FontFamily>(m.family),
                                .bold = m.bold,
                                .italic = m.italic,
                                .size = m.font_size,
                                .char_spacing = m.char_spacing};
    if (const auto width = shaped_width(style, text, m.right_to_left)) return {*width * factor, chars.size()};
  }
  if (m.source) {
    const bool indic = m.source->font && m.source->font->indic;
    // Indic text is measured in the visual order it is drawn in, and without the kerned words'
    // moves.
    const std::string visual = indic ? indic_to_visual(text) : std::string(text);
    const double kerned = indic ? 0.0 : kerned_width(m.kerns, visual, m.font_size);
    const double width =
        source_font_width(*m.source, visual, m.font_size, m.space_advance, m.char_spacing, m.word_spacing);
    return {(width + kerned) * factor, chars.size()};
  }
  if (m.fallback) {
    // Counting first lets the loop go through the advances once, however long the text is. A
    // character without an advance adds only its character spacing.
    std::unordered_map<char32_t, std::size_t> counts;
    for (const auto& ch : chars) ++counts[ch.c];
    double sum = 0;
    for (const auto& [c, advance] : m.fallback->advances) {
      if (const auto it = counts.find(c); it != counts.end()) {
        sum += static_cast<double>(it->second) * advance * m.font_size;
      }
    }
    return {(m.char_spacing * n + sum) * factor, chars.size()};
  }
  const auto& widths = fonts::standard_widths(standard_face(m));
  double sum = 0;
  // Standard widths are in thousandths of the font size: two characters of width 500 at size 10
  // with a spacing of 1 make 1 * 2 + 10 * 1000 / 1000 = 12 before scaling.
  for (const char byte : fonts::encode_win_ansi(text)) sum += widths[static_cast<unsigned char>(byte)];
  return {(m.char_spacing * n + m.font_size * sum / 1000) * factor, chars.size()};
}

// Fills lines greedily, one hard line per turn of the outer loop, and measures the whole line
// again with each piece added. If "aa bb" fits and "aa bb cc" does not, the result is "aa bb" and
// "cc", the second with a soft break that swallowed 1 blank.
std::expected<std::vector<LayoutLine>, Error> break_lines(std::string_view text, const TextMeasurer& measurer,
                                                          double limit, std::uint64_t budget,
                                                          const LineIndents& indents) {
  std::vector<LayoutLine> out;
  std::uint64_t measured = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const std::string_view hard =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    const auto chars = chars_of(hard);
    // Tells below whether this hard line has already given a line of its own.
    const std::size_t emitted_before = out.size();
    LayoutLine line;
    std::size_t i = 0;
    std::uint64_t trailing = 0;
    while (i < chars.size()) {
      std::uint64_t gap = 0;
      while (i < chars.size() && separator(chars[i].c)) {
        ++gap;
        ++i;
      }
      if (i == chars.size()) {
        trailing = gap;
        break;
      }
      std::size_t end = i;
      while (end < chars.size() && !separator(chars[end].c)) ++end;
      // The word's pieces: cut wherever the East Asian rules allow a wrap.
      std::size_t piece_start = i;
      // The turn with `k` equal to `end` closes the word's last piece, so a word without a
      // permitted break comes out whole.
      for (std::size_t k = i + 1; k <= end; ++k) {
        if (k < end && !may_break_between(chars[k - 1].c, chars[k].c)) continue;
        const std::string_view piece =
            hard.substr(chars[piece_start].begin, chars[k - 1].end - chars[piece_start].begin);
        const bool first_piece = piece_start == i;
        std::string candidate = line.text;
        if (first_piece) candidate.append(gap, ' ');
        candidate.append(piece);
        // The first piece goes in unmeasured. That keeps the blanks before it and leaves a piece
        // wider than the limit whole, instead of wrapping forever.
        if (only_blanks(line.text)) {
          line.text = std::move(candidate);
        } else {
          // The sum runs over the whole text, not per line, since the budget bounds the total
          // work.
          measured += candidate.size();
          if (measured > budget) {
            return std::unexpected(Error::message(msg::text_too_long_to_lay_out(budget)));
          }
          // Only the very first line of the text gets the first indent; a line after a line feed
          // gets the later one.
          const double room = limit - (out.empty() ? indents.first : indents.later);
          if (measure_text(measurer, candidate).width > room) {
            out.push_back(std::move(line));
            // A wrap inside a word swallowed nothing, so blanks are counted only in front of a
            // word's first piece.
            line = LayoutLine{std::string(piece), true, first_piece ? gap : 0};
          } else {
            line.text = std::move(candidate);
          }
        }
        piece_start = k;
      }
      i = end;
    }
    // Trailing blanks are added without measuring, so they may reach past the limit but never
    // cause a wrap.
    line.text.append(trailing, ' ');
    // An empty hard line still gives a line: "a\n\nb" makes three, and "a\n" makes two.
    if (!line.text.empty() || out.size() == emitted_before) out.push_back(std::move(line));
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return out;
}

double widest_line(std::span<const LayoutLine> lines, const TextMeasurer& measurer, double at_least) {
  double widest = at_least;
  for (const auto& line : lines) {
    const double width = measure_text(measurer, line.text).width;
    if (!std::isnan(width) && width > widest) widest = width;
  }
  return widest;
}

double turned_run_width(const PageTextRun& run, const content::Rect& page_box, std::string_view text,
                        const TextMeasurer& measurer, double dx, double dy, double width) {
  constexpr double unlimited = std::numeric_limits<double>::infinity();
  const auto [ux, uy] = direction(run);
  const double length = std::hypot(ux, uy);
  double cos = 1;
  double sin = 0;
  // A direction that is broken or too short to normalise counts as running along the x axis.
  if (std::isfinite(length) && length > 1e-9) {
    cos = ux / length;
    sin = uy / length;
  }
  const double x = run.origin.x + dx;
  const double y = run.origin.y + dy;
  // Distance along the direction until one coordinate meets the margin. On a page from 0 to 612,
  // level text at x = 100 has 612 - 36 - 100 = 476; an axis the text hardly moves along sets no
  // bound.
  const auto room_along = [](double along, double low, double high, double at) {
    if (along > 1e-6) return (high - kTurnedMargin - at) / along;
    if (along < -1e-6) return (low + kTurnedMargin - at) / along;
    return unlimited;
  };
  const double rx = room_along(cos, page_box[0], page_box[2], x);
  const double ry = room_along(sin, page_box[1], page_box[3], y);
  // std::min would pass over a NaN `ry` but return a NaN `rx`, so the first is tested here and the
  // second on the next line.
  const double room = std::isnan(ry) ? rx : std::min(rx, ry);
  const double cap = std::min(std::isnan(room) ? width : std::max(width, room), kMaxTurnedWidth);
  double need = width;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const double line_width =
        measure_text(measurer, text.substr(start, feed == std::string_view::npos ? std::string_view::npos
                                                                                 : feed - start))
            .width;
    if (!std::isnan(line_width)) need = std::max(need, line_width);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  // With a width of 200 and room for 476, a line needing 600 gets 476 and one needing 300 gets
  // 300.
  return std::min(need, cap);
}

std::pair<double, double> line_advance(std::span<const std::vector<std::uint64_t>> rows,
                                       std::span<const PageTextRun> runs, std::optional<double> line_spacing,
                                       const AdvanceStyle& style) {
  if (line_spacing) {
    // fmax and fmin take a NaN spacing to the smallest one.
    const double spacing = std::fmin(std::fmax(*line_spacing, kMinLineSpacing), kMaxLineSpacing);
    return {spacing * style.font_size, spacing};
  }
  if (rows.size() >= 2 && !rows[0].empty() && !rows[1].empty() && rows[0][0] < runs.size() &&
      rows[1][0] < runs.size()) {
    // The origin's offset across the text direction, which is plain y for level text, so turned
    // rows are compared by the distance between their baselines.
    const auto baseline = [](const PageTextRun& run) {
      const auto [ux, uy] = direction(run);
      const double length = std::hypot(ux, uy);
      if (!std::isfinite(length) || length <= 1e-9) return run.origin.y;
      return run.origin.y * (ux / length) - run.origin.x * (uy / length);
    };
    const double p1 = baseline(runs[rows[0][0]]);
    const double p2 = baseline(runs[rows[1][0]]);
    // The page distance goes to text space and grows with the size: baselines at 700 and 688,
    // scale 1, size 10 changed to 12 give 14.4. It is positive when the second row lies below the
    // first.
    const double advance = (p1 - p2) / style.scale * style.font_size / style.source_font_size;
    // A run of size 0 or a broken matrix gives no distance to keep.
    if (std::isfinite(advance)) return {advance, p2};
  }
  // A NaN leading fails this test too and falls to the default, which is 12 for size 10.
  if (style.leading > 0) return {style.leading, 0};
  return {kDefaultLeading * style.font_size, 0};
}

std::optional<double> font_size_before(std::span<const content::Operation> operations, std::size_t count,
                                       std::size_t index) {
  // Clamped so that an index past the end starts at the last operation instead of reading outside
  // the span.
  index = std::min({index, count, operations.size()});
  while (index > 0) {
    const auto& op = operations[--index];
    if (op.op != "Tf") continue;
    // The nearest "Tf" settles the answer even when malformed, because an earlier one is no longer
    // the font in force.
    if (op.operands.size() < 2) return std::nullopt;
    return op.operands[1].as_number();
  }
  return std::nullopt;
}

}  // namespace vexa::edit::text::rewrite
