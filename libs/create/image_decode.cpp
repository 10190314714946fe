// Recognising image files by their content and handing each to its
// decoder; the pieces all decoders share.
#include "create/image_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>

#include "create/image_codecs.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace msg = image_messages;

namespace detail {

// Tells the kind of an image file from its leading bytes and passes it to the matching decoder,
// returning all images at once or handing them to a sink. TIFF is split off first, as the one kind
// that takes the page limit; the others go through decode_single and give one image. BMP and GIF
// are decoded to RGBA here, then split_rgba and image_from_rgba reduce that to grey or RGB samples
// with an optional soft mask. The size, allocation and dictionary helpers are shared with the
// individual decoders.
std::optional<std::uint64_t> checked_image_bytes(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel, std::uint64_t cap) {
  std::uint64_t pixels = 0;
  std::uint64_t total = 0;
  // Each product is checked by itself, because a wrapped one could look small: 2^32 by 2^32 pixels
  // would come out as 0 and pass the cap.
  if (__builtin_mul_overflow(width, height, &pixels) ||
      __builtin_mul_overflow(pixels, bytes_per_pixel, &total) || total > cap) {
    return std::nullopt;
  }
  return total;
}

std::string over_byte_cap_message(std::uint64_t cap) {
  // The shift turns bytes into whole MiB, rounded down.
  return fmt::format(fmt::runtime(msg::kOverByteCap), cap >> 20);
}

std::optional<cos::Bytes> try_allocate(std::size_t size) {
  cos::Bytes out;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    // Raised when memory runs out, while length_error means the size is beyond what the container
    // can ever hold; callers get the same empty result for both.
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  return out;
}

std::string_view device_space(int components) {
  switch (components) {
    case 1:
      return "DeviceGray";
    case 4:
      return "DeviceCMYK";
    // Covers 3, and also any count other than 1 or 4.
    default:
      return "DeviceRGB";
  }
}

cos::Dictionary sample_dictionary(std::string_view colour_space, int bits) {
  cos::Dictionary d;
  d.set("ColorSpace", cos::Object::name(colour_space));
  d.set("BitsPerComponent", cos::Object::integer(bits));
  return d;
}

}  // namespace detail

namespace {

bool starts_with(cos::BytesView bytes, std::initializer_list<std::uint8_t> prefix) {
  // The length test comes first, so that equal never reads past a short file.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The first byte alone is also a plain line feed, so the next three must hold accepted values as
// well before the file counts as PCX.
bool is_pcx(cos::BytesView b) {
  if (b.size() < 4 || b[0] != 0x0A) return false;
  const std::uint8_t version = b[1];
  return (version == 0 || (version >= 2 && version <= 5)) && b[2] == 1 && (b[3] == 1 || b[3] == 8);
}

// Wraps a single result in a vector, to match what the TIFF decoder returns, and passes an error
// on unchanged.
std::expected<std::vector<DecodedImage>, CreateError> one(std::expected<DecodedImage, CreateError> image) {
  if (!image) return std::unexpected(std::move(image.error()));
  std::vector<DecodedImage> out;
  out.push_back(std::move(*image));
  return out;
}

}  // namespace

CreateError file_error(std::string_view name, std::string_view message) {
  return CreateError::context(std::string(name), std::string(message));
}

// Expects one alpha byte per pixel, in the same row order as the picture. The bytes are copied, so
// the result doesn't depend on the caller's buffer.
std::pair<cos::Dictionary, cos::Bytes> soft_mask_image(cos::BytesView alpha, std::uint32_t width,
                                                       std::uint32_t height) {
  cos::Dictionary d;
  d.set("Type", cos::Object::name("XObject"));
  d.set("Subtype", cos::Object::name("Image"));
  d.set("Width", cos::Object::integer(width));
  d.set("Height", cos::Object::integer(height));
  d.set("ColorSpace", cos::Object::name("DeviceGray"));
  d.set("BitsPerComponent", cos::Object::integer(8));
  return {std::move(d), cos::Bytes(alpha.begin(), alpha.end())};
}

// Runs over the pixels twice: first to learn whether all are grey and all opaque, then to copy
// just the channels needed. Pixels (10,10,10,255) and (20,20,20,0) give one component with colour
// {10, 20} and alpha {255, 0}.
PixelSamples split_rgba(cos::BytesView rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = rgba.size() / 4;
  bool grey = true;
  bool opaque = true;
  // Stops as soon as both guesses are disproved, since later pixels can't change the outcome.
  for (std::size_t i = 0; i < pixels && (grey || opaque); ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    grey = grey && p[0] == p[1] && p[1] == p[2];
    opaque = opaque && p[3] == 255;
  }
  PixelSamples out;
  out.components = grey ? 1 : 3;
  out.width = width;
  out.height = height;
  out.colour.resize(pixels * out.components);
  // Alpha stays unset for an opaque picture, and image_from_rgba then makes no soft mask.
  if (!opaque) out.alpha.emplace(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    if (grey) {
      out.colour[i] = p[0];
    } else {
      std::copy(p, p + 3, &out.colour[i * 3]);
    }
    if (!opaque) (*out.alpha)[i] = p[3];
  }
  return out;
}

DecodedImage image_from_rgba(cos::BytesView rgba, std::uint32_t width, std::uint32_t height, double dpi_x,
                             double dpi_y) {
  PixelSamples samples = split_rgba(rgba, width, height);
  DecodedImage image;
  image.data = std::move(samples.colour);
  image.dictionary = detail::sample_dictionary(detail::device_space(samples.components), 8);
  if (samples.alpha) image.soft_mask = soft_mask_image(*samples.alpha, width, height);
  image.width = width;
  image.height = height;
  image.dpi_x = dpi_x;
  image.dpi_y = dpi_y;
  return image;
}

std::expected<DecodedImage, CreateError> decode_with_image_decoder(std::string_view name,
                                                                   cos::BytesView bytes,
                                                                   ImageDecoderKind kind) {
  std::expected<Rgba, PixelError> rgba;
  if (kind == ImageDecoderKind::Gif) {
    // The logical screen bounds what the first frame may cover.
    constexpr std::uint64_t kMaxGifScreenPixels = 4096 * 4096;
    // Checked before decoding, so an oversized screen costs nothing: 5000 by 4000 is 20,000,000
    // pixels, over the 16,777,216 allowed. The 64-bit product matters, as two 16-bit sides can
    // exceed an int. A file too short for these fields is left to the decoder.
    if (bytes.size() >= 10 &&
        std::uint64_t{detail::le16(bytes, 6)} * detail::le16(bytes, 8) > kMaxGifScreenPixels) {
      return std::unexpected(file_error(name, msg::kGifScreen));
    }
    // A screen of zero size takes the frame's size, under the same bound.
    rgba = decode_gif_rgba(bytes, kMaxGifScreenPixels * 4);
    // Going over the byte limit here is the same screen bound met later, so it gets the same
    // message.
    if (!rgba && rgba.error().kind == PixelFailure::OverLimit) {
      return std::unexpected(file_error(name, msg::kGifScreen));
    }
  } else {
    // The repaired copy is a temporary that lives until this statement ends, long enough for the
    // decoder, whose result owns its pixels.
    rgba = decode_bmp_rgba(bmp_header(bytes), kMaxImageBytes);
  }
  if (!rgba) return std::unexpected(file_error(name, rgba.error().text));
  // Both kinds are given a fixed 72 dpi; no resolution is taken from the file.
  return image_from_rgba(rgba->pixels, rgba->width, rgba->height, 72, 72);
}

namespace {

// Accepts both byte orders, II and MM, each with the classic number 42 or the BigTIFF number 43.
bool is_tiff(cos::BytesView b) {
  return starts_with(b, {0x49, 0x49, 0x2A, 0x00}) || starts_with(b, {0x4D, 0x4D, 0x00, 0x2A}) ||
         starts_with(b, {0x49, 0x49, 0x2B, 0x00}) || starts_with(b, {0x4D, 0x4D, 0x00, 0x2B});
}

// A file of one image, of any kind but TIFF.
std::expected<DecodedImage, CreateError> decode_single(std::string_view name, cos::BytesView b) {
  if (starts_with(b, {0xFF, 0xD8})) return decode_jpeg(name, b);
  if (starts_with(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return detail::decode_png(name, b);
  if (starts_with(b, {'B', 'M'})) return decode_with_image_decoder(name, b, ImageDecoderKind::Bmp);
  if (starts_with(b, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(b, {'G', 'I', 'F', '8', '9', 'a'})) {
    return decode_with_image_decoder(name, b, ImageDecoderKind::Gif);
  }
  if (is_pcx(b)) return decode_pcx(name, b);
  if (starts_with(b, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||
      starts_with(b, {0xFF, 0x4F, 0xFF, 0x51})) {
    return read_jpeg2000_header(name, b);
  }
  return std::unexpected(file_error(name, msg::kUnknownKind));
}

}  // namespace

// The limit goes to the TIFF decoder alone; any other kind yields its single image whatever the
// limit.
std::expected<std::vector<DecodedImage>, CreateError> decode_image_file(std::string_view name,
                                                                        cos::BytesView bytes,
                                                                        std::optional<std::size_t> limit) {
  if (bytes.size() < 2) return std::unexpected(file_error(name, msg::kUnknownKind));
  if (is_tiff(bytes)) return detail::decode_tiff(name, bytes, limit);
  return one(decode_single(name, bytes));
}

std::expected<void, CreateError> decode_image_file_each(std::string_view name, cos::BytesView bytes,
                                                        std::optional<std::size_t> limit,
                                                        const ImageSink& sink) {
  if (bytes.size() < 2) return std::unexpected(file_error(name, msg::kUnknownKind));
  if (is_tiff(bytes)) return detail::decode_tiff_pages(name, bytes, limit, sink);
  auto image = decode_single(name, bytes);
  if (!image) return std::unexpected(std::move(image.error()));
  // What the sink returns becomes the result, so an error from it reaches the caller.
  return sink(std::move(*image));
}

}  // namespace vexa::create
