// The printing tools: the job arguments (duplex by layout, lenient paper
// names, the job record), doc_print's refusals and outputs, and the printer
// listings with stand-in spoolers first on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "automation/printing/print_job_args.hpp"
#include "cos/document.hpp"
#include "edit_test_support.hpp"
#include "pages/page_tree.hpp"
#include "vexa_test_paths.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using quarn_print::Sides;
using test_support::call_error;
using test_support::call_json;

// The stand-in spoolers of the printing module's tests, found from this
// module's test data (an absolute path, where the compiler may be handed a
// relative source path).
const std::string kSpoolers =
    (std::filesystem::path(VEXA_TEST_DATA) / "../../../print/tests/data/spooler/").lexically_normal().string();

class StandIn {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
  // unset PATH is held as an empty string, since a std::string cannot be built from null.
  explicit StandIn(const std::string& folder) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    // For "none" the system folders are left off, so a real lp on the machine cannot be found
    // either. The other folders keep them, so that ordinary system commands still resolve.
    setenv("PATH", (kSpoolers + folder + (folder == "none" ? "" : ":/usr/bin:/bin")).c_str(), 1);
  }
  ~StandIn() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// No word gives one-sided, whereas "printer" succeeds with no sides chosen. Cut-and-stack turns
// both of those into one-sided and refuses edge duplex. A booklet overrides a known word: "off"
// with both sides becomes short-edge, and "long-edge" with fronts only becomes one-sided. An
// unknown word is refused even for a booklet, and matching is case-sensitive.
TEST(PrintJobArgs, DuplexDependsOnTheLayout) {
  using args::LayoutKind;
  using print::BookletSides;
  using print::PageOrder;
  const std::optional<Sides> none;
  // An empty error means the call must succeed with the given sides; otherwise sides is not looked
  // at.
  const struct {
    std::optional<std::string_view> word;
    LayoutKind layout;
    PageOrder order;
    BookletSides booklet;
    std::optional<Sides> sides;
    std::string error;
  } cases[] = {
      {std::nullopt, LayoutKind::PageByPage, PageOrder::Horizontal, BookletSides::Both, Sides::OneSided, ""},
      {"printer", LayoutKind::PageByPage, PageOrder::Horizontal, BookletSides::Both, none, ""},
      {"long-edge", LayoutKind::Poster, PageOrder::Horizontal, BookletSides::Both, Sides::TwoSidedLongEdge, ""},
      {"Long-Edge", LayoutKind::PageByPage, PageOrder::Horizontal, BookletSides::Both, none,
       "unknown duplex \"Long-Edge\""},
      {"printer", LayoutKind::Multiple, PageOrder::CutStack, BookletSides::Both, Sides::OneSided, ""},
      {"off", LayoutKind::Multiple, PageOrder::CutStack, BookletSides::Both, Sides::OneSided, ""},
      {"short-edge", LayoutKind::Multiple, PageOrder::CutStack, BookletSides::Both, none,
       "cut-and-stack printing needs duplex off (single-sided sheets)"},
      {"short-edge", LayoutKind::Multiple, PageOrder::Vertical, BookletSides::Both, Sides::TwoSidedShortEdge, ""},
      {"off", LayoutKind::Booklet, PageOrder::Horizontal, BookletSides::Both, Sides::TwoSidedShortEdge, ""},
      {"long-edge", LayoutKind::Booklet, PageOrder::Horizontal, BookletSides::Front, Sides::OneSided, ""},
      {"sideways", LayoutKind::Booklet, PageOrder::Horizontal, BookletSides::Both, none, "unknown duplex \"sideways\""},
  };
  for (const auto& c : cases) {
    const auto sides = args::duplex(c.word, c.layout, c.order, c.booklet);
    const std::string shown(c.word.value_or("(none)"));
    if (c.error.empty()) {
      // Two layers are checked here: first that the call succeeded, then the optional inside it,
      // which may rightly be empty. The ASSERT ends the test before a failed result is
      // dereferenced.
      ASSERT_TRUE(sides) << shown;
      EXPECT_EQ(*sides, c.sides) << shown;
    } else {
      ASSERT_FALSE(sides) << shown;
      EXPECT_EQ(sides.error().message(), c.error);
    }
  }
}

TEST(PrintJobArgs, PaperNamesMatchLeniently) {
  // The index is the position in the paper list, and no text gives 0, the same as "letter". Case
  // is ignored and "US" may be dropped from "US Letter", but a trailing space is not trimmed, so
  // "A4 " is refused. "#10 Envelope" alone is refused too, although "us #10 envelope" and the form
  // with its measurements both give 20.
  const struct {
    std::optional<std::string_view> text;
    int index;  // -1: refused
  } cases[] = {{std::nullopt, 0}, {"a4", 4},     {"letter", 0},        {"US LETTER", 0}, {"ansi d", 14},
               {"arch e1", 11},   {"ARCH E", 12}, {"us #10 envelope", 20}, {"#10 Envelope (4.125 x 9.5 in)", 20},
               {"#10 Envelope", -1}, {"A4 ", -1}, {"4 x 6 in label", 19}};
  for (const auto& c : cases) {
    const auto paper = args::paper_size(c.text);
    const std::string shown(c.text.value_or("(none)"));
    if (c.index < 0) {
      ASSERT_FALSE(paper) << shown;
      // The refusal quotes the text exactly as passed, trailing space included. Only the start of
      // the list of choices is compared, so papers added after the first do not break the test.
      EXPECT_TRUE(paper.error().message().starts_with("unknown paper \"" + shown + "\"; choose one of US Letter, "))
          << paper.error().message();
    } else {
      // The cast is made only in this branch, where the index is known not to be negative; -1
      // would turn into a huge unsigned number.
      EXPECT_EQ(paper, static_cast<std::size_t>(c.index)) << shown;
    }
  }
}

TEST(PrintJobArgs, JobRecordFromTheArguments) {
  // The number 4 is a paper index, which the test above ties to "a4", and it reappears below as
  // the media option. Copies of 999 is the highest accepted count.
  auto job = args::printer_options(
      json{{"options", {{"InputSlot", "Tray2"}, {"ColorModel", "Gray"}}}, {"copies", 999}, {"grayscale", true}},
      "Office", "report.pdf", 4, Sides::TwoSidedLongEdge);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->printer, "Office");
  EXPECT_EQ(job->copies, 999u);
  // Collate and fit_to_page were not passed, so these are their defaults: on and off.
  EXPECT_TRUE(job->collate);
  EXPECT_TRUE(job->monochrome);
  EXPECT_FALSE(job->fit_to_page);
  EXPECT_EQ(job->title, "report.pdf");
  // The options come out as ColorModel before InputSlot because nlohmann::json keeps object keys
  // sorted, not in the order written. The media entry follows them. The sides are not part of this
  // list.
  EXPECT_EQ(job->options, (std::vector<std::pair<std::string, std::string>>{
                              {"ColorModel", "Gray"}, {"InputSlot", "Tray2"}, {"media", "A4"}}));
  EXPECT_EQ(args::printer_options(json{{"copies", 1}}, "default", "", 0, std::nullopt)->copies, 1u);
  // The name "default" becomes an empty printer, so the job names none.
  EXPECT_EQ(args::printer_options(json::object(), "default", "", 0, std::nullopt)->printer, std::nullopt);
  // Values are refused rather than adjusted: 2.5 copies is not rounded, 5000 is not cut down to
  // 999, and 1 does not pass for true. A wrong value inside options is named by its key, as in
  // options.Duplex.
  const struct {
    json arguments;
    std::string error;
  } refusals[] = {
      {{{"copies", 2.5}}, "copies must be an integer"},
      {{{"copies", 0}}, "copies must be between 1 and 999"},
      {{{"copies", 5000}}, "copies must be between 1 and 999"},
      {{{"collate", "yes"}}, "collate must be true or false"},
      {{{"grayscale", 1}}, "grayscale must be true or false"},
      {{{"options", {{"Duplex", true}}}}, "options.Duplex must be a string (a choice from printer_options)"},
      {{{"options", "Duplex=None"}}, "options must be an object of option keys and choices from printer_options"},
  };
  for (const auto& r : refusals) {
    const auto refused = args::printer_options(r.arguments, "Office", "", 0, std::nullopt);
    ASSERT_FALSE(refused) << r.arguments.dump();
    EXPECT_EQ(refused.error().message(), r.error);
  }
}

// Opens a five-page document for each test. The page and sheet counts expected below depend on
// that number.
class DocPrintTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("doc.pdf", test_support::pages_pdf(5));
  }
  // Takes the arguments by value, so adding doc leaves the caller's table entry as it was for the
  // failure message.
  std::string error(json arguments) {
    arguments["doc"] = id;
    return call_error(session, "doc_print", std::move(arguments));
  }
  std::uint64_t id = 0;
};

TEST_F(DocPrintTest, RefusesBadRequestsBeforeAnythingIsWritten) {
  // Each case must give its exact text. The word "Odd" is refused for its capital, and the number
  // 7 fails on its type while the string "7" fails on the page range. Giving neither path nor
  // printer gets the same message as giving both.
  const struct {
    json arguments;
    std::string error;
  } cases[] = {
      {{{"subset", "Odd"}, {"path", "x.pdf"}}, "unknown subset \"Odd\""},
      {{{"pages", "7"}, {"path", "x.pdf"}}, "page 7 does not exist; the document has 5 pages"},
      {{{"pages", 7}, {"path", "x.pdf"}}, "pages must be a string"},
      {{{"layout", "custom"}, {"path", "x.pdf"}}, "custom needs scale (percent)"},
      {{{"layout", "custom"}, {"scale", 0}, {"path", "x.pdf"}}, "scale must be more than 0"},
      {{{"layout", "poster"}, {"scale", -5}, {"path", "x.pdf"}}, "scale must be more than 0"},
      {{{"layout", "poster"}, {"overlap", -1}, {"path", "x.pdf"}}, "overlap must be 0 or more"},
      {{{"layout", "multiple"}, {"per_sheet", 0}, {"path", "x.pdf"}}, "per_sheet must be between 1 and 256"},
      {{{"layout", "multiple"}, {"per_sheet", 1000}, {"path", "x.pdf"}}, "per_sheet must be between 1 and 256"},
      // Bounds hold whichever layout reads the number, as the schema sets them.
      {{{"per_sheet", 0}, {"path", "x.pdf"}}, "per_sheet must be between 1 and 256"},
      {{{"dpi", 50}, {"path", "x.pdf"}}, "dpi must be between 72 and 600"},
      {{{"copies", 0}, {"printer", "default"}}, "copies must be between 1 and 999"},
      {{{"layout", "tiles"}, {"path", "x.pdf"}}, "unknown layout \"tiles\""},
      {{{"layout", "fit"}, {"order", "cut-stack"}, {"path", "x.pdf"}}, "cut-stack order needs layout multiple"},
      {{{"layout", "multiple"}, {"order", "cut-stack"}, {"duplex", "long-edge"}, {"path", "x.pdf"}},
       "cut-and-stack printing needs duplex off (single-sided sheets)"},
      {{{"layout", "multiple"}, {"per_sheet", 2.5}, {"path", "x.pdf"}}, "per_sheet must be an integer"},
      {{{"layout", "booklet"}, {"booklet_subset", "middle"}, {"path", "x.pdf"}}, "unknown booklet_subset \"middle\""},
      {{{"orientation", "up"}, {"path", "x.pdf"}}, "unknown orientation \"up\""},
      {{{"comments_forms", "all"}, {"path", "x.pdf"}}, "unknown comments_forms \"all\""},
      {{{"as_image", true}, {"dpi", 50}, {"path", "x.pdf"}}, "dpi must be between 72 and 600"},
      {{{"layout", "poster"}, {"overlap", 400}, {"path", "x.pdf"}}, "the overlap is larger than the tile"},
      {json::object(),
       "pass either path (save the print-ready PDF) or printer (a name from printers, or \"default\")"},
      {{{"path", "x.pdf"}, {"printer", "default"}},
       "pass either path (save the print-ready PDF) or printer (a name from printers, or \"default\")"},
      {{{"printer", "-d"}}, "printer \"-d\" is not a printer name (see printers)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.arguments), c.error) << c.arguments.dump();
  // A page list is bounded as it is read, however long its text.
  std::string ones;
  // The loop runs 100,001 times, one more than the limit. Each entry is page 1 of a five-page
  // document, so repeats count towards the limit.
  for (int i = 0; i <= 100'000; ++i) ones += "1,";
  EXPECT_EQ(error({{"pages", ones}, {"path", "x.pdf"}}),
            "the page list names more than 100000 pages, the most one list may name");
  // The cases that save share the name x.pdf, so this one check covers all of them.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.pdf"));
}

TEST_F(DocPrintTest, SavesThePrintReadyPdf) {
  // Sheets counts pages of the output PDF, so a two-sided sheet counts twice. Five pages at 4 per
  // sheet need 2. A booklet fills up to 8 pages, which is 2 folded sheets or 4 sides, and its
  // fronts alone are 2. Pages counts the selected pages: "2-4" with even leaves 2 and 4, and "1,1"
  // keeps the repeat.
  const struct {
    json arguments;
    std::uint64_t pages, sheets;
  } cases[] = {
      {json::object(), 5, 5},
      {{{"layout", "multiple"}, {"per_sheet", 4}}, 5, 2},
      {{{"layout", "multiple"}, {"per_sheet", 256}}, 5, 1},
      {{{"layout", "booklet"}}, 5, 4},
      {{{"layout", "booklet"}, {"booklet_subset", "front"}}, 5, 2},
      {{{"layout", "poster"}}, 1, 9},
      {{{"pages", "2-4"}, {"subset", "even"}, {"reverse", true}}, 2, 2},
      {{{"as_image", true}, {"grayscale", true}, {"dpi", 72}, {"pages", "1,1"}}, 2, 2},
      {{{"dpi", 600}}, 5, 5},  // not read without as_image
  };
  for (const auto& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = id;
    arguments["path"] = "out.pdf";
    arguments["overwrite"] = true;  // each case replaces the one before
    // Nine sheets occurs only in the poster case, so it serves as the marker for it. That case
    // prints page 1 alone, which spreads over nine tiles.
    if (c.sheets == 9) arguments["pages"] = "1";
    const json answer = call_json(session, "doc_print", arguments);
    EXPECT_EQ(answer.value("pages", 0u), c.pages) << arguments.dump();
    EXPECT_EQ(answer.value("sheets", 0u), c.sheets) << arguments.dump();
    const std::string bytes = test_support::read_file(folder.path() / "out.pdf");
    EXPECT_EQ(answer.value("bytes", 0u), bytes.size());
    // The saved file is opened again and its pages counted, so the sheets answered are compared
    // with the output itself and not only with the table.
    auto printed = cos::Document::open(cos::ByteBuffer::adopt(cos::Bytes(bytes.begin(), bytes.end())));
    ASSERT_TRUE(printed);
    EXPECT_EQ(vexa::pages::page_count(*printed), c.sheets) << arguments.dump();
  }
  // Printing writes a separate file and must not mark the open document as changed.
  EXPECT_FALSE(session.find(id)->dirty);
}

// A page whose MediaBox is empty (viewers show it at a default size) is
// named and refused where it would be placed; the sheets answered are the
// file's.
TEST_F(DocPrintTest, NamesAPageWithoutAreaAndCountsTheFilesSheets) {
  // The objects are numbered by their place in this list, starting at 1, so the references depend
  // on the order: 2 is the page tree, 3 the empty page, 4 the Letter-sized one and 5 the content
  // both share.
  const std::uint64_t empty = open("empty.pdf", testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Contents 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
       testing::stream("0 g 0 0 10 10 re f")}));
  // Page 2 alone prints although page 1 has no area, so only the pages selected for the job are
  // checked.
  const json second = call_json(session, "doc_print",
                                json{{"doc", empty}, {"layout", "poster"}, {"pages", "2"}, {"path", "p2.pdf"}});
  EXPECT_EQ(second.value("sheets", 0u), 9u);
  // Both ways of placing pages are covered: one page spread over tiles, and several pages on a
  // sheet at two grid sizes.
  for (const json& layout : {json{{"layout", "poster"}}, json{{"layout", "multiple"}, {"per_sheet", 4}},
                             json{{"layout", "multiple"}, {"per_sheet", 16}}}) {
    json arguments = layout;
    arguments["doc"] = empty;
    arguments["pages"] = "1-2";
    arguments["path"] = "both.pdf";
    // One bad page refuses the whole job, even though page 2 could be placed. The message gives
    // the page's number in the document.
    EXPECT_EQ(call_error(session, "doc_print", arguments), "invalid page size on page 1 (it has no width or height)")
        << layout.dump();
  }
  // All three layouts write to the same name, so a partial file from any of them would show up
  // here.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "both.pdf"));
}

// Each block has its own StandIn, whose destructor restores PATH before the next block picks
// another spooler.
TEST_F(DocPrintTest, SendsJobsAndReportsTheSpoolersFailures) {
  {
    const StandIn path("accepts");
    const json answer = call_json(session, "doc_print", json{{"doc", id}, {"printer", "Office"}});
    // The job text is what the spooler printed. Only its start is compared, leaving the rest of
    // the request id open.
    EXPECT_TRUE(answer.value("job", "").starts_with("request id is Stand-in-")) << answer.dump();
    EXPECT_EQ(answer.value("sheets", 0u), 5u);
  }
  {
    const StandIn path("refused");
    // The spooler's own message becomes the tool's error, with its lp prefix kept.
    EXPECT_EQ(error(json{{"printer", "Gone"}}), "lp: The printer or class does not exist.");
  }
  {
    const StandIn path("none");
    // Here no lp can be found at all, which is reported differently from a spooler that refuses
    // the job. The text after the colon is left unchecked.
    EXPECT_TRUE(error(json{{"printer", "default"}}).starts_with("the print spooler is not available: "));
  }
  {
    // Only options the printer lists reach lp; here it lists none.
    const StandIn path("accepts");
    EXPECT_EQ(error(json{{"printer", "Office"}, {"options", {{"Resolution", "600dpi"}}}}),
              "options.Resolution is not an option of this printer (see printer_options)");
  }
}

// A missing spooler gives empty lists here, not an error, unlike doc_print, which refuses. Neither
// tool needs an open document, so a bare session is enough.
TEST(PrinterTools, ListThePrintersAndNothingWithoutASpooler) {
  engine::Session session;
  {
    const StandIn path("printers");
    // The printers are compared as an array, so their order counts: Office, Labels, Archive is not
    // alphabetical. Exactly one is marked as the default, and it need not come first.
    EXPECT_EQ(call_json(session, "printers", json::object()),
              (json{{"count", 3},
                    {"printers",
                     {{{"default", false}, {"name", "Office"}},
                      {{"default", true}, {"name", "Labels"}},
                      {{"default", false}, {"name", "Archive"}}}}}));
  }
  // This one lasts to the end of the test, so the remaining calls all run without a spooler. The
  // block above has already put PATH back.
  const StandIn path("none");
  EXPECT_EQ(call_json(session, "printers", json::object()), (json{{"count", 0}, {"printers", json::array()}}));
  // The name is returned just as it was passed, and with no spooler to ask, an unknown printer
  // simply has no options.
  EXPECT_EQ(call_json(session, "printer_options", json{{"printer", "../etc"}}),
            (json{{"count", 0}, {"options", json::array()}, {"printer", "../etc"}}));
  // Leaving out the printer is still an error, since an empty list stands only for a printer that
  // was named.
  EXPECT_EQ(call_error(session, "printer_options", json::object()), "printer_options: missing argument printer");
}

}  // namespace
}  // namespace vexa::automation
