// The office export tool: an open document written as Word, OpenDocument
// text, PowerPoint, HTML, RTF or Markdown, the format chosen by the output
// path's extension.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {
// The label of every page of the open document, in page order.
std::vector<std::string> page_label_list(const engine::OpenDocument& document);
}  // namespace vexa::automation::pages

namespace vexa::automation::export_tools {
// The 0-based page indexes as 1-based page numbers, in the given order.
std::vector<std::uint64_t> page_numbers(const std::vector<std::uint64_t>& indexes);
}  // namespace vexa::automation::export_tools

namespace vexa::automation::export_tools {

// The forms an export reads: nesting depth and count per page.
inline constexpr int kOfficeFormDepth = 50;
inline constexpr int kOfficeFormsPerPage = 50000;
// Comments one DOCX or ODT export holds.
inline constexpr int kOfficeComments = 1000;

// `doc`, `path` (its extension: docx, odt, pptx, html or htm, rtf, md or
// markdown), `pages` (a page range, labels too), `text`, `images`,
// `annotations`, `comments`, `hide_layers` (layer names) and `html_mode`
// ("rich" or "simple", HTML only). Answers bytes, format, path, truncated,
// truncated_pages and, when a page was cut short, warnings.
JsonAnswer doc_export_office(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::export_tools
