/*
 * Turns the bytes of a PNG or JPEG file into upright 8-bit RGBA pixels of bounded size, and turns
 * failures into the sentences shown to the user. decode_image drives the work: it picks a codec by
 * the leading bytes, has the header's dimensions checked before pixels are decoded, applies the
 * orientation found in the same bytes and then shrinks what is still too big. load_image adds a
 * PNG encoded from those pixels, while load_photo drops the alpha channel and translates the error
 * into a PhotoError. Errors travel as std::expected values, and libjpeg's error exits are caught
 * by a setjmp before they reach C++ callers.
 */
#include "engine/scan/signature_images.hpp"

#include <fmt/format.h>
// clang-format off
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "create/extract/image_export.hpp"
#include "engine/scan/picture_files.hpp"

namespace vexa::engine::signature_scan {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::unexpected<ImageError> fail(ImageError::Kind kind, std::string detail = {}) {
  return std::unexpected(ImageError{kind, std::move(detail)});
}

// The decoders' limits, tested once the header is read.
bool within_decoder_limits(std::uint64_t width, std::uint64_t height) {
  // The side tests come first, so by the time the products are formed each factor is at most 8192
  // and they can't overflow 64 bits. A picture of 8192 x 4096 just passes, with 33,554,432 pixels
  // and 134,217,728 bytes; 8192 x 8192 passes the side tests but fails on pixels.
  return width > 0 && height > 0 && width <= kMaxDecodeSide && height <= kMaxDecodeSide &&
         width * height <= kMaxDecodePixels && width * height * 4 <= kMaxDecodeBytes;
}

std::expected<DecodedPicture, ImageError> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  // libpng refuses a png_image whose version isn't filled in, so this precedes the first call.
  // That call reads only the header, which gives the dimensions without any pixel buffer.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(ImageError::Kind::Decode, image.message);
  if (!within_decoder_limits(image.width, image.height)) {
    // Leaving between begin and finish means libpng still holds its read state, which has to be
    // released here.
    png_image_free(&image);
    return fail(ImageError::Kind::TooLarge);
  }
  // Set after the header is read, because begin stores the file's own format here. PNG_IMAGE_SIZE
  // depends on the format, so the buffer must be sized after this line; libpng then converts
  // palette, grey or 16-bit files to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  DecodedPicture out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(ImageError::Kind::Decode, std::move(message));
  }
  return out;
}

struct JpegErrors {
  // Must stay the first member: error_exit receives only a pointer to this manager and casts it to
  // the whole JpegErrors.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::string message;
};

// The JPEG's size from its header, or the codec's text.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> jpeg_size(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  // libjpeg's default error_exit ends the process. This one saves the message and jumps back to
  // the setjmp below, since libjpeg doesn't expect the handler to return.
  errors.manager.error_exit = [](j_common_ptr common) {
    auto* own = reinterpret_cast<JpegErrors*>(common->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*common->err->format_message)(common, text);
    own->message = text;
    std::longjmp(own->jump, 1);
  };
  // The default handler prints warnings to stderr; this one drops them.
  errors.manager.output_message = [](j_common_ptr) {};
  // Has to be armed before jpeg_create_decompress, the first call that can raise an error. The
  // second return, after a longjmp, lands in this branch, which frees the decompressor and hands
  // back the saved text.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(errors.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const std::pair<std::uint32_t, std::uint32_t> size{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  return size;
}

std::expected<DecodedPicture, ImageError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  auto size = jpeg_size(bytes);
  if (!size) return fail(ImageError::Kind::Decode, std::move(size.error()));
  // Only the header has been parsed so far, so an oversized JPEG is refused before memory is spent
  // on its pixels.
  if (!within_decoder_limits(size->first, size->second)) return fail(ImageError::Kind::TooLarge);
  auto decoded = create::extract::decode_jpeg_sized(cos::BytesView(bytes.data(), bytes.size()), size->first, size->second);
  if (!decoded) return fail(ImageError::Kind::Decode, "the JPEG data could not be decoded");
  DecodedPicture out;
  out.width = decoded->width;
  out.height = decoded->height;
  // Counts from the dimensions the decoder reports, and in size_t so that the product isn't formed
  // in 32 bits.
  const std::size_t count = std::size_t{out.width} * out.height;
  const std::size_t components = decoded->components;
  // The loop below reads a full set of components for each pixel, so a short buffer or a layout
  // other than grey, three-channel or four-channel is refused first.
  if (decoded->pixels.size() < count * components || (components != 1 && components != 3 && components != 4))
    return fail(ImageError::Kind::Decode, "the JPEG data could not be decoded");
  out.rgba.resize(count * 4);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* in = decoded->pixels.data() + p * components;
    std::uint8_t* px = out.rgba.data() + p * 4;
    if (components == 1) {
      px[0] = px[1] = px[2] = in[0];
    } else if (components == 3) {
      px[0] = in[0], px[1] = in[1], px[2] = in[2];
    } else {
      // CMYK, stored inverted under an Adobe marker.
      const auto ink = [&](int c) { return decoded->adobe ? 255 - in[c] : in[c]; };
      // Each colour is what its ink leaves, dimmed by what black leaves. With the Adobe marker, a
      // stored 200 is ink 55 and a stored key of 155 is ink 100, so the channel becomes 200 * 155
      // / 255 = 121.
      const int black = 255 - ink(3);
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((255 - ink(c)) * black / 255);
    }
    px[3] = 255;
  }
  return out;
}

// The orientation entry (tag 0x0112) of a TIFF structure.
int tiff_orientation(std::span<const std::uint8_t> tiff) {
  // Anything unreadable from here on gives 1, which means the picture is left as it is.
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // Reads past the end yield 0 instead of failing, so a bad directory offset simply looks like a
  // directory with no entries.
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    if (at + 2 > tiff.size()) return 0;
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    if (at + 4 > tiff.size()) return 0;
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const std::uint32_t ifd = u32(4);
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t e = 0; e < entries; ++e) {
    // Entries are 12 bytes each and follow a 2-byte count: with the directory at 8, the first is
    // at 10 and the second at 22.
    const std::size_t at = std::size_t{ifd} + 2 + 12 * e;
    if (at + 12 > tiff.size()) break;
    // Type 3 is a 16-bit value, which sits in the first two bytes of the value field in either
    // byte order, so u16 at offset 8 is enough.
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      const std::uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

// The picture turned and mirrored upright by an EXIF orientation.
DecodedPicture upright(DecodedPicture in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  const std::uint32_t W = in.width, H = in.height;
  // Orientations 5 to 8 involve a quarter turn, so width and height change places.
  const bool swap = orientation >= 5;
  DecodedPicture out{std::vector<std::uint8_t>(in.rgba.size()), swap ? H : W, swap ? W : H};
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Works backwards, finding for each output pixel the source pixel it shows, so no output
      // pixel is left unset. For orientation 6 and a 4 x 3 source, the output is 3 x 4 and its
      // top-left pixel comes from (0, 2), the source's bottom-left.
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = W - 1 - x; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&out.rgba[(std::size_t{y} * out.width + x) * 4], &in.rgba[(std::size_t{sy} * W + sx) * 4], 4);
    }
  }
  return out;
}

// Reduced by area averaging: every source pixel counts towards exactly one
// target pixel.
DecodedPicture reduce(const DecodedPicture& in, std::uint32_t tw, std::uint32_t th) {
  // Expects a target no larger than the source in either direction; a target pixel that receives
  // no source pixel would come out as zeros.
  DecodedPicture out{std::vector<std::uint8_t>(std::size_t{tw} * th * 4), tw, th};
  std::vector<std::uint64_t> sums(std::size_t{tw} * th * 4, 0), counts(std::size_t{tw} * th, 0);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    // Integer division spreads the rows evenly: 10 rows reduced to 4 go 3, 2, 3 and 2 to a target
    // row. The product is formed in 64 bits.
    const std::size_t ty = std::uint64_t{y} * th / in.height;
    for (std::uint32_t x = 0; x < in.width; ++x) {
      const std::size_t t = ty * tw + std::uint64_t{x} * tw / in.width;
      const std::uint8_t* p = &in.rgba[(std::size_t{y} * in.width + x) * 4];
      for (int c = 0; c < 4; ++c) sums[t * 4 + c] += p[c];
      ++counts[t];
    }
  }
  // Adding half the count rounds to nearest: a sum of 11 over 4 pixels gives (11 + 2) / 4 = 3.
  for (std::size_t t = 0; t < counts.size(); ++t)
    for (int c = 0; c < 4; ++c)
      out.rgba[t * 4 + c] = static_cast<std::uint8_t>(counts[t] ? (sums[t * 4 + c] + counts[t] / 2) / counts[t] : 0);
  return out;
}

}  // namespace

int file_orientation(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kJpegStart)) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
      const std::uint8_t marker = bytes[at + 1];
      // Start of scan or end of image: compressed data follows the former, so the walk over
      // segments can't go on.
      if (marker == 0xDA || marker == 0xD9) break;
      // The big-endian length includes its own two bytes but not the marker. A length of 16
      // therefore means 14 bytes of body, with the next marker 18 bytes on; a length below 2 is
      // malformed.
      const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
      if (length < 2 || at + 2 + length > bytes.size()) break;
      const auto body = bytes.subspan(at + 4, length - 2);
      static constexpr std::array<std::uint8_t, 6> kExif = {'E', 'x', 'i', 'f', 0, 0};
      // The same marker also carries other metadata, so a segment without the Exif prefix is
      // stepped over. The TIFF structure starts after those 6 bytes, and its offsets count from
      // there.
      if (marker == 0xE1 && starts_with(body, kExif)) return tiff_orientation(body.subspan(6));
      at += 2 + length;
    }
    return 1;
  }
  if (starts_with(bytes, kPngSignature)) {
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum of 4 bytes each.
    while (at + 12 <= bytes.size()) {
      const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                 std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
      if (at + 12 + length > bytes.size()) break;
      if (std::memcmp(&bytes[at + 4], "eXIf", 4) == 0) return tiff_orientation(bytes.subspan(at + 8, length));
      // The search ends at the first image data, so an eXIf chunk placed after it is not taken
      // into account.
      if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) break;
      at += 12 + length;
    }
  }
  return 1;
}

std::string image_error_text(const ImageError& error) {
  switch (error.kind) {
    case ImageError::Kind::Decode:
      return fmt::format("Couldn't decode the signature image: {}", error.detail);
    case ImageError::Kind::NotPngOrJpeg:
      return "Choose a PNG or JPEG image.";
    case ImageError::Kind::TooLarge:
      // These figures restate kMaxImageFileBytes, kMaxDecodePixels and kMaxDecodeSide by hand, so
      // a change to those limits needs a change here and in the photo text.
      return "Choose an image smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).";
    case ImageError::Kind::TooLargeToPreview:
      return "This signature image is larger than 4 megapixels (or 4096 pixels per side), so it can't be "
             "previewed.";
    case ImageError::Kind::Read:
      return fmt::format("Couldn't read the signature image: {}", error.detail);
  }
  return {};
}

std::string image_error_message(const ImageError& error) { return image_error_text(error); }

std::string photo_error_text(const PhotoError& error) {
  switch (error.kind) {
    case PhotoError::Kind::NotPngOrJpeg:
      return "Choose a PNG or JPEG photo.";
    case PhotoError::Kind::TooLarge:
      return "Choose a photo smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).";
    case PhotoError::Kind::NoSignature:
      return "No signature was found in the frame. Move the frame over the signature or raise the ink "
             "sensitivity.";
    case PhotoError::Kind::Read:
      return fmt::format("Couldn't read the photo: {}", error.detail);
    case PhotoError::Kind::Decode:
      return fmt::format("Couldn't decode the photo: {}", error.detail);
    // load_photo gives format and size failures their own photo wording, so the errors it wraps
    // for this case are the remaining kinds.
    case PhotoError::Kind::Image:
      return image_error_text(error.image);
  }
  return {};
}

std::expected<DecodedPicture, ImageError> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxImageFileBytes) return fail(ImageError::Kind::TooLarge);
  std::expected<DecodedPicture, ImageError> decoded;
  if (starts_with(bytes, kPngSignature)) {
    decoded = decode_png(bytes);
  } else if (starts_with(bytes, kJpegStart)) {
    decoded = decode_jpeg(bytes);
  } else {
    return fail(ImageError::Kind::NotPngOrJpeg);
  }
  if (!decoded) return decoded;
  // The orientation comes from the file's bytes because the decoded pixels no longer carry it.
  DecodedPicture picture = upright(std::move(*decoded), file_orientation(bytes));
  const double w = picture.width, h = picture.height;
  // The stricter of the side limit and the pixel limit decides. For 8192 x 4096 they give 0.5 and
  // about 0.3536, so the picture becomes 2896 x 1448, or 4,193,408 pixels.
  const double s = std::min(kMaxKeptSide / std::max(w, h), std::sqrt(kMaxKeptPixels / (w * h)));
  if (s < 1) {
    // Truncating keeps the target box within both limits; the ratio is then fitted again to that
    // box so that the proportions hold. The floor of 1 keeps a very thin picture alive: 8192 x 1
    // becomes 4096 x 1.
    const double tw = std::max(1.0, std::trunc(w * s));
    const double th = std::max(1.0, std::trunc(h * s));
    const double r = std::min(tw / w, th / h);
    picture = reduce(picture, static_cast<std::uint32_t>(std::max(1.0, std::round(w * r))),
                     static_cast<std::uint32_t>(std::max(1.0, std::round(h * r))));
  }
  return picture;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height) {
  return scan::encode_png(rgba, 4, width, height);
}

std::expected<SignatureImage, ImageError> load_image(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Encoded before the pixels are moved out below, so both buffers show the same reduced, upright
  // picture.
  auto png = encode_rgba_png(decoded->rgba, decoded->width, decoded->height);
  if (!png) return fail(ImageError::Kind::Decode, std::move(png.error()));
  // The new PNG can be bigger than the file it came from, for example when that was a JPEG, so the
  // byte limit is tested again.
  if (png->size() > kMaxImageFileBytes) return fail(ImageError::Kind::TooLarge);
  SignatureImage image;
  image.width = decoded->width;
  image.height = decoded->height;
  image.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
  return image;
}

std::expected<Photo, PhotoError> load_photo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxImageFileBytes) return std::unexpected(PhotoError{PhotoError::Kind::TooLarge, {}, {}});
  auto decoded = decode_image(bytes);
  if (!decoded) {
    switch (decoded.error().kind) {
      case ImageError::Kind::NotPngOrJpeg:
        return std::unexpected(PhotoError{PhotoError::Kind::NotPngOrJpeg, {}, {}});
      case ImageError::Kind::TooLarge:
        return std::unexpected(PhotoError{PhotoError::Kind::TooLarge, {}, {}});
      default:
        return std::unexpected(PhotoError{PhotoError::Kind::Image, {}, decoded.error()});
    }
  }
  const std::size_t n = std::size_t{decoded->width} * decoded->height;
  std::vector<std::uint8_t> rgb(n * 3);
  // Copies the first three of every four bytes. Alpha is discarded, not blended, so a transparent
  // pixel shows its stored colour.
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&rgb[i * 3], &decoded->rgba[i * 4], 3);
  return Photo{std::make_shared<const std::vector<std::uint8_t>>(std::move(rgb)), decoded->width, decoded->height};
}

}  // namespace vexa::engine::signature_scan
