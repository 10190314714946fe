/*
 * Runs the functions that change a comment's border, fill, opacity, line style and shape on small
 * documents built in memory, then looks at the annotation dictionary they leave behind. Two tables
 * hold most of the cases: a row pairs an annotation in PDF text with a stored call, and the loop
 * under the table builds a new document for each row, so no row sees another's changes. Refused
 * edits are compared with a snapshot taken beforehand; accepted ones are checked for their
 * entries, date and new appearance. In both loops the annotation is object 4, and object 5 is a
 * drawn form it may refer to.
 */
#include "annot/editing/property_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "edit_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"

namespace vexa::annot {
namespace {

using namespace edit_fixture;

using Edit = std::function<std::expected<void, Error>(cos::Document&)>;

// In DA the lowercase rg sets the text colour and the uppercase RG the border colour, so this box
// has red text at size 14 and a blue border. Rows that change one of them expect the rest of the
// string to come through. M starts as old so that a newly written date can be told apart.
const std::string kTextBox =
    "<< /Type /Annot /Subtype /FreeText /Rect [100 100 300 160] /Contents (hello) "
    "/DA (1 0 0 rg 0 0 1 RG /Helv 14 Tf) /M (old) >>";
// CL gives the callout line as three points, (60, 60), (80, 80) and (100, 130), and RD insets the
// text box from Rect. Without CL a FreeText has no line endings at all, as the LineEndings test in
// readers_test.cpp shows.
const std::string kCallout =
    "<< /Type /Annot /Subtype /FreeText /Rect [50 50 300 160] /Contents (hello) /DA (0 g /Helv 12 Tf) "
    "/CL [60 60 80 80 100 130] /RD [50 50 0 0] >>";
// C is the outline colour here; the fill would be IC, which is absent. A fill edit therefore has
// to add IC and leave C at [1 0 0].
const std::string kSquare = "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [1 0 0] /M (old) >>";
// Rect lies only 5 outside the end points in L, 95 against 100 and 305 against 300. That is too
// tight for an arrow on a line of width 2, so the edit that adds one has to enlarge it.
const std::string kLine =
    "<< /Type /Annot /Subtype /Line /Rect [95 95 305 205] /L [100 100 300 200] /C [0 0 1] >>";
const std::string kInk =
    "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 110 110] /InkList [[5 5 100 100]] >>";

TEST(PropertyEdits, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::string annotation;
    Edit edit;
    // Compared in full with the formatted error, so rewording a message in the editing code means
    // changing its row as well.
    std::string error;
  };
  // The outer call only stores its arguments; the edit runs later, when the loop hands it a
  // document. The capture has to be by value because the parameter no longer exists by then.
  const auto border = [](std::optional<Rgb> colour) {
    return [colour](cos::Document& d) { return set_border_colour(d, 0, 0, colour, kStamp); };
  };
  // An empty value leaves that opacity as it is and does not reset it: a row in the second table
  // passes two empty values and still finds ca at 0.3.
  const auto opacity = [](std::optional<double> fill, std::optional<double> text) {
    return [=](cos::Document& d) { return set_opacity(d, 0, 0, fill, text, kStamp); };
  };
  // Here an empty colour is a request of its own, to remove the fill, unlike an empty opacity
  // above.
  const auto fill = [](std::optional<Rgb> colour) {
    return [colour](cos::Document& d) { return set_fill_colour(d, 0, 0, colour, kStamp); };
  };
  const auto style = [](LineStyle s) {
    return [s](cos::Document& d) { return set_line_style(d, 0, 0, s, kStamp); };
  };
  const auto shape = [](BorderShape s) {
    return [s](cos::Document& d) { return set_border_shape(d, 0, 0, s, kStamp); };
  };
  // 132 is 128 + 4, the Locked bit together with Print, so the lock has to be found by testing the
  // bit and not by comparing the whole number.
  const std::string locked_box =
      "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 100] /Contents (x) /F 132 >>";
  // Some rows are wrong in two ways at once, to pin down which check answers first. The line with
  // an infinite width also gets one ending where it needs two, and "invalid style" wins, so values
  // are checked before endings. Page and comment arguments count from 0 but messages count from 1:
  // index 1 on page 0 is reported as comment 2 on page 1. Colour parts slightly out of range are
  // not refused, since the second table has 2 clamped to 1, but 2e7 and NAN are.
  const std::vector<Case> cases = {
      {"locked", locked_box, border(Rgb{1, 0, 0}), "the comment is locked"},
      {"locked as a whole real", "<< /Subtype /Square /Rect [0 0 10 10] /F 128.0 >>", fill(std::nullopt),
       "the comment is locked"},
      {"no such comment", kSquare, [](cos::Document& d) { return set_fill_colour(d, 0, 1, {}, kStamp); },
       "there is no comment 2 on page 1"},
      {"no such page", kSquare, [](cos::Document& d) { return set_fill_colour(d, 1, 0, {}, kStamp); },
       "page 2 does not exist"},
      {"border colour of a rectangle", kSquare, border(Rgb{1, 0, 0}),
       "only text boxes, typewriter text and callouts have a border colour"},
      {"border colour too large", kTextBox, border(Rgb{0, 2e7, 0}), "invalid colour"},
      {"border colour not a number", kTextBox, border(Rgb{NAN, 0, 0}), "invalid colour"},
      {"border shape of a callout", kCallout, shape(BorderShape::Oval),
       "only text boxes and typewriter text have a border shape"},
      {"border shape without a rectangle", "<< /Subtype /FreeText /Contents (x) >>", shape(BorderShape::Oval),
       "the text box can't be read"},
      {"fill opacity of a drawing", kInk, opacity(0.5, std::nullopt),
       "only rectangles, ovals, polygons and text boxes have a fill of their own"},
      // the text refusal comes even though the fill value is allowed
      {"text opacity of a rectangle", kSquare, opacity(0.5, 0.5),
       "only text boxes, typewriter text and callouts have text of their own"},
      {"opacity not a number", kSquare, opacity(NAN, std::nullopt), "invalid opacity"},
      {"opacity above 1", kTextBox, opacity(1.7, std::nullopt), "invalid opacity"},
      {"text opacity below 0", kTextBox, opacity(std::nullopt, -0.1), "invalid opacity"},
      {"fill of a line", kLine, fill(Rgb{1, 0, 0}),
       "only rectangles, ovals, polygons and text boxes can be filled"},
      {"fill too large", kSquare, fill(Rgb{1, 0, 2e7}), "invalid fill colour"},
      // the appearance check comes before the value checks
      {"style of a kind without a drawing", "<< /Subtype /Movie /Rect [0 0 10 10] >>",
       style({.width = INFINITY}),
       "Movie comments can't be restyled yet (their appearance can't be regenerated)"},
      {"style of a comment without a kind", "<< /Rect [0 0 10 10] >>", style({}),
       " comments can't be restyled yet (their appearance can't be regenerated)"},
      {"fill of a polygon that can't be drawn", "<< /Subtype /Polygon /Rect [0 0 10 10] >>",
       fill(Rgb{9e9, 0, 0}),
       "Polygon comments can't be restyled yet (their appearance can't be regenerated)"},
      {"style width not finite", kLine,
       style({.width = INFINITY, .endings = std::vector<LineEnding>{LineEnding::Butt}}), "invalid style"},
      {"style width too large", kLine, style({.width = 5000}), "invalid style"},
      {"style opacity above 1", kLine, style({.opacity = 2}), "invalid style"},
      {"style colour", kLine, style({.colour = Rgb{0, 0, -2e7}}), "invalid style"},
      {"endings of a drawing", kInk, style({.endings = std::vector<LineEnding>{LineEnding::Butt}}),
       "this comment has no line endings to change"},
      {"one ending of a line", kLine, style({.endings = std::vector<LineEnding>{LineEnding::Butt}}),
       "this comment has no line endings to change"},
      {"two endings of a callout", kCallout,
       style({.endings = std::vector<LineEnding>{LineEnding::Butt, LineEnding::Butt}}),
       "this comment has no line endings to change"},
      {"endings of a text box", kTextBox, style({.endings = std::vector<LineEnding>{LineEnding::Butt}}),
       "this comment has no line endings to change"},
      // A drawn appearance whose text the standard fonts (and the built-in
      // face) can't draw is kept.
      {"drawn text that can't be drawn again",
       "<< /Subtype /FreeText /Rect [0 0 100 100] /Contents <FEFF03A94E2D> /AP << /N 5 0 R >> >>",
       border(std::nullopt),
       "VEXA can't redraw this comment: the standard fonts can't draw \"\u03A9\" (U+03A9) in the comment's "
       "text, which would then show as ? (the comment was left as it is)"},
      // The writer runs, the redraw can't read the callout line, and
      // everything is put back.
      {"redraw fails after the change",
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 50 50] /Contents (x) /DA (0 g /Helv 12 Tf) /CL [1 2 3] "
       "/RD [0 0 0 0] >>",
       border(Rgb{0, 1, 0}),
       "FreeText comments can't be restyled yet (their appearance can't be regenerated)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 4 0 R is the comment, 5 0 R a drawn appearance some cases point at.
    cos::Document document = page_with(
        {c.annotation, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
        "[4 0 R]");
    // Has to be taken after the document is built and before the edit runs, as it is the only
    // record of the state a refusal must restore.
    const Before before(document);
    const auto result = c.edit(document);
    // Ends the whole test at the first row that unexpectedly succeeds, because error() must not be
    // called on a result that holds a value.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.error);
    // The message alone would not reveal a half-made change. In the last row the entries are
    // written before the redraw fails, and this comparison is what shows they were put back.
    before.expect_same(document);
  }
}

TEST(PropertyEdits, AFailedEditPutsBackACommentWrittenIntoAnnots) {
  // The comment is written into /Annots itself: finding it stores it as an
  // object of its own, which a refusal must undo too.
  cos::Document document = page_with({}, "[<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>]");
  const Before before(document);
  // Black is a valid colour, so the refusal comes from the kind of comment: a Square takes no
  // border colour.
  const auto result = set_border_colour(document, 0, 0, Rgb{0, 0, 0}, kStamp);
  ASSERT_FALSE(result.has_value());
  before.expect_same(document);
  // The entry must again be the dictionary itself, not a reference to the object made while
  // looking it up.
  EXPECT_TRUE(page_annots(document, kPage)[0].as_dictionary() != nullptr);
}

TEST(PropertyEdits, WriteTheirEntriesDateAndRedraw) {
  struct Case {
    std::string name;
    std::string annotation;
    Edit edit;
    // entry -> expected value as PDF text ("<none>" when absent)
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // In these rows ca is kept only where it differs from CA, and a CA of 1 is dropped. With CA 0.5
  // and a new fill of 0.5, ca goes; with CA 1 and ca 0.3, CA goes and ca stays. For the typewriter
  // box the border grows from 1 to 3, so each side moves out by 3 - 1 = 2, from 100 to 98 and from
  // 200 to 202.
  const std::vector<Case> cases = {
      {"border colour removed keeps the text colour and size",
       kTextBox,
       [](cos::Document& d) { return set_border_colour(d, 0, 0, std::nullopt, kStamp); },
       {{"DA", "(1 0 0 rg /Helv 14 Tf)"}}},
      {"border colour of a callout, clamped",
       kCallout,
       [](cos::Document& d) {
         // Each part is clamped to 0..1, so 2 becomes 1 and -1 becomes 0. The text colour 0 g
         // comes back in its three-number form, 0 0 0 rg, while font and size are carried over.
         return set_border_colour(d, 0, 0, Rgb{2, 0.5, -1}, kStamp);
       },
       {{"DA", "(0 0 0 rg 1 0.5 0 RG /Helv 12 Tf)"}}},
      {"fill and text opacity of a text box",
       kTextBox,
       [](cos::Document& d) { return set_opacity(d, 0, 0, 0.5, 0.25, kStamp); },
       {{"CA", "<none>"}, {"ca", "0.5"}, {"SVTextOpacity", "0.25"}}},
      {"a fill opacity equal to CA is left out",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /CA 0.5 /ca 0.2 >>",
       [](cos::Document& d) { return set_opacity(d, 0, 0, 0.5, std::nullopt, kStamp); },
       {{"CA", "0.5"}, {"ca", "<none>"}}},
      {"neither value still writes the entries again",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /CA 1 /ca 0.3 >>",
       [](cos::Document& d) { return set_opacity(d, 0, 0, std::nullopt, std::nullopt, kStamp); },
       {{"CA", "<none>"}, {"ca", "0.3"}}},
      {"fill of a rectangle, clamped",
       kSquare,
       [](cos::Document& d) {
         // The clamped colour goes to IC; C, the outline, must stay red.
         return set_fill_colour(d, 0, 0, Rgb{2, 0, 0.5}, kStamp);
       },
       {{"IC", "[1 0 0.5]"}, {"C", "[1 0 0]"}}},
      {"fill of a text box is its C",
       kTextBox,
       [](cos::Document& d) {
         // For a FreeText the same call writes C, which PDF uses as the background of a text box,
         // and must not add an IC.
         return set_fill_colour(d, 0, 0, Rgb{0, 1, 0}, kStamp);
       },
       {{"C", "[0 1 0]"}, {"IC", "<none>"}}},
      {"no fill removes IC",
       "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] /IC [1 1 0] >>",
       [](cos::Document& d) { return set_fill_colour(d, 0, 0, std::nullopt, kStamp); },
       {{"IC", "<none>"}}},
      {"line endings, colour and width",
       kLine,
       [](cos::Document& d) {
         // A Line needs both endings, start first. Taking the margin of 14 from L gives 100 - 14 =
         // 86 at the lower left and 300 + 14 = 314, 200 + 14 = 214 at the upper right. Designated
         // initialisers have to follow the order in which LineStyle declares its fields.
         return set_line_style(d, 0, 0,
                               {.colour = Rgb{0, 1, 0},
                                .width = 2,
                                .endings = std::vector{LineEnding::None, LineEnding::OpenArrow}},
                               kStamp);
       },
       {{"LE", "[/None /OpenArrow]"},
        {"C", "[0 1 0]"},
        {"BS", "<</W 2>>"},
        // grown to hold the arrow: 3w + 6 + w/2 + 1 = 14 around L
        {"Rect", "[86 86 314 214]"}}},
      {"one ending of a callout",
       kCallout,
       [](cos::Document& d) {
         // A callout accepts exactly one ending and stores it as a bare name, where a Line stores
         // an array of two.
         return set_line_style(d, 0, 0, {.endings = std::vector{LineEnding::Circle}}, kStamp);
       },
       {{"LE", "/Circle"}}},
      {"text colour of a text box lives in DA",
       kTextBox,
       [](cos::Document& d) {
         // Only the first triple of DA differs from the start: 1 0 0 rg becomes 0 0 1 rg, while 0
         // 0 1 RG and size 14 read as before. C must stay absent, since on a text box it would be
         // a fill.
         return set_line_style(d, 0, 0, {.colour = Rgb{0, 0, 1}}, kStamp);
       },
       {{"DA", "(0 0 1 rg 0 0 1 RG /Helv 14 Tf)"}, {"C", "<none>"}}},
      {"one opacity for all three",
       kTextBox,
       [](cos::Document& d) { return set_line_style(d, 0, 0, {.opacity = 0.4}, kStamp); },
       {{"CA", "0.4"}, {"ca", "<none>"}, {"SVTextOpacity", "<none>"}}},
      {"a wider border moves a typewriter box outwards",
       "<< /Type /Annot /Subtype /FreeText /IT /FreeTextTypeWriter /Rect [100 100 200 150] /Contents (x) "
       "/DA (0 g /Helv 12 Tf) /BS << /W 1 >> >>",
       [](cos::Document& d) { return set_line_style(d, 0, 0, {.width = 3}, kStamp); },
       {{"Rect", "[98 98 202 152]"}, {"BS", "<</W 3>>"}}},
      {"a rectangular text box keeps its rectangle",
       "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 150] /Contents (x) /DA (0 g /Helv 12 Tf) "
       "/Border [0 0 1] >>",
       [](cos::Document& d) { return set_line_style(d, 0, 0, {.width = 3}, kStamp); },
       {{"Rect", "[100 100 200 150]"}, {"Border", "<none>"}, {"BS", "<</W 3>>"}}},
      {"an oval border",
       kTextBox,
       [](cos::Document& d) { return set_border_shape(d, 0, 0, BorderShape::Oval, kStamp); },
       {{"SVBorderShape", "/Oval"}}},
      // Once the program has drawn a comment with a substitute, its edits
      // go ahead.
      {"a comment drawn here before",
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 100] /Contents <FEFF03A94E2D> "
       "/AP << /N 5 0 R >> /SVUndrawn <FEFF03A9> >>",
       [](cos::Document& d) { return set_border_colour(d, 0, 0, std::nullopt, kStamp); },
       {{"DA", "(0 0 0 rg /Helv 12 Tf)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = page_with(
        {c.annotation, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
        "[4 0 R]");
    const auto result = c.edit(document);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const cos::Dictionary dict = object_dict(document, 4);
    for (const auto& [key, value] : c.entries) EXPECT_EQ(written(dict.get(key)), value) << key;
    // Expected for every row, including those whose annotation had no M to begin with.
    EXPECT_EQ(written(dict.get("M")), "(D:20250101000000Z)");
    // a new normal appearance
    const cos::Object* ap = dict.get("AP");
    ASSERT_TRUE(ap && ap->as_dictionary());
    const std::optional<cos::ObjectId> normal = ap->as_dictionary()->get_reference("N");
    ASSERT_TRUE(normal.has_value());
    // Object 5 is the old form that one row starts with. Still pointing at it would mean the
    // comment kept its former look although its entries changed.
    EXPECT_NE(normal->number, 5u);
  }
}

TEST(PropertyEdits, ACircleBorderIsFittedAroundTheText) {
  // The box is 300 by 200 with its centre at (250, 200), but the text is two letters at size 12,
  // so a circle fitted to the box would be far larger than one fitted to the text.
  cos::Document document = one_comment(
      "<< /Type /Annot /Subtype /FreeText /Rect [100 100 400 300] /Contents (hi) /DA (0 g /Helv 12 Tf) >>");
  ASSERT_TRUE(set_border_shape(document, 0, 0, BorderShape::Circle, kStamp).has_value());
  const cos::Dictionary dict = object_dict(document, 4);
  EXPECT_EQ(written(dict.get("SVBorderShape")), "/Circle");
  const std::vector<double> r = numbers(dict, "Rect");
  ASSERT_EQ(r.size(), 4u);
  // centred where the box was, a circle, much smaller than the box
  EXPECT_NEAR((r[0] + r[2]) / 2, 250, 1e-9);
  EXPECT_NEAR((r[1] + r[3]) / 2, 200, 1e-9);
  EXPECT_NEAR(r[2] - r[0], r[3] - r[1], 1e-9);
  // Far below the 200 that a circle as high as the old box would measure, so this fails if the box
  // is used for the fit.
  EXPECT_LT(r[2] - r[0], 60);

  // and back to a rectangle around the text area the circle holds
  ASSERT_TRUE(set_border_shape(document, 0, 0, BorderShape::Rectangle, kStamp).has_value());
  // Fetched again because dict holds the entries as they were before the second edit.
  const cos::Dictionary back = object_dict(document, 4);
  // A rectangle is what a box without this entry has, so going back removes the entry and writes
  // no name for the shape.
  EXPECT_EQ(back.get("SVBorderShape"), nullptr);
  EXPECT_EQ(back.get("RD"), nullptr);
  const std::vector<double> area = numbers(back, "Rect");
  ASSERT_EQ(area.size(), 4u);
  // The new box lies strictly between the circle's left and right edges; the original width of 300
  // does not come back.
  EXPECT_GT(area[0], r[0]);
  EXPECT_LT(area[2], r[2]);
}

TEST(PropertyEdits, AnUndatedEditLeavesMAlone) {
  cos::Document document = one_comment(kSquare);
  // An empty stamp carries no date: the edit still succeeds, but M keeps its value where kStamp
  // would have replaced it.
  ASSERT_TRUE(set_fill_colour(document, 0, 0, Rgb{0, 0, 1}, EditStamp{}).has_value());
  EXPECT_EQ(written(object_dict(document, 4).get("M")), "(old)");
}

}  // namespace
}  // namespace vexa::annot
