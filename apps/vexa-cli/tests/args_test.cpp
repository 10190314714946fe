/*
 * Checks how the program reads its command line and its files, from option words to exact error
 * text. Some tests pass a whole command to run and compare exit code, standard output and standard
 * error; others call the parsing helpers directly, without a command around them. Most
 * expectations stand in tables of cases, walked by a loop that labels a failure with its input.
 * The whole-command cases mostly name files that do not exist, so a missing-file error shows that
 * the checks before it passed. Tests that touch the disk share a fixture with a temporary folder,
 * and those that take away a folder's write permission give it back at the end.
 */
#include "args.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "run.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::Run;
using testing::run;

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Every option error and value error that the text and render commands
// report before they read their file (the file named here does not exist:
// reaching it would show its own error instead).
TEST(Args, CommandLineErrorsOfTextAndRender) {
  // The refused value is not quoted, so 0, a word, a negative number and a number too large for 64
  // bits share one message per command. 18446744073709551616 is 2 to the 64th, one more than the
  // largest value that fits.
  auto bad_page = [](std::string command) {
    return "vexa-cli: " + command + ": bad --page: expected a positive page number\n";
  };
  // Quotes the value as it was typed, so an empty value leaves nothing between "got " and the line
  // end.
  auto bad_dpi = [](std::string value) {
    return "vexa-cli: render: bad --dpi: expected a positive number of dots per inch, got " + value + "\n";
  };
  // The ending is judged on the last path component and needs a name before it: ".png" alone is
  // refused, and the dot in "out.d/page" belongs to the folder and does not count. Case does not
  // matter, as "Page.JPEG" gets past this check.
  auto bad_out = [](std::string name) {
    return "vexa-cli: render: --out " + name + ": use a .png, .jpg, .tif or .pam name\n";
  };
  // words starts with the command's name, and err is the complete standard error, line end
  // included.
  struct Case {
    Strings words;
    std::string err;
  };
  // Where several things are wrong, the expected message also fixes which check comes first: a
  // bare "render" lacks both file and --out, and reports the file. The --dpi cases mark the range
  // of a 32-bit float: 1e39 is above its largest value, about 3.4e38, and is refused, while 1e-45
  // rounds to the smallest positive one instead of to zero and so reaches the missing file.
  const std::vector<Case> cases = {
      {{"render", "x.pdf", "--out"}, "vexa-cli: render: --out needs a value\n"},
      {{"render", "x.pdf", "--out", ""}, "vexa-cli: render: --out needs a value\n"},
      {{"render", "x.pdf", "--out", "--dpi", "300"},
       "vexa-cli: render: --out needs a value and `--dpi` is another option; write `./--dpi` for a file of "
       "that "
       "name\n"},
      // "--dpi" becomes the page value and "300" a positional word.
      {{"render", "x.pdf", "--page", "--dpi", "300", "--out", "a.png"}, bad_page("render")},
      {{"render", "x.pdf", "--page", "0", "--out", "a.png"}, bad_page("render")},
      {{"render", "x.pdf", "--page", "18446744073709551616", "--out", "a.png"}, bad_page("render")},
      // A value-taking option at the end has no value, whatever it is.
      {{"render", "x.pdf", "--out", "a.png", "--page"}, "vexa-cli: render: --page needs a value\n"},
      {{"text", "x.pdf", "--password"}, "vexa-cli: text: --password needs a value\n"},
      {{"render"}, "vexa-cli: render: missing file\n"},
      {{"render", "--dpi", "300"}, "vexa-cli: render: missing file\n"},
      {{"render", "x.pdf"}, "vexa-cli: render: missing --out (.png, .jpg, .tif or .pam)\n"},
      {{"render", "x.pdf", "--dpi", "0", "--out", "a.png"}, bad_dpi("0")},
      {{"render", "x.pdf", "--dpi", "-5", "--out", "a.png"}, bad_dpi("-5")},
      {{"render", "x.pdf", "--dpi", "nan", "--out", "a.png"}, bad_dpi("nan")},
      {{"render", "x.pdf", "--dpi", "inf", "--out", "a.png"}, bad_dpi("inf")},
      {{"render", "x.pdf", "--dpi", "1e39", "--out", "a.png"}, bad_dpi("1e39")},
      {{"render", "x.pdf", "--dpi", "96dpi", "--out", "a.png"}, bad_dpi("96dpi")},
      {{"render", "x.pdf", "--dpi", "", "--out", "a.png"}, bad_dpi("")},
      {{"render", "x.pdf", "--dpi", "1e-45", "--out", "a.png"},
       "vexa-cli: render: x.pdf: No such file or directory\n"},
      {{"render", "x.pdf", "--dpi", "+72.5", "--out", "a.png"},
       "vexa-cli: render: x.pdf: No such file or directory\n"},
      {{"render", "x.pdf", "--out", "page.gif"}, bad_out("page.gif")},
      {{"render", "x.pdf", "--out", "page"}, bad_out("page")},
      {{"render", "x.pdf", "--out", "dir.png/"},
       "vexa-cli: render: --out dir.png/ is a folder; name the file to write\n"},
      {{"render", "x.pdf", "--out", ".png"}, bad_out(".png")},
      {{"render", "x.pdf", "--out", "out.d/page"}, bad_out("out.d/page")},
      {{"render", "x.pdf", "--out", "-"},
       "vexa-cli: render: --out -: `-` would be standard input or output, which this command does not read "
       "or write; write `./-` for a file of that name\n"},
      {{"render", "-", "--out", "a.png"},
       "vexa-cli: render: `-` would be standard input or output, which this command does not read or write; "
       "write `./-` for a file of that name\n"},
      {{"render", "x.pdf", "--out", "Page.JPEG"}, "vexa-cli: render: x.pdf: No such file or directory\n"},
      {{"render", "x.pdf", "--scale", "2"}, "vexa-cli: render: unknown option --scale\n"},
      {{"text", "x.pdf", "--pge", "3"}, "vexa-cli: text: unknown option --pge\n"},
      {{"text", "x.pdf", "--"}, "vexa-cli: text: unknown option --\n"},
      {{"text", "x.pdf", "--Page", "1"}, "vexa-cli: text: unknown option --Page\n"},
      {{"text"}, "vexa-cli: text: missing file\n"},
      {{"text", "--page", "2"}, "vexa-cli: text: missing file\n"},
      {{"text", "x.pdf", "--page", "0"}, bad_page("text")},
      {{"text", "x.pdf", "--page", "x"}, bad_page("text")},
      {{"text", "x.pdf", "--page", "+"}, bad_page("text")},
      {{"text", "x.pdf", "--page", "-3"}, bad_page("text")},
      {{"text", "x.pdf", "--page"}, "vexa-cli: text: --page needs a value\n"},
      // A second "--page" is refused, never passed over.
      {{"text", "x.pdf", "--page", "2", "--page", "3"}, "vexa-cli: text: --page may only be supplied once\n"},
      {{"render", "x.pdf", "--out", "a.png", "--dpi", "72", "--dpi", "96"},
       "vexa-cli: render: --dpi may only be supplied once\n"},
      // The value of another option is skipped, so "--page" there is no page.
      {{"text", "x.pdf", "--password", "--page"}, "vexa-cli: text: x.pdf: No such file or directory\n"},
      {{"text", "x.pdf", "--page", "+2"}, "vexa-cli: text: x.pdf: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    // Joins the words for the failure text, since many cases differ in one word only and the error
    // alone would not tell which one failed.
    std::string label;
    for (const auto& w : c.words) label += w + " ";
    EXPECT_EQ(r.code, 1) << label;
    // A refused command must leave standard output empty, so that a caller who pipes it gets no
    // stray text.
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

// An option's value may follow it in the same word after "=", in every
// command: each pair of word lists reads alike (the file named does not
// exist, so a command that gets past its options names it). A flag takes
// no value.
TEST(Args, OptionValuesAfterAnEqualsSign) {
  // The first list of a pair has the joined form, the second the separate words. Only the first
  // "=" splits, so --password=a=b gives the password "a=b", and nothing after "=" gives an empty
  // value, not a missing one. A value that starts with "--" meets the same path check in both
  // forms, as with --out-dir=--x. In the last two pairs the lists differ on purpose: were
  // "--page=0" read as an option, the first run would report a bad page, and were "--out=o.pdf"
  // read as one, --out would be there twice.
  const std::vector<std::pair<Strings, Strings>> alike = {
      {{"text", "x.pdf", "--password=secret"}, {"text", "x.pdf", "--password", "secret"}},
      {{"text", "x.pdf", "--page=0"}, {"text", "x.pdf", "--page", "0"}},
      {{"text", "x.pdf", "--password="}, {"text", "x.pdf", "--password", ""}},
      {{"info", "x.pdf", "--password=a=b"}, {"info", "x.pdf", "--password", "a=b"}},
      {{"audit", "x.pdf", "--password=s"}, {"audit", "x.pdf", "--password", "s"}},
      {{"render", "x.pdf", "--page=2", "--dpi=0", "--out=a.png"}, {"render", "x.pdf", "--page", "2", "--dpi", "0", "--out", "a.png"}},
      {{"render", "x.pdf", "--out=page.gif"}, {"render", "x.pdf", "--out", "page.gif"}},
      {{"render", "x.pdf", "--out="}, {"render", "x.pdf", "--out", ""}},
      {{"edit", "x.pdf", "--out=o.pdf", "--rotate=1:45"}, {"edit", "x.pdf", "--out", "o.pdf", "--rotate", "1:45"}},
      {{"edit", "x.pdf", "--title=T", "--out=o.pdf"}, {"edit", "x.pdf", "--title", "T", "--out", "o.pdf"}},
      {{"extract", "x.pdf", "--pages=0", "--out=o.pdf"}, {"extract", "x.pdf", "--pages", "0", "--out", "o.pdf"}},
      {{"split", "x.pdf", "--every=0"}, {"split", "x.pdf", "--every", "0"}},
      {{"combine", "a.pdf", "b.pdf", "--out=o.pdf"}, {"combine", "a.pdf", "b.pdf", "--out", "o.pdf"}},
      {{"check", "x.pdf", "--timeout=0"}, {"check", "x.pdf", "--timeout", "0"}},
      {{"check", "x.pdf", "--dpi=nan"}, {"check", "x.pdf", "--dpi", "nan"}},
      {{"batch", "x.pdf", "--steps=convert", "--out-dir=--x"}, {"batch", "x.pdf", "--steps", "convert", "--out-dir", "--x"}},
      {{"run", "--script=missing.json"}, {"run", "--script", "missing.json"}},
      {{"ocr-tables", "x.pdf", "--format=csv", "--out-dir=o"}, {"ocr-tables", "x.pdf", "--format", "csv", "--out-dir", "o"}},
      {{"ui", "--control=missing-control"}, {"ui", "--control", "missing-control"}},
      // The word after a value-taking option is its value, "=" and all.
      {{"text", "x.pdf", "--password", "--page=0"}, {"text", "x.pdf", "--password", "x"}},
      {{"edit", "x.pdf", "--title", "--out=o.pdf", "--out", "p.pdf"}, {"edit", "x.pdf", "--out", "p.pdf"}},
  };
  for (const auto& [joined, apart] : alike) {
    std::string label;
    for (const auto& w : joined) label += w + " ";
    const testing::Run a = run(joined);
    const testing::Run b = run(apart);
    EXPECT_EQ(a.code, b.code) << label;
    EXPECT_EQ(a.err, b.err) << label;
    // Equal errors alone would also hold if both forms were turned away as unknown, so that
    // outcome is ruled out here. Checking one run is enough, because the line before compares the
    // two texts.
    EXPECT_EQ(a.err.find("unknown option"), std::string::npos) << label << a.err;
  }
  // Words that must fail because of what follows "=" or because of the name before it.
  struct Refused {
    Strings words;
    std::string err;
  };
  // A flag is refused as soon as it carries a value, whatever that value says. A misspelled name
  // is reported as the whole word, "=" and value included, since it matches no entry whose value
  // could be split off.
  for (const Refused& c : std::vector<Refused>{
           {{"edit", "x.pdf", "--out", "o.pdf", "--full=yes"}, "vexa-cli: edit: --full takes no value\n"},
           {{"run", "--script", "s.json", "--report=1"}, "vexa-cli: run: --report takes no value\n"},
           {{"text", "x.pdf", "--pasword=secret"}, "vexa-cli: text: unknown option --pasword=secret\n"},
       }) {
    const testing::Run r = run(c.words);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// Calls check_options with one command's table and no command behind it. The texts therefore lack
// the "vexa-cli: " in front and the line end that the tests through run expect.
TEST(Args, CheckOptionsAgainstTables) {
  // The words here leave out the command's name, which is passed on its own and only appears in
  // front of the message.
  struct Case {
    std::string command;
    OptionTable table;
    Strings words;
    std::string error;  // empty: passes
  };
  // The cases also fix which rule wins. In "--root a x --root" the second --root has no value, yet
  // the repetition is what gets reported; in "--root --root" the second word is taken as the value
  // of the first, so it is a bad directory and no repetition. Only two dashes make a word look
  // like an option: "-x" passes as a value and as a file name. A lone "-" is refused where a path
  // is expected but is an ordinary password.
  const std::vector<Case> cases = {
      {"run", options::run, {"--root", "a", "--root", "b"}, "run: --root may only be supplied once"},
      {"run", options::run, {"--root", "a", "x", "--root"}, "run: --root may only be supplied once"},
      {"run", options::run, {"--root", "--x"}, "run: --root needs a directory value"},
      {"run", options::run, {"tool", "--root"}, "run: --root needs a directory value"},
      {"run", options::run, {"--root", ""}, "run: --root needs a directory value"},
      {"run", options::run, {"--root", "--root"}, "run: --root needs a directory value"},
      {"run", options::run, {"--root", "-x"}, ""},
      // "-" would be a standard stream: refused as a path and as a file.
      {"run", options::run, {"--root", "-"}, std::string("run: --root -: ") + std::string(kNoStandardStreams)},
      {"info", options::info, {"-x", "-", "a.pdf"}, std::string("info: ") + std::string(kNoStandardStreams)},
      // An option given twice is refused, whatever its values; a zone may
      // be given several times.
      {"extract", options::extract, {"--out", "g.pdf", "--out", "h.pdf"}, "extract: --out may only be supplied once"},
      {"combine", options::combine, {"a.pdf", "b.pdf", "--out", "g.pdf", "--out", "g.pdf"},
       "combine: --out may only be supplied once"},
      {"batch", options::batch, {"--recursive", "--recursive"}, "batch: --recursive may only be supplied once"},
      {"ocr-tables", options::ocr_tables, {"--table-zone", "1,2,3,4", "--table-zone", "5,6,7,8"}, ""},
      {"text", options::text, {"--password", "-", "a.pdf"}, ""},
      {"run", options::run, {"--report", "--script", "s.json"}, ""},
      {"run", options::run, {"--report", "--script"}, "run: --script needs a value"},
      {"run", options::run, {"--out", "-o"}, ""},
      // Tables without "--root" treat it as any unknown option.
      {"render", options::render, {"--root", "a", "--root", "b"}, "render: unknown option --root"},
      {"check",
       options::check,
       {"a.pdf", "--json", "--dpi"},
       "check: --json needs a value and `--dpi` is another option; write `./--dpi` for a file of that name"},
      // Other options take whatever follows, even another option, but not
      // nothing.
      {"check", options::check, {"--timeout", "--dpi"}, ""},
      {"check", options::check, {"--dpi"}, "check: --dpi needs a value"},
      {"audit", options::audit, {"a.pdf", "--password"}, "audit: --password needs a value"},
      {"check-one", options::check_one, {"--edit", "--dpi", "36", "a.pdf"}, ""},
      {"check-one", options::check_one, {"--edit", "--bogus"}, "check-one: unknown option --bogus"},
      {"batch", options::batch, {"--recursive", "--stop-on-error", "--ocr-all-pages", "--steps", "ocr"}, ""},
      {"ocr-tables",
       options::ocr_tables,
       {"--table-zone", "1,2,3,4", "--no-dictionary", "--report", "r.json"},
       ""},
      {"ui",
       options::ui,
       {"--control", "--out"},
       "ui: --control needs a value and `--out` is another option; write `./--out` for a file of that name"},
      {"split", options::split, {"--out-dir"}, "split: --out-dir needs a value"},
      {"mcp", options::mcp, {"--compact", "--root", "d"}, ""},
      {"info", options::info, {"-x", "a.pdf"}, ""},
  };
  for (const auto& c : cases) {
    auto result = check_options(c.command, c.words, c.table);
    if (c.error.empty()) {
      // The error is only asked for when there is one; a result that passed has none to read.
      EXPECT_TRUE(result) << c.command << ": " << (result ? "" : result.error().text());
    } else {
      // ASSERT leaves the test at once, because the next line reads an error that a passing result
      // does not hold.
      ASSERT_FALSE(result) << c.error;
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

// These helpers only sort words and report nothing: an unknown option is dropped and the word
// after it stays positional, since nothing says it takes a value. Refusing bad words is left to
// check_options.
TEST(Args, PositionalWordsAndOptionValues) {
  struct Case {
    OptionTable table;
    Strings words;
    Strings positional;
  };
  // The table decides what is swallowed. For render, --page takes "--dpi" as its value, which
  // leaves "300" positional; for check-one, --edit is a flag, so "f.pdf" after it remains a file.
  const std::vector<Case> cases = {
      {options::render, {"--page", "--dpi", "300", "--out", "a.png", "x.pdf"}, {"300", "x.pdf"}},
      {options::render, {"a", "--password", "--out", "b"}, {"a", "b"}},
      {options::render, {"-", "-x", "", "--unknown", "y"}, {"-", "-x", "", "y"}},
      {options::check_one, {"--edit", "f.pdf", "--dpi", "36"}, {"f.pdf"}},
      {options::render, {"x.pdf", "--out"}, {"x.pdf"}},
  };
  for (const auto& c : cases) EXPECT_EQ(positional_args(c.words, c.table), c.positional);

  const Strings words = {"x.pdf", "--page", "3", "--page", "4", "--out"};
  // The first occurrence wins, so 3 is found and not 4.
  EXPECT_EQ(option_value(words, "--page"), "3");
  // An option at the very end has no value and gives the same answer as one that is absent, so a
  // caller cannot tell the two apart from this result.
  EXPECT_EQ(option_value(words, "--out"), std::nullopt);
  EXPECT_EQ(option_value(words, "--dpi"), std::nullopt);
  // A later occurrence without a value does not undo the one found first.
  EXPECT_EQ(option_value(Strings{"--out", "a", "--out"}, "--out"), "a");

  // Options that name a path refuse a missing value, an empty one and one that starts with "--";
  // other options pass with anything, even with no value at all. A "-" passes here too, although
  // check_options refuses it for --root with its own message, so true does not mean that the whole
  // option is accepted.
  EXPECT_FALSE(path_value_ok("--out", std::nullopt));
  EXPECT_FALSE(path_value_ok("--json", ""));
  EXPECT_FALSE(path_value_ok("--control", "--x"));
  EXPECT_TRUE(path_value_ok("--script", "-"));
  EXPECT_TRUE(path_value_ok("--out-dir", "-x"));
  EXPECT_TRUE(path_value_ok("--page", std::nullopt));
  EXPECT_TRUE(path_value_ok("--dpi", "--out"));
}

// The text counts pages from 1 and the result from 0, so "1,3,5-8" gives 0, 2, 4, 5, 6, 7. Order
// and repetitions are kept: "5,5" gives 4 twice and "3-3,1" gives 2 before 0.
TEST(Args, PageLists) {
  using Pages = std::vector<std::uint64_t>;
  struct Case {
    std::string text;
    Pages pages;
    // An empty error means the text must parse; pages is compared only then.
    std::string error;
  };
  // A message quotes the piece at fault and not the whole list, so "1,,2" ends in an empty
  // quotation. A zero or an unreadable end makes the whole range a bad number ("0-3"), while two
  // good numbers in the wrong order get the range message ("3-1"). The limit on one range is
  // checked against its ends, so a range up to the largest 64-bit number is refused like one that
  // is a single page too long.
  const std::vector<Case> cases = {
      {"1,3,5-8", {0, 2, 4, 5, 6, 7}, ""},
      {" 2 , 5-6 ", {1, 4, 5}, ""},
      {"5,5", {4, 4}, ""},
      {"3-3,1", {2, 0}, ""},
      {"+4, 2 - +3", {3, 1, 2}, ""},
      // Unicode white space around pieces: no-break space, em space, tab.
      {"\u00A07\u2003,\t8", {6, 7}, ""},
      {"3-1", {}, "bad page range 3-1: it ends before it starts"},
      {"0", {}, "bad page number 0"},
      {"0-3", {}, "bad page number 0-3"},
      {"", {}, "bad page number "},
      {"1,,2", {}, "bad page number "},
      {"1,", {}, "bad page number "},
      {"+", {}, "bad page number +"},
      {"-", {}, "bad page number -"},
      {"-5", {}, "bad page number -5"},
      // A range without an end stands for its first page until the count is
      // known (see OpenRangesRunToTheLastPage).
      {"5-", {4}, ""},
      {"0-", {}, "bad page number 0-"},
      {"1-2-3", {}, "bad page number 1-2-3"},
      {"x", {}, "bad page number x"},
      {"1.5", {}, "bad page number 1.5"},
      {"++1", {}, "bad page number ++1"},
      {"18446744073709551616", {}, "bad page number 18446744073709551616"},
      {"1-1000001", {}, "bad page range 1-1000001: more than 1000000 pages"},
      {"1-18446744073709551615", {}, "bad page range 1-18446744073709551615: more than 1000000 pages"},
  };
  for (const auto& c : cases) {
    auto result = parse_page_list(c.text);
    if (c.error.empty()) {
      // Stops here on a failure, since the next line reads the value.
      ASSERT_TRUE(result) << c.text << ": " << result.error();
      EXPECT_EQ(*result, c.pages) << c.text;
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
  // The limit itself is allowed: one million pages pass, and the last index is 999999 because
  // results count from 0.
  auto largest = parse_page_list("1-1000000");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 1'000'000u);
  EXPECT_EQ(largest->back(), 999'999u);
  // The largest numbers, also as a range that ends at the largest.
  auto top = parse_page_list("18446744073709551615,18446744073709551614-18446744073709551615");
  // A loop that counted up to and including the largest 64-bit number would wrap to 0 and never
  // end. The range of two pages here must give exactly two indexes, each one less than its page
  // number.
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (Pages{18446744073709551614u, 18446744073709551613u, 18446744073709551614u}));

  // Many large ranges together stop at the list limit before allocating
  // for all of them.
  std::string many = "1-1000000";
  // Each range is within its own limit, but eleven of them make 11000000 pages, over the 10000000
  // allowed for a list.
  for (int i = 0; i < 10; ++i) many += ",1-1000000";
  EXPECT_EQ(parse_page_list(many).error(), "bad page list: more than 10000000 pages");
}

// With a page count as second argument, "N-" is filled up to that count: "350-" in 352 pages gives
// the indexes 349, 350 and 351.
TEST(Args, OpenRangesRunToTheLastPage) {
  EXPECT_EQ(parse_page_list("350-", 352), (std::vector<std::uint64_t>{349, 350, 351}));
  EXPECT_EQ(parse_page_list("2, 4 -", 5), (std::vector<std::uint64_t>{1, 3, 4}));
  // One past the end keeps its first page, which the command refuses.
  EXPECT_EQ(parse_page_list("7-", 5), (std::vector<std::uint64_t>{6}));
  // The limit on one range also holds after the end is filled in: 1 to 1000001 is one page too
  // many. The message still quotes the range as it was typed, without the count.
  EXPECT_EQ(parse_page_list("1-", 1'000'001).error(), "bad page range 1-: more than 1000000 pages");
}

// The stem is the last component up to its last dot, unless that dot is the first character:
// ".hidden" stays whole, while "..foo" is cut at its second dot and leaves ".". A trailing "/" or
// "/." is ignored, so "a/b/." gives "b". Paths that end in ".." and the bare root come back
// unchanged. A byte that is not UTF-8 becomes the replacement character, and one in a folder's
// name has no effect on the stem.
TEST(Args, FileStems) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/report.pdf", "report"},
      {"x.tar.gz", "x.tar"},
      {".hidden", ".hidden"},
      {"dir/.hidden", ".hidden"},
      {"..foo", "."},
      {"foo.", "foo"},
      {"plain", "plain"},
      {"dir/", "dir"},
      {"a/b/.", "b"},
      {"/", "/"},
      {"a/..", "a/.."},
      {"..", ".."},
      {".", "."},
      {"", ""},
      {"\xff.pdf", "\uFFFD"},
      {"d\xff/n.pdf", "n"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(file_stem(path), stem) << path;
}

// Gives each test its own empty folder. The leading "::" is needed for the test library's names,
// because "testing" alone means this program's own namespace here.
class ArgsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep apart test programs that run at the same time and
    // tests within one program.
    dir_ = fs::temp_directory_path() / ("vexa-args-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a run that broke off may have left a folder of this name; its
    // files would upset tests that count entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The steps share one folder and their order matters: the count of entries has to come before the
// empty and the huge file are made.
TEST_F(ArgsFiles, ReadAndWriteWholeFiles) {
  const std::string path = (dir_ / "out.bin").string();
  // The second content is far shorter than the first, so a write that did not cut the old file
  // would leave a tail and fail the comparison.
  const std::vector<std::uint8_t> first(200'000, 7), second = {1, 2, 3};
  ASSERT_TRUE(write_output(path, first));
  auto read = read_input(path);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)->copy(), first);
  // Replacing leaves only the new bytes and no temporary file beside them.
  ASSERT_TRUE(write_output(path, second));
  EXPECT_EQ(read_input(path).value()->copy(), second);
  // Counts the folder's entries; the single one allowed is the output itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  const std::string empty = (dir_ / "empty").string();
  // Opening and closing creates a file of zero bytes, which must read as empty data and not as an
  // error.
  std::ofstream(empty).close();
  EXPECT_TRUE(read_input(empty).value()->empty());

  const std::string missing = (dir_ / "missing.pdf").string();
  // The reason is taken from the system's own text for the error code, so the test does not depend
  // on one platform's wording.
  EXPECT_EQ(read_input(missing).error().text(), missing + ": " + std::generic_category().message(ENOENT));
  EXPECT_EQ(read_input(dir_.string()).error().text(),
            dir_.string() + ": " + std::generic_category().message(EISDIR));
  // A file beyond the input limit is refused before it is read (a sparse
  // file takes no room).
  const std::string huge = (dir_ / "huge.pdf").string();
  std::ofstream(huge).close();
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(huge, kMaxInputBytes + 1);
  EXPECT_EQ(read_input(huge).error().text(), huge + ": files larger than 4 GiB are not read");

  // Missing parent folders are not made by the write. Only the path in front is compared, and the
  // reason after it is left open.
  const std::string nowhere = (dir_ / "no" / "such" / "out.png").string();
  auto failed = write_output(nowhere, second);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with(nowhere + ": ")) << failed.error().text();
}

// An output path that cannot be written where it is named is refused by
// every command before it reads its input (which does not exist here, so
// that reaching it would show its own error): the command, the option and
// the folder named.
// A device or a pipe at the output's name is written straight, whatever
// its folder allows, as the terminal or /dev/null is.
TEST_F(ArgsFiles, APipeAtTheOutputNameNeedsNoWritableFolder) {
  const std::string d = dir_.string();
  fs::create_directory(d + "/ro");
  // The pipe has to be made before the folder loses its write permission. Nobody reads from it, so
  // a check that opened it for writing in the plain way would wait forever.
  ASSERT_EQ(::mkfifo((d + "/ro/pipe").c_str(), 0600), 0);
  // Read and search permission stay, so names inside can still be looked up while new ones cannot
  // be made. This holds for an ordinary user; root is not bound by these bits.
  fs::permissions(d + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(refuse_unwritable_output("render", "--out", d + "/ro/pipe", std::nullopt));
  // The same folder with a name that does not exist yet is refused, which shows that the pipe
  // passed because of its kind and not because the folder was let through.
  EXPECT_FALSE(refuse_unwritable_output("render", "--out", d + "/ro/x.png", std::nullopt));
  // TearDown could not delete the pipe from a folder without write permission.
  fs::permissions(d + "/ro", fs::perms::owner_all);
}

// Sets up three kinds of unusable folder: one that does not exist, one without write permission
// and a plain file used as a folder. Each has its own message.
TEST_F(ArgsFiles, OutputFoldersAreCheckedBeforeAnyWork) {
  const std::string d = dir_.string();
  const std::string in = d + "/missing-input.pdf";
  fs::create_directory(d + "/ro");
  fs::permissions(d + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream(d + "/file").close();
  const std::string nodir = d + "/nodir";
  struct Case {
    Strings words;
    std::string err;
  };
  // Names the direct parent of the output even if more is missing above it: for "nodir/a/x.png"
  // that is "nodir/a". With --root the output and its folder appear as typed, without the root in
  // front.
  const auto missing = [&](std::string_view head, const std::string& out) {
    return fmt::format("vexa-cli: {} {}: the folder {} does not exist\n", head, out,
                       fs::path(out).parent_path().string());
  };
  // The folder is passed separately because it need not be the direct parent. For --out-dir
  // ro/parts/a the command would make the missing levels, so the blame falls on "ro", the nearest
  // one that exists.
  const auto read_only = [&](std::string_view head, const std::string& out, const std::string& folder) {
    return fmt::format("vexa-cli: {} {}: the folder {} cannot be written\n", head, out, folder);
  };
  const std::vector<Case> cases = {
      {{"extract", in, "--pages", "1", "--out", nodir + "/x.pdf"}, missing("extract: --out", nodir + "/x.pdf")},
      {{"extract", in, "--pages", "1", "--out", d + "/ro/x.pdf"}, read_only("extract: --out", d + "/ro/x.pdf", d + "/ro")},
      {{"extract", in, "--pages", "1", "--out", d + "/file/x.pdf"},
       "vexa-cli: extract: --out " + d + "/file/x.pdf: " + d + "/file is not a folder\n"},
      {{"edit", in, "--rotate", "1:90", "--out", nodir + "/x.pdf"}, missing("edit: --out", nodir + "/x.pdf")},
      {{"edit", in, "--out", d + "/ro/x.pdf"}, read_only("edit: --out", d + "/ro/x.pdf", d + "/ro")},
      {{"render", in, "--out", nodir + "/a/x.png"}, missing("render: --out", nodir + "/a/x.png")},
      {{"render", in, "--out", d + "/ro/x.png"}, read_only("render: --out", d + "/ro/x.png", d + "/ro")},
      {{"combine", in, in, "--out", nodir + "/x.pdf"}, missing("combine: --out", nodir + "/x.pdf")},
      {{"check", in, "--json", nodir + "/r.json"}, missing("check: --json", nodir + "/r.json")},
      {{"run", "--script", in, "--out", nodir + "/x.png"}, missing("run: --out", nodir + "/x.png")},
      {{"run", "--root", d, "--script", in, "--out", "nodir/x.png"}, missing("run: --out", "nodir/x.png")},
      {{"run", "--root", d, "--script", in, "--out", "ro/x.png"}, read_only("run: --out", "ro/x.png", "ro")},
      {{"ui", "--control", in, "--out", nodir + "/shot.png"}, missing("ui: --out", nodir + "/shot.png")},
      // A folder the command makes (with its missing parents) is refused
      // when the nearest folder that exists cannot be written.
      {{"split", in, "--every", "1", "--out-dir", d + "/ro/parts/a"},
       read_only("split: --out-dir", d + "/ro/parts/a", d + "/ro")},
      {{"split", in, "--every", "1", "--out-dir", d + "/file/parts"},
       "vexa-cli: split: --out-dir " + d + "/file/parts: " + d + "/file is not a folder\n"},
      {{"batch", in, "--steps", "optimize", "--out-dir", d + "/ro/out"},
       read_only("batch: --out-dir", d + "/ro/out", d + "/ro")},
      {{"ocr-tables", in, "--out-dir", d + "/ro"}, read_only("ocr-tables: --out-dir", d + "/ro", d + "/ro")},
      {{"ocr-tables", in, "--out-dir", d + "/tables", "--report", nodir + "/r.json"},
       missing("ocr-tables: --report", nodir + "/r.json")},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& w : c.words) label += w + " ";
    const testing::Run r = run(c.words);
    EXPECT_EQ(r.code, 1) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.out, "") << label;
  }
  // Nothing was made on the way.
  EXPECT_FALSE(fs::exists(nodir));
  // The tables folder could have been made, but the report's folder is missing in the same
  // command. Its absence shows that both outputs are checked before either is prepared.
  EXPECT_FALSE(fs::exists(d + "/tables"));
  EXPECT_TRUE(fs::is_empty(d + "/ro"));
  // Gives the write permission back before TearDown clears the tree; a file left inside by a
  // failed case could not be deleted otherwise.
  fs::permissions(d + "/ro", fs::perms::owner_all);
}

}  // namespace
}  // namespace vexa::cli
