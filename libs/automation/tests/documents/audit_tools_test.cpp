#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using test_support::call_error;
using test_support::call_json;
using AuditToolTest = test_support::ToolSessionTest;

// One page of Helvetica text at (100, 700) with `after` drawn after it and
// the page entries given (a /MediaBox at least).
std::string text_page(const std::string& after, const std::string& entries = "/MediaBox [0 0 612 792]") {
  return testing::one_page("BT /F1 12 Tf 100 700 Td (Jane Roe) Tj ET\n" + after, entries,
                           "<< /Font << /F1 5 0 R >> /XObject << /Self 6 0 R >> >>",
                           {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                            testing::stream("/Self Do",
                                            "/Subtype /Form /BBox [0 0 1 1] "
                                            "/Resources << /XObject << /Self 6 0 R >> >>")});
}

TEST_F(AuditToolTest, ListsFindingsInToolCoordinates) {
  const std::uint64_t doc = open(
      "a.pdf", text_page("0 g 95 690 100 25 re f\n",
                         "/MediaBox [0 0 612 792] /Annots [<< /Subtype /Redact /Rect [95 600 195 620] >>]"));
  const nlohmann::json answer = call_json(session, "doc_audit_redactions", {{"doc", doc}});
  EXPECT_EQ(answer, nlohmann::json::parse(R"({
    "count": 1,
    "findings": [
      {"covered_text": "Jane Roe", "kind": "covered-text", "page": 1, "rect": [95.0, 77.0, 195.0, 102.0]}
    ]})"));
}

TEST_F(AuditToolTest, CleanDocumentHasNoFindingsAndNoErrors) {
  const std::uint64_t doc = open("clean.pdf", text_page("0 g 95 600 100 25 re f\n"));
  EXPECT_EQ(call_json(session, "doc_audit_redactions", {{"doc", doc}}),
            nlohmann::json::parse(R"({"count": 0, "findings": []})"));
}

// A page that cannot be checked fails the call, findings or not: an answer
// that lists what was found could be read as the whole story.
TEST_F(AuditToolTest, APageThatCannotBeCheckedFailsTheCall) {
  const std::uint64_t doc = open("loop.pdf", text_page("/Self Do 0 g 95 690 100 25 re f\n"));
  EXPECT_EQ(call_error(session, "doc_audit_redactions", {{"doc", doc}}),
            "page 1: form XObjects nest deeper than the audit follows");
}

TEST_F(AuditToolTest, RefusesAnUnknownDocument) {
  EXPECT_NE(call_error(session, "doc_audit_redactions", {{"doc", 7}}).find("no open document with id 7"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::automation
