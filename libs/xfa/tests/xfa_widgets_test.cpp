// The widget annotations of laid-out fields (their common entries, border
// style and colours, and where they go in the field tree) and the field
// entries of each kind: types, values, options, flags, appearance states,
// actions, the date scripts, radio groups and signature parents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/write/field_entries.hpp"
#include "xfa/write/page_writer.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa {
namespace {

using layout::ButtonAction;
using layout::FieldItem;
using layout::FieldKindTag;

// One write of widgets onto a page 792 points high.
struct WidgetRun {
  // Members are built in declaration order, and both the context and the page object need the
  // document, so it has to stay first.
  cos::Document document = cos::Document::create();
  PageWriteContext context{document};
  // The page is an empty dictionary at generation 0. The tests only compare its id with the
  // widget's P entry, so it needs no contents.
  cos::ObjectId page{add_object(document, cos::Object::dictionary({})), 0};

  // Writes one field and hands back the id of its widget. A failed write is recorded as a test
  // failure and yields a default id, so the caller carries on and may report follow-up failures.
  // Everything written through one WidgetRun shares the context, which is how groups, parents and
  // warnings build up across calls.
  cos::ObjectId write_id(const FieldItem& field, double page_height = 792) {
    auto id = write_widget_annotation(context, field, page, page_height);
    EXPECT_TRUE(id);
    return id.value_or(cos::ObjectId{});
  }
  cos::Dictionary write(const FieldItem& field, double page_height = 792) {
    return object(write_id(field, page_height));
  }
  // Looks an object up by id and returns a copy of its dictionary. A stream gives the dictionary
  // in front of its data, which lets the tests read the BBox and Subtype of an appearance. Any
  // other kind of object is a test failure and gives an empty dictionary.
  cos::Dictionary object(cos::ObjectId id) const {
    const cos::ObjectPtr stored = document.get_object(id.number, id.generation);
    if (const cos::Dictionary* dict = stored->as_dictionary()) return *dict;
    if (const cos::Stream* stream = stored->as_stream()) return stream->dict;
    ADD_FAILURE() << "object " << id.number << " is no dictionary";
    return {};
  }
  // Accepts a value that is either a reference or a direct dictionary, so a test need not fix
  // which of the two the writer chose. It follows one reference and no more. A null pointer, as
  // from a missing key, fails the test instead of being dereferenced.
  cos::Dictionary resolved(const cos::Object* value) const {
    if (value == nullptr) {
      ADD_FAILURE() << "no value";
      return {};
    }
    if (const auto id = value->as_reference()) return object(*id);
    if (const cos::Dictionary* dict = value->as_dictionary()) return *dict;
    ADD_FAILURE() << "not a dictionary";
    return {};
  }
};

// An absent value and one that is no array both give an empty list, which lets a test compare a
// missing entry with {}. An item that is no number becomes -1, a value no test here expects.
std::vector<double> numbers(const cos::Object* value) {
  std::vector<double> out;
  if (value == nullptr || value->as_array() == nullptr) return out;
  for (const cos::Object& item : *value->as_array()) out.push_back(item.as_number().value_or(-1));
  return out;
}

std::string bytes(const cos::Object* value) {
  if (value == nullptr || value->as_string() == nullptr) return "<none>";
  return value->as_string()->bytes;
}

// Decodes what bytes returns, so a string written as plain bytes and one written in UTF-16 compare
// equal here. Tests that care about the difference check bytes for the FE FF mark as well.
std::string text(const cos::Object* value) { return cos::decode_text_string(bytes(value)); }

std::string name_of(const cos::Object* value) {
  if (value == nullptr || !value->as_name()) return "<none>";
  return std::string(*value->as_name());
}

// Unlike numbers, this tells a missing array from an empty one: the first gives a marker element,
// the second an empty list. The value tests rely on that to tell [] from a single string.
std::vector<std::string> texts(const cos::Object* value) {
  std::vector<std::string> out;
  if (value == nullptr || value->as_array() == nullptr) return {"<not an array>"};
  for (const cos::Object& item : *value->as_array()) out.push_back(text(&item));
  return out;
}

// A missing Ff reads as 0, the default value for field flags. Tests that need the entry itself to
// be absent check contains("Ff") separately.
std::int64_t flags_of(const cos::Dictionary& widget) { return widget.get_integer("Ff").value_or(0); }

// A minimal field for one kind. Name and path are separate on purpose: most widgets take T from
// the name, while signatures under parents take it from the path's last part. The box is x, y,
// width, height with y counted down from the top of the page.
FieldItem field_of(FieldKindTag tag, std::string name = "f", std::string path = "form1[0].f[0]") {
  FieldItem field;
  field.kind.tag = tag;
  field.name = std::move(name);
  field.path = std::move(path);
  field.box = {50, 100, 200, 20};
  return field;
}

// ---- The widget annotation ----

TEST(XfaWidgets, CommonEntriesInTheirOrder) {
  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Text, "name", "form1[0].name[0]");
  field.family = layout::Family::Serif;
  field.bold = true;
  field.font_size = 9;
  field.tool_tip = "Your name \xE2\x80\x94 in full";
  // Two of the border components lie outside 0 to 1, so this also covers limiting: 1.2 becomes 1
  // and -0.5 becomes 0, while 0.25 passes unchanged.
  field.widget_border = {.has_border = true,
                         .border = {1.2, -0.5, 0.25},
                         .has_background = true,
                         .background = {0, 0.5, 1},
                         .width = 1,
                         .style = 1};
  field.value = "Ann";
  field.read_only = true;
  const cos::ObjectId id = run.write_id(field);
  const cos::Dictionary widget = run.object(id);

  // The whole key list is compared, so a new, missing or moved entry fails here. Adding an entry
  // to the writer means updating this list in the same place.
  EXPECT_EQ(keys_of(widget), (std::vector<std::string>{"Type", "Subtype", "F", "P", "Rect", "DA", "TU",
                                                       "SVSom", "BS", "FT", "V", "MK", "Ff", "T"}));
  EXPECT_TRUE(widget.get("Type")->is_name("Annot"));
  EXPECT_TRUE(widget.get("Subtype")->is_name("Widget"));
  // 4 is the Print bit of the annotation flags; without it a viewer leaves the widget out when
  // printing.
  EXPECT_EQ(widget.get_integer("F"), 4);
  EXPECT_EQ(widget.get_reference("P"), run.page);
  // PDF measures y up from the bottom, the layout down from the top. With the box {50, 100, 200,
  // 20} on a 792 point page, the lower edge is 792 - 100 - 20 = 672, the upper edge 792 - 100 =
  // 692 and the right edge 50 + 200 = 250.
  EXPECT_EQ(numbers(widget.get("Rect")), (std::vector<double>{50, 672, 250, 692}));
  // The resource name carries family and weight: serif with bold gives TiBo. The size and a black
  // fill follow.
  EXPECT_EQ(bytes(widget.get("DA")), "/TiBo 9 Tf 0 0 0 rg");
  // The dash in the tool tip is outside ASCII, so the string is UTF-16BE and opens with the byte
  // order mark FE FF.
  EXPECT_TRUE(bytes(widget.get("TU")).starts_with("\xFE\xFF"));
  EXPECT_EQ(text(widget.get("TU")), *field.tool_tip);
  EXPECT_EQ(bytes(widget.get("SVSom")), "form1[0].name[0]");
  const cos::Dictionary& style = *widget.get("BS")->as_dictionary();
  EXPECT_EQ(style.get("W")->as_number(), 1);
  EXPECT_TRUE(style.get("S")->is_name("S"));
  const cos::Dictionary& mk = *widget.get("MK")->as_dictionary();
  EXPECT_EQ(keys_of(mk), (std::vector<std::string>{"BC", "BG"}));
  EXPECT_EQ(numbers(mk.get("BC")), (std::vector<double>{1, 0, 0.25}));
  EXPECT_EQ(numbers(mk.get("BG")), (std::vector<double>{0, 0.5, 1}));
  // Bit 1 of Ff is ReadOnly, set from field.read_only; nothing else about this field adds a flag.
  EXPECT_EQ(flags_of(widget), 1);
  EXPECT_EQ(bytes(widget.get("T")), "name");

  // An ordinary field is a single object that is both field and widget, so the same id is listed
  // as a root field and counted once.
  EXPECT_EQ(run.context.fields, std::vector<cos::ObjectId>{id});
  EXPECT_EQ(run.context.field_count, 1u);
}

// Each case gives a border and the BS and MK entries it must produce. With style 0 the width is
// written as 0, whatever was asked for. With another style it is kept within 0.1 to 12: 30 becomes
// 12, 0.01 becomes 0.1, and NaN also ends at 0.1. Style 2 gives the underline name U, the others
// S.
TEST(XfaWidgets, BorderStyleAndColours) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    layout::WidgetBorder border;
    double width;
    const char* style;
    // Whether MK carries BC and BG.
    bool bc;
    bool bg;
  };
  const std::vector<Case> cases = {
      {{.has_border = false, .has_background = false, .width = 2, .style = 0}, 0, "S", false, false},
      // A border colour without a style to draw it with is not written.
      {{.has_border = true, .has_background = false, .width = 2, .style = 0}, 0, "S", false, false},
      {{.has_border = true, .has_background = false, .width = 30, .style = 1}, 12, "S", true, false},
      {{.has_border = false, .has_background = true, .width = 0.01, .style = 1}, 0.1, "S", false, true},
      {{.has_border = true, .has_background = true, .width = 1.5, .style = 2}, 1.5, "U", true, true},
      {{.has_border = false, .has_background = false, .width = nan, .style = 1}, 0.1, "S", false, false},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = field_of(FieldKindTag::Text);
    field.widget_border = c.border;
    const cos::Dictionary widget = run.write(field);
    const cos::Dictionary& style = *widget.get("BS")->as_dictionary();
    EXPECT_EQ(style.get("W")->as_number(), c.width) << c.border.width;
    EXPECT_TRUE(style.get("S")->is_name(c.style)) << c.border.width;
    const cos::Object* mk = widget.get("MK");
    // The null check comes first because a field with neither colour may have no MK at all; that
    // counts as carrying neither BC nor BG.
    EXPECT_EQ(mk != nullptr && mk->as_dictionary()->contains("BC"), c.bc) << c.border.width;
    EXPECT_EQ(mk != nullptr && mk->as_dictionary()->contains("BG"), c.bg) << c.border.width;
  }

  // Colour components outside 0 … 1, or not numbers, are limited to it.
  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Text);
  // Not a number counts as 0, 7 is cut to 1 and -1 is raised to 0.
  field.widget_border = {.has_background = true, .background = {nan, 7, -1}};
  EXPECT_EQ(numbers(run.write(field).get("MK")->as_dictionary()->get("BG")), (std::vector<double>{0, 1, 0}));
}

// With a page height of 100, the box {10, 20, 30, 40} gives a lower edge of 100 - 20 - 40 = 40, an
// upper edge of 100 - 20 = 80 and a right edge of 10 + 30 = 40.
TEST(XfaWidgets, RectOnThePageAndFiniteNumbers) {
  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Text);
  field.box = {10, 20, 30, 40};
  EXPECT_EQ(numbers(run.write(field, 100).get("Rect")), (std::vector<double>{10, 40, 40, 80}));
  // Each finished coordinate that is not finite becomes 0, not the input behind it. The right edge
  // is infinity + 30, so it is 0 and not 30; the lower edge contains the NaN height and is 0 too.
  // The upper edge uses neither and stays 100 - 20 = 80.
  field.box = {std::numeric_limits<double>::infinity(), 20, 30, std::nan("")};
  EXPECT_EQ(numbers(run.write(field, 100).get("Rect")), (std::vector<double>{0, 0, 0, 80}));
}

// SVXfaRound is either present and true or not there at all; false is not written. A text field
// ignores the round setting.
TEST(XfaWidgets, RoundFlagOnlyForRoundCheckButtons) {
  struct Case {
    FieldKindTag tag;
    bool round;
    bool written;
  };
  for (const Case& c : std::vector<Case>{{FieldKindTag::Radio, true, true},
                                         {FieldKindTag::Radio, false, false},
                                         {FieldKindTag::Check, true, true},
                                         {FieldKindTag::Text, true, false}}) {
    WidgetRun run;
    FieldItem field = field_of(c.tag);
    field.kind.round = c.round;
    // Set for every case, although only the radio buttons are collected into a group by it.
    field.kind.group = "g";
    const cos::Dictionary widget = run.write(field);
    const cos::Object* round = widget.get("SVXfaRound");
    EXPECT_EQ(round != nullptr, c.written) << static_cast<int>(c.tag) << c.round;
    // EXPECT does not stop the test, so the pointer has to be checked again before it is used.
    if (round != nullptr) {
      EXPECT_EQ(round->as_bool(), true);
    }
  }
}

// ---- Text, password and date fields ----

TEST(XfaFieldEntries, TextFieldsFlagsLengthAndAlignment) {
  // The last three members are the expected MaxLen, Q and Ff. An empty optional means the entry
  // must be absent, which differs from an expected 0.
  struct Case {
    FieldKindTag tag;
    std::optional<std::uint64_t> max_chars;
    std::uint8_t h_align;
    bool read_only, multi_line, scroll_off;
    std::optional<std::int64_t> max_len;
    std::optional<std::int64_t> q;
    std::int64_t flags;
  };
  // A length of 250,000 is cut to 100,000, and a length of 0 is still written. Alignments 1 and 2
  // become Q; 0 and the unsupported 3 give no Q. The flags are sums of bits: 4,096 is Multiline,
  // 8,388,608 is DoNotScroll, and 12,289 is Password 8,192 + Multiline 4,096 + ReadOnly 1.
  const std::vector<Case> cases = {
      {FieldKindTag::Text, 250'000, 0, false, false, false, 100'000, std::nullopt, 0},
      {FieldKindTag::Text, 12, 1, false, false, false, 12, 1, 0},
      {FieldKindTag::Text, std::nullopt, 2, false, true, false, std::nullopt, 2, 4'096},
      {FieldKindTag::Text, std::nullopt, 3, false, false, true, std::nullopt, std::nullopt, 8'388'608},
      {FieldKindTag::Password, std::nullopt, 0, true, true, false, std::nullopt, std::nullopt, 12'289},
      {FieldKindTag::Date, 0, 0, false, false, false, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = field_of(c.tag);
    field.max_chars = c.max_chars;
    field.h_align = c.h_align;
    field.read_only = c.read_only;
    field.multi_line = c.multi_line;
    field.scroll_off = c.scroll_off;
    const cos::Dictionary widget = run.write(field);
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.tag) << " " << c.max_chars.value_or(0));
    EXPECT_TRUE(widget.get("FT")->is_name("Tx"));
    EXPECT_EQ(widget.get_integer("MaxLen"), c.max_len);
    EXPECT_EQ(widget.get_integer("Q"), c.q);
    EXPECT_EQ(flags_of(widget), c.flags);
    // A sum of zero leaves the Ff entry out instead of writing 0.
    EXPECT_EQ(widget.contains("Ff"), c.flags != 0);
    EXPECT_FALSE(widget.contains("V"));
    EXPECT_FALSE(widget.contains("DV"));
  }

  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Text);
  // The accented letter makes V a UTF-16 string, while the plain ASCII default below is stored
  // byte for byte. The encoding is chosen for each string by itself.
  field.value = "caf\xC3\xA9";
  field.default_value = "tea";
  const cos::Dictionary widget = run.write(field);
  EXPECT_TRUE(bytes(widget.get("V")).starts_with("\xFE\xFF"));
  EXPECT_EQ(text(widget.get("V")), "caf\xC3\xA9");
  EXPECT_EQ(bytes(widget.get("DV")), "tea");
  // Only a date picture brings in the additional actions, so a text field has none.
  EXPECT_FALSE(widget.contains("AA"));
}

// In the AA dictionary F runs when the value is formatted and K on each keystroke. Both scripts
// have a fixed shape in which the picture is the single part that varies, passed through as one
// quoted argument.
TEST(XfaFieldEntries, DateFieldsGetTheFixedScripts) {
  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Date);
  field.kind.picture = "yyyy-mm-dd";
  const cos::Dictionary widget = run.write(field);
  const cos::Dictionary& aa = *widget.get("AA")->as_dictionary();
  EXPECT_EQ(keys_of(aa), (std::vector<std::string>{"F", "K"}));
  const cos::Dictionary& format = *aa.get("F")->as_dictionary();
  EXPECT_EQ(keys_of(format), (std::vector<std::string>{"S", "JS"}));
  EXPECT_TRUE(format.get("S")->is_name("JavaScript"));
  EXPECT_EQ(bytes(format.get("JS")), "AFDate_FormatEx(\"yyyy-mm-dd\");");
  EXPECT_EQ(bytes(aa.get("K")->as_dictionary()->get("JS")), "AFDate_KeystrokeEx(\"yyyy-mm-dd\");");

  // Template text stays inside the string literal, whatever it holds.
  field.kind.picture = "dd\"); app.alert(\\\"x\\\"); //\n";
  const cos::Dictionary escaped = run.write(field);
  EXPECT_EQ(bytes(escaped.get("AA")->as_dictionary()->get("F")->as_dictionary()->get("JS")),
            "AFDate_FormatEx(\"dd\\\"); app.alert(\\\\\\\"x\\\\\\\"); //\\u000a\");");

  // A picture outside ASCII makes the scripts text strings in UTF-16.
  field.kind.picture = "yyyy\xE5\xB9\xB4mm";
  const cos::Dictionary wide = run.write(field);
  const cos::Object* js = wide.get("AA")->as_dictionary()->get("K")->as_dictionary()->get("JS");
  EXPECT_TRUE(bytes(js).starts_with("\xFE\xFF"));
  EXPECT_EQ(text(js), "AFDate_KeystrokeEx(\"yyyy\xE5\xB9\xB4mm\");");

  // A picture too long to be a date picture gives no scripts at all.
  field.kind.picture = std::string(kMaxDatePictureBytes + 1, 'y');
  EXPECT_FALSE(run.write(field).contains("AA"));
  // The limit is inclusive: a picture of exactly kMaxDatePictureBytes bytes still gets its
  // scripts, one byte more does not.
  field.kind.picture = std::string(kMaxDatePictureBytes, 'y');
  EXPECT_TRUE(run.write(field).contains("AA"));
}

TEST(XfaFieldEntries, QuotingScriptStrings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"mm/dd/yyyy", "\"mm/dd/yyyy\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb", "\"a\\u0009b\""},
      {"\r\n", "\"\\u000d\\u000a\""},
      {"\x7F\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u007f\\u0085\\u009f\xC2\xA0\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
      {"\xC3\xBC\xF0\x9F\x98\x80", "\"\xC3\xBC\xF0\x9F\x98\x80\""},
      // An invalid byte cannot end the literal; it is replaced.
      {"a\xFF", "\"a\xEF\xBF\xBD\""},
  };
  for (const auto& [input, quoted] : cases) EXPECT_EQ(quote_script_string(input), quoted) << input;
}

// ---- Values ----

TEST(XfaFieldEntries, ValueObjects) {
  // With the first argument false the text is kept whole, line break included.
  const cos::Object single = value_object(false, "a\nb");
  EXPECT_EQ(text(&single), "a\nb");
  struct Case {
    std::string text;
    // None: a single text string is expected.
    std::optional<std::vector<std::string>> array;
    std::string single;
  };
  // With the first argument true the text is split at line breaks and empty lines are dropped. The
  // number of lines left decides the form: "a\r\n\r\nb\r\n" leaves two and becomes an array,
  // "\r\na\r\n" leaves one and becomes a plain string, and "\n\n" leaves none and becomes an empty
  // array.
  const std::vector<Case> cases = {
      {"a\r\n\r\nb\r\n", std::vector<std::string>{"a", "b"}, ""},
      {"a", std::nullopt, "a"},
      {"\r\na\r\n", std::nullopt, "a"},
      {"", std::vector<std::string>{}, ""},
      {"\n\n", std::vector<std::string>{}, ""},
      {"x\ny\nz", std::vector<std::string>{"x", "y", "z"}, ""},
  };
  for (const Case& c : cases) {
    const cos::Object value = value_object(true, c.text);
    if (c.array) {
      EXPECT_EQ(texts(&value), *c.array) << c.text;
    } else {
      EXPECT_EQ(text(&value), c.single) << c.text;
    }
  }
}

// ---- Choice lists ----

FieldItem choice(bool open_always, bool multi_select, bool text_entry) {
  FieldItem field = field_of(FieldKindTag::Choice);
  // Each item is a value and its label. The value a occurs twice, at positions 0 and 3, to test
  // duplicates, and b has a label equal to its value, which changes how its option is written.
  field.kind.items = {{"a", "Apple"}, {"b", "b"}, {"c", "Cherry"}, {"a", "Again"}};
  field.kind.open_always = open_always;
  field.kind.multi_select = multi_select;
  field.kind.text_entry = text_entry;
  return field;
}

TEST(XfaFieldEntries, ChoiceFlagsAndOptions) {
  struct Case {
    bool open_always, multi_select, text_entry, read_only;
    std::int64_t flags;
  };
  // Bits of Ff here: Combo 131,072, Edit 262,144, MultiSelect 2,097,152 and ReadOnly 1. An
  // editable combo box is 131,072 + 262,144 = 393,216. An open list drops Edit even when text
  // entry is asked for, which leaves 0 and therefore no Ff.
  const std::vector<Case> cases = {
      {false, false, false, false, 131'072},   // combo box
      {false, false, true, false, 393'216},    // editable combo box
      {true, false, true, false, 0},           // list box: no Ff
      {true, true, false, true, 2'097'153},    // read-only multi-select list
      {false, true, false, false, 2'228'224},  // combo box with several values
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = choice(c.open_always, c.multi_select, c.text_entry);
    field.read_only = c.read_only;
    const cos::Dictionary widget = run.write(field);
    EXPECT_EQ(flags_of(widget), c.flags) << c.flags;
    EXPECT_EQ(widget.contains("Ff"), c.flags != 0) << c.flags;
  }

  WidgetRun run;
  FieldItem field = choice(true, false, false);
  field.h_align = 1;
  const cos::Dictionary widget = run.write(field);
  EXPECT_TRUE(widget.get("FT")->is_name("Ch"));
  const cos::Array& options = *widget.get("Opt")->as_array();
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(texts(&options[0]), (std::vector<std::string>{"a", "Apple"}));
  EXPECT_EQ(text(&options[1]), "b");
  EXPECT_EQ(texts(&options[3]), (std::vector<std::string>{"a", "Again"}));
  EXPECT_EQ(widget.get_integer("Q"), 1);
  EXPECT_FALSE(widget.contains("V"));
  EXPECT_FALSE(widget.contains("I"));
}

TEST(XfaFieldEntries, ChoiceValuesAndSelection) {
  struct Case {
    bool multi_select;
    std::string value;
    // V as texts (one element: a single text string).
    std::vector<std::string> v;
    bool v_is_array;
    std::vector<double> selection;
  };
  const std::vector<Case> cases = {
      {true, "c\r\n\r\na\r\n", {"c", "a"}, true, {0, 2}},
      {true, "a", {"a"}, false, {0}},
      {true, "a\na\nb", {"a", "a", "b"}, true, {0, 1}},
      {false, "c", {"c"}, false, {2}},
      // A single-choice value is looked up whole.
      {false, "a\nb", {"a\nb"}, false, {}},
      {false, "Apple", {"Apple"}, false, {}},
      {true, "zz\nyy", {"zz", "yy"}, true, {}},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = choice(true, c.multi_select, false);
    field.value = c.value;
    const cos::Dictionary widget = run.write(field);
    const cos::Object* v = widget.get("V");
    // ASSERT ends the test here, because the next lines dereference v.
    ASSERT_NE(v, nullptr) << c.value;
    EXPECT_EQ(v->as_array() != nullptr, c.v_is_array) << c.value;
    EXPECT_EQ(c.v_is_array ? texts(v) : std::vector<std::string>{text(v)}, c.v) << c.value;
    EXPECT_EQ(widget.contains("I"), !c.selection.empty()) << c.value;
    EXPECT_EQ(numbers(widget.get("I")), c.selection) << c.value;
  }

  WidgetRun run;
  FieldItem field = choice(true, true, false);
  field.default_value = "b\nc";
  const cos::Dictionary widget = run.write(field);
  EXPECT_EQ(texts(widget.get("DV")), (std::vector<std::string>{"b", "c"}));
  const std::vector<std::string> keys = keys_of(widget);
  // The last five keys in order. DV follows Opt directly, which shows that a default alone brings
  // neither V nor I.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"FT", "Opt", "DV", "Ff", "T"}));
}

// ---- Check boxes and radio buttons ----

TEST(XfaFieldEntries, CheckBoxStates) {
  struct Case {
    std::string on_value;
    bool on;
    std::optional<std::string> default_value;
    std::string state;
    std::string shown;
    bool dv;
  };
  // The on value is turned into a name for the appearance state. Spaces and slashes inside it
  // become underscores: "1 2" gives 1_2. "  Off  " would clash with the state that means
  // unchecked, so Yes takes its place. A default is matched by its state name, so " yes_no "
  // counts as on for "yes/no", whereas "0" does not match and gives no DV.
  const std::vector<Case> cases = {
      {"1", true, "1", "1", "1", true},
      {"1", false, std::nullopt, "1", "Off", false},
      {"  Off  ", true, std::nullopt, "Yes", "Yes", false},
      {"1 2", true, "0", "1_2", "1_2", false},
      {"yes/no", false, " yes_no ", "yes_no", "Off", true},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = field_of(FieldKindTag::Check);
    field.kind.on_value = c.on_value;
    // A box is on when the field's value equals its on value; otherwise the value stays unset.
    if (c.on) field.value = c.on_value;
    field.default_value = c.default_value;
    field.export_values = {c.on_value, "No"};
    field.box = {0, 0, 12, 14};
    const cos::Dictionary widget = run.write(field);
    SCOPED_TRACE(c.on_value);
    EXPECT_TRUE(widget.get("FT")->is_name("Btn"));
    EXPECT_EQ(name_of(widget.get("V")), c.shown);
    // V and AS have to agree, or a viewer would show a state other than the one stored in the
    // field.
    EXPECT_EQ(name_of(widget.get("AS")), c.shown);
    EXPECT_EQ(widget.contains("DV"), c.dv);
    if (c.dv) {
      EXPECT_EQ(name_of(widget.get("DV")), c.state);
    }
    // The normal appearance needs one entry for the on state, under the very name used by V and
    // AS, and one for Off. Each is a form XObject whose box starts at the origin and has the
    // field's width and height.
    const cos::Dictionary normal = run.resolved(run.resolved(widget.get("AP")).get("N"));
    EXPECT_EQ(keys_of(normal), (std::vector<std::string>{c.state, "Off"}));
    for (const auto& entry : normal.entries()) {
      const cos::Dictionary xobject = run.resolved(&entry.value);
      EXPECT_TRUE(xobject.get("Subtype")->is_name("Form"));
      EXPECT_EQ(numbers(xobject.get("BBox")), (std::vector<double>{0, 0, 12, 14}));
    }
    // SVItems keeps the values as given, spaces and slashes included, since the state names cannot
    // be turned back into them.
    EXPECT_EQ(texts(widget.get("SVItems")), (std::vector<std::string>{c.on_value, "No"}));
    // Neither the Radio nor the Pushbutton bit is set, and that is what makes a Btn field a check
    // box.
    EXPECT_FALSE(widget.contains("Ff"));
    EXPECT_EQ(bytes(widget.get("T")), "f");
  }
}

// The first member written creates a parent field for the group, and later members with the same
// group name are added to its kids. The parent is the one entry in the list of root fields and
// counts as one field, however many buttons it has.
TEST(XfaFieldEntries, RadioGroupsShareOneField) {
  WidgetRun run;
  FieldItem first = field_of(FieldKindTag::Radio, "g", "form1[0].g[0].a[0]");
  first.kind.group = "g";
  first.kind.on_value = "A";
  first.family = layout::Family::Fixed;
  // Copying the first member keeps the group name the same, and that name is what joins the
  // buttons. Paths and on values differ.
  FieldItem second = first;
  second.path = "form1[0].g[0].b[0]";
  second.kind.on_value = "B b";
  second.value = "B b";
  second.read_only = true;
  FieldItem third = first;
  third.path = "form1[0].g[0].c[0]";
  third.kind.on_value = "C";

  const cos::ObjectId a = run.write_id(first);
  ASSERT_EQ(run.context.groups.size(), 1u);
  // This reference is used again after the next two writes; they extend the same group and add no
  // new one to the map.
  const FieldGroup& group = run.context.groups.at("g");
  EXPECT_EQ(run.context.fields, std::vector<cos::ObjectId>{group.field});
  EXPECT_EQ(run.context.field_count, 1u);
  const cos::Dictionary node = run.object(group.field);
  EXPECT_EQ(keys_of(node), (std::vector<std::string>{"FT", "Ff", "T", "V", "DA", "Kids", "SVSom"}));
  EXPECT_TRUE(node.get("FT")->is_name("Btn"));
  // Radio 32,768 + NoToggleToOff 16,384 = 49,152.
  EXPECT_EQ(node.get_integer("Ff"), 49'152);
  EXPECT_EQ(bytes(node.get("T")), "g");
  // The first button is not on, so the parent starts with Off.
  EXPECT_EQ(name_of(node.get("V")), "Off");
  EXPECT_EQ(bytes(node.get("DA")), "/Cour 10 Tf 0 0 0 rg");
  // The group's path is the member's path without its last part: form1[0].g[0].a[0] gives
  // form1[0].g[0].
  EXPECT_EQ(bytes(node.get("SVSom")), "form1[0].g[0]");

  const cos::ObjectId b = run.write_id(second);
  const cos::ObjectId c = run.write_id(third);
  EXPECT_EQ(run.context.groups.size(), 1u);
  // Kids and the current value gather in the context as members are written, so the test reads
  // them there.
  EXPECT_EQ(run.context.groups.at("g").kids, (std::vector<cos::ObjectId>{a, b, c}));
  EXPECT_EQ(run.context.fields.size(), 1u);
  EXPECT_EQ(run.context.field_count, 1u);
  // The value kept for the group is the state name B_b, not the raw "B b", so it can match the
  // member's AS.
  EXPECT_EQ(run.context.group_values.at("g"), "B_b");

  const cos::Dictionary on = run.object(b);
  EXPECT_EQ(on.get_reference("Parent"), group.field);
  EXPECT_EQ(bytes(on.get("SVOn")), "B b");
  EXPECT_EQ(name_of(on.get("AS")), "B_b");
  EXPECT_EQ(keys_of(run.resolved(run.resolved(on.get("AP")).get("N"))),
            (std::vector<std::string>{"B_b", "Off"}));
  // The name, type and default appearance sit on the parent and are not repeated on the members. A
  // member has its own Ff only when it is read-only.
  EXPECT_FALSE(on.contains("DA"));
  EXPECT_FALSE(on.contains("T"));
  EXPECT_FALSE(on.contains("FT"));
  EXPECT_EQ(flags_of(on), 1);
  const cos::Dictionary off = run.object(c);
  EXPECT_EQ(name_of(off.get("AS")), "Off");
  EXPECT_FALSE(off.contains("Ff"));

  // A later member that is on takes the group's value over.
  FieldItem fourth = third;
  fourth.value = "C";
  run.write_id(fourth);
  EXPECT_EQ(run.context.group_values.at("g"), "C");

  // A group whose member path has no dot is known by the whole path.
  FieldItem lone = field_of(FieldKindTag::Radio, "h", "h[0]");
  lone.kind.group = "h";
  run.write_id(lone);
  EXPECT_EQ(bytes(run.object(run.context.groups.at("h").field).get("SVSom")), "h[0]");
}

// ---- Push buttons, images ----

TEST(XfaFieldEntries, ButtonActions) {
  struct Case {
    std::optional<ButtonAction> action;
    // The action's S and its N or URI; empty: no A.
    std::string kind;
    std::string detail;
    bool click = false;
  };
  using Kind = ButtonAction::Kind;
  // Link schemes are recognised in any letter case and blanks around the address are removed, but
  // the rest is written as it was spelled. A script gets no A entry; the widget is only marked
  // with SVXfaClick.
  const std::vector<Case> cases = {
      {std::nullopt, "", ""},
      {ButtonAction{Kind::ResetForm, {}}, "ResetForm", ""},
      {ButtonAction{Kind::Print, {}}, "Named", "Print"},
      {ButtonAction{Kind::SaveAs, {}}, "Named", "SaveAs"},
      {ButtonAction{Kind::LaunchUrl, "http://example.org/a?b"}, "URI", "http://example.org/a?b"},
      {ButtonAction{Kind::LaunchUrl, "  HTTPS://user@host:8080/  "}, "URI", "HTTPS://user@host:8080/"},
      {ButtonAction{Kind::LaunchUrl, "MailTo:someone@example.org"}, "URI", "MailTo:someone@example.org"},
      {ButtonAction{Kind::RunScript, "xfa.host.messageBox(1);"}, "", "", true},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    FieldItem field = field_of(FieldKindTag::Button);
    field.kind.label = "Go \xE2\x86\x92";
    field.action = c.action;
    const cos::Dictionary widget = run.write(field);
    SCOPED_TRACE(c.kind + " " + c.detail);
    EXPECT_TRUE(widget.get("FT")->is_name("Btn"));
    // 65,536 is the Pushbutton bit, set whether or not the button has an action.
    EXPECT_EQ(flags_of(widget), 65'536);
    EXPECT_EQ(text(widget.get("MK")->as_dictionary()->get("CA")), "Go \xE2\x86\x92");
    EXPECT_EQ(widget.contains("A"), !c.kind.empty());
    if (!c.kind.empty()) {
      const cos::Dictionary& action = *widget.get("A")->as_dictionary();
      EXPECT_EQ(name_of(action.get("S")), c.kind);
      if (c.kind == "Named") {
        EXPECT_EQ(name_of(action.get("N")), c.detail);
      }
      if (c.kind == "URI") {
        EXPECT_EQ(bytes(action.get("URI")), c.detail);
      }
      if (c.kind == "ResetForm") {
        // The action holds S alone. Without a Fields entry, a reset action applies to the whole
        // form.
        EXPECT_EQ(action.size(), 1u);
      }
    }
    EXPECT_EQ(widget.contains("SVXfaClick"), c.click);
    if (c.click) {
      EXPECT_EQ(widget.get("SVXfaClick")->as_bool(), true);
    }
    EXPECT_TRUE(run.context.warnings.empty());
  }
}

TEST(XfaFieldEntries, ButtonLinksOtherThanWebAndMailAreLeftOut) {
  WidgetRun run;
  // Besides other schemes, this covers addresses with nothing after mailto:, with no // or no
  // host, with a control character inside, with no scheme at all, and one that is too long: 7 +
  // 2,042 = 2,049 bytes.
  const std::vector<std::string> refused = {
      "javascript:app.alert(1)",
      "ftp://example.org",
      "mailto:",
      "http:example.org",
      "http://",
      "https:///path",
      "http://exa\tmple.org",
      "file:///etc/passwd",
      "example.org",
      "",
      "http://" + std::string(2'042, 'a'),
  };
  for (const std::string& url : refused) {
    FieldItem field = field_of(FieldKindTag::Button);
    field.action = ButtonAction{ButtonAction::Kind::LaunchUrl, url};
    // Refusing the link drops only the action. The button itself is still written with its usual
    // flags.
    const cos::Dictionary widget = run.write(field);
    EXPECT_FALSE(widget.contains("A")) << url;
    EXPECT_EQ(flags_of(widget), 65'536) << url;
  }
  // The notice is given once for the document.
  EXPECT_EQ(run.context.warnings, std::vector<std::string>{layout::msg::button_link_refused()});

  // 7 + 2,041 = 2,048 bytes is the longest address accepted.
  FieldItem longest = field_of(FieldKindTag::Button);
  longest.action = ButtonAction{ButtonAction::Kind::LaunchUrl, "http://" + std::string(2'041, 'a')};
  EXPECT_TRUE(run.write(longest).contains("A"));
}

// An image field is written as a push button and told apart by SVXfaImage. The flags are
// Pushbutton 65,536 + ReadOnly 1 = 65,537.
TEST(XfaFieldEntries, ImageFields) {
  WidgetRun run;
  FieldItem field = field_of(FieldKindTag::Image);
  field.read_only = true;
  const cos::Dictionary widget = run.write(field);
  EXPECT_TRUE(widget.get("FT")->is_name("Btn"));
  EXPECT_EQ(widget.get("SVXfaImage")->as_bool(), true);
  EXPECT_EQ(flags_of(widget), 65'537);
  EXPECT_EQ(bytes(widget.get("T")), "f");
}

// ---- Signatures ----

TEST(XfaFieldEntries, SignaturesGoUnderParentFieldsOfTheirPath) {
  // Every part of the path before the last becomes a parent field, stored in shared_fields under
  // the full path up to it. For form1.page[0].sig[0] these are form1 and form1.page[0], and the
  // widget becomes a kid of the second.
  WidgetRun run;
  const cos::ObjectId first = run.write_id(field_of(FieldKindTag::Signature, "sig", "form1.page[0].sig[0]"));
  ASSERT_EQ(run.context.fields.size(), 1u);
  const cos::ObjectId top = run.context.fields[0];
  const FieldGroup& form1 = run.context.shared_fields.at("form1");
  const FieldGroup& page = run.context.shared_fields.at("form1.page[0]");
  EXPECT_EQ(form1.field, top);
  EXPECT_EQ(form1.kids, std::vector<cos::ObjectId>{page.field});
  EXPECT_EQ(page.kids, std::vector<cos::ObjectId>{first});
  // Parents claim their full names as well, so a later field can find out that a name is taken.
  EXPECT_TRUE(run.context.names_in_use.contains("form1"));
  EXPECT_TRUE(run.context.names_in_use.contains("form1.page[0]"));

  const cos::Dictionary top_node = run.object(top);
  // The parents only carry names, so they have no FT; SVXfaNode marks them as such nodes. The
  // topmost one has no Parent entry.
  EXPECT_EQ(keys_of(top_node), (std::vector<std::string>{"T", "Kids", "SVXfaNode"}));
  EXPECT_EQ(bytes(top_node.get("T")), "form1");
  EXPECT_EQ(top_node.get("SVXfaNode")->as_bool(), true);
  const cos::Dictionary page_node = run.object(page.field);
  EXPECT_EQ(bytes(page_node.get("T")), "page[0]");
  EXPECT_EQ(page_node.get_reference("Parent"), top);

  const cos::Dictionary widget = run.object(first);
  EXPECT_TRUE(widget.get("FT")->is_name("Sig"));
  // T comes from the last part of the path and not from the field's name "sig", so that joining
  // the T values from the top down gives the original path.
  EXPECT_EQ(bytes(widget.get("T")), "sig[0]");
  EXPECT_EQ(widget.get_reference("Parent"), page.field);
  EXPECT_EQ(keys_of(widget).back(), "Parent");
  EXPECT_FALSE(widget.contains("V"));
  // Only the signature is counted; the two parents are not.
  EXPECT_EQ(run.context.field_count, 1u);

  // A second signature under form1.page[0] reuses both parents.
  const cos::ObjectId second =
      run.write_id(field_of(FieldKindTag::Signature, "sig_2", "form1.page[0].sig[1]"));
  EXPECT_EQ(run.context.fields.size(), 1u);
  EXPECT_EQ(run.context.shared_fields.size(), 2u);
  EXPECT_EQ(run.context.shared_fields.at("form1.page[0]").kids, (std::vector<cos::ObjectId>{first, second}));
  EXPECT_EQ(run.context.field_count, 2u);
}

TEST(XfaFieldEntries, SignaturesThatAreFieldsOfTheirOwn) {
  // This builds a path of 32 parts, p0 to p31, which is one too many for parents. The next one
  // stops at p30 and has 31 parts, the longest that still gets them.
  std::string deep = "p0";
  for (int i = 1; i < 32; ++i) deep += ".p" + std::to_string(i);
  std::string deepest_allowed = "p0";
  for (int i = 1; i < 31; ++i) deepest_allowed += ".p" + std::to_string(i);
  struct Case {
    std::string path;
    std::vector<std::string> taken;
    bool own;
  };
  // A path of one part has no parent to go under, and an empty part cannot name one. A taken name
  // matters only when it equals a full name on the way: "sig[0]" does not collide, because the
  // full name would be form1.sig[0].
  const std::vector<Case> cases = {
      {"sig[0]", {}, true},
      {"form1..sig[0]", {}, true},
      {".sig[0]", {}, true},
      {"form1.sig[0].", {}, true},
      {deep, {}, true},
      {deepest_allowed, {}, false},
      // A name taken by another field stops the parents.
      {"form1.sig[0]", {"form1"}, true},
      {"form1.sig[0]", {"form1.sig[0]"}, true},
      {"form1.sig[0]", {"sig[0]"}, false},
  };
  for (const Case& c : cases) {
    WidgetRun run;
    // The names have to be taken before the write, which looks them up to decide between parents
    // and a field of its own.
    for (const std::string& name : c.taken) run.context.names_in_use.insert(name);
    const cos::ObjectId id = run.write_id(field_of(FieldKindTag::Signature, "sig", c.path));
    const cos::Dictionary widget = run.object(id);
    SCOPED_TRACE(c.path);
    if (c.own) {
      EXPECT_EQ(run.context.fields, std::vector<cos::ObjectId>{id});
      // Without parents, T falls back to the field's own name. That shared_fields is empty shows
      // that no parent was left behind by the attempt.
      EXPECT_EQ(bytes(widget.get("T")), "sig");
      EXPECT_FALSE(widget.contains("Parent"));
      EXPECT_TRUE(run.context.shared_fields.empty());
    } else {
      // The root list then holds the topmost parent instead of the widget.
      EXPECT_NE(run.context.fields, std::vector<cos::ObjectId>{id});
      EXPECT_TRUE(widget.contains("Parent"));
    }
    EXPECT_EQ(run.context.field_count, 1u);
  }
}

TEST(XfaFieldEntries, KeptSignaturesKeepValueAndAppearance) {
  WidgetRun run;
  // A single empty dictionary serves as both the signature value and the appearance; only its id
  // is compared, to show that the references are carried over unchanged.
  const cos::ObjectId value{add_object(run.document, cos::Object::dictionary({})), 0};
  run.context.signatures.emplace(
      "form1.sig[0]",
      KeptSignature{cos::Object::reference(value), cos::Object::dictionary(cos::Dictionary::from_entries(
                                                       {{"N", cos::Object::reference(value)}}))});
  // Kept signatures are found by the field's path, and the appearance is optional.
  run.context.signatures.emplace("plain[0]", KeptSignature{cos::Object::reference(value), std::nullopt});

  FieldItem field = field_of(FieldKindTag::Signature, "sig", "form1.sig[0]");
  const cos::Dictionary kept = run.write(field);
  EXPECT_EQ(kept.get_reference("V"), value);
  EXPECT_EQ(run.resolved(kept.get("AP")).get_reference("N"), value);
  // The field itself is not marked read-only. The flag comes from having a kept value, as the
  // fresh signature at the end, built the same way, has no Ff.
  EXPECT_EQ(flags_of(kept), 1);
  EXPECT_TRUE(kept.contains("Parent"));

  // A signature that is a field of its own gets its kept value too, and a missing appearance
  // leaves AP out.
  const cos::Dictionary plain = run.write(field_of(FieldKindTag::Signature, "plain", "plain[0]"));
  EXPECT_EQ(plain.get_reference("V"), value);
  EXPECT_FALSE(plain.contains("AP"));
  EXPECT_EQ(flags_of(plain), 1);

  const cos::Dictionary fresh = run.write(field_of(FieldKindTag::Signature, "other", "other[0]"));
  EXPECT_FALSE(fresh.contains("V"));
  EXPECT_FALSE(fresh.contains("Ff"));
}

}  // namespace
}  // namespace vexa::xfa
