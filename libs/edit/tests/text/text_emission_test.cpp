// The unit of operations that draws new text: its number form, text state
// and the graphics state it re-creates.
#include "edit/text/text_emission.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// The operations of a content text, with the byte ranges they were read from.
std::vector<content::Operation> parsed(std::string_view text) {
  return content::parse(cos::as_bytes(text)).operations;
}

// The kind is checked beside the written text, because a whole value does not always become an
// integer: 3.0 does, while 1e15 stays a real and is written with a trailing point. The value
// -0.03125 is exact in binary, so it is a true tie at the fourth decimal and shows the rounding
// direction.
TEST(TextEmission, WritesNumbersAsWholeOrFourDecimals) {
  const struct {
    double value;
    bool integer;
    std::string text;
  } cases[] = {
      {3.0, true, "3"},
      {-7, true, "-7"},
      {2.5, false, "2.5"},
      {0.123456, false, "0.1235"},
      {100.123456, false, "100.1235"},
      {-0.03125, false, "-0.0313"} /* half away from zero */,
      {1e15, false, "1000000000000000."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const cos::Object operand = text::number_operand(c.value);
    EXPECT_EQ(operand.kind() == cos::Kind::Integer, c.integer);
    EXPECT_EQ(objects::written(operand), c.text);
  }
}

// The scale is held as a fraction and written as a percentage, so 0.9 becomes "90 Tz" and the
// default 1 becomes "100 Tz". The fill colour operations follow the numeric state, in the order
// they were recorded.
TEST(TextEmission, WritesTheWholeTextState) {
  StateSnapshot with_font;
  with_font.font = "F1";
  with_font.font_size = 12;
  with_font.char_spacing = 0.5;
  with_font.word_spacing = 1.25;
  with_font.horizontal_scale = 0.9;
  with_font.leading = 14;
  with_font.rise = -2;
  with_font.fill_color = parsed("/Cs1 cs 0.5 scn");
  EXPECT_EQ(written(text::apply_text_state(with_font)),
            (std::vector<std::string>{"/F1 12 Tf", "0.5 Tc", "1.25 Tw", "90 Tz", "14 TL", "-2 Ts", "/Cs1 cs",
                                      "0.5 scn"}));
  // Defaults are written too; no "Tf" without a font.
  EXPECT_EQ(written(text::apply_text_state(StateSnapshot{})),
            (std::vector<std::string>{"0 Tc", "0 Tw", "100 Tz", "0 TL", "0 Ts"}));
}

// Each case gives the state wanted, the state in force and the CTM in force, and expects only the
// operations that lead from the second to the first. Source render modes 3 and 7 count as plain
// fill: from a default state they write nothing, whereas mode 3 in force is undone with "0 Tr".
TEST(TextEmission, BringsTheGraphicsStateToTheSource) {
  // Starts from a default snapshot, so a case names only the fields that matter to it.
  const auto with = [](auto change) {
    StateSnapshot s;
    change(s);
    return s;
  };
  const auto none = [](StateSnapshot&) {};
  // The second member is the CTM recorded with the entry; without one the name is written with no
  // "cm" around it.
  const ExtGStateUse plain{"GS1", std::nullopt};
  const struct {
    const char* label;
    StateSnapshot source;
    StateSnapshot current;
    content::Matrix ctm;
    std::vector<std::string> ops;
  } cases[] = {
      {"identical states need nothing",
       with([](StateSnapshot& s) {
         s.line_width = 2;
         s.stroke_color = parsed("1 0 0 RG");
         s.render_mode = 1;
         s.ext_g_states = {{"GS1", std::nullopt}};
       }),
       with([](StateSnapshot& s) {
         s.line_width = 2;
         // The same operation read from elsewhere in the content.
         s.stroke_color = parsed("  1 0 0 RG");
         s.render_mode = 1;
         s.ext_g_states = {{"GS1", std::nullopt}};
       }),
       kIdentityMatrix,
       {}},
      {"no stroke colour in the source resets it to black",
       with(none),
       with([](StateSnapshot& s) { s.stroke_color = parsed("1 0 0 RG"); }),
       kIdentityMatrix,
       {"0 G"}},
      {"the source stroke colour is copied",
       with([](StateSnapshot& s) { s.stroke_color = parsed("/P0 CS /Pat SCN"); }),
       with(none),
       kIdentityMatrix,
       {"/P0 CS", "/Pat SCN"}},
      {"an absent width is 1", with([](StateSnapshot& s) { s.line_width = 1; }), with(none), kIdentityMatrix, {}},
      {"a different width",
       with([](StateSnapshot& s) { s.line_width = 0.5; }),
       with(none),
       kIdentityMatrix,
       {"0.5 w"}},
      {"an ExtGState beyond the shared ones, then the width it may have changed",
       with([&](StateSnapshot& s) {
         // GS1 is common to both lists and is not repeated. The width is written although both
         // snapshots hold the default, because applying GS2 may have changed it.
         s.ext_g_states = {plain, {"GS2", std::nullopt}};
       }),
       with([&](StateSnapshot& s) { s.ext_g_states = {plain}; }),
       kIdentityMatrix,
       {"/GS2 gs", "1 w"}},
      {"entries after the first difference are all written",
       with([&](StateSnapshot& s) {
         // The lists part at the first entry, so the shared part is empty and GS1 is written
         // again, although the current state has it too: A, applied after it, could have
         // overridden it.
         s.ext_g_states = {{"A", std::nullopt}, plain};
       }),
       with([&](StateSnapshot& s) {
         s.ext_g_states = {{"B", std::nullopt}, plain};
       }),
       kIdentityMatrix,
       {"/A gs", "/GS1 gs", "1 w"}},
      {"a soft mask is applied under the CTM it was recorded with",
       with([](StateSnapshot& s) {
         // The first "cm" is the recorded matrix times the inverse of the one in force. For a
         // recorded identity under a translation by (10, 20) that is a translation by (-10, -20),
         // and its inverse afterwards restores the CTM for what follows.
         s.ext_g_states = {{"SM", content::Matrix{1, 0, 0, 1, 0, 0}}};
       }),
       with(none),
       content::Matrix{1, 0, 0, 1, 10, 20},
       {"1 0 0 1 -10 -20 cm", "/SM gs", "1 0 0 1 10 20 cm", "1 w"}},
      {"a scaled soft-mask CTM",
       with([](StateSnapshot& s) {
         // Here the CTM in force is the identity, so the first "cm" is the recorded scale 2 itself
         // and the second its inverse, 0.5.
         s.ext_g_states = {{"SM", content::Matrix{2, 0, 0, 2, 0, 0}}};
       }),
       with(none),
       kIdentityMatrix,
       {"2 0 0 2 0 0 cm", "/SM gs", "0.5 0 0 0.5 0 0 cm", "1 w"}},
      {"a recorded CTM equal to the CTM in force",
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", content::Matrix{2, 0, 0, 2, 0, 0}}};
       }),
       with(none),
       content::Matrix{2, 0, 0, 2, 0, 0},
       {"/SM gs", "1 w"}},
      {"a singular recorded CTM",
       with([](StateSnapshot& s) {
         // A zero matrix has no inverse, so no second "cm" could restore the CTM; the entry is
         // written without either.
         s.ext_g_states = {{"SM", content::Matrix{0, 0, 0, 0, 0, 0}}};
       }),
       with(none),
       kIdentityMatrix,
       {"/SM gs", "1 w"}},
      {"a singular CTM in force",
       with([](StateSnapshot& s) {
         // The recorded matrix is usable this time, but reaching it needs the inverse of the CTM
         // in force, which does not exist.
         s.ext_g_states = {{"SM", content::Matrix{1, 0, 0, 1, 0, 0}}};
       }),
       with(none),
       content::Matrix{0, 0, 0, 0, 0, 0},
       {"/SM gs", "1 w"}},
      {"a recorded CTM makes otherwise equal entries differ",
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", kIdentityMatrix}};
       }),
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", std::nullopt}};
       }),
       kIdentityMatrix,
       {"/SM gs", "1 w"}},
      {"a NaN in a recorded CTM makes entries differ",
       with([](StateSnapshot& s) {
         // Both sides hold the same values, yet NaN is unequal to itself, so the entry is not
         // taken as shared. It is applied again, with no "cm" built from the NaN.
         s.ext_g_states = {{"SM", content::Matrix{kNaN, 0, 0, 1, 0, 0}}};
       }),
       with([](StateSnapshot& s) {
         s.ext_g_states = {{"SM", content::Matrix{kNaN, 0, 0, 1, 0, 0}}};
       }),
       kIdentityMatrix,
       {"/SM gs", "1 w"}},
      {"a stroke render mode",
       with([](StateSnapshot& s) { s.render_mode = 1; }),
       with(none),
       kIdentityMatrix,
       {"1 Tr"}},
      {"back to fill from invisible",
       with(none),
       with([](StateSnapshot& s) { s.render_mode = 3; }),
       kIdentityMatrix,
       {"0 Tr"}},
      {"an invisible source mode is not carried over",
       with([](StateSnapshot& s) { s.render_mode = 3; }),
       with(none),
       kIdentityMatrix,
       {}},
      {"a clipping source mode is not carried over",
       with([](StateSnapshot& s) { s.render_mode = 7; }),
       with(none),
       kIdentityMatrix,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(written(text::sync_graphics_state(c.source, c.current, c.ctm)), c.ops);
  }
}

namespace rewrite = text::rewrite;

// Courier at size 12 (7.2 units a character), shown in the unit's font.
rewrite::LineLayout courier_layout() {
  rewrite::LineLayout layout;
  layout.measure.family = 2;
  layout.measure.font_size = 12;
  layout.font_size = 12;
  layout.leading = 14;
  layout.box_width = 100;
  // Any text containing "z" is refused, which gives the error test a line that cannot be encoded;
  // other text becomes a single piece in F9.
  layout.encoder.emplace([](std::string_view text) -> EncodedText {
    if (text.find('z') != std::string_view::npos) return std::nullopt;
    return std::vector{encode_with_win_ansi_font("F9", text)};
  });
  return layout;
}

struct EmittedParagraph {
  TextBlock block;
  std::vector<PageTextRun> runs;
  TextEditRequest request;
  PageTextRun reference;

  // The same state serves as the source and as the insertion point, so nothing needs synchronising
  // until a test changes one of the two.
  rewrite::TextPlacement placement(const StateSnapshot& source) const {
    return {.shift = std::nullopt,
            .source_state = source,
            .block = block,
            .page_runs = runs,
            .request = request,
            .reference_run = reference,
            .insertion_state = source,
            .text_matrix = {1, 0, 0, 1, 72.5, 700},
            .font_size = 12,
            .underline = false};
  }
};

EmittedParagraph visible_paragraph() {
  EmittedParagraph p;
  p.block.invisible = false;
  // This is the index of the single entry in the run list below.
  p.block.lines = {0};
  PageTextRun run;
  run.bbox = {10, 20, 50, 30};
  p.runs = {run};
  return p;
}

// The font F1, size 9 and word spacing 3 all differ from what the unit should write (F9, 12 and
// 0), so a value copied from the source by mistake would show in the expected operations.
StateSnapshot black_text() {
  StateSnapshot s;
  s.font = "F1";
  s.font_size = 9;
  s.word_spacing = 3;
  s.fill_color = parsed("0 g");
  return s;
}

// A failure becomes a one-element list starting with "error: ", so tests compare successes and
// failures in the same way.
std::vector<std::string> emitted(const rewrite::TextPlacement& placement, const rewrite::LineLayout& layout,
                                 const std::vector<rewrite::LayoutLine>& lines) {
  const auto ops = rewrite::emit_paragraph_text(placement, layout, lines, "F9");
  if (!ops) return {"error: " + ops.error().fmt()};
  return written(*ops);
}

TEST(TextEmission, DrawsAPlainParagraph) {
  const EmittedParagraph p = visible_paragraph();
  // The word spacing is reset and the size replaced; the unit's own state
  // matches the insertion point, so nothing is synchronised.
  EXPECT_EQ(emitted(p.placement(black_text()), courier_layout(), {{"ab", false, 0}}),
            (std::vector<std::string>{"q", "BT", "/F9 12 Tf", "0 Tc", "0 Tw", "100 Tz", "0 TL", "0 Ts", "0 g",
                                      "1 0 0 1 72.5 700 Tm", "(ab) Tj", "ET", "Q"}));
}

TEST(TextEmission, DrawsACoveredMovedUnderlinedParagraph) {
  EmittedParagraph p = visible_paragraph();
  p.block.invisible = true;
  p.request.cover_color = std::array{1.0, 1.0, 1.0};
  // Replaces the source's "0 g" for the glyphs and also supplies the stroke colour of the
  // underline.
  p.request.color = std::array{0.2, 0.4, 0.6};
  // The cover is the run's box taken back through this matrix: x from (10 - 10) / 2 = 0 to (50 -
  // 10) / 2 = 20, y from (20 - 10) / 2 = 5 to (30 - 10) / 2 = 10. Half a unit on each side then
  // gives -0.5 4.5 to 20.5 10.5.
  p.reference.ctm = {2, 0, 0, 2, 10, 10};
  StateSnapshot source = black_text();
  // The insertion point takes this mode from the source as well, so the unit has to write "0 Tr"
  // for the new text to be visible.
  source.render_mode = 3;
  // Recorded where the moved text's CTM will be: 2 0 0 2 (10 + 2·5) (10 − 2·3).
  source.ext_g_states = {{"SM", content::Matrix{2, 0, 0, 2, 20, 4}}};
  rewrite::TextPlacement placement = p.placement(source);
  // With the entry gone from the insertion state only, the unit must apply SM itself. As its
  // recorded CTM equals the one after the shift, no "cm" surrounds it; this depends on the shift
  // being written first.
  placement.insertion_state.ext_g_states.clear();
  // The shift comes after the cover's closing "Q", so the cover stays over the old place while the
  // text and its underline move.
  placement.shift = std::array{5.0, -3.0};
  placement.underline = true;
  // The fifth decimal onwards must be rounded alike in the text matrix and in the underline's
  // "cm", or the two would drift apart.
  placement.text_matrix = {1, 0, 0, 1, 100.123456, 700};
  // The second line, with its flag set and the number 1, is preceded by an empty marked-content
  // pair carrying N 1, then moves down by the leading of 14. Each underline is two characters of
  // 7.2 units long, 14.4, and the second lies at -14 - 1.44 = -15.44.
  EXPECT_EQ(emitted(placement, courier_layout(), {{"ab", false, 0}, {"cd", true, 1}}),
            (std::vector<std::string>{"q",
                                      // The cover, under the reference run's CTM.
                                      "q", "1 1 1 rg", "-0.5 4.5 m", "20.5 4.5 l", "20.5 10.5 l",
                                      "-0.5 10.5 l", "h", "f", "Q", "0 Tr", "1 0 0 1 5 -3 cm", "/SM gs",
                                      "1 w", "BT", "/F9 12 Tf", "0 Tc", "0 Tw", "100 Tz", "0 TL", "0 Ts",
                                      "0.2 0.4 0.6 rg", "1 0 0 1 100.1235 700 Tm", "(ab) Tj",
                                      "/SVSoft <</N 1>> BDC", "EMC", "0 -14 Td", "(cd) Tj", "ET",
                                      // The underline, 0.06 x 12 wide, 0.12 x 12 below each baseline.
                                      "q", "1 0 0 1 100.1235 700 cm", "0.2 0.4 0.6 RG", "0.72 w", "0 -1.44 m",
                                      "14.4 -1.44 l", "0 -15.44 m", "14.4 -15.44 l", "S", "Q", "Q"}));
}

// Fill operators are turned into their stroking forms with the operands unchanged, including a
// colour space selected first; "sc" and "scn" keep their distinction as "SC" and "SCN".
TEST(TextEmission, UnderlinesInTheFillColour) {
  const EmittedParagraph p = visible_paragraph();
  const struct {
    const char* fill;
    std::vector<std::string> stroke;
  } cases[] = {
      {"/Cs1 cs 0.5 scn", {"/Cs1 CS", "0.5 SCN"}},
      {"/Cs1 cs 0.5 sc", {"/Cs1 CS", "0.5 SC"}},
      {"0 0 0 1 k", {"0 0 0 1 K"}},
      {"0.5 g", {"0.5 G"}},
      {"1 0 0 rg", {"1 0 0 RG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    StateSnapshot source = black_text();
    source.fill_color = parsed(c.fill);
    rewrite::TextPlacement placement = p.placement(source);
    placement.underline = true;
    // Without lines the frame and an underline group without strokes stay.
    const std::vector<std::string> ops = emitted(placement, courier_layout(), {});
    // Points just past the text object, where the underline group begins.
    const auto group = std::find(ops.begin(), ops.end(), "ET") + 1;
    ASSERT_LT(group + 2, ops.end());
    std::vector<std::string> expected = {"q", "1 0 0 1 72.5 700 cm"};
    expected.insert(expected.end(), c.stroke.begin(), c.stroke.end());
    // The first "Q" closes the underline group and the second the whole unit.
    expected.insert(expected.end(), {"0.72 w", "S", "Q", "Q"});
    EXPECT_EQ(std::vector<std::string>(group, ops.end()), expected);
  }
}

TEST(TextEmission, PassesOnTheCoverAndLineErrors) {
  EmittedParagraph p = visible_paragraph();
  p.block.invisible = true;
  // Only the middle component is out of range, so checking just the first one would miss it.
  p.request.cover_color = std::array{0.0, 1.5, 0.0};
  EXPECT_EQ(emitted(p.placement(black_text()), courier_layout(), {{"ab", false, 0}}),
            std::vector<std::string>{"error: the cover colour must be RGB values from 0 to 1"});
  // The paragraph stays invisible, but without a cover colour the first error no longer arises and
  // the line error comes through. The line "ab" can be encoded, yet the result is the error alone,
  // with no operations for the lines before it.
  p.request.cover_color.reset();
  EXPECT_EQ(emitted(p.placement(black_text()), courier_layout(), {{"ab", false, 0}, {"z", false, 0}}),
            std::vector<std::string>{"error: \"z\" can't be shown"});
}

}  // namespace
}  // namespace vexa::edit
