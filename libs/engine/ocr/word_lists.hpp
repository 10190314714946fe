// The word lists stored in the program (English, Spanish, Russian) and the
// correction of one recognised word against them and the user's word files:
// a word in no list is replaced only when exactly one listed word lies one
// edit away, or, when none does, exactly one lies within two edits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/ocr/dictionary.hpp"

namespace vexa::engine::ocr {

// The stored text of a language's word list (lower case, one word a line,
// each followed by a line feed), or an empty text for a language without
// one.
std::string_view stored_word_list_text(std::string_view language);

// A searchable word list over a stored text.
class WordList {
 public:
  // The words are the text's pieces between line feeds (empty ones
  // skipped); they refer into the text, which must outlive the list.
  explicit WordList(std::string_view text);
  WordList(const WordList&) = delete;
  WordList& operator=(const WordList&) = delete;

  // The distinct characters of all words, by code point.
  const std::vector<char32_t>& alphabet() const { return alphabet_; }
  const std::unordered_set<std::string_view>& words() const { return words_; }
  bool contains(std::string_view word) const { return words_.contains(word); }
  // The deletion index of the words, built on the first call.
  const DeletionIndex& deletion_index() const;

 private:
  std::vector<char32_t> alphabet_;
  std::unordered_set<std::string_view> words_;
  LazyDeletionIndex index_;
};

// The list of "en", "es" or "ru", built on the first call for the language
// and kept for the life of the process; none for other codes.
const WordList* builtin_word_list(std::string_view language);

// What correction did to the words of one recognised text.
struct TextFlags {
  bool corrected = false;  // a word was replaced
  bool doubtful = false;   // a word had several candidates, or was in the wrong script
  bool unknown = false;    // a word had no candidate
  bool checked = false;    // a word was found in a list
  friend bool operator==(const TextFlags&, const TextFlags&) = default;
};

// One replaced, doubtful or unknown word of a recognised text.
struct WordChange {
  std::string word;                        // as recognised, letter case included
  std::optional<std::string> replacement;  // for a replaced word
  bool flagged = false;                    // doubtful or unknown
  friend bool operator==(const WordChange&, const WordChange&) = default;
};

// Corrects one word (no white space in it) of a text in the language:
// appends the word, or its replacement in lower case, to out, adds at most
// one flag and at most one change, and leaves word empty for the next word.
// Only "en", "es" and "ru" are corrected; words that are not 3 to 32
// alphabetic characters once lower-cased are left as they are, unflagged.
// A word the language's complete dictionary accepts (language_dictionary)
// is known, as a listed word is: never replaced, never unknown.
// `suggest` off (the recogniser was sure of the word's letters): a word
// that is in no list is not replaced by a listed word that lies near it,
// since the listed word is then no likelier than the word as read (rivet
// read clearly is not river); it is flagged unknown instead. The user's
// corrections apply either way.
void fix_word(std::string_view language, const UserFixes* fixes, std::string& word, std::string& out,
              TextFlags& flags, std::vector<WordChange>& changes, bool suggest = true);

// The candidates of a lower-cased word (its characters and its text): near
// are the listed words one edit away (deletions, transpositions,
// substitutions, and insertions before each character but none after the
// last); far, searched only when near is empty, are the listed words
// within two edits. Listed means in the word list or the user's dictionary.
// Each set holds distinct words, sorted.
struct WordSuggestions {
  std::vector<std::string_view> near;
  std::vector<std::string_view> far;
};
WordSuggestions suggest_words(std::u32string_view chars, std::string_view text, const WordList& list,
                              const UserFixes* fixes);

// Whether the Levenshtein distance of the two (insertions, deletions and
// substitutions of one character each costing 1) is at most 2.
bool within_two_edits(std::u32string_view word, std::u32string_view candidate);

// The deletion variants of a UTF-8 word (see for_each_deletion_variant).
std::vector<std::string> deletion_variants(std::string_view word);

}  // namespace vexa::engine::ocr
