/*
 * Runs add_reply, set_review_status, delete_comment and add_replace_text on small PDFs built from
 * literal object strings, then reads the page's annotation array and the new dictionaries back as
 * text or numbers. The object numbers inside the strings matter: on a one-page document the page
 * is object 3 and its annotations start at 4, while two_pages moves them to 5. Successful calls
 * are judged by position and content, refused ones by their message and by a snapshot taken before
 * the call. Most tests are tables of cases, and the trace with the case's name tells which row
 * failed.
 */
#include "annot/editing/replies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "edit_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"

namespace vexa::annot {
namespace {

using namespace edit_fixture;

// Keeps the order of the entries, so comparing with a list of names checks their order as well as
// their presence.
std::vector<std::string> keys_of(const cos::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : dict.entries()) keys.push_back(entry.key);
  return keys;
}

// A note (4) with its pop-up (5), a reply (6), an unrelated square (7) and
// a reply to the reply (8); `extra` is added to each object's entries by
// number.
cos::Document thread(const std::string& note = "", const std::string& popup = "",
                     const std::string& reply = "", const std::string& reply_to_reply = "") {
  // The first string becomes object 4, so the numbers in /Popup, /Parent, /IRT and the list at the
  // end depend on the order here. A comment's index counts every entry of that list, pop-ups too:
  // index 2 is the reply, object 6.
  return page_with(
      {
          "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /C [1 0 0] /Popup 5 0 R " + note + " >>",
          "<< /Type /Annot /Subtype /Popup /Rect [40 40 200 100] /Parent 4 0 R " + popup + " >>",
          "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /IRT 4 0 R " + reply + " >>",
          "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] >>",
          "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /IRT 6 0 R " + reply_to_reply + " >>",
      },
      "[4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]");
}

TEST(Replies, AReplyIsATextAnnotationAppendedToTheThread) {
  cos::Document document = thread();
  // Has to be read before the call, which uses up two numbers: the appearance becomes `next` and
  // the reply `next + 1`.
  const std::uint32_t next = document.next_number;
  const auto position = add_reply(document, 0, 0, "well", "Bo", kStamp);
  ASSERT_TRUE(position.has_value()) << position.error().fmt();
  // appended: the position is the number of comments before
  EXPECT_EQ(*position, 5u);
  EXPECT_EQ(annots_of(document), "[4 0 R 5 0 R 6 0 R 7 0 R 8 0 R " + std::to_string(next + 1) + " 0 R]");

  const cos::Dictionary reply = object_dict(document, next + 1);
  // The whole list is compared, so an added, missing or moved entry fails here.
  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"Type", "Subtype", "Rect", "Contents", "T", "M", "CreationDate", "NM",
                                      "P", "F", "IRT", "Name", "C", "AP"}));
  // /Rect here and /C below are the values of the note that is replied to, object 4.
  EXPECT_EQ(written(reply.get("Rect")), "[10 10 30 30]");
  EXPECT_EQ(text_of(reply, "Contents"), "well");
  EXPECT_EQ(text_of(reply, "T"), "Bo");
  // 28 is 4 + 8 + 16, the PDF flags for print, no zoom and no rotate.
  EXPECT_EQ(written(reply.get("F")), "28");
  EXPECT_EQ(written(reply.get("IRT")), "4 0 R");
  EXPECT_EQ(written(reply.get("P")), "3 0 R");
  EXPECT_EQ(written(reply.get("Name")), "/Comment");
  EXPECT_EQ(written(reply.get("C")), "[1 0 0]");
  // The appearance is an object of its own, a form whose box has no area.
  EXPECT_EQ(written(reply.get("AP")), "<</N " + std::to_string(next) + " 0 R>>");
  const cos::Dictionary appearance = object_dict(document, next);
  EXPECT_EQ(written(appearance.get("Subtype")), "/Form");
  EXPECT_EQ(written(appearance.get("BBox")), "[0 0 0 0]");
  // the comment itself is untouched
  EXPECT_EQ(object_dict(document, 4).get("M"), nullptr);
}

// A status is stored as a reply that carries /State and /StateModel next to a readable sentence in
// /Contents.
TEST(Replies, StatusRepliesAndTheirEdges) {
  struct Case {
    std::string name;
    std::string parent;
    ReviewStatus status;
    std::string author;
    std::string contents;
    std::string rect;
    std::string colour;
    std::string author_entry;
  };
  const std::vector<Case> cases = {
      {"accepted", "<< /Subtype /Square /Rect [1 2 3 4] /C [0 1 0] >>", ReviewStatus::Accepted, "Ann",
       "Accepted set by Ann", "[1 2 3 4]", "[0 1 0]", "Ann"},
      {"without an author, rectangle or colour", "<< /Subtype /Square >>", ReviewStatus::Cancelled, "",
       "Cancelled set by unknown", "[0 0 0 0]", "<none>", "<none>"},
      {"none", "<< /Subtype /Ink /Rect 5 0 R >>", ReviewStatus::None, "Zoë", "None set by Zoë", "[7 8 9 10]",
       "<none>", "Zoë"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 5 is a bare array, used just by the /Ink case as an indirect /Rect. The reply must
    // hold the numbers [7 8 9 10] themselves and not the reference.
    cos::Document document = page_with({c.parent, "[7 8 9 10]"}, "[4 0 R]");
    const auto position = set_review_status(document, 0, 0, c.status, c.author, kStamp);
    ASSERT_TRUE(position.has_value()) << position.error().fmt();
    EXPECT_EQ(*position, 1u);
    // The parent is entry 0, so the reply is entry 1, the position just checked.
    const cos::Dictionary reply = load_dict(document, *page_annots(document, kPage)[1].as_reference());
    EXPECT_EQ(text_of(reply, "Contents"), c.contents);
    EXPECT_EQ(written(reply.get("Rect")), c.rect);
    EXPECT_EQ(written(reply.get("C")), c.colour);
    EXPECT_EQ(text_of(reply, "T"), c.author_entry);
    EXPECT_EQ(text_of(reply, "State"), std::string(review_status_name(c.status)));
    EXPECT_EQ(text_of(reply, "StateModel"), "Review");
    EXPECT_EQ(text_of(reply, "Subj"), "Status");
  }
}

TEST(Replies, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::uint64_t page;
    std::uint64_t index;
    std::string error;
  };
  // Arguments count from 0 and messages from 1: index 5 is reported as comment 6, page 1 as page
  // 2. The thread has five entries, so 5 is the first index out of range.
  const std::vector<Case> cases = {
      {"a pop-up", 0, 1, "pop-ups can't be replied to"},
      {"past the last comment", 0, 5, "there is no comment 6 on page 1"},
      {"past the last page", 1, 0, "page 2 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = thread();
    // The snapshot must be taken before the call, or a change made by a refused reply would go
    // unnoticed.
    const Before before(document);
    const auto result = add_reply(document, c.page, c.index, "x", "y", kStamp);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.error);
    before.expect_same(document);
  }
}

// Deleting takes the comment, its pop-up and every reply below it, or nothing at all when the
// comment or one of those replies is locked.
TEST(Replies, DeletingRemovesTheWholeThread) {
  struct Case {
    std::string name;
    // Each case owns the document that delete_comment changes, so neither the vector nor the loop
    // variable can be const.
    cos::Document document;
    std::uint64_t index;
    std::string annots;  // after; empty when refused
    std::string error;
  };
  std::vector<Case> cases;
  // Objects 4, 5, 6 and 8 are the thread; the square, 7, stays.
  cases.push_back({"note, pop-up, reply and reply to it", thread(), 0, "[7 0 R]", ""});
  // Index 2 is object 6. Its reply, 8, goes with it, while the note above it and the note's pop-up
  // stay.
  cases.push_back({"a reply takes its own replies", thread(), 2, "[4 0 R 5 0 R 7 0 R]", ""});
  // 128 is the PDF flag for locked. It counts on comments and replies but not on pop-ups.
  cases.push_back({"a locked pop-up does not block", thread("", "/F 128"), 0, "[7 0 R]", ""});
  // The note answers 6 and 6 answers the note, so the search along /IRT must not visit a comment
  // twice or it would never end.
  cases.push_back({"replies pointing at each other", thread("/IRT 6 0 R"), 0, "[7 0 R]", ""});
  // 132 is 128 + 4, locked and print, so the flag has to be tested as a bit and not by equality.
  // The locked reply is object 8, two steps below the note, and still blocks the deletion.
  cases.push_back(
      {"a locked reply of a reply", thread("", "", "", "/F 132"), 0, "", "a reply to it is locked"});
  cases.push_back({"the locked reply itself", thread("", "", "/F 128"), 2, "", "the comment is locked"});
  cases.push_back({"the locked comment", thread("/F 128"), 0, "", "the comment is locked"});
  // The reply is a dictionary inside the array itself and has no object number, so its lock can be
  // found only by looking at the array's entries.
  cases.push_back({"a locked reply written into Annots",
                   page_with({"<< /Subtype /Square /Rect [0 0 5 5] >>"},
                             "[4 0 R << /Subtype /Text /IRT 4 0 R /F 128 >>]"),
                   0, "", "a reply to it is locked"});
  // Here the comment being deleted has no object number. Its pop-up, 4, has no /Parent, so /Popup
  // is the one link between them.
  cases.push_back({"a comment written into Annots goes with its pop-up",
                   page_with({"<< /Subtype /Popup >>", "<< /Subtype /Square >>"},
                             "[<< /Subtype /Square /Popup 4 0 R >> 4 0 R 5 0 R]"),
                   0, "[5 0 R]", ""});
  cases.push_back({"past the end", thread(), 5, "", "there is no comment 6 on page 1"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Before before(c.document);
    const auto result = delete_comment(c.document, 0, c.index);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      EXPECT_EQ(annots_of(c.document), c.annots);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().fmt(), c.error);
      before.expect_same(c.document);
    }
  }
}

// Two pages, 3 0 R and 4 0 R, with the given /Annots; `objects` are numbered
// from 5 0 R.
cos::Document two_pages(const std::vector<std::string>& objects, const std::string& first,
                        const std::string& second) {
  // Both pages come before the given objects, which is why those start at 5 here.
  std::vector<std::string> all{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + first + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + second + " >>",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return testing::objects::open(testing::make_pdf(all));
}

// Takes the page's object id so that either page can be read. The entries are wrapped in an array
// again to compare them as text; a page left without comments gives "[]".
std::string annots_on(const cos::Document& document, cos::ObjectId page) {
  const std::vector<cos::Object> annots = page_annots(document, page);
  const cos::Object array = cos::Object::array(cos::Array(annots.begin(), annots.end()));
  return written(&array);
}

// A pop-up may be listed on another page than its comment. Deleting the comment must clear that
// entry too, yet leave the pop-ups of other comments alone.
TEST(Replies, DeletingTakesThePopUpsThatOtherPagesList) {
  // The note on the first page (5) and a square on the second (7); 6 is the
  // note's pop-up, 8 the pop-up of a reply (9), 10 the square's pop-up.
  const std::string note = "<< /Subtype /Text /Rect [10 10 30 30] /Popup 6 0 R >>";
  const std::string popup = "<< /Subtype /Popup /Rect [40 40 200 100] /Parent 5 0 R >>";
  const std::string square = "<< /Subtype /Square /Rect [0 0 50 50] /Popup 10 0 R >>";
  const std::string reply_popup = "<< /Subtype /Popup /Rect [0 0 9 9] /Parent 9 0 R >>";
  const std::string reply = "<< /Subtype /Text /Rect [10 10 30 30] /IRT 5 0 R /Popup 8 0 R >>";
  const std::string square_popup = "<< /Subtype /Popup /Rect [0 0 9 9] /Parent 7 0 R >>";
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::string first, second;              // /Annots before
    std::string first_after, second_after;  // and after
  };
  // In the first case the second page loses 6 but keeps 10, whose /Parent is the square. In the
  // second, 6 is listed twice and must leave both arrays. A pop-up of the thread is found whether
  // its /P is absent, right or names the wrong page. In the last case 10 is a pop-up, but its
  // /Parent is 7, so the note's /Popup alone is not enough to take it.
  const std::vector<Case> cases = {
      {"the note's pop-up on the other page", {note, popup, square, reply_popup, reply, square_popup},
       "[5 0 R]", "[7 0 R 6 0 R 10 0 R]", "[]", "[7 0 R 10 0 R]"},
      {"listed on both pages, /P naming the other", {note,
       "<< /Subtype /Popup /Parent 5 0 R /P 4 0 R >>", square, reply_popup, reply, square_popup},
       "[5 0 R 6 0 R]", "[6 0 R 7 0 R]", "[]", "[7 0 R]"},
      {"a reply's pop-up on the other page", {note, popup, square, reply_popup, reply, square_popup},
       "[5 0 R 6 0 R 9 0 R]", "[8 0 R 7 0 R]", "[]", "[7 0 R]"},
      {"found through its /P", {note, "<< /Subtype /Popup /Parent 5 0 R /P 4 0 R >>", square},
       "[5 0 R]", "[7 0 R 6 0 R]", "[]", "[7 0 R]"},
      {"the pop-up names the note on its /P, which lists it not",
       {note, "<< /Subtype /Popup /Parent 5 0 R /P 3 0 R >>", square, reply_popup, reply, square_popup},
       "[5 0 R]", "[6 0 R 7 0 R]", "[]", "[7 0 R]"},
      // A /Popup that points at something else than a pop-up of the thread
      // takes nothing from the other page.
      {"a /Popup naming the other page's square", {"<< /Subtype /Text /Popup 7 0 R >>", popup, square},
       "[5 0 R]", "[7 0 R]", "[]", "[7 0 R]"},
      {"a /Popup naming the square's pop-up",
       {"<< /Subtype /Text /Popup 10 0 R >>", popup, square, reply_popup, reply, square_popup},
       "[5 0 R]", "[7 0 R 10 0 R]", "[]", "[7 0 R 10 0 R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = two_pages(c.objects, c.first, c.second);
    // The comment deleted is the first on the first page, object 5, in every case.
    const auto result = delete_comment(document, 0, 0);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(annots_on(document, {3, 0}), c.first_after);
    EXPECT_EQ(annots_on(document, {4, 0}), c.second_after);
  }
}

TEST(Replies, ALongChainOfRepliesIsDeletedWhole) {
  // 2000 replies, each to the one before.
  std::vector<std::string> objects{"<< /Subtype /Square /Rect [0 0 5 5] >>"};
  std::string annots = "[4 0 R";
  for (int i = 1; i <= 2000; ++i) {
    // Reply i is object 4 + i and answers 3 + i: the first is object 5 and answers the square, 4;
    // the last is 2004 and answers 2003.
    objects.push_back("<< /Subtype /Text /IRT " + std::to_string(3 + i) + " 0 R >>");
    annots += " " + std::to_string(4 + i) + " 0 R";
  }
  cos::Document document = page_with(objects, annots + " ]");
  ASSERT_TRUE(delete_comment(document, 0, 0).has_value());
  EXPECT_EQ(annots_of(document), "[]");
}

// Takes the lower left and upper right corners and lists the points as top left, top right, bottom
// left, bottom right.
Quad quad(double x0, double y0, double x1, double y1) {
  return {Point{x0, y1}, Point{x1, y1}, Point{x0, y0}, Point{x1, y0}};
}

// The caret is a square with a side of 0.6 times the height of the last quadrilateral, kept
// between 4 and 24. It is centred on that quadrilateral's right edge and reaches 0.6 of its side
// below the bottom edge and 0.4 above it.
TEST(Replies, ReplaceTextPutsTheCaretAfterTheLastQuadrilateral) {
  struct Case {
    std::string name;
    std::vector<Quad> quads;
    std::vector<double> caret;
  };
  // For the case in between, the height 10 gives a side of 6: x runs from 50 - 3 to 50 + 3, y from
  // 10 - 3.6 to 10 + 2.4. In the first case the last quadrilateral alone counts, so x is centred
  // on 300 and not on 400.
  const std::vector<Case> cases = {
      // 50 high: 30 is above the largest caret, 24
      {"three lines",
       {quad(100, 700, 400, 720), quad(100, 680, 400, 700), quad(100, 100, 300, 150)},
       {288, 85.6, 312, 109.6}},
      // 2 high: 1.2 is below the smallest caret, 4
      {"a thin line", {quad(10, 10, 50, 12)}, {48, 7.6, 52, 11.6}},
      {"in between", {quad(10, 10, 50, 20)}, {47, 6.4, 53, 12.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = page_with({"<< /Subtype /Square /Rect [0 0 5 5] >>"}, "[4 0 R]");
    ReplaceText request;
    request.quads = c.quads;
    request.text = "new words";
    request.author = "Ann";
    request.colour = {1, 0, 0};
    const auto position = add_replace_text(document, request, kStamp);
    ASSERT_TRUE(position.has_value()) << position.error().fmt();
    // The position returned is that of the strike-out; the caret comes right after it, at 2.
    EXPECT_EQ(*position, 1u);
    const std::vector<cos::Object> annots = page_annots(document, kPage);
    ASSERT_EQ(annots.size(), 3u);
    const cos::ObjectId strike_id = *annots[1].as_reference();
    const cos::Dictionary strike = load_dict(document, strike_id);
    EXPECT_EQ(written(strike.get("Subtype")), "/StrikeOut");
    EXPECT_EQ(written(strike.get("IT")), "/StrikeOutTextEdit");
    const cos::Dictionary caret = load_dict(document, *annots[2].as_reference());
    EXPECT_EQ(written(caret.get("Subtype")), "/Caret");
    EXPECT_EQ(text_of(caret, "Contents"), "new words");
    EXPECT_EQ(text_of(caret, "T"), "Ann");
    // The caret refers to the strike-out, and /RT /Group marks the two as one unit instead of a
    // comment with an ordinary reply.
    EXPECT_EQ(caret.get_reference("IRT"), strike_id);
    EXPECT_EQ(written(caret.get("RT")), "/Group");
    EXPECT_EQ(text_of(caret, "Subj"), "Replace Text");
    const std::vector<double> r = numbers(caret, "Rect");
    ASSERT_EQ(r.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.caret[i], 1e-9) << i;
  }
}

TEST(Replies, ReplaceTextRefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::vector<Quad> quads;
    std::uint64_t page;
    std::string error;
  };
  // In the last case the height 10 gives a caret 6 wide, centred on 9,999,999. The quadrilateral
  // itself is accepted, but the caret would reach 10,000,002.
  const std::vector<Case> cases = {
      {"no selection", {}, 0, "select the text to replace first"},
      {"no such page", {quad(0, 0, 10, 10)}, 4, "page 5 does not exist"},
      // the strike-out is made, then the caret past the coordinate limit
      // is refused: the strike-out goes again
      {"the caret fails", {quad(9'999'980, 0, 9'999'999, 10)}, 0, "invalid caret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page starts without comments, so a strike-out left behind would show up against the
    // snapshot.
    cos::Document document = page_with({}, "[]");
    const Before before(document);
    ReplaceText request;
    request.quads = c.quads;
    request.page = c.page;
    const auto result = add_replace_text(document, request, kStamp);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.error);
    before.expect_same(document);
  }
}

}  // namespace
}  // namespace vexa::annot
