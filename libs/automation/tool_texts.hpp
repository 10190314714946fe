// Fixed texts that several tools answer with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::automation {

namespace json {

// The JSON names of the initial view's page layouts, in the order of their
// values.
inline constexpr std::array<std::string_view, 7> PAGE_LAYOUT_NAMES = {
    "Default", "SinglePage", "SinglePageContinuous", "TwoUp", "TwoUpContinuous", "TwoUpCoverPage",
    "TwoUpContinuousCoverPage"};

// The name of a page layout value; values past the table read as "Default".
inline std::string_view page_layout_name(std::uint8_t layout) {
  return layout < PAGE_LAYOUT_NAMES.size() ? PAGE_LAYOUT_NAMES[layout] : PAGE_LAYOUT_NAMES[0];
}

}  // namespace json

namespace forms {

// A table of text fields has at most this many columns.
inline constexpr std::uint32_t MAX_TABLE_COLUMNS = 50;

inline std::string columns_limit_message() {
  return "a table has 1 to " + std::to_string(MAX_TABLE_COLUMNS) + " columns";
}

}  // namespace forms
}  // namespace vexa::automation
