#include "edit/text/hyphen_words.hpp"

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "cos/utf8.hpp"
#include "fonts/strings.hpp"

namespace vexa::edit::text_regions {

namespace {

// The prefixes set with a hyphen before a word ("non-reversible",
// "self-evident", "по-русски"), which a dictionary need not list as words.
// Any other piece must be a word itself: a short piece of a word the
// writer broke ("taki-" "mata") is no prefix, whatever the piece after it
// means in some language.
constexpr std::array<std::u32string_view, 22> kHyphenPrefixes = {
    U"all",   U"anti", U"co",     U"cross", U"ex",    U"half",  U"mid", U"multi", U"non",   U"post", U"pre",
    U"pro",   U"pseudo", U"quasi", U"self",  U"semi",  U"sub",   U"super", U"ultra", U"well", U"по", U"кое"};

bool hyphen_prefix(std::u32string_view piece) {
  std::u32string lower;
  for (const char32_t c : piece) lower.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  return std::find(kHyphenPrefixes.begin(), kHyphenPrefixes.end(), lower) != kHyphenPrefixes.end();
}
// The longest piece looked up; longer ones are no words of a dictionary.
constexpr std::size_t kLongestPiece = 64;

// One Hunspell dictionary, opened once; none when its files are not there.
class Dictionary {
 public:
  explicit Dictionary(std::string_view name) {
    const std::filesystem::path folder("/usr/share/hunspell");
    const auto affixes = folder / (std::string(name) + ".aff");
    const auto words = folder / (std::string(name) + ".dic");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(affixes, ec) || !std::filesystem::is_regular_file(words, ec)) return;
    std::FILE* probe = std::fopen(words.c_str(), "rb");
    if (probe == nullptr) return;
    std::fclose(probe);
    speller_ = std::make_unique<Hunspell>(affixes.c_str(), words.c_str());
  }
  bool present() const { return speller_ != nullptr; }
  bool spells(const std::string& word) const {
    const std::lock_guard lock(mutex_);
    return speller_->spell(word);
  }

 private:
  std::unique_ptr<Hunspell> speller_;
  // Hunspell keeps scratch state between calls.
  mutable std::mutex mutex_;
};

const Dictionary& dictionary(std::size_t which) {
  static constexpr std::array<std::string_view, 3> kNames = {"en_US", "es_ES", "ru_RU"};
  static std::array<std::once_flag, 3> opened;
  static std::array<std::unique_ptr<Dictionary>, 3> held;
  std::call_once(opened[which], [which] { held[which] = std::make_unique<Dictionary>(kNames[which]); });
  return *held[which];
}

bool cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x052F; }

std::atomic<SpellingLookup> placed_lookup{nullptr};

Spelling spelling(std::string_view word) {
  const SpellingLookup lookup = placed_lookup.load();
  return lookup ? lookup(word) : system_spelling(word);
}

// The letters at the end of `text` (before its last byte, the hyphen), up
// to white space; `hyphenated` tells whether a hyphen stands among them.
std::u32string last_piece(std::string_view text, bool& hyphenated) {
  std::u32string chars;
  cos::for_each_code_point(text.substr(0, text.size() - 1), [&chars](char32_t c) { chars.push_back(c); });
  std::size_t start = chars.size();
  while (start > 0 && !cos::is_white_space(chars[start - 1])) --start;
  std::u32string word = chars.substr(start);
  hyphenated = word.find(U'-') != std::u32string::npos;
  std::size_t letters = word.size();
  while (letters > 0 && u_isalpha(static_cast<UChar32>(word[letters - 1]))) --letters;
  return word.substr(letters);
}

std::u32string first_piece(std::string_view next) {
  std::u32string out;
  bool done = false;
  cos::for_each_code_point(next, [&](char32_t c) {
    if (done) return;
    if (u_isalpha(static_cast<UChar32>(c))) {
      out.push_back(c);
    } else {
      done = true;
    }
  });
  return out;
}

std::string utf8(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) cos::append_utf8(out, c);
  return out;
}

}  // namespace

Spelling system_spelling(std::string_view word) {
  bool is_cyrillic = false;
  cos::for_each_code_point(word, [&is_cyrillic](char32_t c) { is_cyrillic = is_cyrillic || cyrillic(c); });
  const std::string text(word);
  bool any = false;
  // English, then Spanish, for Latin letters; Russian for Cyrillic ones.
  static constexpr std::array<std::size_t, 2> kLatin = {0, 1};
  static constexpr std::array<std::size_t, 1> kCyrillic = {2};
  const std::span<const std::size_t> order = is_cyrillic ? std::span<const std::size_t>(kCyrillic) : kLatin;
  for (const std::size_t which : order) {
    const Dictionary& d = dictionary(which);
    if (!d.present()) continue;
    any = true;
    if (d.spells(text)) return Spelling::known;
  }
  return any ? Spelling::unknown : Spelling::no_dictionary;
}

SpellingLookup set_spelling_lookup(SpellingLookup lookup) { return placed_lookup.exchange(lookup); }

bool hyphen_splits_word(std::string_view text, std::string_view next) {
  if (!fonts::hyphen_breaks_word(text, next)) return false;
  bool hyphenated = false;
  const std::u32string before = last_piece(text, hyphenated);
  const std::u32string after = first_piece(next);
  if (hyphenated) return false;
  if (before.empty() || after.empty() || before.size() + after.size() > kLongestPiece) return true;
  const Spelling joined = spelling(utf8(before + after));
  if (joined != Spelling::unknown) return true;
  if (spelling(utf8(after)) != Spelling::known) return true;
  return !(hyphen_prefix(before) || spelling(utf8(before)) == Spelling::known);
}

}  // namespace vexa::edit::text_regions
