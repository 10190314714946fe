/*
 * Builds small PDF pages in memory and checks how blanks on them become form fields. The checks
 * follow the path of detection: page frames first, then glyphs grouped into text runs, then
 * candidates found on drawn, scanned and pictured pages, and last the edit that adds them to the
 * document. Most expected rectangles, kinds and names come from the same sketch that drew the
 * page, so they follow a changed layout. A session fixture owns each document, and lookups name it
 * by session and id. Helpers such as the glyph and picture builders fix the geometry that the
 * literal expectations rely on.
 */
#include "engine/forms/form_detect.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/author/changes.hpp"
#include "forms/author/new_field.hpp"
#include "ocr/backend.hpp"
#include "render/session.hpp"
#include "session_fixture.hpp"
#include "testing/form_pages.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::forms {
namespace {

namespace fp = testing::form_pages;
namespace author = vexa::forms::author;

std::string rect_text(const Rect& r) { return fmt::format("[{} {} {} {}]", r[0], r[1], r[2], r[3]); }

// The candidates match the blanks one for one, in order: kind, cells and
// name exactly, the rectangle within `slack` points on every side.
void expect_blanks(const std::vector<FieldCandidate>& found, const std::vector<fp::Blank>& blanks,
                   std::uint16_t rotation, double slack) {
  // A mismatch returns from this helper alone, so a caller looping over cases goes on with the
  // next one. It also keeps blanks[i] below in range.
  ASSERT_EQ(found.size(), blanks.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FieldCandidate& c = found[i];
    const fp::Blank& b = blanks[i];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(c.kind, b.kind);
    EXPECT_EQ(c.cells, b.cells);
    EXPECT_EQ(c.name, b.name);
    // One rotation serves all blanks, because it is that of the page they lie on.
    EXPECT_EQ(c.rotation, rotation);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(c.rect[k], b.rect[k], slack) << rect_text(c.rect) << " against " << rect_text(b.rect);
    }
  }
}

std::vector<std::string> names_of(const std::vector<FieldCandidate>& found) {
  std::vector<std::string> names;
  for (const FieldCandidate& c : found) names.push_back(c.name);
  return names;
}

// A page turned by 90 degrees, its box offset from the origin: 200 × 100
// in user space, shown 100 wide and 200 high.
render::PageInfo turned_page(std::uint16_t rotation) {
  // Only a quarter turn swaps the shown width and height; at 180 degrees they stay 200 × 100. The
  // box corner at (10, 20) makes a mapping that forgets the offset miss its expected values.
  const bool quarter = rotation == 90 || rotation == 270;
  return {.x0 = 10,
          .y0 = 20,
          .x1 = 210,
          .y1 = 120,
          .width = quarter ? 100.0f : 200.0f,
          .height = quarter ? 200.0f : 100.0f,
          .rotation = rotation};
}

TEST(PageFrames, RectanglesTurnWithThePageAndBack) {
  // The user-space rectangle (30, 40, 70, 60) in the bottom-up display
  // frame of each rotation.
  struct Case {
    std::uint16_t rotation;
    Rect shown;
  };
  // At 0 degrees only the offset goes: 30 - 10 = 20 and 40 - 20 = 20. At 90 the shown x is y - 20,
  // giving 20 to 40, and the shown y is 210 - x, giving 140 to 180. At 180 both axes count back
  // from (210, 120). At 270 x is 120 - y, giving 60 to 80, and y is x - 10, giving 20 to 60.
  const Case cases[] = {
      {0, {20, 20, 60, 40}},
      {90, {20, 140, 40, 180}},
      {180, {140, 60, 180, 80}},
      {270, {60, 20, 80, 60}},
  };
  const Rect user{30, 40, 70, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    const render::PageInfo page = turned_page(c.rotation);
    // The corners go in as lower left, lower right, upper left, upper right; the result is their
    // bounding rectangle in the display frame.
    const auto shown = page_quad_to_display(page, {{{30, 40}, {70, 40}, {30, 60}, {70, 60}}});
    ASSERT_TRUE(shown);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*shown)[k], c.shown[k], 1e-9) << k;
    // Starts from the expected rectangle and not from the result above, so an error in one
    // direction can't cancel out in the other.
    const Rect back = display_rect_to_page(page, c.shown);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(back[k], user[k], 1e-9) << k;
  }
  // A single corner that is not finite leaves the whole quad without a rectangle, for NaN as well
  // as infinity.
  EXPECT_FALSE(page_quad_to_display(turned_page(0), {{{0, 0}, {1, 0}, {0, NAN}, {1, 1}}}));
  EXPECT_FALSE(page_quad_to_display(turned_page(90), {{{0, 0}, {INFINITY, 0}, {0, 1}, {1, 1}}}));
}

// One glyph per character, each 5 wide and 10 high from the top of a
// 200 × 100 page: "|" starts a new line, "^" flags a space before the next
// glyph, and "~" is a glyph of white space.
render::text::PageText glyphs_of(const std::string& text) {
  render::text::PageText page;
  float x = 0;
  std::uint32_t line = 0;
  // Holds a "^" until the next glyph is pushed, which takes the flag and clears it; a "|" in
  // between does not drop it.
  bool space = false;
  for (char c : text) {
    if (c == '|') {
      ++line;
      x = 0;
      continue;
    }
    if (c == '^') {
      space = true;
      continue;
    }
    render::text::Glyph glyph;
    // White space from "~" is a real glyph that takes up 5 points, while "^" takes none. That is
    // why "cd" starts at 15 in "ab~cd" but at 10 in "ab^cd".
    glyph.text = c == '~' ? " " : std::string(1, c);
    glyph.x0 = x;
    glyph.x1 = x + 5;
    glyph.y0 = 10.0f + 20.0f * static_cast<float>(line);
    glyph.y1 = glyph.y0 + 10;
    // The three lists grow together, one entry a glyph, so an index means the same glyph in each.
    page.glyphs.push_back(glyph);
    page.line_ids.push_back(line);
    page.space_before.push_back(space ? 1 : 0);
    space = false;
    x += 5;
  }
  return page;
}

TEST(GroupBoxes, WordsOfALineAndRowsOfUnderscoresAreRuns) {
  const render::PageInfo page{.x0 = 0, .y0 = 0, .x1 = 200, .y1 = 100, .width = 200, .height = 100};
  struct Case {
    const char* what;
    std::string glyphs;
    std::vector<TextRun> runs;
  };
  const Case cases[] = {
      {"one word", "Name", {{"Name", {0, 80, 20, 90}}}},
      {"a blank glyph parts words", "ab~cd", {{"ab", {0, 80, 10, 90}}, {"cd", {15, 80, 25, 90}}}},
      {"a space flag parts words", "ab^cd", {{"ab", {0, 80, 10, 90}}, {"cd", {10, 80, 20, 90}}}},
      {"underscores never join letters",
       "Name:___x",
       {{"Name:", {0, 80, 25, 90}}, {"___", {25, 80, 40, 90}}, {"x", {40, 80, 45, 90}}}},
      {"a new line starts a run", "ab|cd", {{"ab", {0, 80, 10, 90}}, {"cd", {0, 60, 10, 70}}}},
      {"blank glyphs alone give nothing", "~~", {}},
  };
  // Exact comparison works here because the page is upright and its coordinates are small whole
  // numbers.
  for (const Case& c : cases) EXPECT_EQ(group_boxes(glyphs_of(c.glyphs), page), c.runs) << c.what;

  // Glyphs past the list of line ids are on line 0, so the two lines
  // become one run; the box follows the page's rotation into user space.
  render::text::PageText short_ids = glyphs_of("ab|cd");
  // Leaves an id for "a" alone. The run then spans both lines, from 60, the bottom of "cd", up to
  // 90, the top of "ab".
  short_ids.line_ids.resize(1);
  EXPECT_EQ(group_boxes(short_ids, page), (std::vector<TextRun>{{"abcd", {0, 60, 10, 90}}}));
  // The run is shown at x 0 to 10 and, on a page 200 high, at y 180 to 190 from the bottom. Turned
  // back, x is 210 - 190 = 20 to 30 and y is 20 + 0 = 20 to 30.
  const std::vector<TextRun> turned = group_boxes(glyphs_of("ab"), turned_page(90));
  ASSERT_EQ(turned.size(), 1u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(turned[0].rect[k], (Rect{20, 20, 30, 30})[k], 1e-4) << k;
}

TEST(DetectFields, EachRoadFindsTheBlanksOfItsPage) {
  struct Case {
    const char* what;
    fp::Page page;
    std::uint16_t rotation;
    double slack;
  };
  // Vector pages must match to a hundredth of a point. Scans get a whole point, as their edges are
  // read from pixels.
  const Case cases[] = {
      {"underscores set as text beside their labels",
       {fp::underscore_form(420, 300), fp::Drawing::Vector},
       0,
       0.01},
      {"drawn boxes, comb cells and squares", {fp::drawn_form(420, 380), fp::Drawing::Vector}, 0, 0.01},
      {"a scan with an invisible text layer", {fp::drawn_form(420, 380), fp::Drawing::Scan}, 0, 1},
      {"a scan turned by 90 degrees", {fp::drawn_form(420, 380, 90), fp::Drawing::Scan}, 90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SessionFixture f(fp::document({c.page}));
    // An empty page list stands for the whole document, here a single page.
    expect_blanks(find_field_candidates(f.session, f.id, {}), c.page.sketch.blanks(), c.rotation, c.slack);
  }
}

TEST(DetectFields, AScanWithoutTextKeepsTheDefaultNames) {
  // Labels of a scan without a text layer wait for recognised text; the
  // blanks are still found.
  fp::Page scan{fp::drawn_form(420, 380), fp::Drawing::Scan};
  scan.text_layer = false;
  test::SessionFixture f(fp::document({scan}));
  // Text fields and check boxes are numbered apart, so the count of texts goes on at Text3 after
  // the two check boxes.
  EXPECT_EQ(
      names_of(find_field_candidates(f.session, f.id, {})),
      (std::vector<std::string>{"Text1", "Text2", "Check Box1", "Check Box2", "Text3", "Text4", "Text5"}));
}

TEST(DetectFields, AScanWithoutTextTakesItsLabelsFromRecognisedWords) {
  // The rest needs the recognition models, so a machine without them skips the test and does not
  // fail it.
  if (!::vexa::ocr::find_model_dir()) GTEST_SKIP() << "no recognition models";
  // The drawn form rendered at 3 pixels a point and placed as the only
  // picture of a page of its size: its labels are letters now, not text.
  const fp::Sketch sketch = fp::drawn_form(420, 380);
  test::SessionFixture drawn(fp::document({{sketch, fp::Drawing::Vector}}));
  auto bytes = drawn.doc().render_bytes();
  ASSERT_TRUE(bytes);
  render::RenderSession renderer(render::RenderBytes(*bytes), render::RenderSource{});
  render::PageRequest request;
  request.scale = 3;
  const render::PageResult rendered = renderer.render(request);
  ASSERT_FALSE(rendered.failed());
  const render::Raster& raster = *rendered.raster;
  std::string grey;
  // Keeps the second byte of each four-byte pixel, which leaves the one byte a pixel that an 8-bit
  // DeviceGray image of this width and height expects.
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) grey.push_back(static_cast<char>(raster.pixels[i + 1]));
  // The matrix stretches the unit square of the image to 420 × 380 points, the full media box, so
  // picture and page share the sketch's coordinates. The stream passed in last is object 5, which
  // the resources name /S.
  const std::string scan = testing::one_page(
      "q 420 0 0 380 0 0 cm /S Do Q", "/MediaBox [0 0 420 380]", "<< /XObject << /S 5 0 R >> >>",
      {testing::stream(grey, fmt::format("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Width {} /Height {}",
                                         raster.width, raster.height))});
  test::SessionFixture f(scan);
  const std::vector<std::string> names = names_of(find_field_candidates(f.session, f.id, {}));
  ASSERT_EQ(names.size(), 7U);
  // Recognition may misread a letter; most blanks are named after a label.
  std::size_t labelled = 0;
  // Only an exact match counts. A misread label or a default name such as Text1 adds nothing, so
  // three of the seven may go wrong.
  for (const std::string name : {"Full name", "Account", "Yes", "No", "Remarks", "Code", "Date"}) {
    labelled += std::count(names.begin(), names.end(), name);
  }
  EXPECT_GE(labelled, 4U) << ::testing::PrintToString(names);
}

// A grey picture of w × h pixels with a box outline 50 × 20 in its middle.
std::string boxed_picture(int w, int h) {
  std::string px(static_cast<std::size_t>(w * h), static_cast<char>(240));
  // Both ends are drawn, so the outline is 51 × 21 pixels and one pixel thick. At 100 × 60 it runs
  // from (25, 20) to (75, 40). The picture must be wider than 50 and higher than 20 pixels, or the
  // writes leave their row or the buffer.
  const int x0 = w / 2 - 25, x1 = w / 2 + 25, y0 = h / 2 - 10, y1 = h / 2 + 10;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (y == y0 || y == y1 || x == x0 || x == x1) px[static_cast<std::size_t>(y * w + x)] = 20;
    }
  }
  return px;
}

// The two streams become objects 5 and 6 in the order given, so /A is the picture 60 high and /B
// the one 80 high. Swapping them would change the coverage that the cases count on.
std::string picture_page(const std::string& content) {
  const std::string grey = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
  return testing::one_page(content, "/MediaBox [0 0 200 100]", "<< /XObject << /A 5 0 R /B 6 0 R >> >>",
                           {testing::stream(boxed_picture(100, 60), grey + "/Width 100 /Height 60"),
                            testing::stream(boxed_picture(100, 80), grey + "/Width 100 /Height 80")});
}

TEST(DetectFields, PicturesCoveringHalfThePageMakeItAScan) {
  struct Case {
    const char* what;
    std::string content;
    std::size_t found;
  };
  // The page has 20000 square points. /B alone covers 8000, or 40 percent, and its box is not
  // looked for. Two /A cover 12000, or 60 percent, and both boxes are found. With one /A moved 50
  // points off the page only 3000 + 6000 count, or 45 percent. In the last case the pictures cover
  // 60 percent again, but with a stroked line on the page the result is one blank and not two.
  const Case cases[] = {
      {"one picture over 40 percent", "q 100 0 0 80 0 0 cm /B Do Q", 0},
      {"two pictures over 30 percent each", "q 100 0 0 60 0 0 cm /A Do Q q 100 0 0 60 100 40 cm /A Do Q", 2},
      {"a picture half outside the page", "q 100 0 0 60 -50 0 cm /A Do Q q 100 0 0 60 100 40 cm /A Do Q", 0},
      {"pictures with a rule drawn beside them",
       "q 100 0 0 60 0 0 cm /A Do Q q 100 0 0 60 100 40 cm /A Do Q 0 95 m 50 95 l S", 1},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(picture_page(c.content));
    const std::vector<FieldCandidate> found = find_field_candidates(f.session, f.id, {});
    EXPECT_EQ(found.size(), c.found) << c.what;
  }
}

// The name goes into a PDF literal string as it is, so it must hold no backslash or unpaired
// parenthesis. The rectangle is in the page's user space.
std::string widget(const std::string& name, const Rect& r) {
  return fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /Rect [{} {} {} {}] >>", name, r[0],
                     r[1], r[2], r[3]);
}

TEST(DetectFields, TheFormsNamesAndWidgetsAreKept) {
  // Two pages of the same form. On the first, a field named Name sits
  // elsewhere and a widget covers the City blank.
  const fp::Sketch form = fp::underscore_form(300, 300);
  const std::vector<fp::Blank> blanks = form.blanks();
  ASSERT_EQ(blanks.size(), 4u);
  ASSERT_EQ(blanks[1].name, "City");
  fp::Page first{form, fp::Drawing::Vector};
  // The first widget only takes the name and lies away from the blanks; the second only takes the
  // place of City, under another name.
  first.widgets = {widget("Name", {10, 10, 60, 30}), widget("Other", blanks[1].rect)};
  test::SessionFixture f(fp::document({first, {form, fp::Drawing::Vector}}));

  // Name is taken by the widget, so the first page starts at Name2. City is dropped there along
  // with its number, which leaves the plain name free for the second page, while the names that
  // the first page did use go on to Name3, Email2 and Position2.
  const std::vector<FieldCandidate> all = find_field_candidates(f.session, f.id, {});
  EXPECT_EQ(names_of(all),
            (std::vector<std::string>{"Name2", "Email", "Position", "Name3", "City", "Email2", "Position2"}));
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].page, i < 3 ? 0u : 1u) << i;

  // Pages in the given order, repeats kept, pages past the end skipped.
  const std::vector<std::uint64_t> pages{1, 5, 1};
  // Page 1 gives four blanks each time and page 5 none, hence eight. Page 0 is not searched, so
  // its candidates use up no names: the first blank is Name2 and not Name3. The repeat numbers on
  // from the first pass, with Name3 and City2.
  const std::vector<DetectedField> chosen = detect_fields_preview(f.session, f.id, pages);
  ASSERT_EQ(chosen.size(), 8u);
  EXPECT_EQ(chosen[0].page, 1u);
  EXPECT_EQ(chosen[0].kind, fp::kText);
  EXPECT_EQ(chosen[0].name, "Name2");
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(chosen[0].rect[k], blanks[0].rect[k], 0.01) << k;
  EXPECT_EQ(chosen[4].name, "Name3");
  EXPECT_EQ(chosen[5].name, "City2");
  EXPECT_EQ(chosen[7].name, "Position2");

  // Nothing for a document that is not open.
  EXPECT_TRUE(find_field_candidates(f.session, f.id + 1, {}).empty());
}

TEST(DetectFieldsEdit, EachCandidateIsAddedWithTheChangesItNeeds) {
  // The two rectangles lie on either side of the 30 point limit for multi-line text: this one is
  // 50 high, the next only 16.
  const Rect wide{100, 100, 300, 150};  // 200 wide, 50 high
  const Rect line{100, 100, 300, 116};
  auto comb_changes = [](std::uint64_t cells) {
    author::FieldChanges changes;
    changes.max_length = author::MaxLengthChange{cells};
    changes.flags.push_back({author::kFlagComb, true});
    return changes;
  };
  // Takes the changes by value and adds to them, so a turned comb keeps its length and comb flag
  // beside the rotation and rectangle. The rectangle is the candidate's own, with its sides not
  // swapped.
  auto turned = [](author::FieldChanges changes, std::int64_t degrees, const Rect& r) {
    changes.rotation = author::WidgetRotation{0, degrees};
    changes.rect = author::WidgetRect{0, r};
    return changes;
  };
  struct Case {
    const char* what;
    FieldCandidate candidate;
    author::NewFieldKind kind;
    std::optional<author::FieldChanges> changes;
  };
  // A candidate lists kind, cells, name, rectangle, page and rotation. Text is multi-line when it
  // measures over 30 points across its lines: the height at 0 and 180 degrees, the width at 90 and
  // 270. So the 200 × 16 line turned by 90 is multi-line, while the 20 × 50 box turned by 270 is
  // not.
  const Case cases[] = {
      {"a one-line text field", {fp::kText, 0, "a", line, 2, 0}, author::kind::Text{false}, std::nullopt},
      {"a text field over 30 points high",
       {fp::kText, 0, "a", wide, 2, 0},
       author::kind::Text{true},
       std::nullopt},
      {"a turned text field over 30 points wide",
       {fp::kText, 0, "a", line, 2, 90},
       author::kind::Text{true},
       turned({}, 90, line)},
      {"a turned text field 50 points high but narrow",
       {fp::kText, 0, "a", {0, 0, 20, 50}, 2, 270},
       author::kind::Text{false},
       turned({}, 270, {0, 0, 20, 50})},
      {"upside down, across its lines as upright",
       {fp::kText, 0, "a", wide, 2, 180},
       author::kind::Text{true},
       turned({}, 180, wide)},
      {"a check box", {fp::kCheckBox, 0, "a", {0, 0, 10, 10}, 2, 0}, author::kind::CheckBox{}, std::nullopt},
      {"a comb, never multi-line",
       {fp::kComb, 8, "a", wide, 2, 0},
       author::kind::Text{false},
       comb_changes(8)},
      {"a turned comb",
       {fp::kComb, 8, "a", wide, 2, 90},
       author::kind::Text{false},
       turned(comb_changes(8), 90, wide)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<EditOp> edit = detect_fields_edit(std::vector<FieldCandidate>{c.candidate});
    ASSERT_TRUE(edit);
    const EditOp::Batch* batch = edit->as<EditOp::Batch>();
    ASSERT_TRUE(batch);
    EXPECT_EQ(edit->label().text, "Detect form fields");
    // A plain field needs the add alone; a second operation appears only for a comb or a turned
    // field.
    ASSERT_EQ(batch->ops.size(), c.changes ? 2u : 1u);
    const EditOp::AddField* add = batch->ops[0].as<EditOp::AddField>();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->page, 2u);
    EXPECT_EQ(add->rect, c.candidate.rect);
    EXPECT_EQ(add->name, std::optional<std::string>("a"));
    EXPECT_EQ(add->kind, c.kind);
    if (c.changes) {
      // The change finds its field by name, so it must come after the operation that adds that
      // field.
      const EditOp::SetFieldProperties* set = batch->ops[1].as<EditOp::SetFieldProperties>();
      ASSERT_TRUE(set);
      EXPECT_EQ(set->name, "a");
      EXPECT_EQ(set->changes, *c.changes);
    }
  }

  // Candidates keep their order, each followed by its own change.
  const std::vector<FieldCandidate> two{{fp::kComb, 4, "first", line, 0, 0},
                                        {fp::kText, 0, "second", line, 1, 0}};
  // Copies the batch out while the temporary edit still lives; a pointer kept from as() would
  // outlive what it points to.
  const EditOp::Batch batch = *detect_fields_edit(two)->as<EditOp::Batch>();
  ASSERT_EQ(batch.ops.size(), 3u);
  EXPECT_EQ(batch.ops[0].as<EditOp::AddField>()->name, std::optional<std::string>("first"));
  EXPECT_EQ(batch.ops[1].as<EditOp::SetFieldProperties>()->name, "first");
  EXPECT_EQ(batch.ops[2].as<EditOp::AddField>()->name, std::optional<std::string>("second"));
  // No candidates means no edit at all, not an empty batch.
  EXPECT_FALSE(detect_fields_edit({}));
}

TEST(DetectFields, AddingIsOneStepOrNothing) {
  // A page without blanks: no names and no undo step.
  test::SessionFixture blank(testing::one_page("BT /F1 12 Tf 10 50 Td (Hello) Tj ET"));
  const auto none = detect_fields(blank.session, blank.id, {});
  // Finding nothing is a success with an empty list, distinct from a refused edit.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(blank.doc().undo_stack.empty());

  // A page with blanks: one step with the preview's names, or, when the
  // edit is refused, its error and the document as it was.
  test::SessionFixture f(fp::document({{fp::drawn_form(420, 380), fp::Drawing::Vector}}));
  std::vector<std::string> previewed;
  for (const DetectedField& field : detect_fields_preview(f.session, f.id, {}))
    previewed.push_back(field.name);
  ASSERT_FALSE(previewed.empty());
  // Taken after the preview and before the edit, as the state a refusal must leave behind.
  const std::string before = f.bytes();
  const auto added = detect_fields(f.session, f.id, {});
  // Either outcome passes, but nothing between them: all the names with a single undo step, or an
  // error with no step and the same bytes. The count of one also shows that the preview pushed no
  // step of its own.
  if (added) {
    EXPECT_EQ(*added, previewed);
    ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  } else {
    EXPECT_FALSE(added.error().fmt().empty());
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

}  // namespace
}  // namespace vexa::engine::forms
