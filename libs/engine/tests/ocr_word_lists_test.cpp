// The stored word lists and the correction of recognised words against them
// and against the user's word files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/ocr/word_lists.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr {
namespace {

// The outcome of fix_word for one word with fresh buffers.
struct OcrFixOutcome {
  std::string out;
  TextFlags flags;
  std::vector<WordChange> changes;
  bool word_left_empty = false;
};

OcrFixOutcome ocr_fix_one(std::string_view language, const UserFixes* fixes, std::string_view word) {
  OcrFixOutcome outcome;
  std::string buffer(word);
  fix_word(language, fixes, buffer, outcome.out, outcome.flags, outcome.changes);
  outcome.word_left_empty = buffer.empty();
  return outcome;
}

enum class OcrVerdict { Untouched, Known, Replaced, Doubtful, Unknown };

struct OcrFixCase {
  std::string language;
  std::string word;
  OcrVerdict verdict;
  std::string replacement = {};
};

// Checks the output, flags and change entry that belong to a verdict.
void ocr_expect_verdict(const OcrFixCase& c, const UserFixes* fixes) {
  SCOPED_TRACE(c.language + " " + c.word);
  const OcrFixOutcome got = ocr_fix_one(c.language, fixes, c.word);
  EXPECT_TRUE(got.word_left_empty);
  TextFlags flags;
  std::vector<WordChange> changes;
  std::string out = c.word;
  switch (c.verdict) {
    case OcrVerdict::Untouched:
      break;
    case OcrVerdict::Known:
      flags.checked = true;
      break;
    case OcrVerdict::Replaced:
      flags.corrected = true;
      out = c.replacement;
      changes.push_back({c.word, c.replacement, false});
      break;
    case OcrVerdict::Doubtful:
      flags.doubtful = true;
      changes.push_back({c.word, std::nullopt, true});
      break;
    case OcrVerdict::Unknown:
      flags.unknown = true;
      changes.push_back({c.word, std::nullopt, true});
      break;
  }
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.flags, flags);
  EXPECT_EQ(got.changes, changes);
}

TEST(OcrStoredWordLists, AreLowerCaseWordsOfTwoToTwentySevenCharactersEachOnce) {
  struct Case {
    std::string language;
    std::size_t words;
    std::vector<std::string> first;
    std::size_t letters;
  };
  const std::vector<Case> cases = {
      {"en", 30'000, {"you", "the", "to", "it", "and", "that", "of", "is"}, 42},
      {"es", 30'000, {"de", "que", "no", "la", "el", "es", "en", "lo"}, 42},
      {"ru",
       49'142,
       {"\u043D\u0435", "\u0447\u0442\u043E", "\u0442\u044B", "\u044D\u0442\u043E", "\u043D\u0430",
        "\u043E\u043D", "\u043C\u044B", "\u043A\u0430\u043A"},
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string_view text = stored_word_list_text(c.language);
    ASSERT_TRUE(text.ends_with('\n'));
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_EQ(lines.size(), c.words);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), c.first);
    for (const std::string_view word : lines) {
      const std::optional<std::u32string> chars = decode_utf8(word);
      ASSERT_TRUE(chars) << word;
      ASSERT_GE(chars->size(), 2u) << word;
      ASSERT_LE(chars->size(), 27u) << word;
      ASSERT_EQ(lower_case(word), word);
    }

    const WordList* list = builtin_word_list(c.language);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, builtin_word_list(c.language));
    EXPECT_EQ(list->words().size(), c.words);  // no word twice
    EXPECT_EQ(list->alphabet().size(), c.letters);
    EXPECT_TRUE(std::is_sorted(list->alphabet().begin(), list->alphabet().end()));
    // The words refer into the stored text.
    const std::string_view any = *list->words().begin();
    EXPECT_TRUE(any.data() >= text.data() && any.data() < text.data() + text.size());
  }
  EXPECT_EQ(builtin_word_list("de"), nullptr);
  EXPECT_EQ(builtin_word_list("EN"), nullptr);
  EXPECT_TRUE(stored_word_list_text("de").empty());
}

TEST(OcrFixWord, CorrectsAgainstTheStoredLists) {
  const std::vector<OcrFixCase> cases = {
      {"en", "Wrold", OcrVerdict::Replaced, "world"},
      {"en", "documnet", OcrVerdict::Replaced, "document"},
      {"en", "Total", OcrVerdict::Known},
      {"en", "recieve", OcrVerdict::Doubtful},  // receive and relieve
      {"en", "xyzzyq", OcrVerdict::Unknown},
      // No letter is appended after the last one, so calum (one edit
      // away) wins over column.
      {"en", "colum", OcrVerdict::Replaced, "calum"},
      // Nothing one edit away: one word within two edits decides, two leave
      // the word doubtful.
      {"en", "yesterda", OcrVerdict::Replaced, "yesterday"},
      {"en", "documen", OcrVerdict::Doubtful},  // document and documents
      {"en", "WROLD", OcrVerdict::Replaced, "world"},
      {"en", "\u043C\u0438\u0440", OcrVerdict::Doubtful},  // Cyrillic in English
      {"ru", "wrold", OcrVerdict::Doubtful},               // Latin in Russian, no search
      // A Latin c read for the Cyrillic one.
      {"ru", "c\u0435\u0433\u043E\u0434\u043D\u044F", OcrVerdict::Replaced,
       "\u0441\u0435\u0433\u043E\u0434\u043D\u044F"},
      {"ru", "\u0421\u0435\u0433\u043E\u0434\u043D\u044F", OcrVerdict::Known},
      {"es", "Ma\u00F1ana", OcrVerdict::Known},
      {"es", "ma\u00F1anna", OcrVerdict::Replaced, "ma\u00F1ana"},
      // Not corrected and not flagged at all.
      {"de", "Wrold", OcrVerdict::Untouched},
      {"", "Wrold", OcrVerdict::Untouched},
      {"en", "ab", OcrVerdict::Untouched},
      {"en", std::string(33, 'a'), OcrVerdict::Untouched},
      {"en", "wor1d", OcrVerdict::Untouched},
      {"en", "well-known", OcrVerdict::Untouched},
      {"en", "w\xFFrld", OcrVerdict::Untouched},
      // 32 letters are searched.
      {"en", std::string(32, 'q'), OcrVerdict::Unknown},
  };
  for (const OcrFixCase& c : cases) ocr_expect_verdict(c, nullptr);
}

TEST(OcrFixWord, AppendsToTheTextAndGathersFlagsAcrossWords) {
  std::string out;
  TextFlags flags;
  std::vector<WordChange> changes;
  std::string word;
  fix_word("en", nullptr, word, out, flags, changes);  // an empty word does nothing
  EXPECT_EQ(out, "");
  EXPECT_EQ(flags, TextFlags{});
  for (const char* piece : {"Total", "Wrold", "xyzzyq"}) {
    word = piece;
    fix_word("en", nullptr, word, out, flags, changes);
    EXPECT_TRUE(word.empty());
    out += ' ';
  }
  EXPECT_EQ(out, "Total world xyzzyq ");
  EXPECT_EQ(flags, (TextFlags{.corrected = true, .doubtful = false, .unknown = true, .checked = true}));
  EXPECT_EQ(changes.size(), 2u);
}

TEST(OcrFixWord, ConsultsTheUserWordFilesInOrder) {
  const UserFixes fixes({"vexa", "scrivane", "k\u0153ur"}, {"teh", "zzxq"},
                        {{"teh", "tea"}, {"hte", "the"}, {"world", "wurld"}});
  const std::vector<OcrFixCase> cases = {
      {"en", "Teh", OcrVerdict::Known},   // ignored before its correction
      {"en", "zzxq", OcrVerdict::Known},  // ignored, in no list
      {"en", "HTE", OcrVerdict::Replaced, "the"},
      {"en", "World", OcrVerdict::Replaced, "wurld"},        // even a listed word
      {"en", "Vexa", OcrVerdict::Known},                     // only in the user's dictionary
      {"en", "scrivame", OcrVerdict::Replaced, "scrivane"},  // one edit from a user word
      {"en", "skribane", OcrVerdict::Replaced, "scrivane"},  // two edits, through the user's index
      {"en", "kxur", OcrVerdict::Replaced, "k\u0153ur"},     // a letter only the user's words have
      {"en", "Wrold", OcrVerdict::Replaced, "world"},
      {"de", "hte", OcrVerdict::Untouched},  // no correction for other languages
  };
  for (const OcrFixCase& c : cases) ocr_expect_verdict(c, &fixes);

  // Without the user's files the same words fare otherwise.
  ocr_expect_verdict({"en", "scrivame", OcrVerdict::Unknown}, nullptr);
  ocr_expect_verdict({"en", "skribane", OcrVerdict::Unknown}, nullptr);
  ocr_expect_verdict({"en", "World", OcrVerdict::Known}, nullptr);

  // An empty record behaves as none.
  const UserFixes empty;
  EXPECT_TRUE(empty.empty());
  for (const char* word : {"Wrold", "Total", "recieve", "xyzzyq"}) {
    const OcrFixOutcome with = ocr_fix_one("en", &empty, word);
    const OcrFixOutcome without = ocr_fix_one("en", nullptr, word);
    EXPECT_EQ(with.out, without.out) << word;
    EXPECT_EQ(with.flags, without.flags) << word;
    EXPECT_EQ(with.changes, without.changes) << word;
  }
}

TEST(OcrSuggestWords, FindsSingleEditsFirstAndTwoEditsOnlyWithoutThem) {
  const WordList list("form\nworld\nwords\ncolumn\nabcdef\nabcxyz\n\n\u0436\u0443\u043A\n");
  struct Case {
    std::string word;
    std::vector<std::string_view> near;
    std::vector<std::string_view> far;
  };
  const std::vector<Case> cases = {
      {"from", {"form"}, {}},              // transposition
      {"worldd", {"world"}, {}},           // deletion
      {"wold", {"world"}, {}},             // insertion
      {"wards", {"words"}, {}},            // substitution
      {"worlds", {"words", "world"}, {}},  // sorted by bytes
      {"colum", {}, {"column"}},           // no insertion after the last letter
      {"abcdxy", {}, {"abcdef", "abcxyz"}},
      {"abqrst", {}, {}},  // three edits from either
      {"\u0436\u0443\u0433", {"\u0436\u0443\u043A"}, {}},
      {"xxx", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const WordSuggestions found = suggest_words(decode_utf8(c.word).value(), c.word, list, nullptr);
    EXPECT_EQ(found.near, c.near);
    EXPECT_EQ(found.far, c.far);
  }
  EXPECT_EQ(list.words().size(), 7u);  // the empty line is no word
}

TEST(OcrWithinTwoEdits, MeasuresTheLevenshteinDistance) {
  struct Case {
    std::u32string word, candidate;
    bool within;
  };
  const std::vector<Case> cases = {
      {U"abc", U"abc", true},
      {U"ab", U"", true},
      {U"abc", U"", false},
      {U"flaw", U"lawn", true},
      {U"ca", U"ac", true},            // a transposition costs 2
      {U"kitten", U"sitting", false},  // 3
      {U"abcd", U"badc", false},       // 3
      {U"abcdef", U"azcdey", true},
      {U"abcdef", U"azcyey", false},
      {U"жук", U"жуки", true},
      {U"", U"", true},
      {U"aaaaaaxx", U"xxaaaaaa", false},  // the rows exceed 2 before the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within_two_edits(c.word, c.candidate), c.within);
    EXPECT_EQ(within_two_edits(c.candidate, c.word), c.within);
  }
}

TEST(OcrDeletionVariants, ListTheWordThenOneThenTwoCharactersRemoved) {
  EXPECT_EQ(deletion_variants("abc"), (std::vector<std::string>{"abc", "bc", "ac", "ab", "c", "b", "a"}));
  EXPECT_EQ(deletion_variants("\u0436\u0443\u043A"),
            (std::vector<std::string>{"\u0436\u0443\u043A", "\u0443\u043A", "\u0436\u043A", "\u0436\u0443",
                                      "\u043A", "\u0443", "\u0436"}));
  EXPECT_EQ(deletion_variants("aab"), (std::vector<std::string>{"aab", "ab", "ab", "aa", "b", "a", "a"}));
  EXPECT_EQ(deletion_variants("a"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(deletion_variants("").size(), 1u);
  EXPECT_EQ(deletion_variants("abcdefghij").size(), 1u + 10u + 45u);
}

TEST(OcrFixWord, ThreadsStartingTogetherShareOneDeletionIndex) {
  // The far search of the second word builds the Spanish index.
  const std::vector<std::string> words = {"ma\u00F1anna", "xyzzyq", "documen"};
  std::vector<OcrFixOutcome> outcomes(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    threads.emplace_back([&, i] {
      for (const std::string& word : words) {
        std::string buffer = word;
        fix_word("es", nullptr, buffer, outcomes[i].out, outcomes[i].flags, outcomes[i].changes);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const OcrFixOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.out, outcomes.front().out);
    EXPECT_EQ(outcome.changes, outcomes.front().changes);
  }
  EXPECT_EQ(outcomes.front().out, "ma\u00F1anaxyzzyqdocumen");
}

}  // namespace
}  // namespace vexa::engine::ocr
