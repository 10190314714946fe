/*
 * Exercises the cleaning of links and named destinations in a PDF. Lower-level tests cover the
 * parts: judging a destination, finding the one an item uses, and flattening a name tree into
 * entries with a flag that says whether it was read whole. The later tests run
 * remove_invalid_links and remove_unreferenced_dests on documents written as object text and
 * compare the objects left behind. One rule runs through them: where names or scripts cannot be
 * read completely, whatever depends on them is kept.
 */
#include "optimize/links.hpp"

#include <gtest/gtest.h>

#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

namespace objects = testing::objects;

// A value's text as the writer writes it.
std::string as_written(std::string_view text) { return objects::written(objects::parse(text)); }

cos::Dictionary dict_at(const cos::Document& document, std::uint32_t number) {
  // Asks for the generation the document now has for this number, so that a changed object is read
  // in its new state. Anything but a dictionary gives an empty one, in which each lookup then
  // finds nothing.
  const cos::ObjectPtr value = document.get_object(number, document.overlay_generation(number));
  if (const auto* dict = value->as_dictionary()) return *dict;
  return {};
}

std::vector<std::string> names_of(const NameTree& tree) {
  // Keeps the order of the entries, because the tests compare the order of reading as well as the
  // names.
  std::vector<std::string> out;
  for (const NameTreeEntry& entry : tree.entries) out.push_back(entry.name);
  return out;
}

TEST(Destinations, AreValidWhenTheyLeadToAListedPageOrAKnownName) {
  // The set holds ids with their generation, so `3 1 R` does not match page `3 0 R`. The page
  // count of 2 passed below is separate and bounds destinations given by index: 0 and 1 are valid,
  // 2 and -1 are not.
  const std::unordered_set<cos::ObjectId, cos::ObjectIdHash> pages = {{3, 0}, {4, 0}};
  NamedDestinations named;
  named.names = {"Chapter1"};
  // With an incomplete list an unknown name may still exist, so it counts as valid. A reference to
  // an unlisted page is wrong in either case.
  NamedDestinations uncertain;
  uncertain.complete = false;
  struct Case {
    const char* destination;
    const NamedDestinations& named;
    bool valid;
  };
  const Case cases[] = {
      {"[3 0 R /XYZ 0 0 0]", named, true},
      {"[5 0 R /XYZ 0 0 0]", named, false},
      {"[3 1 R /Fit]", named, false},
      {"[0 /Fit]", named, true},
      {"[1 /Fit]", named, true},
      {"[2 /Fit]", named, false},
      {"[-1 /Fit]", named, false},
      {"[]", named, false},
      {"[/Fit]", named, false},
      {"/Chapter1", named, true},
      {"(Chapter1)", named, true},
      {"(Chapter2)", named, false},
      {"(Chapter2)", uncertain, true},
      {"[5 0 R /Fit]", uncertain, false},
      {"3", named, false},
      {"<< /D [3 0 R /Fit] >>", named, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(destination_is_valid(objects::parse(c.destination), pages, 2, c.named), c.valid)
        << c.destination;
  }
}

TEST(Destinations, OfAnItemComeFromDestOrAGoToAction) {
  const cos::Document document =
      objects::document({{1, "<< /Type /Catalog >>"}, {9, "[3 0 R /Fit]"}, {10, "<< /S /GoTo /D 9 0 R >>"}});
  struct Case {
    const char* item;
    const char* destination;
  };
  // /Dest wins over /A, and references are followed at /Dest, /A and /D alike. URI and GoToR
  // actions have no destination in this document, even where GoToR has a /D.
  const Case cases[] = {
      {"<< /Dest 9 0 R >>", "[3 0 R/Fit]"},
      {"<< /Dest /Here /A 10 0 R >>", "/Here"},
      {"<< /A 10 0 R >>", "[3 0 R/Fit]"},
      {"<< /A << /S /GoTo /D (There) >> >>", "(There)"},
      {"<< /A << /S /GoTo >> >>", "<none>"},
      {"<< /A << /S /URI /URI (https://example.com) >> >>", "<none>"},
      {"<< /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>", "<none>"},
      {"<< /Contents (no target) >>", "<none>"},
  };
  for (const Case& c : cases) {
    // The mark for no destination is not PDF syntax and must not go through the parser; other
    // texts do, so that spacing does not matter.
    const std::string expected =
        std::string_view(c.destination) == "<none>" ? "<none>" : as_written(c.destination);
    EXPECT_EQ(objects::written(item_destination(document, objects::parse_dict(c.item))), expected) << c.item;
  }
}

TEST(NameTrees, FlattenBreadthFirstReadingEachNodeOnce) {
  // Node 10 leads to 11 and 12, and 12 leads back to 10 and twice to 13. Reading each node once
  // ends the cycle and gives (c) a single time. Neither repeat makes the tree partial.
  const cos::Document document = objects::document({
      {10, "<< /Kids [11 0 R 12 0 R] >>"},
      {11, "<< /Names [(b) 1 (a) 2] /Limits [(a) (b)] >>"},
      {12, "<< /Kids [10 0 R 13 0 R 13 0 R] >>"},
      {13, "<< /Names 14 0 R >>"},
      {14, "[(c) 15 0 R]"},
  });
  const NameTree tree = flatten_name_tree(document, cos::Object::reference(10, 0));
  EXPECT_TRUE(tree.complete);
  // The names of node 11 stay in their array order, b before a; flattening does not sort.
  EXPECT_EQ(names_of(tree), (std::vector<std::string>{"b", "a", "c"}));
  // The value stays a reference. Object 15 does not even exist here, and that does not make the
  // tree partial.
  EXPECT_EQ(objects::written(tree.entries[2].value), "15 0 R");
}

TEST(NameTrees, ThatCannotBeReadWholeArePartial) {
  struct Case {
    const char* what;
    std::vector<objects::Obj> nodes;
    std::vector<std::string> names;
  };
  // In each case the unreadable part is skipped and the rest is still read: a bad key loses only
  // its own pair, and a bad /Names does not stop /Kids from being followed. The flag alone tells
  // that something was left out.
  const Case cases[] = {
      {"missing kid", {{10, "<< /Kids [11 0 R 12 0 R] >>"}, {11, "<< /Names [(a) 1] >>"}}, {"a"}},
      {"kid of another kind", {{10, "<< /Kids [(x) 11 0 R] >>"}, {11, "<< /Names [(a) 1] >>"}}, {"a"}},
      {"key that is not a string", {{10, "<< /Names [/a 1 (b) 2] >>"}}, {"b"}},
      {"lone last element", {{10, "<< /Names [(a) 1 (b)] >>"}}, {"a"}},
      {"names not an array", {{10, "<< /Names (a) /Kids [11 0 R] >>"}, {11, "<< /Names [(b) 2] >>"}}, {"b"}},
      {"kids not an array", {{10, "<< /Names [(a) 1] /Kids 11 >>"}}, {"a"}},
  };
  for (const Case& c : cases) {
    const cos::Document document = objects::document(c.nodes);
    const NameTree tree = flatten_name_tree(document, cos::Object::reference(10, 0));
    EXPECT_FALSE(tree.complete) << c.what;
    EXPECT_EQ(names_of(tree), c.names) << c.what;
  }
}

TEST(NameTrees, AreReadToDepthSixtyFourBelowTheRoot) {
  // Builds a chain in which node 100 + depth holds the name n followed by its depth, with the root
  // at depth 0.
  for (const std::uint32_t deepest : {64u, 65u}) {
    std::vector<objects::Obj> nodes;
    for (std::uint32_t depth = 0; depth <= deepest; ++depth) {
      const std::string kids = depth < deepest ? fmt::format("/Kids [{} 0 R]", 101 + depth) : "";
      nodes.push_back({100 + depth, fmt::format("<< /Names [(n{}) {}] {} >>", depth, depth, kids)});
    }
    const cos::Document document = objects::document(nodes);
    const NameTree tree = flatten_name_tree(document, cos::Object::reference(100, 0));
    EXPECT_EQ(tree.complete, deepest == 64) << deepest;
    // Depths 0 to 64 give 65 entries in both runs. With a node at depth 65 the entry n65 is left
    // out and the tree is reported as partial.
    EXPECT_EQ(tree.entries.size(), 65u) << deepest;
    EXPECT_EQ(tree.entries.back().name, "n64") << deepest;
  }
}

// A page of links of every kind, a name tree and an outline.
cos::Document linked_document(std::string_view name_tree) {
  // With page 3 as the only page, links 21 and 30 lead nowhere, the latter through its generation.
  // 26 names something unknown, while 25 and 29 find their names in the catalog's /Dests and in
  // the name tree. 23 and 24 have no destination to judge, 28 is not a link, and 99 does not
  // exist. 27 leads to a missing page but its action has a /Next. In the outline, 51 and 53 lead
  // nowhere, 52 is good, and 53 points back to 51.
  return objects::document({
      {1,
       "<< /Type /Catalog /Pages 2 0 R /Dests << /Chapter1 [3 0 R /Fit] >> /Names << /Dests 40 0 R >> "
       "/Outlines 50 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots 20 0 R >>"},
      {20, "[21 0 R 22 0 R 23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 28 0 R 29 0 R 99 0 R 30 0 R]"},
      {21, "<< /Subtype /Link /Dest [5 0 R /XYZ 0 0 0] >>"},
      {22, "<< /Subtype /Link /Dest [0 /Fit] >>"},
      {23, "<< /Subtype /Link /A << /S /URI /URI (https://example.com) >> >>"},
      {24, "<< /Subtype /Link /A << /S /GoTo >> >>"},
      {25, "<< /Subtype /Link /Dest /Chapter1 >>"},
      {26, "<< /Subtype /Link /Dest (Nowhere) >>"},
      {27,
       "<< /Subtype /Link /A << /S /GoTo /D [5 0 R /Fit] /Next << /S /JavaScript /JS (app.beep()) >> >> >>"},
      {28, "<< /Subtype /Text /Dest [5 0 R /Fit] >>"},
      {29, "<< /Subtype /Link /Dest (InTree) >>"},
      {30, "<< /Subtype /Link /Dest [3 1 R /Fit] >>"},
      {40, std::string(name_tree)},
      {41, "<< /Names [(InTree) [3 0 R /Fit]] >>"},
      {50, "<< /Type /Outlines /First 51 0 R >>"},
      {51, "<< /Title (A) /Dest [5 0 R /Fit] /First 52 0 R /Next 53 0 R >>"},
      {52, "<< /Title (A1) /Dest [3 0 R /Fit] >>"},
      {53, "<< /Title (B) /A << /S /GoTo /D (Nowhere) >> /Next 51 0 R >>"},
  });
}

TEST(InvalidLinks, AreRemovedAndBookmarksThatLeadNowhereLoseTheirDestination) {
  cos::Document document = linked_document("<< /Kids [41 0 R] >>");
  const cos::ObjectId pages[] = {{3, 0}};
  const auto result = remove_invalid_links(document, pages);
  ASSERT_TRUE(result);
  // Three links, 21, 26 and 30, and two bookmarks, 51 and 53. The first number counts links and
  // the second bookmarks.
  EXPECT_EQ(*result, (std::pair<std::uint64_t, std::uint64_t>{3, 2}));
  // Link 27 stays despite its bad destination, since removing it would also lose the script in
  // /Next. The page now holds the array itself in place of the reference to object 20.
  EXPECT_EQ(objects::written(dict_at(document, 3).get("Annots")),
            as_written("[22 0 R 23 0 R 24 0 R 25 0 R 27 0 R 28 0 R 29 0 R 99 0 R]"));
  // The bookmark that leads nowhere stays with its title and children, and is
  // counted once though the outline comes back to it.
  EXPECT_EQ(objects::written(dict_at(document, 51)), as_written("<</Title(A)/First 52 0 R/Next 53 0 R>>"));
  // A bookmark that gets its destination from an action loses the whole /A.
  EXPECT_EQ(objects::written(dict_at(document, 53)), as_written("<</Title(B)/Next 51 0 R>>"));
  EXPECT_TRUE(dict_at(document, 52).contains("Dest"));
}

TEST(InvalidLinks, ToNamesAreKeptWhileTheNameTreeIsPartial) {
  // Object 42 does not exist, so the tree is partial and (Nowhere) might have been in it.
  cos::Document document = linked_document("<< /Kids [41 0 R 42 0 R] >>");
  const cos::ObjectId pages[] = {{3, 0}};
  const auto result = remove_invalid_links(document, pages);
  ASSERT_TRUE(result);
  // Only destinations that give a missing page outright still count: links 21 and 30, and bookmark
  // 51. Link 26 and bookmark 53 go by name and are kept.
  EXPECT_EQ(*result, (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  EXPECT_EQ(objects::written(dict_at(document, 3).get("Annots")),
            as_written("[22 0 R 23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 28 0 R 29 0 R 99 0 R]"));
  EXPECT_TRUE(dict_at(document, 53).contains("A"));
}

TEST(InvalidLinks, PageThatIsNotADictionaryIsPassedOver) {
  // Page 3 is an array and page 4 does not exist; both are passed over without an error.
  cos::Document document = objects::document({{1, "<< /Type /Catalog >>"}, {3, "[1 2 3]"}});
  const cos::ObjectId pages[] = {{3, 0}, {4, 0}};
  const auto result = remove_invalid_links(document, pages);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

// A name tree of `names`, each leading to page 3, under the catalog's
// /Names (direct, or object 60 when `names_object`), with the other objects.
cos::Document named_document(std::string_view names, bool names_object, std::vector<objects::Obj> extra) {
  const std::string tree = fmt::format("<< /Names [{}] >>", names);
  std::vector<objects::Obj> objs = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                    {3, "<< /Type /Page /Parent 2 0 R >>"},
                                    {40, "<< /Kids [41 0 R] >>"},
                                    {41, tree}};
  // The indirect form also names object 61 as the /JavaScript tree, which the caller has to supply
  // in `extra`.
  if (names_object) {
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R /Names 60 0 R >>"});
    objs.push_back({60, "<< /Dests 40 0 R /JavaScript 61 0 R >>"});
  } else {
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 40 0 R >> >>"});
  }
  objs.insert(objs.end(), extra.begin(), extra.end());
  return objects::document(objs);
}

// Finds the tree through the /Dests reference instead of a fixed number, because the rebuilt tree
// may be a new object. `holder` is the catalog when `inline_names` is set, and otherwise the
// object that holds the names dictionary.
std::string rebuilt_tree(const cos::Document& document, std::uint32_t holder, bool inline_names) {
  cos::Dictionary names = dict_at(document, holder);
  if (inline_names) names = *names.get("Names")->as_dictionary();
  const auto id = names.get_reference("Dests");
  if (!id) return "<no reference>";
  return objects::written(dict_at(document, id->number));
}

TEST(UnreferencedDests, NameTreeIsRebuiltWithTheReferencedNamesSorted) {
  // (b) is used by a link as a string and (a) by an action as a name; both ways count. Objects 50
  // and 51 hang from no page, so a use counts wherever it stands in the document. Only (c) is left
  // without one.
  cos::Document document = named_document(
      "(c) [3 0 R /Fit] (b) 42 0 R (a) [0 /Fit]", false,
      {{42, "[3 0 R /XYZ 0 0 0]"}, {50, "<< /Subtype /Link /Dest (b) >>"}, {51, "<< /S /GoTo /D /a >>"}});
  const auto removed = remove_unreferenced_dests(document);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  // The former /Kids level is gone: one node holds the names in sorted order, as readers need to
  // search them, and the value 42 0 R stays a reference.
  EXPECT_EQ(rebuilt_tree(document, 1, true), as_written("<</Names[(a)[0/Fit](b)42 0 R]>>"));
}

TEST(UnreferencedDests, NamesThatScriptsUseAreKept) {
  const std::string stream_script = "this.gotoNamedDest(\"Beta\");";
  // "go(Gamma)" in UTF-16 with its byte order mark.
  const std::string utf16 = "<FEFF0067006F002800470061006D006D00610029>";
  // Each name but Epsilon is used in a different way: Alpha in a script string of the /JavaScript
  // tree, Beta in a compressed script stream, Gamma in a UTF-16 script and Delta in a GoTo action.
  // So the test fails if any one of these is overlooked.
  cos::Document document = named_document(
      "(Epsilon) 1 (Delta) 2 (Gamma) 3 (Beta) 4 (Alpha) 5", true,
      {{61, "<< /Names [(init) << /S /JavaScript /JS (this.gotoNamedDest\\('Alpha'\\)) >>] >>"},
       {70, "<< /Type /Annot /Subtype /Widget /AA << /U << /S /JavaScript /JS 71 0 R >> >> >>"},
       {72, "<< /S /JavaScript /JS " + utf16 + " >>"},
       {73, "<< /S /GoTo /D /Delta >>"}});
  document.set_object(71, 0, cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(stream_script))));
  const auto removed = remove_unreferenced_dests(document);
  ASSERT_TRUE(removed);
  // Epsilon alone is removed.
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(rebuilt_tree(document, 60, false), as_written("<</Names[(Alpha)5(Beta)4(Delta)2(Gamma)3]>>"));
  // Only /Dests may change in the names dictionary; its neighbours have to survive.
  EXPECT_TRUE(dict_at(document, 60).contains("JavaScript"));
}

TEST(UnreferencedDests, CatalogDestsKeepTheReferencedEntries) {
  // Runs once with the dictionary inside the catalog and once as object 9, which has to be changed
  // in its own place. The link uses the string (Two) while the key is the name /Two, so the two
  // forms must be matched.
  for (const bool indirect : {false, true}) {
    const std::string dests = "<< /One [3 0 R /Fit] /Two [3 0 R /Fit] /Three [3 0 R /Fit] >>";
    cos::Document document = objects::document({
        {1, fmt::format("<< /Type /Catalog /Dests {} >>", indirect ? "9 0 R" : dests)},
        {9, dests},
        {10, "<< /Subtype /Link /A << /S /GoTo /D (Two) >> >>"},
    });
    const auto removed = remove_unreferenced_dests(document);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);
    const cos::Dictionary kept =
        indirect ? dict_at(document, 9) : *dict_at(document, 1).get("Dests")->as_dictionary();
    EXPECT_EQ(objects::written(kept), as_written("<</Two[3 0 R/Fit]>>")) << indirect;
  }
}

TEST(UnreferencedDests, NothingIsRemovedWhenWhatRefersToNamesIsUncertain) {
  struct Case {
    const char* what;
    const char* tree;
    std::string unreadable_script;
  };
  // No object uses (a) or (b), so both would go if everything could be read. Each case spoils one
  // thing only, and that must be enough to keep them.
  const Case cases[] = {
      {"name tree with a missing kid", "<< /Kids [41 0 R 43 0 R] >>", ""},
      {"name tree too deep", "<< /Kids [41 0 R] >>", ""},
      {"script that cannot be decoded", "<< /Kids [41 0 R] >>", "not flate data"},
  };
  for (const Case& c : cases) {
    std::vector<objects::Obj> extra = {{50, "<< /S /JavaScript /JS 51 0 R >>"}};
    cos::Document document = named_document("(a) 1 (b) 2", false, extra);
    // Replaces the root of the name tree that named_document has made with the one for this case.
    document.set_object(40, 0, objects::parse(c.tree));
    if (std::string_view(c.what) == "name tree too deep") {
      // Node 41 moves to depth 65 below a chain of 64 nodes.
      document.set_object(40, 0, objects::parse("<< /Kids [200 0 R] >>"));
      for (std::uint32_t n = 200; n < 263; ++n) {
        document.set_object(n, 0, objects::parse(fmt::format("<< /Kids [{} 0 R] >>", n + 1)));
      }
      document.set_object(263, 0, objects::parse("<< /Kids [41 0 R] >>"));
    }
    cos::Dictionary script_dict;
    // The filter promises Flate data, but the bytes are plain text, so the script cannot be
    // decoded and might use any name. The other cases have a readable script that uses none, which
    // leaves the tree as their only doubt.
    if (!c.unreadable_script.empty()) script_dict.set("Filter", cos::Object::name("FlateDecode"));
    const std::string script = c.unreadable_script.empty() ? "app.beep()" : c.unreadable_script;
    document.set_object(
        51, 0,
        cos::Object::stream(cos::Stream::create(script_dict, cos::Bytes(script.begin(), script.end()))));
    // The catalog holds /Names directly, so a new /Dests reference would show up in this
    // comparison as well.
    const cos::Dictionary before = dict_at(document, 1);
    const auto removed = remove_unreferenced_dests(document);
    ASSERT_TRUE(removed) << c.what;
    EXPECT_EQ(*removed, 0u) << c.what;
    EXPECT_EQ(dict_at(document, 1), before) << c.what;
  }
}

TEST(UnreferencedDests, AllAreKeptWhenLookingThroughScriptsWouldCostTooMuch) {
  // One script byte per 1024 work units for each of the names that only
  // script text could keep: just past the limit with one name more.
  const std::uint64_t script_bytes = kMaxScriptMatchWork / 1024;
  // No name is used anywhere and the script is only spaces, so all names could go. At 1024 the
  // search is still within the limit and removes all 1024; at 1025 it is given up and none goes.
  for (const std::uint64_t names : {1024u, 1025u}) {
    std::string tree;
    for (std::uint64_t n = 0; n < names; ++n) tree += fmt::format("(n{}) 1 ", n);
    cos::Document document = named_document(tree, false, {{50, "<< /S /JavaScript /JS 51 0 R >>"}});
    document.set_object(51, 0,
                        cos::Object::stream(cos::Stream::create({}, cos::Bytes(script_bytes - 1, ' '))));
    const auto removed = remove_unreferenced_dests(document);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, names == 1024 ? 1024u : 0u) << names;
  }
}

TEST(UnreferencedDests, WithoutACatalogReferenceNothingHappens) {
  // The trailer gives /Root as a direct dictionary, so there is no catalog object to change. The
  // unused /A in object 1 stays, and the call still succeeds with a count of 0.
  cos::Document document = objects::document({{1, "<< /Type /Catalog /Dests << /A [0 /Fit] >> >>"}},
                                             "<< /Root << /Type /Catalog >> >>");
  const auto removed = remove_unreferenced_dests(document);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);
}

}  // namespace
}  // namespace vexa::optimize
