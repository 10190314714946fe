/*
 * Checks how content operations become bytes again, mostly through tables of cases run in a loop.
 * Single operations, declared image lengths, numbers and the refusal of partly read content are
 * compared with exact text; inline images and whole streams are written, parsed again and compared
 * as operations. Expected strings rely on dictionary entries being written in the order the
 * helpers set them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "content/content.hpp"
#include "describe.hpp"

namespace vexa::content {
namespace {

using cos::Object;
using testing::bytes_of;
using testing::describe;

std::string text(const cos::Bytes& bytes) { return std::string(cos::as_chars(bytes)); }

cos::Dictionary dict_of(std::vector<std::pair<std::string, Object>> entries) {
  cos::Dictionary dict;
  for (auto& [key, value] : entries) dict.set(key, std::move(value));
  return dict;
}

// A plain literal passed as data ends at its first zero byte, because the view is made from a C
// string; binary data holding one needs an explicit length.
Operation image_op(cos::Dictionary dict, std::string_view data) {
  Operation op = Operation::create("BI", {});
  op.inline_image = InlineImage{std::move(dict), cos::Bytes(data.begin(), data.end())};
  return op;
}

// One gray component of 8 bits for 2 by 2 pixels gives a computed size of 4 bytes.
cos::Dictionary gray_2x2() {
  return dict_of({{"W", Object::integer(2)},
                  {"H", Object::integer(2)},
                  {"CS", Object::name("G")},
                  {"BPC", Object::integer(8)}});
}

TEST(ContentWrite, Operations) {
  struct Case {
    Operation op;
    std::string expected;
  };
  // Four bytes fit the dictionary's size, so the first attempt reads back exactly and no /L
  // appears in the expected text.
  Operation image = image_op(gray_2x2(), "\x01\x02\x03\x04");
  // Operator and operands of an image operation are not written.
  image.op = "xx";
  image.operands = {Object::integer(9)};
  const std::vector<Case> cases = {
      {Operation::create("q", {}), "q\n"},
      {Operation::create("Tj", {Object::string("Hi")}), "(Hi) Tj\n"},
      {Operation::create("Do", {Object::name("A B")}), "/A#20B Do\n"},
      {Operation::create("cm", {Object::integer(1), Object::integer(0), Object::integer(0),
                                Object::integer(1), Object::integer(50), Object::integer(50)}),
       "1 0 0 1 50 50 cm\n"},
      {Operation::create("w", {Object::real(0.5)}), "0.5 w\n"},
      {Operation::create("TJ", {Object::array({Object::string("a"), Object::integer(-20)})}),
       "[(a) -20] TJ\n"},
      {image, "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04\nEI\n"},
  };
  for (const auto& c : cases) {
    // The byte already in the buffer must survive: write appends, and when it redoes an image it
    // cuts off only what it added itself.
    cos::Bytes out = {'%'};
    c.op.write(out);
    EXPECT_EQ(text(out), "%" + c.expected);
  }
  EXPECT_TRUE(encode(std::vector<Operation>{}).empty());
  EXPECT_EQ(text(encode(std::vector<Operation>{Operation::create("q", {}), Operation::create("Q", {})})),
            "q\nQ\n");
}

TEST(ContentWrite, CreateHasNoRangeOrImage) {
  const Operation op = Operation::create("re", {Object::integer(1)});
  EXPECT_EQ(op.op, "re");
  EXPECT_EQ(op.operands.size(), 1u);
  EXPECT_FALSE(op.inline_image);
  EXPECT_EQ(op.start, 0u);
  EXPECT_EQ(op.end, 0u);
}

// write first emits the dictionary unchanged and reads the image back; it declares a length only
// when that does not return the same data by an exact extent.
TEST(ContentWrite, DeclaresLengthWhenTheExtentIsNotExact) {
  struct Case {
    std::string name;
    cos::Dictionary dict;
    std::string data;
    std::string expected_dict;
  };
  const auto filtered = [](std::vector<std::pair<std::string, Object>> more) {
    std::vector<std::pair<std::string, Object>> entries = {{"F", Object::name("Fl")}};
    for (auto& e : more) entries.push_back(std::move(e));
    return dict_of(std::move(entries));
  };
  // "ab EI cd" is 8 bytes, but a 2 by 2 image would end after 4, so /L 8 is added last. The /D
  // after the wrong /L shows that the value is corrected where it stands. With only /Length
  // present, that key is corrected, to 2 for "ab", and no /L is added.
  const std::vector<Case> cases = {
      {"computed size fits", gray_2x2(), "abcd", " /W 2 /H 2 /CS /G /BPC 8"},
      {"computed size does not fit", gray_2x2(), "ab EI cd", " /W 2 /H 2 /CS /G /BPC 8 /L 8"},
      {"filtered", filtered({}), "ab EI cd", " /F /Fl /L 8"},
      {"right /L kept", filtered({{"L", Object::integer(8)}}), "ab EI cd", " /F /Fl /L 8"},
      {"wrong /L replaced in place", filtered({{"L", Object::integer(3)}, {"D", Object::null()}}), "ab EI cd",
       " /F /Fl /L 8 /D null"},
      {"wrong /Length replaced in place", filtered({{"Length", Object::name("x")}}), "ab",
       " /F /Fl /Length 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Bytes out;
    image_op(c.dict, c.data).write(out);
    EXPECT_EQ(text(out), "BI" + c.expected_dict + " ID " + c.data + "\nEI\n");
  }
}

// Image data that a search for "EI" would cut short or run past.
TEST(ContentWrite, InlineImageDataRoundTrips) {
  // Empty data, a lone line feed and data that begins or ends with the marker test the bounds of
  // the extent, since the writer puts a space before the data and a line feed after it. "~>" is
  // also the end mark of ASCII85 data.
  const std::vector<std::string> data = {
      "",
      "EI",
      " EI ",
      "\nEI\n",
      "x EI y",
      "EI\n",
      "\n",
      "ab~> EI ",
      std::string("\x80 EI \x81\x82 EI ", 11),
      "a EI BI /W 1 ID b EI",
      "abcd",
  };
  // The order matters, since cut_by_size refers to these by index. Index 3 has a wrong /L for all
  // data but the one-byte "\n"; index 4 is a one-pixel mask, whose single bit takes 1 byte.
  const std::vector<cos::Dictionary> dicts = {
      gray_2x2(),
      dict_of({{"F", Object::name("Fl")}}),
      dict_of({{"F", Object::name("A85")}}),
      dict_of({{"F", Object::array({Object::name("AHx")})}, {"L", Object::integer(1)}}),
      dict_of({{"IM", Object::boolean(true)}, {"W", Object::integer(1)}, {"H", Object::integer(1)}}),
  };
  // Unfiltered data longer than their dictionary's size, with "EI" just
  // where that size ends them, read as that size says, as a renderer reads
  // them: no declared length can carry the rest. (data, dictionary index,
  // the size.)
  const std::vector<std::tuple<std::string, std::size_t, std::size_t>> cut_by_size = {
      {"x EI y", 4, 1},
      {std::string("\x80 EI \x81\x82 EI ", 11), 4, 1},
      {"a EI BI /W 1 ID b EI", 4, 1},
      {"ab~> EI ", 0, 4},
  };
  for (const auto& d : data) {
    for (std::size_t k = 0; k < dicts.size(); ++k) {
      const cos::Dictionary& dict = dicts[k];
      SCOPED_TRACE(testing::hex_of(d));
      const auto cut = std::ranges::find_if(
          cut_by_size, [&](const auto& c) { return std::get<0>(c) == d && std::get<1>(c) == k; });
      if (cut != cut_by_size.end()) {
        // The image keeps only its first bytes, such as "x" of "x EI y", and what follows is
        // parsed as ordinary content, so only the first operation is checked here.
        const Content back = parse(encode(std::vector<Operation>{image_op(dict, d)}));
        ASSERT_FALSE(back.operations.empty());
        ASSERT_TRUE(back.operations[0].inline_image);
        EXPECT_EQ(std::string(cos::as_chars(back.operations[0].inline_image->data)),
                  d.substr(0, std::get<2>(*cut)));
        continue;
      }
      // Around the image: text holding " EI ", and an operator of binary
      // bytes that would pull a search onward.
      const std::vector<Operation> ops = {
          Operation::create("q", {}),        image_op(dict, d),
          Operation::create("\x80\x81", {}), Operation::create("Tj", {Object::string("x EI y")}),
          Operation::create("EI", {}),       Operation::create("Q", {}),
      };
      const cos::Bytes bytes = encode(ops);
      const Content back = parse(bytes);
      // No fallback means that the image's extent was settled without a search for "EI".
      EXPECT_EQ(back.skipped, 0u);
      EXPECT_EQ(back.inline_fallbacks, 0u);
      ASSERT_EQ(back.operations.size(), ops.size()) << text(bytes);
      const auto& image = back.operations[1].inline_image;
      ASSERT_TRUE(image);
      EXPECT_EQ(std::string(cos::as_chars(image->data)), d);
      // The written dictionary is the same but for a declared length.
      cos::Dictionary without_l = image->dict;
      // An /L added by the writer is taken out again. Where the test's dictionary had one, its
      // expected value is replaced by the written one, so that /L 1 becoming /L 6 for "x EI y" is
      // not counted as a difference.
      if (!dict.contains("L")) without_l.remove("L");
      cos::Dictionary expected = dict;
      if (auto* l = expected.get("L")) *l = *image->dict.get("L");
      EXPECT_EQ(without_l, expected);
      EXPECT_EQ(describe(back.operations[2]), "\x80\x81");
      EXPECT_EQ(describe(back.operations[3]), "(x EI y) Tj");
      // Writing again changes nothing.
      EXPECT_EQ(encode(back.operations), bytes);
    }
  }
}

// Rewriting normalizes white space and so moves operations; their positions are zeroed to let the
// rest be compared whole.
std::vector<Operation> without_ranges(std::vector<Operation> ops) {
  for (auto& op : ops) op.start = op.end = 0;
  return ops;
}

TEST(ContentWrite, ParseWriteParse) {
  // Some extents worked out: W 4 and H 1 make 4 bytes, so that data is " EI " and the next EI ends
  // it; /L 6 covers "ab EI "; a one-bit mask 9 wide takes 2 bytes a row, so its 2 rows are "abcd".
  const std::vector<std::string> inputs = {
      "q 1 0 0 1 50 50 cm BT /F1 12 Tf (Hi) Tj ET Q",
      "/Span <</MCID 3 /Alt (\\(x\\)) /ActualText <FEFF0041>>> BDC [(A) -20.5 (B)] TJ EMC",
      "0.1 0.2 0.3 rg 10 10 100 -50.25 re f* /GS1 gs /A#20B Do",
      "true false null foo",
      "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q",
      "BI /W 4 /H 1 /CS /G /BPC 8 ID  EI  EI Q",
      "BI /F /Fl /L 6 ID ab EI EI Q",
      "BI /F /AHx ID 414243>EI Q",
      "BI /F /Fl ID ab EI \x80\x81 EI Q",
      "BI /IM true /W 9 /H 2 /D [1 0] ID abcd EI",
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    const Content first = parse(bytes_of(input));
    // encode refuses content with skipped input, so going on without this condition would leave no
    // written bytes to parse.
    ASSERT_EQ(first.skipped, 0u);
    const auto written = encode(first);
    ASSERT_TRUE(written);
    const Content second = parse(*written);
    EXPECT_EQ(second.skipped, 0u);
    EXPECT_EQ(second.inline_fallbacks, 0u);
    // Images settled by a search come back with a declared length; all else
    // is equal.
    std::vector<Operation> expected = without_ranges(first.operations);
    for (std::size_t i = 0; i < expected.size() && i < second.operations.size(); ++i) {
      auto& image = expected[i].inline_image;
      const auto& back = second.operations[i].inline_image;
      // Only a length that the writer added is carried over; its value comes from the data first
      // parsed, so a wrong written length still fails.
      if (image && back && !image->dict.contains("L") && back->dict.contains("L")) {
        image->dict.set("L", Object::integer(static_cast<std::int64_t>(image->data.size())));
      }
    }
    EXPECT_EQ(without_ranges(second.operations), expected) << text(*written);
    EXPECT_EQ(encode(second), written);
  }
}

// New content holds only numbers every reader takes: finite, and no
// integer beyond 32 bits however large the value computed.
TEST(ContentWrite, NumbersStayWithinWhatReadersTake) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string written;
  };
  // 12.3456 is rounded to three decimals, and 0.0004 lies under the 0.0005 cutoff. 2147483646.9996
  // is within the limit but rounds to 2147483647.000, which then loses its zeros and point. The
  // limit is symmetric, so -2147483648 becomes -2147483647. Infinities and NaN give 0 before any
  // clamping.
  const std::vector<Case> cases = {
      {0, "0"},
      {-0.0, "0"},
      {0.0004, "0"},
      {12.3456, "12.346"},
      {-72.5, "-72.5"},
      {2147483647, "2147483647"},
      {-2147483647, "-2147483647"},
      {2147483646.9996, "2147483647"},
      {2147483648, "2147483647"},
      {-2147483648, "-2147483647"},
      {1e30, "2147483647"},
      {-1666500000000000056640887848960.0, "-2147483647"},
      {std::numeric_limits<double>::max(), "2147483647"},
      {-std::numeric_limits<double>::max(), "-2147483647"},
      {inf, "0"},
      {-inf, "0"},
      {std::nan(""), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.written) << c.value;
}

TEST(ContentWrite, RefusesContentWithSkippedInput) {
  struct Case {
    std::string input;
    std::uint64_t skipped;
    std::size_t offset;
  };
  // Each offset is where the first skipped part begins, just after "q ". The unclosed string
  // counts its 5 bytes, the broken image the 15 from BI through EI, and the two operands left
  // without an operator count 2.
  const std::vector<Case> cases = {
      {"q ) Q", 1, 2},
      {"q 1 2", 2, 2},
      {"q (open", 5, 2},
      {"q BI /W ) ID x EI Q", 15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Content content = parse(bytes_of(c.input));
    EXPECT_EQ(content.skipped, c.skipped);
    const auto written = encode(content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, cos::ErrorKind::Syntax);
    EXPECT_EQ(written.error().offset, c.offset);
    EXPECT_EQ(written.error().fmt(),
              fmt::format("syntax error at byte {}: content has unreadable parts ({} skipped) that rewriting "
                          "would drop",
                          c.offset, c.skipped));
    // The operations alone can still be written by a caller that accepts
    // the loss.
    EXPECT_FALSE(encode(content.operations).empty());
  }
  const Content whole = parse(bytes_of("q Q"));
  ASSERT_TRUE(encode(whole));
  EXPECT_EQ(text(*encode(whole)), "q\nQ\n");
}

}  // namespace
}  // namespace vexa::content
