/*
 * Measures how many leading bytes of a buffer belong to one encoded stream, throwing away whatever
 * it has to decode. encoded_length picks a scanner by the filter's tag; each scanner keeps its
 * state in locals and returns a count that includes the end marker, or nothing if the end is not
 * reached. Flate data go through zlib, LZW, run-length and JPEG data are stepped over by their own
 * structure, and the two ASCII encodings need little more than a byte search.
 */
#include "filters/data_end.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "filters/lzw.hpp"

namespace vexa::filters {

namespace {

// Inflates raw deflate data into a scratch buffer that is thrown away,
// answering how many input bytes the deflate data take.
std::optional<std::size_t> deflate_length(std::span<const std::uint8_t> input) {
  z_stream z{};
  // Negative window bits make zlib read bare deflate blocks, with no header expected and no
  // checksum read after the last block.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::array<std::uint8_t, 16384> scratch;
  std::size_t consumed = 0;
  std::uint64_t produced = 0;
  std::optional<std::size_t> length;
  for (;;) {
    const std::size_t left = input.size() - consumed;
    // zlib counts input in a uInt, so longer data are handed over in slices and `consumed` carries
    // the position from one round to the next.
    const uInt avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
    z.next_in = const_cast<Bytef*>(input.data() + consumed);
    z.avail_in = avail_in;
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    const int rc = ::inflate(&z, Z_NO_FLUSH);
    const std::size_t used = avail_in - z.avail_in;
    const std::size_t written = scratch.size() - z.avail_out;
    consumed += used;
    produced += written;
    if (rc == Z_STREAM_END) {
      length = consumed;
      break;
    }
    // Z_BUF_ERROR only says that no progress was possible, which the next test handles. The end of
    // the stream is tested before the cap, so data that end in the very round that passes the cap
    // are still measured.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || produced > kMaxEndSearchOutput) break;
    if (used == 0 && written == 0) break;  // the data stop short
  }
  // The loop is left only by break, so zlib's state is released on success and failure alike.
  inflateEnd(&z);
  return length;
}

bool zlib_header_at_start(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return false;
  const unsigned cmf = input[0];
  const unsigned flg = input[1];
  // The method must be deflate with a window of at most 32 KiB, the two bytes read as one number
  // must divide by 31, and no preset dictionary may be asked for. 0x78 0x9C passes: 30876 = 31 *
  // 996.
  return (cmf & 0x8F) == 0x08 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

std::optional<std::size_t> flate_length(std::span<const std::uint8_t> data) {
  // As the decoder reads it: after a zlib header, else (or when that fails)
  // as raw deflate data.
  if (zlib_header_at_start(data)) {
    if (auto length = deflate_length(data.subspan(2))) return *length + 2;
  }
  return deflate_length(data);
}

// No table strings are kept: the number of entries alone decides the code width, and the width is
// all that is needed to find the next code.
std::optional<std::size_t> lzw_length(std::span<const std::uint8_t> data, bool early_change) {
  const unsigned early = early_change ? 1 : 0;
  std::uint64_t bit = 0;
  const std::uint64_t total = std::uint64_t{data.size()} * 8;
  unsigned next = lzw::kFirstEntry;
  bool previous = false;
  for (;;) {
    const unsigned sum = next + early;
    // With early change the width grows one entry sooner: at next = 511 the sum is 512 and codes
    // take 10 bits, while without it they still take 9.
    const unsigned width = sum < 512 ? 9 : sum < 1024 ? 10 : sum < 2048 ? 11 : 12;
    if (total - bit < width) return std::nullopt;
    unsigned code = 0;
    for (unsigned k = 0; k < width; ++k, ++bit) {
      code = (code << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (code == lzw::kClear) {
      next = lzw::kFirstEntry;
      previous = false;
      continue;
    }
    // Rounds up so that the padding bits of the last byte count as data: an end after bit 17 gives
    // 3 bytes.
    if (code == lzw::kEndOfData) return static_cast<std::size_t>((bit + 7) / 8);
    // The first code after a clear must be a plain byte and adds no entry, since an entry extends
    // a previous code. Later a code may equal `next`, because it can name the entry that it
    // completes itself.
    if (!previous) {
      if (code > 255) return std::nullopt;
    } else if (code > next) {
      return std::nullopt;
    } else if (next < lzw::kTableSize) {
      ++next;
    }
    previous = true;
  }
}

std::optional<std::size_t> runlength_length(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint8_t length = data[i++];
    if (length == 128) return i;
    // Below 128, length + 1 literal bytes follow; above it, one byte to repeat. A run that reaches
    // past the data ends the loop without a result.
    i += length < 128 ? std::size_t{length} + 1 : 1;
  }
  return std::nullopt;
}

// Through the end-of-image marker, stepping over marker segments by their
// lengths and over entropy-coded data by its byte stuffing.
std::optional<std::size_t> jpeg_length(std::span<const std::uint8_t> d) {
  const std::size_t n = d.size();
  if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  for (;;) {
    if (i >= n || d[i] != 0xFF) return std::nullopt;
    while (i < n && d[i] == 0xFF) ++i;
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = d[i++];
    if (marker == 0xD9) return i;
    // These markers stand alone, with no length field after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0x00 || n - i < 2) return std::nullopt;
    const std::size_t length = (std::size_t{d[i]} << 8) | d[i + 1];
    // The length counts its own two bytes, so less than 2 is invalid, and adding it to `i` lands
    // just behind the segment.
    if (length < 2 || length > n - i) return std::nullopt;
    i += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data: 0xFF stands before 0x00 (a stuffed byte), before
    // a restart marker, or before the next marker.
    while (i < n) {
      if (d[i] != 0xFF) {
        ++i;
        continue;
      }
      if (i + 1 >= n) return std::nullopt;
      const std::uint8_t after = d[i + 1];
      if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) {
        i += 2;
      } else if (after == 0xFF) {
        // Moves one byte only, so that the last 0xFF of a row of fill bytes is paired with the
        // marker code behind it.
        ++i;
      } else {
        // Leaves `i` on the 0xFF for the outer loop, which goes on with further segments and
        // scans, as progressive images have.
        break;
      }
    }
  }
}

std::optional<std::size_t> through(std::span<const std::uint8_t> data, std::uint8_t byte) {
  const void* hit = std::memchr(data.data(), byte, data.size());
  if (!hit) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data()) + 1;
}

}  // namespace

std::optional<std::size_t> encoded_length(const FilterKind& kind, std::span<const std::uint8_t> data,
                                          bool early_change) {
  switch (kind.tag) {
    case FilterKind::FlateDecode:
      return flate_length(data);
    case FilterKind::LZWDecode:
      return lzw_length(data, early_change);
    case FilterKind::ASCIIHexDecode:
      return through(data, '>');
    case FilterKind::ASCII85Decode: {
      // After an optional "<~" behind leading white space.
      const auto white = [](std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
      };
      std::size_t start = 0;
      while (start < data.size() && white(data[start])) ++start;
      // The prefix is skipped so that its "~" is not taken for the end. In "<~87c~>" the search
      // starts at 2, finds the tilde as its 4th byte, and the result is 7 with the ">".
      if (data.size() - start >= 2 && data[start] == '<' && data[start + 1] == '~') {
        start += 2;
      } else {
        start = 0;
      }
      auto tilde = through(data.subspan(start), '~');
      if (!tilde) return std::nullopt;
      std::size_t end = start + *tilde;
      if (end < data.size() && data[end] == '>') ++end;
      return end;
    }
    case FilterKind::RunLengthDecode:
      return runlength_length(data);
    case FilterKind::DCTDecode:
      return jpeg_length(data);
    default:
      return std::nullopt;
  }
}

}  // namespace vexa::filters
