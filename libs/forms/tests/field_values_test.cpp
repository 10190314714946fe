/*
 * Checks how stored values and widget states translate into each other, and how values are found
 * by name or through /Parent. Fields are built in memory unless a reference has to be followed;
 * then a small document is made. The rule behind the button cases is positional: option i belongs
 * to widget i, and only when both lists have the same length.
 */
#include "forms/fields/field_values.hpp"

#include <gtest/gtest.h>

#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using vexa::testing::objects::parse_dict;

// A check box or radio group whose widgets have these on states (none for
// a widget without one), with the given /Opt export values.
Field button(FieldKind kind, std::vector<std::optional<std::string>> states, std::vector<std::string> exports,
             std::vector<std::string> values) {
  Field f;
  f.kind = kind;
  for (auto& state : states) {
    Widget w;
    w.on_state = std::move(state);
    f.widgets.push_back(std::move(w));
  }
  for (std::string& e : exports) f.options.push_back({e, e});
  f.values = std::move(values);
  return f;
}

TEST(FieldValues, ExportValuesOfButtons) {
  struct Case {
    std::string_view name;
    Field field;
    std::vector<std::string> texts;
  };
  // The value is a state name, and the widget holding it gives the index into /Opt: On is widget
  // 1, so the answer is B. Three options for two widgets can't be paired, and the state name
  // itself comes back. A widget without a state still takes up a position: x is first found at
  // widget 1, hence B and not A.
  const Case cases[] = {
      {"on state to export value", button(FieldKind::CheckBox, {"Yes", "On"}, {"A", "B"}, {"On"}), {"B"}},
      {"an /Opt of another length",
       button(FieldKind::CheckBox, {"Yes", "On"}, {"A", "B", "C"}, {"On"}),
       {"On"}},
      {"a value no widget has", button(FieldKind::Radio, {"Yes", "On"}, {"A", "B"}, {"Maybe"}), {"Maybe"}},
      {"widgets without on states are passed over",
       button(FieldKind::Radio, {std::nullopt, "x", "x"}, {"A", "B", "C"}, {"x"}),
       {"B"}},
      {"other kinds keep their values", button(FieldKind::List, {"On"}, {"A"}, {"On", "z"}), {"On", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field.value_texts(), c.texts) << c.name;

  const Field f = button(FieldKind::CheckBox, {"Yes", "On"}, {"A", "B"}, {});
  EXPECT_EQ(f.state_for_value("On"), "On");
  // B is option 1, so it selects widget 1 and gives that widget's state, On.
  EXPECT_EQ(f.state_for_value("B"), "On");
  EXPECT_EQ(f.state_for_value("A"), "Yes");
  EXPECT_EQ(f.state_for_value("Off"), std::nullopt);
  // One option for two widgets pairs nothing, so A isn't taken for widget 0.
  EXPECT_EQ(button(FieldKind::CheckBox, {"Yes", "On"}, {"A"}, {}).state_for_value("A"), std::nullopt);

  // States named by index: an export value that equals another widget's
  // state still selects the widget of its own option.
  const Field indexed = button(FieldKind::Radio, {"0", "1"}, {"1", "2"}, {});
  EXPECT_EQ(indexed.state_for_value("1"), "0");
  EXPECT_EQ(indexed.state_for_value("2"), "1");
  EXPECT_EQ(indexed.state_for_value("0"), "0");
}

TEST(FieldValues, ValuesUnderAName) {
  std::vector<Field> fields(5);
  const std::pair<std::string_view, std::vector<std::string>> layout[] = {{"amount.1", {"5", "6"}},
                                                                          {"amount.2", {}},
                                                                          {"amount", {"7"}},
                                                                          {"amountx", {"9"}},
                                                                          {"amount.3.b", {"2"}}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].name = layout[i].first;
    fields[i].values = layout[i].second;
  }
  // Results follow the order of the fields, and a field without values adds nothing. Only the name
  // itself or a name that continues with a dot matches, which keeps out amountx and its 9.
  EXPECT_EQ(values_under_name(fields, "amount"), (std::vector<std::string>{"5", "7", "2"}));
  EXPECT_EQ(values_under_name(fields, "amount.3"), std::vector<std::string>{"2"});
  EXPECT_TRUE(values_under_name(fields, "amoun").empty());
}

TEST(FieldValues, StreamValues) {
  cos::Document doc = form_document("", {},
                                    {{10, "<< /Parent 11 0 R >>"},
                                     {11, "<< /Parent 12 0 R /DV 13 0 R >>"},
                                     {12, "<< /DV (text) /V (text) >>"},
                                     {20, "<< /V 21 0 R >>"}});
  doc.set_object(13, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), {'d', 'v'})));
  doc.set_object(21, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), {})));
  Field field;
  field.object = {10, 0};
  // The search climbs from 10 to 11, whose /DV is a stream with data. With the last argument true,
  // only the field's own object counts, and 10 has no /DV.
  EXPECT_TRUE(has_stream_value(doc, field, "DV", false));
  EXPECT_FALSE(has_stream_value(doc, field, "DV", true));
  EXPECT_FALSE(has_stream_value(doc, field, "V", false));   // the nearest /V is a text string
  EXPECT_FALSE(has_stream_value(doc, field, "RV", false));  // nobody holds it
  field.object = {20, 0};
  EXPECT_FALSE(has_stream_value(doc, field, "V", false));  // a stream without data
}

TEST(FieldValues, OrphanedDefaultState) {
  const cos::Document doc = form_document("", {}, {{10, "/B"}});
  const Field group = button(FieldKind::Radio, {"A", "B", "B"}, {}, {});
  const cos::Dictionary field = parse_dict("<< /DV 10 0 R >>");
  EXPECT_FALSE(default_state_orphaned(doc, field, group.widgets, 1, "B"));  // widget 2 still has B
  const Field single = button(FieldKind::Radio, {"A", "B"}, {}, {});
  // With widget 1 left out, only A remains, so the default B names a state that no other widget
  // has.
  EXPECT_TRUE(default_state_orphaned(doc, field, single.widgets, 1, "B"));
  EXPECT_FALSE(default_state_orphaned(doc, field, single.widgets, 0, "A"));  // /DV is not A
  // A text string (B) is not the name /B, so it doesn't count as a default state.
  EXPECT_FALSE(default_state_orphaned(doc, parse_dict("<< /DV (B) >>"), single.widgets, 1, "B"));
}

}  // namespace
}  // namespace vexa::forms
