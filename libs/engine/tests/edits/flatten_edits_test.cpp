/*
 * Flattens annotations into page content through a session and checks what is left on the page, in
 * the form and in the saved file. Tests build a one-page PDF from a list of annotation
 * dictionaries, apply a flatten edit and count the annotations that remain. They cover the choice
 * between comments and fields, the fate of an XFA form, and refusals that must leave the document
 * whole. Since flattened comments must not survive in older data, the saved bytes are searched as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {
namespace {

// One page with the given annotations (objects from 5 0 R, listed in
// /Annots) over a 20 x 10 appearance, 4 0 R; `catalog` entries go into the
// catalog.
std::string annotated_page(const std::vector<std::string>& annotations, const std::string& catalog = "") {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      testing::stream("0 0 1 rg 0 0 20 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 10]"),
  };
  std::string annots;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    objects.push_back(annotations[i]);
    // Four objects come first, so annotation i is object 5 + i. Popup, parent and /Fields
    // references in the tests rely on this.
    annots += std::to_string(5 + i) + " 0 R ";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  return testing::make_pdf(objects);
}

// Starts with a space so that it can be appended straight after another entry. The 40 x 20
// rectangle is twice the size of the 20 x 10 appearance in both directions.
const std::string kAppearance = " /Rect [100 100 140 120] /AP << /N 4 0 R >>";

// Counts what is left on the single page, object 3 0, with widgets and popups included.
std::size_t annotation_count(test::SessionFixture& f) {
  return annot::page_annots(*f.doc().object_model, {3, 0}).size();
}

TEST(FlattenEdits, TheNextSaveKeepsNoEarlierRevisionOfTheComments) {
  test::SessionFixture f(annotated_page(
      {"<< /Type /Annot /Subtype /Square /Contents (Private remark) /Popup 6 0 R" + kAppearance + " >>",
       "<< /Type /Annot /Subtype /Popup /Parent 5 0 R /Rect [0 0 10 10] >>"}));
  const std::string opened = f.bytes();
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Flatten{true, true}));
  // The popup goes along with the comment it belongs to, so neither of the two annotations is
  // left.
  EXPECT_EQ(annotation_count(f), 0u);
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Flatten");

  // An incremental save normally appends to the file as opened, which would keep the remark
  // readable in the earlier part. After a flatten, even this call has to write a file that does
  // not begin with the old bytes.
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved) << saved.error().fmt();
  const std::string text((*saved)->begin(), (*saved)->end());
  const std::string original(f.doc().saved_bytes->begin(), f.doc().saved_bytes->end());
  EXPECT_FALSE(text.starts_with(original)) << "the save appended to the old file";
  EXPECT_EQ(text.find("Private remark"), std::string::npos);
  EXPECT_EQ(text.find("/Popup"), std::string::npos);
  EXPECT_NE(text.find("/SVMark /Flattened"), std::string::npos);

  // Undo still works after the save: both annotations return and the bytes match those taken at
  // opening.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(annotation_count(f), 2u);
  EXPECT_EQ(f.bytes(), opened);
}

TEST(FlattenEdits, FillAndSignItemsAloneAreFlattened) {
  test::SessionFixture f(
      annotated_page({"<< /Type /Annot /Subtype /Stamp /Name /SVCheck" + kAppearance + " >>",
                      "<< /Type /Annot /Subtype /Square" + kAppearance + " >>"}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FlattenFillSign{}));
  // The stamp named /SVCheck counts as a Fill & Sign item and is flattened; the plain Square is a
  // comment and stays.
  EXPECT_EQ(annot::page_annots(*f.doc().object_model, {3, 0}).size(), 1u);
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Flatten Fill & Sign");

  // None left: no step at all.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FlattenFillSign{}));
  EXPECT_EQ(f.doc().undo_stack.size(), 1u);
}

TEST(FlattenEdits, TheSelectionFollowsTheSwitches) {
  struct Case {
    EditOp::Flatten op;
    std::size_t left;
  };
  // The switches are comments, then fields. The page has one widget and one Square, so turning
  // either switch off leaves exactly one annotation.
  const std::vector<Case> cases{{{true, true}, 0}, {{true, false}, 1}, {{false, true}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.op.comments << c.op.fields);
    test::SessionFixture f(
        annotated_page({"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a)" + kAppearance + " >>",
                        "<< /Type /Annot /Subtype /Square" + kAppearance + " >>"},
                       "/AcroForm << /Fields [5 0 R] >>"));
    ASSERT_TRUE(f.session.apply_edit(f.id, c.op));
    EXPECT_EQ(annotation_count(f), c.left);
  }
}

TEST(FlattenEdits, FieldsOfAnXfaFormAreBakedInAndTheXfaGoesWithThem) {
  // The extra text goes inside the /AcroForm dictionary, so the three cases below share the same
  // page and differ only in their XFA entries and switches.
  const auto pdf = [](const std::string& acroform) {
    return annotated_page({"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a)" + kAppearance + " >>",
                           "<< /Type /Annot /Subtype /Square" + kAppearance + " >>"},
                          "/AcroForm << /Fields [5 0 R] " + acroform + " >>");
  };
  const auto has_xfa = [](test::SessionFixture& f) {
    return vexa::xfa::has_xfa(*f.doc().object_model).has_value();
  };
  {
    // A static form: its fields become page content and the XFA goes.
    test::SessionFixture f(pdf("/XFA (<xdp:xdp/>)"));
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Flatten{true, true}));
    EXPECT_EQ(annotation_count(f), 0u);
    EXPECT_FALSE(has_xfa(f));
  }
  {
    // A dynamic form never laid out keeps its XFA, and says so.
    test::SessionFixture f(pdf("/XFA (<xdp:xdp/>) /NeedsRendering true"));
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Flatten{false, true}));
    // Comments are switched off, so the Square is the annotation that stays.
    EXPECT_EQ(annotation_count(f), 1u);
    EXPECT_TRUE(has_xfa(f));
    const auto& warnings = f.doc().last_edit_warnings;
    EXPECT_NE(std::ranges::find(warnings,
                                "The XFA was kept: this dynamic form was not laid out, so its fields were not "
                                "baked in"),
              warnings.end());
  }
  {
    // Comments alone leave the form as it is.
    test::SessionFixture f(pdf("/XFA (<xdp:xdp/>)"));
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Flatten{true, false}));
    // Here it is the other way round: the Square was flattened and the widget is left, still
    // backed by its field and its XFA.
    EXPECT_EQ(annotation_count(f), 1u);
    EXPECT_TRUE(has_xfa(f));
  }
}

TEST(FlattenEdits, EveryFieldBecomesPageContentOrNothingChanges) {
  // The state is /Off, but the normal appearance has a face for /Yes alone, so there is nothing to
  // paint for it.
  const std::string off_without_face =
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Off /AS /Off /Rect [100 100 140 120] "
      "/AP << /N << /Yes 4 0 R >> >> >>";
  {
    // A box that is off and has no Off face is taken off without painting
    // anything; fields that show nowhere stay as they are, with their
    // widgets, and are no reason to refuse.
    test::SessionFixture f(annotated_page(
        {off_without_face,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /V (x) /F 6" + kAppearance + " >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (unseen) /V (y) /F 32" + kAppearance + " >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (shown) /V (z) /F 4" + kAppearance + " >>"},
        "/AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] >>"));
    auto flattened = f.session.apply_edit(f.id, EditOp::Flatten{false, true});
    ASSERT_TRUE(flattened) << flattened.error().fmt();
    // /F holds annotation flags: 6 is hidden (2) plus print (4), 32 is no view, and 4 is print.
    // The box and "shown" are flattened, while "hidden" and "unseen" keep both their widgets and
    // their entries in the form.
    EXPECT_EQ(annotation_count(f), 2u);
    std::vector<std::string> names;
    for (const auto& field : f.doc().form()->fields) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"hidden", "unseen"}));
  }
  {
    // A field that is printed but not shown on screen cannot become page
    // content: the whole flattening is refused, naming it.
    test::SessionFixture f(annotated_page(
        {off_without_face,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (stamp) /V (x) /F 36" + kAppearance + " >>"},
        "/AcroForm << /Fields [5 0 R 6 0 R] >>"));
    // Flags 36 are no view (32) plus print (4): on paper but not on screen. Page content shows in
    // both places, so it cannot stand in for such a field.
    auto refused = f.session.apply_edit(f.id, EditOp::Flatten{true, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().fmt(),
        "can't flatten every form field, so nothing was flattened: \"stamp\" (page 1) is printed but not "
        "shown on screen");
    // The box could have been flattened by itself, as the case above shows. That both widgets and
    // both fields are still there proves that nothing was done before the refusal.
    EXPECT_EQ(annotation_count(f), 2u);
    EXPECT_EQ(f.doc().form()->fields.size(), 2u);
    EXPECT_TRUE(f.doc().undo_stack.empty());
  }
}

TEST(FlattenEdits, ARefusalAddsNoStep) {
  test::SessionFixture f(
      annotated_page({"<< /Type /Annot /Subtype /Square /SVUndrawn <FEFF4E2D>" + kAppearance + " >>"}));
  auto refused = f.session.apply_edit(f.id, EditOp::Flatten{true, true});
  ASSERT_FALSE(refused);
  // Searches for part of the message, which names the page counting from 1; the wording around it
  // is left open.
  EXPECT_NE(refused.error().fmt().find("can't flatten a comment on page 1"), std::string::npos)
      << refused.error().fmt();
  EXPECT_TRUE(f.doc().undo_stack.empty());
  EXPECT_EQ(annotation_count(f), 1u);
}

}  // namespace
}  // namespace vexa::engine
