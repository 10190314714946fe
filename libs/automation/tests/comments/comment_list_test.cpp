/*
 * Checks how comments are addressed, listed, copied as XFDF and hidden, against one prepared
 * two-page document whose contents the expected values mirror. Tool arguments and listings count
 * pages and indices from 1, while comment_ref and CommentInfo count from 0. An index counts the
 * annotations of a page, pop-ups and replies included, so the listed comments have gaps between
 * their indices. Most tests go through the dispatcher; some call the functions underneath
 * directly, to see a result or an error that the dispatcher would not pass on. The last tests for
 * JSON output build their own input and need no document.
 */
#include "automation/comments/comment_list.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "automation/comments/comments.hpp"
#include "comment_tools_fixture.hpp"
#include "edit_test_support.hpp"
#include "engine/dispatch.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class CommentListTest : public test_support::CommentedDocumentTest {
 protected:
  static json entry(const json& list, const std::string& name) { return entry_named(list, name); }
};

// Calls comment_ref directly, because the 0-based place it finds does not show in a tool's answer.
TEST_F(CommentListTest, References) {
  struct Case {
    json args;
    std::string expected;  // "page,index" (0-based) or the error text
  };
  // The pop-up takes index 2 on page 1, which is why the reply r1 has the 0-based index 2 and
  // would be number 3 in a tool call. A null id counts as not passed, so page and index are used.
  const std::vector<Case> cases = {
      {{{"id", "n1"}}, "0,0"},
      // With an id, page and index are not read.
      {{{"id", "r1"}, {"page", "x"}, {"index", 9}}, "0,2"},
      {{{"id", "dup"}}, "several comments have the id dup: pass page and index instead (see comment_list)"},
      {{{"id", "zz"}}, "no comment with id zz (see comment_list)"},
      {{{"id", 5}}, "id must be a string"},
      {{{"id", nullptr}, {"page", 1}, {"index", 8}}, "0,7"},
      // Both count from 1; a smaller value is refused, never taken as 1.
      {{{"page", 0}, {"index", -4}}, "page must be 1 or more"},
      {{{"page", 1}, {"index", 0}}, "index must be 1 or more"},
      {{{"page", -7}, {"index", 1}}, "page must be 1 or more"},
      {{{"page", 0}}, "page must be 1 or more"},
      {{{"page", 2}, {"index", 1}}, "1,0"},
      // A pop-up is never a comment of its own.
      {{{"page", 1}, {"index", 2}}, "there is no comment 2 on page 1 (see comment_list)"},
      {{{"page", 9}, {"index", 9}}, "there is no comment 9 on page 9 (see comment_list)"},
      {{{"page", "1"}, {"index", 1}}, "page must be an integer"},
      {{{"page", 1.5}, {"index", 1}}, "page must be an integer"},
      {{{"page", 1}, {"index", "x"}}, "index must be an integer"},
      {{{"page", 1}}, "pass the comment's id, or page and index"},
      {json::object(), "pass the comment's id, or page and index"},
  };
  for (const Case& c : cases) {
    auto ref = comments::comment_ref(session, with_doc(c.args));
    // Brings success and refusal into one string, so a single comparison covers both.
    const std::string got = ref ? fmt::format("{},{}", ref->page, ref->index) : ref.error().fmt();
    EXPECT_EQ(got, c.expected) << c.args.dump();
  }
  // The document is looked up before anything else.
  EXPECT_EQ(test_support::outcome_text(comments::comment_ref(session, json{{"doc", -1}, {"id", 5}})),
            "doc must be positive");
  // Zero passes the sign check and fails only at the lookup, so its message differs from the one
  // for -1.
  EXPECT_EQ(test_support::outcome_text(comments::comment_ref(session, json{{"doc", 0}, {"id", "n1"}})),
            "no open document with id 0 (see doc_list)");
}

// State replies are folded into the comment they answer: one of the Review model sets its status,
// one of the Marked model its checkmark. The raw annotations behind these values can be read in
// the text that CopiedText expects.
TEST_F(CommentListTest, ThreadsStatesAndLocks) {
  const json list = call_json(session, "comment_list", with_doc({}));
  // Top-level comments only: the note, the line, the two squares and the
  // note of page 2.
  ASSERT_EQ(list.at("count"), 5);
  ASSERT_EQ(list.at("comments").size(), 5u);

  const json note = entry(list, "n1");
  EXPECT_EQ(note.at("status"), "Accepted");
  EXPECT_EQ(note.at("marked"), true);
  EXPECT_EQ(note.at("locked"), false);
  // Both replies hang flat under the note, in list order; the reply to the
  // reply is not nested under its parent, and state replies are not listed.
  const json& replies = note.at("replies");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].at("id"), "r1");
  // Status and checkmark belong to the entry itself: the reply is Rejected and unmarked while the
  // note above it is Accepted and marked.
  EXPECT_EQ(replies[0].at("status"), "Rejected");
  EXPECT_EQ(replies[0].at("marked"), false);
  // Only top-level entries carry the keys locked and replies.
  EXPECT_FALSE(replies[0].contains("locked"));
  EXPECT_FALSE(replies[0].contains("replies"));
  EXPECT_EQ(replies[1].at("contents"), "Reply two");
  // This reply has no name of its own. The list reports null for it, whereas copying makes up a
  // name so that links can be written.
  EXPECT_EQ(replies[1].at("id"), nullptr);
  EXPECT_EQ(replies[1].at("status"), nullptr);

  // Both squares have the id dup, so a lookup by name cannot tell them apart. They are collected
  // in list order and checked by position.
  const std::vector<json> squares = [&] {
    std::vector<json> found;
    for (const json& item : list.at("comments"))
      if (item.at("id") == "dup") found.push_back(item);
    return found;
  }();
  ASSERT_EQ(squares.size(), 2u);
  EXPECT_EQ(squares[0].at("locked"), true);
  EXPECT_EQ(squares[1].at("locked"), false);
  EXPECT_EQ(squares[1].at("status"), nullptr);
  EXPECT_EQ(squares[1].at("marked"), false);
}

// The note's rect is (72, 700, 92, 720) in user space. On a page 792 points high its top edge is
// 792 - 720 = 72 and its bottom edge 792 - 700 = 92.
TEST_F(CommentListTest, Descriptions) {
  const json list = call_json(session, "comment_list", with_doc({}));
  const json note = entry(list, "n1");
  EXPECT_EQ(note.at("author"), "Ann");
  EXPECT_EQ(note.at("color"), "#FF0000");
  EXPECT_EQ(note.at("contents"), "Hello (1) & <b>");
  EXPECT_EQ(note.at("type"), "Text");
  EXPECT_EQ(note.at("page"), 1);
  EXPECT_EQ(note.at("index"), 1);
  // A missing intent is reported as null, while points and border_shape are left out altogether
  // when they do not apply.
  EXPECT_EQ(note.at("intent"), nullptr);
  // Tool coordinates: from the top-left corner, y downwards.
  EXPECT_EQ(note.at("rect"), json::array({72.0, 72.0, 92.0, 92.0}));
  EXPECT_EQ(note.at("opacity"), 0.5);
  EXPECT_FALSE(note.contains("points"));
  EXPECT_FALSE(note.contains("border_shape"));
  // A reply has no opacity.
  EXPECT_FALSE(note.at("replies")[0].contains("opacity"));

  const json line = entry(list, "line1");
  EXPECT_EQ(line.at("color"), nullptr);
  // The values 692 and 642 are measured from the top, so the ends lie at y 100 and 150 in user
  // space.
  EXPECT_EQ(line.at("points"), json::array({json::array({100.0, 692.0}), json::array({200.0, 642.0})}));
  EXPECT_EQ(line.at("opacity"), 1.0);

  // A note that keeps its orientation on a page turned by 90 degrees: its
  // box (20 wide, 30 high) is turned about its upper-left corner (100, 130)
  // into x 100..130, y 130..150, then shown on the turned page.
  const json upright = entry(list, "nr");
  EXPECT_EQ(upright.at("page"), 2);
  // Displayed x is user y and displayed y is user x, so the turned box shows at x 130 to 150 and y
  // 100 to 130.
  EXPECT_EQ(upright.at("rect"), json::array({130.0, 100.0, 150.0, 130.0}));
}

// The filter is more lenient than a comment reference: a page below 1 is taken as page 1, and a
// page past the end gives an empty list rather than an error. Null lists all pages, 4 + 1 = 5
// comments.
TEST_F(CommentListTest, PageFilter) {
  struct Case {
    json page;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {1, 4}, {0, 4}, {-7, 4}, {2, 1}, {3, 0}, {nullptr, 5},
  };
  for (const Case& c : cases) {
    const json list = call_json(session, "comment_list", with_doc({{"page", c.page}}));
    EXPECT_EQ(list.at("count"), c.count) << c.page.dump();
    EXPECT_EQ(list.at("comments").size(), c.count) << c.page.dump();
  }
  EXPECT_EQ(call_error(session, "comment_list", with_doc({{"page", "2"}})), "page must be an integer");
  EXPECT_EQ(call_error(session, "comment_list", json{{"doc", -2}}), "doc must be positive");
}

TEST_F(CommentListTest, CopyArguments) {
  const std::string shape = "comments: [[page, index], …] (1-based, as comment_list reports)";
  struct Case {
    json comments;
    std::string expected;
  };
  // Only pairs of two integers from 1 up are accepted; 1.0 is refused although its value is whole.
  // A valid first pair does not save a list with a malformed second one.
  const std::vector<Case> cases = {
      {nullptr, shape},
      {"1,1", shape},
      {json::array({json::array({1, 0})}), shape},
      {json::array({json::array({1.0, 2})}), shape},
      {json::array({json::array({1, 2, 3})}), shape},
      {json::array({json::array({1, 1}), "x"}), shape},
      {json::array({json::array({9, 9})}), "there is no comment 9 on page 9 (see comment_list)"},
      // Each pair is looked up before the next is checked.
      {json::array({json::array({1, 2}), json::array({1, 0})}),
       "there is no comment 2 on page 1 (see comment_list)"},
      {json::array({json::array({1, 1}), json::array({2, 1}), json::array({1, 1})}), "ok"},
  };
  // Called directly, since the dispatcher refuses a missing `comments`
  // itself.
  for (const Case& c : cases) {
    EXPECT_EQ(
        test_support::outcome_text(comments::comments_copy(session, with_doc({{"comments", c.comments}}))),
        c.expected)
        << c.comments.dump();
  }
  // A missing list gets the same answer as a null one.
  EXPECT_EQ(test_support::outcome_text(comments::comments_copy(session, json{{"doc", id}})), shape);
  const json copied = call_json(
      session, "comments_copy",
      with_doc({{"comments", json::array({json::array({1, 1}), json::array({2, 1}), json::array({1, 1})})}}));
  // The number of pairs given, repeats included.
  EXPECT_EQ(copied.at("comments"), 3);
}

// One pair is given and six elements come out: the note, its two replies and three state replies,
// found by following the links down. The pop-up is written inside the note's element.
TEST_F(CommentListTest, CopiedText) {
  const json copied =
      call_json(session, "comments_copy", with_doc({{"comments", json::array({json::array({1, 1})})}}));
  const std::string xfdf = copied.at("xfdf").get<std::string>();
  // Annotations without a name get one built from the 0-based page and index, so vexa-0-3 is the
  // fourth annotation of the first page. The page attribute counts from 0 as well, unlike the
  // arguments. Keys without an XFDF attribute, such as SVFlag, travel in vexa:keys as escaped PDF
  // syntax.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" "
      "xml:space=\"preserve\">\n"
      "<annots>\n"
      "<text page=\"0\" rect=\"72,700,92,720\" name=\"n1\" title=\"Ann\" date=\"D:20240102030405Z\" "
      "flags=\"print\" "
      "color=\"#FF0000\" opacity=\"0.5\" vexa:keys=\"&lt;&lt;/SVFlag true&gt;&gt;\"><contents>Hello (1) "
      "&amp; "
      "&lt;b&gt;</contents><popup page=\"0\" rect=\"300,500,100,400\" open=\"yes\"/></text>\n"
      "<text page=\"0\" rect=\"72,650,92,670\" name=\"r1\" title=\"Bob\" flags=\"\" inreplyto=\"n1\">"
      "<contents>Reply one</contents></text>\n"
      "<text page=\"0\" rect=\"72,640,92,660\" name=\"vexa-0-3\" flags=\"\" inreplyto=\"r1\">"
      "<contents>Reply two</contents></text>\n"
      "<text page=\"0\" rect=\"72,700,92,720\" name=\"vexa-0-4\" state=\"Accepted\" statemodel=\"Review\" "
      "flags=\"hidden\" inreplyto=\"n1\"></text>\n"
      "<text page=\"0\" rect=\"72,700,92,720\" name=\"vexa-0-5\" state=\"Marked\" statemodel=\"Marked\" "
      "flags=\"hidden\" inreplyto=\"n1\"></text>\n"
      "<text page=\"0\" rect=\"72,650,92,670\" name=\"vexa-0-6\" state=\"Rejected\" statemodel=\"Review\" "
      "flags=\"hidden\" inreplyto=\"r1\"></text>\n"
      "</annots>\n"
      "<f href=\"comments.pdf\"/>\n"
      "</xfdf>\n";
  EXPECT_EQ(xfdf, expected);

  // A reply alone brings the replies to it, not its parent.
  const json reply =
      call_json(session, "comments_copy", with_doc({{"comments", json::array({json::array({1, 3})})}}));
  const std::string text = reply.at("xfdf").get<std::string>();
  EXPECT_EQ(text.find("name=\"n1\""), std::string::npos);
  EXPECT_NE(text.find("name=\"r1\""), std::string::npos);
  EXPECT_NE(text.find("inreplyto=\"r1\""), std::string::npos);
  // The state reply to r1 is copied along with it.
  EXPECT_NE(text.find("Rejected"), std::string::npos);
}

TEST(CommentJson, Colours) {
  struct Case {
    std::array<float, 3> colour;
    std::string expected;
  };
  // Components are clamped to 0 to 1 and then rounded to a byte: 0.5 gives 127.5 and so 80, 0.1
  // gives 25.5 and so 1A. NaN becomes 00 and infinity FF.
  const std::vector<Case> cases = {
      {{1, 0, 0}, "#FF0000"},
      {{2, -1, 0.5f}, "#FF0080"},
      {{0.1f, 0.2f, 0.3f}, "#1A334D"},
      {{std::numeric_limits<float>::quiet_NaN(), 1, std::numeric_limits<float>::infinity()}, "#00FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(comments::color_hex(c.colour), c.expected);
}

TEST(CommentJson, WithoutModelOrPage) {
  annot::CommentInfo comment;
  comment.page = 4;
  comment.index = 2;
  comment.subtype = "PolyLine";
  comment.rect = {10, 20, 30.004f, 40};
  comment.points = {{1.006f, 2}, {3, 4.5f}};
  // Only this one page is passed on, so page 4 of the comment has no entry in the span.
  const render::PageInfo page{.x0 = 0, .y0 = 0, .x1 = 100, .y1 = 200, .width = 100, .height = 200};
  // The page is not in the list: the numbers stay in user space, points
  // rounded; without a model there are no opacities.
  const json out = comments::comment_json(comment, std::span(&page, 1), nullptr);
  EXPECT_EQ(out.at("page"), 5);
  EXPECT_EQ(out.at("index"), 3);
  // The rect is not rounded here. The expected value goes through float because 30.004 as a double
  // is a different number and would not compare equal.
  EXPECT_EQ(out.at("rect"), json::array({10.0, 20.0, static_cast<double>(30.004f), 40.0}));
  // Rounded to two decimals, 1.006 becomes 1.01.
  EXPECT_EQ(out.at("points"),
            json::array({json::array({1.01, 2.0}), json::array({3.0, 4.5})}));
  EXPECT_FALSE(out.contains("opacity"));
  EXPECT_EQ(out.at("author"), nullptr);
  EXPECT_EQ(out.at("modified"), nullptr);

  // On its page a rotated page turns the points too.
  comment.page = 0;
  // The box stays 100 by 200 in user space, while width and height are those of the page as shown,
  // 200 by 100.
  const render::PageInfo turned{
      .x0 = 0, .y0 = 0, .x1 = 100, .y1 = 200, .width = 200, .height = 100, .rotation = 90};
  const json shown = comments::comment_json(comment, std::span(&turned, 1), nullptr);
  // On a page turned by 90 degrees x and y change places: (3, 4.5) is shown at (4.5, 3).
  EXPECT_EQ(shown.at("points")[1], json::array({4.5, 3.0}));
  // The rect is turned in the same way and now rounded too, from 30.004 to 30.
  EXPECT_EQ(shown.at("rect"), json::array({20.0, 10.0, 40.0, static_cast<double>(30.0f)}));
}

TEST_F(CommentListTest, Hiding) {
  // Rendering a page creates the render session whose removal is tested below.
  ASSERT_TRUE(dispatch::call_tool(session, "page_render", json{{"doc", id}, {"page", 1}}));
  ASSERT_TRUE(session.render_sessions.contains(id));
  // Without the argument, hidden is taken as true.
  EXPECT_EQ(call_json(session, "comments_hide", with_doc({})), json({{"hidden", true}}));
  EXPECT_TRUE(session.find(id)->render_source.hide_comments);
  // The render session was made while comments were shown, so changing the setting has to drop it;
  // otherwise later renders could still come from the old state.
  EXPECT_FALSE(session.render_sessions.contains(id));

  // The same value again rebuilds nothing.
  ASSERT_TRUE(dispatch::call_tool(session, "page_render", json{{"doc", id}, {"page", 1}}));
  EXPECT_EQ(call_json(session, "comments_hide", with_doc({{"hidden", true}})), json({{"hidden", true}}));
  // The session made by the render just above is still there, which shows that an unchanged value
  // leaves it alone.
  EXPECT_TRUE(session.render_sessions.contains(id));

  EXPECT_EQ(call_json(session, "comments_hide", with_doc({{"hidden", false}})), json({{"hidden", false}}));
  EXPECT_FALSE(session.find(id)->render_source.hide_comments);
  EXPECT_EQ(call_error(session, "comments_hide", with_doc({{"hidden", "yes"}})),
            "hidden must be true or false");
  // A view setting: nothing to undo, nothing unsaved.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_FALSE(session.find(id)->dirty);
}

}  // namespace
}  // namespace vexa::automation
