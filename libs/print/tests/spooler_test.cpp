// The printer access: lp's arguments and replies, the stand-in spoolers of
// tests/data/spooler put first on PATH, the lpstat and lpoptions listings
// and the PPD option blocks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "print/printer_options.hpp"
#include "print/quarn/job.hpp"
#include "print/quarn/log.hpp"
#include "print/quarn/ppd.hpp"
#include "print/quarn/printers.hpp"
#include "print/submit.hpp"
#include "vexa_test_paths.hpp"

namespace vexa::quarn_print {
namespace {

using Args = std::vector<std::string>;

}  // namespace

// gtest finds PrintTo by argument-dependent lookup, which does not look into unnamed namespaces;
// that is why the unnamed namespace is closed before these two functions and opened again after
// them.
void PrintTo(const Printer& p, std::ostream* os) {
  *os << "{" << p.name << ", " << p.description << ", " << p.is_default << "}";
}
void PrintTo(const PrinterOption& o, std::ostream* os) {
  *os << "{" << o.key << ", " << o.label << ", " << o.group << ", default " << o.default_choice << ", choices";
  for (const auto& c : o.choices) *os << " " << c.key << "/" << c.label;
  *os << "}";
}

namespace {
using namespace std::chrono_literals;

const std::string kSpoolers = std::string(VEXA_TEST_DATA) + "/spooler/";

// PATH with one stand-in folder first, restored afterwards.
class StandIn {
 public:
  // The old value is copied into a string at once, because the pointer from getenv may not outlive
  // the setenv below. An unset PATH is kept as an empty string.
  explicit StandIn(const std::string& folder) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    // The folder without programs stands alone: the host's own would be found.
    const std::string rest = folder == "none" ? "" : ":/usr/bin:/bin";
    setenv("PATH", (kSpoolers + folder + rest).c_str(), 1);
  }
  // Runs on an early return from a failed ASSERT as well, so later tests do not inherit the
  // folder.
  ~StandIn() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(JobArguments, AreSeparateWordsInTheirOrder) {
  JobOptions plain;
  // Copies are clamped to the range 1 to 999: 0 becomes "1" here, 1000 becomes "999" further down,
  // and 999 stays.
  plain.copies = 0;
  EXPECT_EQ(job_arguments(plain), (Args{"-n", "1", "-t", "", "-o", "collate=false", "-o", "fit-to-page=false"}));

  JobOptions full;
  full.printer = "Office";
  full.copies = 1000;
  // The title stays one argument with its spaces and semicolon intact; nothing in it is split or
  // quoted.
  full.title = "report; rm -rf /.pdf";
  full.collate = true;
  full.sides = Sides::TwoSidedShortEdge;
  full.monochrome = true;
  full.fit_to_page = true;
  // What survives shows the rules: a key and value of 64 characters pass and a value of 65 does
  // not, and an empty key or a value with a space, a slash or an equals sign is dropped. PageSize
  // is left out too, while lower-case duplex is kept. The key "-d" does not become an option of
  // lp, because it is joined to its value as "-d=x" behind an "-o".
  full.options = {{"media", "A4"},   {"PageSize", "A4"},   {"Resolution", "600dpi"},
                  {"key", "a b"},    {"", "x"},            {std::string(64, 'k'), std::string(64, 'v')},
                  {"k65", std::string(65, 'v')},           {"Path", "a/b"},
                  {"Eq", "a=b"},     {"duplex", "none"},   {"-d", "x"}};
  EXPECT_EQ(job_arguments(full),
            (Args{"-d", "Office", "-n", "999", "-t", "report; rm -rf /.pdf", "-o", "collate=true", "-o",
                  "sides=two-sided-short-edge", "-o", "print-color-mode=monochrome", "-o", "print-scaling=auto-fit",
                  "-o", "media=A4", "-o", "Resolution=600dpi", "-o",
                  std::string(64, 'k') + "=" + std::string(64, 'v'), "-o", "duplex=none", "-o", "-d=x"}));
  JobOptions one_sided;
  one_sided.sides = Sides::OneSided;
  one_sided.copies = 999;
  // With no printer set there is no "-d" pair, so the copies are at index 1. The collate pair
  // takes 4 and 5, which puts the value of sides at 7.
  EXPECT_EQ(job_arguments(one_sided)[1], "999");
  EXPECT_EQ(job_arguments(one_sided)[7], "sides=one-sided");
}

// One slash with text on both sides is accepted, as in Office/draft; a second slash, an empty
// part, a leading hyphen, white space, quotes, and bytes outside ASCII are refused.
TEST(PrinterNames, RefuseWordsThatCouldChangeTheCommand) {
  const struct {
    std::string_view name;
    bool valid;
  } cases[] = {{"Office", true},         {"Office/draft", true}, {"VexaPDF", true},   {"", false},
               {"-d", false},            {"--help", false},      {"a b", false},      {"a\nb", false},
               {"../x", false},          {"..", false},          {"Office/", false},  {"Office/a/b", false},
               {"a\"b", false},          {"a:b", false},         {"a=b", false},      {"a\\b", false},
               {"caf\xC3\xA9", false}};
  for (const auto& c : cases) EXPECT_EQ(is_printer_name(c.name), c.valid) << c.name;
  EXPECT_EQ(is_printer_name(std::string(64, 'p')), true);
  // The length limit is 64.
  EXPECT_EQ(is_printer_name(std::string(65, 'p')), false);
  EXPECT_TRUE(is_reserved_option("Duplex"));
  // The comparison of reserved names is case-sensitive, which is why duplex=none passed through
  // job_arguments above.
  EXPECT_FALSE(is_reserved_option("duplex"));
}

TEST(CleanJobReply, DropsTheEmptyFileCount) {
  EXPECT_EQ(clean_job_reply("request id is P-7 (0 file(s))\n"), "request id is P-7");
  EXPECT_EQ(clean_job_reply("P-7 (0 file(s))\n"), "P-7");
  EXPECT_EQ(clean_job_reply("(0 file(s))"), "");
  // The count is removed even without a space before it, and the rest is trimmed.
  EXPECT_EQ(clean_job_reply(" x(0 file(s))"), "x");
  EXPECT_EQ(clean_job_reply(""), "");
  // Only a count of zero is dropped; a reply that counts a file is left whole.
  EXPECT_EQ(clean_job_reply("P-8 (1 file(s))"), "P-8 (1 file(s))");
}

TEST(SubmitJob, AnswersEachWayTheSpoolerEnds) {
  const std::string document(300'000, 'x');
  const cos::BytesView bytes = cos::as_bytes(document);
  JobOptions job;
  job.printer = "Office";
  const struct {
    std::string folder;
    std::string answer;  // the reply, or the message after "!"
  } cases[] = {
      {"accepts", "request id is Stand-in-300000"},
      {"refused", "!lp: The printer or class does not exist."},
      {"refused-silently", "!the print job was refused"},
      {"hangs", "!the print spooler did not answer within 0.5s"},
      {"none", "!the print spooler is not available: No such file or directory"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so PATH is restored before the next folder is put on it.
    const StandIn path(c.folder);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = submit_job(bytes, job, 500ms);
    // The mark in front of an error keeps it apart from a reply with the same words, so one string
    // can hold either outcome.
    const std::string got = reply ? *reply : "!" + reply.error();
    EXPECT_EQ(got, c.answer) << c.folder;
    // Killed at the deadline, not left to run for its ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.folder;
  }
  JobOptions bad;
  bad.printer = "-o";
  EXPECT_EQ(submit_job(bytes, bad, 500ms).error(), "the printer name -o is not valid");
  const StandIn path("refused");
  // The outer interface passes on the same message, wrapped as a PrintError.
  EXPECT_EQ(print::submit(bytes, job).error(),
            print::PrintError::spooler("lp: The printer or class does not exist."));
}

TEST(ListPrinters, ReadsBothListings) {
  // Printer A has two descriptions, of which the first counts, and the line for B ends in a
  // carriage return that must not reach its name.
  const std::string detailed =
      "printer A is idle.\n\tDescription: First\n\tDescription: second\nprinter B disabled\r\n"
      "system default destination: B\n";
  // The second listing adds names the first did not have: A is not repeated, the blank line is
  // skipped and C is added once. B stays the default although this listing does not name it.
  const std::vector<Printer> both = parse_lpstat_output(detailed, std::string_view("A\n\nC\nC\n"));
  EXPECT_EQ(both, (std::vector<Printer>{{"A", "First", false, {}}, {"B", "", true, {}}, {"C", "", false, {}}}));
  // Here the names come from the second listing alone and the default from the first; the blank
  // line makes no entry, so C is at index 1.
  EXPECT_EQ(parse_lpstat_output("system default destination: C\n", std::string_view("A\n\nC"))[1].is_default,
            true);

  // A description before the first printer line belongs to no printer and is dropped.
  EXPECT_EQ(parse_printers("\tDescription: orphan\nprinter A x\n"),
            (std::vector<Printer>{{"A", "", false, {}}}));
  // A printer line without a name neither adds one nor ends the block.
  EXPECT_EQ(parse_printers("printer A\nprinter   \n\tDescription: kept\n"),
            (std::vector<Printer>{{"A", "kept", false, {}}}));
  // 300 letters of two bytes make 600 bytes; the description is cut to 512, which is 256 whole
  // letters.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(parse_printers("printer A\n Description: " + accents)[0].description.size(), 512u);
  EXPECT_EQ(default_destination("no system default destination\n"), std::nullopt);
  EXPECT_EQ(parse_printers("printer A\n"), parse_printers("printer A"));

  {
    const StandIn path("printers");
    EXPECT_EQ(list_printers(), (std::vector<Printer>{{"Office", "Office laser", false, {}},
                                                     {"Labels", "", true, {}},
                                                     {"Archive", "", false, {}}}));
  }
  std::vector<std::string> records;
  // The sink refers to a local vector, so the previous sink has to be put back before that vector
  // goes out of scope.
  auto previous = set_log_sink([&](LogLevel, std::string_view target, std::string_view text) {
    records.push_back(std::string(target) + ": " + std::string(text));
  });
  {
    const StandIn path("none");
    // A missing lpstat gives an empty list and not an error; the reason appears only in the log
    // record checked below.
    EXPECT_TRUE(list_printers().empty());
  }
  set_log_sink(previous);
  EXPECT_EQ(records, (std::vector<std::string>{"quarn_print: no printers: lpstat could not run (No such file or "
                                               "directory); install the CUPS client tools"}));
}

TEST(PpdOptions, ReadsTheOptionBlocks) {
  // The default "Upper" is not among the choices, so the parser is expected to fall back to the
  // first choice, Tray1.
  const std::string block = "*OpenUI *{}/Media Size: PickOne\n*Default{}: Upper\n*{} Tray1/Tray 1: \"x\"\n*CloseUI: *{}\n";
  auto with_key = [&](std::string key) {
    // The format string is not a compile-time constant, so fmt needs it wrapped in runtime(); the
    // key fills its four places.
    return fmt::format(fmt::runtime(block), key, key, key, key);
  };
  // A PageSize block is left out of the options, though the same block under the key InputSlot is
  // read.
  EXPECT_TRUE(parse_ppd_options(with_key("PageSize")).empty());
  const auto slot = parse_ppd_options(with_key("InputSlot"));
  ASSERT_EQ(slot.size(), 1u);
  EXPECT_EQ(slot[0], (PrinterOption{"InputSlot", "Media Size", "", {{"Tray1", "Tray 1"}}, "Tray1"}));
  // Options in the InstallableOptions group are skipped, while another group's name is stored with
  // the option.
  EXPECT_TRUE(parse_ppd_options("*OpenGroup: InstallableOptions/Installed Options\n" + with_key("InputSlot")).empty());
  EXPECT_EQ(parse_ppd_options("*OpenGroup: General/General\n" + with_key("InputSlot"))[0].group, "General");
  // A file that ends inside a block, or a block opened twice, loses it.
  EXPECT_TRUE(parse_ppd_options("*OpenUI *A/A: PickOne\n*A x: \"\"\n").empty());
  // Opening B throws away the unfinished A. B has no label, no default and a choice without a
  // translation, so its key stands in for the label and its one choice becomes the default.
  EXPECT_EQ(parse_ppd_options("*OpenUI *A/A: PickOne\n*A x: \"\"\n*OpenUI *B: PickOne\n*B y\n*CloseUI: *B\n"),
            (std::vector<PrinterOption>{{"B", "B", "", {{"y", "y"}}, "y"}}));

  const std::string office = [] {
    // Binary mode hands the parser the bytes as stored, line endings included. If the file is
    // missing the string is empty and the comparison below fails.
    std::ifstream file(std::string(VEXA_TEST_DATA) + "/ppd/Office.ppd", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  const auto options = parse_ppd_options(office);
  const std::vector<PrinterOption> expected = {
      {"InputSlot", "Media Source", "General", {{"Tray1", "Tray 1"}, {"Tray2", "Tray2"}}, "Tray1"},
      {"Resolution", "Output Resolution", "General", {{"300dpi", "300 dpi"}, {"600dpi", "600 dpi"}}, "300dpi"},
  };
  EXPECT_EQ(options, expected);

  // The byte E9 is é in Latin-1 but not valid UTF-8 here, so the text goes through decode_text
  // before it is parsed.
  const auto latin = parse_ppd_options(decode_text("*OpenUI *Finish/Finition \xe9l\xe9gante: PickOne\n*Finish None\n*CloseUI: *Finish\n"));
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(latin[0].label, "Finition \u00e9l\u00e9gante");
  // An empty label after the slash falls back to the name.
  EXPECT_EQ(split_name(" Tray1 / "), (std::pair<std::string, std::string>{"Tray1", "Tray1"}));

  // The asterisk marks the current choice. Duplex has none and is left out, a line without a colon
  // is skipped, and a lone asterisk gives an empty choice.
  EXPECT_EQ(parse_lpoptions("Resolution/Output Resolution: 300dpi *600dpi 1200dpi\r\nDuplex: None\nnothing\nX: *\n"),
            (std::vector<OptionDefault>{{"Resolution", "600dpi"}, {"X", ""}}));
}

TEST(ReadPrinterOptions, JoinsThePpdAndTheCurrentDefaults) {
  const std::string ppds = std::string(VEXA_TEST_DATA) + "/ppd";
  const Command lpoptions{"lpoptions", {}, {}};
  {
    const StandIn path("printers");
    // The part after the slash plays no role in finding the PPD: Office/draft gets the options of
    // Office.
    const auto options = print::read_printer_options("Office/draft", lpoptions, "en", ppds);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].default_choice, "Tray2");   // from lpoptions
    EXPECT_EQ(options[1].default_choice, "300dpi");  // lpoptions names no such choice
    EXPECT_EQ(options[0].label, "Media Source");
    // de-AT is served by the German translations, and an option without one keeps its original
    // label, as Output Resolution does below.
    const auto german = print::read_printer_options("Office", lpoptions, "de-AT", ppds);
    ASSERT_EQ(german.size(), 2u);
    EXPECT_EQ(german[0].label, "Papierzufuhr");
    EXPECT_EQ(german[0].group, "Allgemein");
    EXPECT_EQ(german[0].choices[0].label, "Fach 1");
    EXPECT_EQ(german[1].label, "Output Resolution");
    // Names that is_printer_name refuses give no options, the same answer as for a printer without
    // a PPD.
    for (const std::string_view name : {"../x", "..", "a b", "Office/", "Office/a/b", "-l"}) {
      EXPECT_TRUE(print::read_printer_options(name, lpoptions, "en", ppds).empty()) << name;
    }
    EXPECT_TRUE(print::read_printer_options("Missing", lpoptions, "en", ppds).empty());
  }
  const StandIn path("hangs");
  // When lpoptions does not answer within 300 ms, the options from the PPD are still returned; the
  // default is then the PPD's Tray1 and not the Tray2 that lpoptions reports above.
  const auto options = print::read_printer_options("Office", lpoptions, "en", ppds, 300ms);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].default_choice, "Tray1");
}

}  // namespace
}  // namespace vexa::quarn_print
