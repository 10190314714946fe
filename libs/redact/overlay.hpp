// The overlay boxes and texts that applied marks leave in their place: one
// content stream per page, within one appearance budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/marks.hpp"

namespace vexa::redact {

inline constexpr std::uint64_t kAppearanceBudget = 8'388'608;
struct AppearanceBudget {
  std::uint64_t remaining = kAppearanceBudget;
};

// The marks of one page (0-based) being applied.
struct PageGroup {
  std::size_t page = 0;
  std::vector<RedactionMark> marks;
};

// A number with at most 3 decimals, no trailing zeros; tiny negatives are
// written "-0".
std::string format_number(double value);
// Appends `piece` when the budget allows it; AppearanceRefused otherwise.
Result<void> append_within_budget(std::string& content, std::string_view piece, AppearanceBudget& budget);
// An embedded face for the overlay text: the resource name its content
// uses, the font object, and per character its two-byte code and its
// advance in ems. Text drawn in it is measured by these advances.
struct OverlayFace {
  std::string resource;
  cos::ObjectId font;
  std::map<char32_t, std::pair<std::uint16_t, double>> glyphs;
};

// The name under which the embedded overlay face is bound on a page.
inline constexpr std::string_view kOverlayFontResource = "SVRedact";

// Embeds the program's subset for every overlay text the groups' marks
// draw (marks with an interior colour); none when no mark draws text, when
// the program lacks a character of them, or when it cannot be embedded.
std::optional<OverlayFace> embed_overlay_face(cos::Document& document, std::span<const PageGroup> groups,
                                              std::span<const std::uint8_t> program);

// (page, overlay content) of every group that draws anything, in order.
// Without `face` the text is drawn in the marks' standard fonts (the
// private resources SVHelv, SVTimes and SVCour); with it, in that face.
Result<std::vector<std::pair<std::size_t, std::string>>> draw_overlay(std::span<const PageGroup> groups,
                                                                      AppearanceBudget& budget,
                                                                      const OverlayFace* face = nullptr);

}  // namespace vexa::redact
