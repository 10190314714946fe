// The user's OCR word files, one set per language in one folder: the
// dictionary (words that are right although no built-in list has them), the
// ignored words (never corrected) and the corrections (fixed replacements of
// recurring misreadings, one "from -> to" pair a line). Reading, changing
// and saving them, and loading the three into the record that word
// correction consults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vexa::engine::ocr {

// The limits of one dictionary, ignored-word or corrections file.
inline constexpr std::size_t kWordFileMaxBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kWordFileMaxWords = 65'536;
inline constexpr std::size_t kMaxCorrections = 65'536;
// A normalised word, before and after lower-casing.
inline constexpr std::size_t kMaxWordBytes = 1024;
// A correction's words, in characters.
inline constexpr std::size_t kCorrectionMinChars = 3;
inline constexpr std::size_t kCorrectionMaxChars = 32;

// The refusals of a corrections file that holds more than a file may.
inline constexpr std::string_view kFixesTooLarge = "the corrections file is over 4 MiB";
inline constexpr std::string_view kTooManyCorrections = "at most 65536 corrections are allowed";

// The folder of the word files: $XDG_DATA_HOME, else $HOME/.local/share
// (".local/share" relative to the working directory without a HOME), then
// scrivane/dictionary. A variable set to text that is not UTF-8 counts as
// empty text. Creates nothing.
std::filesystem::path dictionary_dir();

// The word files of a language are ocr-dictionary-{}.txt, ocr-ignored-{}.txt
// and ocr-fixes-{}.txt, the language code in place of the braces (its letter
// case counts). A language code is 1 to 32 bytes, each an ASCII letter or '-'.
bool valid_dictionary_language(std::string_view language);

// A word of a dictionary or ignored-word file: trimmed of White_Space,
// 1 to 1024 bytes of UTF-8 without control characters (U+0000 to U+001F,
// U+007F to U+009F), then lower-cased (full mapping, final sigma), again at
// most 1024 bytes. Inner spaces stay.
std::expected<std::string, std::string> normalize_word(std::string_view text);

// The words of a dictionary or ignored-word text (at most 4 MiB, one word a
// line, blank lines skipped, at most 65,536 distinct words), ordered by
// their bytes.
std::expected<std::set<std::string>, std::string> dictionary_words(std::string_view text);

// The complete new text of a dictionary or ignored-word file after the
// removals and then the additions: the words in byte order, each followed by
// a line feed. Writes nothing.
std::expected<std::string, std::string> dictionary_update(std::string_view text,
                                                          std::span<const std::string> add,
                                                          std::span<const std::string> remove);

// The path of a language's corrections file in the folder.
std::expected<std::filesystem::path, std::string> fix_file_name(const std::filesystem::path& folder,
                                                                std::string_view language);

using Correction = std::pair<std::string, std::string>;  // from, to

// The corrections of a corrections text, ordered by the from word; lines
// that are no valid correction are skipped. Never fails.
std::vector<Correction> parse_corrections(std::string_view text);

// The text of a corrections file (`old_text`, its first kWordFileMaxBytes
// + 1 bytes; text that is not UTF-8 counts as empty) after the removals
// (from words), then the additions, in canonical form; nothing when the
// entries stay as they were. The refusals of update_corrections.
std::expected<std::optional<std::string>, std::string> corrections_updated(std::string old_text,
                                                                          std::span<const Correction> add,
                                                                          std::span<const std::string> remove);

// Changes and saves a language's corrections file: the removals (from
// words), then the additions. A change that leaves the entries as they were
// writes nothing; otherwise the whole file is written anew in canonical form
// through a temporary file that is renamed over it, the folder created when
// missing.
std::expected<void, std::string> update_corrections(const std::filesystem::path& folder,
                                                    std::string_view language,
                                                    std::span<const Correction> add,
                                                    std::span<const std::string> remove);

// The words of one dictionary or ignored-word file of the folder, or none
// when the file is missing, unreadable, not UTF-8 or not a valid word file.
// With `folder_fd` (an open folder, the same as `folder`) the file is read
// beneath it by name, a link there not followed.
std::optional<std::unordered_set<std::string>> load_word_file(const std::filesystem::path& folder,
                                                              std::string_view name, int folder_fd = -1);

// The words under each deletion variant of a set of words (see
// for_each_deletion_variant). The words are filed by the 64-bit hash of the
// variant, so a lookup may also yield the words of another variant of the
// same hash; callers test every word they get (the far search keeps only
// words within two edits, all of which share a variant with the word
// searched, so the extra words change nothing). The views refer to the
// words the index was built from.
class DeletionIndex {
 public:
  DeletionIndex() = default;
  // Words of more than max_chars characters are left out.
  static DeletionIndex build(std::span<const std::string_view> words, std::size_t max_chars);

  template <class Visit>
  void for_each_word(std::string_view variant, Visit&& visit) const {
    const auto [begin, end] = range(variant);
    for (const Entry* e = begin; e != end; ++e) visit(e->word);
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    std::string_view word;
  };
  std::pair<const Entry*, const Entry*> range(std::string_view variant) const;
  std::vector<Entry> entries_;
};

// A deletion index built once, on first use, however many threads ask.
class LazyDeletionIndex {
 public:
  template <class Build>
  const DeletionIndex& get(Build&& build) const {
    std::call_once(once_, [&] { index_ = build(); });
    return index_;
  }

 private:
  mutable std::once_flag once_;
  mutable DeletionIndex index_;
};

// The user's word files of one language, read-only while an OCR run lasts
// (and safe to read from several threads).
class UserFixes {
 public:
  // A user dictionary word of more characters than this is never within two
  // edits of a word that correction searches (at most 32 characters), so it
  // stays out of the deletion index.
  static constexpr std::size_t kIndexedMaxChars = kCorrectionMaxChars + 2;

  UserFixes();
  UserFixes(std::unordered_set<std::string> dictionary, std::unordered_set<std::string> ignored,
            std::unordered_map<std::string, std::string> corrections);

  // The distinct characters of the dictionary words, by code point.
  const std::vector<char32_t>& alphabet() const { return alphabet_; }
  const std::unordered_set<std::string>& dictionary() const { return dictionary_; }
  const std::unordered_set<std::string>& ignored() const { return ignored_; }
  const std::unordered_map<std::string, std::string>& corrections() const { return corrections_; }
  bool empty() const { return dictionary_.empty() && ignored_.empty() && corrections_.empty(); }

  // The deletion index of the dictionary words, built on the first call.
  const DeletionIndex& deletion_index() const;

 private:
  std::vector<char32_t> alphabet_;
  std::unordered_set<std::string> dictionary_;
  std::unordered_set<std::string> ignored_;
  std::unordered_map<std::string, std::string> corrections_;
  std::unique_ptr<LazyDeletionIndex> index_;
};

// The record of a language's three word files in the folder, or none for an
// invalid language code or when no file gives anything. A file that cannot
// be used counts as absent; this never fails.
// With `folder_fd` (an open folder, the same as `folder`) the files are read
// beneath it by name, as load_word_file reads them.
std::optional<UserFixes> load_user_fixes(const std::filesystem::path& folder, std::string_view language,
                                         int folder_fd = -1);

}  // namespace vexa::engine::ocr
