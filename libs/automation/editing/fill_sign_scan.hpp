// Signatures photographed on paper: the ink is picked out of the photo and
// everything around it (paper, shadows, lines of a form) is made
// transparent, giving a picture that Fill & Sign places like a signature
// image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"

namespace vexa::automation::comments {

// The longest side of a scanned signature; larger finds are scaled down.
inline constexpr std::uint32_t MAX_SCAN_SIDE = 2400;

// The refusal when the photo shows no ink.
inline constexpr std::string_view NO_SIGNATURE =
    "No signature was found in the frame. Move the frame over the signature or raise the ink sensitivity.";

struct ScannedSignature {
  // A PNG of the ink on a transparent ground.
  cos::SharedBuffer png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Finds the signature in a PNG or JPEG photo (already checked against the
// size limits). `sensitivity` (0..100) says how faint ink may be: higher
// picks up fainter strokes. Refusals are messages for the caller.
std::expected<ScannedSignature, std::string> scan_signature(std::string_view bytes, int sensitivity);

// A PNG or JPEG picture (already checked against the size limits) of more
// than `max_pixels` pixels scaled down to at most that many, keeping its
// proportions and transparency, as a PNG; none when it is small enough.
std::expected<std::optional<ScannedSignature>, std::string> shrink_picture(std::string_view bytes,
                                                                           std::uint64_t max_pixels);

// The ink of a gray plane (0 black .. 255 white, `width` x `height`) as an
// opacity plane of the same size: the paper level is estimated block by
// block, so that shadows and uneven light stay paper, and a pixel counts as
// ink in proportion to how much darker than its paper it is.
std::vector<std::uint8_t> ink_plane(std::span<const std::uint8_t> gray, std::uint32_t width,
                                    std::uint32_t height, int sensitivity);

}  // namespace vexa::automation::comments
