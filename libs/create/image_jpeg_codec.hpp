// Decoding a JPEG, turning it by its Exif orientation and encoding it
// again, through libjpeg. Internal to the creation module.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "cos/object.hpp"

namespace vexa::create {

// The density of a JFIF header: unit 1 dots per inch, 2 per centimetre.
struct JfifDensity {
  std::uint8_t unit = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

struct TranscodeRequest {
  // Exif orientation 1 to 8; 5 to 8 exchange width and height.
  int orientation = 1;
  // Written to the new JFIF header (exchanged for quarter turns).
  std::optional<JfifDensity> density;
  // The source's CMYK samples are stored inverted (it has an Adobe marker).
  // The new file always has one, so samples of other files are inverted.
  bool inverted_cmyk = false;
  // Embedded in the new file as APP2 chunks.
  std::optional<cos::Bytes> icc_profile;
};

// Grey stays grey, CMYK and YCCK become CMYK, anything else RGB; encoded as
// baseline JPEG at quality 92. Fails with the decoder's own text.
std::expected<cos::Bytes, std::string> transcode_jpeg(cos::BytesView bytes, const TranscodeRequest& request);

}  // namespace vexa::create
