// A page's fonts and styled runs set up for measuring styled replacement
// text: F1 advances every character 0.5 em, F2 is a composite font of CJK
// characters 1 em wide, F3 embeds the complete Noto Sans Arabic face, F4
// is a subset of the same name without a program, and Helv is Helvetica.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cos/utf8.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "fonts/builtin_faces.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text_regions::styled::testing_fixture {

inline cos::Bytes arabic_program() {
  const auto face = fonts::builtin_face("Noto Sans Arabic", "Regular");
  return face ? cos::Bytes(face->program.begin(), face->program.end()) : cos::Bytes{};
}

inline std::string half_em_font() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "500 ";
  return fmt::format(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Face /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [{}] >>",
      widths);
}

// One run of F1 at 10 points in an unscaled space.
inline PageTextRun plain_run(const std::string& resource = "F1") {
  PageTextRun run;
  run.font_resource = resource;
  run.base_font = "Face";
  run.state.font = resource;
  run.state.font_size = 10;
  run.size = 10;
  return run;
}

struct Measure {
  cos::Document doc;
  cos::Dictionary fonts;
  PageFonts table;
  std::vector<PageTextRun> runs;
  TextEditRequest request;
  RunRanges ranges;
  SpaceAdvances spaces;
  SourceFaces faces;
  FitFactors factors;

  Measure() : doc(testing::objects::document({})), spaces{doc, fonts, {}} {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "5 beginbfchar <0001> <4E2D> <0002> <6587> <0003> <5B57> <0004> <3002> <0005> <0020> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
    doc.set_object(6, 0, cos::Object::stream(cos::Stream::create({}, arabic_program())));
    fonts = testing::objects::parse_dict(
        "<< /F1 " + half_em_font() +
        " /F2 << /Type /Font /Subtype /Type0 /BaseFont /CJK /Encoding /Identity-H /DescendantFonts [<< /Type "
        "/Font /Subtype /CIDFontType2 /BaseFont /CJK /DW 1000 /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> >>] /ToUnicode 5 0 R >>"
        " /F3 << /Type /Font /Subtype /TrueType /BaseFont /NotoSansArabic /FirstChar 32 /LastChar 32 /Widths "
        "[260] /FontDescriptor << /Type /FontDescriptor /FontName /NotoSansArabic /Flags 4 /FontFile2 6 0 R "
        ">> "
        ">>"
        " /F4 << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+NotoSansArabic /FirstChar 32 /LastChar 32 "
        "/Widths [260] /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+NotoSansArabic /Flags 4 >> "
        ">>"
        " /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>");
    for (const auto& entry : fonts.entries()) {
      table.emplace(entry.key, fonts::pdf::load_font(doc, *entry.value.as_dictionary()));
    }
    runs.push_back(plain_run());
  }
  Measure(const Measure&) = delete;

  MeasureContext context() {
    return MeasureContext{doc, fonts, runs, runs.front(), ranges, request, table, spaces, factors, faces};
  }
};

// The characters of the text assigned to run 0: CJK characters to F2,
// Arabic letters to F3, others to F1.
inline std::vector<CharFont> assign(std::string_view text, std::uint64_t run = 0) {
  std::vector<CharFont> out;
  cos::for_each_code_point(text, [&](char32_t c) {
    out.push_back({run, c, c >= 0x3000 ? "F2" : c >= 0x600 && c < 0x700 ? "F3" : "F1"});
  });
  return out;
}

inline std::string text_of(std::span<const CharFont> chars) {
  std::string out;
  for (const auto& c : chars) cos::append_utf8(out, c.ch);
  return out;
}

}  // namespace vexa::edit::text_regions::styled::testing_fixture
