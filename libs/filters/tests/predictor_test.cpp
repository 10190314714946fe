#include "filters/predictor.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;

DecodeParams params(std::int64_t predictor, std::int64_t colors, std::int64_t bpc, std::int64_t columns) {
  DecodeParams p;
  p.predictor = predictor;
  p.colors = colors;
  p.bits_per_component = bpc;
  p.columns = columns;
  return p;
}

TEST(PredictorLayout, ChecksParametersInOrder) {
  struct Case {
    std::int64_t colors, bpc, columns;
    std::string message;
  };
  const Case cases[] = {
      {1, 3, 1, "invalid BitsPerComponent 3"},
      {0, 0, 0, "invalid BitsPerComponent 0"},  // the first check wins
      {1, -8, 1, "invalid BitsPerComponent -8"},
      {0, 8, 0, "invalid Colors 0"},
      {256, 8, 1, "invalid Colors 256"},
      {1, 8, 0, "invalid Columns 0"},
      {1, 8, -5, "invalid Columns -5"},
      {255, 16, INT64_MAX, "Columns 9223372036854775807 too large"},
      {3, 8, std::int64_t{1} << 61, "Columns 2305843009213693952 too large"},
  };
  for (const Case& c : cases) {
    auto result = predictor::layout(params(2, c.colors, c.bpc, c.columns));
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(PredictorLayout, ComputesRowShape) {
  struct Case {
    std::int64_t colors, bpc, columns;
    std::uint64_t bytes_per_pixel, samples_per_row, row_bytes;
  };
  const Case cases[] = {
      {3, 8, 5, 3, 15, 15}, {1, 1, 10, 1, 10, 2}, {2, 16, 3, 4, 6, 12},
      {1, 4, 3, 1, 3, 2},   {3, 2, 3, 1, 9, 3},   {255, 16, 1, 510, 255, 510},
  };
  for (const Case& c : cases) {
    auto result = predictor::layout(params(2, c.colors, c.bpc, c.columns));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(result->samples_per_row, c.samples_per_row);
    EXPECT_EQ(result->row_bytes, c.row_bytes);
  }
}

TEST(PngPredictor, UndoesEachFilterType) {
  // Two columns of one 8-bit sample: each row is a type byte and two bytes.
  const Bytes encoded = {
      0, 10, 20,  // None
      1, 5,  5,   // Sub: 5, 10
      2, 1,  1,   // Up: 6, 11
      3, 4,  4,   // Average: 0 + (0 + 6) / 2 + 4 = 7, (7 + 11) / 2 + 4 = 13
      4, 1,  1,   // Paeth: up (7) + 1 = 8, up (13) + 1 = 14
  };
  const Bytes decoded = {10, 20, 5, 10, 6, 11, 7, 13, 8, 14};
  // The predictor value does not choose the filter; the type bytes do.
  for (std::int64_t value : {10, 12, 15}) {
    predictor::Decoded out = predictor::decode(params(value, 1, 8, 2), encoded, "FlateDecode");
    ASSERT_TRUE(out.ok()) << out.error->display();
    EXPECT_EQ(out.bytes, decoded);
  }

  // A short last row decodes what it holds; a last row of only its type
  // byte adds nothing.
  Bytes short_row = encoded;
  short_row.insert(short_row.end(), {2, 1});
  Bytes type_only = encoded;
  type_only.push_back(0);
  Bytes with_short = decoded;
  with_short.push_back(9);
  EXPECT_EQ(predictor::decode(params(10, 1, 8, 2), short_row, "FlateDecode").bytes, with_short);
  EXPECT_EQ(predictor::decode(params(10, 1, 8, 2), type_only, "FlateDecode").bytes, decoded);
}

TEST(PngPredictor, PaethPicksTheClosestNeighbour) {
  // Three-byte pixels, two columns, so the second pixel has all three
  // neighbours.
  const Bytes previous = {100, 10, 30, 90, 200, 40};
  const Bytes row = {0, 0, 20, 95, 15, 58};
  const Bytes filtered = predictor::encode_row(4, row, previous, 3);
  auto minus = [](int a, int b) { return static_cast<std::uint8_t>(a - b); };
  // First pixel: no left or upper-left, so the prediction is up.
  // Byte 3: left 0, up 90, upper-left 100, p = -10: left.
  // Byte 4: left 0, up 200, upper-left 10, p = 190: up.
  // Byte 5: left 20, up 40, upper-left 30, p = 30: upper-left.
  EXPECT_EQ(filtered,
            (Bytes{4, minus(0, 100), minus(0, 10), minus(20, 30), 95, minus(15, 200), minus(58, 30)}));

  Bytes stream = {0};
  stream.insert(stream.end(), previous.begin(), previous.end());
  stream.insert(stream.end(), filtered.begin(), filtered.end());
  predictor::Decoded out = predictor::decode(params(14, 3, 8, 2), stream, "FlateDecode");
  ASSERT_TRUE(out.ok());
  Bytes expected = previous;
  expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(out.bytes, expected);
}

TEST(PngPredictor, OptimumPicksTheSmallestSumAndKeepsTheLowerTypeOnTies) {
  // One row: Sub turns a ramp into small numbers.
  const Bytes ramp = {100, 101, 102, 103, 104, 105};
  auto encoded = predictor::encode(params(15, 1, 8, 6), ramp);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ((*encoded)[0], 1);
  // Two equal zero rows: None already sums to zero, so every row keeps type 0.
  auto zeros = predictor::encode(params(15, 1, 8, 3), Bytes(6, 0));
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(*zeros, (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  // Bytes count as signed: in the second row Sub (0x90 0x00, sum 112) beats
  // Paeth (0x80 0x00, sum 128), which would win if bytes counted unsigned.
  auto signed_sum = predictor::encode(params(15, 1, 8, 2), Bytes{0x10, 0x10, 0x90, 0x90});
  ASSERT_TRUE(signed_sum.has_value());
  EXPECT_EQ(*signed_sum, (Bytes{1, 0x10, 0x00, 1, 0x90, 0x00}));
}

TEST(PngPredictor, RejectsAnUnknownFilterTypeKeepingEarlierRows) {
  const Bytes encoded = {0, 1, 2, 1, 1, 1, 5, 9, 9, 0, 3, 3};
  predictor::Decoded out = predictor::decode(params(10, 1, 8, 2), encoded, "LZWDecode");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(*out.error, Error::corrupt("LZWDecode", "invalid PNG filter type 5"));
  EXPECT_EQ(out.bytes, (Bytes{1, 2, 1, 2}));
}

TEST(TiffPredictor, AddsTheSampleColorsPositionsEarlier) {
  struct Case {
    std::int64_t colors, bpc, columns;
    Bytes encoded, decoded;
  };
  const Case cases[] = {
      // Three 8-bit colors: the first pixel of each row is unchanged.
      {3,
       8,
       3,
       {1, 2, 3, 1, 1, 1, 1, 1, 1, 9, 9, 9, 1, 1, 1, 250, 0, 0},
       {1, 2, 3, 2, 3, 4, 3, 4, 5, 9, 9, 9, 10, 10, 10, 4, 10, 10}},
      // A short last row changes only its whole samples.
      {3, 8, 2, {1, 1, 1, 1, 1, 1, 5, 5, 5, 5}, {1, 1, 1, 2, 2, 2, 5, 5, 5, 10}},
      // 1-bit samples: ten samples a row, the six padding bits untouched.
      {1, 1, 10, {0x80, 0x00, 0x40, 0x3F}, {0xFF, 0xC0, 0x7F, 0xC0 | 0x3F}},
      // 4-bit samples wrap modulo 16.
      {2, 4, 2, {0x12, 0xFF}, {0x12, 0x01}},
      // 16-bit samples are big-endian and wrap modulo 65536.
      {1,
       16,
       2,
       {0x00, 0xFF, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x02},
       {0x00, 0xFF, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    const DecodeParams p = params(2, c.colors, c.bpc, c.columns);
    predictor::Decoded out = predictor::decode(p, c.encoded, "FlateDecode");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.bytes, c.decoded) << "colors " << c.colors << " bpc " << c.bpc;
    auto back = predictor::encode(p, c.decoded);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.encoded) << "colors " << c.colors << " bpc " << c.bpc;
  }
}

TEST(Predictors, RoundTripEveryLayout) {
  const Bytes data = testing::noise(1001);  // leaves a short last row in most layouts
  for (std::int64_t predictor : {2, 10, 11, 12, 13, 14, 15}) {
    for (std::int64_t bpc : {1, 2, 4, 8, 16}) {
      for (std::int64_t colors : {1, 3, 4}) {
        for (std::int64_t columns : {1, 7, 50}) {
          const DecodeParams p = params(predictor, colors, bpc, columns);
          auto encoded = predictor::encode(p, data);
          ASSERT_TRUE(encoded.has_value());
          predictor::Decoded back = predictor::decode(p, *encoded, "FlateDecode");
          ASSERT_TRUE(back.ok()) << back.error->display();
          ASSERT_EQ(back.bytes, data) << predictor << " " << bpc << " " << colors << " " << columns;
        }
      }
    }
  }
}

TEST(Predictors, ReportBadParametersByDirection) {
  // Undoing: Corrupt with no bytes; applying: Unsupported.
  const Bytes data = {1, 2, 3};
  struct Case {
    DecodeParams p;
    std::string decode_detail;
    std::string encode_text;
  };
  const Case cases[] = {
      {params(7, 1, 8, 1), "invalid Predictor 7", "Predictor 7"},
      {params(0, 1, 8, 1), "invalid Predictor 0", "Predictor 0"},
      {params(16, 1, 8, 1), "invalid Predictor 16", "Predictor 16"},
      {params(2, 0, 8, 1), "invalid Colors 0", "invalid Colors 0"},
      {params(12, 1, 5, 1), "invalid BitsPerComponent 5", "invalid BitsPerComponent 5"},
      {params(11, 1, 8, 0), "invalid Columns 0", "invalid Columns 0"},
  };
  for (const Case& c : cases) {
    predictor::Decoded out = predictor::decode(c.p, data, "LZWDecode");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(*out.error, Error::corrupt("LZWDecode", c.decode_detail));
    EXPECT_TRUE(out.bytes.empty());
    auto encoded = predictor::encode(c.p, data);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error(), Error::unsupported(c.encode_text));
  }
  EXPECT_EQ(predictor::encode(params(2, 0, 8, 1), data).error().display(),
            "unsupported filter: invalid Colors 0");

  // Predictor 1 passes bytes through and ignores the other parameters.
  EXPECT_EQ(predictor::decode(params(1, 0, 3, -1), data, "FlateDecode").bytes, data);
  EXPECT_EQ(predictor::encode(params(1, 0, 3, -1), data).value(), data);
}

TEST(Predictors, HugeColumnsDoNotAllocateRows) {
  // A row far larger than the data is simply the whole data as a short row.
  const DecodeParams p = params(15, 4, 16, std::int64_t{1} << 55);
  const Bytes data = testing::noise(100);
  auto encoded = predictor::encode(p, data);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(encoded->size(), data.size() + 1);
  predictor::Decoded back = predictor::decode(p, *encoded, "FlateDecode");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.bytes, data);
  const DecodeParams tiff = params(2, 4, 16, std::int64_t{1} << 55);
  auto tiff_encoded = predictor::encode(tiff, data);
  ASSERT_TRUE(tiff_encoded.has_value());
  EXPECT_EQ(predictor::decode(tiff, *tiff_encoded, "FlateDecode").bytes, data);
}

}  // namespace
}  // namespace vexa::filters
