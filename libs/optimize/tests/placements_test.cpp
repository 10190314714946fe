#include "optimize/placements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "optimize/tests/page_docs.hpp"

namespace vexa::optimize {
namespace {

using testdocs::Doc;

std::string text_of(const std::optional<cos::Bytes>& bytes) {
  return bytes ? std::string(cos::as_chars(*bytes)) : std::string("<none>");
}

TEST(PageContentBytes, JoinsEveryStreamWithASpaceAfterEach) {
  Doc d;
  d.stream(5, "<< >>", "q 1 0 0 1 0 0 cm").flate(6, "<< >>", "/Im1 Do Q").obj(7, "42");
  cos::StreamBudget allowance(1000);
  const auto joined =
      page_content_bytes(d.document, testing::objects::parse("[5 0 R 7 0 R 6 0 R]"), allowance);
  EXPECT_EQ(text_of(joined), "q 1 0 0 1 0 0 cm /Im1 Do Q ");
  EXPECT_EQ(allowance.remaining, 1000u - 16 - 9);

  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("5 0 R"), allowance)),
            "q 1 0 0 1 0 0 cm ");
  // Neither a stream nor an array: nothing is drawn.
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("7 0 R"), allowance)), "");
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("[]"), allowance)), "");
}

TEST(PageContentBytes, FailsWholeWhenOneStreamCannotBeDecoded) {
  Doc d;
  d.stream(5, "<< >>", "0 g").stream(6, "<< >>", "0 0 10 10 re f");
  // The allowance covers the first stream but not the second.
  cos::StreamBudget allowance(8);
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("[5 0 R 6 0 R]"), allowance)),
            "<none>");
  EXPECT_EQ(allowance.remaining, 0u);
}

TEST(InheritedResources, TakesTheNearestNodeThatNamesResources) {
  Doc d;
  d.obj(1, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Resources 2 0 R >>")
      .obj(2, "<< /XObject << /Im1 9 0 R >> >>")
      .obj(3, "<< /Type /Page /Parent 1 0 R >>")
      .obj(4, "<< /Type /Page /Parent 1 0 R /Resources << /Font << >> >> >>")
      .obj(5, "17")
      .obj(6, "<< /Type /Page /Parent 1 0 R /Resources 5 0 R >>")
      .obj(7, "<< /Type /Page >>");

  const auto inherited = inherited_resources(d.document, {3, 0});
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->resources.contains("XObject"));
  EXPECT_EQ(inherited->holder, (cos::ObjectId{2, 0}));

  const auto own = inherited_resources(d.document, {4, 0});
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->resources.contains("Font"));
  EXPECT_EQ(own->holder, (cos::ObjectId{4, 0}));

  // Resources that are not a dictionary end the search: the ancestor's do
  // not stand in for them.
  EXPECT_FALSE(inherited_resources(d.document, {6, 0}));
  EXPECT_FALSE(inherited_resources(d.document, {7, 0}));
  EXPECT_FALSE(inherited_resources(d.document, {8, 0}));
}

TEST(InheritedResources, GivesUpOnAParentCycle) {
  Doc d;
  d.obj(3, "<< /Type /Page /Parent 4 0 R >>").obj(4, "<< /Type /Pages /Parent 3 0 R >>");
  EXPECT_FALSE(inherited_resources(d.document, {3, 0}));
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The resolution recorded for image `number` 0 R; NaN when it has none.
double ppi_of(const ImagePlacements& p, std::uint32_t number) {
  const auto it = p.effective_ppi.find({number, 0});
  return it == p.effective_ppi.end() ? std::nan("") : it->second;
}

// One page (3 0 R, under 2 0 R) drawing `content` with `resources`, and the
// images 10 0 R (1000 x 500) and 11 0 R (300 x 300).
Doc one_page(const std::string& content,
             const std::string& resources = "<< /XObject << /A 10 0 R /B 11 0 R >> >>",
             const std::string& page_extra = "") {
  Doc d;
  d.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R " + page_extra + " >>")
      .stream(4, "<< >>", content)
      .stream(10, testdocs::image_dict(1000, 500), "")
      .stream(11, testdocs::image_dict(300, 300), "");
  return d;
}

TEST(PageResources, EffectiveResolutionOfPlacements) {
  struct Case {
    std::string content;
    std::string page_extra;
    double a;  // image 10 0 R
    double b;  // image 11 0 R
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"q 200 0 0 100 0 0 cm /A Do Q", "", 360, nan},
      // The height decides: 500 pixels over 100 points.
      {"q 100 0 0 100 0 0 cm /A Do Q", "", 360, nan},
      // Rotation does not matter.
      {"q 0 200 -100 0 0 0 cm /A Do Q", "", 360, nan},
      // The lowest resolution over two placements.
      {"q 72 0 0 72 0 0 cm /B Do Q q 144 0 0 144 0 0 cm /B Do Q", "", nan, 150},
      {"q 144 0 0 144 0 0 cm /B Do Q q 72 0 0 72 0 0 cm /B Do Q", "", nan, 150},
      // cm composes with what is in effect.
      {"2 0 0 2 0 0 cm 100 0 0 50 0 0 cm /A Do", "", 360, nan},
      // An unbalanced Q leaves the page's matrix as it is.
      {"Q 200 0 0 100 0 0 cm /A Do", "", 360, nan},
      {"q 200 0 0 100 0 0 cm /A Do Q", "/UserUnit 2", 180, nan},
      {"q 200 0 0 100 0 0 cm /A Do Q", "/UserUnit 0.5", 360, nan},
      {"q 200 0 0 100 0 0 cm /A Do Q", "/UserUnit 100000", 360.0 / 75000, nan},
      {"q 200 0 0 100 0 0 cm /A Do Q", "/UserUnit /Big", 360, nan},
      // Drawn with no height, or never drawn: no resolution.
      {"q 200 0 0 0 0 0 cm /A Do Q", "", nan, nan},
      {"q 0.0000001 0 0 100 0 0 cm /A Do Q", "", nan, nan},
      // Unknown names, operands that are not a matrix, a name that is not
      // in the dictionary.
      {"q 1 2 cm 200 0 0 100 0 0 cm /A Do /C Do 5 Do Q", "", 360, nan},
  };
  for (const Case& c : cases) {
    Doc d = one_page(c.content, "<< /XObject << /A 10 0 R /B 11 0 R >> >>", c.page_extra);
    const cos::ObjectId pages[] = {{3, 0}};
    const ImagePlacements p = page_resources(d.document, pages);
    const double a = ppi_of(p, 10), b = ppi_of(p, 11);
    if (std::isnan(c.a)) {
      EXPECT_TRUE(std::isnan(a)) << c.content << " " << c.page_extra << ": " << a;
    } else {
      EXPECT_DOUBLE_EQ(a, c.a) << c.content << " " << c.page_extra;
    }
    if (std::isnan(c.b)) {
      EXPECT_TRUE(std::isnan(b)) << c.content << ": " << b;
    } else {
      EXPECT_DOUBLE_EQ(b, c.b) << c.content;
    }
    EXPECT_TRUE(p.uncertain.empty()) << c.content;
    // Both images are named, drawn or not.
    EXPECT_TRUE(p.references.contains({10, 3, ReferenceKind::Named, "A"}));
    EXPECT_TRUE(p.references.contains({11, 3, ReferenceKind::Named, "B"}));
  }
}

TEST(PageResources, FormsComposeTheirMatrixBetweenTheirContentAndTheCaller) {
  // The form turns a quarter, the page stretches it sideways: the image
  // shows 100 x 100 points only when the form's matrix sits between the
  // two.
  Doc d = one_page("2 0 0 1 0 0 cm /F Do", "<< /XObject << /F 20 0 R >> >>");
  d.stream(
      20,
      "<< /Subtype /Form /BBox [0 0 1 1] /Matrix [0 1 -1 0 0 0] /Resources << /XObject << /I 11 0 R >> >> >>",
      "100 0 0 50 0 0 cm /I Do");
  d.stream(11, testdocs::image_dict(100, 100), "");
  const cos::ObjectId pages[] = {{3, 0}};
  const ImagePlacements p = page_resources(d.document, pages);
  EXPECT_DOUBLE_EQ(ppi_of(p, 11), 72);
  EXPECT_TRUE(p.references.contains({11, 20, ReferenceKind::Named, "I"}));
  EXPECT_TRUE(p.references.contains({20, 3, ReferenceKind::Named, "F"}));
}

TEST(PageResources, FormsWithoutResourcesUseTheCallersAndFormsMayDrawThemselves) {
  Doc d = one_page("q 10 0 0 10 0 0 cm /F Do Q", "<< /XObject << /F 20 0 R /B 11 0 R >> >>");
  // Draws itself and an image of the page's resources.
  d.stream(20, "<< /Subtype /Form /BBox [0 0 1 1] >>", "/F Do q 0.5 0 0 0.5 0 0 cm /B Do Q");
  const cos::ObjectId pages[] = {{3, 0}};
  const ImagePlacements p = page_resources(d.document, pages);
  // 300 pixels over 5 points; the walk stays complete.
  EXPECT_DOUBLE_EQ(ppi_of(p, 11), 300 / (5.0 / 72));
  EXPECT_TRUE(p.uncertain.empty());
}

TEST(PageResources, AnIncompleteWalkMakesEveryImageUnknownAndUncertain) {
  // Forms 20 .. 32 each draw the next one, 13 in all; the last draws an image.
  auto nested = [](Doc& d, int forms) {
    for (int i = 0; i < forms; ++i) {
      const int n = 20 + i;
      const bool last = i + 1 == forms;
      d.stream(n,
               "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                   (last ? std::string("11 0 R") : std::to_string(n + 1) + " 0 R") + " >> >> >>",
               "/N Do");
    }
  };
  for (const int forms : {12, 13}) {
    Doc d = one_page("q 200 0 0 100 0 0 cm /A Do Q /F Do", "<< /XObject << /A 10 0 R /F 20 0 R >> >>");
    nested(d, forms);
    const cos::ObjectId pages[] = {{3, 0}};
    const ImagePlacements p = page_resources(d.document, pages);
    if (forms == 12) {
      EXPECT_DOUBLE_EQ(ppi_of(p, 10), 360);
      EXPECT_DOUBLE_EQ(ppi_of(p, 11), 300.0 * 72);
      EXPECT_TRUE(p.uncertain.empty());
    } else {
      EXPECT_EQ(ppi_of(p, 10), kInf);
      EXPECT_TRUE(std::isnan(ppi_of(p, 11)));
      EXPECT_EQ(p.uncertain, (std::unordered_set<std::uint32_t>{10}));
    }
  }

  // Content that cannot be decoded on one page, syntax the parser skipped
  // on another: every image of every page is unknown.
  for (const std::string bad : {"undecodable", "unreadable"}) {
    Doc d = one_page("q 200 0 0 100 0 0 cm /A Do Q");
    d.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .obj(5, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /B 11 0 R >> >> /Contents 6 0 R >>");
    if (bad == "undecodable") {
      d.stream(6, "<< /Filter /NoSuchFilter >>", "q 72 0 0 72 0 0 cm /B Do Q");
    } else {
      d.stream(6, "<< >>", "q 72 0 0 72 0 0 cm /B Do Q ) ]");
    }
    const cos::ObjectId pages[] = {{3, 0}, {5, 0}};
    const ImagePlacements p = page_resources(d.document, pages);
    EXPECT_EQ(ppi_of(p, 10), kInf) << bad;
    EXPECT_EQ(p.uncertain.contains(10), true) << bad;
    if (bad == "unreadable") {
      EXPECT_EQ(ppi_of(p, 11), kInf);
    }
    EXPECT_EQ(p.visited_nodes, (std::unordered_set<std::uint32_t>{2, 3, 5})) << bad;
  }
}

TEST(PageResources, DefaultColourSpacesMakeEverythingBelowThemUncertain) {
  Doc d =
      one_page("q 200 0 0 100 0 0 cm /A Do Q /F Do",
               "<< /ColorSpace << /DefaultRGB /DeviceRGB >> /XObject << /A 10 0 R /F 20 0 R /N 12 0 R >> >>");
  d.stream(20, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /B 11 0 R /U 13 0 R >> >> >>",
           "q 72 0 0 72 0 0 cm /B Do Q");
  d.stream(12, testdocs::image_dict(5, 5), "").stream(13, testdocs::image_dict(5, 5), "");
  // A second page draws the image 11 0 R without a default colour space.
  d.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /B 11 0 R >> >> /Contents 6 0 R >>")
      .stream(6, "<< >>", "q 144 0 0 144 0 0 cm /B Do Q");
  const cos::ObjectId pages[] = {{3, 0}, {5, 0}};
  const ImagePlacements p = page_resources(d.document, pages);
  // Listed or drawn under the page's default space, or listed in the
  // resources of a form drawn there; resolutions stay known.
  EXPECT_EQ(p.uncertain, (std::unordered_set<std::uint32_t>{10, 11, 12, 13, 20}));
  EXPECT_DOUBLE_EQ(ppi_of(p, 10), 360);
  EXPECT_DOUBLE_EQ(ppi_of(p, 11), 150);
}

TEST(PageResources, RecordsTheReferencesAndNodesTheWalkMet) {
  Doc d;
  d.obj(1, "<< /Type /Pages /Kids [2 0 R] /Count 2 /Resources 7 0 R >>")
      .obj(2, "<< /Type /Pages /Parent 1 0 R /Kids [3 0 R 5 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 4 0 R >>")
      .stream(4, "<< >>", "/F Do")
      .obj(5, "<< /Type /Page /Parent 2 0 R >>")
      .obj(7, "<< /XObject << /T 12 0 R >> >>")
      .obj(8, "<< /XObject 9 0 R >>")
      .obj(9, "<< /F 20 0 R /I 11 0 R /Direct 5 >>")
      .stream(20, "<< /Subtype /Form /BBox [0 0 1 1] /Resources 21 0 R >>", "")
      .obj(21, "<< /XObject << /J 11 0 R >> >>")
      .stream(11, testdocs::image_dict(5, 5), "")
      .stream(12, testdocs::image_dict(5, 5), "");
  const cos::ObjectId pages[] = {{3, 0}, {5, 0}};
  const ImagePlacements p = page_resources(d.document, pages);
  const std::unordered_set<XObjectReference, XObjectReferenceHash> expected = {
      {7, 1, ReferenceKind::ResourcesEntry, ""},   {12, 7, ReferenceKind::Named, "T"},
      {8, 3, ReferenceKind::ResourcesEntry, ""},   {9, 8, ReferenceKind::XObjectEntry, ""},
      {20, 9, ReferenceKind::Named, "F"},          {11, 9, ReferenceKind::Named, "I"},
      {21, 20, ReferenceKind::ResourcesEntry, ""}, {11, 21, ReferenceKind::Named, "J"},
  };
  EXPECT_EQ(p.references, expected);
  EXPECT_EQ(p.visited_nodes, (std::unordered_set<std::uint32_t>{1, 2, 3, 5}));
  EXPECT_TRUE(p.effective_ppi.empty());
}

TEST(PlacementScan, AFormWithResourcesIsScannedOncePerScaleAndFlag) {
  Doc d;
  d.stream(20, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 11 0 R >> >> >>", "/I Do")
      .stream(21, "<< /Subtype /Form /BBox [0 0 1 1] >>", "")
      .stream(11, testdocs::image_dict(100, 100), "");
  PlacementScan scan(d.document);
  scan.reset_allowance();
  const cos::ObjectPtr form = d.document.get_object(20, 0);
  const cos::ObjectPtr bare = d.document.get_object(21, 0);
  const cos::Dictionary none;
  auto enter = [&](const cos::ObjectPtr& f, std::uint32_t n, Matrix m, bool flag) {
    enter_form(scan, {n, 0}, *f->as_stream(), none, {3, 0}, m, flag);
  };
  enter(form, 20, {100, 0, 0, 100, 0, 0}, false);
  enter(form, 20, {100, 0, 0, 100, 50, 70}, false);  // moved only
  EXPECT_EQ(scan.streams_left, kPageFormStreams - 1);
  enter(form, 20, {200, 0, 0, 200, 0, 0}, false);
  enter(form, 20, {200, 0, 0, 200, 0, 0}, true);
  EXPECT_EQ(scan.streams_left, kPageFormStreams - 3);
  EXPECT_EQ(scan.repeat_entries, 2u);
  EXPECT_DOUBLE_EQ(ppi_of(scan.result, 11), 36);
  // Without resources of its own a form is followed every time.
  enter(bare, 21, {1, 0, 0, 1, 0, 0}, false);
  enter(bare, 21, {1, 0, 0, 1, 0, 0}, false);
  EXPECT_EQ(scan.streams_left, kPageFormStreams - 5);
  EXPECT_TRUE(scan.complete);

  // The page's stream count spent: the walk is incomplete.
  scan.streams_left = 0;
  enter(bare, 21, {1, 0, 0, 1, 0, 0}, false);
  EXPECT_FALSE(scan.complete);

  // Repeat entries past the cap.
  PlacementScan repeats(d.document);
  repeats.reset_allowance();
  repeats.repeat_entries = kMaxRepeatEntries;
  enter_form(repeats, {21, 0}, *bare->as_stream(), none, {3, 0}, {1, 0, 0, 1, 0, 0}, false);
  EXPECT_TRUE(repeats.complete);
  enter_form(repeats, {21, 0}, *bare->as_stream(), none, {3, 0}, {1, 0, 0, 1, 0, 0}, false);
  EXPECT_FALSE(repeats.complete);
}

TEST(PlacementScan, AFormPastThePagesDecodedBytesMakesTheWalkIncomplete) {
  Doc d;
  d.stream(21, "<< /Subtype /Form /BBox [0 0 1 1] >>", "0 0 1 1 re f");
  PlacementScan scan(d.document);
  scan.reset_allowance();
  scan.allowance.remaining = 4;
  enter_form(scan, {21, 0}, *d.document.get_object(21, 0)->as_stream(), {}, {3, 0}, {1, 0, 0, 1, 0, 0},
             false);
  EXPECT_FALSE(scan.complete);
  EXPECT_TRUE(scan.form_stack.empty());
}

}  // namespace
}  // namespace vexa::optimize
