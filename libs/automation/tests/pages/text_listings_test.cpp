// The text listings through the dispatcher: runs, paragraphs (and the
// paragraph numbers they make valid), page fonts and font files on disk.
#include "automation/pages/text_listings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "automation/dispatcher.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "edit_test_support.hpp"
#include "fonts/builtin_faces.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Page 1 (612 × 792): a heading across the top and two columns of three
// lines each. Page 2: one line, on a page rotated by 90 degrees.
std::string columns_pdf(bool heading = true) {
  const std::string fonts =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>";
  // The flag drops the heading and leaves the rest of the content byte for byte the same, so that
  // a page with its heading hidden can be compared with one that never had it. Both columns use
  // the baselines 680, 668 and 656 and differ only in x, 72 against 330; the left one is drawn
  // first and so gets the lower line numbers.
  const std::string first = std::string(heading ? "BT /F2 18 Tf 72 720 Td (Annual Report) Tj ET " : "") +
                            "BT /F1 10 Tf 72 680 Td 12 TL (The left column starts here and) Tj "
                            "(runs over three short lines of) ' (text before it ends.) ' ET "
                            "BT /F1 10 Tf 330 680 Td 12 TL (The right column has its) Tj "
                            "(own paragraph of text set) ' (beside the left one.) ' ET";
  // 11.996 lies within half a hundredth of 12, so it shows whether the listing rounds its sizes.
  const std::string second = "BT /F1 11.996 Tf 100 100 Td (Turned) Tj ET";
  // The list order gives the object numbers: page 1 is object 3 with content 4, page 2 is object 5
  // with content 6. Both pages share the same font resources.
  return testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
       fmt::format(
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents 4 0 R >>",
           fonts),
       testing::stream(first),
       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources << {} >> "
                   "/Contents 6 0 R >>",
                   fonts),
       testing::stream(second)},
      "/Root 1 0 R ");
}

// Opens columns.pdf anew for each test, so tests may change the session's listings, its root or
// its file access without disturbing one another.
class TextListingsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("columns.pdf", columns_pdf());
  }

  std::uint64_t id = 0;
};

TEST_F(TextListingsTest, ListsRunsWithTheirBoxes) {
  const json lines = call_json(session, "text_lines", {{"doc", id}, {"page", 1}});
  ASSERT_EQ(lines.at("count"), 7);
  ASSERT_EQ(lines.at("lines").size(), 7u);
  EXPECT_EQ(lines.at("page"), 1);
  const json& heading = lines.at("lines")[0];
  EXPECT_EQ(heading.at("line"), 1);
  EXPECT_EQ(heading.at("text"), "Annual Report");
  EXPECT_EQ(heading.at("font"), "Helvetica-Bold");
  EXPECT_EQ(heading.at("size"), 18.0);
  EXPECT_EQ(heading.at("rect")[0], 72.0);
  EXPECT_EQ(lines.at("lines")[6].at("text"), "beside the left one.");

  // Sizes are rounded to hundredths; boxes follow the page's rotation.
  const json turned = call_json(session, "text_lines", {{"doc", id}, {"page", 2}});
  EXPECT_EQ(turned.at("count"), 1);
  EXPECT_EQ(turned.at("lines")[0].at("size"), 12.0);
  EXPECT_EQ(turned.at("lines")[0].at("text"), "Turned");
  const json rect = turned.at("lines")[0].at("rect");
  // On a page turned by 90 degrees, y = 100 in the page's own space is 100
  // points from the displayed page's left edge.
  EXPECT_LT(rect[0].get<double>(), 100.0);
  EXPECT_GT(rect[2].get<double>(), 100.0);
  // The text starts at x = 100 in the page's own space, and that distance is counted from the
  // displayed page's top edge after the turn.
  EXPECT_EQ(rect[1], 100.0);
}

TEST_F(TextListingsTest, ListsParagraphsWithTheirRuns) {
  const json answer = call_json(session, "text_paragraphs", {{"doc", id}, {"page", 1}});
  EXPECT_EQ(answer.at("count"), 3);
  EXPECT_EQ(answer.at("page"), 1);
  const json& paragraphs = answer.at("paragraphs");
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0].at("paragraph"), 1);
  EXPECT_EQ(paragraphs[0].at("text"), "Annual Report");
  EXPECT_EQ(paragraphs[0].at("lines"), json::array({1}));
  // text joins the lines with blanks, while editor_text below keeps a line feed at each break.
  // Both are 83 bytes long here, but offsets for text_script are counted in editor_text.
  EXPECT_EQ(paragraphs[1].at("text"),
            "The left column starts here and runs over three short lines of text before it ends.");
  EXPECT_EQ(paragraphs[1].at("editor_text"),
            "The left column starts here and\nruns over three short lines of\ntext before it ends.");
  EXPECT_EQ(paragraphs[1].at("lines"), json::array({2, 3, 4}));
  // lines is the flat list of line numbers; rows groups the same numbers by the row they stand on.
  // Each row holds one run here, so every group has one entry.
  EXPECT_EQ(paragraphs[1].at("rows"), json::parse("[[2], [3], [4]]"));
  EXPECT_EQ(paragraphs[2].at("lines"), json::array({5, 6, 7}));
  EXPECT_EQ(paragraphs[2].at("font"), "Helvetica");
  EXPECT_EQ(paragraphs[2].at("size"), 10.0);
  EXPECT_EQ(paragraphs[2].at("rect")[0], 330.0);

  // The listing is remembered under the 0-based page.
  const auto& listed = session.paragraph_listings.at({id, 0});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].text, "Annual Report");

  // Closing the document forgets its listings, and that it lost any.
  session.dropped_listings.insert(id);
  // The reference listed points into the map entry that this call removes, so it must not be used
  // from here on.
  call_json(session, "doc_close", {{"doc", id}});
  EXPECT_FALSE(session.paragraph_listings.contains({id, 0}));
  EXPECT_FALSE(session.dropped_listings.contains(id));
}

TEST_F(TextListingsTest, RendersThePageWithoutAListedParagraph) {
  // Goes to the dispatcher directly because the answer is an image and not JSON. The variant
  // carries either the picture or the error's text, so one helper serves the successful and the
  // refused calls alike.
  auto render = [&](json args) -> std::variant<PngImage, std::string> {
    auto output = dispatch::call_tool(session, "page_render", std::move(args));
    if (!output) return output.error().fmt();
    return std::get<PngImage>(output->items.at(0));
  };
  // The reference picture: the same page drawn without its heading.
  const std::uint64_t plain = open("plain.pdf", columns_pdf(false));
  // 36 dpi is half of 72, so a page of 612 × 792 points becomes about 306 × 396 pixels. All
  // pictures that are compared need the same value.
  const auto without_heading = render({{"doc", plain}, {"page", 1}, {"dpi", 36}});
  const auto full = render({{"doc", id}, {"page", 1}, {"dpi", 36}});

  // Never listed: the number counts in the page's current paragraphs.
  const auto hidden = render({{"doc", id}, {"page", 1}, {"dpi", 36}, {"hide_text_block", 1}});
  // The message is only evaluated when the check fails, and then the variant does hold a string.
  // Evaluated on success, std::get would throw.
  ASSERT_TRUE(std::holds_alternative<PngImage>(hidden)) << std::get<std::string>(hidden);
  // The three comparisons belong together: something was hidden, it was exactly the heading and
  // nothing else, and the document itself was not changed, since a plain render afterwards gives
  // the first picture again.
  EXPECT_NE(std::get<PngImage>(hidden), std::get<PngImage>(full));
  EXPECT_EQ(std::get<PngImage>(hidden), std::get<PngImage>(without_heading));
  EXPECT_EQ(std::get<PngImage>(full), std::get<PngImage>(render({{"doc", id}, {"page", 1}, {"dpi", 36}})));

  EXPECT_EQ(std::get<std::string>(render({{"doc", id}, {"page", 1}, {"hide_text_block", 4}})),
            "paragraph 4 is out of range: page 1 has 3 paragraphs");
  // Listed, and then the heading no longer stands where it was listed.
  call_json(session, "text_paragraphs", {{"doc", id}, {"page", 1}});
  // Moves the remembered box by one point instead of editing the page. The page's heading then no
  // longer matches what was listed, which is the state an edit behind the listing's back would
  // leave.
  session.paragraph_listings.at({id, 0})[0].rect[1] += 1;
  EXPECT_EQ(
      std::get<std::string>(render({{"doc", id}, {"page", 1}, {"hide_text_block", 1}})),
      "paragraph 1 of page 1 is no longer a paragraph of its own: an edit changed it or how the page is "
      "grouped. List the page again with text_paragraphs");
  // Paragraph 2 was not touched, so a mismatch in one entry of the listing does not block the
  // others.
  EXPECT_TRUE(std::holds_alternative<PngImage>(render({{"doc", id}, {"page", 1}, {"hide_text_block", 2}})));
}

TEST_F(TextListingsTest, TextOutsideTheCropBoxIsNotListed) {
  // The crop box shows the middle line; one line is drawn above it, one left
  // of the media box, and one straddles the crop box's right edge.
  const std::string content =
      "BT /F1 10 Tf 100 700 Td (Above the crop box) Tj ET "
      "BT /F1 10 Tf 100 400 Td (Inside the crop box) Tj ET "
      "BT /F1 10 Tf -300 400 Td (Left of the page) Tj ET "
      "BT /F1 10 Tf 280 380 Td (Across the right edge) Tj ET";
  // The crop box spans x from 50 to 300 and y from 300 to 500. In drawing order, item 1 at y = 700
  // is above it, item 2 at (100, 400) inside, item 3 starts at x = -300, and item 4 starts at x =
  // 280 and runs past 300.
  const std::uint64_t cropped = open(
      "cropped.pdf",
      testing::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [50 300 300 500] "
                             "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                             "/Encoding /WinAnsiEncoding >> >> >> /Contents 4 0 R >>",
                             testing::stream(content)},
                            "/Root 1 0 R "));
  // The shown items keep the numbers text_edit knows them by.
  const json lines = call_json(session, "text_lines", {{"doc", cropped}, {"page", 1}});
  ASSERT_EQ(lines.at("count"), 2);
  EXPECT_EQ(lines.at("lines")[0].at("line"), 2);
  EXPECT_EQ(lines.at("lines")[0].at("text"), "Inside the crop box");
  EXPECT_EQ(lines.at("lines")[1].at("line"), 4);
  const json paragraphs = call_json(session, "text_paragraphs", {{"doc", cropped}, {"page", 1}});
  std::vector<std::string> texts;
  for (const json& paragraph : paragraphs.at("paragraphs")) texts.push_back(paragraph.at("text"));
  // A paragraph that is only partly inside is listed with its whole text, not cut at the crop box.
  EXPECT_EQ(texts, (std::vector<std::string>{"Inside the crop box", "Across the right edge"}));
  EXPECT_EQ(paragraphs.at("count"), 2);
  const json edited =
      call_json(session, "text_edit", {{"doc", cropped}, {"page", 1}, {"line", 2}, {"text", "Still inside"}});
  EXPECT_EQ(edited.at("line").at("text"), "Still inside");
}

// A footnote mark and the stop after it end their line's listing; the
// line edited with that text draws them once, moved with its end.
TEST_F(TextListingsTest, MarksDrawnOntoALineEndItsListing) {
  // The first line is drawn in three pieces: the words, a 1 at 6 points raised by 4, and the stop
  // at 10 points with the rise set back to 0. They share a line on the page but are separate items
  // in the content.
  const std::string content =
      "BT /F1 10 Tf 100 700 Td (I know the statutes) Tj /F1 6 Tf 4 Ts (1) Tj 0 Ts /F1 10 Tf (.) Tj ET "
      "BT /F1 10 Tf 100 680 Td (Another line) Tj ET";
  const std::uint64_t marked = open(
      "marked.pdf",
      testing::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                             "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                             "/Encoding /WinAnsiEncoding >> >> >> /Contents 4 0 R >>",
                             testing::stream(content)},
                            "/Root 1 0 R "));
  json lines = call_json(session, "text_lines", {{"doc", marked}, {"page", 1}});
  ASSERT_EQ(lines.at("count"), 2);
  EXPECT_EQ(lines.at("lines")[0].at("text"), "I know the statutes1.");
  EXPECT_EQ(lines.at("lines")[1].at("line"), 4);
  EXPECT_EQ(lines.at("lines")[1].at("text"), "Another line");
  // The box reaches over the stop: Helvetica's "I know the statutes" is
  // 83.4 points long, the mark and the stop 6.1 more.
  EXPECT_NEAR(lines.at("lines")[0].at("rect")[2].get<double>(), 189.5, 0.2);
  const json edited =
      call_json(session, "text_edit",
                {{"doc", marked}, {"page", 1}, {"line", 1}, {"text", "I know the club's statutes1."}});
  EXPECT_EQ(edited.at("line").at("text"), "I know the club's statutes1.");
  lines = call_json(session, "text_lines", {{"doc", marked}, {"page", 1}});
  ASSERT_EQ(lines.at("count"), 2);
  // The new text already contains "1.", so old pieces left in place would show up as a repeated
  // ending or as lines of their own. The exact text and the count of 2 rule out both.
  EXPECT_EQ(lines.at("lines")[0].at("text"), "I know the club's statutes1.");
}

TEST_F(TextListingsTest, PagesWithoutTextOrModelListNothing) {
  const std::uint64_t blank = open("blank.pdf", test_support::sized_pages({{200, 200}}));
  // A document without an editable model lists nothing, although its page
  // shows text; its page records are those read while it had one.
  (void)session.find(blank)->pages();
  session.find(blank)->object_model.reset();
  // Whole objects are compared, so the empty answers must still carry the count and page keys and
  // nothing more.
  EXPECT_EQ(call_json(session, "text_lines", {{"doc", blank}, {"page", 1}}),
            json::parse(R"({"count": 0, "lines": [], "page": 1})"));
  EXPECT_EQ(call_json(session, "text_paragraphs", {{"doc", blank}, {"page", 1}}),
            json::parse(R"({"count": 0, "paragraphs": [], "page": 1})"));
  EXPECT_EQ(call_json(session, "text_fonts", {{"doc", blank}, {"page", 1}}), json::parse(R"({"fonts": []})"));

  struct Refusal {
    const char* tool;
    json args;
    std::string text;
  };
  // The document has two pages counted from 1, so 0 and 3 are the nearest numbers outside.
  const Refusal refusals[] = {
      {"text_lines", {{"doc", id}, {"page", 3}}, "page 3 is out of range: the document has 2 pages"},
      {"text_paragraphs", {{"doc", id}, {"page", 0}}, "page 0 is out of range: the document has 2 pages"},
      {"text_fonts", {{"doc", 9}, {"page", 1}}, "no open document with id 9 (see doc_list)"},
      {"text_lines", {{"doc", id}}, "text_lines: missing argument page"},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(call_error(session, refusal.tool, refusal.args), refusal.text) << refusal.tool;
  }
}

TEST(TextFontsJson, FlagsTheSystemsOwnResources) {
  // The names test how the prefixes are matched: SVFull and SVApproved count, the same words one
  // letter short do not, and SVApproved followed by more text still does. All share one font name,
  // so the flags can only come from the resource name.
  const std::vector<edit::PageFont> fonts = {
      {"F1", "Lato", {}},         {"SVFull", "Lato", {}},    {"SVFul", "Lato", {}},
      {"SVApproved", "Lato", {}}, {"SVApprove", "Lato", {}}, {"SVApproved3 Lato Bold", "Lato", {}},
  };
  const json rows = text::fonts_json(fonts);
  // Each pair is full_face, then preview_only, in the order of the fonts above.
  const std::pair<bool, bool> flags[] = {{false, false}, {true, false},  {false, false},
                                         {false, true},  {false, false}, {false, true}};
  // An assertion and not an expectation, as the loop below uses the row number as an index into
  // flags and fonts.
  ASSERT_EQ(rows.size(), std::size(flags));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("full_face"), flags[i].first) << fonts[i].resource_name;
    EXPECT_EQ(rows[i].at("preview_only"), flags[i].second) << fonts[i].resource_name;
  }
  EXPECT_EQ(rows[0],
            json::parse(R"({"font": "Lato", "full_face": false, "preview_only": false, "resource": "F1"})"));
}

TEST_F(TextListingsTest, FontFilesInTheGivenFolders) {
  const auto inter = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(inter.has_value());
  folder.write("fonts/Inter.ttf", std::string(inter->program.begin(), inter->program.end()));
  // Its absence from the expected list shows that files which are no fonts are left out without an
  // error.
  folder.write("fonts/readme.txt", "not a font");

  // The folder is given as a relative path, but the answer carries the file's full path under the
  // test folder.
  const json expected =
      json{{"fonts", json::array({json{{"family", "Inter"},
                                       {"font", "Inter"},
                                       {"path", (folder.path() / "fonts/Inter.ttf").string()}}})}};
  EXPECT_EQ(call_json(session, "text_font_files", {{"directories", {"fonts"}}}), expected);
  // Without folders: the session's root.
  EXPECT_EQ(call_json(session, "text_font_files", json::object()), expected);
  // A null counts as no folders given and is not refused as a wrong type.
  EXPECT_EQ(call_json(session, "text_font_files", {{"directories", nullptr}}), expected);

  // One more than the 16 allowed. The entries are all the same folder, so the limit is on the
  // number of entries and not on distinct folders.
  std::vector<std::string> many(17, "fonts");
  struct Refusal {
    json args;
    std::string text;
  };
  // A plain string in place of an array gets the same message as too many paths; an array with a
  // number in it is refused for that entry.
  const Refusal refusals[] = {
      {{{"directories", many}}, "directories must be at most 16 paths"},
      {{{"directories", "fonts"}}, "directories must be at most 16 paths"},
      {{{"directories", json::array({"fonts", 3})}}, "directory must be a path"},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(call_error(session, "text_font_files", refusal.args), refusal.text) << refusal.args.dump();
  }
  // A folder outside the root is refused by the path policy.
  EXPECT_NE(call_error(session, "text_font_files", {{"directories", {"/"}}}), "ok");
}

TEST_F(TextListingsTest, FontFilesUnderTheAutomationRoots) {
  const auto inter = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(inter.has_value());
  folder.write("readable/fonts/Inter.ttf", std::string(inter->program.begin(), inter->program.end()));
  // With the session's root gone, what may be read depends on file_access alone, which is what the
  // rest of the test sets.
  session.root.reset();

  // Without folders the read root is walked; given folders must lie in it.
  auto roots = access::new_authority((folder.path() / "readable").string(), std::nullopt);
  // The first argument is the read root. It is set to the subfolder readable, so the test folder
  // itself lies outside it.
  ASSERT_TRUE(roots.has_value());
  session.file_access = *roots;
  const json found = call_json(session, "text_font_files", json::object());
  ASSERT_EQ(found.at("fonts").size(), 1u);
  EXPECT_EQ(found.at("fonts")[0].at("path"), (folder.path() / "readable/fonts/Inter.ttf").string());
  // The folder given here contains the read root but is not inside it, so it is refused even
  // though the font could be reached through it.
  EXPECT_NE(call_error(session, "text_font_files", {{"directories", {folder.path().string()}}}), "ok");

  roots = access::new_authority(std::nullopt, folder.path().string());
  ASSERT_TRUE(roots.has_value());
  session.file_access = *roots;
  // Only the second root is set this time. It covers the same folder but gives no right to read,
  // so the walk is refused instead of falling back to it.
  EXPECT_EQ(call_error(session, "text_font_files", json::object()),
            "automation filesystem access is not granted: read authority is absent: installed fonts");
}

}  // namespace
}  // namespace vexa::automation
