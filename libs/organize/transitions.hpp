// Page transitions for full-screen presentations: the effect a page appears
// with (/Trans) and how long it stays before the viewer advances (/Dur).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// The transition styles, exactly as written in /S (case matters).
inline constexpr std::array<std::string_view, 12> kTransitionStyles = {
    "Split", "Blinds", "Box", "Wipe", "Dissolve", "Glitter", "R", "Fly", "Push", "Cover", "Uncover", "Fade"};
// The directions of motion a transition may have, in degrees.
inline constexpr std::array<std::uint16_t, 5> kTransitionDirections = {0, 90, 180, 270, 315};

struct TransitionOptions {
  // The style; none removes the page's transition.
  std::optional<std::string> style;
  // Direction of motion in degrees; none means no direction (/Di /None for Fly).
  std::optional<std::uint16_t> direction = 0;
  // Length of the effect in seconds.
  float duration = 1;
  // Starting or ending scale of a Fly transition.
  float scale = 1;
  // Dimension of Split and Blinds (false: vertical).
  bool horizontal = true;
  // Motion of Split, Box and Fly (false: outward).
  bool inward = true;
  // Whether the flying area of Fly is opaque.
  bool opaque = false;
  // Seconds the page is shown before the viewer advances; none: the page
  // waits for the presenter.
  std::optional<float> display;

  // Options holding the style and the defaults above.
  explicit TransitionOptions(std::optional<std::string> style = std::nullopt) : style(std::move(style)) {}
};

// Sets (or, without a style, removes) the transition and the display time
// of the listed pages (0-based). Options and indexes are checked before the
// first page changes. Entries equal to the format's defaults are not written.
std::expected<void, Error> set_transitions(cos::Document& document, const std::vector<std::uint64_t>& indexes,
                                           const TransitionOptions& options);

}  // namespace vexa::organize
