/*
 * Checks the raster encoders by building RGBA pixels in memory, encoding them as PNG, JPEG or TIFF
 * and reading the bytes back. PNG and JPEG are decoded through libpng and libjpeg; the PNG chunk
 * list, the PNG row filters and the TIFF directory are parsed by hand, because the tests assert on
 * the file layout as well as on the pixels. Compressed TIFF strips go through the external
 * tiffinfo tool, and that test is skipped when it is not installed. Input colours are
 * premultiplied by alpha, so expected values are either divided back (PNG) or composited over
 * white (JPEG, TIFF).
 */
#include "engine/export/export_raster.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render/session.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The width is widened to size_t before the multiplication, so the pixel count is not computed in
// 32 bits. The colour is stored as given; callers pass it already premultiplied.
Bytes solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes pixels;
  pixels.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

// A raster whose colours vary enough to exercise compression: a gradient
// with a pseudo-random component, opaque.
Bytes varied(std::uint32_t width, std::uint32_t height) {
  // The seed is fixed, so two calls with the same size give the same bytes and tests can compare
  // whole files. Red wraps after 256 columns (column 299 gives 43), green after row 85 (row 86
  // gives 258, stored as 2), and blue is noise in 0..15.
  Bytes pixels;
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      pixels.push_back(static_cast<std::uint8_t>(x));
      pixels.push_back(static_cast<std::uint8_t>(y * 3));
      pixels.push_back(static_cast<std::uint8_t>((seed >> 16) & 0x0F));
      pixels.push_back(255);
    }
  }
  return pixels;
}

// ---- PNG reading ----

struct PngFile {
  // Four-letter chunk types in file order, so that a test can assert that no other chunk was
  // written.
  std::vector<std::string> chunks;
  // Taken from the IHDR bytes, since the decoder below converts every file to RGBA and so hides
  // whether alpha was stored. It stays -1 when no IHDR is found.
  int colour_type = -1;
  std::uint32_t width = 0, height = 0;
  Bytes rgba;  // decoded, straight alpha
};

// PNG stores its integers with the high byte first. Needs four readable bytes at the offset.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

PngFile read_png(const Bytes& file) {
  PngFile png;
  // The walk starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the
  // data and a 4-byte checksum, so the next one lies 12 + length bytes further on.
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = be32(file, at);
    png.chunks.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    // The chunk data begins 8 bytes in; within IHDR come width (4), height (4), bit depth (1) and
    // then the colour type at offset 9.
    if (png.chunks.back() == "IHDR") png.colour_type = file[at + 8 + 9];
    at += 12 + length;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // The format has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and the
  // second call converts to it. An RGB file therefore comes back with alpha 255 added.
  image.format = PNG_FORMAT_RGBA;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr));
  png.width = image.width;
  png.height = image.height;
  return png;
}

// The filter type of each row, read from the inflated image data.
std::vector<int> png_row_filters(const Bytes& file) {
  std::uint32_t width = 0, height = 0;
  std::size_t samples = 0;
  Bytes data;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = be32(file, at);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (type == "IHDR") {
      width = be32(file, at + 8);
      height = be32(file, at + 12);
      // Samples per pixel by colour type, for example 3 for RGB (2) and 4 for RGBA (6). A palette
      // file (3) is not in the map, so at() would throw.
      samples = std::map<int, std::size_t>{{0, 1}, {2, 3}, {4, 2}, {6, 4}}.at(file[at + 8 + 9]);
    }
    // The image data is one zlib stream that may be cut across several IDAT chunks, so the pieces
    // are joined before inflating.
    if (type == "IDAT") data.insert(data.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    at += 12 + length;
  }
  // Each row is preceded by one filter byte. With 8-bit samples a 600 pixel wide RGB row takes 1 +
  // 600 × 3 = 1801 bytes.
  const std::size_t row = 1 + width * samples;
  Bytes rows(row * height);
  // Goes in as the room available and comes out as the bytes written; the check that it is
  // unchanged shows that the row length computed above fits the file.
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &size, data.data(), data.size()), Z_OK);
  EXPECT_EQ(size, rows.size());
  std::vector<int> filters;
  for (std::uint32_t y = 0; y < height; ++y) filters.push_back(rows[y * row]);
  return filters;
}

// ---- JPEG reading ----

struct JpegFile {
  std::uint32_t width = 0, height = 0;
  int density_unit = -1, x_density = -1, y_density = -1;
  Bytes rgb;
};

// The libjpeg error manager has to be the first member: the error handler receives a pointer to it
// and casts that back to the whole struct to reach the jump buffer.
struct JpegReadError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

JpegFile read_jpeg(const Bytes& file) {
  JpegFile out;
  jpeg_decompress_struct cinfo{};
  JpegReadError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  // libjpeg does not expect error_exit to return, and its default handler ends the process.
  // Jumping out instead turns a broken file into one failed test.
  error.manager.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegReadError*>(c->err)->jump, 1);
  };
  // Set before the first libjpeg call that can fail, so that the handler has a place to jump to.
  // The decoder struct starts zeroed, which lets destroy run even if creation itself failed.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    ADD_FAILURE() << "the JPEG does not decode";
    return out;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header fills in default output settings, so the colour space is chosen after it
  // and before decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.density_unit = cinfo.density_unit;
  out.x_density = cinfo.X_density;
  out.y_density = cinfo.Y_density;
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each read advances output_scanline, which gives both the row's place in the buffer and the
    // end of the loop.
    JSAMPROW row = out.rgb.data() + std::size_t{cinfo.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// ---- TIFF directory reading ----

struct TiffTag {
  // Stays 0 for a tag that is absent from the file, as the map's operator[] then creates an empty
  // one.
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> values;  // RATIONALs as numerator, denominator
};

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// The top byte is widened to unsigned first, because shifting a byte of 0x80 or more left by 24
// would not fit a signed int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Reads a little-endian TIFF with a single directory: bytes 4..7 give its offset, then come a
// 16-bit entry count, 12 bytes per entry and the offset of the next directory, which is expected
// to be 0.
std::map<std::uint16_t, TiffTag> read_tiff_directory(const Bytes& file) {
  std::map<std::uint16_t, TiffTag> tags;
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("II*\0", 4));
  const std::uint32_t at = le32(file, 4);
  const std::uint16_t count = le16(file, at);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = at + 2 + i * 12u;
    TiffTag tag;
    const std::uint16_t id = le16(file, entry);
    tag.type = le16(file, entry + 2);
    tag.count = le32(file, entry + 4);
    // Bytes per value: 2 for type 3, 4 for type 4 and 8 for the rest, of which only type 5 is
    // read. Other types end up with a count but no values.
    const std::size_t size = (tag.type == 3 ? 2 : tag.type == 4 ? 4 : 8) * std::size_t{tag.count};
    // A value of at most 4 bytes sits in the entry itself, otherwise the entry holds its file
    // offset. One 16-bit number is inline; the three of tag 258 take 6 bytes and are stored
    // elsewhere.
    const std::size_t value_at = size <= 4 ? entry + 8 : le32(file, entry + 8);
    for (std::uint32_t k = 0; k < tag.count; ++k) {
      if (tag.type == 3) tag.values.push_back(le16(file, value_at + 2 * k));
      if (tag.type == 4) tag.values.push_back(le32(file, value_at + 4 * k));
      if (tag.type == 5) {
        tag.values.push_back(le32(file, value_at + 8 * k));
        tag.values.push_back(le32(file, value_at + 8 * k + 4));
      }
    }
    tags[id] = tag;
  }
  EXPECT_EQ(le32(file, at + 2 + count * 12u), 0u);
  return tags;
}

// Runs tiffinfo on the file: its output, or none when the tool is missing.
std::optional<std::string> tiffinfo(const Bytes& file, const std::string& flags) {
  if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  auto path = std::filesystem::temp_directory_path() / fmt::format("export_raster_{}.tif", ::getpid());
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before tiffinfo opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  // Error output is merged into the result, which lets the caller search one string for errors and
  // warnings too.
  std::string command = fmt::format("tiffinfo {} {} 2>&1", flags, path.string());
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return output;
}

// The decoded strip bytes that `tiffinfo -d` prints as hex.
Bytes tiffinfo_data(const std::string& output) {
  Bytes data;
  // Works strip by strip: the heading line is skipped because its own digits would read as data,
  // and the block runs up to the next heading or the end of the output.
  std::size_t pos = output.find("Strip ");
  while (pos != std::string::npos) {
    std::size_t line_end = output.find('\n', pos);
    std::size_t next = output.find("Strip ", line_end);
    std::string block =
        output.substr(line_end + 1, next == std::string::npos ? std::string::npos : next - line_end - 1);
    // Two adjacent hex digits make one byte; anything else is stepped over one character at a
    // time, so spacing and line breaks do not matter.
    for (std::size_t i = 0; i + 1 < block.size();) {
      if (std::isxdigit(static_cast<unsigned char>(block[i])) &&
          std::isxdigit(static_cast<unsigned char>(block[i + 1]))) {
        data.push_back(static_cast<std::uint8_t>(std::stoi(block.substr(i, 2), nullptr, 16)));
        i += 2;
      } else {
        ++i;
      }
    }
    pos = next;
  }
  return data;
}

TEST(ExportRaster, RasterCheckRefusesBadRastersInEveryWriter) {
  struct Case {
    std::uint32_t width, height;
    std::size_t length;
    std::string error;
  };
  // The zero-sized cases come with a length that matches (0 bytes) and one that does not (40), and
  // both must report the missing pixels. The two huge sizes overflow 64 bits: 2^31 × 2^31 × 4 is
  // 2^64, which would wrap to exactly 0.
  const std::vector<Case> cases = {
      {0, 10, 0, "a 0×10 raster has no pixels"},
      {10, 0, 40, "a 10×0 raster has no pixels"},
      {2, 2, 15, "a 2×2 raster is 16 bytes of RGBA, got 15"},
      {0xFFFFFFFF, 0xFFFFFFFF, 16, "a 4294967295×4294967295 raster is too large"},
      {1u << 31, 1u << 31, 16, "a 2147483648×2147483648 raster is too large"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_raster(c.width, c.height, c.length).error(), c.error);
    // The writers check before touching the (here too short) pixels.
    Bytes pixels(c.length);
    for (auto format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff}) {
      auto encoded = encode_raster(c.width, c.height, pixels, format, 96, 90);
      ASSERT_FALSE(encoded) << c.error;
      EXPECT_EQ(encoded.error(), c.error);
    }
  }
  EXPECT_TRUE(check_raster(2, 2, 16));
}

// Beyond the encoders' own size limits the encoder's message comes back
// (and the error path releases what the encoder held).
TEST(ExportRaster, EncoderErrorsAreReturnedAsTheirMessages) {
  // Both buffers have the length their size calls for, so only the dimension can be refused: 70000
  // is above 65500, and 1,000,001 is one pixel over the PNG limit.
  Bytes wide = solid(70000, 1, {0, 0, 0, 255});
  auto jpeg = encode_jpeg(70000, 1, wide, 90, 96);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error(), "Maximum supported image dimension is 65500 pixels");
  Bytes wider = solid(1'000'001, 1, {0, 0, 0, 255});
  auto png = encode_png(1'000'001, 1, wider);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), "a PNG image is at most 1000000 pixels a side");
}

TEST(ExportRaster, PngIsRgbWhenOpaqueAndStraightRgbaOtherwise) {
  Bytes opaque = solid(3, 2, {10, 20, 30, 255});
  auto rgb = read_png(encode_png(3, 2, opaque).value());
  EXPECT_EQ(rgb.colour_type, PNG_COLOR_TYPE_RGB);
  // Comparing the whole list also rules out extra chunks, such as one for gamma or resolution.
  EXPECT_EQ(rgb.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(rgb.width, 3u);
  EXPECT_EQ(rgb.height, 2u);
  EXPECT_EQ(rgb.rgba, opaque);

  // One pixel of alpha 254 makes the file RGBA; premultiplied colour comes
  // back straight, alpha 0 and 255 stay as they are.
  Bytes mixed = opaque;
  const std::vector<std::array<std::uint8_t, 4>> pixels = {
      {64, 0, 0, 128}, {0, 0, 0, 0}, {200, 100, 50, 254}, {1, 1, 1, 1}, {10, 20, 30, 255}, {7, 7, 7, 0}};
  // Straight colour is colour × 255 / alpha, rounded: 64 × 255 / 128 = 127.5 gives 128, 200 × 255
  // / 254 = 200.8 gives 201, and 1 at alpha 1 gives 255. With alpha 0 there is nothing to divide
  // by and the 7s are kept.
  const std::vector<std::array<std::uint8_t, 4>> straight = {{128, 0, 0, 128},    {0, 0, 0, 0},
                                                             {201, 100, 50, 254}, {255, 255, 255, 1},
                                                             {10, 20, 30, 255},   {7, 7, 7, 0}};
  mixed.clear();
  for (const auto& p : pixels) mixed.insert(mixed.end(), p.begin(), p.end());
  auto rgba = read_png(encode_png(3, 2, mixed).value());
  EXPECT_EQ(rgba.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(rgba.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  Bytes expected;
  for (const auto& p : straight) expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(rgba.rgba, expected);

  // The resolution does not reach a PNG: any dpi gives the same bytes.
  EXPECT_EQ(encode_raster(3, 2, mixed, ImageFormat::Png, 300, 90).value(), encode_png(3, 2, mixed).value());
}

TEST(ExportRaster, LargerPngRoundTrips) {
  Bytes pixels = varied(300, 120);
  auto png = read_png(encode_png(300, 120, pixels).value());
  // Every pixel of this raster has alpha 255, so the colours need no conversion and must come back
  // byte for byte.
  EXPECT_EQ(png.rgba, pixels);
}

TEST(ExportRaster, PageSizedRastersDecodeExactly) {
  // A page-sized raster: varied rows with a blank band in the middle, and
  // the same with one translucent pixel (RGBA). Each decodes to exactly its
  // pixels.
  const std::uint32_t width = 1400, height = 1200;
  Bytes opaque = varied(width, height);
  for (std::uint32_t y = 560; y < 640; ++y) {
    // Fills the alpha bytes with 255 as well, so the band is opaque white and the raster still
    // counts as opaque.
    std::fill_n(opaque.begin() + std::size_t{y} * width * 4, std::size_t{width} * 4, std::uint8_t{255});
  }
  Bytes translucent = opaque;
  const std::array<std::uint8_t, 4> half = {64, 64, 64, 128};
  std::copy(half.begin(), half.end(), translucent.end() - 4);
  for (const auto& [name, pixels, type] : {std::tuple{"opaque", opaque, PNG_COLOR_TYPE_RGB},
                                           {"translucent", translucent, PNG_COLOR_TYPE_RGB_ALPHA}}) {
    auto png = read_png(encode_png(width, height, pixels).value());
    EXPECT_EQ(png.colour_type, type) << name;
    Bytes expected = pixels;
    // The translucent pixel comes back with its colour straight.
    if (type == PNG_COLOR_TYPE_RGB_ALPHA) std::fill_n(expected.end() - 4, 3, std::uint8_t{128});
    // Compared inside EXPECT_TRUE, so a mismatch reports the case name and not buffers of 1400 ×
    // 1200 × 4 = 6,720,000 bytes.
    EXPECT_TRUE(png.rgba == expected) << name;
  }
}

TEST(ExportRaster, PngHasAlphaOnlyWhenSomePixelIsNotOpaque) {
  // 300 × 120 grey levels (more than one block of the scan for alpha),
  // changed in one pixel at the start or the end. Grey pages stay RGB.
  Bytes grey;
  for (std::size_t i = 0; i < 300 * 120; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 7 % 256);
    grey.insert(grey.end(), {level, level, level, 255});
  }
  const std::array<std::uint8_t, 4> half_grey = {64, 64, 64, 128};  // straight: 128
  const std::array<std::uint8_t, 4> blue = {10, 20, 200, 255};
  // Takes the pixels by value and returns the changed copy, so the grey base stays intact and
  // calls can be nested to change two pixels.
  auto with = [&](std::size_t pixel, std::array<std::uint8_t, 4> value, Bytes pixels) {
    std::copy(value.begin(), value.end(), pixels.begin() + pixel * 4);
    return pixels;
  };
  const std::size_t last = 300 * 120 - 1;
  struct Case {
    std::string name;
    Bytes pixels;
    int colour_type;
  };
  const std::vector<Case> cases = {
      {"grey", grey, PNG_COLOR_TYPE_RGB},
      {"grey, last pixel coloured", with(last, blue, grey), PNG_COLOR_TYPE_RGB},
      {"grey, last pixel translucent", with(last, half_grey, grey), PNG_COLOR_TYPE_RGB_ALPHA},
      {"first pixel translucent, last coloured", with(0, half_grey, with(last, blue, grey)),
       PNG_COLOR_TYPE_RGB_ALPHA},
  };
  for (const Case& c : cases) {
    auto png = read_png(encode_png(300, 120, c.pixels).value());
    EXPECT_EQ(png.colour_type, c.colour_type) << c.name;
    Bytes expected = c.pixels;
    for (std::size_t i = 0; i < expected.size(); i += 4) {
      // Alpha 128 occurs only in the translucent grey pixel, whose premultiplied 64 comes back as
      // 128; the other pixels are expected unchanged.
      if (expected[i + 3] == 128) expected[i] = expected[i + 1] = expected[i + 2] = 128;
    }
    EXPECT_EQ(png.rgba, expected) << c.name;
  }
}

TEST(ExportRaster, PngLeavesTextUnfilteredAndFiltersPicturesWithPaeth) {
  // Lines of text rendered at 144 dpi (600 × 400 pixels, black on white).
  std::string content = "BT /F1 10 Tf 12 TL 20 180 Td ";
  for (int line = 0; line < 14; ++line) content += "(The same words again, 0123456789, set line by line.) '";
  content += " ET";
  const std::string pdf = testing::one_page(content, "/MediaBox [0 0 300 200]", "<< /Font << /F1 5 0 R >> >>",
                                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  render::RenderSession session(testing::shared(pdf), {});
  render::PageRequest request;
  // Two pixels per point: the 300 × 200 point page becomes 600 × 400 pixels, asserted below
  // because the picture has to share that width to be appended.
  request.scale = 2;
  const render::PageResult rendered = session.render(request);
  ASSERT_TRUE(rendered.raster) << rendered.error.value_or("");
  // A reference into the render result, which has to stay alive as long as the cases below use it.
  const Bytes& text = rendered.raster->pixels;
  ASSERT_EQ(rendered.raster->width, 600u);
  ASSERT_EQ(rendered.raster->height, 400u);

  // A picture: colours that vary smoothly, with noise of their own in each
  // channel.
  Bytes picture;
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < 240; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) {
      // The seed advances once per channel, so the noise differs between red, green and blue. The
      // largest base is 239 (the last row), and 239 + 15 = 254 still fits a byte.
      for (const std::uint32_t base : {x / 3, y, (x + y) / 4}) {
        seed = seed * 1103515245u + 12345u;
        picture.push_back(
            static_cast<std::uint8_t>(std::min<std::uint32_t>(base + ((seed >> 16) & 15), 255)));
      }
      picture.push_back(255);
    }
  }
  // The text above the picture: row 400 starts a band of rows.
  Bytes both = text;
  both.insert(both.end(), picture.begin(), picture.end());

  struct Case {
    std::string name;
    // Refers to the buffers above without copying them.
    const Bytes& pixels;
    std::uint32_t height;
    // Equal to the height when there is no picture: with 400 of 400, every checked row must be
    // unfiltered.
    std::uint32_t first_picture_row;  // rows from here on are Paeth-filtered
  };
  const std::vector<Case> cases = {
      {"text", text, 400, 400}, {"picture", picture, 240, 0}, {"text above a picture", both, 640, 400}};
  for (const Case& c : cases) {
    const Bytes file = encode_png(600, c.height, c.pixels).value();
    const std::vector<int> filters = png_row_filters(file);
    ASSERT_EQ(filters.size(), c.height) << c.name;
    // The first row's filter is libpng's choice.
    for (std::uint32_t y = 1; y < c.height; ++y) {
      // Filter 0 is None and 4 is Paeth. In the combined raster rows 1..399 must have 0 and rows
      // 400..639 must have 4, so the choice has to change within one file. The assertion stops at
      // the first wrong row.
      ASSERT_EQ(filters[y], y < c.first_picture_row ? 0 : 4) << c.name << ", row " << y;
    }
    EXPECT_EQ(read_png(file).rgba, c.pixels) << c.name;
  }
}

TEST(ExportRaster, JpegCompositesOverWhiteAndRecordsDensity) {
  struct Case {
    double dpi;
    int density;
  };
  // The density is a whole number in a 16-bit field: 72.4 rounds to 72 and 72.5 to 73, negative
  // and NaN resolutions become 0, and 1e9 is held at 65535.
  const std::vector<Case> cases = {{96, 96}, {72.4, 72},   {72.5, 73},       {0.4, 0},
                                   {-5, 0},  {1e9, 65535}, {std::nan(""), 0}};
  Bytes transparent = solid(16, 8, {0, 0, 0, 0});
  for (const auto& c : cases) {
    auto jpeg = read_jpeg(encode_jpeg(16, 8, transparent, 90, c.dpi).value());
    EXPECT_EQ(jpeg.width, 16u);
    EXPECT_EQ(jpeg.height, 8u);
    EXPECT_EQ(jpeg.density_unit, 1) << c.dpi;
    EXPECT_EQ(jpeg.x_density, c.density) << c.dpi;
    EXPECT_EQ(jpeg.y_density, c.density) << c.dpi;
    for (auto v : jpeg.rgb) ASSERT_GE(v, 254) << "a transparent pixel is white";
  }
  // Half-covered premultiplied red, (128, 0, 0, 128), over white is
  // (255, 127, 127).
  auto half = read_jpeg(encode_jpeg(16, 8, solid(16, 8, {128, 0, 0, 128}), 100, 96).value());
  // JPEG is lossy even at quality 100, hence the tolerance.
  EXPECT_NEAR(half.rgb[0], 255, 3);
  EXPECT_NEAR(half.rgb[1], 127, 3);
  EXPECT_NEAR(half.rgb[2], 127, 3);
}

TEST(ExportRaster, JpegQualityIsClampedToOneToHundred) {
  Bytes pixels = varied(64, 64);
  // encode_jpeg takes the quality before the resolution, while encode_raster takes the resolution
  // first; the last check of this test would catch the two being swapped on the way.
  auto at = [&](std::uint8_t quality) { return encode_jpeg(64, 64, pixels, quality, 96).value(); };
  EXPECT_EQ(at(0), at(1));
  EXPECT_EQ(at(255), at(100));
  // Shows that quality has an effect at all; without it the two equalities above would also hold
  // for an encoder that ignores it.
  EXPECT_NE(at(1), at(100));
  EXPECT_EQ(encode_raster(64, 64, pixels, ImageFormat::Jpeg, 96, 50).value(), at(50));
}

TEST(ExportRaster, TiffDirectoryHoldsTheDescribedTags) {
  struct Case {
    std::uint32_t width, height;
    double dpi;
    // The resolution is stored as a fraction over 100, so 72.4 dpi is 7240 / 100. The rows
    // expected per strip are the fewest that reach 1,000,000 bytes of RGB: at width 1000 a row has
    // 3000 bytes, which gives 334 rows, and 700 rows then need 3 strips.
    std::uint32_t hundredths, rows_per_strip, strips;
  };
  // The extremes are a row longer than a whole strip's target (400000 × 3 bytes, so one row per
  // strip), a resolution too large for 32 bits, held at 4294967295, and NaN, written as 0.
  const std::vector<Case> cases = {
      {100, 10, 96, 9600, 3334, 1},      {2, 3, 72.4, 7240, 166667, 1},
      {400000, 2, 300, 30000, 1, 2},     {1000, 700, 1e12, 4294967295u, 334, 3},
      {5, 5, std::nan(""), 0, 66667, 1},
  };
  for (const auto& c : cases) {
    Bytes pixels = solid(c.width, c.height, {0, 0, 0, 0});
    // Format values beyond 1 write a TIFF too.
    auto file = encode_raster(c.width, c.height, pixels, ImageFormat{7}, c.dpi, 90).value();
    auto tags = read_tiff_directory(file);
    auto single = [&](std::uint16_t id) {
      // Looking up a missing tag creates an empty one, so its absence shows up as a failed
      // expectation and a returned 0, not as an access out of bounds.
      EXPECT_EQ(tags[id].values.size(), 1u) << id;
      return tags[id].values.empty() ? 0 : tags[id].values[0];
    };
    EXPECT_EQ(single(256), c.width);
    EXPECT_EQ(tags[256].type, 4);
    EXPECT_EQ(single(257), c.height);
    EXPECT_EQ(tags[257].type, 4);
    EXPECT_EQ(tags[258].values, (std::vector<std::uint32_t>{8, 8, 8}));
    EXPECT_EQ(single(259), 5u);
    EXPECT_EQ(single(262), 2u);
    EXPECT_EQ(single(277), 3u);
    EXPECT_EQ(single(278), c.rows_per_strip);
    EXPECT_EQ(tags[278].type, 4);
    EXPECT_EQ(tags[282].values, (std::vector<std::uint32_t>{c.hundredths, 100}));
    EXPECT_EQ(tags[283].values, (std::vector<std::uint32_t>{c.hundredths, 100}));
    EXPECT_EQ(single(296), 2u);
    EXPECT_EQ(single(317), 1u);
    EXPECT_EQ(tags[339].values, (std::vector<std::uint32_t>{1, 1, 1}));
    // Tag 273 holds the strip offsets and 279 their lengths. Both counts are asserted because the
    // loop below indexes by strip.
    ASSERT_EQ(tags[273].count, c.strips);
    ASSERT_EQ(tags[279].count, c.strips);
    // Strips lie inside the file, in order.
    for (std::uint32_t s = 0; s < c.strips; ++s) {
      // Added in 64 bits, so that a large offset and length cannot wrap around and appear to fit.
      EXPECT_LE(std::uint64_t{tags[273].values[s]} + tags[279].values[s], file.size());
      if (s) {
        EXPECT_EQ(tags[273].values[s], tags[273].values[s - 1] + tags[279].values[s - 1]);
      }
    }
  }
}

// The strips decode, with libtiff as the reader, to the pixels composited
// over white; the raster is large enough for the code width to reach 12
// bits and for the code table to fill and start over several times.
TEST(ExportRaster, TiffDecodesWithTiffinfo) {
  const std::uint32_t width = 700, height = 900;  // three strips
  Bytes pixels = varied(width, height);
  // A few translucent and transparent pixels.
  for (std::size_t i = 0; i < pixels.size(); i += 4 * 97) {
    pixels[i + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 200);
    // Caps the colours at the new alpha, since a premultiplied colour cannot exceed it. The
    // expected value below then stays within a byte: 10 at alpha 200 gives 10 + 255 - 200 = 65.
    for (int k = 0; k < 3; ++k) pixels[i + k] = std::min(pixels[i + k], pixels[i + 3]);
  }
  Bytes expected;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    for (int k = 0; k < 3; ++k)
      expected.push_back(static_cast<std::uint8_t>(std::min(255, pixels[i + k] + 255 - pixels[i + 3])));
  }
  auto file = encode_tiff(width, height, pixels, 96).value();
  auto info = tiffinfo(file, "-D -d");
  if (!info) GTEST_SKIP() << "tiffinfo is not installed";
  EXPECT_EQ(info->find("Error"), std::string::npos) << info->substr(0, 2000);
  EXPECT_EQ(info->find("Warning"), std::string::npos) << info->substr(0, 2000);
  EXPECT_NE(info->find("Image Width: 700 Image Length: 900"), std::string::npos) << info->substr(0, 2000);
  EXPECT_NE(info->find("Resolution: 96, 96 pixels/inch"), std::string::npos) << info->substr(0, 2000);
  EXPECT_NE(info->find("Compression Scheme: LZW"), std::string::npos);
  Bytes decoded = tiffinfo_data(*info);
  // Sizes first, so that a missing or extra strip is reported as two numbers before the contents
  // are compared.
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);

  // A single pixel, and a run of one colour (long strings, few codes).
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{4000u, 80u}}) {
    // Can be dereferenced without a check, because the test has already been skipped if the tool
    // is missing.
    auto small = tiffinfo(encode_tiff(w, h, solid(w, h, {0, 0, 0, 0}), 96).value(), "-D -d");
    Bytes white = tiffinfo_data(*small);
    EXPECT_EQ(white, Bytes(std::size_t{w} * h * 3, 255)) << w;
  }
}

// The rendering resolution is clamped to 18..1200 dpi whatever the file
// resolution says; a render failure names the 1-based page.
TEST(ExportRaster, ExportPageImagesClampsTheRenderingResolution) {
  // A blank page of 72 × 144 points, which is 1 × 2 inches, so the width in pixels equals the
  // resolution used and the height is twice that. There is no cross-reference table, hence the
  // check that the session parsed.
  std::string pdf =
      "%PDF-1.7\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 72 144] >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  render::RenderSession session(cos::ByteBuffer::make(pdf.begin(), pdf.end()), {});
  ASSERT_TRUE(session.parsed()) << session.parse_error();
  struct Case {
    double render_dpi;
    std::uint32_t width, height;
  };
  for (const auto& c : std::vector<Case>{{5, 18, 36}, {144, 144, 288}, {5000, 1200, 2400}}) {
    // The last two arguments are the rendering resolution, which sets the pixel size, and the file
    // resolution, which is only recorded: 33 becomes 3300 / 100 in all three cases.
    auto file = export_page_images(session, 0, ImageFormat::Tiff, 90, c.render_dpi, 33).value();
    auto tags = read_tiff_directory(file);
    EXPECT_EQ(tags[256].values[0], c.width) << c.render_dpi;
    EXPECT_EQ(tags[257].values[0], c.height) << c.render_dpi;
    EXPECT_EQ(tags[282].values, (std::vector<std::uint32_t>{3300, 100}));
  }
  // Page indexes count from 0, so index 4 is reported as page 5; the document has just one page.
  auto missing = export_page_images(session, 4, ImageFormat::Png, 90, 72, 72);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("page 5: ")) << missing.error();
}

}  // namespace
}  // namespace vexa::engine::export_
