#include "edit/text/page_text_runs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "cos/stream_data.hpp"
#include "cos/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/strings.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/form_xobject.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {
namespace {

using content::Matrix;

// How much more one letter may be widened than another between two subsets
// of one face (widths rounded to a thousandth of the size).
constexpr double kOtherFaceSpread = 0.02;

bool is_rtl_letter(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}

bool all_rtl_letters(std::string_view text) {
  bool all = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (is_digit(c) || !is_rtl_letter(c)) all = false;
  });
  return all;
}

bool in_reading_order(const PageTextRun& run) {
  return run.rtl_multi_letter_codes && !run.rtl_single_letter_codes;
}

bool has_non_white(std::string_view text) {
  bool found = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!cos::is_white_space(c)) found = true;
  });
  return found;
}

void widen(content::Rect& box, const content::Rect& add) {
  if (!std::isnan(add[0])) box[0] = std::min(box[0], add[0]);
  if (!std::isnan(add[1])) box[1] = std::min(box[1], add[1]);
  if (!std::isnan(add[2])) box[2] = std::max(box[2], add[2]);
  if (!std::isnan(add[3])) box[3] = std::max(box[3], add[3]);
}

bool within(double a, double b, double tol) { return std::abs(a - b) <= tol; }

// Character and word spacings this close, as a share of the font size,
// are one text state: a writer that sets the stretches of a line in text
// objects of their own gives each the spacing its justification rounded
// to (0.0139 and 0.0173 of an em), which no reader tells apart. A larger
// difference is a spacing of the stretch's own (a tenth of a point at 12
// points moves the end of a line of fifty letters by 5 points), which a
// rewrite of the run in the first stretch's spacing would lose.
constexpr double kSameSpacing = 0.005;

bool same_drawing(const PageTextRun& r, const TextRun& t) {
  return r.block == t.block && r.optional_content == t.optional_content && r.fill_alpha == t.fill_alpha &&
         r.stroke_alpha == t.stroke_alpha && r.blend_mode == t.blend_mode && r.soft_mask == t.soft_mask;
}

std::optional<double> operand(const content::Operation& op, std::size_t i) {
  if (i >= op.operands.size()) return std::nullopt;
  return op.operands[i].as_number();
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Whether the show's cell gaps fall on blanks of its text, in order, with
// word boxes on both sides.
bool cell_gaps_fit(const TextRun& t) {
  std::uint64_t from = 0;
  std::uint64_t boxes = 0;
  for (const CellGap& gap : t.cell_gaps) {
    if (gap.offset < from || gap.offset >= t.text.size() || t.text[gap.offset] != ' ' || gap.boxes <= boxes ||
        gap.boxes >= t.word_boxes.size())
      return false;
    from = gap.offset + 1;
    boxes = gap.boxes;
  }
  return true;
}

// Appends the pieces of one show whose boxes follow `boxes_before` boxes
// of the run: one for the whole show, or one per cell where it moves the
// text on by a wide gap (each after the first with the gap's blank in
// front of it, so that the pieces still spell the run's text).
void push_pieces(PageTextRun& r, const TextRun& t, std::uint64_t boxes_before, bool space) {
  const std::string font = cos::utf8_lossy(t.font_resource);
  if (t.cell_gaps.empty() || !cell_gaps_fit(t)) {
    r.pieces.push_back({t.text, boxes_before + t.word_boxes.size(), space, font});
    return;
  }
  std::uint64_t from = 0;
  for (const CellGap& gap : t.cell_gaps) {
    r.pieces.push_back({t.text.substr(from, gap.offset - from), boxes_before + gap.boxes, space, font});
    from = gap.offset + 1;
    space = true;
  }
  r.pieces.push_back({t.text.substr(from), boxes_before + t.word_boxes.size(), true, font});
}

double spacing_em_of(const TextRun& t) {
  const double em = t.state.font_size != 0 ? t.state.char_spacing / t.state.font_size : 0.0;
  return std::isfinite(em) ? em : 0.0;
}

// Appends T's kerned words to the run's. Where T goes on with the word the
// run's text ends with (`joined`: no blank between, `gap` page units past
// the last glyph's advance), the two pieces are one word, with the gap as
// a move between them and T's moves counted at the run's spacing.
void merge_kerned_words(PageTextRun& r, const TextRun& t, bool joined, double gap) {
  std::size_t taken = 0;
  const auto& m = t.state.ctm;
  const double a = std::hypot(t.text_matrix[0] * m[0] + t.text_matrix[1] * m[2],
                              t.text_matrix[0] * m[1] + t.text_matrix[1] * m[3]);
  const double unit = a * t.state.font_size * t.state.horizontal_scale;
  const std::size_t word_start = r.text.rfind(' ') == std::string::npos ? 0 : r.text.rfind(' ') + 1;
  if (joined && unit != 0 && std::isfinite(gap / unit) && t.state.font_size == r.last_size &&
      r.text.size() > word_start && r.text.size() - word_start < UINT32_MAX) {
    KernedWord word;
    if (!r.kerned_words.empty() && r.kerned_words.back().ends_show) {
      word = std::move(r.kerned_words.back());
      r.kerned_words.pop_back();
    } else {
      word.text = r.text.substr(word_start);
      word.spacing_em = r.last_spacing_em;
    }
    const auto at = static_cast<std::uint32_t>(word.text.size());
    word.moves.emplace_back(at, -1000 * gap / unit);
    const std::size_t blank = t.text.find(' ');
    const std::string head = t.text.substr(0, blank);
    const bool kerned = !t.kerned_words.empty() && t.kerned_words.front().text == head &&
                        (blank != std::string::npos || t.kerned_words.front().ends_show);
    // T's glyphs were set with its own spacing, now counted at the word's.
    const double shift = 1000 * (spacing_em_of(t) - word.spacing_em);
    if (kerned) {
      for (const auto& [offset, number] : t.kerned_words.front().moves)
        word.moves.emplace_back(at + offset, number - shift);
      for (KernedWord::Advance advance : t.kerned_words.front().advances) {
        advance.at += at;
        word.advances.push_back(advance);
      }
      taken = 1;
    }
    word.text += head;
    word.ends_show = blank == std::string::npos && (kerned ? t.kerned_words.front().ends_show : true);
    if (r.kerned_words.size() < kMaxKernedWords) r.kerned_words.push_back(std::move(word));
  } else if (!r.kerned_words.empty()) {
    r.kerned_words.back().ends_show = false;
  }
  for (std::size_t i = taken; i < t.kerned_words.size(); ++i) {
    if (r.kerned_words.size() >= kMaxKernedWords) break;
    r.kerned_words.push_back(t.kerned_words[i]);
  }
  r.last_spacing_em = spacing_em_of(t);
  r.last_size = t.state.font_size;
}

PageTextRun start_run(const TextRun& t, std::uint64_t stream) {
  PageTextRun r;
  r.state = snapshot_state(t.state);
  r.text_object_state = snapshot_state(t.text_object_state);
  r.text_matrix = t.text_matrix;
  r.line_matrix = t.line_matrix;
  const auto& m = t.state.ctm;
  const double c = t.text_matrix[2];
  const double d = t.text_matrix[3];
  r.y_scale = std::hypot(c * m[0] + d * m[2], c * m[1] + d * m[3]);
  r.ctm = m;
  r.origin = t.origin;
  if (!t.state.vertical) {
    r.glyph_start = t.glyph_start;
    r.glyph_end = t.glyph_end;
  }
  r.text_object_operation = t.text_object_operation;
  r.block = t.block;
  r.text = t.text;
  r.word_boxes = t.word_boxes;
  r.narrow_spaces = t.narrow_spaces;
  r.font_resource = cos::utf8_lossy(t.font_resource);
  r.base_font = t.base_font;
  r.operations.push_back(t.operation);
  r.operations.insert(r.operations.end(), t.extra_operations.begin(), t.extra_operations.end());
  r.optional_content = t.optional_content;
  r.blend_mode = t.blend_mode;
  r.soft_mask = t.soft_mask;
  r.fill_alpha = t.fill_alpha;
  r.stroke_alpha = t.stroke_alpha;
  push_pieces(r, t, 0, false);
  r.fallback_font = t.fallback_font;
  if (t.state.encoding_error) r.encoding_error = *t.state.encoding_error;
  r.bbox = t.bbox;
  r.size = t.size;
  r.color = fill_rgb(t.state.fill_color);
  r.local_box = t.local_box;
  r.stream = stream;
  r.soft_break_count = t.soft_break_count;
  r.bold = t.bold;
  r.italic = t.italic;
  r.all_mapped = t.all_mapped;
  r.unread_codes = t.unread_codes;
  r.textless_glyphs = t.textless_glyphs;
  r.hidden_glyphs = t.hidden_glyphs;
  for (const std::uint32_t code : t.unread_glyph_codes) r.unread_glyphs.emplace_back(t.font_resource, code);
  r.tracking_sum = t.tracking_sum;
  r.tracked_glyphs = t.tracked_glyphs;
  r.kerned_words = t.kerned_words;
  r.last_spacing_em = spacing_em_of(t);
  r.last_size = t.state.font_size;
  r.indic = t.indic;
  r.rtl_actual_text = t.rtl_actual_text;
  r.from_actual_text = t.from_actual_text;
  r.rtl_single_letter_codes = t.rtl_single_letter_codes;
  r.rtl_multi_letter_codes = t.rtl_multi_letter_codes;
  r.clips = t.state.render_mode >= 4;
  r.clip = t.state.clip;
  r.soft_break = t.soft_break;
  r.hard_break = t.hard_break;
  return r;
}

// The gap between the glyphs of the run and of T, along T's baseline: the
// moves of a show before its first code and after its last one are no gap
// between glyphs (a show that moves back after its last glyph does not
// stand the next one apart).
// Vertical writing keeps the gap of the line test.
double glyph_gap(const PageTextRun& r, const TextRun& t, double gap) {
  if (!r.glyph_end || t.state.vertical) return gap;
  const RunFrame f = run_frame(t);
  return (f.ux * t.glyph_start.x + f.uy * t.glyph_start.y) - (f.ux * r.glyph_end->x + f.uy * r.glyph_end->y);
}

void merge_into(PageTextRun& r, const TextRun& t, double gap) {
  bool space = false;
  const double wide = glyph_gap(r, t, gap) - t.typical_gap;
  const double em = std::abs(t.state.horizontal_scale) * r.size;
  const bool r_ends = !r.text.empty() && r.text.back() == ' ';
  const bool t_starts = !t.text.empty() && t.text.front() == ' ';
  if (wide > em * t.word_gap) {
    if (!r_ends && !t_starts) {
      r.text += ' ';
      space = true;
    }
  } else if (wide > em * kNarrowSpace && !r_ends && !t_starts && !r.text.empty()) {
    r.narrow_spaces.push_back(r.text.size());
  }
  for (std::uint64_t at : t.narrow_spaces) r.narrow_spaces.push_back(r.text.size() + at);
  const bool joined = !space && !r_ends && !t_starts && !r.text.empty() && !t.text.empty() &&
                      !t.state.vertical && r.glyph_end.has_value() && t.font_resource == r.font_resource;
  merge_kerned_words(r, t, joined, glyph_gap(r, t, gap));
  r.text += t.text;
  if (t.state.vertical) {
    r.glyph_end.reset();
  } else if (r.glyph_end) {
    r.glyph_end = t.glyph_end;
  }
  widen(r.bbox, t.bbox);
  widen(r.local_box, t.local_box);
  const std::uint64_t boxes_before = r.word_boxes.size();
  r.word_boxes.insert(r.word_boxes.end(), t.word_boxes.begin(), t.word_boxes.end());
  push_pieces(r, t, boxes_before, space);
  r.operations.push_back(t.operation);
  r.operations.insert(r.operations.end(), t.extra_operations.begin(), t.extra_operations.end());
  r.all_mapped = r.all_mapped && t.all_mapped;
  r.unread_codes = r.unread_codes > UINT64_MAX - t.unread_codes ? UINT64_MAX : r.unread_codes + t.unread_codes;
  r.textless_glyphs =
      r.textless_glyphs > UINT64_MAX - t.textless_glyphs ? UINT64_MAX : r.textless_glyphs + t.textless_glyphs;
  r.hidden_glyphs =
      r.hidden_glyphs > UINT64_MAX - t.hidden_glyphs ? UINT64_MAX : r.hidden_glyphs + t.hidden_glyphs;
  for (const std::uint32_t code : t.unread_glyph_codes) r.unread_glyphs.emplace_back(t.font_resource, code);
  // A show set with other character spacing than the run's first tracks
  // its glyphs by the difference.
  const double spacing = (t.state.char_spacing - r.state.char_spacing) * static_cast<double>(t.tracked_glyphs);
  r.tracking_sum += t.tracking_sum + (std::isfinite(spacing) ? spacing : 0.0);
  r.tracked_glyphs = r.tracked_glyphs > UINT64_MAX - t.tracked_glyphs ? UINT64_MAX : r.tracked_glyphs + t.tracked_glyphs;
  r.indic = r.indic || t.indic;
  r.from_actual_text = r.from_actual_text || t.from_actual_text;
  r.rtl_single_letter_codes = r.rtl_single_letter_codes || t.rtl_single_letter_codes;
  r.rtl_multi_letter_codes = r.rtl_multi_letter_codes || t.rtl_multi_letter_codes;
  r.clips = r.clips || t.state.render_mode >= 4;
  if (!r.clip || !t.state.clip) {
    r.clip.reset();
  } else if (*r.clip != *t.state.clip) {
    auto& c = *r.clip;
    const auto& o = *t.state.clip;
    c = {std::min(c[0], o[0]), std::min(c[1], o[1]), std::max(c[2], o[2]), std::max(c[3], o[3])};
  }
  if (!r.encoding_error && t.state.encoding_error) r.encoding_error = *t.state.encoding_error;
}

}  // namespace

bool one_text_flow(std::span<const content::Operation> operations,
                   const std::function<std::uint64_t(std::uint64_t)>& stream_of, const TextRun& previous,
                   const TextRun& t) {
  if (t.text_object == previous.text_object) return true;
  const std::uint64_t begin = t.text_object_operation;
  if (begin <= previous.operation || begin >= operations.size()) return false;
  for (std::uint64_t i = previous.operation + 1; i < begin; ++i)
    if (operations[i].op == "ET") return stream_of(i) == stream_of(begin);
  return false;
}

RunFrame run_frame(const TextRun& run) {
  const auto& tm = run.text_matrix;
  const auto& m = run.state.ctm;
  double x;
  double y;
  if (!run.state.vertical) {
    x = tm[0] * m[0] + tm[1] * m[2];
    y = tm[0] * m[1] + tm[1] * m[3];
  } else {
    const double v = run.state.vertical_advance;
    const double sign =
        std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : (std::signbit(v) ? -1.0 : 1.0);
    x = (tm[2] * m[0] + tm[3] * m[2]) * sign;
    y = (tm[2] * m[1] + tm[3] * m[3]) * sign;
  }
  RunFrame f;
  const double len = std::hypot(x, y);
  if (len > 1e-9 && std::isfinite(len)) {
    f.ux = x / len;
    f.uy = y / len;
  }
  f.start = f.ux * run.origin.x + f.uy * run.origin.y;
  f.end = f.ux * run.end.x + f.uy * run.end.y;
  f.across = f.ux * run.origin.y - f.uy * run.origin.x;
  return f;
}

PreviousFrame previous_frame(const TextRun& run) {
  const RunFrame f = run_frame(run);
  return {f.ux, f.uy, f.across, f.end, std::max(run.size, 1.0), run.state.vertical};
}

// A show set off the baseline of the one before it by this many sizes or
// more (a logo's lowered letter, placed by a move of its own) is a piece of
// its own, which a rewrite sets off again; nearer, it shares the run.
constexpr double kOwnBaseline = 0.2;

std::pair<bool, double> continues_line(const PreviousFrame& previous, const TextRun& run, double factor) {
  const RunFrame f = run_frame(run);
  const double size = previous.size;
  const double gap = f.start - previous.end;
  const bool line = std::abs(f.ux - previous.ux) < 0.001 && std::abs(f.uy - previous.uy) < 0.001 &&
                    previous.vertical == run.state.vertical && gap > -size &&
                    std::abs(f.across - previous.across) < kOwnBaseline * size;
  return {line && gap < factor * size, gap};
}

bool same_text_state(const PageTextRun& r, const TextRun& t) {
  if (!same_drawing(r, t)) return false;
  for (int i = 0; i < 4; ++i) {
    if (!within(r.text_matrix[i], t.text_matrix[i], 1e-6)) return false;
  }
  // The CTM's translation may differ: a writer that places each text
  // object of a line by a cm of its own still draws one line, and the
  // line test has found the shows on one baseline.
  for (int i = 0; i < 4; ++i) {
    if (!within(r.ctm[i], t.state.ctm[i], 1e-6)) return false;
  }
  const double tol = std::max(std::abs(t.state.font_size) * kSameSpacing, 1e-6);
  return within(r.state.char_spacing, t.state.char_spacing, tol) &&
         within(r.state.word_spacing, t.state.word_spacing, tol) &&
         within(r.state.horizontal_scale, t.state.horizontal_scale, 1e-6) &&
         within(r.state.rise, t.state.rise, 1e-6) && r.state.fill_color == t.state.fill_color;
}

bool same_font_name(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view n) {
    if (n.size() >= 7 && n[6] == '+' &&
        std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      return n.substr(7);
    }
    return n;
  };
  const auto x = strip(a);
  return !x.empty() && x == strip(b);
}

bool same_font(const TextRun& t, const PageTextRun& r) {
  if (r.font_resource == t.font_resource) return true;
  if (same_font_name(r.base_font, t.base_font)) return true;
  return r.fallback_font && t.fallback_font && *r.fallback_font == *t.fallback_font;
}

bool same_stroke(const PageTextRun& r, const TextGraphicsState& s) {
  const auto m = static_cast<std::uint64_t>(r.state.render_mode);
  const auto n = static_cast<std::uint64_t>(s.render_mode);
  if ((m == 1 || m == 2) && (n == 1 || n == 2)) {
    if (r.state.stroke_color != s.stroke_color || r.state.line_width != s.line_width ||
        r.state.dash != s.dash.array || r.state.dash_phase != s.dash.phase ||
        r.state.line_cap != s.line_cap) {
      return false;
    }
  }
  if (m <= 2 && n <= 2 && m != n) return false;
  return true;
}

// A letter or digit alone: the characters whose widths tell faces apart.
bool lone_letter(std::string_view text) {
  char32_t c = 0;
  bool valid = false;
  return !text.empty() && cos::decode_utf8(text, 0, c, valid) == text.size() && valid &&
         fonts::holds_letter_or_digit(text);
}

// Whether two fonts of one name are two faces of it (the upright, bold and
// italic subsets a writer names alike): the letters and digits both draw
// are not all as much wider in one as in the other. Two subsets of one face
// may round or scale its widths, all alike.
bool other_faces(const fonts::PdfFont& a, const fonts::PdfFont& b) {
  if (a.kind != fonts::FontKind::Simple || b.kind != fonts::FontKind::Simple) return false;
  // A width the font gives the code: from its widths, or from its standard
  // metrics when it has none.
  const auto width_of = [](const fonts::PdfFont& font, std::uint32_t code) -> std::optional<double> {
    if (!font.widths.empty()) {
      const std::uint64_t at = std::uint64_t{code} - font.first_char;
      if (code < font.first_char || at >= font.widths.size() || !font.widths[at]) return std::nullopt;
    }
    const double width = fonts::PdfFont::code_width(font, code);
    return width > 0 ? std::optional(width) : std::nullopt;
  };
  double least = std::numeric_limits<double>::infinity();
  double most = 0;
  for (std::uint32_t code = 0; code < 256; ++code) {
    const auto wa = width_of(a, code);
    const auto text = wa ? a.code_text(code) : std::nullopt;
    if (!text || !lone_letter(*text)) continue;
    const auto other = fonts::PdfFont::encode_text(b, *text);
    const auto wb = other && other->size() == 1 ? width_of(b, (*other)[0]) : std::nullopt;
    if (!wb) continue;
    least = std::min(least, *wa / *wb);
    most = std::max(most, *wa / *wb);
  }
  return most > least * (1 + kOtherFaceSpread);
}

// Whether a show in font resource `a` and one in `b` are set in two faces
// (other_faces), by the fonts the interpretation decoded; each pair is
// compared once.
class FaceCheck {
 public:
  explicit FaceCheck(const text::interp::FontCache& cache) : cache_(cache) {}
  bool other(const std::string& a, const std::string& b) {
    if (a == b) return false;
    const auto key = std::pair(a, b);
    if (const auto known = known_.find(key); known != known_.end()) return known->second;
    const auto x = cache_.find(a);
    const auto y = cache_.find(b);
    const bool differ = x != cache_.end() && y != cache_.end() && x->second.font && y->second.font &&
                        other_faces(*x->second.font, *y->second.font);
    known_.emplace(key, differ);
    return differ;
  }

 private:
  const text::interp::FontCache& cache_;
  std::map<std::pair<std::string, std::string>, bool> known_;
};

// How much wider than high a show draws its glyphs: its text matrix's
// scales along and across the baseline on the page, and its horizontal
// scale; 0 where either has no length.
double width_per_height(const content::Matrix& tm, const content::Matrix& ctm, double horizontal_scale) {
  const double along = std::hypot(tm[0] * ctm[0] + tm[1] * ctm[2], tm[0] * ctm[1] + tm[1] * ctm[3]);
  const double across = std::hypot(tm[2] * ctm[0] + tm[3] * ctm[2], tm[2] * ctm[1] + tm[3] * ctm[3]);
  const double ratio = along * std::abs(horizontal_scale) / across;
  return std::isfinite(ratio) ? ratio : 0.0;
}

// Relative difference of two widths per height that is the same scale.
constexpr double kSameWidthScale = 1e-3;

// A text layer over a scan fits each word to its box with a horizontal
// scale of its own (a text matrix wider than high, or Tz): read apart, its
// invisible shows of different scales make runs of their own, so that each
// word keeps its scale when its paragraph is set again.
bool same_invisible_scale(const TextRun& t, const PageTextRun& r) {
  if (t.state.render_mode != 3) return true;
  const double a = width_per_height(t.text_matrix, t.state.ctm, t.state.horizontal_scale);
  const double b = width_per_height(r.text_matrix, r.ctm, r.state.horizontal_scale);
  return std::abs(a - b) <= kSameWidthScale * std::max(a, b);
}

// With `scales_apart`, invisible shows of different horizontal scales are
// not one look either (same_invisible_scale).
bool same_look(const TextRun& t, const PageTextRun& r, bool scales_apart) {
  return std::abs(t.size - r.size) < 0.01 && t.bold == r.bold && t.italic == r.italic &&
         fill_rgb(t.state.fill_color) == r.color && same_stroke(r, t.state) &&
         (!scales_apart || same_invisible_scale(t, r));
}

StateSnapshot snapshot_state(const TextGraphicsState& s) {
  StateSnapshot out;
  out.line_width = s.line_width;
  out.fill_color = s.fill_color;
  out.stroke_color = s.stroke_color;
  out.ext_g_states = s.ext_g_states;
  out.dash = s.dash.array;
  out.dash_phase = s.dash.phase;
  if (s.font) out.font = cos::utf8_lossy(s.font->name);
  out.font_size = s.font_size;
  out.char_spacing = s.char_spacing;
  out.word_spacing = s.word_spacing;
  out.horizontal_scale = s.horizontal_scale;
  out.leading = s.leading;
  out.rise = s.rise;
  out.render_mode = s.render_mode;
  out.line_cap = s.line_cap;
  return out;
}

std::array<double, 3> fill_rgb(std::span<const content::Operation> fill_color) {
  for (auto it = fill_color.rbegin(); it != fill_color.rend(); ++it) {
    const auto& op = *it;
    std::size_t kind = 0;  // components: 1 gray, 3 RGB, 4 CMYK, 0 black
    if (op.op == "g") {
      kind = 1;
    } else if (op.op == "rg") {
      kind = 3;
    } else if (op.op == "k") {
      kind = 4;
    } else if (op.op == "sc" || op.op == "scn") {
      kind = op.operands.size();
      if (kind != 1 && kind != 3 && kind != 4) return {0, 0, 0};
    } else {
      continue;
    }
    if (kind == 1) {
      const double g = clamp01(operand(op, 0).value_or(0));
      return {g, g, g};
    }
    if (kind == 3) {
      return {clamp01(operand(op, 0).value_or(0)), clamp01(operand(op, 1).value_or(0)),
              clamp01(operand(op, 2).value_or(0))};
    }
    const double c = operand(op, 0).value_or(0);
    const double m = operand(op, 1).value_or(0);
    const double y = operand(op, 2).value_or(0);
    const double k = operand(op, 3).value_or(0);
    return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  }
  return {0, 0, 0};
}

std::expected<std::vector<PageTextRun>, Error> read_page_items(const cos::Document& document,
                                                               const pages::PageEntry& page, bool with_properties,
                                                               bool scales_apart) {
  cos::Dictionary resources;
  if (const auto* v = page.dictionary.get("Resources")) {
    resources = document.resolve_dictionary(*v).value_or(cos::Dictionary{});
  }
  text::interp::FontCache cache;
  auto state = text::interp::InterpreterState::new_state();
  auto pieces = read_page_content_default(document, page);
  if (!pieces) return std::unexpected(pieces.error());
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  cos::Dictionary properties;
  if (const auto* v = resources.get("Properties")) {
    properties = document.resolve_dictionary(*v).value_or(cos::Dictionary{});
  }
  auto text_runs = text::interp::interpret_text(document, parsed.operations, resources, cache, state, nullptr,
                                                with_properties ? &properties : nullptr);
  if (!text_runs) return std::unexpected(text_runs.error());

  auto stream_of = [&](std::uint64_t operation) -> std::uint64_t {
    if (joined.ends.empty() || operation >= parsed.operations.size()) return 0;
    const std::size_t start = parsed.operations[operation].start;
    const auto n = static_cast<std::uint64_t>(
        std::upper_bound(joined.ends.begin(), joined.ends.end(), start) - joined.ends.begin());
    return std::min<std::uint64_t>(n, joined.ends.size() - 1);
  };

  std::vector<PageTextRun> runs;
  FaceCheck faces(cache);
  const TextRun* prev = nullptr;
  std::uint64_t prev_stream = 0;
  for (TextRun& t : *text_runs) {
    if (t.rtl_actual_text && t.code_count == 1 && all_rtl_letters(t.text)) {
      t.text = text_regions::visual_order(t.text);
      t.rtl_actual_text = false;
    }
    const std::uint64_t stream = stream_of(t.operation);
    bool merge = false;
    double gap = 0;
    if (prev && !runs.empty()) {
      PageTextRun& r = runs.back();
      const double factor = t.text_object == prev->text_object ? 3.0 : 1.5;
      const auto [close, g] = continues_line(previous_frame(*prev), t, factor);
      gap = g;
      const double size = std::max(prev->size, 1.0);
      // A writer may cut its content into streams anywhere, inside a text
      // object too (one_text_flow): the shows go on with their run across
      // such a cut, while separate text objects of separate streams (a
      // stream added over the page) stay apart.
      const bool same_object = t.text_object == prev->text_object;
      merge = (stream == prev_stream || one_text_flow(parsed.operations, stream_of, *prev, t)) &&
              same_drawing(r, t) &&
              r.rtl_actual_text == t.rtl_actual_text && (same_object || same_text_state(r, t));
      if (merge) {
        if (has_non_white(t.text)) {
          merge = same_font(t, r) && close && same_look(t, r, scales_apart) &&
                  !faces.other(r.font_resource, t.font_resource) && !faces.other(prev->font_resource, t.font_resource);
        } else {
          merge = close;
        }
      }
      if (merge && gap >= 0.6 * size && t.state.render_mode == 3) merge = false;
    }
    if (merge) {
      merge_into(runs.back(), t, gap);
    } else {
      runs.push_back(start_run(t, stream));
    }
    prev = &t;
    prev_stream = stream;
  }

  for (auto& r : runs) {
    if (r.rtl_actual_text) continue;
    std::string text = r.text;
    if (r.indic && !r.from_actual_text) text = indic_to_logical(text);
    // Right-to-left text whose glyphs each map to whole words (and none to
    // a single letter) is already in reading order: the font's own mapping
    // wrote it so, and turning it round would reverse it.
    if (!in_reading_order(r)) text = logical_text(text);
    if (text != r.text) {
      r.text = std::move(text);
      r.pieces.clear();
      r.narrow_spaces.clear();
    }
  }
  std::erase_if(runs, [](const PageTextRun& r) { return !has_non_white(r.text); });
  return runs;
}

std::expected<PageShows, Error> interpret_page_shows(const cos::Document& document, const PageContent& pieces,
                                                     const cos::Dictionary& resources) {
  PageShows out;
  out.joined = join_pieces(pieces);
  out.parsed = content::parse(out.joined.bytes, out.joined.ends);
  text::interp::FontCache cache;
  auto state = text::interp::InterpreterState::new_state();
  auto shows = text::interp::interpret_text(document, out.parsed.operations, resources, cache, state, nullptr,
                                            nullptr);
  if (!shows) return std::unexpected(std::move(shows.error()));
  out.shows = std::move(*shows);
  return out;
}

std::expected<PageContent, Error> read_page_content_default(const cos::Document& document,
                                                            const pages::PageEntry& page) {
  auto budget = content_budget();
  return read_page_content(document, page.dictionary, budget);
}

const cos::Dictionary* as_dictionary(const cos::Document& document, const cos::Object& value,
                                     cos::ObjectPtr& keeper) {
  if (const auto* d = value.as_dictionary()) return d;
  if (!value.as_reference()) return nullptr;
  keeper = document.resolve(value);
  if (const auto* d = keeper->as_dictionary()) return d;
  if (const auto* s = keeper->as_stream()) return &s->dict;
  return nullptr;
}

cos::Dictionary dictionary_or_empty(const cos::Document& document, const cos::Dictionary& holder,
                                    std::string_view key) {
  const auto* value = holder.get(key);
  if (!value) return {};
  return document.resolve_dictionary(*value).value_or(cos::Dictionary{});
}

bool runs_horizontally(const PageTextRun& run) {
  const content::Matrix& m = run.text_matrix;
  const content::Matrix& ctm = run.ctm;
  const double dx = m[0] * ctm[0] + m[1] * ctm[2];
  const double dy = m[0] * ctm[1] + m[1] * ctm[3];
  const double length = std::hypot(dx, dy);
  if (!(length > 1e-9) || !std::isfinite(length)) return true;
  return std::abs(dx / length - 1) < 0.001 && std::abs(dy / length) < 0.001;
}

std::optional<fonts::PdfFont> font_of_value(const cos::Document& document, const cos::Object& value) {
  cos::ObjectPtr keeper;
  const cos::Dictionary* dict = as_dictionary(document, value, keeper);
  if (!dict) return std::nullopt;
  return fonts::pdf::load_font(document, *dict);
}

std::optional<FormContent> enter_form(const cos::Document& document, const cos::Dictionary& resources,
                                      std::string_view name, const content::Matrix& ctm,
                                      std::span<const cos::ObjectId> visited, ContentBudget& budget) {
  return read_form_xobject(document, resources, name, ctm, visited, budget);
}

std::expected<void, Error> form_runs(FormWalk& walk, const cos::Dictionary& resources,
                                     const std::string& name, const text::interp::XObjectUse& use,
                                     std::uint64_t& text_budget) {
  auto form = enter_form(walk.document, resources, name, use.state.ctm, walk.stack, walk.budget);
  if (!form) return {};
  const content::Content parsed = content::parse(form->data);
  auto state = text::interp::InterpreterState::new_state();
  state.graphics = use.state;
  state.graphics.ctm = form->matrix;
  state.text_budget = text_budget;
  state.visible_box = walk.visible_box;
  const std::uint64_t stream = walk.next_stream;
  if (walk.next_stream < std::numeric_limits<std::uint64_t>::max()) ++walk.next_stream;
  walk.stack.push_back(form->id);
  auto done = form_aware_runs(walk, form->resources ? *form->resources : resources, parsed.operations, state,
                              [stream](std::uint64_t) { return stream; });
  walk.stack.pop_back();
  if (!done) return done;
  text_budget = state.text_budget;
  return {};
}

std::expected<void, Error> form_aware_runs(FormWalk& walk, const cos::Dictionary& resources,
                                           std::span<const content::Operation> operations,
                                           text::interp::InterpreterState& state,
                                           const std::function<std::uint64_t(std::uint64_t)>& stream_of) {
  text::interp::FontCache cache;
  cos::Dictionary properties;
  if (const auto* v = resources.get("Properties")) {
    properties = walk.document.resolve_dictionary(*v).value_or(cos::Dictionary{});
  }
  std::vector<text::interp::XObjectUse> uses;
  auto text_runs =
      text::interp::interpret_text(walk.document, operations, resources, cache, state, &uses, &properties);
  if (!text_runs) return std::unexpected(text_runs.error());
  walk.drawn_segments +=
      std::min(state.drawn_segments, std::numeric_limits<std::uint64_t>::max() - walk.drawn_segments);
  state.drawn_segments = 0;
  walk.ruled_segments +=
      std::min(state.ruled_segments, std::numeric_limits<std::uint64_t>::max() - walk.ruled_segments);
  state.ruled_segments = 0;

  std::size_t next_use = 0;
  auto walk_uses_before = [&](std::uint64_t operation) -> std::expected<void, Error> {
    while (next_use < uses.size() && uses[next_use].operation < operation) {
      const auto& use = uses[next_use++];
      if (auto done = form_runs(walk, resources, use.name, use, state.text_budget); !done) return done;
    }
    return {};
  };

  // The show before this one in these operations, while it is the walk's
  // last one (no form drew text since).
  const TextRun* before = nullptr;
  FaceCheck faces(cache);
  for (const TextRun& t : *text_runs) {
    if (auto done = walk_uses_before(t.operation); !done) return done;
    const std::uint64_t stream = stream_of(t.operation);
    if (before && stream_of(before->operation) != walk.previous_stream) before = nullptr;
    bool merge = false;
    double gap = 0;
    if (walk.previous && !walk.runs.empty() &&
        (stream == walk.previous_stream || (before && one_text_flow(operations, stream_of, *before, t)))) {
      PageTextRun& r = walk.runs.back();
      const double factor = t.text_object == walk.previous_text_object ? 3.0 : 1.5;
      const auto [close, g] = continues_line(*walk.previous, t, factor);
      gap = g;
      merge = close && same_drawing(r, t) && r.rtl_actual_text == t.rtl_actual_text &&
              (t.text_object == walk.previous_text_object || same_text_state(r, t)) &&
              (!has_non_white(t.text) || (same_font(t, r) && same_look(t, r) &&
                                          !faces.other(r.font_resource, t.font_resource)));
    }
    if (merge) {
      merge_into(walk.runs.back(), t, gap);
    } else {
      walk.runs.push_back(start_run(t, stream));
    }
    walk.previous = previous_frame(t);
    walk.previous_stream = stream;
    walk.previous_text_object = t.text_object;
    before = &t;
  }
  return walk_uses_before(std::numeric_limits<std::uint64_t>::max());
}

std::expected<std::vector<PageTextRun>, Error> page_text_runs(const cos::Document& document, std::uint64_t page,
                                                              bool scales_apart) {
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  return read_page_items(document, *entry, true, scales_apart);
}

double tracking_per_glyph(const PageTextRun& run) {
  if (run.tracked_glyphs < 2 || !std::isfinite(run.tracking_sum)) return 0;
  return run.tracking_sum / static_cast<double>(run.tracked_glyphs);
}

}  // namespace vexa::edit
