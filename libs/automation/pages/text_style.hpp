// Alignment words and the text style of added text, as tool arguments.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::automation::args {

// Alignment codes; INHERIT marks a line that takes the paragraph's alignment.
inline constexpr std::uint8_t ALIGN_LEFT = 0;
inline constexpr std::uint8_t ALIGN_CENTER = 1;
inline constexpr std::uint8_t ALIGN_RIGHT = 2;
inline constexpr std::uint8_t ALIGN_JUSTIFY = 3;
inline constexpr std::uint8_t ALIGN_INHERIT = 255;
// The most entries an `aligns` list may hold.
inline constexpr std::size_t MAX_ALIGNS = 4096;
// Character spacing lies within this magnitude, in points.
inline constexpr double MAX_CHAR_SPACING = 500;

// Font codes of added text: the three standard families.
inline constexpr std::uint8_t FONT_HELVETICA = 0;
inline constexpr std::uint8_t FONT_TIMES = 1;
inline constexpr std::uint8_t FONT_COURIER = 2;

// What the text style reader may change of an added text item.
struct TextItemStyle {
  std::string text;
  double size = 12;
  std::uint8_t font = FONT_HELVETICA;
  bool bold = false;
  bool italic = false;
  Color color{0, 0, 0};
  std::uint8_t align = ALIGN_LEFT;
  std::vector<std::uint8_t> aligns;  // per line from the first
  double char_spacing = 0;
};

// "left", "center"/"centre", "right", "justify" (exact); else "unknown align {}".
Read<std::uint8_t> align(std::string_view word);
// One entry of an `aligns` list: null or "inherit" give ALIGN_INHERIT.
Read<std::uint8_t> align_entry(const nlohmann::json& entry);
// The `aligns` argument: none when absent or null.
Read<std::optional<std::vector<std::uint8_t>>> aligns_or_null(const nlohmann::json& args);
// Applies size, font, bold, italic, color, align, aligns and char_spacing,
// in this order, to the item; stops at the first refusal.
Read<void> text_style(const nlohmann::json& args, TextItemStyle& item);

// A finite number under `name`: absent or null gives none, anything else
// "{name} must be a number".
Read<std::optional<double>> opt_finite_number(const nlohmann::json& args, std::string_view name);

// The most style ranges one `ranges` argument may list.
inline constexpr std::size_t MAX_STYLE_RANGES = 1024;

// One entry of a `ranges` argument: {range: [start, end], font, bold,
// italic, font_resource, size, color, underline, char_spacing, scale}.
// Their order and sizes are checked later, against the replacement text.
Read<edit::StyleRange> text_ranges(const nlohmann::json& entry);
// The `ranges` argument (absent or null: none): at most 1024 entries.
Read<std::vector<edit::StyleRange>> style_ranges(const nlohmann::json* value);

}  // namespace vexa::automation::args
