#include "automation/pages/text_style_tools.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "automation/documents/bookmark_tools.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation {
namespace args {
namespace {

using nlohmann::json;

// One entry of `levels`, or the message that refuses it.
std::expected<engine::StyleLevel, std::string> level_style(const json& entry) {
  engine::StyleLevel level;
  const json* font = entry.is_object() ? member(entry, "font") : nullptr;
  if (font == nullptr || !font->is_string() || font->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("font must be a font name from text_styles"));
  }
  level.font = font->get<std::string>();
  const json* size = member(entry, "size");
  if (size == nullptr || !size->is_number() || !std::isfinite(size->get<double>()) ||
      !(size->get<double>() > 0)) {
    return std::unexpected(std::string("size must be a positive number"));
  }
  level.size = size->get<double>();
  for (auto [key, flag] : {std::pair{"bold", &level.bold}, std::pair{"italic", &level.italic}}) {
    const json* value = member(entry, key);
    if (value == nullptr) continue;
    if (!value->is_boolean()) return std::unexpected(fmt::format("{} must be true or false", key));
    *flag = value->get<bool>();
  }
  return level;
}

}  // namespace

Read<std::vector<engine::StyleLevel>> bookmark_levels(const nlohmann::json& args) {
  const json* levels = member(args, "levels");
  if (levels == nullptr || !levels->is_array()) {
    return std::unexpected(ToolError::invalid("levels must list a style for each bookmark level"));
  }
  if (levels->empty() || levels->size() > kMaxBookmarkLevels) {
    return std::unexpected(
        ToolError::invalid(fmt::format("levels must list 1 to {} styles", kMaxBookmarkLevels)));
  }
  std::vector<engine::StyleLevel> out;
  for (std::size_t i = 0; i < levels->size(); ++i) {
    auto level = level_style((*levels)[i]);
    if (!level) return std::unexpected(ToolError::invalid(fmt::format("levels[{}]: {}", i, level.error())));
    out.push_back(std::move(*level));
  }
  return out;
}

}  // namespace args

namespace text {

using nlohmann::json;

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
  if (!open.object_model) return json{{"styles", json::array()}};
  return json{{"styles", styles_json(engine::page_objects(*open.object_model))}};
}

JsonAnswer bookmark_from_text_styles(engine::Session& session, const json& args) {
  auto levels = args::bookmark_levels(args);
  if (!levels) return std::unexpected(levels.error());
  return bookmark_tools::with_bookmark_listing(
      session, args,
      documents::apply_edit_tool(session, args, engine::EditOp::BookmarksFromTextStyles{std::move(*levels)}));
}

}  // namespace text
}  // namespace vexa::automation
