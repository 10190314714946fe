#include "edit/text/line_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::edit::text {
namespace {

// The share of their mean advance a bounded line's glyphs may be drawn
// closer than the old line's were.
constexpr double kEdgeSqueeze = 0.012;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The left edge of the first glyph and the right edge of the last.
std::pair<double, double> glyph_extent(const PageTextRun& run) {
  double first = std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  for (const auto& box : run.word_boxes) {
    first = std::min(first, box[0]);
    last = std::max(last, box[2]);
  }
  return {first, last};
}

bool dropped_run(const PageTextRun& run, const DroppedOperations& dropped) {
  return std::any_of(run.operations.begin(), run.operations.end(),
                     [&](std::uint64_t op) { return dropped.contains(op); });
}

// Another show begins on the line's baseline where the line's last glyph
// ends, with a glyph: pdftotext and the program's own reading join the two
// into one word.
bool next_show_touches(const PageTextRun& line, double end, std::span<const PageTextRun> runs,
                       const DroppedOperations& dropped) {
  if (line.text.empty() || is_blank(line.text.back())) return false;
  const double size = std::max(line.size, 1.0);
  for (const auto& other : runs) {
    if (&other == &line || other.word_boxes.empty() || other.text.empty() || is_blank(other.text.front()) ||
        !runs_horizontally(other) || dropped_run(other, dropped)) {
      continue;
    }
    if (std::abs(other.origin.y - line.origin.y) > 0.2 * size) continue;
    const double gap = glyph_extent(other).first - end;
    if (gap > -0.2 * size && gap < 0.1 * size) return true;
  }
  return false;
}

// A bounded line still too wide once its gaps are at their least: drawn
// narrower as a whole (a horizontal scale of at most kExpansion less, which
// keeps every word's shape and their proportions), and what that leaves
// over taken from the spacing of its glyphs, as long as its narrowest word
// (codes advancing `narrowest_code` on average) draws no more than
// kWordSqueeze narrower in all. A line that cannot fit so keeps the closest
// the glyph spacing alone gave (`fallback_squeeze`) and runs on.
void expand_to_fit(LineFit& fit, double start, double limit, double end, double per_code, double scale,
                   double narrowest_code, double fallback_squeeze) {
  const double width = end - start;
  if (!(width > 0) || !(limit > start)) {
    fit.char_spacing -= fallback_squeeze;
    return;
  }
  const double expansion = std::max((limit - start) / width, 1 - kExpansion);
  const double rest = (width * expansion - (limit - start)) / (scale * expansion);
  if (rest <= kLineFitSlack / (scale * expansion)) {
    fit.expansion = expansion;
    return;
  }
  if (per_code > 0.5 && std::isfinite(narrowest_code)) {
    const double squeeze = rest / per_code;
    const double narrowed = 1 - expansion * (1 - squeeze / narrowest_code);
    if (narrowed <= kWordSqueeze) {
      fit.expansion = expansion;
      fit.char_spacing -= squeeze;
      return;
    }
  }
  fit.char_spacing -= fallback_squeeze;
}

}  // namespace

std::optional<LineFrame> line_frame(const PageTextRun& line, std::span<const PageTextRun> runs,
                                    const DroppedOperations& dropped) {
  // A negative size or scale draws the glyphs leftwards from the pen.
  if (line.word_boxes.empty() || !runs_horizontally(line) || !(line.state.font_size > 0) ||
      !(line.state.horizontal_scale > 0)) {
    return std::nullopt;
  }
  const content::Matrix& tm = line.text_matrix;
  const content::Matrix& ctm = line.ctm;
  const double scale = std::hypot(tm[0] * ctm[0] + tm[1] * ctm[2], tm[0] * ctm[1] + tm[1] * ctm[3]) *
                       line.state.horizontal_scale;
  if (!(scale > 1e-9) || !std::isfinite(scale)) return std::nullopt;
  const auto [first, last] = glyph_extent(line);
  if (!std::isfinite(first) || !std::isfinite(last)) return std::nullopt;
  return LineFrame{.pen_start = line.origin.x,
                   .first_glyph = first,
                   .visible_end = last,
                   .scale = scale,
                   .runs_on = next_show_touches(line, last, runs, dropped)};
}

LineFit fit_line(const LineFrame& frame, const SpacedWidth& new_width, const SpacedWidth& old_width,
                 double char_spacing, double given_word_spacing, bool begins_with_blank,
                 double least_word_spacing, std::size_t gaps, double narrowest_code) {
  double word_spacing = given_word_spacing;
  LineFit fit{.start_move = 0, .char_spacing = char_spacing, .word_spacing = word_spacing};
  const double scale = frame.scale;
  double start = frame.pen_start;
  if (!begins_with_blank && std::abs(frame.first_glyph - frame.pen_start) > kLineFitSlack) {
    start = frame.first_glyph;
  }
  if (!new_width || !old_width) {
    fit.start_move = (start - frame.pen_start) / scale;
    return fit;
  }
  const auto end_with = [&](double tc, double tw) {
    return start + (new_width(tc, tw) + fit.gap_move * static_cast<double>(gaps)) * scale * fit.expansion;
  };
  double end = end_with(char_spacing, word_spacing);
  if (frame.centred || frame.keeps_right) {
    start += frame.centred ? ((frame.first_glyph + frame.visible_end) - (start + end)) * 0.5
                           : frame.visible_end - end;
    fit.start_move = (start - frame.pen_start) / scale;
    return fit;
  }
  // A full row of justified text ends where it ended; another line may run
  // on to the edge of the rows around it.
  const double limit = frame.keeps_end ? frame.visible_end : std::max(frame.visible_end, frame.row_edge);
  const double blanks = new_width(char_spacing, word_spacing + 1) - new_width(char_spacing, word_spacing);
  if (frame.keeps_end || (std::isfinite(frame.row_edge) && end > limit + kLineFitSlack)) {
    if (blanks > 0.5) {
      // Twice: a blank written as a move does not shrink below a least gap.
      for (int pass = 0; pass < 2 && std::abs(end - limit) > kLineFitSlack; ++pass) {
        const double wanted = word_spacing + (limit - end) / scale / blanks;
        word_spacing =
            frame.keeps_end || wanted < word_spacing ? std::max(wanted, least_word_spacing) : word_spacing;
        end = end_with(char_spacing, word_spacing);
      }
      fit.word_spacing = word_spacing;
    } else if (gaps > 0 && std::abs(end - limit) > kLineFitSlack) {
      fit.gap_move =
          std::max((limit - end) / scale / static_cast<double>(gaps), least_word_spacing - word_spacing);
      if (!frame.keeps_end) fit.gap_move = std::min(fit.gap_move, 0.0);
      end = end_with(char_spacing, word_spacing);
    }
  }
  if (end > limit + kLineFitSlack) {
    // Too wide: the codes are drawn closer, as close as the old text was
    // drawn in this font at most; a text that would need more runs on (it
    // is longer than the line was).
    const double per_code = new_width(char_spacing + 1, word_spacing) - new_width(char_spacing, word_spacing);
    const double old_codes =
        old_width(char_spacing + 1, given_word_spacing) - old_width(char_spacing, given_word_spacing);
    const double old_tightness = old_codes > 0.5 ? (old_width(char_spacing, given_word_spacing) * scale -
                                                    (frame.visible_end - frame.first_glyph)) /
                                                       scale / old_codes
                                                 : 0.0;
    // A line that must keep its end, or stay short of the rows around it,
    // may also be drawn a little closer than the old one was: its glyphs at
    // most kEdgeSqueeze of their mean advance closer, so its words keep
    // their widths to the eye.
    const bool bounded = frame.keeps_end || std::isfinite(frame.row_edge);
    const double edge_squeeze =
        bounded && per_code > 0.5 ? std::min(kEdgeSqueeze * new_width(char_spacing, word_spacing) / per_code,
                                             kWordSqueeze * narrowest_code)
                                  : 0.0;
    double squeeze = 0;
    if (per_code > 0.5 && std::max(old_tightness, edge_squeeze) > 0) {
      // Twice: a blank written as a move does not shrink below a least gap.
      for (int pass = 0; pass < 2 && end > limit + kLineFitSlack; ++pass) {
        squeeze += (end - limit) / scale / per_code;
        end = end_with(char_spacing - squeeze, word_spacing);
      }
    }
    if (squeeze > 0 && squeeze <= old_tightness * 1.001 && squeeze <= kWordSqueeze * narrowest_code) {
      fit.char_spacing = char_spacing - squeeze;
    } else if (squeeze > 0 && squeeze <= edge_squeeze) {
      fit.char_spacing = char_spacing - squeeze;
    } else if (bounded) {
      expand_to_fit(fit, start, limit, end_with(char_spacing, word_spacing), per_code, scale, narrowest_code,
                    squeeze > 0 ? std::min(squeeze, edge_squeeze) : 0.0);
    }
  } else if (!frame.keeps_end && frame.runs_on && end < frame.visible_end - kLineFitSlack) {
    // The last word goes on in the next show: the line ends where it did,
    // its word gaps wider; a line without a gap moves along.
    const double extra = (frame.visible_end - end) / scale;
    if (blanks > 0.5) {
      fit.word_spacing = word_spacing + extra / blanks;
    } else {
      start += extra * scale;
    }
  }
  fit.start_move = (start - frame.pen_start) / scale;
  return fit;
}

}  // namespace vexa::edit::text
