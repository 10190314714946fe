/*
 * Runs the doc_bates_multi tool on real files: three PDFs of 2, 5 and 1 pages are written before
 * each test, numbered as one sequence into the out folder, and read back through text extraction
 * to find the numbers on the pages. The page counts fix the expected ranges, so a start of 100
 * gives 100 to 101, 102 to 106 and 107. Bad arguments, unreadable inputs and overflowing sequences
 * must fail the whole call and leave the out folder as it was, whereas a file that cannot be
 * stamped is reported beside the others. Tests about arguments use dry_run, which lets the same
 * output names be used again and again.
 */
#include "automation/documents/bates_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::bates {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Page texts "{name} 1" ... "{name} {count}".
std::string pages_named(const std::string& name, int count) {
  std::vector<std::string> texts;
  // Counting starts at 1 in each file, so the name and number together identify a page across the
  // three files.
  for (int i = 1; i <= count; ++i) texts.push_back(fmt::format("{} {}", name, i));
  return testing::text_pages(texts, 300, 200);
}

class BatesMultiTest : public test_support::ToolSessionTest {
 protected:
  // The out folder is made here because the tool refuses an output whose directory does not exist.
  void SetUp() override {
    ToolSessionTest::SetUp();
    folder.write("a.pdf", pages_named("A", 2));
    folder.write("b.pdf", pages_named("B", 5));
    folder.write("c.pdf", pages_named("C", 1));
    std::filesystem::create_directory(folder.path() / "out");
  }

  // The paths are relative, and the order matters: it decides which file gets which numbers.
  static json three_files() {
    return json::array({{{"input", "a.pdf"}, {"output", "out/a.pdf"}},
                        {{"input", "b.pdf"}, {"output", "out/b.pdf"}},
                        {{"input", "c.pdf"}, {"output", "out/c.pdf"}}});
  }

  // The names in the output folder.
  std::set<std::string> outputs() const {
    // A set, because a directory iterator promises no order. Comparing the whole set also catches
    // stray files beside the expected ones.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "out"))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The text of each page of a file, as the text extraction reads it.
  std::vector<std::string> page_texts(const std::string& path) {
    // The document opened here is not closed again, so a test that expects the session to hold no
    // documents must check that before its first call to this helper.
    const json opened = call_json(session, "doc_open", {{"path", path}});
    const json text = call_json(session, "text_extract", {{"doc", opened.at("doc")}});
    std::vector<std::string> out;
    for (const json& page : text.at("pages")) out.push_back(page.at("text").get<std::string>());
    return out;
  }
};

TEST_F(BatesMultiTest, DryRunReportsIntervalsAndWritesNothing) {
  const json answer = call_json(session, "doc_bates_multi",
                                {{"files", three_files()}, {"start_number", 100}, {"dry_run", true}});
  // A dry run echoes the output path as it was given; a real run reports the full path instead, as
  // the next test shows.
  EXPECT_EQ(answer, json::parse(R"({"dry_run": true, "files": [
      {"first": 100, "input": "a.pdf", "last": 101, "output": "out/a.pdf", "pages": 2},
      {"first": 102, "input": "b.pdf", "last": 106, "output": "out/b.pdf", "pages": 5},
      {"first": 107, "input": "c.pdf", "last": 107, "output": "out/c.pdf", "pages": 1}]})"));
  EXPECT_TRUE(outputs().empty());
  // The documents opened to count pages are closed again.
  EXPECT_TRUE(session.documents().empty());
}

TEST_F(BatesMultiTest, NumbersEveryPageAcrossTheFiles) {
  const json answer =
      call_json(session, "doc_bates_multi",
                {{"files", three_files()}, {"start_number", 100}, {"digits", 4}, {"prefix", "INV-"}});
  EXPECT_EQ(answer.at("completed"), 3);
  EXPECT_EQ(answer.at("failed"), 0);
  EXPECT_EQ(answer.at("dry_run"), false);
  const json& reports = answer.at("files");
  ASSERT_EQ(reports.size(), 3U);
  // The first file has two pages, so the second starts at 100 + 2 = 102 and its five pages end at
  // 106.
  EXPECT_EQ(reports[1], (json{{"first", 102},
                              {"input", "b.pdf"},
                              {"last", 106},
                              {"output", (folder.path() / "out/b.pdf").string()},
                              {"pages", 5},
                              {"status", "ok"}}));
  EXPECT_EQ(outputs(), (std::set<std::string>{"a.pdf", "b.pdf", "c.pdf"}));

  struct Expected {
    std::string file;
    std::string name;
    int first;
    int pages;
  };
  const Expected expected[] = {
      {"out/a.pdf", "A", 100, 2}, {"out/b.pdf", "B", 102, 5}, {"out/c.pdf", "C", 107, 1}};
  for (const Expected& e : expected) {
    const std::vector<std::string> texts = page_texts(e.file);
    // The loop below indexes texts by page, so a wrong page count has to end the test here.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(e.pages)) << e.file;
    for (int i = 0; i < e.pages; ++i) {
      // The original text must survive next to the stamp. The third page of b.pdf, for example,
      // must hold both "B 3" and "INV-0104", which is 102 + 2 padded to four digits.
      EXPECT_NE(texts[i].find(fmt::format("{} {}", e.name, i + 1)), std::string::npos) << texts[i];
      EXPECT_NE(texts[i].find(fmt::format("INV-{:04}", e.first + i)), std::string::npos) << texts[i];
    }
  }
  // The inputs are untouched.
  EXPECT_EQ(page_texts("a.pdf"), (std::vector<std::string>{"A 1", "A 2"}));
}

TEST_F(BatesMultiTest, ADamagedFileStopsEverythingBeforeAnyWrite) {
  // The header looks right but no document follows it. The file stands second, so a.pdf comes
  // before it in the request, and an empty out folder shows that nothing is written until all
  // inputs have been opened.
  folder.write("b.pdf", "%PDF-1.7\nthis is not a document");
  const std::string error = call_error(session, "doc_bates_multi", {{"files", three_files()}});
  EXPECT_TRUE(error.starts_with("b.pdf: the file is not a readable PDF")) << error;
  EXPECT_TRUE(outputs().empty());
  // The documents opened before the failure must be closed on this path too.
  EXPECT_TRUE(session.documents().empty());
}

TEST_F(BatesMultiTest, AFileThatCannotBeStampedIsReportedAndTheOthersAreWritten) {
  // A signed file cannot be rewritten with its stamp; it counts its page
  // all the same, so the next file's numbers do not move.
  folder.write("b.pdf", testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>",
                                           "<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) /V 6 0 R >>",
                                           "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>"}));
  // From 10, a.pdf takes 10 and 11, the signed one-page file 12, and c.pdf 13, which three digits
  // print as 013.
  const json args = {{"files", three_files()}, {"start_number", 10}, {"digits", 3}};
  const json answer = call_json(session, "doc_bates_multi", args);
  EXPECT_EQ(answer.at("completed"), 2);
  EXPECT_EQ(answer.at("failed"), 1);
  // This has to come before page_texts, which leaves its document open in the session.
  EXPECT_TRUE(session.documents().empty());
  const json& reports = answer.at("files");
  ASSERT_EQ(reports.size(), 3U);
  EXPECT_EQ(reports[0].at("status"), "ok");
  EXPECT_EQ(reports[2].at("status"), "ok");
  EXPECT_EQ(reports[1].at("status"), "error");
  // The failed file still reports the number reserved for it.
  EXPECT_EQ(reports[1].at("first"), 12);
  EXPECT_NE(reports[1].at("error").get<std::string>().find("signed"), std::string::npos) << reports[1];
  // The failed file leaves nothing behind in the output folder, not even a partial one.
  EXPECT_EQ(outputs(), (std::set<std::string>{"a.pdf", "c.pdf"}));
  const std::vector<std::string> c_pages = page_texts("out/c.pdf");
  ASSERT_EQ(c_pages.size(), 1U);
  // If the failed file had given its number back, this page would read 012.
  EXPECT_NE(c_pages[0].find("013"), std::string::npos) << c_pages[0];

  // Over MCP the call is a successful one, the failed file in its report.
  std::filesystem::remove_all(folder.path() / "out");
  // The folder has to exist but be empty: the files written by the first call would otherwise be
  // refused as existing outputs.
  std::filesystem::create_directory(folder.path() / "out");
  auto served = std::make_unique<engine::Session>();
  // The root is set while the session is still held here; the dispatcher takes ownership of it on
  // the next line.
  served->root = folder.path();
  mcp::Dispatcher dispatcher{std::move(served)};
  auto result = dispatcher.call_tool(false, "doc_bates_multi", args);
  // The call must give a result, since the next lines read through it.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->at("isError"), false) << result->dump();
  EXPECT_EQ(result->at("structuredContent").at("failed"), 1);
}

TEST_F(BatesMultiTest, AStampThatNoFileCanTakeFailsEveryEntry) {
  // Characters the standard fonts cannot draw are refused by the stamp.
  const json answer = call_json(session, "doc_bates_multi", {{"files", three_files()}, {"prefix", "\u4e2d"}});
  // The prefix passes the argument checks, being three bytes long in UTF-8 and free of delimiters.
  // The failure therefore comes up file by file while stamping, and the call itself still gives an
  // answer.
  EXPECT_EQ(answer.at("completed"), 0);
  EXPECT_EQ(answer.at("failed"), 3);
  for (const json& report : answer.at("files")) {
    EXPECT_EQ(report.at("status"), "error");
    EXPECT_FALSE(report.at("error").get<std::string>().empty());
  }
  EXPECT_TRUE(outputs().empty());
}

TEST_F(BatesMultiTest, ArgumentRefusals) {
  struct Case {
    // Members laid over a valid call, replacing those of the same name.
    json extra;
    std::string message;
  };
  // The number checks tell a wrong type from a wrong range for digits, whereas start_number has
  // one message for zero, negative, fractional and string values. The limit on prefix and suffix
  // is in bytes, so 129 of them is the first length refused.
  const std::vector<Case> cases = {
      {{{"start_number", 0}}, "start_number must be a whole number of at least 1"},
      {{{"start_number", -1}}, "start_number must be a whole number of at least 1"},
      {{{"start_number", 1.5}}, "start_number must be a whole number of at least 1"},
      {{{"start_number", "1"}}, "start_number must be a whole number of at least 1"},
      {{{"digits", 13}}, "digits must be from 1 to 12"},
      {{{"digits", 0}}, "digits must be from 1 to 12"},
      {{{"digits", 2.5}}, "digits must be an integer"},
      {{{"prefix", 3}}, "prefix must be a string"},
      {{{"suffix", false}}, "suffix must be a string"},
      {{{"prefix", std::string(129, 'x')}},
       "prefix and suffix must be at most 128 bytes and cannot contain # or >>"},
      {{{"prefix", "INV#"}}, "prefix and suffix must be at most 128 bytes and cannot contain # or >>"},
      {{{"suffix", "-->>"}}, "prefix and suffix must be at most 128 bytes and cannot contain # or >>"},
      {{{"dry_run", "yes"}}, "dry_run must be true or false"},
      {{{"files", "a.pdf"}}, "files must be an array"},
      {{{"files", json::array()}}, "files must contain 1 to 1000 entries"},
      {{{"files", json::array({"a.pdf"})}}, "each file needs a non-empty input path"},
      {{{"files", json::array({{{"input", ""}, {"output", "out/x.pdf"}}})}},
       "each file needs a non-empty input path"},
      {{{"files", json::array({{{"input", "a.pdf"}, {"output", 5}}})}},
       "each file needs a non-empty output path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    // The base call is acceptable as it stands, so the message has to come from the members the
    // case puts in.
    json call{{"files", three_files()}, {"dry_run", true}};
    for (auto& [key, value] : c.extra.items()) call[key] = value;
    EXPECT_EQ(call_error(session, "doc_bates_multi", call), c.message);
  }
  // The edges that pass.
  const Case accepted[] = {
      {{{"digits", 12}}, ""},
      {{{"prefix", std::string(128, 'x')}}, ""},
      {{{"suffix", "->"}}, ""},
      {{{"files", json::array({{{"input", "a.pdf"}, {"output", "out/a.pdf"}, {"password", "x"}}})}}, ""},
  };
  // 12 digits and 128 bytes are the last values allowed, and a single > does not end the token. An
  // entry may also carry a password.
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.extra.dump());
    // These calls succeed, and with real writes the second one would be refused because the first
    // had already created the outputs.
    json call{{"files", three_files()}, {"dry_run", true}};
    for (auto& [key, value] : c.extra.items()) call[key] = value;
    EXPECT_EQ(call_error(session, "doc_bates_multi", call), "ok");
  }
}

// A bare output name lies in the folder the tool works in: the working
// folder without a root, the root with one.
TEST_F(BatesMultiTest, ABareOutputNameLandsInTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is remembered here and put back before
  // the test ends.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (const bool rooted : {false, true}) {
    SCOPED_TRACE(rooted ? "with a root" : "without a root");
    if (rooted) {
      session.root = folder.path();
    } else {
      // Without a root, both c.pdf and the bare output name depend on the process's working
      // folder, which was changed above.
      session.root.reset();
    }
    // Each round needs a name of its own, because the tool refuses to replace the file written by
    // the round before.
    const std::string name = rooted ? "rooted.pdf" : "bare.pdf";
    const json answer = call_json(session, "doc_bates_multi",
                                  {{"files", json::array({{{"input", "c.pdf"}, {"output", name}}})}});
    EXPECT_EQ(answer.at("completed"), 1) << answer.dump();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / name));
  }
  // A path that names no file is still refused.
  session.root.reset();
  const std::string message = call_error(
      session, "doc_bates_multi", {{"files", json::array({{{"input", "c.pdf"}, {"output", "none/"}}})}});
  // The folder is restored before the message is compared; later tests in the same process would
  // otherwise start in this test's folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(message, "output has no parent directory: none/");
}

TEST_F(BatesMultiTest, EntryAndSequenceRefusalsWriteNothing) {
  // The content is no PDF, which does not matter: an output is refused because the name is taken.
  folder.write("out/taken.pdf", "x");
  const std::string out = (folder.path() / "out").string();
  struct Case {
    json files;
    // Null leaves start_number out of the call.
    json start;
    std::string message;
  };
  // The message repeats the path as the request spelled it. "out//x.pdf" is recognised as the same
  // file as "out/x.pdf", and "./a.pdf" is refused because it is the existing input a.pdf. With the
  // largest 64-bit start, the one page of c.pdf uses up the last number and leaves none for a.pdf,
  // while a.pdf alone needs two and overflows within its own range.
  const std::vector<Case> cases = {
      {json::array({{{"input", "a.pdf"}, {"output", "out/taken.pdf"}}}), nullptr,
       "output already exists; refusing to replace it: out/taken.pdf"},
      {json::array({{{"input", "a.pdf"}, {"output", "missing/a.pdf"}}}), nullptr,
       fmt::format("output directory does not exist: {}", (folder.path() / "missing").string())},
      {json::array(
           {{{"input", "a.pdf"}, {"output", "out/x.pdf"}}, {{"input", "b.pdf"}, {"output", "out//x.pdf"}}}),
       nullptr, "two files use the same output path: out//x.pdf"},
      {json::array(
           {{{"input", "a.pdf"}, {"output", "out/x.pdf"}}, {{"input", "b.pdf"}, {"output", "./a.pdf"}}}),
       nullptr, "output already exists; refusing to replace it: ./a.pdf"},
      {json::array(
           {{{"input", "c.pdf"}, {"output", "out/c.pdf"}}, {{"input", "a.pdf"}, {"output", "out/a.pdf"}}}),
       json(18446744073709551615ULL), "Bates sequence overflows after c.pdf"},
      {json::array({{{"input", "a.pdf"}, {"output", "out/a.pdf"}}}), json(18446744073709551615ULL),
       "Bates number range overflows for a.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.dump());
    json call{{"files", c.files}};
    if (!c.start.is_null()) call["start_number"] = c.start;
    EXPECT_EQ(call_error(session, "doc_bates_multi", call), c.message);
    // Checked after each case, so that a file written by one refusal is traced to the call that
    // wrote it.
    EXPECT_EQ(outputs(), (std::set<std::string>{"taken.pdf"}));
  }
  // The largest start number fits a single one-page file.
  const json last = call_json(session, "doc_bates_multi",
                              {{"files", json::array({{{"input", "c.pdf"}, {"output", "out/c.pdf"}}})},
                               {"start_number", 18446744073709551615ULL},
                               {"dry_run", true}});
  // One page makes the first and last number the same. The comparison is between unsigned 64-bit
  // integers; a double could not hold this value exactly.
  EXPECT_EQ(last.at("files").at(0).at("last"), 18446744073709551615ULL);
}

}  // namespace
}  // namespace vexa::automation::bates
