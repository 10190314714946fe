/*
 * Runs the document tools on real PDF files in a temporary folder and fixes their JSON answers and
 * the exact wording of their refusals. Most calls go through call_json and call_error on a session
 * owned by the fixture, so ids, dirty flags and adopted paths carry over from one step of a test
 * to the next and the steps cannot be reordered freely. Others check the dispatcher's own argument
 * checks, its match with the catalogue and the reading of page arguments. The last group works on
 * the session's paragraph listings directly, with no document open, and follows how listed numbers
 * survive edits.
 */
#include "automation/documents/doc_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <variant>

#include "automation/catalogue.hpp"
#include "automation/dispatcher.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pending_tools.hpp"
#include "automation/pages/render_tools.hpp"
#include "automation/resources.hpp"
#include "edit_test_support.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::outcome_text;
using test_support::pages_pdf;
using test_support::read_file;
using test_support::TempFolder;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with an empty session in
// which the first document gets id 1.
class DocToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    three = folder.write("three.pdf", pages_pdf(3));
    // The root is both the base for relative names such as three.pdf and the fence that paths may
    // not leave.
    session.root = folder.path();
  }
  // Each call opens one more document, even for a file that is already open, and so uses up an id.
  // Tests that name ids as plain numbers depend on how often this was called before.
  std::uint64_t open(const std::string& name = "three.pdf") {
    return call_json(session, "doc_open", json{{"path", name}}).at("doc").get<std::uint64_t>();
  }

  // Declared before the session and therefore destroyed after it, so the files are still there
  // while the session and its documents are taken down.
  TempFolder folder;
  fs::path three;
  engine::Session session;
};

TEST_F(DocToolsTest, OpenCloseAndIds) {
  const json state = call_json(session, "doc_open", json{{"path", "three.pdf"}});
  // The comparison is with the whole object, so it also shows that an opening with nothing to tell
  // adds no warnings member.
  EXPECT_EQ(state, json({{"dirty", false},
                         {"doc", 1},
                         {"editable", true},
                         {"encrypted", false},
                         {"name", "three.pdf"},
                         {"pages", 3},
                         {"path", three.string()},
                         {"read_only_reason", nullptr},
                         {"redo", nullptr},
                         {"undo", nullptr}}));
  EXPECT_EQ(open(), 2u);  // the same file twice: two documents
  EXPECT_EQ(call_json(session, "doc_close", json{{"doc", 2}}), json({{"closed", 2}}));
  EXPECT_EQ(open(), 3u);  // ids are never reused

  folder.write("junk.pdf", "not a pdf at all");
  EXPECT_EQ(call_error(session, "doc_open", json{{"path", "junk.pdf"}}), "the file is not a readable PDF: not a PDF file (no %PDF- header)");
  EXPECT_EQ(open(), 4u);  // a failed opening uses no id

  const json listed = call_json(session, "doc_list", json::object());
  ASSERT_EQ(listed.at("documents").size(), 3u);
  // Documents 1, 3 and 4 are open at this point, listed in the order of opening, so index 2 holds
  // id 4.
  EXPECT_EQ(listed.at("documents")[2].at("doc"), 4);

  // The flag is set by hand because no edit is needed to test the guard in doc_close.
  session.find(1)->dirty = true;
  EXPECT_EQ(call_error(session, "doc_close", json{{"doc", 1}}),
            "the document has unsaved changes: save it with doc_save, or pass discard_changes: true");
  EXPECT_EQ(call_json(session, "doc_close", json{{"doc", 1}, {"discard_changes", true}}),
            json({{"closed", 1}}));

  // Document 1 has just been closed, so its id is unknown again. Id 0 gets as far as the lookup,
  // while -1 is refused before it. The last case names document 3, which is still open, so that
  // the type of discard_changes is what fails.
  const std::vector<std::pair<json, std::string>> refusals = {
      {json{{"doc", 1}}, "no open document with id 1 (see doc_list)"},
      {json{{"doc", 0}}, "no open document with id 0 (see doc_list)"},
      {json{{"doc", -1}}, "doc must be positive"},
      {json{{"doc", 1.5}}, "doc must be an integer"},
      {json{{"doc", 3}, {"discard_changes", "yes"}}, "discard_changes must be true or false"},
  };
  for (const auto& [arguments, message] : refusals) {
    EXPECT_EQ(call_error(session, "doc_close", arguments), message) << arguments.dump();
  }
}

// A full session refuses every tool that would open one more document, and
// doc_open does so before it looks for the file.
// A dynamic XFA form with `data` in its datasets packet and one text field.
std::string dynamic_form(std::string_view data) {
  // The data is inserted as it stands, without escaping, so that callers can pass broken XML or a
  // bare ampersand.
  const std::string form =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<field name=\"name\" w=\"300pt\" h=\"30pt\"><ui><textEdit/></ui></field></subform></template>";
  // The /XFA array pairs packet names with streams that form one XML document when joined in
  // order: the preamble opens the xdp element which the postamble closes. The streams refer to
  // objects by their place in this list, so the page tree has to stay at 5 and the two outer
  // packets at 7 and 8.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R] >>",
      testing::stream(form),
      testing::stream(std::string("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                  "<xfa:data>") +
                      std::string(data) + "</xfa:data></xfa:datasets>"),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// What the opening could not do is told in doc_open's own answer, and a
// bare '&' in the data, as real forms carry, does not keep the form from
// being laid out.
TEST_F(DocToolsTest, OpeningTellsWhatTheFormStepsCouldNotDo) {
  // The end tag nam does not match name, which breaks the datasets packet while the template stays
  // readable.
  folder.write("broken.pdf", dynamic_form("<form1><name>Ann</nam></form1>"));
  // call_json expects a successful call: the document opens and the trouble with the form is told
  // as a warning.
  const json broken = call_json(session, "doc_open", json{{"path", "broken.pdf"}});
  ASSERT_TRUE(broken.contains("warnings")) << broken.dump();
  ASSERT_EQ(broken["warnings"].size(), 1u) << broken.dump();
  const std::string warning = broken["warnings"][0].get<std::string>();
  EXPECT_TRUE(warning.starts_with("This dynamic XFA form could not be laid out: ")) << warning;
  // The message names the packet at fault, so a reader can tell broken data from a broken
  // template.
  EXPECT_NE(warning.find("XML of the datasets packet: mismatched tag"), std::string::npos) << warning;

  folder.write("ampersand.pdf", dynamic_form("<form1><name>Humanitarian & Compassionate</name></form1>"));
  const json opened = call_json(session, "doc_open", json{{"path", "ampersand.pdf"}});
  // With nothing to report the member is absent, not an empty list.
  EXPECT_FALSE(opened.contains("warnings")) << opened.dump();
  // Finding the field proves that the layout took place: /Fields in the file is empty, so the one
  // field can come just from the template.
  const json fields = call_json(session, "form_fields", json{{"doc", opened["doc"]}});
  ASSERT_EQ(fields["count"], 1) << fields.dump();
  EXPECT_EQ(fields["fields"][0]["value"], "Humanitarian & Compassionate");
}

TEST_F(DocToolsTest, OpenDocumentsHaveALimit) {
  // The same small file is opened again and again, which works because each opening makes a
  // document of its own.
  for (std::size_t i = 0; i < engine::kMaxOpenDocuments; ++i) open();
  // The number is written out, so a change of kMaxOpenDocuments has to be followed here as well.
  const std::string full = "at most 100 documents can be open at once: close one first";
  // The name of a file that does not exist gets the same refusal, which shows that the limit is
  // checked before the path. doc_create is held to the limit too.
  const std::vector<std::pair<std::string, json>> cases = {
      {"doc_open", json{{"path", "three.pdf"}}},
      {"doc_open", json{{"path", "no such file.pdf"}}},
      {"doc_create", json{{"from", "blank"}}},
  };
  for (const auto& [tool, arguments] : cases) {
    EXPECT_EQ(call_error(session, tool, arguments), full) << tool << " " << arguments.dump();
  }
  EXPECT_EQ(session.documents().size(), engine::kMaxOpenDocuments);
  call_json(session, "doc_close", json{{"doc", 7}});
  // Closing one document makes room for exactly one. The new id follows the highest one given out:
  // the refused calls used none and the freed 7 does not come back.
  EXPECT_EQ(open(), engine::kMaxOpenDocuments + 1);
}

TEST_F(DocToolsTest, OpeningFailuresInsideTheEngineAreGuarded) {
  // Opening a document asks the session's clock for the time, so a throwing clock stands for a
  // failure deep inside the engine. The exception must end up as a tool error and not leave the
  // call.
  session.clock = []() -> std::int64_t { throw std::runtime_error("the clock broke"); };
  EXPECT_EQ(call_error(session, "doc_open", json{{"path", "three.pdf"}}),
            "the file is not a readable PDF: reading it failed unexpectedly (the clock broke)");
  // A thrown int is not a std::exception and has no message to show, so the answer falls back to
  // "unknown error".
  session.clock = []() -> std::int64_t { throw 7; };
  EXPECT_EQ(call_error(session, "doc_open", json{{"path", "three.pdf"}}),
            "the file is not a readable PDF: reading it failed unexpectedly (unknown error)");
  session.clock = [] { return std::int64_t{1'700'000'000}; };
  // Both failed openings left the session usable and used up no id.
  EXPECT_EQ(open(), 1u);
  EXPECT_EQ(session.now(), 1'700'000'000);
}

TEST_F(DocToolsTest, PathsStayInsideTheRoot) {
  // A second temporary folder supplies a PDF that exists and is readable, so the refusals can come
  // from the fence alone and not from a missing file.
  TempFolder outside;
  outside.write("x.pdf", pages_pdf(1));
  // The path climbs out of the root with "..", while the next check names the same file by its
  // absolute path. Both ways have to meet the same refusal.
  const std::string relative = "../" + outside.path().filename().string() + "/x.pdf";
  EXPECT_NE(
      call_error(session, "doc_open", json{{"path", relative}}).find("is outside the allowed directory"),
      std::string::npos);
  EXPECT_NE(call_error(session, "doc_open", json{{"path", (outside.path() / "x.pdf").string()}})
                .find("is outside the allowed directory"),
            std::string::npos);
  // Saving needs an open document, which gets id 1 here.
  open();
  EXPECT_NE(call_error(session, "doc_save", json{{"doc", 1}, {"path", relative}}).find("outside"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(outside.path() / "y.pdf"));
}

TEST_F(DocToolsTest, PathsHoldingANulAreRefusedBeforeAnyFileIsTouched) {
  // The system would read each of these paths only up to the NUL: keep.pdf
  // would be overwritten, a file "n" made, three.pdf opened.
  using namespace std::string_literals;
  // The content is deliberately not a PDF: it is compared at the end to show that no save wrote to
  // the file.
  folder.write("keep.pdf", "kept bytes");
  // Sessions without a root get absolute paths, so the calls do not depend on the working
  // directory of the test.
  const std::string base = folder.path().string() + "/";
  auto roots = access::new_authority(folder.path().string(), folder.path().string());
  ASSERT_TRUE(roots) << roots.error();
  // The ways in which a session can be confined: a single root, an authority with separate read
  // and write roots, or nothing. The check for NUL has to hold in each, so it cannot be left to
  // the code of one fence.
  struct Fence {
    const char* what;
    std::optional<fs::path> root;
    std::shared_ptr<const Authority> authority;
    std::string prefix;  // how paths are written under it
  };
  const std::vector<Fence> fences = {
      {"--root", folder.path(), nullptr, ""},
      {"read and write roots", std::nullopt, *roots, base},
      {"no fence", std::nullopt, nullptr, base},
  };
  struct Case {
    std::string tool;
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"doc_open", "three.pdf\0.bak"s, "three.pdf\\u0000.bak"},
      {"doc_save", "keep.pdf\0.bak"s, "keep.pdf\\u0000.bak"},
      {"doc_save", "n\0.pdf"s, "n\\u0000.pdf"},
      {"doc_save", "n\0\0"s, "n\\u0000\\u0000"},
  };
  for (const Fence& fence : fences) {
    SCOPED_TRACE(fence.what);
    // A new session per fence makes the opened document id 1 each time, the id that the saves
    // below use.
    engine::Session fenced;
    fenced.root = fence.root;
    fenced.file_access = fence.authority;
    // A valid path has to work first. This shows that the later refusals are due to the NUL and
    // not to the fence, and it gives doc_save a document.
    ASSERT_EQ(call_json(fenced, "doc_open", json{{"path", fence.prefix + "three.pdf"}}).at("doc"), 1);
    for (const Case& c : cases) {
      json arguments{{"path", fence.prefix + c.path}};
      // doc_open accepts no argument but path and would refuse doc before it looked at the path.
      if (c.tool == "doc_save") arguments["doc"] = 1;
      EXPECT_EQ(call_error(fenced, c.tool, arguments),
                fence.prefix + c.shown + ": a path must not contain a NUL character")
          << c.shown;
    }
    // Still just the document opened above: the cut path three.pdf was not opened a second time.
    EXPECT_EQ(fenced.documents().size(), 1u);
  }

  // Through the server, a JSON escape reaches the same check.
  mcp::McpServer server{std::make_unique<mcp::Dispatcher>(std::make_unique<engine::Session>()), false};
  // The cast is valid because the server was built with a Dispatcher one line earlier. It is the
  // way to the session inside, whose root has to be set before the first call.
  static_cast<mcp::Dispatcher&>(*server.handlers).session().root = folder.path();
  ASSERT_TRUE(mcp::handle_line(
      server,
      R"({"id":1,"method":"tools/call","params":{"name":"doc_open","arguments":{"path":"three.pdf"}}})"));
  // In the raw string the escape reaches the server as six characters, and the JSON parser turns
  // it into the NUL.
  const auto answer = mcp::handle_line(
      server,
      R"({"id":2,"method":"tools/call","params":{"name":"doc_save","arguments":{"doc":1,"path":"keep.pdf\u0000.bak"}}})");
  ASSERT_TRUE(answer);
  const json result = json::parse(*answer).at("result");
  // A failing tool is answered as a result marked isError, with the message as its text, and not
  // as an error of the protocol.
  EXPECT_EQ(result.at("isError"), true);
  EXPECT_EQ(result.at("content").at(0).at("text"),
            "keep.pdf\\u0000.bak: a path must not contain a NUL character");

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    names.insert(entry.path().filename().string());
  // The whole folder is compared, so a stray file called n or any other leftover would be found.
  EXPECT_EQ(names, (std::set<std::string>{"keep.pdf", "three.pdf"}));
  EXPECT_EQ(read_file(folder.path() / "keep.pdf"), "kept bytes");
}

TEST_F(DocToolsTest, SaveChoosesTheFormatAndAdoptsTheTarget) {
  // The bytes are kept from before the first save, because that save writes to the same file.
  const std::string original = read_file(three);
  open();
  // Unchanged, to its own file: the base bytes again, reported incremental.
  json saved = call_json(session, "doc_save", json{{"doc", 1}});
  EXPECT_EQ(saved.at("incremental"), true);
  EXPECT_EQ(saved.at("bytes"), original.size());
  EXPECT_EQ(read_file(three), original);

  // To a new file: a full rewrite that the document adopts.
  saved = call_json(session, "doc_save", json{{"doc", 1}, {"path", "sub/copy.pdf"}});
  EXPECT_EQ(saved.at("incremental"), false);
  const fs::path copy = folder.path() / "sub" / "copy.pdf";
  EXPECT_EQ(saved.at("path"), copy.string());
  EXPECT_EQ(saved.at("document").at("path"), copy.string());
  EXPECT_EQ(saved.at("document").at("name"), "copy.pdf");
  EXPECT_EQ(saved.at("document").at("dirty"), false);
  EXPECT_EQ(saved.at("bytes"), fs::file_size(copy));
  // After the save the document goes on working with the written file as its base; its pages must
  // still be there.
  EXPECT_EQ(session.find(1)->page_count(), 3u);

  // full false to a new file: the base bytes (now those of copy.pdf).
  saved = call_json(session, "doc_save", json{{"doc", 1}, {"path", "again.pdf"}, {"full", false}});
  EXPECT_EQ(saved.at("incremental"), true);
  // The base bytes are written out unchanged, which is why the result equals copy.pdf and not the
  // file opened at first.
  EXPECT_EQ(read_file(folder.path() / "again.pdf"), read_file(copy));

  // A target that exists but is a folder has to be refused before the document takes over the new
  // path.
  fs::create_directory(folder.path() / "folder.pdf");
  EXPECT_EQ(call_error(session, "doc_save", json{{"doc", 1}, {"path", "folder.pdf"}}),
            (folder.path() / "folder.pdf").string() + ": is a folder, not a file");
  EXPECT_EQ(session.find(1)->path, folder.path() / "again.pdf");  // the failed save changed nothing

  // An empty path is not treated like a missing one. Leaving path out means saving over the
  // document's own file, so a blank value that slipped in must not overwrite it.
  const std::vector<std::pair<json, std::string>> refusals = {
      {json{{"doc", 1}, {"path", 5}}, "path must be a string"},
      {json{{"doc", 1}, {"full", "no"}}, "full must be true or false"},
      {json{{"doc", 1}, {"flatten_fill_sign", 1}}, "flatten_fill_sign must be true or false"},
      {json{{"doc", 9}}, "no open document with id 9 (see doc_list)"},
      {json{{"doc", 1}, {"path", ""}},
       "path is empty: name the file to write, or leave path out to save over the document's own file"},
  };
  for (const auto& [arguments, message] : refusals) {
    EXPECT_EQ(call_error(session, "doc_save", arguments), message) << arguments.dump();
  }

  // Another open document's file is not replaced; a document opened twice
  // saves over the file it came from.
  const std::string three_bytes = read_file(three);
  // Document 1 moved on to again.pdf with its last save, so three.pdf now belongs to this newly
  // opened document and is refused as a target for document 1.
  const std::uint64_t other = open();
  EXPECT_EQ(call_error(session, "doc_save", json{{"doc", 1}, {"path", "three.pdf"}}),
            three.string() + " is the file of open document " + std::to_string(other) +
                "; write to another path (doc_save saves a document over its own file)");
  EXPECT_EQ(read_file(three), three_bytes);
  const std::uint64_t again = open();
  // call_error gives "ok" when a call succeeds. The document may write over three.pdf although the
  // one opened before it came from the same file, because three.pdf is its own path.
  EXPECT_EQ(call_error(session, "doc_save", json{{"doc", again}, {"full", true}}), "ok");
}

TEST_F(DocToolsTest, NewDocumentsAreDirtyAndNeedAPath) {
  const std::string bytes = pages_pdf(2);
  // Bytes that came from no file make a document without a path that counts as changed from the
  // start, so it can be neither saved without naming a file nor closed without a choice.
  auto id = documents::open_new_document(session, "Untitled", testing::shared(bytes));
  ASSERT_TRUE(id.has_value());
  const json state = automation::json::document_state(*session.find(*id));
  EXPECT_EQ(state.at("dirty"), true);
  EXPECT_EQ(state.at("path"), nullptr);
  EXPECT_EQ(call_error(session, "doc_save", json{{"doc", *id}}),
            "the document has never been saved: pass a path");
  EXPECT_EQ(call_error(session, "doc_close", json{{"doc", *id}}),
            "the document has unsaved changes: save it with doc_save, or pass discard_changes: true");
  const json saved = call_json(session, "doc_save", json{{"doc", *id}, {"path", "new.pdf"}});
  EXPECT_EQ(saved.at("document").at("dirty"), false);
  // The save cleared the dirty flag, so closing works without discard_changes.
  EXPECT_EQ(call_json(session, "doc_close", json{{"doc", *id}}), json({{"closed", *id}}));
}

// Each case breaks one rule, or several at once to show which is reported first: the arguments
// must be an object, then the tool must exist, then unknown arguments are refused, then missing
// ones. An unknown tool with an array therefore hears about the array. A null for the arguments
// counts as an empty object and a null member as a missing one. Of the unknown names zz and aa the
// alphabetically first is told.
TEST(DispatchTest, ChecksComeBeforeTheRoute) {
  engine::Session session;
  const std::vector<std::pair<std::pair<std::string, json>, std::string>> cases = {
      {{"nope", json::array()}, "arguments must be a JSON object"},
      {{"doc_open", "text"}, "arguments must be a JSON object"},
      {{"nope", json::object()}, "unknown tool \"nope\""},
      {{"Doc_open", json::object()}, "unknown tool \"Doc_open\""},
      {{"doc_open", nullptr}, "doc_open: missing argument path"},
      {{"doc_open", json{{"path", nullptr}}}, "doc_open: missing argument path"},
      {{"doc_open", json{{"zz", 1}, {"aa", 1}}}, "doc_open: unknown argument \"aa\" (expected: path)"},
      {{"doc_open", json{{"zz", 1}}}, "doc_open: unknown argument \"zz\" (expected: path)"},
      {{"doc_open", json{{"path", 5}}}, "path must be a string"},
      {{"doc_list", json{{"x", 1}}}, "doc_list: unknown argument \"x\" (expected: )"},
      {{"page_render", json::object()}, "page_render: missing argument doc"},
      {{"page_render", json{{"page", 1}}}, "page_render: missing argument doc"},
  };
  for (const auto& [call, message] : cases) {
    EXPECT_EQ(call_error(session, call.first, call.second), message)
        << call.first << " " << call.second.dump();
  }
}

// A tool is either routed or pending. Multisets keep repeated names, so a tool that is in both
// lists, or routed twice, differs from its single catalogue row; plain sets would hide that.
TEST(DispatchTest, RoutesAndPendingToolsHoldTheCatalogueOnce) {
  std::multiset<std::string_view> names;
  for (std::string_view name : dispatch::routed_tools()) names.insert(name);
  for (std::string_view name : dispatch::PENDING_TOOLS) names.insert(name);
  const std::vector<ToolEntry> rows = tools::build_catalogue();
  std::multiset<std::string_view> catalogue;
  for (const ToolEntry& row : rows) catalogue.insert(row.name);
  EXPECT_EQ(names, catalogue);
  EXPECT_TRUE(std::is_sorted(dispatch::PENDING_TOOLS.begin(), dispatch::PENDING_TOOLS.end()));
}

// Page numbers count from 1 in arguments and from 0 in results, so page 3 gives 2. The document is
// looked up before the page is read.
TEST_F(DocToolsTest, PageArguments) {
  open();
  struct Case {
    json arguments;
    std::string page;
    std::string pages;
  };
  // The list keeps its order and its repetitions: 3, 1, 3 becomes 2, 0, 2. A number below 1
  // anywhere in the list is reported before one that is too high, so [9, 0] complains about 0. The
  // JSON number 2.0 is refused although its value is whole.
  const std::vector<Case> cases = {
      {json{{"doc", 1}, {"page", 3}, {"pages", {3, 1, 3}}}, "2", "2,0,2"},
      {json{{"doc", 1}, {"page", 0}, {"pages", {0}}}, "page 0 is out of range: the document has 3 pages",
       "page numbers start at 1 (got 0)"},
      {json{{"doc", 1}, {"page", 4}, {"pages", json::array()}},
       "page 4 is out of range: the document has 3 pages", "pages must list at least one page"},
      {json{{"doc", 1}, {"page", 2.0}, {"pages", {1, 9}}}, "page must be an integer",
       "page 9 is out of range: the document has 3 pages"},
      {json{{"doc", 1}, {"pages", {9, 0}}}, "missing argument page", "page numbers start at 1 (got 0)"},
      {json{{"doc", 1}, {"pages", "1"}}, "missing argument page", "pages must be an array of integers"},
      {json{{"doc", 1}}, "missing argument page", "missing argument pages"},
      {json{{"doc", 0}, {"page", 1}}, "no open document with id 0 (see doc_list)",
       "no open document with id 0 (see doc_list)"},
      {json{{"doc", -1}, {"page", 1}}, "doc must be positive", "doc must be positive"},
  };
  for (const Case& c : cases) {
    auto page = pages::page_arg(session, c.arguments);
    EXPECT_EQ(page ? std::to_string(*page) : page.error().fmt(), c.page) << c.arguments.dump();
    auto list = pages::pages_arg(session, c.arguments);
    EXPECT_EQ(list ? fmt::format("{}", fmt::join(*list, ",")) : list.error().fmt(), c.pages)
        << c.arguments.dump();
  }
  // An insert position may be one past the last page: with 3 pages, 4 gives index 3, the end.
  // Leaving it out is no error but yields an empty optional, unlike required_position_arg below.
  const std::vector<std::pair<json, std::string>> positions = {
      {json{{"doc", 1}, {"at", 4}}, "3"},
      {json{{"doc", 1}, {"at", 1}}, "0"},
      {json{{"doc", 1}}, "none"},
      {json{{"doc", 1}, {"at", 0}}, "at must be between 1 and 4 (the document has 3 pages)"},
      {json{{"doc", 1}, {"at", 2.0}}, "at must be an integer"},
  };
  for (const auto& [arguments, expected] : positions) {
    auto at = pages::position_arg(session, arguments, "at");
    // The result nests an optional in an expected: at tells whether reading worked, *at whether a
    // position was given, and **at is the position.
    EXPECT_EQ(at ? (*at ? std::to_string(**at) : "none") : at.error().fmt(), expected) << arguments.dump();
  }
  EXPECT_EQ(outcome_text(pages::required_position_arg(session, json{{"doc", 1}})), "missing argument to");
}

}  // namespace
}  // namespace vexa::automation

namespace vexa::automation {
namespace {

// The shift moves all four edges of the box alike, so a test can place a paragraph just within or
// just beyond the matching tolerance.
engine::ListedParagraph paragraph(std::string text, double shift = 0) {
  return engine::ListedParagraph{std::move(text), {10 + shift, 20 + shift, 110 + shift, 40 + shift}};
}

TEST(ParagraphListingTest, RefreshReportsListedParagraphsThatNoLongerExist) {
  engine::Session session;
  // A page without a listing has no numbers that could have gone stale, so nothing is reported.
  EXPECT_TRUE(documents::refresh_paragraph_listing(session, 1, 1, 1, std::nullopt, {}).empty());

  // Paragraphs 3 and 4 were merged into one by editing paragraph 3.
  session.paragraph_listings[{1, 1}] = {paragraph("a"), paragraph("b"), paragraph("c"), paragraph("d")};
  const std::vector<engine::ListedParagraph> now = {paragraph("a"), paragraph("b", 0.005), paragraph("c d")};
  // The edited paragraph 3 is replaced in the listing by its new form before the comparison, so it
  // is found again. Number 4 has no counterpart left and is returned. The shift of b by 0.005 is
  // within the tolerance.
  EXPECT_EQ(documents::refresh_paragraph_listing(session, 1, 1, 3, paragraph("c d"), now),
            std::vector<std::uint64_t>{4});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((session.paragraph_listings[{1, 1}][2].text), "c d");

  // A box moved by 0.02 no longer matches; a number beyond the listing
  // replaces nothing.
  const std::vector<engine::ListedParagraph> moved = {paragraph("a", 0.02), paragraph("b"), paragraph("c d")};
  // The listing still has four entries, a, b, c d and d, so d is reported again as 4 beside the
  // moved a, and the replacement for number 9 has no effect.
  EXPECT_EQ(documents::refresh_paragraph_listing(session, 1, 1, 9, paragraph("zzz"), moved),
            (std::vector<std::uint64_t>{1, 4}));
  // Order does not matter when the paragraph is found elsewhere on the page.
  const std::vector<engine::ListedParagraph> reordered = {paragraph("c d"), paragraph("b"), paragraph("a"),
                                                          paragraph("d")};
  // Number 0 without a replacement leaves the listing as it is and just compares; a, b, c d and d
  // are all on the page in another order.
  EXPECT_TRUE(documents::refresh_paragraph_listing(session, 1, 1, 0, std::nullopt, reordered).empty());
}

// A number means the paragraph that had it when the page was listed, and the result is its index,
// from 0, among the paragraphs of now. Numbers held by a client thus stay usable after an
// insertion above them.
TEST(ParagraphListingTest, ResolvesListedNumbersAmongTheCurrentParagraphs) {
  engine::Session session;
  const std::vector<engine::ListedParagraph> listed = {paragraph("a"), paragraph("b"), paragraph("c")};
  documents::remember_paragraphs(session, 1, 0, listed);
  // A paragraph was inserted before them; b moved within the tolerance, c
  // beyond it.
  const std::vector<engine::ListedParagraph> now = {paragraph("new"), paragraph("a"), paragraph("b", 0.005),
                                                    paragraph("c", 0.02)};
  struct Case {
    std::int64_t number;
    std::variant<std::size_t, std::string> result;
  };
  // Listed numbers 1 and 2 move to indexes 1 and 2 because of the inserted paragraph. The range is
  // that of the listing and not of the page: 4 is refused although the page now has four
  // paragraphs.
  const Case cases[] = {
      {1, std::size_t{1}},
      {2, std::size_t{2}},
      {3,
       "paragraph 3 of page 1 is no longer a paragraph of its own: an edit changed it or how the page is "
       "grouped. List the page again with text_paragraphs"},
      {0, "paragraph 0 is out of range: page 1 has 3 paragraphs"},
      {4, "paragraph 4 is out of range: page 1 has 3 paragraphs"},
  };
  for (const Case& c : cases) {
    auto resolved = documents::resolve_paragraph(session, 1, 0, c.number, now);
    if (const auto* index = std::get_if<std::size_t>(&c.result)) {
      // 99 is no valid index here, so an unexpected error shows up as a failed comparison.
      EXPECT_EQ(resolved.value_or(99), *index) << c.number;
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.number;
      EXPECT_EQ(resolved.error().kind(), ToolError::Kind::InvalidArgument);
      EXPECT_EQ(resolved.error().fmt(), std::get<std::string>(c.result)) << c.number;
    }
  }
  // The same place is tried first: of two equal paragraphs, the listed
  // second one resolves to the second.
  documents::remember_paragraphs(session, 1, 1, std::vector{paragraph("x"), paragraph("x")});
  // A search from the top would stop at the first x and give 0.
  EXPECT_EQ(documents::resolve_paragraph(session, 1, 1, 2, std::vector{paragraph("x"), paragraph("x")}), 1u);

  // A page never listed counts in its current paragraphs.
  EXPECT_EQ(documents::resolve_paragraph(session, 1, 5, 4, now), 3u);
  // The message counts pages from 1, so index 5 is told as page 6.
  EXPECT_EQ(documents::resolve_paragraph(session, 1, 5, 5, now).error().fmt(),
            "paragraph 5 is out of range: page 6 has 4 paragraphs");
}

TEST(ParagraphListingTest, The257thListedPageDropsEveryListing) {
  engine::Session session;
  const std::vector<engine::ListedParagraph> one = {paragraph("a")};
  // This fills the store to its limit with pages of document 1, so the next new page is the one
  // that overflows it.
  for (std::uint64_t page = 0; page < documents::MAX_LISTED_PAGES; ++page) {
    documents::remember_paragraphs(session, 1, page, one);
  }
  // Listing a page again replaces its listing and drops nothing.
  documents::remember_paragraphs(session, 1, 7, std::vector{paragraph("a"), paragraph("b")});
  EXPECT_EQ(session.paragraph_listings.size(), documents::MAX_LISTED_PAGES);
  EXPECT_EQ((session.paragraph_listings[{1, 7}].size()), 2u);
  EXPECT_TRUE(session.dropped_listings.empty());

  documents::remember_paragraphs(session, 2, 0, one);
  // All earlier listings go at once and the new one is stored afterwards, which leaves a single
  // entry. The documents that lost listings are remembered by id.
  EXPECT_EQ(session.paragraph_listings.size(), 1u);
  EXPECT_EQ(session.dropped_listings, std::set<std::uint64_t>{1});
  // Without that memory the page would look like one that was never listed, and an old number
  // would silently be counted among the current paragraphs, perhaps hitting another one. The error
  // makes the caller list the page again.
  EXPECT_EQ(
      documents::resolve_paragraph(session, 1, 3, 1, one).error().fmt(),
      "page 4 has no paragraph listing any more: too many pages were listed and the oldest listings were "
      "dropped. List the page again with text_paragraphs");
  // The page listed since, and the pages of documents that lost nothing,
  // still resolve.
  EXPECT_EQ(documents::resolve_paragraph(session, 2, 0, 1, one), 0u);
  // Page index 1 of document 2 and document 3 were never listed, so the number is counted in the
  // current paragraphs as usual.
  EXPECT_EQ(documents::resolve_paragraph(session, 2, 1, 1, one), 0u);
  EXPECT_EQ(documents::resolve_paragraph(session, 3, 0, 1, one), 0u);
  // A new listing is enough to make the numbers of this page usable again, even though its
  // document lost listings before.
  documents::remember_paragraphs(session, 1, 3, one);
  EXPECT_EQ(documents::resolve_paragraph(session, 1, 3, 1, one), 0u);
}

}  // namespace
}  // namespace vexa::automation
