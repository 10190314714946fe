/*
 * Compares the bytes that the writer produces for objects, cross-reference tables and
 * cross-reference streams with exact expected text. Tests of plain values go through expect_cases,
 * which serializes each value into an empty buffer. Cross-reference streams are compressed, so
 * decode_xref_stream first turns them back into plain rows. The last two tests build whole files
 * with FileBuilder, whose recorded offsets feed the cross-reference data, and let qpdf judge the
 * result; they are skipped when qpdf can't be run.
 */
#include "cos/writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vexa::cos {
namespace {

using writer::TableEntry;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Uses the overload without a reference map, so references come out with the numbers they were
// given.
std::string written(const Object& value) {
  Bytes out;
  writer::write_object(value, out);
  return text_of(out);
}

// The expected texts depend on the order of this list: keys are set one after another and the
// writer is expected to emit them in that order, such as /D before /Arr. The list is taken by
// value so that the objects can be moved out of it.
Dictionary dict_of(std::vector<std::pair<std::string, Object>> entries) {
  Dictionary dict;
  for (auto& [key, value] : entries) dict.set(key, std::move(value));
  return dict;
}

struct Case {
  Object value;
  std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.expected) << "expected " << c.expected;
  }
}

TEST(WriterTest, WritesScalarsAndReferences) {
  expect_cases({
      {Object::null(), "null"},
      {Object::boolean(true), "true"},
      {Object::boolean(false), "false"},
      {Object::integer(0), "0"},
      {Object::integer(-7), "-7"},
      {Object::integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Object::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Object::reference(7, 0), "7 0 R"},
      {Object::reference(4294967295u, 65535), "4294967295 65535 R"},
  });
}

// A whole number of magnitude up to 2147483647 is written like an integer. Beyond that a bare
// trailing point keeps it a real: 2147483648.0 becomes "2147483648.". Negative zero loses its
// sign, and NaN and the infinities, which have no notation here, become 0.
TEST(WriterTest, WritesRealsWithoutExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  expect_cases({
      {Object::real(7.0), "7"},
      {Object::real(7.25), "7.25"},
      {Object::real(-2.5), "-2.5"},
      {Object::real(0.1), "0.1"},
      {Object::real(0.1 + 0.2), "0.30000000000000004"},
      {Object::real(1e-7), "0.0000001"},
      {Object::real(-0.0), "0"},
      {Object::real(2147483647.0), "2147483647"},
      {Object::real(-2147483647.0), "-2147483647"},
      {Object::real(2147483648.0), "2147483648."},
      {Object::real(-2147483648.0), "-2147483648."},
      {Object::real(3000000000.0), "3000000000."},
      {Object::real(1e21), "1" + std::string(21, '0') + "."},
      {Object::real(std::nan("")), "0"},
      {Object::real(inf), "0"},
      {Object::real(-inf), "0"},
  });
}

// Every real, however large or small, reads back as the same double and has
// neither an exponent nor the look of an integer (unless written as one).
TEST(WriterTest, RealsReadBackExactly) {
  // These are the extremes of the double range plus values near the integer rule's limit:
  // 2147483647.5 has a fraction and so must keep its point.
  std::vector<double> values = {
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      1.0 / 3.0,
      123456.789,
      2147483647.5,
  };
  // The fixed seed gives the same 2000 bit patterns on every run. Filling a double with random
  // bits spreads the values over the whole range of exponents, which a uniform distribution would
  // not do.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = random();
    double value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs are dropped because the writer turns them into 0, which could not read
    // back as the same value.
    if (std::isfinite(value)) values.push_back(value);
  }
  for (double value : values) {
    std::string text = written(Object::real(value));
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    // from_chars stops quietly at the first character it can't use, so the check of result.ptr is
    // what proves that the whole text, including a trailing point, is one number.
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    EXPECT_EQ(back, value) << text;
    // Repeats the writer's rule for leaving out the point. 2147483648.0 is whole but too large,
    // and the smallest denormal truncates to 0 and so isn't whole; both must contain a point.
    bool whole_in_range = std::trunc(value) == value && std::fabs(value) <= 2147483647.0;
    EXPECT_EQ(text.find('.') == std::string::npos, whole_in_range) << text;
  }
}

TEST(WriterTest, ChoosesStringFormAndEscapes) {
  using namespace std::string_literals;
  // The cases fix the switch to hexadecimal somewhere above one awkward byte in four and at or
  // below two in five; a lone "\x0B" is wholly awkward and gives <0B>. A second argument of true
  // asks for hexadecimal whatever the content. Octal escapes have three digits, so a digit that
  // follows can't be taken as part of them. The s suffix keeps the NUL inside the string, where a
  // plain literal would end at it.
  expect_cases({
      {Object::string(""), "()"},
      {Object::string("", true), "<>"},
      {Object::string("Hi (there)"), "(Hi \\(there\\))"},
      {Object::string("a\\b"), "(a\\\\b)"},
      {Object::string("\n\t\r\bbell\fform"), "(\\n\\t\\r\\bbell\\fform)"},
      // Backspace and form feed are awkward: two in five bytes give hex.
      {Object::string("\n\t\r\b\f"), "<0A090D080C>"},
      // TAB, LF and CR are not awkward: an all-whitespace string stays literal.
      {Object::string("\n\n\r\t"), "(\\n\\n\\r\\t)"},
      // One awkward byte in four is written literally with an octal escape;
      // two in four switch to hexadecimal.
      {Object::string("caf\xE9"), "(caf\\351)"},
      {Object::string("ab\x80\xFF"), "<616280FF>"},
      {Object::string("abc\x0B"), "(abc\\013)"},
      {Object::string("abc\x7F"), "(abc\\177)"},
      {Object::string("abc\x1F"), "(abc\\037)"},
      {Object::string("\x0B"), "<0B>"},
      {Object::string("\x0C"), "<0C>"},
      {Object::string("ab\0c"s), "(ab\\000c)"},
      {Object::string(" ~"), "( ~)"},
      {Object::string("Ab", true), "<4162>"},
      {Object::string("\xAB\xCD", true), "<ABCD>"},
  });
}

// Bytes outside the range '!' to '~', the delimiters and '#' itself become '#' and two uppercase
// hex digits. A space gives #20, while '!' and '~', the two ends of the range, stay as they are.
TEST(WriterTest, EscapesNames) {
  using namespace std::string_literals;
  expect_cases({
      {Object::name(""), "/"},
      {Object::name("Type"), "/Type"},
      {Object::name("A B#"), "/A#20B#23"},
      {Object::name("\xE9"), "/#E9"},
      {Object::name("#%()/<>[]{}"), "/#23#25#28#29#2F#3C#3E#5B#5D#7B#7D"},
      {Object::name("!~.-_*+"), "/!~.-_*+"},
      {Object::name("\x7F\x01"), "/#7F#01"},
      {Object::name("a\0b"s), "/a#00b"},
  });
}

// Array elements are separated by one space. In a dictionary a space follows the key, but nothing
// precedes the next key because its slash already ends the value before it. write_dictionary must
// give the same text as write_object does for a dictionary object.
TEST(WriterTest, WritesArraysAndDictionaries) {
  Dictionary escaped_key = dict_of({{"A B", Object::integer(1)}});
  expect_cases({
      {Object::array({}), "[]"},
      {Object::array({Object::integer(1), Object::name("A"), Object::string("x"),
                      Object::array({Object::null()}), Object::reference(3, 0)}),
       "[1 /A (x) [null] 3 0 R]"},
      {Object::dictionary({}), "<<>>"},
      {Object::dictionary(dict_of({{"Type", Object::name("Catalog")}, {"Pages", Object::reference(2, 0)}})),
       "<</Type /Catalog/Pages 2 0 R>>"},
      {Object::dictionary(escaped_key), "<</A#20B 1>>"},
      {Object::dictionary(dict_of({{"D", Object::dictionary({})}, {"Arr", Object::array({})}})),
       "<</D <<>>/Arr []>>"},
  });
  Bytes out;
  writer::write_dictionary(escaped_key, out);
  EXPECT_EQ(text_of(out), "<</A#20B 1>>");
}

// /Length comes from the size of the data, not from the dictionary. An existing entry keeps its
// place and gets the new value, so 999 becomes 12 between /Filter and /N; a missing one is added
// at the end.
TEST(WriterTest, WritesStreamsWithTrueLength) {
  auto data = SharedBytes::copy_of(as_bytes("twelve bytes"));
  Dictionary with_length =
      dict_of({{"Filter", Object::name("X")}, {"Length", Object::integer(999)}, {"N", Object::integer(1)}});
  Dictionary without_length = dict_of({{"N", Object::integer(1)}});
  auto whole = ByteBuffer::make(Bytes{'a', 'b', 'c', 'd', 'e'});

  // The two numbers given to SharedBytes are a start and an end that is not included: 1 and 4
  // select "bcd" from "abcde". The range 4 to 2 runs backwards and 2 to 9 passes the end of the
  // five bytes.
  expect_cases({
      {Object::stream(Stream{with_length, data}),
       "<</Filter /X/Length 12/N 1>>\nstream\ntwelve bytes\nendstream"},
      {Object::stream(Stream{without_length, data}), "<</N 1/Length 12>>\nstream\ntwelve bytes\nendstream"},
      {Object::stream(Stream{{}, SharedBytes()}), "<</Length 0>>\nstream\n\nendstream"},
      // Only the stream's own range of a shared buffer is written.
      {Object::stream(Stream{{}, SharedBytes(whole, 1, 4)}), "<</Length 3>>\nstream\nbcd\nendstream"},
      // Invalid ranges read as no data.
      {Object::stream(Stream{with_length, SharedBytes(whole, 4, 2)}),
       "<</Filter /X/Length 0/N 1>>\nstream\n\nendstream"},
      {Object::stream(Stream{{}, SharedBytes(whole, 2, 9)}), "<</Length 0>>\nstream\n\nendstream"},
  });
}

// Numbers 1 0 and 1 2 become 7, 2 0 becomes 8; everything else is left out.
class TwoObjects final : public writer::ReferenceMap {
 public:
  // A result of 0 means that the object is left out, which the writer shows as null. The
  // generation takes part in the lookup, so 2 0 is found and 2 1 is not.
  std::uint32_t find(std::uint32_t number, std::uint16_t generation) const override {
    if (number == 1 && (generation == 0 || generation == 2)) return 7;
    if (number == 2 && generation == 0) return 8;
    return 0;
  }
};

TEST(WriterTest, WritesReferencesAsTheMapRenumbersThem) {
  const TwoObjects map;
  auto data = SharedBytes::copy_of(as_bytes("abc"));
  struct Case {
    Object value;
    std::string expected;
  };
  std::vector<Case> cases;
  // The new reference has generation 0 even though the old one had 2, since the map returns just a
  // number.
  cases.push_back({Object::reference(1, 2), "7 0 R"});
  cases.push_back({Object::reference(3, 0), "null"});
  // A dropped reference turns into null instead of vanishing, so later array elements keep their
  // positions. The nested array shows that the map is passed down to inner values.
  cases.push_back({Object::array({Object::reference(2, 0), Object::integer(4), Object::reference(2, 1),
                                  Object::array({Object::reference(1, 0)})}),
                   "[8 0 R 4 null [7 0 R]]"});
  cases.push_back({Object::dictionary(dict_of({{"A", Object::reference(1, 0)},
                                               {"Gone", Object::reference(9, 0)},
                                               {"D", Object::dictionary(dict_of({{"B", Object::reference(2, 0)}}))}})),
                   "<</A 7 0 R/Gone null/D <</B 8 0 R>>>>"});
  // /Length is the data's size whatever it referred to; other entries are
  // renumbered.
  cases.push_back({Object::stream(Stream{dict_of({{"Length", Object::reference(2, 0)},
                                                  {"Font", Object::reference(1, 0)}}),
                                         data}),
                   "<</Length 3/Font 7 0 R>>\nstream\nabc\nendstream"});
  // Text inside a string that merely looks like a reference must not be renumbered.
  cases.push_back({Object::string("1 0 R"), "(1 0 R)"});
  for (const Case& c : cases) {
    Bytes out;
    writer::write_object(c.value, map, out);
    EXPECT_EQ(text_of(out), c.expected);
  }
  // Without a map, the same values keep their references.
  EXPECT_EQ(written(cases[2].value), "[2 0 R 4 2 1 R [1 0 R]]");
}

TEST(WriterTest, FramesIndirectObjects) {
  // The leading 'x' shows that both calls append to the buffer and don't clear it.
  Bytes out = {'x'};
  writer::write_indirect_object(12, 3, Object::integer(5), out);
  writer::write_indirect_object(1, 0, Object::stream(Stream{{}, SharedBytes::copy_of(as_bytes("q"))}), out);
  EXPECT_EQ(text_of(out),
            "x12 3 obj\n5\nendobj\n"
            "1 0 obj\n<</Length 1>>\nstream\nq\nendstream\nendobj\n");
}

// Consecutive object numbers share a subsection: the free head with 1 and 2 gives "0 3", and 5
// starts a new one as "5 1". Each row is 20 bytes long: ten digits of offset, five of generation,
// the letter, separating spaces and a newline. The offset 9876543210 fills all ten digits and does
// not fit in 32 bits. The last case uses the highest 32-bit object number, after which adding one
// would wrap to 0.
TEST(WriterTest, WritesXrefTables) {
  struct TableCase {
    std::map<std::uint32_t, TableEntry> entries;
    bool free_head;
    std::string expected;
  };
  std::vector<TableCase> cases = {
      {{}, false, "xref\n0 0\n"},
      {{}, true, "xref\n0 1\n0000000000 65535 f \n"},
      {{{1, {15, 0, true}}, {2, {80, 0, true}}, {5, {200, 0, true}}},
       true,
       "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000080 00000 n \n"
       "5 1\n0000000200 00000 n \n"},
      {{{3, {9876543210, 7, true}}, {4, {0, 2, false}}, {9, {17, 65535, true}}},
       false,
       "xref\n3 2\n9876543210 00007 n \n0000000000 00002 f \n9 1\n0000000017 65535 n \n"},
      // The free head takes the place of a given entry 0.
      {{{0, {5, 1, true}}, {1, {15, 0, true}}},
       true,
       "xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \n"},
      {{{0, {0, 65535, false}}, {1, {15, 0, true}}},
       false,
       "xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \n"},
      {{{4294967295u, {1, 0, true}}}, false, "xref\n4294967295 1\n0000000001 00000 n \n"},
  };
  for (const auto& c : cases) {
    Bytes out = {'%'};
    writer::write_xref_table(out, c.entries, c.free_head);
    EXPECT_EQ(text_of(out), "%" + c.expected);
  }
}

// ---------------------------------------------------------------------------
// Cross-reference streams

struct DecodedXrefStream {
  std::string object_header;  // "N G obj"
  std::string dictionary;     // "<<...>>" as written
  // One row per entry, without the leading filter byte.
  std::vector<std::vector<std::uint8_t>> rows;
  std::string tail;  // everything after "endobj\n"
};

// Splits a written cross-reference stream, inflates its data and undoes the
// PNG Up predictor, so that the rows can be compared with plain bytes.
DecodedXrefStream decode_xref_stream(const std::string& text, std::size_t columns) {
  DecodedXrefStream result;
  auto header_end = text.find('\n');
  result.object_header = text.substr(0, header_end);
  // The marker is ten characters long. Adding 2 to its position keeps the closing ">>" in the
  // dictionary text, and adding 10 gives the first byte of the data.
  auto stream_kw = text.find(">>\nstream\n");
  EXPECT_NE(stream_kw, std::string::npos);
  result.dictionary = text.substr(header_end + 1, stream_kw + 2 - (header_end + 1));
  auto length_at = result.dictionary.rfind("/Length ");
  EXPECT_NE(length_at, std::string::npos);
  // stoul stops at the ">>" after the digits. The length cuts out the data below, so a wrong one
  // shows up as a mismatch in the 18 characters expected right after it.
  std::size_t length = std::stoul(result.dictionary.substr(length_at + 8));
  auto data_at = stream_kw + 10;
  std::string compressed = text.substr(data_at, length);
  auto after = data_at + length;
  EXPECT_EQ(text.substr(after, 18), "\nendstream\nendobj\n");
  result.tail = text.substr(after + 18);

  std::vector<std::uint8_t> inflated(1 << 20);
  // Holds the buffer's capacity on the way in and the true size on the way out. Data that inflates
  // to more than 1 MiB would make uncompress fail.
  uLongf inflated_size = inflated.size();
  EXPECT_EQ(uncompress(inflated.data(), &inflated_size, reinterpret_cast<const Bytef*>(compressed.data()),
                       compressed.size()),
            Z_OK);
  inflated.resize(inflated_size);
  EXPECT_EQ(inflated.size() % (columns + 1), 0u);

  // The predictor treats the row above the first one as zeros.
  std::vector<std::uint8_t> previous(columns, 0);
  for (std::size_t at = 0; at + columns + 1 <= inflated.size(); at += columns + 1) {
    // Type 2 is Up: each stored byte is the difference from the byte above it.
    EXPECT_EQ(inflated[at], 2) << "row filter type";
    std::vector<std::uint8_t> row(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      // The cast keeps the sum modulo 256. In the full save below, a column goes from 0xFF to 0,
      // which is stored as 1; 1 + 0xFF is 0x100 and is cut back to 0.
      row[i] = static_cast<std::uint8_t>(inflated[at + 1 + i] + previous[i]);
    }
    result.rows.push_back(row);
    previous = row;
  }
  return result;
}

TEST(WriterTest, XrefStreamOfFullSave) {
  // The filler stands for a file body, so that the stream's own offset is 100 and not 0.
  Bytes out(100, ' ');
  std::map<std::uint32_t, XrefEntry> entries = {{1, XrefEntry::in_file(15, 0)},
                                                {2, XrefEntry::in_file(60, 0)}};
  Dictionary trailer = dict_of({{"Root", Object::reference(1, 0)}});
  // The trailer has no /Prev, so this counts as a full save and entry 0 is added. Its generation
  // 65535 makes the third field two bytes wide, hence /W [1 1 2] and rows of four columns. /Size
  // is the highest number, 3, plus one.
  writer::write_xref_stream(out, 0, trailer, entries, 3);

  // The map now holds the free head and the stream's own entry.
  std::map<std::uint32_t, XrefEntry> expected_map = {{0, XrefEntry::free(65535)},
                                                     {1, XrefEntry::in_file(15, 0)},
                                                     {2, XrefEntry::in_file(60, 0)},
                                                     {3, XrefEntry::in_file(100, 0)}};
  EXPECT_EQ(entries, expected_map);

  std::string text = text_of(out).substr(100);
  auto decoded = decode_xref_stream(text, 4);
  EXPECT_EQ(decoded.object_header, "3 0 obj");
  // The comparison ends before /Length because the compressed size depends on zlib.
  auto length_at = decoded.dictionary.rfind("/Length ");
  EXPECT_EQ(decoded.dictionary.substr(0, length_at),
            "<</Root 1 0 R/Type /XRef/Size 4/W [1 1 2]/Index [0 4]/Filter /FlateDecode"
            "/DecodeParms <</Predictor 12/Columns 4>>");
  std::vector<std::vector<std::uint8_t>> rows = {
      {0, 0, 0xFF, 0xFF}, {1, 15, 0, 0}, {1, 60, 0, 0}, {1, 100, 0, 0}};
  EXPECT_EQ(decoded.rows, rows);
  EXPECT_EQ(decoded.tail, "startxref\n100\n%%EOF\n");
}

TEST(WriterTest, XrefStreamOfIncrementalUpdate) {
  Bytes out(10, ' ');
  // The base is added to the buffer's size to get file offsets: 0x0102030400 + 10 is 0x010203040A,
  // which appears as the bytes 1, 2, 3, 4, 10 in the last row. It needs more than 32 bits, so a
  // narrower offset type would lose the top byte.
  const std::uint64_t base = 0x0102030400;
  std::map<std::uint32_t, XrefEntry> entries = {
      {2, XrefEntry::in_file(300, 1)},
      {3, XrefEntry::in_stream(12, 0)},
      {4, XrefEntry::in_stream(12, 1)},
      {7, XrefEntry::free(4)},
      // Replaced by the stream's own entry.
      {9, XrefEntry::in_file(5, 5)},
  };
  // Trailer keys that the stream sets itself keep their place; an old
  // /DecodeParms gives way to the predictor parameters, placed last.
  Dictionary trailer = dict_of({{"Size", Object::integer(4)},
                                {"Root", Object::reference(1, 0)},
                                {"DecodeParms", Object::null()},
                                {"Prev", Object::integer(77)}});
  writer::write_xref_stream(out, base, trailer, entries, 9);

  // /Prev in the trailer marks an update, which gets no free head.
  EXPECT_FALSE(entries.contains(0));
  EXPECT_EQ(entries.at(9), XrefEntry::in_file(base + 10, 0));

  // w2 = 5 (the stream's own offset), w3 = 1.
  auto decoded = decode_xref_stream(text_of(out).substr(10), 7);
  EXPECT_EQ(decoded.object_header, "9 0 obj");
  auto length_at = decoded.dictionary.rfind("/Length ");
  // /Index lists a start and a count for each run: 2 to 4, then 7, then 9. /Size 10 replaces the
  // trailer's 4 in its old place.
  EXPECT_EQ(decoded.dictionary.substr(0, length_at),
            "<</Size 10/Root 1 0 R/Prev 77/Type /XRef/W [1 5 1]/Index [2 3 7 1 9 1]"
            "/Filter /FlateDecode/DecodeParms <</Predictor 12/Columns 7>>");
  // The first byte is the entry's type: 0 for free, 1 for an offset in the file, 2 for an object
  // inside a stream. For type 2 the next field is the containing stream's number and the last one
  // the index in it. Offset 300 is 0x012C, stored with the high byte first.
  std::vector<std::vector<std::uint8_t>> rows = {
      {1, 0, 0, 0, 0x01, 0x2C, 1}, {2, 0, 0, 0, 0, 12, 0}, {2, 0, 0, 0, 0, 12, 1},
      {0, 0, 0, 0, 0, 0, 4},       {1, 1, 2, 3, 4, 10, 0},
  };
  EXPECT_EQ(decoded.rows, rows);
  EXPECT_EQ(decoded.tail, "startxref\n" + std::to_string(base + 10) + "\n%%EOF\n");
}

// Each field gets as many bytes as its largest value needs, but at least one. 255 fits in one byte
// and 256 takes two; 70000 takes three; 1 << 40 has 41 bits and so takes six.
TEST(WriterTest, XrefStreamFieldWidths) {
  struct WidthCase {
    std::map<std::uint32_t, XrefEntry> entries;
    std::string w;
  };
  // With /Prev no free head is added, so the widths come from these entries
  // and the stream's own entry at offset 0.
  std::vector<WidthCase> cases = {
      {{}, "/W [1 1 1]"},
      {{{1, XrefEntry::in_file(255, 255)}}, "/W [1 1 1]"},
      {{{1, XrefEntry::in_file(256, 0)}}, "/W [1 2 1]"},
      {{{1, XrefEntry::in_stream(70000, 256)}}, "/W [1 3 2]"},
      {{{1, XrefEntry::in_file(std::numeric_limits<std::uint64_t>::max(), 0)}}, "/W [1 8 1]"},
      {{{1, XrefEntry::in_stream(1, std::uint64_t{1} << 40)}}, "/W [1 1 6]"},
  };
  Dictionary trailer = dict_of({{"Prev", Object::integer(1)}});
  // The reference is not const because write_xref_stream adds the stream's own entry to the map.
  for (auto& c : cases) {
    Bytes out;
    writer::write_xref_stream(out, 0, trailer, c.entries, 5);
    EXPECT_NE(text_of(out).find(c.w), std::string::npos) << c.w << " in " << text_of(out);
  }
}

// ---------------------------------------------------------------------------
// Whole files checked by qpdf

bool have_qpdf() { return std::system("qpdf --version > /dev/null 2>&1") == 0; }

// Writes the file, runs qpdf with the arguments on it and returns qpdf's exit
// status and output.
std::pair<int, std::string> run_qpdf(const Bytes& file, const std::string& args) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files. Calls within one process reuse the same names, so they must follow one another.
  auto stem = std::filesystem::temp_directory_path() / ("vexa-writer-test-" + std::to_string(::getpid()));
  auto pdf = stem.string() + ".pdf";
  auto log = stem.string() + ".log";
  {
    // The inner block closes the file, and so flushes it, before qpdf opens it.
    std::ofstream stream(pdf, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::string command = "qpdf " + args + " '" + pdf + "' > '" + log + "' 2>&1";
  int status = std::system(command.c_str());
  std::stringstream output;
  output << std::ifstream(log).rdbuf();
  std::filesystem::remove(pdf);
  std::filesystem::remove(log);
  // std::system returns a wait status, not the exit code itself. If the command did not exit
  // normally, for instance because a signal ended it, the result is -1, which no exit code can
  // equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}

std::string lower_hex(std::string_view bytes) {
  std::string hex;
  // unsigned char keeps bytes above 0x7F positive, so 0xE9 gives "e9" and not a negative number.
  for (unsigned char c : bytes) hex += fmt::format("{:02x}", c);
  return hex;
}

// Strings and a key whose bytes qpdf must read back exactly as given: the
// literal form with every kind of escape, and the hexadecimal form.
const std::string kLiteralBytes = "(x)\\\n\x01 caf\xE9 ok\r\t\b\f";
// All three bytes are awkward, which forces the hexadecimal form. kLiteralBytes has 4 awkward
// bytes in 18, less than a quarter, and stays literal; adding more of them could tip it over.
const std::string kHexBytes = "\x01\x02\x03";
// The space, '#' and '(' must each be escaped in a name.
const std::string kOddKey = "A B#(";

struct FileBuilder {
  Bytes out;
  std::map<std::uint32_t, std::uint64_t> offsets;

  explicit FileBuilder(std::string_view header) { out.assign(header.begin(), header.end()); }
  void add(std::uint32_t number, const Object& value) {
    // Must come before the write, since the size of the buffer at this moment is the offset at
    // which the object starts.
    offsets[number] = out.size();
    writer::write_indirect_object(number, 0, value, out);
  }
};

// Besides the entries that lead to the pages, it carries values that are hard to write, so that
// qpdf parses them too: an escaped key, both string forms and reals such as 3e9, which comes out
// as "3000000000." with a bare point.
Object catalog() {
  return Object::dictionary(
      dict_of({{"Type", Object::name("Catalog")},
               {"Pages", Object::reference(2, 0)},
               {kOddKey, Object::string(kLiteralBytes)},
               {"Hex", Object::string(kHexBytes)},
               {"Reals", Object::array({Object::real(1e-7), Object::real(3e9), Object::real(-0.5)})}}));
}

Object pages() {
  return Object::dictionary(dict_of({{"Type", Object::name("Pages")},
                                     {"Kids", Object::array({Object::reference(3, 0)})},
                                     {"Count", Object::integer(1)}}));
}

Object page() {
  return Object::dictionary(dict_of({{"Type", Object::name("Page")},
                                     {"Parent", Object::reference(2, 0)},
                                     {"MediaBox", Object::array({Object::integer(0), Object::integer(0),
                                                                 Object::real(612.5), Object::integer(792)})},
                                     {"Contents", Object::reference(4, 0)}}));
}

Object contents() {
  // A stale /Length that the writer must correct.
  return Object::stream(Stream{dict_of({{"Length", Object::integer(999)}}),
                               SharedBytes::copy_of(as_bytes("0 0 m 100 100 l S"))});
}

TEST(WriterTest, QpdfAcceptsFileWithXrefTable) {
  // A missing qpdf makes the shell return a nonzero status. GTEST_SKIP leaves the test at once, so
  // nothing below runs.
  if (!have_qpdf()) GTEST_SKIP() << "qpdf not on PATH";
  // The comment line with four bytes above 127 is the usual sign to other tools that the file is
  // binary.
  FileBuilder file("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  file.add(1, catalog());
  file.add(2, pages());
  file.add(3, page());
  file.add(4, contents());

  std::map<std::uint32_t, TableEntry> table;
  for (auto [number, offset] : file.offsets) table[number] = {offset, 0, true};
  // Taken before the table is appended, because startxref must give the offset of the "xref"
  // keyword.
  auto xref_at = file.out.size();
  writer::write_xref_table(file.out, table, true);
  std::string tail = "trailer\n";
  file.out.insert(file.out.end(), tail.begin(), tail.end());
  // /Size is the highest object number, 4, plus one for entry 0.
  writer::write_dictionary(dict_of({{"Size", Object::integer(5)}, {"Root", Object::reference(1, 0)}}),
                           file.out);
  tail = "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  file.out.insert(file.out.end(), tail.begin(), tail.end());

  auto [status, output] = run_qpdf(file.out, "--check");
  EXPECT_EQ(status, 0) << output;

  // The escaped key and both string forms read back as the original bytes.
  ASSERT_EQ(written(Object::string(kLiteralBytes)).front(), '(');
  // Object 1 is the catalog. In this JSON format qpdf gives binary strings as "b:" and lowercase
  // hex digits, which is what lower_hex produces, and shows names with their escapes undone.
  std::tie(status, output) = run_qpdf(file.out, "--json=2 --json-key=qpdf --json-object=1");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\"/" + kOddKey + "\": \"b:" + lower_hex(kLiteralBytes) + "\""), std::string::npos)
      << output;
  EXPECT_NE(output.find("\"/Hex\": \"b:" + lower_hex(kHexBytes) + "\""), std::string::npos) << output;
}

TEST(WriterTest, QpdfAcceptsFileWithXrefStream) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf not on PATH";
  FileBuilder file("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  file.add(1, catalog());
  file.add(2, pages());
  file.add(4, contents());

  // The page lives in object stream 5, so the cross-reference stream has
  // rows of all three types.
  Bytes page_text;
  // An object inside an object stream is stored bare, without the "obj" and "endobj" frame, so
  // write_indirect_object would not do here.
  writer::write_object(page(), page_text);
  // The pair says that object 3 starts at offset 0, counted from /First. /First is therefore the
  // length of this header, 4.
  std::string header = "3 0 ";
  Bytes objstm_data(header.begin(), header.end());
  objstm_data.insert(objstm_data.end(), page_text.begin(), page_text.end());
  file.add(5, Object::stream(
                  Stream{dict_of({{"Type", Object::name("ObjStm")},
                                  {"N", Object::integer(1)},
                                  {"First", Object::integer(static_cast<std::int64_t>(header.size()))}}),
                         SharedBytes::adopt(objstm_data)}));

  std::map<std::uint32_t, XrefEntry> entries;
  for (auto [number, offset] : file.offsets) entries[number] = XrefEntry::in_file(offset, 0);
  // Object 3 was never passed to add and has no file offset; it is found as the first object,
  // index 0, in stream 5.
  entries[3] = XrefEntry::in_stream(5, 0);

  // Written into a buffer of its own that follows the body, as an update
  // section would be.
  Bytes section;
  // The section buffer is empty, so the body's size passed as base is the stream's own offset and
  // also the startxref value. That holds just as long as the section is appended right after the
  // body with nothing between them.
  writer::write_xref_stream(section, file.out.size(), dict_of({{"Root", Object::reference(1, 0)}}), entries,
                            6);
  file.out.insert(file.out.end(), section.begin(), section.end());

  auto [status, output] = run_qpdf(file.out, "--check");
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace vexa::cos
