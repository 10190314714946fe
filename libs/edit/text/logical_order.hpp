// Text read from a page comes in the order its glyphs were painted. These
// conversions bring it into reading order: right-to-left text painted in
// display order is turned back (guessing candidates and keeping the one that
// the bidirectional algorithm maps back to what was read), and Indic vowel
// signs painted before their consonant cluster are moved behind it. The
// opposite Indic step prepares edited text for writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "edit/text/bidi_order.hpp"

namespace vexa::edit {

// The text in logical order; unchanged when it holds no right-to-left letter.
std::string logical_text(std::string_view text);

// The text's clusters, classed digit, right to left, left to right or neutral.
std::vector<Cluster> bidi_clusters(std::string_view text);

// One guess at the logical order of clusters read in display order, for a
// right-to-left or left-to-right paragraph. With `joining`, a span of the
// embedded direction runs on across neutrals (and, in a left-to-right
// paragraph, digits) up to the next letter of the other direction.
std::string logical_candidate(const std::vector<Cluster>& clusters, bool right_to_left, bool joining);

// Whether every ( [ { is closed by its own partner in order; other characters
// are ignored.
bool brackets_balanced(std::string_view text);

// The index just past the consonant cluster (consonants joined by viramas,
// with nuktas and joiners) that starts at `start`; `start` when no consonant
// stands there.
std::size_t indic_cluster_end(const std::vector<char32_t>& chars, std::size_t start);

// Painted order to logical order: a pre-base vowel sign (with the signs that
// travel with it) moves behind the consonant cluster that follows it.
std::string indic_to_logical(std::string_view text);
// Logical order to painted order: the opposite move.
std::string indic_to_visual(std::string_view text);

}  // namespace vexa::edit
