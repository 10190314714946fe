// Recognised words reaching a document: one "Recognize text" step for all
// pages, and a reviewed result refused once the document changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/review.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr {
namespace {

using test::SessionFixture;

// Puts recognised words on the pages of a generated blank document and reads them back by
// rendering it. The outcomes are made by hand, so no recognition engine runs. They reach the
// session either directly through apply_as_edit, or through apply_review, which first holds a
// ReviewStamp against the document's present state. A stamp therefore has to be taken after the
// last edit and before the apply, and one successful apply that writes words uses it up.
std::string blank_pages(std::size_t count) { return testing::text_pages(std::vector<std::string>(count, "")); }

PageOutcome outcome_with(std::uint64_t page, std::vector<std::string> texts) {
  PageOutcome outcome;
  outcome.page = page;
  double x = 10;
  for (std::string& text : texts) {
    PageWord word;
    word.text = std::move(text);
    word.engine = "fake";
    word.origin = {x, 40};
    word.across = {40, 0};
    word.up = {0, 12};
    outcome.words.push_back(std::move(word));
    // The position advances for an empty text too. In {"", "eps"} the second word therefore starts
    // at x 60, beside a word an earlier layer put at x 10 and not on top of it.
    x += 50;
  }
  return outcome;
}

// The text the document's page shows now, its invisible glyphs included.
std::string page_text(SessionFixture& f, std::uint64_t page) {
  // The bytes are fetched anew on each call, so the text reflects every edit, undo and redo made
  // so far.
  auto bytes = f.doc().render_bytes();
  EXPECT_TRUE(bytes);
  render::RenderSession renderer(render::RenderBytes(*bytes), render::RenderSource{});
  render::PageRequest request;
  request.page = page;
  request.with_text = true;
  request.text_only = true;
  const render::PageResult result = renderer.render(request);
  std::string text;
  if (result.text) {
    // Glyph texts are joined with nothing added between them. The space in "alpha beta" thus comes
    // from the page's own glyphs, while "deltaeps" shows that two separate layers get none.
    for (const render::text::Glyph& glyph : result.text->glyphs) text += glyph.text;
  }
  return text;
}

TEST(OcrApplyAsEdit, PagesWithWordsBecomeOneUndoStep) {
  SessionFixture f(blank_pages(3));
  std::vector<PageOutcome> outcomes = {outcome_with(0, {"alpha", "beta"}), outcome_with(1, {}),
                                       outcome_with(2, {"gamma"})};
  outcomes[1].message = "the page already contains text";
  const auto total = apply_as_edit(f.session, f.id, outcomes, false);
  ASSERT_TRUE(total) << total.error().fmt();
  // The total counts words, not pages: 2 + 0 + 1 = 3.
  EXPECT_EQ(*total, 3U);
  ASSERT_EQ(f.doc().undo_stack.size(), 1U);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, kRecognizeTextLabel);
  EXPECT_EQ(page_text(f, 0), "alpha beta");
  EXPECT_EQ(page_text(f, 1), "");
  EXPECT_EQ(page_text(f, 2), "gamma");

  // One undo takes every page's layer away.
  ASSERT_TRUE(f.session.undo(f.id));
  for (std::uint64_t page = 0; page < 3; ++page) EXPECT_EQ(page_text(f, page), "") << page;

  // Replacing: the earlier layer of a page gives way to the new one.
  ASSERT_TRUE(f.session.redo(f.id));
  const std::vector<PageOutcome> again = {outcome_with(0, {"delta"})};
  ASSERT_TRUE(apply_as_edit(f.session, f.id, again, true));
  EXPECT_EQ(page_text(f, 0), "delta");
  // Without replacing, both layers stay (the new word sits further right).
  const std::vector<PageOutcome> beside = {outcome_with(0, {"", "eps"})};
  ASSERT_TRUE(apply_as_edit(f.session, f.id, beside, false));
  EXPECT_EQ(page_text(f, 0), "deltaeps");
}

TEST(OcrApplyAsEdit, NoWordsMeansNoStepAndFailuresAreTheSessions) {
  SessionFixture f(blank_pages(2));
  std::vector<PageOutcome> skipped = {outcome_with(0, {}), outcome_with(1, {})};
  skipped[0].message = "the page already contains text";
  const auto none = apply_as_edit(f.session, f.id, skipped, false);
  ASSERT_TRUE(none);
  // Having nothing to write is a success with a total of zero, not an error.
  EXPECT_EQ(*none, 0U);
  EXPECT_TRUE(f.doc().undo_stack.empty());
  // An empty undo stack alone would not rule out an edit that was made and taken back; the counter
  // does.
  EXPECT_EQ(f.doc().edit_counter, 0U);

  // The valid page comes first, so the test shows that its word is not kept when a later page
  // fails. Page 5 lies past the end of a two-page document.
  const std::vector<PageOutcome> past_end = {outcome_with(0, {"ok"}), outcome_with(5, {"lost"})};
  const auto refused = apply_as_edit(f.session, f.id, past_end, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(f.doc().undo_stack.empty()) << "a failing page leaves no step";
  EXPECT_EQ(page_text(f, 0), "");

  const auto missing = apply_as_edit(f.session, f.id + 1, past_end, false);
  ASSERT_FALSE(missing);
  // The outcomes still hold the bad page, yet the unknown document is the error reported.
  EXPECT_EQ(missing.error(), Error::no_such_document());
}

TEST(OcrReviewState, SaysWhatChangedSinceTheStamp) {
  SessionFixture f(blank_pages(4));
  // Each case below changes one field of a copy of this stamp, so a message can be traced to that
  // field.
  const ReviewStamp stamp = current_stamp(f.doc());
  EXPECT_EQ(review_state(f.session, stamp), std::nullopt);
  struct Case {
    const char* what;
    ReviewStamp stamp;
    std::optional<std::string> message;
  };
  ReviewStamp other_bytes = stamp;
  // Built from the same call but held in another buffer: equal content is not enough to count as
  // unchanged.
  other_bytes.bytes = testing::shared(blank_pages(4));
  ReviewStamp fewer_pages = stamp;
  // Messages give the stamp's value first and the document's second, hence "from 3 to 4" here and
  // "0 → 1" for the revisions.
  fewer_pages.page_count = 3;
  ReviewStamp fewer_revisions = stamp;
  fewer_revisions.revisions = 0;
  ReviewStamp closed = stamp;
  closed.doc = f.id + 7;
  ReviewStamp edited = stamp;
  edited.edits = stamp.edits + 1;
  const Case cases[] = {
      {"unchanged", stamp, std::nullopt},
      {"closed", closed, "the document is no longer open"},
      {"other bytes of equal content", other_bytes, "the document changed since recognition started"},
      {"page count", fewer_pages, "the page count changed from 3 to 4 since recognition started"},
      {"revisions", fewer_revisions, "the document gained revisions (0 → 1) since recognition started"},
      {"edit counter", edited, "the document changed since recognition started"},
  };
  for (const Case& c : cases) EXPECT_EQ(review_state(f.session, c.stamp), c.message) << c.what;
}

TEST(OcrApplyReview, RefusesAStaleResultAndAppliesAFreshOne) {
  SessionFixture f(blank_pages(2));
  const std::vector<PageOutcome> outcomes = {outcome_with(1, {"late", "words"})};
  // Takes the stamp from a prepared job instead of current_stamp. If preparing fails, the failure
  // is recorded and an empty stamp lets the test run on.
  const auto stamp_now = [&] {
    const auto job = prepare_pages(f.session, f.id, {}, OcrOptions{});
    EXPECT_TRUE(job);
    return job ? job->stamp : ReviewStamp{};
  };

  // Any edit between the stamp and the apply is caught: an edit, and an
  // edit undone again (whose bytes are the stamp's very buffer).
  const ReviewStamp before_edit = stamp_now();
  // This rotates page 0 while the outcomes write to page 1: a stamp covers the whole document, not
  // just the pages that receive words.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
  auto refused = apply_review(f.session, f.id, outcomes, before_edit, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the document changed since recognition started");
  // Undo brings the stamped bytes back, so comparing buffers would find no difference. The refusal
  // rests on the edit count, which undo does not wind back.
  ASSERT_TRUE(f.session.undo(f.id));
  refused = apply_review(f.session, f.id, outcomes, before_edit, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the document changed since recognition started");

  const ReviewStamp fresh = stamp_now();
  // The stamp names f.id, so the mismatch is reported as such, and not as a document that is no
  // longer open.
  const auto other = apply_review(f.session, f.id + 1, outcomes, fresh, false);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "the result belongs to another document");
  // Measured here so that the check below asks for exactly one added step, whatever the rotation
  // and its undo left behind.
  const std::size_t steps = f.doc().undo_stack.size();
  const auto applied = apply_review(f.session, f.id, outcomes, fresh, false);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 2U);
  EXPECT_EQ(f.doc().undo_stack.size(), steps + 1);
  EXPECT_EQ(page_text(f, 1), "late words");

  // The result is stale once applied: its own step changed the document.
  refused = apply_review(f.session, f.id, outcomes, fresh, false);
  ASSERT_FALSE(refused);

  // A closed document, even with the matching id.
  f.session.close(f.id);
  // The stamp is also stale from the earlier apply, but the closed document takes precedence in
  // the message.
  refused = apply_review(f.session, f.id, outcomes, fresh, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the document is no longer open");
}

}  // namespace
}  // namespace vexa::engine::ocr
