// Small vocabularies of the document session: the colour modes of the
// camera-scan clean-up and the text of a command's keyboard shortcut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::engine {

// What the camera-scan clean-up makes of a page's colours.
enum class ColourMode : std::uint8_t { Original = 0, Colour = 1, Greyscale = 2, BlackAndWhite = 3 };

// "original", "colour", "greyscale" or "bw", exactly as written.
std::optional<ColourMode> parse_colour_mode(std::string_view word);

// One command's keyboard shortcut: its key ("F1", "S", "Tab") and the
// modifiers held with it; `primary` is the platform's main command key.
struct Shortcut {
  std::string key;
  bool primary = false;
  bool shift = false;
  bool control = false;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The shortcut as the command list shows it: "Ctrl" (for the primary key
// or Control, written once), "Shift" and the key, joined by "+".
std::string shortcut_text(const Shortcut& shortcut);

}  // namespace vexa::engine
