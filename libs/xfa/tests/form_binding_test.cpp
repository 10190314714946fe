/*
 * Checks how the data of an XFA form is bound to a list of field slots. Each test opens a PDF
 * built from a piece of data, passes the slots to apply_to_form and compares the values it
 * returns, which come in slot order. A slot without data gives no entry.
 */
#include <gtest/gtest.h>

#include "xfa/data/values/binding.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/packets.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::form_pdf;
using testing::open_pdf;

// Item and pin sit inside row, although their slots give just the bare name. The blanks show what
// gets trimmed: text keeps them, while checks and choices don't.
const char* const kData =
    "<form1><name> Ann </name><row><item>apple</item><pin>secret</pin></row><agree> Yes </agree>"
    "<when>20240305</when><choice> b </choice><go>press</go></form1>";

// The last two slots must never appear in a result: go has data but is marked Skip, and
// form1.missing has none.
std::vector<FieldSlot> slots() {
  return {
      {"name", SlotKind::Text, false, std::nullopt, {7, 0}},
      {"item", SlotKind::Text, false, std::nullopt, {8, 0}},
      {"pin", SlotKind::Text, false, std::nullopt, {9, 0}},
      {"agree", SlotKind::Check, false, std::nullopt, {10, 0}},
      {"when", SlotKind::Text, false, std::nullopt, {11, 0}},
      {"choice", SlotKind::Radio, false, std::nullopt, {12, 0}},
      {"go", SlotKind::Skip, false, std::nullopt, {13, 0}},
      {"form1.missing", SlotKind::Text, false, std::nullopt, {100, 0}},
  };
}

DataValue text(std::string value) { return DataValue{DataValue::Text{std::move(value)}}; }

TEST(FormBindingTest, BindsEveryValueToItsField) {
  const cos::Document document = open_pdf(form_pdf(kData));
  const std::vector<BoundValue> expected = {
      {"name", text(" Ann ")},      {"item", text("apple")},
      {"pin", text("secret")},      {"agree", DataValue{DataValue::Check{true}}},
      {"when", text("03/05/2024")}, {"choice", DataValue{DataValue::Choice{"b"}}},
  };
  // Passing no template must give the same result as passing the one read from the same document.
  EXPECT_EQ(apply_to_form(document, nullptr, slots()), expected);
  const auto form = read_template(document);
  ASSERT_TRUE(form);
  EXPECT_EQ(apply_to_form(document, &*form, slots()), expected);
}

// An empty name element still binds an empty text, while a blank choice binds a choice with
// nothing selected. The three value children of item are trimmed, the empty one is dropped and the
// rest joined by a line feed: x, nothing, y gives two lines. The date soon can't be read and stays
// as it is.
TEST(FormBindingTest, BindsEmptyAndUnusualData) {
  const cos::Document document =
      open_pdf(form_pdf("<form1><name/><agree>1</agree><when>soon</when><choice>  </choice>"
                        "<row><item><value> x </value><value/><value>y</value></item></row></form1>"));
  const std::vector<BoundValue> expected = {
      {"name", text("")},
      {"item", text("x\ny")},
      {"agree", DataValue{DataValue::Check{false}}},
      {"when", text("soon")},
      {"choice", DataValue{DataValue::Choice{std::nullopt}}},
  };
  EXPECT_EQ(apply_to_form(document, nullptr, slots()), expected);
}

TEST(FormBindingTest, FallsBackToTheKeysOwnSegmentsWithoutATemplate) {
  // A template that does not read: the area's segment stays in the path,
  // and the date is not read with the bind picture first.
  const cos::Document document = open_pdf(form_pdf(
      "<form1><a1><name>in area</name></a1><name>top</name><when>2024-03-05</when></form1>", "<template/>"));
  const auto bound = apply_to_form(document, nullptr, slots());
  // Two name nodes exist but there is one slot for them; it takes the first, inside a1.
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0], (BoundValue{"name", text("in area")}));
  EXPECT_EQ(bound[1], (BoundValue{"when", text("03/05/2024")}));
  // No datasets at all: nothing.
  const cos::Document bare = open_pdf(testing::xfa_pdf({{"template", testing::kFormTemplate, ""}}));
  EXPECT_TRUE(apply_to_form(bare, nullptr, slots()).empty());
}

}  // namespace
}  // namespace vexa::xfa::data
