// Hyphens at the end of a row: a hyphen that splits a word ("exam-" over
// "ple") goes when the rows are read as one text; a hyphen that belongs to
// the text ("non-" over "reversible", "source-" over "level") stays. Which
// one it is, is read from the language's dictionary: the joined word is a
// word, or the two pieces are words of their own.
#pragma once

#include <string_view>

namespace vexa::edit::text_regions {

// Whether the hyphen that ends `text` splits a word whose end begins `next`
// (the next row's text): a letter before the hyphen, a lower-case letter
// after it, and not a compound by the dictionary (the joined word is no
// word while the piece after the hyphen is one, and so is the piece before
// it or a short prefix), nor one that already holds a hyphen
// ("peer-to-" over "peer"). Without a dictionary for the letters' script
// every such hyphen splits a word.
bool hyphen_splits_word(std::string_view text, std::string_view next);

// How a word (UTF-8) reads in the dictionary of its script: known, unknown,
// or no dictionary at hand.
enum class Spelling { known, unknown, no_dictionary };
using SpellingLookup = Spelling (*)(std::string_view word);

// The system's Hunspell dictionaries (/usr/share/hunspell): en_US, then
// es_ES, for Latin letters and ru_RU for Cyrillic, each opened the first
// time it is asked and kept for the process.
Spelling system_spelling(std::string_view word);

// Puts a lookup in the system's place (null: the system's again) and answers
// the one it replaces; tests put their own word lists.
SpellingLookup set_spelling_lookup(SpellingLookup lookup);

}  // namespace vexa::edit::text_regions
