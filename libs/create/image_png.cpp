// PNG files through libpng: palettes and low bit depths expanded,
// transparency turned into an alpha channel that becomes a soft mask,
// 16-bit samples scaled to 8 bits, the pixel density and ICC profile kept.
// libpng reports errors by longjmp; the function that sets the jump target
// creates every object that owns memory before it.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace {

namespace msg = image_messages;
using detail::checked_image_bytes;

// What libpng may allocate for one ancillary chunk (a profile, text).
constexpr png_alloc_size_t kMaxPngChunkBytes = 64u << 20;

constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Serves libpng as both the read source and the error target. `at` never exceeds the data's size,
// and the view does not own the bytes.
struct Reader {
  cos::BytesView data;
  std::size_t at = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep to, png_size_t count) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Comparing with the remaining length can't wrap, since `at` stays within the data. png_error
  // does not return, so the copy below runs only when enough bytes are left.
  if (count > r->data.size() - r->at) png_error(png, "the PNG data end early");
  std::memcpy(to, r->data.data() + r->at, count);
  r->at += count;
}

// Copies the text into the Reader, which outlives the png struct, and then jumps to the setjmp in
// read_png. libpng does not allow this handler to return.
void on_error(png_structp png, png_const_charp text) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  r->error = text;
  png_longjmp(png, 1);
}

// Warnings are dropped, so a file that only causes warnings still decodes.
void on_warning(png_structp, png_const_charp) {}

// `rows` holds pointers into `pixels`, so `pixels` must not be resized once they are set. Both
// vectors live here, owned by the caller of read_png, so that a longjmp does not skip their
// destructors.
struct PngFrame {
  cos::Bytes pixels;  // rows of `channels` 8-bit samples
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  int colour_type = 0;
  double dpi_x = 72;
  double dpi_y = 72;
  cos::Bytes icc;
  std::vector<png_bytep> rows;
};

// With Codec the explanation is in the Reader's `error`; for the other failures the caller
// supplies the text.
enum class PngFailure { None, Codec, TooLarge, NoMemory };

PngFailure read_png(Reader& reader, PngFrame& frame, png_alloc_size_t max_chunk_bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (png == nullptr) return PngFailure::NoMemory;
  png_infop info = png_create_info_struct(png);
  // Volatile because it is changed after setjmp and read after the jump; an ordinary local would
  // have an indeterminate value there.
  volatile PngFailure failure = PngFailure::None;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // An error raised through png_error leaves `failure` at None and is reported as Codec. The
    // checks below set their own reason before they jump.
    return failure == PngFailure::None ? PngFailure::Codec : failure;
  }
  // Must come before png_read_info, which already reads the ancillary chunks ahead of the image
  // data.
  png_set_chunk_malloc_max(png, max_chunk_bytes);
  png_set_read_fn(png, &reader, read_bytes);
  png_read_info(png, info);

  png_uint_32 res_x = 0, res_y = 0;
  int unit = 0;
  // pHYs counts pixels per metre and an inch is 0.0254 m, so 11811 becomes 299.9994 dpi. With
  // another unit or a zero the default of 72 stays.
  if (png_get_pHYs(png, info, &res_x, &res_y, &unit) != 0 && unit == PNG_RESOLUTION_METER && res_x > 0 &&
      res_y > 0) {
    frame.dpi_x = res_x * 0.0254;
    frame.dpi_y = res_y * 0.0254;
  }
  png_charp icc_name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  // The profile belongs to libpng's info struct and is freed with it, so the frame takes a copy.
  if (png_get_iCCP(png, info, &icc_name, &compression, &profile, &profile_length) != 0 &&
      profile != nullptr) {
    frame.icc.assign(profile, profile + profile_length);
  }

  // Measured before the transformations are set, so it is the size as stored, with one filter byte
  // a row: a 1-bit image 100 pixels wide takes 13 + 1 = 14 bytes a row.
  const std::uint64_t stored_rows =
      (std::uint64_t{png_get_rowbytes(png, info)} + 1) * png_get_image_height(png, info);

  // The transformations have to be requested before png_read_update_info, which works out the new
  // channel count and row size from them.
  png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // These values describe the expanded pixels: a palette image with a tRNS chunk now reports RGB
  // with alpha and 4 channels.
  frame.width = png_get_image_width(png, info);
  frame.height = png_get_image_height(png, info);
  frame.channels = png_get_channels(png, info);
  frame.colour_type = png_get_color_type(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // row_bytes already covers all channels, hence the component count of 1.
  const auto total = checked_image_bytes(row_bytes, frame.height, 1);
  if (!total) {
    failure = PngFailure::TooLarge;
    png_longjmp(png, 1);
  }
  // Deflate turns one byte into at most 1032: data too short for the rows
  // the header claims are refused before the rows' buffer is made.
  if (stored_rows > (reader.data.size() + 1) * kMaxDeflateRatio) png_error(png, "the PNG data end early");
  // An exception leaving this function would skip png_destroy_read_struct. It is turned into a
  // `failure` value, and the jump is made only after the handler has ended.
  try {
    frame.pixels.resize(*total);
    frame.rows.resize(frame.height);
  } catch (...) {
    failure = PngFailure::NoMemory;
  }
  if (failure != PngFailure::None) png_longjmp(png, 1);
  // Done after both resizes, when the buffer has its final address.
  for (std::uint32_t y = 0; y < frame.height; ++y) frame.rows[y] = frame.pixels.data() + y * row_bytes;
  png_read_image(png, frame.rows.data());
  // Reads the chunks after the image data, so an error there still fails the whole image.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return PngFailure::None;
}

}  // namespace

// Runs read_png and separates colour from alpha, since the alpha samples are handed on as a plane
// of their own.
std::expected<PngSamples, PixelError> decode_png_samples(cos::BytesView bytes,
                                                         std::uint64_t max_chunk_bytes) {
  const auto fail = [](PixelFailure kind, std::string text) {
    return std::unexpected(PixelError{kind, std::move(text)});
  };
  Reader reader{bytes};
  PngFrame frame;
  // The limit is clamped first, as a 64-bit value could be cut short by a narrower
  // png_alloc_size_t.
  const png_alloc_size_t chunk_bytes =
      static_cast<png_alloc_size_t>(std::min<std::uint64_t>(max_chunk_bytes, PNG_SIZE_MAX));
  switch (read_png(reader, frame, chunk_bytes)) {
    case PngFailure::None:
      break;
    case PngFailure::Codec:
      return fail(PixelFailure::Codec, reader.error);
    case PngFailure::TooLarge:
      return fail(PixelFailure::TooLarge, std::string(msg::kTooLarge));
    case PngFailure::NoMemory:
      return fail(PixelFailure::NoMemory, std::string(msg::kNoMemory));
  }
  int colours = 0;
  bool has_alpha = false;
  // Only the types that can remain after expansion are accepted; the colour type, not the channel
  // count, decides whether the last sample is alpha.
  switch (frame.colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      colours = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      colours = 1;
      has_alpha = true;
      break;
    case PNG_COLOR_TYPE_RGB:
      colours = 3;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      colours = 3;
      has_alpha = true;
      break;
    default:
      return fail(PixelFailure::PaletteOutput, std::string(msg::kPaletteOutput));
  }

  PngSamples out;
  out.pixels.components = colours;
  out.pixels.width = frame.width;
  out.pixels.height = frame.height;
  out.dpi_x = frame.dpi_x;
  out.dpi_y = frame.dpi_y;
  out.icc_profile = std::move(frame.icc);
  // Without alpha the decoded buffer already has the wanted layout and is moved, not copied.
  if (!has_alpha) {
    out.pixels.colour = std::move(frame.pixels);
    return out;
  }
  // Pixels are split in order; bytes after the last whole pixel are left.
  const std::size_t pixels = std::size_t{frame.width} * frame.height;
  auto colour = detail::try_allocate(pixels * colours);
  auto alpha = detail::try_allocate(pixels);
  if (!colour || !alpha) return fail(PixelFailure::NoMemory, std::string(msg::kNoMemory));
  bool opaque = true;
  for (std::size_t i = 0; i < pixels; ++i) {
    // For RGBA, pixel 2 starts at byte 8: its three colours go to bytes 6 to 8 of `colour` and its
    // fourth sample to alpha[2].
    const std::uint8_t* p = &frame.pixels[i * frame.channels];
    std::copy(p, p + colours, &(*colour)[i * colours]);
    (*alpha)[i] = p[colours];
    opaque = opaque && p[colours] == 255;
  }
  frame.pixels = {};
  out.pixels.colour = std::move(*colour);
  // A fully opaque image leaves `alpha` unset, so decode_png makes no soft mask for it.
  if (!opaque) out.pixels.alpha = std::move(*alpha);
  return out;
}

namespace detail {

std::expected<DecodedImage, CreateError> decode_png(std::string_view name, cos::BytesView bytes) {
  auto samples = decode_png_samples(bytes, kMaxPngChunkBytes);
  // The kind of failure is not kept here: only its text goes into the error, with the file's name.
  if (!samples) return std::unexpected(file_error(name, samples.error().text));
  DecodedImage image;
  image.width = samples->pixels.width;
  image.height = samples->pixels.height;
  image.dpi_x = samples->dpi_x;
  image.dpi_y = samples->dpi_y;
  image.dictionary = sample_dictionary(device_space(samples->pixels.components), 8);
  if (!samples->icc_profile.empty()) image.icc_profile = std::move(samples->icc_profile);
  // The colour samples are moved out, while the alpha plane is still needed for the soft mask
  // below.
  image.data = std::move(samples->pixels.colour);
  if (samples->pixels.alpha)
    image.soft_mask = soft_mask_image(*samples->pixels.alpha, image.width, image.height);
  return image;
}

}  // namespace detail

}  // namespace vexa::create
