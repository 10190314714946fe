/*
 * Checks the two directions between XFA data and form fields: apply_to_form turns the data into
 * typed values per field, and values_from_fields turns field states back into data text with a
 * path. refresh_from_document covers the way back as one step and writes the result into the
 * document. The tests share one list of slots and address its entries by index. The remaining
 * tests store a picture as Base64 in the data and check the encoder itself.
 */
#include <gtest/gtest.h>

#include "xfa/data/values/binding.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::form_pdf;
using testing::open_pdf;

// The spaces around Ann, Yes and b are deliberate: text keeps them, while the check box and the
// radio value are matched without them.
const char* const kData =
    "<form1><name> Ann </name><row><item>apple</item><pin>secret</pin></row><agree> Yes </agree>"
    "<when>20240305</when><choice> b </choice><go>press</go></form1>";

// The order matters, because tests fill these by index: 0 name, 1 item, 2 pin, 3 agree, 4 when, 5
// choice. The Skip slot must yield no value in either direction, and form1.missing has no node in
// the data.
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

// Results follow the order of the slots. The button and the missing field give no entry, and the
// date 20240305 is shown as 03/05/2024. Passing no template has to give the same values as passing
// the one read from the document.
TEST(FormBindingTest, BindsEveryValueToItsField) {
  const cos::Document document = open_pdf(form_pdf(kData));
  const std::vector<BoundValue> expected = {
      {"name", text(" Ann ")},      {"item", text("apple")},
      {"pin", text("secret")},      {"agree", DataValue{DataValue::Check{true}}},
      {"when", text("03/05/2024")}, {"choice", DataValue{DataValue::Choice{"b"}}},
  };
  EXPECT_EQ(apply_to_form(document, nullptr, slots()), expected);
  const auto form = read_template(document);
  ASSERT_TRUE(form);
  EXPECT_EQ(apply_to_form(document, &*form, slots()), expected);
}

// An empty node still binds as empty text, but a field without a node, such as pin, gives no
// entry. Several value children are trimmed, empty ones dropped and the rest joined by line
// breaks: " x ", "" and "y" become "x\ny". The box is off for "1", a blank choice means no option,
// and "soon" stays as it is because it is no date.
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
  // Slots whose path finds nothing in the data are left out, so just name and when remain of the
  // eight.
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0], (BoundValue{"name", text("in area")}));
  EXPECT_EQ(bound[1], (BoundValue{"when", text("03/05/2024")}));
  // No datasets at all: nothing.
  const cos::Document bare = open_pdf(testing::xfa_pdf({{"template", testing::kFormTemplate, ""}}));
  EXPECT_TRUE(apply_to_form(bare, nullptr, slots()).empty());
}

// Each slot except the button yields one value, with the path in the data rather than in the
// template: a1 is part of the field's name but not of its path. Slots without a value, such as
// pin, come back as empty text.
TEST(FormBindingTest, TurnsFieldValuesBackIntoData) {
  const cos::Document document = open_pdf(form_pdf(kData));
  const auto form = read_template(document);
  ASSERT_TRUE(form);
  std::vector<FieldSlot> filled = slots();
  filled[0].value = "Bob";
  filled[1].value = std::nullopt;
  filled[3].checked = true;
  filled[4].value = "03/06/2024";
  filled[5].value = "a";
  // With the template the date goes back to 20240306 and the radio state "a" to its data value
  // "1". Without it, as below, the date becomes 2024-03-06.
  const std::vector<FieldValue> values = values_from_fields(document, filled, &*form);
  const std::vector<FieldValue> expected = {
      {"form1[0].a1[0].name[0]", {{"form1", 0}, {"name", 0}}, "Bob", false},
      {"form1[0].row[0].item[0]", {{"form1", 0}, {"row", 0}, {"item", 0}}, "", false},
      {"form1[0].row[0].pin[0]", {{"form1", 0}, {"row", 0}, {"pin", 0}}, "", false},
      {"form1[0].agree[0]", {{"form1", 0}, {"agree", 0}}, "Yes", false},
      {"form1[0].when[0]", {{"form1", 0}, {"when", 0}}, "20240306", false},
      {"form1[0].choice[0]", {{"form1", 0}, {"choice", 0}}, "1", false},
      {"form1.missing", {{"form1", 0}, {"missing", 0}}, "", false},
  };
  // Eight slots give seven values, as go is skipped. Indexes 0 to 5 still match the slots, which
  // the checks below rely on.
  EXPECT_EQ(values, expected);

  // Radio: a state without SVOn is written as it is, Off and nothing as
  // empty; an unchecked box writes its off value; a date without a
  // template goes back to year-month-day, a non-date unchanged.
  filled[5].value = "b";
  filled[3].checked = false;
  EXPECT_EQ(values_from_fields(document, filled, nullptr)[5].value, "b");
  EXPECT_EQ(values_from_fields(document, filled, nullptr)[3].value, "No");
  EXPECT_EQ(values_from_fields(document, filled, nullptr)[4].value, "2024-03-06");
  filled[4].value = "next week";
  EXPECT_EQ(values_from_fields(document, filled, nullptr)[4].value, "next week");
  for (auto state : {std::optional<std::string>{"Off"}, std::optional<std::string>{}}) {
    filled[5].value = state;
    EXPECT_EQ(values_from_fields(document, filled, nullptr)[5].value, "");
  }
}

TEST(FormBindingTest, WritesChangedValuesOnlyIntoTheirBytes) {
  cos::Document document = open_pdf(form_pdf(kData));
  const std::string before = read_datasets_text(document).value().value();
  std::vector<FieldSlot> filled = slots();
  // Slots left unset would turn into empty values and wipe the data, so they are first filled with
  // what is bound. The binding runs once, before the loop starts, so changing the slots inside it
  // has no effect on the values being walked.
  for (const auto& bound : apply_to_form(document, nullptr, filled)) {
    // Start from what the data holds, then change two values.
    for (auto& slot : filled) {
      if (slot.name != bound.name) continue;
      if (const auto* t = std::get_if<DataValue::Text>(&bound.value.value)) slot.value = t->text;
      if (const auto* c = std::get_if<DataValue::Check>(&bound.value.value)) slot.checked = c->on;
      if (const auto* r = std::get_if<DataValue::Choice>(&bound.value.value)) slot.value = r->option;
    }
  }
  filled[1].value = "pear";
  filled[4].value = "12/31/2025";
  // No template is passed, yet the date must be written as 20251231, in the form it had in the
  // data.
  auto outcome = refresh_from_document(document, nullptr, filled, std::nullopt);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->written) << fmt::format("{}", fmt::join(outcome->notices, "; "));
  const std::string after = read_datasets_text(document).value().value();
  // The expected text is the old one with single spots replaced, so any other changed byte fails
  // the test. That includes the spaces around Ann and a node for form1.missing, which must not be
  // added.
  std::string expected = before;
  expected.replace(expected.find("apple"), 5, "pear");
  expected.replace(expected.find("20240305"), 8, "20251231");
  // Only the check box's " Yes " and the radio's " b " are rewritten as
  // well, to the values the fields show.
  expected.replace(expected.find(" Yes "), 5, "Yes");
  expected.replace(expected.find(" b "), 3, "b");
  EXPECT_EQ(after, expected);
}

TEST(FormBindingTest, StoresPicturesAsBase64) {
  cos::Document document = open_pdf(form_pdf("<form1><row/></form1>"));
  const std::string png = "\x89PNG\r\n\x1a\n";
  const som::Path path = {{"form1", 0}, {"logo", 0}};
  // The logo node does not exist yet and is added after row. The content type loses its semicolon,
  // space and equals sign before it is stored as an attribute.
  auto outcome = set_picture(document, path, "image/png; charset=x", cos::as_bytes(png), std::nullopt);
  ASSERT_TRUE(outcome && outcome->written);
  EXPECT_EQ(read_datasets_text(document).value(),
            testing::datasets_packet(
                "<form1><row/><logo xfa:contentType=\"image/pngcharsetx\">iVBORw0KGgo=</logo></form1>"));
  // An empty path names no node to hold the picture, so the call fails instead of writing.
  EXPECT_EQ(set_picture(document, {}, "image/png", {}, std::nullopt).error().fmt(),
            "the XFA template could not be read: a picture needs a data path");
  const std::string big(kMaxPictureBytes + 1, 'x');
  EXPECT_EQ(set_picture(document, path, "image/png", cos::as_bytes(big), std::nullopt).error().fmt(),
            "the picture is larger than 8 MB");
  // The limit itself is allowed; one byte more is refused above.
  const std::string exact(kMaxPictureBytes, 'x');
  EXPECT_TRUE(set_picture(document, path, "image/png", cos::as_bytes(exact), std::nullopt)->written);
}

TEST(FormBindingTest, EncodesBase64) {
  // One leftover byte gives two padding signs, two give one, and a full group of three gives none.
  // The last case has bytes above 7F and yields "/", so it also fails if bytes are handled as
  // signed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE\xFD", "//79"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_base64(cos::as_bytes(in)), out);
}

}  // namespace
}  // namespace vexa::xfa::data
