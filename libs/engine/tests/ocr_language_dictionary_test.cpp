// The complete dictionaries beside the stored word lists: a word of the
// language is never repaired. Every test of this binary sees only the
// dictionaries a test puts in place (tiny Hunspell files written here),
// never the system's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/ocr/language_dictionary.hpp"
#include "engine/ocr/word_lists.hpp"

namespace vexa::engine::ocr {
namespace {

// The dictionaries the tests put in place, by language; none by default.
struct PlacedDictionaries {
  const LanguageDictionary* en = nullptr;
  const LanguageDictionary* es = nullptr;
  const LanguageDictionary* ru = nullptr;
};
PlacedDictionaries placed_dictionaries;

const LanguageDictionary* placed_lookup(std::string_view language) {
  if (language == "en") return placed_dictionaries.en;
  if (language == "es") return placed_dictionaries.es;
  if (language == "ru") return placed_dictionaries.ru;
  return nullptr;
}

class PlacedDictionaryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { set_dictionary_lookup(&placed_lookup); }
  void TearDown() override { set_dictionary_lookup(nullptr); }
};
[[maybe_unused]] ::testing::Environment* const placed_environment =
    ::testing::AddGlobalTestEnvironment(new PlacedDictionaryEnvironment());

// A folder of its own for one test's files, removed with it.
struct DictionaryFolder {
  std::filesystem::path path;
  DictionaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-hunspell-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~DictionaryFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
};

// Russian stems with the endings the tests read: требование gives
// требованиями, трещина the genitive plural трещин, люфт люфта.
constexpr std::string_view kRussianAffixes =
    "SET UTF-8\n"
    "SFX A Y 2\n"
    "SFX A е ями е\n"
    "SFX A е ям е\n"
    "SFX B Y 1\n"
    "SFX B а 0 а\n"
    "SFX C Y 1\n"
    "SFX C 0 а .\n";
constexpr std::string_view kRussianWords = "4\nтребование/A\nтрещина/B\nлюфт/C\nМосква\n";
constexpr std::string_view kPlainAffixes = "SET UTF-8\n";
constexpr std::string_view kEnglishWords = "2\nabominably\nworld\n";
constexpr std::string_view kSpanishWords = "1\nabarcado\n";

// The three fixture dictionaries, put in place for one test.
class OcrLanguageDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    ru_ = LanguageDictionary::open(folder_.write("ru.aff", kRussianAffixes), folder_.write("ru.dic", kRussianWords));
    en_ = LanguageDictionary::open(folder_.write("en.aff", kPlainAffixes), folder_.write("en.dic", kEnglishWords));
    es_ = LanguageDictionary::open(folder_.write("es.aff", kPlainAffixes), folder_.write("es.dic", kSpanishWords));
    ASSERT_TRUE(ru_ && en_ && es_);
    placed_dictionaries = {en_.get(), es_.get(), ru_.get()};
  }
  void TearDown() override { placed_dictionaries = {}; }

  DictionaryFolder folder_;
  std::unique_ptr<LanguageDictionary> ru_, en_, es_;
};

struct DictionaryFixCase {
  std::string language;
  std::string word;
  std::string out;  // the text fix_word appends
  bool replaced;
  bool known;
};

TEST_F(OcrLanguageDictionary, KeepsWordsOfTheLanguageAndRepairsMisreadings) {
  const std::vector<DictionaryFixCase> cases = {
      // Inflected forms missing from the stored list, each one edit from a
      // listed word: left as read.
      {"ru", "требованиями", "требованиями", false, true},
      {"ru", "трещин", "трещин", false, true},
      {"ru", "Люфта", "Люфта", false, true},
      {"ru", "МОСКВА", "МОСКВА", false, true},
      {"ru", "москва", "москва", false, true},
      // Misreadings are still repaired from the stored list.
      {"ru", "требовапиям", "требованиям", true, false},
      {"ru", "неисправпость", "неисправность", true, false},
      {"ru", "требованиям", "требованиям", false, true},
      {"en", "abominably", "abominably", false, true},
      {"en", "documnet", "document", true, false},
      {"es", "abarcado", "abarcado", false, true},
      {"es", "canclón", "canción", true, false},
  };
  for (const DictionaryFixCase& c : cases) {
    SCOPED_TRACE(c.language + " " + c.word);
    std::string word = c.word, out;
    TextFlags flags;
    std::vector<WordChange> changes;
    fix_word(c.language, nullptr, word, out, flags, changes);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(flags.corrected, c.replaced);
    EXPECT_EQ(flags.checked, c.known);
    if (c.known) {
      EXPECT_TRUE(changes.empty());  // not repaired, not listed as unknown
    }
  }
}

TEST_F(OcrLanguageDictionary, SureWordsOfTheLanguageAreNotUnknown) {
  std::string word = "водительского", out;
  TextFlags flags;
  std::vector<WordChange> changes;
  fix_word("ru", nullptr, word, out, flags, changes, false);
  EXPECT_TRUE(flags.unknown);  // not in the fixture dictionary
  word = "трещин";
  out.clear();
  flags = {};
  changes.clear();
  fix_word("ru", nullptr, word, out, flags, changes, false);
  EXPECT_TRUE(flags.checked);
  EXPECT_FALSE(flags.unknown);
  EXPECT_TRUE(changes.empty());
}

TEST_F(OcrLanguageDictionary, AnswersFromSeveralThreadsAtOnce) {
  std::array<bool, 8> all{};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < all.size(); ++t) {
    threads.emplace_back([&, t] {
      bool fine = true;
      for (int i = 0; i < 500; ++i) {
        fine = fine && ru_->accepts("требованиями") && !ru_->accepts("требованиямм");
      }
      all[t] = fine;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const bool fine : all) EXPECT_TRUE(fine);
}

TEST(OcrLanguageDictionaryFiles, MissingFilesOpenNothing) {
  const DictionaryFolder folder;
  const auto affixes = folder.write("xx.aff", kPlainAffixes);
  EXPECT_EQ(LanguageDictionary::open(affixes, folder.path / "xx.dic"), nullptr);
  EXPECT_EQ(LanguageDictionary::open(folder.path / "yy.aff", affixes), nullptr);
  EXPECT_EQ(LanguageDictionary::open(folder.path, folder.path), nullptr);
  EXPECT_EQ(hunspell_name("de"), "");
  EXPECT_EQ(hunspell_name("ru"), "ru_RU");
}

}  // namespace
}  // namespace vexa::engine::ocr
