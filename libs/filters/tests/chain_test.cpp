// Filter names, chains, the decoding entry points and encoding dispatch.
#include <gtest/gtest.h>

#include "filters/ascii85.hpp"
#include "filters/asciihex.hpp"
#include "filters/filter.hpp"
#include "filters/flate.hpp"
#include "filters/lzw.hpp"
#include "filters/runlength.hpp"
#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::text;
using Chain = std::vector<Filter>;

// An Other kind has a name of its own, so the kind is taken by value and moved into the Filter. A
// bare tag such as FilterKind::DCTDecode converts to a FilterKind on the way in.
Filter make(FilterKind kind, DecodeParams params = {}) { return Filter{std::move(kind), params}; }

// Run-length data that decodes to `count` (1 to 128) bytes 'x', padded with
// ignored bytes after the end-of-data byte to `size` bytes.
Bytes repeat_run(std::size_t count, std::size_t size) {
  // A length byte n above 128 repeats the next byte 257 - n times, so a count of 50 is written as
  // 207 and a count of 128 as 129. A count of 1 gives 256, which the cast wraps to 0; that
  // announces one literal byte, so the output is still a single 'x'. A count of 129 would give
  // 128, the end-of-data byte itself.
  Bytes data = {static_cast<std::uint8_t>(257 - count), 'x', 128};
  // The size must be at least 3, or the resize would cut off the end-of-data byte. Padding lets a
  // test set the size of the encoded input independently of the size it decodes to.
  data.resize(size, 'j');
  return data;
}

TEST(FilterName, RecognisesFullAndShortNames) {
  struct Case {
    std::string_view name;
    FilterKind expected;
  };
  // In the UTF-8 rows, E2 82 is a three-byte character cut short and becomes one replacement. C0
  // can never begin a character and 80 cannot stand alone, so C0 80 becomes two. ED A0 80 would
  // spell a surrogate, which is already invalid at its second byte, so its three bytes are
  // replaced one by one.
  const Case cases[] = {
      {"FlateDecode", FilterKind::FlateDecode},
      {"/Fl", FilterKind::FlateDecode},
      {"LZWDecode", FilterKind::LZWDecode},
      {"/LZW", FilterKind::LZWDecode},
      {"/ASCIIHexDecode", FilterKind::ASCIIHexDecode},
      {"AHx", FilterKind::ASCIIHexDecode},
      {"/AHx", FilterKind::ASCIIHexDecode},
      {"ASCII85Decode", FilterKind::ASCII85Decode},
      {"A85", FilterKind::ASCII85Decode},
      {"RunLengthDecode", FilterKind::RunLengthDecode},
      {"RL", FilterKind::RunLengthDecode},
      {"DCTDecode", FilterKind::DCTDecode},
      {"DCT", FilterKind::DCTDecode},
      {"/JPXDecode", FilterKind::JPXDecode},
      {"JBIG2Decode", FilterKind::JBIG2Decode},
      {"CCITTFaxDecode", FilterKind::CCITTFaxDecode},
      {"CCF", FilterKind::CCITTFaxDecode},
      {"Crypt", FilterKind::Crypt},
      // Case-sensitive, one "/" dropped, anything else is Other.
      {"ahx", FilterKind::make_other("ahx")},
      {"/flatedecode", FilterKind::make_other("flatedecode")},
      {"/Foo", FilterKind::make_other("Foo")},
      {"//Fl", FilterKind::make_other("/Fl")},
      {"JPX", FilterKind::make_other("JPX")},
      {"/", FilterKind::make_other("")},
      {"", FilterKind::make_other("")},
      // Invalid UTF-8: one U+FFFD per maximal bad sequence.
      {"/F\xffo", FilterKind::make_other("F\xEF\xBF\xBDo")},
      {"\xE2\x82", FilterKind::make_other("\xEF\xBF\xBD")},
      {"\xE2\x82\xAC\xC0\x80", FilterKind::make_other("\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"\xED\xA0\x80", FilterKind::make_other("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::from_name(c.name), c.expected) << c.name;
  }
  // The overload for raw bytes must agree with the one for text. The temporary from bytes() lives
  // until the call has returned, so the span stays valid.
  EXPECT_EQ(Filter::from_name(std::span<const std::uint8_t>(bytes("/RL"))),
            FilterKind(FilterKind::RunLengthDecode));
  EXPECT_EQ(FilterKind(FilterKind::CCITTFaxDecode).name(), "CCITTFaxDecode");
  EXPECT_EQ(FilterKind::make_other("Foo").name(), "Foo");
}

TEST(FilterError, DisplaysItsText) {
  EXPECT_EQ(Error::limit_exceeded(42).display(), "decoded output exceeds the limit of 42 bytes");
  EXPECT_EQ(Error::unsupported("a chain of 9 filters").display(), "unsupported filter: a chain of 9 filters");
  EXPECT_EQ(Error::image_budget().display(), "more image decoding than one operation may do");
  EXPECT_EQ(Error::corrupt("FlateDecode", "unexpected end of deflate data").display(),
            "FlateDecode: corrupt data: unexpected end of deflate data");
  // Formatting an error through fmt must give the same text as display(), with the digits of the
  // limit ungrouped.
  EXPECT_EQ(fmt::format("[{}]", Error::limit_exceeded(1073741824)),
            "[decoded output exceeds the limit of 1073741824 bytes]");
}

TEST(CheckChain, AcceptsUpToEightGeneralFilters) {
  EXPECT_TRUE(check_chain({}).has_value());
  EXPECT_TRUE(check_chain(Chain(8, make(FilterKind::ASCIIHexDecode))).has_value());

  const Chain nine(9, make(FilterKind::ASCIIHexDecode));
  EXPECT_EQ(check_chain(nine).error(), Error::unsupported("a chain of 9 filters"));
  // Refused before any decoding: nothing produced.
  DecodeOutcome outcome = decode(nine, bytes("41"), 100, false, 0, false);
  EXPECT_EQ(outcome.result.error().display(), "unsupported filter: a chain of 9 filters");
  EXPECT_EQ(outcome.produced, 0u);
  // The call is lenient, yet the outcome is an error without damage: lenient mode tolerates bad
  // data, not a chain that is refused.
  EXPECT_FALSE(outcome.damaged);

  // Flate never runs on data that would fail as Flate: the image filter is
  // refused first.
  const Chain with_image = {make(FilterKind::FlateDecode), make(FilterKind::DCTDecode)};
  // Lenient mode makes this check telling: had Flate run on this text, damaged would have been
  // set.
  outcome = decode(with_image, bytes("not deflate"), 100, false, 0, false);
  EXPECT_EQ(outcome.result.error(), Error::unsupported("DCTDecode"));
  EXPECT_EQ(outcome.produced, 0u);
  EXPECT_FALSE(outcome.damaged);

  const Chain other = {make(FilterKind::ASCIIHexDecode), make(Filter::from_name("/Foo"))};
  // The error carries the name as from_name stored it, without the leading slash.
  EXPECT_EQ(decode_strict(other, bytes("41"), 100).error(), Error::unsupported("Foo"));
  for (auto tag :
       {FilterKind::JPXDecode, FilterKind::JBIG2Decode, FilterKind::CCITTFaxDecode, FilterKind::Crypt}) {
    EXPECT_EQ(check_chain(Chain{make(tag)}).error(), Error::unsupported(std::string(FilterKind(tag).name())));
  }
}

TEST(Decode, RunsEveryGeneralFilterInChainOrder) {
  // Encode in reverse order, then decode the chain of eight.
  const Bytes original = testing::sample_data(20000);
  // Five general filters, three of them used twice, fill the chain to the maximum of eight.
  const Chain chain = {
      make(FilterKind::ASCIIHexDecode), make(FilterKind::ASCII85Decode),   make(FilterKind::RunLengthDecode),
      make(FilterKind::FlateDecode),    make(FilterKind::LZWDecode),       make(FilterKind::ASCIIHexDecode),
      make(FilterKind::ASCII85Decode),  make(FilterKind::RunLengthDecode),
  };
  Bytes data = original;
  // Decoding starts with the first filter of the chain, so that filter's encoding must be the
  // outermost layer and is applied last.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    data = encode(it->kind, it->params, data).value();
  }
  // The limit holds for each stage by itself, so it must cover the largest intermediate form and
  // not just the 20000 bytes of the final result.
  DecodeOutcome outcome = decode(chain, data, 1 << 20, false, 0, true);
  ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().display();
  EXPECT_EQ(*outcome.result, original);
  EXPECT_FALSE(outcome.damaged);
  EXPECT_GT(outcome.produced, original.size());  // summed over the stages
  EXPECT_EQ(decode_strict(chain, data, 1 << 20).value(), original);
}

TEST(Decode, AnEmptyChainCopiesTheDataWithoutApplyingTheLimit) {
  const Bytes data = bytes("raw bytes");
  // Nine bytes pass a limit of 3 because no stage runs, which is also why produced stays 0.
  // decode_with_budget differs here: it does hold an empty chain to its limit.
  DecodeOutcome outcome = decode({}, data, 3, false, 0, true);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, data);
  EXPECT_EQ(outcome.produced, 0u);
}

TEST(Decode, AppliesTheLimitToEveryStageInBothModes) {
  const Chain chain = {make(FilterKind::ASCIIHexDecode), make(FilterKind::RunLengthDecode)};
  const Bytes data = asciihex::encode(repeat_run(100, 3));  // 3 bytes, then 100
  for (const bool strict : {true, false}) {
    DecodeOutcome exact = decode(chain, data, 100, false, 0, strict);
    ASSERT_TRUE(exact.result.has_value());
    EXPECT_EQ(exact.result->size(), 100u);
    // The total of 3 + 100 is above the limit of 100 and still passes, because outside budget mode
    // the stages are not added up against it.
    EXPECT_EQ(exact.produced, 103u);

    DecodeOutcome over = decode(chain, data, 99, false, 0, strict);
    ASSERT_FALSE(over.result.has_value());
    EXPECT_EQ(over.result.error().display(), "decoded output exceeds the limit of 99 bytes");
    EXPECT_EQ(over.produced, 3u);  // the failing stage adds nothing
    // Exceeding the limit is no damage: lenient mode fails as strict mode does and hands on no
    // partial output.
    EXPECT_FALSE(over.damaged);
  }
}

TEST(Decode, BudgetModeSharesTheBudgetAcrossStages) {
  // The first stage produces 60 bytes; of a budget of 100, 40 remain.
  const Chain chain = {make(FilterKind::ASCIIHexDecode), make(FilterKind::RunLengthDecode)};
  // The hex stage yields the 60 padded bytes and the run-length stage 40 more, which uses up the
  // budget of 100 exactly.
  DecodeOutcome fits = decode(chain, asciihex::encode(repeat_run(40, 60)), 1000, true, 100, true);
  ASSERT_TRUE(fits.result.has_value());
  EXPECT_EQ(fits.result->size(), 40u);
  EXPECT_EQ(fits.produced, 100u);

  // One byte more, 41 against the remaining 40, fails even though both stages are far below the
  // limit of 1000.
  DecodeOutcome over = decode(chain, asciihex::encode(repeat_run(41, 60)), 1000, true, 100, false);
  ASSERT_FALSE(over.result.has_value());
  EXPECT_EQ(over.result.error(), Error::limit_exceeded(1000));  // the caller's limit, not 40
  EXPECT_EQ(over.produced, 60u);

  // Without budget mode the same chain passes.
  EXPECT_TRUE(
      decode(chain, asciihex::encode(repeat_run(41, 60)), 1000, false, 100, false).result.has_value());
}

TEST(Decode, LenientModeHandsOnPartialOutput) {
  const Bytes original = testing::sample_data(100000);
  const Bytes packed = flate::encode(original);
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  const Chain flate_chain = {make(FilterKind::FlateDecode)};

  DecodeOutcome lenient = decode(flate_chain, cut, 1 << 20, false, 0, false);
  ASSERT_TRUE(lenient.result.has_value());
  EXPECT_TRUE(lenient.damaged);
  ASSERT_FALSE(lenient.result->empty());
  // The output must be a prefix of the original, so the comparison covers just the bytes that were
  // recovered.
  EXPECT_TRUE(std::equal(lenient.result->begin(), lenient.result->end(), original.begin()));
  EXPECT_EQ(lenient.produced, lenient.result->size());

  DecodeOutcome strict = decode(flate_chain, cut, 1 << 20, false, 0, true);
  ASSERT_FALSE(strict.result.has_value());
  EXPECT_EQ(strict.result.error(), Error::corrupt("FlateDecode", "unexpected end of deflate data"));
  // A strict failure still reports the work done before the error, the same amount that lenient
  // mode hands back.
  EXPECT_EQ(strict.produced, lenient.produced);
  EXPECT_EQ(decode_strict(flate_chain, cut, 1 << 20).error().filter(), "FlateDecode");

  // The second stage still runs on the first stage's partial output.
  Bytes hex = asciihex::encode(runlength::encode(bytes("hello hello")));
  hex.pop_back();  // drop ">"
  // The bad character stands after all the hex digits, so the first stage recovers its whole
  // output before it fails and the second stage can decode the full text.
  hex.push_back('g');
  const Chain two = {make(FilterKind::ASCIIHexDecode), make(FilterKind::RunLengthDecode)};
  DecodeOutcome chained = decode(two, hex, 100, false, 0, false);
  ASSERT_TRUE(chained.result.has_value());
  EXPECT_EQ(text(*chained.result), "hello hello");
  EXPECT_TRUE(chained.damaged);
  // Strict mode ends at the first damaged stage, so the error names the hex filter.
  EXPECT_EQ(decode(two, hex, 100, false, 0, true).result.error().filter(), "ASCIIHexDecode");
}

TEST(Decode, UndoesPredictorsAfterFlateAndLzw) {
  DecodeParams png;
  png.predictor = 15;
  png.colors = 3;
  png.columns = 40;
  DecodeParams tiff = png;
  tiff.predictor = 2;
  tiff.bits_per_component = 4;
  // With PDF's default of 8 bits, 3 colours by 40 columns make PNG rows of 120 bytes; the TIFF
  // case at 4 bits has rows of 60. The 6017 bytes leave an incomplete last row of 17 in both,
  // which has to survive the round trip.
  const Bytes image = testing::sample_data(120 * 50 + 17);
  // FilterKind is spelled out so that the list holds kinds rather than bare tags and the loop can
  // bind to them by reference.
  for (const FilterKind& kind : {FilterKind(FilterKind::FlateDecode), FilterKind(FilterKind::LZWDecode)}) {
    for (const DecodeParams& params : {png, tiff}) {
      const Bytes encoded = encode(kind, params, image).value();
      EXPECT_EQ(decode_strict(Chain{make(kind, params)}, encoded, 1 << 20).value(), image);
    }
  }

  // A bad predictor: strict fails naming the filter, lenient yields nothing.
  DecodeParams bad;
  bad.predictor = 7;
  const Bytes packed = flate::encode(bytes("some data"));
  const Chain chain = {make(FilterKind::FlateDecode, bad)};
  // When decoding, a bad predictor counts as corrupt data; encode reports the same value as
  // unsupported.
  EXPECT_EQ(decode_strict(chain, packed, 100).error(), Error::corrupt("FlateDecode", "invalid Predictor 7"));
  DecodeOutcome lenient = decode(chain, packed, 100, false, 0, false);
  ASSERT_TRUE(lenient.result.has_value());
  EXPECT_TRUE(lenient.result->empty());
  EXPECT_TRUE(lenient.damaged);
  EXPECT_EQ(lenient.produced, 9u);  // counted before the predictor step
  const Chain lzw_chain = {make(FilterKind::LZWDecode, bad)};
  EXPECT_EQ(decode_strict(lzw_chain, lzw::encode(bytes("x"), true), 100).error().filter(), "LZWDecode");

  // The predictor also runs on the partial output of a damaged stage.
  const Bytes rows = encode(FilterKind::FlateDecode, png, image).value();
  const Bytes cut(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2));
  DecodeOutcome partial = decode(Chain{make(FilterKind::FlateDecode, png)}, cut, 1 << 20, false, 0, false);
  ASSERT_TRUE(partial.result.has_value());
  EXPECT_TRUE(partial.damaged);
  ASSERT_FALSE(partial.result->empty());
  // Comparing with the image, not with the predicted rows, shows that the predictor was undone on
  // what Flate recovered.
  EXPECT_TRUE(std::equal(partial.result->begin(), partial.result->end(), image.begin()));
}

TEST(DecodeWithBudget, ChargesInputAndOutput) {
  const Chain chain = {make(FilterKind::RunLengthDecode)};
  // 10 bytes of input producing 50: 100 - 10 - 50 leaves 40.
  std::uint64_t counter = 100;
  // The counter is passed by reference and charged by the call, so it is set anew before each case
  // that needs a known start.
  auto ok = decode_with_budget(chain, repeat_run(50, 10), 1000, counter, true);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 50u);
  EXPECT_EQ(counter, 40u);

  // The input alone is more than what is left.
  counter = 10;
  // Eleven bytes of input against 10 left: the call is refused and the counter drops to 0 instead
  // of wrapping below it.
  EXPECT_EQ(decode_with_budget(chain, repeat_run(5, 11), 1000, counter, true).error(), Error::image_budget());
  EXPECT_EQ(counter, 0u);

  // The output passes what is left of the budget before the limit.
  counter = 53;
  // After 3 bytes of input 50 remain, less than the limit of 100, so the 51st output byte breaks
  // the budget and the error is the budget's.
  EXPECT_EQ(decode_with_budget(chain, repeat_run(51, 3), 100, counter, true).error(), Error::image_budget());
  EXPECT_EQ(counter, 0u);

  // The limit is the tighter bound: charged the input and the limit.
  counter = 10000;
  // Here 9997 remain after the input, so the limit of 100 is reached first and the error is the
  // limit's. The counter ends at 9897.
  EXPECT_EQ(decode_with_budget(chain, repeat_run(128, 3), 100, counter, true).error(),
            Error::limit_exceeded(100));
  EXPECT_EQ(counter, 10000u - 3 - 100);

  // Corrupt data: strict returns the error, lenient the partial output;
  // both are charged what was produced.
  const Chain hex = {make(FilterKind::ASCIIHexDecode)};
  counter = 1000;
  EXPECT_EQ(decode_with_budget(hex, bytes("4142g"), 100, counter, true).error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(counter, 1000u - 5 - 2);
  counter = 1000;
  EXPECT_EQ(text(decode_with_budget(hex, bytes("4142g"), 100, counter, false).value()), "AB");
  EXPECT_EQ(counter, 1000u - 5 - 2);
}

TEST(DecodeWithBudget, ChecksTheChainFirstAndLimitsAnEmptyChain) {
  std::uint64_t counter = 5;
  const Chain bad = {make(FilterKind::JBIG2Decode)};
  // The 10 bytes of input would already overrun the counter of 5, so getting the unsupported error
  // proves that the chain is checked before anything is charged.
  EXPECT_EQ(decode_with_budget(bad, bytes("0123456789"), 100, counter, true).error(),
            Error::unsupported("JBIG2Decode"));
  EXPECT_EQ(counter, 5u);  // untouched

  counter = 100;
  // The 10 input bytes are charged even though the limit then refuses them.
  EXPECT_EQ(decode_with_budget({}, bytes("0123456789"), 9, counter, true).error(), Error::limit_exceeded(9));
  EXPECT_EQ(counter, 90u);
  // A copy through an empty chain costs its input alone: 90 - 10 leaves 80, with no charge for
  // output.
  EXPECT_EQ(text(decode_with_budget({}, bytes("0123456789"), 10, counter, true).value()), "0123456789");
  EXPECT_EQ(counter, 80u);
}

TEST(Encode, DispatchesByKind) {
  const Bytes data = testing::sample_data(3000);
  for (auto tag : {FilterKind::FlateDecode, FilterKind::LZWDecode, FilterKind::ASCIIHexDecode,
                   FilterKind::ASCII85Decode, FilterKind::RunLengthDecode}) {
    const Bytes encoded = encode(tag, {}, data).value();
    // The limit is exactly the size of the data, so a decoder that produced even one byte too many
    // would fail.
    EXPECT_EQ(decode_strict(Chain{make(tag)}, encoded, data.size()).value(), data) << FilterKind(tag).name();
  }
  // ASCII85 shortens four zero bytes to "z", and "~>" marks the end of the data.
  EXPECT_EQ(encode(FilterKind::ASCII85Decode, {}, Bytes(4, 0)).value(), bytes("z~>"));

  EXPECT_EQ(encode(FilterKind::JBIG2Decode, {}, data).error().display(),
            "unsupported filter: encoding with JBIG2Decode");
  EXPECT_EQ(encode(FilterKind::make_other("Foo"), {}, data).error(), Error::unsupported("encoding with Foo"));
  DecodeParams bad;
  bad.predictor = 7;
  EXPECT_EQ(encode(FilterKind::FlateDecode, bad, data).error(), Error::unsupported("Predictor 7"));
  // With a PNG predictor in place of the bad 7, the refusal has to come from the Colors value.
  bad.predictor = 12;
  bad.colors = 0;
  EXPECT_EQ(encode(FilterKind::LZWDecode, bad, data).error().display(),
            "unsupported filter: invalid Colors 0");
  // The text filters ignore the params.
  EXPECT_TRUE(encode(FilterKind::RunLengthDecode, bad, data).has_value());
}

}  // namespace
}  // namespace vexa::filters
