// Shaping replacement text in complex scripts with a complete face of the
// page: which text needs it, which face shapes it, the segments of rows,
// and the bound on shaping work.
#include "edit/text/source_shaping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/shaping.hpp"
#include "styled_measure_fixture.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

using namespace testing_fixture;

// Two different cases below expect this same message: a resource with no embedded program at all,
// and a program that lacks one of the characters.
constexpr std::string_view kNoFace =
    "complex text needs the complete source TrueType/OpenType face; load that font before editing";

// The same accented word appears twice: with the precomposed U+00E9 it needs no shaping, with a
// separate combining U+0301 it does. Being invisible is not the criterion either, since the joiner
// U+200D and the direction mark U+200F count while the zero-width space U+200B does not.
TEST(SourceShaping, TellsWhichTextNeedsShaping) {
  const struct {
    std::string text;
    bool needs;
  } cases[] = {
      {"plain text", false}, {"caf\u00e9", false}, {"cafe\u0301", true},
      {"\u200D", true},      {"\u200F", true},     {"\u200B", false},
      {"سلام", true},        {"שלום", true},       {"\u0E2A\u0E27\u0E31", true},
      {"\u17A0", true},      {"\u2067x", true},    {"中文", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(needs_source_shaping(c.text), c.needs);
  }
}

// The expected glyphs and advance are not written down as numbers; they come from shaping the same
// text directly with the fixture's program. For F4 the segment keeps the subset's prefixed base
// name, while its program must still equal the complete one.
TEST(SourceShaping, ShapesWithACompleteFaceOfTheSameName) {
  Measure m;
  const auto program = arabic_program();
  const struct {
    const char* label;
    std::string resource;
    std::string text;
    // With both this and the error empty, the call must succeed and return an empty optional, as
    // the plain Latin case does.
    std::optional<std::string> base_font;  // shaped, with this base name
    std::string error;                     // else refused with this, or nothing to shape
  } cases[] = {
      {"Latin text needs nothing", "Helv", "abc", {}, ""},
      {"the font's own face", "F3", "سلام", "NotoSansArabic", ""},
      {"a subset shapes with the complete font of its name", "F4", "سلام", "ABCDEF+NotoSansArabic", ""},
      {"a direction mark the face does not map", "F4", "\u200Fسلام", "ABCDEF+NotoSansArabic", ""},
      {"no embedded program", "Helv", "שלום", {}, std::string(kNoFace)},
      {"the face lacks a character", "F3", "سلام ש", {}, std::string(kNoFace)},
      {"not a font resource", "Missing", "سلام", {}, "the shaped text has no font resource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto shaped = shape_with_source_face(m.doc, m.fonts, c.resource, c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(shaped);
      EXPECT_EQ(shaped.error().fmt(), c.error);
      continue;
    }
    ASSERT_TRUE(shaped) << shaped.error().fmt();
    // There are two layers to the result: the outer one tells failure from success, the inner
    // optional tells whether there was anything to shape.
    ASSERT_EQ(shaped->has_value(), c.base_font.has_value());
    if (!*shaped) continue;
    const auto& segment = **shaped;
    EXPECT_EQ(segment.base_font, *c.base_font);
    ASSERT_TRUE(segment.program);
    EXPECT_EQ(*segment.program, program);
    const auto expected = fonts::shape_text(program, c.text);
    ASSERT_TRUE(expected);
    EXPECT_EQ(segment.shaped.glyphs.size(), expected->glyphs.size());
    EXPECT_DOUBLE_EQ(segment.shaped.advance, expected->advance);
  }
}

// The counters live in the caller's SourceFaces, so the limits hold across successive calls that
// share it. Setting a counter by hand puts a call at the limit without shaping thousands of texts
// first.
TEST(SourceShaping, BoundsTheShapingOfOneReplacement) {
  Measure m;
  SourceFaces faces;
  ASSERT_TRUE(shape_with_source_face(m.doc, m.fonts, "F3", "سلام", &faces));
  EXPECT_EQ(faces.passes, 1u);
  // Text without complex script costs nothing.
  faces.passes = kMaxShapingPasses;
  EXPECT_TRUE(shape_with_source_face(m.doc, m.fonts, "F3", "abc", &faces));
  const auto passes = shape_with_source_face(m.doc, m.fonts, "F3", "سلام", &faces);
  ASSERT_FALSE(passes);
  EXPECT_EQ(passes.error().fmt(),
            "the replacement text needs more than 50000 shaping passes; edit a smaller paragraph");
  // The pass counter is cleared so that the byte limit is the one that refuses the text. Four
  // bytes remain below it, while the four Arabic letters take eight in UTF-8.
  faces.passes = 0;
  faces.bytes = kMaxShapedBytes - 4;
  const auto bytes = shape_with_source_face(m.doc, m.fonts, "F3", "سلام", &faces);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().fmt(),
            "the replacement text needs more than 16777216 bytes of shaping; edit a smaller paragraph");
}

TEST(SourceShaping, ShapesTheSegmentsOfRowsNotSkipped) {
  Measure m;
  // The blank between the scripts is assigned to F1 with the Latin letters.
  const auto mixed = assign("سلام ab");
  const std::vector<std::vector<CharFont>> rows = {mixed, assign("ab"), assign("سلام"), {}, assign("سلام")};
  // There are five rows but four flags: row 4 lies past the end of the list and is still shaped,
  // so a short list means "not skipped".
  const std::vector<bool> skip = {false, false, true, false};
  const auto shapes = shape_rows(m.doc, m.fonts, rows, skip, m.context());
  ASSERT_TRUE(shapes) << shapes.error().fmt();
  std::vector<SegmentKey> measured;
  for (const auto& [key, width] : shapes->widths) measured.push_back(key);
  // A key is the row and the index of the segment's first character. Row 0 splits after its four
  // Arabic letters, giving {0, 0} and {0, 4}; the skipped row 2 and the empty row 3 leave no key.
  EXPECT_EQ(measured, (std::vector<SegmentKey>{{0, 0}, {0, 4}, {1, 0}, {4, 0}}));
  std::vector<SegmentKey> shaped;
  for (const auto& [key, segment] : shapes->shaped) shaped.push_back(key);
  // Latin segments are measured but get no shaped entry, so a missing entry here is normal for a
  // segment that has a width.
  EXPECT_EQ(shaped, (std::vector<SegmentKey>{{0, 0}, {4, 0}}));
  // The segment is the blank plus "ab", three characters of 5 units each; the two characters of
  // row 1 give 10.
  EXPECT_DOUBLE_EQ(shapes->widths.at({0, 4}), 15);
  EXPECT_DOUBLE_EQ(shapes->widths.at({1, 0}), 10);
  // A row that cannot be shaped ends the whole call, unless it is skipped.
  const std::vector<std::vector<CharFont>> bad = {assign("ab"), {{0, U'ש', "F1"}}};
  EXPECT_FALSE(shape_rows(m.doc, m.fonts, bad, {}, m.context()));
  EXPECT_TRUE(shape_rows(m.doc, m.fonts, bad, {false, true}, m.context()));
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
