/*
 * Tests the tools that list commands, run one by id, run a batch of them, and inspect open
 * documents. Calls go through the same session dispatcher as direct tool calls, and the effects
 * are checked in the JSON answers, in the enabled flags of the command list and on the document's
 * undo stack. Much of the coverage concerns exact refusal messages and the rule that a refused
 * call leaves the document as it was.
 */
#include "automation/documents/command_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/catalogue.hpp"
#include "automation/documents/doc_info.hpp"
#include "automation/pending_tools.hpp"
#include "automation/tool_result.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class CommandToolsTest : public test_support::ToolSessionTest {
 protected:
  std::uint64_t open_three() { return open("three.pdf", test_support::pages_pdf(3)); }

  // The listed commands, keyed by id.
  json commands(json arguments) {
    json by_id = json::object();
    const json listed = call_json(session, "command_list", std::move(arguments));
    for (const json& command : listed.at("commands")) {
      by_id[command.at("id").get<std::string>()] = command;
    }
    return by_id;
  }
};

// The update and remove commands of each kind of page mark follow the
// document: disabled before a mark of that kind is added, enabled while one
// is there, disabled again once it is removed or undone, and never moved by
// the other kinds.
TEST_F(CommandToolsTest, PageMarkCommandsFollowTheMarksTheDocumentCarries) {
  struct Kind {
    std::string name;  // doc_remove_marks' kind and the command ids' middle part
    std::string command;
    std::string tool;
    json arguments;
  };
  // The order of the rows fixes the order of the flags that states returns, so expected vectors
  // are indexed the same way.
  const std::vector<Kind> kinds = {
      {"watermark", "edit.watermark", "doc_watermark", {{"text", "DRAFT"}}},
      {"header_footer", "edit.header_footer", "doc_header_footer", {{"footer_center", "Page <<1>>"}}},
      {"background", "edit.background", "doc_background", {{"color", "#FFEECC"}}},
  };
  const std::uint64_t id = open_three();
  // Takes one flag per kind from its update command and checks on the way that the remove command
  // agrees, so a single vector describes both.
  const auto states = [&] {
    const json listed = commands(json{{"doc", id}});
    std::vector<bool> out;
    for (const Kind& kind : kinds) {
      const bool update = listed.at(kind.command + ".update").at("enabled").get<bool>();
      EXPECT_EQ(listed.at(kind.command + ".remove").at("enabled").get<bool>(), update) << kind.command;
      out.push_back(update);
    }
    return out;
  };
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].tool);
    json arguments = kinds[i].arguments;
    arguments["doc"] = id;
    call_json(session, kinds[i].tool, arguments);
    // Only the kind just added may be enabled: for header_footer, at index 1, this gives false,
    // true, false.
    std::vector<bool> expected(kinds.size(), false);
    expected[i] = true;
    EXPECT_EQ(states(), expected);
    call_json(session, "doc_remove_marks", {{"doc", id}, {"kind", kinds[i].name}});
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    // The first undo takes back the removal, so the mark and its commands return. The second takes
    // back the addition, which leaves the document unmarked for the next kind.
    call_json(session, "edit_undo", {{"doc", id}});
    EXPECT_EQ(states(), expected);
    call_json(session, "edit_undo", {{"doc", id}});
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
  }
}

TEST_F(CommandToolsTest, CommandListWithoutADocument) {
  const json all = call_json(session, "command_list", json::object()).at("commands");
  // The exact total has to be updated whenever a command is added or removed. It is asserted, not
  // just expected, because index 208, the last of 209, is read below.
  ASSERT_EQ(all.size(), 209u);
  EXPECT_EQ(all[0].at("id"), "view.select_tool");
  EXPECT_EQ(all[208].at("id"), "help.about");
  // These 36 are enabled with no document open, and enabled_only must return the same number. An
  // empty or null filter restricts nothing and gives the full 209.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const json& c) { return c.at("enabled") == true; }), 36);
  EXPECT_EQ(call_json(session, "command_list", json{{"enabled_only", true}}).at("commands").size(), 36u);
  EXPECT_EQ(call_json(session, "command_list", json{{"filter", ""}}).at("commands").size(), 209u);
  EXPECT_EQ(call_json(session, "command_list", json{{"filter", nullptr}}).at("commands").size(), 209u);

  const json by_id = commands(json::object());
  // Compares the whole object, so a missing or additional key fails too. A command without a menu,
  // shortcut, tool or parameters still carries those keys, set to null.
  EXPECT_EQ(by_id.at("view.theme"), json({{"enabled", true},
                                          {"id", "view.theme"},
                                          {"label", "Theme"},
                                          {"menu", nullptr},
                                          {"params", nullptr},
                                          {"shortcut", nullptr},
                                          {"tool", nullptr}}));
  EXPECT_EQ(by_id.at("view.read_mode").at("shortcut"), "Ctrl+H");
  // The last character is the Unicode minus sign U+2212, not the ASCII hyphen, so typing a plain
  // "-" here would make the comparison fail.
  EXPECT_EQ(by_id.at("page.rotate_ccw").at("shortcut"), "Ctrl+Shift+\u2212");
  EXPECT_EQ(by_id.at("page.rotate").at("tool"), "page_rotate");
  // The params of a command are the input schema of the tool behind it, so the expectation comes
  // from the catalogue and follows changes to the schema.
  EXPECT_EQ(by_id.at("page.rotate").at("params"), tools::find_tool("page_rotate")->input_schema);
  EXPECT_EQ(by_id.at("page.rotate").at("menu"), "Pages");
  EXPECT_EQ(by_id.at("page.rotate").at("enabled"), false);

  // Matching ignores case and is not confined to ids: "TAB ORDER" has a space where the ids have
  // an underscore, so it has to match other text of the command, while "form.tab" matches the
  // start of the ids.
  for (const std::string filter : {"TAB ORDER", "form.tab"}) {
    std::vector<std::string> ids;
    const json listed = call_json(session, "command_list", json{{"filter", filter}});
    for (const json& c : listed.at("commands")) {
      ids.push_back(c.at("id"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"form.tab_order.row", "form.tab_order.column",
                                             "form.tab_order.structure"}))
        << filter;
  }
  // A menu name matches as well.
  const json help = call_json(session, "command_list", json{{"filter", "hElP"}}).at("commands");
  EXPECT_EQ(help.size(), 5u);
}

TEST_F(CommandToolsTest, CommandListForADocument) {
  const std::uint64_t id = open_three();
  call_json(session, "page_rotate", json{{"doc", id}, {"degrees", 90}});
  // Undoing the only step leaves the undo stack empty and one step to redo. The redo label
  // therefore names the step, while undo falls back to its plain label and is disabled.
  call_json(session, "edit_undo", json{{"doc", id}});
  const json by_id = commands(json{{"doc", id}});
  EXPECT_EQ(by_id.at("edit.redo").at("label"), "Redo Rotate pages");
  EXPECT_EQ(by_id.at("edit.redo").at("enabled"), true);
  EXPECT_EQ(by_id.at("edit.undo").at("label"), "Undo");
  EXPECT_EQ(by_id.at("edit.undo").at("enabled"), false);
  // The same command is disabled in the listing made without a document.
  EXPECT_EQ(by_id.at("page.rotate").at("enabled"), true);

  // An id of 9 has a valid form and fails in the lookup, whereas -1 and "1" are refused for their
  // value and type.
  const std::vector<std::pair<json, std::string>> refusals = {
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", 9}}, "no open document with id 9 (see doc_list)"},
      {{{"doc", "1"}}, "doc must be an integer"},
      {{{"filter", 1}}, "filter must be a string"},
      {{{"enabled_only", "yes"}}, "enabled_only must be true or false"},
  };
  for (const auto& [arguments, message] : refusals) {
    EXPECT_EQ(call_error(session, "command_list", arguments), message) << arguments.dump();
  }
}

TEST_F(CommandToolsTest, CommandRun) {
  // The file has to exist in the test folder before file.open is run on it by name.
  folder.write("three.pdf", test_support::pages_pdf(3));
  auto opened = dispatch::call_tool(
      session, "command_run", json{{"id", "file.open"}, {"params", {{"path", "three.pdf"}, {"foo", 1}}}});
  ASSERT_TRUE(opened) << opened.error().fmt();
  ASSERT_EQ(opened->items.size(), 1u);
  const json& state = std::get<json>(opened->items[0]);
  EXPECT_EQ(state.at("doc"), 1);
  // An unknown parameter does not stop the command: the document still opens, and the answer gains
  // a warning naming the parameter and those accepted.
  EXPECT_EQ(state.at("warnings"), json({"unknown param \"foo\" for file.open (accepted: path)"}));

  const json rotated = call_json(session, "command_run",
                                 json{{"id", "page.rotate"}, {"params", {{"doc", 1}, {"degrees", 90}}}});
  // No pages were given, so the rotation covers all three. With no unknown parameter, the warnings
  // key is absent, not an empty list.
  EXPECT_EQ(rotated.at("rotated"), 3);
  EXPECT_FALSE(rotated.contains("warnings"));

  // A tool name given in place of a command id gets its own message: doc_open is pointed to its
  // command file.open, while page_move is to be called directly. The last row shows the tool's own
  // refusal passed on unchanged.
  const std::vector<std::pair<json, std::string>> refusals = {
      {{{"id", "help.about"}}, "command \"help.about\" has no headless tool; see command_list"},
      {{{"id", "doc_open"}},
       "\"doc_open\" is a tool, not a command id; use the command id \"file.open\", or call the tool "
       "directly"},
      {{{"id", "page_move"}},
       "\"page_move\" is a tool, not a command id; call it directly (command ids are in command_list)"},
      {{{"id", "nonsense"}}, "unknown command id \"nonsense\"; see command_list"},
      {{{"id", "page.rotate"}, {"params", {1}}}, "params must be an object"},
      {{{"id", 4}}, "id must be a string"},
      {{{"id", "page.rotate"}, {"params", {{"doc", 1}, {"degrees", 45}}}},
       "degrees must be a multiple of 90"},
  };
  for (const auto& [arguments, message] : refusals) {
    EXPECT_EQ(call_error(session, "command_run", arguments), message) << arguments.dump();
  }
  // The single step is the rotation above; none of the refused calls added another.
  EXPECT_EQ(session.find(1)->undo_stack.size(), 1u);

  // A command whose tool has no handler yet answers that tool's message.
  for (const ToolEntry& row : tools::CATALOGUE) {
    // Skips rows without a command and rows that the command id does not resolve to. The
    // comparison is by address, so row must stay a reference into the catalogue and not become a
    // copy.
    if (!row.command || tools::find_command(*row.command) != &row) continue;
    if (std::find(dispatch::PENDING_TOOLS.begin(), dispatch::PENDING_TOOLS.end(), row.name) ==
        dispatch::PENDING_TOOLS.end()) {
      continue;
    }
    // The dispatcher checks that required arguments are present first.
    json params = json::object();
    // The value 1 serves for any required argument, whatever its type, because the unavailable
    // message is expected before the tool looks at the values.
    for (const json& name : row.input_schema.at("required")) params[name.get<std::string>()] = 1;
    EXPECT_EQ(call_error(session, "command_run", json{{"id", *row.command}, {"params", params}}),
              fmt::format("{}: this tool is not available yet", row.name));
    // One such tool is enough. If the catalogue holds none, the loop ends without checking
    // anything.
    break;
  }
}

TEST_F(CommandToolsTest, CommandBatch) {
  const std::uint64_t id = open_three();
  const json rotate = {{"id", "page.rotate"}, {"params", {{"doc", id}, {"degrees", 90}}}};
  // Page 7 does not exist in a three-page document, so this step is well formed but fails when it
  // runs.
  const json failing = {{"id", "page.delete"}, {"params", {{"doc", id}, {"pages", {7}}}}};
  const json reverse = {{"id", "page.reverse"}, {"params", {{"doc", id}}}};

  // By default a batch stops at the first failure. The results hold the rotation and the failed
  // deletion, the reversal never runs, and the completed rotation stays on the undo stack instead
  // of being rolled back.
  const json stopped = call_json(session, "command_batch", json{{"steps", {rotate, failing, reverse}}});
  EXPECT_EQ(stopped.at("completed"), 1);
  EXPECT_EQ(stopped.at("failed"), 1);
  ASSERT_EQ(stopped.at("results").size(), 2u);
  EXPECT_EQ(stopped.at("results")[0].at("ok"), true);
  EXPECT_EQ(stopped.at("results")[0].at("result").at("rotated"), 3);
  EXPECT_EQ(stopped.at("results")[1],
            json({{"ok", false}, {"error", "page 7 is out of range: the document has 3 pages"}}));
  EXPECT_EQ(session.find(id)->undo_stack.size(), 1u);

  // With stop_on_error off, the failure takes its place among three results and the reversal still
  // runs, giving two completed and one failed. The last undo label confirms that the third step
  // took effect.
  const json carried_on = call_json(session, "command_batch",
                                    json{{"steps", {rotate, failing, reverse}}, {"stop_on_error", false}});
  EXPECT_EQ(carried_on.at("completed"), 2);
  EXPECT_EQ(carried_on.at("failed"), 1);
  EXPECT_EQ(carried_on.at("results").size(), 3u);
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Reverse pages");
  // The server marks a batch with failed steps as an error.
  auto output = dispatch::call_tool(session, "command_batch", json{{"steps", {failing}}});
  ASSERT_TRUE(output);
  EXPECT_EQ(mcp::batch_outcome("command_batch", std::move(*output)).at("isError"), true);

  // An empty list of steps is accepted and reports zero counts; it is not an error.
  EXPECT_EQ(call_json(session, "command_batch", json{{"steps", json::array()}}),
            json({{"completed", 0}, {"failed", 0}, {"results", json::array()}}));

  // Refusals stop the call before any step runs.
  const std::size_t steps_before = session.find(id)->undo_stack.size();
  // Several rows put a valid rotation ahead of the malformed step. If steps were checked one at a
  // time while running, that rotation would add an undo step and the count at the end would
  // differ. The 1001 copies are one over the limit.
  const std::vector<std::pair<json, std::string>> refusals = {
      {{{"steps", json::array_t(1001, rotate)}}, "a batch has at most 1000 steps (1001 given); split it"},
      {{{"steps", {rotate, {{"id", "page.reverse"}, {"params", {1}}}}}}, "step params must be an object"},
      {{{"steps", {rotate, {{"params", json::object()}}}}}, "missing argument id"},
      {{{"steps", {rotate, {{"id", 3}}}}}, "id must be a string"},
      {{{"steps", "rotate"}}, "steps must be an array"},
      {{{"steps", {rotate}}, {"stop_on_error", "no"}}, "stop_on_error must be true or false"},
  };
  for (const auto& [arguments, message] : refusals) {
    // Failures are labelled with the message, not the arguments, since the first row would
    // otherwise print 1001 steps.
    EXPECT_EQ(call_error(session, "command_batch", arguments), message) << message;
  }
  EXPECT_EQ(session.find(id)->undo_stack.size(), steps_before);
}

TEST_F(CommandToolsTest, DocInspect) {
  EXPECT_EQ(call_json(session, "doc_inspect", json::object()), json({{"documents", json::array()}}));
  const std::uint64_t id = open_three();
  // Built with doc_info_json, so this test covers which documents are returned and how they are
  // wrapped, not the individual fields.
  const json expected = automation::json::doc_info_json(*session.find(id));
  EXPECT_EQ(call_json(session, "doc_inspect", json{{"doc", id}}), expected);
  // A null doc counts as absent and gives the documents list, while an id gives the bare object of
  // that document.
  EXPECT_EQ(call_json(session, "doc_inspect", json{{"doc", nullptr}}), json({{"documents", {expected}}}));
  // Zero passes the sign check and fails only in the lookup, unlike -1 below, which is refused
  // before it.
  EXPECT_EQ(call_error(session, "doc_inspect", json{{"doc", 0}}),
            "no open document with id 0 (see doc_list)");
  EXPECT_EQ(call_error(session, "doc_inspect", json{{"doc", -1}}), "doc must be positive");
  EXPECT_EQ(call_error(session, "doc_inspect", json{{"doc", "x"}}), "doc must be an integer");
}

}  // namespace
}  // namespace vexa::automation
