#include "forms/appearance/font.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::written;

// A form whose /DR holds one font of every kind the builders tell apart.
cos::Document font_document() {
  return vexa::testing::objects::document({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2,
       "<< /DR << /Font << /Helv 3 0 R /ZaDb 4 0 R /Sym 5 0 R /Cjk 6 0 R /Idh 7 0 R /T3 8 0 R /Abc 9 0 R "
       "/My#20Font 3 0 R /Direct << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {4, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
      {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Symbol >>"},
      {6, "<< /Type /Font /Subtype /Type0 /BaseFont /STSong /Encoding /UniGB-UCS2-H >>"},
      {7, "<< /Type /Font /Subtype /Type0 /BaseFont /Song /Encoding /Identity-H >>"},
      {8, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>"},
      {9,
       "<< /Type /Font /Subtype /TrueType /BaseFont /Abc /FirstChar 65 /LastChar 67 /Widths [500 600 700] "
       "/Encoding /WinAnsiEncoding >>"},
  });
}

TEST(AppearanceFont, DrFontsAreUsedOnlyWhenUsable) {
  const cos::Document doc = font_document();
  struct Case {
    std::string_view name;
    int kind;  // -1: none, else the variant index
  };
  const Case cases[] = {
      {"Helv", 1}, {"ZaDb", -1}, {"Sym", -1},    {"Cjk", 2},    {"Idh", -1},
      {"T3", -1},  {"Abc", 1},   {"My Font", 1}, {"Direct", 1}, {"Missing", -1},
  };
  for (const Case& c : cases) {
    const std::optional<FontResource> entry = dr_font_entry(doc, c.name);
    EXPECT_EQ(entry ? static_cast<int>(entry->font.index()) : -1, c.kind) << c.name;
  }
  // The resource is the value as /DR holds it.
  EXPECT_EQ(written(dr_font_entry(doc, "Helv")->resource), "3 0 R");

  // No form, no /DR fonts.
  const cos::Document bare = vexa::testing::objects::document({{1, "<< /Type /Catalog >>"}});
  EXPECT_FALSE(dr_font_entry(bare, "Helv"));

  const cos::Object helv = helv_font();
  ASSERT_TRUE(helv.as_dictionary());
  std::vector<std::string> keys;
  for (const auto& entry : helv.as_dictionary()->entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_EQ(written(helv.as_dictionary()->get("Encoding")), "/WinAnsiEncoding");
}

TEST(AppearanceFont, MeasuringAndEncodingByKind) {
  const cos::Document doc = font_document();
  const AppearanceFont standard = StandardFont{};
  const AppearanceFont abc = dr_font_entry(doc, "Abc")->font;
  const AppearanceFont ucs2 = dr_font_entry(doc, "Cjk")->font;
  const AppearanceFont utf16 = UnicodeCmapFont{fonts::UnicodeEncodingForm::Utf16};

  // Helvetica: A 667, B 667, C 722; the DR font's own widths 500, 600, 700.
  EXPECT_NEAR(text_width(standard, "ABC", 10), 20.56, 1e-9);
  EXPECT_NEAR(text_width(abc, "ABC", 10), 18, 1e-9);
  // A text the simple font cannot encode is measured as Helvetica.
  EXPECT_NEAR(text_width(abc, "A\u03a9", 10), text_width(standard, "A\u03a9", 10), 1e-9);
  EXPECT_NEAR(text_width(ucs2, "A\u4e2d", 10), 15, 1e-9);

  EXPECT_TRUE(can_encode(standard, "\u03a9"));
  EXPECT_TRUE(can_encode(abc, "AB\tC"));
  EXPECT_FALSE(can_encode(abc, "A\u03a9"));
  EXPECT_TRUE(can_encode(ucs2, "\U0001F600"));

  EXPECT_EQ(first_undrawable(standard, "a\tb\n\u20ac\u03a9x\u4e2d"), U'\u03a9');
  EXPECT_EQ(first_undrawable(standard, "caf\u00e9\r\n"), std::nullopt);
  EXPECT_EQ(first_undrawable(abc, "AB\u03a9\u4e2d"), U'\u03a9');
  EXPECT_EQ(first_undrawable(ucs2, "\u4e2d\U0001F600"), U'\U0001F600');
  EXPECT_EQ(first_undrawable(utf16, "\U0001F600"), std::nullopt);

  EXPECT_EQ(encode_text(standard, "\u00e9\t\u03a9"), "\xE9 ?");
  EXPECT_EQ(encode_text(abc, "AB\tC"), "AB C");
  EXPECT_EQ(encode_text(abc, "A\u03a9"), "");
  EXPECT_EQ(encode_text(ucs2, "A\U0001F600"), std::string("\x00\x41\x00\x3F", 4));
  EXPECT_EQ(encode_text(utf16, "\U0001F600"), std::string("\xD8\x3D\xDE\x00", 4));
}

TEST(AppearanceFont, TextLinesEscapeAndReportTheFirstUndrawableCharacter) {
  const AppearanceFont standard = StandardFont{};
  std::optional<char32_t> slot;
  std::string content;
  write_text_line(slot, standard, content, "a(b)\\c\nd\re", 2, 6.9344);
  EXPECT_EQ(content, "1 0 0 1 2 6.934 Tm (a\\(b\\)\\\\c d e) Tj\n");
  EXPECT_EQ(slot, std::nullopt);
  write_text_line(slot, standard, content, "\u03a9", 0, 0);
  write_text_line(slot, standard, content, "\u4e2d", 0, 0);
  EXPECT_EQ(slot, U'\u03a9');
  EXPECT_TRUE(content.ends_with("Tm (?) Tj\n"));
}

TEST(AppearanceFont, CaptionsAreCentredWithFixedDecimals) {
  const cos::Document doc = font_document();
  struct Case {
    std::string_view da;
    std::string_view caption;
    std::string_view content;
    std::string_view font_name;
    std::string_view resource;
    std::optional<char32_t> undrawable;
  };
  const Case cases[] = {
      // O 778 + K 667 at 12 points: 17.34 wide.
      {"/Helv 12 Tf 1 0 0 rg", "OK", "BT /Helv 12.00 Tf 1 0 0 rg 1 0 0 1 41.330 10.800 Tm (OK) Tj ET\n",
       "Helv", "3 0 R", std::nullopt},
      // ZapfDingbats is not used for text; an empty caption sits at half the width.
      {"/ZaDb 0 Tf 0 g", "", "BT /Helv 10.00 Tf 0 g 1 0 0 1 50.000 11.500 Tm () Tj ET\n", "Helv",
       "<</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>", std::nullopt},
      {"/Idh 10 Tf", "A", "BT /Helv 10.00 Tf 0 g 1 0 0 1 46.665 11.500 Tm (A) Tj ET\n", "Helv", "",
       std::nullopt},
      {"/Cjk 10 Tf", "\u4e2d", "BT /Cjk 10.00 Tf 0 g 1 0 0 1 45.000 11.500 Tm (N-) Tj ET\n", "Cjk", "6 0 R",
       std::nullopt},
      {"/My#20Font 10 Tf", "A", "BT /My#20Font 10.00 Tf 0 g 1 0 0 1 46.665 11.500 Tm (A) Tj ET\n", "My Font",
       "3 0 R", std::nullopt},
      // A character the DR font lacks sends the caption to Helv, which shows it as ?.
      {"/Abc 10 Tf", "A\u03a9", "BT /Helv 10.00 Tf 0 g 1 0 0 1 43.885 11.500 Tm (A?) Tj ET\n", "Helv", "",
       U'\u03a9'},
  };
  for (const Case& c : cases) {
    const Caption caption = caption_ap(doc, c.da, c.caption, 100, 30, 10);
    EXPECT_EQ(caption.content, c.content) << c.da;
    EXPECT_EQ(caption.font_name, c.font_name) << c.da;
    if (!c.resource.empty()) {
      EXPECT_EQ(written(caption.resource), c.resource) << c.da;
    }
    EXPECT_EQ(caption.undrawable, c.undrawable) << c.da;
  }
  // A box too large to measure puts no unusable number into the content.
  EXPECT_EQ(caption_ap(doc, "/Helv 12 Tf", "A", INFINITY, NAN, 10).content,
            "BT /Helv 12.00 Tf 0 g 1 0 0 1 0.000 0.000 Tm (A) Tj ET\n");
}


// A memo knows a font again by its dictionary's value, whichever name or
// object holds it, and gives the font that loading it anew gives.
TEST(AppearanceFont, LoadedFontsKnowAFontByItsDictionary) {
  cos::Document doc = font_document();
  const cos::Dictionary copy_of_abc = *doc.get_object(9, 0)->as_dictionary();
  doc.set_object(20, 0, cos::Object::dictionary(copy_of_abc));
  LoadedFonts memo;
  const auto font_of = [&](std::uint32_t number) {
    return memo.load(doc, *doc.get_object(number, 0)->as_dictionary());
  };
  const std::shared_ptr<const fonts::PdfFont> abc = font_of(9);
  EXPECT_EQ(font_of(9), abc);
  EXPECT_EQ(font_of(20), abc);  // the same dictionary in another object
  EXPECT_NE(font_of(3), abc);
  EXPECT_EQ(abc->widths, fonts::pdf::load_font(doc, copy_of_abc).widths);

  // Through /DR: the names of one object share its font, a direct font is
  // known again once it moved into an object, and every entry keeps the
  // resource as /DR holds it.
  DrFonts first(doc, &memo);
  const std::optional<FontResource>& helv = first.entry("Helv");
  const std::optional<FontResource>& my_font = first.entry("My Font");
  ASSERT_TRUE(helv && my_font);
  EXPECT_EQ(std::get<SimpleFont>(helv->font).font, std::get<SimpleFont>(my_font->font).font);
  const std::optional<FontResource>& direct = first.entry("Direct");
  ASSERT_TRUE(direct);
  EXPECT_EQ(written(direct->resource), "<</Type /Font/Subtype /Type1/BaseFont /Courier>>");
  doc.set_object(21, 0, direct->resource.clone());
  doc.set_object(2, 0,
                 vexa::testing::objects::parse("<< /DR << /Font << /Direct 21 0 R >> >> >>"));
  DrFonts second(doc, &memo);
  const std::optional<FontResource>& moved = second.entry("Direct");
  ASSERT_TRUE(moved);
  EXPECT_EQ(written(moved->resource), "21 0 R");
  EXPECT_EQ(std::get<SimpleFont>(moved->font).font, std::get<SimpleFont>(direct->font).font);
}

// The /DR lookup a memo keeps serves later passes only while the objects
// it went through are unchanged: after each change, a pass with the memo
// reads what a pass without it reads.
TEST(AppearanceFont, KeptDrLookupFollowsChangesOfWhatItRead) {
  cos::Document doc = font_document();
  LoadedFonts memo;
  const auto described = [](const std::optional<FontResource>& entry) {
    return entry ? fmt::format("{} {}", written(entry->resource), entry->font.index()) : std::string("none");
  };
  const auto expect_fresh = [&](std::string_view step) {
    DrFonts kept(doc, &memo);
    DrFonts fresh(doc);
    for (std::string_view name : {"Helv", "Abc", "Direct", "New"}) {
      EXPECT_EQ(described(kept.entry(name)), described(fresh.entry(name))) << step << ": " << name;
    }
    EXPECT_EQ(kept.holds_direct_fonts(), fresh.holds_direct_fonts()) << step;
  };
  expect_fresh("first pass");
  EXPECT_EQ(DrFonts(doc, &memo).holds_direct_fonts(), true);
  const struct {
    std::string_view step;
    std::function<void()> change;
  } changes[] = {
      {"a widget added", [&] { doc.set_object(30, 0, vexa::testing::objects::parse("<< /Subtype /Widget >>")); }},
      {"the font under Helv replaced",
       [&] { doc.set_object(3, 0, vexa::testing::objects::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>")); }},
      {"a font added to /DR",
       [&] {
         doc.set_object(2, 0,
                        vexa::testing::objects::parse("<< /DR << /Font << /Helv 3 0 R /New 9 0 R /Abc 9 0 R >> >> >>"));
       }},
      {"the form taken out of the catalog",
       [&] { doc.set_object(1, 0, vexa::testing::objects::parse("<< /Type /Catalog >>")); }},
      {"another catalog", [&] {
         doc.set_object(31, 0, vexa::testing::objects::parse("<< /Type /Catalog /AcroForm 2 0 R >>"));
         doc.trailer.set("Root", cos::Object::reference(31, 0));
       }},
  };
  for (const auto& [step, change] : changes) {
    change();
    expect_fresh(step);
  }
}

}  // namespace
}  // namespace vexa::forms::appearance
