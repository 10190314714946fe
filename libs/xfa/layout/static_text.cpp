/*
 * Resolves a node's font against its inherited style and puts text on the current page as text and
 * line items. draw_value measures the text with flow_text, looks for a shrink factor when it is
 * too tall, lays it out once more in a box enlarged by that factor and scales the runs back.
 * push_runs then hands lines and text to push_item; the first error is returned at once, and items
 * placed before it stay.
 */
#include "xfa/layout/static_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "xfa/layout/page_values.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::layout {
namespace {

constexpr double kMinSize = 1;
constexpr double kMaxSize = 300;
constexpr double kMinScale = 0.01;
constexpr double kMaxScale = 10;
// Boxes lower than this are drawn without fitting.
constexpr double kMinFitHeight = 4;
// Text fits a box when it is at most this much taller.
constexpr double kFitAllowance = 1;
// The shrink factors tried in turn, and the one used when none fits.
constexpr std::array<double, 5> kShrinkFactors = {0.95, 0.9, 0.85, 0.8, 0.75};
constexpr double kLastShrink = 0.7;
// Underlines: below the baseline by this fraction of the size, this thick
// (a fraction of the size, never thinner than kMinUnderline).
constexpr double kUnderlineDrop = 0.1;
constexpr double kUnderlineWidth = 0.06;
constexpr double kMinUnderline = 0.3;

// NaN needs its own test because std::clamp would hand it back unchanged; infinities go to the
// nearer bound.
double clamp_finite(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

bool toggle(Toggle t, bool inherited) {
  if (t == Toggle::On) return true;
  if (t == Toggle::Off) return false;
  return inherited;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The order of the tests decides names that match several: a name with "mono" and "serif" is
// Fixed, and one with "sans" and "serif" is Sans. Unknown names are Sans too. Only ASCII letters
// are lowered, so the result does not depend on the locale.
Family typeface_family(std::string_view typeface) {
  std::string lower(typeface);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (contains(lower, "courier") || contains(lower, "mono")) return Family::Fixed;
  if (contains(lower, "times") || contains(lower, "georgia") || contains(lower, "garamond") ||
      contains(lower, "minion"))
    return Family::Serif;
  if (contains(lower, "serif") && !contains(lower, "sans")) return Family::Serif;
  return Family::Sans;
}

TextFont text_font(const Font& font, const Style& style) {
  TextFont out;
  out.family = typeface_family(font.typeface ? *font.typeface : style.typeface);
  // The bounds apply after the fallback, so an inherited size of 500 also becomes 300.
  out.size = clamp_finite(font.size.value_or(style.size), kMinSize, kMaxSize);
  out.color = font.color.value_or(style.color);
  out.horizontal_scale =
      clamp_finite(font.horizontal_scale.value_or(style.horizontal_scale), kMinScale, kMaxScale);
  out.bold = toggle(font.weight, style.bold);
  out.italic = toggle(font.posture, style.italic);
  out.underline = toggle(font.underline, style.underline);
  return out;
}

ParaSettings para_settings(const Style& style) {
  ParaSettings para;
  para.line_height = style.line_height;
  para.margin_left = style.margin_left;
  para.margin_right = style.margin_right;
  para.space_above = style.space_above;
  para.space_below = style.space_below;
  para.text_indent = style.text_indent;
  para.v_align = style.v_align;
  para.h_align = style.h_align;
  return para;
}

// The resolver holds a reference to the state, so it must not outlive it, and it reads the values
// as they are when it is called.
EmbeddedResolver page_value_resolver(const LayoutState& state) {
  return [&state](std::string_view name, std::size_t budget) { return page_value(state, name, budget); };
}

std::expected<void, XfaError> draw_value(LayoutState& state, const Value& value, const Rect& box,
                                         const TextFont& font, const Style& style) {
  // The span may point into this vector, so it has to live until the last flow_text call.
  std::vector<Paragraph> plain;
  std::span<const Paragraph> paragraphs;
  if (const std::string* text = value.text()) {
    plain = plain_paragraphs(*text);
    paragraphs = plain;
  } else if (const auto* rich = value.rich()) {
    paragraphs = *rich;
  } else {
    return {};
  }

  TextFont fitted_font = font;
  fitted_font.size = clamp_finite(font.size, kMinSize, kMaxSize);
  fitted_font.horizontal_scale = clamp_finite(font.horizontal_scale, kMinScale, kMaxScale);
  const ParaSettings para = para_settings(style);
  const EmbeddedResolver resolver = page_value_resolver(state);

  double factor = 1;
  if (box.h >= kMinFitHeight) {
    ParaSettings top = para;
    top.v_align = 0;
    const auto height_at = [&](double width) {
      return flow_text(paragraphs, Rect{0, 0, width, 0}, top, fitted_font, resolver).height;
    };
    // Instead of shrinking the font, each try enlarges the box, as the text may wrap differently
    // in the wider one. With a box 30 high and three lines of 11.5, the text is 34.5 high against
    // a limit of 31. If it stays at three lines, 0.95 allows 32.58 and 0.9 allows 34.33, both too
    // low, while 0.85 allows 36.29 and is taken; 10 point text then comes out at 8.5.
    if (height_at(std::max(box.w, 1.0)) > box.h + kFitAllowance) {
      // This stays when no factor below fits; it is not tested itself, so the text may still run
      // past the box.
      factor = kLastShrink;
      for (const double f : kShrinkFactors) {
        if (height_at(box.w / f) <= box.h / f + kFitAllowance) {
          factor = f;
          break;
        }
      }
    }
  }

  // The enlarged height lets middle and bottom alignment come out right once the runs are scaled
  // back.
  TextBlock block = flow_text(paragraphs, Rect{box.x, box.y, box.w / factor, std::max(box.h / factor, 0.0)},
                              para, fitted_font, resolver);
  if (factor < 1) {
    // Shrunk towards the box's top-left corner; the horizontal scale stays.
    for (TextRun& run : block.runs) {
      run.x = box.x + (run.x - box.x) * factor;
      run.y = box.y + (run.y - box.y) * factor;
      run.size *= factor;
    }
  }
  return push_runs(state, block.runs);
}

std::expected<void, XfaError> push_runs(LayoutState& state, std::span<const TextRun> runs) {
  for (const TextRun& run : runs) {
    if (run.underline) {
      const TextStyle style{run.size, run.color,  run.horizontal_scale, run.family,
                            run.bold, run.italic, run.underline};
      const double y = run.y + kUnderlineDrop * run.size;
      const double width = text_width(run.text, style);
      // The line spans the whole run, spaces included. At size 10 it is 0.6 thick and 1 below the
      // baseline; at size 4 the computed 0.24 is raised to 0.3.
      LineItem line{run.x,     y,    run.x + width, y, std::max(kUnderlineWidth * run.size, kMinUnderline),
                    run.color, false};
      if (auto placed = push_item(state, std::move(line)); !placed) return placed;
    }
    // Tested after the underline is placed, so underlined spaces still draw their line.
    if (trim(run.text).empty()) continue;
    if (auto placed = push_item(state, run); !placed) return placed;
  }
  return {};
}

}  // namespace vexa::xfa::layout
