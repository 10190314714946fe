// Hiding a paragraph for a draft preview, and finding the copies of a
// paragraph's text drawn again at the same place.
#include "edit/paragraphs/paragraph_preview.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "edit/page_content.hpp"
#include "joined_page_content.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

// Courier (every glyph 600 units wide) as F1; F2 a Type 0 font whose
// writing mode cannot be read, its codes 1 to 3 reading A to C.
const std::string kPreviewResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Odd /Encoding 5 0 R /ToUnicode 6 0 R "
    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Odd "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>] >> >> >>";
// The range maps codes 1 to 3 onto U+0041 and up, so the string <00010002> reads "AB" even though
// the font's encoding stream is unusable.
const std::string kPreviewCodeMap =
    "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
    "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap";

// The order of the two extra streams matters: the resources name them by number, the encoding as 5
// 0 R and the code map as 6 0 R, right after the page's content stream, 4 0. The encoding's /WMode
// 2 is neither of the two writing modes PDF defines, 0 and 1.
cos::Document preview_page(const std::string& content) {
  return testing::objects::open(
      testing::one_page(content, "/MediaBox [0 0 612 792]", kPreviewResources,
                        {testing::stream("", "/WMode 2"), testing::stream(kPreviewCodeMap)}));
}

using test_content::page_content;

// One page and what previewing one of its paragraphs must leave. The expected content is compared
// as an exact string, so it also pins the line breaks written around each replacement and the
// operators that stay untouched.
struct PreviewCase {
  const char* name;
  std::string content;
  // Counted from 0, so on a page with one paragraph the index 1 is already past the end.
  std::uint64_t paragraph;
  // The page content after the preview (with the separator the joining
  // adds), or the error's text.
  std::string expected;
  bool fails = false;
};

// A hidden show becomes a TJ holding only a number. TJ subtracts thousandths of the font size, so
// moving forward takes a negative one: five Courier glyphs give -5 × 600 = -3000. Character
// spacing counts too: 1 point at size 10 adds 100 a glyph, hence -3500, and 2.8 points at size 12
// add 233.3333 to 600. The array (AB) -1000 (C) sums to 3 × 600 + 1000 = 2800. At size 0 the
// number moves nothing, so an advance that comes from spacing alone cannot be written and is
// refused.
TEST(ParagraphPreview, ReplacesShowsByTheirAdvance) {
  // The " operator sets word and character spacing and moves to the next line before it shows its
  // text, so its replacement spells out Tw, Tc and T*. The spacing outlives the operator, which is
  // why the ' line after it also advances by 3500.
  const std::vector<PreviewCase> cases = {
      {"quote operators keep their spacing and line moves",
       "BT /F1 10 Tf 12 TL 72 700 Td (ABCDE) Tj 2 1 (FGHIJ) \" (KLMNO) ' ET "
       "BT /F1 10 Tf 72 400 Td (Other) Tj ET",
       0,
       "BT /F1 10 Tf 12 TL 72 700 Td [-3000] TJ\n 2 Tw\n1 Tc\nT*\n[-3500] TJ\n T*\n[-3500] TJ\n ET "
       "BT /F1 10 Tf 72 400 Td (Other) Tj ET "},
      {"the other paragraph alone",
       "BT /F1 10 Tf 72 700 Td (ABCDE) Tj ET BT /F1 10 Tf 72 400 Td (Other) Tj ET", 1,
       "BT /F1 10 Tf 72 700 Td (ABCDE) Tj ET BT /F1 10 Tf 72 400 Td [-3000] TJ\n ET "},
      {"a fractional advance is rounded to four decimals", "BT /F1 12 Tf 2.8 Tc 72 700 Td (A) Tj ET", 0,
       "BT /F1 12 Tf 2.8 Tc 72 700 Td [-833.3333] TJ\n ET "},
      {"a TJ array becomes one number", "BT /F1 10 Tf 72 700 Td [(AB) -1000 (C)] TJ ET", 0,
       "BT /F1 10 Tf 72 700 Td [-2800] TJ\n ET "},
      {"invisible text over the paragraph goes with it",
       "BT /F1 10 Tf 72 700 Td (Hello) Tj ET BT 3 Tr /F1 10 Tf 72 700 Td (Hallo) Tj ET", 0,
       "BT /F1 10 Tf 72 700 Td [-3000] TJ\n ET BT 3 Tr /F1 10 Tf 72 700 Td [-3000] TJ\n ET "},
      {"a copy 2 points below is hidden too",
       "BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 12 Tf 72 698 Td (Hello) Tj ET", 0,
       "BT /F1 12 Tf 72 700 Td [-3000] TJ\n ET BT /F1 12 Tf 72 698 Td [-3000] TJ\n ET "},
      {"size 0 without advance", "BT /F1 0 Tf 72 700 Td (ABC) Tj ET", 0,
       "BT /F1 0 Tf 72 700 Td [0] TJ\n ET "},
      {"size 0 with an advance", "BT /F1 0 Tf 1 Tc 72 700 Td (ABC) Tj ET", 0,
       "the paragraph's text advance cannot be previewed", true},
      {"clipping text", "BT 7 Tr /F1 10 Tf 72 700 Td (ABC) Tj ET", 0,
       "text used as a clipping path cannot be previewed for editing", true},
      {"a paragraph past the last", "BT /F1 10 Tf 72 700 Td (ABC) Tj ET", 1, "the paragraph no longer exists",
       true},
      {"no text at all", "0 0 m 10 10 l S", 0, "the paragraph no longer exists", true},
      {"an unreadable writing mode", "BT /F2 10 Tf 72 700 Td <00010002> Tj ET", 0,
       "the text writing mode is invalid", true},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own document, because a successful preview changes the page.
    cos::Document document = preview_page(c.content);
    const std::string before = page_content(document);
    auto previewed = preview_paragraph(document, 0, c.paragraph);
    if (c.fails) {
      ASSERT_FALSE(previewed);
      EXPECT_EQ(previewed.error().fmt(), c.expected);
      // A refused preview must leave the page's content exactly as it was.
      EXPECT_EQ(page_content(document), before);
    } else {
      ASSERT_TRUE(previewed) << previewed.error().fmt();
      EXPECT_EQ(page_content(document), c.expected);
    }
  }
}

TEST(ParagraphPreview, MissingPage) {
  cos::Document document = preview_page("BT /F1 10 Tf 72 700 Td (ABC) Tj ET");
  // The page index counts from 0 while the message counts from 1, so index 1 is reported as page
  // 2.
  auto previewed = preview_paragraph(document, 1, 0);
  ASSERT_FALSE(previewed);
  EXPECT_EQ(previewed.error().fmt(), "page 2 does not exist");
}

TEST(ParagraphPreview, AStreamReadOnlyInPartIsNeverWrittenBack) {
  // The paragraph sits in the readable start of a stream whose compressed
  // data was cut short.
  std::string content = "BT /F1 10 Tf 72 700 Td (ABC) Tj ET ";
  // The varied coordinates keep the compressed data long, so that half of it still decodes past
  // the paragraph at the start.
  for (int i = 0; i < 4000; ++i) content += fmt::format("{} {} m ", i * 7919 % 1000, i * 104729 % 997);
  const cos::Stream whole = cos::Stream::flate({}, cos::as_bytes(std::string_view(content)));
  const cos::BytesView bytes = whole.data.bytes();
  cos::Document document = preview_page("");
  // Object 4 is the page's content stream. It keeps the dictionary of the whole stream but gets
  // only the first half of its bytes.
  document.set_object(4, 0,
                      cos::Object::stream(cos::Stream::create(
                          whole.dict, cos::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2))));
  // Taken after the damaged stream is in place, so the comparison at the end covers only what the
  // preview itself does, across the whole document.
  const cos::Snapshot before = document.snapshot();
  auto previewed = preview_paragraph(document, 0, 0);
  ASSERT_FALSE(previewed);
  EXPECT_EQ(previewed.error().fmt(),
            "the page's content stream 1 could not be decoded completely and can't be rewritten");
  EXPECT_TRUE(document.matches_snapshot(before));
}

TEST(ParagraphPreview, OthersStayInPlaceWhenRendered) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  // Gamma follows the hidden words in their text object, far along the
  // same line, so its place depends on the hidden words' advance.
  cos::Document document = preview_page(
      "BT /F1 10 Tf 14 TL 72 700 Td (Alpha Beta) Tj [-30000] TJ (Gamma) Tj ET "
      "BT /F1 10 Tf 300 400 Td (Delta) Tj ET");
  auto before = shown_words::pdftotext_words(document);
  ASSERT_TRUE(before);
  ASSERT_TRUE(preview_paragraph(document, 0, 0));
  auto after = shown_words::pdftotext_words(document);
  ASSERT_TRUE(after);
  EXPECT_TRUE(shown_words::words_named(*after, "Alpha").empty());
  EXPECT_TRUE(shown_words::words_named(*after, "Beta").empty());
  for (const char* kept : {"Gamma", "Delta"}) {
    const auto old_word = shown_words::words_named(*before, kept);
    const auto new_word = shown_words::words_named(*after, kept);
    // Exactly one match on each side makes the [0] below valid and the comparison unambiguous.
    ASSERT_EQ(old_word.size(), 1u) << kept;
    ASSERT_EQ(new_word.size(), 1u) << kept;
    EXPECT_NEAR(new_word[0].x0, old_word[0].x0, 0.01) << kept;
    EXPECT_NEAR(new_word[0].y0, old_word[0].y0, 0.01) << kept;
  }
}

// A run of `text` with a box from (x, y) to (x + 3 × size, y + size),
// on a horizontal baseline at (x, y).
PageTextRun run_at(std::string text, double x, double y, double size, std::uint64_t operation) {
  PageTextRun run;
  run.text = std::move(text);
  run.origin = {x, y};
  run.size = size;
  run.bbox = {x, y, x + 3 * size, y + size};
  run.text_matrix = {1, 0, 0, 1, x, y};
  // The operation number is how a run is recognised in the result of duplicate_text_operations, so
  // tests give the copy a number other than the paragraph's.
  run.operations = {operation};
  return run;
}

struct DuplicateCase {
  const char* name;
  PageTextRun other;
  // Whether the other run's operation must be reported as a copy of the paragraph.
  bool duplicate;
};

TEST(DuplicateText, SamePlaceSizeAndDirection) {
  const PageTextRun paragraph = run_at("Hello", 100, 700, 12, 0);
  PageTextRun invisible = run_at("Something else", 100, 700, 12, 1);
  // Render mode 3 neither fills nor strokes. Such a run counts as a copy by its place alone,
  // whatever its text says.
  invisible.state.render_mode = 3;
  PageTextRun turned = run_at("Hello", 100, 700, 12, 1);
  // Only the matrix turns, with the baseline now pointing up the page. The box stays the same, so
  // direction alone must tell the runs apart.
  turned.text_matrix = {0, 1, -1, 0, 100, 700};
  PageTextRun flat = run_at("Hello", 100, 700, 12, 1);
  flat.bbox = {100, 700, 136, 700};
  PageTextRun unsized = run_at("Hello", 100, 700, std::numeric_limits<double>::quiet_NaN(), 1);
  // run_at derives the box from the size, so a size that is not a number would spoil the box as
  // well; restoring it leaves the size as the only odd value.
  unsized.bbox = paragraph.bbox;
  // The paragraph's box is 36 by 12 points. Moved right by 18 it shares exactly half its width,
  // which is not enough; moved by 17 it shares 19 of 36, which is. Moved down by 4 it still shares
  // 8 of 12 points in height, so the distance between the lines refuses it, not the overlap. Sizes
  // 15 and 16 both cover the whole box, so there the size decides.
  const std::vector<DuplicateCase> cases = {
      {"padded with blanks", run_at("  Hello ", 100, 700, 12, 1), true},
      {"other text", run_at("Hullo", 100, 700, 12, 1), false},
      {"invisible with other text", invisible, true},
      {"2 points below", run_at("Hello", 100, 698, 12, 1), true},
      {"4 points below", run_at("Hello", 100, 696, 12, 1), false},
      {"15 points over 12", run_at("Hello", 100, 700, 15, 1), true},
      {"16 points over 12", run_at("Hello", 100, 700, 16, 1), false},
      {"turned a quarter", turned, false},
      {"no area", flat, false},
      {"boxes half apart", run_at("Hello", 118, 700, 12, 1), false},
      {"boxes overlapping more than half", run_at("Hello", 117, 700, 12, 1), true},
      {"a size that is not a number", unsized, true},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PageTextRun> runs = {c.other};
    const std::vector<const PageTextRun*> mine = {&paragraph};
    // The paragraph has operation 0 and is not among the runs searched, so only operation 1 can
    // tell the outcome.
    EXPECT_EQ(duplicate_text_operations(runs, mine).contains(1), c.duplicate);
  }
}

TEST(DuplicateText, ARunWithoutAreaIsNotItsOwnCopy) {
  PageTextRun flat = run_at("Hello", 100, 700, 12, 4);
  // The box has height but no width, so its area is 0 and an overlap measured against it has no
  // meaningful share.
  flat.bbox = {100, 700, 100, 712};
  const std::vector<PageTextRun> runs = {flat};
  // The pointer leads into the searched list itself, so the paragraph's run meets itself there and
  // must not be reported.
  const std::vector<const PageTextRun*> mine = {&runs[0]};
  EXPECT_TRUE(duplicate_text_operations(runs, mine).empty());
}

}  // namespace
}  // namespace vexa::edit
