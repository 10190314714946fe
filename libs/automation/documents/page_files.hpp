// The page tools that move pages between a document and files: inserting
// the pages of a PDF file into an open document, and extracting pages of an
// open document into a new document or into one file per page.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {

// `doc`, `at` (the place the first inserted page takes), `path` (the PDF
// file) and optionally `pages` (1-based pages of the file, in order). One
// undoable step; answers the editing answer of the document.
JsonAnswer page_insert_file(engine::Session& session, const nlohmann::json& args);

// `doc`, `pages` (the pages to replace), `path` (the PDF file) and
// optionally `from_pages` (1-based pages of the file; absent: its first
// pages, one for each page replaced). One undoable step.
JsonAnswer page_replace(engine::Session& session, const nlohmann::json& args);

// `doc`, `pages` (in the order to copy), and either a new document "{name}
// (extract)" delivered through `out` and `open`, or with `separate` one file
// per page "{stem}-page{n}.pdf" in `out_dir` (an existing file is never
// replaced: the next free name is taken). With `delete` the pages are then
// removed from `doc` and the answer gains `original`.
JsonAnswer page_extract(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
