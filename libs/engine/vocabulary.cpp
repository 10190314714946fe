/*
 * Maps one word to a colour mode and builds shortcut text by appending; neither function keeps any
 * state.
 */
#include "engine/vocabulary.hpp"

namespace vexa::engine {

std::optional<ColourMode> parse_colour_mode(std::string_view word) {
  if (word == "original") return ColourMode::Original;
  if (word == "colour") return ColourMode::Colour;
  if (word == "greyscale") return ColourMode::Greyscale;
  if (word == "bw") return ColourMode::BlackAndWhite;
  return std::nullopt;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  // One prefix serves both flags, so primary and control with "S" give "Ctrl+S".
  if (shortcut.primary || shortcut.control) text += "Ctrl+";
  if (shortcut.shift) text += "Shift+";
  text += shortcut.key;
  return text;
}

}  // namespace vexa::engine
