/*
 * Drives the bookmark tools through a session and reads the outcome back from bookmark_list and
 * the undo stack. The fixture builds a small outline with bookmark_add itself, so tests start with
 * three undo steps already recorded. The table-driven tests compare the outline as a compact
 * string, and those that change it undo each change before the next row. The last tests look at
 * destinations and styles in the listing, including points given on rotated pages.
 */
#include "automation/documents/bookmark_tools.hpp"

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

class BookmarkToolsTest : public test_support::ToolSessionTest {
 protected:
  // A three-page document with the top-level bookmarks A (page 1), B (page
  // 2) and C (page 3).
  void SetUp() override {
    ToolSessionTest::SetUp();
    open("three.pdf", test_support::pages_pdf(3));
    // Page 1 gives 'A' + 1 - 1 = 'A' and page 3 gives 'C'. No position is passed, and the tests
    // rely on such bookmarks being appended at the end.
    for (int page = 1; page <= 3; ++page) {
      call_json(session, "bookmark_add",
                {{"doc", 1}, {"title", std::string(1, 'A' + page - 1)}, {"page", page}});
    }
  }
  // The titles of the outline, in outline order, as "A(B,C)".
  std::string outline() {
    const json listed = call_json(session, "bookmark_list", {{"doc", 1}});
    std::string out;
    // A lambda cannot name itself, so it receives itself as self in order to recurse into
    // children.
    auto write = [&](auto& self, const json& nodes) -> void {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) out += ",";
        out += nodes[i]["title"].get<std::string>();
        // The nodes are const, so operator[] cannot insert a missing key: this relies on the
        // listing giving each node a children array, empty for a leaf.
        if (!nodes[i]["children"].empty()) {
          out += "(";
          self(self, nodes[i]["children"]);
          out += ")";
        }
      }
    };
    write(write, listed["bookmarks"]);
    return out;
  }
  // Counts the steps of document 1, including the three that SetUp recorded; tests compare with
  // that base or with a count taken earlier.
  std::size_t undo_steps() { return session.find(1)->undo_stack.size(); }
};

TEST_F(BookmarkToolsTest, RefusedArgumentsChangeNothing) {
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // The rows leave out doc, which the loop fills in. Moving A under [4] shows why the parent must
  // be reported as given: with A taken out two bookmarks remain, yet the message still has to say
  // [4].
  const std::vector<Case> cases = {
      {"bookmark_add", {{"title", "X"}, {"page", 4}}, "page 4 is out of range: the document has 3 pages"},
      {"bookmark_add", {{"title", "X"}, {"page", 1}, {"parent", {0}}}, "parent must be 1-based positions"},
      {"bookmark_add",
       {{"title", "X"}, {"page", 1}, {"left", 2e6}},
       "left must be between -1000000 and 1000000 points"},
      {"bookmark_rename", {{"path", json::array()}, {"title", "X"}}, "path must not be empty"},
      // Paths that lead nowhere are shown as the caller wrote them, 1-based.
      {"bookmark_rename", {{"path", {9}}, {"title", "X"}}, "there is no bookmark at [9]"},
      {"bookmark_delete", {{"path", {1, 2}}}, "there is no bookmark at [1, 2]"},
      {"bookmark_move", {{"path", {1}}, {"parent", {1}}}, "a bookmark cannot be moved inside itself"},
      // A parent that leads nowhere too, as given: not renumbered 0-based, nor
      // shifted by the removal of the bookmark being moved.
      {"bookmark_add", {{"title", "X"}, {"page", 1}, {"parent", {4, 2}}}, "there is no bookmark at [4, 2]"},
      {"bookmark_add", {{"title", "X"}, {"page", 1}, {"parent", {1, 1}}}, "there is no bookmark at [1, 1]"},
      {"bookmark_move", {{"path", {1}}, {"parent", {5}}}, "there is no bookmark at [5]"},
      {"bookmark_move", {{"path", {1}}, {"parent", {4}}}, "there is no bookmark at [4]"},
      {"bookmark_set_page", {{"path", {1}}, {"page", 0}}, "page 0 is out of range: the document has 3 pages"},
      {"bookmark_set_style", {{"path", {1}}}, "give color, bold or italic"},
      {"bookmark_set_style", {{"path", {1}}, {"color", {1, 0}}}, "color must be [r, g, b], each from 0 to 1"},
      {"bookmark_set_style",
       {{"path", {1}}, {"color", {1, 0, 1.5}}},
       "color must be [r, g, b], each from 0 to 1"},
      {"bookmark_set_style", {{"path", {1}}, {"bold", "yes"}}, "bold must be true or false"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // Three is the number of additions made in SetUp, so a higher count would mean that a refused
  // call still recorded a step.
  EXPECT_EQ(undo_steps(), 3u);
  EXPECT_EQ(outline(), "A,B,C");
}

TEST_F(BookmarkToolsTest, EachToolChangesTheOutlineByOneStep) {
  struct Case {
    std::string_view tool;
    json arguments;
    std::string outline;  // after the change
    std::string label;
  };
  const std::vector<Case> cases = {
      {"bookmark_add", {{"title", "D"}, {"page", 1}, {"position", 0}}, "D,A,B,C", "Add bookmark"},
      {"bookmark_add", {{"title", "D"}, {"page", 1}, {"parent", {2}}}, "A,B(D),C", "Add bookmark"},
      {"bookmark_rename", {{"path", {2}}, {"title", "Z"}}, "A,Z,C", "Rename bookmark"},
      {"bookmark_delete", {{"path", {1}}}, "B,C", "Delete bookmark"},
      {"bookmark_move", {{"path", {3}}, {"parent", {1}}}, "A(C),B", "Move bookmark"},
      {"bookmark_move", {{"path", {3}}, {"position", 1}}, "C,A,B", "Move bookmark"},
  };
  // The rows share one document, so each expected outline assumes a start from A,B,C. The undo at
  // the end of an iteration restores that, and the check after it shows when a failed undo would
  // spoil the rows that follow.
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = 1;
    // For example, moving path [3] under parent [1] takes C from the top level and gives A(C),B;
    // one undo must bring back A,B,C.
    const json answer = call_json(session, c.tool, arguments);
    EXPECT_EQ(answer["undo"], c.label) << c.tool;
    EXPECT_EQ(outline(), c.outline) << c.tool << " " << c.arguments.dump();
    call_json(session, "edit_undo", {{"doc", 1}});
    EXPECT_EQ(outline(), "A,B,C");
  }
}

TEST_F(BookmarkToolsTest, DestinationAndStyleChangesShowInTheListing) {
  // Paths are 1-based while the listing is a 0-based JSON array, so path [1] is read back at index
  // 0, and path [2] below at index 1.
  call_json(session, "bookmark_set_page", {{"doc", 1}, {"path", {1}}, {"page", 3}});
  EXPECT_EQ(call_json(session, "bookmark_list", {{"doc", 1}})["bookmarks"][0]["page"], 3);

  // Colour and style together are one step.
  const std::size_t before = undo_steps();
  const json styled = call_json(session, "bookmark_set_style",
                                {{"doc", 1}, {"path", {2}}, {"color", {1, 0, 0}}, {"bold", true}});
  EXPECT_EQ(styled["undo"], "Style");
  EXPECT_EQ(undo_steps(), before + 1);
  const json node = call_json(session, "bookmark_list", {{"doc", 1}})["bookmarks"][1];
  EXPECT_EQ(node["color"], json({1, 0, 0}));
  EXPECT_EQ(node["bold"], true);
  // A flag that was not set is left out of the listing instead of being shown as false.
  EXPECT_FALSE(node.contains("italic"));
}

TEST_F(BookmarkToolsTest, AddedDestinationTakesTheDisplayedPoint) {
  call_json(session, "bookmark_add", {{"doc", 1}, {"title", "D"}, {"page", 2}, {"left", 10}, {"top", 100}});
  // The new bookmark follows A, B and C, so it is at index 3.
  const json node = call_json(session, "bookmark_list", {{"doc", 1}})["bookmarks"][3];
  EXPECT_EQ(node["destination"]["left"], 10);
  EXPECT_EQ(node["destination"]["top"], 100);
}

// One coordinate alone on a turned page stays the one given: the displayed
// left of a page turned a quarter is the page's own height.
TEST_F(BookmarkToolsTest, OneDisplayedCoordinateOnATurnedPage) {
  struct Case {
    int degrees;
    json point;  // the coordinates given
    json left, top;
  };
  // A null expectation means that the coordinate not given must be listed as null, not filled in
  // with a value worked out from the rotation. The last row gives both coordinates on a turned
  // page, and both must come back unchanged.
  const std::vector<Case> cases = {
      {0, {{"left", 100}}, 100, nullptr},    {0, {{"top", 100}}, nullptr, 100},
      {90, {{"left", 100}}, 100, nullptr},   {90, {{"top", 100}}, nullptr, 100},
      {180, {{"left", 100}}, 100, nullptr},  {180, {{"top", 100}}, nullptr, 100},
      {270, {{"left", 100}}, 100, nullptr},  {270, {{"top", 100}}, nullptr, 100},
      {90, {{"left", 10}, {"top", 100}}, 10, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    SCOPED_TRACE(c.point.dump());
    // A new document for each row keeps rotations and bookmarks from adding up, and makes the
    // added bookmark the first in its listing. Its id must be taken from open, since SetUp has
    // already opened document 1.
    const std::uint64_t doc = open("turned.pdf", test_support::pages_pdf(1));
    // The page is turned before the bookmark is added, so the point is given in terms of the page
    // as it is displayed after the turn.
    if (c.degrees != 0) call_json(session, "page_rotate", {{"doc", doc}, {"pages", {1}}, {"degrees", c.degrees}});
    json args = {{"doc", doc}, {"title", "T"}, {"page", 1}};
    // Merges left, top or both into the call, so a coordinate the row does not give is absent from
    // the arguments, not null.
    args.update(c.point);
    call_json(session, "bookmark_add", args);
    const json node = call_json(session, "bookmark_list", {{"doc", doc}})["bookmarks"][0];
    EXPECT_EQ(node["destination"]["left"], c.left);
    EXPECT_EQ(node["destination"]["top"], c.top);
  }
}

}  // namespace
}  // namespace vexa::automation
