#include "xfa/date_entry.hpp"

#include <gtest/gtest.h>

namespace vexa::xfa {
namespace {

// A form whose root form1 holds the field `d` with the given ui and edit
// picture.
Template form_with(UiKind ui, std::optional<std::string> edit_picture) {
  Field field;
  field.common.name = "d";
  field.ui = ui;
  field.edit_picture = std::move(edit_picture);
  Template form;
  form.root.common.name = "form1";
  form.root.children.push_back(FormNode{std::move(field)});
  return form;
}

TEST(DateEntryTest, RewritesDatesTypedInAnotherPattern) {
  struct Case {
    std::optional<std::string> picture;
    std::string_view value;
    std::optional<std::string> rewritten;
  };
  const Case cases[] = {
      {"date{MM/DD/YYYY}|date{YYYY-MM-DD}", "2024-03-05", "03/05/2024"},
      {"date{MM/DD/YYYY}|date{YYYY-MM-DD}", "03/05/2024", std::nullopt},
      {"date{MM/DD/YYYY}|DD.MM.YYYY", " 05.03.2024 ", "03/05/2024"},
      {"date{MM/DD/YYYY}|DATE(fr){DD.MM.YY}", "05.03.24", "03/05/2024"},
      {"date{MM/DD/YYYY}|num{zzz9}|date{YYYY-MM-DD}", "2024-03-05", "03/05/2024"},
      {"date{MM/DD/YYYY}|num{zzz9}", "2024", std::nullopt},
      {"date{D MMM YYYY}|date{YYYY-MM-DD}", "2024-03-05", "5 Mar 2024"},
      // A pattern whose written date does not read back is not used.
      {"date{MMM YYYY}|date{YYYY-MM-DD}", "2024-03-05", std::nullopt},
      // No date clause: the first pattern is year-month-day.
      {"text{X}|date{MM/DD/YYYY}", "03/05/2024", "2024-03-05"},
      {"date{MM/DD/YYYY}", "2024-03-05", std::nullopt},
      {"  ", "2024-03-05", std::nullopt},
      {std::nullopt, "2024-03-05", std::nullopt},
      // A '|' inside quotes or braces does not split.
      {"date{MM/DD/YYYY}'|'date{YYYY-MM-DD}", "2024-03-05", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_date_field(form_with(UiKind::DateTimeEdit, c.picture), "form1.d", c.value), c.rewritten)
        << c.picture.value_or("(none)") << " " << c.value;
  EXPECT_EQ(format_date_field(form_with(UiKind::TextEdit, "date{MM/DD/YYYY}|date{YYYY-MM-DD}"), "form1.d",
                              "2024-03-05"),
            std::nullopt);
  EXPECT_EQ(format_date_field(form_with(UiKind::DateTimeEdit, "date{MM/DD/YYYY}|date{YYYY-MM-DD}"), "form1.x",
                              "2024-03-05"),
            std::nullopt);
}

TEST(DateEntryTest, SplitsPicturesIntoAlternatives) {
  EXPECT_EQ(picture_alternatives("a|b{c|d}|'e|f'|g"),
            (std::vector<std::string_view>{"a", "b{c|d}", "'e|f'", "g"}));
  EXPECT_EQ(picture_alternatives(""), (std::vector<std::string_view>{""}));
}

}  // namespace
}  // namespace vexa::xfa
