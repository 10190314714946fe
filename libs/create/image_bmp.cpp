// BMP files: the pixel-data offset repaired where writers leave out the
// colour table or bit masks, then 1-, 4- and 8-bit palette (plain or
// run-length encoded), 16-, 24- and 32-bit pixels (with bit fields and an
// alpha mask) decoded to 8-bit RGBA, rows top to bottom.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace msg = image_messages;
using detail::le16;
using detail::le32;

namespace {

// Decodes a BMP in two steps that callers run in order: bmp_header returns a copy of the file with
// a pixel-data offset that is too small corrected, and decode_bmp_rgba turns those bytes into
// RGBA. Both decode_bmp_rgba and bmp_pixel_size go through read_header, so they accept the same
// files, and the decoder can rely on its checks of length, size and format. Decoding then settles
// masks and palette, and splits into a run-length branch and a branch for rows of fixed stride.
// Failures come back as PixelError values.
constexpr std::array<std::uint32_t, 8> kDibHeaderSizes = {12, 16, 40, 52, 56, 64, 108, 124};
constexpr std::size_t kFileHeaderSize = 14;

enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

bool known_header(std::uint32_t size) {
  return std::find(kDibHeaderSizes.begin(), kDibHeaderSizes.end(), size) != kDibHeaderSizes.end();
}

// A channel of a bit-field pixel scaled to 8 bits; 255 for a missing mask
// is the caller's business.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // Leaves before the shift and the division: countr_zero of 0 is 32, too far to shift a 32-bit
  // value, and max would be 0.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  const std::uint32_t value = (pixel & mask) >> shift;
  // Adding max / 2 rounds to nearest. With mask 0x7C00, max is 31, and a value of 16 gives (4080 +
  // 15) / 31 = 132. The 64-bit product keeps a full 32-bit mask from overflowing.
  return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max / 2) / max);
}

}  // namespace

// Works out where pixels must start from header, masks and colour table, and rewrites the offset
// only when the stored one points no further than the end of the header. In each doubtful case the
// copy goes back unchanged, leaving decode_bmp_rgba to report errors.
cos::Bytes bmp_header(cos::BytesView bytes) {
  cos::Bytes out(bytes.begin(), bytes.end());
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return out;
  const std::uint32_t stored = le32(bytes, 10);
  const std::uint32_t header = le32(bytes, 14);
  // An offset beyond the header already leaves room for something after it, so it is kept as
  // written.
  if (!known_header(header) || stored > kFileHeaderSize + header) return out;
  std::uint64_t colours = 0;
  std::uint64_t entry = 0;
  std::uint64_t masks = 0;
  if (header == 12) {
    if (bytes.size() < 26) return out;
    const std::uint16_t bits = le16(bytes, 24);
    // The shift is limited to depths of 1 to 8 bits, so at most 256 colours; deeper pixels have no
    // implied table.
    colours = bits >= 1 && bits <= 8 ? 1u << bits : 0;
    entry = 3;
  } else if (header >= 40) {
    if (bytes.size() < 50) return out;
    const std::uint16_t bits = le16(bytes, 28);
    colours = le32(bytes, 46);
    if (colours == 0) colours = bits >= 1 && bits <= 8 ? 1u << bits : 0;
    entry = 4;
    const std::uint32_t compression = le32(bytes, 30);
    // Only the 40-byte header has its masks after it, as three or four 4-byte values; larger
    // headers hold them inside.
    if (header == 40 && compression == kBitFields) masks = 12;
    if (header == 40 && compression == kAlphaBitFields) masks = 16;
  } else {
    return out;
  }
  // An 8-bit file with a 40-byte header, no masks and a colour count of 0 gives 14 + 40 + 256 * 4
  // = 1078. The sum is 64-bit, so a huge stored colour count can't wrap round and pass the next
  // test.
  const std::uint64_t expected = kFileHeaderSize + header + masks + colours * entry;
  if (expected > 0xFFFFFFFFu || expected > bytes.size() || expected == stored) return out;
  out[10] = static_cast<std::uint8_t>(expected);
  out[11] = static_cast<std::uint8_t>(expected >> 8);
  out[12] = static_cast<std::uint8_t>(expected >> 16);
  out[13] = static_cast<std::uint8_t>(expected >> 24);
  return out;
}

namespace {

// What the file and information headers say of the pixels.
struct BmpHeader {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // of the information header
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint32_t bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t used = 0;
};

// The headers, when they describe pixels the decoder below reads.
std::expected<BmpHeader, std::string_view> read_header(cos::BytesView b) {
  // 26 bytes cover the size field at 14 and all of the shortest header; the full length is tested
  // again once the size is known.
  if (b.size() < kFileHeaderSize + 12 || b[0] != 'B' || b[1] != 'M') return std::unexpected(msg::kBmpDamaged);
  BmpHeader h;
  h.offset = le32(b, 10);
  h.size = le32(b, 14);
  if (!known_header(h.size)) return std::unexpected(msg::kBmpHeader);
  if (b.size() < kFileHeaderSize + h.size) return std::unexpected(msg::kBmpDamaged);
  // Held in 64 bits so that the lowest 32-bit height, -2147483648, can be negated.
  std::int64_t width = 0, height = 0;
  if (h.size == 12) {
    width = le16(b, 18);
    height = le16(b, 20);
    h.bits = le16(b, 24);
  } else {
    width = static_cast<std::int32_t>(le32(b, 18));
    height = static_cast<std::int32_t>(le32(b, 22));
    h.bits = le16(b, 28);
    // The shorter headers end before these fields, so compression stays kRgb and the colour count
    // stays 0.
    if (h.size >= 20) h.compression = le32(b, 30);
    if (h.size >= 36) h.used = le32(b, 46);
  }
  // Must be taken before the sign is dropped on the next line.
  h.top_down = height < 0;
  height = std::llabs(height);
  if (width <= 0 || height <= 0) return std::unexpected(msg::kBmpSize);
  h.width = static_cast<std::uint32_t>(width);
  h.height = static_cast<std::uint32_t>(height);
  const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  const bool palette_bits = h.bits == 1 || h.bits == 4 || h.bits == 8;
  // Pairs each compression with the depths the decoder handles. The switch in decode_bmp_rgba
  // sends all depths it doesn't name to the mask code, so a depth added here needs a case there.
  const bool valid =
      (h.compression == kRgb && (palette_bits || h.bits == 16 || h.bits == 24 || h.bits == 32)) ||
      (h.compression == kRle8 && h.bits == 8) || (h.compression == kRle4 && h.bits == 4) ||
      (fields && (h.bits == 16 || h.bits == 32));
  if (!valid) return std::unexpected(msg::kBmpFormat);
  return h;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> bmp_pixel_size(cos::BytesView bytes) {
  const auto header = read_header(bytes);
  if (!header) return std::nullopt;
  return std::pair{header->width, header->height};
}

std::expected<Rgba, PixelError> decode_bmp_rgba(cos::BytesView b, std::uint64_t max_bytes) {
  const auto fail = [](std::string_view text) {
    return std::unexpected(PixelError{PixelFailure::Codec, std::string(text)});
  };
  const auto out_of_memory = [] {
    return std::unexpected(PixelError{PixelFailure::NoMemory, std::string(msg::kNoMemory)});
  };
  const auto read = read_header(b);
  if (!read) return fail(read.error());
  const BmpHeader& head = *read;
  const std::uint32_t header = head.size, bits = head.bits, compression = head.compression;
  const auto size = detail::checked_image_bytes(head.width, head.height, 4, max_bytes);
  if (!size) {
    return std::unexpected(PixelError{PixelFailure::OverLimit, detail::over_byte_cap_message(max_bytes)});
  }

  // Bit fields: after a 40-byte header, or inside the larger ones.
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  // Where the colour table starts; masks behind a 40-byte header push it back further down.
  std::size_t table = kFileHeaderSize + header;
  if (fields) {
    // Byte 54 holds the masks in both layouts: just behind a 40-byte header, or as fields of a
    // longer one.
    const std::size_t at = kFileHeaderSize + 40;
    const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
    if (header < 52 && b.size() < at + count * 4) return fail(msg::kBmpDamaged);
    red = le32(b, at);
    green = le32(b, at + 4);
    blue = le32(b, at + 8);
    if (count == 4 || header >= 56) alpha = le32(b, at + 12);
    if (header == 40) table += count * 4;
  } else if (bits == 16) {
    red = 0x7C00, green = 0x03E0, blue = 0x001F;
  } else if (bits == 32) {
    red = 0xFF0000, green = 0xFF00, blue = 0xFF;
  }
  const bool palette_bits = bits == 1 || bits == 4 || bits == 8;

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (palette_bits) {
    const std::size_t entry = header == 12 ? 3 : 4;
    // A stored count is capped at 256, the most an 8-bit index can reach; 0 means the full table
    // for the depth, such as 16 for 4 bits.
    std::size_t count = head.used != 0 ? std::min<std::size_t>(head.used, 256) : std::size_t{1} << bits;
    // Keeps only whole entries that lie inside the file, so a cut-off table gives a shorter
    // palette instead of an error.
    count = std::min(count, (b.size() > table ? b.size() - table : 0) / entry);
    for (std::size_t i = 0; i < count; ++i)
      palette.push_back({b[table + i * entry + 2], b[table + i * entry + 1], b[table + i * entry]});
  }
  // An index past the palette leaves the three colour bytes as they were and sets alpha alone.
  const auto colour_of = [&](std::size_t index, std::uint8_t* px) {
    if (index < palette.size()) std::copy(palette[index].begin(), palette[index].end(), px);
    px[3] = 255;
  };

  if (head.offset >= b.size()) return fail(msg::kBmpDamaged);
  const cos::BytesView data = b.subspan(head.offset);
  const std::uint64_t w = head.width, h = head.height;
  // Rows as stored (bottom up unless the height was negative) to rows top down.
  const auto out_row = [&](std::uint64_t stored_row) {
    return head.top_down ? stored_row : h - 1 - stored_row;
  };

  Rgba out;
  out.width = head.width;
  out.height = head.height;

  if (compression == kRle8 || compression == kRle4) {
    // Two bytes expand to at most 255 pixels.
    if (w * h > (data.size() / 2 + 1) * 255) return fail(msg::kBmpDamaged);
    auto pixels = detail::try_allocate(*size);
    if (!pixels) return out_of_memory();
    out.pixels = std::move(*pixels);
    // Skips, early row ends and a stream that stops short leave pixels unwritten, so all begin as
    // palette entry 0.
    for (std::size_t i = 0; i < w * h; ++i) colour_of(0, &out.pixels[i * 4]);
    std::uint64_t x = 0, y = 0;
    std::size_t at = 0;
    const auto put = [&](std::size_t index) {
      // Pixels past the right edge are dropped, but x still advances: a run never wraps into the
      // next row.
      if (x < w && y < h) colour_of(index, &out.pixels[(out_row(y) * w + x) * 4]);
      ++x;
    };
    while (at + 1 < data.size() && y < h) {
      const std::uint8_t n = data[at], v = data[at + 1];
      at += 2;
      if (n > 0) {
        // A 4-bit run alternates the two halves of v: n = 3 with v = 0x12 gives 1, 2, 1.
        for (std::uint32_t i = 0; i < n; ++i) put(compression == kRle8 ? v : (i % 2 == 0 ? v >> 4 : v & 15));
      } else if (v == 0) {
        x = 0;
        ++y;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (at + 1 >= data.size()) break;
        // Moves right and on by whole rows without drawing; put and the loop condition catch a
        // position outside the picture.
        x += data[at];
        y += data[at + 1];
        at += 2;
      } else {
        const std::size_t bytes = compression == kRle8 ? v : (v + 1u) / 2;
        if (at + bytes > data.size()) break;
        for (std::uint32_t i = 0; i < v; ++i) {
          put(compression == kRle8 ? data[at + i]
                                   : (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15));
        }
        // Literal pixels are padded to an even length: five 4-bit pixels take 3 bytes, and at
        // moves by 4.
        at += (bytes + 1) & ~std::size_t{1};
      }
    }
    // A stream that ends early still succeeds, with the rows decoded so far over the background.
    return out;
  }

  // Rows are padded to 4 bytes: 10 pixels of 24 bits need 30 bytes and take (240 + 31) / 32 * 4 =
  // 32.
  const std::uint64_t stride = (w * bits + 31) / 32 * 4;
  if (stride * h > data.size()) return fail(msg::kBmpDamaged);
  auto pixels = detail::try_allocate(*size);
  if (!pixels) return out_of_memory();
  out.pixels = std::move(*pixels);
  bool any_alpha = false;
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* row = &data[y * stride];
    std::uint8_t* to = &out.pixels[out_row(y) * w * 4];
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint8_t* px = to + x * 4;
      switch (bits) {
        case 1:
          // The leftmost pixel sits in the highest bit.
          colour_of((row[x / 8] >> (7 - x % 8)) & 1, px);
          break;
        case 4:
          colour_of(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15, px);
          break;
        case 8:
          colour_of(row[x], px);
          break;
        case 24:
          px[0] = row[x * 3 + 2], px[1] = row[x * 3 + 1], px[2] = row[x * 3], px[3] = 255;
          break;
        default: {
          const std::uint32_t p = bits == 16 ? le16(cos::BytesView(row, stride), x * 2)
                                             : le32(cos::BytesView(row, stride), x * 4);
          px[0] = channel(p, red), px[1] = channel(p, green), px[2] = channel(p, blue);
          px[3] = alpha != 0 ? channel(p, alpha) : 255;
          // Remembers whether the mask ever gave a nonzero alpha, which can be known only after
          // the last row.
          any_alpha = any_alpha || (alpha != 0 && px[3] != 0);
        }
      }
    }
  }
  // An alpha mask whose every value is 0 is unused, not a wholly
  // transparent picture.
  if (alpha != 0 && !any_alpha) {
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  }
  return out;
}

}  // namespace vexa::create
