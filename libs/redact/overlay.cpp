// Drawing the overlay boxes and texts of applied marks.
#include "redact/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "fonts/embed.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::redact {

namespace {

// Automatic text size: this share of the area's height, at most kMaxAutoSize.
constexpr double kAutoSizeShare = 0.7;
constexpr double kMaxAutoSize = 12;
// Text smaller than this is not drawn.
constexpr double kMinTextSize = 2;
// Leading of the rows, in text sizes.
constexpr double kLeading = 1.2;
// Distance of the first baseline below the top of a row, in text sizes.
constexpr double kBaselineDrop = 0.95;
// Inset of left and right aligned text, in points; twice this is the room
// that an automatic size keeps free.
constexpr double kInset = 1;
// The smallest width of one repetition of a repeated text.
constexpr double kMinRepeatWidth = 0.01;
// Every number written must be a real that PDF readers accept: finite and
// within the range of a single-precision float.
constexpr double kMaxWritable = 3.4e38;

bool writable(double value) { return std::isfinite(value) && std::abs(value) <= kMaxWritable; }

struct Face {
  std::string_view resource;
  fonts::Standard14 font;
};

Face face_of(OverlayFont font) {
  switch (font) {
    case OverlayFont::TimesRoman:
      return {"SVTimes", fonts::Standard14::TimesRoman};
    case OverlayFont::Courier:
      return {"SVCour", fonts::Standard14::Courier};
    case OverlayFont::Helvetica:
      break;
  }
  return {"SVHelv", fonts::Standard14::Helvetica};
}

RedactError refused() { return RedactError::appearance_refused(); }

// a × b for counts, none when it overflows.
std::optional<std::uint64_t> times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

// The path of a slanted quadrilateral's outline, without its painting
// operator.
std::string outline_path(const Quad& quad) {
  const Outline outline = outline_of(quad);
  std::string path;
  for (std::size_t i = 0; i < outline.count; ++i) {
    path += fmt::format("{} {} {} ", format_number(outline.corners[i].x), format_number(outline.corners[i].y),
                        i == 0 ? "m" : "l");
  }
  return path + "h";
}

// The characters of an overlay text as the embedded face draws them: a
// tab as a space.
template <typename F>
void for_each_drawn_char(std::string_view text, F&& f) {
  cos::for_each_code_point(text, [&](char32_t c) { f(c == U'\t' ? U' ' : c); });
}

// The width of a text in the embedded face, in 1/1000 of its size.
double embedded_units(const OverlayFace& face, std::string_view text) {
  double units = 0;
  for_each_drawn_char(text, [&](char32_t c) {
    if (const auto found = face.glyphs.find(c); found != face.glyphs.end())
      units += found->second.second * 1000;
  });
  return units;
}

// A text as a string of the embedded face's two-byte codes.
std::string embedded_string(const OverlayFace& face, std::string_view text) {
  std::string out = "<";
  for_each_drawn_char(text, [&](char32_t c) {
    const auto found = face.glyphs.find(c);
    out += fmt::format("{:04X}", found != face.glyphs.end() ? found->second.first : 0);
  });
  return out + ">";
}

// Draws the overlay text of `mark` in one area, clipped to `clip` (a path;
// the area's rectangle when empty), in the embedded face when there is one.
Result<void> draw_text(const RedactionMark& mark, const Rect& area, const Rgb& colour, std::string& content,
                       AppearanceBudget& budget, const OverlayFace* embedded, std::string_view clip = {}) {
  const double x0 = area[0], y0 = area[1], w = area[2] - area[0], h = area[3] - area[1];
  Face face = face_of(mark.font);
  if (embedded) face.resource = embedded->resource;
  const auto text_width = [&](std::string_view text, double size) {
    return embedded ? embedded_units(*embedded, text) * size / 1000
                    : fonts::standard_text_width(face.font, text, size);
  };
  double total_width = 0;
  if (embedded) {
    total_width = embedded_units(*embedded, mark.overlay_text);
  } else {
    const std::string encoded = fonts::encode_win_ansi(mark.overlay_text);
    const fonts::WidthTable& widths = fonts::standard_widths(face.font);
    for (unsigned char byte : encoded) total_width += widths[byte];
  }

  const bool automatic = !(mark.font_size > 0);
  double size = automatic ? std::min(kAutoSizeShare * h, kMaxAutoSize) : mark.font_size;
  if (automatic) {
    const double text_width = total_width * size / 1000;
    if (text_width > w - 2 * kInset && text_width > 0)
      size = size * std::max(w - 2 * kInset, 0.0) / text_width;
  }
  if (!(size >= kMinTextSize)) return {};

  std::string line = mark.overlay_text;
  std::uint64_t rows = 1;
  if (mark.repeat) {
    const double unit = text_width(mark.overlay_text + " ", size);
    const double columns = std::max(1.0, std::floor((w - 2 * kInset) / std::max(unit, kMinRepeatWidth)));
    const double row_count = std::max(1.0, std::floor(h / (kLeading * size)));
    // Repetition is what can make the content large: its counts are held
    // against the budget before any text is built.
    const auto remaining = static_cast<double>(budget.remaining);
    if (!std::isfinite(columns) || !std::isfinite(row_count) || columns > remaining ||
        row_count > remaining) {
      return std::unexpected(refused());
    }
    const auto count = static_cast<std::uint64_t>(columns);
    rows = static_cast<std::uint64_t>(row_count);
    const std::optional<std::uint64_t> length = times(count, mark.overlay_text.size() + 1);
    if (!length || *length - 1 > budget.remaining) return std::unexpected(refused());
    line.clear();
    line.reserve(static_cast<std::size_t>(*length - 1));
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i > 0) line += ' ';
      line += mark.overlay_text;
    }
  }
  const std::string literal =
      embedded ? embedded_string(*embedded, line) : fonts::pdf_literal_string(fonts::encode_win_ansi(line));
  const std::optional<std::uint64_t> text_bytes = times(literal.size() + 4, rows);
  if (!text_bytes || *text_bytes > budget.remaining) return std::unexpected(refused());

  const double line_width = text_width(line, size);
  double x = 0;
  switch (mark.alignment) {
    case 0:
      x = x0 + kInset;
      break;
    case 2:
      x = area[2] - kInset - line_width;
      break;
    default:
      x = x0 + (w - line_width) / 2;
      break;
  }
  double y = y0 + (kLeading * size * static_cast<double>(rows) + h) / 2 - kBaselineDrop * size;
  if (!writable(line_width) || !writable(x) || !writable(y)) return std::unexpected(refused());

  auto append = [&](std::string_view piece) { return append_within_budget(content, piece, budget); };
  const std::string clip_path =
      clip.empty() ? fmt::format("{} {} {} {} re", format_number(x0), format_number(y0), format_number(w),
                                 format_number(h))
                   : std::string(clip);
  if (auto r = append(fmt::format("q {} W n BT {} {} {} rg /{} {} Tf ", clip_path, format_number(colour[0]),
                                  format_number(colour[1]), format_number(colour[2]), face.resource,
                                  format_number(size)));
      !r) {
    return r;
  }
  for (std::uint64_t row = 0; row < rows; ++row) {
    if (!writable(y)) return std::unexpected(refused());
    if (auto r = append(fmt::format("1 0 0 1 {} {} Tm ", format_number(x), format_number(y))); !r) return r;
    if (auto r = append(literal); !r) return r;
    if (auto r = append(" Tj "); !r) return r;
    y -= kLeading * size;
  }
  return append("ET Q\n");
}

Result<void> draw_mark(const RedactionMark& mark, std::string& content, AppearanceBudget& budget,
                       const OverlayFace* embedded) {
  if (!mark.interior) return {};
  const Rgb& fill = *mark.interior;
  const bool finite = std::all_of(fill.begin(), fill.end(), writable) &&
                      std::all_of(mark.areas.begin(), mark.areas.end(), [](const Rect& area) {
                        return std::all_of(area.begin(), area.end(), writable);
                      });
  if (!finite) return std::unexpected(refused());

  auto append = [&](std::string_view piece) { return append_within_budget(content, piece, budget); };
  // The fill colour is written as the mark gives it; readers clamp it.
  if (auto r = append(fmt::format("q {} {} {} rg\n", format_number(fill[0]), format_number(fill[1]),
                                  format_number(fill[2])));
      !r) {
    return r;
  }
  for (std::size_t i = 0; i < mark.areas.size(); ++i) {
    const Rect& area = mark.areas[i];
    const double w = area[2] - area[0], h = area[3] - area[1];
    if (!writable(w) || !writable(h)) return std::unexpected(refused());
    // A slanted mark is painted as its quadrilateral, so that the text
    // beside it stays in view.
    const Quad quad = mark_quad(mark, i);
    const std::string piece = is_upright(quad) ? fmt::format("{} {} {} {} re f\n", format_number(area[0]),
                                                             format_number(area[1]), format_number(w),
                                                             format_number(h))
                                               : outline_path(quad) + " f\n";
    if (auto r = append(piece); !r) return r;
  }
  if (auto r = append("Q\n"); !r) return r;

  if (mark.overlay_text.empty()) return {};
  if (mark.overlay_text.size() > budget.remaining) return std::unexpected(refused());
  if (!writable(mark.font_size) || !std::all_of(mark.text_colour.begin(), mark.text_colour.end(), writable)) {
    return std::unexpected(refused());
  }
  Rgb colour = mark.text_colour;
  for (double& component : colour) component = std::clamp(component, 0.0, 1.0);
  for (std::size_t i = 0; i < mark.areas.size(); ++i) {
    const Quad quad = mark_quad(mark, i);
    if (is_upright(quad)) {
      if (auto r = draw_text(mark, mark.areas[i], colour, content, budget, embedded); !r) return r;
      continue;
    }
    // Along the slanted text when the quadrilateral is a parallelogram,
    // else level in its box; either way inside the painted outline.
    const std::optional<QuadFrame> frame = slanted_frame(quad);
    if (!frame) {
      if (auto r = draw_text(mark, mark.areas[i], colour, content, budget, embedded, outline_path(quad)); !r)
        return r;
      continue;
    }
    const Matrix& m = frame->matrix;
    if (!std::all_of(m.begin(), m.end(), writable)) return std::unexpected(refused());
    if (auto r = append_within_budget(content,
                                      fmt::format("q {} {} {} {} {} {} cm\n", format_number(m[0]),
                                                  format_number(m[1]), format_number(m[2]), format_number(m[3]),
                                                  format_number(m[4]), format_number(m[5])),
                                      budget);
        !r)
      return r;
    if (auto r = draw_text(mark, Rect{0, 0, frame->width, frame->height}, colour, content, budget, embedded);
        !r)
      return r;
    if (auto r = append_within_budget(content, "Q\n", budget); !r) return r;
  }
  return {};
}

}  // namespace

std::string format_number(double value) {
  std::string text = fmt::format("{:.3f}", value);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

Result<void> append_within_budget(std::string& content, std::string_view piece, AppearanceBudget& budget) {
  if (piece.size() > budget.remaining) return std::unexpected(refused());
  content.append(piece);
  budget.remaining -= piece.size();
  return {};
}

std::optional<OverlayFace> embed_overlay_face(cos::Document& document, std::span<const PageGroup> groups,
                                              std::span<const std::uint8_t> program) {
  // Every text drawn, and the space a repeated text is joined with.
  std::string text = " ";
  for (const PageGroup& group : groups)
    for (const RedactionMark& mark : group.marks)
      if (mark.interior && !mark.overlay_text.empty())
        for_each_drawn_char(mark.overlay_text, [&](char32_t c) { cos::append_utf8(text, c); });
  if (text.size() == 1 || program.empty()) return std::nullopt;
  auto embedded = fonts::embed_for_added_text(document, cos::Dictionary{}, program, text);
  if (!embedded) return std::nullopt;
  OverlayFace face{std::string(kOverlayFontResource), embedded->font, {}};
  for (const fonts::AddedChar& c : embedded->chars) face.glyphs.emplace(c.ch, std::pair{c.code, c.advance});
  return face;
}

Result<std::vector<std::pair<std::size_t, std::string>>> draw_overlay(std::span<const PageGroup> groups,
                                                                      AppearanceBudget& budget,
                                                                      const OverlayFace* face) {
  std::vector<std::pair<std::size_t, std::string>> pages;
  for (const PageGroup& group : groups) {
    std::string content;
    for (const RedactionMark& mark : group.marks) {
      if (auto drawn = draw_mark(mark, content, budget, face); !drawn) return std::unexpected(drawn.error());
    }
    if (!content.empty()) pages.emplace_back(group.page, std::move(content));
  }
  return pages;
}

}  // namespace vexa::redact
