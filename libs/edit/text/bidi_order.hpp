// Direction of a text and its display order: which texts run mostly right
// to left, the clusters (a character with the combining marks after it)
// that reordering keeps whole, and the left-to-right order in which the
// characters of a logical text are drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::edit {

enum class ClusterClass : std::uint8_t { Rtl, Ltr, Digit, Neutral };

// One character followed by the combining marks that belong to it.
struct Cluster {
  std::string text;  // UTF-8
  ClusterClass kind = ClusterClass::Neutral;

  friend bool operator==(const Cluster&, const Cluster&) = default;
};

// Hebrew points, Arabic vowel marks and the general combining diacritics.
bool is_combining_mark(char32_t c);
// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, ...)
// and their presentation forms; digits are tested before this where they
// matter.
bool is_rtl_char(char32_t c);
// ASCII digits and the two sets of Arabic-Indic digits.
bool is_bidi_digit(char32_t c);
// ASCII letters and alphabetic characters from U+00AA outside the
// right-to-left ranges.
bool is_ltr_letter(char32_t c);
// Characters that only steer the bidirectional algorithm (embeddings,
// overrides, isolates, marks); they are dropped before reordering.
bool is_direction_format(char32_t c);

// The text's clusters in order. A combining mark at the start opens a
// cluster of its own.
std::vector<Cluster> split_clusters(std::string_view text);
// The cluster's text with its first character swapped for its partner when
// it is a bracket: ( ) < > [ ] { } and the two guillemets.
std::string mirror_cluster(const Cluster& cluster);
// The character's bracket partner, or the character itself.
char32_t mirror_char(char32_t c);

// The code points of UTF-8 text, in order.
std::vector<char32_t> code_points(std::string_view text);

// True when the text has strictly more right-to-left than left-to-right
// letters; digits and combining marks count as neither.
bool is_mostly_rtl(std::string_view text);

namespace text_regions {

// The text in the left-to-right order in which its characters are drawn,
// by the Unicode bidirectional algorithm with the paragraph level taken
// from is_mostly_rtl. Right-to-left runs are reversed cluster by cluster
// with brackets mirrored; digits keep their reading order. A text without
// right-to-left characters comes back without its directional formatting
// characters and otherwise unchanged.
std::string visual_order(std::string_view text);

}  // namespace text_regions
}  // namespace vexa::edit
