/*
 * Runs the link edits through a session: adding, changing, deleting and removing links, and making
 * links from web addresses found in the text. The results are read back by listing the links of
 * the document model after an edit. Undo is checked by comparing the document's bytes with those
 * taken at the start, and refused edits must leave both the bytes and the undo stack as they were.
 * The address test feeds the result of the search into the edit, then searches again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/links/links.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "engine/web_addresses.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using annot::links::LinkTarget;
using annot::links::ListedTarget;

// Two pages, so that a link can lead from one to the other. The first page's text holds a web
// address and the second's does not, which makes exactly one address to find.
struct LinkSession : test::SessionFixture {
  LinkSession() : SessionFixture(testing::text_pages({"see www.example.com today", "no address"})) {}

  // The list does not follow later edits, so tests call this again after a change.
  std::vector<annot::links::LinkInfo> links() { return annot::links::list_links(*doc().object_model); }
};

TEST(LinkEdits, EachArmChangesTheLinksAndUndoes) {
  LinkSession f;
  const std::string before = f.bytes();
  // The corners are given in reverse order on purpose: {300, 90, 10, 10} has to be stored as {10,
  // 10, 300, 90}.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddLink{0, {300, 90, 10, 10}, LinkTarget::to_page(1), {}}));
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::AddLink{1, {10, 10, 90, 30}, LinkTarget::web_address("https://a.example/p q"), {}}));
  auto listed = f.links();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].rect, (annot::links::LinkRect{10, 10, 300, 90}));
  EXPECT_EQ(listed[0].target, ListedTarget::to_page(1));
  // The space in the address is escaped as %20 when the link is made.
  EXPECT_EQ(listed[1].target, ListedTarget::web_address("https://a.example/p%20q"));

  annot::links::LinkStyle style;
  style.visible = true;
  style.width = 2;
  // The first link of the second page changes from a web address to a page target. No new
  // rectangle is passed.
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::EditLink{1, 0, std::nullopt, LinkTarget::to_page(0), style}));
  listed = f.links();
  EXPECT_EQ(listed[1].target, ListedTarget::to_page(0));
  EXPECT_TRUE(listed[1].visible);
  EXPECT_EQ(listed[1].width, 2);

  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::DeleteLink{0, 0}));
  // Deleting the first page's link must leave the one on the second page, which the next step then
  // removes.
  EXPECT_EQ(f.links().size(), 1u);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RemoveAllLinks{}));
  EXPECT_TRUE(f.links().empty());

  // Five steps, each undone in turn, back to the document as opened.
  EXPECT_EQ(f.doc().undo_stack.size(), 5u);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
}

TEST(LinkEdits, NothingToDoIsAFailureWithoutAnUndoStep) {
  struct Case {
    EditOp op;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({EditOp::RemoveAllLinks{}, "there are no links to remove"});
  // Page index 5 is beyond the two pages, yet the answer is the same as for a document without
  // links.
  cases.push_back({EditOp::RemoveAllLinks{PageList{0, 5}}, "there are no links to remove"});
  // The first page does show an address, but the edit works from the list it is given and does not
  // search by itself.
  cases.push_back({EditOp::CreateUrlLinks{}, "no web addresses were found"});
  cases.push_back({EditOp::AddLink{0, {0, 0, 50, 50}, LinkTarget::web_address("javascript:alert(1)"), {}},
                   "a link can only open an http, https or mailto address"});
  // The index is looked up among the page's annotations, hence the word "comment" in the message.
  cases.push_back({EditOp::DeleteLink{0, 0}, "there is no comment 1 on page 1"});
  for (Case& c : cases) {
    LinkSession f;
    const std::string before = f.bytes();
    const std::size_t steps = f.doc().undo_stack.size();
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied) << c.message;
    EXPECT_EQ(applied.error().fmt(), c.message);
    EXPECT_EQ(f.doc().undo_stack.size(), steps);
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(LinkEdits, LinksOverFoundAddresses) {
  LinkSession f;
  std::vector<view::WebAddress> found = view::find_web_addresses(f.session, f.id);
  ASSERT_EQ(found.size(), 1u);
  // This copy serves to check the label; the edit applied below is built anew from the same list.
  const EditOp op = EditOp::CreateUrlLinks{found, {}};
  EXPECT_EQ(op.label().text, "Create link");
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::CreateUrlLinks{found, {}}));
  const auto listed = f.links();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].target, ListedTarget::web_address("http://www.example.com"));
  EXPECT_EQ(listed[0].rect, found[0].rects[0]);
  // The address is linked now, so a second search finds nothing.
  EXPECT_TRUE(view::find_web_addresses(f.session, f.id).empty());
}

}  // namespace
}  // namespace vexa::engine
