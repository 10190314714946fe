/*
 * Builds small images in memory and checks what redact_image makes of them under a set of marks:
 * Remove, Redacted with new samples, or Keep. Each test pairs an image with a matrix that draws
 * one pixel per page unit, so mark coordinates read directly as pixel columns and as rows counted
 * from the bottom. The result is decoded again and compared byte for byte with expected samples
 * worked out by hand. pixels_left_under_marks runs on many of the same images as an independent
 * check, giving a count before redaction and zero after it. The last test covers image_facts,
 * which derives the number of components from a colour space.
 */
#include "redact/content/images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "filters/dct.hpp"
#include "filters/tests/jpeg_fixture.hpp"
#include "image_samples.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact::images {
namespace {

using image_samples::image_dict;

// Applies no encoding: the samples become the stream data as they are. A /Filter in `dict`
// therefore claims an encoding that the caller must already have applied, and the tests for
// damaged data rely on that mismatch.
cos::Stream raw_image(cos::Dictionary dict, std::vector<std::uint8_t> samples) {
  return cos::Stream::create(std::move(dict), std::move(samples));
}

// Gives the name only when /Filter is a single name. A missing filter and an array of filters both
// give an empty string, so comparing with "FlateDecode" also proves that no filter chain was left.
std::string filter_of(const cos::Stream& stream) {
  const cos::Object* filter = stream.dict.get("Filter");
  return filter && filter->as_name() ? std::string(*filter->as_name()) : std::string();
}

// An image of w x h pixels drawn one unit per pixel with its lower left
// corner at the origin.
Matrix unit_pixels(double w, double h) { return {w, 0, 0, h, 0, 0}; }

// Covers forms where single pixels cannot be blanked reliably, so the whole image has to go. The
// mark overlaps the image in each case, which rules out Keep as a correct answer.
TEST(ImageRedactionTest, ImagesThatCannotBeRedactedPixelByPixelAreRemoved) {
  cos::Document document = cos::Document::create();
  const std::vector<std::uint8_t> samples(2, 0xFF);  // 8 x 2, 1 bit
  // Starts each case from a new 8 x 2 one-bit image and applies one change, so the change is what
  // leads to Remove. The unchanged image is itself used below, with the spent budget.
  auto with = [&](auto change) {
    cos::Dictionary dict = image_dict(8, 2);
    change(dict);
    return raw_image(std::move(dict), samples);
  };
  // The inner lambda must capture `key` and `value` by copy: both are parameters of the outer
  // lambda and are gone by the time `with` calls the inner one.
  auto set = [](std::string key, cos::Object value) {
    return [key, value](cos::Dictionary& dict) { dict.set(key, value); };
  };
  auto names = [](std::vector<std::string> list) {
    cos::Array items;
    for (const std::string& n : list) items.push_back(cos::Object::name(n));
    return cos::Object::array(std::move(items));
  };
  // K 0 means one-dimensional Group 3 coding in the PDF fax filter, while a negative K means Group
  // 4. Columns equals the image width, so a width mismatch is not what decides this case.
  cos::Dictionary fax_g3;
  fax_g3.set("K", cos::Object::integer(0));
  fax_g3.set("Columns", cos::Object::integer(8));
  fax_g3.set("EncodedByteAlign", cos::Object::boolean(true));
  // PDF allows 1, 3 or 4 components for an ICC profile, so an N of 2 has no valid meaning.
  cos::Dictionary profile;
  profile.set("N", cos::Object::integer(2));
  const cos::Object icc2 = cos::Object::array(
      {cos::Object::name("ICCBased"), cos::Object::stream(cos::Stream::create(profile, {}))});
  struct Case {
    cos::Stream image;
    const char* what;
  };
  // This test never adds objects 40 and 41 to the document; the references stand for entries that
  // cannot be followed to something usable.
  const std::vector<Case> cases = {
      {with(set("SMask", cos::Object::reference(40, 0))), "a soft mask"},
      {with(set("Mask", cos::Object::array({}))), "a mask"},
      {with(set("Filter", cos::Object::name("DCTDecode"))), "JPEG of one bit per component"},
      {with([](cos::Dictionary& d) {
         // Raising the bits to 8 gets past the objection of the case before it. What remains is
         // the data: two 0xFF bytes are no JPEG image.
         d.set("Filter", cos::Object::name("DCTDecode"));
         d.set("BitsPerComponent", cos::Object::integer(8));
       }),
       "damaged JPEG data"},
      {with(set("Filter", cos::Object::name("JPXDecode"))), "damaged JPEG 2000 data"},
      {with(set("Filter", names({"CCITTFaxDecode", "FlateDecode"}))), "the fax filter not last"},
      {with(set("Filter", cos::Object::reference(41, 0))), "a filter given by reference"},
      {with([&](cos::Dictionary& d) {
         d.set("Filter", cos::Object::name("CCITTFaxDecode"));
         d.set("DecodeParms", cos::Object::dictionary(fax_g3));
       }),
       "Group 3 fax data aligned to bytes"},
      {with(set("Width", cos::Object::real(8.5))), "a fractional width"},
      {with(set("Height", cos::Object::integer(0))), "no rows"},
      {with([](cos::Dictionary& d) {
         // 10000 x 10000 is 100,000,000 pixels, above 64 Mi = 67,108,864, although each side alone
         // is moderate.
         d.set("Width", cos::Object::integer(10000));
         d.set("Height", cos::Object::integer(10000));
       }),
       "more than 64 Mi pixels"},
      {with(set("ColorSpace", icc2)), "an ICC profile of two components"},
      {with(set("ColorSpace", names({"DeviceN"}))), "DeviceN"},
      {with(set("BitsPerComponent", cos::Object::integer(3))), "three bits per component"},
      {with([](cos::Dictionary& d) {
         // JBIG2 data decodes to one bit per pixel, so a dictionary that says 8 contradicts its
         // own filter.
         d.set("Filter", cos::Object::name("JBIG2Decode"));
         d.set("BitsPerComponent", cos::Object::integer(8));
       }),
       "JBIG2 that is not one bit"},
      {raw_image(image_dict(8, 3), samples), "data one row short"},
  };
  // Each case gets a new budget, so decoding done for one case cannot be the reason the next one
  // is removed.
  for (const Case& c : cases) {
    cos::DecodeBudget budget = document.decode_budget();
    const std::array<Rect, 1> marks{Rect{0, 0, 4, 2}};
    EXPECT_TRUE(
        std::holds_alternative<Remove>(redact_image(document, c.image, unit_pixels(8, 2), marks, budget)))
        << c.what;
  }
  // A value-initialised budget has nothing to spend. The image here is the plain valid one, so
  // only the budget can lead to Remove: data that may not be decoded is treated like data that
  // cannot be decoded.
  cos::DecodeBudget spent{};
  const std::array<Rect, 1> marks{Rect{0, 0, 4, 2}};
  EXPECT_TRUE(std::holds_alternative<Remove>(
      redact_image(document, raw_image(image_dict(8, 2), samples), unit_pixels(8, 2), marks, spent)))
      << "a spent decoding budget";
}

// The counterpart of the test above: unusual but valid forms that must be redacted, not removed.
// Columns 0 to 3 are covered in both rows, so each byte goes from 0xFF to 0x0F, the leftmost pixel
// being the highest bit.
TEST(ImageRedactionTest, AcceptedFormsOfFiltersAndSizes) {
  cos::Document document = cos::Document::create();
  const std::vector<std::uint8_t> samples(2, 0xFF);
  const std::array<Rect, 1> marks{Rect{0, 0, 4, 2}};
  // This dictionary only carries the filter array. The stream itself is made by Stream::flate and
  // then has its /Filter replaced; a Crypt filter without parameters is the identity in PDF, so
  // the data still decodes as plain Flate.
  cos::Dictionary crypt = image_dict(8, 2);
  crypt.set("Filter", cos::Object::array({cos::Object::name("Crypt"), cos::Object::name("FlateDecode")}));
  cos::Stream crypt_image = cos::Stream::flate(image_dict(8, 2), samples);
  crypt_image.dict.set("Filter", *crypt.get("Filter"));
  cos::Dictionary whole = image_dict(8, 2);
  // A Real is accepted as a size when it has no fraction; 8.5 in the test above leads to Remove.
  whole.set("Width", cos::Object::real(8.0));
  auto fax = filters::ccitt::encode_g4(samples, 8, 2);
  ASSERT_TRUE(fax.has_value());
  cos::Dictionary fax_dict = image_dict(8, 2);
  // CCF is PDF's short name for CCITTFaxDecode, so this case also covers abbreviated filter names.
  fax_dict.set("Filter", cos::Object::name("CCF"));
  cos::Dictionary parms;
  parms.set("K", cos::Object::integer(-1));
  parms.set("Columns", cos::Object::integer(8));
  parms.set("EncodedByteAlign", cos::Object::boolean(false));
  fax_dict.set("DecodeParms", cos::Object::dictionary(parms));
  struct Case {
    cos::Stream image;
    const char* what;
  };
  const std::vector<Case> cases = {
      {crypt_image, "Crypt before a general filter"},
      {raw_image(whole, samples), "a whole Real width"},
      {cos::Stream::create(fax_dict, *fax), "Group 4 fax data"},
  };
  for (const Case& c : cases) {
    cos::DecodeBudget budget = document.decode_budget();
    const ImageRedaction result = redact_image(document, c.image, unit_pixels(8, 2), marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.what;
    EXPECT_EQ(decoded(document, std::get<Redacted>(result).image), (std::vector<std::uint8_t>{0x0F, 0x0F}))
        << c.what;
  }
}

// Uses one picture that suits Group 4 and one that suits Flate, and expects a different filter for
// each. The choice must therefore follow the encoded size and not a fixed preference.
TEST(ImageRedactionTest, BilevelImageIsBlankedAndStoredInTheSmallestEncoding) {
  cos::Document document = cos::Document::create();
  // Black bars whose edges wander by a pixel from row to row, as scanned
  // text does: Group 4 codes such rows in a few bits, Flate needs far more.
  const std::uint32_t w = 1024, h = 512;
  std::vector<std::uint8_t> bar(static_cast<std::size_t>(w / 8) * h, 0xFF);
  // The seed is fixed, and the raw generator output is used instead of a standard distribution.
  // The C++ standard defines the mt19937 sequence exactly, so the rows, and with them the size
  // comparison, are the same on every platform.
  std::mt19937 wander(3);
  std::vector<int> edges;
  // Gives 64 edges at 8, 24, 40 and so on up to 1016. Taken in pairs they bound 32 bars, each
  // starting 16 pixels wide with a gap of 16.
  for (int i = 0; i < 64; ++i) edges.push_back(8 + i * 16);
  for (std::uint32_t r = 0; r < h; ++r) {
    // Moves each edge by -1, 0 or +1. The cast to int must come before the subtraction, since 0 -
    // 1 in unsigned arithmetic would wrap to a huge value. The clamp to 0 .. 1024 keeps the
    // drawing loop inside its row.
    for (int& e : edges) e = std::clamp(e + static_cast<int>(wander() % 3) - 1, 0, static_cast<int>(w));
    // Edges i and i + 1 are the left and right side of one bar. Should a pair meet or cross while
    // wandering, the inner loop runs zero times and the bar is missing from that row.
    for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
      // Clears one bit per black pixel. For x = 10 the byte is 1 and the mask is 0x80 >> 2 = 0x20.
      for (int x = edges[i]; x < edges[i + 1]; ++x)
        bar[r * (w / 8) + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
    }
  }
  // Random noise, which Flate stores in fewer bytes than Group 4.
  std::vector<std::uint8_t> noise(bar.size());
  std::mt19937 random(7);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  struct Case {
    std::vector<std::uint8_t> samples;
    std::string filter;
  };
  for (const Case& c : {Case{bar, "CCITTFaxDecode"}, Case{noise, "FlateDecode"}}) {
    cos::Dictionary dict = image_dict(w, h);
    // /Alternates can point to other versions of the same picture, which would still show the
    // covered part, so it must not survive. The empty /DecodeParms checks that parameters of the
    // old encoding are replaced or dropped.
    dict.set("Alternates", cos::Object::array({}));
    dict.set("DecodeParms", cos::Object::dictionary({}));
    const cos::Stream image = raw_image(dict, c.samples);
    // The mark covers the lower half: rows 256 .. 511.
    const std::array<Rect, 1> marks{Rect{-10, -10, 2000, 256}};
    cos::DecodeBudget budget = document.decode_budget();
    const ImageRedaction result = redact_image(document, image, unit_pixels(w, h), marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.filter;
    const cos::Stream& redacted = std::get<Redacted>(result).image;
    EXPECT_EQ(filter_of(redacted), c.filter);
    EXPECT_FALSE(redacted.dict.contains("Alternates"));
    if (c.filter == "CCITTFaxDecode") {
      const cos::Object* entry = redacted.dict.get("DecodeParms");
      const cos::Dictionary* parms = entry ? entry->as_dictionary() : nullptr;
      ASSERT_NE(parms, nullptr);
      // Fax data does not carry its own width, and PDF assumes 1728 columns when /Columns is
      // missing, so a 1024 pixel image would decode wrongly without these entries.
      EXPECT_EQ(parms->get_integer("K"), -1);
      EXPECT_EQ(parms->get_integer("Columns"), 1024);
      EXPECT_EQ(parms->get_integer("Rows"), 512);
    } else {
      // Flate output is written without parameters here, so an entry found now could only be the
      // one set on the input.
      EXPECT_FALSE(redacted.dict.contains("DecodeParms"));
    }
    std::vector<std::uint8_t> expected = c.samples;
    // A row takes 1024 / 8 = 128 bytes, so rows 256 to 511 are the second 32,768 of 65,536 bytes.
    // Image rows count from the top while page y counts from the bottom, which is why a mark at
    // the bottom blanks the end of the data.
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2), expected.end(), 0);
    EXPECT_EQ(decoded(document, redacted), expected) << c.filter;
  }
}

// The value written depends on the kind of image. Colour samples become 0, while a stencil mask
// drawn by itself gets the value that does not paint: 1 by default, 0 with Decode [1 0].
TEST(ImageRedactionTest, CoveredPixelsTakeTheFillValue) {
  cos::Document document = cos::Document::create();
  cos::Dictionary rgb = image_dict(4, 4);
  rgb.set("ColorSpace", cos::Object::name("DeviceRGB"));
  rgb.set("BitsPerComponent", cos::Object::integer(8));
  cos::Dictionary mask;
  mask.set("Subtype", cos::Object::name("Image"));
  mask.set("Width", cos::Object::integer(8));
  mask.set("Height", cos::Object::integer(1));
  mask.set("ImageMask", cos::Object::boolean(true));
  cos::Dictionary inverted = mask;
  inverted.set("Decode", cos::Object::array({cos::Object::integer(1), cos::Object::integer(0)}));
  struct Case {
    cos::Stream image;
    Matrix ctm;
    std::vector<std::uint8_t> expected;
    const char* what;
  };
  std::vector<std::uint8_t> rgb_expected(48, 0x80);
  // A row has 4 pixels of 3 bytes = 12 bytes; the two covered pixels are its first 6.
  for (std::size_t row = 0; row < 4; ++row) std::fill_n(rgb_expected.begin() + row * 12, 6, 0);
  const std::vector<Case> cases = {
      {raw_image(rgb, std::vector<std::uint8_t>(48, 0x80)), unit_pixels(4, 4), rgb_expected,
       "RGB: three zero bytes per covered pixel"},
      {raw_image(mask, {0x00}), unit_pixels(8, 1), {0xC0}, "a mask without Decode: covered pixels become 1"},
      {raw_image(inverted, {0xFF}),
       unit_pixels(8, 1),
       {0x3F},
       "a mask with Decode [1 0]: covered pixels become 0"},
  };
  // Covers columns 0 and 1. For the masks that is the two highest bits: 0x00 becomes 0xC0 and 0xFF
  // becomes 0x3F. The masks are one row high, so the mark reaches past their top edge, which must
  // do no harm.
  const std::array<Rect, 1> marks{Rect{0, 0, 2, 4}};
  for (const Case& c : cases) {
    cos::DecodeBudget budget = document.decode_budget();
    const ImageRedaction result = redact_image(document, c.image, c.ctm, marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.what;
    EXPECT_EQ(filter_of(std::get<Redacted>(result).image), "FlateDecode") << c.what;
    EXPECT_EQ(decoded(document, std::get<Redacted>(result).image), c.expected) << c.what;
  }
}

// An image with a mask: both are blanked under the marks, the mask so
// that the blanked pixels still paint (a soft mask opaque, a stencil mask
// painting, a colour key not keying the blank colour out); outside the
// marks both stay as they were.
TEST(ImageRedactionTest, MasksAreBlankedWithTheirImage) {
  cos::Document document = cos::Document::create();
  // Takes the bits first and the width second: gray(4, 8) is eight pixels of 4 bits, not four
  // pixels of 8.
  auto gray = [](std::int64_t bits, std::int64_t width) {
    cos::Dictionary dict = image_dict(width, 1);
    dict.set("BitsPerComponent", cos::Object::integer(bits));
    return dict;
  };
  auto stencil = [](std::int64_t width) {
    cos::Dictionary dict;
    dict.set("Subtype", cos::Object::name("Image"));
    dict.set("Width", cos::Object::integer(width));
    dict.set("Height", cos::Object::integer(1));
    dict.set("ImageMask", cos::Object::boolean(true));
    return dict;
  };
  auto numbers = [](std::vector<std::int64_t> list) {
    cos::Array items;
    for (std::int64_t n : list) items.push_back(cos::Object::integer(n));
    return cos::Object::array(std::move(items));
  };
  cos::Dictionary soft = gray(8, 4);
  soft.remove("ColorSpace");  // a soft mask is grey whether or not it says so
  // With Decode [1 0] a sample of 0 means fully opaque, so the blanked part of this mask must
  // become 0 where an ordinary soft mask gets 0xFF.
  cos::Dictionary soft_inverted = gray(8, 4);
  soft_inverted.set("Decode", numbers({1, 0}));
  cos::Dictionary stencil_inverted = stencil(8);
  stencil_inverted.set("Decode", numbers({1, 0}));
  cos::Dictionary rgb = gray(8, 4);
  rgb.set("ColorSpace", cos::Object::name("DeviceRGB"));

  // A case with `ranges` tests a colour key, and its `mask`, `mask_samples` and `expected_mask`
  // stay empty. Without `ranges` the mask is a stream stored under `key`.
  struct Case {
    const char* what;
    cos::Dictionary picture;
    std::vector<std::uint8_t> samples;
    std::string key;  // "SMask", "Mask" (a stream or, with `ranges`, a colour key)
    cos::Dictionary mask;
    std::vector<std::uint8_t> mask_samples;
    std::vector<std::int64_t> ranges;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> expected_mask;
  };
  // A mask is stretched over the same area as its picture, so the covered part is found in the
  // mask's own pixels. The picture has 4 columns and the mark covers 2 of them; in a mask 8
  // columns wide that is columns 0 to 3. With 4 bits each these are the first two bytes, hence
  // 0xFF, 0xFF, 0x56, 0x78; with 1 bit each they are the upper half of the byte, hence 0x0F.
  const std::vector<Case> cases = {
      {"soft mask", gray(8, 4), {9, 9, 9, 9}, "SMask", soft, {0x40, 0x40, 0x40, 0x40}, {}, {0, 0, 9, 9},
       {0xFF, 0xFF, 0x40, 0x40}},
      {"soft mask with Decode [1 0]", gray(8, 4), {9, 9, 9, 9}, "SMask", soft_inverted, {0x40, 0x40, 0x40, 0x40},
       {}, {0, 0, 9, 9}, {0, 0, 0x40, 0x40}},
      {"soft mask of another size", gray(8, 4), {9, 9, 9, 9}, "SMask", gray(4, 8), {0x12, 0x34, 0x56, 0x78}, {},
       {0, 0, 9, 9}, {0xFF, 0xFF, 0x56, 0x78}},
      {"stencil mask", gray(8, 4), {9, 9, 9, 9}, "Mask", stencil(8), {0xFF}, {}, {0, 0, 9, 9}, {0x0F}},
      {"stencil mask with Decode [1 0]", gray(8, 4), {9, 9, 9, 9}, "Mask", stencil_inverted, {0x00}, {},
       {0, 0, 9, 9}, {0xF0}},
      {"colour key taking out black", gray(8, 4), {9, 9, 9, 9}, "Mask", {}, {}, {0, 10}, {11, 11, 9, 9}, {}},
      {"colour key leaving black", gray(8, 4), {9, 9, 9, 9}, "Mask", {}, {}, {5, 10}, {0, 0, 9, 9}, {}},
      {"colour key over every red", rgb, std::vector<std::uint8_t>(12, 9), "Mask", {}, {}, {0, 255, 0, 0, 0, 9},
       {0, 1, 0, 0, 1, 0, 9, 9, 9, 9, 9, 9}, {}},
  };
  const std::array<Rect, 1> marks{Rect{0, 0, 2, 1}};
  for (const Case& c : cases) {
    cos::Dictionary dict = c.picture;
    // A colour key hides a pixel when every component lies in its range. Key 0..10 would hide
    // black, so the covered samples become 11, the first value outside it; key 5..10 leaves 0
    // usable. In the RGB case red spans 0..255 and offers no way out, but green is limited to 0,
    // so (0, 1, 0) is enough to stay visible.
    if (!c.ranges.empty()) {
      dict.set(c.key, numbers(c.ranges));
    } else {
      const cos::ObjectId mask = document.add_object(cos::Object::stream(raw_image(c.mask, c.mask_samples)));
      dict.set(c.key, cos::Object::reference(mask));
    }
    const cos::Stream image = raw_image(dict, c.samples);
    cos::DecodeBudget budget = document.decode_budget();
    // Shows that the check does find something before redaction; without this, the zero expected
    // at the end would prove little.
    EXPECT_GT(pixels_left_under_marks(document, image, unit_pixels(4, 1), marks, budget), 0u) << c.what;
    ImageRedaction result = redact_image(document, image, unit_pixels(4, 1), marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.what;
    Redacted& redacted = std::get<Redacted>(result);
    EXPECT_EQ(decoded(document, redacted.image), c.expected) << c.what;
    if (c.ranges.empty()) {
      // The blanked mask comes back beside the image, with the key it belongs to, and is not
      // stored in the document. A caller has to add it and point the image at the new object, as
      // the next lines do, before the check can follow the reference.
      ASSERT_EQ(redacted.masks.size(), 1u) << c.what;
      EXPECT_EQ(redacted.masks[0].key, c.key) << c.what;
      EXPECT_EQ(decoded(document, redacted.masks[0].stream), c.expected_mask) << c.what;
      const cos::ObjectId stored = document.add_object(cos::Object::stream(redacted.masks[0].stream));
      redacted.image.dict.set(c.key, cos::Object::reference(stored));
    } else {
      EXPECT_TRUE(redacted.masks.empty()) << c.what;
      // The key itself must stay as it was, since changing its ranges would alter which pixels
      // show outside the marks. Only the covered samples move out of range.
      EXPECT_EQ(*redacted.image.dict.get("Mask"), numbers(c.ranges)) << c.what;
    }
    EXPECT_EQ(pixels_left_under_marks(document, redacted.image, unit_pixels(4, 1), marks, budget), 0u)
        << c.what;
  }
}

// What the check finds of a mask that still holds its shape under a mark,
// and masks that cannot be blanked.
TEST(ImageRedactionTest, MasksThatCannotBeBlankedRemoveTheImage) {
  cos::Document document = cos::Document::create();
  cos::Dictionary picture = image_dict(4, 1);
  picture.set("BitsPerComponent", cos::Object::integer(8));
  // The picture is black throughout, so pixels counted in the first two checks can come only from
  // the mask.
  const std::vector<std::uint8_t> blank(4, 0);
  cos::Dictionary soft = picture;
  cos::Dictionary jpeg = picture;
  jpeg.set("Filter", cos::Object::name("DCTDecode"));
  cos::Dictionary stencil_not_mask = picture;  // a /Mask stream must be an image mask
  // Each call adds the mask to the document as a new object, because the picture refers to it by
  // reference.
  auto with_mask = [&](const cos::Dictionary& mask, std::vector<std::uint8_t> samples, std::string key) {
    cos::Dictionary dict = picture;
    dict.set(key, cos::Object::reference(document.add_object(cos::Object::stream(raw_image(mask, samples)))));
    return raw_image(dict, blank);
  };
  const std::array<Rect, 1> marks{Rect{0, 0, 2, 1}};
  cos::DecodeBudget budget = document.decode_budget();
  // The picture is blank under the mark; its soft mask still shows a shape.
  EXPECT_EQ(pixels_left_under_marks(document, with_mask(soft, {0, 0x80, 0, 0}, "SMask"), unit_pixels(4, 1), marks,
                                    budget),
            2u);
  // The covered mask samples are fully opaque here, so nothing is left to find. In the check
  // before it they are 0 and 0x80, and both pixels count: partly opaque is not blank either. The
  // zeros in columns 2 and 3 lie outside the mark and are ignored.
  EXPECT_EQ(pixels_left_under_marks(document, with_mask(soft, {0xFF, 0xFF, 0, 0}, "SMask"), unit_pixels(4, 1),
                                    marks, budget),
            0u);
  struct Case {
    cos::Stream image;
    const char* what;
  };
  cos::Dictionary keyed = picture;
  // A colour key needs a lowest and a highest value per component, so a grey picture needs two
  // numbers and not one.
  keyed.set("Mask", cos::Object::array({cos::Object::integer(0)}));
  const std::vector<Case> cases = {
      {with_mask(jpeg, {1, 2, 3}, "SMask"), "a soft mask of damaged JPEG data"},
      {with_mask(stencil_not_mask, {0, 0, 0, 0}, "Mask"), "a stencil mask that is no image mask"},
      {raw_image(keyed, blank), "a colour key of the wrong length"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::holds_alternative<Remove>(redact_image(document, c.image, unit_pixels(4, 1), marks, budget)))
        << c.what;
    // An image that cannot be examined counts as 1, never as 0, so the check cannot pass it by
    // mistake. The 1 is a signal here, not a number of pixels.
    EXPECT_EQ(pixels_left_under_marks(document, c.image, unit_pixels(4, 1), marks, budget), 1u) << c.what;
  }
}

// JPEG pictures lose the covered pixels only: stored again with Flate in
// the same colour space, /Decode and bits, every other sample as the JPEG
// data decoded; the check finds what the original still shows there.
TEST(ImageRedactionTest, JpegImagesAreBlankedUnderTheMarksAndStoredLosslessly) {
  using filters::jpeg_fixture::Stored;
  cos::Document document = cos::Document::create();
  constexpr std::uint32_t kWidth = 8;
  constexpr std::uint32_t kHeight = 4;
  auto numbers = [](std::vector<double> list) {
    cos::Array items;
    for (double n : list) items.push_back(cos::Object::real(n));
    return cos::Object::array(std::move(items));
  };
  struct Case {
    const char* what;
    Stored stored;
    const char* space;
    std::vector<double> decode;
    bool flate_first;
  };
  // Covered samples become 0 in every case, whatever the colour space. With the inverted /Decode
  // of the CMYK case that is full ink, in the YCCK case without /Decode it is no ink.
  const std::vector<Case> cases = {
      {"grey", Stored::Grey, "DeviceGray", {}, false},
      {"YCbCr", Stored::YCbCr, "DeviceRGB", {}, false},
      {"RGB without transform", Stored::Rgb, "DeviceRGB", {}, false},
      {"inverted CMYK", Stored::Cmyk, "DeviceCMYK", {1, 0, 1, 0, 1, 0, 1, 0}, false},
      {"YCCK", Stored::Ycck, "DeviceCMYK", {}, false},
      {"JPEG data inside Flate", Stored::YCbCr, "DeviceRGB", {}, true},
  };
  // The left quarter of the image: columns 0 and 1 of every row.
  const std::array<Rect, 1> marks{Rect{0, 0, 1.5, 4}};
  for (const Case& c : cases) {
    const auto components = static_cast<std::uint32_t>(filters::jpeg_fixture::components_of(c.stored));
    std::vector<std::uint8_t> picture(kWidth * kHeight * components);
    // Spreads the samples over 40 to 239, away from the blank value 0; i = 6 gives 40 + 222 % 200
    // = 62. The original therefore has something to find under the mark.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(40 + (i * 37) % 200);
    const std::vector<std::uint8_t> jpeg = filters::jpeg_fixture::encode(picture, kWidth, kHeight, c.stored, 75);
    // JPEG is lossy, so the expected samples must come from decoding the JPEG data. Comparing with
    // `picture` would fail even for untouched pixels.
    auto shown = filters::dct::decode(jpeg, {kWidth, kHeight, components, {}});
    ASSERT_TRUE(shown.has_value()) << c.what;
    cos::Dictionary dict = image_dict(kWidth, kHeight);
    dict.set("ColorSpace", cos::Object::name(c.space));
    dict.set("BitsPerComponent", cos::Object::integer(8));
    if (!c.decode.empty()) dict.set("Decode", numbers(c.decode));
    cos::Stream image = raw_image(dict, jpeg);
    image.dict.set("Filter", cos::Object::name("DCTDecode"));
    if (c.flate_first) {
      // Compresses the finished JPEG data once more. Filters are listed in decoding order, so
      // FlateDecode has to stand before DCTDecode.
      image = cos::Stream::flate(dict, jpeg);
      image.dict.set("Filter",
                     cos::Object::array({cos::Object::name("FlateDecode"), cos::Object::name("DCTDecode")}));
    }
    cos::DecodeBudget budget = document.decode_budget();
    // Two columns in four rows make 8 pixels. The mark ends at 1.5, halfway through column 1, and
    // a partly covered pixel counts as a whole one.
    EXPECT_EQ(pixels_left_under_marks(document, image, unit_pixels(kWidth, kHeight), marks, budget),
              2u * kHeight)
        << c.what;
    const ImageRedaction result = redact_image(document, image, unit_pixels(kWidth, kHeight), marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.what;
    const cos::Stream& redacted = std::get<Redacted>(result).image;
    EXPECT_EQ(filter_of(redacted), "FlateDecode") << c.what;
    EXPECT_FALSE(redacted.dict.contains("DecodeParms")) << c.what;
    EXPECT_EQ(*redacted.dict.get("ColorSpace"), cos::Object::name(c.space)) << c.what;
    EXPECT_EQ(redacted.dict.get_integer("BitsPerComponent"), 8) << c.what;
    if (!c.decode.empty()) {
      // The stored samples keep the meaning they had in the JPEG data, so dropping /Decode would
      // invert the CMYK picture.
      EXPECT_EQ(*redacted.dict.get("Decode"), numbers(c.decode)) << c.what;
    }
    std::vector<std::uint8_t> expected = *shown;
    // Blanks the first two pixels of each row. With 3 components row 1 starts at byte 1 * 8 * 3 =
    // 24, and 6 bytes become 0.
    for (std::uint32_t row = 0; row < kHeight; ++row)
      std::fill_n(expected.begin() + row * kWidth * components, 2 * components, 0);
    EXPECT_EQ(decoded(document, redacted), expected) << c.what;
    EXPECT_EQ(pixels_left_under_marks(document, redacted, unit_pixels(kWidth, kHeight), marks, budget), 0u)
        << c.what;
  }
}

TEST(ImageRedactionTest, ImagesOnlyTouchingTheMarksAreKept) {
  cos::Document document = cos::Document::create();
  const cos::Stream image = raw_image(image_dict(8, 2), {0xFF, 0xFF});
  struct Case {
    Rect mark;
    const char* what;
  };
  // Sharing an edge is not overlap: the last column spans x from 7 to 8 and the first mark begins
  // at 8. The reversed mark counts as empty and is not put in order; with its sides swapped it
  // would cover x from 4 to 5 and blank column 4.
  const std::vector<Case> cases = {
      {{8, 0, 12, 2}, "along the right edge"},
      {{0, 2, 8, 5}, "along the top edge"},
      {{5, 1, 4, 2}, "a mark with x0 > x1"},
  };
  for (const Case& c : cases) {
    cos::DecodeBudget budget = document.decode_budget();
    const std::array<Rect, 1> marks{c.mark};
    EXPECT_TRUE(std::holds_alternative<Keep>(redact_image(document, image, unit_pixels(8, 2), marks, budget)))
        << c.what;
    // The check has to agree with the redaction on what a mark covers, otherwise an image that was
    // rightly kept would be reported afterwards.
    EXPECT_EQ(pixels_left_under_marks(document, image, unit_pixels(8, 2), marks, budget), 0u) << c.what;
  }
}

TEST(ImageRedactionTest, RotatedImageBlanksEveryPixelWhoseBoxMeetsTheMark) {
  cos::Document document = cos::Document::create();
  const cos::Stream image = raw_image(image_dict(8, 1), {0xFF});
  // Turned a quarter: the image's columns run up the page, column c over
  // y from c to c + 1.
  const Matrix turned{0, 8, -1, 0, 1, 0};
  // The matrix maps (u, v) in the unit square to x = 1 - v, y = 8u. The mark starts at y = 5.5, so
  // it meets column 5 (5 to 6) halfway and columns 6 and 7 fully. Those three are the lowest bits,
  // which turns 0xFF into 0xF8.
  const std::array<Rect, 1> marks{Rect{0, 5.5, 1, 20}};
  cos::DecodeBudget budget = document.decode_budget();
  const ImageRedaction result = redact_image(document, image, turned, marks, budget);
  ASSERT_TRUE(std::holds_alternative<Redacted>(result));
  EXPECT_EQ(decoded(document, std::get<Redacted>(result).image), (std::vector<std::uint8_t>{0xF8}));
}

TEST(ImageRedactionTest, SharedSymbolDataIsNotCarriedIntoTheRedactedImage) {
  cos::Document document = cos::Document::create();
  const image_samples::SharedPair pair = image_samples::add_shared_pair(document, 256, 64);
  // add_shared_pair returns with its ids unset when the symbol coding fails, so a first number of
  // 0 means there is no image to test.
  ASSERT_NE(pair.first.number, 0u) << "the symbol coder found no shared shapes";
  const cos::ObjectPtr object = document.get_object(pair.first.number, pair.first.generation);
  const std::array<Rect, 1> marks{Rect{0, 0, 128, 64}};
  cos::DecodeBudget budget = document.decode_budget();
  const ImageRedaction result =
      redact_image(document, *object->as_stream(), unit_pixels(256, 64), marks, budget);
  ASSERT_TRUE(std::holds_alternative<Redacted>(result));
  const cos::Stream& redacted = std::get<Redacted>(result).image;
  // Parameters are accepted only with the fax filter. In other cases they could be the old ones,
  // whose /JBIG2Globals leads to the symbol stream holding shapes from the covered area.
  EXPECT_FALSE(redacted.dict.contains("DecodeParms") && filter_of(redacted) != "CCITTFaxDecode");
  EXPECT_FALSE(redacted.dict.contains("Alternates"));
  std::vector<std::uint8_t> expected = pair.first_page;
  // A row of 256 pixels takes 32 bytes, and the mark covers the left 128 pixels, which are the
  // first 16.
  for (std::size_t row = 0; row < 64; ++row) std::fill_n(expected.begin() + row * 32, 16, 0);
  EXPECT_EQ(decoded(document, redacted), expected);
  // Compares with a plain Flate encoding of the same samples and allows 200 bytes on top, so a
  // needlessly large encoding fails.
  EXPECT_LE(encoded_size(redacted), encoded_size(cos::Stream::flate({}, expected)) + 200);
}

TEST(ImageRedactionTest, PixelsLeftUnderMarksForTheVerification) {
  cos::Document document = cos::Document::create();
  const cos::Stream image = raw_image(image_dict(8, 2), {0xFF, 0xFF});
  const std::array<Rect, 1> marks{Rect{0, 0, 4, 2}};
  cos::DecodeBudget budget = document.decode_budget();
  // The mark covers 4 columns in 2 rows, so 8 pixels. They are white and still count: what matters
  // is that they differ from the blank value, not that they show a shape.
  EXPECT_EQ(pixels_left_under_marks(document, image, unit_pixels(8, 2), marks, budget), 8u);
  const ImageRedaction result = redact_image(document, image, unit_pixels(8, 2), marks, budget);
  ASSERT_TRUE(std::holds_alternative<Redacted>(result));
  EXPECT_EQ(
      pixels_left_under_marks(document, std::get<Redacted>(result).image, unit_pixels(8, 2), marks, budget), 0u);

  cos::Dictionary jpeg = image_dict(8, 2);
  jpeg.set("Filter", cos::Object::name("DCTDecode"));
  EXPECT_EQ(pixels_left_under_marks(document, raw_image(jpeg, {1, 2, 3}), unit_pixels(8, 2), marks, budget),
            1u)
      << "an image that cannot be checked counts";
  cos::DecodeBudget spent{};
  // Without a budget the pixels cannot be read, so the answer is the 1 of an image that cannot be
  // checked and not the 8 found above.
  EXPECT_EQ(pixels_left_under_marks(document, image, unit_pixels(8, 2), marks, spent), 1u);
}

TEST(ImageFactsTest, ComponentsOfColourSpaces) {
  cos::Document document = cos::Document::create();
  auto profile = [](std::int64_t n) {
    cos::Dictionary dict;
    dict.set("N", cos::Object::integer(n));
    return cos::Object::array(
        {cos::Object::name("ICCBased"), cos::Object::stream(cos::Stream::create(dict, {}))});
  };
  // Stored as an object of its own, so that one case reaches its colour space through a reference,
  // which has to be resolved first.
  const cos::ObjectId indirect = document.add_object(cos::Object::name("CalRGB"));
  // Builds a complete DeviceN array: the colorant names, an alternate space and a tint transform,
  // here null. The components are counted from the names, so {"Black"} gives 1 although the
  // alternate DeviceCMYK has 4.
  auto colorants = [](std::vector<std::string> list) {
    cos::Array names;
    for (const std::string& n : list) names.push_back(cos::Object::name(n));
    return cos::Object::array({cos::Object::name("DeviceN"), cos::Object::array(std::move(names)),
                               cos::Object::name("DeviceCMYK"), cos::Object::null()});
  };
  struct Case {
    std::optional<cos::Object> space;
    std::optional<std::uint8_t> components;
  };
  // Indexed gives 1 whatever its base, since a sample is an index into a table. DeviceN gives no
  // value when its list of names is empty, is not an array or is missing, and neither does
  // ICCBased without its profile stream or with an N of 2.
  const std::vector<Case> cases = {
      {cos::Object::name("DeviceGray"), 1},
      {cos::Object::name("G"), 1},
      {cos::Object::array({cos::Object::name("Indexed"), cos::Object::name("DeviceRGB")}), 1},
      {cos::Object::array({cos::Object::name("Separation")}), 1},
      {cos::Object::name("RGB"), 3},
      {cos::Object::array({cos::Object::name("Lab")}), 3},
      {cos::Object::reference(indirect), 3},
      {cos::Object::name("CMYK"), 4},
      {profile(4), 4},
      {profile(2), std::nullopt},
      {cos::Object::array({cos::Object::name("ICCBased")}), std::nullopt},
      {cos::Object::name("DeviceN"), std::nullopt},
      {colorants({"Black"}), 1},
      {colorants({"Cyan", "Magenta", "Orange"}), 3},
      {cos::Object::array({cos::Object::name("DeviceN"), cos::Object::array({}), cos::Object::name("DeviceGray"),
                           cos::Object::null()}),
       std::nullopt},
      {cos::Object::array({cos::Object::name("DeviceN"), cos::Object::name("Black")}), std::nullopt},
      {cos::Object::name("Pattern"), std::nullopt},
      {cos::Object::array({}), std::nullopt},
      {cos::Object::integer(1), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cos::Dictionary dict;
    // Leaves the key out for the last case, which tests a dictionary with no colour space at all.
    if (cases[i].space) dict.set("ColorSpace", *cases[i].space);
    EXPECT_EQ(image_facts(document, dict), cases[i].components) << "case " << i;
  }
}

}  // namespace
}  // namespace vexa::redact::images
