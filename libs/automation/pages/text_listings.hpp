// Listings of a page's text for the text editing tools: its runs
// (`text_lines`), its paragraphs (`text_paragraphs`, remembered so that a
// later edit can tell whether a number still means the same paragraph), the
// fonts new text on it may use (`text_fonts`), and the font files on disk
// that can write Russian text (`text_font_files`).
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <vector>

#include "automation/handler.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/export/font_files.hpp"
#include "engine/page_lists.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation {

// A page listing of the engine as a tool's value: a page that can't be read
// fails the tool with the reader's text.
template <class T>
std::expected<std::vector<T>, ToolError> listed_or_failed(engine::PageListing<T> listed) {
  if (!listed) return std::unexpected(ToolError::failed_owned(std::move(listed.error())));
  return std::move(*listed);
}

namespace json {

// Whether a run's or paragraph's box (user space) meets the visible page
// box: text drawn wholly outside it shows on no reader's page and is not
// listed, though it keeps its number.
bool shown_on_page(const render::PageInfo& page, const edit::Rect& box);

// One item per run, numbered from `start` + 1: line, text, rect (tool
// coordinates, hundredths), font, size (hundredths). Texts are answered
// readable (cos::readable_text): ligatures spelled out, no noncharacters.
// A run drawn onto another line's end (edit::tail_runs) is that line's
// text's end and box: its own item is null, and its number is not listed.
std::vector<nlohmann::json> text_lines_json(std::span<const edit::PageTextRun> runs,
                                            const render::PageInfo& page, std::size_t start);

// One item per paragraph, numbered from `start` + 1: paragraph, text,
// editor_text, lines and rows (run numbers from 1, as text_lines numbers
// them), rect, font, size; texts readable as text_lines_json answers them.
std::vector<nlohmann::json> paragraphs_json(std::span<const edit::TextBlock> blocks,
                                            const render::PageInfo& page, std::size_t start);

}  // namespace json

namespace text {

// One row per font: resource, font, full_face, preview_only.
nlohmann::json fonts_json(std::span<const edit::PageFont> fonts);

// One row per font file: path, family, font.
nlohmann::json font_files_json(std::span<const engine::review::FontFile> files);

}  // namespace text

namespace listings {

// `doc`, `page`: {count, lines, page}.
JsonAnswer text_lines(engine::Session& session, const nlohmann::json& args);
// `doc`, `page`: {count, page, paragraphs}; the listing is remembered.
JsonAnswer text_paragraphs(engine::Session& session, const nlohmann::json& args);
// `doc`, `page`: {fonts}.
JsonAnswer text_fonts(engine::Session& session, const nlohmann::json& args);
// `directories` (optional, at most 16 folders): {fonts}.
JsonAnswer text_font_files(engine::Session& session, const nlohmann::json& args);

}  // namespace listings

}  // namespace vexa::automation
