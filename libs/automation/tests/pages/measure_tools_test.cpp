/*
 * Drives the measurement tools through a session the way a client would, with JSON arguments in
 * and JSON answers or error texts out. The fixture opens a two-page document, and its helpers put
 * that document's id into the arguments. Points go in and come back in displayed coordinates with
 * y running down, while the document stores y running up, so several expected values depend on
 * that flip. Scales set on a page change later readings there, so the order of calls inside the
 * scale test matters. The snapping test opens its own document with one drawn line.
 */
#include "automation/pages/measure_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Opens plan.pdf for each test, so measurements and scales made by one test aren't seen by
// another. The base SetUp has to run first, since open needs the session it prepares.
class MeasureToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // Page 1 is 400 x 300 points, page 2 200 x 100.
    id = open("plan.pdf", test_support::sized_pages({{400, 300}, {200, 100}}));
  }

  // The arguments are taken by value, so adding "doc" changes only this copy and the caller's JSON
  // can be used again.
  json call(std::string_view tool, json args) {
    args["doc"] = id;
    return call_json(session, tool, std::move(args));
  }
  // Returns the error text of a refused call. A call that succeeds gives "ok", which the scale
  // test uses to check accepted limits.
  std::string error(std::string_view tool, json args) {
    args["doc"] = id;
    return call_error(session, tool, std::move(args));
  }

  std::uint64_t id = 0;
};

TEST_F(MeasureToolsTest, PointArgumentsAreChecked) {
  // 2049 points is one more than the 2048 vertices allowed.
  json many = json::array();
  for (int i = 0; i < 2049; ++i) many.push_back({i, 0});
  struct Case {
    const char* tool;
    json args;
    const char* expected;
  };
  // In nlohmann::json a brace list whose items are all pairs starting with a string becomes an
  // object. The point with x "1" is therefore built with json::array, as {{"1", 2}} would turn
  // into {"1": 2} and test something else.
  const Case cases[] = {
      {"measure_info", {{"page", 1}, {"points", "0 0"}}, "points must be arrays of [x,y]"},
      {"measure_info", {{"page", 1}, {"points", json::array()}}, "measurement needs points"},
      {"measure_distance", {{"page", 1}, {"points", json::array()}}, "measurement needs points"},
      {"measure_info",
       {{"page", 1}, {"points", {{1, 2, 3}}}},
       "each measurement point needs two coordinates"},
      {"measure_info",
       {{"page", 1}, {"points", json::array({json::array({"1", 2})})}},
       "invalid x coordinate"},
      {"measure_info", {{"page", 1}, {"points", {{1, nullptr}}}}, "invalid y coordinate"},
      {"measure_info",
       {{"page", 1}, {"points", {{2e9, 0}}}},
       "measurement coordinates must be finite and within 1e9 points"},
      {"measure_area", {{"page", 1}, {"points", many}}, "at most 2048 measurement vertices are allowed"},
      {"measure_info",
       {{"page", 1}, {"points", {{0, 0}}}, {"type", "Area"}},
       "type must be distance, perimeter or area"},
      {"measure_info", {{"page", 1}, {"points", {{0, 0}}}, {"type", 2}}, "type must be a string"},
      {"measure_distance",
       {{"page", 1}, {"points", {{0, 0}, {10, 0}}}, {"label", 5}},
       "label must be a string"},
      {"measure_distance",
       {{"page", 1}, {"points", {{0, 0}, {10, 0}}}, {"author", true}},
       "author must be a string"},
      // The measurement layer's own refusals come through as they are.
      {"measure_area",
       {{"page", 1}, {"points", {{0, 0}, {10, 0}, {20, 0}}}},
       "measurement must have a positive length or area"},
      {"measure_distance",
       {{"page", 1}, {"points", {{0, 0}, {10, 0}, {20, 0}}}},
       "distance needs exactly two points"},
  };
  // The tool name and arguments are printed on a mismatch, because the loop alone wouldn't show
  // which case failed.
  for (const Case& c : cases) EXPECT_EQ(error(c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
  // Nothing was added by the refusals.
  EXPECT_EQ(call("measure_list", json::object())["count"], 0);
}

TEST_F(MeasureToolsTest, InfoReadsWithoutChanging) {
  // Tool coordinates run down from the top: (0, 0) is user (0, 300).
  const json area =
      call("measure_info", {{"page", 1}, {"points", {{0, 0}, {72, 0}, {72, 72}, {0, 72}}}, {"type", "area"}});
  EXPECT_EQ(area["reading"]["kind"], "area");
  EXPECT_EQ(area["reading"]["label"], "1.00 in^2");
  // The square is 72 by 72 points and the default scale is 1/72 inch per point, so its area is 1
  // square inch.
  EXPECT_DOUBLE_EQ(area["reading"]["value"].get<double>(), 1);
  // Length covers the three sides between the four listed points, 216 points or 3 inches. The
  // closing side from the last point back to the first isn't counted.
  EXPECT_DOUBLE_EQ(area["reading"]["length"].get<double>(), 3);
  EXPECT_EQ(area["scale"]["ratio"], "1 pt = 0.013888888888888888 in");
  // No type is passed here, and the two points are read as a distance. They run from user y 300 to
  // 264, so 36 points give 0.50 in and the angle is -90.
  const json down = call("measure_info", {{"page", 1}, {"points", {{0, 0}, {0, 36}}}});
  EXPECT_EQ(down["reading"]["kind"], "distance");
  EXPECT_EQ(down["reading"]["label"], "0.50 in");
  // Down the displayed page is down in user space too.
  EXPECT_DOUBLE_EQ(down["reading"]["angle"].get<double>(), -90);
  // Both measure_info calls above must leave the document without any measurement.
  EXPECT_EQ(call("measure_list", json::object())["count"], 0);
}

TEST_F(MeasureToolsTest, CreateListAndExport) {
  // From x 10 to 82 is 72 points, or 1.00 in. The label starts with "=" so that the export below
  // has something a spreadsheet would take for a formula.
  call("measure_distance", {{"page", 1}, {"points", {{10, 20}, {82, 20}}}, {"label", "=1+1"}});
  // Page 2 is measured before the second measurement of page 1, so the listing below shows page
  // order and not creation order. The two sides of 36 points add up to 1.00 in.
  call("measure_perimeter", {{"page", 2}, {"points", {{0, 0}, {36, 0}, {36, 36}}}, {"author", "Ann"}});
  // 72 by 36 points is 1 by 0.5 inches, hence the 0.50 in^2 expected below.
  call("measure_area", {{"page", 1}, {"points", {{100, 100}, {172, 100}, {172, 136}, {100, 136}}}});

  const json all = call("measure_list", json::object());
  // This has to be an ASSERT: indexing a const JSON array past its end is undefined, so the test
  // must stop here if entries are missing.
  ASSERT_EQ(all["count"], 3);
  EXPECT_EQ(all["truncated"], false);
  EXPECT_EQ(all["unsupported"], json::array());
  const json& first = all["measurements"][0];
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["index"], 1);
  EXPECT_EQ(first["label"], "=1+1");
  // No author was passed for this measurement, so the default name is written.
  EXPECT_EQ(first["author"], "VEXA");
  EXPECT_EQ(first["reading"]["label"], "1.00 in");
  // The points come back in tool coordinates.
  EXPECT_NEAR(first["points"][0][0].get<double>(), 10, 1e-9);
  EXPECT_NEAR(first["points"][0][1].get<double>(), 20, 1e-9);
  EXPECT_NEAR(first["points"][1][0].get<double>(), 82, 1e-9);
  EXPECT_EQ(all["measurements"][1]["page"], 1);
  // The index counts within a page: this is the second measurement on page 1, while the one on
  // page 2 starts again at 1 in the export.
  EXPECT_EQ(all["measurements"][1]["index"], 2);
  EXPECT_EQ(all["measurements"][1]["reading"]["label"], "0.50 in^2");
  EXPECT_EQ(all["measurements"][2]["page"], 2);
  EXPECT_EQ(all["measurements"][2]["author"], "Ann");
  EXPECT_EQ(all["measurements"][2]["reading"]["label"], "1.00 in");

  EXPECT_EQ(call("measure_list", {{"page", 2}})["count"], 1);
  // Page 0 gives 2, the count for page 1, and not the 3 of the whole document. Leaving the page
  // out is what lists everything.
  EXPECT_EQ(call("measure_list", {{"page", 0}})["count"], 2);
  EXPECT_EQ(error("measure_list", {{"page", "2"}}), "page must be an integer");

  const json exported = call("measure_export", {{"out", "out/measures.csv"}});
  EXPECT_EQ(exported["count"], 3);
  // The export answers with a number of unsupported entries, where measure_list returns them as an
  // array.
  EXPECT_EQ(exported["unsupported"], 0);
  const std::string csv = test_support::read_file(exported["path"].get<std::string>());
  // Values are checked above; here the numbering and the quoted columns.
  const std::string scale = R"("1 pt = 0.013888888888888888 in")";
  // Each pair holds the start and end of a CSV row, and the value between them isn't compared for
  // the two lengths. The header has an empty end, which any line matches. The label =1+1 is
  // expected with a leading apostrophe, which makes a spreadsheet show it as text.
  const std::pair<std::string, std::string> lines[] = {
      {"Page,Index,Type,Value,Unit,Label,Author,Scale", ""},
      {"1,1,distance,", R"(,"in","'=1+1","VEXA",)" + scale},
      {"1,2,area,0.5", R"(,"in^2","","VEXA",)" + scale},
      {"2,1,perimeter,", R"(,"in","","Ann",)" + scale},
  };
  std::size_t at = 0;
  for (const auto& [head, tail] : lines) {
    // Rows end in CRLF. A missing one stops the test, since npos would make the substr and the
    // next start position meaningless.
    const std::size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = csv.substr(at, end - at);
    EXPECT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
    at = end + 2;
  }
  // Reaching the exact end shows that the last row is closed by CRLF too and that nothing follows
  // it.
  EXPECT_EQ(at, csv.size());
  EXPECT_EQ(error("measure_export", json::object()), "measure_export: missing argument out");
}

TEST_F(MeasureToolsTest, ScaleArgumentsAreChecked) {
  const json two = {{0, 0}, {10, 0}};
  struct Case {
    json args;
    const char* expected;
  };
  // The first cases mix or omit arguments that belong to different ways of giving a scale, and the
  // later ones pass bad values. The two precision messages tell which layer refused: the one
  // ending in "decimal places" comes from the measurement layer. In the last case x runs from 5 to
  // 5, so the rectangle has no width.
  const Case cases[] = {
      {{{"points", two}, {"units_per_point", 2}, {"distance", 1}},
       "pass one of calibration points, units_per_point or page_distance"},
      {{{"page_unit", "mm"}}, "page_unit is the unit of page_distance; pass page_distance too"},
      {{{"page_distance", 1}, {"distance", 5}, {"unit", "ft"}},
       "pass page_unit (pt, in, mm or cm) when unit is not one of them"},
      {{{"page_distance", 1}, {"distance", 5}, {"page_unit", "px"}}, "page_unit must be pt, in, mm or cm"},
      {{{"page_distance", 1}, {"unit", "mm"}}, "a scale ratio needs the real-world distance"},
      {{{"points", two}}, "calibration needs a real-world distance"},
      {{{"points", {{0, 0}}}, {"distance", 3}}, "scale calibration needs exactly two points"},
      {{{"points", json::array()}, {"distance", 3}}, "scale calibration needs exactly two points"},
      {{{"points", {{0, 0}, {0, 0}}}, {"distance", 3}}, "calibration needs two distinct points"},
      // 7 passes the tool and is refused by the measurement layer.
      {{{"points", two}, {"distance", 3}, {"precision", 7}},
       "precision must be between 0 and 6 decimal places"},
      {{{"points", two}, {"distance", 3}, {"precision", 300}}, "precision must be between 0 and 6"},
      {{{"precision", -1}}, "precision must be between 0 and 6"},
      {{{"precision", "2"}}, "precision must be an integer"},
      {{{"units_per_point", 2}, {"rect", {0, 0, 2e9, 10}}}, "viewport coordinates must be within 1e9 points"},
      {{{"units_per_point", 2}, {"rect", {5, 0, 5, 10}}},
       "viewport needs a positive rectangle and a name of at most 256 bytes"},
  };
  for (const Case& c : cases) {
    // The cases are const, so the page is added to a copy.
    json args = c.args;
    args["page"] = 1;
    EXPECT_EQ(error("measure_scale", args), c.expected) << c.args.dump();
  }
  // 0 and 6 are the two ends of the accepted precision range.
  EXPECT_EQ(error("measure_scale", {{"page", 1}, {"units_per_point", 2}, {"precision", 0}}), "ok");
  EXPECT_EQ(error("measure_scale", {{"page", 1}, {"units_per_point", 2}, {"precision", 6}}), "ok");
}

TEST_F(MeasureToolsTest, ScalesReadAndSetPerViewport) {
  // Without a viewport: inches, read at the top-left corner by default.
  const json read = call("measure_scale", {{"page", 1}});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Comparing the whole answer also shows that "scale" is its only member.
  EXPECT_EQ(read, (json{{"scale", call("measure_scale", {{"page", 1}, {"at", {5, 5}}})["scale"]}}));
  EXPECT_EQ(read["scale"]["unit"], "in");

  // 1 mm on paper is 50 mm: 72 points (25.4 mm) measure 1270 mm.
  const json ratio =
      call("measure_scale", {{"page", 1}, {"page_distance", 1}, {"distance", 50}, {"unit", "mm"}});
  EXPECT_EQ(ratio["scale"]["ratio"], "1 mm = 50 mm");
  // This ratio was set without a rect and so applies across the page: here at the top edge, and
  // again at (200, 200) below.
  EXPECT_EQ(call("measure_info", {{"page", 1}, {"points", {{0, 0}, {72, 0}}}})["reading"]["label"],
            "1270.00 mm");

  // A viewport over the top-left 100 x 100 points, in inches by half.
  const json half =
      call("measure_scale", {{"page", 1}, {"units_per_point", 0.5}, {"rect", {0, 0, 100, 100}}});
  EXPECT_EQ(half["scale"]["unit"], "in");
  // 2 points at 0.5 inches each give 1.00 in. The point lies under both scales, so the one set
  // later with a rect wins over the page's ratio.
  EXPECT_EQ(call("measure_info", {{"page", 1}, {"points", {{10, 10}, {12, 10}}}})["reading"]["label"],
            "1.00 in");
  // These points lie outside the 100 x 100 rectangle and still read with the page's ratio, so the
  // smaller viewport didn't replace it.
  EXPECT_EQ(call("measure_info", {{"page", 1}, {"points", {{200, 200}, {272, 200}}}})["reading"]["label"],
            "1270.00 mm");

  // Calibrated: 100 points measure 2 m.
  call("measure_scale",
       {{"page", 2}, {"points", {{0, 0}, {100, 0}}}, {"distance", 2}, {"unit", "m"}, {"name", "Detail"}});
  // The calibration gives 2 / 100 = 0.02 m per point, so 50 points are 1.00 m. The reading is
  // taken at another height than the calibration line, since the scale holds for the page.
  EXPECT_EQ(call("measure_info", {{"page", 2}, {"points", {{0, 50}, {50, 50}}}})["reading"]["label"],
            "1.00 m");
}

TEST_F(MeasureToolsTest, SnapToTheDrawing) {
  // A line drawn from user (10, 290) to (110, 290): (10, 10) to (110, 10)
  // in tool coordinates.
  const std::uint64_t drawn = open("lines.pdf", testing::make_pdf({
                                                    "<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] "
                                                    "/Contents 4 0 R >>",
                                                    testing::stream("10 290 m 110 290 l S"),
                                                }));
  // Fills in this document's id and page. It can't serve the last check below, because it would
  // overwrite the bad id.
  const auto snap = [&](json args) {
    args["doc"] = drawn;
    args["page"] = 1;
    return call_json(session, "measure_snap", std::move(args));
  };
  const json end = snap({{"at", {12, 13}}});
  EXPECT_EQ(end["snap"]["kind"], "endpoint");
  EXPECT_EQ(end["snap"]["point"], (json{10.0, 10.0}));
  // From (12, 13) to (10, 10) is 2 across and 3 down, so the distance is the root of 13, about
  // 3.61. The line itself is only 3 away at (12, 10), so an endpoint within reach is preferred to
  // a nearer point on the path.
  EXPECT_NEAR(end["snap"]["distance"].get<double>(), std::sqrt(13.0), 1e-9);
  EXPECT_EQ(end["segments"], 1);
  EXPECT_EQ(end["truncated"], false);
  EXPECT_EQ(end["intersection_limited"], false);
  // The midpoint is (60, 10), about 2.83 away, and it also wins over the path point (58, 10),
  // which is 2 away.
  EXPECT_EQ(snap({{"at", {58, 12}}})["snap"]["kind"], "midpoint");
  // With endpoints and midpoints off, and no crossing on a page with one segment, the nearest
  // point straight above on the line is left.
  const json line = snap({{"at", {30, 13}}, {"endpoints", false}, {"midpoints", false}});
  EXPECT_EQ(line["snap"]["kind"], "path");
  EXPECT_EQ(line["snap"]["point"], (json{30.0, 10.0}));
  // The line is 3 away, so a tolerance of 2 finds nothing and the answer holds null.
  EXPECT_EQ(snap({{"at", {30, 13}}, {"tolerance", 2}})["snap"], nullptr);
  // This spot snapped to an endpoint above. With all four kinds turned off there is nothing left
  // to snap to.
  EXPECT_EQ(snap({{"at", {12, 13}},
                  {"endpoints", false},
                  {"midpoints", false},
                  {"intersections", false},
                  {"paths", false}})["snap"],
            nullptr);
  EXPECT_EQ(call_error(session, "measure_snap",
                       {{"doc", drawn}, {"page", 1}, {"at", {1, 1}}, {"tolerance", 20000}}),
            "snap tolerance must be between 0 and 10000 user units");
  EXPECT_EQ(call_error(session, "measure_snap", {{"doc", -3}, {"page", 1}, {"at", {1, 1}}}),
            "doc must be positive");
}

}  // namespace
}  // namespace vexa::automation
