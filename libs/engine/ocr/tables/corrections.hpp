// The dictionary step of a tables run: every recognised text is checked
// word by word against the word lists and the user's files, repaired where
// the fix is plain, given a low confidence where a word cannot be trusted,
// and counted for the user's review.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ocr/dictionary.hpp"
#include "engine/ocr/records.hpp"
#include "engine/ocr/word_lists.hpp"

namespace vexa::engine::ocr::tables {

enum class TextVerdict : std::uint8_t { Doubtful, Unknown, Corrected, Known, Unchecked };

// The text with each of its words corrected (white space kept as it was)
// and the verdict on the whole text; the changes made are appended.
// `suggest` as fix_word takes it.
std::pair<std::string, TextVerdict> fix_word_text(std::string_view text, std::string_view language,
                                                  const UserFixes* fixes, std::vector<WordChange>& changes,
                                                  bool suggest = true);

// A recognised word read at least this sure (percent) keeps its letters: the
// word lists only replace words the recogniser was less sure of.
inline constexpr float kSureConfidence = 90.0F;

struct WordTally {
  std::string word;
  std::uint64_t times = 0;
  friend bool operator==(const WordTally&, const WordTally&) = default;
};

struct FixTally {
  std::string from;
  std::string to;
  std::uint64_t times = 0;
  friend bool operator==(const FixTally&, const FixTally&) = default;
};

// The most entries each list of the training report keeps.
inline constexpr std::size_t kMaxTallies = 200;
// Words longer than this (bytes, lower-cased) are not counted.
inline constexpr std::size_t kMaxTalliedWord = 48;

// The words a run did not know and the repairs it made, over its pages.
class WordTallies {
 public:
  // Corrects the word's text (when the verdict says so) and its confidence,
  // and counts its changes; a word read at kSureConfidence or more is not
  // replaced by a listed word near it.
  void correct(PageWord& word, std::string_view language, const UserFixes* fixes);
  // Counts the changes of one text.
  void count(const std::vector<WordChange>& changes);
  // The lists, most frequent first (ties in byte order), at most 200 each.
  std::vector<WordTally> unknown_words() const;
  std::vector<FixTally> fixed_words() const;

 private:
  std::map<std::string, std::uint64_t> unknown_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> fixed_;
};

}  // namespace vexa::engine::ocr::tables
