/*
 * Builds small PDF documents from text, runs the pruning of XObject dictionaries over them and
 * compares the names that are left. Table cases go through make(), prune_xobject_dictionaries()
 * and keys(), and each row says which dictionary to read and which names must survive. Further
 * tests call mark_reachable() and xobject_dictionary() directly and check the state kept in
 * XObjectUsage: the budget, the visited objects and the dictionaries to leave whole. Object
 * numbers link everything: pages start at 3, images are 30 to 32, and the other numbers are chosen
 * by each test.
 */
#include "organize/import/prune.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// A stream object: its dictionary and its (unfiltered) data, as text.
struct StreamObj {
  std::uint32_t number = 0;
  std::string dict;
  std::string data;
};

// A document of the pages (objects 3, 4, ... in order), with the catalog 1
// and the page tree root 2 made here, and images 30, 31 and 32.
cos::Document make(std::size_t page_count, std::vector<Obj> objects, const std::vector<StreamObj>& streams) {
  // With two pages this becomes "3 0 R 4 0 R ", so the caller must supply page objects numbered 3
  // and 4 to match page_count.
  std::string kids;
  for (std::size_t i = 0; i < page_count; ++i) kids += fmt::format("{} 0 R ", 3 + i);
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count)});
  // Plain objects are parsed first; streams are then set one by one, because their data is given
  // apart from their dictionary text.
  cos::Document doc = fixture::document(objects);
  auto put = [&doc](std::uint32_t number, std::string_view dict, std::string_view data) {
    doc.set_object(number, 0,
                   cos::Object::stream(
                       cos::Stream::create(fixture::parse_dict(dict), cos::Bytes(data.begin(), data.end()))));
  };
  // The images are put in for every document, so a case can refer to 30, 31 or 32 without listing
  // them.
  for (std::uint32_t image : {30, 31, 32}) put(image, "<< /Subtype /Image /Width 1 /Height 1 >>", "x");
  for (const StreamObj& s : streams) put(s.number, s.dict, s.data);
  return doc;
}

// The keys of the XObject dictionary of object `number`: the object itself
// (level 0), its XObject entry (1) or its Resources' XObject entry (2).
std::string keys(const cos::Document& doc, std::uint32_t number, int level) {
  cos::Dictionary dict = fixture::dict(doc, number);
  // The conditional yields a temporary copy, so the nested dictionary is copied out before dict,
  // which held it, is overwritten. No reference is resolved here: levels 1 and 2 suit only entries
  // written directly in the object, and a missing entry gives an empty dictionary.
  if (level == 2) dict = dict.get("Resources") ? *dict.get("Resources")->as_dictionary() : cos::Dictionary();
  if (level >= 1) dict = dict.get("XObject") ? *dict.get("XObject")->as_dictionary() : cos::Dictionary();
  std::string out;
  // Names are joined in the order of entries(), so the expected strings depend on that order as
  // well as on the names.
  for (const auto& entry : dict.entries()) out += (out.empty() ? "" : " ") + entry.key;
  return out;
}

// The placeholder takes the number of the content stream. The resources are fixed at object 10,
// which is how two pages made from this come to share one dictionary.
constexpr std::string_view kPage = "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents {} 0 R >>";
// Used both as an object of its own and pasted into other dictionaries as a direct value.
constexpr std::string_view kImages = "<< /A 30 0 R /B 31 0 R /C 32 0 R >>";

// One document and the one dictionary checked in it. A case passes only if the names match
// exactly, so it catches names wrongly kept as well as names wrongly removed.
struct Case {
  std::string name;
  std::size_t pages;
  std::vector<Obj> objects;
  std::vector<StreamObj> streams;
  std::uint32_t number;  // the object whose XObject dictionary is checked
  int level;
  std::string expected;
};

std::vector<Case> cases() {
  // Page 3 draws with content 20 and page 4 with content 21; a case that uses page4 needs pages to
  // be 2 and a stream 21.
  const std::string page3 = fmt::format(kPage, 20);
  const std::string page4 = fmt::format(kPage, 21);
  std::vector<Case> out = {
      {"one of two pages sharing resources",
       1,
       {{3, page3}, {10, "<< /XObject 11 0 R >>"}, {11, std::string(kImages)}},
       {{20, "<< >>", "q /A Do Q"}},
       11,
       0,
       "A"},
      {"both pages sharing resources",
       2,
       {{3, page3}, {4, page4}, {10, "<< /XObject 11 0 R >>"}, {11, std::string(kImages)}},
       {{20, "<< >>", "q /A Do Q"}, {21, "<< >>", "/C Do"}},
       11,
       0,
       "A C"},
      {"a form drawing an image",
       1,
       {{3, page3}, {10, "<< /XObject 11 0 R >>"}, {11, "<< /F 40 0 R /B 31 0 R /C 32 0 R >>"}},
       {{20, "<< >>", "/F Do"}, {40, "<< /Subtype /Form /Resources 10 0 R >>", "/B Do"}},
       11,
       0,
       "F B"},
      {"content that cannot be decoded",
       1,
       {{3, page3}, {10, "<< /XObject 11 0 R >>"}, {11, std::string(kImages)}},
       {{20, "<< /Filter /NoSuchDecode >>", "/A Do"}},
       11,
       0,
       "A B C"},
      {"resources written in the page",
       1,
       {{3, fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /XObject {} >> /Contents 20 0 R >>",
                        kImages)}},
       {{20, "<< >>", "/B Do"}},
       3,
       2,
       "B"},
      {"an XObject dictionary written in a resources object",
       1,
       {{3, page3}, {10, fmt::format("<< /XObject {} >>", kImages)}},
       {{20, "<< >>", "/C Do"}},
       10,
       1,
       "C"},
      {"a form's own direct XObject dictionary",
       1,
       {{3, page3}, {10, "<< /XObject << /F 40 0 R >> >>"}},
       {{20, "<< >>", "/F Do"},
        {40, fmt::format("<< /Subtype /Form /Resources << /XObject {} >> >>", kImages), "/A Do"}},
       40,
       2,
       "A B C"},
      {"a Type 3 font with resources",
       1,
       {{3, page3},
        {10, "<< /XObject 11 0 R /Font << /T 50 0 R >> >>"},
        {11, "<< /F 40 0 R /A 30 0 R >>"},
        {50, "<< /Type /Font /Subtype /Type3 /Resources 51 0 R >>"},
        {51, "<< /XObject 52 0 R >>"},
        {52, "<< /G 30 0 R /H 31 0 R >>"}},
       {{20, "<< >>", "/F Do"}, {40, "<< /Subtype /Form /Resources 51 0 R >>", "/G Do"}},
       52,
       0,
       "G H"},
      {"a Type 3 font without resources",
       1,
       {{3, page3},
        {10, "<< /XObject 11 0 R /Font << /T 50 0 R >> >>"},
        {11, std::string(kImages)},
        {50, "<< /Type /Font /Subtype /Type3 >>"}},
       {{20, "<< >>", "/A Do"}},
       11,
       0,
       "A B C"},
      // Drawn things that are not page content.
      {"an annotation appearance",
       1,
       {{3, "<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents 20 0 R /Annots [60 0 R] >>"},
        {10, "<< /XObject 11 0 R >>"},
        {11, std::string(kImages)},
        {60, "<< /Type /Annot /Subtype /Stamp /AP << /N 61 0 R /D << /On 62 0 R >> >> >>"}},
       {{20, "<< >>", "/A Do"},
        {61, "<< /Subtype /Form /Resources 10 0 R >>", "/B Do"},
        // Without resources of its own it draws with the page's.
        {62, "<< /Subtype /Form >>", "/C Do"}},
       11,
       0,
       "A B C"},
      {"a tiling pattern",
       1,
       {{3, page3}, {10, "<< /XObject 11 0 R /Pattern << /P 61 0 R >> >>"}, {11, std::string(kImages)}},
       {{20, "<< >>", "/A Do"}, {61, "<< /PatternType 1 /PaintType 1 /Resources 10 0 R >>", "/C Do"}},
       11,
       0,
       "A C"},
      {"a soft mask group",
       1,
       {{3, page3},
        {10, "<< /XObject 11 0 R /ExtGState << /GS << /SMask << /S /Luminosity /G 62 0 R >> >> >> >>"},
        {11, std::string(kImages)}},
       {{20, "<< >>", "/A Do"}, {62, "<< /Subtype /Form /Group << /S /Transparency >> >>", "/B Do"}},
       11,
       0,
       "A B"},
  };
  // 10,001 fonts are more than the walk accounts for: nothing is pruned.
  std::string fonts;
  // Every entry points to the same object 30, so it is the number of font entries that passes the
  // limit, not the number of distinct objects.
  for (int i = 0; i < 10'001; ++i) fonts += fmt::format("/F{} 30 0 R ", i);
  // The page draws only A, yet B and C are expected to stay: when the walk gives up, the
  // dictionary is left whole.
  out.push_back({"too many fonts",
                 1,
                 {{3, page3},
                  {10, fmt::format("<< /XObject 11 0 R /Font << {} >> >>", fonts)},
                  {11, std::string(kImages)}},
                 {{20, "<< >>", "/A Do"}},
                 11,
                 0,
                 "A B C"});
  return out;
}

TEST(PruneXObjectDictionaries, RemovesNamesNothingDraws) {
  for (const Case& c : cases()) {
    // Pruning edits the document in place, so each case builds its own.
    cos::Document doc = make(c.pages, c.objects, c.streams);
    // A failed ASSERT leaves the test, so later cases do not run; a wrong name list below only
    // records a failure and goes on.
    ASSERT_TRUE(prune_xobject_dictionaries(doc).has_value()) << c.name;
    EXPECT_EQ(keys(doc, c.number, c.level), c.expected) << c.name;
  }
}

// The chain must end exactly one level past what is parsed: form 40 is depth 1, form 47 depth 8
// and form 48 depth 9. Changing the loop count moves the end off that limit.
TEST(PruneXObjectDictionaries, DoesNotParseFormsNestedNineDeep) {
  // Page 3 draws form 40; form 40+i draws form 41+i from its resources 70+i
  // (XObject dictionary 80+i). Form 48, at depth 9, draws with resources 78,
  // which page 4 uses too.
  std::vector<Obj> objects = {{3, fmt::format(kPage, 20)},
                              {4, "<< /Type /Page /Parent 2 0 R /Resources 78 0 R /Contents 21 0 R >>"},
                              {10, "<< /XObject 11 0 R >>"},
                              {11, "<< /F 40 0 R /Junk 30 0 R >>"},
                              {78, "<< /XObject 88 0 R >>"},
                              {88, "<< /Junk 30 0 R /M 31 0 R >>"}};
  std::vector<StreamObj> streams = {{20, "<< >>", "/F Do"}, {21, "<< >>", "/Junk Do"}};
  // For i = 7 this adds form 47, resources 77 and dictionary 87, whose N leads to form 48.
  for (std::uint32_t i = 0; i < 8; ++i) {
    objects.push_back({70 + i, fmt::format("<< /XObject {} 0 R >>", 80 + i)});
    // Junk is drawn by none of these forms, so its removal shows that the form was parsed and its
    // dictionary pruned.
    objects.push_back({80 + i, fmt::format("<< /N {} 0 R /Junk 30 0 R >>", 41 + i)});
    streams.push_back({40 + i, fmt::format("<< /Subtype /Form /Resources {} 0 R >>", 70 + i), "/N Do"});
  }
  // Added outside the loop because it draws M from the shared resources 78 instead of N from
  // resources of its own.
  streams.push_back({48, "<< /Subtype /Form /Resources 78 0 R >>", "/M Do"});
  cos::Document doc = make(2, objects, streams);
  ASSERT_TRUE(prune_xobject_dictionaries(doc).has_value());
  EXPECT_EQ(keys(doc, 11, 0), "F");
  // Dictionaries 80 to 87 belong to the forms at depths 1 to 8, which are all still parsed.
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(keys(doc, 80 + i, 0), "N") << i;
  // Form 48 is not parsed, so the dictionary it draws from stays whole
  // although page 4 draws only Junk from it.
  EXPECT_EQ(keys(doc, 88, 0), "Junk M");
}

TEST(PruneXObjectDictionaries, SkipsAnXObjectEntryThatIsNoDictionary) {
  // Object 11 is an array, although the page's content draws A through it.
  cos::Document doc = make(1, {{3, fmt::format(kPage, 20)}, {10, "<< /XObject 11 0 R >>"}, {11, "[1 2]"}},
                           {{20, "<< >>", "/A Do"}});
  // An XObject entry leading to no dictionary gives no dictionary to prune.
  EXPECT_TRUE(prune_xobject_dictionaries(doc).has_value());
  // The call must succeed and also leave the array as it was.
  EXPECT_EQ(fixture::text(doc, 11), "[1 2]");
}

TEST(MarkReachable, ChargesEveryValueOnce) {
  const cos::Document doc =
      fixture::document({{5, "<< /A 1 /B 2 >>"}, {6, "<< /A 1 /B 2 >>"}, {7, "<< /A 1 /B 2 >>"}});
  XObjectUsage state(doc);
  // The charge of 13 is one for the outer dictionary, three for its references, and three for each
  // of the objects 5, 6 and 7 (the dictionary and its two numbers).
  mark_reachable(state, fixture::parse("<< /X 5 0 R /Y 6 0 R /Z 7 0 R >>"));
  EXPECT_EQ(state.budget, kReachabilityBudget - 13);
  // Three locations are recorded for each of the three objects, although none of them has a
  // Resources or XObject entry.
  EXPECT_EQ(state.keep_whole.size(), 9U);
  EXPECT_TRUE(state.keep_whole.contains(DictLocation{2, {6, 0}}));
  EXPECT_FALSE(state.exhausted);

  // A second walk shares the visited objects: 5 0 R is not walked again.
  mark_reachable(state, fixture::parse("[5 0 R]"));
  // The two charged are the array and the reference itself; the contents of object 5 were paid for
  // by the first walk.
  EXPECT_EQ(state.budget, kReachabilityBudget - 13 - 2);

  // Running out sets exhausted, and later walks do nothing.
  state.budget = 2;
  // This walk needs four units, one for the array and three for its numbers, and has two.
  mark_reachable(state, fixture::parse("[1 2 3]"));
  EXPECT_TRUE(state.exhausted);
  // The rest is read back instead of being written as a number, so the test does not fix how much
  // is left when a walk runs out.
  const std::uint64_t left = state.budget;
  mark_reachable(state, fixture::parse("1"));
  EXPECT_EQ(state.budget, left);
}

TEST(MarkReachable, FollowsCyclesOnce) {
  const cos::Document doc = fixture::document({{5, "<< /Next 6 0 R >>"}, {6, "[5 0 R]"}});
  XObjectUsage state(doc);
  mark_reachable(state, fixture::parse("5 0 R"));
  // The reference (1), object 5 (1 + 1), object 6 (1 + 1).
  EXPECT_EQ(state.budget, kReachabilityBudget - 5);
  // Object 6 leads back to object 5; without the visited set the walk would go round until the
  // budget ran out.
  EXPECT_EQ(state.visited_objects.size(), 2U);
}

TEST(XObjectDictionary, LocatesTheDictionary) {
  const cos::Document doc = fixture::document({{5, "<< /A 1 0 R >>"}, {6, "[1]"}});
  // Where the Resources dictionary is said to live: the entry of object 9. Object 9 is not in the
  // document, as it serves only to derive a location.
  const DictLocation resources{1, {9, 0}};
  auto by_reference = xobject_dictionary(doc, fixture::parse_dict("<< /XObject 5 0 R >>"), resources);
  ASSERT_TRUE(by_reference);
  // A referenced dictionary is located by its own object at level 0, so all resources that share
  // it arrive at the same location.
  EXPECT_EQ(by_reference->second, (DictLocation{0, {5, 0}}));
  auto direct = xobject_dictionary(doc, fixture::parse_dict("<< /XObject << /A 1 0 R >> >>"), resources);
  ASSERT_TRUE(direct);
  // A direct dictionary has no object of its own, so it is located one level below its resources:
  // {1, 9 0} becomes {2, 9 0}.
  EXPECT_EQ(direct->second, (DictLocation{2, {9, 0}}));
  EXPECT_FALSE(xobject_dictionary(doc, fixture::parse_dict("<< /XObject 6 0 R >>"), resources));
  EXPECT_FALSE(xobject_dictionary(doc, fixture::parse_dict("<< /Font << >> >>"), resources));
}

}  // namespace
}  // namespace vexa::organize
