/*
 * Checks changes to the looks of form widgets by writing them into small PDF documents and
 * comparing the stored entries, read back as text, with expected strings. Documents come from
 * dictionary text: the first list passed to `fill_form` is numbered from object 10, so a second
 * entry is object 11. Where a call needs a `Field`, `read_form` runs first and supplies the widget
 * list that the call then works on. `error_text` turns success into "<ok>", which lets one
 * comparison cover both accepted and refused changes. The rectangle and DA string functions are
 * checked on plain values, without a document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "forms/author/widget_looks.hpp"
#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms::author {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::widget;

std::string mk_key(const cos::Document& doc, std::uint32_t number, std::string_view key) {
  const cos::Dictionary dict = dict_at(doc, number);
  const cos::Object* mk = dict.get("MK");
  if (!mk) return "<no MK>";
  // /MK may be a reference to another object, so it is resolved before its type is looked at.
  const cos::ObjectPtr value = doc.resolve(*mk);
  if (!value->as_dictionary()) return "<MK not a dictionary>";
  return vexa::testing::objects::written(value->as_dictionary()->get(key));
}

// The centre stays and the half extents trade places. For {0, 0, 100, 20} the centre is (50, 10)
// with half extents 50 and 10, so x runs 50 ± 10 and y runs 10 ± 50, giving {40, -40, 60, 60}.
// Corners in reverse order give the same result.
TEST(SwapRectAxes, TurnsAboutTheCentre) {
  struct Case {
    Rect rect;
    std::optional<Rect> turned;
  };
  // The 4 by 4 square sits exactly on the size limit and is still accepted, while 3.9 on either
  // side is refused. In the overflow row the width would be 3.4e308, more than a double can hold,
  // although each corner is finite.
  const Case cases[] = {
      {{0, 0, 100, 20}, Rect{40, -40, 60, 60}},
      {{100, 20, 0, 0}, Rect{40, -40, 60, 60}},
      {{10, 10, 14, 14}, Rect{10, 10, 14, 14}},
      // A side below four points cannot be turned into the other axis.
      {{0, 0, 100, 3.9}, std::nullopt},
      {{0, 0, 3.9, 100}, std::nullopt},
      {{0, kNaN, 100, 20}, std::nullopt},
      {{0, 0, kInf, 20}, std::nullopt},
      // Half extents that overflow.
      {{-1.7e308, 0, 1.7e308, 20}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swap_rect_axes(c.rect), c.turned) << c.rect[0] << " " << c.rect[1] << " " << c.rect[2];
  }
}

TEST(ApplyAppearancePatch, ChangesOnlyWhatThePatchGives) {
  struct Case {
    std::string_view label;
    std::string widget_entries;
    AppearancePatch patch;
    // Expected text of /BC, /BG and /BS after the patch; "<no MK>" in the first two means that no
    // /MK may have been created.
    std::string_view bc, bg, bs;
  };
  AppearancePatch no_border;
  // `None` is a value that asks for the border colour to be removed. An unset `border`, as in the
  // other patches here, leaves /BC alone.
  no_border.border = colour::None{};
  AppearancePatch fill_red;
  fill_red.fill = Rgb{1, 0, 0};
  AppearancePatch dashed;
  dashed.style = BorderStyle::Dashed;
  AppearancePatch wide;
  wide.width = 2.5;
  const std::string looks = "/MK << /BC [0 0 1] /BG [1 1 1] >> /BS << /W 1 /S /S >> /DA (/Helv 9 Tf 0 g)";
  // Rows without /MK or /BS show that a dictionary is created just when the patch has something
  // for it: a fill creates /MK but no /BS, a width creates /BS but no /MK. Dashed style adds [3]
  // if there is no /D yet and otherwise keeps the one present, here [2 1].
  const Case cases[] = {
      {"border removed", looks, no_border, "<none>", "[1 1 1]", "<</W 1/S /S>>"},
      {"fill set", looks, fill_red, "[0 0 1]", "[1 0 0]", "<</W 1/S /S>>"},
      {"fill on a widget without MK", "", fill_red, "<none>", "[1 0 0]", "<none>"},
      {"dashed adds a dash array", looks, dashed, "[0 0 1]", "[1 1 1]", "<</W 1/S /D/D [3]>>"},
      {"dashed keeps the dash array", "/BS << /S /S /D [2 1] >>", dashed, "<no MK>", "<no MK>",
       "<</S /D/D [2 1]>>"},
      {"width", looks, wide, "[0 0 1]", "[1 1 1]", "<</W 2.5/S /S>>"},
      {"width on a widget without BS", "", wide, "<no MK>", "<no MK>", "<</W 2.5>>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget("/FT /Tx /T (t) " + c.widget_entries)});
    // Taken before the patch, since the widgets in this table have no /DA in their text and the
    // check is that the entry does not change, whatever it holds.
    const std::string da_before = key_at(doc, 10, "DA");
    ASSERT_EQ(error_text(apply_appearance_patch(doc, {10, 0}, c.patch)), "<ok>") << c.label;
    const bool has_mk = dict_at(doc, 10).contains("MK");
    EXPECT_EQ(has_mk ? mk_key(doc, 10, "BC") : "<no MK>", c.bc) << c.label;
    EXPECT_EQ(has_mk ? mk_key(doc, 10, "BG") : "<no MK>", c.bg) << c.label;
    EXPECT_EQ(key_at(doc, 10, "BS"), c.bs) << c.label;
    EXPECT_EQ(key_at(doc, 10, "DA"), da_before) << c.label;
  }
}

TEST(ApplyAppearancePatch, IndirectEntriesAndNothingToDo) {
  // MK and BS in objects of their own are changed where they are.
  cos::Document doc = fill_form({widget("/FT /Tx /T (t) /MK 30 0 R /BS 31 0 R")}, {}, {}, "",
                                {{30, "<< /BC [0 0 0] /BG [1 1 1] >>"}, {31, "<< /W 1 >>"}});
  AppearancePatch patch;
  patch.border = Rgb{0, 1, 0};
  patch.width = 3;
  // The widget's own entries must stay the same references; the new colour and width have to
  // appear in objects 30 and 31 instead.
  const std::string widget_before = key_at(doc, 10, "MK") + key_at(doc, 10, "BS");
  ASSERT_EQ(error_text(apply_appearance_patch(doc, {10, 0}, patch)), "<ok>");
  EXPECT_EQ(key_at(doc, 10, "MK") + key_at(doc, 10, "BS"), widget_before);
  EXPECT_EQ(vexa::testing::objects::written(*doc.get_object(30, 0)), "<</BC [0 1 0]/BG [1 1 1]>>");
  EXPECT_EQ(vexa::testing::objects::written(*doc.get_object(31, 0)), "<</W 3>>");

  // An MK reference that leads to no dictionary is replaced by a direct one.
  cos::Document dangling = fill_form({widget("/FT /Tx /T (t) /MK 40 0 R")});
  ASSERT_EQ(error_text(apply_appearance_patch(dangling, {10, 0}, patch)), "<ok>");
  EXPECT_EQ(key_at(dangling, 10, "MK"), "<</BC [0 1 0]>>");

  // A patch of DA parts alone touches no widget object.
  AppearancePatch da_only;
  da_only.text_color = Rgb{1, 0, 0};
  da_only.font = FieldFont::Courier;
  // The object pointers are compared rather than the written text, so replacing the object with an
  // equal copy would fail the test too.
  const cos::ObjectPtr before = doc.get_object(10, 0);
  ASSERT_EQ(error_text(apply_appearance_patch(doc, {10, 0}, da_only)), "<ok>");
  EXPECT_EQ(doc.get_object(10, 0), before);

  // Object 30 is an array here, which makes the call report an error instead of treating it as a
  // widget.
  cos::Document broken = fill_form({widget("/FT /Tx /T (t)")}, {}, {}, "", {{30, "[1 2]"}});
  EXPECT_EQ(error_text(apply_appearance_patch(broken, {30, 0}, patch)), "the widget is not a dictionary");
}

// A `look` given as a whole describes the complete appearance, unlike a patch: parts left unset
// are removed. Widget 11 starts with its own /MK and /BS and widget 12 with neither, and both must
// end up with the same look.
TEST(ApplyLookAndRect, CompleteLookOnEveryWidget) {
  cos::Document doc = fill_form(
      {"<< /FT /Btn /T (c) /Kids [11 0 R 12 0 R] >>",
       widget("/Parent 10 0 R /MK << /BC [0 0 0] /BG [1 1 1] /CA (8) /R 90 >> /BS << /W 1 /S /S /D [2 1] >>"),
       widget("/Parent 10 0 R", "[50 600 70 620]")},
      {10}, {11, 12});
  const Field field = read_form(doc).fields.at(0);
  FieldChanges changes;
  FieldLook look;
  // Colour components are limited to 0 through 1, so -0.5 becomes 0, 1.5 becomes 1 and 0.25 stays.
  // `border` is left unset, which is why the /BC of widget 11 has to disappear.
  look.fill = Rgb{-0.5, 1.5, 0.25};
  // Above the largest border width: 20 is written as 12.
  look.width = 20;
  look.style = BorderStyle::Dashed;
  changes.look = look;
  changes.check_style = CheckStyle::Star;
  ASSERT_EQ(error_text(apply_look_and_rect(doc, field.widgets, field.name, changes)), "<ok>");
  for (std::uint32_t w : {11u, 12u}) {
    EXPECT_EQ(mk_key(doc, w, "BC"), "<none>") << w;
    EXPECT_EQ(mk_key(doc, w, "BG"), "[0 1 0.25]") << w;
    EXPECT_EQ(mk_key(doc, w, "CA"), "(H)") << w;
    // A new border style replaces the old one, dash array included.
    EXPECT_EQ(key_at(doc, w, "BS"), "<</W 12/S /D/D [3]>>") << w;
  }
  // The rotation is no part of the look and survives the rewrite of /MK.
  EXPECT_EQ(mk_key(doc, 11, "R"), "90");

  // Unchanged style values leave the widgets alone.
  FieldChanges not_given;
  not_given.check_style = CheckStyle::NotGiven;
  const cos::ObjectPtr before = doc.get_object(11, 0);
  ASSERT_EQ(error_text(apply_look_and_rect(doc, field.widgets, field.name, not_given)), "<ok>");
  EXPECT_EQ(doc.get_object(11, 0), before);
}

TEST(ApplyLookAndRect, WidgetRectangle) {
  struct Case {
    // Zero-based index into the field's widgets; the error text counts from one, so index 1 is
    // reported as widget 2.
    std::uint64_t widget;
    Rect rect;
    std::string_view error;  // "<ok>" when accepted
    // Text of /Rect after the call: the new rectangle with its corners put in ascending order, or
    // the fixture's [50 700 250 720] if the change was refused.
    std::string_view written;
  };
  const Case cases[] = {
      {0, {10, 20, 110, 40}, "<ok>", "[10 20 110 40]"},
      {0, {110, 40, 10, 20}, "<ok>", "[10 20 110 40]"},
      {0, {0, 0, 4, 4}, "<ok>", "[0 0 4 4]"},
      {0, {0, 0, 100, 3.9}, "the field is too small", "[50 700 250 720]"},
      {0, {0, kNaN, 100, 30}, "the field is too small", "[50 700 250 720]"},
      {0, {0, 0, kInf, 30}, "the field is too small", "[50 700 250 720]"},
      {1, {0, 0, 100, 30}, "top.name has no widget 2", "[50 700 250 720]"},
  };
  for (const Case& c : cases) {
    cos::Document doc =
        fill_form({"<< /T (top) /Kids [11 0 R] >>", widget("/FT /Tx /T (name) /Parent 10 0 R")}, {10}, {11});
    const Field field = read_form(doc).fields.at(0);
    FieldChanges changes;
    changes.rect = WidgetRect{c.widget, c.rect};
    // The widget starts without /MK, so this second change leaves a visible trace if anything was
    // written.
    changes.check_style = CheckStyle::Check;
    EXPECT_EQ(error_text(apply_look_and_rect(doc, field.widgets, field.name, changes)), c.error) << c.written;
    EXPECT_EQ(key_at(doc, 11, "Rect"), c.written);
    // A refused rectangle is found before anything is written.
    EXPECT_EQ(dict_at(doc, 11).contains("MK"), c.error == "<ok>") << c.written;
  }
}

// Rotation, caption and rectangle each reach a single widget, while the new DA string goes to
// several. The indices in `changes` count widgets from 0, so 0, 1 and 2 are objects 11, 12 and 13.
TEST(ApplyRotationAndCaption, WidgetEntries) {
  cos::Document doc = fill_form(
      {"<< /FT /Btn /Ff 65536 /T (b) /DA (/Helv 0 Tf 0 g) /Kids [11 0 R 12 0 R 13 0 R] >>",
       widget("/Parent 10 0 R /DA (/Helv 9 Tf 0 g) /MK << /R 90 >>"),
       widget("/Parent 10 0 R /MK << /R 180 /CA (Old) >>"), widget("/Parent 10 0 R /DA (/Cour 5 Tf 1 g)")},
      {10}, {11, 12, 13});
  const Field field = read_form(doc).fields.at(0);
  FieldChanges changes;
  // An empty look is still a given look, so the call counts as more than a caption change and the
  // result starts with false.
  changes.look = FieldLook{};
  changes.rotation = WidgetRotation{0, 0};
  changes.caption = WidgetText{1, ""};
  const auto done =
      apply_rotation_and_caption(doc, field, changes, "/TiRo 10 Tf 0 0 1 rg", Rect{1, 2, 30, 40});
  ASSERT_TRUE(done) << done.error().fmt();
  EXPECT_EQ(*done, (CaptionOnly{false, 1}));
  // Rotation 0 removes /R, and the MK it leaves empty goes with it.
  EXPECT_EQ(key_at(doc, 11, "MK"), "<none>");
  // The rectangle goes to the widget named by the rotation, index 0, and not to the one named by
  // the caption.
  EXPECT_EQ(key_at(doc, 11, "Rect"), "[1 2 30 40]");
  // An empty caption is an empty string; the rotation stays.
  EXPECT_EQ(key_at(doc, 12, "MK"), "<</R 180/CA ()>>");
  // Only widgets with a DA of their own get the new one.
  EXPECT_EQ(key_at(doc, 11, "DA"), "(/TiRo 10 Tf 0 0 1 rg)");
  EXPECT_EQ(key_at(doc, 12, "DA"), "<none>");
  EXPECT_EQ(key_at(doc, 13, "DA"), "(/TiRo 10 Tf 0 0 1 rg)");
  // The field's own /DA in object 10 is not rewritten by this call.
  EXPECT_EQ(key_at(doc, 10, "DA"), "(/Helv 0 Tf 0 g)");

  FieldChanges turn;
  turn.rotation = WidgetRotation{2, 270};
  // Without a rectangle the rotation is written and /Rect keeps its old value.
  ASSERT_TRUE(apply_rotation_and_caption(doc, field, turn, "", std::nullopt));
  EXPECT_EQ(key_at(doc, 13, "MK"), "<</R 270>>");
  EXPECT_EQ(key_at(doc, 13, "Rect"), "[50 700 250 720]");
}

TEST(ApplyRotationAndCaption, CaptionAloneAndIndicesPastTheEnd) {
  struct Case {
    std::string_view label;
    FieldChanges changes;
    // The flag is true when the caption is the sole change; the index is the caption's widget, or
    // nothing if no caption was given.
    CaptionOnly result;
  };
  FieldChanges caption;
  caption.caption = WidgetText{0, "Go"};
  FieldChanges caption_and_tooltip = caption;
  caption_and_tooltip.tooltip = "help";
  // An index past the last widget is no error here, unlike in the rectangle test above: the call
  // succeeds, writes nothing to /MK and still hands back index 5.
  FieldChanges past_end;
  past_end.caption = WidgetText{5, "Go"};
  past_end.rotation = WidgetRotation{5, 90};
  const Case cases[] = {
      {"caption", caption, {true, 0}},
      {"caption and tooltip", caption_and_tooltip, {false, 0}},
      {"indices past the end", past_end, {false, 5}},
      {"nothing", FieldChanges{}, {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget("/FT /Btn /Ff 65536 /T (b) /MK << /CA (Old) >>")});
    const Field field = read_form(doc).fields.at(0);
    const auto done = apply_rotation_and_caption(doc, field, c.changes, "", std::nullopt);
    ASSERT_TRUE(done) << c.label;
    EXPECT_EQ(*done, c.result) << c.label;
    // Index 0 is the one widget this document has, so a caption for index 5 must leave the old
    // text in place.
    const bool written = c.changes.caption && c.changes.caption->widget == 0;
    EXPECT_EQ(key_at(doc, 10, "MK"), written ? "<</CA (Go)>>" : "<</CA (Old)>>") << c.label;
  }
}

// Tokens of the old string are kept, and the last usable font and colour operators are replaced
// where they stand or appended if there are none.
TEST(PatchDa, ReplacesOrAppendsTheParts) {
  struct Case {
    std::string_view da;
    std::optional<double> size;
    std::optional<FieldFont> font;
    std::optional<Rgb> colour;
    std::string_view patched;
  };
  // Sizes are held to 0 through 300 and numbers are written with at most three decimals, so
  // 10.123456 becomes 10.123. Missing parts are filled in: "0 g" with size 10 gains /Helv, and an
  // empty string with a font alone gets size 0. In the row with two Tf operators just /Cour 7
  // changes, and the four-operand k gives way to rg while the earlier "1 g" stays. A NaN colour
  // component is written as 0.
  const Case cases[] = {
      {"/Helv 0 Tf 0 g", 12, std::nullopt, Rgb{1, 0, 0}, "/Helv 12 Tf 1 0 0 rg"},
      {"0 g /Helv 9 Tf", 11, std::nullopt, std::nullopt, "0 g /Helv 11 Tf"},
      {"/Helv 9 Tf 0 0 1 rg", std::nullopt, std::nullopt, Rgb{0, 0.5, 0}, "/Helv 9 Tf 0 0.5 0 rg"},
      {"/Helv 9 Tf", std::nullopt, std::nullopt, Rgb{1, 0, 0}, "/Helv 9 Tf 1 0 0 rg"},
      {"/Helv 9 Tf 0 g", 500, std::nullopt, std::nullopt, "/Helv 300 Tf 0 g"},
      {"/Helv 9 Tf 0 g", -3, std::nullopt, std::nullopt, "/Helv 0 Tf 0 g"},
      {"/Helv 9 Tf 0 g", 10.123456, std::nullopt, std::nullopt, "/Helv 10.123 Tf 0 g"},
      {"/Helv 9 Tf 0 g", std::nullopt, FieldFont::Times, std::nullopt, "/TiRo 9 Tf 0 g"},
      {"0 g", 10, std::nullopt, std::nullopt, "0 g /Helv 10 Tf"},
      {"", std::nullopt, FieldFont::Courier, Rgb{0, 0, 0}, "/Cour 0 Tf 0 0 0 rg"},
      // The last Tf and the last colour operator with numeric operands are the ones replaced.
      {"/Helv 9 Tf /Cour 7 Tf 1 g 0 0 0 1 k", 8, std::nullopt, Rgb{0, 1, 0},
       "/Helv 9 Tf /Cour 8 Tf 1 g 0 1 0 rg"},
      {"/Helv 9 Tf 0 0 x rg", std::nullopt, std::nullopt, Rgb{1, 0, 0}, "/Helv 9 Tf 0 0 x rg 1 0 0 rg"},
      // A Tf without two tokens before it is not the font operator.
      {"9 Tf", 10, std::nullopt, std::nullopt, "9 Tf /Helv 10 Tf"},
      // Runs of any Unicode white space separate tokens; the result uses single spaces.
      {"/Helv\xC2\xA0 9\tTf  0 g", 10, std::nullopt, std::nullopt, "/Helv 10 Tf 0 g"},
      // Nothing to change keeps the text as it is.
      {" /Helv  9 Tf ", std::nullopt, FieldFont::NotGiven, std::nullopt, " /Helv  9 Tf "},
      {"/Helv 9 Tf 0 g", 9, std::nullopt, Rgb{kNaN, 0.33333, 1}, "/Helv 9 Tf 0 0.333 1 rg"},
  };
  for (const Case& c : cases) {
    AppearancePatch patch;
    patch.font = c.font;
    patch.text_color = c.colour;
    // The size travels as an argument of its own; the patch carries only the font and the colour.
    EXPECT_EQ(appearance::patch_da(c.da, c.size, patch), c.patched) << c.da;
  }
}

// The upper limit is 100 here, not the 300 of `patch_da`. NaN gives size 0, and a font that is not
// given falls back to /Helv.
TEST(DaOperator, ClampsTheSize) {
  EXPECT_EQ(appearance::da_operator(FieldFont::Helvetica, {0, 0, 1}, 12), "/Helv 12 Tf 0 0 1 rg");
  EXPECT_EQ(appearance::da_operator(FieldFont::Times, {1, 0.5, 0}, 500), "/TiRo 100 Tf 1 0.5 0 rg");
  EXPECT_EQ(appearance::da_operator(FieldFont::Courier, {0, 0, 0}, kNaN), "/Cour 0 Tf 0 0 0 rg");
  EXPECT_EQ(appearance::da_operator(FieldFont::NotGiven, {0, 0, 0}, 0), "/Helv 0 Tf 0 0 0 rg");
}

TEST(OptionsAndSelection, NewOptionsOrTheFieldsOwn) {
  struct Case {
    std::string_view label;
    std::string entries;
    std::optional<std::vector<std::string>> options;
    std::vector<FieldOption> items;
    std::vector<std::uint64_t> selected;
  };
  // The middle option is a pair, whose two strings land in the two parts of a `FieldOption`; a
  // single string fills both parts. The trailing space lets each row append its /I.
  const std::string opt = "/Opt [(a) [(bx) (B)] (c)] ";
  // With three options, [2 5 -1 0.0 1.5 /x 1] keeps 2, 0 and 1: 5 is past the end, -1 is negative,
  // 1.5 is not whole and /x is no number, while 0.0 counts as 0. The order of the array is kept,
  // not sorted. New options drop the old selection, because its indices referred to the old list.
  const Case cases[] = {
      {"new options select nothing",
       opt + "/I [0 1]",
       std::vector<std::string>{"x", "y"},
       {{"x", "x"}, {"y", "y"}},
       {}},
      {"usable indices in order",
       opt + "/I [2 5 -1 0.0 1.5 /x 1]",
       std::nullopt,
       {{"a", "a"}, {"bx", "B"}, {"c", "c"}},
       {2, 0, 1}},
      {"indices in an object of their own",
       opt + "/I 30 0 R",
       std::nullopt,
       {{"a", "a"}, {"bx", "B"}, {"c", "c"}},
       {1}},
      {"no array", opt + "/I 1", std::nullopt, {{"a", "a"}, {"bx", "B"}, {"c", "c"}}, {}},
  };
  for (const Case& c : cases) {
    const cos::Document doc =
        fill_form({widget("/FT /Ch /Ff 2097152 /T (l) " + c.entries)}, {}, {}, "", {{30, "[1]"}});
    const Field field = read_form(doc).fields.at(0);
    FieldChanges changes;
    changes.options = c.options;
    const OptionsSelection got = options_and_selection(doc, field, changes);
    EXPECT_EQ(got.items, c.items) << c.label;
    EXPECT_EQ(got.selected, c.selected) << c.label;
  }
}

TEST(RefreshListTop, KeepsTheSelectionInView) {
  // Ten options; a 40-point-high box at 10 points shows three rows of 11.5.
  std::string options = "/Opt [";
  for (int i = 0; i < 10; ++i) options += fmt::format("(o{}) ", i);
  options += "]";
  struct Case {
    std::string_view label;
    std::string field;
    std::vector<std::uint64_t> selected;
    // Expected /TI of the field (object 10), of its second widget (12) and of the other field's
    // widget (13).
    std::string_view field_ti, widget_ti, other_ti;
  };
  const std::string list = "/FT /Ch /T (l) /DA (/Helv 10 Tf 0 g) " + options;
  // Three rows take 34.5 points and a fourth would need 46. To show option 7 the list moves just
  // far enough for it to be the last row, so the top becomes 7 - 3 + 1 = 5. A top of 6 shows
  // options 6 to 8 and already includes it, so it stays.
  const Case cases[] = {
      {"scrolls down to the selection", list, {7}, "5", "5", "0"},
      // Each separate widget with a /TI of its own is scrolled from its own top.
      {"in view already", list + " /TI 6", {7}, "6", "5", "0"},
      {"nothing selected keeps the top", list, {}, "<none>", "0", "0"},
      {"combo boxes have no top", "/FT /Ch /Ff 131072 /T (l) " + options, {7}, "<none>", "0", "0"},
  };
  for (const Case& c : cases) {
    // Widget 13 is another field's: it keeps its own /TI.
    cos::Document doc = fill_form(
        {fmt::format("<< {} /Kids [11 0 R 12 0 R] >>", c.field), widget("/Parent 10 0 R", "[0 0 100 40]"),
         widget("/Parent 10 0 R /TI 0", "[0 100 100 140]"),
         widget("/FT /Ch /T (other) /TI 0 " + options, "[0 200 100 240]")},
        {10, 13}, {11, 12, 13});
    // The 10 is the number of options in the list built above.
    ASSERT_EQ(error_text(refresh_list_top(doc, {10, 0}, Selection{c.selected, 10})), "<ok>") << c.label;
    EXPECT_EQ(key_at(doc, 10, "TI"), c.field_ti) << c.label;
    EXPECT_EQ(key_at(doc, 12, "TI"), c.widget_ti) << c.label;
    EXPECT_EQ(key_at(doc, 13, "TI"), c.other_ti) << c.label;
    // The first widget had no /TI and must not gain one; the top is then found on the field.
    EXPECT_EQ(key_at(doc, 11, "TI"), "<none>") << c.label;
  }
  // An object that is no field's is left alone.
  cos::Document doc = fill_form({widget("/FT /Ch /T (l)")});
  // No object 99 is set up in the fixture, and the call still succeeds instead of reporting an
  // error.
  EXPECT_EQ(error_text(refresh_list_top(doc, {99, 0}, Selection{{1}, 3})), "<ok>");
}

}  // namespace
}  // namespace vexa::forms::author
