// The user's OCR word files: normalising words, reading and rewriting a
// dictionary text within its limits, the lenient reading of corrections, the
// save of a corrections file, the folder of the files and loading a
// language's record.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/ocr/dictionary.hpp"

namespace vexa::engine::ocr {
namespace {

// The tests compare these messages verbatim, so a change of wording in the engine has to be
// repeated here.
const std::string kBadWord = "dictionary words must be nonempty single lines of at most 1024 bytes";
const std::string kLongWord = "normalized dictionary words must be at most 1024 bytes";
const std::string kTooBig = "OCR dictionary exceeds 4 MiB";
const std::string kTooMany = "OCR dictionary exceeds 65536 words";

// A distinct word of letters only for each number (base 26 after a "q").
std::string ocr_dictionary_letters_word(std::size_t n) {
  // The lowest digit comes first: 0 gives "qaaaa", 1 gives "qbaaa" and 27 gives "qbbaa". Four
  // digits keep the words distinct up to 26^4 = 456976, well above the correction limit. Letters
  // alone are needed because a correction with a digit in it is dropped.
  std::string word = "q";
  for (int i = 0; i < 4; ++i) {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return word;
}

// A count of 2 gives "w0\nw1\n". The digits make these words fit for dictionary files but not for
// corrections, which take alphabetic words.
std::string ocr_dictionary_numbered_text(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += fmt::format("w{}\n", i);
  return text;
}

// Gives each test a new folder of its own, so a file left by one test can't change what another
// loads or lists.
class OcrWordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, since mkdtemp writes the final name into it.
    char pattern[] = "/tmp/vexa-ocr-words-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that can't be opened gives nullopt, which keeps a missing file apart from an empty one,
  // read as "".
  std::optional<std::string> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists folders as well as files, relative to the test folder, so a comparison with the full
  // list also exposes leftovers.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      out.push_back(std::filesystem::relative(entry.path(), dir_).string());
    }
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir_;
};

TEST(OcrNormalizeWord, TrimsLowerCasesAndRefusesWhatIsNoSingleWord) {
  struct Case {
    std::string text;
    std::string word;  // empty: the message is expected
    std::string message;
  };
  // Exactly the byte limit for a word. Surrounded by white space it still passes, and with one
  // more letter it fails.
  const std::string a1024(1024, 'a');
  // Each "İ" (2 bytes) lower-cases to "i" and a combining dot (3 bytes).
  std::string dotted;
  // 512 letters of 2 bytes are 1024 bytes and pass the first length test. Lower-cased they take
  // 512 * 3 = 1536 bytes, so the second test, on the normalised word, refuses them with its own
  // message.
  for (int i = 0; i < 512; ++i) dotted += "\u0130";
  const std::vector<Case> cases = {
      {"  Hello\t", "hello", ""},
      {"\u00A0Stra\u00DFe\u3000", "stra\u00DFe", ""},  // no-break and ideographic spaces trimmed
      {"New  York", "new  york", ""},                  // inner spaces stay
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", ""},  // final sigma
      {"\u0130", "i\u0307", ""},                                     // full mapping, not the simple one
      {"  " + a1024 + "\n", a1024, ""},                              // the limit counts the trimmed word
      {"", "", kBadWord},
      {" \u00A0\u2003", "", kBadWord},
      {a1024 + "a", "", kBadWord},
      {"new\tyork", "", kBadWord},
      {"line\u0085feed", "", kBadWord},  // NEL inside (C1 control)
      {"del\x7F", "", kBadWord},
      {"bad\xFFutf", "", kBadWord},
      {dotted, "", kLongWord},
  };
  for (const Case& c : cases) {
    // Cut to 40 bytes so that the rows of 1024 bytes and more don't flood a failure report.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto word = normalize_word(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(word) << word.error();
      EXPECT_EQ(*word, c.word);
    } else {
      ASSERT_FALSE(word);
      EXPECT_EQ(word.error(), c.message);
    }
  }
}

TEST(OcrDictionaryWords, ReadsLinesIntoAByteOrderedSetAndWritesThemBackCanonically) {
  // Five lines that come down to two words: the carriage return is trimmed as white space, the
  // empty line and the one holding a no-break space are skipped, and "ALPHA" repeats the first
  // word. The last line counts although no line feed ends it.
  const std::string text = "Alpha\r\n  beta \n\n\u00A0\nALPHA";
  const auto words = dictionary_words(text);
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(*words, (std::set<std::string>{"alpha", "beta"}));
  EXPECT_EQ(dictionary_update(text, {}, {}).value(), "alpha\nbeta\n");

  // Byte order: "Z" lower-cased sorts before the two-byte é.
  EXPECT_EQ(dictionary_update("\u00E9clair\nZebra\napple\n", {}, {}).value(), "apple\nzebra\n\u00E9clair\n");
  // No words give an empty text, without a lone line feed.
  EXPECT_EQ(dictionary_update("", {}, {}).value(), "");
  EXPECT_EQ(dictionary_update("\n \n\r\n", {}, {}).value(), "");

  // One bad line spoils the whole file.
  EXPECT_EQ(dictionary_words("alpha\nnew\tyork\nbeta\n").error(), kBadWord);
  // A carriage return ends no line by itself. Inside a word it is a control character, while one
  // just before the line feed is trimmed away.
  EXPECT_EQ(dictionary_words("alpha\nbe\rta\n").error(), kBadWord);
}

TEST(OcrDictionaryWords, HoldsAtMostFourMiBAndTheWordLimit) {
  std::string exact = "alpha\n";
  // The padding forms one last line of spaces, far longer than a word may be. It is trimmed to
  // nothing and skipped, so the length limit doesn't apply to it. The extra space in the next
  // check then fails on the file size alone.
  exact.resize(kWordFileMaxBytes, ' ');
  EXPECT_EQ(dictionary_words(exact).value(), std::set<std::string>{"alpha"});
  EXPECT_EQ(dictionary_words(exact + " ").error(), kTooBig);

  const std::string full = ocr_dictionary_numbered_text(kWordFileMaxWords);
  // The limit is inclusive: a file with exactly this many distinct words is read.
  EXPECT_EQ(dictionary_words(full).value().size(), kWordFileMaxWords);
  // A repeated word is no new word.
  EXPECT_EQ(dictionary_words(full + "W0\n").value().size(), kWordFileMaxWords);
  // The first distinct word past the limit refuses the whole text instead of cutting it short.
  EXPECT_EQ(dictionary_words(full + "extra\n").error(), kTooMany);
}

TEST(OcrDictionaryUpdate, RemovesFirstThenAddsWithinTheLimits) {
  // The flag tells how to read the expected column: as the new text, or as the message of a
  // failure. It defaults to false, so the succeeding rows leave it out.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    std::string expected;  // the new text, or the message
    bool fails = false;
  };
  // The first row fixes the order of the two steps. "beta" is removed and then added again, so it
  // stays; adding first would leave "alpha\n" alone.
  const std::vector<Case> cases = {
      {"removed and added stays", "alpha\nbeta\n", {"Beta"}, {"beta"}, "alpha\nbeta\n"},
      {"removing an absent word only sorts", "zulu\nalpha\n", {}, {"gamma"}, "alpha\nzulu\n"},
      {"removals are normalised", "alpha\nbeta\n", {}, {"  ALPHA\t"}, "beta\n"},
      {"additions are normalised", "beta\n", {" Gamma Ray "}, {}, "beta\ngamma ray\n"},
      {"a bad word to remove", "alpha\n", {}, {"a\tb"}, kBadWord, true},
      {"a bad word to add", "alpha\n", {""}, {}, kBadWord, true},
      {"the text's own failure", "a\tb\n", {"alpha"}, {}, kBadWord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = dictionary_update(c.text, c.add, c.remove);
    if (c.fails) {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), c.expected);
    } else {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, c.expected);
    }
  }
}

TEST(OcrDictionaryUpdate, RefusesTooManyWordsAndATextPastFourMiB) {
  // Overlong lists are refused before the text is even read.
  const std::vector<std::string> many(kWordFileMaxWords + 1, "word");
  EXPECT_EQ(dictionary_update("a\tb\n", many, {}).error(), kTooMany);
  EXPECT_EQ(dictionary_update("a\tb\n", {}, many).error(), kTooMany);
  const std::vector<std::string> limit(kWordFileMaxWords, "word");
  // Both lists sit exactly at the limit and pass. The word is removed from an empty set, then
  // added once, however often it is repeated.
  EXPECT_EQ(dictionary_update("", limit, limit).value(), "word\n");

  const std::string full = ocr_dictionary_numbered_text(kWordFileMaxWords);
  using Words = std::vector<std::string>;
  // "w7" is already in the full set, so nothing is added. The lines come back in byte order, but
  // their total length is unchanged.
  EXPECT_EQ(dictionary_update(full, Words{"w7"}, {}).value().size(), full.size());
  EXPECT_EQ(dictionary_update(full, Words{"new"}, {}).error(), kTooMany);
  // The limit is judged on the outcome: taking out "w7" first leaves room for "new", and the count
  // ends where it began.
  EXPECT_TRUE(dictionary_update(full, Words{"new"}, Words{"w7"}));

  // 4096 words of 1023 bytes and their line feeds fill 4 MiB exactly.
  std::vector<std::string> wide;
  // Four digits and 1019 letters make 1023 bytes, 1024 with the line feed; 4096 * 1024 is 4194304.
  // The 4097th word takes the text past the limit while the word count is still far below its own.
  for (int i = 0; i < 4097; ++i) wide.push_back(fmt::format("{:04}", i) + std::string(1019, 'x'));
  // Leaves out the last word, which makes the text fit exactly.
  const auto at_limit = dictionary_update("", std::vector<std::string>(wide.begin(), wide.end() - 1), {});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->size(), kWordFileMaxBytes);
  EXPECT_EQ(dictionary_update("", wide, {}).error(), kTooBig);
}

TEST(OcrCorrections, ReadsLenientlyKeepingOnlyValidPairs) {
  // Unlike a dictionary text, where one bad line refuses everything, a bad line here costs only
  // itself. The comment line needs no rule of its own: its left side, "# hte", isn't alphabetic.
  // "a->b->c" splits into "a" and "b->c", and neither is a valid word. The last two lines lie on
  // either side of the limit, with 33 and 32 letters.
  const std::string text =
      "Teh -> The\n"
      "the -> The\n"  // equal once lower-cased
      "ab -> abc\n"   // too short
      "a->b->c\n"     // split at the first arrow
      "# hte -> the\n"
      "\n"
      "   \t\n"
      "no arrow here\n"
      "wor1d -> world\n"  // a digit
      "hte->the\r\n"
      "  Ｗｏｒｌｄ  ->  wurld \n"  // full-width letters are alphabetic
      "приве -> Привет\n"
      "recieve -> relieve\n"
      "recieve -> receive\n"  // the later line wins
      "\xFF\xFE -> bad\n"
      "abcdefghijklmnopqrstuvwxyzabcdefg -> toolong\n"
      "abcdefghijklmnopqrstuvwxyzabcdef -> longest";
  // Ordered by the bytes of the wrong word, so Cyrillic (lead byte D0) comes before the full-width
  // letters (lead byte EF). Both sides are lower-cased, but full-width letters stay full-width.
  const std::vector<Correction> expected = {
      {"abcdefghijklmnopqrstuvwxyzabcdef", "longest"},
      {"hte", "the"},
      {"recieve", "receive"},
      {"teh", "the"},
      {"\u043F\u0440\u0438\u0432\u0435", "\u043F\u0440\u0438\u0432\u0435\u0442"},
      {"\uFF57\uFF4F\uFF52\uFF4C\uFF44", "wurld"},
  };
  EXPECT_EQ(parse_corrections(text), expected);
  EXPECT_TRUE(parse_corrections("").empty());
}

TEST(OcrCorrections, StopsReadingOnceOneEntryTooManyIsGathered) {
  // With the generated words this makes the limit plus one distinct entries, the point where
  // reading stops. The extra entry lets a caller tell a file that is over the limit from one that
  // just fills it.
  std::string text = "aaa -> bbb\n";
  for (std::size_t i = 0; i < kMaxCorrections; ++i) {
    text += ocr_dictionary_letters_word(i) + " -> target\n";
  }
  text += "aaa -> ccc\n";  // past the stop: never read
  text += "zzzz -> yyyy\n";
  const std::vector<Correction> entries = parse_corrections(text);
  ASSERT_EQ(entries.size(), kMaxCorrections + 1);
  // Had reading gone on, the later "aaa" line would have replaced this target with "ccc".
  EXPECT_EQ(entries.front(), (Correction{"aaa", "bbb"}));
  // "zzzz" sorts after every generated word, since those start with "q", so it would be the last
  // entry if it had been read.
  EXPECT_NE(entries.back().first, "zzzz");
}

TEST(OcrFixFileName, NamesTheFileOfAValidLanguageCode) {
  struct Case {
    std::string language;
    bool valid;
  };
  // Letters and hyphens are accepted, up to 32 of them. Dots, slashes and spaces are refused, so a
  // code can't lead out of the folder. The letter case is kept, which makes "EN" and "en" two
  // different files.
  const std::vector<Case> cases = {
      {"en", true},       {"en-US", true},    {"EN", true},   {std::string(32, 'x'), true},
      {"", false},        {"en_US", false},   {"e1", false},  {std::string(33, 'x'), false},
      {"\u00E9s", false}, {"en/../x", false}, {"en ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto path = fix_file_name("/words", c.language);
    if (c.valid) {
      ASSERT_TRUE(path);
      // The code goes into the name unchanged: "en-US" gives /words/ocr-fixes-en-US.txt.
      EXPECT_EQ(path->string(), "/words/ocr-fixes-" + c.language + ".txt");
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), "invalid OCR dictionary language");
    }
  }
}

TEST_F(OcrWordFilesTest, UpdateCreatesTheFolderAndLeavesNoTemporaryFile) {
  // None of these three folder levels exists yet; the update has to create them all.
  const std::filesystem::path folder = dir_ / "data/scrivane/dictionary";
  const std::vector<Correction> add = {{" Teh ", "THE"}, {"recieve", "receive"}};
  ASSERT_TRUE(update_corrections(folder, "en-US", add, {}));
  // Both sides are trimmed and lower-cased before saving, and the lines are sorted by the wrong
  // word, not kept in the order given.
  EXPECT_EQ(read(folder / "ocr-fixes-en-US.txt"), "recieve -> receive\nteh -> the\n");
  // The list has to match in full, so a temporary file left beside the saved one would fail here.
  EXPECT_EQ(names(), (std::vector<std::string>{"data", "data/scrivane", "data/scrivane/dictionary",
                                               "data/scrivane/dictionary/ocr-fixes-en-US.txt"}));

  // Removals come first and are trimmed and lower-cased.
  const std::vector<Correction> retarget = {{"teh", "tea"}};
  // "teh" is removed and also given a new target. As the removal runs first, the new pair
  // survives; in the other order the file would end up empty.
  const std::vector<std::string> remove = {" TEH ", "RECIEVE"};
  ASSERT_TRUE(update_corrections(folder, "en-US", retarget, remove));
  EXPECT_EQ(read(folder / "ocr-fixes-en-US.txt"), "teh -> tea\n");
}

TEST_F(OcrWordFilesTest, UpdateCreatesFilesAndFoldersWithTheModesLessTheMask) {
  // A mask of 027 turns 0777 into 0750 for the folder and 0666 into 0640 for the file. Setting it
  // here makes the result independent of the mask the tests are started with.
  const mode_t old_mask = ::umask(027);
  const std::vector<Correction> add = {{"teh", "the"}};
  // The result is kept and checked after the mask is restored. The mask belongs to the whole
  // process, and a failed assertion returns at once, which would leave it changed for later tests.
  const auto saved = update_corrections(dir_ / "new", "en", add, {});
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::filesystem::status(dir_ / "new").permissions(), std::filesystem::perms(0750));
  EXPECT_EQ(std::filesystem::status(dir_ / "new/ocr-fixes-en.txt").permissions(),
            std::filesystem::perms(0640));
}

TEST_F(OcrWordFilesTest, UpdateLeavesAFileWithTheSameEntriesUntouched) {
  const std::filesystem::path path = dir_ / "ocr-fixes-en.txt";
  // Deliberately not canonical: it has a comment, a blank line, capitals, a skipped line and a
  // CRLF. Any rewrite would change the bytes, so comparing the text shows whether the file was
  // written.
  const std::string original = "# my fixes\n\nTeh -> The\nskipped line\nhte->the\r\n";
  write(path, original);
  struct Case {
    const char* name;
    std::vector<Correction> add;
    std::vector<std::string> remove;
  };
  // What counts is the set of entries before and after, not whether changes were asked for.
  // {"TEH", " the"} normalises to the pair already stored, and "hte" is removed and then put back.
  const std::vector<Case> unchanged = {
      {"nothing", {}, {}},
      {"an absent entry removed", {}, {"missing"}},
      {"an entry set again", {{"TEH", " the"}}, {}},
      {"removed and set again", {{"hte", "the"}}, {"hte"}},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(update_corrections(dir_, "en", c.add, c.remove));
    EXPECT_EQ(read(path), original);
  }
  // A real change rewrites the file in canonical form, without the comments.
  const std::vector<Correction> add = {{"wrold", "world"}};
  ASSERT_TRUE(update_corrections(dir_, "en", add, {}));
  // The line without an arrow is lost along with the comment: only entries that were parsed are
  // written back.
  EXPECT_EQ(read(path), "hte -> the\nteh -> the\nwrold -> world\n");
}

TEST_F(OcrWordFilesTest, UpdateRefusesBadPairsAndOversizedFilesWritingNothing) {
  const std::filesystem::path path = dir_ / "ocr-fixes-en.txt";
  // The message shows the pair after normalising, hence the separate column: " ABC " and "abc" are
  // reported as "abc -> abc", refused because the two words are equal.
  struct Case {
    Correction pair;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"x1y", "xyz"}, "x1y -> xyz"},
      {{" ABC ", "abc"}, "abc -> abc"},
      {{"ab", "abc"}, "ab -> abc"},
      {{"abc", std::string(33, 'z')}, "abc -> " + std::string(33, 'z')},
      {{"well-known", "known"}, "well-known -> known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The valid pair comes first, to show that one bad pair stops the whole update rather than
    // being left out.
    const std::vector<Correction> add = {{"teh", "the"}, c.pair};
    const auto saved = update_corrections(dir_, "en", add, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "a correction needs two different alphabetic words of 3 to 32 letters: \"" + c.shown + "\"");
  }
  // Checked after all the rows: none of the refused updates created the file.
  EXPECT_FALSE(std::filesystem::exists(path));
  // The language is checked even when there is nothing to add or remove.
  EXPECT_EQ(update_corrections(dir_, "en_US", {}, {}).error(), "invalid OCR dictionary language");

  std::string big = "teh -> the\n";
  // One entry padded with empty lines to one byte past the limit. The lines are harmless in
  // themselves, so the size is the only ground for refusal.
  big.resize(kWordFileMaxBytes + 1, '\n');
  write(path, big);
  const std::vector<std::string> remove = {"teh"};
  EXPECT_EQ(update_corrections(dir_, "en", {}, remove).error(), "the corrections file is over 4 MiB");
  // The refused file keeps its size; it is neither cut short nor replaced.
  EXPECT_EQ(read(path)->size(), big.size());
  big.pop_back();  // exactly 4 MiB is a file that can be changed
  write(path, big);
  ASSERT_TRUE(update_corrections(dir_, "en", {}, remove));
  // Removing the last entry leaves an empty file in place and doesn't delete it.
  EXPECT_EQ(read(path), "");
}

TEST_F(OcrWordFilesTest, UpdateHoldsAtMostTheCorrectionLimit) {
  const std::filesystem::path path = dir_ / "ocr-fixes-en.txt";
  std::string text;
  // Fills the file to exactly the limit with valid, distinct entries, so one new word is one too
  // many.
  for (std::size_t i = 0; i < kMaxCorrections; ++i) text += ocr_dictionary_letters_word(i) + " -> target\n";
  write(path, text);
  const std::vector<Correction> one_more = {{"another", "target"}};
  EXPECT_EQ(update_corrections(dir_, "en", one_more, {}).error(), "at most 65536 corrections are allowed");
  EXPECT_EQ(read(path), text);
  // Removing one entry makes room for the new one. The limit applies to the result, so the same
  // addition now succeeds.
  const std::vector<std::string> remove = {ocr_dictionary_letters_word(0)};
  ASSERT_TRUE(update_corrections(dir_, "en", one_more, remove));
  EXPECT_EQ(parse_corrections(*read(path)).size(), kMaxCorrections);
}

TEST_F(OcrWordFilesTest, UpdateReadsAnUnusableFileAsEmptyAndReportsSaveFailures) {
  // A file that is not UTF-8 holds no entries.
  write(dir_ / "ocr-fixes-en.txt", "teh -> the\n\xFF\n");
  // The invalid byte on the second line makes the whole file count as empty, so the valid "teh"
  // entry above it is gone after the save. parse_corrections, given text directly, skips just the
  // bad line.
  const std::vector<Correction> add = {{"hte", "the"}};
  ASSERT_TRUE(update_corrections(dir_, "en", add, {}));
  EXPECT_EQ(read(dir_ / "ocr-fixes-en.txt"), "hte -> the\n");

  // A folder in place of the file reads as empty; the rename then fails with
  // the system's text and leaves the temporary file behind.
  std::filesystem::create_directories(dir_ / "ocr-fixes-es.txt");
  // The new text goes to a .tmp file beside the target, which is then renamed over it. A file
  // can't be renamed over a folder, and the system answers EISDIR.
  const auto saved = update_corrections(dir_, "es", add, {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::system_category().message(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "ocr-fixes-es.txt"));
  EXPECT_EQ(read(dir_ / "ocr-fixes-es.txt.tmp"), "hte -> the\n");

  // A file in place of the folder.
  write(dir_ / "plain", "x");
  // Creating the folder fails because its parent is a regular file. The wording is left open here;
  // the test asks for some message and for the file to stay as it was.
  const auto blocked = update_corrections(dir_ / "plain/sub", "en", add, {});
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_EQ(read(dir_ / "plain"), "x");
}

TEST_F(OcrWordFilesTest, LoadWordFileGivesNothingForAnUnusableFile) {
  write(dir_ / "good.txt", "Alpha\r\nbeta\n");
  EXPECT_EQ(load_word_file(dir_, "good.txt"), (std::unordered_set<std::string>{"alpha", "beta"}));
  write(dir_ / "tab.txt", "alpha\nnew\tyork\n");
  // E9 is é in Latin-1, but followed by a line feed it isn't valid UTF-8.
  write(dir_ / "latin1.txt", "caf\xE9\n");
  std::string big = "alpha\n";
  // Spaces after a valid word: the content would be read without trouble, so the refusal is due to
  // the size.
  big.resize(kWordFileMaxBytes + 1, ' ');
  write(dir_ / "big.txt", big);
  std::filesystem::create_directories(dir_ / "folder.txt");
  for (const char* name : {"missing.txt", "tab.txt", "latin1.txt", "big.txt", "folder.txt"}) {
    EXPECT_EQ(load_word_file(dir_, name), std::nullopt) << name;
  }
}

TEST_F(OcrWordFilesTest, LoadUserFixesReadsTheThreeFilesOfAValidLanguage) {
  write(dir_ / "ocr-dictionary-en-US.txt", "Vexa\nscrivane\n");
  write(dir_ / "ocr-ignored-en-US.txt", "teh\n");
  write(dir_ / "ocr-fixes-en-US.txt", "# mine\nhte -> the\nab -> abc\n");
  // These files exist so that the refusal of "en_US" below comes from the code itself and not from
  // missing files.
  for (const char* name : {"ocr-dictionary-en_US.txt", "ocr-ignored-en_US.txt", "ocr-fixes-en_US.txt"}) {
    write(dir_ / name, "word\n");
  }
  EXPECT_FALSE(load_user_fixes(dir_, "en_US").has_value());
  EXPECT_FALSE(load_user_fixes(dir_, "EN-US").has_value());  // letter case names other files

  const std::optional<UserFixes> fixes = load_user_fixes(dir_, "en-US");
  ASSERT_TRUE(fixes);
  EXPECT_EQ(fixes->dictionary(), (std::unordered_set<std::string>{"vexa", "scrivane"}));
  EXPECT_EQ(fixes->ignored(), (std::unordered_set<std::string>{"teh"}));
  // The pair "ab -> abc" is dropped for its two-letter word, as parse_corrections does, and the
  // rest of the file still counts.
  EXPECT_EQ(fixes->corrections(), (std::unordered_map<std::string, std::string>{{"hte", "the"}}));
  // The distinct letters of "vexa" and "scrivane" in ascending order. The "t" and "h" of the
  // ignored word and the correction are absent, so the alphabet is drawn from the dictionary
  // alone.
  EXPECT_EQ(fixes->alphabet(), (std::vector<char32_t>{U'a', U'c', U'e', U'i', U'n', U'r', U's', U'v', U'x'}));
}

TEST_F(OcrWordFilesTest, LoadUserFixesCountsUnusableFilesAsAbsent) {
  // The counts matter only in rows where a record is expected; they default to 0 so that a row
  // names just the files that hold something.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool record;
    std::size_t dictionary = 0, ignored = 0, corrections = 0;
  };
  // The files are not treated alike: an empty dictionary is enough for a record, while an ignored
  // file or a corrections file needs at least one entry. A bad file counts as absent and doesn't
  // spoil the others.
  const std::vector<Case> cases = {
      {"no files", {}, false},
      {"only an empty dictionary", {{"ocr-dictionary-en.txt", ""}}, true},
      {"only an unreadable dictionary", {{"ocr-dictionary-en.txt", "a\tb\n"}}, false},
      {"only an empty ignored file", {{"ocr-ignored-en.txt", ""}}, false},
      {"only corrections without entries", {{"ocr-fixes-en.txt", "# none\n"}}, false},
      {"a bad dictionary beside ignored words",
       {{"ocr-dictionary-en.txt", "a\tb\n"}, {"ocr-ignored-en.txt", "teh\n"}},
       true,
       0,
       1},
      {"corrections that are not UTF-8 beside words",
       {{"ocr-dictionary-en.txt", "vexa\n"}, {"ocr-fixes-en.txt", "hte -> the\n\xFF\n"}},
       true,
       1},
      {"only corrections", {{"ocr-fixes-en.txt", "hte -> the\n"}}, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row with an empty folder; files from the row before would otherwise be loaded
    // too.
    std::filesystem::remove_all(dir_ / "lang");
    std::filesystem::create_directories(dir_ / "lang");
    for (const auto& [name, text] : c.files) write(dir_ / "lang" / name, text);
    const std::optional<UserFixes> fixes = load_user_fixes(dir_ / "lang", "en");
    ASSERT_EQ(fixes.has_value(), c.record);
    // A row that expects no record ends here, since there is nothing to count.
    if (!fixes) continue;
    EXPECT_EQ(fixes->dictionary().size(), c.dictionary);
    EXPECT_EQ(fixes->ignored().size(), c.ignored);
    EXPECT_EQ(fixes->corrections().size(), c.corrections);
  }
}

// Sets XDG_DATA_HOME and HOME for one test and puts them back afterwards.
class OcrDictionaryDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt rather than "", so that TearDown can unset it again
      // instead of leaving it set but empty.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
  }
  // nullopt removes the variable and "" sets it to empty; the table below needs both states.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Names with their values from before the test. The environment is shared by the whole process,
  // so whatever a row sets has to be undone.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(OcrDictionaryDirTest, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string folder;
  };
  // An empty XDG_DATA_HOME counts as unset and HOME takes over. Without a usable HOME the folder
  // is relative to the working directory. Trailing slashes aren't doubled. In the last row the
  // invalid value doesn't fall back to HOME, although one is set: the result is the bare relative
  // folder.
  const std::vector<Case> cases = {
      {"/data", "/home/u", "/data/scrivane/dictionary"},
      {"/data/", std::nullopt, "/data/scrivane/dictionary"},
      {"rel/data", "/home/u", "rel/data/scrivane/dictionary"},  // taken as it is
      {"", "/home/u", "/home/u/.local/share/scrivane/dictionary"},
      {std::nullopt, "/home/u/", "/home/u/.local/share/scrivane/dictionary"},
      {std::nullopt, "/", "/.local/share/scrivane/dictionary"},
      {std::nullopt, "", ".local/share/scrivane/dictionary"},
      {std::nullopt, std::nullopt, ".local/share/scrivane/dictionary"},
      {"/d\xFFta", "/home/u", "scrivane/dictionary"},  // set, but not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    // Compares strings, not paths, so that a doubled slash would show up as a difference.
    EXPECT_EQ(dictionary_dir().string(), c.folder);
  }
}

}  // namespace
}  // namespace vexa::engine::ocr
