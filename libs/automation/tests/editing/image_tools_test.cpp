// The tools that address a page's images by number: hit testing and edits.
#include "automation/editing/image_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <limits>
#include <string>

#include "edit_test_support.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Supplies the page whose images its tests address by number: they count from 1 in drawing order,
// so the clipped one is image 3.
class ImageToolsTest : public test_support::ToolSessionTest {
 protected:
  // A 612 × 792 page drawing one image three times: at 100..300 × 500..700,
  // at 200..400 × 550..750 (overlapping the first) and at 400..500 ×
  // 100..200 inside an even-odd ring clip whose hole is 425..475 ×
  // 125..175 (all in user space).
  std::uint64_t open_sample() {
    // Each q ... Q pair keeps its cm and clip to itself, so every image is placed from the
    // untouched user space. In "200 0 0 200 100 500 cm" the unit square becomes 200 wide and high
    // with its corner at (100, 500), which gives 100..300 × 500..700.
    const std::string content =
        "q 200 0 0 200 100 500 cm /Im0 Do Q\n"
        "q 200 0 0 200 200 550 cm /Im0 Do Q\n"
        "q 400 100 100 100 re 425 125 50 50 re W* n 100 0 0 100 400 100 cm /Im0 Do Q\n";
    return open("images.pdf",
                testing::one_page(content, "/MediaBox [0 0 612 792]", "<< /XObject << /Im0 5 0 R >> >>",
                                  {testing::stream("xxx",
                                                   "/Subtype /Image /Width 1 /Height 1 "
                                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8")}));
  }
};

TEST_F(ImageToolsTest, HitTestFindsTheImagesUnderAPoint) {
  const std::uint64_t id = open_sample();
  struct Case {
    json point;
    json images;
  };
  // Points from the top left of the displayed page.
  const Case cases[] = {
      {{50, 50}, json::array()}, {{250, 192}, {1, 2}},        {{150, 192}, {1}},
      {{350.5, 100}, {2}},       {{450, 642}, json::array()}, {{405, 642}, {3}},
  };
  // y is turned over first: (250, 192) is user (250, 600), inside images 1 and 2. (450, 642) is
  // user (450, 150), in the hole of the ring clip, so nothing is hit, while (405, 642) lies left
  // of the hole at 425 and hits image 3.
  for (const Case& c : cases) {
    EXPECT_EQ(call_json(session, "image_hit", {{"doc", id}, {"page", 1}, {"point", c.point}}),
              (json{{"images", c.images}, {"page", 1}}))
        << c.point.dump();
  }
}

TEST_F(ImageToolsTest, HitTestRefusesPointsThatAreNotTwoFiniteNumbers) {
  const std::uint64_t id = open_sample();
  // 1e308 * 10 overflows to infinity. 1e10 and -1.5e9 are finite but get the same refusal, so the
  // size of a coordinate is limited as well as its type and count.
  const json points[] = {
      json::array({1}),         json::array({1, 2, 3}),       json::array({1, "2"}), json::array({1e10, 2}),
      json::array({1, -1.5e9}), json::array({1e308 * 10, 1}), json("1 2"),
  };
  for (const json& point : points) {
    const std::string text = call_error(session, "image_hit", {{"doc", id}, {"page", 1}, {"point", point}});
    EXPECT_NE(text.find("point must contain two finite coordinates"), std::string::npos)
        << point.dump() << " gave " << text;
    // The function is called directly too: the tool's answer is only searched for the text, while
    // here the whole message must match.
    auto direct = image_tools::image_hit(session, {{"doc", id}, {"page", 1}, {"point", point}});
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().fmt(), "point must contain two finite coordinates") << point.dump();
  }
  EXPECT_EQ(call_error(session, "image_hit", {{"doc", id}, {"page", 2}, {"point", {1, 2}}}),
            "page 2 is out of range: the document has 1 pages");
}

TEST_F(ImageToolsTest, ImageEditRefusesBadArguments) {
  const std::uint64_t id = open_sample();
  struct Case {
    json args;
    std::string text;
  };
  // Each row has one thing wrong. The matrix {1, 0, 0, 0, 0, 0} has a·d − b·c = 0 and keeps no
  // area; the last one has 1 and passes that check, so it is refused for its shift of 1e308.
  const Case cases[] = {
      {{{"image", 0}, {"action", "delete"}}, "image 0 is out of range: page 1 has 3 images"},
      {{{"image", 4}, {"action", "delete"}}, "image 4 is out of range: page 1 has 3 images"},
      {{{"image", 1}, {"action", "spin"}}, "unknown action spin"},
      {{{"image", 1}, {"action", "move"}}, "move needs rect: 4 numbers"},
      {{{"image", 1}, {"action", "move"}, {"rect", {1, 2, 3}}}, "move needs rect: 4 numbers"},
      {{{"image", 1}, {"action", "crop"}, {"rect", {1, 2, 3, "4"}}},
       "crop needs rect: 4 numbers, the part to keep"},
      {{{"image", 1}, {"action", "transform"}, {"matrix", {1, 0, 0, 1, 0}}},
       "transform needs matrix: 6 numbers [a, b, c, d, e, f]"},
      {{{"image", 1}, {"action", "rotate_by"}}, "rotate_by needs degrees: a number (clockwise)"},
      {{{"image", 1}, {"action", "rotate_by"}, {"degrees", "90"}},
       "rotate_by needs degrees: a number (clockwise)"},
      {{{"image", 1}, {"action", "transform"}, {"matrix", {1, 0, 0, 0, 0, 0}}},
       "transform needs a finite matrix that keeps an area (a·d − b·c must not be 0)"},
      {{{"image", 1}, {"action", "transform"}, {"matrix", {1, 0, 0, 1, 1e308, 0}}},
       "the transform moves the image too far"},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = id;
    args["page"] = 1;
    EXPECT_EQ(call_error(session, "image_edit", args), c.text) << args.dump();
  }
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
}

TEST_F(ImageToolsTest, ImageEditWorksInDisplayedCoordinates) {
  const std::uint64_t id = open_sample();
  // Image numbers start at 1 and the JSON array at 0, hence image - 1. The list is fetched anew on
  // each call, so it shows the state after the latest edit.
  auto rect_of = [&](int image) {
    return call_json(session, "page_images", {{"doc", id}, {"page", 1}})
        .at("images")
        .at(image - 1)
        .at("rect");
  };
  // Displayed coordinates run down from the top of the page.
  call_json(session, "image_edit",
            {{"doc", id}, {"page", 1}, {"image", 1}, {"action", "move"}, {"rect", {10, 20, 110, 70}}});
  // The rect reads left, top, right, bottom: 20 and 70 down from the top are user y 772 and 722.
  // The image was 200 × 200 and is now 100 × 50, so a move may also resize and change the
  // proportions.
  EXPECT_EQ(rect_of(1), json({10.0, 20.0, 110.0, 70.0}));
  // Moving 5 points right and down on the displayed page.
  call_json(
      session, "image_edit",
      {{"doc", id}, {"page", 1}, {"image", 1}, {"action", "transform"}, {"matrix", {1, 0, 0, 1, 5, 5}}});
  EXPECT_EQ(rect_of(1), json({15.0, 25.0, 115.0, 75.0}));
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Transform image");
  // A picture file read from under the root takes the image's place.
  folder.write("red.png", testing::images::half_red_png());
  call_json(session, "image_edit",
            {{"doc", id}, {"page", 1}, {"image", 1}, {"action", "replace"}, {"path", "red.png"}});
  const json replaced = call_json(session, "page_images", {{"doc", id}, {"page", 1}}).at("images").at(0);
  // The pixel size now comes from the new picture, while the rect is the one the transform left,
  // so replacing keeps the placement.
  EXPECT_EQ(replaced.at("pixels"), json({40, 20}));
  EXPECT_EQ(replaced.at("rect"), json({15.0, 25.0, 115.0, 75.0}));
  EXPECT_NE(
      call_error(session, "image_edit",
                 {{"doc", id}, {"page", 1}, {"image", 1}, {"action", "replace"}, {"path", "/etc/passwd"}}),
      "ok");
  // All three drawings started from the one object 5 0 R, yet deleting one must leave the other
  // two.
  call_json(session, "image_edit", {{"doc", id}, {"page", 1}, {"image", 2}, {"action", "delete"}});
  EXPECT_EQ(call_json(session, "page_images", {{"doc", id}, {"page", 1}}).at("count"), 2);
}

// The displayed-page matrix as user space sees it, and its refusals.
TEST(ImageTransformTest, MapsDisplayedMatricesToUserSpace) {
  // Builds a page whose width and height are as displayed: a 612 × 792 page turned 90 or 270
  // degrees is 792 wide and 612 high, while x1 and y1 stay in user space.
  auto page = [](std::uint16_t rotation, float x1 = 612, float y1 = 792) {
    render::PageInfo info;
    info.x1 = x1;
    info.y1 = y1;
    const bool sideways = rotation == 90 || rotation == 270;
    info.width = sideways ? y1 : x1;
    info.height = sideways ? x1 : y1;
    info.rotation = rotation;
    return info;
  };
  const edit::Matrix identity{1, 0, 0, 1, 0, 0};
  // Going from user space to the displayed page and back must cancel out at every rotation, so an
  // identity stays one, offsets included.
  for (std::uint16_t rotation : {0, 90, 180, 270}) {
    auto user = image_tools::transform_to_user(page(rotation), identity);
    ASSERT_TRUE(user) << rotation;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR((*user)[k], identity[k], 1e-3) << rotation << " " << k;
  }
  struct Case {
    std::uint16_t rotation;
    edit::Matrix matrix;
    edit::Matrix user;
  };
  // Ten points to the right on the displayed page: along user x upright,
  // along user y on a page turned a quarter clockwise; down the displayed
  // page is down user y upright.
  const Case moves[] = {
      {0, {1, 0, 0, 1, 10, 0}, {1, 0, 0, 1, 10, 0}},
      {90, {1, 0, 0, 1, 10, 0}, {1, 0, 0, 1, 0, 10}},
      {0, {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, -10}},
      {0, {1e-9, 0, 0, 1, 0, 0}, {1e-9, 0, 0, 1, 0, 0}},
  };
  // A quarter turn clockwise points user y to the right, so 10 to the right becomes +10 in y. The
  // 1e-9 row is there for being accepted: the 1e-3 tolerance is too coarse to check that value
  // itself.
  for (const Case& c : moves) {
    auto user = image_tools::transform_to_user(page(c.rotation), c.matrix);
    ASSERT_TRUE(user) << c.rotation;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR((*user)[k], c.user[k], 1e-3) << c.rotation << " " << k;
  }
  const double inf = std::numeric_limits<double>::infinity();
  const std::string flat = "transform needs a finite matrix that keeps an area (a·d − b·c must not be 0)";
  struct Refusal {
    render::PageInfo page;
    edit::Matrix matrix;
    std::string text;
  };
  // The determinant 1e-9 passed above and 1e-10 is refused here, so the smallest accepted one lies
  // between them. 1e300 · 1e300 overflows to infinity and counts as not finite. The 0.0005 pages
  // are too narrow, then too low. The last row repeats the distance limit for a vertical shift on
  // a turned page.
  const Refusal refusals[] = {
      {page(0), {1, 0, 0, 0, 0, 0}, flat},
      {page(0), {1e-10, 0, 0, 1, 0, 0}, flat},
      {page(0), {1, 0, 0, 1, inf, 0}, flat},
      {page(0), {1e300, 0, 0, 1e300, 0, 0}, flat},
      {page(0, 0.0005f), identity, "the page has no area to transform in"},
      {page(0, 612, 0.0005f), identity, "the page has no area to transform in"},
      {page(0), {1, 0, 0, 1, 1e308, 0}, "the transform moves the image too far"},
      {page(90), {1, 0, 0, 1, 0, -1e308}, "the transform moves the image too far"},
  };
  for (const Refusal& r : refusals) {
    auto user = image_tools::transform_to_user(r.page, r.matrix);
    ASSERT_FALSE(user) << r.text;
    EXPECT_EQ(user.error().fmt(), r.text);
  }
}

}  // namespace
}  // namespace vexa::automation
