/*
 * Runs the doc_batch tool on small files written under in/ and checks the JSON it answers together
 * with what appears under out/. The run helper completes a call with the output folder and a
 * default step, so a test states just what it varies, and statuses folds the per-file reports into
 * a list that can be compared whole. Calls within one test share the out folder, so a test either
 * removes it between calls or depends on what the previous call left there.
 */
#include "automation/documents/batch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class BatchTest : public test_support::ToolSessionTest {
 protected:
  // Takes the arguments by value because it completes them: out_dir is overwritten whatever the
  // caller gave, while steps falls back to optimize when absent. Calls meant to be refused go
  // through call_error instead.
  json run(json arguments) {
    arguments["out_dir"] = "out";
    if (!arguments.contains("steps")) arguments["steps"] = json::array({"optimize"});
    return call_json(session, "doc_batch", std::move(arguments));
  }
  // The reason is joined on for skipped files, so a comparison also pins why a file was passed
  // over. An error is reduced to its status, without its text.
  std::vector<std::string> statuses(const json& answer) {
    std::vector<std::string> out;
    for (const json& file : answer.at("files")) {
      const std::string status = file.at("status");
      out.push_back(status == "skipped" ? "skipped: " + file.at("reason").get<std::string>() : status);
    }
    return out;
  }
};

TEST_F(BatchTest, ArgumentChecks) {
  folder.write("in/a.pdf", testing::text_pages({"a"}));
  // Members of extra replace those of a valid call, so a refusal comes from what the case changed.
  const auto with = [](json extra) {
    json arguments{{"paths", json::array({"in"})}, {"out_dir", "out"}, {"steps", json::array({"optimize"})}};
    for (auto& [key, value] : extra.items()) arguments[key] = value;
    return arguments;
  };
  const std::string three = "steps must be one to three unique steps: convert, ocr, optimize";
  const std::string shape = "steps must be unique convert/ocr/optimize steps, with convert first when present";
  // An empty list fails on the number of steps, while legal names in the wrong order, or one name
  // twice, fail on the shape. A dpi of 300 is refused because the default steps hold no ocr, not
  // for its size.
  const std::vector<std::pair<json, std::string>> cases = {
      {with({{"steps", json::array()}}), three},
      {with({{"steps", json::array({"ocr", "convert"})}}), shape},
      {with({{"steps", json::array({"convert", "convert"})}}), shape},
      {with({{"steps", json::array({"ocr"})}, {"ppi", 200}}), "ppi/quality settings need the optimize step"},
      {with({{"dpi", 300}}), "dpi/language/skip_text_pages settings need the ocr step"},
      {with({{"ppi", 8.5}}), "ppi must be 9 to 1600"},
      {with({{"ppi", 1601}}), "ppi must be 9 to 1600"},
      {with({{"quality", 0}}), "quality must be 1 to 100"},
      {with({{"recursive", "yes"}}), "recursive must be true or false"},
      {with({{"jobs", 300}}), "jobs must be 0 to 256"},
      {with({{"paths", json::array()}}), "paths must be 1 to 1000 files or folders"},
      {with({{"out_dir", "in"}}), "out_dir must not contain an input folder or equal it"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(call_error(session, "doc_batch", arguments), message);
  }
  // in/a.pdf is a usable input, so an output here would mean that a refused call had still started
  // work.
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "a.pdf"));
  // Accepted at the ends of the ranges, and null counts as absent.
  for (const json& extra : {json{{"ppi", 9}}, json{{"ppi", 1600}, {"quality", 100}}, json{{"jobs", 0}}}) {
    // Without this the a.pdf of the previous round would still be there, and the call would no
    // longer start from an empty output folder.
    fs::remove_all(folder.path() / "out");
    EXPECT_EQ(call_error(session, "doc_batch", with(extra)), "ok") << extra;
  }
  // A number for ppi would be refused here, since the optimize step is missing; null passes.
  EXPECT_EQ(call_error(session, "doc_batch", with({{"steps", json::array({"convert"})}, {"ppi", nullptr}})), "ok");
}

// Seven files lie under in/ but six are reported: sub/f.pdf is left out because recursive is not
// given. Four PDFs succeed, the broken b.pdf fails and notes.txt is skipped, so 4 + 1 + 1 covers
// the list.
TEST_F(BatchTest, EveryFileIsReportedInPathOrderWhateverTheWorkers) {
  for (const char* name : {"a.pdf", "c.pdf", "d.pdf", "e.pdf"}) folder.write(std::string("in/") + name, testing::text_pages({name}));
  folder.write("in/b.pdf", "broken");
  folder.write("in/notes.txt", "text");
  folder.write("in/sub/f.pdf", testing::text_pages({"f"}));
  // One worker and three must give the same answer, so the order in which workers finish cannot
  // show in the report.
  for (const int jobs : {1, 3}) {
    fs::remove_all(folder.path() / "out");
    // a.pdf is named twice, once through its folder and once directly, and is expected in the
    // report once.
    const json answer = run({{"paths", json::array({"in", "in/a.pdf"})}, {"jobs", jobs}});
    EXPECT_EQ(statuses(answer), (std::vector<std::string>{"ok", "error", "ok", "ok", "ok",
                                                           "skipped: unsupported input extension"}))
        << jobs;
    EXPECT_EQ(answer.at("completed"), 4);
    EXPECT_EQ(answer.at("failed"), 1);
    EXPECT_EQ(answer.at("skipped"), 1);
    EXPECT_EQ(answer.at("stopped"), false);
    EXPECT_EQ(answer.at("files")[0].at("output"), (folder.path() / "out" / "a.pdf").string());
    EXPECT_EQ(answer.at("files")[0].at("steps")[0].at("step"), "optimize");
    EXPECT_FALSE(fs::exists(folder.path() / "out" / "sub"));
  }
  // Stopping after the first failure: later files are neither run nor
  // written, even when workers had them ready.
  fs::remove_all(folder.path() / "out");
  const json stopped = run({{"paths", json::array({"in"})}, {"jobs", 4}, {"stop_on_error", true}});
  // The skipped four are c, d, e and notes.txt; the last now carries the stop as its reason
  // instead of its extension.
  EXPECT_EQ(statuses(stopped), (std::vector<std::string>{"ok", "error", "skipped: stopped after error",
                                                          "skipped: stopped after error", "skipped: stopped after error",
                                                          "skipped: stopped after error"}));
  EXPECT_EQ(stopped.at("stopped"), true);
  EXPECT_EQ(stopped.at("skipped"), 4);
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "c.pdf"));
}

TEST_F(BatchTest, RerunningSkipsWrittenOutputsOrNumbersNewOnes) {
  folder.write("in/a.pdf", testing::text_pages({"a"}));
  folder.write("in/b.pdf", testing::text_pages({"b"}));
  run({{"paths", json::array({"in/a.pdf"})}});
  const fs::path written = folder.path() / "out" / "a.pdf";
  const auto stamp = fs::last_write_time(written);
  const json skipping = run({{"paths", json::array({"in"})}, {"skip_existing", true}, {"jobs", 2}});
  EXPECT_EQ(statuses(skipping), (std::vector<std::string>{"skipped: output already exists", "ok"}));
  // An unchanged modification time shows that the skipped file was not written again with the same
  // content.
  EXPECT_EQ(fs::last_write_time(written), stamp);
  // Without skip_existing the earlier output is kept and the new one takes the next free name.
  const json numbering = run({{"paths", json::array({"in/a.pdf"})}});
  EXPECT_EQ(numbering.at("files")[0].at("output"), (folder.path() / "out" / "a (2).pdf").string());
}

TEST_F(BatchTest, ConvertMapsNamesOntoPdf) {
  folder.write("in/report.pdf", testing::text_pages({"r"}));
  folder.write("in/report.txt", "plain text");
  folder.write("in/scan.TIFF", "not really");
  // Both report files map to report.pdf, so the second in path order is numbered within the same
  // run. scan.TIFF passes the extension check but its content is no image, which makes it an error
  // and not a skip.
  const json answer = run({{"paths", json::array({"in"})}, {"steps", json::array({"convert"})}});
  ASSERT_EQ(answer.at("files").size(), 3u);
  EXPECT_EQ(answer.at("files")[0].at("output"), (folder.path() / "out" / "report.pdf").string());
  EXPECT_EQ(answer.at("files")[1].at("output"), (folder.path() / "out" / "report (2).pdf").string());
  EXPECT_EQ(answer.at("files")[2].at("status"), "error");
  EXPECT_TRUE(automation::batch::input_supported(std::vector<std::string>{"convert"}, "scan.TIFF"));
  EXPECT_FALSE(automation::batch::input_supported(std::vector<std::string>{"optimize"}, "scan.TIFF"));
  // In std::filesystem's reading a name that starts with its sole dot has no extension, so ".pdf"
  // does not count as a PDF.
  EXPECT_FALSE(automation::batch::input_supported(std::vector<std::string>{"optimize"}, ".pdf"));
  EXPECT_TRUE(automation::batch::input_supported(std::vector<std::string>{"ocr"}, "a.PDF"));
}

}  // namespace
}  // namespace vexa::automation
