// A blank of new text reads as a word break: set in a reused subset font
// that has no glyph for a blank, the words are kept apart by a move that
// every reader takes for a space, whatever the text state squeezes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_pages.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit::word_spaces_tests {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)
namespace objects = testing::objects;
using cos::Object;

constexpr std::string_view kNewText = "Hello world old red";

// A page whose first line is set at 18 points in a font of Inter's letters
// without a blank (its words apart by a displacement, as TeX writes them),
// named `base_font` (a subset's name, or a whole font's whose widths begin
// past the blank), under the text state `state`.
cos::Document page_without_blank(std::string_view base_font, std::string_view state) {
  cos::Document doc =
      one_page(fmt::format("BT /F1 18 Tf {} 1 0 0 1 40 140 Tm [(Hello) -280 (world)] TJ ET\n"
                           "BT /F2 12 Tf 1 0 0 1 40 50 Tm (Unchanged text) Tj ET\n",
                           state));
  auto font = simple_subset(doc, face("Inter"), U"Helowrd", "Type1", base_font, true);
  cos::Dictionary fonts;
  fonts.set("F1", Object::dictionary(std::move(font)));
  set_page_fonts(doc, std::move(fonts));
  return doc;
}

TEST(WordSpaces, BlanksInASubsetWithoutOneReadAsSpaces) {
  const struct {
    const char* label;
    const char* state;
  } states[] = {
      {"plain", ""},
      // A sixth of an em taken off every glyph, the blank's move too.
      {"tight character spacing", "-3 Tc"},
      {"condensed and tight", "-2 Tc 80 Tz"},
  };
  const bool tools = have_tool("pdftotext");
  TempFiles files;
  for (const auto& s : states) {
    for (const std::string_view base_font : {"MNOPQR+Inter-Regular", "Inter-Regular"}) {
      for (const bool paragraph : {true, false}) {
        const std::string label =
            fmt::format("{}, {}, {}", base_font, s.label, paragraph ? "paragraph" : "line");
        cos::Document doc = page_without_blank(base_font, s.state);
        if (paragraph) {
          auto runs = page_text_runs(doc, 0);
          ASSERT_TRUE(runs.has_value()) << label;
          auto done = text::rewrite::rewrite_paragraphs(doc, 0, std::move(*runs), 0, kNewText, {});
          ASSERT_TRUE(done.has_value()) << label << ": " << done.error().text();
          ASSERT_FALSE(done->has_value()) << label << ": the subset's own font is reused";
        } else {
          auto done = edit_line(doc, 0, 0, kNewText);
          ASSERT_TRUE(done.has_value()) << label << ": " << done.error().text();
          ASSERT_FALSE(done->has_value()) << label << ": the subset's own font is reused";
        }
        auto runs = page_text_runs(doc, 0);
        ASSERT_TRUE(runs.has_value()) << label;
        EXPECT_EQ(runs->front().text, kNewText) << label;
        if (!tools) continue;
        const std::string pdf =
            files.write(fmt::format("spaces-{}-{}-{}.pdf", s.label, base_font, paragraph), doc);
        EXPECT_NE(extracted_text(pdf).find(kNewText), std::string::npos)
            << label << ": " << extracted_text(pdf);
      }
    }
  }
}

}  // namespace
}  // namespace vexa::edit::word_spaces_tests
