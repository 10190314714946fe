// The fields of a form as the XFA data binding reads them, and the date
// text an XFA date field's picture makes of a value typed in another of
// its patterns.
#include "engine/xfa/xfa_field_values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/pdf_builder.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine::forms {
namespace {

using testing::shared;
using xfa::data::SlotKind;
namespace value = vexa::forms::value;

cos::Document open_pdf(const std::string& bytes) {
  auto opened = cos::Document::open(shared(bytes));
  if (!opened) throw std::runtime_error(opened.error().fmt());
  return std::move(*opened);
}

// One page of fields of every kind, each with the value in its name: a
// text field, an empty text field, a list box holding "a" and "b", a
// check box on and one off, a radio group without a value and one on "L",
// a push button and a signature field.
std::string every_kind_form() {
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget " + body + " /P 3 0 R /DA (/Helv 10 Tf 0 g) >>";
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R "
      "11 0 R 12 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R "
      "10 0 R 11 0 R 12 0 R] >>",
      widget("/FT /Tx /T (text) /V (Ann) /Rect [50 740 250 760]"),
      widget("/FT /Tx /T (empty) /Rect [50 710 250 730]"),
      widget("/FT /Ch /Ff 2097152 /T (list) /Opt [(a) (b) (c)] /V [(a) (b)] /Rect [50 650 250 700]"),
      widget(
          "/FT /Btn /T (on) /V /Yes /AS /Yes /Rect [50 620 62 632] /AP << /N << /Yes 13 0 R /Off 13 0 R >> "
          ">>"),
      widget("/FT /Btn /T (off) /V /Off /AS /Off /Rect [70 620 82 632] /AP << /N << /Yes 13 0 R /Off 13 0 R "
             ">> >>"),
      widget(
          "/FT /Btn /Ff 49152 /T (unset) /AS /Off /Rect [50 590 62 602] /AP << /N << /S 13 0 R /Off 13 0 R "
          ">> >>"),
      widget("/FT /Btn /Ff 49152 /T (radio) /V /L /AS /L /Rect [70 590 82 602] /AP << /N << /L 13 0 R /Off "
             "13 0 R >> >>"),
      widget("/FT /Btn /Ff 65536 /T (push) /Rect [50 560 100 580]"),
      widget("/FT /Sig /T (sign) /Rect [50 520 200 550]"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
  });
}

TEST(XfaFieldValuesTest, DescribesEveryKindOfFieldInFormOrder) {
  const cos::Document model = open_pdf(every_kind_form());
  struct Expected {
    std::string name;
    SlotKind kind;
    bool selected;
    std::optional<std::string> value;
    std::uint32_t object;
  };
  const Expected expected[] = {
      {"text", SlotKind::Text, false, "Ann", 4},         {"empty", SlotKind::Text, false, "", 5},
      {"list", SlotKind::Text, false, "a\nb", 6},        {"on", SlotKind::Check, true, std::nullopt, 7},
      {"off", SlotKind::Check, false, std::nullopt, 8},  {"unset", SlotKind::Radio, false, std::nullopt, 9},
      {"radio", SlotKind::Radio, false, "L", 10},        {"push", SlotKind::Skip, false, std::nullopt, 11},
      {"sign", SlotKind::Skip, false, std::nullopt, 12},
  };
  const std::vector<FieldValueRecord> records = field_values(model);
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(records[i].name, expected[i].name);
    EXPECT_EQ(records[i].kind, expected[i].kind);
    EXPECT_EQ(records[i].checked, expected[i].selected);
    EXPECT_EQ(records[i].value, expected[i].value);
    EXPECT_EQ(records[i].object, (cos::ObjectId{expected[i].object, 0}));
  }

  const cos::Document bare = open_pdf(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  }));
  EXPECT_TRUE(field_values(bare).empty());
}

// The script form with a date field `due` whose edit picture takes
// month/day/year first and year-month-day as its other pattern.
constexpr std::string_view kDueField =
    "<field name=\"due\" w=\"100pt\" h=\"20pt\"><ui><dateTimeEdit/>"
    "<picture>date{MM/DD/YYYY}|date{YYYY-MM-DD}</picture></ui></field>";

// The fully qualified name of the field laid out at the SOM path.
std::string field_at(const cos::Document& model, std::string_view som) {
  const xfa::FieldSomMap map = xfa::field_som_map(model);
  const auto found = map.find(std::string(som));
  if (found == map.end()) throw std::runtime_error("no field at " + std::string(som));
  return found->second;
}

TEST(XfaFieldValuesTest, RewritesADateTypedInAnotherPatternOfTheFieldsPicture) {
  const test::ScriptForm form = test::laid_out_script_form(test::kScriptFormData, kDueField);
  const std::string due = field_at(form.document, "form1[0].due[0]");
  const std::string name = field_at(form.document, test::kNamePath);
  struct Case {
    std::string field;
    vexa::forms::FieldValue value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {due, value::Text{"2024-03-05"}, "03/05/2024"},
      // Already in the first pattern, or in none of them.
      {due, value::Text{"03/05/2024"}, std::nullopt},
      {due, value::Text{"soon"}, std::nullopt},
      // Only text values are dates.
      {due, value::Choice{{"2024-03-05"}}, std::nullopt},
      {due, value::Check{true}, std::nullopt},
      // A field that is no date field, and a name no SOM path maps to.
      {name, value::Text{"2024-03-05"}, std::nullopt},
      {"form1[0].nothing[0]", value::Text{"2024-03-05"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " " + vexa::forms::value_text(c.value));
    EXPECT_EQ(xfa_date_text(form.document, nullptr, c.field, c.value), c.text);
    EXPECT_EQ(xfa_date_text(form.document, form.form.get(), c.field, c.value), c.text);
  }

  // The template the edit holds decides over the document's: in the
  // fixture's own template there is no date field `due`.
  const test::ScriptForm plain = test::laid_out_script_form();
  EXPECT_EQ(xfa_date_text(form.document, plain.form.get(), due, value::Text{"2024-03-05"}), std::nullopt);
}

}  // namespace
}  // namespace vexa::engine::forms
