// The receiver that bi-level image decoders (CCITT fax, JBIG2) hand their
// pixels to: it packs runs of white and black pixels into 1-bit rows in the
// PDF layout and keeps at most a given number of rows.
#pragma once

#include <cstdint>
#include <vector>

namespace vexa::filters {

struct RowSink {
  // Finished rows, ceil(width / 8) bytes each, top to bottom.
  std::vector<std::uint8_t> output;
  // The row being filled; bits after the last pixel stay 0.
  std::vector<std::uint8_t> row;
  // Index of the next pixel in the row (it may run past width).
  std::uint64_t position = 0;
  std::uint32_t width = 0;
  // Rows to keep; later rows are dropped.
  std::uint32_t rows = 0;
  std::uint32_t rows_done = 0;
  // Whether a 1 bit is black (false: PDF's default, a 1 bit is white).
  bool black_is_1 = false;

  RowSink(std::uint32_t width, std::uint32_t rows, bool black_is_1);

  // A run of n pixels of one colour; pixels at or past width are dropped.
  void push_run(std::uint64_t n, bool black);
  // Appends the row to output while fewer than `rows` rows are kept, then
  // clears the row and starts the next.
  void finish_row();
  // Whether every row that will be kept is done.
  bool full() const { return rows_done >= rows; }
  std::uint64_t row_bytes() const { return row.size(); }
};

}  // namespace vexa::filters
