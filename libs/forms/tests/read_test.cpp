/*
 * Builds small documents in memory from object texts, reads them as forms and checks the fields,
 * widgets, scripts and counts that come out. The fixture takes the catalog entries, one string of
 * annotation references for each page, and the numbered objects, so a test sets apart what /Fields
 * lists and what the pages list. Many cases turn on how those two differ. Counting omitted fields,
 * reading one field again and bringing a form up to a change are held to the result of a whole
 * read, so these paths have to change together.
 */
#include "forms/fields/read.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "forms/fields/form_pages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::parse;

// name, kind and values of every field, in reading order.
std::vector<std::string> summary(const Form& form) {
  // Fields keep the order of the form, so comparing summaries also checks the reading order. A
  // field without values shows as "name Kind []", and several values are joined by commas, as in
  // "pick List [a,b]".
  std::vector<std::string> out;
  for (const Field& f : form.fields) {
    out.push_back(fmt::format("{} {} [{}]", f.name, kind_name(f.kind), fmt::join(f.values, ",")));
  }
  return out;
}

std::vector<ObjRef> widget_refs(const Field& field) {
  std::vector<ObjRef> refs;
  // The order of the widgets is kept, so callers compare the order in which the field took them as
  // well as the set.
  for (const Widget& w : field.widgets) refs.push_back(w.object);
  return refs;
}

// One field given as the dictionary of object 10, a merged field and
// widget on the first page.
Form read_one(std::string_view field, const std::vector<Obj>& extra = {}) {
  // Object 10 is put both in /Fields and on the page, so the field is listed and does not count as
  // omitted. Helper objects in extra need a number other than 10. The AcroForm dictionary holds no
  // /DA or /Q, which lets a caller see the reader's own defaults.
  std::vector<Obj> objects = extra;
  objects.push_back({10, std::string(field)});
  return read_form(form_document("/AcroForm << /Fields [10 0 R] >>", {"10 0 R"}, objects));
}

TEST(ReadForm, EveryKindOfField) {
  struct Case {
    std::string_view field;
    std::string_view summary;
    std::uint32_t flags;
  };
  // Each /Ff number is paired with the flag it has to give: 32768 is Radio, and 98304 is 32768 +
  // 65536, Radio and Pushbutton together. 8192.0 shows that a real number counts as a flag value.
  // A lone /Off is no value for a check box, while (Off) inside the array of a list is an ordinary
  // item and stays. The 3 in the array of "pick" is neither string nor name and is dropped.
  const Case cases[] = {
      {"<< /FT /Tx /T (name) /V (Ann) /Rect [0 0 10 10] >>", "name Text [Ann]", 0},
      {"<< /FT /Tx /T (notes) /Ff 4096 /V (a\\nb) /Rect [0 0 10 10] >>", "notes Text [a\nb]",
       flag::Multiline},
      {"<< /FT /Tx /T (pin) /Ff 16777216 /MaxLen 4 /V (1234) /Rect [0 0 10 10] >>", "pin Text [1234]",
       flag::Comb},
      {"<< /FT /Tx /T (secret) /Ff 8192.0 /Rect [0 0 10 10] >>", "secret Text []", flag::Password},
      {"<< /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [0 0 10 10] >>", "agree CheckBox [Yes]", 0},
      {"<< /FT /Btn /T (agree) /V /Off /Rect [0 0 10 10] >>", "agree CheckBox []", 0},
      {"<< /FT /Btn /T (size) /Ff 32768 /V /M /Rect [0 0 10 10] >>", "size Radio [M]", flag::Radio},
      {"<< /FT /Btn /T (go) /Ff 98304 /Rect [0 0 10 10] >>", "go PushButton []",
       flag::Radio | flag::Pushbutton},
      {"<< /FT /Ch /T (town) /Ff 131072 /V (Ely) /Rect [0 0 10 10] >>", "town Combo [Ely]", flag::Combo},
      {"<< /FT /Ch /T (pick) /V [(a) 3 /b] /Rect [0 0 10 10] >>", "pick List [a,b]", 0},
      {"<< /FT /Ch /T (many) /Ff 2097152 /V [(x) (Off)] /Rect [0 0 10 10] >>", "many List [x,Off]",
       flag::MultiSelect},
      {"<< /FT /Sig /T (sign) /Rect [0 0 10 10] >>", "sign Signature []", 0},
      // An Ff out of range counts as none; an empty text value gives no value.
      {"<< /FT /Tx /T (t) /Ff -1 /V () /Rect [0 0 10 10] >>", "t Text []", 0},
      {"<< /FT /Tx /T (t) /Ff 4294967296 /Rect [0 0 10 10] >>", "t Text []", 0},
      {"<< /FT /Tx /T <FEFF00E9> /Rect [0 0 10 10] >>", "\xC3\xA9 Text []", 0},
  };
  for (const Case& c : cases) {
    const Form form = read_one(c.field);
    // An ASSERT, because the lines below index fields[0]; with an empty form they would read past
    // the end of the vector.
    ASSERT_EQ(form.fields.size(), 1u) << c.field;
    EXPECT_EQ(summary(form), std::vector<std::string>{std::string(c.summary)}) << c.field;
    EXPECT_EQ(form.fields[0].flags, c.flags) << c.field;
    // A field is identified by its own dictionary, here always object 10.
    EXPECT_EQ(form.fields[0].object, (ObjRef{10, 0}));
    EXPECT_EQ(form.omitted, 0u);
  }
  // No FT, or an FT that names no kind, or given by reference, makes no field.
  for (std::string_view field :
       {"<< /T (x) /Rect [0 0 1 1] >>", "<< /FT /Zz /T (x) >>", "<< /FT 11 0 R /T (x) >>"}) {
    EXPECT_TRUE(read_one(field, {{11, "/Tx"}}).fields.empty()) << field;
  }
}

// The nearest node that has an entry wins. Field a looks in 12, then 11, then 10, and for /DA and
// /Q the AcroForm dictionary comes last. So a gets /DA from 11 and /V from 10, while c, which
// hangs directly under 10, never sees what 11 sets.
TEST(ReadForm, AttributesAreInheritedDownTheTree) {
  // Root 10 sets FT, Ff, V, DA, Q and MaxLen; 11 overrides some; 12, 13 are terminal.
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R] /DA (/Cour 9 Tf 0 g) /Q 1 >>", {"12 0 R 13 0 R 14 0 R"},
      {{10, "<< /T (top) /FT /Tx /Ff 2 /V (inherited) /MaxLen 8 /Kids [11 0 R 14 0 R] >>"},
       {11,
        "<< /T (mid) /Parent 10 0 R /DA (/Helv 12 Tf 1 0 0 rg) /Q 2.0 /MaxLen 0 /Kids [12 0 R 13 0 R] >>"},
       {12, "<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] /TU (tip) >>"},
       {13, "<< /T (b) /Parent 11 0 R /V (own) /DV [(d1) /d2] /MaxLen 3 /Rect [0 0 10 10] >>"},
       {14, "<< /T (c) /Parent 10 0 R /Rect [0 0 10 10] /FT /Ch /Opt [(o)] >>"}});
  // The walk goes depth first in /Kids order: both kids of 11 come before 14, although all three
  // are terminal. The indexes below rely on that.
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 3u);
  const Field& a = form.fields[0];
  const Field& b = form.fields[1];
  const Field& c = form.fields[2];
  EXPECT_EQ(a.name, "top.mid.a");
  EXPECT_EQ(a.kind, FieldKind::Text);
  // /Ff 2 stands only on the root, two levels above this field.
  EXPECT_EQ(a.flags, flag::Required);
  EXPECT_EQ(a.values, std::vector<std::string>{"inherited"});
  EXPECT_EQ(a.default_appearance, "/Helv 12 Tf 1 0 0 rg");
  // The 2.0 on node 11 is a real number and still counts as an alignment. It also hides the /Q 1
  // of the AcroForm dictionary.
  EXPECT_EQ(a.alignment, 2);
  EXPECT_EQ(a.max_length, std::nullopt);  // cleared by MaxLen 0 on the way
  EXPECT_EQ(a.tooltip, "tip");
  EXPECT_EQ(b.name, "top.mid.b");
  EXPECT_EQ(b.values, std::vector<std::string>{"own"});
  // Strings and names in a /DV array both become texts, so (d1) and /d2 look alike afterwards.
  EXPECT_EQ(b.default_values, (std::vector<std::string>{"d1", "d2"}));
  // A /MaxLen of its own sets a limit again after node 11 cleared the inherited 8.
  EXPECT_EQ(b.max_length, 3u);
  EXPECT_EQ(b.tooltip, std::nullopt);  // TU is not inherited
  EXPECT_EQ(c.name, "top.c");
  // The field's own /FT /Ch overrides the /Tx of the root. The inherited /Ff 2 lacks the Combo
  // bit, so the kind is List.
  EXPECT_EQ(c.kind, FieldKind::List);
  EXPECT_EQ(c.default_appearance, "/Cour 9 Tf 0 g");  // from the AcroForm dictionary
  EXPECT_EQ(c.alignment, 1);
  // Node 10 sets 8, and the clearing 0 is on the sibling branch 11, so it has no effect here.
  EXPECT_EQ(c.max_length, 8u);
  // An option given as a single string serves as both the export value and the label.
  EXPECT_EQ(c.options, (std::vector<FieldOption>{{"o", "o"}}));
  EXPECT_TRUE(a.options.empty());  // Opt is not inherited

  // Without any DA the default one is used.
  EXPECT_EQ(read_one("<< /FT /Tx /T (x) /Rect [0 0 1 1] >>").fields.at(0).default_appearance,
            "/Helv 0 Tf 0 g");
}

TEST(ReadForm, FullyQualifiedNames) {
  // A, an empty partial name, C; and a root without T above x.
  const cos::Document doc = form_document("/AcroForm << /Fields [10 0 R 20 0 R] >>", {""},
                                          {{10, "<< /T (A) /Kids [11 0 R] >>"},
                                           {11, "<< /T () /Parent 10 0 R /Kids [12 0 R] >>"},
                                           {12, "<< /T (C) /Parent 11 0 R /FT /Tx >>"},
                                           {20, "<< /FT /Tx /Kids [21 0 R] >>"},
                                           {21, "<< /T /x#20y /Parent 20 0 R >>"}});
  // The two trees show the difference between an empty name and none. Node 11 has an empty /T, so
  // it still adds its part and gives "A..C". Root 20 has no /T and adds nothing, not even a
  // leading dot. The name /x#20y is accepted for /T and comes out decoded as "x y".
  const Form form = read_form(doc);
  EXPECT_EQ(summary(form), (std::vector<std::string>{"A..C Text []", "x y Text []"}));
  // A terminal node without Rect and without Kids has no widgets.
  EXPECT_TRUE(form.fields[0].widgets.empty());
}

TEST(ReadForm, WidgetsOfAField) {
  // Kids that are widgets (no T) belong to the field; a node with its own
  // Rect is its only widget even when it has Kids.
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R 30 0 R] >>", {"11 0 R 12 0 R 21 0 R", "12 0 R 31 0 R"},
      {{10, "<< /T (group) /FT /Btn /Ff 32768 /V /B /Kids [11 0 R 12 0 R 13 0 R 5 0 R] >>"},
       {11,
        "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] /AP << /N << /Off 40 0 R /A 40 0 R >> >> >>"},
       {12,
        "<< /Subtype /Widget /Parent 10 0 R /Rect [20 0 30 10] /AS /B /AP << /N << /B 40 0 R /Off 40 0 R >> "
        ">> >>"},
       {13, "42"},  // not a dictionary: taken by the field but gives no widget
       {20, "<< /T (merged) /FT /Tx /Rect [0 0 10 10] /Kids [22 0 R] >>"},
       {21, "<< /Subtype /Widget /Parent 20 0 R /Rect [0 0 5 5] >>"},
       {22, "<< /Subtype /Widget /Parent 20 0 R /Rect [0 0 5 5] >>"},
       // A second field naming a widget of the first does not get it.
       {30, "<< /T (thief) /FT /Btn /Ff 32768 /Kids [12 0 R 31 0 R] >>"},
       {31, "<< /Subtype /Widget /Parent 30 0 R /Rect [0 0 5 5] >>"},
       {40, "<< >>"}});
  // The fields are read in /Fields order, 10 then 20 then 30, and a widget goes to the first field
  // that claims it. The expectations below depend on this order.
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 3u);
  const Field& group = form.fields[0];
  // Of the four kids only 11 and 12 become widgets. The number in object 13 is passed over without
  // ending the walk.
  EXPECT_EQ(widget_refs(group), (std::vector<ObjRef>{{11, 0}, {12, 0}}));
  // The on state is the first key of the /N dictionary other than Off. Object 11 lists Off before
  // A and 12 lists B before Off, so neither position of Off may matter.
  EXPECT_EQ(group.widgets[0].on_state, "A");
  EXPECT_EQ(group.widgets[1].on_state, "B");
  EXPECT_EQ(group.widgets[1].state, "B");
  EXPECT_EQ(group.widgets[0].page, 0u);
  EXPECT_EQ(group.widgets[1].page, 0u);  // the first page listing it
  EXPECT_TRUE(group.widgets[0].round);   // radios are always round
  // Field 20 has a /Rect of its own, so it is its own widget and its kid 22 is not taken.
  EXPECT_EQ(widget_refs(form.fields[1]), (std::vector<ObjRef>{{20, 0}}));
  // No page lists object 20. The widget is still kept, and only its page stays unset.
  EXPECT_EQ(form.fields[1].widgets[0].page, std::nullopt);
  // Object 12 was claimed by the first field, so only 31 is left for this one, although its /Kids
  // names both.
  EXPECT_EQ(widget_refs(form.fields[2]), (std::vector<ObjRef>{{31, 0}}));
  EXPECT_EQ(form.fields[2].widgets[0].page, 1u);
  EXPECT_EQ(form.omitted, 0u);  // 21 hangs under the read field 20
}

TEST(ReadForm, WidgetFacts) {
  struct Case {
    std::string_view field;
    std::array<double, 4> rect;
    int rotation;
    bool hidden;
    bool locked;
    bool read_only;
  };
  // A rectangle is put in order on each axis: [100 200 50 150] becomes 50, 150, 100, 200. One with
  // three numbers or a name among them becomes all zeros, but the widget remains. In /F both 2 and
  // 32 hide the widget; 132 is 128 + 4, and since 4 alone changes nothing in these cases, locked
  // comes from 128. A rotation of -90 is brought into range as 270.
  const Case cases[] = {
      {"<< /FT /Tx /T (t) /Rect [100 200 50 150] >>", {50, 150, 100, 200}, 0, false, false, false},
      {"<< /FT /Tx /T (t) /Rect [1 2 3] >>", {0, 0, 0, 0}, 0, false, false, false},
      {"<< /FT /Tx /T (t) /Rect [1 2 /x 4] >>", {0, 0, 0, 0}, 0, false, false, false},
      {"<< /FT /Tx /T (t) /Rect 11 0 R >>", {1, 2, 3, 4}, 0, false, false, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /F 2 >>", {0, 0, 9, 9}, 0, true, false, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /F 32.0 >>", {0, 0, 9, 9}, 0, true, false, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /F 132 >>", {0, 0, 9, 9}, 0, false, true, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /F 4 /MK << /R 90 >> >>", {0, 0, 9, 9}, 90, false, false, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /MK << /R -90 >> >>", {0, 0, 9, 9}, 270, false, false, false},
      {"<< /FT /Tx /T (t) /Rect [0 0 9 9] /MK << /R 180 >> /Ff 1 >>", {0, 0, 9, 9}, 180, false, false, true},
  };
  for (const Case& c : cases) {
    // Object 11 is supplied to every case, though only the case with /Rect 11 0 R uses it. Its
    // corners are swapped, so [3 4 1 2] has to come out as 1, 2, 3, 4.
    const Form form = read_one(c.field, {{11, "[3 4 1 2]"}});
    ASSERT_EQ(form.fields.size(), 1u) << c.field;
    ASSERT_EQ(form.fields[0].widgets.size(), 1u) << c.field;
    const Widget& w = form.fields[0].widgets[0];
    EXPECT_EQ(w.rect, c.rect) << c.field;
    EXPECT_EQ(w.rotation, c.rotation) << c.field;
    EXPECT_EQ(w.hidden, c.hidden) << c.field;
    EXPECT_EQ(w.locked, c.locked) << c.field;
    EXPECT_EQ(w.read_only, c.read_only) << c.field;
  }

  // A widget's own Ff counts for read_only only when it is not the field node.
  const cos::Document doc = form_document("/AcroForm << /Fields [10 0 R] >>", {"11 0 R 12 0 R"},
                                          {{10, "<< /T (t) /FT /Tx /Kids [11 0 R 12 0 R] >>"},
                                           {11, "<< /Parent 10 0 R /Rect [0 0 1 1] /Ff 1 >>"},
                                           {12, "<< /Parent 10 0 R /Rect [0 0 1 1] /Ff 4294967297 >>"}});
  // Object 12 holds 4294967297, which is 2^32 + 1. Cut down to 32 bits it would become 1 and make
  // the widget read-only, so the range has to be checked before the value is narrowed.
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.at(0).widgets.size(), 2u);
  EXPECT_TRUE(form.fields[0].widgets[0].read_only);
  EXPECT_FALSE(form.fields[0].widgets[1].read_only);
  // The flags of a widget that is not the field node do not flow up into the field.
  EXPECT_EQ(form.fields[0].flags, 0u);
}

TEST(ReadForm, KindDependentWidgetFacts) {
  // Push buttons keep their caption, check boxes their round flag and on
  // state, list boxes their item figures; other kinds keep none of these.
  const Form button = read_one(
      "<< /FT /Btn /Ff 65536 /T (b) /Rect [0 0 1 1] /MK << /CA (Press) >> "
      "/AP << /N << /On 11 0 R >> >> >>",
      {{11, "<< >>"}});
  EXPECT_EQ(button.fields.at(0).widgets.at(0).caption, "Press");
  EXPECT_EQ(button.fields[0].widgets[0].on_state, std::nullopt);
  EXPECT_EQ(button.fields[0].button_action, std::nullopt);

  const Form check = read_one(
      "<< /FT /Btn /T (c) /Rect [0 0 1 1] /SVXfaRound true /MK << /CA (4) >> "
      "/AP << /N << /Off 11 0 R /Ja#23 11 0 R >> >> >>",
      {{11, "<< >>"}});
  EXPECT_TRUE(check.fields.at(0).widgets.at(0).round);
  // The on state keeps the escaped spelling Ja#23. This differs from names read as text, where
  // /x#20y gives "x y", so the two conversions must not be swapped.
  EXPECT_EQ(check.fields[0].widgets[0].on_state, "Ja#23");
  // The /CA entry is present in /MK, yet a check box does not report it as a caption.
  EXPECT_EQ(check.fields[0].widgets[0].caption, std::nullopt);
  EXPECT_FALSE(read_one("<< /FT /Btn /T (c) /Rect [0 0 1 1] >>").fields.at(0).widgets.at(0).round);

  const Form list = read_one("<< /FT /Ch /T (l) /Rect [0 0 1 1] /DA (/Helv 0 Tf 0 g) /TI 2 >>");
  const Widget& lw = list.fields.at(0).widgets.at(0);
  ASSERT_TRUE(lw.list_box.has_value());
  // The /DA gives a font size of 0, and the list box figures carry 12 in its place.
  EXPECT_EQ(lw.list_box->font_size, 12);
  EXPECT_EQ(lw.list_box->top_index, 2u);
  // The flag 131072 makes the choice field a combo, which has no list box figures even though its
  // /FT is the same /Ch.
  EXPECT_EQ(read_one("<< /FT /Ch /Ff 131072 /T (c) /Rect [0 0 1 1] >>").fields.at(0).widgets.at(0).list_box,
            std::nullopt);
}

TEST(ReadForm, OptionsAndValues) {
  // The options mix all accepted shapes with two that are skipped: [(x)] is an array with one
  // element and 5 is no text. A pair may use a name or a reference for its parts, and a whole
  // option may be a reference, as 12 0 R is.
  const Form form = read_one(
      "<< /FT /Ch /T (c) /Rect [0 0 1 1] /Opt [[(1) (One)] (Two) [(x)] 5 [/n 11 0 R] 12 0 R] /V 13 0 R >>",
      {{11, "(Label)"}, {12, "(Three)"}, {13, "[(a) 11 0 R /b#20c 9]"}});
  EXPECT_EQ(form.fields.at(0).options,
            (std::vector<FieldOption>{{"1", "One"}, {"Two", "Two"}, {"n", "Label"}, {"Three", "Three"}}));
  // The value is itself a reference to an array. Its elements are resolved one by one, the 9 is
  // dropped and the name /b#20c is decoded.
  EXPECT_EQ(form.fields[0].values, (std::vector<std::string>{"a", "Label", "b c"}));
}

TEST(ReadForm, ValueTexts) {
  // An empty catalog is enough here, because read_value_texts is called directly and needs the
  // document only to follow references.
  cos::Document doc = testing::form_document("", {}, {{11, "(referenced)"}});
  doc.set_object(12, 0,
                 cos::Object::stream(cos::Stream::flate(cos::Dictionary(), cos::as_bytes("streamed"))));
  // Twenty bytes without a filter, so the size charged to the allowance is known exactly in the
  // checks at the end of the test.
  doc.set_object(13, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), cos::Bytes(20, 'x'))));
  struct Case {
    std::string_view value;  // "" for no value
    std::vector<std::string> texts;
  };
  // Off and the empty string give nothing when they are the whole value, but inside an array both
  // are kept. The array case therefore yields five texts from six elements, losing only the number
  // 1.
  const Case cases[] = {
      {"", {}},
      {"(plain)", {"plain"}},
      {"/Off", {}},
      {"(Off)", {}},
      {"()", {}},
      {"/Yes", {"Yes"}},
      {"<FEFF20AC>", {"\xE2\x82\xAC"}},
      {"11 0 R", {"referenced"}},
      {"[(a) 1 /b 11 0 R /Off ()]", {"a", "b", "referenced", "Off", ""}},
      {"12 0 R", {"streamed"}},
      {"42", {}},
      {"<< /V (x) >>", {}},
  };
  for (const Case& c : cases) {
    // Each case starts with a full allowance. One shared across the loop would make a result
    // depend on the streams that earlier cases had read.
    cos::StreamBudget allowance(kReadAllowance);
    const cos::Object value = vexa::testing::objects::parse(c.value);
    // An absent value is passed as a null pointer. The parse above runs for the empty case too,
    // but its result is then not handed on.
    EXPECT_EQ(read_value_texts(doc, c.value.empty() ? nullptr : &value, allowance), c.texts) << c.value;
  }

  // A stream beyond what is left of the allowance gives no text, and so
  // does every later non-empty stream once the allowance is spent.
  cos::StreamBudget small(10);
  const cos::Object big = cos::Object::reference(13, 0);
  const cos::Object streamed = cos::Object::reference(12, 0);
  EXPECT_TRUE(read_value_texts(doc, &big, small).empty());
  EXPECT_TRUE(read_value_texts(doc, &streamed, small).empty());
  // A new budget of 30 covers the 20 bytes, so the same stream that failed above can be read.
  cos::StreamBudget enough(30);
  EXPECT_EQ(read_value_texts(doc, &big, enough), std::vector<std::string>{std::string(20, 'x')});
}

TEST(ReadForm, WidgetsNamingAParentWithoutKids) {
  // Groups whose /Kids was lost: the page widgets that name the group as
  // their /Parent are its widgets, in page order, also for a group that
  // /Fields leaves out; a group without /FT takes its widgets' type.
  const std::string on_a = "/AP << /N << /a 90 0 R /Off 90 0 R >> >>";
  const std::string on_b = "/AP << /N << /b 90 0 R /Off 90 0 R >> >>";
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R] >>", {"11 0 R 21 0 R 22 0 R 12 0 R", "31 0 R 11 0 R"},
      {{10, "<< /T (r1) /FT /Btn /Ff 49152 /V /b >>"},
       {11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 9 9] " + on_a + " >>"},
       {12, "<< /Subtype /Widget /Parent 10 0 R /Rect [9 0 18 9] " + on_b + " >>"},
       {20, "<< /T (r2) /Kids [] >>"},
       {21, "<< /Subtype /Widget /FT /Btn /Ff 49152 /Parent 20 0 R /Rect [0 9 9 18] " + on_a + " >>"},
       {22, "<< /Subtype /Widget /FT /Btn /Ff 49152 /Parent 20 0 R /Rect [9 9 18 18] " + on_b + " >>"},
       {30, "<< /T (r3) /FT /Btn /Ff 49152 /V /a >>"},
       {31, "<< /Subtype /Widget /Parent 30 0 R /Rect [0 0 9 9] " + on_a + " >>"},
       {90, "<< /Length 0 >>"}});
  const Form form = read_form(doc);
  // Fields from /Fields come first and those found through the pages follow, so r3 is last. r2 has
  // neither /FT nor /Ff of its own and is a Radio through its widgets' entries. The empty /Kids
  // array of r2 is treated like an absent one.
  EXPECT_EQ(summary(form), (std::vector<std::string>{"r1 Radio [b]", "r2 Radio []", "r3 Radio [a]"}));
  // Only r3 counts. Groups r1 and r2 are in /Fields, so repairing their lists of widgets does not
  // make them omitted.
  EXPECT_EQ(form.omitted, 1u);
  // The separate count has to agree with the whole read for repaired groups too.
  EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), form.omitted);
  ASSERT_EQ(form.fields.size(), 3u);
  // Object 11 is also listed on the second page, but the field takes it once. The order is that of
  // the pages, with the widgets of the other group in between left out.
  EXPECT_EQ(widget_refs(form.fields[0]), (std::vector<ObjRef>{{11, 0}, {12, 0}}));
  EXPECT_EQ(form.fields[0].widgets[1].on_state, "b");
  EXPECT_EQ(widget_refs(form.fields[1]), (std::vector<ObjRef>{{21, 0}, {22, 0}}));
  EXPECT_EQ(widget_refs(form.fields[2]), (std::vector<ObjRef>{{31, 0}}));
  EXPECT_EQ(form.fields[2].widgets[0].page, 1u);
  // A field read again by itself has to find the same widgets, although its own dictionary names
  // none of them.
  for (const Field& field : form.fields) EXPECT_EQ(refreshed_field(doc, field), field) << field.name;
}

TEST(ReadForm, FieldsFoundOnlyThroughPages) {
  // No AcroForm: every widget with FT, T or Parent on a page gives a field.
  {
    const cos::Document doc = form_document("", {"10 0 R 11 0 R 12 0 R 13 0 R"},
                                            {{10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] >>"},
                                             {11, "<< /Subtype /Link /FT /Tx /T (link) /Rect [0 0 1 1] >>"},
                                             {12, "<< /Subtype /Widget /Rect [0 0 1 1] >>"},
                                             {13, "<< /Subtype /Widget /Parent 14 0 R /Rect [0 0 1 1] >>"},
                                             {14, "<< /T (b) /FT /Btn /Kids [13 0 R] >>"}});
    const Form form = read_form(doc);
    // Object 11 is a link, and 12 has none of /FT, /T and /Parent, so both are passed over. Object
    // 13 leads up to 14, which supplies the name and the type.
    EXPECT_EQ(summary(form), (std::vector<std::string>{"a Text []", "b CheckBox []"}));
    // Without an AcroForm dictionary nothing is listed, so both fields count as omitted.
    EXPECT_EQ(form.omitted, 2u);
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), form.omitted);
  }
  // A tree that /Fields leaves out is read whole from its root when one of
  // its widgets is on a page; omitted counts every field of it.
  {
    const cos::Document doc = form_document("/AcroForm << /Fields [10 0 R] >>", {"10 0 R", "", "22 0 R"},
                                            {{10, "<< /FT /Tx /T (listed) /Rect [0 0 1 1] >>"},
                                             {20, "<< /T (tree) /FT /Tx /Kids [21 0 R 23 0 R] >>"},
                                             {21, "<< /T (one) /Parent 20 0 R /Kids [22 0 R] >>"},
                                             {22, "<< /Subtype /Widget /Parent 21 0 R /Rect [0 0 1 1] >>"},
                                             {23, "<< /T (two) /Parent 20 0 R >>"}});
    const Form form = read_form(doc);
    EXPECT_EQ(summary(form),
              (std::vector<std::string>{"listed Text []", "tree.one Text []", "tree.two Text []"}));
    // One widget on a page brings in the whole tree under 20. tree.two has no widget at all and
    // still counts, which gives 2 rather than 1.
    EXPECT_EQ(form.omitted, 2u);
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), form.omitted);
    // Page indexes start at 0 and the empty second page keeps its place, so the widget is on page
    // 2.
    EXPECT_EQ(form.fields[1].widgets.at(0).page, 2u);
  }
  // Widgets under a field that has been read (kids without T beside a kid
  // with T) belong to no field and are not read again.
  {
    const cos::Document doc =
        form_document("/AcroForm << /Fields [10 0 R] >>", {"11 0 R 12 0 R 13 0 R"},
                      {{10, "<< /T (p) /FT /Tx /Kids [11 0 R 12 0 R 13 0 R] >>"},
                       {11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>"},
                       {12, "<< /Subtype /Widget /FT /Tx /Parent 10 0 R /Rect [0 0 1 1] >>"},
                       {13, "<< /T (kid) /Parent 10 0 R /Rect [0 0 1 1] >>"}});
    const Form form = read_form(doc);
    // The kid with a /T makes node 10 an inner node, so p is not a field itself. Object 12 has its
    // own /FT but hangs under a tree that was already read, and so it must not come back as a
    // field through the page.
    EXPECT_EQ(summary(form), std::vector<std::string>{"p.kid Text []"});
    EXPECT_EQ(form.omitted, 0u);
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), form.omitted);
  }
}

TEST(ReadForm, FieldsListingEveryWidgetOmitNone) {
  // Told from /Fields and the page listing alone: true only where each
  // field widget of the pages is itself listed, and then the walk of the
  // trees finds nothing omitted. A widget reached only through its listed
  // parent says false, although nothing is omitted.
  struct Case {
    std::string_view name;
    std::string_view catalog;
    std::vector<std::string> annots;
    bool every;
    std::uint64_t omitted;
  };
  // All cases share these objects and differ only in what the catalog and the pages name. An
  // object that neither one reaches plays no part in that case.
  const std::vector<Obj> objects = {
      {10, "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] >>"},
      {11, "<< /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 1 1] >>"},
      {12, "<< /Subtype /Link /Rect [0 0 1 1] >>"},
      {13, "<< /T (group) /FT /Tx /Kids [14 0 R] >>"},
      {14, "<< /Subtype /Widget /Parent 13 0 R /Rect [0 0 1 1] >>"}};
  // The flag and the count are given separately because they may differ: for the widget below a
  // listed parent the quick answer is false while nothing is omitted. False therefore means "walk
  // the trees", not "something is left out". With no field widgets on the pages the answer is true
  // even for an empty /Fields.
  const Case cases[] = {
      {"listed in page order", "/AcroForm << /Fields [10 0 R 11 0 R] >>", {"10 0 R", "11 0 R"}, true, 0},
      {"listed out of page order", "/AcroForm << /Fields [11 0 R 10 0 R] >>", {"10 0 R 12 0 R", "11 0 R"}, true, 0},
      {"a widget on two pages", "/AcroForm << /Fields [10 0 R] >>", {"10 0 R", "10 0 R"}, true, 0},
      {"a widget left out", "/AcroForm << /Fields [10 0 R] >>", {"10 0 R", "11 0 R"}, false, 1},
      {"the first widget left out", "/AcroForm << /Fields [11 0 R] >>", {"10 0 R 11 0 R"}, false, 1},
      {"a widget below a listed parent", "/AcroForm << /Fields [10 0 R 13 0 R] >>", {"10 0 R 14 0 R"}, false, 0},
      {"no form dictionary", "", {"10 0 R"}, false, 1},
      {"pages without field widgets", "/AcroForm << /Fields [] >>", {"12 0 R", ""}, true, 0},
  };
  for (const Case& c : cases) {
    const cos::Document doc = form_document(c.catalog, c.annots, objects);
    EXPECT_EQ(fields_list_every_widget(doc, *form_pages(doc)), c.every) << c.name;
    // The count is checked on its own and through a whole read, so that the quick answer is never
    // true where either of them finds an omitted field.
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), c.omitted) << c.name;
    EXPECT_EQ(read_form(doc).omitted, c.omitted) << c.name;
  }
}

TEST(ReadForm, DamagedTreesEndWithoutLoopingOrDoubling) {
  struct Case {
    std::string_view name;
    std::string_view catalog;
    std::vector<std::string> annots;
    std::vector<Obj> objects;
    std::vector<std::string> summary;
    std::uint64_t omitted;
  };
  // Each case damages the structure in one way. A node that was already visited is skipped and its
  // siblings are still read: in "a kid naming its parent" the kid 10 is dropped and 12 gives
  // a.b.c. A node left with no usable kids is not turned into a field, so the node that is its own
  // kid gives none. When the parents form a loop there is no root to start from, and the widget is
  // neither read nor counted.
  const Case cases[] = {
      {"the same root twice in /Fields",
       "/AcroForm << /Fields [10 0 R 10 0 R (x) 10 0 R] >>",
       {"10 0 R"},
       {{10, "<< /FT /Tx /T (a) /Rect [0 0 1 1] >>"}},
       {"a Text []"},
       0},
      {"a kid naming its parent",
       "/AcroForm << /Fields [10 0 R] >>",
       {""},
       {{10, "<< /T (a) /Kids [11 0 R] >>"},
        {11, "<< /T (b) /FT /Tx /Kids [10 0 R 12 0 R] >>"},
        {12, "<< /T (c) >>"}},
       {"a.b.c Text []"},
       0},
      {"a node that is its own kid",
       "/AcroForm << /Fields [10 0 R] >>",
       {""},
       {{10, "<< /T (a) /FT /Tx /Kids [10 0 R] >>"}},
       {},
       0},
      {"a kid shared by two parents is read under the first",
       "/AcroForm << /Fields [10 0 R 11 0 R] >>",
       {""},
       {{10, "<< /T (a) /FT /Tx /Kids [12 0 R] >>"},
        {11, "<< /T (b) /FT /Tx /Kids [12 0 R] >>"},
        {12, "<< /T (s) >>"}},
       {"a.s Text []"},
       0},
      {"a widget whose parents form a loop",
       "",
       {"10 0 R"},
       {{10, "<< /Subtype /Widget /Parent 11 0 R /Rect [0 0 1 1] >>"},
        {11, "<< /T (x) /FT /Tx /Parent 12 0 R /Kids [10 0 R] >>"},
        {12, "<< /T (y) /Parent 11 0 R >>"}},
       {},
       0},
      {"a widget listed twice on a page and once on another",
       "",
       {"10 0 R 10 0 R", "10 0 R"},
       {{10, "<< /Subtype /Widget /FT /Btn /T (dup) /Rect [0 0 1 1] >>"}},
       {"dup CheckBox []"},
       1},
      {"a missing root and a broken kid",
       "/AcroForm << /Fields [99 0 R 10 0 R] >>",
       {""},
       {{10, "<< /T (a) /FT /Tx /Kids [98 0 R 11 0 R] >>"}, {11, "<< /T (b) >>"}},
       {"a.b Text []"},
       0},
  };
  for (const Case& c : cases) {
    const cos::Document doc = form_document(c.catalog, c.annots, c.objects);
    const Form form = read_form(doc);
    EXPECT_EQ(summary(form), c.summary) << c.name;
    EXPECT_EQ(form.omitted, c.omitted) << c.name;
    // The counting path has to end on the same loops as the read and reach the same number.
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), c.omitted) << c.name;
    // A read that takes the field objects the count read finds the same
    // form and notes the same reads.
    KnownObjects entered;
    EXPECT_EQ(omitted_fields(doc, *form_pages(doc), &entered), c.omitted) << c.name;
    FormReads fresh_reads;
    FormReads known_reads;
    // Both reads use the same document and pages, so the objects handed over are the only
    // difference between them.
    const Form fresh = read_form(doc, *form_pages(doc), fresh_reads);
    const Form known = read_form(doc, *form_pages(doc), known_reads, &entered);
    EXPECT_EQ(known.fields, fresh.fields) << c.name;
    EXPECT_EQ(known.omitted, fresh.omitted) << c.name;
    // The recorded reads are compared as well as the fields, since refresh_form judges later
    // changes by them. Taking an object from the known ones must still note it as read.
    EXPECT_EQ(known_reads.shape, fresh_reads.shape) << c.name;
    EXPECT_EQ(known_reads.fields, fresh_reads.fields) << c.name;
    // The same where the count takes the field widgets the opening's page
    // walk kept.
    const cos::Document opening = form_document(c.catalog, c.annots, c.objects);
    // The call below is made for what it puts into widgets; its return value is dropped on
    // purpose.
    KnownObjects widgets;
    (void)counted_form_pages(opening, &widgets);
    KnownObjects entered_again;
    // Here the count is given widgets as a source and fills entered_again for the read that
    // follows, so the calls have to stay in this order.
    EXPECT_EQ(omitted_fields(opening, *form_pages(opening), &entered_again, &widgets), c.omitted) << c.name;
    FormReads again_reads;
    const Form again = read_form(opening, *form_pages(opening), again_reads, &entered_again);
    EXPECT_EQ(again.fields, fresh.fields) << c.name;
    EXPECT_EQ(again_reads.shape, fresh_reads.shape) << c.name;
    EXPECT_EQ(again_reads.fields, fresh_reads.fields) << c.name;
  }
}

TEST(ReadForm, TakesTheFieldObjectsItIsGiven) {
  // The count keeps the field nodes it read, and a read handed them takes
  // them instead of reading the document again.
  const cos::Document doc = form_document("/AcroForm << /Fields [10 0 R 11 0 R] >>", {"10 0 R 11 0 R"},
                                          {{10, "<< /Subtype /Widget /FT /Tx /T (a) /V (1) /Rect [0 0 9 9] >>"},
                                           {11, "<< /Subtype /Widget /FT /Tx /T (b) /V (2) /Rect [0 9 9 18] >>"}});
  KnownObjects entered;
  EXPECT_EQ(omitted_fields(doc, *form_pages(doc), &entered), 0u);
  EXPECT_EQ(entered.size(), 2u);
  // The lookups have to succeed before the lines below dereference what they return.
  ASSERT_TRUE(entered.find(ObjRef{10, 0}));
  ASSERT_TRUE(entered.find(ObjRef{11, 0}));
  EXPECT_FALSE(entered.find(ObjRef{12, 0}));
  // A copy is changed to hold 3 while the document still holds 2 for object 11. That difference
  // shows where the read took the field from.
  cos::Dictionary other = *(*entered.find(ObjRef{11, 0}))->as_dictionary();
  other.set("V", cos::Object::string("3"));
  KnownObjects given;
  given.add(ObjRef{10, 0}, *entered.find(ObjRef{10, 0}));
  given.add(ObjRef{11, 0}, std::make_shared<const cos::Object>(cos::Object::dictionary(std::move(other))));
  // finish comes after the last add and before the set is handed to the read.
  given.finish();
  FormReads reads;
  // "b Text [2]" here would mean that the read went back to the document and ignored the given
  // object.
  EXPECT_EQ(summary(read_form(doc, *form_pages(doc), reads, &given)),
            (std::vector<std::string>{"a Text [1]", "b Text [3]"}));
}

TEST(ReadForm, KnownObjectsKeepTheFirstObjectOfEachReference) {
  // Kept out of order and twice over, as a walk of a form numbered out of
  // field order keeps them: each reference is found, with its first object.
  const auto object = [](std::int64_t n) { return std::make_shared<const cos::Object>(cos::Object::integer(n)); };
  KnownObjects known;
  known.add(ObjRef{12, 0}, object(1));
  known.add(ObjRef{12, 0}, object(2));
  known.add(ObjRef{10, 0}, object(3));
  known.add(ObjRef{12, 1}, object(4));
  known.add(ObjRef{10, 0}, object(5));
  known.add(ObjRef{11, 0}, object(6));
  known.finish();
  // Six adds leave four entries, because 12 0 and 10 0 were each added twice. The generation is
  // part of the key, so 12 0 and 12 1 stay separate.
  EXPECT_EQ(known.size(), 4u);
  // The hint is carried from one lookup to the next and must not change any answer. The expected
  // list jumps backwards and asks for 12 0 twice to try that.
  std::size_t hint = 0;
  const std::vector<std::pair<ObjRef, std::int64_t>> expected = {
      {{12, 1}, 4}, {{10, 0}, 3}, {{11, 0}, 6}, {{12, 0}, 1}, {{12, 0}, 1}};
  for (const auto& [ref, value] : expected) {
    const cos::ObjectPtr* found = known.find(ref, hint);
    ASSERT_TRUE(found) << ref_text(ref);
    EXPECT_EQ((*found)->as_integral(), value) << ref_text(ref);
  }
  EXPECT_FALSE(known.find(ObjRef{13, 0}, hint));
  // Letting go of the objects of some numbers keeps the others findable.
  known.forget({10, 13});
  EXPECT_FALSE(known.find(ObjRef{10, 0}));
  ASSERT_TRUE(known.find(ObjRef{11, 0}));
  EXPECT_EQ((*known.find(ObjRef{12, 1}))->as_integral(), 4);
}

// A chain of `levels` nodes, each the only kid of the one before, ending
// with a text field whose partial name is its depth.
cos::Document chain_document(int levels) {
  // The nodes are numbered from 10 and named from n0, so node i is object 10 + i at depth i. Only
  // the last one goes without /Kids, which makes it the terminal field.
  std::vector<Obj> objects;
  for (int i = 0; i < levels; ++i) {
    const auto number = static_cast<std::uint32_t>(10 + i);
    objects.push_back({number, i + 1 < levels
                                   ? fmt::format("<< /T (n{}) /FT /Tx /Kids [{} 0 R] >>", i, number + 1)
                                   : fmt::format("<< /T (n{}) /FT /Tx >>", i)});
  }
  return form_document("/AcroForm << /Fields [10 0 R] >>", {""}, objects);
}

TEST(ReadForm, TreesAreReadToDepth64) {
  // The root has depth 0, so a chain of n nodes ends at depth n - 1. 65 nodes end at 64 and are
  // read, while 66 end at 65 and give no field at all, not one cut off at the limit.
  EXPECT_TRUE(read_form(chain_document(70)).fields.empty());
  EXPECT_TRUE(read_form(chain_document(66)).fields.empty());  // the terminal node at depth 65
  const Form limit = read_form(chain_document(65));           // the terminal node at depth 64
  ASSERT_EQ(limit.fields.size(), 1u);
  // The name holds every partial name on the way down, so only its end is compared.
  EXPECT_TRUE(limit.fields[0].name.ends_with(".n64"));
}

TEST(ReadForm, DuplicateWidgetsAndSharedExportValues) {
  // One field with two widgets on the same page, and a radio group whose
  // two buttons share the export value "A": every widget is listed once.
  const cos::Document doc =
      form_document("/AcroForm << /Fields [10 0 R 20 0 R] >>", {"11 0 R 12 0 R 21 0 R 22 0 R 23 0 R"},
                    {{10, "<< /T (copy) /FT /Tx /V (same) /Kids [11 0 R 12 0 R] >>"},
                     {11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 50 10] >>"},
                     {12, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 20 50 30] >>"},
                     {20, "<< /T (r) /FT /Btn /Ff 49152 /V /A /Kids [21 0 R 22 0 R 23 0 R] >>"},
                     {21,
                      "<< /Subtype /Widget /Parent 20 0 R /Rect [0 0 9 9] /AS /A /AP << /N << /A 30 0 R /Off "
                      "30 0 R >> >> >>"},
                     {22,
                      "<< /Subtype /Widget /Parent 20 0 R /Rect [9 0 19 9] /AS /A /AP << /N << /A 30 0 R "
                      "/Off 30 0 R >> >> >>"},
                     {23,
                      "<< /Subtype /Widget /Parent 20 0 R /Rect [19 0 29 9] /AS /Off /AP << /N << /Off 30 0 "
                      "R /B 30 0 R >> >> >>"},
                     {30, "<< >>"}});
  const Form form = read_form(doc);
  EXPECT_EQ(summary(form), (std::vector<std::string>{"copy Text [same]", "r Radio [A]"}));
  // Both copies stay widgets of one field, in /Kids order, and the shared value appears once in
  // the summary above.
  EXPECT_EQ(widget_refs(form.fields[0]), (std::vector<ObjRef>{{11, 0}, {12, 0}}));
  ASSERT_EQ(form.fields[1].widgets.size(), 3u);
  std::vector<std::optional<std::string>> states;
  for (const Widget& w : form.fields[1].widgets) states.push_back(w.on_state);
  // Equal on states are not merged, since the buttons are separate objects. The third button lists
  // Off before B, and Off is skipped.
  EXPECT_EQ(states, (std::vector<std::optional<std::string>>{"A", "A", "B"}));
}

TEST(ReadForm, TriggerScripts) {
  // Field a gives its scripts in several forms: directly, by reference to an action, and through a
  // stream. Its keystroke script holds only spaces, and /U is a further key that must not appear
  // among the results.
  cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R 30 0 R] >>", {"10 0 R 21 0 R 31 0 R 32 0 R"},
      {{10,
        "<< /T (a) /FT /Tx /Rect [0 0 1 1] /AA << /F << /S /JavaScript /JS (fmt\\(\\);) >> "
        "/K << /JS (  ) >> /V 11 0 R /C << /S /JavaScript /JS 12 0 R >> /U << /JS (x) >> >> >>"},
       {11, "<< /S /JavaScript /JS (event.rc = true;) >>"},
       // One widget: its AA serves the field.
       {20, "<< /T (b) /FT /Tx /Kids [21 0 R] >>"},
       {21, "<< /Parent 20 0 R /Rect [0 0 1 1] /AA << /K << /JS (keys\\(\\)) >> >> >>"},
       // Two widgets: theirs do not.
       {30, "<< /T (c) /FT /Tx /Kids [31 0 R 32 0 R] >>"},
       {31, "<< /Parent 30 0 R /Rect [0 0 1 1] /AA << /K << /JS (keys\\(\\)) >> >> >>"},
       {32, "<< /Parent 30 0 R /Rect [0 0 1 1] >>"}});
  // Object 12 is put in place before the read, because the calculate action of field a refers to
  // it.
  doc.set_object(
      12, 0, cos::Object::stream(cos::Stream::flate(cos::Dictionary(), cos::as_bytes("event.value = 1;"))));
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 3u);
  const Field& a = form.fields[0];
  // The order is format, keystroke, validate, calculate, with the blank keystroke left out. The /U
  // entry adds nothing.
  EXPECT_EQ(a.unsupported_scripts, (std::vector<std::string>{"format", "validate", "calculate"}));
  EXPECT_EQ(a.scripts.format, "fmt();");
  EXPECT_EQ(a.scripts.keystroke, std::nullopt);  // blank
  EXPECT_EQ(a.scripts.validate, "event.rc = true;");
  EXPECT_EQ(a.scripts.calculate, "event.value = 1;");  // from a Flate stream
  // The field node 20 has no /AA. Its only widget has one, and that counts as the field's own.
  EXPECT_EQ(form.fields[1].unsupported_scripts, std::vector<std::string>{"keystroke"});
  EXPECT_EQ(form.fields[1].scripts.keystroke, "keys()");
  EXPECT_TRUE(form.fields[2].unsupported_scripts.empty());
  // With two widgets neither /AA is taken, not even when just one of them has scripts.
  EXPECT_EQ(form.fields[2].scripts, FieldScripts{});
}

TEST(ReadForm, AfCallsAndButtonActionsAreRecognised) {
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R 30 0 R] >>", {"10 0 R 20 0 R 30 0 R"},
      {{10,
        "<< /T (total) /FT /Tx /Rect [0 0 1 1] /AA << "
        "/F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\);) >> "
        "/K << /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"$\", true\\);) >> "
        "/V << /S /JavaScript /JS (AFRange_Validate\\(true, 0, false, 0\\);) >> "
        "/C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"a\", \"b\"\\)\\);) >> >> >>"},
       {20, "<< /T (site) /FT /Btn /Ff 65536 /Rect [0 0 1 1] /A << /S /URI /URI (https://example.org/) >> >>"},
       {30, "<< /T (rate) /FT /Tx /Rect [0 0 1 1] /AA << /F << /S /JavaScript /JS (myFormat\\(\\);) >> >> >>"}});
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 3u);
  const Field& total = form.fields[0];
  // The arguments of the script are recognised and rearranged: the string "$" and true come first
  // in the result, then 2, 0, 0.
  EXPECT_EQ(total.format, af::FormatSpec(af::format::Number{"$", true, 2, 0, 0}));
  // The script passes true, 0 for the lower bound and false, 0 for the upper one. The false
  // switches its number off, so the upper bound is nullopt and not 0.
  EXPECT_EQ(total.validate, (af::Range{0.0, std::nullopt}));
  // The field names keep the order in which the script's array lists them.
  EXPECT_EQ(total.calculate, af::Calculation(af::calc::Simple{af::CalcOp::Sum, {"a", "b"}}));
  // The keystroke script that goes with a recognised format is not a custom script.
  EXPECT_TRUE(total.unsupported_scripts.empty()) << fmt::format("{}", fmt::join(total.unsupported_scripts, ","));
  EXPECT_EQ(form.fields[1].button_action, ButtonAction(action::Uri{"https://example.org/"}));
  // myFormat is none of the recognised calls, so its source is kept and the trigger is listed.
  // Recognised calls give a structured result in place of an entry in this list.
  EXPECT_EQ(form.fields[2].unsupported_scripts, std::vector<std::string>{"format"});
  EXPECT_EQ(form.fields[2].scripts.format, "myFormat();");
}

TEST(ReadForm, ActionScriptText) {
  cos::Document doc = form_document("", {}, {{10, "<< /JS 11 0 R >>"}, {11, "<FEFF00E9>"}});
  // These bytes are not valid UTF-8. Without a byte order mark each one is read through
  // PDFDocEncoding, so 0xFF becomes U+00FF and nothing is rejected.
  cos::Bytes invalid = {'a', 0xFF, 'b'};
  doc.set_object(12, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), invalid)));
  // /Filter is a number here, so the stream cannot be decoded. The expected result is no text at
  // all, not the raw bytes.
  doc.set_object(13, 0,
                 cos::Object::stream(cos::Stream::create(
                     vexa::testing::objects::parse_dict("<< /Filter 5 >>"), cos::Bytes{1, 2, 3})));
  // Script streams are text like strings: UTF-16BE after FE FF, UTF-8 after
  // its mark, else PDFDocEncoding.
  const cos::Bytes utf16 = {0xFE, 0xFF, 0x00, 'x', 0x00, '=', 0x00, 0xE9, 0x00, ';'};
  doc.set_object(14, 0, cos::Object::stream(cos::Stream::flate(cos::Dictionary(), utf16)));
  doc.set_object(15, 0,
                 cos::Object::stream(cos::Stream::create(cos::Dictionary(),
                                                         cos::Bytes{0xEF, 0xBB, 0xBF, 'y', 0xC3, 0xA9})));
  // Byte 0x80 is the bullet U+2022 in PDFDocEncoding, which makes E2 80 A2 in UTF-8. In Latin-1 it
  // would be a control character, so this tells the two encodings apart.
  doc.set_object(16, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), cos::Bytes{'z', 0x80})));
  struct Case {
    std::string_view action;
    std::optional<std::string> text;
  };
  // The expected text for object 12 is split into two literals because a b directly after \xBF
  // would be read as another hex digit of the escape. An action that is not a dictionary gives
  // nullopt, as does a /JS that is a number.
  const Case cases[] = {
      {"10 0 R", "\xC3\xA9"},
      {"<< /S /URI /JS (x) >>", "x"},  // S is not looked at
      {"<< /JS 12 0 R >>",
       "a\xC3\xBF"
       "b"},
      {"<< /JS 14 0 R >>", "x=\xC3\xA9;"},
      {"<< /JS 15 0 R >>", "y\xC3\xA9"},
      {"<< /JS 16 0 R >>", "z\xE2\x80\xA2"},
      {"<< /JS 13 0 R >>", std::nullopt},  // does not decode
      {"<< /JS 5 >>", std::nullopt},
      {"<< >>", std::nullopt},
      {"(x)", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new allowance for each case keeps the script streams from using up one another's share.
    cos::StreamBudget allowance(kReadAllowance);
    EXPECT_EQ(action_script_text(doc, vexa::testing::objects::parse(c.action), allowance), c.text)
        << c.action;
  }
}

TEST(ReadForm, PageList) {
  struct Case {
    std::string_view name;
    std::vector<Obj> objects;
    std::vector<ObjRef> pages;
  };
  // A node counts as a page when its /Type is Page or when it has no /Kids, as object 9 does. Kids
  // are visited depth first, so the first case gives 3, then 6 and 9 from below 4, then 7. A node
  // already seen is skipped, which ends the loop in the second case and lists page 3 once. A node
  // whose /Kids is a number is no page and leads nowhere.
  const Case cases[] = {
      {"nested kids in order",
       {{1, "<< /Pages 2 0 R >>"},
        {2, "<< /Kids [3 0 R 4 0 R 7 0 R] >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Kids 5 0 R >>"},
        {5, "[6 0 R 9 0 R]"},
        {6, "<< /Type /Page >>"},
        {7, "<< /Type /Page >>"},
        {9, "<< >>"}},
       {{3, 0}, {6, 0}, {9, 0}, {7, 0}}},
      {"kids pointing back to the root",
       {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R 2 0 R 3 0 R] >>"}, {3, "<< /Type /Page >>"}},
       {{3, 0}}},
      {"a page with kids is a page",
       {{1, "<< /Pages 2 0 R >>"},
        {2, "<< /Kids [3 0 R] >>"},
        {3, "<< /Type /Page /Kids [4 0 R] >>"},
        {4, "<< /Type /Page >>"}},
       {{3, 0}}},
      {"kids that are not an array or not references",
       {{1, "<< /Pages 2 0 R >>"},
        {2, "<< /Kids [3 0 R 5 (x) 4 0 R] >>"},
        {3, "<< /Kids 7 >>"},
        {4, "<< >>"}},
       {{4, 0}}},
      {"Pages not a reference", {{1, "<< /Pages << /Kids [] >> >>"}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_refs(vexa::testing::objects::document(c.objects)), c.pages) << c.name;
  }
  // The trailer gives /Root as a direct dictionary rather than a reference, so the catalog in
  // object 1 is not used and the list is empty.
  EXPECT_TRUE(
      page_refs(vexa::testing::objects::document({{1, "<< /Pages 2 0 R >>"}}, "<< /Root << >> >>")).empty());
}

TEST(ReadForm, AcroFormDictionary) {
  EXPECT_FALSE(acroform(form_document("", {}, {})).has_value());
  // The reference resolves, but to an array, and only a dictionary counts as a form.
  EXPECT_FALSE(acroform(form_document("/AcroForm 10 0 R", {}, {{10, "[1]"}})).has_value());
  const auto form = acroform(form_document("/AcroForm 10 0 R", {}, {{10, "<< /NeedAppearances true >>"}}));
  ASSERT_TRUE(form.has_value());
  EXPECT_TRUE(form->contains("NeedAppearances"));
}

TEST(ReadForm, FieldRoot) {
  const cos::Document doc = form_document("", {},
                                          {{10, "<< /Parent 11 0 R >>"},
                                           {11, "<< /Parent 12 0 R >>"},
                                           {12, "<< /T (top) /Parent 13 >>"},
                                           {20, "<< >>"}});
  // The climb goes 10, 11, 12 and ends there, because the /Parent of 12 is the number 13 and not a
  // reference.
  EXPECT_EQ(field_root(doc, {10, 0}, {}), (ObjRef{12, 0}));
  EXPECT_EQ(field_root(doc, {20, 0}, {}), (ObjRef{20, 0}));
  // The last argument holds nodes at which the climb gives up. Meeting 11 on the way gives no
  // root, and the next check shows that the starting node is tested too.
  EXPECT_EQ(field_root(doc, {10, 0}, RefSet{{11, 0}}), std::nullopt);
  EXPECT_EQ(field_root(doc, {20, 0}, RefSet{{20, 0}}), std::nullopt);

  // 64 nodes above the widget are too many; 63 are not.
  const auto ladder = [](int ancestors) {
    std::vector<Obj> objects;
    for (int i = 0; i < ancestors; ++i)
      objects.push_back({static_cast<std::uint32_t>(10 + i), fmt::format("<< /Parent {} 0 R >>", 11 + i)});
    objects.push_back({static_cast<std::uint32_t>(10 + ancestors), "<< >>"});
    return form_document("", {}, objects);
  };
  EXPECT_EQ(field_root(ladder(63), {10, 0}, {}), (ObjRef{73, 0}));
  EXPECT_EQ(field_root(ladder(64), {10, 0}, {}), std::nullopt);
}

TEST(ReadForm, TextStringsDecodeAsTheObjectLayerDecodesThem) {
  // Plain ASCII is taken as it is; every other text string as the object
  // layer decodes it: PDFDocEncoding's own characters below 0x20 and from
  // 0x80, byte order marks, UTF-16BE, and bytes that are no character.
  const std::string_view cases[] = {
      "p1",          "/Helv 10 Tf 0 g", "",     " ~",         "a\tb",          "\x18\x1f",        "caf\xe9",
      "\x80\xa0",    "\xef\xbb\xbfx",    "\xfe\xff\x00A", "caf\xc3\xa9",  std::string_view("a\0b", 3), "\x7f",
  };
  for (const std::string_view bytes : cases) {
    const cos::Object value = cos::Object::string(std::string(bytes));
    // The expected text comes from the general decoder and is not written out, so this test
    // requires agreement and does not fix the result for each byte.
    const std::string expected = cos::decode_text_string(bytes);
    EXPECT_EQ(detail::text_of(&value), expected) << bytes;
    EXPECT_EQ(detail::string_text(&value), expected) << bytes;
  }
}

TEST(ReadForm, TriggerNames) {
  // Names match exactly: a capital letter, a trailing space or a shortened name gives nullopt.
  const std::pair<std::string_view, std::optional<FieldTrigger>> cases[] = {
      {"mouse_up", FieldTrigger::MouseUp},
      {"mouse_down", FieldTrigger::MouseDown},
      {"mouse_enter", FieldTrigger::MouseEnter},
      {"mouse_exit", FieldTrigger::MouseExit},
      {"on_focus", FieldTrigger::OnFocus},
      {"on_blur", FieldTrigger::OnBlur},
      {"Mouse_Up", std::nullopt},
      {"blur", std::nullopt},
      {"", std::nullopt},
      {"mouse_up ", std::nullopt},
  };
  for (const auto& [name, trigger] : cases) EXPECT_EQ(trigger_from_name(name), trigger) << name;
  EXPECT_EQ(trigger_aa_key(FieldTrigger::OnBlur), "Bl");
}

TEST(ReadForm, ManyFieldsAreEachReadOnce) {
  const Form form = read_form(testing::generated_form(3000));
  ASSERT_EQ(form.fields.size(), 3000u);
  EXPECT_EQ(form.omitted, 0u);
  // Names and values are numbered from 0, so the last of 3000 fields is f2999. It would be out of
  // place if a field had been dropped or read twice.
  EXPECT_EQ(form.fields[2999].name, "f2999");
  EXPECT_EQ(form.fields[2999].values, std::vector<std::string>{"v2999"});
  EXPECT_EQ(form.fields[2999].widgets.at(0).page, 0u);
}

TEST(ReadForm, ManyFieldsOnNoPageAreEachReadOnce) {
  // 100 fields of three widgets each, which no page lists (so the read
  // cannot size its sets of nodes and widgets from the pages), /Fields
  // listing each twice, and the last also naming the first field's first
  // widget as a kid: each field is read once, and the widget counts once.
  constexpr std::uint32_t kFields = 100;
  std::vector<Obj> objects;
  std::string refs;
  for (std::uint32_t i = 0; i < kFields; ++i) {
    const std::uint32_t parent = 1000 + i;
    const std::uint32_t kid = 10 + 3 * i;
    std::string kids = fmt::format("{} 0 R {} 0 R {} 0 R", kid, kid + 1, kid + 2);
    // Object 10 belongs to the first field, so the last field names a widget that is already
    // taken.
    if (i + 1 == kFields) kids += " 10 0 R";
    objects.push_back({parent, fmt::format("<< /T (g{}) /FT /Tx /Kids [{}] >>", i, kids)});
    for (std::uint32_t k = kid; k < kid + 3; ++k)
      objects.push_back({k, fmt::format("<< /Subtype /Widget /Parent {} 0 R /Rect [0 0 1 1] >>", parent)});
    refs += fmt::format("{} 0 R ", parent);
  }
  // refs is put in twice, so every root turns up again after all of them have been read once.
  const cos::Document doc =
      form_document(fmt::format("/AcroForm << /Fields [{}{}] >>", refs, refs), {""}, std::move(objects));
  const Form form = read_form(doc);
  // A second reading of the roots would give 200 fields here.
  ASSERT_EQ(form.fields.size(), kFields);
  EXPECT_EQ(form.omitted, 0u);
  for (std::uint32_t i = 0; i < kFields; ++i) {
    EXPECT_EQ(form.fields[i].name, fmt::format("g{}", i));
    const std::uint32_t kid = 10 + 3 * i;
    // This also covers the last field, which has to hold just its own three widgets 307, 308 and
    // 309 and not the borrowed 10.
    EXPECT_EQ(widget_refs(form.fields[i]), (std::vector<ObjRef>{{kid, 0}, {kid + 1, 0}, {kid + 2, 0}})) << i;
  }
  EXPECT_EQ(omitted_fields(doc, *form_pages(doc)), 0u);
}

TEST(ReadForm, WidgetPagesAndTabOrderWhateverTheOrderOfReading) {
  // /Fields lists the fields out of page order; 10 is listed by two pages
  // (the first counts) and the last page lists its widgets in the reverse
  // of the order /Fields reads them.
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [20 0 R 10 0 R 30 0 R 31 0 R 32 0 R] >>",
      {"10 0 R 30 0 R", "20 0 R 10 0 R", "32 0 R 31 0 R"},
      {{10, "<< /T (a) /FT /Tx /Rect [0 0 1 1] >>"},
       {20, "<< /T (b) /FT /Tx /Rect [0 0 1 1] >>"},
       {30, "<< /T (c) /FT /Tx /Rect [0 0 1 1] >>"},
       {31, "<< /T (d) /FT /Tx /Rect [0 0 1 1] >>"},
       {32, "<< /T (e) /FT /Tx /Rect [0 0 1 1] >>"}});
  // Tab numbers run on across the pages in annotation order: 10 and 30 get 0 and 1 on the first
  // page, 20 gets 2 on the second, then 32 and 31 get 3 and 4. Object 10 comes up again on the
  // second page and takes no new number.
  const Form form = read_form(doc);
  std::vector<std::string> seen;
  for (const Field& field : form.fields) {
    ASSERT_EQ(field.widgets.size(), 1u) << field.name;
    const Widget& w = field.widgets[0];
    // 99 stands in for an unset page. The document has three pages, so it cannot be mistaken for a
    // real index.
    seen.push_back(fmt::format("{} page {} tab {}", field.name, w.page.value_or(99), w.tab_index));
  }
  // The rows follow /Fields while the tab numbers follow the pages, so they are not in rising
  // order: e comes after d but has the lower number.
  EXPECT_EQ(seen, (std::vector<std::string>{"b page 1 tab 2", "a page 0 tab 0", "c page 0 tab 1",
                                            "d page 2 tab 4", "e page 2 tab 3"}));
}

TEST(ReadForm, AFieldOfManyEntriesReadsAsTheSameFieldOfFew) {
  // Beyond a few dozen entries a dictionary finds its keys through an
  // index: the read takes the same entries either way, whatever their order.
  constexpr std::string_view kEntries =
      "/T (t) /FT /Ch /Ff 2097152 /V [(x) (y)] /DV (x) /DA (/Helv 9 Tf 0 g) /Q 2 /MaxLen 5 /TU (tip) "
      "/Opt [(x) [(y) (Why)]] /F 4 /AS /On /MK << /R 90 >> /Rect [0 0 10 20] "
      "/AA << /K << /S /JavaScript /JS (AFSpecial_Keystroke\\(2\\);) >> >>";
  std::string filler;
  // Forty extra entries bring the dictionary past the size at which the lookup changes. Their keys
  // X0 to X39 do not clash with those of the field.
  for (int i = 0; i < 40; ++i) filler += fmt::format("/X{} {} ", i, i);
  const Form few = read_one(fmt::format("<< {} >>", kEntries));
  const Form many = read_one(fmt::format("<< {} {} >>", filler, kEntries));
  // /Rect and /MK move to the front and appear again among the other entries with equal values, so
  // it does not matter which of the two is taken.
  const Form reversed = read_one(fmt::format("<< /Rect [0 0 10 20] /MK << /R 90 >> {} {} >>", kEntries, filler));
  ASSERT_EQ(few.fields.size(), 1u);
  // The values are checked on the small dictionary first. Without that, three equally wrong reads
  // would pass the comparisons at the end.
  EXPECT_EQ(few.fields[0].tooltip, "tip");
  EXPECT_EQ(few.fields[0].default_appearance, "/Helv 9 Tf 0 g");
  EXPECT_EQ(few.fields[0].max_length, 5u);
  EXPECT_EQ(few.fields[0].options.size(), 2u);
  EXPECT_EQ(few.fields[0].widgets.at(0).rotation, 90);
  EXPECT_EQ(few.fields[0].widgets[0].state, "On");
  EXPECT_EQ(few.fields, many.fields);
  EXPECT_EQ(few.fields, reversed.fields);
}

TEST(ReadForm, ReadingTwiceGivesEqualForms) {
  const cos::Document doc = testing::generated_form(50);
  // Two whole reads of an unchanged document have to agree in every field. Other tests rely on
  // this when they take a new read as the measure.
  const Form first = read_form(doc);
  const Form second = read_form(doc);
  EXPECT_EQ(first.fields, second.fields);
}

TEST(ReadForm, AFieldReadAgainFromItsObject) {
  // Inherited entries down a tree, a radio group, scripts and a repaired
  // field that /Fields leaves out: each reads again as the form read it.
  cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R] /DA (/Cour 9 Tf 0 g) /Q 1 >>",
      {"12 0 R 13 0 R 21 0 R 22 0 R", "30 0 R"},
      {{10, "<< /T (top) /FT /Tx /Ff 2 /V (inherited) /MaxLen 8 /Kids [11 0 R] >>"},
       {11, "<< /T (mid) /Parent 10 0 R /DA (/Helv 12 Tf 1 0 0 rg) /Kids [12 0 R 13 0 R] >>"},
       {12, "<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] /TU (tip) "
            "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >> >>"},
       {13, "<< /T (b) /Parent 11 0 R /Kids [14 0 R] >>"},
       {14, "<< /Parent 13 0 R /Subtype /Widget /Rect [0 0 20 20] /F 128 >>"},
       {20, "<< /T (r) /FT /Btn /Ff 49152 /V /x /Kids [21 0 R 22 0 R] >>"},
       {21, "<< /Parent 20 0 R /Subtype /Widget /Rect [0 0 9 9] /AP << /N << /x 90 0 R /Off 90 0 R >> >> >>"},
       {22, "<< /Parent 20 0 R /Subtype /Widget /Rect [9 0 18 9] /AP << /N << /y 90 0 R >> >> >>"},
       {30, "<< /T (loose) /FT /Ch /Ff 131072 /Opt [(o) [(e) (E)]] /Subtype /Widget /Rect [0 0 5 5] >>"},
       {90, "<< /Length 0 >>"}});
  // The order is top.mid.a, top.mid.b, r and, from the second page, loose. The indexes 0, 2 and 3
  // used below mean these fields.
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 4u);
  for (const Field& field : form.fields) {
    // The comparison covers the whole field, including inherited entries and the pages of its
    // widgets.
    EXPECT_EQ(refreshed_field(doc, field), field) << field.name;
  }

  // After a change the field reads as the document holds it now, its
  // widgets on the pages they were on.
  doc.set_object(11, 0, parse("<< /T (mid2) /Parent 10 0 R /DA (/TiRo 7 Tf 0 g) /Kids [12 0 R 13 0 R] >>"));
  const Form after = read_form(doc);
  // The field passed in is the one read before the change, so its name is out of date. The object
  // it points to is what gets read again, together with its ancestors as they are now.
  const std::optional<Field> again = refreshed_field(doc, form.fields[0]);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->name, "top.mid2.a");
  EXPECT_EQ(again->default_appearance, "/TiRo 7 Tf 0 g");
  // Besides the two entries checked above, the field has to equal what a whole read of the changed
  // document gives.
  EXPECT_EQ(*again, after.fields[0]);
  EXPECT_EQ(again->widgets.at(0).page, 0u);

  // An object that is no longer a terminal field reads as none.
  doc.set_object(30, 0, parse("<< /T (loose) /Subtype /Widget /Rect [0 0 5 5] >>"));
  // The new object 30 has lost its /FT and has no parent to inherit one from.
  EXPECT_EQ(refreshed_field(doc, form.fields[3]), std::nullopt);
  // The radio group gets a kid with its own /T, which turns it from a terminal field into an inner
  // node. Object 40 is set before the check so that the reference leads somewhere.
  doc.set_object(20, 0, parse("<< /T (r) /Kids [40 0 R] >>"));
  doc.set_object(40, 0, parse("<< /T (kid) /FT /Tx /Parent 20 0 R /Rect [0 0 1 1] >>"));
  EXPECT_EQ(refreshed_field(doc, form.fields[2]), std::nullopt);
}

TEST(ReadForm, AFormBroughtUpToAChangeOfItsFieldsOwnObjects) {
  // Inherited entries down a tree, a radio group and a field that /Fields
  // leaves out. A change of a field's own objects reads that field again;
  // any other change the form read asks for a whole read.
  const auto make = [] {
    return form_document("/AcroForm << /Fields [10 0 R 20 0 R] /DA (/Cour 9 Tf 0 g) >>",
                         {"12 0 R 14 0 R 21 0 R 22 0 R", "30 0 R"},
                         {{10, "<< /T (top) /FT /Tx /V (inherited) /Kids [11 0 R] >>"},
                          {11, "<< /T (mid) /Parent 10 0 R /Kids [12 0 R 13 0 R] >>"},
                          {12, "<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] >>"},
                          {13, "<< /T (b) /Parent 11 0 R /Kids [14 0 R] >>"},
                          {14, "<< /Parent 13 0 R /Subtype /Widget /Rect [0 0 20 20] >>"},
                          {20, "<< /T (r) /FT /Btn /Ff 49152 /Kids [21 0 R 22 0 R] >>"},
                          {21, "<< /Parent 20 0 R /Subtype /Widget /Rect [0 0 9 9] /AP << /N << /x 90 0 R >> >> >>"},
                          {22, "<< /Parent 20 0 R /Subtype /Widget /Rect [9 0 18 9] /AP << /N << /y 90 0 R >> >> >>"},
                          {30, "<< /T (loose) /FT /Tx /Subtype /Widget /Rect [0 0 5 5] >>"},
                          {90, "<< /Length 0 >>"}});
  };
  struct Case {
    const char* what;
    std::uint32_t number;
    const char* body;
    bool refreshed;
  };
  // The first four change a field's own node or widget without touching its name, place or kids,
  // so one field can be read again. The others are refused: a new name, a new rectangle, a
  // different /Kids array, a node from which several fields inherit, and the catalog. A plain new
  // value is refused too when the field is one that /Fields leaves out.
  const Case cases[] = {
      {"a value filled in", 12, "<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] /V (typed) >>", true},
      {"a script set", 12,
       "<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] /AA << /K << /S /JavaScript /JS (1;) >> >> >>", true},
      {"a radio button turned on", 22,
       "<< /Parent 20 0 R /Subtype /Widget /Rect [9 0 18 9] /AS /y /AP << /N << /y 90 0 R >> >> >>", true},
      {"a widget below a field hidden", 14, "<< /Parent 13 0 R /Subtype /Widget /Rect [0 0 20 20] /F 2 >>", true},
      {"a field renamed", 12, "<< /T (a2) /Parent 11 0 R /Rect [0 0 10 10] >>", false},
      {"a widget moved", 21, "<< /Parent 20 0 R /Subtype /Widget /Rect [0 9 9 18] >>", false},
      {"a widget given to a field", 13, "<< /T (b) /Parent 11 0 R /Kids [14 0 R 12 0 R] >>", false},
      {"a node above the fields", 10, "<< /T (top) /FT /Tx /V (other) /Kids [11 0 R] >>", false},
      {"the form dictionary", 1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] >> >>", false},
      {"a field /Fields leaves out", 30, "<< /T (loose) /FT /Tx /Subtype /Widget /Rect [0 0 5 5] /V (x) >>",
       false},
  };
  for (const Case& c : cases) {
    // Names the case in each failure inside the loop, including those of the ASSERT lines, which
    // end the whole test and not just the one case.
    SCOPED_TRACE(c.what);
    cos::Document doc = make();
    const std::shared_ptr<const FormPages> layout = form_pages(doc);
    FormReads reads;
    Form form = read_form(doc, *layout, reads);
    // A read that records what it read has to give the same fields as one that does not.
    EXPECT_EQ(form.fields, read_form(doc).fields);
    // The snapshot is taken after the read and before the change, so the difference holds just the
    // one object that the case replaces.
    const cos::Snapshot before = doc.snapshot();
    doc.set_object(c.number, 0, parse(c.body));
    const auto changed = doc.changed_since(before);
    ASSERT_TRUE(changed);
    std::vector<std::size_t> refreshed;
    // The pages are asked for again because the document has changed. form and reads are both
    // updated in place, so they have to come from the same earlier read.
    ASSERT_EQ(refresh_form(doc, *form_pages(doc), form, reads, *changed, &refreshed), c.refreshed);
    // After a refusal the caller is left with a whole read, so there is nothing further to
    // compare.
    if (!c.refreshed) continue;
    // One field is read again in each of these cases, also when the changed object is a widget,
    // such as 14 below field 13 or 22 below field 20.
    EXPECT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(form.fields, read_form(doc).fields);
    // What the field read again read is what the next change is judged by.
    const cos::Snapshot then = doc.snapshot();
    // A second change, always to object 12, starts from the refreshed form. It tries a field that
    // was just read again as well as, after the changes to 22 and 14, one that was not.
    doc.set_object(12, 0, parse("<< /T (a) /Parent 11 0 R /Rect [0 0 10 10] /V (later) >>"));
    ASSERT_TRUE(refresh_form(doc, *form_pages(doc), form, reads, *doc.changed_since(then)));
    // The result has to hold both changes, the one from the case and this one.
    EXPECT_EQ(form.fields, read_form(doc).fields);
  }
}

}  // namespace
}  // namespace vexa::forms
