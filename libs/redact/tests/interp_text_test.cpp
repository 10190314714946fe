// Text under redaction marks: glyph boxes, which glyphs go, and the TJ
// arrays rebuilt without them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "content/content.hpp"
#include "interp_support.hpp"
#include "redact/interp/internal.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::redact {
namespace {

using testing_support::Scene;
using testing_support::text_of;

std::vector<content::Operation> ops_of(const std::string& text) {
  return content::parse(cos::as_bytes(text)).operations;
}

// The elements of the first TJ of the text, strings as text and numbers as numbers.
struct Element {
  std::optional<std::string> text;
  double number = 0;
};
std::vector<Element> tj_elements(const std::string& text) {
  for (const auto& op : ops_of(text)) {
    if (op.op != "TJ") continue;
    std::vector<Element> out;
    for (const auto& item : *op.operands.back().as_array()) {
      if (const auto* s = item.as_string()) {
        out.push_back({s->bytes, 0});
      } else {
        out.push_back({std::nullopt, *item.as_number()});
      }
    }
    return out;
  }
  return {};
}

std::vector<std::string> operators(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& op : ops_of(text)) out.push_back(op.op);
  return out;
}

constexpr double kX = 100, kY = 700, kSize = 10;
const double kA = Scene::width('A') * kSize, kB = Scene::width('B') * kSize, kC = Scene::width('C') * kSize;

TEST(InterpTextTest, RemovingTrailingGlyphsLeavesOneAdjustment) {
  Scene scene;
  const auto text = scene.rewrite("BT /F1 10 Tf 100 700 Td (ABC) Tj ET", {{kX + kA + 1, 690, 400, 720}});
  const auto elements = tj_elements(text);
  ASSERT_EQ(elements.size(), 2u) << text;
  EXPECT_EQ(elements[0].text, "A");
  EXPECT_NEAR(elements[1].number, -(kB + kC) * 1000 / kSize, 1e-4);
  EXPECT_EQ(scene.stats.glyphs_removed, 2u);
  EXPECT_EQ(operators(text), (std::vector<std::string>{"BT", "Tf", "Td", "TJ", "ET"}));
}

// Helvetica's widths in a font drawn with a substitute: its glyphs are
// judged by their boxes, as a font without outlines to measure is.
void add_boxed_font(Scene& scene) {
  cos::Dictionary arial;
  arial.set("Type", cos::Object::name("Font"));
  arial.set("Subtype", cos::Object::name("Type1"));
  arial.set("BaseFont", cos::Object::name("Arial"));
  scene.add_font("F9", std::move(arial));
}

// The number that stands for a removed glyph moves the text after it by
// the glyph's advance exactly (to the double), whatever the size, character
// spacing and horizontal scaling: a renderer that places glyphs at
// fractions of a pixel moves the next glyph for the smallest error.
TEST(InterpTextTest, RemovedAdvanceIsWrittenExactly) {
  struct Case {
    double size, char_spacing, scaling;
  };
  const Case cases[] = {{11, 0.01, 100}, {7, 0.1234567, 90}, {12, -0.1, 100}, {9.5, 0, 133}};
  for (const auto& c : cases) {
    Scene scene;
    const double th = c.scaling / 100;
    const double a = (Scene::width('A') * c.size + c.char_spacing) * th;
    const double b = (Scene::width('B') * c.size + c.char_spacing) * th;
    const std::string content =
        fmt::format("BT /F1 {} Tf {} Tc {} Tz 100 700 Td (ABC) Tj ET", c.size, c.char_spacing, c.scaling);
    const auto text = scene.rewrite(content, {{kX + a + 0.3 * b, 690, kX + a + 0.7 * b, 720}});
    const auto elements = tj_elements(text);
    ASSERT_EQ(elements.size(), 3u) << text;
    EXPECT_EQ(elements[0].text, "A") << text;
    EXPECT_EQ(elements[2].text, "C") << text;
    const double expected = -(Scene::width('B') * c.size + c.char_spacing) * 1000 / c.size;
    EXPECT_NEAR(elements[1].number, expected, 1e-9 * std::abs(expected)) << text;
  }
}

TEST(InterpTextTest, RemovedGlyphMergesWithTheNumberBeforeIt) {
  Scene scene;
  add_boxed_font(scene);
  // B starts after A and the 120 thousandths of an em the array moves back.
  const double b0 = kX + kA - 120.0 / 1000 * kSize;
  const auto text =
      scene.rewrite("BT /F9 10 Tf 100 700 Td [(A) 120 (B)] TJ ET", {{b0 + 0.5, 690, b0 + kB, 720}});
  const auto elements = tj_elements(text);
  ASSERT_EQ(elements.size(), 2u) << text;
  EXPECT_EQ(elements[0].text, "A");
  EXPECT_NEAR(elements[1].number, 120 - kB * 1000 / kSize, 1e-4);
}

TEST(InterpTextTest, MiddleGlyphSplitsTheString) {
  Scene scene;
  const double b0 = kX + kA;
  const auto text = scene.rewrite("BT /F1 10 Tf 100 700 Td (ABC) Tj ET", {{b0 + 1, 690, b0 + kB - 1, 720}});
  const auto elements = tj_elements(text);
  ASSERT_EQ(elements.size(), 3u) << text;
  EXPECT_EQ(elements[0].text, "A");
  EXPECT_NEAR(elements[1].number, -kB * 1000 / kSize, 1e-4);
  EXPECT_EQ(elements[2].text, "C");
}

// A glyph judged by its box goes when a mark overlaps it by more than
// min(20 % of its size, 1) on both axes.
TEST(InterpTextTest, OverlapThresholdDecidesTheGlyph) {
  struct Case {
    const char* name;
    double size;
    double overlap;
    bool removed;
  };
  const Case cases[] = {
      {"large glyph, exactly the 1.0 cap", 100, 1.0, false},
      {"large glyph, a hair over the cap", 100, 1.001, true},
      {"small glyph, exactly 20 %", 1, 0.2 * Scene::width('A'), false},
      {"small glyph, a hair over 20 %", 1, 0.2 * Scene::width('A') + 1e-6, true},
  };
  for (const auto& c : cases) {
    Scene scene;
    add_boxed_font(scene);
    const std::string content =
        "BT /F9 " + std::to_string(static_cast<int>(c.size)) + " Tf 100 700 Td (A) Tj ET";
    // The mark overlaps the glyph's right edge by `overlap` and covers it vertically.
    const double right = kX + Scene::width('A') * c.size;
    const auto text = scene.rewrite(content, {{right - c.overlap, 0, right + 50, 1000}});
    EXPECT_EQ(text != "(unchanged)", c.removed) << c.name << ": " << text;
  }
}

TEST(InterpTextTest, ZeroSizeGlyphGoesWhenItsOriginIsOnAMarkEdge) {
  Scene scene;
  const auto text = scene.rewrite("BT /F1 0 Tf 100 700 Td (A) Tj ET", {{100, 700, 120, 720}});
  ASSERT_NE(text, "(unchanged)");
  EXPECT_TRUE(tj_elements(text).empty()) << text;  // size 0: no adjustment
  EXPECT_EQ(scene.rewrite("BT /F1 0 Tf 99 700 Td (A) Tj ET", {{100, 700, 120, 720}}), "(unchanged)");
}

// Slanted text under a quadrilateral that follows it: only the glyphs
// under the quadrilateral go, not those of the words beside it, which its
// bounding box would reach.
TEST(InterpTextTest, SlantedMarkRemovesOnlyTheWordUnderIt) {
  const std::string before = "alpha ", word = "Secret";
  double start = 0, length = 0;
  for (char c : before) start += Scene::width(c) * kSize;
  for (char c : word) length += Scene::width(c) * kSize;
  for (const double degrees : {45.0, 30.0, -60.0, 150.0}) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    // Text space to page: the matrix turns it and puts its origin at (300, 400).
    const auto at = [&](double u, double v) { return std::pair{300 + u * c - v * s, 400 + u * s + v * c}; };
    // The word's cell: 0.2 em below the baseline to 0.8 em above it.
    const auto [tlx, tly] = at(start, 0.8 * kSize);
    const auto [trx, try_] = at(start + length, 0.8 * kSize);
    const auto [blx, bly] = at(start, -0.2 * kSize);
    const auto [brx, bry] = at(start + length, -0.2 * kSize);
    const Quad quad{tlx, tly, trx, try_, blx, bly, brx, bry};
    Scene scene;
    auto context = scene.context({quad_bounds(quad)});
    context.mark_quads = {quad};
    const std::string content = fmt::format(
        "BT /F1 10 Tf {:.6f} {:.6f} {:.6f} {:.6f} 300 400 Tm (alpha Secret beta) Tj ET", c, s, -s, c);
    const auto outcome = scene.run(context, {content});
    ASSERT_EQ(outcome.new_contents.size(), 1u);
    ASSERT_TRUE(outcome.new_contents[0]) << degrees;
    const auto elements = tj_elements(text_of(*outcome.new_contents[0]));
    ASSERT_EQ(elements.size(), 3u) << degrees << ": " << text_of(*outcome.new_contents[0]);
    EXPECT_EQ(elements[0].text, "alpha ") << degrees;
    EXPECT_NEAR(elements[1].number, -length * 1000 / kSize, 1e-3) << degrees;
    EXPECT_EQ(elements[2].text, " beta") << degrees;
    EXPECT_EQ(scene.stats.glyphs_removed, word.size()) << degrees;

    // The bounding box alone, as a mark without a quadrilateral, reaches
    // into the words beside it.
    Scene boxed;
    auto wide = boxed.context({quad_bounds(quad)});
    boxed.run(wide, {content});
    EXPECT_GT(boxed.stats.glyphs_removed, word.size()) << degrees;
  }
}

TEST(InterpTextTest, QuotationMarkBecomesSpacingLineAndArray) {
  Scene scene;
  // The line moves down by the leading (12) before the string is shown.
  const auto text =
      scene.rewrite("BT /F1 10 Tf 12 TL 100 712 Td 3 0.5 (AB) \" ET", {{kX + kA + 0.5 + 0.5, 690, 300, 720}});
  EXPECT_EQ(operators(text), (std::vector<std::string>{"BT", "Tf", "TL", "Td", "Tw", "Tc", "T*", "TJ", "ET"}))
      << text;
  const auto ops = ops_of(text);
  EXPECT_EQ(ops[4].operands[0].as_number(), 3);
  EXPECT_EQ(ops[5].operands[0].as_number(), 0.5);
  // Nothing under the mark: the operation stays as it was.
  EXPECT_EQ(scene.rewrite("BT /F1 10 Tf 12 TL 100 712 Td 3 0.5 (AB) \" ET", {{400, 690, 500, 720}}),
            "(unchanged)");
}

// The state operators move the glyphs; a mark where each case puts B shows
// that the state was followed.
TEST(InterpTextTest, TextStateMovesTheGlyphs) {
  struct Case {
    const char* name;
    std::string content;
    Rect mark;
  };
  const double half_b = kX + kA * 0.5;
  const Case cases[] = {
      {"word spacing widens a one-byte space",
       "BT /F1 10 Tf 50 Tw 100 700 Td (A B) Tj ET",
       {kX + kA + Scene::width(' ') * kSize + 50 + 1, 690, 400, 720}},
      {"Tz halves the advance",
       "BT /F1 10 Tf 50 Tz 100 700 Td (AB) Tj ET",
       {half_b + 1, 690, half_b + kB * 0.5 - 1, 720}},
      {"Tz without operand is 100 %",
       "BT /F1 10 Tf 50 Tz Tz 100 700 Td (AB) Tj ET",
       {kX + kA + 1, 690, kX + kA + kB - 1, 720}},
      {"TD sets the leading that T* uses",
       "BT /F1 10 Tf 100 720 Td 0 -10 TD T* (B) Tj ET",
       {90, 696, 200, 702}},
      {"Q restores the CTM", "q 1 0 0 1 300 0 cm Q BT /F1 10 Tf 100 700 Td (B) Tj ET", {90, 690, 200, 720}},
      {"Q restores the text matrix", "BT /F1 10 Tf 100 700 Td q 200 0 Td Q (B) Tj ET", {90, 690, 200, 720}},
      {"Q without q changes nothing", "Q BT /F1 10 Tf 100 700 Td (B) Tj ET", {90, 690, 200, 720}},
      {"cm moves the text", "1 0 0 1 0 -500 cm BT /F1 10 Tf 100 700 Td (B) Tj ET", {90, 190, 200, 220}},
  };
  for (const auto& c : cases) {
    Scene scene;
    const auto text = scene.rewrite(c.content, {c.mark});
    EXPECT_EQ(scene.stats.glyphs_removed, 1u) << c.name << ": " << text;
    for (const auto& e : tj_elements(text))
      if (e.text) {
        EXPECT_EQ(e.text->find('B'), std::string::npos) << c.name << ": " << text;
      }
  }
}

// A space gets the word spacing only as a one-byte code: without it the
// mark above lies over the space, not the B.
TEST(InterpTextTest, WordSpacingIsNotGivenWithoutTw) {
  Scene scene;
  const double b0 = kX + kA + Scene::width(' ') * kSize + 50;
  const auto text = scene.rewrite("BT /F1 10 Tf 100 700 Td (A B) Tj ET", {{b0 + 1, 690, b0 + kB - 1, 720}});
  EXPECT_EQ(text, "(unchanged)");
}

cos::Dictionary type3_font(const std::string& bbox, const std::string& matrix) {
  auto parse_array = [](const std::string& text) {
    cos::Array items;
    for (const auto& op : content::parse(cos::as_bytes(text + " x")).operations)
      for (const auto& operand : op.operands) items = *operand.as_array();
    return cos::Object::array(items);
  };
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type3"));
  font.set("FontBBox", parse_array(bbox));
  font.set("FontMatrix", parse_array(matrix));
  font.set("FirstChar", cos::Object::integer(97));
  font.set("LastChar", cos::Object::integer(97));
  font.set("Widths", parse_array("[1000]"));
  font.set("CharProcs", cos::Object::dictionary({}));
  return font;
}

// A Type 3 glyph can paint far above the font's ascent: its box comes from
// FontBBox mapped by FontMatrix.
TEST(InterpTextTest, Type3GlyphBoxComesFromFontBBoxAndMatrix) {
  struct Case {
    const char* name;
    std::string bbox, matrix;
    bool removed;
  };
  const Case cases[] = {
      {"tall box in thousandths", "[0 0 1000 3000]", "[0.001 0 0 0.001 0 0]", true},
      {"same box in hundredths", "[0 0 100 300]", "[0.01 0 0 0.01 0 0]", true},
      {"box within one em", "[0 0 1000 1000]", "[0.001 0 0 0.001 0 0]", false},
      {"all-zero box", "[0 0 0 0]", "[0.001 0 0 0.001 0 0]", false},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.add_font("T3", type3_font(c.bbox, c.matrix));
    // Size 10 at y 700: the mark lies 20 to 28 units above the baseline.
    const auto text = scene.rewrite("BT /T3 10 Tf 100 700 Td (a) Tj ET", {{100, 720, 110, 728}});
    EXPECT_EQ(text != "(unchanged)", c.removed) << c.name << ": " << text;
  }
}

// A Type 3 font of the glyphs a and b with the given FontBBox, FontMatrix
// and Widths; `a_procedure` is the glyph procedure of a.
cos::Dictionary type3_pair(Scene& scene, const std::string& bbox, const std::string& matrix,
                           const std::string& widths, const std::string& a_procedure) {
  cos::Dictionary font = type3_font(bbox, matrix);
  auto array = [](const std::string& text) {
    for (const auto& op : content::parse(cos::as_bytes(text + " x")).operations)
      for (const auto& operand : op.operands)
        if (operand.as_array()) return operand;
    return cos::Object::null();
  };
  font.set("LastChar", cos::Object::integer(98));
  font.set("Widths", array(widths));
  cos::Dictionary encoding;
  encoding.set("Differences", array("[97 /a /b]"));
  font.set("Encoding", cos::Object::dictionary(encoding));
  cos::Dictionary procedures;
  const auto a = scene.document.add_object(
      cos::Object::stream(cos::Stream::flate({}, testing_support::bytes_of(a_procedure))));
  const auto b = scene.document.add_object(
      cos::Object::stream(cos::Stream::flate({}, testing_support::bytes_of("0 0 d0"))));
  procedures.set("a", cos::Object::reference(a));
  procedures.set("b", cos::Object::reference(b));
  font.set("CharProcs", cos::Object::dictionary(procedures));
  return font;
}

// A Type 3 glyph's box spans its own advance, by the height of a FontBBox
// that fits the advances (else the usual height): a box wider than the
// advance must not take the neighbours, a degenerate one must not lose the
// glyph, and a code without a width takes its procedure's d0 or d1 advance.
TEST(InterpTextTest, Type3GlyphBoxesSpanTheirAdvance) {
  struct Case {
    const char* name;
    std::string bbox, matrix, widths, a_procedure;
    Rect mark;
    std::string kept;
  };
  // "ab" at size 10 from x 100 on the baseline y 700.
  const Case cases[] = {
      {"a box of two ems around each glyph",
       "[-1000 -1000 1000 1000]",
       "[0.001 0 0 0.001 0 0]",
       "[500 500]",
       "0 0 d0",
       {105.5, 698, 111, 708},
       "a"},
      {"the identity matrix",
       "[0 0 0.5 0.7]",
       "[1 0 0 1 0 0]",
       "[0.5 0.5]",
       "0 0 d0",
       {105.5, 698, 111, 708},
       "a"},
      {"a box [0 0 1 -1]",
       "[0 0 1 -1]",
       "[0.0120482 0 0 -0.0120482 0 0]",
       "[41.5 41.5]",
       "0 0 d0",
       {105.5, 698, 111, 708},
       "a"},
      {"a box far taller than the glyphs",
       "[0 -5000 1000 5000]",
       "[0.001 0 0 0.001 0 0]",
       "[500 500]",
       "0 0 d0",
       {100, 720, 110, 728},
       "ab"},
      // Both without widths: a spans the advance its d1 declares, b (d0 0)
      // is a point at the origin, left of the mark.
      {"no widths: the d1 advance",
       "[0 0 0 0]",
       "[0.001 0 0 0.001 0 0]",
       "[0 0]",
       "500 0 0 0 500 700 d1 0 0 500 700 re f",
       {101, 698, 105, 708},
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.add_font("T3", type3_pair(scene, c.bbox, c.matrix, c.widths, c.a_procedure));
    const auto text = scene.rewrite("BT /T3 10 Tf 100 700 Td (ab) Tj ET", {c.mark});
    std::string kept;
    if (text == "(unchanged)") {
      kept = "ab";
    } else {
      for (const auto& element : tj_elements(text))
        if (element.text) kept += *element.text;
    }
    EXPECT_EQ(kept, c.kept) << text;
  }
}

TEST(InterpTextTest, Type3FontWithoutResourcesUsesThePagePatterns) {
  Scene scene;
  scene.add_font("T3", type3_font("[0 0 1000 1000]", "[0.001 0 0 0.001 0 0]"));
  cos::Dictionary patterns;
  patterns.set("P1", cos::Object::integer(0));
  scene.resources.set("Pattern", cos::Object::dictionary(patterns));
  auto context = scene.context({});
  auto outcome = scene.run(context, {"BT /T3 10 Tf 100 700 Td (a) Tj ET"});
  EXPECT_TRUE(outcome.type3_resources_used);
  EXPECT_EQ(outcome.type3_pattern_names, std::vector<std::string>{"P1"});
}

TEST(InterpTextTest, VerticalFontSetsThePendingFlag) {
  // An embedded CMap whose program says /WMode 1 while its dictionary says
  // 0 or nothing, and one that uses a vertical predefined CMap.
  const std::string vertical_program =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /WMode 1 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <FFFF> 0 endcidrange endcmap end end";
  const std::string horizontal_program =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /WMode 0 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <FFFF> 0 endcidrange endcmap end end";
  const std::string using_vertical =
      "/Identity-V usecmap begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange endcmap";
  struct Case {
    const char* name;
    std::string encoding;  // a name, or empty for the embedded CMap below
    bool marks, inspect;
    std::string shown;
    bool flagged;
    std::string program = {};
    std::optional<int> dict_wmode = {};
  };
  const Case cases[] = {
      {"Identity-V with a mark", "Identity-V", true, false, "<0041>", true},
      {"Identity-H", "Identity-H", true, false, "<0041>", false},
      {"no marks", "Identity-V", false, false, "<0041>", false},
      {"inspection", "Identity-V", true, true, "<0041>", false},
      {"empty string", "Identity-V", true, false, "()", false},
      {"program WMode 1, dictionary 0", "", true, false, "<0041>", true, vertical_program, 0},
      {"program WMode 1, no dictionary WMode", "", true, false, "<0041>", true, vertical_program},
      {"program uses Identity-V", "", true, false, "<0041>", true, using_vertical},
      {"program and dictionary WMode 0", "", true, false, "<0041>", false, horizontal_program, 0},
  };
  for (const auto& c : cases) {
    Scene scene;
    cos::Dictionary font;
    font.set("Type", cos::Object::name("Font"));
    font.set("Subtype", cos::Object::name("Type0"));
    font.set("BaseFont", cos::Object::name("Some"));
    if (c.encoding.empty()) {
      cos::Dictionary cmap;
      cmap.set("Type", cos::Object::name("CMap"));
      cmap.set("CMapName", cos::Object::name("Embedded"));
      if (c.dict_wmode) cmap.set("WMode", cos::Object::integer(*c.dict_wmode));
      const auto id = scene.document.add_object(
          cos::Object::stream(cos::Stream::create(cmap, testing_support::bytes_of(c.program))));
      font.set("Encoding", cos::Object::reference(id));
    } else {
      font.set("Encoding", cos::Object::name(c.encoding));
    }
    scene.add_font("V1", std::move(font));
    auto context = scene.context(c.marks ? std::vector<Rect>{{500, 500, 510, 510}} : std::vector<Rect>{});
    context.inspect_only = c.inspect;
    auto outcome = scene.run(context, {"BT /V1 10 Tf 100 700 Td " + c.shown + " Tj ET"});
    EXPECT_EQ(outcome.vertical_text, c.flagged) << c.name;
  }
}

// A standard font shown without /Widths: a code its encoding names no
// glyph for is advanced by nothing here and by the missing glyph's width
// in the renderer that finds the words, so a page showing one cannot be
// redacted by either's positions.
TEST(InterpTextTest, CodesWithoutGlyphsOfAStandardFontSetThePendingFlag) {
  std::string widths = "/FirstChar 0 /LastChar 255 /Widths [";
  for (int i = 0; i < 256; ++i) widths += "500 ";
  widths += "]";
  struct Case {
    const char* name;
    std::string font_entries;
    bool marks;
    std::string shown;
    bool flagged;
  };
  const Case cases[] = {
      {"line feeds between words", "/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding", true,
       "(pdf_haystack\\n\\npdf_haystack)", true},
      {"no encoding, a control code", "/BaseFont /Times-Roman", true, "(a\\001b)", true},
      {"every code has a glyph", "/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding", true,
       "(pdf haystack)", false},
      {"no marks", "/BaseFont /Helvetica /Encoding /WinAnsiEncoding", false, "(a\\nb)", false},
      {"widths given", "/BaseFont /Helvetica " + widths, true, "(a\\nb)", false},
      {"Symbol's own codes", "/BaseFont /Symbol", true, "(a\\nb)", false},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.add_font(
        "S1", vexa::testing::objects::parse_dict("<< /Type /Font /Subtype /Type1 " + c.font_entries + " >>"));
    auto context = scene.context(c.marks ? std::vector<Rect>{{500, 500, 510, 510}} : std::vector<Rect>{});
    auto outcome = scene.run(context, {"BT /S1 10 Tf 100 700 Td " + c.shown + " Tj ET"});
    EXPECT_EQ(outcome.unmeasured_text, c.flagged) << c.name;
  }
}

TEST(InterpTextTest, FontIsVerticalReadsTheEncoding) {
  auto document = cos::Document::create();
  cos::Dictionary cmap;
  cmap.set("WMode", cos::Object::real(1.0));
  const auto cmap_id = document.add_object(cos::Object::stream(cos::Stream::create(cmap, {})));
  struct Case {
    const char* name;
    std::string subtype;
    cos::Object encoding;
    bool vertical;
  };
  const Case cases[] = {
      {"-V name", "Type0", cos::Object::name("UniJIS-UCS2-V"), true},
      {"lone V", "Type0", cos::Object::name("V"), false},
      {"stream WMode 1", "Type0", cos::Object::reference(cmap_id), true},
      {"simple font", "Type1", cos::Object::name("Identity-V"), false},
  };
  for (const auto& c : cases) {
    cos::Dictionary font;
    font.set("Subtype", cos::Object::name(c.subtype));
    font.set("Encoding", c.encoding);
    EXPECT_EQ(interp::font_is_vertical(document, font), c.vertical) << c.name;
  }
}

TEST(InterpTextTest, HiddenTextModeRemovesInvisibleAndOffPageText) {
  struct Case {
    const char* name;
    std::string content;
    bool removed;
  };
  const Case cases[] = {
      {"render mode 7 inside the area", "BT 7 Tr /F1 10 Tf 100 700 Td (A) Tj ET", true},
      {"render mode 3 inside the area", "BT 3 Tr /F1 10 Tf 100 700 Td (A) Tj ET", true},
      {"visible text inside", "BT /F1 10 Tf 100 700 Td (A) Tj ET", false},
      {"text off the page", "BT /F1 10 Tf 700 700 Td (A) Tj ET", true},
      {"text only touching the right edge", "BT /F1 10 Tf 612 700 Td (A) Tj ET", true},
      {"text overlapping the edge", "BT /F1 10 Tf 611 700 Td (A) Tj ET", false},
      {"tiny glyph off the page", "BT /F1 0 Tf 900 900 Td (A) Tj ET", false},
  };
  for (const auto& c : cases) {
    Scene scene;
    auto context = scene.context({});
    context.visible_area = Rect{0, 0, 612, 792};
    auto outcome = scene.run(context, {c.content});
    EXPECT_EQ(outcome.new_contents[0].has_value(), c.removed) << c.name;
  }
}

TEST(InterpTextTest, InspectionCountsWithoutChanging) {
  Scene scene;
  auto context = scene.context({{90, 690, 400, 720}});
  context.inspect_only = true;
  auto outcome = scene.run(context, {"BT /F1 10 Tf 100 700 Td (ABC) Tj ET"});
  EXPECT_EQ(outcome.found, 3u);
  EXPECT_FALSE(outcome.new_contents[0]);
  EXPECT_EQ(scene.stats.glyphs_removed, 0u);
}

TEST(InterpTextTest, MatchedRunsReportTheTextUnderEachMark) {
  Scene scene;
  // (ABC) starts after (xx) and the 5 thousandths the array moves on.
  const double abc = kX + 2 * Scene::width('x') * kSize + 0.05;
  auto context = scene.context({{abc + kA + 1, 690, 400, 720}, {0, 0, 1, 1}});
  context.matched_runs.emplace();
  scene.run(context, {"BT /F1 10 Tf 100 700 Td [(xx) -5 (ABC)] TJ ET"});
  ASSERT_EQ(context.matched_runs->size(), 1u);
  const auto& run = context.matched_runs->front();
  EXPECT_EQ(run.text, "BC");
  EXPECT_EQ(run.codes, 2u);
  EXPECT_EQ(run.element, 2u);
  EXPECT_EQ(run.offset, 1u);
  EXPECT_EQ(run.rect, 0u);
}

TEST(InterpTextTest, NumbersFollowTheIntegerOrFourDecimalRule) {
  struct Case {
    double value;
    cos::Object expected;
  };
  const Case cases[] = {
      {2.0, cos::Object::integer(2)},
      {-1389.0, cos::Object::integer(-1389)},
      {1.23456, cos::Object::real(1.2346)},
      {-0.00005, cos::Object::real(-0.0001)},
      {1e15, cos::Object::real(1e15)},
      {std::nan(""), cos::Object::integer(0)},
      {std::numeric_limits<double>::infinity(), cos::Object::integer(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(interp::number_object(c.value), c.expected) << c.value;
}

TEST(InterpTextTest, AdjustmentsMergeIntoTheNumberBefore) {
  cos::Array array;
  interp::push_adjustment(array, 0);
  EXPECT_TRUE(array.empty());
  interp::push_adjustment(array, 120);
  interp::push_adjustment(array, -120);
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0], cos::Object::integer(0));
  array.push_back(cos::Object::string("A"));
  interp::push_adjustment(array, 1.5);
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[2], cos::Object::real(1.5));
}

TEST(InterpTextTest, ShadingIsClippedOutOfEveryMarkAtOnce) {
  interp::GraphicsState state = interp::initial_state();
  const auto sh = content::Operation::create("sh", {cos::Object::name("Sh1")});
  const std::vector<Rect> marks{{10, 10, 20, 20}, {30, 30, 40, 40}, {5, 5, 5, 9}};
  interp::Output output;
  EXPECT_FALSE(interp::clip_shading(state, marks, sh, output));
  EXPECT_TRUE(output.changed);
  std::vector<std::string> ops;
  for (const auto& op : output.ops) ops.push_back(op.op);
  // One clip: the outer square and a square per mark, so that a reader
  // keeps a single clip for it.
  const std::vector<std::string> square{"m", "l", "l", "l", "h"};
  std::vector<std::string> expected{"q"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), square.begin(), square.end());
  expected.insert(expected.end(), {"W*", "n", "sh", "Q"});
  EXPECT_EQ(ops, expected);  // the empty third mark adds nothing

  state.ctm = {0, 0, 0, 0, 5, 5};
  interp::Output singular;
  EXPECT_TRUE(interp::clip_shading(state, marks, sh, singular));
  EXPECT_TRUE(singular.ops.empty());
}

TEST(InterpTextTest, ShadingClipIsInUserSpace) {
  interp::GraphicsState state = interp::initial_state();
  state.ctm = {2, 0, 0, 2, 100, 100};
  interp::Output output;
  interp::clip_shading(state, std::vector<Rect>{{110, 120, 130, 140}},
                       content::Operation::create("sh", {cos::Object::name("S")}), output);
  // The mark's first corner (110, 120) maps back to (5, 10).
  const auto& move = output.ops[6];
  ASSERT_EQ(move.op, "m");
  EXPECT_EQ(move.operands[0], cos::Object::integer(5));
  EXPECT_EQ(move.operands[1], cos::Object::integer(10));
}

}  // namespace
}  // namespace vexa::redact

namespace vexa::redact {
namespace {

TEST(InterpTextTest, MissingGlyphsReachingAMarkStayWhenMostlyOutside) {
  // A composite font without a program or /ToUnicode: its glyphs show no
  // text and are judged by their boxes, 10 points wide (the default width)
  // from 697.5 to 709 (0.25 em below the baseline, 0.9 em above it). A lone
  // byte, outside its two-byte codespace, shows the missing glyph; a code
  // inside it shows a glyph that may be a letter. The same font with a
  // /ToUnicode map that maps the lone byte 0x23 too.
  struct Case {
    const char* name;
    const char* font;
    const char* shown;
    std::vector<Rect> marks;
    std::uint64_t removed;
  };
  const Case cases[] = {
      {"missing glyph, a third under the mark", "T1", "<23>", {{95, 705, 115, 720}}, 0},
      {"missing glyph, three quarters under the mark", "T1", "<23>", {{95, 690, 115, 706}}, 1},
      {"missing glyph, wholly under the mark", "T1", "<23>", {{95, 690, 115, 720}}, 1},
      // Each mark holds half of it, the two together all of it.
      {"missing glyph, half under each of two marks",
       "T1",
       "<23>",
       {{95, 690, 105, 720}, {105, 690, 115, 720}},
       1},
      {"glyph without text, a third under the mark", "T1", "<0001>", {{95, 705, 115, 720}}, 1},
      {"lone byte with text, a third under the mark", "T2", "<23>", {{95, 705, 115, 720}}, 1},
  };
  for (const auto& c : cases) {
    Scene scene;
    const auto make_font = [&](bool mapped) {
      cos::Dictionary cid;
      cid.set("Type", cos::Object::name("Font"));
      cid.set("Subtype", cos::Object::name("CIDFontType2"));
      cid.set("BaseFont", cos::Object::name("Some"));
      cos::Dictionary font;
      font.set("Type", cos::Object::name("Font"));
      font.set("Subtype", cos::Object::name("Type0"));
      font.set("BaseFont", cos::Object::name("Some"));
      font.set("Encoding", cos::Object::name("Identity-H"));
      cos::Array descendants;
      descendants.push_back(cos::Object::reference(scene.document.add_dictionary(std::move(cid))));
      font.set("DescendantFonts", cos::Object::array(std::move(descendants)));
      if (mapped) {
        const std::string map =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "2 begincodespacerange <00> <FF> <0000> <FFFF> endcodespacerange\n"
            "1 beginbfchar <23> <0041> endbfchar endcmap end end";
        const auto id = scene.document.add_object(
            cos::Object::stream(cos::Stream::create(cos::Dictionary{}, testing_support::bytes_of(map))));
        font.set("ToUnicode", cos::Object::reference(id));
      }
      return font;
    };
    scene.add_font("T1", make_font(false));
    scene.add_font("T2", make_font(true));
    auto context = scene.context(c.marks);
    scene.run(context, {fmt::format("BT /{} 10 Tf 100 700 Td {} Tj ET", c.font, c.shown)});
    EXPECT_EQ(scene.stats.glyphs_removed, c.removed) << c.name;
  }
}

}  // namespace
}  // namespace vexa::redact
