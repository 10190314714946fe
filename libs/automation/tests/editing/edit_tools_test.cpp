/*
 * Runs the document information, undo, revision and standards tools through the dispatcher on
 * small generated PDFs, and compares both the JSON answers and the state the session holds
 * afterwards. Each test opens its own file in the fixture's temporary folder and passes the
 * returned id to every later call. The tests of edits also follow them further, through undo,
 * through an incremental save into a second revision, or into the XMP packet. Refusals are
 * compared word for word, so a reworded message has to be changed here too.
 */
#include "automation/editing/edit_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "organize/xmp.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::pages_pdf;

// One page whose metadata packet is cut short before its closing
// </rdf:RDF> and gives the producer as an attribute.
std::string cut_packet_pdf() {
  // xmp_page adds </x:xmpmeta> straight after this text, so the packet is closed outside but its
  // rdf:RDF element never is.
  return test_support::xmp_page(
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"Old\"/>");
}

class EditToolsTest : public test_support::ToolSessionTest {};

TEST_F(EditToolsTest, RefusedArguments) {
  const std::uint64_t id = open("three.pdf", pages_pdf(3));
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Revision 2 and revision -4 get the same answer, so both ends of the range share one check. The
  // standard's name is compared with its case, which is why PDFA is refused where pdfa is
  // understood.
  const std::vector<Case> cases = {
      {"doc_set_info", {{"key", "Title"}}, "doc_set_info: missing argument value"},
      {"doc_set_info", {{"key", 1}, {"value", "x"}}, "key must be a string"},
      {"standards_remove_id", {{"standard", "PDFA"}}, "standard must be pdfa or pdfx, not PDFA"},
      {"standards_remove_id", {{"standard", "pdfa"}}, "the document doesn't declare PDF/A"},
      {"doc_open_revision", {{"revision", 2}}, "the document has 1 revision(s)"},
      {"doc_open_revision", {{"revision", -4}}, "the document has 1 revision(s)"},
      {"doc_open_revision", {{"revision", "1"}}, "revision must be an integer"},
      {"doc_revisions", {{"doc", 0}}, "no open document with id 0 (see doc_list)"},
      {"edit_redo", json::object(), "nothing to redo"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    // The id is filled in only where a case names none, so the doc_revisions case keeps its own id
    // 0.
    if (!arguments.contains("doc")) arguments["doc"] = id;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // The dispatcher asks for `revision` first; the handler's own check
  // answers a direct call.
  EXPECT_EQ(test_support::outcome_text(edit_tools::doc_open_revision(session, json{{"doc", id}})),
            "revision is required");
  // After all the refusals there is still nothing to undo and only the one document open, so no
  // refused doc_open_revision left a document behind.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_EQ(session.documents().size(), 1u);
}

TEST_F(EditToolsTest, InformationAndItsUndo) {
  const std::uint64_t id = open("three.pdf", pages_pdf(3));
  const json answer =
      call_json(session, "doc_set_info", json{{"doc", id}, {"key", "Title"}, {"value", "Plans"}});
  EXPECT_EQ(answer.at("undo"), "Change Title");
  EXPECT_EQ(answer.at("dirty"), true);
  EXPECT_EQ(session.find(id)->report().info.title, "Plans");
  // Shelf is not a standard information key; it shows that a custom key is stored and that the
  // undo label is built from the key itself.
  call_json(session, "doc_set_info", json{{"doc", id}, {"key", "Shelf"}, {"value", "B4"}});
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Change Shelf");
  EXPECT_EQ(call_json(session, "edit_undo", json{{"doc", id}}).at("undone"), "Change Shelf");
  const json back = call_json(session, "edit_undo", json{{"doc", id}});
  EXPECT_EQ(back.at("undone"), "Change Title");
  // Undoing both changes brings the document back to its opened state, so it no longer counts as
  // changed.
  EXPECT_EQ(back.at("document").at("dirty"), false);
  EXPECT_NE(session.find(id)->report().info.title, "Plans");
}

// A packet that does not parse takes what its text can; the answer names
// what it could not take.
TEST_F(EditToolsTest, InformationTellsWhatACutPacketCouldNotTake) {
  const std::uint64_t id = open("cut.pdf", cut_packet_pdf());
  const json producer =
      call_json(session, "doc_set_info", json{{"doc", id}, {"key", "Producer"}, {"value", "New"}});
  // The producer already stands in the packet as an attribute, so it can be replaced in the text
  // without parsing, and there is nothing to warn about.
  EXPECT_FALSE(producer.contains("warnings")) << producer.dump();
  const auto packet = organize::load_xmp_packet(*session.find(id)->object_model);
  ASSERT_TRUE(packet);
  // The closing tag follows the new value directly, which shows that the edit replaced just the
  // value and did not add the absent </rdf:RDF>.
  EXPECT_NE(packet->text.find("pdf:Producer=\"New\"/></x:xmpmeta>"), std::string::npos) << packet->text;
  // The packet holds no title to replace, so this change reaches the document information alone
  // and the answer has to say so.
  const json title = call_json(session, "doc_set_info", json{{"doc", id}, {"key", "Title"}, {"value", "T"}});
  EXPECT_EQ(
      title.at("warnings"),
      json::array({"the document's XMP metadata could not be read, so its dc:title was not changed: only "
                   "the document information's Title holds the new value"}));
  EXPECT_EQ(session.find(id)->report().info.title, "T");
}

TEST_F(EditToolsTest, RevisionsAfterAnIncrementalSave) {
  const std::uint64_t id = open("three.pdf", pages_pdf(3));
  const json one = call_json(session, "doc_revisions", json{{"doc", id}});
  // Taken before any edit: it is the length of the first revision, which the second one is
  // measured from later.
  const std::uint64_t size = std::filesystem::file_size(folder.path() / "three.pdf");
  // The first revision starts at byte 0, so its length and its end are both the file size. The
  // extra braces round the entry make an array holding one object.
  EXPECT_EQ(
      one,
      json({{"revisions", {{{"bytes", size}, {"end", size}, {"revision", 1}, {"signed_by", json::array()}}}},
            {"unsaved_changes", false}}));

  call_json(session, "doc_set_info", json{{"doc", id}, {"key", "Title"}, {"value", "Second"}});
  EXPECT_EQ(call_json(session, "doc_revisions", json{{"doc", id}}).at("unsaved_changes"), true);
  const json saved = call_json(session, "doc_save", json{{"doc", id}});
  // The rest of the test needs this: an incremental save appends to the file and leaves the first
  // revision's bytes in place.
  ASSERT_EQ(saved.at("incremental"), true);

  const json two = call_json(session, "doc_revisions", json{{"doc", id}});
  ASSERT_EQ(two.at("revisions").size(), 2u);
  const std::uint64_t grown = std::filesystem::file_size(folder.path() / "three.pdf");
  // `bytes` counts what the save appended, while `end` is measured from the start of the file.
  EXPECT_EQ(two.at("revisions")[1],
            json({{"bytes", grown - size}, {"end", grown}, {"revision", 2}, {"signed_by", json::array()}}));
  EXPECT_EQ(two.at("unsaved_changes"), false);

  const json first = call_json(session, "doc_open_revision", json{{"doc", id}, {"revision", 1}});
  // The old revision opens as a further document under the next id, and the current one stays open
  // beside it.
  EXPECT_EQ(first.at("doc"), id + 1);
  EXPECT_EQ(first.at("name"), "three (revision 1).pdf");
  EXPECT_EQ(first.at("pages"), 3);
  // The title was set after revision 1 ended, so the reopened copy must not show it.
  EXPECT_NE(session.find(id + 1)->report().info.title, "Second");
}

TEST_F(EditToolsTest, ConformanceClaimIsRemoved) {
  const std::uint64_t id = open("claim.pdf", test_support::pdfa_2b_claim_pdf());
  // The file claims PDF/A only. Asking for the other standard is refused, and the claim is still
  // there for the next call to remove.
  EXPECT_EQ(call_error(session, "standards_remove_id", json{{"doc", id}, {"standard", "pdfx"}}),
            "the document doesn't declare PDF/X");
  const json answer = call_json(session, "standards_remove_id", json{{"doc", id}, {"standard", "pdfa"}});
  EXPECT_EQ(answer.at("undo"), "Remove PDF/A identification");
  // The same call now fails, which proves that the claim was really taken out and not just
  // reported as removed.
  EXPECT_EQ(call_error(session, "standards_remove_id", json{{"doc", id}, {"standard", "pdfa"}}),
            "the document doesn't declare PDF/A");
}

}  // namespace
}  // namespace vexa::automation
