// Page rasters as image files: PNG, JPEG and TIFF writers, the raster check
// they all apply first, a dispatcher by format, and rendering one page
// through a render session into file bytes. Nothing here touches the file
// system: callers write the bytes where they want them.
//
// A raster is width × height pixels of 4 bytes, red, green, blue and alpha,
// colour premultiplied by alpha (as the renderer delivers it), rows top to
// bottom, back to back. The writers keep no state and may run on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "render/session.hpp"

// `export` is a keyword, hence the trailing underscore.
namespace vexa::engine::export_ {

// The file format, one byte; the dispatcher writes every value other than
// 0 and 1 as TIFF.
enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1, Tiff = 2 };

// Encoded file bytes, or the error text.
using Encoded = std::expected<std::vector<std::uint8_t>, std::string>;

// A raster's pixel count must stay below this (2^62), so that its byte
// length (4 per pixel) is representable.
inline constexpr std::uint64_t kMaxRasterPixels = 1ull << 62;

// PNG image data are compressed with libdeflate at this level (its scale,
// 1 to 12; 5 is its quickest lazy match search): a page of text comes out
// smaller than zlib's level 7 makes it, in about a third of the time.
inline constexpr int kPngCompressionLevel = 5;

// A TIFF strip holds about this many bytes of RGB before compression.
inline constexpr std::uint64_t kTiffStripBytes = 1'000'000;
// Classic TIFF addresses its data with 32-bit offsets.
inline constexpr std::uint64_t kMaxTiffBytes = 0xFFFF'FFFFull;

// The JFIF density and the TIFF resolution are clamped to these.
inline constexpr double kMaxJpegDensity = 65535;
inline constexpr double kMaxTiffResolutionHundredths = 4294967295.0;

// The rendering resolution of export_page_images is clamped to this range
// (dots per inch).
inline constexpr double kMinRenderDpi = 18;
inline constexpr double kMaxRenderDpi = 1200;

// Fails with "a {}×{} raster has no pixels", "a {}×{} raster is too large"
// or "a {}×{} raster is {} bytes of RGBA, got {}".
std::expected<void, std::string> check_raster(std::uint32_t width, std::uint32_t height, std::size_t length);

// An RGB PNG when every pixel is opaque, else an RGBA PNG with the colour
// no longer premultiplied; no chunks beyond IHDR, IDAT and IEND. Rows of
// text and line art are written unfiltered, those of pictures
// Paeth-filtered.
Encoded encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

// A JFIF file of the pixels composited over white; quality is clamped to
// 1..100 and the resolution is recorded as the density in dots per inch.
Encoded encode_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                    std::uint8_t quality, double dpi);

// A little-endian, LZW-compressed RGB TIFF of the pixels composited over
// white, recording the resolution in hundredths of a dot per inch.
Encoded encode_tiff(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                    double dpi);

// The writer the format selects (PNG ignores the resolution and quality,
// TIFF the quality).
Encoded encode_raster(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                      ImageFormat format, double dpi, std::uint8_t quality);

// Renders the 0-based page at the rendering resolution (clamped to
// kMinRenderDpi..kMaxRenderDpi) on the caller's thread and encodes the
// raster, recording the file resolution. A render failure is "page {}: {}"
// with the 1-based page number and the renderer's text.
Encoded export_page_images(render::RenderSession& session, std::uint64_t page, ImageFormat format,
                           std::uint8_t quality, double render_dpi, double file_dpi);

}  // namespace vexa::engine::export_
