/*
 * Answers whether a recognised word belongs to a language, using Hunspell dictionaries opened on
 * demand. Callers get a dictionary through language_dictionary, which asks the lookup put in place
 * or, without one, system_dictionary. The latter keeps one result per language for the life of the
 * process, a failed opening included. accepts then tries up to three spellings of the word, each
 * under the object's lock.
 */
#include "engine/ocr/language_dictionary.hpp"

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr {

namespace {

bool dictionary_readable(const std::filesystem::path& path) {
  std::error_code ec;
  // The type is tested first, because on Linux fopen can also open a directory for reading. With
  // `ec` a failed test gives false and does not throw.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The word with its first letter in title case; nothing when it has none to
// change.
std::optional<std::string> dictionary_capitalised(std::string_view lower) {
  std::optional<std::u32string> chars = decode_utf8(lower);
  if (!chars || chars->empty()) return std::nullopt;
  // Title case differs from upper case for digraph letters such as U+01C6, which becomes U+01C5
  // and not U+01C4.
  const auto title = static_cast<char32_t>(u_totitle(static_cast<UChar32>(chars->front())));
  if (title == chars->front()) return std::nullopt;
  (*chars)[0] = title;
  std::string out;
  for (const char32_t c : *chars) append_utf8(out, c);
  return out;
}

// The dictionary of one language, opened once; warns once when missing.
const LanguageDictionary* dictionary_opened(std::string_view language) {
  const std::string name(hunspell_name(language));
  const std::filesystem::path folder(kHunspellFolder);
  auto dictionary = LanguageDictionary::open(folder / (name + ".aff"), folder / (name + ".dic"));
  if (!dictionary) {
    fmt::print(stderr,
               "warning: the Hunspell dictionary {} is not installed in {}: recognised {} words are judged by the "
               "stored word list alone\n",
               name, kHunspellFolder, language);
  }
  // Ownership is given up on purpose: the pointer goes into a static that is never freed. It is
  // null when the opening failed.
  return dictionary.release();
}

std::atomic<DictionaryLookup> dictionary_lookup{nullptr};

}  // namespace

std::unique_ptr<LanguageDictionary> LanguageDictionary::open(const std::filesystem::path& affixes,
                                                             const std::filesystem::path& words) {
  // Hunspell reports files it cannot read only on the standard error.
  if (!dictionary_readable(affixes) || !dictionary_readable(words)) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<LanguageDictionary>(
      new LanguageDictionary(std::make_unique<Hunspell>(affixes.c_str(), words.c_str())));
}

LanguageDictionary::LanguageDictionary(std::unique_ptr<Hunspell> speller) : speller_(std::move(speller)) {}

// Defined here, where Hunspell is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
LanguageDictionary::~LanguageDictionary() = default;

bool LanguageDictionary::spells(const std::string& word) const {
  const std::lock_guard lock(mutex_);
  return speller_->spell(word);
}

// Tries the word as read, then lower-cased, then capitalised, skipping a form equal to the one
// read. For "bErlin" that means "bErlin", "berlin" and "Berlin", of which the last can match a
// name.
bool LanguageDictionary::accepts(std::string_view word) const {
  if (word.empty() || !is_valid_utf8(word)) return false;
  const std::string as_read(word);
  if (spells(as_read)) return true;
  const std::string lower = lower_case(word);
  if (lower != as_read && spells(lower)) return true;
  const std::optional<std::string> capitalised = dictionary_capitalised(lower);
  return capitalised && *capitalised != as_read && spells(*capitalised);
}

std::string_view hunspell_name(std::string_view language) {
  if (language == "en") return "en_US";
  if (language == "es") return "es_ES";
  if (language == "ru") return "ru_RU";
  return {};
}

const LanguageDictionary* system_dictionary(std::string_view language) {
  // Each opened at most once, on its first word; never destroyed.
  if (language == "en") {
    // A local static is initialised once even when threads race; the others wait. A null result
    // stays too, so a dictionary installed later is not noticed until the process restarts.
    static const LanguageDictionary* english = dictionary_opened("en");
    return english;
  }
  if (language == "es") {
    static const LanguageDictionary* spanish = dictionary_opened("es");
    return spanish;
  }
  if (language == "ru") {
    static const LanguageDictionary* russian = dictionary_opened("ru");
    return russian;
  }
  return nullptr;
}

const LanguageDictionary* language_dictionary(std::string_view language) {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // swaps it in between.
  const DictionaryLookup lookup = dictionary_lookup.load(std::memory_order_acquire);
  return lookup != nullptr ? lookup(language) : system_dictionary(language);
}

// Passing the returned value back in restores the earlier state, null included.
DictionaryLookup set_dictionary_lookup(DictionaryLookup lookup) {
  return dictionary_lookup.exchange(lookup, std::memory_order_acq_rel);
}

}  // namespace vexa::engine::ocr
