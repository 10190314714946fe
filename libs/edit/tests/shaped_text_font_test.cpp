// The Type 3 fonts of shaped clusters and the text object of an added text
// box: cluster codes and fonts, glyph procedures, ToUnicode, resource names,
// line placement and justification, and failures that change nothing.
#include "edit/fonts/shaped_text_font.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/writer.hpp"
#include "edit/added/added_content.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "edit/text/complex_text.hpp"
#include "fonts/complex_script.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// The resource name under which the fixture binds the item's standard font. `names()` leaves this
// key out, so what remains in the dictionary was bound by the writer or put there by the test.
constexpr std::string_view kStandard = "SVFHelvetica";

// Looks the glyph up by running the shaper on `text` and taking the first glyph of the row, so the
// id belongs to the face that was asked for. Failed shaping and an empty row both give 0. Tests
// should call `have_faces()` first, because a 0 would otherwise go on into the clusters as if it
// were a real id.
std::uint32_t glyph_of(ShapingFace face, std::string_view text) {
  auto row = fonts::shape_row(text, face != ShapingFace::Thai, face);
  return row && !row->glyphs.empty() ? row->glyphs.front().glyph : 0;
}

// Probes one letter per script. All three faces must be present, even for a test that draws only
// Hebrew, so a build with some of the faces skips the drawing tests as a whole. The tests for
// plain lines and for error messages don't call this, since they need no outlines.
bool have_faces() {
  return fonts::builtin_glyph(ShapingFace::Hebrew, U'\u05D0') &&
         fonts::builtin_glyph(ShapingFace::Arabic, U'\u0628') &&
         fonts::builtin_glyph(ShapingFace::Thai, U'\u0E01');
}

// One glyph at (dx, dy) as a cluster.
ShapedCluster cluster(std::uint32_t glyph, std::string text, double advance = 0.5,
                      ShapingFace face = ShapingFace::Hebrew, double dx = 0, double dy = 0) {
  // Advance and offsets are fractions of the font size: with size 10 the default advance of 0.5
  // moves the next cluster 5 points. The text is taken as given and need not match the glyph,
  // which lets tests pair one glyph with many texts.
  return ShapedCluster{{ClusterGlyph{glyph, dx, dy}}, std::move(text), advance, face};
}

// `width` is stated by the test and not measured. It decides only where the line starts and how
// much space justification hands out; steps between the runs inside a line come from the font's
// own character widths.
ShapedLine plain_line(std::string text, double width, std::uint64_t paragraph = 0, bool rtl = false) {
  return ShapedLine{text, {LineRun::plain(text)}, paragraph, rtl, width};
}

// Clusters are placed left to right in vector order, whatever `rtl` says. With the box's default
// alignment the flag doesn't move the line either, so these lines start at x = 100. The default
// width of 0 is harmless there, but a justified line must be given a real one.
ShapedLine cluster_line(std::vector<ShapedCluster> clusters, std::string text = "",
                        std::uint64_t paragraph = 0, bool rtl = true, double width = 0) {
  return ShapedLine{std::move(text), {LineRun::of_clusters(std::move(clusters))}, paragraph, rtl, width};
}

// The numbers expected below follow from this box. It is 200 wide and its top is 700. At size 10
// the first baseline is 9.5 under the top, at 690.5, and each further line is 12 lower: 678.5,
// then 666.5.
AddedTextBox box_of(double size = 10) {
  AddedTextBox box;
  box.rect = {100, 600, 300, 700};
  box.size = size;
  return box;
}

// Objects are compared through their written form, which covers nested arrays and dictionaries in
// one check and prints a readable difference when the check fails.
std::string text_of(const Object& value) {
  cos::Bytes bytes;
  cos::writer::write_object(value, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// One call of the writer on a document of one object, with the item's
// standard font already bound.
struct Built {
  // The catalog is all the document holds, so any other object found after a run was added by the
  // writer. `page_fonts` stands for the names already used on the page, `fonts` for the item's own
  // dictionary, which the writer binds into.
  cos::Document doc = objects::document({{1, "<< /Type /Catalog >>"}});
  cos::Dictionary page_fonts;
  cos::Dictionary fonts;
  // Starts with text already in it, to show that the writer appends to the content and leaves it
  // alone on failure. `shown()` cuts off exactly these two characters, so the two must change
  // together.
  std::string content = "q\n";
  std::expected<void, Error> result;

  // The value is only a marker. The writer never needs to resolve the standard font, so a name
  // object is enough here.
  Built() { fonts.set(std::string(kStandard), Object::name("standard")); }

  // Meant for one call per object: a second run would append to the same content and find the
  // fonts of the first still bound. It returns the object itself so that a test can check `result`
  // in the same expression.
  Built& run(const AddedTextBox& box, const std::vector<ShapedLine>& lines) {
    result = build_shaped_text_font(doc, box, lines, page_fonts, fonts, content);
    return *this;
  }
  // The names of the shaped-text fonts, in the order they were bound.
  std::vector<std::string> names() const {
    // The order comes from the dictionary, whose entries are listed in the order they were set.
    // `font(k)` and the F0, F1 names of `shown()` rely on it.
    std::vector<std::string> out;
    for (const auto& entry : fonts.entries()) {
      if (entry.key != kStandard) out.push_back(entry.key);
    }
    return out;
  }
  cos::Dictionary font(std::size_t k) const {
    // Valid only after a run that succeeded and bound more than `k` fonts: `at()` throws for a bad
    // index, while the dereferences check nothing. The dictionary is returned as a copy, so it
    // doesn't depend on a temporary object.
    return *doc.resolve(*fonts.get(names().at(k)))->as_dictionary();
  }
  cos::Dictionary resolved(const cos::Dictionary& dict, std::string_view key) const {
    return *doc.resolve(*dict.get(key))->as_dictionary();
  }
  std::string stream_text(const Object& reference) const {
    // A stream that can't be decoded gives a marker text in place of a crash, so the comparison in
    // the test fails and shows why.
    const auto data = doc.resolve(reference)->as_stream()->decode(1 << 24);
    return data ? std::string(data->begin(), data->end()) : "<undecodable>";
  }
  std::string procedure(std::size_t font_index, std::string_view glyph) const {
    return stream_text(*resolved(font(font_index), "CharProcs").get(glyph));
  }
  std::string to_unicode(std::size_t font_index) const {
    return stream_text(*font(font_index).get("ToUnicode"));
  }
  // The content after "q\n" with the font names written F0, F1, ...
  std::string shown() const {
    // Font names carry object numbers, so they are rewritten by binding order to let the expected
    // strings be fixed.
    std::string text = content.substr(2);
    const auto bound = names();
    for (std::size_t k = 0; k < bound.size(); ++k) {
      // The slash and the trailing space make the match exact: without the space, a name ending in
      // 1 would also match the start of one ending in 12. The search goes on after the replaced
      // text, so a replacement is not scanned again.
      const auto from = "/" + bound[k] + " ";
      const auto to = fmt::format("/F{} ", k);
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }
};

// Keeps the order of the entries, so comparing the result with a list checks the layout of a
// dictionary as well as its contents.
std::vector<std::string> keys_of(const cos::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : dict.entries()) keys.push_back(entry.key);
  return keys;
}

// Compares the whole text object, so a stray operator fails as surely as a wrong number. Runs are
// placed by an absolute Tm, and plain runs write Tw even when it is 0, so a word spacing set by an
// earlier run can't carry over.
TEST(ShapedTextFont, PlainLinesAreWrittenInSpansWithTheStandardFontOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    AddedTextBox box;
    std::vector<ShapedLine> lines;
    std::string expected;
  };
  auto spaced = box_of();
  // The second run starts at 106.06: 100, plus 5.56 for the "a" at size 10, plus the spacing of
  // 0.5.
  spaced.char_spacing = 0.5;
  auto styled = box_of();
  // Components outside 0 to 1 are cut to the nearest end, so 2, -1, 0.5 is written as "1 0 0.5
  // rg".
  styled.color = {2, -1, 0.5};
  styled.family = FontFamily::Times;
  styled.bold = true;
  styled.italic = true;
  auto aligned = box_of();
  aligned.align = 1;
  // `aligns` is indexed by paragraph. The first entry inherits the box's 1, centre, and puts a
  // line of width 10 at 100 + (200 - 10) / 2 = 195. The second is 2, right, and gives 300 - 10 =
  // 290.
  aligned.aligns = {kInheritAlign, 2};
  auto half_rect = box_of();
  // Each axis keeps one usable corner. The left edge becomes 300 and the top becomes 600, so the
  // text starts at x = 300 with its baseline at 600 - 9.5 = 590.5.
  half_rect.rect = {nan, 600, 300, nan};
  const std::vector<Case> cases = {
      {"no character spacing writes no Tc",
       box_of(),
       {plain_line("ab", 11.12)},
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF00610062>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 100 690.5 Tm (ab) Tj\nEMC\nET\n"},
      {"character spacing is set once and moves plain runs after each character",
       spaced,
       {ShapedLine{"ab", {LineRun::plain("a"), LineRun::plain("b")}, 0, false, 12.12}},
       "BT 0 0 0 rg\n0.5 Tc\n/Span <</ActualText <FEFF00610062>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 100 690.5 Tm (a) Tj\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 106.06 690.5 Tm (b) Tj\nEMC\nET\n"},
      {"an empty line still gets its span, its text only the mark",
       box_of(),
       {ShapedLine{"", {}, 0, false, 0}, plain_line("a", 5.56, 1)},
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF>>> BDC\nEMC\n/Span <</ActualText <FEFF0061>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 100 678.5 Tm (a) Tj\nEMC\nET\n"},
      {"colour is clamped and the style picks the standard font",
       styled,
       {plain_line("a", 5)},
       "BT 1 0 0.5 rg\n/Span <</ActualText <FEFF0061>>> BDC\n"
       "/SVFTimesBoldItalic 10 Tf 0 Tw 1 0 0 1 100 690.5 Tm (a) Tj\nEMC\nET\n"},
      {"a paragraph's own alignment, or the box's for 255",
       aligned,
       {plain_line("a", 10, 0), plain_line("b", 10, 1)},
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF0061>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 195 690.5 Tm (a) Tj\nEMC\n/Span <</ActualText <FEFF0062>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 290 678.5 Tm (b) Tj\nEMC\nET\n"},
      {"a corner that is not a number gives way to the other",
       half_rect,
       {plain_line("a", 5)},
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF0061>>> BDC\n"
       "/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 300 590.5 Tm (a) Tj\nEMC\nET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built built;
    const auto before = built.doc.overlay_numbers();
    ASSERT_TRUE(built.run(c.box, c.lines).result) << built.result.error().fmt();
    EXPECT_EQ(built.shown(), c.expected);
    // Holds for the Times case too, whose SVFTimesBoldItalic is not in `fonts`: the writer names
    // the standard font but does not bind it, which is left to the caller. Plain lines must also
    // create no objects, hence the unchanged overlay numbers.
    EXPECT_TRUE(built.names().empty());
    EXPECT_EQ(built.doc.overlay_numbers(), before);
  }
}

TEST(ShapedTextFont, JustifiedParagraphSpreadsItsSpacesOverAllButItsLastLine) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  const auto space = glyph_of(ShapingFace::Hebrew, " ");
  auto box = box_of();
  // Alignment 3 justifies. The slack of a line, the box width less the line's stated width, is
  // shared among its spaces. A line without spaces and the last line of a paragraph fall back to
  // the side their direction starts from.
  box.align = 3;
  // W = 200. Line 0: s = 1, w = 20, ws = 180. Line 1 has no space, line 2
  // ends the paragraph: ws = 0 for both.
  struct Case {
    bool rtl;
    std::string expected;
  };
  // In the first line the space cluster stands at 105 and advances 2.5, and the slack of 180
  // follows it, so the next cluster is at 287.5. Direction changes nothing there because the line
  // fills the box. The other two lines start at 100 left to right, but right to left at 300 -
  // 11.12 = 288.88 and 300 - 10 = 290.
  const std::vector<Case> cases = {
      {false,
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF05D0002005D0>>> BDC\n"
       "/F0 10 Tf 1 0 0 1 100 690.5 Tm (\x01) Tj\n1 0 0 1 105 690.5 Tm (\x02) Tj\n"
       "1 0 0 1 287.5 690.5 Tm (\x01) Tj\nEMC\n"
       "/Span <</ActualText <FEFF00610062>>> BDC\n/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 100 678.5 Tm (ab) "
       "Tj\nEMC\n"
       "/Span <</ActualText <FEFF00610020>>> BDC\n/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 100 666.5 Tm (a ) "
       "Tj\nEMC\n"
       "ET\n"},
      {true,
       "BT 0 0 0 rg\n/Span <</ActualText <FEFF05D0002005D0>>> BDC\n"
       "/F0 10 Tf 1 0 0 1 100 690.5 Tm (\x01) Tj\n1 0 0 1 105 690.5 Tm (\x02) Tj\n"
       "1 0 0 1 287.5 690.5 Tm (\x01) Tj\nEMC\n"
       "/Span <</ActualText <FEFF00610062>>> BDC\n/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 288.88 678.5 Tm (ab) Tj\n"
       "EMC\n"
       "/Span <</ActualText <FEFF00610020>>> BDC\n/SVFHelvetica 10 Tf 0 Tw 1 0 0 1 290 666.5 Tm (a ) "
       "Tj\nEMC\n"
       "ET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtl ? "right to left" : "left to right");
    // The first line states a width of 20 although its advances add up to 12.5. The slack of 180
    // therefore proves that the stated width is used. The three lines share paragraph 0, which
    // makes the third its last.
    const std::vector<ShapedLine> lines = {
        cluster_line({cluster(alef, "\u05D0"), cluster(space, " ", 0.25), cluster(alef, "\u05D0")},
                     "\u05D0 \u05D0", 0, c.rtl, 20),
        plain_line("ab", 11.12, 0, c.rtl),
        plain_line("a ", 10, 0, c.rtl),
    };
    Built built;
    ASSERT_TRUE(built.run(box, lines).result) << built.result.error().fmt();
    EXPECT_EQ(built.shown(), c.expected);
  }

  // A plain run carries the word spacing in Tw, and its spaces move on by it.
  const std::vector<ShapedLine> plain = {
      ShapedLine{"a b", {LineRun::plain("a b"), LineRun::plain("c")}, 0, false, 20},
      plain_line("d", 5.56),
  };
  Built built;
  // The second line is needed only to end the paragraph; without it "a b" would be the last line
  // and would not be stretched.
  ASSERT_TRUE(built.run(box, plain).result);
  // x after "a b": 100 + 13.9 (widths 556 + 278 + 556) + 180.
  EXPECT_NE(built.shown().find("/SVFHelvetica 10 Tf 180 Tw 1 0 0 1 100 690.5 Tm (a b) Tj\n"
                               "/SVFHelvetica 10 Tf 180 Tw 1 0 0 1 293.9 690.5 Tm (c) Tj\n"),
            std::string::npos)
      << built.shown();
}

// Clusters share a code only when glyphs, offsets, advance, text and face all agree. Leaving any
// of these out of the comparison would draw one cluster with another's outline or width, or read
// it back as the wrong text.
TEST(ShapedTextFont, EachDistinctClusterHasOneCode) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  const auto bet = glyph_of(ShapingFace::Hebrew, "\u05D1");
  const auto base = cluster(alef, "\u05D0");
  struct Case {
    const char* name;
    ShapedCluster other;
    std::int64_t last_char;
  };
  auto two_glyphs = base;
  two_glyphs.glyphs.push_back(ClusterGlyph{bet, 0.5, 0});
  const std::vector<Case> cases = {
      {"the same cluster again", base, 1},
      {"another x offset", cluster(alef, "\u05D0", 0.5, ShapingFace::Hebrew, 0.001), 2},
      {"another y offset", cluster(alef, "\u05D0", 0.5, ShapingFace::Hebrew, 0, -0.001), 2},
      {"another advance", cluster(alef, "\u05D0", 0.501), 2},
      {"another text", cluster(alef, "\u05D0\u05B0"), 2},
      {"one more glyph", two_glyphs, 2},
      {"another face", cluster(alef, "\u05D0", 0.5, ShapingFace::Arabic), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built built;
    // The base cluster comes twice, so its reuse is checked in every case. The third cluster then
    // takes code 1 if it is equal and code 2 if it is not, and LastChar tells how many codes were
    // given out.
    ASSERT_TRUE(built.run(box_of(), {cluster_line({base, base, c.other})}).result);
    ASSERT_EQ(built.names().size(), 1u);
    EXPECT_EQ(built.font(0).get_integer("LastChar"), c.last_char);
    const std::string third = c.last_char == 1 ? "\x01" : "\x02";
    EXPECT_NE(built.shown().find("/F0 10 Tf 1 0 0 1 100 690.5 Tm (\x01) Tj\n1 0 0 1 105 690.5 Tm (\x01) Tj\n"
                                 "1 0 0 1 110 690.5 Tm (" +
                                 third + ") Tj\n"),
              std::string::npos)
        << built.shown();
  }
}

// `count` distinct clusters of one glyph, told apart by their x offsets.
std::vector<ShapedCluster> distinct_clusters(std::size_t count, std::size_t from = 0) {
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  std::vector<ShapedCluster> clusters;
  for (std::size_t k = from; k < from + count; ++k) {
    // Dividing by 1024 is exact in binary, so neighbouring offsets stay distinct. The advance is
    // the same for all, which keeps the positions on the line easy to compute.
    clusters.push_back(cluster(alef, "\u05D0", 0.5, ShapingFace::Hebrew, static_cast<double>(k) / 1024));
  }
  return clusters;
}

// A font holds 240 codes, 01 to F0. The next new cluster opens another font and starts again at
// code 1, so a code means something only together with the font selected at that point.
TEST(ShapedTextFont, The241stClusterStartsASecondFontAndTheTextSwitchesFonts) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto first = distinct_clusters(240);
  // Starting at 240 gives an offset that none of the first 240 clusters has. With an offset from
  // that range it would be found again in font 0 and no second font would appear.
  const auto extra = distinct_clusters(1, 240).front();
  Built built;
  ASSERT_TRUE(built.run(box_of(), {cluster_line(first), cluster_line({extra, first[0], extra})}).result);
  const auto names = built.names();
  ASSERT_EQ(names.size(), 2u);
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The name is built from the number of the font's own object, which keeps the names of fonts
    // in one document apart.
    EXPECT_EQ(names[k], fmt::format("SVAr{}", built.fonts.get(names[k])->as_reference()->number));
  }
  const auto font0 = built.font(0);
  EXPECT_EQ(font0.get_integer("LastChar"), 240);
  EXPECT_EQ(font0.get("Widths")->as_array()->size(), 240u);
  const auto procs = keys_of(built.resolved(font0, "CharProcs"));
  ASSERT_EQ(procs.size(), 240u);
  EXPECT_EQ(procs.front(), "g01");
  EXPECT_EQ(procs.back(), "gF0");
  EXPECT_EQ(built.font(1).get_integer("LastChar"), 1);
  EXPECT_EQ(keys_of(built.resolved(built.font(1), "CharProcs")), std::vector<std::string>{"g01"});

  // Line 0 names font 0 once; line 1 switches at every change of font.
  const auto shown = built.shown();
  EXPECT_NE(shown.find("/F1 10 Tf 1 0 0 1 100 678.5 Tm (\x01) Tj\n/F0 10 Tf 1 0 0 1 105 678.5 Tm (\x01) Tj\n"
                       "/F1 10 Tf 1 0 0 1 110 678.5 Tm (\x01) Tj\nEMC\n"),
            std::string::npos)
      << shown;
  std::size_t selections = 0;
  for (auto at = shown.find(" Tf "); at != std::string::npos; at = shown.find(" Tf ", at + 1)) ++selections;
  // One selection for the 240 clusters of the first line and three for the second, which goes font
  // 1, font 0, font 1. A Tf before each cluster would give 243.
  EXPECT_EQ(selections, 4u);

  // The 240 entries of font 0 in groups of at most 100.
  const auto cmap = built.to_unicode(0);
  // The groups start at codes 1, 101 and 201, written 01, 65 and C9 in hex. The last group has the
  // remaining 40 entries and ends at F0. A CMap may not put more than 100 entries into one bfchar
  // group.
  EXPECT_NE(cmap.find("100 beginbfchar\n<01> <05D0>\n"), std::string::npos);
  EXPECT_NE(cmap.find("100 beginbfchar\n<65> <05D0>\n"), std::string::npos);
  EXPECT_NE(cmap.find("40 beginbfchar\n<C9> <05D0>\n"), std::string::npos);
  EXPECT_NE(cmap.find("<F0> <05D0>\nendbfchar\nendcmap\n"), std::string::npos);
}

TEST(ShapedTextFont, CodeBytesAreWrittenAsEscapedLiteralStrings) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  Built built;
  ASSERT_TRUE(built.run(box_of(), {cluster_line(distinct_clusters(240))}).result);
  // Line feed, carriage return, both parentheses and the backslash need escapes. An unescaped
  // carriage return in a literal string would be read as a line feed, which is another cluster's
  // code. Code 93 follows the backslash and must stay as it is, as must bytes above 127.
  const struct {
    int code;
    std::string literal;
  } cases[] = {{1, "(\x01)"}, {10, "(\\n)"},  {13, "(\\r)"}, {40, "(\\()"},
               {41, "(\\))"}, {92, "(\\\\)"}, {93, "(])"},   {240, "(\xF0)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Cluster k + 1 stands 5 points further right than cluster k.
    const auto show =
        fmt::format("1 0 0 1 {} 690.5 Tm {} Tj\n", format_number(100 + 5.0 * (c.code - 1)), c.literal);
    EXPECT_NE(built.shown().find(show), std::string::npos) << show;
  }
}

TEST(ShapedTextFont, GlyphProceduresFillTheGlyphsAtTheirOffsets) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  const auto bet = glyph_of(ShapingFace::Hebrew, "\u05D1");
  const auto space = glyph_of(ShapingFace::Hebrew, " ");
  const auto alef_outline = fonts::builtin_glyph_outline(ShapingFace::Hebrew, alef);
  const auto bet_outline = fonts::builtin_glyph_outline(ShapingFace::Hebrew, bet);
  ASSERT_TRUE(alef_outline && bet_outline);
  ASSERT_FALSE(alef_outline->contours.empty());
  // The test needs a glyph that exists but draws nothing, both alone and between two drawn ones.
  ASSERT_TRUE(fonts::builtin_glyph_outline(ShapingFace::Hebrew, space)->contours.empty());

  // The blank sits at an offset of 0.9 in both directions, so joining its empty box into the union
  // could push the top edge up. The advance of 1.2345 has a fraction in thousandths, and d1 keeps
  // it as 1234.5, while the Widths array holds whole numbers.
  ShapedCluster pair{
      {ClusterGlyph{alef, 0.1, -0.05}, ClusterGlyph{space, 0.9, 0.9}, ClusterGlyph{bet, 0.6, 0.02}},
      "\u05D0\u05D1",
      1.2345,
      ShapingFace::Hebrew};
  Built built;
  ASSERT_TRUE(built.run(box_of(), {cluster_line({cluster(space, " ", 0.25), pair})}).result);

  // The blank: its d1 line alone, with a box of zeros.
  EXPECT_EQ(built.procedure(0, "g01"), "250 0 0 0 0 0 d1\n");

  // The pair: the union of the two boxes with contours (the blank between
  // them counts for nothing), in whole units.
  const auto& a = alef_outline->bbox;
  const auto& b = bet_outline->bbox;
  // Lower edges round down and upper edges round up, so the box never cuts into the outline.
  // Offsets are added before scaling to thousandths, the unit of the glyph procedures.
  const double llx = std::floor(std::min(a.x0 + 0.1, b.x0 + 0.6) * 1000);
  const double lly = std::floor(std::min(a.y0 - 0.05, b.y0 + 0.02) * 1000);
  const double urx = std::ceil(std::max(a.x1 + 0.1, b.x1 + 0.6) * 1000);
  const double ury = std::ceil(std::max(a.y1 - 0.05, b.y1 + 0.02) * 1000);
  const auto procedure = built.procedure(0, "g02");
  EXPECT_TRUE(procedure.starts_with(fmt::format("1234.5 0 {} {} {} {} d1\n", format_number(llx),
                                                format_number(lly), format_number(urx), format_number(ury))))
      << procedure;
  EXPECT_TRUE(procedure.ends_with("h\nf\n"));
  const auto first = alef_outline->contours.front().front();
  // Looking for "d1" together with the first move shows that the path follows directly and that
  // the first glyph's offset is applied to its points, not only to its box.
  EXPECT_NE(procedure.find(fmt::format("d1\n{} {} m\n", format_number((first.x + 0.1) * 1000),
                                       format_number((first.y - 0.05) * 1000))),
            std::string::npos);
  std::size_t moves = 0;
  for (auto at = procedure.find(" m\n"); at != std::string::npos; at = procedure.find(" m\n", at + 1))
    ++moves;
  // One move for each contour of the two letters; the blank between them adds none.
  EXPECT_EQ(moves, alef_outline->contours.size() + bet_outline->contours.size());

  // The font's box takes in every procedure's box and the origin.
  EXPECT_EQ(text_of(*built.font(0).get("FontBBox")),
            text_of(Object::array({Object::real(std::min(llx, 0.0)), Object::real(std::min(lly, 0.0)),
                                   Object::real(std::max(urx, 0.0)), Object::real(std::max(ury, 0.0))})));
}

TEST(ShapedTextFont, WidthsAreAdvancesInThousandthsRoundedHalfAwayFromZero) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  // 312.5 and 62.5 are exact in binary, so these are true halves. Rounding half to even would give
  // 312 and 62, and rounding half up would turn -312.5 into -312. The advances all differ, so each
  // cluster gets its own code and its own entry in Widths.
  const std::vector<std::pair<double, double>> cases = {{0.3125, 313}, {-0.3125, -313}, {0.0625, 63},
                                                        {0.062, 62},   {1.0, 1000},     {0, 0}};
  std::vector<ShapedCluster> clusters;
  cos::Array expected;
  for (const auto& [advance, width] : cases) {
    clusters.push_back(cluster(alef, "\u05D0", advance));
    expected.push_back(Object::real(width));
  }
  Built built;
  ASSERT_TRUE(built.run(box_of(), {cluster_line(clusters)}).result);
  EXPECT_EQ(text_of(*built.font(0).get("Widths")), text_of(Object::array(expected)));
}

TEST(ShapedTextFont, ToUnicodeMapsEachCodeToItsClusterText) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  const std::string head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  struct Case {
    const char* name;
    std::vector<ShapedCluster> clusters;
    std::string entries;
  };
  // The cluster with empty text still uses up code 2, so the entries jump from 01 to 03. U+1F600
  // is written in UTF-16 as D83D DE00. The advances differ only to make the clusters easy to tell
  // apart.
  const std::vector<Case> cases = {
      {"texts, a character above U+FFFF as its pair, an empty text left out",
       {cluster(alef, "\u05D0"), cluster(alef, "", 0.1), cluster(alef, "\U0001F600", 0.2),
        cluster(alef, "\u05D0\u05D1", 0.3)},
       "3 beginbfchar\n<01> <05D0>\n<03> <D83DDE00>\n<04> <05D005D1>\nendbfchar\n"},
      {"no entry writes no group", {cluster(alef, "")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built built;
    ASSERT_TRUE(built.run(box_of(), {cluster_line(c.clusters)}).result);
    EXPECT_EQ(built.to_unicode(0), head + c.entries + tail);
  }
}

TEST(ShapedTextFont, FontAndDescriptorAreLaidOutInOrder) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const auto alef = glyph_of(ShapingFace::Hebrew, "\u05D0");
  const auto beh = glyph_of(ShapingFace::Arabic, "\u0628");
  const auto ko = glyph_of(ShapingFace::Thai, "\u0E01");
  struct Case {
    const char* name;
    std::vector<ShapedCluster> clusters;
    std::string font_name;
    std::string family;
  };
  // A font whose clusters share one face is named after it; as soon as two faces meet, a neutral
  // name is used. The faces are taken from the clusters and not from their texts, which are plain
  // letters here.
  const std::vector<Case> cases = {
      {"Hebrew only", {cluster(alef, "a"), cluster(alef, "b")}, "Hebrew", "Hebrew"},
      {"Arabic only", {cluster(beh, "a", 0.5, ShapingFace::Arabic)}, "Arabic", "Arabic"},
      {"Thai only", {cluster(ko, "a", 0.5, ShapingFace::Thai)}, "Thai", "Thai"},
      {"Hebrew and Arabic",
       {cluster(alef, "a"), cluster(beh, "b", 0.5, ShapingFace::Arabic)},
       "VEXAShapedText",
       "VEXA Shaped Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built built;
    ASSERT_TRUE(built.run(box_of(), {cluster_line(c.clusters)}).result);
    const auto font = built.font(0);
    // The keys are compared as a list, so their order counts as well.
    EXPECT_EQ(keys_of(font), (std::vector<std::string>{"Type", "Subtype", "FontDescriptor", "FontBBox",
                                                       "FontMatrix", "FirstChar", "LastChar", "Widths",
                                                       "Encoding", "CharProcs", "ToUnicode"}));
    EXPECT_EQ(font.get_name("Subtype"), "Type3");
    EXPECT_EQ(text_of(*font.get("FontMatrix")),
              text_of(Object::array({Object::real(0.001), Object::integer(0), Object::integer(0),
                                     Object::real(0.001), Object::integer(0), Object::integer(0)})));
    EXPECT_EQ(font.get_integer("FirstChar"), 1);
    // Differences starts at code 1 and then lists g01, g02 and so on, the same names that
    // CharProcs uses as keys. A mismatch between the two would leave codes without a drawing.
    cos::Array differences{Object::integer(1)};
    for (std::size_t k = 1; k <= c.clusters.size(); ++k)
      differences.push_back(Object::name(fmt::format("g{:02X}", k)));
    EXPECT_EQ(text_of(*font.get("Encoding")),
              text_of(Object::dictionary(objects::parse_dict(fmt::format(
                  "<< /Type /Encoding /Differences {} >>", text_of(Object::array(differences)))))));
    const auto descriptor = objects::parse_dict(
        fmt::format("<< /Type /FontDescriptor /FontName /{} /FontFamily ({}) /Flags 4 /ItalicAngle 0 >>",
                    c.font_name, c.family));
    EXPECT_EQ(text_of(Object::dictionary(built.resolved(font, "FontDescriptor"))),
              text_of(Object::dictionary(descriptor)));
  }
}

TEST(ShapedTextFont, ResourceNamesStepAroundTakenKeys) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  const std::vector<ShapedLine> lines = {cluster_line(distinct_clusters(1))};
  // The name depends on an object number, so a first run finds out what the writer picks when
  // nothing is taken. Later runs start from an equal document and arrive at the same base name.
  Built probe;
  ASSERT_TRUE(probe.run(box_of(), lines).result);
  const auto name = probe.names().at(0);

  struct Case {
    const char* name;
    std::vector<std::string> page_keys;
    std::vector<std::string> item_keys;
    std::string expected;
  };
  // The suffix counts up from _1 until the name is free in both dictionaries. In the last case the
  // page holds the bare name and _2 and the item holds _1, so the first free one is _3.
  const std::vector<Case> cases = {
      {"free", {}, {}, name},
      {"taken on the page", {name}, {}, name + "_1"},
      {"taken on the page and in the item", {name, name + "_2"}, {name + "_1"}, name + "_3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built built;
    // A key counts as taken whatever its value, so null is enough.
    for (const auto& key : c.page_keys) built.page_fonts.set(key, Object::null());
    for (const auto& key : c.item_keys) built.fonts.set(key, Object::null());
    ASSERT_TRUE(built.run(box_of(), lines).result);
    const auto bound = built.names();
    ASSERT_FALSE(bound.empty());
    // Keys set by the test come before the new font and are counted by `names()` as well, so the
    // font just bound is the last one, not the first.
    EXPECT_EQ(bound.back(), c.expected);
    EXPECT_NE(built.shown().find(fmt::format("/F{} 10 Tf", bound.size() - 1)), std::string::npos);
  }
}

TEST(ShapedTextFont, AGlyphTheFaceCannotDrawChangesNothing) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  // An id far beyond the glyphs of the faces, so that fetching its outline fails.
  const std::uint32_t beyond = 1'000'000;
  struct Case {
    ShapingFace face;
    std::string message;
  };
  const std::vector<Case> cases = {
      {ShapingFace::Arabic, "the Arabic font can't show \"xy\""},
      {ShapingFace::Hebrew, "the Hebrew font can't show \"xy\""},
      {ShapingFace::Thai, "the Thai font can't show \"xy\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Built built;
    const auto before = built.doc.overlay_numbers();
    // A good cluster comes first, and the bad one only on the second line.
    const std::vector<ShapedLine> lines = {cluster_line(distinct_clusters(3)),
                                           cluster_line({cluster(beyond, "xy", 0.5, c.face)})};
    // The drawable clusters come first, so this fails if the writer adds objects, binds fonts or
    // appends content before it has fetched the outlines of every line.
    built.run(box_of(), lines);
    ASSERT_FALSE(built.result);
    EXPECT_EQ(built.result.error().fmt(), c.message);
    EXPECT_EQ(built.doc.overlay_numbers(), before);
    EXPECT_EQ(keys_of(built.fonts), std::vector<std::string>{std::string(kStandard)});
    EXPECT_EQ(built.content, "q\n");
  }
}

TEST(ShapedTextFont, OutlineFailuresNameTheFaceAndTheCluster) {
  using fonts::RowFailure;
  struct Case {
    ShapingFace face;
    RowFailure failure;
    std::string message;
  };
  // The Thai messages have their own wording, and the one for too complex glyphs doesn't quote the
  // text. Only the message function is called, so this runs in builds without the faces too.
  const std::vector<Case> cases = {
      {ShapingFace::Arabic, RowFailure::FaceMissing,
       "Arabic text needs VEXA's Arabic font, which this build doesn't include (to build it in, set "
       "QUARN_FONTS_DIR to a quarn-fonts checkout that has an Arab face)"},
      {ShapingFace::Arabic, RowFailure::MissingGlyph, "the Arabic font can't show \"ab\""},
      {ShapingFace::Arabic, RowFailure::OverBudget, "the Arabic font's glyphs for \"ab\" are too complex"},
      {ShapingFace::Hebrew, RowFailure::FaceMissing,
       "Hebrew text needs VEXA's Hebrew font, which this build doesn't include (to build it in, set "
       "QUARN_FONTS_DIR to a quarn-fonts checkout that has a Hebr face)"},
      {ShapingFace::Hebrew, RowFailure::MissingGlyph, "the Hebrew font can't show \"ab\""},
      {ShapingFace::Hebrew, RowFailure::OverBudget, "the Hebrew font's glyphs for \"ab\" are too complex"},
      {ShapingFace::Thai, RowFailure::FaceMissing,
       "Thai text needs a Thai font in this build; rebuild with QUARN_FONTS_DIR pointing to quarn-fonts with "
       "a "
       "Thai face"},
      {ShapingFace::Thai, RowFailure::MissingGlyph, "the Thai font can't show \"ab\""},
      {ShapingFace::Thai, RowFailure::OverBudget, "the Thai glyphs are too complex; use a shorter text box"},
  };
  for (const auto& c : cases) EXPECT_EQ(shaping_error(c.face, c.failure, "ab").fmt(), c.message);
}

TEST(ShapedTextFont, AddedLinesAreCutIntoTheShapersClusters) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  // Texts whose marks or split vowels give clusters of several glyphs.
  const std::vector<std::string> texts = {"\u0E01\u0E33\u0E19", "\u0628\u0650\u0633\u0652\u0645",
                                          "\u05E9\u05C1\u05B8\u05DC"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    AddedText style;
    style.size = 10;
    style.char_spacing = 1;
    // Each of these texts is in one script, so the absence of Thai is enough to call a line right
    // to left.
    const bool rtl = !has_script(text, ScriptClass::Thai);
    auto lines = shape_added_lines({AddedTextLine{text, rtl, 0}}, style);
    ASSERT_TRUE(lines) << lines.error().fmt();
    ASSERT_EQ(lines->size(), 1u);
    const auto& line = lines->front();
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_TRUE(line.runs[0].shaped);
    const auto& clusters = line.runs[0].clusters;
    std::string joined;
    double width = 0;
    std::size_t glyphs = 0;
    for (const auto& cluster : clusters) {
      // Clusters are stored in the order they are drawn, from left to right. For right-to-left
      // text the first one holds the end of the string, so each further cluster is put in front to
      // get back the logical order.
      joined = rtl ? cluster.text + joined : joined + cluster.text;
      // Size 10 times the advance, plus the character spacing of 1. The spacing belongs to the
      // cluster: a letter drawn with its marks as several glyphs gets it once.
      width += cluster.advance * 10 + 1;
      glyphs += cluster.glyphs.size();
    }
    // Every character is read back once, the width counts the character
    // spacing once a cluster, and some cluster draws several glyphs.
    EXPECT_EQ(joined, text);
    EXPECT_DOUBLE_EQ(line.width, width);
    EXPECT_GT(glyphs, clusters.size());
    EXPECT_EQ(line.text, text);
  }
}

// The saved document's file, for the outside tools; empty when it could
// not be written.
std::string saved_file(const cos::Document& document) {
  // On success the file belongs to the caller, who has to delete it. On failure nothing is left
  // behind.
  auto bytes = cos::writer::save_full(document, cos::SaveOptions{});
  if (!bytes) return {};
  // A writable array, because mkstemp replaces the X characters in place with the name it picked.
  char path[] = "/tmp/vexa-shaped-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  // A short write counts as a failure, so a truncated document never reaches the outside tools.
  const bool written = ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
  ::close(fd);
  if (!written) {
    ::unlink(path);
    return {};
  }
  return path;
}

TEST(ShapedTextFont, AnAddedShapedBoxPassesQpdfAndReadsBackInLogicalOrder) {
  if (!have_faces()) GTEST_SKIP() << "no built-in faces in this build";
  // The tools are optional on a developer's machine, so their absence skips the test and does not
  // fail it.
  if (std::system("command -v qpdf > /dev/null 2>&1") != 0 || !shown_words::have_pdftotext()) {
    GTEST_SKIP() << "qpdf or pdftotext is not installed";
  }
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
  });
  const std::string_view drawing = "0 0 1 rg 10 10 50 50 re f";
  // Gives the page a content stream of its own, so the added box has to work next to existing
  // drawing.
  doc.set_object(
      4, 0,
      Object::stream(cos::Stream::create(cos::Dictionary(), cos::Bytes(drawing.begin(), drawing.end()))));
  AddedText text;
  // One line per script, so that the page goes through all three faces and both directions.
  text.text = "\u05E9\u05DC\u05D5\u05DD\n\u0633\u0644\u0627\u0645\n\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  text.rect = {100, 600, 400, 700};
  text.size = 14;
  ASSERT_TRUE(add_item_indexed(doc, 0, AddedItem{0, {}, text}));

  const auto path = saved_file(doc);
  ASSERT_FALSE(path.empty());
  // qpdf ends with a nonzero status for warnings too, so 0 means that it had nothing to report.
  // The file is deleted before the result is checked, so a failing check leaves nothing in /tmp.
  const int check = std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str());
  ::unlink(path.c_str());
  EXPECT_EQ(check, 0);

  const auto words = shown_words::pdftotext_words(doc);
  ASSERT_TRUE(words);
  for (const char* word :
       {"\u05E9\u05DC\u05D5\u05DD", "\u0633\u0644\u0627\u0645", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"}) {
    // Exactly one match: a word read back in visual order would not be found, and one that was
    // extracted twice would be counted twice.
    EXPECT_EQ(shown_words::words_named(*words, word).size(), 1u) << word;
  }
}

}  // namespace
}  // namespace vexa::edit
