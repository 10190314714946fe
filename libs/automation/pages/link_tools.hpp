// The tools that list, add, change, delete and follow the link annotations
// of an open document, and the argument readers they share. The changing
// tools are one undoable step each; link_open opens the PDF a local GoToR
// link names as a further document of the session and changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "annot/links/links.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::links {

// The link named by `doc`, `page` and the 1-based `index` of link_list.
struct FoundLink {
  std::uint64_t page = 0;   // 0-based
  std::uint64_t index = 0;  // 0-based position in the page's /Annots
  annot::links::LinkStyle style;
};

std::expected<FoundLink, ToolError> find_link(engine::Session& session, const nlohmann::json& args);

// `rect` in tool coordinates of the page, as a user-space rectangle; none
// when absent or null.
std::expected<std::optional<annot::links::LinkRect>, ToolError> rect_arg(engine::Session& session,
                                                                         const nlohmann::json& args,
                                                                         std::uint64_t page);

// `url` or `to_page` (1-based); none when neither is given.
std::expected<std::optional<annot::links::LinkTarget>, ToolError> target_arg(engine::Session& session,
                                                                             const nlohmann::json& args);

// `visible`, `color`, `width` (kept from 1 to 3) and `highlight` over the
// style given.
std::expected<annot::links::LinkStyle, ToolError> appearance_args(const nlohmann::json& args,
                                                                  annot::links::LinkStyle style);

}  // namespace vexa::automation::links

namespace vexa::automation::link_tools {

// {count, links}: every link with its 1-based page and index, its rect in
// tool coordinates, `visible` and where it leads (`to_page`, `url` or
// `other`).
JsonAnswer link_list(engine::Session& session, const nlohmann::json& args);
JsonAnswer link_add(engine::Session& session, const nlohmann::json& args);
JsonAnswer link_edit(engine::Session& session, const nlohmann::json& args);
JsonAnswer link_delete(engine::Session& session, const nlohmann::json& args);
// The document state and `removed`, the links counted before the change.
JsonAnswer links_remove(engine::Session& session, const nlohmann::json& args);
// The document state and `created`, the addresses linked.
JsonAnswer links_from_urls(engine::Session& session, const nlohmann::json& args);
// Opens the PDF a local GoToR link names: {document, path, destination,
// destination_applied, warning, new_window}.
JsonAnswer link_open(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::link_tools
