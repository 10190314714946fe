#include "organize/name_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/attachments.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The entries under the root 1 0 R as "key=value" texts.
std::string listed(const cos::Document& doc, const cos::Object& root = cos::Object::reference(1, 0)) {
  std::vector<NameTreeEntry> out;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  name_tree_entries(doc, root, 0, visited, out);
  std::string text;
  for (const auto& [key, value] : out) {
    if (!text.empty()) text += ' ';
    text += key + "=" + fixture::text(value);
  }
  return text;
}

TEST(NameTreeEntries, ListsEntriesInTreeOrder) {
  struct Case {
    std::vector<Obj> objects;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Leaves before kids, kids in array order; values stay as written.
      {{{1, "<< /Names [(r) 9 0 R] /Kids [2 0 R 3 0 R] >>"},
        {2, "<< /Names [(a) 1 (b) << /X 1 >>] >>"},
        {3, "<< /Names 4 0 R >>"},
        {4, "[(c) 3]"}},
       "r=9 0 R a=1 b=<</X 1>> c=3"},
      // A kid that leads back to the root is not walked again.
      {{{1, "<< /Kids [2 0 R 1 0 R] >>"}, {2, "<< /Names [(a) 1] /Kids [1 0 R 2 0 R] >>"}}, "a=1"},
      // An odd last key is dropped; keys that are not strings are skipped;
      // a key may be a reference to a string.
      {{{1, "<< /Names [(a) 1 0 R /n 2 5 0 R 3 (b)] >>"}, {5, "(k)"}}, "a=1 0 R k=3"},
      // Not a dictionary: nothing.
      {{{1, "[(a) 1]"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(fixture::document(c.objects)), c.expected) << c.expected;
}

TEST(NameTreeEntries, ReadsAStreamDictionaryAsANode) {
  cos::Document doc = fixture::document({});
  doc.set_object(1, 0,
                 cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< /Names [(a) 1] >>"), {})));
  EXPECT_EQ(listed(doc), "a=1");
}

TEST(NameTreeEntries, StopsBelowTheDepthLimit) {
  // Node i (object i + 1) holds the key "k<i>" and has node i + 1 as its kid.
  std::vector<Obj> objects;
  for (std::uint32_t i = 0; i < 40; ++i) {
    objects.push_back({i + 1, fmt::format("<< /Names [(k{}) {}] /Kids [{} 0 R] >>", i, i, i + 2)});
  }
  const std::string entries = listed(fixture::document(objects));
  EXPECT_NE(entries.find("k32=32"), std::string::npos);
  EXPECT_EQ(entries.find("k33"), std::string::npos);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '='), 33);
}

TEST(NameTreeEntries, ServesTheAttachmentList) {
  const cos::Document doc =
      fixture::document({{1, "<< /Kids [2 0 R 2 0 R] >>"}, {2, "<< /Names [(f) 7 0 R] >>"}});
  const std::vector<AttachmentEntry> entries = name_tree_entries(doc, cos::Object::reference(1, 0));
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].first, "f");
}

}  // namespace
}  // namespace vexa::organize
