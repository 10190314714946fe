#include "automation/comments/comment_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "comment_tools_fixture.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class CommentThreadsTest : public test_support::CommentedDocumentTest {
 protected:
  json list() { return call_json(session, "comment_list", with_doc({})); }
  // The listed comment whose id is `name`, or null.
  json entry(const std::string& name) { return entry_named(list(), name); }
  std::string last_undo() const {
    const engine::OpenDocument* document = session.find(id);
    return document->undo_stack.empty() ? std::string() : document->undo_stack.back().label.text;
  }
  std::size_t undo_count() const { return session.find(id)->undo_stack.size(); }
  // The comments of the document as the session lists them (pop-ups
  // included when the reader lists them).
  std::size_t comment_count() const { return session.find(id)->comments().size(); }
};

// Refusals happen before anything changes: no undo step, the same comments.
TEST_F(CommentThreadsTest, Refusals) {
  struct Case {
    std::string tool;
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // A wrong reference is reported before the tool's own arguments.
      {"comment_reply", {{"id", "zz"}}, "no comment with id zz (see comment_list)"},
      {"comment_reply", {{"id", "n1"}}, "missing argument text"},
      {"comment_reply", {{"id", "n1"}, {"text", 3}}, "text must be a string"},
      {"comment_reply", {{"id", "n1"}, {"text", "t"}, {"author", 1}}, "author must be a string"},
      // The author is read before the text.
      {"comment_reply", {{"id", "n1"}, {"author", false}}, "author must be a string"},
      {"comment_set_status", {{"id", "n1"}}, "missing argument status"},
      {"comment_set_status", {{"id", "n1"}, {"status", 1}}, "status must be a string"},
      {"comment_set_status", {{"id", "n1"}, {"status", "approved"}}, "unknown status approved"},
      {"comment_set_status",
       {{"id", "n1"}, {"status", "accepted"}, {"author", 2}},
       "author must be a string"},
      {"comment_mark", {{"id", "n1"}, {"marked", "yes"}}, "marked must be true or false"},
      {"comment_mark", {{"id", "n1"}, {"author", json::array()}}, "author must be a string"},
      {"comment_lock", {{"id", "n1"}, {"locked", 1}}, "locked must be true or false"},
      {"comment_lock", {{"page", 1}}, "pass the comment's id, or page and index"},
      {"comment_delete",
       {{"id", "dup"}},
       "several comments have the id dup: pass page and index instead (see comment_list)"},
      {"comment_delete", {{"page", 1}, {"index", 2}}, "there is no comment 2 on page 1 (see comment_list)"},
      // Page and index count from 1: a number below names no comment, and
      // the first comment of the first page is left alone.
      {"comment_delete", {{"page", 0}, {"index", 1}}, "page must be 1 or more"},
      {"comment_delete", {{"page", 1}, {"index", 0}}, "index must be 1 or more"},
      {"comment_delete", {{"page", -3}, {"index", -3}}, "page must be 1 or more"},
      {"comment_set_status", {{"page", 1}, {"index", -1}, {"status", "accepted"}}, "index must be 1 or more"},
      {"comment_lock", {{"page", 0}, {"index", 1}, {"locked", true}}, "page must be 1 or more"},
      {"comment_mark", {{"page", 1}, {"index", 0}, {"marked", true}}, "index must be 1 or more"},
      {"comment_reply", {{"page", 0}, {"index", 1}, {"text", "t"}}, "page must be 1 or more"},
  };
  // The handlers are called directly: the dispatcher itself refuses a call
  // without a required argument before the handler resolves the reference.
  const std::map<std::string, JsonAnswer (*)(engine::Session&, const json&)> handlers = {
      {"comment_reply", comments::comment_reply},   {"comment_set_status", comments::comment_set_status},
      {"comment_mark", comments::comment_mark},     {"comment_lock", comments::comment_lock},
      {"comment_delete", comments::comment_delete},
  };
  const std::size_t comments = comment_count();
  for (const Case& c : cases) {
    EXPECT_EQ(test_support::outcome_text(handlers.at(c.tool)(session, with_doc(c.args))), c.expected)
        << c.tool << " " << c.args.dump();
  }
  EXPECT_EQ(undo_count(), 0u);
  EXPECT_EQ(comment_count(), comments);
  EXPECT_FALSE(session.find(id)->dirty);
}

TEST_F(CommentThreadsTest, Reply) {
  const json answer =
      call_json(session, "comment_reply", with_doc({{"id", "line1"}, {"text", "Looks right"}}));
  EXPECT_EQ(answer.at("undo"), "Reply");
  EXPECT_EQ(answer.at("dirty"), true);
  EXPECT_EQ(last_undo(), "Reply");
  const json line = entry("line1");
  ASSERT_EQ(line.at("replies").size(), 1u);
  EXPECT_EQ(line.at("replies")[0].at("contents"), "Looks right");
  EXPECT_EQ(line.at("replies")[0].at("author"), "VEXA");

  // An empty author is kept; null gives the default.
  call_json(session, "comment_reply", with_doc({{"id", "line1"}, {"text", "b"}, {"author", ""}}));
  call_json(session, "comment_reply", with_doc({{"id", "line1"}, {"text", "c"}, {"author", nullptr}}));
  const json replies = entry("line1").at("replies");
  ASSERT_EQ(replies.size(), 3u);
  std::vector<json> authors;
  for (const json& reply : replies) authors.push_back(reply.at("author"));
  // The empty author is passed on as it is; the reply is stored without
  // one.
  EXPECT_NE(std::find_if(authors.begin(), authors.end(),
                         [](const json& author) { return author.is_null() || author == ""; }),
            authors.end());
  EXPECT_EQ(std::count(authors.begin(), authors.end(), json("VEXA")), 2);

  // Undo takes the reply away again.
  call_json(session, "edit_undo", with_doc({}));
  call_json(session, "edit_undo", with_doc({}));
  call_json(session, "edit_undo", with_doc({}));
  EXPECT_TRUE(entry("line1").at("replies").empty());
}

TEST_F(CommentThreadsTest, StatusAndCheckmark) {
  struct Case {
    std::string tool;
    json args;
    std::string label;
    json status;
    bool marked;
  };
  // Each step on the line, which starts without a state.
  const std::vector<Case> cases = {
      {"comment_set_status", {{"status", "ACCEPTED"}}, "Set status Accepted", "Accepted", false},
      {"comment_mark", {}, "Mark with checkmark", "Accepted", true},
      {"comment_set_status", {{"status", "Completed"}}, "Set status Completed", "Completed", true},
      {"comment_mark", {{"marked", false}}, "Remove checkmark", "Completed", false},
      {"comment_set_status", {{"status", "none"}}, "Set status None", "None", false},
  };
  for (const Case& c : cases) {
    json args = with_doc(c.args);
    args["id"] = "line1";
    call_json(session, c.tool, args);
    EXPECT_EQ(last_undo(), c.label) << c.tool;
    const json line = entry("line1");
    EXPECT_EQ(line.at("status"), c.status) << c.label;
    EXPECT_EQ(line.at("marked"), c.marked) << c.label;
    // State replies are never listed as replies.
    EXPECT_TRUE(line.at("replies").empty());
  }
  EXPECT_EQ(undo_count(), cases.size());
}

TEST_F(CommentThreadsTest, UnmarkingAnUnmarkedComment) {
  call_json(session, "comment_mark", with_doc({{"page", 1}, {"index", 8}, {"marked", false}}));
  EXPECT_EQ(last_undo(), "Remove checkmark");
  EXPECT_EQ(entry("line1").at("marked"), false);
}

TEST_F(CommentThreadsTest, LockAndDelete) {
  // The second square of the shared id, by position.
  const json square = {{"page", 1}, {"index", 10}};
  call_json(session, "comment_lock", with_doc(square));
  EXPECT_EQ(last_undo(), "Lock comment");
  call_json(session, "comment_lock", with_doc(square));
  EXPECT_EQ(last_undo(), "Lock comment");
  // Locked comments cannot be deleted.
  json del = with_doc(square);
  const std::size_t steps = undo_count();
  EXPECT_EQ(call_error(session, "comment_delete", del), "the comment is locked");
  EXPECT_EQ(undo_count(), steps);
  json unlock = with_doc(square);
  unlock["locked"] = false;
  call_json(session, "comment_lock", unlock);
  EXPECT_EQ(last_undo(), "Unlock comment");
  call_json(session, "comment_delete", del);
  EXPECT_EQ(last_undo(), "Delete comment");
  // Only the locked square keeps the id now.
  EXPECT_EQ(call_error(session, "comment_lock", with_doc({{"id", "dup"}})), "ok");
}

TEST_F(CommentThreadsTest, DeletingAReply) {
  call_json(session, "comment_delete", with_doc({{"id", "r1"}}));
  EXPECT_EQ(last_undo(), "Delete comment");
  // The reply goes with the replies to it; the note stays with its states.
  const json note = entry("n1");
  ASSERT_FALSE(note.is_null());
  EXPECT_TRUE(note.at("replies").empty());
  EXPECT_EQ(note.at("status"), "Accepted");
  EXPECT_EQ(note.at("marked"), true);

  call_json(session, "comment_delete", with_doc({{"id", "n1"}}));
  EXPECT_TRUE(entry("n1").is_null());
  EXPECT_EQ(list().at("count"), 4);
}

}  // namespace
}  // namespace vexa::automation
