#include "edit/text/text_interp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"
#include "fonts/strings.hpp"

namespace vexa::edit::text::interp {
namespace {

constexpr std::size_t kMaxExtGStates = 32;
constexpr std::size_t kMaxDashElements = 32;
constexpr std::size_t kMaxActualText = 4'000'000;
constexpr std::uint64_t kCMapLimit = 8'388'608;
constexpr int kMaxEncodingChain = 8;

using content::Matrix;
constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// first x second, `first` applied first.
Matrix multiply(const Matrix& m, const Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

Point apply(const Matrix& m, double x, double y) {
  return {x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
}

std::optional<double> finite_number(const cos::Object& o) {
  auto v = o.as_number();
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

std::optional<double> first_number(const content::Operation& op) {
  return op.operands.empty() ? std::nullopt : op.operands[0].as_number();
}

// A dictionary, or the dictionary of a stream, after resolving.
std::optional<cos::Dictionary> as_dict(const cos::Document& doc, const cos::Object& value) {
  auto r = doc.resolve(value);
  if (const auto* d = r->as_dictionary()) return *d;
  if (const auto* s = r->as_stream()) return s->dict;
  return std::nullopt;
}

cos::Dictionary sub_dictionary(const cos::Document& doc, const cos::Dictionary& resources,
                               std::string_view key) {
  const auto* v = resources.get(key);
  if (!v) return {};
  return as_dict(doc, *v).value_or(cos::Dictionary{});
}

template <class T>
std::optional<T> top(const std::vector<std::optional<T>>& stack) {
  if (stack.empty()) return std::nullopt;
  return stack.back();
}

bool is_rtl_letter(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}

bool has_rtl(std::string_view text) {
  bool found = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!is_digit(c) && is_rtl_letter(c)) found = true;
  });
  return found;
}

// Right-to-left letters of a code's text; marks and digits do not count.
std::size_t rtl_letter_count(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!is_bidi_digit(c) && !is_combining_mark(c) && is_rtl_char(c)) ++count;
  });
  return count;
}

bool all_white(std::string_view text) {
  bool white = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!cos::is_white_space(c)) white = false;
  });
  return white;
}

// A symbol: text with no letter, digit or blank (a leader's dot).
bool is_symbol(const std::optional<std::string>& glyph) {
  if (!glyph || fonts::holds_letter_or_digit(*glyph)) return false;
  bool blank = false;
  cos::for_each_code_point(*glyph, [&](char32_t c) { blank = blank || cos::is_white_space(c); });
  return !blank;
}

// Whether the gap before glyph `after` lies inside a row of five or more
// equal symbols (a leader's dots): the gap's glyphs are equal, and at
// least three more of them stand on either side together.
bool inside_symbol_row(std::span<const std::optional<std::string>> glyphs, std::size_t after) {
  if (after == 0 || after >= glyphs.size()) return false;
  const auto& a = glyphs[after - 1];
  const auto& b = glyphs[after];
  if (a != b || !is_symbol(a)) return false;
  constexpr std::size_t kMostCounted = 3;
  std::size_t around = 0;
  for (std::size_t i = after - 1; i > 0 && after - 1 - i < kMostCounted && glyphs[i - 1] == a; --i) ++around;
  for (std::size_t i = after + 1; i < glyphs.size() && i - after <= kMostCounted && glyphs[i] == b; ++i)
    ++around;
  return around >= kMostCounted;
}

// Whether glyph `at` belongs to a row of five or more equal symbols.
bool in_symbol_row(std::span<const std::optional<std::string>> glyphs, std::size_t at) {
  return inside_symbol_row(glyphs, at) || inside_symbol_row(glyphs, at + 1);
}

// Whether the gap before glyph `after` sets a word off where other readers
// see one from kSetOffGap on: a leader begins or ends there, a full stop
// (a list item's number, a sentence's end) stands before a letter or digit,
// or the gap spaces the dots of an ellipsis: it follows a stop and comes
// before another, or follows the last of two or more stops.
bool sets_off(std::span<const std::optional<std::string>> glyphs, std::size_t after) {
  if (after == 0 || after >= glyphs.size()) return false;
  const auto& a = glyphs[after - 1];
  const auto& b = glyphs[after];
  if (a != b && (in_symbol_row(glyphs, after - 1) || in_symbol_row(glyphs, after))) return true;
  if (a != ".") return false;
  if (b == ".") return !inside_symbol_row(glyphs, after);
  return (b && fonts::holds_letter_or_digit(*b)) || (after >= 2 && glyphs[after - 2] == ".");
}

void widen(content::Rect& box, const content::Rect& add) {
  // A NaN side of the added box leaves the side as it is.
  if (!std::isnan(add[0])) box[0] = std::min(box[0], add[0]);
  if (!std::isnan(add[1])) box[1] = std::min(box[1], add[1]);
  if (!std::isnan(add[2])) box[2] = std::max(box[2], add[2]);
  if (!std::isnan(add[3])) box[3] = std::max(box[3], add[3]);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The unit vector of (x, y), or (1, 0) when it is too short or not finite.
std::pair<double, double> unit(double x, double y) {
  const double len = std::hypot(x, y);
  if (!(len > 1e-9) || !std::isfinite(len)) return {1.0, 0.0};
  return {x / len, y / len};
}

// An ActualText sequence opened by BDC: the run count at the BDC, the BDC's
// index and its text.
struct ActualMark {
  std::size_t runs = 0;
  std::uint64_t operation = 0;
  std::optional<std::string> text;
};

// The text object in force: count, BT index and the state at the BT.
struct TextObject {
  std::uint64_t count = 0;
  std::uint64_t operation = 0;
  TextGraphicsState state;
};

struct Pending {
  bool soft = false;
  bool hard = false;
  std::uint64_t count = 1;
};

// A copy of a colour operation without its place in the source, so that the
// same colour set in two places compares equal.
content::Operation colour_copy(const content::Operation& op) {
  content::Operation out = op;
  out.start = 0;
  out.end = 0;
  return out;
}

bool is_block_tag(std::string_view tag) {
  static constexpr std::string_view kTags[] = {"P",  "H",  "H1", "H2", "H3", "H4",
                                               "H5", "H6", "LI", "TD", "TH"};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

std::optional<std::int64_t> line_cap_of(const cos::Document& doc, const cos::Object& o) {
  auto v = doc.resolve(o)->as_integral();
  if (v && *v >= 0 && *v <= 2) return v;
  return std::nullopt;
}

void apply_ext_g_state(const cos::Document& doc, const cos::Dictionary& ext_g_states, const std::string& name,
                       TextGraphicsState& gs) {
  std::optional<cos::Dictionary> dict;
  if (const auto* v = ext_g_states.get(name)) dict = as_dict(doc, *v);

  std::optional<Matrix> matrix;
  if (dict) {
    if (const auto* sm = dict->get("SMask")) {
      auto r = doc.resolve(*sm);
      if (r->as_dictionary() || r->as_stream()) matrix = gs.ctm;
    }
  }
  auto& list = gs.ext_g_states;
  std::erase_if(list, [&](const ExtGStateUse& e) { return e.name == name; });
  if (list.size() >= kMaxExtGStates) list.erase(list.begin());
  list.push_back({name, matrix});
  if (!dict) return;

  if (const auto* v = dict->get("ca")) {
    if (auto n = finite_number(*doc.resolve(*v))) gs.fill_alpha = *n;
  }
  if (const auto* v = dict->get("CA")) {
    if (auto n = finite_number(*doc.resolve(*v))) gs.stroke_alpha = *n;
  }
  if (const auto* v = dict->get("BM")) {
    auto r = doc.resolve(*v);
    std::optional<std::string> mode;
    if (auto n = r->as_name()) {
      mode = std::string(*n);
    } else if (const auto* arr = r->as_array()) {
      for (const auto& item : *arr) {
        // Held while its name is read: a direct value resolves to a copy.
        const cos::ObjectPtr element = doc.resolve(item);
        if (auto n = element->as_name()) {
          mode = std::string(*n);
          break;
        }
      }
    }
    if (mode) gs.blend_mode = *mode == "Compatible" ? std::string("Normal") : *mode;
  }
  if (const auto* v = dict->get("SMask")) {
    if (v->as_reference()) {
      if (doc.resolve(*v)->as_name()) {
        gs.soft_mask.reset();
      } else {
        gs.soft_mask = *v;
      }
    } else if (v->as_dictionary()) {
      gs.soft_mask = *v;
    } else {
      gs.soft_mask.reset();
    }
  }
  if (const auto* v = dict->get("LW")) {
    if (auto n = finite_number(*doc.resolve(*v))) gs.line_width = *n;
  }
  if (const auto* v = dict->get("D")) {
    const cos::ObjectPtr held = doc.resolve(*v);
    if (const auto* arr = held->as_array(); arr && !arr->empty()) {
      if (auto dash = read_dash(doc, (*arr)[0], arr->size() > 1 ? &(*arr)[1] : nullptr)) gs.dash = *dash;
    }
  }
  if (const auto* v = dict->get("LC")) {
    if (auto cap = line_cap_of(doc, *v)) gs.line_cap = *cap;
  }
}

// Four page-space corners of the stretch [lo, hi] of a show.
struct ShowGeometry {
  Matrix m0;
  double size = 0;
  double rise = 0;
  double ascent = 0;
  double descent = 0;
  bool vertical = false;
  double half = 0;
};

std::array<Point, 4> span_corners(const ShowGeometry& g, double lo, double hi) {
  if (!g.vertical) {
    const double y0 = g.rise + g.size * g.descent;
    const double y1 = g.rise + g.size * g.ascent;
    return {apply(g.m0, lo, y0), apply(g.m0, hi, y0), apply(g.m0, lo, y1), apply(g.m0, hi, y1)};
  }
  const double h = g.half;
  return {apply(g.m0, -h, g.rise + lo), apply(g.m0, h, g.rise + lo), apply(g.m0, -h, g.rise + hi),
          apply(g.m0, h, g.rise + hi)};
}

content::Rect corner_box(const std::array<Point, 4>& c) {
  content::Rect r = {c[0].x, c[0].y, c[0].x, c[0].y};
  for (const auto& p : c) {
    r[0] = std::min(r[0], p.x);
    r[1] = std::min(r[1], p.y);
    r[2] = std::max(r[2], p.x);
    r[3] = std::max(r[3], p.y);
  }
  return r;
}

// The stretches of a show's way that its glyphs cover, one per word box:
// a glyph joins the open stretch, or opens one where a gap closed the last.
struct Stretches {
  std::vector<std::pair<double, double>> list;
  bool open = false;

  void cover(double a, double b) {
    if (a > b) std::swap(a, b);
    if (open && !list.empty()) {
      list.back().first = std::min(list.back().first, a);
      list.back().second = std::max(list.back().second, b);
    } else {
      list.emplace_back(a, b);
    }
    open = true;
  }
};

// The operands a show draws: a TJ's array elements, or the string.
std::vector<const cos::Object*> show_elements(const content::Operation& op) {
  std::vector<const cos::Object*> elements;
  if (op.operands.empty()) return elements;
  if (op.op != "TJ") {
    elements.push_back(&op.operands.back());
  } else if (const auto* arr = op.operands.back().as_array()) {
    for (const auto& e : *arr) elements.push_back(&e);
  }
  return elements;
}

// Where a show's text stands: the point its pen starts at and ends at, the
// start of its first glyph and the end of its last, and its size in page
// space. `m0` and `m1` are the text matrices at its start and its end
// (with the CTM), `first` and `last` where its codes start and end along
// the baseline.
void place_run(TextRun& run, const Matrix& m0, const Matrix& m1, double rise, double size,
               std::optional<double> first, double last) {
  run.origin = apply(m0, 0, rise);
  run.end = apply(m1, 0, rise);
  run.glyph_start = first ? apply(m0, *first, rise) : run.origin;
  run.glyph_end = first ? apply(m0, last, rise) : run.end;
  const double ylen = size * std::hypot(m0[2], m0[3]);
  run.size = ylen > 0 ? ylen : size;
}

// Whether a code draws no glyph of its text: one read as white space, and
// code 32 (which takes the word spacing) unless the font reads it as a
// letter (a subset that gave the code to "k").
bool blank_code(bool word_space, const std::optional<std::string>& text) {
  return text && !text->empty() ? all_white(*text) : word_space;
}

// A show's glyphs without text. Where the show draws some text (`reads`)
// each reads as U+FFFD, so that its text still says a glyph stands there;
// a show of such glyphs alone (an ornament, a rule, a bullet of a symbol
// font) gives no text, as it gives no word to a reader (`hidden`).
struct UnreadTally {
  bool reads = false;
  std::uint64_t textless = 0;
  std::uint64_t hidden = 0;
  // The codes of the glyphs the text reads as U+FFFD, in their order.
  std::vector<std::uint32_t> codes;

  // Takes a code's text `t`, which becomes U+FFFD for a glyph without
  // text the show reads; whether the code is such a glyph.
  bool take(std::optional<std::string>& t, bool blank, std::uint32_t code) {
    const bool none = !t && !blank;
    if (none) textless = saturating_add(textless, 1);
    if (none && !reads) hidden = saturating_add(hidden, 1);
    if (none && reads) t = std::string(kUnreadGlyphText);
    if (!blank && t && *t == kUnreadGlyphText && codes.size() < kMaxUnreadGlyphCodes) codes.push_back(code);
    return none;
  }
};

// Whether a code of the show's strings gives text that is no blank.
bool show_has_text(const fonts::PdfFont& font, std::span<const cos::Object* const> elements) {
  for (const auto* e : elements) {
    const auto* s = e->as_string();
    if (!s) continue;
    const cos::BytesView bytes(reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size());
    for (const auto& u : fonts::PdfFont::split_codes(font, bytes)) {
      const auto t = code_text(font, u.code);
      if (t && !t->empty() && !all_white(*t)) return true;
    }
  }
  return false;
}

// The typical gap between letters of a letter-spaced TJ. The gaps inside
// a leader (a row of dots) are its own spacing, not the letters': a
// contents line is mostly leader, and its words would run into the dots.
// `glyphs` gets the text of every glyph of the show in order (none for a
// code without text), and `spaced` whether a blank stands before it;
// blanks are no glyphs.
double letter_gap(const fonts::PdfFont& font, const std::vector<const cos::Object*>& elements, double tfs,
                  double th, std::vector<std::optional<std::string>>& glyphs, std::vector<bool>& spaced) {
  const auto is_word_space = [](const fonts::CodeUnit& u) { return u.length == 1 && u.code == 32; };
  // For each gap the glyph after it.
  std::vector<std::pair<double, std::size_t>> gaps;
  double acc = 0;
  bool prev = false;
  for (const auto* e : elements) {
    if (auto n = e->as_number()) {
      acc += (-*n / 1000.0) * tfs * th;
    } else if (const auto* s = e->as_string()) {
      const cos::BytesView bytes(reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size());
      for (const auto& u : fonts::PdfFont::split_codes(font, bytes)) {
        auto t = code_text(font, u.code);
        if (blank_code(is_word_space(u), t)) {
          prev = false;
        } else {
          if (prev) gaps.emplace_back(acc, glyphs.size());
          spaced.push_back(!prev && !glyphs.empty());
          glyphs.push_back(std::move(t));
          prev = true;
        }
        acc = 0;
      }
    }
  }
  std::vector<double> counted;
  counted.reserve(gaps.size());
  for (const auto& [gap, after] : gaps)
    if (!inside_symbol_row(glyphs, after)) counted.push_back(gap);
  return typical_gap(counted, 0.5 * tfs * std::abs(th));
}

// How far a show that spaces its letters with a character spacing wider
// than a word gap moves back between its strings, the same way nearly
// everywhere: the letters stand that much closer than the spacing sets
// them, so two glyphs of one string stand a word gap apart. 0 for any
// other show.
double pulled_back_spacing(const std::vector<const cos::Object*>& elements, double tfs, double th, double tc,
                           double word_gap) {
  if (!(tc * th > word_gap)) return 0;
  std::vector<double> moves;
  bool after_string = false;
  double move = 0;
  for (const auto* e : elements) {
    if (auto n = e->as_number()) {
      move += (-*n / 1000.0) * tfs * th;
    } else if (e->as_string()) {
      if (after_string) moves.push_back(move);
      after_string = true;
      move = 0;
    }
  }
  if (moves.size() < 3) return 0;
  std::vector<double> sorted = moves;
  std::ranges::sort(sorted);
  const double typical = sorted[sorted.size() / 2];
  if (!(-typical > word_gap)) return 0;
  const auto near =
      std::ranges::count_if(moves, [&](double m) { return std::fabs(m - typical) <= 0.25 * -typical; });
  return 3 * static_cast<std::size_t>(near) >= 2 * moves.size() ? -typical : 0.0;
}

// The box of the corners in the text space turned upright: along the
// baseline and across it, from the text matrix's direction.
content::Rect upright_box(const std::array<Point, 4>& corners, const Matrix& m0) {
  const auto [cs, sn] = unit(m0[0], m0[1]);
  constexpr double inf = std::numeric_limits<double>::infinity();
  content::Rect local_box = {inf, inf, -inf, -inf};
  for (const auto& p : corners) {
    const double uu = p.x * cs + p.y * sn;
    const double vv = p.y * cs - p.x * sn;
    local_box[0] = std::min(local_box[0], uu);
    local_box[1] = std::min(local_box[1], vv);
    local_box[2] = std::max(local_box[2], uu);
    local_box[3] = std::max(local_box[3], vv);
  }
  return local_box;
}

// A show's word boxes, one per stretch of glyphs, and its box: the pen's
// whole way (from 0 to `pen_end` along it) and every glyph, also one that a
// move back set before the pen's start or after its end.
void box_run(TextRun& run, const ShowGeometry& geo, const std::vector<std::pair<double, double>>& stretches,
             double pen_end) {
  for (const auto& [lo, hi] : stretches) run.word_boxes.push_back(corner_box(span_corners(geo, lo, hi)));
  double lo = std::min(0.0, pen_end);
  double hi = std::max(0.0, pen_end);
  for (const auto& [a, b] : stretches) {
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  const auto corners = span_corners(geo, lo, hi);
  run.bbox = corner_box(corners);
  run.local_box = upright_box(corners, geo.m0);
}

// The words of a show drawn with moves between their glyphs: the word
// being read starts at `start` in the show's text (none before its first
// glyph); a blank, or a move wide enough to set words apart (a blank in
// the text), ends it. A word with a code that reads as no text is not
// kept: its offsets would not match its text.
// Em: a show's character spacing from which its words keep their width
// without moves (ShowKerns::spaced); less is rounding, which text set anew
// may take up with its own spacing.
constexpr double kSpacedShow = 0.005;

struct ShowKerns {
  std::vector<KernedWord> words;
  std::optional<std::size_t> start;
  std::vector<std::pair<std::uint32_t, double>> moves;
  std::vector<KernedWord::Advance> advances;
  double pending = 0;
  bool readable = true;
  // The show sets a character spacing of its own: its words are kept with
  // their glyphs even without moves, so that text set with another spacing
  // draws them as wide as they were.
  bool spaced = false;

  void move(double number) { pending += number; }
  // The word ends where the show's text ends now, blanks not counted.
  void close(std::string_view text, bool last = false) {
    if (start && readable && (!moves.empty() || (spaced && advances.size() > 1)) && words.size() < kMaxKernedWords) {
      std::size_t end = text.size();
      while (end > *start && text[end - 1] == ' ') --end;
      if (end > *start)
        words.push_back({std::string(text.substr(*start, end - *start)), std::move(moves), 0, last,
                         std::move(advances)});
    }
    start.reset();
    moves.clear();
    advances.clear();
    readable = true;
  }
  // A code is about to add its text (none when `read` is false), `length`
  // bytes of it, for a glyph `width` em wide.
  void code(std::string_view text, bool blank, bool read, std::size_t length, double width) {
    if (blank || (!text.empty() && text.back() == ' ')) close(text);
    if (!blank) {
      if (!start) {
        start = text.size();
      } else if (pending != 0 && text.size() - *start <= UINT32_MAX) {
        moves.emplace_back(static_cast<std::uint32_t>(text.size() - *start), pending);
      }
      if (text.size() - *start <= UINT32_MAX && length <= UINT32_MAX && std::isfinite(width)) {
        advances.push_back({static_cast<std::uint32_t>(text.size() - *start), static_cast<std::uint32_t>(length),
                            width});
      }
      readable = readable && read;
    }
    pending = 0;
  }
};

// The kerning and tracking of a show: its small moves between two glyphs
// (moves beside a blank are word spacing), summed, and its glyphs; and the
// words its moves fell inside.
struct ShowTracking {
  double sum = 0;
  std::uint64_t glyphs = 0;
  // Moves since the last glyph, counted once the next one comes.
  double pending = 0;
  bool after_glyph = false;
  ShowKerns words;

  // The tracking of a show set with `tc` at size `tfs`, about to start.
  static ShowTracking of_show(double tc, double tfs, bool vertical) {
    ShowTracking tracking;
    tracking.words.spaced = std::abs(tc) >= kSpacedShow * std::abs(tfs) && tc != 0 && !vertical;
    return tracking;
  }

  void move(double adj, bool small, double number) {
    pending = small && after_glyph ? pending + adj : 0;
    words.move(number);
  }
  // A code is about to add its text to the show's (`read`: it has text of
  // its own, and the show runs horizontally).
  void code(bool blank, std::string_view text, bool read, std::size_t length, double width) {
    if (!blank) {
      if (after_glyph) sum += pending;
      ++glyphs;
    }
    pending = 0;
    after_glyph = !blank;
    words.code(text, blank, read, length, width);
  }
  // The kerned words once the show's text is all read, set with `tc` at
  // size `tfs`.
  std::vector<KernedWord> kerned_words(std::string_view text, double tc, double tfs) {
    words.close(text, !text.empty() && text.back() != ' ');
    const double em = tfs != 0 ? tc / tfs : 0.0;
    for (KernedWord& w : words.words) w.spacing_em = std::isfinite(em) ? em : 0.0;
    return std::move(words.words);
  }
};

struct Walker {
  const cos::Document& doc;
  std::span<const content::Operation> ops;
  cos::Dictionary fonts;
  cos::Dictionary ext_g_states;
  FontCache& cache;
  InterpreterState& state;
  std::vector<XObjectUse>* uses;
  const cos::Dictionary* properties;

  TextGraphicsState gs;
  std::vector<SavedState> saved;
  std::vector<std::optional<std::uint64_t>> blocks;
  std::vector<std::optional<std::string>> optional_content;
  std::uint64_t saved_overflow = 0;
  std::uint64_t marks_overflow = 0;
  std::vector<ActualMark> actual;
  std::uint64_t actual_overflow = 0;
  Matrix tm = kIdentity;
  Matrix tlm = kIdentity;
  TextObject bt;
  Pending pending;
  std::vector<TextRun> runs;
  // The path being built: its curves, its slanting lines (and whether one
  // is long) and its current point.
  std::uint64_t path_segments = 0;
  std::uint64_t path_slants = 0;
  bool path_long_slant = false;
  std::optional<std::pair<double, double>> path_point;
  // Its rectangles and level or upright lines. These count the subpath
  // being built, with its box on the page; a subpath that ends inside the
  // visible page (or anywhere, when that is not known) adds its counts to
  // the path's kept ones, so that printer's marks drawn beyond the crop box
  // in the same path as nothing else count for nothing.
  std::uint64_t path_rules = 0;
  std::optional<std::array<double, 4>> path_box;
  std::uint64_t kept_segments = 0;
  std::uint64_t kept_slants = 0;
  bool kept_long_slant = false;
  std::uint64_t kept_rules = 0;
  // The box of the whole path being built, and whether a W or W* makes it
  // clip once it ends.
  std::optional<std::array<double, 4>> whole_path_box;
  bool clip_pending = false;

  void close_subpath() {
    const auto& v = state.visible_box;
    const auto& b = path_box;
    if (!v || !b || ((*b)[0] <= (*v)[2] && (*b)[2] >= (*v)[0] && (*b)[1] <= (*v)[3] && (*b)[3] >= (*v)[1])) {
      kept_segments = saturating_add(kept_segments, path_segments);
      kept_slants = saturating_add(kept_slants, path_slants);
      kept_long_slant = kept_long_slant || path_long_slant;
      kept_rules = saturating_add(kept_rules, path_rules);
    }
    path_segments = 0;
    path_slants = 0;
    path_long_slant = false;
    path_rules = 0;
    path_box.reset();
  }

  // Widens the path's box by a point of the content's space.
  void path_extent(double x, double y) {
    const auto& m = gs.ctm;
    const double px = m[0] * x + m[2] * y + m[4];
    const double py = m[1] * x + m[3] * y + m[5];
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    if (!whole_path_box) {
      whole_path_box = std::array<double, 4>{px, py, px, py};
    } else {
      auto& w = *whole_path_box;
      w = {std::min(w[0], px), std::min(w[1], py), std::max(w[2], px), std::max(w[3], py)};
    }
    if (!path_box) {
      path_box = std::array<double, 4>{px, py, px, py};
      return;
    }
    auto& b = *path_box;
    b = {std::min(b[0], px), std::min(b[1], py), std::max(b[2], px), std::max(b[3], py)};
  }

  // Notes a path operation for the count of drawn shapes.
  void path_step(std::string_view o, std::span<const cos::Object> args);

  bool charge(std::uint64_t n) {
    if (state.text_budget < n) return false;
    state.text_budget -= n;
    return true;
  }

  void move_line(double tx, double ty) {
    tlm[4] += tx * tlm[0] + ty * tlm[2];
    tlm[5] += tx * tlm[1] + ty * tlm[3];
    tm = tlm;
  }

  void select_font(const std::string& name) {
    const FontEntry& entry = font_entry(cache, fonts, name, doc);
    gs.font = SelectedFont{name, entry.font};
    gs.fallback_font = entry.fallback_font;
    if (const auto* w = std::get_if<WritingMode>(&entry.writing)) {
      gs.vertical = w->vertical;
      if (w->vertical) gs.vertical_advance = w->vertical_advance;
      gs.encoding_error.reset();
    } else {
      gs.vertical = false;
      gs.encoding_error = std::make_shared<const std::string>(std::get<std::string>(entry.writing));
    }
  }

  bool open_mark(const content::Operation& op, std::uint64_t index);
  void close_mark(std::uint64_t index);
  bool show(const content::Operation& op, std::uint64_t index);
  void take_walk_state(TextRun& run, const fonts::PdfFont& font);
  // The kerning and tracking of the show being read.
  ShowTracking tracking_;
  void merge_actual_text(std::size_t from, std::uint64_t bdc, std::uint64_t emc, std::string text);
  bool step(const content::Operation& op, std::uint64_t index);
};

bool Walker::open_mark(const content::Operation& op, std::uint64_t index) {
  std::optional<std::string_view> tag;
  if (!op.operands.empty()) tag = op.operands[0].as_name();
  if (tag == "SVSoft") {
    std::uint64_t count = 1;
    if (op.operands.size() >= 2) {
      if (const auto* d = op.operands[1].as_dictionary()) {
        if (const auto* n = d->get("N")) {
          if (auto v = n->as_integral(); v && *v >= 0) count = static_cast<std::uint64_t>(*v);
        }
      }
    }
    if (!charge(count)) return false;
    pending.soft = true;
    pending.hard = false;
    pending.count = count;
  } else if (tag == "SVHard") {
    pending.hard = true;
    pending.soft = false;
  }

  if (blocks.size() >= kMaxStackDepth) {
    // Too deep to track: the matching EMC closes this level unseen.
    ++marks_overflow;
    return true;
  }
  if (tag && is_block_tag(*tag)) {
    blocks.emplace_back(index);
  } else {
    blocks.push_back(top(blocks));
  }
  if (op.op == "BDC" && tag == "OC") {
    if (op.operands.size() >= 2 && op.operands[1].as_name()) {
      optional_content.emplace_back(std::string(*op.operands[1].as_name()));
    } else {
      optional_content.emplace_back("@" + std::to_string(index));
    }
  } else {
    optional_content.emplace_back(std::nullopt);
  }

  ActualMark mark{runs.size(), index, std::nullopt};
  if (properties && op.operands.size() >= 2) {
    // The property list is read in place: it may hold a long ActualText.
    cos::ObjectPtr held;
    const cos::Dictionary* dict = nullptr;
    if (auto name = op.operands[1].as_name()) {
      if (const auto* v = properties->get(*name)) {
        held = doc.resolve(*v);
        dict = held->as_dictionary();
        if (!dict && held->as_stream()) dict = &held->as_stream()->dict;
      }
    } else {
      dict = op.operands[1].as_dictionary();
    }
    if (dict) {
      if (const auto* at = dict->get("ActualText")) {
        const cos::ObjectPtr r = at->as_reference() ? doc.resolve(*at) : nullptr;
        const cos::Object& value = r ? *r : *at;
        if (const auto* s = value.as_string(); s && s->bytes.size() <= kMaxActualText) {
          // The replacement text is charged like shown text, so that many
          // sequences repeating one long ActualText stay within the budget.
          if (!charge(s->bytes.size())) return false;
          mark.text = cos::decode_text_string(s->bytes);
        }
      }
    }
  }
  actual.push_back(std::move(mark));
  return true;
}

void Walker::close_mark(std::uint64_t index) {
  if (marks_overflow > 0) {
    --marks_overflow;
    return;
  }
  if (!blocks.empty()) blocks.pop_back();
  if (!optional_content.empty()) optional_content.pop_back();
  if (actual.empty()) return;
  ActualMark mark = std::move(actual.back());
  actual.pop_back();
  if (mark.text) merge_actual_text(mark.runs, mark.operation, index, std::move(*mark.text));
}

void Walker::merge_actual_text(std::size_t from, std::uint64_t bdc, std::uint64_t emc, std::string text) {
  if (from >= runs.size()) return;
  TextRun base = std::move(runs[from]);
  for (std::size_t i = from + 1; i < runs.size(); ++i) {
    TextRun& r = runs[i];
    base.code_count = saturating_add(base.code_count, r.code_count);
    base.tracking_sum += r.tracking_sum;
    base.tracked_glyphs = saturating_add(base.tracked_glyphs, r.tracked_glyphs);
    base.extra_operations.push_back(r.operation);
    base.extra_operations.insert(base.extra_operations.end(), r.extra_operations.begin(),
                                 r.extra_operations.end());
    widen(base.bbox, r.bbox);
    widen(base.local_box, r.local_box);
    base.word_boxes.insert(base.word_boxes.end(), r.word_boxes.begin(), r.word_boxes.end());
  }
  runs.resize(from);
  base.extra_operations.push_back(bdc);
  base.extra_operations.push_back(emc);
  base.rtl_actual_text = has_rtl(text);
  base.from_actual_text = true;
  base.narrow_spaces.clear();
  base.cell_gaps.clear();
  base.kerned_words.clear();
  base.text = std::move(text);
  base.origin = {base.bbox[0], base.origin.y};
  base.end = {base.bbox[2], base.origin.y};
  base.glyph_start = base.origin;
  base.glyph_end = base.end;
  const double a = base.text_matrix[0] * base.state.ctm[0] + base.text_matrix[1] * base.state.ctm[2];
  base.advance = (base.bbox[2] - base.bbox[0]) / std::max(std::abs(a), 0.000001);
  runs.push_back(std::move(base));
}

// What a run takes from the walk as its show is reached: the graphics and
// text object state, the marked block and optional content it is in, its
// font, the kerned words of its show, and the line break marks pending.
void Walker::take_walk_state(TextRun& run, const fonts::PdfFont& font) {
  run.tracking_sum = tracking_.sum;
  run.tracked_glyphs = tracking_.glyphs;
  run.kerned_words = tracking_.kerned_words(run.text, gs.char_spacing, gs.font_size);
  run.state = gs;
  run.text_object_state = bt.state;
  run.text_object = bt.count;
  run.text_object_operation = bt.operation;
  run.block = top(blocks);
  for (const auto& k : optional_content) {
    if (k) run.optional_content.push_back(*k);
  }
  run.font_resource = gs.font->name;
  run.base_font = font.name;
  run.bold = font.bold;
  run.italic = font.italic;
  run.indic = font.indic;
  run.fallback_font = gs.fallback_font;
  run.blend_mode = gs.blend_mode;
  run.soft_mask = gs.soft_mask;
  run.fill_alpha = gs.fill_alpha;
  run.stroke_alpha = gs.stroke_alpha;
  run.soft_break = pending.soft;
  run.hard_break = pending.hard;
  run.soft_break_count = pending.count;
}

bool Walker::show(const content::Operation& op, std::uint64_t index) {
  if (!gs.font) return true;
  const fonts::PdfFont& font = *gs.font->font;

  const std::vector<const cos::Object*> elements = show_elements(op);

  const double tfs = gs.font_size;
  const double th = gs.horizontal_scale;
  const double tc = gs.char_spacing;
  const double tw = gs.word_spacing;
  const bool vertical = gs.vertical;
  const double w1 = gs.vertical_advance;

  auto is_word_space = [](const fonts::CodeUnit& u) { return u.length == 1 && u.code == 32; };

  // The typical gap between letters of a letter-spaced TJ.
  std::vector<std::optional<std::string>> glyphs;
  std::vector<bool> spaced;
  const double g = op.op == "TJ" ? letter_gap(font, elements, tfs, th, glyphs, spaced) : 0.0;
  const double word_gap = word_gap_share(font);
  const double pulled_back = op.op == "TJ" && !vertical
                                 ? pulled_back_spacing(elements, tfs, th, tc, word_gap * std::abs(tfs * th))
                                 : 0.0;
  // Glyphs shown so far (codes that are no blank) and the moves between them.
  tracking_ = ShowTracking::of_show(tc, tfs, vertical);

  double tx = 0;
  double ty = 0;
  std::string text;
  std::uint64_t code_count = 0;
  bool all_mapped = true;
  std::uint64_t unread_codes = 0;
  UnreadTally unread{.reads = show_has_text(font, elements)};
  double half = 0;
  Stretches stretches;
  bool any_string = false;
  bool rtl_single = false;
  bool rtl_multi = false;
  // tx where the first code starts and where the last one's advance ends.
  std::optional<double> first_code_at;
  double last_code_end = 0;

  auto ends_with_space = [&] { return !text.empty() && text.back() == ' '; };
  std::vector<std::uint64_t> narrow;  // offsets of narrow spaces in text
  std::vector<CellGap> cells;
  // A cell gap is taken only once glyphs of their own, with text that is
  // not white space, stand since the previous one (or the start).
  auto cell_has_glyphs = [&](std::uint64_t from, std::uint64_t to, std::uint64_t boxes_from,
                             std::uint64_t boxes_to) {
    return boxes_to > boxes_from && to > from && !all_white(std::string_view(text).substr(from, to - from));
  };
  auto cell_start = [&] { return cells.empty() ? std::uint64_t{0} : cells.back().offset + 1; };
  auto cell_boxes = [&] { return cells.empty() ? std::uint64_t{0} : cells.back().boxes; };
  // The moves since the last code, which a cell gap may be written as, or
  // after a word space the word spacing it got.
  double moved = 0;
  // Blanks shown one after the other since the last glyph: a row of them
  // is how typed text lines up its columns.
  std::uint64_t blank_row = 0;
  auto take_cell_gap = [&] {
    const bool wide = moved - g > kCellGap * std::abs(tfs * th) || blank_row >= kCellBlanks;
    if (!wide || !ends_with_space()) return;
    const std::uint64_t at = text.size() - 1;
    if (cell_has_glyphs(cell_start(), at, cell_boxes(), stretches.list.size()))
      cells.push_back({at, stretches.list.size()});
  };

  for (const auto* e : elements) {
    if (auto n = e->as_number()) {
      const double adj = (-*n / 1000.0) * tfs;
      if (!vertical) {
        const double move = adj * th;
        const double eff = move - g;
        const double thr = word_gap * std::abs(tfs * th);
        // A blank between the glyphs sets the words apart already.
        const std::size_t seen = tracking_.glyphs;
        const bool set_off = seen < spaced.size() && !spaced[seen] && sets_off(glyphs, seen);
        const double space = set_off ? std::min(thr, kSetOffGap * std::abs(tfs * th)) : thr;
        if (eff > space && !ends_with_space()) {
          text += ' ';
        } else if (eff > kNarrowSpace * std::abs(tfs * th) && !text.empty() && !ends_with_space() &&
                   (narrow.empty() || narrow.back() != text.size())) {
          narrow.push_back(text.size());
        }
        moved += move;
        take_cell_gap();
        tracking_.move(adj, eff <= space && std::abs(adj) <= kTrackingMove * std::abs(tfs), *n);
        tx += move;
        // Where the show pulls its widely spaced letters back together, the
        // move back is no kerning over a glyph.
        if (move + pulled_back < -thr || eff > space) stretches.open = false;
      } else {
        if (-adj > 0.2 * tfs && !ends_with_space()) text += ' ';
        ty += adj;
        if (std::abs(adj) > 0.2 * std::abs(tfs)) stretches.open = false;
      }
      continue;
    }
    const auto* s = e->as_string();
    if (!s) continue;
    if (!s->bytes.empty()) any_string = true;
    const cos::BytesView bytes(reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size());
    // Whether the last code of this string was a glyph.
    bool after_glyph = false;
    for (const auto& u : fonts::PdfFont::split_codes(font, bytes)) {
      const double carried = moved;
      moved = 0;
      code_count = saturating_add(code_count, 1);
      auto t = code_text(font, u.code);
      const bool word_space = is_word_space(u);
      const bool blank = blank_code(word_space, t);
      if (unread.take(t, blank, u.code) || !t) all_mapped = false;
      // A show that spaces its letters wide with the character spacing and
      // draws them closer with a move back between every two of them: two
      // glyphs of one string, with no move between, stand that much wider
      // apart than its letters, a word gap (pulled_back is 0 or wider).
      if (!blank && after_glyph && pulled_back > 0 && !ends_with_space()) {
        text += ' ';
        stretches.open = false;
      }
      after_glyph = !blank;
      const double w0 = fonts::PdfFont::code_width(font, u.code);
      tracking_.code(blank, text, !vertical && t && !t->empty(), t ? t->size() : 0, w0);
      blank_row = blank ? saturating_add(blank_row, 1) : 0;
      bool visible = !blank;
      if (t) {
        if (!charge(t->size())) return false;
        text += *t;
        const std::size_t letters = rtl_letter_count(*t);
        rtl_single = rtl_single || letters == 1;
        rtl_multi = rtl_multi || letters >= 2;
        if (!t->empty() && all_white(*t)) visible = false;
      }
      if (visible && (!t || !fonts::holds_letter_or_digit(*t))) unread_codes = saturating_add(unread_codes, 1);
      if (!vertical) {
        if (!first_code_at) first_code_at = tx;
        if (visible) {
          stretches.cover(tx, tx + w0 * tfs * th);
        } else {
          stretches.open = false;
        }
        const double advance = (w0 * tfs + tc + (word_space ? tw : 0.0)) * th;
        tx += advance;
        last_code_end = tx;
        // Cells set apart by word spacing, or by a row of blanks (the
        // first stands for the word space, the others move the text on),
        // one blank between two cells.
        if (blank) {
          moved = blank_row > 1 ? carried + advance : (word_space ? tw * th : 0.0);
          take_cell_gap();
        }
      } else {
        half = std::max(half, std::abs(w0 * tfs * th) / 2);
        if (visible) {
          stretches.cover(ty, ty + w1 * tfs);
        } else {
          stretches.open = false;
        }
        ty += w1 * tfs + tc + (word_space ? tw : 0.0);
      }
    }
  }

  const Matrix start_tm = tm;
  const Matrix m0 = multiply(tm, gs.ctm);
  tm[4] += tx * tm[0] + ty * tm[2];
  tm[5] += tx * tm[1] + ty * tm[3];
  if (!any_string) return true;

  TextRun run;
  box_run(run, {m0, tfs, gs.rise, font.ascent, font.descent, vertical, half}, stretches.list,
          vertical ? ty : tx);
  run.operation = index;
  // A gap after the last glyph is no gap between two of them.
  while (!narrow.empty() && narrow.back() >= text.size()) narrow.pop_back();
  run.narrow_spaces = std::move(narrow);
  // A gap after the last glyph leaves no cell behind it.
  while (!cells.empty() && !cell_has_glyphs(cells.back().offset + 1, text.size(), cells.back().boxes,
                                            run.word_boxes.size()))
    cells.pop_back();
  run.cell_gaps = std::move(cells);
  run.text = std::move(text);
  run.code_count = code_count;
  run.all_mapped = all_mapped;
  run.unread_codes = unread_codes;
  run.textless_glyphs = unread.textless;
  run.hidden_glyphs = unread.hidden;
  run.unread_glyph_codes = std::move(unread.codes);
  run.rtl_single_letter_codes = rtl_single;
  run.rtl_multi_letter_codes = rtl_multi;
  run.advance = vertical ? th * ty : tx;
  run.word_gap = word_gap;
  run.text_matrix = start_tm;
  run.line_matrix = tlm;
  place_run(run, m0, multiply(tm, gs.ctm), gs.rise, tfs, first_code_at, last_code_end);
  take_walk_state(run, font);
  runs.push_back(std::move(run));
  pending = Pending{};
  return true;
}

// A path's slanting lines count as drawn when one of them is this many
// points long, or when there are this many of them (a curve plotted as
// short lines); the few short ones of a bevelled frame's corners do not.
constexpr double kDrawnLength = 2.0;
constexpr std::uint64_t kDrawnSlants = 12;

void Walker::path_step(std::string_view o, std::span<const cos::Object> args) {
  const auto point = [&](std::size_t at) -> std::optional<std::pair<double, double>> {
    if (args.size() < at + 2) return std::nullopt;
    const std::optional<double> x = finite_number(args[at]);
    const std::optional<double> y = finite_number(args[at + 1]);
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
  };
  if (o == "m") {
    close_subpath();
    path_point = point(0);
    if (path_point) path_extent(path_point->first, path_point->second);
  } else if (o == "re") {
    close_subpath();
    const std::optional<std::pair<double, double>> at = point(0);
    const std::optional<std::pair<double, double>> size = point(2);
    if (at && size) {
      path_rules = saturating_add(path_rules, 1);
      path_extent(at->first, at->second);
      path_extent(at->first + size->first, at->second + size->second);
      path_extent(at->first + size->first, at->second);
      path_extent(at->first, at->second + size->second);
    }
    path_point = at;
  } else if (o == "l") {
    const std::optional<std::pair<double, double>> to = point(0);
    if (to) path_extent(to->first, to->second);
    if (to && path_point) {
      // The line as the page shows it.
      const auto& m = gs.ctm;
      const double dx = to->first - path_point->first;
      const double dy = to->second - path_point->second;
      const double across = std::fabs(m[0] * dx + m[2] * dy);
      const double down = std::fabs(m[1] * dx + m[3] * dy);
      if (std::fmin(across, down) > 0.02 * std::fmax(across, down)) {
        path_slants = saturating_add(path_slants, 1);
        path_long_slant = path_long_slant || std::hypot(across, down) >= kDrawnLength;
      } else if (std::fmax(across, down) > 0) {
        path_rules = saturating_add(path_rules, 1);
      }
    }
    path_point = to;
  } else if (o == "c" || o == "v" || o == "y") {
    path_segments = saturating_add(path_segments, 1);
    for (std::size_t at = 0; at + 1 < args.size(); at += 2) {
      if (const auto p = point(at)) path_extent(p->first, p->second);
    }
    path_point = point(args.size() >= 2 ? args.size() - 2 : 0);
  } else if (o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
             o == "b*") {
    // What lies wholly off the visible page draws nothing a reader sees.
    close_subpath();
    const bool slants = kept_long_slant || kept_slants >= kDrawnSlants;
    state.drawn_segments =
        saturating_add(state.drawn_segments, saturating_add(kept_segments, slants ? kept_slants : 0));
    state.ruled_segments = saturating_add(state.ruled_segments, kept_rules);
  }
  if (o != "m" && o != "l" && o != "c" && o != "v" && o != "y" && o != "re") {
    // A path that ends after W or W* narrows the clip to its box.
    if (clip_pending) {
      const std::array<double, 4> box = whole_path_box.value_or(std::array<double, 4>{0, 0, -1, -1});
      if (!gs.clip) {
        gs.clip = box;
      } else {
        auto& c = *gs.clip;
        c = {std::max(c[0], box[0]), std::max(c[1], box[1]), std::min(c[2], box[2]), std::min(c[3], box[3])};
      }
      clip_pending = false;
    }
    whole_path_box.reset();
    // Painted or dropped: the next path starts afresh.
    path_segments = 0;
    path_slants = 0;
    path_long_slant = false;
    path_point.reset();
    path_rules = 0;
    path_box.reset();
    kept_segments = 0;
    kept_slants = 0;
    kept_long_slant = false;
    kept_rules = 0;
  }
}

bool Walker::step(const content::Operation& op, std::uint64_t index) {
  const std::string& o = op.op;
  const auto& args = op.operands;
  if (o == "re" ||
      (o.size() <= 2 && !o.empty() && std::string_view("mlcvySsfFBbn").find(o[0]) != std::string_view::npos))
    path_step(o, args);
  if (o == "W" || o == "W*") {
    clip_pending = true;
  } else if (o == "q") {
    if (saved.size() >= kMaxStackDepth) {
      ++saved_overflow;
    } else {
      saved.push_back({gs, tm, tlm});
    }
  } else if (o == "Q") {
    if (saved_overflow > 0) {
      --saved_overflow;
    } else if (!saved.empty()) {
      gs = std::move(saved.back().graphics);
      tm = saved.back().text_matrix;
      tlm = saved.back().line_matrix;
      saved.pop_back();
    }
  } else if (o == "cm") {
    if (args.size() >= 6) {
      if (auto m = content::operand_matrix(std::span(args).last(6))) gs.ctm = multiply(*m, gs.ctm);
    }
  } else if (o == "w") {
    if (!args.empty()) {
      if (auto n = finite_number(args[0])) gs.line_width = *n;
    }
  } else if (o == "J") {
    if (!args.empty()) {
      if (auto cap = line_cap_of(doc, args[0])) gs.line_cap = *cap;
    }
  } else if (o == "d") {
    if (!args.empty()) {
      if (auto dash = read_dash(doc, args[0], args.size() > 1 ? &args[1] : nullptr)) gs.dash = *dash;
    }
  } else if (o == "g" || o == "rg" || o == "k" || o == "cs") {
    gs.fill_color = {colour_copy(op)};
  } else if (o == "sc" || o == "scn") {
    std::erase_if(gs.fill_color, [](const content::Operation& e) { return e.op != "cs"; });
    gs.fill_color.push_back(colour_copy(op));
  } else if (o == "G" || o == "RG" || o == "K" || o == "CS") {
    gs.stroke_color = {colour_copy(op)};
  } else if (o == "SC" || o == "SCN") {
    std::erase_if(gs.stroke_color, [](const content::Operation& e) { return e.op != "CS"; });
    gs.stroke_color.push_back(colour_copy(op));
  } else if (o == "gs") {
    if (!args.empty()) {
      if (auto n = args[0].as_name()) apply_ext_g_state(doc, ext_g_states, std::string(*n), gs);
    }
  } else if (o == "BT") {
    bt.count = saturating_add(bt.count, 1);
    bt.operation = index;
    bt.state = gs;
    tm = tlm = kIdentity;
  } else if (o == "Tc") {
    gs.char_spacing = first_number(op).value_or(0);
  } else if (o == "Tw") {
    gs.word_spacing = first_number(op).value_or(0);
  } else if (o == "Tz") {
    gs.horizontal_scale = first_number(op).value_or(100) / 100.0;
  } else if (o == "TL") {
    gs.leading = first_number(op).value_or(0);
  } else if (o == "Ts") {
    gs.rise = first_number(op).value_or(0);
  } else if (o == "Tr") {
    std::optional<std::int64_t> mode;
    if (!args.empty()) mode = args[0].as_integral();
    gs.render_mode = mode.value_or(-1);
  } else if (o == "Tf") {
    if (args.size() >= 2) {
      if (auto n = args[1].as_number()) gs.font_size = *n;
    }
    if (!args.empty()) {
      if (auto n = args[0].as_name()) select_font(std::string(*n));
    }
  } else if (o == "Td" || o == "TD") {
    if (args.size() >= 2) {
      auto tx = args[args.size() - 2].as_number();
      auto ty = args[args.size() - 1].as_number();
      if (tx && ty) {
        if (o == "TD") gs.leading = -*ty;
        move_line(*tx, *ty);
      }
    }
  } else if (o == "T*") {
    move_line(0, -gs.leading);
  } else if (o == "Tm") {
    if (args.size() >= 6) {
      if (auto m = content::operand_matrix(std::span(args).last(6))) tm = tlm = *m;
    }
  } else if (o == "Tj" || o == "TJ") {
    return show(op, index);
  } else if (o == "'") {
    move_line(0, -gs.leading);
    return show(op, index);
  } else if (o == "\"") {
    if (!args.empty()) {
      if (auto n = args[0].as_number()) gs.word_spacing = *n;
    }
    if (args.size() >= 2) {
      if (auto n = args[1].as_number()) gs.char_spacing = *n;
    }
    move_line(0, -gs.leading);
    return show(op, index);
  } else if (o == "BDC" || o == "BMC") {
    return open_mark(op, index);
  } else if (o == "EMC") {
    close_mark(index);
  } else if (o == "Do") {
    if (uses && !args.empty()) {
      if (auto n = args[0].as_name()) uses->push_back({std::string(*n), index, gs});
    }
  }
  return true;
}

// Direction of a run for the post-pass: the x axis (horizontal) or the
// signed y axis (vertical) of text matrix x CTM.
std::pair<double, double> run_direction(const TextRun& r) {
  const Matrix m = multiply(r.text_matrix, r.state.ctm);
  if (!r.state.vertical) return unit(m[0], m[1]);
  const double v = r.state.vertical_advance;
  const double sign =
      std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : (std::signbit(v) ? -1.0 : 1.0);
  return unit(m[2] * sign, m[3] * sign);
}

double along(const Point& p, std::pair<double, double> d) { return p.x * d.first + p.y * d.second; }
double across(const Point& p, std::pair<double, double> d) { return p.y * d.first - p.x * d.second; }

bool joins_group(const TextRun& r, const TextRun& s) {
  if (r.code_count != 1 || s.code_count != 1) return false;
  if (r.font_resource != s.font_resource || r.block != s.block) return false;
  if (!(std::abs(r.size - s.size) <= 0.01)) return false;
  if (r.state.char_spacing != s.state.char_spacing || r.state.horizontal_scale != s.state.horizontal_scale) {
    return false;
  }
  if (r.state.vertical != s.state.vertical) return false;
  const auto dr = run_direction(r);
  const auto ds = run_direction(s);
  if (!(std::abs(dr.first - ds.first) < 0.001 && std::abs(dr.second - ds.second) < 0.001)) return false;
  const double size = std::max(r.size, 1.0);
  const double gap = along(s.origin, ds) - along(r.end, dr);
  return gap > -size && std::abs(across(s.origin, ds) - across(r.origin, dr)) < 0.3 * size &&
         gap < 1.5 * size;
}

bool blank(const std::string& text) { return cos::trim_white_space(text).empty(); }

void mark_single_glyph_groups(std::vector<TextRun>& runs) {
  std::size_t i = 0;
  while (i < runs.size()) {
    std::size_t j = i;
    while (j + 1 < runs.size() && joins_group(runs[j], runs[j + 1])) ++j;
    if (j > i) {
      std::vector<std::optional<std::string>> glyphs;
      for (std::size_t k = i; k <= j; ++k) glyphs.emplace_back(runs[k].text);
      std::vector<double> gaps;
      for (std::size_t k = i; k < j; ++k) {
        const TextRun& a = runs[k];
        const TextRun& b = runs[k + 1];
        if (blank(a.text) || blank(b.text) || inside_symbol_row(glyphs, k + 1 - i)) continue;
        const auto d = run_direction(b);
        gaps.push_back(along(b.origin, d) - along(a.end, d));
      }
      const double g = typical_gap(gaps, 0.5 * std::abs(runs[i].state.horizontal_scale) * runs[i].size);
      for (std::size_t k = i + 1; k <= j; ++k) runs[k].typical_gap = g;
    }
    i = j + 1;
  }
}

}  // namespace

double typical_gap(std::span<const double> values, double limit) {
  if (values.size() < 3) return 0;
  std::vector<double> v(values.begin(), values.end());
  const std::size_t k = v.size() / 3;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end(),
                   [](double a, double b) { return std::strong_order(a, b) < 0; });
  const double x = v[k];
  if (!(std::isfinite(x) && x > 0 && x <= limit)) return 0;
  // Letter spacing puts about the same gap between most letters; a few
  // gaps of a short show that happen to be wide (the thin spaces after the
  // commas of a formula) are word spaces, not its spacing.
  const double tolerance = 0.25 * x + 0.05 * limit;
  const auto near = static_cast<std::size_t>(std::count_if(
      values.begin(), values.end(), [&](double value) { return std::fabs(value - x) <= tolerance; }));
  return 2 * near >= values.size() ? x : 0;
}

double word_gap_share(const fonts::PdfFont& font) {
  const double height = font.ascent - font.descent;
  if (!std::isfinite(height)) return kWordGapOfHeight * kLeastGlyphHeight;
  return kWordGapOfHeight * std::clamp(height, kLeastGlyphHeight, kMostGlyphHeight);
}

Error text_too_large() { return Error::message("the page's text is too large to read"); }

std::optional<Dash> read_dash(const cos::Document& document, const cos::Object& array,
                              const cos::Object* phase) {
  auto resolved = document.resolve(array);
  const auto* arr = resolved->as_array();
  if (!arr || arr->size() > kMaxDashElements || !phase) return std::nullopt;
  Dash dash;
  for (const auto& e : *arr) {
    auto n = finite_number(*document.resolve(e));
    if (!n) return std::nullopt;
    dash.array.push_back(*n);
  }
  auto p = finite_number(*document.resolve(*phase));
  if (!p) return std::nullopt;
  dash.phase = *p;
  return dash;
}

bool is_fallback_font(const cos::Dictionary& font) {
  const auto* subtype = font.get("Subtype");
  const auto* name = font.get("Name");
  if (!subtype || !subtype->is_name("Type3") || !name) return false;
  return name->is_name("SVLatin") || name->is_name("SVHebrew") || name->is_name("SVJapanese");
}

const FontEntry& font_entry(FontCache& cache, const cos::Dictionary& fonts, const std::string& name,
                            const cos::Document& document) {
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  FontEntry entry;
  std::optional<cos::Dictionary> dict;
  if (const auto* v = fonts.get(name)) dict = as_dict(document, *v);
  if (!dict) {
    entry.font = std::make_shared<const fonts::PdfFont>(fonts::PdfFont::fallback_helvetica());
    entry.writing = WritingMode{};
  } else {
    entry.font = std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, *dict));
    auto mode = decode_font_encoding(document, *dict);
    if (!mode) {
      entry.writing = mode.error().fmt();
    } else if (!*mode) {
      entry.writing = WritingMode{};
    } else {
      double w = -1.0;
      if (const auto* df = dict->get("DescendantFonts")) {
        auto arr = document.resolve(*df);
        if (const auto* a = arr->as_array(); a && !a->empty()) {
          if (auto cid = as_dict(document, (*a)[0])) {
            if (const auto* dw2 = cid->get("DW2")) {
              auto r = document.resolve(*dw2);
              if (const auto* pair = r->as_array(); pair && pair->size() >= 2) {
                auto n = document.resolve((*pair)[1])->as_number();
                if (n && std::isfinite(*n)) w = *n / 1000.0;
              }
            }
          }
        }
      }
      entry.writing = WritingMode{true, w};
    }
    if (is_fallback_font(*dict)) entry.fallback_font = entry.font->name;
  }
  return cache.emplace(name, std::move(entry)).first->second;
}

std::optional<std::string> code_text(const fonts::PdfFont& font, std::uint32_t code) {
  // The ToUnicode map (an explicit entry, unless a range given later in the
  // map covers the code), then the simple encoding, then what the font
  // reader recovered from a composite font's program.
  return font.code_text(code);
}

std::expected<std::vector<TextRun>, Error> interpret_text(const cos::Document& document,
                                                          std::span<const content::Operation> operations,
                                                          const cos::Dictionary& resources, FontCache& cache,
                                                          InterpreterState& state,
                                                          std::vector<XObjectUse>* uses,
                                                          const cos::Dictionary* properties) {
  Walker w{document,
           operations,
           sub_dictionary(document, resources, "Font"),
           sub_dictionary(document, resources, "ExtGState"),
           cache,
           state,
           uses,
           properties};
  w.gs = state.graphics;
  w.saved = std::move(state.saved);
  w.blocks = std::move(state.blocks);
  w.optional_content = std::move(state.optional_content);
  w.saved_overflow = state.saved_overflow;
  w.marks_overflow = state.marks_overflow;
  state.saved.clear();
  state.blocks.clear();
  state.optional_content.clear();
  state.saved_overflow = 0;
  state.marks_overflow = 0;
  w.bt.state = w.gs;

  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (!w.step(operations[i], i)) return std::unexpected(text_too_large());
  }

  state.graphics = std::move(w.gs);
  state.saved = std::move(w.saved);
  state.blocks = std::move(w.blocks);
  state.optional_content = std::move(w.optional_content);
  state.saved_overflow = w.saved_overflow;
  state.marks_overflow = w.marks_overflow;
  mark_single_glyph_groups(w.runs);
  return std::move(w.runs);
}

}  // namespace vexa::edit::text::interp

namespace vexa::edit {

std::expected<bool, Error> decode_font_encoding(const cos::Document& document, const cos::Dictionary& font) {
  const auto* subtype = font.get("Subtype");
  if (!subtype || !subtype->is_name("Type0")) return false;
  std::optional<cos::Object> e;
  if (const auto* v = font.get("Encoding")) e = *v;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  for (int n = 0;;) {
    if (!e || e->is_null()) return false;
    if (auto id = e->as_reference()) {
      if (!visited.insert(*id).second) return std::unexpected(Error::message("the text encoding is cyclic"));
    }
    auto value = document.resolve(*e);
    if (auto name = value->as_name()) return name->size() >= 2 && name->ends_with("-V");
    const auto* stream = value->as_stream();
    if (!stream) return std::unexpected(Error::message("the text encoding is invalid"));
    if (const auto* wm = stream->dict.get("WMode")) {
      auto v = wm->as_integral();
      if (v == 1) return true;
      if (v != 0) return std::unexpected(Error::message("the text writing mode is invalid"));
    }
    auto data = stream->decode(text::interp::kCMapLimit);
    if (!data) {
      return std::unexpected(Error::message("the text encoding cannot be decoded within its size limit"));
    }
    const auto parsed = content::parse(*data);
    const auto& ops = parsed.operations;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (it->op != "def" || it->operands.empty() || !it->operands[0].is_name("WMode")) continue;
      std::optional<double> v;
      if (it->operands.size() >= 2) v = it->operands[1].as_number();
      if (v == 0.0) return false;
      if (v == 1.0) return true;
      return std::unexpected(Error::message("the text writing mode is invalid"));
    }
    e.reset();
    if (const auto* use = stream->dict.get("UseCMap")) {
      e = *use;
    } else {
      for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        if (it->op != "usecmap") continue;
        if (!it->operands.empty()) e = it->operands[0];
        break;
      }
    }
    if (++n >= text::interp::kMaxEncodingChain) {
      return std::unexpected(Error::message("the text encoding is nested too deeply"));
    }
  }
}

}  // namespace vexa::edit
