/*
 * Reads and changes how a document opens in a viewer, and switches its layers on or off. For the
 * opening view, the stored settings are copied, the given arguments are laid over the copy, and
 * one edit is applied only if the result differs. The word tables turn arguments into enum codes
 * and the name tables turn codes back into the names answered, so both must keep the order of the
 * enums they are cast to. Layer changes take another route: they are written into the document's
 * report and the rendering state is renewed.
 */
#include "automation/documents/document_settings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/view_options.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation {

namespace {

// The argument words of the navigation panels and page layouts, in the
// order of their codes, and the names the answer reports them by.
constexpr std::array<std::string_view, 5> NAVIGATION_WORDS = {"page", "bookmarks", "pages", "attachments",
                                                              "layers"};
// Runs parallel to NAVIGATION_WORDS: "bookmarks" is found at index 1, is stored as page mode 1 and
// is reported as "Bookmarks". An entry added or moved in one table must be added or moved in the
// other.
constexpr std::array<std::string_view, 5> NAVIGATION_NAMES = {"PageOnly", "Bookmarks", "Pages", "Attachments",
                                                              "Layers"};
// The index found here is cast straight to organize::PageLayout, so the order carries meaning:
// "two_up" is code 3 and is reported through the same index of LAYOUT_NAMES.
constexpr std::array<std::string_view, 7> LAYOUT_WORDS = {"default",
                                                          "single",
                                                          "continuous",
                                                          "two_up",
                                                          "two_up_continuous",
                                                          "two_up_cover",
                                                          "two_up_continuous_cover"};
constexpr std::array<std::string_view, 7> LAYOUT_NAMES = {
    "Default",         "SinglePage",     "SinglePageContinuous",    "TwoUp",
    "TwoUpContinuous", "TwoUpCoverPage", "TwoUpContinuousCoverPage"};
// The magnification words (codes 0 to 5; a number is code 6).
constexpr std::array<std::string_view, 6> ZOOM_WORDS = {"default",   "actual",     "fit_page",
                                                        "fit_width", "fit_height", "fit_visible"};
// Has no entry for code 6, the percentage; initial_view writes that case with percent_text before
// this table would be consulted.
constexpr std::array<std::string_view, 6> ZOOM_NAMES = {"Default",  "ActualSize", "FitPage",
                                                        "FitWidth", "FitHeight",  "FitVisible"};
// A percentage is kept within these bounds.
constexpr double kMinPercent = 1;
// Numbers outside the range are pulled to the nearer bound, not refused: 0.2 becomes 1 and 9000
// becomes 6400.
constexpr double kMaxPercent = 6400;

// The position of `word` in `words`.
template <std::size_t N>
std::optional<std::size_t> word_code(const std::array<std::string_view, N>& words, std::string_view word) {
  // The match is exact, so case and surrounding spaces count: "Fit_Page" is not "fit_page".
  auto found = std::find(words.begin(), words.end(), word);
  if (found == words.end()) return std::nullopt;
  return static_cast<std::size_t>(found - words.begin());
}

// The name of a code, the first name for a code out of range.
template <std::size_t N>
std::string_view code_name(const std::array<std::string_view, N>& names, std::size_t code) {
  // The fallback keeps a code beyond the table from reading past its end; it is reported like code
  // 0, "Default" or "PageOnly".
  return code < N ? names[code] : names[0];
}

// A word argument that must be one of `words`: absent gives nothing; an
// unknown word "unknown {what} {word}".
template <std::size_t N>
std::expected<std::optional<std::size_t>, ToolError> word_arg(const nlohmann::json& args,
                                                              std::string_view name,
                                                              const std::array<std::string_view, N>& words) {
  // Three results must be told apart by the caller: an error, success without a value when the
  // argument is absent, and success with a code. Code 0 is a real choice, so the optional has to
  // be tested, not the number.
  auto given = args::opt_str(args, name);
  if (!given) return std::unexpected(given.error());
  if (!*given) return std::nullopt;
  auto code = word_code(words, **given);
  if (!code)
    return std::unexpected(ToolError::invalid(fmt::format("unknown {} {}", name, cut_for_message(**given))));
  return code;
}

// Trims ASCII white space at both ends.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Text made only of white space has no first character to keep and gives an empty view.
  // Otherwise "  en " has its first kept character at 2 and its last at 3, which gives the two
  // characters "en". The result points into the text passed in and must not outlive it.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

namespace json {

// Writes a percentage for the answer: 150 gives "Percent(150.0)", 12.5 gives "Percent(12.5)" and
// infinity gives "Percent(inf)". Values that are not finite leave early, because the digit
// handling below expects a number.
std::string percent_text(double percent) {
  if (!std::isfinite(percent)) return fmt::format("Percent({})", percent);
  // The shortest digits that read back the same; with an exponent (bare:
  // 1e16, 5e-5) from 10^16 up and below 10^-4, else with a fraction.
  const double size = std::fabs(percent);
  // Zero is excluded from the small side, so it is written as "0.0" and not with an exponent.
  const bool exponent = size >= 1e16 || (size != 0 && size < 1e-4);
  char digits[64];
  // The buffer is large enough because the fixed form is used only below 1e16 and from 1e-4 up,
  // where the shortest digits stay short. to_chars adds no terminator, so the string is built from
  // the end pointer it returns.
  const auto written = std::to_chars(digits, digits + sizeof digits, percent,
                                     exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(digits, written.ptr);
  if (exponent) {
    // to_chars writes a sign and at least two exponent digits. "1e+16" loses its plus and becomes
    // "1e16"; in "5e-05" the minus is stepped over and the leading zero removed, giving "5e-5".
    // The loop always leaves one digit.
    const std::size_t e = text.find('e');
    std::size_t power = e + 1;
    if (text[power] == '+') text.erase(power, 1);
    if (text[power] == '-') ++power;
    while (power + 1 < text.size() && text[power] == '0') text.erase(power, 1);
  } else if (text.find('.') == std::string::npos) {
    text += ".0";
  }
  return fmt::format("Percent({})", text);
}

// The view as the tools report it. The page is stored from 0 and shown from 1, a missing language
// becomes null, and the percentage appears only when the zoom is set to Percent.
nlohmann::json initial_view(const organize::InitialView& view) {
  const auto zoom = static_cast<std::size_t>(view.zoom);
  return nlohmann::json{
      {"binding", view.right_to_left ? "right" : "left"},
      {"center_window", view.center_window},
      {"display_title", view.display_title},
      {"fit_window", view.fit_window},
      {"full_screen", view.full_screen},
      {"hide_menubar", view.hide_menubar},
      {"hide_toolbar", view.hide_toolbar},
      {"hide_window_ui", view.hide_window_ui},
      {"language", view.language ? nlohmann::json(*view.language) : nlohmann::json(nullptr)},
      {"layout", code_name(LAYOUT_NAMES, static_cast<std::size_t>(view.page_layout))},
      {"magnification", view.zoom == organize::Zoom::Percent ? percent_text(view.zoom_percent)
                                                             : std::string(code_name(ZOOM_NAMES, zoom))},
      {"navigation", code_name(NAVIGATION_NAMES, static_cast<std::size_t>(view.page_mode))},
      {"page", view.open_page + 1}};
}

}  // namespace json

namespace settings {

using engine::EditOp;
using nlohmann::json;

// Changes only the settings named in the arguments and answers the resulting view. Every argument
// is read into a local copy before the edit is applied, so an error in a late one, such as
// `binding`, leaves the document without a half-made change.
JsonAnswer doc_initial_view(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // A document without an object model starts from the default view, and the comparison further
  // down is then made against those defaults.
  const organize::InitialView current = (*document)->object_model
                                            ? organize::read_viewer_preferences(*(*document)->object_model)
                                            : organize::InitialView{};
  organize::InitialView view = current;

  auto navigation = word_arg(args, "navigation", NAVIGATION_WORDS);
  if (!navigation) return std::unexpected(navigation.error());
  if (*navigation) view.page_mode = static_cast<organize::PageMode>(**navigation);
  auto layout = word_arg(args, "layout", LAYOUT_WORDS);
  if (!layout) return std::unexpected(layout.error());
  if (*layout) view.page_layout = static_cast<organize::PageLayout>(**layout);

  if (const json* magnification = args::member(args, "magnification")) {
    if (magnification->is_string()) {
      const std::string& word = magnification->get_ref<const std::string&>();
      auto code = word_code(ZOOM_WORDS, word);
      if (!code)
        return std::unexpected(
            ToolError::invalid(fmt::format("unknown magnification {}", cut_for_message(word))));
      // Only the kind of zoom changes here; zoom_percent keeps its earlier value and is not shown
      // while a named zoom is set.
      view.zoom = static_cast<organize::Zoom>(*code);
    } else if (magnification->is_number()) {
      view.zoom = organize::Zoom::Percent;
      view.zoom_percent = std::clamp(magnification->get<double>(), kMinPercent, kMaxPercent);
    } else {
      return std::unexpected(ToolError::invalid("magnification is a name or a percentage"));
    }
  }

  auto page = args::opt_int(args, "page");
  if (!page) return std::unexpected(page.error());
  // Pages are given from 1 and stored from 0: 3 is stored as 2. The lower bound is applied before
  // subtracting, so 0 and negative numbers mean the first page and cannot wrap round in the
  // unsigned type.
  if (*page) view.open_page = static_cast<std::uint64_t>(std::max<std::int64_t>(**page, 1) - 1);

  // Pairs each argument name with the member it sets, so that one loop handles them all. A further
  // switch needs a row here, a larger array size and a key in initial_view.
  const std::array<std::pair<std::string_view, bool organize::InitialView::*>, 7> flags = {{
      {"fit_window", &organize::InitialView::fit_window},
      {"center_window", &organize::InitialView::center_window},
      {"full_screen", &organize::InitialView::full_screen},
      {"display_title", &organize::InitialView::display_title},
      {"hide_menubar", &organize::InitialView::hide_menubar},
      {"hide_toolbar", &organize::InitialView::hide_toolbar},
      {"hide_window_ui", &organize::InitialView::hide_window_ui},
  }};
  for (const auto& [name, member] : flags) {
    auto flag = args::opt_bool(args, name);
    if (!flag) return std::unexpected(flag.error());
    // An absent flag leaves the stored value alone; an explicit false clears it.
    if (*flag) view.*member = **flag;
  }

  auto language = args::opt_str(args, "language");
  if (!language) return std::unexpected(language.error());
  if (*language) {
    const std::string_view tag = trimmed(**language);
    // An empty or blank text removes the language, while leaving the argument out keeps it. " en "
    // is stored as "en".
    view.language = tag.empty() ? std::nullopt : std::optional<std::string>(tag);
  }
  auto binding = args::opt_str(args, "binding");
  if (!binding) return std::unexpected(binding.error());
  if (*binding) {
    if (**binding != "left" && **binding != "right") {
      return std::unexpected(ToolError::invalid(fmt::format("binding is left or right, not {}", **binding)));
    }
    view.right_to_left = **binding == "right";
  }

  // With no difference, no edit is applied and the answer holds the view alone. This also makes a
  // call without settings a plain way to read the current view.
  if (view == current) return json{{"initial_view", automation::json::initial_view(view)}};
  EditOp::SetViewerPreferences op;
  // The edit carries the complete view, including the settings that were not named, which still
  // hold the values read at the start.
  op.view = view;
  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;
  (*answer)["initial_view"] = automation::json::initial_view(view);
  // The view joins whatever the edit itself answered, and only after the edit succeeded.
  return answer;
}

// Shows or hides layers chosen by name or position, then answers the whole list with its present
// state. Both arguments are checked before an entry is touched.
JsonAnswer layer_set(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const json* visible_value = args::member(args, "visible");
  if (visible_value == nullptr) return std::unexpected(args::missing("visible"));
  if (!visible_value->is_boolean()) return std::unexpected(args::type_error("visible", args::TRUE_OR_FALSE));
  const bool visible = visible_value->get<bool>();
  const json* layer = args::member(args, "layer");
  if (layer == nullptr) return std::unexpected(args::missing("layer"));

  // A reference into the document's own report: the assignments below are the change itself, not a
  // change to a copy.
  std::vector<render::inspect::LayerEntry>& layers = (*document)->report_mut().layers;
  std::vector<std::size_t> chosen;
  if (layer->is_string()) {
    // A name selects every layer of that name, byte for byte; a name made of
    // digits is still a name.
    const std::string& name = layer->get_ref<const std::string&>();
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // The search goes on after a match because names may repeat: with two layers called "Notes",
      // both are chosen. The text "2" looks for a layer named "2", whereas the number 2 takes the
      // second entry.
      if (layers[i].name == name) chosen.push_back(i);
    }
  } else if (const std::optional<std::int64_t> position = args::as_integer(*layer);
             position && *position >= 0) {
    // Positions count from 1. Zero, or 4 in a list of three, chooses nothing and ends in the
    // refusal that lists the names; a negative number gets the message about the argument's form
    // instead.
    if (*position >= 1 && static_cast<std::uint64_t>(*position) <= layers.size()) {
      chosen.push_back(static_cast<std::size_t>(*position - 1));
    }
  } else {
    return std::unexpected(
        ToolError::invalid("layer must be a layer name or its 1-based position in doc_info's layers"));
  }
  if (chosen.empty()) {
    // Told apart from an unknown layer, since there would be no names to offer.
    if (layers.empty()) return std::unexpected(ToolError::invalid("the document has no layers"));
    std::vector<std::string_view> names;
    for (const auto& entry : layers) names.push_back(entry.name);
    return std::unexpected(ToolError::invalid(
        fmt::format("no such layer; the document's layers are: {}", fmt::join(names, ", "))));
  }

  // Stays false when all chosen layers already have the wanted state, which spares the rebuild
  // below.
  bool changed = false;
  for (std::size_t i : chosen) {
    if (layers[i].visible == visible) continue;
    layers[i].visible = visible;
    changed = true;
  }
  if (changed) {
    // The render pool is rebuilt to draw with the new list, and the
    // document's cached render session is dropped.
    engine::review::layer_visibility(**document);
    // The entries must be updated before this point, so that whatever is rendered next starts from
    // the new visibility.
    session.render_sessions.erase((*document)->id);
  }
  json list = json::array();
  for (const auto& entry : layers) list.push_back(json{{"name", entry.name}, {"visible", entry.visible}});
  return json{{"layers", std::move(list)}};
}

}  // namespace settings
}  // namespace vexa::automation
