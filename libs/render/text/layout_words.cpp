#include "render/text/layout_words.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "cos/utf8.hpp"
#include "render/text/order.hpp"

namespace vexa::render::text {

namespace {

// The character classes of one glyph text, taken in one pass over it.
struct TextTraits {
  bool has_char = false;
  bool alnum_or_space = false;
  bool cjk = false;
  bool complex = false;
  bool right_to_left = false;
  bool strong_right_to_left = false;  // a right-to-left character that is no digit
  bool number = false;                // an ASCII digit or a Numeric character
  bool letter = false;                // an ASCII letter or an Alphabetic character
  bool only_terminators = false;      // not empty, terminator characters only
};

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

TextTraits traits_of(std::string_view text) {
  TextTraits t;
  bool all_terminators = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    t.has_char = true;
    const bool digit = is_ascii_digit(c) || is_numeric(c);
    if (is_alphanumeric(c) || is_white_space(c)) t.alnum_or_space = true;
    if (is_cjk(c)) t.cjk = true;
    if (is_complex_script(c)) t.complex = true;
    if (is_right_to_left(c)) {
      t.right_to_left = true;
      if (!digit) t.strong_right_to_left = true;
    }
    if (digit) t.number = true;
    if (is_ascii_letter(c) || is_alphabetic(c)) t.letter = true;
    if (!is_number_terminator(c)) all_terminators = false;
  });
  t.only_terminators = t.has_char && all_terminators;
  return t;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || is_alphabetic(c) || is_numeric(c);
}

bool is_cjk(char32_t c) {
  return in(c, 0x1100, 0x11FF) || in(c, 0x2E80, 0x9FFF) || in(c, 0xAC00, 0xD7AF) || in(c, 0xF900, 0xFAFF) ||
         in(c, 0xFF00, 0xFFEF) || in(c, 0x20000, 0x3134F);
}

bool is_complex_script(char32_t c) {
  return in(c, 0x0300, 0x036F) || in(c, 0x0900, 0x0DFF) || in(c, 0x0E00, 0x0EFF) || in(c, 0x1000, 0x109F) ||
         in(c, 0x1780, 0x17FF);
}

bool is_right_to_left(char32_t c) {
  return in(c, 0x0590, 0x08FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE70, 0xFEFF) || in(c, 0x10800, 0x10FFF) ||
         in(c, 0x1E800, 0x1EFFF);
}

bool is_number_terminator(char32_t c) {
  return c == U'#' || c == U'$' || c == U'%' || in(c, 0x00A2, 0x00A5) || c == 0x00B0 || c == 0x066A ||
         c == 0x2030 || in(c, 0x20A0, 0x20CF);
}

bool is_separator_text(std::string_view text) {
  return text == "+" || text == "," || text == "-" || text == "." || text == "/" || text == ":" ||
         text == "\u066B" || text == "\u066C";
}

bool holds_right_to_left(std::string_view text) {
  bool found = false;
  cos::for_each_code_point(text, [&](char32_t c) { found = found || is_right_to_left(c); });
  return found;
}

// ---- Word spaces ---------------------------------------------------------------

namespace {

// Equal symbols around a gap before it leaves the gap statistics: a gap
// inside a run of five or more equal glyphs (leader dots, rules of dashes)
// says nothing about the line's word spacing.
constexpr std::size_t kRepeatedSymbolLook = 3;
constexpr std::size_t kRepeatedSymbolRun = 3;

// A gap wider than this many line heights, more than a font's own word
// space, is a word space whatever the line's other gaps are: on a line
// whose gaps are all wide (a table of single characters, two words alone)
// the lower-third gap is itself a word gap and would hide every space.
constexpr float kAlwaysSpace = 0.35f;
// CJK glyphs are set solid, so a gap of this many line heights between two
// of them is already a break the page shows.
constexpr float kCjkSpace = 0.3f;
// After a full stop, comma, colon, semicolon, question or exclamation mark,
// a gap of this many line heights above the line's letter gaps before a
// letter or digit is the space between sentences or clauses: a justified
// line set tight draws it narrower than its other word spaces, while an
// abbreviation ("e.g.") or a number ("1,000") sets its next glyph solid.
constexpr float kPunctuationSpace = 0.07f;

bool ends_clause(std::string_view text) {
  return text == "." || text == "," || text == ";" || text == ":" || text == "!" || text == "?";
}

// How far a slanted cell (text drawn under a shear) reaches past its
// bottom edge along the writing direction: its top corners lean forward
// (trailing) or backward (leading), and its box grows by as much. The
// bottom edge is where the pen moved, so gaps are measured between bottom
// edges. Nothing for an upright or a degenerate cell.
struct Lean {
  float leading = 0;
  float trailing = 0;
};

Lean lean_of(const Glyph& g) {
  const Point& p0 = g.quad[0];
  const Point& p1 = g.quad[1];
  const Point& p2 = g.quad[2];
  const float ax = p1.x - p0.x;
  const float ay = p1.y - p0.y;
  const float length = std::sqrt(ax * ax + ay * ay);
  if (!(length > 0) || !std::isfinite(length)) return {};
  const float cx = p2.x - p1.x;
  const float cy = p2.y - p1.y;
  const float across = std::sqrt(cx * cx + cy * cy);
  const float slant = (cx * ax + cy * ay) / length;
  // A lean beyond the cell's own height is no slant but a broken cell.
  if (!std::isfinite(slant) || !(std::abs(slant) <= across)) return {};
  return slant > 0 ? Lean{0, slant} : Lean{-slant, 0};
}

}  // namespace

std::vector<std::uint8_t> space_flags(const KeptGlyphs& glyphs, std::span<const std::size_t> line_order,
                                      float height, std::span<const std::size_t> breaks) {
  const std::size_t n = line_order.size();
  std::vector<std::uint8_t> flags(n, 0);
  if (n < 2) return flags;

  auto glyph = [&](std::size_t i) -> const Glyph& { return glyphs[line_order[i]]; };
  std::vector<TextTraits> traits;
  traits.reserve(n);
  for (std::size_t i = 0; i < n; ++i) traits.push_back(traits_of(glyph(i).text));
  std::vector<Lean> leans;
  leans.reserve(n);
  for (std::size_t i = 0; i < n; ++i) leans.push_back(lean_of(glyph(i)));
  std::vector<float> gaps(n, 0);
  for (std::size_t i = 1; i < n; ++i) {
    gaps[i] = (glyph(i).x0 + leans[i].leading) - (glyph(i - 1).x1 - leans[i - 1].trailing);
  }

  std::vector<float> counted;
  counted.reserve(n - 1);
  for (std::size_t b = 1; b < n; ++b) {
    const std::size_t a = b - 1;
    const std::string& text = glyph(a).text;
    if (text == glyph(b).text && !traits[a].alnum_or_space) {
      std::size_t before = 0;
      while (before < kRepeatedSymbolLook && before < a && glyph(a - 1 - before).text == text) ++before;
      std::size_t after = 0;
      while (after < kRepeatedSymbolLook && b + 1 + after < n && glyph(b + 1 + after).text == text) ++after;
      if (before + after >= kRepeatedSymbolRun) continue;
    }
    counted.push_back(gaps[b]);
  }

  float base = 0;
  if (!counted.empty()) {
    const auto nth = counted.begin() + static_cast<std::ptrdiff_t>(counted.size() / 3);
    std::nth_element(counted.begin(), nth, counted.end(), total_less);
    base = max_ignoring_nan(*nth, 0.0f);
  }
  const float threshold = min_ignoring_nan(base + 0.15f * height, kAlwaysSpace * height);
  const float clause_threshold = min_ignoring_nan(base + kPunctuationSpace * height, threshold);

  for (std::size_t b = 1; b < n; ++b) {
    const std::size_t a = b - 1;
    const float gap = gaps[b];
    const bool complex_join = (traits[a].complex || traits[b].complex) && gap < 0.6f * height;
    const bool cjk_join = traits[a].cjk && traits[b].cjk && gap < kCjkSpace * height;
    const bool clause = ends_clause(glyph(a).text) && traits[b].alnum_or_space;
    const bool narrow = !(gap > (clause ? clause_threshold : threshold)) &&
                        !std::binary_search(breaks.begin(), breaks.end(), line_order[b]);
    if (complex_join || cjk_join || narrow) continue;
    flags[b] = traits[a].has_char && traits[b].has_char ? 1 : 0;
  }
  return flags;
}

// ---- Right-to-left lines ---------------------------------------------------------

namespace {

enum class Bidi : std::uint8_t { L, R, EN, N };

struct Token {
  bool space = false;
  std::size_t kept = 0;  // glyph tokens only
  Bidi bidi = Bidi::N;
  std::uint8_t level = 0;
  bool separator = false;
  bool terminators = false;
};

// Left-to-right (false) or right-to-left (true) as a neighbour of neutrals.
bool leans_right_to_left(Bidi b) { return b == Bidi::R || b == Bidi::EN; }

}  // namespace

ReorderedLine reorder_right_to_left(const KeptGlyphs& glyphs, std::span<const std::size_t> line_order,
                                    std::span<const std::uint8_t> flags) {
  std::vector<Token> tokens;
  tokens.reserve(line_order.size() * 2);
  std::size_t strong_l = 0;
  std::size_t strong_r = 0;
  for (std::size_t i = 0; i < line_order.size(); ++i) {
    if (i > 0 && i < flags.size() && flags[i] == 1) tokens.push_back(Token{.space = true});
    const std::string& text = glyphs[line_order[i]].text;
    const TextTraits t = traits_of(text);
    Token token{
        .kept = line_order[i], .separator = is_separator_text(text), .terminators = t.only_terminators};
    if (t.strong_right_to_left) {
      token.bidi = Bidi::R;
      ++strong_r;
    } else if (t.number) {
      token.bidi = Bidi::EN;
    } else if (t.letter) {
      token.bidi = Bidi::L;
      ++strong_l;
    }
    tokens.push_back(token);
  }
  const bool rtl_paragraph = strong_r > strong_l;
  const Bidi paragraph = rtl_paragraph ? Bidi::R : Bidi::L;
  const std::size_t n = tokens.size();

  // A separator between two digits belongs to the number.
  for (std::size_t t = 1; t + 1 < n; ++t) {
    if (!tokens[t].space && tokens[t].separator && tokens[t - 1].bidi == Bidi::EN &&
        tokens[t + 1].bidi == Bidi::EN)
      tokens[t].bidi = Bidi::EN;
  }
  // Currency, percent and degree signs directly before or after a number.
  auto terminator = [&](std::size_t t) {
    return !tokens[t].space && tokens[t].bidi == Bidi::N && tokens[t].terminators;
  };
  for (std::size_t t = 1; t < n; ++t) {
    if (terminator(t) && tokens[t - 1].bidi == Bidi::EN) tokens[t].bidi = Bidi::EN;
  }
  for (std::size_t t = n; t-- > 1;) {
    if (terminator(t - 1) && tokens[t].bidi == Bidi::EN) tokens[t - 1].bidi = Bidi::EN;
  }
  // Numbers after left-to-right text read with it.
  Bidi last_strong = paragraph;
  for (Token& token : tokens) {
    if (token.bidi == Bidi::L || token.bidi == Bidi::R) {
      last_strong = token.bidi;
    } else if (token.bidi == Bidi::EN && last_strong == Bidi::L) {
      token.bidi = Bidi::L;
    }
  }
  // Neutrals take the direction of their surroundings when both sides agree.
  for (std::size_t s = 0; s < n;) {
    if (tokens[s].bidi != Bidi::N) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e < n && tokens[e].bidi == Bidi::N) ++e;
    const bool before = s > 0 ? leans_right_to_left(tokens[s - 1].bidi) : rtl_paragraph;
    const bool after = e < n ? leans_right_to_left(tokens[e].bidi) : rtl_paragraph;
    const Bidi resolved = before == after ? (before ? Bidi::R : Bidi::L) : paragraph;
    for (std::size_t k = s; k < e; ++k) tokens[k].bidi = resolved;
    s = e;
  }
  std::uint8_t highest = 0;
  for (Token& token : tokens) {
    switch (token.bidi) {
      case Bidi::R:
        token.level = 1;
        break;
      case Bidi::EN:
        token.level = 2;
        break;
      default:
        token.level = rtl_paragraph ? 2 : 0;
        break;
    }
    highest = std::max(highest, token.level);
  }
  for (std::uint8_t k = highest; k >= 1; --k) {
    for (std::size_t s = 0; s < n;) {
      if (tokens[s].level < k) {
        ++s;
        continue;
      }
      std::size_t e = s;
      while (e < n && tokens[e].level >= k) ++e;
      std::reverse(tokens.begin() + static_cast<std::ptrdiff_t>(s),
                   tokens.begin() + static_cast<std::ptrdiff_t>(e));
      s = e;
    }
  }

  ReorderedLine out;
  out.order.reserve(line_order.size());
  out.flags.reserve(line_order.size());
  bool space_before = false;
  for (const Token& token : tokens) {
    if (token.space) {
      space_before = true;
      continue;
    }
    out.flags.push_back(space_before && !out.order.empty() ? 1 : 0);
    out.order.push_back(token.kept);
    space_before = false;
  }
  return out;
}

}  // namespace vexa::render::text
