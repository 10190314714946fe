// Listing a page's objects and moving them together through the tools.
#include "automation/pages/object_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// The tests share the base session but open their own pages, since one of them needs text in place
// of the images.
class ObjectToolsTest : public test_support::ToolSessionTest {
 protected:
  // A 612 × 792 page drawing one image at 100..300 × 500..700 and one
  // clipped to 400..450 × 100..200 (user space).
  std::uint64_t open_sample() {
    // An image fills a unit square that cm scales and moves, so the first is 200 x 200 at (100,
    // 500). The second is 100 x 100 at (400, 100), but the clip shows only its left 50 points. The
    // q and Q pairs keep the matrix and clip of one from reaching the other.
    const std::string content =
        "q 200 0 0 200 100 500 cm /Im0 Do Q\n"
        "q 400 100 50 100 re W n 100 0 0 100 400 100 cm /Im0 Do Q\n";
    // The resources name the image as object 5, so the stream passed last must get that number.
    // Its three bytes are the single RGB pixel of a 1 x 1 image.
    return open("objects.pdf",
                testing::one_page(content, "/MediaBox [0 0 612 792]", "<< /XObject << /Im0 5 0 R >> >>",
                                  {testing::stream("xxx",
                                                   "/Subtype /Image /Width 1 /Height 1 "
                                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8")}));
  }
};

TEST_F(ObjectToolsTest, ListsObjectsInDisplayedCoordinates) {
  const std::uint64_t id = open_sample();
  // Displayed y is 792 minus user y: the first image's top at 700 becomes 92 and its bottom at 500
  // becomes 292. The second rectangle is 50 wide, so it follows the clip and not the full image.
  const json expected = json::parse(R"({"count": 2, "generation": 0, "page": 1, "objects": [
    {"index": 1, "kind": "image", "rect": [100.0, 92.0, 300.0, 292.0], "text": null, "type": "image"},
    {"index": 2, "kind": "image", "rect": [400.0, 592.0, 450.0, 692.0], "text": null, "type": "image"}]})");
  EXPECT_EQ(call_json(session, "object_list", {{"doc", id}, {"page", 1}}), expected);
  EXPECT_EQ(call_error(session, "object_list", {{"doc", id}, {"page", 2}}),
            "page 2 is out of range: the document has 1 pages");
}

TEST_F(ObjectToolsTest, MoveRefusesBadArguments) {
  const std::uint64_t id = open_sample();
  const json one = json::array({{{"kind", "image"}, {"index", 1}}});
  json many = json::array();
  // 1001 references is one over the limit. They are all the same, yet the expected message is
  // about the count, so the count is checked before duplicates.
  for (int i = 0; i < 1001; ++i) many.push_back({{"kind", "image"}, {"index", 1}});
  struct Case {
    json objects;
    json offset;
    std::string text;
  };
  // Messages depend on how far a request gets. A list of the wrong size or type fails first, then
  // the form of its entries, then the offset. 1e10 is finite but too large and gets the offset's
  // message. The index 1.0 counts as 1, so it repeats the other reference, while 1.5 is no index
  // at all. The last case is well formed, but the page has no text to select.
  const Case cases[] = {
      {json::array(), {1, 1}, "objects must contain 1–1000 references from object_list"},
      {many, {1, 1}, "objects must contain 1–1000 references from object_list"},
      {"image 1", {1, 1}, "objects must contain 1–1000 references from object_list"},
      {json::array({1}), {1, 1}, "each object must contain kind and index"},
      {json::array({{{"kind", "image"}, {"index", 1}, {"page", 1}}}),
       {1, 1},
       "an object reference accepts only kind and index"},
      {json::array({json::object()}), {1, 1}, "object kind must be added, text or image (see object_list)"},
      {json::array({{{"kind", "Text"}, {"index", 1}}}),
       {1, 1},
       "object kind must be added, text or image (see object_list)"},
      {json::array({{{"kind", "text"}, {"index", 0}}}),
       {1, 1},
       "object index must be a positive integer from object_list"},
      {json::array({{{"kind", "text"}, {"index", 1.5}}}),
       {1, 1},
       "object index must be a positive integer from object_list"},
      {json::array({{{"kind", "text"}}}), {1, 1}, "object index must be a positive integer from object_list"},
      {one, {0, 1e10}, "offset must contain two finite numbers [dx, dy] in displayed points"},
      {one, {1}, "offset must contain two finite numbers [dx, dy] in displayed points"},
      {one, {1, "2"}, "offset must contain two finite numbers [dx, dy] in displayed points"},
      // Read by the handler, refused by the engine.
      {one, {0, 0}, "the move must be finite and non-zero"},
      {json::array({{{"kind", "image"}, {"index", 1}}, {{"kind", "image"}, {"index", 1.0}}}),
       {1, 1},
       "an object was selected more than once"},
      {json::array({{{"kind", "text"}, {"index", 1}}}),
       {1, 1},
       "a selected object no longer exists; select the objects again"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, "object_move",
                         {{"doc", id}, {"page", 1}, {"objects", c.objects}, {"offset", c.offset}}),
              c.text)
        << c.objects.dump() << " " << c.offset.dump();
  }
  // The generation is optional, as the cases above leave it out, but it is checked when present.
  EXPECT_EQ(call_error(session, "object_move",
                       {{"doc", id}, {"page", 1}, {"objects", one}, {"offset", {1, 1}}, {"generation", -1}}),
            "generation must be a non-negative integer from object_list");
  // None of the refused moves may leave an undo step behind.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
}

TEST_F(ObjectToolsTest, MovesWithAGenerationFromTheListing) {
  const std::uint64_t id = open_sample();
  const json listed = call_json(session, "object_list", {{"doc", id}, {"page", 1}});
  // Passing the listing's generation ties the move to the state in which these indexes were read.
  const json request = {{"doc", id},
                        {"page", 1},
                        {"objects", {{{"kind", "image"}, {"index", 1}}, {{"kind", "image"}, {"index", 2}}}},
                        {"offset", {10, 20}},
                        {"generation", listed.at("generation")}};
  const json answer = call_json(session, "object_move", request);
  EXPECT_EQ(answer.at("moved"), 2);
  const json after = call_json(session, "object_list", {{"doc", id}, {"page", 1}});
  // A positive offset moves right and down on the displayed page: x 100 becomes 110 and y 92
  // becomes 112.
  EXPECT_EQ(after.at("objects").at(0).at("rect"), json({110.0, 112.0, 310.0, 312.0}));
  // The clipped image is still 50 wide after the move. Had its clip stayed in place, another part
  // of it would show and the rectangle wouldn't have shifted by the full 10 and 20.
  EXPECT_EQ(after.at("objects").at(1).at("rect"), json({410.0, 612.0, 460.0, 712.0}));
  // One undo step covers both objects, with the label in the plural. A move of one object is
  // labelled "Move object", as the last test shows.
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Move objects");
  // The same request is sent again on purpose. The first move changed the generation, so the old
  // number is now refused instead of moving the images twice.
  EXPECT_EQ(call_error(session, "object_move", request),
            "the document changed; call object_list again before moving");
}

TEST_F(ObjectToolsTest, AViewChangeMakesAListingStale) {
  const std::uint64_t id = open_sample();
  const json listed = call_json(session, "object_list", {{"doc", id}, {"page", 1}});
  const json request = {{"doc", id},
                        {"page", 1},
                        {"objects", {{{"kind", "image"}, {"index", 1}}}},
                        {"offset", {10, 20}},
                        {"generation", listed.at("generation")}};
  // Showing the images that are shown already changes no view.
  call_json(session, "view_hide_images", {{"doc", id}, {"hidden", false}});
  EXPECT_EQ(call_json(session, "object_list", {{"doc", id}, {"page", 1}}).at("generation"), listed.at("generation"));
  // Called without "hidden", the tool hides the text. That changes the view and so the generation,
  // even though this page has no text.
  call_json(session, "view_hide_text", {{"doc", id}});
  EXPECT_EQ(call_error(session, "object_move", request),
            "the document changed; call object_list again before moving");
  // Neither the view change nor the refused move is an edit, so there is still nothing to undo.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  // The same request goes through once it carries a new generation, so the stale number was the
  // only reason for the refusal.
  json fresh = request;
  fresh["generation"] = call_json(session, "object_list", {{"doc", id}, {"page", 1}}).at("generation");
  EXPECT_EQ(call_json(session, "object_move", fresh).at("moved"), 1);
}

TEST_F(ObjectToolsTest, ListsAndMovesParagraphs) {
  const std::uint64_t id =
      open("paragraphs.pdf",
           testing::one_page("BT /F1 12 Tf 72 700 Td (Some words) Tj ET", "/MediaBox [0 0 612 792]",
                             "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  const json listed = call_json(session, "object_list", {{"doc", id}, {"page", 1}});
  // An ASSERT, because the lines below read the first object and would throw if the list were
  // empty.
  ASSERT_EQ(listed.at("count"), 1);
  const json& paragraph = listed.at("objects").at(0);
  EXPECT_EQ(paragraph.at("kind"), "text");
  EXPECT_EQ(paragraph.at("index"), 1);
  EXPECT_EQ(paragraph.at("type"), "text");
  EXPECT_EQ(paragraph.at("text"), "Some words");

  // A paragraph is moved by the same kind and index reference as an image, with "text" as its
  // kind.
  const json answer = call_json(session, "object_move",
                                {{"doc", id},
                                 {"page", 1},
                                 {"objects", {{{"kind", "text"}, {"index", 1}}}},
                                 {"offset", {10, 20}},
                                 {"generation", listed.at("generation")}});
  EXPECT_EQ(answer.at("moved"), 1);
  const json after = call_json(session, "object_list", {{"doc", id}, {"page", 1}});
  const json& rect = after.at("objects").at(0).at("rect");
  const json& old = paragraph.at("rect");
  // The rectangle depends on the font's measurements, so it is compared with the old one and not
  // with fixed numbers. Even positions are x and grow by 10, odd ones are y and grow by 20.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rect.at(i).get<double>(), old.at(i).get<double>() + (i % 2 == 0 ? 10 : 20), 1e-6) << i;
  }
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Move object");
}

}  // namespace
}  // namespace vexa::automation
