/*
 * Checks the geometry and the editing of text boxes: rectangles, callouts, ovals and circles. The
 * geometry tests mostly pass a parsed dictionary to functions that work out the text area, the
 * turn, the outline for a new border or the fitted box, and compare the result as text. The edit
 * tests build a one-page document with the comment as object 6 0, change its text, font size or
 * box, and load the dictionary again to see what was written. Refused edits are compared with a
 * snapshot taken before the call, because a failed edit must leave the document as it was.
 */
#include "annot/text_box.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::dict_of;
using testing::objects::numbers;
using testing::objects::open;
using testing::objects::text_of;
using testing::objects::written;

// The first of the `objects` given to text_box_document, as five fixed objects come before it; the
// second one is 7 0, which the /AP entries in the tests refer to.
constexpr cos::ObjectId kBoxId{6, 0};

// A one-page document whose page lists `annots`; the objects from 6 0 R on
// are `objects` in order (4 0 R and 5 0 R are numbers).
cos::Document text_box_document(const std::vector<std::string>& objects, const std::string& annots = "6 0 R") {
  // Objects are numbered by their place in this list, starting at 1. Adding or removing one here
  // would shift kBoxId and each 7 0 R written in the tests.
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>",
      "7",
      "8",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return open(testing::make_pdf(all));
}

// Three decimals hide floating-point noise, so fitted boxes can be compared as text, and "none"
// lets a table row expect no rectangle.
std::string show(const std::optional<Rect>& r) {
  if (!r) return "none";
  return fmt::format("[{:.3f} {:.3f} {:.3f} {:.3f}]", (*r)[0], (*r)[1], (*r)[2], (*r)[3]);
}

// The normal appearance reference of the object, or none.
std::optional<cos::ObjectId> normal_of(const cos::Document& document, cos::ObjectId id) {
  const cos::Dictionary dict = load_dict(document, id);
  const cos::Object* ap = dict.get("AP");
  if (!ap) return std::nullopt;
  // /AP may be a dictionary or a reference to one, so it is resolved before /N is read.
  const std::optional<cos::Dictionary> resolved = document.resolve_dictionary(*ap);
  return resolved ? resolved->get_reference("N") : std::nullopt;
}

// A text box of the default style: Helvetica 12, border width 1.
std::string text_box(const std::string& entries) {
  // `entries` are added after a /DA and a /BS that are already there, so a caller that needs other
  // values for these two has to write the whole dictionary itself.
  return "<< /Type /Annot /Subtype /FreeText /DA (0 g /Helv 12 Tf) /BS << /W 1 >> " + entries + " >>";
}

TEST(TextBoxGeometry, TheTextAreaIsTheRectLessTheInsetsOfCalloutsOvalsAndCircles) {
  struct Case {
    std::string entries;
    std::string area;
  };
  // /RD holds the insets for left, bottom, right and top: [1 2 3 4] turns 100 x 50 into [1 2 97
  // 46]. The two inset rows that give "none" leave only half a point, 10 - 9.5 in width and 50 -
  // 49.5 in height. The function sees just the dictionary, so a /Rect given as a reference cannot
  // be read.
  const Case cases[] = {
      {"/Rect [10 20 0 0]", "[0.000 0.000 10.000 20.000]"},
      {"/Rect [0 0 100 50 7]", "[0.000 0.000 100.000 50.000]"},
      {"/Rect [0 0 100 50] /CL [0 0 1 1] /RD [1 2 3 4]", "[1.000 2.000 97.000 46.000]"},
      {"/Rect [0 0 100 50] /SVBorderShape /Oval /RD [1 2 3 4]", "[1.000 2.000 97.000 46.000]"},
      {"/Rect [0 0 100 50] /SVBorderShape /Circle", "[0.000 0.000 100.000 50.000]"},
      // A rectangle text box ignores /RD; an unreadable /RD is no inset.
      {"/Rect [0 0 100 50] /RD [1 2 3 4]", "[0.000 0.000 100.000 50.000]"},
      {"/Rect [0 0 100 50] /SVBorderShape /Circle /RD [1 2]", "[0.000 0.000 100.000 50.000]"},
      // A box narrower than a point is still an area; an inset one is not.
      {"/Rect [0 0 0.5 10]", "[0.000 0.000 0.500 10.000]"},
      {"/Rect [0 0 10 50] /SVBorderShape /Oval /RD [5 0 4.5 0]", "none"},
      {"/Rect [0 0 10 50] /CL [0 0 1 1] /RD [0 25 0 24.5]", "none"},
      {"/Rect [0 0 (x) 50]", "none"},
      {"/Rect [0 0 100]", "none"},
      {"/Rect 9 0 R", "none"},
      {"", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(rect_of(dict_of("<< " + c.entries + " >>"))), c.area) << c.entries;
}

TEST(TextBoxGeometry, TextTurnsAreQuarterTurnsAndSwapTheWidthForTheHeight) {
  struct Case {
    std::string value;
    int turn;
  };
  // Whole values are rounded down to a quarter turn, so 135.0 gives 90, and negative ones are
  // wrapped first, so -90 gives 270. A fraction such as 135.5, or a string, counts as no turn.
  const Case cases[] = {
      {"90", 90},   {"-90", 270}, {"450", 90}, {"45", 0},    {"135.0", 90},
      {"135.5", 0}, {"(90)", 0},  {"", 0},     {"359", 270}, {"-360", 0},
  };
  const Rect rect{0, 0, 100, 40};
  for (const Case& c : cases) {
    // An empty value stands for a dictionary without the entry.
    const cos::Dictionary dict = dict_of(c.value.empty() ? "<< >>" : "<< /SVTextRotate " + c.value + " >>");
    EXPECT_EQ(text_rotation(dict), c.turn) << c.value;
    // Text turned by 90 or 270 runs along the box's height, so the width its lines may fill is 40
    // instead of 100.
    EXPECT_EQ(text_width_of_box(dict, rect), c.turn == 90 || c.turn == 270 ? 40 : 100) << c.value;
  }
}

TEST(TextBoxGeometry, ANewBorderWidthMovesTheOutlineByItsGrowth) {
  struct Case {
    std::string entries;
    double width;
    std::string outline;
    double written_width = 0;
  };
  // Each side moves by the new width less the old one: from 1 to 3 the box grows by 2 on each
  // side. Without /BS or /Border the old width counts as 0, so a width of 1 already grows the box.
  // No outline comes back when nothing changes or the result is unusable: 0.5 + 2 x 0.2 = 0.9 is
  // under one point, and 9999999.5 + 1 passes ten million.
  const Case cases[] = {
      {"/Rect [0 0 100 50] /BS << /W 1 >>", 1, "none"},
      {"/Rect [0 0 100 50] /BS << /W 1 >>", 3, "[-2.000 -2.000 102.000 52.000]", 3},
      {"/Rect [0 0 100 50]", 1, "[-1.000 -1.000 101.000 51.000]", 1},
      {"/Rect [0 0 100 50] /Border [0 0 2]", 2, "none"},
      // below zero, or not a number, counts as no border
      {"/Rect [0 0 100 50] /BS << /W 2 >>", -5, "[2.000 2.000 98.000 48.000]", 0},
      {"/Rect [0 0 100 50] /BS << /W 1 >>", NAN, "[1.000 1.000 99.000 49.000]", 0},
      // the oval's text area, not its outer /Rect, is what grows
      {"/Rect [0 0 100 50] /SVBorderShape /Oval /RD [10 10 10 10]", 1, "[9.000 9.000 91.000 41.000]", 1},
      {"/Rect [0 0 0.5 10]", 0.2, "none"},
      {"/Rect [0 0 9999999.5 10]", 1, "none"},
      {"", 1, "none"},
  };
  for (const Case& c : cases) {
    const std::optional<TextBoxOutline> outline =
        apply_border_width(dict_of("<< " + c.entries + " >>"), c.width);
    EXPECT_EQ(show(outline ? std::optional<Rect>(outline->rect) : std::nullopt), c.outline)
        << c.entries << " " << c.width;
    // Rows that expect "none" have no written width to compare.
    if (outline) {
      EXPECT_EQ(outline->width, c.written_width) << c.entries;
    }
  }
}

TEST(TextBoxGeometry, FittedBoxesKeepTheirTopLeftCornerAndTakeTheHeightOfTheirLines) {
  struct Case {
    std::string name;
    std::string entries;
    std::string text;
    std::string box;
  };
  // The parentheses matter: with braces the string would hold the two characters 60 and 'W'
  // instead of sixty letters.
  const std::string long_word(60, 'W');
  // One line comes to 14.4 + 6 + 2 = 22.4 with border 1, so the bottom lies at 600 - 22.4 = 577.6;
  // without a border it is 14.4 + 4 + 2 = 20.4. The automatic width of "Hello world" is 59.34 + 10
  // = 69.34. Sixty W's would be about 680 wide, so the width stops at 300 and the word is broken
  // over three lines, 51.2 high.
  const std::vector<Case> cases = {
      // 1.2 x 12 x 3 + 2 x (1 + 2) + 2 = 51.2
      {"three lines", "/Rect [100 500 250 600]", "one\ntwo\r\nthree", "[100.000 548.800 250.000 600.000]"},
      {"wrapped to the width", "/Rect [100 500 140 600]", "aaa bbb ccc", "[100.000 548.800 140.000 600.000]"},
      // Less than a point wide: the widest line plus 10, within 40..300.
      {"automatic width, at least 40", "/Rect [100 500 100.5 600]", "Hi",
       "[100.000 577.600 140.000 600.000]"},
      {"automatic width", "/Rect [100 600 100 500]", "Hello world", "[100.000 577.600 169.340 600.000]"},
      {"automatic width, at most 300", "/Rect [100 500 100 600]", long_word,
       "[100.000 548.800 400.000 600.000]"},
      {"empty text is one line", "/Rect [100 500 250 600]", "", "[100.000 577.600 250.000 600.000]"},
      {"callout: the box inside /RD", "/Rect [0 0 200 100] /CL [0 0 5 5 10 10] /RD [10 10 10 10]", "a",
       "[10.000 67.600 190.000 90.000]"},
      {"callout with a negative inset", "/Rect [0 0 200 100] /CL [0 0 5 5 10 10] /RD [-1 0 0 0]", "a",
       "none"},
      {"callout without /RD", "/Rect [0 0 200 100] /CL [0 0 5 5 10 10]", "a", "none"},
      {"oval: its text area", "/Rect [0 0 200 100] /SVBorderShape /Oval /RD [20 20 20 20]", "a",
       "[20.000 57.600 180.000 80.000]"},
      {"no border: room of 4", "/Rect [0 0 200 100] /BS << /W 0 >>", "a", "[0.000 79.600 200.000 100.000]"},
      {"unreadable /Rect", "/Rect [0 0 (x) 100]", "a", "none"},
  };
  for (const Case& c : cases) {
    // /BS given in the entries replaces the default one.
    const std::string dict = c.entries.find("/BS") == std::string::npos
                                 ? text_box(c.entries)
                                 : "<< /Subtype /FreeText /DA (0 g /Helv 12 Tf) " + c.entries + " >>";
    const cos::Document document = text_box_document({dict});
    // The text is passed in and the document is const: the function only computes the box and
    // neither reads the new text from /Contents nor writes anything.
    EXPECT_EQ(show(fit_text_box(document, kBoxId, c.text)), c.box) << c.name;
  }
}

TEST(TextBoxGeometry, CirclesAreCentredOnTheirTextAndKnowWhenTheySizeThemselves) {
  // "Hello world" in Helvetica 12 is 59.34 wide and one line 14.4 high.
  const cos::Dictionary text = dict_of("<< /Contents (Hello world) /DA (/Helv 12 Tf) >>");
  // Around the centre (50, 50) the box is 59.34 + 10 = 69.34 wide and 14.4 + 8 = 22.4 high, which
  // gives 50 - 34.67 = 15.33 and 50 - 11.2 = 38.8. Without a border both are 2 smaller.
  EXPECT_EQ(show(centred_text_box(text, {0, 0, 100, 100}, 1, 200).rect), "[15.330 38.800 84.670 61.200]");
  EXPECT_EQ(centred_text_box(text, {0, 0, 100, 100}, 1, 200).rotation, 0);
  const cos::Dictionary turned = dict_of("<< /Contents (Hello world) /DA (/Helv 12 Tf) /SVTextRotate 90 >>");
  // The corners are given in reverse order, which must not move the centre. The quarter turn swaps
  // the box's width and height.
  const CentredBox sideways = centred_text_box(turned, {100, 100, 0, 0}, 1, 200);
  EXPECT_EQ(show(sideways.rect), "[38.800 15.330 61.200 84.670]");
  EXPECT_EQ(sideways.rotation, 90);
  // A border below zero counts as none.
  EXPECT_EQ(show(centred_text_box(text, {0, 0, 100, 100}, -3, 200).rect), "[16.330 39.800 83.670 60.200]");

  struct Case {
    std::string entries;
    bool self_sizing;
  };
  const std::string fitted = "/Contents (Hello world) /SVBorderShape /Circle";
  // A circle counts as self-sizing while its text area has about the size its text would give it.
  // Being 0.4 larger both ways still passes, a full point in width does not. The area counts
  // rather than /Rect, so a 100 x 100 rectangle whose /RD leaves the same area passes as well. A
  // callout, an oval or a plain rectangle of that size does not qualify.
  const Case cases[] = {
      {fitted + " /Rect [15.33 38.8 84.67 61.2]", true},
      {fitted + " /Rect [15.33 38.8 85.07 61.6]", true},
      {fitted + " /Rect [15.33 38.8 85.67 61.2]", false},
      {fitted + " /Rect [0 0 100 100] /RD [15.33 38.8 15.33 38.8]", true},
      {fitted + " /Rect [15.33 38.8 84.67 61.2] /CL [0 0 1 1]", false},
      {"/Contents (Hello world) /SVBorderShape /Oval /Rect [15.33 38.8 84.67 61.2]", false},
      {"/Contents (Hello world) /Rect [15.33 38.8 84.67 61.2]", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(circle_self_sizing(dict_of(text_box(c.entries))), c.self_sizing) << c.entries;
  // The same shape and size on a /Square comment: only a /FreeText comment can be a self-sizing
  // circle.
  EXPECT_FALSE(
      circle_self_sizing(dict_of("<< /Subtype /Square " + fitted + " /Rect [15.33 38.8 84.67 61.2] >>")));
}

TEST(TextBoxEdits, NewTextOfANonTextBoxIsWrittenAndNotDrawn) {
  // 128 is PDF's Locked flag. It does not stop a change of text here, while set_font_size refuses
  // a locked comment further below.
  for (const std::string flags : {"", "/F 128"}) {
    cos::Document document = text_box_document(
        {"<< /Subtype /Text /Rect [0 0 20 20] /Contents (old) /RC (<p>old</p>) /AP << /N 7 0 R >> " + flags +
             " >>",
         kAppearance});
    ASSERT_TRUE(set_text(document, 0, 0, "new \xCE\xA9", kStamp)) << flags;
    const cos::Dictionary dict = load_dict(document, kBoxId);
    EXPECT_EQ(text_of(dict, "Contents"), "new \xCE\xA9");
    // /RC holds the formatted copy of the old text, so leaving it would give the comment two
    // different texts.
    EXPECT_FALSE(dict.contains("RC"));
    EXPECT_EQ(text_of(dict, "M"), "D:20250101000000Z");
    // Still the reference from the start, which shows that the appearance was not built anew.
    EXPECT_EQ(normal_of(document, kBoxId), (cos::ObjectId{7, 0}));
  }
}

TEST(TextBoxEdits, NewTextRefitsTheBoxByItsShape) {
  struct Case {
    std::string name;
    std::string entries;
    std::string text;
    std::string area;  // the text area afterwards
  };
  // A rectangle takes exactly the height of its text, so its bottom may also rise: for one line it
  // moves from 400 up to 600 - 22.4 = 577.6. The callout's area starts as [0 300 200 400], and
  // three lines need 51.2, which puts its bottom at 348.8. The circle's area is far larger than
  // "x" needs, so it is not self-sizing and stays as it is.
  const std::vector<Case> cases = {
      {"a rectangle grows downwards", "/Rect [100 500 250 600]", "one\ntwo\nthree",
       "[100.000 548.800 250.000 600.000]"},
      {"a rectangle's bottom follows less text", "/Rect [100 400 250 600]", "x",
       "[100.000 577.600 250.000 600.000]"},
      // A callout's box grows downwards inside its /RD and its knee follows.
      {"a callout", "/Rect [0 0 400 400] /CL [300 300 250 350 10 10] /RD [0 300 200 0]", "one\ntwo\nthree",
       "[0.000 348.800 200.000 400.000]"},
      // A circle that does not size itself never loses height.
      {"a circle keeps its bottom", "/Rect [0 0 200 200] /SVBorderShape /Circle /RD [20 20 20 20]", "x",
       "[20.000 20.000 180.000 180.000]"},
  };
  for (const Case& c : cases) {
    cos::Document document = text_box_document({text_box(c.entries + " /Contents (old text)")});
    ASSERT_TRUE(set_text(document, 0, 0, c.text, kStamp)) << c.name;
    const cos::Dictionary dict = load_dict(document, kBoxId);
    EXPECT_EQ(show(rect_of(dict)), c.area) << c.name;
    // Looks for the last line only, not the whole text with its line breaks. Without a line break
    // rfind gives npos, and npos + 1 wraps to 0, so the whole text is used.
    EXPECT_NE(text_of(dict, "RC").find(c.text.substr(c.text.rfind('\n') + 1)), std::string::npos) << c.name;
    EXPECT_TRUE(normal_of(document, kBoxId).has_value()) << c.name;
  }
}

TEST(TextBoxEdits, ASelfSizingCircleKeepsItsCentre) {
  cos::Document document = text_box_document(
      {text_box("/Contents (Hello world) /SVBorderShape /Circle /Rect [15.33 38.8 84.67 61.2]")});
  // A precondition for the rest: if the circle did not size itself, the edit would follow another
  // rule and the centre checks would say nothing about this one.
  ASSERT_TRUE(circle_self_sizing(load_dict(document, kBoxId)));
  ASSERT_TRUE(set_text(document, 0, 0, "Hello world, and a good deal more to say", kStamp));
  const cos::Dictionary dict = load_dict(document, kBoxId);
  const std::optional<Rect> area = rect_of(dict);
  ASSERT_TRUE(area.has_value());
  EXPECT_NEAR(((*area)[0] + (*area)[2]) / 2, 50, 1e-6);
  EXPECT_NEAR(((*area)[1] + (*area)[3]) / 2, 50, 1e-6);
  EXPECT_GT((*area)[2] - (*area)[0], 84.67 - 15.33);
  // The outer /Rect must stay centred as well as the text area, so the space added around the text
  // has to be the same on opposite sides.
  const std::vector<double> rect = numbers(dict, "Rect");
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR((rect[0] + rect[2]) / 2, 50, 1e-6);
  EXPECT_NEAR((rect[1] + rect[3]) / 2, 50, 1e-6);
  // and it is still a self-sizing circle for the next edit
  EXPECT_TRUE(circle_self_sizing(dict));
}

TEST(TextBoxEdits, FontSizeRefusalsChangeNothing) {
  struct Case {
    std::string name;
    std::string dict;
    double size;
    std::string error;
  };
  const std::string range = "font size must be 1\u2013400 pt";
  // The size must lie in 1..400, and NAN and infinity get the same message as a size out of range.
  // 132 is Locked (128) plus Print (4). The last text is UTF-16 with two characters the fonts
  // lack, and the message names only the first.
  const std::vector<Case> cases = {
      {"too small", text_box("/Rect [0 0 100 50]"), 0.5, range},
      {"too large", text_box("/Rect [0 0 100 50]"), 401, range},
      {"not a number", text_box("/Rect [0 0 100 50]"), NAN, range},
      {"infinite", text_box("/Rect [0 0 100 50]"), INFINITY, range},
      {"locked", text_box("/Rect [0 0 100 50] /F 132"), 12, "the comment is locked"},
      {"a square", "<< /Subtype /Square /Rect [0 0 100 50] >>", 12,
       "only text boxes, typewriter text and callouts have a font size"},
      {"a drawn text the fonts cannot draw again",
       text_box("/Rect [0 0 100 50] /AP << /N 7 0 R >> /Contents <FEFF03A94E2D>"), 12,
       "VEXA can't redraw this comment: the standard fonts can't draw \"\u03A9\" (U+03A9) in the comment's "
       "text, which would then show as ? (the comment was left as it is)"},
  };
  for (const Case& c : cases) {
    // As a direct dictionary too, which the lookup turns into an object.
    for (const std::string& annots : {std::string("6 0 R"), c.dict}) {
      cos::Document document = text_box_document({c.dict, kAppearance}, annots);
      const cos::Snapshot before = document.snapshot();
      // Turning a direct dictionary into an object takes a new object number, so a refusal must
      // give that number back too.
      const std::uint32_t next = document.next_number;
      auto result = set_font_size(document, 0, 0, kStamp, c.size);
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().fmt(), c.error) << c.name;
      EXPECT_TRUE(document.matches_snapshot(before)) << c.name;
      EXPECT_EQ(document.next_number, next) << c.name;
    }
  }
}

TEST(TextBoxEdits, FontSizesNeverLiftTheBottomOfABox) {
  struct Case {
    std::string name;
    std::string entries;
    double size;
    double top;
    double bottom;  // at most
  };
  // Unlike a change of text, a new size does not raise the bottom: at size 1 the rectangle would
  // need about 9 points but keeps its 100. At 400 a single line already needs 1.2 x 400 + 8 = 488
  // below the top, and wrapped words need more, so the rows give only an upper bound for the
  // bottom.
  const std::vector<Case> cases = {
      {"smallest size", "/Rect [0 0 200 100]", 1, 100, 0},
      {"largest size", "/Rect [0 0 200 100]", 400, 100, 100 - 1.2 * 400 - 8},
      {"an oval grows", "/Rect [0 0 200 100] /SVBorderShape /Oval /RD [20 20 20 20]", 30, 80, 20},
      {"an oval shrinks", "/Rect [0 0 200 100] /SVBorderShape /Oval /RD [20 20 20 20]", 4, 80, 20},
      {"a rectangle shrinks", "/Rect [0 0 200 100]", 4, 100, 0},
  };
  for (const Case& c : cases) {
    cos::Document document = text_box_document({text_box(c.entries + " /Contents (some words here)")});
    ASSERT_TRUE(set_font_size(document, 0, 0, kStamp, c.size)) << c.name;
    const cos::Dictionary dict = load_dict(document, kBoxId);
    const std::optional<Rect> area = rect_of(dict);
    ASSERT_TRUE(area.has_value()) << c.name;
    EXPECT_NEAR((*area)[3], c.top, 1e-6) << c.name;
    EXPECT_LE((*area)[1], c.bottom + 1e-6) << c.name;
    EXPECT_NE(text_of(dict, "DA").find(fmt::format("/Helv {} Tf", c.size)), std::string::npos) << c.name;
    EXPECT_TRUE(normal_of(document, kBoxId).has_value()) << c.name;
  }
}

TEST(TextBoxEdits, ACalloutsKneeFollowsItsBox) {
  // Tip (300, 300), elbow (250, 350); border width 1 gives the line a reach
  // of 3 + 6 + 0.5 + 1 = 10.5 around tip and elbow.
  struct Case {
    Rect box;
    std::string cl;
    std::string rect;
    std::string rd;
  };
  // /Rect must enclose the box and the line with its reach, and /RD leads back to the box. In the
  // first row the right edge is 300 + 10.5 = 310.5 and the top 350 + 10.5 = 360.5, so the insets
  // are 310.5 - 100 = 210.5 and 360.5 - 50 = 310.5. In the second the elbow sets the left edge,
  // 250 - 10.5 = 239.5.
  const Case cases[] = {
      // left of the elbow: the right edge at half height
      {{0, 0, 100, 50}, "[300 300 250 350 100 25]", "[0 0 310.5 360.5]", "[0 0 210.5 310.5]"},
      // right of it: the left edge
      {{400, 0, 500, 50}, "[300 300 250 350 400 25]", "[239.5 0 500 360.5]", "[160.5 0 0 310.5]"},
      // below it: the middle of the top edge
      {{200, 100, 300, 150}, "[300 300 250 350 250 150]", "[200 100 310.5 360.5]", "[0 0 10.5 210.5]"},
  };
  for (const Case& c : cases) {
    cos::Document document =
        text_box_document({text_box("/Rect [0 0 400 400] /CL [300 300 250 350 10 10] "
                                "/RD [0 0 0 0] /LE /OpenArrow /Contents (a)")});
    ASSERT_TRUE(set_text_box_rect(document, kBoxId, c.box, kStamp, false)) << c.cl;
    const cos::Dictionary dict = load_dict(document, kBoxId);
    EXPECT_EQ(written(*dict.get("CL")), c.cl);
    EXPECT_EQ(written(*dict.get("Rect")), c.rect);
    EXPECT_EQ(written(*dict.get("RD")), c.rd);
    // Reading the area back must give the box that was asked for, so /Rect and /RD have to be
    // written as a matching pair.
    EXPECT_EQ(show(rect_of(dict)), show(c.box));
  }
}

TEST(TextBoxEdits, BoxWritesOfOtherCommentsAndTheirRefusals) {
  // A square takes the area as its /Rect and loses /RD.
  cos::Document square = text_box_document({"<< /Subtype /Square /C [1 0 0] /Rect [0 0 10 10] /RD [1 1 1 1] >>"});
  // The corners come in reverse order and are put right before they are written.
  ASSERT_TRUE(set_text_box_rect(square, kBoxId, {50, 60, 10, 20}, kStamp, false));
  const cos::Dictionary dict = load_dict(square, kBoxId);
  EXPECT_EQ(written(*dict.get("Rect")), "[10 20 50 60]");
  EXPECT_FALSE(dict.contains("RD"));
  EXPECT_TRUE(normal_of(square, kBoxId).has_value());

  struct Case {
    std::string name;
    std::string dict;
    Rect area;
    bool force;
    std::string error;
  };
  // One message covers each unusable area: a side under one point, a coordinate that is not a
  // number, and one that is too large. The rows with these areas set `force`, which skips the
  // redraw check but not this one.
  const std::string too_small = "invalid rectangle (too small)";
  const std::vector<Case> cases = {
      {"half a point wide", text_box("/Rect [0 0 10 10]"), {0, 0, 0.5, 10}, true, too_small},
      {"not a number", text_box("/Rect [0 0 10 10]"), {0, 0, NAN, 10}, true, too_small},
      {"too far", text_box("/Rect [0 0 10 10]"), {0, 0, 1e7, 10}, true, too_small},
      // The redraw check refuses before anything is written ...
      {"undrawable caption",
       "<< /Subtype /Line /L [0 0 50 0] /Cap true /Contents <FEFF4E2D> /AP << /N 7 0 R >> >>",
       {0, 0, 60, 10},
       false,
       "VEXA can't redraw this comment: the standard fonts can't draw \"\u4E2D\" (U+4E2D) in the line's "
       "caption, which would then show as ? (the comment was left as it is)"},
      // ... and a forced redraw that fails puts everything back.
      {"no appearance for the kind",
       "<< /Subtype /Movie /Rect [0 0 10 10] >>",
       {0, 0, 60, 10},
       true,
       "Movie comments can't be restyled yet (their appearance can't be regenerated)"},
  };
  for (const Case& c : cases) {
    cos::Document document = text_box_document({c.dict, kAppearance});
    const cos::Snapshot before = document.snapshot();
    const std::uint32_t next = document.next_number;
    auto result = set_text_box_rect(document, kBoxId, c.area, kStamp, c.force);
    ASSERT_FALSE(result.has_value()) << c.name;
    // Both kinds of refusal must look the same from outside, whether it came before the first
    // write or after a redraw that failed and was undone.
    EXPECT_EQ(result.error().fmt(), c.error) << c.name;
    EXPECT_TRUE(document.matches_snapshot(before)) << c.name;
    EXPECT_EQ(document.next_number, next) << c.name;
  }
}

TEST(TextBoxEdits, ATextEditWhoseBoxCannotBeDrawnChangesNothing) {
  // Without a usable /Rect no box can be fitted or drawn: the new text is
  // not kept either.
  for (const std::string& annots : {std::string("6 0 R"), text_box("/Contents (old)")}) {
    cos::Document document = text_box_document({text_box("/Contents (old)")}, annots);
    const cos::Snapshot before = document.snapshot();
    auto result = set_text(document, 0, 0, "new", kStamp);
    ASSERT_FALSE(result.has_value());
    // The kind is compared and not the wording, so the message may change without breaking this
    // test.
    EXPECT_EQ(result.error().kind(), Error::Kind::CannotRestyle);
    EXPECT_TRUE(document.matches_snapshot(before));
  }
}

}  // namespace
}  // namespace vexa::annot
