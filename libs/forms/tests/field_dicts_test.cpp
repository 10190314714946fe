/*
 * Checks the small helpers that read and build the dictionaries behind form fields: script
 * actions, additional actions, default appearance strings, colours and child lists. The readers
 * answer unsuitable input with an empty optional, or zero for a font size, while
 * remove_child_reference changes the document in place and returns an error if the parent is no
 * dictionary.
 */
#include "forms/fields/field_dicts.hpp"

#include <gtest/gtest.h>

#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using vexa::testing::objects::parse;
using vexa::testing::objects::parse_dict;
using vexa::testing::objects::written;

TEST(FieldDicts, JavaScriptActions) {
  struct Case {
    std::string_view script;
    std::string js;  // the bytes stored
  };
  // Plain ASCII is stored byte for byte. The euro sign, U+20AC, is stored as UTF-16 instead: the
  // mark FE FF, then 20 AC.
  const Case cases[] = {
      {"AFNumber_Format(2, 0, 0, 0, \"\", true);", "AFNumber_Format(2, 0, 0, 0, \"\", true);"},
      {"\xE2\x82\xAC", "\xFE\xFF\x20\xAC"},
  };
  for (const Case& c : cases) {
    cos::Document doc = form_document("", {}, {});
    const ObjRef ref = add_js_action(doc, c.script);
    EXPECT_EQ(ref.generation, 0u);
    // The stored action and the two built directly must agree, down to /S coming before /JS. The
    // braced list holds copies that live for the whole loop, so the references taken inside stay
    // valid.
    for (const cos::Object& action :
         {*doc.get_object(ref.num, 0), js_action_dict(c.script), js_action_dict_2(c.script)}) {
      const cos::Dictionary& dict = *action.as_dictionary();
      ASSERT_EQ(dict.size(), 2u);
      EXPECT_EQ(dict.entries()[0].key, "S");
      EXPECT_TRUE(dict.entries()[0].value.is_name("JavaScript"));
      EXPECT_EQ(dict.entries()[1].key, "JS");
      EXPECT_EQ(dict.get("JS")->as_string()->bytes, c.js);
      EXPECT_EQ(cos::decode_text_string(c.js), c.script);
    }
  }
}

TEST(FieldDicts, Accessors) {
  const cos::Document doc = form_document(
      "", {},
      {{10, "<< /AA 11 0 R >>"}, {11, "<< /K 5 >>"}, {12, "<< /AA 7 >>"}, {13, "(label)"}, {14, "42"}});
  EXPECT_EQ(written(*widget_aa(doc, 10, 0)), written(parse("<< /K 5 >>")));
  EXPECT_EQ(widget_aa(doc, 12, 0), std::nullopt);
  EXPECT_EQ(widget_aa(doc, 14, 0), std::nullopt);

  const cos::Dictionary dict = parse_dict("<< /AA 11 0 R /DA (/Helv 9 Tf) >>");
  // dict_aa has no document to look in, so it hands back the reference itself, whereas widget_aa
  // above follows 11 0 R to its dictionary.
  EXPECT_EQ(written(dict_aa(dict)), "11 0 R");  // not resolved
  EXPECT_EQ(written(dict_da(dict)), "(/Helv 9 Tf)");
  EXPECT_EQ(dict_aa(parse_dict("<< >>")), std::nullopt);

  EXPECT_EQ(string_object_text(make_object(doc, parse("13 0 R"))), "label");
  EXPECT_EQ(string_object_text(make_object(doc, parse("/name"))), std::nullopt);
  EXPECT_EQ(object_dictionary(make_object(doc, parse("11 0 R")))->size(), 1u);
  EXPECT_EQ(object_dictionary(make_object(doc, parse("14 0 R"))), std::nullopt);
  EXPECT_EQ(da_font_size("/Helv 9.5 Tf 0 g"), 9.5);
  EXPECT_EQ(da_font_size("0 g"), 0);
}

TEST(FieldDicts, ColourTexts) {
  // Elements that are no numbers are skipped, and exactly three numbers must remain; one or four
  // give no colour. A colour array held by reference gives none either, as no document is passed
  // in.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"<< /BG [1 0 0] >>", "1 0 0"},     {"<< /BG [0.25 /x 0.5 1.0004] >>", "0.25 0.5 1"},
      {"<< /BG [0.5] >>", std::nullopt},  {"<< /BG [0 0 0 1] >>", std::nullopt},
      {"<< /BG 10 0 R >>", std::nullopt}, {"<< >>", std::nullopt},
  };
  for (const auto& [mk, text] : cases) EXPECT_EQ(mk_colour_text(parse_dict(mk), "BG"), text) << mk;
}

TEST(FieldDicts, RemoveChildReference) {
  struct Case {
    std::string_view parent;
    std::string_view after;
  };
  // Every match goes, so both 20 0 R disappear, and other elements stay. A missing or unusable
  // /Kids becomes an empty array, and one held by reference is replaced in the parent by a direct
  // array.
  const Case cases[] = {
      {"<< /Kids [20 0 R 21 0 R 20 0 R (x)] >>", "<< /Kids [21 0 R (x)] >>"},
      {"<< /T (p) >>", "<< /T (p) /Kids [] >>"},
      {"<< /Kids 11 0 R >>", "<< /Kids [22 0 R] >>"},
      {"<< /Kids 5 >>", "<< /Kids [] >>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = form_document("", {}, {{10, std::string(c.parent)}, {11, "[20 0 R 22 0 R]"}});
    ASSERT_TRUE(remove_child_reference({20, 0}, doc, 10, 0, "Kids").has_value()) << c.parent;
    EXPECT_EQ(written(*doc.get_object(10, 0)), written(parse(c.after))) << c.parent;
  }
  cos::Document doc = form_document("", {}, {{10, "7"}});
  EXPECT_EQ(remove_child_reference({20, 0}, doc, 10, 0, "Kids").error(), cos::Error::not_dictionary({10, 0}));
  // On error the object is left as it was.
  EXPECT_EQ(written(*doc.get_object(10, 0)), "7");
}

}  // namespace
}  // namespace vexa::forms
