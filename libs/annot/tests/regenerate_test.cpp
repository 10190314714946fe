/*
 * Builds small PDF documents around one annotation, object 10, has its appearance drawn from its
 * entries, and reads the result back out of the same document. The checks look at the stream
 * behind /AP /N, the operators in its decoded content, the resources those operators name, and the
 * Rect and private entries written to the annotation. Refusals are tested as closely as successes:
 * a comment that can't be drawn must give the exact message and leave the document as it was. The
 * later tests go one level up, to the calls that refuse to lose characters or put a previous
 * dictionary back, and end with installing a finished stream directly.
 */
#include "annot/appearance/regenerate.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "annot/appearance/free_text.hpp"
#include "annot/pages.hpp"
#include "annot/redraw_check.hpp"
#include "drawing_fixture.hpp"
#include "fonts/undrawn.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot {
namespace {

using testing::objects::Obj;
using testing::objects::written;

// The number is also spelled out in the page's /Annots entry and in the "object 10 0 R" message
// expected by the Install test, so all three have to change together.
constexpr cos::ObjectId kComment{10, 0};

// A document whose object 10 is the annotation given as text, with extra
// objects (from 20 on, say) as the case needs.
cos::Document regenerate_document(const std::string& annotation, std::vector<Obj> extra = {}) {
  // The vector is taken by value, so adding the catalog, the page tree and the page here leaves
  // the caller's list unchanged; RedrawComment relies on that when it passes the same list again.
  // Extra objects must keep clear of the numbers 1, 2, 3 and 10 used here.
  extra.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  extra.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
  extra.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [10 0 R] >>"});
  extra.push_back({kComment.number, annotation});
  return testing::objects::document(extra);
}

// Reads the annotation afresh on each call, so a dictionary fetched before a redraw doesn't show
// what the redraw wrote. It also serves an annotation kept as a stream, as the Install test needs.
cos::Dictionary comment(const cos::Document& document) { return load_dict(document, kComment); }

// The stream /AP /N of the comment points at.
std::optional<cos::Stream> normal_appearance(const cos::Document& document) {
  // Each link that is missing or of the wrong type gives nullopt instead of a crash, and the
  // calling test asserts on it. N has to be a reference: a stream can't be a direct value in PDF.
  // The stream is returned as a copy, independent of the document.
  const cos::Dictionary dict = comment(document);
  const cos::Object* ap = dict.get("AP");
  if (ap == nullptr || ap->as_dictionary() == nullptr) return std::nullopt;
  auto id = ap->as_dictionary()->get_reference("N");
  if (!id) return std::nullopt;
  cos::ObjectPtr stream = document.get_object(id->number, id->generation);
  if (!stream || stream->as_stream() == nullptr) return std::nullopt;
  return *stream->as_stream();
}

// Every "/Name Tf" and "/Name gs" of the content names a resource of the
// stream.
void expect_resources_cover(const cos::Stream& stream, const std::string& content) {
  // ASSERT macros return from the enclosing function only, so a failure here leaves the helper
  // while the calling test carries on with its next check.
  const cos::Object* resources = stream.dict.get("Resources");
  ASSERT_TRUE(resources && resources->as_dictionary());
  // The name is captured up to the single blank after it, so "/Helv 10 Tf" gives Helv and "/GS0
  // gs" gives GS0. A resource name with other characters than letters and digits, such as an
  // underscore, would not match and so would not be checked; widen the class if such names are
  // introduced.
  const std::regex use(R"(/([A-Za-z0-9]+) (?:[-0-9.]+ Tf|gs))");
  for (std::sregex_iterator it(content.begin(), content.end(), use), end; it != end; ++it) {
    const std::string name = (*it)[1];
    // The operator at the end of the match decides where the name is looked up: "/GS0 gs" in
    // ExtGState, "/Helv 10 Tf" in Font. The same name in the wrong category doesn't count.
    const std::string category = it->str().ends_with("gs") ? "ExtGState" : "Font";
    const cos::Object* group = resources->as_dictionary()->get(category);
    ASSERT_TRUE(group && group->as_dictionary()) << category << " for /" << name << " in " << content;
    EXPECT_TRUE(group->as_dictionary()->contains(name)) << category << " /" << name;
  }
}

TEST(Regenerate, DrawsAndInstallsEveryCommentKind) {
  struct Case {
    const char* subtype;
    std::string entries;
    std::string expected;  // an operator run the content must hold
  };
  // Each entry list holds what its kind needs to be drawn, with coordinates inside the Rect of 100
  // to 200. QuadPoints run top left, top right, bottom left, bottom right, so the redaction's
  // outline starts along the top edge with "110 190 m 190 190 l". The three-point ink stroke and
  // the circle are expected to contain curves, hence " c\n", and the stamp's name Approved appears
  // in capitals.
  const std::vector<Case> cases = {
      {"Text", "/Name /Key /C [1 0 0]", "1 0 0 rg"},
      {"FileAttachment", "/Name /Paperclip", "rg"},
      {"Stamp", "/Name /Approved /SVStamp true /C [0 0.5 0]", "(APPROVED) Tj"},
      {"FreeText", "/DA (0 0 1 rg /Helv 10 Tf) /Contents (Hello there)", "(Hello there) Tj"},
      {"Line", "/L [110 110 190 190] /C [1 0 0] /LE [/None /OpenArrow]", "110 110 m 190 190 l S"},
      {"Caret", "/C [0 0 1]", "0 0 1 rg"},
      {"Polygon", "/Vertices [110 110 190 110 150 190] /C [1 0 0] /IC [0 1 0]", "1 0 0 RG"},
      {"PolyLine", "/Vertices [110 110 190 110 150 190] /C [1 0 0]", "S"},
      {"Highlight", "/QuadPoints [110 190 190 190 110 170 190 170] /C [1 1 0]", "f"},
      {"Underline", "/QuadPoints [110 190 190 190 110 170 190 170] /C [0 0 1]", "S"},
      {"StrikeOut", "/QuadPoints [110 190 190 190 110 170 190 170] /C [1 0 0]", "S"},
      {"Squiggly", "/QuadPoints [110 190 190 190 110 170 190 170] /C [0 1 0]", "S"},
      {"Ink", "/InkList [[110 110 130 150 170 120]] /C [0 0 0]", " c\n"},
      {"Redact", "/QuadPoints [110 190 190 190 110 170 190 170]", "110 190 m 190 190 l"},
      {"Square", "/C [1 0 0] /IC [0 0 1]", "re"},
      {"Circle", "/C [1 0 0]", " c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    cos::Document document = regenerate_document(
        fmt::format("<< /Type /Annot /Subtype /{} /Rect [100 100 200 200] {} >>", c.subtype, c.entries));
    // A failed ASSERT ends the whole test, so the kinds after the failing one are not tried; the
    // trace above tells which subtype it was.
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, kComment.generation).has_value());
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->dict.get_name("Type"), "XObject");
    EXPECT_EQ(stream->dict.get_name("Subtype"), "Form");
    // The stream is stored compressed, so the operators can only be searched for in the decoded
    // text that stream_text gives, not in the raw bytes.
    EXPECT_EQ(stream->dict.get_name("Filter"), "FlateDecode");
    auto bbox = appearance::read_numbers(stream->dict, "BBox");
    ASSERT_TRUE(bbox);
    ASSERT_EQ(bbox->size(), 4u);
    // A BBox clips what the form draws, so one without width or height would show nothing, however
    // good the content is.
    EXPECT_GT((*bbox)[2], (*bbox)[0]);
    EXPECT_GT((*bbox)[3], (*bbox)[1]);
    const std::string content = test::stream_text(*stream);
    EXPECT_FALSE(content.empty());
    EXPECT_NE(content.find(c.expected), std::string::npos) << content;
    expect_resources_cover(*stream, content);
    // The texts in the table are plain Latin, which the fonts can draw, so no character may be
    // recorded as left out.
    EXPECT_FALSE(comment(document).contains("SVUndrawn"));
  }
}

TEST(Regenerate, RefusesWhatItCannotDrawAndWritesNothing) {
  struct Case {
    std::string annotation;
    std::string message;
  };
  // The blank at the front separates the subtype from the rest, which is why a missing subtype
  // leaves a message that starts with it.
  const std::string tail = " comments can't be restyled yet (their appearance can't be regenerated)";
  // In order: a cloudy border on a square; a line with /Measure but no /SVMeasureValue, whereas an
  // empty value is accepted in the label test below; two kinds that aren't drawn; an ink comment
  // without its InkList; a Rect of three numbers; a colour of two, which fits no PDF colour space.
  // The last three have no usable subtype: none at all, a string where a name is required, and an
  // object that is no dictionary.
  const std::vector<Case> cases = {
      {"<< /Subtype /Square /Rect [0 0 50 50] /BE << /S /C /I 1 >> /C [1 0 0] >>", "Square" + tail},
      {"<< /Subtype /Line /Rect [0 0 50 50] /L [0 0 50 50] /C [1 0 0] /Measure << >> >>", "Line" + tail},
      {"<< /Subtype /Popup /Rect [0 0 50 50] >>", "Popup" + tail},
      {"<< /Subtype /Widget /Rect [0 0 50 50] >>", "Widget" + tail},
      {"<< /Subtype /Ink /Rect [0 0 50 50] /C [0 0 0] >>", "Ink" + tail},
      {"<< /Subtype /Square /Rect [0 0 50] /C [1 0 0] >>", "Square" + tail},
      {"<< /Subtype /Square /Rect [0 0 50 50] /C [1 0] >>", "Square" + tail},
      // No subtype name: the message begins with a blank.
      {"<< /Rect [0 0 50 50] >>", tail},
      {"<< /Subtype (Square) /Rect [0 0 50 50] >>", tail},
      {"42", tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    cos::Document document = regenerate_document(c.annotation);
    // Comparing the object numbers shows that no half-finished appearance stream was added before
    // the refusal; comparing the written object further down shows the annotation kept its
    // entries.
    const auto before = document.object_numbers();
    const cos::ObjectPtr object = document.get_object(kComment.number, 0);
    auto result = appearance::regenerate(document, kComment.number, kComment.generation);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Error::Kind::CannotRestyle);
    EXPECT_EQ(result.error().fmt(), c.message);
    EXPECT_EQ(document.object_numbers(), before);
    EXPECT_EQ(written(*document.get_object(kComment.number, 0)), written(*object));
  }
}

// Entries stored as indirect objects are drawn as their direct forms are.
TEST(Regenerate, DrawsFromIndirectEntries) {
  struct Case {
    const char* label;
    std::string entries;
    std::string object;    // object 20
    std::string expected;  // an operator run the content must hold
  };
  // In "/S /D /D [2 2]" the first /D is the value of the style, dashed, and the second is the key
  // of the dash array. The third number of a /Border array is the width, so [0 0 3] must give "3
  // w". In the last case object 20 is null and nothing refers to it.
  const std::vector<Case> cases = {
      {"border style width", "/BS 20 0 R", "<< /W 1.5 >>", "1.5 w\n"},
      {"border style dashes", "/BS 20 0 R", "<< /S /D /D [2 2] >>", "[2 2] 0 d\n"},
      {"dash array inside the style", "/BS << /S /D /D 20 0 R >>", "[4 1]", "[4 1] 0 d\n"},
      {"border array", "/Border 20 0 R", "[0 0 3]", "3 w\n"},
      {"colour", "/C 20 0 R", "[0 0 1]", "0 0 1 RG\n"},
      {"direct style still read", "/BS << /W 2 >> /C [1 0 0]", "null", "2 w\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A case that brings its own /C gets no second one, because a dictionary with the same key
    // twice has no defined value. The others need a colour so that the border is stroked.
    const std::string colour = c.entries.find("/C ") == std::string::npos ? " /C [1 0 0]" : "";
    cos::Document document =
        regenerate_document(fmt::format("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] {}{} >>", c.entries,
                                  colour),
                      {{20, c.object}});
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, kComment.generation).has_value());
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    const std::string content = test::stream_text(*stream);
    EXPECT_NE(content.find(c.expected), std::string::npos) << content;
  }
  // A cloudy border effect stored indirectly is still refused on a square.
  cos::Document cloudy = regenerate_document("<< /Subtype /Square /Rect [0 0 100 100] /BE 20 0 R /C [1 0 0] >>",
                                       {{20, "<< /S /C /I 1 >>"}});
  // Were the reference not followed, the effect would go unseen and the square would be drawn with
  // a plain border, so the refusal is what proves the lookup.
  EXPECT_FALSE(appearance::regenerate(cloudy, kComment.number, 0).has_value());
}

// A Rect that misses the points a comment is drawn through grows to hold
// what is drawn, so that the appearance is not clipped away; a Rect that
// holds the points is left as it is.
TEST(Regenerate, ARectThatMissesTheDrawnPointsGrowsToHoldThem) {
  struct Case {
    const char* label;
    std::string entries;
    std::string rect;  // the Rect written, as the object writer shows it
  };
  // The grown Rect is the union of the old one, corners put in order, and what is drawn. The
  // highlight spans x 141 to 207 and y 695 to 719, which with 676..854 by 676..719 gives [141 676
  // 854 719]. Strokes add half their width: the ink line has the default width 1, so 10 becomes
  // 9.5, and the polygon with width 2 starts at 9. The last polygon shows that the points decide,
  // not the stroke: its Rect holds the vertices exactly and stays, although the line reaches half
  // a width beyond.
  const std::vector<Case> cases = {
      {"highlight beside its Rect",
       "/Subtype /Highlight /Rect [676 719 854 676] /QuadPoints [141 719 207 719 141 695 207 695] /C [1 1 0]",
       "[141 676 854 719]"},
      {"ink stroke beside its Rect", "/Subtype /Ink /Rect [100 100 120 120] /InkList [[10 10 50 60]] /C [1 0 0]",
       "[9.5 9.5 120 120]"},
      {"polygon outline beside its Rect",
       "/Subtype /Polygon /Rect [100 100 200 200] /Vertices [10 10 50 10 30 40] /BS << /W 2 >> /C [1 0 0]",
       "[9 9 200 200]"},
      {"highlight inside its Rect",
       "/Subtype /Highlight /Rect [100 100 200 200] /QuadPoints [110 190 190 190 110 170 190 170] /C [1 1 0]",
       "[100 100 200 200]"},
      {"polygon whose Rect is its vertices' box",
       "/Subtype /Polygon /Rect [10 10 50 40] /Vertices [10 10 50 10 30 40] /BS << /W 2 >> /C [1 0 0]",
       "[10 10 50 40]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document document = regenerate_document(fmt::format("<< /Type /Annot {} >>", c.entries));
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, kComment.generation).has_value());
    EXPECT_EQ(written(comment(document).get("Rect")), c.rect);
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    // A viewer fits the form's BBox onto the annotation's Rect, so the two must agree or the
    // drawing would be scaled or shifted.
    EXPECT_EQ(written(stream->dict.get("BBox")), c.rect);
  }
}

// The counterpart of the cloudy square refused above: the same /BE entry is accepted here because
// the subtype is Polygon.
TEST(Regenerate, CloudyBorderIsDrawnOnlyOnPolygons) {
  cos::Document document = regenerate_document(
      "<< /Subtype /Polygon /Rect [0 0 100 100] /BE << /S /C /I 1 >> /C [1 0 0] "
      "/Vertices [10 10 90 10 50 90] >>");
  EXPECT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
  EXPECT_TRUE(normal_appearance(document));
}

TEST(Regenerate, IconsTakeATwentyPointBoxAtTheTopLeftCorner) {
  struct Case {
    std::string subtype;
    std::string rect;
    std::string expected;
  };
  // The box keeps the left and the top edge. [100 100 300 400] has its top left corner at (100,
  // 400), giving x 100 to 120 and y 380 to 400, and swapped corners give the same. A Rect smaller
  // than the box grows: from 10.5 and 30.25 come 10.5 + 20 = 30.5 and 30.25 - 20 = 10.25.
  const std::vector<Case> cases = {
      {"Text", "[100 100 300 400]", "[100 380 120 400]"},
      {"Text", "[300 400 100 100]", "[100 380 120 400]"},
      {"FileAttachment", "[10.5 0 11 30.25]", "[10.5 10.25 30.5 30.25]"},
      // Out of all proportion: the Rect is left as it is.
      {"Text", "[100 100 300 10000000]", "[100 100 300 10000000]"},
      {"Text", "[-10000000 100 300 400]", "[-10000000 100 300 400]"},
      // Other kinds keep their Rect.
      {"Square", "[100 100 300 400]", "[100 100 300 400]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype + c.rect);
    cos::Document document = regenerate_document("<< /Subtype /" + c.subtype + " /Rect " + c.rect + " >>");
    // Drawing must succeed even for the oversized Rects: there the move to the icon box is
    // skipped, not the redraw.
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
    EXPECT_EQ(written(*comment(document).get("Rect")), c.expected);
  }
}

TEST(Regenerate, KeepsOnlyPrivateAppearanceEntriesAndDropsTheState) {
  cos::Document document =
      regenerate_document("<< /Subtype /Square /Rect [0 0 50 50] /C [1 0 0] /AS /On /AP 20 0 R >>",
                    {{20, "<< /N 21 0 R /D 21 0 R /R << /On 21 0 R >> /SVKeep 7 >>"},
                     {21, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"}});
  // /AS picks one of several states in an appearance dictionary. The new /N is a single stream, so
  // a state left behind would name something that doesn't exist, and the old /D and /R would still
  // show the former drawing.
  ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
  // Kept in a local because ap below points into it; taking the pointer from a temporary would
  // leave it dangling after the statement.
  const cos::Dictionary dict = comment(document);
  EXPECT_FALSE(dict.contains("AS"));
  const cos::Dictionary* ap = dict.get("AP")->as_dictionary();
  ASSERT_NE(ap, nullptr);
  EXPECT_FALSE(ap->contains("D"));
  EXPECT_FALSE(ap->contains("R"));
  EXPECT_EQ(ap->get_integer("SVKeep"), 7);
  auto normal = ap->get_reference("N");
  ASSERT_TRUE(normal);
  // 21 is the highest number in the document beforehand, so a larger one means a new object was
  // made and the old form was not overwritten. Other objects may still refer to that form.
  EXPECT_GT(normal->number, 21u);
  EXPECT_EQ(normal->generation, 0);
}

TEST(Regenerate, MeasurementLabelUpToTwoHundredFiftySixCharacters) {
  struct Case {
    std::size_t length;
    bool label;
  };
  // The limit is inclusive, and an empty value still counts as a label and is written as "() Tj".
  // With 257 characters the label is left out, but the line itself is still drawn and the call
  // succeeds.
  for (const Case c : {Case{0, true}, Case{256, true}, Case{257, false}}) {
    SCOPED_TRACE(c.length);
    const std::string value(c.length, '1');
    cos::Document document = regenerate_document(
        "<< /Subtype /Line /Rect [0 0 200 100] /L [0 50 200 50] /C [0 0 1] /Measure << >> "
        "/SVMeasureValue (" +
        value + ") >>");
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    const std::string content = test::stream_text(*stream);
    const std::size_t label = content.find("BT /Helv 10 Tf ");
    EXPECT_EQ(label != std::string::npos, c.label) << content;
    if (c.label) {
      // A digit in Helvetica is 0.556 of the font size wide, so 5.56 at 10 points. The text is
      // centred on x = 100: an empty value starts at (200 - 0) / 2 = 100, while 256 digits are
      // 1423.36 wide and start at -611.68, left of the Rect.
      const double width = c.length * 5.56;
      EXPECT_NE(content.find(fmt::format("0 0 1 rg\nBT /Helv 10 Tf {} 88 Td ({}) Tj ET\n",
                                         fmt_number((200 - width) / 2), value)),
                std::string::npos)
          << content;
      expect_resources_cover(*stream, content);
    }
  }
}

// Calls build on a bare dictionary, without a document. The white interior colour /IC must not be
// taken for the label, which falls back to a fixed blue when /C is missing.
TEST(Regenerate, MeasurementLabelOfAPolygonWithoutColourIsBlue) {
  cos::Dictionary dict = test::dict_of(
      "<< /Subtype /Polygon /Rect [0 0 100 100] /Vertices [0 0 100 0 50 100] /IC [1 1 1] /Measure << >> "
      "/SVMeasureValue (3 \\(cm\\)) >>");
  auto stream = appearance::build(dict);
  ASSERT_TRUE(stream);
  EXPECT_NE(test::stream_text(*stream).find("0 0.47 0.84 rg\nBT /Helv 10 Tf "), std::string::npos);
  // The value is read as 3 (cm) and its parentheses are escaped again when it is written into the
  // content.
  EXPECT_NE(test::stream_text(*stream).find("(3 \\(cm\\)) Tj ET\n"), std::string::npos);
}

TEST(Regenerate, HalfOpaqueHighlightStartsWithItsState) {
  cos::Document document = regenerate_document(
      "<< /Subtype /Highlight /Rect [0 0 100 20] /C [1 1 0] /CA 0.5 /QuadPoints [0 20 100 20 0 0 100 0] >>");
  ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
  auto stream = normal_appearance(document);
  ASSERT_TRUE(stream);
  // A graphics state applies only to operators after it, so the opacity has to be set before the
  // first fill, or the highlight would cover the text at full strength.
  EXPECT_TRUE(test::stream_text(*stream).starts_with("/GS0 gs\n"));
  const cos::Dictionary* resources = stream->dict.get("Resources")->as_dictionary();
  ASSERT_NE(resources, nullptr);
  EXPECT_TRUE(resources->contains("ExtGState"));
}

// A document holding the annotation and, as object 21, a Form XObject
// stream with the given extra entries.
cos::Document with_form(const std::string& annotation, const std::string& form_entries) {
  // Object 20 is the picture a stamp refers to. Object 21 is set separately because it has to be a
  // real stream, which the object texts given here are not used for.
  cos::Document document =
      regenerate_document(annotation, {{20, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>"}});
  document.set_object(
      21, 0,
      cos::Object::stream(cos::Stream::create(
          test::dict_of("<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] " + form_entries + " >>"), {})));
  return document;
}

TEST(Regenerate, PictureStampKeepsTheMatrixOfItsAppearance) {
  // Both stamps have the same Rect and the same old appearance, so a different outcome can only
  // come from the entries that mark one as a picture and the other as a standard stamp.
  const std::string picture =
      "<< /Subtype /Stamp /Rect [0 0 100 50] /SVPicture 20 0 R /SVPictureImage true /AP << /N 21 0 R >> >>";
  const std::string standard =
      "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /Draft /SVStamp true /AP << /N 21 0 R >> >>";
  struct Case {
    std::string annotation;
    std::string form_entries;
    std::optional<std::string> matrix;
  };
  // [0 1 -1 0 0 0] is a quarter turn. The old form is replaced by the redraw, so the turn would be
  // lost with it unless the matrix is copied. A matrix of the wrong length or with an entry that
  // isn't a number is dropped without failing the redraw.
  const std::vector<Case> cases = {
      {picture, "/Matrix [0 1 -1 0 0 0]", "[0 1 -1 0 0 0]"},
      {picture, "/Matrix [0 1 -1 0 0 0.5]", "[0 1 -1 0 0 0.5]"},
      // Not six numbers: not carried over.
      {picture, "/Matrix [0 1 -1]", std::nullopt},
      {picture, "/Matrix [0 1 -1 0 0 /X]", std::nullopt},
      {picture, "", std::nullopt},
      // Other stamps get no matrix from their old appearance.
      {standard, "/Matrix [0 1 -1 0 0 0]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation + c.form_entries);
    cos::Document document = with_form(c.annotation, c.form_entries);
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    const cos::Object* matrix = stream->dict.get("Matrix");
    EXPECT_EQ(matrix ? std::optional(written(*matrix)) : std::nullopt, c.matrix);
  }
}

TEST(Regenerate, FreeTextInOtherScriptsUsesTheBuiltInFaceOrRecordsTheCharacter) {
  struct Case {
    std::string contents;
    bool embedded;
    std::optional<char32_t> undrawn;
  };
  // FEFF marks UTF-16 text, so the second case reads as the letter A followed by U+4E2D. The
  // character recorded is the one that can't be drawn, not the first of the text, and the built-in
  // face isn't used for such a text at all.
  const std::vector<Case> cases = {
      {"<FEFF03A903BC03AD03B303B1>", true, std::nullopt},  // Greek: the built-in face draws it
      {"<FEFF00414E2D>", false, U'\u4E2D'},                // Han: the face lacks it
      {"(plain)", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    // An earlier mark is replaced by what this drawing finds.
    cos::Document document = regenerate_document("<< /Subtype /FreeText /Rect [0 0 200 40] /Contents " +
                                           c.contents + " /DA (0 g /Helv 12 Tf) /SVUndrawn (x) >>");
    ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
    auto stream = normal_appearance(document);
    ASSERT_TRUE(stream);
    const std::string content = test::stream_text(*stream);
    // /SVText0 is the resource name under which the content selects the built-in face; its absence
    // means the text was set in a standard font.
    EXPECT_EQ(content.find("/SVText0 ") != std::string::npos, c.embedded) << content;
    // For the Greek and the plain text the expected value is empty, so the old mark (x) must have
    // been removed and not merely left alone.
    EXPECT_EQ(fonts::pdf::undrawn_char(comment(document)), c.undrawn);
  }
}

TEST(RedrawComment, RefusesToLoseCharactersOfADrawnComment) {
  // A redaction mark's overlay text in Cyrillic, with a drawn appearance.
  const std::string annotation =
      "<< /Subtype /Redact /Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] "
      "/OverlayText <FEFF0416> /AP << /N 20 0 R >> >>";
  const std::vector<Obj> objects = {{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>"}};
  cos::Document document = regenerate_document(annotation, objects);
  // Taken before the call to show that the refusal comes before anything is added; the /N
  // reference checked below must also still lead to the old form.
  const auto before = document.object_numbers();
  auto refused = redraw_comment(document, kComment.number, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Kept);
  EXPECT_EQ(document.object_numbers(), before);
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces.
  EXPECT_EQ(comment(document).get("AP")->as_dictionary()->get_reference("N"), (cos::ObjectId{20, 0}));

  // Without a drawn appearance, or after a redraw that marked the
  // character, it is drawn and the character recorded.
  for (const std::string& variant :
       {std::string("<< /Subtype /Redact /Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] "
                    "/OverlayText <FEFF0416> >>"),
        annotation.substr(0, annotation.size() - 2) + "/SVUndrawn <FEFF0416> >>"}) {
    // The second variant cuts the last two characters, the closing ">>", off the annotation and
    // adds the mark before closing it again, so the annotation text must go on ending in exactly
    // ">>".
    SCOPED_TRACE(variant);
    cos::Document redrawn = regenerate_document(variant, objects);
    ASSERT_TRUE(redraw_comment(redrawn, kComment.number, 0).has_value());
    EXPECT_EQ(fonts::pdf::undrawn_char(comment(redrawn)), U'\u0416');
    // A reference other than object 20 shows that a new stream was installed, not just the mark
    // written.
    EXPECT_NE(comment(redrawn).get("AP")->as_dictionary()->get_reference("N"), (cos::ObjectId{20, 0}));
  }
}

TEST(RedrawOrRestore, PutsThePreviousDictionaryBackOnFailure) {
  // The edit made the square cloudy, which cannot be drawn.
  cos::Document document =
      regenerate_document("<< /Subtype /Square /Rect [0 0 50 50] /BE << /S /C >> /C [1 0 0] >>");
  // The dictionary as it was before the edit. The document already holds the edited version when
  // redraw_or_restore is called, so the caller has to keep this copy beforehand.
  const cos::Dictionary previous = test::dict_of("<< /Subtype /Square /Rect [0 0 50 50] /C [1 0 0] >>");
  auto result = redraw_or_restore(document, kComment.number, 0, previous);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::CannotRestyle);
  // The whole object is compared, so the /BE entry added by the edit must be gone as well.
  EXPECT_EQ(written(*document.get_object(kComment.number, 0)), written(cos::Object::dictionary(previous)));

  // On success the redrawn comment stays.
  cos::Document fine = regenerate_document("<< /Subtype /Square /Rect [0 0 50 50] /C [0 0 1] >>");
  // The previous dictionary passed here is red and the document's comment blue, so finding [0 0 1]
  // afterwards shows that success didn't bring the old one back.
  ASSERT_TRUE(redraw_or_restore(fine, kComment.number, 0, previous).has_value());
  EXPECT_EQ(written(*comment(fine).get("C")), "[0 0 1]");
  EXPECT_TRUE(normal_appearance(fine));
}

TEST(RedrawOrRestore, AStreamAnnotationKeepsItsData) {
  // The 0 is only a placeholder: the fixture takes object texts, and the annotation has to be a
  // stream, so it is set in its place below.
  cos::Document document = regenerate_document("0");
  cos::Stream annotation = cos::Stream::create(test::dict_of("<< /Subtype /Popup /Rect [0 0 5 5] >>"),
                                               cos::Bytes{'d', 'a', 't', 'a'});
  document.set_object(kComment.number, 0, cos::Object::stream(annotation));
  const cos::Dictionary previous = test::dict_of("<< /Subtype /Popup /Rect [0 0 9 9] >>");
  // A popup can't be drawn, so this takes the restoring path. The two Rects differ, 5 against 9,
  // to tell which dictionary ends up in the object.
  ASSERT_FALSE(redraw_or_restore(document, kComment.number, 0, previous).has_value());
  const auto restored = document.get_object(kComment.number, 0)->as_stream();
  ASSERT_NE(restored, nullptr);
  // Restoring replaces only the dictionary part of the stream; writing a plain dictionary object
  // instead would throw away the four data bytes.
  EXPECT_EQ(restored->dict, previous);
  EXPECT_EQ(std::string(cos::as_chars(restored->data.bytes())), "data");
}

TEST(Install, WorksOnStreamsAndRefusesOtherObjects) {
  // An annotation kept as a stream object gets its new AP in the stream's
  // dictionary.
  cos::Document document = regenerate_document("0");
  document.set_object(kComment.number, 0,
                      cos::Object::stream(cos::Stream::create(
                          test::dict_of("<< /Subtype /Square /Rect [0 0 5 5] /C [1 0 0] >>"), cos::Bytes{})));
  ASSERT_TRUE(appearance::regenerate(document, kComment.number, 0).has_value());
  // The object must still be a stream after the appearance is installed, not be turned into a
  // dictionary.
  ASSERT_NE(document.get_object(kComment.number, 0)->as_stream(), nullptr);
  EXPECT_TRUE(normal_appearance(document));

  cos::Document number = regenerate_document("42");
  // The stream is built from a separate, valid dictionary so that installing is the only step that
  // can fail. Going through regenerate would stop earlier, with the CannotRestyle message expected
  // for "42" above.
  const cos::Dictionary dict = test::dict_of("<< /Subtype /Square /Rect [0 0 5 5] >>");
  auto stream = appearance::build(dict);
  ASSERT_TRUE(stream);
  auto result = appearance::install(number, kComment.number, 0, dict, *stream, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(), "object 10 0 R is not a dictionary");
}

}  // namespace
}  // namespace vexa::annot
