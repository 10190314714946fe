// JBIG2 writers: segment layout and the generic-region form.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "filters/jbig2.hpp"
#include "filters/jbig2_detail.hpp"
#include "filters/mq.hpp"

namespace vexa::filters::jbig2 {

namespace {

// Most significant byte first, the order in which read32 in the decoder takes it back: 0x00000123
// is appended as 00 00 01 23.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

void write_segment(std::vector<std::uint8_t>& out, std::uint8_t page_association, std::uint32_t number,
                   std::uint8_t type, std::span<const ReferredSegment> referred, bool retain,
                   std::span<const std::uint8_t> data) {
  const std::size_t count = std::min<std::size_t>(referred.size(), 4);
  put32(out, number);
  // The mask keeps the type to six bits and leaves bit 6 clear, which tells a reader that the page
  // association takes one byte and not four.
  out.push_back(static_cast<std::uint8_t>(type & 0x3F));
  // The count sits in the top three bits, this segment's own retain bit is bit 0, and referred
  // segment i has bit i + 1. With two referred segments, the first of them retained, and retain
  // set, the byte is 0x40 | 0x01 | 0x02 = 0x43.
  std::uint8_t flags = static_cast<std::uint8_t>(count << 5);
  if (retain) {
    flags |= 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (referred[i].retain) {
      flags |= static_cast<std::uint8_t>(1u << (i + 1));
    }
  }
  out.push_back(flags);
  // Each reference takes one byte. A reader derives that width from this segment's own number and
  // expects one byte only while that number is at most 256.
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(referred[i].number);
  }
  out.push_back(page_association);
  put32(out, data.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// The result has a fixed length of 19 bytes, four 32-bit fields, one flag byte and a 16-bit
// striping field, which is also the least that survey_segment accepts for a page.
std::vector<std::uint8_t> page_information_data(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  out.reserve(19);
  put32(out, width);
  put32(out, height);
  // The two zeros are the horizontal and vertical resolution, where 0 means unknown.
  put32(out, 0);
  put32(out, 0);
  out.push_back(0x01);  // eventually lossless, default pixel 0, combination OR
  out.push_back(0);     // no striping
  out.push_back(0);
  return out;
}

// Appends the 17 bytes that every region segment starts with; x and y place the region's top left
// corner on the page.
void write_region_info(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                       std::uint32_t x, std::uint32_t y) {
  put32(out, width);
  put32(out, height);
  put32(out, x);
  put32(out, y);
  out.push_back(0);  // external combination operator OR
}

// Four signed (x, y) offsets from the pixel being coded: (3, -1), (-3, -1), (2, -2) and (-2, -2).
// They are the positions A1 to A4 that code_row_pixels has built into its context, so changing
// them here alone would make a decoder use other contexts than the encoder did.
void write_at_pixels(std::vector<std::uint8_t>& out) {
  static constexpr std::array<std::uint8_t, 8> kNominal = {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};
  out.insert(out.end(), kNominal.begin(), kNominal.end());
}

std::vector<std::uint8_t> generic_region_data(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                              std::uint32_t y, std::span<const std::uint8_t> coded) {
  std::vector<std::uint8_t> out;
  // 17 bytes of region information, one flag byte and eight bytes of adaptive pixel offsets come
  // before the coded data.
  out.reserve(26 + coded.size());
  write_region_info(out, width, height, x, y);
  out.push_back(0x08);  // arithmetic coding, template 0, typical prediction
  write_at_pixels(out);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

namespace detail {

std::vector<std::uint8_t> code_generic_rows(
    std::uint32_t width, std::uint32_t height,
    const std::function<void(std::uint32_t, std::uint8_t*)>& fill_row) {
  mq::Encoder encoder;
  std::vector<mq::State> states(kGenericStates, 0);
  // The 8 is kRowPad on both sides. The padding is never filled in, so pixels outside the bitmap
  // read as white.
  const std::size_t span = std::size_t{width} + 8;
  std::vector<std::uint8_t> storage(3 * span, 0);
  // Three row buffers rotate through these pointers. All start at zero, so the first row is coded
  // as if two white rows lay above it.
  std::uint8_t* current = storage.data();
  std::uint8_t* above = current + span;
  std::uint8_t* above2 = above + span;
  bool previous_ltp = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // After the rotation this buffer still holds the row from three steps back; clearing it lets
    // fill_row set just the black pixels.
    std::fill(current, current + span, 0);
    fill_row(y, current + kRowPad);
    // A row is typical when it equals the one above, and the coded bit says whether that state
    // changed since the last row. Two white rows, then two differing rows with ink, give the bits
    // 1, 0, 1, 0. Pixels are coded only for the rows that are not typical, since a decoder copies
    // the others.
    const bool ltp = std::memcmp(current, above, span) == 0;
    encoder.encode_bit(states[kSltpContext], ltp != previous_ltp);
    previous_ltp = ltp;
    if (!ltp) {
      code_row_pixels(encoder, states, current + kRowPad, above + kRowPad, above2 + kRowPad, width);
    }
    // The rotation also runs for a typical row, because the next row needs it as its context. The
    // oldest buffer becomes the next current one.
    std::uint8_t* reused = above2;
    above2 = above;
    above = current;
    current = reused;
  }
  return std::move(encoder).finish();
}

namespace {

// The context bits that the pixels of the row above (seven pixels, x - 3 at
// bit 6 to x + 3 at bit 0) and of the row two above (five pixels, x - 2 at
// bit 4 to x + 2 at bit 0) contribute; see code_row_pixels.
constexpr std::array<std::uint16_t, 128> kAboveBits = [] {
  std::array<std::uint16_t, 128> table{};
  for (unsigned u = 0; u < 128; ++u) {
    auto bit = [u](unsigned i) { return (u >> i) & 1u; };
    // Bit i of the index is the pixel at x + 3 - i. With only the pixel straight above set, u is
    // 0x08 and the entry is 1 << 6 = 0x40. kSltpContext is expressed in the same bit numbering, so
    // the two have to change together.
    table[u] = static_cast<std::uint16_t>(bit(5) << 4 | bit(4) << 5 | bit(3) << 6 | bit(2) << 7 |
                                          bit(1) << 8 | bit(0) << 12 | bit(6) << 13);
  }
  return table;
}();
constexpr std::array<std::uint16_t, 32> kTwoAboveBits = [] {
  std::array<std::uint16_t, 32> table{};
  for (unsigned v = 0; v < 32; ++v) {
    auto bit = [v](unsigned i) { return (v >> i) & 1u; };
    // Here bit i of the index is the pixel at x + 2 - i, so v = 0x04, the pixel two rows straight
    // up, gives 0x400. These bits overlap neither those of kAboveBits nor bits 0-3, which is why
    // the three parts can simply be ORed.
    table[v] =
        static_cast<std::uint16_t>(bit(3) << 9 | bit(2) << 10 | bit(1) << 11 | bit(0) << 14 | bit(4) << 15);
  }
  return table;
}();

}  // namespace

// The context of pixel x: bits 0-3 are the current row at x - 1 to x - 4;
// bits 4-8 the row above at x - 2 to x + 2, bit 12 at x + 3 (A1), bit 13 at
// x - 3 (A2); bits 9-11 the row two above at x - 1 to x + 1, bit 14 at x + 2
// (A3), bit 15 at x - 2 (A4). The three windows slide one pixel at a time.
void code_row_pixels(mq::Encoder& encoder, std::span<mq::State> states, const std::uint8_t* cur,
                     const std::uint8_t* up, const std::uint8_t* up2, std::uint32_t width) {
  unsigned left = 0;
  unsigned above = 0;
  // Both windows are loaded as they would stand at x = -1, since the main loop shifts before it
  // uses them. At x = 0 the shift pushes up[-4] out through the mask and brings in up[3]. These
  // reads rely on the padding to the left of pixel 0.
  for (int k = -4; k <= 2; ++k) {
    above |= static_cast<unsigned>(up[k]) << (2 - k);
  }
  unsigned two_above = 0;
  for (int k = -3; k <= 1; ++k) {
    two_above |= static_cast<unsigned>(up2[k]) << (1 - k);
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    // At the last pixel this reads up[width + 2], which lies in the right padding.
    above = ((above << 1) | up[x + 3]) & 0x7F;
    two_above = ((two_above << 1) | up2[x + 2]) & 0x1F;
    const unsigned context = left | kAboveBits[above] | kTwoAboveBits[two_above];
    const std::uint8_t pixel = cur[x];
    encoder.encode_bit(states[context], pixel != 0);
    // The pixel is merged in as a single bit, so fill_row has to store exactly 0 or 1; a larger
    // value would spill into the neighbouring context bits.
    left = ((left << 1) | pixel) & 0xF;
  }
}

}  // namespace detail

// Takes one byte per pixel, rows packed without gaps, and any nonzero byte is black.
std::vector<std::uint8_t> code_generic_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height) {
  return detail::code_generic_rows(width, height, [&](std::uint32_t y, std::uint8_t* row) {
    const std::size_t base = std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Pixels past the end of a short input count as white, and the value is reduced to the 0 or
      // 1 that the context needs.
      row[x] = base + x < pixels.size() && pixels[base + x] != 0 ? 1 : 0;
    }
  });
}

std::expected<void, Error> detail::check_encoding_input(std::span<const std::uint8_t> data,
                                                        std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width >= 65536 || height >= 65536 ||
      std::uint64_t{width} * height > kMaxPagePixels) {
    return std::unexpected(
        Error::unsupported(fmt::format("JBIG2 encoding of {} × {} samples", width, height)));
  }
  // Rows are padded to whole bytes: 10 rows of 17 samples need 10 * 3 = 30 bytes. Longer input is
  // accepted. The size test above keeps this product far from overflow.
  const std::uint64_t needed = std::uint64_t{height} * row_bytes(width);
  if (data.size() < needed) {
    return std::unexpected(Error::corrupt(
        kFilterName, fmt::format("{} bytes for {} rows of {} samples", data.size(), height, width)));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> encode_generic(std::span<const std::uint8_t> data,
                                                               std::uint32_t width, std::uint32_t height) {
  if (auto checked = detail::check_encoding_input(data, width, height); !checked) {
    return std::unexpected(checked.error());
  }
  const std::size_t stride = detail::row_bytes(width);
  const std::vector<std::uint8_t> coded =
      detail::code_generic_rows(width, height, [&](std::uint32_t y, std::uint8_t* row) {
        const std::uint8_t* packed = data.data() + std::size_t{y} * stride;
        // The leftmost pixel is the top bit of its byte, so x = 10 is bit 5 of packed[1]. Padding
        // bits after the last pixel are never read.
        for (std::uint32_t x = 0; x < width; ++x) {
          // A 0 bit is black in PDF and a 1 pixel is black in JBIG2.
          row[x] = ((packed[x >> 3] >> (7 - (x & 7))) & 1) ^ 1;
        }
      });
  std::vector<std::uint8_t> out;
  // The two segment headers take 11 bytes each and the fixed data 19 + 26, 67 in all, so 80 spares
  // a reallocation.
  out.reserve(coded.size() + 80);
  write_segment(out, 1, 0, kSegmentPageInformation, {}, false, page_information_data(width, height));
  write_segment(out, 1, 1, kSegmentImmediateLosslessGenericRegion, {}, false,
                generic_region_data(width, height, 0, 0, coded));
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> encode(std::span<const std::uint8_t> data,
                                                       std::uint32_t width, std::uint32_t height) {
  // This runs first because it checks the input, which the data.first call below depends on, and
  // because its result is the fallback for every later step.
  auto generic = encode_generic(data, width, height);
  if (!generic) {
    return generic;
  }
  const std::size_t stride = detail::row_bytes(width);
  const auto analysis = analyse_page(data.first(std::size_t{height} * stride), width);
  if (!analysis) {
    return generic;
  }
  std::optional<std::vector<std::uint8_t>> best;
  // Both thresholds are tried and the shorter output is kept; on a tie the first one, 1, stays.
  for (std::uint32_t min_uses : {1u, 2u}) {
    auto symbols = encode_page_symbols(*analysis, width, height, min_uses, nullptr);
    if (symbols && (!best || symbols->size() < best->size())) {
      best = std::move(symbols);
    }
  }
  // The symbol form has to be strictly smaller to win, so equal sizes give the generic form.
  if (best && best->size() < generic->size()) {
    return std::move(*best);
  }
  return generic;
}

}  // namespace vexa::filters::jbig2
