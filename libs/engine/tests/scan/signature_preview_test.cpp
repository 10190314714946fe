/*
 * Places picture stamps in a two-page document and checks what preview reads back: the picture
 * with its opacity and rotation, or one of two other outcomes, not a picture or a failure with a
 * message. A test first stamps through the session, may then alter the stored objects behind that
 * stamp, and only then asks for the preview. A ready preview also feeds render_background, which
 * draws the page without the signature. The last test covers load_image alone, on files it keeps,
 * scales down or refuses.
 */
#include "engine/scan/signature_preview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "annot/lookup.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::signature_scan {
namespace {

using testing::shared;
namespace images = testing::images;

using images::half_red_png;

// One sample per pixel, all 0x40. Callers pick only the size, and one-row files are enough to
// probe the side limits.
std::string grey_png(std::uint32_t width, std::uint32_t height) {
  images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.samples.assign(std::size_t{width} * height, 0x40);
  return images::as_string(images::write_png(recipe));
}

// Two white 400 x 400 pages, the second shown turned by 90 degrees; the
// first holds a square comment without an appearance (index 0).
std::string two_pages() {
  // The entries are objects 1 to 6 in order, and the references between them rely on it: 3 0 R and
  // 6 0 R are the pages, 4 0 R the content both share, 5 0 R the square.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Annots [5 0 R] >>",
      testing::stream("1 1 1 rg 0 0 400 400 re f"),
      "<< /Type /Annot /Subtype /Square /Rect [250 250 350 350] /C [0 0 1] /BS << /W 4 >> /F 4 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Rotate 90 /Contents 4 0 R >>",
  });
}

// Each instance starts from its own two_pages() document, so a test that alters objects builds one
// per case and no change reaches the next.
struct SignatureFixture : test::SessionFixture {
  SignatureFixture() : SessionFixture(two_pages()) {}

  // Places a picture stamp named `name` and answers its index on the page.
  std::uint64_t stamp(std::uint64_t page, const std::string& picture, const std::string& name = "Signature",
                      Rect rect = {100, 100, 180, 140}) {
    EditOp::AddPictureStamp op;
    op.page = page;
    op.rect = rect;
    op.picture = PictureSource{"signature.png", shared(picture), 0};
    op.stamp_name = name;
    auto applied = session.apply_edit(id, std::move(op));
    // EXPECT and not ASSERT, since ASSERT needs a function returning void; a failed edit is
    // recorded and the search below still runs.
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().fmt());
    std::uint64_t index = 0;
    // The last Stamp listed on the page wins, so with several stamps the answer is the new one as
    // long as comments are listed in the order they were added. With no match it is 0, which on
    // page 0 is the square.
    for (const annot::CommentInfo& comment : doc().comments())
      if (comment.page == page && comment.subtype == "Stamp") index = comment.index;
    return index;
  }

  cos::Document& model() { return *doc().object_model; }

  // Replaces an object of the model through `change` on its value.
  void change(cos::ObjectId object, const std::function<void(cos::Object&)>& change) {
    // Works on a copy and stores it back under the same number and generation, so references to
    // the object resolve to the changed value. The object has to exist, as the lookup is
    // dereferenced at once.
    cos::Object value = *model().get_object(object.number, object.generation);
    change(value);
    // ASSERT leaves only this function, so the calling test goes on after a failure.
    ASSERT_TRUE(model().replace_object(object.number, object.generation, std::move(value)));
  }

  cos::ObjectId picture(std::uint64_t page, std::uint64_t index) {
    auto found = annot::picture_stamp_image(model(), page, index);
    // Two layers are checked: the lookup can fail, or succeed without finding a picture. Either
    // way the test is marked failed and a default id is answered.
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : cos::ObjectId{};
  }

  cos::ObjectId annotation(std::uint64_t page, std::uint64_t index) {
    auto found = annot::comment_ref(model(), page, index);
    EXPECT_TRUE(found);
    return found ? found->id : cos::ObjectId{};
  }
};

// Flattens the three outcomes into one string, so tests can compare against a message, "ready" or
// "not a picture" and also print it when an assertion fails.
std::string failure(const SignaturePreview& result) {
  if (const auto* failed = std::get_if<PreviewFailed>(&result)) return failed->message;
  return std::holds_alternative<NotPicture>(result) ? "not a picture" : "ready";
}

constexpr const char* kTooLarge =
    "This signature image is larger than 4 megapixels (or 4096 pixels per side), so it can't be previewed.";

// The stamp's name decides: all three stamps hold the same picture, yet "Approved" is NotPicture
// like the square. An index or page that does not exist is a failure instead; page 0 has one
// square and three stamps here, so 9 is past the end.
TEST(SignaturePreview, OnlyPictureSignaturesAndInitialsArePreviewed) {
  SignatureFixture f;
  const std::uint64_t signature = f.stamp(0, half_red_png(), "Signature");
  const std::uint64_t initials = f.stamp(0, half_red_png(), "Initials");
  const std::uint64_t custom = f.stamp(0, half_red_png(), "Approved");
  enum class Outcome { Ready, NotPicture, Failed };
  struct Case {
    const char* name;
    std::uint64_t page;
    std::uint64_t index;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"signature", 0, signature, Outcome::Ready},
      {"initials", 0, initials, Outcome::Ready},
      {"custom picture stamp", 0, custom, Outcome::NotPicture},
      {"square", 0, 0, Outcome::NotPicture},
      {"comment past the end", 0, 9, Outcome::Failed},
      {"page past the end", 5, 0, Outcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SignaturePreview result = preview(f.doc(), c.page, c.index);
    const Outcome got = std::holds_alternative<PreviewReady>(result) ? Outcome::Ready
                        : std::holds_alternative<NotPicture>(result) ? Outcome::NotPicture
                                                                     : Outcome::Failed;
    EXPECT_EQ(got, c.expected) << failure(result);
    if (got == Outcome::Failed) {
      EXPECT_FALSE(failure(result).empty());
    }
  }
}

TEST(SignaturePreview, ReadsThePictureBackWithItsTransparency) {
  SignatureFixture f;
  const std::uint64_t index = f.stamp(0, half_red_png());
  const SignaturePreview result = preview(f.doc(), 0, index);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
  const PreviewReady& ready = std::get<PreviewReady>(result);
  EXPECT_EQ(ready.page, 0u);
  EXPECT_EQ(ready.image.width, 40u);
  EXPECT_EQ(ready.image.height, 20u);
  EXPECT_FLOAT_EQ(ready.opacity, 1);
  EXPECT_EQ(ready.rotation, 0);
  const std::vector<std::uint8_t>& pixels = *ready.image.pixels;
  ASSERT_EQ(pixels.size(), 40u * 20u * 4u);
  // Four bytes per pixel, 40 pixels per row: at(35, 10, 3) is byte (10 * 40 + 35) * 4 + 3 = 1743,
  // an alpha in the transparent half.
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return pixels[(y * 40 + x) * 4 + c]; };
  EXPECT_EQ(at(5, 10, 0), 255);
  EXPECT_EQ(at(5, 10, 3), 255);
  EXPECT_EQ(at(35, 10, 3), 0);
  // The PNG holds the same picture.
  auto again = load_image(*ready.image.png);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->pixels, pixels);
}

TEST(SignaturePreview, AJpegPictureIsReadBackOpaque) {
  images::JpegRecipe recipe;
  recipe.width = 16;
  recipe.height = 8;
  recipe.samples = images::ramp(16, 8, 3);
  SignatureFixture f;
  // The stored picture keeps the JPEG data, which the preview decodes.
  const std::uint64_t index = f.stamp(0, images::as_string(images::write_jpeg(recipe)));
  const SignaturePreview result = preview(f.doc(), 0, index);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
  const SignatureImage& image = std::get<PreviewReady>(result).image;
  EXPECT_EQ(image.width, 16u);
  EXPECT_EQ(image.height, 8u);
  ASSERT_EQ(image.pixels->size(), 16u * 8u * 4u);
  // Byte 3 of each pixel is alpha; JPEG stores none, so it must have been filled with 255.
  for (std::size_t i = 3; i < image.pixels->size(); i += 4) ASSERT_EQ((*image.pixels)[i], 255);
}

TEST(SignaturePreview, TheRotationIsTheOneThePictureIsDrawnAt) {
  SignatureFixture f;
  const std::uint64_t upright = f.stamp(0, half_red_png());
  // The two stamps differ only in their page, and page 1 carries /Rotate 90.
  const std::uint64_t turned = f.stamp(1, half_red_png());
  const SignaturePreview first = preview(f.doc(), 0, upright);
  const SignaturePreview second = preview(f.doc(), 1, turned);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(first)) << failure(first);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(second)) << failure(second);
  EXPECT_EQ(std::get<PreviewReady>(first).rotation, 0);
  EXPECT_EQ(std::get<PreviewReady>(second).rotation, 90);
}

TEST(SignaturePreview, ThePictureSizeIsCheckedFromTheDictionaryBeforeDecoding) {
  struct Case {
    const char* name;
    cos::Object width;
    cos::Object height;
    bool refused;
  };
  // The limits are tight: 4097 is one past the side limit, and 4096 x 1025 = 4198400 exceeds 4096
  // x 1024 = 4194304 though both sides pass. A real counts when it is whole, so 40.0 is accepted
  // and 12.5 refused.
  const std::vector<Case> cases = {
      {"as stored", cos::Object::integer(40), cos::Object::integer(20), false},
      {"whole real", cos::Object::real(40), cos::Object::integer(20), false},
      {"wide", cos::Object::integer(5000), cos::Object::integer(20), true},
      {"tall", cos::Object::integer(40), cos::Object::integer(4097), true},
      {"zero", cos::Object::integer(0), cos::Object::integer(20), true},
      {"fraction", cos::Object::real(12.5), cos::Object::integer(20), true},
      {"not a number", cos::Object::name("Wide"), cos::Object::integer(20), true},
      {"area", cos::Object::integer(4096), cos::Object::integer(1025), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureFixture f;
    const std::uint64_t index = f.stamp(0, half_red_png());
    // The data stay those of a 40 x 20 picture, which would decode.
    f.change(f.picture(0, index), [&](cos::Object& value) {
      value.as_stream()->dict.set("Width", c.width);
      value.as_stream()->dict.set("Height", c.height);
    });
    const std::string got = failure(preview(f.doc(), 0, index));
    if (c.refused) {
      // Zero, fractional and non-numeric sizes get the same message as oversized ones.
      EXPECT_EQ(got, kTooLarge);
    } else {
      EXPECT_EQ(got, "ready");
    }
  }
}

TEST(SignaturePreview, ADamagedPictureFailsWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(SignatureFixture&, std::uint64_t)> damage;
    std::string expected;  // empty: any message
  };
  const std::vector<Case> cases = {
      {"picture is a dictionary",
       [](SignatureFixture& f, std::uint64_t index) {
         f.change(f.picture(0, index), [](cos::Object& value) { value = cos::Object::dictionary({}); });
       },
       "the signature image is damaged"},
      {"picture reference missing",
       [](SignatureFixture& f, std::uint64_t index) {
         // The stamp keeps its name, so losing the picture entry makes it a failure and not a
         // NotPicture.
         f.change(f.annotation(0, index),
                  [](cos::Object& value) { value.as_dictionary()->remove("SVPicture"); });
       },
       "the signature image is damaged"},
      {"data are not deflated",
       [](SignatureFixture& f, std::uint64_t index) {
         f.change(f.picture(0, index), [](cos::Object& value) {
           // The dictionary is copied so that Width and Height stay valid and the size check
           // passes; the failure then has to come from decoding. 0x55 cannot begin a zlib stream,
           // because the low four bits of the first byte would have to be 8 for deflate.
           cos::Dictionary dict = value.as_stream()->dict;
           dict.set("Filter", cos::Object::name("FlateDecode"));
           dict.remove("DecodeParms");
           value = cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(64, 0x55)));
         });
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureFixture f;
    const std::uint64_t index = f.stamp(0, half_red_png());
    c.damage(f, index);
    const std::string got = failure(preview(f.doc(), 0, index));
    // No fixed text is expected here, only that the outcome is a failure with some message.
    if (c.expected.empty()) {
      EXPECT_NE(got, "ready");
      EXPECT_NE(got, "not a picture");
      EXPECT_FALSE(got.empty());
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(SignaturePreview, OpacityIsTheCommentsLimitedToZeroToOne) {
  struct Case {
    cos::Object ca;
    double expected;
  };
  // Values outside the range go to the nearer end, 3 to 1.0 and -1 to 0.0, while a CA that is not
  // a number counts as fully opaque.
  const std::vector<Case> cases = {
      {cos::Object::real(0.5), 0.5},
      // Kept as the comment holds it, not narrowed to 0.3f.
      {cos::Object::real(0.3), 0.3},
      {cos::Object::integer(3), 1.0},
      {cos::Object::real(-1), 0.0},
      {cos::Object::name("Half"), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    SignatureFixture f;
    const std::uint64_t index = f.stamp(0, half_red_png());
    f.change(f.annotation(0, index), [&](cos::Object& value) { value.as_dictionary()->set("CA", c.ca); });
    const SignaturePreview result = preview(f.doc(), 0, index);
    ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
    EXPECT_EQ(std::get<PreviewReady>(result).opacity, c.expected);
  }
}

TEST(SignaturePreview, LeavesTheOpenDocumentAsItWas) {
  SignatureFixture f;
  const std::uint64_t index = f.stamp(0, half_red_png());
  // The baseline is taken after stamping, as the stamp is itself an edit and adds a comment of its
  // own.
  const std::string before = f.bytes();
  const std::size_t undo = f.doc().undo_stack.size();
  const std::size_t comments = f.doc().comments().size();
  const SignaturePreview result = preview(f.doc(), 0, index);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
  EXPECT_EQ(f.bytes(), before);
  EXPECT_EQ(f.doc().undo_stack.size(), undo);
  EXPECT_EQ(f.doc().comments().size(), comments);
  EXPECT_TRUE(f.doc().redo_stack.empty());
}

// The pixel (x, y) of a raster, colour premultiplied.
std::array<std::uint8_t, 4> pixel(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * raster.width + x) * 4;
  return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2], raster.pixels[at + 3]};
}

TEST(SignaturePreview, TheBackgroundLacksOnlyTheSignature) {
  SignatureFixture f;
  // The picture is fitted into [100 100 180 140]: its red half covers x
  // 100..140.
  const std::uint64_t index = f.stamp(0, half_red_png());
  const SignaturePreview result = preview(f.doc(), 0, index);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
  const PreviewReady& ready = std::get<PreviewReady>(result);

  render::RenderSession whole(f.doc().render_bytes().value(), f.doc().render_source);
  render::PageRequest request;
  request.page = 0;
  const render::PageResult page = whole.render(request);
  ASSERT_TRUE(page.raster) << page.error.value_or("");
  // The picture is 40 x 20 and the rectangle 80 x 40, the same proportions, so it fills the
  // rectangle. Raster rows count from the top: y 100..140 is rows 260..300, and y 120 is row 280.
  auto background = render_background(ready, 1.0f);
  ASSERT_TRUE(background) << background.error();
  ASSERT_EQ(background->width, 400u);
  ASSERT_EQ(background->height, 400u);

  // Inside the red half, 120 120 in user space: red on the page, white
  // without the signature.
  EXPECT_EQ(pixel(*page.raster, 120, 280), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*background, 120, 280), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // The square's border (x 250, drawn for the views) stays in both.
  EXPECT_EQ(pixel(*page.raster, 250, 100), pixel(*background, 250, 100));
  // Without this the equality above would also hold if both rasters lacked the square.
  EXPECT_NE(pixel(*background, 250, 100), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  // Twice the scale, twice the pixels.
  auto doubled = render_background(ready, 2.0f);
  ASSERT_TRUE(doubled) << doubled.error();
  EXPECT_EQ(doubled->width, 800u);
}

TEST(SignaturePreview, TheBackgroundScaleMustBeFiniteAndPositive) {
  SignatureFixture f;
  const std::uint64_t index = f.stamp(0, half_red_png());
  const SignaturePreview result = preview(f.doc(), 0, index);
  ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failure(result);
  // NaN and infinity need a check of their own: NaN compares false with every number and infinity
  // is greater than 0, so a test for scale <= 0 alone would let both through.
  for (const float scale :
       {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(scale);
    auto background = render_background(std::get<PreviewReady>(result), scale);
    ASSERT_FALSE(background);
    EXPECT_EQ(background.error(), "preview scale must be finite and positive");
  }
}

TEST(SignatureImages, LoadingRefusesWhatCannotBeKept) {
  const std::string png = grey_png(8, 4);
  images::JpegRecipe jpeg;
  jpeg.width = 6;
  jpeg.height = 3;
  jpeg.components = 3;
  jpeg.samples = images::ramp(6, 3, 3);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ImageError::Kind> error;
  };
  // A case without an error must load. 4097 x 1 is over the kept side but is still opened, so it
  // comes back reduced; 8193 is past what is opened at all. The oversized file is all zero bytes,
  // neither PNG nor JPEG, so its TooLarge shows that the length is checked first.
  const std::vector<Case> cases = {
      {"grey PNG", png, std::nullopt},
      {"RGB JPEG", images::as_string(images::write_jpeg(jpeg)), std::nullopt},
      {"empty", "", ImageError::Kind::NotPngOrJpeg},
      {"GIF", "GIF89a\x01\x00\x01\x00", ImageError::Kind::NotPngOrJpeg},
      {"truncated PNG", png.substr(0, 40), ImageError::Kind::Decode},
      {"truncated JPEG", "\xFF\xD8\xFF\xE0", ImageError::Kind::Decode},
      {"over 4 MiB", std::string(kMaxImageFileBytes + 1, '\0'), ImageError::Kind::TooLarge},
      {"wider than a decoder opens", grey_png(8193, 1), ImageError::Kind::TooLarge},
      {"wider than kept, scaled down", grey_png(4097, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded =
        load_image(cos::BytesView(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    if (!c.error) {
      ASSERT_TRUE(loaded) << image_error_message(loaded.error());
      // Measured against the loaded size and not the file's, as the picture may have been scaled
      // down.
      EXPECT_EQ(loaded->pixels->size(), std::size_t{loaded->width} * loaded->height * 4);
      // Pictures without transparency are opaque.
      for (std::size_t i = 3; i < loaded->pixels->size(); i += 4) ASSERT_EQ((*loaded->pixels)[i], 255);
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, *c.error);
    if (*c.error == ImageError::Kind::Decode) {
      EXPECT_TRUE(image_error_message(loaded.error()).starts_with("Couldn't decode the signature image: "));
      EXPECT_FALSE(loaded.error().detail.empty());
    }
  }
}

}  // namespace
}  // namespace vexa::engine::signature_scan
