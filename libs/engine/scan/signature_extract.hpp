// Lifting a hand-written signature out of a photo of paper: a frame around
// the ink is found on a small copy of the photo (turning a signature
// photographed sideways upright), then the ink inside the frame is measured
// at a working resolution and becomes a one-colour picture on a transparent
// background.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "engine/scan/signature_images.hpp"

namespace vexa::engine::signature_scan {

// A rectangle of photo pixels, origin top-left, y downwards.
struct FrameRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

enum class Turn : std::uint8_t { Counterclockwise, Clockwise };

// The frame around the ink found on a copy of the photo at most 1024
// pixels a side; none without ink.
std::optional<FrameRect> detect_frame(const Photo& photo);

// Replaces the photo by its copy turned a quarter turn; the rectangle moves
// with it.
FrameRect rotate_quarter(Photo& photo, Turn turn, const FrameRect& rect);

// The signature inside the frame, worked on at most `working_size` pixels
// on its longer side, with the ink sensitivity 0..100.
std::expected<SignatureImage, PhotoError> find_signature(const Photo& photo, const FrameRect& frame,
                                                         std::uint8_t sensitivity, std::uint32_t working_size);

// The RGB rectangle (clamped into the photo) reduced to at most `target`
// pixels on its longer side with a triangle filter.
struct Cut {
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0, height = 0;
};
Cut cut_and_reduce(const Photo& photo, const FrameRect& rect, std::uint32_t target);

// A frame clamped into a photo of this size: at least 1 x 1, inside.
FrameRect clamp_frame(const FrameRect& frame, std::uint32_t width, std::uint32_t height);

// Triangle-filter (linear) resampling of interleaved 8-bit samples.
std::vector<std::uint8_t> resize_linear(std::span<const std::uint8_t> pixels, std::uint32_t channels,
                                        std::uint32_t width, std::uint32_t height, std::uint32_t to_width,
                                        std::uint32_t to_height);

}  // namespace vexa::engine::signature_scan

namespace vexa::engine::fill_sign {

// Where to look for the signature in a photo: the detected frame, with the
// photo turned counterclockwise when the ink is more than twice as tall as
// wide, or a central frame when no ink shows. Never fails.
signature_scan::FrameRect capture(signature_scan::Photo& photo);

}  // namespace vexa::engine::fill_sign
