/*
 * Reads text style arguments from JSON into a TextItemStyle. Each argument is optional, and a
 * missing one leaves its field alone. The first bad value ends text_style with an error, while
 * fields set before it keep their new values. The order matters for align and aligns, because the
 * list for single lines is reduced against the paragraph alignment.
 */
#include "automation/text_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vexa::automation::args {

using nlohmann::json;

namespace {

constexpr std::string_view ALIGNS_ENTRY =
    "each entry of aligns is left, center, right, justify, inherit or null";

// NaN has to be refused here, since it would pass the range check on char_spacing: any
// greater-than comparison with NaN is false.
std::optional<double> finite_number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// An empty result means a wrong type. A missing flag still returns true, so callers test only
// whether there is a result; the value read goes to target.
std::optional<bool> read_flag(const json& args, std::string_view name, bool& target) {
  const json* value = member(args, name);
  if (!value) return true;
  if (!value->is_boolean()) return std::nullopt;
  target = value->get<bool>();
  return true;
}

}  // namespace

Read<std::uint8_t> align(std::string_view word) {
  if (word == "left") return ALIGN_LEFT;
  if (word == "center" || word == "centre") return ALIGN_CENTER;
  if (word == "right") return ALIGN_RIGHT;
  if (word == "justify") return ALIGN_JUSTIFY;
  return std::unexpected(ToolError::invalid(fmt::format("unknown align {}", word)));
}

// Accepts null and "inherit" on top of the words align knows, as only an entry for a single line
// can fall back to the paragraph.
Read<std::uint8_t> align_entry(const json& entry) {
  if (entry.is_null()) return ALIGN_INHERIT;
  if (!entry.is_string()) return std::unexpected(ToolError::invalid(ALIGNS_ENTRY));
  const std::string& word = entry.get_ref<const std::string&>();
  if (word == "inherit") return ALIGN_INHERIT;
  return align(word);
}

// The inner optional is empty when there is no list to apply. An empty array gives an empty vector
// instead, which clears the item's list.
Read<std::optional<std::vector<std::uint8_t>>> aligns_or_null(const json& args) {
  const json* value = member(args, "aligns");
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    return std::unexpected(
        ToolError::invalid("aligns must be an array of left, center, right, justify, inherit or null"));
  }
  // Checked before the reserve below, so the input cannot ask for more memory than the limit
  // allows.
  if (value->size() > MAX_ALIGNS) {
    return std::unexpected(ToolError::invalid(fmt::format("aligns takes at most {} entries", MAX_ALIGNS)));
  }
  std::vector<std::uint8_t> codes;
  codes.reserve(value->size());
  for (const json& entry : *value) {
    auto code = align_entry(entry);
    if (!code) return std::unexpected(code.error());
    codes.push_back(*code);
  }
  return codes;
}

Read<void> text_style(const json& args, TextItemStyle& item) {
  if (const json* value = member(args, "size")) {
    auto size = finite_number(*value);
    if (!size) return std::unexpected(type_error("size", A_NUMBER));
    item.size = *size;
  }
  if (const json* value = member(args, "font")) {
    if (!value->is_string()) return std::unexpected(type_error("font", A_STRING));
    const std::string word = ascii_lower(value->get_ref<const std::string&>());
    if (word == "helvetica" || word == "arial" || word == "sans") {
      item.font = FONT_HELVETICA;
    } else if (word == "times" || word == "serif") {
      item.font = FONT_TIMES;
    } else if (word == "courier" || word == "mono" || word == "monospace") {
      item.font = FONT_COURIER;
    } else {
      return std::unexpected(
          ToolError::invalid(fmt::format("unknown font {} (helvetica, times, courier)", word)));
    }
  }
  if (!read_flag(args, "bold", item.bold)) return std::unexpected(type_error("bold", TRUE_OR_FALSE));
  if (!read_flag(args, "italic", item.italic)) return std::unexpected(type_error("italic", TRUE_OR_FALSE));
  if (const json* value = member(args, "color")) {
    if (!value->is_string()) return std::unexpected(type_error("color", A_STRING));
    auto colour = color(value->get_ref<const std::string&>());
    if (!colour) return std::unexpected(colour.error());
    item.color = *colour;
  }
  if (const json* value = member(args, "align")) {
    if (!value->is_string()) return std::unexpected(type_error("align", A_STRING));
    auto code = align(value->get_ref<const std::string&>());
    if (!code) return std::unexpected(code.error());
    item.align = *code;
    // The old entries were reduced against the previous alignment, so they go; an aligns argument
    // in the same call can fill the list again below.
    item.aligns.clear();
  }
  auto aligns = aligns_or_null(args);
  if (!aligns) return std::unexpected(aligns.error());
  if (*aligns) {
    std::vector<std::uint8_t> codes = std::move(**aligns);
    // The item must already hold its text, as the lines are counted from it. Two line breaks make
    // three lines, and an empty text counts as one.
    const std::size_t lines =
        static_cast<std::size_t>(std::count(item.text.begin(), item.text.end(), '\n')) + 1;
    if (codes.size() > lines) codes.resize(lines);
    // Entries equal to the paragraph alignment become inherit, and trailing ones are then removed.
    // With left as the paragraph alignment, left, right, left is stored as inherit, right.
    for (std::uint8_t& code : codes) {
      if (code == item.align) code = ALIGN_INHERIT;
    }
    while (!codes.empty() && codes.back() == ALIGN_INHERIT) codes.pop_back();
    item.aligns = std::move(codes);
  }
  if (const json* value = member(args, "char_spacing")) {
    auto spacing = finite_number(*value);
    if (!spacing) return std::unexpected(type_error("char_spacing", A_NUMBER));
    if (std::fabs(*spacing) > MAX_CHAR_SPACING) {
      return std::unexpected(ToolError::invalid(
          fmt::format("char_spacing must be between -{} and {} points", MAX_CHAR_SPACING, MAX_CHAR_SPACING)));
    }
    item.char_spacing = *spacing;
  }
  return {};
}

}  // namespace vexa::automation::args
