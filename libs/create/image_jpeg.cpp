// JPEG files become images without being decoded: their bytes are stored as
// they are under DCTDecode, and the dictionary is built from a walk over
// their segments (size, components, resolution, the Adobe marker of
// inverted CMYK data, an ICC profile split over APP2 segments). Files that
// a PDF reader need not handle as they are (anything but baseline or
// progressive 8-bit data) and files whose Exif orientation is not upright
// are decoded, turned as recorded and encoded again as baseline JPEG in
// their own colour space, keeping their ICC profile and CMYK data.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_jpeg_codec.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace msg = image_messages;
using detail::be16;

namespace {

// More extended-XMP segments than this and the orientation is not looked
// at: such a file is made to cost work, not to be turned.
constexpr std::size_t kMaxExtendedXmpSegments = 1024;
// The orientation step decodes at most this many pixels.
constexpr std::uint64_t kMaxReorientPixels = 67'108'864;

constexpr std::string_view kExtendedXmpSignature = "http://ns.adobe.com/xmp/extension/";

bool payload_starts(cos::BytesView payload, std::string_view text, bool with_zero) {
  const std::size_t need = text.size() + (with_zero ? 1 : 0);
  return payload.size() >= need && std::memcmp(payload.data(), text.data(), text.size()) == 0 &&
         (!with_zero || payload[text.size()] == 0);
}

// The Exif orientation (1 to 8) in an APP1 payload, or 1.
int exif_orientation(cos::BytesView payload) {
  if (!payload_starts(payload, "Exif", true) || payload.size() < 14) return 1;
  const cos::BytesView tiff = payload.subspan(6);
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) { return little ? detail::le16(tiff, at) : be16(tiff, at); };
  const auto u32 = [&](std::size_t at) { return little ? detail::le32(tiff, at) : detail::be32(tiff, at); };
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const std::uint16_t entries = u16(ifd);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = ifd + 2 + i * 12;
    if (at + 12 > tiff.size()) break;
    if (u16(at) != 0x0112) continue;
    const int value = u16(at + 2) == 3 ? u16(at + 8) : 1;  // a SHORT
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// What the segment walk learns of a JPEG.
struct JpegFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  int precision = 0;
  std::uint8_t frame_marker = 0;
  bool frame = false;
  bool adobe = false;
  double dpi_x = 72;
  double dpi_y = 72;
  // The JFIF density as stored, for the header of a re-encoded file.
  std::optional<JfifDensity> density;
  std::vector<IccChunk> icc;
  int orientation = 1;
  bool exif_seen = false;
  std::size_t extended_xmp = 0;
};

bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

std::expected<JpegFacts, std::string_view> walk_segments(cos::BytesView b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::unexpected(msg::kNotJpeg);
  JpegFacts facts;
  std::size_t at = 2;
  while (at < b.size()) {
    while (at < b.size() && b[at] != 0xFF) ++at;
    if (at >= b.size()) break;
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at >= b.size()) return std::unexpected(msg::kJpegMarker);
    const std::uint8_t m = b[at++];
    if (m == 0xD9 || m == 0xDA) break;
    if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (b.size() - at < 2) return std::unexpected(msg::kJpegSegmentLength);
    const std::size_t length = be16(b, at);
    if (length < 2) return std::unexpected(msg::kJpegInvalidLength);
    if (length > b.size() - at) return std::unexpected(msg::kJpegSegment);
    const cos::BytesView payload = b.subspan(at + 2, length - 2);
    at += length;
    if (m == 0xE0 && payload.size() >= 12 && payload_starts(payload, "JFIF", true)) {
      const std::uint8_t unit = payload[7];
      const std::uint16_t h = be16(payload, 8), v = be16(payload, 10);
      if (unit == 1 || unit == 2) facts.density = JfifDensity{unit, h, v};
      if (h > 0 && v > 0 && (unit == 1 || unit == 2)) {
        const double scale = unit == 2 ? 2.54 : 1.0;
        facts.dpi_x = h * scale;
        facts.dpi_y = v * scale;
      }
    } else if (m == 0xE1) {
      if (!facts.exif_seen && payload_starts(payload, "Exif", true)) {
        facts.exif_seen = true;
        facts.orientation = exif_orientation(payload);
      } else if (payload_starts(payload, kExtendedXmpSignature, true)) {
        ++facts.extended_xmp;
      }
    } else if (m == 0xE2 && payload_starts(payload, "ICC_PROFILE", true) && payload.size() >= 14) {
      facts.icc.push_back({payload[12], payload[13], cos::Bytes(payload.begin() + 14, payload.end())});
    } else if (m == 0xEE && payload.size() >= 5 && payload_starts(payload, "Adobe", false)) {
      facts.adobe = true;
    } else if (is_frame_marker(m) && !facts.frame) {
      if (payload.size() < 6) return std::unexpected(msg::kJpegFrame);
      facts.frame = true;
      facts.frame_marker = m;
      facts.precision = payload[0];
      facts.height = be16(payload, 1);
      facts.width = be16(payload, 3);
      facts.components = payload[5];
    }
  }
  return facts;
}

// The image record of JPEG bytes the walk has read.
std::expected<DecodedImage, std::string> jpeg_record(cos::BytesView bytes, const JpegFacts& facts) {
  if (!facts.frame || facts.width == 0 || facts.height == 0)
    return std::unexpected(std::string(msg::kJpegNoSize));
  if (facts.components != 1 && facts.components != 3 && facts.components != 4) {
    return std::unexpected(fmt::format(fmt::runtime(msg::kJpegComponents), facts.components));
  }
  DecodedImage image;
  if (facts.components == 4 && facts.adobe) {
    cos::Array decode;
    for (int i = 0; i < 4; ++i) {
      decode.push_back(cos::Object::integer(1));
      decode.push_back(cos::Object::integer(0));
    }
    image.dictionary.set("Decode", cos::Object::array(std::move(decode)));
  }
  image.dictionary.set("ColorSpace", cos::Object::name(detail::device_space(facts.components)));
  image.dictionary.set("BitsPerComponent", cos::Object::integer(8));
  image.dictionary.set("Filter", cos::Object::name("DCTDecode"));
  image.data.assign(bytes.begin(), bytes.end());
  image.icc_profile = assemble_icc_chunks(facts.icc);
  image.width = facts.width;
  image.height = facts.height;
  image.dpi_x = facts.dpi_x;
  image.dpi_y = facts.dpi_y;
  image.encoded = true;
  return image;
}

// Baseline (SOF0) or progressive (SOF2) Huffman-coded 8-bit data: what
// every DCTDecode filter reads.
bool stored_as_is(const JpegFacts& facts) {
  return (facts.frame_marker == 0xC0 || facts.frame_marker == 0xC2) && facts.precision == 8;
}

bool quarter_turn(int orientation) { return orientation >= 5; }

}  // namespace

std::optional<cos::Bytes> assemble_icc_chunks(const std::vector<IccChunk>& chunks) {
  if (chunks.empty()) return std::nullopt;
  const std::uint8_t expected = chunks.front().count;
  if (chunks.size() != expected) return std::nullopt;
  std::vector<const IccChunk*> ordered;
  for (const auto& c : chunks) ordered.push_back(&c);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const IccChunk* a, const IccChunk* b) { return a->sequence < b->sequence; });
  cos::Bytes profile;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i]->sequence != i + 1 || ordered[i]->count != expected) return std::nullopt;
    profile.insert(profile.end(), ordered[i]->bytes.begin(), ordered[i]->bytes.end());
  }
  return profile;
}

std::expected<DecodedImage, CreateError> decode_jpeg(std::string_view name, cos::BytesView bytes) {
  auto facts = walk_segments(bytes);
  if (!facts) return std::unexpected(file_error(name, facts.error()));
  auto as_is = jpeg_record(bytes, *facts);
  if (!as_is) return std::unexpected(file_error(name, as_is.error()));

  const int orientation = facts->extended_xmp > kMaxExtendedXmpSegments ? 1 : facts->orientation;
  const bool keep = stored_as_is(*facts);
  if (keep && orientation == 1) return std::move(*as_is);

  if (std::uint64_t{facts->width} * facts->height > kMaxReorientPixels) {
    if (keep) return std::move(*as_is);
    return std::unexpected(file_error(name, msg::kTooLarge));
  }
  TranscodeRequest request;
  request.orientation = orientation;
  request.density = facts->density;
  request.inverted_cmyk = facts->adobe;
  request.icc_profile = as_is->icc_profile;
  auto transcoded = transcode_jpeg(bytes, request);
  if (!transcoded) {
    // Turning is a courtesy; data a reader can take keeps its own bytes.
    if (keep) return std::move(*as_is);
    return std::unexpected(
        file_error(name, fmt::format(fmt::runtime(msg::kJpegUndecodable), transcoded.error())));
  }
  auto new_facts = walk_segments(*transcoded);
  std::expected<DecodedImage, std::string> record =
      new_facts ? jpeg_record(*transcoded, *new_facts) : std::unexpected(std::string(new_facts.error()));
  if (!record) {
    if (keep) return std::move(*as_is);
    return std::unexpected(file_error(name, record.error()));
  }
  // The resolution and profile of the file it came from, turned with it.
  record->dpi_x = quarter_turn(orientation) ? as_is->dpi_y : as_is->dpi_x;
  record->dpi_y = quarter_turn(orientation) ? as_is->dpi_x : as_is->dpi_y;
  record->icc_profile = std::move(as_is->icc_profile);
  return std::move(*record);
}

}  // namespace vexa::create
