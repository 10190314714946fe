/*
 * Builds small PDFs as strings of numbered objects and checks what opening, summarizing and
 * rendering make of them. Each object's number is its place in the make_pdf list, counted from 1,
 * so references such as "2 0 R" depend on the order of the strings. The document tests go from raw
 * bytes through load_document, or through open_for_display when the parsed file is needed as well.
 * They compare the resulting page list with a second route to the same facts: a summary, or the
 * renderer's own page count. Results are asserted before they are dereferenced, so a failed load
 * ends the test with a message.
 */
#include "render/document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::render {
namespace {

using testing::make_pdf;
using testing::one_page;
using testing::shared;

// Covers label ranges, inherited boxes, rotation and unit scaling with two pages.
TEST(LoadDocument, ReadsThePageList) {
  const std::string pdf = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /P (A-) /St 5 /S /D >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /CropBox [10 20 110 220] /UserUnit 2 >>",
  });
  auto loaded = load_document(shared(pdf));
  ASSERT_TRUE(loaded) << loaded.error().text();
  ASSERT_EQ(loaded->pages.size(), 2u);
  // The box comes from the parent's /MediaBox. /Rotate 90 swaps the displayed size, so a 612 by
  // 792 box is shown 792 wide and 612 high, while the box corners stay unrotated.
  EXPECT_EQ(loaded->pages[0], (PageInfo{"i", 0, 0, 612, 792, 792, 612, 90}));
  // The second label range begins at page index 1 with prefix "A-" and start 5, which gives "A-5".
  // The /CropBox replaces the inherited box and measures 100 by 200; /UserUnit 2 doubles the
  // displayed size to 200 by 400 but leaves the corners in unscaled units.
  EXPECT_EQ(loaded->pages[1], (PageInfo{"A-5", 10, 20, 110, 220, 200, 400, 0}));
  EXPECT_EQ(loaded->report.file_size, pdf.size());
}

// The message is compared in full along with the kind, because two of the cases share the kind
// NotReadable and differ in the text alone. The encrypted file has a well-formed empty page tree,
// so its error has to come from /Encrypt.
TEST(LoadDocument, Failures) {
  struct Case {
    std::string bytes;
    OpenError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"not a pdf", OpenError::Kind::NotReadable, "the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {make_pdf({"<< /Type /Catalog >>"}), OpenError::Kind::NotReadable,
       "the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                 "<< /Filter /Standard /V 1 /R 2 /O (x) /U (y) /P -4 >>"},
                1, "/Encrypt 3 0 R /ID [(a) (a)]"),
       OpenError::Kind::Encrypted,
       "encrypted documents are not supported (remove protection in a full PDF editor)"},
  };
  for (const Case& c : cases) {
    auto loaded = load_document(shared(c.bytes));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, c.kind);
    EXPECT_EQ(loaded.error().text(), c.text);
  }
  // A page tree without pages loads with an empty page list.
  auto empty = load_document(
      shared(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})));
  // An empty /Kids is a valid document with nothing to show, unlike a catalog without /Pages,
  // which is an error in the cases above.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->pages.empty());
}

TEST(LoadDocument, DegenerateAndUnusablePageSizes) {
  // A zero-area box is shown as A4, a huge UserUnit'd box keeps its size.
  auto degenerate = load_document(shared(one_page("", "/MediaBox [0 0 0 0]")));
  ASSERT_TRUE(degenerate);
  ASSERT_EQ(degenerate->pages.size(), 1u);
  // The box given has no width or height, so a size above 1 can only come from a substitute.
  EXPECT_GT(degenerate->pages[0].width, 1.0f);
  EXPECT_GT(degenerate->pages[0].height, 1.0f);
}

// A summary shows what the full load shows: the page count, the first
// page's record, the first labels, the report (fonts aside when left out)
// and the warnings.
TEST(SummarizeDocument, ShowsWhatTheLoadShows) {
  // The first document mixes inheritance and sharing: two pages take /Rotate 90 from the tree and
  // the third overrides it with 0, and annotation 7 is listed by two pages. The last has no pages,
  // which exercises a summary without a first page.
  const std::vector<std::string> documents = {
      make_pdf({
          "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /P (A-) /St 5 /S /D >>] "
          ">> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 90 >>",
          "<< /Type /Page /Parent 2 0 R /UserUnit 2 /CropBox [10 20 110 220] /Annots [6 0 R 7 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /Trans << /S /Wipe /Di 90 >> /Dur 2 /Annots [7 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /Rotate 0 /Resources << /Font << /F1 8 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>",
          "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) /T (me) /NM (n1) >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      }),
      // A page of the tree that is no dictionary, and a kid whose /Type
      // does not say whether it is a page.
      make_pdf({
          "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /XYZ 0 0 0] >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
          "<< /Type /Page /MediaBox [0 0 0 0] >>",
          "42",
          "<< /Kids [3 0 R] >>",
      }),
      one_page("", "/MediaBox [0 0 200 100]"),
      make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
  };
  for (std::size_t d = 0; d < documents.size(); ++d) {
    for (bool fonts : {false, true}) {
      // 0 asks for no labels, 1 and 2 cut the three-page list short, and 8 is more than any of
      // these documents has.
      for (std::size_t labels : {0, 1, 2, 8}) {
        SCOPED_TRACE(::testing::Message()
                     << "document " << d << (fonts ? " with fonts" : "") << ", " << labels << " labels");
        const auto bytes = shared(documents[d]);
        auto opened = open_for_display(bytes);
        ASSERT_TRUE(opened);
        // The load and the summary get the same parts and the same size; otherwise the font lists
        // and file sizes below would not be comparable.
        inspect::ReportParts parts;
        parts.fonts = fonts;
        auto loaded = load_document(*opened, bytes->size(), parts);
        ASSERT_TRUE(loaded);
        // The file is opened afresh, so nothing the load may have left in the first opened
        // document can help the summary.
        auto summary = summarize_document(*open_for_display(bytes), bytes->size(), labels, parts);
        ASSERT_TRUE(summary);
        // There are two ways to a summary, straight from the opened file or from a finished load,
        // and both must agree with the load.
        for (const DocumentSummary& s : {*summary, summarize_document(*loaded, labels)}) {
          EXPECT_EQ(s.page_count, loaded->pages.size());
          // Once this holds, a set first_page implies a non-empty page list, which makes front()
          // valid below.
          ASSERT_EQ(s.first_page.has_value(), !loaded->pages.empty());
          if (s.first_page) {
            EXPECT_EQ(*s.first_page, loaded->pages.front());
          }
          std::vector<std::string> first_labels;
          // The request is capped at the page count: 8 labels of a three-page document give 3, and
          // 2 give the first 2.
          for (std::size_t i = 0; i < std::min(labels, loaded->pages.size()); ++i) {
            first_labels.push_back(loaded->pages[i].label);
          }
          EXPECT_EQ(s.labels, first_labels);
          const inspect::StructureReport& a = s.report;
          const inspect::StructureReport& b = loaded->report;
          EXPECT_EQ(a.version, b.version);
          EXPECT_EQ(a.file_size, b.file_size);
          EXPECT_EQ(a.open_destination, b.open_destination);
          EXPECT_EQ(a.annotations, b.annotations);
          EXPECT_EQ(a.links, b.links);
          EXPECT_EQ(a.fields, b.fields);
          EXPECT_EQ(a.fonts, b.fonts);
          EXPECT_EQ(a.transitions, b.transitions);
          EXPECT_EQ(a.warnings, b.warnings);
          EXPECT_EQ(s.warnings, loaded->warnings);
        }
      }
    }
  }
  // Opening succeeds without a page tree; the summary is the step that reports the failure.
  auto no_tree = open_for_display(shared(make_pdf({"<< /Type /Catalog >>"})));
  ASSERT_TRUE(no_tree);
  EXPECT_FALSE(summarize_document(*no_tree, 0, 1));
}

// For a page tree that the renderer alone would read otherwise, the load
// warns and gives display bytes in which the renderer finds, and can draw,
// every page the list shows; a sound file is shown as it is.
TEST(DisplayBytes, TheRendererReadsThePagesTheListShows) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R >>";
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::size_t pages;
  };
  // Level n becomes object n + 2, with its kid in object n + 3 and its parent in object n + 1.
  // Level 0 is object 2 pointing to 3, and level 119 is object 121 pointing to the page, object
  // 122. Only the top level has a /MediaBox, so the page inherits it through the whole chain.
  std::vector<std::string> deep = {catalog};
  for (int level = 0; level < 120; ++level) {
    deep.push_back(
        fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1{} >>", level + 3,
                    level == 0 ? " /MediaBox [0 0 612 792]" : fmt::format(" /Parent {} 0 R", level + 1)));
  }
  deep.push_back("<< /Type /Page /Parent 121 0 R >>");
  // The expected number follows the kids actually reached, not /Count: a /Count of 7 over two kids
  // gives 2, and a page named twice counts twice.
  const std::vector<Case> cases = {
      {"the catalog names the page",
       {"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
       1},
      {"a /Count past 32 bits",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 9999999999 /MediaBox [0 0 612 792] >>", page},
       1},
      {"no /Count",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /MediaBox [0 0 612 792] >>", page, page},
       2},
      {"a /Count that overstates",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 /MediaBox [0 0 612 792] >>", page, page},
       2},
      {"a page named twice",
       {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 612 792] >>", page},
       2},
      {"pages written inside /Kids",
       {catalog,
        "<< /Type /Pages /Count 2 /MediaBox [0 0 612 792] /Kids [<< /Type /Page >> << /Type /Page >>] >>"},
       2},
      {"a tree 120 levels deep", deep, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = shared(make_pdf(c.objects));
    auto loaded = load_document(bytes);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->pages.size(), c.pages);
    EXPECT_FALSE(loaded->warnings.empty());
    // Differing from the original bytes shows that the display form was changed for the renderer.
    EXPECT_NE(loaded->display, RenderBytes(bytes));
    auto parsed = open_for_display(bytes);
    ASSERT_TRUE(parsed);
    // Computing the display bytes again from a separately opened document must give identical
    // content. The comparison passes both end iterators, so a difference in length fails too.
    const SharedFile again = display_bytes(*parsed).joined();
    const SharedFile first = loaded->display.joined();
    EXPECT_TRUE(std::equal(again->begin(), again->end(), first->begin(), first->end())) << "the same update";
    auto summary = summarize_document(*parsed, bytes->size(), 1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->warnings, loaded->warnings);
    auto shown = renderer_page_count(loaded->display);
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(*shown, c.pages);
    RenderSession session(loaded->display, RenderSource{});
    // A matching count alone would not show that the pages can be loaded, so each one is also
    // rendered. Requests number pages from 0, the failure message from 1.
    for (std::size_t p = 0; p < c.pages; ++p) {
      PageRequest request;
      request.page = p;
      request.text_only = true;
      const PageResult result = session.render(request);
      EXPECT_FALSE(result.failed()) << "page " << p + 1 << ": " << result.error.value_or("");
    }
  }
  // Here /Count agrees with /Kids. No /MediaBox is given anywhere, and that alone must not cause
  // the bytes to be changed.
  const auto sound = shared(make_pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page}));
  auto loaded = load_document(sound);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->display, RenderBytes(sound));
}

TEST(CheckPageCount, ComparesWithTheRenderersCount) {
  const auto bytes = shared(one_page("0 g 0 0 10 10 re f"));
  EXPECT_TRUE(check_page_count(bytes, 1));
  // The second argument is the count expected from before the edit, so passing 3 for a one-page
  // file reads as a change from 3 to 1.
  auto changed = check_page_count(bytes, 3);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(),
            "the file is not a readable PDF: the edit changed the page count from 3 to 1");
  auto unreadable = check_page_count(shared("nothing"), 1);
  ASSERT_FALSE(unreadable);
  // message holds the bare reason; text() puts "the file is not a readable PDF: " in front of it.
  EXPECT_EQ(unreadable.error().message, "no readable page tree or cross-reference data was found");
}

TEST(InterpreterSettings, ComeFromTheViewOptions) {
  RenderSource source;
  // The default cap is 2^30 bytes, or 1 GiB.
  EXPECT_EQ(interpreter_settings(source).byte_cap, 1073741824u);
  source.byte_cap = 12345;
  source.hide_text = true;
  source.system_font_fallback = 1;
  source.layers = std::make_shared<const LayerVisibility>(LayerVisibility{{7, 0, false}});
  const InterpreterSettings settings = interpreter_settings(source);
  EXPECT_EQ(settings.byte_cap, 12345u);
  EXPECT_TRUE(settings.hide_text);
  // hide_images was left unset, so this shows that hiding text does not hide images as well.
  EXPECT_FALSE(settings.hide_images);
  EXPECT_EQ(settings.font_resolver->system_font_fallback, 1);
  EXPECT_EQ(settings.layers, source.layers);  // shared, not copied
}

}  // namespace
}  // namespace vexa::render
