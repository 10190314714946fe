// A two-page document holding one of each thing redaction must find under
// a mark, shared by the module's tests. Page 1 shows, top to bottom: page
// text inside a marked-content span with /ActualText and MCID 0 (tagged in
// the structure tree), Type 3 text, an 8-bit and a 1-bit image, a filled
// path, a form XObject with text, and text in an optional-content group
// that is off. It carries a Redact annotation over the page text (with
// QuadPoints, IC, OverlayText and DA), a text comment and a text field
// widget. Page 2 shows one line of text. Every token is a distinct word, so
// a test can search for it in the saved bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::fixture {

inline constexpr std::string_view kPageToken = "PAGETOKEN";
inline constexpr std::string_view kActualTextToken = "ALTTOKEN";
inline constexpr std::string_view kFormToken = "FORMTOKEN";
inline constexpr std::string_view kLayerToken = "LAYERTOKEN";
inline constexpr std::string_view kCommentToken = "COMMENTTOKEN";
inline constexpr std::string_view kFieldToken = "FIELDTOKEN";
inline constexpr std::string_view kSecondPageText = "SECONDPAGE";

// Object numbers.
inline constexpr std::uint32_t kCatalog = 1, kPages = 2, kPage1 = 3, kPage2 = 4, kHelvetica = 5, kForm = 6,
                               kImage8 = 7, kImage1 = 8, kType3 = 9, kContent1 = 10, kRedactMark = 11,
                               kComment = 12, kWidget = 13, kStructRoot = 14, kStructElem = 15, kLayer = 16,
                               kGlyph = 17, kContent2 = 18;

// Where things are drawn on page 1, in user space (x0, y0, x1, y1).
inline constexpr std::array<double, 4> kPageTextArea{70, 695, 200, 715};
inline constexpr std::array<double, 4> kType3Area{70, 645, 90, 665};
inline constexpr std::array<double, 4> kImage8Area{72, 500, 172, 600};
inline constexpr std::array<double, 4> kImage1Area{200, 500, 300, 550};
inline constexpr std::array<double, 4> kPathArea{72, 400, 300, 450};
inline constexpr std::array<double, 4> kFormTextArea{70, 295, 200, 315};
inline constexpr std::array<double, 4> kLayerTextArea{70, 195, 200, 215};
inline constexpr std::array<double, 4> kWidgetArea{72, 100, 300, 120};

inline std::string page1_content() {
  return "/Span << /ActualText (ALTTOKEN) /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (PAGETOKEN) Tj ET EMC\n"
         "BT /T3 12 Tf 72 650 Td (a) Tj ET\n"
         "q 100 0 0 100 72 500 cm /Im8 Do Q\n"
         "q 100 0 0 50 200 500 cm /Im1 Do Q\n"
         "q 0 0 1 rg 72 400 m 300 400 l 300 450 l 72 450 l h f Q\n"
         "q 1 0 0 1 72 300 cm /Fm1 Do Q\n"
         "/OC /OC1 BDC BT /F1 12 Tf 72 200 Td (LAYERTOKEN) Tj ET EMC\n";
}

inline std::string document() {
  using testing::stream;
  const std::vector<std::string> objects = {
      // 1 catalogue
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [13 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << "
      "/Helv 5 0 R >> >> >> /StructTreeRoot 14 0 R "
      "/MarkInfo << /Marked true >> /OCProperties << /OCGs [16 0 R] /D << /OFF [16 0 R] /Order [16 0 R] >> "
      ">> >>",
      // 2 pages
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      // 3 page 1
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 5 0 R /T3 9 0 R >> /XObject << /Fm1 6 0 R /Im8 7 0 R /Im1 8 0 R >> "
      "/Properties << /OC1 16 0 R >> >> /Contents 10 0 R /Annots [11 0 R 12 0 R 13 0 R] >>",
      // 4 page 2
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 18 0 R >>",
      // 5 font
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      // 6 form XObject
      stream("BT /F1 12 Tf 0 0 Td (FORMTOKEN) Tj ET",
             "/Type /XObject /Subtype /Form /BBox [0 -5 200 20] /Resources << /Font << /F1 5 0 R >> >> "),
      // 7 8-bit grey image, 4 x 4
      stream("00112233445566778899AABBCCDDEEFF>",
             "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Filter /ASCIIHexDecode "),
      // 8 1-bit image, 8 x 2
      stream("F00F>",
             "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
             "/Filter /ASCIIHexDecode "),
      // 9 Type 3 font with one glyph, a filled square
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 17 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
      "/LastChar 97 /Widths [1000] /Resources << >> >>",
      // 10 page 1 content
      stream(page1_content()),
      // 11 redaction mark over the page text
      "<< /Type /Annot /Subtype /Redact /Rect [70 695 200 715] /QuadPoints [70 715 200 715 70 695 200 695] "
      "/IC [0 0 0] /OverlayText (REDACTED) /DA (/Helv 10 Tf 1 0 0 rg) /Q 1 /P 3 0 R >>",
      // 12 text comment
      "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (COMMENTTOKEN) /T (Reviewer) "
      "/P 3 0 R >>",
      // 13 text field and its widget
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (FIELDTOKEN) /DA (/Helv 12 Tf 0 g) /Rect [72 "
      "100 300 120] /P 3 0 R >>",
      // 14 structure tree root
      "<< /Type /StructTreeRoot /K 15 0 R /ParentTree << /Nums [0 [15 0 R]] >> /ParentTreeNextKey 1 >>",
      // 15 the paragraph holding MCID 0 of page 1
      "<< /Type /StructElem /S /P /P 14 0 R /Pg 3 0 R /K 0 >>",
      // 16 optional content group, off
      "<< /Type /OCG /Name (Hidden layer) >>",
      // 17 the Type 3 glyph
      stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
      // 18 page 2 content
      stream("BT /F1 12 Tf 72 700 Td (SECONDPAGE) Tj ET"),
  };
  return testing::make_pdf(objects);
}

inline std::expected<cos::Document, cos::Error> open() {
  return cos::Document::open(testing::shared(document()));
}

}  // namespace vexa::redact::fixture
