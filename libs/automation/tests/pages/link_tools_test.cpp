/*
 * Checks the tools that list, add, edit, remove and open links. Most tests share a three-page
 * document built in memory. They call a tool through the session, then read the annotation's
 * dictionary from the object model and compare it as written, so a wrong entry shows even when the
 * tool's answer looks right. Tools count pages and annotations from 1 and measure from the top
 * left, the direct reads count from 0 and the stored rectangles measure from the bottom left. The
 * tests on opening links write further files and check which targets are followed, which are
 * refused and with what message.
 */
#include "automation/pages/link_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using testing::objects::written;

// Three 200 x 100 pages. Page 1 holds a text note, then a link to page 3,
// then GoToR links to page 12 of other.pdf, to an absolute path, out of the
// folder, to a named destination and through a file URI. Page 2 shows a web
// address.
std::string linked_document() {
  // The two placeholders take the object number of the page's contents and an optional /Annots
  // entry. The string is not a compile-time constant, so each use has to pass it through
  // fmt::runtime.
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> /Contents "
      "{} "
      "0 R {}>>";
  const auto text = [](const char* shown) {
    return testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td ({}) Tj ET", shown));
  };
  // A link without a /Type that opens another file. dest is put in as raw PDF text, so the caller
  // supplies its own brackets or parentheses. A page number inside it counts from 0: [11 /Fit] is
  // page 12.
  const auto remote = [](const char* file, const char* dest) {
    return fmt::format("<< /Subtype /Link /Rect [0 0 20 20] /A << /S /GoToR /F ({}) /D {} >> >>", file, dest);
  };
  // References count objects by their place in this list, from 1: pages 4, 6 and 8, each followed
  // by its contents, then the note as 10, the link to page 3 as 11 and the GoToR links as 12 to
  // 16. In the tools the same annotations are index 1 to 7 of page 1, numbers that the tests below
  // use directly.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format(fmt::runtime(page), 5, "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] "),
      text("first page"),
      fmt::format(fmt::runtime(page), 7, ""),
      text("visit www.example.com now"),
      fmt::format(fmt::runtime(page), 9, ""),
      text("third page"),
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 70 60 90] /Dest [8 0 R /Fit] /Border [0 0 0] >>",
      remote("other.pdf", "[11 /Fit]"),
      remote("/tmp/abs.pdf", "[0 /Fit]"),
      remote("../outside.pdf", "[0 /Fit]"),
      remote("other.pdf", "(Chapter)"),
      remote("file:other.pdf", "[0 /Fit]"),
  });
}

// Holds the linked document open for each test. call() and error() send a tool call to that
// document, while annotation() and page_reference() look into its object model without a tool.
class LinkToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("doc.pdf", linked_document());
  }

  // Fills in the document id, so tests pass only what they are about. A test on another document
  // has to use call_json itself, because this would overwrite its doc.
  json call(std::string_view tool, json args) {
    args["doc"] = id;
    return call_json(session, tool, std::move(args));
  }
  std::string error(std::string_view tool, json args) {
    args["doc"] = id;
    return call_error(session, tool, std::move(args));
  }

  // The dictionary of the annotation at (page, index), both 0-based.
  cos::Dictionary annotation(std::uint64_t page, std::uint64_t index) {
    const cos::Document& model = *session.find(id)->object_model;
    const auto pages = annot::page_ids(model);
    const std::vector<cos::Object> annots = annot::page_annots(model, pages->at(page));
    if (index >= annots.size()) return {};
    // An entry of /Annots may be a reference, so it is resolved first. The pointer is kept in a
    // variable because dict points into the object it owns.
    const cos::ObjectPtr object = model.resolve(annots[index]);
    const cos::Dictionary* dict = annot::dictionary_of(*object);
    return dict ? *dict : cos::Dictionary{};
  }
  // The page's reference as it appears in a written destination, "8 0 R" for page index 2.
  std::string page_reference(std::uint64_t page) {
    const auto pages = annot::page_ids(*session.find(id)->object_model);
    return fmt::format("{} {} R", pages->at(page).number, pages->at(page).generation);
  }

  std::uint64_t id = 0;
};

TEST_F(LinkToolsTest, ListsEveryLinkWithItsAnnotsPosition) {
  const json listed = call("link_list", json::object());
  // One link inside the document and five to other files. The text note is in the same array but
  // is not counted.
  ASSERT_EQ(listed.at("count"), 6);
  const json& first = listed.at("links").at(0);
  EXPECT_EQ(first.at("page"), 1);
  EXPECT_EQ(first.at("index"), 2);  // after the text note
  EXPECT_EQ(first.at("to_page"), 3);
  // The stored [10 70 60 90] on a page 100 points high: the top is 100 - 90 = 10 and the bottom
  // 100 - 70 = 30.
  EXPECT_EQ(first.at("rect"), json::array({10.0, 10.0, 60.0, 30.0}));
  // The link's /Border [0 0 0] has width 0.
  EXPECT_EQ(first.at("visible"), false);
  // A link that is neither a web address nor a page of this document is listed with the type of
  // its action.
  EXPECT_EQ(listed.at("links").at(1).at("other"), "GoToR");

  // The text note is no link, so index 1 is refused as a missing link.
  EXPECT_EQ(error("link_delete", {{"page", 1}, {"index", 1}}), "page 1 has no link 1 (see link_list)");
  // Zero and negative indexes get the same answer as a missing link here, whereas link_open
  // refuses 0 with a message of its own.
  EXPECT_EQ(error("link_edit", {{"page", 1}, {"index", 0}}), "page 1 has no link 0 (see link_list)");
  EXPECT_EQ(error("link_edit", {{"page", 2}, {"index", -3}}), "page 2 has no link -3 (see link_list)");
}

TEST_F(LinkToolsTest, NamedDestinationsListTheirPage) {
  // A link through a name of the catalog's /Dests, and a GoTo action to a
  // page, beside a URI action whose record must not override its address.
  const std::uint64_t named = open(
      "named.pdf", testing::make_pdf({
                       "<< /Type /Catalog /Pages 2 0 R /Dests << /Chapter [4 0 R /XYZ 0 50 0] >> >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R 6 0 R 7 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                       "<< /Subtype /Link /Rect [0 0 20 20] /Dest /Chapter >>",
                       "<< /Subtype /Link /Rect [0 0 20 20] /A << /S /GoTo /D [4 0 R /Fit] >> >>",
                       "<< /Subtype /Link /Rect [0 0 20 20] /A << /S /URI /URI (https://a.example) >> >>",
                   }));
  // Calls the tool directly, since the fixture's call() would put in the id of the other document.
  const json links = call_json(session, "link_list", {{"doc", named}}).at("links");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].at("to_page"), 2);
  EXPECT_EQ(links[0].at("named"), true);
  // The name is looked up in /Dests and the fit comes from the array found there, [4 0 R /XYZ 0 50
  // 0].
  EXPECT_EQ(links[0].at("destination").at("fit"), "XYZ");
  EXPECT_EQ(links[1].at("to_page"), 2);
  // The GoTo action holds its page directly, so the named entry is absent and not false.
  EXPECT_FALSE(links[1].contains("named"));
  EXPECT_EQ(links[2].at("url"), "https://a.example");
  EXPECT_FALSE(links[2].contains("to_page"));
}

TEST_F(LinkToolsTest, AddedLinksPointWhereAsked) {
  struct Case {
    json args;
    std::string key;    // the target entry of the new link
    std::string value;  // as written
  };
  const Case cases[] = {
      {{{"page", 2}, {"rect", {10, 10, 60, 30}}, {"url", " https://example.com/a b "}},
       "A",
       "<</S /URI/URI (https://example.com/a%20b)>>"},
      {{{"page", 2}, {"rect", {10, 10, 60, 30}}, {"url", "www.example.com"}},
       "A",
       "<</S /URI/URI (http://www.example.com)>>"},
      {{{"page", 2}, {"rect", {10, 10, 60, 30}}, {"url", "mailto:a@b.example"}},
       "A",
       "<</S /URI/URI (mailto:a@b.example)>>"},
      {{{"page", 2}, {"rect", {10, 10, 60, 30}}, {"to_page", 3}}, "Dest", ""},
  };
  // Page 2 starts without annotations, so the n-th added link is at index n - 1 of its array and
  // the counter can serve as the index.
  std::uint64_t added = 0;
  for (const Case& c : cases) {
    call("link_add", c.args);
    const cos::Dictionary dict = annotation(1, added++);
    // to_page 3 is page index 2, so the destination is expected as [8 0 R /Fit].
    const std::string expected = c.value.empty() ? fmt::format("[{} /Fit]", page_reference(2)) : c.value;
    EXPECT_EQ(written(dict.get(c.key)), expected) << c.args.dump();
    // Tool rectangles run from the top left of the displayed page.
    const std::vector<double> rect = testing::objects::numbers(dict, "Rect");
    ASSERT_EQ(rect.size(), 4u);
    // From the rect 10, 10, 60, 30 on a page 100 points high: the lower edge is 100 - 30 = 70 and
    // the upper 100 - 10 = 90.
    const double expected_rect[] = {10, 70, 60, 90};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], expected_rect[i], 1e-4);
  }
  const json listed = call("link_list", json::object());
  // The six links of page 1 and the four just added. The list goes page by page, so the new ones
  // are at positions 6 to 9.
  EXPECT_EQ(listed.at("count"), 10);
  EXPECT_EQ(listed.at("links").at(6).at("url"), "https://example.com/a%20b");
  EXPECT_EQ(listed.at("links").at(9).at("to_page"), 3);
}

TEST_F(LinkToolsTest, ArgumentRefusals) {
  struct Case {
    std::string tool;
    json args;
    std::string error;
  };
  // The rows cover missing, contradictory and mistyped arguments, then values that are well formed
  // but not accepted. Highlight names are case-sensitive: "Outline" is refused here, while
  // "outline" works in the next test. The rect 0, 0, 50, 1 fails for its height of 1 point.
  // link_edit must refuse the same kinds of address as link_add.
  const Case cases[] = {
      {"link_add",
       {{"page", 1}, {"rect", {1, 2, 3}}, {"url", "https://a.example"}},
       "rect must be 4 numbers"},
      {"link_add",
       {{"page", 1}, {"rect", "0 0 9 9"}, {"url", "https://a.example"}},
       "rect must be 4 numbers"},
      {"link_add", {{"page", 1}, {"rect", {0, 0, 50, 50}}}, "pass url or to_page"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "https://a"}, {"to_page", 1}},
       "pass url or to_page, not both"},
      {"link_add", {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"to_page", 4}}, "to_page must be 1\u20133"},
      {"link_add", {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"to_page", 0}}, "to_page must be 1\u20133"},
      {"link_add", {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", 5}}, "url must be a string"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "https://a"}, {"highlight", "Outline"}},
       "unknown highlight Outline"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "https://a"}, {"width", "2"}},
       "width must be a number"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "https://a"}, {"color", "mauvish"}},
       "mauvish is not a colour (use #RRGGBB or a name)"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 1}}, {"url", "https://a"}},
       "the link area is too small or too large"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "javascript:alert(1)"}},
       "a link can only open an http, https or mailto address"},
      {"link_add",
       {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "file:///etc/passwd"}},
       "a link can only open an http, https or mailto address"},
      {"link_add", {{"page", 1}, {"rect", {0, 0, 50, 50}}, {"url", "  "}}, "type the web address first"},
      {"link_edit",
       {{"page", 1}, {"index", 3}, {"url", "vbscript:x"}},
       "a link can only open an http, https or mailto address"},
  };
  // Index 2 counted from 0 is the tool's index 3, the link the last row tries to edit.
  const std::string before = written(annotation(0, 2));
  for (const Case& c : cases) EXPECT_EQ(error(c.tool, c.args), c.error) << c.args.dump();
  // A refusal must come before any change: there is no undo step, and the link the edit named is
  // written as before.
  EXPECT_EQ(session.find(id)->undo_stack.size(), 0u);
  EXPECT_EQ(written(annotation(0, 2)), before);
}

TEST_F(LinkToolsTest, AppearanceArguments) {
  // A rect of five elements with one string holds four numbers.
  call("link_add", {{"page", 3},
                    {"rect", {0, "x", 0, 50, 50}},
                    {"url", "https://a.example"},
                    {"visible", true},
                    {"width", 9},
                    {"highlight", "outline"},
                    {"color", "#FF0000"}});
  call("link_add", {{"page", 3},
                    {"rect", {0, 0, 50, 50}},
                    {"url", "https://a.example"},
                    {"visible", true},
                    {"width", 0.2}});
  // The width is held within limits: the 9 asked for is written as 3, and the 0.2 of the second
  // link as 1.
  EXPECT_EQ(written(annotation(2, 0).get("BS")), "<</W 3/S /S>>");
  // The colour is stored as three parts from 0 to 1, so #FF0000 becomes 1, 0, 0.
  EXPECT_EQ(written(annotation(2, 0).get("C")), "[1 0 0]");
  // /O is the PDF name for the outline highlight.
  EXPECT_EQ(written(annotation(2, 0).get("H")), "/O");
  EXPECT_EQ(written(annotation(2, 1).get("BS")), "<</W 1/S /S>>");
  // A new link without `visible` has no border.
  call("link_add", {{"page", 3}, {"rect", {0, 0, 50, 50}}, {"to_page", 1}});
  EXPECT_EQ(written(annotation(2, 2).get("BS")), "<</W 0/S /S>>");
}

TEST_F(LinkToolsTest, EditKeepsWhatIsNotGiven) {
  // The colour the link already has is no change of style: its /Border
  // stays and no /BS is written.
  call("link_edit", {{"page", 1}, {"index", 2}, {"color", "#0000FF"}});
  // The tool's index 2 on page 1 is index 1 here, counted from 0.
  cos::Dictionary dict = annotation(0, 1);
  EXPECT_EQ(dict.get("BS"), nullptr);
  EXPECT_EQ(written(dict.get("Border")), "[0 0 0]");

  // Giving an address changes the target from a page to a web address, and visible without a width
  // gives the border a width of 1.
  call("link_edit", {{"page", 1}, {"index", 2}, {"url", "https://b.example"}, {"visible", true}});
  dict = annotation(0, 1);
  // The old destination has to go when an action is written, since a PDF link may hold one or the
  // other but not both.
  EXPECT_EQ(dict.get("Dest"), nullptr);
  EXPECT_EQ(written(dict.get("A")), "<</S /URI/URI (https://b.example)>>");
  EXPECT_EQ(written(dict.get("BS")), "<</W 1/S /S>>");
  // No rect was given, so the stored one is untouched.
  EXPECT_EQ(written(dict.get("Rect")), "[10 70 60 90]");

  call("link_edit", {{"page", 1}, {"index", 2}, {"rect", {0, 0, 100, 50}}});
  // 0, 0, 100, 50 in tool coordinates is the upper half of the page, y from 50 to 100. The check
  // below shows that moving the link keeps its address.
  EXPECT_EQ(written(annotation(0, 1).get("Rect")), "[0 50 100 100]");
  EXPECT_EQ(written(annotation(0, 1).get("A")), "<</S /URI/URI (https://b.example)>>");

  call("link_delete", {{"page", 1}, {"index", 2}});
  // The annotations after the deleted one move up, so index 1 is now the first GoToR link.
  EXPECT_EQ(written(annotation(0, 1).get("Subtype")), "/Link");
  EXPECT_EQ(call("link_list", json::object()).at("count"), 5);
}

TEST_F(LinkToolsTest, RemoveCountsBeforeTheChange) {
  // Pages without links are no error: the answer says 0 and no undo step is made.
  json answer = call("links_remove", {{"pages", {2, 3}}});
  EXPECT_EQ(answer.at("removed"), 0);
  EXPECT_EQ(session.find(id)->undo_stack.size(), 0u);
  answer = call("links_remove", {{"pages", {1}}});
  // The number has to be taken before the links go, as a count made afterwards would be 0.
  EXPECT_EQ(answer.at("removed"), 6);
  EXPECT_EQ(call("link_list", json::object()).at("count"), 0);
  // The text note stays.
  EXPECT_EQ(written(annotation(0, 0).get("Subtype")), "/Text");
  // An empty list is refused and not read as every page.
  EXPECT_EQ(error("links_remove", {{"pages", json::array()}}), "pages must list at least one page");
}

TEST_F(LinkToolsTest, LinksFromUrls) {
  const json answer = call("links_from_urls", json::object());
  EXPECT_EQ(answer.at("created"), json::array({"http://www.example.com"}));
  const cos::Dictionary dict = annotation(1, 0);
  EXPECT_EQ(written(dict.get("A")), "<</S /URI/URI (http://www.example.com)>>");
  // The second run meets the same text, but the address now has a link over it and does not count.
  // With nothing left to do the tool answers with an error, and the undo stack stays at one step.
  EXPECT_EQ(error("links_from_urls", json::object()), "no unlinked web addresses were found in the text");
  ASSERT_EQ(session.find(id)->undo_stack.size(), 1u);
  EXPECT_EQ(session.find(id)->undo_stack.back().label.text, "Create link");
}

TEST_F(LinkToolsTest, OpenFollowsRelativeGoToRLinks) {
  // Three pages, while the link asks for page 12, so the file can be opened but the destination
  // can't be reached.
  folder.write("other.pdf", test_support::sized_pages({{200, 100}, {200, 100}, {200, 100}}));
  json answer = call("link_open", {{"page", 1}, {"index", 3}});
  EXPECT_EQ(answer.at("path"), "other.pdf");
  EXPECT_EQ(answer.at("destination").at("kind"), "page");
  EXPECT_EQ(answer.at("destination").at("page"), 12);
  // A destination that can't be reached does not fail the call: the file is opened all the same,
  // and the warning tells why the place was not applied.
  EXPECT_EQ(answer.at("destination_applied"), false);
  EXPECT_EQ(answer.at("warning"), "The PDF opened, but the link's page destination is out of range.");
  // The link's action has no /NewWindow entry, which is reported as null and not as false.
  EXPECT_EQ(answer.at("new_window"), nullptr);
  // The opened file becomes a document of the same session, under the id in the answer.
  EXPECT_EQ(session.find(answer.at("document").at("doc").get<std::uint64_t>())->page_count(), 3u);

  // Index 6 is the link whose destination is the string (Chapter). The name is reported but not
  // applied.
  answer = call("link_open", {{"page", 1}, {"index", 6}});
  EXPECT_EQ(answer.at("destination"), (json{{"kind", "named"}, {"name", "Chapter"}}));
  EXPECT_EQ(answer.at("warning"), "The PDF opened, but the named destination was not applied.");
}

TEST_F(LinkToolsTest, OpenRefusals) {
  // The file exists in the right folder but is no PDF, so the link to it passes the path checks
  // and fails only on reading, near the end of this test.
  folder.write("other.pdf", "not a pdf");
  // Beside the session's folder, which is where the link ../outside.pdf leads from doc.pdf.
  const std::string outside = folder.path().parent_path() / "outside.pdf";
  struct Case {
    json args;
    std::string error;
  };
  // Index 2 is a link, but one within the document, so it gets another message than the text note
  // at index 1. Index 4 names an absolute path and needs allow_absolute, which has to be a real
  // boolean: the string "yes" is refused and not taken for true.
  const Case cases[] = {
      {{{"page", 1}, {"index", 0}}, "index must be 1 or more"},
      {{{"page", 0}, {"index", 1}}, "page must be 1 or more"},
      {{{"page", 4}, {"index", 1}}, "page 4 is out of range: the document has 3 pages"},
      {{{"page", 1}, {"index", 1}}, "page 1 has no link 1 (see link_list)"},
      {{{"page", 1}, {"index", 2}}, "the selected link is not a supported local PDF GoToR link"},
      {{{"page", 1}, {"index", 4}},
       "this GoToR link names an absolute local path; review the target with link_list and pass "
       "allow_absolute: "
       "true to open it"},
      // A file: URL is refused like every other URL.
      {{{"page", 1}, {"index", 7}}, "only local document paths are supported: the link is not a file path"},
      {{{"page", 1}, {"index", 4}, {"allow_absolute", "yes"}}, "allow_absolute must be true or false"},
  };
  for (const Case& c : cases) EXPECT_EQ(error("link_open", c.args), c.error) << c.args.dump();
  // Outside the session's root, even with the file there.
  std::ofstream(outside) << "%PDF-1.4";
  EXPECT_EQ(error("link_open", {{"page", 1}, {"index", 5}}),
            fmt::format("{} is outside the allowed directory {}", outside, folder.path().string()));
  // This file is not inside the test's own folder, so the test removes it itself.
  std::filesystem::remove(outside);
  EXPECT_EQ(error("link_open", {{"page", 1}, {"index", 3}}), "the file is not a readable PDF: not a PDF file (no %PDF- header)");
  // Only doc.pdf is open, so no refused call left a document behind.
  EXPECT_EQ(session.documents().size(), 1u);
}

// Uses a session of its own in place of the fixture's. No root is set here, so the folder of the
// linking document is the boundary.
TEST(LinkOpen, WithoutARootStaysInTheLinkingDocumentsFolder) {
  // The document lies in sub/; its link to ../outside.pdf leads out of it,
  // directly or through a symbolic link named like a file beside it.
  test_support::TempFolder folder;
  folder.write("outside.pdf", test_support::sized_pages({{200, 100}}));
  folder.write("sub/other.pdf", test_support::sized_pages({{200, 100}}));
  // The document has to lie one level down, so that ../outside.pdf still ends within the temporary
  // folder, where a readable PDF is waiting. The refusal then can't come from a missing or broken
  // file.
  const std::filesystem::path document = folder.write("sub/doc.pdf", linked_document());
  engine::Session session;
  const std::uint64_t id =
      call_json(session, "doc_open", {{"path", document.string()}}).at("doc").get<std::uint64_t>();
  EXPECT_EQ(call_error(session, "link_open", {{"doc", id}, {"page", 1}, {"index", 5}}),
            fmt::format("{}: a relative link can't lead out of the linking document's folder",
                        (folder.path() / "outside.pdf").string()));
  // create_symlink fails when the name is taken, so the real file is removed first.
  std::filesystem::remove(folder.path() / "sub/other.pdf");
  std::filesystem::create_symlink(folder.path() / "outside.pdf", folder.path() / "sub/other.pdf");
  // The link's path, other.pdf, looks as if it stayed in the folder, and only following the
  // symbolic link shows that it does not. The message names the path of the symbolic link and not
  // the file it leads to.
  EXPECT_EQ(call_error(session, "link_open", {{"doc", id}, {"page", 1}, {"index", 3}}),
            fmt::format("{}: a relative link can't lead out of the linking document's folder",
                        (folder.path() / "sub/other.pdf").string()));
  // Neither refused target was opened, so the linking document is still the only one.
  EXPECT_EQ(session.documents().size(), 1u);
}

}  // namespace
}  // namespace vexa::automation
