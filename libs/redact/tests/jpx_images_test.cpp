// JPEG 2000 images under redaction marks: decoded as readers show them,
// blanked under the marks and stored with Flate, their alpha (under
// /SMaskInData 1) as a soft mask blanked with them; the page looks the
// same outside the marks (pdftoppm).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "filters/tests/jpx_fixture.hpp"
#include "image_samples.hpp"
#include "redact/apply.hpp"
#include "redact/content/images.hpp"
#include "testing/object_fixture.hpp"
#include "redact/tests/redact_test_support.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::redact::images {
namespace {

namespace fs = std::filesystem;
using filters::jpx_fixture::gradient;
using filters::jpx_fixture::Recipe;

// left_columns and the matrices below rely on this size; the rendering test uses a larger 16 x 8
// picture of its own.
constexpr std::uint32_t kWidth = 8;
constexpr std::uint32_t kHeight = 4;

cos::Object numbers(std::vector<std::int64_t> list) {
  cos::Array items;
  for (std::int64_t n : list) items.push_back(cos::Object::integer(n));
  return cos::Object::array(std::move(items));
}

// The channels [first, first + count) of a recipe's samples.
std::vector<std::uint8_t> channels(const Recipe& recipe, std::uint32_t first, std::uint32_t count) {
  // Samples are interleaved, so the loop steps a whole pixel at a time. For RGBA with first 3 and
  // count 1 it takes samples 3, 7, 11 and so on, the alpha. first + count must not exceed the
  // recipe's components, or samples of the next pixel are taken.
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < recipe.samples.size(); i += recipe.components)
    out.insert(out.end(), recipe.samples.begin() + i + first, recipe.samples.begin() + i + first + count);
  return out;
}

// Samples of `components` a pixel with columns 0 and 1 of every row set to
// `value`.
std::vector<std::uint8_t> left_columns(std::vector<std::uint8_t> samples, std::uint32_t components,
                                       std::uint8_t value) {
  // With three components, row 1 starts at sample 1 * 8 * 3 = 24 and samples 24 to 29 are set. The
  // vector is taken by value, so the caller's samples stay as they were.
  for (std::uint32_t row = 0; row < kHeight; ++row)
    std::fill_n(samples.begin() + row * kWidth * components, 2 * components, value);
  return samples;
}

// Starts from the common image dictionary and drops the entries that JPEG 2000 data can supply
// themselves. An empty string leaves /ColorSpace out, so the colour space has to come from the
// data.
cos::Dictionary jpx_dict(const std::string& extra) {
  cos::Dictionary dict = image_samples::image_dict(kWidth, kHeight);
  dict.remove("ColorSpace");
  dict.remove("BitsPerComponent");
  dict.set("Filter", cos::Object::name("JPXDecode"));
  if (extra == "gray") dict.set("ColorSpace", cos::Object::name("DeviceGray"));
  if (extra == "rgb") dict.set("ColorSpace", cos::Object::name("DeviceRGB"));
  if (extra == "cmyk") dict.set("ColorSpace", cos::Object::name("DeviceCMYK"));
  return dict;
}

// Grey and RGB data, with and without a colour space in the dictionary,
// /Decode that readers pass over, data inside Flate, alpha under
// /SMaskInData 1: the covered pixels only are blanked, the dictionary says
// what readers took from the data, and the check finds nothing left.
TEST(JpxImageRedactionTest, CoveredPixelsAreBlankedAndTheRestKept) {
  cos::Document document = cos::Document::create();
  struct Case {
    const char* what;
    std::uint32_t components;  // alpha included
    bool alpha;
    std::string space;  // "", "gray", "rgb"
    const char* written_space;
    bool decode;
    bool flate_first;
    bool smask_in_data;
  };
  const std::vector<Case> cases = {
      {"grey, DeviceGray", 1, false, "gray", "DeviceGray", false, false, false},
      {"grey without a colour space", 1, false, "", "DeviceGray", false, false, false},
      {"RGB without a colour space", 3, false, "", "DeviceRGB", false, false, false},
      {"RGB with /Decode [1 0 1 0 1 0]", 3, false, "rgb", "DeviceRGB", true, false, false},
      {"RGB inside Flate", 3, false, "rgb", "DeviceRGB", false, true, false},
      {"RGB and alpha, /SMaskInData 1", 4, true, "", "DeviceRGB", false, false, true},
      {"grey and alpha, /SMaskInData 1", 2, true, "gray", "DeviceGray", false, false, true},
      {"RGB and alpha without /SMaskInData", 4, true, "", "DeviceRGB", false, false, false},
  };
  // Columns 0 and 1 of every row.
  const std::array<Rect, 1> marks{Rect{0, 0, 1.5, 4}};
  // Maps the unit square to 8 x 4 points, one point a pixel. The mark ends at x = 1.5, halfway
  // across column 1, so the test also requires that a partly covered pixel is blanked whole.
  const Matrix ctm{kWidth, 0, 0, kHeight, 0, 0};
  for (const Case& c : cases) {
    const Recipe recipe = gradient(kWidth, kHeight, c.components, c.alpha);
    const std::vector<std::uint8_t> jpx = filters::jpx_fixture::encode(recipe);
    ASSERT_FALSE(jpx.empty()) << c.what;
    cos::Dictionary dict = jpx_dict(c.space);
    // Applied, this array would invert the colours. The expected samples below are not inverted,
    // so the case fails if /Decode is taken into account.
    if (c.decode) dict.set("Decode", numbers({1, 0, 1, 0, 1, 0}));
    if (c.smask_in_data) dict.set("SMaskInData", cos::Object::integer(1));
    cos::Stream image = cos::Stream::create(dict, jpx);
    if (c.flate_first) {
      // The JPEG 2000 bytes are compressed once more. /Filter is set afterwards, since dict names
      // JPXDecode alone, and it lists the filters in decoding order: Flate first, then JPEG 2000.
      image = cos::Stream::flate(dict, jpx);
      image.dict.set("Filter",
                     cos::Object::array({cos::Object::name("FlateDecode"), cos::Object::name("JPXDecode")}));
    }
    // The number of colour channels, which is also the index of the alpha channel: RGB with alpha
    // gives 4 - 1 = 3.
    const std::uint32_t colour = c.components - (c.alpha ? 1 : 0);
    cos::DecodeBudget budget = document.decode_budget();
    // Two columns of four rows are 8 covered pixels. Under /SMaskInData 1 the alpha is counted as
    // well, giving 16; alpha without that entry adds nothing.
    EXPECT_EQ(pixels_left_under_marks(document, image, ctm, marks, budget),
              2u * kHeight * (c.smask_in_data ? 2 : 1))
        << c.what;
    ImageRedaction result = redact_image(document, image, ctm, marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(result)) << c.what;
    Redacted& redacted = std::get<Redacted>(result);
    const cos::Stream& stored = redacted.image;
    EXPECT_EQ(*stored.dict.get("Filter"), cos::Object::name("FlateDecode")) << c.what;
    // The stored samples are plain bytes that no longer describe themselves, so the dictionary
    // must name the colour space and depth even where the source left them out.
    EXPECT_EQ(*stored.dict.get("ColorSpace"), cos::Object::name(c.written_space)) << c.what;
    EXPECT_EQ(stored.dict.get_integer("BitsPerComponent"), 8) << c.what;
    // Readers do apply /Decode to Flate data, so an entry that was passed over before would now
    // change the colours. /SMaskInData has a meaning for JPEG 2000 data alone.
    EXPECT_FALSE(stored.dict.contains("Decode")) << c.what;
    EXPECT_FALSE(stored.dict.contains("SMaskInData")) << c.what;
    // Covered colour samples become 0, which is black in both grey and RGB. Alpha is absent from
    // the stored image, even in the case where the dictionary didn't ask for it.
    EXPECT_EQ(decoded(document, stored), left_columns(channels(recipe, 0, colour), colour, 0)) << c.what;
    if (c.smask_in_data) {
      ASSERT_EQ(redacted.masks.size(), 1u) << c.what;
      EXPECT_EQ(redacted.masks[0].key, "SMask") << c.what;
      const cos::Stream& mask = redacted.masks[0].stream;
      EXPECT_EQ(*mask.dict.get("ColorSpace"), cos::Object::name("DeviceGray")) << c.what;
      EXPECT_EQ(mask.dict.get_integer("Width"), kWidth) << c.what;
      // Covered alpha becomes 0xFF, opaque, so the old transparency can't be read from the blanked
      // area.
      EXPECT_EQ(decoded(document, mask), left_columns(channels(recipe, colour, 1), 1, 0xFF)) << c.what;
      // The mask is returned beside the image and not yet as an object of the document. It is
      // added and linked here so that the count below runs on the image with its mask in place.
      redacted.image.dict.set("SMask",
                              cos::Object::reference(document.add_object(cos::Object::stream(mask))));
    } else {
      EXPECT_TRUE(redacted.masks.empty()) << c.what;
    }
    EXPECT_EQ(pixels_left_under_marks(document, redacted.image, ctm, marks, budget), 0u) << c.what;
  }
}

// A JPEG 2000 soft mask and image mask are blanked as other masks are: the
// soft mask opaque, the image mask keeping its /Decode.
TEST(JpxImageRedactionTest, JpegTwoThousandMasksAreBlankedAsMasks) {
  cos::Document document = cos::Document::create();
  const std::array<Rect, 1> marks{Rect{0, 0, 1.5, 4}};
  const Matrix ctm{kWidth, 0, 0, kHeight, 0, 0};
  const Recipe soft = gradient(kWidth, kHeight, 1);
  cos::Dictionary picture = image_samples::image_dict(kWidth, kHeight);
  picture.set("BitsPerComponent", cos::Object::integer(8));
  cos::Dictionary soft_dict = jpx_dict("");
  picture.set("SMask", cos::Object::reference(document.add_object(cos::Object::stream(
                           cos::Stream::create(soft_dict, filters::jpx_fixture::encode(soft))))));
  // The picture is uncompressed, one byte a pixel, so the JPEG 2000 path is entered through its
  // soft mask alone.
  const cos::Stream image = cos::Stream::create(picture, std::vector<std::uint8_t>(kWidth * kHeight, 9));
  cos::DecodeBudget budget = document.decode_budget();
  ImageRedaction result = redact_image(document, image, ctm, marks, budget);
  ASSERT_TRUE(std::holds_alternative<Redacted>(result));
  const Redacted& redacted = std::get<Redacted>(result);
  ASSERT_EQ(redacted.masks.size(), 1u);
  EXPECT_EQ(decoded(document, redacted.masks[0].stream), left_columns(soft.samples, 1, 0xFF));

  // Image masks of JPEG 2000 data: one bit a pixel as stored, /Decode
  // applied (readers apply it to these alone); an image mask of eight-bit
  // data is refused rather than guessed at.
  Recipe bits;
  bits.width = kWidth;
  bits.height = kHeight;
  bits.components = 1;
  bits.precision = 1;
  // Every third sample is 1, counted through the rows: columns 0, 3 and 6 in row 0, then 1, 4 and
  // 7 in row 1. The pattern differs from row to row, so mixed-up rows would show.
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
    bits.samples.push_back(static_cast<std::uint8_t>(i % 3 == 0));
  // Has neither /ColorSpace nor /BitsPerComponent; /ImageMask makes it a stencil, where a sample
  // says whether to paint.
  auto mask_of = [&](const Recipe& recipe, bool inverted) {
    cos::Dictionary dict;
    dict.set("Subtype", cos::Object::name("Image"));
    dict.set("Width", cos::Object::integer(kWidth));
    dict.set("Height", cos::Object::integer(kHeight));
    dict.set("ImageMask", cos::Object::boolean(true));
    dict.set("Filter", cos::Object::name("JPXDecode"));
    if (inverted) dict.set("Decode", numbers({1, 0}));
    return cos::Stream::create(dict, filters::jpx_fixture::encode(recipe));
  };
  for (const bool inverted : {false, true}) {
    // Unpainted under the marks: 1 bits, or 0 bits under /Decode [1 0].
    std::vector<std::uint8_t> expected(kHeight, 0);
    for (std::uint32_t row = 0; row < kHeight; ++row) {
      for (std::uint32_t column = 0; column < kWidth; ++column) {
        // Eight columns fill exactly one byte a row, the leftmost in the top bit. Row 0 without
        // /Decode has columns 0 and 1 forced to 1 and columns 3 and 6 from the data, giving 0xD2;
        // inverted, the first two are 0 and the byte is 0x12.
        const bool bit = column < 2 ? !inverted : bits.samples[row * kWidth + column] != 0;
        if (bit) expected[row] |= static_cast<std::uint8_t>(0x80u >> column);
      }
    }
    const cos::Stream mask = mask_of(bits, inverted);
    ImageRedaction blanked = redact_image(document, mask, ctm, marks, budget);
    ASSERT_TRUE(std::holds_alternative<Redacted>(blanked)) << inverted;
    const cos::Stream& stored = std::get<Redacted>(blanked).image;
    EXPECT_EQ(decoded(document, stored), expected) << inverted;
    // The samples are kept as stored, not inverted, so /Decode must stay where it was given, or
    // painted and unpainted would change places.
    EXPECT_EQ(stored.dict.contains("Decode"), inverted);
    EXPECT_FALSE(stored.dict.contains("ColorSpace"));
    EXPECT_EQ(pixels_left_under_marks(document, stored, ctm, marks, budget), 0u) << inverted;
  }
  EXPECT_TRUE(std::holds_alternative<Remove>(
      redact_image(document, mask_of(gradient(kWidth, kHeight, 1), false), ctm, marks, budget)));
}

// When the data can't be decoded or don't agree with the dictionary, no trustworthy pixels exist
// to blank, so the answer is Remove for the whole image.
TEST(JpxImageRedactionTest, ImagesReadersWouldShowOtherwiseAreRemoved) {
  cos::Document document = cos::Document::create();
  const std::array<Rect, 1> marks{Rect{0, 0, 1.5, 4}};
  const Matrix ctm{kWidth, 0, 0, kHeight, 0, 0};
  const std::vector<std::uint8_t> rgb = filters::jpx_fixture::encode(gradient(kWidth, kHeight, 3));
  const std::vector<std::uint8_t> rgba = filters::jpx_fixture::encode(gradient(kWidth, kHeight, 4, true));
  cos::Dictionary premultiplied = jpx_dict("");
  premultiplied.set("SMaskInData", cos::Object::integer(2));
  cos::Dictionary taller = jpx_dict("rgb");
  // The dictionary claims five rows while the data hold four.
  taller.set("Height", cos::Object::integer(kHeight + 1));
  struct Case {
    const char* what;
    cos::Dictionary dict;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Case> cases = {
      {"damaged data", jpx_dict("rgb"), {0xFF, 0x4F, 0xFF, 0x51, 0, 1, 2, 3}},
      {"a colour space of other components", jpx_dict("cmyk"), rgb},
      {"a size other than the data's", taller, rgb},
      {"premultiplied alpha", premultiplied, rgba},
  };
  for (const Case& c : cases) {
    // A new budget for each case keeps the work of one from affecting the next.
    cos::DecodeBudget budget = document.decode_budget();
    const cos::Stream image = cos::Stream::create(c.dict, c.data);
    EXPECT_TRUE(std::holds_alternative<Remove>(redact_image(document, image, ctm, marks, budget))) << c.what;
    // A readable image would give 8 here, its covered pixels. One that can't be read gives 1, so
    // it still counts as something left under the marks and not as an empty result.
    EXPECT_EQ(pixels_left_under_marks(document, image, ctm, marks, budget), 1u) << c.what;
  }
  // The data and dictionary of this image agree, so the empty budget is what leads to Remove. The
  // budget also records that something was skipped.
  cos::DecodeBudget spent{};
  EXPECT_TRUE(std::holds_alternative<Remove>(
      redact_image(document, cos::Stream::create(jpx_dict("rgb"), rgb), ctm, marks, spent)))
      << "a spent decoding budget";
  EXPECT_GT(spent.skipped, 0u);
}

// ---- Rendered before and after (pdftoppm) ----

std::string read_all(const fs::path& path) {
  // A file that can't be opened gives an empty string, which the rendering test catches by its
  // check on the page before.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page of `pdf` as a binary PPM at 72 dpi.
std::string render(const std::string& pdf, const fs::path& dir, const std::string& name) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before pdftoppm reads it.
  std::ofstream(dir / (name + ".pdf"), std::ios::binary) << pdf;
  // -singlefile leaves the page number out of the output name, so the result is name.ppm. At 72
  // dpi one pixel is one point, which lets the test compare pixels with page coordinates directly.
  testing::run_command("pdftoppm -r 72 -singlefile '" + (dir / (name + ".pdf")).string() + "' '" +
                       (dir / name).string() + "'");
  return read_all(dir / (name + ".ppm"));
}

// The string is built from a range, so zero bytes in the data are kept, and /Length is taken from
// the same data. The size is fixed at 16 x 8, which the recipes passed in must match.
std::string stream_object(const std::string& entries, const std::vector<std::uint8_t>& data) {
  return "<< /Type /XObject /Subtype /Image /Width 16 /Height 8 " + entries + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + std::string(data.begin(), data.end()) +
         "\nendstream";
}

// A 200 x 100 page painted green, a 16 x 8 picture (object 6, drawing on
// the objects from 7) over x 20..180, y 10..90 (10 points a pixel) and a
// mark over x 60..100 (its columns 4 to 7), with no colour of its own.
std::string picture_page(const std::string& image, const std::vector<std::string>& more = {}) {
  using testing::objects::Obj;
  // The green fill has its own q and Q, so its colour doesn't reach the picture. The matrix then
  // stretches the unit square to 160 x 80 points, with its corner at (20, 10).
  const std::string content = "q 0 0.6 0 rg 0 0 200 100 re f Q q 160 0 0 80 20 10 cm /Im1 Do Q";
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im1 6 0 R >> >> "
       "/Contents 4 0 R /Annots [5 0 R] >>"},
      {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
      {5, "<< /Type /Annot /Subtype /Redact /Rect [60 10 100 90] >>"},
      {6, image},
  };
  // The first extra object gets number 7, the one that an /SMask 7 0 R entry in the image refers
  // to.
  for (std::size_t i = 0; i < more.size(); ++i)
    objects.push_back({static_cast<std::uint32_t>(7 + i), more[i]});
  const cos::SharedBuffer file = testing::objects::file(objects, "/Root 1 0 R");
  return std::string(file->begin(), file->end());
}

TEST(JpxImageRedactionTest, RenderedPageChangesOnlyUnderTheMark) {
  if (!testing::have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  // Light colours, so that blanked (black) pixels stand out.
  auto light = [](std::uint32_t components, bool alpha) {
    Recipe recipe = gradient(16, 8, components, alpha);
    for (std::size_t i = 0; i < recipe.samples.size(); ++i) {
      // Alpha is the last sample of a pixel. With four components it sits at 3, 7, 11 and 15,
      // giving 0, 255, 255 and 0: every third pixel is transparent. Colours land between 150 and
      // 249, for example 230 becomes 180, well above the limit for black used below.
      const bool is_alpha = alpha && i % components == components - 1;
      recipe.samples[i] = is_alpha ? static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)
                                   : static_cast<std::uint8_t>(150 + recipe.samples[i] % 100);
    }
    return recipe;
  };
  auto jpx_page = [](const Recipe& recipe, const std::string& entries) {
    return picture_page(stream_object("/Filter /JPXDecode " + entries, filters::jpx_fixture::encode(recipe)));
  };
  // Readers differ on alpha inside JPEG 2000 data (pdftoppm passes it
  // over): the page before is the same picture with its alpha as /SMask.
  const Recipe rgba = light(4, true);
  const std::string rgba_reference = picture_page(
      stream_object("/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R", channels(rgba, 0, 3)),
      {stream_object("/ColorSpace /DeviceGray /BitsPerComponent 8", channels(rgba, 3, 1))});
  struct Case {
    const char* what;
    std::string pdf;
    std::string reference;  // the page before, when not `pdf`
  };
  const std::vector<Case> cases = {
      {"grey", jpx_page(light(1, false), "/ColorSpace /DeviceGray"), ""},
      {"RGB, the space from the data", jpx_page(light(3, false), ""), ""},
      {"RGB with alpha, /SMaskInData 1", jpx_page(rgba, "/SMaskInData 1"), rgba_reference},
  };
  // The process id keeps test processes that run at the same time from writing over each other's
  // files.
  const fs::path dir = fs::path(::testing::TempDir()) / ("jpx_redaction_render_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& before_pdf = c.pdf;
    auto document = cos::Document::open(
        cos::ByteBuffer::adopt(std::vector<std::uint8_t>(before_pdf.begin(), before_pdf.end())));
    ASSERT_TRUE(document.has_value());
    // Changes the document in memory; the saved bytes are what the page after is rendered from.
    auto applied = apply_marks(*document, std::nullopt);
    ASSERT_TRUE(applied.has_value()) << applied.error().fmt();
    cos::SaveOptions options;
    auto after_bytes = cos::writer::save_full(*document, options);
    ASSERT_TRUE(after_bytes.has_value());
    const std::string after_pdf(after_bytes->begin(), after_bytes->end());
    // Searches the whole file and not just the image in use, so an old image object carried along
    // unused would fail too.
    EXPECT_EQ(after_pdf.find("JPXDecode"), std::string::npos) << "the JPEG 2000 data stay in the file";
    const std::string before = render(c.reference.empty() ? before_pdf : c.reference, dir, "before");
    const std::string after = render(after_pdf, dir, "after");
    ASSERT_FALSE(before.empty());
    // Both pages are read at the same offsets below, so their sizes must match.
    ASSERT_EQ(before.size(), after.size());
    constexpr std::size_t kPageWidth = 200, kPageHeight = 100;
    // A binary PPM is a short text header followed by 200 * 100 * 3 = 60000 bytes of colour. What
    // is left over is the header, so its text needn't be parsed.
    const std::size_t header = before.size() - kPageWidth * kPageHeight * 3;
    std::size_t changed_outside = 0, light_inside = 0, inside = 0;
    for (std::size_t y = 0; y < kPageHeight; ++y) {
      for (std::size_t x = 0; x < kPageWidth; ++x) {
        const std::size_t at = header + (y * kPageWidth + x) * 3;
        // Takes the pixel's centre and turns the vertical axis round: image rows run down from the
        // top, while page coordinates run up. Row 0 is at 99.5.
        const double px = x + 0.5, py = kPageHeight - (y + 0.5);
        // The mark, with a point of margin each side.
        if (px > 59 && px < 101 && py > 9 && py < 91) {
          // Pixels within a point of the mark's edge are in neither count, as smoothing may blend
          // both sides there. The inner area is 38 x 78 pixels.
          if (px > 61 && px < 99 && py > 11 && py < 89) {
            ++inside;
            // One channel above 40 is enough, and the break counts the pixel once. The green page
            // would count as well as the picture, so this also fails if transparent pixels under
            // the mark weren't made opaque.
            for (int k = 0; k < 3; ++k)
              if (static_cast<unsigned char>(after[at + k]) > 40) {
                ++light_inside;
                break;
              }
          }
          continue;
        }
        // The casts matter because char may be signed, and bytes above 127 would then turn
        // negative. A difference of up to 3 is allowed for rounding in the renderer.
        for (int k = 0; k < 3; ++k)
          if (std::abs(static_cast<unsigned char>(before[at + k]) -
                       static_cast<unsigned char>(after[at + k])) > 3) {
            ++changed_outside;
            break;
          }
      }
    }
    // If no pixel had been inspected, the count of light ones would be 0 and the last check would
    // pass without proving anything.
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(changed_outside, 0u);
    EXPECT_EQ(light_inside, 0u) << "the picture shows under the mark";
  }
}

}  // namespace
}  // namespace vexa::redact::images
