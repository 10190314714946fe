/*
 * Checks the small functions that turn entries of an annotation dictionary into C++ values, along
 * with the colour operators, document cloning and the test for comment subtypes. Most tests are
 * tables of dictionary text and expected value, parsed without a document; reading texts and flags
 * needs one, because references have to be followed, and the extra objects of that document start
 * at number 5. Unreadable input is expected to give an empty, invalid or default value, not an
 * error.
 */
#include "annot/readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/numbers.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using appearance::ColourEntry;
using testing::objects::dict_of;

// The array length picks the colour space: none is absent, one is grey, three are RGB and four are
// CMYK. [0 1 0 0] is full magenta, which takes away green and gives (1, 0, 1); [0 0 0 0.5] is half
// black and gives 0.5 for each part. Other lengths are invalid, which is kept apart from absent. A
// reference is not followed here and counts as invalid too.
TEST(ReadColour, ByLengthAndKind) {
  struct Case {
    std::string_view dict;
    ColourEntry colour;
  };
  const Case cases[] = {
      {"<< >>", ColourEntry::absent()},
      {"<< /C null >>", ColourEntry::absent()},
      {"<< /C [] >>", ColourEntry::absent()},
      {"<< /C [0.5] >>", ColourEntry::colour({0.5, 0.5, 0.5})},
      {"<< /C [1 0 0.25] >>", ColourEntry::colour({1, 0, 0.25})},
      {"<< /C [0 1 0 0] >>", ColourEntry::colour({1, 0, 1})},
      {"<< /C [0 0 0 0.5] >>", ColourEntry::colour({0.5, 0.5, 0.5})},
      // Not clamped here.
      {"<< /C [2 -1 0] >>", ColourEntry::colour({2, -1, 0})},
      {"<< /C [0 0] >>", ColourEntry::invalid()},
      {"<< /C [1 0 0 0 0] >>", ColourEntry::invalid()},
      {"<< /C [1 (0) 0] >>", ColourEntry::invalid()},
      {"<< /C [1 0 5 0 R] >>", ColourEntry::invalid()},
      {"<< /C 5 0 R >>", ColourEntry::invalid()},
      {"<< /C /Red >>", ColourEntry::invalid()},
  };
  for (const Case& c : cases) EXPECT_EQ(appearance::read_colour(dict_of(c.dict), "C"), c.colour) << c.dict;

  // IC is read the same way, and a real too large to be finite is unreadable.
  cos::Dictionary dict;
  // Set as an object because PDF text has no literal for infinity.
  dict.set("IC",
           cos::Object::array({cos::Object::real(INFINITY), cos::Object::real(0), cos::Object::real(0)}));
  EXPECT_TRUE(appearance::read_colour(dict, "IC").is_invalid());
  EXPECT_EQ(appearance::read_colour(dict_of("<< /IC [0 0 1] >>"), "IC").rgb_or_none(), (Rgb{0, 0, 1}));
}

// A tiny negative inset counts as rounding noise and becomes 0, as -0.0005 does, while -0.002 is
// refused. One bad number, or a wrong count, discards the whole entry, so a caller never gets a
// partly filled inset.
TEST(RectInset, FourNumbersAboveMinusATinyBit) {
  using Inset = std::optional<std::array<double, 4>>;
  struct Case {
    std::string_view dict;
    Inset inset;
  };
  const Case cases[] = {
      {"<< /RD [1 2 3 4] >>", std::array<double, 4>{1, 2, 3, 4}},
      {"<< /RD [1 2 3 -0.0005] >>", std::array<double, 4>{1, 2, 3, 0}},
      {"<< /RD [1 2 3 -0.002] >>", std::nullopt},
      {"<< /RD [1 2 3] >>", std::nullopt},
      {"<< /RD [1 2 3 4 5] >>", std::nullopt},
      {"<< /RD [1 2 (3) 4] >>", std::nullopt},
      {"<< /RD 1 >>", std::nullopt},
      {"<< >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rect_inset(dict_of(c.dict)), c.inset) << c.dict;
}

TEST(DefaultAppearance, TextStyle) {
  struct Case {
    std::string_view dict;
    Rgb colour;
    double size;
  };
  // Black at size 12 is the fallback, also for a size of 0, and sizes stop at 400. Colours are
  // clamped here, unlike in read_colour: (-1 0.5 3 rg) gives (0, 0.5, 1). The string with the
  // no-break space is split before 9 because a hex escape takes in every hex digit after it and
  // would swallow the 9. read_comments has its own rule for DA, where the first rg counts and not
  // the last.
  const Case cases[] = {
      {"<< >>", {0, 0, 0}, 12},
      {"<< /DA /Helv >>", {0, 0, 0}, 12},
      {"<< /DA (0 0 1 rg /Helv 14 Tf) >>", {0, 0, 1}, 14},
      {"<< /DA (/Helv 0 Tf 0 g) >>", {0, 0, 0}, 12},
      {"<< /DA (/Helv 1000 Tf) >>", {0, 0, 0}, 400},
      {"<< /DA (/Helv 400 Tf) >>", {0, 0, 0}, 400},
      {"<< /DA (2 g) >>", {1, 1, 1}, 12},
      {"<< /DA (-1 0.5 3 rg) >>", {0, 0.5, 1}, 12},
      // The later of two settings wins; a stroke colour is not the text's.
      {"<< /DA (1 0 0 rg 0.25 g) >>", {0.25, 0.25, 0.25}, 12},
      {"<< /DA (1 0 0 RG 0 g /Helv 12 Tf) >>", {0, 0, 0}, 12},
      // rg needs three numbers before it.
      {"<< /DA (1 0 rg) >>", {0, 0, 0}, 12},
      {"<< /DA (x 0 1 rg) >>", {0, 0, 0}, 12},
      // Tokens split at any white space, a no-break space included.
      {"<< /DA (0\t0\n1 rg\r/Helv\xC2\xA0"
       "9 Tf) >>",
       {0, 0, 1},
       9},
      {"<< /DA (/Helv +9.5 Tf .5 g) >>", {0.5, 0.5, 0.5}, 9.5},
      // Numbers that would not be finite, or are not decimal text, change
      // nothing.
      {"<< /DA (/Helv inf Tf nan g) >>", {0, 0, 0}, 12},
      {"<< /DA (/Helv 1e999 Tf 0x1 g) >>", {0, 0, 0}, 12},
  };
  for (const Case& c : cases) {
    const appearance::TextStyle style = appearance::da_text_style(dict_of(c.dict));
    EXPECT_EQ(style.colour, c.colour) << c.dict;
    EXPECT_EQ(style.size, c.size) << c.dict;
  }
}

// Only the uppercase operators G and RG count. Without a usable one the result is empty and not
// black, so a caller can tell a box with no border colour from one with a black border.
TEST(DefaultAppearance, BorderColour) {
  struct Case {
    std::string_view dict;
    std::optional<Rgb> colour;
  };
  const Case cases[] = {
      {"<< >>", std::nullopt},
      {"<< /DA 5 >>", std::nullopt},
      {"<< /DA (0 g /Helv 12 Tf) >>", std::nullopt},
      {"<< /DA (1 0 0 RG 0 g /Helv 12 Tf) >>", Rgb{1, 0, 0}},
      {"<< /DA (0.5 G) >>", Rgb{0.5, 0.5, 0.5}},
      {"<< /DA (0.5 G 0 0 1 RG) >>", Rgb{0, 0, 1}},
      {"<< /DA (3 -2 0.5 RG) >>", Rgb{1, 0, 0.5}},
      {"<< /DA (0 nan 1 RG) >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(appearance::da_border_colour(dict_of(c.dict)), c.colour) << c.dict;
}

// Numbers are rounded to three decimals, so 1/3 becomes 0.333, and -0.0001 becomes 0 without a
// minus sign. Nothing is clamped: 2 is written as 2, so the range has to be dealt with before the
// call.
TEST(ColourOperators, WrittenFromNumbers) {
  EXPECT_EQ(stroke_colour_op({1, 0, 0}), "1 0 0 RG\n");
  EXPECT_EQ(fill_colour_op({0.25, 0.5, 1.0 / 3}), "0.25 0.5 0.333 rg\n");
  EXPECT_EQ(fill_colour_op({-0.0001, 2, 0.12345}), "0 2 0.123 rg\n");
}

class ReadTextTest : public ::testing::Test {
 protected:
  // Opening the document belongs here and not in a constructor, because ASSERT_TRUE returns from
  // the function and needs one that returns void.
  void SetUp() override {
    // 5: a text string, 6: the FreeText subtype name, 7: the typewriter
    // intent name.
    auto opened = cos::Document::open(testing::shared(testing::one_page(
        "", "/MediaBox [0 0 612 792]", "<< >>", {"(  indirect  )", "/FreeText", "/FreeTextTypeWriter"})));
    ASSERT_TRUE(opened) << opened.error().fmt();
    document_.emplace(std::move(*opened));
  }
  // The dictionary is parsed on its own, and references in it, such as 5 0 R, are looked up in
  // document_.
  std::optional<std::string> read(std::string_view dict, std::string_view key = "Contents") {
    return read_text(*document_, dict_of(dict), key);
  }
  std::optional<cos::Document> document_;
};

TEST_F(ReadTextTest, TrimsExceptTypewriterText) {
  struct Case {
    std::string_view dict;
    std::optional<std::string> text;
  };
  // Text that is empty after trimming counts as absent, even for a typewriter, whose spaces are
  // otherwise kept. In <00 20 41 00> the zero bytes at both ends go, leaving " A" for a typewriter
  // and "A" for others. The result is UTF-8, so U+00E9 becomes the two bytes C3 A9.
  const Case cases[] = {
      {"<< /Subtype /Square /Contents ( word ) >>", "word"},
      {"<< /Subtype /FreeText /IT /FreeTextTypeWriter /Contents ( word ) >>", " word "},
      {"<< /Subtype 6 0 R /IT 7 0 R /Contents ( word ) >>", " word "},
      {"<< /Subtype /FreeText /IT /FreeTextCallout /Contents ( word ) >>", "word"},
      {"<< /Subtype /Square /Contents (   ) >>", std::nullopt},
      {"<< /Subtype /FreeText /IT /FreeTextTypeWriter /Contents (   ) >>", std::nullopt},
      {"<< /Contents () >>", std::nullopt},
      {"<< /Contents 5 0 R >>", "indirect"},
      {"<< /Contents 9 0 R >>", std::nullopt},
      {"<< /Contents 12 >>", std::nullopt},
      {"<< /Contents /A#20name >>", "A name"},
      {"<< /Contents <FEFF00E9> >>", "\xC3\xA9"},
      {"<< /Contents <00 20 41 00> >>", "A"},
      {"<< /Subtype /FreeText /IT /FreeTextTypeWriter /Contents <00 20 41 00> >>", " A"},
      {"<< /Contents <0000> >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.dict), c.text) << c.dict;
  // Only Contents keeps a typewriter's spaces.
  EXPECT_EQ(read("<< /Subtype /FreeText /IT /FreeTextTypeWriter /T ( me ) >>", "T"), "me");
}

// Line and PolyLine need an array of exactly two known names and default to None twice; a FreeText
// needs CL and a single name. Names are case-sensitive, and one unknown name makes the whole
// result empty, as [/None /Arrow] shows.
TEST(LineEndings, BySubtype) {
  using L = LineEnding;
  using Endings = std::optional<std::vector<L>>;
  struct Case {
    std::string_view dict;
    Endings endings;
  };
  const Case cases[] = {
      {"<< /Subtype /Line >>", std::vector<L>{L::None, L::None}},
      {"<< /Subtype /PolyLine >>", std::vector<L>{L::None, L::None}},
      {"<< /Subtype /Line /LE [/Circle /OpenArrow] >>", std::vector<L>{L::Circle, L::OpenArrow}},
      {"<< /Subtype /Line /LE [/OpenArrow] >>", std::nullopt},
      {"<< /Subtype /Line /LE /OpenArrow >>", std::nullopt},
      {"<< /Subtype /PolyLine /LE [/None /Arrow] >>", std::nullopt},
      {"<< /Subtype /Line /LE [/None /None /None] >>", std::nullopt},
      {"<< /Subtype /FreeText /CL [1 2 3 4] >>", std::vector<L>{L::None}},
      {"<< /Subtype /FreeText /CL [1 2 3 4] /LE /Slash >>", std::vector<L>{L::Slash}},
      {"<< /Subtype /FreeText /CL [1 2 3 4] /LE [/Slash] >>", std::nullopt},
      {"<< /Subtype /FreeText /CL [1 2 3 4] /LE /slash >>", std::nullopt},
      {"<< /Subtype /FreeText /LE /Slash >>", std::nullopt},
      {"<< /Subtype /Polygon /LE [/None /None] >>", std::nullopt},
      {"<< /Subtype (Line) >>", std::nullopt},
      {"<< >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(line_endings(dict_of(c.dict)), c.endings) << c.dict;
}

TEST(AnnotationFlags, IntegerOrZero) {
  auto opened = cos::Document::open(testing::shared(testing::one_page(
      "", "/MediaBox [0 0 612 792]", "<< >>",
      {"<< /F 132 >>", "<< /F 4.0 >>", "<< /F (4) >>", "<< /F -1 >>", testing::stream("", "/F 128"), "5",
       "<< /F 4.5 >>", "<< /F 4294967296 >>", "<< >>"})));
  ASSERT_TRUE(opened) << opened.error().fmt();
  // Lines up with objects 5 to 13. A whole real such as 4.0 counts, but -1, 4.5 and 4294967296,
  // which is 2^32, give 0 and are neither rounded nor wrapped. A stream's own dictionary is read
  // as well. read_comments is more lenient: reading_test.cpp expects -1 to mean locked.
  const std::uint32_t expected[] = {132, 4, 0, 0, 128, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(flags(*opened, {5 + i, 0}), expected[i]) << 5 + i;
  }
  EXPECT_EQ(flags(*opened, {99, 0}), 0u);
  EXPECT_TRUE(flags(*opened, {5, 0}) & kLockedFlag);
}

TEST(CloneDocument, ChangesStayInTheCopy) {
  auto opened = cos::Document::open(
      testing::shared(testing::one_page("", "/MediaBox [0 0 612 792]", "<< >>", {"<< /F 4 >>"})));
  ASSERT_TRUE(opened) << opened.error().fmt();
  cos::Document copy = clone_document(*opened);
  ASSERT_TRUE(copy.replace_object(5, 0, cos::Object::integer(7)));
  const cos::ObjectId added = copy.add_object(cos::Object::integer(8));
  EXPECT_EQ(*copy.get_object(5, 0), cos::Object::integer(7));
  EXPECT_EQ(flags(*opened, {5, 0}), 4u);
  // The number handed out by the copy is unknown to the original, where looking it up gives a null
  // object.
  EXPECT_TRUE(opened->get_object(added.number, added.generation)->is_null());
}

// The check is a list of exclusions with exact spelling, so an unknown or empty subtype counts as
// a comment, and so does link in lowercase.
TEST(CommentSubtypes, AllButTheNonComments) {
  for (std::string_view subtype : {"3D", "Link", "Popup", "Movie", "Widget", "Screen", "TrapNet", "RichMedia",
                                   "Watermark", "PrinterMark"}) {
    EXPECT_FALSE(is_comment_subtype(subtype)) << subtype;
  }
  for (std::string_view subtype : {"Text", "Sound", "link", "Unknown", "", "Redact"}) {
    EXPECT_TRUE(is_comment_subtype(subtype)) << subtype;
  }
}

}  // namespace
}  // namespace vexa::annot
