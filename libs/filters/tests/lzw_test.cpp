#include "filters/lzw.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::from_hex;

// Writes codes most significant bit first, for building streams by hand.
class CodeWriter {
 public:
  CodeWriter& put(unsigned code, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
      if (bits_ % 8 == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((code >> i) & 1u) << (7 - bits_ % 8));
      ++bits_;
    }
    return *this;
  }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
  std::size_t bits_ = 0;
};

TEST(Lzw, KnownVectors) {
  // The classic example of the PDF format description: "-----A---B" with
  // early change is the codes 256 45 258 258 65 259 66 257.
  const Bytes example = from_hex("800b6050220c0c8501");
  EXPECT_EQ(lzw::encode(bytes("-----A---B"), true), example);
  StageOutcome decoded = lzw::decode(example, 100, true);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(testing::text(decoded.bytes), "-----A---B");
  EXPECT_EQ(decoded.produced, 10u);

  // Clear, 65, end of data in 9 bits each, zero-filled.
  EXPECT_EQ(lzw::encode(bytes("A"), true), from_hex("80106020"));
  EXPECT_EQ(testing::text(lzw::decode(from_hex("80106020"), 100, true).bytes), "A");
  EXPECT_EQ(lzw::encode({}, true), from_hex("804040"));
  EXPECT_EQ(lzw::encode({}, false), from_hex("804040"));
}

TEST(Lzw, CodeWidthGrowsOneCodeLaterWithoutEarlyChange) {
  // 254 codes after a Clear bring the next entry to 511: with early change
  // the following code is read in 10 bits, without it still in 9.
  for (const bool early : {true, false}) {
    CodeWriter w;
    w.put(256, 9);
    for (int i = 0; i < 254; ++i) w.put('A', 9);
    w.put('B', early ? 10 : 9);
    w.put(257, 10);  // next is 512 now: 10 bits either way
    StageOutcome out = lzw::decode(w.bytes(), 1000, early);
    ASSERT_TRUE(out.ok()) << out.error->display();
    EXPECT_EQ(testing::text(out.bytes), std::string(254, 'A') + "B");
  }
}

TEST(Lzw, EndsAtTheLastCompleteCodeOrAtEndOfData) {
  // Clear, 65, 66 and no end-of-data code.
  const Bytes no_end = CodeWriter().put(256, 9).put('A', 9).put('B', 9).bytes();
  StageOutcome out = lzw::decode(no_end, 100, true);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(testing::text(out.bytes), "AB");

  // Everything after the end-of-data code is ignored.
  const Bytes after_end = CodeWriter().put(256, 9).put('A', 9).put(257, 9).put('B', 9).put(999, 12).bytes();
  EXPECT_EQ(testing::text(lzw::decode(after_end, 100, true).bytes), "A");

  // A code equal to the next entry: the previous string plus its own first byte.
  const Bytes repeat = CodeWriter().put(256, 9).put('A', 9).put(258, 9).bytes();
  EXPECT_EQ(testing::text(lzw::decode(repeat, 100, true).bytes), "AAA");
}

TEST(Lzw, RejectsCodesOutsideTheTable) {
  struct Case {
    Bytes stream;
    std::string partial;
    std::string detail;
  };
  const Case cases[] = {
      {CodeWriter().put(258, 9).bytes(), "", "code 258 before any table entry"},
      {CodeWriter().put(256, 9).put('A', 9).put('B', 9).put(256, 9).put(258, 9).bytes(), "AB",
       "code 258 before any table entry"},
      {CodeWriter().put(256, 9).put('A', 9).put(300, 9).bytes(), "A", "code 300 not in table (next 258)"},
      {CodeWriter().put(256, 9).put('A', 9).put('B', 9).put(260, 9).bytes(), "AB",
       "code 260 not in table (next 259)"},
  };
  for (const Case& c : cases) {
    StageOutcome out = lzw::decode(c.stream, 100, true);
    ASSERT_FALSE(out.ok()) << c.detail;
    EXPECT_EQ(*out.error, Error::corrupt("LZWDecode", c.detail));
    EXPECT_EQ(testing::text(out.bytes), c.partial);
    EXPECT_EQ(out.produced, c.partial.size());
  }
}

TEST(Lzw, KeepsDecodingWhenTheTableIsFullWithoutAClear) {
  CodeWriter w;
  w.put(256, 9);
  unsigned next = 258;
  std::size_t count = 0;
  auto width = [&] { return next + 1 < 512 ? 9u : next + 1 < 1024 ? 10u : next + 1 < 2048 ? 11u : 12u; };
  w.put('A', width());
  ++count;
  while (next < 4096) {
    w.put('A', width());
    ++next;
    ++count;
  }
  for (int i = 0; i < 5; ++i, ++count) w.put('A', 12);
  w.put(4095, 12);  // the last entry still decodes
  w.put(257, 12);
  StageOutcome out = lzw::decode(w.bytes(), 1 << 20, true);
  ASSERT_TRUE(out.ok()) << out.error->display();
  // Entry 4095 is "AA" (the last one added, from two single-byte codes).
  EXPECT_EQ(out.bytes.size(), count + 2);
}

TEST(Lzw, RoundTripsAcrossWidthsAndTableResets) {
  const Bytes inputs[] = {
      bytes("x"),
      bytes("abababababababababab"),
      Bytes(5000, 0x42),             // long runs: deep strings
      testing::sample_data(100000),  // crosses every width
      testing::noise(40000),         // fills the table many times: Clear codes
  };
  for (const bool early : {true, false}) {
    for (const Bytes& input : inputs) {
      const Bytes packed = lzw::encode(input, early);
      StageOutcome out = lzw::decode(packed, input.size(), early);
      ASSERT_TRUE(out.ok()) << out.error->display();
      EXPECT_EQ(out.bytes, input) << "size " << input.size() << " early " << early;
    }
  }
  // The two settings write different streams once widths change.
  const Bytes data = testing::sample_data(20000);
  EXPECT_NE(lzw::encode(data, true), lzw::encode(data, false));
  StageOutcome mismatched = lzw::decode(lzw::encode(data, true), 1 << 20, false);
  EXPECT_FALSE(mismatched.ok() && mismatched.bytes == data);
}

TEST(Lzw, HoldsOutputToTheLimit) {
  const Bytes input = testing::sample_data(1000);
  const Bytes packed = lzw::encode(input, true);
  EXPECT_TRUE(lzw::decode(packed, 1000, true).ok());
  StageOutcome over = lzw::decode(packed, 999, true);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(*over.error, Error::limit_exceeded(999));
  EXPECT_TRUE(over.bytes.empty());
  EXPECT_EQ(over.produced, 0u);
}

}  // namespace
}  // namespace vexa::filters
