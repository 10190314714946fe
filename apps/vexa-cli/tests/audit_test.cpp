#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "json.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using CliRun = testing::Run;

// One page of Helvetica text at (100, 700) with `after` drawn after it.
std::string text_page(const std::string& after, const std::string& page_entries = "/MediaBox [0 0 612 792]",
                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return vexa::testing::one_page("BT /F1 12 Tf 100 700 Td (Account 1234) Tj ET\n" + after, page_entries,
                                 "<< /Font << /F1 5 0 R >> /XObject << /Bad 6 0 R >> >>", objects);
}

class AuditCommand : public ::testing::Test {
 protected:
  CliRun audit(const std::string& pdf, std::vector<std::string> more = {}) {
    const std::string path = dir_.file("in.pdf");
    testing::write_file(path, pdf);
    std::vector<std::string> words{"audit", path};
    words.insert(words.end(), more.begin(), more.end());
    return testing::run(words);
  }
  std::string path() const { return dir_.file("in.pdf"); }

  testing::TempDir dir_;
};

TEST_F(AuditCommand, CleanFileSucceedsWithAnEmptyReport) {
  for (const std::string& drawn : {std::string(), std::string("0 g 100 600 100 20 re f\n")}) {
    const CliRun r = audit(text_page(drawn), {"--password", "x"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, fmt::format("{{\"count\":0,\"file\":{},\"findings\":[]}}\n", Json(path()).dump()));
  }
}

TEST_F(AuditCommand, CoveredTextFailsAfterPrintingTheReport) {
  const CliRun r = audit(text_page("0 g 95 690 100.1 25 re f\n"));
  EXPECT_EQ(r.code, 2);  // found, told apart from a file that could not be read (1)
  EXPECT_NE(r.err.find("audit: 1 faux redaction(s) found"), std::string::npos) << r.err;
  const Json report = Json::parse(r.out);
  EXPECT_EQ(report["count"], 1);
  ASSERT_EQ(report["findings"].size(), 1u);
  const Json& finding = report["findings"][0];
  EXPECT_EQ(finding["covered_text"], "Account 1234");
  EXPECT_EQ(finding["file"], path());
  EXPECT_EQ(finding["kind"], "covered-text");
  EXPECT_EQ(finding["page"], 1);
  // From the top-left corner of the displayed page, to 0.01 point.
  EXPECT_EQ(finding["rect"], Json::parse("[95.0, 77.0, 195.1, 102.0]"));
  EXPECT_FALSE(report.contains("errors"));
}

// Each way of hiding text that the audit must see through fails the
// command and names the page and the hidden words.
TEST_F(AuditCommand, EveryWayOfCoveringTextFails) {
  struct Case {
    const char* name;
    std::string before;  // drawn before the text
    std::string after;   // drawn after it
  };
  const std::string image = vexa::testing::stream(
      std::string(1, '\0'),
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ");
  const std::string ink = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::vector<Case> cases{
      {"black rectangle", "", "0 0 0 rg 95 690 110 25 re f\n"},
      {"image", "", "q 110 0 0 25 95 690 cm /Im Do Q\n"},
      {"thick stroke", "", "0 G 30 w 90 704 m 210 704 l S\n"},
      {"white on white", "1 g\n", "1 1 1 rg 95 690 110 25 re f\n"},
      {"path filled by scn", "", "/DeviceRGB cs 0.1 0.1 0.1 scn 95 690 110 25 re f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = vexa::testing::one_page(
        c.before + "BT /F1 12 Tf 100 700 Td (Account 1234) Tj ET\n" + c.after, "/MediaBox [0 0 612 792]",
        "<< /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >>", {ink, image});
    const CliRun r = audit(pdf);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    const Json report = Json::parse(r.out);
    ASSERT_EQ(report["findings"].size(), 1u) << r.out;
    EXPECT_EQ(report["findings"][0]["page"], 1);
    EXPECT_EQ(report["findings"][0]["covered_text"], "Account 1234");
  }
}

TEST_F(AuditCommand, RotatedPageShowsAnOrderedDisplayedRectangle) {
  const CliRun r = audit(text_page("0 g 95 690 100 25 re f\n", "/MediaBox [0 0 612 792] /Rotate 90"));
  EXPECT_EQ(r.code, 2);
  const Json rect = Json::parse(r.out)["findings"][0]["rect"];
  // Turned a quarter clockwise, the bottom-left corner of user space is the
  // top-left corner of the displayed page.
  EXPECT_EQ(rect, Json::parse("[690.0, 95.0, 715.0, 195.0]"));
}

TEST_F(AuditCommand, UnreadableContentIsNeverCalledClean) {
  // A form that does not decode, with nothing found and with a finding
  // beside it: the command ends at the part it could not check, names the
  // file and the page, and prints no report that could pass for complete.
  const std::string bad = vexa::testing::stream("xx", "/Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode");
  for (const std::string& drawn :
       {std::string("/Bad Do\n"), std::string("/Bad Do 0 g 95 690 100.1 25 re f\n")}) {
    SCOPED_TRACE(drawn);
    const CliRun r = audit(text_page(drawn, "/MediaBox [0 0 612 792]", {bad}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("vexa-cli: audit: " + path() + ": page 1: ")) << r.err;
    EXPECT_EQ(r.err.find("faux redaction"), std::string::npos) << r.err;
  }
}

TEST_F(AuditCommand, RefusesMissingAndUnparsableFiles) {
  const CliRun none = testing::run({"audit"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("audit: missing file"), std::string::npos);
  const CliRun junk = audit("not a pdf");
  EXPECT_EQ(junk.code, 1);
  EXPECT_EQ(junk.out, "");
  EXPECT_NE(junk.err.find(path() + ": "), std::string::npos) << junk.err;
}

}  // namespace
}  // namespace vexa::cli
