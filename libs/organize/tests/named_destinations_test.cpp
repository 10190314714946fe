// Named destinations: the direct lookup (/Dests dictionary first, string
// keys, resolved values), the table that gives its answers with the tree
// read once, against the cached one (name tree first, name and string keys,
// values as written), and the limits of the tree walks.
#include "organize/named_destinations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The value as it was returned: a reference is shown as "6 0 R" and not followed, which is how a
// case tells a resolved answer from one left as written.
std::string shown(const std::optional<cos::Object>& value) { return value ? fixture::text(*value) : "none"; }

// Expected texts written compactly; "none" stands for no value.
std::string canon(std::string_view text) { return text == "none" ? std::string(text) : fixture::canon(text); }

TEST(NamedDestinations, DirectAndCachedLookupsDifferAsDocumented) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
    std::string lookup;
    // Expected from the direct lookup and from the table alike; the cached lookup has its own
    // field because it may answer differently.
    std::string direct;
    std::string cached;
  };
  // Where the answers part: for the value 6 0 R the direct lookup follows the reference to the
  // array, while the cached one returns 6 0 R itself. With the name only in /Dests, the cached
  // lookup finds no A in the tree, falls back to the dictionary and returns 8 0 R.
  const std::vector<Case> cases = {
      {"dictionary and tree disagree",
       {{1, "<< /Dests << /A [3 0 R /Fit] >> /Names << /Dests 5 0 R >> >>"},
        {5, "<< /Names [(A) [4 0 R /Fit]] >>"}},
       "A",
       "[3 0 R/Fit]",
       "[4 0 R/Fit]"},
      {"tree value is a reference",
       {{1, "<< /Names << /Dests 5 0 R >> >>"}, {5, "<< /Names [(A) 6 0 R] >>"}, {6, "[3 0 R /XYZ 0 792 0]"}},
       "A",
       "[3 0 R/XYZ 0 792 0]",
       "6 0 R"},
      {"key written as a name",
       {{1, "<< /Names << /Dests 5 0 R >> >>"}, {5, "<< /Names [/A [3 0 R /Fit]] >>"}},
       "A",
       "none",
       "[3 0 R/Fit]"},
      {"the first of two equal keys wins",
       {{1, "<< /Names << /Dests 5 0 R >> >>"}, {5, "<< /Names [(A) [3 0 R /Fit] (A) [4 0 R /Fit]] >>"}},
       "A",
       "[3 0 R/Fit]",
       "[3 0 R/Fit]"},
      {"name only in the dictionary",
       {{1, "<< /Dests 7 0 R /Names << /Dests 5 0 R >> >>"},
        {5, "<< /Names [(B) [4 0 R /Fit]] >>"},
        {7, "<< /A 8 0 R >>"},
        {8, "[3 0 R /Fit]"}},
       "A",
       "[3 0 R/Fit]",
       "8 0 R"},
      {"kids searched in order, a dangling last key skipped",
       {{1, "<< /Names << /Dests 5 0 R >> >>"},
        {5, "<< /Kids [6 0 R 7 0 R] >>"},
        {6, "<< /Names [(B) [4 0 R /Fit] (A)] >>"},
        {7, "<< /Names [(A) [3 0 R /Fit]] >>"}},
       "A",
       "[3 0 R/Fit]",
       "[3 0 R/Fit]"},
      {"kids that refer back to the root end",
       {{1, "<< /Names << /Dests 5 0 R >> >>"}, {5, "<< /Kids [5 0 R 6 0 R] >>"}, {6, "<< /Kids [5 0 R] >>"}},
       "A",
       "none",
       "none"},
      {"no catalog", {{2, "<< /Dests << /A [3 0 R /Fit] >> >>"}}, "A", "none", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(c.objects);
    EXPECT_EQ(shown(lookup_named_destination(doc, c.lookup)), canon(c.direct));
    // Table and cache are new for each case, because both keep what they read from one document.
    NamedDestinationTable table;
    EXPECT_EQ(shown(lookup_named_destination(table, doc, c.lookup)), canon(c.direct));
    NamedDestinationCache cache;
    EXPECT_EQ(shown(lookup_named_destination_cached(cache, doc, c.lookup)), canon(c.cached));
  }
}

TEST(NamedDestinations, StopsThirtyTwoLevelsBelowTheRoot) {
  // Node 100 + d sits d levels below the root and names (N{d}).
  std::vector<Obj> objects = {{1, "<< /Names << /Dests 100 0 R >> >>"}};
  // More levels than a walk takes, so the chain is cut by the limit and not by its own end.
  constexpr int kLevels = 40;
  for (int d = 0; d < kLevels; ++d) {
    // The last node, 139, gets no /Kids, so the chain ends without a reference to an object that
    // was not made.
    const std::string kids = d + 1 < kLevels ? fmt::format("/Kids [{} 0 R]", 101 + d) : "";
    objects.push_back(
        {static_cast<std::uint32_t>(100 + d), fmt::format("<< /Names [(N{}) {}] {} >>", d, d, kids)});
  }
  const cos::Document doc = fixture::document(objects);
  // One cache and one table serve all four names. The first lookup, of N0, fills the cache, so the
  // later names show how deep that single reading went.
  NamedDestinationCache cache;
  NamedDestinationTable table;
  // N32 is in object 132, exactly 32 levels below root 100, and is still found; N33, one level
  // further down, is the first name out of reach.
  for (const auto& [name, found] : std::vector<std::pair<std::string, bool>>{
           {"N0", true}, {"N32", true}, {"N33", false}, {"N39", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup_named_destination(doc, name).has_value(), found);
    EXPECT_EQ(lookup_named_destination(table, doc, name).has_value(), found);
    EXPECT_EQ(lookup_named_destination_cached(cache, doc, name).has_value(), found);
  }
}

TEST(NamedDestinations, CacheIsBuiltOnceFromTheFirstLookup) {
  cos::Document doc =
      fixture::document({{1, "<< /Names << /Dests 5 0 R >> >>"}, {5, "<< /Names [(A) 1] >>"}});
  NamedDestinationCache cache;
  // Even a lookup that finds nothing fills the cache.
  EXPECT_EQ(shown(lookup_named_destination_cached(cache, doc, "missing")), "none");
  ASSERT_TRUE(cache.table.has_value());
  // Changes the tree behind the filled cache: A gets another value and B is new. The cache goes on
  // answering from its first reading, so a caller that edits destinations needs a new one.
  doc.set_object(5, 0, fixture::parse("<< /Names [(A) 2 (B) 3] >>"));
  EXPECT_EQ(shown(lookup_named_destination_cached(cache, doc, "A")), "1");
  EXPECT_EQ(shown(lookup_named_destination_cached(cache, doc, "B")), "none");
  // The direct lookup keeps nothing between calls and sees the tree as it is now.
  EXPECT_EQ(shown(lookup_named_destination(doc, "B")), "3");
}

}  // namespace
}  // namespace vexa::organize
