// Reading images back for pixel editing and writing them again. The checks
// run in a fixed order so that an image always gets the same reason, the
// first that applies; the samples come from the same decoders the
// optimiser uses, and the new stream keeps every key of the old dictionary
// except the encoding's own.
#include "optimize/readback.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>

#include "optimize/images.hpp"
#include "optimize/internal.hpp"

namespace vexa::optimize {
namespace {

using internal::checked_add;
using internal::checked_mul;

// Image sizes are below 2^32.
constexpr std::int64_t kSizeEnd = std::int64_t{1} << 32;

// The texts of the refusals, in the order of their kinds.
constexpr std::array<std::string_view, 8> kRefusalTexts = {
    "it is a stencil mask, not a picture",
    "its colour space is not grey or RGB (CMYK, indexed and special colours are not supported yet)",
    "it has {} bits per sample (8, and 1 for black and white, are supported)",
    "its decode array remaps the samples",
    "it is compressed in a format VEXA cannot read back yet (JPEG 2000, JBIG2 or CCITT fax)",
    "its JPEG colour transform is ambiguous, so readers may disagree about its colours",
    "it is larger than 80 million pixels",
    "its data could not be decoded, or is shorter than its size says",
};

// A resolved Integer or finite integral Real from 0 to below 2^32.
std::optional<std::uint32_t> resolved_size(const cos::Document& document, const cos::Dictionary& image,
                                           std::string_view key) {
  // The range check comes before the narrowing cast, so a value of 2^32 or more gives none instead
  // of wrapping. Zero passes here, and the caller has to reject it.
  const cos::Object* value = image.get(key);
  if (value == nullptr) return std::nullopt;
  const auto v = document.resolve(*value)->as_integral();
  if (!v || *v < 0 || *v >= kSizeEnd) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Sets a size key to the record's value unless it already says so, so that
// the new stream always describes its own data.
void keep_size(cos::Dictionary& dict, std::string_view key, std::uint32_t value) {
  // When no integer can be read under the key, it is written as well, so the new dictionary ends
  // up with a usable size even if the old one had none.
  const auto stored = dict.get_integer(key);
  if (stored && *stored == value) return;
  dict.set(std::string(key), cos::Object::integer(value));
}

}  // namespace

std::string ReadBackRefusal::fmt() const {
  // The kind's numeric value is the index into kRefusalTexts, so the enum and the table must keep
  // the same order and length.
  const std::string_view text = kRefusalTexts[static_cast<std::size_t>(kind_)];
  // Only this text has a placeholder. It is picked at run time, so fmt cannot check it while
  // compiling and needs the runtime wrapper.
  if (kind_ == Kind::BitsPerSample) return fmt::format(fmt::runtime(text), bits_);
  return std::string(text);
}

std::expected<ReadBackImage, ReadBackRefusal> read_back_image(const cos::Document& document,
                                                              const cos::Stream& image, WorkBudget& budget) {
  using Kind = ReadBackRefusal::Kind;
  const cos::Dictionary& dict = image.dict;
  if (const cos::Object* mask = dict.get("ImageMask")) {
    if (document.resolve(*mask)->as_bool() == true) return std::unexpected(Kind::StencilMask);
  }
  const FilterKind kind = filter_kind(dict);
  // Tested before the colour space because a JPEG 2000 image may leave /ColorSpace out. The other
  // way round, it would be refused for its colours and not for its compression.
  if (kind == FilterKind::Unsupported) return std::unexpected(Kind::Compression);
  const cos::Object* colour_space = dict.get("ColorSpace");
  const auto n = colour_space != nullptr ? colour_components(document, *colour_space) : std::nullopt;
  if (!n) return std::unexpected(Kind::ColourSpace);

  const cos::Object* bits_value = dict.get("BitsPerComponent");
  const auto bits = bits_value != nullptr ? document.resolve(*bits_value)->as_integral() : std::nullopt;
  // A missing or non-integral count is reported as 0 bits.
  if (!bits) return std::unexpected(ReadBackRefusal::bits_per_sample(0));
  // One bit is accepted for grey only. A 1-bit RGB image falls through to the refusal below, which
  // then names 1 bit.
  const bool one_bit = *bits == 1 && *n == 1;
  // A negative count is no count at all.
  if (!one_bit && *bits != 8) return std::unexpected(ReadBackRefusal::bits_per_sample(*bits < 0 ? 0 : *bits));

  const std::uint32_t width = resolved_size(document, dict, "Width").value_or(0);
  const auto height = resolved_size(document, dict, "Height");
  if (!height || width == 0 || *height == 0) return std::unexpected(Kind::Undecodable);
  // Widened to 64 bits before multiplying, since two sizes below 2^32 can overflow 32 bits.
  // Exactly kMaxDecodedPixels still passes.
  if (std::uint64_t{width} * *height > kMaxDecodedPixels) return std::unexpected(Kind::TooLarge);

  const cos::Object* decode = dict.get("Decode");
  if (one_bit) {
    // JPEG data decodes to 8-bit samples, so it cannot be the packed bits that the dictionary
    // claims.
    if (kind == FilterKind::Dct) return std::unexpected(Kind::Undecodable);
    bool inverted = false;
    // A 1-bit image may have two decode arrays, the identity and [1 0]. The second is remembered
    // in `inverted` so that write_back_image can pack the bits the same way round.
    if (decode != nullptr && !is_identity_decode(document, *decode, 1)) {
      if (!is_inverted_decode(document, *decode)) return std::unexpected(Kind::DecodeArray);
      inverted = true;
    }
    auto samples = decode_one_bit(document, image, width, *height, inverted, budget);
    if (!samples) return std::unexpected(Kind::Undecodable);
    return ReadBackImage{std::move(*samples), 1, width, *height, false, true, inverted};
  }

  if (decode != nullptr && !is_identity_decode(document, *decode, *n))
    return std::unexpected(Kind::DecodeArray);
  // The colour transform only matters with three components. A grey JPEG skips the test.
  if (kind == FilterKind::Dct && *n == 3 &&
      jpeg_colour_transform(document, image) == ColourTransform::Ambiguous)
    return std::unexpected(Kind::JpegTransform);
  auto samples = decode_samples(document, image, *n, budget);
  if (!samples) return std::unexpected(Kind::Undecodable);
  return ReadBackImage{std::move(*samples), *n, width, *height, kind == FilterKind::Dct, false, false};
}

std::optional<cos::Bytes> decode_one_bit(const cos::Document& document, const cos::Stream& image,
                                         std::uint32_t width, std::uint32_t height, bool inverted,
                                         WorkBudget& budget) {
  // Repeats the caller's size checks because the header also offers this function by itself, and
  // the buffer below is sized from these numbers.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxDecodedPixels) return std::nullopt;
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes, the last 6 bits unused.
  const std::uint64_t row_bytes = (std::uint64_t{width} + 7) / 8;
  const std::uint64_t needed = row_bytes * height;
  const auto sum = checked_add(needed, height);
  const auto tripled = sum ? checked_mul(*sum, 3) : std::nullopt;
  // The decode limit is three times the packed data plus one byte per row, plus 4096. For 10 × 4
  // pixels that is (8 + 4) × 3 + 4096 = 4132 bytes, against 8 needed.
  const auto limit = tripled ? checked_add(*tripled, 4096) : std::nullopt;
  if (!limit) return std::nullopt;
  auto packed = document.decode_stream_partial(budget, image, *limit);
  // Data that is too short is refused because the loop reads row_bytes for each row. Surplus bytes
  // are ignored.
  if (!packed || packed->size() < needed) return std::nullopt;

  cos::Bytes out(std::size_t{width} * height);
  const std::uint8_t set = inverted ? 0 : 255;
  const std::uint8_t clear = inverted ? 255 : 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = packed->data() + std::size_t{y} * row_bytes;
    std::uint8_t* dst = out.data() + std::size_t{y} * width;
    // The leftmost pixel is the highest bit. Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? set : clear;
  }
  return out;
}

bool is_inverted_decode(const cos::Document& document, const cos::Object& decode) {
  // The resolved object is held in a local because `items` points into it.
  const cos::ObjectPtr value = document.resolve(decode);
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->size() != 2) return false;
  const auto first = document.resolve((*items)[0])->as_number();
  const auto second = document.resolve((*items)[1])->as_number();
  // An item that is not a number compares unequal, so no separate test is needed.
  return first == 1.0 && second == 0.0;
}

std::optional<cos::Stream> write_back_image(const cos::Dictionary& image, const ReadBackImage& samples,
                                            std::uint8_t quality) {
  if (samples.components != 1 && samples.components != 3) return std::nullopt;
  // The packing loop and the encoder index by width and height, so the buffer has to match them
  // exactly.
  if (samples.samples.size() != std::uint64_t{samples.width} * samples.height * samples.components)
    return std::nullopt;
  // An empty buffer with a zero size would pass the length check above, hence the separate test.
  if (samples.width == 0 || samples.height == 0) return std::nullopt;
  if (samples.one_bit && samples.components != 1) return std::nullopt;

  cos::Dictionary dict = image;
  // These keys describe the old encoded data and would misdescribe the new. /Filter is set again
  // to suit whichever encoding is written.
  for (std::string_view key : {"Filter", "DecodeParms", "Length", "DL"}) dict.remove(key);
  keep_size(dict, "Width", samples.width);
  keep_size(dict, "Height", samples.height);

  if (samples.one_bit) {
    dict.set("BitsPerComponent", cos::Object::integer(1));
    const std::size_t row_bytes = (std::size_t{samples.width} + 7) / 8;
    cos::Bytes packed(row_bytes * samples.height, 0);
    for (std::uint32_t y = 0; y < samples.height; ++y) {
      const std::uint8_t* row = samples.samples.data() + std::size_t{y} * samples.width;
      std::uint8_t* bits = packed.data() + std::size_t{y} * row_bytes;
      for (std::uint32_t x = 0; x < samples.width; ++x) {
        // Edited samples may hold any value, so 128 and above counts as white. Without inversion
        // 200 sets the bit; with it 200 leaves the bit 0, which decode_one_bit reads back as 255.
        // The buffer starts zeroed, so only set bits are written.
        if ((row[x] >= 128) != samples.inverted) bits[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
    return cos::Stream::flate(std::move(dict), packed);
  }

  dict.set("BitsPerComponent", cos::Object::integer(8));
  if (!samples.from_jpeg) return cos::Stream::flate(std::move(dict), samples.samples);
  auto encoded = encode_jpeg(samples.samples, samples.components, samples.width, samples.height, quality);
  if (!encoded) return std::nullopt;
  // The encoder's output is already compressed, so the filter is named here and the bytes are
  // stored by create, not passed through flate.
  dict.set("Filter", cos::Object::name("DCTDecode"));
  return cos::Stream::create(std::move(dict), std::move(*encoded));
}

}  // namespace vexa::optimize
