// The text editing tools: replacing a line or a paragraph of a page
// (`text_edit`), measuring a paragraph draft without changing anything
// (`text_edit_layout`), loading a font file onto a page for later edits
// (`text_font_import`) and turning a paragraph's characters into their
// superscript or subscript forms (`text_script`).
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "automation/handler.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace text {

// One row per page font: resource, face.
nlohmann::json font_faces_json(std::span<const edit::PageFont> fonts);

}  // namespace text

namespace text_edit_tools {

// Line mode (`line`): the new text of one text line; the answer adds `line`.
// Paragraph mode (`paragraph`): new text and formatting of one paragraph;
// the answer adds `paragraph` and, when any, `stale_paragraphs`.
JsonAnswer text_edit(engine::Session& session, const nlohmann::json& args);
// `page`, `paragraph` and a draft (text, size, width, font_resource,
// ranges): where the draft would lie, without changing the document.
JsonAnswer text_edit_layout(engine::Session& session, const nlohmann::json& args);
// `page`, `path`: loads a font file of at most 16 MiB onto the page.
JsonAnswer text_font_import(engine::Session& session, const nlohmann::json& args);
// `script`, `page`, `paragraph`, optional `range`: runs text_edit with the
// paragraph's text turned to or from superscript or subscript forms.
JsonAnswer text_script(engine::Session& session, const nlohmann::json& args);

}  // namespace text_edit_tools

}  // namespace vexa::automation
