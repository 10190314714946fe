/*
 * Checks the HTML that the report writer makes from a list of rule results. One sample list feeds
 * the tests, which call the writer with a file name, date, language and translation function and
 * mostly search the returned string for exact fragments. They cover counts and tables, escaping,
 * translated labels and, where xmllint is installed, whether the page parses without complaint.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/report.hpp"

namespace vexa::a11y {
namespace {

std::string unchanged(std::string_view text) { return std::string(text); }

// Passed, manual and skipped occur once and failed twice, which the summary counts rely on. The
// five rules fall into four categories, since TaggedPdf and Title are both document rules. The
// third message holds the characters that HTML escaping must change.
std::vector<RuleResult> sample_results() {
  return {
      {Rule::TaggedPdf, Outcome::Passed, {}},
      {Rule::Title, Outcome::Failed, {{std::nullopt, std::nullopt, std::nullopt, "the document has no title"}}},
      {Rule::TaggedAnnotations,
       Outcome::Failed,
       {{2, cos::ObjectId{41, 0}, UserBox{1, 2, 3, 4}, "the <Link> & \"Text\" 'note' on page 3"}}},
      {Rule::FieldDescriptions, Outcome::Manual, {}},
      {Rule::HeadingNesting, Outcome::Skipped, {}},
  };
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ReportHtml, HeadingSummaryAndOneTablePerCategory) {
  const std::string html =
      write_report_html(sample_results(), "report.pdf", "2026-12-28", "en", unchanged);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_NE(html.find("<title>Accessibility Report</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Accessibility Report</h1>"), std::string::npos);
  EXPECT_NE(html.find("report.pdf"), std::string::npos);
  EXPECT_NE(html.find("Report created:</strong> 2026-12-28"), std::string::npos);
  EXPECT_NE(html.find("<li>Passed: 1</li>"), std::string::npos);
  EXPECT_NE(html.find("<li>Failed: 2</li>"), std::string::npos);
  EXPECT_NE(html.find("<li>Needs manual check: 1</li>"), std::string::npos);
  EXPECT_NE(html.find("<li>Skipped: 1</li>"), std::string::npos);
  // Document, page content, forms and headings have results; the others
  // have no table.
  EXPECT_EQ(count_of(html, "<table>"), 4u);
  for (std::string_view heading : {"<h3>Document</h3>", "<h3>Page Content</h3>", "<h3>Forms</h3>",
                                   "<h3>Headings</h3>"}) {
    EXPECT_NE(html.find(heading), std::string::npos) << heading;
  }
  EXPECT_EQ(html.find("<h3>Tables</h3>"), std::string::npos);
  // The rules of a category follow in result order.
  EXPECT_LT(html.find("Tagged PDF"), html.find(">Title<"));
  // The finding's page index 2 is printed as 3, since indexes count from zero.
  EXPECT_NE(html.find("Page 3: "), std::string::npos);
}

TEST(ReportHtml, EscapesEveryDocumentText) {
  // The file name carries markup characters and a control byte, which comes out as U+FFFD, and the
  // language tries to close the html tag's attribute.
  const std::string html = write_report_html(sample_results(), "a<b>&\"c\".pdf\x01", "2026-12-28",
                                             "en\"><script>", unchanged);
  EXPECT_NE(html.find("a&lt;b&gt;&amp;&quot;c&quot;.pdf\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(html.find("the &lt;Link&gt; &amp; &quot;Text&quot; &#39;note&#39; on page 3"), std::string::npos);
  EXPECT_EQ(html.find("<Link>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // Invalid UTF-8 does not reach the page.
  const std::string lossy = write_report_html(sample_results(), "caf\xE9.pdf", "d", "en", unchanged);
  EXPECT_NE(lossy.find("caf\xEF\xBF\xBD.pdf"), std::string::npos);
}

TEST(ReportHtml, TranslatesEveryLabel) {
  // The brackets show what passed through the translator. Counts and page numbers stay outside
  // them, so one translation of Passed serves for every number.
  const std::string html = write_report_html(sample_results(), "x.pdf", "d", "ru", [](std::string_view text) {
    return fmt::format("[{}]", text);
  });
  for (std::string_view label : {"<title>[Accessibility Report]</title>", "[Report created]", "[File name]",
                                 "[Summary]", "[Detailed Report]", "<h3>[Document]</h3>", "[Rule Name]",
                                 "[Status]", "[Tagged PDF]", "[Passed]: 1", "[Page] 3"}) {
    EXPECT_NE(html.find(label), std::string::npos) << label;
  }
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">"));
}

TEST(ReportHtml, ValidatesAsHtml) {
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("vexa-report-test-{}", ::getpid());
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    std::vector<RuleResult> results;
  };
  for (const Case& c : std::vector<Case>{{"sample", sample_results()}, {"no results", {}}}) {
    const auto path = folder / "report.html";
    {
      // The inner block closes the file, and so flushes it, before xmllint opens it.
      std::ofstream file(path, std::ios::binary);
      file << write_report_html(c.results, "a<b>.pdf", "2026-12-28", "en", unchanged);
    }
    FILE* pipe = ::popen(fmt::format("xmllint --html --noout '{}' 2>&1", path.string()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, so xmllint can't stall on a full pipe or be cut off while
    // still writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Printed text counts as a failure even with exit status 0, and stderr is joined to the pipe
    // above so that its messages are seen.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.empty()) << c.name << "\n" << output;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa::a11y
