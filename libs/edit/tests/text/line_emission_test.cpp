// Showing a line in the font of the text it replaces, and the font size in
// force where new text goes.
#include "edit/text/line_emission.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// The dictionary has a WinAnsi encoding and no /Widths, so a blank has a code and no width list
// says its glyph is absent. That makes it the control case: "a b" goes out whole in one Tj, while
// the two fonts below split at the blank.
fonts::PdfFont helvetica() {
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(
      doc, objects::parse_dict(
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// A composite font whose ToUnicode maps 0001 to a and 0002 to b: it has no
// code for the blank.
fonts::PdfFont without_blank() {
  // Not const, unlike in the other two helpers, because the ToUnicode stream has to be added to
  // the document as an object of its own.
  cos::Document doc = objects::document({});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0061> <0002> <0062> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // Object 5 must exist before load_font runs, since the font dictionary reaches it through
  // "/ToUnicode 5 0 R". Without that map neither a nor b would be known to have a code.
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sub /Encoding /Identity-H "
                          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sub "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] "
                          "/ToUnicode 5 0 R >>"));
}

// A subset of a simple font that lists widths for a and b only: its
// encoding has a code for the blank, but the subset holds no glyph for it.
fonts::PdfFont subset_without_blank() {
  // /FirstChar 97 and /LastChar 98 cover just a and b, while the blank is code 32 in WinAnsi and
  // so falls outside the listed widths. This is what separates "has a code" from "can be drawn".
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sub /Encoding /WinAnsiEncoding "
                          "/FirstChar 97 /LastChar 98 /Widths [500 500] >>"));
}

// A font that can't show the blank gets its text split there: the part before each blank goes into
// a TJ that ends with the displacement, and the last part into a plain Tj. In "a  b" the middle
// part is empty, so its TJ holds the number alone, and a leading blank gives the same form.
TEST(LineEmission, ShowsTextInTheSourceFont) {
  const fonts::PdfFont whole = helvetica();
  const fonts::PdfFont gaps = without_blank();
  const fonts::PdfFont subset = subset_without_blank();
  const struct {
    const char* label;
    // Each row refers to one of the three local fonts, so these are declared ahead of the table
    // and outlive it.
    const fonts::PdfFont& font;
    std::string text;
    double size;
    std::vector<std::string> ops;
    std::string error;
    // Kept last with a default so that a row can leave it out; only the tight spacing row passes
    // its own value, -2.
    double char_spacing = 1;
  } cases[] = {
      {"font encodes the whole text", whole, "a b", 10, {"(a b) Tj"}, ""},
      // -1000 x (0.25 + (1 + 0.5) / 10) = -400
      {"blank shown as a displacement", gaps, "a b", 10, {"[<0001> -400] TJ", "<0002> Tj"}, ""},
      {"two blanks give an empty word", gaps, "a  b", 10, {"[<0001> -400] TJ", "[-400] TJ", "<0002> Tj"}, ""},
      {"leading blank", gaps, " a", 10, {"[-400] TJ", "<0001> Tj"}, ""},
      {"a blank code the subset draws nothing for", subset, "a b", 10, {"[(a) -400] TJ", "(b) Tj"}, ""},
      // -1000 x (0.25 + (-2 + 0.5) / 10) = -100, less than the character
      // spacing after "a" takes back: the move leaves a quarter em after it,
      // 2.5 + 2 = 4.5.
      {"tight character spacing", subset, "a b", 10, {"[(a) -450] TJ", "(b) Tj"}, "", -2},
      {"size 0 gives no finite displacement",
       gaps,
       "a b",
       0,
       {},
       "the source font's space advance is invalid"},
      {"a word without codes", gaps, "a c", 10, {}, "the source font cannot show the replacement text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixed arguments are the blank's advance of 0.25 em and the word spacing of 0.5. Both
    // enter every expected displacement, so changing either means working out the -400 and -450
    // above again.
    const auto shown = text::show_in_source_font(c.font, c.text, c.size, 0.25, c.char_spacing, 0.5);
    if (c.error.empty()) {
      // The result is dereferenced on the next line, so a missing value has to end the test here.
      // ASSERT leaves the whole test function, so the remaining rows don't run after such a
      // failure.
      ASSERT_TRUE(shown.has_value()) << shown.error().fmt();
      EXPECT_EQ(written(*shown), c.ops);
    } else {
      ASSERT_FALSE(shown.has_value());
      EXPECT_EQ(shown.error().fmt(), c.error);
    }
  }
}

// The search runs backwards from just before the index and stops at the nearest Tf, usable or not.
// Index 6 follows "/F3 Tf", which has no size, and the answer is empty instead of the 9.5 set
// earlier.
TEST(LineEmission, FindsTheFontSizeInForce) {
  // Parsed positions: 0 is BT, 1, 3, 5 and 7 are the Tf operations, 2, 4, 6 and 8 the Tj
  // operations, and 9 is ET. The indices in the table depend on this order.
  const auto ops =
      content::parse(cos::as_bytes(std::string_view(
                         "BT /F1 12 Tf (a) Tj /F2 9.5 Tf (b) Tj /F3 Tf (c) Tj /F4 /big Tf (d) Tj ET")))
          .operations;
  const struct {
    std::size_t index;
    std::optional<double> size;
  } cases[] = {
      {0, std::nullopt},                                          // nothing before the first operation
      {1, std::nullopt},   {2, 12}, {4, 9.5}, {6, std::nullopt},  // the nearest Tf has no size
      {8, std::nullopt},  // the nearest Tf has a size that is not a number
      {100, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Index 100 lies past the ten operations, so the count cuts it down and the nearest Tf is the
    // one with /big. With count 2 and index 5, below, position 1 is found and gives 12; the index
    // alone would reach position 3 and give 9.5.
    EXPECT_EQ(text::rewrite::font_size_before(ops, ops.size(), c.index), c.size);
  }
  // The count bounds the search like the index does.
  EXPECT_EQ(text::rewrite::font_size_before(ops, 2, 5), 12);
}

namespace rewrite = text::rewrite;

// Courier at size 10: every character is 6 units wide.
rewrite::LineLayout mixed_font_layout() {
  rewrite::LineLayout layout;
  layout.measure.family = 2;
  layout.measure.font_size = 10;
  layout.font_size = 10;
  // Each further line moves down by this amount, which gives the -12 in the Td operations and
  // takes underline_y from -1.2 to -13.2.
  layout.leading = 12;
  layout.box_width = 100;
  // The width a justified line is stretched to. "a b" is 18 wide with one blank, so its word
  // spacing is 100 - 18 = 82. One case below lowers this value alone to 34.
  layout.justify_width = 100;
  layout.encoder.emplace([](std::string_view text) -> EncodedText {
    // "x" is shown in a second font, "z" cannot be shown at all.
    if (text.find('z') != std::string_view::npos) return std::nullopt;
    // Stays empty for empty text. That is a successful result with no segments, unlike the nullopt
    // for "z", and is why an empty line is placed but writes no operation.
    std::vector<text::EncodedSegment> out;
    for (const char c : text) {
      const std::string font = c == 'x' ? "F2" : "F1";
      // A new segment starts only where the font changes, so "axxb" becomes a in F1, xx in F2 and
      // b in F1. The empty() test has to come first, because back() needs an element.
      if (out.empty() || out.back().font != font) out.push_back({font, {}});
      out.back().bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
  });
  return layout;
}

// A line that begins a new row, after a line feed or at the very start. Its count of 0 is not
// written anywhere, as the SVHard mark has no /N.
rewrite::LayoutLine hard(std::string text) { return {std::move(text), false, 0}; }
// A line that continues the row above after a wrap. The count comes out as /N in the SVSoft mark
// in front of the line.
rewrite::LayoutLine soft(std::string text, std::uint64_t count = 1) { return {std::move(text), true, count}; }

// What one run of the emitter leaves behind. An empty error means that the emitter reported none.
struct Emitted {
  std::vector<std::string> ops;
  std::vector<rewrite::LinePlacement> placements;
  std::string error;
};

Emitted emit_lines(const std::vector<rewrite::LayoutLine>& lines, const rewrite::LineLayout& layout) {
  std::vector<content::Operation> ops;
  // "F1" is the font already in force, so a line starting in F1 needs no Tf. The emitter writes
  // into ops while next() is called, so ops is read only after the loop.
  rewrite::LineEmitter emitter(lines, layout, "F1", ops);
  Emitted out;
  while (auto placed = emitter.next()) out.placements.push_back(*placed);
  // next() ends the loop both after the last line and at a failure, so error() is asked afterwards
  // to tell the two apart. Placements made before a failure are kept.
  if (emitter.error()) out.error = emitter.error()->fmt();
  out.ops = written(ops);
  return out;
}

// Alignment belongs to a row, meaning a hard line and the soft lines after it. Td moves are
// relative to the line before while placements are absolute: after a start at 44, the return to 0
// is written "-44 -12 Td". A changed word spacing is written after the move and before the text,
// and is set back to 0 for the last line.
TEST(LineEmission, PlacesAndShowsLines) {
  // Builds a fresh layout for each row of the table, so a change made for one case can't reach
  // another.
  const auto with = [](auto change) {
    rewrite::LineLayout layout = mixed_font_layout();
    change(layout);
    return layout;
  };
  const auto plain = [](rewrite::LineLayout&) {};
  const auto justify = [](rewrite::LineLayout& l) { l.default_alignment = rewrite::kAlignJustify; };
  const struct {
    const char* label;
    std::vector<rewrite::LayoutLine> lines;
    rewrite::LineLayout layout;
    std::vector<std::string> ops;
    // Each entry is start x, end x and underline y. Trailing blanks don't count towards the end: "
    // ab " ends at 18, not 24.
    std::vector<rewrite::LinePlacement> placements;
  } cases[] = {
      {"the first line has no mark, move or word spacing",
       {hard("ab")},
       with(plain),
       {"(ab) Tj"},
       {{0, 12, -1.2}}},
      {"a line after a wrap",
       {hard("ab"), soft("cd", 1)},
       with(plain),
       {"(ab) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "(cd) Tj"},
       {{0, 12, -1.2}, {0, 12, -13.2}}},
      {"a line after a line feed",
       {hard("ab"), hard("cd")},
       with(plain),
       {"(ab) Tj", "/SVHard BMC", "EMC", "0 -12 Td", "(cd) Tj"},
       {{0, 12, -1.2}, {0, 12, -13.2}}},
      {"centred first row, then the default past the list's end",
       {hard("ab"), hard("cd")},
       with([](rewrite::LineLayout& l) { l.alignments = {rewrite::kAlignCenter}; }),
       {"44 0 Td", "(ab) Tj", "/SVHard BMC", "EMC", "-44 -12 Td", "(cd) Tj"},
       {{44, 56, -1.2}, {0, 12, -13.2}}},
      {"a wrapped line keeps its row's alignment",
       {hard("ab"), soft("cd")},
       with([](rewrite::LineLayout& l) { l.alignments = {rewrite::kAlignRight}; }),
       {"88 0 Td", "(ab) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "(cd) Tj"},
       {{88, 100, -1.2}, {88, 100, -13.2}}},
      {"a row entry of 0xFF uses the default",
       {hard("ab")},
       with([](rewrite::LineLayout& l) {
         l.alignments = {rewrite::kAlignDefault};
         l.default_alignment = rewrite::kAlignRight;
       }),
       {"88 0 Td", "(ab) Tj"},
       {{88, 100, -1.2}}},
      {"trailing blanks take no room at the right",
       {hard("ab  ")},
       with([](rewrite::LineLayout& l) { l.default_alignment = rewrite::kAlignRight; }),
       {"88 0 Td", "(ab  ) Tj"},
       {{88, 100, -1.2}}},
      {"a right edge narrower than the line gives a negative start",
       {hard("ab")},
       with([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignRight;
         // The edge at 10 takes the place of the 100 wide box: 10 - 12 = -2. The start is not
         // clamped to 0.
         l.use_right_edge = true;
         l.right_edge = 10;
       }),
       {"-2 0 Td", "(ab) Tj"},
       {{-2, 10, -1.2}}},
      {"a justified paragraph sets its last line left",
       {hard("a b"), soft("c d")},
       with(justify),
       {"82 Tw", "(a b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "0 Tw", "(c d) Tj"},
       {{0, 100, -1.2}, {0, 18, -13.2}}},
      {"a right-to-left justified paragraph sets its last line flush right",
       {hard("a b"), soft("c d")},
       with([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignJustify;
         // Affects only the last line here: it starts at 100 - 18 = 82, while the stretched first
         // line still fills 0 to 100.
         l.rtl = true;
       }),
       {"82 Tw", "(a b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "82 -12 Td", "0 Tw", "(c d) Tj"},
       {{0, 100, -1.2}, {82, 100, -13.2}}},
      {"a line without inner blanks is never justified",
       {hard(" ab "), soft("cd")},
       with(justify),
       {"( ab ) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "(cd) Tj"},
       {{0, 18, -1.2}, {0, 12, -13.2}}},
      {"without Tw the extra spacing follows each blank",
       {hard("a b c"), soft("d", 3)},
       with([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignJustify;
         // "a b c" is 30 wide with two blanks, so each gets (34 - 30) / 2 = 2, written as -1000 x
         // 2 / 10 = -200. As no Tw was set, the last line needs no "0 Tw".
         l.justify_width = 34;
         l.tw_applies = false;
       }),
       {"(a ) Tj", "[-200] TJ", "(b ) Tj", "[-200] TJ", "(c) Tj", "/SVSoft <</N 3>> BDC", "EMC", "0 -12 Td",
        "(d) Tj"},
       {{0, 34, -1.2}, {0, 6, -13.2}}},
      {"a font is selected only when it changes",
       {hard("axxb"), soft("xa")},
       with(plain),
       {"(a) Tj", "/F2 10 Tf", "(xx) Tj", "/F1 10 Tf", "(b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td",
        "/F2 10 Tf", "(x) Tj", "/F1 10 Tf", "(a) Tj"},
       {{0, 24, -1.2}, {0, 12, -13.2}}},
      {"an empty line shows what the encoder makes of it", {hard("")}, with(plain), {}, {{0, 0, -1.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Emitted emitted = emit_lines(c.lines, c.layout);
    EXPECT_EQ(emitted.error, "");
    EXPECT_EQ(emitted.ops, c.ops);
    EXPECT_EQ(emitted.placements, c.placements);
  }
}

// Each scale has its own place in the formulas: the word spacing divides
// the missing width by the width scale and the horizontal scale, the start
// offset divides the room left by the offset scale, and the end divides the
// natural width by the width scale. With horizontal 0.8, width 1.6 and
// offset 0.5 (no two of which cancel) a mix-up moves every number below.
TEST(LineEmission, EachScaleTakesItsOwnPartInThePlacement) {
  // The scales are set before the change runs, so a case can build on them. The parameter is a
  // std::function because the callers pass closures of different types.
  const auto scaled = [](std::function<void(rewrite::LineLayout&)> change) {
    rewrite::LineLayout layout = mixed_font_layout();
    layout.horizontal_scale = 0.8;
    layout.width_scale = 1.6;
    layout.offset_scale = 0.5;
    change(layout);
    return layout;
  };
  // The closure captures a by value, since it is called after align has returned and the parameter
  // is gone.
  const auto align = [](std::uint8_t a) { return [a](rewrite::LineLayout& l) { l.default_alignment = a; }; };
  const struct {
    const char* label;
    std::vector<rewrite::LayoutLine> lines;
    rewrite::LineLayout layout;
    std::vector<std::string> ops;
    std::vector<rewrite::LinePlacement> placements;
  } cases[] = {
      // "ab" is 12 wide: end 12 / 1.6 = 7.5.
      {"left", {hard("ab")}, scaled(align(rewrite::kAlignLeft)), {"(ab) Tj"}, {{0, 7.5, -1.2}}},
      // Start (100 - 12) / 0.5 = 176, end 176 + 7.5.
      {"right",
       {hard("ab")},
       scaled(align(rewrite::kAlignRight)),
       {"176 0 Td", "(ab) Tj"},
       {{176, 183.5, -1.2}}},
      {"centre",
       {hard("ab")},
       scaled(align(rewrite::kAlignCenter)),
       {"88 0 Td", "(ab) Tj"},
       {{88, 95.5, -1.2}}},
      // Start (10 - 12) / 0.5 = -4.
      {"right edge",
       {hard("ab")},
       scaled([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignRight;
         l.use_right_edge = true;
         // The end follows from the start and the scaled width, -4 + 7.5 = 3.5, so with unequal
         // scales a right aligned line no longer ends at the edge itself.
         l.right_edge = 10;
       }),
       {"-4 0 Td", "(ab) Tj"},
       {{-4, 3.5, -1.2}}},
      // Word spacing (100 - 18) / 1.6 / 0.8 = 64.0625; the justified line
      // ends at (18 + 64.0625 x 0.8 x 1.6) / 1.6 = 62.5, the last line at
      // 18 / 1.6 = 11.25.
      {"justified",
       {hard("a b"), soft("c d")},
       scaled(align(rewrite::kAlignJustify)),
       {"64.0625 Tw", "(a b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "0 Tw", "(c d) Tj"},
       {{0, 62.5, -1.2}, {0, 11.25, -13.2}}},
      // The last line starts (100 - 18) / 0.5 = 164 in.
      {"justified right to left",
       {hard("a b"), soft("c d")},
       scaled([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignJustify;
         l.rtl = true;
       }),
       {"64.0625 Tw", "(a b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "164 -12 Td", "0 Tw", "(c d) Tj"},
       {{0, 62.5, -1.2}, {164, 175.25, -13.2}}},
      // The same spacing after the blank: -1000 x 64.0625 / 10.
      {"justified without Tw",
       {hard("a b"), soft("c d")},
       scaled([](rewrite::LineLayout& l) {
         l.default_alignment = rewrite::kAlignJustify;
         // Only the way of writing the spacing changes. The line still ends at 62.5, as with Tw.
         l.tw_applies = false;
       }),
       {"(a ) Tj", "[-6406.25] TJ", "(b) Tj", "/SVSoft <</N 1>> BDC", "EMC", "0 -12 Td", "(c d) Tj"},
       {{0, 62.5, -1.2}, {0, 11.25, -13.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Emitted emitted = emit_lines(c.lines, c.layout);
    EXPECT_EQ(emitted.error, "");
    EXPECT_EQ(emitted.ops, c.ops);
    // The loop below indexes both lists by the expected size, so a shorter result has to stop the
    // test before that.
    ASSERT_EQ(emitted.placements.size(), c.placements.size());
    for (std::size_t i = 0; i < c.placements.size(); ++i) {
      SCOPED_TRACE(i);
      // The scales 0.8 and 1.6 have no exact binary form, so positions are compared within a
      // tolerance here, not with == as in the test above.
      EXPECT_NEAR(emitted.placements[i].start_x, c.placements[i].start_x, 1e-9);
      EXPECT_NEAR(emitted.placements[i].end_x, c.placements[i].end_x, 1e-9);
      EXPECT_NEAR(emitted.placements[i].underline_y, c.placements[i].underline_y, 1e-9);
    }
  }
}

TEST(LineEmission, StopsAtTheFirstLineThatCannotBeShown) {
  rewrite::LineLayout layout = mixed_font_layout();
  // The "z" makes the encoder refuse the whole second line. The first line keeps its placement and
  // "cd" is never tried, which leaves one placement.
  Emitted emitted = emit_lines({hard("ab"), hard("a z"), hard("cd")}, layout);
  EXPECT_EQ(emitted.error, "\"a z\" can't be shown");
  EXPECT_EQ(emitted.placements.size(), 1u);

  // Without a source font or an encoder nothing can be shown.
  layout.encoder.reset();
  emitted = emit_lines({hard("ab")}, layout);
  EXPECT_EQ(emitted.error, "\"ab\" can't be shown");
}

TEST(LineEmission, ShowsLinesInTheSourceFont) {
  rewrite::LineLayout layout = mixed_font_layout();
  layout.encoder.reset();
  // Takes over from the encoder reset above. Measuring still uses the Courier widths, so "a b"
  // remains 18 wide and gets the same 82 of word spacing.
  layout.source_font = std::make_shared<const fonts::PdfFont>(without_blank());
  // In em, as in the first test. Tw acts on a shown blank code and this font has none, so the
  // displacement itself must carry the word spacing. On the last line Tw is 0 and -1000 x 0.25 =
  // -250 remains.
  layout.space_advance = 0.25;
  layout.default_alignment = rewrite::kAlignJustify;
  // The word spacing a justified line gets widens its blank displacement:
  // -1000 x (0.25 + 82 / 10) = -8450.
  Emitted emitted = emit_lines({hard("a b"), soft("b a")}, layout);
  EXPECT_EQ(emitted.error, "");
  EXPECT_EQ(emitted.ops,
            (std::vector<std::string>{"82 Tw", "[<0001> -8450] TJ", "<0002> Tj", "/SVSoft <</N 1>> BDC",
                                      "EMC", "0 -12 Td", "0 Tw", "[<0002> -250] TJ", "<0001> Tj"}));
  // An empty line still shows its empty text.
  emitted = emit_lines({hard("")}, layout);
  // Differs from the encoder path, where an empty line writes no operation at all.
  EXPECT_EQ(emitted.ops, (std::vector<std::string>{"() Tj"}));
  emitted = emit_lines({hard("a c")}, layout);
  // The source font's own message comes through here, not the "can't be shown" text used when an
  // encoder refuses a line or there is neither encoder nor font.
  EXPECT_EQ(emitted.error, "the source font cannot show the replacement text");
}

}  // namespace
}  // namespace vexa::edit
