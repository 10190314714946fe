/*
 * Runs the scan and camera enhancement tools on a small two-page document, one page a picture and
 * the other without one. Each tool test first sends a table of refused arguments and checks that
 * no undo step appeared, then makes a call that succeeds and checks the fields of its answer. The
 * last test needs no session: it calls the corner conversion directly and works out by numbers how
 * a point on the displayed page maps to the page's own coordinates.
 */
#include "automation/pages/enhance_tools.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Two pages of 200 x 200 points: page 1 a scan (a 64 x 64 grey picture of
// grey paper over the whole page), page 2 text only.
std::string scan_and_text() {
  // Every pixel starts as grey 0xB4 (180 of 255). The loop then darkens columns 8 to 55 of row 32
  // to 0x20, one horizontal stroke for the cleaning to tell from the paper.
  std::string samples(64 * 64, '\xB4');
  for (int x = 8; x < 56; ++x) samples[32 * 64 + x] = '\x20';
  // The references count objects by their place in this list, from 1: pages 3 and 5, their
  // contents 4 and 6, the picture 7. An object put in between shifts all that follow.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 7 0 R >> >> /Contents 4 0 R >>",
      testing::stream("q 200 0 0 200 0 0 cm /Im0 Do Q"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
      testing::stream("BT ET"),
      testing::stream(samples, "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8"),
  });
}

class EnhanceToolsTest : public test_support::ToolSessionTest {};

TEST_F(EnhanceToolsTest, ScanArgumentsAreCheckedBeforeAnythingChanges) {
  const std::uint64_t doc = open("scan.pdf", scan_and_text());
  struct Case {
    json args;
    std::string message;
  };
  // The values lie just outside what is allowed (-1 and 101, page 0 and page 3 of 2) or have the
  // wrong type. A whole number in quotes is not converted, and 1 does not pass for true. The loop
  // adds the document id.
  const Case cases[] = {
      {{{"level", 101}}, "level must be between 0 and 100, not 101"},
      {{{"level", -1}}, "level must be between 0 and 100, not -1"},
      {{{"level", 50.5}}, "level must be an integer"},
      {{{"level", "50"}}, "level must be an integer"},
      {{{"edge_shadows", "yes"}}, "edge_shadows must be true or false"},
      {{{"despeckle", 1}}, "despeckle must be true or false"},
      {{{"pages", json::array()}}, "pages must list at least one page"},
      {{{"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {{{"pages", {3}}}, "page 3 is out of range: the document has 2 pages"},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = doc;
    EXPECT_EQ(call_error(session, "page_enhance_scan", args), c.message) << args.dump();
  }
  // No undo label means that none of the refused calls recorded a change.
  EXPECT_EQ(undo_label(doc), nullptr);
}

TEST_F(EnhanceToolsTest, ScanCleansTheScannedPagesAndReportsTheOthers) {
  const std::uint64_t doc = open("scan.pdf", scan_and_text());
  // Level 0 is valid but leaves the picture as it was. Page 1 is therefore reported under skipped
  // with the reason, while page 2 is under not_scanned because it holds no picture.
  const json nothing = call_json(session, "page_enhance_scan", {{"doc", doc}, {"level", 0}});
  EXPECT_EQ(nothing.at("pages_cleaned"), json::array());
  EXPECT_EQ(nothing.at("images"), 0);
  EXPECT_EQ(nothing.at("not_scanned"), json({2}));
  EXPECT_EQ(nothing.at("skipped"),
            json({{{"pages", {1}}, {"name", "Im0"}, {"reason", "it is already clean: nothing changes at these settings"}}}));
  // A call that changes nothing must not leave an undo step either.
  EXPECT_EQ(undo_label(doc), nullptr);

  // Without level and pages the defaults apply, and both pages are looked at: page 1 is cleaned
  // and page 2 reported.
  const json answer = call_json(session, "page_enhance_scan", {{"doc", doc}});
  EXPECT_EQ(answer.at("pages_cleaned"), json({1}));
  EXPECT_EQ(answer.at("images"), 1);
  EXPECT_EQ(answer.at("not_scanned"), json({2}));
  EXPECT_EQ(answer.at("skipped"), json::array());
  EXPECT_EQ(answer.at("undo"), "Enhance scanned file");
  EXPECT_EQ(answer.at("dirty"), true);
}

TEST_F(EnhanceToolsTest, CameraArgumentsAndCorners) {
  const std::uint64_t doc = open("scan.pdf", scan_and_text());
  struct Case {
    json args;
    std::string message;
  };
  // Page 2 without corners makes the tool look for the edges itself, which finds none on a page
  // without a picture. The corners of the last row all lie on the line y = x and enclose no area.
  const Case cases[] = {
      {{{"page", 1}, {"mode", "sepia"}, {"corners", {0, 0, 100, 0, 100, 100, 0, 100}}},
       "unknown mode sepia (original, colour, greyscale, bw)"},
      {{{"page", 1}, {"level", 101}, {"corners", {0, 0, 100, 0, 100, 100, 0, 100}}},
       "level must be between 0 and 100, not 101"},
      {{{"page", 1}, {"corners", {0, 0, 100}}}, "corners must be an array of 8 numbers"},
      {{{"page", 2}}, "the document's edges could not be found on this page: pass `corners` [x1, y1, x2, y2, x3, y3, x4, y4]"},
      {{{"page", 1}, {"corners", {0, 0, 50, 50, 100, 100, 150, 150}}},
       "the four corners must enclose an area (a convex quadrilateral)"},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = doc;
    EXPECT_EQ(call_error(session, "page_enhance_camera", args), c.message) << args.dump();
  }
  EXPECT_EQ(undo_label(doc), nullptr);

  // The corners are given in an order whose outline crosses itself, (100, 100), (0, 0), (100, 0),
  // (0, 100). They are still the corners of a square, so the call is accepted and the answer
  // repeats them in the order given.
  const json answer = call_json(session, "page_enhance_camera",
                                {{"doc", doc}, {"page", 1}, {"corners", {100, 100, 0, 0, 100, 0, 0, 100}}});
  EXPECT_EQ(answer.at("corners"), json({100, 100, 0, 0, 100, 0, 0, 100}));
  // False because the corners came from the caller.
  EXPECT_EQ(answer.at("detected"), false);
  EXPECT_EQ(answer.at("undo"), "Enhance camera image");
  EXPECT_EQ(answer.at("pages"), 2);
}

TEST(CornersToUserSpace, UndoesThePageRotation) {
  render::PageInfo page;
  page.x0 = 10;
  page.y0 = 20;
  page.x1 = 210;
  page.y1 = 120;
  page.width = 200;
  page.height = 100;
  const std::array<double, 8> top_left{0, 0, 200, 0, 200, 100, 0, 100};
  // Unrotated, x becomes 10 + x and y becomes 120 - y, since the box starts at (10, 20) and its y
  // axis points up. The displayed (0, 0) is therefore (10, 120).
  EXPECT_EQ(camera::corners_to_user_space(top_left, page), (std::array<double, 8>{10, 120, 210, 120, 210, 20, 10, 20}));
  // The box stays the same, but the displayed width and height change places, so the test sets
  // them along with the rotation.
  page.rotation = 90;
  page.width = 100;
  page.height = 200;
  // The displayed top-left corner of a page turned a quarter clockwise is
  // the box's bottom-left.
  const auto turned = camera::corners_to_user_space({0, 0, 100, 0, 100, 200, 0, 200}, page);
  // With the quarter turn, a displayed (x, y) becomes (10 + y, 20 + x). For example (100, 0) gives
  // (10, 120) and (100, 200) gives (210, 120).
  EXPECT_EQ(turned, (std::array<double, 8>{10, 20, 10, 120, 210, 120, 210, 20}));
}

}  // namespace
}  // namespace vexa::automation
