// The check style a check box or radio button shows: the one-character
// MK /CA caption of its first widget, read as a ZapfDingbats symbol.
#pragma once

#include <cstdint>
#include <string_view>

#include "cos/document.hpp"
#include "forms/model.hpp"

namespace vexa::forms {

enum class CheckStyle : std::uint8_t { Check = 0, Circle = 1, Cross = 2, Diamond = 3, Square = 4, Star = 5 };

// "check", "circle", ...
std::string_view check_style_word(CheckStyle style);

// 4 check, l circle, 8 cross, u diamond, n square, H star; without a widget,
// an MK /CA or with another character: circle for a radio group, check
// otherwise. Never fails.
CheckStyle widget_check_style(const cos::Document& document, const Field& field);

}  // namespace vexa::forms
