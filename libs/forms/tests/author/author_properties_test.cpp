/*
 * Applies FieldChanges records to small forms and compares the returned name or error text, the
 * PDF entries left behind and, where it matters, the drawn content. A member left unset in a
 * record asks for nothing, so a test sets just the members it is about. fill_form numbers the
 * objects it is given from 10 upwards in order, and expectations rely on those numbers. Many tests
 * run a table of cases with a new document for each, and refusals are often also checked against a
 * snapshot to show that nothing was written.
 */
#include "forms/author/properties.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "forms/author/redraw.hpp"
#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms::author {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::widget;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// Folding success and failure into one string lets a table hold either in one column. The text
// after "ok " is the name the call returns, which is the new name after a rename.
std::string outcome(const std::expected<std::string, FormError>& result) {
  return result ? "ok " + *result : result.error().fmt();
}

bool unchanged(const cos::Document& doc, const cos::Snapshot& before) {
  // The list of changes has to be present and empty. An absent list does not compare equal to an
  // empty one, so it counts as a change.
  return doc.changed_since(before) == std::optional<std::vector<std::uint32_t>>{std::vector<std::uint32_t>{}};
}

// A one-widget text field "t" (object 10) with these entries.
cos::Document text_form(std::string_view entries = "", std::string_view rect = "[50 700 250 720]") {
  return fill_form({widget(fmt::format("/FT /Tx /T (t) /DA (/Helv 10 Tf 0 g) {}", entries), rect)});
}

// ---- The record ----

TEST(FieldPropertiesRecord, IsCheckedBeforeTheFormIsRead) {
  struct Case {
    std::string_view label;
    FieldChanges changes;
    std::string error;  // empty: accepted
  };
  const auto size = [](double points) {
    FieldChanges c;
    c.font_size = points;
    return c;
  };
  const auto patched = [](AppearancePatch patch) {
    FieldChanges c;
    c.appearance = patch;
    return c;
  };
  const auto calculated = [](std::string notation) {
    FieldChanges c;
    c.calculate = af::calc::Notation{std::move(notation)};
    return c;
  };
  FieldChanges both;
  // Neither member asks for any particular change; having both present is already enough for a
  // refusal.
  both.appearance = AppearancePatch{};
  both.look = FieldLook{};
  const std::string size_error = "font size must be a finite, non-negative number";
  const std::string colour_error = "appearance colours must be finite RGB values between 0 and 1";
  const std::string width_error = "border width must be between 0 and 12 points";
  const std::string notation_error =
      "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\";
  // Bounds are inclusive: width 12 passes and 12.5 does not, and colour parts of exactly 0 and 1
  // pass. Negative zero passes as a size because it is not less than zero. The notation a + b is
  // accepted although the form has no fields of those names.
  const Case cases[] = {
      {"size NaN", size(kNaN), size_error},
      {"size infinite", size(kInf), size_error},
      {"size negative", size(-0.5), size_error},
      {"size negative zero", size(-0.0), ""},
      {"size zero", size(0), ""},
      {"patch and look", both, "give an appearance patch or a complete look, not both"},
      {"text colour above 1", patched({.text_color = Rgb{0, 0, 1.5}}), colour_error},
      {"border colour below 0", patched({.border = Rgb{-0.1, 0, 0}}), colour_error},
      {"fill colour NaN", patched({.fill = Rgb{0, kNaN, 0}}), colour_error},
      {"text colour infinite", patched({.text_color = Rgb{kInf, 0, 0}}), colour_error},
      {"colours at the bounds", patched({.text_color = Rgb{0, 1, 0}, .border = Rgb{1, 1, 1}}), ""},
      {"border removed", patched({.border = colour::None{}}), ""},
      {"width above 12", patched({.width = 12.5}), width_error},
      {"width negative", patched({.width = -1}), width_error},
      {"width NaN", patched({.width = kNaN}), width_error},
      {"width 12", patched({.width = 12}), ""},
      {"empty notation", calculated(""), notation_error},
      {"notation with EVCALC", calculated("a EVCALC"), notation_error},
      {"notation with */", calculated("a */ b"), notation_error},
      {"notation ending in a lone backslash", calculated("a \\"), notation_error},
      {"notation", calculated("a + b"), ""},
  };
  for (const Case& c : cases) {
    // A refused record is refused before the field is looked for.
    cos::Document doc = text_form();
    const cos::Snapshot before = doc.snapshot();
    // The name "missing" proves the order of checks. If the field were looked up first, the result
    // would be that there is no such field and not the error about the record.
    auto result = set_field_properties(doc, c.error.empty() ? "t" : "missing", c.changes);
    if (c.error.empty()) {
      EXPECT_EQ(outcome(result), "ok t") << c.label;
    } else {
      EXPECT_EQ(outcome(result), c.error) << c.label;
      EXPECT_TRUE(unchanged(doc, before)) << c.label;
    }
  }
}

TEST(FieldPropertiesRecord, NamesTheFieldByItsFullName) {
  // Object 10 is a parent without a widget and 11 is the field itself, with the full name a.b. The
  // partial name b finds nothing, and the tooltip is written to 11, not to the parent.
  cos::Document doc = fill_form({"<< /T (a) /Kids [11 0 R] >>", widget("/Parent 10 0 R /T (b) /FT /Tx")}, {10});
  FieldChanges tip;
  tip.tooltip = "tip";
  EXPECT_EQ(outcome(set_field_properties(doc, "b", tip)), "there is no field named \"b\"");
  EXPECT_EQ(outcome(set_field_properties(doc, "a.b", tip)), "ok a.b");
  EXPECT_EQ(key_at(doc, 11, "TU"), "(tip)");
}

// ---- Locking ----

// A text field "t" (10) with widgets 11 and 12, whose /F are given.
cos::Document two_widgets(std::string_view f11, std::string_view f12) {
  // In /F, 128 is the Locked flag and 4 is Print, so 132 is a locked, printing widget.
  return fill_form({"<< /T (t) /FT /Tx /Kids [11 0 R 12 0 R] >>",
                    widget(fmt::format("/Parent 10 0 R /F {}", f11)),
                    widget(fmt::format("/Parent 10 0 R /F {}", f12), "[50 600 250 620]")},
                   {10}, {11, 12});
}

TEST(FieldPropertiesLock, ALockedFieldTakesOnlyAChangeThatUnlocksOrLocks) {
  // The records cover the ways a change can meet a locked field: locking alone is accepted, a
  // tooltip is refused with or without a lock, and a tooltip that also unlocks is accepted.
  FieldChanges lock;
  lock.locked = true;
  FieldChanges tip;
  tip.tooltip = "tip";
  FieldChanges tip_unlocking = tip;
  tip_unlocking.locked = false;
  FieldChanges tip_locking = tip;
  tip_locking.locked = true;

  {
    cos::Document doc = two_widgets("132", "4");
    const cos::Snapshot before = doc.snapshot();
    EXPECT_EQ(outcome(set_field_properties(doc, "t", lock)), "ok t");
    // Widget 11 was locked already and keeps its value, yet it appears among the written objects,
    // because the flag is written to both widgets.
    EXPECT_EQ(doc.changed_since(before), (std::optional<std::vector<std::uint32_t>>{{11, 12}}));
    EXPECT_EQ(key_at(doc, 11, "F"), "132");
    EXPECT_EQ(key_at(doc, 12, "F"), "132");
  }
  for (const FieldChanges& refused : {tip, tip_locking}) {
    cos::Document doc = two_widgets("4", "132");  // one locked widget is enough
    const cos::Snapshot before = doc.snapshot();
    EXPECT_EQ(outcome(set_field_properties(doc, "t", refused)), "t is locked: unlock it first");
    EXPECT_TRUE(unchanged(doc, before));
  }
  {
    cos::Document doc = two_widgets("132", "128");
    EXPECT_EQ(outcome(set_field_properties(doc, "t", tip_unlocking)), "ok t");
    // Clearing takes away 128 and nothing else, so 132 becomes 4 and 128 becomes 0. The entry
    // stays as 0 and is not removed.
    EXPECT_EQ(key_at(doc, 11, "F"), "4");
    EXPECT_EQ(key_at(doc, 12, "F"), "0");
    EXPECT_EQ(key_at(doc, 10, "TU"), "(tip)");
  }
}

TEST(FieldPropertiesLock, ReadsTheAnnotationFlagsAsTheyAreStored) {
  struct Case {
    std::string_view flags;
    bool locked;
    std::string_view after;
  };
  // A whole number stored as 132.0 is read as 132. Values that are not whole numbers, 4.5 and (x),
  // count as 0, so locking gives 128. With -1 all bits are set, and clearing 128 leaves -129.
  const Case cases[] = {
      {"4", true, "132"},   {"132", false, "4"},   {"132.0", false, "4"}, {"4.5", true, "128"},
      {"(x)", true, "128"}, {"-1", false, "-129"}, {"0", false, "0"},
  };
  for (const Case& c : cases) {
    cos::Document doc = text_form(fmt::format("/F {}", c.flags));
    FieldChanges changes;
    changes.locked = c.locked;
    EXPECT_EQ(outcome(set_field_properties(doc, "t", changes)), "ok t") << c.flags;
    EXPECT_EQ(key_at(doc, 10, "F"), c.after) << c.flags;
  }
  // Without /F at all.
  cos::Document doc = text_form();
  FieldChanges lock;
  lock.locked = true;
  ASSERT_TRUE(set_field_properties(doc, "t", lock).has_value());
  // A missing /F counts as 0, which leaves just the Locked flag.
  EXPECT_EQ(key_at(doc, 10, "F"), "128");
}

// ---- Export values ----

// A radio group "r" (10) of three buttons 11, 12 and 13 with these on
// states, /V /a and `group_entries`.
cos::Document radio_form(std::vector<std::string> states, std::string_view group_entries = "") {
  std::vector<std::string> objects{
      fmt::format("<< /T (r) /FT /Btn /Ff 49152 /V /a /Kids [11 0 R 12 0 R 13 0 R] {} >>", group_entries)};
  // An empty state makes a button without /AP. The first button has /AS /a whatever its state is
  // called, and /Kids names three buttons, so states needs three entries. Buttons are 20 points
  // wide and 30 apart: the second spans 80 to 100.
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string ap =
        states[i].empty() ? "" : fmt::format("/AP << /N << /{} 90 0 R /Off 90 0 R >> >>", states[i]);
    objects.push_back(widget(fmt::format("/Parent 10 0 R /AS /{} {}", i == 0 ? "a" : "Off", ap),
                             fmt::format("[{} 700 {} 720]", 50 + 30 * i, 70 + 30 * i)));
  }
  return fill_form(objects, {10}, {11, 12, 13}, "",
                   {{90, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>"}});
}

FieldChanges export_value(std::uint64_t widget, std::string value) {
  FieldChanges c;
  // The widget index counts from 0 and follows the order of /Kids, so 0 is object 11.
  c.export_value = WidgetText{widget, std::move(value)};
  return c;
}

TEST(FieldPropertiesExport, RefusesValuesThatClashOrCannotBeStored) {
  struct Case {
    std::string_view label;
    std::vector<std::string> states;
    std::string_view group;
    FieldChanges changes;
    std::string result;
  };
  // The export value is valid by itself; adding options is what makes the record contradictory, as
  // both would set /Opt.
  FieldChanges with_options = export_value(0, "q");
  with_options.options = std::vector<std::string>{"x"};
  const std::string taken = "export value conflicts with another button choice";
  const std::string bad = "export value must be non-empty, at most 4096 bytes, and not Off";
  // A value is taken if another choice uses it either as export value or as on state: with /Opt x,
  // y, z both z and c are refused. In the fourth case the first two buttons share state a but
  // export x and y, and that existing conflict is refused whatever the new value is. The limit of
  // 4096 bytes is inclusive, and Off is compared with its case, so off is accepted.
  const Case cases[] = {
      {"another widget's export value", {"a", "b", "c"}, "/Opt [(x) (y) (z)]", export_value(0, "z"), taken},
      {"another widget's on state", {"a", "b", "c"}, "/Opt [(x) (y) (z)]", export_value(0, "c"), taken},
      {"another widget's on state without /Opt", {"a", "b", "c"}, "", export_value(0, "b"), taken},
      {"one state, two export values", {"a", "a", "c"}, "/Opt [(x) (y) (z)]", export_value(0, "w"),
       "widgets with the same appearance state have conflicting export values"},
      {"4096 bytes", {"a", "b", "c"}, "", export_value(0, std::string(4096, 'v')), "ok r"},
      {"4097 bytes", {"a", "b", "c"}, "", export_value(0, std::string(4097, 'v')), bad},
      {"empty", {"a", "b", "c"}, "", export_value(0, ""), bad},
      {"Off", {"a", "b", "c"}, "", export_value(0, "Off"), bad},
      {"off", {"a", "b", "c"}, "", export_value(0, "off"), "ok r"},
      {"its own value again", {"a", "b", "c"}, "", export_value(0, "a"), "ok r"},
      {"widget out of range", {"a", "b", "c"}, "", export_value(3, "q"), "button widget index is out of range"},
      // Without an appearance the first widget still names its state in /AS.
      {"widget without appearances", {"", "b", "c"}, "", export_value(0, "q"), "ok r"},
      {"another widget without on state", {"a", "", "c"}, "", export_value(0, "q"),
       "button has no on appearance state"},
      {"options and widgets differ", {"a", "b", "c"}, "/Opt [(x)]", export_value(0, "q"),
       "button export options do not match its widgets"},
      {"export value and options", {"a", "b", "c"}, "", with_options, "give export_value or options, not both"},
  };
  for (const Case& c : cases) {
    cos::Document doc = radio_form(c.states, c.group);
    const cos::Snapshot before = doc.snapshot();
    EXPECT_EQ(outcome(set_field_properties(doc, "r", c.changes)), c.result) << c.label;
    if (!c.result.starts_with("ok")) {
      // A refusal must come before the first write, so the document has to equal the snapshot.
      EXPECT_TRUE(unchanged(doc, before)) << c.label;
    }
  }

  cos::Document text = text_form();
  EXPECT_EQ(outcome(set_field_properties(text, "t", export_value(0, "q"))),
            "only check boxes and radio buttons have an export value");
}

TEST(FieldPropertiesExport, OnlyTheExportValueWritesOnlyOpt) {
  struct Case {
    std::vector<std::string> states;
    std::string_view group;
    std::string_view opt;
  };
  // Without /Opt the list is first filled from the on states, so b and c appear beside the new q.
  // The name c#20d is decoded, as #20 is a space in a PDF name, and gives the text (c d).
  const Case cases[] = {
      {{"a", "b", "c"}, "", "[(q) (b) (c)]"},
      {{"a", "b", "c"}, "/Opt [(x) (y) (z)]", "[(q) (y) (z)]"},
      {{"a", "a", "c"}, "/Opt [(x) (x) (z)]", "[(q) (q) (z)]"},  // widgets of one state share it
      {{"a", "b", "c#20d"}, "", "[(q) (b) (c d)]"},
  };
  for (const Case& c : cases) {
    cos::Document doc = radio_form(c.states, c.group);
    const cos::Snapshot before = doc.snapshot();
    ASSERT_EQ(outcome(set_field_properties(doc, "r", export_value(0, "q"))), "ok r") << c.opt;
    // Object 10 is the single object written, which shows that no button was redrawn for a mere
    // export value.
    EXPECT_EQ(doc.changed_since(before), (std::optional<std::vector<std::uint32_t>>{{10}})) << c.opt;
    EXPECT_EQ(key_at(doc, 10, "Opt"), c.opt);
    // /V names an appearance state and not an export value, so it stays /a even though that button
    // now exports q.
    EXPECT_EQ(key_at(doc, 10, "V"), "/a");
  }
  // With another property the new list is written with it.
  cos::Document doc = radio_form({"a", "b", "c"});
  // Widget 1 is the second button, so the middle entry changes and the outer two are filled from
  // their states.
  FieldChanges changes = export_value(1, "q");
  changes.tooltip = "tip";
  ASSERT_EQ(outcome(set_field_properties(doc, "r", changes)), "ok r");
  EXPECT_EQ(key_at(doc, 10, "Opt"), "[(a) (q) (c)]");
  EXPECT_EQ(key_at(doc, 10, "TU"), "(tip)");
}

// ---- Rotation, rectangles and captions ----

TEST(FieldPropertiesGeometry, RotationTurnsTheWidgetAboutItsCentre) {
  struct Case {
    std::string_view label;
    std::string_view rect;
    std::string_view mk;
    std::int64_t degrees;
    std::optional<std::array<double, 4>> new_rect;
    std::string result;
    std::string_view after;  // the rectangle afterwards
    std::string_view r;      // /MK /R afterwards
  };
  // For the quarter turn, [100 100 200 120] has its centre at (150, 110) and measures 100 by 20.
  // Swapping the sides gives 150 ± 10 and 110 ± 50, hence [140 60 160 160]. What counts is the
  // difference from the current /R: going from 90 to 270 is a half turn, so the sides are not
  // swapped. A rotation of 0 leaves no /R.
  const Case cases[] = {
      {"a quarter turn", "[100 100 200 120]", "", 90, std::nullopt, "ok t", "[140 60 160 160]", "90"},
      {"a half turn keeps the rectangle", "[100 100 200 120]", "", 180, std::nullopt, "ok t",
       "[100 100 200 120]", "180"},
      {"back from a quarter turn", "[140 60 160 160]", "/MK << /R 90 >>", 0, std::nullopt, "ok t",
       "[100 100 200 120]", "<none>"},
      {"from a quarter to three quarters", "[140 60 160 160]", "/MK << /R 90 >>", 270, std::nullopt, "ok t",
       "[140 60 160 160]", "270"},
      {"a given rectangle is not turned", "[100 100 200 120]", "", 90,
       std::array<double, 4>{10, 10, 30, 110}, "ok t", "[10 10 30 110]", "90"},
      {"too thin to turn", "[100 100 200 103]", "", 90, std::nullopt, "the field is too small",
       "[100 100 200 103]", "<none>"},
      {"not a quarter turn", "[100 100 200 120]", "", 45, std::nullopt,
       "rotation must be 0, 90, 180 or 270 degrees", "[100 100 200 120]", "<none>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = text_form(c.mk, c.rect);
    FieldChanges changes;
    // The quarter turn is applied to the stored rectangle just when the record brings none of its
    // own; a given one is taken as it is.
    changes.rotation = WidgetRotation{0, c.degrees};
    if (c.new_rect) changes.rect = WidgetRect{0, *c.new_rect};
    EXPECT_EQ(outcome(set_field_properties(doc, "t", changes)), c.result) << c.label;
    const cos::Dictionary dict = dict_at(doc, 10);
    std::vector<double> numbers;
    // The numbers are read and formatted again, so the check does not depend on how the writer
    // spells them. An entry that is no number becomes -1 and fails the comparison.
    for (const cos::Object& n : *dict.get("Rect")->as_array()) numbers.push_back(n.as_number().value_or(-1));
    EXPECT_EQ(fmt::format("[{}]", fmt::join(numbers, " ")), c.after) << c.label;
    const cos::Object* mk = dict.get("MK");
    EXPECT_EQ(mk ? written(mk->as_dictionary()->get("R")) : "<none>", c.r) << c.label;
  }
}

TEST(FieldPropertiesGeometry, WidgetIndicesAndCaptions) {
  struct Case {
    std::string_view label;
    std::function<void(FieldChanges&)> change;
    std::string_view field;
    std::string result;
    bool before_writing = true;  // refused before anything is written
  };
  // Indices count from 0 but messages count from 1, so index 3 is reported as widget 4. The three
  // rectangle refusals set before_writing to false, so for them just the error text is compared.
  const Case cases[] = {
      {"rotation of a widget past the end", [](FieldChanges& c) { c.rotation = WidgetRotation{1, 90}; }, "t",
       "t has no widget 2"},
      {"rectangle of a widget past the end", [](FieldChanges& c) { c.rect = WidgetRect{3, {0, 0, 50, 50}}; }, "t",
       "t has no widget 4", false},
      {"rectangle too small", [](FieldChanges& c) { c.rect = WidgetRect{0, {0, 0, 50, 3.5}}; }, "t",
       "the field is too small", false},
      {"rectangle not finite", [](FieldChanges& c) { c.rect = WidgetRect{0, {0, 0, kInf, 30}}; }, "t",
       "the field is too small", false},
      {"caption of a text field", [](FieldChanges& c) { c.caption = WidgetText{0, "Go"}; }, "t",
       "only push buttons have a caption"},
      {"caption of a button widget past the end", [](FieldChanges& c) { c.caption = WidgetText{1, "Go"}; }, "go",
       "go has no widget 2"},
      {"caption of a button", [](FieldChanges& c) { c.caption = WidgetText{0, "Go"}; }, "go", "ok go"},
  };
  for (const Case& c : cases) {
    // The text field t is object 10 and the button go is 11, and both have one widget. 65536 is
    // the Pushbutton flag.
    cos::Document doc = fill_form({widget("/FT /Tx /T (t)"), widget("/FT /Btn /Ff 65536 /T (go)")});
    const cos::Snapshot before = doc.snapshot();
    FieldChanges changes;
    c.change(changes);
    EXPECT_EQ(outcome(set_field_properties(doc, c.field, changes)), c.result) << c.label;
    if (!c.result.starts_with("ok") && c.before_writing) {
      EXPECT_TRUE(unchanged(doc, before)) << c.label;
    }
  }
  // The caption is drawn on the button's face.
  cos::Document doc = fill_form({widget("/FT /Btn /Ff 65536 /T (go) /DA (/Helv 9 Tf 0 g)")});
  FieldChanges caption;
  caption.caption = WidgetText{0, "Go"};
  ASSERT_TRUE(set_field_properties(doc, "go", caption).has_value());
  EXPECT_EQ(key_at(doc, 10, "MK"), "<</CA (Go)>>");
  // /MK holds the caption as data, while the content stream is what a viewer shows, so both have
  // to follow the change.
  EXPECT_NE(testing::normal_content(doc, 10).find("(Go) Tj"), std::string::npos);
}

// ---- Field flags ----

TEST(FieldPropertiesFlags, FlagsAreSetInOrderAndChecked) {
  struct Case {
    std::string_view label;
    // Field and result own their text because widget returns a temporary string. The views beside
    // them refer to literals, which outlive the table.
    std::string field;  // the dictionary of field "f"
    std::function<void(FieldChanges&)> change;
    std::string result;
    std::string_view ff;      // /Ff afterwards
    std::string_view maxlen;  // /MaxLen afterwards
  };
  // 1060864 is 4096 (Multiline) + 8192 (Password) + 1048576 (FileSelect), the three flags that
  // cannot stand beside Comb.
  const std::string text = widget("/FT /Tx /T (f) /Ff 1060864");  // Multiline, Password, FileSelect
  const std::string comb_error = "a comb of characters needs a character limit";
  const auto comb = [](FieldChanges& c) { c.flags = {{kFlagComb, true}}; };
  // Setting Comb (16777216) on a text field clears the three flags it excludes, and it needs a
  // limit as it will be after the change: one given in the same record counts, while one being
  // removed, or a limit of 0, does not. Read-only adds 1 and required adds 2, so 4096 becomes
  // 4099. Flag changes run in order, so Password set and then cleared ends up off and 8388608
  // (DoNotScroll) is left.
  const Case cases[] = {
      {"comb without a limit", text, comb, comb_error, "1060864", "<none>"},
      {"comb with a limit in the same change", text,
       [&](FieldChanges& c) {
         comb(c);
         c.max_length = std::uint64_t{10};
       },
       "ok f", "16777216", "10"},
      {"comb with the field's own limit", widget("/FT /Tx /T (f) /Ff 4096 /MaxLen 4"), comb, "ok f", "16777216",
       "4"},
      {"comb while the limit goes", widget("/FT /Tx /T (f) /MaxLen 4"),
       [&](FieldChanges& c) {
         comb(c);
         c.max_length = NoLimit{};
       },
       comb_error, "<none>", "4"},
      {"comb with a limit of 0", widget("/FT /Tx /T (f)"),
       [&](FieldChanges& c) {
         comb(c);
         c.max_length = std::uint64_t{0};
       },
       comb_error, "<none>", "<none>"},
      {"comb of a list box is no comb", widget("/FT /Ch /T (f)"), comb, "ok f", "16777216", "<none>"},
      {"read-only and required", widget("/FT /Tx /T (f) /Ff 4096"),
       [](FieldChanges& c) {
         c.read_only = true;
         c.required = true;
       },
       "ok f", "4099", "<none>"},
      {"read-only cleared", widget("/FT /Tx /T (f) /Ff 3"), [](FieldChanges& c) { c.read_only = false; }, "ok f",
       "2", "<none>"},
      {"multiline of a text field", widget("/FT /Tx /T (f)"), [](FieldChanges& c) { c.multiline = true; }, "ok f",
       "4096", "<none>"},
      {"multiline of a check box is ignored", widget("/FT /Btn /T (f)"),
       [](FieldChanges& c) { c.multiline = true; }, "ok f", "0", "<none>"},
      {"flag changes in order", widget("/FT /Tx /T (f)"),
       [](FieldChanges& c) { c.flags = {{kFlagPassword, true}, {kFlagPassword, false}, {kFlagScrollOff, true}}; },
       "ok f", "8388608", "<none>"},
      {"alignment above 2", widget("/FT /Tx /T (f)"), [](FieldChanges& c) { c.align = 3; },
       "alignment is 0 (left), 1 (centre) or 2 (right)", "<none>", "<none>"},
      {"no options for a list", widget("/FT /Ch /Ff 131072 /T (f)"),
       [](FieldChanges& c) { c.options = std::vector<std::string>{}; }, "a list needs at least one option",
       "131072", "<none>"},
      {"check style of a text field", widget("/FT /Tx /T (f)"),
       [](FieldChanges& c) { c.check_style = CheckStyle::Star; },
       "only check boxes and radio buttons have a check style", "<none>", "<none>"},
      {"a check style not given", widget("/FT /Tx /T (f)"),
       [](FieldChanges& c) { c.check_style = CheckStyle::NotGiven; }, "ok f", "0", "<none>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({c.field});
    FieldChanges changes;
    c.change(changes);
    EXPECT_EQ(outcome(set_field_properties(doc, "f", changes)), c.result) << c.label;
    // Refused rows show the entries as they were. A 0 where the field had no /Ff marks a change
    // that was accepted and written with no flag set, such as multiline on a check box.
    EXPECT_EQ(key_at(doc, 10, "Ff"), c.ff) << c.label;
    EXPECT_EQ(key_at(doc, 10, "MaxLen"), c.maxlen) << c.label;
  }
}

TEST(FieldPropertiesFlags, NoLimitKeepsAParentsLimitFromComingBack) {
  for (const bool parent_limit : {true, false}) {
    cos::Document doc = fill_form({fmt::format("<< /T (p) /FT /Tx {} /Kids [11 0 R] >>",
                                               parent_limit ? "/MaxLen 5" : ""),
                                   widget("/Parent 10 0 R /T (t) /MaxLen 3")},
                                  {10}, {11});
    FieldChanges changes;
    changes.max_length = NoLimit{};
    // /MaxLen is inherited. If the field's own 3 were simply removed under a parent with 5, the
    // limit 5 would apply, so 0 is written instead. Without a limit on the parent the entry can
    // go.
    ASSERT_EQ(outcome(set_field_properties(doc, "p.t", changes)), "ok p.t");
    EXPECT_EQ(key_at(doc, 11, "MaxLen"), parent_limit ? "0" : "<none>") << parent_limit;
    // The reader takes a /MaxLen of 0 as no limit, so both ways of storing it read back the same.
    EXPECT_EQ(read_form(doc).fields.at(0).max_length, std::nullopt) << parent_limit;
  }
}

// ---- Options ----

TEST(FieldPropertiesOptions, SortedAndNewOptionsKeepTheSelection) {
  // A combo box whose Sort flag the change sets.
  cos::Document combo =
      fill_form({widget("/FT /Ch /Ff 131072 /T (c) /Opt [(c) (b) [(x) (Apple)]] /V (c) /I [0]")});
  FieldChanges sort;
  sort.flags = {{kFlagSort, true}};
  ASSERT_EQ(outcome(set_field_properties(combo, "c", sort)), "ok c");
  // Sorting goes by the text shown, not the export value: the pair (x) (Apple) comes first as
  // Apple, although x would sort after c.
  EXPECT_EQ(key_at(combo, 10, "Opt"), "[[(x) (Apple)] (b) (c)]");
  // The selected item c moved from index 0 to 2, so /I has to be worked out again or it would
  // select Apple.
  EXPECT_EQ(key_at(combo, 10, "I"), "[2]");
  // 131072 (Combo) plus 524288 (Sort) is 655360.
  EXPECT_EQ(key_at(combo, 10, "Ff"), "655360");

  // New options of a list box select the items of its values and move its
  // top row to show them.
  std::string items;
  for (int i = 0; i < 30; ++i) items += fmt::format("(o{}) ", i);
  // The list has a value but no options yet. A height of 60 points cannot show thirty rows of
  // 12-point text, so item 25 is out of sight unless the top row moves.
  cos::Document list = fill_form({widget("/FT /Ch /T (l) /V (o25) /DA (/Helv 12 Tf 0 g)", "[50 600 250 660]")});
  FieldChanges options;
  // The list must exist before it can be filled; an options member left unset would mean no change
  // to the options.
  options.options.emplace();
  for (int i = 0; i < 30; ++i) options.options->push_back(fmt::format("o{}", i));
  ASSERT_EQ(outcome(set_field_properties(list, "l", options)), "ok l");
  EXPECT_EQ(key_at(list, 10, "I"), "[25]");
  EXPECT_NE(key_at(list, 10, "TI"), "<none>");
  // The exact top row is left open. What matters is that the selected item is among the rows
  // drawn.
  EXPECT_NE(testing::normal_content(list, 10).find("(o25) Tj"), std::string::npos);
}

// ---- Appearance ----

TEST(FieldPropertiesAppearance, TheDefaultAppearanceAndTheWidgetsFollowThePatch) {
  // A text field with a separate widget holding its own /DA, and one without.
  const auto make = [] {
    // Three places are covered: the field's own /DA, a widget that overrides it in 11, and a
    // widget in 12 that inherits it and has a border colour.
    return fill_form({"<< /T (t) /FT /Tx /V (x) /DA (/Helv 10 Tf 0 g) /Kids [11 0 R 12 0 R] >>",
                      widget("/Parent 10 0 R /DA (/Helv 8 Tf 0 0 1 rg)"),
                      widget("/Parent 10 0 R /MK << /BC [0 0 0] >>", "[50 600 250 620]")},
                     {10}, {11, 12});
  };
  {
    cos::Document doc = make();
    FieldChanges size;
    size.font_size = 14;
    ASSERT_EQ(outcome(set_field_properties(doc, "t", size)), "ok t");
    EXPECT_EQ(key_at(doc, 10, "DA"), "(/Helv 14 Tf 0 g)");
    // Just the size is replaced inside an existing /DA, so widget 11 keeps its blue. Widget 12
    // gets no /DA of its own but is drawn with the 14 points it inherits.
    EXPECT_EQ(key_at(doc, 11, "DA"), "(/Helv 14 Tf 0 0 1 rg)");
    EXPECT_EQ(key_at(doc, 12, "DA"), "<none>");
    EXPECT_NE(testing::normal_content(doc, 12).find("/Helv 14"), std::string::npos);
  }
  {
    cos::Document doc = make();
    FieldChanges patch;
    patch.appearance = AppearancePatch{.text_color = Rgb{1, 0, 0}, .border = colour::None{}, .font = FieldFont::Courier};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", patch)), "ok t");
    // A patch leaves alone what it does not name, so sizes 10 and 8 survive the change of font and
    // colour.
    EXPECT_EQ(key_at(doc, 10, "DA"), "(/Cour 10 Tf 1 0 0 rg)");
    EXPECT_EQ(key_at(doc, 11, "DA"), "(/Cour 8 Tf 1 0 0 rg)");
    // Removing the border drops /BC and leaves an empty /MK dictionary in place.
    EXPECT_EQ(key_at(doc, 12, "MK"), "<<>>");
    const std::optional<cos::Dictionary> form = acroform(doc);
    ASSERT_TRUE(form.has_value());
    const cos::ObjectPtr dr = doc.resolve(*form->get("DR"));
    const cos::ObjectPtr fonts = doc.resolve(*dr->as_dictionary()->get("Font"));
    // The /DA strings name fonts by their key in /DR, so the new key Cour has to be present there.
    // Helv and TiRo are expected as well, although this patch does not choose them.
    for (std::string_view font : {"Helv", "TiRo", "Cour"}) {
      EXPECT_TRUE(fonts->as_dictionary()->contains(font)) << font;
    }
  }
  {
    cos::Document doc = make();
    FieldChanges borders_only;
    borders_only.appearance = AppearancePatch{.width = 2};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", borders_only)), "ok t");
    // A patch without text colour or font leaves both /DA strings as they were; the width goes to
    // the widget's /BS.
    EXPECT_EQ(key_at(doc, 10, "DA"), "(/Helv 10 Tf 0 g)");
    EXPECT_EQ(key_at(doc, 11, "DA"), "(/Helv 8 Tf 0 0 1 rg)");
    EXPECT_EQ(key_at(doc, 12, "BS"), "<</W 2>>");
  }
  {
    cos::Document doc = make();
    FieldChanges look;
    look.look = FieldLook{.border = Rgb{0, 0, 1}, .text_color = {0, 0.5, 0}, .font = FieldFont::Times};
    look.font_size = 12;
    ASSERT_EQ(outcome(set_field_properties(doc, "t", look)), "ok t");
    EXPECT_EQ(key_at(doc, 10, "DA"), "(/TiRo 12 Tf 0 0.5 0 rg)");
    // A complete look replaces widget 11's own colour and font too, so it ends with the same /DA
    // as the field. The size comes from font_size, which may be given together with a look.
    EXPECT_EQ(key_at(doc, 11, "DA"), "(/TiRo 12 Tf 0 0.5 0 rg)");
    EXPECT_EQ(key_at(doc, 12, "MK"), "<</BC [0 0 1]>>");
  }
}

TEST(FieldPropertiesAppearance, CheckStyleOfAButtonIsDrawn) {
  // Both states share stream 90, so any other number under /Yes afterwards shows that the state
  // was drawn anew.
  cos::Document doc = fill_form({widget("/FT /Btn /T (c) /AS /Off /AP << /N << /Yes 90 0 R /Off 90 0 R >> >>")},
                                {}, {}, "", {{90, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>"}});
  FieldChanges star;
  star.check_style = CheckStyle::Star;
  ASSERT_EQ(outcome(set_field_properties(doc, "c", star)), "ok c");
  // The style is stored as a character of ZapfDingbats, in which H is a star, and
  // field_check_style reads it back from there.
  EXPECT_EQ(key_at(doc, 10, "MK"), "<</CA (H)>>");
  EXPECT_EQ(field_check_style(doc, read_form(doc).fields.at(0)), CheckStyle::Star);
  const cos::ObjectPtr ap = doc.resolve(*dict_at(doc, 10).get("AP"));
  EXPECT_NE(ap->as_dictionary()->get("N")->as_dictionary()->get("Yes")->as_reference()->number, 90u);
}

// ---- Scripts ----

// The script of trigger `key` in the /AA of the object; "<none>" without one.
std::string script_of(const cos::Document& doc, std::string_view key, std::uint32_t number = 10) {
  const cos::Dictionary dict = dict_at(doc, number);
  const cos::Object* aa = dict.get("AA");
  if (!aa) return "<none>";
  const cos::ObjectPtr triggers = doc.resolve(*aa);
  const cos::Object* action = triggers->as_dictionary()->get(key);
  if (!action) return "<none>";
  const cos::ObjectPtr resolved = doc.resolve(*action);
  const cos::Object* js = resolved->as_dictionary()->get("JS");
  // PDF text strings may be stored in more than one encoding, so the bytes are decoded before they
  // are compared with plain text.
  return js && js->as_string() ? cos::decode_text_string(js->as_string()->bytes) : "<no JS>";
}

TEST(FieldPropertiesScripts, FormatValidateAndCalculateScripts) {
  // /F and /K belong to the number format, and /E has nothing to do with it. A change of format
  // has to replace or drop the first two and leave the third. The doubled backslashes escape the
  // brackets inside the PDF strings.
  const std::string old_scripts =
      "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> "
      "/K << /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);) >> "
      "/E << /S /JavaScript /JS (enter) >> >>";
  {
    cos::Document doc = text_form(old_scripts);
    FieldChanges mask;
    mask.format = af::format::Mask{"99-AA"};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", mask)), "ok t");
    // A mask works through the keystroke script alone, so the old number format script must go, or
    // it would still run on the masked text.
    EXPECT_EQ(script_of(doc, "F"), "<none>");
    EXPECT_EQ(script_of(doc, "K"), "AFSpecial_KeystrokeEx(\"99-AA\");");
    EXPECT_EQ(script_of(doc, "E"), "enter");
  }
  {
    cos::Document doc = text_form(old_scripts);
    // None is a request to remove the format, unlike a format member left unset, which would keep
    // the scripts.
    FieldChanges none;
    none.format = af::format::None{};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", none)), "ok t");
    EXPECT_EQ(script_of(doc, "F"), "<none>");
    EXPECT_EQ(script_of(doc, "K"), "<none>");
    EXPECT_EQ(script_of(doc, "E"), "enter");
  }
  {
    cos::Document doc = text_form();
    FieldChanges validate;
    validate.validate = af::Range{0, 10};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", validate)), "ok t");
    EXPECT_EQ(script_of(doc, "V"), "AFRange_Validate(true, 0, true, 10);");
    // An empty range inside a set member asks for the script to be removed. With /V gone the
    // trigger dictionary would be empty, so /AA goes too.
    validate.validate = std::optional<af::Range>{};
    ASSERT_EQ(outcome(set_field_properties(doc, "t", validate)), "ok t");
    EXPECT_EQ(key_at(doc, 10, "AA"), "<none>");
  }
  // /FT /Ch without the Combo flag is a list box, not a drop-down list, so it is refused. The
  // refusal holds even for None, which would have nothing to remove here.
  for (std::string_view kind : {"/FT /Btn", "/FT /Ch", "/FT /Sig"}) {
    cos::Document doc = fill_form({widget(fmt::format("{} /T (f)", kind))});
    FieldChanges format;
    format.format = af::format::None{};
    EXPECT_EQ(outcome(set_field_properties(doc, "f", format)),
              "only text fields and drop-down lists have format, validate and calculate scripts")
        << kind;
  }
}

TEST(FieldPropertiesScripts, ACalculationJoinsTheOrderAndRecalculatesTheForm) {
  const auto make = [](std::string_view total_entries, std::string_view co) {
    return fill_form({widget("/FT /Tx /T (a) /V (1)"), widget("/FT /Tx /T (b) /V (2)", "[50 600 250 620]"),
                      widget(fmt::format("/FT /Tx /T (total) {}", total_entries), "[50 500 250 520]")},
                     {}, {}, co);
  };
  cos::Document doc = make("", "");
  FieldChanges sum;
  // The operands are fields 10 and 11 with values 1 and 2. The field total, object 12, must hold
  // and draw 3 as soon as the call returns, without an edit to a or b.
  sum.calculate = af::calc::Simple{af::CalcOp::Sum, {"a", "b"}};
  ASSERT_EQ(outcome(set_field_properties(doc, "total", sum)), "ok total");
  EXPECT_EQ(script_of(doc, "C", 12), "AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));");
  EXPECT_EQ(written(acroform(doc)->get("CO")), "[12 0 R]");
  EXPECT_EQ(testing::values_of(doc, "total"), std::vector<std::string>{"3"});
  EXPECT_NE(testing::normal_content(doc, 12).find("(3) Tj"), std::string::npos);

  // A second change keeps one place in /CO; None takes it out and drops /C.
  ASSERT_TRUE(set_field_properties(doc, "total", sum).has_value());
  EXPECT_EQ(written(acroform(doc)->get("CO")), "[12 0 R]");
  FieldChanges none;
  none.calculate = af::calc::None{};
  ASSERT_EQ(outcome(set_field_properties(doc, "total", none)), "ok total");
  // total was the one field in the order, so /CO itself is removed and not left as an empty array.
  EXPECT_EQ(written(acroform(doc)->get("CO")), "<none>");
  EXPECT_EQ(key_at(doc, 12, "AA"), "<none>");
}

// ---- Names ----

TEST(FieldPropertiesNames, ARenameGivesTheNewNameAndARadioFieldJoinsItsGroup) {
  cos::Document doc = fill_form({widget("/FT /Tx /T (a)")});
  FieldChanges rename;
  rename.name = "b";
  // The returned name is the one to use from here on; the next call has to look the field up as b.
  EXPECT_EQ(outcome(set_field_properties(doc, "a", rename)), "ok b");
  rename.name = "x.y";
  EXPECT_EQ(outcome(set_field_properties(doc, "b", rename)), "ok x.y");
  EXPECT_EQ(read_form(doc).fields.at(0).name, "x.y");

  // Two radio groups: h renamed to g moves its buttons into g.
  const std::string stream = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>";
  // Here g is 10 with button 11, and h is 12 with button 13. Both buttons use the state Yes, so
  // the rename also has to settle a clash of states.
  cos::Document radios = fill_form(
      {"<< /T (g) /FT /Btn /Ff 49152 /V /Yes /Kids [11 0 R] >>",
       widget("/Parent 10 0 R /AS /Yes /AP << /N << /Yes 90 0 R /Off 90 0 R >> >>"),
       "<< /T (h) /FT /Btn /Ff 49152 /Kids [13 0 R] >>",
       widget("/Parent 12 0 R /AS /Off /AP << /N << /Yes 90 0 R /Off 90 0 R >> >>", "[50 600 70 620]")},
      {10, 12}, {11, 13}, "", {{90, stream}});
  rename.name = "g";
  ASSERT_EQ(outcome(set_field_properties(radios, "h", rename)), "ok g");
  const Form form = read_form(radios);
  ASSERT_EQ(form.fields.size(), 1u);
  ASSERT_EQ(form.fields.front().widgets.size(), 2u);
  // The button that came from h now has a state of its own. With Yes kept it would turn on
  // together with g's button, since the group's value is Yes.
  EXPECT_EQ(form.fields.front().widgets[1].on_state, "Choice1");
  EXPECT_EQ(form.fields.front().values, std::vector<std::string>{"Yes"});
}

// ---- Many fields at once ----

TEST(FieldPropertiesMany, ChangesEachFieldAndRecalculatesOnce) {
  // The fields a, b, s1 and s2 are objects 10 to 13 in that order.
  cos::Document doc =
      fill_form({widget("/FT /Tx /T (a) /V (1)"), widget("/FT /Tx /T (b) /V (2)", "[50 600 250 620]"),
                 widget("/FT /Tx /T (s1)", "[50 500 250 520]"), widget("/FT /Tx /T (s2)", "[50 400 250 420]")});
  FieldChanges sum;
  sum.calculate = af::calc::Simple{af::CalcOp::Sum, {"a", "b"}};
  FieldChanges product;
  product.calculate = af::calc::Simple{af::CalcOp::Product, {"a", "b", "s1"}};
  FieldChanges rename;
  rename.name = "c";
  FieldChanges tip;
  tip.tooltip = "tip";
  FieldChanges required;
  required.required = true;
  // Entries are applied in order and find fields under their names at that point: after a becomes
  // c, the next two entries have to say c.
  const std::vector<std::pair<std::string, FieldChanges>> changes{
      {"s1", sum}, {"s2", product}, {"a", rename}, {"c", tip}, {"c", required}, {"b", tip}};
  auto names = set_many_field_properties(doc, changes);
  ASSERT_TRUE(names.has_value()) << names.error().fmt();
  // There is one name per entry, not per field, so c appears three times: for the rename itself
  // and for the two changes after it.
  EXPECT_EQ(*names, (std::vector<std::string>{"s1", "s2", "c", "c", "c", "b"}));
  // The rename rewrote both calculations; they ran in order at the end.
  EXPECT_EQ(testing::values_of(doc, "s1"), std::vector<std::string>{"3"});
  // s1 is 1 + 2 = 3 and s2 is 1 * 2 * 3 = 6. The 6 depends on s1 being calculated first, as /CO
  // lists 12 before 13, and on both scripts using c in place of a.
  EXPECT_EQ(testing::values_of(doc, "s2"), std::vector<std::string>{"6"});
  EXPECT_EQ(written(acroform(doc)->get("CO")), "[12 0 R 13 0 R]");
  // A field changed twice keeps both changes.
  EXPECT_EQ(key_at(doc, 10, "TU"), "(tip)");
  EXPECT_EQ(key_at(doc, 10, "Ff"), "2");
  EXPECT_EQ(key_at(doc, 11, "TU"), "(tip)");

  // The first entry is valid, so the error has to come from the second one and name the field that
  // was not found.
  const std::vector<std::pair<std::string, FieldChanges>> missing{{"b", tip}, {"nope", tip}};
  auto refused = set_many_field_properties(doc, missing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "there is no field named \"nope\"");
}

TEST(FieldPropertiesMany, AGeneratedFormChangesAsOneFieldAtATimeWould) {
  constexpr std::size_t kFields = 40;
  FieldChanges changes;
  changes.font_size = 9;
  changes.read_only = true;
  changes.appearance = AppearancePatch{.border = Rgb{1, 0, 0}};
  std::vector<std::pair<std::string, FieldChanges>> list;
  // Every third field is changed, f0 to f39, which makes 14 of the 40. The fields between them
  // show whether a change spills over.
  for (std::size_t i = 0; i < kFields; i += 3) list.emplace_back(fmt::format("f{}", i), changes);

  cos::Document together = testing::generated_form(kFields);
  ASSERT_TRUE(set_many_field_properties(together, list).has_value());
  // The second document is generated in the same way, so any difference at the end comes from how
  // the changes were applied.
  cos::Document one_by_one = testing::generated_form(kFields);
  for (const auto& [name, record] : list) ASSERT_TRUE(set_field_properties(one_by_one, name, record).has_value());

  const Form a = read_form(together);
  const Form b = read_form(one_by_one);
  ASSERT_EQ(a.fields.size(), b.fields.size());
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    // Field i is object 10 + i. All forty are compared, as read and as drawn, including those the
    // list leaves out.
    const auto number = static_cast<std::uint32_t>(10 + i);
    EXPECT_EQ(a.fields[i], b.fields[i]) << i;
    EXPECT_EQ(testing::normal_content(together, number), testing::normal_content(one_by_one, number)) << i;
  }
  // Object 13 is f3, which is in the list and gets the read-only flag. Object 14 is f4, which is
  // not, so it gains no /Ff at all.
  EXPECT_EQ(key_at(together, 13, "Ff"), "1");
  EXPECT_EQ(key_at(together, 14, "Ff"), "<none>");
}

}  // namespace
}  // namespace vexa::forms::author
