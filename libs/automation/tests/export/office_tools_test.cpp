/*
 * Drives the doc_export_office tool through a tool session and checks the files it writes, the
 * JSON it answers and the error texts it gives. Each fixture test builds a small PDF in memory
 * from numbered objects, opens it to get a document id, passes that id in the call, and reads the
 * written file back from the fixture's folder where its contents matter. The PDFs are laid out so
 * that one page triggers a behaviour and another does not, which lets the tests pin warnings to
 * page numbers. Warnings are compared word for word, so rewording a message in the tool means
 * changing it here too.
 */
#include "automation/export/office_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "edit_test_support.hpp"
#include "engine/page_progress.hpp"
#include "order_form_fixture.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::read_file;

// GoogleTest constructs a new fixture object for every TEST_F. The tests share the session, the
// folder and open() by inheritance, but not the documents they open, so each one opens its own.
class OfficeToolsTest : public test_support::ToolSessionTest {};

// Three pages labelled i, ii and A-1; page 1 has words in the layer
// "Secret" (a second layer "Notes" is empty).
std::string layered_pdf() {
  // An object's number is its position in this list, counted from 1: the pages are 3 to 5, the
  // font 6, the layers 7 and 8, the content streams 9 to 11. Inserting an object in the middle
  // shifts every later "n 0 R" reference. The label ranges start at page indexes 0 and 2, so the
  // first two pages count i, ii and the third restarts as A-1.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R 8 0 R] /D << /ON [7 0 R 8 0 R] >> >> "
      "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> "
      "/Properties << /oc1 7 0 R >> >> /Contents 9 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
      "/Contents 10 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
      "/Contents 11 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /OCG /Name (Secret) >>",
      "<< /Type /OCG /Name (Notes) >>",
      testing::stream("BT /F1 12 Tf 72 700 Td (Open words) Tj ET /OC /oc1 BDC BT /F1 12 Tf 72 650 Td "
                      "(Layered words) Tj ET EMC"),
      testing::stream("BT /F1 12 Tf 72 700 Td (Second page) Tj ET"),
      testing::stream("BT /F1 12 Tf 72 700 Td (Third page) Tj ET"),
  });
}

// Two cases use the unknown id 99 to fix the order of the checks. With html_mode "simple" on a
// .docx the html_mode text comes back, although the document does not exist either; without
// html_mode the same call reports the missing document. So the extension and mode are judged
// before the id is looked up.
TEST_F(OfficeToolsTest, ArgumentsAreCheckedInOrderBeforeAnythingIsWritten) {
  const std::uint64_t id = open("a.pdf", layered_pdf());
  struct Case {
    json arguments;
    std::string error;
  };
  // The name ".docx" is expected to count as having no extension, just like "out". Layer names
  // match by exact case: "secret" is refused although "Secret" exists, and the message lists the
  // layers in document order, including the empty one. A list mixing a string with a number gets
  // the same text as a value that is no list.
  const std::vector<Case> cases = {
      {{{"doc", id}}, "doc_export_office: missing argument path"},
      {{{"doc", id}, {"path", "out.txt"}},
       "unsupported extension \"txt\" (docx, odt, pptx, html, rtf or md)"},
      {{{"doc", id}, {"path", "out"}}, "unsupported extension \"\" (docx, odt, pptx, html, rtf or md)"},
      {{{"doc", id}, {"path", ".docx"}}, "unsupported extension \"\" (docx, odt, pptx, html, rtf or md)"},
      {{{"doc", 99}, {"path", "out.docx"}, {"html_mode", "simple"}},
       "html_mode is only available for HTML exports (rich or simple)"},
      {{{"doc", id}, {"path", "out.html"}, {"html_mode", "plain"}},
       "html_mode is only available for HTML exports (rich or simple)"},
      {{{"doc", id}, {"path", "out.html"}, {"html_mode", 1}}, "html_mode must be a string"},
      {{{"doc", 99}, {"path", "out.docx"}}, "no open document with id 99 (see doc_list)"},
      {{{"doc", id}, {"path", "out.docx"}, {"images", "yes"}}, "images must be true or false"},
      {{{"doc", id}, {"path", "out.docx"}, {"pages", "7"}}, "ok?"},
      {{{"doc", id}, {"path", "out.docx"}, {"hide_layers", "Secret"}},
       "hide_layers must be an array of layer names"},
      {{{"doc", id}, {"path", "out.docx"}, {"hide_layers", {"Secret", 2}}},
       "hide_layers must be an array of layer names"},
      {{{"doc", id}, {"path", "out.docx"}, {"hide_layers", {"secret"}}},
       "no layer \"secret\" (this document has [\"Secret\", \"Notes\"])"},
  };
  for (const Case& c : cases) {
    // All cases run in one test body, so the trace is what tells which arguments a failed
    // expectation belongs to.
    SCOPED_TRACE(c.arguments.dump());
    const std::string error = call_error(session, "doc_export_office", c.arguments);
    // "ok?" is a marker in the table, not an expected text. call_error gives "ok" when the call
    // succeeds, so this case demands some refusal of page 7 in a three-page document without
    // fixing its wording.
    if (c.error == "ok?") {
      // A page past the end is refused with the page-range reader's text.
      EXPECT_NE(error, "ok");
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  // Several refused calls named out.docx with a good extension and an open document, failing on a
  // later argument. Its absence shows that those failures came before the file was created.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.docx"));
}

TEST_F(OfficeToolsTest, WritesEachFormatAndAnswersWhatItWrote) {
  const std::uint64_t id = open("a.pdf", layered_pdf());
  // A null mode means the argument is left out of the call. The first row passes "rich" with a
  // .docx and expects success, while "simple" with a .docx is refused in the test above, so the
  // two modes are not treated alike outside HTML. "page.HTM" and "out.markdown" show that the
  // extension's case is ignored and that aliases are answered as the plain format names "html" and
  // "md".
  struct Case {
    const char* path;
    json mode;
    const char* format;
    const char* starts;  // the file's first bytes
  } cases[] = {{"out.docx", "rich", "docx", "PK"},     {"out.odt", nullptr, "odt", "PK"},
               {"deck.pptx", nullptr, "pptx", "PK"},   {"page.HTM", "simple", "html", "<!DOCTYPE html>"},
               {"out.rtf", nullptr, "rtf", "{\\rtf1"}, {"out.markdown", nullptr, "md", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    json arguments{{"doc", id}, {"path", c.path}};
    if (!c.mode.is_null()) arguments["html_mode"] = c.mode;
    const json answer = call_json(session, "doc_export_office", arguments);
    const std::string file = read_file(folder.path() / c.path);
    // The whole object is compared, so an extra key such as "warnings" would fail here as well.
    // The call gave a relative name, and the answer must hold the full path inside the folder. The
    // extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(answer, (json{{"bytes", file.size()},
                            {"format", c.format},
                            {"path", (folder.path() / c.path).string()},
                            {"truncated", false},
                            {"truncated_pages", json::array()}}));
    EXPECT_TRUE(file.starts_with(c.starts)) << file.substr(0, 40);
  }
}

TEST_F(OfficeToolsTest, PagesByLabelAndHiddenLayers) {
  const std::uint64_t id = open("a.pdf", layered_pdf());
  call_json(session, "doc_export_office", json{{"doc", id}, {"path", "all.md"}});
  const std::string all = read_file(folder.path() / "all.md");
  EXPECT_NE(all.find("Layered words"), std::string::npos) << all;
  EXPECT_NE(all.find("Third page"), std::string::npos) << all;

  // Labels are accepted where page numbers are, in any order and with a space after the comma.
  // "A-1, ii" picks the third and second pages, so the words of page i must be missing. The order
  // of the two pages in the output is not checked.
  call_json(session, "doc_export_office", json{{"doc", id}, {"path", "some.md"}, {"pages", "A-1, ii"}});
  const std::string some = read_file(folder.path() / "some.md");
  EXPECT_EQ(some.find("Open words"), std::string::npos) << some;
  EXPECT_NE(some.find("Second page"), std::string::npos) << some;
  EXPECT_NE(some.find("Third page"), std::string::npos) << some;

  // The unhidden export above already proved that "Layered words" reaches the Markdown, so its
  // absence here comes from hide_layers. "Open words" sits on the same page outside the layer and
  // has to survive.
  call_json(session, "doc_export_office",
            json{{"doc", id}, {"path", "hidden.md"}, {"hide_layers", {"Secret"}}});
  const std::string hidden = read_file(folder.path() / "hidden.md");
  EXPECT_EQ(hidden.find("Layered words"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("Open words"), std::string::npos) << hidden;
}

// The export reports each page it reads to the sink of the caller's thread,
// counted among the pages it exports.
TEST_F(OfficeToolsTest, ReportsEachExportedPageToTheCallersSink) {
  const std::uint64_t id = open("a.pdf", layered_pdf());
  using Steps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // The total in each step is the size of the selection: "A-1, ii" gives 1 of 2 and 2 of 2 in a
  // three-page document. Null pages leaves the argument out and exports all three.
  const struct {
    json pages;
    Steps steps;
  } cases[] = {
      {nullptr, {{1, 3}, {2, 3}, {3, 3}}},
      {"A-1, ii", {{1, 2}, {2, 2}}},
  };
  for (const auto& c : cases) {
    Steps steps;
    // Both cases write pages.md, so the second call needs overwrite to replace the first one's
    // file.
    json arguments{{"doc", id}, {"path", "pages.md"}, {"overwrite", true}};
    if (!c.pages.is_null()) arguments["pages"] = c.pages;
    // The scope has to exist before the call so that its sink receives the steps. The sink holds a
    // reference to steps, which is declared first and therefore destroyed after the scope.
    const engine::progress::PageScope scope(
        [&steps](const engine::progress::PageStep& step) { steps.emplace_back(step.done, step.total); });
    call_json(session, "doc_export_office", arguments);
    EXPECT_EQ(steps, c.steps) << c.pages;
  }
}

// Two pages; page 2 holds a text box comment that says something, drawn by
// its appearance, and page 1 one that says nothing.
std::string text_box_pdf() {
  // The two boxes are listed in the opposite order to the pages: page 1 refers to object 9, whose
  // contents are blanks, and page 2 to object 8, whose appearance stream is object 10. The wording
  // stands both in /Contents and in that appearance, so an export reading both would say it twice.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 6 0 R /Annots [9 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 7 0 R /Annots [8 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("BT /F1 12 Tf 72 700 Td (First page) Tj ET"),
      testing::stream("BT /F1 12 Tf 72 700 Td (Second page) Tj ET"),
      "<< /Type /Annot /Subtype /FreeText /Rect [72 500 300 530] /Contents (Typed on the form) /DA (/F1 12 "
      "Tf 0 g) "
      "/AP << /N 10 0 R >> >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [72 400 300 430] /Contents (   ) /DA (/F1 12 Tf 0 g) >>",
      testing::stream(
          "BT /F1 12 Tf 2 10 Td (Typed on the form) Tj ET",
          "/Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources << /Font << /F1 5 0 R >> >> "),
  });
}

TEST_F(OfficeToolsTest, ExportsTheTextOfTextBoxCommentsOnceWithoutAWarning) {
  const std::uint64_t id = open("boxes.pdf", text_box_pdf());
  // Counts occurrences instead of testing for presence, because a duplicated text is the failure
  // looked for. The search resumes one character after each hit, and the phrase cannot overlap
  // itself, so no occurrence is counted twice.
  const auto times_said = [&](const std::string& name) {
    const std::string written = read_file(folder.path() / name);
    std::size_t count = 0;
    for (std::size_t at = written.find("Typed on the form"); at != std::string::npos;
         at = written.find("Typed on the form", at + 1))
      ++count;
    return count;
  };
  // Exporting page 1 alone must give 0, as the worded box is on page 2, and the blank box there
  // must not cause a warning either. Turning images off must leave the count at 1, so the words do
  // not depend on pictures being exported.
  struct Case {
    json arguments;
    std::size_t said;  // times the box's words are in the file
  } cases[] = {
      {json{{"path", "all.md"}}, 1},
      {json{{"path", "first.md"}, {"pages", "1"}}, 0},
      {json{{"path", "words.html"}, {"images", false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    json arguments = c.arguments;
    arguments["doc"] = id;
    const json answer = call_json(session, "doc_export_office", arguments);
    EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
    const std::string name = c.arguments["path"];
    EXPECT_EQ(times_said(name), c.said) << read_file(folder.path() / name);
  }
  // Flattened, the comment's text is page text, exported once as well.
  call_json(session, "doc_flatten", json{{"doc", id}, {"fields", false}});
  // Uses the same document id, so it exports the state that doc_flatten left in the open document.
  // A count of 2 would mean that the comment was exported beside its flattened copy.
  const json answer = call_json(session, "doc_export_office", json{{"doc", id}, {"path", "flat.md"}});
  EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
  EXPECT_EQ(times_said("flat.md"), 1u) << read_file(folder.path() / "flat.md");
}

// Two pages of text with `first` and `second` sticky notes on them.
std::string noted_pdf(int first, int second) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
  };
  // Objects 1 to 7 are the catalog, page tree, two pages, font and two content streams, so the
  // notes start at 8. This loop hands out the numbers before the note objects exist; the last loop
  // must append exactly first + second objects in the same order, or the /Annots references point
  // at the wrong ones.
  int next = 8;
  std::string first_annots, second_annots;
  for (int k = 0; k < first + second; ++k)
    (k < first ? first_annots : second_annots) += fmt::format("{} 0 R ", next++);
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 6 0 R /Annots [" +
      first_annots + "] >>");
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 7 0 R /Annots [" +
      second_annots + "] >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(testing::stream("BT /F1 12 Tf 72 700 Td (First page) Tj ET"));
  objects.push_back(testing::stream("BT /F1 12 Tf 72 700 Td (Second page) Tj ET"));
  // The left edge wraps every 500 notes, which keeps each rectangle between x = 20 and x = 539 on
  // the 612-wide page. Notes may therefore cover each other, but "Note 1" onwards stays unique
  // across both pages.
  for (int k = 0; k < first + second; ++k) {
    objects.push_back(
        fmt::format("<< /Type /Annot /Subtype /Text /Rect [{0} 600 {1} 620] /Contents (Note {2}) >>",
                    20 + k % 500, 40 + k % 500, k + 1));
  }
  return testing::make_pdf(objects);
}

TEST_F(OfficeToolsTest, SaysWhichPagesLoseCommentsPastTheWritersLimit) {
  // The cases stand on either side of the limit of 1000, which counts over the whole export and
  // not per page. 600 + 400 fits exactly and nothing is truncated. With 600 + 401, page 1 uses
  // 600, page 2 has room for 400, and one note of page 2 is lost, so the answer lists page 2,
  // counted from 1.
  struct Case {
    int first, second;
    json truncated_pages;
  } cases[] = {{600, 400, json::array()}, {600, 401, json{2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + c.second);
    const std::uint64_t id = open(fmt::format("notes{}.pdf", c.second), noted_pdf(c.first, c.second));
    for (const char* path : {"notes.docx", "notes.odt"}) {
      // Both formats have to keep to the same limit. The output names repeat from case to case,
      // hence overwrite.
      const json answer =
          call_json(session, "doc_export_office",
                    json{{"doc", id}, {"path", path}, {"comments", true}, {"overwrite", true}});
      EXPECT_EQ(answer["truncated_pages"], c.truncated_pages) << path;
      if (c.truncated_pages.empty()) {
        EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
        continue;
      }
      // The warning names comments, not pictures or forms the page keeps.
      ASSERT_EQ(answer["warnings"].size(), 1u) << answer.dump();
      EXPECT_EQ(
          answer["warnings"][0],
          "comments past the first 1000 of one export were left out on page 2: they are missing from the "
          "export");
    }
  }
}

TEST_F(OfficeToolsTest, SaysWhichPagesDrawVectorGraphicsItLeavesOut) {
  // Page 2 draws a chart of eight circles (four curves each) beside its
  // text; page 1 underlines its text with a level rule.
  std::string circles;
  // Circle k has its centre at (90 + 30k, 110) and radius 10: the first spans x = 80 to 100, the
  // last 290 to 310. The trailing space in the format separates one circle's operators from the
  // next when the strings are joined.
  for (int k = 0; k < 8; ++k)
    circles += fmt::format(
        "{0} 110 m {0} 116 {1} 120 {2} 120 c {3} 120 {4} 116 {4} 110 c {4} 104 {3} 100 {2} 100 c "
        "{1} 100 {0} 104 {0} 110 c S ",
        100 + 30 * k, 96 + 30 * k, 90 + 30 * k, 84 + 30 * k, 80 + 30 * k);
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("BT /F1 12 Tf 72 700 Td (First page) Tj ET 72 696 m 200 696 l S"),
      testing::stream("BT /F1 12 Tf 72 700 Td (Second page) Tj ET " + circles),
  });
  const std::uint64_t id = open("chart.pdf", pdf);
  // Both pages are exported, yet the single warning names page 2, so the underline at y = 696
  // beneath the text at y = 700 must not count as left-out graphics. Reading "warnings" through
  // value() with a null default turns a missing key into a plain mismatch instead of an exception.
  const json all = call_json(session, "doc_export_office", json{{"doc", id}, {"path", "all.docx"}});
  EXPECT_EQ(
      all.value("warnings", json()),
      json::array({"page 2 draws vector graphics (figures, charts, shapes or text set as outlines), which "
                   "the export leaves out: only their text and pictures are exported; export the pages as "
                   "images (doc_export_images) to keep how they look"}))
      << all.dump();
  // The chart is still in the document but not among the exported pages, so it must not be
  // mentioned.
  const json first =
      call_json(session, "doc_export_office", json{{"doc", id}, {"path", "first.md"}, {"pages", "1"}});
  EXPECT_FALSE(first.contains("warnings")) << first.dump();
}

// A form's fields and the boxes and rules around them are left out of
// every format, and the export says so; a page that draws only printer's
// marks beyond its crop box (registration circles, corner lines) draws
// nothing a reader sees, so it gets no warning at all.
TEST_F(OfficeToolsTest, SaysWhichPagesHoldFieldsAndRulesItLeavesOut) {
  // The three boxes match the field rectangles below: "150 600 200 18 re" covers x 150 to 350 and
  // y 600 to 618, the /Rect of field 1, and the others follow 40 lower each. The six full-width
  // rules run from y = 500 down to 400.
  std::string boxes;
  for (int k = 0; k < 3; ++k) boxes += fmt::format("150 {} 200 18 re S ", 600 - 40 * k);
  for (int k = 0; k < 6; ++k) boxes += fmt::format("72 {0} m 540 {0} l S ", 500 - 20 * k);
  std::string marks;
  // Ten circles of radius 10 lie in the side margins, spanning x 0 to 20 and 592 to 612, outside
  // the crop box's 36 to 576. They hold 40 curves, more than the 32 of the chart that earns a
  // warning above, so it is their position that must keep this page quiet.
  for (const int y : {20, 250, 396, 550, 772}) {
    for (const int x : {0, 592})
      marks += fmt::format(
          "{5} {0} m {5} {1} {6} {2} {7} {2} c {8} {2} {9} {1} {9} {0} c "
          "{9} {3} {8} {4} {7} {4} c {6} {4} {5} {3} {5} {0} c S ",
          y, y + 6, y + 10, y - 6, y - 10, x + 20, x + 16, x + 10, x + 4, x);
  }
  // The corner lines sit at y = 30 and y = 762, just below and above the crop box, which runs from
  // 36 to 756.
  for (const int x : {0, 590}) marks += fmt::format("{0} 30 m {1} 30 l S {0} 762 m {1} 762 l S ", x, x + 20);
  // The placeholders take the field's number and its lower and upper edge. As the template is a
  // std::string and not a constant, fmt cannot check it at compile time, and the calls have to
  // wrap it in fmt::runtime.
  const std::string field =
      "<< /FT /Tx /T (f{}) /Type /Annot /Subtype /Widget /Rect [150 {} 350 {}] /P 3 0 R >>";
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 9 0 R /Annots [6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756] "
      "/Resources << /Font << /F1 5 0 R >> >> /Contents 10 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format(fmt::runtime(field), 1, 600, 618),
      fmt::format(fmt::runtime(field), 2, 560, 578),
      fmt::format(fmt::runtime(field), 3, 520, 538),
      testing::stream("BT /F1 12 Tf 72 700 Td (Application form) Tj ET " + boxes),
      testing::stream("BT /F1 12 Tf 72 700 Td (A book page) Tj ET " + marks),
  });
  const std::uint64_t id = open("form.pdf", pdf);
  const json all = call_json(session, "doc_export_office", json{{"doc", id}, {"path", "all.docx"}});
  // Page 1 earns two separate warnings, and their order in the array is part of the check: fields
  // first, then boxes and rules. Page 2 adds none.
  EXPECT_EQ(
      all.value("warnings", json()),
      json::array({"page 1 holds 3 form fields, which the export leaves out: only the values they show are "
                   "exported, as text; keep the form in the PDF, or export the pages as images "
                   "(doc_export_images) to keep how they look",
                   "page 1 draws boxes and rules (frames, lines, table borders, shading), which the export "
                   "leaves out: only their text and pictures are exported; export the pages as images "
                   "(doc_export_images) to keep how they look"}))
      << all.dump();
  const json book =
      call_json(session, "doc_export_office", json{{"doc", id}, {"path", "book.odt"}, {"pages", "2"}});
  EXPECT_FALSE(book.contains("warnings")) << book.dump();
}

// A dynamic form laid out when it was opened exports the pages of its
// layout, which readers without XFA do not show; once saved, the file holds
// those pages itself.
TEST_F(OfficeToolsTest, SaysADynamicFormIsExportedAsItsLayoutNotAsTheFilesPages) {
  const std::uint64_t id = open("order.pdf", test_support::order_form_pdf());
  const json laid_out = call_json(session, "doc_export_office", json{{"doc", id}, {"path", "order.md"}});
  // Its fields are left out as any form's are.
  const std::string fields =
      "page 1 holds 11 form fields, which the export leaves out: only the values they show are exported, as "
      "text; keep the form in the PDF, or export the pages as images (doc_export_images) to keep how they "
      "look";
  EXPECT_EQ(
      laid_out.value("warnings", json()),
      json::array({fields,
                   "this dynamic XFA form was laid out from its template when it was opened: the export "
                   "holds the pages of that layout, while readers that do not lay out XFA forms show the "
                   "pages the file itself holds"}))
      << laid_out.dump();
  EXPECT_NE(read_file(folder.path() / "order.md").find("Ann"), std::string::npos)
      << read_file(folder.path() / "order.md");
  // On success call_error returns "ok", so this line checks that the save worked before the copy
  // is opened.
  EXPECT_EQ(call_error(session, "doc_save", json{{"doc", id}, {"path", "saved.pdf"}}), "ok");
  const std::uint64_t saved =
      call_json(session, "doc_open", json{{"path", "saved.pdf"}}).at("doc").get<std::uint64_t>();
  // The saved copy has its own document id. The layout warning must be gone, while the one about
  // the 11 fields stays, because the saved file still holds a form.
  const json reopened = call_json(session, "doc_export_office", json{{"doc", saved}, {"path", "saved.md"}});
  EXPECT_EQ(reopened.value("warnings", json()), json::array({fields})) << reopened.dump();
}

TEST(OfficeToolParts, PageNumbersAndLabels) {
  EXPECT_EQ(export_tools::page_numbers({}), std::vector<std::uint64_t>{});
  // Each zero-based page index becomes a page number by adding one, in the order given and without
  // sorting: 4, 0, 2 gives 5, 1, 3. An empty list stays empty.
  EXPECT_EQ(export_tools::page_numbers({4, 0, 2}), (std::vector<std::uint64_t>{5, 1, 3}));
}

}  // namespace
}  // namespace vexa::automation
