// The text that goes into a field's script action when a field script is
// set. Scripts that spell one of the AF calls are written in the form the
// AF call writers give them; every other script is stored as given.
#pragma once

#include <string>
#include <string_view>

#include "forms/fill/javascript.hpp"

namespace vexa::forms {

// The script text to store for the event. For now every text is stored
// exactly as given: the AF call writers take their place here.
std::string stored_script_text(FieldEvent event, std::string_view script);

}  // namespace vexa::forms
