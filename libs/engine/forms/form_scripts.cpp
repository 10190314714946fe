/*
 * Hands callers a document's field actions, its scripts and its pending script output, turning a
 * missing model or document into an empty result.
 */
#include "engine/forms/form_scripts.hpp"

#include <utility>

namespace vexa::engine {

namespace forms {

std::vector<vexa::forms::FieldAction> field_actions(const OpenDocument& document, std::string_view name) {
  if (!document.object_model) return {};
  auto actions = vexa::forms::field_actions(*document.object_model, name);
  if (!actions) return {};
  return std::move(*actions);
}

std::vector<vexa::forms::DocumentScript> document_scripts(const OpenDocument& document) {
  if (!document.object_model) return {};
  return vexa::forms::document_scripts(*document.object_model);
}

}  // namespace forms

namespace scripts {

FormEffects take_script_output(Session& session, std::uint64_t id) {
  OpenDocument* document = session.find(id);
  if (!document) return {};
  // Reading and resetting happen in one step, so a second call with no edit in between gets empty
  // lists.
  return std::exchange(document->form_effects, FormEffects{});
}

}  // namespace scripts
}  // namespace vexa::engine
