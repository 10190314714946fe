// The covered-text audit over small documents: one line of Helvetica text
// and whatever a case paints over (or beside) it.
#include "annot/audit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/audit_shape.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot::audit {
namespace {

// "Alice Bob Carol" in 12-point Helvetica at (100, 700): glyphs span
// x 100 to about 188, y 697 to 710.8; "Bob" spans x 129.3 to 150.7.
const std::string kText = "BT /F1 12 Tf 100 700 Td (Alice Bob Carol) Tj ET\n";
// "Alice" and "Bob" with a 36-point gap between them: "Alice" spans x 100
// to 126, "Bob" 162 to 183.4 (the B 162 to 170).
const std::string kSpacedText = "BT /F1 12 Tf 100 700 Td [(Alice) -3000 (Bob)] TJ ET\n";
// A black box over the whole line.
const std::string kBox = "95 690 100 25 re f\n";
// A black square turned 45 degrees about (135, 705), its corners 113 points
// from the centre: it hides the whole line, while its bounding box also
// spans the empty page around it.
const std::string kTurnedSquare = "q 0.7071 0.7071 -0.7071 0.7071 135 705 cm -80 -80 160 160 re f Q\n";
// A small square turned 45 degrees over the middle of the "A" (x 100 to
// 108, y 697 to 710.8): it covers 36 of the glyph's 110 square points,
// while its bounding box would cover 68.
const std::string kSmallTurnedSquare = "q 0.7071 0.7071 -0.7071 0.7071 104 704 cm -3 -3 6 6 re f Q\n";

const std::string kResources =
    "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R /Bad 9 0 R /Self 10 0 R /Small 12 0 R "
    "/Masked 13 0 R /Grp 20 0 R >> /ExtGState << /Half 8 0 R /Opaque 14 0 R /Mul 15 0 R /Light 16 0 R >> "
    "/ColorSpace << /Ink [/Separation /Black /DeviceCMYK 11 0 R] /Pat /Pattern "
    "/Pal [/Indexed /DeviceRGB 1 <FFFFFF000000>] >> "
    "/Shading << /Axial 17 0 R /Band 18 0 R /Square 19 0 R >> >>";

std::vector<std::string> extra_objects() {
  return {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("A",
                      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
      testing::stream("0 g 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
      "<< /Type /ExtGState /ca 0.5 >>",
      testing::stream("not deflate data", "/Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode"),
      testing::stream("/Self Do",
                      "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Self 10 0 R >> >>"),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>",
      testing::stream("0 g 0 0 10 10 re f", "/Subtype /Form /BBox [0 0 1 1]"),
      testing::stream("A",
                      "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      "/SMask 6 0 R"),
      "<< /Type /ExtGState /ca 1 >>",
      "<< /Type /ExtGState /BM [/Multiply /Normal] >>",
      "<< /Type /ExtGState /ca 0.3 >>",
      // An axial shading extended both ways paints everywhere; without the
      // extension, only the band between x 0 and 1.
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >> >>",
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >> >>",
      // A function-based shading over its domain, mapped onto the line.
      "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [100 0 0 25 95 690] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >> >>",
      // A transparency group whose box is painted in the Normal mode.
      testing::stream("/N gs 0 g 0 0 10 10 re f",
                      "/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> "
                      "/Resources << /ExtGState << /N << /BM /Normal /ca 1 >> >> >>"),
  };
}

cos::Document page(const std::string& content, const std::string& annots = "") {
  std::string entries = "/MediaBox [0 0 612 792]";
  if (!annots.empty()) entries += " /Annots " + annots;
  return testing::objects::open(testing::one_page(content, entries, kResources, extra_objects()));
}

AuditReport audit(const cos::Document& document, const AuditLimits& limits = {}) {
  auto report = find_faux_redactions(document, limits);
  EXPECT_TRUE(report.has_value()) << report.error().fmt();
  return report ? std::move(*report) : AuditReport{};
}

std::vector<std::string> texts(const AuditReport& report) {
  std::vector<std::string> out;
  for (const AuditFinding& finding : report.findings) out.push_back(finding.covered_text);
  return out;
}

std::vector<std::string> problems(const AuditReport& report) {
  std::vector<std::string> out;
  for (const PageProblem& problem : report.problems) out.push_back(problem.fmt());
  return out;
}

struct PaintCase {
  const char* name;
  std::string content;
  // The covered text of each finding; empty when nothing is reported.
  std::vector<std::string> found;
};

class PaintOverText : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PaintOverText, FindsExactlyTheHiddenText) {
  const PaintCase& c = GetParam();
  const AuditReport report = audit(page(c.content));
  EXPECT_EQ(texts(report), c.found);
  EXPECT_TRUE(report.problems.empty()) << problems(report).front();
  for (const AuditFinding& finding : report.findings) {
    EXPECT_EQ(finding.page, 0u);
    EXPECT_EQ(finding.kind, FindingKind::CoveredText);
  }
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::vector<std::string> kAll{"Alice Bob Carol"};
const std::vector<std::string> kNone{};

// Opaque paint over more than half of a glyph hides it, whatever the
// colours, unless the same text is drawn again over the paint where it
// shows.
INSTANTIATE_TEST_SUITE_P(
    Covers, PaintOverText,
    ::testing::Values(
        PaintCase{"black_box_after_text", kText + kBox, kAll},
        PaintCase{"black_box_over_red_text", "1 0 0 rg " + kText + "0 g " + kBox, kAll},
        PaintCase{"black_box_over_blue_text", "0 0 1 rg " + kText + "0 g " + kBox, kAll},
        PaintCase{"black_box_over_white_text", "1 g " + kText + "0 g " + kBox, kAll},
        PaintCase{"black_box_over_grey_text", "0.5 g " + kText + "0 g " + kBox, kAll},
        PaintCase{"black_box_over_dark_red_text", "0.3 0 0 rg " + kText + "0 g " + kBox, kAll},
        PaintCase{"white_box_over_black_text", kText + "1 g " + kBox, kAll},
        PaintCase{"box_filled_by_scn", kText + "/DeviceRGB cs 0 0 0 scn " + kBox, kAll},
        PaintCase{"white_text_drawn_on_top_of_a_black_box", kBox + "1 g " + kText, kNone},
        // A title set in white, covered by its black bar and set again over
        // it, shows once and hides nothing; set again elsewhere, or in the
        // bar's own colour, it hides the first setting.
        PaintCase{"white_title_over_its_black_bar", "1 g " + kText + "0 g " + kBox + "1 g " + kText, kNone},
        PaintCase{"white_title_set_again_smaller_over_its_bar",
                  "1 g " + kText + "0 g " + kBox +
                      "1 g BT /F1 9 Tf 100 702 Td (Alice Bob) Tj 0 -9 Td (Carol) Tj ET\n",
                  kNone},
        PaintCase{"white_title_set_again_elsewhere",
                  "1 g " + kText + "0 g " + kBox + "1 g BT /F1 12 Tf 100 600 Td (Alice Bob Carol) Tj ET\n",
                  kAll},
        PaintCase{"green_title_over_its_red_bar", kText + "0.902 0 0 rg " + kBox + "0 0.5412 0 rg " + kText,
                  kNone},
        PaintCase{"title_set_again_in_the_bar_colour",
                  kText + kBox + kText,
                  {"Alice Bob Carol", "Alice Bob Carol"}},
        PaintCase{"title_set_again_in_part",
                  "1 g " + kText + "0 g " + kBox + "1 g BT /F1 12 Tf 100 700 Td (Alice) Tj ET\n",
                  {"Bob Carol"}},
        PaintCase{"text_set_again_over_a_picture", kText + "q 100 0 0 25 95 690 cm /Im1 Do Q\n" + kText,
                  kNone},
        PaintCase{"dark_grey_box", kText + "0.2 g " + kBox, kAll},
        PaintCase{"white_text_under_white_box", "1 g " + kText + "1 1 1 rg " + kBox, kAll},
        PaintCase{"box_beside_text", kText + "95 720 100 25 re f\n", kNone},
        PaintCase{"box_touching_text_edge", kText + "95 708 100 25 re f\n", kNone},
        // "Alice" ends at x 126, "Bob" starts at 162 after a 36-point gap:
        // a box over the gap that meets the edge of the B hides nothing,
        // one over most of the B hides the word.
        PaintCase{"box_over_a_gap_meeting_a_glyph", kSpacedText + "127 690 36 25 re f\n", kNone},
        PaintCase{"box_over_most_of_a_glyph", kSpacedText + "127 690 40 25 re f\n", {"Bob"}},
        PaintCase{"half_transparent_box", kText + "/Half gs " + kBox, kNone},
        PaintCase{"light_highlight", kText + "/Light gs 1 1 0 rg " + kBox, kNone},
        PaintCase{"multiplied_box", kText + "/Mul gs 1 1 0 rg " + kBox, kNone},
        PaintCase{"opacity_restored_by_gs", kText + "/Half gs /Opaque gs " + kBox, kAll},
        PaintCase{"opacity_restored_by_Q", kText + "q /Half gs Q " + kBox, kAll},
        PaintCase{"opacity_restored_through_deep_saves",
                  kText + repeat("q ", 5000) + "/Half gs " + repeat("Q ", 5000) + kBox, kAll},
        PaintCase{"box_drawn_as_four_lines", kText + "95 690 m 195 690 l 195 715 l 95 715 l h f\n", kAll},
        PaintCase{"triangle", kText + "95 690 m 195 690 l 195 715 l h f\n", kNone},
        // Turned and skewed boxes hide what their own area covers.
        PaintCase{"square_turned_45_degrees", kText + kTurnedSquare, kAll},
        PaintCase{
            "square_turned_45_degrees_drawn_as_lines",
            kText + "q 0.7071 0.7071 -0.7071 0.7071 135 705 cm -80 -80 m 80 -80 l 80 80 l -80 80 l f Q\n",
            kAll},
        PaintCase{"small_turned_square_over_less_than_half_a_glyph", kText + kSmallTurnedSquare, kNone},
        // Its bounding box holds the end of "Carol"; the square itself
        // stays clear of it.
        PaintCase{"turned_square_beside_the_text",
                  kText + "q 0.7071 0.7071 -0.7071 0.7071 200 725 cm -20 -20 40 40 re f Q\n", kNone},
        PaintCase{
            "skewed_box_over_the_last_word", kText + "q 1 0 0.5 1 0 0 cm -200 690 40 25 re f Q\n", {"Carol"}},
        PaintCase{"boxes_turning_opposite_ways", kText + "95 690 100 25 re 195 690 -100 25 re f\n", kNone},
        // The same small square as a clip: the box paints only inside it.
        PaintCase{"turned_clip_around_box",
                  kText + "q 104 699.76 m 108.24 704 l 104 708.24 l 99.76 704 l h W n " + kBox + "Q\n",
                  kNone},
        PaintCase{"glyph_clip_around_box", kText + "BT /F1 12 Tf 7 Tr 100 600 Td (Zed) Tj ET " + kBox, kNone},
        PaintCase{"clip_around_box", kText + "95 690 100 25 re W n " + kBox, kAll},
        PaintCase{"clip_elsewhere", kText + "0 0 10 10 re W n " + kBox, kNone},
        PaintCase{"two_boxes_in_one_fill", kText + "95 690 33 25 re 152 690 40 25 re f\n", {"Alice Carol"}},
        PaintCase{"only_the_middle_word", kText + "130 690 20 25 re f\n", {"Bob"}},
        PaintCase{"invisible_text", "3 Tr " + kText + kBox, kNone},
        PaintCase{"one_operation_per_glyph",
                  "BT /F1 12 Tf 100 700 Td (A) Tj 8.004 0 Td (l) Tj 2.664 0 Td (i) Tj 2.664 0 Td ( ) Tj "
                  "3.336 0 Td (B) Tj ET\n" +
                      kBox,
                  {"Ali B"}},
        PaintCase{"pattern_fill", kText + "/Pat cs /P0 scn " + kBox, kNone},
        PaintCase{"pattern_text_under_black_box", "/Pat cs /P0 scn " + kText + "0 g " + kBox, kAll},
        PaintCase{"ink_box", kText + "/Ink cs 1 scn " + kBox, kAll},
        PaintCase{"half_ink_box", kText + "/Ink cs 0.5 scn " + kBox, kAll},
        PaintCase{"white_text_set_by_scn", "/DeviceGray cs 1 scn " + kText + "1 g " + kBox, kAll},
        // Strokes and pictures.
        PaintCase{"thick_stroke", kText + "0 G 20 w 95 704 m 200 704 l S\n", kAll},
        PaintCase{"hairline_stroke", kText + "0 G 0.5 w 95 704 m 200 704 l S\n", kNone},
        PaintCase{"white_thick_stroke", kText + "1 G 20 w 95 704 m 200 704 l S\n", kAll},
        PaintCase{"white_outline_under_black_box", "2 Tr 1 G " + kText + kBox, kAll},
        PaintCase{"thick_box_outline", kText + "0 G 30 w 95 704 100 0.1 re S\n", kAll},
        PaintCase{"image", kText + "q 100 0 0 25 95 690 cm /Im1 Do Q\n", kAll},
        PaintCase{"image_with_soft_mask", kText + "q 100 0 0 25 95 690 cm /Masked Do Q\n", kNone},
        PaintCase{"inline_image", kText + "q 100 0 0 25 95 690 cm BI /W 1 /H 1 /CS /G /BPC 8 ID A EI Q\n",
                  kAll},
        PaintCase{"turned_image",
                  kText + "q 0.7071 0.7071 -0.7071 0.7071 135 705 cm 160 0 0 160 -80 -80 cm "
                          "/Im1 Do Q\n",
                  kAll},
        PaintCase{"extended_shading_in_a_clip", kText + "q 95 690 100 25 re W n /Axial sh Q\n", kAll},
        PaintCase{"shading_band_beside_the_text", kText + "/Band sh\n", kNone},
        PaintCase{"shading_over_its_domain", kText + "/Square sh\n", kAll},
        PaintCase{"translucent_shading", kText + "q /Half gs 95 690 100 25 re W n /Axial sh Q\n", kNone},
        // Forms.
        PaintCase{"box_inside_form", kText + "q 10 0 0 2.5 95 690 cm /Fm1 Do Q\n", kAll},
        PaintCase{"box_inside_a_group", kText + "q 10 0 0 2.5 95 690 cm /Grp Do Q\n", kAll},
        PaintCase{"box_inside_a_blended_group", kText + "q /Mul gs 10 0 0 2.5 95 690 cm /Grp Do Q\n", kNone},
        PaintCase{"form_bbox_clips_box", kText + "q 10 0 0 2.5 95 690 cm /Small Do Q\n", kNone}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

// Text drawn on a background of its own colour is hidden; on a background
// of another colour, or on anything the audit cannot judge, it is not.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, PaintOverText,
    ::testing::Values(
        PaintCase{"black_highlight_under_black_text", kBox + kText, kAll},
        PaintCase{"white_text_on_white_box", "1 g " + kBox + kText, kAll},
        PaintCase{"black_text_on_near_black_box", "q 0.05 g " + kBox + "Q " + kText, kAll},
        PaintCase{"bar_under_one_word", "130 690 20 25 re f\n" + kText, {"Bob"}},
        PaintCase{"thick_stroke_under_text", "q 20 w 95 704 m 200 704 l S Q " + kText, kAll},
        PaintCase{"white_page_background", "q 1 g 0 0 612 792 re f Q " + kText, kNone},
        PaintCase{"light_cell_shading", "q 0.85 g " + kBox + "Q " + kText, kNone},
        PaintCase{"white_text_on_dark_cell", "q 0 0 0.5 rg " + kBox + "Q 1 g " + kText, kNone},
        PaintCase{"grey_text_on_black_box", kBox + "0.5 g " + kText, kNone},
        // As light as each other, but of other hues: the text reads.
        PaintCase{"green_text_on_a_red_box", "0.902 0 0 rg " + kBox + "0 0.5412 0 rg " + kText, kNone},
        PaintCase{"white_card_on_a_black_page", "q 0 g 0 0 612 792 re f 1 g " + kBox + "Q " + kText, kNone},
        PaintCase{
            "rounded_white_card_on_a_black_page",
            "q 0 g 0 0 612 792 re f 1 g 95 690 m 195 690 l 200 700 195 715 195 715 c 95 715 l h f Q " + kText,
            kNone},
        PaintCase{"picture_on_a_black_page", "q 0 0 612 792 re f 100 0 0 25 95 690 cm /Im1 Do Q " + kText,
                  kNone},
        PaintCase{"shading_on_a_black_page", "q 0 0 612 792 re f 95 690 100 25 re W n /Sh0 sh Q " + kText,
                  kNone},
        PaintCase{"translucent_white_on_a_black_page",
                  "q 0 0 612 792 re f /Half gs 1 g " + kBox + "Q " + kText, kNone},
        PaintCase{"strikethrough_drawn_first", "q 1 w 95 704 m 195 704 l S Q " + kText, kNone},
        PaintCase{"white_outline_on_black_box", kBox + "2 Tr 1 G " + kText, kNone},
        PaintCase{"black_outline_on_black_box", kBox + "2 Tr 0 G " + kText, kAll},
        PaintCase{"pattern_text_on_black_box", kBox + "/Pat cs /P0 scn " + kText, kNone},
        // Colours read through colour spaces.
        PaintCase{"cmyk_black", "q 0 0 0 1 k " + kBox + "Q " + kText, kAll},
        PaintCase{"rgb_space_sc", "q /DeviceRGB cs 0 0 0 sc " + kBox + "Q " + kText, kAll},
        // An ink's colour is only approximated: text on it is not judged,
        // though the ink hides text when painted over it.
        PaintCase{"text_on_an_ink", "q /Ink cs 1 scn " + kBox + "Q " + kText, kNone},
        PaintCase{"text_in_an_ink_on_black", kBox + "/Ink cs 1 scn " + kText, kNone},
        PaintCase{"indexed_black", "q /Pal cs 1 sc " + kBox + "Q " + kText, kAll},
        PaintCase{"indexed_white", "q /Pal cs 0 sc " + kBox + "Q " + kText, kNone},
        PaintCase{"image_before_text", "q 100 0 0 25 95 690 cm /Im1 Do Q\n" + kText, kNone},
        PaintCase{"box_inside_form_under_text", "q 10 0 0 2.5 95 690 cm /Fm1 Do Q\n" + kText, kAll}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

struct MarkCase {
  const char* name;
  std::string annots;
  std::vector<std::string> found;
  FindingKind kind;
};

class MarksOverText : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarksOverText, ComparesAnnotationsWithText) {
  const MarkCase& c = GetParam();
  const AuditReport report = audit(page(kText, c.annots));
  EXPECT_EQ(texts(report), c.found);
  for (const AuditFinding& finding : report.findings) EXPECT_EQ(finding.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Annotations, MarksOverText,
    ::testing::Values(
        MarkCase{"redact_over_text", "[<< /Subtype /Redact /Rect [195 715 95 690] >>]", kAll,
                 FindingKind::UnappliedMark},
        MarkCase{"redact_over_blank", "[<< /Subtype /Redact /Rect [300 300 400 400] >>]", kNone,
                 FindingKind::UnappliedMark},
        MarkCase{"black_square", "[null << /Subtype /Square /Rect [95 690 195 715] /IC [0] >>]", kAll,
                 FindingKind::CoveredText},
        MarkCase{"half_transparent_square", "[<< /Subtype /Square /Rect [95 690 195 715] /IC [0] /CA 0.5 >>]",
                 kNone, FindingKind::CoveredText},
        MarkCase{"hidden_square", "[<< /Subtype /Square /Rect [95 690 195 715] /IC [0] /F 2 >>]", kNone,
                 FindingKind::CoveredText},
        MarkCase{"square_without_interior", "[<< /Subtype /Square /Rect [95 690 195 715] >>]", kNone,
                 FindingKind::CoveredText},
        MarkCase{"white_square", "[<< /Subtype /Square /Rect [95 690 195 715] /IC [0 0 0 0] >>]", kNone,
                 FindingKind::CoveredText},
        MarkCase{"red_square", "[<< /Subtype /Square /Rect [95 690 195 715] /IC [1 0 0] >>]", kNone,
                 FindingKind::CoveredText},
        MarkCase{"near_black_square", "[<< /Subtype /Square /Rect [95 690 195 715] /IC [0.1 0.1 0.1] >>]",
                 kAll, FindingKind::CoveredText},
        MarkCase{"redact_beside_text", "[<< /Subtype /Redact /Rect [182 690 230 715] >>]", kNone,
                 FindingKind::UnappliedMark}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST(CoveredTextAudit, ReportsRectangleAndPaintOrder) {
  // Two covers over the same text give two findings in painting order.
  const AuditReport report = audit(page(kText + "1 0 0 rg 0.1 0 0 rg " + kBox + "0 g 90 695 20 10 re f\n"));
  ASSERT_EQ(report.findings.size(), 2u);
  EXPECT_EQ(report.findings[0].rect, (Rect{95, 690, 195, 715}));
  EXPECT_EQ(report.findings[1].rect, (Rect{90, 695, 110, 705}));
  EXPECT_EQ(report.findings[1].covered_text, "Alice");
}

TEST(CoveredTextAudit, MalformedAnnotsIsAProblemOfItsPage) {
  const AuditReport report = audit(page(kText + kBox, "5"));
  EXPECT_EQ(texts(report), kAll);
  EXPECT_EQ(problems(report), std::vector<std::string>{"page 1: page has a malformed /Annots entry"});
}

TEST(CoveredTextAudit, ABadFormSpoilsOnlyItsOwnPart) {
  // The undecodable form and the self-drawing form are reported; the text
  // hidden elsewhere on the page is still found.
  const AuditReport report = audit(page(kText + "/Bad Do /Self Do " + kBox));
  EXPECT_EQ(texts(report), kAll);
  const std::vector<std::string> found = problems(report);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].starts_with("page 1: ")) << found[0];
  EXPECT_EQ(found[1], "page 1: form XObjects nest deeper than the audit follows");
}

TEST(CoveredTextAudit, EachPageIsAuditedOnItsOwn) {
  // Page 1 stops at the operation bound; page 2 is still audited.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string resources = "/Resources << /Font << /F1 3 0 R >> >>";
  const std::string busy = "q Q q Q q Q q Q q Q q Q " + kText + kBox;
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
      font,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 5 0 R >>",
      testing::stream(busy),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
      testing::stream(kText + kBox),
  });
  AuditLimits limits;
  limits.operations = 14;
  const AuditReport report = audit(testing::objects::open(pdf), limits);
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].page, 1u);
  EXPECT_EQ(problems(report), std::vector<std::string>{"page 1: content walk exceeded the operator bound"});
}

TEST(CoveredTextAudit, OnlyShapesPaintedAfterTextAreChargedToTheComparisonBudget) {
  std::string shapes;
  for (int i = 0; i < 10; ++i) shapes += "0 g 300 " + std::to_string(10 * i) + " 5 5 re f\n";
  AuditLimits limits;
  limits.comparisons = 100;
  // Ten shapes before the text cost nothing; after it, each costs the
  // line's fifteen glyphs.
  EXPECT_TRUE(audit(page(shapes + kText), limits).problems.empty());
  EXPECT_EQ(problems(audit(page(kText + shapes), limits)),
            std::vector<std::string>{"page 1: page has more covers and text lines than the audit compares"});
}

TEST(CoveredTextAudit, FailsWhenTheReportOutgrowsItsBudget) {
  AuditLimits limits;
  limits.report_bytes = 80;
  const auto report = find_faux_redactions(page(kText + kBox + kBox), limits);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().fmt(), "covered text exceeds the audit's report budget");
}

TEST(CoveredTextAudit, DocumentWithoutPagesIsClean) {
  const AuditReport report = audit(cos::Document::create());
  EXPECT_TRUE(report.findings.empty());
  EXPECT_TRUE(report.problems.empty());
}

TEST(CoveredTextAudit, RotatedBoxCoversTextOnTheRotatedPage) {
  // A box drawn with re under a quarter turn is still axis-aligned.
  const AuditReport report = audit(page(kText + "q 0 1 -1 0 195 690 cm 0 0 25 100 re f Q\n"));
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_NEAR(report.findings[0].rect[0], 95, 1e-9);
  EXPECT_NEAR(report.findings[0].rect[3], 715, 1e-9);
}

TEST(CoveredTextAudit, ShapesAreConvexPolygonsAsDrawn) {
  struct Case {
    const char* name;
    std::vector<Point> corners;
    // Corners kept, 0 when the corners outline no convex shape.
    std::size_t kept;
  };
  for (const Case& c : std::vector<Case>{
           {"clockwise_square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 4},
           {"closing_corner_repeated", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, 4},
           {"corner_on_a_side", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
           {"bow_tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0},
           {"star", {{0, 0}, {2, 3}, {4, 0}, {-1, 2}, {5, 2}}, 0},
           {"arrow_head", {{0, 0}, {2, 1}, {4, 0}, {2, 4}}, 0},
           {"all_on_a_line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0},
       }) {
    const std::optional<Polygon> shape = convex_polygon(c.corners);
    EXPECT_EQ(shape ? shape->size() : 0, c.kept) << c.name;
    if (shape) EXPECT_GT(signed_area2(*shape), 0) << c.name;
  }
  // A diamond of corners 2 from its centre takes in half of the square
  // around it, and a quarter of a box over its right half.
  const Polygon diamond = *convex_polygon(std::vector<Point>{{0, -2}, {2, 0}, {0, 2}, {-2, 0}});
  EXPECT_NEAR(area_inside(diamond, {-2, -2, 2, 2}), 8, 1e-9);
  EXPECT_NEAR(area_inside(diamond, {0, -2, 2, 2}), 4, 1e-9);
  EXPECT_NEAR(area_inside(diamond, {3, 3, 4, 4}), 0, 1e-9);
}

TEST(CoveredTextAudit, AnnotationFillReadsGreyRgbAndCmyk) {
  const cos::Document document = cos::Document::create();
  struct Case {
    std::string ic;
    std::optional<Rgb> colour;
  };
  for (const Case& c : std::vector<Case>{{"[0.5]", Rgb{0.5, 0.5, 0.5}},
                                         {"[1 0 0]", Rgb{1, 0, 0}},
                                         {"[0 0 0 1]", Rgb{0, 0, 0}},
                                         {"[2 -1 0.5]", Rgb{1, 0, 0.5}},
                                         {"[0 0]", std::nullopt},
                                         {"[0 /x 0]", std::nullopt},
                                         {"5", std::nullopt}}) {
    const cos::Dictionary dict = testing::objects::parse_dict("<< /IC " + c.ic + " >>");
    EXPECT_EQ(annotation_fill(document, dict), c.colour) << c.ic;
  }
}

TEST(CoveredTextAudit, ContrastFollowsRelativeLuminance) {
  EXPECT_NEAR(contrast({0, 0, 0}, {1, 1, 1}), 21.0, 1e-9);
  EXPECT_NEAR(contrast({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}), 1.0, 1e-12);
  EXPECT_LT(contrast({0, 0, 0}, {0.2, 0.2, 0.2}), 3.0);
}

}  // namespace
}  // namespace vexa::annot::audit
