/*
 * Feeds annotations written as PDF text to comment_properties and checks the fields it reads out.
 * commented_page puts the annotation under test at index 0 of the one page, and properties_of
 * hands back its properties or records a failure. Values are checked together with their presence
 * flags, because the same entry can mean different things: /C is the colour of a square but the
 * fill of a text box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/appearance/properties.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot {
namespace {

using testing::objects::Obj;

// One page listing object 10 (the annotation given) and then whatever else
// `more` puts into /Annots.
cos::Document commented_page(const std::string& annotation, const std::string& more = "",
                        std::vector<Obj> objects = {}) {
  // Numbers 1, 2, 3 and 10 are taken here, so extra objects need others, such as the 11 to 13 and
  // 20 used below.
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
  // `more` is pasted in as raw PDF text after 10 0 R, so its first entry gets index 1 and may be a
  // whole dictionary as well as a reference.
  objects.push_back(
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [10 0 R " + more + "] >>"});
  objects.push_back({10, annotation});
  return testing::objects::document(objects);
}

// A missing result is a non-fatal failure and yields default properties, so the caller's checks go
// on without reading an empty optional.
CommentProperties properties_of(const std::string& annotation) {
  auto found = comment_properties(commented_page(annotation), 0, 0);
  if (!found) {
    ADD_FAILURE() << "no properties for " << annotation;
    return {};
  }
  return *found;
}

TEST(CommentProperties, AddressesACommentByPageAndIndex) {
  // Index 0 is 10 0 R, index 1 the circle written directly into the array, and 2 to 4 are the
  // references 11 0 R to 13 0 R.
  cos::Document document = commented_page(
      "<< /Subtype /Square /Rect [0 0 5 5] >>", "<< /Subtype /Circle /Rect [0 0 5 5] >> 11 0 R 12 0 R 13 0 R",
      {{11, "5"}, {12, "<< /Subtype (Square) >>"}, {13, "<< /Rect [0 0 5 5] >>"}});
  EXPECT_EQ(comment_properties(document, 0, 0)->subtype, "Square");
  EXPECT_EQ(comment_properties(document, 0, 1)->subtype, "Circle");
  EXPECT_FALSE(comment_properties(document, 0, 2));  // not a dictionary
  EXPECT_FALSE(comment_properties(document, 0, 3));  // subtype not a name
  EXPECT_FALSE(comment_properties(document, 0, 4));  // no subtype
  EXPECT_FALSE(comment_properties(document, 0, 5));  // past the end
  EXPECT_FALSE(comment_properties(document, 1, 0));  // no such page
  cos::Document no_tree = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  EXPECT_FALSE(comment_properties(no_tree, 0, 0));
}

TEST(CommentProperties, APopupHasNothingThatApplies) {
  const CommentProperties p = properties_of("<< /Subtype /Popup /Rect [0 0 5 5] /C [1 0 0] >>");
  EXPECT_EQ(p.subtype, "Popup");
  EXPECT_TRUE(p.colour_present);
  EXPECT_FALSE(p.border_width_applies);
  EXPECT_FALSE(p.fill_present);
  EXPECT_FALSE(p.font_size_present);
  EXPECT_FALSE(p.border_colour_present);
  EXPECT_FALSE(p.fill_opacity_present);
  EXPECT_FALSE(p.text_opacity_present);
  EXPECT_FALSE(p.fillable);
  EXPECT_FALSE(p.can_be_redrawn);
  EXPECT_FALSE(p.line_endings);
  // Border shape and icon have no presence flag; kNotApplicable marks them as absent.
  EXPECT_EQ(p.border_shape, kNotApplicable);
  EXPECT_EQ(p.icon, kNotApplicable);
}

TEST(CommentProperties, ColourAndFill) {
  struct Case {
    std::string entries;
    std::optional<Rgb> colour;
    std::optional<Rgb> fill;
  };
  // /C counts only with three numbers, while /IC also takes one (gray) or four (CMYK) and is
  // clamped to 0..1. So [0 1 1 0] becomes red, and [-20 0.5 /Y 0.25] loses the name and gives 0,
  // 0.5, 0.25. Clamping has a limit: 2 turns into 1, but 10000000 makes the whole fill absent.
  const std::vector<Case> cases = {
      {"/C [1 0]", std::nullopt, std::nullopt},
      {"/C [0.5]", std::nullopt, std::nullopt},
      {"/C [0.2 0.4 0.6]", Rgb{0.2, 0.4, 0.6}, std::nullopt},
      // Non-numbers are skipped; the colour is not clamped.
      {"/C [0.2 /X 2 3]", Rgb{0.2, 2, 3}, std::nullopt},
      {"/IC [0.5]", std::nullopt, Rgb{0.5, 0.5, 0.5}},
      {"/IC [2 0 0]", std::nullopt, Rgb{1, 0, 0}},
      {"/IC [0 0 0 1]", std::nullopt, Rgb{0, 0, 0}},
      {"/IC [0 1 1 0]", std::nullopt, Rgb{1, 0, 0}},
      {"/IC [1 0]", std::nullopt, std::nullopt},
      {"/IC [10000000 0 0]", std::nullopt, std::nullopt},
      {"/IC [-20 0.5 /Y 0.25]", std::nullopt, Rgb{0, 0.5, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const CommentProperties p = properties_of("<< /Subtype /Square /Rect [0 0 5 5] " + c.entries + " >>");
    // Flag and value are folded into one optional, so a value whose flag is off is not compared.
    EXPECT_EQ(p.colour_present ? std::optional(p.colour) : std::nullopt, c.colour);
    EXPECT_EQ(p.fill_present ? std::optional(p.fill) : std::nullopt, c.fill);
    // A square can take a fill without having one, so both flags hold in every row, with or
    // without a usable /IC.
    EXPECT_TRUE(p.fillable);
    EXPECT_TRUE(p.fill_opacity_present);
  }
}

TEST(CommentProperties, BorderWidth) {
  struct Case {
    std::string annotation;
    bool applies;
    double width;
  };
  // /BS /W comes first; a negative width, or a /BS without /W, gives 1. /Border is read for the
  // text box (3) but ignored for the polyline (1). With neither entry a line is 1 wide and a text
  // box 0. Notes and highlights report 0 and "does not apply" even with /W 2.
  const std::vector<Case> cases = {
      {"<< /Subtype /Line /L [0 0 5 5] >>", true, 1},
      {"<< /Subtype /Line /BS << /W 0 >> >>", true, 0},
      {"<< /Subtype /Ink /BS << /W 2.5 >> >>", true, 2.5},
      {"<< /Subtype /Polygon /BS << /W -3 >> >>", true, 1},
      {"<< /Subtype /PolyLine /Border [0 0 4] >>", true, 1},
      {"<< /Subtype /FreeText >>", true, 0},
      {"<< /Subtype /FreeText /Border [0 0 3] >>", true, 3},
      {"<< /Subtype /FreeText /BS << /W 2 >> /Border [0 0 3] >>", true, 2},
      {"<< /Subtype /FreeText /BS << >> >>", true, 1},
      {"<< /Subtype /Text /BS << /W 2 >> >>", false, 0},
      {"<< /Subtype /Highlight /BS << /W 2 >> >>", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    const CommentProperties p = properties_of(c.annotation);
    EXPECT_EQ(p.border_width_applies, c.applies);
    EXPECT_EQ(p.border_width, c.width);
  }
}

TEST(CommentProperties, TextBox) {
  const CommentProperties p = properties_of(
      "<< /Subtype /FreeText /Rect [0 0 100 40] /DA (1 0 0 RG 0 0 1 rg /Helv 9 Tf) /Contents (Hi) "
      "/C [1 1 0] /CA 0.8 /ca 0.5 /SVBorderShape /Oval >>");
  EXPECT_TRUE(p.colour_present);
  // The text colour is the rg of /DA, not /C; RG gives the border colour, and /C turns up below as
  // the fill.
  EXPECT_EQ(p.colour, (Rgb{0, 0, 1}));
  EXPECT_TRUE(p.font_size_present);
  EXPECT_EQ(p.font_size, 9);
  EXPECT_TRUE(p.border_colour_present);
  EXPECT_EQ(p.border_colour, (Rgb{1, 0, 0}));
  EXPECT_EQ(p.border_width, 0);
  EXPECT_TRUE(p.fill_present);
  EXPECT_EQ(p.fill, (Rgb{1, 1, 0}));
  EXPECT_EQ(p.opacity, 0.8);
  EXPECT_TRUE(p.fill_opacity_present);
  EXPECT_EQ(p.fill_opacity, 0.5);
  EXPECT_TRUE(p.text_opacity_present);
  // Without /SVTextOpacity the text follows /ca (0.5), not /CA (0.8).
  EXPECT_EQ(p.text_opacity, 0.5);
  EXPECT_EQ(p.border_shape, static_cast<std::uint8_t>(BorderShape::Oval));
  EXPECT_TRUE(p.can_be_redrawn);
  EXPECT_TRUE(p.fillable);

  // A text box without DA: black at 12 points, no border colour; a callout
  // has no border shape but one line ending.
  const CommentProperties callout = properties_of(
      "<< /Subtype /FreeText /Rect [0 0 100 40] /CL [0 0 10 10 20 20] /LE /OpenArrow /SVTextOpacity 2 >>");
  EXPECT_EQ(callout.colour, (Rgb{0, 0, 0}));
  EXPECT_EQ(callout.font_size, 12);
  EXPECT_FALSE(callout.border_colour_present);
  EXPECT_EQ(callout.border_shape, kNotApplicable);
  // The 2 in /SVTextOpacity is brought down to 1.
  EXPECT_EQ(callout.text_opacity, 1);
  ASSERT_TRUE(callout.line_endings);
  EXPECT_EQ(*callout.line_endings, std::vector<LineEnding>{LineEnding::OpenArrow});
}

TEST(CommentProperties, LockIconTextsAndRedrawing) {
  struct Case {
    std::string annotation;
    bool locked;
    std::uint8_t icon;
    bool redrawable;
  };
  // Locked is the flag bit 128, so 132 (128 + 4) is locked and 4 is not. 128.0 passes as an
  // integer, 128.5 and a name do not, and a reference is followed. A missing or unknown /Name
  // gives icon 1. /Measure alone makes the otherwise equal line not redrawable.
  const std::vector<Case> cases = {
      {"<< /Subtype /Text /Rect [0 0 5 5] /F 132 >>", true, 1, true},
      {"<< /Subtype /Text /Rect [0 0 5 5] /F 4 >>", false, 1, true},
      {"<< /Subtype /Text /Rect [0 0 5 5] /F 128.0 /Name /Key >>", true, 4, true},
      {"<< /Subtype /Text /Rect [0 0 5 5] /F 128.5 /Name /Nope >>", false, 1, true},
      {"<< /Subtype /Text /Rect [0 0 5 5] /F 20 0 R >>", true, 1, true},
      {"<< /Subtype /Text /Rect [0 0 5 5] /F /Locked >>", false, 1, true},
      {"<< /Subtype /Line /Rect [0 0 5 5] /L [0 0 5 5] /C [0 0 0] /Measure << >> >>", false, kNotApplicable,
       false},
      {"<< /Subtype /Line /Rect [0 0 5 5] /L [0 0 5 5] /C [0 0 0] >>", false, kNotApplicable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    // Object 20 is the target of the row with /F 20 0 R; the other rows leave it unused.
    auto found = comment_properties(commented_page(c.annotation, "", {{20, "128"}}), 0, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->locked, c.locked);
    EXPECT_EQ(found->icon, c.icon);
    EXPECT_EQ(found->can_be_redrawn, c.redrawable);
  }

  // The author is trimmed, a subject given as a name is still read as text, the date is kept as
  // written, and an opacity of 3 ends at 1.
  const CommentProperties texts = properties_of(
      "<< /Subtype /Line /T (  Ann ) /Subj /Measure /M (D:20240101000000Z) /CA 3 "
      "/LE [/Circle /None] >>");
  EXPECT_EQ(texts.author, "Ann");
  EXPECT_EQ(texts.subject, "Measure");
  EXPECT_EQ(texts.modified, "D:20240101000000Z");
  EXPECT_EQ(texts.opacity, 1);
  EXPECT_FALSE(texts.fill_opacity_present);
  ASSERT_TRUE(texts.line_endings);
  EXPECT_EQ(*texts.line_endings, (std::vector<LineEnding>{LineEnding::Circle, LineEnding::None}));
  const CommentProperties bare = properties_of("<< /Subtype /Line >>");
  EXPECT_EQ(bare.author, "");
  EXPECT_EQ(bare.subject, "");
  // Missing texts read as empty strings, but a missing date is an empty optional.
  EXPECT_FALSE(bare.modified);
}

}  // namespace
}  // namespace vexa::annot
