/*
 * Drives the edit command in-process through `testing::run` on small generated PDFs in a scratch
 * folder, checking the exit code, the messages and the saved file. Refusals are checked by message
 * and by what is left on disk. Successful runs are checked by opening the output again:
 * `read_output` gathers page order, rotation, width, title, author and revision count into one
 * `Output`. Each source page carries its own number as text, so a moved or deleted page shows in
 * the result.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "cos/document.hpp"
#include "engine/session.hpp"
#include "organize/page_list.hpp"
#include "render/document.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

// Pages whose text names them, so that the order can be read back.
std::string edit_pages_pdf(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(fmt::format("Page {}", i + 1));
  return vexa::testing::text_pages(texts);
}

// Member order matters: `in` and `out` are built from `dir`, so `dir` has to be declared first.
// `out` is only a path until a run writes it, which lets a test check that a refused run created
// nothing. The folder and its files go when the object does.
struct EditFiles {
  testing::TempDir dir;
  std::string in = dir.file("in.pdf");
  std::string out = dir.file("out.pdf");
  explicit EditFiles(std::size_t pages) { testing::write_file(in, edit_pages_pdf(pages)); }
};

TEST(EditCommand, MessagesOfEveryRefusal) {
  EditFiles files(3);
  const std::string in = files.in;
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // A missing value is reported before an unknown name, so `--bogus` alone "needs a value" while
  // `--colour red` reaches the list of options. Page numbers are checked against the document as
  // the earlier options left it: `--delete 1` leaves 2 of 3 pages, so `--move 3:1` names a page
  // that is gone. Targets may go one past the end, so 3 pages accept 1 to 4 and refuse 5.
  const std::vector<Case> cases = {
      {{}, "edit: missing file"},
      {{"--title", "T", "--out", files.out}, "edit: missing file"},
      {{in}, "edit: missing --out"},
      {{in, "b.pdf"}, "edit: unexpected argument b.pdf (one input file, then options)"},
      {{in, "--title"}, "edit: --title needs a value"},
      {{in, "--bogus"}, "edit: --bogus needs a value"},
      {{in, "--out", ""}, "edit: --out needs a value"},
      {{in, "--out", "--full"},
       "edit: --out needs a value and `--full` is another option; write `./--full` for a file of that name"},
      {{in, "--colour", "red"},
       "edit: unknown option --colour (expected one of: --out, --password, --full, --rotate, --delete, "
       "--move, "
       "--insert-blank, --title, --author)"},
      {{in, "--rotate", "2"}, "edit: --rotate PAGES:DEGREES"},
      {{in, "--rotate", "2:45"},
       "edit: bad --rotate degrees: expected a multiple of 90 (such as 90, -90 or 180), got 45"},
      {{in, "--rotate", "2:ninety"}, "edit: bad --rotate degrees: expected a whole number of degrees, got ninety"},
      {{in, "--move", "1"}, "edit: --move PAGES:TO"},
      {{in, "--move", "1:0"}, "edit: bad --move target: expected a page number of at least 1, got 0"},
      {{in, "--insert-blank", "x"},
       "edit: bad --insert-blank position: expected a page position of at least 1, got x"},
      {{in, "--out", files.out, "--rotate", "4:90"},
       "edit: --rotate: page 4 does not exist; after the earlier options the document has 3 pages"},
      {{in, "--out", files.out, "--delete", "1", "--move", "3:1"},
       "edit: --move: page 3 does not exist; after the earlier options the document has 2 pages"},
      {{in, "--out", files.out, "--move", "1:5"},
       "edit: --move target 5 is past the end: it must be between 1 and 4 (the document has 3 pages)"},
      {{in, "--out", files.out, "--insert-blank", "5"},
       "edit: --insert-blank 5 is past the end: it must be between 1 and 4 (the document has 3 pages)"},
      {{in, "--out", files.out, "--delete", "1-3"}, "edit: a document must keep at least one page"},
      {{files.dir.file("missing.pdf"), "--out", files.out}, "edit: " + files.dir.file("missing.pdf") + ": "},
      {{in, "--out", files.out, "--out", files.dir.file("h.pdf")}, "edit: --out may only be supplied once"},
      {{in, "--out", "-"}, "edit: --out -: `-` would be standard input or output"},
      {{"-", "--out", files.out}, "edit: `-` would be standard input or output"},
      {{in, "--out", files.dir.path()}, "edit: --out " + files.dir.path() + " is a folder; name the file to write"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"edit"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto result = testing::run(words);
    EXPECT_EQ(result.code, 1) << c.message;
    // Only the start is compared, because some messages go on, such as the missing file's, whose
    // expected text stops after the path and colon.
    EXPECT_TRUE(result.err.starts_with("vexa-cli: " + c.message)) << result.err;
  }
  // Nothing was written by any refused run.
  EXPECT_FALSE(std::filesystem::exists(files.out));
}

// An output file marked read-only is not replaced, even by a user whose
// access check would allow it (the superuser), and nothing is left beside it.
TEST(EditCommand, RefusesToReplaceAReadOnlyOutput) {
  EditFiles files(2);
  testing::write_file(files.out, "old");
  ASSERT_EQ(::chmod(files.out.c_str(), 0444), 0);
  const auto result = testing::run({"edit", files.in, "--out", files.out, "--title", "T"});
  EXPECT_EQ(result.code, 1);
  EXPECT_TRUE(
      result.err.starts_with("vexa-cli: " + files.out + ": the file is read-only; save a copy with Save As"))
      << result.err;
  ASSERT_EQ(::chmod(files.out.c_str(), 0600), 0);
  EXPECT_EQ(testing::read_file(files.out), "old");
  // A leftover temporary file would sit in the output's own folder, under a name ending in
  // `.vexa-tmp`.
  for (const auto& entry : std::filesystem::directory_iterator(files.dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".vexa-tmp")) << entry.path();
  }
}

// The three vectors run in page order, so one index means the same page in each.
struct Output {
  std::vector<std::string> page_texts;  // the first text of each page
  std::vector<int> rotations;
  std::vector<float> widths;
  std::string title;
  std::string author;
  std::size_t revisions = 0;
};

// Uses EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one. A file that does not open yields an empty `Output` with 0
// revisions.
Output read_output(const std::string& path) {
  Output out;
  const auto bytes = vexa::testing::shared(testing::read_file(path));
  auto document = cos::Document::open(bytes);
  EXPECT_TRUE(document);
  if (!document) return out;
  out.revisions = document->revision_ends().size();
  auto loaded = render::load_document(bytes);
  EXPECT_TRUE(loaded);
  for (const auto& page : loaded->pages) {
    out.rotations.push_back(page.rotation);
    out.widths.push_back(page.x1 - page.x0);
  }
  const auto info = engine::OpenDocument::info_keys(*document);
  // A missing key becomes an empty string, so absent and empty look the same to the tests.
  out.title = info[0].value_or("");
  out.author = info[1].value_or("");
  auto pages = organize::pages(*document);
  EXPECT_TRUE(pages);
  for (const auto& page : *pages) {
    const cos::ObjectPtr object = document->get_object(page.id.number, page.id.generation);
    const cos::Dictionary* dict = object->as_dictionary();
    // Stays "blank" when the page has no contents or no text string in them.
    std::string shown = "blank";
    if (dict && dict->get("Contents")) {
      // Made anew for each page, so what one page uses does not count against the next.
      cos::StreamBudget budget(1 << 20);
      for (auto& content : document->content_bytes(budget, *dict->get("Contents"))) {
        if (!content) continue;
        const std::string data(content->begin(), content->end());
        const auto open = data.find('(');
        // Takes what lies between the parentheses: in `(Page 2) Tj` they stand at 0 and 7, so 6
        // characters from 1 give `Page 2`.
        if (open != std::string::npos) shown = data.substr(open + 1, data.find(')', open) - open - 1);
      }
    }
    out.page_texts.push_back(shown);
  }
  return out;
}

TEST(EditCommand, AppliesTheOptionsInOrderAndSaves) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "incremental");
    EditFiles files(5);
    // Order decides the result. Pages 1 and 3 are turned first, the move gives 5,1,2,3,4, and the
    // blank then goes in front. Turning last would have hit the blank and Page 1 instead.
    std::vector<std::string> words = {"edit",           files.in, "--rotate", "1,3:90", "--move",   "5:1",
                                      "--insert-blank", "1",      "--title",  "T",      "--author", "A",
                                      "--out",          files.out};
    if (full) words.push_back("--full");
    const auto result = testing::run(words);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "");

    const Output out = read_output(files.out);
    EXPECT_EQ(out.page_texts,
              (std::vector<std::string>{"blank", "Page 5", "Page 1", "Page 2", "Page 3", "Page 4"}));
    EXPECT_EQ(out.rotations, (std::vector<int>{0, 0, 90, 0, 90, 0}));
    // The blank page has its own width of 612 and does not take the 200 of its neighbours.
    EXPECT_EQ(out.widths[0], 612.0f);
    EXPECT_EQ(out.widths[1], 200.0f);
    EXPECT_EQ(out.title, "T");
    EXPECT_EQ(out.author, "A");
    const std::string original = testing::read_file(files.in);
    const std::string saved = testing::read_file(files.out);
    if (full) {
      EXPECT_EQ(out.revisions, 1u);
    } else {
      // An incremental save appends a second revision, so the input's bytes must still open the
      // output unchanged; `--full` leaves a single revision.
      EXPECT_EQ(out.revisions, 2u);
      EXPECT_TRUE(saved.starts_with(original));
    }
  }
}

TEST(EditCommand, DeletingRewritesTheFileSoThePagesAreGone) {
  EditFiles files(3);
  const auto result = testing::run({"edit", files.in, "--delete", "2", "--out", files.out});
  ASSERT_EQ(result.code, 0) << result.err;
  const Output out = read_output(files.out);
  EXPECT_EQ(out.page_texts, (std::vector<std::string>{"Page 1", "Page 3"}));
  // No `--full` is given, yet one revision is expected: an appended revision would keep the
  // deleted page's bytes in the file.
  EXPECT_EQ(out.revisions, 1u);
  EXPECT_EQ(testing::read_file(files.out).find("(Page 2)"), std::string::npos);
}

// A range open at its end runs to the last page of the document as the
// earlier options left it.
TEST(EditCommand, OpenRangesRunToTheLastPageOfTheirStep) {
  EditFiles files(5);
  // Traced: `4-` deletes 4 and 5, leaving 1,2,3; `2-` turns 2 and 3; `3-` is then just page 3,
  // which moves to the front. The order is 3,1,2 with rotations 90,0,90.
  const auto result = testing::run(
      {"edit", files.in, "--delete", "4-", "--rotate", "2-:90", "--move", "3-:1", "--out", files.out});
  ASSERT_EQ(result.code, 0) << result.err;
  const Output out = read_output(files.out);
  EXPECT_EQ(out.page_texts, (std::vector<std::string>{"Page 3", "Page 1", "Page 2"}));
  EXPECT_EQ(out.rotations, (std::vector<int>{90, 0, 90}));
  // The input still has its 5 pages, as the first run wrote elsewhere, so an open range starting
  // at 6 is refused rather than taken as empty.
  const auto past = testing::run({"edit", files.in, "--delete", "6-", "--out", files.out});
  EXPECT_EQ(past.err, "vexa-cli: edit: --delete: page 6 does not exist; after the earlier options the document has 5 pages\n");
}

}  // namespace
}  // namespace vexa::cli
