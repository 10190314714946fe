/*
 * Runs the comment update functions on small in-memory PDFs and checks the keys they leave behind.
 * The usual path is to build a document around one annotation, apply an update to that object,
 * load its dictionary again and compare it with expected text or numbers. Some tests apply several
 * updates to one document, so their later expectations depend on the earlier calls having run. The
 * closing test calls the helpers directly for offsets, bounds, number arrays, XML text and
 * character checks, mostly without a document.
 */
#include "annot/editing/updates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "annot/reading.hpp"
#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "testing/object_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::numbers;
using testing::objects::open;
using testing::objects::text_of;
using testing::objects::written;

// A document whose object 4 0 R is the given annotation (object 5 0 R is a
// number, not a dictionary).
cos::Document with_annotation(const std::string& annotation) {
  // Objects are numbered from 1 in list order, so the annotation, fourth in the list, becomes 4 0
  // R, which is also what the page's /Annots names. An entry inserted before it would shift both
  // the annotation and the number at 5 0 R that the refusal test relies on.
  return open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      annotation,
      "7",
  }));
}

// Text that does not parse records a test failure and yields a default object, so the calling test
// carries on rather than stopping here.
cos::Object parse(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : cos::Object();
}

constexpr cos::ObjectId kUpdatedId{4, 0};

// Table of single updates, each run on its own fresh document. Rows that end in the shared /M text
// expect the edit to be dated. The two position rows and the replace text row pass the same stamp
// yet expect /M to stay as it was, so a date appearing there would fail the test.
TEST(CommentUpdates, WriteTheirKeysAndDateTheEdit) {
  struct Case {
    std::string name;
    std::string before;
    // Gives updates with different parameters one common shape: each lambda fixes its own
    // arguments and takes just the document.
    std::function<std::expected<void, Error>(cos::Document&)> update;
    std::string after;  // the dictionary expected, as PDF text
  };
  const std::string m = " /M (D:20250101000000Z)";
  const std::vector<Case> cases = {
      {"points", "<< /Subtype /PolyLine /Vertices [0 0 1 1] /Rect [0 0 1 1] >>",
       [](cos::Document& d) {
         const std::vector<Point> points{{1, 2}, {3, 4}};
         // The rectangle is handed in beside the points and stored as given; the points themselves
         // are flattened to x y pairs, so {1, 2}, {3, 4} becomes [1 2 3 4].
         return update_points(d, kUpdatedId, "Vertices", points, {1, 2, 3, 4}, kStamp);
       },
       "<< /Subtype /PolyLine /Vertices [1 2 3 4] /Rect [1 2 3 4]" + m + " >>"},
      {"position without a rectangle", "<< /Subtype /Popup /M (old) >>",
       [](cos::Document& d) { return update_position(d, kUpdatedId, 5, 1, kStamp); },
       "<< /Subtype /Popup /M (old) >>"},
      {"position", "<< /Subtype /Popup /Rect [0 0 10 10 7] >>",
       [](cos::Document& d) { return update_position(d, kUpdatedId, 5, 1, kStamp); },
       "<< /Subtype /Popup /Rect [5 1 15 11 7] >>"},
      {"no fill on a square", "<< /Subtype /Square /IC [1 0 0] /C [0 0 1] >>",
       [](cos::Document& d) { return update_fill_colour(d, kUpdatedId, "Square", std::nullopt, kStamp); },
       "<< /Subtype /Square /C [0 0 1]" + m + " >>"},
      {"no fill on a text box", "<< /Subtype /FreeText /IC [1 0 0] /C [0 0 1] >>",
       [](cos::Document& d) { return update_fill_colour(d, kUpdatedId, "FreeText", std::nullopt, kStamp); },
       "<< /Subtype /FreeText /IC [1 0 0]" + m + " >>"},
      {"fill clamped", "<< /Subtype /Circle >>",
       [](cos::Document& d) {
         // Each component is limited to the range 0 to 1 by itself: 2 becomes 1, 0.5 stays and -1
         // becomes 0.
         return update_fill_colour(d, kUpdatedId, "Circle", Rgb{2, 0.5, -1}, kStamp);
       },
       "<< /Subtype /Circle /IC [1 0.5 0]" + m + " >>"},
      {"fill opacity above 1", "<< /Subtype /Square /CA 0.5 /ca 0.25 /SVTextOpacity 0.75 >>",
       [](cos::Document& d) { return update_opacity(d, kUpdatedId, 1.5, std::nullopt, kStamp); },
       "<< /Subtype /Square /CA 0.5 /ca 1 /SVTextOpacity 0.75" + m + " >>"},
      {"replace text", "<< /Subtype /Caret /Subj (Inserted Text) >>",
       [](cos::Document& d) {
         // The target 9 0 R is not one of the objects the fixture lists, and the update still
         // succeeds and writes the reference.
         return update_replace_text(d, kUpdatedId, {9, 0}, kStamp);
       },
       "<< /Subtype /Caret /Subj (Replace Text) /IRT 9 0 R /RT /Group >>"},
      {"rectangle", "<< /Subtype /Square /Rect [0 0 1 1] /M (old) >>",
       [](cos::Document& d) {
         return update_rect(d, kUpdatedId, {1, 2, 3, 4}, kStamp);
       },
       "<< /Subtype /Square /Rect [1 2 3 4] /M (D:20250101000000Z) >>"},
      {"ink strokes", "<< /Subtype /Ink >>",
       [](cos::Document& d) {
         const std::vector<std::vector<Point>> strokes{{{1, 2}}, {{3, 4}, {5, 6}}};
         // Each stroke keeps its own inner array, so a one-point stroke stays apart from the next.
         // The points span 1 to 5 and 2 to 6, yet /Rect is the 0 0 9 9 passed in: it is not worked
         // out from the strokes.
         return update_ink_strokes(d, kUpdatedId, strokes, {0, 0, 9, 9}, kStamp);
       },
       "<< /Subtype /Ink /InkList [[1 2] [3 4 5 6]] /Rect [0 0 9 9]" + m + " >>"},
      {"undated", "<< /Subtype /Square >>",
       [](cos::Document& d) {
         // An empty stamp writes no /M at all, where the dated rows would gain one.
         return update_rect(d, kUpdatedId, {1, 2, 3, 4}, EditStamp{});
       },
       "<< /Subtype /Square /Rect [1 2 3 4] >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = with_annotation(c.before);
    const auto result = c.update(document);
    // A failed update ends the whole test here, since the comparison below has nothing to check;
    // the rows after it are then not run.
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    // Both sides go through the same writer, so spacing and number spelling in the table text play
    // no part in the comparison.
    EXPECT_EQ(written(load_dict(document, kUpdatedId)), written(*parse(c.after).as_dictionary()));
  }
}

// A missing object and an object of the wrong type give the same error, worded with the id that
// was asked for. This differs from a dictionary that merely lacks /Rect, which update_position
// accepts and leaves unchanged.
TEST(CommentUpdates, RefuseWhatIsNotADictionary) {
  cos::Document document = with_annotation("<< /Subtype /Square >>");
  const auto number = update_rect(document, {5, 0}, {0, 0, 1, 1}, kStamp);
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().fmt(), "object 5 0 R is not a dictionary");
  const auto missing = update_position(document, {40, 0}, 1, 1, kStamp);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "object 40 0 R is not a dictionary");
}

// An annotation stored as a stream is edited through the stream's dictionary. Replacing the object
// with a plain dictionary would lose the four data bytes read back at the end.
TEST(CommentUpdates, StreamsKeepTheirData) {
  cos::Document document = with_annotation(testing::stream("data", "/Subtype /Square"));
  ASSERT_TRUE(update_rect(document, kUpdatedId, {0, 0, 1, 1}, kStamp));
  const cos::ObjectPtr object = document.get_object(4, 0);
  ASSERT_TRUE(object && object->as_stream());
  EXPECT_EQ(numbers(object->as_stream()->dict, "Rect"), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(object->as_stream()->decode(100), (cos::Bytes{'d', 'a', 't', 'a'}));
}

TEST(CommentUpdates, RichTextHoldsOneParagraphPerLine) {
  // The same opening serves each case because only /Contents differs. Its 12pt comes from the
  // update call, not from the 10 in /DA; the colour #FF0000 comes from "1 0 0 rg", and the text is
  // left-aligned with no /Q present.
  const std::string head =
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\" "
      "style=\"font-size:12pt;text-align:left;color:#FF0000;font-weight:normal;font-style:normal;"
      "font-family:Helvetica;font-stretch:normal\">";
  struct Case {
    const char* contents;
    const char* paragraphs;
  };
  for (const Case& c : {
           // A carriage return and line feed together make one break, a break at the very end adds
           // an empty paragraph, and empty contents still give one paragraph.
           Case{"(a\r\nb<c)", "<p dir=\"ltr\">a</p><p dir=\"ltr\">b&lt;c</p>"},
           Case{"(a\n)", "<p dir=\"ltr\">a</p><p dir=\"ltr\"></p>"},
           Case{"()", "<p dir=\"ltr\"></p>"},
       }) {
    cos::Document document = with_annotation(std::string("<< /Subtype /FreeText /Contents ") + c.contents +
                                             " /DA (1 0 0 rg /Helv 10 Tf) >>");
    ASSERT_TRUE(update_font_size(document, kUpdatedId, 12, kStamp)) << c.contents;
    const cos::Dictionary dict = load_dict(document, kUpdatedId);
    EXPECT_EQ(text_of(dict, "RC"), head + c.paragraphs + "</body>") << c.contents;
    EXPECT_EQ(text_of(dict, "DS"), "font: Helvetica 12pt; text-align:left; color:#FF0000") << c.contents;
  }
}

TEST(CommentUpdates, TextStyleRewritesDaAndRichText) {
  cos::Document document =
      with_annotation("<< /Subtype /FreeText /Contents (x & y) /DA (0 0 1 rg 1 0 0 RG /Helv 10 Tf) /Q 2 >>");
  // Only the size operand in /DA changes, from 10 to 18; the font name and both colour operators
  // stay. The /Q value 2 shows up as right alignment in the rich text.
  ASSERT_TRUE(update_font_size(document, kUpdatedId, 18, kStamp));
  cos::Dictionary dict = load_dict(document, kUpdatedId);
  EXPECT_EQ(text_of(dict, "DA"), "0 0 1 rg 1 0 0 RG /Helv 18 Tf");
  EXPECT_NE(text_of(dict, "RC").find("text-align:right"), std::string::npos);
  EXPECT_NE(text_of(dict, "RC").find("<p dir=\"ltr\">x &amp; y</p>"), std::string::npos);
  EXPECT_NE(text_of(dict, "DS").find("18pt"), std::string::npos);

  // No colour removes the stroking operator "1 0 0 RG" and leaves the text colour "rg" alone. The
  // next call puts a new RG back between the text colour and the font.
  ASSERT_TRUE(update_border_colour(document, kUpdatedId, std::nullopt, kStamp));
  EXPECT_EQ(text_of(load_dict(document, kUpdatedId), "DA"), "0 0 1 rg /Helv 18 Tf");
  ASSERT_TRUE(update_border_colour(document, kUpdatedId, Rgb{0, 1, 0}, kStamp));
  EXPECT_EQ(text_of(load_dict(document, kUpdatedId), "DA"), "0 0 1 rg 0 1 0 RG /Helv 18 Tf");

  LineStyleChange change;
  change.colour = Rgb{1, 0, 0};
  // With this flag the colour replaces the "rg" operands in /DA and /C is not written, which the
  // last check confirms.
  change.colour_is_text = true;
  change.stamp = kStamp;
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  dict = load_dict(document, kUpdatedId);
  EXPECT_EQ(text_of(dict, "DA"), "1 0 0 rg 0 1 0 RG /Helv 18 Tf");
  EXPECT_EQ(dict.get("C"), nullptr);
}

TEST(CommentUpdates, LineStyleMakesRoomForEndingsOnce) {
  cos::Document document = with_annotation(
      "<< /Subtype /Line /LE [/None /OpenArrow] /L [0 0 100 0] /BS << /W 1 >> /Rect [0 0 100 0] >>");
  LineStyleChange change;
  change.opacity = 0.5;
  change.stamp = kStamp;
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  cos::Dictionary dict = load_dict(document, kUpdatedId);
  // The line runs from 0 to 100 at height 0, and the rectangle ends up 10.5 beyond it on each
  // side, even though this change sets nothing but the opacity. That opacity goes to /CA alone,
  // not /ca.
  EXPECT_EQ(numbers(dict, "Rect"), (std::vector<double>{-10.5, -10.5, 110.5, 10.5}));
  EXPECT_EQ(dict.get("CA")->as_number(), 0.5);
  EXPECT_EQ(dict.get("ca"), nullptr);

  // Again: the rectangle already holds the endings and is not rewritten.
  const cos::Object rect_before = *dict.get("Rect");
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  EXPECT_EQ(*load_dict(document, kUpdatedId).get("Rect"), rect_before);

  // One ending is a single name; two an array.
  change.endings = std::vector<LineEnding>{LineEnding::Circle};
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  EXPECT_EQ(load_dict(document, kUpdatedId).get_name("LE"), "Circle");
  // Only the first two endings are stored: Square and None form the pair and Slash is dropped.
  change.endings = std::vector<LineEnding>{LineEnding::Square, LineEnding::None, LineEnding::Slash};
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  EXPECT_EQ(*load_dict(document, kUpdatedId).get("LE"), line_ending_object(LineEnding::Square, LineEnding::None));
}

TEST(CommentUpdates, LineStyleWidthRefitsInk) {
  // The margin between the strokes and the rectangle stays while the width
  // changes from 2 to 4.
  cos::Document document = with_annotation(
      "<< /Subtype /Ink /InkList [[10 10 20 20]] /BS << /W 2 /S /D >> /Border [0 0 3] "
      "/Rect [5 5 25 25] >>");
  LineStyleChange change;
  change.width = 4;
  change.stamp = kStamp;
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  cos::Dictionary dict = load_dict(document, kUpdatedId);
  // The strokes span 10 to 20. At width 2 their edge is at 9, which leaves a gap of 4 to the
  // rectangle at 5. At width 4 the edge is at 8, and the same gap gives 4; the far side mirrors
  // this to 26. The old width is taken from /BS: the 3 in /Border would have given 4.5.
  EXPECT_EQ(numbers(dict, "Rect"), (std::vector<double>{4, 4, 26, 26}));
  EXPECT_EQ(dict.get("Border"), nullptr);
  EXPECT_EQ(written(*dict.get("BS")), written(parse("<< /W 4 /S /D >>")));

  // A stroke holding a name: the border changes, the rectangle does not.
  document =
      with_annotation("<< /Subtype /Ink /InkList [[10 10 /X 20]] /Border [0 0 3] /Rect [5 5 25 25] >>");
  ASSERT_TRUE(update_line_style(document, kUpdatedId, change));
  dict = load_dict(document, kUpdatedId);
  EXPECT_EQ(numbers(dict, "Rect"), (std::vector<double>{5, 5, 25, 25}));
  EXPECT_EQ(dict.get("Border"), nullptr);
  // This annotation had only /Border, so /BS is newly created as /Border goes away.
  EXPECT_TRUE(dict.get("BS"));
}

TEST(CommentUpdates, BorderShapeUsesTheCommentsWidth) {
  cos::Document document =
      with_annotation("<< /Subtype /FreeText /DA (0 g /Helv 12 Tf) /BS << /W 3 >> /Rect [0 0 10 10] >>");
  // The given rectangle is 100 wide and centred on x 150. An ellipse through its corners has a
  // half-width of 50 * sqrt(2), about 70.711, so the stored /Rect reaches further out than the
  // rectangle passed in.
  ASSERT_TRUE(update_border_shape(document, kUpdatedId, {100, 100, 200, 150}, BorderShape::Oval, kStamp));
  cos::Dictionary dict = load_dict(document, kUpdatedId);
  EXPECT_EQ(dict.get_name("SVBorderShape"), "Oval");
  const std::vector<double> rect = numbers(dict, "Rect");
  ASSERT_EQ(rect.size(), 4u);
  // 150 - 50 * sqrt(2) - 4, stored to thousandths of a point.
  EXPECT_EQ(rect[0], 75.289);
  // Going back to a rectangle clears the shape keys and stores the passed rectangle exactly, with
  // no margin left over from the oval.
  ASSERT_TRUE(update_border_shape(document, kUpdatedId, {100, 100, 200, 150}, BorderShape::Rectangle, kStamp));
  dict = load_dict(document, kUpdatedId);
  EXPECT_EQ(dict.get("SVBorderShape"), nullptr);
  EXPECT_EQ(dict.get("RD"), nullptr);
  EXPECT_EQ(numbers(dict, "Rect"), (std::vector<double>{100, 100, 200, 150}));
}

TEST(CommentUpdates, SharedHelpers) {
  EXPECT_EQ(written(offset_coordinates(5, 1, parse("[0 0 10 10 7]"), false)), "[5 1 15 11 7]");
  EXPECT_EQ(written(offset_coordinates(5, 1, parse("[1 2 3 4]"), true)), "[6 3 8 5]");
  // A name is kept as it is but still takes up its place, so the 4 after it counts as a y value
  // and moves by 1, not 5.
  EXPECT_EQ(written(offset_coordinates(5, 1, parse("[1 /N 3.5 4]"), true)), "[6 /N 8.5 5]");
  EXPECT_EQ(offset_coordinates(5, 1, parse("/N"), true), std::nullopt);

  const std::vector<Point> points{{1, NAN}, {NAN, 5}, {3, 2}};
  // NaN is skipped per coordinate, not per point: {1, NAN} still supplies x 1 and {NAN, 5} still
  // supplies y 5. With {3, 2} that gives x from 1 to 3 and y from 2 to 5.
  EXPECT_EQ(extend_bounds(points, std::nullopt), (Rect{1, 2, 3, 5}));
  EXPECT_EQ(extend_bounds({}, Rect{0, 0, 1, 1}), (Rect{0, 0, 1, 1}));
  const std::vector<std::vector<Point>> strokes{{{7, 8}}};
  EXPECT_EQ(appearance::bounding_box(points, strokes, {}), (Rect{1, 2, 7, 8}));
  // With nothing to measure there is no box at all, rather than one of zero size.
  EXPECT_EQ(appearance::bounding_box({}, {}, {}), std::nullopt);

  const cos::Object mixed = parse("[1 2.5 /X]");
  // A single element that is not a number makes numbers_of refuse the whole array.
  EXPECT_EQ(numbers_of(*mixed.as_array()), std::nullopt);
  const cos::Object plain = parse("[1 2.5]");
  EXPECT_EQ(numbers_of(*plain.as_array()), (std::vector<double>{1, 2.5}));
  // A lone number yields nothing here, while an array yields one slot per element, so the name in
  // [1 2.5 /X] still counts towards the 3.
  EXPECT_EQ(number_or_none(parse("7")), std::nullopt);
  EXPECT_EQ(number_or_none(mixed)->size(), 3u);

  // The apostrophe is not escaped, and the trailing carriage returns vanish without opening new
  // paragraphs, unlike the trailing line feed in the rich text test.
  EXPECT_EQ(escape_xml("a<b>&\"c' \r\r"), "<p dir=\"ltr\">a&lt;b&gt;&amp;&quot;c' </p>");
  EXPECT_EQ(appearance::base_font("Helvetica-Bold"),
            *parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
                 .as_dictionary());

  EXPECT_TRUE(is_assigned_char(U'A'));
  EXPECT_TRUE(is_assigned_char(0xE000));    // private use
  EXPECT_FALSE(is_assigned_char(0xFDD0));   // noncharacter
  EXPECT_FALSE(is_assigned_char(0x40000));  // unassigned plane
  // The last two code points of a plane are noncharacters, so 0x10FFFD is the highest value that
  // can pass.
  EXPECT_TRUE(is_assigned_char(0x10FFFD));
  EXPECT_FALSE(is_assigned_char(0x10FFFF));
  EXPECT_EQ(text_box_unreadable().fmt(), "the text box can't be read");
  EXPECT_EQ(poster_has_no_size().fmt(), "the poster picture has no size");
}

}  // namespace
}  // namespace vexa::annot
