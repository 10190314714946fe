/*
 * Finds the first character in a comment's visible text that WinAnsi cannot encode, and draws
 * FreeText annotations as Form XObject streams. build_free_text first settles its boxes: the
 * stream's BBox, the border's box inside it and the text box inside that. It then appends to the
 * draft in painting order: callout line, background, border, and last the text, under a clip that
 * lasts to the end of the stream. Lines come from fonts::wrap_helvetica_lines, or from
 * wrap_embedded and Glyphs when an embedded font is given. build_free_text_with_font takes only
 * text that WinAnsi cannot encode, embeds a subset and hands over to build_free_text.
 */
#include "annot/appearance/free_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annot/appearance/caption.hpp"
#include "annot/appearance/shapes.hpp"
#include "annot/appearance/stamps.hpp"
#include "annot/kinds.hpp"
#include "annot/readers.hpp"
#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/program.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "fonts/wrap.hpp"

namespace vexa::annot {
namespace {

// The labels view string literals, which live as long as the program, so an UndrawableChar can
// outlive the dictionary it was found in.
constexpr std::string_view kCommentText = "the comment's text";
constexpr std::string_view kOverlayText = "the redaction's overlay text";
constexpr std::string_view kMeasureLabel = "the measurement label";
constexpr std::string_view kLineCaption = "the line's caption";
constexpr std::string_view kStampByLine = "the stamp's \"By\" line";

// The decoded text of a string stored directly under the key.
std::optional<std::string> direct_text(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  return cos::decode_text_string(value->as_string()->bytes);
}

}  // namespace

std::optional<UndrawableChar> find_undrawable_char(const cos::Dictionary& dict) {
  auto subtype = dict.get_name("Subtype");
  // The names compared below run from 4 bytes (Line) to 8 (FreeText, PolyLine); a new subtype
  // outside that range needs wider bounds here too.
  if (!subtype || subtype->size() < 4 || subtype->size() > 8) return std::nullopt;
  std::optional<std::string> text;
  std::string_view label;
  if (*subtype == "FreeText") {
    text = direct_text(dict, "Contents");
    label = kCommentText;
  } else if (*subtype == "Redact") {
    text = direct_text(dict, "OverlayText");
    label = kOverlayText;
  } else if (*subtype == "Polygon" || *subtype == "PolyLine") {
    text = direct_text(dict, "SVMeasureValue");
    label = kMeasureLabel;
  } else if (*subtype == "Line") {
    // The mere presence of SVMeasureValue decides: when it is not a string the result is none, and
    // the caption is not tried.
    if (dict.contains("SVMeasureValue")) {
      text = direct_text(dict, "SVMeasureValue");
      label = kMeasureLabel;
    } else {
      text = plain_text(dict);
      label = kLineCaption;
    }
  } else if (*subtype == "Stamp") {
    const cos::Object* made = dict.get("SVStamp");
    if (made == nullptr || made->as_bool() != std::optional<bool>(true)) return std::nullopt;
    text = direct_text(dict, "SVByLine");
    label = kStampByLine;
  } else {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  auto c = fonts::first_non_win_ansi(*text);
  if (!c) return std::nullopt;
  return UndrawableChar{label, *c};
}

}  // namespace vexa::annot

namespace vexa::annot::appearance {
namespace {

constexpr Rgb kWhite{1, 1, 1};

template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

bool finite(const Rect& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

// The characters of a UTF-8 text.
std::u32string characters(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&out](char32_t c) { out.push_back(c); });
  return out;
}

// The code and advance (per point of size) of every character of the
// embedded font, the first entry of a character winning.
struct Glyphs {
  // A character missing from the map measures 0 in advance() and is written as code 0 by
  // build_free_text, so layout carries on without an error.
  std::unordered_map<char32_t, fonts::AddedChar> by_char;

  explicit Glyphs(const fonts::AddedTextFont& font) {
    for (const auto& c : font.chars) by_char.try_emplace(c.ch, c);
  }
  double advance(char32_t c) const {
    auto it = by_char.find(c);
    return it == by_char.end() ? 0.0 : it->second.advance;
  }
  double width(std::u32string_view text, double size) const {
    double sum = 0;
    for (char32_t c : text) sum += advance(c);
    return sum * size;
  }
};

bool only_spaces(std::u32string_view line) {
  return std::all_of(line.begin(), line.end(), [](char32_t c) { return cos::is_white_space(c); });
}

// Lines of the text in the embedded font: every paragraph (split at CR LF,
// LF or CR) starts a line and is filled greedily with its words (split at
// single spaces); a word that does not fit closes the line and is laid out
// character by character, so that a word wider than the room breaks between
// characters. Lines holding nothing but white space are dropped where a
// word closes them; an empty paragraph stays an empty line.
std::vector<std::u32string> wrap_embedded(std::u32string_view text, const Glyphs& glyphs, double size,
                                          double room) {
  // With 5 points per character and per space and a room of 20, "ab cdefgh" gives "ab", "cdef" and
  // "gh": the second word would bring the line to 45, so "ab" is closed and the word is cut after
  // 20 points.
  std::vector<std::u32string> lines;
  const double space = glyphs.advance(U' ') * size;
  auto paragraph = [&](std::u32string_view para) {
    std::u32string line;
    double line_width = 0;
    // Kept apart from line.empty(): a leading space yields an empty first word that sets it, so
    // the next word is still joined with a space and the indent survives.
    bool started = false;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = std::min(para.find(U' ', start), para.size());
      const std::u32string_view word = para.substr(start, end - start);
      const double word_width = glyphs.width(word, size);
      const double joined = started ? line_width + space + word_width : word_width;
      if (joined <= room) {
        if (started) line += U' ';
        line += word;
        line_width = joined;
        started = true;
      } else {
        if (started && !only_spaces(line)) lines.push_back(line);
        line.clear();
        line_width = 0;
        started = false;
        for (char32_t c : word) {
          const double w = glyphs.advance(c) * size;
          // The test on `started` puts the first character on the line even when it alone is wider
          // than the room, so no empty line is emitted before it.
          if (started && line_width + w > room) {
            lines.push_back(line);
            line.clear();
            line_width = 0;
          }
          line += c;
          line_width += w;
          started = true;
        }
      }
      if (end >= para.size()) break;
      start = end + 1;
    }
    // The last line is pushed without the white space test, which is how an empty paragraph
    // becomes an empty line.
    lines.push_back(line);
  };
  std::size_t start = 0;
  // The index runs up to text.size() itself so that the rest after the last break is laid out too:
  // "a\n" gives "a" and an empty line, and an empty text gives one empty line.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size()) {
      paragraph(text.substr(start));
      break;
    }
    if (text[i] == U'\n' || text[i] == U'\r') {
      paragraph(text.substr(start, i - start));
      if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// The alignment under Q: 0 left, 1 centre, 2 right; any other value left.
int alignment(const cos::Dictionary& dict) {
  const cos::Object* q = dict.get("Q");
  if (q == nullptr) return 0;
  std::optional<double> value;
  if (auto i = q->as_integer())
    value = static_cast<double>(*i);
  else if (auto r = q->as_real(); r && std::isfinite(*r) && std::trunc(*r) == *r)
    value = *r;
  if (value == 1.0) return 1;
  if (value == 2.0) return 2;
  return 0;
}

// The text box inside an oval or circle drawn in `box`: from RD when it is
// readable (its first two insets applied on both sides, exchanged for a
// quarter turn), else the rectangle inscribed in the shape.
Rect ellipse_text_box(const cos::Dictionary& dict, const Rect& box, BorderShape shape, double border,
                      int turn) {
  // For a quarter turn the box already has its sides exchanged, so the insets must be exchanged
  // with them.
  const auto [bx0, by0, bx1, by1] = box;
  if (auto inset = rect_inset(dict)) {
    double i0 = (*inset)[0], i1 = (*inset)[1];
    if (turn == 90 || turn == 270) std::swap(i0, i1);
    return {bx0 + i0, by0 + i1, bx1 - i0, by1 - i1};
  }
  const double cx = (bx0 + bx1) / 2, cy = (by0 + by1) / 2;
  const double ax = (bx1 - bx0) / 2, ay = (by1 - by0) / 2;
  // Keeps the text box clear of the whole border width plus 1 point.
  const double m = std::max(border, 0.0) + 1;
  double hx, hy;
  if (shape == BorderShape::Oval) {
    // A rectangle whose half sides are the half axes divided by the square root of 2 touches the
    // ellipse with its corners. A 100 x 50 box with border 1 has half axes 50 and 25 and m = 2, so
    // hx is 33.9 and hy 16.3.
    hx = (ax - m) / std::sqrt(2.0);
    hy = (ay - m) / std::sqrt(2.0);
  } else {
    // Shrinks the box in its own proportions until its corners lie on the circle. For 100 x 50 and
    // border 1 the scale is 23 / 55.9 = 0.41, giving half sides of 20.6 and 10.3. The tiny lower
    // bound avoids a division by zero for an empty box.
    const double scale = (std::min(ax, ay) - m) / std::max(std::hypot(ax, ay), 0.000001);
    hx = ax * scale;
    hy = ay * scale;
  }
  // A border thicker than the shape would make the half sides negative; the floor leaves a box
  // about 1 point across around the centre.
  hx = std::max(hx, 0.5);
  hy = std::max(hy, 0.5);
  return {cx - hx, cy - hy, cx + hx, cy + hy};
}

}  // namespace

// The draft is taken by value, so content already written is dropped with it when a later step
// returns none.
std::optional<cos::Stream> build_free_text(const DrawContext& context, Draft draft,
                                           const fonts::AddedTextFont* font) {
  const cos::Dictionary& dict = context.dict();
  const Rect& rect = context.rect;
  if (!finite(rect)) return std::nullopt;

  const TextStyle style = da_text_style(dict);
  if (!std::isfinite(style.size) || style.size <= 0) return std::nullopt;
  const double size = style.size;
  const Rgb border_colour = da_border_colour(dict).value_or(style.colour);
  // border_width falls back to 1, but a FreeText with neither BS nor Border must have no border,
  // hence the check for the keys first.
  const double border = dict.contains("BS") || dict.contains("Border") ? border_width(dict) : 0.0;
  const std::optional<Rgb>& fill = context.colour;
  std::string& out = draft.content;

  const bool callout = dict.contains("CL");
  BorderShape shape = BorderShape::Rectangle;
  int turn = 0;
  Rect bbox = rect;  // the stream's BBox and the box the shapes are drawn in
  Rect box = rect;   // the rectangle or ellipse of the border
  std::vector<double> callout_points;
  if (callout) {
    auto points = read_numbers(dict, "CL");
    auto inset = read_numbers(dict, "RD");
    if (!points || (points->size() != 4 && points->size() != 6)) return std::nullopt;
    if (!inset || inset->size() != 4) return std::nullopt;
    // Written as !(v >= 0) so that NaN is refused along with negative insets. An infinite inset
    // passes here but fails the size test on the box below.
    if (std::any_of(inset->begin(), inset->end(), [](double v) { return !(v >= 0); })) return std::nullopt;
    box = {rect[0] + (*inset)[0], rect[1] + (*inset)[1], rect[2] - (*inset)[2], rect[3] - (*inset)[3]};
    if (box[2] - box[0] < 1 || box[3] - box[1] < 1) return std::nullopt;
    callout_points = std::move(*points);
  } else {
    shape = border_shape(dict);
    turn = quarter_turn(dict.get("SVTextRotate"));
    if (turn != 0) {
      // A turned box is laid out upright at the origin, and the Matrix set at the end carries it
      // onto the Rect. A Rect of 200 x 50 with a turn of 90 is therefore drawn in a BBox of 50 x
      // 200.
      double w = rect[2] - rect[0], h = rect[3] - rect[1];
      if (turn != 180) std::swap(w, h);
      if (w < 1 || h < 1) return std::nullopt;
      bbox = {0, 0, w, h};
      box = bbox;
    }
  }

  if (callout) {
    if (std::any_of(callout_points.begin(), callout_points.end(), [](double v) { return !std::isfinite(v); }))
      return std::nullopt;
    std::string_view ending = "None";
    if (const cos::Object* le = dict.get("LE")) {
      auto name = le->as_name();
      if (!name || !parse_line_ending(*name)) return std::nullopt;
      ending = *name;
    }
    // A callout without a border still needs a visible line, so it gets at least 0.5 points.
    const double line_width = std::max(border, 0.5);
    out += stroke_colour_op(border_colour);
    // The line itself is only stroked; the fill colour is set ahead for the line ending, white
    // when there is no C.
    out += fill_colour_op(fill.value_or(kWhite));
    put(out, "{} w 1 J 1 j\n", fmt_number(line_width));
    for (std::size_t i = 0; i + 1 < callout_points.size(); i += 2)
      put(out, "{} {} {}\n", fmt_number(callout_points[i]), fmt_number(callout_points[i + 1]),
          i == 0 ? "m" : "l");
    out += "S\n";
    const Point tip{callout_points[0], callout_points[1]};
    const Point next{callout_points[2], callout_points[3]};
    if (!line_ending_path(out, ending, tip, next, line_width)) return std::nullopt;
  }

  Rect text_box = box;
  if (shape == BorderShape::Rectangle) {
    const auto [bx0, by0, bx1, by1] = box;
    if (fill)
      put(out, "{}{} {} {} {} re f\n", fill_colour_op(*fill), fmt_number(bx0), fmt_number(by0),
          fmt_number(bx1 - bx0), fmt_number(by1 - by0));
    // The rectangle is moved in by half the border so that the stroke stays inside the box: a
    // border of 2 starts 1 point in and is 2 points narrower and lower. The dash pattern is reset
    // afterwards because it would stay in force for later strokes.
    if (border > 0)
      put(out, "{}{} w\n{}{} {} {} {} re S\n[] 0 d\n", stroke_colour_op(border_colour), fmt_number(border),
          border_dash(dict), fmt_number(bx0 + border / 2), fmt_number(by0 + border / 2),
          fmt_number((bx1 - bx0) - border), fmt_number((by1 - by0) - border));
  } else {
    text_box = ellipse_text_box(dict, box, shape, border, turn);
    if (!finite(text_box) || text_box[2] - text_box[0] < 1 || text_box[3] - text_box[1] < 1)
      return std::nullopt;
    Rect outline{box[0] + border / 2, box[1] + border / 2, box[2] - border / 2, box[3] - border / 2};
    if (shape == BorderShape::Circle) {
      // The circle takes the shorter side as its diameter and stays centred in the box.
      const double cx = (outline[0] + outline[2]) / 2, cy = (outline[1] + outline[3]) / 2;
      const double r = std::min(outline[2] - outline[0], outline[3] - outline[1]) / 2;
      outline = {cx - r, cy - r, cx + r, cy + r};
    }
    // The path is written once for the fill and once for the stroke, since painting with f ends
    // the current path.
    const std::string path = ellipse_path(outline[0], outline[1], outline[2], outline[3]);
    if (fill) put(out, "{}{}f\n", fill_colour_op(*fill), path);
    if (border > 0)
      put(out, "{}{} w\n{}{}S\n[] 0 d\n", stroke_colour_op(border_colour), fmt_number(border),
          border_dash(dict), path);
  }

  // The text, clipped to the text box.
  const std::string text = [&] {
    const cos::Object* contents = dict.get("Contents");
    return contents && contents->as_string() ? cos::decode_text_string(contents->as_string()->bytes)
                                             : std::string();
  }();
  const auto [tx0, ty0, tx1, ty1] = text_box;
  // opacity_gstate adds GS1 under this same condition; the two must stay in step, or the content
  // would name a state that the resources lack.
  if (context.opacities.text != context.opacities.fill) out += "/GS1 gs\n";
  put(out, "{} {} {} {} re W n\nBT\n/{} {} Tf\n{}", fmt_number(tx0), fmt_number(ty0), fmt_number(tx1 - tx0),
      fmt_number(ty1 - ty0), font ? std::string_view(font->resource_name) : std::string_view("Helv"),
      fmt_number(size), fill_colour_op(style.colour));
  const double pad = border + 2;
  // The floor of 1 keeps the wrapping width positive when the padding eats up a narrow box. A text
  // box 100 wide with border 1 has pad 3 and room 94.
  const double room = std::max((tx1 - tx0) - 2 * pad, 1.0);

  // Each line as its width and the string operand that draws it.
  struct Line {
    double width;
    std::string operand;
  };
  std::vector<Line> lines;
  if (font == nullptr) {
    for (const std::string& line : fonts::wrap_helvetica_lines(text, size, room)) {
      const std::string bytes = fonts::encode_win_ansi(line);
      lines.push_back({fonts::helvetica_text_width(line, size), fonts::pdf_literal_string(bytes)});
    }
  } else {
    const Glyphs glyphs(*font);
    for (const std::u32string& line : wrap_embedded(characters(text), glyphs, size, room)) {
      // The embedded font is addressed by four hex digits per character, while Helvetica gets a
      // literal string of WinAnsi bytes. Both branches measure the line with the font that draws
      // it, as the alignment below depends on the width.
      std::string operand = "<";
      for (char32_t c : line) {
        auto it = glyphs.by_char.find(c);
        put(operand, "{:04X}", it == glyphs.by_char.end() ? 0u : unsigned{it->second.code});
      }
      operand += '>';
      lines.push_back({glyphs.width(line, size), std::move(operand)});
    }
  }

  // The first baseline lies 0.9 of the size below the padding and each further one 1.2 lower. In
  // ovals and circles half the spare height is added: 60 high, pad 3, size 10 and two lines leave
  // 54 - 24 = 30, so the text drops by 15. Text that is too tall starts at the top.
  double y = ty1 - pad - 0.9 * size;
  if (shape != BorderShape::Rectangle)
    y -= std::max(0.0, ((ty1 - ty0) - 2 * pad - 1.2 * size * static_cast<double>(lines.size())) / 2);
  // Q counts only in rectangles; text in ovals and circles is centred.
  const int align = shape == BorderShape::Rectangle ? alignment(dict) : 1;
  for (const Line& line : lines) {
    // Lines are dropped once the baseline is more than one size below the text box; a line only
    // partly below it is still drawn and cut by the clip.
    if (ty0 - size > y) break;
    double x = tx0 + pad;
    if (align == 1) x = tx0 + pad + (room - line.width) / 2;
    if (align == 2) x = tx1 - pad - line.width;
    // Tm sets an absolute position, so a line does not depend on where the previous one ended.
    put(out, "1 0 0 1 {} {} Tm {} Tj\n", fmt_number(x), fmt_number(y), line.operand);
    y -= 1.2 * size;
  }
  out += "ET\n";

  if (font == nullptr) {
    draft.resources.set("Font", helv_font());
  } else {
    draft.resources.set("Font", cos::Object::dictionary(font->fonts));
  }
  // bytes() reads only content and text, so moving the resources out in the same call is fine in
  // either order of evaluation.
  cos::Stream stream = new_form_xobject(bbox, draft.bytes(), std::move(draft.resources));
  if (auto matrix = quarter_turn_matrix(turn, rect)) stream.dict.set("Matrix", std::move(*matrix));
  return stream;
}

std::optional<cos::Stream> build_free_text_with_font(cos::Document& document, const cos::Dictionary& dict) {
  auto context = read_context(dict);
  if (!context || context->subtype != "FreeText") return std::nullopt;
  const cos::Object* contents = dict.get("Contents");
  if (contents == nullptr || contents->as_string() == nullptr) return std::nullopt;
  const std::string text = cos::decode_text_string(contents->as_string()->bytes);
  if (text.empty() || !fonts::first_non_win_ansi(text)) return std::nullopt;
  auto face = fonts::builtin_face("Inter", "Regular");
  if (!face) return std::nullopt;
  // Checked before embedding, so that the document is not given a font that could not draw the
  // whole text.
  if (fonts::first_missing_char(face->program, text)) return std::nullopt;
  auto font = fonts::embed_for_added_text(document, cos::Dictionary{}, face->program, text);
  if (!font) return std::nullopt;
  return build_free_text(*context, start_draft(*context), &*font);
}

}  // namespace vexa::annot::appearance
