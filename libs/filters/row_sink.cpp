/*
 * Packs runs of pixels into the current row, most significant bit first, and moves finished rows
 * to the output until enough are kept. A row starts as all zeros, so push_run writes only runs
 * whose bit is 1 and merely advances position for the others.
 */
#include "filters/row_sink.hpp"

#include <algorithm>

namespace vexa::filters {

RowSink::RowSink(std::uint32_t width, std::uint32_t rows, bool black_is_1)
    : row((std::uint64_t{width} + 7) / 8, 0), width(width), rows(rows), black_is_1(black_is_1) {}

void RowSink::push_run(std::uint64_t n, bool black) {
  const bool set = black == black_is_1;
  // A sum that wraps becomes the largest 64-bit value, so position never moves backwards.
  const std::uint64_t end = position + n < position ? ~std::uint64_t{0} : position + n;
  if (set && position < width) {
    const std::uint64_t stop = end < width ? end : width;
    std::uint64_t p = position;
    // Leading bits up to a byte boundary, whole bytes, then trailing bits.
    while (p < stop && (p & 7) != 0) {
      row[p >> 3] |= static_cast<std::uint8_t>(0x80u >> (p & 7));
      ++p;
    }
    while (p + 8 <= stop) {
      row[p >> 3] = 0xFF;
      p += 8;
    }
    while (p < stop) {
      row[p >> 3] |= static_cast<std::uint8_t>(0x80u >> (p & 7));
      ++p;
    }
  }
  position = end;
}

void RowSink::finish_row() {
  if (rows_done < rows) {
    output.insert(output.end(), row.begin(), row.end());
    ++rows_done;
  }
  std::fill(row.begin(), row.end(), std::uint8_t{0});
  position = 0;
}

}  // namespace vexa::filters
