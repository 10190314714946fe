/*
 * Checks that the host without scripts hands each value back unchanged and accepted, for the four
 * event kinds, and that events carry the names scripts see.
 */
#include "forms/fill/script_host.hpp"

#include <gtest/gtest.h>

namespace vexa::forms {
namespace {

TEST(ScriptHost, NoScriptsLeavesEveryValueAsItWas) {
  NoScripts no_scripts;
  ScriptHost& host = no_scripts;
  Field field;
  field.name = "Total";
  const std::vector<Field> fields = {field};
  const ScriptEventKind kinds[] = {ScriptEventKind::Keystroke, ScriptEventKind::Validate,
                                   ScriptEventKind::Calculate, ScriptEventKind::Format};
  for (ScriptEventKind kind : kinds) {
    for (std::string_view value : {"", "12.5", "text with \"quotes\""}) {
      // The script would set 42, so an unchanged value shows it did not run.
      const ScriptOutcome outcome = host.run(kind, "event.value = 42;", field, value, fields);
      EXPECT_EQ(outcome.value, value);
      EXPECT_TRUE(outcome.changes.empty());
      EXPECT_EQ(outcome.message, std::nullopt);
      EXPECT_TRUE(outcome.accepted);
      EXPECT_EQ(outcome, ScriptOutcome::unchanged(value));
      // An attempt gives no outcome at all here, where run gives an unchanged one. A caller can
      // thus tell "nothing ran" from "a script kept the value".
      EXPECT_EQ(host.try_run(kind, "event.value = 42;", field, value, fields), std::nullopt);
    }
  }
}

TEST(ScriptHost, EventsAreNamedAsScriptsSeeThem) {
  EXPECT_EQ(event_name(ScriptEventKind::Keystroke), "Keystroke");
  EXPECT_EQ(event_name(ScriptEventKind::Validate), "Validate");
  EXPECT_EQ(event_name(ScriptEventKind::Calculate), "Calculate");
  EXPECT_EQ(event_name(ScriptEventKind::Format), "Format");
}

}  // namespace
}  // namespace vexa::forms
