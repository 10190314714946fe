/*
 * Reads a document's field actions and scripts from its object model, and drains the output its
 * form scripts left in form_effects.
 */
#include "engine/form_scripts.hpp"

#include <utility>

#include "engine/form_script_host.hpp"

namespace vexa::engine {

namespace forms {

std::vector<vexa::forms::FieldAction> field_actions(const OpenDocument& document, std::string_view name) {
  if (!document.object_model) return {};
  auto actions = vexa::forms::field_actions(*document.object_model, name);
  // A reading error looks the same to the caller as a field without actions.
  if (!actions) return {};
  return std::move(*actions);
}

std::vector<vexa::forms::DocumentScript> document_scripts(const OpenDocument& document) {
  if (!document.object_model) return {};
  return vexa::forms::document_scripts(*document.object_model);
}

}  // namespace forms

namespace scripts {

ScriptOutput take_script_output(Session& session, std::uint64_t id) {
  OpenDocument* document = session.find(id);
  if (!document) return {};
  FormEffects& effects = document->form_effects;
  ScriptOutput output;
  // std::exchange empties the stored list before the loop runs over the old one, so a second call
  // gets nothing that was already handed out.
  for (js::Message& message : std::exchange(effects.messages, {}))
    output.messages.push_back(std::move(message.text));
  output.console = std::exchange(effects.console, {});
  for (const js::HostRequest& request : std::exchange(effects.host_requests, {}))
    output.host_requests.push_back(request_text(request));
  return output;
}

}  // namespace scripts
}  // namespace vexa::engine
