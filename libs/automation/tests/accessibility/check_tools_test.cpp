/*
 * Runs the accessibility check and its HTML report through a tool session and tests how the
 * options select rules, which arguments are refused and what the report writes. The fixture fixes
 * the clock and opens a PDF of two pages as document 1 before each test, so a document opened
 * inside a test gets id 2. The report takes the same options as the check and must answer the same
 * results plus the path it wrote. A refused report must leave no file.
 */
#include "automation/accessibility/check_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// 1709640000 / 86400 = 19787.5 days after 1970-01-01, which is 12:00 UTC on 5 March 2024.
constexpr std::int64_t kNoonMarch5th2024 = 1'709'640'000;

class CheckToolsTest : public test_support::ToolSessionTest {
 protected:
  // The base set-up runs first, since the session and folder used here belong to the base fixture.
  void SetUp() override {
    ToolSessionTest::SetUp();
    session.clock = [] { return kNoonMarch5th2024; };
    // With the clock fixed and no offset from UTC, the date in a report is the same on any
    // machine.
    session.local_offset = [] { return std::int64_t{0}; };
    open("text.pdf", testing::text_pages({"Quarterly report", "Second page"}));
  }

  // The ids keep the order of the answer, which the tests compare. A missing key throws from at()
  // and so fails the test.
  static std::vector<std::string> rules_of(const json& answer) {
    std::vector<std::string> ids;
    for (const json& result : answer.at("results")) ids.push_back(result.at("rule").get<std::string>());
    return ids;
  }
  // Opens in binary mode so that files compare byte for byte. A file that can't be opened gives an
  // empty string.
  std::string read(const std::string& name) const {
    std::ifstream file(folder.path() / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST_F(CheckToolsTest, OptionsChooseRulesAndCategories) {
  struct Case {
    std::string name;
    json arguments;
    std::vector<std::string> rules;  // empty: only the count is compared
    std::size_t count;
  };
  // The default is 31 rules; "all" adds colour contrast as the 32nd, and makes the document
  // category 8 rules instead of 7. A list of rules takes the place of "all", and its results come
  // in the tool's own rule order with duplicates merged. Rules and categories given together
  // intersect: tab-order is in neither forms nor document, so 2 of the 3 rules remain. Null counts
  // as not given, while an empty list selects nothing.
  const std::vector<Case> cases = {
      {"defaults", json::object(), {}, 31},
      {"all", {{"all", true}}, {}, 32},
      {"all false", {{"all", false}}, {}, 31},
      {"rules replace all", {{"all", true}, {"rules", {"tagged-pdf"}}}, {"tagged-pdf"}, 1},
      {"rule order, duplicates merged", {{"rules", {"title", "title", "tagged-pdf"}}}, {"tagged-pdf", "title"}, 2},
      {"no rules", {{"rules", json::array()}}, {}, 0},
      {"no categories", {{"categories", json::array()}}, {}, 0},
      {"document", {{"categories", {"document"}}}, {}, 7},
      {"document, all", {{"categories", {"document"}}, {"all", true}}, {}, 8},
      {"categories narrow rules",
       {{"rules", {"title", "tab-order", "field-descriptions"}}, {"categories", {"forms", "document"}}},
       {"title", "field-descriptions"},
       2},
      {"null options", {{"rules", nullptr}, {"categories", nullptr}, {"all", nullptr}}, {}, 31},
  };
  for (const Case& c : cases) {
    // The case stays constant, so the document id goes into a copy.
    json arguments = c.arguments;
    arguments["doc"] = 1;
    const json answer = call_json(session, "accessibility_check", arguments);
    EXPECT_EQ(answer.at("results").size(), c.count) << c.name;
    if (!c.rules.empty()) {
      EXPECT_EQ(rules_of(answer), c.rules) << c.name;
    }
    // Each result is counted under one of the four outcomes, so the counters add up to the number
    // of results.
    const std::size_t total = answer.at("passed").get<std::size_t>() + answer.at("failed").get<std::size_t>() +
                              answer.at("manual").get<std::size_t>() + answer.at("skipped").get<std::size_t>();
    EXPECT_EQ(total, c.count) << c.name;
    const std::vector<std::string> ids = rules_of(answer);
    const bool contrast = std::find(ids.begin(), ids.end(), "color-contrast") != ids.end();
    // 32 and 8 are the counts of the two cases in which "all" takes effect, so colour contrast may
    // appear in those and nowhere else.
    EXPECT_EQ(contrast, c.count == 32 || c.count == 8) << c.name;
  }
}

TEST_F(CheckToolsTest, RefusedOptions) {
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Ids and categories must match exactly, case included, so "Tagged-PDF" is unknown. The message
  // quotes the given text with escapes: the quote in nope" is shown as \". The check and the
  // report refuse a wrong option with the same words.
  const std::vector<Case> cases = {
      {"accessibility_check", {{"doc", 1}, {"rules", {"Tagged-PDF"}}}, "unknown rule \"Tagged-PDF\""},
      {"accessibility_check", {{"doc", 1}, {"categories", {"form"}}}, "unknown category \"form\""},
      {"accessibility_report", {{"doc", 1}, {"path", "r.html"}, {"categories", {"form"}}},
       "unknown category \"form\""},
      {"accessibility_report", {{"doc", 1}, {"path", "r.html"}, {"rules", {"tagged-pdf", "nope\""}}},
       "unknown rule \"nope\\\"\""},
      {"accessibility_check", {{"doc", 1}, {"rules", "tagged-pdf"}}, "rules must be an array of strings"},
      {"accessibility_check", {{"doc", 1}, {"rules", {1}}}, "rules must be an array of strings"},
      {"accessibility_check", {{"doc", 1}, {"categories", "forms"}}, "categories must be an array of strings"},
      {"accessibility_check", {{"doc", 1}, {"all", "yes"}}, "all must be true or false"},
      {"accessibility_check", {{"doc", 1}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {"accessibility_check", {{"doc", 1}, {"pages", json::array()}}, "pages must list at least one page"},
      {"accessibility_check", {{"doc", 1}, {"pages", {3}}}, "page 3 is out of range: the document has 2 pages"},
      {"accessibility_report", {{"doc", 1}, {"path", "r.html"}, {"pages", {3}}},
       "page 3 is out of range: the document has 2 pages"},
      {"accessibility_check", {{"doc", 1}, {"pages", "1"}}, "pages must be an array of integers"},
      {"accessibility_check", {{"doc", -1}}, "doc must be positive"},
      {"accessibility_check", {{"doc", 9}}, "no open document with id 9 (see doc_list)"},
      {"accessibility_report", {{"doc", 9}, {"path", "r.html"}}, "no open document with id 9 (see doc_list)"},
      {"accessibility_report", {{"doc", 1}, {"path", 5}}, "path must be a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // Several refused calls named r.html, and none may have created it.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "r.html"));
}

TEST_F(CheckToolsTest, PagesLimitThePageRules) {
  // The second page holds an annotation without a tab order.
  const std::string annotated = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] >>",
  });
  // This is document 2, after the one the fixture opened. Its annotation, object 5, belongs to
  // object 4, the second page.
  open("annotated.pdf", annotated);
  const json all = call_json(session, "accessibility_check", {{"doc", 2}, {"rules", {"tab-order"}}});
  ASSERT_EQ(all.at("results").size(), 1u);
  EXPECT_EQ(all.at("results")[0].at("status"), "failed");
  // The finding names the page from 1, so this is the page with the annotation.
  EXPECT_EQ(all.at("results")[0].at("findings")[0].at("page"), 2);
  const json first =
      call_json(session, "accessibility_check", {{"doc", 2}, {"rules", {"tab-order"}}, {"pages", {1}}});
  // The document is unchanged; the rule passes because the page at fault was not looked at.
  EXPECT_EQ(first.at("results")[0].at("status"), "passed");
}

TEST_F(CheckToolsTest, ReportWritesTheHtmlAndAnswersTheCheck) {
  const json check = call_json(session, "accessibility_check", {{"doc", 1}, {"categories", {"document"}}});
  // The folder "out" is not made by the test, so the report has to create it.
  const json report = call_json(session, "accessibility_report",
                                {{"doc", 1}, {"path", "out/report.html"}, {"categories", {"document"}}});
  json without_path = report;
  // Apart from the path, the report answers what the check answers for the same options.
  without_path.erase("path");
  EXPECT_EQ(without_path, check);
  // A relative path is resolved against the session's folder and answered in full.
  EXPECT_EQ(report.at("path"), (folder.path() / "out/report.html").string());
  const std::string html = read("out/report.html");
  EXPECT_NE(html.find("<title>Accessibility Report</title>"), std::string::npos);
  EXPECT_NE(html.find("text.pdf"), std::string::npos);
  // The date comes from the fixed clock of the fixture.
  EXPECT_NE(html.find("Report created:</strong> 2024-03-05"), std::string::npos);
  EXPECT_NE(html.find("Primary language"), std::string::npos);
  // Tagged content lies outside the chosen category, so the page must not mention it, while the
  // primary language above is inside.
  EXPECT_EQ(html.find("Tagged content"), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  // The JSON library keeps object keys sorted, so this compares the exact set of keys in
  // alphabetical order.
  EXPECT_EQ(keys, (std::vector<std::string>{"failed", "manual", "passed", "path", "results", "skipped"}));
}

TEST_F(CheckToolsTest, ReportRefusesToReplaceAnOpenDocument) {
  const std::string before = read("text.pdf");
  const std::string message = call_error(session, "accessibility_report", {{"doc", 1}, {"path", "text.pdf"}});
  // The message also holds the full path, which changes with the test folder, so a part of it is
  // compared.
  EXPECT_NE(message.find("is the file of open document 1"), std::string::npos) << message;
  EXPECT_EQ(read("text.pdf"), before);
}

TEST_F(CheckToolsTest, DocumentWithoutObjectModelCannotBeChecked) {
  // Dropping the object model leaves the document open but with nothing to check, so the id is
  // still found and the refusal comes later.
  session.find(1)->object_model.reset();
  for (std::string_view tool : {"accessibility_check", "accessibility_find_untagged"}) {
    EXPECT_EQ(call_error(session, tool, {{"doc", 1}}), "the document can't be read for checking") << tool;
  }
  EXPECT_EQ(call_error(session, "accessibility_report", {{"doc", 1}, {"path", "r.html"}}),
            "the document can't be read for checking");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "r.html"));
}

}  // namespace
}  // namespace vexa::automation
