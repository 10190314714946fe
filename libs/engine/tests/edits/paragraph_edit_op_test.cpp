// The paragraph edit, the loading of a document font and the draft
// measurement run through the session: edits change the paragraph and can
// be undone, refused edits change nothing, and recognised-text paragraphs
// take the colours around them from the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "edit/text/page_text_runs.hpp"
#include "engine/edit_op.hpp"
#include "engine/page_lists.hpp"
#include "engine/edits/paragraph_draft.hpp"
#include "engine/session.hpp"
#include "fonts/builtin_faces.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// Finds the first run on the first page whose whole text equals `text`; a run that merely contains
// it does not count. The run is returned by value, so it outlives the local list.
std::optional<edit::PageTextRun> run_showing(OpenDocument& doc, const std::string& text) {
  auto runs = edit::page_text_runs(*doc.object_model, 0);
  EXPECT_TRUE(runs.has_value());
  if (!runs) return std::nullopt;
  for (const auto& run : *runs) {
    if (run.text == text) return run;
  }
  return std::nullopt;
}

// The page's content streams joined.
std::string page_content(OpenDocument& doc) {
  const cos::Document& model = *doc.object_model;
  std::string out;
  const auto page = pages::list(model).at(0);
  // One budget of 1 << 20 (1,048,576) is shared by the page's content streams. A stream that can't
  // be decoded is left out, and a page without /Contents gives an empty string.
  cos::StreamBudget budget(1 << 20);
  if (const cos::Object* contents = page.dictionary.get("Contents")) {
    for (auto& bytes : model.content_bytes(budget, *contents)) {
      if (bytes) out.append(bytes->begin(), bytes->end());
    }
  }
  return out;
}

// Whether the content paints a path (the cover of the old words) in the
// page's dark blue, as sampled from a rendering (127 / 255 or 128 / 255).
bool covers_in_blue(OpenDocument& doc) {
  // The page's blue is 0.5, and 0.5 x 255 = 127.5 can round either way in a rendering: 127 / 255
  // is 0.498 and 128 / 255 is 0.502. The page's own background can't match, because it is written
  // as 0.5 and drawn with `re`, while the pattern wants a path starting with `m` on the next line.
  static const std::regex cover(R"(0 0 0\.(498|502) rg\n[-0-9.]+ [-0-9.]+ m\n)");
  return std::regex_search(page_content(doc), cover);
}

// Builds an edit for a paragraph of the operation's default page, with the paragraph counted from
// zero. No text means that the paragraph keeps its words and only the request applies.
EditOp paragraph_edit(std::uint64_t paragraph, std::optional<std::string> text,
                      edit::TextEditRequest request = {}) {
  EditOp::EditParagraph op;
  op.paragraph = paragraph;
  op.text = std::move(text);
  op.request = std::move(request);
  return op;
}

// Both the new and the old words are looked for, since an edit that drew the new text over the old
// would pass a check for the new words alone.
TEST(ParagraphEditOp, ReplacesTheParagraphAndUndoes) {
  test::SessionFixture f(testing::text_pages({"Old words"}));
  const std::string original = f.bytes();
  auto applied = f.session.apply_edit(f.id, paragraph_edit(0, "New words"));
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_TRUE(run_showing(f.doc(), "New words"));
  EXPECT_FALSE(run_showing(f.doc(), "Old words"));
  EXPECT_NE(f.bytes(), original);
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Edit text");
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_TRUE(run_showing(f.doc(), "Old words"));
  // Undo gives back the document as it was written before the edit.
  EXPECT_EQ(f.bytes(), original);
}

// Changes just the size, so finding the run by its old words shows that the text survived, and its
// size of 20 that the request was still carried out.
TEST(ParagraphEditOp, WithoutTextKeepsTheParagraphsOwn) {
  test::SessionFixture f(testing::text_pages({"Old words"}));
  edit::TextEditRequest larger;
  larger.size = 20;
  auto applied = f.session.apply_edit(f.id, paragraph_edit(0, std::nullopt, larger));
  ASSERT_TRUE(applied) << applied.error().fmt();
  const auto run = run_showing(f.doc(), "Old words");
  ASSERT_TRUE(run);
  EXPECT_DOUBLE_EQ(run->size, 20);
}

// Paragraph index 5 is reported as paragraph 6, because messages count from one. A null message
// means that the refusal is required but its wording is left open.
TEST(ParagraphEditOp, RefusedEditsChangeNothing) {
  const struct {
    const char* label;
    EditOp op;
    const char* message;
  } cases[] = {
      {"no such paragraph", paragraph_edit(5, "x"), "page 1 has no paragraph 6"},
      {"not a font", EditOp::LoadDocumentFont{0, testing::shared("not a font program")}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::SessionFixture f(testing::text_pages({"Old words"}));
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, c.op);
    ASSERT_FALSE(applied);
    if (c.message) {
      EXPECT_EQ(applied.error().fmt(), c.message);
    }
    EXPECT_EQ(f.bytes(), before);
    EXPECT_TRUE(f.doc().undo_stack.empty());
  }
}

TEST(ParagraphEditOp, LoadsADocumentFontOntoThePage) {
  const auto face = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(face);
  test::SessionFixture f(testing::text_pages({"Old words"}));
  // The lambda reads the document anew on each call, so the same code gives the list before and
  // after the edit.
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& font : list_page_fonts(f.doc(), 0).value()) out.push_back(font.label);
    return out;
  };
  const auto before = labels();
  EditOp::LoadDocumentFont op{0, cos::ByteBuffer::make(face->program.begin(), face->program.end())};
  auto applied = f.session.apply_edit(f.id, op);
  ASSERT_TRUE(applied) << applied.error().fmt();
  const auto after = labels();
  // The count shows that exactly one font was added and none replaced; the search below shows that
  // it carries the name of the loaded face.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), "Inter-Regular"), after.end());
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Load document font");
}

// ---- Colours of a recognised-text paragraph -----------------------------------

// A dark blue page showing "Old words" in white, or invisibly over the blue.
std::string blue_page(bool invisible) {
  // The blue fills the whole 300 x 200 page, so any sample taken around the paragraph is blue.
  // Text render mode 3 neither fills nor strokes, which is how recognised text is laid over a
  // scanned page: it can be found and selected but not seen.
  return testing::one_page(std::string("0 0 0.5 rg 0 0 300 200 re f BT 1 1 1 rg ") +
                               (invisible ? "3 Tr " : "") + "/F1 12 Tf 40 100 Td (Old words) Tj ET",
                           "/MediaBox [0 0 300 200]",
                           "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                           "/WinAnsiEncoding >> >> >>");
}

TEST(ParagraphEditOp, RecognisedTextIsCoveredInThePagesColour) {
  test::SessionFixture f(blue_page(true));
  auto applied = f.session.apply_edit(f.id, paragraph_edit(0, "New words"));
  ASSERT_TRUE(applied) << applied.error().fmt();
  // The old words' area is painted in the sampled blue.
  EXPECT_TRUE(covers_in_blue(f.doc())) << page_content(f.doc());
  // The invisible words leave nothing but blue inside the paragraph, so the
  // sample has no ink to read: on a dark ground the new words are white and
  // readable, not black on the blue.
  const auto run = run_showing(f.doc(), "New words");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->color, (std::array<double, 3>{1, 1, 1}));
  // The old words had render mode 3. The new ones must be filled (mode 0), or the edit would cover
  // the area and show nothing on it.
  EXPECT_EQ(run->state.render_mode, 0);
}

// The counterpart of the test above: the same page with the words painted. No blue cover may
// appear, and the new words take over the white of the old ones.
TEST(ParagraphEditOp, VisibleTextKeepsItsOwnColour) {
  test::SessionFixture f(blue_page(false));
  auto applied = f.session.apply_edit(f.id, paragraph_edit(0, "New words"));
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_FALSE(covers_in_blue(f.doc())) << page_content(f.doc());
  const auto run = run_showing(f.doc(), "New words");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->color, (std::array<double, 3>{1, 1, 1}));
}

TEST(ParagraphEditOp, GivenColoursAreNotSampled) {
  test::SessionFixture f(blue_page(true));
  edit::TextEditRequest request;
  // Green occurs nowhere on the page, so finding it in the content proves that it came from the
  // request. The missing blue cover shows that the sampled colour did not win over the given one.
  request.cover_color = std::array<double, 3>{0, 1, 0};
  auto applied = f.session.apply_edit(f.id, paragraph_edit(0, "New words", request));
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_FALSE(covers_in_blue(f.doc())) << page_content(f.doc());
  EXPECT_NE(page_content(f.doc()).find("0 1 0 rg\n"), std::string::npos) << page_content(f.doc());
}

// ---- Draft measurement ----------------------------------------------------------

TEST(ParagraphDraftMeasurement, MeasuresOnACopy) {
  // The bytes are kept to compare after both drafts: measuring lays out the edit as if it were
  // applied, yet the open document and its undo stack must not change.
  test::SessionFixture f(testing::text_pages({"Old words"}));
  const std::string before = f.bytes();
  const auto blocks = list_page_text_blocks(f.doc(), 0).value();
  ASSERT_EQ(blocks.size(), 1u);

  // The paragraph's own text with an empty request is the neutral draft: it must come out with
  // exactly the rectangle it has now, so any difference would be an error of the measuring itself.
  auto same = measure_paragraph_draft(f.doc(), 0, 0, blocks[0].editor_text, {});
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->measured);
  EXPECT_EQ(same->draft_rect, blocks[0].rect);
  EXPECT_EQ(same->source_rect, blocks[0].rect);
  EXPECT_FALSE(same->overflow);
  EXPECT_EQ(same->fonts.size(), list_page_fonts(f.doc(), 0).value().size());

  edit::TextEditRequest larger;
  larger.size = 30;
  // At size 30 the same words need more room than the paragraph has, so the draft is still
  // measured but reports an overflow. That is a result to show, not an error.
  auto grown = measure_paragraph_draft(f.doc(), 0, 0, "Old words", larger);
  ASSERT_TRUE(grown) << grown.error();
  EXPECT_TRUE(grown->measured);
  EXPECT_TRUE(grown->overflow);
  EXPECT_EQ(f.bytes(), before);
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

TEST(ParagraphDraftMeasurement, ReportsTheEditsErrors) {
  test::SessionFixture f(testing::text_pages({"Old words"}));
  const struct {
    std::uint64_t page;
    std::uint64_t paragraph;
    const char* message;
  } cases[] = {
      {2, 0, "page 3 does not exist"},
      {0, 4, "page 1 has no paragraph 5"},
  };
  for (const auto& c : cases) {
    auto measured = measure_paragraph_draft(f.doc(), c.page, c.paragraph, "x", {});
    ASSERT_FALSE(measured);
    EXPECT_EQ(measured.error(), c.message);
  }
}

}  // namespace
}  // namespace vexa::engine
