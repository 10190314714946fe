/*
 * Checks the clean-up of the structure tree for one cleaned stream at a time. Each test writes a
 * small tag tree as numbered object bodies, runs clean_tree or clean_parent_tree on it, and reads
 * the objects back by number. The checks cover which kids go, which elements and ancestors lose
 * their descriptions, and which trees are refused. The search for an element's page through its /P
 * chain is tested on its own with find_page and its cache.
 */
#include "redact/sanitize/structure.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "redact/sanitize/structure_internal.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::structure {
namespace {

// Pages are objects 10 and 11; the catalog (1) points at the tree root (2)
// unless `tagged` is false.
cos::Document open_tree(std::map<std::uint32_t, std::string> objects, bool tagged = true) {
  objects[1] = tagged ? "<< /Type /Catalog /StructTreeRoot 2 0 R >>" : "<< /Type /Catalog >>";
  // A page the caller described is kept; only a missing one is filled in.
  objects.try_emplace(10, "<< /Type /Page >>");
  objects.try_emplace(11, "<< /Type /Page >>");
  // Gaps in the numbering become null objects: tagged_page leaves out 5 and 9, yet 10 and 11 keep
  // their numbers.
  std::vector<std::string> bodies(objects.rbegin()->first, "null");
  for (const auto& [number, body] : objects) bodies[number - 1] = body;
  auto document = cos::Document::open(testing::shared(testing::make_pdf(bodies)));
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// The result is a copy, which lets tests take a snapshot before a call and compare it afterwards.
cos::Dictionary dict_of(const cos::Document& document, std::uint32_t number) {
  const cos::ObjectPtr object = document.get_object(number, 0);
  if (const cos::Dictionary* d = object->as_dictionary()) return *d;
  return {};
}

// The /K of an object written back as text-like values: integers, and -1
// for anything else.
std::vector<std::int64_t> kid_numbers(const cos::Document& document, std::uint32_t number) {
  // The local copy must outlive `k`, which points into it. No /K gives an empty list, and a lone
  // value reads the same as an array of one. A /K that is a reference is not followed and reads as
  // -1, so a matching number shows that the value is stored directly.
  const cos::Dictionary dict = dict_of(document, number);
  const cos::Object* k = dict.get("K");
  std::vector<std::int64_t> out;
  if (k == nullptr) return out;
  if (const cos::Array* items = k->as_array()) {
    for (const cos::Object& item : *items) out.push_back(item.as_integer().value_or(-1));
  } else {
    out.push_back(k->as_integer().value_or(-1));
  }
  return out;
}

// /Lang is left out on purpose of this set: it does not describe the content and survives the
// clean-up.
bool has_descriptions(const cos::Document& document, std::uint32_t number) {
  const cos::Dictionary dict = dict_of(document, number);
  return dict.contains("Alt") || dict.contains("ActualText") || dict.contains("T") || dict.contains("E");
}

constexpr cos::ObjectId kPage{10, 0};

// A document element (3) holding a paragraph (4) with MCIDs 0 1 2 on page
// 10, a figure (6) whose MCR is on page 11, and a span (7) whose /K is the
// array object 8.
std::map<std::uint32_t, std::string> tagged_page() {
  // The figure's own /Pg names page 10, but its reference names page 11, and the nearer entry
  // decides. Its MCID 1 thus equals one of the paragraph's without meaning the same content.
  return {
      {2, "<< /Type /StructTreeRoot /K 3 0 R /ParentTree << /Nums [0 [4 0 R 4 0 R 4 0 R]] >> >>"},
      {3, "<< /S /Document /P 2 0 R /K [4 0 R 6 0 R 7 0 R] /Alt (whole) /T (title) >>"},
      {4, "<< /S /P /P 3 0 R /Pg 10 0 R /K [0 1 2] /Alt (a) /ActualText (b) /T (c) /E (d) /Lang (en) >>"},
      {6, "<< /S /Figure /P 3 0 R /Pg 10 0 R /K << /Type /MCR /MCID 1 /Pg 11 0 R >> /Alt (fig) >>"},
      {7, "<< /S /Span /P 3 0 R /Pg 10 0 R /K 8 0 R >>"},
      {8, "[3 4]"},
  };
}

TEST(StructureTreeTest, ChangedMarkedContentLosesItsKidsAndDescriptions) {
  cos::Document document = open_tree(tagged_page());
  // Only MCID 1 is emptied, so it alone leaves [0 1 2]. MCID 2 was changed but still has content:
  // its kid stays, yet it would be reason enough to drop the descriptions.
  auto count = clean_tree(document, kPage, PageContent{}, {1, 2}, {1});
  ASSERT_TRUE(count.has_value()) << count.error().fmt();
  EXPECT_EQ(*count, 2u) << "the paragraph and the document element";
  EXPECT_EQ(kid_numbers(document, 4), (std::vector<std::int64_t>{0, 2}));
  EXPECT_FALSE(has_descriptions(document, 4));
  EXPECT_TRUE(dict_of(document, 4).contains("Lang")) << "other entries stay";
  EXPECT_FALSE(has_descriptions(document, 3)) << "ancestors lose their descriptions";
  EXPECT_TRUE(has_descriptions(document, 6)) << "an MCR of another page is not matched";
}

TEST(StructureTreeTest, KidsGivenAsOneValueOrByReference) {
  cos::Document document = open_tree(tagged_page());
  // MCID 3 is found behind the reference: /K 8 0 R leads to [3 4], of which [4] remains.
  ASSERT_TRUE(clean_tree(document, kPage, PageContent{}, {3}, {3}).has_value());
  EXPECT_EQ(kid_numbers(document, 7), (std::vector<std::int64_t>{4})) << "written back as a direct array";
  const cos::Dictionary span = dict_of(document, 7);
  const cos::Object* k = span.get("K");
  ASSERT_NE(k, nullptr);
  // kid_numbers reads 4 and [4] alike, so the array form needs its own check.
  EXPECT_TRUE(k->as_array() != nullptr);
  EXPECT_EQ(document.get_object(8, 0)->as_array()->size(), 2u) << "the array object is left as it was";

  std::map<std::uint32_t, std::string> single = {
      {2, "<< /Type /StructTreeRoot /K 3 0 R >>"},
      {3, "<< /S /Document /K 4 0 R >>"},
      {4, "<< /S /P /P 3 0 R /Pg 10 0 R /K 5 >>"},
  };
  cos::Document one = open_tree(single);
  ASSERT_TRUE(clean_tree(one, kPage, PageContent{}, {5}, {5}).has_value());
  EXPECT_FALSE(dict_of(one, 4).contains("K")) << "the last kid gone removes /K";
  EXPECT_EQ(dict_of(one, 3).get("K")->as_reference(), (cos::ObjectId{4, 0}))
      << "the element stays in its parent";
}

TEST(StructureTreeTest, NothingIsReadWithoutChangesOrTags) {
  cos::Document document = open_tree(tagged_page());
  const auto before = dict_of(document, 4);
  // With no MCID changed, the emptied set has no effect on page content. A refusal would turn into
  // 99 and so cannot pass for a count of 0.
  EXPECT_EQ(clean_tree(document, kPage, PageContent{}, {}, {1, 2}).value_or(99), 0u);
  EXPECT_EQ(dict_of(document, 4), before);
  // The tag objects are all present, but the catalog does not name the root, so both functions
  // must leave them alone.
  cos::Document untagged = open_tree(tagged_page(), false);
  EXPECT_EQ(clean_tree(untagged, kPage, PageContent{}, {1}, {1}).value_or(99), 0u);
  EXPECT_EQ(clean_parent_tree(untagged, {{4, 0}}).value_or(99), 0u);
  EXPECT_TRUE(has_descriptions(untagged, 4));
}

TEST(StructureTreeTest, FormContentRetargetsItsMarkedContentReferences) {
  std::map<std::uint32_t, std::string> objects = {
      {2, "<< /Type /StructTreeRoot /K [4 0 R] >>"},
      {4,
       "<< /S /P /Pg 10 0 R /Alt (kept) /K [<< /Type /MCR /MCID 0 /Stm 20 0 R /StmOwn 20 0 R >> 0 5 0 R "
       "<< /Type /MCR /MCID 1 >>] >>"},
      {5, "<< /Type /MCR /MCID 2 /Stm 20 0 R >>"},
      {20, "<< /Subtype /Form >>"},
      {21, "<< /Subtype /Form >>"},
  };
  cos::Document document = open_tree(objects);
  // Form 20 was replaced by form 21. No MCID changed, but the references to the form must still
  // follow it, or they would go on naming the old one.
  auto count = clean_tree(document, kPage, FormXObject{{20, 0}, {21, 0}}, {}, {});
  ASSERT_TRUE(count.has_value()) << count.error().fmt();
  // Retargeting alone does not add to the count.
  EXPECT_EQ(*count, 0u);
  const cos::Dictionary paragraph = dict_of(document, 4);
  const cos::Array& kids = *paragraph.get("K")->as_array();
  ASSERT_EQ(kids.size(), 4u);
  const cos::Dictionary& direct = *kids[0].as_dictionary();
  EXPECT_EQ(direct.get_reference("Stm"), (cos::ObjectId{21, 0}));
  EXPECT_EQ(direct.get_reference("StmOwn"), (cos::ObjectId{21, 0}));
  EXPECT_EQ(kids[1].as_integer(), 0) << "an integer kid is never matched for a form";
  // This kid is an object of its own, so the new /Stm is stored there and not in the paragraph.
  EXPECT_EQ(dict_of(document, 5).get_reference("Stm"), (cos::ObjectId{21, 0}));
  EXPECT_FALSE(kids[3].as_dictionary()->contains("Stm")) << "page content is not the form's";
  EXPECT_TRUE(has_descriptions(document, 4)) << "nothing changed, so the description stays";

  cos::Document emptied = open_tree(objects);
  ASSERT_TRUE(clean_tree(emptied, kPage, FormXObject{{20, 0}, {21, 0}}, {0}, {0}).has_value());
  // One of four kids goes, the reference with MCID 0 in the form. The plain integer 0 means page
  // content and stays.
  EXPECT_EQ(dict_of(emptied, 4).get("K")->as_array()->size(), 3u);
  EXPECT_FALSE(has_descriptions(emptied, 4));
}

TEST(StructureTreeTest, RefusalsLeaveTheTreeAsItWas) {
  struct Case {
    std::map<std::uint32_t, std::string> objects;
    CleanedStream stream;
    const char* what;
  };
  // Three cases put an element directly inside its parent's /K, where it has no object number of
  // its own. In the last, elements 5 and 6 are each other's parent and neither has /Pg, so no page
  // can be found for MCID 1.
  const std::vector<Case> cases = {
      {{{2, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4, "<< /S /Sect /Pg 10 0 R /Alt (x) /K [<< /S /Span /K 1 >> 5 0 R] >>"},
        {5, "<< /S /P /P 4 0 R /Pg 10 0 R /K 2 /Alt (y) >>"}},
       PageContent{},
       "an element written in place over changed content"},
      {{{2, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4, "<< /S /Sect /Pg 10 0 R /K [<< /S /Div /Alt (x) /K [5 0 R] >>] >>"},
        {5, "<< /S /P /Pg 10 0 R /K 1 >>"}},
       PageContent{},
       "a changed element whose way up passes an element in place with Alt"},
      {{{2, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4, "<< /S /Sect /Pg 10 0 R /K [<< /S /Span /K << /Type /MCR /MCID 9 /Stm 20 0 R >> >>] >>"}},
       FormXObject{{20, 0}, {21, 0}},
       "an element in place over form content"},
      {{{2, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 5 0 R] >> >>"},
        {5, "<< /S /P /P 6 0 R /K 1 /Alt (y) >>"},
        {6, "<< /S /Div /P 5 0 R >>"}},
       PageContent{},
       "a /P chain that comes back on itself"},
  };
  for (const Case& c : cases) {
    cos::Document document = open_tree(c.objects);
    const cos::Dictionary before = dict_of(document, 5);
    // One pair of sets serves every case: MCID 1 is used by the page cases and MCID 9 by the form
    // case.
    auto result = clean_tree(document, kPage, c.stream, {1, 9}, {1, 9});
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind(), RedactError::Kind::TagsNotCleanable) << c.what;
    // The opening words of `what` select the case for this check, so rewording that text would
    // silently skip it.
    if (std::string(c.what).starts_with("an element written")) {
      EXPECT_EQ(dict_of(document, 5), before) << "refused during the walk, before anything is stored";
    }
  }
}

TEST(StructureTreeTest, PageOfAnElementComesFromItsParentChain) {
  // Elements 3 .. 3 + n - 1, each the parent of the one before; the last
  // names page 10.
  auto chain = [](int n) {
    std::map<std::uint32_t, std::string> objects;
    for (int i = 0; i < n; ++i) {
      // Numbers start at 20 to stay clear of objects 1, 2, 10 and 11, which have fixed roles. With
      // n = 3, element 20 names 21, 21 names 22, and 22 names the page.
      const std::uint32_t number = 20 + static_cast<std::uint32_t>(i);
      objects[number] = i + 1 < n ? fmt::format("<< /S /Div /P {} 0 R >>", number + 1)
                                  : std::string("<< /S /Div /Pg 10 0 R >>");
    }
    return objects;
  };
  // This element is not stored in the document, so it has no id and adds nothing to the cache size
  // checked below.
  cos::Dictionary element;
  element.set("P", cos::Object::reference(20, 0));
  {
    // A chain of exactly the limit is accepted, and the next block shows that one more link is
    // refused.
    const cos::Document document = open_tree(chain(static_cast<int>(kMaxParentChain)));
    PageCache cache;
    auto page = find_page(document, element, cache);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, kPage);
    EXPECT_EQ(cache.size(), kMaxParentChain) << "every id of the chain is cached";
  }
  {
    const cos::Document document = open_tree(chain(static_cast<int>(kMaxParentChain) + 1));
    PageCache cache;
    auto page = find_page(document, element, cache);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().kind(), RedactError::Kind::TagsNotCleanable);
  }
  {
    const cos::Document document = open_tree({{20, "<< /S /Div >>"}});
    PageCache cache;
    // Finding no page is a success with an empty value. The fallback is a real page, so a refusal
    // would fail this check.
    EXPECT_EQ(find_page(document, element, cache).value_or(kPage), std::nullopt) << "no page without /Pg";
  }
}

TEST(StructureTreeTest, RemovedObjectReferencesLeaveTheTree) {
  std::map<std::uint32_t, std::string> objects = {
      {2, "<< /Type /StructTreeRoot /K 3 0 R /ParentTree << /Nums [0 4 0 R] >> >>"},
      {3, "<< /S /Document /K [4 0 R] /T (doc) >>"},
      {4,
       "<< /S /Link /P 3 0 R /K [<< /Type /OBJR /Obj 30 0 R >> 5 << /Type /OBJR /Obj 31 0 R >>] /Alt (x) >>"},
      {30, "<< /Type /Annot >>"},
      {31, "<< /Type /Annot >>"},
  };
  cos::Document document = open_tree(objects);
  // Only annotation 30 is removed, so the integer 5 and the reference to annotation 31 stay.
  auto count = clean_parent_tree(document, {{30, 0}});
  ASSERT_TRUE(count.has_value()) << count.error().fmt();
  // The document element loses its title too, but only the link is counted, whereas clean_tree
  // counts both.
  EXPECT_EQ(*count, 1u);
  const cos::Dictionary link = dict_of(document, 4);
  const cos::Array& kids = *link.get("K")->as_array();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].as_integer(), 5);
  EXPECT_FALSE(has_descriptions(document, 4));
  EXPECT_FALSE(has_descriptions(document, 3));

  // The link now sits inside object 3 with no number of its own, and this is refused even though
  // it has no description.
  objects[3] = "<< /S /Document /K [<< /S /Link /K << /Type /OBJR /Obj 30 0 R >> >>] >>";
  cos::Document in_place = open_tree(objects);
  auto refused = clean_parent_tree(in_place, {{30, 0}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), RedactError::Kind::TagsNotCleanable);
}

}  // namespace
}  // namespace vexa::redact::structure
