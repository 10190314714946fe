/*
 * Decides for one recognised word at a time whether it is known, replaced, doubtful or unknown,
 * and appends the outcome to the output text. The user's own fixes are asked first, then the word
 * list, then the language dictionary; only a word that passes all of them unrecognised can reach
 * the suggestion search. That search tries single edits directly and turns to the deletion indexes
 * for two edits when the first gives nothing. The built-in lists are made on first request and
 * shared by later calls.
 */
#include "engine/ocr/word_lists.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "engine/ocr/language_dictionary.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr {

namespace {

// Sorts and removes repeated words (by their text).
void word_lists_make_set(std::vector<std::string_view>& words) {
  // Sorting brings equal words together, which std::unique needs. The result must be free of
  // repeats because fix_word replaces a word only when exactly one suggestion is left.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

// The script test: a Russian word needs a Cyrillic letter, an English or
// Spanish one a Latin letter.
bool word_lists_in_script(std::string_view language, std::u32string_view chars) {
  if (language == "ru") {
    return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x400 && c <= 0x4FF; });
  }
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F);
  });
}

// The near set: single-edit variants of the word that are listed words.
std::vector<std::string_view> word_lists_near(std::u32string_view chars, std::string_view text,
                                              const WordList& list, const UserFixes* fixes) {
  // The letters are encoded once, as each is used at every position. The list's letters come first
  // and the user's after them, an order the substitution loop relies on.
  std::vector<std::string> alphabet;
  auto add_letters = [&](const std::vector<char32_t>& letters) {
    for (const char32_t c : letters) {
      std::string utf8;
      append_utf8(utf8, c);
      alphabet.push_back(std::move(utf8));
    }
  };
  add_letters(list.alphabet());
  if (fixes != nullptr) add_letters(fixes->alphabet());

  std::vector<std::string_view> found;
  auto consider = [&](std::string_view variant) {
    // An edit can give the word back, as when two equal letters change places; that is no
    // suggestion.
    if (variant == text) return;
    if (const auto it = list.words().find(variant); it != list.words().end()) {
      found.push_back(*it);
      return;
    }
    if (fixes != nullptr) {
      if (const auto it = fixes->dictionary().find(std::string(variant)); it != fixes->dictionary().end()) {
        found.push_back(*it);
      }
    }
  };

  // `chars` and `text` must be the same word in two forms. The offsets need an entry for the end
  // of the text too, since the loops read at[i + 1] for the last character.
  const std::vector<std::size_t> at = utf8_char_offsets(text);
  const std::size_t n = chars.size();
  std::string variant;
  for (std::size_t i = 0; i < n; ++i) {  // deletions
    variant.assign(text.substr(0, at[i]));
    variant.append(text.substr(at[i + 1]));
    consider(variant);
  }
  // A swap counts as one edit here, so "teh" reaches "the"; within_two_edits has no swap and
  // counts the same pair as 2.
  for (std::size_t i = 0; i + 1 < n; ++i) {  // transpositions
    variant.assign(text.substr(0, at[i]));
    variant.append(text.substr(at[i + 1], at[i + 2] - at[i + 1]));
    variant.append(text.substr(at[i], at[i + 1] - at[i]));
    variant.append(text.substr(at[i + 2]));
    consider(variant);
  }
  const std::size_t letters = list.alphabet().size();
  for (std::size_t i = 0; i < n; ++i) {  // substitutions
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
      // An index past the list's letters exists only when `fixes` added some, so the pointer is
      // not null there.
      const char32_t c = k < letters ? list.alphabet()[k] : fixes->alphabet()[k - letters];
      if (c == chars[i]) continue;
      variant.assign(text.substr(0, at[i]));
      variant.append(alphabet[k]);
      variant.append(text.substr(at[i + 1]));
      consider(variant);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {  // insertions before each character
    for (const std::string& letter : alphabet) {
      variant.assign(text.substr(0, at[i]));
      variant.append(letter);
      variant.append(text.substr(at[i]));
      consider(variant);
    }
  }
  word_lists_make_set(found);
  return found;
}

// The far set: listed words within two edits, found through the deletion
// indexes.
std::vector<std::string_view> word_lists_far(std::u32string_view chars, std::string_view text,
                                             const WordList& list, const UserFixes* fixes) {
  // Words sharing a deletion variant with the text are only candidates, so each is then measured
  // by its real distance.
  const DeletionIndex& listed = list.deletion_index();
  const DeletionIndex* user = fixes != nullptr ? &fixes->deletion_index() : nullptr;
  std::unordered_set<const char*> seen;
  std::vector<std::string_view> found;
  auto consider = [&](std::string_view word) {
    // The same word stands under several variants; test it once.
    if (!seen.insert(word.data()).second) return;
    const std::optional<std::u32string> candidate = decode_utf8(word);
    if (candidate && within_two_edits(chars, *candidate)) found.push_back(word);
  };
  for_each_deletion_variant(text, [&](std::string_view variant) {
    listed.for_each_word(variant, consider);
    if (user != nullptr) user->for_each_word(variant, consider);
  });
  word_lists_make_set(found);
  return found;
}

}  // namespace

WordList::WordList(std::string_view text) {
  std::u32string chars;
  std::size_t start = 0;
  while (start < text.size()) {
    // Words stand one to a line; empty lines are skipped and the last line needs no line break. A
    // word that does not decode is still listed but adds no letters to the alphabet.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      const std::string_view word = text.substr(start, end - start);
      words_.insert(word);
      if (std::optional<std::u32string> decoded = decode_utf8(word)) chars += *decoded;
    }
    start = end + 1;
  }
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  alphabet_.assign(chars.begin(), chars.end());
}

const DeletionIndex& WordList::deletion_index() const {
  return index_.get([this] {
    std::vector<std::string_view> words(words_.begin(), words_.end());
    return DeletionIndex::build(words, SIZE_MAX);
  });
}

// Each list is a function-local static: built on the first call for its language, with
// initialisation guarded between threads, and valid until the program ends. Null means there is no
// list, and fix_word then leaves the word as it is.
const WordList* builtin_word_list(std::string_view language) {
  if (language == "en") {
    static const WordList english(stored_word_list_text("en"));
    return &english;
  }
  if (language == "es") {
    static const WordList spanish(stored_word_list_text("es"));
    return &spanish;
  }
  if (language == "ru") {
    static const WordList russian(stored_word_list_text("ru"));
    return &russian;
  }
  return nullptr;
}

WordSuggestions suggest_words(std::u32string_view chars, std::string_view text, const WordList& list,
                              const UserFixes* fixes) {
  WordSuggestions out;
  out.near = word_lists_near(chars, text, list, fixes);
  // The wider search runs only when no single edit fits, so `near` and `far` are never both
  // filled.
  if (out.near.empty()) out.far = word_lists_far(chars, text, list, fixes);
  return out;
}

// Edit distance by insertion, deletion and substitution, keeping just two rows of the table.
bool within_two_edits(std::u32string_view word, std::u32string_view candidate) {
  const std::size_t n = word.size();
  const std::size_t m = candidate.size();
  // The distance is at least the difference in length, so 3 or more settles it.
  if ((n > m ? n - m : m - n) >= 3) return false;
  std::vector<std::size_t> previous(m + 1);
  std::vector<std::size_t> current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    std::size_t smallest = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t substitution = previous[j - 1] + (word[i - 1] == candidate[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      smallest = std::min(smallest, current[j]);
    }
    // The smallest value of a row never falls in later rows, so once it exceeds 2 the result must
    // too.
    if (smallest > 2) return false;
    std::swap(previous, current);
  }
  // After the swap the last finished row is in `previous`; for an empty word it is still the
  // starting row, giving m.
  return previous[m] <= 2;
}

std::vector<std::string> deletion_variants(std::string_view word) {
  std::vector<std::string> out;
  for_each_deletion_variant(word, [&](std::string_view variant) { out.emplace_back(variant); });
  return out;
}

// Every path leaves `word` empty, with either its own text or the replacement added to `out`.
// Flags are only ever set, so they add up over the words of one text.
void fix_word(std::string_view language, const UserFixes* fixes, std::string& word, std::string& out,
              TextFlags& flags, std::vector<WordChange>& changes, bool suggest) {
  if (word.empty()) return;
  const WordList* list = builtin_word_list(language);
  const auto keep = [&] {
    out += word;
    word.clear();
  };
  if (list == nullptr || !is_valid_utf8(word)) return keep();
  // Lookups use the lower-case form, while the output and the change record keep the word as it
  // was read.
  const std::string lower = lower_case(word);
  const std::optional<std::u32string> chars = decode_utf8(lower);
  // Words too short, too long or holding a non-letter, such as "A4", pass through with no flag and
  // no change record.
  if (!chars || chars->size() < kCorrectionMinChars || chars->size() > kCorrectionMaxChars ||
      !std::all_of(chars->begin(), chars->end(), is_alphabetic)) {
    return keep();
  }

  enum class Verdict { Known, Replaced, Doubtful, Unknown };
  Verdict verdict = Verdict::Unknown;
  std::string replacement;
  const std::string* correction = nullptr;
  if (fixes != nullptr) {
    if (const auto fix = fixes->corrections().find(lower); fix != fixes->corrections().end()) {
      correction = &fix->second;
    }
  }
  // The first check that applies decides: an ignored word is never
  // corrected, a correction applies even to a listed word.
  if (fixes != nullptr && fixes->ignored().contains(lower)) {
    verdict = Verdict::Known;
  } else if (correction != nullptr) {
    verdict = Verdict::Replaced;
    replacement = *correction;
  } else if (list->contains(lower) || (fixes != nullptr && fixes->dictionary().contains(lower))) {
    verdict = Verdict::Known;
  } else if (const LanguageDictionary* dictionary = language_dictionary(language);
             dictionary != nullptr && dictionary->accepts(word)) {
    // A word of the language is never replaced, however near a listed word
    // lies: the lists hold everyday words, not every inflected form.
    verdict = Verdict::Known;
  } else if (!word_lists_in_script(language, *chars)) {
    verdict = Verdict::Doubtful;
  } else if (!suggest) {
    // Without the search, even a word one edit from a listed one is reported as unknown.
    verdict = Verdict::Unknown;
  } else {
    // One near word replaces; two or more are doubtful, as nothing ranks them. With none near, one
    // far word replaces, several are doubtful, and none at all means unknown.
    const WordSuggestions found = suggest_words(*chars, lower, *list, fixes);
    if (found.near.size() == 1) {
      verdict = Verdict::Replaced;
      replacement = std::string(found.near.front());
    } else if (found.near.empty() && found.far.size() == 1) {
      verdict = Verdict::Replaced;
      replacement = std::string(found.far.front());
    } else if (found.near.empty() && found.far.empty()) {
      verdict = Verdict::Unknown;
    } else {
      verdict = Verdict::Doubtful;
    }
  }

  switch (verdict) {
    case Verdict::Known:
      flags.checked = true;
      return keep();
    case Verdict::Replaced:
      flags.corrected = true;
      out += replacement;
      // The record takes the old word before it is cleared; the doubtful and unknown cases
      // likewise record it before keep() empties it.
      changes.push_back({word, replacement, false});
      word.clear();
      return;
    case Verdict::Doubtful:
      flags.doubtful = true;
      changes.push_back({word, std::nullopt, true});
      return keep();
    case Verdict::Unknown:
      flags.unknown = true;
      changes.push_back({word, std::nullopt, true});
      return keep();
  }
}

}  // namespace vexa::engine::ocr
