/*
 * Turns painted text into reading order and, for Indic, back again. logical_text splits
 * right-to-left text into clusters, has logical_candidate build two guesses by reversing spans of
 * them, and keeps a guess that visual_order maps back to the input, preferring one whose brackets
 * pair up. The Indic pair works on code points instead: both functions find a consonant cluster
 * with indic_cluster_end and swap it with the vowel sign on its other side. Nothing is shared
 * between calls.
 */
#include "edit/text/logical_order.hpp"

#include <algorithm>

#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/complex_text.hpp"

namespace vexa::edit {
namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

std::string utf8_of(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_utf8(out, chars[i]);
  return out;
}

bool is_consonant(char32_t c) {
  return in(c, 0x0915, 0x0939) || in(c, 0x0958, 0x095F) || in(c, 0x0978, 0x097F) || in(c, 0x0995, 0x09B9) ||
         in(c, 0x09DC, 0x09DF) || in(c, 0x0A15, 0x0A39) || in(c, 0x0A59, 0x0A5E) || in(c, 0x0A95, 0x0AB9) ||
         in(c, 0x0B15, 0x0B39) || in(c, 0x0B5C, 0x0B5F) || in(c, 0x0B95, 0x0BB9) || in(c, 0x0C15, 0x0C39) ||
         in(c, 0x0C58, 0x0C5A) || in(c, 0x0C95, 0x0CB9) || c == 0x0CDE || in(c, 0x0D15, 0x0D3A);
}

bool is_nukta(char32_t c) { return c == 0x093C || c == 0x09BC || c == 0x0A3C || c == 0x0ABC || c == 0x0B3C; }

bool is_virama(char32_t c) {
  return c == 0x094D || c == 0x09CD || c == 0x0A4D || c == 0x0ACD || c == 0x0B4D || c == 0x0BCD ||
         c == 0x0C4D || c == 0x0CCD || c == 0x0D4D;
}

bool is_joiner(char32_t c) { return c == 0x200C || c == 0x200D; }

bool is_pre_base_vowel(char32_t c) {
  return c == 0x093F || c == 0x09BF || c == 0x09C7 || c == 0x09C8 || c == 0x0A3F || c == 0x0ABF ||
         c == 0x0B3F || c == 0x0BC6 || c == 0x0BC7 || c == 0x0BC8 || c == 0x0D46 || c == 0x0D47 ||
         c == 0x0D48;
}

// Candrabindu, anusvara and visarga of five scripts, Devanagari to Oriya; they move together with
// the vowel sign they follow.
bool travels_with_vowel(char32_t c) {
  return in(c, 0x0901, 0x0903) || in(c, 0x0981, 0x0983) || in(c, 0x0A01, 0x0A03) || in(c, 0x0A81, 0x0A83) ||
         in(c, 0x0B01, 0x0B03);
}

// Digits count as left to right because a number reads that way inside right-to-left text too.
bool is_strong_ltr(ClusterClass k) { return k == ClusterClass::Ltr || k == ClusterClass::Digit; }

// Reverses [from, to) of the clusters and mirrors each of them.
void reverse_mirrored(std::vector<Cluster>& clusters, std::size_t from, std::size_t to) {
  std::reverse(clusters.begin() + static_cast<std::ptrdiff_t>(from),
               clusters.begin() + static_cast<std::ptrdiff_t>(to));
  for (std::size_t i = from; i < to; ++i) clusters[i].text = mirror_cluster(clusters[i]);
}

// End (one past the last strong cluster) of the left-to-right span that
// starts at `start` in a right-to-left paragraph.
std::size_t ltr_span_end(const std::vector<Cluster>& c, std::size_t start, bool joining) {
  // `end` trails `i`: neutrals are scanned ahead but join the span only once a strong cluster
  // follows them.
  std::size_t end = start + 1;
  std::size_t i = start + 1;
  while (i < c.size()) {
    const auto kind = c[i].kind;
    if (kind == ClusterClass::Rtl) break;
    if (is_strong_ltr(kind)) {
      end = ++i;
      continue;
    }
    // A sequence of neutrals.
    std::size_t j = i;
    while (j < c.size() && c[j].kind == ClusterClass::Neutral) ++j;
    // Neutrals before a right-to-left cluster or at the end of the text stay outside the span.
    if (j == c.size() || c[j].kind == ClusterClass::Rtl) break;
    if (!joining) {
      // `c[i - 1]` is strong here, since a sequence of neutrals is skipped whole. For "ab 12" the
      // span ends after "ab" without `joining` and takes in "12" with it.
      const auto before = c[i - 1].kind;
      const auto after = c[j].kind;
      if (before != after) break;  // one letter and one digit
    }
    i = j;
  }
  return end;
}

// End of the right-to-left span that starts at `start` in a left-to-right
// paragraph.
std::size_t rtl_span_end(const std::vector<Cluster>& c, std::size_t start, bool joining) {
  std::size_t end = start + 1;
  for (std::size_t i = start + 1; i < c.size(); ++i) {
    const auto kind = c[i].kind;
    if (kind == ClusterClass::Rtl) {
      // Only a right-to-left cluster moves the end, so trailing neutrals and digits are left out.
      // With letters R, "R 12 R" is one span of six clusters with `joining`; without it the span
      // stops after the first R.
      end = i + 1;
    } else if (kind == ClusterClass::Ltr || (!joining && kind == ClusterClass::Digit)) {
      break;
    }
  }
  return end;
}

bool is_number_separator(const std::string& text) {
  return text.size() == 1 && std::string_view("+,-./:").find(text[0]) != std::string_view::npos;
}

// Inside a reversed right-to-left span, numbers are turned back so that their
// digits keep reading order.
void restore_numbers(std::vector<Cluster>& c, std::size_t from, std::size_t to) {
  std::size_t i = from;
  while (i < to) {
    if (c[i].kind != ClusterClass::Digit) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < to) {
      if (c[j].kind == ClusterClass::Digit) {
        ++j;
      } else if (is_number_separator(c[j].text) && j + 1 < to && c[j + 1].kind == ClusterClass::Digit) {
        // A separator belongs to the number only with a digit right after it, so a closing full
        // stop stays out. The reversed "05.3" is taken whole and becomes "3.50".
        j += 2;
      } else {
        break;
      }
    }
    reverse_mirrored(c, i, j);
    i = j;
  }
}

}  // namespace

std::vector<Cluster> bidi_clusters(std::string_view text) { return split_clusters(text); }

std::string logical_candidate(const std::vector<Cluster>& clusters, bool right_to_left, bool joining) {
  auto c = clusters;
  if (right_to_left) {
    // Turning the whole line also turns the left-to-right spans, so the loop turns those back.
    // With capitals as right-to-left letters, "FED abc CBA" becomes "ABC cba DEF", then "ABC abc
    // DEF".
    reverse_mirrored(c, 0, c.size());
    std::size_t i = 0;
    while (i < c.size()) {
      if (!is_strong_ltr(c[i].kind)) {
        ++i;
        continue;
      }
      const std::size_t end = ltr_span_end(c, i, joining);
      reverse_mirrored(c, i, end);
      i = end;
    }
  } else {
    std::size_t i = 0;
    while (i < c.size()) {
      if (c[i].kind != ClusterClass::Rtl) {
        ++i;
        continue;
      }
      const std::size_t end = rtl_span_end(c, i, joining);
      reverse_mirrored(c, i, end);
      // Must follow the reversal: "FED 12 CBA" first becomes "ABC 21 DEF", and this step restores
      // the 12.
      restore_numbers(c, i, end);
      i = end;
    }
  }
  std::string out;
  for (const auto& cluster : c) out += cluster.text;
  return out;
}

bool brackets_balanced(std::string_view text) {
  std::vector<char> stack;
  // Going byte by byte is enough, as no byte of a multi-byte UTF-8 character equals an ASCII
  // bracket.
  for (char ch : text) {
    if (ch == '(' || ch == '[' || ch == '{') {
      stack.push_back(ch);
    } else if (ch == ')' || ch == ']' || ch == '}') {
      const char opener = ch == ')' ? '(' : ch == ']' ? '[' : '{';
      if (stack.empty() || stack.back() != opener) return false;
      stack.pop_back();
    }
  }
  return stack.empty();
}

std::string logical_text(std::string_view text) {
  bool any_rtl = false;
  cos::for_each_code_point(text, [&any_rtl](char32_t c) {
    if (is_rtl_char(c) && !is_bidi_digit(c)) any_rtl = true;
  });
  if (!any_rtl) return std::string(text);

  const auto clusters = bidi_clusters(text);
  const bool rtl = is_mostly_rtl(text);
  // The joining guess comes first, so it wins when both guesses qualify equally.
  const std::string candidates[2] = {logical_candidate(clusters, rtl, true),
                                     logical_candidate(clusters, rtl, false)};
  const std::string* first_match = nullptr;
  const std::string* chosen = nullptr;
  for (const auto& candidate : candidates) {
    if (text_regions::visual_order(candidate) != text) continue;
    if (!first_match) first_match = &candidate;
    if (brackets_balanced(candidate)) {
      chosen = &candidate;
      break;
    }
  }
  // With no balanced match, the first guess that maps back is used, and failing that the joining
  // one.
  if (!chosen) chosen = first_match ? first_match : &candidates[0];
  if (brackets_balanced(*chosen)) return *chosen;

  // Brackets may have been read already mirrored: ")a(" becomes "(a)". The mirrored text is used
  // only if that balances it.
  std::string mirrored;
  cos::for_each_code_point(*chosen, [&mirrored](char32_t c) { append_utf8(mirrored, mirror_char(c)); });
  return brackets_balanced(mirrored) ? mirrored : *chosen;
}

std::size_t indic_cluster_end(const std::vector<char32_t>& chars, std::size_t start) {
  if (start >= chars.size() || !is_consonant(chars[start])) return start;
  std::size_t i = start;
  while (true) {
    ++i;  // the consonant
    if (i < chars.size() && is_nukta(chars[i])) ++i;
    if (i >= chars.size() || !is_virama(chars[i])) return i;
    ++i;  // the virama
    if (i < chars.size() && is_joiner(chars[i])) ++i;
    // A virama with no consonant after it still belongs to the cluster, with its joiner. For KA,
    // virama, SSA, vowel sign the result is 3, the index of the sign.
    if (i >= chars.size() || !is_consonant(chars[i])) return i;
  }
}

std::string indic_to_logical(std::string_view text) {
  const auto chars = code_points(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_pre_base_vowel(chars[i])) {
      append_utf8(out, chars[i++]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < chars.size() && travels_with_vowel(chars[j])) ++j;
    // The input must be in painted order: KA, sign I, TA already in logical order would come out
    // as KA, TA, sign I.
    const std::size_t end = indic_cluster_end(chars, j);
    if (j < end) {
      out += utf8_of(chars, j, end);
      out += utf8_of(chars, i, j);
      i = end;
    } else {
      // With no consonant to move behind, the sign is copied where it stands, and the scan goes on
      // with the next character.
      append_utf8(out, chars[i++]);
    }
  }
  return out;
}

std::string indic_to_visual(std::string_view text) {
  const auto chars = code_points(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_consonant(chars[i])) {
      append_utf8(out, chars[i++]);
      continue;
    }
    // Past `i` in every case, since a consonant stands there, so the loop advances.
    const std::size_t end = indic_cluster_end(chars, i);
    if (end < chars.size() && is_pre_base_vowel(chars[end])) {
      std::size_t e = end + 1;
      while (e < chars.size() && travels_with_vowel(chars[e])) ++e;
      out += utf8_of(chars, end, e);
      out += utf8_of(chars, i, end);
      i = e;
    } else {
      out += utf8_of(chars, i, end);
      i = end;
    }
  }
  return out;
}

}  // namespace vexa::edit
