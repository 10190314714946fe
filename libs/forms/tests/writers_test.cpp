/*
 * Checks the low-level writers, which change one object of a document in place, by comparing the
 * object's written text before and after. The larger tests are tables: each case gets a fresh
 * document from with_object, runs one writer on object 10 and compares the result with expected
 * text that went through the same parser and writer, so spacing does not count but the order of
 * keys does. The remaining tests cover failures, streams, object numbering, matrices and page
 * entries, where one document may carry state from one call to the next.
 */
#include "forms/writers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using vexa::testing::objects::array_of;
using vexa::testing::objects::dict_of;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// A document holding object 10 with this value (and 11, an array).
cos::Document with_object(std::string_view value) {
  // Object 11 is there so that a case can refer to an indirect /Kids array. No object 12 exists,
  // and the failure tests rely on that number being free.
  return vexa::testing::objects::document({{10, std::string(value)}, {11, "[20 0 R]"}});
}

// The result of get_object is dereferenced unchecked, so the object must exist with generation 0.
std::string object_text(const cos::Document& doc, std::uint32_t number = 10) {
  return written(*doc.get_object(number, 0));
}

// Value text as the writer writes it, so that expectations may be spaced freely.
std::string as_written(std::string_view text) { return written(parse(text)); }

TEST(FormWriters, EachWriterSetsItsKeys) {
  struct Case {
    std::string_view name;
    std::string_view before;
    // A std::function rather than a plain function pointer, because some cases capture the locals
    // triggers and opt by reference; both must therefore be declared before the table and outlive
    // it.
    std::function<WriteResult(cos::Document&)> write;
    std::string_view after;
  };
  const cos::Dictionary triggers = dict_of("<< /K << /S /JavaScript /JS (k) >> >>");
  const cos::Array opt = array_of("[(a) [(b) (B)]]");
  // Setting a value also drops /RV, which would otherwise still hold the old text. The last
  // argument of store_value_text decides whether an empty value removes /V or is written as ().
  // The euro sign shows text being written as UTF-16 with a byte order mark: bytes E2 82 AC are
  // U+20AC and come out as FEFF20AC. An indirect /Kids array ends up as a direct one in object 10,
  // with the new kid last.
  const Case cases[] = {
      {"value text", "<< /V (old) /RV (rich) /T (x) >>",
       [](cos::Document& d) { return store_value_text(d, 10, 0, "new", false); }, "<</V (new) /T (x)>>"},
      {"empty value removed", "<< /V (old) /RV (rich) >>",
       [](cos::Document& d) { return store_value_text(d, 10, 0, "", false); }, "<<>>"},
      {"empty value kept", "<< /RV (rich) >>",
       [](cos::Document& d) { return store_value_text(d, 10, 0, "", true); }, "<</V ()>>"},
      {"value as UTF-16", "<< >>",
       [](cos::Document& d) { return store_value_text(d, 10, 0, "\xE2\x82\xAC", false); },
       "<</V <FEFF20AC>>>"},
      {"partial name", "<< /T (a) /FT /Tx >>", [](cos::Document& d) { return store_key(d, 10, 0, "b"); },
       "<</T (b) /FT /Tx>>"},
      {"options", "<< >>", [&](cos::Document& d) { return store_opt(d, 10, 0, opt); },
       "<</Opt [(a) [(b) (B)]]>>"},
      {"default appearance", "<< >>",
       [](cos::Document& d) { return store_object_value(d, 10, 0, "/Helv 9 Tf 0 g"); },
       "<</DA (/Helv 9 Tf 0 g)>>"},
      {"trigger scripts", "<< >>", [&](cos::Document& d) { return store_aa(d, 10, 0, triggers); },
       "<</AA <</K <</S /JavaScript /JS (k)>>>>>>"},
      {"no trigger scripts", "<< /AA << /K 5 >> >>", [](cos::Document& d) { return store_aa(d, 10, 0, {}); },
       "<<>>"},
      {"parent", "<< >>", [](cos::Document& d) { return store_parent(d, 10, 7, 2); }, "<</Parent 7 2 R>>"},
      {"first kid", "<< >>", [](cos::Document& d) { return store_kids(d, 10, 30); }, "<</Kids [30 0 R]>>"},
      {"kid after a direct array", "<< /Kids [20 0 R] >>",
       [](cos::Document& d) { return store_kids(d, 10, 30); }, "<</Kids [20 0 R 30 0 R]>>"},
      {"kid after an indirect array", "<< /Kids 11 0 R >>",
       [](cos::Document& d) { return store_kids(d, 10, 30); }, "<</Kids [20 0 R 30 0 R]>>"},
      {"kids that are no array", "<< /Kids 5 >>", [](cos::Document& d) { return store_kids(d, 10, 30); },
       "<</Kids [30 0 R]>>"},
      {"appearance", "<< /AP << /N 5 0 R >> >>",
       [](cos::Document& d) { return store_dict(d, 10, dict_of("<< /N 6 0 R >>")); }, "<</AP <</N 6 0 R>>>>"},
      {"form dictionary", "<< /Type /Catalog >>",
       [](cos::Document& d) { return store_acroform(d, 10, 0, dict_of("<< /Fields [] >>")); },
       "<</Type /Catalog /AcroForm <</Fields []>>>>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_object(c.before);
    ASSERT_TRUE(c.write(doc).has_value()) << c.name;
    EXPECT_EQ(object_text(doc), as_written(c.after)) << c.name;
  }
}

TEST(FormWriters, FailuresLeaveTheDocumentAsItWas) {
  // An integer has no keys, so a writer that sets one must refuse and leave the 42 in place.
  cos::Document doc = with_object("42");
  const auto result = store_key(doc, 10, 0, "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), cos::Error::not_dictionary({10, 0}));
  EXPECT_EQ(object_text(doc), "42");
  // An absent object is reported differently by the two kinds of writer: one that sets a key says
  // it is not a dictionary, while replace_object says it is missing. A wrong generation, 3 instead
  // of 0, counts as missing too.
  EXPECT_EQ(store_parent(doc, 12, 1, 0).error().fmt(), "object 12 0 R is not a dictionary");
  EXPECT_EQ(replace_object(doc, 12, 0, cos::Object::integer(1)).error(), cos::Error::missing(12));
  EXPECT_EQ(replace_object(doc, 10, 3, cos::Object::integer(1)).error().fmt(), "object 10 is missing");
}

TEST(FormWriters, StreamsKeepTheirData) {
  cos::Document doc = with_object("<< >>");
  // Object 10 becomes a stream, so the key has to go into the stream's own dictionary while its
  // two data bytes stay as they are.
  doc.set_object(10, 0,
                 cos::Object::stream(cos::Stream::create(dict_of("<< /Type /XObject >>"), {'a', 'b'})));
  ASSERT_TRUE(store_dict(doc, 10, dict_of("<< >>")).has_value());
  const auto stream = doc.get_object(10, 0)->as_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(written(stream->dict), as_written("<< /Type /XObject /AP << >> >>"));
  EXPECT_EQ(cos::as_chars(stream->data.bytes()), "ab");
}

TEST(FormWriters, ObjectStore) {
  cos::Document doc = with_object("<< >>");
  const std::uint32_t added = add_object(doc, cos::Object::integer(5));
  // Objects 10 and 11 are taken, so a new number must lie above 11 or it would overwrite one of
  // them.
  EXPECT_GT(added, 11u);
  EXPECT_EQ(object_text(doc, added), "5");
  // Storing under a chosen number moves the counter past it, from 500 to 501, so that a later
  // added object cannot land on it.
  set_object(doc, 500, 0, cos::Object::integer(1));
  EXPECT_EQ(doc.next_number, 501u);

  // The key index arrives with the 32nd key; lookups keep working.
  cos::Dictionary dict;
  // Keys K0 to K30 make 31 entries. Setting K0 again replaces its value and adds no entry, so the
  // index still does not appear; K31 is the 32nd. K0 must then be found at position 0 with its
  // newer value, 100.
  for (int i = 0; i < 31; ++i) dict_set(dict, fmt::format("K{}", i), cos::Object::integer(i));
  EXPECT_FALSE(dict.has_index());
  dict_set(dict, "K0", cos::Object::integer(100));
  EXPECT_FALSE(dict.has_index());
  dict_set_str(dict, "K31", "s");
  EXPECT_TRUE(dict.has_index());
  EXPECT_EQ(dict.find("K0"), 0u);
  EXPECT_EQ(written(dict.get("K0")), "100");
  EXPECT_EQ(written(dict.get("K31")), "(s)");
}

TEST(FormWriters, MatrixFromOperands) {
  // The name in front does not spoil the six numbers after it. Five numbers, or a name among the
  // six operands, give no matrix at all rather than a partly filled one.
  EXPECT_EQ(matrix_from_operands(array_of("[/X 1 0 0 1 72 720]")),
            (std::optional<std::array<double, 6>>{{1, 0, 0, 1, 72, 720}}));
  EXPECT_EQ(matrix_from_operands(array_of("[1 0 0 1 72]")), std::nullopt);
  EXPECT_EQ(matrix_from_operands(array_of("[1 0 /n 1 72 720]")), std::nullopt);
  EXPECT_EQ(matrix_from_operands(array_of("[0.5 0 0 0.5 1.5 2]")),
            (std::optional<std::array<double, 6>>{{0.5, 0, 0, 0.5, 1.5, 2}}));
}

TEST(FormWriters, FieldProperties) {
  using namespace author;
  struct Case {
    std::string_view name;
    std::string_view before;
    std::uint32_t flags;
    FieldChanges request;
    FieldFacts facts;
    std::string_view after;
    // The selection the writer should report: chosen indices and the number of options. Without a
    // value here the writer must leave the caller's selection untouched, which is not the same as
    // reporting an empty one.
    std::optional<Selection> selection;
  };
  FieldFacts text_facts;
  // The /DA written is this string as it stands. The request only decides whether it is written:
  // colour_only asks for red, yet the expected text still ends in 0 g.
  text_facts.default_appearance = "/Helv 10 Tf 0 g";
  FieldFacts parent_limits = text_facts;
  // With an ancestor holding /MaxLen or /DV, just removing the field's own key would let the
  // inherited one show through. Clearing therefore writes an overriding value, /MaxLen 0 and /DV
  // ().
  parent_limits.ancestor_has_max_length = true;
  parent_limits.ancestor_has_default = true;
  // Copied from parent_limits, so an ancestor still has a default. For a radio group the
  // overriding default is the name /Off instead of an empty string.
  FieldFacts radio = parent_limits;
  radio.kind = FieldKind::Radio;
  radio.ancestor_has_max_length = false;
  radio.button_options = array_of("[(one) (two)]");

  FieldFacts sorted;
  sorted.kind = FieldKind::List;
  // Sorting goes by label without regard to case, giving Apple, apple, B. The values b and c then
  // sit at 2 and 1, and /I lists them ascending as [1 2]. The old index 0 is not carried over as
  // it was, and 7, past the end, does not appear.
  sorted.options = {{"b", "B"}, {"a", "Apple"}, {"c", "apple"}};
  sorted.selected = {0, 7};
  sorted.values = {"b", "c"};
  FieldFacts combo;
  combo.kind = FieldKind::Combo;
  // Against the new options x and y, the value y gives index 1 once although it is listed twice,
  // and zz matches nothing.
  combo.values = {"y", "zz", "y"};

  FieldChanges everything;
  everything.tooltip = "Tip";
  everything.max_length = std::uint64_t{5};
  everything.align = 2;
  everything.default_value = std::string("d");
  everything.font_size = 10;
  // An empty tooltip, NoLimit and Cleared are requests to clear, unlike a member left unset, for
  // which no such key is written.
  FieldChanges clearing;
  clearing.tooltip = "";
  clearing.max_length = NoLimit{};
  clearing.default_value = Cleared{};
  FieldChanges colour_only;
  colour_only.appearance = AppearancePatch{.text_color = Rgb{1, 0, 0}};
  FieldChanges font_only;
  font_only.appearance = AppearancePatch{.font = FieldFont::Courier};
  FieldChanges look;
  look.look = FieldLook{};
  // Width and border have no place in a /DA string, so the old /DA must survive this change.
  FieldChanges nothing_styled;
  nothing_styled.appearance = AppearancePatch{.width = 2, .border = colour::None{}};
  FieldChanges font_not_given;
  // The font member is set here but says that no font was given, so it must not count as a font
  // change.
  font_not_given.appearance = AppearancePatch{.font = FieldFont::NotGiven};
  FieldChanges new_options;
  new_options.options = std::vector<std::string>{"x", "y"};
  FieldChanges radio_default;
  // Taken as the name is spelled in the file: the result is /Ja#23, with the number sign not
  // escaped a second time.
  radio_default.default_value = std::string("Ja#23");

  // Keys already present keep their position and new ones follow in the writer's order. /Ff is
  // written in every case, even when the flags are 0 or the request is empty.
  const Case cases[] = {
      {"new keys in order", "<< /T (t) >>", 4096, everything, text_facts,
       "<</T (t) /Ff 4096 /TU (Tip) /MaxLen 5 /Q 2 /DV (d) /DA (/Helv 10 Tf 0 g)>>", std::nullopt},
      {"existing keys keep their place", "<< /DA (old) /MaxLen 9 /Ff 1 /T (t) >>", 0, everything, text_facts,
       "<</DA (/Helv 10 Tf 0 g) /MaxLen 5 /Ff 0 /T (t) /TU (Tip) /Q 2 /DV (d)>>", std::nullopt},
      {"clearing without inherited keys", "<< /TU (x) /MaxLen 4 /DV (d) >>", 0, clearing, text_facts,
       "<</Ff 0>>", std::nullopt},
      {"clearing under a parent with MaxLen and DV", "<< /TU (x) /MaxLen 4 /DV (d) >>", 0, clearing,
       parent_limits, "<</MaxLen 0 /DV () /Ff 0>>", std::nullopt},
      {"a radio group's default cleared, new export values", "<< /DV /a >>", flag::Radio, clearing, radio,
       "<</DV /Off /Ff 32768 /Opt [(one) (two)]>>", std::nullopt},
      {"a radio group's default is a name", "<< >>", flag::Radio, radio_default, radio,
       "<</Ff 32768 /Opt [(one) (two)] /DV /Ja#23>>", std::nullopt},
      {"a text colour rewrites the DA", "<< >>", 0, colour_only, text_facts,
       "<</Ff 0 /DA (/Helv 10 Tf 0 g)>>", std::nullopt},
      {"a font rewrites the DA", "<< /DA (x) >>", 0, font_only, text_facts, "<</DA (/Helv 10 Tf 0 g) /Ff 0>>",
       std::nullopt},
      {"a complete look rewrites the DA", "<< /DA (x) >>", 0, look, text_facts,
       "<</DA (/Helv 10 Tf 0 g) /Ff 0>>", std::nullopt},
      {"an appearance change without colour or font does not", "<< /DA (x) >>", 0, nothing_styled, text_facts,
       "<</DA (x) /Ff 0>>", std::nullopt},
      {"a font that is not given does not", "<< /DA (x) >>", 0, font_not_given, text_facts,
       "<</DA (x) /Ff 0>>", std::nullopt},
      {"a sorted list box",
       "<< /I [0] >>",
       flag::Sort,
       {},
       sorted,
       "<</I [1 2] /Ff 524288 /Opt [[(a) (Apple)] [(c) (apple)] [(b) (B)]]>>",
       Selection{{1, 2}, 3}},
      {"new options select by value, once each", "<< /I [4] >>", flag::Combo, new_options, combo,
       "<</I [1] /Ff 131072 /Opt [(x) (y)]>>", Selection{{1}, 2}},
      {"no value names an option", "<< /I [4] >>", flag::Combo, new_options,
       FieldFacts{.kind = FieldKind::Combo}, "<</Ff 131072 /Opt [(x) (y)]>>", Selection{{}, 2}},
      {"options of a text field are written but select nothing", "<< >>", 0, new_options, text_facts,
       "<</Ff 0 /Opt [(x) (y)]>>", std::nullopt},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_object(c.before);
    // No case expects index 99 or a count of 99, so a selection that was wrongly written, or
    // wrongly left alone, shows up in the comparison below.
    Selection selection{{99}, 99};
    ASSERT_TRUE(store_field_props(doc, 10, 0, c.flags, c.request, c.facts, selection).has_value()) << c.name;
    EXPECT_EQ(object_text(doc), as_written(c.after)) << c.name;
    EXPECT_EQ(selection, c.selection.value_or(Selection{{99}, 99})) << c.name;
  }
}

TEST(PageWriters, AnnotsAndTabs) {
  cos::Document doc = with_object("<< /Type /Page /Annots [1 0 R] /Tabs /R >>");
  ASSERT_TRUE(store_annots(doc, {10, 0}, array_of("[2 0 R 3 0 R]")).has_value());
  EXPECT_EQ(object_text(doc), as_written("<< /Type /Page /Annots [2 0 R 3 0 R] /Tabs /R >>"));
  ASSERT_TRUE(remove_page_tabs(doc, {10, 0}).has_value());
  EXPECT_EQ(object_text(doc), as_written("<< /Type /Page /Annots [2 0 R 3 0 R] >>"));
  // Removing /Tabs from a page that no longer has it succeeds as well, so callers need not look
  // first.
  ASSERT_TRUE(remove_page_tabs(doc, {10, 0}).has_value());
  EXPECT_EQ(store_annots(doc, {12, 0}, {}).error(), cos::Error::not_dictionary({12, 0}));
}

}  // namespace
}  // namespace vexa::forms
