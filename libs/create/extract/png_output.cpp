// The PNG files of exported images (libpng), and the ICC colour conversion
// of CMYK images (Little CMS).
#include <fmt/format.h>
#include <lcms2.h>
#include <png.h>

#include <csetjmp>
#include <memory>

#include "create/extract/export_detail.hpp"
#include "create/extract/export_messages.hpp"

namespace vexa::create::extract::detail {

namespace {

struct PngSink {
  cos::Bytes bytes;
  std::string error;
};

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void flush_data(png_structp) {}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message != nullptr ? message : "unknown error";
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the rows; the caller's objects stay outside the setjmp frame.
bool write_png(PngSink& sink, cos::BytesView pixels, std::uint32_t width, std::uint32_t height, bool alpha,
               const cos::Bytes* icc) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    sink.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, write_data, flush_data);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (icc != nullptr) {
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc->data(),
                 static_cast<png_uint_32>(icc->size()));
  }
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels.data() + y * stride));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile open_profile(cos::BytesView bytes) {
  if (bytes.size() < 128 || bytes.size() > kMaxProfileBytes) return Profile();
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

}  // namespace

std::expected<cos::Bytes, std::string> encode_png(cos::BytesView pixels, std::uint32_t width,
                                                  std::uint32_t height, bool alpha,
                                                  const std::optional<cos::Bytes>& icc) {
  PngSink sink;
  if (!write_png(sink, pixels, width, height, alpha, icc ? &*icc : nullptr)) {
    return std::unexpected(fmt::format(fmt::runtime(messages::kPngFailed), sink.error));
  }
  return std::move(sink.bytes);
}

bool rgb_profile(cos::BytesView bytes) {
  const Profile profile = open_profile(bytes);
  return profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData;
}

bool cmyk_to_rgb_icc(cos::BytesView cmyk, cos::BytesView bytes, cos::Bytes& rgb) {
  const Profile profile = open_profile(bytes);
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData) return false;
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  cmsHTRANSFORM transform =
      cmsCreateTransform(profile.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (transform == nullptr) return false;
  const std::size_t pixels = cmyk.size() / 4;
  rgb.resize(pixels * 3);
  // In slices, so that the pixel count always fits the library's counter.
  constexpr std::size_t kSlice = std::size_t{1} << 24;
  for (std::size_t at = 0; at < pixels; at += kSlice) {
    const std::size_t n = std::min(kSlice, pixels - at);
    cmsDoTransform(transform, cmyk.data() + 4 * at, rgb.data() + 3 * at, static_cast<cmsUInt32Number>(n));
  }
  cmsDeleteTransform(transform);
  return true;
}

}  // namespace vexa::create::extract::detail
