/*
 * Turns the words and JSON arguments of the form tools into typed values or a refusal. The word
 * lookups rest on one idea: the place of a word in its table is the number or enumerator returned,
 * so the order of a table is part of its meaning. They answer nullopt for an unknown word and
 * leave the message to the caller, while the argument checks build their own ToolError. Nothing is
 * kept between calls.
 */
#include "automation/forms/form_words.hpp"

#include <array>
#include <cmath>

#include "automation/arguments.hpp"

namespace vexa::automation::forms {

namespace fm = vexa::forms;
using nlohmann::json;

namespace {

// Compares exactly, so any folding of case is done before the call. The index must fit eight bits,
// which the short tables below do.
template <std::size_t N>
std::optional<std::uint8_t> position_of(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fm::author::CheckStyle> check_style_of(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kStyles{"check",   "circle", "cross",
                                                           "diamond", "square", "star"};
  // The index is cast straight to the enum, so the table must keep the order of its enumerators:
  // "Cross" is lowered to "cross", found at 2, and becomes the style of value 2.
  const std::optional<std::uint8_t> at = position_of(kStyles, args::ascii_lower(word));
  if (!at) return std::nullopt;
  return static_cast<fm::author::CheckStyle>(*at);
}

std::optional<fm::af::CalcOp> calc_op_of(std::string_view word) {
  static constexpr std::array<std::string_view, 5> kOps{"sum", "product", "average", "min", "max"};
  // No folding here: "sum" gives the operation of value 0, "Sum" gives nullopt. The table follows
  // the order of CalcOp for the same cast.
  const std::optional<std::uint8_t> at = position_of(kOps, word);
  if (!at) return std::nullopt;
  return static_cast<fm::af::CalcOp>(*at);
}

std::optional<std::uint8_t> border_style_of(std::string_view word) {
  static constexpr std::array<std::string_view, 5> kStyles{"solid", "dashed", "beveled", "inset",
                                                           "underline"};
  return position_of(kStyles, word);
}

std::optional<std::uint8_t> font_of(std::string_view word) {
  static constexpr std::array<std::string_view, 3> kFonts{"helvetica", "times", "courier"};
  return position_of(kFonts, word);
}

std::expected<std::uint64_t, ToolError> widget_arg(const json& args) {
  const json* found = args::member(args, "widget");
  if (!found) return 0;
  if (!found->is_number_integer()) return std::unexpected(ToolError::invalid("widget must be an integer"));
  // Unsigned numbers are read as such, because one above the signed 64-bit maximum would not
  // survive a signed read. Here 3 gives 2, and 0 falls through to the refusal at the end. The
  // number of widgets is not known here, so no upper limit is checked.
  if (found->is_number_unsigned()) {
    const std::uint64_t n = found->get<std::uint64_t>();
    if (n >= 1) return n - 1;
  } else if (const std::int64_t n = found->get<std::int64_t>(); n >= 1) {
    return static_cast<std::uint64_t>(n - 1);
  }
  return std::unexpected(ToolError::invalid("widget must be a positive 1-based index"));
}

std::expected<void, ToolError> check_flags(const json& flags) {
  const ToolError refusal = ToolError::invalid("flags must be an object of booleans");
  if (!flags.is_object()) return std::unexpected(refusal);
  for (const auto& [name, value] : flags.items()) {
    // Only the types of the values are checked, not the names, and an empty object passes.
    if (!value.is_boolean()) return std::unexpected(refusal);
  }
  return {};
}

std::expected<std::vector<double>, ToolError> widths_arg(const json& widths) {
  const ToolError refusal = ToolError::invalid("widths must be an array of numbers");
  if (!widths.is_array()) return std::unexpected(refusal);
  std::vector<double> out;
  out.reserve(widths.size());
  for (const json& item : widths) {
    if (!item.is_number()) return std::unexpected(refusal);
    const double width = item.get<double>();
    if (!std::isfinite(width)) return std::unexpected(refusal);
    out.push_back(width);
  }
  return out;
}

std::expected<xfdf::DataFormat, ToolError> check_export_path(const std::filesystem::path& path) {
  const std::string last = path.filename().string();
  const std::size_t dot = last.rfind('.');
  // "report.final.csv" is read as "csv"; ".csv" has its only point at 0 and is refused, as is a
  // path ending in a separator, whose last component is empty.
  if (last != ".." && dot != std::string::npos && dot != 0) {
    if (auto format = xfdf::parse_data_format(std::string_view(last).substr(dot + 1))) return *format;
  }
  return std::unexpected(ToolError::invalid("the path must end in .xfdf, .fdf, .xml, .xdp, .csv or .txt"));
}

std::vector<std::string> text_list(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const json& item : value) {
    // Other elements are skipped without an error, so places can shift: ["a", 1, "b"] gives "a"
    // and "b".
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace vexa::automation::forms
