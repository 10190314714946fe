/*
 * Checks two small conversions against tables: a word read into a colour mode, and a shortcut
 * written as text.
 */
#include "engine/vocabulary.hpp"

#include <gtest/gtest.h>

namespace vexa::engine {
namespace {

TEST(ColourModeWords, OnlyTheFourLowerCaseWords) {
  struct Case {
    const char* word;
    std::optional<ColourMode> mode;
  };
  // The match is exact: a capital letter, a shortened word or a trailing space gives no mode.
  const Case cases[] = {
      {"original", ColourMode::Original},
      {"colour", ColourMode::Colour},
      {"greyscale", ColourMode::Greyscale},
      {"bw", ColourMode::BlackAndWhite},
      {"Colour", std::nullopt},
      {"grey", std::nullopt},
      {"black", std::nullopt},
      {"", std::nullopt},
      {"bw ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colour_mode(c.word), c.mode) << c.word;
}

TEST(ShortcutText, JoinsModifiersAndKey) {
  struct Case {
    Shortcut shortcut;
    const char* text;
  };
  // `primary` and `control` both read as Ctrl, which appears once even when both are set. A "+"
  // key is joined like any other, hence the double plus.
  const Case cases[] = {
      {{.key = "S", .primary = true, .shift = true}, "Ctrl+Shift+S"},
      {{.key = "S", .control = true}, "Ctrl+S"},
      {{.key = "H", .primary = true, .control = true}, "Ctrl+H"},
      {{.key = "F4", .shift = true}, "Shift+F4"},
      {{.key = "F1"}, "F1"},
      {{.key = "+", .primary = true, .shift = true}, "Ctrl+Shift++"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcut_text(c.shortcut), c.text);
}

}  // namespace
}  // namespace vexa::engine
