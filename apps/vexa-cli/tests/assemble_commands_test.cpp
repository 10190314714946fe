/*
 * Runs the split, combine, extract and edit commands through testing::run and checks the exit
 * code, both output streams and the files left on disk. The input PDFs carry a label on each page,
 * so a result is judged by reading the labels back and comparing them with an expected list, which
 * catches lost, repeated and reordered pages alike. Tests that need two documents and a file that
 * is no PDF share the Files fixture; the split tests lay out a folder of their own. Several tests
 * also count or list the folder afterwards, so a stray temporary file or a half-written part fails
 * them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "cos/document.hpp"
#include "organize/page_list.hpp"
#include "testing/page_texts.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/file_size_limit.hpp"

namespace vexa::cli {
namespace {

// Pages whose text names them ("A1", "A2", ...), so that the order can be
// read back.
std::string assemble_pages_pdf(std::string_view prefix, std::size_t count) {
  // Labels count from 1, as page numbers on the command line do: prefix "A" and count 3 give A1,
  // A2, A3.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(fmt::format("{}{}", prefix, i + 1));
  return vexa::testing::text_pages(texts);
}

// The text each page of the file shows; empty when it does not open.
std::vector<std::string> page_texts(const std::string& path) {
  auto document = cos::Document::open(vexa::testing::shared(testing::read_file(path)));
  // A failed open turns into a failed comparison in the caller, whose expected lists are not
  // empty, instead of a dereference of a document that is not there.
  if (!document) return {};
  return vexa::testing::page_texts(*document);
}

// Inputs shared by several tests, in a folder of their own. `dir` has to stay the first member:
// the paths below it are initialised from it, and members are initialised in the order they are
// declared.
struct Files {
  testing::TempDir dir;
  std::string a = dir.file("a.pdf");        // 3 pages
  std::string b = dir.file("b.pdf");        // 2 pages
  std::string text = dir.file("note.txt");  // not a PDF
  std::string out = dir.file("out.pdf");
  // Runs once the paths are set. It creates three files and leaves `out` as a name without a file,
  // which MessagesOfEveryRefusal relies on when it counts the folder.
  Files() {
    testing::write_file(a, assemble_pages_pdf("A", 3));
    testing::write_file(b, assemble_pages_pdf("B", 2));
    testing::write_file(text, "hello");
  }
};

// The cases run one after another in the same folder, so a file written by any refused command
// stays there for the two checks after the loop.
TEST(AssembleCommands, MessagesOfEveryRefusal) {
  Files f;
  const std::string missing = f.dir.file("missing.pdf");
  const std::string plain_file = f.text;  // a file where a folder is wanted
  // The message omits the "vexa-cli: " prefix, which the loop adds.
  struct Case {
    std::vector<std::string> words;
    std::string message;  // the start of the message
  };
  // Some rows hold two faults and so fix which one is told first: a bare `combine` reports the
  // missing --out, not the missing inputs, and `split --every 2` reports the missing file. The
  // value 99999999999999999999 does not fit in 64 bits and must be echoed as typed, not wrapped. A
  // badly written page list such as 3-1 is told apart from a well-formed one that asks for too
  // much: with "2,4" page 2 exists, but page 4 of 3 refuses the whole command.
  const std::vector<Case> cases = {
      // split
      {{"split"}, "split: missing file"},
      {{"split", "--every", "2"}, "split: missing file"},
      {{"split", f.a}, "split: give either --every N or --before PAGES"},
      {{"split", f.a, "--every", "2", "--before", "3"}, "split: give either --every N or --before PAGES"},
      {{"split", f.a, "--every"}, "split: --every needs a value"},
      {{"split", f.a, "--every", "0"}, "split: bad --every: expected a positive whole number of pages, got 0"},
      {{"split", f.a, "--every", "-1"}, "split: bad --every: expected a positive whole number of pages, got -1"},
      {{"split", f.a, "--every", "99999999999999999999"},
       "split: bad --every: expected a positive whole number of pages, got 99999999999999999999"},
      {{"split", f.a, "--before", "0"}, "split: bad page number 0"},
      {{"split", f.a, "--before", "3-1"}, "split: bad page range 3-1: it ends before it starts"},
      {{"split", f.a, "--every", "1", "--pages", "1"}, "split: unknown option --pages"},
      {{"split", f.a, "--every", "1", "--out-dir", ""}, "split: --out-dir needs a value"},
      {{"split", f.a, "--every", "1", "--out-dir", "--every"},
       "split: --out-dir needs a value and `--every` is another option; write `./--every` for a file of that "
       "name"},
      {{"split", missing, "--every", "1"}, "split: " + missing + ": No such file or directory"},
      {{"split", f.text, "--every", "1"}, "split: " + f.text + ": the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {{"split", f.a, "--every", "1", "--out-dir", plain_file}, "split: --out-dir " + plain_file + ": "},
      {{"split", f.a, "--before", "2,4", "--out-dir", f.dir.file("parts")},
       "split: --before: page 4 does not exist; the document has 3 pages"},
      {{"split", f.a, "--before", "99", "--out-dir", f.dir.file("parts")},
       "split: --before: page 99 does not exist; the document has 3 pages"},
      // combine
      {{"combine"}, "combine: missing --out"},
      {{"combine", f.a, f.b}, "combine: missing --out"},
      {{"combine", f.a, "--out", f.out}, "combine: give at least two input files"},
      {{"combine", "--out", f.out}, "combine: give at least two input files"},
      {{"combine", f.a, f.b, "--out"}, "combine: --out needs a value"},
      {{"combine", f.a, f.b, "--pages", "1", "--out", f.out}, "combine: unknown option --pages"},
      {{"combine", f.a, missing, "--out", f.out}, "combine: " + missing + ": No such file or directory"},
      {{"combine", f.a, f.text, "--out", f.out}, "combine: " + f.text + ": the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      // extract
      {{"extract"}, "extract: missing file"},
      {{"extract", "--pages", "1", "--out", f.out}, "extract: missing file"},
      {{"extract", f.a, "--pages", "1"}, "extract: missing --out"},
      {{"extract", f.a, "--out", f.out}, "extract: missing --pages"},
      {{"extract", f.a, "--out", f.out, "--pages"}, "extract: --pages needs a value"},
      {{"extract", f.a, "--out", f.out, "--pages", "x"}, "extract: bad page number x"},
      {{"extract", f.a, "--out", f.out, "--pages", "2-1"}, "extract: bad page range 2-1: it ends before it starts"},
      {{"extract", f.a, "--out", f.out, "--pages", "1", "--every", "2"}, "extract: unknown option --every"},
      {{"extract", missing, "--out", f.out, "--pages", "1"}, "extract: " + missing + ": No such file or directory"},
      {{"extract", f.text, "--out", f.out, "--pages", "1"}, "extract: " + f.text + ": the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {{"extract", f.a, "--out", f.out, "--pages", "1,9"},
       "extract: --pages: page 9 does not exist; the document has 3 pages\n"},
      {{"extract", f.a, "--out", f.out, "--pages", "4-"},
       "extract: --pages: page 4 does not exist; the document has 3 pages\n"},
      {{"extract", f.a, "--pages", "1", "--out", f.dir.path() + "/"},
       "extract: --out " + f.dir.path() + "/ is a folder; name the file to write\n"},
      {{"extract", f.a, "--pages", "1", "--out", f.out, "--out", f.dir.file("h.pdf")},
       "extract: --out may only be supplied once\n"},
      {{"extract", f.a, "--pages", "1", "--out", "-"},
       "extract: --out -: `-` would be standard input or output, which this command does not read or write; "
       "write `./-` for a file of that name\n"},
  };
  for (const Case& c : cases) {
    const auto result = testing::run(c.words);
    EXPECT_EQ(result.code, 1) << c.message;
    EXPECT_TRUE(result.err.starts_with("vexa-cli: " + c.message)) << c.message << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.message;
  }
  // No refused run wrote anything.
  EXPECT_FALSE(std::filesystem::exists(f.out));
  // The three are a.pdf, b.pdf and note.txt. A "parts" folder made before the page numbers were
  // checked, or a leftover temporary file, would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 3);
}

// Seven pages cut every 3 give 1-3, 4-6 and a shorter last part of page 7, whose name holds a
// single number instead of a range.
TEST(AssembleCommands, SplitWritesNamedPartsAndPrintsTheirPaths) {
  testing::TempDir dir;
  const std::string in = dir.file("report.pdf");
  testing::write_file(in, assemble_pages_pdf("P", 7));
  const std::string folder = dir.file("parts/deeper");  // made with its parent
  const auto result = testing::run({"split", in, "--every", "3", "--out-dir", folder});
  // An ASSERT, since the checks below read files that exist only if the command succeeded.
  ASSERT_EQ(result.code, 0) << result.err;
  const std::vector<std::string> names = {"report-p1-3.pdf", "report-p4-6.pdf", "report-p7.pdf"};
  std::string printed;
  // The paths are expected in page order, one to a line, with the folder spelled as it was given.
  for (const auto& name : names) printed += folder + "/" + name + "\n";
  EXPECT_EQ(result.out, printed);
  EXPECT_EQ(page_texts(folder + "/" + names[0]), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(page_texts(folder + "/" + names[1]), (std::vector<std::string>{"P4", "P5", "P6"}));
  EXPECT_EQ(page_texts(folder + "/" + names[2]), (std::vector<std::string>{"P7"}));

  // Before the first page only: one part with every page.
  const auto whole = testing::run({"split", in, "--before", "1", "--out-dir", folder});
  // This run shares the folder with the first one, but the name report-p1-7.pdf is still free
  // there, so no number is added to it.
  ASSERT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(whole.out, folder + "/report-p1-7.pdf\n");
  EXPECT_EQ(page_texts(folder + "/report-p1-7.pdf").size(), 7u);

  // A range open at its end cuts before each page to the last.
  const std::string tail = dir.file("tail");
  // With 7 pages, "6-" stands for 6 and 7. Cutting before each of them leaves 1-5, 6 and 7.
  const auto each = testing::run({"split", in, "--before", "6-", "--out-dir", tail});
  ASSERT_EQ(each.code, 0) << each.err;
  EXPECT_EQ(each.out, tail + "/report-p1-5.pdf\n" + tail + "/report-p6.pdf\n" + tail + "/report-p7.pdf\n");
}

// A file already in the folder is never replaced: the part takes the next
// free name beside it, and standard error says so.
TEST(AssembleCommands, SplitKeepsFilesAlreadyInTheFolder) {
  testing::TempDir dir;
  const std::string in = dir.file("report.pdf");
  testing::write_file(in, assemble_pages_pdf("P", 3));
  const std::string folder = dir.file("parts");
  std::filesystem::create_directories(folder);
  // Cutting before page 2 of 3 wants the names report-p1.pdf and report-p2-3.pdf. The first is
  // taken, and so is its "(2)" form, so that part has to go on to "(3)".
  testing::write_file(folder + "/report-p1.pdf", "mine");
  testing::write_file(folder + "/report-p1 (2).pdf", "mine too");
  // The link leads to the input itself. A command that wrote through it would destroy the document
  // being split, which is why the input's pages are read again below.
  std::filesystem::create_symlink(in, folder + "/report-p2-3.pdf");

  const auto result = testing::run({"split", in, "--before", "2", "--out-dir", folder});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, folder + "/report-p1 (3).pdf\n" + folder + "/report-p2-3 (2).pdf\n");
  // The notice names the wanted file and the one written; the taken "(2)" in between is not
  // mentioned.
  EXPECT_EQ(result.err, "vexa-cli: split: " + folder +
                            "/report-p1.pdf exists already; the part was written as " + folder +
                            "/report-p1 (3).pdf\n" + "vexa-cli: split: " + folder +
                            "/report-p2-3.pdf exists already; the part was written as " + folder +
                            "/report-p2-3 (2).pdf\n");
  EXPECT_EQ(testing::read_file(folder + "/report-p1.pdf"), "mine");
  EXPECT_EQ(testing::read_file(folder + "/report-p1 (2).pdf"), "mine too");
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/report-p2-3.pdf"));
  EXPECT_EQ(page_texts(in), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(page_texts(folder + "/report-p1 (3).pdf"), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(page_texts(folder + "/report-p2-3 (2).pdf"), (std::vector<std::string>{"P2", "P3"}));
}

// More parts than one batch of files writes at once, with names taken in
// the first batch and in the second: every part lands, in order, beside
// the files kept, and no temporary file is left.
TEST(AssembleCommands, SplitIntoManyPartsKeepsOrderAndTakenNames) {
  testing::TempDir dir;
  const std::string in = dir.file("r.pdf");
  // Has to stay larger than one batch, with page 66 beyond the first batch. Otherwise the test
  // would still pass without ever crossing from one batch to the next.
  constexpr std::size_t kPages = 70;
  testing::write_file(in, assemble_pages_pdf("P", kPages));
  const std::string folder = dir.file("parts");
  std::filesystem::create_directories(folder);
  // Page 2 finds one name taken and page 66 finds two, so the search for a free name is tried at
  // different depths.
  for (const char* taken : {"r-p2.pdf", "r-p66.pdf", "r-p66 (2).pdf"}) testing::write_file(folder + "/" + taken, "mine");

  const auto result = testing::run({"split", in, "--every", "1", "--out-dir", folder});
  ASSERT_EQ(result.code, 0) << result.err;
  std::string printed;
  for (std::size_t page = 1; page <= kPages; ++page) {
    // One taken name leads to "(2)" and two lead to "(3)"; the other 68 parts keep their plain
    // names.
    const std::string suffix = page == 2 ? " (2)" : page == 66 ? " (3)" : "";
    printed += fmt::format("{}/r-p{}{}.pdf\n", folder, page, suffix);
  }
  EXPECT_EQ(result.out, printed);
  EXPECT_EQ(result.err, "vexa-cli: split: " + folder + "/r-p2.pdf exists already; the part was written as " +
                            folder + "/r-p2 (2).pdf\n" + "vexa-cli: split: " + folder +
                            "/r-p66.pdf exists already; the part was written as " + folder + "/r-p66 (3).pdf\n");
  // 70 parts and the 3 files put there beforehand make 73; a temporary file left behind would make
  // more. The cast matches the signed type that std::distance returns.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), static_cast<long>(kPages + 3));
  EXPECT_EQ(testing::read_file(folder + "/r-p66 (2).pdf"), "mine");
  EXPECT_EQ(page_texts(folder + "/r-p2 (2).pdf"), (std::vector<std::string>{"P2"}));
  EXPECT_EQ(page_texts(folder + "/r-p65.pdf"), (std::vector<std::string>{"P65"}));
  EXPECT_EQ(page_texts(folder + "/r-p66 (3).pdf"), (std::vector<std::string>{"P66"}));
  EXPECT_EQ(page_texts(folder + "/r-p70.pdf"), (std::vector<std::string>{"P70"}));
}

// A part that cannot be written stops the split: the parts before it stay
// and are named, it and the later parts leave nothing behind.
TEST(AssembleCommands, SplitStopsAtThePartThatFails) {
  testing::TempDir dir;
  const std::string in = dir.file("r.pdf");
  // The long text on page 2 makes its part exceed the 16384-byte limit set below, while the parts
  // of the two short pages stay under it.
  testing::write_file(in, vexa::testing::text_pages({"P1", std::string(30000, 'x'), "P3"}));
  const std::string folder = dir.file("parts");
  std::filesystem::create_directories(folder);
  // Declared outside the block so that the result outlives the limit and is checked after it.
  testing::Run result;
  {
    // A file size limit that the small parts fit and the large one does not.
    const vexa::testing::FileSizeLimit small(16384);
    // Without a working limit the split would simply succeed, and the checks below would blame the
    // command for it.
    ASSERT_TRUE(small.active());
    result = testing::run({"split", in, "--every", "1", "--out-dir", folder});
  }
  EXPECT_EQ(result.code, 1);
  // Standard output lists finished parts only, so a script reading it never gets the path of the
  // part that failed.
  EXPECT_EQ(result.out, folder + "/r-p1.pdf\n");
  EXPECT_EQ(result.err, "vexa-cli: " + folder + "/r-p2.pdf: File too large\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // An exact list, so it rules out a truncated r-p2.pdf, a later r-p3.pdf and temporary files at
  // once.
  EXPECT_EQ(names, std::vector<std::string>{"r-p1.pdf"});
  EXPECT_EQ(page_texts(folder + "/r-p1.pdf"), (std::vector<std::string>{"P1"}));
}

// An output that names an input, by the same path, another spelling of it,
// a hard link or a symbolic link, is refused and the input keeps its bytes.
TEST(AssembleCommands, NoCommandReplacesItsInput) {
  Files f;
  // Taken before any command runs, so each case is compared with the untouched inputs.
  const std::string a_bytes = testing::read_file(f.a);
  const std::string b_bytes = testing::read_file(f.b);
  const std::string hard = f.dir.file("hard.pdf");
  const std::string soft = f.dir.file("soft.pdf");
  // A hard link has a path of its own and nothing to resolve, so comparing cleaned-up paths would
  // miss it; the two names have to be recognised as one file.
  std::filesystem::create_hard_link(f.a, hard);
  std::filesystem::create_symlink(f.a, soft);
  // Differs from f.a as a string but names the same file.
  const std::string respelt = f.dir.path() + "/./a.pdf";
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // Both paths are expected as typed. With `soft` as input and f.a as output, the message names
  // the link and not the file behind it.
  const auto over = [](const std::string& command, const std::string& out, const std::string& input) {
    return command + ": --out " + out + " is the input file " + input + "; choose another output";
  };
  // The combine row writes over the second input, so checking the first alone would not be enough.
  const std::vector<Case> cases = {
      {{"edit", f.a, "--title", "T", "--out", f.a}, over("edit", f.a, f.a)},
      {{"edit", f.a, "--out", respelt, "--full"}, over("edit", respelt, f.a)},
      {{"edit", f.a, "--delete", "1", "--out", hard}, over("edit", hard, f.a)},
      {{"edit", soft, "--out", f.a}, over("edit", f.a, soft)},
      {{"extract", f.a, "--pages", "1", "--out", hard}, over("extract", hard, f.a)},
      {{"combine", f.a, f.b, "--out", f.b}, over("combine", f.b, f.b)},
  };
  for (const Case& c : cases) {
    const auto result = testing::run(c.words);
    EXPECT_EQ(result.code, 1) << c.message;
    // The whole of standard error is compared here, not just its start, so an extra line would
    // fail the case.
    EXPECT_EQ(result.err, "vexa-cli: " + c.message + "\n");
    EXPECT_EQ(testing::read_file(f.a), a_bytes) << c.message;
    EXPECT_EQ(testing::read_file(f.b), b_bytes) << c.message;
  }
  // An output beside the inputs is written as before.
  EXPECT_EQ(testing::run({"edit", soft, "--title", "T", "--out", f.out}).code, 0);
  // The input was named through a symbolic link, which is fine as long as the output is another
  // file.
  EXPECT_EQ(page_texts(f.out), (std::vector<std::string>{"A1", "A2", "A3"}));
}

TEST(AssembleCommands, CombineAndExtractKeepTheOrderGiven) {
  Files f;
  // --out stands between the two inputs to show that an option does not disturb their order: b.pdf
  // is named first, so its pages lead.
  const auto combined = testing::run({"combine", f.b, "--out", f.out, f.a});
  ASSERT_EQ(combined.code, 0) << combined.err;
  EXPECT_EQ(combined.out, "");
  EXPECT_EQ(page_texts(f.out), (std::vector<std::string>{"B1", "B2", "A1", "A2", "A3"}));

  const std::string picked = f.dir.file("picked.pdf");
  // "3,1,1" is neither sorted nor stripped of repeats: the result has three pages, the last two
  // both copies of page 1.
  const auto extracted = testing::run({"extract", f.a, "--pages", "3,1,1", "--out", picked});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(page_texts(picked), (std::vector<std::string>{"A3", "A1", "A1"}));
}

}  // namespace
}  // namespace vexa::cli
