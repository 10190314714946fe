/*
 * Reads alignment and text style arguments, refusing a wrong type or an unknown word with a
 * ToolError. Two readers share the helpers: text_style changes a TextItemStyle in place, while
 * style_ranges builds a fresh StyleRange for each list entry through text_ranges. An absent
 * argument is no error: text_style leaves the field as it was, text_ranges leaves it unset. The
 * item's text must be in place before text_style runs, because per-line alignments are fitted to
 * its line count.
 */
#include "automation/pages/text_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vexa::automation::args {

using nlohmann::json;

namespace {

constexpr std::string_view ALIGNS_ENTRY =
    "each entry of aligns is left, center, right, justify, inherit or null";

// NaN and infinity are refused along with non-numbers. A NaN would otherwise slip through the
// char_spacing limit, since fabs(NaN) > 500 is false.
std::optional<double> finite_number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// The optional tells only whether the argument was acceptable: it holds true for an absent flag
// too, and is empty for a value that is not a boolean. The flag itself goes to target, which keeps
// its old value when the argument is absent.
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
  return std::unexpected(ToolError::invalid(fmt::format("unknown align {}", cut_for_message(word))));
}

// Null has to be tested before the string check, which would refuse it. The word "inherit" is
// taken here and not in align, so the single align argument refuses it.
Read<std::uint8_t> align_entry(const json& entry) {
  if (entry.is_null()) return ALIGN_INHERIT;
  if (!entry.is_string()) return std::unexpected(ToolError::invalid(ALIGNS_ENTRY));
  const std::string& word = entry.get_ref<const std::string&>();
  if (word == "inherit") return ALIGN_INHERIT;
  return align(word);
}

// No argument and an empty list are different answers: in text_style an empty list clears the
// item's per-line alignments, while no list leaves them alone.
Read<std::optional<std::vector<std::uint8_t>>> aligns_or_null(const json& args) {
  const json* value = member(args, "aligns");
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    return std::unexpected(
        ToolError::invalid("aligns must be an array of left, center, right, justify, inherit or null"));
  }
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

// Each argument is applied as soon as it is read, so after a refusal the item keeps the fields set
// before it. align must come before aligns, which is reduced against the new value.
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
      return std::unexpected(ToolError::invalid(
          fmt::format("unknown font {} (helvetica, times, courier)", cut_for_message(word))));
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
    // One alignment for the whole text replaces earlier per-line ones; an aligns argument in the
    // same call is read next and may set them again.
    item.aligns.clear();
  }
  auto aligns = aligns_or_null(args);
  if (!aligns) return std::unexpected(aligns.error());
  if (*aligns) {
    std::vector<std::uint8_t> codes = std::move(**aligns);
    // Lines are newlines plus one, so an empty text still has one line. Entries beyond the last
    // line are dropped.
    const std::size_t lines =
        static_cast<std::size_t>(std::count(item.text.begin(), item.text.end(), '\n')) + 1;
    if (codes.size() > lines) codes.resize(lines);
    // An entry equal to the item's own alignment becomes ALIGN_INHERIT, and trailing ones are then
    // dropped. With three lines, align center and aligns left, center, center, the codes 0, 1, 1
    // become 0, 255, 255 and end as a single 0. One before a differing entry stays, since entries
    // go by line position.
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

namespace {

ToolError must_be(std::string_view name, std::string_view what) {
  return ToolError::invalid(fmt::format("{} must be {}", name, what));
}

}  // namespace

Read<std::optional<double>> opt_finite_number(const json& args, std::string_view name) {
  const json* value = member(args, name);
  if (!value) return std::nullopt;
  const std::optional<double> number = finite_number(*value);
  if (!number) return std::unexpected(must_be(name, A_NUMBER));
  return number;
}

Read<edit::StyleRange> text_ranges(const json& entry) {
  edit::StyleRange range;
  // An entry that is not an object gives no bounds, so it gets the same refusal as a missing
  // range.
  const json* bounds = entry.is_object() ? member(entry, "range") : nullptr;
  if (!bounds || !bounds->is_array() || bounds->size() != 2) {
    return std::unexpected(must_be("range", "[start,end] UTF-8 byte offsets"));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const json& offset = (*bounds)[i];
    // is_number_integer is true of signed and unsigned JSON integers alike. The sign is read only
    // from the signed kind, so a huge unsigned offset is not mistaken for a negative one. A number
    // such as 1.0 is a float and is refused.
    const bool negative =
        offset.is_number_integer() && !offset.is_number_unsigned() && offset.get<std::int64_t>() < 0;
    if (!offset.is_number_integer() || negative) {
      return std::unexpected(must_be("range", "nonnegative byte offsets"));
    }
    (i == 0 ? range.start : range.end) = offset.get<std::uint64_t>();
  }
  if (const json* font = member(entry, "font")) {
    if (!font->is_string()) return std::unexpected(must_be("font", A_STRING));
    const std::string& word = font->get_ref<const std::string&>();
    // bold and italic are parts of the FontStyle, so they are read only beside a font. The words
    // must match exactly here, without the lower-casing and synonyms of text_style.
    edit::FontStyle style;
    if (word == "helvetica") {
      style.family = edit::FontFamily::Helvetica;
    } else if (word == "times") {
      style.family = edit::FontFamily::Times;
    } else if (word == "courier") {
      style.family = edit::FontFamily::Courier;
    } else {
      return std::unexpected(must_be("font", "helvetica, times or courier"));
    }
    auto bold = opt_bool(entry, "bold");
    if (!bold) return std::unexpected(bold.error());
    auto italic = opt_bool(entry, "italic");
    if (!italic) return std::unexpected(italic.error());
    style.bold = bold->value_or(false);
    style.italic = italic->value_or(false);
    range.font = style;
  }
  if (const json* resource = member(entry, "font_resource")) {
    if (!resource->is_string()) return std::unexpected(must_be("font_resource", A_STRING));
    range.font_resource = resource->get<std::string>();
  }
  auto size = opt_finite_number(entry, "size");
  if (!size) return std::unexpected(size.error());
  // Stays empty when absent, so "not given" remains distinct from any number.
  range.size = *size;
  auto colour = opt_color(entry, "color");
  if (!colour) return std::unexpected(colour.error());
  if (*colour) range.color = std::array<double, 3>{(*colour)->red, (*colour)->green, (*colour)->blue};
  auto underline = opt_bool(entry, "underline");
  if (!underline) return std::unexpected(underline.error());
  range.underline = *underline;
  auto spacing = opt_finite_number(entry, "char_spacing");
  if (!spacing) return std::unexpected(spacing.error());
  range.char_spacing = *spacing;
  auto scale = opt_finite_number(entry, "scale");
  if (!scale) return std::unexpected(scale.error());
  range.scale = *scale;
  return range;
}

// One bad entry refuses the whole list, so a caller never receives part of the ranges.
Read<std::vector<edit::StyleRange>> style_ranges(const json* value) {
  std::vector<edit::StyleRange> ranges;
  if (!value || value->is_null()) return ranges;
  if (!value->is_array() || value->size() > MAX_STYLE_RANGES) {
    return std::unexpected(must_be("ranges", "an array of at most 1024 style objects"));
  }
  ranges.reserve(value->size());
  for (const json& entry : *value) {
    auto range = text_ranges(entry);
    if (!range) return std::unexpected(range.error());
    ranges.push_back(std::move(*range));
  }
  return ranges;
}

}  // namespace vexa::automation::args
