// JBIG2: the MQ coder, the generic and symbol writers (checked by decoding
// their output with jbig2dec), and the decoder's checks and bounds.
#include "filters/jbig2.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jbig2.h>
// jbig2.h defines `inline` away when it is not a macro, as in C++.
#undef inline

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "filters/jbig2_detail.hpp"
#include "filters/mq.hpp"
#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;

// Large enough, at 2^40, to stand in for both the byte limit and the starting budget, so that
// neither one ends a decode in tests about something else. Tests about those bounds pass smaller
// values of their own.
constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;

// A 1-bit image in PDF polarity (0 = black), all white to begin with.
struct Image {
  // Callers read these fields directly and hand rows to the encoders as it is, so rows must stay
  // packed at stride() bytes a row, with no padding between rows.
  std::uint32_t width;
  std::uint32_t height;
  Bytes rows;

  // Each row is rounded up to whole bytes and filled with 1 bits, after which the tail bits are
  // set to 0. A width of 13 gives 2 bytes a row, the second of them 0xF8. Without the second step
  // even a blank image would differ from the decoder's output.
  Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), rows(std::size_t{(w + 7) / 8} * h, 0xFF) {
    clear_tails();
  }
  std::size_t stride() const { return (width + 7) / 8; }
  // Pixels are packed from the top bit down, and black is a 0 bit, so drawing clears a bit. For x
  // = 10 the mask is 0xDF on byte 1 of the row. The caller keeps x and y inside the image, because
  // an x past the row's last byte would land in the next row.
  void black(std::uint32_t x, std::uint32_t y) {
    rows[y * stride() + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  }
  void box(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t j = 0; j < h; ++j) {
      for (std::uint32_t i = 0; i < w; ++i) {
        black(x + i, y + j);
      }
    }
  }
  // Draws a shape given as text rows, '#' for black.
  void shape(std::uint32_t x, std::uint32_t y, std::initializer_list<std::string_view> lines) {
    std::uint32_t j = 0;
    for (std::string_view line : lines) {
      for (std::uint32_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#') {
          black(x + i, y + j);
        }
      }
      ++j;
    }
  }
  // The bits after each row's last pixel are 0, as the decoder leaves them.
  void clear_tails() {
    // A width that is a multiple of 8 has no tail. It has to leave here, since the mask below
    // would become 0xFF << 8, which is 0 in a byte, and would wipe the last eight pixels of each
    // row.
    if (width % 8 == 0) {
      return;
    }
    // Keeps the top width % 8 bits of the last byte: a width of 13 leaves 5 bits in use, so the
    // mask is 0xF8.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    for (std::uint32_t y = 0; y < height; ++y) {
      rows[y * stride() + stride() - 1] &= mask;
    }
  }
};

Image noise_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Image image(w, h);
  // The noise replaces whole bytes, tail bits included, so the tails must be cleared again before
  // the image can be compared with decoded rows.
  image.rows = testing::noise(image.rows.size(), seed);
  image.clear_tails();
  return image;
}

// Glyph-like shapes: a few letters drawn again and again, as on a scanned
// page of text, with one picture larger than any symbol.
Image text_page() {
  // The glyphs are at most 5 pixels wide on a pitch of 14 and at most 7 tall on a pitch of 18, so
  // no two touch and each stays a connected component of its own.
  Image page(600, 220);
  for (std::uint32_t line = 0; line < 8; ++line) {
    for (std::uint32_t col = 0; col < 40; ++col) {
      const std::uint32_t x = 10 + col * 14;
      const std::uint32_t y = 10 + line * 18;
      // 3 and 4 have no common factor, so four neighbouring columns show all four shapes. Each
      // shape therefore occurs 10 times a line and 80 times on the page. Tests that count
      // dictionary entries rely on these four repeated shapes plus the single one drawn below.
      switch ((line * 7 + col * 3) % 4) {
        case 0:
          page.shape(x, y, {".###.", "#...#", "#####", "#...#", "#...#"});
          break;
        case 1:
          page.shape(x, y, {"####.", "#...#", "####.", "#...#", "####."});
          break;
        case 2:
          // The starting row differs by shape height, so that all four glyphs end on row y + 4,
          // like letters on a shared baseline.
          page.shape(x, y + 1, {".####", "#....", "#....", ".####"});
          break;
        default:
          page.shape(x, y - 2, {"#", "#", "#", "#", "#", "#", "#"});
          break;
      }
    }
  }
  page.box(10, 160, 300, 20);                         // wider than any symbol
  // The pixels touch only at their corners, so this is one shape under 8-connectivity and not
  // eight separate dots.
  page.shape(400, 170, {"#.#.#", ".#.#.", "#.#.#"});  // occurs once
  return page;
}

// Decodes an embedded stream with jbig2dec alone; the page in PDF polarity
// with 0 tail bits, or nothing when the library gives no page.
struct LibraryPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rows;
};

// The library's messages are dropped here. Failures reach the tests through its return values
// instead, which keeps the output readable when a stream is meant to fail.
void quiet(void*, const char*, Jbig2Severity, std::uint32_t) {}

// Globals are parsed in a context of their own, which then becomes the shared context of the
// page's decoder, the way a PDF reader feeds the two streams. Any failure on the way gives
// nothing, and the contexts are released on each path.
std::optional<LibraryPage> library_decode(const Bytes& data, const Bytes* globals = nullptr) {
  Jbig2GlobalCtx* global_ctx = nullptr;
  if (globals != nullptr) {
    Jbig2Ctx* g = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, &quiet, nullptr);
    if (jbig2_data_in(g, globals->data(), globals->size()) < 0) {
      jbig2_ctx_free(g);
      return std::nullopt;
    }
    // This turns g into the global context rather than copying it, so g is not freed separately
    // from here on; jbig2_global_ctx_free at the end releases it.
    global_ctx = jbig2_make_global_ctx(g);
  }
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, global_ctx, &quiet, nullptr);
  std::optional<LibraryPage> result;
  // The streams written here carry no end-of-page segment, so the page has to be completed by hand
  // before jbig2_page_out can hand it over.
  if (jbig2_data_in(ctx, data.data(), data.size()) >= 0 && jbig2_complete_page(ctx) >= 0) {
    if (Jbig2Image* image = jbig2_page_out(ctx)) {
      Image page(image->width, image->height);
      for (std::uint32_t y = 0; y < image->height; ++y) {
        for (std::uint32_t x = 0; x < image->width; ++x) {
          // The library stores black as 1 and uses a stride of its own. Going pixel by pixel
          // through black() flips the polarity, packs the rows at this file's stride and leaves
          // the tail bits 0, which makes a plain byte comparison possible.
          if ((image->data[y * image->stride + x / 8] >> (7 - x % 8)) & 1) {
            page.black(x, y);
          }
        }
      }
      result = LibraryPage{page.width, page.height, page.rows};
      // The image belongs to the context, so it is given back before the context is freed. The
      // pixels were copied into result just above.
      jbig2_release_page(ctx, image);
    }
  }
  // The page context refers to the global one, so it goes first.
  jbig2_ctx_free(ctx);
  if (global_ctx != nullptr) {
    jbig2_global_ctx_free(global_ctx);
  }
  return result;
}

// The segments of an embedded stream written by the encoders here (one-byte
// referred-to numbers and page associations).
struct Segment {
  std::uint32_t number;
  std::uint8_t type;
  // Pairs the number of a referred-to segment with its retain bit, which says whether that segment
  // is still needed after this one.
  std::vector<std::pair<std::uint8_t, bool>> referred;
  bool retain;
  std::uint8_t page;
  Bytes data;
};

// Walks the headers one after another. A header takes 4 bytes for the number, 1 for the type, 1
// for count and retain bits, one for each reference, 1 for the page and 4 for the length, so 11 +
// count in all. Lengths are taken at their word, so the input must be a complete stream from the
// writers here.
std::vector<Segment> segments(const Bytes& stream) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{stream[at]} << 24 | std::uint32_t{stream[at + 1]} << 16 |
           std::uint32_t{stream[at + 2]} << 8 | stream[at + 3];
  };
  while (pos + 11 <= stream.size()) {
    Segment s;
    s.number = u32(pos);
    // The low six bits hold the type; the two above them are header flags that the tests do not
    // look at.
    s.type = stream[pos + 4] & 0x3F;
    const std::uint8_t flags = stream[pos + 5];
    s.retain = (flags & 1) != 0;
    // The top three bits are the count, bit 0 is the segment's own retain bit, and bit i + 1
    // belongs to reference i. A byte of 0x22 thus means one reference, still retained, in a
    // segment that is not retained itself.
    const unsigned count = flags >> 5;
    for (unsigned i = 0; i < count; ++i) {
      s.referred.emplace_back(stream[pos + 6 + i], ((flags >> (i + 1)) & 1) != 0);
    }
    s.page = stream[pos + 6 + count];
    const std::uint32_t length = u32(pos + 7 + count);
    const std::size_t begin = pos + 11 + count;
    s.data.assign(stream.begin() + begin, stream.begin() + begin + length);
    out.push_back(std::move(s));
    pos = begin + length;
  }
  // Bytes left over here mean that a written length does not match its data, or that something
  // trails the last segment.
  EXPECT_EQ(pos, stream.size());
  return out;
}

std::vector<std::uint8_t> types_of(const Bytes& stream) {
  std::vector<std::uint8_t> types;
  for (const Segment& s : segments(stream)) {
    types.push_back(s.type);
  }
  return types;
}

// Checks that a stream decodes, by jbig2dec alone and through the decoder
// here, to exactly the image.
void expect_round_trip(const Bytes& stream, const Image& image, const Bytes* globals = nullptr) {
  const auto library = library_decode(stream, globals);
  ASSERT_TRUE(library.has_value());
  EXPECT_EQ(library->width, image.width);
  EXPECT_EQ(library->height, image.height);
  EXPECT_TRUE(library->rows == image.rows) << "jbig2dec decodes different pixels";

  std::uint64_t budget = kPlenty;
  std::optional<std::span<const std::uint8_t>> global_span;
  if (globals != nullptr) {
    global_span = std::span<const std::uint8_t>(*globals);
  }
  const auto decoded = jbig2::decode(stream, global_span, image.width, image.height, kPlenty, budget);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_TRUE(*decoded == image.rows) << "the decoder gives different pixels";
}

// ---- MQ coder ----

// The MQ decoder of T.88 E.3 (with the code register kept inverted, as
// software decoders do), just enough to read integers back.
class MqDecoder {
 public:
  // Loads the first byte, and then a second through byte_in, before shifting by 7 to line the code
  // register up with the 0x8000 interval. byte_in leaves 8 or 7 shifts, so 1 or 0 remain
  // afterwards; with 0, the next renormalisation in bit() starts by fetching a byte. The data is
  // held by reference and must outlive the decoder.
  explicit MqDecoder(const Bytes& data) : data_(data) {
    c_ = std::uint32_t{static_cast<std::uint8_t>(byte(0) ^ 0xFF)} << 16;
    byte_in();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  // Decodes one decision and adapts its context. The state packs the table row into the low seven
  // bits and the more probable symbol (MPS) into the top bit, so a zeroed state is row 0 with MPS
  // 0, matching a fresh encoder context.
  bool bit(std::uint8_t& state) {
    // Each row holds the estimate Qe, the next row after an MPS, the next row after a less
    // probable symbol (LPS), and whether an LPS also flips the MPS.
    static constexpr std::array<std::array<std::uint16_t, 4>, 47> kTable = {{
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    }};
    const auto& row = kTable[state & 0x7F];
    const bool mps = (state & 0x80) != 0;
    const std::uint32_t qe = row[0];
    // Both lambdas use the row and mps read before the update, so writing state cannot disturb the
    // decision being made. An LPS in state 0 moves to row 1 and flips the MPS, giving 0x81.
    auto to_mps = [&] { state = static_cast<std::uint8_t>(row[1] | (mps ? 0x80 : 0)); };
    auto to_lps = [&] { state = static_cast<std::uint8_t>(row[2] | ((row[3] != 0) != mps ? 0x80 : 0)); };
    bool d;
    a_ -= qe;
    // With the register inverted, a value below the reduced interval is the MPS side. From a fresh
    // start a_ goes from 0x8000 to 0x29FF, so a high half below 0x29FF lands here.
    if ((c_ >> 16) < a_) {
      // While the interval is still at least 0x8000 there is nothing to renormalise and the state
      // stays as it is, so this path returns at once.
      if ((a_ & 0x8000) != 0) {
        return mps;
      }
      // Conditional exchange: when the MPS part has become smaller than Qe, the two symbols trade
      // places. In the fresh start above, 0x29FF is below 0x5601, so this branch returns 1
      // although the MPS is 0.
      if (a_ < qe) {
        d = !mps;
        to_lps();
      } else {
        d = mps;
        to_mps();
      }
    } else {
      // The MPS part must be taken off the register, and a_ compared with Qe, before a_ is
      // overwritten with Qe.
      c_ -= a_ << 16;
      if (a_ < qe) {
        a_ = qe;
        d = mps;
        to_mps();
      } else {
        a_ = qe;
        d = !mps;
        to_lps();
      }
    }
    // Both ways into this loop have a_ below 0x8000, so at least one shift is always due. A byte
    // is fetched before the shift that would need its bits.
    do {
      if (ct_ == 0) {
        byte_in();
      }
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

  // T.88 A.2; nothing for OOB.
  std::optional<std::int64_t> integer(std::array<std::uint8_t, 512>& states) {
    unsigned prev = 1;
    auto next = [&] {
      const bool d = bit(states[prev]);
      // Once prev has nine bits it keeps the last eight under a fixed top bit, which holds it
      // between 256 and 511 and inside the array. From 256, a 1 bit leads to 257.
      prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
      return d;
    };
    const bool s = next();
    unsigned bits = 2;
    std::int64_t offset = 0;
    // Each further 1 bit moves to the next range: 0 to 3, 4 to 19, 20 to 83, 84 to 339, 340 to
    // 4435, and 4436 upwards with 32 bits. The value 20, for instance, is sign 0, prefix 1 1 0 and
    // six 0 bits on top of the offset 20.
    if (next()) {
      bits = 4, offset = 4;
      if (next()) {
        bits = 6, offset = 20;
        if (next()) {
          bits = 8, offset = 84;
          if (next()) {
            bits = 12, offset = 340;
            if (next()) {
              bits = 32, offset = 4436;
            }
          }
        }
      }
    }
    // 64 bits are needed because 32 value bits plus the offset can pass the range of a 32-bit
    // integer.
    std::int64_t v = 0;
    for (unsigned i = 0; i < bits; ++i) {
      v = v << 1 | next();
    }
    v += offset;
    // Minus zero has no meaning as a number, so the code uses it for OOB.
    if (s && v == 0) {
      return std::nullopt;
    }
    return s ? -v : v;
  }

 private:
  // Past the end, bytes read as 0xFF. byte_in then sees 0xFF followed by 0xFF, treats it as a
  // marker and stays in place, so reading on after the data has run out is well defined.
  std::uint8_t byte(std::size_t i) const { return i < data_.size() ? data_[i] : 0xFF; }
  void byte_in() {
    if (byte(bp_) == 0xFF) {
      // A byte above 0x8F after 0xFF is a marker, not data. The position stays put and nothing is
      // added, which in the inverted register amounts to feeding 1 bits for as long as decisions
      // are asked for.
      if (byte(bp_ + 1) > 0x8F) {
        ct_ = 8;
      } else {
        ++bp_;
        // A byte after 0xFF carries only 7 new bits, so it is shifted by 9 instead of 8. Its top
        // bit overlaps bits already loaded and brings in a carry; the unsigned difference may
        // wrap, and adding it to c_ wraps modulo 2^32 as well.
        c_ += 0xFE00 - (std::uint32_t{byte(bp_)} << 9);
        ct_ = 7;
      }
    } else {
      ++bp_;
      c_ += 0xFF00 - (std::uint32_t{byte(bp_)} << 8);
      ct_ = 8;
    }
  }

  const Bytes& data_;
  std::size_t bp_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t c_ = 0;
  // Shifts left before the next byte has to be loaded.
  int ct_ = 0;
};

TEST(Mq, IntegersDecodeBackAcrossEveryRange) {
  // The values sit on both sides of each range border, such as 19 and 20 or 4435 and 4436, some
  // with negative twins. OOB comes before a plain 0 at both ends of the list, so the two cannot be
  // mixed up unnoticed.
  const std::vector<std::optional<std::int32_t>> values = {
      std::nullopt, 0,   1,    3,    4,    -4,    19,     20,         -20,         83,           84,
      339,          340, -340, 4435, 4436, -4436, 100000, 2147483647, -2147483647, std::nullopt, 0};
  mq::Encoder encoder;
  // One set of contexts serves all the values, so the adaptation carries over from one integer to
  // the next. A single wrong state would also spoil those that follow.
  std::array<mq::State, mq::kIntegerStates> states{};
  for (const auto& v : values) {
    encoder.encode_integer(states, v);
  }
  const Bytes coded = std::move(encoder).finish();
  MqDecoder decoder(coded);
  std::array<std::uint8_t, 512> read_states{};
  for (const auto& v : values) {
    const auto got = decoder.integer(read_states);
    if (v) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *v);
    } else {
      EXPECT_FALSE(got.has_value()) << "OOB read as " << *got;
    }
  }
}

TEST(Mq, OutputEndsWithTheMarkerAndNeverLooksLikeAMarkerBeforeIt) {
  // Even an encoder that was given no decisions must close its output with the marker 0xFF 0xAC.
  const Bytes empty = mq::Encoder().finish();
  ASSERT_GE(empty.size(), 2u);
  EXPECT_EQ(empty[empty.size() - 2], 0xFF);
  EXPECT_EQ(empty.back(), 0xAC);
  // Skewed and random decisions in a few contexts exercise carries and
  // stuffed bytes. A byte after 0xFF carries 7 code bits, and a later carry
  // may set its top bit, but it never reaches the marker range above 0x8F.
  for (std::uint32_t seed : {1u, 2u, 3u, 99u}) {
    const Bytes bits = testing::noise(20000, seed);
    mq::Encoder encoder;
    std::array<mq::State, 4> states{};
    for (std::size_t i = 0; i < bits.size(); ++i) {
      // Context 0 is mostly false, as only byte values below 8 of 256 make it true, and so reaches
      // strongly skewed states. The other three take a random low bit and stay near even odds.
      encoder.encode_bit(states[i % 4], (i % 4 == 0) ? bits[i] < 8 : (bits[i] & 1) != 0);
    }
    const Bytes coded = std::move(encoder).finish();
    ASSERT_GE(coded.size(), 2u);
    EXPECT_EQ(coded[coded.size() - 2], 0xFF);
    EXPECT_EQ(coded.back(), 0xAC);
    // The bound leaves out the closing marker's own 0xFF. The last step still looks at that 0xFF
    // as a following byte, so the data just before the marker must not end in 0xFF either.
    for (std::size_t i = 0; i + 2 < coded.size(); ++i) {
      if (coded[i] == 0xFF) {
        EXPECT_LE(coded[i + 1], 0x8F) << "at " << i;
      }
    }
  }
}

// ---- Generic region ----

TEST(Jbig2Generic, RefusesBadSizesAndShortInput) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    Error::Kind kind;
    std::string text;
  };
  // Each row has one thing wrong. The 65536 case has the right number of bytes, so only the width
  // can be refused, while the 20000 × 20000 case has none, which shows that sizes are checked
  // before the data length. Ten rows of 10 samples need 20 bytes, so 19 is one short.
  const std::vector<Case> cases = {
      {65536, 1, 8192, Error::Kind::Unsupported, "JBIG2 encoding of 65536 × 1 samples"},
      {10, 0, 0, Error::Kind::Unsupported, "JBIG2 encoding of 10 × 0 samples"},
      {0, 10, 0, Error::Kind::Unsupported, "JBIG2 encoding of 0 × 10 samples"},
      {20000, 20000, 0, Error::Kind::Unsupported, "JBIG2 encoding of 20000 × 20000 samples"},
      {10, 10, 19, Error::Kind::Corrupt, "19 bytes for 10 rows of 10 samples"},
  };
  for (const Case& c : cases) {
    const Bytes data(c.bytes, 0xFF);
    // Both entry points must refuse bad input with the same error.
    for (auto* fn : {&jbig2::encode, &jbig2::encode_generic}) {
      const auto result = fn(data, c.width, c.height);
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error().kind(), c.kind);
      EXPECT_EQ(result.error().text(), c.text);
      if (c.kind == Error::Kind::Corrupt) {
        EXPECT_EQ(result.error().filter(), "JBIG2Decode");
      }
    }
  }
}

TEST(Jbig2Generic, LayoutOfTheTwoSegments) {
  const Image image(13, 3);
  const auto stream = jbig2::encode_generic(image.rows, 13, 3);
  ASSERT_TRUE(stream.has_value());
  const auto segs = segments(*stream);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].number, 0u);
  EXPECT_EQ(segs[0].type, 48);
  EXPECT_EQ(segs[0].page, 1);
  // Starts with the width, 13, and the height, 3, as four-byte big-endian numbers.
  EXPECT_EQ(segs[0].data, testing::from_hex("0000000d00000003000000000000000001"
                                            "0000"));
  EXPECT_EQ(segs[1].number, 1u);
  EXPECT_EQ(segs[1].type, 39);
  EXPECT_FALSE(segs[1].retain);
  EXPECT_TRUE(segs[1].referred.empty());
  const Bytes& region = segs[1].data;
  // The first 26 bytes are fixed: 17 of region information (width, height, x, y and one flag
  // byte), one of generic region flags and 8 of adaptive pixel positions. The coded data begins at
  // offset 26, so more than 28 bytes means there is something besides the closing marker.
  ASSERT_GT(region.size(), 28u);
  EXPECT_EQ(Bytes(region.begin(), region.begin() + 26), testing::from_hex("0000000d000000030000000000000000"
                                                                          "00"
                                                                          "08"
                                                                          "03fffdff02fefefe"));
  EXPECT_EQ(region[region.size() - 2], 0xFF);
  EXPECT_EQ(region.back(), 0xAC);
}

TEST(Jbig2Generic, DecodesToTheSameBits) {
  std::vector<std::pair<std::string, Image>> images;
  // The widths fall below, on and above a byte border, and 333 needs many bytes a row with a tail.
  // The width also serves as the seed.
  for (std::uint32_t w : {1u, 7u, 8u, 13u, 100u, 333u}) {
    images.emplace_back("noise " + std::to_string(w), noise_image(w, 37, w));
  }
  images.emplace_back("white", Image(70, 40));
  Image black(70, 40);
  black.box(0, 0, 70, 40);
  images.emplace_back("black", black);
  images.emplace_back("text", text_page());
  // Identical rows in runs exercise typical prediction.
  Image bands(90, 60);
  // The band moves 3 pixels to the right every ten rows, so nine out of ten rows repeat the one
  // above and the tenth breaks the run.
  for (std::uint32_t y = 10; y < 50; ++y) {
    bands.box(5 + (y / 10) * 3, y, 40, 1);
  }
  images.emplace_back("bands", bands);
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    // Bits after the last pixel of a row are ignored by the encoder.
    Bytes input = image.rows;
    if (image.width % 8 != 0) {
      for (std::size_t y = 0; y < image.height; ++y) {
        // Sets the unused bits to 1, the opposite of what Image keeps, while the result is still
        // compared with the clean image. For a width of 13 this sets 0x07 in the last byte of each
        // row.
        input[y * image.stride() + image.stride() - 1] |=
            static_cast<std::uint8_t>(0xFF >> (image.width % 8));
      }
    }
    input.push_back(0x00);  // further bytes are ignored
    const auto stream = jbig2::encode_generic(input, image.width, image.height);
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    expect_round_trip(*stream, image);
  }
}

TEST(Jbig2Generic, BlankRowsCostAlmostNothing) {
  const Image white(2000, 2000);
  const auto stream = jbig2::encode_generic(white.rows, 2000, 2000);
  ASSERT_TRUE(stream.has_value());
  // The two headers and their fixed fields take 67 bytes, so this leaves about 50 for the coded
  // data of 500,000 bytes of white rows.
  EXPECT_LT(stream->size(), 120u);
  expect_round_trip(*stream, white);
}

// ---- Symbol coding ----

TEST(Jbig2Symbols, ComponentsAreEightConnected) {
  Image corner(16, 4);
  corner.black(3, 1);
  corner.black(4, 2);  // touches (3, 1) at a corner
  corner.black(10, 1);
  corner.black(12, 2);  // two columns from (10, 1)
  const auto analysis = jbig2::analyse_page(corner.rows, 16);
  ASSERT_TRUE(analysis.has_value());
  ASSERT_EQ(analysis->components.size(), 3u);
  // x1 and y1 are exclusive: the pair covers columns 3 and 4 and rows 1 and 2.
  EXPECT_EQ(analysis->components[0].x0, 3u);
  EXPECT_EQ(analysis->components[0].x1, 5u);
  EXPECT_EQ(analysis->components[0].y0, 1u);
  EXPECT_EQ(analysis->components[0].y1, 3u);
  EXPECT_EQ(analysis->symbols.size(), 2u);  // the two single pixels are one shape
  EXPECT_EQ(analysis->symbols[1].uses, 2u);

  // A U shape joins two columns through a later row.
  Image u(8, 5);
  u.shape(0, 0, {"#...#", "#...#", "#####"});
  const auto joined = jbig2::analyse_page(u.rows, 8);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->components.size(), 1u);
  // The first two rows give two runs each and the closing row one, so the joined component must
  // own all five.
  EXPECT_EQ(joined->component_runs.size(), 5u);

  // Larger than 256 pixels either way: not a symbol.
  Image wide(300, 260);
  // 257 columns is one too many for a symbol, while the second box, 256 wide, just fits. The two
  // empty rows between them keep them separate components.
  wide.box(0, 0, 257, 10);
  wide.box(0, 12, 256, 248);
  const auto large = jbig2::analyse_page(wide.rows, 300);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->large, std::vector<std::uint32_t>{0});
  EXPECT_EQ(large->symbols.size(), 1u);
}

TEST(Jbig2Symbols, TooFewShapesGiveNoSymbolForm) {
  const Image white(64, 16);
  const auto blank = jbig2::analyse_page(white.rows, 64);
  ASSERT_TRUE(blank.has_value());
  // No value here means that the symbol form does not apply, not that something failed; the caller
  // then stays with the generic form.
  EXPECT_FALSE(jbig2::encode_page_symbols(*blank, 64, 16, 1, nullptr).has_value());

  Image one(64, 16);
  // Two copies of one shape are still a single symbol, which is not enough.
  one.box(2, 2, 3, 3);
  one.box(20, 2, 3, 3);
  const auto single = jbig2::analyse_page(one.rows, 64);
  ASSERT_TRUE(single.has_value());
  EXPECT_FALSE(jbig2::encode_page_symbols(*single, 64, 16, 1, nullptr).has_value());

  // The 4 × 3 box adds a second shape, and with min_uses 1 a single occurrence is enough to enter
  // the dictionary.
  Image two = one;
  two.box(40, 2, 4, 3);
  const auto pair = jbig2::analyse_page(two.rows, 64);
  ASSERT_TRUE(pair.has_value());
  const auto stream = jbig2::encode_page_symbols(*pair, 64, 16, 1, nullptr);
  ASSERT_TRUE(stream.has_value());
  expect_round_trip(*stream, two);

  // No black pixel at all: encode keeps the generic form.
  const auto generic = jbig2::encode(white.rows, 64, 16);
  ASSERT_TRUE(generic.has_value());
  EXPECT_EQ(types_of(*generic), (std::vector<std::uint8_t>{48, 39}));
}

TEST(Jbig2Symbols, RepeatedGlyphsAreCodedOnceAndPlaced) {
  const Image page = text_page();
  const auto generic = jbig2::encode_generic(page.rows, page.width, page.height);
  const auto best = jbig2::encode(page.rows, page.width, page.height);
  ASSERT_TRUE(generic.has_value());
  ASSERT_TRUE(best.has_value());
  EXPECT_LT(best->size(), generic->size());
  // Page, dictionary, text region, and the residue for the large box.
  EXPECT_EQ(types_of(*best), (std::vector<std::uint8_t>{48, 0, 7, 39}));
  expect_round_trip(*best, page);

  const auto analysis = jbig2::analyse_page(page.rows, page.width);
  ASSERT_TRUE(analysis.has_value());
  // min_uses is the least number of occurrences that earns a shape a place in the dictionary.
  for (std::uint32_t min_uses : {1u, 2u}) {
    SCOPED_TRACE(min_uses);
    const auto stream = jbig2::encode_page_symbols(*analysis, page.width, page.height, min_uses, nullptr);
    ASSERT_TRUE(stream.has_value());
    const auto segs = segments(*stream);
    ASSERT_EQ(segs.size(), 4u);
    // The dictionary holds every shape with min_uses 1; with 2 the shape that
    // occurs once goes to the residue region with the large box.
    const Bytes& dict = segs[1].data;
    // The exported count follows 2 bytes of flags and 8 bytes of adaptive pixel positions.
    const std::uint32_t exported = dict[10] << 24 | dict[11] << 16 | dict[12] << 8 | dict[13];
    EXPECT_EQ(exported, min_uses == 1 ? 5u : 4u);
    // The text region is the only user of dictionary segment 1, so its reference does not retain
    // it.
    EXPECT_EQ(segs[2].referred, (std::vector<std::pair<std::uint8_t, bool>>{{1, false}}));
    const Bytes& residue = segs[3].data;
    const std::uint32_t residue_width = residue[0] << 24 | residue[1] << 16 | residue[2] << 8 | residue[3];
    // With min_uses 1 the residue holds just the box, 300 columns wide. With 2 it also covers the
    // shape at column 400, so it runs from column 10 to 404, which is 395 columns.
    EXPECT_EQ(residue_width, min_uses == 1 ? 300u : 395u);
    expect_round_trip(*stream, page);
  }
}

TEST(Jbig2Symbols, EveryStripSizeDecodes) {
  const Image page = text_page();
  const auto analysis = jbig2::analyse_page(page.rows, page.width);
  ASSERT_TRUE(analysis.has_value());
  // Two shapes placed far apart vertically and overlapping horizontally.
  std::vector<jbig2::Placement> placements = {
      {0, 5, 4, 3, 3}, {1, 3, 40, 2, 5}, {0, 6, 41, 3, 3}, {1, 0, 90, 2, 5}, {0, 1, 7, 3, 3}};
  // Bitmaps here use one byte per pixel with 1 for black, row after row, unlike the packed rows of
  // Image.
  jbig2::Symbol a{{1, 1, 1, 1, 0, 1, 1, 1, 1}, 3, 3, 1};
  jbig2::Symbol b{{1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, 2, 5, 1};
  const std::vector<const jbig2::Symbol*> dictionary = {&a, &b};
  const auto dict = jbig2::symbol_dictionary_data(dictionary);
  ASSERT_TRUE(dict.has_value());
  Image expected(12, 100);
  // t names the bottom row of a placement, so the top row is t + 1 - height. The first placement,
  // 3 rows tall with t = 4, covers rows 2 to 4.
  auto draw = [&](const jbig2::Symbol& s, std::uint32_t x, std::uint32_t bottom) {
    for (std::uint32_t y = 0; y < s.height; ++y) {
      for (std::uint32_t i = 0; i < s.width; ++i) {
        if (s.bitmap[y * s.width + i]) {
          expected.black(x + i, bottom + 1 - s.height + y);
        }
      }
    }
  };
  for (const auto& p : placements) {
    draw(p.id == 0 ? a : b, p.s, p.t);
  }
  // The same placements are written with each strip size from 1 to 8 rows, and the decoded page
  // must not depend on the choice.
  for (unsigned log = 0; log <= 3; ++log) {
    SCOPED_TRACE(log);
    // The region starts at row 2, the top of the highest placement, and the lowest one ends on row
    // 90, which makes 89 rows.
    const auto region = jbig2::text_region_data(placements, 2, 12, 2, 89, log);
    ASSERT_TRUE(region.has_value());
    Bytes stream;
    jbig2::write_segment(stream, 1, 0, 48, {}, false, jbig2::page_information_data(12, 100));
    // The dictionary comes before the text region and is marked as retained, because segment 2
    // refers back to it.
    jbig2::write_segment(stream, 1, 1, 0, {}, true, *dict);
    const std::array<jbig2::ReferredSegment, 1> refs = {{{1, false}}};
    jbig2::write_segment(stream, 1, 2, 7, refs, false, *region);
    expect_round_trip(stream, expected);
  }
}

TEST(Jbig2Symbols, ManyPlacementsAreSplitIntoTextRegions) {
  // 25,000 small shapes of two kinds.
  Image page(1000, 400);
  for (std::uint32_t row = 0; row < 100; ++row) {
    for (std::uint32_t col = 0; col < 250; ++col) {
      // Two kinds of shape alternate like a chessboard on a pitch of 4, so none touch and both are
      // needed as symbols.
      if ((row + col) % 2 == 0) {
        page.black(col * 4, row * 4);
      } else {
        page.box(col * 4, row * 4, 2, 1);
      }
    }
  }
  const auto analysis = jbig2::analyse_page(page.rows, page.width);
  ASSERT_TRUE(analysis.has_value());
  ASSERT_EQ(analysis->instances.size(), 25000u);
  const auto stream = jbig2::encode_page_symbols(*analysis, page.width, page.height, 1, nullptr);
  ASSERT_TRUE(stream.has_value());
  const auto segs = segments(*stream);
  ASSERT_EQ(segs.size(), 5u);
  std::vector<std::uint32_t> counts;
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(segs[i].type, 7);
    const Bytes& d = segs[i].data;
    // The instance count follows 17 bytes of region information and 2 bytes of flags.
    counts.push_back(d[19] << 24 | d[20] << 16 | d[21] << 8 | d[22]);
    // The dictionary must stay available until the last text region has used it, so only the
    // reference in segment 4 drops the retain bit.
    EXPECT_EQ(segs[i].referred, (std::vector<std::pair<std::uint8_t, bool>>{{1, i < 4}}));
  }
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{10000, 10000, 5000}));
  expect_round_trip(*stream, page);
}

// Three pages: shapes A and B on pages 1 and 2, page 3 with shapes of its own.
std::vector<Image> book() {
  std::vector<Image> pages(3, Image(120, 40));
  auto a = [](Image& p, std::uint32_t x, std::uint32_t y) { p.shape(x, y, {".#.", "###", "#.#"}); };
  auto b = [](Image& p, std::uint32_t x, std::uint32_t y) { p.shape(x, y, {"##", "#.", "##", ".#"}); };
  // Page 1 gets six of each shape and page 2 six of B, with a single A added below, so A and B are
  // shared although A occurs only once on page 2.
  for (std::uint32_t i = 0; i < 6; ++i) {
    a(pages[0], 5 + i * 12, 5);
    b(pages[0], 5 + i * 12, 20);
    b(pages[1], 8 + i * 15, 3);
  }
  a(pages[1], 60, 30);
  pages[1].box(100, 20, 4, 4);  // a shape of page 2 only
  // The two kinds of box on page 3 occur on no other page, so this page gains nothing from shared
  // symbols.
  pages[2].box(10, 10, 5, 5);
  pages[2].box(30, 10, 6, 5);
  pages[2].box(50, 10, 5, 5);
  return pages;
}

std::vector<jbig2::PageInput> inputs(const std::vector<Image>& pages) {
  std::vector<jbig2::PageInput> out;
  for (const Image& p : pages) {
    out.push_back({p.rows, p.width, p.height});
  }
  return out;
}

TEST(Jbig2Symbols, SharedShapesGoToTheGlobalsStream) {
  const auto pages = book();
  const auto result = jbig2::encode_symbols(inputs(pages));
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // There are two layers: an error for bad input, and an empty value when sharing does not apply.
  // Both have to be ruled out before the streams can be used.
  ASSERT_TRUE(result->has_value());
  const jbig2::SharedSymbols& shared = **result;
  const auto globals = segments(shared.globals);
  ASSERT_EQ(globals.size(), 1u);
  // The shared dictionary takes number 0 and page 0, which ties it to no single page. The page
  // streams therefore start numbering at 1, so that their numbers do not clash with it.
  EXPECT_EQ(globals[0].number, 0u);
  EXPECT_EQ(globals[0].type, 0);
  EXPECT_EQ(globals[0].page, 0);
  EXPECT_TRUE(globals[0].retain);
  ASSERT_EQ(shared.pages.size(), 3u);
  // A page without shared shapes gets no stream here, while its place in the list is kept so that
  // indexes still match the input.
  EXPECT_FALSE(shared.pages[2].has_value());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(shared.pages[i].has_value());
    const auto segs = segments(*shared.pages[i]);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].number, 1u);
    EXPECT_EQ(segs[0].type, 48);
    expect_round_trip(*shared.pages[i], pages[i], &shared.globals);
  }
  // Page 2's own shape is used once: with a local dictionary it is placed as
  // a symbol (min_uses 1) or coded in the residue region (min_uses 2),
  // whichever is shorter; either way the text region refers to segment 0.
  const auto second = segments(*shared.pages[1]);
  for (const Segment& s : second) {
    if (s.type == 7) {
      ASSERT_FALSE(s.referred.empty());
      // The shared dictionary comes first among the references, ahead of any local one.
      EXPECT_EQ(s.referred[0].first, 0);
    }
  }
}

TEST(Jbig2Symbols, SharingNeedsTwoShapesOnTwoPages) {
  auto pages = book();
  // Pages 1 and 3 share nothing.
  const std::vector<Image> apart = {pages[0], pages[2]};
  const auto none = jbig2::encode_symbols(inputs(apart));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Only shape B is on both pages.
  Image only_b(120, 40);
  only_b.shape(3, 3, {"##", "#.", "##", ".#"});
  only_b.box(50, 5, 7, 7);
  const std::vector<Image> one_shape = {pages[1], only_b};
  const auto single = jbig2::encode_symbols(inputs(one_shape));
  ASSERT_TRUE(single.has_value());
  EXPECT_FALSE(single->has_value());
  EXPECT_FALSE(jbig2::encode_symbols({}).value().has_value());

  // The first invalid page is the error.
  const Bytes nothing;
  // The second page has no width and the third too few bytes. The expected message belongs to the
  // second, so the pages are reported in their order.
  const std::vector<jbig2::PageInput> bad = {{pages[0].rows, 120, 40}, {nothing, 0, 100}, {nothing, 5, 5}};
  const auto error = jbig2::encode_symbols(bad);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(error.error().text(), "JBIG2 encoding of 0 × 100 samples");
}

// ---- Decoding ----

Bytes generic_stream(const Image& image) {
  return jbig2::encode_generic(image.rows, image.width, image.height).value();
}

Bytes page_only(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  jbig2::write_segment(out, 1, 0, 48, {}, false, jbig2::page_information_data(width, height));
  return out;
}

TEST(Jbig2Decode, BudgetAndEmptyImages) {
  const Bytes stream = generic_stream(noise_image(64, 8, 5));
  std::uint64_t budget = 0;
  // An image without rows succeeds even with a budget of 0, so nothing is charged for it.
  const auto empty = jbig2::decode(stream, std::nullopt, 64, 0, kPlenty, budget);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  auto spent = jbig2::decode(stream, std::nullopt, 64, 8, kPlenty, budget);
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error(), Error::image_budget());

  // The input charge counts the globals too, and a short counter ends at 0.
  const Bytes globals(1000, 0);
  // Input costs 4 units a byte, with page data and globals added together; the budget here is one
  // unit short of that.
  budget = 4 * (stream.size() + globals.size()) - 1;
  spent = jbig2::decode(stream, std::span<const std::uint8_t>(globals), 64, 8, kPlenty, budget);
  EXPECT_EQ(spent.error(), Error::image_budget());
  EXPECT_EQ(budget, 0u);

  // Enough for the input but not for the page's pixels.
  budget = 4 * stream.size() + 100;
  spent = jbig2::decode(stream, std::nullopt, 64, 8, kPlenty, budget);
  EXPECT_EQ(spent.error(), Error::image_budget());
  EXPECT_EQ(budget, 0u);

  budget = 1'000'000;
  ASSERT_TRUE(jbig2::decode(stream, std::nullopt, 64, 8, kPlenty, budget).has_value());
  // At least the input charge and one unit a pixel must be gone after a successful decode. The + 1
  // lets the budget land exactly on that sum.
  EXPECT_LT(budget, 1'000'000u - 4 * stream.size() - 64 * 8 + 1);
}

TEST(Jbig2Decode, PageSizeChecks) {
  struct Case {
    Bytes stream;
    std::uint32_t width, height;
    std::uint64_t limit;
    Error expected;
  };
  // 16385 × 16384 is just above 2^28 pixels. The largest case has a product that would wrap to 16
  // in 32 bits, so it would slip past a check done in that width. Its height stops short of
  // 0xFFFFFFFF, which marks a height left open.
  const std::vector<Case> cases = {
      {page_only(100, 50), 100, 51, kPlenty,
       Error::corrupt("JBIG2Decode", "a page of 100 × 50 pixels for an image of 100 × 51")},
      {page_only(16385, 16384), 16385, 16384, kPlenty,
       Error::unsupported("JBIG2 pages of 16385 × 16384 pixels")},
      {page_only(0xFFFFFFFF, 0xFFFFFFF0), 0xFFFFFFFF, 0xFFFFFFF0, kPlenty,
       Error::unsupported("JBIG2 pages of 4294967295 × 4294967280 pixels")},
      // 16,384 x 16,384 passes the pixel check and meets the byte limit.
      {page_only(16384, 16384), 16384, 16384, 1000, Error::limit_exceeded(1000)},
      {Bytes{}, 10, 10, kPlenty, Error::corrupt("JBIG2Decode", "no page information segment")},
  };
  for (const Case& c : cases) {
    std::uint64_t budget = kPlenty;
    const auto result = jbig2::decode(c.stream, std::nullopt, c.width, c.height, c.limit, budget);
    ASSERT_FALSE(result.has_value()) << c.expected.display();
    EXPECT_EQ(result.error(), c.expected);
  }
  // The exact byte limit is enough; a page without regions is white.
  std::uint64_t budget = kPlenty;
  // 12 columns take 2 bytes a row, so two rows need exactly the 4 bytes allowed. The low four bits
  // of each second byte are tail bits and stay 0.
  const auto white = jbig2::decode(page_only(12, 2), std::nullopt, 12, 2, 4, budget);
  ASSERT_TRUE(white.has_value()) << white.error().display();
  EXPECT_EQ(*white, (Bytes{0xFF, 0xF0, 0xFF, 0xF0}));
}

// A generic region header with a size of its own, on a small page.
Bytes region_stream(std::uint32_t region_width, std::uint32_t region_height) {
  Bytes out = page_only(64, 64);
  // Just the closing marker, with no coded pixels, so a refusal has to come from the sizes in the
  // header.
  const Bytes coded = {0xFF, 0xAC};
  jbig2::write_segment(out, 1, 1, 39, {}, false,
                       jbig2::generic_region_data(region_width, region_height, 0, 0, coded));
  return out;
}

TEST(Jbig2Decode, HostileSizesAreRefusedBeforeDecoding) {
  // Builds a text region by hand that claims any number of instances, yet has no data for them and
  // refers to no dictionary.
  auto text_region = [](std::uint32_t instances) {
    Bytes data;
    jbig2::write_region_info(data, 64, 64, 0, 0);
    data.insert(data.end(), {0, 0});
    for (int shift = 24; shift >= 0; shift -= 8) {
      data.push_back(static_cast<std::uint8_t>(instances >> shift));
    }
    data.insert(data.end(), {0xFF, 0xAC});
    Bytes out = page_only(64, 64);
    jbig2::write_segment(out, 1, 1, 7, {}, false, data);
    return out;
  };
  auto dictionary = [](std::uint32_t symbols) {
    Bytes data = {0, 0};
    jbig2::write_at_pixels(data);
    // The count is written twice, once for exported and once for new symbols.
    for (int i = 0; i < 2; ++i) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<std::uint8_t>(symbols >> shift));
      }
    }
    data.insert(data.end(), {0xFF, 0xAC});
    Bytes out;
    jbig2::write_segment(out, 0, 0, 0, {}, true, data);
    return out;
  };
  struct Case {
    std::string name;
    Bytes stream;
    Bytes globals;
    std::string text;
  };
  // The streams are a few dozen bytes long but claim huge amounts of work. The exact messages show
  // that the claim itself was refused, not the missing data behind it.
  const std::vector<Case> cases = {
      {"region", region_stream(70000, 70000), {}, "JBIG2 regions of 70000 × 70000 pixels"},
      {"instances", text_region(0xFFFFFFFF), {}, "JBIG2 text regions of 4294967295 symbol instances"},
      {"symbols", page_only(64, 64), dictionary(50'000'000), "JBIG2 symbol dictionaries of 50000000 symbols"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t budget = kPlenty;
    std::optional<std::span<const std::uint8_t>> globals;
    if (!c.globals.empty()) {
      globals = std::span<const std::uint8_t>(c.globals);
    }
    const auto result = jbig2::decode(c.stream, globals, 64, 64, kPlenty, budget);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Error::unsupported(c.text));
  }

  // Endless tiny segments.
  Bytes crowded = page_only(64, 64);
  // Together with the page segment this makes 65537, one more than allowed.
  for (std::uint32_t i = 1; i <= 65536; ++i) {
    jbig2::write_segment(crowded, 1, i, 62, {}, false, {});
  }
  std::uint64_t counter = kPlenty;
  const auto crowd = jbig2::decode(crowded, std::nullopt, 64, 64, kPlenty, counter);
  ASSERT_FALSE(crowd.has_value());
  EXPECT_EQ(crowd.error(), Error::corrupt("JBIG2Decode", "more than 65536 segments"));

  // Region pixels are charged: many large regions spend the budget.
  Bytes many = page_only(64, 64);
  for (std::uint32_t i = 1; i < 200; ++i) {
    const Bytes coded = {0xFF, 0xAC};
    // 16000 × 16000 is 256,000,000 pixels, below the size that is refused outright, so only the
    // running charge can stop the stream.
    jbig2::write_segment(many, 1, i, 39, {}, false, jbig2::generic_region_data(16000, 16000, 0, 0, coded));
  }
  // 2^34 is about 17 billion units, while the 199 regions ask for about 51 billion pixels.
  std::uint64_t budget = std::uint64_t{1} << 34;
  const auto spent = jbig2::decode(many, std::nullopt, 64, 64, kPlenty, budget);
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error(), Error::image_budget());
  EXPECT_EQ(budget, 0u);
}

TEST(Jbig2Decode, TruncatedAndDamagedStreamsEndInErrors) {
  const Image image = text_page();
  const Bytes stream = jbig2::encode(image.rows, image.width, image.height).value();
  const auto segs = segments(stream);
  // Every cut inside a segment is an error naming the decoder.
  std::size_t boundary = 0;
  std::vector<std::size_t> boundaries;
  for (const Segment& s : segs) {
    // Repeats the header size used in segments(), so the sums are the offsets where one segment
    // ends and the next begins.
    boundary += 11 + s.referred.size() + s.data.size();
    boundaries.push_back(boundary);
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t cut = 11; cut < stream.size(); cut += 7) {
    // A cut on a border leaves a well-formed, shorter stream, which need not fail.
    if (std::ranges::find(boundaries, cut) != boundaries.end()) {
      continue;
    }
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    std::uint64_t budget = kPlenty;
    const auto result = jbig2::decode(part, std::nullopt, image.width, image.height, kPlenty, budget);
    ASSERT_FALSE(result.has_value()) << cut;
    EXPECT_EQ(result.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(result.error().filter(), "JBIG2Decode");
  }
  // Bytes changed anywhere: an error or a page of the right size, quickly.
  for (std::size_t i = 0; i < stream.size(); i += 3) {
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
      Bytes damaged = stream;
      damaged[i] = value;
      // A smaller budget than elsewhere, because a damaged header may claim large sizes and this
      // bounds the work for each of the many tries.
      std::uint64_t budget = std::uint64_t{1} << 32;
      const auto result = jbig2::decode(damaged, std::nullopt, image.width, image.height, kPlenty, budget);
      if (result) {
        EXPECT_EQ(result->size(), image.rows.size());
      }
    }
  }
  // The clock started before the cuts, so the bound covers both loops.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  // A bad referred-to count and a header cut short.
  std::uint64_t budget = kPlenty;
  Bytes bad = page_only(8, 8);
  // The count sits in the top three bits, and 0xA0 >> 5 is 5, while the short form allows at most
  // four.
  bad[5] = 0xA0;  // five referred-to segments in the short form
  auto result = jbig2::decode(bad, std::nullopt, 8, 8, kPlenty, budget);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text(), HasSubstr("referred-to"));
  // White space after the last segment is tolerated.
  Bytes padded = page_only(8, 8);
  padded.push_back('\n');
  EXPECT_TRUE(jbig2::decode(padded, std::nullopt, 8, 8, kPlenty, budget).has_value());
}

TEST(Jbig2Decode, TheLibraryIsHeldToItsMemoryCap) {
  const Image image = noise_image(1000, 1000, 3);
  const Bytes stream = generic_stream(image);
  std::uint64_t budget = kPlenty;
  // The packed page alone takes 125,000 bytes, so a cap of 100,000 must fail. The error names the
  // cap, so it cannot be mistaken for damaged data.
  const auto refused =
      jbig2::detail::decode_with_memory_cap(stream, std::nullopt, 1000, 1000, kPlenty, budget, 100'000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            Error::corrupt("JBIG2Decode", "the decoder needs more than 100000 bytes of memory"));
  // Room for the library's copy of the input, the page and the region
  // (125,000 bytes each) and the context states.
  const auto decoded =
      jbig2::detail::decode_with_memory_cap(stream, std::nullopt, 1000, 1000, kPlenty, budget, 1'000'000);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_TRUE(*decoded == image.rows);
}

TEST(Jbig2Decode, StripedPagesOfUnknownHeight) {
  // A page whose height is left open and set by its end of stripe.
  Image image(40, 20);
  image.box(3, 2, 30, 3);
  image.box(10, 12, 5, 8);
  // A height of 0xFFFFFFFF leaves the page's height open.
  Bytes info = jbig2::page_information_data(40, 0xFFFFFFFF);
  info[17] = 0x80;  // striped, stripes of at most 32 rows
  info[18] = 32;
  Bytes stream;
  jbig2::write_segment(stream, 1, 0, 48, {}, false, info);
  std::vector<std::uint8_t> pixels(40 * 20);
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      // code_generic_bitmap takes one byte per pixel with 1 for black, so the packed bits are
      // spread out and flipped. A row of 40 pixels is 5 bytes.
      pixels[y * 40 + x] = ((image.rows[y * 5 + x / 8] >> (7 - x % 8)) & 1) ^ 1;
    }
  }
  jbig2::write_segment(stream, 1, 1, 39, {}, false,
                       jbig2::generic_region_data(40, 20, 0, 0, jbig2::code_generic_bitmap(pixels, 40, 20)));
  // The end-of-stripe data is the number of its last row, 19, which makes the page 20 rows tall.
  jbig2::write_segment(stream, 1, 2, 50, {}, false, Bytes{0, 0, 0, 19});
  // The library's page is a whole stripe tall; the page ends after row 19.
  std::uint64_t budget = kPlenty;
  const auto decoded = jbig2::decode(stream, std::nullopt, 40, 20, kPlenty, budget);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_TRUE(*decoded == image.rows);

  // The size check must use the height found from the stripe, not the open one in the header.
  const auto taller = jbig2::decode(stream, std::nullopt, 40, 25, kPlenty, budget);
  ASSERT_FALSE(taller.has_value());
  EXPECT_EQ(taller.error(),
            Error::corrupt("JBIG2Decode", "a page of 40 × 20 pixels for an image of 40 × 25"));

  // The end-of-stripe segment takes 11 header bytes and 4 of data, so this removes exactly that
  // segment.
  stream.resize(stream.size() - 15);  // without its end of stripe
  const auto open = jbig2::decode(stream, std::nullopt, 40, 20, kPlenty, budget);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error(), Error::corrupt("JBIG2Decode", "a page of unknown height without an end of stripe"));
}

TEST(Jbig2Decode, GlobalsWithTheirOwnProblems) {
  const auto pages = book();
  const auto shared = jbig2::encode_symbols(inputs(pages)).value().value();
  const Bytes& page = *shared.pages[0];
  // Without its globals the page cannot be decoded.
  std::uint64_t budget = kPlenty;
  // The text region refers to segment 0, which exists only in the globals.
  auto result = jbig2::decode(page, std::nullopt, 120, 40, kPlenty, budget);
  EXPECT_FALSE(result.has_value());
  // Globals cut short are reported as such.
  const Bytes cut(shared.globals.begin(), shared.globals.end() - 5);
  result = jbig2::decode(page, std::span<const std::uint8_t>(cut), 120, 40, kPlenty, budget);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text(), HasSubstr("globals"));
}

}  // namespace
}  // namespace vexa::filters
