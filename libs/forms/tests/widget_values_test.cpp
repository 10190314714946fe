#include "forms/fields/widget_values.hpp"

#include <gtest/gtest.h>

#include "forms/tests/fill_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::fill_form;
using testing::key_at;
using testing::normal_content;
using testing::widget;

// 10 a text field with two widgets (12 already holding the value), 13 a
// parent whose value its merged child 14 inherits, 15 a push button, 16 a
// radio group with widget 17, 18 a text field without a value.
cos::Document inherited_values_form() {
  return fill_form({"<< /FT /Tx /T (name) /V (Ada) /Kids [11 0 R 12 0 R] >>", widget("/Parent 10 0 R"),
                    widget("/Parent 10 0 R /V (Ada)", "[50 600 250 620]"),
                    "<< /FT /Tx /T (group) /V (Bob) /Kids [14 0 R] >>",
                    widget("/Parent 13 0 R /T (inner)", "[50 500 250 520]"),
                    widget("/FT /Btn /T (Go) /Ff 65536", "[0 90 50 110]"),
                    "<< /FT /Btn /T (R) /Ff 49152 /V /a /Kids [17 0 R] >>",
                    widget("/Parent 16 0 R /AS /a /AP << /N << /a << >> /Off << >> >> >>", "[60 0 80 20]"),
                    widget("/FT /Tx /T (empty)", "[50 400 250 420]")},
                   {10, 13, 15, 16, 18}, {11, 12, 14, 15, 17, 18});
}

TEST(WidgetValues, EveryWidgetObjectHoldsItsFieldsValue) {
  cos::Document doc = inherited_values_form();
  ASSERT_TRUE(set_widget_values(doc));

  const std::pair<std::uint32_t, std::string_view> expected[] = {{10, "(Ada)"},  {11, "(Ada)"}, {12, "(Ada)"},
                                                                 {14, "(Bob)"},  {16, "/a"},    {17, "/a"},
                                                                 {15, "<none>"}, {18, "<none>"}};
  for (const auto& [object, value] : expected) EXPECT_EQ(key_at(doc, object, "V"), value) << object;
  // Text widgets are drawn from the value; the radio widget keeps its state.
  EXPECT_NE(normal_content(doc, 11).find("(Ada) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc, 14).find("(Bob) Tj"), std::string::npos);
  EXPECT_EQ(key_at(doc, 17, "AS"), "/a");
  EXPECT_EQ(key_at(doc, 15, "AP"), "<none>");

  // Once every value is in place a second run stores nothing.
  const cos::Document first = doc;
  ASSERT_TRUE(set_widget_values(doc));
  std::vector<std::uint32_t> stored;
  doc.overlay().differences(first.overlay(), stored);
  EXPECT_TRUE(stored.empty());
}

// A widget that the file's author drew for the field's value keeps that
// drawing; one without a drawing, or drawn for a value of its own that is
// not the field's, is drawn again.
TEST(WidgetValues, OnlyWidgetsWhoseDrawingMayNotShowTheValueAreDrawnAgain) {
  cos::Document doc = fill_form(
      {"<< /FT /Tx /T (kept) /V (Ada) /Kids [11 0 R] >>", widget("/Parent 10 0 R /AP << /N 30 0 R >>"),
       "<< /FT /Tx /T (stale) /V (Cy) /Kids [13 0 R] >>",
       widget("/Parent 12 0 R /V (Bob) /AP << /N 31 0 R >>", "[50 600 250 620]"),
       "<< /FT /Tx /T (bare) /V (Di) /Kids [15 0 R] >>", widget("/Parent 14 0 R", "[50 500 250 520]")},
      {10, 12, 14}, {11, 13, 15});
  const auto drawing = [](std::string_view text) {
    return cos::Object::stream(cos::Stream::flate(
        vexa::testing::objects::parse_dict("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>"),
        cos::as_bytes(text)));
  };
  doc.set_object(30, 0, drawing("(Authored Ada) Tj"));
  doc.set_object(31, 0, drawing("(Old Bob) Tj"));
  ASSERT_TRUE(set_widget_values(doc));
  for (const auto& [object, value] :
       std::vector<std::pair<std::uint32_t, std::string_view>>{{11, "(Ada)"}, {13, "(Cy)"}, {15, "(Di)"}})
    EXPECT_EQ(key_at(doc, object, "V"), value) << object;
  EXPECT_NE(normal_content(doc, 11).find("(Authored Ada) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc, 13).find("(Cy) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc, 15).find("(Di) Tj"), std::string::npos);
}

// A widget without a value of its own whose drawing shows another text
// than the field's value (the file came in with a stale drawing) is drawn
// again, so that the value the save writes onto it is the one it shows; a
// drawing that shows the value, even split over several strings or lines,
// with other spaces, or with "?" for a character its font lacks, is kept,
// and so is one whose text cannot be read or whose field formats its value.
TEST(WidgetValues, AWidgetDrawnForAnotherTextIsDrawnAgain) {
  struct Case {
    std::string_view name;
    std::string_view value;      // the field's /V as written
    std::string_view entries;    // more entries of the field
    std::string_view resources;  // of the widget's normal appearance
    std::string_view drawing;    // its content
    bool kept;
  };
  constexpr std::string_view helv = "/Font << /Helv 9 0 R >>";
  const Case cases[] = {
      {"stale", "(New)", "", helv, "/Tx BMC BT /Helv 12 Tf 2 5 Td (Old) Tj ET EMC", false},
      {"shown", "(New)", "", helv, "/Tx BMC BT /Helv 12 Tf 2 5 Td (New) Tj ET EMC", true},
      {"split", "(New York)", "/Ff 4096", helv,
       "BT /Helv 9 Tf 2 12 Td [(N) 20 (ew)] TJ 0 -10 Td (Y) Tj (ork) ' ET", true},
      {"a stale prefix", "(New York)", "", helv, "BT /Helv 12 Tf 2 5 Td (New) Tj ET", false},
      {"no-break space and a control code", "(abc potato\\026)", "", helv,
       "BT /Helv 12 Tf (abc\\240potato) Tj ET", true},
      {"a mark for a missing character", "<FEFF006103C00062>", "", helv, "BT /Helv 12 Tf (a?b) Tj ET", true},
      // A drawing without text was made for no value and is kept, as viewers
      // that draw the form themselves rely on.
      {"no text", "(New)", "", helv, "0 0 1 rg 0 0 200 20 re f", true},
      {"font of the form only", "(New)", "", "", "BT /Helv 12 Tf (Old) Tj ET", false},
      {"font nowhere", "(New)", "", helv, "BT /Nowhere 12 Tf (Old) Tj ET", true},
      {"no font set", "(New)", "", helv, "BT (Old) Tj ET", true},
      {"nested", "(New)", "", "/XObject << /Inner 31 0 R >>", "/Inner Do", false},
      {"an image", "(New)", "", "/XObject << /Im 32 0 R >>", "q 200 0 0 20 0 0 cm /Im Do Q", true},
      {"formatted", "(1234)",
       R"(/AA << /F << /S /JavaScript /JS (AFNumber_Format\(2, 0, 0, 0, "$", true\);) >> >>)", helv,
       "BT /Helv 12 Tf ($1,234.00) Tj ET", true},
  };
  const auto form_xobject = [](std::string_view resources, std::string_view content) {
    return cos::Object::stream(cos::Stream::flate(
        vexa::testing::objects::parse_dict(fmt::format(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << {} >> >>", resources)),
        cos::as_bytes(content)));
  };
  for (const Case& c : cases) {
    cos::Document doc =
        fill_form({fmt::format("<< /FT /Tx /T (f) /V {} /Kids [11 0 R] {} >>", c.value, c.entries),
                   widget("/Parent 10 0 R /AP << /N 30 0 R >>")},
                  {10}, {11});
    doc.set_object(30, 0, form_xobject(c.resources, c.drawing));
    doc.set_object(31, 0, form_xobject(helv, "BT /Helv 12 Tf (Old) Tj ET"));
    doc.set_object(
        32, 0,
        cos::Object::stream(cos::Stream::flate(
            vexa::testing::objects::parse_dict("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                               "/ColorSpace /DeviceGray /BitsPerComponent 8 >>"),
            cos::as_bytes("\x80"))));
    ASSERT_TRUE(set_widget_values(doc)) << c.name;
    EXPECT_EQ(key_at(doc, 11, "V"), c.value) << c.name;
    const std::string shown = normal_content(doc, 11);
    if (c.kept) {
      EXPECT_EQ(shown, c.drawing) << c.name;
    } else {
      EXPECT_NE(shown.find(fmt::format("{} Tj", c.value)), std::string::npos) << c.name << ": " << shown;
    }
  }
}

// A widget that an earlier save left holding the field's value beside a
// stale drawing is drawn again; a field that is its own widget, onto which
// no value is written, keeps the drawing it came with.
TEST(WidgetValues, OnlyWidgetsOfTheirOwnAreJudgedByTheirDrawingsText) {
  cos::Document doc =
      fill_form({"<< /FT /Tx /T (left) /V (New) /Kids [11 0 R] >>",
                 widget("/Parent 10 0 R /V (New) /AP << /N 30 0 R >>"),
                 widget("/FT /Tx /T (merged) /V (New) /AP << /N 30 0 R >>", "[50 600 250 620]")},
                {10, 12}, {11, 12});
  constexpr std::string_view stale = "BT /Helv 12 Tf (Old) Tj ET";
  doc.set_object(30, 0,
                 cos::Object::stream(cos::Stream::flate(
                     vexa::testing::objects::parse_dict("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] "
                                                        "/Resources << /Font << /Helv 9 0 R >> >> >>"),
                     cos::as_bytes(stale))));
  ASSERT_TRUE(set_widget_values(doc));
  EXPECT_NE(normal_content(doc, 11).find("(New) Tj"), std::string::npos) << normal_content(doc, 11);
  EXPECT_EQ(normal_content(doc, 12), stale);
}

TEST(WidgetValues, ADocumentWithoutAFormIsLeftAlone) {
  cos::Document doc = vexa::testing::objects::document(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  const cos::Document before = doc;
  ASSERT_TRUE(set_widget_values(doc));
  std::vector<std::uint32_t> stored;
  doc.overlay().differences(before.overlay(), stored);
  EXPECT_TRUE(stored.empty());
}

}  // namespace
}  // namespace vexa::forms
