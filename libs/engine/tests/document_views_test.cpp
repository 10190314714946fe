// The views of an open document follow its model: after every edit, undo
// and redo they show what a fresh opening of the saved bytes shows, and a
// view that cannot be built reports why at the read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cos/read_recorder.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "render/session.hpp"
#include "session_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using test::text_pages;

annot::NewComment note(std::uint64_t page, float x) {
  annot::NewComment request;
  request.page = page;
  request.contents = fmt::format("note at {}", x);
  request.author = "Reviewer";
  request.kind = annot::comment::Rectangle{{x, 300, x + 40, 340}};
  return request;
}

// A form field as a reader sees it: a saving that renumbers objects keeps
// all of this.
struct SeenField {
  std::string name;
  std::vector<std::string> values;
  std::optional<std::string> tooltip;
  std::vector<std::tuple<std::optional<std::uint64_t>, std::array<double, 4>, std::uint64_t>> widgets;
  friend bool operator==(const SeenField&, const SeenField&) = default;
};

// What a reader sees of a document: every page's record and rendering, the
// comments, the outline and annotations of the report, the signed flag, the
// form's fields.
struct Seen {
  std::vector<render::PageInfo> pages;
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<annot::CommentInfo> comments;
  std::size_t annotations = 0;
  std::optional<std::string> title;
  bool is_signed = false;
  std::vector<SeenField> fields;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const OpenDocument& document) {
  Seen out;
  out.pages = document.pages();
  auto bytes = document.render_bytes();
  EXPECT_TRUE(bytes);
  if (bytes) {
    render::RenderSession renderer(*bytes, document.render_source);
    for (std::size_t i = 0; i < out.pages.size(); ++i) {
      render::PageRequest request;
      request.page = i;
      request.scale = 0.25f;
      const render::PageResult result = renderer.render(request);
      EXPECT_FALSE(result.failed());
      out.pixels.push_back(result.raster ? result.raster->pixels : std::vector<std::uint8_t>{});
    }
  }
  out.comments = document.comments();
  out.annotations = document.report().annotations.size();
  out.title = document.report().info.title;
  out.is_signed = document.is_signed();
  for (const vexa::forms::Field& field : document.form()->fields) {
    SeenField shown{field.name, field.values, field.tooltip, {}};
    for (const vexa::forms::Widget& widget : field.widgets) {
      shown.widgets.emplace_back(widget.page, widget.rect, widget.tab_index);
    }
    out.fields.push_back(std::move(shown));
  }
  return out;
}

TEST(DocumentViews, FollowEveryEditUndoAndRedoAsAFreshOpeningShowsThem) {
  test::SessionFixture f(text_pages(5));
  struct Step {
    const char* name;
    std::function<bool(Session&, std::uint64_t)> run;
  };
  auto edit = [](EditOp op) {
    return [op](Session& s, std::uint64_t id) { return s.apply_edit(id, op).has_value(); };
  };
  auto undo = [](Session& s, std::uint64_t id) { return s.undo(id).has_value(); };
  auto redo = [](Session& s, std::uint64_t id) { return s.redo(id).has_value(); };
  const std::vector<Step> steps = {
      {"rotate page 1", edit(EditOp::RotatePages{{0}, 90})},
      {"note on page 2", edit(EditOp::AddComment{note(1, 50)})},
      {"note on page 2 again", edit(EditOp::AddComment{note(1, 120)})},
      {"title", edit(EditOp::SetInfo{"Title", "Seen"})},
      {"undo the title", undo},
      {"undo a note", undo},
      {"redo the note", redo},
      {"delete page 3", edit(EditOp::DeletePages{{2}})},
      {"rotate the last page", edit(EditOp::RotatePages{{3}, 180})},
      {"undo the rotation", undo},
      {"undo the deletion", undo},
      {"move page 5 first", edit(EditOp::MovePages{{4}, 0})},
      {"note on the moved page", edit(EditOp::AddComment{note(0, 10)})},
      {"undo", undo},
      {"redo", redo},
      // The first field gives the catalog a form; later ones change a page.
      {"a field on the last page",
       edit(EditOp::AddField{4, {100, 100, 200, 120}, vexa::forms::author::kind::Text{}, "last"})},
      {"a field on the first page",
       edit(EditOp::AddField{0, {100, 100, 200, 120}, vexa::forms::author::kind::Text{}, "first"})},
      {"page labels", edit(EditOp::NumberPages{"A-", 0, 4, organize::LabelStyle::Decimal, 1})},
      {"undo the labels", undo},
      {"delete the page of a field", edit(EditOp::DeletePages{{0}})},
      {"undo the deletion of the page", undo},
      {"a second field on the first page",
       edit(EditOp::AddField{0, {100, 400, 200, 420}, vexa::forms::author::kind::Text{}, "upper"})},
      {"the first page ordered by rows",
       edit(EditOp::SetPageTabOrder{{0}, vexa::forms::tab_order::TabOrder::Row})},
      {"undo the order", undo},
      {"redo the order", redo},
      {"turn the page of the fields", edit(EditOp::RotatePages{{0}, 90})},
      {"move the page of the fields last", edit(EditOp::MovePages{{0}, 4})},
      {"undo the move", undo},
      {"delete a field", edit(EditOp::DeleteField{"last"})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.run(f.session, f.id));
    const Seen now = seen(f.doc());
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved);
    Session fresh;
    auto reopened = fresh.open_document("saved.pdf", std::nullopt, *saved);
    ASSERT_TRUE(reopened);
    const Seen expected = seen(*fresh.find(*reopened));
    EXPECT_EQ(now.pages, expected.pages);
    EXPECT_EQ(now.pixels, expected.pixels);
    EXPECT_EQ(now.comments, expected.comments);
    EXPECT_EQ(now.annotations, expected.annotations);
    EXPECT_EQ(now.title, expected.title);
    EXPECT_EQ(now.is_signed, expected.is_signed);
    EXPECT_EQ(now.fields, expected.fields);
  }
}

// Comments without an appearance of their own are drawn into the render
// bytes; after edits of their pages and of others the drawing is still
// what a fresh opening draws.
TEST(DocumentViews, DrawnAppearancesFollowTheEditsOfTheirPages) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300]";
  test::SessionFixture f(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
      page + " >>",
      page + " /Annots [7 0 R] >>",
      page + " >>",
      page + " /Annots [9 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [20 20 120 120] /C [1 0 0] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Circle /Rect [50 50 250 150] /C [0 0 1] /P 6 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 6 0 R >>",
  }));
  struct Step {
    const char* name;
    std::function<bool(Session&, std::uint64_t)> run;
  };
  auto edit = [](EditOp op) {
    return [op](Session& s, std::uint64_t id) { return s.apply_edit(id, op).has_value(); };
  };
  auto undo = [](Session& s, std::uint64_t id) { return s.undo(id).has_value(); };
  const std::vector<Step> steps = {
      {"rotate a page without comments", edit(EditOp::RotatePages{{0}, 90})},
      {"rotate the page of the square", edit(EditOp::RotatePages{{1}, 90})},
      {"move the circle", edit(EditOp::MoveComment{3, 0, 20, 30})},
      {"undo the move", undo},
      {"delete the page of the square", edit(EditOp::DeletePages{{1}})},
      {"undo the deletion", undo},
      {"move the page of the circle first", edit(EditOp::MovePages{{3}, 0})},
      {"a note beside the circle", edit(EditOp::AddComment{note(0, 200)})},
      {"delete the circle", edit(EditOp::DeleteComment{0, 0})},
      {"undo the deletion of the circle", undo},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.run(f.session, f.id));
    const Seen now = seen(f.doc());
    auto saved = f.session.save_incremental(f.id);
    ASSERT_TRUE(saved);
    Session fresh;
    auto reopened = fresh.open_document("saved.pdf", std::nullopt, *saved);
    ASSERT_TRUE(reopened);
    const Seen expected = seen(*fresh.find(*reopened));
    EXPECT_EQ(now.pages, expected.pages);
    EXPECT_EQ(now.pixels, expected.pixels);
    EXPECT_EQ(now.comments, expected.comments);
  }
}

TEST(DocumentViews, EditsBuildNothingUntilSomethingReads) {
  test::SessionFixture f(text_pages(3));
  OpenDocument& doc = f.doc();
  ASSERT_TRUE(doc.render_bytes());
  const render::RenderBytes shown = doc.render_views.view_pieces;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
  // The bytes of the views were not written for any of the edits...
  EXPECT_EQ(doc.render_views.view_pieces, shown);
  // ...and the page records followed the one page that changed.
  EXPECT_EQ(doc.pages()[1].rotation, 0);  // twenty quarter turns
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{1}, 90}));
  EXPECT_EQ(doc.pages()[1].rotation, 90);
  ASSERT_TRUE(doc.render_pieces());
  EXPECT_NE(doc.render_views.view_pieces, shown);
  // What is drawn is the file's own bytes, shared, and the changes after them.
  EXPECT_EQ(doc.render_views.view_pieces.head, doc.object_model->shared_source());
  ASSERT_TRUE(doc.render_views.view_pieces.tail);
  EXPECT_LT(doc.render_views.view_pieces.tail->size(), doc.object_model->source().size());
  auto joined = doc.view_bytes();
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)->size(), doc.render_views.view_pieces.size());
}

TEST(DocumentViews, APageEditThatLeavesTheAnnotationsLeavesTheFormAsRead) {
  test::SessionFixture f(text_pages(3));
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::AddField{2, {100, 100, 200, 120}, vexa::forms::author::kind::Text{}, "late"}));
  const std::shared_ptr<const vexa::forms::Form> form = f.doc().form();
  ASSERT_EQ(form->fields.size(), 1u);
  ASSERT_EQ(form->fields[0].widgets.at(0).page, std::optional<std::uint64_t>(2));
  // Turning pages, the field's among them, changes no field: the form is
  // not read again.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RotatePages{{0, 2}, 90}));
  EXPECT_EQ(f.doc().form(), form);
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.doc().form(), form);
  // Moving the field's page does.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::MovePages{{2}, 0}));
  EXPECT_EQ(f.doc().form()->fields.at(0).widgets.at(0).page, std::optional<std::uint64_t>(0));
}

// A form of three text fields without appearances, two the kids of a named
// parent, on two pages, the value of the first and the tooltip of the last
// in objects of their own (12 and 13); with `info`, an information
// dictionary takes the edits' dates, so that the trailer stays as it is,
// and without, the first save gives the file one.
std::string three_field_form(bool info = true) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300]";
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      page + " /Annots [6 0 R 8 0 R] >>",
      page + " /Annots [9 0 R] >>",
      "<< /Fields [6 0 R 7 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 10 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V 12 0 R /Rect [20 20 120 40] /P 3 0 R >>",
      "<< /T (group) /FT /Tx /Kids [8 0 R 9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /T (b) /Parent 7 0 R /Rect [20 60 120 80] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /T (c) /TU 13 0 R /Parent 7 0 R /Rect [20 20 120 40] /P 4 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (Form) >>",
      "(typed before)",
      "(tip)",
  }, 1, info ? "/Info 11 0 R " : "");
}

// The objects one read of the form view looked up.
std::vector<std::uint32_t> form_reads(const OpenDocument& document) {
  cos::ReadRecorder recorder;
  document.form();
  return recorder.numbers();
}

void fill_save_and_fill_again(bool info) {
  test::SessionFixture f(three_field_form(info));
  OpenDocument& doc = f.doc();
  // The opening draws none of the missing appearances: nothing rendered.
  EXPECT_FALSE(doc.render_views.render_pieces);
  ASSERT_EQ(doc.form()->fields.size(), 3u);
  // What only the other fields' reading reads is not read again.
  const auto only_filled = [](const std::vector<std::uint32_t>& reads) {
    for (const std::uint32_t other : {12u, 13u}) EXPECT_FALSE(std::ranges::binary_search(reads, other)) << other;
  };
  ASSERT_EQ(doc.form()->fields.at(0).values, std::vector<std::string>{"typed before"});
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"group.b", vexa::forms::value::Text{"filled"}}));
  only_filled(form_reads(doc));
  EXPECT_EQ(doc.form()->fields.at(1).values, std::vector<std::string>{"filled"});
  EXPECT_EQ(doc.form()->fields, vexa::forms::read_form(*doc.object_model).fields);
  // The incremental save writes the field again; the form view follows it.
  // Its look for password values reads what it writes, not the other fields.
  std::expected<SharedFile, Error> saved = std::unexpected(Error::no_such_document());
  {
    cos::ReadRecorder recorder;
    saved = f.session.save_incremental(f.id);
    const std::vector<std::uint32_t> reads = recorder.numbers();
    for (const std::uint32_t other : {6u, 9u}) EXPECT_FALSE(std::ranges::binary_search(reads, other)) << other;
  }
  ASSERT_TRUE(saved);
  ASSERT_TRUE(f.session.commit_saved(f.id, *saved, std::nullopt));
  EXPECT_FALSE(doc.render_views.render_pieces);
  only_filled(form_reads(doc));
  EXPECT_EQ(doc.form()->fields, vexa::forms::read_form(*doc.object_model).fields);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"group.b", vexa::forms::value::Text{"again"}}));
  only_filled(form_reads(doc));
  EXPECT_EQ(doc.form()->fields, vexa::forms::read_form(*doc.object_model).fields);
  // Undo and a fill of another field after it still show what a full read
  // shows; the appearances are drawn when something renders.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(doc.form()->fields.at(1).values, std::vector<std::string>{"filled"});
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"a", vexa::forms::value::Text{"first"}}));
  EXPECT_EQ(doc.form()->fields, vexa::forms::read_form(*doc.object_model).fields);
  ASSERT_TRUE(doc.render_pieces());
  EXPECT_TRUE(doc.render_views.render_pieces);
}

// The same whether the file has /Info or its first save gives it one: the
// views read no /Info, so they go on over that update too.
TEST(DocumentViews, AFillAndItsSaveReadAgainOnlyTheFilledField) {
  for (const bool info : {true, false}) {
    SCOPED_TRACE(info ? "with /Info" : "/Info given by the save");
    fill_save_and_fill_again(info);
  }
}

TEST(DocumentViews, TheSignedFlagFollowsChangesOfTheFieldsItLookedAt) {
  // The form of three text fields, with the first turned into a signature
  // field without a value; each change comes after the flag was read.
  struct Case {
    const char* what;
    std::vector<testing::objects::Obj> changes;
    bool is_signed;
  };
  const std::string widget = "/Type /Annot /Subtype /Widget /Rect [20 20 120 40] /P 3 0 R";
  const Case cases[] = {
      {"a text value", {{8, "<< /Type /Annot /Subtype /Widget /T (b) /Parent 7 0 R /V (x) /Rect [20 60 120 80] >>"}},
       false},
      {"a signature value", {{6, "<< " + widget + " /FT /Sig /T (a) /V << /Contents <00> >> >>"}}, true},
      {"a signed field below a field",
       {{9, "<< " + widget + " /T (c) /Parent 7 0 R /Kids [14 0 R] >>"},
        {14, "<< " + widget + " /FT /Sig /Parent 9 0 R /V << /Contents <00> >> >>"}},
       true},
      {"a signed field in the form's list",
       {{5, "<< /Fields [6 0 R 7 0 R 14 0 R] >>"}, {14, "<< " + widget + " /FT /Sig /T (s) /V << /Contents <00> >> >>"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SessionFixture f(three_field_form());
    OpenDocument& doc = f.doc();
    doc.object_model->set_object(6, 0, testing::objects::parse("<< " + widget + " /FT /Sig /T (a) >>"));
    ASSERT_FALSE(doc.is_signed());
    for (const auto& change : c.changes) doc.object_model->set_object(change.number, 0, testing::objects::parse(change.text));
    EXPECT_EQ(doc.is_signed(), c.is_signed);
  }
}

// An opening counts the pages of a sound tree without building their
// records or the report, and an edit of one page with its incremental save
// reads what that page needs: the font and the contents of the pages, which
// only the report and the drawing read, are never read.
TEST(DocumentViews, AnOpeningAndASaveOfOnePageReadNoOtherPage) {
  // Object 3 is the font; 4, 6, ... 14 are the pages, each followed by its
  // contents.
  const std::string pdf = text_pages(6);
  std::optional<test::SessionFixture> f;
  std::vector<std::uint32_t> read;
  {
    cos::ReadRecorder recorder;
    f.emplace(pdf);
    EXPECT_EQ(f->doc().page_count(), 6u);
    ASSERT_TRUE(f->session.apply_edit(f->id, EditOp::RotatePages{{1}, 90}));
    auto saved = f->session.save_incremental(f->id);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(f->session.verify_reopens(f->id, *saved));
    ASSERT_TRUE(f->session.commit_saved(f->id, *saved));
    EXPECT_EQ(f->doc().page_count(), 6u);
    read = recorder.numbers();
  }
  for (const std::uint32_t number : {3, 5, 7, 9, 11, 13, 15}) {
    EXPECT_FALSE(std::binary_search(read.begin(), read.end(), number)) << "object " << number;
  }
  // The views read the pages when asked, and show the saved turn.
  ASSERT_EQ(f->doc().pages().size(), 6u);
  EXPECT_EQ(f->doc().pages()[1].rotation, 90);
  EXPECT_EQ(f->doc().pages()[2].rotation, 0);
}

// A tree whose counts do not describe it is walked and mended at the
// opening, as before: the page count is that of the pages it holds.
TEST(DocumentViews, AnOpeningMendsATreeItsCountsDoNotDescribe) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  // Replacements of the same length, so that the cross-reference table
  // still holds.
  const std::vector<Case> cases = {
      {"a root count above its pages", "/Count 3 >>", "/Count 5 >>"},
      {"a kid named twice", "/Kids [4 0 R 6 0 R 8 0 R", "/Kids [4 0 R 4 0 R 8 0 R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = text_pages(3);
    const std::size_t at = pdf.find(c.from);
    ASSERT_NE(at, std::string::npos);
    pdf.replace(at, c.from.size(), c.to);
    test::SessionFixture f(pdf);
    const std::size_t listed = f.doc().page_count();
    EXPECT_EQ(listed, f.doc().pages().size());
    EXPECT_EQ(listed, pages::page_index(*f.doc().object_model)->pages.size());
    EXPECT_FALSE(pages::page_index(*f.doc().object_model)->faults.any());
    EXPECT_FALSE(f.doc().warnings().empty());
  }
}

TEST(DocumentViews, AViewThatCannotBeBuiltSaysSoAtTheRead) {
  test::SessionFixture f(text_pages(2));
  OpenDocument& doc = f.doc();
  // A content edit asks the renderer to confirm the page count; a model
  // whose tree claims pages it does not have fails that check when the
  // document is next drawn, blaming the tree, and keeps failing until the
  // model changes.
  cos::Document broken = *doc.object_model;
  const auto root = broken.resolve_dictionary(
      *broken.resolve_dictionary(broken.trailer.get("Root")->clone())->get("Pages"));
  ASSERT_TRUE(root);
  cos::Dictionary pages = *root;
  pages.set("Count", cos::Object::integer(7));
  const auto pages_id =
      broken.resolve_dictionary(broken.trailer.get("Root")->clone())->get_reference("Pages");
  ASSERT_TRUE(pages_id);
  broken.set_object(pages_id->number, pages_id->generation, cos::Object::dictionary(std::move(pages)));
  doc.object_model = std::move(broken);
  doc.model_changed(RefreshKind::PageContent);
  const auto first = doc.render_bytes();
  ASSERT_FALSE(first);
  EXPECT_EQ(
      first.error().fmt(),
      "the edited document could not be reopened: the file is not a readable PDF: the file's page tree is "
      "damaged (the page tree's /Count says 7 pages but the tree lists 2): other readers would show 7 pages "
      "where it lists 2");
  EXPECT_EQ(doc.render_pool().error(), first.error());
}

}  // namespace
}  // namespace vexa::engine
