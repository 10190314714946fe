// Text queries over one page's PageText: running text, line rectangles,
// rectangle selection, phrase search and the view-to-page maps.
#include "render/text/queries.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "cos/utf8.hpp"
#include "render/text/order.hpp"

namespace vexa::render::text {

namespace {

std::uint32_t line_of(const PageText& page, std::size_t i) {
  // A page without line ids thus reads as one single line.
  return i < page.line_ids.size() ? page.line_ids[i] : 0;
}

// The space-before flag as the running text reads it (exactly 1) and as the
// search stream reads it (anything but 0).
bool space_flag(const PageText& page, std::size_t i) {
  return i < page.space_before.size() && page.space_before[i] == 1;
}

bool space_flag_nonzero(const PageText& page, std::size_t i) {
  return i < page.space_before.size() && page.space_before[i] != 0;
}

// Grows `r` to include `g`'s box; a coordinate that is not a number yields
// to the other.
void grow(ViewRect& r, const Glyph& g) {
  // When both operands are NaN the edge stays NaN until a glyph with a real coordinate is added.
  r.x0 = min_ignoring_nan(r.x0, g.x0);
  r.y0 = min_ignoring_nan(r.y0, g.y0);
  r.x1 = max_ignoring_nan(r.x1, g.x1);
  r.y1 = max_ignoring_nan(r.y1, g.y1);
}

ViewRect box_of(const Glyph& g) { return {g.x0, g.y0, g.x1, g.y1}; }

bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool has_right_to_left(std::string_view text) {
  bool found = false;
  // The callback cannot stop the walk, so `found` latches and the rest of the text is still
  // decoded.
  cos::for_each_code_point(text, [&](char32_t c) { found = found || is_right_to_left(c); });
  return found;
}

bool is_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  // Number characters outside the alphabetic property count too, so a whole-word search for "x"
  // rejects an "x" followed by a superscript two.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

char32_t fold_char(char32_t c) {
  // These forms need their own cases: U+0131 and U+03C2 are already lowercase, so u_tolower would
  // leave them apart from "i" and U+03C3.
  switch (c) {
    case U'I':
    case U'i':
    case 0x0130:
    case 0x0131:
      return U'i';
    case 0x03A3:
    case 0x03C2:
    case 0x03C3:
      return 0x03C3;
    default:
      break;
  }
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c < 0xC0) return c;
  // The mapping is one code point to one code point, so folding by itself never changes the length
  // of a text.
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// The code points of a glyph text, folded unless case-sensitive.
template <class F>
void for_each_search_char(std::string_view text, bool case_sensitive, F&& f) {
  // A Latin ligature is searched as its letters, as glyph texts hold it, so
  // that a query typed with the fi ligature finds "fit".
  cos::for_each_code_point(text, [&](char32_t c) {
    // One code point can call `f` several times here, so a caller must not count calls as code
    // points of the input.
    if (const std::u32string_view letters = ligature_letters(c); !letters.empty()) {
      for (char32_t letter : letters) f(letter);
      return;
    }
    f(case_sensitive ? c : fold_char(c));
  });
}

// A displayed size as a divisor: at least 0.001, and 0.001 when not a number.
float divisor(float size) { return std::isnan(size) ? 0.001f : std::max(size, 0.001f); }

// The fractions (s, t) of the box, from its left and from its top, that the
// view point at fractions (fu, fv) of the displayed page shows.
struct BoxFraction {
  float s;
  float t;
};

// At rotation 90 the view's top-left (0, 0) gives (0, 1), the lower left corner of the box.
// Rotations other than 90, 180 and 270 are treated as upright.
BoxFraction box_fraction(std::uint16_t rotation, float fu, float fv) {
  switch (rotation) {
    case 90:
      return {fv, 1 - fu};
    case 180:
      return {1 - fu, 1 - fv};
    case 270:
      return {1 - fv, fu};
    default:
      return {fu, fv};
  }
}

}  // namespace

std::string join_glyph_texts(const PageText& page, std::span<const std::size_t> indices) {
  std::string out;
  bool first = true;
  std::size_t previous = 0;
  for (const std::size_t i : indices) {
    if (i >= page.glyphs.size()) continue;
    // Without flags, the list {4, 5, 9} gets a space only before glyph 9, and {5, 4} gets one
    // before glyph 4. `previous` moves only when a glyph is appended, so a skipped index has no
    // say in what counts as adjacent.
    if (!first && (space_flag(page, i) || i != previous + 1)) out += ' ';
    out += page.glyphs[i].text;
    first = false;
    previous = i;
  }
  return out;
}

std::string text_of_range(const PageText& page, std::size_t start, std::size_t end) {
  // Clamping comes before the emptiness test, so a start beyond the last glyph returns here and
  // glyphs[start] below is always a valid access.
  end = std::min(end, page.glyphs.size());
  if (start >= end) return {};
  std::string out = page.glyphs[start].text;
  for (std::size_t i = start + 1; i < end; ++i) {
    // A line change wins over the space flag, so a flagged glyph that opens a line gets only the
    // newline. The flag of the first glyph is not read, so the result gains no leading separator.
    if (line_of(page, i) != line_of(page, i - 1)) {
      out += '\n';
    } else if (space_flag(page, i)) {
      out += ' ';
    }
    out += page.glyphs[i].text;
  }
  return out;
}

std::vector<ViewRect> line_rects(const PageText& page, std::size_t start, std::size_t end) {
  std::vector<ViewRect> rects;
  end = std::min(end, page.glyphs.size());
  for (std::size_t i = start; i < end; ++i) {
    const Glyph& g = page.glyphs[i];
    // The test `i > start` makes the first glyph open a rectangle even in the middle of a line, so
    // rects.back() exists whenever it is used. Line ids 0, 0, 1, 0 give three rectangles.
    if (i > start && line_of(page, i) == line_of(page, i - 1)) {
      grow(rects.back(), g);
    } else {
      rects.push_back(box_of(g));
    }
  }
  return rects;
}

std::vector<std::size_t> glyphs_in_rect(const PageText& page, const ViewRect& rect) {
  const float left = min_ignoring_nan(rect.x0, rect.x1);
  const float right = max_ignoring_nan(rect.x0, rect.x1);
  const float top = min_ignoring_nan(rect.y0, rect.y1);
  const float bottom = max_ignoring_nan(rect.y0, rect.y1);
  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const Glyph& g = page.glyphs[i];
    // A NaN in the box makes the centre NaN, every comparison with it fails, and the glyph is left
    // out. A box from 10 to 20 has its centre at 15, so a rectangle whose right edge is 15 still
    // takes it.
    const float cx = (g.x0 + g.x1) * 0.5f;
    const float cy = (g.y0 + g.y1) * 0.5f;
    if (left <= cx && cx <= right && top <= cy && cy <= bottom) selected.push_back(i);
  }
  return selected;
}

std::string text_of_selection(const PageText& page, std::span<const std::size_t> indices) {
  // A slanted writing direction: above this magnitude of the direction's y
  // component, rows and columns are not looked for.
  constexpr float kMaxLevelDirectionY = 0.15f;

  struct Fragment {
    std::vector<std::size_t> glyphs;
    ViewRect box;
    std::uint32_t line = 0;
    bool right_to_left = false;
  };
  std::vector<Fragment> fragments;
  bool slanted = false;
  for (const std::size_t i : indices) {
    if (i >= page.glyphs.size()) continue;
    const Glyph& g = page.glyphs[i];
    // One such glyph switches the whole selection to list order. The direction is a unit vector,
    // so 0.15 is a tilt of about 8.6 degrees, up or down; writing that runs level to the left does
    // not count as slanted.
    slanted = slanted || std::fabs(g.direction.y) > kMaxLevelDirectionY;
    const std::uint32_t line = line_of(page, i);
    if (!fragments.empty() && fragments.back().line == line) {
      fragments.back().glyphs.push_back(i);
      grow(fragments.back().box, g);
    } else {
      fragments.push_back({{i}, box_of(g), line, false});
    }
    // A single right-to-left character marks the whole fragment.
    fragments.back().right_to_left = fragments.back().right_to_left || has_right_to_left(g.text);
  }

  std::vector<std::string> texts;
  texts.reserve(fragments.size());
  // Texts are built once, under the same numbers as the fragments; the steps below only rearrange
  // those numbers.
  for (const Fragment& f : fragments) texts.push_back(join_glyph_texts(page, f.glyphs));

  std::string out;
  if (slanted) {
    for (std::size_t f = 0; f < texts.size(); ++f) {
      if (f > 0) out += '\n';
      out += texts[f];
    }
    return out;
  }

  // Fragment numbers by vertical centre; equal centres keep list order.
  std::vector<std::size_t> by_centre(fragments.size());
  std::iota(by_centre.begin(), by_centre.end(), std::size_t{0});
  std::vector<float> centre(fragments.size());
  for (std::size_t f = 0; f < fragments.size(); ++f) {
    centre[f] = (fragments[f].box.y0 + fragments[f].box.y1) * 0.5f;
  }
  // The total order keeps the comparison consistent when a centre is NaN, which the ordinary
  // less-than would not, and std::stable_sort requires that consistency.
  std::stable_sort(by_centre.begin(), by_centre.end(),
                   [&](std::size_t a, std::size_t b) { return total_less(centre[a], centre[b]); });

  // Rows: a fragment joins the last row when its centre lies in the band of
  // that row's first fragment; bands never widen.
  std::vector<std::vector<std::size_t>> rows;
  float band_top = 0;
  float band_bottom = 0;
  for (const std::size_t f : by_centre) {
    // With a first fragment from 10 to 20, a fragment from 12 to 26 joins because its centre is
    // 19. One centred at 22 then opens a new row, although the second box reaches that far. A NaN
    // centre fails both tests and opens a row too.
    if (!rows.empty() && band_top <= centre[f] && centre[f] <= band_bottom) {
      rows.back().push_back(f);
    } else {
      rows.push_back({f});
      band_top = fragments[f].box.y0;
      band_bottom = fragments[f].box.y1;
    }
  }

  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::size_t>& row = rows[r];
    // A row that mixes directions is laid out left to right.
    const bool right_to_left =
        std::all_of(row.begin(), row.end(), [&](std::size_t f) { return fragments[f].right_to_left; });
    // Both directions use a strict comparison, so fragments with the same left edge keep their
    // order by centre even in a right-to-left row.
    std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
      const std::int32_t ka = total_order_key(fragments[a].box.x0);
      const std::int32_t kb = total_order_key(fragments[b].box.x0);
      return right_to_left ? ka > kb : ka < kb;
    });
    if (r > 0) out += '\n';
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) out += '\t';
      out += texts[row[k]];
    }
  }
  return out;
}

std::string fold_for_search(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_search_char(text, false, [&](char32_t c) { cos::append_utf8(out, c); });
  return out;
}

SearchPattern search_pattern(std::string_view query, bool case_sensitive) {
  SearchPattern pattern;
  pattern.case_sensitive = case_sensitive;
  // The query's words joined by single spaces.
  std::u32string& text = pattern.text;
  bool pending_space = false;
  for_each_search_char(query, case_sensitive, [&](char32_t c) {
    if (is_whitespace(c)) {
      // A space is only noted here and written when the next word begins, so leading and trailing
      // whitespace disappears and a run collapses: "  a  b " becomes "a b". A query of whitespace
      // alone leaves the pattern empty, which find_in_page answers with no matches.
      pending_space = !text.empty();
      return;
    }
    if (pending_space) text += U' ';
    pending_space = false;
    text += c;
  });
  // Knuth-Morris-Pratt prefix table.
  const std::size_t m = text.size();
  pattern.failure.assign(m, 0);
  // `k` is the length of the prefix that currently ends at q - 1, and a mismatch shortens it to
  // the next border instead of starting over. For "abab" the table is 0, 0, 1, 2.
  for (std::size_t q = 1, k = 0; q < m; ++q) {
    while (k > 0 && text[q] != text[k]) k = pattern.failure[k - 1];
    if (text[q] == text[k]) ++k;
    pattern.failure[q] = k;
  }
  return pattern;
}

std::vector<GlyphRange> find_in_page(const PageText& page, const SearchPattern& pattern, bool whole_word,
                                     std::size_t limit) {
  std::vector<GlyphRange> found;
  const std::u32string& text = pattern.text;
  const std::size_t m = text.size();
  // An empty pattern must stop here, because the scan below reads failure[m - 1].
  if (limit == 0 || m == 0) return found;

  // The search stream: the page's characters, each with its glyph index;
  // a line change, a space flag or a whitespace run is one space.
  struct Entry {
    char32_t c;
    std::size_t glyph;
  };
  std::vector<Entry> stream;
  const auto ends_with_space = [&] { return !stream.empty() && stream.back().c == U' '; };
  for (std::size_t j = 0; j < page.glyphs.size(); ++j) {
    // Neither this branch nor the whitespace branch below adds a space after a space, so the
    // stream never holds two in a row. The pattern has the same form, and the two can be compared
    // character by character. The separator carries the index of the glyph after the gap.
    if (j > 0 && (space_flag_nonzero(page, j) || line_of(page, j) != line_of(page, j - 1)) &&
        !stream.empty() && !ends_with_space()) {
      stream.push_back({U' ', j});
    }
    for_each_search_char(page.glyphs[j].text, pattern.case_sensitive, [&](char32_t c) {
      if (is_whitespace(c)) {
        if (!ends_with_space()) stream.push_back({U' ', j});
      } else {
        stream.push_back({c, j});
      }
    });
  }
  if (stream.size() < m) return found;

  const std::vector<std::size_t>& failure = pattern.failure;
  // At the top of each step `matched` is below m and counts the pattern characters that agree with
  // the end of the stream read so far.
  std::size_t matched = 0;
  for (std::size_t k = 0; k < stream.size(); ++k) {
    while (matched > 0 && stream[k].c != text[matched]) matched = failure[matched - 1];
    if (stream[k].c == text[matched]) ++matched;
    if (matched < m) continue;
    const std::size_t u = k + 1 - m;
    // Neighbours come from the stream, so a line change beside the match appears as a space and
    // does not reject it.
    if (whole_word && ((u > 0 && is_alphanumeric(stream[u - 1].c)) ||
                       (k + 1 < stream.size() && is_alphanumeric(stream[k + 1].c)))) {
      // Falling back to the border, not to 0, keeps an overlapping candidate alive. Searching "a b
      // a" as whole words in "xa b a b a" rejects the first occurrence because of the x, then
      // finds the second, which shares its first "a" with the rejected one.
      matched = failure[m - 1];
      continue;
    }
    // Positions turn back into glyphs here: a match on only the "i" of a glyph holding "fi" covers
    // that whole glyph.
    found.push_back({stream[u].glyph, stream[k].glyph + 1});
    if (found.size() >= limit) break;
    // Starting from nothing keeps accepted matches from sharing characters: "aa" is found twice in
    // "aaaa", not three times.
    matched = 0;
  }
  return found;
}

std::vector<GlyphRange> find_in_page(const PageText& page, std::string_view query, bool case_sensitive,
                                     bool whole_word, std::size_t limit) {
  // Returns before the pattern is built, since no result could be kept.
  if (limit == 0) return {};
  return find_in_page(page, search_pattern(query, case_sensitive), whole_word, limit);
}

PageQuad view_rect_to_page(const PageInfo& page, const ViewRect& rect) {
  const float w = divisor(page.width);
  const float h = divisor(page.height);
  const float bw = page.x1 - page.x0;
  const float bh = page.y1 - page.y0;
  // The two bottom corners run left to right like the top ones, so the points do not trace the
  // outline; PageQuad promises this order.
  const std::array<Point, 4> corners = {Point{rect.x0, rect.y0}, Point{rect.x1, rect.y0},
                                        Point{rect.x0, rect.y1}, Point{rect.x1, rect.y1}};
  PageQuad quad{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const BoxFraction f = box_fraction(page.rotation, corners[i].x / w, corners[i].y / h);
    // `t` is measured from the top while page y grows upward, hence the subtraction from y1. On an
    // upright page with a box of 0 to 600 by 0 to 800 shown at that size, the view corner (150,
    // 200) gives fractions of 0.25 and the page point (150, 600). Corners outside the page are
    // extrapolated, not clamped.
    quad[2 * i] = page.x0 + f.s * bw;
    quad[2 * i + 1] = page.y1 - f.t * bh;
  }
  return quad;
}

PagePoint view_point_to_page(const PageInfo& page, std::optional<float> x, std::optional<float> y) {
  const bool has_x = x && std::isfinite(*x);
  const bool has_y = y && std::isfinite(*y);
  // An absent coordinate enters as 0 only so that both fractions can be computed; the page
  // coordinate that depends on it is left empty below.
  const float fx = (has_x ? *x : 0.0f) / divisor(page.width);
  const float fy = (has_y ? *y : 0.0f) / divisor(page.height);
  const BoxFraction f = box_fraction(page.rotation, fx, fy);
  // On a quarter-turned page view x runs along the box's height and view y
  // along its width.
  const bool turned = page.rotation == 90 || page.rotation == 270;
  // At rotation 90, with a box of 0 to 600 by 0 to 800 displayed as 800 by 600, a view y of 150
  // alone gives s = 0.25, so page x is 150 and page y stays absent.
  const bool page_x_present = turned ? has_y : has_x;
  const bool page_y_present = turned ? has_x : has_y;
  PagePoint point;
  if (page_x_present) point.x = page.x0 + f.s * (page.x1 - page.x0);
  if (page_y_present) point.y = page.y1 - f.t * (page.y1 - page.y0);
  return point;
}

}  // namespace vexa::render::text
