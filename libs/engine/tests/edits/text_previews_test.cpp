// The page rendered without one paragraph of its text, from a copy of the
// open document; and paragraphs moved as selected objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/edit_op.hpp"
#include "engine/review/editor_previews.hpp"
#include "engine/review/object_review.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// "Hide" in large type at the top of a 200 × 200 page, "Keep" at the
// bottom, far enough apart to be two paragraphs.
std::string two_paragraphs() {
  // The baselines are 160 and 10 points above the bottom edge. At one pixel per point they fall on
  // raster rows 40 and 190, so row 100 separates the two words cleanly.
  return testing::one_page("BT /F1 30 Tf 10 160 Td (Hide) Tj ET BT /F1 30 Tf 10 10 Td (Keep) Tj ET",
                           "/MediaBox [0 0 200 200]",
                           "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

// Dark pixels in the raster rows [top, bottom).
std::uint64_t ink(const render::Raster& raster, std::uint32_t top, std::uint32_t bottom) {
  // A pixel takes four bytes and only its first is compared with 128, which is enough for black
  // text on a white page. Rows beyond the raster are ignored, so bottom may exceed its height.
  std::uint64_t count = 0;
  for (std::uint32_t y = top; y < bottom && y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
      if (at + 2 < raster.pixels.size() && raster.pixels[at] < 128) ++count;
    }
  }
  return count;
}

// Paragraph 0 is the upper one, "Hide". The bytes are compared right after the preview is made,
// since hiding the paragraph must not touch the open document.
TEST(EngineEditorPreviews, HidesOneParagraph) {
  test::SessionFixture f(two_paragraphs());
  const std::string before = f.bytes();
  auto preview = background_without_paragraph(f.doc(), 0, 0);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->page, 0u);
  EXPECT_EQ(f.bytes(), before);

  // Scale 1 gives one pixel per point, so the raster has 200 × 200 pixels of four bytes, 160000 in
  // all.
  auto rendered = render_preview(*preview, 1.0f);
  ASSERT_TRUE(rendered) << rendered.error();
  ASSERT_TRUE(rendered->raster);
  ASSERT_EQ(rendered->raster->pixels.size(), std::size_t{200} * 200 * 4);
  EXPECT_EQ(ink(*rendered->raster, 0, 100), 0u);
  // Without this check a wholly blank rendering would pass as well.
  EXPECT_GT(ink(*rendered->raster, 100, 200), 0u);
}

// Indices count from zero: the page has paragraphs 0 and 1, so 2 is the first that is missing, and
// page index 1 is named "page 2".
TEST(EngineEditorPreviews, ParagraphRefusals) {
  test::SessionFixture f(two_paragraphs());
  EXPECT_EQ(background_without_paragraph(f.doc(), 0, 2).error(), "the paragraph no longer exists");
  EXPECT_EQ(background_without_paragraph(f.doc(), 1, 0).error(), "page 2 does not exist");
  // This must come last, because the refusals above need a readable document to get as far as the
  // page and the paragraph.
  f.doc().object_model.reset();
  EXPECT_EQ(background_without_paragraph(f.doc(), 0, 0).error(), "the document can't be read");
}

TEST(EngineObjectMove, MovesAParagraphAsOneUndoStep) {
  test::SessionFixture f(two_paragraphs());
  auto listed = review::list_objects(f.doc(), 0);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].kind, edit::ObjectKind::Text);
  EXPECT_EQ((*listed)[1].text, "Keep");
  const edit::Rect old = (*listed)[1].rect;

  // The object is named by its index in the listing together with its kind, then moved by 20
  // across and 30 up.
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::MoveObjects{0, {{1, edit::ObjectKind::Text}}, 20, 30, false}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Move object");
  auto moved = review::list_objects(f.doc(), 0);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->size(), 2u);
  EXPECT_EQ((*moved)[0].rect, (*listed)[0].rect);
  // A rect holds x and y by turns, so even indices shift by 20 and odd ones by 30. The size of the
  // box stays the same.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*moved)[1].rect[i], old[i] + (i % 2 == 0 ? 20 : 30), 1e-9);
}

}  // namespace
}  // namespace vexa::engine
