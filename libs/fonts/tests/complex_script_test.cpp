#include "fonts/complex_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vexa::fonts {
namespace {

constexpr auto kArabic = ComplexFace::Arabic;
constexpr auto kHebrew = ComplexFace::Hebrew;
constexpr auto kThai = ComplexFace::Thai;
constexpr auto kNoSuchFace = static_cast<ComplexFace>(3);

TEST(ComplexScript, BuiltinGlyph) {
  struct Case {
    ComplexFace face;
    char32_t ch;
    bool present;
  };
  const Case cases[] = {
      {kArabic, U'ب', true},
      {kArabic, U'٣', true},
      {kArabic, U'ש', false},
      {kHebrew, U'ש', true},
      {kHebrew, U'\u05B8', true} /* qamats */,
      {kHebrew, U'ب', false},
      {kThai, U'ก', true},
      {kThai, U'\u0E48', true} /* mai ek */,
      {kThai, U'ש', false},
      {kNoSuchFace, U'a', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtin_glyph(c.face, c.ch), c.present)
        << static_cast<int>(c.face) << " U+" << std::hex << static_cast<std::uint32_t>(c.ch);
}

TEST(ComplexScript, GlyphOutline) {
  // The glyph of shin, found by shaping it alone.
  const auto row = shape_row("ש", true, kHebrew);
  ASSERT_TRUE(row.has_value());
  ASSERT_EQ(row->glyphs.size(), 1u);
  const auto shin = builtin_glyph_outline(kHebrew, row->glyphs[0].glyph);
  ASSERT_TRUE(shin.has_value());
  EXPECT_NEAR(shin->advance, row->glyphs[0].advance, 1e-12);
  ASSERT_FALSE(shin->contours.empty());
  Box box{1e9, 1e9, -1e9, -1e9};
  for (const auto& contour : shin->contours) {
    EXPECT_GE(contour.size(), 3u);
    for (const auto& p : contour)
      box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
  }
  EXPECT_EQ(shin->bbox, box);
  // A letter in em: on the baseline, below the em's top.
  EXPECT_NEAR(box.y0, 0, 0.02);
  EXPECT_GT(box.y1, 0.4);
  EXPECT_LT(box.y1, 1.0);

  // The space has an advance and no outline.
  const auto space = shape_row(" ", false, kThai);
  ASSERT_TRUE(space.has_value());
  const auto blank = builtin_glyph_outline(kThai, space->glyphs.at(0).glyph);
  ASSERT_TRUE(blank.has_value());
  EXPECT_TRUE(blank->contours.empty());
  EXPECT_GT(blank->advance, 0);
  EXPECT_EQ(blank->bbox, Box{});
}

TEST(ComplexScript, GlyphOutlineFailures) {
  EXPECT_EQ(builtin_glyph_outline(kNoSuchFace, 1).error(), BuiltinOutlineFailure::FaceMissing);
  EXPECT_EQ(builtin_glyph_outline(kHebrew, 0xFFFFFFFF).error(), BuiltinOutlineFailure::GlyphMissing);
  // Wider than a fallback glyph may be, but within a built-in glyph's bound.
  const auto wide = shape_row("\uFD5E", true, kArabic);
  ASSERT_TRUE(wide.has_value());
  const auto ligature = builtin_glyph_outline(kArabic, wide->glyphs.at(0).glyph);
  ASSERT_TRUE(ligature.has_value());
  EXPECT_GT(ligature->advance, 2);
  // The first id past the last glyph.
  std::uint32_t count = 0;
  while (builtin_glyph_outline(kThai, count).has_value()) ++count;
  EXPECT_GT(count, 100u);
  EXPECT_EQ(builtin_glyph_outline(kThai, count).error(), BuiltinOutlineFailure::GlyphMissing);
}

TEST(ComplexScript, OutlineLimits) {
  const auto* face = detail::prepared_complex_face(kArabic);
  ASSERT_NE(face, nullptr);
  const auto row = shape_row("ش", true, kArabic);  // three dots over a body: four contours
  ASSERT_TRUE(row.has_value());
  const auto glyph = row->glyphs.at(0).glyph;
  const std::scoped_lock lock(face->ft_lock);
  const auto full =
      detail::load_outline(*face->ft, glyph, {.max_advance_em = 8, .zero_advance_allowed = true});
  ASSERT_TRUE(full.has_value());
  std::size_t points = 0;
  for (const auto& c : full->contours) points += c.size();
  const std::size_t contours = full->contours.size();
  ASSERT_GE(contours, 2u);
  struct Case {
    std::size_t max_contours, max_points;
    bool fits;
  };
  // The closing point of a contour is counted while collecting, so an
  // outline needs room for one more point per contour than it keeps.
  const Case cases[] = {
      {contours, points + contours, true},
      {contours - 1, 100000, false},
      {100000, points - 1, false},
  };
  for (const auto& c : cases) {
    const auto outline = detail::load_outline(*face->ft, glyph,
                                              {.max_advance_em = 8,
                                               .zero_advance_allowed = true,
                                               .max_contours = c.max_contours,
                                               .max_points = c.max_points});
    EXPECT_EQ(outline.has_value(), c.fits) << c.max_contours << " " << c.max_points;
    if (!c.fits) {
      EXPECT_EQ(outline.error(), detail::OutlineFailure::TooComplex);
    }
  }
}

std::string joined_texts(const ShapedRow& row) {
  std::string out;
  for (const auto& g : row.glyphs) out += g.text;
  return out;
}

TEST(ComplexScript, ShapeRowDisplayOrderAndClusters) {
  // Hebrew right to left: display order is the reverse of the text.
  const auto hebrew = shape_row("שלום", true, kHebrew);
  ASSERT_TRUE(hebrew.has_value());
  ASSERT_EQ(hebrew->glyphs.size(), 4u);
  EXPECT_EQ(joined_texts(*hebrew), "םולש");

  // Arabic letters take their joining forms: seen alone, beginning and
  // ending a word, the same letter has three different glyphs.
  const auto alone = shape_row("س", true, kArabic);
  const auto word = shape_row("سس", true, kArabic);
  ASSERT_TRUE(alone && word);
  ASSERT_EQ(word->glyphs.size(), 2u);
  EXPECT_NE(word->glyphs[0].glyph, word->glyphs[1].glyph);
  EXPECT_NE(alone->glyphs[0].glyph, word->glyphs[0].glyph);
  EXPECT_NE(alone->glyphs[0].glyph, word->glyphs[1].glyph);

  // Thai with a tone mark: the mark's glyph belongs to its base's cluster;
  // the row's texts still give the text once.
  const auto thai = shape_row("ก่า", false, kThai);
  ASSERT_TRUE(thai.has_value());
  ASSERT_EQ(thai->glyphs.size(), 3u);
  EXPECT_EQ(thai->glyphs[0].text, "ก่");
  EXPECT_EQ(thai->glyphs[1].text, "");
  EXPECT_EQ(thai->glyphs[2].text, "า");
  EXPECT_EQ(thai->glyphs[1].advance, 0);  // the mark sits over the base

  for (const auto* row : {&*hebrew, &*word, &*thai}) {
    double sum = 0;
    for (const auto& g : row->glyphs) sum += g.advance;
    EXPECT_NEAR(row->advance, sum, 1e-12);
    EXPECT_GT(row->advance, 0);
  }
  const auto empty = shape_row("", false, kThai);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->glyphs.empty());
}

TEST(ComplexScript, ShapeRowFailures) {
  struct Case {
    const char* name;
    std::string text;
    ComplexFace face;
    RowFailure failure;
  };
  const Case cases[] = {
      {"no such face", "ש", kNoSuchFace, RowFailure::FaceMissing},
      {"Latin in the Hebrew face", "שa", kHebrew, RowFailure::MissingGlyph},
      {"Thai in the Arabic face", "ก", kArabic, RowFailure::MissingGlyph},
      {"longer than a row", std::string(kMaxRowBytes + 1, ' '), kThai, RowFailure::OverBudget},
  };
  for (const auto& c : cases) {
    const auto row = shape_row(c.text, true, c.face);
    ASSERT_FALSE(row.has_value()) << c.name;
    EXPECT_EQ(row.error(), c.failure) << c.name;
  }
  EXPECT_TRUE(shape_row(std::string(kMaxRowBytes, ' '), false, kThai).has_value());
}

TEST(ComplexScript, FacesAreSharedByThreads) {
  // Threads shaping and reading outlines at once get what one thread gets.
  const std::string text = "مرحبا بالعالم";
  const auto expected = shape_row(text, true, kArabic);
  ASSERT_TRUE(expected.has_value());
  constexpr int kThreads = 8;
  std::vector<int> agreeing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const auto row = shape_row(text, true, kArabic);
        bool same = row.has_value() && row->glyphs.size() == expected->glyphs.size();
        for (std::size_t i = 0; same && i < row->glyphs.size(); ++i) {
          same = row->glyphs[i].glyph == expected->glyphs[i].glyph &&
                 row->glyphs[i].text == expected->glyphs[i].text;
          const auto outline = builtin_glyph_outline(kArabic, row->glyphs[i].glyph);
          same = same && outline.has_value() && outline->advance >= 0;
        }
        agreeing[t] += same ? 1 : 0;
      }
    });
  for (auto& thread : threads) thread.join();
  for (const int count : agreeing) EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace vexa::fonts
