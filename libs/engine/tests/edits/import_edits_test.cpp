// The edits that bring in parts of another PDF: inserting its pages and
// importing its comments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using testing::shared;

// A session whose document has four text pages unless a test brings its own. The page counts
// expected below, 5 after an insertion and 4 after a refusal, rest on this default.
struct ImportFixture : test::SessionFixture {
  explicit ImportFixture(const std::string& pdf = testing::text_pages({"One", "Two", "Three", "Four"}))
      : SessionFixture(pdf) {}

  const cos::Document& model() { return *doc().object_model; }
};

// A one-page document whose page lists the annotation `annotation` (object
// 5), with `catalog_extra` in its catalog.
std::string page_with(const std::string& annotation, const std::string& catalog_extra = "") {
  // The annotation is the first extra object and therefore gets number 5, which /Annots refers to.
  // Callers can use 5 0 R in the catalog as well, as the form field test does for its /Fields.
  return testing::one_page("", "/MediaBox [0 0 612 792] /Annots [5 0 R]", "<< >>", {annotation},
                           catalog_extra);
}

TEST(ImportEdits, InsertsEveryPageUnderABookmarkNamedAfterTheFile) {
  ImportFixture f;
  // The source has an outline of its own: object 5 is the root and object 6 the bookmark "Intro",
  // which points at object 3, the source's page.
  const std::string source = testing::one_page("", "/MediaBox [0 0 612 792]", "<< >>",
                                               {"<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
                                                "<< /Title (Intro) /Parent 5 0 R /Dest [3 0 R /Fit] >>"},
                                               "/Outlines 5 0 R");
  // No page list means the whole source. Position 1 puts its page before the old second page, so
  // the four pages become five and the new bookmark leads to page index 1.
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::InsertPagesFrom{"/tmp/in/report.pdf", std::nullopt, shared(source), 1, false}));
  EXPECT_EQ(f.doc().page_count(), 5u);
  const auto outline = organize::outline::flatten_outline(f.model(), 1, 0, 10);
  ASSERT_EQ(outline.bookmarks.size(), 2u);
  // The bookmark title drops the directory and the extension of the path, while the undo label
  // further down keeps the path as given.
  EXPECT_EQ(outline.bookmarks[0].title, "report");
  EXPECT_EQ(outline.bookmarks[0].page, 1u);
  EXPECT_FALSE(outline.bookmarks[0].open);
  EXPECT_EQ(outline.bookmarks[1].title, "Intro");
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Insert pages from /tmp/in/report.pdf");
}

TEST(ImportEdits, NamesTheRenamedFieldsInTheLabel) {
  // The same PDF serves as the open document and as the source, so the field "name" is certain to
  // clash and one of the two has to be renamed.
  const std::string form = page_with("<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /FT /Tx /T (name) >>",
                                     "/AcroForm << /Fields [5 0 R] >>");
  ImportFixture f(form);
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::InsertPagesFrom{"more.pdf", std::vector<std::uint64_t>{0}, shared(form), 0, false}));
  EXPECT_EQ(f.doc().page_count(), 2u);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Insert pages from more.pdf \u2014 1 field renamed");
}

TEST(ImportEdits, ImportsTheCommentsOfAPdf) {
  ImportFixture f;
  const std::string comments =
      page_with("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Check this) /NM (c1) >>");
  // The document starts without annotations, so what /Annots holds at the end comes from these
  // imports.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ImportData{"notes.pdf", shared(comments)}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Import notes.pdf");
  // Imported again, the named comment takes its earlier copy's place.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ImportData{"notes.pdf", shared(comments)}));
  const cos::Document& model = f.model();
  const auto pages = organize::pages(model);
  ASSERT_TRUE(pages.has_value());
  const auto page = model.resolve_dictionary(cos::Object::reference(pages->front().id));
  ASSERT_TRUE(page.has_value());
  // /Annots may be a direct array or a reference, so it is resolved before its size is read.
  const cos::Object* annots = page->get("Annots");
  ASSERT_NE(annots, nullptr);
  // The name c1 in /NM identifies the comment. If the second import merely added its copy, there
  // would be two entries here.
  EXPECT_EQ(model.resolve(*annots)->as_array()->size(), 1u);
}

TEST(ImportEdits, RefusesFilesThatBringNothing) {
  struct Case {
    EditOp op;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({EditOp::ImportData{"plain.pdf", shared(testing::text_pages({"x"}))},
                   "nothing in the file matches this document"});
  // A link is an annotation too, but it does not count as a comment to import.
  cases.push_back({EditOp::ImportData{"links.pdf",
                                      shared(page_with("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>"))},
                   "nothing in the file matches this document"});
  // The header is enough for the data to be treated as a PDF, which then cannot be opened. The
  // message ends in a reason that varies, so the expected text stops after the colon.
  cases.push_back(
      {EditOp::ImportData{"broken.pdf", shared("%PDF-1.7 but nothing else")}, "couldn't use broken.pdf: "});
  cases.push_back(
      {EditOp::ImportData{"data.xfdf", shared("<xfdf/>")}, "nothing in the file matches this document"});
  // Four bytes of the signature are not enough to be taken for a PDF, so this data falls through
  // to the form data formats and is refused there.
  cases.push_back(
      {EditOp::ImportData{"tiny", shared("%PDF")}, "this file isn't XFDF, FDF, XML or text form data"});
  cases.push_back({EditOp::InsertPagesFrom{"junk.pdf", std::nullopt, shared("junk"), 0, false},
                   "couldn't use junk.pdf: "});
  // Page index 1 is asked of a source with one page; the message counts from 1.
  cases.push_back({EditOp::InsertPagesFrom{"short.pdf", std::vector<std::uint64_t>{1},
                                           shared(testing::text_pages({"x"})), 0, false},
                   "page 2 does not exist"});
  // One session serves all the cases, so a refused edit that left something behind would also fail
  // the checks of the cases after it.
  ImportFixture f;
  for (Case& c : cases) {
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied);
    // Compares the beginning of the message only, because some of the expected texts are prefixes.
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message)) << applied.error().fmt();
    EXPECT_EQ(f.doc().page_count(), 4u);
    EXPECT_TRUE(f.doc().undo_stack.empty());
  }
}

}  // namespace
}  // namespace vexa::engine
