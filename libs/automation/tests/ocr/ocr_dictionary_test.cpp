/*
 * Drives the ocr_dictionary tool through a session and compares both its JSON answer and the bytes
 * left on disk. The file name decides how a path is handled: word lists hold one word per line,
 * while corrections files hold "from -> to" pairs and need a language in their name. Calls within
 * a test build on each other, since each add or remove rewrites the file that the next call reads.
 * After a refused call the tests look at the folder again, because a refusal must change nothing.
 * The last test uses a session without a root folder, where paths are taken as given.
 */
#include "automation/ocr/ocr_dictionary.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using ocr_tools::WordFileKind;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Expected when the last part of the path is not a dictionary file name. It is wrapped in
// std::string in the tables below because a string_view does not convert to std::string
// implicitly.
constexpr std::string_view kNameRefusal =
    "path must name a dictionary file: ocr-dictionary-<language>.txt, ocr-ignored-<language>.txt or "
    "ocr-fixes-<language>.txt (letters, digits, '-', '_' and '.' only)";

class OcrDictionaryTest : public test_support::ToolSessionTest {
 protected:
  // Returns the file as stored, so a test can tell '\r\n' from '\n' and see whether a call rewrote
  // the file.
  std::string read(const std::string& name) { return test_support::read_file(folder.path() / name); }
  json dictionary(json args) { return call_json(session, "ocr_dictionary", std::move(args)); }
  std::string refusal(json args) { return call_error(session, "ocr_dictionary", std::move(args)); }
};

// Matching is case-sensitive for the prefix and the suffix but not for the language part, and the
// suffix must end the name. The length limit counts the whole name: 15 bytes of "ocr-dictionary-",
// 45 letters and 4 bytes of ".txt" make 64, the longest accepted.
TEST(OcrWordFileNames, KindFollowsPrefixAndSuffix) {
  const struct {
    std::string name;
    WordFileKind kind;
  } cases[] = {
      {"ocr-dictionary-en.txt", WordFileKind::WordList},
      {"ocr-dictionary.txt", WordFileKind::WordList},
      {"ocr-ignored-ES.txt", WordFileKind::WordList},
      {"ocr-dictionary_old.v2.txt", WordFileKind::WordList},
      {"ocr-fixes-en.txt", WordFileKind::Corrections},
      {"ocr-fixes-en_GB.txt", WordFileKind::Corrections},  // the language is checked later
      {"OCR-dictionary-en.txt", WordFileKind::None},
      {"ocr-dictionary-en.TXT", WordFileKind::None},
      {"ocr-dictionary en.txt", WordFileKind::None},
      {"ocr-dictionary-\xc3\xa9.txt", WordFileKind::None},
      {"ocr-dictionary-en.txt.bak", WordFileKind::None},
      {"dictionary-en.txt", WordFileKind::None},
      {"", WordFileKind::None},
      {"ocr-dictionary-" + std::string(45, 'a') + ".txt", WordFileKind::WordList},  // 64 bytes
      {"ocr-dictionary-" + std::string(46, 'a') + ".txt", WordFileKind::None},      // 65 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(ocr_tools::word_file_kind(c.name), c.kind) << c.name;
}

TEST_F(OcrDictionaryTest, RefusedArguments) {
  // One entry more than the 65536 allowed, and the same list is tried for add and remove. The
  // entries are all equal, so the limit applies to the entries given, not to the distinct words
  // left after duplicates are dropped.
  const std::vector<std::string> many(65'537, "word");
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"path", "ocr-dictionary-en.txt"}, {"add", "word"}}, "add must be an array of strings"},
      {{{"path", "ocr-dictionary-en.txt"}, {"remove", {{"w", 1}}}}, "remove must be an array of strings"},
      {{{"path", "ocr-dictionary-en.txt"}, {"add", {"ok", 3}}}, "add must be an array of strings"},
      {{{"path", "ocr-dictionary-en.txt"}, {"add", many}}, "at most 65536 dictionary words are allowed"},
      {{{"path", "ocr-dictionary-en.txt"}, {"remove", many}}, "at most 65536 dictionary words are allowed"},
      {{{"add", json::array()}}, "ocr_dictionary: missing argument path"},
      {{{"path", 7}}, "path must be a string"},
      {{{"path", "words/OCR-dictionary-en.txt"}, {"add", json::array()}}, std::string(kNameRefusal)},
      {{{"path", "ocr-dictionary-en.txt/"}, {"add", json::array()}}, std::string(kNameRefusal)},
      {{{"path", "notes.txt"}}, std::string(kNameRefusal)},
  };
  // The arguments are cut to 200 characters in the failure text, since two of the cases carry
  // 65537 words.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.error) << c.args.dump().substr(0, 200);
  // Covers every case at once: neither a dictionary file nor the "words" folder named in one of
  // the paths may have been made.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(OcrDictionaryTest, ReadingNeedsTheFileWhileAnEmptyAddCreatesIt) {
  // With neither add nor remove the call is a plain read, which must fail on a missing file
  // instead of creating it.
  const std::string read_only = refusal({{"path", "ocr-dictionary-en.txt"}});
  EXPECT_NE(read_only, "ok");
  EXPECT_FALSE(fs::exists(folder.path() / "ocr-dictionary-en.txt"));

  // The presence of add is what makes this a write, even with an empty array, so the word list is
  // created with zero bytes.
  const json created = dictionary({{"path", "ocr-dictionary-en.txt"}, {"add", json::array()}});
  EXPECT_EQ(created, json({{"count", 0},
                           {"path", (folder.path() / "ocr-dictionary-en.txt").string()},
                           {"words", json::array()}}));
  EXPECT_EQ(read("ocr-dictionary-en.txt"), "");
  // A word list in a folder that does not exist yet gets the folder.
  EXPECT_EQ(dictionary({{"path", "lists/ocr-ignored-ru.txt"}, {"add", {"Да"}}}).at("words"), json({"да"}));
}

TEST_F(OcrDictionaryTest, WordsAreNormalisedSortedAndKeptOnce) {
  // Four lines that come down to two words: the blank line is dropped, and "Apple" and "  apple "
  // become the same word once trimmed and lower-cased.
  folder.write("ocr-dictionary-en.txt", "zebra\r\n\r\nApple\r\n  apple \n");
  // Reading gives the same words for '\r\n' lines and leaves the file alone.
  EXPECT_EQ(dictionary({{"path", "ocr-dictionary-en.txt"}}).at("words"), json({"apple", "zebra"}));
  EXPECT_EQ(read("ocr-dictionary-en.txt"), "zebra\r\n\r\nApple\r\n  apple \n");

  // "Hello" and " hello " count once, so the two stored words grow to four. Lower-casing keeps the
  // 'ß' of "Straße" and does not turn it into "ss".
  json added = dictionary({{"path", "ocr-dictionary-en.txt"}, {"add", {"Hello", " hello ", "Straße"}}});
  EXPECT_EQ(added.at("count"), 4);
  EXPECT_EQ(added.at("words"), json({"apple", "hello", "straße", "zebra"}));
  // The first write also brings the old content into the normal form: sorted, one word per line,
  // '\n' endings and no blank lines.
  EXPECT_EQ(read("ocr-dictionary-en.txt"), "apple\nhello\nstraße\nzebra\n");

  // Words to remove are normalised like added ones, so "HELLO" takes out "hello". Removing a word
  // that is not in the list is no error.
  EXPECT_EQ(dictionary({{"path", "ocr-dictionary-en.txt"}, {"remove", {"HELLO", "absent"}}}).at("words"),
            json({"apple", "straße", "zebra"}));
  // A word both added and removed is there afterwards.
  EXPECT_EQ(dictionary({{"path", "ocr-dictionary-en.txt"}, {"add", {"Zebra", "kiwi"}}, {"remove", {"zebra"}}})
                .at("words"),
            json({"apple", "kiwi", "straße", "zebra"}));
  EXPECT_EQ(read("ocr-dictionary-en.txt"), "apple\nkiwi\nstraße\nzebra\n");
}

TEST_F(OcrDictionaryTest, BadWordsAndFilesLeaveTheFileAsItWas) {
  const std::string kBadLine = "dictionary words must be nonempty single lines of at most 1024 bytes";
  folder.write("ocr-dictionary-en.txt", "keep\n");
  const struct {
    // The inner braces of each row build a JSON array, the form add requires. The second row is
    // still 1025 bytes after trimming, and in the last row one bad word must also keep "fine" out
    // of the file.
    json add;
    std::string error;
  } cases[] = {
      {{std::string(1025, 'a')}, kBadLine}, {{"  " + std::string(1025, 'b') + " "}, kBadLine},
      {{"tab\tinside"}, kBadLine},          {{"   "}, kBadLine},
      {{"fine", "line\nbreak"}, kBadLine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal({{"path", "ocr-dictionary-en.txt"}, {"add", c.add}}), c.error)
        << c.add.dump().substr(0, 80);
    EXPECT_EQ(read("ocr-dictionary-en.txt"), "keep\n");
  }
  // Exactly 1024 bytes is still accepted; with "keep" that makes two words.
  const std::string longest(1024, 'c');
  EXPECT_EQ(dictionary({{"path", "ocr-dictionary-en.txt"}, {"add", {longest}}}).at("count"), 2);

  // One byte over 4 MiB. The content is also a single overlong word, but the size of the file is
  // what gets reported.
  folder.write("ocr-ignored-en.txt", std::string(4 * 1024 * 1024 + 1, 'a'));
  EXPECT_EQ(refusal({{"path", "ocr-ignored-en.txt"}}), "OCR dictionary exceeds 4 MiB");
  // The bytes 0xFF and 0xFE cannot occur in UTF-8. The add is refused as a whole, so the
  // undecodable file is not replaced by a list holding just "x".
  folder.write("ocr-ignored-ru.txt", "ok\n\xff\xfe\n");
  EXPECT_EQ(refusal({{"path", "ocr-ignored-ru.txt"}, {"add", {"x"}}}),
            "OCR dictionary: stream did not contain valid UTF-8");
  EXPECT_EQ(read("ocr-ignored-ru.txt"), "ok\n\xff\xfe\n");
}

TEST_F(OcrDictionaryTest, PathsOutsideTheRootAreRefused) {
  EXPECT_NE(refusal({{"path", "../ocr-dictionary-en.txt"}, {"add", {"word"}}}), "ok");
  // Looks in the parent of the root, where "../" would have put the file.
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "ocr-dictionary-en.txt"));
}

TEST_F(OcrDictionaryTest, CorrectionsFileListsAndEditsFixes) {
  const std::string path = "ocr-fixes-en.txt";
  // With a root folder the message gives the path as passed, the full path tried and the root.
  EXPECT_EQ(refusal({{"path", path}}), fmt::format("ocr-fixes-en.txt not found (looked for {}, --root {})",
                                                   (folder.path() / path).string(), folder.path().string()));

  // Spaces around the arrow and at the ends are optional on input. Pairs are lower-cased and
  // sorted by the wrong word, and written back with one space on each side of the arrow.
  const json added = dictionary({{"path", path}, {"add", {"teh->the", " Recieve -> receive "}}});
  EXPECT_EQ(added,
            json({{"count", 2},
                  {"fixes", {{{"from", "recieve"}, {"to", "receive"}}, {{"from", "teh"}, {"to", "the"}}}},
                  {"path", (folder.path() / path).string()}}));
  EXPECT_EQ(read(path), "recieve -> receive\nteh -> the\n");

  // Removing names just the wrong word, in any case, while adding needs the whole pair. That is
  // why a bare "teh" is refused below.
  EXPECT_EQ(dictionary({{"path", path}, {"remove", {"TEH"}}}).at("fixes"),
            json({{{"from", "recieve"}, {"to", "receive"}}}));
  EXPECT_EQ(refusal({{"path", path}, {"add", {"teh"}}}), "a correction must read \"from -> to\": \"teh\"");
  EXPECT_EQ(refusal({{"path", path}, {"add", {"ab -> abc"}}}),
            "a correction needs two different alphabetic words of 3 to 32 letters: \"ab -> abc\"");
  EXPECT_EQ(read(path), "recieve -> receive\n");

  // Hand-written lines: comments, '\r\n', a later line for the same word.
  folder.write("ocr-fixes-ru.txt", "# mine\r\nwrod -> word\r\nbad line\r\nwrod -> ward\r\n");
  // The comment and the line without an arrow are skipped, not refused. Of the two lines for
  // "wrod" the later one wins, giving "ward".
  EXPECT_EQ(dictionary({{"path", "ocr-fixes-ru.txt"}}).at("fixes"),
            json({{{"from", "wrod"}, {"to", "ward"}}}));
  // 0xC3 starts a two-byte character, but a newline follows. Unlike a malformed pair, bad encoding
  // refuses the whole file.
  folder.write("ocr-fixes-es.txt", "teh -> the\n\xc3\n");
  EXPECT_EQ(refusal({{"path", "ocr-fixes-es.txt"}}), "OCR dictionary: stream did not contain valid UTF-8");
}

// word_file_kind accepts "ocr-fixes-en_GB.txt" as a corrections file, so the language needs its
// own check. It must hold for adding, listing and removing alike, whether or not the file exists.
TEST_F(OcrDictionaryTest, CorrectionsFileNeedsALanguage) {
  for (const std::string name :
       {"ocr-fixes-en_GB.txt", "ocr-fixes-.txt", "ocr-fixes.txt", "ocr-fixes-e1.txt"}) {
    EXPECT_EQ(refusal({{"path", name}, {"add", {"teh -> the"}}}), "invalid OCR dictionary language") << name;
    EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
    // Listing an existing file is refused the same way.
    folder.write(name, "teh -> the\n");
    EXPECT_EQ(refusal({{"path", name}}), "invalid OCR dictionary language") << name;
    EXPECT_EQ(refusal({{"path", name}, {"remove", {"teh"}}}), "invalid OCR dictionary language") << name;
    EXPECT_EQ(read(name), "teh -> the\n");
  }
}

// Without a root folder a path is used as given, so a file that is missing
// is found missing when it is read.
TEST(OcrDictionaryUnfenced, MissingFilesAreReadErrorsWhenListed) {
  test_support::TempFolder folder;
  engine::Session session;
  // The path is absolute because the session has no root to resolve a relative one against.
  const std::string fixes = (folder.path() / "ocr-fixes-en.txt").string();
  EXPECT_EQ(call_error(session, "ocr_dictionary", {{"path", fixes}}),
            "OCR dictionary: No such file or directory");
  const json listed = call_json(session, "ocr_dictionary", {{"path", fixes}, {"add", {"teh -> the"}}});
  EXPECT_EQ(listed.at("fixes"), json({{{"from", "teh"}, {"to", "the"}}}));
  // An add that changes nothing writes nothing, so the file is still missing.
  const std::string other = (folder.path() / "ocr-fixes-ru.txt").string();
  // Corrections differ from word lists here: an empty add creates a missing word list but not a
  // missing corrections file.
  EXPECT_EQ(call_error(session, "ocr_dictionary", {{"path", other}, {"add", json::array()}}),
            "OCR dictionary: No such file or directory");
  const std::string words = (folder.path() / "ocr-dictionary-en.txt").string();
  EXPECT_EQ(call_error(session, "ocr_dictionary", {{"path", words}}),
            "OCR dictionary: No such file or directory");
}

}  // namespace
}  // namespace vexa::automation
