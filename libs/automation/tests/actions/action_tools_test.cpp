/*
 * These tests run the action tools, which apply a list of steps to a list of files and write the
 * results into a folder. Inputs are written into the test's own folder first, then the tools are
 * called through the session, and the JSON answer is checked together with the files left on disk.
 * Most calls pass through the dispatcher and its schema check; one calls the handler directly to
 * show that it holds up without it.
 */
#include "automation/actions/action_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Adds nothing to the base fixture and only gives the tests their suite name; the session and the
// folder they use are inherited.
class ActionToolsTest : public test_support::ToolSessionTest {};

// Entries are picked by index, so the order of the built-in actions and step kinds is fixed here
// along with their number. Inserting one anywhere but at the end shifts the checked positions, and
// adding one at all changes the counts.
TEST_F(ActionToolsTest, ListsActionsAndStepKinds) {
  const json answer = call_json(session, "action_list", json::object());
  ASSERT_EQ(answer.at("actions").size(), 5u);
  EXPECT_EQ(answer.at("actions")[2],
            (json{{"description", "Number every page in the footer."},
                  {"name", "Add Page Numbers"},
                  {"steps", json::array({json{{"arg", "Page <<1>> of <<n>>"}, {"step", "add_footer"}}})}}));
  // A step without an argument answers "arg" as null instead of leaving it out.
  EXPECT_EQ(answer.at("actions")[0].at("steps")[0], (json{{"arg", nullptr}, {"step", "remove_hidden_information"}}));
  ASSERT_EQ(answer.at("steps").size(), 12u);
  EXPECT_EQ(answer.at("steps")[0], (json{{"label", "Recognize text"}, {"step", "recognize_text"}, {"takes_arg", false}}));
  EXPECT_EQ(answer.at("steps")[11], (json{{"label", "Run a JavaScript"}, {"step", "run_javascript"}, {"takes_arg", true}}));
}

TEST_F(ActionToolsTest, StepIdsAreExact) {
  EXPECT_FALSE(engine::review::action_step_from_id("Add_Footer", "x"));
  // A step kind that takes no argument discards the one it is given, so "dropped" ends up as an
  // empty string and the lookup still succeeds.
  const auto sanitize = engine::review::action_step_from_id("sanitize", "dropped");
  ASSERT_TRUE(sanitize);
  EXPECT_EQ(sanitize->arg, "");
  EXPECT_EQ(engine::review::action_step_from_id("set_title", "T")->arg, "T");
}

TEST_F(ActionToolsTest, RunsStepsOverFilesWithoutReplacingAny) {
  // The inputs cover a good file, an unreadable one and, through the path list below, a missing
  // one and a repeat. The name a.pdf is already taken in the output folder.
  folder.write("in/a.pdf", testing::text_pages({"one", "two"}));
  folder.write("in/broken.pdf", "not a pdf");
  folder.write("out/a.pdf", "taken");
  // The answer has one entry per path in the order given, and a failing file fills its own entry
  // with "error" without stopping the ones after it.
  const json answer = call_json(session, "action_run",
                                {{"steps", json::array({json{{"step", "set_title"}, {"arg", "Hello"}},
                                                        json{{"step", "add_footer"}, {"arg", "Page <<1>>"}}})},
                                 {"paths", json::array({"in/a.pdf", "in/broken.pdf", "in/missing.pdf", "in/a.pdf"})},
                                 {"folder", "out"}});
  // A run given by steps instead of by a built-in name reports itself as "Custom".
  EXPECT_EQ(answer.at("action"), "Custom");
  const json& files = answer.at("files");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].at("log"), json::array({"Set document title", "Add footer"}));
  // Since out/a.pdf exists, the first result becomes "a (2).pdf". The same input listed again
  // finds that name taken as well and becomes "a (3).pdf".
  EXPECT_EQ(files[0].at("output"), (folder.path() / "out" / "a (2).pdf").string());
  // The path is echoed exactly as the caller wrote it, while the output is given as the full path.
  EXPECT_EQ(files[0].at("path"), "in/a.pdf");
  EXPECT_EQ(files[1].at("error"), "the file is not a readable PDF: not a PDF file (no %PDF- header)");
  EXPECT_TRUE(files[2].contains("error"));
  EXPECT_EQ(files[3].at("output"), (folder.path() / "out" / "a (3).pdf").string());
  EXPECT_EQ(test_support::read_file(folder.path() / "out" / "a.pdf"), "taken");
  // Opens the result again to show that it is a readable PDF that still has both pages; the id
  // returned by open is then used to find the document.
  const std::uint64_t written = open("out/a (2).pdf", test_support::read_file(folder.path() / "out" / "a (2).pdf"));
  EXPECT_EQ(session.find(written)->page_count(), 2u);
}

TEST_F(ActionToolsTest, ChoosesActionsAndRefuses) {
  folder.write("a.pdf", testing::text_pages({"one"}));
  // The action name is matched without regard to case and answered in its own spelling. Once an
  // action is named, "steps" is not looked at, so the invalid 3 does no harm.
  const json named = call_json(session, "action_run",
                               {{"action", "mark as confidential"}, {"steps", 3}, {"paths", json::array({"a.pdf"})},
                                {"folder", "out"}});
  EXPECT_EQ(named.at("action"), "Mark as Confidential");
  EXPECT_EQ(named.at("files")[0].at("log"), json::array({"Add watermark"}));
  // A null action counts as not given. An empty step list does count as given, so the file goes
  // through with an empty log instead of the call being refused.
  const json none = call_json(session, "action_run",
                              {{"action", nullptr}, {"steps", json::array()}, {"paths", json::array({"a.pdf"})},
                               {"folder", "out"}});
  EXPECT_EQ(none.at("files")[0].at("log"), json::array());
  // A "steps" value that is not an array is treated as absent, which is why 3 leads to "give
  // action or steps". A step object without a "step" member is reported as the unknown step "".
  // Step names have to match in case, unlike action names.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"paths", json::array({"a.pdf"})}, {"folder", "out"}}, "give action or steps"},
      {{{"steps", 3}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}}, "give action or steps"},
      // The dispatcher checks the schema first.
      {json::object(), "action_run: missing argument paths"},
      {{{"action", 3}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}}, "action must be a string"},
      {{{"action", "Shred"}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}}, "no built-in action \"Shred\""},
      {{{"steps", json::array({json::object()})}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}},
       "unknown step \"\""},
      {{{"steps", json::array({json{{"step", "Add_Footer"}}})}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}},
       "unknown step \"Add_Footer\""},
      {{{"steps", json::array()}, {"paths", json::array({"a.pdf"})}}, "action_run: missing argument folder"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(call_error(session, "action_run", arguments), message);
  }
  // Called without the schema check, an empty object is refused by the
  // handler itself.
  const auto empty = action_tools::action_run(session, json::object());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "give action or steps");
}

// Each file runs in a session of its own with JavaScript on, whatever the
// caller's switch says.
TEST_F(ActionToolsTest, ScriptStepsRunWhateverTheCallersJavaScriptSwitch) {
  folder.write("a.pdf", testing::text_pages({"one"}));
  // The script step comes first, so the title step after it also shows that the run carried on
  // past the script.
  const json steps = json::array({json{{"step", "run_javascript"}, {"arg", "var x = 1;"}},
                                  json{{"step", "set_title"}, {"arg", "T"}}});
  // Both passes write to the same folder, which works because a name already in use gets a number
  // instead of being replaced.
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off);
    session.javascript_off = off;
    const json run =
        call_json(session, "action_run", {{"steps", steps}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}});
    const json& file = run.at("files")[0];
    ASSERT_FALSE(file.contains("error")) << file;
    const json& log = file.at("log");
    ASSERT_EQ(log.size(), 2u) << file;
    EXPECT_EQ(log[0], "Run a JavaScript");
    EXPECT_EQ(log[1], "Set document title");
    // The run must leave the caller's own setting as it found it.
    EXPECT_EQ(session.javascript_off, off);
  }
}

}  // namespace
}  // namespace vexa::automation
