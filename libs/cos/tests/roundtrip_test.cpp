// Values written by the writer read back as the same values, and the parser's
// reading of a file's syntax survives a write and a second read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cos/parser.hpp"
#include "cos/writer.hpp"

namespace vexa::cos {
namespace {

std::string written(const Object& value) {
  Bytes out;
  writer::write_object(value, out);
  return std::string(out.begin(), out.end());
}

// Reads one value from the front of the text and does not look at what follows it. A parse error
// is recorded without ending the test, and null is returned in its place so that the caller's
// comparison still runs.
Object parsed(std::string_view text) {
  parser::Lexer lexer(as_bytes(text));
  auto value = parser::parse_object(lexer, 0);
  EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error().fmt());
  return value ? *value : Object::null();
}

TEST(RoundTrip, EveryKindOfValueReadsBackEqual) {
  Dictionary big;
  for (int i = 0; i < 40; ++i) big.set("K" + std::to_string(i), Object::integer(i));
  Dictionary nested;
  nested.set("Type", Object::name("Catalog"));
  nested.set("Kids", Object::array({Object::reference(4, 0), Object::reference(5, 2)}));
  // The key holds a space, # and (, which a name can carry only in #xx form. The value starts with
  // a zero byte, so its length of 3 is given; a plain literal would end at that byte.
  nested.set("Odd Key#(", Object::string(std::string("\0\x01\xff", 3), true));
  nested.set("Inner", Object::dictionary(big));

  struct Case {
    Object value;
    std::string text;  // exact written form; empty when only the round trip is checked
    // A string the writer put in hexadecimal form reads back with the hex flag.
    bool reads_as_hex = false;
  };
  const std::vector<Case> cases = {
      {Object::null(), "null"},
      {Object::boolean(true), "true"},
      {Object::boolean(false), "false"},
      {Object::integer(0), "0"},
      {Object::integer(-7), "-7"},
      {Object::integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Object::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Object::real(7.25), "7.25"},
      {Object::real(-0.5), "-0.5"},
      {Object::real(0.1), "0.1"},
      {Object::real(1e-7), "0.0000001"},
      {Object::real(2147483648.0), "2147483648."},
      {Object::real(1e21), "1000000000000000000000."},
      {Object::real(123456.789012345), ""},
      {Object::string("Hi (there)"), "(Hi \\(there\\))"},
      {Object::string("tab\tline\nback\\"), "(tab\\tline\\nback\\\\)"},
      {Object::string("Ab", true), "<4162>"},
      {Object::string("", true), "<>"},
      {Object::string(""), "()"},
      {Object::string(std::string("\x80\x81\x82\x83", 4)), "<80818283>", true},
      {Object::string(std::string("a\xe9"
                                  "bc",
                                  4)),
       "(a\\351bc)"},
      {Object::string(std::string("\r\x0b\x0c\b", 4)), "<0D0B0C08>", true},
      {Object::name("Type"), "/Type"},
      {Object::name("A B#"), "/A#20B#23"},
      {Object::name("\xe9"), "/#E9"},
      {Object::name(""), "/"},
      {Object::name("()<>[]{}/%"), ""},
      {Object::array({}), "[]"},
      {Object::array({Object::integer(1), Object::reference(2, 0), Object::null()}), "[1 2 0 R null]"},
      {Object::reference(4294967295u, 65535), "4294967295 65535 R"},
      {Object::dictionary(Dictionary{}), "<<>>"},
      {Object::dictionary(nested), ""},
  };
  for (const auto& c : cases) {
    const std::string text = written(c.value);
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    Object expected = c.value;
    // The value was made without the flag but its text is hexadecimal, as the bytes 80 to 83
    // become <80818283>, so the copy compared with the parsed value gets the flag.
    if (c.reads_as_hex) expected.as_string()->hex = true;
    EXPECT_EQ(parsed(text), expected) << text;
    // Covers the cases without a fixed text too: what was read must be written the same way again,
    // or repeated saves would change a file.
    EXPECT_EQ(written(parsed(text)), text) << "second write differs";
  }
}

TEST(RoundTrip, RealsParseBackToTheSameDouble) {
  // Reals written from integral values up to 2^31 read back as Integers, the
  // rest as the same Real.
  for (double x : {0.5, -3.75, 1.0 / 3.0, 6.02214076e23, 1.5e-300, 4.9e-324, 2147483647.5}) {
    Object back = parsed(written(Object::real(x)));
    // An Integer here would leave nothing to dereference below, so the test stops. 2147483647.5 is
    // below 2^31 but not integral, so it too must come back as a Real.
    ASSERT_TRUE(back.as_real()) << x;
    EXPECT_EQ(*back.as_real(), x);
  }
  EXPECT_EQ(parsed(written(Object::real(3.0))), Object::integer(3));
  // PDF numbers have no form for NaN, so it is written as 0 and does not round-trip.
  EXPECT_EQ(written(Object::real(std::nan(""))), "0");
}

TEST(RoundTrip, IndirectStreamReadsBackWithItsData) {
  Dictionary dict;
  // This length is wrong for the 37 bytes of data below; the size check further down passes only
  // if the writer puts the true length in its place.
  dict.set("Length", Object::integer(999));
  dict.set("Filter", Object::name("FlateDecode"));
  // The keyword stands both inside the data and at its very end, so a reader that took the first
  // endstream as the end, instead of going by /Length, would cut the data after four bytes.
  const std::string data = "BT (endstream inside) Tj ET\nendstream";  // tricky data
  Object stream = Object::stream(Stream{dict, SharedBytes::copy_of(as_bytes(data))});
  Bytes file;
  writer::write_indirect_object(12, 3, stream, file);
  auto read = parser::read_indirect_object(file, nullptr, 0);
  ASSERT_TRUE(read) << read.error().fmt();
  EXPECT_EQ(read->number, 12u);
  EXPECT_EQ(read->generation, 3u);
  const Stream* s = read->value.as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(as_chars(s->data.bytes()), data);
  EXPECT_EQ(s->dict.get_integer("Length"), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(s->dict.entries()[0].key, "Length");  // kept its place
}

}  // namespace
}  // namespace vexa::cos
