/*
 * Checks how Redact annotations are read into marks, how marks are removed from pages again, and
 * how the small readers and reason codes behave. Most reading tests put entries into a single
 * annotation, object 10 on a one-page document, and compare the resulting mark with a table row.
 * The removal tests change a document through remove_marks and then read its /Annots back as text.
 * They also check the save flags, which must be set after a removal and stay unset after a
 * refusal.
 */
#include "redact/marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::redact {
namespace {

using testing::objects::Obj;
using testing::objects::written;

// A one-page document: the page (object 3) lists `annots`; the further
// objects start at number 10.
cos::Document one_page(const std::string& annots, const std::vector<Obj>& more = {}) {
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>"},
  };
  // Callers number their objects from 10 because 1 to 3 are taken by the catalog, the page tree
  // and the page.
  objects.insert(objects.end(), more.begin(), more.end());
  return testing::objects::document(objects);
}

// The marks of a page holding one Redact annotation (object 10) with these entries.
MarkScan scan_of(const std::string& entries, const std::vector<Obj>& more = {}) {
  std::vector<Obj> objects = {{10, "<< /Type /Annot /Subtype /Redact " + entries + " >>"}};
  objects.insert(objects.end(), more.begin(), more.end());
  return read_marks(one_page("[10 0 R]", objects));
}

TEST(RedactMarks, AreasComeFromQuadPointsElseFromRect) {
  // An area is the bounding box of a group of eight numbers, that is four points. For [10 40 90 40
  // 10 20 90 20] x runs from 10 to 90 and y from 20 to 40, which gives {10, 20, 90, 40}. With only
  // seven numbers there is no full group and /Rect is used instead. /Rect must yield exactly four
  // numbers after references are resolved, so a reference to the name in object 13 leaves three
  // and the annotation is unusable.
  struct Case {
    std::string entries;
    std::vector<Rect> areas;  // empty: the annotation is unusable
  };
  const std::vector<Case> cases = {
      {"/QuadPoints [10 40 90 40 10 20 90 20]", {{10, 20, 90, 40}}},
      // Twelve numbers: one group, the last four are ignored.
      {"/QuadPoints [10 40 90 40 10 20 90 20 1 2 3 4]", {{10, 20, 90, 40}}},
      {"/QuadPoints [0 10 5 10 0 0 5 0 20 30 25 30 20 25 25 25]", {{0, 0, 5, 10}, {20, 25, 25, 30}}},
      // A non-number is dropped before grouping, so later numbers shift in.
      {"/QuadPoints [10 40 /X 90 40 10 20 90 20]", {{10, 20, 90, 40}}},
      {"/QuadPoints [10 40 (s) 90 40 10 20 90] /Rect [1 2 3 4]", {{1, 2, 3, 4}}},
      {"/QuadPoints [] /Rect [100 200 50 150]", {{50, 150, 100, 200}}},
      {"/QuadPoints 11 0 R", {{1, 2, 7, 9}}},
      {"/Rect 12 0 R", {{0, 0, 8, 8}}},
      {"/Rect [0 0 10 10 20]", {}},
      {"/Rect [0 0 10 13 0 R]", {}},
      {"/Rect [0 0 10]", {}},
      {"", {}},
  };
  const std::vector<Obj> more = {{11, "[1 9 7 9 1 2 7 2]"}, {12, "[8 8 0 0]"}, {13, "/Name"}};
  for (const Case& c : cases) {
    const MarkScan scan = scan_of(c.entries, more);
    if (c.areas.empty()) {
      EXPECT_TRUE(scan.marks.empty()) << c.entries;
      // An unusable annotation is reported by the index of its page, counted from 0, rather than
      // dropped silently.
      EXPECT_EQ(scan.unusable_pages, (std::vector<std::size_t>{0})) << c.entries;
    } else {
      ASSERT_EQ(scan.marks.size(), 1u) << c.entries;
      EXPECT_EQ(scan.marks[0].areas, c.areas) << c.entries;
      EXPECT_TRUE(scan.unusable_pages.empty()) << c.entries;
    }
  }
}

TEST(RedactMarks, QuadrilateralsAreKeptAsStored) {
  // A slanted quadrilateral keeps its corners beside its box; a mark with
  // only a Rect has that rectangle's corners.
  MarkScan scan = scan_of("/QuadPoints [0 10 10 20 10 0 20 10 30 40 50 40 30 30 50 30] /Rect [0 0 50 40]");
  ASSERT_EQ(scan.marks.size(), 1u);
  // /QuadPoints wins over /Rect here, so the rectangle [0 0 50 40] shows up in neither the quads
  // nor the areas.
  EXPECT_EQ(scan.marks[0].quads,
            (std::vector<Quad>{{0, 10, 10, 20, 10, 0, 20, 10}, {30, 40, 50, 40, 30, 30, 50, 30}}));
  // The first quadrilateral has the points (0,10), (10,20), (10,0) and (20,10), so its box is 0 to
  // 20 both ways and covers more than the shape itself. That is why the corners have to be kept
  // too.
  EXPECT_EQ(scan.marks[0].areas, (std::vector<Rect>{{0, 0, 20, 20}, {30, 30, 50, 40}}));
  EXPECT_FALSE(is_upright(mark_quad(scan.marks[0], 0)));
  EXPECT_TRUE(is_upright(mark_quad(scan.marks[0], 1)));
  scan = scan_of("/Rect [100 200 50 150]");
  ASSERT_EQ(scan.marks.size(), 1u);
  // The corners come from the normalised rectangle: [100 200 50 150] is stored with its larger
  // corner first and is turned round before the quadrilateral is built.
  EXPECT_EQ(scan.marks[0].quads, (std::vector<Quad>{rect_quad({50, 150, 100, 200})}));
  // A mark built without quadrilaterals answers its areas' corners.
  RedactionMark bare;
  bare.areas = {{1, 2, 3, 4}};
  // The quads are empty here, so mark_quad has to derive the corners from areas[0] instead of
  // indexing quads.
  EXPECT_EQ(mark_quad(bare, 0), rect_quad({1, 2, 3, 4}));
}

TEST(RedactMarks, InteriorColourAndAlignment) {
  struct Case {
    std::string entries;
    std::optional<Rgb> interior;
    std::uint8_t alignment;
  };
  // The count of numbers in /IC picks the colour space: one is grey, three are RGB, four are CMYK,
  // and two give no colour. CMYK is converted by multiplying, so [0.5 0 1 0.5] gives red (1 - 0.5)
  // * (1 - 0.5) = 0.25, green 1 * 0.5 = 0.5 and blue 0. RGB values outside 0 to 1 are kept as
  // stored. An integer /Q is clamped to 0..2, so 5 becomes 2 and -1 becomes 0; without a /Q the
  // alignment is 1.
  const std::vector<Case> cases = {
      {"/IC [0 0 0 1]", Rgb{0, 0, 0}, 1},
      {"/IC [0.5 0.5]", std::nullopt, 1},
      {"/IC [0.25]", Rgb{0.25, 0.25, 0.25}, 1},
      {"/IC [1 0.5 0]", Rgb{1, 0.5, 0}, 1},
      {"/IC [0.5 0 1 0.5]", Rgb{0.25, 0.5, 0}, 1},
      {"/IC [2 -1 0.5]", Rgb{2, -1, 0.5}, 1},
      {"/IC 11 0 R /Q 5", Rgb{0, 1, 0}, 2},
      {"/Q -1", std::nullopt, 0},
      {"/Q 1.0", std::nullopt, 1},
      {"/Q 0", std::nullopt, 0},
      {"/Q 1.5", std::nullopt, 1},
      {"/Q /Right", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const MarkScan scan = scan_of("/Rect [0 0 10 10] " + c.entries, {{11, "[0 1 0]"}});
    ASSERT_EQ(scan.marks.size(), 1u) << c.entries;
    EXPECT_EQ(scan.marks[0].interior, c.interior) << c.entries;
    EXPECT_EQ(scan.marks[0].alignment, c.alignment) << c.entries;
  }
}

TEST(RedactMarks, DefaultAppearanceGivesFontSizeAndColour) {
  struct Case {
    std::string da;  // the DA entry, written as it is
    OverlayFont font;
    double size;
    Rgb colour;
  };
  // Without a usable /DA the mark gets Helvetica, size 0 and red. Each operator replaces only its
  // own part: a Tf with the size x still sets Courier but leaves the size at 0, and a negative
  // size also reads as 0. Operators are case-sensitive, so tf and G do nothing, and a CMYK colour
  // set with k leaves the text red. An unknown font name such as Arial falls back to Helvetica. In
  // the row with the no-break space, an octal escape ends after three digits, so the 0 that
  // follows \240 is the operand of g.
  const std::vector<Case> cases = {
      {"", OverlayFont::Helvetica, 0, {1, 0, 0}},
      {"/DA (/Helv 0 Tf 0 g)", OverlayFont::Helvetica, 0, {0, 0, 0}},
      {"/DA (/TiRo 12 Tf 1 0 0 rg)", OverlayFont::TimesRoman, 12, {1, 0, 0}},
      {"/DA (//Cour 9 Tf)", OverlayFont::Courier, 9, {1, 0, 0}},
      {"/DA (0 0 1 rg /Times-Roman -4 Tf)", OverlayFont::TimesRoman, 0, {0, 0, 1}},
      {"/DA (/TimesRoman 7.5 Tf 0.5 g)", OverlayFont::TimesRoman, 7.5, {0.5, 0.5, 0.5}},
      {"/DA (/Courier x Tf)", OverlayFont::Courier, 0, {1, 0, 0}},
      {"/DA (/Arial 10 Tf 0 0 1 0 k)", OverlayFont::Helvetica, 10, {1, 0, 0}},
      // A later operator overrides an earlier one; an unparsable colour is ignored.
      {"/DA (0 g /Cour 8 Tf 0.2 0.4 0.6 rg /Helv 5 Tf)", OverlayFont::Helvetica, 5, {0.2, 0.4, 0.6}},
      {"/DA (0 x 1 rg)", OverlayFont::Helvetica, 0, {1, 0, 0}},
      {"/DA (/cour 9 tf 0 G)", OverlayFont::Helvetica, 0, {1, 0, 0}},
      // Tab, line feed and the no-break space (U+00A0 in UTF-8) separate tokens.
      {"/DA (/Cour\t9\nTf\302\2400 g)", OverlayFont::Courier, 9, {0, 0, 0}},
      {"/DA 11 0 R", OverlayFont::Courier, 6, {1, 0, 0}},
      {"/DA /Helv", OverlayFont::Helvetica, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const MarkScan scan = scan_of("/Rect [0 0 10 10] " + c.da, {{11, "(/Cour 6 Tf)"}});
    ASSERT_EQ(scan.marks.size(), 1u) << c.da;
    // The reference stays valid only while scan lives, which is until the end of this loop pass.
    const RedactionMark& mark = scan.marks[0];
    EXPECT_EQ(mark.font, c.font) << c.da;
    EXPECT_EQ(mark.font_size, c.size) << c.da;
    EXPECT_EQ(mark.text_colour, c.colour) << c.da;
  }
}

TEST(RedactMarks, OverlayTextRepeatAndIdentity) {
  // Five entries give three marks. The Highlight is skipped, and object 12 counts because its
  // /Subtype is resolved through object 14.
  const MarkScan scan = read_marks(
      one_page("[10 0 R 11 0 R 12 0 R << /Subtype /Redact /Rect [0 0 1 1] >> 13 0 R]",
               {
                   {10, "<< /Subtype /Redact /Rect [0 0 1 1] /OverlayText (Secret) /Repeat true >>"},
                   {11, "<< /Subtype /Highlight /Rect [0 0 1 1] >>"},
                   {12, "<< /Subtype 14 0 R /Rect [0 0 2 2] /OverlayText <FEFF00E9> /Repeat 1 >>"},
                   {13, "<< /Subtype /Redact /Rect [0 0 3 3] /OverlayText /Name >>"},
                   {14, "/Redact"},
               }));
  ASSERT_EQ(scan.marks.size(), 3u);
  EXPECT_EQ(scan.marks[0].overlay_text, "Secret");
  EXPECT_TRUE(scan.marks[0].repeat);
  EXPECT_EQ(scan.marks[0].annotation, (cos::ObjectId{10, 0}));
  // <FEFF00E9> is UTF-16 with a byte order mark and comes out as the two UTF-8 bytes of U+00E9.
  EXPECT_EQ(scan.marks[1].overlay_text, "\xC3\xA9");
  // /Repeat 1 is an integer and not a boolean, so it does not switch repetition on.
  EXPECT_FALSE(scan.marks[1].repeat);
  EXPECT_EQ(scan.marks[1].annotation, (cos::ObjectId{12, 0}));
  // An /OverlayText of the wrong kind reads as empty text and does not make the mark unusable.
  EXPECT_EQ(scan.marks[2].overlay_text, "");
  EXPECT_EQ(scan.marks[2].annotation, (cos::ObjectId{13, 0}));
  // The direct Redact annotation has no id: unusable.
  EXPECT_EQ(scan.unusable_pages, (std::vector<std::size_t>{0}));
}

TEST(RedactMarks, ReadsTheFixtureMarkOnItsPage) {
  auto doc = fixture::open();
  ASSERT_TRUE(doc);
  const MarkScan scan = read_marks(*doc);
  ASSERT_EQ(scan.marks.size(), 1u);
  const RedactionMark& mark = scan.marks[0];
  EXPECT_EQ(mark.page, 0u);
  // The annotation id is what ties a mark back to its object in the file, so it is compared in
  // full, with the generation.
  EXPECT_EQ(mark.annotation, (cos::ObjectId{fixture::kRedactMark, 0}));
  EXPECT_EQ(mark.areas, (std::vector<Rect>{{70, 695, 200, 715}}));
  EXPECT_EQ(mark.interior, (Rgb{0, 0, 0}));
  EXPECT_EQ(mark.overlay_text, "REDACTED");
  EXPECT_EQ(mark.font_size, 10);
  EXPECT_EQ(mark.text_colour, (Rgb{1, 0, 0}));
  EXPECT_TRUE(scan.unusable_pages.empty());
}

TEST(RedactMarks, MarksKeepPageOrderAndUnusablePagesRepeat) {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [12 0 R 11 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Annots 20 0 R >>"},
      {11, "<< /Subtype /Redact /Rect [0 0 1 1] >>"},
      {12, "<< /Subtype /Redact /Rect [0 0 2 2] >>"},
      {13, "<< /Subtype /Redact >>"},
      {14, "<< /Subtype /Redact /Rect [0 0 3 3] >>"},
      {20, "[13 0 R 13 0 R 14 0 R]"},
  });
  const MarkScan scan = read_marks(doc);
  ASSERT_EQ(scan.marks.size(), 3u);
  // Marks follow the order of the /Annots array and not the object numbers, so 12 comes before 11.
  EXPECT_EQ(scan.marks[0].annotation.number, 12u);
  EXPECT_EQ(scan.marks[1].annotation.number, 11u);
  EXPECT_EQ(scan.marks[2].annotation.number, 14u);
  EXPECT_EQ(scan.marks[2].page, 1u);
  // Object 13 has no area and is listed twice in the array, so its page index appears twice. Code
  // that wants distinct pages has to remove the duplicates itself.
  EXPECT_EQ(scan.unusable_pages, (std::vector<std::size_t>{1, 1}));
}

// Gives the page's annotation entries as text, so that a reference shows as "12 0 R" and tests can
// tell which entries are left. The argument is the object number of the page, not its index, and
// must name a dictionary because the result is dereferenced unchecked.
std::vector<std::string> annots_written(const cos::Document& doc, std::uint32_t page) {
  std::vector<std::string> out;
  for (const cos::Object& entry : annots_of(doc, *doc.get_object(page, 0)->as_dictionary())) {
    out.push_back(written(entry));
  }
  return out;
}

TEST(RedactMarks, RemovingAMarkTakesItsPopupAndRepliesAlong) {
  cos::Document doc = one_page(
      "[10 0 R << /Subtype /Text /IRT 10 0 R /Rect [0 0 1 1] >> 11 0 R 12 0 R 13 0 R 14 0 R "
      "<< /Subtype /Text /IRT 13 0 R >>]",
      {
          {10, "<< /Subtype /Redact /Rect [0 0 9 9] /Popup 11 0 R >>"},
          {11, "<< /Subtype /Popup /Parent 10 0 R >>"},
          {12, "<< /Subtype /Text /Rect [5 5 6 6] >>"},
          // A reply to the mark with a reply and a pop-up of its own.
          {13, "<< /Subtype /Text /IRT 10 0 R /Popup 14 0 R >>"},
          {14, "<< /Subtype /Popup /Parent 13 0 R >>"},
      });
  const auto removed = remove_marks(doc, std::nullopt);
  ASSERT_TRUE(removed) << removed.error().fmt();
  // The count covers marks only. Six of the seven /Annots entries go, but five of them are replies
  // and pop-ups that hang on the mark directly or through object 13.
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(annots_written(doc, 3), (std::vector<std::string>{"12 0 R"}));
  EXPECT_TRUE(doc.needs_full_save);
  EXPECT_TRUE(doc.fresh_id);
  // The objects stay in the table, unreferenced.
  EXPECT_TRUE(doc.has_object(10, 0));
}

TEST(RedactMarks, RemovingMarksOfChosenPages) {
  // Each block needs a document of its own because a successful removal changes it.
  const auto make = [] {
    return testing::objects::document({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R << /Subtype /Redact /Rect [0 0 1 1] >>] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Annots [12 0 R 13 0 R] >>"},
        {11, "<< /Subtype /Redact /Rect [0 0 1 1] >>"},
        {12, "<< /Subtype /Redact /Rect [0 0 2 2] >>"},
        {13, "<< /Subtype /Redact /Rect [0 0 3 3] >>"},
    });
  };
  {
    cos::Document doc = make();
    // Pages are chosen by index from 0, so 1 means the second page, which is object 4.
    const std::vector<std::size_t> second = {1};
    const auto removed = remove_marks(doc, std::span<const std::size_t>(second));
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);
    // Page 2 has no entry left: its /Annots goes.
    EXPECT_FALSE(doc.get_object(4, 0)->as_dictionary()->contains("Annots"));
    // The page that was not chosen keeps both its mark and its direct annotation.
    EXPECT_EQ(annots_written(doc, 3).size(), 2u);
  }
  {
    cos::Document doc = make();
    const auto removed = remove_marks(doc, std::nullopt);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 3u);
    // The direct Redact annotation is no mark and stays.
    EXPECT_EQ(annots_written(doc, 3).size(), 1u);
  }
  {
    cos::Document doc = make();
    // An index past the last page matches no mark, which is reported as NoMarks and leaves the
    // document as it was.
    const std::vector<std::size_t> none = {5};
    const auto removed = remove_marks(doc, std::span<const std::size_t>(none));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), RedactError::Kind::NoMarks);
    EXPECT_FALSE(doc.needs_full_save);
    EXPECT_EQ(annots_written(doc, 4).size(), 2u);
  }
}

TEST(RedactMarks, APageWithoutAnIdRefusesTheRemovalBeforeAnyChange) {
  // Page 2 is written directly into /Kids, so its /Annots cannot be
  // stored; page 1 must not lose its mark either.
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /Parent 2 0 R /Annots [12 0 R] >>] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R] >>"},
      {11, "<< /Subtype /Redact /Rect [0 0 1 1] >>"},
      {12, "<< /Subtype /Redact /Rect [0 0 2 2] >>"},
  });
  // Both marks are readable, the one on the direct page included, so the refusal below comes from
  // storing the page and not from finding its marks.
  ASSERT_EQ(read_marks(doc).marks.size(), 2u);
  const auto removed = remove_marks(doc, std::nullopt);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), RedactError::Kind::Cos);
  // Page 1 could have been stored, yet it still lists its mark: a removal covers all the pages
  // concerned or none of them.
  EXPECT_EQ(annots_written(doc, 3), (std::vector<std::string>{"11 0 R"}));
  EXPECT_FALSE(doc.needs_full_save);
}

TEST(RedactMarks, RemovingWithoutMarksChangesNothing) {
  cos::Document doc = one_page("[10 0 R]", {{10, "<< /Subtype /Text /Rect [0 0 1 1] >>"}});
  const auto removed = remove_marks(doc, std::nullopt);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().fmt(), "there are no redaction marks to apply");
  EXPECT_FALSE(doc.needs_full_save);
  EXPECT_FALSE(doc.fresh_id);
}

TEST(RedactMarks, SmallReaders) {
  const cos::Document doc =
      testing::objects::document({{1, "<< >>"}, {2, "[1 2 3 4]"}, {3, "5"}, {4, "[7 0 R]"}});
  struct Case {
    std::string value;  // empty: no value
    std::optional<Rect> rect;
  };
  // References are resolved first, then non-numbers are dropped, and exactly four numbers must be
  // left. So [3 0 R 0 0 1] becomes 5 0 0 1 and is normalised to {0, 0, 5, 1}, while five real
  // numbers are refused and not cut to four.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"[3 4 1 2]", Rect{1, 2, 3, 4}},
      {"2 0 R", Rect{1, 2, 3, 4}},
      {"[3 0 R 0 0 1]", Rect{0, 0, 5, 1}},
      {"[0 0 1]", std::nullopt},
      {"[0 0 1 2 3]", std::nullopt},
      {"[0 /A 0 1 2]", Rect{0, 0, 1, 2}},
      {"/Rect", std::nullopt},
  };
  for (const Case& c : cases) {
    const cos::Object value = testing::objects::parse(c.value);
    // An empty text stands for a missing entry, which rect_of receives as a null pointer.
    EXPECT_EQ(rect_of(doc, c.value.empty() ? nullptr : &value), c.rect) << c.value;
  }
  // Unlike rect_of, array_numbers has no document to resolve with, so the reference 3 0 R is
  // dropped like the name and the string.
  EXPECT_EQ(array_numbers(testing::objects::array_of("[1 2.5 /N 3 0 R (4) -6]")),
            (std::vector<double>{1, 2.5, -6}));
  // /Annots through a reference; references in it stay references.
  EXPECT_EQ(annots_of(doc, testing::objects::dict_of("<< /Annots 4 0 R >>")).size(), 1u);
  EXPECT_EQ(written(annots_of(doc, testing::objects::dict_of("<< /Annots 4 0 R >>"))[0]), "7 0 R");
  // Object 3 is a number, and an /Annots that is not an array reads as an empty list.
  EXPECT_TRUE(annots_of(doc, testing::objects::dict_of("<< /Annots 3 0 R >>")).empty());
}

TEST(RedactMarks, ReasonCodes) {
  ASSERT_EQ(reason_code_sets().size(), 2u);
  const auto foia = reason_code_set("foia");
  ASSERT_TRUE(foia);
  EXPECT_EQ(foia->title, "U.S. FOIA");
  EXPECT_EQ(foia->codes.size(), 16u);
  const auto privacy = reason_code_set("privacy-act");
  ASSERT_TRUE(privacy);
  EXPECT_EQ(privacy->title, "U.S. Privacy Act");
  EXPECT_EQ(privacy->codes.size(), 10u);
  EXPECT_EQ(privacy->codes.front(), "(d)(5)");
  EXPECT_EQ(privacy->codes.back(), "(k)(7)");
  // Set names are matched whole and with their case, so neither another spelling nor a prefix
  // finds a set.
  EXPECT_FALSE(reason_code_set("FOIA"));
  EXPECT_FALSE(reason_code_set("privacy"));

  // The result is either the joined text or, as the error, the first code that the set does not
  // contain. With (b)(6), (k)(1) and x that is (k)(1), although the Privacy Act set does know it.
  // Duplicates are dropped, the output does not follow the input order, and an empty list gives an
  // empty text and no error.
  struct Case {
    std::vector<std::string> codes;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"(b)(6)", "(b)(1)(A)", "(b)(6)"}, "(b)(1)(A), (b)(6)"},
      {{"(b)(9)", "(b)(7)(C)", "(b)(2)"}, "(b)(2), (b)(7)(C), (b)(9)"},
      {{"(B)(6)"}, std::unexpected(std::string("(B)(6)"))},
      {{"(b)(6)", "(k)(1)", "x"}, std::unexpected(std::string("(k)(1)"))},
  };
  for (const Case& c : cases) EXPECT_EQ(join_codes(*foia, c.codes), c.result);
  EXPECT_EQ(join_codes(*privacy, std::vector<std::string>{"(k)(1)", "(d)(5)"}), "(d)(5), (k)(1)");
}

}  // namespace
}  // namespace vexa::redact
