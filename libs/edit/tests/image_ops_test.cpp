// Editing placed images: the content each edit writes (and the bytes it
// leaves alone), storing edited streams, and where the image lands.
#include "edit/images/image_ops.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "create/image_pdf.hpp"
#include "edit/error.hpp"
#include "edit/images/image_crop.hpp"
#include "edit/images/image_transform.hpp"
#include "edit/page_content.hpp"
#include "render_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using images::ImageOperation;

// Objects of every fixture: 3 Im0 (one red pixel), 4 Im1 (one blue pixel),
// 5 Fm0 (a form filling its unit box with green), 6 Fm1 (a form drawing Im0
// through resources of its own); content streams follow from 7, then pages.
constexpr std::string_view kPicturedResources = "<< /XObject << /Im0 3 0 R /Im1 4 0 R /Fm0 5 0 R >> >>";
// Follows from the six fixed objects build() puts first, numbered from 1. Adding a fixture object
// there moves the first content stream, and the literal stream numbers in the expectations below
// move with it.
constexpr std::uint32_t kFirstPicturedStream = 7;

// The data must be exactly three bytes, one per RGB component of a single 8-bit pixel. Callers
// pass an explicit length of 3 because the colours hold zero bytes, at which a plain C string
// would end.
std::string pixel_image(std::string_view rgb) {
  return testing::stream(std::string(rgb),
                         "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8");
}

// Pages given by their dictionary entries (besides /Type and /Parent); the
// streams are objects 7, 8, ...
cos::Document build(const std::vector<std::string>& streams, const std::vector<std::string>& pages) {
  // Index i in this list becomes object i + 1. The second entry stays blank for now, because the
  // page tree must name its pages and their numbers depend on how many streams come before them.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      pixel_image(std::string("\xff\x00\x00", 3)),
      pixel_image(std::string("\x00\x00\xff", 3)),
      testing::stream("0 1 0 rg 0 0 1 1 re f", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
      testing::stream("/Im0 Do",
                      "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                      "/Im0 3 0 R >> >>"),
  };
  for (const std::string& s : streams) objs.push_back(testing::stream(s));
  std::string kids;
  for (const std::string& page : pages) {
    // The number is worked out before the page is appended, so it is the one the page is about to
    // get: with one stream the list holds seven objects and the first page is object 8.
    kids += fmt::format("{} 0 R ", objs.size() + 1);
    objs.push_back("<< /Type /Page /Parent 2 0 R " + page + " >>");
  }
  // Fills the slot reserved for object 2. The pages above already point to it as their parent. No
  // /Resources are set on this node, so a test that wants inherited resources adds them itself.
  objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  return objects::open(testing::make_pdf(objs));
}

// One page of 300 by 300 points drawing the streams in order.
cos::Document pictured_page(const std::vector<std::string>& streams, std::string_view box = "[0 0 300 300]") {
  std::string contents;
  // A single stream is referenced directly and several go through an array, so the tests meet both
  // forms that /Contents may take.
  if (streams.size() == 1) {
    contents = fmt::format("{} 0 R", kFirstPicturedStream);
  } else {
    for (std::size_t i = 0; i < streams.size(); ++i) contents += fmt::format("{} 0 R ", kFirstPicturedStream + i);
    contents = "[" + contents + "]";
  }
  return build(streams, {fmt::format("/MediaBox {} /Resources {} /Contents {}", box, kPicturedResources, contents)});
}

std::string text_of_bytes(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The decoded content streams of a page.
std::vector<std::string> streams_of(const cos::Document& doc, std::size_t page = 0) {
  // A failure comes back as one string starting with "error: ". The comparison with the expected
  // streams then fails and prints the reason, without each caller having to check for errors.
  auto entry = page_entry(doc, page);
  if (!entry) return {"error: " + entry.error().fmt()};
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(doc, entry->dictionary, budget);
  if (!pieces) return {"error: " + pieces.error().fmt()};
  std::vector<std::string> out;
  for (const ContentPiece& piece : *pieces) out.push_back(text_of_bytes(piece.data));
  return out;
}

// Returns a copy, so a pointer got from it with get() is good only until the end of the full
// expression. The tests use such pointers at once or copy what they point to.
cos::Dictionary page_dict(const cos::Document& doc, std::size_t page = 0) {
  auto entry = page_entry(doc, page);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and so can't be used in a
  // function that returns one. The empty dictionary below is what the caller gets on failure.
  EXPECT_TRUE(entry.has_value());
  return entry ? *doc.resolve_dictionary(cos::Object::reference(entry->id)) : cos::Dictionary{};
}

ImageOperation transform(const Matrix& m) { return {ImageOperation::Transform{m}}; }
ImageOperation crop(const Rect& r) { return {ImageOperation::Crop{r}}; }
ImageOperation remove_crop() { return {ImageOperation::RemoveCrop{}}; }
// Takes just the object number; the generation is fixed at 0, which is what the fixture objects
// have.
ImageOperation replace(std::uint32_t number) { return {ImageOperation::Replace{{number, 0}}}; }
ImageOperation erase() { return {ImageOperation::Delete{}}; }

// The image covers x 16 to 144 and y 16 to 80 on the page, which is the box passed to
// turn_flip_matrix in the flip case.
constexpr std::string_view kPlaced = "q 128 0 0 64 16 16 cm /Im0 Do Q";
constexpr std::string_view kWide = "q 256 0 0 128 0 0 cm /Im0 Do Q";
const std::string kCropped =
    "q 256 0 0 128 0 0 cm q\n/VEXAImageCrop MP\n0.25 0.25 0.5 0.5 re\nW\nn\n/Im0 Do\nQ\n Q";

// Results are compared byte for byte, so the odd spaces and blank lines in the expectations
// matter. Operators that are taken out leave the whitespace between them: removing the tag, re, W
// and n of a crop leaves four empty lines, and a new crop is written in front of them.
TEST(EditImage, RewritesOnlyTheImagesOperations) {
  struct Case {
    std::string name;
    std::vector<std::string> content;
    std::vector<ImageOperation> edits;  // applied in turn to image 0
    std::vector<std::string> expected;  // the streams afterwards
  };
  // Edits are given in page space and converted to the space where they are written. A shift of 8
  // under a cm that scales by 2 becomes 4, and a later shift of 6 adds 3. A flip of kPlaced maps x
  // to 160 - x, so its origin 16 becomes 144 and its width -128. When the crop is put at the start
  // of a group, before the placement cm, page units still apply, so 64 32 128 64 is written
  // unscaled.
  const std::vector<Case> cases = {
      {"translation folds into the placement cm",
       {std::string(kPlaced)},
       {transform({1, 0, 0, 1, 8, 0})},
       {"q 128 0 0 64 24 16 cm\n /Im0 Do Q"}},
      {"a Do without its own cm is wrapped, the change in its space",
       {"2 0 0 2 0 0 cm /Im0 Do"},
       {transform({1, 0, 0, 1, 8, 0})},
       {"2 0 0 2 0 0 cm q\n1 0 0 1 4 0 cm\n/Im0 Do\nQ\n"}},
      {"a second transform folds into the wrapper of the first",
       {"2 0 0 2 0 0 cm /Im0 Do"},
       {transform({1, 0, 0, 1, 8, 0}), transform({1, 0, 0, 1, 0, 6})},
       {"2 0 0 2 0 0 cm q\n1 0 0 1 4 3 cm\n\n/Im0 Do\nQ\n"}},
      {"a quarter turn about the image's centre",
       {"q 100 0 0 50 0 0 cm /Im0 Do Q"},
       {transform(images::turn_flip_matrix({0, 0, 100, 50}, 1, false, false))},
       {"q 0 -100 50 0 25 75 cm\n /Im0 Do Q"}},
      {"a flip about the image's centre",
       {std::string(kPlaced)},
       {transform(images::turn_flip_matrix({16, 16, 144, 80}, 0, true, false))},
       {"q -128 0 0 64 144 16 cm\n /Im0 Do Q"}},
      {"a clipped image moves with its group and its clip",
       {"q 0 0 50 50 re W n q 10 0 0 10 5 5 cm /Im0 Do Q Q"},
       {transform({1, 0, 0, 1, 8, 0})},
       {"q\n1 0 0 1 8 0 cm\nq 0 0 50 50 re W n q 10 0 0 10 5 5 cm /Im0 Do Q Q\nQ\n"}},
      {"a lone Do is cropped inside a group of its own, in its unit square",
       {std::string(kWide)},
       {crop({64, 32, 192, 96})},
       {kCropped}},
      {"corners in any order crop alike", {std::string(kWide)}, {crop({192, 96, 64, 32})}, {kCropped}},
      {"a rectangle beyond the image clips with all of it",
       {std::string(kWide)},
       {crop({-128, 32, 192, 96})},
       {"q 256 0 0 128 0 0 cm q\n/VEXAImageCrop MP\n-0.5 0.25 1.25 0.5 re\nW\nn\n/Im0 Do\nQ\n Q"}},
      {"a new crop replaces the earlier one in the group it made",
       {std::string(kWide)},
       {crop({64, 32, 192, 96}), crop({0, 0, 128, 64})},
       {"q 256 0 0 128 0 0 cm q\n/VEXAImageCrop MP\n0 0 0.5 0.5 re\nW\nn\n\n\n\n\n/Im0 Do\nQ\n Q"}},
      {"removing the crop keeps the group",
       {std::string(kWide)},
       {crop({64, 32, 192, 96}), remove_crop()},
       {"q 256 0 0 128 0 0 cm q\n\n\n\n\n/Im0 Do\nQ\n Q"}},
      {"the document's own clip stays through a crop and its removal",
       {"q 0 0 100 100 re W n 256 0 0 128 0 0 cm /Im0 Do Q"},
       {crop({64, 32, 192, 96})},
       {"q /VEXAImageCrop MP\n64 32 128 64 re\nW\nn\n0 0 100 100 re W n 256 0 0 128 0 0 cm /Im0 Do Q"}},
      {"the document's own clip stays when the crop is removed",
       {"q 0 0 100 100 re W n 256 0 0 128 0 0 cm /Im0 Do Q"},
       {crop({64, 32, 192, 96}), remove_crop()},
       {"q \n\n\n\n0 0 100 100 re W n 256 0 0 128 0 0 cm /Im0 Do Q"}},
      {"an older tag is removed too",
       {"q 256 0 0 128 0 0 cm q /ScrivaneImageCrop MP 0 0 1 1 re W n /Im0 Do Q Q"},
       {remove_crop()},
       {"q 256 0 0 128 0 0 cm q     /Im0 Do Q Q"}},
      {"an older tag is replaced by a new crop",
       {"q 256 0 0 128 0 0 cm q /ScrivaneImageCrop MP 0 0 1 1 re W n /Im0 Do Q Q"},
       {crop({0, 0, 128, 64})},
       {"q 256 0 0 128 0 0 cm q /VEXAImageCrop MP\n0 0 0.5 0.5 re\nW\nn\n    /Im0 Do Q Q"}},
      {"delete takes out the Do alone",
       {"q 10 0 0 10 0 0 cm /Im0 Do Q"},
       {erase()},
       {"q 10 0 0 10 0 0 cm  Q"}},
      {"only the stream that held the Do changes",
       {"q", "10 0 0 10 0 0 cm /Im0 Do", "Q"},
       {erase()},
       {"q", "10 0 0 10 0 0 cm ", "Q"}},
      {"a new Do after a delimiter starts a new line", {"q Q/Im0 Do"}, {replace(4)}, {"q Q\n/SVImg4 Do\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = pictured_page(c.content);
    // Each edit works on the document the previous one left. Index 0 still has to find the same
    // image, even after the earlier edit wrapped it in a new group.
    for (const ImageOperation& edit : c.edits) {
      auto done = images::edit_image(doc, 0, 0, edit);
      ASSERT_TRUE(done.has_value()) << done.error().fmt();
    }
    // The whole list of streams is compared, so a change to a neighbouring stream, or a stream
    // added or lost, fails the case as well.
    EXPECT_EQ(streams_of(doc), c.expected);
  }
}

TEST(EditImage, RefusesWithoutChangingTheDocument) {
  // The page comes last so that most cases can leave it out. Indexes count from 0 but messages
  // count from 1, so image index 1 is reported as image 2 and page index 1 as page 2.
  struct Case {
    std::string content;
    std::size_t image = 0;
    ImageOperation edit;
    std::string error;
    std::size_t page = 0;
  };
  // Values sit just past each limit. A crop 0.0000001 wide counts as having no area, and a box
  // starting at x = 256 only touches the right edge of kWide, so it doesn't intersect. Moving by
  // 1e11 passes the page-space limit but becomes 1e17 when divided by the 1e-6 scale. A clip
  // without a crop tag isn't one that can be removed.
  const std::vector<Case> cases = {
      {std::string(kPlaced), 1, erase(), "page 1 has no image 2"},
      {std::string(kPlaced), 0, erase(), "page 2 does not exist", 1},
      {"q 1 0 0 1 0 0 cm /Fm0 Do Q", 0, replace(4),
       "grouped Form artwork can be moved, resized, rotated, flipped or deleted; replacing it with a bitmap "
       "is "
       "not supported"},
      {std::string(kPlaced), 0, replace(5), "object 5 0 R is not an image"},
      {std::string(kPlaced), 0, replace(99), "object 99 0 R is not an image"},
      {"BT 10 0 0 10 0 0 cm /Im0 Do ET", 0, transform({1, 0, 0, 1, 1, 1}),
       "an image inside a text object cannot be transformed"},
      {"BT 10 0 0 10 0 0 cm /Im0 Do ET", 0, crop({0, 0, 5, 5}),
       "an image inside a text object cannot be cropped"},
      {"BT 10 0 0 10 0 0 cm /Im0 Do ET", 0, remove_crop(), "an image inside a text object cannot be cropped"},
      {std::string(kPlaced), 0, transform({2e12, 0, 0, 1, 0, 0}),
       "the image transform must be finite and no larger than 1e12"},
      {std::string(kPlaced), 0, transform({1, 0, 0, 1, NAN, 0}),
       "the image transform must be finite and no larger than 1e12"},
      // Within the limit in page space, beyond it in the image's unit square.
      {"q 1e-6 0 0 1e-6 0 0 cm /Im0 Do Q", 0, transform({1, 0, 0, 1, 1e11, 0}),
       "the image transform is too large"},
      {"q 1 0 0 1 0 0 cm /Fm0 Do Q", 0, crop({0, 0, 1, 1}), "cropping grouped Form artwork is not supported"},
      {std::string(kWide), 0, crop({0, 0, INFINITY, 1}),
       "the crop box must be finite and no larger than 1e12"},
      {std::string(kWide), 0, crop({0, 0, 2e12, 1}), "the crop box must be finite and no larger than 1e12"},
      {std::string(kWide), 0, crop({10, 10, 10.0000001, 20}), "the crop box has no area"},
      {std::string(kWide), 0, crop({256, 0, 300, 128}), "the crop box does not intersect the image"},
      {std::string(kWide), 0, remove_crop(), "the image has no VEXA crop to remove"},
      {"q 0 0 9 9 re W n 256 0 0 128 0 0 cm /Im0 Do Q", 0, remove_crop(),
       "the image has no VEXA crop to remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    cos::Document doc = pictured_page({c.content});
    // Taken after the fixture is built and before the edit, so the later match proves that the
    // refused edit left nothing behind, not even an object it had begun to add.
    const cos::Snapshot before = doc.snapshot();
    auto done = images::edit_image(doc, c.page, c.image, c.edit);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().fmt(), c.error);
    EXPECT_TRUE(doc.matches_snapshot(before));
  }
}

TEST(EditImage, CropOfATurnedImageIsAPolygon) {
  // 30 degrees: the crop's corners are no rectangle in the image's space.
  cos::Document doc = pictured_page({"q 86.6025 50 -50 86.6025 150 50 cm /Im0 Do Q"});
  // The placement is a 100-point square turned by 30 degrees (100 cos 30 = 86.6025, 100 sin 30 =
  // 50). An upright page rectangle has slanted sides in that space, and re can only write sides
  // parallel to the axes.
  ASSERT_TRUE(images::edit_image(doc, 0, 0, crop({100, 60, 150, 120})).has_value());
  const std::string content = streams_of(doc)[0];
  // Only the form of the path is checked: the tag, a moveto, a closing h and then the clip. The
  // coordinates come from a division by rounded cosines, so their exact digits are left out of the
  // test.
  EXPECT_NE(content.find("/VEXAImageCrop MP\n"), std::string::npos) << content;
  EXPECT_NE(content.find(" m\n"), std::string::npos) << content;
  EXPECT_NE(content.find("h\nW\nn\n/Im0 Do\nQ\n"), std::string::npos) << content;
  EXPECT_EQ(content.find(" re"), std::string::npos) << content;
  // The crop is found again by its tag.
  auto placements = images::list_page_images(doc, 0);
  ASSERT_TRUE(placements.has_value());
  // Exactly one clip is expected, and it must be marked as a crop. That mark is what separates it
  // from a clip of the document's own, which a later crop or removal has to leave alone.
  ASSERT_EQ(placements->at(0).clips.size(), 1u);
  EXPECT_TRUE(placements->at(0).clips[0].is_crop);
}

TEST(EditImage, ReplaceDrawsTheNewImageThroughThePagesOwnResources) {
  // The page inherits its resources, which another page shares.
  const std::string shared = fmt::format("/MediaBox [0 0 300 300] /Contents {} 0 R", kFirstPicturedStream);
  // Both pages get the same entries, so they share stream 7, and neither has /Resources. An edit
  // of the first page therefore can't write into the stream or the page tree node without changing
  // the second page too.
  cos::Document doc = build({"q 100 0 0 50 10 10 cm /Im0 Do Q"}, {shared, shared});
  // The object is copied, changed and put back. The resources go on the page tree node so that
  // both pages inherit them.
  cos::Object pages = *doc.get_object(2, 0);
  pages.as_dictionary()->set("Resources", objects::parse(kPicturedResources));
  ASSERT_TRUE(doc.replace_object(2, 0, pages).has_value());

  ASSERT_TRUE(images::edit_image(doc, 0, 0, replace(4)).has_value());
  // The new resource name is built from the number of the image object, here 4. Only the name
  // operand and its operator are rewritten; the cm before them stays, so the new image takes over
  // the old placement.
  EXPECT_EQ(streams_of(doc), std::vector<std::string>{"q 100 0 0 50 10 10 cm /SVImg4 Do\n Q"});
  // A page's own /Resources hides the inherited ones completely. The page's new dictionary
  // therefore has to repeat Im0, Im1 and Fm0 beside the added name, or other content of the page
  // would lose its objects.
  EXPECT_EQ(objects::written(page_dict(doc).get("Resources")),
            "<</XObject <</Im0 3 0 R/Im1 4 0 R/Fm0 5 0 R/SVImg4 4 0 R>>>>");
  // The shared stream and the other page are as they were.
  EXPECT_EQ(streams_of(doc, 1), std::vector<std::string>{"q 100 0 0 50 10 10 cm /Im0 Do Q"});
  EXPECT_EQ(objects::written(page_dict(doc, 1).get("Contents")), fmt::format("{} 0 R", kFirstPicturedStream));
  // The second page must go on inheriting. A null result means that no /Resources entry was added
  // to it.
  EXPECT_EQ(page_dict(doc, 1).get("Resources"), nullptr);
  EXPECT_EQ(objects::written(doc.get_object(2, 0)->as_dictionary()->get("Resources")),
            objects::written(objects::parse(kPicturedResources)));
}

TEST(EditImage, ReplaceNeverTakesANameThePageUsesForAnotherObject) {
  cos::Document doc = pictured_page({std::string(kPlaced)});
  cos::Object page = *doc.get_object(page_entry(doc, 0)->id.number, 0);
  // SVImg4, the name the edit would pick for object 4, already stands for the form, object 5.
  // SVImg4_1 does name object 4, so it is used as it is and no third name is needed.
  page.as_dictionary()->set("Resources",
                            objects::parse("<< /XObject << /Im0 3 0 R /SVImg4 5 0 R /SVImg4_1 4 0 R >> >>"));
  ASSERT_TRUE(doc.replace_object(page_entry(doc, 0)->id.number, 0, page).has_value());
  ASSERT_TRUE(images::edit_image(doc, 0, 0, replace(4)).has_value());
  EXPECT_EQ(streams_of(doc), std::vector<std::string>{"q 128 0 0 64 16 16 cm /SVImg4_1 Do\n Q"});
}

// The numbers of the objects a full save writes.
std::set<std::uint32_t> saved_objects(const cos::Document& doc) {
  // The count goes by what can be reached by reference, so an object still held in the document
  // but referred to by nothing is not in the set. If the walk fails, the test is marked as failed
  // and an empty set is returned.
  auto reachable = doc.reachable_objects();
  EXPECT_TRUE(reachable.has_value());
  return reachable.value_or(std::set<std::uint32_t>{});
}

TEST(EditImage, DeletedImageLeavesTheFileOnlyWhenNothingElseDrawsIt) {
  // Form 6 draws object 3 through its own resources, but kPicturedResources doesn't list it. If it
  // did, object 3 would stay reachable through the form and the "drawn once" case could not pass.
  const std::string first =
      fmt::format("/MediaBox [0 0 300 300] /Resources {} /Contents {} 0 R", kPicturedResources, kFirstPicturedStream);
  struct Case {
    std::string name;
    std::vector<std::string> streams;
    // Entries of a second page; none when there is none.
    std::string second;
    // Two separate questions: image_kept asks whether object 3 is still reachable from anywhere,
    // entry_kept whether the first page's /XObject still names it. With another page drawing the
    // image, the entry goes but the object stays.
    bool image_kept = false;
    bool entry_kept = false;
    // Placements the page still lists.
    std::size_t listed = 0;
  };
  // Fm0 has no resources of its own, so its content may look names up in the page's, and the Im0
  // entry has to stay although the form doesn't draw it. That form is also the one placement still
  // listed there, as forms count as placements.
  const std::vector<Case> cases = {
      {"drawn once", {"q 9 0 0 9 0 0 cm /Im0 Do Q"}, "", false, false, 0},
      {"drawn twice on the page", {"/Im0 Do /Im0 Do"}, "", true, true, 1},
      {"maybe drawn by a form that takes the page's resources", {"/Im0 Do /Fm0 Do"}, "", true, true, 1},
      {"drawn by another page",
       {"/Im0 Do", "/Im0 Do"},
       fmt::format("/Resources << /XObject << /Im0 3 0 R >> >> /Contents {} 0 R", kFirstPicturedStream + 1),
       true,
       false},
      {"drawn by a form of another page",
       {"/Im0 Do", "/Fm1 Do"},
       fmt::format("/Resources << /XObject << /Fm1 6 0 R >> >> /Contents {} 0 R", kFirstPicturedStream + 1),
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pages = {first};
    if (!c.second.empty()) pages.push_back("/MediaBox [0 0 300 300] " + c.second);
    cos::Document doc = build(c.streams, pages);
    // Without this check a fixture in which object 3 was unreachable from the start would satisfy
    // the cases that expect it to be gone.
    ASSERT_TRUE(saved_objects(doc).contains(3));
    ASSERT_TRUE(images::edit_image(doc, 0, 0, erase()).has_value());
    EXPECT_EQ(saved_objects(doc).contains(3), c.image_kept);
    // Resolved first because /Resources may be a direct dictionary or a reference. The copy is
    // made in the same statement, while the temporary page dictionary still exists.
    const cos::Dictionary resources = *doc.resolve_dictionary(*page_dict(doc).get("Resources"));
    EXPECT_EQ(resources.get("XObject")->as_dictionary()->contains("Im0"), c.entry_kept);
    auto left = images::list_page_images(doc, 0);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), c.listed);
  }
}

// Each q is one operation, so an operator that follows nested(n) has index n. The depth cases
// below use the same number for the nesting and the target.
std::string nested(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "q ";
  return out;
}

// A group here is a pair of operation indexes, from q to its matching Q. When several enclosing
// groups qualify, the widest is expected: in the second case the answer is 0 to 9, not the inner 5
// to 7, so that the clip and the marked content travel with the image.
TEST(EditImage, ImageContextFindsTheGroupsThatBelongToTheImage) {
  struct Case {
    std::string content;
    // Index into the parsed operations, not a byte offset. In the first case q is 0, cm 1, Do 2
    // and Q 3. Index 7 in a stream of three operations is reported as missing.
    std::size_t target;
    std::optional<std::pair<std::size_t, std::size_t>> own;
    std::optional<std::pair<std::size_t, std::size_t>> outer;
    // Says whether a clip is in force at the image, wherever it was set. In the third case the
    // clip lies outside the group, so moving the group alone would leave the clip behind; this is
    // why there is an outer group but no own one.
    bool clipped = false;
    std::string error;
  };
  using Span = std::pair<std::size_t, std::size_t>;
  const std::vector<Case> cases = {
      {"q 1 0 0 1 0 0 cm /Im0 Do Q", 2, Span{0, 3}, Span{0, 3}},
      // Clips, cm and marked content around the image stay its own.
      {"q /OC /L BDC 0 0 1 1 re W n q /Im0 Do Q EMC Q", 6, Span{0, 9}, Span{0, 9}, true},
      // A group opened under a clip is only an outer one.
      {"0 0 1 1 re W n q /Im0 Do Q", 4, std::nullopt, Span{3, 5}, true},
      // A group that draws something else, or is never closed, is neither.
      {"q /Im0 Do 0 0 1 1 re f Q", 1, std::nullopt, std::nullopt},
      {"q /Im1 Do /Im0 Do Q", 2, std::nullopt, std::nullopt},
      {"q BT (a) Tj ET /Im0 Do Q", 5, std::nullopt, std::nullopt},
      {"q /Im0 Do", 1, std::nullopt, std::nullopt},
      // Opened in the middle of a path: not a group to move.
      {"0 0 m q /Im0 Do Q f", 3, std::nullopt, std::nullopt},
      {"q /Im0 Do Q", 7, std::nullopt, std::nullopt, false, "the image operation is missing"},
      {nested(256) + "/Im0 Do", 256, std::nullopt, std::nullopt},
      {nested(257) + "/Im0 Do", 257, std::nullopt, std::nullopt, false,
       "the image graphics state is too deeply nested"},
  };
  for (const Case& c : cases) {
    // The nested cases are over 500 characters long, so the trace shows only the beginning.
    SCOPED_TRACE(c.content.substr(0, 60));
    const content::Content parsed = content::parse(cos::as_bytes(c.content));
    auto context = images::image_context(parsed.operations, c.target, "moved");
    if (!c.error.empty()) {
      ASSERT_FALSE(context.has_value());
      EXPECT_EQ(context.error().fmt(), c.error);
      continue;
    }
    ASSERT_TRUE(context.has_value()) << context.error().fmt();
    // Turns a group into a pair of numbers, which can be compared directly with the expected
    // value. A missing group stays a missing value and is not turned into 0 to 0.
    auto span = [](const std::optional<images::ImageGroup>& g) {
      return g ? std::optional<Span>(Span{g->open, g->close}) : std::nullopt;
    };
    EXPECT_EQ(span(context->own_group), c.own);
    EXPECT_EQ(span(context->outer_group), c.outer);
    EXPECT_EQ(context->clipped_at_image, c.clipped);
  }
}

TEST(EditImage, TurnFlipMatrix) {
  struct Case {
    std::uint32_t turns;
    bool h, v;
    Matrix expected;
  };
  // Turns count modulo 4, so 5 gives the same matrix as 1, and a half turn equals flipping both
  // ways. For one turn, x' = y + 25 and y' = 75 - x, which keeps the centre (50, 25) where it is.
  const std::vector<Case> cases = {
      {1, false, false, {0, -1, 1, 0, 25, 75}}, {5, false, false, {0, -1, 1, 0, 25, 75}},
      {0, true, true, {-1, 0, 0, -1, 100, 50}}, {2, false, false, {-1, 0, 0, -1, 100, 50}},
      {0, true, false, {-1, 0, 0, 1, 100, 0}},
  };
  for (const Case& c : cases) {
    const Matrix m = images::turn_flip_matrix({0, 0, 100, 50}, c.turns, c.h, c.v);
    // Adding 0.0 turns a negative zero, which a sign change can produce, into a plain zero and
    // leaves other values alone.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(m[i] + 0.0, c.expected[i]) << c.turns << " " << i;
  }
  // The centre stays; (100, 25) goes a quarter turn clockwise.
  const Matrix m = images::turn_flip_matrix({0, 0, 100, 50}, 1, false, false);
  // The middle of the right edge lies 50 to the right of the centre and must end 50 below it: 25 +
  // 25 = 50 and -100 + 75 = -25. This pins the direction of the turn, which the fixed centre alone
  // can't show.
  EXPECT_DOUBLE_EQ(m[0] * 100 + m[2] * 25 + m[4], 50);
  EXPECT_DOUBLE_EQ(m[1] * 100 + m[3] * 25 + m[5], -25);
}

TEST(EditImage, GroupMoveFoldsEachImageIntoWhatPlacesIt) {
  struct Case {
    std::string name;
    std::string content;
    // Indexes of images on the page as they are before the move. The order doesn't matter and a
    // repeated index moves its image once; otherwise {0, 0} would shift by 16 instead of 8.
    std::vector<std::uint64_t> images;
    double dx = 8, dy = 8;
    std::string expected;  // or the error
    bool fails = false;
  };
  // A tagged crop is moved through the cm outside its group, since the crop is written relative to
  // that cm and follows it. Shifts are scaled into the space of the cm they are written in: (8, 8)
  // under a scale of 2 becomes (4, 4), and (1, 2) under a scale of 4 becomes (0.25, 0.5). Both
  // spaces have a limit: 1e9 over a scale of 1e-6 is too large in the image's space, while 2e12 is
  // refused in page space although 2e12 / 1e6 is small.
  const std::vector<Case> cases = {
      {"its own cm", std::string(kPlaced), {0}, 8, 0, "q 128 0 0 64 24 16 cm\n /Im0 Do Q"},
      {"listed twice, moved once", std::string(kPlaced), {0, 0}, 8, 0, "q 128 0 0 64 24 16 cm\n /Im0 Do Q"},
      {"a crop's group: only the placement cm changes",
       kCropped,
       {0},
       8,
       8,
       "q 256 0 0 128 8 8 cm\n q\n/VEXAImageCrop MP\n0.25 0.25 0.5 0.5 re\nW\nn\n/Im0 Do\nQ\n Q"},
      {"two cropped images, each in its crop's group",
       "q 10 0 0 10 0 0 cm q /VEXAImageCrop MP 0 0 0.5 0.5 re W n /Im0 Do Q Q "
       "q 20 0 0 20 50 50 cm q /VEXAImageCrop MP 0 0 0.5 0.5 re W n /Im1 Do Q Q",
       {1, 0},
       1,
       2,
       "q 10 0 0 10 1 2 cm\n q /VEXAImageCrop MP 0 0 0.5 0.5 re W n /Im0 Do Q Q "
       "q 20 0 0 20 51 52 cm\n q /VEXAImageCrop MP 0 0 0.5 0.5 re W n /Im1 Do Q Q"},
      {"one crop over two images",
       "q /VEXAImageCrop MP 0 0 50 50 re W n 10 0 0 10 0 0 cm /Im0 Do /Im1 Do Q",
       {0},
       8,
       8,
       "the image crop cannot be moved independently",
       true},
      {"a rectangle clip of its own moves with it",
       "q 0 0 256 128 re W n 256 0 0 128 0 0 cm /Im0 Do Q",
       {0},
       8,
       8,
       "q 1 0 0 1 8 8 cm\n0 0 256 128 re W n 256 0 0 128 0 0 cm /Im0 Do Q"},
      {"a clip after a cm folds into that cm",
       "q 2 0 0 2 0 0 cm 0 0 128 64 re W n 128 0 0 64 0 0 cm /Im0 Do Q",
       {0},
       8,
       8,
       "q 2 0 0 2 8 8 cm\n 0 0 128 64 re W n 128 0 0 64 0 0 cm /Im0 Do Q"},
      {"a bare Do is wrapped",
       "2 0 0 2 0 0 cm /Im0 Do",
       {0},
       8,
       8,
       "2 0 0 2 0 0 cm q\n1 0 0 1 4 4 cm\n/Im0 Do\nQ\n"},
      {"two images in one rewrite",
       "q 10 0 0 10 0 0 cm /Im0 Do Q 4 0 0 4 0 0 cm /Im1 Do",
       {1, 0},
       1,
       2,
       "q 10 0 0 10 1 2 cm\n /Im0 Do Q 4 0 0 4 0 0 cm q\n1 0 0 1 0.25 0.5 cm\n/Im1 Do\nQ\n"},
      {"an empty selection", std::string(kPlaced), {}, 8, 8, std::string(kPlaced)},
      {"gone", std::string(kPlaced), {1}, 8, 8, "a selected image no longer exists", true},
      {"too far", "q 1e-6 0 0 1e-6 0 0 cm /Im0 Do Q", {0}, 1e9, 0, "the image move is too large", true},
      {"not a number", std::string(kPlaced), {0}, NAN, 0, "the image move is too large", true},
      {"beyond the page-space limit",
       "q 1e6 0 0 1e6 0 0 cm /Im0 Do Q",
       {0},
       0,
       2e12,
       "the image move is too large",
       true},
      {"in a text object",
       "BT 10 0 0 10 0 0 cm /Im0 Do ET",
       {0},
       8,
       8,
       "an image inside a text object cannot be moved in a group",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = pictured_page({c.content});
    const cos::Snapshot before = doc.snapshot();
    auto moved = images::move_image(doc, 0, c.images, c.dx, c.dy);
    if (c.fails) {
      ASSERT_FALSE(moved.has_value());
      EXPECT_EQ(moved.error().fmt(), c.expected);
      // With several images selected the rewrite is a single step, so a refusal must not leave
      // some of them already moved.
      EXPECT_TRUE(doc.matches_snapshot(before));
      continue;
    }
    ASSERT_TRUE(moved.has_value()) << moved.error().fmt();
    EXPECT_EQ(streams_of(doc), std::vector<std::string>{c.expected});
  }
}

TEST(EditContent, RebuildPutsSplicesIntoTheStreamTheyStartIn) {
  // Joining puts one space after each stream: a is at 0, b at 1, a separator at 2, c at 3, d at 4
  // and the last separator at 5. Splice offsets count in this joined text, not within a stream.
  const JoinedContent joined = join_streams(std::vector<cos::Bytes>{{'a', 'b'}, {'c', 'd'}});  // "ab cd "
  auto splice = [](std::size_t start, std::size_t end, std::string_view bytes) {
    return ContentSplice{start, end, cos::Bytes(bytes.begin(), bytes.end())};
  };
  struct Case {
    std::vector<ContentSplice> splices;
    std::vector<std::string> expected;
  };
  // Position 2 is the separator and belongs to the first stream, so text inserted there lands
  // after b, while position 3 lands before c. Deleting 1 to 4 removes b, the separator and c, yet
  // both streams remain, holding a and d. Where there are two splices, their offsets refer to the
  // joined text before either was applied.
  const std::vector<Case> cases = {
      {{}, {"ab", "cd"}},
      {{splice(3, 3, "X")}, {"ab", "Xcd"}},  // the start of the second stream
      {{splice(2, 2, "X")}, {"abX", "cd"}},  // the separator: the end of the first
      {{splice(6, 6, "X")}, {"ab", "cdX"}},  // the very end
      {{splice(1, 4, "")}, {"a", "d"}},      // a deletion across streams
      {{splice(0, 1, "Y"), splice(4, 5, "Z")}, {"Yb", "cZ"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const cos::Bytes& stream : content_rebuild(joined, c.splices)) got.push_back(text_of_bytes(stream));
    EXPECT_EQ(got, c.expected);
  }
}

cos::Object plain_stream(std::string_view data) {
  return cos::Object::stream(cos::Stream::create({}, cos::Bytes(data.begin(), data.end())));
}

TEST(EditContent, StoresOnlyTheStreamsThatChanged) {
  struct Case {
    std::string contents;
    // One entry for each piece that was read, including entries of the array that aren't streams.
    // Those have empty content, so an empty string means unchanged there.
    std::vector<std::string> edited;  // new bytes per piece
    std::string expected;             // the new /Contents value
    std::uint32_t added = 0;          // new objects
  };
  // 10 "q", 11 "Q" with extra keys and DecodeParms, 12 "q" in ASCIIHex and
  // Flate, 20 an indirect array of 10 and 11.
  const std::vector<Case> cases = {
      {"", {}, "[]", 0},
      {"/Contents 10 0 R", {"q"}, "10 0 R", 0},
      {"/Contents 10 0 R", {"q q"}, "21 0 R", 1},
      {"/Contents 20 0 R", {"q", "Q"}, "[10 0 R 11 0 R]", 0},
      {"/Contents [10 0 R 11 0 R 10 0 R]", {"q", "Q Q", "q"}, "[10 0 R 21 0 R 10 0 R]", 1},
      // Entries that are not streams are left out (with a warning each).
      {"/Contents [null 10 0 R 99 0 R]", {"", "q", ""}, "10 0 R", 0},
      {"/Contents 12 0 R", {"q"}, "12 0 R", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    cos::Document doc = objects::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R " + c.contents + " >>"},
                                           {20, "[10 0 R 11 0 R]"}});
    doc.set_object(10, 0, plain_stream("q"));
    // The stream has /DecodeParms but no /Filter, so its one byte is read as it stands, and being
    // unchanged it must keep its object, extra keys included.
    cos::Dictionary keys = objects::dict_of("<< /SVMark /Added /Length 1 /DecodeParms << /Predictor 1 >> >>");
    doc.set_object(11, 0, cos::Object::stream(cos::Stream::create(keys, cos::Bytes{'Q'})));
    // The same content as object 10 in two layers of encoding. Keeping 12 0 R shows that the
    // comparison uses decoded bytes; comparing the stored ones would make every encoded stream
    // look edited.
    const cos::Stream flated = cos::Stream::flate({}, cos::as_bytes(std::string_view("q")));
    std::string hex;
    for (std::uint8_t b : flated.data.bytes()) hex += fmt::format("{:02X}", b);
    // The > marks the end of the data for ASCIIHexDecode. Filters are undone in the order they are
    // listed, so the hex layer, added last, is named first.
    hex += '>';
    doc.set_object(12, 0,
                   cos::Object::stream(cos::Stream::create(objects::dict_of("<< /Filter [/ASCIIHexDecode "
                                                                            "/FlateDecode] >>"),
                                                           cos::Bytes(hex.begin(), hex.end()))));
    // Read after the fixture streams are set, so the difference counts just the objects added by
    // the write.
    const std::uint32_t next = doc.next_number;

    cos::StreamBudget budget = content_budget();
    auto pieces = read_page_content(doc, page_entry(doc, 0)->dictionary, budget);
    ASSERT_TRUE(pieces.has_value());
    std::vector<cos::Bytes> streams;
    for (const std::string& s : c.edited) streams.emplace_back(s.begin(), s.end());
    ASSERT_TRUE(write_page_content(doc, {3, 0}, *pieces, streams).has_value());
    EXPECT_EQ(objects::written(page_dict(doc).get("Contents")), c.expected);
    EXPECT_EQ(doc.next_number - next, c.added);
    // Array 20 could be used by other pages too. The new list goes into the page's own dictionary
    // and the shared array keeps its value.
    EXPECT_EQ(objects::written(*doc.get_object(20, 0)), "[10 0 R 11 0 R]");
  }
}

TEST(EditContent, NewStreamKeepsTheOldKeysButNotItsEncoding) {
  cos::Document doc = pictured_page({"q", "Q", "q"});
  cos::Dictionary keys = objects::dict_of("<< /SVMark /Added /Length 1 /DecodeParms << /Predictor 1 >> >>");
  // Replaces the middle stream with one that carries a foreign key and decoding parameters, so the
  // test can tell what is carried over from what has to be dropped.
  doc.set_object(kFirstPicturedStream + 1, 0, cos::Object::stream(cos::Stream::create(keys, cos::Bytes{'Q'})));
  const std::uint32_t next = doc.next_number;
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(doc, page_entry(doc, 0)->dictionary, budget);
  ASSERT_TRUE(pieces.has_value());
  const std::vector<cos::Bytes> streams = {{'q'}, {'Q', ' ', 'Q'}, {'q'}};
  const cos::Object contents = store_page_content(doc, page_entry(doc, 0)->id, *pieces, streams);
  EXPECT_EQ(objects::written(contents), fmt::format("[7 0 R {} 0 R 9 0 R]", next));
  const cos::ObjectPtr stored = doc.get_object(next, 0);
  ASSERT_NE(stored->as_stream(), nullptr);
  // /SVMark survives, while /Length and /DecodeParms do not: they described the old bytes, and old
  // parameters left beside the new filter would be applied to data they don't belong to.
  EXPECT_EQ(objects::written(stored->as_stream()->dict), "<</SVMark /Added/Filter /FlateDecode>>");
  EXPECT_EQ(text_of_bytes(*stored->as_stream()->decode(1 << 20)), "Q Q");
}

TEST(EditContent, AStreamReadOnlyInPartIsNeverWrittenBack) {
  // The image sits in the readable start of a stream whose compressed data
  // was cut short: deleting it would store the shortened stream.
  std::string tail;
  // The varying numbers keep the tail from compressing to almost nothing, so half of the
  // compressed data still covers the image at the start. The largest product, 3999 * 104729 =
  // 418811271, fits in an int.
  for (int i = 0; i < 4000; ++i) tail += fmt::format("{} {} m ", i * 7919 % 1000, i * 104729 % 997);
  const std::string content = "q 10 0 0 10 0 0 cm /Im0 Do Q " + tail;
  cos::Stream whole = cos::Stream::flate({}, cos::as_bytes(std::string_view(content)));
  // A view into the stream's data, so the stream has to outlive the copy made from it below.
  const cos::BytesView bytes = whole.data.bytes();
  cos::Stream cut =
      cos::Stream::create(whole.dict, cos::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));

  cos::Document doc = pictured_page({"q", "Q"});
  doc.set_object(kFirstPicturedStream, 0, cos::Object::stream(cut));
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(doc, page_entry(doc, 0)->dictionary, budget);
  ASSERT_TRUE(pieces.has_value());
  // Makes sure the cut had the intended effect. If the stream had decoded fully, the edit would be
  // allowed and the refusal below would not be tested.
  ASSERT_FALSE(pieces->at(0).whole);
  ASSERT_TRUE(pieces->at(1).whole);

  const cos::Snapshot before = doc.snapshot();
  auto done = images::edit_image(doc, 0, 0, erase());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().fmt(),
            "the page's content stream 1 could not be decoded completely and can't be rewritten");
  EXPECT_TRUE(doc.matches_snapshot(before));
}

TEST(EditContent, AStreamThatCannotBeDecodedKeepsItsBytes) {
  cos::Document doc = pictured_page({"q", "Q"});
  doc.set_object(kFirstPicturedStream, 0,
                 cos::Object::stream(cos::Stream::create(objects::dict_of("<< /Filter /NoSuchDecode >>"),
                                                         cos::Bytes{'x', 'y'})));
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(doc, page_entry(doc, 0)->dictionary, budget);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_FALSE(pieces->at(0).whole);
  EXPECT_TRUE(pieces->at(1).whole);
  // Left as it was it may stay; given bytes it is refused.
  EXPECT_TRUE(check_rewritable(*pieces, std::vector<cos::Bytes>{{}, {'Q', ' '}}).has_value());
  // Bytes given for the first piece would replace x and y, which were never decoded. In the check
  // before, that piece is passed as empty, the same as it was read, and only the second one, read
  // in full, changes.
  EXPECT_FALSE(check_rewritable(*pieces, std::vector<cos::Bytes>{{'q'}, {'Q'}}).has_value());
}

// ---- Drawing ----

using testing_render::render_page;

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// The pixel under page point (x, y) of a 100-point-high page.
Rgba at(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  // Raster rows run downwards while page y runs upwards, four bytes to a pixel. Point (15, 15) is
  // row 85, so its pixel starts at (85 * 100 + 15) * 4 = 34060. With 100 rows, y must be from 1 to
  // 100, as 0 would point to a row past the end; x must be below the width.
  const std::size_t i = (static_cast<std::size_t>(100 - y) * raster.width + x) * 4;
  return {raster.pixels[i], raster.pixels[i + 1], raster.pixels[i + 2], raster.pixels[i + 3]};
}

TEST(EditImageDrawing, ImageLandsWhereTheEditPutsIt) {
  struct Case {
    std::string name;
    std::vector<ImageOperation> edits;
    std::vector<std::array<std::uint32_t, 2>> red;
    std::vector<std::array<std::uint32_t, 2>> not_red;
  };
  // A red square from (10, 10) to (50, 50) on a page of 100 by 100.
  const std::vector<Case> cases = {
      {"as drawn", {}, {{15, 15}, {45, 45}}, {{55, 55}, {5, 5}}},
      {"moved", {transform({1, 0, 0, 1, 40, 30})}, {{55, 45}, {85, 75}}, {{15, 15}, {45, 35}}},
      {"cropped", {crop({10, 10, 30, 30})}, {{15, 15}, {25, 25}}, {{35, 35}, {45, 15}, {15, 45}}},
      {"cropped, then moved with its crop",
       {crop({10, 10, 30, 30}), transform({1, 0, 0, 1, 40, 30})},
       {{55, 45}, {65, 55}},
       {{15, 15}, {75, 65}, {85, 75}}},
      {"crop removed", {crop({10, 10, 30, 30}), remove_crop()}, {{15, 15}, {45, 45}}, {{55, 55}}},
      {"half turn about its centre",
       {transform(images::turn_flip_matrix({10, 10, 50, 50}, 2, false, false))},
       {{15, 15}, {45, 45}},
       {{55, 55}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = pictured_page({"q 40 0 0 40 10 10 cm /Im0 Do Q"}, "[0 0 100 100]");
    for (const ImageOperation& edit : c.edits) ASSERT_TRUE(images::edit_image(doc, 0, 0, edit).has_value());
    const render::Raster raster = render_page(doc);
    // at() relies on one pixel per page point, so a raster of another size would make it read the
    // wrong pixels. The test stops here instead.
    ASSERT_EQ(raster.width, 100u);
    for (const auto& [x, y] : c.red) EXPECT_EQ(at(raster, x, y), kRed) << x << "," << y;
    for (const auto& [x, y] : c.not_red) EXPECT_NE(at(raster, x, y), kRed) << x << "," << y;
  }
}

// The same crop and shift as in the test above, but through move_image, which changes the
// placement cm instead of working on the crop's group. The drawn result has to agree.
TEST(EditImageDrawing, GroupMoveCarriesTheCrop) {
  cos::Document doc = pictured_page({"q 40 0 0 40 10 10 cm /Im0 Do Q"}, "[0 0 100 100]");
  ASSERT_TRUE(images::edit_image(doc, 0, 0, crop({10, 10, 30, 30})).has_value());
  const std::vector<std::uint64_t> first{0};
  ASSERT_TRUE(images::move_image(doc, 0, first, 40, 30).has_value());
  const render::Raster raster = render_page(doc);
  EXPECT_EQ(at(raster, 55, 45), kRed);
  EXPECT_EQ(at(raster, 65, 55), kRed);
  EXPECT_NE(at(raster, 75, 65), kRed);
  EXPECT_NE(at(raster, 15, 15), kRed);
}

TEST(EditImageDrawing, ReplacementFromAPictureFileFillsTheSameBox) {
  testing::images::PngRecipe recipe;
  recipe.width = 3;
  recipe.height = 2;
  recipe.colour_type = PNG_COLOR_TYPE_RGB;
  // Six pixels for the 3 by 2 picture, each adding its three RGB samples, 18 in all.
  for (int i = 0; i < 6; ++i) recipe.samples.insert(recipe.samples.end(), {0, 0, 255});
  const testing::images::Bytes png = testing::images::write_png(recipe);

  cos::Document doc = pictured_page({"q 40 0 0 40 10 10 cm /Im0 Do Q"}, "[0 0 100 100]");
  // Adds the picture to the document as an object but draws it nowhere yet. The returned id is
  // what the replacement below puts in the place of Im0.
  auto placed = create::image_to_pdf(doc, "blue.png", png);
  ASSERT_TRUE(placed.has_value());
  ASSERT_TRUE(images::edit_image(doc, 0, 0, {ImageOperation::Replace{placed->id}}).has_value());
  const render::Raster raster = render_page(doc);
  // The picture is 3 by 2 pixels but is drawn into the unit square like any other image, so the
  // unchanged cm stretches it over the same 40 by 40 box, from (10, 10) to (50, 50).
  EXPECT_EQ(at(raster, 15, 15), kBlue);
  EXPECT_EQ(at(raster, 45, 45), kBlue);
  EXPECT_NE(at(raster, 55, 55), kBlue);
  // The old image is still in the file, unchanged.
  EXPECT_EQ(objects::written(doc.get_object(3, 0)->as_stream()->dict),
            "<</Length 3/Type /XObject/Subtype /Image/Width 1/Height 1/ColorSpace /DeviceRGB"
            "/BitsPerComponent 8>>");
}

}  // namespace
}  // namespace vexa::edit
