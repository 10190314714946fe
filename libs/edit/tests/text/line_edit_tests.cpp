// Replacing one line of a page: the new text takes the line's place in its
// own font when that font draws every character, else in a standard font or
// the program's fallback fonts; the page is checked with the tools people
// read PDF with (text extraction, structure check, rendering).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_pages.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/complex_script.hpp"
#include "fonts/embed.hpp"
#include "fonts/plan.hpp"
#include "fonts/program.hpp"
#include "fonts/subset.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)
namespace objects = testing::objects;
using cos::Object;

// ---- Replacing a line in each kind of font -------------------------------------

TEST(LineEdit, ReplacesLineInEveryKindOfFont) {
  const struct {
    const char* label;
    Kind kind;
    std::string text;
    std::optional<std::string> substitute;
  } cases[] = {
      {"standard font shows accented text", Kind::Standard, "Grüße, Welt", std::nullopt},
      {"standard font lacks Cyrillic", Kind::Standard, "Привет мир", "Inter Type3"},
      {"Arabic text no page font covers is shaped", Kind::Standard, "مرحبا بالعالم",
       "Noto Sans Arabic Type3"},
      // Lam and alef are drawn as one glyph; they read back in their order.
      {"Arabic ligature reads back in order", Kind::Standard, "لا يملأ", "Noto Sans Arabic Type3"},
      {"TrueType subset has the digits", Kind::TrueTypeSubset, "19:90", std::nullopt},
      {"TrueType subset lacks letters", Kind::TrueTypeSubset, "Total 12", "Helvetica"},
      {"CFF subset has the letters", Kind::CffSubset, "Hello old world", std::nullopt},
      {"CFF subset lacks p and !", Kind::CffSubset, "Help!", "Helvetica"},
      {"CFF subset with widths for all codes lacks p", Kind::CffSubsetFullWidths, "Help!", "Helvetica"},
      {"CFF subset with widths for all codes", Kind::CffSubsetFullWidths, "Hello old world", std::nullopt},
      {"Type 3 font has a and b", Kind::Type3, "ba", std::nullopt},
      {"Type 3 font lacks c", Kind::Type3, "bac", "Helvetica"},
      {"CID font has the glyphs", Kind::Cid, "Hold", std::nullopt},
      {"CID font lacks y", Kind::Cid, "Hey there", "Helvetica"},
      {"Hebrew font covers the letters", Kind::HebrewCid, "עולם", std::nullopt},
      {"Hebrew letters the font lacks are shaped", Kind::HebrewCid, "בוקר טוב", "Noto Sans Hebrew Type3"},
      {"Arabic is shaped even where the font has its letters", Kind::ArabicCid, "مرحبا",
       "Noto Sans Arabic Type3"},
  };
  const bool tools = have_tool("pdftotext") && have_tool("qpdf") && have_tool("mutool");
  TempFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page = make_page(c.kind);
    const std::string resources_before = resources_of(page.doc);
    const std::string before_pdf = files.write("before.pdf", page.doc);

    auto result = edit_line(page.doc, 0, 0, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, c.substitute);

    // The page keeps its resources unless a stand-in font was added; after
    // a stand-in the line's font is selected again at the same size.
    const auto ops = page_operations(page.doc);
    if (!c.substitute) {
      EXPECT_EQ(resources_of(page.doc), resources_before);
    } else {
      EXPECT_NE(resources_of(page.doc), resources_before);
      // The edited line is the only text of its text object; what the
      // line's font draws stays in it, so the last selection before the
      // text object ends is the line's font again.
      std::size_t end = 0;
      while (end < ops.size() && ops[end].op != "ET") ++end;
      ASSERT_GT(end, 0u);
      ASSERT_LT(end, ops.size());
      std::size_t last = end - 1;
      while (last > 0 && ops[last].op != "Tf") --last;
      ASSERT_EQ(ops[last].op, "Tf");
      EXPECT_EQ(objects::written(ops[last].operands.at(0)), "/" + page.resource);
      EXPECT_EQ(objects::written(ops[last].operands.at(1)), "18");
    }
    // Nothing of the new text is a question mark standing for a lost
    // character.
    for (const auto& op : ops) {
      if (op.op == "Tj") {
        EXPECT_EQ(objects::written(op.operands.at(0)).find('?'), std::string::npos);
      }
    }

    if (!tools) continue;
    const std::string after_pdf = files.write("after.pdf", page.doc);
    const auto [status, check] = run(fmt::format("qpdf --check '{}' 2>&1", after_pdf));
    EXPECT_EQ(status, 0) << check;

    const std::string text = extracted_text(after_pdf);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(text.find(page.line_text), std::string::npos) << text;
    EXPECT_NE(text.find("Unchanged text"), std::string::npos) << text;

    // Only the band of the edited line may draw differently.
    const Grey old_page = rendered(files, before_pdf, "before.pgm");
    const Grey new_page = rendered(files, after_pdf, "after.pgm");
    ASSERT_EQ(old_page.pixels.size(), new_page.pixels.size());
    ASSERT_EQ(old_page.height, 200);
    int changed_inside = 0;
    for (int row = 0; row < old_page.height; ++row) {
      const double y = old_page.height - row - 0.5;
      const bool in_line = y > 140 - 0.7 * kSize && y < 140 + 1.4 * kSize;
      for (int col = 0; col < old_page.width; ++col) {
        const auto at = static_cast<std::size_t>(row) * old_page.width + col;
        if (in_line) {
          changed_inside += old_page.pixels[at] != new_page.pixels[at];
        } else {
          ASSERT_EQ(old_page.pixels[at], new_page.pixels[at]) << "row " << row << " column " << col;
        }
      }
    }
    EXPECT_GT(changed_inside, 0);
  }
}

// ---- Edge cases ---------------------------------------------------------------

// A subset of a classic family that lacks letters of the new text: the
// letters it has stay in it, the others are drawn with the installed face
// of its family, or else the standard font of its class, and the warning
// names them. Kept words draw at the width they had.
TEST(LineEdit, LettersTheSubsetLacksComeFromItsFamilyFace) {
  const auto c059 = fonts::same_family_face("CenturySchoolbook-Bold", true, false);
  ASSERT_TRUE(c059.has_value());
  const struct {
    const char* label;
    std::string base_font;
    std::string stand_in;
  } cases[] = {
      {"the family's installed face", "ABCDEF+CenturySchoolbook-Bold", "C059 Bold"},
      {"a face without an installed family", "ABCDEF+Frutiger-Bold", "Helvetica-Bold"},
  };
  const bool tools = have_tool("pdftotext");
  TempFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page("");
    cos::Dictionary fonts;
    fonts.set("F1", Object::dictionary(simple_subset(doc, c059->program, U" Helowrd", "Type1", c.base_font, true)));
    set_page_fonts(doc, std::move(fonts));
    cos::Object page = doc.get_object(3, 0)->clone();
    page.as_dictionary()->set("Contents", stream_ref(doc, "<< >>", cos::as_bytes(page_content("F1", "(Hello world)"))));
    doc.set_object(3, 0, std::move(page));
    const auto old_words = shown_words::pdftotext_words(doc);

    std::vector<std::string> warnings;
    const auto result = edit_line(doc, 0, 0, "Hello quixotic world", &warnings);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, c.stand_in);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string plain_name = c.base_font.substr(7);
    EXPECT_EQ(warnings[0], fmt::format("the page's font {} has no glyph for \"q\", \"u\", \"i\", \"x\", \"t\" and "
                                       "\"c\": they are drawn in {}",
                                       plain_name, c.stand_in));
    // "Hello " and " world" stay in the line's font, "quixotic" less its o
    // comes from the stand-in.
    std::vector<std::string> own_shows;
    std::string font = "F1";
    for (const auto& op : page_operations(doc)) {
      if (op.op == "Tf") font = objects::written(op.operands.at(0)).substr(1);
      if ((op.op == "Tj" || op.op == "TJ") && font == "F1") own_shows.push_back(objects::written(op.operands.at(0)));
    }
    ASSERT_FALSE(own_shows.empty());
    EXPECT_EQ(own_shows.front(), "(Hello )");
    if (!tools) continue;
    const std::string after_pdf = files.write("after.pdf", doc);
    EXPECT_NE(extracted_text(after_pdf).find("Hello quixotic world"), std::string::npos);
    const auto new_words = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(old_words && new_words);
    ASSERT_EQ(new_words->size(), 5u);  // with the unchanged line below
    for (const std::size_t kept : {0, 2}) {
      const auto& was = (*old_words)[kept == 0 ? 0 : 1];
      const auto& now = (*new_words)[kept];
      EXPECT_EQ(now.text, was.text);
      EXPECT_NEAR(now.x1 - now.x0, was.x1 - was.x0, 0.05) << now.text;
    }
  }
}

// A line set tight with TJ arrays (kerning or tracking between its glyphs,
// wider gaps between its words) is set anew with that tracking as character
// spacing: its kept words draw at the width they had, within 3%. Plain and
// justified (word gaps of their own) alike.
// When no stand-in can share the line with its font, the whole line goes to
// the fallback face; the warning still names only what the line's font
// lacks, and says that the whole line moved.
TEST(LineEdit, WholeLineFallbackWarningNamesOnlyTheMissingCharacters) {
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> "
      ">> >>";
  // A subset whose only code draws "x".
  const std::string x_only =
      "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Frutiger /Encoding /WinAnsiEncoding "
      "/FirstChar 120 /LastChar 120 /Widths [500] /FontDescriptor << /Type /FontDescriptor /FontName "
      "/ABCDEF+Frutiger /Flags 32 /FontFile2 5 0 R >> >> >> >>";
  const struct {
    const char* label;
    std::string resources;
    std::string text;
    std::string warning;
  } cases[] = {
      {"a standard font and one arrow", helvetica, "Bold \u2192 arrow",
       "the page's font Helvetica-Bold has no glyph for \"\u2192\": the whole line is drawn in Inter"},
      {"a font that shows one letter of the text", x_only, "x \u03A9",
       "the page's font Frutiger has no glyph for \"\u03A9\": the whole line is drawn in Inter"},
      {"a font that shows none of it", x_only, "\u03A9mega",
       "the page's font Frutiger has no glyph for \"\u03A9\", \"m\", \"e\", \"g\" and \"a\": they are drawn in "
       "Inter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = objects::open(testing::one_page("BT /F1 12 Tf 1 0 0 1 40 150 Tm (x) Tj ET",
                                                        "/MediaBox [0 0 300 200]", c.resources,
                                                        {testing::stream("not a font program")}));
    std::vector<std::string> warnings;
    const auto result = edit_line(doc, 0, 0, c.text, &warnings);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, "Inter Type3");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], c.warning);
  }
}

TEST(LineEdit, NewTextKeepsTheTrackingOfTheLinesArrays) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"tracked", "[(S) 60 (t) 60 (r) 60 (e) 60 (t) 60 (c) 60 (h) 60 (e) 60 (d) -400 (w) 60 (o) 60 (r) 60 (d) 60 (s)] TJ"},
      {"tracked and justified",
       "[(S) 60 (t) 60 (r) 60 (e) 60 (t) 60 (c) 60 (h) 60 (e) 60 (d) ( ) -900 (w) 60 (o) 60 (r) 60 (d) 60 (s)] TJ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(fmt::format("BT /F1 12 Tf 1 0 0 1 40 150 Tm {} ET", c.shown), helvetica);
    const auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    // 12 moves of 0.72 between the 14 letters; the word gap is no tracking.
    EXPECT_NEAR(tracking_per_glyph(runs->front()), -0.72 * 12 / 14, 0.001);
    const auto before = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(before && before->size() == 2);
    const auto edited = edit_line(doc, 0, 0, "Stretched new words");
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    EXPECT_EQ(*edited, std::nullopt);
    const auto after = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(after && after->size() == 3);
    for (const auto& [old_index, new_index] : {std::pair{0, 0}, std::pair{1, 2}}) {
      const auto& was = (*before)[old_index];
      const auto& now = (*after)[new_index];
      EXPECT_EQ(now.text, was.text);
      const double ratio = (now.x1 - now.x0) / (was.x1 - was.x0);
      EXPECT_NEAR(ratio, 1.0, 0.03) << now.text;
    }
  }
}

// A line whose arrays kern pairs of letters ("W" and "a", "A" and "V")
// keeps the moves in the words the edit keeps: they draw at the width they
// had, within 3%, while a longer word makes room. With blanks or with word
// gaps of its own alike, for a word drawn in another subset of the face
// (/F2, whose widths are rounded 8% wider for the same glyphs), and for
// words whose shows set their own character spacing.
TEST(LineEdit, KeptWordsKeepTheirPairKerning) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  // Helvetica's widths of A to V.
  static constexpr int kCapitals[] = {667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667,
                                      556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667};
  std::string widths;
  for (const int w : kCapitals) widths += fmt::format(" {}", std::lround(w * 1.08));
  const std::string helvetica = fmt::format(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /Encoding /WinAnsiEncoding "
      "/FirstChar 65 /LastChar 86 /Widths [{}] >> >> >>",
      widths);
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"with blanks", "[(W) 150 (ay, T) 90 (ook AV) 140 (AIL home)] TJ"},
      {"with word gaps", "[(W) 150 (ay,) -280 (T) 90 (ook) -280 (AV) 140 (AIL) -280 (home)] TJ"},
      {"in another subset", "[(W) 150 (ay, T) 90 (ook )] TJ /F2 12 Tf [(AV) 140 (AIL)] TJ /F1 12 Tf ( home) Tj"},
      // Each word its own character spacing, as OCR layers fit words to
      // their boxes.
      {"spaced per word", "[(W) 150 (ay, )] TJ 0.9 Tc (Took) Tj 0 Tc ( ) Tj -0.4 Tc (AVAIL) Tj 0 Tc ( home) Tj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(fmt::format("BT /F1 12 Tf 1 0 0 1 40 150 Tm {} ET", c.shown), helvetica);
    const auto before = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(before && before->size() == 4);
    const auto edited = edit_line(doc, 0, 0, "Way, Took AVAIL homeward");
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const auto after = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(after && after->size() == 4);
    EXPECT_EQ((*after)[3].text, "homeward");
    EXPECT_GT((*after)[3].x0 - (*after)[2].x1, 1.0);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& was = (*before)[i];
      const auto& now = (*after)[i];
      EXPECT_EQ(now.text, was.text);
      EXPECT_NEAR(now.x0, was.x0, 0.6) << now.text;
      EXPECT_NEAR((now.x1 - now.x0) / (was.x1 - was.x0), 1.0, 0.03) << now.text;
    }
  }
}

// A glyph of the page that reads as U+FFFD (its font maps it to no
// character) stays drawn as it was where the new text keeps U+FFFD in its
// place, in its own font, without a fallback font.
TEST(LineEdit, GlyphsWithoutCharactersStayDrawnAsTheyWere) {
  const std::string resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /ToUnicode 5 0 R "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /DW 333 "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Marks def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0002> <FFFD> <0003> <FFFD> "
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  cos::Document doc = objects::open(testing::one_page(
      "BT /F1 12 Tf 1 0 0 1 40 150 Tm (intelligence artificielle ) Tj /F2 12 Tf <0002> Tj /F1 12 Tf (IA) Tj "
      "/F2 12 Tf <0003> Tj /F1 12 Tf ( pour) Tj ET",
      "/MediaBox [0 0 300 200]", resources, {testing::stream(cmap)}));
  const auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs && runs->size() == 1);
  EXPECT_EQ(runs->front().text, "intelligence artificielle \xEF\xBF\xBDIA\xEF\xBF\xBD pour");
  const std::string resources_before = resources_of(doc);
  std::vector<std::string> warnings;
  const auto edited = edit_line(doc, 0, 0, "artificielle \xEF\xBF\xBDIA\xEF\xBF\xBD pour", &warnings);
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  EXPECT_EQ(*edited, std::nullopt);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(resources_of(doc), resources_before);
  // Each mark is its old code in its old font, the line's font selected
  // again after it.
  std::vector<std::string> marks;
  std::string font;
  for (const auto& op : page_operations(doc)) {
    if (op.op == "Tf") font = objects::written(op.operands.at(0));
    if (op.op == "Tj" && font == "/F2") marks.push_back(objects::written(op.operands.at(0)));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"<0002>", "<0003>"}));
  const auto after = page_text_runs(doc, 0);
  ASSERT_TRUE(after && after->size() == 1);
  EXPECT_EQ(after->front().text, "artificielle \xEF\xBF\xBDIA\xEF\xBF\xBD pour");
}

TEST(LineEdit, RefusesLinePastTheLastOne) {
  Page page = make_page(Kind::Standard);
  const auto runs = page_text_runs(page.doc, 0);
  ASSERT_TRUE(runs.has_value());
  const auto result = edit_line(page.doc, 0, runs->size(), "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(), fmt::format("page 1 has no line {}", runs->size() + 1));
  EXPECT_EQ(edit_line(page.doc, 4, 0, "x").error().fmt(), "page 5 does not exist");
}

// A line that draws glyphs whose font gives no text is refused: the new
// text could not say what they were. The page is left as it was.
TEST(LineEdit, RefusesALineWithGlyphsThatGiveNoText) {
  Page page = make_page(Kind::Textless);
  const auto runs = page_text_runs(page.doc, 0);
  ASSERT_TRUE(runs.has_value());
  const auto before = cos::writer::save_full(page.doc, cos::SaveOptions{});
  bool refused = false;
  for (std::uint64_t line = 0; line < runs->size(); ++line) {
    if ((*runs)[line].textless_glyphs == 0) continue;
    const auto result = edit_line(page.doc, 0, line, "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error().fmt(),
        "the text draws 3 glyphs whose font gives no characters for them; rewriting it would remove them "
        "unread");
    refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(cos::writer::save_full(page.doc, cos::SaveOptions{}), before);
  // A line in full text is rewritten.
  EXPECT_TRUE(edit_line(page.doc, 0, runs->size() - 1, "Changed text"));
}

// The operations written in place of the line, from its first operation up
// to the end of its text object.
std::vector<std::string> written_from(const cos::Document& doc, std::size_t first) {
  std::vector<std::string> out;
  const auto ops = page_operations(doc);
  for (std::size_t k = first; k < ops.size() && ops[k].op != "ET"; ++k) {
    std::string text;
    for (const auto& operand : ops[k].operands) text += objects::written(operand) + " ";
    out.push_back(text + ops[k].op);
  }
  return out;
}

TEST(LineEdit, KeepsWhatQuoteOperatorsDid) {
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const struct {
    const char* label;
    std::string show;
    std::string text;
    std::vector<std::string> written;
  } cases[] = {
      {"double quote keeps spacing and line move",
       "2 1 (second) \"",
       "new",
       {"2 Tw", "1 Tc", "T*", "(new) Tj"}},
      {"apostrophe keeps the line move", "(second) '", "new", {"T*", "(new) Tj"}},
      {"line break shown as a blank", "(second) Tj", "a\r\nb\nc", {"(a  b c) Tj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(
        fmt::format("BT /F1 12 Tf 14 TL 1 0 0 1 40 150 Tm (first) Tj 0 -40 Td {} ET", c.show), helvetica);
    const auto result = edit_line(doc, 0, 1, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(written_from(doc, 6), c.written);
  }
}

// A no-break space the line's font has no glyph for (Helvetica in its own
// encoding) is drawn as a blank in that font, not in a stand-in; a stand-in
// the text still needs is named for the characters it draws, and only them.
TEST(LineEdit, NoBreakSpaceTheFontLacksIsWrittenAsABlank) {
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const struct {
    const char* label;
    std::string text;
    std::optional<std::string> stand_in;
    std::vector<std::string> warnings;
  } cases[] = {
      {"only the space", "a\u00A0b", std::nullopt, {}},
      {"and a letter the font lacks",
       "a\u00A0b caf\u00E9",
       "Helvetica",
       {"the page's font Helvetica has no glyph for \"\u00E9\": it is drawn in Helvetica"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page("BT /F1 12 Tf 1 0 0 1 40 150 Tm (first) Tj ET", helvetica);
    std::vector<std::string> warnings;
    const auto result = edit_line(doc, 0, 0, c.text, &warnings);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, c.stand_in);
    EXPECT_EQ(warnings, c.warnings);
    if (!c.stand_in) EXPECT_EQ(written_from(doc, 3), (std::vector<std::string>{"(a b) Tj"}));
  }
}

TEST(LineEdit, StandInFontIsNamedAfterTheLineFamilyAndStyle) {
  const struct {
    std::string base_font;
    std::string resource;
    std::string descriptor = "/Flags 32";
  } cases[] = {
      {"ABCDEF+Arial-BoldMT", "SVEdHelveticaBold"},
      {"ABCDEF+TimesNewRomanPS-ItalicMT", "SVEdTimesItalic"},
      {"ABCDEF+Consolas", "SVEdCourier"},
      {"ABCDEF+Lucida#20Console", "SVEdCourier"},
      {"ABCDEF+GeorgiaPro", "SVEdTimesRoman"},
      // TeX's fonts, as pdflatex embeds them: symbolic, upright, no weight.
      {"LFWRAR+CMR10", "SVEdTimesRoman", "/Flags 4"},
      {"RDMIXZ+CMBX10", "SVEdTimesBold", "/Flags 4"},
      {"SVAEGD+CMTI10", "SVEdTimesItalic", "/Flags 4"},
      {"ABCDEF+CMTT10", "SVEdCourier", "/Flags 4"},
      {"XXLAWB+CMSSBX10", "SVEdHelveticaBold", "/Flags 4"},
      {"MESEQA+SFBI1095", "SVEdTimesBoldItalic", "/Flags 4"},
      // A name that tells nothing: the descriptor does.
      {"ABCDEF+Frutiger", "SVEdHelvetica"},
      {"ABCDEF+Frutiger", "SVEdTimesRoman", "/Flags 34"},
      {"ABCDEF+Frutiger", "SVEdCourier", "/Flags 33"},
      {"ABCDEF+Frutiger", "SVEdHelveticaBold", "/Flags 262176"},
      {"ABCDEF+Frutiger", "SVEdHelveticaBold", "/Flags 32 /FontWeight 700"},
      {"ABCDEF+Frutiger", "SVEdHelveticaOblique", "/Flags 32 /ItalicAngle -12"},
      {"ABCDEF+Frutiger", "SVEdHelveticaOblique", "/Flags 96"},
      // The name's family wins over the descriptor's flags.
      {"ABCDEF+Arial-BoldMT", "SVEdHelveticaBold", "/Flags 34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_font + " " + c.descriptor);
    // A font whose only code draws "x": any other letter needs a stand-in.
    const std::string font = fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /{} /Encoding /WinAnsiEncoding /FirstChar 120 "
        "/LastChar 120 /Widths [500] /FontDescriptor << /Type /FontDescriptor /FontName /{} {} "
        "/FontFile2 5 0 R >> >>",
        c.base_font, c.base_font, c.descriptor);
    cos::Document doc = objects::open(testing::one_page(
        "BT /F1 10 Tf 1 0 0 1 40 150 Tm (x) Tj ET", "/MediaBox [0 0 300 200]",
        fmt::format("<< /Font << /F1 {} >> >>", font), {testing::stream("not a font program")}));
    const auto result = edit_line(doc, 0, 0, "yes");
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto written = written_from(doc, 3);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], fmt::format("/{} 10 Tf", c.resource));
    EXPECT_EQ(written[2], "/F1 10 Tf");
  }
}

// A Type 1 subset whose encoding names the fi ligature: new text uses its
// code only where the program has the glyph, else the letters apart, which
// the page shows (the code of a glyph the program lacks draws nothing).
TEST(LineEdit, LigatureCodeOnlyWhereTheSubsetHasItsGlyph) {
  const struct {
    const char* label;
    bool has_ligature;
    std::string written;
  } cases[] = {
      {"the subset lacks the ligature", false, "fit"},
      {"the subset has the ligature", true, "\x0Ct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = type1_subset_page(c.has_ligature, "(tit)");
    const auto result = edit_line(doc, 0, 0, "fit");
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, std::nullopt) << "the line's own font draws the letters";
    std::vector<std::string> shows;
    std::string in_font;
    for (const auto& op : page_operations(doc)) {
      if (op.op == "Tf") in_font = objects::written(op.operands.at(0));
      if (op.op == "Tj" && in_font == "/F1" && op.operands.at(0).as_string())
        shows.push_back(op.operands.at(0).as_string()->bytes);
    }
    EXPECT_EQ(shows, std::vector<std::string>{c.written});
  }
}

TEST(LineEdit, FailureLeavesThePageAsItWas) {
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const struct {
    const char* label;
    std::string content;
    std::string text;
    std::string message;
  } cases[] = {
      {"text drawn as a clipping path", "BT /F1 12 Tf 7 Tr 1 0 0 1 40 150 Tm (clip) Tj ET", "new",
       "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"},
      {"Japanese text without a face", "BT /F1 12 Tf 1 0 0 1 40 150 Tm (old) Tj ET", "日本",
       "this text needs VEXA's Japanese fallback font, which this build doesn't include (official releases "
       "do; to build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)"},
      {"a character no fallback face draws", "BT /F1 12 Tf 1 0 0 1 40 150 Tm (old) Tj ET", "snow \u2603",
       "the Inter fallback font has no glyph for \u2603 (U+2603), and no fallback face covers the text; "
       "load a font that has it onto the page (text_font_files lists the installed ones, text_font_import "
       "loads one) and edit the paragraph with it as font_resource, or build with QUARN_FONTS_DIR set to a "
       "quarn-fonts checkout, which holds VEXA's fallback fonts"},
      // The Hebrew face the line is shaped in is the one without Cyrillic.
      {"Hebrew with Cyrillic", "BT /F1 12 Tf 1 0 0 1 40 150 Tm (old) Tj ET", "שלום Привет",
       "\"שלום Привет\" can't be shown by the Noto Sans Hebrew "
       "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.text.starts_with("ש") && !fonts::builtin_glyph(fonts::ComplexFace::Hebrew, U'ש'))
      continue;  // no Hebrew face in this build
    cos::Document doc = one_page(c.content, helvetica);
    const std::string before = page_state(doc);
    const auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
    const auto objects_before = doc.object_numbers();
    const auto result = edit_line(doc, 0, 0, c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    EXPECT_EQ(page_state(doc), before);
    // Not even an unreferenced font object is left behind.
    EXPECT_EQ(cos::writer::save_full(doc, cos::SaveOptions{}), saved);
    EXPECT_EQ(doc.object_numbers(), objects_before);
  }
}

TEST(LineEdit, InheritedResourcesStayUnlessAStandInIsAdded) {
  // The page inherits its resources from the page tree node.
  const std::string pdf = testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
       "/BaseFont /Helvetica >> >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
       testing::stream("BT /F1 12 Tf 1 0 0 1 40 150 Tm (old) Tj ET")},
      "/Root 1 0 R ");
  {
    cos::Document doc = objects::open(pdf);
    ASSERT_TRUE(edit_line(doc, 0, 0, "new").has_value());
    EXPECT_EQ(doc.resolve_dictionary(Object::reference(3, 0))->get("Resources"), nullptr);
  }
  {
    cos::Document doc = objects::open(pdf);
    const auto result = edit_line(doc, 0, 0, "Ωmega");
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, "Inter Type3");
    const auto page = doc.resolve_dictionary(Object::reference(3, 0));
    ASSERT_NE(page->get("Resources"), nullptr);
    const auto* fonts = page->get("Resources")->as_dictionary()->get("Font")->as_dictionary();
    ASSERT_NE(fonts, nullptr);
    EXPECT_TRUE(fonts->contains("F1"));
    // The node's own dictionary is untouched.
    const auto node = doc.resolve_dictionary(Object::reference(2, 0));
    EXPECT_EQ(node->get("Resources")->as_dictionary()->get("Font")->as_dictionary()->size(), 1u);
  }
}

}  // namespace
}  // namespace vexa::edit

namespace vexa::edit {
namespace {

TEST(LineEdit, TakesCopiesOfTheLineAlong) {
  // A fake bold: the same text drawn twice, a fraction of a point apart.
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  cos::Document doc = one_page(
      "BT /F1 12 Tf 1 0 0 1 40 150 Tm (Bold words) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 40.3 150 Tm (Bold words) Tj ET\n",
      helvetica);
  const auto result = edit_line(doc, 0, 0, "New words");
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().text, "New words");
}

TEST(LineEdit, StandInSizeComesFromTheFontSelectionInForce) {
  const struct {
    const char* label;
    std::string content;
    std::vector<std::string> written;
  } cases[] = {
      // The font is missing from the resources: its selection is restored.
      {"missing font",
       "BT /F9 14 Tf 1 0 0 1 40 150 Tm (old) Tj ET",
       {"/SVEdHelvetica 14 Tf", "<4772FCDF65> Tj", "/F9 14 Tf"}},
      // The size comes from the nearest selection before the line.
      {"selection in an earlier text object",
       "BT /F9 11 Tf ET BT 1 0 0 1 40 150 Tm (old) Tj ET",
       {"/SVEdHelvetica 11 Tf", "<4772FCDF65> Tj", "/F9 11 Tf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(c.content);
    const auto result = edit_line(doc, 0, 0, "Grüße");
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, "Helvetica");
    const auto ops = page_operations(doc);
    std::size_t first = 0;
    while (first < ops.size() && ops[first].op != "Tm") ++first;
    EXPECT_EQ(written_from(doc, first + 1), c.written);
  }
}

TEST(LineEdit, RefusesToRewriteContentReadOnlyInPart) {
  // The content's Flate data is cut short: the line is read from what
  // decodes, but the rest of the stream would be lost by writing it back.
  std::string content = "BT /F1 12 Tf 1 0 0 1 40 150 Tm (old) Tj ET\n";
  for (int k = 0; k < 400; ++k) content += fmt::format("{} {} m {} {} l S\n", k, k, k + 7, k + 3);
  const cos::Stream whole = cos::Stream::flate({}, cos::as_bytes(content));
  const auto data = whole.data.bytes();
  cos::Document doc =
      one_page("", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  cos::Stream cut = whole;
  cut.data = cos::SharedBytes::copy_of(data.first(data.size() / 2));
  doc.set_object(4, 0, Object::stream(std::move(cut)));
  const auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
  const auto objects_before = doc.object_numbers();
  // Greek needs fallback fonts, which are made before the content is
  // written back; the refusal drops them too.
  const auto result = edit_line(doc, 0, 0, "Ωmega");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(),
            "the page's content stream 1 could not be decoded completely and can't be rewritten");
  EXPECT_EQ(cos::writer::save_full(doc, cos::SaveOptions{}), saved);
  EXPECT_EQ(doc.object_numbers(), objects_before);
}

// The letters of a text, sorted, without marks, blanks and direction marks.
std::u32string letters_of(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) {
    const bool mark = (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x0670);
    const bool direction = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E);
    if (!mark && !direction && c != ' ' && c != '\n' && c != '\f') out += c;
  });
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LineEdit, PointedHebrewAndVocalisedArabicReadBackWhole) {
  if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  const std::string helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  TempFiles files;
  for (const std::string text : {"שָׁלוֹם עוֹלָם", "بِسْمِ اللَّهِ"}) {
    SCOPED_TRACE(text);
    cos::Document doc = one_page("BT /F1 30 Tf 1 0 0 1 40 120 Tm (old) Tj ET", helvetica);
    const auto result = edit_line(doc, 0, 0, text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    // Every letter is read back once; no code reads as a stray character.
    EXPECT_EQ(letters_of(extracted_text(files.write("pointed.pdf", doc))), letters_of(text));
  }
}

}  // namespace
}  // namespace vexa::edit
