// Small image files written in memory for tests: PNG, JPEG, TIFF, GIF and
// JPEG 2000 through the same libraries the decoders read them with, and the
// byte helpers for files written by hand (BMP, PCX, JPEG 2000 boxes).
#pragma once

// clang-format off
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::testing::images {

using Bytes = std::vector<std::uint8_t>;
// Pixel samples, rows top to bottom, as a recipe stores them.
using Samples = Bytes;

inline std::string as_string(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Samples of a horizontal ramp: component c of pixel (x, y) is
// (x * 7 + y + c * 50) mod 256.
inline Samples ramp(std::uint32_t width, std::uint32_t height, int components) {
  Samples out;
  out.reserve(std::size_t{width} * height * components);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c)
        out.push_back(static_cast<std::uint8_t>((x * 7 + y + c * 50) % 256));
    }
  }
  return out;
}

// An ICC profile of a header and an empty tag table, plausible enough for
// libpng to embed: the colour-space signature at 16 (such as "RGB "),
// "acsp" at 36, and a manufacturer byte (44) that tells profiles apart.
inline Bytes icc_profile(std::string_view space, std::uint8_t tag = 0) {
  Bytes out(132, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  const auto put4 = [&](std::size_t at, std::string_view text) { std::copy_n(text.begin(), 4, &out[at]); };
  put32(0, 132);
  put32(8, 0x02100000);
  put4(12, "mntr");
  put4(16, space);
  put4(20, "XYZ ");
  put4(36, "acsp");
  out[44] = tag;
  put32(68, 0x0000F6D6);  // the D50 illuminant
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  return out;
}

// ---- PNG ----

struct PngRecipe {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // PNG_COLOR_TYPE_GRAY, _RGB, _PALETTE, _GRAY_ALPHA or _RGB_ALPHA.
  int colour_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  // Rows as the colour type and depth store them (16-bit samples
  // big-endian; palette images one index per pixel at depth 8).
  Samples samples;
  Bytes palette;                                   // RGB triples for palette images
  Bytes palette_alpha;                             // alpha of the first palette entries (a tRNS chunk)
  std::optional<png_color_16> transparent_colour;  // a tRNS chunk for grey or RGB images
  std::optional<std::uint32_t> pixels_per_metre;   // pHYs on both axes
  Bytes icc_profile;
  bool interlace = false;
};

inline Bytes write_png(const PngRecipe& recipe) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bit_depth, recipe.colour_type,
               recipe.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < recipe.palette.size(); i += 3) {
    palette.push_back({recipe.palette[i], recipe.palette[i + 1], recipe.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!recipe.palette_alpha.empty()) {
    png_set_tRNS(png, info, recipe.palette_alpha.data(), static_cast<int>(recipe.palette_alpha.size()),
                 nullptr);
  }
  if (recipe.transparent_colour) png_set_tRNS(png, info, nullptr, 0, &*recipe.transparent_colour);
  if (recipe.pixels_per_metre) {
    png_set_pHYs(png, info, *recipe.pixels_per_metre, *recipe.pixels_per_metre, PNG_RESOLUTION_METER);
  }
  if (!recipe.icc_profile.empty()) {
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, recipe.icc_profile.data(),
                 static_cast<png_uint_32>(recipe.icc_profile.size()));
  }
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows;
  for (std::uint32_t y = 0; y < recipe.height; ++y) {
    rows.push_back(const_cast<png_bytep>(recipe.samples.data() + y * row_bytes));
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- JPEG ----

struct JpegRecipe {
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  Samples samples;     // rows of interleaved 8-bit samples
  bool progressive = false;
  bool arithmetic = false;
  bool adobe = true;  // CMYK only: write the Adobe marker (inverted data)
  // JFIF density unit (0 none, 1 per inch, 2 per centimetre) and values;
  // libjpeg's defaults (0, 1 and 1) when unset.
  std::optional<std::uint8_t> density_unit;
  std::uint16_t x_density = 1;
  std::uint16_t y_density = 1;
  int quality = 95;
  std::vector<std::pair<int, Bytes>> segments;  // extra markers and their payloads
  Bytes icc_profile;
};

inline Bytes write_jpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = recipe.width;
  c.image_height = recipe.height;
  c.input_components = recipe.components;
  c.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : recipe.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, recipe.quality, TRUE);
  if (recipe.progressive) jpeg_simple_progression(&c);
  c.arith_code = recipe.arithmetic ? TRUE : FALSE;
  if (recipe.components == 4) c.write_Adobe_marker = recipe.adobe ? TRUE : FALSE;
  if (recipe.density_unit) {
    c.write_JFIF_header = TRUE;
    c.density_unit = *recipe.density_unit;
    c.X_density = recipe.x_density;
    c.Y_density = recipe.y_density;
  }
  jpeg_start_compress(&c, TRUE);
  for (const auto& [marker, payload] : recipe.segments) {
    jpeg_write_marker(&c, marker, payload.data(), static_cast<unsigned>(payload.size()));
  }
  if (!recipe.icc_profile.empty()) {
    jpeg_write_icc_profile(&c, recipe.icc_profile.data(), static_cast<unsigned>(recipe.icc_profile.size()));
  }
  const std::size_t stride = std::size_t{recipe.width} * recipe.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(recipe.samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// JPEG bytes decoded to their samples (grey, RGB, or CMYK as stored).
struct JpegPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  Samples samples;
};

inline JpegPixels read_jpeg(const Bytes& bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  JpegPixels p{d.output_width, d.output_height, d.output_components, {}};
  p.samples.resize(std::size_t{p.width} * p.height * p.components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &p.samples[std::size_t{d.output_scanline} * p.width * p.components];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

// An APP1 Exif payload holding only the orientation tag.
inline Bytes exif_orientation(std::uint16_t orientation) {
  Bytes out = {'E',
               'x',
               'i',
               'f',
               0,
               0,  // Exif header
               'M',
               'M',
               0,
               42,
               0,
               0,
               0,
               8,  // big-endian TIFF header, first directory at 8
               0,
               1,  // one entry:
               0x01,
               0x12,
               0,
               3,
               0,
               0,
               0,
               1,  // Orientation, SHORT, count 1
               static_cast<std::uint8_t>(orientation >> 8),
               static_cast<std::uint8_t>(orientation),
               0,
               0,
               0,
               0,
               0,
               0};  // no next directory
  return out;
}

// ---- TIFF ----

struct TiffPage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t spp = 1;
  std::uint16_t bps = 8;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  Samples samples;  // rows as TIFF stores them (contiguous, host order)
  std::optional<float> x_resolution;
  std::optional<float> y_resolution;
  std::uint16_t resolution_unit = RESUNIT_INCH;
  std::uint32_t rows_per_strip = 0;  // 0: the whole page in one strip
  std::uint32_t tile = 0;            // tile side (a multiple of 16), 0 for strips
  bool separate = false;             // planar configuration 2
  std::vector<std::uint16_t> extra_samples;
  std::vector<std::uint16_t> colour_map;  // 3 × 2^bps entries for palette pages
  std::uint16_t orientation = 0;          // the Orientation tag, left out when 0
};

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TIFF file of the pages in order, written by libtiff to a temporary file.
inline Bytes write_tiff(const std::vector<TiffPage>& pages) {
  char path[] = "/tmp/vexa-tiff-XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  TIFF* t = TIFFOpen(path, "w");
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sample_format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (p.x_resolution) TIFFSetField(t, TIFFTAG_XRESOLUTION, *p.x_resolution);
    if (p.y_resolution) TIFFSetField(t, TIFFTAG_YRESOLUTION, *p.y_resolution);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resolution_unit);
    if (!p.extra_samples.empty()) {
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(p.extra_samples.size()),
                   p.extra_samples.data());
    }
    if (!p.colour_map.empty()) {
      const std::size_t n = p.colour_map.size() / 3;
      TIFFSetField(t, TIFFTAG_COLORMAP, p.colour_map.data(), p.colour_map.data() + n,
                   p.colour_map.data() + 2 * n);
    }
    if (pages.size() > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (p.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
    const std::size_t row = (std::size_t{p.width} * p.spp * p.bps + 7) / 8;
    if (p.tile != 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, p.tile);
      const std::size_t bpp = p.spp * p.bps / 8;  // whole bytes per pixel
      Bytes tile(TIFFTileSize(t));
      for (std::uint32_t y = 0; y < p.height; y += p.tile) {
        for (std::uint32_t x = 0; x < p.width; x += p.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t r = 0; r < p.tile && y + r < p.height; ++r) {
            const std::size_t n = std::min<std::size_t>(p.tile, p.width - x) * bpp;
            std::memcpy(&tile[r * p.tile * bpp], &p.samples[(y + r) * row + x * bpp], n);
          }
          TIFFWriteTile(t, tile.data(), x, y, 0, 0);
        }
      }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip != 0 ? p.rows_per_strip : p.height);
      if (p.separate) {
        const std::size_t sample_bytes = p.bps / 8;
        Bytes plane_row(std::size_t{p.width} * sample_bytes);
        for (std::uint16_t s = 0; s < p.spp; ++s) {
          for (std::uint32_t y = 0; y < p.height; ++y) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
              std::memcpy(&plane_row[x * sample_bytes], &p.samples[y * row + (x * p.spp + s) * sample_bytes],
                          sample_bytes);
            }
            TIFFWriteScanline(t, plane_row.data(), y, s);
          }
        }
      } else {
        Bytes copy(p.samples);
        for (std::uint32_t y = 0; y < p.height; ++y) TIFFWriteScanline(t, &copy[y * row], y, 0);
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  Bytes out = read_file(path);
  std::remove(path);
  return out;
}

// ---- GIF ----

struct GifRecipe {
  int screen_width = 1;
  int screen_height = 1;
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<GifColorType> palette;  // a power of two entries
  Bytes indices;                      // width × height, rows top to bottom
  int transparent = -1;
  bool interlace = false;
};

inline Bytes write_gif(const GifRecipe& recipe) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* gif, const GifByteType* data, int n) {
        auto* bytes = static_cast<Bytes*>(gif->UserData);
        bytes->insert(bytes->end(), data, data + n);
        return n;
      },
      &error);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(recipe.palette.size()), recipe.palette.data());
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, recipe.screen_width, recipe.screen_height, 8, 0, map);
  if (recipe.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = recipe.transparent;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  }
  EGifPutImageDesc(g, recipe.left, recipe.top, recipe.width, recipe.height, recipe.interlace, nullptr);
  std::vector<int> order;
  if (recipe.interlace) {
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < recipe.height; y += step[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < recipe.height; ++y) order.push_back(y);
  }
  for (const int y : order) {
    EGifPutLine(g, const_cast<GifPixelType*>(&recipe.indices[static_cast<std::size_t>(y) * recipe.width]),
                recipe.width);
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

// ---- JPEG 2000 ----

struct Jp2Recipe {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  int components = 3;
  bool alpha = false;       // the last component is alpha
  bool codestream = false;  // a bare codestream instead of a JP2 file
  Samples samples;          // interleaved 8-bit
};

// A 40 x 20 RGBA PNG: its left half opaque red, its right half transparent
// (a picture whose transparency and orientation show in a render).
inline std::string half_red_png() {
  PngRecipe recipe;
  recipe.width = 40;
  recipe.height = 20;
  recipe.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  for (std::uint32_t y = 0; y < recipe.height; ++y) {
    for (std::uint32_t x = 0; x < recipe.width; ++x) {
      const std::uint8_t red = x < recipe.width / 2 ? 255 : 0;
      recipe.samples.insert(recipe.samples.end(), {red, 0, 0, red});
    }
  }
  return as_string(write_png(recipe));
}

// A lossless JPEG 2000 file. The encoder seeks back to patch box lengths,
// so writes go to a position.
inline Bytes write_jp2(const Jp2Recipe& recipe) {
  std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(recipe.components));
  for (auto& p : parms) {
    p = {};
    p.dx = p.dy = 1;
    p.w = recipe.width;
    p.h = recipe.height;
    p.prec = 8;
    p.sgnd = 0;
  }
  const OPJ_COLOR_SPACE space =
      recipe.components - (recipe.alpha ? 1 : 0) >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(recipe.components), parms.data(), space);
  image->x1 = recipe.width;
  image->y1 = recipe.height;
  for (int c = 0; c < recipe.components; ++c) {
    for (std::size_t i = 0; i < std::size_t{recipe.width} * recipe.height; ++i) {
      image->comps[c].data[i] = recipe.samples[i * recipe.components + c];
    }
  }
  if (recipe.alpha) image->comps[recipe.components - 1].alpha = 1;
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;  // lossless
  cp.cp_disto_alloc = 1;
  cp.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(recipe.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &cp, image);
  struct Sink {
    Bytes data;
    std::size_t at = 0;
  } sink;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto* s = static_cast<Sink*>(user);
    if (s->at + n > s->data.size()) s->data.resize(s->at + n);
    std::memcpy(&s->data[s->at], buffer, n);
    s->at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    auto* s = static_cast<Sink*>(user);
    s->at += static_cast<std::size_t>(n);
    if (s->at > s->data.size()) s->data.resize(s->at);
    return n;
  });
  opj_stream_set_seek_function(stream, [](OPJ_OFF_T to, void* user) -> OPJ_BOOL {
    auto* s = static_cast<Sink*>(user);
    s->at = static_cast<std::size_t>(to);
    if (s->at > s->data.size()) s->data.resize(s->at);
    return OPJ_TRUE;
  });
  opj_start_compress(codec, image, stream);
  opj_encode(codec, stream);
  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return sink.data;
}

// ---- Bytes by hand ----

inline void put_le16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  put_le16(b, at, v & 0xFFFF);
  put_le16(b, at + 2, v >> 16);
}
inline void append_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void append_be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// A JPEG 2000 box of the given type around the contents.
inline Bytes box(const char (&type)[5], const Bytes& contents) {
  Bytes b;
  append_be32(b, static_cast<std::uint32_t>(contents.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vexa::testing::images
