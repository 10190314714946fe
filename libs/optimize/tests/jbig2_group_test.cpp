/*
 * Exercises how Jbig2Group recodes JBIG2 images of a document against one shared stream of
 * symbols. The group tests push bitmaps together with the id of the image they belong to, then
 * look at the pending entries, the document and the Report. A push codes the group by itself once
 * a count or byte limit is met; otherwise the images wait until flush, so flush has to come before
 * a look at the stored result. The last test covers jbig2_page_stream, which builds the image
 * stream that refers to the shared one.
 */
#include "optimize/jbig2_group.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "filters/jbig2.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

// A row is 96 / 8 = 12 bytes and a page 12 * 40 = 480. jbig2_dict repeats both sizes as text, so
// they have to change together.
constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 40;

// Three 6 × 8 shapes, one row of bits each line (1 = ink).
constexpr std::array<std::array<std::uint8_t, 8>, 3> kShapes = {{
    {0x1E, 0x21, 0x21, 0x3F, 0x21, 0x21, 0x21, 0x00},
    {0x3E, 0x21, 0x3E, 0x21, 0x21, 0x21, 0x3E, 0x00},
    {0x1E, 0x21, 0x20, 0x20, 0x20, 0x21, 0x1E, 0x00},
}};

// A white page (1 bits) with two lines of the shapes in black, in an order
// that `variant` shifts, so that pages differ but share their shapes.
cos::Bytes glyph_page(int variant) {
  const std::uint32_t row = (kWidth + 7) / 8;
  cos::Bytes page(std::size_t{row} * kHeight, 0xFF);
  for (int line = 0; line < 2; ++line) {
    for (int slot = 0; slot < 10; ++slot) {
      const auto& shape = kShapes[(slot + line + variant) % kShapes.size()];
      const std::uint32_t x0 = 4 + 9 * slot, y0 = 6 + 16 * line;
      for (std::uint32_t dy = 0; dy < 8; ++dy) {
        for (std::uint32_t dx = 0; dx < 6; ++dx) {
          // Bit 5 is the leftmost pixel of a shape row: 0x1E is 011110, which inks dx 1 to 4.
          if ((shape[dy] >> (5 - dx)) & 1) {
            const std::uint32_t x = x0 + dx, y = y0 + dy;
            // The leftmost pixel of a byte is its top bit. For x = 10 the mask clears 0x80 >> 2 =
            // 0x20 in byte 1 and leaves the other seven pixels, which may belong to the
            // neighbouring shape.
            page[y * row + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
          }
        }
      }
    }
  }
  return page;
}

cos::Dictionary jbig2_dict() {
  return testing::objects::parse_dict(
      "<< /Type /XObject /Subtype /Image /Width 96 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /JBIG2Decode >>");
}

// Stores the stand-alone JBIG2 coding of `page` under `number` 0 R, with
// `padding` bytes more so that tests can set its stored size.
void store_standalone(cos::Document& document, std::uint32_t number, const cos::Bytes& page,
                      std::size_t padding = 0) {
  auto coded = filters::jbig2::encode(page, kWidth, kHeight);
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_TRUE(coded);
  coded->resize(coded->size() + padding, 0);
  document.set_object(number, 0, cos::Object::stream(cos::Stream::create(jbig2_dict(), std::move(*coded))));
}

// Each size comes with a flag. DropsBitmapsWithoutUsableSizes expects a bitmap to be refused when
// either flag is false.
Jbig2SizeFacts page_sizes() { return {true, kWidth, true, kHeight}; }

cos::Document empty_document() { return cos::Document::assemble(cos::Document::Parts{}); }

// The result points into the object that `hold` refers to, so `hold` has to outlive every use of
// it. The result is null when the document has no such object.
const cos::Stream* stream_at(const cos::Document& document, std::uint32_t number, cos::ObjectPtr& hold) {
  hold = document.get_object(number, 0);
  return hold ? hold->as_stream() : nullptr;
}

TEST(Jbig2Group, CodesSharedShapesOnceAndEveryImageDecodesToItsBitmap) {
  cos::Document document = empty_document();
  std::vector<cos::Bytes> pages;
  Report report;
  for (std::uint32_t i = 0; i < 3; ++i) {
    pages.push_back(glyph_page(static_cast<int>(i)));
    // Padded so that the saving surely pays for the shared dictionary.
    store_standalone(document, 10 + i, pages.back(), 3000);
    cos::ObjectPtr hold;
    // The counter starts at what the three images take now, so that after the flush it can be
    // compared with what they and the shared stream take.
    report.image_bytes_after += stream_at(document, 10 + i, hold)->data.size();
  }
  Jbig2Group group;
  for (std::uint32_t i = 0; i < 3; ++i) group.push(document, {10 + i, 0}, page_sizes(), pages[i], report);
  EXPECT_EQ(group.entries().size(), 3u);
  group.flush(document, report);
  EXPECT_TRUE(group.entries().empty());

  std::optional<cos::ObjectId> globals;
  std::uint64_t after = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    cos::ObjectPtr hold;
    const cos::Stream* image = stream_at(document, 10 + i, hold);
    ASSERT_NE(image, nullptr);
    const cos::Object* parms = image->dict.get("DecodeParms");
    ASSERT_TRUE(parms && parms->as_dictionary());
    const auto ref = parms->as_dictionary()->get_reference("JBIG2Globals");
    ASSERT_TRUE(ref);
    // The first image only sets `globals`; the later ones must name the same object, which shows
    // that the shapes are stored once for the group.
    if (globals) {
      EXPECT_EQ(*ref, *globals);
    }
    globals = ref;
    after += image->data.size();

    // Each image gets a budget of its own, so decoding one does not use up what the next may
    // spend.
    cos::DecodeBudget budget = document.decode_budget();
    const auto decoded = document.decode_image_stream(budget, *image, 1 << 20);
    ASSERT_TRUE(decoded) << decoded.error().fmt();
    EXPECT_EQ(*decoded, pages[i]) << "image " << i;
  }
  cos::ObjectPtr hold;
  const cos::Stream* shared = stream_at(document, globals->number, hold);
  ASSERT_NE(shared, nullptr);
  // The shared stream counts as image bytes too; without it the report would overstate the saving.
  EXPECT_EQ(report.image_bytes_after, after + shared->data.size());
  // Only the byte counters move.
  EXPECT_EQ(report.images_recompressed, 0u);
  EXPECT_EQ(report.images_resampled, 0u);
}

TEST(Jbig2Group, ALoneImageIsNeverSymbolCoded) {
  cos::Document document = empty_document();
  const cos::Bytes page = glyph_page(0);
  store_standalone(document, 10, page, 3000);
  const cos::ObjectPtr before = document.get_object(10, 0);
  // An unchanged next number shows that no object was allotted for a shared stream, not even one
  // given up later.
  const std::uint32_t next = document.next_number;
  Report report;
  Jbig2Group group;
  group.push(document, {10, 0}, page_sizes(), page, report);
  group.flush(document, report);
  EXPECT_TRUE(cos::Object::equals(*document.get_object(10, 0), *before));
  EXPECT_EQ(document.next_number, next);
  EXPECT_EQ(report, Report{});
}

TEST(Jbig2Group, SixteenImagesAreCodedOnTheSixteenthPushAndASeventeenthStaysAlone) {
  cos::Document document = empty_document();
  std::vector<cos::Bytes> pages;
  for (std::uint32_t i = 0; i < 17; ++i) {
    pages.push_back(glyph_page(static_cast<int>(i)));
    store_standalone(document, 10 + i, pages.back(), 3000);
  }
  Report report;
  Jbig2Group group;
  for (std::uint32_t i = 0; i < 16; ++i) {
    // Before push i the group holds i entries, so none of the first fifteen pushes codes it early.
    EXPECT_EQ(group.entries().size(), i);
    group.push(document, {10 + i, 0}, page_sizes(), pages[i], report);
  }
  EXPECT_TRUE(group.entries().empty());
  // Object 26 = 10 + 16 is the seventeenth image. It is alone in the new group when flush runs, so
  // it must stay as it is here.
  const cos::ObjectPtr last = document.get_object(26, 0);
  group.push(document, {26, 0}, page_sizes(), pages[16], report);
  EXPECT_EQ(group.entries().size(), 1u);
  group.flush(document, report);
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(document.get_object(10 + i, 0)->as_stream()->dict.contains("DecodeParms")) << i;
  }
  EXPECT_TRUE(cos::Object::equals(*document.get_object(26, 0), *last));
}

// The stored size of a JBIG2 image dictionary holding `length` bytes.
std::uint64_t stored_with(std::size_t length) {
  // Measures the whole stream through stored_size, so the dictionary text counts as well as the
  // data.
  return *stored_size(cos::Stream::create(jbig2_dict(), cos::Bytes(length, 0)));
}

TEST(Jbig2Group, CommitsOnlyWhenTheSavingExceedsTheSharedStreamAndItsOverhead) {
  const std::vector<cos::Bytes> pages = {glyph_page(0), glyph_page(1)};
  const std::vector<filters::jbig2::PageInput> inputs = {{pages[0], kWidth, kHeight},
                                                         {pages[1], kWidth, kHeight}};
  auto coded = filters::jbig2::encode_symbols(inputs);
  ASSERT_TRUE(coded && coded->has_value());
  const auto& shared = **coded;
  ASSERT_TRUE(shared.pages[0] && shared.pages[1]);
  const std::uint64_t globals = *stored_size(cos::Stream::create(cos::Dictionary(), shared.globals));
  // Priced with the largest 32-bit object number and 16-bit generation, which give the longest
  // reference text. The limit tested below is exact only for candidates priced in this way.
  const std::uint64_t candidate =
      *stored_size(jbig2_page_stream(jbig2_dict(), *shared.pages[0], 4294967295u, 65535));
  const std::uint64_t second_candidate =
      *stored_size(jbig2_page_stream(jbig2_dict(), *shared.pages[1], 4294967295u, 65535));

  // The first image saves `saving`; the second is exactly as large as its
  // symbol coding and saves nothing, so it is never replaced.
  for (const std::uint64_t saving :
       {globals + Jbig2Group::kGlobalsOverhead, globals + Jbig2Group::kGlobalsOverhead + 1}) {
    cos::Document document = empty_document();
    std::size_t first = 0, second = 0;
    while (stored_with(first) < candidate + saving) ++first;
    while (stored_with(second) < second_candidate) ++second;
    // The loops stop at the first length that reaches the target. Should one more byte ever add
    // more than one to the stored size, they would overshoot and the test would miss the exact
    // boundary.
    ASSERT_EQ(stored_with(first), candidate + saving);
    ASSERT_EQ(stored_with(second), second_candidate);
    // The data are zeros rather than JBIG2 coding. The bitmap is handed over by push, so here only
    // the stored size matters.
    document.set_object(10, 0, cos::Object::stream(cos::Stream::create(jbig2_dict(), cos::Bytes(first, 0))));
    document.set_object(11, 0, cos::Object::stream(cos::Stream::create(jbig2_dict(), cos::Bytes(second, 0))));
    const cos::ObjectPtr untouched = document.get_object(11, 0);

    Report report;
    Jbig2Group group;
    group.push(document, {10, 0}, page_sizes(), pages[0], report);
    group.push(document, {11, 0}, page_sizes(), pages[1], report);
    group.flush(document, report);
    // A saving equal to the cost is not enough; one byte more is. The test runs both sides of that
    // boundary.
    const bool committed = saving > globals + Jbig2Group::kGlobalsOverhead;
    EXPECT_EQ(document.get_object(10, 0)->as_stream()->dict.contains("DecodeParms"), committed) << saving;
    EXPECT_TRUE(cos::Object::equals(*document.get_object(11, 0), *untouched));
  }
}

TEST(Jbig2Group, DropsBitmapsWithoutUsableSizes) {
  cos::Document document = empty_document();
  const cos::Bytes page = glyph_page(0);
  Report report;
  Jbig2Group group;
  struct Case {
    Jbig2SizeFacts sizes;
    std::optional<cos::Bytes> bitmap;
  };
  // In order: no bitmap, width not known, height not known, a width one past the largest 32-bit
  // value, a width of zero, and a bitmap of 468 bytes where 480 are due.
  const Case cases[] = {
      {page_sizes(), std::nullopt},
      {{false, kWidth, true, kHeight}, page},
      {{true, kWidth, false, kHeight}, page},
      {{true, std::uint64_t{1} << 32, true, kHeight}, page},
      {{true, 0, true, kHeight}, page},
      // One row short of the size it declares.
      {page_sizes(), cos::Bytes(page.begin(), page.end() - (kWidth + 7) / 8)},
  };
  for (const Case& c : cases) group.push(document, {10, 0}, c.sizes, c.bitmap, report);
  EXPECT_TRUE(group.entries().empty());
  // The same id and page are taken once the sizes fit, so the refusals above come from the sizes
  // and bitmaps alone.
  group.push(document, {10, 0}, page_sizes(), page, report);
  EXPECT_EQ(group.entries().size(), 1u);
}

TEST(Jbig2Group, ABitmapThatWouldPassTheByteLimitCodesTheGroupFirst) {
  cos::Document document = empty_document();
  Report report;
  Jbig2Group group;
  // Two bitmaps of 40 MiB: the second one flushes the first (alone, so
  // nothing is coded) and starts the group again.
  const std::uint32_t width = 8192, height = 40960;
  const Jbig2SizeFacts sizes{true, width, true, height};
  // A row of 8192 pixels takes 1024 bytes, and 1024 * 40960 bytes are 40 MiB. One bitmap has to
  // fit under the limit and two, 80 MiB, must not.
  group.push(document, {10, 0}, sizes, cos::Bytes(std::size_t{1024} * height, 0xFF), report);
  group.push(document, {11, 0}, sizes, cos::Bytes(std::size_t{1024} * height, 0xFF), report);
  ASSERT_EQ(group.entries().size(), 1u);
  // One entry alone could also mean that the second bitmap was refused; the id shows that it is
  // the first that left.
  EXPECT_EQ(group.entries()[0].id, (cos::ObjectId{11, 0}));
}

TEST(Jbig2PageStream, NamesTheGlobalsInNewDecodeParameters) {
  cos::Dictionary dict = testing::objects::parse_dict(
      "<< /Width 8 /Height 1 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 0 R /Other 1 >> "
      "/Interpolate "
      "false >>");
  // The old parameters are replaced whole, not merged: /Other goes with the former globals, while
  // the other keys keep their values and order.
  const cos::Stream stream = jbig2_page_stream(dict, cos::Bytes{1, 2, 3}, 42, 7);
  EXPECT_EQ(
      testing::objects::written(stream.dict),
      "<</Width 8/Height 1/Filter /JBIG2Decode/DecodeParms <</JBIG2Globals 42 7 R>>/Interpolate false>>");
  EXPECT_EQ(stream.data.size(), 3u);
}

}  // namespace
}  // namespace vexa::optimize
