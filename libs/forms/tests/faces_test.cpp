/*
 * Checks the appearance streams drawn for form widgets, as the exact text of their content and
 * dictionaries. face_frame works out the box, the turn, the background and the border; face_stream
 * wraps such content in a form XObject; button_face adds the icon and then the caption. Nearly
 * every document comes from one helper with fixed object numbers, so the cases can refer to the
 * font as 3 0 R and to the icon as 20 0 R.
 */
#include "forms/appearance/faces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "forms/tests/forms_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::parse;
using vexa::testing::objects::parse_dict;
using vexa::testing::objects::written;

// A form with Helv in /DR, the widget as object 10 and an icon form
// XObject as object 20 with the given BBox.
cos::Document face_document(std::string_view widget, std::string_view icon_bbox = "[0 0 50 100]") {
  // Object 21 is a plain dictionary without stream data, for the case where /I points to something
  // that cannot be drawn.
  cos::Document doc = vexa::testing::objects::document({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2, "<< /DR << /Font << /Helv 3 0 R >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {10, std::string(widget)},
      {21, "<< /Type /XObject >>"},
  });
  // The box text is pasted in as it stands, which lets a case append further entries, such as a
  // /Matrix, after the array.
  cos::Dictionary icon = parse_dict(fmt::format("<< /Type /XObject /Subtype /Form /BBox {} >>", icon_bbox));
  doc.set_object(20, 0, cos::Object::stream(cos::Stream::flate(std::move(icon), cos::as_bytes("0 0 m"))));
  return doc;
}

TEST(FaceFrame, BoxFromRectAndTurn) {
  struct Case {
    std::string_view widget;
    std::array<double, 4> rect;
    std::string_view bbox;
    std::string_view matrix;
  };
  // A quarter turn swaps the sides of the box, and the matrix brings it back over the widget. With
  // /R 90 a point x y goes to 100 - y, x, so the corner 20 100 lands on 0 20. Angles wrap at 360,
  // making 450 the same as 90 and -90 the same as 270; 45 is no quarter turn and leaves the face
  // upright.
  const Case cases[] = {
      // A flat rectangle still gets a face one point wide.
      {"<< >>", {10, 10, 10, 30}, "[0 0 1 20]", "<none>"},
      {"<< /MK << /R 90 >> >>", {0, 0, 100, 20}, "[0 0 20 100]", "[0 1 -1 0 100 0]"},
      {"<< /MK << /R 450 >> >>", {0, 0, 100, 20}, "[0 0 20 100]", "[0 1 -1 0 100 0]"},
      {"<< /MK << /R 180 >> >>", {0, 0, 100, 20}, "[0 0 100 20]", "[-1 0 0 -1 100 20]"},
      {"<< /MK << /R -90 >> >>", {0, 0, 100, 20}, "[0 0 20 100]", "[0 -1 1 0 0 20]"},
      {"<< /MK << /R 45 >> >>", {0, 0, 100, 20}, "[0 0 100 20]", "<none>"},
  };
  for (const Case& c : cases) {
    const cos::Document doc = face_document(c.widget);
    const FaceFrame frame = face_frame(doc, widget_at(c.rect));
    const cos::Stream stream = face_stream(frame.geometry, frame.content, {});
    EXPECT_EQ(written(stream.dict.get("BBox")), c.bbox) << c.widget;
    EXPECT_EQ(written(stream.dict.get("Matrix")), c.matrix) << c.widget;
    EXPECT_EQ(written(stream.dict.get("Subtype")), "/Form");
    EXPECT_EQ(written(stream.dict.get("Filter")), "/FlateDecode");
    EXPECT_EQ(written(stream.dict.get("Resources")), "<<>>");
  }
}

TEST(FaceFrame, BackgroundAndBorderInTheTurnedBox) {
  const cos::Document doc = face_document("<< /MK << /R 90 /BG [1 0 0] /BC [0 0 1] >> >>");
  const FaceFrame frame = face_frame(doc, widget_at({0, 0, 100, 20}));
  EXPECT_EQ(frame.content, "1 0 0 rg\n0 0 20 100 re f\n0 0 1 RG\n1 w\n0.5 0.5 19 99 re S\n[] 0 d\n");
  EXPECT_EQ(face_frame(face_document("<< >>"), widget_at({0, 0, 100, 20})).content, "");
}

TEST(ButtonFace, IconScaledIntoTheFace) {
  struct Case {
    std::string_view label;
    std::string_view mk;
    std::string_view bbox;
    std::array<double, 4> rect;
    std::string_view content;  // empty: no icon
  };
  // The icon is fitted into the face less one point on each side, then centred. For 50 by 100 in
  // 100 by 20 the scale is 18 / 100 = 0.18, the drawn width 9, and the offsets (100 - 9) / 2 =
  // 45.5 and 1. A box starting at 10 20 takes 1.8 and 3.6 off these. The quarter turn makes the
  // icon 100 by 50 with x from -100 to 0: the scale is 18 / 50 = 0.36, the left edge 32, and
  // adding the 36 points left of the origin gives 68.
  const Case cases[] = {
      {"tall icon in a wide face",
       "/I 20 0 R",
       "[0 0 50 100]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 45.500 1.000 cm /Icon Do Q\n"},
      // The box's origin is scaled away so that the icon stays centred.
      {"offset box",
       "/I 20 0 R",
       "[10 20 60 120]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 43.700 -2.600 cm /Icon Do Q\n"},
      {"wide icon in a tall face",
       "/I 20 0 R",
       "[0 0 100 50]",
       {0, 0, 20, 100},
       "q 0.180000 0 0 0.180000 1.000 45.500 cm /Icon Do Q\n"},
      {"other elements of the box skipped",
       "/I 20 0 R",
       "[0 /x 0 50 100]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 45.500 1.000 cm /Icon Do Q\n"},
      {"face narrower than its margins",
       "/I 20 0 R",
       "[0 0 50 100]",
       {0, 0, 1.5, 20},
       "q 0.000000 0 0 0.000000 0.750 10.000 cm /Icon Do Q\n"},
      {"drawn whatever the layout",
       "/I 20 0 R /TP 0",
       "[0 0 50 100]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 45.500 1.000 cm /Icon Do Q\n"},
      // The icon's own matrix moves its box; the box as drawn is centred.
      {"icon matrix centring its artwork on the origin",
       "/I 20 0 R",
       "[0 0 50 100] /Matrix [1 0 0 1 -25 -50]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 50.000 10.000 cm /Icon Do Q\n"},
      {"icon matrix turning it a quarter",
       "/I 20 0 R",
       "[0 0 50 100] /Matrix [0 1 -1 0 0 0]",
       {0, 0, 100, 20},
       "q 0.360000 0 0 0.360000 68.000 1.000 cm /Icon Do Q\n"},
      {"icon matrix of five numbers counts as none",
       "/I 20 0 R",
       "[0 0 50 100] /Matrix [1 0 0 1 -25]",
       {0, 0, 100, 20},
       "q 0.180000 0 0 0.180000 45.500 1.000 cm /Icon Do Q\n"},
      {"three numbers", "/I 20 0 R", "[0 0 50]", {0, 0, 100, 20}, ""},
      {"empty box", "/I 20 0 R", "[0 0 0 100]", {0, 0, 100, 20}, ""},
      {"inverted box", "/I 20 0 R", "[50 0 0 100]", {0, 0, 100, 20}, ""},
      {"not a stream", "/I 21 0 R", "[0 0 50 100]", {0, 0, 100, 20}, ""},
      {"not a reference", "/I << /BBox [0 0 50 100] >>", "[0 0 50 100]", {0, 0, 100, 20}, ""},
  };
  for (const Case& c : cases) {
    const cos::Document doc = face_document(fmt::format("<< /MK << {} >> >>", c.mk), c.bbox);
    const ButtonFace face = button_face(doc, widget_at(c.rect), "/Helv 0 Tf 0 g");
    EXPECT_EQ(content_of(face.stream), c.content) << c.label;
    const std::string resources = written(face.stream.dict.get("Resources"));
    // The icon is named in the resources by reference, not copied, and /XObject appears only when
    // an icon is drawn. /Font is present even without a caption.
    EXPECT_EQ(resources, c.content.empty() ? "<</Font <<>>>>" : "<</Font <<>>/XObject <</Icon 20 0 R>>>>")
        << c.label;
  }
}

TEST(ButtonFace, CaptionAfterIconAndLayout) {
  struct Case {
    std::string_view label;
    std::string_view widget;
    std::string_view field_da;
    std::vector<std::string_view> parts;  // in drawing order
    std::vector<std::string_view> absent;
  };
  // A /TP of 1 leaves the caption out, written as an integer or as a real. The widget's own /DA
  // wins over the one passed in, and the font size is written with two decimals, so 9 becomes
  // 9.00.
  const Case cases[] = {
      {"background, border, icon, caption",
       "<< /MK << /BG [1 1 0] /BC [0 0 0] /I 20 0 R /CA (Go) >> >>",
       "/Helv 0 Tf 0 g",
       {"1 1 0 rg\n0 0 100 20 re f\n", "0 0 0 RG\n", "/Icon Do Q\n", "(Go) Tj"},
       {}},
      {"icon only leaves the caption out",
       "<< /MK << /I 20 0 R /CA (Go) /TP 1 >> >>",
       "/Helv 0 Tf 0 g",
       {"/Icon Do Q\n"},
       {"Tj"}},
      {"icon only, as a real", "<< /MK << /CA (Go) /TP 1.0 >> >>", "/Helv 0 Tf 0 g", {}, {"Tj"}},
      {"the field's DA serves a widget without one",
       "<< /MK << /CA (Go) >> >>",
       "/Helv 9 Tf 1 0 0 rg",
       {"/Helv 9.00 Tf 1 0 0 rg"},
       {}},
      {"the widget's own DA first",
       "<< /MK << /CA (Go) >> /DA (/Helv 7 Tf 0 0 1 rg) >>",
       "/Helv 9 Tf 1 0 0 rg",
       {"/Helv 7.00 Tf 0 0 1 rg"},
       {"1 0 0 rg"}},
      {"a caption that is no text string", "<< /MK << /CA /Go >> >>", "/Helv 0 Tf 0 g", {}, {"Tj"}},
      {"MK through a reference", "<< /MK 22 0 R >>", "/Helv 0 Tf 0 g", {"(Ref) Tj"}, {}},
  };
  for (const Case& c : cases) {
    cos::Document doc = face_document(c.widget);
    doc.set_object(22, 0, parse("<< /CA (Ref) >>"));
    const std::string content = content_of(button_face(doc, widget_at({0, 0, 100, 20}), c.field_da).stream);
    std::size_t at = 0;
    for (std::string_view part : c.parts) {
      // Each search starts where the previous part ended, so the parts must appear in the listed
      // order and not merely somewhere. A missing part leaves the position alone, and later parts
      // are still checked.
      const std::size_t found = content.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.label << ": " << part << "\n" << content;
      if (found != std::string::npos) at = found + part.size();
    }
    for (std::string_view part : c.absent) {
      EXPECT_EQ(content.find(part), std::string::npos) << c.label << ": " << part << "\n" << content;
    }
  }
}

TEST(ButtonFace, CaptionFontAndUndrawnCharacter) {
  // U+03A9 has no WinAnsiEncoding code.
  const cos::Document doc = face_document("<< /MK << /CA <FEFF004F03A9> >> >>");
  const ButtonFace face = button_face(doc, widget_at({0, 0, 60, 30}), "/Helv 0 Tf 0 g");
  // The caption is UTF-16 with a byte order mark, an O followed by U+03A9. The face is still made,
  // and the character that the font's encoding lacks is handed back for the caller to report.
  EXPECT_EQ(face.undrawable, U'\u03A9');
  EXPECT_TRUE(written(face.stream.dict.get("Resources")).starts_with("<</Font <</Helv "));
  const cos::Document plain = face_document("<< /MK << /CA (Go) >> >>");
  const ButtonFace drawn = button_face(plain, widget_at({0, 0, 60, 30}), "/Helv 0 Tf 0 g");
  EXPECT_EQ(drawn.undrawable, std::nullopt);
  EXPECT_EQ(written(drawn.stream.dict.get("Resources")), "<</Font <</Helv 3 0 R>>>>");
}

}  // namespace
}  // namespace vexa::forms::appearance
