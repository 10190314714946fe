// The image placements of a page and the walk state behind them.
#include "edit/images/images.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/error.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

using testing::objects::open;

// Builds small PDFs in memory and checks what the image lister reports for them, then checks the
// state machine and geometry helpers beneath it. Content text goes through page_drawing into a
// one-page document, listing runs the lister on it, and describe flattens each placement to one
// line, so a table row can state a whole result as text. The limit tests repeat an operation up to
// a bound and one past it. The last two tests skip documents: op parses a single operation, which
// is fed to a WalkState or an operand reader.
constexpr std::string_view kLetter = "/MediaBox [0 0 612 792]";

// A page drawing `content` with these XObjects: Im0 an image of 4 by 2,
// Fm0 a form with a /Matrix, Fm1 a form whose /BBox corners are swapped,
// Ps a PostScript XObject, Fm2 a form with a five-number /Matrix and Im1
// an image whose size is out of range.
cos::Document page_drawing(const std::string& content, std::string_view page_entries = kLetter) {
  // The streams in the list become objects 5 to 10 in order, and the resource dictionary refers to
  // them by those numbers. Append new ones at the end: an insertion shifts the later numbers,
  // which the expected lines also contain.
  return open(testing::one_page(
      content, std::string(page_entries),
      "<< /XObject << /Im0 5 0 R /Fm0 6 0 R /Fm1 7 0 R /Ps 8 0 R /Fm2 9 0 R /Im1 10 0 R >> >>",
      {
          testing::stream("x", "/Subtype /Image /Width 4 /Height 2.0"),
          testing::stream("", "/Subtype /Form /BBox [0 0 100 50] /Matrix [2 0 0 2 10 10]"),
          testing::stream("", "/Subtype /Form /BBox [100 50 0 0]"),
          testing::stream("", "/Subtype /PS"),
          testing::stream("", "/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 0]"),
          testing::stream("x", "/Subtype /Image /Width 5000000000 /Height -3"),
      }));
}

// The g format drops trailing zeros and keeps six significant digits, so 612.0 prints as 612 and
// 1000000000000 as 1e+12. Differences past the sixth digit do not show in an expected line.
template <std::size_t N>
std::string numbers(const std::array<double, N>& values) {
  return fmt::format("[{:g}]", fmt::join(values, " "));
}

// One placement on one line: name, object number, kind, size, matrices,
// bounds, visible part, clip box, clips (N nonzero, E even-odd, c crop),
// layers, operation and stream.
std::string describe(const ImagePlacement& p) {
  std::vector<std::string> clips;
  // Keeps the order of the clips: a nonzero crop clip followed by an even-odd clip gives "Nc E".
  for (const images::Clip& clip : p.clips)
    clips.push_back(std::string(clip.even_odd ? "E" : "N") + (clip.is_crop ? "c" : ""));
  // Absent optionals still print something, "-" for the object and "none" for a box, so a row can
  // tell a missing visible part from an empty rectangle. The matrix and the ctm are printed apart
  // because they differ for a form: Fm0 under no cm has m[2 0 0 2 10 10] from its own /Matrix but
  // an identity ctm.
  return fmt::format("{} {} {} {}x{} m{} ctm{} b{} v{} cb{} clips[{}] layers[{}] o{} s{}", p.name,
                     p.object ? std::to_string(p.object->number) : "-", p.is_form ? "form" : "image", p.width,
                     p.height, numbers(p.matrix), numbers(p.ctm), numbers(p.bounds),
                     p.visible ? numbers(*p.visible) : "none", p.clip_box ? numbers(*p.clip_box) : "none",
                     fmt::join(clips, " "), fmt::join(p.layers, " "), p.operation, p.stream);
}

std::vector<std::string> listing(const cos::Document& doc, std::size_t page = 0) {
  auto placements = images::list_page_images(doc, page);
  // A failure becomes the only element, so it compares like any other result and cannot pass for a
  // page without images, which gives an empty vector.
  if (!placements) return {"error: " + placements.error().fmt()};
  std::vector<std::string> out;
  for (const ImagePlacement& p : *placements) out.push_back(describe(p));
  return out;
}

// The identity matrix exactly as numbers() prints it; the two must change together.
constexpr std::string_view kId = "[1 0 0 1 0 0]";
// The clip box expected on a Letter page when no clip path narrows it.
constexpr std::string_view kImagesMediaBox = "[0 0 612 792]";

TEST(EditImagePlacements, ListsWhatEachDoDraws) {
  struct Case {
    std::string content;
    std::vector<std::string> placements;
    // Stays the last member so that rows can leave it out and get a Letter page; the crop box row
    // is the one that sets it.
    std::string page_entries = std::string(kLetter);
  };
  // Bounds are the unit square, or a form's /BBox, taken through the matrix: [200 0 0 100 50 600]
  // sends (0,0) to (50,600) and (1,1) to (250,700), and Fm0's 100 by 50 box becomes [10 10 210
  // 110]. The operation index counts from zero, so in "q ... cm /Im0 Do" the Do is o2. Sizes
  // saturate: width 5000000000 gives 4294967295 and height -3 gives 0. The curve peaks at its
  // midpoint, where y is 3/8 of 10 twice, or 7.5. Disjoint clips leave the box [0 0 0 0] and
  // nothing visible.
  const std::vector<Case> cases = {
      {"q 200 0 0 100 50 600 cm /Im0 Do Q",
       {"Im0 5 image 4x2 m[200 0 0 100 50 600] ctm[200 0 0 100 50 600] b[50 600 250 700] v[50 600 250 700] "
        "cb[0 0 612 792] clips[] layers[] o2 s0"}},
      // Nothing is listed under a singular matrix, nor an unreadable or
      // unknown XObject, nor an inline image.
      {"q 0 0 0 100 50 600 cm /Im0 Do Q", {}},
      {"/Fm1 Do /Ps Do /Nope Do /Fm2 Do 5 Do BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", {}},
      {"/Fm0 Do",
       {fmt::format("Fm0 6 form 0x0 m[2 0 0 2 10 10] ctm{} b[10 10 210 110] v[10 10 210 110] cb{} clips[] "
                    "layers[] o0 s0",
                    kId, kImagesMediaBox)}},
      {"/Im1 Do",
       {fmt::format("Im1 10 image 4294967295x0 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb{} clips[] layers[] o0 s0",
                    kId, kId, kImagesMediaBox)}},
      // The second matrix applies first.
      {"1 0 0 1 10 20 cm 2 0 0 2 0 0 cm /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m[2 0 0 2 10 20] ctm[2 0 0 2 10 20] b[10 20 12 22] v[10 20 12 22] cb{} "
                    "clips[] layers[] o2 s0",
                    kImagesMediaBox)}},
      {"1000000000000 0 0 1 0 0 cm /Im0 Do",
       {fmt::format(
           "Im0 5 image 4x2 m[1e+12 0 0 1 0 0] ctm[1e+12 0 0 1 0 0] b[0 0 1e+12 1] v[0 0 612 1] cb{} "
           "clips[] layers[] o1 s0",
           kImagesMediaBox)}},
      {"Q Q /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb{} clips[] layers[] o2 s0", kId, kId,
                    kImagesMediaBox)}},
      // Clips, their fill rule, the crop tag, and their box.
      {"0 0 10 10 re W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 10 10] clips[N] layers[] o3 s0",
                    kId, kId)}},
      {"0 0 10 10 re W n 1 0 0 1 20 20 cm /Im0 Do",
       {"Im0 5 image 4x2 m[1 0 0 1 20 20] ctm[1 0 0 1 20 20] b[20 20 21 21] vnone cb[0 0 10 10] clips[N] "
        "layers[] o4 s0"}},
      {"/VEXAImageCrop MP 0 0 10 10 re W n 0 0 5 5 re W* n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 5 5] clips[Nc E] layers[] o7 s0",
                    kId, kId)}},
      {"/ScrivaneImageCrop MP 0 0 10 10 re W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 10 10] clips[Nc] layers[] o4 s0",
                    kId, kId)}},
      // The tag belongs to the path it precedes, even one that is not a clip.
      {"/VEXAImageCrop MP 0 0 1 1 re f 0 0 10 10 re W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 10 10] clips[N] layers[] o6 s0",
                    kId, kId)}},
      {"/OtherTag MP 0 0 10 10 re W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 10 10] clips[N] layers[] o4 s0",
                    kId, kId)}},
      {"0 0 10 10 re W n 20 20 10 10 re W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] vnone cb[0 0 0 0] clips[N N] layers[] o6 s0", kId,
                    kId)}},
      // A curve clips by its true extent, not by its control points.
      {"0 0 m 0 10 10 10 10 0 c h W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb[0 0 10 7.5] clips[N] layers[] o5 s0",
                    kId, kId)}},
      // Clips end with their q...Q; a clip without a path clips nothing.
      {"q 0 0 10 10 re W n Q /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb{} clips[] layers[] o5 s0", kId, kId,
                    kImagesMediaBox)}},
      {"10 10 l W n /Im0 Do",
       {fmt::format("Im0 5 image 4x2 m{} ctm{} b[0 0 1 1] v[0 0 1 1] cb{} clips[] layers[] o3 s0", kId, kId,
                    kImagesMediaBox)}},
      // The page box is the media box cut by the crop box.
      {"200 0 0 200 200 200 cm /Im0 Do",
       {"Im0 5 image 4x2 m[200 0 0 200 200 200] ctm[200 0 0 200 200 200] b[200 200 400 400] "
        "v[200 200 300 300] cb[0 0 300 300] clips[] layers[] o1 s0"},
       "/MediaBox [0 0 612 792] /CropBox [0 0 300 300]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing(page_drawing(c.content, c.page_entries)), c.placements) << c.content;
  }
}

TEST(EditImagePlacements, LayersAreTheDistinctOptionalContentNames) {
  struct Case {
    std::string content;
    // The layers of each placement in order.
    std::vector<std::string> layers;
  };
  // An inline dictionary has no name, so its layer is called after the index of its BDC, "@0"
  // here. Marked content that is not optional content must still take a place on the stack, or the
  // EMC of /P or /Span would close a layer. In the last row the first EMC ends the inner MC0, yet
  // the second image still lists MC0 because the outer one is open.
  const std::vector<Case> cases = {
      {"/OC /MC0 BDC /Im0 Do EMC", {"MC0"}},
      {"/OC << /Type /OCMD >> BDC /Im0 Do EMC", {"@0"}},
      {"/OC /MC0 BDC /OC /MC0 BDC /Im0 Do EMC EMC", {"MC0"}},
      {"/OC /MC0 BDC EMC /Im0 Do", {""}},
      {"/OC /MC0 BDC /P << /MCID 0 >> BDC /OC /MC1 BDC /Im0 Do EMC /Im0 Do EMC EMC /Im0 Do EMC",
       {"MC0 MC1", "MC0", ""}},
      {"/OC /MC0 BDC /Span BMC /OC /MC1 BDC /OC /MC0 BDC /Im0 Do EMC /Im0 Do EMC EMC /Im0 Do EMC",
       {"MC0 MC1", "MC0 MC1", "MC0"}},
  };
  for (const Case& c : cases) {
    auto placements = images::list_page_images(page_drawing(c.content), 0);
    ASSERT_TRUE(placements.has_value()) << placements.error().fmt();
    std::vector<std::string> got;
    // An image outside every layer gives an empty string, so a row of {""} expects one image
    // without layers, not an empty listing.
    for (const ImagePlacement& p : *placements) got.push_back(fmt::format("{}", fmt::join(p.layers, " ")));
    EXPECT_EQ(got, c.layers) << c.content;
  }
}

// Reserves the full length first, since some callers ask for 100,000 copies. Zero times gives an
// empty string.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(EditImagePlacements, RefusesPagesBeyondTheWalkLimits) {
  const std::string invalid = "error: the image path contains invalid coordinates";
  const std::string complex = "error: the image clip or graphics state exceeds its complexity budget";
  struct Case {
    std::string name;
    std::string content;
    // The error, or empty when the one image is listed.
    std::string error;
  };
  // Rows come in pairs around each limit. The opening "0 0 m" counts as a path element, so 16383
  // lines reach 16384. The 257 clips are identical rectangles and still refused, so equal clips
  // are not merged. The row with 4097 saved states draws no image: the walk fails on the state
  // itself, not at a Do.
  const std::vector<Case> cases = {
      {"huge cm", "10000000000000 0 0 1 0 0 cm /Im0 Do", invalid},
      {"huge re", "0 0 1000000000001 1 re n /Im0 Do", invalid},
      {"huge line", "0 0 m -1000000000001 0 l n /Im0 Do", invalid},
      {"4096 saved states", repeat("q ", 4096) + "/Im0 Do", ""},
      {"4097 saved states", repeat("q ", 4097) + "n", complex},
      {"16384 path elements", "0 0 m " + repeat("1 1 l ", 16383) + "n /Im0 Do", ""},
      {"16385 path elements", "0 0 m " + repeat("1 1 l ", 16384) + "n /Im0 Do", complex},
      {"256 clips", repeat("0 0 9 9 re W n ", 256) + "/Im0 Do", ""},
      {"257 clips", repeat("0 0 9 9 re W n ", 257) + "/Im0 Do", complex},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = listing(page_drawing(c.content));
    // Holds for both outcomes, one placement or one error line, and must come before got[0] is
    // read.
    ASSERT_EQ(got.size(), 1u) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(got[0].starts_with("Im0 ")) << c.name << ": " << got[0];
    } else {
      EXPECT_EQ(got[0], c.error) << c.name;
    }
  }
}

TEST(EditImagePlacements, BoundsThePlacementsOfOnePage) {
  struct Case {
    std::string content;
    // Read only when the error is empty; the 0 in the error rows is a filler that is not compared.
    std::size_t listed;  // 0 for the error
    std::string error;
  };
  // 256 clips over 16,384 images copy exactly the most clips the listing
  // copies in all; one image more is refused.
  const std::string clipped = repeat("0 0 9 9 re W n ", 256);
  // The total is images times clips: 256 x 16384 = 4194304 is accepted, while 256 x 16385 =
  // 4194560 is refused, although both counts of images are far below 100000.
  const std::vector<Case> cases = {
      {repeat("/Im0 Do\n", 100'000), 100'000, ""},
      {repeat("/Im0 Do\n", 100'001), 0, "the page draws more than 100000 images"},
      {clipped + repeat("/Im0 Do\n", 16'384), 16'384, ""},
      {clipped + repeat("/Im0 Do\n", 16'385), 0,
       "the page's images lie under more than 4194304 clips and layers in all"},
  };
  for (const Case& c : cases) {
    auto placements = images::list_page_images(page_drawing(c.content), 0);
    if (c.error.empty()) {
      ASSERT_TRUE(placements.has_value()) << placements.error().fmt();
      EXPECT_EQ(placements->size(), c.listed);
      // Every placement shares the clip paths of the walk.
      if (placements->size() > 1 && !placements->front().clips.empty()) {
        // The size check above makes front and back two different placements, and the check for
        // clips skips the row that draws without any.
        EXPECT_EQ(placements->front().clips[0].path, placements->back().clips[0].path);
      }
    } else {
      ASSERT_FALSE(placements.has_value());
      EXPECT_EQ(placements.error().fmt(), c.error);
    }
  }
}

TEST(EditImagePlacements, NamesTheStreamOfEachDo) {
  // Objects are numbered from 1 in list order, so the two content streams are 4 and 5, the XObject
  // dictionary is 6 and the image is 7.
  const cos::Document doc = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject 6 0 R >> "
      "/Contents [4 0 R 5 0 R] >>",
      testing::stream("q 2 0 0 2 0 0 cm /Im0 Do"),
      testing::stream("/Im0 Do Q /Im0 Do"),
      "<< /Im0 7 0 R >>",
      testing::stream("x", "/Subtype /Image /Width 1 /Height 1"),
  }));
  auto placements = images::list_page_images(doc, 0);
  ASSERT_TRUE(placements.has_value()) << placements.error().fmt();
  ASSERT_EQ(placements->size(), 3u);
  // Pairs of stream and operation. The operation index runs on across streams instead of
  // restarting: q, cm and Do are 0 to 2 in the first, then Do, Q and Do are 3 to 5 in the second.
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 2}, {1, 3}, {1, 5}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*placements)[i].stream, expected[i].first) << i;
    EXPECT_EQ((*placements)[i].operation, expected[i].second) << i;
  }
  // The q and cm of the first stream stay in force in the second until its Q, so the second image
  // is still scaled by 2 and the third is back at the identity.
  EXPECT_EQ((*placements)[1].matrix, (Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ((*placements)[2].matrix, kIdentity);
}

TEST(EditImagePlacements, DirectXObjectHasNoObjectId) {
  namespace objects = testing::objects;
  // Object 3, the page, is left out here and stored once its resources are built; object 4 is a
  // placeholder that the content stream replaces.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {4, "<< >>"},
  });
  doc.set_object(4, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes{'/', 'D', ' ', 'D', 'o'})));
  cos::Dictionary page = objects::parse_dict("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  cos::Dictionary xobjects;
  // PDF syntax allows a stream only as an indirect object, so this case cannot be written as text
  // and is assembled in memory.
  xobjects.set("D", cos::Object::stream(cos::Stream::create(
                        objects::parse_dict("<< /Subtype /Image /Width 3 /Height 3 >>"), cos::Bytes{})));
  cos::Dictionary resources;
  // The dictionaries are moved into their parents, so they are filled from the inside out; an
  // entry set after the move would not reach the document.
  resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  page.set("Resources", cos::Object::dictionary(std::move(resources)));
  doc.set_object(3, 0, cos::Object::dictionary(std::move(page)));

  auto placements = images::list_page_images(doc, 0);
  ASSERT_TRUE(placements.has_value()) << placements.error().fmt();
  ASSERT_EQ(placements->size(), 1u);
  EXPECT_EQ((*placements)[0].name, "D");
  EXPECT_FALSE((*placements)[0].object.has_value());
  EXPECT_EQ((*placements)[0].width, 3u);
}

TEST(EditImagePlacements, MissingPage) {
  // Page indexes count from zero but messages from one, so index 1 is reported as page 2.
  EXPECT_EQ(listing(cos::Document::create()), std::vector<std::string>{"error: page 1 does not exist"});
  EXPECT_EQ(listing(page_drawing("/Im0 Do"), 1), std::vector<std::string>{"error: page 2 does not exist"});
}

// Only the first operation of the text is returned; text that holds none gives a default
// Operation.
content::Operation op(std::string_view text) {
  content::Content parsed = content::parse(cos::as_bytes(text));
  return parsed.operations.empty() ? content::Operation{} : parsed.operations.front();
}

TEST(EditWalkState, PathsFollowTheMatrix) {
  images::WalkState state(Rect{0, 0, 100, 100});
  EXPECT_FALSE(images::current_point(state));
  // From here a point (x, y) is stored as (2x + 10, 2y + 10), since the path keeps transformed
  // coordinates.
  ASSERT_TRUE(images::track_graphics_state(state, op("2 0 0 2 10 10 cm")));
  // A segment without a current point is dropped.
  ASSERT_TRUE(images::track_graphics_state(state, op("5 5 l")));
  EXPECT_TRUE(state.path.empty());
  ASSERT_TRUE(images::track_graphics_state(state, op("1 1 m")));
  ASSERT_TRUE(images::track_graphics_state(state, op("3 1 l")));
  // (3, 1) becomes (16, 12).
  EXPECT_EQ(images::current_point(state), (images::Point{16, 12}));
  // The v operator takes the current point as its first control point, so points[0] repeats (16,
  // 12) and the end (3, 3) lands on (16, 16).
  ASSERT_TRUE(images::track_graphics_state(state, op("5 5 3 3 v")));
  EXPECT_EQ(state.path.back().points[0], (images::Point{16, 12}));
  EXPECT_EQ(state.path.back().points[2], (images::Point{16, 16}));
  // The y operator uses its end point as second control point too, so points[1] is (1, 3)
  // transformed, (12, 16).
  ASSERT_TRUE(images::track_graphics_state(state, op("4 4 1 3 y")));
  EXPECT_EQ(state.path.back().points[1], (images::Point{12, 16}));
  // Closing moves the current point back to the start of the subpath, (1, 1) or (12, 12) after the
  // matrix.
  ASSERT_TRUE(images::track_graphics_state(state, op("h")));
  EXPECT_EQ(images::current_point(state), (images::Point{12, 12}));
  // An operation without its numbers changes nothing.
  ASSERT_TRUE(images::track_graphics_state(state, op("/X l")));
  // The five elements are m, l, v, y and h; neither the early "5 5 l" nor "/X l" added one.
  EXPECT_EQ(state.path.size(), 5u);
  ASSERT_TRUE(images::track_graphics_state(state, op("f")));
  EXPECT_TRUE(state.path.empty());
  // Painting must clear the subpath start along with the path, or a later h could return to a
  // point of a finished path.
  EXPECT_FALSE(state.subpath_start);
  EXPECT_TRUE(state.clips().empty());
}

TEST(EditGeometry, IntersectConcatAndOperands) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  // Rectangles that only share an edge have no intersection.
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {10, 0, 20, 10}), std::nullopt);
  // The argument order matters for NaN: in the second rectangle it leaves the first one's edge in
  // place, while in the first it makes the result empty.
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {nan, 2, nan, 8}), (Rect{0, 2, 10, 8}));
  EXPECT_EQ(intersect_rects({nan, 0, 10, 10}, {0, 0, 5, 5}), std::nullopt);
  EXPECT_EQ(concat_matrix({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20}), (Matrix{2, 0, 0, 2, 10, 20}));
  // The first argument applies first. Turning by 90 degrees and then moving by (5, 0) keeps the
  // offset (5, 0); the reverse order would turn it into (0, 5).
  EXPECT_EQ(concat_matrix({0, 1, -1, 0, 0, 0}, {1, 0, 0, 1, 5, 0}), (Matrix{0, 1, -1, 0, 5, 0}));
  // Operands are counted from the end, so a leading name or surplus number is ignored, but a name
  // among the wanted ones gives no result.
  EXPECT_EQ(last_two_numbers(op("/A 1 2.5 l")), (std::array<double, 2>{1, 2.5}));
  EXPECT_EQ(last_two_numbers(op("1 /A l")), std::nullopt);
  EXPECT_EQ(last_four_numbers(op("1 2 3 re")), std::nullopt);
  EXPECT_EQ(last_six_numbers(op("9 1 2 3 4 5 6 cm")), (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(images::is_image_crop_tag("VEXAImageCrop"));
  // The tag must match whole and in case.
  EXPECT_FALSE(images::is_image_crop_tag("VEXAImageCropX"));
  EXPECT_FALSE(images::is_image_crop_tag("vexaimagecrop"));
  const std::vector<cos::Object> named = {cos::Object::name("OC"), cos::Object::name("L1")};
  // The name is the second operand; without one, the given index supplies the fallback "@4".
  EXPECT_EQ(optional_content_name(named, 4), "L1");
  EXPECT_EQ(optional_content_name(std::span(named).first(1), 4), "@4");
}

}  // namespace
}  // namespace vexa::edit
