/*
 * Serves the view tools by turning JSON arguments into view options on an open document and
 * answering with the values that were set. Each handler resolves the document first, then reads
 * its arguments, and reaches set_option last, so a call refused for a bad argument changes
 * nothing. The two hide tools share one template and differ only in the option type they pass to
 * it.
 */
#include "automation/pages/view_tools.hpp"

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "engine/view_options.hpp"
#include "render/reading.hpp"

namespace vexa::automation::view_tools {

using nlohmann::json;

namespace {

// Sets the option; a changed option drops the document's render session.
void set_option(engine::Session& session, engine::OpenDocument& document,
                const engine::review::ViewOption& option) {
  if (engine::review::set_view_option(document, option)) session.render_sessions.erase(document.id);
}

// Option is constructed from the bool alone. An absent `hidden` counts as true, so a call without
// it hides, and only an explicit false shows the content again.
template <class Option>
JsonAnswer hide(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto hidden = args::opt_bool(args, "hidden");
  if (!hidden) return std::unexpected(hidden.error());
  const bool value = hidden->value_or(true);
  set_option(session, **document, Option{value});
  return json{{"hidden", value}};
}

// A missing colour becomes null, so the answer holds its key either way.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

JsonAnswer view_hide_text(engine::Session& session, const json& args) {
  return hide<engine::review::HideText>(session, args);
}

JsonAnswer view_hide_images(engine::Session& session, const json& args) {
  return hide<engine::review::HideImages>(session, args);
}

JsonAnswer view_reading_colors(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  if (!args::member(args, "mode")) {
    return std::unexpected(ToolError::invalid(
        "mode is required (one of: off, black-on-white, white-on-black, yellow-on-black, green-on-black, "
        "custom)"));
  }
  auto mode = args::opt_str(args, "mode");
  if (!mode) return std::unexpected(mode.error());
  auto text = args::opt_str(args, "text");
  if (!text) return std::unexpected(text.error());
  auto background = args::opt_str(args, "background");
  if (!background) return std::unexpected(background.error());
  auto only_black = args::opt_bool(args, "only_black");
  if (!only_black) return std::unexpected(only_black.error());
  auto line_art = args::opt_bool(args, "line_art");
  if (!line_art) return std::unexpected(line_art.error());

  // Parsing comes before set_option, so a refused scheme leaves the current one in place.
  auto scheme = render::reading::parse(**mode, *text, *background, *only_black, *line_art);
  if (!scheme) return std::unexpected(ToolError::invalid(scheme.error()));
  set_option(session, **document, *scheme);

  // With the scheme off both flags are answered as false, even when the call passed only_black as
  // true.
  const bool off = scheme->is_off();
  return json{{"mode", render::reading::name(*scheme)},
              {"text", optional_text(render::reading::text_hex(*scheme))},
              {"background", optional_text(render::reading::background_hex(*scheme))},
              {"only_black", !off && scheme->only_black == 1},
              {"line_art", !off && scheme->line_art == 1}};
}

}  // namespace vexa::automation::view_tools
