/*
 * Compares the appearance streams of check boxes, radio buttons and push buttons with expected
 * content text. button_ap adds an on stream and an Off stream to the document and draws the mark
 * as a path, while check_glyph_ap returns one stream for the state shown, with the mark as a
 * ZapfDingbats character. button_face draws the caption of a push button. The same rules for
 * border, background and turned box apply to them, which is why several tests run two of them on
 * one widget.
 */
#include "forms/appearance/buttons.hpp"

#include <gtest/gtest.h>

#include "forms/appearance/blocks.hpp"
#include "forms/appearance/faces.hpp"
#include "forms/tests/forms_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::parse_dict;
using vexa::testing::objects::written;

cos::Document button_document(std::string_view widget) {
  // Object 10 is the widget itself: button_ap is handed no dictionary and takes /MK and /DA from
  // the document. /DR offers one font, /Helv, which the push button captions use.
  return vexa::testing::objects::document({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2, "<< /DR << /Font << /Helv 3 0 R >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {10, std::string(widget)},
  });
}

using appearance::content_of;

std::string content_of(const cos::Document& doc, const cos::Object* reference) {
  // A state has to be a reference to a stream, so a missing or direct object yields a text that
  // matches no expected content.
  if (!reference || !reference->as_reference()) return "<no reference>";
  const cos::ObjectPtr object = doc.resolve(*reference);
  EXPECT_TRUE(object->as_stream());
  return object->as_stream() ? content_of(*object->as_stream()) : std::string();
}

// A single caption character picks the style, so (8) is a cross even on a radio button. Longer
// text, an unknown letter, a name instead of a string or an unusable /MK falls back to the kind: a
// check for check boxes, a circle for radio buttons.
TEST(ButtonAppearance, StyleFromTheCaptionCharacter) {
  const cos::Document doc = button_document("<< >>");
  struct Case {
    std::string_view widget;
    FieldKind kind;
    CheckStyle style;
  };
  const Case cases[] = {
      {"<< >>", FieldKind::CheckBox, CheckStyle::Check},
      {"<< >>", FieldKind::Radio, CheckStyle::Circle},
      {"<< /MK << /CA (8) >> >>", FieldKind::Radio, CheckStyle::Cross},
      {"<< /MK << /CA (l) >> >>", FieldKind::CheckBox, CheckStyle::Circle},
      {"<< /MK << /CA (u) >> >>", FieldKind::CheckBox, CheckStyle::Diamond},
      {"<< /MK << /CA (n) >> >>", FieldKind::CheckBox, CheckStyle::Square},
      {"<< /MK << /CA (H) >> >>", FieldKind::CheckBox, CheckStyle::Star},
      {"<< /MK << /CA (4) >> >>", FieldKind::Radio, CheckStyle::Check},
      {"<< /MK << /CA (48) >> >>", FieldKind::Radio, CheckStyle::Circle},
      {"<< /MK << /CA <FEFF00E9> >> >>", FieldKind::CheckBox, CheckStyle::Check},
      {"<< /MK << /CA /8 >> >>", FieldKind::CheckBox, CheckStyle::Check},
      {"<< /MK << /CA (x) >> >>", FieldKind::CheckBox, CheckStyle::Check},
      {"<< /MK 7 >>", FieldKind::Radio, CheckStyle::Circle},
  };
  for (const Case& c : cases) EXPECT_EQ(check_style(doc, parse_dict(c.widget), c.kind), c.style) << c.widget;
  EXPECT_EQ(check_style_name(CheckStyle::Diamond), "diamond");
}

// Marks are laid out from the centre in fractions of s. The cross runs from 7 - 0.25 * 14 = 3.5 to
// 7 + 0.25 * 14 = 10.5, the circle has the radius 0.25 * 14 = 3.5, and lines are a tenth of s
// wide, 1.4.
TEST(ButtonAppearance, MarksOfEveryStyle) {
  struct Case {
    std::string_view ca;
    std::string_view mark;
  };
  // A 14-point box: s = 14, line width 1.4, centre (7, 7).
  const Case cases[] = {
      {"4", "0 G\n1.4 w 1 J 1 j\n3.08 7 m 5.88 3.92 l 11.2 10.5 l S\n"},
      {"8", "0 G\n1.4 w 1 J\n3.5 3.5 m 10.5 10.5 l S\n3.5 10.5 m 10.5 3.5 l S\n"},
      {"n", "0 g\n3.92 3.92 6.16 6.16 re f\n"},
      {"l",
       "0 g\n10.5 7 m 10.5 8.933 8.933 10.5 7 10.5 c 5.067 10.5 3.5 8.933 3.5 7 c "
       "3.5 5.067 5.067 3.5 7 3.5 c 8.933 3.5 10.5 5.067 10.5 7 c f\n"},
      {"u", "0 g\n7 11.2 m 11.2 7 l 7 2.8 l 2.8 7 l h f\n"},
      {"H",
       "0 g\n7 11.48 m 5.994 8.385 l 2.739 8.384 l 5.372 6.471 l 4.367 3.376 l 7 5.289 l 9.633 3.376 l "
       "8.628 6.471 l 11.261 8.384 l 8.006 8.385 l h f\n"},
  };
  for (const Case& c : cases) {
    cos::Document doc = button_document(fmt::format("<< /MK << /CA ({}) >> /DA (/ZaDb 0 Tf 0 g) >>", c.ca));
    const std::uint32_t before = doc.next_number;
    const cos::Dictionary ap =
        button_ap(doc, widget_at({100, 100, 114, 114}), FieldKind::CheckBox, "Yes", "");
    // Two streams are added, one per state, so the next free number moves by 2.
    EXPECT_EQ(doc.next_number, before + 2) << c.ca;
    const cos::Dictionary* n = ap.get("N") ? ap.get("N")->as_dictionary() : nullptr;
    ASSERT_TRUE(n);
    ASSERT_EQ(n->size(), 2u);
    EXPECT_EQ(n->entries()[0].key, "Yes");
    EXPECT_EQ(n->entries()[1].key, "Off");
    EXPECT_EQ(content_of(doc, n->get("Yes")), c.mark) << c.ca;
    // With neither /BC nor /BG there is nothing to draw for Off, yet its stream exists.
    EXPECT_EQ(content_of(doc, n->get("Off")), "") << c.ca;
    const cos::ObjectPtr on = doc.resolve(*n->get("Yes"));
    EXPECT_EQ(written(on->as_stream()->dict.get("BBox")), "[0 0 14 14]");
    // The mark is a path and not text, so the stream needs no font.
    EXPECT_FALSE(on->as_stream()->dict.contains("Resources"));
  }
}

TEST(ButtonAppearance, OnAndOffStatesShareTheBorderInTheTurnedBox) {
  cos::Document doc = button_document("<< /MK << /R 90 /BC [0] /BG [1 1 0] >> /DA (/ZaDb 0 Tf 1 0 0 rg) >>");
  // A rectangle 20 wide and 10 high: s = 10, line width 1; turned, the box is 10 x 20.
  const cos::Dictionary ap = button_ap(doc, widget_at({0, 0, 20, 10}), FieldKind::Radio, "Choice#20A", "");
  const cos::Dictionary* n = ap.get("N")->as_dictionary();
  ASSERT_TRUE(n && n->contains("Choice A"));
  const std::string border = "1 1 0 rg\n0 0 10 20 re f\n0 G\n1 w\n0.5 0.5 9 19 re S\n[] 0 d\n";
  EXPECT_EQ(content_of(doc, n->get("Off")), border);
  // The turned box has its centre at (5, 10) and the mark a radius of 0.25 * 10 = 2.5, so the
  // circle starts at 7.5 10.
  EXPECT_TRUE(content_of(doc, n->get("Choice A")).starts_with(border + "1 0 0 rg\n7.5 10 m "));
  const cos::ObjectPtr on = doc.resolve(*n->get("Choice A"));
  EXPECT_EQ(written(on->as_stream()->dict.get("BBox")), "[0 0 10 20]");
  EXPECT_EQ(written(on->as_stream()->dict.get("Matrix")), "[0 1 -1 0 20 0]");

  // A widget without an object, and a flat rectangle, still draw in a 1-point side.
  cos::Document empty = button_document("null");
  // The width 0 counts as 1, so s = 1 and the check starts at x = 0.5 - 0.28 = 0.22. A tenth of s
  // would be 0.1, but the line is not drawn thinner than 1.
  const cos::Dictionary flat =
      button_ap(empty, widget_at({0, 0, 0, 12}), FieldKind::CheckBox, "On", "/ZaDb 0 Tf 0 g");
  const cos::ObjectPtr flat_on = empty.resolve(*flat.get("N")->as_dictionary()->get("On"));
  EXPECT_EQ(written(flat_on->as_stream()->dict.get("BBox")), "[0 0 1 12]");
  EXPECT_EQ(content_of(*flat_on->as_stream()), "0 G\n1 w 1 J 1 j\n0.22 6 m 0.42 5.78 l 0.8 6.25 l S\n");
}

TEST(ButtonAppearance, GlyphOfTheStateShown) {
  struct Case {
    std::string_view widget;
    FieldKind kind;
    std::string_view state;
    std::string_view content;
  };
  // The character 4 is 846 units wide. At size 11.348 that makes 9.6 points, so it starts at (14 -
  // 9.6) / 2 = 2.2, with the baseline at 7 - 0.325 * 11.348 = 3.312. The 1-point border leaves
  // less room: the width drops to 8 and the size to 9.456.
  const Case cases[] = {
      {"<< >>", FieldKind::CheckBox, "Yes", "q\nBT\n/ZaDb 11.348 Tf\n0 g\n2.2 3.312 Td\n(4) Tj\nET\nQ\n"},
      {"<< /MK << /BC [0] >> >>", FieldKind::CheckBox, "Yes",
       "0 G\n1 w\n0.5 0.5 13 13 re S\n[] 0 d\nq\nBT\n/ZaDb 9.456 Tf\n0 g\n3 3.927 Td\n(4) Tj\nET\nQ\n"},
      {"<< /MK << /CA (H) >> >>", FieldKind::CheckBox, "1", "(H) Tj"},
      {"<< >>", FieldKind::Radio, "1", "(l) Tj"},
      // A character above U+00FF, or one without a glyph, gives the kind's glyph.
      {"<< /MK << /CA <FEFF0100> >> >>", FieldKind::CheckBox, "Yes", "(4) Tj"},
      {"<< /MK << /CA <FEFF00A0> >> >>", FieldKind::Radio, "Yes", "(l) Tj"},
      {"<< /MK << /CA (\\() >> >>", FieldKind::CheckBox, "Yes", "(\\() Tj"},
      // The DA's font is not used; its size and colour are.
      {"<< /DA (/Helv 0 Tf 0 g) >>", FieldKind::CheckBox, "Yes", "/ZaDb 11.348 Tf\n0 g\n"},
      {"<< /DA (/Helv 12 Tf 1 0 0 rg) >>", FieldKind::CheckBox, "Yes", "/ZaDb 12 Tf\n1 0 0 rg\n"},
      {"<< /MK << /BC [0] /BG [1] >> >>", FieldKind::CheckBox, "Off",
       "1 g\n0 0 14 14 re f\n0 G\n1 w\n0.5 0.5 13 13 re S\n[] 0 d\n"},
  };
  for (const Case& c : cases) {
    const cos::Document doc = button_document(c.widget);
    const cos::Stream stream = check_glyph_ap(doc, widget_at({0, 0, 14, 14}), parse_dict(c.widget), c.kind,
                                              c.state, "/ZaDb 0 Tf 0 g");
    const std::string content = content_of(stream);
    // Some cases give just a fragment of the stream, so the text is searched for.
    EXPECT_NE(content.find(c.content), std::string::npos) << c.widget << "\n" << content;
    EXPECT_EQ(written(stream.dict.get("Filter")), "/FlateDecode");
    // Off draws no character, so the content must be the border and background alone, and no font
    // is listed.
    if (c.state == "Off") {
      EXPECT_EQ(content, c.content);
      EXPECT_EQ(written(stream.dict.get("Resources")), "<<>>");
    } else {
      EXPECT_EQ(written(stream.dict.get("Resources")),
                "<</Font <</ZaDb <</Type /Font/Subtype /Type1/BaseFont /ZapfDingbats>>>>>>");
    }
  }
}

// /SVXfaRound makes circles of background and border: 7 is half the side, and 6.5 leaves room for
// half of the 1-point line. Both ways of drawing the mark have to start with this same border.
TEST(ButtonAppearance, RoundRadioButtons) {
  const std::string_view round = "<< /SVXfaRound true /MK << /BC [0] /BG [1 1 1] >> >>";
  const cos::Document doc = button_document(round);
  const std::string border =
      "1 1 1 rg\n" + circle_path(7, 7, 7) + "f\n0 G\n1 w\n" + circle_path(7, 7, 6.5) + "S\n[] 0 d\n";
  const std::string on = content_of(check_glyph_ap(doc, widget_at({0, 0, 14, 14}), parse_dict(round),
                                                   FieldKind::Radio, "A", "/ZaDb 0 Tf 0 g"));
  EXPECT_TRUE(on.starts_with(border + "q\nBT\n/ZaDb ")) << on;
  EXPECT_NE(on.find("(l) Tj"), std::string::npos);
  EXPECT_EQ(content_of(check_glyph_ap(doc, widget_at({0, 0, 14, 14}), parse_dict(round), FieldKind::Radio,
                                      "Off", "/ZaDb 0 Tf 0 g")),
            border);

  cos::Document marks = button_document(round);
  const cos::Dictionary ap =
      button_ap(marks, widget_at({0, 0, 14, 14}), FieldKind::Radio, "A", "/ZaDb 0 Tf 0 g");
  EXPECT_EQ(content_of(marks, ap.get("N")->as_dictionary()->get("A")),
            border + "0 g\n" + circle_path(7, 7, 3.5) + "f\n");
  // Without the key a radio button's background and border are square around its round mark.
  const cos::Document square = button_document("<< /MK << /BC [0] >> >>");
  EXPECT_TRUE(content_of(check_glyph_ap(square, widget_at({0, 0, 14, 14}),
                                        parse_dict("<< /MK << /BC [0] >> >>"), FieldKind::Radio, "A", ""))
                  .starts_with("0 G\n1 w\n0.5 0.5 13 13 re S\n"));
}

// At 90 and 270 the box is 14 x 40, and the matrix lays it over the 40 x 14 rectangle: with [0 1
// -1 0 40 0] the corner (14, 40) goes to (40 - 40, 14) = (0, 14).
TEST(ButtonAppearance, TurnedButtonsAreDrawnInTheTurnedBox) {
  // A rectangle 40 wide and 14 high.
  const std::pair<int, std::string_view> turns[] = {
      {0, ""}, {90, "[0 1 -1 0 40 0]"}, {180, "[-1 0 0 -1 40 14]"}, {270, "[0 -1 1 0 0 14]"}};
  for (const auto& [turn, matrix] : turns) {
    const std::string widget = fmt::format("<< /MK << /R {} /CA (Go) >> /DA (/Helv 10 Tf 0 g) >>", turn);
    const cos::Document doc = button_document(widget);
    const cos::Dictionary wdict = parse_dict(widget);
    const bool sideways = turn == 90 || turn == 270;
    const std::string_view bbox = sideways ? "[0 0 14 40]" : "[0 0 40 14]";
    const cos::Stream glyph =
        check_glyph_ap(doc, widget_at({0, 0, 40, 14}), wdict, FieldKind::CheckBox, "Yes", "");
    const cos::Stream push =
        button_face(doc, widget_at({0, 0, 40, 14}), "").stream;
    for (const cos::Stream* stream : {&glyph, &push}) {
      EXPECT_EQ(written(stream->dict.get("BBox")), bbox) << turn;
      EXPECT_EQ(written(stream->dict.get("Matrix")), turn == 0 ? "<none>" : matrix) << turn;
    }
    // The first caption character, G (794 wide), is centred in the turned box.
    const std::string content = content_of(glyph);
    // At size 10 the G is 7.94 wide, so x is (14 - 7.94) / 2 = 3.03 or (40 - 7.94) / 2 = 16.03.
    // The baseline lies 3.25 below the centre: 20 - 3.25 = 16.75 or 7 - 3.25 = 3.75.
    EXPECT_NE(content.find(sideways ? "/ZaDb 10 Tf\n0 g\n3.03 16.75 Td\n(G)"
                                    : "/ZaDb 10 Tf\n0 g\n16.03 3.75 Td\n(G)"),
              std::string::npos)
        << turn << "\n"
        << content;
    cos::Document marks = button_document(widget);
    // "Go" is longer than one character and picks no style, so button_ap draws the check mark
    // here, where check_glyph_ap drew the G.
    const cos::Dictionary ap = button_ap(marks, widget_at({0, 0, 40, 14}), FieldKind::CheckBox, "Yes", "");
    const cos::ObjectPtr on = marks.resolve(*ap.get("N")->as_dictionary()->get("Yes"));
    EXPECT_EQ(written(on->as_stream()->dict.get("BBox")), bbox) << turn;
    // The line width follows the smaller side of the unturned rectangle.
    EXPECT_NE(content_of(*on->as_stream()).find("1.4 w 1 J 1 j"), std::string::npos) << turn;
  }
}

// Size 0 in /DA means automatic, and the expected sizes are half the height less 1: 30 / 2 - 1 =
// 14 and 10 / 2 - 1 = 4. "Go" is 1334 units wide in Helvetica, so at 14 it takes 18.676 and starts
// at (60 - 18.676) / 2 = 20.662; the baseline is 15 - 0.35 * 14 = 10.1.
TEST(ButtonAppearance, PushButtonCaptions) {
  struct Case {
    std::string_view widget;
    std::array<double, 4> rect;
    std::string_view content;
    std::string_view resources;
  };
  // The widget's own /DA wins over the argument, as the blue 10-point case shows. /TP 1 suppresses
  // the caption, and an empty or missing one draws nothing either; /Font then stays as an empty
  // dictionary.
  const Case cases[] = {
      {"<< /MK << /CA (Go) >> >>",
       {0, 0, 60, 30},
       "BT /Helv 14.00 Tf 0 g 1 0 0 1 20.662 10.100 Tm (Go) Tj ET\n",
       "<</Font <</Helv 3 0 R>>>>"},
      {"<< /MK << /CA (Go) >> >>",
       {0, 0, 60, 10},
       "BT /Helv 4.00 Tf 0 g 1 0 0 1 27.332 3.600 Tm (Go) Tj ET\n",
       "<</Font <</Helv 3 0 R>>>>"},
      {"<< /MK << /CA (Go) /BG [0.8] >> /DA (/Helv 10 Tf 0 0 1 rg) >>",
       {0, 0, 60, 30},
       "0.8 g\n0 0 60 30 re f\nBT /Helv 10.00 Tf 0 0 1 rg 1 0 0 1 23.330 11.500 Tm (Go) Tj ET\n",
       "<</Font <</Helv 3 0 R>>>>"},
      {"<< /MK << /CA (Go) /TP 1 /BG [0.8] >> >>",
       {0, 0, 60, 30},
       "0.8 g\n0 0 60 30 re f\n",
       "<</Font <<>>>>"},
      {"<< /MK << /CA () >> >>", {0, 0, 60, 30}, "", "<</Font <<>>>>"},
      {"<< >>", {0, 0, 60, 30}, "", "<</Font <<>>>>"},
  };
  for (const Case& c : cases) {
    const cos::Document doc = button_document(c.widget);
    const cos::Stream stream = button_face(doc, widget_at(c.rect), "/Helv 0 Tf 0 g").stream;
    EXPECT_EQ(content_of(stream), c.content) << c.widget;
    EXPECT_EQ(written(stream.dict.get("Resources")), c.resources) << c.widget;
  }
}

}  // namespace
}  // namespace vexa::forms::appearance
