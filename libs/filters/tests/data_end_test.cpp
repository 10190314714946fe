#include "filters/data_end.hpp"

#include <gtest/gtest.h>

#include "filters/ascii85.hpp"
#include "filters/asciihex.hpp"
#include "filters/flate.hpp"
#include "filters/lzw.hpp"
#include "filters/runlength.hpp"
#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::from_hex;

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Encoded data followed by bytes that are not theirs: each decoder stops
// where its own data end.
TEST(EncodedLength, EachFilterStopsAtItsEnd) {
  const Bytes data = testing::sample_data(3000);
  const Bytes tail = bytes("\nEI Q");
  const Bytes zlib = flate::encode(data);
  // Raw deflate: the zlib stream without its header and Adler-32 trailer.
  const Bytes raw(zlib.begin() + 2, zlib.end() - 4);
  const Bytes jpeg = from_hex(
      "ffd8"                  // start of image
      "ffe000064a464946"      // an APP0 segment of length 6
      "ffda0004aabb"          // start of scan, then entropy-coded data
      "1234ff0056ffd0789aff"  // a stuffed 0xFF, a restart marker, a fill byte
      "ffd9");                // end of image
  struct Case {
    std::string name;
    FilterKind kind;
    Bytes encoded;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"zlib stream", FilterKind::FlateDecode, zlib, zlib.size() - 4},
      {"raw deflate", FilterKind::FlateDecode, raw, raw.size()},
      {"LZW", FilterKind::LZWDecode, lzw::encode(data, true), lzw::encode(data, true).size()},
      {"ASCIIHex", FilterKind::ASCIIHexDecode, asciihex::encode(data), asciihex::encode(data).size()},
      {"ASCII85", FilterKind::ASCII85Decode, ascii85::encode(data), ascii85::encode(data).size()},
      {"ASCII85 after <~", FilterKind::ASCII85Decode, bytes(" <~9jqo~>"), 9},
      {"RunLength", FilterKind::RunLengthDecode, runlength::encode(data), runlength::encode(data).size()},
      {"DCT", FilterKind::DCTDecode, jpeg, jpeg.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded_length(c.kind, joined(c.encoded, tail)), c.length);
  }
  // Without early change the LZW codes widen later.
  const Bytes late = lzw::encode(data, false);
  EXPECT_EQ(encoded_length(FilterKind::LZWDecode, joined(late, tail), false), late.size());
}

TEST(EncodedLength, DataThatDoNotEndGiveNone) {
  const Bytes zlib = flate::encode(testing::sample_data(3000));
  const std::vector<std::pair<FilterKind, Bytes>> cases = {
      {FilterKind::FlateDecode, Bytes(zlib.begin(), zlib.begin() + 40)},
      {FilterKind::FlateDecode, bytes("ab EI cd")},
      {FilterKind::LZWDecode, bytes("\x80")},
      {FilterKind::ASCIIHexDecode, bytes("414243 EI")},
      {FilterKind::ASCII85Decode, bytes("9jqo EI")},
      {FilterKind::RunLengthDecode, bytes("\x05"
                                          "ab")},
      {FilterKind::DCTDecode, from_hex("ffd8ffda0004aabb1234")},
      {FilterKind::DCTDecode, bytes("not a jpeg")},
      // Ends that only decoding the image would tell.
      {FilterKind::CCITTFaxDecode, from_hex("0001204549")},
      {FilterKind::JBIG2Decode, from_hex("0001204549")},
  };
  for (const auto& [kind, encoded] : cases) {
    SCOPED_TRACE(std::string(kind.name()));
    EXPECT_EQ(encoded_length(kind, encoded), std::nullopt);
  }
}

}  // namespace
}  // namespace vexa::filters
