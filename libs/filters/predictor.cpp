/*
 * Applies and undoes the row predictors used around compression: horizontal differencing
 * (predictor 2) and the PNG row filters (10 to 15). decode() and encode() pass data through
 * unchanged for predictor 1, refuse unknown numbers, and then have layout() check the parameters
 * and work out the row geometry. The helpers rely on that check for a valid sample width and a row
 * length of at least one byte. PNG decoding and encoding share predict(), so both directions
 * compute the same prediction from unfiltered neighbours. Bad parameters are Corrupt when decoding
 * but Unsupported when encoding.
 */
#include "filters/predictor.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vexa::filters::predictor {

namespace {

constexpr std::int64_t kNone = 1;
constexpr std::int64_t kTiff = 2;
// When encoding, 10 to 14 stand for filter types 0 to 4 on all rows and 15 chooses a type for each
// row. Decoding treats the six alike, because the type byte in front of a row decides.
constexpr std::int64_t kPngFirst = 10;
constexpr std::int64_t kPngOptimum = 15;

bool is_png(std::int64_t predictor) { return predictor >= kPngFirst && predictor <= kPngOptimum; }

// Reads and writes sample `index` of a row of packed samples: 1, 2 and 4 bit
// samples most significant first, 8-bit samples as bytes, 16-bit samples
// big-endian.
unsigned get_sample(const std::uint8_t* row, std::uint64_t index, unsigned bits) {
  switch (bits) {
    case 8:
      return row[index];
    case 16:
      return unsigned{row[2 * index]} << 8 | row[2 * index + 1];
    default: {
      // These widths divide 8, so a sample never straddles two bytes. With 2-bit samples, index 5
      // starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
      const std::uint64_t bit = index * bits;
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7);
      return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
    }
  }
}

void set_sample(std::uint8_t* row, std::uint64_t index, unsigned bits, unsigned value) {
  switch (bits) {
    case 8:
      row[index] = static_cast<std::uint8_t>(value);
      return;
    case 16:
      row[2 * index] = static_cast<std::uint8_t>(value >> 8);
      row[2 * index + 1] = static_cast<std::uint8_t>(value);
      return;
    default: {
      const std::uint64_t bit = index * bits;
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7);
      const unsigned mask = ((1u << bits) - 1) << shift;
      std::uint8_t& byte = row[bit >> 3];
      // Only the bits under the mask change, so neighbouring samples in the same byte survive.
      byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
      return;
    }
  }
}

// The whole samples present in a row of `length` bytes.
std::uint64_t samples_in_row(const Layout& layout, std::uint64_t length) {
  const std::uint64_t bits = static_cast<std::uint64_t>(layout.bits_per_component);
  // The minimum leaves out padding at the row's end: three 4-bit samples fill two bytes, which
  // could hold four. The division drops a sample cut off in a short last row.
  return std::min(layout.samples_per_row, length * 8 / bits);
}

// TIFF predictor 2, one row at a time; `undo` adds the earlier sample,
// otherwise it is subtracted.
void tiff(const Layout& layout, std::uint8_t* data, std::size_t size, bool undo) {
  const unsigned bits = static_cast<unsigned>(layout.bits_per_component);
  const std::uint64_t colors = static_cast<std::uint64_t>(layout.colors);
  // Sums and differences wrap within the sample's width, which makes them exact inverses: for 4
  // bits, 3 - 5 gives 14, and 14 + 5 gives 19, masked back to 3.
  const unsigned mask = bits == 16 ? 0xFFFFu : (1u << bits) - 1;
  for (std::uint64_t start = 0; start < size; start += layout.row_bytes) {
    std::uint8_t* row = data + start;
    const std::uint64_t samples =
        samples_in_row(layout, std::min<std::uint64_t>(layout.row_bytes, size - start));
    // The first pixel of a row has no earlier neighbour and is stored as it is, so a row of one
    // pixel or less needs no work.
    if (samples <= colors) {
      continue;
    }
    if (undo) {
      // Runs forwards because the sample one pixel back must already be restored when it is added.
      for (std::uint64_t s = colors; s < samples; ++s) {
        set_sample(row, s, bits, (get_sample(row, s, bits) + get_sample(row, s - colors, bits)) & mask);
      }
    } else {
      // From the end, so each subtraction sees the unchanged earlier sample.
      for (std::uint64_t s = samples; s-- > colors;) {
        set_sample(row, s, bits, (get_sample(row, s, bits) - get_sample(row, s - colors, bits)) & mask);
      }
    }
  }
}

// Picks the neighbour nearest to left + up - upper_left. With 10, 20 and 12 the estimate is 18,
// the distances are 8, 2 and 6, and `up` wins. Ties go to left, then up; this order is part of the
// format, so changing it would decode existing data wrongly.
std::uint8_t paeth(int left, int up, int upper_left) {
  const int p = left + up - upper_left;
  const int pa = std::abs(p - left);
  const int pb = std::abs(p - up);
  const int pc = std::abs(p - upper_left);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
  if (pb <= pc) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(upper_left);
}

// The prediction of PNG filter `type` from the left, up and upper-left bytes.
std::uint8_t predict(std::uint8_t type, unsigned left, unsigned up, unsigned upper_left) {
  switch (type) {
    case 1:
      return static_cast<std::uint8_t>(left);
    case 2:
      return static_cast<std::uint8_t>(up);
    case 3:
      // The sum is taken in `unsigned`, so 200 and 100 average to 150 rather than wrapping at 256
      // first.
      return static_cast<std::uint8_t>((left + up) / 2);
    case 4:
      return paeth(static_cast<int>(left), static_cast<int>(up), static_cast<int>(upper_left));
    // Type 0 predicts nothing; png_decode() rejects types above 4 before they get here.
    default:
      return 0;
  }
}

// Undoes PNG row filters in place: each decoded row is written over the
// bytes it was read from (always at or before them), and the previous
// decoded row stays in place just before the current one.
Decoded png_decode(const Layout& layout, std::vector<std::uint8_t> bytes, std::string_view filter) {
  const std::size_t bpp = static_cast<std::size_t>(layout.bytes_per_pixel);
  const std::size_t size = bytes.size();
  std::uint8_t* data = bytes.data();
  std::size_t in = 0;
  std::size_t out = 0;
  std::size_t previous_length = 0;  // 0 before the first row: the row above is all zeros
  while (in < size) {
    const std::uint8_t type = data[in];
    if (type > 4) {
      // The rows decoded so far are returned along with the error.
      bytes.resize(out);
      return {std::move(bytes), Error::corrupt(filter, msg::invalid_png_filter_type(type))};
    }
    // The last row may be cut short; what is there is decoded, and a lone type byte gives a row of
    // length 0.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(layout.row_bytes, size - in - 1));
    const std::uint8_t* src = data + in + 1;
    std::uint8_t* dst = data + out;
    // With 4-byte rows, the third row has its type at 10, is read from 11 and written to 8, and
    // the row above it starts at 4.
    const std::uint8_t* above = data + out - previous_length;  // valid for j < previous_length
    // None and Up, the types of cross-reference streams, without the
    // neighbours they do not use; the row is written forwards over bytes
    // already read, as below.
    if (type == 0) {
      for (std::size_t j = 0; j < length; ++j) dst[j] = src[j];
    } else if (type == 2) {
      const std::size_t shared = std::min(length, previous_length);
      for (std::size_t j = 0; j < shared; ++j) dst[j] = static_cast<std::uint8_t>(src[j] + above[j]);
      for (std::size_t j = shared; j < length; ++j) dst[j] = src[j];
    } else {
      for (std::size_t j = 0; j < length; ++j) {
        // `left` comes from `dst`, the decoded bytes, so this loop has to run forwards.
        const unsigned left = j >= bpp ? dst[j - bpp] : 0u;
        const unsigned up = j < previous_length ? above[j] : 0u;
        const unsigned upper_left = j >= bpp && j - bpp < previous_length ? above[j - bpp] : 0u;
        dst[j] = static_cast<std::uint8_t>(src[j] + predict(type, left, up, upper_left));
      }
    }
    in += length + 1;
    out += length;
    previous_length = length;
  }
  // The result is shorter than the input by one type byte per row, so the leftover tail is cut
  // off.
  bytes.resize(out);
  return {std::move(bytes), std::nullopt};
}

std::vector<std::uint8_t> png_encode(const Layout& layout, std::int64_t predictor,
                                     std::span<const std::uint8_t> bytes) {
  const std::size_t bpp = static_cast<std::size_t>(layout.bytes_per_pixel);
  // Capping the row at the data's size keeps a huge column count from sizing the buffers below. It
  // also makes the row length 0 for empty input, which must return before the division that
  // follows.
  const std::size_t row_bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(layout.row_bytes, bytes.size()));
  std::vector<std::uint8_t> out;
  if (row_bytes == 0) {
    return out;
  }
  // Room for one type byte per row, with one extra for a partial last row: 10 bytes in rows of 4
  // need 10 + 2 + 1 = 13.
  out.reserve(bytes.size() + bytes.size() / row_bytes + 1);
  // The five filterings of one row, side by side, for the optimum choice.
  std::vector<std::uint8_t> rows(predictor == kPngOptimum ? 5 * row_bytes : 0);
  std::span<const std::uint8_t> previous;
  for (std::size_t start = 0; start < bytes.size(); start += row_bytes) {
    const std::span<const std::uint8_t> row = bytes.subspan(start, std::min(row_bytes, bytes.size() - start));
    if (predictor != kPngOptimum) {
      const std::vector<std::uint8_t> filtered =
          encode_row(static_cast<std::uint8_t>(predictor - kPngFirst), row, previous, bpp);
      out.insert(out.end(), filtered.begin(), filtered.end());
      // The next row is predicted from the unfiltered bytes, which are what the decoder will have
      // restored by then; this is a view into the input, not a copy.
      previous = row;
      continue;
    }
    // Each filter's sum of the filtered bytes read as signed values; the
    // lowest wins, the earlier filter on a tie.
    std::uint64_t sums[5] = {};
    const std::size_t n = row.size();
    for (std::size_t j = 0; j < n; ++j) {
      const unsigned x = row[j];
      const unsigned left = j >= bpp ? row[j - bpp] : 0u;
      const unsigned up = j < previous.size() ? previous[j] : 0u;
      const unsigned upper_left = j >= bpp && j - bpp < previous.size() ? previous[j - bpp] : 0u;
      for (std::uint8_t t = 0; t < 5; ++t) {
        const auto f = static_cast<std::uint8_t>(x - predict(t, left, up, upper_left));
        // Filter `t` owns the stripe starting at `t * row_bytes`, even for a short last row, which
        // fills just the first `n` bytes of it.
        rows[t * row_bytes + j] = f;
        // Read as signed, 0xFF counts as 1 and 0x80 as 128, so small differences in either
        // direction are cheap.
        sums[t] += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(f))));
      }
    }
    int best = 0;
    for (int t = 1; t < 5; ++t) {
      if (sums[t] < sums[best]) best = t;
    }
    out.push_back(static_cast<std::uint8_t>(best));
    const auto first = rows.begin() + static_cast<std::ptrdiff_t>(best * row_bytes);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(n));
    previous = row;
  }
  return out;
}

}  // namespace

std::expected<Layout, std::string> layout(const DecodeParams& params) {
  const std::int64_t bpc = params.bits_per_component;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return std::unexpected(msg::invalid_bits_per_component(bpc));
  }
  // The upper bound also keeps `bpc * params.colors` at 4080 or less, so the pixel size below
  // cannot overflow.
  if (params.colors < 1 || params.colors > 255) {
    return std::unexpected(msg::invalid_colors(params.colors));
  }
  if (params.columns <= 0) {
    return std::unexpected(msg::invalid_columns(params.columns));
  }
  std::uint64_t samples = 0;
  std::uint64_t bits = 0;
  // Both products are checked, since a large column count could otherwise wrap to a small row
  // length.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(params.columns),
                             static_cast<std::uint64_t>(params.colors), &samples) ||
      __builtin_mul_overflow(samples, static_cast<std::uint64_t>(bpc), &bits)) {
    return std::unexpected(msg::columns_too_large(params.columns));
  }
  Layout result;
  result.bits_per_component = bpc;
  result.colors = params.colors;
  const std::uint64_t pixel_bits = static_cast<std::uint64_t>(bpc * params.colors);
  // Rounded up to whole bytes, because PNG filters compare bytes rather than samples: three 4-bit
  // colours make 12 bits, hence 2, and a 1-bit pixel still counts as 1.
  result.bytes_per_pixel = std::max<std::uint64_t>(1, (pixel_bits + 7) / 8);
  result.samples_per_row = samples;
  // Rounds up without adding 7 first, which could overflow when `bits` is near its maximum; 30
  // bits give 4 bytes.
  result.row_bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  return result;
}

Decoded decode(const DecodeParams& params, std::vector<std::uint8_t> bytes, std::string_view filter) {
  const std::int64_t predictor = params.predictor;
  // Comes before layout(), so the other parameters are not checked when there is no prediction to
  // undo.
  if (predictor == kNone) {
    return {std::move(bytes), std::nullopt};
  }
  if (predictor != kTiff && !is_png(predictor)) {
    // Parameter errors return no bytes at all, unlike a bad filter type met partway through the
    // rows.
    return {{}, Error::corrupt(filter, msg::invalid_predictor(predictor))};
  }
  auto shape = layout(params);
  if (!shape) {
    return {{}, Error::corrupt(filter, std::move(shape.error()))};
  }
  if (predictor == kTiff) {
    tiff(*shape, bytes.data(), bytes.size(), true);
    return {std::move(bytes), std::nullopt};
  }
  return png_decode(*shape, std::move(bytes), filter);
}

std::expected<std::vector<std::uint8_t>, Error> encode(const DecodeParams& params,
                                                       std::span<const std::uint8_t> bytes) {
  const std::int64_t predictor = params.predictor;
  if (predictor == kNone) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (predictor != kTiff && !is_png(predictor)) {
    return std::unexpected(Error::unsupported(msg::predictor_for_encoding(predictor)));
  }
  auto shape = layout(params);
  if (!shape) {
    return std::unexpected(Error::unsupported(std::move(shape.error())));
  }
  if (predictor == kTiff) {
    // tiff() works in place and the input is read-only, so it gets a copy.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    tiff(*shape, out.data(), out.size(), false);
    return out;
  }
  return png_encode(*shape, predictor, bytes);
}

// An empty `previous` stands for the row above the first one, and bytes beyond its end count as
// zero. `type` is written out as given, so it must be 0 to 4 for png_decode() to accept the row.
std::vector<std::uint8_t> encode_row(std::uint8_t type, std::span<const std::uint8_t> row,
                                     std::span<const std::uint8_t> previous, std::size_t bytes_per_pixel) {
  std::vector<std::uint8_t> out(row.size() + 1);
  out[0] = type;
  for (std::size_t j = 0; j < row.size(); ++j) {
    const unsigned left = j >= bytes_per_pixel ? row[j - bytes_per_pixel] : 0u;
    const unsigned up = j < previous.size() ? previous[j] : 0u;
    const unsigned upper_left =
        j >= bytes_per_pixel && j - bytes_per_pixel < previous.size() ? previous[j - bytes_per_pixel] : 0u;
    // The cast wraps modulo 256, which decoding reverses: 5 - 10 is stored as 251, and 251 + 10
    // comes back as 5.
    out[j + 1] = static_cast<std::uint8_t>(row[j] - predict(type, left, up, upper_left));
  }
  return out;
}

}  // namespace vexa::filters::predictor
