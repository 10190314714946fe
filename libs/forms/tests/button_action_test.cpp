/*
 * Checks how the action behind a button is turned into one typed value, or std::nullopt when it
 * cannot be used. The field's dictionary is asked first, then its widgets in order; page
 * references go through a lookup function, and script streams are decoded against a byte
 * allowance. The later tests cover the limits on decoding, layer lists and parent chains.
 */
#include "forms/fill/button_action.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/object_fixture.hpp"

namespace vexa::forms {
namespace {

namespace objects = vexa::testing::objects;
using namespace action;

// Pages 20 0 R and 21 0 R, in that order.
std::optional<std::uint64_t> page_of(ObjRef ref) {
  // Just the two page objects have an index; std::nullopt for another reference makes a /GoTo that
  // leads there unusable.
  if (ref == ObjRef{20, 0}) return 0;
  if (ref == ObjRef{21, 0}) return 1;
  return std::nullopt;
}

// The common objects of the cases: a field "address.city" (city's parent
// is address), pages, a string and a widget without an action.
std::vector<objects::Obj> fixture_objects() {
  // 14 and 15 are each other's parent and 16 has a parent that does not exist, for names that
  // cannot be followed to a root.
  return {
      {10, "<< /T (address) /Kids [11 0 R] >>"},
      {11, "<< /T (city) /Parent 10 0 R >>"},
      {12, "(Other)"},
      {13, "<< /Subtype /Widget >>"},
      {14, "<< /T (loop) /Parent 15 0 R >>"},
      {15, "<< /T (round) /Parent 14 0 R >>"},
      {16, "<< /T (orphan) /Parent 99 0 R >>"},
      {17, "[20 0 R /Fit]"},
      {20, "<< /Type /Page >>"},
      {21, "<< /Type /Page >>"},
      {30, "true"},
  };
}

std::optional<ButtonAction> read(const cos::Document& doc, std::string_view field,
                                 std::vector<ObjRef> widgets = {}) {
  // A fresh allowance of 2^20 bytes per call keeps the cases independent of each other.
  cos::StreamBudget allowance(1 << 20);
  return button_action_kind(doc, objects::dict_of(field), widgets, page_of, allowance);
}

// /H hides unless it is the boolean false, so /H 0 still hides. /Flags counts by its lowest bit: 1
// and 3.0 set it, 2 does not, and 1.5 is no whole number. /Hide yields full names such as
// "address.city", where /ResetForm yields the plain /T, "city". A parent cycle ends where it would
// repeat, giving "round.loop", while the orphan 16 is dropped.
TEST(ButtonAction, ActionsOfTheFieldAreRead) {
  const cos::Document doc = objects::document(fixture_objects());
  struct Case {
    std::string_view field;
    std::optional<ButtonAction> action;
  };
  // In /State a name sets the state for the references after it: the first 5 0 R has no name
  // before it and is dropped, /OFF covers 5 and 6, and the unknown /Foo drops 8 0 R. /SVXfaImage
  // wins over /A, but only as the boolean true, given directly or by reference. Of /AA, /U is read
  // and /D is not.
  const Case cases[] = {
      {"<< /A << /S /URI /URI (https://example.org) >> >>", Uri{"https://example.org"}},
      {"<< /A << /S /URI /URI /a#20b >> >>", Uri{"a b"}},
      {"<< /A << /S /URI /URI 5 >> >>", std::nullopt},
      {"<< /A << /S /URI >> >>", std::nullopt},
      {"<< /A << /S /GoTo /D [21 0 R /XYZ 0 0 null] >> >>", GoToPage{1}},
      {"<< /A << /S /GoTo /D 17 0 R >> >>", GoToPage{0}},
      {"<< /A << /S /GoTo /D (chapter1) >> >>", std::nullopt},
      {"<< /A << /S /GoTo /D [13 0 R /Fit] >> >>", std::nullopt},
      {"<< /A << /S /GoTo /D [] >> >>", std::nullopt},
      {"<< /A << /S /Named /N /NextPage >> >>", Named{"NextPage"}},
      {"<< /A << /S /Named /N (NextPage) >> >>", std::nullopt},
      {"<< /A << /S /Hide /T [(Other) 11 0 R] /H false >> >>", Hide{false, {"Other", "address.city"}}},
      {"<< /A << /S /Hide /T 11 0 R >> >>", Hide{true, {"address.city"}}},
      {"<< /A << /S /Hide /T 12 0 R /H 0 >> >>", Hide{true, {"Other"}}},
      {"<< /A << /S /Hide /T [14 0 R 16 0 R 99 0 R 7] >> >>", Hide{true, {"round.loop"}}},
      {"<< /A << /S /Hide >> >>", Hide{true, {}}},
      {"<< /A << /S /ResetForm /Fields [11 0 R] /Flags 1 >> >>", ResetForm{true, {"city"}}},
      {"<< /A << /S /ResetForm /Fields [(a) /b 5 13 0 R] /Flags 2 >> >>", ResetForm{false, {"a", "b"}}},
      {"<< /A << /S /ResetForm /Flags 3.0 >> >>", ResetForm{true, {}}},
      {"<< /A << /S /ResetForm /Flags 1.5 >> >>", ResetForm{false, {}}},
      {"<< /A << /S /SetOCGState /State [5 0 R /OFF 5 0 R 6 0 R /Toggle 7 0 R /Foo 8 0 R /ON 9 1 R] >> >>",
       SetOcgState{true,
                   {{OcgState::Off, ObjRef{5, 0}},
                    {OcgState::Off, ObjRef{6, 0}},
                    {OcgState::Toggle, ObjRef{7, 0}},
                    {OcgState::On, ObjRef{9, 1}}}}},
      {"<< /A << /S /SetOCGState /PreserveRB false >> >>", SetOcgState{false, {}}},
      {"<< /A << /S /SubmitForm >> >>", SubmitForm{""}},
      {"<< /A << /S /SubmitForm /F (https://example.org/submit) >> >>",
       SubmitForm{"https://example.org/submit"}},
      {"<< /A << /S /SubmitForm /F << /FS /URL /F (data.fdf) >> >> >>", SubmitForm{"data.fdf"}},
      {"<< /A << /S /SubmitForm /F << /UF (data.fdf) >> >> >>", SubmitForm{""}},
      {"<< /A << /S /JavaScript /JS (app.alert\\('Saved'\\);) >> >>", Alert{"Saved"}},
      {"<< /A << /S /JavaScript /JS (  total = 1;  ) >> >>", Script{"total = 1;"}},
      {"<< /A << /S /JavaScript >> >>", std::nullopt},
      {"<< /A << /S /Launch /F (calc.exe) >> >>", std::nullopt},
      {"<< /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>", std::nullopt},
      {"<< /A << /S (URI) /URI (x) >> >>", std::nullopt},
      {"<< /A << /S /UR /URI (x) >> >>", std::nullopt},
      {"<< /A 5 >>", std::nullopt},
      {"<< /AA << /U << /S /Named /N /Print >> >> >>", Named{"Print"}},
      {"<< /AA << /D << /S /Named /N /Print >> >> >>", std::nullopt},
      {"<< /SVXfaImage true /A << /S /JavaScript /JS (app.alert\\(1\\)) >> >>", ImagePicker{}},
      {"<< /SVXfaImage 30 0 R >>", ImagePicker{}},
      {"<< /SVXfaImage false /A << /S /Named /N /Print >> >>", Named{"Print"}},
      {"<< /SVXfaImage 1 >>", std::nullopt},
      {"<< >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read(doc, c.field), c.action) << c.field;
}

// 13 has no action and 42 is no dictionary, so both are passed over. 40 then wins by its position,
// although its action is in /AA and 41 has a plain /A.
TEST(ButtonAction, AFieldWithoutActionTakesTheFirstWidgetThatHasOne) {
  std::vector<objects::Obj> objs = fixture_objects();
  objs.push_back({40, "<< /Subtype /Widget /AA << /U << /S /Named /N /PrevPage >> >> >>"});
  objs.push_back({41, "<< /Subtype /Widget /A << /S /Named /N /NextPage >> >>"});
  objs.push_back({42, "(not a dictionary)"});
  const cos::Document doc = objects::document(objs);
  EXPECT_EQ(read(doc, "<< /FT /Btn >>", {{13, 0}, {42, 0}, {40, 0}, {41, 0}}),
            ButtonAction(Named{"PrevPage"}));
  EXPECT_EQ(read(doc, "<< /FT /Btn >>", {{13, 0}, {99, 0}}), std::nullopt);
  // The field's own action comes first, even when it is unusable.
  EXPECT_EQ(read(doc, "<< /A << /S /Named /N /Print >> >>", {{40, 0}}), ButtonAction(Named{"Print"}));
  EXPECT_EQ(read(doc, "<< /A null >>", {{40, 0}}), std::nullopt);
}

TEST(ButtonAction, ScriptsInStreamsAreDecodedWithinTheAllowance) {
  cos::Document doc = objects::document(fixture_objects());
  cos::Dictionary stream_dict;
  doc.set_object(50, 0,
                 cos::Object::stream(cos::Stream::flate(stream_dict, cos::as_bytes("this.pageNum++;"))));
  // app.alert('\u00e9') as UTF-16.
  constexpr char kUtf16[] =
      "\xFE\xFF\x00"
      "a\x00p\x00p\x00.\x00"
      "a\x00l\x00"
      "e\x00r\x00t\x00(\x00'\x00\xE9\x00'\x00)";
  // The length is passed because the text is full of zero bytes, where a plain char pointer would
  // end; minus 1 leaves out the terminator. The literal is cut into pieces so that an a or e is
  // not read as part of the hex escape before it.
  doc.set_object(51, 0, cos::Object::string(std::string(kUtf16, sizeof kUtf16 - 1)));
  const cos::Dictionary field = objects::dict_of("<< /A << /S /JavaScript /JS 50 0 R >> >>");
  cos::StreamBudget allowance(1 << 20);
  EXPECT_EQ(button_action_kind(doc, field, {}, page_of, allowance), ButtonAction(Named{"NextPage"}));
  // The charge is the decoded length: "this.pageNum++;" has 15 bytes.
  EXPECT_EQ(allowance.remaining, (1u << 20) - 15);

  // Four bytes cannot hold the 15 of the script, and the result is no action rather than one from
  // a cut script.
  cos::StreamBudget spent(4);
  EXPECT_EQ(button_action_kind(doc, field, {}, page_of, spent), std::nullopt);

  EXPECT_EQ(button_action_kind(doc, objects::dict_of("<< /A << /S /JavaScript /JS 51 0 R >> >>"), {}, page_of,
                               allowance),
            ButtonAction(Alert{"\xC3\xA9"}));
}

TEST(ButtonAction, LayerStateListsAreCut) {
  std::string state = "[/ON";
  for (int i = 0; i < 1100; ++i) state += " 5 0 R";
  state += "]";
  const cos::Document doc = objects::document({{60, state}});
  auto action = read(doc, "<< /A << /S /SetOCGState /State 60 0 R >> >>");
  ASSERT_TRUE(action.has_value());
  ASSERT_TRUE(std::holds_alternative<SetOcgState>(*action));
  // The limit counts array items, and the name /ON is one of them, so one state fewer than the
  // limit is left.
  EXPECT_EQ(std::get<SetOcgState>(*action).states.size(), kMaxOcgStateItems - 1);
}

// Object n has n + 1 as its parent, 100 links in a row. The walk ends after the field and 64
// ancestors, and the shortened name is still used.
TEST(ButtonAction, HideTargetNamesStopOnLongParentChains) {
  std::vector<objects::Obj> objs;
  for (std::uint32_t n = 1; n <= 100; ++n)
    objs.push_back({n, fmt::format("<< /T (p{}) /Parent {} 0 R >>", n, n + 1)});
  const cos::Document doc = objects::document(objs);
  auto action = read(doc, "<< /A << /S /Hide /T 1 0 R >> >>");
  ASSERT_TRUE(action.has_value());
  const Hide& hide = std::get<Hide>(*action);
  ASSERT_EQ(hide.fields.size(), 1u);
  // The 65 nearest names, the farthest first.
  EXPECT_TRUE(hide.fields[0].starts_with("p65.p64.")) << hide.fields[0];
  EXPECT_TRUE(hide.fields[0].ends_with(".p2.p1")) << hide.fields[0];
}

// array_items gets no document to look 3 0 R up in, so a reference counts as something other than
// an array.
TEST(ButtonAction, ArrayItemsAreCopiedOnlyFromArrays) {
  EXPECT_EQ(array_items(objects::parse("[1 (a)]")).value_or(cos::Array{}).size(), 2u);
  EXPECT_EQ(array_items(objects::parse("<< /A 1 >>")), std::nullopt);
  EXPECT_EQ(array_items(objects::parse("3 0 R")), std::nullopt);
}

}  // namespace
}  // namespace vexa::forms
