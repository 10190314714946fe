// Pieces shared by the JBIG2 writers, and the decoder with a memory cap of
// the caller's choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "filters/error.hpp"
#include "filters/mq.hpp"

namespace vexa::filters::jbig2::detail {

inline constexpr std::size_t kGenericStates = 65536;
// The neighbourhood in which typical prediction codes its SLTP bit.
inline constexpr std::size_t kSltpContext = 0xC935;
// Row buffers hold one byte per pixel with four zero pixels on either side,
// so that every neighbour of the template can be read without checks.
inline constexpr std::size_t kRowPad = 4;

inline std::size_t row_bytes(std::uint32_t width) { return (std::size_t{width} + 7) / 8; }

// Codes `width` pixels of one row with the template-0 context; each pointer
// addresses pixel 0 of a padded row buffer.
void code_row_pixels(mq::Encoder& encoder, std::span<mq::State> states, const std::uint8_t* cur,
                     const std::uint8_t* up, const std::uint8_t* up2, std::uint32_t width);

// A template-0 generic region with typical prediction; fill_row(y, row) puts
// the pixels of row y (1 = black) at row[0] to row[width - 1].
std::vector<std::uint8_t> code_generic_rows(
    std::uint32_t width, std::uint32_t height,
    const std::function<void(std::uint32_t, std::uint8_t*)>& fill_row);

// The size and length checks of every encoder input.
std::expected<void, Error> check_encoding_input(std::span<const std::uint8_t> data, std::uint32_t width,
                                                std::uint32_t height);

// jbig2::decode with the most bytes the library may hold at once; without a
// cap, four times the page plus 64 MiB for dictionaries and regions.
std::expected<std::vector<std::uint8_t>, Error> decode_with_memory_cap(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> globals,
    std::uint32_t width, std::uint32_t height, std::uint64_t limit, std::uint64_t& budget,
    std::optional<std::size_t> memory_cap);

}  // namespace vexa::filters::jbig2::detail
