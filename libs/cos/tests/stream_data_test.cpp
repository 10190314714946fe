// Filter chains read from stream dictionaries, the decoding entry points of
// streams, and decoding under a caller's byte budget.
#include "cos/stream_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/error.hpp"
#include "cos/parser.hpp"
#include "filters/flate.hpp"

namespace vexa::filters {
// Lets failures show filter errors and records by their text.
inline void PrintTo(const Error& error, std::ostream* os) { *os << error.display(); }
// Prints the five parameters in the order the brace initialisers below give them, so a failure
// showing FlateDecode{12 1 8 5 1} can be matched directly with filter(FilterKind::FlateDecode,
// {12, 1, 8, 5, 1}).
inline void PrintTo(const Filter& f, std::ostream* os) {
  *os << f.kind.name() << "{" << f.params.predictor << " " << f.params.colors << " "
      << f.params.bits_per_component << " " << f.params.columns << " " << f.params.early_change << "}";
}
}  // namespace vexa::filters

namespace vexa::cos {
namespace {

using filters::DecodeParams;
using filters::Filter;
using filters::FilterKind;
using Chain = std::vector<Filter>;

// Serves as a limit far above any output made here, so a test that passes it fails for some other
// reason than size.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The text before the second colon is put in front by the stream's error; the rest is the display
// text of the filter error it wraps.
constexpr std::string_view kUnreadable =
    "stream data could not be decoded: unsupported filter: /Filter is not a name or an array of names";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(BytesView bytes) { return std::string(as_chars(bytes)); }

// A dictionary written in PDF syntax.
Dictionary dict(std::string_view pdf) {
  // The lexer reads from the caller's text, so the result is copied out as a Dictionary before
  // this function returns.
  parser::Lexer lx(as_bytes(pdf));
  auto parsed = parser::parse_object(lx);
  // EXPECT is used because ASSERT needs a function returning void. Text that does not parse is
  // therefore reported, and the test goes on with an empty dictionary.
  EXPECT_TRUE(parsed.has_value()) << pdf;
  const Dictionary* d = parsed ? parsed->as_dictionary() : nullptr;
  EXPECT_NE(d, nullptr) << pdf;
  return d ? *d : Dictionary();
}

Stream stream(std::string_view dict_pdf, Bytes content) {
  return Stream::create(dict(dict_pdf), std::move(content));
}

// Encodes for ASCIIHexDecode: two digits for each byte and then the end marker, so n bytes become
// 2n + 1. The size sums in the limit tests depend on that extra byte.
Bytes hex_of(BytesView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Bytes out;
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  out.push_back('>');
  return out;
}

// Text of `size` bytes that compresses well.
Bytes plain(std::size_t size) {
  Bytes out(size);
  // Repeats the seven letters a to g, which gives deflate long matches to work with.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>('a' + i % 7);
  return out;
}

// Bytes that compress poorly, so that half their zlib data inflates to a
// good part of them.
Bytes varied(std::size_t size) {
  Bytes out(size);
  // The fixed start value makes each call with the same size return the same bytes.
  // LenientAndStrictModes needs this, as it compares data inflated from truncated_flate(4000) with
  // a second varied(4000).
  std::uint32_t state = 12345;
  for (auto& b : out) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator that wraps at 32 bits repeat after
    // short periods, which would let the data compress well.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

// Zlib data of `size` varied bytes, cut after its first half.
Bytes truncated_flate(std::size_t size) {
  Bytes full = filters::flate::encode(varied(size));
  // Cutting the encoded bytes, not the plain ones, leaves a valid start with no end. A lenient
  // decoder can return a prefix, while a strict one must report the missing end.
  full.resize(full.size() / 2);
  return full;
}

Filter filter(FilterKind kind, DecodeParams params = {}) { return Filter{std::move(kind), params}; }

// Folds both outcomes into one string, so one comparison checks success or failure together with
// its content. The "ok: " prefix keeps decoded bytes from passing for an error text.
std::string message(const std::expected<Bytes, Error>& result) {
  return result ? std::string("ok: ") + text_of(*result) : result.error().fmt();
}

// ---------------------------------------------------------------------------
// Reading the chain

TEST(StreamDataChain, ReadsNamesAndParameters) {
  // The rows below show these defaults as {1, 1, 8, 1, 1}: a dictionary that sets just /Colors 3
  // gives {1, 3, 8, 1, 1}.
  const DecodeParams defaults;
  struct Case {
    std::string_view dict;
    Chain expected;
  };
  // Each row pairs a dictionary with the chain expected from it. In the row with two /Crypt
  // entries, /RL is the third name and so takes the third parameter entry, Colors 3, although it
  // is the sole filter left in the chain.
  const std::vector<Case> cases = {
      {"<< >>", {}},
      {"<< /Filter null >>", {}},
      {"<< /Filter [] /DecodeParms << /Predictor 12 >> >>", {}},
      {"<< /Filter /Fl >>", {filter(FilterKind::FlateDecode)}},
      {"<< /Filter /Foo >>", {filter(FilterKind::make_other("Foo"))}},
      // Crypt yields no filter but keeps /DecodeParms aligned with /Filter.
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
       {filter(FilterKind::FlateDecode, {12, 1, 8, 5, 1})}},
      {"<< /Filter [/Crypt /Crypt /RL] /DecodeParms [<< /Colors 7 >> << >> << /Colors 3 >>] >>",
       {filter(FilterKind::RunLengthDecode, {1, 3, 8, 1, 1})}},
      {"<< /Filter [/Crypt] /DecodeParms [<< /Colors 7 >>] >>", {}},
      // A single dictionary belongs to the first filter only.
      {"<< /Filter [/FlateDecode /LZWDecode] /DecodeParms << /Predictor 2 /EarlyChange 0 >> >>",
       {filter(FilterKind::FlateDecode, {2, 1, 8, 1, 0}), filter(FilterKind::LZWDecode)}},
      // Parameters are read for every kind; filters past a short array and
      // non-dictionary entries get the defaults.
      {"<< /Filter [/AHx /FlateDecode /LZW] /DecodeParms [<< /Columns 3 /BitsPerComponent 16 >>] >>",
       {filter(FilterKind::ASCIIHexDecode, {1, 1, 16, 3, 1}), filter(FilterKind::FlateDecode),
        filter(FilterKind::LZWDecode)}},
      {"<< /Filter [/A85 /FlateDecode] /DecodeParms [5 << /Colors 4 >> << /Colors 9 >>] >>",
       {filter(FilterKind::ASCII85Decode), filter(FilterKind::FlateDecode, {1, 4, 8, 1, 1})}},
      {"<< /Filter /FlateDecode /DecodeParms [null] >>", {filter(FilterKind::FlateDecode)}},
      {"<< /Filter /FlateDecode /DecodeParms 4 0 R >>", {filter(FilterKind::FlateDecode)}},
      {"<< /Filter /FlateDecode /DecodeParms /Predictor >>", {filter(FilterKind::FlateDecode)}},
      // Values: integers, integral reals (saturated), anything else the default.
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12.0 /Colors -3 /Columns 100000000000000000000.0 "
       ">> >>",
       {filter(FilterKind::FlateDecode, {12, -3, 8, std::numeric_limits<std::int64_t>::max(), 1})}},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12.5 /Colors (3) /BitsPerComponent /Four "
       "/Columns 2 0 R /EarlyChange true >> >>",
       {filter(FilterKind::FlateDecode, defaults)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const Stream s = stream(c.dict, {});
    auto chain = s.filter_chain();
    ASSERT_TRUE(chain.has_value()) << chain.error().display();
    EXPECT_EQ(*chain, c.expected);
    // Both readers must agree here because /Filter is readable in each row. They part ways in
    // UnreadableFilterFailsEveryEntryPoint, where one fails and the other returns the names it
    // could read.
    EXPECT_EQ(Stream::filter_chain_params(s.dict), c.expected);
  }
}

// Builds the objects in code, since PDF number syntax cannot write an infinity or a NaN.
TEST(StreamDataChain, ParametersFromStreamsAndNonFiniteReals) {
  Dictionary parms_stream;
  parms_stream.set("Predictor", Object::integer(15));
  Dictionary odd;
  // Infinity and NaN have no integer value and fall back to the default 1, whereas the finite
  // -1e30 is clamped to the smallest 64-bit integer.
  odd.set("Predictor", Object::real(std::numeric_limits<double>::infinity()));
  odd.set("Colors", Object::real(std::nan("")));
  odd.set("Columns", Object::real(-1e30));
  Dictionary d;
  d.set("Filter", Object::array({Object::name("LZWDecode"), Object::name("FlateDecode")}));
  // A stream as an array entry counts as its dictionary, so LZWDecode gets Predictor 15 from it.
  d.set("DecodeParms",
        Object::array({Object::stream(Stream::create(parms_stream, {})), Object::dictionary(odd)}));
  const Chain expected = {
      filter(FilterKind::LZWDecode, {15, 1, 8, 1, 1}),
      filter(FilterKind::FlateDecode, {1, 1, 8, std::numeric_limits<std::int64_t>::min(), 1})};
  EXPECT_EQ(Stream::filter_chain_params(d), expected);

  // A stream as the whole /DecodeParms is not a parameter dictionary.
  Dictionary single;
  // The same stream that supplied Predictor 15 as an array entry is now the direct value, and the
  // filter must come out with its defaults.
  single.set("Filter", Object::name("LZWDecode"));
  single.set("DecodeParms", Object::stream(Stream::create(parms_stream, {})));
  EXPECT_EQ(Stream::filter_chain_params(single), Chain{filter(FilterKind::LZWDecode)});
}

// An unreadable /Filter has to fail rather than count as no filter, because the latter would hand
// back the encoded bytes as if they were decoded.
TEST(StreamDataChain, UnreadableFilterFailsEveryEntryPoint) {
  struct Case {
    std::string_view dict;
    Chain names_read;  // what filter_chain_params still reads
  };
  // In the last row the null and the nested array are skipped without using up a parameter entry,
  // so /AHx takes Colors 2 and /RL takes Colors 3. The chain as a whole is still refused.
  const std::vector<Case> cases = {
      {"<< /Filter 5 0 R >>", {}},
      {"<< /Filter 7 >>", {}},
      {"<< /Filter (FlateDecode) >>", {}},
      {"<< /Filter << /FlateDecode 1 >> >>", {}},
      {"<< /Filter [/FlateDecode 5] >>", {filter(FilterKind::FlateDecode)}},
      // The parameter index counts names only: /AHx is the first filter.
      {"<< /Filter [null /AHx [/LZW] /RL] /DecodeParms [<< /Colors 2 >> << /Colors 3 >>] >>",
       {filter(FilterKind::ASCIIHexDecode, {1, 2, 8, 1, 1}),
        filter(FilterKind::RunLengthDecode, {1, 3, 8, 1, 1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    // The content is not empty, so a decoder that ignored the bad filter would return "ok: data"
    // and be noticed.
    const Stream s = stream(c.dict, bytes_of("data"));
    auto chain = s.filter_chain();
    ASSERT_FALSE(chain.has_value());
    EXPECT_EQ(chain.error(), filters::Error::unsupported("/Filter is not a name or an array of names"));
    EXPECT_EQ(Stream::filter_chain_params(s.dict), c.names_read);
    EXPECT_FALSE(s.decodable());

    EXPECT_EQ(message(s.decode(100)), kUnreadable);
    EXPECT_EQ(message(s.decode_strict()), kUnreadable);
    EXPECT_EQ(message(s.decode_first_filter(100)), kUnreadable);
    std::uint64_t counter = 1000;
    EXPECT_EQ(message(s.decode_with_budget(100, counter)), kUnreadable);
    // The chain is read before any work is charged, so a refusal leaves the counter at its full
    // 1000.
    EXPECT_EQ(counter, 1000u);
    for (const DecodeResult& r : {s.decode_budgeted(100), s.decode_budgeted_strict(100)}) {
      ASSERT_FALSE(r.result.has_value());
      // The budgeted calls return the bare filter error, without the stream prefix, which is why
      // it is compared with the chain's error and not with kUnreadable.
      EXPECT_EQ(r.result.error(), chain.error());
      EXPECT_EQ(r.produced, 0u);
    }
  }
}

// An image filter such as JBIG2Decode or CCITTFaxDecode is accepted in last place and refused when
// another filter follows it. DCTDecode, JPXDecode and unknown names are refused in these rows even
// at the end.
TEST(StreamDataChain, Decodable) {
  struct Case {
    std::string_view dict;
    bool decodable;
  };
  // A true answer does not promise that decode() succeeds: nine filters count as decodable here,
  // and so does a lone JBIG2Decode, yet ChainsTheFiltersRefuse expects decode() to reject both.
  const std::vector<Case> cases = {
      {"<< >>", true},
      {"<< /Filter [/Crypt] >>", true},
      {"<< /Filter [/AHx /A85 /RL /LZW /FlateDecode] >>", true},
      {"<< /Filter [/FlateDecode /JBIG2Decode] >>", true},
      {"<< /Filter /CCITTFaxDecode >>", true},
      {"<< /Filter [/Crypt /CCF] >>", true},
      // The chain length is left to decoding.
      {"<< /Filter [/Fl /Fl /Fl /Fl /Fl /Fl /Fl /Fl /Fl] >>", true},
      {"<< /Filter [/JBIG2Decode /FlateDecode] >>", false},
      {"<< /Filter [/CCITTFaxDecode /JBIG2Decode] >>", false},
      {"<< /Filter /DCTDecode >>", false},
      {"<< /Filter /JPXDecode >>", false},
      {"<< /Filter [/FlateDecode /Foo] >>", false},
      {"<< /Filter /Crypt /DecodeParms << >> >>", true},
      {"<< /Filter 3 0 R >>", false},
  };
  for (const Case& c : cases) {
    // The streams are empty, so the answer can come from the dictionary alone.
    EXPECT_EQ(stream(c.dict, {}).decodable(), c.decodable) << c.dict;
  }
}

// ---------------------------------------------------------------------------
// New streams

TEST(StreamDataCreate, HoldsExactlyTheBytesWithTheDictionaryUnchanged) {
  // The /Length of 99 disagrees with the five bytes on purpose: create() must neither correct the
  // entry nor use it to size the data.
  const Dictionary d = dict("<< /Type /XObject /Length 99 >>");
  const Stream s = Stream::create(d, bytes_of("hello"));
  EXPECT_EQ(s.dict, d);
  EXPECT_EQ(s.data.start(), 0u);
  EXPECT_EQ(s.data.end(), 5u);
  // A fatal check, because the next line dereferences the buffer.
  ASSERT_NE(s.data.buffer(), nullptr);
  EXPECT_EQ(s.data.buffer()->size(), 5u);
  EXPECT_EQ(text_of(s.data.bytes()), "hello");

  // A flate stream decodes back to its bytes whatever filters it had.
  const Stream f =
      Stream::flate(dict("<< /Filter [/AHx /LZW] /DecodeParms [null << /Predictor 12 >>] >>"), plain(300));
  // This can hold only if flate() replaces the old /Filter and /DecodeParms. Left in place, they
  // would send the deflated data through hex and LZW decoding.
  EXPECT_EQ(f.decode_strict(), plain(300));
}

// ---------------------------------------------------------------------------
// Decoding entry points

TEST(StreamDataDecode, StreamWithoutFiltersHonoursTheLimit) {
  const Stream s = stream("<< >>", bytes_of("0123456789"));
  // The limit is inclusive: 10 admits exactly ten bytes. The two largest values check that limits
  // beyond 32 bits are neither truncated nor overflow.
  for (std::uint64_t limit : std::vector<std::uint64_t>{10, 11, 2 * kGiB, UINT64_MAX}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(message(s.decode(limit)), "ok: 0123456789");
    EXPECT_EQ(message(s.decode_first_filter(limit)), "ok: 0123456789");
    DecodeResult r = s.decode_budgeted(limit);
    EXPECT_EQ(r.result, bytes_of("0123456789"));
    EXPECT_EQ(r.produced, 10u);
  }
  EXPECT_EQ(message(s.decode_strict()), "ok: 0123456789");

  const std::string over = "stream data could not be decoded: decoded output exceeds the limit of 9 bytes";
  EXPECT_EQ(message(s.decode(9)), over);
  EXPECT_EQ(message(s.decode_first_filter(9)), over);
  for (const DecodeResult& r : {s.decode_budgeted(9), s.decode_budgeted_strict(9)}) {
    EXPECT_EQ(r.result, std::unexpected(filters::Error::limit_exceeded(9)));
    // Content over the limit is refused whole, so nothing counts as produced, even though nine of
    // the ten bytes would have fitted.
    EXPECT_EQ(r.produced, 0u);
  }

  // A range outside the buffer reads as empty.
  Stream outside = s;
  outside.data = SharedBytes(s.data.buffer(), 4, 2);
  // A limit of 0 still admits this stream, since empty output does not exceed it.
  EXPECT_EQ(message(outside.decode(0)), "ok: ");
}

TEST(StreamDataDecode, LimitAppliesToEveryStage) {
  // Hex of hex of 40 bytes: the first stage makes 80 bytes, the second 40.
  const Bytes content = plain(40);
  // The 40 bytes become 81 and then 163 in hex, as each pass adds its own end marker. The first
  // stage thus has to yield 81 bytes, more than the final result.
  const Stream s = stream("<< /Filter [/AHx /AHx] >>", hex_of(hex_of(content)));
  EXPECT_EQ(s.decode(81), content);
  // The final 40 bytes would fit in 79, so this failure shows that the output between the stages
  // is held to the limit too.
  EXPECT_EQ(message(s.decode(79)),
            "stream data could not be decoded: decoded output exceeds the limit of 79 bytes");
  EXPECT_EQ(s.decode_first_filter(81), hex_of(content));
  EXPECT_EQ(message(s.decode_first_filter(60)),
            "stream data could not be decoded: decoded output exceeds the limit of 60 bytes");

  // The callbacks hold all stages together to the limit: 80 + 41 bytes.
  DecodeResult whole = s.decode_budgeted(121);
  EXPECT_EQ(whole.result, content);
  EXPECT_EQ(whole.produced, 121u);  // the second stage also counts the '>'
  DecodeResult cut = s.decode_budgeted_strict(120);
  EXPECT_EQ(cut.result, std::unexpected(filters::Error::limit_exceeded(120)));
  // The 120 that was one too few for the sum of the stages is enough here, because decode()
  // measures each stage by itself.
  EXPECT_EQ(s.decode(120), content);
}

TEST(StreamDataDecode, LenientAndStrictModes) {
  const Stream s = stream("<< /Filter /FlateDecode >>", truncated_flate(4000));
  // The strict calls must all give this text. It names the filter that failed and the reason, so
  // the test also fixes the wording.
  const std::string corrupt =
      "stream data could not be decoded: FlateDecode: corrupt data: unexpected end of deflate data";

  auto lenient = s.decode(kGiB);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().fmt();
  const Bytes full = varied(4000);
  ASSERT_GT(lenient->size(), 0u);
  // This must stop the test when it fails: the std::equal below walks the whole of the lenient
  // result and would read past the end of full if that were longer.
  ASSERT_LT(lenient->size(), full.size());
  EXPECT_TRUE(std::equal(lenient->begin(), lenient->end(), full.begin()));

  EXPECT_EQ(message(s.decode_strict()), corrupt);
  // Decoding just the first filter is strict: it reports the cut instead of returning the prefix
  // that decode() keeps.
  EXPECT_EQ(message(s.decode_first_filter(kGiB)), corrupt);
  std::uint64_t counter = 1u << 20;
  // The counter is large enough for the work, so the budget does not interfere and the result must
  // equal the lenient one, prefix included.
  EXPECT_EQ(s.decode_with_budget(kGiB, counter), lenient);

  DecodeResult budgeted = s.decode_budgeted(kGiB);
  ASSERT_TRUE(budgeted.result.has_value());
  EXPECT_EQ(*budgeted.result, *lenient);
  EXPECT_GE(budgeted.produced, lenient->size());
  DecodeResult strict = s.decode_budgeted_strict(kGiB);
  ASSERT_FALSE(strict.result.has_value());
  EXPECT_EQ(strict.result.error(), filters::Error::corrupt("FlateDecode", "unexpected end of deflate data"));
  // A failed strict decode still reports the bytes it made before the error, which lets a budget
  // charge for work that gave no result.
  EXPECT_GT(strict.produced, 0u);
}

TEST(StreamDataDecode, FirstFilterOnlyDropsTheRest) {
  const Bytes inner = filters::flate::encode(plain(100));
  const Stream s = stream("<< /Filter [/AHx /FlateDecode] >>", hex_of(inner));
  EXPECT_EQ(s.decode(kGiB), plain(100));
  // Undoing the hex layer must return the zlib data byte for byte, not the 100 plain bytes inside
  // it.
  EXPECT_EQ(s.decode_first_filter(kGiB), inner);

  // Filters after the first are not checked either.
  const Stream image = stream("<< /Filter [/AHx /DCTDecode] >>", hex_of(bytes_of("jpeg")));
  // The full chain is refused for its second filter, although the first one could be decoded.
  EXPECT_EQ(message(image.decode(kGiB)), "stream data could not be decoded: unsupported filter: DCTDecode");
  EXPECT_EQ(message(image.decode_first_filter(kGiB)), "ok: jpeg");
}

TEST(StreamDataDecode, ChainsTheFiltersRefuse) {
  struct Case {
    std::string_view dict;
    std::string_view text;
  };
  // The first row has one filter more than the longest chain accepted, which is eight. In the last
  // row #20 is the PDF name escape for a space, so the message shows the name unescaped.
  const std::vector<Case> cases = {
      {"<< /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] >>",
       "unsupported filter: a chain of 9 filters"},
      {"<< /Filter [/FlateDecode /DCTDecode] >>", "unsupported filter: DCTDecode"},
      {"<< /Filter /JBIG2Decode >>", "unsupported filter: JBIG2Decode"},
      {"<< /Filter /Foo#20Bar >>", "unsupported filter: Foo Bar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    // The content is valid hex for one zero byte, so the refusal comes from the chain and not from
    // bad data.
    const Stream s = stream(c.dict, bytes_of("00>"));
    const std::string expected = fmt::format("stream data could not be decoded: {}", c.text);
    EXPECT_EQ(message(s.decode(kGiB)), expected);
    EXPECT_EQ(message(s.decode_strict()), expected);
    std::uint64_t counter = 1000;
    EXPECT_EQ(message(s.decode_with_budget(kGiB, counter)), expected);
    EXPECT_EQ(counter, 1000u);
    EXPECT_EQ(s.decode_budgeted(kGiB).result.error().display(), c.text);
  }
  // Eight filters are decoded.
  Bytes content = bytes_of("x");
  // Each pass turns n bytes into 2n + 1, so the single byte grows through 3, 7 and 15 to 511 after
  // eight passes.
  for (int i = 0; i < 8; ++i) content = hex_of(content);
  EXPECT_EQ(message(stream("<< /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] >>", content).decode(kGiB)),
            "ok: x");
}

TEST(StreamDataDecode, WithBudgetChargesTheWorkCounter) {
  const Bytes encoded = filters::flate::encode(plain(500));
  const Stream flate = stream("<< /Filter /FlateDecode >>", encoded);
  const Stream raw = stream("<< >>", plain(50));
  const std::string image_budget =
      "stream data could not be decoded: more image decoding than one operation may do";
  struct Case {
    const Stream* s;
    std::uint64_t limit;
    std::uint64_t counter;
    std::string expected;  // message(); "" for success
    std::uint64_t counter_after;
  };
  // A flate stream pays for its encoded input and for its output. With encoded.size() + 499 the
  // input is paid, 499 remain for 500 bytes, and the call fails with the counter at 0. Raw content
  // is paid for once: 100 - 50 leaves 50.
  const std::vector<Case> cases = {
      {&flate, kGiB, 10000, "", 10000 - encoded.size() - 500},
      {&flate, 2 * kGiB, 10000, "", 10000 - encoded.size() - 500},
      {&flate, kGiB, encoded.size() + 499, image_budget, 0},
      {&flate, kGiB, encoded.size() - 1, image_budget, 0},
      {&raw, kGiB, 100, "", 50},
      // Without filters the content is charged before the limit is applied.
      {&raw, 49, 100, "stream data could not be decoded: decoded output exceeds the limit of 49 bytes", 50},
      {&raw, kGiB, 49, image_budget, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes, limit {}, counter {}", c.s->data.size(), c.limit, c.counter));
    // The call lowers the counter through a reference, so each case works on its own copy.
    std::uint64_t counter = c.counter;
    auto result = c.s->decode_with_budget(c.limit, counter);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().fmt();
    } else {
      EXPECT_EQ(message(result), c.expected);
    }
    EXPECT_EQ(counter, c.counter_after);
  }
}

// ---------------------------------------------------------------------------
// Decoding under a caller's budget

TEST(StreamDataBudget, StartsFull) {
  StreamBudget budget(700);
  EXPECT_EQ(budget.limit, 700u);
  EXPECT_EQ(budget.remaining, 700u);
  EXPECT_TRUE(budget.keys.empty());
}

// A decoder that returns a fixed result and records the limit it was given.
struct FakeDecoder {
  // Aggregate that stands in for a decoder, which lets the table pair any result with any produced
  // count, including pairs a real stream would hardly give.
  DecodeResult answer;
  std::optional<std::uint64_t> called_with;

  Decoder callback() {
    // The lambda captures this, so the FakeDecoder has to outlive the Decoder it hands out. The
    // stream argument is ignored.
    return [this](const Stream&, std::uint64_t limit) {
      called_with = limit;
      return answer;
    };
  }
};

// The decoder is given the smaller of remaining and cap. Which of the two was smaller then decides
// what a limit error charges and which limit its message names.
TEST(StreamDataBudget, ChargesWhatTheDecoderReports) {
  using filters::Error;
  const Bytes decoded = bytes_of("decoded");
  struct Case {
    std::string name;
    std::uint64_t remaining;
    std::uint64_t cap;
    bool empty_stream;
    DecodeResult answer;
    std::optional<std::uint64_t> decoder_limit;  // nothing: not called
    std::string expected;                        // message()
    std::uint64_t remaining_after;
  };
  // Holds a placeholder and is filled in at run time, hence fmt::runtime, because rows expect
  // different limits: 1000 for the budget, 100 for the cap, 77 for the decoder's own.
  const std::string over = "stream data could not be decoded: decoded output exceeds the limit of {} bytes";
  const std::string corrupt = "stream data could not be decoded: FlateDecode: corrupt data: bad";
  // A limit error under the budget empties it, even with 0 produced, and names 1000. Under a cap
  // of 100 it charges the full cap, not the 30 produced: 600 - 100 = 500. Other results charge
  // what was produced and stop at 0, so 900 taken from 600 leaves 0.
  const std::vector<Case> cases = {
      {"spent budget refuses without decoding",
       0,
       kNoCap,
       false,
       {decoded, 7},
       std::nullopt,
       fmt::format(fmt::runtime(over), 1000),
       0},
      {"spent budget still decodes an empty stream", 0, kNoCap, true, {Bytes{}, 0}, 0, "ok: ", 0},
      {"success charges produced", 600, kNoCap, false, {decoded, 70}, 600, "ok: decoded", 530},
      {"success past remaining stops at 0", 600, kNoCap, false, {decoded, 900}, 600, "ok: decoded", 0},
      {"budget runs out: names the budget's limit",
       600,
       kNoCap,
       false,
       {std::unexpected(Error::limit_exceeded(600)), 600},
       600,
       fmt::format(fmt::runtime(over), 1000),
       0},
      {"other error charges produced",
       600,
       kNoCap,
       false,
       {std::unexpected(Error::corrupt("FlateDecode", "bad")), 40},
       600,
       corrupt,
       560},
      {"cap equal to remaining is the budget",
       600,
       600,
       false,
       {std::unexpected(Error::limit_exceeded(600)), 0},
       600,
       fmt::format(fmt::runtime(over), 1000),
       0},
      {"cap above remaining is the budget", 600, 900, false, {decoded, 10}, 600, "ok: decoded", 590},
      {"cap below remaining: success", 600, 100, false, {decoded, 60}, 100, "ok: decoded", 540},
      {"cap below remaining: cap hit charges the cap",
       600,
       100,
       false,
       {std::unexpected(Error::limit_exceeded(100)), 30},
       100,
       fmt::format(fmt::runtime(over), 100),
       500},
      {"cap below remaining: decoder's own limit is named",
       600,
       100,
       false,
       {std::unexpected(Error::limit_exceeded(77)), 0},
       100,
       fmt::format(fmt::runtime(over), 77),
       500},
      {"cap below remaining: other error",
       600,
       100,
       false,
       {std::unexpected(Error::corrupt("FlateDecode", "bad")), 900},
       100,
       corrupt,
       0},
      {"unsupported charges nothing",
       600,
       kNoCap,
       false,
       {std::unexpected(Error::unsupported("DCTDecode")), 0},
       600,
       "stream data could not be decoded: unsupported filter: DCTDecode",
       600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBudget budget(1000);
    // Set apart from the limit of 1000, so that a message naming the remaining amount instead of
    // the limit would be caught.
    budget.remaining = c.remaining;
    // A key placed here must survive the call; the size check at the end of the loop would show it
    // being cleared or another one added.
    budget.keys.insert(42);
    FakeDecoder fake{c.answer, std::nullopt};
    const Stream s = stream("<< >>", c.empty_stream ? Bytes{} : bytes_of("encoded"));
    EXPECT_EQ(message(stream_bytes(budget, s, c.cap, fake.callback())), c.expected);
    // An empty optional means the decoder was not called at all, which differs from a call with
    // limit 0, as an empty stream gets on a spent budget.
    EXPECT_EQ(fake.called_with, c.decoder_limit);
    EXPECT_EQ(budget.remaining, c.remaining_after);
    EXPECT_EQ(budget.limit, 1000u);
    EXPECT_EQ(budget.keys.size(), 1u);
  }
}

TEST(StreamDataBudget, DecodesRealStreamsAcrossCalls) {
  // The member functions fit Decoder as they are: the stream argument becomes the object they are
  // called on, and the limit their parameter.
  const Decoder lenient = &Stream::decode_budgeted;
  const Decoder strict = &Stream::decode_budgeted_strict;
  const Stream fifty = Stream::flate(Dictionary(), plain(50));

  // Limit 100 with 30 left: the stream inflates to 50, the message names 100.
  StreamBudget low(100);
  // The decoder gets 30 as its limit and reports that number, but the caller must see the budget's
  // own 100.
  low.remaining = 30;
  EXPECT_EQ(message(stream_bytes(low, fifty, kNoCap, lenient)),
            "stream data could not be decoded: decoded output exceeds the limit of 100 bytes");
  EXPECT_EQ(low.remaining, 0u);

  // Two streams through one budget, then a refusal without decoding.
  StreamBudget budget(120);
  EXPECT_EQ(stream_bytes(budget, fifty, kNoCap, lenient), plain(50));
  EXPECT_EQ(budget.remaining, 70u);
  EXPECT_EQ(stream_bytes(budget, fifty, kNoCap, strict), plain(50));
  EXPECT_EQ(budget.remaining, 20u);
  // The cap of 10 lies below the 20 left, so the message names the cap and just 10 are charged.
  // That leaves exactly enough for the ten raw bytes that follow.
  EXPECT_EQ(message(stream_bytes(budget, fifty, 10, lenient)),
            "stream data could not be decoded: decoded output exceeds the limit of 10 bytes");
  EXPECT_EQ(budget.remaining, 10u);
  const Stream raw = stream("<< >>", bytes_of("0123456789"));
  EXPECT_EQ(message(stream_bytes(budget, raw, kNoCap, lenient)), "ok: 0123456789");
  EXPECT_EQ(budget.remaining, 0u);
  EXPECT_EQ(message(stream_bytes(budget, fifty, kNoCap, lenient)),
            "stream data could not be decoded: decoded output exceeds the limit of 120 bytes");
  // A spent budget still admits an empty stream, since it costs nothing.
  EXPECT_EQ(message(stream_bytes(budget, stream("<< >>", {}), kNoCap, strict)), "ok: ");
  EXPECT_EQ(budget.remaining, 0u);

  // Corrupt data: lenient keeps what inflated, strict reports it; both charge.
  const Stream cut = stream("<< /Filter /FlateDecode >>", truncated_flate(4000));
  StreamBudget wide(1u << 20);
  auto partial = stream_bytes(wide, cut, kNoCap, lenient);
  ASSERT_TRUE(partial.has_value());
  ASSERT_GT(partial->size(), 0u);
  // The partial result is charged at exactly its own size, not at the 4000 bytes the whole stream
  // would have given.
  EXPECT_EQ(wide.remaining, (1u << 20) - partial->size());
  const std::uint64_t before = wide.remaining;
  EXPECT_EQ(message(stream_bytes(wide, cut, kNoCap, strict)),
            "stream data could not be decoded: FlateDecode: corrupt data: unexpected end of deflate data");
  // Compared with the balance after the lenient call, so the drop can come only from the strict
  // decode that failed.
  EXPECT_LT(wide.remaining, before);
}

}  // namespace
}  // namespace vexa::cos
