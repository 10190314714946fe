// The table export tool: its refusals, all made before any page is read,
// never replacing a workbook, and its answer for a page with its own text.
#include "automation/ocr/ocr_tables.hpp"
#include "automation/file_access.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/dispatcher.hpp"
#include "testing/pdf_builder.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation::ocr_tools {
namespace {

using nlohmann::json;
using test_support::outcome_text;

// A page of 400 × 300 points with a ruled table of three columns and three
// rows of text.
std::string table_pdf() {
  // Black strokes one point wide: four horizontal rules at y 260, 240, 220 and 200 and four
  // vertical ones at x 40, 120, 200 and 280, so a cell is 80 by 20 points.
  std::string content = "0 0 0 RG 1 w\n";
  for (int r = 0; r <= 3; ++r) content += fmt::format("40 {} m 280 {} l S\n", 260 - 20 * r, 260 - 20 * r);
  for (int x : {40, 120, 200, 280}) content += fmt::format("{} 260 m {} 200 l S\n", x, x);
  // No text here holds a space, so the page has exactly nine words, the number the run report is
  // checked against.
  const char* texts[3][3] = {{"Name", "Qty", "Note"}, {"bolt", "3", "steel"}, {"nut", "=1+1", "brass"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      content += fmt::format("BT /F1 9 Tf {} {} Td ({}) Tj ET\n", 44 + 80 * c, 246 - 20 * r, texts[r][c]);
  // The resources name the font as object 5, so that number must stay the one the font object gets
  // in the built file.
  return vexa::testing::one_page(content, "/MediaBox [0 0 400 300]", "<< /Font << /F1 5 0 R >> >>",
                                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

class ExportTablesTool : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The document is the first opened in a
  // fresh session, which is why the tests ask for doc 1.
  void SetUp() override {
    session.root = folder.path();
    folder.write("table.pdf", table_pdf());
    ASSERT_TRUE(dispatch::call_tool(session, "doc_open", json{{"path", "table.pdf"}}));
  }
  // Calls the export function itself instead of going through the dispatcher, so the messages
  // compared are the function's own.
  JsonAnswer call(const json& args) {
    return ocr_export_tables(session, args);
  }

  // Declared before the session, so the session is destroyed first and the folder outlives the
  // document opened from it.
  test_support::TempFolder folder;
  engine::Session session;
};

TEST_F(ExportTablesTool, RefusesBadArgumentsBeforeReadingAPage) {
  const json base = {{"doc", 1}, {"pages", {1}}, {"out", "t"}};
  // Each case starts from a fresh copy of the valid arguments and replaces whole values: a change
  // of pages to [2] gives [2], not [1, 2]. One case therefore cannot affect the next.
  const auto with = [&](json change) {
    json args = base;
    args.update(change);
    return args;
  };
  // Each row breaks one argument and leaves the rest valid, so the message can come from that
  // argument alone. The zone [3, 0, 1, 4] has four numbers but x1 = 1 is not above x0 = 3, while
  // [1, 2, 3, 4] is a list whose entries are not zones.
  const std::vector<std::pair<json, std::string>> cases = {
      {with({{"language", "de"}}), "unsupported language \"de\" (supported: en, ru, es)"},
      {with({{"pages", {2}}}), "page 2 is out of range: the document has 1 pages"},
      {with({{"pages", json::array()}}), "pages must list at least one page"},
      {with({{"format", "xls"}}), "format must be xlsx, ods or both, not xls"},
      {with({{"format", ""}}), "format must be xlsx, ods or both, not "},
      {with({{"format", 3}}), "format must be a string"},
      {with({{"ignore_stamp", "yes"}}), "ignore_stamp must be true or false"},
      {with({{"stamp_zones", {1, 2, 3, 4}}}), "every stamp_zones entry needs x0,y0,x1,y1 with x1 > x0 and y1 > y0"},
      {with({{"stamp_zones", {{3, 0, 1, 4}}}}), "every stamp_zones entry needs x0,y0,x1,y1 with x1 > x0 and y1 > y0"},
      {with({{"stamp_zones", "none"}}), "stamp_zones must be a list of [x0, y0, x1, y1]"},
      {with({{"merge_similar", 1}}), "merge_similar must be true or false"},
      {with({{"highlight_below", "high"}}), "highlight_below must be a number"},
      // A folder named as out: the workbook would land beside it.
      {with({{"out", "tables/"}}), "tables/: is a folder, not a file"},
      {with({{"out", "tables/."}}), "tables/.: is a folder, not a file"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(outcome_text(call(args)), message) << args.dump();
  // The base arguments name no format, and an .ods file in the way is enough to refuse them: the
  // default covers that format too.
  folder.write("t.ods", "keep");
  EXPECT_EQ(outcome_text(call(base)),
            fmt::format("{} already exists (move it away or choose another out name)",
                        (folder.path() / "t.ods").string()));
  // The names are checked before anything is written, so a clash on the .ods does not leave an
  // .xlsx behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.xlsx"));
  EXPECT_EQ(outcome_text(call(with({{"format", "xlsx"}}))), "ok");  // only the format asked for is checked
}

TEST_F(ExportTablesTool, AnswersTheRunReport) {
  // Page 1 is named twice and reported once, and " Both " is taken despite its spaces and capital.
  // The ending of sheets.old is replaced in the file names, giving sheets.xlsx and sheets.ods,
  // while "out" answers the full path as it was asked for.
  const auto answer = call({{"doc", 1}, {"pages", {1, 1}}, {"out", "out/sheets.old"}, {"format", " Both "},
                            {"dpi", 150}, {"use_dictionary", false}});
  ASSERT_TRUE(answer) << answer.error().fmt();
  const std::string out = (folder.path() / "out" / "sheets.old").string();
  EXPECT_EQ((*answer)["out"], out);
  EXPECT_EQ((*answer)["files"], json::array({(folder.path() / "out/sheets.xlsx").string(),
                                             (folder.path() / "out/sheets.ods").string()}));
  // Compared as parsed values, so key order and spacing do not matter. A page that was read
  // carries "skipped" as null, not as an absent key.
  EXPECT_EQ((*answer)["pages"], json::parse(R"([{"cols": 3, "page": 1, "rows": 3, "skipped": null,
                                                  "source": "text", "tables": 1, "words": 9}])"));
  EXPECT_EQ((*answer)["sheets"], 1);
  EXPECT_EQ((*answer)["tables"], 1);
  EXPECT_EQ((*answer)["words"], 9);
  EXPECT_EQ((*answer)["uncertain_in_cells"], 0);
  // With no uncertain words the count is still given as 0, but the list of cells is left out
  // altogether.
  EXPECT_FALSE(answer->contains("uncertain_cells"));
  EXPECT_EQ((*answer)["merged"], json::array());
  EXPECT_EQ((*answer)["unknown_words"], json::array());
  EXPECT_EQ((*answer)["fixed_words"], json::array());
  // A second export under the same name is refused and changes nothing.
  EXPECT_EQ(outcome_text(call({{"doc", 1}, {"pages", {1}}, {"out", "out/sheets"}})),
            fmt::format("{} already exists (move it away or choose another out name)",
                        (folder.path() / "out/sheets.xlsx").string()));
}

TEST_F(ExportTablesTool, ReadsTheUserDictionaryOnlyBeneathTheRoot) {
  // Neither dictionary may leave a trace: the one inside is moved away during the call, and the
  // one outside would turn the cell "bolt" into another word if it were read.
  folder.write("dict/ocr-fixes-en.txt", "bolts -> bolt\n");
  test_support::TempFolder outside;
  outside.write("ocr-fixes-en.txt", "bolt -> secret\n");
  // The folder is swapped for a link out of the root once it was checked.
  const std::filesystem::path dict = folder.path() / "dict";
  // The hook acts once, when the resolved path is the dictionary folder itself, and lets other
  // paths pass. The rename has to come first, because a link cannot be created under a name still
  // in use.
  access::detail::after_resolve([&, done = false](const std::filesystem::path& resolved) mutable {
    if (done || resolved != dict) return;
    done = true;
    std::filesystem::rename(dict, folder.path() / "dict.real");
    std::filesystem::create_directory_symlink(outside.path(), dict);
  });
  const auto answer = call({{"doc", 1}, {"pages", {1}}, {"out", "t"}, {"user_dictionary_dir", "dict"}});
  // The hook holds references to locals of this test, so it is emptied before they go out of scope
  // and before another test resolves a path.
  access::detail::after_resolve({});
  EXPECT_EQ(outcome_text(answer), "dict is outside the allowed directory " + folder.path().string());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.xlsx"));
}

// These helpers need no session. They are qualified because plain json means the nlohmann type
// here, while automation::json is a namespace.
TEST(TablesJson, ShapesOfTheReportLists) {
  EXPECT_EQ(automation::json::fixed_words_json({"wrold", "world", 2}), json::parse(R"({"from": "wrold", "to": "world", "times": 2})"));
  EXPECT_EQ(automation::json::unknown_words_json({"xyzzyq", 3}), json::parse(R"({"word": "xyzzyq", "times": 3})"));
  EXPECT_EQ(automation::json::merged_tables_json({{{"name", "qty"}}, {"p1", "p2"}, 4}),
            json::parse(R"({"headers": [["name", "qty"]], "sheets": ["p1", "p2"], "rows": 4})"));
  // Only three fields are set, so the four counts must come out as 0 by default. The page number
  // is passed through as it stands: 2 is reported as 2.
  engine::ocr::tables::PageReport skipped;
  skipped.page = 2;
  skipped.source = "none";
  skipped.skipped = "no ruled table found";
  EXPECT_EQ(automation::json::table_pages_json(skipped),
            json::parse(R"({"page": 2, "tables": 0, "rows": 0, "cols": 0, "words": 0, "source": "none",
                            "skipped": "no ruled table found"})"));
}

}  // namespace
}  // namespace vexa::automation::ocr_tools
