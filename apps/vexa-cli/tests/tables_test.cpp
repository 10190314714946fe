// The ocr-tables command: its readers (page lists, rectangles, task file,
// pages file, folders, --root) and what the command makes of a run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "ocr/backend.hpp"
#include "tables_inputs.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using testing::TempDir;
using testing::write_file;

// parse_pages gives either a list of pages with an optional open start, or an error text. Pages
// keep the order in which they are first named and repeats are dropped: in 3-5, 1, 4 the range
// gives 3, 4, 5, then 1 is added and the second 4 is not.
TEST(TablesPages, ListsRangesAndRefusals) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> pages;
    // The first page of a range without an end, such as 5 for 5-; it is kept apart from pages
    // because the reader does not know how many pages the document has.
    std::optional<std::uint64_t> open_from;
    // Empty when the text must be accepted; otherwise the whole message.
    std::string error;
  };
  // Spaces around an item are trimmed before it is quoted, so a leading blank is gone from the
  // message for -4. A fault in a range quotes the whole range, as in 0-4, and a second open range
  // is the one named. The range that ends at 18446744073709551615, the largest 64-bit value, must
  // be refused by its size: filling a list first, or adding one to its end, would exhaust memory
  // or wrap to zero.
  const std::vector<Case> cases = {
      {"3-5, 1, 4", {3, 4, 5, 1}, std::nullopt, ""},
      {"1,1,1", {1}, std::nullopt, ""},
      {"2,5-", {2}, 5, ""},
      {"7-", {}, 7, ""},
      {"+7", {7}, std::nullopt, ""},
      {"5-3", {}, std::nullopt, "ocr-tables: bad page range 5-3: it ends before it starts"},
      {"0-4", {}, std::nullopt, "ocr-tables: bad page number 0-4"},
      {"0-", {}, std::nullopt, "ocr-tables: bad page number 0-"},
      {"3-x", {}, std::nullopt, "ocr-tables: bad page number 3-x"},
      {" -4", {}, std::nullopt, "ocr-tables: bad page number -4"},
      {"x", {}, std::nullopt, "ocr-tables: bad page number x"},
      {"0", {}, std::nullopt, "ocr-tables: bad page number 0"},
      {"1-,4-", {}, std::nullopt, "ocr-tables: only one open page range is allowed (`4-`)"},
      {"1-10001", {}, std::nullopt, "ocr-tables: too many pages in --pages"},
      {"1-1000001", {}, std::nullopt, "ocr-tables: too many pages in --pages"},
      {"1-18446744073709551615", {}, std::nullopt, "ocr-tables: too many pages in --pages"},
      {"", {}, std::nullopt, "ocr-tables: --pages names no pages"},
      {" , ,", {}, std::nullopt, "ocr-tables: --pages names no pages"},
  };
  for (const Case& c : cases) {
    const auto read = tables::parse_pages(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
      // A refused text has no value to compare, and reading one would be an error.
      continue;
    }
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(read->pages, c.pages) << c.text;
    EXPECT_EQ(read->open_from, c.open_from) << c.text;
  }
  // The limit itself is accepted; 1-10001 in the table above is one page too many.
  EXPECT_EQ(tables::parse_pages("1-10000")->pages.size(), 10'000u);
}

// Each occurrence of the named option yields one zone, in the order given, and the other zone
// option among the words is passed over. Spaces around numbers, exponents and an infinite far edge
// are accepted: -1e1,0,inf,5 starts at x0 = -10 and passes because inf > -10 and 5 > 0.
TEST(TablesZones, FourOrderedNumbersPerOccurrence) {
  const std::vector<std::string> words = {"a.pdf", "--stamp-zone", " 1, 2 ,3,4", "--table-zone", "0,0,9,9",
                                          "--stamp-zone", "-1e1,0,inf,5"};
  const auto stamps = tables::zone_option(words, "--stamp-zone");
  ASSERT_TRUE(stamps) << stamps.error();
  ASSERT_EQ(stamps->size(), 2u);
  EXPECT_EQ((*stamps)[0], (tables::Zone{1, 2, 3, 4}));
  EXPECT_EQ((*stamps)[1][0], -10.0F);
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // There are two kinds of refusal for a value that is present. Three numbers, or numbers in the
  // wrong order, get the message about x0,y0,x1,y1; nan belongs here too, since it parses as a
  // number but no comparison with it is true. A field that is no number, including the empty one
  // in 1,,3,4, gets the message that quotes the value.
  const std::vector<Case> refused = {
      {{"--stamp-zone", "10,20,30"}, "ocr-tables: --stamp-zone needs x0,y0,x1,y1 with x1 > x0 and y1 > y0"},
      {{"--stamp-zone", "3,0,1,5"}, "ocr-tables: --stamp-zone needs x0,y0,x1,y1 with x1 > x0 and y1 > y0"},
      {{"--stamp-zone", "nan,0,1,5"}, "ocr-tables: --stamp-zone needs x0,y0,x1,y1 with x1 > x0 and y1 > y0"},
      {{"--stamp-zone", "1,2,a,4"}, "ocr-tables: --stamp-zone needs four numbers, not `1,2,a,4`"},
      {{"--stamp-zone", "1,,3,4"}, "ocr-tables: --stamp-zone needs four numbers, not `1,,3,4`"},
      {{"--stamp-zone"}, "ocr-tables: --stamp-zone needs x0,y0,x1,y1"},
  };
  for (const Case& c : refused) {
    const auto read = tables::zone_option(c.words, "--stamp-zone");
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
}

// Reading a task file is lenient in some places and strict in others, and both sides are pinned
// here. A fault in one job refuses the file as a whole, so no partial list of jobs comes back.
TEST(TablesTask, JobsAndRefusals) {
  TempDir dir;
  const std::string task = dir.file("t.json");
  // The first job gives pages as text, which goes by the rules of --pages, and its zone has a
  // stray string among the numbers. The second gives a list, and a word where a boolean belongs.
  write_file(task, R"([{"file": "a.pdf", "pages": "2,5-", "ignore_stamp": true, "out": "sheet",
                        "stamp_zones": [[1, 2, "x", 3, 4]]},
                       {"file": "b.pdf", "pages": [0, 3, 3], "ignore_stamp": "yes"}])");
  const auto jobs = tables::read_task(task);
  ASSERT_TRUE(jobs) << jobs.error();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].pages, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ((*jobs)[0].open_from, 5u);
  EXPECT_TRUE((*jobs)[0].ignore_stamp);
  EXPECT_EQ((*jobs)[0].out, "sheet");
  // The string x is skipped and the four numbers left make the zone; with fewer than four left the
  // job is refused, as the table below shows.
  EXPECT_EQ((*jobs)[0].stamp_zones, (std::vector<tables::Zone>{{1, 2, 3, 4}}));
  // A list is taken as it stands: the zero and the repeated 3 stay, while the text form refuses 0
  // and drops repeats.
  EXPECT_EQ((*jobs)[1].pages, (std::vector<std::uint64_t>{0, 3, 3}));
  // The text yes is not the boolean true, so it leaves the flag off without an error.
  EXPECT_FALSE((*jobs)[1].ignore_stamp);

  // Negative and fractional numbers in a list are refused because pages are held as unsigned
  // integers. The last case shows that a text value brings the wording of the page list reader
  // with it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"file": "a.pdf"})", "ocr-tables: --task must hold a JSON array of jobs"},
      {"[]", "ocr-tables: --task holds no jobs"},
      {R"([{"file": "a.pdf", "pages": {}}])", "ocr-tables: `pages` must be a string or a list, not {}"},
      {R"([{"file": "a.pdf", "pages": [-2]}])", "ocr-tables: `pages` must be numbers"},
      {R"([{"file": "a.pdf", "pages": [1.5]}])", "ocr-tables: `pages` must be numbers"},
      {R"([{"file": "a.pdf", "stamp_zones": [[1, 2, 3]]}])", "ocr-tables: every `stamp_zones` entry needs x0,y0,x1,y1"},
      {R"([{"pages": "1"}])", "ocr-tables: every task job needs `file`"},
      {R"([{"file": 3}])", "ocr-tables: every task job needs `file`"},
      {R"([{"file": "a.pdf", "pages": "0"}])", "ocr-tables: bad page number 0"},
  };
  for (const auto& [text, error] : refused) {
    write_file(task, text);
    const auto read = tables::read_task(task);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
  // A file that is not JSON is named, with the fault's line and column in
  // the words every JSON input uses (not the parser library's own tags).
  write_file(task, "[{\"file\":");
  const std::string fault = tables::read_task(task).error();
  EXPECT_TRUE(fault.starts_with(task + ": ")) << fault;
  // The text holds nine characters, so the fault, its early end, is placed at column 10, just past
  // the last one.
  EXPECT_TRUE(fault.ends_with(" at line 1 column 10")) << fault;
  EXPECT_EQ(fault.find("json.exception"), std::string::npos) << fault;
  EXPECT_TRUE(tables::read_task(dir.file("none.json")).error().starts_with(dir.file("none.json") + ": "));
}

// apply_pages_file changes the jobs in place and finds each one by the full path as given or by
// the bare file name. Every line has the form name; pages, where a third field is ignored, a #
// starts a comment, and a line without a semicolon is skipped.
TEST(TablesPagesFile, LinesNameTheirJobs) {
  TempDir dir;
  const std::string file = dir.file("pages.csv");
  std::vector<tables::Job> jobs(3);
  jobs[0].file = "in/a.pdf";
  jobs[1].file = "in/b.pdf";
  jobs[2].file = "in/c.pdf";
  // Set beforehand to show that pages from the file do not clear the flag.
  jobs[2].auto_pages = true;
  // The lines cover, in order: a full path with a Windows line ending, a line to skip, a bare name
  // with spaces and a trailing comment, a line that is all comment, and a surplus third field. If
  // the commented line were read, the third job would get page 1 as well as or instead of 2.
  write_file(file, "in/a.pdf; 3-5, 9\r\nno separator here\n  b.pdf ; 12- # from 12 on\n# c.pdf; 1\nc.pdf;2;x\n");
  ASSERT_TRUE(tables::apply_pages_file(file, jobs));
  EXPECT_EQ(jobs[0].pages, (std::vector<std::uint64_t>{3, 4, 5, 9}));
  EXPECT_EQ(jobs[1].open_from, 12u);
  EXPECT_TRUE(jobs[1].pages.empty());
  EXPECT_EQ(jobs[2].pages, (std::vector<std::uint64_t>{2}));
  EXPECT_TRUE(jobs[2].auto_pages);

  // A name that matches no job is an error and not skipped, so a misspelt name cannot quietly
  // leave a file with the wrong pages.
  write_file(file, "x.pdf; 1\n");
  EXPECT_EQ(tables::apply_pages_file(file, jobs).error(),
            "ocr-tables: --pages-file names `x.pdf`, which is not one of the inputs");
  write_file(file, "a.pdf;\n");
  // An empty page field gets the same message as an empty --pages value.
  EXPECT_EQ(tables::apply_pages_file(file, jobs).error(), "ocr-tables: --pages names no pages");
}

TEST(TablesFolders, PdfFilesDownToEightLevels) {
  TempDir dir;
  // The ending is matched without regard to case. A file named just .pdf is left out, which agrees
  // with std::filesystem, where a leading dot starts the name and not an extension.
  for (const char* name : {"A.PDF", "b.pdf", ".pdf", "c.pdf.txt", "d"}) write_file(dir.file(name), "x");
  std::string deep = dir.path();
  // Builds a chain of nine nested folders with one PDF in each, one level more than the search
  // goes down.
  for (int level = 1; level <= 9; ++level) {
    deep += "/s";
    std::filesystem::create_directory(deep);
    write_file(deep + "/x.pdf", "x");
  }
  std::vector<std::string> flat;
  ASSERT_TRUE(tables::collect_pdfs(dir.path(), false, 0, flat));
  std::vector<std::string> names;
  for (const std::string& path : flat) names.push_back(std::filesystem::path(path).filename().string());
  // The order in which a directory is listed is unspecified, so the names are sorted before
  // comparing; capitals sort first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.PDF", "b.pdf"}));
  std::vector<std::string> all;
  ASSERT_TRUE(tables::collect_pdfs(dir.path(), true, 0, all));
  // Two files at the top and one in each of the first eight levels; the PDF in the ninth is not
  // reached.
  EXPECT_EQ(all.size(), 2u + 8u);
  std::vector<std::string> missing;
  // A folder that does not exist is an error that begins with its path, not an empty result.
  EXPECT_TRUE(tables::collect_pdfs(dir.file("none"), false, 0, missing).error().starts_with(dir.file("none") + ": "));
}

// Without a root the path is returned unchanged, even an absolute one. With a root the path is
// joined to it, with dot segments dropped and no doubled slash. A path with .. is refused even
// when it would end up inside: x/../y.pdf resolves to base/y.pdf and still fails.
TEST(TablesRoot, PathsStayInside) {
  EXPECT_EQ(tables::under_root(std::nullopt, "/tmp/a.pdf").value(), "/tmp/a.pdf");
  EXPECT_EQ(tables::under_root("base", "x/./y.pdf").value(), "base/x/y.pdf");
  EXPECT_EQ(tables::under_root("base/", "y.pdf").value(), "base/y.pdf");
  EXPECT_EQ(tables::under_root("base", "/tmp/a.pdf").error(),
            "ocr-tables: `/tmp/a.pdf` is rooted; with --root give a path inside it");
  EXPECT_EQ(tables::under_root("base", "x/../y.pdf").error(), "ocr-tables: `x/../y.pdf` leaves --root");
}

TEST(OcrTablesCommand, RefusalsBeforeAnyFile) {
  // Language codes are compared exactly, so EN is unknown. An option takes the next word as its
  // value whatever it looks like, which is why --recursive after --pages is reported as a bad page
  // number. With --task, the message about --pages shows that the page list is checked before the
  // task file is opened.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a.pdf"}, "ocr-tables: missing --out-dir"},
      {{"a.pdf", "--out-dir", "o", "--format", "csv"}, "ocr-tables: --format must be xlsx, ods or both, not `csv`"},
      {{"a.pdf", "--out-dir", "o", "--language", "de"}, "ocr-tables: unknown language `de` (en, ru or es)"},
      {{"a.pdf", "--out-dir", "o", "--language", "EN"}, "ocr-tables: unknown language `EN` (en, ru or es)"},
      {{"a.pdf", "--out-dir", "o", "--dpi", "high"}, "ocr-tables: --dpi needs a number"},
      {{"a.pdf", "--out-dir", "o", "--highlight-below", "x"},
       "ocr-tables: --highlight-below must be a number 50..90, not `x`"},
      {{"--pages", "--recursive", "a.pdf", "--out-dir", "o"}, "ocr-tables: bad page number --recursive"},
      {{"--task", "t.json", "--pages", "0", "--out-dir", "o"}, "ocr-tables: bad page number 0"},
      {{"--root", "base", "../a.pdf", "--out-dir", "o"}, "ocr-tables: `../a.pdf` leaves --root"},
  };
  for (const auto& [words, error] : cases) {
    std::vector<std::string> all = {"ocr-tables"};
    all.insert(all.end(), words.begin(), words.end());
    const testing::Run run = testing::run(all);
    EXPECT_EQ(run.code, 1) << error;
    EXPECT_EQ(run.err, "vexa-cli: " + error + "\n");
    EXPECT_EQ(run.out, "");
  }
  TempDir dir;
  // A folder that exists but holds no PDF adds no inputs, so the command stops with the same
  // message as when nothing is given.
  std::filesystem::create_directory(dir.file("empty"));
  const testing::Run empty = testing::run({"ocr-tables", dir.file("empty"), "--out-dir", dir.file("out")});
  EXPECT_EQ(empty.err, "vexa-cli: ocr-tables: no input files (give PDFs, folders, or --task)\n");
}

// A language whose recogniser is missing is refused before any file is read,
// by ocr-tables and by batch alike, with the text that names it and the
// installed languages; without --language both read the installed default,
// which the usage does not misstate.
TEST(OcrTablesCommand, ALanguageWithoutItsRecogniserIsRefusedEverywhere) {
  const std::string usage = testing::run({"--help"}).out;
  EXPECT_EQ(usage.find("[--language ru]"), std::string::npos);
  EXPECT_NE(usage.find("[--language en|ru|es]"), std::string::npos);
  for (const char* code : {"ru", "es"}) {
    // Gives nothing when the recogniser for the code is installed. Where both languages are
    // present the loop checks nothing, and just the usage checks above count.
    const auto refusal = vexa::ocr::language_refusal(code);
    if (!refusal) continue;  // installed here
    TempDir dir;
    write_file(dir.file("a.pdf"), vexa::testing::text_pages({"a"}));
    const testing::Run tables =
        testing::run({"ocr-tables", dir.file("a.pdf"), "--out-dir", dir.file("o"), "--language", code});
    EXPECT_EQ(tables.code, 1);
    EXPECT_EQ(tables.err, "vexa-cli: ocr-tables: " + refusal->message() + "\n");
    const testing::Run batch = testing::run(
        {"batch", dir.file("a.pdf"), "--steps", "ocr", "--out-dir", dir.file("o"), "--language", code});
    EXPECT_EQ(batch.code, 1);
    // The message is searched for and not compared whole, because batch may put its own words
    // around it.
    EXPECT_NE(batch.err.find(refusal->message()), std::string::npos) << batch.err;
    // The refusal must come before the output folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
  }
}

// A page of 400 × 300 points with a ruled table of three columns and four
// rows of text.
std::string tables_pdf() {
  std::string content = "0 0 0 RG 1 w\n";
  // Five horizontal rules from y = 260 down to 180 bound four rows of 20 points, and four vertical
  // rules from x = 40 to 280 bound three columns of 80. Each text starts 4 points right of its
  // column's left rule and 14 below its row's top rule, so no word touches a line: row 0 lies
  // between 260 and 240 with its baseline at 246.
  for (int r = 0; r <= 4; ++r) content += fmt::format("40 {} m 280 {} l S\n", 260 - 20 * r, 260 - 20 * r);
  for (int x : {40, 120, 200, 280}) content += fmt::format("{} 260 m {} 180 l S\n", x, x);
  const char* texts[4][3] = {{"Name", "Qty", "Note"}, {"bolt", "3", "steel"}, {"nut", "4", "brass"}, {"pin", "7", "tin"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      content += fmt::format("BT /F1 9 Tf {} {} Td ({}) Tj ET\n", 44 + 80 * c, 246 - 20 * r, texts[r][c]);
  return vexa::testing::one_page(content, "/MediaBox [0 0 400 300]", "<< /Font << /F1 5 0 R >> >>",
                                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// One failing input does not stop the others: the run goes on, reports each file in input order,
// and ends with exit code 1. The two inputs named a.pdf lie in different folders, so their
// workbooks would collide if named by file name alone.
TEST(OcrTablesCommand, ReportsEveryFileAndFailsOnMissingOnes) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("x"));
  std::filesystem::create_directory(dir.file("y"));
  write_file(dir.file("x/a.pdf"), tables_pdf());
  write_file(dir.file("y/a.pdf"), tables_pdf());
  write_file(dir.file("scan.2024.pdf"), tables_pdf());
  // The format is given with spaces and capitals on purpose; unlike the language, it is trimmed
  // and its case ignored.
  const testing::Run run = testing::run({"ocr-tables", dir.file("x/a.pdf"), dir.file("y/a.pdf"),
                                         dir.file("scan.2024.pdf"), dir.file("missing.pdf"), "--out-dir",
                                         dir.file("out"), "--format", " XLSX ", "--dpi", "150", "--report",
                                         dir.file("report.json"), "--no-dictionary"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "vexa-cli: ocr-tables: 1 file(s) failed; see the JSON report\n");
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["ok"], false);
  ASSERT_EQ(report["files"].size(), 4u);
  const nlohmann::json& first = report["files"][0];
  // The number after the name is the input's position counted from 0, which keeps a-0 and a-1
  // apart.
  EXPECT_EQ(first["files"], nlohmann::json::array({dir.file("out") + "/a-0.xlsx"}));
  EXPECT_EQ(first["pages"], nlohmann::json::array({1}));
  EXPECT_EQ(first["tables"], 1);
  // Four rows of three cells with one word each.
  EXPECT_EQ(first["words"], 12);
  // Stays null unless the pages were chosen with --pages auto, as in the run further down.
  EXPECT_EQ(first["auto_pages"], nullptr);
  EXPECT_EQ(first["pages_report"][0]["skipped"], nullptr);
  EXPECT_EQ(report["files"][1]["files"][0], dir.file("out") + "/a-1.xlsx");
  // A name with dots keeps them all.
  EXPECT_EQ(report["files"][2]["files"][0], dir.file("out") + "/scan.2024-2.xlsx");
  EXPECT_TRUE(std::filesystem::exists(dir.file("out") + "/scan.2024-2.xlsx"));
  EXPECT_TRUE(report["files"][3]["error"].get<std::string>().starts_with(dir.file("missing.pdf") + ": "));
  // The saved report has the same bytes as standard output apart from the final newline.
  EXPECT_EQ(testing::read_file(dir.file("report.json")) + "\n", run.out);

  // The missing file comes first, so the report has just its entry and x/a.pdf is never tried.
  const testing::Run stopped = testing::run({"ocr-tables", dir.file("missing.pdf"), dir.file("x/a.pdf"),
                                             "--out-dir", dir.file("out2"), "--stop-on-error"});
  EXPECT_EQ(nlohmann::json::parse(stopped.out)["files"].size(), 1u);

  const testing::Run automatic = testing::run({"ocr-tables", dir.file("x/a.pdf"), "--out-dir", dir.file("out3"),
                                               "--pages", " AUTO ", "--format", "ods", "--no-dictionary"});
  EXPECT_EQ(automatic.code, 0) << automatic.err;
  const nlohmann::json found = nlohmann::json::parse(automatic.out)["files"][0];
  EXPECT_EQ(found["auto_pages"], nlohmann::json::parse(R"([{"page": 1, "tables": 1}])"));
  EXPECT_EQ(found["files"], nlohmann::json::array({dir.file("out3") + "/a-0.ods"}));

  // A workbook name that is taken fails its file, as the tool refuses it,
  // and the file there stays.
  write_file(dir.file("out3/a-0.ods"), "the user's workbook");
  // The same input, folder and format lead to the same name, a-0.ods, which now holds other
  // content.
  const testing::Run again = testing::run({"ocr-tables", dir.file("x/a.pdf"), "--out-dir", dir.file("out3"),
                                           "--format", "ods", "--no-dictionary"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(nlohmann::json::parse(again.out)["files"][0]["error"],
            dir.file("out3/a-0.ods") + " already exists (move it away or choose another out name)");
  EXPECT_EQ(testing::read_file(dir.file("out3/a-0.ods")), "the user's workbook");
}

// The same table without rules, drawn over a white picture that fills the
// page, so the page is a scan whose words only recognition finds.
std::string unruled_scan_pdf() {
  constexpr int kWidth = 834, kHeight = 625;  // 150 dpi over 400 × 300 points
  // The picture is scaled to the whole page and painted first; drawn after the text, it would
  // cover it.
  std::string content = "q 400 0 0 300 0 0 cm /Im1 Do Q\n";
  const char* texts[4][3] = {
      {"Name", "Qty", "Note"}, {"bolt", "3", "steel"}, {"nut", "4", "brass"}, {"pin", "7", "tin"}};
  // Columns are 110 points apart and rows 30, wide gaps that let the table be recognised by
  // alignment alone, as there are no rules.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      content += fmt::format("BT /F1 14 Tf {} {} Td ({}) Tj ET\n", 44 + 110 * c, 240 - 30 * r, texts[r][c]);
  // The extra objects are numbered from 5 in list order, so the font is 5 0 R and the image 6 0 R.
  // The image has one byte FF, white in 8-bit gray, for each pixel: 834 × 625 = 521250 bytes,
  // which must agree with the width and height in its dictionary.
  return vexa::testing::one_page(
      content, "/MediaBox [0 0 400 300]", "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       vexa::testing::stream(
           std::string(std::size_t{kWidth} * kHeight, '\xff'),
           fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 ",
                       kWidth, kHeight))});
}

// Without --language the command reads the installed default language, so
// an unruled scan is read by the way its words line up.
TEST(OcrTablesCommand, UnruledScansAreReadInTheDefaultLanguage) {
  // Recognition needs model files that a machine may lack, so the test is skipped there and does
  // not fail.
  if (!vexa::ocr::find_model_dir()) GTEST_SKIP() << "no recognition models here";
  TempDir dir;
  write_file(dir.file("scan.pdf"), unruled_scan_pdf());
  const testing::Run run =
      testing::run({"ocr-tables", dir.file("scan.pdf"), "--out-dir", dir.file("out"), "--no-dictionary"});
  EXPECT_EQ(run.code, 0) << run.err;
  const nlohmann::json page = nlohmann::json::parse(run.out)["files"][0]["pages_report"][0];
  EXPECT_EQ(page["skipped"], nullptr) << page.dump();
  // Tells that the table was found by how its words line up and not by drawn rules.
  EXPECT_EQ(page["source"], "aligned");
  // The page has 12 words; the bound leaves room for recognition to miss or merge two of them.
  EXPECT_GE(page["words"].get<int>(), 10);
}

}  // namespace
}  // namespace vexa::cli
