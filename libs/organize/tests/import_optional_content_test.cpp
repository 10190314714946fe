// Registering copied optional content groups in the target's /OCProperties:
// their on/off state from the source's default configuration, existing
// lists kept in place, indirect properties updated where they live.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::import {
namespace {

using fixture::Obj;
using Pairs = std::vector<std::pair<cos::ObjectId, cos::ObjectId>>;

// A source whose catalog holds the given /OCProperties entries (none when
// empty); its groups A, B and C are 5, 6 and 7 0 R.
cos::Document source_with(std::string_view properties) {
  // With no properties the catalog has no /OCProperties key at all, which is a different case from
  // a key with an empty dictionary.
  const std::string entry = properties.empty() ? "" : fmt::format("/OCProperties {}", properties);
  return fixture::document({{1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", entry)},
                            {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                            {5, "<< /Type /OCG /Name (A) >>"},
                            {6, "<< /Type /OCG /Name (B) >>"},
                            {7, "<< /Type /OCG /Name (C) >>"}});
}

// The copies of A, B and C in the target are 15, 16 and 17 0 R.
const Pairs kAll = {{{5, 0}, {15, 0}}, {{6, 0}, {16, 0}}, {{7, 0}, {17, 0}}};

TEST(ImportOptionalContent, RegistersGroupsInTheirSourceState) {
  struct Case {
    std::string name;
    std::string source_properties;
    std::string target_extra;  // catalog entries of the target
    std::vector<Obj> target_objects;
    Pairs pairs;
    std::string properties;  // the target's /OCProperties afterwards
  };
  // A group's state is looked up by its source number and written with its target number. With
  // /BaseState /OFF and /ON [5 0 R], A becomes 15 in /ON while 16 and 17 go to /OFF. In the case
  // with existing entries, 15 is already among /OCGs and is left alone, so only 16 and 17 join
  // /Order and /ON, and the indirect /ON array 32 0 R ends up written in place.
  const std::vector<Case> cases = {
      {"no properties anywhere",
       "",
       "",
       {},
       kAll,
       "<</OCGs [15 0 R 16 0 R 17 0 R]/D <</ON [15 0 R 16 0 R 17 0 R]/OFF []/Order [15 0 R 16 0 R 17 0 "
       "R]>>>>"},
      {"base state off keeps only the listed groups on",
       "<< /D << /BaseState /OFF /ON [5 0 R] >> >>",
       "",
       {},
       kAll,
       "<</OCGs [15 0 R 16 0 R 17 0 R]/D <</ON [15 0 R]/OFF [16 0 R 17 0 R]/Order [15 0 R 16 0 R 17 0 "
       "R]>>>>"},
      {"a group listed off stays off whatever the base state",
       "<< /D << /BaseState /ON /ON [6 0 R] /OFF [6 0 R] >> >>",
       "",
       {},
       kAll,
       "<</OCGs [15 0 R 16 0 R 17 0 R]/D <</ON [15 0 R 17 0 R]/OFF [16 0 R]/Order [15 0 R 16 0 R 17 0 "
       "R]>>>>"},
      {"an indirect source configuration is followed",
       "8 0 R",
       "",
       {},
       kAll,
       "<</OCGs [15 0 R 16 0 R 17 0 R]/D <</ON [15 0 R 16 0 R]/OFF [17 0 R]/Order [15 0 R 16 0 R 17 0 "
       "R]>>>>"},
      {"existing entries keep their places",
       "",
       "/OCProperties << /OCGs [30 0 R 15 0 R] /D << /Name (Default) /Order [30 0 R [(Sub) 31 0 R]] "
       "/OFF [30 0 R] /ON 32 0 R >> >>",
       {{32, "[31 0 R]"}},
       kAll,
       "<</OCGs [30 0 R 15 0 R 16 0 R 17 0 R]/D <</Name (Default)/Order [30 0 R [(Sub) 31 0 R] 16 0 R 17 0 R]"
       "/OFF [30 0 R]/ON [31 0 R 16 0 R 17 0 R]>>>>"},
      {"a group given twice is registered once",
       "",
       "",
       {},
       {{{5, 0}, {15, 0}}, {{5, 0}, {15, 0}}},
       "<</OCGs [15 0 R]/D <</ON [15 0 R]/OFF []/Order [15 0 R]>>>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document source = source_with(c.source_properties);
    // Objects 8 and 9 are put into the source of each case, but only the case with 8 0 R refers to
    // them. There the path runs from 8 through /D to 9, whose /OFF lists C, so 17 is off and the
    // other two are on by default.
    source.set_object(8, 0, fixture::parse("<< /D 9 0 R >>"));
    source.set_object(9, 0, fixture::parse("<< /OFF [7 0 R] >>"));
    std::vector<Obj> objects = c.target_objects;
    // The target does not contain objects 15 to 17. The merge is judged only by the references it
    // writes.
    objects.push_back({1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", c.target_extra)});
    cos::Document target = fixture::document(objects);

    ASSERT_TRUE(merge_optional_content(target, source, c.pairs).has_value());
    const cos::Dictionary catalog = fixture::dict(target, 1);
    const cos::Object* properties = catalog.get("OCProperties");
    ASSERT_NE(properties, nullptr);
    // The text is compared as written, so the order of the keys and of the references counts too.
    EXPECT_EQ(fixture::text(*properties), c.properties);
  }
}

TEST(ImportOptionalContent, UpdatesIndirectPropertiesInPlace) {
  const cos::Document source = source_with("");
  cos::Document target = fixture::document(
      {{1, "<< /Type /Catalog /OCProperties 4 0 R >>"}, {4, "<< /OCGs [] /D << /BaseState /OFF >> >>"}});
  // The catalog's text is kept to show that the merge writes to object 4 and leaves the reference
  // 4 0 R in the catalog, instead of replacing it with a dictionary.
  const std::string catalog = fixture::text(target, 1);
  // Group B has no state in the source and so counts as on. It is listed in /ON explicitly, which
  // matters here because the target's own /BaseState is /OFF.
  ASSERT_TRUE(merge_optional_content(target, source, Pairs{{{6, 0}, {16, 0}}}).has_value());
  EXPECT_EQ(fixture::text(target, 1), catalog);
  EXPECT_EQ(fixture::text(target, 4),
            "<</OCGs [16 0 R]/D <</BaseState /OFF/ON [16 0 R]/OFF []/Order [16 0 R]>>>>");
}

TEST(ImportOptionalContent, NeedsACatalogOnlyWhenThereAreGroups) {
  const cos::Document source = source_with("");
  cos::Document bare = fixture::document({});
  // Without groups the merge succeeds before it needs a catalog, and it must not create one: the
  // document still has no objects afterwards.
  EXPECT_TRUE(merge_optional_content(bare, source, {}).has_value());
  EXPECT_EQ(bare.object_numbers().size(), 0u);

  // The same empty document is refused once there is something to register, since there is no
  // catalog to hold the properties.
  const auto refused = merge_optional_content(bare, source, kAll);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the document has no page tree");
}

}  // namespace
}  // namespace vexa::organize::import
