// The images a page shows through its forms, and its background colour.
#include "edit/images/image_export.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::images {
namespace {

using testing::objects::open;

// A 612 by 792 page with /Contents [4 0 R 5 0 R] drawing `first` then
// `second`, and the XObjects Im0 (6, an image of 4 by 2), Fm0 (7, a form
// drawing Im0 scaled by 50), Fs (8, a form drawing itself and Im0), Fo
// (9, a form whose box lies off the page) and Im1 (10, an image whose
// size is 4.5 by -3).
cos::Document forms_page(const std::string& first, const std::string& second = "") {
  // Fs and Fo carry no /Resources, so the names they draw must be found in this page dictionary.
  // Fm0 has its own.
  const std::string xobjects = "/XObject << /Im0 6 0 R /Fm0 7 0 R /Fs 8 0 R /Fo 9 0 R /Im1 10 0 R >>";
  // An object's number is its position in this list, starting at 1. The references above and in
  // /Contents depend on the order, so a new object belongs at the end.
  return open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> "
                  "/Contents [4 0 R 5 0 R] >>",
                  xobjects),
      testing::stream(first),
      testing::stream(second),
      testing::stream("x", "/Subtype /Image /Width 4.0 /Height 2"),
      testing::stream("q 50 0 0 50 0 0 cm /Im0 Do Q",
                      "/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im0 6 0 R >> >>"),
      testing::stream("/Fs Do /Im0 Do", "/Subtype /Form /BBox [0 0 10 10]"),
      testing::stream("/Im0 Do", "/Subtype /Form /BBox [1000 1000 1100 1100]"),
      testing::stream("x", "/Subtype /Image /Width 4.5 /Height -3"),
  }));
}

template <std::size_t N>
std::string numbers(const std::array<double, N>& values) {
  return fmt::format("[{:g}]", fmt::join(values, " "));
}

// Puts a placement on one line. A failure becomes a single "error:" entry, so a mismatch in the
// test prints the reason instead of dereferencing a missing list.
std::vector<std::string> listing(const cos::Document& doc) {
  auto placements = list_xobject_placements(doc, 0);
  if (!placements) return {"error: " + placements.error().fmt()};
  std::vector<std::string> out;
  for (const ImagePlacement& p : *placements) {
    // After s comes the index of the page's content stream, and after o the index of the Do within
    // the content that holds it, which may be a form.
    out.push_back(fmt::format("{} {} {}x{} m{} v{} cb{} clips{} layers[{}] s{} o{}", p.name, p.object->number,
                              p.width, p.height, numbers(p.ctm), p.visible ? numbers(*p.visible) : "none",
                              numbers(*p.clip_box), p.clips.size(), fmt::join(p.layers, " "), p.stream,
                              p.operation));
  }
  return out;
}

TEST(EditImageExport, ListsImagesInsideForms) {
  struct Case {
    std::string first;
    std::string second;
    std::vector<std::string> expected;
  };
  // In the first case the image's unit square under [50 0 0 50 100 0] covers 100 to 150 by 0 to
  // 50, and the form's box of 100 by 100 moves to 100 to 200. Both drawings give o2, because Im0
  // is the third operation of the form. The form's box narrows the clip box but is not counted in
  // clips; the page's own W n is. A width of 4.0 reads as 4, while 4.5 and -3 read as 0, and the
  // unknown name Nope is passed over.
  const std::vector<Case> cases = {
      // One form drawn twice: two page-space matrices, both with the stream
      // of the page-level Do.
      {"q 1 0 0 1 100 0 cm /Fm0 Do Q",
       "/OC /L1 BDC 0 0 300 300 re W n q 1 0 0 1 0 200 cm /Fm0 Do Q EMC",
       {"Im0 6 4x2 m[50 0 0 50 100 0] v[100 0 150 50] cb[100 0 200 100] clips0 layers[] s0 o2",
        "Im0 6 4x2 m[50 0 0 50 0 200] v[0 200 50 250] cb[0 200 100 300] clips1 layers[L1] s1 o2"}},
      // A form drawing itself is entered once.
      {"/Fs Do", "", {"Im0 6 4x2 m[1 0 0 1 0 0] v[0 0 1 1] cb[0 0 10 10] clips0 layers[] s0 o1"}},
      // A form box off the page: an empty clip box, nothing visible.
      {"/Fo Do", "", {"Im0 6 4x2 m[1 0 0 1 0 0] vnone cb[0 0 0 0] clips0 layers[] s0 o0"}},
      // A singular matrix still lists the image.
      {"0 0 0 0 5 5 cm /Im0 Do",
       "",
       {"Im0 6 4x2 m[0 0 0 0 5 5] vnone cb[0 0 612 792] clips0 layers[] s0 o1"}},
      {"",
       "/Im1 Do /Nope Do",
       {"Im1 10 0x0 m[1 0 0 1 0 0] v[0 0 1 1] cb[0 0 612 792] clips0 layers[] s1 o0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing(forms_page(c.first, c.second)), c.expected) << c.first << " | " << c.second;
  }
}

// A page drawing F1, where Fi draws F(i+1) and the last form draws an image.
cos::Document nested_forms(int depth) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /F 6 0 R >> >> "
      "/Contents 4 0 R >>",
      testing::stream("/F Do"),
      testing::stream("x", "/Subtype /Image /Width 1 /Height 1"),
  };
  for (int i = 0; i < depth; ++i) {
    // The fixed objects take numbers 1 to 5, so forms start at 6. With a depth of 2, form 6 names
    // form 7, and form 7 names the image, object 5.
    const int self = 6 + i;
    const std::string next = i + 1 < depth ? fmt::format("/F {} 0 R", self + 1) : "/Im 5 0 R";
    objects.push_back(
        testing::stream(i + 1 < depth ? "/F Do" : "/Im Do",
                        fmt::format("/Subtype /Form /Resources << /XObject << {} >> >>", next)));
  }
  return open(testing::make_pdf(objects));
}

TEST(EditImageExport, FormsDeeperThanTheLimitAreSkipped) {
  // Fifty nested forms still reach the image. One more gives an empty list, not an error, so other
  // images on such a page could still be listed.
  EXPECT_EQ(list_xobject_placements(nested_forms(50), 0)->size(), 1u);
  EXPECT_EQ(list_xobject_placements(nested_forms(51), 0)->size(), 0u);
}

TEST(EditImageExport, MissingPage) {
  // Page indexes start at 0 but messages count from 1, so index 1 on this one-page document is
  // reported as page 2.
  const auto listed = list_xobject_placements(forms_page(""), 1);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().fmt(), "page 2 does not exist");
  EXPECT_FALSE(page_background_colour(forms_page(""), 3));
}

// The graphics states split into those that keep a fill plain (GS2 and GS3) and those that do not:
// GS0 by its alpha, GS1 by its blend mode, GS4 by its soft mask.
cos::Document background_page(const std::string& content) {
  return open(testing::one_page(content, "/MediaBox [0 0 612 792]",
                                "<< /ExtGState << /GS0 << /ca 0.5 >> /GS1 << /BM /Multiply >> "
                                "/GS2 << /BM [/Compatible] >> /GS3 << /SMask /None /ca 1 >> "
                                "/GS4 << /SMask << /S /Luminosity >> >> >> >>"));
}

TEST(EditImageExport, BackgroundColour) {
  struct Case {
    std::string content;
    // Empty when the page has no plain background. That is a normal answer, apart from the error
    // for a missing page.
    std::optional<Colour> colour;
  };
  const Colour white{1, 1, 1};
  // The fill must cover the page and come before other painting. A rectangle 610 wide passes on a
  // page of 612, but 600 does not. Coverage is judged after the matrix: 1224 by 1584 at a scale of
  // 0.5 is exactly 612 by 792. Two halves that meet do not count. A width of -5 reverses the inner
  // rectangle's direction, so under f the windings cancel, 1 - 1 = 0, and leave a hole. Colour
  // values are clamped, so 2 -1 0 becomes 1 0 0.
  const std::vector<Case> cases = {
      {"1 1 1 rg 0 0 612 792 re f", white},
      {"1 1 1 rg 0 0 600 792 re f", std::nullopt},
      {"1 1 1 rg 0 0 610 792 re f", white},
      {"1 1 1 rg 0 792 612 -792 re f", white},
      {"0 0 612 792 re f", Colour{0, 0, 0}},
      {"BT /F1 12 Tf (x) Tj ET 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"/GS0 gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"/GS1 gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"/GS2 gs 1 1 1 rg 0 0 612 792 re f", white},
      {"/GS3 gs 1 1 1 rg 0 0 612 792 re f", white},
      {"/GS4 gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"q /GS0 gs Q 1 1 1 rg 0 0 612 792 re f", white},
      {"0 0 612 792 re W n 1 1 1 rg 0 0 612 792 re f", white},
      {"0 0 300 792 re W n 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"0 0 m 612 0 l 612 792 l h W n 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"q 0 0 m 612 0 l 612 792 l h W n Q 1 1 1 rg 0 0 612 792 re f", white},
      {"0 0 1 0 k 0 0 612 792 re f", Colour{1, 1, 0}},
      {"/DeviceRGB cs 0 0.5 1 sc 0 0 612 792 re f", Colour{0, 0.5, 1}},
      {"/DeviceRGB cs 0.5 sc 0 0 612 792 re f", std::nullopt},
      {"/Pattern cs /P0 scn 0 0 612 792 re f", std::nullopt},
      {"/DeviceRGB cs 0 0 612 792 re f", std::nullopt},
      {"2 -1 0 rg 0 0 612 792 re f", Colour{1, 0, 0}},
      {"0 0 612 400 re 0 400 612 392 re f", std::nullopt},
      {"0 0 612 792 re 0 0 10 10 re f", Colour{0, 0, 0}},
      {"0 0 612 792 re 10 10 -5 5 re f", std::nullopt},
      {"0 0 612 792 re 10 10 -5 5 re f*", std::nullopt},
      {"0 0 612 792 re f*", Colour{0, 0, 0}},
      {"0 0 612 792 re 10 10 m 20 20 l f", std::nullopt},
      {"0 0 612 792 re W f", std::nullopt},
      {"0.5 0 0 0.5 0 0 cm 0 0 1224 1584 re f", Colour{0, 0, 0}},
      {"0.5 0 0 0.5 0 0 cm 0 0 612 792 re f", std::nullopt},
      {"0 0 612 792 re S 0 0 612 792 re f", std::nullopt},
      {"0 0 612 792 re n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto colour = page_background_colour(background_page(c.content), 0);
    // The outer result must hold before the optional colour inside it is read.
    ASSERT_TRUE(colour) << c.content;
    EXPECT_EQ(*colour, c.colour) << c.content;
  }
}

TEST(EditImageExport, RectInsideQuad) {
  const Rect page{0, 0, 100, 100};
  struct Case {
    std::array<Point, 4> quad;
    bool inside;
  };
  // The matrix {1, 1, -1, 1, 50, 0} sends (x, y) to (x - y + 50, x + y), which turns the square
  // into a diamond centred on (50, 0). With a half side of 50 it reaches 100 along the axes, but
  // the page corner (0, 100) needs 50 + 100 = 150, so it sticks out. With 100 the reach is 200 and
  // the page fits. The smaller diamond's bounding box does hold the page, so testing that box
  // would give the wrong answer.
  const Case cases[] = {
      {rect_corners(page, kIdentity), true},
      {rect_corners({0.4, 0.4, 99.6, 99.6}, kIdentity), true},
      {rect_corners({1, 0, 100, 100}, kIdentity), false},
      // Clockwise corners hold it as well.
      {{Point{0, 0}, {0, 100}, {100, 100}, {100, 0}}, true},
      {{Point{0, 0}, {0, 0}, {0, 0}, {0, 0}}, false},
      {rect_corners({-50, -50, 50, 50}, {1, 1, -1, 1, 50, 0}), false},
      {rect_corners({-100, -100, 100, 100}, {1, 1, -1, 1, 50, 0}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(rect_inside_quad(c.quad, page), c.inside);
}

}  // namespace
}  // namespace vexa::edit::images
