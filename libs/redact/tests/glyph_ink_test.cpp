// Which glyphs a mark takes when the font's program (or a standard font's
// metrics) gives their outlines: a glyph goes when its ink meets the mark,
// whatever its box (the font's ascent and descent) does; glyphs without
// outlines keep the box rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/program.hpp"
#include "interp_support.hpp"

namespace vexa::redact {
namespace {

using testing_support::Scene;

// Inter Regular embedded as a simple OpenType font with WinAnsiEncoding,
// its widths those of the program and its descriptor's ascent and descent
// as given (thousandths of an em): the boxes the glyphs are measured by.
cos::Dictionary embedded_inter(cos::Document& document, double ascent, double descent) {
  const auto face = fonts::builtin_face("Inter", "Regular");
  EXPECT_TRUE(face.has_value());
  if (!face) return {};
  cos::Bytes program(face->program.begin(), face->program.end());
  cos::Dictionary file;
  file.set("Subtype", cos::Object::name("OpenType"));
  const auto program_id = document.add_object(cos::Object::stream(cos::Stream::create(file, std::move(program))));
  cos::Dictionary descriptor;
  descriptor.set("Type", cos::Object::name("FontDescriptor"));
  descriptor.set("FontName", cos::Object::name("Inter-Regular"));
  descriptor.set("Flags", cos::Object::integer(32));
  descriptor.set("Ascent", cos::Object::real(ascent));
  descriptor.set("Descent", cos::Object::real(descent));
  descriptor.set("FontFile3", cos::Object::reference(program_id));
  cos::Array widths;
  for (int code = 32; code < 256; ++code) {
    // WinAnsiEncoding agrees with Latin-1 outside 0x80..0x9F.
    std::string text;
    if (code < 0x7F || code >= 0xA0) cos::append_utf8(text, static_cast<char32_t>(code));
    const double width = text.empty() ? 0 : fonts::program_text_width(face->program, text, 1000).value_or(0);
    widths.push_back(cos::Object::real(width));
  }
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name("Inter-Regular"));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  font.set("FirstChar", cos::Object::integer(32));
  font.set("LastChar", cos::Object::integer(255));
  font.set("Widths", cos::Object::array(std::move(widths)));
  font.set("FontDescriptor", cos::Object::reference(document.add_dictionary(std::move(descriptor))));
  return font;
}

// Glyphs at 10 points: the first line's baseline at 700, the next one 9
// points below it (its boxes, 0.9 em high, reach 700). Inter's lowercase
// letters reach 0.55 em above the baseline, its capitals 0.73 em, the
// acute of "É" 0.93 em (code 0xC9 of WinAnsiEncoding).
TEST(GlyphInkTest, GlyphsGoWhenTheirInkMeetsTheMark) {
  struct Case {
    const char* name;
    const char* content;
    Rect mark;
    std::uint64_t removed;
    std::vector<std::string> kept = {};  // strings the rewritten content still shows
  };
  // The fonts: F1 Helvetica (standard, no program), F2 Inter with the usual
  // boxes, F3 Inter with thin boxes, F4 Arial (no program, drawn with a
  // substitute).
  // The mark of "some" on the first line: its box, 0.25 em below the
  // baseline to 0.9 em above it.
  const Rect some{99, 697.5, 130, 709};
  const std::vector<Case> cases = {
      // The next line's boxes reach 2.5 points into the mark, its ink
      // stops a point below it: its letters stay (its space, without an
      // outline, is judged by its box and goes, which draws nothing).
      {"next line kept", "BT /F2 10 Tf 100 700 Td (some) Tj 0 -9 Td (a sma) Tj ET", some, 5,
       {"(a)", "(sma)"}},
      // A standard font without a program is measured by its metrics.
      {"next line in a standard font", "BT /F1 10 Tf 100 700 Td (some) Tj 0 -9 Td (a sma) Tj ET", some, 5,
       {"(a)", "(sma)"}},
      // A font drawn with a substitute the redaction can't know: its boxes
      // decide, as before.
      {"next line without outlines", "BT /F4 10 Tf 100 700 Td (some) Tj 0 -9 Td (a sma) Tj ET", some, 9},
      // Ink above a thin box, the mark over the ink only: the glyph goes.
      {"ink above its box", "BT /F3 10 Tf 100 700 Td (H) Tj ET", {99, 704, 110, 706}, 1},
      // The same mark over the box of a glyph whose ink stays below it.
      {"box under the mark, ink below it", "BT /F2 10 Tf 100 700 Td (a) Tj ET", {99, 706, 110, 708}, 0},
      // The accent above the cell of the usual box.
      {"accent above the box", "BT /F2 10 Tf 100 700 Td <C9> Tj ET", {99, 709.1, 110, 709.2}, 1},
      // A glyph wholly under the mark goes, and so does one of which only
      // a corner of ink is under it.
      {"under the mark", "BT /F2 10 Tf 100 700 Td (H) Tj ET", {99, 699, 110, 709}, 1},
      {"ink corner", "BT /F2 10 Tf 100 700 Td (H) Tj ET", {99, 706.8, 101.5, 708}, 1},
      // A space has no outline: its box decides.
      {"space by its box", "BT /F2 10 Tf 100 700 Td ( ) Tj ET", {99, 699, 110, 709}, 1},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.add_font("F2", embedded_inter(scene.document, 900, -250));
    scene.add_font("F3", embedded_inter(scene.document, 150, -50));
    cos::Dictionary arial;
    arial.set("Type", cos::Object::name("Font"));
    arial.set("Subtype", cos::Object::name("Type1"));
    arial.set("BaseFont", cos::Object::name("Arial"));
    scene.add_font("F4", std::move(arial));
    auto context = scene.context({c.mark});
    const auto outcome = scene.run(context, {c.content});
    EXPECT_EQ(scene.stats.glyphs_removed, c.removed) << c.name;
    const std::string written = !outcome.new_contents.empty() && outcome.new_contents[0]
                                    ? testing_support::text_of(*outcome.new_contents[0])
                                    : std::string(c.content);
    for (const auto& kept : c.kept) EXPECT_NE(written.find(kept), std::string::npos) << c.name << ": " << written;
  }
}

}  // namespace
}  // namespace vexa::redact
