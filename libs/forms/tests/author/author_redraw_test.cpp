/*
 * Tests how fields are redrawn and how a button gets an image, working on small in-memory forms.
 * The usual path is to build a document with fill_form, call the function by field name, then read
 * the widget's /AP /N back and look for PDF operators in the decoded content. Objects are numbered
 * from 10 in the order they are listed, so a lone field is object 10 and the kids of a parent are
 * 11 and 12. Refusals are compared by their message text and by whether new object numbers were
 * taken.
 */
#include <gtest/gtest.h>

#include "forms/appearance/missing.hpp"
#include "forms/author/redraw.hpp"
#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms::author {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::normal_content;
using testing::widget;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// The decoded content of a stream the reference leads to.
std::string stream_content(const cos::Document& doc, const cos::Object* reference) {
  // Failures come back as bracketed text instead of stopping the test, so a failed comparison
  // prints what was found in place of the content.
  if (!reference) return "<none>";
  const cos::ObjectPtr object = doc.resolve(*reference);
  if (!object->as_stream()) return "<not a stream>";
  auto bytes = object->as_stream()->decode(1 << 20);
  return bytes ? std::string(cos::as_chars(*bytes)) : "<undecodable>";
}

// The normal appearance of a widget: its stream, or the named state's.
std::string state_content(const cos::Document& doc, std::uint32_t widget_object, std::string_view state) {
  const cos::Dictionary dict = dict_at(doc, widget_object);
  const cos::Object* ap = dict.get("AP");
  if (!ap) return "<no AP>";
  const cos::ObjectPtr ap_value = doc.resolve(*ap);
  // N is looked up inside ap_value, which stays in a local while the pointer into it is used. An N
  // that isn't itself a dictionary, such as a reference to a single stream, ends in "<no states>".
  const cos::Object* n = ap_value->as_dictionary() ? ap_value->as_dictionary()->get("N") : nullptr;
  if (!n || !n->as_dictionary()) return "<no states>";
  return stream_content(doc, n->as_dictionary()->get(state));
}

// Redraws one field of each kind and searches the result for a fragment typical of that kind. The
// search is for a substring, so other operators around it don't matter.
TEST(RedrawField, EachKindGetsItsAppearance) {
  struct Case {
    std::string_view label;
    std::vector<std::string> objects;  // the field first; its widget is object 11 when it has kids
    std::uint32_t widget;
    std::string_view state;    // a state of /AP /N, or empty for a single stream
    std::string_view content;  // found in the drawn content
  };
  // Objects 40 stand in for existing state appearances, so the state names come from the form; the
  // check box without /AP has to get Yes by itself. In the signature case the border is 1 wide on
  // a 200 by 20 widget, and its rectangle is inset by half the line: it starts at 0.5 and measures
  // 200 - 1 = 199 by 20 - 1 = 19.
  const Case cases[] = {
      {"text field under its format",
       {widget("/FT /Tx /T (t) /V (1234.5) /AA << /F << /S /JavaScript /JS "
               "(AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >> /SVUndrawn (x)")},
       10,
       "",
       "(1,234.50) Tj"},
      {"check box in its on state",
       {widget("/FT /Btn /T (c) /AP << /N << /On 40 0 R /Off 40 0 R >> >>")},
       10,
       "On",
       "1 J 1 j"},
      {"check box without states gets Yes", {widget("/FT /Btn /T (c)")}, 10, "Yes", "1 J 1 j"},
      {"radio button",
       {widget("/FT /Btn /Ff 49152 /T (r) /AP << /N << /A 40 0 R /Off 40 0 R >> >>")},
       10,
       "A",
       "c f\n"},
      {"push button with the field's DA",
       {"<< /FT /Btn /Ff 65536 /T (p) /DA (/Helv 9 Tf 1 0 0 rg) /Kids [11 0 R] >>",
        widget("/Parent 10 0 R /MK << /CA (Go) /BG [1 1 0] >>")},
       11,
       "",
       "1 1 0 rg\n0 0 200 20 re f\nBT /Helv 9.00 Tf 1 0 0 rg"},
      {"signature box",
       {widget("/FT /Sig /T (s) /MK << /BC [1 0 0] >>")},
       10,
       "",
       "1 0 0 RG\n1 w\n0.5 0.5 199 19 re S\n"},
  };
  for (const Case& c : cases) {
    // With a parent and a kid, the field list is object 10 and the page's annotation is object 11,
    // so both have to be named; a merged field and widget leaves both lists empty.
    cos::Document doc = c.objects.size() > 1 ? fill_form(c.objects, {10}, {11}, "", {{40, "<< >>"}})
                                             : fill_form(c.objects, {}, {}, "", {{40, "<< >>"}});
    const std::string name = read_form(doc).fields.at(0).name;
    ASSERT_EQ(error_text(redraw_field(doc, name)), "<ok>") << c.label;
    const std::string content =
        c.state.empty() ? normal_content(doc, c.widget) : state_content(doc, c.widget, c.state);
    EXPECT_NE(content.find(c.content), std::string::npos) << c.label << "\n" << content;
    // The first case starts with a stale SVUndrawn entry, which a redraw that could draw the whole
    // value has to remove.
    EXPECT_EQ(key_at(doc, c.widget, "SVUndrawn"), "<none>") << c.label;
  }
}

// A signature's /N is one stream, while a check box's /N is a dictionary with a stream per state.
TEST(RedrawField, StreamsOfFacesAndStates) {
  cos::Document doc = fill_form({widget("/FT /Sig /T (s)"), widget("/FT /Btn /T (c)", "[0 0 14 14]")});
  ASSERT_EQ(error_text(redraw_field(doc, "s")), "<ok>");
  const cos::ObjectPtr ap = doc.resolve(*dict_at(doc, 10).get("AP"));
  const cos::ObjectPtr face = doc.resolve(*ap->as_dictionary()->get("N"));
  ASSERT_TRUE(face->as_stream());
  // The box starts at the origin and takes the widget's size, not its position on the page.
  EXPECT_EQ(written(face->as_stream()->dict.get("BBox")), "[0 0 200 20]");
  EXPECT_EQ(written(face->as_stream()->dict.get("Resources")), "<<>>");

  ASSERT_EQ(error_text(redraw_field(doc, "c")), "<ok>");
  const cos::ObjectPtr states = doc.resolve(*dict_at(doc, 11).get("AP"));
  const cos::Object* n = states->as_dictionary()->get("N");
  ASSERT_TRUE(n && n->as_dictionary());
  // This widget came without /AP, so both states were created by the redraw.
  EXPECT_TRUE(n->as_dictionary()->contains("Yes"));
  EXPECT_TRUE(n->as_dictionary()->contains("Off"));
}

TEST(RedrawField, OneWidgetByItsPosition) {
  struct Case {
    std::optional<std::uint64_t> widget;
    bool first, second;
  };
  // Positions count from 0 and no position means all widgets. Position 3 is past the two widgets
  // here: the call still succeeds and redraws nothing.
  const Case cases[] = {{std::nullopt, true, true}, {1, false, true}, {0, true, false}, {3, false, false}};
  for (const Case& c : cases) {
    cos::Document doc = fill_form({"<< /FT /Tx /T (t) /V (v) /Kids [11 0 R 12 0 R] >>",
                                   widget("/Parent 10 0 R"), widget("/Parent 10 0 R", "[50 600 250 620]")},
                                  {10}, {11, 12});
    // The old objects are held so that their pointers can be compared afterwards: a redrawn widget
    // is stored as a new object, an untouched one keeps its pointer.
    const cos::ObjectPtr first = doc.get_object(11, 0);
    const cos::ObjectPtr second = doc.get_object(12, 0);
    ASSERT_EQ(error_text(redraw_field(doc, "t", c.widget)), "<ok>");
    EXPECT_EQ(doc.get_object(11, 0) != first, c.first) << c.widget.value_or(99);
    EXPECT_EQ(doc.get_object(12, 0) != second, c.second) << c.widget.value_or(99);
  }
}

TEST(RedrawField, UndrawnCharactersAreMarkedAndCleared) {
  // U+03A9 has no WinAnsiEncoding code.
  cos::Document doc = fill_form({widget("/FT /Tx /T (t) /V <FEFF03A9>")});
  // A character that can't be drawn isn't an error; the call succeeds and leaves its trace in the
  // widget and the form.
  ASSERT_EQ(error_text(redraw_field(doc, "t")), "<ok>");
  EXPECT_EQ(key_at(doc, 10, "SVUndrawn"), "<FEFF03A9>");
  EXPECT_TRUE(need_appearances(doc));

  // The edited dictionary is a copy that still carries SVUndrawn from the first redraw, so its
  // absence below is the work of the second one.
  cos::Dictionary plain = dict_at(doc, 10);
  plain.set("V", cos::Object::string("plain"));
  doc.set_object(10, 0, cos::Object::dictionary(std::move(plain)));
  ASSERT_EQ(error_text(redraw_field(doc, "t")), "<ok>");
  EXPECT_EQ(key_at(doc, 10, "SVUndrawn"), "<none>");
  EXPECT_NE(normal_content(doc, 10).find("(plain) Tj"), std::string::npos);
}

TEST(RedrawField, Refusals) {
  cos::Document doc = fill_form({widget("/FT /Tx /T (t)")});
  // The next free object number shows whether a refused call had already allocated something.
  const std::uint32_t before = doc.next_number;
  EXPECT_EQ(error_text(redraw_field(doc, "T")), "there is no field named \"T\"");
  EXPECT_EQ(doc.next_number, before);

  // A widget that stopped being a dictionary after the form was read.
  const Field field = read_form(doc).fields.at(0);
  // The field was read while object 10 was still a dictionary, so redraw_widgets meets the change
  // only when it goes to the widget itself.
  doc.set_object(10, 0, parse("[1 2]"));
  EXPECT_EQ(error_text(redraw_widgets(doc, field)), "object 10 0 R is not a dictionary");
}

TEST(SetFieldImage, ImageBecomesTheIconOfEveryWidget) {
  struct Case {
    std::uint64_t width, height;
    std::string_view bbox;
    std::string_view content;
  };
  // An image is drawn in a unit square, so the matrix has to scale it to the box: 640 by 480 gives
  // "640 0 0 480 0 0 cm".
  const Case cases[] = {
      {640, 480, "[0 0 640 480]", "q 640 0 0 480 0 0 cm /Im0 Do Q"},
      // An image of unknown size is placed in a unit square.
      {0, 0, "[0 0 1 1]", "q 1 0 0 1 0 0 cm /Im0 Do Q"},
  };
  for (const Case& c : cases) {
    // The two widgets differ on purpose: the first has its MK in a separate object 30 with a TP of
    // its own, the second has a direct MK without TP.
    cos::Document doc = fill_form(
        {"<< /FT /Btn /Ff 65536 /T (img) /Kids [11 0 R 12 0 R] >>", widget("/Parent 10 0 R /MK 30 0 R"),
         widget("/Parent 10 0 R /MK << /CA (Pick) >>", "[0 0 100 20]")},
        {10}, {11, 12}, "", {{30, "<< /TP 0 /CA (Photo) >>"}, {31, "<< /Type /XObject /Subtype /Image >>"}});
    ASSERT_EQ(error_text(set_field_image(doc, "img", {31, 0}, c.width, c.height)), "<ok>") << c.bbox;

    const cos::Dictionary first = dict_at(doc, 11);
    const cos::Dictionary* mk = first.get("MK")->as_dictionary();
    ASSERT_TRUE(mk) << "MK is made direct";
    // A layout the widget gives is kept; the others show the icon alone.
    EXPECT_EQ(written(mk->get("TP")), "0");
    EXPECT_EQ(written(dict_at(doc, 12).get("MK")->as_dictionary()->get("TP")), "1");
    const cos::Object* icon = mk->get("I");
    ASSERT_TRUE(icon && icon->as_reference());
    // Both widgets refer to the same icon object, so the image is wrapped once for the field.
    EXPECT_EQ(written(dict_at(doc, 12).get("MK")->as_dictionary()->get("I")), written(*icon));

    const cos::ObjectPtr form = doc.resolve(*icon);
    ASSERT_TRUE(form->as_stream());
    EXPECT_EQ(written(form->as_stream()->dict.get("BBox")), c.bbox);
    EXPECT_EQ(written(form->as_stream()->dict.get("Matrix")), "<none>");
    // The icon refers to the image as object 31 and doesn't copy it.
    EXPECT_EQ(written(form->as_stream()->dict.get("Resources")), "<</XObject <</Im0 31 0 R>>>>");
    EXPECT_EQ(stream_content(doc, icon), c.content);

    // Both widgets are drawn with the icon; the icon-only one without its caption.
    EXPECT_NE(normal_content(doc, 11).find("/Icon Do Q\nBT"), std::string::npos) << normal_content(doc, 11);
    EXPECT_NE(normal_content(doc, 12).find("/Icon Do Q\n"), std::string::npos);
    EXPECT_EQ(normal_content(doc, 12).find("(Pick)"), std::string::npos);
  }
}

TEST(SetFieldImage, OnlyButtons) {
  cos::Document doc = fill_form({widget("/FT /Tx /T (t)")});
  // Both refusals come before the icon is created, so the next object number stays where it was.
  const std::uint32_t before = doc.next_number;
  EXPECT_EQ(error_text(set_field_image(doc, "t", {9, 0}, 1, 1)), "t is not a button or image field");
  EXPECT_EQ(error_text(set_field_image(doc, "x", {9, 0}, 1, 1)), "there is no field named \"x\"");
  EXPECT_EQ(doc.next_number, before);
}

TEST(FieldCheckStyle, FromTheFirstWidget) {
  struct Case {
    std::vector<std::string> objects;
    CheckStyle style;
  };
  // Without a caption in /MK /CA the kind decides: check for a check box, circle for a radio
  // button. A caption counts when it is one known character, so "8" gives a cross but "88" falls
  // back to the check.
  const Case cases[] = {
      {{widget("/FT /Btn /T (c)")}, CheckStyle::Check},
      {{widget("/FT /Btn /Ff 49152 /T (r)")}, CheckStyle::Circle},
      {{widget("/FT /Btn /T (c) /MK << /CA (8) >>")}, CheckStyle::Cross},
      {{widget("/FT /Btn /Ff 49152 /T (r) /MK << /CA (H) >>")}, CheckStyle::Star},
      {{widget("/FT /Btn /T (c) /MK << /CA (88) >>")}, CheckStyle::Check},
      // The first widget decides.
      {{"<< /FT /Btn /Ff 49152 /T (r) /Kids [11 0 R 12 0 R] >>", widget("/Parent 10 0 R /MK << /CA (n) >>"),
        widget("/Parent 10 0 R /MK << /CA (u) >>")},
       CheckStyle::Square},
  };
  for (const Case& c : cases) {
    const cos::Document doc =
        c.objects.size() > 1 ? fill_form(c.objects, {10}, {11, 12}) : fill_form(c.objects);
    const Field field = read_form(doc).fields.at(0);
    EXPECT_EQ(field_check_style(doc, field), c.style) << c.objects.front();
  }
  // With no widget to ask, the style comes from the field's kind alone.
  Field no_widgets;
  no_widgets.kind = FieldKind::Radio;
  EXPECT_EQ(field_check_style(fill_form({}), no_widgets), CheckStyle::Circle);
}

}  // namespace
}  // namespace vexa::forms::author
