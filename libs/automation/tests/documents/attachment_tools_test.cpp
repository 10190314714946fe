/*
 * Drives the attachment_add and attachment_delete tools through a session and compares their JSON
 * replies or error texts with the state of the open document. Both tests open a one-page PDF in
 * the fixture's folder and address it as document 1. Refused calls must leave the undo stack
 * empty, while successful ones must show up in both the attachment list and the undo stack.
 */
#include "automation/documents/attachment_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class AttachmentToolsTest : public test_support::ToolSessionTest {
 protected:
  // Goes through the document's report rather than the tool replies, so the counts below check
  // what the document holds.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : session.find(1)->report().attachments) out.push_back(entry.name);
    return out;
  }
};

TEST_F(AttachmentToolsTest, RefusedArgumentsChangeNothing) {
  open("doc.pdf", test_support::pages_pdf(1));
  const std::string root = folder.path().string();
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // The type-error cases for attachment_add point at doc.pdf, which exists, so a missing file
  // cannot be the cause of the refusal.
  const std::vector<Case> cases = {
      {"attachment_add",
       {{"path", "missing.txt"}},
       fmt::format("missing.txt not found (looked for {0}/missing.txt, --root {0})", root)},
      {"attachment_add",
       {{"path", "/etc/hostname"}},
       "/etc/hostname is outside the allowed directory " + root},
      {"attachment_add", {{"path", "doc.pdf"}, {"name", 5}}, "name must be a string"},
      {"attachment_add", {{"path", "doc.pdf"}, {"description", false}}, "description must be a string"},
      {"attachment_delete", {{"name", 5}}, "name must be a string"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // Checked once after the loop: an undo entry left by any of the five calls would still be here.
  EXPECT_TRUE(session.find(1)->undo_stack.empty());
}

TEST_F(AttachmentToolsTest, AttachesUnderAFreeNameAndRemovesByName) {
  open("doc.pdf", test_support::pages_pdf(1));
  folder.write("notes/report.txt", "hello");
  const json first = call_json(session, "attachment_add", {{"doc", 1}, {"path", "notes/report.txt"}});
  EXPECT_EQ(first["name"], "report.txt");
  EXPECT_EQ(first["document"]["undo"], "Attach report.txt");
  // The same name again is stored under another key.
  const json second = call_json(session, "attachment_add",
                                {{"doc", 1}, {"path", "notes/report.txt"}, {"description", "again"}});
  // The replacement name is left open; it only has to differ from the taken one and not be empty.
  EXPECT_NE(second["name"], "report.txt");
  EXPECT_NE(second["name"], "");
  EXPECT_EQ(names().size(), 2u);

  // A name that looks like a path stays a name inside the document.
  const json pathlike = call_json(session, "attachment_add",
                                  {{"doc", 1}, {"path", "notes/report.txt"}, {"name", "../../x.txt"}});
  EXPECT_EQ(pathlike["name"].get<std::string>().find('/'), std::string::npos);

  call_json(session, "attachment_delete", {{"doc", 1}, {"name", "report.txt"}});
  // Three attachments less the deleted one leaves two.
  EXPECT_EQ(names().size(), 2u);
  // Three adds and one delete give four entries, one undo step per call.
  EXPECT_EQ(session.find(1)->undo_stack.size(), 4u);
}

}  // namespace
}  // namespace vexa::automation
