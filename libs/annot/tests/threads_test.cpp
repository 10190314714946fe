#include "annot/editing/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;

std::vector<std::uint32_t> sorted_numbers(const Thread& thread) {
  std::vector<std::uint32_t> numbers;
  for (const cos::ObjectId& id : thread) numbers.push_back(id.number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Two pages: 3 0 R and 4 0 R. Page 3 lists, in this order:
//   10 the root note, with its pop-up 20 on page 4;
//   11 a reply to 10; 12 a reply to 11, with its pop-up 13 (whose /Parent
//   is 12); 14 a reply whose /IRT is a direct dictionary; 15 and 16, which
//   reply to each other; a direct reply to 10 whose pop-up is 17; 18, a
//   reply to that pop-up; 19, a reply to a note on another page.
// Page 4 lists 20 (the root's pop-up) and 21 (a reply to 10 listed only
// there).
cos::Document threads_document() {
  std::vector<std::string> objects(21, "null");
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R] >>";
  objects[2] =
      "<< /Type /Page /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R "
      "<< /Subtype /Text /IRT 10 0 R /Popup 17 0 R >> 18 0 R 19 0 R 17 0 R] >>";
  objects[3] = "<< /Type /Page /Annots [20 0 R 21 0 R] >>";
  objects[9] = "<< /Subtype /Text /Popup 20 0 R >>";
  objects[10] = "<< /Subtype /Text /IRT 10 0 R >>";
  objects[11] = "<< /Subtype /Text /IRT 11 0 R /Popup 13 0 R >>";
  objects[12] = "<< /Subtype /Popup /Parent 12 0 R >>";
  objects[13] = "<< /Subtype /Text /IRT << /Subtype /Text >> >>";
  objects[14] = "<< /Subtype /Text /IRT 16 0 R >>";
  objects[15] = "<< /Subtype /Text /IRT 15 0 R >>";
  objects[16] = "<< /Subtype /Popup >>";
  objects[17] = "<< /Subtype /Text /IRT 17 0 R >>";
  objects[18] = "<< /Subtype /Text /IRT 21 0 R >>";
  objects[19] = "<< /Subtype /Popup /Parent 10 0 R >>";
  objects.push_back("<< /Subtype /Text /IRT 10 0 R >>");
  return open(testing::make_pdf(objects));
}

TEST(CommentLinks, CollectsRepliesAndPopUps) {
  const cos::Document document = threads_document();
  const std::vector<cos::Object> annots = page_annots(document, {3, 0});
  struct Case {
    std::uint32_t root;
    std::vector<std::uint32_t> thread;
  };
  const Case cases[] = {
      // Replies of replies and their pop-ups; the root's pop-up on page 4;
      // the direct reply's pop-up 17 and 18, which replies to it. The reply
      // 21 listed only on page 4 is not collected.
      {10, {10, 11, 12, 13, 17, 18, 20}},
      {12, {12, 13}},
      {13, {13}},
      // A cycle of replies ends.
      {15, {15, 16}},
      {16, {15, 16}},
      // A direct /IRT links nothing.
      {14, {14}},
      // The root is there even when no such object exists.
      {90, {90}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted_numbers(comment_links(document, annots, {c.root, 0})), c.thread) << c.root;
  }
}

TEST(CommentLinks, PopUpsThatPointAtEachOtherEnd) {
  // A chain of pop-ups that loops back through /Popup references.
  const cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] >>",
      "<< /Type /Page /Annots [4 0 R 5 0 R] >>",
      "<< /Subtype /Text /Popup 5 0 R /IRT 6 0 R >>",
      "<< /Subtype /Popup /Parent 4 0 R /Popup 6 0 R >>",
      "<< /Subtype /Text /Popup 4 0 R /IRT 5 0 R >>",
  }));
  const std::vector<cos::Object> annots = page_annots(document, {3, 0});
  EXPECT_EQ(sorted_numbers(comment_links(document, annots, {4, 0})), (std::vector<std::uint32_t>{4, 5, 6}));
}

TEST(CommentLinks, StopsAtTheMemberLimit) {
  // A chain of pop-ups, each naming the next, longer than a thread may grow.
  cos::Document document = cos::Document::create();
  const std::uint32_t first = document.next_object_number();
  const std::uint32_t count = kMaxThreadMembers + 50;
  for (std::uint32_t i = 0; i < count; ++i) {
    cos::Dictionary dict;
    dict.set("Popup", cos::Object::reference(first + i + 1, 0));
    document.set_object(first + i, 0, cos::Object::dictionary(std::move(dict)));
  }
  const Thread thread = comment_links(document, {}, {first, 0});
  EXPECT_EQ(thread.size(), kMaxThreadMembers);
  EXPECT_TRUE(thread.contains({first, 0}));
}

TEST(CommentLinks, ThreadMembers) {
  const Thread thread{{10, 0}, {11, 0}};
  struct Case {
    cos::Object entry;
    bool member;
  };
  cos::Dictionary replies;
  replies.set("IRT", cos::Object::reference(11, 0));
  cos::Dictionary pop_up;
  pop_up.set("Parent", cos::Object::reference(10, 0));
  cos::Dictionary other;
  other.set("IRT", cos::Object::reference(12, 0));
  other.set("Popup", cos::Object::reference(10, 0));
  const Case cases[] = {
      {cos::Object::reference(10, 0), true},   {cos::Object::reference(10, 1), false},
      {cos::Object::reference(12, 0), false},  {cos::Object::dictionary(replies), true},
      {cos::Object::dictionary(pop_up), true}, {cos::Object::dictionary(other), false},
      {cos::Object::integer(10), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(thread_members(cases[i].entry, thread), cases[i].member) << i;
}

TEST(LinkFilter, DropsLinksAndKeepsEverythingElseAsStored) {
  const cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] >>",
      "<< /Type /Page /Annots [4 0 R 5 0 R << /Subtype /Link >> << /Subtype /Square >> 6 0 R 9 0 R 7 0 R 8 0 "
      "R] >>",
      "<< /Subtype /Link >>",
      "<< /Subtype /Text >>",
      "<< /Subtype 8 0 R >>",
      "<< /Type /Annot >>",
      "/Link",
  }));
  const std::vector<cos::Object> annots = page_annots(document, {3, 0});
  const std::vector<cos::Object> kept = links::without_links(document, annots);
  // Dropped: 4 0 R and the direct link. Kept: the note, the square, an
  // indirect /Subtype, a missing object, a dictionary without /Subtype and
  // a name.
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept[0], cos::Object::reference(5, 0));
  EXPECT_EQ(kept[1], annots[3]);
  EXPECT_EQ(kept[2], cos::Object::reference(6, 0));
  EXPECT_EQ(kept[3], cos::Object::reference(9, 0));
  EXPECT_EQ(kept[4], cos::Object::reference(7, 0));
  EXPECT_EQ(kept[5], cos::Object::reference(8, 0));
}

TEST(DestPage, FirstElementNamesThePage) {
  const cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
      "[4 0 R /XYZ 0 0 null]",
  }));
  const std::vector<cos::ObjectId> pages{{3, 0}, {4, 0}};
  struct Case {
    cos::Object destination;
    std::optional<std::uint64_t> page;
  };
  const Case cases[] = {
      {cos::Object::array({cos::Object::reference(4, 0), cos::Object::name("Fit")}), 1},
      {cos::Object::array({cos::Object::reference(4, 1), cos::Object::name("Fit")}), std::nullopt},
      {cos::Object::array({cos::Object::integer(3), cos::Object::name("Fit")}), 3},
      {cos::Object::array({cos::Object::integer(-1), cos::Object::name("Fit")}), std::nullopt},
      {cos::Object::array({cos::Object::real(1), cos::Object::name("Fit")}), std::nullopt},
      {cos::Object::array({}), std::nullopt},
      {cos::Object::name("Chapter1"), std::nullopt},
      {cos::Object::string("Chapter1"), std::nullopt},
      {cos::Object::reference(5, 0), 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(links::dest_page(document, pages, cases[i].destination), cases[i].page) << i;
  }
}

}  // namespace
}  // namespace vexa::annot
