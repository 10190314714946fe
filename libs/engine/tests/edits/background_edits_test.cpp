// Backgrounds through the session: added, updated and removed as undoable
// edits; a page whose backdrop could not be switched back on is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/marks/backdrop.hpp"
#include "edit/marks/place.hpp"
#include "engine/edit_op.hpp"
#include "engine/edit_warnings.hpp"
#include "engine/session.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// The page's own content: a white backdrop, then a blue square.
const std::string kContent = "1 1 1 rg 0 0 612 792 re f 0 0 1 rg 100 100 50 50 re f";

// Each test builds its own session over a one-page file, so the edits and undo steps of one test
// cannot reach another. The page's content stream is object 4 0, which the first test relies on.
struct BackgroundSession : test::SessionFixture {
  BackgroundSession() : SessionFixture(testing::one_page(kContent)) {}

  cos::Document& model() { return *doc().object_model; }

  // The first page's /Contents entries, resolved to their object ids.
  std::vector<cos::ObjectId> contents() {
    // The page is looked up afresh on every call, so the ids returned are those after the latest
    // edit or undo.
    const pages::PageEntry page = pages::list(model()).front();
    const cos::ObjectPtr object = model().get_object(page.id.number, page.id.generation);
    const cos::ObjectPtr value = model().resolve(*object->as_dictionary()->get("Contents"));
    std::vector<cos::ObjectId> out;
    // /Contents may be an array of streams or a single stream. Resolving the single form gives the
    // stream itself and loses its id, so the else branch goes back to the unresolved entry to read
    // the reference. An entry that is no reference yields a default id instead of stopping the
    // test.
    if (const cos::Array* items = value->as_array()) {
      for (const cos::Object& item : *items) out.push_back(item.as_reference().value_or(cos::ObjectId{}));
    } else {
      out.push_back(object->as_dictionary()->get("Contents")->as_reference().value_or(cos::ObjectId{}));
    }
    return out;
  }

  // The id must name a stream in the model, as the lookups are dereferenced unchecked. Bytes that
  // cannot be decoded come back as a marker text, so a failing search prints something readable.
  std::string data(cos::ObjectId id) {
    auto bytes = model().get_object(id.number, id.generation)->as_stream()->decode(1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<undecodable>";
  }
};

// Builds a colour background for the first page, page index 0. The `update` flag also decides the
// step's label: "Add background" when false, "Update background" when true.
EditOp background(std::array<double, 3> colour, bool update) {
  EditOp::ApplyBackground op;
  op.pages = {0};
  op.update = update;
  op.spec.colour = colour;
  return op;
}

TEST(BackgroundEdits, AddUpdateRemoveAndUndo) {
  BackgroundSession f;
  const std::string before = f.bytes();
  const cos::ObjectId own{4, 0};
  ASSERT_EQ(f.contents(), (std::vector<cos::ObjectId>{own}));

  const EditOp add = background({1, 0, 0}, false);
  EXPECT_EQ(add.label().text, "Add background");
  ASSERT_TRUE(f.session.apply_edit(f.id, add));
  std::vector<cos::ObjectId> ids = f.contents();
  // The background's stream comes first and is therefore painted beneath the page. The second
  // entry is not object 4 but a copy of the content with its white fill switched off, since that
  // fill would otherwise cover the new colour. That is why the backdrop now classifies as None.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(f.data(ids[0]).find("1 0 0 rg\n0 0 612 792 re f\n"), std::string::npos);
  EXPECT_NE(ids[1], own);
  EXPECT_EQ(edit::classify_backdrop(f.model(), pages::list(f.model()).front()).kind,
            edit::BackdropKind::None);

  const EditOp update = background({0, 1, 0}, true);
  EXPECT_EQ(update.label().text, "Update background");
  ASSERT_TRUE(f.session.apply_edit(f.id, update));
  ids = f.contents();
  // Still two entries: an update replaces the earlier background. A second one stacked on top
  // would make three.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(f.data(ids[0]).find("0 1 0 rg"), std::string::npos);

  const EditOp remove = EditOp::RemoveMarks{MarkKind::Background};
  EXPECT_EQ(remove.label().text, "Remove background");
  ASSERT_TRUE(f.session.apply_edit(f.id, remove));
  // Removal points the page back at its original stream 4 0 and drops the copy from /Contents, so
  // the white rectangle counts as a Fill backdrop again.
  EXPECT_EQ(f.contents(), (std::vector<cos::ObjectId>{own}));
  EXPECT_TRUE(f.doc().edit_findings.empty());
  EXPECT_EQ(edit::classify_backdrop(f.model(), pages::list(f.model()).front()).kind,
            edit::BackdropKind::Fill);

  // Nothing is left to remove.
  auto again = f.session.apply_edit(f.id, EditOp::RemoveMarks{MarkKind::Background});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().fmt(), "there is nothing to remove");

  // Add, update and remove make three steps; the refused second removal left none. Undoing those
  // three must restore the file byte for byte.
  EXPECT_EQ(f.doc().undo_stack.size(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
}

TEST(BackgroundEdits, BackdropLeftOffIsReported) {
  BackgroundSession f;
  ASSERT_TRUE(f.session.apply_edit(f.id, background({1, 0, 0}, false)));
  // The page's content changed before its backdrop: the record no longer
  // matches.
  const cos::ObjectId copy = f.contents()[1];
  cos::Dictionary dict = f.model().get_object(copy.number, copy.generation)->as_stream()->dict;
  // data() returns decoded bytes and the new stream stores them plain, so a /Filter left behind
  // would make readers decode bytes that are not encoded.
  dict.remove("Filter");
  // "2 w" sets a line width. The page strokes nothing, so it looks the same, but its bytes differ
  // from those the background edit left. Writing through set_object goes past the session and adds
  // no undo step.
  const std::string changed = "2 w " + f.data(copy);
  f.model().set_object(
      copy.number, copy.generation,
      cos::Object::stream(cos::Stream::create(dict, cos::Bytes(changed.begin(), changed.end()))));

  // The removal itself succeeds. The backdrop that stays off is passed on as a finding, not as an
  // error.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RemoveMarks{MarkKind::Background}));
  ASSERT_EQ(f.doc().edit_findings.size(), 1u);
  const EditFinding& finding = f.doc().edit_findings[0];
  EXPECT_EQ(finding.kind, EditFinding::Kind::Backdrops);
  // Findings hold page indexes from 0, while the warning text counts from 1: index 0 reads "page
  // 1".
  EXPECT_EQ(finding.pages, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(
      review::finding_warnings(f.doc().edit_findings),
      (std::vector<std::string>{"page 1 changed after the background was added, so its own white backdrop "
                                "was not turned back on (it looks the same on white paper)"}));
  // The next edit forgets it.
  ASSERT_TRUE(f.session.apply_edit(f.id, background({1, 0, 0}, false)));
  EXPECT_TRUE(f.doc().edit_findings.empty());
}

TEST(BackgroundEdits, PictureStoredAndRefusalsLeaveNoStep) {
  BackgroundSession f;
  EditOp::ApplyBackground op;
  op.pages = {0};
  op.picture = PictureSource{"dot.png", nullptr, 0};
  testing::images::PngRecipe recipe;
  recipe.width = 4;
  recipe.height = 2;
  recipe.samples = testing::images::ramp(4, 2, 1);
  const cos::Bytes png = testing::images::write_png(recipe);
  // The source was made with null bytes, so the PNG has to be filled in before the edit is
  // applied.
  op.picture->bytes = cos::ByteBuffer::make(png.begin(), png.end());
  ASSERT_TRUE(f.session.apply_edit(f.id, op));
  const std::string unit = f.data(f.contents()[0]);
  // 4 x 2 pixels at 72 dpi fitted across the 612 point wide page.
  EXPECT_NE(unit.find("612 0 0 306 -306 -153 cm\n/SVPic"), std::string::npos) << unit;

  const std::string before = f.bytes();
  const std::size_t steps = f.doc().undo_stack.size();
  EditOp::ApplyBackground missing;
  missing.pages = {0, 1};
  // Page index 0 exists and index 1 does not. The edit must refuse as a whole, leaving the first
  // page with the picture it already had, which is why the bytes were taken after that step.
  auto refused = f.session.apply_edit(f.id, missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "page 2 does not exist");
  EXPECT_EQ(f.doc().undo_stack.size(), steps);
  EXPECT_EQ(f.bytes(), before);
}

TEST(BackgroundEdits, WarningListsRunsOfPages) {
  struct Case {
    std::vector<std::uint64_t> pages;
    std::string expected;
  };
  const std::string tail = " changed after the background was added, so ";
  // Rising neighbours are joined, so {0, 1, 2, 4} becomes "1-3, 5". A falling pair such as {4, 3}
  // and a duplicate such as {2, 2} are listed entry by entry in the order given, and even the
  // duplicate takes the plural "their".
  const std::vector<Case> cases = {
      {{0}, "page 1" + tail + "its own"},
      {{0, 1, 2, 4}, "pages 1-3, 5" + tail + "their own"},
      {{4, 3}, "pages 5, 4" + tail + "their own"},
      {{2, 2}, "pages 3, 3" + tail + "their own"},
  };
  for (const Case& c : cases) {
    const std::string text = review::backdrop_warning(c.pages);
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    EXPECT_TRUE(text.ends_with(" white backdrop was not turned back on (it looks the same on white paper)"));
  }
}

}  // namespace
}  // namespace vexa::engine
