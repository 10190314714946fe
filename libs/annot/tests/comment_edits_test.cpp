/*
 * Runs the comment edits on small two-page PDFs built in memory and checks the objects they leave
 * behind, largely as serialized text. `comment_document` builds the input, `object` and
 * `annots_of` read the result back, and `canon` sends the expected text through the same parser
 * and writer, so spacing in a table does not matter but key order does. Each table row gets a
 * fresh document and cannot see another row's edit, while a few tests chain edits on one document
 * on purpose. Pages and comments are addressed from zero, whereas the error messages count from
 * one.
 */
#include "annot/editing/comment_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "testing/object_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;
using testing::objects::text_of;
using testing::objects::written;

// Fixed values keep the output repeatable. The expected texts below spell both out again, the
// identifier under /NM and the date under /M and /CreationDate, so a change here has to be made
// there too.
const EditStamp kCommentStamp{"6f1c2e3a-0000-4000-8000-000000000001", "D:20250101000000Z"};

// A document of two pages: 3 0 R lists `annots` (the array's elements as PDF
// text), 5 0 R lists nothing; the objects from 6 0 R on are `objects` in
// order. 4 0 R is a number, not a dictionary.
cos::Document comment_document(const std::string& annots, const std::vector<std::string>& objects) {
  // The position in this vector decides the object number: the first entry is 1 0 R, so five fixed
  // entries make the first of `objects` 6 0 R. Adding or removing an entry here would shift the
  // references written in all the tables.
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>",
      "7",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return open(testing::make_pdf(all));
}

// PDF text as the writer writes it.
std::string canon(std::string_view text) {
  // Reads one object from the text and writes it again. Text that does not parse records a failure
  // and gives an empty string, so the caller's comparison still runs and the test goes on.
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? written(*value) : std::string();
}

// Looks in generation 0, the one that the references in the tables use.
cos::Dictionary object(const cos::Document& document, std::uint32_t number) {
  return load_dict(document, {number, 0});
}

// Wraps the list of the first page in one array, so that a single string comparison covers which
// entries are left and their order. References print as references and direct dictionaries print
// in full.
std::string annots_of(const cos::Document& document) {
  return written(cos::Object::array(page_annots(document, {3, 0})));
}

// Every refusal, checked against a document that must come out exactly as
// it went in (even where the lookup had to turn a direct dictionary into an
// object first, or an edit had already stored a change).
TEST(CommentEdits, RefusalsLeaveTheDocumentExactlyAsItWas) {
  struct Case {
    std::string name;
    std::string annots;
    std::vector<std::string> objects;
    // Edits that return a value on success have to be wrapped to fit this signature, as the pop-up
    // row does with `set_marked`.
    std::function<std::expected<void, Error>(cos::Document&)> edit;
    // The whole formatted message, compared for equality, so a change of wording in an edit shows
    // up here.
    std::string error;
  };
  // The lambdas capture both lists by reference, so the lists must outlive the loop that calls
  // them. `three` is one point too many for a line but enough for a polygon; `two` suits a line,
  // so the measurement row is not refused for its number of points.
  const std::vector<Point> three{{0, 0}, {10, 10}, {20, 0}};
  const std::vector<Point> two{{0, 0}, {100, 0}};
  // In /F the value 128 is the lock, so 132 (128 + 4) is locked too. In the ink row the offset 6
  // is small, but 9999995 + 6 = 10000001 lies beyond ten million. The label <FEFF4E2D> is UTF-16
  // for U+4E2D, which stops the redraw only once the new points are in the dictionary, so that row
  // needs a real rollback. The stamp rows use turns other than zero because a zero turn succeeds
  // without a lookup.
  const std::vector<Case> cases = {
      {"author of a locked note",
       "6 0 R",
       {"<< /Subtype /Text /Rect [0 0 20 20] /F 132 >>"},
       [](cos::Document& d) { return set_note_icon(d, 0, 0, "Ann", std::nullopt, kKeepIcon, kCommentStamp); },
       "the comment is locked"},
      {"locked direct dictionary (turned into an object first)",
       "<< /Subtype /Text /Rect [0 0 20 20] /F 128 >>",
       {},
       [](cos::Document& d) { return set_note_icon(d, 0, 0, std::nullopt, "S", kKeepIcon, kCommentStamp); },
       "the comment is locked"},
      {"icon of a square",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return set_note_icon(d, 0, 0, std::nullopt, std::nullopt, 3, kCommentStamp); },
       "only sticky notes have an icon"},
      {"icon past the list",
       "6 0 R",
       {"<< /Subtype /Text /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return set_note_icon(d, 0, 0, std::nullopt, std::nullopt, 14, kCommentStamp); },
       "there is no note icon 14"},
      {"marking a pop-up",
       "6 0 R",
       {"<< /Subtype /Popup /Rect [0 0 20 20] >>"},
       [](cos::Document& d) -> std::expected<void, Error> {
         // On success `set_marked` gives the index of the new reply, which this table has no use
         // for; only the error is passed on.
         auto r = set_marked(d, 0, 0, true, "Ann", kCommentStamp);
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "pop-ups can't be marked"},
      {"points of a measurement",
       "6 0 R",
       {"<< /Subtype /Line /L [0 0 50 0] /Measure << >> /Rect [0 0 50 1] >>"},
       [&](cos::Document& d) { return move_points(d, 0, 0, two, kCommentStamp); },
       "a measurement's points are where it measured"},
      {"too many points",
       "6 0 R",
       {"<< /Subtype /PolyLine /Vertices [0 0 50 0] /Rect [0 0 50 1] >>"},
       [](cos::Document& d) {
         // One point over the limit, the smallest count that must be refused. A polyline is used
         // because a line would already be held to two points.
         const std::vector<Point> many(kMaxMovedPoints + 1, Point{1, 1});
         return move_points(d, 0, 0, many, kCommentStamp);
       },
       "at most 100000 points"},
      {"a line with three points",
       "6 0 R",
       {"<< /Subtype /Line /L [0 0 50 0] /Rect [0 0 50 1] >>"},
       [&](cos::Document& d) { return move_points(d, 0, 0, three, kCommentStamp); },
       "a line has two ends"},
      {"points of a square",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [&](cos::Document& d) { return move_points(d, 0, 0, two, kCommentStamp); },
       "Square comments have no points to move"},
      {"a line too short",
       "6 0 R",
       {"<< /Subtype /Line /L [0 0 50 0] /Rect [0 0 50 1] >>"},
       [](cos::Document& d) {
         // Two points are the right number for a line, so it is their distance of 0.5 that causes
         // the refusal.
         const std::vector<Point> close{{0, 0}, {0.5, 0}};
         return move_points(d, 0, 0, close, kCommentStamp);
       },
       "invalid line (too short)"},
      {"points of a locked polygon",
       "6 0 R",
       {"<< /Subtype /Polygon /Vertices [0 0 50 0 50 50] /Rect [0 0 50 50] /F 128 >>"},
       [&](cos::Document& d) { return move_points(d, 0, 0, three, kCommentStamp); },
       "the comment is locked"},
      {"redraw refused after the points were stored",
       "6 0 R",
       {"<< /Subtype /Polygon /Vertices [0 0 50 0 50 50] /Rect [0 0 50 50] /SVMeasureValue <FEFF4E2D> "
        "/AP << /N 7 0 R >> >>",
        kAppearance},
       [&](cos::Document& d) { return move_points(d, 0, 0, three, kCommentStamp); },
       "VEXA can't redraw this comment: the standard fonts can't draw \"\u4E2D\" (U+4E2D) in the "
       "measurement label, which would then show as ? (the comment was left as it is)"},
      {"moving a locked comment",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] /F 128 >>"},
       [](cos::Document& d) { return move_comment(d, 0, 0, kCommentStamp, 1, 1); },
       "the comment is locked"},
      {"offset of 1e7",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return move_comment(d, 0, 0, kCommentStamp, 0, 1e7); },
       "invalid offset"},
      // The offset is fine, but it would take the comment past the limit.
      {"moved past the coordinate limit",
       "6 0 R",
       {"<< /Subtype /Ink /Rect [0 0 20 20] /InkList [[0 0 9999995 1]] >>"},
       [](cos::Document& d) { return move_comment(d, 0, 0, kCommentStamp, 6, 0); },
       "invalid offset"},
      {"offset not a number",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return move_comment(d, 0, 0, kCommentStamp, NAN, 0); },
       "invalid offset"},
      {"orienting a text stamp",
       "6 0 R",
       {"<< /Subtype /Stamp /Rect [0 0 20 20] /AP << /N 7 0 R >> >>", kAppearance},
       [](cos::Document& d) { return rotate_picture_stamp(d, 0, 0, 90); },
       "only a picture stamp can be oriented"},
      {"picture stamp without a normal appearance reference",
       "6 0 R",
       {"<< /Subtype /Stamp /SVPicture 7 0 R /Rect [0 0 20 20] /AP << /N << >> >> >>", kAppearance},
       [](cos::Document& d) { return rotate_picture_stamp(d, 0, 0, 180); },
       "the stamp has no normal appearance"},
      {"picture stamp whose appearance is a dictionary",
       "6 0 R",
       {"<< /Subtype /Stamp /SVPicture 7 0 R /Rect [0 0 20 20] /AP << /N 7 0 R >> >>", "<< >>"},
       [](cos::Document& d) { return rotate_picture_stamp(d, 0, 0, 270); },
       "the stamp's normal appearance is not a stream"},
      {"page past the last",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return set_locked(d, 5, 0, true); },
       "page 6 does not exist"},
      {"index past the last",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return set_locked(d, 0, 1, true); },
       "there is no comment 2 on page 1"},
      {"entry that is not a dictionary",
       "4 0 R",
       {},
       [](cos::Document& d) { return move_comment(d, 0, 0, kCommentStamp, 1, 1); },
       "there is no comment 1 on page 1"},
      {"removing past the last",
       "6 0 R",
       {"<< /Subtype /Square /Rect [0 0 20 20] >>"},
       [](cos::Document& d) { return remove_comment_thread(d, 0, 1); },
       "there is no comment 2 on page 1"},
  };
  for (const Case& c : cases) {
    cos::Document document = comment_document(c.annots, c.objects);
    // Both values have to be taken before the edit. The next free object number is checked
    // separately, so that an edit which takes a number for a new object and then backs out must
    // also give the number back.
    const cos::Snapshot before = document.snapshot();
    const std::uint32_t next = document.next_number;
    auto result = c.edit(document);
    // Has to be an ASSERT: calling `error()` on a result that holds a value is undefined. It ends
    // the test at the first edit that wrongly succeeds, so later rows do not run.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().fmt(), c.error) << c.name;
    EXPECT_TRUE(document.matches_snapshot(before)) << c.name;
    EXPECT_EQ(document.next_number, next) << c.name;
  }
}

TEST(CommentEdits, AuthorSubjectAndIconChangeTheirKeysAndRedrawOnlyANewIcon) {
  struct Case {
    std::string name;
    std::string before;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    // The position of the icon in the note icon list, or `kKeepIcon` to leave the icon alone.
    std::uint8_t icon;
    std::string after;
    bool redrawn;
  };
  // An absent author or subject leaves its key as it was. A key that exists is replaced where it
  // stands, as (Old) becomes (New) before /Rect, and a new key goes to the end. /M gets the new
  // date even when the same icon is chosen again and nothing else changes. /AP still names 7 0 R
  // in each row, which shows that no new appearance was made.
  const std::vector<Case> cases = {
      {"author of a highlight", "<< /Subtype /Highlight /Rect [0 0 20 20] /AP << /N 7 0 R >> >>", "Ann",
       std::nullopt, kKeepIcon,
       "<</Subtype/Highlight/Rect[0 0 20 20]/AP<</N 7 0 R>>/T(Ann)/M(D:20250101000000Z)>>", false},
      {"subject of a square, icon kept",
       "<< /Subtype /Square /Subj (Old) /Rect [0 0 20 20] /M (D:1999) /AP << /N 7 0 R >> >>", std::nullopt,
       "New", kKeepIcon, "<</Subtype/Square/Subj(New)/Rect[0 0 20 20]/M(D:20250101000000Z)/AP<</N 7 0 R>>>>",
       false},
      {"the same icon again", "<< /Subtype /Text /Name /Help /Rect [0 0 20 20] /AP << /N 7 0 R >> >>",
       std::nullopt, std::nullopt, static_cast<std::uint8_t>(NoteIcon::Help),
       "<</Subtype/Text/Name/Help/Rect[0 0 20 20]/AP<</N 7 0 R>>/M(D:20250101000000Z)>>", false},
  };
  for (const Case& c : cases) {
    // The appearance comes second and so becomes 7 0 R, the object that /AP names in each row.
    cos::Document document = comment_document("6 0 R", {c.before, kAppearance});
    ASSERT_TRUE(set_note_icon(document, 0, 0, c.author, c.subject, c.icon, kCommentStamp)) << c.name;
    EXPECT_EQ(written(object(document, 6)), canon(c.after)) << c.name;
  }

  // A new icon is drawn: the normal appearance is a new stream.
  cos::Document document = comment_document("6 0 R", {"<< /Subtype /Text /Rect [0 0 20 20] >>"});
  ASSERT_TRUE(set_note_icon(document, 0, 0, std::nullopt, std::nullopt,
                            static_cast<std::uint8_t>(NoteIcon::Key), kCommentStamp));
  // The note had neither /Name nor /AP before the edit, so whatever is found under them now was
  // written by it.
  const cos::Dictionary note = object(document, 6);
  EXPECT_EQ(note.get_name("Name"), "Key");
  const auto ap = document.resolve_dictionary(*note.get("AP"));
  ASSERT_TRUE(ap.has_value());
  // /N must be a reference, since a stream in a PDF is always an indirect object; the last check
  // follows it to the stream.
  const auto normal = ap->get_reference("N");
  ASSERT_TRUE(normal.has_value());
  EXPECT_TRUE(document.get_object(normal->number, normal->generation)->as_stream());
}

// Locking takes no edit stamp, which is why the old /M has to survive.
TEST(CommentEdits, LockingWritesTheFlagAndNothingElse) {
  struct Case {
    std::string flags;  // the /F entry as written, or empty
    bool locked;
    std::int64_t after;
  };
  // Only the 128 is added or removed, and the other flags stay: 132 unlocked gives 4, and 4 locked
  // gives 132. Locking sets the flag and does not toggle it, so 128 stays 128. A real number
  // counts by its value (6.0 gives 6 + 128 = 134), and an entry that is missing or not a number
  // counts as 0.
  const Case cases[] = {
      {"", true, 128},       {"/F 132", false, 4},  {"/F 4", true, 132},
      {"/F 128", true, 128}, {"/F 6.0", true, 134}, {"/F /Print", true, 128},
  };
  for (const Case& c : cases) {
    cos::Document document =
        comment_document("6 0 R", {"<< /Subtype /Square /Rect [0 0 20 20] /M (D:1999) " + c.flags + " >>"});
    ASSERT_TRUE(set_locked(document, 0, 0, c.locked)) << c.flags;
    const cos::Dictionary dict = object(document, 6);
    ASSERT_TRUE(dict.get("F")) << c.flags;
    EXPECT_EQ(dict.get("F")->as_integer(), c.after) << c.flags;
    EXPECT_EQ(text_of(dict, "M"), "D:1999") << c.flags;
  }
}

// A mark is not stored in the comment itself. Each call appends a reply to the page's list, so the
// three calls below build on each other and their order matters.
TEST(CommentEdits, MarkingAddsHiddenRepliesThatCarryTheState) {
  cos::Document document = comment_document(
      "6 0 R 7 0 R", {"<< /Subtype /Square /Rect [1 2 30 40] /F 128 >>", "<< /Subtype /Text >>"});
  // Taken before the first mark, for the comparison afterwards. The square is locked (/F 128), yet
  // marking it succeeds, because its own dictionary does not change.
  const std::string square = written(object(document, 6));

  // The result is the zero-based index of the reply in the page's list. Two comments are there
  // already, so the replies get 2, 3 and 4.
  auto first = set_marked(document, 0, 0, true, "Ann", kCommentStamp);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 2u);
  auto second = set_marked(document, 0, 0, true, "", kCommentStamp);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, 3u);
  auto third = set_marked(document, 0, 0, false, "Bo", EditStamp{});
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, 4u);

  // The comment itself is untouched, locked as it is.
  EXPECT_EQ(written(object(document, 6)), square);
  // Read after all three edits: two comments and three replies make five entries.
  const std::vector<cos::Object> annots = page_annots(document, {3, 0});
  ASSERT_EQ(annots.size(), 5u);
  const auto reply = [&](std::size_t i) { return *document.resolve_dictionary(annots[i]); };
  // The reply takes over the square's /Rect and points back to it with /IRT. Its flags are 2 + 4 +
  // 8 + 16 = 30: hidden, print, no zoom and no rotate. /StateModel is Marked for both states, and
  // only /State tells a mark from its removal.
  EXPECT_EQ(
      written(reply(2)),
      canon("<</Type/Annot/Subtype/Text/Rect[1 2 30 40]/Contents(Marked set by Ann)/T(Ann)"
            "/M(D:20250101000000Z)/CreationDate(D:20250101000000Z)/NM(6f1c2e3a-0000-4000-8000-000000000001)"
            "/P 3 0 R/F 30/IRT 6 0 R/State(Marked)/StateModel(Marked)>>"));
  // An empty author is "unknown" and writes no /T.
  EXPECT_EQ(text_of(reply(3), "Contents"), "Marked set by unknown");
  EXPECT_FALSE(reply(3).contains("T"));
  // Unmarking is a third reply; without a date or name nothing is dated.
  EXPECT_EQ(written(reply(4)),
            canon("<</Type/Annot/Subtype/Text/Rect[1 2 30 40]/Contents(Unmarked set by Bo)/T(Bo)"
                  "/P 3 0 R/F 30/IRT 6 0 R/State(Unmarked)/StateModel(Marked)>>"));
  // The reply is hidden, so it is stored without an appearance.
  EXPECT_FALSE(reply(2).contains("AP"));
}

TEST(CommentEdits, MarkingACommentWithoutRectGivesAnEmptyOne) {
  cos::Document document = comment_document("6 0 R", {"<< /Subtype /Square >>"});
  ASSERT_TRUE(set_marked(document, 0, 0, true, "Ann", kCommentStamp));
  // The page had one comment, so the reply is at index 1.
  const cos::Dictionary reply = *document.resolve_dictionary(page_annots(document, {3, 0})[1]);
  EXPECT_EQ(written(*reply.get("Rect")), "[0 0 0 0]");
}

TEST(CommentEdits, MovedPointsAreWrittenWithARectThatHoldsThemAndDrawn) {
  struct Case {
    std::string before;
    std::vector<Point> points;
    // Where the points are kept: /L for a line, /Vertices for a polygon or polyline.
    std::string key;
    std::string values;
  };
  // The new points replace the whole list, so their number may differ from the old one: the
  // polyline goes from two points to three. No row has an /AP to begin with.
  const std::vector<Case> cases = {
      {"<< /Subtype /Line /C [1 0 0] /L [0 0 50 0] /Rect [0 0 50 1] /BS << /W 2 >> >>",
       {{10, 20}, {110, 20}},
       "L",
       "[10 20 110 20]"},
      {"<< /Subtype /Polygon /C [1 0 0] /Vertices [0 0 50 0 50 50] /Rect [0 0 50 50] >>",
       {{0, 0}, {10, 10}, {20, 0}},
       "Vertices",
       "[0 0 10 10 20 0]"},
      {"<< /Subtype /PolyLine /C [0 0 1] /LE [/OpenArrow /None] /Vertices [0 0 50 0] /Rect [0 0 50 1] >>",
       {{5, 5}, {15, 25}, {40, 5}},
       "Vertices",
       "[5 5 15 25 40 5]"},
  };
  for (const Case& c : cases) {
    cos::Document document = comment_document("6 0 R", {c.before});
    auto moved = move_points(document, 0, 0, c.points, kCommentStamp);
    // The streamed message is evaluated only when the assertion fails, so `error()` is not called
    // on a success.
    ASSERT_TRUE(moved) << c.before << ": " << moved.error().fmt();
    const cos::Dictionary dict = object(document, 6);
    EXPECT_EQ(written(*dict.get(c.key)), c.values) << c.before;
    EXPECT_EQ(text_of(dict, "M"), "D:20250101000000Z");
    // Checked as bounds and not as exact numbers, because the rectangle may be larger than the
    // points to make room for the line width and the arrowheads. Its order is left, bottom, right,
    // top.
    const cos::Array& rect = *dict.get("Rect")->as_array();
    for (const Point& p : c.points) {
      EXPECT_LE(*rect[0].as_number(), p.x) << c.before;
      EXPECT_LE(*rect[1].as_number(), p.y) << c.before;
      EXPECT_GE(*rect[2].as_number(), p.x) << c.before;
      EXPECT_GE(*rect[3].as_number(), p.y) << c.before;
    }
    // There was no appearance before, so finding one means that the edit drew it.
    EXPECT_TRUE(dict.contains("AP")) << c.before;
  }
}

TEST(CommentEdits, MovingShiftsEveryCoordinateAndThePopUp) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // Numbers are taken in pairs, with 10 added to each x and 5 taken from each y: /Rect [0 0 20 20]
  // becomes [10 -5 30 15]. The fifth number of /L is not a coordinate and stays 7. In /InkList the
  // entry that is not an array keeps its place while the strokes around it move. /Vertices given
  // as a reference is left as written. The highlight can keep its /AP because viewers fit an
  // appearance into /Rect.
  const std::vector<Case> cases = {
      {"a highlight keeps its appearance",
       "<< /Subtype /Highlight /Rect [0 0 20 20] /QuadPoints [0 20 20 20 0 0 20 0] /AP << /N 9 0 R >> >>",
       "<</Subtype/Highlight/Rect[10 -5 30 15]/QuadPoints[10 15 30 15 10 -5 30 -5]/AP<</N 9 0 R>>"
       "/M(D:20250101000000Z)>>"},
      {"a line: the first four numbers of /L", "<< /Subtype /Line /Rect [0 0 50 2] /L [0 1 50 1 7] >>",
       "<</Subtype/Line/Rect[10 -5 60 -3]/L[10 -4 60 -4 7]/M(D:20250101000000Z)>>"},
      {"a callout's line and an ink drawing's strokes",
       "<< /Subtype /Ink /Rect [0 0 9 9] /CL [1 1 2 2 3 3] /InkList [[1 1 2 2] /Bad [3 3]] /Vertices 8 0 R "
       ">>",
       "<</Subtype/Ink/Rect[10 -5 19 4]/CL[11 -4 12 -3 13 -2]/InkList[[11 -4 12 -3]/Bad[13 -2]]"
       "/Vertices 8 0 R/M(D:20250101000000Z)>>"},
  };
  for (const Case& c : cases) {
    cos::Document document = comment_document("6 0 R", {c.before});
    ASSERT_TRUE(move_comment(document, 0, 0, kCommentStamp, 10, -5)) << c.name;
    EXPECT_EQ(written(object(document, 6)), canon(c.after)) << c.name;
  }

  // The pop-up moves with its note, once even when it names the note
  // itself.
  cos::Document document =
      comment_document("6 0 R 7 0 R 8 0 R", {"<< /Subtype /Text /Rect [0 0 20 20] /Popup 7 0 R >>",
                                          "<< /Subtype /Popup /Rect [20 20 120 80] /Parent 6 0 R >>",
                                          "<< /Subtype /Square /Rect [0 0 5 5] /Popup 8 0 R >>"});
  // Only the note is addressed, but its /Popup leads to 7 0 R, whose [20 20 120 80] moves by the
  // same offset.
  ASSERT_TRUE(move_comment(document, 0, 0, kCommentStamp, 10, -5));
  EXPECT_EQ(written(*object(document, 7).get("Rect")), "[30 15 130 75]");
  // The square at index 2 names itself as its pop-up. Shifted once, [0 0 5 5] becomes [1 1 6 6];
  // handling the pop-up as a separate object would shift it again to [2 2 7 7].
  ASSERT_TRUE(move_comment(document, 0, 2, kCommentStamp, 1, 1));
  EXPECT_EQ(written(*object(document, 8).get("Rect")), "[1 1 6 6]");
}

// The turn is written into the appearance stream, not into the comment, so any other comment that
// used the same stream would turn with it.
TEST(CommentEdits, PictureStampsAreTurnedByTheirAppearanceMatrix) {
  struct Case {
    int rotation;
    std::string matrix;
  };
  // The matrix is [cos sin -sin cos 0 0], a counterclockwise turn. Angles are brought into one
  // full turn first: -90 acts as 270 and 450 as 90. For 0 and for 45, which is not a quarter turn,
  // the call succeeds and writes no matrix.
  const Case cases[] = {
      {90, "[0 1 -1 0 0 0]"},  {180, "[-1 0 0 -1 0 0]"}, {270, "[0 -1 1 0 0 0]"},
      {-90, "[0 -1 1 0 0 0]"}, {450, "[0 1 -1 0 0 0]"},  {0, "<none>"},
      {45, "<none>"},
  };
  for (const Case& c : cases) {
    // /SVPicture names 8 0 R, which this document does not contain, so the edit has to work
    // without reading the picture.
    cos::Document document = comment_document(
        "6 0 R",
        {"<< /Subtype /Stamp /SVPicture 8 0 R /Rect [0 0 20 20] /AP << /N 7 0 R >> >>", kAppearance});
    const std::string stamp = written(object(document, 6));
    ASSERT_TRUE(rotate_picture_stamp(document, 0, 0, c.rotation)) << c.rotation;
    const cos::Dictionary appearance = object(document, 7);
    EXPECT_EQ(appearance.get("Matrix") ? written(*appearance.get("Matrix")) : "<none>", c.matrix)
        << c.rotation;
    // The stamp's own dictionary, with its /Rect and without a new /M, must be the same text as
    // before.
    EXPECT_EQ(written(object(document, 6)), stamp) << c.rotation;
  }
  // Without a turn, the comment is not even looked up.
  cos::Document document = comment_document("", {});
  EXPECT_TRUE(rotate_picture_stamp(document, 9, 9, 0));
}

TEST(CommentEdits, RemovingACommentTakesItsWholeThread) {
  // 6 a note with its pop-up 7, a reply 8 and a reply 9 to the reply; 10 an
  // unrelated square between them; a direct reply to 6; a direct note whose
  // pop-up is 11; 12 a reply to that pop-up.
  const std::vector<std::string> objects = {
      "<< /Subtype /Text /Popup 7 0 R >>",
      "<< /Subtype /Popup /Parent 6 0 R >>",
      "<< /Subtype /Text /IRT 6 0 R >>",
      "<< /Subtype /Text /IRT 8 0 R >>",
      "<< /Subtype /Square >>",
      "<< /Subtype /Popup >>",
      "<< /Subtype /Text /IRT 11 0 R >>",
  };
  // The list is not in the order of the object numbers. The indexes are 0 for 6 0 R, 1 for 7 0 R,
  // 2 for 10 0 R, 3 for 8 0 R, 4 for 9 0 R, 5 for the direct reply, 6 for the direct note, 7 for
  // 11 0 R and 8 for 12 0 R.
  const std::string annots =
      "6 0 R 7 0 R 10 0 R 8 0 R 9 0 R << /Subtype /Text /IRT 6 0 R >> "
      "<< /Subtype /Text /Popup 11 0 R >> 11 0 R 12 0 R";
  struct Case {
    std::uint64_t index;
    std::string left;
  };
  // Index 0 takes 6, its pop-up 7, the replies 8 and 9 and the direct reply, which leaves 10 and
  // the second thread. The direct note at index 6 has no object number that an /IRT could name, so
  // 12 is found through the pop-up 11.
  const Case cases[] = {
      {0, "[10 0 R<</Subtype/Text/Popup 11 0 R>>11 0 R 12 0 R]"},
      // A reply goes with its own replies only.
      {3, "[6 0 R 7 0 R 10 0 R<</Subtype/Text/IRT 6 0 R>><</Subtype/Text/Popup 11 0 R>>11 0 R 12 0 R]"},
      {2, "[6 0 R 7 0 R 8 0 R 9 0 R<</Subtype/Text/IRT 6 0 R>><</Subtype/Text/Popup 11 0 R>>11 0 R 12 0 R]"},
      // A direct dictionary's thread is that of its pop-up.
      {6, "[6 0 R 7 0 R 10 0 R 8 0 R 9 0 R<</Subtype/Text/IRT 6 0 R>>]"},
      // A direct reply without a pop-up goes alone.
      {5, "[6 0 R 7 0 R 10 0 R 8 0 R 9 0 R<</Subtype/Text/Popup 11 0 R>>11 0 R 12 0 R]"},
  };
  for (const Case& c : cases) {
    cos::Document document = comment_document(annots, objects);
    ASSERT_TRUE(remove_comment_thread(document, 0, c.index)) << c.index;
    // Compares the whole list, so an entry removed by mistake or put in another order fails as
    // well.
    EXPECT_EQ(annots_of(document), canon(c.left)) << c.index;
    // The objects themselves stay.
    EXPECT_TRUE(object(document, 6).contains("Subtype"));
  }
}

}  // namespace
}  // namespace vexa::annot
