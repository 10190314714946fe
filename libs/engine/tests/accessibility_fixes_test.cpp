/*
 * Checks set_title_language, which turns a rule's index and an optional value into an edit
 * operation, or into an error text if there is nothing to do. The first tests look only at the
 * operation: its kind, its label and the values it carries. The later ones hand it to the session
 * with apply_edit, read the result back from the object model and undo it. Documents are built in
 * memory by fix_document and opened by FixSession, so a test needs no file on disk.
 */
#include "engine/review/accessibility_fixes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "forms/fill/tab_order.hpp"
#include "organize/initial_view.hpp"
#include "organize/xmp.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::review {
namespace {

using vexa::a11y::Rule;
using vexa::forms::tab_order::TabOrder;

// A document of `pages` pages whose catalog gets `catalog_extra` and whose
// information dictionary (object 3) is `info`.
std::string fix_document(int pages, const std::string& catalog_extra = "",
                         const std::string& info = "<< /Producer (test) >>") {
  // Object numbers follow the position in this vector, counted from 1. The second entry is the
  // page tree and stays empty until the page references are known; the third must stay the
  // information dictionary, since the trailer names it as 3 0 R.
  std::vector<std::string> objects = {fmt::format("<< /Type /Catalog /Pages 2 0 R {}>>", catalog_extra), "",
                                      info};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Read before the push, size() + 1 is the number the page is about to get. Three objects come
    // first, so two pages give "4 0 R 5 0 R ".
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  }
  // With no pages this is an empty Kids array and a Count of 0, which the test of a document
  // without pages relies on.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return testing::make_pdf(objects, 1, "/Info 3 0 R");
}

// Opens one document in a session of its own and keeps its id. A failed open is reported from the
// constructor with EXPECT, as ASSERT can't be used there, and leaves the id at 0.
struct FixSession {
  Session session;
  std::uint64_t id = 0;

  FixSession(const std::string& name, const std::string& pdf) {
    // Set before the document is opened, so that whatever asks the session for the time gets the
    // same answer in every run.
    session.clock = [] { return std::int64_t{1'780'000'000}; };
    auto opened = session.open_document(name, std::nullopt, testing::shared(pdf));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    id = opened.value_or(0);
  }
  // The document is looked up anew on each call and the model taken from it, so a check after an
  // edit or an undo reads the state of that moment. model() needs a document that has an object
  // model.
  OpenDocument& doc() { return *session.find(id); }
  const cos::Document& model() { return *doc().object_model; }
};

// The fixes take a rule by its index, not by its enumerator.
std::size_t index_of(Rule::Value rule) { return Rule(rule).index(); }

TEST(AccessibilityFixes, LanguageIsTrimmedAndRequired) {
  FixSession fixture("doc.pdf", fix_document(1, "/PageLayout /TwoColumnLeft "));
  auto op = set_title_language(fixture.doc(), index_of(Rule::PrimaryLanguage), "  de-DE ");
  ASSERT_TRUE(op) << op.error();
  // as() gives null for an operation of another kind, hence the check before the fields are read.
  const auto* set = op->as<EditOp::SetViewerPreferences>();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->view.language, "de-DE");
  // The rest of the initial view is the current one.
  EXPECT_EQ(set->view.page_layout, organize::PageLayout::TwoColumnLeft);
  EXPECT_EQ(op->label().text, "Change initial view");

  // Spaces and a tab, an empty string and no value at all are refused with the same text: what
  // counts is whether anything is left after trimming.
  for (const std::optional<std::string_view> value :
       {std::optional<std::string_view>("  \t"), std::optional<std::string_view>(""),
        std::optional<std::string_view>()}) {
    auto refused = set_title_language(fixture.doc(), index_of(Rule::PrimaryLanguage), value);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "give the document language (for example en-US)");
  }
}

TEST(AccessibilityFixes, TitleComesFromTheValueTheCurrentTitleOrTheName) {
  struct Case {
    std::string name;
    std::string info;
    std::optional<std::string_view> value;
    std::string title;
  };
  // A value that is not blank wins, then a current title that is not blank, then the file name
  // without its endings. For the name, "Scan.PDF.pdf" loses ".pdf" and then ".PDF", which leaves
  // "Scan"; "a.pdf.pdf" loses both of its endings. A name that is nothing but ".pdf" gives an
  // empty title, not an error.
  const std::vector<Case> cases = {
      {"Report.pdf", "<< /Producer (x) >>", std::nullopt, "Report"},
      {"a.pdf.pdf", "<< /Producer (x) >>", std::nullopt, "a"},
      {"Scan.PDF.pdf", "<< /Producer (x) >>", std::nullopt, "Scan"},
      // ".pdf" goes first, so one before a ".PDF" stays.
      {"Scan.pdf.PDF", "<< /Producer (x) >>", std::nullopt, "Scan.pdf"},
      {"Report.pdf", "<< /Title (   ) >>", std::nullopt, "Report"},
      // A current title is kept as it is, spaces and all.
      {"Report.pdf", "<< /Title ( Annual plan) >>", std::nullopt, " Annual plan"},
      {"Report.pdf", "<< /Title (Annual plan) >>", "  Budget 2026 ", "Budget 2026"},
      {"Report.pdf", "<< /Title (Annual plan) >>", "   ", "Annual plan"},
      {".pdf", "<< /Producer (x) >>", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.info);
    FixSession fixture(c.name, fix_document(1, "", c.info));
    auto op = set_title_language(fixture.doc(), index_of(Rule::Title), c.value);
    ASSERT_TRUE(op) << op.error();
    const auto* batch = op->as<EditOp::Batch>();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(op->label().text, "Set document title");
    // The title goes first and the view second; the checks below and in other tests index the
    // batch by that order. The batch has its own label, apart from that of the step inside it.
    ASSERT_EQ(batch->ops.size(), 2u);
    const auto* info = batch->ops[0].as<EditOp::SetInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->key, "Title");
    EXPECT_EQ(info->value, c.title);
    EXPECT_EQ(batch->ops[0].label().text, "Change Title");
    ASSERT_TRUE(batch->ops[1].is<EditOp::SetViewerPreferences>());
  }
}

TEST(AccessibilityFixes, TitleFixTurnsOnlyTheTitleBarOn) {
  FixSession fixture(
      "Report.pdf",
      fix_document(1, "/PageMode /UseOutlines /Lang (fr) /ViewerPreferences << /HideToolbar true >> "));
  const organize::InitialView before = organize::read_viewer_preferences(fixture.model());
  // The flag has to be off at the start, or the comparison below would hold even if the fix did
  // nothing.
  ASSERT_FALSE(before.display_title);
  auto op = set_title_language(fixture.doc(), index_of(Rule::Title), std::nullopt);
  ASSERT_TRUE(op) << op.error();
  // The whole view is compared, so losing the page mode, the language or the hidden toolbar would
  // fail here too.
  organize::InitialView expected = before;
  expected.display_title = true;
  EXPECT_EQ(op->as<EditOp::Batch>()->ops[1].as<EditOp::SetViewerPreferences>()->view, expected);
}

TEST(AccessibilityFixes, TabOrderCoversEveryPage) {
  FixSession fixture("doc.pdf", fix_document(3));
  auto op = set_title_language(fixture.doc(), index_of(Rule::TabOrder), "ignored");
  ASSERT_TRUE(op) << op.error();
  const auto* tabs = op->as<EditOp::SetPageTabOrder>();
  ASSERT_NE(tabs, nullptr);
  // Page indices count from 0. The value passed along has no effect on this rule.
  EXPECT_EQ(tabs->pages, (PageList{0, 1, 2}));
  EXPECT_EQ(tabs->order, TabOrder::Structure);
  EXPECT_EQ(op->label().text, "Set tab order");
}

TEST(AccessibilityFixes, RulesWithoutAFixAreNamed) {
  FixSession fixture("doc.pdf", fix_document(1));
  struct Case {
    Rule::Value rule;
    std::string message;
  };
  for (const Case& c : {Case{Rule::ColorContrast, "\"Color contrast\" has no automatic fix"},
                        Case{Rule::TaggedPdf, "\"Tagged PDF\" has no automatic fix"}}) {
    auto refused = set_title_language(fixture.doc(), index_of(c.rule), "en");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.message);
  }
}

TEST(AccessibilityFixes, WithoutAnObjectModelTheFixesStartFromDefaults) {
  // The name is all this document has, so the title comes from it and the view from a default
  // InitialView.
  OpenDocument document;
  document.display_name = "Plain.pdf";
  auto title = set_title_language(document, index_of(Rule::Title), std::nullopt);
  ASSERT_TRUE(title) << title.error();
  const auto& ops = title->as<EditOp::Batch>()->ops;
  EXPECT_EQ(ops[0].as<EditOp::SetInfo>()->value, "Plain");
  organize::InitialView shown;
  shown.display_title = true;
  EXPECT_EQ(ops[1].as<EditOp::SetViewerPreferences>()->view, shown);
  auto language = set_title_language(document, index_of(Rule::PrimaryLanguage), "en-GB");
  ASSERT_TRUE(language) << language.error();
  EXPECT_EQ(language->as<EditOp::SetViewerPreferences>()->view.language, "en-GB");
}

// Each fix, applied through the session, is one step that undo takes back.
TEST(AccessibilityFixes, EachFixAppliesAsOneUndoableStep) {
  FixSession fixture("Report.pdf", fix_document(2));
  // A failed ASSERT inside the lambda leaves this call only, not the test.
  const auto apply = [&](Rule::Value rule, std::optional<std::string_view> value) {
    auto op = set_title_language(fixture.doc(), index_of(rule), value);
    ASSERT_TRUE(op) << op.error();
    auto applied = fixture.session.apply_edit(fixture.id, std::move(*op));
    ASSERT_TRUE(applied) << applied.error().fmt();
  };

  // The language goes first so that the title fix, which writes a whole view, can be seen to keep
  // it.
  apply(Rule::PrimaryLanguage, "en-US");
  EXPECT_EQ(organize::read_viewer_preferences(fixture.model()).language, "en-US");
  apply(Rule::Title, std::nullopt);
  EXPECT_EQ(organize::read_metadata(fixture.model(), "Title"), "Report");
  EXPECT_TRUE(organize::read_viewer_preferences(fixture.model()).display_title);
  EXPECT_EQ(organize::read_viewer_preferences(fixture.model()).language, "en-US");
  apply(Rule::TabOrder, std::nullopt);
  EXPECT_EQ(vexa::forms::tab_order::page_tab_orders(fixture.model()),
            (std::vector<TabOrder>{TabOrder::Structure, TabOrder::Structure}));
  // The title fix is a batch of two operations but adds one entry, so three fixes make three.
  EXPECT_EQ(fixture.doc().undo_stack.size(), 3u);

  // Undo runs backwards from the tab order. The pages were built without a Tabs entry, which reads
  // back as Annotations.
  ASSERT_TRUE(fixture.session.undo(fixture.id));
  EXPECT_EQ(vexa::forms::tab_order::page_tab_orders(fixture.model()),
            (std::vector<TabOrder>{TabOrder::Annotations, TabOrder::Annotations}));
  ASSERT_TRUE(fixture.session.undo(fixture.id));
  EXPECT_EQ(organize::read_metadata(fixture.model(), "Title"), std::nullopt);
  EXPECT_FALSE(organize::read_viewer_preferences(fixture.model()).display_title);
  EXPECT_EQ(organize::read_viewer_preferences(fixture.model()).language, "en-US");
  ASSERT_TRUE(fixture.session.undo(fixture.id));
  EXPECT_EQ(organize::read_viewer_preferences(fixture.model()).language, std::nullopt);
}

// The language and title fixes touch no page, so a document without pages
// takes them.
TEST(AccessibilityFixes, LanguageAndTitleFixADocumentWithoutPages) {
  FixSession fixture("Empty.pdf", fix_document(0));
  // Each operation is built from the document as the one before left it, so the language is still
  // there after the title fix.
  for (const auto& [rule, value] : {std::pair{Rule::PrimaryLanguage, std::optional<std::string_view>("fr-FR")},
                                    std::pair{Rule::Title, std::optional<std::string_view>()}}) {
    auto op = set_title_language(fixture.doc(), index_of(rule), value);
    ASSERT_TRUE(op) << op.error();
    auto applied = fixture.session.apply_edit(fixture.id, std::move(*op));
    ASSERT_TRUE(applied) << applied.error().fmt();
  }
  EXPECT_EQ(organize::read_viewer_preferences(fixture.model()).language, "fr-FR");
  EXPECT_EQ(organize::read_metadata(fixture.model(), "Title"), "Empty");
  EXPECT_TRUE(organize::read_viewer_preferences(fixture.model()).display_title);
}

}  // namespace
}  // namespace vexa::engine::review
