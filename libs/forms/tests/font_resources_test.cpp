/*
 * Checks author::default_font_resources, which gives a document a form dictionary with fonts under
 * /DR and returns a reference to it. The tests build small documents from object text, make the
 * call, then read the result back out of the same document. One table covers forms that are
 * absent, direct, misdirected or partly filled. The other tests cover resources spread over
 * several objects, and catalogs that yield an error.
 */
#include "forms/font_resources.hpp"

#include <gtest/gtest.h>

#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// Returns a copy, so a caller's dictionary doesn't follow later edits of the document. The id must
// name a dictionary, as the result is dereferenced unchecked.
cos::Dictionary dict_at(const cos::Document& doc, cos::ObjectId id) {
  return *doc.get_object(id.number, id.generation)->as_dictionary();
}

// The base font of every /DR /Font entry of the form dictionary, by name,
// as "name=BaseFont" in entry order; each entry must be a reference.
std::vector<std::string> fonts_of(const cos::Document& doc, ObjRef form) {
  const cos::Dictionary& dict = dict_at(doc, form.id());
  const cos::ObjectPtr dr = doc.resolve(*dict.get("DR"));
  // /DR and /Font may each be held directly or through a reference; resolving both lets one helper
  // read either shape.
  const cos::ObjectPtr fonts = doc.resolve(*dr->as_dictionary()->get("Font"));
  std::vector<std::string> out;
  for (const auto& entry : fonts->as_dictionary()->entries()) {
    const auto ref = entry.value.as_reference();
    if (!ref) {
      // A value that is no reference is still listed, so the case with "/Helv 5" can expect
      // "Helv=direct".
      out.push_back(entry.key + "=direct");
      continue;
    }
    const cos::Dictionary& font = dict_at(doc, *ref);
    out.push_back(entry.key + "=" + std::string(font.get_name("BaseFont").value_or("?")));
  }
  return out;
}

TEST(FontResources, AFormDictionaryIsMadeReady) {
  struct Case {
    std::string_view name;
    std::string_view catalog;
    std::vector<Obj> objects;
    std::vector<std::string> fonts;
    std::string_view da;
  };
  // Entries already there keep their place, and the missing ones of Helv, TiRo and Cour follow in
  // that order. In the last case ZaDb and Cour exist, so only Helv and TiRo are appended.
  const Case cases[] = {
      {"no form dictionary",
       "",
       {},
       {"Helv=Helvetica", "TiRo=Times-Roman", "Cour=Courier"},
       "(/Helv 0 Tf 0 g)"},
      {"a direct one keeps its entries",
       "/AcroForm << /DA (/TiRo 12 Tf 0 g) /NeedAppearances true >>",
       {},
       {"Helv=Helvetica", "TiRo=Times-Roman", "Cour=Courier"},
       "(/TiRo 12 Tf 0 g)"},
      {"a reference to something else counts as none",
       "/AcroForm 9 0 R",
       {{9, "[1 2]"}},
       {"Helv=Helvetica", "TiRo=Times-Roman", "Cour=Courier"},
       "(/Helv 0 Tf 0 g)"},
      {"a Helv of any kind stays",
       "/AcroForm 9 0 R",
       {{9, "<< /DR << /Font << /Helv 5 >> >> >>"}},
       {"Helv=direct", "TiRo=Times-Roman", "Cour=Courier"},
       "(/Helv 0 Tf 0 g)"},
      {"direct fonts move into objects in place",
       "/AcroForm 9 0 R",
       {{9, "<< /DR << /Font << /ZaDb << /BaseFont /ZapfDingbats >> /Cour 7 0 R >> >> >>"},
        {7, "<< /BaseFont /Courier >>"}},
       {"ZaDb=ZapfDingbats", "Cour=Courier", "Helv=Helvetica", "TiRo=Times-Roman"},
       "(/Helv 0 Tf 0 g)"},
  };
  for (const Case& c : cases) {
    // With no annotation lists the fixture makes no pages, so it takes only objects 1 and 2, and a
    // case may use 7 and 9.
    cos::Document doc = form_document(c.catalog, {}, c.objects);
    const auto form = author::default_font_resources(doc);
    ASSERT_TRUE(form.has_value()) << c.name;
    // The catalog must end up holding a reference to the returned form, even where it held a
    // direct dictionary or pointed to an array.
    EXPECT_EQ(dict_at(doc, {1, 0}).get_reference("AcroForm"), form->id()) << c.name;
    const cos::Dictionary& dict = dict_at(doc, form->id());
    EXPECT_EQ(written(dict.get("Fields")), "[]") << c.name;
    EXPECT_EQ(written(dict.get("DA")), c.da) << c.name;
    EXPECT_EQ(fonts_of(doc, *form), c.fonts) << c.name;
  }
}

// The form reaches its fonts through 9, 8 and 7. All three names point to an empty dictionary, so
// having the name is enough to count as present.
TEST(FontResources, ResourcesKeptInObjectsStayThere) {
  cos::Document doc = form_document("/AcroForm 9 0 R", {},
                                    {{9, "<< /Fields [20 0 R] /DR 8 0 R >>"},
                                     {8, "<< /Font 7 0 R >>"},
                                     {7, "<< /Helv 6 0 R /TiRo 6 0 R /Cour 6 0 R >>"},
                                     {6, "<< >>"}});
  const std::string before = written(*doc.get_object(7, 0));
  const auto form = author::default_font_resources(doc);
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(*form, (ObjRef{9, 0}));
  EXPECT_EQ(written(*doc.get_object(7, 0)), before);  // all three were there
  EXPECT_EQ(written(dict_at(doc, {9, 0}).get("DR")), "8 0 R");
  EXPECT_EQ(written(dict_at(doc, {9, 0}).get("Fields")), "[20 0 R]");

  cos::Document partial = form_document(
      "/AcroForm 9 0 R", {},
      {{9, "<< /DR 8 0 R >>"}, {8, "<< /Font 7 0 R >>"}, {7, "<< /Helv 6 0 R >>"}, {6, "<< >>"}});
  ASSERT_TRUE(author::default_font_resources(partial).has_value());
  EXPECT_EQ(dict_at(partial, {7, 0}).size(), 3u);  // TiRo and Cour written into 7
  EXPECT_EQ(written(dict_at(partial, {8, 0}).get("Font")), "7 0 R");
}

TEST(FontResources, Failures) {
  // Here /Root is a direct dictionary instead of a reference, which gives no_fields.
  cos::Document rootless = vexa::testing::objects::document({{1, "<< >>"}}, "<< /Root << >> >>");
  EXPECT_EQ(author::default_font_resources(rootless).error(), FormError::no_fields());
  cos::Document broken = vexa::testing::objects::document({{1, "42"}});
  EXPECT_EQ(author::default_font_resources(broken).error().fmt(), "object 1 0 R is not a dictionary");
}

}  // namespace
}  // namespace vexa::forms
