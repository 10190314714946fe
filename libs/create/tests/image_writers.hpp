// Small image files written in the tests with the same libraries the
// decoders read them with, so each fixture is readable where it is used.
#pragma once

#include <gif_lib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "cos/object.hpp"

namespace vexa::create::image_writers {

using Bytes = std::vector<std::uint8_t>;

// ---- PNG ----
struct PngRecipe {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  // No row length is stored: png() takes rows.size() / height as the stride, so the size must be a
  // whole multiple of height. A 2×2 16-bit RGB image needs 24 bytes, 12 to a row.
  Bytes rows;  // packed rows as PNG stores them (16-bit big-endian)
  std::vector<png_color> palette;
  Bytes trns;  // palette alpha entries
  std::optional<png_color_16> trns_colour;
  std::optional<std::uint32_t> phys;  // pixels per metre on both axes
  Bytes icc;
  bool interlace = false;
};

// libpng's write callback. The I/O pointer is the output vector that png() registers, so encoded
// bytes pile up there in the order libpng emits them.
inline void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Memory output needs no flush, but the function must be supplied: given null, libpng falls back
// on a default that treats the I/O pointer as a FILE*.
inline void png_flush(png_structp) {}

inline Bytes png(const PngRecipe& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so a recipe it rejects yields an empty
  // vector instead of a partial file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, png_append, png_flush);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The optional chunks have to be set before png_write_info, which writes them out ahead of the
  // pixel data.
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  // The single-colour form of transparency, for grey and RGB images, passes a null alpha table and
  // a zero count.
  if (s.trns_colour) png_set_tRNS(png, info, nullptr, 0, &*s.trns_colour);
  if (s.phys) png_set_pHYs(png, info, *s.phys, *s.phys, PNG_RESOLUTION_METER);
  if (!s.icc.empty()) {
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, s.icc.data(),
                 static_cast<png_uint_32>(s.icc.size()));
  }
  png_write_info(png, info);
  const std::size_t stride = s.rows.size() / s.height;
  std::vector<png_bytep> rows;
  // Rows are given whole and in order even for Adam7, since png_write_image runs the interlace
  // passes itself. The cast is there because libpng wants non-const row pointers.
  for (std::uint32_t y = 0; y < s.height; ++y) rows.push_back(const_cast<png_bytep>(&s.rows[y * stride]));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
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
  // Pixels stay interleaved here even when separate is set; tiff() splits them into planes while
  // writing.
  Bytes samples;  // rows as TIFF stores them (contiguous, host order)
  std::optional<float> x_resolution;
  std::optional<float> y_resolution;
  std::uint16_t resolution_unit = RESUNIT_INCH;
  std::uint32_t rows_per_strip = 0;  // 0: the whole page in one strip
  // A non-zero side takes precedence over rows_per_strip and needs pixels of whole bytes.
  std::uint32_t tile = 0;            // tile side (a multiple of 16), 0 for strips
  bool separate = false;             // planar configuration 2
  std::vector<std::uint16_t> extra_samples;
  std::vector<std::uint16_t> colour_map;  // 3 × 2^bps entries for palette pages
};

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Goes through a temporary file because TIFFOpen works on a path. mkstemp creates a uniquely named
// file, and its descriptor is closed at once since libtiff opens the path itself.
inline Bytes tiff(const std::vector<TiffPage>& pages) {
  char path[] = "/tmp/vexa-tiff-XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  TIFF* t = TIFFOpen(path, "w");
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    // The sample count and depth come before the extra-sample and colour-map tags, because libtiff
    // checks or sizes those by the values already set.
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
      // The map holds the reds, then the greens, then the blues. For 8-bit pages that is 768
      // entries, so n is 256 and the blues start at 512. libtiff reads 2^bps entries from each
      // pointer.
      const std::size_t n = p.colour_map.size() / 3;
      TIFFSetField(t, TIFFTAG_COLORMAP, p.colour_map.data(), p.colour_map.data() + n,
                   p.colour_map.data() + 2 * n);
    }
    if (pages.size() > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // Bytes in one interleaved row, rounded up: 10 one-bit grey pixels give (10 + 7) / 8 = 2. The
    // branches below use it to find a row in samples.
    const std::size_t row = (std::size_t{p.width} * p.spp * p.bps + 7) / 8;
    if (p.tile != 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, p.tile);
      const std::size_t bpp = p.spp * p.bps / 8;  // whole bytes per pixel
      // The tile size is computed from the tags, so the tile width and length must be set first.
      Bytes tile(TIFFTileSize(t));
      for (std::uint32_t y = 0; y < p.height; y += p.tile) {
        for (std::uint32_t x = 0; x < p.width; x += p.tile) {
          // Tiles on the right and bottom edges are only partly covered by the page. Clearing
          // keeps pixels of the previous tile out of the padding.
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t r = 0; r < p.tile && y + r < p.height; ++r) {
            // Clips the copy at the right edge: with width 20 and tile 16, the tile at x = 16
            // takes min(16, 4) = 4 pixels a row, while rows inside the tile remain 16 pixels
            // apart.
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
        // Planes are written one after another, so the rows of sample 0 are complete before sample
        // 1 begins.
        for (std::uint16_t s = 0; s < p.spp; ++s) {
          for (std::uint32_t y = 0; y < p.height; ++y) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
              // Picks sample s of pixel x out of the interleaved row. For 8-bit RGB, x = 2 and s =
              // 1 read byte 2 × 3 + 1 = 7. Samples must be whole bytes.
              std::memcpy(&plane_row[x * sample_bytes], &p.samples[y * row + (x * p.spp + s) * sample_bytes],
                          sample_bytes);
            }
            TIFFWriteScanline(t, plane_row.data(), y, s);
          }
        }
      } else {
        // TIFFWriteScanline takes a non-const buffer and may alter it, for instance when swapping
        // bytes, so it gets a copy rather than the caller's page.
        Bytes copy(p.samples);
        for (std::uint32_t y = 0; y < p.height; ++y) TIFFWriteScanline(t, &copy[y * row], y, 0);
      }
    }
    // Ends the current page; the tags set in the next round belong to a new directory.
    TIFFWriteDirectory(t);
  }
  // Closing flushes what libtiff still holds, so it has to come before the file is read back.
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
  // A palette index, or a negative value to write no graphics control extension.
  int transparent = -1;
  bool interlace = false;
};

// giflib's write callback. It returns the full count because giflib takes a short one as a failed
// write.
inline int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

inline Bytes gif(const GifRecipe& s) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, gif_append, &error);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(s.palette.size()), s.palette.data());
  // Extension blocks belong to GIF89a, and the version must be chosen before the screen
  // descriptor, which writes the file header.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, s.screen_width, s.screen_height, 8, 0, map);
  // A graphics control extension applies to the image that follows it, so it goes ahead of the
  // image descriptor.
  if (s.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = s.transparent;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  }
  EGifPutImageDesc(g, s.left, s.top, s.width, s.height, s.interlace, nullptr);
  std::vector<int> order;
  if (s.interlace) {
    // EGifPutLine stores lines in the order they arrive, so the interlaced order is built here.
    // For height 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < s.height; y += step[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < s.height; ++y) order.push_back(y);
  }
  for (const int y : order) {
    EGifPutLine(g, const_cast<GifPixelType*>(&s.indices[static_cast<std::size_t>(y) * s.width]), s.width);
  }
  // Closing writes the trailer, so out is complete only after this call. The map is freed
  // separately, as giflib keeps its own copy of it.
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

// ---- JPEG ----
struct JpegRecipe {
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  Bytes samples;
  bool progressive = false;
  bool arithmetic = false;
  bool adobe = true;  // CMYK only: write the Adobe marker (inverted data)
  int quality = 95;
  // When unset, libjpeg's own header defaults stand and x_density and y_density are ignored.
  std::optional<std::uint8_t> density_unit;
  std::uint16_t x_density = 1, y_density = 1;
  // Extra segments: marker and payload.
  std::vector<std::pair<int, Bytes>> segments;
  Bytes icc;
};

inline Bytes jpeg(const JpegRecipe& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so jpeg() has no failure result to
  // return.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer, libjpeg allocates and grows the memory itself; the caller has to free it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = s.components;
  // Must be set before jpeg_set_defaults, which derives the stored colour space and component
  // settings from it. The choices after that call override its defaults.
  c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, s.quality, TRUE);
  if (s.progressive) jpeg_simple_progression(&c);
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  if (s.components == 4) c.write_Adobe_marker = s.adobe ? TRUE : FALSE;
  if (s.density_unit) {
    // The density fields are stored in the JFIF header, which the defaults leave out for CMYK.
    c.write_JFIF_header = TRUE;
    c.density_unit = *s.density_unit;
    c.X_density = s.x_density;
    c.Y_density = s.y_density;
  }
  jpeg_start_compress(&c, TRUE);
  // Extra markers are accepted only between jpeg_start_compress and the first scanline.
  for (const auto& [marker, payload] : s.segments) {
    jpeg_write_marker(&c, marker, payload.data(), static_cast<unsigned>(payload.size()));
  }
  if (!s.icc.empty()) jpeg_write_icc_profile(&c, s.icc.data(), static_cast<unsigned>(s.icc.size()));
  const std::size_t stride = std::size_t{s.width} * s.components;
  Bytes copy(s.samples);
  // jpeg_write_scanlines advances next_scanline, which both selects the row and ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &copy[c.next_scanline * stride];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // buffer and size are final only once jpeg_finish_compress has run, and the memory outlives the
  // destroyed compressor, so it is copied and then freed.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Decodes JPEG bytes to their samples (grey, RGB, or CMYK as stored).
struct JpegPixels {
  std::uint32_t width = 0, height = 0;
  int components = 0;
  Bytes samples;
};
inline JpegPixels unjpeg(const Bytes& bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output dimensions and component count are settled by jpeg_start_decompress, so the sample
  // buffer is sized after it.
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
  // The orientation is stored high byte first: 6 becomes the bytes 0 and 6. Values are not
  // range-checked, so out-of-range ones can be written too.
  return {'E',
          'x',
          'i',
          'f',
          0,
          0,
          'M',
          'M',
          0,
          42,
          0,
          0,
          0,
          8,
          0,
          1,
          0x01,
          0x12,
          0,
          3,
          0,
          0,
          0,
          1,
          static_cast<std::uint8_t>(orientation >> 8),
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0};
}

// ---- JPEG 2000 ----
struct Jp2Recipe {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  int components = 3;
  bool alpha = false;  // the last component is alpha
  // Selects a bare codestream instead of one wrapped in a JP2 file.
  bool codestream = false;
  Bytes samples;  // interleaved 8-bit
};

// A growable in-memory file for OpenJPEG. The position is separate from the size because the
// encoder moves back to fill in lengths it learns late.
struct OpjOut {
  Bytes data;
  std::size_t at = 0;
};
inline OPJ_SIZE_T opj_write(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* o = static_cast<OpjOut*>(user);
  // Overwrites in place and grows only past the end: with 100 bytes held and at = 90, writing 20
  // extends the data to 110.
  if (o->at + n > o->data.size()) o->data.resize(o->at + n);
  std::memcpy(&o->data[o->at], buffer, n);
  o->at += n;
  return n;
}
inline OPJ_OFF_T opj_skip(OPJ_OFF_T n, void* user) {
  auto* o = static_cast<OpjOut*>(user);
  o->at += static_cast<std::size_t>(n);
  // Moving past the end fills the gap with zeros, so at never exceeds the size.
  if (o->at > o->data.size()) o->data.resize(o->at);
  return n;
}
inline OPJ_BOOL opj_seek(OPJ_OFF_T to, void* user) {
  auto* o = static_cast<OpjOut*>(user);
  o->at = static_cast<std::size_t>(to);
  if (o->at > o->data.size()) o->data.resize(o->at);
  return OPJ_TRUE;
}

inline Bytes jp2(const Jp2Recipe& s) {
  std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(s.components));
  for (auto& p : parms) {
    p = {};
    p.dx = p.dy = 1;
    p.w = s.width;
    p.h = s.height;
    p.prec = 8;
    p.sgnd = 0;
  }
  // Alpha does not count as colour: four components with alpha leave 3 and give sRGB, two with
  // alpha leave 1 and give grey.
  const OPJ_COLOR_SPACE space = s.components - (s.alpha ? 1 : 0) >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(s.components), parms.data(), space);
  // opj_image_create does not derive the image's extent from the component sizes, so it is set by
  // hand.
  image->x1 = s.width;
  image->y1 = s.height;
  for (int c = 0; c < s.components; ++c) {
    for (std::size_t i = 0; i < std::size_t{s.width} * s.height; ++i) {
      // OpenJPEG keeps a separate plane per component, so the interleaved samples are spread out
      // here.
      image->comps[c].data[i] = s.samples[i * s.components + c];
    }
  }
  if (s.alpha) image->comps[s.components - 1].alpha = 1;
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;  // lossless
  cp.cp_disto_alloc = 1;
  // Two resolutions mean one halving, which suits tiny images: 4×4 reduces to 2×2. The library's
  // default count is too high for such sizes.
  cp.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(s.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &cp, image);
  OpjOut out;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  // The null free function leaves out owned by this function, so it survives the stream's
  // destruction.
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, opj_write);
  opj_stream_set_skip_function(stream, opj_skip);
  opj_stream_set_seek_function(stream, opj_seek);
  opj_start_compress(codec, image, stream);
  opj_encode(codec, stream);
  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return out.data;
}

// ---- bytes by hand ----
inline void put_le16(Bytes& b, std::size_t at, std::uint32_t v) {
  // Overwrites two existing bytes, so at + 1 must lie inside b; bits of v above the low 16 are
  // dropped.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Low half first: 0x12345678 is stored as 78 56 34 12.
  put_le16(b, at, v & 0xFFFF);
  put_le16(b, at + 2, v >> 16);
}
inline void append_be32(Bytes& b, std::uint32_t v) {
  // s is signed so that the loop can end by dropping below zero after the lowest byte.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void append_be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// A JPEG 2000 box of the given type around the contents.
inline Bytes box(const char (&type)[5], const Bytes& contents) {
  Bytes b;
  // The length counts its own 4 bytes and the 4-byte type, so 3 bytes of contents give 11.
  append_be32(b, static_cast<std::uint32_t>(contents.size() + 8));
  // Stops after four characters to leave out the literal's terminating null.
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vexa::create::image_writers
