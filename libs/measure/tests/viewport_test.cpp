/*
 * Checks the scale found at a point of a page, the mapping between displayed and user space, and
 * the adding of viewports. Each test builds a small document from raw PDF text, calls the public
 * functions on it and compares either the value or the exact error text. Failures are read through
 * outcome(), which the tests expect to give "ok" for a successful call without a value, so a
 * reworded message breaks them. The tests that add viewports read the result back through scale_at
 * or the page dictionary, so both directions are covered together.
 */
#include "measure/viewport.hpp"

#include <gtest/gtest.h>

#include <string>

#include "annot/pages.hpp"
#include "fixture.hpp"

namespace vexa::measure {
namespace {

using fixture::outcome;

// Written out instead of taken from the library's constant, so that a change to the message's
// wording or limits shows up as a failing test.
constexpr const char* kGeometry =
    "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices";

// A viewport with its box and a scale of `factor` metres per unit.
std::string viewport(const std::string& box, double factor) {
  // The box is pasted in as raw text, which lets a case pass a malformed array or a reference such
  // as "4 0 R". Only the /X factor varies; the distance and area factors stay 1.
  return fmt::format(
      "<< /Type /Viewport /BBox {} /Measure << /Type /Measure /X [<< /U (m) /C {} >>] /D [<< /U (m) /C 1 >>] "
      "/A [<< /U (m2) /C 1 >>] >> >>",
      box, factor);
}

// The x factor of the scale at a point, or the error.
std::string factor_at(const cos::Document& document, Point point) {
  const auto scale = scale_at(document, 0, point, kDefaultUnit, kDefaultFactor);
  // fmt prints a double in its shortest exact form, so 2.0 reads "2" and a case may build its
  // expected text by formatting 1.0 / 72 the same way.
  return scale ? fmt::format("{} {}", scale->unit, scale->x) : outcome(scale);
}

// Boxes include their edges, so (200, 100) is still inside [100 100 200 200] while x = 200.001 is
// not. At (160, 160) both boxes of the "later of two" case apply and the second gives 4; at (110,
// 110) only the first does and gives 2. Entries that are no dictionary, or whose box is unusable,
// are passed over as if absent.
TEST(ScaleAt, ViewportsFromTheLastOne) {
  struct Case {
    const char* name;
    std::string vp;
    Point point;
    std::string expected;
  };
  const std::string box = viewport("[100 100 200 200]", 2);
  const Case cases[] = {
      {"inside", "[" + box + "]", {150, 150}, "m 2"},
      {"on the edge", "[" + box + "]", {200, 100}, "m 2"},
      {"outside", "[" + box + "]", {200.001, 150}, fmt::format("in {}", 1.0 / 72)},
      {"corners reversed", "[" + viewport("[200 200 100 100]", 3) + "]", {120, 180}, "m 3"},
      {"later of two wins", "[" + box + viewport("[150 150 300 300]", 4) + "]", {160, 160}, "m 4"},
      {"earlier where only it applies",
       "[" + box + viewport("[150 150 300 300]", 4) + "]",
       {110, 110},
       "m 2"},
      {"not a dictionary skipped", "[" + box + " 5 (text)]", {150, 150}, "m 2"},
      {"three numbers skipped", "[" + box + viewport("[0 0 500]", 7) + "]", {150, 150}, "m 2"},
      {"a name in the box skipped", "[" + box + viewport("[0 0 500 /Top]", 7) + "]", {150, 150}, "m 2"},
      {"a referenced box", "[" + viewport("4 0 R", 5) + "]", {10, 10}, "m 5"},
      {"no scale",
       "[<< /Type /Viewport /BBox [0 0 600 600] >>]",
       {10, 10},
       "viewport has no measurement scale"},
      // The applying viewport's bad scale is the answer; nothing behind it is tried.
      {"bad scale",
       "[" + box + viewport("[0 0 600 600]", 0) + "]",
       {150, 150},
       "scale factors must be finite and between 1e-12 and 1e12"},
      {"not an array", "5", {10, 10}, "invalid page viewports"},
      {"indirect array", "5 0 R", {10, 10}, "m 6"},
  };
  for (const Case& c : cases) {
    // The two extra objects are what the cases name as "4 0 R", a bare box, and "5 0 R", a whole
    // viewport array with factor 6. They are present in every case, used or not.
    const cos::Document document =
        fixture::one_page("/VP " + c.vp, {"[0 0 20 20]", "[" + viewport("[0 0 50 50]", 6) + "]"});
    EXPECT_EQ(factor_at(document, c.point), c.expected) << c.name;
  }
}

// The page holds 1025 viewports, and the single one that contains (5, 5) comes first. Reading back
// from the end stops after 1024, just before it, so the default inch scale is the answer and not
// 9.
TEST(ScaleAt, OnlyTheLast1024ViewportsCount) {
  std::string vp = "[" + viewport("[0 0 10 10]", 9);
  for (int i = 0; i < 1024; ++i) vp += viewport("[500 500 510 510]", 2);
  const cos::Document document = fixture::one_page("/VP " + vp + "]");
  EXPECT_EQ(factor_at(document, {5, 5}), fmt::format("in {}", 1.0 / 72));
}

// The default factor is multiplied by the page's user unit. The cases pin its limits: 0.5 and the
// string (2) count as 1, and 100000 is held to 75000.
TEST(ScaleAt, DefaultFollowsTheUserUnit) {
  const std::pair<const char*, double> cases[] = {
      {"", 1.0 / 72},
      {"/UserUnit 2", 2.0 / 72},
      {"/UserUnit 0.5", 1.0 / 72},
      {"/UserUnit 100000", 75000.0 / 72},
      {"/UserUnit (2)", 1.0 / 72},
  };
  for (const auto& [entries, factor] : cases) {
    // The document is a temporary that is gone after this statement; the scale is returned by
    // value, so reading it below is fine.
    const auto scale = scale_at(fixture::one_page(entries), 0, {1, 1}, kDefaultUnit, kDefaultFactor);
    ASSERT_TRUE(scale) << entries;
    EXPECT_DOUBLE_EQ(scale->x, factor) << entries;
    EXPECT_EQ(scale->precision, 2);
  }
  const auto plain = scale_at(fixture::one_page(""), 0, {1, 1}, kDefaultUnit, kDefaultFactor);
  EXPECT_EQ(plain->ratio, "1 pt = 0.013888888888888888 in");
  // Index 1 is the first one past the end of a one-page document, since pages count from 0.
  EXPECT_EQ(outcome(scale_at(fixture::one_page(""), 1, {1, 1}, kDefaultUnit, kDefaultFactor)),
            "measurement page does not exist");
  EXPECT_EQ(outcome(scale_at(fixture::one_page(""), 0, {NAN, 1}, kDefaultUnit, kDefaultFactor)), kGeometry);
}

// The plain page is 612 by 792 units, so its displayed top-left corner is user point (0, 792).
// With the crop box and /Rotate -90 that corner is (400, 600); moving 10 right lowers the user y
// to 590 and moving 20 down lowers the user x to 380.
TEST(PageCoordinates, DisplayedPageAndUserSpace) {
  struct Case {
    const char* entries;
    Point view;
    Point user;
  };
  const Case cases[] = {
      {"", {0, 0}, {0, 792}},
      {"", {100, 92}, {100, 700}},
      {"/Rotate 90", {0, 0}, {0, 0}},
      {"/Rotate 90", {792, 612}, {612, 792}},
      {"/Rotate 180", {0, 0}, {612, 0}},
      {"/Rotate 270", {0, 0}, {612, 792}},
      {"/CropBox [100 200 400 600]", {0, 0}, {100, 600}},
      {"/CropBox [100 200 400 600] /Rotate -90", {10, 20}, {380, 590}},
      // One displayed point is half a user unit.
      {"/UserUnit 2", {100, 0}, {50, 792}},
  };
  for (const Case& c : cases) {
    const cos::Document document = fixture::one_page(c.entries);
    const auto user = view_to_user(document, 0, c.view);
    ASSERT_TRUE(user) << c.entries << ": " << outcome(user);
    EXPECT_NEAR(user->x, c.user.x, 1e-9) << c.entries;
    EXPECT_NEAR(user->y, c.user.y, 1e-9) << c.entries;
    // Maps the computed user point back, so the two conversions must stay exact inverses within
    // 1e-9 for every rotation, crop and user unit listed.
    const auto back = user_to_view(document, 0, *user);
    ASSERT_TRUE(back) << outcome(back);
    EXPECT_NEAR(back->x, c.view.x, 1e-9) << c.entries;
    EXPECT_NEAR(back->y, c.view.y, 1e-9) << c.entries;
  }
  const cos::Document plain = fixture::one_page("");
  EXPECT_EQ(outcome(view_to_user(plain, 0, {1e9 + 1, 0})), kGeometry);
  EXPECT_EQ(outcome(user_to_view(plain, 0, {0, INFINITY})), kGeometry);
  // A result beyond the range is refused too.
  EXPECT_EQ(outcome(view_to_user(plain, 0, {0, -1e9})), kGeometry);
  EXPECT_EQ(outcome(view_to_user(plain, 3, {0, 0})), "measurement page does not exist");
}

// "Detail" lies wholly inside "Plan". The point (20, 30) is in the larger box only and gives the
// feet scale unchanged, while (55, 55) is in both and gives the one added later.
TEST(AddViewport, AppendsAScaledBox) {
  const Scale feet = *scale_from_factor("ft", 1, 0.5);
  cos::Document document = fixture::one_page("");
  ASSERT_EQ(outcome(add_viewport(document, 0, 10, 20, 300, 400, "Plan", feet)), "ok");
  ASSERT_EQ(outcome(add_viewport(document, 0, 50, 50, 60, 60, "Detail", *scale_from_factor("in", 2, 0.25))),
            "ok");
  const auto at_plan = scale_at(document, 0, {20, 30}, kDefaultUnit, kDefaultFactor);
  ASSERT_TRUE(at_plan);
  EXPECT_EQ(*at_plan, feet);
  EXPECT_EQ(factor_at(document, {55, 55}), "in 0.25");
  // Object 3 is the page in the fixture's documents. Reading its dictionary directly checks what
  // was stored, independent of scale_at.
  const cos::Dictionary page = annot::load_dict(document, {3, 0});
  const cos::Array& vp = *page.get("VP")->as_array();
  ASSERT_EQ(vp.size(), 2u);
  EXPECT_EQ(testing::objects::text_of(*vp[0].as_dictionary(), "Name"), "Plan");
  EXPECT_EQ(testing::objects::written(vp[0].as_dictionary()->get("BBox")), "[10 20 300 400]");
  EXPECT_EQ(vp[0].as_dictionary()->get_name("Type"), "Viewport");
}

TEST(AddViewport, RefusalsChangeNothing) {
  // The cases hold their scale by reference, so both this scale and the altered copy must outlive
  // the table.
  const Scale scale = *scale_from_factor("m", 2, 1);
  Scale bad = scale;
  bad.precision = 9;
  struct Case {
    const char* name;
    const char* entries;
    double x0, y0, x1, y1;
    std::string label;
    const Scale& scale;
    const char* expected;
  };
  const char* shape = "viewport needs a positive rectangle and a name of at most 256 bytes";
  // Each row breaks one rule, apart from the 256-byte name, which sits exactly on the limit and is
  // accepted. The infinite width expects the geometry message because coordinates are checked
  // before the rectangle's shape.
  const Case cases[] = {
      {"empty width", "", 10, 0, 10, 5, "", scale, shape},
      {"reversed", "", 10, 0, 5, 5, "", scale, shape},
      {"257 bytes", "", 0, 0, 5, 5, std::string(257, 'n'), scale, shape},
      {"256 bytes", "", 0, 0, 5, 5, std::string(256, 'n'), scale, "ok"},
      {"infinite", "", 0, 0, INFINITY, 5, "", scale, kGeometry},
      {"bad scale", "", 0, 0, 5, 5, "", bad, "precision must be between 0 and 6 decimal places"},
      {"VP a number", "/VP 3", 0, 0, 5, 5, "", scale, "invalid page viewports"},
  };
  for (const Case& c : cases) {
    cos::Document document = fixture::one_page(c.entries);
    // Taken before the call, so a refusal that had already written part of its change would no
    // longer match.
    const cos::Snapshot before = document.snapshot();
    EXPECT_EQ(outcome(add_viewport(document, 0, c.x0, c.y0, c.x1, c.y1, c.label, c.scale)), c.expected)
        << c.name;
    if (std::string(c.expected) != "ok") {
      EXPECT_TRUE(document.matches_snapshot(before)) << c.name;
    }
  }
}

// The 1023 entries have no box or scale, yet they count towards the limit. The first call fills
// place 1024 and the second finds the page full.
TEST(AddViewport, AtMost1024PerPage) {
  std::string vp = "[";
  for (int i = 0; i < 1023; ++i) vp += "<< /Type /Viewport >> ";
  cos::Document document = fixture::one_page("/VP " + vp + "]");
  const Scale scale = *scale_from_factor("m", 2, 1);
  EXPECT_EQ(outcome(add_viewport(document, 0, 0, 0, 1, 1, "last", scale)), "ok");
  EXPECT_EQ(outcome(add_viewport(document, 0, 0, 0, 1, 1, "one more", scale)),
            "page has too many measurement viewports");
}

// The page must still hold the reference "4 0 R" afterwards, and the new viewport must be
// reachable through it. Writing a direct array into the page would pass the second check but fail
// the first.
TEST(AddViewport, KeepsAnIndirectArrayIndirect) {
  cos::Document document = fixture::one_page("/VP 4 0 R", {"[]"});
  ASSERT_EQ(outcome(add_viewport(document, 0, 0, 0, 100, 100, "", *scale_from_factor("m", 2, 3))), "ok");
  EXPECT_EQ(testing::objects::written(annot::load_dict(document, {3, 0}).get("VP")), "4 0 R");
  EXPECT_EQ(factor_at(document, {50, 50}), "m 3");
}

}  // namespace
}  // namespace vexa::measure
