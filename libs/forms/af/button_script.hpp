// The recognition of common push-button scripts (print, reset, alert, open
// a link, move between pages, pick an image), so that a press can be
// carried out without a script engine.
#pragma once

#include <string_view>

#include "forms/fields/model.hpp"

namespace vexa::forms::af {

// What the JavaScript of a button does, always an action: at worst
// action::Script with the script trimmed of Unicode white space.
ButtonAction button_action(std::string_view script);

}  // namespace vexa::forms::af
