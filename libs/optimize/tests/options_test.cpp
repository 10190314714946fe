/*
 * Tests the optimiser's settings and small value functions: reading compatibility levels and
 * preset names from text, the option values a preset expands to, error texts, and the stored size
 * of a stream. Both parsers return an empty optional for text they do not accept, but the level
 * parser forgives case and outer blanks while the preset parser wants the exact name.
 */
#include <gtest/gtest.h>

#include "optimize/optimize.hpp"

namespace vexa::optimize {
namespace {

TEST(Compatibility, ParsesLevelsWithTheirAllowedSpelling) {
  struct Case {
    std::string_view text;
    std::optional<Compatibility> level;
  };
  // Outer blanks include the ideographic space, three bytes in UTF-8. Its literal is split because
  // the digit after \x80 would otherwise join the escape. A "pdf" prefix needs exactly one space
  // after it.
  const Case cases[] = {
      {"retain", Compatibility::Retain},
      {"RETAIN", Compatibility::Retain},
      {"pdf retain", Compatibility::Retain},
      {" PDF 1.7 ", Compatibility::V1_7},
      {"\xE3\x80\x80"
       "1.5\t",
       Compatibility::V1_5},
      {"PDF 2.0", Compatibility::V2_0},
      {"1.4", Compatibility::V1_4},
      {"pdf1.7", std::nullopt},
      {"pdf  1.7", std::nullopt},
      {"1.70", std::nullopt},
      {"1.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_compatibility(c.text), c.level) << c.text;
  EXPECT_EQ(compatibility_text(Compatibility::V1_6), "1.6");
  EXPECT_EQ(compatibility_text(Compatibility::Retain), "");
}

TEST(Presets, AreExactNamesWithTheirImageValues) {
  EXPECT_EQ(parse_preset("standard"), Preset::Standard);
  EXPECT_EQ(parse_preset("mobile"), Preset::Mobile);
  EXPECT_EQ(parse_preset("Standard"), std::nullopt);
  EXPECT_EQ(parse_preset(" mobile"), std::nullopt);

  const Options standard = preset_options(Preset::Standard);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas. The
  // threshold is 1.5 times the target in both presets: 150 and 225, 96 and 144.
  EXPECT_EQ(standard.color, (ImageSettings{150, 225, kJpeg, 60, true}));
  EXPECT_EQ(standard.gray, standard.color);
  EXPECT_EQ(standard.mono.ppi, 300);
  EXPECT_EQ(standard.mono.above_ppi, 450);
  EXPECT_EQ(standard.mono.compression, kCcittG4);
  EXPECT_FALSE(standard.discard_tags);
  EXPECT_TRUE(standard.object_streams);
  EXPECT_FALSE(standard.remove_unreferenced_dests);

  const Options mobile = preset_options(Preset::Mobile);
  EXPECT_EQ(mobile.color, (ImageSettings{96, 144, kJpeg, 80, true}));
  EXPECT_EQ(mobile.mono, standard.mono);
}

TEST(OptimizeError, ShowsItsTexts) {
  EXPECT_EQ(Error::no_page_tree().fmt(), "the document has no page tree");
  EXPECT_EQ(Error::cancelled().fmt(), "the optimization was cancelled");
  // An error from the cos layer keeps its own text, with no prefix added.
  EXPECT_EQ(Error(cos::Error::missing(7)).fmt(), "object 7 is missing");
}

TEST(StoredSize, CountsTheWrittenDictionaryAndTheData) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  const cos::Stream stream = cos::Stream::create(dict, cos::Bytes(100, 7));
  const auto size = stored_size(stream);
  ASSERT_TRUE(size);
  // "<</Type/XObject/Length 100>>" or with spaces: at least the keys and the data.
  EXPECT_GT(*size, 100u + 20u);
  EXPECT_LT(*size, 100u + 40u);
}

}  // namespace
}  // namespace vexa::optimize
