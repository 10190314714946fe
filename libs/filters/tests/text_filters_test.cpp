// ASCIIHexDecode, ASCII85Decode and RunLengthDecode.
#include <gtest/gtest.h>

#include "filters/ascii85.hpp"
#include "filters/asciihex.hpp"
#include "filters/runlength.hpp"
#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::text;
using namespace std::string_literals;

// A decoding case: input, expected (partial) output, and the Corrupt detail
// when the stage fails.
struct DecodeCase {
  // A std::string keeps bytes after a NUL, but only if the literal carries the s suffix; without
  // it the case would end at the NUL.
  std::string input;
  std::string output;
  std::string detail;  // empty: success
};

// On corrupt input a stage must still hand over the bytes decoded before the fault, so output and
// produced are checked for failing cases too.
void expect_cases(StageOutcome (*decode)(std::span<const std::uint8_t>, std::uint64_t),
                  std::string_view filter, std::initializer_list<DecodeCase> cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.input);
    // The limit of 1000 lies above every expected output, so no case here can fail on it.
    StageOutcome out = decode(bytes(c.input), 1000);
    EXPECT_EQ(text(out.bytes), c.output);
    EXPECT_EQ(out.produced, c.output.size());
    if (c.detail.empty()) {
      EXPECT_TRUE(out.ok()) << out.error->display();
    } else {
      // ASSERT leaves the function, so the error is dereferenced below only when there is one; the
      // cases after a failing one are then not run.
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(*out.error, Error::corrupt(filter, c.detail));
    }
  }
}

// Offsets count every input byte, white space included: in " 41 x" the x stands at 4. Nothing
// after ">" is looked at, and input without ">" is complete as well. A digit still waiting for its
// partner is dropped on an error, so "6g" gives no output. In "\0003" the escape takes three octal
// digits, which leaves a NUL, skipped as white space, and the digit 3.
TEST(AsciiHex, Decodes) {
  expect_cases(asciihex::decode, "ASCIIHexDecode",
               {
                   {"61626", "ab`", ""},  // a final single digit is the high half
                   {"4a4B", "JK", ""},
                   {" 4\t1\n4\f2\r4\0003>"s, "ABC", ""},
                   {"41>42 junk", "A", ""},
                   {"", "", ""},
                   {"6g", "", "invalid character 0x67 at offset 1"},
                   {" 41 x", "A", "invalid character 0x78 at offset 4"},
                   {"41\xff", "A", "invalid character 0xff at offset 2"},
               });
}

TEST(AsciiHex, HoldsOutputToTheLimit) {
  EXPECT_TRUE(asciihex::decode(bytes("414243"), 3).ok());
  EXPECT_EQ(asciihex::decode(bytes("414243"), 2).error, Error::limit_exceeded(2));
  // The single last digit makes a fourth byte, which is one too many for a limit of 3.
  EXPECT_EQ(asciihex::decode(bytes("4142434"), 3).error, Error::limit_exceeded(3));
  StageOutcome over = asciihex::decode(bytes("41424344"), 2);
  // Unlike corrupt input, going over the limit leaves no partial output.
  EXPECT_TRUE(over.bytes.empty());
  EXPECT_EQ(over.produced, 0u);
}

TEST(AsciiHex, EncodesSixtyFourDigitsALine) {
  EXPECT_EQ(text(asciihex::encode({})), ">");
  EXPECT_EQ(text(asciihex::encode(Bytes{0x00, 0xAB, 0xFF})), "00ABFF>");
  std::string line;
  for (int i = 0; i < 32; ++i) line += "5A";
  // 65 bytes make lines of 32, 32 and 1; the break stands between lines only, and ">" follows the
  // last digit directly.
  EXPECT_EQ(text(asciihex::encode(Bytes(65, 0x5A))), line + "\n" + line + "\n5A>");

  const Bytes data = testing::noise(1000);
  StageOutcome back = asciihex::decode(asciihex::encode(data), data.size());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.bytes, data);
}

// 101 bytes: a zero group, then 97 bytes of (i * 37 + 11) mod 256.
Bytes ascii85_sample() {
  // The zero group brings in the "z" form. The other 97 bytes are 24 full groups and one byte
  // over, so the text has 1 + 120 + 2 = 123 characters before "~>", broken after 75.
  Bytes data(4, 0);
  for (int i = 0; i < 97; ++i) data.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 256));
  return data;
}

// Produced once with Python: base64.a85encode(ascii85_sample(), wrapcol=75) + b"~>"
constexpr std::string_view kAscii85Sample =
    "z$SYS,T>]t(1K](\"a6XBr>C`Qmmh@cgK;d&c(Hc,\\X3gMX5@fVRe+aqMB8j+Hq]J=BO0mU>,=l[\n"
    "7\\(h!295p0-hZPB'F-sZ##:r_qS&\"+m03!4g_rqOb=+$^]lM~>";

TEST(Ascii85, AgreesWithAnOutsideEncoder) {
  EXPECT_EQ(text(ascii85::encode(ascii85_sample())), kAscii85Sample);
  StageOutcome out = ascii85::decode(bytes(kAscii85Sample), 1000);
  ASSERT_TRUE(out.ok()) << out.error->display();
  EXPECT_EQ(out.bytes, ascii85_sample());
}

// Positions in the details count from after "<~": in "<~z!!!!z" the second z is at 5. "s8W-!" is
// exactly 2^32 - 1, so raising its last character by one overflows. A final group of n characters
// gives n - 1 bytes, which is why one of a single character is an error.
TEST(Ascii85, Decodes) {
  // Python: base64.a85encode(b"Hello") == b"87cURDZ"
  expect_cases(ascii85::decode, "ASCII85Decode",
               {
                   {"87cURDZ", "Hello", ""},
                   {"<~87cURDZ~>", "Hello", ""},
                   {" \n<~87cU RD\nZ~", "Hello", ""},
                   {"87cURDZ~> anything", "Hello", ""},
                   {"z!!", std::string(5, '\0'), ""},
                   {"s8W-!", "\xff\xff\xff\xff", ""},
                   {"", "", ""},
                   {"<~~>", "", ""},
                   {"!!!!z", "", "'z' inside a group at 4"},
                   {"<~z!!!!z", std::string(4, '\0'), "'z' inside a group at 5"},
                   {"s8W-\"", "", "group ending at 4 exceeds 2^32"},
                   {"  <~87cURs8W-\"", "Hell", "group ending at 9 exceeds 2^32"},
                   {"87c{", "", "invalid character 0x7b at 3"},
                   {"<~87cURv", "Hell", "invalid character 0x76 at 5"},
                   {"87cURD~>", "Hell", "final group has a single character"},
                   {"87cURuu", "Hell", "final group exceeds 2^32"},
               });
}

TEST(Ascii85, HoldsOutputToTheLimit) {
  EXPECT_TRUE(ascii85::decode(bytes("z"), 4).ok());
  // One "z" stands for four bytes, so the output can outgrow the input.
  EXPECT_EQ(ascii85::decode(bytes("z"), 3).error, Error::limit_exceeded(3));
  EXPECT_TRUE(ascii85::decode(bytes("87cURDZ"), 5).ok());
  StageOutcome over = ascii85::decode(bytes("87cURDZ"), 4);
  // The limit is hit only by the "o" of the final group, yet the four bytes before it are dropped
  // too.
  EXPECT_EQ(over.error, Error::limit_exceeded(4));
  EXPECT_TRUE(over.bytes.empty());
  EXPECT_EQ(over.produced, 0u);
}

TEST(Ascii85, Encodes) {
  EXPECT_EQ(text(ascii85::encode({})), "~>");
  EXPECT_EQ(text(ascii85::encode(Bytes(4, 0))), "z~>");
  // The short form is for whole groups only; three zero bytes are written as four characters.
  EXPECT_EQ(text(ascii85::encode(Bytes(3, 0))), "!!!!~>");
  // Lines hold 75 characters, "z" counting as one.
  const std::string encoded = text(ascii85::encode(Bytes(4 * 160, 0)));
  EXPECT_EQ(encoded, std::string(75, 'z') + "\n" + std::string(75, 'z') + "\n" + std::string(10, 'z') + "~>");

  // These sizes leave 1, 2, 3, 1 and 0 bytes for the final group, so each of its lengths is tried.
  for (std::size_t size : {1u, 2u, 3u, 5u, 1000u}) {
    const Bytes data = testing::noise(size);
    StageOutcome back = ascii85::decode(ascii85::encode(data), size);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.bytes, data);
  }
}

// A length byte n below 128 copies the next n + 1 bytes, one above 128 repeats the next byte 257 -
// n times, and 128 ends the data: 0xfe is 254 and gives three C. The literals are split because a
// hex escape would take in a following A or B as a digit.
TEST(RunLength, Decodes) {
  expect_cases(runlength::decode, "RunLengthDecode",
               {
                   {"\x01"
                    "AB"
                    "\xfe"
                    "C"
                    "\x80"
                    "junk",
                    "ABCCC", ""},
                   {"\x00"
                    "A"
                    "\x81"
                    "x"s,
                    "A" + std::string(128, 'x'), ""},
                   {"\x00"
                    "Z"s,
                    "Z", ""},  // no end-of-data byte
                   {"", "", ""},
                   {"\x02"
                    "AB",
                    "AB", "truncated literal run"},
                   {"\x00"
                    "A"
                    "\xff"s,
                    "A", "truncated repeat run"},
               });
}

TEST(RunLength, HoldsOutputToTheLimit) {
  const Bytes repeat = {0xFE, 'x', 0x80};  // three bytes
  EXPECT_TRUE(runlength::decode(repeat, 3).ok());
  EXPECT_EQ(runlength::decode(repeat, 2).error, Error::limit_exceeded(2));
  // A literal run counts only the bytes actually there.
  const Bytes truncated = {0x05, 'a', 'b'};
  // The run asks for six bytes but two are there. They fit a limit of 2, so the truncation is
  // reported; with a limit of 1 the limit error comes first.
  EXPECT_EQ(runlength::decode(truncated, 2).error->kind(), Error::Kind::Corrupt);
  StageOutcome over = runlength::decode(truncated, 1);
  EXPECT_EQ(over.error, Error::limit_exceeded(1));
  EXPECT_TRUE(over.bytes.empty());
}

TEST(RunLength, Encodes) {
  EXPECT_EQ(runlength::encode({}), Bytes{128});
  // 300 is 128 + 128 + 44, and the length bytes are 257 - 128 = 129 and 257 - 44 = 213.
  EXPECT_EQ(runlength::encode(Bytes(300, 'X')), (Bytes{129, 'X', 129, 'X', 213, 'X', 128}));
  // A literal stops before a pair of equal bytes.
  EXPECT_EQ(runlength::encode(bytes("ABCCD")), (Bytes{1, 'A', 'B', 255, 'C', 0, 'D', 128}));
  // A literal holds at most 128 bytes.
  Bytes distinct;
  for (int i = 0; i < 129; ++i) distinct.push_back(static_cast<std::uint8_t>(i));
  const Bytes encoded = runlength::encode(distinct);
  ASSERT_EQ(encoded.size(), 1 + 128 + 1 + 1 + 1u);
  EXPECT_EQ(encoded[0], 127);
  // The second literal holds one byte, so its length byte is 0. The 128 after it is the data byte
  // distinct[128], not the end-of-data byte, which follows at index 131.
  EXPECT_EQ(encoded[129], 0);
  EXPECT_EQ(encoded[130], 128);

  for (const Bytes& data : {testing::noise(3000), testing::sample_data(3000), Bytes(1000, 7)}) {
    StageOutcome back = runlength::decode(runlength::encode(data), data.size());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.bytes, data);
  }
}

}  // namespace
}  // namespace vexa::filters
