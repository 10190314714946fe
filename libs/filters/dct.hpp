// DCTDecode (baseline and progressive JPEG) decoding to the samples a PDF
// reader takes from the filter: grey, RGB or CMYK, eight bits, with the
// colour transform the data's Adobe marker or the stream's /ColorTransform
// asks for. Data whose transform readers would take differently is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "filters/error.hpp"

namespace vexa::filters::dct {

// The texts of DCTDecode's errors (kept here rather than beside the other
// filters' so that adding them does not rebuild every user of the error).
namespace msg {
inline constexpr std::string_view kFilter = "DCTDecode";
inline constexpr std::string_view kDamaged = "damaged JPEG data";
inline constexpr std::string_view kLayoutDiffers = "JPEG data whose size or components differ from the image's";
inline constexpr std::string_view kTransformUnclear = "DCTDecode data whose colour transform readers take differently";
inline constexpr std::string_view kTooLarge = "DCTDecode images of more than 67108864 pixels";
}  // namespace msg

// The most pixels decoded, and the most scans of progressive data read.
inline constexpr std::uint64_t kMaxPixels = 67'108'864;
inline constexpr int kMaxScans = 1'000;
// The most memory the decoder's own buffers take (coefficients of
// progressive data among them).
inline constexpr long kMaxDecoderMemory = 640L * 1024 * 1024;

struct Params {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1 (grey), 3 (RGB) or 4 (CMYK), as the image's colour space has.
  std::uint32_t components = 0;
  // /ColorTransform of /DecodeParms, when given.
  std::optional<std::int64_t> color_transform;
};

// The samples, rows of width * components bytes, top row first. The data's
// size and component count must be the ones asked for; data the decoder
// finds damaged, even where it could go on, is an error.
std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data, const Params& params);

}  // namespace vexa::filters::dct
