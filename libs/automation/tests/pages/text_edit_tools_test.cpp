// The text editing tools through the dispatcher: line and paragraph edits,
// draft measurement, loading a font file and superscript or subscript.
#include "automation/pages/text_edit_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

#include "automation/dispatcher.hpp"
#include "edit_test_support.hpp"
#include "fonts/builtin_faces.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page (612 × 792) with a heading and a paragraph of three lines, both in
// standard fonts.
std::string paragraph_pdf() {
  // Both font dictionaries reach the page's /Resources through the {} in the page object below.
  // The names F1 and F2 have to match the Tf operators in the content, or the text would be drawn
  // with no known font.
  const std::string fonts =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>";
  const std::string content =
      "BT /F2 18 Tf 72 720 Td (ANNUAL REPORT H2O) Tj ET "
      "BT /F1 10 Tf 72 680 Td 12 TL (The left column starts here and) Tj "
      "(runs over three short lines of) ' (text before it ends.) ' ET";
  // An object's place in this list is its number in the references: catalog 1, page tree 2, page
  // 3, content 4. An object inserted before the end shifts the later ones, and their references
  // have to follow.
  return testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       fmt::format(
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents 4 0 R >>",
           fonts),
       testing::stream(content)},
      "/Root 1 0 R ");
}

// One page whose only font, a subset without the letters f and l, has a
// ToUnicode map that gives presentation ligatures (A: fi, C: fl) and
// noncharacters (B: U+FFFF, D: U+FDD0) besides the other lower-case
// letters and the blank.
std::string ligature_pdf() {
  // The letter ranges stop at 65 and 6B and go on at 67 and 6D, so codes 66 (f) and 6C (l) map to
  // nothing. In this font an f or an l can only be read out of codes 41 and 43, the two ligatures.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def /CMapType 2 def "
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "4 beginbfchar <41> <FB01> <42> <FFFF> <43> <FB02> <44> <FDD0> endbfchar "
      "4 beginbfrange <61> <65> <0061> <67> <6B> <0067> <6D> <7A> <006D> <20> <20> <0020> endbfrange "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  // Codes 32 to 122 have widths, f and l none.
  std::string widths;
  // The loop writes 91 entries, as many as /FirstChar 32 and /LastChar 122 below call for. Change
  // the bounds in both places together, or the widths slide onto the wrong codes.
  for (int code = 32; code <= 122; ++code) widths += code == 'f' || code == 'l' ? "0 " : "500 ";
  return testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R >>",
       testing::stream("BT /F1 12 Tf 72 700 Td (Aan Cow Bxy Dz) Tj ET"),
       fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /Encoding /WinAnsiEncoding "
                   "/FirstChar 32 /LastChar 122 /Widths [{}] /ToUnicode 6 0 R /FontDescriptor << /Type "
                   "/FontDescriptor /FontName /ABCDEF+CMR10 /Flags 4 >> >>",
                   widths),
       testing::stream(cmap)},
      "/Root 1 0 R ");
}

// A paragraph of three lines and, drawn over its box, a large red digit
// that is a paragraph of its own.
std::string overlapped_pdf() {
  const std::string fonts =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >>";
  // The body's baselines are 700, 688 and 676. The digit stands on the last of them at x = 230
  // and, at 40 points, rises across all three lines, so its box lies inside the width of the
  // paragraph. It is drawn in Times-Roman, which lets a test tell the two paragraphs apart by
  // font.
  const std::string content =
      "BT /F1 10 Tf 72 700 Td 12 TL (The first paragraph runs over three lines of) Tj "
      "(text that fill the width of the column before) ' (it ends here.) ' ET "
      "BT /F2 40 Tf 1 0 0 rg 230 676 Td (7) Tj ET";
  return testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       fmt::format(
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents 4 0 R >>",
           fonts),
       testing::stream(content)},
      "/Root 1 0 R ");
}

// Gives each test a session with paragraph.pdf open. Tests that need another page open a second
// document and keep its id in a local variable, while paragraphs() and undo_depth() go on speaking
// of the first one.
class TextEditToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("paragraph.pdf", paragraph_pdf());
  }

  // This is more than a read: the session remembers the listing, and paragraph numbers refer to
  // it. That is why several tests call it and drop the result before they use a paragraph number.
  json paragraphs() {
    return call_json(session, "text_paragraphs", {{"doc", id}, {"page", 1}}).at("paragraphs");
  }
  std::string undo_label() {
    const json state = call_json(session, "doc_list", json::object()).at("documents")[0];
    return state.at("undo").is_string() ? state.at("undo").get<std::string>() : "";
  }
  // Reads the stack straight from the session instead of through a tool. A depth of 0 after a run
  // of refused calls shows that none of them left an undo step. The document has to be open, as
  // the result of find is used unchecked.
  std::size_t undo_depth() { return session.find(id)->undo_stack.size(); }

  std::uint64_t id = 0;
};

TEST_F(TextEditToolsTest, RefusesBadArgumentsBeforeChangingAnything) {
  paragraphs();
  // Each case holds the arguments that differ and the whole message expected. Lines count from 1,
  // so 0 and 5 are the nearest numbers outside the page's 1 to 4, and paragraph 3 is the first one
  // past the page's 2.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"line", 0}, {"text", "x"}}, "line 0 is out of range: page 1 has 4 lines"},
      {{{"line", 5}, {"text", "x"}}, "line 5 is out of range: page 1 has 4 lines"},
      {{{"line", 1}}, "missing argument text"},
      {{{"text", "x"}},
       "text_edit needs line (a line of text_lines) or paragraph (a paragraph of text_paragraphs)"},
      {{{"paragraph", 3}, {"text", "x"}}, "paragraph 3 is out of range: page 1 has 2 paragraphs"},
      {{{"paragraph", 1}, {"font", "Times"}}, "unknown font Times (helvetica, times, courier)"},
      {{{"paragraph", 1}, {"color", "teal"}}, "teal is not a colour (use #RRGGBB or a name)"},
      {{{"paragraph", 1}, {"align", "middle"}}, "unknown align middle"},
      {{{"paragraph", 1}, {"ranges", json::object()}},
       "ranges must be an array of at most 1024 style objects"},
      {{{"paragraph", 1}, {"size", "12"}}, "size must be a number"},
      // A move must be finite, or the new text would be placed nowhere.
      {{{"paragraph", 1}, {"dx", std::numeric_limits<double>::infinity()}}, "dx must be a number"},
  };
  for (const auto& [extra, expected] : cases) {
    // The case is const, so the shared arguments go into a copy; the untouched case is then dumped
    // to name the row that failed.
    json arguments = extra;
    arguments["doc"] = id;
    arguments["page"] = 1;
    EXPECT_EQ(call_error(session, "text_edit", arguments), expected) << extra.dump();
  }
  // One check after the loop covers all the cases, since a step left by any of them would still be
  // on the stack.
  EXPECT_EQ(undo_depth(), 0u);
}

TEST_F(TextEditToolsTest, RefusesNumbersTheRewriteCannotDraw) {
  paragraphs();
  // A finite number, so it gets past the check that refuses infinity with "must be a number" and
  // reaches the range check, which answers with the limits.
  const double huge = 1e308;
  // The limits are not all of one kind: size and width exclude their lower end, 0, while the
  // others name two ends that are both allowed. The last two rows put a bad value into a style
  // range over bytes 0 to 4, the word "Some", where the message names the field as ranges[].size
  // or ranges[].scale.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"size", 0}}, "size must be more than 0 and at most 14400 points"},
      {{{"size", -3}}, "size must be more than 0 and at most 14400 points"},
      {{{"size", huge}}, "size must be more than 0 and at most 14400 points"},
      {{{"width", 0}}, "width must be more than 0 and at most 14400 points"},
      {{{"width", huge}}, "width must be more than 0 and at most 14400 points"},
      {{{"dx", huge}}, "dx must be between -14400 and 14400 points"},
      {{{"dy", -huge}}, "dy must be between -14400 and 14400 points"},
      {{{"line_spacing", 0}}, "line_spacing must be between 0.5 and 5 times the font size"},
      {{{"line_spacing", 100}}, "line_spacing must be between 0.5 and 5 times the font size"},
      {{{"char_spacing", 1e6}}, "char_spacing must be between -500 and 500 points"},
      {{{"scale", 0}}, "scale must be between 10 and 1000 percent"},
      {{{"scale", huge}}, "scale must be between 10 and 1000 percent"},
      {{{"text", "Some text"}, {"ranges", {{{"range", {0, 4}}, {"size", 0}}}}},
       "ranges[].size must be more than 0 and at most 14400 points"},
      {{{"text", "Some text"}, {"ranges", {{{"range", {0, 4}}, {"scale", huge}}}}},
       "ranges[].scale must be between 10 and 1000 percent"},
  };
  for (const auto& [extra, expected] : cases) {
    json arguments = extra;
    arguments["doc"] = id;
    arguments["page"] = 1;
    arguments["paragraph"] = 2;
    EXPECT_EQ(call_error(session, "text_edit", arguments), expected) << extra.dump();
  }
  // The draft measure takes the same limits.
  EXPECT_EQ(
      call_error(session, "text_edit_layout", {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"size", 0}}),
      "size must be more than 0 and at most 14400 points");
  // Covers the refused layout call as well as the refused edits. It has to stand before the next
  // call, which succeeds.
  EXPECT_EQ(undo_depth(), 0u);
  // The limits themselves are drawn.
  const json answer = call_json(
      session, "text_edit",
      {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"line_spacing", 5}, {"scale", 10}, {"dx", -14400}});
  // The values sent are the top of line_spacing (5), the bottom of scale (10) and the bottom of dx
  // (-14400), so a comparison that left out any of these ends would fail here. The text lands far
  // left of a page 612 points wide, and only the kind of answer is checked.
  EXPECT_TRUE(answer.is_object());
}

// A line edit keeps the line's text state; formatting is a paragraph's.
TEST_F(TextEditToolsTest, RefusesFormattingOnALine) {
  // Every object holds exactly one key, because the expected message is built from
  // extra.begin().key(). The line number and the text added below are valid, which leaves the
  // formatting key as the one reason to refuse.
  for (const json& extra : {json{{"font", "times"}}, json{{"bold", true}}, json{{"size", 12}},
                            json{{"color", "#ff0000"}}, json{{"dx", 5}}}) {
    json arguments = extra;
    arguments["doc"] = id;
    arguments["page"] = 1;
    arguments["line"] = 2;
    arguments["text"] = "A new line";
    EXPECT_EQ(
        call_error(session, "text_edit", arguments),
        fmt::format("{} applies to a paragraph edit only (paragraph, from text_paragraphs): a line edit "
                    "keeps the line's own font, size and colour",
                    extra.begin().key()));
  }
  EXPECT_EQ(undo_depth(), 0u);
}

TEST_F(TextEditToolsTest, AnswersTheRewrittenParagraphWhereverItIsListed) {
  const std::uint64_t overlapped = open("overlapped.pdf", overlapped_pdf());
  const struct {
    json extra;
    std::string text;
  } cases[] = {
      // Shorter text covers less of the old box than the digit over it.
      {{{"text", "X"}}, "X"},
      {{{"text", "Short"}, {"dy", -300}}, "Short"},
      {{{"text", "Wider text set at another size"}, {"size", 14}}, "Wider text set at another size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    // Listing again in each round renews the paragraph numbers after the undo of the round before.
    // The count of 2 also shows that the page is back to the body and the digit.
    ASSERT_EQ(call_json(session, "text_paragraphs", {{"doc", overlapped}, {"page", 1}}).at("count"), 2);
    json arguments = c.extra;
    arguments["doc"] = overlapped;
    arguments["page"] = 1;
    arguments["paragraph"] = 1;
    const json answer = call_json(session, "text_edit", arguments);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("paragraph").at("text"), c.text);
    // The digit is set in Times-Roman, so Helvetica proves that the answer describes the rewritten
    // paragraph and not the one lying over it, even where the digit covers more of the old box.
    EXPECT_EQ(answer.at("paragraph").at("font"), "Helvetica");
    EXPECT_FALSE(answer.contains("stale_paragraphs"));
    // Takes the edit back so that the next case starts from the same page; without it, paragraph 1
    // would already hold this round's text.
    call_json(session, "edit_undo", {{"doc", overlapped}});
  }
}

TEST_F(TextEditToolsTest, AnswersLigaturesSpelledOutAndTakesEitherFormBack) {
  const std::uint64_t ligatures = open("ligatures.pdf", ligature_pdf());
  // The page draws "Aan Cow Bxy Dz". A reads as fi and C as fl, each spelled out in two letters,
  // while the noncharacters behind B and D are dropped: "fian", "flow", "xy", "z".
  const std::string listed = "fian flow xy z";
  const json lines = call_json(session, "text_lines", {{"doc", ligatures}, {"page", 1}});
  ASSERT_EQ(lines.at("count"), 1);
  EXPECT_EQ(lines.at("lines")[0].at("text"), listed);
  const json paragraph =
      call_json(session, "text_paragraphs", {{"doc", ligatures}, {"page", 1}}).at("paragraphs")[0];
  EXPECT_EQ(paragraph.at("text"), listed);
  EXPECT_EQ(paragraph.at("editor_text"), listed);
  // text_script counts its range in the editor_text as listed.
  EXPECT_EQ(
      call_error(
          session, "text_script",
          {{"doc", ligatures}, {"page", 1}, {"paragraph", 1}, {"script", "subscript"}, {"range", {0, 15}}}),
      "range must be [start, end]: UTF-8 byte offsets of the paragraph's editor_text (from text_paragraphs) "
      "with start < end <= 14, on character boundaries");

  // The line's own font draws the letters fi and fl only as ligatures.
  const struct {
    std::string text;
    std::string now;
    // Empty where the font is not checked, as in the case whose text needs a fallback face.
    std::string font;
  } cases[] = {
      {listed, listed, "ABCDEF+CMR10"},
      // The ligatures themselves, as an earlier listing gave them.
      {"\uFB01an \uFB02ow", "fian flow", "ABCDEF+CMR10"},
      // With a letter only a fallback face draws, the ligature is spelled out.
      {"\uFB01an \u0105", "fian \u0105", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const json answer =
        call_json(session, "text_edit", {{"doc", ligatures}, {"page", 1}, {"line", 1}, {"text", c.text}});
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("line").at("text"), c.now);
    if (!c.font.empty()) {
      EXPECT_EQ(answer.at("line").at("font"), c.font);
    }
    // The answer alone could repeat the text it was given; a new listing reads what the page holds
    // after the edit.
    EXPECT_EQ(call_json(session, "text_lines", {{"doc", ligatures}, {"page", 1}}).at("lines")[0].at("text"),
              c.now);
    call_json(session, "edit_undo", {{"doc", ligatures}});
  }
}

TEST_F(TextEditToolsTest, EditsALineAndAnswersIt) {
  const json answer =
      call_json(session, "text_edit", {{"doc", id}, {"page", 1}, {"line", 2}, {"text", "A new first line"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("line").at("text"), "A new first line");
  EXPECT_EQ(answer.at("undo"), "Edit text");
  const json lines = call_json(session, "text_lines", {{"doc", id}, {"page", 1}});
  EXPECT_EQ(lines.at("lines")[1].at("text"), "A new first line");
}

TEST_F(TextEditToolsTest, RewritesAParagraphAndNamesStaleNumbers) {
  // Kept as the state before the edit: the heading is compared with it after the edit and the body
  // after the undo.
  const json listed = paragraphs();
  ASSERT_EQ(listed.size(), 2u);
  const json answer =
      call_json(session, "text_edit",
                {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"text", "Short replacement text."}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("undo"), "Edit text");
  EXPECT_EQ(answer.at("paragraph").at("text"), "Short replacement text.");
  // The page still has two paragraphs in the same order, so the numbers listed earlier hold and
  // the answer names none as stale.
  EXPECT_FALSE(answer.contains("stale_paragraphs"));
  const json now = paragraphs();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].at("text"), "Short replacement text.");
  EXPECT_EQ(now[0].at("text"), listed[0].at("text"));

  // Undo gives the old paragraph back.
  call_json(session, "edit_undo", {{"doc", id}});
  EXPECT_EQ(paragraphs()[1].at("text"), listed[1].at("text"));
}

TEST_F(TextEditToolsTest, FormatsAParagraphWithoutNewText) {
  paragraphs();
  const json answer = call_json(session, "text_edit",
                                {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"size", 12}, {"dy", -100}});
  ASSERT_TRUE(answer.is_object());
  const json lines = call_json(session, "text_lines", {{"doc", id}, {"page", 1}});
  // Starts as false so that the test also fails if no line with this beginning is found.
  bool moved = false;
  for (const json& line : lines.at("lines")) {
    // Tool coordinates grow downwards: the paragraph went 100 points down.
    if (line.at("text").get<std::string>().starts_with("The left column")) {
      // The first baseline stood at 792 - 680 = 112 points from the top, so the line's top edge
      // was above that. A dy of -100 puts the baseline near 212 and the top edge near 200; 190
      // lies between the two positions. Only the start of the line is compared, as larger type may
      // break the lines elsewhere.
      moved = line.at("rect")[1].get<double>() > 190 && line.at("size") == 12.0;
    }
  }
  EXPECT_TRUE(moved) << lines.dump();
}

TEST_F(TextEditToolsTest, MeasuresADraftWithoutChangingTheDocument) {
  paragraphs();
  const json same = call_json(session, "text_edit_layout", {{"doc", id}, {"page", 1}, {"paragraph", 2}});
  ASSERT_TRUE(same.is_object());
  // With neither text nor formatting given, the draft is the paragraph as it stands, and the two
  // boxes have to agree exactly.
  EXPECT_EQ(same.at("draft_rect"), same.at("source_rect"));
  EXPECT_EQ(same.at("overflow"), false);
  EXPECT_EQ(same.at("page"), 1);
  EXPECT_EQ(same.at("paragraph"), 2);
  EXPECT_TRUE(same.at("embedded_fonts").is_array());

  std::string longer;
  // 30 times 16 characters make 480, against the 83 of the paragraph with its lines joined, which
  // cannot fit into a box of three lines.
  for (int i = 0; i < 30; ++i) longer += "many more words ";
  const json grown =
      call_json(session, "text_edit_layout", {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"text", longer}});
  ASSERT_TRUE(grown.is_object());
  EXPECT_EQ(grown.at("overflow"), true);
  // Tool coordinates: the draft reaches further down the page.
  EXPECT_GT(grown.at("draft_rect")[3].get<double>(), grown.at("source_rect")[3].get<double>());
  EXPECT_EQ(undo_depth(), 0u);
  EXPECT_EQ(call_error(session, "text_edit_layout", {{"doc", id}, {"page", 1}, {"paragraph", 7}}),
            "paragraph 7 is out of range: page 1 has 2 paragraphs");
}

TEST_F(TextEditToolsTest, LoadsAFontFileOfAtMost16MiB) {
  // One byte over the limit, so together with the file of exactly 16 MiB below it pins the
  // comparison from both sides.
  folder.write("big.ttf", std::string(16 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(call_error(session, "text_font_import", {{"doc", id}, {"page", 1}, {"path", "big.ttf"}}),
            "font input exceeds 16 MiB");
  // Exactly 16 MiB is read; it is the engine that finds it is no font.
  folder.write("limit.ttf", std::string(16 * 1024 * 1024, 'x'));
  // Only the size message is ruled out. The wording of the engine's own refusal is left open.
  EXPECT_NE(call_error(session, "text_font_import", {{"doc", id}, {"page", 1}, {"path", "limit.ttf"}}),
            "font input exceeds 16 MiB");
  EXPECT_EQ(undo_depth(), 0u);

  const std::optional<fonts::BuiltinFace> face = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(face);
  // The face built into the program serves as a real font file, so the test does not depend on
  // fonts installed on the machine.
  folder.write("inter.ttf", std::string(face->program.begin(), face->program.end()));
  const json answer =
      call_json(session, "text_font_import", {{"doc", id}, {"page", 1}, {"path", "inter.ttf"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("undo"), "Load document font");
  ASSERT_TRUE(answer.contains("resource"));
  // SVFull is the prefix that text::fonts_json reports as full_face, so a loaded font shows up as
  // such in the page's font list.
  EXPECT_TRUE(answer.at("resource").get<std::string>().starts_with("SVFull")) << answer.dump();
  EXPECT_NE(answer.at("font").get<std::string>().find("Inter"), std::string::npos) << answer.dump();
}

TEST_F(TextEditToolsTest, TurnsParagraphTextToSuperscriptOrSubscript) {
  paragraphs();
  // Script names are matched by case. "ANNUAL REPORT H2O" has 17 bytes: the range 0 to 6 is the
  // word ANNUAL, 2 to 2 is empty, and 18 ends one byte past the text.
  const std::vector<std::pair<json, std::string>> refusals = {
      {{{"script", "Superscript"}, {"paragraph", 1}}, "unknown script Superscript (superscript, subscript)"},
      // Capital letters have no subscript forms.
      {{{"script", "subscript"}, {"paragraph", 1}, {"range", {0, 6}}},
       "nothing to change: no character of the text has a subscript form"},
      {{{"script", "subscript"}, {"paragraph", 1}, {"range", {2, 2}}},
       "range must be [start, end]: UTF-8 byte offsets of the paragraph's editor_text (from text_paragraphs) "
       "with "
       "start < end <= 17, on character boundaries"},
      {{{"script", "subscript"}, {"paragraph", 1}, {"range", {0, 18}}},
       "range must be [start, end]: UTF-8 byte offsets of the paragraph's editor_text (from text_paragraphs) "
       "with "
       "start < end <= 17, on character boundaries"},
  };
  for (const auto& [extra, expected] : refusals) {
    json arguments = extra;
    arguments["doc"] = id;
    arguments["page"] = 1;
    EXPECT_EQ(call_error(session, "text_script", arguments), expected) << extra.dump();
  }
  EXPECT_EQ(undo_depth(), 0u);

  // "ANNUAL REPORT H2O": the 2 at byte 15 becomes a subscript two.
  const json answer =
      call_json(session, "text_script",
                {{"doc", id}, {"page", 1}, {"paragraph", 1}, {"script", "subscript"}, {"range", {15, 16}}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("script"), "subscript");
  EXPECT_EQ(answer.at("undo"), "Edit text");
  // Exactly one step: the refusals before added none, and the change of script is a single edit to
  // undo.
  EXPECT_EQ(undo_depth(), 1u);
  // The subscript two takes three bytes in UTF-8 where the digit took one, so the text grows from
  // 17 to 19 bytes. Offsets behind it that were worked out before the edit no longer fit.
  EXPECT_EQ(paragraphs()[0].at("text"), "ANNUAL REPORT H\u2082O");
}

}  // namespace
}  // namespace vexa::automation

namespace vexa::automation {
namespace {

// A paragraph edit whose new text needs more room than the paragraph's box
// says so in the answer's warnings; the next edit, which fits, says
// nothing of it.
TEST_F(TextEditToolsTest, WarnsWhenTheNewTextNeedsMoreRoomThanItsBox) {
  // Checks the count and at the same time lists the page, which the paragraph number in the edits
  // below refers to.
  ASSERT_EQ(call_json(session, "text_paragraphs", {{"doc", id}, {"page", 1}}).at("count"), 2);
  const std::string longer =
      "The left column starts here and runs over three short lines of text before it ends, and now it goes on "
      "for a good many more words than its box has room for.";
  const json grown = call_json(session, "text_edit", {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"text", longer}});
  ASSERT_TRUE(grown.contains("warnings")) << grown.dump();
  bool said = false;
  for (const json& warning : grown.at("warnings")) {
    const std::string text = warning.get<std::string>();
    // Only the two ends of the message are compared, because the part between them tells how far
    // the text reaches and depends on the layout.
    said = said || (text.starts_with("the new text of paragraph 2 needs more room than its box (it reaches") &&
                    text.ends_with("the page's other text was not moved"));
  }
  EXPECT_TRUE(said) << grown.dump();
  // Uses number 2 again without a new listing: the first edit made the paragraph longer but left
  // its number valid.
  const json fits =
      call_json(session, "text_edit", {{"doc", id}, {"page", 1}, {"paragraph", 2}, {"text", "Short text."}});
  EXPECT_FALSE(fits.contains("warnings")) << fits.dump();
}

}  // namespace
}  // namespace vexa::automation
