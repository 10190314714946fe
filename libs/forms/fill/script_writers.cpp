/*
 * Gives back the script as an owned copy, whatever the event.
 */
#include "forms/fill/script_writers.hpp"

namespace vexa::forms {

std::string stored_script_text(FieldEvent, std::string_view script) { return std::string(script); }

}  // namespace vexa::forms
