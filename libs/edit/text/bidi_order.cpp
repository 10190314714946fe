/*
 * Sorts characters by direction and turns logical text into display order with ICU's bidirectional
 * algorithm. visual_order drops directional formatting characters, returns early when nothing runs
 * right to left, and otherwise hands ICU a UTF-16 copy and rebuilds UTF-8 from the visual runs it
 * reports. A parallel array leads from ICU's unit offsets back to code points, so both must grow
 * in step. Right-to-left runs pass through split_clusters and mirror_cluster, which keep marks
 * behind their base and turn brackets round. When ICU fails, the text comes back in logical order.
 */
#include "edit/text/bidi_order.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <limits>
#include <memory>

#include "cos/utf8.hpp"
#include "edit/text/complex_text.hpp"

namespace vexa::edit {
namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Digits must be tested first: U+0661 also lies in a range is_rtl_char accepts and would otherwise
// come out as Rtl.
ClusterClass class_of(char32_t c) {
  if (is_bidi_digit(c)) return ClusterClass::Digit;
  if (is_rtl_char(c)) return ClusterClass::Rtl;
  if (is_ltr_letter(c)) return ClusterClass::Ltr;
  return ClusterClass::Neutral;
}

using BidiPtr = std::unique_ptr<UBiDi, decltype(&ubidi_close)>;

// Appends the characters of the UTF-16 range [start, start + length) of
// `units` that begin there, mapped back through `chars_at`.
void append_range(std::vector<char32_t>& out, const std::vector<char32_t>& chars_at, std::int32_t start,
                  std::int32_t length) {
  for (std::int32_t u = start; u < start + length; ++u) {
    const char32_t c = chars_at[static_cast<std::size_t>(u)];
    if (c != 0) out.push_back(c);
  }
}

// Splits the run into clusters because reversing single code points would put a mark before its
// base. A run of "(", alef, qamats comes out as alef, qamats, ")".
void append_reversed_clusters(std::string& out, const std::vector<char32_t>& run) {
  std::string text;
  for (char32_t c : run) append_utf8(text, c);
  const auto clusters = split_clusters(text);
  for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) out += mirror_cluster(*it);
}

}  // namespace

bool is_combining_mark(char32_t c) {
  return in(c, 0x0591, 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 ||
         c == 0x05C7 || c == 0xFB1E || in(c, 0x0300, 0x036F) || in(c, 0x0610, 0x061A) ||
         in(c, 0x064B, 0x065F) || c == 0x0670 || in(c, 0x06D6, 0x06DC) || in(c, 0x06DF, 0x06E4) ||
         c == 0x06E7 || c == 0x06E8 || in(c, 0x06EA, 0x06ED) || in(c, 0xFE20, 0xFE2F);
}

// Takes whole ranges, so marks such as U+05B0 and punctuation such as U+060C count too.
bool is_rtl_char(char32_t c) {
  return in(c, 0x0590, 0x08FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE70, 0xFEFC) || in(c, 0x10800, 0x10FFF) ||
         in(c, 0x1E800, 0x1EFFF);
}

bool is_bidi_digit(char32_t c) { return in(c, '0', '9') || in(c, 0x0660, 0x0669) || in(c, 0x06F0, 0x06F9); }

bool is_ltr_letter(char32_t c) {
  if (in(c, 'A', 'Z') || in(c, 'a', 'z')) return true;
  // Hebrew and Arabic letters are alphabetic to ICU as well, so they have to be ruled out before
  // the lookup. The upper bound keeps the cast to the signed UChar32 in range.
  if (c < 0xAA || c > 0x10FFFF || is_rtl_char(c)) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_direction_format(char32_t c) {
  return in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::vector<Cluster> split_clusters(std::string_view text) {
  std::vector<Cluster> clusters;
  cos::for_each_code_point(text, [&clusters](char32_t c) {
    // A mark doesn't change the cluster's kind: "e" with U+0301 stays one Ltr cluster of three
    // bytes.
    if (!clusters.empty() && is_combining_mark(c)) {
      append_utf8(clusters.back().text, c);
      return;
    }
    Cluster cluster;
    cluster.kind = class_of(c);
    append_utf8(cluster.text, c);
    clusters.push_back(std::move(cluster));
  });
  return clusters;
}

char32_t mirror_char(char32_t c) {
  switch (c) {
    case '(':
      return ')';
    case ')':
      return '(';
    case '<':
      return '>';
    case '>':
      return '<';
    case '[':
      return ']';
    case ']':
      return '[';
    case '{':
      return '}';
    case '}':
      return '{';
    case 0xAB:
      return 0xBB;
    case 0xBB:
      return 0xAB;
    default:
      return c;
  }
}

std::string mirror_cluster(const Cluster& cluster) {
  // Every bracket is one ASCII byte or the two-byte form of a guillemet.
  const auto chars = code_points(cluster.text);
  // A character that is its own mirror is no bracket, so the text goes back as it is.
  if (chars.empty() || mirror_char(chars.front()) == chars.front()) return cluster.text;
  std::string out;
  append_utf8(out, mirror_char(chars.front()));
  for (std::size_t i = 1; i < chars.size(); ++i) append_utf8(out, chars[i]);
  return out;
}

bool is_mostly_rtl(std::string_view text) {
  constexpr auto kMax = std::numeric_limits<std::size_t>::max();
  std::size_t rtl = 0;
  std::size_t ltr = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    // Vowel marks and Arabic-Indic digits lie in the right-to-left ranges, so without this line a
    // pointed word would weigh more than its letters.
    if (is_bidi_digit(c) || is_combining_mark(c)) return;
    if (is_rtl_char(c)) {
      if (rtl < kMax) ++rtl;
    } else if (is_ltr_letter(c)) {
      if (ltr < kMax) ++ltr;
    }
  });
  return rtl > ltr;
}

namespace text_regions {

std::string visual_order(std::string_view text) {
  std::vector<char32_t> chars;
  bool any_rtl = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    // U+061C lies in a right-to-left range, so it has to go before the next test or it would set
    // any_rtl by itself.
    if (is_direction_format(c)) return;
    if (is_rtl_char(c) && !is_bidi_digit(c)) any_rtl = true;
    chars.push_back(c);
  });
  std::string copy;
  copy.reserve(text.size());
  for (char32_t c : chars) append_utf8(copy, c);
  if (!any_rtl) return copy;

  // UTF-16 for the algorithm; for each unit, the character that starts there
  // (0 on the second unit of a surrogate pair).
  std::vector<UChar> units;
  std::vector<char32_t> chars_at;
  units.reserve(chars.size());
  chars_at.reserve(chars.size());
  for (char32_t c : chars) {
    // Surrogates and values past U+10FFFF turn into U+FFFD, which keeps the units well-formed
    // UTF-16. U+1E900 becomes the units D83A DD00, with chars_at holding 1E900 and 0.
    if (c > 0x10FFFF || in(c, 0xD800, 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
      chars_at.push_back(c);
      chars_at.push_back(0);
    } else {
      units.push_back(static_cast<UChar>(c));
      chars_at.push_back(c);
    }
  }
  if (units.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return copy;

  const UBiDiLevel level = is_mostly_rtl(copy) ? 1 : 0;
  UErrorCode status = U_ZERO_ERROR;
  BidiPtr para(ubidi_open(), &ubidi_close);
  // ICU keeps pointers rather than copies: the line object reads from para, and para from units,
  // so both must outlive it and stay unchanged.
  BidiPtr line(ubidi_open(), &ubidi_close);
  if (!para || !line) return copy;
  ubidi_setPara(para.get(), units.data(), static_cast<std::int32_t>(units.size()), level, nullptr, &status);
  const std::int32_t paragraphs = U_SUCCESS(status) ? ubidi_countParagraphs(para.get()) : 0;
  if (U_FAILURE(status)) return copy;

  std::string out;
  out.reserve(copy.size());
  for (std::int32_t p = 0; p < paragraphs; ++p) {
    std::int32_t start = 0;
    std::int32_t limit = 0;
    ubidi_getParagraphByIndex(para.get(), p, &start, &limit, nullptr, &status);
    if (U_FAILURE(status)) return copy;
    // The separator that ends a paragraph stays at its end: reordered with
    // the paragraph's text it would move a line break to the line's start.
    std::int32_t content_end = limit;
    // For two Hebrew letters and CR LF, limit is 4 and content_end steps back to 2, since both CR
    // and LF are block separators.
    while (content_end > start && u_charDirection(static_cast<UChar32>(
                                      units[static_cast<std::size_t>(content_end - 1)])) == U_BLOCK_SEPARATOR)
      --content_end;
    std::vector<char32_t> separator;
    append_range(separator, chars_at, content_end, limit - content_end);
    if (content_end == start) {
      for (char32_t c : separator) append_utf8(out, c);
      continue;
    }
    ubidi_setLine(para.get(), start, content_end, line.get(), &status);
    const std::int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(line.get(), &status) : 0;
    if (U_FAILURE(status)) return copy;
    for (std::int32_t r = 0; r < runs; ++r) {
      std::int32_t run_start = 0;
      std::int32_t length = 0;
      // ICU counts run_start from the start of the line, not of the text, so start is added below.
      const auto direction = ubidi_getVisualRun(line.get(), r, &run_start, &length);
      std::vector<char32_t> run;
      append_range(run, chars_at, start + run_start, length);
      if (direction == UBIDI_RTL) {
        append_reversed_clusters(out, run);
      } else {
        for (char32_t c : run) append_utf8(out, c);
      }
    }
    for (char32_t c : separator) append_utf8(out, c);
  }
  return out;
}

}  // namespace text_regions
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&out](char32_t c) { out.push_back(c); });
  return out;
}

}  // namespace vexa::edit
