// The complete dictionaries of the corrected languages (Hunspell's, which
// know every inflected form), beside the stored word lists: a word such a
// dictionary accepts is a word of the language, so correction never
// replaces it. The stored lists are frequency lists of everyday words and
// cannot tell a rare or inflected word from a misreading.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class Hunspell;

namespace vexa::engine::ocr {

class LanguageDictionary {
 public:
  // The dictionary of a Hunspell affix file and word file (UTF-8); none when
  // either is not a readable regular file.
  static std::unique_ptr<LanguageDictionary> open(const std::filesystem::path& affixes,
                                                  const std::filesystem::path& words);
  ~LanguageDictionary();
  LanguageDictionary(const LanguageDictionary&) = delete;
  LanguageDictionary& operator=(const LanguageDictionary&) = delete;

  // Whether the word (UTF-8, as recognised) is a word of the language: as
  // it stands, lower-cased, or with a capital first letter (a name read in
  // lower case). Safe to call from several threads at once.
  bool accepts(std::string_view word) const;

 private:
  explicit LanguageDictionary(std::unique_ptr<Hunspell> speller);
  bool spells(const std::string& word) const;

  std::unique_ptr<Hunspell> speller_;
  // Hunspell's objects keep scratch state between calls.
  mutable std::mutex mutex_;
};

// The folder of the system's Hunspell dictionaries.
inline constexpr const char* kHunspellFolder = "/usr/share/hunspell";
// Hunspell's name of a corrected language's dictionary ("en": "en_US",
// "es": "es_ES", "ru": "ru_RU"); empty for any other code.
std::string_view hunspell_name(std::string_view language);

// The system's dictionary of "en", "es" or "ru", opened the first time the
// language is asked for and kept for the process; none for other codes and
// where the dictionary is not installed (said once on the standard error:
// words are then judged by the stored lists alone).
const LanguageDictionary* system_dictionary(std::string_view language);

// Where correction finds a language's dictionary: system_dictionary unless
// another lookup was put in its place (tests put their own).
using DictionaryLookup = const LanguageDictionary* (*)(std::string_view language);
const LanguageDictionary* language_dictionary(std::string_view language);
// Puts a lookup in place (null: system_dictionary again) and answers the one
// it replaces.
DictionaryLookup set_dictionary_lookup(DictionaryLookup lookup);

}  // namespace vexa::engine::ocr
