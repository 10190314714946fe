// A text layer over a scan fits each word to its box: every word is drawn
// invisibly by a show of its own, with a text matrix wider or narrower than
// high, a Tz or a character spacing of its own, and some words in a
// composite font whose ToUnicode maps every code to itself in chunks. A
// paragraph set again keeps each kept word at the width it had, and the
// new words stay whole and inside the paragraph's box. The page is read
// back with pdftotext, as people read it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/builtin_faces.hpp"
#include "pdftotext_words.hpp"
#include "render_fixture.hpp"
#include "rewrite_judging.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace text_layer_scale_test {

namespace objects = vexa::testing::objects;
using judging::words_of;
using shown_words::Word;

// A kept word may draw this share wider or narrower than it did.
constexpr double kKeptWidth = 0.03;

// One word of the layer: its text, its scale along the baseline (the text
// matrix's first number, the size across being 10), its Tz and Tc, and
// whether the composite font draws it.
struct LayerWord {
  const char* text;
  double along;
  double tz = 100;
  double tc = 0;
  bool composite = false;
};

// A composite font's show of `text` (ASCII): two bytes a character, each
// its own Unicode value.
std::string composite_show(std::string_view text) {
  std::string hex;
  for (const char c : text) hex += fmt::format("{:04X}", static_cast<unsigned char>(c));
  return "<" + hex + "0020> Tj";
}

// Em: how far a word of the layer and the blank after it advance (the
// Helvetica widths of the letters the words use; the composite font's
// glyphs are all 500 wide).
double advance_em(const LayerWord& w) {
  static const std::map<char, int> kHelvetica = {
      {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556}, {'f', 278}, {'g', 556}, {'h', 556},
      {'i', 222}, {'j', 222}, {'k', 500}, {'l', 222}, {'m', 833}, {'n', 556}, {'o', 556}, {'p', 556},
      {'q', 556}, {'r', 333}, {'s', 500}, {'t', 278}, {'u', 556}, {'v', 500}, {'w', 722}, {'x', 500},
      {'y', 500}, {'z', 500}, {'.', 278}, {'Q', 778}, {'T', 611}, {'E', 667}, {' ', 278}};
  const std::string shown = std::string(w.text) + " ";
  double em = 0;
  for (const char c : shown) {
    const auto width = kHelvetica.find(c);
    em += (w.composite ? 500 : width == kHelvetica.end() ? 556 : width->second) / 1000.0 + w.tc;
  }
  return em;
}

// A TrueType program whose glyphs all have no outline, as a recogniser's
// hidden font: a built-in face with every glyph's place in 'loca' set to
// the start of 'glyf'. None when the build has no TrueType face.
std::optional<std::string> hidden_program() {
  const auto face = fonts::builtin_face("Noto Sans Hebrew", "Regular");
  if (!face) return std::nullopt;
  std::string bytes(face->program.begin(), face->program.end());
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
  };
  const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (bytes.size() < 12 || u32(0) != 0x00010000) return std::nullopt;
  for (std::size_t record = 12; record < 12 + 16 * std::size_t{u16(4)} && record + 16 <= bytes.size();
       record += 16) {
    if (bytes.compare(record, 4, "loca") != 0) continue;
    const std::size_t offset = u32(record + 8);
    const std::size_t length = u32(record + 12);
    if (offset + length > bytes.size()) return std::nullopt;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, '\0');
    return bytes;
  }
  return std::nullopt;
}

// A 400 x 200 page whose text layer holds `rows` of words 12 points apart
// from y = 170 at x = 40, all in one text object as a recogniser writes
// them, with a visible line below that no edit touches; the composite font
// embeds `program` when given.
cos::Document layer_page(const std::vector<std::vector<LayerWord>>& rows,
                         const std::optional<std::string>& program = std::nullopt) {
  std::string content = "BT 3 Tr\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double x = 40;
    for (const LayerWord& w : rows[i]) {
      content += fmt::format("{} 1 Tf {} Tc {} Tz {} 0 0 6 {} {} Tm {}\n", w.composite ? "/F3" : "/F1", w.tc,
                             w.tz, w.along, x, 170 - 12 * static_cast<double>(i),
                             w.composite ? composite_show(w.text) : fmt::format("({} ) Tj", w.text));
      // The next word starts where this one's blank ends.
      x += advance_em(w) * w.along * w.tz / 100;
    }
  }
  content += "ET\nBT 0 Tr /F2 8 Tf 1 0 0 1 40 40 Tm (A line that stays as it is) Tj ET\n";
  std::string chunks;
  for (unsigned at = 0; at < 0x10000; at += 256)
    chunks += fmt::format("<{0:04X}> <{1:04X}> <{0:04X}>\n", at, at + 255);
  // Objects 5 and 6: the composite font's ToUnicode and its descendant.
  const std::string to_unicode = vexa::testing::stream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 256 beginbfrange\n" +
      chunks + "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end");
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /HiddenLayer /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering "
      "(Identity) /Supplement 0 >> /DW 500 /CIDToGIDMap /Identity " +
      std::string(program
                      ? "/FontDescriptor << /Type /FontDescriptor /FontName /HiddenLayer /Flags 4 /FontBBox "
                        "[0 -250 1000 1000] /ItalicAngle 0 /Ascent 1000 /Descent -250 /CapHeight 1000 /StemV "
                        "100 /FontFile2 7 0 R >> "
                      : "") +
      ">>";
  std::vector<std::string> extra = {to_unicode, descendant};
  if (program) extra.push_back(vexa::testing::stream(*program, fmt::format("/Length1 {} ", program->size())));
  const std::string resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      "/F3 << /Type /Font /Subtype /Type0 /BaseFont /HiddenLayer /Encoding /Identity-H /DescendantFonts [6 0 "
      "R] "
      "/ToUnicode 5 0 R >> >> >>";
  return objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 400 200]", resources, extra));
}

// One row, as a recogniser lists a line of a form.
const std::vector<std::vector<LayerWord>>& layer_rows() {
  static const std::vector<std::vector<LayerWord>> rows = {{
      {"Quick", 5.5, 100, -0.035},
      {"brown", 7.0, 100, 0.02},
      {"foxes.", 4.4},
      {"They", 6, 82, 0.01},
      {"jump", 2.6, 100, 0, true},
      {"over", 5.3, 100, -0.02},
      {"the", 6.2},
      {"lazy", 4.1, 100, 0.05},
      {"dogs.", 5.8, 100, -0.03},
      {"Every", 3.1, 100, 0, true},
      {"day", 7.3},
      {"they", 4.9, 100, 0.03},
      {"run.", 5.6},
  }};
  return rows;
}

// The listings take a recognised line's words of one font as one run; a
// rewrite reads each word of its own scale as a run of its own.
TEST(TextLayerScale, WordsOfTheirOwnScaleAreRunsOfTheirOwnOnlyForARewrite) {
  const cos::Document doc = layer_page(layer_rows());
  const auto listed = page_text_runs(doc, 0);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> texts;
  for (const PageTextRun& run : *listed) texts.push_back(run.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Quick brown foxes. They ", "jump ", "over the lazy dogs. ",
                                             "Every ", "day they run. ", "A line that stays as it is"}));
  const auto apart = page_text_runs(doc, 0, true);
  ASSERT_TRUE(apart.has_value());
  texts.clear();
  for (const PageTextRun& run : *apart) texts.push_back(run.text);
  std::vector<std::string> words;
  for (const auto& row : layer_rows()) {
    for (const LayerWord& w : row) words.push_back(std::string(w.text) + " ");
  }
  words.push_back("A line that stays as it is");
  EXPECT_EQ(texts, words);
}

TEST(TextLayerScale, KeptWordsKeepTheirOwnScaleAndSpacing) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const auto& rows = layer_rows();
  const std::string text = "Quick brown foxes. They jump over the lazy dogs. Every day they run.";
  const std::vector<std::pair<const char*, std::string>> edits = {
      {"grow",
       "Quick brown foxes. This added sentence of thirteen words tells the reader a little more. They "
       "jump over the lazy dogs. Every day they run."},
      {"shrink", "Quick brown foxes. Every day they run."},
      {"word", "Quick brown foxes. They jump over the laziest dogs. Every day they run."},
  };
  // Without a program the composite font draws what a reader substitutes;
  // with one whose glyphs have no outline, its words are drawn in the
  // paragraph's visible font once the layer's text is set again visibly
  // over the covered scan.
  const std::optional<std::string> hidden = hidden_program();
  for (const auto& [label, new_text] : edits) {
    for (const bool with_program : {false, true}) {
      if (with_program && !hidden) continue;
      SCOPED_TRACE(fmt::format("{}{}", label, with_program ? ", hidden font" : ""));
      cos::Document doc = layer_page(rows, with_program ? hidden : std::nullopt);
      const auto before = shown_words::pdftotext_words(doc);
      ASSERT_TRUE(before.has_value());
      std::map<std::string, double> old_widths;
      std::vector<std::string> old_read;
      for (const Word& w : *before) {
        if (w.y0 > 150) continue;
        old_read.push_back(w.text);
        old_widths.try_emplace(w.text, w.x1 - w.x0);
      }
      ASSERT_EQ(old_read, words_of(text));

      auto result = judging::rewrite_paragraph_of_first_run(doc, new_text);
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      const auto after = shown_words::pdftotext_words(doc);
      ASSERT_TRUE(after.has_value());
      // The line below stays put; new words stay inside the paragraph's box.
      // A word the new text has twice may be a new one set as its neighbours are.
      const auto twice = [&](const std::string& word) {
        return std::ranges::count(words_of(new_text), word) > 1;
      };
      const auto read =
          judging::judge_rewritten(*before, *after, {39.5, 400.0}, old_widths, kKeptWidth, twice);
      EXPECT_EQ(read, words_of(new_text));
      if (!with_program) continue;
      // The words of the hidden font show on the page (one point a pixel).
      const render::Raster raster = testing_render::render_page(doc);
      for (const Word& w : *after) {
        if (w.text != "jump" && w.text != "Every") continue;
        EXPECT_GT(testing_render::dark_pixels(
                      raster, static_cast<std::uint32_t>(w.x0), static_cast<std::uint32_t>(w.y0),
                      static_cast<std::uint32_t>(w.x1 + 1), static_cast<std::uint32_t>(w.y1 + 1)),
                  0u)
            << w.text;
      }
    }
  }
}

}  // namespace text_layer_scale_test
}  // namespace vexa::edit::text::rewrite
