/*
 * Runs the PDF/A verification and conversion tools on small files and checks the level names they
 * accept, the issues they list and the declaration they read. Verification answers compliance as
 * false once an issue is found, and as null when none is found but some clauses were not checked.
 * The conversion is one undo step and answers what a verification of its result would answer at
 * the same level, so the tests compare the two directly.
 */
#include "automation/accessibility/pdfa_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::sized_pages;

class PdfaToolsTest : public test_support::ToolSessionTest {};

TEST_F(PdfaToolsTest, LevelsAndRefusals) {
  const std::uint64_t id = open("a.pdf", sized_pages({{200, 200}}));
  struct Case {
    json arguments;
    std::string outcome;  // the level answered, or the error
  };
  // Without a level, or with null, 2b is used. Case, blanks and the prefix don't matter: "3 b" and
  // "pdfa3b" both give PDF/A-3b. Level 1b is refused although its form is right. Document 99 with
  // a bad level reports the level, which shows the order of the checks.
  const std::vector<Case> cases = {
      {{{"doc", id}}, "PDF/A-2b"},
      {{{"doc", id}, {"level", nullptr}}, "PDF/A-2b"},
      {{{"doc", id}, {"level", "PDF/A-3B"}}, "PDF/A-3b"},
      {{{"doc", id}, {"level", "pdfa3b"}}, "PDF/A-3b"},
      {{{"doc", id}, {"level", "3 b"}}, "PDF/A-3b"},
      {{{"doc", id}, {"level", "1b"}}, "unknown PDF/A level \"1b\" (2b or 3b)"},
      {{{"doc", id}, {"level", 2}}, "level must be a string"},
      // The level is read before the document.
      {{{"doc", 99}, {"level", "4a"}}, "unknown PDF/A level \"4a\" (2b or 3b)"},
      {{{"doc", 99}}, "no open document with id 99 (see doc_list)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // "ok" means the call succeeded, and then a second call reads the level. Otherwise the same
    // field holds the expected error.
    const std::string error = call_error(session, "pdfa_verify", c.arguments);
    if (error != "ok") {
      EXPECT_EQ(error, c.outcome);
      continue;
    }
    EXPECT_EQ(call_json(session, "pdfa_verify", c.arguments).at("level"), c.outcome);
  }
}

TEST_F(PdfaToolsTest, VerifyAnswersTheIssuesAndTheDeclaration) {
  const std::uint64_t plain = open("plain.pdf", sized_pages({{200, 200}}));
  const json none = call_json(session, "pdfa_verify", json{{"doc", plain}});
  EXPECT_EQ(none.at("compliant"), false);
  // A file that declares nothing has null for both standards and an empty list of output intents,
  // not missing keys.
  EXPECT_EQ(none.at("declared"), (json{{"output_intents", json::array()}, {"pdfa", nullptr}, {"pdfua", nullptr}}));
  const std::uint64_t declared = open("declared.pdf", test_support::pdfa_2b_claim_pdf());
  const json answer = call_json(session, "pdfa_verify", json{{"doc", declared}});
  EXPECT_EQ(answer.at("declared").at("pdfa"), "PDF/A-2b");
  // This file claims PDF/A-2b and still has issues: the claim is reported beside the findings and
  // does not replace them.
  ASSERT_FALSE(answer.at("issues").empty());
  for (const json& issue : answer.at("issues")) {
    EXPECT_TRUE(issue.at("clause").is_string());
    // An issue that belongs to no page has null here; page numbers start at 1.
    EXPECT_TRUE(issue.at("page").is_null() || issue.at("page").get<int>() >= 1);
  }
}

// A file that breaks none of the checked rules is not called compliant:
// the answer names what was checked and what was not.
TEST_F(PdfaToolsTest, NoIssueAmongTheCheckedClausesLeavesComplianceOpen) {
  const std::uint64_t id = open("blank.pdf", testing::one_page("", "/MediaBox [0 0 200 200]"));
  const json answer = call_json(session, "pdfa_convert", json{{"doc", id}});
  EXPECT_EQ(answer.at("issues"), json::array());
  // Null is the third answer, beside true and false: nothing was found wrong, but the unchecked
  // clauses leave the question open.
  EXPECT_TRUE(answer.at("compliant").is_null()) << answer.at("compliant");
  const std::vector<std::string> checked = answer.at("checked_clauses");
  const std::vector<std::string> unchecked = answer.at("unchecked_clauses");
  // Samples from each list, so that the lists may grow without changing the test.
  for (const std::string clause : {"6.1.3", "6.2.11.4.1", "6.6.4"}) {
    EXPECT_NE(std::find(checked.begin(), checked.end(), clause), checked.end()) << clause;
  }
  for (const std::string clause : {"6.6.2.3.1", "6.2.11.5", "6.1.4"}) {
    EXPECT_NE(std::find(unchecked.begin(), unchecked.end(), clause), unchecked.end()) << clause;
  }
  // No clause may be in both lists, or the answer would contradict itself.
  for (const std::string& clause : checked) {
    EXPECT_EQ(std::find(unchecked.begin(), unchecked.end(), clause), unchecked.end()) << clause;
  }
  // A broken rule answers false, whatever was not checked.
  const std::uint64_t plain = open("plain.pdf", sized_pages({{200, 200}}));
  EXPECT_EQ(call_json(session, "pdfa_verify", json{{"doc", plain}}).at("compliant"), false);
}

TEST_F(PdfaToolsTest, ConvertIsOneUndoableStepAndListsWhatRemains) {
  const std::uint64_t id = open("text.pdf", sized_pages({{200, 200}, {300, 300}}));
  // Taken at the same level as the conversion, since it is compared with the verification after
  // the undo.
  const json before = call_json(session, "pdfa_verify", json{{"doc", id}, {"level", "3b"}});
  const json answer = call_json(session, "pdfa_convert", json{{"doc", id}, {"level", "3b"}});
  EXPECT_EQ(undo_label(id), "Save as PDF/A-3b");
  // The answer is the verification of the result.
  EXPECT_EQ(answer, call_json(session, "pdfa_verify", json{{"doc", id}, {"level", "3b"}}));
  EXPECT_EQ(answer.at("compliant"), false);
  EXPECT_EQ(answer.at("declared").at("output_intents"), json::array({"sRGB IEC61966-2.1"}));
  // The conversion added the output intent, but with issues left the file does not claim the
  // standard.
  EXPECT_EQ(answer.at("declared").at("pdfa"), nullptr);
  bool font = false;
  for (const json& issue : answer.at("issues")) {
    // What could be repaired has been, so the issues that remain are marked as not fixable.
    EXPECT_EQ(issue.at("fixable"), false) << issue.dump();
    font = font || issue.at("clause") == "6.2.11.4.1";
  }
  // The font clause must be among them, so the loop above has not passed on an empty list.
  EXPECT_TRUE(font);
  ASSERT_TRUE(session.undo(id));
  // A single undo brings back the full earlier answer, the missing output intent included.
  EXPECT_EQ(call_json(session, "pdfa_verify", json{{"doc", id}, {"level", "3b"}}), before);
}

}  // namespace
}  // namespace vexa::automation
