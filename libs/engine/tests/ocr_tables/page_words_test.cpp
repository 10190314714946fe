// The words of a page for its tables: joined from the glyphs of its text,
// scaled into the raster, and recognised words mapped from user space into
// raster pixels on pages of every rotation.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/ocr/tables/page_words.hpp"

namespace vexa::engine::ocr::tables {
namespace {

namespace vo = ::vexa::ocr;
namespace rt = render::text;

// Checks three separate ways to get a page's words for its tables: joining glyphs into words,
// scaling finished boxes, and turning words in user space into boxes on the displayed raster.
// Small builders supply the inputs, and the tests share no state. User space has y growing upwards
// and the raster has it growing downwards, so the mapping tests cover a flip as well as a scale.
// The constant marks a glyph side that has no usable value.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

rt::Glyph glyph_at(std::string text, float x0, float y0, float x1, float y1) {
  rt::Glyph glyph;
  glyph.text = std::move(text);
  glyph.x0 = x0;
  glyph.y0 = y0;
  glyph.x1 = x1;
  glyph.y1 = y1;
  return glyph;
}

// Glyphs 10 points wide side by side on one baseline.
rt::PageText glyph_row(const std::vector<std::string>& texts, std::vector<std::uint32_t> line_ids,
                       std::vector<std::uint8_t> space_before) {
  rt::PageText text;
  // Neighbouring boxes touch, with glyph 2 at x 20..30, so no gap hints at a word break; the
  // breaks come from line ids, flags or space glyphs.
  for (std::size_t i = 0; i < texts.size(); ++i)
    text.glyphs.push_back(glyph_at(texts[i], 10.0F * i, 0, 10.0F * i + 10, 12));
  // Both lists are taken as given, without padding to the glyph count, which lets a case pass too
  // few entries.
  text.line_ids = std::move(line_ids);
  text.space_before = std::move(space_before);
  return text;
}

std::vector<std::string> texts_of(const std::vector<vo::Word>& words) {
  std::vector<std::string> texts;
  for (const vo::Word& word : words) texts.push_back(word.text);
  return texts;
}

TEST(TextWords, GlyphsJoinUntilASpaceANewLineOrASpaceGlyph) {
  struct Case {
    const char* name;
    std::vector<std::string> glyphs;
    std::vector<std::uint32_t> line_ids;
    std::vector<std::uint8_t> space_before;
    std::vector<std::string> words;
  };
  // A flag belongs to the glyph at its own index: 0, 0, 1 breaks before "c". A missing flag means
  // no space, so 0, 1 over three glyphs gives "a" and "bc". A missing id differs from 1, so the
  // ids 1, 1 cut off "c", yet with no ids at all the glyphs join. A space glyph ends a word even
  // without a flag, and a word of nothing but space is dropped.
  const std::vector<Case> cases = {
      {"flagged space", {"a", "b", "c"}, {1, 1, 1}, {0, 0, 1}, {"ab", "c"}},
      {"new line", {"a", "b", "c"}, {1, 1, 2}, {}, {"ab", "c"}},
      {"no ids, no flags", {"a", "b", "c"}, {}, {}, {"abc"}},
      {"ids one short", {"a", "b", "c"}, {1, 1}, {}, {"ab", "c"}},
      {"flags one short", {"a", "b", "c"}, {1, 1, 1}, {0, 1}, {"a", "bc"}},
      {"only spaces dropped", {"x", " ", " ", "y"}, {1, 1, 1, 1}, {0, 1, 0, 1}, {"x", "y"}},
      {"space glyph ends a word", {"a", " ", "b"}, {1, 1, 1}, {0, 0, 1}, {"a", "b"}},
      {"space glyph without a flag", {"a", "b", " ", "c", "d"}, {1, 1, 1, 1, 1}, {}, {"ab", "cd"}},
      {"blank first word", {" ", "b"}, {1, 1}, {0, 1}, {"b"}},
      {"no glyphs", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto words = text_words(glyph_row(c.glyphs, c.line_ids, c.space_before));
    EXPECT_EQ(texts_of(words), c.words) << c.name;
    for (const vo::Word& word : words) {
      EXPECT_EQ(word.engine, "text") << c.name;
      // Text taken from glyphs was not recognised, so it has no confidence rather than a full one.
      EXPECT_FALSE(word.confidence) << c.name;
    }
  }
}

TEST(TextWords, BoxCoversItsGlyphsAndIgnoresNaN) {
  rt::PageText text;
  // Sides are gathered one by one, so a glyph with a NaN side still counts on its others: "b"
  // gives the top at 3 without a y1, and "c" gives the right side at 35 without an x0.
  text.glyphs = {glyph_at("a", 10, 5, 20, 15), glyph_at("b", 20, 3, 28, kNoValue), glyph_at("c", kNoValue, 7, 35, 18)};
  text.line_ids = {0, 0, 0};
  const auto words = text_words(text);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "abc");
  EXPECT_EQ(words[0].x0, 10);
  EXPECT_EQ(words[0].y0, 3);
  EXPECT_EQ(words[0].x1, 35);
  EXPECT_EQ(words[0].y1, 18);
}

TEST(ScaleWords, MultipliesTheBoxOnly) {
  vo::Word word;
  word.text = "x";
  word.engine = "ppocr";
  word.confidence = 87.5F;
  word.x0 = 10;
  word.y0 = 20;
  word.x1 = 30;
  word.y1 = 40;
  const std::vector<vo::Word> words{word};
  const auto scaled = scale_words(words, 1.5F);
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_EQ(scaled[0].text, "x");
  EXPECT_EQ(scaled[0].engine, "ppocr");
  EXPECT_EQ(scaled[0].confidence, 87.5F);
  // These products have exact float values, so the sides can be compared without a tolerance.
  EXPECT_EQ((std::array{scaled[0].x0, scaled[0].y0, scaled[0].x1, scaled[0].y1}),
            (std::array{15.0F, 30.0F, 45.0F, 60.0F}));
}

// A page whose box is 0 0 612 792 and is shown turned by `rotation`.
render::PageInfo letter_page(std::uint16_t rotation) {
  render::PageInfo page;
  page.x1 = 612;
  page.y1 = 792;
  // Width and height are those of the page as shown, so a quarter turn swaps them, while the page
  // box stays in unturned user space.
  const bool turned = rotation == 90 || rotation == 270;
  page.width = turned ? 792 : 612;
  page.height = turned ? 612 : 792;
  page.rotation = rotation;
  return page;
}

// A word covering x 100..200 and y 700..720 of user space.
PageWord user_space_word(std::string text = "Total") {
  PageWord word;
  word.text = std::move(text);
  word.engine = "ppocr";
  word.confidence = 91;
  // The origin is the lower left corner; the other two are edge vectors from it, not opposite
  // corners.
  word.origin = {100, 700};
  word.across = {100, 0};
  word.up = {0, 20};
  return word;
}

TEST(RasterWords, MapsUserSpaceOntoTheDisplayedRaster) {
  struct Case {
    std::uint16_t rotation;
    std::array<float, 4> box;
  };
  // At scale 2 and no rotation, x 100..200 becomes 200..400, and the top is (792 - 720) * 2 = 144.
  // At 90 user y runs along the raster's x, so 700 becomes 1400. At 180 x is mirrored: (612 - 200)
  // * 2 = 824. At 270 the left side is (792 - 720) * 2 = 144 and the top (612 - 200) * 2 = 824.
  const std::vector<Case> cases = {
      {0, {200, 144, 400, 184}},
      {90, {1400, 200, 1440, 400}},
      {180, {824, 1400, 1024, 1440}},
      {270, {144, 824, 184, 1024}},
  };
  const std::vector<PageWord> words{user_space_word()};
  for (const Case& c : cases) {
    const auto mapped = raster_words(words, letter_page(c.rotation), 2.0F);
    ASSERT_EQ(mapped.size(), 1u) << c.rotation;
    const vo::Word& word = mapped[0];
    const std::array<float, 4> box{word.x0, word.y0, word.x1, word.y1};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 0.01F) << c.rotation << " side " << i;
    EXPECT_EQ(word.text, "Total");
    EXPECT_EQ(word.engine, "ppocr");
    EXPECT_EQ(word.confidence, 91.0F);
  }
}

TEST(RasterWords, DropsBlankWordsAndZeroesBoxesWithoutGeometry) {
  const std::vector<PageWord> words{user_space_word(" \t"), user_space_word(""), user_space_word("kept")};
  // Without page geometry there is nothing to map with; the word is kept for its text and its box
  // becomes zero.
  const auto without = raster_words(words, std::nullopt, 2.0F);
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].text, "kept");
  EXPECT_EQ((std::array{without[0].x0, without[0].y0, without[0].x1, without[0].y1}),
            (std::array{0.0F, 0.0F, 0.0F, 0.0F}));
}

TEST(RasterWords, PageBoxOffsetAndDegenerateBox) {
  // A crop box that starts at (50, 100): user x 100 is 50 points in.
  render::PageInfo shifted;
  shifted.x0 = 50;
  shifted.y0 = 100;
  shifted.x1 = 562;
  shifted.y1 = 892;
  shifted.width = 512;
  shifted.height = 792;
  const std::vector<PageWord> words{user_space_word()};
  const auto mapped = raster_words(words, shifted, 1.0F);
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_NEAR(mapped[0].x0, 50, 0.01F);
  // The top is 892 - 720 = 172, measured from the upper edge of the box; leaving out the offset of
  // 100 would give 72.
  EXPECT_NEAR(mapped[0].y0, 172, 0.01F);

  // A page box of no area does not divide by zero.
  render::PageInfo flat;
  flat.width = 1;
  flat.height = 1;
  const auto flat_words = raster_words(words, flat, 1.0F);
  ASSERT_EQ(flat_words.size(), 1u);
  // A division by zero would leave an infinity or NaN in the box, and isfinite rejects both.
  EXPECT_TRUE(std::isfinite(flat_words[0].x0) && std::isfinite(flat_words[0].y1));
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
