/*
 * Builds form fields by hand and checks the JSON that field_json and tab_order_names make of them,
 * with no PDF parsed. The field_json tests pair a page list with two null pointers in a
 * FieldContext, then change a Field step by step and convert it again, so an expectation on out
 * holds for the field as it stood at the last conversion. Pages and widgets count from 0 in the
 * model and from 1 in the JSON.
 */
#include <gtest/gtest.h>

#include "automation/forms/field_json.hpp"

namespace vexa::automation::forms {
namespace {

using nlohmann::json;
namespace fm = vexa::forms;

// The rectangle is in PDF space, where y grows upward: left 100, bottom 700, right 200, top 720.
// The page counts from 0, and nullopt leaves the widget on no page.
fm::Widget widget_on(std::optional<std::uint64_t> page, std::optional<std::string> on_state = std::nullopt,
                     std::uint64_t tab = fm::kNoTabIndex) {
  fm::Widget w;
  w.page = page;
  w.rect = {100, 700, 200, 720};
  w.on_state = std::move(on_state);
  w.tab_index = tab;
  return w;
}

render::PageInfo letter() {
  render::PageInfo page;
  page.x1 = 612;
  page.y1 = 792;
  page.width = 612;
  page.height = 792;
  return page;
}

TEST(FormFieldJson, PlacesAndValuesByKind) {
  const std::vector<render::PageInfo> pages{letter()};
  const FieldContext context{pages, nullptr, nullptr};

  fm::Field text;
  text.name = "person.name";
  text.values = {"Ada"};
  text.flags = fm::flag::Required | fm::flag::Multiline;
  text.max_length = 20;
  text.widgets = {widget_on(0)};
  json out = field_json(context, text);
  EXPECT_EQ(out["type"], "text");
  EXPECT_EQ(out["value"], "Ada");
  EXPECT_EQ(out["page"], 1);
  // The JSON measures y down from the top of the 792 point page: 792 - 720 = 72 and 792 - 700 =
  // 92, while x stays as it was.
  EXPECT_EQ(out["rect"], json({100, 72, 200, 92}));
  EXPECT_EQ(out["required"], true);
  EXPECT_EQ(out["read_only"], false);
  EXPECT_EQ(out["multiline"], true);
  EXPECT_EQ(out["max_length"], 20);
  EXPECT_EQ(out["password"], false);

  // A password's value is never answered; the field says why.
  fm::Field secret = text;
  // The copy still holds Ada, so the null below comes from the flag and not from a missing value.
  secret.flags = fm::flag::Password;
  EXPECT_TRUE(field_json(context, secret)["value"].is_null());
  EXPECT_EQ(field_json(context, secret)["password"], true);

  // No widget: no page, no rect, rotation 0. A widget past the page list:
  // its page is shown, its rect is not.
  fm::Field lonely;
  lonely.name = "lonely";
  out = field_json(context, lonely);
  EXPECT_TRUE(out["page"].is_null());
  EXPECT_TRUE(out["rect"].is_null());
  EXPECT_EQ(out["rotation"], 0);
  EXPECT_TRUE(out["value"].is_null());
  // Index 4 with a list of one page: the number shown is 4 + 1 = 5, but there is no page to
  // measure the rectangle against.
  lonely.widgets = {widget_on(4)};
  out = field_json(context, lonely);
  EXPECT_EQ(out["page"], 5);
  EXPECT_TRUE(out["rect"].is_null());

  fm::Field list;
  list.kind = fm::FieldKind::List;
  list.flags = fm::flag::MultiSelect;
  list.options = {{"a", "Apple"}, {"b", "Banana"}};
  out = field_json(context, list);
  // A multi-select list with nothing chosen answers an empty array, where an empty text field
  // answers null.
  EXPECT_EQ(out["value"], json::array());
  EXPECT_EQ(out["options"], json({{{"label", "Apple"}, {"value", "a"}}, {{"label", "Banana"}, {"value", "b"}}}));
  EXPECT_EQ(out["multi_select"], true);
  EXPECT_EQ(out["editable"], false);

  fm::Field box;
  box.kind = fm::FieldKind::CheckBox;
  box.widgets = {widget_on(0, "Yes")};
  EXPECT_EQ(field_json(context, box)["value"], false);
  // The box is on because its value equals the on state of its widget.
  box.values = {"Yes"};
  out = field_json(context, box);
  EXPECT_EQ(out["value"], true);
  EXPECT_EQ(out["export_values"], json({"Yes"}));
}

TEST(FormFieldJson, RadioChoicesTranslateThroughOptOnlyWithOneEntryPerButton) {
  const FieldContext context{{}, nullptr, nullptr};
  fm::Field radio;
  radio.kind = fm::FieldKind::Radio;
  // The third button has no on state, so it exports null and is left out of the options.
  radio.widgets = {widget_on(0, "0"), widget_on(0, "1"), widget_on(0)};
  radio.values = {"1"};
  radio.options = {{"North", "North"}, {"South", "South"}, {"East", "East"}};
  json out = field_json(context, radio);
  EXPECT_EQ(out["value"], "South");
  EXPECT_EQ(out["export_values"], json({"North", "South", nullptr}));
  EXPECT_EQ(out["options"], json({"North", "South"}));

  // Two entries for three buttons no longer pair up, so the on states themselves, 0 and 1, are
  // answered.
  radio.options.pop_back();
  out = field_json(context, radio);
  EXPECT_EQ(out["value"], "1");
  EXPECT_EQ(out["export_values"], json({"0", "1", nullptr}));

  radio.values.clear();
  out = field_json(context, radio);
  EXPECT_TRUE(out["value"].is_null());
  EXPECT_EQ(out["options"], json({"0", "1"}));
}

TEST(FormFieldJson, FormatsCalculationsAndButtons) {
  const FieldContext context{{}, nullptr, nullptr};
  fm::Field total;
  total.format = fm::af::format::Number{"$", true, 2, 0, 0};
  total.validate = fm::af::Range{0.0, std::nullopt};
  total.calculate = fm::af::calc::Simple{fm::af::CalcOp::Sum, {"a", "b"}};
  total.unsupported_scripts = {"keystroke"};
  json out = field_json(context, total);
  EXPECT_EQ(out["format"], json({{"type", "number"}, {"decimals", 2}, {"currency", "$"}}));
  EXPECT_TRUE(out["display"].is_null());
  total.values = {"1234.5"};
  EXPECT_EQ(field_json(context, total)["display"], "$1,234.50");
  // A value its format cannot read has no display, though the widget shows it as it is.
  total.values = {"abc"};
  EXPECT_TRUE(field_json(context, total)["display"].is_null());
  fm::Field date;
  date.format = fm::af::format::Date{"yyyy-mm-dd"};
  date.values = {"not a date"};
  EXPECT_TRUE(field_json(context, date)["display"].is_null());
  date.values = {"2024-03-05"};
  EXPECT_EQ(field_json(context, date)["display"], "2024-03-05");
  // Here out still holds the first conversion of total, made before it had a value.
  EXPECT_EQ(out["validate"], json({{"min", 0.0}, {"max", nullptr}}));
  EXPECT_EQ(out["calculate"], json({{"op", "sum"}, {"fields", {"a", "b"}}}));
  EXPECT_EQ(out["unsupported_scripts"], json({"keystroke"}));

  // With no recognised calculation left, the text of the script is answered in its place.
  total.calculate = fm::af::calc::None{};
  total.scripts.calculate = "event.value = 1;";
  EXPECT_EQ(field_json(context, total)["calculate"], json({{"script", "event.value = 1;"}}));
  total.format = fm::af::format::Special{7};
  EXPECT_EQ(field_json(context, total)["format"], json({{"type", "ssn"}}));

  fm::Field button;
  button.kind = fm::FieldKind::PushButton;
  button.widgets = {widget_on(0), widget_on(0)};
  button.widgets[1].caption = "Go";
  out = field_json(context, button);
  EXPECT_EQ(out["caption"], "");
  EXPECT_EQ(out["captions"], json({{{"caption", ""}, {"widget", 1}}, {{"caption", "Go"}, {"widget", 2}}}));
}

TEST(FormFieldJson, TabOrderNamesDropOnlyAdjacentRepeats) {
  fm::Form form;
  fm::Field a;
  a.name = "a";
  // By tab index the widgets run a 0, b 1, a 2, c 3, c 4. The second c follows a c and drops out,
  // while the second a stays because b stands between. The widget on no page adds no name.
  a.widgets = {widget_on(0, {}, 0), widget_on(0, {}, 2), widget_on(std::nullopt)};
  fm::Field b;
  b.name = "b";
  b.widgets = {widget_on(0, {}, 1)};
  fm::Field c;
  c.name = "c";
  c.widgets = {widget_on(0, {}, 3), widget_on(0, {}, 4)};
  form.fields = {a, b, c};
  EXPECT_EQ(tab_order_names(form), json({"a", "b", "a", "c"}));
}

}  // namespace
}  // namespace vexa::automation::forms
