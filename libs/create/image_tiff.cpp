// TIFF files through libtiff, one image per page: grey (1, 8 or 16 bits,
// MinIsWhite turned the right way round), RGB and CMYK of 8 or 16 bits, and
// grey or RGB with alpha, which become a soft mask. Strips and tiles, either
// planar configuration and every compression libtiff reads; JPEG-compressed
// YCbCr pages are delivered as RGB by libtiff's own colour conversion.
#include <fmt/format.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_messages.hpp"
#include "create/tiff_source.hpp"

namespace vexa::create::detail {

namespace {

namespace msg = image_messages;

// What libtiff may allocate at once (strip and tile buffers, tag values).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{128} << 20;
// All pages of one file held together.
constexpr std::uint64_t kMaxTiffTotalBytes = std::uint64_t{4} << 30;

// The colour type of a page as written in messages.
std::string colour_type(std::uint16_t photometric, std::uint16_t spp, std::uint16_t bps) {
  const auto with_bits = [&](std::string_view kind) { return fmt::format("{}({})", kind, bps); };
  // Sample counts that no case names leave the switch through break and get the generic text: RGB
  // with 5 samples of 8 bits reads "Multiband(bit_depth 8, num_samples 5)", while RGB with 3 reads
  // "RGB(8)".
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (spp == 1) return with_bits("Gray");
      if (spp == 2) return with_bits("GrayA");
      break;
    case PHOTOMETRIC_RGB:
      if (spp == 3) return with_bits("RGB");
      if (spp == 4) return with_bits("RGBA");
      break;
    case PHOTOMETRIC_PALETTE:
      return with_bits("Palette");
    case PHOTOMETRIC_SEPARATED:
      if (spp == 4) return with_bits("CMYK");
      if (spp == 5) return with_bits("CMYKA");
      break;
    case PHOTOMETRIC_YCBCR:
      return with_bits("YCbCr");
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return with_bits("Lab");
    default:
      break;
  }
  return fmt::format("Multiband(bit_depth {}, num_samples {})", bps, spp);
}

// Dots per inch from a resolution tag. A value per centimetre is multiplied by 2.54, so 100
// becomes 254; any other unit counts as inches. A missing tag, a non-finite value or one below 1
// gives 72.
double resolution(TIFF* tiff, ttag_t tag, std::uint16_t unit) {
  float value = 0;
  if (TIFFGetField(tiff, tag, &value) != 1) return 72;
  double dpi = value * (unit == RESUNIT_CENTIMETER ? 2.54 : 1.0);
  return std::isfinite(dpi) && dpi >= 1 ? dpi : 72;
}

// Width and height stay 0 when the file lacks their tags, which read_page then refuses, so
// read_samples can rely on both being at least 1.
struct PageLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t spp = 1;
  std::uint16_t bps = 1;
  bool separate = false;
};

// The samples of a page as stored: rows top to bottom, components
// interleaved, each row starting on a byte boundary; 16-bit samples in host
// order. Strips and tiles are read by number, so either planar layout works.
std::expected<cos::Bytes, std::string> read_samples(TIFF* tiff, const PageLayout& p) {
  const std::uint16_t planes = p.separate ? p.spp : 1;
  const std::uint64_t plane_spp = p.separate ? 1 : p.spp;
  // Rounded up to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes. The arithmetic is
  // 64-bit because the product of width, samples and depth can exceed 32 bits.
  const std::uint64_t plane_row = (std::uint64_t{p.width} * plane_spp * p.bps + 7) / 8;
  const std::uint64_t row = (std::uint64_t{p.width} * p.spp * p.bps + 7) / 8;
  if (!checked_image_bytes(row, p.height, 1)) return std::unexpected(over_byte_cap_message());

  std::vector<cos::Bytes> plane_data(planes);
  cos::Bytes chunk;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  std::uint32_t tile_w = 0, tile_h = 0;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_w);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_h);
    // A zero size would keep the loops below from ever advancing.
    if (tile_w == 0 || tile_h == 0) return std::unexpected(std::string("bad tile size"));
  }
  const tmsize_t chunk_size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  // libtiff reports a size it can't compute as 0, so that case ends here together with chunks over
  // the allocation limit.
  if (chunk_size <= 0 || chunk_size > kMaxTiffAllocation) return std::unexpected(std::string(msg::kTooLarge));
  chunk.resize(static_cast<std::size_t>(chunk_size));

  std::uint32_t rows_per_strip = p.height;
  if (!tiled) TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // A file without this tag gets libtiff's default, a huge number meaning one strip for the whole
  // page. Clamping turns that into the page height, and the lower bound of 1 keeps the loop
  // moving.
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, p.height);
  const std::uint32_t band = tiled ? tile_h : rows_per_strip;

  // With interleaved samples this runs once; with separate planes, once per component, each
  // filling its own buffer.
  for (std::uint16_t s = 0; s < planes; ++s) {
    cos::Bytes& out = plane_data[s];
    for (std::uint32_t y = 0; y < p.height; y += band) {
      // The last band may reach past the page: with height 100 and bands of 64 rows, the second
      // band keeps 36.
      const std::uint32_t rows = std::min(band, p.height - y);
      // Grown band by band, so a header that claims a large page costs
      // memory only as its data really decode.
      out.resize(static_cast<std::size_t>(plane_row * (y + rows)));
      if (!tiled) {
        // The strip number covers both the row and the plane. An error without text tells
        // decode_tiff_pages to report what libtiff said instead.
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, s), chunk.data(), chunk_size) < 0) {
          return std::unexpected(std::string());
        }
        const std::uint64_t strip_row = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
        for (std::uint32_t r = 0; r < rows; ++r) {
          // Keeps both copies in bounds: the row must lie wholly inside the chunk and be at least
          // as long as the row wanted.
          if ((r + 1) * strip_row > chunk.size() || strip_row < plane_row) break;
          std::memcpy(&out[(y + r) * plane_row], &chunk[r * strip_row], plane_row);
        }
        continue;
      }
      const std::uint64_t tile_row = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff));
      for (std::uint32_t x = 0; x < p.width; x += tile_w) {
        if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, s), chunk.data(), chunk_size) < 0) {
          return std::unexpected(std::string());
        }
        // Tile widths are multiples of 16, so a tile starts on a byte.
        const std::uint64_t from = std::uint64_t{x} * plane_spp * p.bps / 8;
        // Tiles in the last column are padded beyond the page edge, and that padding must not
        // spill into the next row. For 8-bit grey, width 100 and 64-pixel tiles, the second tile
        // starts at byte 64 and gives min(64, 36) = 36 bytes.
        const std::uint64_t n = std::min(tile_row, plane_row - from);
        for (std::uint32_t r = 0; r < rows; ++r) {
          if ((r + 1) * tile_row > chunk.size()) break;
          std::memcpy(&out[(y + r) * plane_row + from], &chunk[r * tile_row], n);
        }
      }
    }
  }
  // A single plane already has the interleaved layout, so no second buffer is needed.
  if (planes == 1) return std::move(plane_data[0]);
  // Separate planes of 8 or 16 bits are interleaved.
  const std::size_t bytes_per_sample = p.bps / 8;
  cos::Bytes out(static_cast<std::size_t>(row * p.height));
  const std::size_t pixels = std::size_t{p.width} * p.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::uint16_t s = 0; s < planes; ++s) {
      // With three 8-bit planes, pixel 2 of plane 1 moves from byte 2 of that plane to byte 2 * 3
      // + 1 = 7 of the result.
      std::memcpy(&out[(i * planes + s) * bytes_per_sample], &plane_data[s][i * bytes_per_sample],
                  bytes_per_sample);
    }
  }
  return out;
}

// 16-bit samples (host order) reduced to their most significant byte.
cos::Bytes to_8_bits(cos::Bytes samples, std::uint16_t bps) {
  // One-bit and 8-bit samples pass through unchanged.
  if (bps != 16) return samples;
  const std::size_t n = samples.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t v;
    std::memcpy(&v, &samples[i * 2], 2);
    // Reducing in place works because the write position i never passes the read position 2 * i. A
    // sample of 0xABCD becomes 0xAB.
    samples[i] = static_cast<std::uint8_t>(v >> 8);
  }
  samples.resize(n);
  return samples;
}

// Decodes the directory libtiff currently stands on. An error with text is a finished message; an
// empty one means libtiff failed and its own text should be used.
std::expected<DecodedImage, std::string> read_page(TIFF* tiff) {
  PageLayout p;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, format = SAMPLEFORMAT_UINT,
                planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE, unit = RESUNIT_INCH;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &p.height);
  // The defaulted getter fills in the TIFF default when a tag is absent. Photometric has no such
  // default, so the plain getter below leaves it at MinIsBlack.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // With one sample per pixel both planar configurations store the same thing, so such a page
  // takes the simpler path.
  p.separate = planar == PLANARCONFIG_SEPARATE && p.spp > 1;
  if (p.width == 0 || p.height == 0) return std::unexpected(std::string("the TIFF page has no size"));

  // Signed and floating-point samples stop here, as do depths above 16. Depths such as 2, 4 or 12
  // get past this test and are refused by the list of supported layouts.
  if ((format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) || p.bps > 16) {
    return std::unexpected(std::string(msg::kTiffSampleFormat));
  }
  // This has to happen before read_samples, because it changes what libtiff delivers and the sizes
  // it reports. If libtiff doesn't accept the setting, the page remains YCbCr and is refused
  // below.
  if (photometric == PHOTOMETRIC_YCBCR &&
      (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) && p.bps == 8 && p.spp == 3 &&
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
    photometric = PHOTOMETRIC_RGB;
  }
  const std::string kind = colour_type(photometric, p.spp, p.bps);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool deep = p.bps == 8 || p.bps == 16;
  // One-bit samples are accepted only for plain grey. Palette, Lab and CMYK with alpha have names
  // in colour_type only so that the refusal can state them.
  const bool supported = (grey && p.spp == 1 && (p.bps == 1 || deep)) || (grey && p.spp == 2 && deep) ||
                         (photometric == PHOTOMETRIC_RGB && (p.spp == 3 || p.spp == 4) && deep) ||
                         (photometric == PHOTOMETRIC_SEPARATED && p.spp == 4 && deep);
  if (!supported) return std::unexpected(fmt::format(fmt::runtime(msg::kTiffColourType), kind));
  if (photometric == PHOTOMETRIC_SEPARATED) {
    // Four separated inks need not be cyan, magenta, yellow and black, so the ink set is checked
    // as well.
    std::uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkset);
    if (inkset != INKSET_CMYK) return std::unexpected(fmt::format(fmt::runtime(msg::kTiffColourType), kind));
  }

  auto raw = read_samples(tiff, p);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // From here on samples are 8-bit, or packed bits when the page has a depth of 1.
  cos::Bytes samples = to_8_bits(std::move(*raw), p.bps);
  // MinIsWhite stores 0 as white; PDF's DeviceGray reads 0 as black.
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    // Stepping by the sample count leaves alpha alone: the pair (200, 128) becomes (55, 128).
    const std::size_t stride = p.spp;  // grey, or grey and alpha
    if (p.bps == 1) {
      // Eight pixels are inverted at once; unused bits at a row's end flip too, but lie outside
      // the image.
      for (auto& b : samples) b = static_cast<std::uint8_t>(~b);
    } else {
      for (std::size_t i = 0; i < samples.size(); i += stride)
        samples[i] = static_cast<std::uint8_t>(255 - samples[i]);
    }
  }

  const double dpi_x = resolution(tiff, TIFFTAG_XRESOLUTION, unit);
  const double dpi_y = resolution(tiff, TIFFTAG_YRESOLUTION, unit);
  const bool alpha = (grey && p.spp == 2) || (photometric == PHOTOMETRIC_RGB && p.spp == 4);
  if (alpha) {
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    // Without this tag, or with another kind of first extra sample, the colour is taken as not
    // premultiplied. The array belongs to libtiff and isn't freed here.
    const bool associated = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 &&
                            extra_count > 0 && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const std::size_t pixels = std::size_t{p.width} * p.height;
    auto rgba = try_allocate(pixels * 4);
    if (!rgba) return std::unexpected(std::string(msg::kNoMemory));
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint8_t* to = &(*rgba)[i * 4];
      if (grey) {
        // Grey is spread over three equal channels so that both alpha layouts share the RGBA path.
        to[0] = to[1] = to[2] = samples[i * 2];
        to[3] = samples[i * 2 + 1];
      } else {
        std::memcpy(to, &samples[i * 4], 4);
      }
      // Premultiplied colour is divided back out for the soft mask.
      if (associated && to[3] != 0 && to[3] != 255) {
        // Adding half the alpha rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128
        // = 128. Colour 200 at alpha 128 would give 398, hence the cap at 255. Alpha 0 is skipped
        // since it can't divide.
        for (int c = 0; c < 3; ++c)
          to[c] = static_cast<std::uint8_t>(std::min(255, (to[c] * 255 + to[3] / 2) / to[3]));
      }
    }
    return image_from_rgba(*rgba, p.width, p.height, dpi_x, dpi_y);
  }

  DecodedImage image;
  const int components = grey ? 1 : photometric == PHOTOMETRIC_RGB ? 3 : 4;
  // The depth written is never 16, since such samples were reduced above.
  image.dictionary = sample_dictionary(device_space(components), p.bps == 1 ? 1 : 8);
  image.data = std::move(samples);
  image.width = p.width;
  image.height = p.height;
  image.dpi_x = dpi_x;
  image.dpi_y = dpi_y;
  return image;
}

}  // namespace

// Hands each page to the sink before decoding the next, so a caller that stores pages as they come
// need not hold them all.
std::expected<void, CreateError> decode_tiff_pages(std::string_view name, cos::BytesView bytes,
                                                   std::optional<std::size_t> limit, const ImageSink& sink) {
  // Declared before the handle so that it is destroyed after it.
  TiffInput source{bytes};
  const TiffHandle tiff = open_tiff(source, std::string(name), kMaxTiffAllocation);
  // Reads the error text when called, not when defined, so it reports whatever has been recorded
  // by then.
  const auto codec_error = [&] {
    return file_error(name,
                      source.error.empty() ? std::string("the TIFF data could not be read") : source.error);
  };
  if (!tiff) return std::unexpected(codec_error());

  std::size_t count = 0;
  while (true) {
    auto page = read_page(tiff.get());
    if (!page) {
      if (page.error().empty()) return std::unexpected(codec_error());
      return std::unexpected(file_error(name, page.error()));
    }
    // An error from the sink stops decoding and is passed on unchanged.
    if (auto taken = sink(std::move(*page)); !taken) return std::unexpected(std::move(taken.error()));
    ++count;
    // Tested before moving on, so with a limit of 1 a damaged second directory is never touched.
    if ((limit && count >= *limit) || TIFFLastDirectory(tiff.get()) != 0) break;
    // A directory that can't be read fails the whole call, even though the sink already has the
    // earlier pages.
    if (TIFFReadDirectory(tiff.get()) != 1) return std::unexpected(codec_error());
  }
  return {};
}

std::expected<std::vector<DecodedImage>, CreateError> decode_tiff(std::string_view name, cos::BytesView bytes,
                                                                  std::optional<std::size_t> limit) {
  std::vector<DecodedImage> pages;
  std::uint64_t total = 0;
  auto decoded =
      decode_tiff_pages(name, bytes, limit, [&](DecodedImage page) -> std::expected<void, CreateError> {
        // Soft masks count towards the total, since they are held in memory along with the
        // samples.
        total += page.data.size() + (page.soft_mask ? page.soft_mask->second.size() : 0);
        // Checked before the page is kept. The message gives the limit in MiB: 4 << 30 shifted
        // right by 20 is 4096.
        if (total > kMaxTiffTotalBytes) {
          return std::unexpected(
              file_error(name, fmt::format(fmt::runtime(msg::kTiffPagesTotal), kMaxTiffTotalBytes >> 20)));
        }
        pages.push_back(std::move(page));
        return {};
      });
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return pages;
}

}  // namespace vexa::create::detail
