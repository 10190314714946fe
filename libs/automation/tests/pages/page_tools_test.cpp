/*
 * Exercises the tools that rotate, delete, move, reverse, duplicate, insert and number pages, and
 * the undo history they write to. Pages are recognised by width, so a list of widths shows order,
 * count and quarter turns at once. Refusals run against one shared document that must stay as it
 * was, while each successful case gets a newly opened one. The last test is a single sequence of
 * edits, undos and redos in which every step relies on the one before.
 */
#include "automation/pages/page_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Five pages told apart by their widths: portrait, landscape, square,
// portrait, landscape.
const std::vector<std::pair<int, int>> FIVE = {{101, 200}, {300, 102}, {103, 103}, {104, 200}, {400, 105}};

class PageToolsTest : public test_support::ToolSessionTest {
 protected:
  // Every call opens another document in the session, so tests that open more than one must use
  // the returned id.
  std::uint64_t open_five() { return open("five.pdf", test_support::sized_pages(FIVE)); }
};

TEST_F(PageToolsTest, RefusedArgumentsChangeNothing) {
  open_five();
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Page 3 is square and so does not count as landscape, and pages 1 and 3 are both odd: each
  // filter is valid but leaves nothing to rotate. Positions for to and at run from 1 to 6, one
  // past the last page, so that pages can go at the end.
  const std::vector<Case> cases = {
      {"page_rotate", {{"degrees", 45}}, "degrees must be a multiple of 90"},
      {"page_rotate", {{"degrees", "90"}}, "degrees must be an integer"},
      {"page_rotate", {{"degrees", 90}, {"subset", "third"}}, "unknown subset third (all, even, odd)"},
      {"page_rotate",
       {{"degrees", 90}, {"orientation", "square"}},
       "unknown orientation square (all, landscape, portrait)"},
      {"page_rotate", {{"degrees", 90}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {"page_rotate", {{"degrees", 90}, {"pages", {6}}}, "page 6 is out of range: the document has 5 pages"},
      {"page_rotate", {{"degrees", 90}, {"pages", json::array()}}, "pages must list at least one page"},
      {"page_rotate",
       {{"degrees", 90}, {"pages", {3}}, {"orientation", "landscape"}},
       "no pages match the filters"},
      {"page_rotate", {{"degrees", 90}, {"pages", {1, 3}}, {"subset", "even"}}, "no pages match the filters"},
      {"page_delete", json::object(), "page_delete: missing argument pages"},
      {"page_delete", {{"doc", 9}, {"pages", {1}}}, "no open document with id 9 (see doc_list)"},
      {"page_delete", {{"doc", -1}, {"pages", {1}}}, "doc must be positive"},
      {"page_move", {{"pages", {1}}, {"to", 0}}, "to must be between 1 and 6 (the document has 5 pages)"},
      {"page_move", {{"pages", {1}}, {"to", "2"}}, "to must be an integer"},
      {"page_reverse", {{"pages", {2, 9}}}, "page 9 is out of range: the document has 5 pages"},
      {"page_duplicate",
       {{"pages", {1}}, {"at", 7}},
       "at must be between 1 and 6 (the document has 5 pages)"},
      {"page_insert_blank", {{"at", 0}}, "at must be between 1 and 6 (the document has 5 pages)"},
      {"page_insert_blank",
       {{"at", 1}, {"width", 0.5}},
       "width and height must be between 1 and 14400 points"},
      {"page_insert_blank",
       {{"at", 1}, {"height", 14400.5}},
       "width and height must be between 1 and 14400 points"},
      {"page_insert_blank", {{"at", 1}, {"height", "tall"}}, "height must be a number"},
      {"page_number", {{"from", 3}, {"to", 2}}, "from and to must satisfy 1 \u2264 from \u2264 to \u2264 5"},
      {"page_number", {{"from", 0}, {"to", 2}}, "from and to must satisfy 1 \u2264 from \u2264 to \u2264 5"},
      {"page_number", {{"from", 1}, {"to", 6}}, "from and to must satisfy 1 \u2264 from \u2264 to \u2264 5"},
      {"page_number", {{"from", 1}, {"to", 1}, {"style", "roman"}}, "unknown style roman"},
      {"page_number", {{"from", 1}, {"to", 1}, {"prefix", 3}}, "prefix must be a string"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    // The two cases about bad ids bring their own doc, which must not be overwritten. The rest use
    // document 1, the one opened above.
    if (!arguments.contains("doc")) arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // A direct call without `at` (the dispatcher's own check comes first
  // through call_tool).
  EXPECT_EQ(test_support::outcome_text(pages::page_insert_blank(session, json{{"doc", 1}})),
            "missing argument at");
  const engine::OpenDocument& document = *session.find(1);
  EXPECT_TRUE(document.undo_stack.empty());
  EXPECT_FALSE(document.dirty);
  // The order and sizes are compared too, since a change made without an undo step would pass the
  // two checks above.
  EXPECT_EQ(widths(1), (std::vector<float>{101, 300, 103, 104, 400}));
}

TEST_F(PageToolsTest, EachToolChangesThePagesAsAsked) {
  struct Case {
    std::string_view tool;
    json arguments;
    std::vector<float> widths;  // after the change
    std::string label;          // of the undo step
    // Keys that the answer holds besides the common ones. Left empty, the loop over it checks
    // nothing.
    json added = json::object();
  };
  // A quarter turn swaps the sides, so page 2 (300 × 102) becomes 102 wide. The portrait filter
  // rotates three pages, because the square page 3 counts as portrait. 450 degrees acts as 90, and
  // of pages 5 and 1 only the landscape page 5 turns. Move targets are positions before the move:
  // pages 1 and 2 to 6 end up last. Numbering leaves labels outside its range alone, a start of 0
  // gives I, and after z (26) come aa and bb.
  const std::vector<Case> cases = {
      {"page_rotate",
       {{"degrees", 90}, {"subset", "even"}},
       {101, 102, 103, 200, 400},
       "Rotate pages",
       {{"rotated", 2}}},
      {"page_rotate",
       {{"degrees", -90}, {"orientation", "portrait"}},
       {200, 300, 103, 200, 400},
       "Rotate pages",
       {{"rotated", 3}}},
      {"page_rotate",
       {{"degrees", 450}, {"pages", {5, 1}}, {"orientation", "landscape"}},
       {101, 300, 103, 104, 105},
       "Rotate page",
       {{"rotated", 1}}},
      {"page_delete", {{"pages", {2, 4}}}, {101, 103, 400}, "Delete pages"},
      {"page_move", {{"pages", {5}}, {"to", 1}}, {400, 101, 300, 103, 104}, "Move page"},
      {"page_move", {{"pages", {1, 2}}, {"to", 6}}, {103, 104, 400, 101, 300}, "Move pages"},
      {"page_reverse", json::object(), {400, 104, 103, 300, 101}, "Reverse pages"},
      {"page_reverse", {{"pages", {1, 3}}}, {103, 300, 101, 104, 400}, "Reverse pages"},
      {"page_duplicate", {{"pages", {2}}}, {101, 300, 300, 103, 104, 400}, "Duplicate page"},
      {"page_duplicate",
       {{"pages", {1, 3}}, {"at", 6}},
       {101, 300, 103, 104, 400, 101, 103},
       "Duplicate pages"},
      {"page_insert_blank", {{"at", 1}}, {101, 101, 300, 103, 104, 400}, "Insert blank page"},
      {"page_insert_blank", {{"at", 6}}, {101, 300, 103, 104, 400, 400}, "Insert blank page"},
      {"page_insert_blank",
       {{"at", 3}, {"width", 14400}, {"height", 600}},
       {101, 300, 14400, 103, 104, 400},
       "Insert blank page"},
      {"page_number",
       {{"from", 2}, {"to", 3}, {"style", "upper-roman"}, {"prefix", "A-"}, {"start", 0}},
       {101, 300, 103, 104, 400},
       "Number pages",
       {{"labels", {"1", "A-I", "A-II", "4", "5"}}}},
      {"page_number",
       {{"from", 1}, {"to", 5}, {"style", "lower-alpha"}, {"start", 26}},
       {101, 300, 103, 104, 400},
       "Number pages",
       {{"labels", {"z", "aa", "bb", "cc", "dd"}}}},
  };
  for (const Case& c : cases) {
    // A new document for each case keeps one case's change out of the next one's widths.
    const std::uint64_t id = open_five();
    json arguments = c.arguments;
    arguments["doc"] = id;
    const json answer = call_json(session, c.tool, arguments);
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.arguments.dump()));
    EXPECT_EQ(widths(id), c.widths);
    // The label is singular or plural by the pages really changed: two pages listed with one left
    // by the filter gives "Rotate page".
    EXPECT_EQ(answer.at("undo"), c.label);
    EXPECT_EQ(answer.at("pages"), c.widths.size());
    EXPECT_EQ(answer.at("dirty"), true);
    // Looks up just the expected extra keys, so other keys in the answer don't matter.
    for (const auto& [key, value] : c.added.items()) EXPECT_EQ(answer.at(key), value) << key;
  }
}

// Page 1 is 101 × 200 and shows as 200 × 101 once turned by 90 degrees. The blank page at 2 takes
// that shown size with rotation 0. Copying the unrotated sides would give 101 × 200, and copying
// the rotation as well would turn the page a second time.
TEST_F(PageToolsTest, BlankPageTakesTheDisplayedSizeOfItsNeighbour) {
  const std::uint64_t id = open_five();
  call_json(session, "page_rotate", json{{"doc", id}, {"degrees", 90}, {"pages", {1}}});
  call_json(session, "page_insert_blank", json{{"doc", id}, {"at", 2}});
  // Fetched after both edits, so the list is the one with the inserted page.
  const auto& pages = session.find(id)->pages();
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(pages[1].width, 200);
  EXPECT_EQ(pages[1].height, 101);
  EXPECT_EQ(pages[1].rotation, 0);
}

// Rotating, deleting and moving through the tools, then stepping back and
// forward through the history with edit_undo and edit_redo.
TEST_F(PageToolsTest, EditAndUndoThroughTools) {
  const std::uint64_t id = open_five();
  const json rotated = call_json(session, "page_rotate", json{{"doc", id}, {"degrees", 90}, {"pages", {1}}});
  EXPECT_EQ(rotated.at("rotated"), 1);
  // Removes the page 103 wide, leaving 200, 300, 104, 400.
  call_json(session, "page_delete", json{{"doc", id}, {"pages", {3}}});
  // Page numbers refer to the document as it is now: after the deletion, page 4 is the one 400
  // wide.
  const json moved = call_json(session, "page_move", json{{"doc", id}, {"pages", {4}}, {"to", 1}});
  EXPECT_EQ(moved.at("pages"), 4);
  EXPECT_EQ(moved.at("undo"), "Move page");
  EXPECT_EQ(moved.at("redo"), nullptr);
  EXPECT_EQ(widths(id), (std::vector<float>{400, 200, 300, 104}));
  // The rotation travels with its page, which the move pushed from index 0 to 1.
  EXPECT_EQ(session.find(id)->pages()[1].rotation, 90);

  // The answer to an undo holds the document's state under "document", where an edit's answer has
  // it at the top level.
  const json undone = call_json(session, "edit_undo", json{{"doc", id}});
  EXPECT_EQ(undone.at("undone"), "Move page");
  EXPECT_EQ(undone.at("document").at("undo"), "Delete page");
  EXPECT_EQ(undone.at("document").at("redo"), "Move page");
  EXPECT_EQ(widths(id), (std::vector<float>{200, 300, 104, 400}));
  EXPECT_EQ(call_json(session, "edit_undo", json{{"doc", id}}).at("undone"), "Delete page");
  EXPECT_EQ(call_json(session, "edit_undo", json{{"doc", id}}).at("undone"), "Rotate page");
  EXPECT_EQ(widths(id), (std::vector<float>{101, 300, 103, 104, 400}));
  EXPECT_EQ(session.find(id)->pages()[0].rotation, 0);
  // Three edits were made and three undone, so a fourth undo is an error and not a silent success.
  EXPECT_EQ(call_error(session, "edit_undo", json{{"doc", id}}), "nothing to undo");

  // Redo brings back the oldest undone edit first. The deletion is still undone, hence five pages.
  const json redone = call_json(session, "edit_redo", json{{"doc", id}});
  EXPECT_EQ(redone.at("redone"), "Rotate page");
  EXPECT_EQ(redone.at("document").at("pages"), 5);
  EXPECT_EQ(session.find(id)->pages()[0].rotation, 90);
  // A new edit empties the redo stack.
  call_json(session, "page_reverse", json{{"doc", id}});
  // The deletion and the move were still waiting to be redone before page_reverse, so this error
  // shows that both were dropped.
  EXPECT_EQ(call_error(session, "edit_redo", json{{"doc", id}}), "nothing to redo");
  EXPECT_EQ(call_error(session, "edit_undo", json{{"doc", 7}}), "no open document with id 7 (see doc_list)");
}

}  // namespace
}  // namespace vexa::automation
