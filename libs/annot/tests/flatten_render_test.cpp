// Flattened comments draw as they did while they were annotations, and the
// page's text reads the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "annot/create.hpp"
#include "annot/flatten.hpp"
#include "annot/pages.hpp"
#include "annot/editing/replies.hpp"
#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"
#include "testing/object_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using edit::flatten::CommentSelection;

// The page is the third entry in each list given to make_pdf, which numbers objects from 1 in list
// order. Moving an entry means changing this id and the references written in the strings.
constexpr cos::ObjectId kPage{3, 0};
// One page that draws a grey band and a line of text; `rotate` turns it.
cos::Document text_page(int rotate) {
  // The words start at (60, 400), inside the quad the markup comments use, so highlight and
  // strike-out land on real text. The band runs from x 50 to 550 and is cut off by the 400-wide
  // page.
  const std::string content = "0.8 g 50 50 500 40 re f BT /F1 18 Tf 60 400 Td (Quarterly figures) Tj ET";
  // The sixth object is the image that the picture stamp refers to as {6, 0}: 2 x 2 grey pixels at
  // 8 bits each need exactly the four bytes given.
  return testing::objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Rotate " + std::to_string(rotate) +
          " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      testing::stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      testing::stream("abcd",
                      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
  }));
}

struct Drawn {
  render::Raster raster;
  std::string text;
};

// Saves the document and renders the saved bytes, so a comparison covers what a reader would open
// and not only the state in memory. Failures use EXPECT and return an empty result, because ASSERT
// can't be used in a function that returns a value.
Drawn draw(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  render::RenderSession session(cos::ByteBuffer::make(bytes->begin(), bytes->end()), {});
  render::PageRequest request;
  request.with_text = true;
  request.scale = 2;
  const render::PageResult result = session.render(request);
  EXPECT_TRUE(result.raster) << result.error.value_or("");
  Drawn out;
  out.raster = result.raster.value_or(render::Raster{});
  if (result.text) {
    // Glyph texts are joined in the order the session lists them, with nothing added between them,
    // so a change of order shows up as a text difference too.
    for (const render::text::Glyph& glyph : result.text->glyphs) out.text += glyph.text;
  }
  return out;
}

// The number of pixels where some channel differs by more than a few steps
// (anti-aliased edges may land a little differently).
std::size_t differing_pixels(const render::Raster& a, const render::Raster& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Rasters that can't be compared must not count as equal: the result is at least 1, as for two
  // empty ones, where the limit the callers work out from the raster size is 0.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return a.pixels.size() + b.pixels.size() + 1;
  std::size_t differing = 0;
  // Each pixel takes four bytes. The inner break counts a pixel once however many channels differ;
  // a difference of 24 still passes and 25 counts.
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::abs(int{a.pixels[i + k]} - int{b.pixels[i + k]}) > 24) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// Each kind is drawn three times: the bare page, the page with the comment, and the page after
// flattening. The first pair must differ and the second pair must match.
TEST(FlattenDrawing, EveryCommentKindLooksTheSameAsPageContent) {
  // The corners run upper left, upper right, lower left, lower right, not around the outline.
  const Quad quad{Point{60, 418}, Point{220, 418}, Point{60, 398}, Point{220, 398}};
  const std::vector<std::vector<Point>> strokes{{{100, 100}, {150, 160}, {200, 120}}};
  // The names label failures and also select the kinds whose text is looked for at the end, so
  // renaming "text box" or "callout" would silently drop that check.
  const std::vector<std::pair<std::string, CommentData>> kinds{
      {"sticky note", comment::StickyNote{NoteIcon::Comment, {100, 300}}},
      {"highlight", comment::TextMarkup{0, {quad}}},
      {"strike-out", comment::TextMarkup{2, {quad}}},
      {"rectangle", comment::Rectangle{rect(100, 100, 200, 150)}},
      {"oval", comment::Oval{rect(200, 150, 100, 100)}},
      {"arrow", comment::Line{LineEnding::None, LineEnding::OpenArrow, {100, 100}, {300, 200}}},
      {"pencil", comment::Pencil{strokes}},
      {"text box", comment::TextBox{14, rect(100, 200, 300, 260)}},
      {"typewriter", comment::Typewriter{0, rect(100, 200, 300, 260)}},
      {"check mark", comment::FillSignMark{SignMark::Check, rect(100, 100, 120, 120)}},
      {"stamp", comment::Stamp{StampKind::Approved, rect(100, 100, 250, 142), std::nullopt}},
      {"picture stamp", comment::PictureStamp{true, rect(100, 100, 140, 140), {6, 0}, 2, 2, "Initials"}},
      {"cloud", comment::Polygon{true, {{100, 100}, {200, 100}, {150, 180}}}},
      {"polygonal line",
       comment::ConnectedLines{LineEnding::Circle, LineEnding::None, {{100, 100}, {200, 150}}}},
      {"callout",
       comment::Callout{LineEnding::OpenArrow, {200, 200}, {300, 250}, {150, 225}, {100, 150}, 12}},
      {"inserted text", comment::InsertedText{rect(100, 100, 110, 110)}},
  };
  // Flattening takes page positions counted from 0, while kPage is an object id for the same page.
  const std::vector<std::size_t> first{0};
  for (const int rotate : {0, 90}) {
    for (const auto& [name, data] : kinds) {
      SCOPED_TRACE(::testing::Message() << name << " on a page turned by " << rotate);
      // A fresh document for each kind keeps earlier marks and resource names out of the
      // comparison.
      cos::Document doc = text_page(rotate);
      const Drawn plain = draw(doc);
      NewComment request;
      request.colour = {1, 0, 0};
      // At partial opacity the band and the words show through, so losing the opacity in
      // flattening would change pixels.
      request.opacity = 0.6;
      request.width = 2;
      request.contents = "Check these";
      request.kind = data;
      auto created = create_comment(doc, request, kCreateStamp);
      ASSERT_TRUE(created) << created.error().fmt();
      const Drawn before = draw(doc);
      // Without this check a comment that draws nothing would pass, since the pages before and
      // after flattening would then be equally bare.
      ASSERT_GT(differing_pixels(plain.raster, before.raster), 0u) << "the comment draws nothing";

      auto count = edit::flatten::flatten(doc, first, CommentSelection::All, true);
      ASSERT_TRUE(count) << count.error().fmt();
      EXPECT_EQ(*count, 1u);
      EXPECT_TRUE(page_annots(doc, kPage).empty()) << "an annotation or its popup is left";
      const Drawn after = draw(doc);
      // At most one pixel in a thousand.
      EXPECT_LE(differing_pixels(before.raster, after.raster), before.raster.pixels.size() / 4 / 1000);
      EXPECT_EQ(after.text, before.text);
      if (name == "text box" || name == "callout") {
        // Equal texts could both lack the comment's words, so one word is looked for as well.
        // Searching for the first word alone keeps line wrapping and spaces out of the check.
        EXPECT_NE(after.text.find("Check"), std::string::npos) << after.text;
      }
    }
  }
}

TEST(FlattenDrawing, FieldsLookTheSameAsPageContent) {
  // A text field and a check box (in the state /AS names) whose
  // appearances carry their own matrix, on an upright and a turned page.
  const std::string text_field = testing::stream(
      "0.9 g 0 0 120 20 re f BT /F1 12 Tf 0 g 4 5 Td (Ann Example) Tj ET",
      "/Type /XObject /Subtype /Form /BBox [0 0 120 20] /Resources << /Font << /F1 5 0 R >> >>");
  // The two states draw differently, a blue fill against a black outline, so painting the wrong
  // one changes pixels.
  const std::string on =
      testing::stream("0 0 1 rg 2 2 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 14 14]");
  const std::string off =
      testing::stream("0 g 0 0 14 14 re S", "/Type /XObject /Subtype /Form /BBox [0 0 14 14]");
  // The matrix sends (x, y) to (-y, x), so the 60 x 20 box covers x -20 to 0 and y 0 to 60. That
  // is 20 wide and 60 high, the size of the widget's /Rect [250 100 270 160], so it is moved but
  // not stretched.
  const std::string turned_field = testing::stream(
      "1 0 0 rg 0 0 60 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 60 20] /Matrix [0 1 -1 0 0 0]");
  const std::vector<std::size_t> first{0};
  for (const int rotate : {0, 90, 270}) {
    SCOPED_TRACE(rotate);
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Rotate " + std::to_string(rotate) +
        " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [7 0 R 8 0 R 9 0 R] >>";
    cos::Document doc = testing::objects::open(testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R 9 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page,
        testing::stream("0.8 g 50 50 300 40 re f"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        text_field,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann Example) /F 4 /Rect [100 300 220 320] "
        "/AP << /N 6 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /On /AS /On /F 4 /Rect [100 250 114 264] "
        "/AP << /N << /On 10 0 R /Off 11 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /F 4 /Rect [250 100 270 160] /AP << /N 12 0 R >> "
        ">>",
        on,
        off,
        turned_field,
    }));
    const Drawn before = draw(doc);
    // Selecting no comments while asking for fields shows that widgets are chosen by the last
    // argument alone.
    auto count = edit::flatten::flatten(doc, first, CommentSelection::None, true);
    ASSERT_TRUE(count) << count.error().fmt();
    EXPECT_EQ(*count, 3u);
    EXPECT_TRUE(page_annots(doc, kPage).empty());
    const Drawn after = draw(doc);
    EXPECT_LE(differing_pixels(before.raster, after.raster), before.raster.pixels.size() / 4 / 1000);
    EXPECT_EQ(after.text, before.text);
    EXPECT_NE(after.text.find("Ann"), std::string::npos) << after.text;
  }
}

// The reply must leave the page with its comment, and neither may survive in a full save.
TEST(FlattenDrawing, RepliesGoWithTheCommentAndLeaveNoTrace) {
  cos::Document doc = text_page(0);
  NewComment request;
  request.kind = comment::Rectangle{rect(100, 100, 200, 150)};
  ASSERT_TRUE(create_comment(doc, request, kCreateStamp));
  ASSERT_TRUE(add_reply(doc, 0, 0, "Agreed", "Bo", kCreateStamp));
  ASSERT_EQ(page_annots(doc, kPage).size(), 2u);
  const std::vector<std::size_t> first{0};
  ASSERT_TRUE(edit::flatten::flatten(doc, first, CommentSelection::All, false));
  EXPECT_TRUE(page_annots(doc, kPage).empty());

  // A full save keeps only what the page still reaches.
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  // The search also matches the key /Annots, so the page must have lost the entry itself and not
  // merely hold an empty array.
  EXPECT_EQ(text.find("/Annot"), std::string::npos);
  EXPECT_EQ(text.find("Agreed"), std::string::npos);
}

}  // namespace
}  // namespace vexa::annot
