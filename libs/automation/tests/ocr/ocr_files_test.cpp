/*
 * Tests text recognition of whole PDF files at three levels: the helpers for names and messages,
 * recognize_file on one file held in memory, and the ocr_recognize_files tool that writes a batch
 * of copies into a folder. The middle part uses a backend that returns the same three words for
 * every image and counts its calls, so the tests can tell which pages were read. The tool tests
 * check that name clashes are refused before any page is read. The last test needs installed
 * recognition models and is skipped without them.
 */
#include "automation/ocr/ocr_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatcher.hpp"
#include "cos/object.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/page_progress.hpp"
#include "engine/ocr/pages.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation::ocr_tools {
namespace {

using nlohmann::json;
using test_support::outcome_text;

// ---- The per-file pieces ----

TEST(OcrFileHelpers, NameSkippedPagesOutputNamesAndSharedNames) {
  // The pages are 0, 2, 4 and 6, so a page number cannot be confused with its index. Messages sit
  // on pages 2 and 6, which come out as 3 and 7 because the answer counts from 1.
  std::vector<OcrPageResult> results(4);
  for (std::uint64_t i = 0; i < results.size(); ++i) results[i].page = i * 2;
  results[1].message = "the page already contains text";
  results[3].message = "the image is empty";
  EXPECT_EQ(skipped_page_numbers(results), (std::vector<std::uint64_t>{3, 7}));
  EXPECT_TRUE(skipped_page_numbers({}).empty());

  // Folders are dropped and the case of the name is kept. Paths that end in "..", are just "/" or
  // are empty have no usable last name and fall back to "document.pdf".
  const std::vector<std::string_view> paths = {"a/scan.pdf", "scan.pdf", "b/..", "/", "c/Report.PDF", ""};
  EXPECT_EQ(file_names(paths),
            (std::vector<std::string>{"scan.pdf", "scan.pdf", "document.pdf", "document.pdf", "Report.PDF",
                                      "document.pdf"}));

  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> shared;
  };
  // Each shared name is listed once, however often it occurs, and the result is sorted. Names are
  // compared by case, so "B.pdf" does not clash with "b.pdf".
  const std::vector<Case> cases = {
      {{}, {}},
      {{"a.pdf", "b.pdf"}, {}},
      {{"scan.pdf", "x.pdf", "scan.pdf", "scan.pdf"}, {"scan.pdf"}},
      {{"z.pdf", "b.pdf", "z.pdf", "b.pdf", "B.pdf"}, {"b.pdf", "z.pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shared_file_names(c.names), c.shared) << c.names.size();
}

// One name gets the singular wording. Five names are still listed in full; with seven, the first
// five are followed by "and 2 more".
TEST(OcrFileHelpers, TakenNamesAreListedFiveAtMostThenCounted) {
  const std::string head = "the output folder already holds ";
  const std::string tail = " (delete or move them, or choose another folder): ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a.pdf"}, head + "a file of that name" + tail + "a.pdf"},
      {{"a.pdf", "b.pdf"}, head + "files of those names" + tail + "a.pdf, b.pdf"},
      {{"1", "2", "3", "4", "5"}, head + "files of those names" + tail + "1, 2, 3, 4, 5"},
      {{"1", "2", "3", "4", "5", "6", "7"}, head + "files of those names" + tail + "1, 2, 3, 4, 5, and 2 more"},
  };
  for (const auto& [taken, message] : cases) EXPECT_EQ(taken_names_message(taken), message);
}

// ---- One file, with a recogniser that reads the same words everywhere ----

// Three words on every page image, at fixed fractions of it: confidences
// 95, 55 and none.
class FixedWordsBackend final : public ::vexa::ocr::Backend {
 public:
  std::string name() const override { return "fixed"; }
  bool available() const override { return true; }
  std::vector<std::pair<std::string, std::string>> languages() const override { return {{"en", "English"}}; }
  std::expected<std::vector<::vexa::ocr::Line>, ::vexa::ocr::Error> recognize_page(
      const ::vexa::ocr::Image& image, const ::vexa::ocr::RecognizeOptions& /*options*/) const override {
    // Counts calls, which is how the tests prove that a skipped page did not reach the recogniser.
    ++pages_read;
    const auto w = static_cast<float>(image.width());
    const auto h = static_cast<float>(image.height());
    ::vexa::ocr::Line line = {
        {"scan", "fixed", 95.0F, 0.1F * w, 0.3F * h, 0.5F * w, 0.6F * h},
        {"low", "fixed", 55.0F, 0.6F * w, 0.3F * h, 0.9F * w, 0.6F * h},
        {"plain", "fixed", std::nullopt, 0.1F * w, 0.7F * h, 0.3F * w, 0.9F * h},
    };
    // One line holding all three words. The positions scale with the image, so they land on the
    // same part of the page at any resolution.
    return std::vector<::vexa::ocr::Line>{line};
  }
  std::optional<std::pair<std::string, float>> recognize_region(
      const ::vexa::ocr::Image& /*image*/, float, float, float, float,
      const ::vexa::ocr::RecognizeOptions& /*options*/) const override {
    return std::nullopt;
  }
  // Mutable because recognize_page is const and the backend is passed around as const.
  mutable int pages_read = 0;
};

// Page 1 is a picture only (a grey "scan"), page 2 shows a line of text.
std::string scan_and_text_pdf() {
  // One byte per pixel for the 100 by 50 image declared below, 5000 bytes in all. Size, colour
  // space and bits per component have to stay in step with this.
  const std::string grey(100 * 50, '\x80');
  // The objects are numbered by their place in this list, starting at 1: the pages are 3 and 4,
  // their contents 5 and 6, the image 7 and the font 8. Inserting an object earlier means
  // renumbering the references.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im0 7 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 8 0 R >> >> "
      "/Contents 6 0 R >>",
      testing::stream("q 200 0 0 100 0 0 cm /Im0 Do Q"),
      testing::stream("BT /F1 12 Tf 10 50 Td (Page two) Tj ET"),
      testing::stream(grey, "/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 "),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

engine::SharedFile shared(const std::string& bytes) {
  return cos::ByteBuffer::make(bytes.begin(), bytes.end());
}

std::string text_of(const engine::SharedFile& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Whether page `page` of the file shows text, as the page skip rule sees it.
bool page_shows_text(const engine::SharedFile& bytes, std::uint64_t page) {
  // A fresh session for each question, so the answer depends on the bytes alone.
  engine::Session session;
  auto id = session.open_document("copy.pdf", std::nullopt, bytes);
  // A file that cannot be opened or prepared counts as showing no text, the same answer as for a
  // page that holds none.
  if (!id) return false;
  const std::uint64_t one[] = {page};
  // Relies on the default options leaving pages with text out. The recogniser then runs just on a
  // page without text, and the message on the result tells the two apart.
  auto job = engine::ocr::prepare_pages(session, *id, one, {});
  if (!job) return false;
  const FixedWordsBackend backend;
  const std::vector<OcrPageResult> read = engine::ocr::recognize_job(*job, backend);
  return read.size() == 1 && read.front().message == engine::ocr::kPageHasText;
}

// Each page read or skipped is reported to the sink of the caller's thread
// as it finishes, and to nobody once the sink is gone.
TEST(RecognizeFile, ReportsEachPageToTheCallersSink) {
  const FixedWordsBackend backend;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  {
    // The sink is installed for as long as this object lives, so the inner braces decide when
    // reporting stops.
    const engine::progress::PageScope scope(
        [&steps](const engine::progress::PageStep& step) { steps.emplace_back(step.done, step.total); });
    ASSERT_TRUE(recognize_file("scan.pdf", shared(scan_and_text_pdf()), {}, backend));
  }
  // Two steps of a total of two: page 2 is skipped because it has text, yet it counts as finished.
  EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 2}}));
  ASSERT_TRUE(recognize_file("scan.pdf", shared(scan_and_text_pdf()), {}, backend));
  // The second run happened after the scope ended, so the list still holds the two steps of the
  // first.
  EXPECT_EQ(steps.size(), 2U);
}

TEST(RecognizeFile, ReadsPagesWithoutTextAndAppendsTheirLayer) {
  const FixedWordsBackend backend;
  const std::string input = scan_and_text_pdf();
  const auto done = recognize_file("scan.pdf", shared(input), {}, backend);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->skipped);
  // Skipped pages stay in the result with a message, so there is one entry for each page of the
  // file.
  ASSERT_EQ(done->pages.size(), 2U);
  EXPECT_EQ(done->pages[0].words.size(), 3U);
  EXPECT_FALSE(done->pages[0].message);
  EXPECT_EQ(done->pages[1].message, "the page already contains text");
  // Page 1 went to the recogniser; page 2 was ruled out before that.
  EXPECT_EQ(backend.pages_read, 1);
  // An incremental update: the input bytes come first, unchanged.
  const std::string copy = text_of(done->bytes);
  ASSERT_GT(copy.size(), input.size());
  EXPECT_EQ(copy.substr(0, input.size()), input);
  // Before and after: page 1 of the input has no text, and the added layer makes the same page
  // count as one with text.
  EXPECT_FALSE(page_shows_text(shared(input), 0));
  EXPECT_TRUE(page_shows_text(done->bytes, 0));
}

TEST(RecognizeFile, NeverLayersWordsOverTheFilesOwnRecognitionAgain) {
  const FixedWordsBackend backend;
  const auto first = recognize_file("scan.pdf", shared(scan_and_text_pdf()), {}, backend);
  ASSERT_TRUE(first) << first.error();
  // Read again, text pages included: the words lie on the layer written the
  // first time, so none is added and the copy is the input itself.
  OcrOptions every_page;
  // Turns the page rule off so that page 1, which now has a text layer, is read again and its
  // words are compared with what is already there.
  every_page.skip_text_pages = false;
  const auto second = recognize_file("scan.pdf", first->bytes, every_page, backend);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->pages.size(), 2U);
  EXPECT_EQ(second->pages[0].words.size(), 0U);
  // All three words were recognised again and found on the page, so they are counted here and not
  // returned as new words.
  EXPECT_EQ(second->pages[0].already_on_page, 3U);
  // By default the page counts as a page with text now.
  const auto third = recognize_file("scan.pdf", first->bytes, {}, backend);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->pages[0].message, "the page already contains text");
  EXPECT_EQ(third->bytes, first->bytes);
}

TEST(RecognizeFile, LeavesAFileWithTextAloneWholeUnlessForced) {
  const FixedWordsBackend backend;
  const engine::SharedFile input = shared(scan_and_text_pdf());
  OcrOptions whole;
  // The whole-file rule: text on page 2 is enough to leave page 1 unread too, unlike the default,
  // which decides page by page.
  whole.skip_text_files = true;
  const auto skipped = recognize_file("scan.pdf", input, whole, backend);
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(skipped->skipped, "the file already contains text");
  EXPECT_EQ(skipped->bytes, input);
  // Even a file left alone reports all its pages, each carrying the reason given for the file.
  ASSERT_EQ(skipped->pages.size(), 2U);
  for (const OcrPageResult& page : skipped->pages) {
    EXPECT_EQ(page.message, "the file already contains text");
    EXPECT_TRUE(page.words.empty());
  }
  EXPECT_EQ(skipped_page_numbers(skipped->pages), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(backend.pages_read, 0);

  // force_ocr overrides skip_text_files, which is still set here. It also overrides the page rule,
  // so page 2 is read despite its text.
  whole.force_ocr = true;
  const auto forced = recognize_file("scan.pdf", input, whole, backend);
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_FALSE(forced->skipped);
  EXPECT_TRUE(skipped_page_numbers(forced->pages).empty());
  // The counter runs on from the first call, which read nothing, so both reads belong to the
  // forced run.
  EXPECT_EQ(backend.pages_read, 2);
  EXPECT_TRUE(page_shows_text(forced->bytes, 0));
}

TEST(RecognizeFile, NamesTheFileItCannotRead) {
  const FixedWordsBackend backend;
  const auto refused = recognize_file("notes.pdf", shared("just some notes"), {}, backend);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the file is not a readable PDF: not a PDF file (no %PDF- header)");
}

TEST(RecognizeFile, SummarisesLowConfidenceWordsOfRecognisedPages) {
  const FixedWordsBackend backend;
  OcrOptions forced;
  // Without force, page 2 would be skipped for its text and just one low word would be found.
  forced.force_ocr = true;
  const auto done = recognize_file("scan.pdf", shared(scan_and_text_pdf()), forced, backend);
  ASSERT_TRUE(done) << done.error();
  // Both pages hold the word of confidence 55; the one without a confidence
  // never counts.
  const auto low = engine::ocr::low_confidence_summary(done->pages, forced.threshold);
  ASSERT_TRUE(low);
  // A pair of the number of low words and the 1-based pages they are on. The word of confidence 95
  // is above the threshold on both pages.
  EXPECT_EQ(low->first, 2U);
  EXPECT_EQ(low->second, (std::vector<std::uint64_t>{1, 2}));
}

// ---- The batch tool's checks before any page is read ----

class OcrRecognizeFilesTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the temporary folder the root: relative paths in the arguments are resolved against
    // it, and paths leading out of it are refused.
    session.root = folder.path();
    folder.write("a/scan.pdf", scan_and_text_pdf());
    folder.write("b/scan.pdf", scan_and_text_pdf());
    folder.write("a/other.pdf", scan_and_text_pdf());
  }
  // Returns the outcome unopened, so tests can check the kind of an error as well as its text.
  // Going through the dispatcher also covers its check for missing arguments.
  std::expected<ToolOutput, ToolError> run(const json& args) {
    return dispatch::call_tool(session, "ocr_recognize_files", args);
  }

  test_support::TempFolder folder;
  engine::Session session;
};

TEST_F(OcrRecognizeFilesTool, RefusesInputsThatShareAFileNameBeforeMakingAnything) {
  const std::string shared_scan =
      "several paths share a file name, so their outputs in folder would overwrite each other (rename or run "
      "them separately): scan.pdf";
  // The clash is found whether the paths differ, as with a/scan.pdf and b/scan.pdf, or the same
  // path is given twice. SetUp does not write b/other.pdf, so names are compared before the inputs
  // are opened.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"paths", {"a/scan.pdf", "b/scan.pdf"}}, {"folder", "out"}}, shared_scan},
      {{{"paths", {"a/scan.pdf", "a/other.pdf", "a/scan.pdf"}}, {"folder", "out"}}, shared_scan},
      {{{"paths", {"a/other.pdf", "b/other.pdf", "a/scan.pdf", "b/scan.pdf"}}, {"folder", "out"}},
       "several paths share a file name, so their outputs in folder would overwrite each other (rename or run "
       "them separately): other.pdf, scan.pdf"},
      {{{"paths", {"a/scan.pdf"}}}, "ocr_recognize_files: missing argument folder"},
      {{{"folder", "out"}}, "ocr_recognize_files: missing argument paths"},
      {{{"paths", "a/scan.pdf"}, {"folder", "out"}}, "paths must be an array of strings"},
      {{{"paths", {"a/scan.pdf"}}, {"folder", "out"}, {"dpi", "high"}}, "dpi must be a number"},
  };
  for (const auto& [args, message] : cases) {
    const auto outcome = run(args);
    EXPECT_EQ(outcome_text(outcome), message) << args.dump();
    EXPECT_FALSE(outcome) << args.dump();
    // A refused call must not leave an empty output folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out")) << args.dump();
  }
  // An input outside the session's folder ends the call before the folder
  // is made, whatever comes after it.
  const auto outside = run({{"paths", {"a/scan.pdf", "../outside.pdf"}}, {"folder", "out"}});
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().message().find("outside the allowed directory"), std::string::npos)
      << outcome_text(outside);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out"));
}

TEST_F(OcrRecognizeFilesTool, RefusesAFolderThatAlreadyHoldsAnOutputName) {
  // The content "old" is not a PDF, and it shows at the end whether a refused call wrote over the
  // file.
  folder.write("out/scan.pdf", "old");
  folder.write("out/other.pdf", "old");
  folder.write("out/document.pdf", "old");
  // The names in the message are sorted, not in the order of the paths. The input "a/.." is a
  // folder and could not be read as a PDF, but the check for taken names comes first.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"paths", {"a/scan.pdf", "a/other.pdf"}}, {"folder", "out"}},
       "the output folder already holds files of those names (delete or move them, or choose another folder): "
       "other.pdf, scan.pdf"},
      // A path without a last name is written as document.pdf.
      {{{"paths", {"a/.."}}, {"folder", "out"}},
       "the output folder already holds a file of that name (delete or move them, or choose another folder): "
       "document.pdf"},
      // An input inside the folder meets its own output.
      {{{"paths", {"out/scan.pdf"}}, {"folder", "out"}},
       "the output folder already holds a file of that name (delete or move them, or choose another folder): "
       "scan.pdf"},
  };
  for (const auto& [args, message] : cases) {
    const auto outcome = run(args);
    EXPECT_EQ(outcome_text(outcome), message) << args.dump();
    ASSERT_FALSE(outcome);
    // The kind is checked as well as the text, since a caller can act on it without reading the
    // message.
    EXPECT_EQ(outcome.error().kind(), ToolError::Kind::Failed);
  }
  EXPECT_EQ(test_support::read_file(folder.path() / "out/scan.pdf"), "old");
}

// ---- The batch with the installed recogniser ----

TEST_F(OcrRecognizeFilesTool, WritesEachCopyReportsEachFileAndGoesOnPastFailures) {
  // This test calls the tool as it is, without the fixed-words backend, so it needs real models.
  if (!engine::ocr::backend()) GTEST_SKIP() << "no recognition models in the build folder";
  folder.write("c/text.pdf", test_support::pages_pdf(2));
  const auto outcome = run({{"paths", {"a/scan.pdf", "missing.pdf", "c/text.pdf", "a/other.pdf"}},
                            {"folder", "out/deeper"},
                            {"skip_text_files", true},
                            {"language", "en"}});
  ASSERT_TRUE(outcome) << outcome_text(outcome);
  const json answer = std::get<json>(outcome->items.front());
  // One entry per path, in the order given, including the file that does not exist.
  ASSERT_EQ(answer["files"].size(), 4U);
  // Both scans hold text on page 2, so skip_text_files leaves them whole too.
  const json& scan = answer["files"][0];
  EXPECT_EQ(scan["path"], "a/scan.pdf");
  EXPECT_EQ(scan["skipped"], "the file already contains text");
  EXPECT_EQ(scan["skipped_pages"], json::array({1, 2}));
  const json& missing = answer["files"][1];
  EXPECT_EQ(missing["path"], "missing.pdf");
  // A missing input inside the root becomes an error in its own entry and the batch goes on,
  // whereas a path outside the root ends the whole call.
  EXPECT_TRUE(missing.contains("error"));
  // Both scans and c/text.pdf. The missing file is a failure and not a skipped file.
  EXPECT_EQ(answer["skipped_files"], 3);
  EXPECT_EQ(answer["recognized"], 0);
  EXPECT_EQ(answer["words"], 0);
  // A file left alone as a whole is not copied to the output folder, but the folder itself is
  // made, including its missing parent.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out/deeper/scan.pdf"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "out/deeper"));

  // Without the whole-file rule the scans are written, their text pages
  // listed as skipped.
  const auto written = run({{"paths", {"a/scan.pdf", "missing.pdf"}}, {"folder", "out2"}, {"language", "en"}});
  ASSERT_TRUE(written) << outcome_text(written);
  const json second = std::get<json>(written->items.front());
  EXPECT_EQ(second["recognized"], 1);
  EXPECT_EQ(second["skipped_files"], 0);
  const json& copy = second["files"][0];
  EXPECT_EQ(copy["output"], (folder.path() / "out2/scan.pdf").string());
  EXPECT_EQ(copy["skipped_pages"], json::array({2}));
  // The number of words depends on what the models make of a grey picture, so the copy is compared
  // with the batch total instead of a fixed number.
  EXPECT_EQ(copy["words"], second["words"]);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "out2/scan.pdf"));
  // The files the tool opened for its work must not stay behind as open documents of the session.
  EXPECT_EQ(session.documents().size(), 0U);
}

}  // namespace
}  // namespace vexa::automation::ocr_tools
