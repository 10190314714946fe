// The steps with which a free-form date text is read: the letter test,
// whole-word matching of a month or weekday name, the end of one word of
// the text (a number queued, or a month found), and the supply of numbers
// to the numeric fields of a date picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "forms/af/date_names.hpp"

namespace vexa::forms::af {

// An ASCII letter, or from U+00AA on a character with the Unicode
// Alphabetic property; false for no character.
bool is_letter(std::optional<char32_t> c);

// Whether a name pattern (one folded text per character of the name, as
// fold_char makes them) matches the date text at `start` as a whole word:
// a pattern that begins with a letter needs no letter before it, one that
// ends with a letter (or an ASCII digit) no letter (or digit) after it.
bool match_date_name(std::u32string_view text, std::size_t start, std::span<const std::string> pattern);

// The index of the first name whose case fold begins with the folded word;
// a word of fewer than three characters matches nothing.
std::optional<std::size_t> find_month_prefix(std::span<const std::string> names,
                                             std::string_view folded_word);

// Ends one word of a date text: a word that begins with an ASCII digit goes
// to the back of `numbers`; any other word, folded, sets `month` (1..12)
// when it begins a month name of `names`, equals a short month name, or
// begins an English month name; `month` is left as it was otherwise. The
// word is left empty.
void end_date_word(const DateNames& names, std::string& word, std::deque<std::string>& numbers,
                   std::optional<std::uint8_t>& month);

// The number of one numeric field of a date picture `width` digits wide (0:
// any width), from the front of `numbers`. With `may_split` set, a longer
// run of digits is cut at the width when the previous number was cut
// (`split`, kept by the caller across calls) or when the rest can still fill
// the next field (`next_width`) while fewer runs remain than the fields left
// after this one (`fields_left` counts this field too). After a cut, a field
// that may not cut takes only a run of exactly its width. The text read is
// an unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> date_token_next(std::deque<std::string>& numbers, std::uint8_t& split,
                                             std::size_t width, bool may_split, std::size_t fields_left,
                                             std::size_t next_width);

}  // namespace vexa::forms::af
