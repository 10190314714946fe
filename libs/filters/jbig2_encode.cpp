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
  out.push_back(static_cast<std::uint8_t>(type & 0x3F));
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
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(referred[i].number);
  }
  out.push_back(page_association);
  put32(out, data.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> page_information_data(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  out.reserve(19);
  put32(out, width);
  put32(out, height);
  put32(out, 0);
  put32(out, 0);
  out.push_back(0x01);  // eventually lossless, default pixel 0, combination OR
  out.push_back(0);     // no striping
  out.push_back(0);
  return out;
}

void write_region_info(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                       std::uint32_t x, std::uint32_t y) {
  put32(out, width);
  put32(out, height);
  put32(out, x);
  put32(out, y);
  out.push_back(0);  // external combination operator OR
}

void write_at_pixels(std::vector<std::uint8_t>& out) {
  static constexpr std::array<std::uint8_t, 8> kNominal = {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};
  out.insert(out.end(), kNominal.begin(), kNominal.end());
}

std::vector<std::uint8_t> generic_region_data(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                              std::uint32_t y, std::span<const std::uint8_t> coded) {
  std::vector<std::uint8_t> out;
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
  const std::size_t span = std::size_t{width} + 8;
  std::vector<std::uint8_t> storage(3 * span, 0);
  std::uint8_t* current = storage.data();
  std::uint8_t* above = current + span;
  std::uint8_t* above2 = above + span;
  bool previous_ltp = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(current, current + span, 0);
    fill_row(y, current + kRowPad);
    const bool ltp = std::memcmp(current, above, span) == 0;
    encoder.encode_bit(states[kSltpContext], ltp != previous_ltp);
    previous_ltp = ltp;
    if (!ltp) {
      code_row_pixels(encoder, states, current + kRowPad, above + kRowPad, above2 + kRowPad, width);
    }
    std::uint8_t* reused = above2;
    above2 = above;
    above = current;
    current = reused;
  }
  return std::move(encoder).finish();
}

void code_row_pixels(mq::Encoder& encoder, std::span<mq::State> states, const std::uint8_t* cur,
                     const std::uint8_t* up, const std::uint8_t* up2, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::ptrdiff_t x = i;
    const unsigned context = cur[x - 1] | cur[x - 2] << 1 | cur[x - 3] << 2 | cur[x - 4] << 3 |
                             up[x - 2] << 4 | up[x - 1] << 5 | up[x] << 6 | up[x + 1] << 7 | up[x + 2] << 8 |
                             up2[x - 1] << 9 | up2[x] << 10 | up2[x + 1] << 11 | up[x + 3] << 12 |
                             up[x - 3] << 13 | up2[x + 2] << 14 | up2[x - 2] << 15;
    encoder.encode_bit(states[context], cur[x] != 0);
  }
}

}  // namespace detail

std::vector<std::uint8_t> code_generic_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height) {
  return detail::code_generic_rows(width, height, [&](std::uint32_t y, std::uint8_t* row) {
    const std::size_t base = std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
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
        for (std::uint32_t x = 0; x < width; ++x) {
          // A 0 bit is black in PDF and a 1 pixel is black in JBIG2.
          row[x] = ((packed[x >> 3] >> (7 - (x & 7))) & 1) ^ 1;
        }
      });
  std::vector<std::uint8_t> out;
  out.reserve(coded.size() + 80);
  write_segment(out, 1, 0, kSegmentPageInformation, {}, false, page_information_data(width, height));
  write_segment(out, 1, 1, kSegmentImmediateLosslessGenericRegion, {}, false,
                generic_region_data(width, height, 0, 0, coded));
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> encode(std::span<const std::uint8_t> data,
                                                       std::uint32_t width, std::uint32_t height) {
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
  for (std::uint32_t min_uses : {1u, 2u}) {
    auto symbols = encode_page_symbols(*analysis, width, height, min_uses, nullptr);
    if (symbols && (!best || symbols->size() < best->size())) {
      best = std::move(symbols);
    }
  }
  if (best && best->size() < generic->size()) {
    return std::move(*best);
  }
  return generic;
}

}  // namespace vexa::filters::jbig2
