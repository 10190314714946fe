#include "filters/flate.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::from_hex;

const Bytes kText = bytes(
    "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
    "The quick brown fox jumps over the lazy dog. ");

// Produced once with Python's zlib module (zlib 1.2.13):
//   zlib.compress(kText, 6)
const Bytes kZlibText = from_hex(
    "789c0bc94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae72456552aa4e4a7eb2984d04c3100"
    "f93c3076");
//   c = zlib.compressobj(6, zlib.DEFLATED, -15); c.compress(kText) + c.flush()
const Bytes kRawText = from_hex(
    "0bc94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae72456552aa4e4a7eb2984d04c3100");

// A raw deflate stream whose first two bytes pass as a zlib header (08 1D):
// a non-final stored block of 29 bytes, then an empty final stored block.
// Inflated from its third byte it fails at once (invalid stored lengths).
Bytes header_lookalike(bool with_final_block) {
  Bytes data = {0x08, 0x1D, 0x00, 0xE2, 0xFF};
  const Bytes payload = bytes("stored block behind a header!");
  data.insert(data.end(), payload.begin(), payload.end());
  if (with_final_block) {
    data.insert(data.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
  }
  return data;
}

TEST(Flate, DecodesWhatAnOutsideCompressorWrote) {
  for (const Bytes& input : {kZlibText, kRawText}) {
    StageOutcome out = flate::decode(input, 1 << 20);
    ASSERT_TRUE(out.ok()) << out.error->display();
    EXPECT_EQ(out.bytes, kText);
    EXPECT_EQ(out.produced, kText.size());
  }
  StageOutcome raw = flate::inflate(kRawText, 1 << 20);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.bytes, kText);
}

TEST(Flate, IgnoresTheTrailerAndWhatFollowsTheDeflateData) {
  Bytes bad_checksum = kZlibText;
  bad_checksum.back() ^= 0xFF;
  Bytes no_checksum(kZlibText.begin(), kZlibText.end() - 4);
  Bytes trailing_junk = kZlibText;
  trailing_junk.insert(trailing_junk.end(), {'\r', '\n', 'e', 'n', 'd'});
  for (const Bytes& input : {bad_checksum, no_checksum, trailing_junk}) {
    StageOutcome out = flate::decode(input, 1 << 20);
    ASSERT_TRUE(out.ok()) << out.error->display();
    EXPECT_EQ(out.bytes, kText);
  }
}

TEST(Flate, RawDataThatLooksLikeAZlibHeaderFallsBackToRawInflation) {
  StageOutcome out = flate::decode(header_lookalike(true), 1000);
  ASSERT_TRUE(out.ok()) << out.error->display();
  EXPECT_EQ(testing::text(out.bytes), "stored block behind a header!");
  EXPECT_EQ(out.produced, 29u);
}

TEST(Flate, WhenBothAttemptsFailTheFirstErrorStandsAndTheSecondCountsAsWork) {
  StageOutcome out = flate::decode(header_lookalike(false), 1000);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(*out.error, Error::corrupt("FlateDecode", "deflate decompression error"));
  EXPECT_TRUE(out.bytes.empty());
  EXPECT_EQ(out.produced, 29u);
}

TEST(Flate, RefusesAPresetDictionary) {
  // 78 BB is a valid header with the dictionary bit; the deflate data after
  // it would inflate on its own.
  Bytes input = {0x78, 0xBB};
  input.insert(input.end(), kRawText.begin(), kRawText.end());
  StageOutcome out = flate::decode(input, 1 << 20);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->display(), "FlateDecode: corrupt data: zlib preset dictionary is not allowed in PDF");
  EXPECT_TRUE(out.bytes.empty());
}

TEST(Flate, ReportsDamageWithWhatWasInflatedSoFar) {
  const Bytes original = testing::sample_data(200000);
  const Bytes packed = flate::encode(original);
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));

  StageOutcome truncated = flate::decode(cut, 1 << 20);
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(*truncated.error, Error::corrupt("FlateDecode", "unexpected end of deflate data"));
  ASSERT_FALSE(truncated.bytes.empty());
  EXPECT_LT(truncated.bytes.size(), original.size());
  EXPECT_TRUE(std::equal(truncated.bytes.begin(), truncated.bytes.end(), original.begin()));
  EXPECT_EQ(truncated.produced, truncated.bytes.size());

  // A stored block "abc", then a block of the reserved type 3.
  const Bytes broken = {0x00, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x07};
  StageOutcome invalid = flate::decode(broken, 100);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(*invalid.error, Error::corrupt("FlateDecode", "deflate decompression error"));
  EXPECT_EQ(testing::text(invalid.bytes), "abc");

  StageOutcome empty = flate::decode({}, 100);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error->text(), "unexpected end of deflate data");
}

TEST(Flate, HoldsOutputToTheLimit) {
  StageOutcome exact = flate::decode(kZlibText, kText.size());
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.bytes, kText);

  StageOutcome over = flate::decode(kZlibText, kText.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(*over.error, Error::limit_exceeded(kText.size() - 1));
  EXPECT_TRUE(over.bytes.empty());
  EXPECT_EQ(over.produced, 0u);

  // Output far larger than the input, grown over several steps: exactly at
  // the limit it passes, one byte under it fails.
  const Bytes zeros(300000, 0);
  const Bytes bomb = flate::encode(zeros);
  StageOutcome grown = flate::decode(bomb, zeros.size());
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown.bytes, zeros);
  EXPECT_EQ(flate::decode(bomb, zeros.size() - 1).error, Error::limit_exceeded(zeros.size() - 1));
  EXPECT_EQ(flate::decode(bomb, 0).error, Error::limit_exceeded(0));

  // The largest limit is capped, not overflowed.
  StageOutcome unlimited = flate::inflate(kRawText, UINT64_MAX);
  ASSERT_TRUE(unlimited.ok());
  EXPECT_EQ(unlimited.bytes, kText);
}

// Output up to 64 KiB is made in a buffer kept between calls and then
// copied out: sizes on both sides of it, at the limit and one byte over,
// and cut short, give what a growing buffer gives.
TEST(Flate, OutputAroundTheKeptBufferSize) {
  for (std::size_t size : {0, 1, 65535, 65536, 65537, 131072, 200001}) {
    SCOPED_TRACE(size);
    const Bytes original = testing::sample_data(size);
    const Bytes packed = flate::encode(original);
    StageOutcome whole = flate::decode(packed, size);
    ASSERT_TRUE(whole.ok()) << whole.error->display();
    EXPECT_EQ(whole.bytes, original);
    if (size <= 65536) {
      EXPECT_EQ(whole.bytes.capacity(), size) << "no room kept beyond the data";
    }
    if (size > 0) {
      EXPECT_EQ(flate::decode(packed, size - 1).error, Error::limit_exceeded(size - 1));
    }
    // The same data again, so that the kept buffer holds older output.
    EXPECT_EQ(flate::decode(packed, size).bytes, original);

    const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() * 3 / 4));
    StageOutcome truncated = flate::decode(cut, size);
    if (size < 1000) continue;  // too little data to cut in the middle
    ASSERT_FALSE(truncated.ok());
    EXPECT_LT(truncated.bytes.size(), original.size());
    EXPECT_TRUE(std::equal(truncated.bytes.begin(), truncated.bytes.end(), original.begin()));
    EXPECT_EQ(truncated.produced, truncated.bytes.size());
  }
}

TEST(Flate, EncodesAZlibStreamThatRoundTrips) {
  const Bytes empty = flate::encode({});
  // Level 6 gives the header 78 9C.
  ASSERT_GE(empty.size(), 2u);
  EXPECT_EQ(empty[0], 0x78);
  EXPECT_EQ(empty[1], 0x9C);
  StageOutcome back = flate::decode(empty, 10);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back.bytes.empty());

  for (const Bytes& original : {kText, testing::sample_data(100000), testing::noise(70000)}) {
    const Bytes packed = flate::encode(original);
    StageOutcome out = flate::decode(packed, original.size());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.bytes, original);
  }
  EXPECT_LT(flate::encode(Bytes(100000, 'a')).size(), 1000u);  // compressed, not stored
  // Documents keep many encoded streams: none holds the room its input
  // would have needed.
  EXPECT_LT(flate::encode(Bytes(1 << 22, 'a')).capacity(), 10000u);
}

TEST(Flate, StrongEncoderRoundTripsAtEveryLevelAndOutOfRangeLevelsClamp) {
  const Bytes sample = testing::sample_data(100000);
  for (const Bytes& original : {Bytes{}, kText, sample, testing::noise(70000)}) {
    for (int level : {-3, 0, 1, 6, 9, flate::kStrongestLevel, 40}) {
      const Bytes packed = flate::encode_at(original, level);
      // A zlib stream: deflate with a 32 KiB window, header check bits right.
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(packed[0], 0x78) << level;
      EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << level;
      StageOutcome out = flate::decode(packed, original.size());
      ASSERT_TRUE(out.ok()) << level;
      EXPECT_EQ(out.bytes, original) << level;
    }
  }
  EXPECT_EQ(flate::encode_at(sample, 0), flate::encode_at(sample, 1));
  EXPECT_EQ(flate::encode_at(sample, 40), flate::encode_at(sample, flate::kStrongestLevel));
  // The strongest level is what the optimiser relies on: no larger than
  // the usual encoder's output.
  EXPECT_LE(flate::encode_at(sample, flate::kStrongestLevel).size(), flate::encode(sample).size());
  EXPECT_LT(flate::encode_at(Bytes(1 << 22, 'a'), 9).capacity(), 10000u);
}

}  // namespace
}  // namespace vexa::filters
