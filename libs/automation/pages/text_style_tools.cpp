/*
 * Turns the engine's text style entries into JSON rows for the text_styles tool. The tool resolves
 * the document first and reads the styles through its object model.
 */
#include "automation/pages/text_style_tools.hpp"

#include <string>
#include <utility>

#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation {
namespace text {

using nlohmann::json;

// Taken by value so that font names and samples can be moved into the rows.
json styles_json(std::vector<engine::TextStyleEntry> styles) {
  json rows = json::array();
  for (engine::TextStyleEntry& style : styles) {
    rows.push_back(json{{"font", std::move(style.font)},
                        {"size", automation::json::number_f64(style.size)},
                        {"bold", style.bold},
                        {"italic", style.italic},
                        {"lines", style.lines},
                        {"pages", style.pages},
                        {"sample", std::move(style.sample)}});
  }
  return rows;
}

JsonAnswer text_styles(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const engine::OpenDocument& open = **document;
  // The next line dereferences the object model, so this return has to stay before it.
  if (!open.object_model) return json{{"styles", json::array()}};
  return json{{"styles", styles_json(engine::page_objects(*open.object_model))}};
}

}  // namespace text
}  // namespace vexa::automation
