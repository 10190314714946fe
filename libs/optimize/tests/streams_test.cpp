/*
 * Exercises the passes that rewrite how streams are stored: LZW to Flate, unencoded data to Flate,
 * a leading ASCII stage stripped, and Flate data stored again at a stronger level or under a row
 * predictor. The document-level tests put a stream into an in-memory document, run a pass over it,
 * then fetch the object again, because a pass may replace it. A rewrite is checked from two sides:
 * the dictionary, compared as written text, and the decoded bytes, which must equal the data the
 * test began with. Refusals are checked through an unchanged object or size, a count of zero or an
 * empty result. Many tests are tables of cases whose name is printed on failure.
 */
#include "optimize/streams.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filters/filter.hpp"
#include "filters/flate.hpp"
#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using filters::DecodeParams;
using filters::FilterKind;
using testing::objects::dict_of;
using testing::objects::written;

// Object number shared by with_stream and stream_of. One later test spells it out as "5 0 R" in
// its catalog text, so a change here has to be made there too.
constexpr std::uint32_t kStream = 5;

// Takes a view with a length, so a std::string holding zero bytes is copied whole.
cos::Bytes bytes_of(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

// Rows of five bytes that repeat with small changes: compressible, and
// meaningful under a row predictor.
cos::Bytes rows(std::size_t count) {
  cos::Bytes out;
  for (std::size_t r = 0; r < count; ++r) {
    // A byte is 3 more than the one above it: row 0 is 0 7 14 21 28 and row 1 is 3 10 17 24 31.
    // Under an Up predictor with 5 columns the rows after the first therefore become runs of 3.
    // Values wrap at 256 through the cast.
    for (std::size_t c = 0; c < 5; ++c) out.push_back(static_cast<std::uint8_t>(r * 3 + c * 7));
  }
  return out;
}

// The function returns a value, so it cannot use ASSERT. A failed encode is recorded as a test
// failure and yields empty bytes, and the caller runs on. The error is read only when the
// expectation fails, since gtest evaluates a streamed message only then.
cos::Bytes encoded(FilterKind kind, cos::BytesView data, DecodeParams params = {}) {
  auto out = filters::encode(kind, params, data);
  EXPECT_TRUE(out) << out.error().display();
  return out ? *out : cos::Bytes{};
}

// Sets the three fields the tests vary; the others keep the defaults of DecodeParams. Early change
// concerns LZW alone, so callers that encode with Flate pass 1, the PDF default.
DecodeParams predictor_params(std::int64_t predictor, std::int64_t columns, std::int64_t early_change) {
  DecodeParams p;
  p.predictor = predictor;
  p.columns = columns;
  p.early_change = early_change;
  return p;
}

// A document whose object 5 (at `generation`) is a stream of `dict` over `data`.
// The catalog refers to it, so that it is written by a save.
cos::Document with_stream(std::string_view dict, cos::Bytes data, std::uint16_t generation = 0) {
  // The generation in the catalog's reference must be the one given to set_object below, or the
  // reference would point at an object that does not exist.
  cos::Document doc = testing::objects::document(
      {{1, fmt::format("<< /Type /Catalog /Data {} {} R >>", kStream, generation)}});
  doc.set_object(kStream, generation,
                 cos::Object::stream(cos::Stream::create(dict_of(dict), std::move(data))));
  return doc;
}

// The result refers into the object that hold keeps alive, so hold must outlive the use of the
// reference and must not be reused for another object meanwhile.
const cos::Stream& stream_of(const cos::Document& doc, cos::ObjectPtr& hold, std::uint16_t generation = 0) {
  hold = doc.get_object(kStream, generation);
  // Static, so that the returned reference stays valid. When the object is not a stream, the
  // checks that follow fail on an empty dictionary or empty data instead of reading through a null
  // pointer.
  static const cos::Stream empty;
  return hold->as_stream() ? *hold->as_stream() : empty;
}

// Progress callback that lets a pass run to its end; returning false cancels it.
bool always(const Progress&) { return true; }

// Runs the pass with the document's own budget and a fresh report, so the counts returned belong
// to this one call.
Report run_lzw(cos::Document& doc) {
  Report report;
  WorkBudget budget = doc.decode_budget();
  EXPECT_TRUE(reencode_lzw_streams(doc, always, budget, report));
  return report;
}

// The data are encoded from the inside out: predictor and LZW first, then ASCII85 around them.
// Decoding follows the /Filter array from left to right, so both stages lie up to and including
// the last LZW stage and a single Flate stage takes their place.
TEST(LzwReencoding, ReplacesTheLzwStageAndWhatCameBeforeByFlate) {
  const cos::Bytes data = rows(40);
  const cos::Bytes lzw = encoded(FilterKind::LZWDecode, data, predictor_params(12, 5, 0));
  cos::Document doc = with_stream(
      "<< /Length 99 /Filter [/ASCII85Decode /LZWDecode] "
      "/DecodeParms [null << /Predictor 12 /Columns 5 /EarlyChange 0 >>] >>",
      encoded(FilterKind::ASCII85Decode, lzw), 2);

  EXPECT_EQ(run_lzw(doc).lzw_streams, 1u);
  cos::ObjectPtr hold;
  const cos::Stream& out = stream_of(doc, hold, 2);
  EXPECT_EQ(written(out.dict.get("Filter")), "/FlateDecode");
  // /EarlyChange has no meaning for Flate and goes. The predictor entries stay, so what the Flate
  // stage yields must still be the predicted rows, or the decoded data below would differ.
  EXPECT_EQ(written(out.dict.get("DecodeParms")), "<</Predictor 12/Columns 5>>");
  // The old /Length described the ASCII85 data and would be wrong for the new bytes.
  EXPECT_FALSE(out.dict.contains("Length"));
  auto decoded = out.decode_strict();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, data);
}

TEST(LzwReencoding, KeepsTheStagesAfterTheLastLzwStage) {
  struct Case {
    const char* name;
    std::string filter;
    std::string parms;  // entries of the dictionary after /Filter
    std::string want_filter;
    std::string want_parms;
  };
  // The data inside the LZW stage stand for what the later stages read;
  // long enough for Flate to store them smaller.
  std::string inner = "\xFF\xD8";
  for (int i = 0; i < 20; ++i) inner += " not really a JPEG, but left exactly as it is";
  inner += "\xFF\xD9";
  const Case cases[] = {
      {"image filter after", "[/LZWDecode /DCTDecode]", "", "[/FlateDecode /DCTDecode]", "<none>"},
      {"later parameters kept", "[/LZW /DCTDecode]", "/DecodeParms [null << /ColorTransform 0 >>]",
       "[/FlateDecode /DCTDecode]", "[null <</ColorTransform 0>>]"},
      {"all null parameters dropped", "[/LZWDecode /DCTDecode]", "/DecodeParms [<< /EarlyChange 1 >> null]",
       "[/FlateDecode /DCTDecode]", "<none>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_stream("<< /Filter " + c.filter + " " + c.parms + " >>",
                                    encoded(FilterKind::LZWDecode, bytes_of(inner)));
    EXPECT_EQ(run_lzw(doc).lzw_streams, 1u) << c.name;
    cos::ObjectPtr hold;
    const cos::Stream& out = stream_of(doc, hold);
    EXPECT_EQ(written(out.dict.get("Filter")), c.want_filter) << c.name;
    EXPECT_EQ(written(out.dict.get("DecodeParms")), c.want_parms) << c.name;
    // Just the Flate stage is undone. The bytes inside are no real JPEG, so a decode of the whole
    // chain could not serve as the check.
    auto first = out.decode_first_filter(1 << 20);
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(*first, bytes_of(inner)) << c.name;
  }
}

// Replacing the first LZW stage alone would leave an LZW stage behind, so the cut is made after
// the last one. The count is one per stream, not one per stage.
TEST(LzwReencoding, DecodesAwayEverythingUpToTheLastOfTwoLzwStages) {
  const cos::Bytes data = rows(30);
  const cos::Bytes twice = encoded(FilterKind::LZWDecode, encoded(FilterKind::LZWDecode, data));
  cos::Document doc = with_stream("<< /Filter [/LZW /LZWDecode] >>", twice);
  EXPECT_EQ(run_lzw(doc).lzw_streams, 1u);
  cos::ObjectPtr hold;
  const cos::Stream& out = stream_of(doc, hold);
  EXPECT_EQ(written(out.dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(out.decode_strict().value_or(cos::Bytes{}), data);
}

// A stream that Flate would store larger stays LZW.
TEST(LzwReencoding, KeepsAStreamThatFlateWouldStoreLarger) {
  const cos::Bytes data = bytes_of("BT /F1 12 Tf (a) Tj ET");
  const cos::Bytes lzw = encoded(FilterKind::LZWDecode, data);
  const cos::Stream as_lzw = cos::Stream::create(dict_of("<< /Filter /LZWDecode >>"), lzw);
  const cos::Stream as_flate = cos::Stream::flate(dict_of("<< >>"), data);
  // Checks the premise first: for these 22 bytes Flate must not come out smaller, dictionary
  // included. If an encoder change broke that, the test would stop here instead of blaming the
  // pass. Equal sizes count as no gain.
  ASSERT_GE(*stored_size(as_flate), *stored_size(as_lzw));
  cos::Document doc = with_stream("<< /Filter /LZWDecode >>", lzw);
  EXPECT_EQ(run_lzw(doc).lzw_streams, 0u);
  cos::ObjectPtr hold;
  EXPECT_EQ(written(stream_of(doc, hold).dict.get("Filter")), "/LZWDecode");
}

// The pass must report nothing converted and leave an object equal to the one before. Except in
// the last case the data are valid LZW, so the dictionary by itself has to cause the refusal.
TEST(LzwReencoding, LeavesStreamsItCannotConvertSafely) {
  const cos::Bytes lzw = encoded(FilterKind::LZWDecode, rows(20));
  cos::Bytes damaged = lzw;
  // Half of the codes are cut away and two bytes of ones follow, so the data no longer decode
  // cleanly to the end.
  damaged.resize(damaged.size() / 2);
  damaged.push_back(0xFF);
  damaged.push_back(0xFF);
  struct Case {
    const char* name;
    std::string dict;
    cos::Bytes data;
  };
  // Object 9, used as a reference in two cases, is not in the document. One dictionary beside two
  // filters does not tell which stage it belongs to, and an array of two parameters beside one
  // filter does not match it either. Object and cross-reference streams are part of the file's
  // structure, and /F places the data outside the file.
  const Case cases[] = {
      {"parameters by reference", "<< /Filter /LZWDecode /DecodeParms 9 0 R >>", lzw},
      {"a name among the parameters", "<< /Filter /LZWDecode /DecodeParms << /Type /X /EarlyChange 1 >> >>",
       lzw},
      {"one dictionary for two stages",
       "<< /Filter [/LZWDecode /DCTDecode] /DecodeParms << /EarlyChange 1 >> >>", lzw},
      {"parameter array of the wrong length", "<< /Filter /LZWDecode /DecodeParms [null null] >>", lzw},
      {"external data", "<< /Filter /LZWDecode /F (data.bin) >>", lzw},
      {"object stream", "<< /Type /ObjStm /Filter /LZWDecode /N 0 /First 0 >>", lzw},
      {"cross-reference stream", "<< /Type /XRef /Filter /LZWDecode >>", lzw},
      {"encrypted stage", "<< /Filter [/Crypt /LZWDecode] >>", lzw},
      {"filter array holding a reference", "<< /Filter [/LZWDecode 9 0 R] >>", lzw},
      {"corrupt data", "<< /Filter /LZWDecode >>", damaged},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_stream(c.dict, c.data);
    const cos::ObjectPtr before = doc.get_object(kStream, 0);
    EXPECT_EQ(run_lzw(doc).lzw_streams, 0u) << c.name;
    EXPECT_TRUE(cos::Object::equals(*doc.get_object(kStream, 0), *before)) << c.name;
  }
}

// Running out of budget is no error: the pass returns success, leaves the stream as LZW and brings
// the budget down to zero. The same document is then converted with a larger budget, which shows
// that the first call did no harm to it.
TEST(LzwReencoding, StopsConvertingWhenTheBudgetIsSpent) {
  const cos::Bytes data = rows(200);
  cos::Document doc = with_stream("<< /Filter /LZWDecode >>", encoded(FilterKind::LZWDecode, data));
  Report report;
  // Enough to read and decode the stream, not for the per-byte charge.
  WorkBudget budget{data.size() * 3, 0};
  ASSERT_TRUE(reencode_lzw_streams(doc, always, budget, report));
  EXPECT_EQ(report.lzw_streams, 0u);
  EXPECT_EQ(budget.remaining, 0u);
  cos::ObjectPtr hold;
  EXPECT_EQ(written(stream_of(doc, hold).dict.get("Filter")), "/LZWDecode");

  WorkBudget ample{data.size() * 64, 0};
  ASSERT_TRUE(reencode_lzw_streams(doc, always, ample, report));
  EXPECT_EQ(report.lzw_streams, 1u);
  // The 1000 bytes of data cost more than kLzwUnitsPerByte units each, because reading and
  // decoding are charged on top. The remainder must therefore lie strictly below 64000 less that
  // per-byte charge.
  EXPECT_LT(ample.remaining, data.size() * 64 - data.size() * kLzwUnitsPerByte);
}

TEST(LzwReencoding, AsksBeforeEachLzwStreamAndStopsWhenCancelled) {
  cos::Document doc = with_stream("<< /Filter /LZWDecode >>", encoded(FilterKind::LZWDecode, rows(10)));
  doc.set_object(6, 0,
                 cos::Object::stream(cos::Stream::create(dict_of("<< /Filter /FlateDecode >>"),
                                                         encoded(FilterKind::FlateDecode, rows(10)))));
  std::vector<Progress::Kind> asked;
  Report report;
  WorkBudget budget = doc.decode_budget();
  // The callback refuses at the first question, so exactly one entry in asked shows that the pass
  // stopped there. Unlike a spent budget, a refusal is returned as an error.
  auto result = reencode_lzw_streams(
      doc,
      [&](const Progress& p) {
        asked.push_back(p.kind);
        return false;
      },
      budget, report);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Cancelled);
  EXPECT_EQ(asked, std::vector<Progress::Kind>{Progress::Kind::Other});
  EXPECT_EQ(report.lzw_streams, 0u);
}

// Tests the building blocks directly. Names come back as written, so /A85 is not expanded to its
// long form, and a reference, alone or within the array, makes the whole result empty.
TEST(LzwReencoding, HelpersBuildTheNewChain) {
  const auto names_of = [](std::string_view text) {
    const cos::Object value = testing::objects::parse(text);
    return filter_names_array(&value);
  };
  const auto names = names_of("[/A85 /LZW /DCTDecode]").value();
  EXPECT_EQ(names, (std::vector<std::string>{"A85", "LZW", "DCTDecode"}));
  EXPECT_EQ(names_of("/LZW").value().size(), 1u);
  EXPECT_FALSE(names_of("[/LZW 3 0 R]"));
  EXPECT_FALSE(names_of("3 0 R"));
  EXPECT_FALSE(filter_names_array(nullptr));
  EXPECT_TRUE(has_crypt(std::vector<std::string>{"LZW", "Crypt"}));
  EXPECT_FALSE(has_crypt(names));

  // The index names the last LZW stage. Stages 0 and 1 become one /FlateDecode and what follows
  // index 1 is kept, still as an array.
  EXPECT_EQ(written(filter_array_with_flate(names, 1)), "[/FlateDecode /DCTDecode]");
  const cos::Dictionary lzw = dict_of("<< /Predictor 2 /Colors 3 /EarlyChange 0 >>");
  const auto flate = flate_parms_from_lzw(&lzw);
  ASSERT_TRUE(flate);
  EXPECT_EQ(written(*flate), "<</Predictor 2/Colors 3>>");
  // Predictor 1 means no prediction, so nothing is left that Flate would need and no dictionary is
  // made.
  const cos::Dictionary no_predictor = dict_of("<< /Predictor 1 /EarlyChange 0 >>");
  EXPECT_FALSE(flate_parms_from_lzw(&no_predictor));
  EXPECT_FALSE(flate_parms_from_lzw(nullptr));

  // With index 1 the new array has the Flate parameters first and then the entry of stage 2, in
  // step with the filter array. Without Flate parameters a null holds the first place. With index
  // 2 no stage follows and there is nothing to say, so the result is empty and the entry can be
  // left out.
  const std::vector<std::optional<cos::Dictionary>> stages = {std::nullopt, lzw, dict_of("<< /K -1 >>")};
  EXPECT_EQ(written(parms_array_with_flate(flate, stages, 1)), "[<</Predictor 2/Colors 3>> <</K -1>>]");
  EXPECT_EQ(written(parms_array_with_flate(std::nullopt, stages, 1)), "[null <</K -1>>]");
  EXPECT_FALSE(parms_array_with_flate(std::nullopt, stages, 2));
}

// The pass behind this helper also strips leading ASCII stages, which is why the AsciiStripping
// cases use it and read the same streams_compressed count.
Report run_flate(cos::Document& doc) {
  Report report;
  EXPECT_TRUE(flate_unencoded_streams(doc, report));
  return report;
}

TEST(FlateOfUnencodedStreams, CompressesOnlyWhatGrowsNoLargerAndIsLongEnough) {
  cos::Bytes noise;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    // The multiplication wraps at 32 bits by design and the fixed seed gives the same noise on
    // each run. Bits 23 to 30 are taken because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1103515245 + 12345;
    noise.push_back(static_cast<std::uint8_t>(seed >> 23));
  }
  struct Case {
    const char* name;
    std::string dict;
    cos::Bytes data;
    bool compressed;
  };
  // The first two cases differ by one byte and so pin the lower limit at 64. The metadata would
  // shrink well but stays readable as plain text. The hex stream already has a filter, and no
  // other stage stands behind it.
  const Case cases[] = {
      {"63 bytes", "<< /Length 63 >>", cos::Bytes(63, 'a'), false},
      {"64 bytes", "<< /Length 64 >>", cos::Bytes(64, 'a'), true},
      {"image without filter", "<< /Subtype /Image /Width 8 /Height 8 /DecodeParms << /X 1 >> >>",
       cos::Bytes(64, 0), true},
      {"incompressible", "<< >>", noise, false},
      {"metadata", "<< /Type /Metadata /Subtype /XML >>", cos::Bytes(500, ' '), false},
      {"single ASCII filter", "<< /Filter /ASCIIHexDecode >>", bytes_of(std::string(200, '0')), false},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_stream(c.dict, c.data, 1);
    EXPECT_EQ(run_flate(doc).streams_compressed, c.compressed ? 1u : 0u) << c.name;
    cos::ObjectPtr hold;
    const cos::Stream& out = stream_of(doc, hold, 1);
    if (c.compressed) {
      EXPECT_EQ(written(out.dict.get("Filter")), "/FlateDecode") << c.name;
      EXPECT_FALSE(out.dict.contains("Length")) << c.name;
      // A leftover /DecodeParms did nothing without a filter, but would be applied to the new
      // Flate stage and could spoil the decoded data.
      EXPECT_FALSE(out.dict.contains("DecodeParms")) << c.name;
      EXPECT_EQ(out.decode_strict().value_or(cos::Bytes{}), c.data) << c.name;
    } else {
      EXPECT_EQ(out.data.bytes().size(), c.data.size()) << c.name;
    }
  }
}

// Data that Flate shortens by fewer bytes than the /Filter entry adds stay
// unencoded: the stream would store larger.
TEST(FlateOfUnencodedStreams, KeepsAStreamThatWouldStoreLarger) {
  std::optional<cos::Bytes> barely;
  // How far Flate shortens the data depends on the encoder, so the fitting length is searched for
  // instead of fixed. The same 300 noise bytes are followed by a run of z that grows by one each
  // turn, until the first length that meets both conditions.
  for (std::size_t run = 1; run < 200 && !barely; ++run) {
    cos::Bytes data;
    std::uint32_t seed = 99;
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245 + 12345;
      data.push_back(static_cast<std::uint8_t>(seed >> 23));
    }
    data.insert(data.end(), run, 'z');
    const cos::Stream plain = cos::Stream::create(dict_of("<< >>"), data);
    const cos::Stream packed = cos::Stream::flate(dict_of("<< >>"), data);
    // The encoded bytes alone must be fewer than the plain ones, while the stored size, which also
    // counts the dictionary, must not be. A pass that compared just the data would wrongly
    // compress this stream.
    if (packed.data.size() < data.size() && *stored_size(packed) >= *stored_size(plain)) barely = data;
  }
  ASSERT_TRUE(barely) << "no data that Flate shortens too little";
  cos::Document doc = with_stream("<< >>", *barely, 1);
  EXPECT_EQ(run_flate(doc).streams_compressed, 0u);
  cos::ObjectPtr hold;
  EXPECT_EQ(stream_of(doc, hold, 1).data.bytes().size(), barely->size());
}

TEST(FlateOfUnencodedStreams, LeavesAStreamWhoseDataLieOutsideItsBuffer) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  // The range given below reaches past the end of this 100-byte buffer. The pass has to skip such
  // a stream and still return success, which run_flate checks.
  auto buffer = cos::ByteBuffer::make(cos::Bytes(100, 'a'));
  doc.set_object(kStream, 0,
                 cos::Object::stream(cos::Stream{dict_of("<< >>"), cos::SharedBytes(buffer, 10, 200)}));
  EXPECT_EQ(run_flate(doc).streams_compressed, 0u);
}

TEST(AsciiStripping, DropsALeadingAsciiStageWhenThatIsSmaller) {
  const cos::Bytes inner = encoded(FilterKind::FlateDecode, rows(50));
  struct Case {
    const char* name;
    std::string dict;
    FilterKind ascii;
    std::string want;  // the new /Filter, or "" for no change
  };
  // An array stays an array here, even with one filter left. The short name /AHx is not accepted
  // by this pass, while recompress_flate further down does take short names. In the last case the
  // data do not match the filter order, which does not matter, as the order alone must rule the
  // stream out.
  const Case cases[] = {
      {"hex then flate", "<< /Filter [/ASCIIHexDecode /FlateDecode] >>", FilterKind::ASCIIHexDecode,
       "[/FlateDecode]"},
      {"base-85 then flate", "<< /Filter [/ASCII85Decode /FlateDecode] >>", FilterKind::ASCII85Decode,
       "[/FlateDecode]"},
      {"abbreviated name", "<< /Filter [/AHx /FlateDecode] >>", FilterKind::ASCIIHexDecode, ""},
      {"with parameters", "<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null null] >>",
       FilterKind::ASCIIHexDecode, ""},
      {"image", "<< /Subtype /Image /Filter [/ASCIIHexDecode /FlateDecode] >>", FilterKind::ASCIIHexDecode,
       ""},
      {"object stream", "<< /Type /ObjStm /Filter [/ASCIIHexDecode /FlateDecode] >>",
       FilterKind::ASCIIHexDecode, ""},
      {"crypt after", "<< /Filter [/ASCIIHexDecode /Crypt] >>", FilterKind::ASCIIHexDecode, ""},
      {"ascii not first", "<< /Filter [/FlateDecode /ASCIIHexDecode] >>", FilterKind::ASCIIHexDecode, ""},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_stream(c.dict, encoded(c.ascii, inner));
    const Report report = run_flate(doc);
    cos::ObjectPtr hold;
    const cos::Stream& out = stream_of(doc, hold);
    if (c.want.empty()) {
      EXPECT_EQ(report.streams_compressed, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(report.streams_compressed, 1u) << c.name;
    EXPECT_EQ(written(out.dict.get("Filter")), c.want) << c.name;
    // Equal size shows that the ASCII layer was taken off and the Flate data inside were not
    // encoded anew.
    EXPECT_EQ(out.data.bytes().size(), inner.size()) << c.name;
    EXPECT_EQ(out.decode_strict().value_or(cos::Bytes{}), rows(50)) << c.name;
  }
}

// Here the objects are read from file text instead of being set in memory, with generations 3 and
// 1. A result stored under generation 0 would not be found by the lookups below. The catalog
// refers to neither stream, and both passes convert them nonetheless.
TEST(StreamReencoding, StoresChangedFileObjectsUnderTheirOwnGeneration) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "0 0 m 10 10 l S\n";
  const cos::Bytes data = bytes_of(text);
  const cos::Bytes lzw = encoded(FilterKind::LZWDecode, data);
  const std::string plain(300, 'x');
  // The last number of an entry is its generation. The LZW bytes go into the file text raw, so
  // /Length has to be their exact size for the parser to find the end of the data.
  const std::vector<testing::objects::Obj> objects = {
      {1, "<< /Type /Catalog >>"},
      {2,
       fmt::format("<< /Length {} /Filter /LZWDecode >>\nstream\n{}\nendstream", lzw.size(),
                   cos::as_chars(lzw)),
       3},
      {3, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", plain.size(), plain), 1},
  };
  auto opened = cos::Document::open(testing::objects::file(objects, "/Root 1 0 R"));
  ASSERT_TRUE(opened);
  cos::Document& doc = *opened;
  EXPECT_EQ(run_lzw(doc).lzw_streams, 1u);
  // The former LZW stream now has a Flate filter and is passed over, so the count of one is object
  // 3 alone.
  EXPECT_EQ(run_flate(doc).streams_compressed, 1u);
  const cos::ObjectPtr lzw_out = doc.get_object(2, 3);
  const cos::ObjectPtr plain_out = doc.get_object(3, 1);
  ASSERT_TRUE(lzw_out->as_stream() && plain_out->as_stream());
  EXPECT_EQ(written(lzw_out->as_stream()->dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(lzw_out->as_stream()->decode_strict().value_or(cos::Bytes{}), data);
  EXPECT_EQ(written(plain_out->as_stream()->dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(plain_out->as_stream()->decode_strict().value_or(cos::Bytes{}), bytes_of(plain));
}

// Letters such as z are not hex digits. The function must give no result at all, not a stream cut
// short at the first bad character.
TEST(AsciiStripping, RefusesDataTheAsciiStageCannotRead) {
  const cos::Stream broken = cos::Stream::create(dict_of("<< /Filter [/ASCIIHexDecode /FlateDecode] >>"),
                                                 bytes_of("zz not hex at all >"));
  EXPECT_FALSE(strip_ascii_filter(broken));
}

// Text that compresses well, and better at a stronger level than at 1.
cos::Bytes content_text(int lines) {
  std::string text;
  // Lines differ only in the vertical position, which falls by one, and in a label that repeats
  // every 17 lines. A line takes 38 or 39 bytes, so 400 of them make more than 15200 bytes.
  for (int i = 0; i < lines; ++i) text += fmt::format("BT /F1 12 Tf {} {} Td (line {}) Tj ET\n", 72, 700 - i, i % 17);
  return bytes_of(text);
}

TEST(FlateRecompression, KeepsWhatTheFlateStageDecodesToAndTheRestOfTheChain) {
  const cos::Bytes text = content_text(400);
  // Rows under the PNG Up predictor, stored at the quickest level.
  const cos::Bytes predicted = filters::flate::encode_at(
      filters::flate::decode(encoded(FilterKind::FlateDecode, text, predictor_params(12, 1, 1)), 1u << 20)
          .bytes,
      1);
  struct Case {
    const char* name;
    std::string dict;
    cos::Bytes data;  // what the whole chain decodes to
    cos::Bytes stored;
  };
  // In the last case the Flate stage yields hex digits, not the text. Recompression must reproduce
  // those digits exactly and leave the second stage to decode them.
  const std::vector<Case> cases = {
      {"plain", "<< /Filter /FlateDecode >>", text, filters::flate::encode_at(text, 1)},
      {"array of one", "<< /Filter [/FlateDecode] >>", text, filters::flate::encode_at(text, 1)},
      {"row predictor", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1 >> >>", text,
       predicted},
      {"then ASCIIHex", "<< /Filter [/FlateDecode /ASCIIHexDecode] >>", text,
       filters::flate::encode_at(encoded(FilterKind::ASCIIHexDecode, text), 1)},
  };
  for (const Case& c : cases) {
    const cos::Stream before = cos::Stream::create(dict_of(c.dict), c.stored);
    std::uint64_t decoded = 0;
    auto after = recompress_flate(before, 1u << 24, decoded);
    ASSERT_TRUE(after) << c.name;
    EXPECT_GT(decoded, 0u) << c.name;
    EXPECT_LT(after->data.size(), before.data.size()) << c.name;
    // The filter entry keeps its form as well: a name stays a name and an array of one stays an
    // array.
    EXPECT_EQ(written(after->dict.get("Filter")), written(before.dict.get("Filter"))) << c.name;
    EXPECT_EQ(written(after->dict.get("DecodeParms")), written(before.dict.get("DecodeParms"))) << c.name;
    EXPECT_EQ(after->decode_strict().value_or(cos::Bytes{}), c.data) << c.name;
  }
}

TEST(FlateRecompression, DecodesAwayTextEncodingsInFrontOfTheFlateStage) {
  const cos::Bytes text = content_text(400);
  const cos::Bytes quick = filters::flate::encode_at(text, 1);
  const cos::Bytes strong = filters::flate::encode_at(text, filters::flate::kStrongestLevel);
  const cos::Bytes hex_strong = encoded(FilterKind::ASCIIHexDecode, strong);
  struct Case {
    const char* name;
    std::string dict;
    cos::Bytes stored;
    const char* filter;
    const char* parms;
  };
  // Nested calls encode from the inside out, so the outermost call matches the first name of the
  // filter array. The result is a plain name when Flate is the one stage left, and an array when
  // another stage follows it.
  const std::vector<Case> cases = {
      {"hex", "<< /Filter [/ASCIIHexDecode /FlateDecode] >>", encoded(FilterKind::ASCIIHexDecode, quick),
       "/FlateDecode", "<none>"},
      {"short names", "<< /Filter [/A85 /Fl] >>", encoded(FilterKind::ASCII85Decode, quick), "/FlateDecode",
       "<none>"},
      // Data that no stronger encoding shortens are still unwrapped.
      {"already strongest", "<< /Filter [/AHx /FlateDecode] >>", hex_strong, "/FlateDecode", "<none>"},
      {"two text stages", "<< /Filter [/ASCIIHexDecode /ASCII85Decode /FlateDecode] >>",
       encoded(FilterKind::ASCIIHexDecode, encoded(FilterKind::ASCII85Decode, quick)), "/FlateDecode",
       "<none>"},
      {"stage after Flate", "<< /Filter [/ASCIIHexDecode /FlateDecode /ASCIIHexDecode] >>",
       encoded(FilterKind::ASCIIHexDecode,
               filters::flate::encode_at(encoded(FilterKind::ASCIIHexDecode, text), 1)),
       "[/FlateDecode /ASCIIHexDecode]", "<none>"},
  };
  for (const Case& c : cases) {
    const cos::Stream before = cos::Stream::create(dict_of(c.dict), c.stored);
    std::uint64_t decoded = 0;
    auto after = recompress_flate(before, 1u << 24, decoded);
    ASSERT_TRUE(after) << c.name;
    EXPECT_LT(after->data.size(), before.data.size()) << c.name;
    EXPECT_EQ(written(after->dict.get("Filter")), c.filter) << c.name;
    EXPECT_EQ(written(after->dict.get("DecodeParms")), c.parms) << c.name;
    EXPECT_EQ(after->decode_strict().value_or(cos::Bytes{}), text) << c.name;
  }

  // The Flate stage keeps its parameters: rows under the Up predictor.
  const DecodeParams up = predictor_params(12, 5, 1);
  // The 300 rows of 5 bytes match /Columns 5. With the ASCII85 stage its null parameter goes too,
  // so the array of two shrinks to the bare dictionary that belongs to Flate.
  const cos::Bytes predicted = encoded(FilterKind::FlateDecode, rows(300), up);
  const cos::Stream before = cos::Stream::create(
      dict_of(
          "<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>"),
      encoded(FilterKind::ASCII85Decode, predicted));
  std::uint64_t decoded = 0;
  auto after = recompress_flate(before, 1u << 24, decoded);
  ASSERT_TRUE(after);
  EXPECT_EQ(written(after->dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(written(after->dict.get("DecodeParms")), "<</Predictor 12/Columns 5>>");
  EXPECT_EQ(after->decode_strict().value_or(cos::Bytes{}), rows(300));
}

TEST(FlateRecompression, LeavesStreamsItCannotShortenOrReadWhole) {
  const cos::Bytes text = content_text(400);
  const cos::Bytes strong = filters::flate::encode_at(text, filters::flate::kStrongestLevel);
  // Half a Flate stream still decodes to some bytes. Storing those would lose the rest of the text
  // for good, so incomplete data must be refused.
  cos::Bytes cut(strong.begin(), strong.begin() + static_cast<std::ptrdiff_t>(strong.size() / 2));
  struct Case {
    const char* name;
    std::string dict;
    cos::Bytes stored;
    std::uint64_t limit;
  };
  // The limit of 1000 lies far below the decoded text. RunLength is no text encoding and is not
  // unwrapped. The refused hex cases hold data that would shrink to about half if unwrapped, so it
  // is the dictionary that must stop them. The first case differs from its hex-wrapped twin in the
  // test above in that there is nothing in front of Flate to remove.
  const std::vector<Case> cases = {
      {"already strongest", "<< /Filter /FlateDecode >>", strong, 1u << 24},
      {"cut off", "<< /Filter /FlateDecode >>", cut, 1u << 24},
      {"past the limit", "<< /Filter /FlateDecode >>", filters::flate::encode_at(text, 1), 1000},
      {"not Flate first", "<< /Filter [/RunLengthDecode /FlateDecode] >>",
       encoded(FilterKind::RunLengthDecode, strong), 1u << 24},
      {"text stage with parameters",
       "<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [<< /K 1 >> null] >>",
       encoded(FilterKind::ASCIIHexDecode, strong), 1u << 24},
      {"one parameter dictionary for two stages",
       "<< /Filter [/AHx /FlateDecode] /DecodeParms << /Columns 5 >> >>",
       encoded(FilterKind::ASCIIHexDecode, strong), 1u << 24},
      {"text-encoded image", "<< /Subtype /Image /Filter [/ASCIIHexDecode /FlateDecode] >>",
       encoded(FilterKind::ASCIIHexDecode, strong), 1u << 24},
      {"no filter", "<< >>", text, 1u << 24},
      {"object stream", "<< /Type /ObjStm /Filter /FlateDecode /N 0 /First 0 >>",
       filters::flate::encode_at(text, 1), 1u << 24},
      {"external file", "<< /F (data.bin) /Filter /FlateDecode >>", filters::flate::encode_at(text, 1),
       1u << 24},
      {"image", "<< /Subtype /Image /Filter /FlateDecode >>", filters::flate::encode_at(text, 1), 1u << 24},
  };
  for (const Case& c : cases) {
    const cos::Stream before = cos::Stream::create(dict_of(c.dict), c.stored);
    std::uint64_t decoded = 0;
    EXPECT_FALSE(recompress_flate(before, c.limit, decoded)) << c.name;
  }
}

// An ICC profile stream of n components (its data do not matter here).
cos::Object profile(int n) {
  return cos::Object::stream(
      cos::Stream::create(dict_of(fmt::format("<< /N {} >>", n)), bytes_of("profile")));
}

TEST(FlateImageRecompression, ReadsTheRowsOfImagesStoredWithFlateAlone) {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {2, "[/ICCBased 3 0 R]"},
      {4, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]"},
  });
  // Object 2 names this profile by reference, so finding the number of components takes two steps:
  // from object 2 to the profile, then to its /N of 4.
  doc.set_object(3, 0, profile(4));
  struct Case {
    const char* name;
    std::string dict;
    std::int64_t colors;  // 0: none expected
    std::int64_t bits;
    std::uint64_t row_bytes;
  };
  // Row bytes are width times colours times bits, rounded up to whole bytes. The palette image has
  // one index per pixel: 10 * 1 * 2 = 20 bits, hence 3 bytes. The stencil mask needs 10 bits,
  // hence 2 bytes, and the 16-bit Lab image 10 * 3 * 16 / 8 = 60. For /DeviceN the two colorant
  // names count, not the four components of its alternate space.
  const std::vector<Case> cases = {
      {"rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, 30},
      {"grey array of one", "/Filter [/FlateDecode] /ColorSpace [/DeviceGray] /BitsPerComponent 8", 1, 8, 10},
      {"profile through a reference", "/ColorSpace 2 0 R /BitsPerComponent 8", 4, 8, 40},
      {"palette of 2 bits", "/ColorSpace 4 0 R /BitsPerComponent 2", 1, 2, 3},
      {"sixteen-bit lab", "/ColorSpace [/Lab << /WhitePoint [1 1 1] >>] /BitsPerComponent 16", 3, 16, 60},
      {"two colorants", "/ColorSpace [/DeviceN [/A /B] /DeviceCMYK 5 0 R] /BitsPerComponent 8", 2, 8, 20},
      {"stencil mask", "/ImageMask true", 1, 1, 2},
      {"parameters already", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /DecodeParms << /Predictor 15 >>", 0,
       0, 0},
      {"JPEG inside", "/Filter [/FlateDecode /DCTDecode] /ColorSpace /DeviceRGB /BitsPerComponent 8", 0, 0,
       0},
      {"pattern space", "/ColorSpace /Pattern /BitsPerComponent 8", 0, 0, 0},
      {"no colour space", "/BitsPerComponent 8", 0, 0, 0},
      {"odd bits", "/ColorSpace /DeviceGray /BitsPerComponent 3", 0, 0, 0},
      {"external data", "/F (x.bin) /ColorSpace /DeviceGray /BitsPerComponent 8", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string text = "<< /Subtype /Image /Width 10 /Height 4 " + c.dict + " >>";
    // Cases that name no filter of their own get /FlateDecode, inserted at offset 3, just after
    // the opening brackets and the space.
    if (c.dict.find("/Filter") == std::string::npos) text.insert(3, "/Filter /FlateDecode ");
    const auto found = image_rows(doc, dict_of(text));
    if (c.colors == 0) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->params.colors, c.colors) << c.name;
    EXPECT_EQ(found->params.bits_per_component, c.bits) << c.name;
    EXPECT_EQ(found->params.columns, 10) << c.name;
    EXPECT_EQ(found->row_bytes, c.row_bytes) << c.name;
    EXPECT_EQ(found->height, 4u) << c.name;
  }
  EXPECT_FALSE(image_rows(doc, dict_of("<< /Filter /FlateDecode /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                       "/Width 10 /Height 4 >>")))
      << "not an image";
}

// Samples of a smooth picture: what a row predictor shortens.
cos::Bytes gradient(std::uint32_t width, std::uint32_t height) {
  // Three interleaved components per pixel, top row first, that rise slowly to the right and
  // downwards. At x = 10, y = 4 they are (10 + 12) / 2 = 11, 16 and 21. Neighbours differ by
  // little, so a predictor leaves small, repeating differences.
  cos::Bytes out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        out.push_back(static_cast<std::uint8_t>((x * (c + 1) + y * 3) / 2));
  return out;
}

TEST(FlateImageRecompression, StoresTheSameSamplesUnderARowPredictor) {
  const cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  const std::string dict =
      "<< /Subtype /Image /Filter /FlateDecode /Width 120 /Height 80 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 >>";
  const cos::Bytes samples = gradient(120, 80);
  const cos::Stream before = cos::Stream::create(dict_of(dict), filters::flate::encode_at(samples, 1));
  // The geometry does not depend on whether the filter is a name or an array of one, so one result
  // serves both forms below.
  const auto found = image_rows(doc, before.dict);
  ASSERT_TRUE(found);
  std::uint64_t decoded = 0;
  // A filter array of one becomes the name: readers do not take a
  // parameter dictionary beside an array.
  for (const char* filter : {"/FlateDecode", "[/FlateDecode]"}) {
    cos::Stream image = before;
    image.dict.set("Filter", testing::objects::parse(filter));
    decoded = 0;
    auto after = recompress_flate_image(image, *found, 1u << 24, decoded);
    ASSERT_TRUE(after) << filter;
    // Counts the decoded samples, 120 * 80 * 3 = 28800, not the stored bytes.
    EXPECT_EQ(decoded, samples.size()) << filter;
    EXPECT_LT(after->data.size(), before.data.size() / 2) << filter;
    // Predictor 15 lets the encoder choose a PNG filter for each row. /BitsPerComponent is left
    // out because 8 is its default, while /Colors and /Columns both differ from their default of
    // 1.
    EXPECT_EQ(written(after->dict.get("DecodeParms")), "<</Predictor 15/Colors 3/Columns 120>>") << filter;
    EXPECT_EQ(written(after->dict.get("Filter")), "/FlateDecode") << filter;
    EXPECT_EQ(after->decode_strict().value_or(cos::Bytes{}), samples) << filter;
  }

  // Data short of the last row, or past it, stay as they are; so does data
  // already stored at the strongest level that no predictor helps.
  cos::Bytes short_of = samples;
  short_of.pop_back();
  cos::Bytes past = samples;
  past.push_back(0);
  cos::Bytes noise(120 * 80 * 3);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : noise)
    byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
  // The first two hold 28799 and 28801 bytes where the rows require 28800. They and the noise are
  // stored at the strongest level, so a plain recompression has no gain to offer either.
  for (const cos::Bytes* data : {&short_of, &past, &noise}) {
    const cos::Stream image =
        cos::Stream::create(dict_of(dict), filters::flate::encode_at(*data, filters::flate::kStrongestLevel));
    decoded = 0;
    EXPECT_FALSE(recompress_flate_image(image, *found, 1u << 24, decoded));
  }
  // A limit below the samples' size leaves the image alone.
  decoded = 0;
  EXPECT_FALSE(recompress_flate_image(before, *found, samples.size() - 1, decoded));
}

TEST(FlateRecompression, PassStoresShorterStreamsAndSkipsEncryptedDocuments) {
  const cos::Bytes text = content_text(400);
  for (const bool encrypted : {false, true}) {
    cos::Document doc = with_stream("<< /Filter /FlateDecode >>", filters::flate::encode_at(text, 1), 2);
    // The entry in the trailer is enough to mark the document as encrypted; object 9 itself is not
    // in it. The pass then returns success and leaves the stream at its old size.
    if (encrypted) doc.trailer.set("Encrypt", cos::Object::reference(9, 0));
    const std::size_t before = filters::flate::encode_at(text, 1).size();
    WorkBudget budget = doc.decode_budget();
    const std::uint64_t allowed = budget.remaining;
    Report report;
    ASSERT_TRUE(recompress_flate_streams(doc, always, budget, report));
    cos::ObjectPtr hold;
    const cos::Stream& out = stream_of(doc, hold, 2);
    EXPECT_EQ(out.decode_strict().value_or(cos::Bytes{}), text) << encrypted;
    if (encrypted) {
      EXPECT_EQ(out.data.size(), before);
    } else {
      EXPECT_LT(out.data.size(), before);
      // The charge is exactly the decoded size of the stream, one unit per byte, however short its
      // stored form is.
      EXPECT_EQ(budget.remaining, allowed - text.size());
    }
  }
}

TEST(FlateRecompression, PassReadsImageRowsThroughTheDocument) {
  // The colour space is a reference the workers could not follow.
  cos::Document doc =
      testing::objects::document({{1, "<< /Type /Catalog /Data 5 0 R >>"}, {2, "[/ICCBased 3 0 R]"}});
  // Three components, to agree with the samples gradient makes. The row size, and with it the
  // /Colors 3 expected below, comes from this /N.
  doc.set_object(3, 0, profile(3));
  const cos::Bytes samples = gradient(120, 80);
  const cos::Object image = cos::Object::stream(cos::Stream::create(
      dict_of("<< /Subtype /Image /Filter /FlateDecode /Width 120 /Height 80 /ColorSpace 2 0 R "
              "/BitsPerComponent 8 >>"),
      filters::flate::encode_at(samples, 1)));
  doc.set_object(kStream, 0, image);
  // A copy nothing refers to (as a thumbnail the optimiser dropped) is
  // neither written again nor counted.
  doc.set_object(6, 0, image);
  WorkBudget budget = doc.decode_budget();
  Report report;
  // Starting values other than zero reveal a pass that overwrites the totals instead of adding to
  // them.
  report.image_bytes_before = 1000;  // what the image pass counted
  report.image_bytes_after = 400;
  ASSERT_TRUE(recompress_flate_streams(doc, always, budget, report));
  cos::ObjectPtr hold;
  const cos::Stream& out = stream_of(doc, hold);
  EXPECT_EQ(written(out.dict.get("DecodeParms")), "<</Predictor 15/Colors 3/Columns 120>>");
  EXPECT_EQ(out.decode_strict().value_or(cos::Bytes{}), samples);
  // The image's bytes before and after are added to the image pass's.
  EXPECT_EQ(report.image_bytes_before, 1000 + filters::flate::encode_at(samples, 1).size());
  EXPECT_EQ(report.image_bytes_after, 400 + out.data.size());
  // Object 6 held the same image and keeps its first size. The total before also includes the
  // stored size once, not twice, so the unreferenced copy was left out of the count.
  EXPECT_EQ(doc.get_object(6, 0)->as_stream()->data.size(), filters::flate::encode_at(samples, 1).size());
}

TEST(FlateRecompression, PassStopsWhenCancelledOrTheBudgetIsSpent) {
  const cos::Bytes stored = filters::flate::encode_at(content_text(400), 1);
  cos::Document doc = with_stream("<< /Filter /FlateDecode >>", stored);
  WorkBudget budget = doc.decode_budget();
  Report report;
  auto cancelled = recompress_flate_streams(
      doc, [](const Progress&) { return false; }, budget, report);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);
  // With no units left the pass does nothing and still succeeds, in contrast to the cancelled call
  // above.
  WorkBudget spent{0, 0};
  ASSERT_TRUE(recompress_flate_streams(doc, always, spent, report));
  cos::ObjectPtr hold;
  // Checked after both calls on the same document, so neither the cancelled run nor the one
  // without budget may have stored a shorter stream.
  EXPECT_EQ(stream_of(doc, hold).data.size(), stored.size());
}

}  // namespace
}  // namespace vexa::optimize
