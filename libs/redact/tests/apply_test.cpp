/*
 * Applies redaction marks to the shared fixture and to small documents written out as object text,
 * then reads the result back through the page tree, the mark scan, the form reader and the saved
 * text. The hand-written documents keep the catalog at object 1, the page tree at 2, the first
 * page at 3, its content at 4 and the font at 5, with annotations from 10 on, so expectations can
 * name objects by number. Success is asserted before the document is inspected; the refusal cases
 * instead check that the document was left alone. The last test calls the appearance lookup
 * directly.
 */
#include "redact/apply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/marks.hpp"
#include "redact/page_pass.hpp"
#include "redact_fixture.hpp"
#include "redact/tests/redact_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::redact {
namespace {

using testing::objects::Obj;

// `page` counts from 0. A page that can't be found gives an empty list, not a test failure.
std::vector<cos::Object> page_annots(const cos::Document& document, std::size_t page) {
  const auto entry = pages::entry_at(document, page);
  return entry ? annots_of(document, entry->dictionary) : std::vector<cos::Object>{};
}

// A one-page document with page content `content` and annotations `annots`
// (objects from 10 on).
cos::Document one_page(const std::string& content, const std::string& annots, std::vector<Obj> more = {},
                       const std::string& page_extra = "", const std::string& catalog_extra = "") {
  // `annots` brings its own brackets, as in "[10 0 R]", because it is pasted straight after
  // /Annots. `page_extra` and `catalog_extra` are pasted in as further dictionary entries. Numbers
  // 1 to 5 are taken here, so `more` must not use them.
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots " +
           annots + " " + page_extra + " >>"},
      {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return opened(objects);
}

// Spans x 70 to 200 and y 95 to 115, as a Rect and again as QuadPoints with the two upper corners
// first.
const std::string kRedactAt100 =
    "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /QuadPoints [70 115 200 115 70 95 200 95] >>";
// The first line starts at x 72 on baseline 100, inside the mark above; the second, on baseline
// 600, is far outside it.
const std::string kSecret =
    "BT /F1 12 Tf 72 100 Td (SECRETWORD) Tj ET\nBT /F1 12 Tf 72 600 Td (KEEPWORD) Tj ET";

TEST(ApplyMarks, RemovesEverythingUnderTheFixtureMarkAndNothingElse) {
  auto document = fixture::open();
  ASSERT_TRUE(document.has_value());
  auto applied = apply_marks(*document, std::nullopt);
  ASSERT_TRUE(applied.has_value()) << applied.error().fmt();
  EXPECT_EQ(applied->overlays.size(), 1u);  // the mark's overlay text
  // An incremental save would append to the old bytes and leave the removed text in the file, so
  // the document has to be written out in full.
  EXPECT_TRUE(document->needs_full_save);
  EXPECT_TRUE(document->fresh_id);

  const std::string text = saved_text(*document);
  EXPECT_EQ(text.find(fixture::kPageToken), std::string::npos);
  EXPECT_EQ(text.find(fixture::kActualTextToken), std::string::npos);
  // The mark's overlay text is drawn in the embedded face, as its codes.
  for (std::string_view kept : {fixture::kFormToken, fixture::kCommentToken, fixture::kFieldToken,
                                fixture::kSecondPageText, std::string_view("/SVRedact")})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  // The applied Redact annotation is gone; the comment and the widget stay.
  for (const cos::Object& entry : page_annots(*document, 0))
    EXPECT_NE(entry.as_reference(), (cos::ObjectId{fixture::kRedactMark, 0}));
  // The count backs up the loop above, which would also pass on an empty list.
  EXPECT_EQ(page_annots(*document, 0).size(), 2u);
  EXPECT_TRUE(read_marks(*document).marks.empty());
}

TEST(ApplyMarks, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::string annots;
    std::vector<Obj> more;
    // Zero-based page indexes; unset means that no selection is passed.
    std::optional<std::vector<std::size_t>> pages;
    RedactError::Kind kind;
    // An empty part is found in any text, so such a case checks the kind alone.
    std::string text_part;
  };
  // One unusable mark refuses the whole run although object 10 beside it is fine, and the count in
  // the message covers the unusable ones only. A /Rect of three numbers is no rectangle, and that
  // mark has no QuadPoints to fall back on. <FEFF0416> is UTF-16BE for U+0416, which WinAnsi can't
  // encode; the doubled backslash leaves \f in the PDF string, its escape for a form feed.
  // Messages number pages from 1, so index 0 reads "page 1".
  const std::vector<Case> cases = {
      {"no marks", "[]", {}, std::nullopt, RedactError::Kind::NoMarks, "no redaction marks"},
      {"marks only on other pages",
       "[10 0 R]",
       {{10, kRedactAt100}},
       std::vector<std::size_t>{1},
       RedactError::Kind::NoMarks,
       ""},
      {"mark without area",
       "[10 0 R 11 0 R]",
       {{10, kRedactAt100}, {11, "<< /Type /Annot /Subtype /Redact /Rect [1 2 3] >>"}},
       std::nullopt,
       RedactError::Kind::MarksWithoutArea,
       "1 redaction mark(s)"},
      {"direct mark counts as without area",
       "[10 0 R << /Type /Annot /Subtype /Redact /Rect [0 0 9 9] >>]",
       {{10, kRedactAt100}},
       std::nullopt,
       RedactError::Kind::MarksWithoutArea,
       "1 redaction"},
      {"Cyrillic overlay text",
       "[10 0 R]",
       {{10, "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /OverlayText <FEFF0416> >>"}},
       std::nullopt,
       RedactError::Kind::Message,
       "page 1"},
      {"form feed in overlay text",
       "[10 0 R]",
       {{10, "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /OverlayText (a\\fb) >>"}},
       std::nullopt,
       RedactError::Kind::Message,
       "(nothing was redacted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = one_page(kSecret, c.annots, c.more);
    // Keeps the state from before the call, to compare the overlay size with afterwards.
    const cos::Document before = document;
    std::optional<std::span<const std::size_t>> pages;
    // The span only views the list held by the case, which outlives the call.
    if (c.pages) pages = std::span<const std::size_t>(*c.pages);
    auto applied = apply_marks(document, pages);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().kind(), c.kind) << applied.error().fmt();
    EXPECT_NE(applied.error().fmt().find(c.text_part), std::string::npos) << applied.error().fmt();
    EXPECT_EQ(document.overlay().size(), before.overlay().size());
    EXPECT_FALSE(document.needs_full_save);
  }
}

// The accepted side of the two overlay cases above: the euro sign lies outside Latin-1 but has a
// WinAnsi code, and a tab or line feed passes where a form feed is refused. Only acceptance is
// checked, not the drawn result.
TEST(ApplyMarks, AcceptsOverlayTextWithWinAnsiCharactersTabsAndBreaks) {
  // ä, the euro sign, a tab and a line feed.
  cos::Document document = one_page(kSecret, "[10 0 R]",
                                    {{10,
                                      "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /OverlayText "
                                      "<FEFF00E420AC0009000A0041> >>"}});
  auto applied = apply_marks(document, std::nullopt);
  ASSERT_TRUE(applied.has_value()) << applied.error().fmt();
}

// Removal spreads by links, not only by place: 12, 13 and 14 lie far from the mark, and 14 is
// reached only through 13, so replies have to be followed from reply to reply. Field 18 goes as a
// whole, which takes widget 19 off page 2 although no mark is there. Ink 15 begins at x 200,
// exactly where the mark ends, so they share no area.
TEST(ApplyMarks, CoveredAnnotationsGoWithRepliesPopupsAndFields) {
  // 11: a note inside the mark with pop-up 12 and reply 13 (and reply 14
  // to that reply); 15: an ink annotation touching the mark's edge only;
  // 16: a widget replying to the note; 17: a covered widget of field 18
  // whose second widget 19 sits on page 2.
  std::vector<Obj> more = {
      {10, kRedactAt100},
      {11, "<< /Type /Annot /Subtype /Text /Rect [80 98 90 108] /Contents (NOTE) /Popup 12 0 R >>"},
      {12, "<< /Type /Annot /Subtype /Popup /Rect [300 300 400 400] /Parent 11 0 R >>"},
      {13, "<< /Type /Annot /Subtype /Text /Rect [500 500 510 510] /IRT 11 0 R /Contents (REPLY) >>"},
      {14, "<< /Type /Annot /Subtype /Text /Rect [500 520 510 530] /IRT 13 0 R >>"},
      {15, "<< /Type /Annot /Subtype /Ink /Rect [200 95 250 115] >>"},
      {16, "<< /Type /Annot /Subtype /Widget /Rect [400 600 420 620] /IRT 11 0 R >>"},
      {17, "<< /Type /Annot /Subtype /Widget /Rect [72 96 150 110] /Parent 18 0 R >>"},
      {18, "<< /FT /Tx /T (secret) /V (FIELDVALUE) /Kids [17 0 R 19 0 R] >>"},
      {19, "<< /Type /Annot /Subtype /Widget /Rect [72 96 150 110] /Parent 18 0 R /P 20 0 R >>"},
      {20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [19 0 R] >>"},
  };
  // Written out here because one_page fixes /Kids to a single page.
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [18 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 20 0 R] /Count 2 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] /Thumb 21 0 R >>"},
      {4, "<< >>\nstream\n" + kSecret + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {21, "<< /Width 1 /Height 1 >>\nstream\nx\nendstream"},
  };
  objects.insert(objects.end(), more.begin(), more.end());
  cos::Document document = opened(objects);
  auto applied = apply_marks(document, std::nullopt);
  ASSERT_TRUE(applied.has_value()) << applied.error().fmt();

  std::vector<std::uint32_t> left;
  for (const cos::Object& entry : page_annots(document, 0))
    if (auto id = entry.as_reference()) left.push_back(id->number);
  // Mark 10 is gone as well, and the survivors keep their order from /Annots.
  EXPECT_EQ(left, (std::vector<std::uint32_t>{15, 16}));
  EXPECT_TRUE(page_annots(document, 1).empty());
  // The field's /V holds the value itself, so removing the widgets alone would leave FIELDVALUE in
  // the document.
  EXPECT_TRUE(forms::read_form(document).fields.empty());
  const auto page = pages::entry_at(document, 0);
  ASSERT_TRUE(page.has_value());
  // A thumbnail is a picture of the page as it was and could still show the marked word.
  EXPECT_FALSE(page->dictionary.contains("Thumb"));
}

// Both pages draw content stream 4 and carry the same mark, but only one page is selected.
// Rewriting object 4 in place would also take the word from the page whose mark is still pending.
TEST(ApplyMarks, SelectionLeavesOtherPagesMarksPending) {
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots [10 0 R] >>"},
      {4, "<< >>\nstream\n" + kSecret + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {6,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots [11 0 R] >>"},
      {10, kRedactAt100},
      {11, kRedactAt100},
  };
  cos::Document document = opened(objects);
  // Index 1 is page object 6. The list needs a name of its own because the span passed below
  // doesn't own it.
  const std::vector<std::size_t> second = {1};
  auto applied = apply_marks(document, std::span<const std::size_t>(second));
  ASSERT_TRUE(applied.has_value()) << applied.error().fmt();
  const MarkScan scan = read_marks(document);
  ASSERT_EQ(scan.marks.size(), 1u);
  EXPECT_EQ(scan.marks[0].page, 0u);
  // Page 1 still draws the shared stream; page 2 draws a new one without the word.
  const auto first = pages::entry_at(document, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->dictionary.get_reference("Contents"), (cos::ObjectId{4, 0}));
}

TEST(AppearanceRefs, ListsApAndStatesAndOverflows) {
  cos::Document document = one_page("", "[]",
                                    {{10, "<< /N << /On 11 0 R /Off 12 0 R >> /D 13 0 R >>"},
                                     {11, "<< >>\nstream\n\nendstream"},
                                     {12, "<< >>\nstream\n\nendstream"},
                                     {13, "<< >>\nstream\n\nendstream"}});
  const cos::Dictionary annotation = testing::objects::parse_dict("<< /AP 10 0 R >>");
  auto refs = appearance_refs(document, annotation);
  ASSERT_TRUE(refs.has_value());
  // Object 10, which /AP names, counts along with the three streams 11, 12 and 13.
  EXPECT_EQ(refs->size(), 4u);

  std::string states = "<< /AP << /N << ";
  // `<=` writes one state more than the limit. They all name object 11, so the limit has to count
  // entries, not distinct objects.
  for (std::size_t i = 0; i <= kAppearanceRefs; ++i) states += "/S" + std::to_string(i) + " 11 0 R ";
  states += ">> >> >>";
  EXPECT_FALSE(appearance_refs(document, testing::objects::parse_dict(states)).has_value());
}

}  // namespace
}  // namespace vexa::redact
