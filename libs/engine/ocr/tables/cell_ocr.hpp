// Reading every cell of a page's ruled tables on its own, for runs that
// ask for the PP-OCRv5 detector: each cell is cut out of the page raster,
// cells that are empty, nearly black or crossed by a rule are left alone,
// and a cell of one line of text is read as a line, any other as a small
// page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/ocr/tables/options.hpp"
#include "ocr/backend.hpp"
#include "ocr/records.hpp"
#include "ocr/table_grid.hpp"

namespace vexa::engine::ocr::tables {

// The number a cell's pieces spell when the recogniser split it at its
// decimal or group mark ("8761" ".7", "0," "25", "-" "12.5"): every piece
// is made of digits, signs, marks and a final %, the pieces joined read as
// a number, and each split has a mark or a sign on one side of it. Nothing
// otherwise, so "12 345" and words with digits stay as read.
std::optional<std::string> number_from_pieces(std::span<const std::string> pieces);

// With `ppocr_det` set in the run's OCR options, reads the cells of the
// grids that list their cells (spans) with the shared recogniser; when the
// cells yield any word, those words replace `words` and `source` becomes
// "ocr-cells". Otherwise, and whenever the recogniser cannot be had,
// nothing changes.
void ocr_cells(const ::vexa::ocr::Image& raster, std::span<const ::vexa::ocr::TableGrid> grids,
               const TableOptions& options, std::vector<::vexa::ocr::Word>& words, std::string& source);

// The same with a given recogniser (the switch is still read from the
// options).
void ocr_cells_with(const ::vexa::ocr::Backend& backend, const ::vexa::ocr::Image& raster,
                    std::span<const ::vexa::ocr::TableGrid> grids, const TableOptions& options,
                    std::vector<::vexa::ocr::Word>& words, std::string& source);

}  // namespace vexa::engine::ocr::tables
