// Image edits in the session: page images through the image editor, added
// images through their own properties, and the review services of group
// moves.
#include "engine/edits/image_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "edit/images/images.hpp"
#include "engine/edit_op.hpp"
#include "engine/review/editor_previews.hpp"
#include "engine/review/object_review.hpp"
#include "session_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::engine {
namespace {

namespace objects = testing::objects;
using cos::Object;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a stream object from dictionary source text and raw data. The data is copied byte for
// byte into the stream, so binary pixel bytes pass through as they are.
Object stream_of(std::string_view dict, std::string_view data) {
  return Object::stream(cos::Stream::create(objects::parse_dict(dict), cos::Bytes(data.begin(), data.end())));
}

// A Letter page drawing the image 5 0 R at 100..200 × 100..150, and a form
// 6 0 R of 10 × 10 at its origin.
cos::Document image_page() {
  // Objects 1 to 3 are plain dictionaries and can be given as text. Objects 4 to 6 carry stream
  // data, so they are set afterwards under the numbers the page dictionary already refers to.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R "
       "/Fm0 6 0 R >> >> /Contents [4 0 R] >>"},
  });
  // The matrix stretches the unit square of the image to 100 × 50 and puts it at (100, 100). Q
  // restores the graphics state before /Fm0 is drawn; without it the form would be scaled and
  // shifted too. The drawing order makes the image placement 0 and the form placement 1, and the
  // tests address them by these numbers.
  doc.set_object(4, 0, stream_of("<< >>", "q 100 0 0 50 100 100 cm /Im0 Do Q /Fm0 Do"));
  // The data must match the dictionary: 2 × 2 pixels of three 8-bit components are 12 bytes.
  doc.set_object(5, 0,
                 stream_of("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 >>",
                           std::string(12, '\x80')));
  doc.set_object(6, 0, stream_of("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 5 5 re f"));
  return doc;
}

// The page with an added picture of image 5 0 R at 300..400 × 500..550: the
// third placement of the page.
cos::Document page_with_added_image() {
  cos::Document doc = image_page();
  edit::AddedImage body;
  body.rect = {300, 500, 400, 550};
  body.image = {5, 0};
  // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and so cannot
  // be used in a function that returns a document.
  EXPECT_TRUE(edit::add_item_indexed(doc, 0, edit::AddedItem{0, {}, body}));
  return doc;
}

// Reads back where the images of the first page are, in listing order. Coordinates are rounded to
// three decimals so that tests can compare them exactly despite floating-point noise from the
// matrices. A failed listing gives an empty vector, which the callers notice through their size
// checks.
std::vector<edit::Rect> bounds(const cos::Document& doc) {
  std::vector<edit::Rect> out;
  auto placements = edit::images::list_page_images(doc, 0);
  if (!placements) return out;
  for (const edit::ImagePlacement& p : *placements) {
    edit::Rect r = p.bounds;
    for (double& v : r) v = std::round(v * 1000) / 1000;
    out.push_back(r);
  }
  return out;
}

TEST(EngineImageEdits, RefusesBadRequestsBeforeLookingAtThePage) {
  struct Case {
    std::uint64_t image;
    ImageOp op;
    std::string message;
  };
  // Placement numbers in the requests count from 0 while the messages count from 1, so image 5 is
  // reported as image 6. The matrix with 1e-10 is finite and its determinant is not zero, yet it
  // counts as singular: the check has a tolerance. Placement 1 is the form, and its replacement is
  // refused for that reason even though no image data is given.
  const Case cases[] = {
      {0, {ImageOp::Move{{0, 0, kNaN, 1}}}, "invalid position"},
      {0, {ImageOp::Crop{{0, 0, 1, INFINITY}}}, "invalid crop"},
      {0, {ImageOp::Transform{{1, 0, 0, 1e-10, 0, 0}}}, "the image transform must be finite and nonsingular"},
      {0, {ImageOp::Transform{{1, 0, 0, 1, kNaN, 0}}}, "the image transform must be finite and nonsingular"},
      {5, {ImageOp::Delete{}}, "page 1 has no image 6"},
      {0, {ImageOp::RotateBy{kNaN}}, "the rotation angle must be a finite number"},
      {1, {ImageOp::Replace{"x.png", nullptr}}, "grouped Form artwork cannot be replaced with a bitmap"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so that no result depends on an earlier request.
    cos::Document doc = image_page();
    const auto applied = apply_image_op(doc, 0, c.image, c.op);
    ASSERT_FALSE(applied) << c.message;
    EXPECT_EQ(applied.error().fmt(), c.message);
  }
}

TEST(EngineImageEdits, EditsPageImagesInTheirContent) {
  struct Case {
    ImageOp op;
    edit::Rect bounds;
  };
  // Move takes the target rectangle, not an offset. The turns go about the image's centre (150,
  // 125), so 100 × 50 becomes 50 × 100 at 125..175 × 75..175. A flip leaves the bounds alone.
  // Transform works in page space about the page origin, not about the image: doubling takes
  // 100..200 × 100..150 to 200..400 × 200..300.
  const Case cases[] = {
      {{ImageOp::Move{{10, 20, 210, 70}}}, {10, 20, 210, 70}},
      {{ImageOp::Rotate{1}}, {125, 75, 175, 175}},
      {{ImageOp::RotateBy{90}}, {125, 75, 175, 175}},
      {{ImageOp::Flip{true}}, {100, 100, 200, 150}},
      {{ImageOp::Transform{{2, 0, 0, 2, 0, 0}}}, {200, 200, 400, 300}},
  };
  for (const Case& c : cases) {
    cos::Document doc = image_page();
    ASSERT_TRUE(apply_image_op(doc, 0, 0, c.op));
    const std::vector<edit::Rect> listed = bounds(doc);
    // Both placements must still be there: the edited image and the untouched form.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], c.bounds);
  }
  cos::Document doc = image_page();
  ASSERT_TRUE(apply_image_op(doc, 0, 0, {ImageOp::Delete{}}));
  // Deleting the image leaves the form as the one remaining placement.
  EXPECT_EQ(bounds(doc).size(), 1u);
}

TEST(EngineImageEdits, AddedImagesKeepTheirPropertiesWhereTheyCan) {
  struct Case {
    ImageOp op;
    // The item's rectangle, quarter turns and flips afterwards; none when
    // the edit made it an ordinary page image.
    std::optional<edit::AddedImage> item;
    edit::Rect bounds;
  };
  // Builds the expected item. The fields not given keep their defaults, which matters because the
  // test compares whole items.
  auto item = [](edit::Rect rect, std::uint8_t turns = 0, bool flip_h = false, bool flip_v = false) {
    edit::AddedImage image;
    image.rect = rect;
    image.image = {5, 0};
    image.quarter_turns = turns;
    image.flip_h = flip_h;
    image.flip_v = flip_v;
    return std::optional<edit::AddedImage>(image);
  };
  // The item stands at 300..400 × 500..550 with its centre at (350, 525), so a quarter turn gives
  // 325..375 × 475..575. A pure shift can be stored in the rectangle, so the item survives it. The
  // last matrix is a shear, which a rectangle with turns and flips cannot express: y becomes 0.5x
  // + y, so the lower left corner goes to 500 + 150 = 650 and the upper right one to 550 + 200 =
  // 750.
  const Case cases[] = {
      {{ImageOp::Move{{10, 20, 60, 70}}}, item({10, 20, 60, 70}), {10, 20, 60, 70}},
      // A clockwise quarter turn is three counter-clockwise ones.
      {{ImageOp::Rotate{1}}, item({325, 475, 375, 575}, 3), {325, 475, 375, 575}},
      {{ImageOp::Flip{true}}, item({300, 500, 400, 550}, 0, true), {300, 500, 400, 550}},
      {{ImageOp::Flip{false}}, item({300, 500, 400, 550}, 0, false, true), {300, 500, 400, 550}},
      {{ImageOp::Transform{{1, 0, 0, 1, 5, 5}}}, item({305, 505, 405, 555}), {305, 505, 405, 555}},
      // Turning by an angle makes it an ordinary image.
      {{ImageOp::RotateBy{90}}, std::nullopt, {325, 475, 375, 575}},
      {{ImageOp::Transform{{1, 0.5, 0, 1, 0, 0}}}, std::nullopt, {300, 650, 400, 750}},
  };
  for (const Case& c : cases) {
    cos::Document doc = page_with_added_image();
    // Placement 2 is the added picture; 0 and 1 are the page's own image and form.
    ASSERT_TRUE(apply_image_op(doc, 0, 2, c.op));
    const std::vector<edit::AddedItem> items = edit::added_items(doc);
    if (c.item) {
      ASSERT_EQ(items.size(), 1u);
      edit::AddedImage got = std::get<edit::AddedImage>(items[0].body);
      // Only the rectangle needs rounding before the exact comparison; the turns and flips are not
      // floating-point values.
      for (double& v : got.rect) v = std::round(v * 1000) / 1000;
      EXPECT_EQ(got, *c.item);
    } else {
      EXPECT_TRUE(items.empty());
    }
    const std::vector<edit::Rect> listed = bounds(doc);
    // An item turned into an ordinary image must still be drawn, so the page has three placements
    // in either case.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2], c.bounds);
    // The page's own image did not move.
    EXPECT_EQ(listed[0], (edit::Rect{100, 100, 200, 150}));
  }
}

TEST(EngineImageEdits, RotationAboutCentre) {
  EXPECT_FALSE(rotation_about_centre({0, 0, 10, 10}, kNaN));
  // The angle may exceed a full turn: 450 is 360 + 90.
  const edit::Matrix m = *rotation_about_centre({0, 0, 10, 20}, 450);
  // 450 degrees is a clockwise quarter turn keeping (5, 10) in place.
  const edit::Matrix expected{0, -1, 1, 0, -5, 15};
  // The matrix maps x to y - 5 and y to 15 - x, so (5, 10) stays where it is and (0, 0) goes to
  // (-5, 15). The tolerance is needed because the sine and cosine of a right angle are not exact
  // in doubles.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
}

TEST(EngineImageEdits, UnmarkAddedStream) {
  cos::Document doc = page_with_added_image();
  // The id is taken before the unmarking, since afterwards the list no longer leads to the stream.
  const cos::ObjectId stream = edit::added_items(doc).at(0).id;
  ASSERT_TRUE(unmark_added_stream(doc, stream));
  EXPECT_TRUE(edit::added_items(doc).empty());
  // Object 40 exists but is an integer, while number 41 is not in use. The two cases must give
  // different errors.
  doc.set_object(40, 0, Object::integer(1));
  EXPECT_EQ(unmark_added_stream(doc, {40, 0}).error().fmt(), "object 40 0 R is not a dictionary");
  EXPECT_EQ(unmark_added_stream(doc, {41, 0}).error().fmt(), "object 41 is missing");
}

// A rotated page (90 degrees, 612 × 792 box) drawing one image, opened in a
// session.
std::string rotated_pdf() {
  // The resources refer to 5 0 R because the extra objects passed to one_page are numbered from 5.
  return testing::one_page("q 100 0 0 50 100 100 cm /Im0 Do Q", "/MediaBox [0 0 612 792] /Rotate 90",
                           "<< /XObject << /Im0 5 0 R >> >>",
                           {testing::stream(std::string(12, '\x80'),
                                            "/Subtype /Image /Width 2 /Height 2 "
                                            "/ColorSpace /DeviceRGB /BitsPerComponent 8")});
}

TEST(EngineObjectReview, ListsObjectsAndTurnsDisplayedMovesIntoUserSpace) {
  test::SessionFixture f(rotated_pdf());
  auto listed = review::list_objects(f.doc(), 0);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The rectangle is in user space: the page's /Rotate does not change it.
  EXPECT_EQ((*listed)[0].rect, (edit::Rect{100, 100, 200, 150}));
  EXPECT_EQ(review::list_objects(f.doc(), 1).error(), "page 2 does not exist");

  // Displayed right on a page turned a quarter clockwise is user-space up.
  struct Move {
    double dx, dy, ux, uy;
  };
  // On this page the axes swap: the user-space x offset is the displayed dy, and the y offset is
  // the displayed dx. Displayed y grows downwards. The move (-3, 4) thus becomes (4, -3), which
  // also shows that signs are kept.
  for (const Move& m : {Move{10, 0, 0, 10}, Move{0, 10, 10, 0}, Move{-3, 4, 4, -3}}) {
    const auto user = review::object_move_offset(f.doc(), 0, m.dx, m.dy);
    ASSERT_TRUE(user);
    EXPECT_NEAR((*user)[0], m.ux, 1e-9) << m.dx << " " << m.dy;
    EXPECT_NEAR((*user)[1], m.uy, 1e-9) << m.dx << " " << m.dy;
  }
  EXPECT_EQ(review::object_move_offset(f.doc(), 1, 1, 1).error(), "the page no longer exists");
  EXPECT_EQ(review::object_move_offset(f.doc(), 0, INFINITY, 1).error(),
            "the move must be finite and non-zero");

  // A move through the session is one undo step with its label.
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::MoveObjects{0, {{0, edit::ObjectKind::Image}}, 0, 10, false}));
  EXPECT_EQ((*review::list_objects(f.doc(), 0))[0].rect, (edit::Rect{100, 110, 200, 160}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Move object");
}

TEST(EngineEditorPreviews, HidesAddedTextOnly) {
  test::SessionFixture f(rotated_pdf());
  // With no added items at all, index 0 gives the same refusal as an item that is not text.
  EXPECT_EQ(background_without_added_text(f.doc(), 0, 0).error(), "the selected added item is not text");
  edit::AddedText text;
  text.text = "Hide me";
  text.rect = {100, 100, 300, 200};
  edit::AddedImage picture;
  picture.rect = {300, 300, 400, 400};
  picture.image = {5, 0};
  cos::Document& model = *f.doc().object_model;
  // The items go straight into the model without an undo step. Their order sets the indexes used
  // below: the picture is 0 and the text is 1.
  ASSERT_TRUE(edit::add_item_indexed(model, 0, edit::AddedItem{0, {}, picture}));
  ASSERT_TRUE(edit::add_item_indexed(model, 0, edit::AddedItem{0, {}, text}));
  EXPECT_EQ(background_without_added_text(f.doc(), 0, 0).error(), "the selected added item is not text");
  auto preview = background_without_added_text(f.doc(), 0, 1);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->page, 0u);
  // The text is left out of the preview alone; the open document must keep both items.
  EXPECT_EQ(edit::added_items(*f.doc().object_model).size(), 2u);

  // NaN needs a case of its own because comparisons with it are false, so a plain test for scale
  // <= 0 would let it through.
  for (float scale : {0.0f, -1.0f, INFINITY, NAN}) {
    EXPECT_EQ(render_preview(*preview, scale).error(), "preview scale must be finite and positive");
  }
  auto rendered = render_preview(*preview, 0.25f);
  ASSERT_TRUE(rendered) << rendered.error();
  ASSERT_TRUE(rendered->raster);
  EXPECT_GT(rendered->raster->width, 0u);
}

}  // namespace
}  // namespace vexa::engine
