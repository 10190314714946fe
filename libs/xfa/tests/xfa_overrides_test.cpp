// The overrides record in the AcroForm (written, read back, its limits and
// its malformed forms), the override walk over a template, and the field
// map from SOM paths to fully qualified field names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/overrides.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa {
namespace {

using ::vexa::testing::make_pdf;

cos::Document open_text(const std::string& text) {
  auto document = cos::Document::open(::vexa::testing::shared(text));
  EXPECT_TRUE(document) << document.error().fmt();
  return std::move(*document);
}

// Objects 1 catalog, 2 AcroForm (held by reference) with `acroform_entries`,
// then `extra` from 3.
cos::Document form_document(const std::string& acroform_entries = "",
                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /AcroForm 2 0 R >>",
                                      fmt::format("<< /Fields [] {}>>", acroform_entries)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return open_text(make_pdf(objects));
}

cos::Dictionary object_dict(const cos::Document& document, std::uint32_t number) {
  const cos::ObjectPtr object = document.get_object(number, 0);
  if (const cos::Dictionary* dict = object->as_dictionary()) return *dict;
  if (const cos::Stream* stream = object->as_stream()) return stream->dict;
  ADD_FAILURE() << "object " << number << " is no dictionary";
  return {};
}

TEST(XfaOverrides, WriteAndReadBack) {
  cos::Document document = form_document("/DA (/Helv 0 Tf 0 g) ");
  Overrides overrides;
  overrides.presence = {{"form1[0].b[0]", "hidden"}, {"form1[0].a[0]", "Sichtbar \xC3\xBC"}};
  overrides.access = {{"form1[0].a[0]", "readOnly"}};
  ASSERT_TRUE(write_overrides(document, overrides));

  const cos::Dictionary acroform = object_dict(document, 2);
  EXPECT_EQ(keys_of(acroform), (std::vector<std::string>{"Fields", "DA", "SVXfaOverrides"}));
  const cos::Dictionary* record = acroform.get("SVXfaOverrides")->as_dictionary();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(keys_of(*record), (std::vector<std::string>{"Presence", "Access"}));
  const cos::Dictionary* presence = record->get("Presence")->as_dictionary();
  ASSERT_NE(presence, nullptr);
  // Byte order of the paths, whatever order they came in.
  EXPECT_EQ(keys_of(*presence), (std::vector<std::string>{"form1[0].a[0]", "form1[0].b[0]"}));
  EXPECT_EQ(presence->get("form1[0].b[0]")->as_string()->bytes, "hidden");
  EXPECT_TRUE(presence->get("form1[0].a[0]")->as_string()->bytes.starts_with("\xFE\xFF"));

  EXPECT_EQ(read_overrides(document), overrides);

  // A later write keeps the record's place and drops what the maps no
  // longer hold.
  overrides.access.clear();
  ASSERT_TRUE(write_overrides(document, overrides));
  const cos::Dictionary again = object_dict(document, 2);
  EXPECT_EQ(keys_of(again), (std::vector<std::string>{"Fields", "DA", "SVXfaOverrides"}));
  EXPECT_EQ(keys_of(*again.get("SVXfaOverrides")->as_dictionary()), (std::vector<std::string>{"Presence"}));
  EXPECT_EQ(read_overrides(document), overrides);
}

TEST(XfaOverrides, EmptyMapsRemoveTheRecordAndStillStoreTheAcroForm) {
  cos::Document held =
      form_document("/SVXfaOverrides << /Presence << /a (hidden) >> >> /NeedAppearances true ");
  ASSERT_FALSE(read_overrides(held).empty());
  ASSERT_TRUE(write_overrides(held, {}));
  EXPECT_EQ(keys_of(object_dict(held, 2)), (std::vector<std::string>{"Fields", "NeedAppearances"}));
  EXPECT_TRUE(read_overrides(held).empty());

  // A direct AcroForm without a record: the catalog is stored again.
  cos::Document direct = open_text(make_pdf({"<< /Type /Catalog /AcroForm << /Fields [] >> >>"}));
  ASSERT_FALSE(direct.is_in_overlay(1));
  ASSERT_TRUE(write_overrides(direct, {}));
  EXPECT_TRUE(direct.is_in_overlay(1));
  const cos::Dictionary catalog = object_dict(direct, 1);
  EXPECT_EQ(keys_of(*catalog.get("AcroForm")->as_dictionary()), (std::vector<std::string>{"Fields"}));
}

TEST(XfaOverrides, CatalogStreamAndDocumentsWithoutAForm) {
  // A catalog stored as a stream: the AcroForm inside its dictionary changes.
  cos::Document stream_catalog = cos::Document::create();
  const cos::ObjectId root = *stream_catalog.root_id();
  cos::Dictionary catalog = object_dict(stream_catalog, root.number);
  catalog.set("AcroForm",
              cos::Object::dictionary(cos::Dictionary::from_entries({{"Fields", cos::Object::array({})}})));
  stream_catalog.set_object(root.number, root.generation,
                            cos::Object::stream(cos::Stream::create(std::move(catalog), {})));
  Overrides overrides;
  overrides.access = {{"form1[0].x[0]", "protected"}};
  ASSERT_TRUE(write_overrides(stream_catalog, overrides));
  ASSERT_NE(stream_catalog.get_object(root.number, root.generation)->as_stream(), nullptr);
  EXPECT_EQ(read_overrides(stream_catalog), overrides);

  // No AcroForm: nothing to write into, and the write counts as done.
  cos::Document plain = open_text(make_pdf({"<< /Type /Catalog >>"}));
  ASSERT_TRUE(write_overrides(plain, overrides));
  EXPECT_FALSE(plain.is_in_overlay(1));
  EXPECT_TRUE(read_overrides(plain).empty());
}

TEST(XfaOverrides, AtMostTenThousandEntriesEachWay) {
  cos::Document document = form_document();
  Overrides overrides;
  for (int i = 0; i <= 10'000; ++i) overrides.presence.emplace(fmt::format("p{:05}", i), "hidden");
  ASSERT_TRUE(write_overrides(document, overrides));
  const cos::Dictionary acroform = object_dict(document, 2);
  const cos::Dictionary& presence =
      *acroform.get("SVXfaOverrides")->as_dictionary()->get("Presence")->as_dictionary();
  ASSERT_EQ(presence.size(), kMaxOverrideEntries);
  EXPECT_EQ(presence.entries().front().key, "p00000");
  EXPECT_EQ(presence.entries().back().key, "p09999");
  EXPECT_EQ(read_overrides(document).presence.size(), kMaxOverrideEntries);

  // Only the first 10,000 stored entries are looked at, strings or not.
  std::string entries;
  for (int i = 0; i < 10'000; ++i) entries += fmt::format("/n{} {} ", i, i);
  entries += "/late (hidden)";
  cos::Document skipped = form_document(fmt::format("/SVXfaOverrides << /Presence << {} >> >> ", entries));
  EXPECT_TRUE(read_overrides(skipped).presence.empty());
}

TEST(XfaOverrides, MalformedRecordsReadAsFewerEntries) {
  struct Case {
    const char* what;
    std::string acroform_entries;
    std::vector<std::string> extra;
    std::map<std::string, std::string> presence;
    std::map<std::string, std::string> access;
  };
  const std::vector<Case> cases = {
      {"record held by reference",
       "/SVXfaOverrides 3 0 R ",
       {"<< /Presence << /a (hidden) >> >>"},
       {{"a", "hidden"}},
       {}},
      {"access not a dictionary",
       "/SVXfaOverrides << /Presence << /a (hidden) >> /Access [(x)] >> ",
       {},
       {{"a", "hidden"}},
       {}},
      {"presence by reference to a dictionary",
       "/SVXfaOverrides << /Presence 3 0 R /Access << /f (readOnly) >> >> ",
       {"<< /b (inactive) >>"},
       {{"b", "inactive"}},
       {{"f", "readOnly"}}},
      {"values that are not direct strings are skipped",
       "/SVXfaOverrides << /Presence << /a 3 0 R /b /hidden /c (invisible) >> >> ",
       {"(hidden)"},
       {{"c", "invisible"}},
       {}},
      {"record not a dictionary", "/SVXfaOverrides (hidden) ", {}, {}, {}},
      // Both keys become a\uFFFD; the later one wins.
      {"keys differing only in invalid UTF-8",
       "/SVXfaOverrides << /Presence << /a#FF (hidden) /a#FE (x) >> >> ",
       {},
       {{"a\xEF\xBF\xBD", "x"}},
       {}},
      {"text string values are decoded",
       "/SVXfaOverrides << /Presence << /a <FEFF00FC> >> >> ",
       {},
       {{"a", "\xC3\xBC"}},
       {}},
  };
  for (const Case& c : cases) {
    const Overrides read = read_overrides(form_document(c.acroform_entries, c.extra));
    EXPECT_EQ(read.presence, c.presence) << c.what;
    EXPECT_EQ(read.access, c.access) << c.what;
  }
}

// ---- The override walk ----

Field named_field(std::optional<std::string> name) {
  Field field;
  field.common.name = std::move(name);
  return field;
}

Subform named_subform(std::optional<std::string> name, std::vector<FormNode> children) {
  Subform subform;
  subform.common.name = std::move(name);
  subform.children = std::move(children);
  return subform;
}

// form1 holding: field a, two unnamed fields, subform sub (holding an
// unnamed subform with field b), draw d, an unnamed area with field c, and
// exclusion group g with two unnamed members.
Template sample_template() {
  Template form;
  std::vector<FormNode> children;
  children.emplace_back(named_field("a"));
  children.emplace_back(named_field(std::nullopt));
  children.emplace_back(named_field(std::nullopt));
  std::vector<FormNode> inner;
  inner.emplace_back(named_field("b"));
  std::vector<FormNode> sub;
  sub.emplace_back(named_subform(std::nullopt, std::move(inner)));
  children.emplace_back(named_subform("sub", std::move(sub)));
  Draw draw;
  draw.common.name = "d";
  children.emplace_back(std::move(draw));
  Area area;
  area.children.emplace_back(named_field("c"));
  children.emplace_back(std::move(area));
  ExclGroup group;
  group.common.name = "g";
  group.fields = {named_field(std::nullopt), named_field(std::nullopt)};
  children.emplace_back(std::move(group));
  form.root = named_subform("form1", std::move(children));
  return form;
}

TEST(XfaOverrides, AppliedToNodesByTheirPaths) {
  const Template original = sample_template();
  Overrides overrides;
  overrides.presence = {
      {"form1[0].a[0]", " hidden\t"},     // trimmed
      {"form1[0].d[0]", "Hidden"},        // case matters: visible
      {"form1[0].field[0]", "inactive"},  // both unnamed fields share the path
      {"form1[0].sub[0]", "invisible"},   // the named subform, not its unnamed child
      {"form1[0].sub[0].b[0]", "hidden"},
      {"form1[0].c[0]", "hidden"},  // an unnamed area adds nothing to the path
      {"form1[0].g[0].field[0]", "hidden"},
  };
  overrides.access = {{"form1[0].a[0]", "readOnly"},
                      {"form1[0].c[0]", " readOnly"},  // not trimmed: open
                      {"form1[0].g[0].field[0]", "readOnly"}};
  Template form = original;
  form.root.children[4].draw()->common.presence = Presence::Invisible;
  form.root.children[0].field()->access = Access::Protected;
  form.root.children[5].area()->children[0].field()->access = Access::Protected;

  const Template result = apply_overrides(form, overrides);
  const auto& children = result.root.children;
  EXPECT_EQ(children[0].common().presence, Presence::Hidden);
  EXPECT_EQ(children[0].field()->access, Access::ReadOnly);
  EXPECT_EQ(children[1].common().presence, Presence::Inactive);
  EXPECT_EQ(children[2].common().presence, Presence::Inactive);
  EXPECT_EQ(children[3].common().presence, Presence::Invisible);
  const Subform& unnamed = *children[3].subform()->children[0].subform();
  EXPECT_EQ(unnamed.common.presence, Presence::Visible);
  EXPECT_EQ(unnamed.children[0].common().presence, Presence::Hidden);
  EXPECT_EQ(children[4].common().presence, Presence::Visible);
  const Field& c = *children[5].area()->children[0].field();
  EXPECT_EQ(c.common.presence, Presence::Hidden);
  EXPECT_EQ(c.access, Access::Open);
  const ExclGroup& group = *children[6].excl_group();
  EXPECT_EQ(group.common.presence, Presence::Visible);
  EXPECT_EQ(group.fields[0].common.presence, Presence::Hidden);
  EXPECT_EQ(group.fields[1].common.presence, Presence::Hidden);
  // Members get no access override.
  EXPECT_EQ(group.fields[0].access, Access::Open);
  EXPECT_EQ(result.root.common.presence, Presence::Visible);

  // The template handed in is left as it was; no overrides copy it unchanged.
  EXPECT_EQ(form.root.children[0].common().presence, Presence::Visible);
  EXPECT_EQ(apply_overrides(original, {}), original);
}

TEST(XfaOverrides, RootAndSiblingIndexes) {
  Template form;
  std::vector<FormNode> children;
  children.emplace_back(named_field("x"));
  children.emplace_back(named_field("x"));
  form.root = named_subform("form1", std::move(children));
  Overrides overrides;
  overrides.presence = {{"form1[0]", "hidden"}, {"form1[0].x[1]", "hidden"}};
  const Template result = apply_overrides(form, overrides);
  EXPECT_EQ(result.root.common.presence, Presence::Hidden);
  EXPECT_EQ(result.root.children[0].common().presence, Presence::Visible);
  EXPECT_EQ(result.root.children[1].common().presence, Presence::Hidden);
}

// ---- The field map ----

TEST(XfaFieldMap, PathsToFullNames) {
  // 3 form1 (a container) with the kids 4 name (terminal) and 5 (SVSom but
  // no T: its kid 6 continues with form1's name); a direct element of Fields
  // is passed over; 7 and 8 carry the same path (8, visited later, wins);
  // 9 has a name as T, 10 and 11 an SVSom that is no string.
  const cos::Document document = open_text(make_pdf({
      "<< /Type /Catalog /AcroForm 2 0 R >>",
      "<< /Fields [3 0 R << /T (direct) /SVSom (d[0]) >> 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /T (form1) /SVXfaNode true /Kids [4 0 R 5 0 R] >>",
      "<< /T (name) /SVSom (form1[0].name[0]) /Parent 3 0 R >>",
      "<< /SVSom (lost[0]) /Kids [6 0 R] >>",
      "<< /T (deep) /SVSom <FEFF0064006500650070005B0030005D> >>",
      "<< /T (first) /SVSom (same[0]) >>",
      "<< /T (second) /SVSom (same[0]) >>",
      "<< /T /named /SVSom (named[0]) >>",
      "<< /T (num) /SVSom 5 >>",
      "<< /T (nm) /SVSom /x >>",
  }));
  const FieldSomMap expected = {
      {"form1[0].name[0]", "form1.name"},
      {"deep[0]", "form1.deep"},
      {"same[0]", "second"},
  };
  EXPECT_EQ(field_som_map(document), expected);
}

TEST(XfaFieldMap, DeepAndCyclicTreesEnd) {
  // A chain of 70 fields, each the only kid of the one before.
  std::vector<std::string> objects = {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields [3 0 R] >>"};
  for (int i = 0; i < 70; ++i) {
    const int number = 3 + i;
    const std::string kids = i + 1 < 70 ? fmt::format("/Kids [{} 0 R]", number + 1) : "";
    objects.push_back(fmt::format("<< /T (f{}) /SVSom (p{}) {} >>", i, i, kids));
  }
  const FieldSomMap deep = field_som_map(open_text(make_pdf(objects)));
  EXPECT_EQ(deep.size(), kMaxFieldMapDepth + 1);
  EXPECT_TRUE(deep.contains("p64"));
  EXPECT_FALSE(deep.contains("p65"));

  // A field that lists itself twice among its kids: the walk ends quickly.
  const FieldSomMap cyclic =
      field_som_map(open_text(make_pdf({"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields [3 0 R] >>",
                                        "<< /T (loop) /SVSom (loop[0]) /Kids [3 0 R 3 0 R] >>"})));
  ASSERT_EQ(cyclic.size(), 1u);

  EXPECT_TRUE(field_som_map(open_text(make_pdf({"<< /Type /Catalog >>"}))).empty());
  EXPECT_TRUE(field_som_map(form_document()).empty());
}

}  // namespace
}  // namespace vexa::xfa
