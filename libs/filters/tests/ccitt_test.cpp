// CCITT fax decoding, Group 4 encoding and the bi-level row sink, checked
// against libtiff's fax codecs in both directions.
#include "filters/ccitt.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "filters/filter.hpp"
#include "filters/row_sink.hpp"
#include "test_util.hpp"

namespace vexa::filters::ccitt {
namespace {

using testing::Bytes;
// A budget that the tests not concerned with charging cannot run out of.
constexpr std::uint64_t kPlenty = std::numeric_limits<std::uint64_t>::max();

std::size_t row_bytes(std::uint32_t width) { return (width + 7) / 8; }

// Clears the bits after the last pixel of every row.
Bytes masked(Bytes data, std::uint32_t width) {
  const std::size_t stride = row_bytes(width);
  if (width % 8 == 0) return data;
  // Keeps the leading width % 8 bits: for width 13, 0xFF00 >> 5 is 0x07F8, and the cast leaves
  // 0xF8, five pixels and three fill bits.
  const auto keep = static_cast<std::uint8_t>(0xFF00u >> (width % 8));
  for (std::size_t i = stride - 1; i < data.size(); i += stride) data[i] &= keep;
  return data;
}

// Turns 1 = white into 1 = black or back. The complement also sets the fill bits, so they are
// cleared again before an image is compared.
Bytes inverted(Bytes data, std::uint32_t width) {
  for (auto& b : data) b = static_cast<std::uint8_t>(~b);
  return masked(std::move(data), width);
}

// A 1-bit image (1 = white) of runs with random lengths: short runs mostly,
// and now and then runs longer than the largest make-up code.
Bytes random_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                   std::uint32_t long_every = 40) {
  Bytes out(row_bytes(width) * height, 0);
  std::uint32_t state = seed;
  // A fixed seed gives the same image on every run, so a failure can be repeated. The low 8 bits
  // of the state are dropped, since the low bits of such a generator repeat after short periods.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows often repeat the row above with small shifts, as scanned text does.
    if (y > 0 && next() % 3 == 0) {
      std::copy_n(out.begin() + static_cast<std::ptrdiff_t>((y - 1) * row_bytes(width)), row_bytes(width),
                  out.begin() + static_cast<std::ptrdiff_t>(y * row_bytes(width)));
      continue;
    }
    bool white = next() % 2 == 0;
    std::uint32_t x = 0;
    while (x < width) {
      // A run may come out as 0 pixels; the colour still flips, so its neighbours join into one
      // longer run. Runs that pass the end of the row are cut at the width.
      std::uint32_t run = next() % 4 == 0 ? next() % 200 : next() % 9 + 1;
      if (next() % long_every == 0) run = next() % 6000;
      for (std::uint32_t i = 0; i < run && x < width; ++i, ++x) {
        if (white) out[y * row_bytes(width) + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      white = !white;
    }
  }
  return out;
}

// A negative k selects Group 4. With rows at 0 no row count is declared, which leaves max_rows and
// the data itself to end the decoding.
Params g4(std::int64_t columns, std::int64_t rows = 0) {
  Params p;
  p.k = -1;
  p.columns = columns;
  p.rows = rows;
  return p;
}

// decode lowers the budget it is given, so each call here starts with a fresh one.
std::expected<Bytes, Error> decode_all(const Bytes& data, const Params& params, std::uint32_t max_rows) {
  std::uint64_t budget = kPlenty;
  return decode(data, params, max_rows, budget);
}

// ---- libtiff ----

class TempFile {
 public:
  TempFile() {
    static int counter = 0;
    // The process id keeps test processes running at the same time apart, and the counter does so
    // for files within a process. Only the name is made here; the file appears when libtiff opens
    // it for writing.
    path_ = (std::filesystem::temp_directory_path() /
             ("ccitt-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tif"))
                .string();
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

struct TiffFax {
  std::uint16_t compression = COMPRESSION_CCITTFAX4;
  std::uint32_t group3_options = 0;
  float y_resolution = 0;  // set when not 0
};

void set_bilevel_tags(TIFF* tif, std::uint32_t width, std::uint32_t height, const TiffFax& fax) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // One strip holds the whole image, so strip 0 is the complete fax stream.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, fax.compression);
  // libtiff derives from the vertical resolution how many 2-D rows may follow a 1-D row in Group
  // 3, so the 2-D cases set it.
  if (fax.y_resolution != 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, fax.y_resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // This tag belongs to the Group 3 codec, so libtiff accepts it only once the compression is set
  // to that codec.
  if (fax.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, fax.group3_options);
}

// libtiff's encoding of an image (1 = white) with the given fax scheme: the
// bytes of its single strip.
Bytes libtiff_encode(const Bytes& image, std::uint32_t width, std::uint32_t height, const TiffFax& fax) {
  TempFile file;
  TIFF* out = TIFFOpen(file.path(), "w");
  if (out == nullptr) return {};
  set_bilevel_tags(out, width, height, fax);
  // In the file a 1 bit is black.
  Bytes row(row_bytes(width));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<std::uint8_t>(~image[y * row.size() + i]);
    row = masked(row, width);
    TIFFWriteScanline(out, row.data(), y, 0);
  }
  TIFFClose(out);

  TIFF* in = TIFFOpen(file.path(), "r");
  if (in == nullptr) return {};
  const tmsize_t size = TIFFRawStripSize(in, 0);
  Bytes strip(static_cast<std::size_t>(size > 0 ? size : 0));
  const tmsize_t read = TIFFReadRawStrip(in, 0, strip.data(), size);
  TIFFClose(in);
  // A failed read gives a negative size, which becomes an empty strip; the test that uses the
  // strip checks for that before it decodes.
  strip.resize(static_cast<std::size_t>(read > 0 ? read : 0));
  return strip;
}

// libtiff's decoding of Group 4 bytes wrapped in a one-strip TIFF, as an
// image with 1 = white.
Bytes libtiff_decode_g4(const Bytes& strip, std::uint32_t width, std::uint32_t height) {
  TempFile file;
  TIFF* out = TIFFOpen(file.path(), "w");
  if (out == nullptr) return {};
  set_bilevel_tags(out, width, height, {});
  // The bytes go in as they are, without libtiff's encoder, so reading the scanlines back runs its
  // decoder on the given stream. The cast is needed because the function takes a non-const
  // pointer.
  TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size()));
  TIFFClose(out);

  TIFF* in = TIFFOpen(file.path(), "r");
  if (in == nullptr) return {};
  Bytes image;
  Bytes row(static_cast<std::size_t>(TIFFScanlineSize(in)));
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(in, row.data(), y, 0) < 0) break;
    image.insert(image.end(), row.begin(), row.end());
  }
  TIFFClose(in);
  return inverted(std::move(image), width);
}

// ---- Row sink ----

TEST(RowSink, PacksRunsInEitherPolarityAndDropsPixelsPastTheWidth) {
  // The ten bits are 111 0000 111: the first eight make 0xE1, and the last two with six fill bits
  // make 0xC0. position counts the dropped pixels as well, 3 + 4 + 20 = 27.
  RowSink white_is_1(10, 5, false);
  white_is_1.push_run(3, false);
  white_is_1.push_run(4, true);
  white_is_1.push_run(20, false);  // runs past the width
  EXPECT_EQ(white_is_1.position, 27u);
  white_is_1.finish_row();
  EXPECT_EQ(white_is_1.output, (Bytes{0xE1, 0xC0}));
  EXPECT_EQ(white_is_1.position, 0u);

  // The same pixels with the bits swapped: 000 1111 000 gives 0x1E and 0x00. The fill bits are 0
  // in both polarities.
  RowSink black_is_1(10, 5, true);
  black_is_1.push_run(3, false);
  black_is_1.push_run(4, true);
  black_is_1.push_run(3, false);
  black_is_1.finish_row();
  EXPECT_EQ(black_is_1.output, (Bytes{0x1E, 0x00}));
}

TEST(RowSink, KeepsOnlyTheRowsAskedForAndStartsEveryRowClear) {
  RowSink sink(16, 2, false);
  sink.push_run(16, false);
  sink.finish_row();
  sink.finish_row();  // an empty row: all black
  sink.push_run(16, false);
  sink.finish_row();  // beyond the rows to keep
  EXPECT_TRUE(sink.full());
  EXPECT_EQ(sink.rows_done, 2u);
  EXPECT_EQ(sink.output, (Bytes{0xFF, 0xFF, 0x00, 0x00}));
}

// ---- Encoding ----

TEST(EncodeG4, RefusesBadSizesAndShortInput) {
  const Bytes wide(row_bytes(32'768), 0xFF);
  EXPECT_TRUE(encode_g4(Bytes(row_bytes(32'767), 0xFF), 32'767, 1).has_value());
  EXPECT_EQ(encode_g4(wide, 32'768, 1).error().display(),
            "unsupported filter: CCITT Group 4 encoding of rows 32768 samples wide");
  EXPECT_EQ(encode_g4(wide, 0, 1).error().display(),
            "unsupported filter: CCITT Group 4 encoding of rows 0 samples wide");
  EXPECT_EQ(encode_g4(wide, 8, 0).error().display(),
            "unsupported filter: CCITT Group 4 encoding of an image without rows");
  // Rows of 9 samples take 2 bytes each, so 10 rows need 20 bytes and 19 are one short.
  EXPECT_TRUE(encode_g4(Bytes(20, 0), 9, 10).has_value());
  EXPECT_EQ(encode_g4(Bytes(19, 0), 9, 10).error(),
            Error::corrupt("CCITTFaxDecode", "19 bytes for 10 rows of 9 samples"));
}

TEST(EncodeG4, EndsWithTheEndOfBlockCodeAndZeroFill) {
  for (std::uint32_t width : {1u, 8u, 13u, 100u}) {
    const Bytes image = random_image(width, 7, width);
    const Bytes coded = *encode_g4(image, width, 7);
    // The last 24 bits before the fill: 000000000001 000000000001.
    std::uint64_t tail = 0;
    for (std::size_t i = coded.size() >= 4 ? coded.size() - 4 : 0; i < coded.size(); ++i)
      tail = tail << 8 | coded[i];
    // The end-of-block code ends in a 1 bit, so the zeros below it are the fill. Its 24 bits and
    // at most 7 fill bits fit in the 4 bytes gathered above.
    const int fill = __builtin_ctzll(tail);
    ASSERT_LE(fill, 7) << width;
    EXPECT_EQ((tail >> fill) & 0xFFFFFF, 0x001001u) << width;
  }
}

TEST(EncodeG4, SingleRowsDecodeBack) {
  EXPECT_EQ(*decode_all(*encode_g4(Bytes{0xFF}, 8, 1), g4(8, 1), 1), Bytes{0xFF});
  EXPECT_EQ(*decode_all(*encode_g4(Bytes{0x00}, 8, 1), g4(8, 1), 1), Bytes{0x00});
  // Bits after the last pixel are ignored on input and 0 on output.
  EXPECT_EQ(*decode_all(*encode_g4(Bytes{0xFF}, 5, 1), g4(5, 1), 1), Bytes{0xF8});
}

TEST(EncodeG4, RoundTripsThroughTheDecoder) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
  };
  // The widths lie around byte edges and around the limits of the run codes: terminating codes
  // reach 63, make-up codes start at 64, and the largest stands for 2560. 32767 is the widest row
  // the encoder takes.
  const Case cases[] = {{1, 9},   {7, 5},     {8, 8},     {9, 13},   {63, 4},    {64, 4},
                        {65, 30}, {1728, 40}, {2561, 12}, {2624, 6}, {5000, 20}, {32'767, 3}};
  for (const Case& c : cases) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      const Bytes image = masked(random_image(c.width, c.height, seed * 31 + c.width), c.width);
      const auto coded = encode_g4(image, c.width, c.height);
      ASSERT_TRUE(coded.has_value());
      EXPECT_EQ(*decode_all(*coded, g4(c.width, c.height), c.height), image) << c.width << "x" << c.height;
      // The end-of-block code stops decoding without /Rows.
      EXPECT_EQ(*decode_all(*coded, g4(c.width), c.height + 10), image) << c.width << "x" << c.height;
    }
  }
}

// A round trip alone would miss an error that the encoder and the decoder share, so a second
// decoder reads the encoder's output.
TEST(EncodeG4, LibtiffDecodesTheSameBits) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{1, 3}, {9, 13}, {100, 50}, {1728, 60}, {2561, 10}, {6000, 15}, {32'767, 2}};
  for (const Case& c : cases) {
    const Bytes image = masked(random_image(c.width, c.height, c.width + 5), c.width);
    const Bytes coded = *encode_g4(image, c.width, c.height);
    EXPECT_EQ(libtiff_decode_g4(coded, c.width, c.height), image) << c.width << "x" << c.height;
  }
}

// ---- Decoding libtiff's streams ----

TEST(DecodeFax, ReadsLibtiffGroup3AndGroup4Streams) {
  struct Case {
    const char* name;
    TiffFax fax;
    Params params;
  };
  Params one_d;  // K 0
  one_d.end_of_line = true;
  // Goes with GROUP3OPT_FILLBITS, which makes libtiff put zeros before an EOL so that the EOL ends
  // on a byte boundary.
  Params one_d_aligned = one_d;
  one_d_aligned.encoded_byte_align = true;
  Params rle;  // modified Huffman, rows byte-aligned, no EOL codes
  rle.encoded_byte_align = true;
  rle.end_of_block = false;
  // libtiff spaces the 1-D rows differently at 196 and 98 lines per inch, yet both streams are
  // decoded with k = 4: a positive k selects mixed coding, and the tag bit after each EOL tells
  // how the next row is coded.
  Params two_d = one_d;
  two_d.k = 4;
  Params two_d_aligned = two_d;
  two_d_aligned.encoded_byte_align = true;
  Params group4;
  group4.k = -1;
  const Case cases[] = {
      {"group 3, 1-D", {COMPRESSION_CCITTFAX3, 0, 0}, one_d},
      {"group 3, 1-D, EOL aligned", {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 0}, one_d_aligned},
      {"modified Huffman", {COMPRESSION_CCITTRLE, 0, 0}, rle},
      {"group 3, 2-D", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 196.0f}, two_d},
      {"group 3, 2-D, low resolution", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 98.0f}, two_d},
      {"group 3, 2-D, EOL aligned",
       {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 196.0f},
       two_d_aligned},
      {"group 4", {COMPRESSION_CCITTFAX4, 0, 0}, group4},
  };
  struct Size {
    std::uint32_t width;
    std::uint32_t height;
  };
  const Size sizes[] = {{1, 4}, {13, 9}, {1728, 50}, {3000, 12}};
  for (const Case& c : cases) {
    for (const Size& s : sizes) {
      const Bytes image = masked(random_image(s.width, s.height, s.width * 7 + s.height), s.width);
      const Bytes strip = libtiff_encode(image, s.width, s.height, c.fax);
      ASSERT_FALSE(strip.empty()) << c.name;
      Params params = c.params;
      params.columns = s.width;
      EXPECT_EQ(*decode_all(strip, params, s.height), image) << c.name << " " << s.width << "x" << s.height;
      // Without a row count the stream's own end stops the decoding.
      EXPECT_EQ(*decode_all(strip, params, s.height + 100), image)
          << c.name << " " << s.width << "x" << s.height;
    }
  }
}

// ---- Decoding parameters, budget and limits ----

TEST(DecodeFax, TakesTheSmallerOfRowsAndMaxRows) {
  const Bytes image = masked(random_image(40, 60, 3), 40);
  const Bytes coded = *encode_g4(image, 40, 60);
  struct Case {
    std::int64_t rows;
    std::uint32_t max_rows;
    std::size_t expected_rows;
  };
  // Rows of 0 or below count as not declared. 1 << 33 has no bits in its low 32, so a cut to 32
  // bits would turn it into 0. With max_rows 100 the end-of-block code stops the decoding after
  // the 60 rows encoded.
  const Case cases[] = {{0, 30, 30},  {10, 30, 10},        {50, 30, 30},
                        {-5, 30, 30}, {1ll << 33, 30, 30}, {0, 100, 60}};
  for (const Case& c : cases) {
    const Bytes out = *decode_all(coded, g4(40, c.rows), c.max_rows);
    EXPECT_EQ(out, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.expected_rows * 5)))
        << c.rows << " " << c.max_rows;
  }
}

TEST(DecodeFax, ChargesRowsAndInputBeforeDecoding) {
  const Bytes coded = *encode_g4(Bytes(2 * 10, 0xFF), 80, 2);
  // Two rows of 10 bytes cost 20. Each row is all white and takes one V0 bit, which with the
  // 24-bit end-of-block code makes 26 bits, or 4 bytes, so the input costs 16 and the total is 36.
  const std::uint64_t cost = 10 * 2 + 4 * coded.size();
  std::uint64_t budget = cost - 1;
  EXPECT_EQ(decode(coded, g4(80), 2, budget).error(), Error::image_budget());
  // A charge larger than the budget takes what is left, so 35 drops to 0 although nothing was
  // decoded.
  EXPECT_EQ(budget, 0u);

  budget = cost;
  EXPECT_EQ(decode(coded, g4(80), 2, budget)->size(), 20u);
  EXPECT_EQ(budget, 0u);

  // No rows wanted: nothing decoded, the input still charged.
  budget = 1000;
  EXPECT_TRUE(decode(coded, g4(80), 0, budget)->empty());
  EXPECT_EQ(budget, 1000 - 4 * coded.size());

  // A huge declared image is refused by the charge before anything is taken.
  budget = 1'000'000;
  EXPECT_EQ(decode(coded, g4(kMaxColumns), 4'000'000'000u, budget).error(), Error::image_budget());
}

TEST(DecodeFax, RefusesColumnsOutOfRangeAfterTheCharge) {
  for (std::int64_t columns : {std::int64_t{0}, std::int64_t{-8}, kMaxColumns + 1}) {
    std::uint64_t budget = 1'000'000;
    const auto result = decode(Bytes{0x80}, g4(columns), 3, budget);
    EXPECT_EQ(result.error().display(),
              fmt::format("unsupported filter: CCITT fax rows {} samples wide", columns));
    // The charge comes before the check of the columns, so a refused image uses up budget too.
    EXPECT_LT(budget, 1'000'000u);
  }
  // The widest row is accepted: three V0 codes are three white rows.
  const auto widest = decode_all(Bytes{0xE0}, g4(kMaxColumns), 3);
  ASSERT_TRUE(widest.has_value());
  EXPECT_EQ(widest->size(), 3u * 131'072);
  EXPECT_TRUE(std::all_of(widest->begin(), widest->end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(DecodeFax, BlackIs1InvertsEveryPixelButNotTheFill) {
  const Bytes image = masked(random_image(21, 10, 9), 21);
  const Bytes coded = *encode_g4(image, 21, 10);
  Params params = g4(21);
  params.black_is_1 = true;
  // 21 pixels leave 3 fill bits in the third byte. `inverted` clears them, so the comparison fails
  // if the decoder sets them along with the white pixels.
  EXPECT_EQ(*decode_all(coded, params, 10), inverted(image, 21));
}

TEST(DecodeFax, KeepsTheRowsFinishedBeforeTheDataBreaksOff) {
  const std::uint32_t width = 300;
  // With long runs drawn about once in 1000 times instead of 40, the rows hold many short runs
  // whose codes span bytes, so cuts fall inside rows.
  const Bytes image = masked(random_image(width, 10, 4, 1000), width);
  // Every prefix of the stream decodes to whole rows of the image.
  const Bytes coded = *encode_g4(image, width, 10);
  const std::size_t five_rows = 5 * row_bytes(width);
  bool broke_off_in_row_5 = false;
  for (std::size_t cut = 1; cut < coded.size(); ++cut) {
    const Bytes prefix(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut));
    // Data that breaks off is not an error: taking the value directly relies on a result for every
    // prefix, which may be empty.
    const Bytes out = *decode_all(prefix, g4(width), 10);
    ASSERT_EQ(out.size() % row_bytes(width), 0u);
    ASSERT_EQ(out, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(out.size())));
    // At least one cut must leave exactly five rows, which proves that the loop also sees decoding
    // stop partway, not just with no rows or all of them.
    broke_off_in_row_5 |= out.size() == five_rows;
  }
  EXPECT_TRUE(broke_off_in_row_5);
  // Garbage in the middle of a stream: the rows before it survive.
  Bytes damaged = coded;
  damaged.resize(coded.size() / 2);
  // These 64 zero bits match no 2-D code, so decoding stops here at the latest; the intact second
  // half behind them must not be taken up again.
  damaged.insert(damaged.end(), 8, 0x00);
  damaged.insert(damaged.end(), coded.begin() + static_cast<std::ptrdiff_t>(coded.size() / 2), coded.end());
  const Bytes out = *decode_all(damaged, g4(width), 10);
  EXPECT_LT(out.size(), image.size());
  EXPECT_EQ(out, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(out.size())));
}

TEST(DecoderSettings, MapsParametersAndTurnsAlignmentOffBeforeALeadingEol) {
  Params params;
  params.encoded_byte_align = true;
  const Bytes eol_first = {0x00, 0x01};    // 15 zero bits, then a 1
  const Bytes short_zeros = {0x01, 0x00};  // 7 zero bits
  struct Case {
    std::int64_t k;
    Bytes data;
    bool aligned;
  };
  // An EOL is 11 or more zeros and then a 1. Group 4 has no EOL in front of its rows, so k = -1
  // keeps the alignment. 7 zeros are too few, and empty data or zeros without a 1 hold no EOL.
  const Case cases[] = {{-1, eol_first, true},  {0, eol_first, false}, {3, eol_first, false},
                        {0, short_zeros, true}, {0, {}, true},         {0, {0x00, 0x00}, true}};
  for (const Case& c : cases) {
    params.k = c.k;
    EXPECT_EQ(decoder_settings(params, 7, c.data).byte_align, c.aligned) << c.k;
  }
  // 1 << 40 does not fit the 32-bit k and is held at the largest value; cutting off the high bits
  // would give 0, which means 1-D coding.
  params.k = std::int64_t{1} << 40;
  params.columns = 99;
  params.end_of_line = true;
  params.end_of_block = false;
  const DecoderSettings s = decoder_settings(params, 7, short_zeros);
  EXPECT_EQ(s.coding, DecoderSettings::Coding::Group3TwoD);
  EXPECT_EQ(s.k, 4'294'967'295u);
  EXPECT_EQ(s.columns, 99u);
  EXPECT_EQ(s.rows, 7u);
  EXPECT_TRUE(s.end_of_line);
  EXPECT_FALSE(s.end_of_block);
  params.k = -7;
  EXPECT_EQ(decoder_settings(params, 7, short_zeros).coding, DecoderSettings::Coding::Group4);
}

// ---- Hostile data ----

// Hostile data ends within the decoder's bounds: at most the rows asked
// for, never past the output limit (a bound that holds however slow the
// machine; the time it takes is the benchmarks' business).
TEST(DecodeFax, HostileDataEndsQuickly) {
  struct Case {
    const char* name;
    Bytes data;
    std::int64_t k;
    std::int64_t columns;
    std::uint32_t max_rows;
  };
  // Endless make-up codes: 2560 white (000000011111) over and over.
  Bytes endless_run;
  // In 1-D coding these 400,000 codes add up to 1,024,000,000 pixels for a single row of 1728.
  for (int i = 0; i < 200'000; ++i) {
    const std::uint8_t three[] = {0x01, 0xF0, 0x1F};  // two codes in 24 bits
    endless_run.insert(endless_run.end(), std::begin(three), std::end(three));
  }
  // Every row one V0 code: many empty rows from few bytes.
  const Bytes all_v0(1 << 20, 0xFF);
  // Horizontal codes with runs of 0 that never advance.
  Bytes stuck;
  for (int i = 0; i < 100'000; ++i) {
    // 001 (H), 00110101 (white 0), 0000110111 (black 0): 21 bits, padded
    // with V0 codes to 24.
    const std::uint8_t code[] = {0x26, 0xA0, 0x6F};
    stuck.insert(stuck.end(), std::begin(code), std::end(code));
  }
  // The truncated case is 001 and then 00110, a horizontal code cut off inside its white run.
  const Case cases[] = {
      {"endless run, 1-D", endless_run, 0, 1728, 100},
      {"endless run, 2-D", endless_run, -1, kMaxColumns, 100},
      {"V0 rows, widest", all_v0, -1, kMaxColumns, 100},
      {"V0 rows, narrow", all_v0, -1, 8, 4'000'000'000u},
      {"runs of zero", stuck, -1, 100, 10},
      {"noise, 1-D", testing::noise(1 << 20), 0, 1728, 100'000},
      {"noise, mixed", testing::noise(1 << 20), 2, 1728, 100'000},
      {"noise, 2-D", testing::noise(1 << 20), -1, 2000, 100'000},
      {"zeros", Bytes(1 << 20, 0), 0, 1728, 100'000},
      {"truncated", Bytes{0x26}, -1, 1728, 10},
  };
  for (const Case& c : cases) {
    Params params;
    params.k = c.k;
    params.columns = c.columns;
    const auto out = decode_all(c.data, params, c.max_rows);
    // Even for damaged data the decoder hands back the rows it finished, so an error result fails
    // the test.
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_LE(out->size(), kMaxDecodedBytes) << c.name;
    const std::uint64_t row = row_bytes(static_cast<std::uint32_t>(c.columns));
    EXPECT_EQ(out->size() % row, 0u) << c.name;
    EXPECT_LE(out->size() / row, c.max_rows) << c.name;
  }
}

}  // namespace
}  // namespace vexa::filters::ccitt
