// Text an edit does not rewrite stays where it was drawn: paragraphs and
// lines placed relative to the text before them in one text object keep
// their places when a paragraph or line before them is rewritten.
#include "edit/text/kept_shows.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/matrix.hpp"
#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::kept_shows_tests {
namespace {

namespace objects = testing::objects;

constexpr std::string_view kFonts =
    "<< /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >> >>";

cos::Document page_of(const std::string& content) {
  return objects::open(testing::one_page(content, "/MediaBox [0 0 400 400]", std::string(kFonts)));
}

// `m` then `n`, as PDF matrices are combined.
content::Matrix then(const content::Matrix& m, const content::Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Where each run of the page is drawn (its text matrix through its CTM), by
// its text; runs of `skipped` text are left out.
std::vector<std::pair<std::string, content::Matrix>> placed_runs(const cos::Document& doc,
                                                                 const std::set<std::string>& skipped) {
  std::vector<std::pair<std::string, content::Matrix>> out;
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  if (!runs) return out;
  for (const auto& run : *runs) {
    if (!skipped.contains(run.text)) out.emplace_back(run.text, then(run.text_matrix, run.ctm));
  }
  return out;
}

// Every run of `before` is drawn again with the same text at the same
// matrix (within 0.01).
void expect_in_place(const std::vector<std::pair<std::string, content::Matrix>>& before,
                     const std::vector<std::pair<std::string, content::Matrix>>& after,
                     const std::string& label) {
  for (const auto& [text, matrix] : before) {
    const auto found = std::find_if(after.begin(), after.end(), [&](const auto& run) {
      if (run.first != text) return false;
      for (std::size_t k = 0; k < 6; ++k) {
        if (std::abs(run.second[k] - matrix[k]) > 0.01) return false;
      }
      return true;
    });
    EXPECT_NE(found, after.end()) << label << ": \"" << text << "\" moved from " << matrix[4] << ", "
                                  << matrix[5];
  }
}

// Three paragraphs of two lines in one text object, each line placed from
// the one before it with `line` ("T*", "TD", "'" or "\"") and each
// paragraph from the one before with a move of 40 points down; the leading
// is set inside the text object. With `bold`, the first line of every
// paragraph holds a bold word, so the paragraph is rewritten run by run.
std::string chained_paragraphs(std::string_view line, bool bold) {
  const auto second_line = [&](std::string_view text) {
    if (line == "T*") return fmt::format("T* ({}) Tj", text);
    if (line == "TD") return fmt::format("0 -14 TD ({}) Tj", text);
    if (line == "'") return fmt::format("({}) '", text);
    return fmt::format("0 0 ({}) \"", text);
  };
  const auto first_line = [&](std::string_view name) {
    return bold ? fmt::format("({} one ) Tj /F3 12 Tf (two) Tj /F2 12 Tf ( three four) Tj", name)
                : fmt::format("({} one two three four) Tj", name);
  };
  std::string content = "BT /F2 12 Tf 14 TL 1 0 0 1 40 340 Tm\n";
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  for (std::size_t p = 0; p < 3; ++p) {
    if (p > 0) content += "0 -40 Td\n";
    content += first_line(names[p]) + "\n" + second_line(fmt::format("{} five six seven", names[p])) + "\n";
  }
  return content + "ET\n0 0 1 rg 300 20 40 30 re f\n";
}

TEST(KeptShows, ParagraphsPlacedFromTheOnesBeforeThemStayWhenOneIsRewritten) {
  for (const std::string_view line : {"T*", "TD", "'", "\""}) {
    for (const bool bold : {false, true}) {
      for (const std::uint64_t edited : {0u, 1u}) {
        const std::string label =
            fmt::format("{} lines, {} paragraph {}", line, bold ? "mixed-style" : "plain", edited + 1);
        cos::Document doc = page_of(chained_paragraphs(line, bold));
        auto blocks = page_paragraphs(doc, 0);
        ASSERT_TRUE(blocks.has_value()) << label;
        ASSERT_EQ(blocks->size(), 3u) << label;
        std::set<std::string> own;
        auto runs = page_text_runs(doc, 0);
        ASSERT_TRUE(runs.has_value()) << label;
        for (const auto index : (*blocks)[edited].lines) own.insert((*runs)[index].text);
        const auto before = placed_runs(doc, own);

        // The paragraph's own text less its last word.
        std::string text = (*blocks)[edited].text;
        text.erase(text.rfind(' '));
        auto rewritten = text::rewrite::rewrite_paragraphs(doc, 0, std::move(*runs), edited, text, {});
        ASSERT_TRUE(rewritten.has_value()) << label << ": " << rewritten.error().text();
        expect_in_place(before, placed_runs(doc, {}), label);
      }
    }
  }
}

TEST(KeptShows, TextAfterAnEditedLineOnItsBaselineStays) {
  // A contents line: the title, then (without a new line) its dot leaders
  // and the page number far to the right, each a line of its own.
  const struct {
    const char* label;
    const char* after;
  } cases[] = {
      {"leaders after a kerned gap", "[-6000] TJ (. . . . . . . . 5) Tj"},
      {"leaders in another font, their gap in their own show",
       "/F3 12 Tf [-4000 (. . . . . . . . 5)] TJ /F2 12 Tf"},
  };
  for (const auto& c : cases) {
    cos::Document doc = page_of(fmt::format(
        "BT /F2 12 Tf 14 TL 1 0 0 1 40 300 Tm (Chapter one begins) Tj {}\nT* (Chapter two) Tj ET", c.after));
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs.has_value()) << c.label;
    ASSERT_EQ(runs->front().text, "Chapter one begins") << c.label;
    const auto before = placed_runs(doc, {"Chapter one begins"});
    ASSERT_EQ(before.size(), 2u) << c.label;
    auto edited = edit_line(doc, 0, 0, "Chapter one");
    ASSERT_TRUE(edited.has_value()) << c.label << ": " << edited.error().text();
    expect_in_place(before, placed_runs(doc, {}), c.label);
  }
}

TEST(KeptShows, LeadInsPlaceKeptShowsAndSetTheLineAgain) {
  // BT; 40 700 Tm; (a) Tj gone; (b) Tj kept; 0 -14 Td; (c) ' gone; (d) Tj kept; ET.
  const auto parsed = content::parse(
      cos::as_bytes(std::string_view("BT 1 0 0 1 40 700 Tm (a) Tj (b) Tj 0 -14 Td (c) ' (d) Tj ET")));
  const auto& ops = parsed.operations;
  ASSERT_EQ(ops.size(), 8u);
  text::ShowPlaces places;
  places[3] = {{1, 0, 0, 1, 47, 700}, {1, 0, 0, 1, 40, 700}};
  places[6] = {{1, 0, 0, 1, 46, 672}, {1, 0, 0, 1, 40, 672}};
  auto lead_ins = text::kept_show_lead_ins(ops, {2, 5}, places, std::nullopt);
  const auto lead_in_text = [&](std::uint64_t index) {
    std::string out;
    for (const auto& op : written(lead_ins[index])) out += op + " ";
    return out;
  };
  EXPECT_EQ(lead_in_text(3), "1 0 0 1 47 700 Tm ");
  // The line move from the line the kept show was placed away from.
  EXPECT_EQ(lead_in_text(4), "1 0 0 1 40 700 Tm ");
  // The quote's own move, as it leaves.
  EXPECT_EQ(lead_in_text(5), "T* ");
  EXPECT_EQ(lead_in_text(6), "1 0 0 1 46 672 Tm ");
  EXPECT_EQ(lead_ins.count(7), 0u);

  // Where the new text closes and reopens the text object at (a), (b) is
  // still placed, but no quote lead-in is written at the reopening.
  auto reopened = text::kept_show_lead_ins(ops, {2}, places, 2);
  EXPECT_EQ(reopened.count(2), 0u);
  EXPECT_EQ(reopened.count(3), 1u);
}

}  // namespace
}  // namespace vexa::edit::kept_shows_tests
