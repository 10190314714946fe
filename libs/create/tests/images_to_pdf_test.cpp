/*
 * Checks images_to_pdf, which turns a list of named image files into a document with one page per
 * image, and image_to_pdf, which adds one image to an existing document. Most tests write small
 * PNG or JPEG files in memory, convert them and read the result back through page_facts. Page size
 * comes from the pixel count and a resolution: the dpi argument if given, else the file's own,
 * else 72 dots per inch. Errors in a file are returned with its name in front.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "create/image_pdf.hpp"
#include "create_fixture.hpp"
#include "image_fixture.hpp"
#include "testing/image_files.hpp"

namespace vexa::create {
namespace {

using fixture::canon;
using fixture::decoded;
using fixture::stream_at;
using fixture::text;
using testing::images::Samples;
namespace images = testing::images;

// Writes an 8-bit grey ramp. Without ppm the file states no resolution, and its pages come out at
// one point per pixel.
std::string grey_png(std::uint32_t width, std::uint32_t height,
                     std::optional<std::uint32_t> ppm = std::nullopt) {
  return images::as_string(images::write_png({.width = width,
                                              .height = height,
                                              .colour_type = PNG_COLOR_TYPE_GRAY,
                                              .samples = images::ramp(width, height, 1),
                                              .pixels_per_metre = ppm}));
}

// What the tests compare for a page, copied out of the document. The samples are the decoded
// stream data, so the JPEG check reads the stored bytes from the document itself.
struct PageFacts {
  std::vector<double> media_box;
  std::string content;
  cos::Dictionary image;
  std::string samples;
};

// Returns the facts in page order. It expects a MediaBox on the page itself and an image named Im0
// in its resources, and dereferences both without a check, so a page lacking them breaks the test
// run instead of giving a neat failure.
std::vector<PageFacts> page_facts(const cos::Document& doc) {
  std::vector<PageFacts> out;
  for (const cos::Dictionary& page : fixture::pages(doc)) {
    PageFacts facts{{}, fixture::content(doc, page), {}, {}};
    for (const cos::Object& number : *page.get("MediaBox")->as_array())
      facts.media_box.push_back(*number.as_number());
    const cos::Dictionary* xobjects = page.get("Resources")->as_dictionary()->get("XObject")->as_dictionary();
    const cos::Stream& image = stream_at(doc, *xobjects->get_reference("Im0"));
    facts.image = image.dict;
    facts.samples = decoded(image);
    out.push_back(std::move(facts));
  }
  return out;
}

// The input list is empty in the first loop, so getting the resolution message and not "no images"
// proves which check comes first.
TEST(ImagesToPdf, ChecksTheResolutionBeforeTheInputs) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Two values lie just outside the limits. NaN needs its own case because it compares false with
  // everything, so a test for "too small or too large" alone would let it pass.
  for (const double dpi : {0.999, 1200.001, nan, inf, -inf, 0.0}) {
    SCOPED_TRACE(dpi);
    EXPECT_EQ(images_to_pdf({}, dpi).error().fmt(), "image DPI must be finite and between 1 and 1200");
  }
  EXPECT_EQ(images_to_pdf({}, std::nullopt).error().fmt(), "no images");
  // The lower limit itself is allowed, so the call gets as far as the empty list.
  EXPECT_EQ(images_to_pdf({}, 1.0).error().fmt(), "no images");

  const std::string png = grey_png(100, 50);
  struct Case {
    std::optional<double> dpi;
    std::vector<double> media_box;
    std::string content;
  };
  // Points are pixels × 72 / dpi: at 144 dpi, 100 × 72 / 144 = 50, and at 1200 dpi, 100 × 72 /
  // 1200 = 6. Both limits appear, so they are shown to be inclusive. The content stream scales the
  // unit square of the image to the page size, written with three decimals.
  const Case cases[] = {
      {std::nullopt, {0, 0, 100, 50}, "q 100.000 0 0 50.000 0 0 cm /Im0 Do Q\n"},
      {144.0, {0, 0, 50, 25}, "q 50.000 0 0 25.000 0 0 cm /Im0 Do Q\n"},
      {1.0, {0, 0, 7200, 3600}, "q 7200.000 0 0 3600.000 0 0 cm /Im0 Do Q\n"},
      {1200.0, {0, 0, 6, 3}, "q 6.000 0 0 3.000 0 0 cm /Im0 Do Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The PNG has no resolution of its own, so the page size depends on the dpi argument alone.
    auto doc = images_to_pdf({{"scan.png", cos::as_bytes(png)}}, c.dpi);
    ASSERT_TRUE(doc) << doc.error().fmt();
    const auto pages = page_facts(*doc);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].media_box, c.media_box);
    EXPECT_EQ(pages[0].content, c.content);
  }
}

// Covers a PNG density in pixels per metre, a JPEG density in dots per inch, and the limit on page
// size.
TEST(ImagesToPdf, SizesPagesFromTheImagesOwnResolution) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<double> media_box;
    std::string content;
  };
  // Per metre becomes per inch by × 0.0254, so the first page is about 72.00014 points wide: the
  // MediaBox keeps that fraction while the content stream rounds it to 72.000. The JPEG gives 2480
  // × 72 / 300 = 595.2. In the last case both sides are divided by 100, so 720 points of height
  // become 7.2 and the proportions stay.
  const std::vector<Case> cases = {
      // 11811 pixels per metre: 299.9994 dots per inch.
      {"phys",
       grey_png(300, 150, 11811),
       {0, 0, 300 * 72 / (11811 * 0.0254), 150 * 72 / (11811 * 0.0254)},
       "q 72.000 0 0 36.000 0 0 cm /Im0 Do Q\n"},
      {"jpeg at 300 dpi",
       images::as_string(images::write_jpeg({.width = 2480,
                                             .height = 3508,
                                             .components = 1,
                                             .samples = Samples(std::size_t{2480} * 3508, 128),
                                             .density_unit = 1,
                                             .x_density = 300,
                                             .y_density = 300,
                                             .quality = 10})),
       {0, 0, 595.2, 841.92},
       "q 595.200 0 0 841.920 0 0 cm /Im0 Do Q\n"},
      // 1,440,000 × 720 points scaled as a whole to 14400 points wide.
      {"very wide", grey_png(20000, 10), {0, 0, 14400, 7.2}, "q 14400.000 0 0 7.200 0 0 cm /Im0 Do Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the wide image passes a resolution, chosen by its case name; renaming that case would
    // change its expected size. The others use what their files state.
    const std::optional<double> dpi = c.name == "very wide" ? std::optional<double>(1) : std::nullopt;
    auto doc = images_to_pdf({{c.name, cos::as_bytes(c.file)}}, dpi);
    ASSERT_TRUE(doc) << doc.error().fmt();
    const auto pages = page_facts(*doc);
    ASSERT_EQ(pages.size(), 1u);
    // The size is asserted first because the loop below indexes four elements.
    ASSERT_EQ(pages[0].media_box.size(), 4u);
    // A small tolerance is allowed, since the expected values are computed in floating point and
    // the order of operations may differ.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(pages[0].media_box[i], c.media_box[i], 1e-9);
    EXPECT_EQ(pages[0].content, c.content);
  }
}

// Runs different file formats through the whole conversion and checks the image stream each one
// ends up as: the JPEG keeps its own data, while the PNG files are decoded, brought to 8 bits and
// stored with Flate.
TEST(ImagesToPdf, StoresEachKindOfImageAsItsXObject) {
  const std::string jpeg = images::as_string(images::write_jpeg({.width = 16,
                                                                 .height = 8,
                                                                 .samples = images::ramp(16, 8, 3),
                                                                 .density_unit = 1,
                                                                 .x_density = 96,
                                                                 .y_density = 96}));
  const Samples rgb = images::ramp(4, 2, 3);
  Samples rgba;
  // Weaves an alpha byte after each RGB triple of the 8 pixels. The alpha of pixel i is i × 30,
  // from 0 to 210, which gives the bytes 00 1E 3C up to D2 expected for the mask.
  for (std::size_t i = 0; i < 8; ++i) {
    rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
    rgba.push_back(static_cast<std::uint8_t>(i * 30));
  }
  // 16-bit grey: high bytes 0x12 and 0xAB, low bytes that must be dropped.
  const Samples grey16 = {0x12, 0x34, 0xAB, 0xCD};
  struct Case {
    std::string name;
    std::string file;
    std::string dictionary;  // without /SMask
    std::string samples;     // decoded; for JPEG the file itself
    std::optional<std::string> alpha;
  };
  // The two palette files differ only in their samples. With {0, 1} the second pixel uses the
  // transparent entry and a mask is needed; with {0, 0} that entry is never used, so the decision
  // must rest on the pixels and not on the palette table. Colours are expanded to RGB in both:
  // 200, 100, 50 is C8 64 32.
  const std::vector<Case> cases = {
      {"photo.jpg", jpeg,
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode/Type/XObject/Subtype/Image/Width "
       "16/Height 8>>",
       jpeg, std::nullopt},
      {"rgb.png",
       images::as_string(
           images::write_png({.width = 4, .height = 2, .colour_type = PNG_COLOR_TYPE_RGB, .samples = rgb})),
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 4/Height "
       "2/Filter/FlateDecode>>",
       std::string(rgb.begin(), rgb.end()), std::nullopt},
      {"rgba.png",
       images::as_string(images::write_png(
           {.width = 4, .height = 2, .colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .samples = rgba})),
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 4/Height "
       "2/Filter/FlateDecode>>",
       std::string(rgb.begin(), rgb.end()), std::string("\x00\x1E\x3C\x5A\x78\x96\xB4\xD2", 8)},
      {"grey16.png",
       images::as_string(images::write_png({.width = 2,
                                            .height = 1,
                                            .colour_type = PNG_COLOR_TYPE_GRAY,
                                            .bit_depth = 16,
                                            .samples = grey16})),
       "<</ColorSpace/DeviceGray/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 2/Height "
       "1/Filter/FlateDecode>>",
       "\x12\xAB", std::nullopt},
      // Palette with a transparent second entry: RGB plus a soft mask.
      {"palette.png",
       images::as_string(images::write_png({.width = 2,
                                            .height = 1,
                                            .colour_type = PNG_COLOR_TYPE_PALETTE,
                                            .samples = {0, 1},
                                            .palette = {200, 100, 50, 1, 2, 3},
                                            .palette_alpha = {255, 0}})),
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 2/Height "
       "1/Filter/FlateDecode>>",
       std::string("\xC8\x64\x32\x01\x02\x03", 6), std::string("\xFF\x00", 2)},
      // A transparency entry that is opaque everywhere gives no soft mask.
      {"opaque-trns.png",
       images::as_string(images::write_png({.width = 2,
                                            .height = 1,
                                            .colour_type = PNG_COLOR_TYPE_PALETTE,
                                            .samples = {0, 0},
                                            .palette = {200, 100, 50, 1, 2, 3},
                                            .palette_alpha = {255, 0}})),
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 2/Height "
       "1/Filter/FlateDecode>>",
       std::string("\xC8\x64\x32\xC8\x64\x32", 6), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = images_to_pdf({{c.name, cos::as_bytes(c.file)}}, std::nullopt);
    ASSERT_TRUE(doc) << doc.error().fmt();
    const auto pages = page_facts(*doc);
    ASSERT_EQ(pages.size(), 1u);
    cos::Dictionary image = pages[0].image;
    // Taken out before comparing, because it is a reference whose object number the expected text
    // does not contain. The dictionary is a copy, so the document is not changed.
    const auto mask = image.remove("SMask");
    EXPECT_EQ(text(cos::Object::dictionary(image)), canon(c.dictionary));
    // For a JPEG the stored bytes must equal the input file, which shows that it was not decoded
    // and compressed again. PageFacts does not hold those raw bytes, so the stream is looked up
    // once more.
    if (image.get_name("Filter") == "DCTDecode") {
      const auto id = fixture::pages(*doc)[0]
                          .get("Resources")
                          ->as_dictionary()
                          ->get("XObject")
                          ->as_dictionary()
                          ->get_reference("Im0");
      EXPECT_EQ(std::string(cos::as_chars(stream_at(*doc, *id).data.bytes())), c.samples);  // byte for byte
    } else {
      EXPECT_EQ(pages[0].samples, c.samples);
    }
    // Asserted for both directions: a missing mask and an unexpected one fail alike. After this
    // the two optionals are known to be filled together, so both can be read below.
    ASSERT_EQ(mask.has_value(), c.alpha.has_value());
    if (mask) {
      EXPECT_EQ(decoded(stream_at(*doc, *mask->as_reference())), *c.alpha);
    }
  }
}

// Gives the three images different widths, so that the page order can be read from Width, and puts
// an image without a profile between two that carry the same one.
TEST(ImagesToPdf, PagesFollowTheInputsAndShareProfiles) {
  const images::Bytes profile = images::icc_profile("RGB ", 7);
  // Both RGB files embed the same profile bytes but are separate files, so sharing has to work
  // across inputs.
  const auto rgb_png = [&](std::uint32_t width) {
    return images::as_string(images::write_png({.width = width,
                                                .height = 1,
                                                .colour_type = PNG_COLOR_TYPE_RGB,
                                                .samples = images::ramp(width, 1, 3),
                                                .icc_profile = profile}));
  };
  const std::string a = rgb_png(10), b = grey_png(20, 2), c = rgb_png(30);
  auto doc = images_to_pdf(
      {{"first.final.png", cos::as_bytes(a)}, {"b.png", cos::as_bytes(b)}, {"c.png", cos::as_bytes(c)}},
      std::nullopt);
  ASSERT_TRUE(doc) << doc.error().fmt();
  const auto pages = page_facts(*doc);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].image.get_integer("Width"), 10);
  EXPECT_EQ(pages[1].image.get_integer("Width"), 20);
  EXPECT_EQ(pages[2].image.get_integer("Width"), 30);
  // The colour space of each is an array with a reference to the profile stream; equal text
  // therefore means the same object, not merely an equal profile.
  EXPECT_EQ(text(*pages[0].image.get("ColorSpace")), text(*pages[2].image.get("ColorSpace")));
  EXPECT_EQ(pages[1].image.get_name("ColorSpace"), "DeviceGray");
  // The document information dictionary is reached through the trailer. Its title is the first
  // file's name without the last extension; the names of the later files have no part in it.
  const auto info = doc->trailer.get_reference("Info");
  ASSERT_TRUE(info);
  EXPECT_EQ(text(*doc->get_object(info->number, info->generation)),
            canon("<</Title(first.final)/Producer(VEXA)>>"));
}

// Of the three inputs the second and third are both bad. The error must name the second, so files
// are handled in order and one failure gives up the whole document, including the good first page.
TEST(ImagesToPdf, TheFirstFailingFileEndsTheCall) {
  const std::string good = grey_png(2, 2);
  // Keeps the start of the file, so it is still recognised as a PNG and fails as a damaged one,
  // unlike the text file below.
  const std::string damaged = good.substr(0, good.size() / 2);
  auto doc = images_to_pdf({{"one.png", cos::as_bytes(good)},
                            {"two.png", cos::as_bytes(damaged)},
                            {"three.txt", cos::as_bytes(std::string_view("not an image"))}},
                           std::nullopt);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().fmt().starts_with("two.png: ")) << doc.error().fmt();

  // Data in no known format get a message that lists the accepted ones, with the file name in
  // front as for other errors.
  auto unknown = images_to_pdf({{"notes.txt", cos::as_bytes(std::string_view("text"))}}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().fmt(), "notes.txt: use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image");
}

// Only the part from the last dot on is removed: "scan.final.png" becomes "scan.final", and
// "README", which has no dot, stays whole.
TEST(ImagesToPdf, TitlesComeFromTheFirstName) {
  const std::string png = grey_png(1, 1);
  for (const auto& [name, title] : std::vector<std::pair<std::string, std::string>>{
           {"README", "README"}, {".png", ""}, {"scan.final.png", "scan.final"}}) {
    auto doc = images_to_pdf({{name, cos::as_bytes(png)}}, std::nullopt);
    ASSERT_TRUE(doc) << doc.error().fmt();
    const auto info = doc->trailer.get_reference("Info");
    // Compares the string objects themselves, so the result does not depend on how a title is
    // written out as text.
    EXPECT_EQ(*doc->get_object(info->number, info->generation)->as_dictionary()->get("Title"),
              cos::Object::string(title))
        << name;
  }
}

// Here the document belongs to the caller. The image is added as an object without a page, and its
// size in points is returned so that the caller can place it.
TEST(ImageToPdf, AddsTheImageAndReportsItsNaturalSize) {
  cos::Document doc = cos::Document::create();
  // Object numbers are handed out in sequence, so the value noted here is the number that the next
  // object will get.
  const std::uint32_t objects_before = doc.next_number;
  // 150 pixels at 11811 pixels per metre: 36.0002 points.
  const std::string png = grey_png(150, 300, 11811);
  auto placed = image_to_pdf(doc, "p.png", cos::as_bytes(png));
  ASSERT_TRUE(placed) << placed.error().fmt();
  EXPECT_NEAR(placed->width, 150 * 72 / (11811 * 0.0254), 1e-9);
  EXPECT_NEAR(placed->height, 300 * 72 / (11811 * 0.0254), 1e-9);
  EXPECT_EQ(placed->id.generation, 0);
  EXPECT_EQ(stream_at(doc, placed->id).dict.get_integer("Width"), 150);
  EXPECT_EQ(placed->id.number, objects_before);  // the only new object
  // Storing the image must not make a page; that is left to the caller.
  EXPECT_EQ(fixture::pages(doc).size(), 0u);

  // No 14400-point limit here: the caller scales the image where it goes.
  const std::string wide = grey_png(20000, 1);
  // With no resolution in the file, 20000 pixels are 20000 points. images_to_pdf would scale such
  // a width down to 14400.
  auto large = image_to_pdf(doc, "wide.png", cos::as_bytes(wide));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 20000);

  // Noted again because two images have been added by now.
  const std::uint32_t before_failure = doc.next_number;
  // The first 40 bytes hold the 8-byte PNG signature, the 25-byte IHDR chunk and 7 bytes more. The
  // header can thus be read, but there are no pixel data.
  auto failed = image_to_pdf(doc, "bad.png", cos::as_bytes(png.substr(0, 40)));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().fmt().starts_with("bad.png: ")) << failed.error().fmt();
  // A failed call must use up no object number, so the caller can carry on with the same document.
  EXPECT_EQ(doc.next_number, before_failure);
}

}  // namespace
}  // namespace vexa::create
