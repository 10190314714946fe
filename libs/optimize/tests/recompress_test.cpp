/*
 * Runs recompress_images on small documents built in memory, then checks the streams it leaves
 * behind and the counts in the Report. PassDoc lays out the catalog, page tree and pages; a test
 * adds images under the numbers its page resources name, calls run, and looks at the results
 * through stream. The matrix in the page content sets the resolution an image is shown at, and
 * with it whether the image is resampled. Images have to be in the document before run is called,
 * and an object or size needed for comparison has to be taken before it too.
 */
#include "optimize/recompress.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "filters/jbig2.hpp"
#include "optimize/images.hpp"
#include "optimize/passes.hpp"
#include "optimize/tests/page_docs.hpp"

namespace vexa::optimize {
namespace {

using testdocs::Doc;
using testing::objects::parse_dict;
using testing::objects::written;

using Pages = std::vector<std::pair<std::string, std::string>>;

// A catalog (1), a page tree (2) and pages from 3 on, each drawing with its
// content the XObjects its resources name; `objects` are added as given.
struct PassDoc {
  // The document under test. Tests reach into it to add or replace objects after the constructor
  // has laid out the pages.
  Doc d;
  std::vector<cos::ObjectId> pages;

  // Pages are numbered from 3 and each content stream is its page's number plus 100, so two pages
  // use 3, 4, 103 and 104. Test objects must stay clear of these numbers: with a third page, an
  // image numbered 5 would overwrite that page.
  explicit PassDoc(const Pages& page_resources_and_content, std::string_view header = "1.7") {
    std::string kids;
    std::uint32_t number = 3;
    for (const auto& [resources, content] : page_resources_and_content) {
      pages.push_back({number, 0});
      kids += std::to_string(number) + " 0 R ";
      d.obj(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
                        " /Contents " + std::to_string(number + 100) + " 0 R >>");
      d.stream(number + 100, "<< >>", content);
      ++number;
    }
    d.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The page tree is written after the loop because /Kids and /Count need the finished list of
    // pages.
    d.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    d.trailer("<< /Root 1 0 R >>");
    d.document.version = std::string(header);
  }

  // A new decode budget is taken from the document on each call, so one run does not use up the
  // allowance of the next. A test that needs a particular budget calls recompress_images directly.
  Result<void> run(const Options& options, Report& report, const ProgressFn& progress = {}) {
    WorkBudget budget = d.document.decode_budget();
    return recompress_images(d.document, pages, options, report, progress, budget);
  }
  // The reference points into the object that `held` keeps alive, and the next call replaces
  // `held`. Read what is needed from one stream before asking for another.
  const cos::Stream& stream(std::uint32_t number) {
    held = d.document.get_object(number, 0);
    EXPECT_TRUE(held && held->as_stream()) << number;
    // EXPECT_TRUE does not end the test, so a missing stream still needs something to return. The
    // empty stream is static so that the reference outlives the call.
    static const cos::Stream kEmpty;
    return held && held->as_stream() ? *held->as_stream() : kEmpty;
  }
  cos::ObjectPtr held;
};

// Grey samples that JPEG codes well and Flate does not: a smooth wave with
// a little noise.
cos::Bytes grey_samples(std::uint32_t width, std::uint32_t height) {
  // Widening the width first makes the product a size_t, so large sizes do not wrap at 32 bits.
  cos::Bytes out(std::size_t{width} * height);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The generator starts from a fixed seed and relies on unsigned wraparound, so the samples
      // are the same on every run and the sizes compared in the tests are repeatable.
      noise = noise * 1103515245u + 12345u;
      const double wave = 128 + 60 * std::sin(x / 20.0) * std::cos(y / 25.0);
      // The wave lies between 68 and 188 and the noise adds -3 to 3, so the values stay within 65
      // to 191 and the cast to a byte does not wrap.
      out[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(wave + static_cast<int>((noise >> 16) % 7) - 3);
    }
  }
  return out;
}

// `extra` is placed inside the dictionary and may hold any further entries, such as /SMask 6 0 R
// or a filter.
std::string grey_dict(std::uint32_t width, std::uint32_t height, std::string_view extra = "") {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
         std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + std::string(extra) +
         " >>";
}

// `data` is the raw samples. Stream::flate compresses them, so the dictionary passed in names no
// filter.
void put_flate(Doc& d, std::uint32_t number, std::string_view dict, const cos::Bytes& data) {
  d.document.set_object(number, 0, cos::Object::stream(cos::Stream::flate(parse_dict(dict), data)));
}

// Draws /Im1 one inch square: a 600-pixel image shows at 600 ppi.
constexpr std::string_view kInch = "q 72 0 0 72 0 0 cm /Im1 Do Q";

// Both image and mask have 600 pixels across one inch. At 600 ppi they are above the default
// threshold and come down to 150 pixels a side, which is 150 ppi at the same drawn size.
TEST(RecompressImages, DownsamplesAboveTheThresholdWithItsSoftMask) {
  PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", std::string(kInch)}});
  put_flate(p.d, 5, grey_dict(600, 600, "/SMask 6 0 R"), grey_samples(600, 600));
  put_flate(p.d, 6, grey_dict(600, 600), grey_samples(600, 600));
  // The size is taken now because the run replaces object 5.
  const std::uint64_t before = p.stream(5).data.size();

  Report report;
  ASSERT_TRUE(p.run(Options{}, report));
  const cos::Stream& image = p.stream(5);
  EXPECT_EQ(image.dict.get_name("Filter"), "DCTDecode");
  EXPECT_EQ(image.dict.get_integer("Width"), 150);
  EXPECT_EQ(image.dict.get_integer("Height"), 150);
  // The mask is replaced under its own number, so the image's reference to it does not change.
  EXPECT_EQ(written(image.dict.get("SMask")), "6 0 R");
  const std::uint64_t after = image.data.size();
  WorkBudget budget = p.d.document.decode_budget();
  // Decoding shows that the data agrees with the new width and height. A failed decode becomes an
  // empty buffer and fails the size check.
  EXPECT_EQ(decode_samples(p.d.document, image, 1, budget).value_or(cos::Bytes()).size(), 150u * 150u);

  const cos::Stream& mask = p.stream(6);
  // The mask is resized with its image but stays in lossless Flate instead of turning into JPEG.
  EXPECT_EQ(mask.dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(mask.dict.get_integer("Width"), 150);
  EXPECT_EQ(decode_samples(p.d.document, mask, 1, budget).value_or(cos::Bytes()).size(), 150u * 150u);

  // The soft mask is no image of its own: one image, and only its bytes.
  EXPECT_EQ(report.images, 1u);
  EXPECT_EQ(report.images_resampled, 1u);
  // The filter changed as well, but an image that was resampled is counted only as resampled.
  EXPECT_EQ(report.images_recompressed, 0u);
  EXPECT_EQ(report.image_bytes_before, before);
  EXPECT_EQ(report.image_bytes_after, after);
}

TEST(RecompressImages, SoftMasksAreNeverEnlargedNorChangedUnderAnotherImage) {
  // A mask coarser than the downsampled image keeps its size.
  {
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", std::string(kInch)}});
    put_flate(p.d, 5, grey_dict(600, 600, "/SMask 6 0 R"), grey_samples(600, 600));
    put_flate(p.d, 6, grey_dict(100, 100), grey_samples(100, 100));
    const cos::ObjectPtr mask = p.d.document.get_object(6, 0);
    Report report;
    ASSERT_TRUE(p.run(Options{}, report));
    EXPECT_EQ(p.stream(5).dict.get_integer("Width"), 150);
    EXPECT_TRUE(cos::Object::equals(*p.d.document.get_object(6, 0), *mask));
  }
  // A mask two images share is not resized for either, so neither is.
  {
    // Both images are drawn at 600 ppi and would come down to 150 on their own. Only the mask they
    // share holds them back.
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R /Im2 7 0 R >> >>", "q 72 0 0 72 0 0 cm /Im1 Do /Im2 Do Q"}});
    put_flate(p.d, 5, grey_dict(600, 600, "/SMask 6 0 R"), grey_samples(600, 600));
    put_flate(p.d, 7, grey_dict(600, 600, "/SMask 6 0 R"), grey_samples(600, 600));
    put_flate(p.d, 6, grey_dict(600, 600), grey_samples(600, 600));
    const cos::ObjectPtr mask = p.d.document.get_object(6, 0);
    Report report;
    ASSERT_TRUE(p.run(Options{}, report));
    // The count is two: the mask is not counted as an image.
    EXPECT_EQ(report.images, 2u);
    EXPECT_EQ(report.images_resampled, 0u);
    EXPECT_EQ(p.stream(5).dict.get_integer("Width"), 600);
    EXPECT_EQ(p.stream(7).dict.get_integer("Width"), 600);
    EXPECT_TRUE(cos::Object::equals(*p.d.document.get_object(6, 0), *mask));
  }
}

TEST(RecompressImages, TheLargestPlacementDecidesAndNothingIsEnlarged) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> pages;
    ImageSettings color;
  };
  const std::string res = "<< /XObject << /Im1 5 0 R >> >>";
  const std::vector<Case> cases = {
      // 600 ppi on one page, 200 on another: below the 225 threshold.
      {"two placements",
       {{res, std::string(kInch)}, {res, "q 216 0 0 216 0 0 cm /Im1 Do Q"}},
       ImageSettings{}},
      // Shown at 150 ppi with a 300 ppi target: kept at its size.
      {"target above the image",
       {{res, "q 288 0 0 288 0 0 cm /Im1 Do Q"}},
       ImageSettings{300, 100, kJpeg, 60, true}},
  };
  for (const Case& c : cases) {
    PassDoc p(c.pages);
    put_flate(p.d, 5, grey_dict(600, 600), grey_samples(600, 600));
    Options options;
    // The case's settings go into options.gray because grey_dict describes DeviceGray images;
    // settings for another kind of image would not apply to them.
    options.gray = c.color;
    Report report;
    ASSERT_TRUE(p.run(options, report)) << c.what;
    const cos::Stream& image = p.stream(5);
    EXPECT_EQ(image.dict.get_name("Filter"), "DCTDecode") << c.what;
    // The pixels are encoded again as JPEG at the same size, so the image counts as recompressed
    // and not as resampled. In the first case 216 points are three inches, so 600 / 3 = 200 ppi,
    // and that lower figure decides.
    EXPECT_EQ(image.dict.get_integer("Width"), 600) << c.what;
    EXPECT_EQ(report.images_recompressed, 1u) << c.what;
    EXPECT_EQ(report.images_resampled, 0u) << c.what;
  }
}

TEST(RecompressImages, SmallJpegImagesAreReencodedOnlyFromSixtyFourSquare) {
  // The two sizes sit on either side of the limit: 60 x 60 must be left exactly as it was, and 64
  // x 64 must be encoded again.
  for (const std::uint32_t side : {60u, 64u}) {
    // Shown ten inches wide: far below every threshold.
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", "q 720 0 0 720 0 0 cm /Im1 Do Q"}});
    // Quality 100 makes the stored JPEG large for its content, so encoding it again at the default
    // settings has bytes to save.
    auto jpeg = encode_jpeg(grey_samples(side, side), 1, side, side, 100);
    ASSERT_TRUE(jpeg);
    p.d.document.set_object(5, 0,
                            cos::Object::stream(cos::Stream::create(
                                parse_dict(grey_dict(side, side, "/Filter /DCTDecode")), *jpeg)));
    const cos::ObjectPtr before = p.d.document.get_object(5, 0);
    Report report;
    ASSERT_TRUE(p.run(Options{}, report));
    const bool changed = !cos::Object::equals(*p.d.document.get_object(5, 0), *before);
    EXPECT_EQ(changed, side == 64) << side;
    EXPECT_EQ(report.images_recompressed, side == 64 ? 1u : 0u) << side;
  }
}

TEST(RecompressImages, ATwoValuedGreyScanBecomesOneBit) {
  PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", "q 288 0 0 288 0 0 cm /Im1 Do Q"}});
  cos::Bytes samples(256 * 256, 255);
  // Black and white squares of 16 pixels sit inside a white margin. Only the values 0 and 255
  // occur, which is what allows one bit per pixel without loss.
  for (std::uint32_t y = 64; y < 192; ++y)
    for (std::uint32_t x = 32; x < 224; ++x) samples[y * 256 + x] = (x / 16 + y / 16) % 2 ? 0 : 255;
  put_flate(p.d, 5, grey_dict(256, 256), samples);
  Report report;
  ASSERT_TRUE(p.run(Options{}, report));
  const cos::Stream& image = p.stream(5);
  // Group 4 or Flate of the bitmap, whichever is smaller.
  EXPECT_NE(image.dict.get_name("Filter"), std::nullopt);
  EXPECT_EQ(image.dict.get_integer("BitsPerComponent"), 1);
  EXPECT_EQ(image.dict.get_name("ColorSpace"), "DeviceGray");
  EXPECT_EQ(image.dict.get_integer("Width"), 256);
  // Read back as 8-bit samples, the image is what it was.
  WorkBudget budget = p.d.document.decode_budget();
  auto bits = p.d.document.decode_image_stream(budget, image, 1 << 20);
  ASSERT_TRUE(bits);
  // A row of 256 pixels takes 32 bytes with the leftmost pixel in the highest bit, so pixel x = 10
  // is bit 5 of byte 1. In DeviceGray a 1 bit is white and must match a sample of 255.
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x)
      ASSERT_EQ(((*bits)[y * 32 + x / 8] >> (7 - x % 8)) & 1, samples[y * 256 + x] == 255 ? 1 : 0)
          << x << "," << y;
  EXPECT_EQ(report.images_recompressed, 1u);
}

TEST(RecompressImages, AnRgbImageWithUsesThePagesDoNotShowKeepsItsColourSpace) {
  cos::Bytes samples;
  for (std::uint32_t i = 0; i < 128 * 128; ++i) {
    // Squares of 32 pixels alternate between white and black. The value is written to all three
    // channels, so the RGB image is really a two-valued grey one.
    const std::uint8_t v = (i / 128 / 32 + i % 128 / 32) % 2 ? 0 : 255;
    samples.insert(samples.end(), {v, v, v});
  }
  const std::string rgb =
      "<< /Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      ">>";
  for (const bool in_annotation : {false, true}) {
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", "q 288 0 0 288 0 0 cm /Im1 Do Q"}});
    put_flate(p.d, 5, rgb, samples);
    if (in_annotation) {
      // Page 3 is written again with the same resources and content, plus an annotation. Its
      // appearance form, object 7, draws image 5 under the name /X, a use that the page's own
      // content and resources do not show.
      p.d.obj(
          3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
          "/Contents 103 0 R /Annots [6 0 R] >>");
      p.d.obj(6, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 0 R >> >>");
      p.d.stream(7, "<< /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >> >>",
                 "/X Do");
    }
    Report report;
    ASSERT_TRUE(p.run(Options{}, report));
    const cos::Stream& image = p.stream(5);
    // Without the annotation the image becomes one-bit DeviceGray. With it both colour space and
    // depth stay, because the pages alone no longer account for every place the image is used.
    EXPECT_EQ(image.dict.get_name("ColorSpace"), in_annotation ? "DeviceRGB" : "DeviceGray") << in_annotation;
    EXPECT_EQ(image.dict.get_integer("BitsPerComponent"), in_annotation ? 8 : 1) << in_annotation;
  }
}

// Ink shapes for JBIG2 pages: 24 distinct 7 × 9 blobs, each page drawing
// all of them several times in its own order.
cos::Bytes shape_page(std::uint32_t variant, std::uint32_t width, std::uint32_t height) {
  // Rows are packed at one bit per pixel and padded to whole bytes, so a width of 400 gives 50
  // bytes. The page starts white, all bits set, and ink is drawn by clearing bits.
  const std::uint32_t row = (width + 7) / 8;
  cos::Bytes page(std::size_t{row} * height, 0xFF);
  std::uint32_t slot = 0;
  // Steps of 14 down and 10 across leave five empty rows and three empty columns between the 7 x 9
  // blobs, so neighbours never touch and each stays a shape of its own.
  for (std::uint32_t y0 = 4; y0 + 10 < height; y0 += 14) {
    for (std::uint32_t x0 = 4; x0 + 8 < width; x0 += 10, ++slot) {
      // Because 7 and 24 share no factor, any 24 slots in a row use each shape once. The variant
      // only shifts the start: variant 0 begins 0, 7, 14 and variant 1 begins 5, 12, 19.
      const std::uint32_t shape = (slot * 7 + variant * 5) % 24;
      // Whether a pixel is inked depends only on the shape number and the position inside the
      // blob, so a shape looks the same on every page and can be shared as a symbol. The middle
      // column, dx == 3, is always inked, so no blob is empty.
      for (std::uint32_t dy = 0; dy < 9; ++dy)
        for (std::uint32_t dx = 0; dx < 7; ++dx)
          if (((shape + 1) * (dy * 7 + dx + 3) * 2654435761u >> 13) % 3 != 0 || dx == 3) {
            const std::uint32_t x = x0 + dx, y = y0 + dy;
            page[y * row + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
          }
    }
  }
  return page;
}

TEST(RecompressImages, Jbig2ImagesShareSymbolsAndRaiseTheVersion) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (int i = 0; i < 4; ++i)
    pages.push_back({"<< /XObject << /Im1 " + std::to_string(50 + i) + " 0 R >> >>", std::string(kInch)});
  // The images are numbered 50 to 53, clear of the four pages, which take 3 to 6. The header says
  // 1.3 so that the run has a version to raise.
  PassDoc p(pages, "1.3");
  std::vector<cos::Bytes> bitmaps;
  for (std::uint32_t i = 0; i < 4; ++i) {
    bitmaps.push_back(shape_page(i, 400, 400));
    p.d.document.set_object(
        50 + i, 0,
        cos::Object::stream(cos::Stream::create(
            parse_dict("<< /Type /XObject /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 1 >>"),
            bitmaps.back())));
  }
  Options options;
  options.mono.compression = kJbig2;
  // At 400 pixels to the inch the images might otherwise be resampled, and then the decoded bits
  // could not be compared with the originals.
  options.mono.downsample = false;
  Report report;
  ASSERT_TRUE(p.run(options, report));
  EXPECT_EQ(report.images_recompressed, 4u);
  std::optional<cos::ObjectId> globals;
  std::uint64_t after = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const cos::Stream& image = p.stream(50 + i);
    EXPECT_EQ(image.dict.get_name("Filter"), "JBIG2Decode");
    after += image.data.size();
    // An image coded without shared symbols may have no /DecodeParms, so this looks for globals on
    // any of the four rather than requiring them on each.
    if (const cos::Object* parms = image.dict.get("DecodeParms"))
      globals = parms->as_dictionary()->get_reference("JBIG2Globals");
    WorkBudget budget = p.d.document.decode_budget();
    auto decoded = p.d.document.decode_image_stream(budget, image, 1 << 20);
    ASSERT_TRUE(decoded) << decoded.error().fmt();
    EXPECT_EQ(*decoded, bitmaps[i]) << i;
  }
  ASSERT_TRUE(globals) << "no image was symbol-coded";
  // The shared symbol stream is counted once on top of the four images. Leaving it out would
  // overstate the saving.
  EXPECT_EQ(report.image_bytes_after, after + p.stream(globals->number).data.size());
  // JBIG2Decode came with PDF 1.4, so a file with a 1.3 header needs /Version in its catalog.
  EXPECT_EQ(written(p.d.document.get_object(1, 0)->as_dictionary()->get("Version")), "/1.4");
}

TEST(RecompressImages, TheVersionIsRaisedOnlyWhenNothingSaysOnePointFourAlready) {
  struct Case {
    std::string header;
    std::string catalog_version;  // "" for none
    std::string expected;
  };
  const Case cases[] = {
      {"1.3", "", "/1.4"},
      {"1.3", "/Version /1.5", "/1.5"},
      {"1.3", "/Version /1.2", "/1.4"},
      {"1.4", "", "<none>"},
      {"2.0", "", "<none>"},
  };
  for (const Case& c : cases) {
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", std::string(kInch)}}, c.header);
    // This replaces the catalog that PassDoc wrote, to give it the case's /Version or none. A
    // newer /Version such as 1.5 must not be lowered, and an older one such as 1.2 must be raised.
    p.d.obj(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalog_version + " >>");
    p.d.document.set_object(5, 0,
                            cos::Object::stream(cos::Stream::create(
                                parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ImageMask true >>"),
                                cos::Bytes(512, 0xFF))));
    Options options;
    options.mono.compression = kJbig2;
    Report report;
    ASSERT_TRUE(p.run(options, report)) << c.header;
    // The image has to end up as JBIG2 in every case; otherwise the rows that expect no /Version
    // would pass without testing anything.
    EXPECT_EQ(p.stream(5).dict.get_name("Filter"), "JBIG2Decode");
    EXPECT_EQ(written(p.d.document.get_object(1, 0)->as_dictionary()->get("Version")), c.expected)
        << c.header << " " << c.catalog_version;
  }

  // The minor number has to be present and at least 4: "1.3.9" fails on its 3 whatever follows,
  // and "1." has no minor number at all.
  EXPECT_TRUE(version_at_least_1_4("1.4"));
  EXPECT_TRUE(version_at_least_1_4("1.40"));
  EXPECT_TRUE(version_at_least_1_4("1.7"));
  EXPECT_FALSE(version_at_least_1_4("1.3.9"));
  EXPECT_FALSE(version_at_least_1_4("1."));
  EXPECT_FALSE(version_at_least_1_4(""));
}

TEST(RecompressImages, ACatalogThatIsNoDictionaryFailsTheVersionRaise) {
  PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", std::string(kInch)}}, "1.3");
  p.d.obj(9, "42");
  // The trailer now names object 9, the number 42, as the catalog, so there is no dictionary to
  // put /Version in.
  p.d.trailer("<< /Root 9 0 R >>");
  p.d.document.set_object(
      5, 0,
      cos::Object::stream(cos::Stream::create(
          parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ImageMask true >>"), cos::Bytes(512, 0xFF))));
  Options options;
  options.mono.compression = kJbig2;
  Report report;
  // The images are rewritten before the version is raised, and the error does not undo that. A
  // caller that wants the old document back after a failure has to keep a snapshot of its own.
  EXPECT_EQ(p.run(options, report),
            Result<void>(std::unexpected(Error::cos(cos::Error::not_dictionary({9, 0})))));
  // What was written stays written.
  EXPECT_EQ(p.stream(5).dict.get_name("Filter"), "JBIG2Decode");
}

TEST(RecompressImages, ReportsProgressAndStopsWhenCancelled) {
  PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R /Im2 6 0 R >> >>", "q 72 0 0 72 0 0 cm /Im1 Do /Im2 Do Q"}});
  put_flate(p.d, 5, grey_dict(600, 600), grey_samples(600, 600));
  put_flate(p.d, 6, grey_dict(600, 600), grey_samples(600, 600));
  const cos::Snapshot untouched = p.d.document.snapshot();

  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  Report report;
  // Returning false from the first progress call cancels the run before any image is replaced, so
  // the document still matches the snapshot and the report is still empty.
  EXPECT_EQ(p.run(Options{}, report,
                  [&](const Progress& progress) {
                    EXPECT_EQ(progress.kind, Progress::Kind::Images);
                    seen.push_back({progress.done, progress.total});
                    return false;
                  }),
            Result<void>(std::unexpected(Error::cancelled())));
  EXPECT_TRUE(p.d.document.matches_snapshot(untouched));
  EXPECT_EQ(report, Report{});

  // The entries from the cancelled run are dropped so that only the complete run is compared.
  seen.clear();
  ASSERT_TRUE(p.run(Options{}, report, [&](const Progress& progress) {
    seen.push_back({progress.done, progress.total});
    return true;
  }));
  // Progress is reported once before the first image and once after each image, so two images give
  // three calls.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 2}, {1, 2}, {2, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(report.images_resampled, 2u);
}

TEST(RecompressImages, ImagesLeftForWantOfBudgetAreCountedAsRefused) {
  PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", std::string(kInch)}});
  put_flate(p.d, 5, grey_dict(600, 600), grey_samples(600, 600));
  const cos::ObjectPtr before = p.d.document.get_object(5, 0);
  Report report;
  // With nothing to spend, the image cannot even be decoded. The run still succeeds: the image
  // stays as it was and is counted as refused, and its bytes are left out of the totals.
  WorkBudget budget{0, 0};
  ASSERT_TRUE(recompress_images(p.d.document, p.pages, Options{}, report, {}, budget));
  EXPECT_TRUE(cos::Object::equals(*p.d.document.get_object(5, 0), *before));
  EXPECT_EQ(report.images, 1u);
  EXPECT_EQ(report.images_refused, 1u);
  EXPECT_EQ(report.image_bytes_before, 0u);
}

// A 400 × 8 image drawn 5 × 0.1 points large shows at 5760 ppi. What the
// settings would bring down but cannot is counted as refused, with why;
// nothing is ever replaced by something larger.
TEST(RecompressImages, ImagesDrawnAtAVeryHighResolutionAreResampledOrRefused) {
  const std::string drawn = "q 5 0 0 0.1 0 0 cm /Im1 Do Q";
  const std::string coarse = "q 400 0 0 8 0 0 cm /Im1 Do Q";  // 72 ppi
  const auto dict = [](std::string_view space, std::string_view extra = "", int bits = 8) {
    return "<< /Type /XObject /Subtype /Image /Width 400 /Height 8 /ColorSpace " + std::string(space) +
           " /BitsPerComponent " + std::to_string(bits) + " " + std::string(extra) + " >>";
  };
  const cos::Bytes grey = grey_samples(400, 8);
  // Each grey sample is repeated to fill a pixel of the wanted layout: three times for RGB and
  // Lab, four for CMYK, twice for 16-bit grey. The data length then fits the dictionary, so a
  // refusal is not due to short data.
  const auto repeated = [&](std::size_t times) {
    cos::Bytes out;
    for (const std::uint8_t v : grey) out.insert(out.end(), times, v);
    return out;
  };
  struct Case {
    const char* name;
    std::string content;
    std::string dict;
    cos::Bytes data;
    std::optional<Refusal> refused;  // none: resampled, or left alone below the threshold
  };
  const std::vector<Case> cases = {
      {"grey", drawn, dict("/DeviceGray"), grey, std::nullopt},
      {"rgb", drawn, dict("/DeviceRGB"), repeated(3), std::nullopt},
      {"cmyk", drawn, dict("/DeviceCMYK"), repeated(4), Refusal::ColourSpace},
      {"lab", drawn, dict("[/Lab << /WhitePoint [0.95 1 1.09] >>]"), repeated(3), Refusal::ColourSpace},
      {"sixteen-bit grey", drawn, dict("/DeviceGray", "", 16), repeated(2), Refusal::Encoding},
      {"inverted grey", drawn, dict("/DeviceGray", "/Decode [1 0]"), grey, Refusal::Encoding},
      {"cmyk at 72 ppi", coarse, dict("/DeviceCMYK"), repeated(4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassDoc p(Pages{{"<< /XObject << /Im1 5 0 R >> >>", c.content}});
    put_flate(p.d, 5, c.dict, c.data);
    // The object is copied by value, so the comparison after the run does not depend on what
    // happens to the one in the document.
    const cos::Object before = *p.d.document.get_object(5, 0);
    const std::uint64_t stored_before = *stored_size(p.stream(5));
    Report report;
    ASSERT_TRUE(p.run(Options{}, report));
    // This holds for resampled, refused and untouched images alike: the stored size may stay equal
    // but must not grow.
    EXPECT_LE(*stored_size(p.stream(5)), stored_before);
    if (c.refused) {
      EXPECT_TRUE(cos::Object::equals(*p.d.document.get_object(5, 0), before));
      EXPECT_EQ(report.images_refused, 1u);
      ASSERT_EQ(report.refused.size(), 1u);
      EXPECT_EQ(report.refused[0].id, (cos::ObjectId{5, 0}));
      // The height gives 8 / (0.1 / 72) = 5760, but 0.1 has no exact binary form, so the result is
      // compared with a small tolerance.
      EXPECT_NEAR(report.refused[0].ppi, 5760, 1e-6);
      EXPECT_EQ(report.refused[0].reason, *c.refused);
    } else {
      EXPECT_EQ(report.images_refused, 0u);
      EXPECT_TRUE(report.refused.empty());
      // The CMYK image at 72 ppi is neither resampled nor refused. It is below the threshold, so
      // its colour space does not matter and nothing is reported.
      EXPECT_EQ(report.images_resampled, c.content == drawn ? 1u : 0u);
    }
  }
}

TEST(MeasuredCandidate, CarriesTheStoredSize) {
  // Ten zero bytes are not valid Flate data, yet the measurement succeeds, because it concerns the
  // stream as stored and not its decoded content.
  const cos::Stream stream = cos::Stream::create(parse_dict("<< /Filter /FlateDecode >>"), cos::Bytes(10, 0));
  const auto measured = measured_candidate(stream);
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->stored, *stored_size(stream));
}

}  // namespace
}  // namespace vexa::optimize
