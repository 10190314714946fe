/*
 * Checks the JSON form of bookmarks and the tools that list, export, import and copy a PDF
 * outline. Parsing and exporting are first tested on plain trees, without a document. The tool
 * tests then open PDFs in a session and address them by number in the order of opening, the first
 * being 1. A small hand-written outline serves as the source and plain documents receive it, so
 * the tests can follow one tree out of a file, through JSON, and into another document. Refused
 * calls must leave the documents with no undo step and no unsaved change.
 */
#include "automation/documents/bookmark_io.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/documents/bookmark_json.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Three pages with an outline: "Intro" (page 1, XYZ 72 720, open) holding
// "Part A" (page 2, Fit) and "Part B" (page 3, FitH 500, red, bold), then
// "End" (page 3, Fit).
std::string outlined_pdf() {
  // A place in this list fixes an object's number: the catalog is 1, the pages node 2, the outline
  // 3, its items 4 to 7, the pages 8 to 10, the font 11 and the page contents 12 to 14. References
  // are written as plain numbers, so inserting or moving an entry means renumbering them. The
  // outline's /Count is 4 because Intro is open and its two children count as visible beside Intro
  // and End.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
      "<< /Type /Pages /Kids [8 0 R 9 0 R 10 0 R] /Count 3 >>",
      "<< /Type /Outlines /First 4 0 R /Last 7 0 R /Count 4 >>",
      "<< /Title (Intro) /Parent 3 0 R /Next 7 0 R /First 5 0 R /Last 6 0 R /Count 2 "
      "/Dest [8 0 R /XYZ 72 720 null] >>",
      "<< /Title (Part A) /Parent 4 0 R /Next 6 0 R /Dest [9 0 R /Fit] >>",
      "<< /Title (Part B) /Parent 4 0 R /Prev 5 0 R /Dest [10 0 R /FitH 500] /C [1 0 0] /F 2 >>",
      "<< /Title (End) /Parent 3 0 R /Prev 4 0 R /Dest [10 0 R /Fit] >>",
  };
  // These become objects 8 to 10, and each points ahead to its content stream, 12 to 14.
  for (int page = 0; page < 3; ++page) {
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 11 0 R >> >> "
        "/Contents {} 0 R >>",
        12 + page));
  }
  // Must be added between the pages and the contents to become object 11, which the pages name as
  // /F1.
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int page = 1; page <= 3; ++page) {
    objects.push_back(testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td (Page {}) Tj ET", page)));
  }
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// A node nested `levels` deep (the top node is level 1).
json nested(int levels) {
  // Built from the inside out: each round wraps the node so far in a parent, so the loop runs
  // levels - 1 times.
  json node{{"title", "leaf"}};
  for (int level = 1; level < levels; ++level) node = json{{"title", "level"}, {"children", {node}}};
  // The parser takes a list of bookmarks, even for a single top node.
  return json::array({node});
}

// Gives success and failure the same form, a string, so that one table can hold both.
std::string parse_outcome(const json& list) {
  auto parsed = bookmark_io::parse_bookmarks(list);
  return parsed ? std::string("ok") : parsed.error().fmt();
}

TEST(BookmarkJson, ParsingChecksEveryNodeAndNamesTheFirstBadOne) {
  struct Case {
    json list;
    std::string outcome;
  };
  // Messages name a bookmark by its 1-based positions from the top: [2, 1] is the first child of
  // the second bookmark. Keys and view types are matched by exact case, so "Title" and "fit" are
  // refused. A null page reads like an absent one, and null view values are accepted for XYZ but
  // not for FitR. With 34 levels the message names the node at level 33, whose path is 33 ones,
  // because its children would go too deep.
  const std::vector<Case> cases = {
      {"A", "bookmarks: children must be a list of bookmarks"},
      {json::array(), "ok"},
      {{{{"page", 1}}}, "bookmark [1]: needs a title"},
      {{3}, "bookmark [1]: must be an object"},
      {{{{"title", "A"}, {"page", 0}}}, "bookmark [1]: page must be 1 or more"},
      {{{{"title", "A"}, {"page", 2.5}}}, "bookmark [1]: page must be 1 or more"},
      {{{{"title", "A"}, {"page", nullptr}}}, "ok"},
      {{{{"title", "A"}, {"Title", "B"}}},
       "bookmark [1]: unknown key \"Title\" (a bookmark has title, page, view, color, bold, italic, open, "
       "children)"},
      {{{{"title", "A"}, {"a\"b\n", "B"}}},
       "bookmark [1]: unknown key \"a\\\"b\\n\" (a bookmark has title, page, view, color, bold, italic, open, "
       "children)"},
      {{{{"title", "A"}, {"color", {1, 0}}}}, "bookmark [1]: color must be [r, g, b], each from 0 to 1"},
      {{{{"title", "A"}, {"color", {1, 0, 2}}}}, "bookmark [1]: color must be [r, g, b], each from 0 to 1"},
      {{{{"title", "A"}, {"open", "yes"}}}, "bookmark [1]: open must be true or false"},
      {{{{"title", "A"}}, {{"title", "B"}, {"children", {{{"title", "C"}, {"bold", 1}}}}}},
       "bookmark [2, 1]: bold must be true or false"},
      {{{{"title", "A"}, {"children", "x"}}}, "bookmark [1]: children must be a list of bookmarks"},
      {{{{"title", "A"}, {"view", {{"type", "XYZ"}, {"values", {0, 792}}}}}},
       "bookmark [1]: a XYZ view takes 3 values (numbers, or null to keep the reader's)"},
      {{{{"title", "A"}, {"view", {{"type", "XYZ"}, {"values", {0, 792, nullptr}}}}}}, "ok"},
      {{{{"title", "A"}, {"view", {{"type", "FitR"}, {"values", {0, 0, nullptr, 100}}}}}},
       "bookmark [1]: a FitR view needs all four values: left, bottom, right, top"},
      {{{{"title", "A"}, {"view", {{"type", "fit"}}}}},
       "bookmark [1]: view type must be XYZ (3 values: left, top, zoom), Fit, FitB (none), FitH, FitV, "
       "FitBH, "
       "FitBV (1) or FitR (4)"},
      {{{{"title", "A"}, {"view", {{"values", json::array()}}}}},
       "bookmark [1]: view needs a type such as XYZ or Fit"},
      {{{{"title", "A"}, {"view", {{"type", "Fit"}, {"values", {1, 2, 3, 4, 5}}}}}},
       "bookmark [1]: view values must be a list of at most 4 numbers or nulls"},
      {nested(33), "ok"},
      {nested(34), fmt::format("bookmark [{}]: bookmarks may nest at most 33 levels deep",
                               fmt::join(std::vector<int>(33, 1), ", "))},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_outcome(c.list), c.outcome) << c.list.dump();

  // The count runs over the whole import: one node past the limit is
  // refused, however the nodes are spread.
  std::size_t count = 99'999;
  // One bookmark on top of 99,999 makes exactly 100,000, which is still allowed.
  EXPECT_TRUE(bookmark_io::parse_bookmarks(json{{{"title", "t"}}}, {}, count).has_value());
  // Set again so that this call also starts one below the limit: "t" is number 100,000 and its
  // child "u" is one too many.
  count = 99'999;
  EXPECT_EQ(test_support::outcome_text(bookmark_io::parse_bookmarks(
                json{{{"title", "t"}, {"children", {{{"title", "u"}}}}}}, {}, count)),
            "at most 100000 bookmarks can be imported at once");
}

TEST(BookmarkJson, ExportWritesDefaultsAndOnlyTheSetMembers) {
  // No document is involved here, so the leaf "B" keeps the default open state. Passing through a
  // real outline turns a leaf's state to closed, as a later test shows.
  auto nodes = bookmark_io::parse_bookmarks(
      json{{{"title", "A"}, {"children", {{{"title", "B"}, {"page", 2}, {"italic", true}}}}}});
  ASSERT_TRUE(nodes.has_value());
  // The open state and page are written even when the input left them out, the page as null. View,
  // colour, bold, italic and children appear when they are set.
  EXPECT_EQ(bookmark_io::export_nodes(*nodes),
            (json{{{"title", "A"},
                   {"open", true},
                   {"page", nullptr},
                   {"children", {{{"title", "B"}, {"open", true}, {"page", 2}, {"italic", true}}}}}}));
}

class BookmarkIoTest : public test_support::ToolSessionTest {};

TEST_F(BookmarkIoTest, ListsPagesOfTheOutlineAsNestedTrees) {
  open("outlined.pdf", outlined_pdf());
  // The limit counts bookmarks through the whole tree, parents before their children, not
  // top-level entries. Two of them are Intro and Part A, so the answer holds one tree with one
  // child.
  const json first = call_json(session, "bookmark_list", {{"doc", 1}, {"limit", 2}});
  // The offset to pass for the following page; it is null once the outline is exhausted.
  EXPECT_EQ(first["next"], 2);
  EXPECT_EQ(first["truncated"], false);
  ASSERT_EQ(first["bookmarks"].size(), 1u);
  const json& intro = first["bookmarks"][0];
  EXPECT_EQ(intro["title"], "Intro");
  EXPECT_EQ(intro["path"], json({1}));
  EXPECT_EQ(intro["open"], true);
  // The listing measures from the top of the page: the file's 720 on a page 792 high becomes 792 -
  // 720 = 72. The export keeps the file's own 720.
  EXPECT_EQ(intro["destination"], (json{{"fit", "XYZ"}, {"left", 72}, {"top", 72}, {"zoom", nullptr}}));
  ASSERT_EQ(intro["children"].size(), 1u);
  EXPECT_EQ(intro["children"][0]["path"], json({1, 1}));

  // The second page starts inside Intro: Part B stands at the top of it.
  const json second = call_json(session, "bookmark_list", {{"doc", 1}, {"offset", 2}, {"limit", 2}});
  EXPECT_EQ(second["next"], nullptr);
  // Part B keeps its place in the outline but its parent was on the previous page, so it is listed
  // beside End.
  ASSERT_EQ(second["bookmarks"].size(), 2u);
  EXPECT_EQ(second["bookmarks"][0]["title"], "Part B");
  EXPECT_EQ(second["bookmarks"][0]["bold"], true);
  EXPECT_EQ(second["bookmarks"][0]["color"], json({1, 0, 0}));
  EXPECT_EQ(second["bookmarks"][1]["title"], "End");
  EXPECT_EQ(second["bookmarks"][1]["page"], 3);
}

// The listing shows the outline as the editing tools read and write it:
// titles without the white space and NULs around them, colours within 0..1
// (black, the default, left out), the same as bookmark_export answers.
TEST_F(BookmarkIoTest, ListsTheOutlineAsTheEditingToolsReadIt) {
  struct Case {
    std::string title;   // as written in the file
    std::string colour;  // the /C entry, or none
    std::string listed_title;
    json listed_colour;  // null: none listed
  };
  // The doubled backslash leaves \000 in the PDF, an octal escape for a NUL in a literal string.
  // The colour [2 -1 0.5] is expected to be clamped component by component to [1, 0, 0.5].
  const std::vector<Case> cases = {
      {"(  Spaced out  )", "", "Spaced out", nullptr},
      {"(Tail\\000\\000 )", "", "Tail", nullptr},
      {"(Bright)", "/C [2 -1 0.5]", "Bright", json({1, 0, 0.5})},
      {"(Black)", "/C [0 0 0]", "Black", nullptr},
      {"(Plain)", "/C [0.25 0.5 1]", "Plain", json({0.25, 0.5, 1})},
  };
  // The items follow these four objects, so they start at number 5, and the last one is 4 plus the
  // number of cases.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      fmt::format("<< /Type /Outlines /First 5 0 R /Last {} 0 R /Count {} >>", 4 + cases.size(),
                  cases.size()),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::size_t number = 5 + i;
    // The items form a doubly linked list: the first has no /Prev and the last no /Next. The
    // second item is object 6, with /Next 7 and /Prev 5.
    std::string links = i + 1 < cases.size() ? fmt::format("/Next {} 0 R ", number + 1) : "";
    if (i > 0) links += fmt::format("/Prev {} 0 R ", number - 1);
    objects.push_back(fmt::format("<< /Title {} /Parent 3 0 R {}/Dest [4 0 R /Fit] {} >>", cases[i].title,
                                  links, cases[i].colour));
  }
  open("styled.pdf", testing::assemble_pdf(objects, "/Root 1 0 R "));
  const json listed = call_json(session, "bookmark_list", {{"doc", 1}});
  const json exported = call_json(session, "bookmark_export", {{"doc", 1}});
  // The loop below indexes both lists by case, so their sizes have to be settled first.
  ASSERT_EQ(listed["bookmarks"].size(), cases.size()) << listed.dump();
  ASSERT_EQ(exported["bookmarks"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    const json& bookmark = listed["bookmarks"][i];
    EXPECT_EQ(bookmark["title"], cases[i].listed_title);
    // An absent colour reads as null here, so one comparison covers both a listed colour and a
    // missing one.
    EXPECT_EQ(bookmark.value("color", json(nullptr)), cases[i].listed_colour);
    EXPECT_EQ(bookmark["title"], exported["bookmarks"][i]["title"]);
    EXPECT_EQ(bookmark.value("color", json(nullptr)), exported["bookmarks"][i].value("color", json(nullptr)));
  }
}

TEST_F(BookmarkIoTest, RefusedArgumentsChangeNothing) {
  // Opened first, this is document 1 in the cases below; the plain one without an outline is
  // document 2.
  open("outlined.pdf", outlined_pdf());
  open("plain.pdf", test_support::pages_pdf(2));
  folder.write("array.json", "[]");
  folder.write("broken.json", "{\"bookmarks\": [");
  // The first bookmark is good and the second is not, so an import that added bookmarks while
  // still reading would leave a trace in the document.
  folder.write("bad.json", R"({"bookmarks": [{"title": "fine", "page": 1}, {"title": "bad", "page": 0}]})");
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // A position of 0 is refused as malformed, whereas [3] is well formed but leads nowhere in an
  // outline with two top-level bookmarks. Options that exclude each other are refused as a pair:
  // bookmarks with file, and replace with a parent.
  const std::vector<Case> cases = {
      {"bookmark_list", {{"doc", 1}, {"offset", -1}}, "offset must be 0 or more"},
      {"bookmark_list", {{"doc", 1}, {"limit", 0}}, "limit must be from 1 to 1000"},
      {"bookmark_list", {{"doc", 1}, {"limit", 1001}}, "limit must be from 1 to 1000"},
      {"bookmark_export", {{"doc", 1}, {"path", {3}}}, "there is no bookmark at [3]"},
      {"bookmark_export", {{"doc", 1}, {"path", {0}}}, "path must be 1-based positions"},
      {"bookmark_export", {{"doc", 7}}, "no open document with id 7 (see doc_list)"},
      {"bookmark_import", {{"doc", 2}}, "give either bookmarks or file"},
      {"bookmark_import",
       {{"doc", 2}, {"bookmarks", {{{"title", "A"}}}}, {"file", "x.json"}},
       "give either bookmarks or file"},
      {"bookmark_import", {{"doc", 2}, {"file", 3}}, "file must be a string"},
      {"bookmark_import",
       {{"doc", 2}, {"file", "array.json"}},
       "not a bookmark file: it has no \"bookmarks\" list"},
      {"bookmark_import", {{"doc", 2}, {"file", "bad.json"}}, "bookmark [2]: page must be 1 or more"},
      {"bookmark_import",
       {{"doc", 2}, {"bookmarks", {{{"title", "A"}}}}, {"position", "1"}},
       "position must be an integer"},
      {"bookmark_import",
       {{"doc", 2}, {"bookmarks", {{{"title", "A"}}}}, {"replace", 1}},
       "replace must be true or false"},
      {"bookmark_import",
       {{"doc", 2}, {"bookmarks", {{{"title", "A"}}}}, {"replace", true}, {"parent", {1}}},
       "replace applies to the whole outline: leave the parent out"},
      {"bookmark_copy",
       {{"doc", 2}, {"from", 5}},
       "document 5 is not open, or its bookmarks can't be read for editing"},
      {"bookmark_copy", {{"doc", 2}, {"from", 1}, {"path", {1, 9}}}, "there is no bookmark at [1, 9]"},
      // A parent that leads nowhere is named as given, 1-based.
      {"bookmark_import",
       {{"doc", 1}, {"bookmarks", {{{"title", "A"}}}}, {"parent", {3, 2}}},
       "there is no bookmark at [3, 2]"},
      {"bookmark_import", {{"doc", 2}, {"bookmarks", {{{"title", "A"}}}}, {"parent", {1}}}, "there is no bookmark at [1]"},
      {"bookmark_copy", {{"doc", 2}, {"from", 1}, {"parent", {7}}}, "there is no bookmark at [7]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // The bookmark file goes nowhere outside the allowed folder.
  EXPECT_EQ(call_error(session, "bookmark_export", {{"doc", 1}, {"out", "../escape.json"}}),
            "../escape.json is outside the allowed directory " + folder.path().string());
  // Just the start is compared, since the rest of the message depends on the parse error.
  EXPECT_TRUE(call_error(session, "bookmark_import", {{"doc", 2}, {"file", "broken.json"}})
                  .starts_with("not a bookmark file: "));
  // An empty list is valid to the parser, as the parsing test shows, so this refusal comes from
  // the import itself.
  EXPECT_EQ(test_support::outcome_text(
                bookmark_io::bookmark_import(session, {{"doc", 2}, {"bookmarks", json::array()}})),
            "there are no bookmarks to add");
  // Checked once after all the refusals, for both documents: a single call that had changed
  // something would show here.
  for (std::uint64_t id : {1, 2}) {
    EXPECT_TRUE(session.find(id)->undo_stack.empty());
    EXPECT_FALSE(session.find(id)->dirty);
  }
}

TEST_F(BookmarkIoTest, ExportedFileImportsIntoACopyAsTheSameTree) {
  open("outlined.pdf", outlined_pdf());
  // Three pages, as many as the source has, so each destination finds its page and the import has
  // nothing to report as unmapped.
  open("copy.pdf", test_support::pages_pdf(3));
  const json exported = call_json(session, "bookmark_export", {{"doc", 1}, {"out", "out/marks.json"}});
  ASSERT_TRUE(exported.is_object());
  EXPECT_EQ(exported["path"], (folder.path() / "out/marks.json").string());
  EXPECT_EQ(exported["truncated"], false);
  ASSERT_EQ(exported["bookmarks"].size(), 2u);
  // These are the coordinates as written in the file, measured from the bottom of the page, so
  // they can be imported again without conversion.
  EXPECT_EQ(exported["bookmarks"][0]["view"], (json{{"type", "XYZ"}, {"values", {72, 720, nullptr}}}));

  std::ifstream written(folder.path() / "out/marks.json");
  // The empty braces make a default-constructed iterator, which marks the end of the stream.
  const json file = json::parse(std::string(std::istreambuf_iterator<char>(written), {}));
  // The file holds the bookmarks alone; path and truncated belong to the tool's answer.
  EXPECT_EQ(file, (json{{"bookmarks", exported["bookmarks"]}}));

  const json imported =
      call_json(session, "bookmark_import", {{"doc", 2}, {"file", "out/marks.json"}, {"replace", true}});
  EXPECT_EQ(imported["unmapped"], json::array());
  EXPECT_EQ(imported["truncated"], false);
  EXPECT_EQ(imported["undo"], "Import bookmarks");
  // Exporting the receiving document again compares the trees whole, with titles, views, colours
  // and open states.
  EXPECT_EQ(call_json(session, "bookmark_export", {{"doc", 2}})["bookmarks"], exported["bookmarks"]);
}

// A bookmark is open when its outline item has a positive /Count, which an
// item with children gets from its open state and a leaf never has: an
// imported leaf exports as closed whatever it was imported with, and a
// parent keeps its state (absent reading as open).
TEST_F(BookmarkIoTest, OnlyBookmarksWithChildrenExportAsOpen) {
  open("plain.pdf", test_support::pages_pdf(2));
  const json child = {{"title", "child"}, {"page", 2}};
  // Leaves and parents are given different open states, so the result shows which of them the
  // outline can keep.
  const json imported = json::array({
      {{"title", "leaf"}, {"page", 1}},
      {{"title", "open leaf"}, {"page", 1}, {"open", true}},
      {{"title", "closed leaf"}, {"page", 1}, {"open", false}},
      {{"title", "parent"}, {"page", 1}, {"children", {child}}},
      {{"title", "closed parent"}, {"page", 1}, {"open", false}, {"children", {child}}},
  });
  call_json(session, "bookmark_import", {{"doc", 1}, {"bookmarks", imported}});
  const json exported = call_json(session, "bookmark_export", {{"doc", 1}})["bookmarks"];
  std::vector<std::string> seen;
  for (const json& node : exported) {
    seen.push_back(fmt::format("{}: {}", node["title"].get<std::string>(), node["open"].get<bool>()));
    // Looking one level down is enough, as the imported tree is two levels deep. A bookmark
    // without children gives an empty list here.
    for (const json& kid : node.value("children", json::array()))
      seen.push_back(fmt::format("  {}: {}", kid["title"].get<std::string>(), kid["open"].get<bool>()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"leaf: false", "open leaf: false", "closed leaf: false",
                                            "parent: true", "  child: false", "closed parent: false",
                                            "  child: false"}));
}

TEST_F(BookmarkIoTest, CopyKeepsBookmarksPastTheLastPageWithoutADestination) {
  open("outlined.pdf", outlined_pdf());
  open("short.pdf", test_support::pages_pdf(1));
  const json copied = call_json(session, "bookmark_copy", {{"doc", 2}, {"from", 1}});
  // The target has one page, so Intro on page 1 keeps its destination, while Part A, Part B and
  // End point to pages 2 and 3 and lose theirs. They are listed by path, and they are still
  // copied.
  EXPECT_EQ(copied["unmapped"], json({{1, 1}, {1, 2}, {2}}));
  EXPECT_EQ(copied["truncated"], false);
  const json listed = call_json(session, "bookmark_list", {{"doc", 2}});
  ASSERT_EQ(listed["bookmarks"].size(), 2u);
  EXPECT_EQ(listed["bookmarks"][0]["page"], 1);
  // End is present in the target, with no page to go to.
  EXPECT_EQ(listed["bookmarks"][1]["page"], nullptr);

  // One subtree, placed first among the top level.
  const json subtree =
      call_json(session, "bookmark_copy", {{"doc", 2}, {"from", 1}, {"path", {1, 2}}, {"position", 1}});
  // The path tells where the bookmark now stands in the target, first at the top level, and not
  // its place [1, 2] in the source.
  EXPECT_EQ(subtree["unmapped"], json({{1}}));
  EXPECT_EQ(call_json(session, "bookmark_list", {{"doc", 2}})["bookmarks"][0]["title"], "Part B");
}

}  // namespace
}  // namespace vexa::automation
