/*
 * Pins the command catalogue as a whole and by sample, so that adding, moving or regrouping a
 * command needs a matching change here. One test walks the list for its size, order and unique ids
 * and labels, another tallies it by enablement rule and by menu, and a third looks up chosen
 * commands by id and compares their fields. The last checks how bare kind numbers map to rules.
 */
#include "engine/commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vexa::engine {
namespace {

TEST(CommandCatalogue, HoldsEveryCommandOnceInOrder) {
  const std::vector<CommandInfo>& catalogue = command_catalogue();
  // Stops the test on a wrong size, since the fixed index and the calls to front and back below
  // need a filled list.
  ASSERT_EQ(catalogue.size(), 209u);
  EXPECT_EQ(catalogue.front().id, "view.select_tool");
  EXPECT_EQ(catalogue[31].id, "edit.undo");
  EXPECT_EQ(catalogue.back().id, "help.about");
  std::set<std::string_view> ids;
  std::set<std::string_view> labels;
  for (const CommandInfo& command : catalogue) {
    // insert reports false in `second` for a value already in the set, so a repeated id or label
    // fails at its second holder and is named in the message.
    EXPECT_TRUE(ids.insert(command.id).second) << command.id;
    EXPECT_TRUE(labels.insert(command.label).second) << command.label;
    // Compares addresses, not contents: find_command must return the catalogue's own entry and not
    // a copy.
    EXPECT_EQ(find_command(command.id), &command);
  }
  EXPECT_EQ(find_command("file.nothing"), nullptr);
}

TEST(CommandCatalogue, RulesAndMenusPerGroup) {
  std::map<EnablementRule, int> rules;
  std::map<std::string_view, int> menus;
  for (const CommandInfo& command : command_catalogue()) {
    ++rules[command.rule()];
    // Commands without a menu are tallied under the empty string, 132 of them, so the menu counts
    // also add up to the whole catalogue.
    ++menus[command.menu.value_or("")];
  }
  using R = EnablementRule;
  // Comparing whole maps also fails on a rule that is not listed here. The counts add up to the
  // 209 commands, so a command that changes its rule alters two of them.
  EXPECT_EQ(rules, (std::map<R, int>{{R::Always, 36},
                                     {R::Document, 63},
                                     {R::ObjectModel, 88},
                                     {R::FormFields, 8},
                                     {R::Comments, 3},
                                     {R::RedactionMarks, 2},
                                     {R::HeaderFooterPresent, 2},
                                     {R::WatermarkPresent, 2},
                                     {R::BackgroundPresent, 2},
                                     {R::Undo, 2},
                                     {R::Redo, 1}}));
  EXPECT_EQ(menus, (std::map<std::string_view, int>{
                       {"", 132}, {"File", 29}, {"Edit", 12}, {"View", 12}, {"Pages", 19}, {"Help", 5}}));
}

TEST(CommandCatalogue, KindsLabelsAndShortcuts) {
  struct Case {
    const char* id;
    std::uint8_t kind;
    const char* label;
    const char* shortcut;  // "" for none
  };
  // The shortcut of page.rotate_ccw is expected with the minus sign U+2212, not the ASCII hyphen
  // of the keyboard.
  const Case cases[] = {
      {"file.open", command_kind::kAlways, "Open…", "Ctrl+O"},
      {"file.save_as", command_kind::kDocument, "Save as…", "Ctrl+Shift+S"},
      {"print.dialog", command_kind::kPrinting, "Print…", "Ctrl+P"},
      {"edit.undo", command_kind::kUndo, "Undo", "Ctrl+Z"},
      {"edit.redo", command_kind::kRedo, "Redo", "Ctrl+Shift+Z"},
      {"view.read_mode", command_kind::kDocument, "Read mode", "Ctrl+H"},
      {"view.previous_tab", command_kind::kAlways, "Previous tab", "Ctrl+Shift+Tab"},
      {"view.tools_pane", command_kind::kAlways, "Show or hide the Tools panel", "Shift+F4"},
      {"view.layout.cover", command_kind::kPageLayout, "Show cover page", ""},
      {"page.rotate_ccw", command_kind::kPageEditing, "Rotate pages counterclockwise", "Ctrl+Shift+\u2212"},
      {"export.text", command_kind::kReading, "Export as text…", ""},
      {"redact.apply", command_kind::kRedactionMarks, "Apply redactions", ""},
      {"form.tab_order.row", command_kind::kFormData, "Tab order: by rows", ""},
      {"edit.background.remove", command_kind::kBackgroundPresent, "Remove background", ""},
      {"help.guide", command_kind::kAlways, "Help and user guide", "F1"},
      {"help.app_page", command_kind::kAlways, "VEXA web page", ""},
  };
  for (const Case& c : cases) {
    const CommandInfo* command = find_command(c.id);
    // Stops at an unknown id, because the checks below dereference the pointer.
    ASSERT_NE(command, nullptr) << c.id;
    EXPECT_EQ(command->kind, c.kind) << c.id;
    EXPECT_EQ(command->label, c.label) << c.id;
    // A command without a shortcut is compared as the empty string, so an unexpected shortcut
    // fails as well as a missing one.
    EXPECT_EQ(command->shortcut ? shortcut_text(*command->shortcut) : "", c.shortcut) << c.id;
  }
}

TEST(CommandCatalogue, UnlistedKindsCountAsDocument) {
  // Kinds are plain bytes, so a number with no rule of its own can be passed, up to 255; it falls
  // back to Document. Kind 7 is the contrast: it has its own rule, which the fallback must not
  // replace.
  EXPECT_EQ(enablement_rule(14), EnablementRule::Document);
  EXPECT_EQ(enablement_rule(18), EnablementRule::Document);
  EXPECT_EQ(enablement_rule(255), EnablementRule::Document);
  EXPECT_EQ(enablement_rule(7), EnablementRule::ObjectModel);
}

}  // namespace
}  // namespace vexa::engine
