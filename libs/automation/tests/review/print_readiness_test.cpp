/*
 * Checks the print_readiness tool from both ends. Two tests build a small PDF in memory, open it
 * in the fixture's session for a document id, call the tool by name with that id and read the JSON
 * answer. The threshold test opens no document: it fills a PrintReadiness by hand and passes it to
 * readiness_findings, so the limits can be probed with exact figures. The boxes and image size in
 * press_page fix the numbers expected later, so they must change together.
 */
#include "automation/review/print_readiness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "engine/review/print_readiness.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class PrintReadinessTest : public test_support::ToolSessionTest {};

// A page whose bleed box is its trim box, drawing a 100 × 100 pixel image
// over `inches` inches, with an sRGB output intent.
std::string press_page(double inches) {
  // The 10000 bytes are 100 × 100 samples of one byte each, so width, height and byte count go
  // together.
  const std::string image = testing::stream(
      std::string(10000, '\x80'), "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 ");
  // The cm matrix stretches the image's unit square to inches * 72 points: 1.0 gives 72 points and
  // 100 ppi, a third gives 24 points and 300 ppi. The resources name the image as object 5, which
  // relies on the number one_page gives its first extra object.
  return testing::one_page(fmt::format("q {0} 0 0 {0} 100 100 cm /Im1 Do Q", inches * 72),
                           "/MediaBox [0 0 612 792] /TrimBox [10 10 602 782] /BleedBox [10 10 602 782]",
                           "<< /XObject << /Im1 5 0 R >> >>", {image},
                           "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier "
                           "(sRGB IEC61966-2.1) >>] ");
}

TEST_F(PrintReadinessTest, ReportsResolutionBleedAndScreenIntent) {
  const std::uint64_t id = open("press.pdf", press_page(1.0));
  const json answer = call_json(session, "print_readiness", {{"doc", id}});
  std::vector<std::string> ids;
  // Kept in answer order, since the checks below pick findings by index.
  for (const json& finding : answer.at("findings")) ids.push_back(finding.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"output-intent", "image-ppi", "page-bleed"}));
  const json& ppi = answer.at("findings")[1];
  EXPECT_EQ(ppi.at("severity"), "fail");
  EXPECT_EQ(ppi.at("page"), 1);
  EXPECT_EQ(ppi.at("message"), "Image Im1 on page 1 is drawn at 100 ppi, below 150. Enlarging it would not add detail.");
  // A finding about the whole document still has the page key, with null as its value; at() would
  // throw if the key were absent.
  EXPECT_EQ(answer.at("findings")[0].at("page"), nullptr);
  ASSERT_EQ(answer.at("images").size(), 1u);
  EXPECT_DOUBLE_EQ(answer.at("images")[0].at("ppi").get<double>(), 100);
  EXPECT_EQ(answer.at("images")[0].at("pixels"), json::array({100, 100}));
  EXPECT_NEAR(answer.at("images")[0].at("size_mm")[0].get<double>(), 25.4, 1e-9);
  EXPECT_EQ(answer.at("output_intents"), json::array({"sRGB IEC61966-2.1"}));
  const json& page = answer.at("pages")[0];
  EXPECT_EQ(page.at("trim_set"), true);
  EXPECT_EQ(page.at("bleed_margin_mm"), json::array({0.0, 0.0, 0.0, 0.0}));
  const std::string text = answer.at("text");
  // At 25.4 / 72 mm a point, 612 × 792 points are 215.9 × 279.4 mm, and the trim of 592 × 772
  // points is 208.8 × 272.3 mm.
  EXPECT_NE(text.find("Page 1: media 215.9 \u00d7 279.4 mm, trim 208.8 \u00d7 272.3 mm, bleed margin 0.0 mm\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("Not checked: PDF/X, overprint, total area coverage, spot colours, transparency "
                             "flattening.\n"));
  // Over a third of an inch the same image is drawn at 300 ppi: no finding.
  const json sharp = call_json(session, "print_readiness", {{"doc", open("sharp.pdf", press_page(1.0 / 3))}});
  for (const json& finding : sharp.at("findings")) EXPECT_NE(finding.at("id"), "image-ppi");
}

TEST_F(PrintReadinessTest, FindingThresholds) {
  using engine::review::PageBleed;
  using engine::review::PrintReadiness;
  struct Case {
    double ppi;
    std::string severity;  // empty: no finding
  };
  // Both limits belong to the better side: exactly 150 only warns and exactly 300 yields nothing.
  for (const Case& c : {Case{149.9, "fail"}, Case{150, "warn"}, Case{299.9, "warn"}, Case{300, ""}}) {
    PrintReadiness result;
    // Pages and output intents stay empty and must add no finding, so the count below is the
    // image's alone.
    result.images.push_back({"Im", c.ppi, 10, 10, {}, 1});
    const auto findings = engine::review::readiness_findings(result);
    SCOPED_TRACE(c.ppi);
    if (c.severity.empty()) {
      EXPECT_TRUE(findings.empty());
    } else {
      ASSERT_EQ(findings.size(), 1u);
      EXPECT_EQ(findings[0].severity, c.severity);
    }
  }
  for (const auto& [margin, warned] : std::vector<std::pair<double, bool>>{{1.95, true}, {2.0, false}, {3, false}}) {
    PrintReadiness result;
    PageBleed page;
    page.page = 1;
    page.trim_set = true;
    // Three sides have ample bleed, so the bottom alone decides: one short side is enough for the
    // warning.
    page.left = page.right = page.top = 3;
    page.bottom = margin;
    result.pages = {page};
    EXPECT_EQ(engine::review::readiness_findings(result).size(), warned ? 1u : 0u) << margin;
  }
  // One page of three without a TrimBox; one unmeasurable placement.
  PrintReadiness result;
  result.pages.resize(3);
  result.pages[0].trim_set = result.pages[1].trim_set = true;
  result.pages[0].left = result.pages[0].bottom = result.pages[0].right = result.pages[0].top = 3;
  // Copies the margins as well as the flag, so it has to follow the line that sets them.
  result.pages[1] = result.pages[0];
  result.resolution_unknown = 1;
  result.output_intents = {"sRGB IEC61966-2.1", "Coated FOGRA39"};
  const auto findings = engine::review::readiness_findings(result);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].message,
            "The resolution of 1 image placement couldn't be measured (its placement matrix is degenerate or not "
            "finite).");
  EXPECT_EQ(findings[1].message, "1 of 3 pages have no TrimBox, so their bleed can't be measured.");
}

TEST_F(PrintReadinessTest, PageWithoutTrimAndRefusals) {
  const std::uint64_t id = open("plain.pdf", testing::one_page("", "/MediaBox [0 0 200 100]"));
  const json answer = call_json(session, "print_readiness", {{"doc", id}});
  ASSERT_EQ(answer.at("findings").size(), 1u);
  EXPECT_EQ(answer.at("findings")[0].at("id"), "page-trim");
  EXPECT_EQ(answer.at("findings")[0].at("page"), nullptr);
  EXPECT_EQ(answer.at("pages")[0].at("trim_set"), false);
  EXPECT_TRUE(answer.at("images").empty());
  EXPECT_EQ(answer.at("resolution_unknown"), 0);
  // 200 × 100 points, rounded to one decimal of a millimetre.
  EXPECT_NE(answer.at("text").get<std::string>().find("Page 1: media 70.6 \u00d7 35.3 mm, no TrimBox\n"),
            std::string::npos);
  EXPECT_EQ(call_error(session, "print_readiness", {{"doc", -1}}), "doc must be positive");
}

}  // namespace
}  // namespace vexa::automation
