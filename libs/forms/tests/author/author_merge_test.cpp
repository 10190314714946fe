/*
 * Checks how one radio field's buttons are moved into another, and which widgets are redrawn once
 * a field has changed. The merge tests build a document with groups, pass it to merge, which reads
 * the form anew and moves h into g, and then look at the raw PDF entries, at the form as read
 * back, or both. Fixed object numbers tie these steps together: expectations name objects such as
 * 10, 21 or 91 directly, so renumbering in groups breaks them. Where something must stay
 * untouched, a snapshot taken before the call tells which objects were written.
 */
#include "forms/author/merge.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/form_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms::author {
namespace {

using testing::form_document;
using testing::key_at;
using testing::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// Parsing and writing the expected text puts it in the writer's own spacing, so a comparison fails
// on content and not on blanks.
std::string as_written(std::string_view text) { return written(parse(text)); }

// A radio button under `parent` with the on state `state`, its normal,
// down and rollover appearances all naming that state, showing `shown`.
std::string button(std::uint32_t parent, std::string_view state, std::string_view shown = "Off") {
  // Each role has a stream number of its own: 90 for normal, 92 for down, 93 for rollover and 91
  // for Off. A test can therefore tell which stream a renamed state kept. /R has no /Off entry, so
  // a merge is also tried on a dictionary that holds just the on state.
  return testing::widget(fmt::format("/Parent {} 0 R /AS /{} /AP << /N << /{} 90 0 R /Off 91 0 R >> "
                                     "/D << /{} 92 0 R /Off 91 0 R >> /R << /{} 93 0 R >> >>",
                                     parent, shown, state, state, state));
}

// The group g (object 10, buttons from 11) and the moving radio field h
// (object 20, buttons from 21), both listed by /Fields of the form
// dictionary 9, which also holds `form_entries`.
cos::Document groups(const std::vector<std::string>& g_states, const std::vector<std::string>& h_states,
                     std::string_view form_entries = "") {
  std::vector<Obj> objects;
  std::string g_kids;
  std::string h_kids;
  std::string annots;
  // Button numbers are 11 + i, so g_states can hold nine entries at most: a tenth would take
  // number 20, which is h itself. Two states give /Kids "11 0 R 12 0 R ".
  for (std::size_t i = 0; i < g_states.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(11 + i);
    objects.push_back({n, button(10, g_states[i])});
    g_kids += fmt::format("{} 0 R ", n);
  }
  for (std::size_t i = 0; i < h_states.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(21 + i);
    objects.push_back({n, button(20, h_states[i])});
    h_kids += fmt::format("{} 0 R ", n);
  }
  // The page lists g's buttons before h's, the same order the merged /Kids is expected to have.
  annots = g_kids + h_kids;
  // /V is the first state of g, so g_states must not be empty. 49152 is 32768 (Radio) plus 16384
  // (NoToggleToOff).
  objects.push_back({10, fmt::format("<< /T (g) /FT /Btn /Ff 49152 /V /{} /Kids [{}] >>", g_states.front(), g_kids)});
  objects.push_back({20, fmt::format("<< /T (h) /FT /Btn /Ff 49152 /Kids [{}] >>", h_kids)});
  // The buttons share these four empty streams. That is enough because the tests compare which
  // object a state refers to, not what the stream draws.
  for (std::uint32_t n : {90u, 91u, 92u, 93u}) {
    objects.push_back({n, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>"});
  }
  objects.push_back({9, fmt::format("<< /Fields [10 0 R 20 0 R] /DA (/Helv 0 Tf 0 g) {} >>", form_entries)});
  return form_document("/AcroForm 9 0 R", {annots}, std::move(objects));
}

// The reference points into form.fields, so the form has to outlive it; callers keep the form in a
// named variable for that reason.
const Field& field_named(const Form& form, std::string_view name) {
  const auto found = std::ranges::find(form.fields, name, &Field::name);
  EXPECT_NE(found, form.fields.end()) << name;
  return *found;
}

// Merges h into g as read now.
std::expected<void, FormError> merge(cos::Document& doc) {
  // Reading at this point picks up objects a test has replaced with set_object since groups
  // returned.
  const Form form = read_form(doc);
  return merge_radio_group(doc, field_named(form, "h"), field_named(form, "g"));
}

// The keys of the state dictionary `key` of the button's /AP, in order.
std::vector<std::string> states(const cos::Document& doc, std::uint32_t widget, std::string_view key) {
  const cos::Dictionary dict = testing::dict_at(doc, widget);
  // /AP is resolved first, so it may be a direct dictionary or an object of its own. ap has to
  // stay in scope because ap_dict and sub point into what it holds.
  const cos::ObjectPtr ap = dict.get("AP") ? doc.resolve(*dict.get("AP")) : nullptr;
  const cos::Dictionary* ap_dict = ap ? ap->as_dictionary() : nullptr;
  const cos::Object* sub = ap_dict ? ap_dict->get(key) : nullptr;
  std::vector<std::string> out;
  // A missing /AP, a missing key and a value that is no dictionary all give an empty list, which
  // then fails the comparison in the caller.
  if (!sub || !sub->as_dictionary()) return out;
  for (const auto& entry : sub->as_dictionary()->entries()) out.push_back(entry.key);
  return out;
}

TEST(MergeRadioGroup, ClashingStatesGetTheNextFreeChoiceName) {
  struct Case {
    std::string_view label;
    std::vector<std::string> g;
    std::vector<std::string> h;
    std::vector<std::string> moved;  // the on states of h's buttons afterwards
  };
  // A new name has to be free in both fields. In the fourth case h's Yes clashes with g's, Choice1
  // belongs to g and Choice2 to h's other button, so Yes becomes Choice3. States that clash with
  // nothing keep their names, and moved has one entry for each button of h.
  const Case cases[] = {
      {"one clash", {"Yes", "Maybe"}, {"Yes", "No"}, {"Choice1", "No"}},
      {"Choice1 taken by the group", {"Yes", "Choice1"}, {"Yes"}, {"Choice2"}},
      {"Choice1 taken by the moving field", {"Yes"}, {"Yes", "Choice1"}, {"Choice2", "Choice1"}},
      {"Choice1 and Choice2 taken", {"Choice1", "Yes"}, {"Choice2", "Yes"}, {"Choice2", "Choice3"}},
      {"two buttons of one clashing state share the new name", {"Yes"}, {"Yes", "Yes", "No"},
       {"Choice1", "Choice1", "No"}},
      {"a clash between moved choices only is none", {"A"}, {"B", "B"}, {"B", "B"}},
  };
  for (const Case& c : cases) {
    cos::Document doc = groups(c.g, c.h);
    ASSERT_EQ(error_text(merge(doc)), "<ok>") << c.label;
    for (std::size_t i = 0; i < c.h.size(); ++i) {
      const auto widget = static_cast<std::uint32_t>(21 + i);
      const std::vector<std::string> expected{"Off", c.moved[i]};
      // Keys are compared sorted because a rename changes their order: a button starts with /Yes
      // before /Off and ends with /Off before /Choice1, while a button that is not renamed keeps
      // its order.
      for (std::string_view key : {"N", "D"}) {
        std::vector<std::string> found = states(doc, widget, key);
        std::ranges::sort(found);
        std::vector<std::string> sorted = expected;
        std::ranges::sort(sorted);
        EXPECT_EQ(found, sorted) << c.label << " button " << i << " /" << key;
      }
      // /R started with the on state alone, so the merge must not add an /Off entry there.
      EXPECT_EQ(states(doc, widget, "R"), std::vector<std::string>{c.moved[i]}) << c.label << " button " << i;
    }
  }
}

TEST(MergeRadioGroup, MovedButtonsJoinTheGroupOffAndAfterItsOwn) {
  cos::Document doc = groups({"Yes", "Maybe"}, {"Yes", "No"}, "/CO [20 0 R 10 0 R]");
  // Button 21 is made to show its on state first. groups builds it as /Off, and the check of /AS
  // below would then pass even if the merge left /AS alone.
  doc.set_object(21, 0, parse(button(20, "Yes", "Yes")));
  ASSERT_EQ(error_text(merge(doc)), "<ok>");

  EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R 12 0 R 21 0 R 22 0 R]");
  // The group's value stays /Yes, which still means its own button 11, although button 21 came in
  // showing a state of that same name.
  EXPECT_EQ(key_at(doc, 10, "V"), "/Yes");
  for (std::uint32_t moved : {21u, 22u}) {
    EXPECT_EQ(key_at(doc, moved, "AS"), "/Off") << moved;
    EXPECT_EQ(key_at(doc, moved, "Parent"), "10 0 R") << moved;
  }
  // The state's streams follow the new name; the group's own buttons stay.
  EXPECT_EQ(key_at(doc, 21, "AP"),
            as_written("<< /N << /Off 91 0 R /Choice1 90 0 R >> /D << /Off 91 0 R /Choice1 92 0 R >> "
                       "/R << /Choice1 93 0 R >> >>"));
  // The expected /AP comes from a freshly built document whose button 11 has the same state. The
  // pointer from get refers to a temporary dictionary, which lives until the end of this
  // expression.
  EXPECT_EQ(key_at(doc, 11, "AP"), written(testing::dict_at(groups({"Yes"}, {"No"}), 11).get("AP")));
  // The moving field leaves /Fields and /CO; the group keeps its place.
  const std::optional<cos::Dictionary> form = acroform(doc);
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(written(form->get("Fields")), "[10 0 R]");
  EXPECT_EQ(written(form->get("CO")), "[10 0 R]");

  const Form after = read_form(doc);
  ASSERT_EQ(after.fields.size(), 1u);
  EXPECT_EQ(after.fields.front().name, "g");
  std::vector<std::string> on_states;
  // A widget without an on state adds "-", so the list keeps one entry per widget and positions
  // still match /Kids.
  for (const Widget& widget : after.fields.front().widgets) on_states.push_back(widget.on_state.value_or("-"));
  EXPECT_EQ(on_states, (std::vector<std::string>{"Yes", "Maybe", "Choice1", "No"}));
}

TEST(MergeRadioGroup, CalculationOrderWithoutTheMovingFieldStaysAsItIs) {
  // /CO held in an array object of its own, listing only the group.
  cos::Document doc = groups({"Yes"}, {"No"}, "/CO 40 0 R");
  doc.set_object(40, 0, parse("[10 0 R]"));
  // Comparing the array's text would not be enough, since writing back an equal array leaves the
  // same text. The snapshot shows whether object 40 was written at all.
  const cos::Snapshot before = doc.snapshot();
  ASSERT_EQ(error_text(merge(doc)), "<ok>");
  const std::optional<std::vector<std::uint32_t>> changed = doc.changed_since(before);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(std::ranges::find(*changed, 40u), changed->end());
  EXPECT_EQ(written(*doc.get_object(40, 0)), "[10 0 R]");

  // The same array object listing the moving field loses it there.
  cos::Document listed = groups({"Yes"}, {"No"}, "/CO 40 0 R");
  // The moving field stands in the array twice, and both entries have to go: [20 10 20] becomes
  // [10].
  listed.set_object(40, 0, parse("[20 0 R 10 0 R 20 0 R]"));
  ASSERT_EQ(error_text(merge(listed)), "<ok>");
  EXPECT_EQ(written(*listed.get_object(40, 0)), "[10 0 R]");
  // The form dictionary still refers to object 40, so the array was edited in place and not copied
  // into /CO.
  EXPECT_EQ(written(acroform(listed)->get("CO")), "40 0 R");
}

TEST(MergeRadioGroup, AMovingButtonThatIsItsFieldKeepsOnlyItsWidgetEntries) {
  // h is one dictionary, field and button at once, with field and widget
  // triggers in its /AA.
  cos::Document doc = groups({"Maybe"}, {"No"});
  // The state Maybe keeps g clear of h's Yes, so no rename takes place and what changes in object
  // 20 comes from the move alone.
  doc.set_object(20, 0,
                 parse(testing::widget(
                     "/T (h) /FT /Btn /Ff 49152 /V /Yes /DV /Yes /TU (tip) /MaxLen 3 /Q 1 /TM (m) "
                     "/AS /Yes /AP << /N << /Yes 90 0 R /Off 91 0 R >> >> "
                     "/AA << /E 95 0 R /K 96 0 R /Fo 97 0 R /C 98 0 R >>")));
  // The page has to list 20 in place of 21, because object 20 is now the widget itself and no
  // longer has /Kids.
  doc.set_object(3, 0,
                 parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R 20 0 R] >>"));
  ASSERT_EQ(error_text(merge(doc)), "<ok>");

  const cos::Dictionary moved = testing::dict_at(doc, 20);
  for (std::string_view key : kMovedButtonFieldKeys) EXPECT_FALSE(moved.contains(key)) << key;
  // /E and /Fo are triggers of the widget and stay. /K and /C are triggers of the field, which no
  // longer exists after the merge.
  EXPECT_EQ(key_at(doc, 20, "AA"), as_written("<< /E 95 0 R /Fo 97 0 R >>"));
  EXPECT_EQ(key_at(doc, 20, "AP"), as_written("<< /N << /Yes 90 0 R /Off 91 0 R >> >>"));
  EXPECT_EQ(key_at(doc, 20, "AS"), "/Off");
  EXPECT_EQ(key_at(doc, 20, "Parent"), "10 0 R");
  EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R 20 0 R]");
  EXPECT_EQ(written(acroform(doc)->get("Fields")), "[10 0 R]");

  // Only field triggers: /AA goes.
  cos::Document field_triggers = groups({"Yes"}, {"No"});
  field_triggers.set_object(
      20, 0, parse(testing::widget("/T (h) /FT /Btn /Ff 49152 /AP << /N << /No 90 0 R >> >> /AA << /K 96 0 R >>")));
  ASSERT_EQ(error_text(merge(field_triggers)), "<ok>");
  EXPECT_EQ(key_at(field_triggers, 20, "AA"), "<none>");
}

TEST(MergeRadioGroup, AGroupThatIsItsOnlyButtonIsSplitFirst) {
  cos::Document doc = groups({"Yes"}, {"Yes", "No"});
  doc.set_object(10, 0,
                 parse(testing::widget("/T (g) /FT /Btn /Ff 49152 /V /Yes /AS /Yes "
                                       "/AP << /N << /Yes 90 0 R /Off 91 0 R >> >>")));
  // Object 10 replaces 11 on the page, since the group is now its own widget. The split must later
  // put the new button in that same place.
  doc.set_object(3, 0, parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 21 0 R 22 0 R] >>"));
  ASSERT_EQ(error_text(merge(doc)), "<ok>");

  // The group's button moved to a new object, listed first in /Kids and in
  // the page's place of the group.
  const cos::Dictionary group = testing::dict_at(doc, 10);
  const cos::Array* kids = group.get("Kids") ? group.get("Kids")->as_array() : nullptr;
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->size(), 3u);
  // The fallback 10 0 turns a first kid that is no reference into a failure of the next check, as
  // the split button must not be object 10.
  const std::uint32_t split = (*kids)[0].as_reference().value_or(cos::ObjectId{10, 0}).number;
  EXPECT_NE(split, 10u);
  EXPECT_EQ(key_at(doc, 10, "Kids"), fmt::format("[{} 0 R 21 0 R 22 0 R]", split));
  // /Rect belongs to the widget, so its absence shows that object 10 is now purely a field. /V is
  // a field entry and stays on it.
  EXPECT_EQ(key_at(doc, 10, "Rect"), "<none>");
  EXPECT_EQ(key_at(doc, split, "AS"), "/Yes");
  EXPECT_EQ(key_at(doc, split, "Parent"), "10 0 R");
  EXPECT_EQ(key_at(doc, 3, "Annots"), fmt::format("[{} 0 R 21 0 R 22 0 R]", split));
  EXPECT_EQ(key_at(doc, 10, "V"), "/Yes");

  const Form after = read_form(doc);
  ASSERT_EQ(after.fields.size(), 1u);
  ASSERT_EQ(after.fields.front().widgets.size(), 3u);
  // Index 0 is the split button. The former buttons 21 and 22 follow, and 21 was renamed because
  // the group already uses Yes.
  EXPECT_EQ(after.fields.front().widgets[1].on_state, "Choice1");
  EXPECT_EQ(after.fields.front().widgets[2].on_state, "No");
}

TEST(MergeRadioGroup, AGroupThatIsNoDictionaryFails) {
  cos::Document doc = groups({"Yes"}, {"No"});
  const Form form = read_form(doc);
  // This is a copy of the field as read, redirected to an object that holds an array. The form
  // itself stays as it was.
  Field group = field_named(form, "g");
  group.object = {40, 0};
  doc.set_object(40, 0, parse("[1 2]"));
  auto merged = merge_radio_group(doc, field_named(form, "h"), group);
  EXPECT_EQ(error_text(merged), "object 40 0 R is not a dictionary");
}

// The objects among `numbers` that changed since the snapshot.
std::vector<std::uint32_t> changed_among(const cos::Document& doc, const cos::Snapshot& before,
                                         std::vector<std::uint32_t> numbers) {
  // The result keeps the order of numbers, not that of the change list, so callers can compare it
  // with a fixed list. If changed_since gives no list, nothing counts as changed.
  const std::vector<std::uint32_t> changed = doc.changed_since(before).value_or(std::vector<std::uint32_t>{});
  std::erase_if(numbers, [&](std::uint32_t n) { return std::ranges::find(changed, n) == changed.end(); });
  return numbers;
}

TEST(FinishFieldChange, WithoutAGroupRedrawsTheFieldUnderItsNewName) {
  // A text field of two widgets, renamed from a to b by its /T.
  const auto make = [] {
    return testing::fill_form({"<< /T (a) /FT /Tx /V (v) /Kids [11 0 R 12 0 R] >>",
                               testing::widget("/Parent 10 0 R"), testing::widget("/Parent 10 0 R")},
                              {10}, {11, 12});
  };
  struct Case {
    std::string_view label;
    std::string_view new_name;
    // The index counts from 0, so 1 means object 12. An index past the end is no error here: the
    // call succeeds and draws nothing.
    std::optional<std::uint64_t> widget;
    std::string error;
    std::vector<std::uint32_t> drawn;
  };
  const Case cases[] = {
      {"every widget", "b", std::nullopt, "<ok>", {11, 12}},
      {"the second widget", "b", 1, "<ok>", {12}},
      {"a widget past the end", "b", 2, "<ok>", {}},
      {"a name no field has", "c", std::nullopt, "there is no field named \"c\"", {}},
  };
  for (const Case& c : cases) {
    cos::Document doc = make();
    // The form is read before /T is rewritten, so the field passed on still carries the old name a
    // while the document already says b. The snapshot follows the rewrite, which leaves it out of
    // the comparison.
    const Form form = read_form(doc);
    doc.set_object(10, 0, parse("<< /T (b) /FT /Tx /V (v) /Kids [11 0 R 12 0 R] >>"));
    const cos::Snapshot before = doc.snapshot();
    auto finished = finish_field_change(doc, form.fields.front(), "a", c.new_name, std::nullopt, c.widget);
    EXPECT_EQ(error_text(finished), c.error) << c.label;
    EXPECT_EQ(changed_among(doc, before, {11, 12}), c.drawn) << c.label;
    for (std::uint32_t widget : c.drawn) {
      EXPECT_NE(testing::normal_content(doc, widget).find("(v) Tj"), std::string::npos) << c.label;
    }
  }
}

TEST(FinishFieldChange, AfterAMergeOnlyTheMovedButtonsAreDrawnAgain) {
  cos::Document doc = groups({"Yes", "Maybe"}, {"Yes", "No"});
  // Both fields come from the form as it stood before the merge; finish_field_change does the
  // merge itself when it is given a group.
  const Form form = read_form(doc);
  const cos::Snapshot before = doc.snapshot();
  auto finished =
      finish_field_change(doc, field_named(form, "h"), "h", "g", field_named(form, "g").clone(), std::nullopt);
  ASSERT_EQ(error_text(finished), "<ok>");
  EXPECT_EQ(changed_among(doc, before, {11, 12, 21, 22}), (std::vector<std::uint32_t>{21, 22}));

  // The moved button's normal appearance is drawn under its new state, with
  // a new stream for each state; its down appearance kept the renamed one.
  const cos::Dictionary ap = *doc.resolve(*testing::dict_at(doc, 21).get("AP"))->as_dictionary();
  const cos::Dictionary* normal = ap.get("N")->as_dictionary();
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(normal->get("Choice1"), nullptr);
  EXPECT_FALSE(normal->contains("Yes"));
  // The highest object number in the built document is 93, so a larger one means a stream made by
  // the redraw and not a reused one.
  EXPECT_GT(normal->get("Choice1")->as_reference()->number, 93u);
  EXPECT_EQ(written(ap.get("D")), as_written("<< /Off 91 0 R /Choice1 92 0 R >>"));
}

}  // namespace
}  // namespace vexa::forms::author
