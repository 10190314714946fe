/*
 * Runs the automatic tagging tools and the search for untagged content through a tool session on
 * small PDFs, and checks the answers, the refusals and the undo stack. Documents get their ids in
 * the order they are opened, from 1, so the literal ids in the calls depend on the order of open()
 * in a test. The preview leaves the document alone; the two tagging tools add one undo step and
 * are refused once their work is done. The tests then undo that step and expect the earlier
 * answers again.
 */
#include "automation/accessibility/autotag_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/structure_tags.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// An untagged form: one page of text with two text fields.
std::string untagged_form() {
  // Objects are numbered from 1 in list order, and the references rely on it: 3 is the page, 4 the
  // font, 5 and 6 the fields, 7 the content stream. An object inserted in the middle would break
  // them. Each field is its own widget, so it is listed both in the form's Fields and in the
  // page's Annots.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 7 0 R /Annots [5 0 R 6 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /FT /Tx /T (name) /TU (Your name) /Subtype /Widget /Rect [150 700 350 720] /P 3 0 R >>",
      "<< /FT /Tx /T (city) /TU (Your city) /Subtype /Widget /Rect [150 660 350 680] /P 3 0 R >>",
      testing::stream("BT /F1 12 Tf 72 705 Td (Name) Tj 0 -40 Td (City) Tj ET"),
  });
}

class AutotagToolsTest : public test_support::ToolSessionTest {
 protected:
  // The document must be open, as the result of the lookup is used without a check.
  std::size_t undo_steps(std::uint64_t id) { return session.find(id)->undo_stack.size(); }
};

TEST_F(AutotagToolsTest, RefusedArguments) {
  open("text.pdf", testing::text_pages({"Quarterly report", "Second page"}));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // One document of two pages is open, so page 3 is the first past the end and the ids 3 and 4 are
  // unknown. A negative id is refused for its sign, with another message than an unknown id. An
  // empty list of pages is an error and does not stand for the whole document; leaving the
  // argument out does.
  const std::vector<Case> cases = {
      {"accessibility_autotag_preview",
       {{"doc", 1}, {"page", 0}},
       "page 0 is out of range: the document has 2 pages"},
      {"accessibility_autotag_preview",
       {{"doc", 1}, {"page", 3}},
       "page 3 is out of range: the document has 2 pages"},
      {"accessibility_autotag_preview", {{"doc", -1}, {"page", 1}}, "doc must be positive"},
      {"accessibility_autotag_preview",
       {{"doc", 4}, {"page", 1}},
       "no open document with id 4 (see doc_list)"},
      {"accessibility_autotag_apply", {{"doc", 4}}, "no open document with id 4 (see doc_list)"},
      {"accessibility_autotag_form_fields", {{"doc", -2}}, "doc must be positive"},
      {"accessibility_find_untagged", {{"doc", 1}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {"accessibility_find_untagged",
       {{"doc", 1}, {"pages", json::array()}},
       "pages must list at least one page"},
      {"accessibility_find_untagged",
       {{"doc", 1}, {"pages", {3}}},
       "page 3 is out of range: the document has 2 pages"},
      {"accessibility_find_untagged", {{"doc", 1}, {"pages", "1"}}, "pages must be an array of integers"},
      {"accessibility_find_untagged", {{"doc", 3}}, "no open document with id 3 (see doc_list)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // The focused check takes none of the full check's options.
  EXPECT_TRUE(call_error(session, "accessibility_find_untagged", {{"doc", 1}, {"all", true}})
                  .starts_with("accessibility_find_untagged: unknown argument \"all\""));
  // A refused call must leave no undo step behind.
  EXPECT_EQ(undo_steps(1), 0u);
}

TEST_F(AutotagToolsTest, PreviewProposesRolesAndChangesNothing) {
  // The second page has no text, for the case of a page with nothing to propose.
  open("text.pdf", testing::text_pages({"Quarterly report", ""}));
  const json answer = call_json(session, "accessibility_autotag_preview", {{"doc", 1}, {"page", 1}});
  EXPECT_EQ(answer["page"], 1);
  EXPECT_EQ(answer["existing_structure"], false);
  EXPECT_EQ(
      answer["note"],
      "Text roles are proposals only. Review images, tables, lists, annotations and existing tags before "
      "applying structure.");
  // The loop below would pass on an empty list without checking anything, and the first candidate
  // is indexed after it.
  ASSERT_FALSE(answer["candidates"].empty());
  for (const json& candidate : answer["candidates"]) {
    // Every proposal is marked for review, whatever role it got.
    EXPECT_EQ(candidate["needs_review"], true);
    EXPECT_TRUE(candidate["type"] == "H1" || candidate["type"] == "P") << candidate.dump();
    EXPECT_EQ(candidate["bbox_user_space"].size(), 4u);
  }
  EXPECT_EQ(answer["candidates"][0]["text"], "Quarterly report");
  // A page without text is answered with an empty list, not refused.
  const json empty = call_json(session, "accessibility_autotag_preview", {{"doc", 1}, {"page", 2}});
  EXPECT_TRUE(empty["candidates"].empty());
  EXPECT_EQ(undo_steps(1), 0u);

  // This becomes document 2; its existing tags turn existing_structure to true.
  open("tagged.pdf", testing::tagged_document());
  EXPECT_EQ(
      call_json(session, "accessibility_autotag_preview", {{"doc", 2}, {"page", 1}})["existing_structure"],
      true);
}

TEST_F(AutotagToolsTest, ApplyTagsTheTextAsOneUndoableStep) {
  open("text.pdf", testing::text_pages({"Quarterly report", "Second page"}));
  const json answer = call_json(session, "accessibility_autotag_apply", {{"doc", 1}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["note"],
            "Text objects were tagged as paragraphs. Review heading roles, reading order and remaining "
            "accessibility findings manually.");
  EXPECT_GT(answer["count"].get<int>(), 0);
  // The tags listed are as many as the count says, and there is no "next", so this answer holds
  // the full result.
  EXPECT_EQ(answer["tags"].size(), answer["count"].get<std::size_t>());
  EXPECT_FALSE(answer.contains("next"));
  EXPECT_EQ(answer["unplaced"], json::array());
  EXPECT_EQ(undo_label(1), "Automatically tag text");
  const json listing = call_json(session, "accessibility_tags", {{"doc", 1}});
  EXPECT_EQ(listing["count"], answer["count"]);
  // The tags in the answer are the same objects that accessibility_tags lists afterwards, so a
  // caller need not ask again.
  EXPECT_EQ(listing["tags"], answer["tags"]);
  // A tagged document is refused, and keeps its one step.
  EXPECT_NE(call_error(session, "accessibility_autotag_apply", {{"doc", 1}}), "ok");
  // Still one step: the refused second call added none.
  EXPECT_EQ(undo_steps(1), 1u);
  // One undo takes away every tag, which shows that the tagging was a single step.
  call_json(session, "edit_undo", {{"doc", 1}});
  EXPECT_EQ(call_json(session, "accessibility_tags", {{"doc", 1}})["count"], 0);
}

TEST_F(AutotagToolsTest, FormFieldTaggingAnswersTheFormFieldRule) {
  open("form.pdf", untagged_form());
  // The complete answer is kept, to be compared after the undo at the end.
  const json before = call_json(session, "accessibility_find_untagged", {{"doc", 1}});
  // The indexes below depend on these three results and their order.
  ASSERT_EQ(before["results"].size(), 3u);
  EXPECT_EQ(before["results"][0]["rule"], "tagged-content");
  EXPECT_EQ(before["results"][1]["rule"], "tagged-annotations");
  EXPECT_EQ(before["results"][2]["rule"], "tagged-form-fields");
  EXPECT_EQ(before["results"][2]["status"], "failed");

  const json answer = call_json(session, "accessibility_autotag_form_fields", {{"doc", 1}});
  // The outcome is that of the form field rule, which failed before the call. The untagged page
  // text does not count here, as the note says.
  EXPECT_EQ(answer,
            (json{{"note",
                   "Only form widgets were tagged. Review text, figures, links, reading order, and other "
                   "document content separately."},
                  {"remaining_findings", 0},
                  {"status", "passed"}}));
  EXPECT_EQ(undo_label(1), "Tag form fields");
  // A form whose widgets are tagged has none left to tag.
  EXPECT_NE(call_error(session, "accessibility_autotag_form_fields", {{"doc", 1}}), "ok");
  EXPECT_EQ(undo_steps(1), 1u);
  call_json(session, "edit_undo", {{"doc", 1}});
  // After the undo the search must answer exactly as before, findings included, so nothing of the
  // tagging is left in the document.
  EXPECT_EQ(call_json(session, "accessibility_find_untagged", {{"doc", 1}}), before);
}

TEST_F(AutotagToolsTest, FindUntaggedLooksAtTheGivenPages) {
  open("text.pdf", testing::text_pages({"Quarterly report", "Second page"}));
  // Without "pages" the whole document is searched.
  const json all = call_json(session, "accessibility_find_untagged", {{"doc", 1}});
  const json second = call_json(session, "accessibility_find_untagged", {{"doc", 1}, {"pages", {2}}});
  ASSERT_EQ(all["results"].size(), 3u);
  ASSERT_EQ(second["results"].size(), 3u);
  EXPECT_EQ(all["results"][0]["status"], "failed");
  // The page findings are those of page 2 only (document findings have no
  // page).
  std::set<json> pages;
  // Collecting into a set drops repeated pages, so the test does not depend on how many findings a
  // page has.
  for (const json& finding : second["results"][0]["findings"]) pages.insert(finding["page"]);
  EXPECT_EQ(pages, (std::set<json>{json(nullptr), json(2)}));
  // Each of the three rules has exactly one outcome, so the four counters add up to 3.
  EXPECT_EQ(all["failed"].get<int>() + all["passed"].get<int>() + all["manual"].get<int>() +
                all["skipped"].get<int>(),
            3);
}

}  // namespace
}  // namespace vexa::automation
