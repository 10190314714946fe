/*
 * Applies comment edits to a small two-page PDF through a session and checks what the comment
 * list, the annotation dictionaries and the undo stack show. Most tests build a fresh fixture,
 * apply an EditOp and look comments up by page and index. Successful edits are undone and compared
 * with the bytes and list taken beforehand, and refused ones must leave both untouched. Further
 * tests cover the drawing of missing appearances and its cache, the placing of picture stamps, and
 * the reply links, the last on hand-made lists without a document.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/edits/comment_threads.hpp"
#include "engine/edit_op.hpp"
#include "engine/edits/pictures.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using test::kNow;
using testing::shared;

// Two pages: the first (400 x 400) holds a square without an appearance, a
// sticky note with a reply, a line, a text box and a drawing, at indexes 0
// to 5; the second (300 x 400)
// is shown turned by 90 degrees and holds nothing.
std::string commented_pdf() {
  // Objects are numbered by their place in the list below, from 1, so this stream is object 11,
  // which the text box names as its appearance. An object inserted in the middle would shift the
  // references after it, and also the numbers 5, 9 and 12 that tests pass to annotation(). The
  // drawing is object 12 but comment index 5, because indexes follow /Annots.
  const std::string free_text_ap = testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 100 40]");
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 12 0 R] >>",
      testing::stream("0 0 m 10 10 l S"),
      "<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /C [1 0 0] /Contents (Box) /T (Ann) "
      "/M (D:20240102030405Z) /NM (sq1) /F 4 >>",
      "<< /Type /Annot /Subtype /Text /Rect [200 300 220 320] /Contents (Note) /Name /Comment /NM (note1) "
      "/F 28 >>",
      "<< /Type /Annot /Subtype /Text /Rect [200 300 220 320] /IRT 6 0 R /Contents (Re) /F 28 >>",
      "<< /Type /Annot /Subtype /Line /L [10 200 100 250] /Rect [5 195 105 255] /C [0 0 1] /F 4 >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [250 50 350 90] /Contents (Hello) "
      "/DA (0 0 0 rg /Helv 12 Tf) /F 4 /AP << /N 11 0 R >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Contents 4 0 R >>",
      free_text_ap,
      "<< /Type /Annot /Subtype /Ink /InkList [[20 380 80 380]] /Rect [15 375 85 385] /C [0 0 0] "
      "/BS << /W 2 >> /F 4 >>",
  });
}

// Opens the two-page file unless given another. Annotations can be reached in two ways: by object
// number through the model, or by page and index through the comment list.
struct Fixture : test::SessionFixture {
  explicit Fixture(const std::string& pdf = commented_pdf()) : SessionFixture(pdf) {}

  // The dictionary of annotation object `number` in the model.
  cos::Dictionary annotation(std::uint32_t number) {
    const auto dict = doc().object_model->resolve_dictionary(cos::Object::reference(number, 0));
    // EXPECT is used because gtest's ASSERT macros work only in functions returning void. A
    // missing object is recorded as a failure and the test goes on with an empty dictionary. The
    // result is a copy, so changing it does not alter the document.
    EXPECT_TRUE(dict) << number;
    return dict ? cos::Dictionary(*dict) : cos::Dictionary{};
  }

  // A string entry of annotation object `number`, as its bytes.
  std::string text_entry(std::uint32_t number, std::string_view key) {
    // The copy is kept in a local because `value` and `text` point into it; calling get on the
    // temporary would leave them dangling.
    const cos::Dictionary dict = annotation(number);
    const cos::Object* value = dict.get(key);
    const auto* text = value ? value->as_string() : nullptr;
    EXPECT_NE(text, nullptr) << key;
    return text ? std::string(text->bytes.begin(), text->bytes.end()) : std::string();
  }

  // The comment of the list at (page, index), or null.
  const annot::CommentInfo* comment(std::uint64_t page, std::uint64_t index) {
    for (const annot::CommentInfo& c : doc().comments()) {
      if (c.page == page && c.index == index) return &c;
    }
    return nullptr;
  }
};

std::string png(std::uint32_t width, std::uint32_t height) {
  testing::images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  // One sample per pixel, all the same mid value. The width is widened before multiplying so that
  // the product is not computed in 32 bits.
  recipe.samples.assign(static_cast<std::size_t>(width) * height, 0x80);
  return testing::images::as_string(testing::images::write_png(recipe));
}

// A request for a box with fixed text and author. It sets no name and no date, so whatever the new
// comment shows for these comes from the edit.
annot::NewComment rectangle(std::uint64_t page, annot::Rect rect) {
  annot::NewComment request;
  request.page = page;
  request.contents = "New box";
  request.author = "Reviewer";
  request.kind = annot::comment::Rectangle{rect};
  return request;
}

TEST(CommentList, OpeningListsTheCommentsWithDisplayDatesAndReplies) {
  Fixture f;
  const std::vector<annot::CommentInfo>& comments = f.doc().comments();
  // Replies count as comments of their own, so the note and its reply are two of the six. The
  // second page adds none.
  ASSERT_EQ(comments.size(), 6u);
  const annot::CommentInfo* square = f.comment(0, 0);
  ASSERT_NE(square, nullptr);
  // The file's date D:20240102030405Z is shown to the minute; the five seconds are dropped.
  EXPECT_EQ(square->modified, "2024-01-02 03:04");
  const annot::CommentInfo* reply = f.comment(0, 2);
  ASSERT_NE(reply, nullptr);
  ASSERT_TRUE(reply->reply_to);
  // The reply names its parent by object, /IRT 6 0 R. The list turns this into a place: object 6
  // is the second entry of /Annots on the first page, hence {0, 1}.
  EXPECT_EQ(*reply->reply_to, (annot::CommentPlace{0, 1}));

  // The square and the line had no appearance: the rendered bytes carry
  // one, the document does not.
  EXPECT_NE(f.doc().render_bytes().value(), f.doc().view_bytes().value());
  EXPECT_TRUE(f.doc().object_model->overlay().empty());
  EXPECT_FALSE(f.doc().dirty);
  const std::string rendered(f.doc().render_bytes().value()->begin(), f.doc().render_bytes().value()->end());
  const std::string viewed(f.doc().view_bytes().value()->begin(), f.doc().view_bytes().value()->end());
  EXPECT_TRUE(rendered.starts_with(viewed));  // an incremental update of the shown bytes
}

TEST(CommentList, DrawingAgainReusesTheCacheUntilTheCommentChanges) {
  Fixture f;
  OpenDocument& doc = f.doc();
  // The render bytes draw what the comments lack when first asked for.
  ASSERT_TRUE(doc.render_bytes());
  const std::uint64_t builds = doc.appearance_cache.builds;
  EXPECT_GT(builds, 0u);
  // Drawing the same view bytes a second time by hand goes through the cache: the build count
  // stays as it was, hits rise, and the joined result equals the render bytes made earlier.
  const SharedFile again = doc.draw_missing_appearances(doc.view_bytes().value()).joined();
  EXPECT_EQ(doc.appearance_cache.builds, builds);
  EXPECT_GT(doc.appearance_cache.hits, 0u);
  EXPECT_EQ(std::string(again->begin(), again->end()),
            std::string(doc.render_bytes().value()->begin(), doc.render_bytes().value()->end()));

  // A comment edit empties the cache: the moved square is drawn afresh
  // when the document is next drawn.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::MoveComment{0, 0, 10, 0}));
  ASSERT_TRUE(doc.render_bytes());
  // Hits were above zero before the move, so zero here shows that the counters were reset with the
  // cache. It also shows that the untouched line was built again, not only the moved square.
  EXPECT_EQ(doc.appearance_cache.hits, 0u);
  EXPECT_GT(doc.appearance_cache.builds, 0u);
  EXPECT_NE(doc.render_bytes().value(), doc.view_bytes().value());
}

// With no object model there are no comments to draw, so the input must come back as it is,
// without an update appended.
TEST(CommentList, ADocumentWithoutModelKeepsItsBytes) {
  OpenDocument doc;
  const SharedFile bytes = shared("%PDF-1.7\n");
  EXPECT_EQ(doc.draw_missing_appearances(bytes), render::RenderBytes(bytes));
}

// Each arm applied through the session: the label of the step, what the
// comment list shows afterwards, and undo giving back the document and its
// list exactly.
TEST(CommentEdits, EachArmChangesTheCommentAndUndoes) {
  struct Case {
    const char* name;
    EditOp op;
    const char* label;
    // Runs after the edit and before its undo, so it sees the changed document.
    std::function<void(Fixture&)> check;
  };
  std::vector<Case> cases;
  cases.push_back({"add rectangle", EditOp::AddComment{rectangle(0, {10, 300, 60, 350})}, "Add rectangle",
                   [](Fixture& f) {
                     ASSERT_EQ(f.doc().comments().size(), 7u);
                     // The file's six comments hold indexes 0 to 5 on this page, so a new one is
                     // appended at index 6. Later cases that add a comment look there too.
                     const annot::CommentInfo* added = f.comment(0, 6);
                     ASSERT_NE(added, nullptr);
                     EXPECT_EQ(added->subtype, "Square");
                     EXPECT_EQ(added->contents, "New box");
                     EXPECT_EQ(added->author, "Reviewer");
                     // The edit's clock dates it, in the display form.
                     EXPECT_TRUE(added->modified && added->modified->starts_with("2026-"));
                     // The request carried no name, so this one was given by the edit.
                     EXPECT_TRUE(added->name && added->name->size() == 36);
                   }});
  cases.push_back({"text", EditOp::SetCommentText{0, 0, "Changed"}, "Edit comment",
                   [](Fixture& f) { EXPECT_EQ(f.comment(0, 0)->contents, "Changed"); }});
  cases.push_back({"move", EditOp::MoveComment{0, 0, 10, -20}, "Move comment", [](Fixture& f) {
                     const auto& r = f.comment(0, 0)->rect;
                     // The square starts at [50 50 150 150]. Moving it by (10, -20) puts the left
                     // edge at 60 and the bottom at 30; y grows upwards.
                     EXPECT_FLOAT_EQ(r[0], 60);
                     EXPECT_FLOAT_EQ(r[1], 30);
                   }});
  cases.push_back(
      {"reshape", EditOp::MoveCommentPoints{0, 3, {{20, 20}, {120, 40}}}, "Reshape comment", [](Fixture& f) {
         const annot::CommentInfo* line = f.comment(0, 3);
         ASSERT_NE(line, nullptr);
         ASSERT_EQ(line->points.size(), 2u);
         EXPECT_FLOAT_EQ(line->points[1].first, 120);
       }});
  cases.push_back({"lock", EditOp::SetCommentLocked{0, 0, true}, "Lock comment",
                   [](Fixture& f) { EXPECT_TRUE(f.comment(0, 0)->locked); }});
  cases.push_back(
      {"mark", EditOp::SetCommentMarked{0, 0, true, "Ann"}, "Mark with checkmark", [](Fixture& f) {
         // A checkmark is stored as a comment of its own, a reply to the marked one with a state,
         // not as a change to the square.
         const annot::CommentInfo* mark = f.comment(0, 6);
         ASSERT_NE(mark, nullptr);
         EXPECT_EQ(mark->state, "Marked");
         ASSERT_TRUE(mark->reply_to);
         EXPECT_EQ(*mark->reply_to, (annot::CommentPlace{0, 0}));
       }});
  cases.push_back({"author", EditOp::SetNoteIcon{0, 0, "Someone", std::nullopt, std::nullopt},
                   "Change comment properties",
                   [](Fixture& f) { EXPECT_EQ(f.comment(0, 0)->author, "Someone"); }});
  cases.push_back({"font size", EditOp::SetFontSize{0, 4, 18}, "Change comment properties",
                   [](Fixture& f) { EXPECT_NE(f.text_entry(9, "DA").find(" 18 Tf"), std::string::npos); }});
  cases.push_back({"delete thread", EditOp::DeleteComment{0, 1}, "Delete comment", [](Fixture& f) {
                     // The note goes with its reply.
                     EXPECT_EQ(f.doc().comments().size(), 4u);
                     // Index 1 is the note and index 2 its reply. These are the two Text comments,
                     // so 6 - 2 = 4 remain and none of that subtype.
                     for (const annot::CommentInfo& c : f.doc().comments()) EXPECT_NE(c.subtype, "Text");
                   }});
  cases.push_back({"reply", EditOp::ReplyToComment{0, 0, "Agreed", "Bo"}, "Reply", [](Fixture& f) {
                     const annot::CommentInfo* reply = f.comment(0, 6);
                     ASSERT_NE(reply, nullptr);
                     EXPECT_EQ(reply->contents, "Agreed");
                     EXPECT_EQ(reply->author, "Bo");
                     // An ordinary reply has no state. This is what sets it apart from a checkmark
                     // or a review status, which are replies as well.
                     EXPECT_FALSE(reply->state);
                     EXPECT_EQ(reply->reply_to, (annot::CommentPlace{0, 0}));
                   }});
  cases.push_back({"status", EditOp::SetReviewStatus{0, 0, annot::ReviewStatus::Accepted, "Bo"},
                   "Set status Accepted", [](Fixture& f) {
                     const annot::CommentInfo* reply = f.comment(0, 6);
                     ASSERT_NE(reply, nullptr);
                     EXPECT_EQ(reply->state, "Accepted");
                     // A status is a reply with a state and a generated text that names who set
                     // it.
                     EXPECT_EQ(reply->contents, "Accepted set by Bo");
                   }});
  cases.push_back(
      {"resize", EditOp::ResizeComment{0, 0, {40, 40, 200, 120}}, "Resize comment", [](Fixture& f) {
         const auto& r = f.comment(0, 0)->rect;
         EXPECT_FLOAT_EQ(r[2], 200);
         EXPECT_FLOAT_EQ(r[3], 120);
       }});
  cases.push_back({"fill", EditOp::SetFillColour{0, 0, std::array<double, 3>{0, 1, 0}},
                   "Change comment properties", [](Fixture& f) { EXPECT_TRUE(f.annotation(5).get("IC")); }});
  cases.push_back({"opacity", EditOp::SetOpacity{0, 0, 0.5, std::nullopt}, "Change comment properties",
                   [](Fixture& f) { EXPECT_TRUE(f.annotation(5).get("ca")); }});
  cases.push_back({"border colour", EditOp::SetBorderColour{0, 4, std::array<double, 3>{1, 0, 0}},
                   "Change comment properties",
                   [](Fixture& f) { EXPECT_NE(f.text_entry(9, "DA").find("1 0 0 RG"), std::string::npos); }});
  cases.push_back({"border shape", EditOp::SetBorderShape{0, 4, annot::BorderShape::Oval},
                   "Change comment properties",
                   [](Fixture& f) { EXPECT_EQ(f.annotation(9).get_name("SVBorderShape"), "Oval"); }});
  cases.push_back(
      {"line style",
       EditOp::SetLineStyle{0, 3, std::array<double, 3>{0, 1, 0}, std::nullopt, 3.0, std::nullopt},
       "Change comment properties", [](Fixture& f) {
         const annot::CommentInfo* line = f.comment(0, 3);
         ASSERT_NE(line, nullptr);
         ASSERT_TRUE(line->colour);
         // The line was blue, [0 0 1], so the green component going from 0 to 1 shows the new
         // colour. The arms left as nullopt ask for no change.
         EXPECT_FLOAT_EQ((*line->colour)[1], 1);
       }});
  cases.push_back({"erase", EditOp::EraseInk{0, 5, {{50, 370}, {50, 390}}, 5}, "Erase", [](Fixture& f) {
                     const cos::Dictionary ink = f.annotation(12);
                     const cos::Object* strokes = ink.get("InkList");
                     ASSERT_NE(strokes, nullptr);
                     ASSERT_NE(strokes->as_array(), nullptr);
                     // The stroke runs from x = 20 to x = 80 at y = 380, and the eraser crosses it
                     // at x = 50. The middle is taken out and a piece is left on either side.
                     EXPECT_EQ(strokes->as_array()->size(), 2u);  // cut in two
                   }});
  cases.push_back(
      {"replace text",
       EditOp::ReplaceText{
           0, {{annot::Point{100, 390}, {160, 390}, {100, 380}, {160, 380}}}, "new", "Bo", {1, 0, 0}, 1},
       "Replace text", [](Fixture& f) {
         const annot::CommentInfo* strike = f.comment(0, 6);
         const annot::CommentInfo* caret = f.comment(0, 7);
         ASSERT_NE(strike, nullptr);
         ASSERT_NE(caret, nullptr);
         EXPECT_EQ(strike->subtype, "StrikeOut");
         EXPECT_EQ(caret->subtype, "Caret");
         EXPECT_EQ(caret->contents, "new");
         // One edit adds two linked comments: the strike-out at index 6 and the caret that replies
         // to it at index 7. Both must vanish with a single undo, as the loop below expects one
         // step.
         EXPECT_EQ(caret->reply_to, (annot::CommentPlace{0, 6}));
         // Two comments, two identifiers.
         ASSERT_TRUE(strike->name && caret->name);
         EXPECT_NE(*strike->name, *caret->name);
       }});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string original = f.bytes();
    // A copy, not a reference, since the document's list changes with the edit and is compared
    // with this one after the undo.
    const std::vector<annot::CommentInfo> listed = f.doc().comments();
    // The label is read here because the operation is moved into apply_edit on the next line and
    // must not be used afterwards.
    EXPECT_EQ(c.op.label().text, c.label);
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_TRUE(applied) << applied.error().fmt();
    ASSERT_EQ(f.doc().undo_stack.size(), 1u);
    EXPECT_EQ(f.doc().undo_stack.back().label.text, c.label);
    // The step asks for a comment refresh whichever arm was applied, including those that add or
    // delete comments.
    EXPECT_EQ(f.doc().undo_stack.back().refresh, RefreshKind::Comments);
    c.check(f);

    auto undone = f.session.undo(f.id);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->text, c.label);
    EXPECT_EQ(f.bytes(), original);
    EXPECT_EQ(f.doc().comments(), listed);
  }
}

TEST(CommentEdits, AFailedEditLeavesNoStepAndNoChange) {
  struct Case {
    const char* name;
    EditOp op;
    // The start of the expected error text. An empty string matches whatever the error says, so
    // such a case checks only that the edit is refused.
    std::string message;
  };
  std::vector<Case> cases;
  // Messages count from 1 while the edit takes indexes from 0: index 9 is reported as comment 10
  // and page index 5 as page 6.
  cases.push_back({"no such comment", EditOp::SetCommentText{0, 9, "x"}, "there is no comment 10 on page 1"});
  cases.push_back({"no such page", EditOp::MoveComment{5, 0, 1, 1}, "page 6 does not exist"});
  cases.push_back({"empty rectangle", EditOp::AddComment{rectangle(0, {10, 10, 10, 10})}, "invalid"});
  cases.push_back({"icon of a square",
                   EditOp::SetNoteIcon{0, 0, std::nullopt, std::nullopt, annot::NoteIcon::Key},
                   "only sticky notes have an icon"});
  cases.push_back({"erase a square", EditOp::EraseInk{0, 0, {{60, 60}}, 5}, "only drawings can be erased"});
  cases.push_back({"eraser without a path", EditOp::EraseInk{0, 5, {}, 5}, "invalid eraser path"});
  cases.push_back(
      {"reply to nothing", EditOp::ReplyToComment{0, 40, "x", "y"}, "there is no comment 41 on page 1"});
  cases.push_back({"nothing to replace", EditOp::ReplaceText{0, {}, "x", "y", {0, 0, 0}, 1},
                   "select the text to replace first"});
  cases.push_back(
      {"picture that is not one",
       EditOp::AddPictureStamp{0, {10, 10, 50, 50}, {"pic.bin", shared("nothing to see"), 0}, "Pic", ""},
       ""});
  // The bytes begin with a PDF header, so the picture is taken for a PDF and fails when it is
  // opened as one. The message then names the file.
  cases.push_back(
      {"broken PDF picture",
       EditOp::AddPictureStamp{0, {10, 10, 50, 50}, {"pic.pdf", shared("%PDF-1.7 broken"), 0}, "Pic", ""},
       "couldn't use pic.pdf: "});
  cases.push_back({"picture on a missing page",
                   EditOp::AddPictureStamp{7, {10, 10, 50, 50}, {"pic.png", shared(png(4, 4)), 0}, "Pic", ""},
                   ""});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string original = f.bytes();
    const std::vector<annot::CommentInfo> listed = f.doc().comments();
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message)) << applied.error().fmt();
    EXPECT_TRUE(f.doc().undo_stack.empty());
    // Besides adding no step, a refusal must not mark the document as changed, or it would look
    // unsaved with nothing to save.
    EXPECT_FALSE(f.doc().dirty);
    EXPECT_EQ(f.bytes(), original);
    EXPECT_EQ(f.doc().comments(), listed);
  }

  // A locked comment refuses a move, and the refusal leaves it locked.
  Fixture f;
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetCommentLocked{0, 0, true}));
  // Taken after the lock was applied, so the comparison below shows that the two refusals changed
  // nothing, the lock included. The single undo step is the lock itself.
  const std::string locked = f.bytes();
  auto moved = f.session.apply_edit(f.id, EditOp::MoveComment{0, 0, 5, 5});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().fmt(), "the comment is locked");
  auto deleted = f.session.apply_edit(f.id, EditOp::DeleteComment{0, 0});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().fmt(), "the comment is locked");
  EXPECT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(f.bytes(), locked);
}

// ---- Pictures ----

TEST(PictureStamps, PlacedAtAPointOrFittedIntoARectangle) {
  struct Case {
    const char* name;
    std::uint64_t page;
    // Two equal corners stand for a point: the picture is then centred there. Otherwise it is
    // fitted into the rectangle.
    Rect rect;
    std::uint32_t width;
    std::uint32_t height;
    std::array<float, 4> expected;
  };
  // Worked through for the turned page: 100 x 400 halved is 50 x 200, and centred on (150, 200)
  // this spans 125 to 175 and 100 to 300. The small picture keeps one unit per pixel, so 40 x 20
  // around (100, 100) gives 80 to 120 and 90 to 110. In the square, 200 x 100 shrinks to 100 x 50,
  // leaving 25 above and below.
  const std::vector<Case> cases = {
      // Turned page: the 400 x 100 picture stands 100 x 400, scaled by 1/2.
      {"point on a turned page", 1, {150, 200, 150, 200}, 400, 100, {125, 100, 175, 300}},
      {"point, small picture", 0, {100, 100, 100, 100}, 40, 20, {80, 90, 120, 110}},
      {"wide picture in a square", 0, {0, 0, 100, 100}, 200, 100, {0, 25, 100, 75}},
      {"same proportions", 0, {0, 0, 200, 100}, 200, 100, {0, 0, 200, 100}},
      {"reversed corners", 0, {100, 100, 0, 0}, 200, 100, {0, 25, 100, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::size_t before = f.doc().comments().size();
    auto applied = f.session.apply_edit(
        f.id, EditOp::AddPictureStamp{
                  c.page, c.rect, {"pic.png", shared(png(c.width, c.height)), 0}, "Signature", "Signer"});
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(f.doc().undo_stack.back().label.text, "Add stamp");
    ASSERT_EQ(f.doc().comments().size(), before + 1);
    const annot::CommentInfo* stamp = nullptr;
    for (const annot::CommentInfo& comment : f.doc().comments()) {
      // The file holds no stamps of its own, so a match on the page and subtype is the one just
      // added, whatever its index.
      if (comment.page == c.page && comment.subtype == "Stamp") stamp = &comment;
    }
    ASSERT_NE(stamp, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stamp->rect[i], c.expected[i], 1e-3) << i;
    EXPECT_EQ(stamp->contents, "Signature");
    EXPECT_EQ(stamp->author, "Signer");
  }
}

TEST(PictureStamps, APageOfAPdfBecomesAFormPicture) {
  Fixture f;
  const std::string picture = testing::text_pages({"Picture"}, 200, 100);
  auto applied = f.session.apply_edit(
      f.id, EditOp::AddPictureStamp{0, {0, 0, 100, 100}, {"pic.pdf", shared(picture), 0}, "Custom", ""});
  ASSERT_TRUE(applied) << applied.error().fmt();
  const annot::CommentInfo* stamp = f.comment(0, 6);
  ASSERT_NE(stamp, nullptr);
  // The 200 x 100 page is fitted like an image of that shape: halved to 100 x 50 and centred in
  // the square, from y = 25 to y = 75.
  EXPECT_FLOAT_EQ(stamp->rect[1], 25);
  EXPECT_FLOAT_EQ(stamp->rect[3], 75);
  EXPECT_FALSE(stamp->author);  // an empty author is left out
}

// fit_picture scales to the largest size that fits, keeps the proportions and centres the result.
// For example, 100 x 200 in a 100 x 100 square becomes 50 x 100, from x = 25 to x = 75. Where no
// scale can be worked out it returns the rectangle itself, with its corners put in order.
TEST(PictureStamps, FittingKeepsTheRectangleWhenItCannotScale) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Rect rect;
    double width;
    double height;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 100, 100}, 200, 100, {0, 25, 100, 75}}, {{0, 0, 100, 100}, 100, 200, {25, 0, 75, 100}},
      {{0, 0, 200, 100}, 200, 100, {0, 0, 200, 100}}, {{100, 50, 0, 0}, 100, 100, {25, 0, 75, 50}},
      {{100, 100, 0, 0}, 0, 100, {0, 0, 100, 100}},  // no size: normalised
      {{0, 0, 0, 100}, 10, 10, {0, 0, 0, 100}},      // no width
      {{10, 0, 0, 10}, kInf, 10, {0, 0, 10, 10}},    // size not finite
  };
  for (const Case& c : cases) EXPECT_EQ(fit_picture(c.rect, c.width, c.height), c.expected);
  const Rect open{kNan, 0, 10, 10};
  const Rect kept = fit_picture(open, 10, 10);
  // NaN is not equal to itself, so this case cannot go through the equality check of the table and
  // is tested by element.
  EXPECT_TRUE(std::isnan(kept[0]));
  EXPECT_EQ(kept[3], 10);
}

TEST(PictureStamps, APdfIsKnownByItsHeaderInTheFirstKilobyte) {
  struct Case {
    std::size_t offset;
    bool pdf;
  };
  // The header is five bytes long. At offset 1019 it ends exactly at byte 1024 and is found; at
  // 1020 it would end at 1025 and is not. The buffer has 1100 bytes, so the last header is there
  // in full and is refused for its position alone.
  for (const Case& c : std::vector<Case>{{0, true}, {10, true}, {1019, true}, {1020, false}}) {
    std::string bytes(1100, 'x');
    bytes.replace(c.offset, 5, "%PDF-");
    const cos::BytesView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(is_pdf_picture(view), c.pdf) << c.offset;
  }
  // One byte shorter than the header, so there is nothing to match; the five-byte input below is
  // the shortest that passes.
  const std::string short_pdf = "%PDF";
  EXPECT_FALSE(is_pdf_picture(
      cos::BytesView(reinterpret_cast<const std::uint8_t*>(short_pdf.data()), short_pdf.size())));
  const std::string tiny = "%PDF-";
  EXPECT_TRUE(
      is_pdf_picture(cos::BytesView(reinterpret_cast<const std::uint8_t*>(tiny.data()), tiny.size())));
}

// ---- Reply links ----

annot::CommentInfo listed(std::uint64_t index, std::optional<std::uint64_t> parent) {
  annot::CommentInfo comment;
  comment.index = index;
  if (parent) comment.reply_to = annot::CommentPlace{0, *parent};
  return comment;
}

TEST(ReplyLinks, LinksThatNameNoOtherCommentOrClimbTooFarAreEmptied) {
  std::vector<annot::CommentInfo> list = {
      listed(0, std::nullopt),       listed(1, 0), listed(2, 2) /* itself */,
      listed(3, 9) /* not listed */, listed(4, 5), listed(5, 4) /* a circle of two */,
  };
  // Works on the list in place, emptying links that lead nowhere useful. Comment 2 names itself
  // and comment 3 names an index that is not there, so both become top-level comments.
  comment_counts(list);
  EXPECT_FALSE(list[0].reply_to);
  EXPECT_TRUE(list[1].reply_to);
  EXPECT_FALSE(list[2].reply_to);
  EXPECT_FALSE(list[3].reply_to);
  // The circle is broken at its first comment in list order.
  EXPECT_FALSE(list[4].reply_to);
  // Comment 5 keeps its link: once comment 4 has lost its own, 5 -> 4 is an ordinary reply to a
  // top-level comment.
  ASSERT_TRUE(list[5].reply_to);
  EXPECT_EQ(list[5].reply_to->index, 4u);

  // A chain of 66: the comments 65 steps deep lose their link.
  std::vector<annot::CommentInfo> chain;
  chain.push_back(listed(0, std::nullopt));
  for (std::uint64_t i = 1; i <= 66; ++i) chain.push_back(listed(i, i - 1));
  comment_counts(chain);
  // Comment 64 reaches comment 0 in 64 steps, the most that is accepted; comment 65 would need 65.
  // Links are judged in list order with earlier cuts already made, which is why 66, right behind
  // the cut, stays.
  EXPECT_TRUE(chain[64].reply_to);
  EXPECT_FALSE(chain[65].reply_to);
  EXPECT_TRUE(chain[66].reply_to);  // the chain above it now ends at 65
}

TEST(ReplyLinks, RootsFollowTheChainUpToItsLimit) {
  std::vector<annot::CommentInfo> list = {
      listed(0, std::nullopt), listed(1, 0), listed(2, 1), listed(3, 7), listed(4, 5), listed(5, 4)};
  const std::map<CommentKey, CommentKey> roots = reply_roots(list);
  // Only comments with a parent get an entry, so five of the six appear. The top-level comment 0
  // is absent, and callers must not look it up with at().
  EXPECT_EQ(roots.size(), 5u);
  EXPECT_FALSE(roots.contains({0, 0}));
  EXPECT_EQ(roots.at({0, 1}), (CommentKey{0, 0}));
  EXPECT_EQ(roots.at({0, 2}), (CommentKey{0, 0}));
  // A parent outside the list is the root.
  EXPECT_EQ(roots.at({0, 3}), (CommentKey{0, 7}));
  // A circle ends after the steps run out: 64 steps from 5 lands on 5.
  EXPECT_EQ(roots.at({0, 4}), (CommentKey{0, 5}));
  EXPECT_EQ(roots.at({0, 5}), (CommentKey{0, 4}));

  std::vector<annot::CommentInfo> chain;
  chain.push_back(listed(0, std::nullopt));
  for (std::uint64_t i = 1; i <= 70; ++i) chain.push_back(listed(i, i - 1));
  // These links have not been through comment_counts, so the chain is longer than the limit.
  // Comment 10 still reaches the true top, while 70 stops short at 69 - 64 = 5.
  const auto long_roots = reply_roots(chain);
  EXPECT_EQ(long_roots.at({0, 10}), (CommentKey{0, 0}));
  // From 70: the parent 69, then 64 more steps up.
  EXPECT_EQ(long_roots.at({0, 70}), (CommentKey{0, 5}));
}

}  // namespace
}  // namespace vexa::engine
