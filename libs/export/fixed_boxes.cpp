#include "export/fixed_boxes.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"
#include "export/layout/layout.hpp"
#include "fonts/standard14.hpp"

namespace vexa::exporting {
namespace {

// A run taller than this many times its size holds more than one line.
constexpr double kOneLineThickness = 1.8;
// Lines whose middles stand this many times the size apart are two lines.
constexpr double kLinesApart = 0.5;
// Turned runs within this many degrees of a quarter turn are vertical text.
constexpr double kQuarterTolerance = 0.5;
// The share by which the faces readers fall back to may set a text longer
// than Helvetica Bold does (wide faces in bold).
constexpr double kWideSlack = 1.1;
// The advance, in ems, of a character Helvetica Bold has no glyph for.
constexpr double kOtherAdvance = 0.75;
// The same in a usual face.
constexpr double kUsualAdvance = 0.6;
// A line the source sets shorter than this share of its length in a usual
// face is set with narrower letters, down to the least scale in percent.
constexpr double kCondensed = 0.9;
constexpr double kLeastScale = 33.0;
// Narrowed letters aim a little short of the source's length, so that a
// line does not touch the next one where the source's nearly do.
constexpr double kCondensedFit = 0.95;

double advance_of(char32_t c) {
  if (const std::uint16_t width = fonts::standard_glyph_width(fonts::Standard14::HelveticaBold, c); width > 0)
    return width / 1000.0;
  const auto east_asian = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  if (east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH) return 1.0;
  const auto category = u_charType(static_cast<UChar32>(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0.0;
  return kOtherAdvance;
}

}  // namespace

bool holds_one_line(const layout::TextRun& run) {
  const double turn = std::fmod(std::fabs(std::isfinite(run.angle) ? run.angle : 0.0), 180.0);
  const bool vertical = std::fabs(turn - 90.0) < kQuarterTolerance;
  if (!vertical && turn > 0.1 && turn < 179.9) return true;  // a slanted box is one line of the font's height
  if (!std::isfinite(run.size) || !(run.size > 0.0)) return true;
  // A paragraph whose first and last lines stand apart across the text
  // holds several lines, however tightly they are set.
  if (run.first_line && run.last_line) {
    const layout::LineBox& a = *run.first_line;
    const layout::LineBox& b = *run.last_line;
    const double apart =
        vertical ? std::fabs((a.x0 + a.x1) - (b.x0 + b.x1)) / 2.0 : std::fabs((a.y0 + a.y1) - (b.y0 + b.y1)) / 2.0;
    if (apart > kLinesApart * run.size) return false;
  }
  const double thickness = vertical ? run.x1 - run.x0 : run.y1 - run.y0;
  return !std::isfinite(thickness) || thickness < kOneLineThickness * run.size;
}

double wide_text_length(std::string_view text, double size) {
  if (!std::isfinite(size) || !(size > 0.0)) return 0.0;
  double ems = 0.0;
  cos::for_each_code_point(text, [&](char32_t c) { ems += advance_of(c); });
  return ems * size * kWideSlack;
}

double widest_word_length(std::string_view text, double size) {
  if (!std::isfinite(size) || !(size > 0.0)) return 0.0;
  double widest = 0.0;
  double word = 0.0;
  cos::for_each_code_point(text, [&](char32_t c) {
    word = layout::is_white_space(c) ? 0.0 : word + advance_of(c);
    widest = std::max(widest, word);
  });
  return widest * size * kWideSlack;
}

double usual_text_length(std::string_view text, double size, bool bold) {
  if (!std::isfinite(size) || !(size > 0.0)) return 0.0;
  const fonts::Standard14 face = bold ? fonts::Standard14::HelveticaBold : fonts::Standard14::Helvetica;
  double ems = 0.0;
  cos::for_each_code_point(text, [&](char32_t c) {
    const std::uint16_t width = fonts::standard_glyph_width(face, c);
    const double other = advance_of(c);
    ems += width > 0 ? width / 1000.0 : other == kOtherAdvance ? kUsualAdvance : other;
  });
  return ems * size;
}

BoxFit fit_box(const layout::TextRun& run, double length) {
  BoxFit fit{length, 100};
  if (!std::isfinite(length) || !(length > 0.0)) return fit;
  if (!holds_one_line(run)) {
    fit.length = std::max(length, widest_word_length(run.text, run.size));
    return fit;
  }
  const double usual = usual_text_length(run.text, run.size, run.bold);
  if (usual > 0.0 && length < kCondensed * usual) {
    const double percent = std::floor(100.0 * kCondensedFit * length / usual);
    fit.scale = static_cast<int>(std::clamp(percent, kLeastScale, 100.0));
  }
  fit.length = std::max(length, wide_text_length(run.text, run.size) * fit.scale / 100.0);
  return fit;
}

}  // namespace vexa::exporting
