/*
 * Tests the helpers that tie data values to form fields: whether a value switches a check box on,
 * what is read from a field's private keys and format script, which bind pictures give a numeric
 * date, and whether a form node holds scripts. The document tests build a small PDF in memory and
 * address its objects by number, while the others build model nodes directly.
 */
#include <gtest/gtest.h>

#include "testing/pdf_builder.hpp"
#include "xfa/data/dates/pictures.hpp"
#include "xfa/data/values/binding.hpp"

namespace vexa::xfa::data {
namespace {

// The objects are numbered from 1 in list order, so the references inside the strings and the ids
// in the checks depend on that order.
cos::Document open(const std::vector<std::string>& objects) {
  auto document = cos::Document::open(vexa::testing::shared(vexa::testing::make_pdf(objects)));
  EXPECT_TRUE(document);
  return std::move(*document);
}

TEST(DataBindingTest, TellsOnValues) {
  struct Case {
    std::string_view value;
    std::string_view on;
    bool result;
  };
  // With an on item given, the value must match it, so "TRUE" is not on for "1". With an empty or
  // blank one, other text is on unless it is blank or an off word such as "No", in any case shown
  // here. An exact match comes first: "0" is on for the item "0".
  const Case cases[] = {
      {" Yes ", "Yes", true}, {"1", "Yes", false}, {"", "Yes", false}, {"1", "1", true},
      {"TRUE", "1", false},   {"x", "1", false},   {"0", "1", false},  {"off", "1", false},
      {"yes", "", true},      {"x", "  ", true},   {"No", "", false},  {"OFF", "", false},
      {"False", "", false},   {"   ", "", false},  {"0", "0", true},   {" on", " on", true},
      // An on item written with blanks around it (" x ", or an indented
      // "\n  1\n") is on for its own text and for that text trimmed.
      {" x ", " x ", true},   {"x", " x ", true},  {"1", "\n  1\n", true}, {"0", " x ", false},
      {"xx", " x ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_on(c.value, c.on), c.result) << c.value << "|" << c.on;
}

TEST(DataBindingTest, ReadsCheckItemsSomKeysAndDatePictures) {
  const cos::Document document = open({
      "<< /Type /Catalog >>",
      "<< /SVItems [(Yes) 5 (No)] /SVSom (form1[0].c[0]) /T (c) >>",
      "<< /SVItems [(On)] /SVSom 7 0 R >>",
      "<< /SVItems 8 0 R >>",
      "<< /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >> >>",
      "<< /AA << /F 9 0 R >> >>",
      "(form1[0].ref[0])",
      "[1 2]",
      "<< /JS (AFDate_FormatEx\\('mm/dd'\\);) >>",
  });
  // The strings count and the number 5 between them is skipped, which makes "No" the off item.
  EXPECT_EQ(check_items(document, {2, 0}), (std::pair<std::string, std::string>{"Yes", "No"}));
  EXPECT_EQ(check_items(document, {3, 0}), (std::pair<std::string, std::string>{"On", ""}));
  // Object 4 refers to an array without strings and object 40 does not exist; both fall back to
  // "1" and an empty off item.
  EXPECT_EQ(check_items(document, {4, 0}), (std::pair<std::string, std::string>{"1", ""}));
  EXPECT_EQ(check_items(document, {40, 0}), (std::pair<std::string, std::string>{"1", ""}));

  EXPECT_EQ(field_som_key(document, FieldSlot{"c", SlotKind::Check, false, {}, {2, 0}}), "form1[0].c[0]");
  // The key is itself a reference here, to the string in object 7; the next slot has no SVSom and
  // falls back to its name.
  EXPECT_EQ(field_som_key(document, FieldSlot{"r", SlotKind::Text, false, {}, {3, 0}}), "form1[0].ref[0]");
  EXPECT_EQ(field_som_key(document, FieldSlot{"plain", SlotKind::Text, false, {}, {4, 0}}), "plain");

  EXPECT_EQ(field_date_picture(document, {5, 0}), "mm/dd/yyyy");
  EXPECT_EQ(field_date_picture(document, {6, 0}), std::nullopt);  // single quotes
  EXPECT_EQ(field_date_picture(document, {2, 0}), std::nullopt);
}

TEST(DataBindingTest, ReadsBindPicturesWithNumericDates) {
  Field field;
  EXPECT_EQ(dates::bind_date_picture(field), std::nullopt);
  // Digit-only pictures come back in lower case without the date{} wrapper; MMM and MMMM stand for
  // month names, so those pictures give none.
  field.bind_picture = "date{YYYYMMDD}";
  EXPECT_EQ(dates::bind_date_picture(field), "yyyymmdd");
  field.bind_picture = "date{MMMM YYYY}";
  EXPECT_EQ(dates::bind_date_picture(field), std::nullopt);
  field.bind_picture = "date{D MMM YYYY}";
  EXPECT_EQ(dates::bind_date_picture(field), std::nullopt);
}

FormNode field_node(std::optional<Event> validate = std::nullopt, std::vector<Event> events = {}) {
  Field field;
  field.validate = std::move(validate);
  field.events = std::move(events);
  return FormNode{std::move(field)};
}

TEST(DataBindingTest, FindsScriptsOfTheForm) {
  const Event script{"click", "app.alert(1)", false};
  const Event blank{"click", "  \n", false};
  // Scripts of blanks alone do not count, neither as validation nor as an event.
  EXPECT_FALSE(has_scripts(1, field_node(blank, {blank})));
  EXPECT_TRUE(has_scripts(1, field_node(std::nullopt, {script})));
  ExclGroup group;
  Field inner;
  inner.validate = script;
  group.fields.push_back(inner);
  EXPECT_TRUE(has_scripts(1, FormNode{group}));
  EXPECT_FALSE(has_scripts(1, FormNode{Draw{}}));

  // A script nested in 63 levels of containers below depth 1 is seen; one
  // level more and it is not.
  auto nested = [&](int levels) {
    FormNode node = field_node(script);
    // Builds from the inside out: each round moves the node so far into a new area.
    for (int i = 0; i < levels; ++i) {
      Area area;
      area.children.push_back(std::move(node));
      node = FormNode{std::move(area)};
    }
    return node;
  };
  EXPECT_TRUE(has_scripts(1, nested(63)));
  EXPECT_FALSE(has_scripts(1, nested(64)));
}

}  // namespace
}  // namespace vexa::xfa::data
