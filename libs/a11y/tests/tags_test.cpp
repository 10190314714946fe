/*
 * Tests reading and editing a PDF's tag tree. The reading half compares the listed tags, figure
 * boxes and marked content with the fixture's known tree and with small trees built to loop or
 * nest too deeply. The editing half is driven by tables: each case gets a fresh document, one
 * edit, and either an expected error or a check that reads the changed document back. Those checks
 * go through the listing functions or look at the raw objects and page content, so a change has to
 * agree in the tree, the parent tree and the page.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "a11y/tags.hpp"
#include "tag_fixture.hpp"

namespace vexa::a11y {
namespace {

using namespace testing_tags;

struct Listed {
  std::uint32_t object;
  std::string type;
  std::optional<std::uint32_t> parent;
  std::uint32_t depth;
  std::optional<std::uint64_t> page;
};

std::vector<Listed> listed(const cos::Document& doc) {
  std::vector<Listed> out;
  for (const TagInfo& tag : list_tags(doc)) {
    out.push_back({tag.id.number, tag.type, tag.parent ? std::optional(tag.parent->number) : std::nullopt,
                   tag.depth, tag.page});
  }
  return out;
}

// The count is asserted first because the loop indexes both lists. A failed assertion leaves just
// this helper, so a caller with more cases goes on to the next; the name tells them apart in the
// output.
void expect_listed(const cos::Document& doc, const std::vector<Listed>& expected, const std::string& name) {
  const auto got = listed(doc);
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].object, expected[i].object) << name << " #" << i;
    EXPECT_EQ(got[i].type, expected[i].type) << name << " #" << i;
    EXPECT_EQ(got[i].parent, expected[i].parent) << name << " #" << i;
    EXPECT_EQ(got[i].depth, expected[i].depth) << name << " #" << i;
    EXPECT_EQ(got[i].page, expected[i].page) << name << " #" << i;
  }
}

// The columns are object, type, parent, depth and page, with pages counted from zero. 12 is
// written as Para and 13 as Pic in the file, so P and Figure here prove the role map was used. The
// inline Div has no object number and so no row.
const std::vector<Listed> kBaseListing = {
    {11, "Document", std::nullopt, 0, 0}, {12, "P", 11, 1, 0},    {13, "Figure", 11, 1, 0},
    {14, "Sect", 11, 1, 1},               {15, "Span", 14, 2, 1}, {16, "Figure", 14, 2, 1},
};

TEST(ListTags, WalksTheTreeInDocumentOrder) {
  const cos::Document doc = tagged_document();
  // Inline Div is walked through (15's parent is 14, at depth 2); types go
  // through the role map; 11 and 14 take the page of their first content.
  expect_listed(doc, kBaseListing, "base");
  const auto tags = list_tags(doc);
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags[1].title, "Greeting");
  EXPECT_EQ(tags[1].language, "en");
  EXPECT_EQ(tags[2].alternate_text, "A chart");
  EXPECT_EQ(tags[0].title, std::nullopt);
}

TEST(ListTags, BoundsCyclesSharedKidsLoopsAndDepth) {
  struct Case {
    std::string name;
    std::vector<fx::Obj> tree;  // 10 is the root
    std::vector<Listed> expected;
  };
  // In the cycle case 12 is reached through 11 before the root's own reference to it, so its one
  // row has parent 11. Chain leads into the Loop1 and Loop2 circle and never settles on a type, so
  // both tags keep the name in their /S. In the last case the object reference, the bare MCID 5
  // and the two strings give no rows, and with no /Pg the P has no page.
  const std::vector<Case> cases = {
      {"no tree", {}, {}},
      {"cycles and shared kids listed once",
       {{10, "<< /K [11 0 R 11 0 R 12 0 R] >>"},
        {11, "<< /S /Sect /K [12 0 R 11 0 R 10 0 R] >>"},
        {12, "<< /S /P /Pg 4 0 R /K [0 12 0 R 11 0 R] >>"}},
       {{11, "Sect", std::nullopt, 0, 0}, {12, "P", 11, 1, 0}}},
      {"role-map loop keeps the written type",
       {{10, "<< /K 11 0 R /RoleMap << /Loop1 /Loop2 /Loop2 /Loop1 /Chain /Loop1 >> >>"},
        {11, "<< /S /Chain /K 12 0 R >>"},
        {12, "<< /S /Loop2 >>"}},
       {{11, "Chain", std::nullopt, 0, std::nullopt}, {12, "Loop2", 11, 1, std::nullopt}}},
      {"kids that are not elements",
       {{10, "<< /K [11 0 R (text) 12 0 R] >>"},
        {11, "<< /S /P /K [<< /Type /OBJR /Obj 4 0 R >> 5] >>"},
        {12, "(not a dictionary)"}},
       {{11, "P", std::nullopt, 0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    std::vector<fx::Obj> objects{
        {1, c.tree.empty() ? "<< /Type /Catalog /Pages 2 0 R >>"
                           : "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}};
    objects.insert(objects.end(), c.tree.begin(), c.tree.end());
    auto doc = cos::Document::open(fx::file(objects, "/Root 1 0 R"));
    ASSERT_TRUE(doc) << c.name;
    expect_listed(*doc, c.expected, c.name);
  }
}

TEST(ListTags, AbsurdDepthEndsTheBranch) {
  std::vector<fx::Obj> objects{{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
                               {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                               {10, "<< /K 11 0 R >>"}};
  constexpr std::uint32_t kChain = 2000;
  for (std::uint32_t i = 0; i < kChain; ++i) {
    // Links each element to the next: 11 holds 12, 12 holds 13, and so on, until 2010 holds the P
    // added after the loop as 2011.
    objects.push_back({11 + i, fmt::format("<< /S /Div /K {} 0 R >>", 12 + i)});
  }
  objects.push_back({11 + kChain, "<< /S /P >>"});
  auto doc = cos::Document::open(fx::file(objects, "/Root 1 0 R"));
  ASSERT_TRUE(doc);
  const auto tags = list_tags(*doc);
  ASSERT_FALSE(tags.empty());
  EXPECT_LT(tags.size(), std::size_t{kChain});
  // Each element has one kid, so every tag is one deeper than the one before it and the last depth
  // is the count less one. This shows that the cut falls at the deep end and leaves no gap above
  // it.
  EXPECT_EQ(tags.back().depth + 1, tags.size());
}

TEST(ListFigures, GivesAltPageAndTheBoxOfWhatIsDrawn) {
  const cos::Document doc = tagged_document();
  const auto figures = list_figures(doc);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].figure, 13u);
  EXPECT_EQ(figures[0].page, 0u);
  EXPECT_EQ(figures[0].alternate_text, "A chart");
  // The matrix 100 0 0 50 72 500 scales the unit square to 100 by 50 and moves its corner to 72
  // 500, so the far corner is 172 550.
  EXPECT_EQ(figures[0].box, (UserBox{72, 500, 172, 550}));  // the image's unit square
  EXPECT_EQ(figures[1].figure, 16u);
  EXPECT_EQ(figures[1].page, 1u);
  EXPECT_EQ(figures[1].alternate_text, std::nullopt);
  EXPECT_EQ(figures[1].box, (UserBox{200, 200, 300, 250}));  // the stroked path

  // Text under a figure: from the pen position over the advance, between
  // the font's descent and ascent; a figure drawing nothing has no box.
  FixtureOptions text;
  text.page2 = "/Figure <</MCID 1>> BDC BT /F1 10 Tf 100 100 Td (AB) Tj ET EMC";
  text.extra_kids = "30 0 R";
  text.extra_objects = {{30, "<< /S /Figure /P 11 0 R /Pg 5 0 R /K 9 >>"}};
  const auto with_text = list_figures(tagged_document(text));
  ASSERT_EQ(with_text.size(), 3u);
  ASSERT_TRUE(with_text[1].box);
  EXPECT_NEAR(with_text[1].box->x0, 100, 1e-9);
  // A and B are each 667/1000 of the font size wide in Helvetica, so at size 10 each advances 6.67
  // and the box ends at 113.34.
  EXPECT_NEAR(with_text[1].box->x1, 100 + 2 * 6.67, 1e-6);
  EXPECT_LT(with_text[1].box->y0, 100);
  EXPECT_GT(with_text[1].box->y1, 105);
  EXPECT_EQ(with_text[2].figure, 30u);
  EXPECT_EQ(with_text[2].box, std::nullopt);

  // A form XObject: its /BBox through its /Matrix and the current matrix.
  FixtureOptions form;
  form.page2 = "/Figure <</MCID 1>> BDC q 2 0 0 2 10 10 cm /Fm1 Do Q EMC";
  // A page's own /Resources replace the inherited ones as a whole, so the shared font and image
  // are not available on this page. The content above draws nothing but /Fm1.
  form.page2_entries = "/Resources << /XObject << /Fm1 30 0 R >> >>";
  form.extra_objects = {{30, stream_object("0 0 20 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 10] "
                                                             "/Matrix [1 0 0 1 5 0]")}};
  const auto with_form = list_figures(tagged_document(form));
  ASSERT_EQ(with_form.size(), 2u);
  // The form's /Matrix moves its box from 0 0 20 10 to 5 0 25 10. The page matrix then doubles it
  // and adds 10, which gives 20 10 60 30.
  EXPECT_EQ(with_form[1].box, (UserBox{20, 10, 60, 30}));
}

TEST(TagContentItems, ListsTheTagsOwnMarkedContent) {
  const cos::Document doc = tagged_document();
  struct Case {
    std::uint32_t tag;
    std::vector<ContentItem> items;
  };
  // Each item is a zero-based page, an MCID and the text drawn under it. 12 and 15 both have MCID
  // 0 but on different pages, so the page must be part of the lookup.
  const std::vector<Case> cases = {
      {12, {{0, 0, "Hello"}}},
      {15, {{1, 0, "World"}}},
      {11, {}},  // only child tags
      {14, {}},  // content under the inline Div belongs to 15
  };
  for (const Case& c : cases) {
    auto items = tag_content_items(doc, id(c.tag));
    ASSERT_TRUE(items) << c.tag;
    EXPECT_EQ(*items, c.items) << c.tag;
  }
  auto font = tag_content_items(doc, id(3));
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error().kind(), TagEditError::Kind::NotATag);
  FixtureOptions untagged;
  untagged.tagged = false;
  auto none = tag_content_items(tagged_document(untagged), id(12));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "the document has no tags");
}

// ---------------------------------------------------------------------------
// Edits

using Edit = std::function<TagResult<void>(cos::Document&)>;

// Cases are written as positional lists, so the order of the fields matters: one that needs its
// own fixture but no check passes {} for the check.
struct EditCase {
  std::string name;
  Edit edit;
  // The error text, or empty for success.
  std::string error;
  // Checks the document after a successful edit.
  std::function<void(const cos::Document&)> check = {};
  FixtureOptions fixture = {};
};

// Builds a new document for each case, so no edit sees the result of another. The snapshot is
// taken before the edit, and an edit that reports an error must leave the document equal to it. An
// unexpected outcome ends the function, and the cases after it in the table are not run.
void run_edit_cases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    cos::Document doc = tagged_document(c.fixture);
    const cos::Snapshot before = doc.snapshot();
    auto result = c.edit(doc);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().text();
      if (c.check) c.check(doc);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text(), c.error) << c.name;
      EXPECT_TRUE(doc.matches_snapshot(before)) << c.name << ": a failed edit changed the document";
    }
  }
}

std::string raw_string(const cos::Document& doc, std::uint32_t object, std::string_view key) {
  const auto dict = doc.resolve_dictionary(*doc.get_object(object, 0));
  if (!dict || !dict->get(key) || !dict->get(key)->as_string()) return "<none>";
  return dict->get(key)->as_string()->bytes;
}

// Lists just the kids given by reference, whether /K is one reference or an array. MCIDs and
// inline dictionaries are skipped, so 14 reads as 16 alone although its /K also holds the inline
// Div.
std::vector<std::uint32_t> kid_numbers(const cos::Document& doc, std::uint32_t object) {
  std::vector<std::uint32_t> out;
  const auto dict = doc.resolve_dictionary(*doc.get_object(object, 0));
  if (!dict || !dict->get("K")) return out;
  const cos::Object& k = *dict->get("K");
  if (auto ref = k.as_reference()) out.push_back(ref->number);
  if (const cos::Array* items = k.as_array()) {
    for (const cos::Object& item : *items) {
      if (auto ref = item.as_reference()) out.push_back(ref->number);
    }
  }
  return out;
}

// The pointer leads into the given list, so the list must outlive it. It is null when the tag is
// not listed.
const TagInfo* find_tag(const std::vector<TagInfo>& tags, std::uint32_t object) {
  for (const TagInfo& tag : tags) {
    if (tag.id.number == object) return &tag;
  }
  return nullptr;
}

TEST(TagEdits, AlternateText) {
  // An empty text and no text both remove the /Alt key. The limit counts bytes and is inclusive:
  // 65536 is accepted and 65537 refused. The font, object 3, gets the same message as a tag of
  // another type, because this edit names figures and not tags in its error. Figure 0 in the
  // listing is 13 and figure 1 is 16.
  run_edit_cases({
      {"set", [](cos::Document& d) { return set_alt_text(d, id(13), "A new chart"); }, "",
       [](const cos::Document& d) { EXPECT_EQ(list_figures(d)[0].alternate_text, "A new chart"); }},
      {"PDFDocEncoding", [](cos::Document& d) { return set_alt_text(d, id(16), "Caf\u00e9 \u20ac \u2022"); }, "",
       [](const cos::Document& d) {
         // PDFDocEncoding puts the euro sign at A0 and the bullet at 80, so these bytes would be
         // wrong in Latin-1 or UTF-8.
         EXPECT_EQ(raw_string(d, 16, "Alt"), "Caf\xE9 \xA0 \x80");
         EXPECT_EQ(list_figures(d)[1].alternate_text, "Caf\u00e9 \u20ac \u2022");
       }},
      {"UTF-16 when PDFDocEncoding has no code",
       [](cos::Document& d) { return set_alt_text(d, id(16), "\u65e5\u672c \U0001F600"); }, "",
       [](const cos::Document& d) {
         // FE FF is the big-endian byte order mark, and 65 E5 is the first character, U+65E5. The
         // read-back below also covers a character outside the basic plane, which UTF-16 stores as
         // two units.
         EXPECT_EQ(raw_string(d, 16, "Alt").substr(0, 4), std::string("\xFE\xFF\x65\xE5", 4));
         EXPECT_EQ(list_figures(d)[1].alternate_text, "\u65e5\u672c \U0001F600");
       }},
      {"no text removes", [](cos::Document& d) { return set_alt_text(d, id(13), std::nullopt); }, "",
       [](const cos::Document& d) { EXPECT_EQ(list_figures(d)[0].alternate_text, std::nullopt); }},
      {"empty text removes", [](cos::Document& d) { return set_alt_text(d, id(13), ""); }, "",
       [](const cos::Document& d) { EXPECT_EQ(raw_string(d, 13, "Alt"), "<none>"); }},
      {"not a figure", [](cos::Document& d) { return set_alt_text(d, id(12), "x"); }, "object 12 is not a figure"},
      {"not a tag", [](cos::Document& d) { return set_alt_text(d, id(3), "x"); }, "object 3 is not a figure"},
      {"too long", [](cos::Document& d) { return set_alt_text(d, id(13), std::string(65537, 'a')); },
       "tag property text is too long (maximum 65536 bytes)"},
      {"longest", [](cos::Document& d) { return set_alt_text(d, id(13), std::string(65536, 'a')); }, ""},
  });
}

TEST(TagEdits, Moves) {
  // Captures its arguments by value, because the returned edit runs later, inside run_edit_cases.
  auto move = [](std::uint32_t tag, std::uint32_t anchor, Placement placement) -> Edit {
    return [=](cos::Document& d) { return move_tag(d, id(tag), id(anchor), placement); };
  };
  const std::string not_siblings =
      "both tags must be distinct, reachable, direct children of the same structure parent";
  // The kids of 11 start as 12, 13, 14, and each case begins from that order again. A move that
  // would change nothing is an error and not a silent success. 15 and 16 are both listed with
  // parent 14, but 15 really sits in the /K of the inline Div, so they are not direct siblings and
  // can't be reordered against each other.
  run_edit_cases({
      {"before", move(14, 12, Placement::Before), "",
       [](const cos::Document& d) {
         EXPECT_EQ(kid_numbers(d, 11), (std::vector<std::uint32_t>{14, 12, 13}));
         // Entry 0 is the Document tag, so entry 1 is its first kid.
         EXPECT_EQ(list_tags(d)[1].id.number, 14u);  // listed in the new order
       }},
      {"after", move(12, 13, Placement::After), "",
       [](const cos::Document& d) { EXPECT_EQ(kid_numbers(d, 11), (std::vector<std::uint32_t>{13, 12, 14})); }},
      {"last", move(12, 14, Placement::After), "",
       [](const cos::Document& d) { EXPECT_EQ(kid_numbers(d, 11), (std::vector<std::uint32_t>{13, 14, 12})); }},
      {"already before", move(12, 13, Placement::Before), "the tag is already at the requested position"},
      {"already after", move(13, 12, Placement::After), "the tag is already at the requested position"},
      {"different parents", move(15, 12, Placement::Before), not_siblings},
      {"parent through an inline element", move(15, 16, Placement::Before), not_siblings},
      {"same tag", move(12, 12, Placement::Before), not_siblings},
      {"not a tag", move(3, 12, Placement::Before), not_siblings},
  });
  FixtureOptions untagged;
  untagged.tagged = false;
  run_edit_cases({{"no tags", move(12, 13, Placement::Before), "the document has no tags", {}, untagged}});
}

TEST(TagEdits, Properties) {
  // The edit keeps its own copy of the value and makes the view when it runs, so the view points
  // at a string that is still alive.
  auto set = [](std::uint32_t tag, TagProperty property, std::optional<std::string> value) -> Edit {
    return [=](cos::Document& d) {
      return set_tag_properties(d, id(tag), property,
                                value ? std::optional<std::string_view>(*value) : std::nullopt);
    };
  };
  auto tag_of = [](const cos::Document& d, std::uint32_t object) {
    const auto tags = list_tags(d);
    const TagInfo* tag = find_tag(tags, object);
    EXPECT_TRUE(tag);
    return tag ? *tag : TagInfo{};
  };
  const std::string bad_type =
      "a type must be a nonempty PDF name of letters, digits, colon, period, underscore or hyphen";
  // Setting a type writes the name as given, and the role map applies when it is read: Pic on 16
  // is listed as Figure. Clearing works for a title or a language, but a type can't be cleared, so
  // no value and an empty one give the same error. /Alt is accepted on a paragraph here, while
  // set_alt_text refuses anything but a figure. Scope values must match in letter case.
  run_edit_cases({
      {"type", set(12, TagProperty::Type, "H1"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 12).type, "H1"); }},
      {"type through the role map", set(16, TagProperty::Type, "Pic"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 16).type, "Figure"); }},
      {"type with punctuation", set(12, TagProperty::Type, "my:Type-1.x_y"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 12).type, "my:Type-1.x_y"); }},
      {"type with a space", set(12, TagProperty::Type, "Two words"), bad_type},
      {"type with a slash", set(12, TagProperty::Type, "/P"), bad_type},
      {"empty type", set(12, TagProperty::Type, ""), bad_type},
      {"no type", set(12, TagProperty::Type, std::nullopt), bad_type},
      {"title cleared", set(12, TagProperty::Title, std::nullopt), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 12).title, std::nullopt); }},
      {"title", set(14, TagProperty::Title, "Part one"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 14).title, "Part one"); }},
      {"actual text", set(15, TagProperty::ActualText, "Welt"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 15).actual_text, "Welt"); }},
      {"alternate text on any tag", set(12, TagProperty::AlternateText, "Hi"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 12).alternate_text, "Hi"); }},
      {"language cleared by empty", set(12, TagProperty::Language, ""), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 12).language, std::nullopt); }},
      {"summary", set(14, TagProperty::Summary, "Sales by year"), "",
       [&](const cos::Document& d) { EXPECT_EQ(tag_of(d, 14).summary, "Sales by year"); }},
      {"scope", set(15, TagProperty::Scope, "Column"), "",
       [&](const cos::Document& d) {
         EXPECT_EQ(tag_of(d, 15).scope, "Column");
         // Summary and scope are both table attributes, so this makes sure that writing one does
         // not bring the other into being.
         EXPECT_EQ(tag_of(d, 15).summary, std::nullopt);
       }},
      {"scope Row", set(15, TagProperty::Scope, "Row"), ""},
      {"scope Both", set(15, TagProperty::Scope, "Both"), ""},
      {"scope lower case", set(15, TagProperty::Scope, "row"), "a scope must be Row, Column or Both"},
      {"scope other", set(15, TagProperty::Scope, "Col"), "a scope must be Row, Column or Both"},
      {"too long", set(12, TagProperty::Title, std::string(65537, 'x')),
       "tag property text is too long (maximum 65536 bytes)"},
      {"longest", set(12, TagProperty::Title, std::string(65536, 'x')), ""},
      {"not a tag", set(3, TagProperty::Title, "x"), "object 3 0 is not a reachable structure tag"},
  });
}

TEST(TagEdits, TableAttributesKeepOtherAttributesAndShareNothing) {
  FixtureOptions o;
  o.extra_kids = "30 0 R 31 0 R";
  // 30 and 31 both refer to attribute object 32. In the array of 30, the 1 after that reference is
  // its revision number and belongs to it, so the two have to be removed together.
  o.extra_objects = {
      {30, "<< /S /Table /P 11 0 R /A [<< /O /Layout /Placement /Block >> 32 0 R 1] >>"},
      {31, "<< /S /Table /P 11 0 R /A 32 0 R >>"},
      {32, "<< /O /Table /Summary (Old) >>"},
  };
  cos::Document doc = tagged_document(o);
  // The edit must give 30 an attribute of its own. Writing the new summary into object 32 would
  // change 31 as well.
  ASSERT_TRUE(set_tag_properties(doc, id(30), TagProperty::Summary, "New"));
  auto tags = list_tags(doc);
  EXPECT_EQ(find_tag(tags, 30)->summary, "New");
  EXPECT_EQ(find_tag(tags, 31)->summary, "Old");  // the shared attribute object is unchanged
  ASSERT_TRUE(set_tag_properties(doc, id(30), TagProperty::Summary, std::nullopt));
  // A listing is a copy made at the time of the call, so it has to be taken again after each edit.
  tags = list_tags(doc);
  EXPECT_EQ(find_tag(tags, 30)->summary, std::nullopt);
  const auto dict = doc.resolve_dictionary(*doc.get_object(30, 0));
  ASSERT_TRUE(dict && dict->get("A"));
  // The emptied Table attribute left with its revision number; Layout stays.
  const cos::Object& a = *dict->get("A");
  ASSERT_TRUE(a.as_array());
  ASSERT_EQ(a.as_array()->size(), 1u);
  EXPECT_EQ((*a.as_array())[0].as_dictionary()->get_name("O"), std::optional<std::string_view>("Layout"));
}

TEST(TagEdits, Artifacts) {
  auto artifact = [](std::uint32_t tag) -> Edit {
    return [=](cos::Document& d) { return mark_tag_artifact(d, id(tag)); };
  };
  auto decorative = [](std::uint32_t tag) -> Edit {
    return [=](cos::Document& d) { return mark_figure_decorative(d, id(tag)); };
  };
  // An entry that is not a reference reads as null, so the result shows both which slots were
  // emptied and that the others kept their places.
  auto parent_tree_array = [](const cos::Document& d, std::uint32_t object) {
    std::vector<std::string> out;
    const cos::ObjectPtr value = d.get_object(object, 0);
    if (const cos::Array* items = value->as_array()) {
      for (const cos::Object& item : *items) {
        out.push_back(item.as_reference() ? fmt::format("{}", item.as_reference()->number) : "null");
      }
    }
    return out;
  };
  FixtureOptions refusals;
  // These kids are added to the Document tag, and each leads to a different refusal. 31 is refused
  // for having no page before its MCID 5 is looked for, while 32 has a page and fails at that
  // later step.
  refusals.extra_kids = "30 0 R 31 0 R 32 0 R 33 0 R 34 0 R";
  refusals.extra_objects = {
      {30, "<< /S /P /P 11 0 R >>"},                                  // no marked content
      {31, "<< /S /P /P 11 0 R /K 5 >>"},                             // no page
      {32, "<< /S /P /P 11 0 R /Pg 4 0 R /K 7 >>"},                   // not drawn
      {33, "<< /S /P /P 11 0 R /K << /Type /MCR /Pg 4 0 R /MCID 0 /Stm 8 0 R >> >>"},
      {34, "<< /S /P /P 11 0 R /K [<< /S /Span /K 0 >>] >>"},         // an inline child element
  };
  FixtureOptions looping;  // the parent tree's kids lead back to its root
  // Object 23 still holds the right entries for both pages, so the refusal is due to the loop from
  // 20 to 22 and back. These objects follow the fixture's own, and the case relies on this second
  // object 20 taking the place of the first.
  looping.extra_objects = {{20, "<< /Kids [22 0 R] >>"},
                           {22, "<< /Kids [20 0 R 23 0 R] >>"},
                           {23, "<< /Limits [0 1] /Nums [0 [12 0 R 13 0 R] 1 21 0 R] >>"}};
  FixtureOptions shared;  // both pages draw stream 6
  shared.page2_contents = "6 0 R";
  run_edit_cases({
      {"leaf tag", artifact(15), "",
       [&](const cos::Document& d) {
         EXPECT_EQ(find_tag(list_tags(d), 15), nullptr);
         EXPECT_EQ(kid_numbers(d, 14), std::vector<std::uint32_t>{16});
         // The slot is set to null and not removed, because the position in the array is the MCID.
         // Dropping it would move 16 from slot 1 to slot 0 and break its link to MCID 1.
         EXPECT_EQ(parent_tree_array(d, 21), (std::vector<std::string>{"null", "16"}));
         const std::string content = page_content_text(d, 5);
         EXPECT_NE(content.find("/Artifact BMC"), std::string::npos) << content;
         // The drawing stays on the page, but its marked content now opens as an artifact without
         // an MCID. The figure's sequence after it must keep its own number.
         EXPECT_EQ(content.find("/MCID 0"), std::string::npos) << content;
         EXPECT_NE(content.find("/MCID 1"), std::string::npos) << content;
         // The figure after it is still found and drawn where it was.
         EXPECT_EQ(list_figures(d)[1].box, (UserBox{200, 200, 300, 250}));
       }},
      {"top-level leaf", artifact(12), "",
       [&](const cos::Document& d) {
         EXPECT_EQ(kid_numbers(d, 11), (std::vector<std::uint32_t>{13, 14}));
         const auto tree = d.resolve_dictionary(*d.get_object(20, 0));
         // The array alternates keys and values, so entry 0 is the key 0 and entry 1 is the array
         // for page 1. That array is written inline here, while page 2's is object 21, so the two
         // artifact cases cover both forms.
         const cos::Array& nums = *tree->get("Nums")->as_array();
         EXPECT_TRUE(nums[1].as_array() && (*nums[1].as_array())[0].is_null());
         // Page 2 uses MCID 0 too. The numbers belong to their own page, so the edit must not
         // rewrite the same number elsewhere.
         EXPECT_EQ(page_content_text(d, 5), kPage2);  // the other page is untouched
       }},
      {"decorative figure", decorative(13), "",
       [&](const cos::Document& d) {
         const auto figures = list_figures(d);
         ASSERT_EQ(figures.size(), 1u);
         EXPECT_EQ(figures[0].figure, 16u);
         EXPECT_EQ(page_content_text(d, 4).find("/Figure"), std::string::npos);
       }},
      {"decorative needs a figure", decorative(12), "object 12 is not a figure"},
      {"element kids", artifact(11), "the tag has child structure elements; mark a leaf tag instead"},
      {"kids through an inline element", artifact(14),
       "the tag has child structure elements; mark a leaf tag instead"},
      {"inline child element", artifact(34), "the tag has child structure elements; mark a leaf tag instead",
       {}, refusals},
      {"no marked content", artifact(30), "the tag has no direct marked content", {}, refusals},
      {"no page", artifact(31), "the tag has no page", {}, refusals},
      {"not on its page", artifact(32), "the tag's marked content was not found on its page", {}, refusals},
      {"in a form XObject", artifact(33),
       "the tag's marked content is drawn in a form XObject, which this edit can't change", {}, refusals},
      {"not a tag", artifact(3), "object 3 0 is not a reachable structure tag"},
      {"looping parent tree", artifact(12), "couldn't update the parent tree: the parent tree refers to itself", {},
       looping},
      {"parent tree below kids", artifact(15), "",
       [&](const cos::Document& d) { EXPECT_EQ(parent_tree_array(d, 21), (std::vector<std::string>{"null", "16"})); },
       [] {
         // Puts the entries one level down, under /Kids, where the edit has to follow the kids to
         // reach object 21. The lambda is called on the spot, because the fixture is built in two
         // steps inside the case list.
         FixtureOptions o;
         o.extra_objects = {{20, "<< /Kids [22 0 R] >>"},
                            {22, "<< /Limits [0 1] /Nums [0 [12 0 R 13 0 R] 1 21 0 R] >>"}};
         return o;
       }()},
      {"shared content stream", artifact(12), "",
       [&](const cos::Document& d) {
         // Page 1 gets a stream of its own; page 2 still draws the original.
         EXPECT_EQ(page_content_text(d, 5), kPage1);
         EXPECT_NE(page_content_text(d, 4).find("/Artifact BMC"), std::string::npos);
       },
       shared},
  });
}

}  // namespace
}  // namespace vexa::a11y
