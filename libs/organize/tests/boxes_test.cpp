// Page boxes: reading with inheritance and fallbacks, setting by rectangle
// or margins with every check before the first change, resetting, and box
// names.
#include "organize/boxes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// A NaN makes any ordered comparison false, so a check such as "less than zero" alone would let it
// through. That is why the tests below pass NaN separately from infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A catalog 1 0 R, a root 2 0 R with the given extra entries, and one page
// 3 0 R with the given entries.
cos::Document one_page(const std::string& page, const std::string& root = "") {
  return fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root + " >>"},
                            {3, "<< /Type /Page /Parent 2 0 R " + page + " >>"}});
}

// Returns a value, so it can't use ASSERT. On failure it records the error and hands back default
// boxes, which lets the caller's comparison run without reading a missing page.
PageBoxes first_boxes(const cos::Document& doc) {
  auto boxes = page_boxes(doc);
  EXPECT_TRUE(boxes.has_value());
  return boxes && !boxes->empty() ? boxes->front() : PageBoxes{};
}

// Media and crop boxes come from the page or its ancestors, and a document without a media box
// gets letter size. Trim, bleed and art fall back to the crop box, and the result is cut to the
// media box. An unusable entry on the page still hides the inherited one: three numbers over a
// parent's 100 by 100 box give letter, not 100 by 100.
TEST(PageBoxes, ReadsEffectiveBoxesWithFallbacks) {
  const Rect letter{0, 0, 612, 792};
  struct Case {
    std::string page;
    std::string root;
    BoxKind kind;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {"", "", BoxKind::Media, letter},
      {"", "", BoxKind::Art, letter},
      {"/MediaBox [612 792 0 0]", "", BoxKind::Media, letter},
      {"/MediaBox [0 0 /A 612 792]", "", BoxKind::Media, letter},
      {"/MediaBox [0 0 612]", "/MediaBox [0 0 100 100]", BoxKind::Media, letter},
      {"/MediaBox [0 0 612 792 1]", "", BoxKind::Media, letter},
      {"", "/MediaBox [0 0 200 300]", BoxKind::Media, {0, 0, 200, 300}},
      {"", "/MediaBox [0 0 200 300] /CropBox [10 10 100 100]", BoxKind::Trim, {10, 10, 100, 100}},
      {"/CropBox [-50 -50 1000 1000]", "", BoxKind::Crop, letter},
      // Outside the media box: the inverted intersection, as it is.
      {"/TrimBox [700 800 900 1000]", "", BoxKind::Trim, {700, 800, 612, 792}},
      // Only the page's own bleed, trim and art boxes count.
      {"/CropBox [10 20 300 400]", "/TrimBox [0 0 5 5]", BoxKind::Trim, {10, 20, 300, 400}},
      {"/BleedBox [5 5 600 780]", "", BoxKind::Bleed, {5, 5, 600, 780}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + " | " + c.root);
    // The intersection takes the larger of the low sides and the smaller of the high ones. For the
    // trim box 700 800 900 1000 on letter this gives 700 800 612 792, which is inverted and is
    // returned without being emptied or swapped.
    EXPECT_EQ(first_boxes(one_page(c.page, c.root))[c.kind], c.expected);
  }
}

TEST(PageBoxes, ReadsRectanglesThroughReferences) {
  // Two levels have to be resolved: the array is itself an object reached by reference, and its
  // third number is a reference to object 4, which holds 50.
  cos::Document doc = fixture::document({{1, "[0 0 4 0 R 100]"}, {4, "50"}});
  const cos::Object ref = cos::Object::reference(1, 0);
  EXPECT_EQ(read_rect(doc, &ref), (Rect{0, 0, 50, 100}));
  EXPECT_EQ(read_rect(doc, nullptr), std::nullopt);

  // number_array keeps non-finite numbers, read_rect refuses them.
  cos::Dictionary dict;
  dict.set("Box", cos::Object::array({cos::Object::real(0), cos::Object::real(kInf), cos::Object::integer(3),
                                      cos::Object::integer(4)}));
  EXPECT_EQ(read_rect(doc, dict.get("Box")), std::nullopt);
  EXPECT_TRUE(number_array(doc, dict, "Box").has_value());
  EXPECT_EQ(number_array(doc, dict, "Missing"), std::nullopt);
}

// Page index n is object n + 3 in the flat documents, so indexes 0 and 2 are objects 3 and 5, and
// object 4 shows that other pages stay untouched.
TEST(PageBoxes, SetsBoxesByMarginsAndRectangles) {
  cos::Document doc = fixture::flat_document(3);
  ASSERT_TRUE(set_page_boxes(doc, {0, 2}, BoxKind::Crop, BoxChange::margins(36, 36, 36, 36)));
  // Margins are measured inwards from the letter media box: 612 - 36 = 576 and 792 - 36 = 756.
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 3).get("CropBox")), "[36 36 576 756]");
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 5).get("CropBox")), "[36 36 576 756]");
  EXPECT_FALSE(fixture::dict(doc, 4).contains("CropBox"));

  // A trim box is cut to the media box; a media box is only normalised.
  ASSERT_TRUE(set_page_boxes(doc, {1}, BoxKind::Trim, BoxChange::rect(700, 800, -10, 20)));
  // The corners are first put in order, giving -10 20 700 800, and then cut to letter. The order
  // of the two calls matters: once the next call has enlarged the media box, the same rectangle
  // would fit and nothing would be cut.
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 4).get("TrimBox")), "[0 20 612 792]");
  ASSERT_TRUE(set_page_boxes(doc, {1}, BoxKind::Media, BoxChange::rect(700, 800, -10, 20)));
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 4).get("MediaBox")), "[-10 20 700 800]");

  // Exactly one point is allowed.
  ASSERT_TRUE(set_page_boxes(doc, {0}, BoxKind::Art, BoxChange::margins(305.5, 0, 305.5, 0)));
  // The first and third margins are the horizontal ones: 612 - 305.5 - 305.5 leaves a width of 1,
  // the smallest that is accepted.
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 3).get("ArtBox")), "[305.5 0 306.5 792]");
}

// Page numbers in messages count from 1, so index 3 is reported as page 4. Resetting the media box
// is refused even for an empty page list, so that check does not depend on any page. Where several
// pages fail, the first one is named.
TEST(PageBoxes, ChecksEverythingBeforeTheFirstChange) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> indexes;
    BoxKind kind;
    BoxChange change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"reset media", {0}, BoxKind::Media, BoxChange::reset(), "the media box can't be removed"},
      {"reset media, no pages", {}, BoxKind::Media, BoxChange::reset(), "the media box can't be removed"},
      {"index", {0, 3}, BoxKind::Crop, BoxChange::reset(), "page 4 does not exist"},
      {"nan", {0}, BoxKind::Crop, BoxChange::rect(0, 0, kNaN, 10), "the rectangle is not a number"},
      {"infinite", {0}, BoxKind::Media, BoxChange::rect(0, 0, kInf, 10), "the rectangle is not a number"},
      {"negative margin",
       {0},
       BoxKind::Crop,
       BoxChange::margins(-1, 0, 0, 0),
       "margins must be zero or more"},
      {"nan margin", {0}, BoxKind::Crop, BoxChange::margins(0, kNaN, 0, 0), "margins must be zero or more"},
      {"infinite margin",
       {0},
       BoxKind::Crop,
       BoxChange::margins(0, 0, kInf, 0),
       "margins must be zero or more"},
      {"too narrow",
       {0, 1},
       BoxKind::Crop,
       BoxChange::margins(306, 0, 306, 0),
       "page 1 would be smaller than a point"},
      {"outside the media box",
       {2},
       BoxKind::Crop,
       BoxChange::rect(700, 0, 800, 100),
       "page 3 would be smaller than a point"},
      {"sheet below three points",
       {1},
       BoxKind::Media,
       BoxChange::rect(0, 0, 2, 100),
       "page 2 would be smaller than 3 points"},
      {"sheet too large",
       {1},
       BoxKind::Media,
       BoxChange::rect(0, 0, 14'401, 100),
       "page 2 would be larger than 14400 points"},
      {"overflowing sides",
       {1},
       BoxKind::Media,
       BoxChange::rect(-1e308, 0, 1e308, 100),
       "page 2 would be larger than 14400 points"},
  };
  // In "overflowing sides" both sides are finite, but their difference of 2e308 exceeds the range
  // of a double and becomes infinity, which the upper limit still catches. In "outside the media
  // box" the cut leaves x from 700 to 612, a negative width that fails the one point minimum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(3);
    // A copy and not a reference, so that later changes to the document can't alter the value it
    // is compared with.
    const auto before = doc.overlay();
    auto result = set_page_boxes(doc, c.indexes, c.kind, c.change);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    EXPECT_EQ(doc.overlay().size(), before.size());
    // The overlay size alone would not show a page rewritten in place, so the text of the three
    // pages is compared too. This matters for a list such as 0, 3, where the first index is valid
    // and the second is not.
    for (std::uint32_t n = 3; n <= 5; ++n) EXPECT_EQ(fixture::text(doc, n), "<</Type /Page/Parent 2 0 R>>");
  }
  cos::Document empty = fixture::flat_document(0);
  // A page tree without pages is reported as damage and not as a page that does not exist,
  // although index 0 is out of range here as well.
  EXPECT_EQ(set_page_boxes(empty, {0}, BoxKind::Crop, BoxChange::reset()).error().fmt(),
            "the document's page tree lists no pages: the file is damaged");
  // An empty list changes nothing and succeeds.
  EXPECT_TRUE(set_page_boxes(empty, {}, BoxKind::Crop, BoxChange::margins(1, 1, 1, 1)));
}

// Crop boxes are inherited, so merely removing the page's own key would bring back the parent's 10
// 10 100 100. Resetting therefore writes the media box onto the page. A trim box is not inherited,
// so removing its key is enough.
TEST(PageBoxes, ResetWritesTheMediaBoxOnlyOverAnInheritedCropBox) {
  cos::Document doc = one_page("/TrimBox [1 1 50 50]", "/MediaBox [0 0 400 500] /CropBox [10 10 100 100]");
  ASSERT_TRUE(set_page_boxes(doc, {0}, BoxKind::Crop, BoxChange::reset()));
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 3).get("CropBox")), "[0 0 400 500]");
  EXPECT_EQ(first_boxes(doc)[BoxKind::Crop], (Rect{0, 0, 400, 500}));

  ASSERT_TRUE(set_page_boxes(doc, {0}, BoxKind::Trim, BoxChange::reset()));
  EXPECT_FALSE(fixture::dict(doc, 3).contains("TrimBox"));
  // The trim box now falls back to the crop box, which the first reset made equal to the media
  // box.
  EXPECT_EQ(first_boxes(doc)[BoxKind::Trim], (Rect{0, 0, 400, 500}));
  // The ancestors are left alone.
  EXPECT_TRUE(fixture::dict(doc, 2).contains("CropBox"));
}

TEST(PageBoxes, ParsesBoxNames) {
  const std::vector<std::pair<std::string, std::optional<BoxKind>>> cases = {
      {"ArtBox", BoxKind::Art},    {"ARTBOX", BoxKind::Art},     {"art", BoxKind::Art},
      {"artboxbox", BoxKind::Art}, {"MediaBox", BoxKind::Media}, {"crop", BoxKind::Crop},
      {"Bleed", BoxKind::Bleed},   {"trimBox", BoxKind::Trim},   {"box", std::nullopt},
      {"artbx", std::nullopt},     {"", std::nullopt},           {"boxart", std::nullopt},
  };
  // Case is ignored and "box" is stripped from the end only, repeatedly, so "artboxbox" is still
  // art while "boxart" is unknown. What remains has to be a box name in full, which "box" alone
  // and "artbx" are not.
  for (const auto& [text, kind] : cases) EXPECT_EQ(parse_box_name(text), kind) << text;
}

}  // namespace
}  // namespace vexa::organize
