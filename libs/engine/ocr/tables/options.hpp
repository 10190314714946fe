// The options of an OCR tables run: which pages, how they are recognised,
// where tables are looked for and what is left out, and what is written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/ocr/records.hpp"

namespace vexa::engine::ocr::tables {

// A rectangle x0, y0, x1, y1: in points of the displayed page from its
// top-left corner for the user's zones, in raster pixels once scaled.
using Zone = std::array<float, 4>;

enum class TableFormat : std::uint8_t { Xlsx = 0, Ods = 1, Both = 2 };

struct TableOptions {
  // 1-based first page of an open range, used when no pages are listed.
  std::optional<std::uint64_t> pages_from;
  OcrOptions ocr;
  std::vector<Zone> stamp_zones;  // areas the detectors never look at
  std::vector<Zone> table_zones;  // areas to look for tables in
  std::optional<std::filesystem::path> user_dictionary_dir;
  // The folder user_dictionary_dir names, opened by the caller beneath its
  // fences: the word files are read beneath it (-1: by the path).
  int user_dictionary_fd = -1;
  std::optional<Zone> table_zone;  // set when exactly one table zone was given
  float highlight_below = 60;      // percent
  bool ignore_stamp = false;       // leave the printed form's frame out of the sheets
  bool merge_similar = false;
  bool careful_ocr = false;
  bool join_tables = false;
  bool highlight_uncertain = false;
  bool use_dictionary = true;
  TableFormat format = TableFormat::Both;
};

}  // namespace vexa::engine::ocr::tables
