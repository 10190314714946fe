/*
 * Checks the content parser from text to operations: most tests parse a string, turn the result
 * into compact text with describe and compare it with a table. The counts of skipped bytes and of
 * inline-image fallbacks are checked beside the text, because they show how a result was reached
 * as well as what it is. Further tests cover byte ranges, nesting and input size, the ways an
 * inline image can end, and the marks for comments that run across joined streams.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "describe.hpp"
#include "filters/flate.hpp"

namespace vexa::content {
namespace {

using testing::bytes_of;
using testing::describe;

// The expected text is in describe's form, with " | " between operations. A case that names no
// skip count expects 0.
struct OperationCase {
  std::string input;
  std::string expected;
  std::uint64_t skipped = 0;
};

TEST(ContentParse, OperatorsAndOperands) {
  // The counts can be traced by hand. In "[1 2 <zz> 3] 0 d" the array fails and "[" is skipped; 1
  // and 2 become operands; "<" fails and is skipped; zz is an operator that takes 1 and 2; ">" and
  // "]" are stray. That makes 4 skipped bytes, and 3 joins 0 as an operand of d.
  const std::vector<OperationCase> cases = {
      {"q 1 0 0 1 50 50 cm BT /F1 12 Tf (Hi) Tj ET Q",
       "q | 1 0 0 1 50 50 cm | BT | /F1 12 Tf | (Hi) Tj | ET | Q"},
      {"foo bar", "foo | bar"},
      {"", ""},
      {"null true false x", "null true false x"},
      {"[1 (a) [/N]] <</MCID 3>> BDC", "[1 (a) [/N]] <</MCID 3>> BDC"},
      {"<48 65 6c> Tj 0.5 -.25 +3 w", "<48656C> Tj | 0.5 -0.25 3 w"},
      {"/A#20B Do", "/A#20B Do"},
      // Any word is an operator, including ones made of high bytes.
      {"1 \xff\xfe", "1 \xff\xfe"},
      // Operands with no operator at the end count one each.
      {"1 2", "", 2},
      {"q 1 2", "q", 2},
      // Stray delimiters count one byte each.
      {") ] } 5 w", "5 w", 3},
      {"q > Q {", "q | Q", 2},
      // An unterminated string hides the rest of the bytes.
      {"q (abc Q", "q", 6},
      // A broken array is retried a byte on: its values still count.
      {"[1 2 q", "1 2 q", 1},
      {"[1 2 <zz> 3] 0 d", "1 2 zz | 3 0 d", 4},
      // A failed number of more than 64 bytes is skipped whole; a shorter
      // one only by its first byte.
      {"-" + std::string(70, 'x') + " 5 w", "5 w", 71},
      {"-xx 5 w", "xx | 5 w", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Content content = parse(bytes_of(c.input));
    EXPECT_EQ(describe(content.operations), c.expected);
    EXPECT_EQ(content.skipped, c.skipped);
    // No input here holds an image, so a fallback would mean that some word was taken for BI.
    EXPECT_EQ(content.inline_fallbacks, 0u);
  }
}

TEST(ContentParse, CommentsAreSkipped) {
  // Both CR and LF end a comment, and so does the end of the input. A comment inside an array
  // leaves the array whole.
  const std::vector<OperationCase> cases = {
      {"% header\nq", "q"},
      {"q%c\rQ", "q | Q"},
      {"1 %one\n2 %two\r\nm", "1 2 m"},
      {"[1 %inside\n 2] 0 d", "[1 2] 0 d"},
      {"q % no line end", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Content content = parse(bytes_of(c.input));
    EXPECT_EQ(describe(content.operations), c.expected);
    // Comments are not damage: their bytes stay out of the skip count.
    EXPECT_EQ(content.skipped, c.skipped);
  }
}

TEST(ContentParse, RangesCoverOperandsAndOperator) {
  const std::string input = "q 1 0 0 1 50 50 cm BT /F1 12 Tf\n(Hi) Tj ET Q";
  const Content content = parse(bytes_of(input));
  const std::vector<std::string> expected = {"q", "1 0 0 1 50 50 cm", "BT", "/F1 12 Tf", "(Hi) Tj", "ET",
                                             "Q"};
  ASSERT_EQ(content.operations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Operation& op = content.operations[i];
    // The range runs from the first byte of the first operand to just past the operator, so the
    // white space between operations belongs to neither.
    EXPECT_EQ(input.substr(op.start, op.end - op.start), expected[i]);
  }
  EXPECT_EQ(content.operations[1].operands.size(), 6u);
}

TEST(ContentParse, ReadsOneOperationAtATime) {
  const std::string input = "q 2 w Q";
  Parser parser(bytes_of(input));
  std::vector<std::string> seen;
  while (auto op = next_operation(parser)) seen.push_back(describe(*op));
  EXPECT_EQ(seen, (std::vector<std::string>{"q", "2 w", "Q"}));
  // Asking again after the end is allowed: the lexer stays at the end and nothing is pending, so
  // the answer is nothing once more.
  EXPECT_FALSE(next_operation(parser));
}

TEST(ContentParse, NestingLimits) {
  // Arrays deeper than the value parser's limit: the excess openings are
  // skipped inside the deepest array, so as many closings are left over.
  const std::size_t depth = cos::parser::kMaxDepth + 50;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']') + " x";
  const Content balanced = parse(bytes_of(deep));
  ASSERT_EQ(balanced.operations.size(), 1u);
  EXPECT_EQ(balanced.operations[0].op, "x");
  ASSERT_EQ(balanced.operations[0].operands.size(), 1u);
  // Depth counts from 0, so kMaxDepth + 1 arrays nest. With 50 more openings than kMaxDepth, 49
  // closings are left over, and each is skipped as a stray delimiter.
  EXPECT_EQ(balanced.skipped, depth - (cos::parser::kMaxDepth + 1));

  // Deep nesting of dictionaries inside an operand list.
  std::string dicts;
  for (std::size_t i = 0; i < depth; ++i) dicts += "<</K ";
  for (std::size_t i = 0; i < depth; ++i) dicts += ">>";
  const Content nested = parse(bytes_of(dicts + " q"));
  // Only recovery is checked: whatever becomes of the dictionaries, the operator after them must
  // still be read.
  EXPECT_EQ(nested.operations.back().op, "q");
}

TEST(ContentParse, HostileInputStaysLinear) {
  // Unterminated containers would each be re-read to the end; past the
  // retry allowance they are skipped whole.
  const std::size_t n = 300'000;
  // Each input repeats one piece, as often as n divided by the piece's length, so all are about
  // 300,000 bytes long. They press on different paths: failed arrays, failed dictionaries, arrays
  // ended by a bad string, image dictionaries that never finish, and encoded data without its
  // terminator.
  const std::vector<std::string> inputs = {
      std::string(n, '['),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 2; ++i) s += "<<";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 4; ++i) s += "[/a ";
        return s + "<zz>";
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 3; ++i) s += "BI ";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 16; ++i) s += "BI /F /A85 ID \x80 ";
        return s;
      }(),
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.substr(0, 20));
    const Content content = parse(bytes_of(input));
    // No time is measured. Reading that grew with the square of the input would show as a test
    // that takes far too long.
    EXPECT_GT(content.skipped + content.operations.size(), 0u);
    // A byte that is read again after a failure must not be counted as skipped twice.
    EXPECT_LE(content.skipped, input.size());
  }
}

// fallbacks is the expected number of image reads that reported a fallback, which includes reads
// that gave no image.
struct ImageCase {
  std::string name;
  std::string input;
  std::string expected;
  std::uint64_t skipped = 0;
  std::uint64_t fallbacks = 0;
};

// The cases show an order of preference: a size computed from the dictionary wins over a declared
// length, and a declared length over a search for EI. An end found by search counts as a fallback.
// The computed size has to be followed by EI, or the next way is tried.
TEST(ContentParse, InlineImages) {
  // Rows are whole bytes. The mask of width 9 needs 2 bytes a row, 4 in all; the indexed image has
  // 3 * 4 = 12 bits, so 2 bytes, and the first "EI" of "EIEI" is data. The RGB image of width 3
  // takes 9 bytes, which cover "ab EI cde". With /L 7 beside a computed size of 4, the computed
  // size ends the image and the second EI is left as an operator.
  const std::vector<ImageCase> cases = {
      {"computed size", "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q",
       "BI<</W 2/H 2/CS /G/BPC 8>>[01020304] | Q"},
      {"computed size with EI in the data", "BI /W 4 /H 1 /CS /G /BPC 8 ID  EI  EI Q",
       "BI<</W 4/H 1/CS /G/BPC 8>>[20454920] | Q"},
      {"image mask", "BI /IM true /W 9 /H 2 ID abcd EI", "BI<</IM true/W 9/H 2>>[61626364]"},
      {"indexed", "BI /W 3 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 4 ID EIEI",
       "BI<</W 3/H 1/CS [/I /RGB 1 <000000FFFFFF>]/BPC 4>>[4549]"},
      {"full keys", "BI /Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ID ab EI cde EI",
       "BI<</Width 3/Height 1/ColorSpace /DeviceRGB/BitsPerComponent 8>>[616220454920636465]"},
      {"repeated key keeps the last value at the first position", "BI /W 1 /H 1 /W 2 /CS /G /BPC 8 ID ab EI",
       "BI<</W 2/H 1/CS /G/BPC 8>>[6162]"},
      {"declared length with EI in the data", "BI /F /Fl /L 6 ID ab EI EI Q",
       "BI<</F /Fl/L 6>>[616220454920] | Q"},
      {"declared /Length", "BI /F /Fl /Length 2 ID ab\nEI Q", "BI<</F /Fl/Length 2>>[6162] | Q"},
      {"computed size before the declared length", "BI /W 2 /H 2 /CS /G /BPC 8 /L 7 ID abcd EI EI Q",
       "BI<</W 2/H 2/CS /G/BPC 8/L 7>>[61626364] | EI | Q"},
      {"declared length where the computed size ends no image", "BI /W 1 /H 1 /CS /G /BPC 8 /L 5 ID ab EI EI",
       "BI<</W 1/H 1/CS /G/BPC 8/L 5>>[6162204549]"},
      {"search takes the first EI", "BI /F /Fl ID abc EI Q", "BI<</F /Fl>>[616263] | Q", 0, 1},
      {"search passes EI followed by binary data", "BI /F /Fl ID ab EI \x80\x81 EI Q",
       "BI<</F /Fl>>[6162204549208081] | Q", 0, 1},
      {"search stops before a new image", "BI /F /Fl ID ab EI BI /F /Fl ID \x80 EI Q",
       "BI<</F /Fl>>[6162] | BI<</F /Fl>>[80] | Q", 0, 2},
      {"search stops before text", "BI /F /Fl ID ab EI (x EI y) Tj", "BI<</F /Fl>>[6162] | (x EI y) Tj", 0,
       1},
      {"search needs EI to end a token", "BI /F /Fl ID a EIb EI Q", "BI<</F /Fl>>[6120454962] | Q", 0, 1},
      {"EI right after ID", "BI /F /Fl ID EI Q", "BI<</F /Fl>>[] | Q", 0, 1},
      // The end of the encoded data settles these.
      {"hex terminator", "BI /F /AHx ID 414243>EI Q", "BI<</F /AHx>>[3431343234333e] | Q"},
      {"ascii85 terminator", "BI /F [/A85 /Fl] ID 9jq~>EI Q", "BI<</F [/A85 /Fl]>>[396a717e3e] | Q"},
      {"conflicting Width and W", "BI /Width 2 /W 3 /H 1 /CS /G /BPC 8 ID ab EI \x80 EI",
       "BI<</Width 2/W 3/H 1/CS /G/BPC 8>>[61622045492080]", 0, 1},
      {"white space ending computed data before EI", "BI /W 2 /H 1 /CS /G /BPC 8 ID a EI",
       "BI<</W 2/H 1/CS /G/BPC 8>>[61]", 0, 1},
      {"missing EI, filtered", "BI /F /Fl ID abc", "BI<</F /Fl>>[616263]", 0, 1},
      {"missing EI, computed size", "BI /W 2 /H 1 /CS /G /BPC 8 ID ab", "BI<</W 2/H 1/CS /G/BPC 8>>[6162]", 0,
       1},
      {"dictionary at the end", "q BI /W 10", "q | BI<</W 10>>[]"},
      {"operands before BI are dropped uncounted", "1 2 BI /F /Fl /L 1 ID a EI", "BI<</F /Fl/L 1>>[61]"},
      {"unreadable dictionary drops the image", "q BI /W ) ID xx EI Q", "q | Q", 16, 1},
      {"key that is not a name", "BI 5 ID x EI Q", "Q", 12, 1},
      {"unreadable dictionary without EI", "q BI /W ) ID xx", "q", 13, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Content content = parse(bytes_of(c.input));
    EXPECT_EQ(describe(content.operations), c.expected);
    // A dropped image counts from its BI to where reading resumes: "BI 5 ID x EI" is 12 bytes.
    EXPECT_EQ(content.skipped, c.skipped);
    EXPECT_EQ(content.inline_fallbacks, c.fallbacks);
  }
}

// Filtered data are read to the end of their encoding, as a renderer reads
// them: "EI" inside the encoded bytes does not end them.
TEST(ContentParse, FilteredInlineImagesEndWithTheirEncoding) {
  // Bytes that do not compress are stored as they are, " EI " with them.
  std::string noise;
  // A fixed seed gives the same bytes on every run. The unsigned state wraps by definition, and
  // the top byte is taken because the low bits of such a generator repeat soonest.
  std::uint32_t state = 7;
  for (int i = 0; i < 300; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(state >> 24));
    if (i == 150) noise += " EI ";
  }
  const auto encoded = filters::flate::encode(cos::as_bytes(noise));
  const std::string zlib(cos::as_chars(encoded));
  // Guards the test itself: had the encoder broken up the marker, the Flate cases would pass
  // without any EI inside their data.
  ASSERT_NE(zlib.find(" EI "), std::string::npos);
  struct Case {
    std::string name;
    std::string dict;
    std::string data;
    // What stands between the encoded data and the closing EI.
    std::string between;
  };
  // The RunLength literal is split after \x02, since the E that follows would be read as another
  // hexadecimal digit. Its length byte 2 copies three bytes, "EI ", and 0x80 ends the data. The
  // DCT string is given its length, 12, because it holds a zero byte, where a plain literal would
  // be cut off.
  const std::vector<Case> cases = {
      {"abbreviated Flate", "/W 100 /H 3 /CS /G /BPC 8 /F /Fl", zlib, "\n"},
      {"full Flate key",
       "/Width 100 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", zlib, " "},
      {"Flate in an array", "/W 100 /H 3 /CS /G /BPC 8 /F [/Fl]", zlib, "\r\n"},
      {"ASCIIHex", "/W 2 /H 1 /CS /G /BPC 8 /F /AHx", "41 42>", ""},
      {"ASCII85 holding EI", "/W 4 /H 1 /CS /G /BPC 8 /F /A85", "9j EI qo~>", "\n"},
      {"RunLength", "/W 3 /H 1 /CS /G /BPC 8 /F /RL",
       std::string("\x02"
                   "EI \x80",
                   5),
       "\n"},
      {"DCT", "/W 1 /H 1 /CS /G /BPC 8 /F /DCT", std::string("\xff\xd8\xff\xda\x00\x02 EI \xff\xd9", 12),
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tail catches an end in the wrong place: stopping early leaves pieces of data as
    // operations, and running on could reach the EI in the string. Exactly q, the image, Q and Tj
    // must come out.
    const std::string input = "q BI " + c.dict + " ID " + c.data + c.between + "EI Q (EI) Tj";
    const Content content = parse(bytes_of(input));
    EXPECT_EQ(content.skipped, 0u);
    EXPECT_EQ(content.inline_fallbacks, 0u);
    ASSERT_EQ(content.operations.size(), 4u);
    const auto& image = content.operations[1].inline_image;
    ASSERT_TRUE(image);
    // Only one white-space byte before EI is taken as the separator. With CR LF between them, the
    // CR therefore stays in the data.
    const std::string kept = c.between.size() > 1 ? c.data + c.between.substr(0, 1) : c.data;
    EXPECT_EQ(std::string(cos::as_chars(image->data)), kept);
    EXPECT_EQ(describe(content.operations[2]), "Q");
    // Written back unchanged: nothing needs a declared length.
    cos::Bytes out;
    content.operations[1].write(out);
    EXPECT_EQ(std::string(cos::as_chars(out)).find("/L "), std::string::npos);
  }
  // A CR LF after ID separates the data as one byte would.
  const Content crlf = parse(bytes_of("BI /F /AHx ID\r\n41>\nEI Q"));
  EXPECT_EQ(describe(crlf.operations), "BI<</F /AHx>>[34313e] | Q");
  EXPECT_EQ(crlf.inline_fallbacks, 0u);
}

TEST(ContentParse, InlineImageRange) {
  const std::string input = "q 7 BI /F /Fl /L 2 ID ab\nEI Q";
  const Content content = parse(bytes_of(input));
  ASSERT_EQ(content.operations.size(), 3u);
  const Operation& bi = content.operations[1];
  EXPECT_EQ(bi.op, "BI");
  // The 7 before BI is dropped as an operand, yet the range below still covers it.
  EXPECT_TRUE(bi.operands.empty());
  EXPECT_EQ(input.substr(bi.start, bi.end - bi.start), "7 BI /F /Fl /L 2 ID ab\nEI");

  // 4 is the offset of BI and 6 the one just past it, as next_operation would pass them. The
  // parser's range has to end where this read says to resume.
  const InlineImageRead read = read_inline_image(bytes_of(input), 4, 6);
  ASSERT_TRUE(read.image);
  EXPECT_EQ(read.resume, bi.end);
  EXPECT_FALSE(read.fallback);
}

TEST(ContentParse, FindInlineImageEnd) {
  struct Case {
    std::string bytes;
    std::size_t start;
    std::string terminator;
    // The end of the data, then the offset just past EI. In "ab EI" these are 2 and 5: the space
    // belongs to neither the data nor the EI.
    std::optional<std::pair<std::size_t, std::size_t>> expected;
  };
  // EI needs white space, the terminator or the start offset before it, and must end a token:
  // "abEI EI" matches only the second, and "EIx" not at all. A terminator has to lie wholly at or
  // after the start, so "~>EI" searched from 1 finds nothing.
  const std::vector<Case> cases = {
      {"ab EI", 0, "", std::pair<std::size_t, std::size_t>{2, 5}},
      {"EI x", 0, "", std::pair<std::size_t, std::size_t>{0, 2}},
      {"EIx EI/", 0, "", std::pair<std::size_t, std::size_t>{3, 6}},
      {"abEI EI", 0, "", std::pair<std::size_t, std::size_t>{4, 7}},
      {"ab>EI", 0, ">", std::pair<std::size_t, std::size_t>{3, 5}},
      {">EI", 1, ">", std::pair<std::size_t, std::size_t>{1, 3}},
      {"~>EI", 1, "~>", std::nullopt},
      {"ab~>EI", 0, "~>", std::pair<std::size_t, std::size_t>{4, 6}},
      {"ab\nEIQ", 0, "", std::nullopt},
      {"E", 0, "", std::nullopt},
      {"abc", 5, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto end = find_inline_image_end(bytes_of(c.bytes), c.start, c.terminator);
    ASSERT_EQ(end.has_value(), c.expected.has_value());
    if (end) {
      EXPECT_EQ(end->data_end, c.expected->first);
      EXPECT_EQ(end->after_ei, c.expected->second);
    }
  }
}

// Puts one space after every stream, the last included, and records the offset past that space:
// "q" and "Q" give "q Q " with ends 2 and 4. The ends are appended, so the caller passes an empty
// list.
std::string join(const std::vector<std::string>& streams, std::vector<std::size_t>& ends) {
  std::string joined;
  for (const auto& s : streams) {
    joined += s;
    joined += ' ';
    ends.push_back(joined.size());
  }
  return joined;
}

TEST(ContentParse, JoinedStreamMarks) {
  using Marks = std::vector<StreamMark>;
  struct Case {
    std::vector<std::string> streams;
    Marks marks;
    std::string ops;
  };
  // Each mark is {begins in a comment, ends in a comment}. In the first case the space joining the
  // streams falls inside "%c", so the x after it is comment text and not an operator. A line feed
  // before the joining space, as in "q %c\n", closes the comment in time and leaves both marks
  // false.
  const std::vector<Case> cases = {
      {{"0 0 m %c", "x\n1 1 l S"}, {{false, true}, {true, false}}, "0 0 m | 1 1 l | S"},
      {{"q", "Q"}, {{false, false}, {false, false}}, "q | Q"},
      {{"q %c\n", "Q"}, {{false, false}, {false, false}}, "q | Q"},
      {{"q", "Q %x"}, {{false, false}, {false, true}}, "q | Q"},
      {{"%a", "b", "c"}, {{false, true}, {true, true}, {true, true}}, ""},
      {{"q %a", "b\nQ", "%c", "d"}, {{false, true}, {true, false}, {false, true}, {true, true}}, "q | Q"},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> ends;
    const std::string joined = join(c.streams, ends);
    SCOPED_TRACE(joined);
    const Content content = parse(bytes_of(joined), ends);
    EXPECT_EQ(content.stream_marks, c.marks);
    EXPECT_EQ(describe(content.operations), c.ops);
    // There is already a mark for each end, so padding must change nothing.
    EXPECT_EQ(stream_marks(ends, content), c.marks);
  }
}

TEST(ContentParse, StreamIndexAndPaddedMarks) {
  // These are the ends that join would give for the text parsed below, cut after "%c ".
  const std::vector<std::size_t> ends = {9, 19};
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 0}, {3, 0},  {8, 0},
                                                                  {9, 1}, {18, 1}, {25, 1}};
  for (const auto& [offset, index] : cases) EXPECT_EQ(stream_index(ends, offset), index) << offset;
  EXPECT_EQ(stream_index({}, 42), 0u);

  // Parsed without stream ends: all-false marks, one per end.
  const Content content = parse(bytes_of("0 0 m %c x\n1 1 l S "));
  // The parser makes one mark for each end it is given, and here it was given none.
  EXPECT_TRUE(content.stream_marks.empty());
  EXPECT_EQ(stream_marks(ends, content), (std::vector<StreamMark>{{}, {}}));
}

}  // namespace
}  // namespace vexa::content
