/*
 * Checks how OCR arguments in JSON become options, what the status says about installed
 * recognisers, which text is too large or misplaced, how pages are previewed, and how the
 * recognition tool answers. The option and status tests steer the search for models through
 * environment variables and placeholder files in temporary folders. The limit and preview tests
 * work on results built by hand and need no recogniser. The tool tests open a three-page document
 * in a session and go through the dispatcher. The environment belongs to the whole process, so
 * each change to it has to be undone before the next test.
 */
#include "automation/ocr/ocr_tools.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/dispatcher.hpp"
#include "engine/ocr/backend.hpp"
#include "ocr/backend.hpp"
#include "ocr/tesseract_lines.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation::ocr_tools {
namespace {

using nlohmann::json;
using test_support::outcome_text;

// The defaults with one change. No language named: the default one, taken
// as such.
template <class Change>
OcrOptions defaults_with(Change change) {
  OcrOptions options;
  // Asked for at run time, because the default depends on the recognisers installed on the
  // machine; a literal "en" would fail where Russian is the default.
  options.language = default_ocr_language();
  // Kept apart from the language itself: naming "en" gives different options from falling back to
  // it.
  options.language_named = false;
  change(options);
  return options;
}

TEST(OcrOptions, ReadTheOptionKeysWithTheirDefaultsRangesAndMessages) {
  struct Case {
    json args;
    std::string outcome;  // "ok" or the message
    // Compared only when the options were read, so a refused case can leave it empty.
    OcrOptions expected;
  };
  const auto ok = [](OcrOptions o) { return o; };
  // A language that can be read has no refusal, so the empty result means yes. The Spanish case
  // below asks for the message only when there is one.
  const bool spanish = !::vexa::ocr::language_refusal("es");
  // Both ends of the dpi range belong to it: 72 and 600 pass, 600.5 does not. Values that are not
  // finite are refused as no number at all, not as out of range. A null value counts as a key not
  // given, and arguments that are null or a list give the defaults. Output modes ignore case and
  // take a hyphen for an underscore, while language codes are matched exactly, so "EN" is refused.
  const std::vector<Case> cases = {
      {json::object(), "ok", defaults_with([](OcrOptions&) {})},
      {json(nullptr), "ok", defaults_with([](OcrOptions&) {})},
      {json::array({1, 2}), "ok", defaults_with([](OcrOptions&) {})},
      {{{"dpi", 50}}, "dpi must be between 72 and 600", {}},
      {{{"dpi", 1000}}, "dpi must be between 72 and 600", {}},
      {{{"dpi", 600.5}}, "dpi must be between 72 and 600", {}},
      {{{"dpi", 72}}, "ok", defaults_with([](OcrOptions& o) { o.dpi = 72; })},
      {{{"dpi", 600u}}, "ok", defaults_with([](OcrOptions& o) { o.dpi = 600; })},
      {{{"dpi", 150.5}}, "ok", defaults_with([](OcrOptions& o) { o.dpi = 150.5F; })},
      {{{"dpi", -3}}, "dpi must be between 72 and 600", {}},
      {{{"dpi", nullptr}}, "ok", defaults_with([](OcrOptions&) {})},
      {{{"dpi", "300"}}, "dpi must be a number", {}},
      {{{"dpi", std::numeric_limits<double>::quiet_NaN()}}, "dpi must be a number", {}},
      {{{"dpi", std::numeric_limits<double>::infinity()}}, "dpi must be a number", {}},
      {{{"language", "en"}}, "ok", defaults_with([](OcrOptions& o) {
         // Both fields have to be set: the flag records that the caller chose the language, even
         // where it equals the default.
         o.language = "en";
         o.language_named = true;
       })},
      // Spanish is read where its recogniser is installed, and refused elsewhere.
      {{{"language", "es"}},
       spanish ? "ok" : ::vexa::ocr::language_refusal("es")->message(),
       defaults_with([](OcrOptions& o) {
         o.language = "es";
         o.language_named = true;
       })},
      {{{"language", nullptr}}, "ok", defaults_with([](OcrOptions&) {})},
      {{{"language", "EN"}}, "unsupported language \"EN\" (supported: en, ru, es)", {}},
      {{{"language", "de"}}, "unsupported language \"de\" (supported: en, ru, es)", {}},
      {{{"language", 7}}, "language must be a string", {}},
      {{{"output_mode", "editable"}}, "ok", defaults_with([](OcrOptions& o) { o.editable = true; })},
      {{{"output_mode", "EDITABLE-TEXT"}}, "ok", defaults_with([](OcrOptions& o) { o.editable = true; })},
      {{{"output_mode", "Editable_Text"}}, "ok", defaults_with([](OcrOptions& o) { o.editable = true; })},
      {{{"output_mode", "SEARCHABLE_IMAGE"}}, "ok", defaults_with([](OcrOptions&) {})},
      {{{"output_mode", "searchable-image"}}, "ok", defaults_with([](OcrOptions&) {})},
      {{{"output_mode", "Image"}}, "unsupported output mode \"image\" (searchable or editable)", {}},
      {{{"output_mode", true}}, "output_mode must be a string", {}},
      {{{"skip_text_pages", false}}, "ok", defaults_with([](OcrOptions& o) { o.skip_text_pages = false; })},
      {{{"skip_text_pages", nullptr}}, "ok", defaults_with([](OcrOptions&) {})},
      {{{"skip_text_pages", 0}}, "skip_text_pages must be true or false", {}},
      {{{"force_ocr", "yes"}}, "force_ocr must be true or false", {}},
      {{{"auto_rotate", true}, {"deskew", true}, {"denoise", true}, {"binarize", true}, {"ppocr_det", true},
        {"skip_text_files", true}, {"force_ocr", true}},
       "ok",
       ok(defaults_with([](OcrOptions& o) {
         // Sets the seven switches turned on in the arguments; skip_text_pages is not among them
         // and keeps its default.
         o.auto_rotate = o.deskew = o.denoise = o.binarize = o.ppocr_det = o.skip_text_files = o.force_ocr = true;
       }))},
      // The first refusal in the reading order is the one reported.
      {{{"language", "xx"}, {"dpi", "high"}}, "dpi must be a number", {}},
      {{{"force_ocr", 1}, {"deskew", 1}}, "deskew must be true or false", {}},
      {{{"output_mode", "x"}, {"language", 1}}, "language must be a string", {}},
  };
  // The dumped arguments identify the failing case. JSON has no text for NaN or infinity, so those
  // two cases print their dpi as null.
  for (const Case& c : cases) {
    const auto read = ocr_options(c.args);
    EXPECT_EQ(outcome_text(read), c.outcome) << c.args.dump();
    if (read) {
      EXPECT_EQ(*read, c.expected) << c.args.dump();
    } else {
      // The message alone is not enough: each refusal must also be of the kind that blames the
      // arguments.
      EXPECT_EQ(read.error().kind(), ToolError::Kind::InvalidArgument) << c.args.dump();
    }
  }
}

TEST(OcrOptions, KeysAToolDoesNotOfferAreNeverRead) {
  // ocr_recognize_files writes searchable copies only: an output mode or a
  // detector switch given to it changes nothing and refuses nothing.
  const json args{{"output_mode", "editable"}, {"ppocr_det", "on"}, {"dpi", 100}};
  // The value "on" would be refused if it were read, so success proves that the key was passed
  // over and not merely ignored after a check.
  const auto read = ocr_options(args, kFilesOptionKeys);
  ASSERT_TRUE(read) << outcome_text(read);
  EXPECT_EQ(*read, defaults_with([](OcrOptions& o) { o.dpi = 100; }));
  // The same arguments with another key list: output_mode now takes effect, while ppocr_det is
  // still not looked at.
  const auto recognize = ocr_options(args, kRecognizeOptionKeys);
  ASSERT_TRUE(recognize) << outcome_text(recognize);
  EXPECT_EQ(*recognize, defaults_with([](OcrOptions& o) {
    o.dpi = 100;
    o.editable = true;
  }));
  // Without a key list ppocr_det is read as well, and its text value refuses the call.
  EXPECT_EQ(outcome_text(ocr_options(args)), "ppocr_det must be true or false");
}

// Sets an environment variable (VEXA_MODELS unless named) for the life of
// the value.
class ScopedModelsVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  explicit ScopedModelsVariable(const std::string& value, const char* name = "VEXA_MODELS") : name_(name) {
    // The old value is copied before the variable is set, because the text getenv points to may
    // not survive setenv.
    if (const char* old = ::getenv(name_)) old_ = old;
    ::setenv(name_, value.c_str(), 1);
  }
  // Runs on each way out of the scope, including a failed ASSERT or a skip. Objects in one scope
  // are undone in reverse order, so nested changes unwind correctly.
  ~ScopedModelsVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was not set, which is different from set to an empty text; the
  // destructor removes it in the first case and restores it in the second.
  std::optional<std::string> old_;
};

TEST(OcrStatus, ReportsTheSearchedFoldersTheLanguagesAndTheEngine) {
  test_support::TempFolder models;
  engine::Session session;
  // Holds for both outcomes, with or without models, since the machine may have its own. An ASSERT
  // in here leaves only the lambda; the calling test goes on.
  const auto check_shape = [](const json& status) {
    ASSERT_EQ(status["languages"].size(), 3U);
    // The order of the languages is part of the answer: callers in this file pick them by index.
    constexpr std::array<const char*, 3> codes{"en", "ru", "es"};
    constexpr std::array<const char*, 3> names{"English", "Russian", "Spanish"};
    for (std::size_t i = 0; i < 3; ++i) {
      const json& language = status["languages"][i];
      EXPECT_EQ(language["code"], codes[i]);
      EXPECT_EQ(language["name"], names[i]);
      // Nothing reads without the detection models.
      if (status["available"] == false) EXPECT_EQ(language["installed"], false);
      // The engine key is present exactly when the language is installed, so its absence is
      // checked as well as its presence.
      EXPECT_EQ(language.contains("engine"), language["installed"] == true);
    }
    ASSERT_EQ(status["engines"].size(), 1U);
    // The one engine is listed even when it cannot run; it then carries the reason, and that key
    // is absent otherwise.
    const json& engine = status["engines"][0];
    EXPECT_EQ(engine["id"], "vexa");
    EXPECT_EQ(engine["available"], status["available"]);
    if (status["available"] == true) {
      EXPECT_FALSE(engine.contains("unavailable"));
    } else {
      EXPECT_EQ(engine["unavailable"],
                "the text recognition models are not installed (reinstall VEXA, or set VEXA_MODELS to the folder "
                "that holds them)");
    }
  };
  {
    // A folder without the models is listed first and found wanting.
    const ScopedModelsVariable variable(models.path().string());
    const auto status = ocr_status(session, json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["search_dirs"][0], models.path().string());
    // Other folders are searched after the named one, so models may still be found there. That is
    // why nothing is claimed here about "available", and only the shape is checked.
    EXPECT_GT((*status)["search_dirs"].size(), 1U);
    check_shape(*status);
  }
  {
    // The pair of model files is enough: the status looks and loads nothing.
    models.write("text-detection.onnx", "not a model");
    models.write("text-recognition.onnx", "not a model");
    const ScopedModelsVariable variable(models.path().string());
    const auto status = ocr_status(session, json::object());
    ASSERT_TRUE(status);
    // Here the answer is certain on any machine, because the first folder searched holds both
    // files.
    EXPECT_EQ((*status)["available"], true);
    check_shape(*status);
  }
}

TEST(OcrStatus, SaysForEachLanguageWhetherItsRecogniserIsInstalled) {
  // The files are added step by step and stay, so each later check builds on the ones before it
  // and the order of the steps matters.
  test_support::TempFolder models, tessdata;
  models.write("text-detection.onnx", "not a model");
  models.write("text-recognition.onnx", "not a model");
  engine::Session session;
  const ScopedModelsVariable variable(models.path().string());
  // Asks for a new status on each call, so a file added in between must show up at once. The list
  // is returned by value, as the status it comes from ends with the call; a failed status gives
  // null instead of being dereferenced.
  const auto languages = [&] {
    const auto status = ocr_status(session, json::object());
    EXPECT_TRUE(status);
    return status ? (*status)["languages"] : json();
  };
  // Tesseract's folder without data: English alone.
  const ScopedModelsVariable prefix(tessdata.path().string(), "TESSDATA_PREFIX");
  json listed = languages();
  // The parsed objects must match as a whole, which also proves that no further key, such as
  // "data", is present.
  EXPECT_EQ(listed[0], json::parse(R"({"code":"en","name":"English","installed":true,"engine":"vexa"})"));
  EXPECT_EQ(listed[1], json::parse(R"({"code":"ru","name":"Russian","installed":false})"));
  EXPECT_EQ(listed[2], json::parse(R"({"code":"es","name":"Spanish","installed":false})"));
  // Russian data there: Russian is read with Tesseract, from that folder.
  tessdata.write("rus.traineddata", "x");
  listed = languages();
  // The data file alone does not make Russian readable: the Tesseract library must be there too,
  // and that depends on the machine. Both outcomes are therefore accepted, each with its own
  // check.
  if (::vexa::ocr::tesseract_installed()) {
    EXPECT_EQ(listed[1], json({{"code", "ru"}, {"name", "Russian"}, {"installed", true}, {"engine", "tesseract"},
                               {"data", tessdata.path().string()}}));
  } else {
    EXPECT_EQ(listed[1]["installed"], false);
  }
  // Russian data does nothing for Spanish.
  EXPECT_EQ(listed[2]["installed"], false);
  // A PP-OCR recogniser of its own is read by that.
  models.write("text-recognition-latin.ort", "x");
  // Spanish changes from not installed to "ppocr" through this one file, and no data folder is
  // reported for it.
  EXPECT_EQ(languages()[2], json::parse(R"({"code":"es","name":"Spanish","installed":true,"engine":"ppocr"})"));
}

// The box is an origin and two side vectors, 20 along the line and 8 up. With the default x, the
// baseline corner origin + across + up / 5 is (30, 101.6), so an unaltered word passes the
// coordinate checks.
OcrPageWord placed_word(std::string text, double x = 10) {
  OcrPageWord word;
  word.text = std::move(text);
  word.engine = "vexa";
  word.origin = {x, 100};
  word.across = {20, 0};
  word.up = {0, 8};
  return word;
}

// Pages count from 0 here, while the previews show them from 1. Message, notes and already_on_page
// keep their defaults, so the page counts as read.
OcrPageResult page_of(std::uint64_t page, std::vector<OcrPageWord> words) {
  OcrPageResult result;
  result.page = page;
  result.words = std::move(words);
  return result;
}

TEST(CheckTextLimits, CountsTheWordsOfAllPagesAndRefusesTheFirstWordPastALimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The largest finite double: each value made from it passes a plain finiteness check, and only a
  // sum or a length overflows.
  const double huge = std::numeric_limits<double>::max();
  struct Case {
    // Shown when a case fails, in place of the words themselves, which run to 4 MiB of text.
    std::string name;
    std::vector<OcrPageResult> results;
    std::string outcome;  // the count or the message
  };
  // Both limits are inclusive. 40,000 + 25,536 words make 65,536 and pass, one more fails;
  // 4,194,300 + 4 bytes make 4,194,304, which is 4 MiB, and pass, a fifth byte on the second page
  // fails.
  std::vector<Case> cases;
  cases.push_back({"none", {}, "0"});
  // The limits hold for the words of all pages together.
  cases.push_back({"65,536 words over two pages",
                   {page_of(0, std::vector<OcrPageWord>(40'000, placed_word("a"))),
                    page_of(1, std::vector<OcrPageWord>(25'536, placed_word("a")))},
                   "65536"});
  cases.push_back({"65,537 words over two pages",
                   {page_of(0, std::vector<OcrPageWord>(40'000, placed_word("a"))),
                    page_of(1, std::vector<OcrPageWord>(25'537, placed_word("a")))},
                   "OCR text layer is too large"});
  cases.push_back({"4 MiB of text exactly",
                   {page_of(0, {placed_word(std::string(4'194'300, 'x'))}), page_of(1, {placed_word("abcd")})},
                   "2"});
  cases.push_back({"a byte past 4 MiB",
                   {page_of(0, {placed_word(std::string(4'194'300, 'x'))}), page_of(1, {placed_word("abcde")})},
                   "OCR text layer is too large"});
  OcrPageWord lost = placed_word("lost");
  // One bad coordinate in the second word is enough to refuse the whole result, although the word
  // before it is good.
  lost.origin.x = nan;
  cases.push_back({"an origin that is not a number", {page_of(0, {placed_word("a"), lost})},
                   "OCR text coordinates must be finite"});
  // Each value finite, the box side's length not.
  OcrPageWord long_side = placed_word("long");
  // The length is the largest double times the square root of two, which no double can hold.
  long_side.across = {huge, huge};
  cases.push_back({"a side too long to measure", {page_of(0, {long_side})}, "OCR text coordinates must be finite"});
  // The baseline corner origin + across + up / 5 leaves the doubles.
  OcrPageWord far = placed_word("far");
  // Origin and side can each be held in a double, but their sum, twice the largest one, becomes
  // infinite.
  far.origin = {huge, 0};
  far.across = {huge, 0};
  cases.push_back({"a baseline corner out of range", {page_of(0, {far})}, "OCR text coordinates must be finite"});
  // The first failing word decides: here the coordinates come first.
  cases.push_back({"bad coordinates before the size limit",
                   {page_of(0, {lost}), page_of(1, std::vector<OcrPageWord>(65'537, placed_word("a")))},
                   "OCR text coordinates must be finite"});
  for (const Case& c : cases) {
    const auto checked = check_text_limits(c.results);
    // Count and message are compared as text, so a wrong success shows up as a number where a
    // message was expected, and the other way round.
    EXPECT_EQ(checked ? std::to_string(*checked) : checked.error(), c.outcome) << c.name;
  }
}

TEST(PagePreviews, ShowRecognisedPagesWithTheirTextAndSkippedPagesWithTheirReason) {
  OcrPageResult read = page_of(0, {placed_word("Hello"), placed_word("world", 40)});
  // Words the page already had are reported apart: the preview says 2 words, not 4, and its text
  // holds the recognised ones only, joined by a space.
  read.already_on_page = 2;
  OcrPageResult noted = page_of(2, {placed_word("Жук")});
  noted.notes = {"1 characters had no font that could show them and appear as ? in the output"};
  OcrPageResult covered = page_of(3, {});
  // No words and no message: the page counts as read, with empty text and 0 words, not as skipped.
  covered.already_on_page = 4;
  OcrPageResult skipped = page_of(1, {});
  // The message is what marks a page as skipped. Its preview then has the page and the reason
  // only, without text or counts.
  skipped.message = "the page already contains text";
  // The previews follow the order of this list. The notes key appears only for the page that has
  // notes.
  const std::vector<OcrPageResult> results = {read, skipped, noted, covered};
  EXPECT_EQ(page_previews(results), json::parse(R"([
    {"already_on_page": 2, "page": 1, "text": "Hello world", "words": 2},
    {"page": 2, "skipped": "the page already contains text"},
    {"already_on_page": 0, "notes": ["1 characters had no font that could show them and appear as ? in the output"],
     "page": 3, "text": "Жук", "words": 1},
    {"already_on_page": 4, "page": 4, "text": "", "words": 0}
  ])"));
  // No pages give an empty list, not null.
  EXPECT_EQ(page_previews({}), json::array());
}

// ---- The tool's refusals, all made before any page is read ----

class OcrRecognizeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    session.root = folder.path();
    folder.write("three.pdf", test_support::pages_pdf(3));
    // Makes the folder sub exist, so that the path ./sub/../three.pdf below leads to the source
    // document.
    folder.write("sub/keep.txt", "");
    ASSERT_TRUE(dispatch::call_tool(session, "doc_open", json{{"path", "three.pdf"}}));
  }
  // Goes through the dispatcher by tool name, as a caller would, and reduces the answer to "ok" or
  // the message.
  std::string run(const json& args) { return outcome_text(dispatch::call_tool(session, "ocr_recognize", args)); }

  test_support::TempFolder folder;
  engine::Session session;
};

TEST_F(OcrRecognizeTool, RefusesBadArgumentsBeforeReadingAPage) {
  // A region needs exactly one named page, so leaving pages out and naming two are refused alike.
  // A negative id is refused as a value, while 0 and 7 are looked up and not found. The source
  // document is recognised by the file a path leads to: ./sub/../three.pdf is refused just like
  // three.pdf.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"doc", 1}, {"dpi", "300"}}, "dpi must be a number"},
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", 0}}, "no open document with id 0 (see doc_list)"},
      {{{"doc", 7}, {"pages", {1}}}, "no open document with id 7 (see doc_list)"},
      {{{"doc", 1}, {"pages", {4}}}, "page 4 is out of range: the document has 3 pages"},
      {{{"doc", 1}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {{{"doc", 1}, {"region", {0, 0, 10, 10}}}, "region reads one page: name it in pages"},
      {{{"doc", 1}, {"pages", {1, 2}}, {"region", {0, 0, 10, 10}}}, "region reads one page: name it in pages"},
      {{{"doc", 1}, {"pages", {2}}, {"region", {0, 0, 10}}}, "region must be [x0, y0, x1, y1] in points"},
      {{{"doc", 1}, {"pages", {2}}, {"region", {0, 0, "10", 10}}}, "region must be [x0, y0, x1, y1] in points"},
      {{{"doc", 1}, {"pages", {2}}, {"region", "0 0 10 10"}}, "region must be [x0, y0, x1, y1] in points"},
      {{{"doc", 1}, {"out", "copy.pdf"}}, "out is only used with output_mode editable; remove it, or choose editable"},
      {{{"doc", 1}, {"output_mode", "editable"}}, "missing argument out"},
      {{{"doc", 1}, {"output_mode", "editable"}, {"out", 3}}, "out must be a string"},
      {{{"doc", 1}, {"output_mode", "editable"}, {"out", "three.pdf"}},
       "out is the source document; the editable output is a new file, so choose another path"},
      {{{"doc", 1}, {"output_mode", "editable"}, {"out", "./sub/../three.pdf"}},
       "out is the source document; the editable output is a new file, so choose another path"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(run(args), message) << args.dump();
  folder.write("taken.pdf", "x");
  // The argument is relative to the root, but the message gives the full path.
  EXPECT_EQ(run({{"doc", 1}, {"output_mode", "editable"}, {"out", "taken.pdf"}}),
            fmt::format("out already exists ({}); the editable output is a new file, so choose a path that does "
                        "not exist yet",
                        (folder.path() / "taken.pdf").string()));
}

// ---- Recognition with the installed models ----

TEST_F(OcrRecognizeTool, AppliesNothingWhenEveryPageIsSkippedAndWritesEditableTextToANewFile) {
  // Without models the test is skipped, not failed, since nothing could be recognised.
  if (!engine::ocr::backend()) GTEST_SKIP() << "no recognition models in the build folder";
  // Page 2 is named twice but must appear once in the answer.
  const auto skipped = dispatch::call_tool(session, "ocr_recognize", {{"doc", 1}, {"pages", {2, 2}}});
  ASSERT_TRUE(skipped) << outcome_text(skipped);
  EXPECT_EQ(std::get<json>(skipped->items.front()),
            json::parse(R"({"pages": [{"page": 2, "skipped": "the page already contains text"}], "words": 0})"));
  // With the only page skipped, no change is applied, so there must be no undo step either.
  EXPECT_TRUE(session.find(1)->undo_stack.empty());

  // The text pages read anyway, as visible text in a new file whose folder
  // is made; the open document does not change.
  const json editable{{"doc", 1}, {"pages", {1}}, {"force_ocr", true}, {"language", "en"},
                      {"output_mode", "editable"}, {"out", "made/here/page.pdf"}};
  // The previous call shows that a page with text is skipped by default, so force_ocr is needed to
  // get any words. The language is named because the default may be another one on this machine.
  const auto written = dispatch::call_tool(session, "ocr_recognize", editable);
  ASSERT_TRUE(written) << outcome_text(written);
  const json answer = std::get<json>(written->items.front());
  EXPECT_EQ(answer["out"], (folder.path() / "made/here/page.pdf").string());
  EXPECT_GT(answer["words"].get<int>(), 0);
  EXPECT_EQ(answer["pages"][0]["page"], 1);
  EXPECT_TRUE(test_support::read_file(folder.path() / "made/here/page.pdf").starts_with("%PDF-"));
  // The words went into the new file, so the open document must still have nothing to undo.
  EXPECT_TRUE(session.find(1)->undo_stack.empty());
  // The very same call now fails, because the first one created the file.
  EXPECT_EQ(run(editable), fmt::format("out already exists ({}); the editable output is a new file, so choose a "
                                       "path that does not exist yet",
                                       (folder.path() / "made/here/page.pdf").string()));
}

TEST(OcrOptions, TheDefaultLanguageIsRussianOnlyWhereItsRecogniserIsInstalled) {
  // The process id keeps test processes running at the same time out of each other's folder;
  // anything left under that name is cleared first.
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / ("ocr-default-language-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    // The inner block ends before the folder is deleted, so the variables never point to a folder
    // that is gone.
    ScopedModelsVariable models(folder.string());
    // Tesseract's data looked for in this empty folder alone.
    const ScopedModelsVariable prefix(folder.string(), "TESSDATA_PREFIX");
    // Naming a folder does not switch off the other places searched, so a Cyrillic recogniser may
    // still be found elsewhere, and the checks below would not hold.
    if (::vexa::ocr::language_model_installed("ru")) GTEST_SKIP() << "a Cyrillic recogniser is installed here";
    // English is the fallback even when no model folder is found.
    EXPECT_EQ(ocr_options(json::object())->language, "en");
    // Asked for by name, a language without its recogniser is refused, and
    // the refusal names it and what is installed.
    const std::string installed = ::vexa::ocr::find_model_dir() ? "en" : "none";
    for (const char* code : {"ru", "es"}) {
      const auto refused = ocr_options(json{{"language", code}});
      ASSERT_FALSE(refused) << code;
      // Compared as std::string, because == on two char pointers would compare addresses.
      const std::string name = code == std::string("ru") ? "Russian" : "Spanish";
      const std::string data = code == std::string("ru") ? "rus" : "spa";
      // For "ru" the message must name the code, Russian and rus.traineddata, and list as
      // installed "en" or, without a model folder, "none".
      EXPECT_EQ(refused.error().message(),
                fmt::format("no recogniser for language \"{}\" ({}) is installed (installed: {}): install Tesseract 5 "
                            "and its {} data (Debian: libtesseract5, tesseract-ocr-{}), or set TESSDATA_PREFIX to "
                            "the folder that holds {}.traineddata",
                            code, name, installed, name, data, data));
    }
    EXPECT_EQ(ocr_options(json{{"language", "en"}})->language, "en");
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // next line looks for it. Its content is not a model; being there is enough.
    std::ofstream(folder / "text-recognition-cyrillic.ort") << "x";
    // The default changes at once, so the choice is made anew on each reading of the options.
    EXPECT_EQ(ocr_options(json::object())->language, "ru");
    // Asking by name is checked only where a model folder is found, while the default above is
    // checked in either case.
    if (::vexa::ocr::find_model_dir()) {
      EXPECT_EQ(ocr_options(json{{"language", "ru"}})->language, "ru");
      // Spanish is still refused, and the list of installed languages in the message has grown to
      // "en, ru".
      EXPECT_EQ(ocr_options(json{{"language", "es"}}).error().message(),
                "no recogniser for language \"es\" (Spanish) is installed (installed: en, ru): install Tesseract 5 "
                "and its Spanish data (Debian: libtesseract5, tesseract-ocr-spa), or set TESSDATA_PREFIX to the "
                "folder that holds spa.traineddata");
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa::automation::ocr_tools
