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
  cos::Document doc = fill_form({"<< /FT /Tx /T (kept) /V (Ada) /Kids [11 0 R] >>",
                                 widget("/Parent 10 0 R /AP << /N 30 0 R >>"),
                                 "<< /FT /Tx /T (stale) /V (Cy) /Kids [13 0 R] >>",
                                 widget("/Parent 12 0 R /V (Bob) /AP << /N 31 0 R >>", "[50 600 250 620]"),
                                 "<< /FT /Tx /T (bare) /V (Di) /Kids [15 0 R] >>",
                                 widget("/Parent 14 0 R", "[50 500 250 520]")},
                                {10, 12, 14}, {11, 13, 15});
  const auto drawing = [](std::string_view text) {
    return cos::Object::stream(cos::Stream::flate(
        vexa::testing::objects::parse_dict("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>"),
        cos::as_bytes(text)));
  };
  doc.set_object(30, 0, drawing("(Authored Ada) Tj"));
  doc.set_object(31, 0, drawing("(Old Bob) Tj"));
  ASSERT_TRUE(set_widget_values(doc));
  for (const auto& [object, value] : std::vector<std::pair<std::uint32_t, std::string_view>>{
           {11, "(Ada)"}, {13, "(Cy)"}, {15, "(Di)"}})
    EXPECT_EQ(key_at(doc, object, "V"), value) << object;
  EXPECT_NE(normal_content(doc, 11).find("(Authored Ada) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc, 13).find("(Cy) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc, 15).find("(Di) Tj"), std::string::npos);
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
