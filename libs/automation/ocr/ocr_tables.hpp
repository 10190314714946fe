// The table export of an open document: the ruled tables of chosen pages
// into an XLSX and/or ODS workbook (ocr_export_tables), and the JSON shapes
// of its report.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/ocr/tables/run.hpp"
#include "engine/session.hpp"

namespace vexa::automation::json {

// {from, to, times}: one repair the dictionary made.
nlohmann::json fixed_words_json(const engine::ocr::tables::FixTally& tally);
// {headers, sheets, rows}: one group of tables on the summary sheet.
nlohmann::json merged_tables_json(const engine::ocr::tables::MergeGroup& group);
// {page, tables, rows, cols, words, source, skipped (null when the page gave
// a sheet)}.
nlohmann::json table_pages_json(const engine::ocr::tables::PageReport& page);
// {word, times}: one word the dictionary does not know.
nlohmann::json unknown_words_json(const engine::ocr::tables::WordTally& tally);

}  // namespace vexa::automation::json

namespace vexa::automation::ocr_tools {

// `doc`, `pages`, `out`, `format` and the table options with dpi, language
// and ppocr_det: {files, fixed_words, merged, out, pages, sheets, tables,
// uncertain_in_cells, unknown_words, words}. An existing workbook is never
// replaced.
JsonAnswer ocr_export_tables(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::ocr_tools
