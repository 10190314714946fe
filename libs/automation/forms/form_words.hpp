// What the form tools share beyond the field JSON: the words of check
// styles, calculation operations, border styles and fonts with their exact
// spellings, the checks of widget numbers, flag objects, column widths and
// export paths, and the defaults of date and time patterns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/tool_error.hpp"
#include "forms/af/records.hpp"
#include "forms/author/changes.hpp"
#include "xfdf/common.hpp"

namespace vexa::automation::forms {

// Check, Circle, Cross, Diamond, Square, Star, ASCII letters in any case.
std::optional<vexa::forms::author::CheckStyle> check_style_of(std::string_view word);
// sum, product, average, min, max, exactly.
std::optional<vexa::forms::af::CalcOp> calc_op_of(std::string_view word);
// solid (0), dashed (1), beveled (2), inset (3), underline (4): the order of
// the border style names S, D, B, I and U.
std::optional<std::uint8_t> border_style_of(std::string_view word);
// helvetica (0), times (1), courier (2).
std::optional<std::uint8_t> font_of(std::string_view word);

inline constexpr std::string_view kDefaultDatePattern = "mm/dd/yyyy";
inline constexpr std::string_view kDefaultTimePattern = "HH:MM";

// `widget`: absent or null is the first widget (0); a positive integer n the
// n-th, returned 0-based.
std::expected<std::uint64_t, ToolError> widget_arg(const nlohmann::json& args);
// `flags`: an object whose members are all booleans.
std::expected<void, ToolError> check_flags(const nlohmann::json& flags);
// `widths`: an array of numbers.
std::expected<std::vector<double>, ToolError> widths_arg(const nlohmann::json& widths);
// The data format of doc_export_data from the path's extension (the last
// component's text after its last point, unless that point begins it),
// ASCII case ignored.
std::expected<xfdf::DataFormat, ToolError> check_export_path(const std::filesystem::path& path);
// The string elements of an array, in order; anything else gives none.
std::vector<std::string> text_list(const nlohmann::json& value);

}  // namespace vexa::automation::forms
