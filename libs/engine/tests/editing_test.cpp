/*
 * Runs an editing session from end to end: operations go in through apply_edit, and undo, redo,
 * saves and reopening are checked against page counts, exact bytes and error texts. A test builds
 * a fixture, acts through its session and document id, and reads the outcome from the open
 * document. An incremental save takes three steps: save_incremental produces bytes, verify_reopens
 * checks them against the open document, and commit_saved makes them the saved bytes that the next
 * update is appended to. Other tests call page tree checks, comment stamps, file names, warnings
 * and notices without a session. The hand-written PDF sources number their objects by place in the
 * list, starting at 1, so an object moved in a list breaks the references to it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "engine/edit_op.hpp"
#include "engine/files.hpp"
#include "cos/parser.hpp"
#include "engine/session.hpp"
#include "organize/page_list.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using test::kNow;
using testing::shared;
using test::text_pages;

// A session with a fixed clock and one open document of `pages` text pages
// (or `pdf` when given).
struct Fixture : test::SessionFixture {
  // An empty `pdf` selects the generated pages. Tests that bring their own file pass 0 for
  // `pages`, which is then not read.
  explicit Fixture(std::size_t pages = 4, const std::string& pdf = {})
      : SessionFixture(pdf.empty() ? text_pages(pages) : pdf) {}
};

// Takes each operation through apply, undo and redo and compares whole serialized documents, so a
// side effect that undo forgets or redo repeats differently shows up even where the page count is
// right.
TEST(Editing, EachEditUndoesAndRedoesToTheSameDocument) {
  struct Case {
    const char* name;
    EditOp op;
    // Page count after the edit, starting from the fixture's 4 pages; undo has to bring it back to
    // 4.
    std::size_t pages_after;
  };
  std::vector<Case> cases;
  // Page indices count from 0, so {0, 2} turns the first and third pages.
  cases.push_back({"rotate", EditOp::RotatePages{{0, 2}, 90}, 4});
  cases.push_back({"delete", EditOp::DeletePages{{1}}, 3});
  cases.push_back({"move", EditOp::MovePages{{3}, 0}, 4});
  cases.push_back({"reverse", EditOp::ReversePages{{0, 1, 2, 3}}, 4});
  cases.push_back({"insert blank", EditOp::InsertBlankPage{1, 300, 400}, 5});
  // One listed page adds one copy: 4 + 1 = 5.
  cases.push_back({"duplicate", EditOp::DuplicatePages{{0}, std::nullopt}, 5});
  cases.push_back({"title", EditOp::SetInfo{"Title", "A title"}, 4});
  cases.push_back({"number", EditOp::NumberPages{"A-", 1, 2, organize::LabelStyle::Decimal, 1}, 4});
  // The batch turns one page and deletes another, giving 4 - 1 = 3 pages. It counts as one history
  // entry: the single undo below has to take back both steps.
  cases.push_back(
      {"batch", EditOp::Batch{"Tidy", {EditOp::RotatePages{{0}, 180}, EditOp::DeletePages{{3}}}}, 3});
  cases.push_back(
      {"crop",
       EditOp::SetPageBoxes{{1}, organize::BoxKind::Crop, organize::BoxChange::margins(10, 10, 10, 10)}, 4});
  cases.push_back({"transition", EditOp::SetTransitions{{0, 1}, organize::TransitionOptions("Dissolve")}, 4});
  organize::InitialView view;
  view.page_layout = organize::PageLayout::TwoPageLeft;
  view.fit_window = true;
  cases.push_back({"initial view", EditOp::SetViewerPreferences{view}, 4});
  cases.push_back({"attach", EditOp::AddAttachment{"notes.txt", shared("hello"), "Notes", "text/plain"}, 4});
  cases.push_back({"bookmark", EditOp::AddBookmark{{}, 0, "Start", 2, std::nullopt, std::nullopt}, 4});
  // A bookmark with a child, so that the round trip covers a nested outline and not just a flat
  // list.
  organize::outline::BookmarkNode node;
  node.title = "Imported";
  node.page = 1;
  organize::outline::BookmarkNode child;
  child.title = "Child";
  child.page = 3;
  node.children.push_back(child);
  cases.push_back({"import bookmarks", EditOp::ImportBookmarks{{node}, {}, 0, false}, 4});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps one case's edits and history out of the next.
    Fixture f;
    const std::string original = f.bytes();
    // Read before the operation is moved into apply_edit; afterwards `c.op` is moved from and its
    // label can't be relied on.
    const std::string label = c.op.label().text;
    ASSERT_TRUE(f.session.apply_edit(f.id, std::move(c.op)));
    EXPECT_TRUE(f.doc().dirty);
    EXPECT_EQ(f.doc().page_count(), c.pages_after);
    const std::string edited = f.bytes();
    // Guards the comparisons below: if the edit changed nothing, undo and redo would match
    // trivially.
    EXPECT_NE(edited, original);

    auto undone = f.session.undo(f.id);
    ASSERT_TRUE(undone);
    // Undo hands back the label of the operation it took back, not of the one now on top of the
    // history.
    EXPECT_EQ(undone->text, label);
    EXPECT_EQ(f.bytes(), original);
    EXPECT_EQ(f.doc().page_count(), 4u);
    EXPECT_FALSE(f.doc().dirty);  // back to the model it was opened with

    ASSERT_TRUE(f.session.redo(f.id));
    // Redo must give the same bytes as the first application, so whatever values the edit wrote
    // then have to come out unchanged.
    EXPECT_EQ(f.bytes(), edited);
    EXPECT_EQ(f.doc().page_count(), c.pages_after);
    EXPECT_TRUE(f.doc().dirty);
  }
}

// Labels are built from an operation's contents as well as its kind, and refresh_kind tells how
// much of the view an edit makes stale. Both are pure questions to the operation, so no session is
// opened here.
TEST(Editing, LabelsFollowTheOperation) {
  annot::NewComment arrow;
  // The second line ending is an open arrow, and that makes the label "Add arrow", although the
  // comment's type is Line.
  arrow.kind = annot::comment::Line{annot::LineEnding::None, annot::LineEnding::OpenArrow, {}, {}};
  annot::NewComment cross;
  cross.kind = annot::comment::FillSignMark{annot::SignMark::Cross, {}};
  annot::NewComment attachment;
  // Kept beside the arrow to show that AddComment has no fixed refresh kind: an attached file
  // needs Full, while the arrow needs just Comments.
  attachment.kind = annot::comment::FileAttachment{};
  struct Case {
    EditOp op;
    const char* text;
  };
  // One page gives the singular, and both two pages and an empty list give the plural. SetInfo
  // puts its key into the label as spelled, so "Title" and "title" differ. Flatten names its
  // target when just the first flag is set; with both flags or neither it stays plain.
  const std::vector<Case> cases = {
      {EditOp::RotatePages{{3}, 90}, "Rotate page"},
      {EditOp::RotatePages{{}, 90}, "Rotate pages"},
      {EditOp::DeletePages{{1, 2}}, "Delete pages"},
      {EditOp::DuplicatePages{{1}, std::nullopt}, "Duplicate page"},
      {EditOp::SetInfo{"Title", "x"}, "Change Title"},
      {EditOp::SetInfo{"title", "x"}, "Change title"},
      {EditOp::SetInfo{"Company", "x"}, "Change Company"},
      {EditOp::InsertPagesFrom{"/tmp/in/report.pdf", std::nullopt, nullptr, 0, false},
       "Insert pages from /tmp/in/report.pdf"},
      {EditOp::Flatten{true, true}, "Flatten"},
      {EditOp::Flatten{false, false}, "Flatten"},
      {EditOp::Flatten{true, false}, "Flatten comments"},
      {EditOp::RemoveConformanceClaim{EditOp::Standard::PdfX}, "Remove PDF/X identification"},
      {EditOp::SaveAsPdfA{3}, "Save as PDF/A-3b"},
      {EditOp::AddComment{arrow}, "Add arrow"},
      {EditOp::AddComment{cross}, "Add cross"},
      {EditOp::Batch{"My batch", {EditOp::RotatePages{{0}, 90}}}, "My batch"},
      {EditOp::ImageOperation{0, 0, {ImageOp::Arrange{ImageOp::Arrangement::SendBackward}}}, "Send backward"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op.label().text, c.text);
  // The number of kinds is pinned, so adding or removing one fails here until this figure is
  // changed too.
  EXPECT_EQ(kEditKindCount, 104u);
  EXPECT_EQ(EditOp(EditOp::SetInfo{"Title", ""}).refresh_kind(), RefreshKind::DocumentInfo);
  EXPECT_EQ(EditOp(EditOp::MoveComment{}).refresh_kind(), RefreshKind::Comments);
  EXPECT_EQ(EditOp(EditOp::AddComment{attachment}).refresh_kind(), RefreshKind::Full);
  EXPECT_EQ(EditOp(EditOp::AddComment{arrow}).refresh_kind(), RefreshKind::Comments);
  EXPECT_EQ(EditOp(EditOp::ApplyWatermark{}).refresh_kind(), RefreshKind::PageContent);
  // A batch takes its refresh kind from its members: SetInfo beside FillField needs Full, while
  // two SetInfo operations stay at DocumentInfo.
  EXPECT_EQ(EditOp(EditOp::Batch{"b", {EditOp::SetInfo{}, EditOp::FillField{}}}).refresh_kind(),
            RefreshKind::Full);
  EXPECT_EQ(EditOp(EditOp::Batch{"b", {EditOp::SetInfo{}, EditOp::SetInfo{}}}).refresh_kind(),
            RefreshKind::DocumentInfo);
  // The deletion lies two batches deep and lists no pages, yet it counts: the search goes through
  // nested batches and looks at the kind, not at the page list.
  EXPECT_TRUE(EditOp(EditOp::Batch{"b", {EditOp::Batch{"c", {EditOp::DeletePages{}}}}}).deletes_pages());
}

// Failure has to be atomic: bytes, history and the dirty flag stay as they were, and just the
// findings of the earlier edit are cleared.
TEST(Editing, AFailedEditChangesNothingButTheFindings) {
  Fixture f;
  // One successful edit first, so that the document is dirty with one undo entry. A failure that
  // reset either of them would then be noticed.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
  const std::string before = f.bytes();
  // Planted as a leftover of an earlier edit; the first failing operation has to clear it.
  f.doc().edit_findings.push_back(EditFinding{});

  struct Case {
    EditOp op;
    std::string message;
  };
  std::vector<Case> cases;
  // Messages count pages from 1, so index 9 is reported as page 10.
  cases.push_back({EditOp::RotatePages{{9}, 90}, "page 10 does not exist"});
  // 45 degrees is refused, whereas the quarter turns 90, 180 and 270 are accepted in the other
  // tests.
  cases.push_back({EditOp::RotatePages{{0}, 45}, ""});
  // Lists all 4 pages of the fixture, which would leave none.
  cases.push_back({EditOp::DeletePages{{0, 1, 2, 3}}, "a document must keep at least one page"});
  // A batch whose second operation fails leaves even the first undone.
  cases.push_back({EditOp::Batch{"b", {EditOp::DeletePages{{0}}, EditOp::MovePages{{7}, 0}}}, ""});
  // The operation carries the other file's bytes with it, so the name serves the message here. The
  // text ends at the colon because the reader's own reason follows it, which is why messages are
  // compared by prefix.
  cases.push_back(
      {EditOp::ReplacePages{{0}, "other.pdf", {0}, shared("not a pdf")}, "couldn't use other.pdf: "});
  // A link with neither of its two possible targets is refused.
  cases.push_back({EditOp::AddLink{0, {10, 10, 90, 30}, {}, {}}, "choose a page or a web address"});
  for (Case& c : cases) {
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message)) << applied.error().fmt();
    // `before` was taken after the first rotation, so this also shows that a failure doesn't roll
    // back the edit that had succeeded.
    EXPECT_EQ(f.bytes(), before);
    EXPECT_EQ(f.doc().undo_stack.size(), 1u);
    EXPECT_TRUE(f.doc().dirty);
    EXPECT_TRUE(f.doc().edit_findings.empty());
  }
  // An id the session doesn't know is reported as an error like any other failed edit.
  auto unknown = f.session.apply_edit(99, EditOp::RotatePages{{0}, 90});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().fmt(), "no such document");
}

// Pages added by duplication, blank insertion or from another file stop at
// kMaxDocumentPages: the edit is refused before a page is made.
TEST(Editing, AddedPagesStopAtTheDocumentPageLimit) {
  Fixture f;  // 4 pages
  const std::string before = f.bytes();
  // Sized to pass the limit by exactly one: the 4 pages there plus kMaxDocumentPages - 3 new ones
  // make kMaxDocumentPages + 1. The entries are all 0, since the same page may be listed
  // repeatedly.
  const std::vector<std::uint64_t> past_the_limit(kMaxDocumentPages - 3, 0);
  // One page is enough as a source because the list repeats it; the limit concerns the pages
  // added, not those in the source.
  const SharedFile source = shared(text_pages(1));
  struct Case {
    const char* name;
    EditOp op;
    std::uint64_t would_make;
  };
  std::vector<Case> cases;
  cases.push_back({"duplicate", EditOp::DuplicatePages{past_the_limit, std::nullopt}, kMaxDocumentPages + 1});
  // Giving a position takes the same count check as leaving it out.
  cases.push_back({"duplicate at a place", EditOp::DuplicatePages{past_the_limit, 2}, kMaxDocumentPages + 1});
  cases.push_back({"insert from a file", EditOp::InsertPagesFrom{"one.pdf", past_the_limit, source, 0, false},
                   kMaxDocumentPages + 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().fmt(), fmt::format("a document can have at most {} pages; this would make {}",
                                                 kMaxDocumentPages, c.would_make));
    EXPECT_EQ(f.doc().page_count(), 4u);
    // A refused edit leaves no history entry, so there is nothing for undo to take back.
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

// The history keeps the newest kMaxUndoEntries edits and drops the oldest. Undone edits wait for
// redo until another edit is applied, which discards them.
TEST(Editing, HistoryIsBoundedAndANewEditEmptiesRedo) {
  Fixture f(2);
  // One edit more than the history holds. 100 undos then succeed and the next fails, leaving the
  // first quarter turn in place for good.
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
  EXPECT_EQ(f.doc().undo_stack.size(), OpenDocument::kMaxUndoEntries);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(f.session.undo(f.id));
  auto none = f.session.undo(f.id);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().fmt(), "nothing to undo");
  // The first edit can no longer be undone: the page is still turned once.
  EXPECT_EQ(f.doc().pages()[0].rotation, 90);
  // The menu text joins the direction with the label of the operation that would be redone.
  EXPECT_EQ(f.session.undo_redo_label("edit.redo", f.id), "Redo Rotate page");

  // Applied while 100 undone rotations are waiting for redo. They belong to a state this edit
  // departs from, so redo must find nothing afterwards.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetInfo{"Author", "A"}));
  auto redo = f.session.redo(f.id);
  ASSERT_FALSE(redo);
  EXPECT_EQ(redo.error().fmt(), "nothing to redo");
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Change Author");
  EXPECT_TRUE(f.session.command_enabled("edit.undo", f.id));
  EXPECT_FALSE(f.session.command_enabled("edit.redo", f.id));
  // With no document given, saving is disabled, but opening stays enabled since it needs none.
  EXPECT_FALSE(f.session.command_enabled("file.save", std::nullopt));
  EXPECT_TRUE(f.session.command_enabled("file.open", std::nullopt));
}

// A document can be open without an object model. Edits are then refused with an error, and undo
// and redo report an empty history.
TEST(Editing, ADocumentWithoutAnObjectModelCannotBeEdited) {
  Fixture f;
  // Dropping the model leaves the document in the session, so the id is still found and the error
  // is about editing, not about a missing document.
  f.doc().object_model.reset();
  auto applied = f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().fmt(), "this document can't be edited: ");
  EXPECT_EQ(f.session.undo(f.id).error().fmt(), "nothing to undo");
  EXPECT_EQ(f.session.redo(f.id).error().fmt(), "nothing to redo");
}

// A one-page document signed through its form: a signature field whose
// value has /ByteRange and /Contents.
std::string signed_pdf() {
  // Objects 3 and 4 are the pages, 5 is the signature field and 6 its value. With two pages, one
  // can be deleted without reaching the rule that a page must remain.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /FT /Sig /T (Sig1) /V 6 0 R >>",
      "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <00> >>",
  });
}

// What decides is whether the signed bytes can stay: operations and saves that need a full rewrite
// are refused, while those that can be appended go through.
TEST(Editing, SignedDocumentsAreNeverRewrittenSilently) {
  Fixture f(0, signed_pdf());
  ASSERT_TRUE(f.doc().is_signed());
  // The second of two pages, so the refusal comes from the signature and not from the rule against
  // deleting the last page.
  auto deleted = f.session.apply_edit(f.id, EditOp::DeletePages{{1}});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().fmt(),
            "Delete page isn't possible in a signed document: it would rewrite the file and invalidate the "
            "signatures");
  // Serializing the document in full is refused even though no edit has been applied, because
  // writing it anew would already move the signed bytes.
  EXPECT_EQ(f.session.document_bytes(f.id).error().fmt(),
            "this document is signed: rewriting it would invalidate its signatures (save it incrementally "
            "instead)");

  // A rotation appends an update: the signed bytes stay the file's start.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved);
  const SharedFile& base = f.doc().saved_bytes;
  // Has to stop the test on failure: the comparison below reads as many bytes from the saved file
  // as the base holds, and would run past the end of a shorter one.
  ASSERT_GT((*saved)->size(), base->size());
  EXPECT_TRUE(std::equal(base->begin(), base->end(), (*saved)->begin()));
  // Undo works on a signed document too, and the document goes on counting as signed.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_TRUE(f.doc().is_signed());
}

// A text field whose value sits on the field and whose widget is an object
// of its own without an appearance; a second page to turn; object 8 a
// signature for a certification to name.
std::string form_with_bare_widget(const std::string& catalog_extra = "") {
  // The value sits on field 5, while its widget 6, shown on the first page, has neither /V nor
  // /AP. `catalog_extra` is placed just before the catalog's closing brackets, so it must be
  // complete dictionary entries. Object 8 is named by nothing unless that text does so.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << "
      "/Helv 7 0 R >> >> >> " +
          catalog_extra + ">>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /FT /Tx /T (name) /V (Hello) /Kids [6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 10 110 30] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>",
  });
}

// The widget of the saved file: its /V and the decoded text of its normal
// appearance (empty when it has none).
std::pair<std::string, std::string> saved_widget(const SharedFile& bytes) {
  // Failures are recorded with EXPECT because ASSERT can't be used in a function that returns a
  // value. Each one is followed by an early return of two empty strings, so nothing below works on
  // a missing object.
  auto saved = cos::Document::open(bytes);
  EXPECT_TRUE(saved) << saved.error().fmt();
  if (!saved) return {};
  const std::vector<pages::PageEntry> listed = pages::list(*saved);
  EXPECT_EQ(listed.size(), 2u);
  if (listed.empty()) return {};
  const cos::Object* annots = listed[0].dictionary.get("Annots");
  const cos::ObjectPtr array = annots ? saved->resolve(*annots) : nullptr;
  // Takes the first annotation of the first page, the widget in these files. Every step towards it
  // may yield null, and a null is carried on to the dictionary check below.
  const cos::ObjectPtr widget = array && array->as_array() && !array->as_array()->empty()
                                    ? saved->resolve((*array->as_array())[0])
                                    : nullptr;
  const cos::Dictionary* dict = widget ? widget->as_dictionary() : nullptr;
  EXPECT_TRUE(dict);
  if (!dict) return {};
  std::string value;
  // Looks at the widget alone and not at its parent field, so a value kept just on the field comes
  // back as an empty string. The tests depend on that difference.
  if (const cos::Object* v = dict->get("V"); v && v->as_string()) {
    const auto& b = v->as_string()->bytes;
    value.assign(b.begin(), b.end());
  }
  std::string shown;
  // Follows /AP to /N and then to its stream. If a step is missing, `shown` stays empty and no
  // failure is recorded, since some tests expect a widget without an appearance.
  const cos::ObjectPtr ap = dict->get("AP") ? saved->resolve(*dict->get("AP")) : nullptr;
  const cos::Dictionary* faces = ap ? ap->as_dictionary() : nullptr;
  const cos::ObjectPtr normal = faces && faces->get("N") ? saved->resolve(*faces->get("N")) : nullptr;
  if (normal && normal->as_stream()) {
    auto data = normal->as_stream()->decode(1 << 20);
    if (data) shown.assign(data->begin(), data->end());
  }
  return {value, shown};
}

// Three kinds of save treat the same bare widget differently: a full save completes it, an
// incremental one does so when a field value was written, and a signed document's widget is left
// alone.
TEST(Editing, SavesWriteFieldValuesOntoTheirWidgetsWithFreshAppearances) {
  {
    // No edit is applied: the full save by itself copies the field's value to the widget and draws
    // it.
    Fixture f(0, form_with_bare_widget());
    auto full = f.session.document_bytes(f.id);
    ASSERT_TRUE(full) << full.error().fmt();
    const auto [value, shown] = saved_widget(*full);
    EXPECT_EQ(value, "Hello");
    EXPECT_NE(shown.find("(Hello) Tj"), std::string::npos) << shown;
    // The open document is left as it was.
    const cos::ObjectPtr widget = f.doc().object_model->get_object(6, 0);
    EXPECT_FALSE(widget->as_dictionary()->contains("AP"));
  }
  {
    // An update that writes no value leaves the widgets as the file has
    // them; a fill that writes one brings the values onto them.
    Fixture f(0, form_with_bare_widget());
    // Turns the second page, which has no widget, so that nothing in this update concerns the
    // form.
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
    auto turned = f.session.save_incremental(f.id);
    ASSERT_TRUE(turned) << turned.error().fmt();
    EXPECT_EQ(saved_widget(*turned).second, "");
    // Committed first so that the fill below is appended to this file, and its save then shows
    // what the fill alone brings.
    ASSERT_TRUE(f.session.commit_saved(f.id, *turned, "/tmp/out/turned.pdf"));
    // The field is addressed by its /T, "name".
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"name", vexa::forms::value::Text{"Bye"}}));
    auto filled = f.session.save_incremental(f.id);
    ASSERT_TRUE(filled) << filled.error().fmt();
    const auto [value, shown] = saved_widget(*filled);
    EXPECT_EQ(value, "Bye");
    EXPECT_NE(shown.find("(Bye) Tj"), std::string::npos) << shown;
  }
  {
    // A signed document changes only by the edits asked for.
    Fixture f(0, form_with_bare_widget("/Perms << /DocMDP 8 0 R >> "));
    ASSERT_TRUE(f.doc().is_signed());
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved) << saved.error().fmt();
    // The widget shows neither value nor appearance, though field 5 still holds "Hello":
    // completing it would be a change nobody asked for.
    EXPECT_EQ(saved_widget(*saved), (std::pair<std::string, std::string>{}));
  }
}

// Trees that other readers list otherwise are made sound on opening: the
// pages are those other readers show, each an object of its own, so that
// an edit of one page leaves the others, and every save checks out.
TEST(Editing, UnsoundPageTreesAreRepairedOnOpening) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  // Has no /MediaBox of its own; the cases that use it put the box on the root node, so a
  // rewritten tree must not lose inherited values.
  const std::string page = "<< /Type /Page /Parent 2 0 R >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::size_t pages;
  };
  // Each file breaks the tree in one way. In the first, /Kids lists 3, 4 and 3 again: two objects,
  // but three pages to show. The size given as 9999999999 lies beyond 4294967295, the largest
  // 32-bit value, and the result must come from the pages found instead.
  const std::vector<Case> cases = {
      {"a page named twice among three",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 612 792] >>", page, page},
       3},
      {"a page named under two parents",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate 180 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>", "<< /Type /Page /Parent 3 0 R >>"},
       2},
      {"pages written inside /Kids",
       {catalog,
        "<< /Type /Pages /Count 2 /MediaBox [0 0 612 792] /Kids [<< /Type /Page /Parent 2 0 R >> "
        "<< /Type /Page /Parent 2 0 R >>] >>"},
       2},
      {"the catalog names the page",
       {"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
       1},
      {"a /Count past 32 bits",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 9999999999 /MediaBox [0 0 612 792] >>", page,
        page},
       2},
      {"no /Count",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 612 792] >>", page, page, page},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(0, testing::make_pdf(c.objects));
    ASSERT_EQ(f.doc().pages().size(), c.pages);
    // The repair isn't silent: opening adds a warning, compared by its beginning because details
    // may follow.
    const std::vector<std::string>& warnings = f.doc().warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& text) {
      return text.starts_with("the page tree was rewritten as one level");
    })) << fmt::format("{}", fmt::join(warnings, " | "));

    // Read before the edit because pages needn't start at 0: in the case with two parents, one of
    // them sets /Rotate 180. The expected value wraps at 360, so 180 becomes 270, and 270 would
    // become 0.
    std::vector<int> rotations;
    for (const render::PageInfo& shown : f.doc().pages()) rotations.push_back(shown.rotation);
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
    // Checks the other pages as well: if two entries still shared one object, turning the first
    // page would turn its twin too.
    for (std::size_t i = 0; i < c.pages; ++i) {
      EXPECT_EQ(f.doc().pages()[i].rotation, i == 0 ? (rotations[0] + 90) % 360 : rotations[i])
          << "page " << i + 1;
    }
    // Left out for the one-page case, which has no index 1 and couldn't lose its only page.
    if (c.pages > 1) {
      ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::DeletePages{{1}}));
      EXPECT_EQ(f.doc().pages().size(), c.pages - 1);
    }
    const std::size_t left = f.doc().pages().size();
    // Tries both ways of saving the same edited document. Where a page was deleted above, the
    // incremental call itself falls back to a full rewrite.
    for (const bool full : {true, false}) {
      auto bytes = full ? f.session.document_bytes(f.id) : f.session.save_incremental(f.id);
      ASSERT_TRUE(bytes) << bytes.error().fmt();
      EXPECT_TRUE(f.session.verify_reopens(f.id, *bytes)) << (full ? "full" : "incremental");
      auto reopened = cos::Document::open(*bytes);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(pages::page_count(*reopened), left);
      // A matching count alone could hide a bad tree, so the saved file's own page index must
      // report no faults either.
      EXPECT_FALSE(pages::page_index(*reopened)->faults.any());
    }
  }
}

// Follows one document through the three outcomes of save_incremental: the same buffer when
// nothing changed, an appended update after a rotation, and a full rewrite after a deletion.
TEST(Editing, SavingInPlaceAppendsOrReturnsTheSavedBytes) {
  Fixture f;
  auto unchanged = f.session.save_incremental(f.id);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, f.doc().saved_bytes);  // the same buffer, nothing written

  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 270}));
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved);
  const SharedFile base = f.doc().saved_bytes;
  EXPECT_TRUE(std::equal(base->begin(), base->end(), (*saved)->begin()));
  ASSERT_TRUE(f.session.verify_reopens(f.id, *saved));
  // Committing clears the dirty flag and takes the display name from the last part of the path.
  // The rotation has to survive the change to the new base.
  ASSERT_TRUE(f.session.commit_saved(f.id, *saved, "/tmp/out/saved.pdf"));
  EXPECT_FALSE(f.doc().dirty);
  EXPECT_EQ(f.doc().display_name, "saved.pdf");
  EXPECT_EQ(f.doc().pages()[1].rotation, 270);
  // Nothing changed since: the saved bytes come back as they are.
  EXPECT_EQ(*f.session.save_incremental(f.id), f.doc().saved_bytes);

  // A deletion needs a full rewrite, so its pages don't survive in the file.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::DeletePages{{0}}));
  auto rewritten = f.session.save_incremental(f.id);
  ASSERT_TRUE(rewritten);
  // Searches the raw bytes: an appended update would still carry the old file in front, including
  // the deleted page's text.
  const std::string text((*rewritten)->begin(), (*rewritten)->end());
  EXPECT_EQ(text.find("(Page 1)"), std::string::npos);
  EXPECT_TRUE(f.session.verify_reopens(f.id, *rewritten));
  // verify_reopens measures bytes against the open document, not just for readability. The saved
  // bytes still hold 4 pages while the document now has 3, so a well-formed file is refused.
  auto wrong = f.session.verify_reopens(f.id, f.doc().saved_bytes);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(
      wrong.error().fmt(),
      "the edited document could not be reopened: the file is not a readable PDF: the edit changed the page "
      "count from 3 to 4");
}

// The check of an incremental save reads what the update adds: an update
// whose cross-reference data or objects do not read back is refused, though
// the rest of the file, and so the page count, reads as before.
TEST(Editing, AnUpdateThatDoesNotReadBackIsRefused) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string says;
  };
  // Each replacement is as long as the text it replaces, so no later offset shifts and the damage
  // stays confined to the one place. Object 6 is part of the update that turning the second page
  // produces.
  const std::vector<Case> cases = {
      {"an object header with another generation", "6 0 obj", "6 1 obj",
       "object 6 of the update appended to the file cannot be read where its cross-reference entry places it"},
      {"an object whose value breaks off", "6 0 obj\n<<", "6 0 obj\n[[",
       "object 6 of the update appended to the file cannot be read where its cross-reference entry places it"},
      {"a cross-reference table without its keyword", "\nxref\n", "\nxreX\n",
       "the cross-reference data of the update appended to the file cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved);
    // The undamaged bytes must pass first; otherwise the refusal below could have another cause.
    ASSERT_TRUE(f.session.verify_reopens(f.id, *saved));
    const std::size_t base = f.doc().saved_bytes->size();
    std::string text((*saved)->begin(), (*saved)->end());
    // The search starts where the saved file ends. The original also has an object 6 and a
    // cross-reference table, and damaging those would test the wrong part.
    const std::size_t at = text.find(c.from, base);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    auto checked = f.session.verify_reopens(f.id, testing::shared(text));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().fmt(),
              "the edited document could not be reopened: the file is not a readable PDF: " + c.says);
  }
}

// A file with bytes before its header, whose offsets count from the
// header, takes an update that reads back where its entries say.
TEST(Editing, AnUpdateOfAFileWithBytesBeforeItsHeaderReadsBack) {
  // Four bytes in front mean that each offset stated in the file is 4 less than its position in
  // the buffer. An update that ignored this would place its objects wrongly.
  Fixture f(0, "JUNK" + text_pages(3));
  // These three checks make sure that the file was really read with offsets relative to its
  // header, the condition the test is about. The second also guards the access to the first
  // revision.
  ASSERT_NE(f.doc().object_model->header_offset, 0u);
  ASSERT_FALSE(f.doc().object_model->revisions().empty());
  ASSERT_TRUE(f.doc().object_model->revisions().front().relative_to_header);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(f.session.verify_reopens(f.id, *saved));
}

// After an incremental save the views go on from the file it wrote: what
// the update holds is read again even where the open model never changed
// it (a save writes what prepare_for_save made of the model), and what it
// does not touch is kept.
TEST(Editing, ViewsFollowTheFileAnIncrementalSaveWrote) {
  // Two sessions open identical files: `other` makes the update, and `f` commits it without having
  // applied an edit.
  Fixture f;
  Fixture other;
  ASSERT_EQ(f.doc().pages()[1].rotation, 0);
  // The same file with page 2 turned in an update the open model never saw.
  ASSERT_TRUE(other.session.apply_edit(other.id, EditOp::RotatePages{{1}, 90}));
  auto update = other.session.save_incremental(other.id);
  ASSERT_TRUE(update);
  // commit_saved is given bytes that continue the document's own file, so the shared beginning is
  // confirmed first.
  ASSERT_TRUE(std::equal(f.doc().saved_bytes->begin(), f.doc().saved_bytes->end(), (*update)->begin()));
  ASSERT_TRUE(f.session.commit_saved(f.id, *update, std::nullopt));
  // The model in `f` never turned this page, so 90 can only have been read from the update. The
  // first page, which the update doesn't turn, stays at 0.
  EXPECT_EQ(f.doc().pages()[1].rotation, 90);
  EXPECT_EQ(f.doc().pages()[0].rotation, 0);
  // Edits and saves go on from there.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 180}));
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(f.session.commit_saved(f.id, *saved, std::nullopt));
  // Both turns must be there: the one made here, and the earlier one that came in with the foreign
  // update.
  EXPECT_EQ(f.doc().pages()[0].rotation, 180);
  EXPECT_EQ(f.doc().pages()[1].rotation, 90);
  auto reopened = cos::Document::open(*saved);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(pages::page_count(*reopened), f.doc().pages().size());
}

// Revisions are numbered from 1, the original, up to the newest, and each opens as a separate
// document in the same session.
TEST(Editing, EarlierRevisionsOpenAsDocumentsOfTheirOwn) {
  Fixture f(2);
  // Two incremental updates give three revisions.
  for (int i = 0; i < 2; ++i) {
    // Each round is committed, so the second update is appended to the first. The page stands at
    // 0, 90 and 180 degrees in the three revisions.
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(f.session.commit_saved(f.id, *saved, std::nullopt));
  }
  // A doubled extension: both are dropped before the revision is added and one is put back, giving
  // "Report (revision 1).pdf".
  f.doc().display_name = "Report.pdf.pdf";
  EXPECT_EQ(files::revision_ends(f.doc()).size(), 3u);
  // The numbers just outside the valid range 1 to 3.
  for (std::uint64_t bad : {0, 4}) {
    auto opened = files::open_revision(f.session, f.id, bad);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "the document has 3 revision(s)");
  }
  auto first = files::open_revision(f.session, f.id, 1);
  ASSERT_TRUE(first);
  const OpenDocument& revision = *f.session.find(*first);
  EXPECT_EQ(revision.display_name, "Report (revision 1).pdf");
  EXPECT_EQ(revision.pages()[0].rotation, 0);
  auto last = files::open_revision(f.session, f.id, 3);
  ASSERT_TRUE(last);
  // The newest revision ends where the file ends, so it is as long as the saved bytes.
  EXPECT_EQ(f.session.find(*last)->saved_bytes->size(), f.doc().saved_bytes->size());
  EXPECT_EQ(f.session.find(*last)->pages()[0].rotation, 180);
  EXPECT_EQ(files::open_revision(f.session, 42, 1).error(), "no such document");
}

TEST(Editing, CommentStampsAreDistinctVersionFourIds) {
  EditContext context;
  // The seed comes from fixed arguments, so the ids are the same on every run, and nothing but the
  // counter sets the two stamps apart.
  context.seed = edit_seed(1, 0, kNow, 0);
  context.modification_date = "D:20260101000000Z";
  const CommentStamp a = new_comment_stamp(context);
  const CommentStamp b = new_comment_stamp(context);
  EXPECT_NE(a.id, b.id);
  // The counter went from 0 to 4 over two stamps, so each stamp uses two steps. Two stamps taken
  // at the same count would share an id.
  EXPECT_EQ(context.id_counter, 4u);
  // The third group must begin with 4, the version, and the fourth with 8, 9, a or b, the variant;
  // the other digits are free.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.id, form)) << a.id;
  EXPECT_TRUE(std::regex_match(b.id, form)) << b.id;
  EXPECT_EQ(a.modified, "D:20260101000000Z");
}

TEST(Editing, DisplayFileNames) {
  // Folders and the last extension are dropped, so "a.tar.gz" keeps ".tar". A leading dot doesn't
  // start an extension, and a path ending in ".." has no file name to show and comes back whole.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/tmp/in/report.pdf", "report"},
      {"a.tar.gz", "a.tar"},
      {".hidden", ".hidden"},
      {"plain", "plain"},
      {"", ""},
      {"dir/..", "dir/.."},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(display_file_name(name), shown) << name;
}

TEST(Editing, WarningListsHoldEachTextOnceAndAtMostFifty) {
  std::vector<std::string> list = {"a"};
  std::vector<std::string> next = {"a", "b", "b"};
  // The list fills up as follows: "a" is already there, "b" enters once, and w0 to w47 take the
  // remaining 48 of 50 places. w48 to w59 are dropped, so the earliest warnings are the ones kept.
  for (int i = 0; i < 60; ++i) next.push_back(fmt::format("w{}", i));
  OpenDocument::push_warnings(list, next);
  ASSERT_EQ(list.size(), OpenDocument::kMaxWarnings);
  EXPECT_EQ(list[1], "b");
  EXPECT_EQ(list.back(), "w47");
}

// A notice whose text is also among the once keys is added the first time only; other notices are
// added at each merge.
TEST(Editing, OnceOnlyNoticesAreMergedOnce) {
  FormEffects all;
  FormEffects next;
  next.notices = {"once", "always"};
  // "unused" matches no notice and so isn't carried over. After two merges the keys hold just
  // "once", and "always" appears twice among the notices.
  next.once_keys = {"once", "unused"};
  all.merge(next);
  all.merge(next);
  EXPECT_EQ(all.notices, (std::vector<std::string>{"once", "always", "always"}));
  EXPECT_EQ(all.once_keys, (std::vector<std::string>{"once"}));
}

// The bytes of a file whose objects 1 to 3 (catalog, root, page) sit in
// object stream 9, whose header lists the stream itself first, and whose
// cross-reference stream places them by position in that header: the
// object layer finds each by its number, the renderer by the position,
// which the stream's own entry shifts, and it finds no page tree.
std::string self_listing_object_stream() {
  // Each object ends in a newline, which keeps neighbouring objects apart once they are joined and
  // is counted in the offsets below.
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>\n";
  const std::string root = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>\n";
  // Pairs of object number and offset, counted from the end of this header. The catalog takes 34
  // bytes and the root 42, so the header reads "9 0 1 0 2 34 3 76". Stream 9 and the catalog both
  // claim offset 0.
  const std::string head = fmt::format("9 0 1 0 2 {} 3 {}\n", catalog.size(), catalog.size() + root.size());
  const std::string data = head + catalog + root + page;
  std::string out = testing::kBinaryHeader;
  // Indexed by object number, 0 to 10. Each offset is noted just before its object is appended, so
  // the order of these steps matters.
  std::vector<std::uint64_t> offsets(11, 0);
  offsets[9] = out.size();
  // /N is 4 because the header also lists the stream itself, and /First is the header's length,
  // where the first object's bytes begin.
  out +=
      fmt::format("9 0 obj\n<< /Type /ObjStm /N 4 /First {} /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                  head.size(), data.size(), data);
  offsets[4] = out.size();
  out += fmt::format("4 0 obj\n{}\nendobj\n", testing::stream("BT /F1 12 Tf 10 10 Td (Hi) Tj ET"));
  offsets[10] = out.size();
  // Rows of /W [1 4 2]: type, offset or stream number, generation or index.
  std::string rows;
  // Writes one entry of 1 + 4 + 2 = 7 bytes, high byte first. For example, row(2, 9, 1) gives 02,
  // 00 00 00 09, 00 01.
  auto row = [&](int type, std::uint32_t field, std::uint16_t second) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xFF);
    rows += static_cast<char>(second >> 8);
    rows += static_cast<char>(second & 0xFF);
  };
  // Rows carry no object number, so they must be written in order from object 0 to object 10, with
  // none left out.
  row(0, 0, 65535);
  // Gives objects 1, 2 and 3 the positions 0, 1 and 2, while the header has them at 1, 2 and 3
  // behind the stream's own pair. A reader going by position therefore finds pair 9 when it looks
  // for the catalog.
  for (std::uint16_t index = 0; index < 3; ++index) row(2, 9, index);
  row(1, static_cast<std::uint32_t>(offsets[4]), 0);
  // Objects 5 to 8 don't exist, but they need rows so that 9 and 10 land in their places; this
  // brings the total to the 11 that /Size states.
  for (int free = 5; free < 9; ++free) row(0, 0, 0);
  row(1, static_cast<std::uint32_t>(offsets[9]), 0);
  row(1, static_cast<std::uint32_t>(offsets[10]), 0);
  out += fmt::format("10 0 obj\n<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length {} >>\nstream\n",
                     rows.size());
  out += rows + "\nendstream\nendobj\n";
  out += fmt::format("startxref\n{}\n%%EOF\n", offsets[10]);
  return out;
}

// Files whose page tree the object layer reads soundly and the renderer
// not at all open with the tree written anew, so that the views, an
// added comment and a save without edits all show the page the tree lists.
TEST(Editing, TreesTheRendererReadsOtherwiseAreWrittenAnew) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A catalog whose stray "0 R" the renderer cannot parse.
      {"a reference with a stray argument in the catalog",
       testing::make_pdf({"<< /X 1 0 R 0 R /Pages 2 0 R /Type /Catalog >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                          testing::stream("BT /F1 12 Tf 10 10 Td (Hi) Tj ET")})},
      {"an object stream that lists itself", self_listing_object_stream()},
  };
  // Compared in full, including both counts: none read by the renderer, one listed by the tree.
  const std::string told =
      "the renderer reads 0 page(s) in the file, whose page tree lists 1: the catalog, the page tree and its "
      "pages were written anew, so that the next save holds them as every reader reads them";
  for (const auto& [name, pdf] : cases) {
    SCOPED_TRACE(name);
    // Confirms that the renderer really fails on the raw file; without that, the checks below
    // would pass with no repair at all.
    ASSERT_EQ(render::renderer_page_count(render::RenderBytes(testing::shared(pdf))), 0u);
    test::SessionFixture f(pdf);
    ASSERT_EQ(f.doc().page_count(), 1u);
    EXPECT_TRUE(std::ranges::find(f.doc().warnings(), told) != f.doc().warnings().end())
        << fmt::format("{}", fmt::join(f.doc().warnings(), " | "));
    // The bytes handed to the renderer must already contain the new tree before anything has been
    // saved.
    auto view = f.doc().render_pieces();
    ASSERT_TRUE(view) << view.error().fmt();
    EXPECT_EQ(render::renderer_page_count(*view), 1u);

    // A save without edits reopens with its page.
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved) << saved.error().fmt();
    EXPECT_TRUE(f.session.verify_reopens(f.id, *saved));
    EXPECT_EQ(render::renderer_page_count(render::RenderBytes(*saved)), 1u);

    annot::NewComment note;
    note.page = 0;
    note.contents = "seen";
    note.kind = annot::comment::Rectangle{{10, 10, 50, 50}};
    auto added = f.session.apply_edit(f.id, EditOp::AddComment{note});
    ASSERT_TRUE(added) << added.error().fmt();
    // Nothing was committed in between, so this save has to carry the rewritten tree and the
    // comment together.
    auto with_note = f.session.save_incremental(f.id);
    ASSERT_TRUE(with_note) << with_note.error().fmt();
    EXPECT_TRUE(f.session.verify_reopens(f.id, *with_note));
  }
}

// A signed file is not written anew for the renderer; an update that leaves
// its tree as it was is still refused where the renderer shows none of the
// pages the tree lists, while the same update of a file it reads as listed
// is taken.
TEST(Editing, AnUpdateThatLeavesTheTreeIsCheckedAgainstWhatTheRendererShows) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>";
  const std::string form = " /AcroForm << /Fields [5 0 R] >>";
  const std::string signature = "<< /FT /Sig /T (s) /V << /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >> >>";
  // The two files differ in their catalog alone; the page, its content and the signature, object 5
  // named in /Fields, are the same.
  const auto file = [&](const std::string& catalog) {
    return testing::make_pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                              testing::stream("BT /F1 12 Tf 10 10 Td (Hi) Tj ET"), signature});
  };
  struct Case {
    const char* name;
    std::string pdf;
    // Whether verify_reopens accepts the update. Editing and saving succeed in both cases, so the
    // check is the one step that tells them apart.
    bool taken;
  };
  const std::vector<Case> cases = {
      {"read as listed", file("<< /Type /Catalog /Pages 2 0 R" + form + " >>"), true},
      {"a stray argument the renderer cannot parse",
       file("<< /X 1 0 R 0 R /Pages 2 0 R /Type /Catalog" + form + " >>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(c.pdf);
    ASSERT_TRUE(f.doc().is_signed());
    ASSERT_EQ(f.doc().page_count(), 1u);
    // Two rounds, so that an update on top of an already committed update is checked as well as
    // the first one.
    for (int turn = 0; turn < 2; ++turn) {
      ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0}, 90}));
      auto saved = f.session.save_incremental(f.id);
      ASSERT_TRUE(saved) << saved.error().fmt();
      auto verified = f.session.verify_reopens(f.id, *saved);
      EXPECT_EQ(verified.has_value(), c.taken);
      if (!verified) {
        EXPECT_EQ(verified.error().fmt(),
                  "the edited document could not be reopened: the file is not a readable PDF: the renderer "
                  "reads 0 pages in the saved file, which lists 1");
        // Refused bytes aren't committed, so there is no new base for a second round.
        break;
      }
      ASSERT_TRUE(f.session.commit_saved(f.id, *saved));
    }
  }
}

// The page tree's check is kept with the model and its copies: asked again
// it reads no object, and a copy whose catalog or root node changed is
// checked again, the model's own answer staying.
TEST(PageTreeCheck, KeptUntilTheCatalogOrTheRootNodeChanges) {
  auto opened = cos::Document::open(shared(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  })));
  ASSERT_TRUE(opened.has_value());
  // Used through a const reference: the checks and the cache settings below can be applied to it,
  // but its objects can't be replaced.
  const cos::Document& model = *opened;
  EXPECT_TRUE(check_page_tree(model).has_value());
  // The cache emptied, it stays empty through the second check.
  model.set_object_cache_budget(1, 1);
  model.set_object_cache_budget(0, 0);
  ASSERT_EQ(model.cached_object_count(), 0u);
  EXPECT_TRUE(check_page_tree(model).has_value());
  EXPECT_EQ(model.cached_object_count(), 0u);

  struct Case {
    const char* name;
    std::uint32_t number;
    std::string_view value;
    bool found;
  };
  // The catalog is object 1, the root node 2 and the page 3. The check wants /Pages to lead to a
  // dictionary: an array or the absent object 9 fails, whereas naming page 3 passes. Changing the
  // page itself doesn't affect the answer.
  for (const Case& c : {Case{"root node made an array", 2, "[3 0 R]", false},
                        Case{"catalog names a missing node", 1, "<< /Type /Catalog /Pages 9 0 R >>", false},
                        Case{"catalog names another dictionary", 1, "<< /Type /Catalog /Pages 3 0 R >>", true},
                        Case{"a page changed", 3, "<< /Type /Page /Parent 2 0 R >>", true}}) {
    SCOPED_TRACE(c.name);
    cos::parser::Lexer lx(cos::as_bytes(c.value));
    auto value = cos::parser::parse_object(lx, 0);
    ASSERT_TRUE(value.has_value());
    // Copied after the model was checked, so the copy starts with the kept answer. Replacing
    // object 1 or 2 has to discard it, or the two failing cases would still pass.
    cos::Document copy = model;
    copy.set_object(c.number, 0, std::move(*value));
    EXPECT_EQ(check_page_tree(copy).has_value(), c.found);
    // Asked again after the copy was changed: a new answer for the copy must not reach the model
    // it came from.
    EXPECT_TRUE(check_page_tree(model).has_value());
  }
}

}  // namespace
}  // namespace vexa::engine
