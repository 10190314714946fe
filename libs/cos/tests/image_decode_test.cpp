// Image stream decoding under an operation budget: the budget's size, fax
// and JBIG2 parameter handling, the per-image charge, the JBIG2 globals cache
// and the counting of images left undecoded.
#include <gtest/gtest.h>

#include <string>

#include "cos/document.hpp"
#include "document_fixture.hpp"
#include "filters/ccitt.hpp"
#include "filters/filter.hpp"

namespace vexa::cos {
namespace {

using fixture::parse;

// Both image decoding and partial decoding report a spent budget with this exact text, so the
// tests compare the whole string.
constexpr std::string_view kBudgetText =
    "stream data could not be decoded: more image decoding than one operation may do";
// This is 2 to the 34th, the budget of a document without file bytes. File and changed stream
// bytes add 8192 each on top of it.
constexpr std::uint64_t kBase = 17'179'869'184;

// The fax cases keep either decoded bytes or an error text in one string field, so results are
// brought to that type to be compared.
std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text must parse to a dictionary, since the pointer is dereferenced unchecked.
Stream stream_of(std::string_view dict, Bytes data) {
  return Stream::create(*parse(dict).as_dictionary(), std::move(data));
}

Bytes flate(const Bytes& data) { return *filters::encode(filters::FilterKind::FlateDecode, {}, data); }

// A 1-bit image (1 = white) of `rows` rows of `width` pixels with a diagonal
// black line, and its Group 4 coding.
Bytes diagonal(std::uint32_t width, std::uint32_t rows) {
  // Rows are padded to whole bytes: 13 pixels take 2 bytes, 1728 take 216.
  const std::size_t stride = (width + 7) / 8;
  Bytes image(stride * rows, 0xFF);
  for (std::uint32_t y = 0; y < rows; ++y) {
    // The line wraps at the right edge, so with 13 pixels row 13 starts at pixel 0 again and an
    // image may have more rows than columns.
    const std::uint32_t x = y % width;
    // The leftmost pixel is the highest bit. In row 9 of a 13 pixel image the mask is 0x40, and
    // byte 1 of the row goes from 0xFF to 0xBF.
    image[y * stride + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
  }
  // The padding bits are cleared because decoded rows are compared byte for byte. For 13 pixels
  // the mask is 0xF8, which keeps five bits. A width divisible by 8 has to skip this, as its mask
  // would be 0x00 and wipe eight real pixels.
  if (width % 8 != 0) {
    for (std::uint32_t y = 0; y < rows; ++y)
      image[y * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width % 8));
  }
  return image;
}

// The budget is a fixed base plus 8192 for each byte of the file and of streams changed since it
// was read.
TEST(DecodeBudget, ScalesWithTheFileAndTheChangedStreams) {
  const Document empty = Document::create();
  EXPECT_EQ(empty.decode_budget(), (DecodeBudget{kBase, 0}));

  fixture::Pdf pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.table(" /Root 1 0 R");
  Document doc = pdf.document();
  const std::uint64_t file = pdf.text.size();
  EXPECT_EQ(doc.decode_budget().remaining, kBase + 8192 * file);

  // A changed stream counts with its own bytes; other changes add nothing.
  doc.add_object(Object::stream(Stream::create({}, Bytes(100, 'x'))));
  doc.add_object(parse("<< /A 1 >>"));
  // The 100 stream bytes add 819,200 and the dictionary adds nothing, so only stream data raises
  // the budget.
  EXPECT_EQ(doc.decode_budget().remaining, kBase + 8192 * (file + 100));
}

// Decoding pays for the filters and then for the pixels. Running the filters alone from the same
// starting amount gives the first part, so the difference is the image's own charge.
TEST(DecodeImage, ChargesThePixelsOfADecodedImage) {
  const Document doc = Document::create();
  // 1250 bytes hold 10,000 pixels of one bit, the most this data can be charged for.
  const Bytes pixels(1250, 0x5A);
  struct Case {
    std::string_view dict;
    std::uint64_t image_cost;
  };
  // The charge is width times height, capped at 8 pixels per decoded byte: 1000 by 1000 would be
  // 1,000,000 but costs 1250 * 8 = 10,000. A missing or negative side makes the charge zero, and
  // the image still decodes.
  const Case cases[] = {
      {"<< /Width 100 /Height 100 /Filter /FlateDecode >>", 10'000},
      {"<< /Width 100 /Filter /FlateDecode >>", 0},
      {"<< /Width 10 /Height 10 /Filter /FlateDecode >>", 100},         // fewer pixels than 8 per byte
      {"<< /Width 1000 /Height 1000 /Filter /FlateDecode >>", 10'000},  // at most 8 per byte
      {"<< /Width -100 /Height 100 /Filter /FlateDecode >>", 0},
  };
  for (const Case& c : cases) {
    const Stream image = stream_of(c.dict, flate(pixels));
    // This must start at the same 1,000,000 as the budget below, or the two remainders could not
    // be compared.
    std::uint64_t filters_only = 1'000'000;
    ASSERT_TRUE(image.decode_with_budget(kMaxDecodedBytes, filters_only).has_value());
    DecodeBudget budget{1'000'000, 0};
    const auto decoded = doc.decode_image_stream(budget, image, kMaxDecodedBytes);
    ASSERT_TRUE(decoded.has_value()) << c.dict;
    EXPECT_EQ(*decoded, pixels);
    EXPECT_EQ(budget.remaining, filters_only - c.image_cost) << c.dict;
  }
}

// An image that can't be paid for is dropped and counted in skipped, which tells how many
// decodable images were left out.
TEST(DecodeImage, CountsImagesLeftUndecodedOnceTheBudgetIsSpent) {
  const Document doc = Document::create();
  const Stream image = stream_of("<< /Width 100 /Height 100 /Filter /FlateDecode >>", flate(Bytes(1250, 7)));
  std::uint64_t filters_only = 1'000'000;
  ASSERT_TRUE(image.decode_with_budget(kMaxDecodedBytes, filters_only).has_value());
  // The exact price of this image: what the filters took, plus 100 * 100 pixels.
  const std::uint64_t one_image = 1'000'000 - filters_only + 10'000;

  // Enough for the filters but not for the image charge: the bytes are dropped.
  DecodeBudget budget{one_image - 1, 0};
  EXPECT_EQ(doc.decode_image_stream(budget, image, kMaxDecodedBytes).error().fmt(), kBudgetText);
  // The failed charge takes the budget down to zero instead of leaving a remainder, so later
  // images fail as well.
  EXPECT_EQ(budget, (DecodeBudget{0, 1}));
  // Every further decodable image fails and is counted.
  EXPECT_EQ(doc.decode_image_stream(budget, image, kMaxDecodedBytes).error().fmt(), kBudgetText);
  EXPECT_EQ(budget.skipped, 2u);
  // One this program cannot decode is not counted.
  const Stream jpeg = stream_of("<< /Width 1 /Height 1 /Filter /DCTDecode >>", Bytes{0xFF, 0xD8});
  // The unsupported filter is reported even with nothing left in the budget, so the count holds
  // only images that a larger budget could have decoded.
  EXPECT_EQ(doc.decode_image_stream(budget, jpeg, kMaxDecodedBytes).error().fmt(),
            "stream data could not be decoded: unsupported filter: DCTDecode");
  EXPECT_EQ(budget.skipped, 2u);
  // The same through the partial decoding.
  EXPECT_EQ(doc.decode_stream_partial(budget, image, kMaxDecodedBytes).error().fmt(), kBudgetText);
  EXPECT_EQ(budget.skipped, 3u);

  // A budget of exactly the price is enough. Ending at zero is no failure, and nothing is counted
  // as skipped.
  budget = {one_image, 0};
  EXPECT_TRUE(doc.decode_image_stream(budget, image, kMaxDecodedBytes).has_value());
  EXPECT_EQ(budget, (DecodeBudget{0, 0}));
}

// For fax data /Columns has to agree with the image's /Width, while /Height and the byte limit
// decide how many rows come out.
TEST(DecodeImage, DecodesFaxImagesAgainstTheirWidthAndHeight) {
  const Document doc = Document::create();
  // 1728 is the default of /Columns, so this image can be described without that entry; the 13
  // pixel one has to state it.
  const Bytes wide = diagonal(1728, 3);
  const Bytes wide_g4 = *filters::ccitt::encode_g4(wide, 1728, 3);
  const Bytes narrow = diagonal(13, 20);
  const Bytes narrow_g4 = *filters::ccitt::encode_g4(narrow, 13, 20);
  struct Case {
    std::string_view dict;
    const Bytes* data;
    std::uint64_t limit;
    std::string expected;  // decoded bytes, or the error text
    bool ok;
  };
  // A whole real such as 13.0 passes as a size, but 2.5 does not. A row of 1728 pixels takes 216
  // bytes, so a limit of 100 gives an empty result, not an error. With /Height 4 the narrow image
  // yields 4 rows of 2 bytes.
  const Case cases[] = {
      // No /Columns: the default of 1728 must be the width.
      {"<< /Width 1728 /Height 3 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", &wide_g4,
       kMaxDecodedBytes, as_text(wide), true},
      {"<< /Width 1700 /Height 3 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", &wide_g4,
       kMaxDecodedBytes, "stream data could not be decoded: a fax image's /Columns aren't its /Width", false},
      {"<< /Height 3 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", &wide_g4, kMaxDecodedBytes,
       "stream data could not be decoded: a fax image's /Columns aren't its /Width", false},
      {"<< /Width 13.0 /Height 20 /Filter /CCF /DecodeParms << /K -1 /Columns 13 >> >>", &narrow_g4,
       kMaxDecodedBytes, as_text(narrow), true},
      // The limit bounds the rows: 15 bytes are 7 rows of 2 bytes.
      {"<< /Width 13 /Height 20 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 13 >> >>", &narrow_g4,
       15, as_text(Bytes(narrow.begin(), narrow.begin() + 14)), true},
      // A limit below one row, or a /Height that is no size: no rows.
      {"<< /Width 1728 /Height 3 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", &wide_g4, 100, "",
       true},
      {"<< /Width 1728 /Height 2.5 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>", &wide_g4,
       kMaxDecodedBytes, "", true},
      // /Rows is not used: /Height counts.
      {"<< /Width 13 /Height 4 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 13 /Rows 2 >> >>",
       &narrow_g4, kMaxDecodedBytes, as_text(Bytes(narrow.begin(), narrow.begin() + 8)), true},
  };
  for (const Case& c : cases) {
    // A new budget for each case keeps the cost of one from affecting the next.
    DecodeBudget budget = doc.decode_budget();
    const auto result = doc.decode_image_stream(budget, stream_of(c.dict, *c.data), c.limit);
    if (c.ok) {
      ASSERT_TRUE(result.has_value()) << c.dict << ": " << result.error().fmt();
      EXPECT_EQ(as_text(*result), c.expected) << c.dict;
    } else {
      ASSERT_FALSE(result.has_value()) << c.dict;
      EXPECT_EQ(result.error().fmt(), c.expected) << c.dict;
    }
  }
}

// The width and the fax parameters are given as references, so decoding has to resolve both
// through the document.
TEST(DecodeImage, DecodesTheFiltersBeforeTheFaxFilterAndReadsItsParameters) {
  fixture::Pdf pdf;
  pdf.object(5, "<< /K -1 /Columns 13 /BlackIs1 true >>");
  pdf.object(6, "13");
  Document doc = pdf.document();
  const Bytes image = diagonal(13, 20);
  // Coded with Group 4 first and Flate second, so Flate, the first name in /Filter, is undone
  // first.
  const Bytes coded = flate(*filters::ccitt::encode_g4(image, 13, 20));
  // The parameters are the fax filter's own, found through references.
  const Stream s = stream_of(
      "<< /Width 6 0 R /Height 20 /Filter [/FlateDecode /CCITTFaxDecode] /DecodeParms [null 5 0 R] >>",
      coded);
  DecodeBudget budget = doc.decode_budget();
  const auto result = doc.decode_image_stream(budget, s, kMaxDecodedBytes);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  Bytes inverted = image;
  // /BlackIs1 flips the pixels but leaves the padding zero. Odd indexes are the second byte of a 2
  // byte row, where only the top five bits are pixels: row 0 goes from 0x7F 0xF8 to 0x80 0x00.
  for (std::size_t i = 0; i < inverted.size(); ++i) {
    inverted[i] = static_cast<std::uint8_t>(~inverted[i] & (i % 2 == 1 ? 0xF8 : 0xFF));
  }
  EXPECT_EQ(*result, inverted);

  // The -1, the 13 and the flag for black come from object 5. Without /DecodeParms the result
  // equals a default Params.
  const auto params = ccitt_params(doc, s);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(*params, (filters::ccitt::Params{-1, 13, 0, false, false, true, true}));
  EXPECT_EQ(ccitt_params(doc, stream_of("<< /Filter /CCITTFaxDecode >>", {})), filters::ccitt::Params{});
  // Parameters are given only when the fax filter is the last one; a /Filter that is neither name
  // nor array has none either.
  EXPECT_FALSE(ccitt_params(doc, stream_of("<< /Filter [/CCITTFaxDecode /FlateDecode] >>", {})).has_value());
  EXPECT_FALSE(ccitt_params(doc, stream_of("<< /Filter 7 >>", {})).has_value());

  // The partial decoding undoes general filters only.
  EXPECT_EQ(doc.decode_stream_partial(budget, s, kMaxDecodedBytes).error().fmt(),
            "stream data could not be decoded: unsupported filter: CCITTFaxDecode");
}

// Both sides must be whole, not negative and fit 32 bits: 4294967296 is one past the largest such
// number.
TEST(DecodeImage, RefusesJbig2ImagesWithoutASize) {
  const Document doc = Document::create();
  for (std::string_view dict :
       {"<< /Width 10 /Height 4294967296 /Filter /JBIG2Decode >>",
        "<< /Width -1 /Height 4 /Filter /JBIG2Decode >>", "<< /Height 4 /Filter /JBIG2Decode >>",
        "<< /Width 10 /Height 2.5 /Filter /JBIG2Decode >>"}) {
    DecodeBudget budget = doc.decode_budget();
    EXPECT_EQ(
        doc.decode_image_stream(budget, stream_of(dict, Bytes{1, 2, 3}), kMaxDecodedBytes).error().fmt(),
        "stream data could not be decoded: a JBIG2 image's /Width or /Height isn't a size")
        << dict;
  }
  // With the budget spent nothing is read and the image is counted.
  DecodeBudget spent{0, 0};
  // The size is valid here, so the spent budget is what stops the image, before its single data
  // byte can cause another error.
  EXPECT_EQ(
      doc.decode_image_stream(spent, stream_of("<< /Width 8 /Height 8 /Filter /JBIG2Decode >>", Bytes{1}),
                              kMaxDecodedBytes)
          .error()
          .fmt(),
      kBudgetText);
  EXPECT_EQ(spent.skipped, 1u);
}

TEST(LastDecodeParms, BelongToTheLastFilterThatIsNotCrypt) {
  fixture::Pdf pdf;
  pdf.object(3, "[null << /X 3 >>]");
  pdf.object(4, "<< /X 4 >>");
  const Document doc = pdf.document();
  struct Case {
    std::string_view dict;
    std::string_view expected;
  };
  // Parameters pair with filters by position, passing over a trailing Crypt. A single dictionary
  // counts only beside a single filter. With nothing but Crypt the first entry is taken, and a
  // position without a dictionary gives an empty one.
  const Case cases[] = {
      {"<< /Filter [/FlateDecode /JBIG2Decode /Crypt] /DecodeParms [null << /X 1 >> null] >>", "<< /X 1 >>"},
      {"<< /Filter [/FlateDecode /JBIG2Decode /Crypt] /DecodeParms << /X 1 >> >>", "<< >>"},
      {"<< /Filter /FlateDecode /DecodeParms << /X 1 >> >>", "<< /X 1 >>"},
      {"<< /Filter [/Crypt /Crypt] /DecodeParms [<< /X 1 >> << /X 2 >>] >>", "<< /X 1 >>"},
      {"<< /Filter [/A /B] /DecodeParms 3 0 R >>", "<< /X 3 >>"},
      {"<< /Filter [/A /B] /DecodeParms [null 4 0 R] >>", "<< /X 4 >>"},
      {"<< /Filter [/A /B /C] /DecodeParms [null 4 0 R] >>", "<< >>"},
      {"<< /Filter [/A /B] /DecodeParms [null 7] >>", "<< >>"},
      {"<< /Filter /A >>", "<< >>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.last_decode_parms(*parse(c.dict).as_dictionary()), *parse(c.expected).as_dictionary())
        << c.dict;
  }
  const Stream image = stream_of(
      "<< /Filter [/FlateDecode /JBIG2Decode /Crypt] /DecodeParms [null << /JBIG2Globals 9 0 R >> null] >>",
      {});
  // The id is handed back as written, although this file has no object 9.
  EXPECT_EQ(doc.jbig2_globals(image), (ObjectId{9, 0}));
  // One dictionary beside two filters belongs to neither, so its globals are ignored.
  EXPECT_FALSE(doc.jbig2_globals(
      stream_of("<< /Filter [/FlateDecode /JBIG2Decode] /DecodeParms << /JBIG2Globals 9 0 R >> >>", {})));
  // The entry only means something when the last filter is JBIG2Decode.
  EXPECT_FALSE(
      doc.jbig2_globals(stream_of("<< /Filter /FlateDecode /DecodeParms << /JBIG2Globals 9 0 R >> >>", {})));
}

TEST(Jbig2Globals, AreDecodedOncePerDocumentUntilTheirObjectChanges) {
  fixture::Pdf pdf;
  pdf.stream(9, " /Filter /ASCIIHexDecode", "0102030405>");
  pdf.stream(10, " /Filter /DCTDecode", "zz");
  // One byte more than the limit allows. Zeros compress well, which keeps the test file small.
  const Bytes huge = flate(Bytes(Document::kMaxGlobalsBytes + 1, 0));
  pdf.stream(11, " /Filter /FlateDecode",
             std::string_view(reinterpret_cast<const char*>(huge.data()), huge.size()));
  Document doc = pdf.document();
  const Dictionary image =
      *parse("<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 9 0 R >> >>").as_dictionary();
  DecodeBudget budget = doc.decode_budget();
  // The result has three forms: an error, a null pointer for an image without globals, or the
  // decoded bytes.
  const auto first = doc.load_jbig2_globals(image, budget);
  ASSERT_TRUE(first.has_value());
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(**first, (Bytes{1, 2, 3, 4, 5}));
  const std::uint64_t after_first = budget.remaining;
  // The second image gets the same data without decoding it again.
  const auto second = doc.load_jbig2_globals(image, budget);
  // Equal pointers show that the cached bytes themselves were returned, and the unchanged budget
  // shows that nothing was decoded again.
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(budget.remaining, after_first);
  // A clone shares the cache.
  const Document clone = doc;
  EXPECT_EQ(clone.load_jbig2_globals(image, budget)->get(), first->get());

  // Once the object changes, every image decodes it afresh.
  doc.set_object(9, 0, Object::stream(Stream::create({}, Bytes{7, 7})));
  const auto changed = doc.load_jbig2_globals(image, budget);
  EXPECT_EQ(**changed, (Bytes{7, 7}));
  const auto again = doc.load_jbig2_globals(image, budget);
  // The earlier result is still held, so its address can't be reused and differing pointers mean
  // two separate decodings.
  EXPECT_NE(again->get(), changed->get());
  EXPECT_EQ(**again, (Bytes{7, 7}));

  // No globals, and globals that are not a stream.
  EXPECT_EQ(*doc.load_jbig2_globals(*parse("<< /Filter /JBIG2Decode >>").as_dictionary(), budget), nullptr);
  EXPECT_EQ(
      *doc.load_jbig2_globals(
          *parse("<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 >> >>").as_dictionary(), budget),
      nullptr);
  // Globals that do not decode, or decode to more than 32 MiB.
  struct Failure {
    std::string_view dict;
    std::string_view text;
  };
  // Only the inner error is listed; the loop below puts the common prefix in front. 33554432 bytes
  // are the 32 MiB limit.
  const Failure failures[] = {
      {"<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 10 0 R >> >>", "unsupported filter: DCTDecode"},
      {"<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 11 0 R >> >>",
       "decoded output exceeds the limit of 33554432 bytes"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(doc.load_jbig2_globals(*parse(f.dict).as_dictionary(), budget).error().fmt(),
              fmt::format("stream data could not be decoded: the JBIG2 globals can't be read: {}", f.text));
  }
}

}  // namespace
}  // namespace vexa::cos
