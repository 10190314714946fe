/*
 * Checks how scripts are written into a PDF form and read back: a field's event scripts through
 * set_field_script, and the document-level scripts through set_document_script and
 * document_scripts. Small documents are built from object text, changed in memory, and then
 * inspected by object number or by their written form. Results are read with dictionary_at, which
 * hands out a copy, so a dictionary fetched before a change does not show that change and has to
 * be fetched again. The listing tests also feed the name tree walk loops, a shared array and more
 * nodes than its limit.
 */
#include "forms/fill/javascript.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forms/fill/calc_order.hpp"
#include "forms/tests/form_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// The script of the JavaScript action a value leads to; "<none>" without one.
std::string script_at(const cos::Document& doc, const cos::Object* value) {
  // Takes the pointer that a dictionary lookup returns, so a missing key can be passed straight in
  // and shows up as text in the failed comparison.
  if (!value) return "<none>";
  const cos::ObjectPtr action = doc.resolve(*value);
  const cos::Dictionary* dict = action->as_dictionary();
  // An action without /S /JavaScript gives the marker text, so a test that expects the script
  // itself also proves the action's type.
  if (!dict || !dict->get("S") || !dict->get("S")->is_name("JavaScript")) return "<not a script>";
  return vexa::testing::objects::text_of(*dict, "JS");
}

// A text field "t" (10 0 R, merged with its widget) holding `entries`, and
// the form dictionary's /CO.
cos::Document text_field(std::string_view entries, std::string_view co = "", std::vector<Obj> objects = {}) {
  // The field under test is 10 0 R; 11 0 R is a second field "u" beside it, used for instance as
  // another /CO entry. Further objects passed in need other numbers, such as the 20 used below.
  objects.push_back(
      {10, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 10 10] {} >>", entries)});
  objects.push_back({11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (u) /Rect [0 20 10 30] >>"});
  return form_document(fmt::format("/AcroForm << /Fields [10 0 R 11 0 R] {} >>", co), {"10 0 R 11 0 R"},
                       std::move(objects));
}

// Writes the calculation order as one string, each entry ended by a semicolon, so order and
// duplicates are compared at once, as in "11 0 R;10 0 R;".
std::string co_of(const cos::Document& doc) {
  std::string out;
  for (const cos::Object& item : calc_order::read_co(doc)) out += written(item) + ";";
  return out;
}

TEST(FieldScripts, EventScriptsGoUnderTheFieldsAa) {
  struct Case {
    std::string_view event;
    std::string_view key;
  };
  const Case cases[] = {{"keystroke", "K"}, {"format", "F"}, {"validate", "V"}, {"calculate", "C"}};
  for (const Case& c : cases) {
    // Each event starts from a fresh document. The /Fo action already there has to survive both
    // setting and clearing.
    cos::Document doc = text_field("/AA << /Fo << /S /Named /N /Print >> >>");
    ASSERT_TRUE(set_field_script(doc, "t", c.event, "event.rc = true;").has_value()) << c.event;
    const cos::Dictionary field = dictionary_at(doc, 10);
    // Points into the copy held by field, so field must outlive it. No reference is resolved here,
    // so a non-null result also shows that /AA is stored directly in the widget.
    const cos::Dictionary* aa = field.get("AA")->as_dictionary();
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(script_at(doc, aa->get(c.key)), "event.rc = true;") << c.event;
    // The action is an object of its own, not written inline under the event key.
    EXPECT_TRUE(aa->get(c.key)->as_reference()) << c.event;
    EXPECT_TRUE(aa->contains("Fo")) << c.event;

    ASSERT_TRUE(set_field_script(doc, "t", c.event, std::nullopt).has_value());
    // /AA can be dereferenced without a check because /Fo keeps it from becoming empty; the next
    // test covers the case where nothing remains.
    EXPECT_FALSE(dictionary_at(doc, 10).get("AA")->as_dictionary()->contains(c.key)) << c.event;
  }
}

TEST(FieldScripts, RemovingTheLastScriptDropsAa) {
  // /K is the sole key, so removing it would leave an empty /AA; the /AA entry has to go from the
  // field as well.
  cos::Document doc = text_field("/AA << /K << /S /JavaScript /JS (k) >> >>");
  ASSERT_TRUE(set_field_script(doc, "t", "keystroke", std::nullopt).has_value());
  EXPECT_FALSE(dictionary_at(doc, 10).contains("AA"));

  // An indirect /AA becomes a direct dictionary when a key remains.
  cos::Document indirect = text_field(
      "/AA 20 0 R", "", {{20, "<< /K << /S /JavaScript /JS (k) >> /V << /S /JavaScript /JS (v) >> >>"}});
  // Object 20 holds /K and /V. With /V removed, the rest is written into the widget itself in
  // place of the reference 20 0 R, as the exact text below shows.
  ASSERT_TRUE(set_field_script(indirect, "t", "validate", std::nullopt).has_value());
  EXPECT_EQ(written(dictionary_at(indirect, 10).get("AA")), "<</K <</S /JavaScript/JS (k)>>>>");

  // An empty script is stored as it is.
  ASSERT_TRUE(set_field_script(indirect, "t", "format", "").has_value());
  EXPECT_EQ(script_at(indirect, dictionary_at(indirect, 10).get("AA")->as_dictionary()->get("F")), "");
}

TEST(FieldScripts, CalculatedFieldsJoinAndLeaveTheOrder) {
  // /CO starts with field u alone, so the newly calculated field has to be appended after it.
  cos::Document doc = text_field("", "/CO [11 0 R]");
  ASSERT_TRUE(set_field_script(doc, "t", "calculate", "event.value = 1;").has_value());
  EXPECT_EQ(co_of(doc), "11 0 R;10 0 R;");
  // Replacing the script of a field that is already listed must not list it a second time.
  ASSERT_TRUE(set_field_script(doc, "t", "calculate", "event.value = 2;").has_value());
  EXPECT_EQ(co_of(doc), "11 0 R;10 0 R;");

  // A /CO that names the field twice, around another entry, loses both mentions when the calculate
  // script goes; 11 0 R stays.
  cos::Document twice = text_field("/AA << /C << /S /JavaScript /JS (c) >> >>", "/CO [10 0 R 11 0 R 10 0 R]");
  ASSERT_TRUE(set_field_script(twice, "t", "calculate", std::nullopt).has_value());
  EXPECT_EQ(co_of(twice), "11 0 R;");
}

TEST(FieldScripts, MouseUpScriptsGoToEveryWidget) {
  // A button field with three separate kid widgets, 11 to 13. The field dictionary has no /Rect
  // and is no widget itself.
  std::vector<Obj> objects{
      {10, "<< /FT /Btn /Ff 65536 /T (b) /Kids [11 0 R 12 0 R 13 0 R] >>"},
  };
  for (std::uint32_t n = 11; n <= 13; ++n) {
    // Rectangles are stacked by number: widget 11 gets [0 220 10 230], widget 12 gets [0 240 10
    // 250]. Each starts with a /U action under /AA, which the mouse_up script must leave alone.
    objects.push_back({n, fmt::format("<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 {} 10 {}] "
                                      "/AA << /U << /S /Named /N /Print >> >> >>",
                                      n * 20, n * 20 + 10)});
  }
  cos::Document doc = form_document("/AcroForm << /Fields [10 0 R] >>", {"11 0 R 12 0 R 13 0 R"}, objects);
  ASSERT_TRUE(set_field_script(doc, "b", "mouse_up", "this.print();").has_value());
  std::vector<std::optional<cos::ObjectId>> refs;
  for (std::uint32_t n = 11; n <= 13; ++n) {
    const cos::Dictionary widget = dictionary_at(doc, n);
    // mouse_up is stored as the widget's own action /A, unlike the other events, which go under
    // the field's /AA.
    EXPECT_EQ(script_at(doc, widget.get("A")), "this.print();");
    EXPECT_TRUE(widget.get("AA")->as_dictionary()->contains("U"));
    refs.push_back(widget.get("A")->as_reference());
  }
  // Each widget has its own action object. Three comparisons are needed, since the first and the
  // last could be equal while both differ from the middle one. Inline actions would give empty
  // optionals, which compare equal and fail here too.
  EXPECT_NE(refs[0], refs[1]);
  EXPECT_NE(refs[1], refs[2]);
  EXPECT_NE(refs[0], refs[2]);
  EXPECT_FALSE(dictionary_at(doc, 10).contains("AA"));

  // Clearing the event has to reach the same three widgets, and the key /A goes with the script.
  ASSERT_TRUE(set_field_script(doc, "b", "mouse_up", std::nullopt).has_value());
  for (std::uint32_t n = 11; n <= 13; ++n) EXPECT_FALSE(dictionary_at(doc, n).contains("A"));
}

TEST(FieldScripts, UnknownFieldsAndEventsAreRefused) {
  cos::Document doc = text_field("");
  struct Case {
    std::string_view field;
    std::string_view event;
    std::string message;
  };
  // Event names are matched with their case, so "Format" is refused although "format" is known.
  // The last row has both a wrong field and a wrong event; its message shows that the field is
  // looked up first.
  const Case cases[] = {
      {"t", "Format", "unknown field event Format (keystroke, format, validate, calculate, mouse_up)"},
      {"t", "blur", "unknown field event blur (keystroke, format, validate, calculate, mouse_up)"},
      {"nobody", "Format", "there is no field named \"nobody\""},
  };
  for (const Case& c : cases) {
    const auto refused = set_field_script(doc, c.field, c.event, "x");
    ASSERT_FALSE(refused.has_value()) << c.event;
    EXPECT_EQ(refused.error().fmt(), c.message);
  }
  // A refused call leaves no empty /AA behind.
  EXPECT_FALSE(dictionary_at(doc, 10).contains("AA"));
}

// A catalog (1 0 R) whose /Names holds `names`, with the test's objects.
cos::Document with_names(std::string_view names, std::vector<Obj> objects = {}) {
  // Without names the /Names key is left out altogether, since a key with no value would break the
  // catalog's pairing of keys and values.
  return form_document(names.empty() ? "" : fmt::format("/Names {}", names), {""}, std::move(objects));
}

// Reduces the scripts to plain pairs, so a whole listing can be compared in one step.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<DocumentScript>& scripts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const DocumentScript& s : scripts) out.emplace_back(s.name, s.script);
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DocumentScripts, TheNameTreeIsListedInOrder) {
  struct Case {
    std::string_view name;
    std::string_view names;
    Pairs scripts;
  };
  // In the sorted case the name a occurs twice and both scripts are kept, y from object 20 before
  // the inline z. The odd-item case drops the name key /n, the entry k without /JS and the last
  // key with no partner, which leaves s. For 22 0 R the path is 22, 23, then the array 27 for a,
  // node 24 for k1 and its kid 25 for k2; object 26 is a string and adds nothing.
  const Case cases[] = {
      {"no /Names", "", {}},
      {"no JavaScript tree", "<< /Dests << >> >>", {}},
      {"sorted by name, then by script",
       "<< /JavaScript << /Names [(b) << /JS (2) >> (a) << /S /JavaScript /JS (z) >> (a) 20 0 R] >> >>",
       {{"a", "y"}, {"a", "z"}, {"b", "2"}}},
      {"pairs without a string key or a script are skipped; an odd item is ignored",
       "<< /JavaScript << /Names [/n << /JS (1) >> (k) << /S /JavaScript >> (s) << /JS 21 0 R >> (odd)] >> "
       ">>",
       {{"s", "from a stream"}}},
      {"kids, an indirect tree and indirect /Names", "22 0 R", {{"a", "y"}, {"k1", "1"}, {"k2", "2"}}},
      {"kids that refer back to an ancestor are read once",
       "<< /JavaScript 24 0 R >>",
       {{"k1", "1"}, {"k2", "2"}}},
  };
  for (const Case& c : cases) {
    // The same objects go into each document; a case reads just those its /Names leads to. Nodes
    // 24 and 25 list each other and themselves as kids, so without remembering visited nodes k1
    // and k2 would be listed again and again.
    cos::Document doc = with_names(c.names, {{20, "<< /JS (y) >>"},
                                             {22, "<< /JavaScript 23 0 R >>"},
                                             {23, "<< /Kids [24 0 R 26 0 R] /Names 27 0 R >>"},
                                             {24, "<< /Kids [25 0 R 24 0 R] /Names [(k1) << /JS (1) >>] >>"},
                                             {25, "<< /Kids [24 0 R 25 0 R] /Names [(k2) << /JS (2) >>] >>"},
                                             {26, "(not a node)"},
                                             {27, "[(a) 20 0 R]"}});
    // Object 21 is a compressed stream, so the script text has to be decoded before it can be
    // listed.
    doc.set_object(
        21, 0, cos::Object::stream(cos::Stream::flate(cos::Dictionary(), cos::as_bytes("from a stream"))));
    EXPECT_EQ(pairs_of(document_scripts(doc)), c.scripts) << c.name;
  }
  // A script stored as UTF-16BE text in a stream is listed as its text.
  cos::Document utf16 = with_names("<< /JavaScript << /Names [(u) << /S /JavaScript /JS 21 0 R >>] >> >>");
  // After the byte order mark FE FF come four two-byte units, which read as "f();".
  utf16.set_object(
      21, 0,
      cos::Object::stream(cos::Stream::flate(
          cos::Dictionary(), cos::Bytes{0xFE, 0xFF, 0x00, 'f', 0x00, '(', 0x00, ')', 0x00, ';'})));
  EXPECT_EQ(pairs_of(document_scripts(utf16)), (Pairs{{"u", "f();"}}));
  // Without a /Root reference there is no tree to read.
  cos::Document no_root = with_names("<< /JavaScript << /Names [(a) << /JS (1) >>] >> >>");
  // The objects stay in the document; clearing the trailer just takes away the way to the catalog.
  no_root.trailer = cos::Dictionary();
  EXPECT_TRUE(document_scripts(no_root).empty());
}

// A tree whose root (20 0 R) has `count` kids, each a leaf with one script
// named by its number ("s00001" ...).
cos::Document wide_tree(std::size_t count) {
  cos::Document doc = with_names("<< /JavaScript 20 0 R >>");
  cos::Array kids;
  for (std::size_t i = 0; i < count; ++i) {
    // Kid numbers start at 100 to stay clear of the root, object 20, and of the catalog, object 1.
    const auto number = static_cast<std::uint32_t>(100 + i);
    kids.push_back(cos::Object::reference(number, 0));
    // Padding to five digits makes the sorted order of the names equal the order of the kids,
    // which the limit test relies on when it looks at the first and last script.
    doc.set_object(number, 0, parse(fmt::format("<< /Names [(s{:05}) << /JS (x) >>] >>", i)));
  }
  cos::Dictionary root;
  root.set("Kids", cos::Object::array(std::move(kids)));
  doc.set_object(20, 0, cos::Object::dictionary(std::move(root)));
  return doc;
}

TEST(DocumentScripts, TheWalkStopsAfterItsNodeLimit) {
  // The root takes one step; the kids are taken last first, so the first
  // kids are the ones left out.
  const std::size_t count = kMaxScriptTreeNodes + 50;
  // With L as the limit there are L + 50 kids, and the root plus L - 1 of them are visited. Kids 0
  // to 50 are left out, so the list starts at s00051, which is count - L + 1, and ends with the
  // last kid.
  const std::vector<DocumentScript> scripts = document_scripts(wide_tree(count));
  ASSERT_EQ(scripts.size(), kMaxScriptTreeNodes - 1);
  EXPECT_EQ(scripts.front().name, fmt::format("s{:05}", count - kMaxScriptTreeNodes + 1));
  EXPECT_EQ(scripts.back().name, fmt::format("s{:05}", count - 1));

  // One root and limit - 1 kids make exactly the limit, so here nothing is left out.
  EXPECT_EQ(document_scripts(wide_tree(kMaxScriptTreeNodes - 1)).size(), kMaxScriptTreeNodes - 1);
}

TEST(DocumentScripts, KidsSharingOneArrayAreEachReadOnce) {
  // Every node's /Kids is the same array of every node: a damaged tree that
  // would put count² items on the walk's stack.
  const std::size_t count = 3000;
  // The nodes are objects 100 to 3099, and the first of them doubles as the root.
  cos::Document doc = with_names("<< /JavaScript 100 0 R >>");
  cos::Array all;
  for (std::size_t i = 0; i < count; ++i)
    all.push_back(cos::Object::reference(static_cast<std::uint32_t>(100 + i), 0));
  // Object 99 is the single array that the nodes share as /Kids. Followed from each node, it would
  // queue 3000 times 3000, or nine million, items.
  doc.set_object(99, 0, cos::Object::array(std::move(all)));
  for (std::size_t i = 0; i < count; ++i) {
    doc.set_object(static_cast<std::uint32_t>(100 + i), 0,
                   parse(fmt::format("<< /Kids 99 0 R /Names [(s{:05}) << /JS (x) >>] >>", i)));
  }
  // Expecting the full count also requires that 3000 nodes fit within kMaxScriptTreeNodes; a lower
  // limit would cut this list short.
  EXPECT_EQ(document_scripts(doc).size(), count);
}

TEST(DocumentScripts, SettingKeepsTheNamesSorted) {
  // The tree starts out of order, b before a, and the action of b is a separate object.
  cos::Document doc =
      with_names("<< /JavaScript << /Names [(b) 20 0 R (a) << /JS (old a) >>] /Limits [(a) (b)] >> >>",
                 {{20, "<< /S /JavaScript /JS (old b) >>"}});
  ASSERT_TRUE(set_document_script(doc, "b", "new b").has_value());
  EXPECT_EQ(pairs_of(document_scripts(doc)), (Pairs{{"a", "old a"}, {"b", "new b"}}));
  const cos::Dictionary catalog = dictionary_at(doc, 1);
  // The pointers taken from here on lead into the catalog copy, which shows the state after this
  // first change and not the later ones.
  const cos::Dictionary* names = catalog.get("Names")->as_dictionary();
  ASSERT_NE(names, nullptr);
  const cos::Dictionary* tree = names->get("JavaScript")->as_dictionary();
  ASSERT_NE(tree, nullptr);
  // /Limits goes when the names are rewritten, so it cannot disagree with them.
  EXPECT_FALSE(tree->contains("Limits"));
  const cos::Array& items = *tree->get("Names")->as_array();
  // Two pairs laid out flat: the keys at 0 and 2, their actions at 1 and 3.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(written(items[0]), "(a)");
  EXPECT_EQ(written(items[2]), "(b)");
  // A script is replaced by pointing its pair at another action, not by changing object 20.
  EXPECT_NE(written(items[3]), "20 0 R");
  // The old action stays in the file, unreferenced.
  const cos::Object old_b = parse("20 0 R");
  EXPECT_EQ(script_at(doc, &old_b), "old b");

  ASSERT_TRUE(set_document_script(doc, "a", std::nullopt).has_value());
  EXPECT_EQ(pairs_of(document_scripts(doc)), (Pairs{{"b", "new b"}}));
  // Removing a name that is not there counts as success.
  ASSERT_TRUE(set_document_script(doc, "missing", std::nullopt).has_value());
  ASSERT_TRUE(set_document_script(doc, "b", std::nullopt).has_value());
  // Unlike a field's /AA, an emptied name tree stays in the catalog, with an empty /Names array.
  EXPECT_EQ(written(dictionary_at(doc, 1).get("Names")), "<</JavaScript <</Names []>>>>");
}

TEST(DocumentScripts, SettingCreatesTheTreeAndKeepsOtherKeys) {
  cos::Document doc = with_names("");
  ASSERT_TRUE(set_document_script(doc, "init", "var x = 1;").has_value());
  const cos::Dictionary catalog = dictionary_at(doc, 1);
  const cos::Dictionary* tree = catalog.get("Names")->as_dictionary()->get("JavaScript")->as_dictionary();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->size(), 1u);
  const cos::Array& items = *tree->get("Names")->as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(script_at(doc, &items[1]), "var x = 1;");
  EXPECT_TRUE(items[1].as_reference());

  // A key that is no string stays and sorts first; an indirect /Names
  // becomes direct and keeps its other trees.
  cos::Document odd = with_names(
      "20 0 R", {{20, "<< /Dests 21 0 R /JavaScript << /Names [(z) << /JS (1) >> 5 << /JS (2) >>] >> >>"}});
  // The key 5 is a number and can't be the name of a script, yet rewriting the array has to carry
  // its pair along.
  ASSERT_TRUE(set_document_script(odd, "m", "3").has_value());
  const cos::Dictionary odd_catalog = dictionary_at(odd, 1);
  const cos::Dictionary* names = odd_catalog.get("Names")->as_dictionary();
  ASSERT_NE(names, nullptr);
  // No object 21 was put into this document, so the entry must be copied as a reference and not
  // resolved.
  EXPECT_EQ(written(names->get("Dests")), "21 0 R");
  const cos::Array& kept = *names->get("JavaScript")->as_dictionary()->get("Names")->as_array();
  // Three pairs, so the keys are at 0, 2 and 4.
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(written(kept[0]), "5");
  EXPECT_EQ(written(kept[2]), "(m)");
  EXPECT_EQ(written(kept[4]), "(z)");
}

TEST(DocumentScripts, SettingIsRefusedWhereTheTreeCannotBeWritten) {
  cos::Document kids =
      with_names("<< /JavaScript << /Kids [20 0 R] >> >>", {{20, "<< /Names [(a) << /JS (1) >>] >>"}});
  // Taken before the call and compared as a whole afterwards, to show that a refusal changes
  // nothing in the catalog.
  const cos::Dictionary before = dictionary_at(kids, 1);
  // The name a exists in the kid, but a tree with /Kids is refused even for a plain replacement.
  const auto refused = set_document_script(kids, "a", "2");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(),
            "the document's JavaScript name tree has kids; edit it with a full editor");
  EXPECT_EQ(dictionary_at(kids, 1), before);

  cos::Document no_root = with_names("");
  no_root.trailer = cos::Dictionary();
  // Without /Root there is no catalog to write to, which is reported as the no_fields error.
  EXPECT_EQ(set_document_script(no_root, "a", "1").error(), FormError::no_fields());

  cos::Document not_dict = with_names("");
  not_dict.set_object(1, 0, parse("[1 2]"));
  // Object 1 is the catalog, here replaced by an array; the error names the object that has the
  // wrong type.
  EXPECT_EQ(set_document_script(not_dict, "a", "1").error().fmt(), "object 1 0 R is not a dictionary");
}

}  // namespace
}  // namespace vexa::forms
