// Putting the XFA data of a form into its AcroForm fields: at opening, and
// as the last step of an edit that changed the data as a whole.
#include "engine/form_data.hpp"

namespace vexa::engine::forms {

std::vector<std::string> apply_data_values(cos::Document&) { return {}; }

void apply_imported_data(cos::Document&, scripts::ScriptContext&, const std::shared_ptr<const xfa::Template>&,
                         bool) {}

std::string choice_export_value(std::span<const vexa::forms::FieldOption> options, std::string_view text) {
  for (const vexa::forms::FieldOption& option : options) {
    if (option.value == text || option.label == text) return option.value;
  }
  return std::string(text);
}

std::optional<std::string_view> picture_mime_type(std::string_view) { return std::nullopt; }

}  // namespace vexa::engine::forms
