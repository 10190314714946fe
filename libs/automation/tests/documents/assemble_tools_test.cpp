// The tools that make new documents from files and pages: doc_create,
// doc_combine, doc_create_multiple, doc_split, page_extract,
// page_insert_file and page_replace, called through the dispatcher with
// small PDFs in a temporary folder. Pages tell where they came from by
// their width.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/documents/assemble.hpp"
#include "edit_test_support.hpp"
#include "testing/image_files.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// A top-level bookmark to a 1-based page, with children of its own.
struct Mark {
  // The text goes between parentheses unescaped. The title written as Caf\\351 in the split test
  // reaches the PDF as the octal escape \351 and comes back as é in a file name.
  std::string title;  // as written in a PDF string literal
  // Must be one of the source's pages: the object number is computed from it without a check, so a
  // larger value would point at some other object.
  int page = 1;
  // A vector may hold the type that is still being defined, which lets bookmarks nest to any
  // depth.
  std::vector<Mark> children;
};

// A source document: one page per width, each 100 points high and showing
// "Page n"; optionally a text field with a widget on the first page, and
// bookmarks.
struct Source {
  // Different sources use different hundreds, such as 101 onwards and 201 onwards, so a list of
  // widths shows both the file and the page each result page came from.
  std::vector<int> widths;
  // Two sources with the same field name are what makes a combine rename or merge fields.
  std::optional<std::string> field;
  std::vector<Mark> marks;
};

// Objects: 1 catalog, 2 page tree, 3 font, 4 outline root, 5 field, then
// each page followed by its content stream, the widget and the bookmarks.
std::string source_pdf(const Source& source) {
  // Object n is held at index n - 1. The first five places are reserved so that references such as
  // 3 0 R and 5 0 R can be written before those objects are complete; the catalog and the page
  // tree are filled in at the end.
  std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      "<< /Type /Outlines >>", "null"};
  // A page takes two objects, itself and its content stream, starting at 6: page 1 is object 6,
  // page 2 is 8 and page 3 is 10. This holds only while the loop below adds exactly those two for
  // each page.
  const auto page_object = [](int page) { return 6 + 2 * (page - 1); };
  // The number right after the last page's stream, worked out ahead because the first page's
  // /Annots must already name it. With two pages, objects 6 to 9 are taken and the widget is 10.
  const int widget = page_object(static_cast<int>(source.widths.size()) + 1);
  std::string kids;
  for (std::size_t i = 0; i < source.widths.size(); ++i) {
    // The number the next object added will get; its content stream follows as page + 1.
    const int page = static_cast<int>(objects.size()) + 1;
    const std::string annots = source.field && i == 0 ? fmt::format("/Annots [{} 0 R] ", widget) : "";
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} 100] /Resources << /Font << /F1 3 0 R "
                    ">> >> {}/Contents {} 0 R >>",
                    source.widths[i], annots, page + 1));
    objects.push_back(testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td (Page {}) Tj ET", i + 1)));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, source.widths.size());
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R ";
  if (source.field) {
    // The field, the widget and the first page refer to each other: object 5 lists the widget as
    // its kid, and the widget names 5 as its parent and 6 as its page.
    objects[4] = fmt::format("<< /FT /Tx /T ({}) /Kids [{} 0 R] >>", *source.field, widget);
    objects.push_back(fmt::format(
        "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 6 0 R /Rect [0 0 10 10] >>", page_object(1)));
    catalog += "/AcroForm << /Fields [5 0 R] >> ";
  } else {
    // A null object fills the widget's place, so bookmarks get the same numbers with or without a
    // field.
    objects.push_back("null");
  }
  // Each chain of siblings is numbered in order, a bookmark's children
  // right after it.
  const auto chain = [&](const auto& self, const std::vector<Mark>& marks,
                         int parent) -> std::pair<int, int> {
    // Returns the object numbers of the first and last bookmark in the chain, or 0 and 0 for an
    // empty one. The function receives itself as an argument because a lambda has no name to call
    // itself by.
    std::vector<int> numbers;
    for (const Mark& mark : marks) {
      numbers.push_back(static_cast<int>(objects.size()) + 1);
      // The place is taken before the children are added, since they need this number as their
      // parent and take the numbers after it. The text is stored by index afterwards, because
      // adding objects may move the vector's elements.
      objects.emplace_back();
      const auto [first, last] = self(self, mark.children, numbers.back());
      std::string entry = fmt::format("<< /Title ({}) /Parent {} 0 R /Dest [{} 0 R /Fit]", mark.title, parent,
                                      page_object(mark.page));
      // Object number 0 means there are no children, and the three entries that describe them are
      // left out.
      if (first != 0)
        entry += fmt::format(" /First {} 0 R /Last {} 0 R /Count {}", first, last, mark.children.size());
      objects[numbers.back() - 1] = entry;
    }
    // The links need a second pass: a sibling's number depends on how many descendants come before
    // it. With five pages, a bookmark at 17 with one child at 18 has its next sibling at 19. The
    // dictionaries stay open until this pass closes them.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::string& entry = objects[numbers[i] - 1];
      if (i > 0) entry += fmt::format(" /Prev {} 0 R", numbers[i - 1]);
      if (i + 1 < numbers.size()) entry += fmt::format(" /Next {} 0 R", numbers[i + 1]);
      entry += " >>";
    }
    if (numbers.empty()) return {0, 0};
    return {numbers.front(), numbers.back()};
  };
  if (!source.marks.empty()) {
    // Object 4 is the parent of the top-level bookmarks. Without bookmarks it stays a bare outline
    // root that the catalog does not mention.
    const auto [first, last] = chain(chain, source.marks, 4);
    objects[3] = fmt::format("<< /Type /Outlines /First {} 0 R /Last {} 0 R /Count {} >>", first, last,
                             source.marks.size());
    catalog += "/Outlines 4 0 R ";
  }
  // Written last, because the form and the outlines are added to the catalog only when the source
  // has them.
  objects[0] = catalog + ">>";
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

std::string file_text(const fs::path& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, so a comparison with the expected text fails.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, in order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  // With an error code, a folder that does not exist gives an empty set instead of an exception.
  // Subfolders are entered and also listed themselves, so notes/letter.txt adds both "notes" and
  // "notes/letter.txt".
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    out.insert(fs::relative(entry.path(), folder).string());
  return out;
}

// Results are judged by page widths, read either from a document open in the tested session or
// from a file on disk.
class AssembleToolsTest : public test_support::ToolSessionTest {
 protected:
  // Five pages 101 to 105 wide.
  std::uint64_t open_five() { return open("five.pdf", source_pdf({{101, 102, 103, 104, 105}})); }

  // The page widths of a PDF file, opened in a session of its own.
  static std::vector<float> file_widths(const fs::path& path) {
    // Opening the file in the tested session would change its number of open documents, which
    // several tests compare before and after a call.
    engine::Session reader;
    const json opened = call_json(reader, "doc_open", json{{"path", path.string()}});
    // If the file does not open, the widths come back empty and the caller's comparison fails,
    // instead of at() throwing here.
    if (!opened.is_object()) return {};
    std::vector<float> out;
    for (const auto& page : reader.find(opened.at("doc").get<std::uint64_t>())->pages())
      out.push_back(page.width);
    return out;
  }

  // The page widths of the open document an answer's `document` names.
  std::vector<float> answer_widths(const json& answer) {
    // An answer without an open document gives no widths, which is also what a case expects when
    // it writes files and opens nothing.
    if (!answer.contains("document")) return {};
    return widths(answer.at("document").at("doc").get<std::uint64_t>());
  }

  // Expected paths and messages are built from this string, so it must be spelled the way the
  // tools print the folder.
  std::string root() const { return folder.path().string(); }
};

using Widths = std::vector<float>;

// ---- Refusals ----

TEST_F(AssembleToolsTest, RefusedArgumentsWriteAndChangeNothing) {
  // As the first document of the session it gets id 1, the number used in the loop and in the
  // checks at the end.
  open_five();
  folder.write("a.pdf", source_pdf({{201, 202}}));
  folder.write("b.pdf", source_pdf({{301}}));
  folder.write("bad.bin", "\x01\x02 not a document");
  // Taken once the source files are in place, so a later difference can only come from a call that
  // should have been refused.
  const std::set<std::string> before = names_in(folder.path());
  const std::string r = root();
  // A sibling of the allowed folder whose name begins with the folder's full name: a check by
  // plain string prefix would take it for a path inside.
  const std::string outside = r + "-elsewhere";
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // Some rows turn on how a value is counted. Deleting 1, 2, 3, 4, 5, 2 lists six entries but
  // covers the five pages of the document, so it is refused just like 5, 4, 3, 2, 1. An insert
  // position may be one past the last page, hence 1 to 6 for five pages. Empty lists are spelled
  // json::array(), since empty braces would make a null.
  const std::vector<Case> cases = {
      // doc_create
      {"doc_create", {{"from", "scan"}}, "unknown source \"scan\""},
      {"doc_create", {{"from", "text"}}, "text needs `text` or `path`"},
      {"doc_create", {{"from", "text"}, {"text", 5}}, "text must be a string"},
      {"doc_create", {{"from", "blank"}, {"pages", "2"}}, "pages must be an integer"},
      {"doc_create", {{"from", "blank"}, {"width", "wide"}}, "width must be a number"},
      {"doc_create",
       {{"from", "text"}, {"path", "/etc/hostname"}},
       "/etc/hostname is outside the allowed directory " + r},
      {"doc_create", {{"from", "images"}}, "missing argument paths"},
      // doc_combine
      {"doc_combine", json::object(), "doc_combine: missing argument paths"},
      {"doc_combine", {{"paths", {"a.pdf"}}}, "combine needs at least two files"},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"pages", {"1"}}},
       "pages must list a range (or null) for each path"},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"groups", {-1, nullptr}}},
       "groups must list a number (or null) for each path"},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"groups", {1.5, nullptr}}},
       "groups must list a number (or null) for each path"},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"groups", {3, 3}}},
       fmt::format("groups[1]: group 3 is {0}/a.pdf, not {0}/b.pdf", r)},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"field_conflicts", "keep"}},
       "field_conflicts must be \"rename\" or \"merge\", not \"keep\""},
      {"doc_combine",
       {{"paths", {"a.pdf", "missing.pdf"}}},
       fmt::format("missing.pdf not found (looked for {0}/missing.pdf, --root {0})", r)},
      {"doc_combine",
       {{"paths", {"a.pdf", "/etc/hostname"}}},
       "/etc/hostname is outside the allowed directory " + r},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"pages", {"3", nullptr}}},
       "a: page 3 does not exist; the document has 2 pages"},
      {"doc_combine",
       {{"paths", {"a.pdf", "b.pdf"}}, {"out", "../escape.pdf"}},
       "../escape.pdf is outside the allowed directory " + r},
      {"doc_combine",
       {{"paths", {"a.pdf", "bad.bin"}}},
       "couldn't use bad.bin: this file type can't be converted; use a PDF, an image or a .txt file"},
      // doc_create_multiple
      {"doc_create_multiple", {{"paths", json::array()}}, "paths must list at least one file"},
      {"doc_create_multiple",
       {{"paths", {"a.pdf"}}, {"mode", "both"}},
       "mode must be \"combine\" or \"separate\", not \"both\""},
      {"doc_create_multiple",
       {{"paths", {"a.pdf"}}, {"mode", "separate"}},
       "mode \"separate\" needs out_dir"},
      {"doc_create_multiple",
       {{"paths", {"a.pdf"}}, {"mode", "separate"}, {"out_dir", outside}},
       outside + " is outside the allowed directory " + r},
      {"doc_create_multiple",
       {{"paths", {"a.pdf", "b.pdf"}}, {"pages", {"1"}}},
       "pages must list a range (or null) for each path"},
      // doc_split
      {"doc_split",
       {{"out_dir", "parts"}},
       "pass exactly one of every (pages per file), before (page numbers), "
       "bookmarks: true, or max_mb"},
      {"doc_split",
       {{"out_dir", "parts"}, {"every", 2}, {"max_mb", 1}},
       "pass exactly one of every (pages per file), before (page numbers), bookmarks: true, or max_mb"},
      {"doc_split",
       {{"out_dir", "parts"}, {"bookmarks", false}},
       "pass exactly one of every (pages per file), before (page numbers), bookmarks: true, or max_mb"},
      {"doc_split", {{"out_dir", "parts"}, {"every", 0}}, "every must be a positive page count"},
      {"doc_split", {{"out_dir", "parts"}, {"max_mb", 0}}, "max_mb must be positive"},
      {"doc_split", {{"out_dir", "parts"}, {"max_mb", "1"}}, "max_mb must be a number"},
      {"doc_split", {{"out_dir", "parts"}, {"before", {0}}}, "page numbers start at 1 (got 0)"},
      {"doc_split", {{"out_dir", "parts"}, {"bookmarks", true}}, "the document has no top-level bookmarks"},
      {"doc_split", {{"every", 2}}, "doc_split: missing argument out_dir"},
      {"doc_split", {{"out_dir", outside}, {"every", 2}}, outside + " is outside the allowed directory " + r},
      {"doc_split", {{"out_dir", "a.pdf"}, {"every", 2}}, r + "/a.pdf: Not a directory"},
      {"doc_split", {{"out_dir", "parts"}, {"before", json::array()}}, "before must list at least one page"},
      // page_extract
      {"page_extract", {{"pages", {6}}}, "page 6 is out of range: the document has 5 pages"},
      {"page_extract", {{"pages", json::array()}}, "pages must list at least one page"},
      {"page_extract", {{"pages", {1}}, {"separate", true}}, "separate files need out_dir"},
      {"page_extract",
       {{"pages", {1}}, {"separate", true}, {"out_dir", outside}},
       outside + " is outside the allowed directory " + r},
      {"page_extract",
       {{"pages", {1}}, {"out", outside + "/one.pdf"}},
       outside + "/one.pdf is outside the allowed directory " + r},
      {"page_extract", {{"pages", {1}}, {"delete", "yes"}}, "delete must be true or false"},
      {"page_extract",
       {{"pages", {1, 2, 3, 4, 5, 2}}, {"delete", true}},
       "a document must keep at least one page"},
      {"page_extract",
       {{"pages", {5, 4, 3, 2, 1}}, {"delete", true}, {"out", "all.pdf"}},
       "a document must keep at least one page"},
      // page_insert_file
      {"page_insert_file",
       {{"path", "a.pdf"}, {"at", 0}},
       "at must be between 1 and 6 (the document has 5 pages)"},
      {"page_insert_file",
       {{"path", "a.pdf"}, {"at", 7}},
       "at must be between 1 and 6 (the document has 5 pages)"},
      {"page_insert_file", {{"path", "a.pdf"}, {"at", 1}, {"pages", {3}}}, "page 3 does not exist"},
      {"page_insert_file", {{"path", "a.pdf"}, {"at", 1}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {"page_insert_file",
       {{"path", "a.pdf"}, {"at", 1}, {"pages", json::array()}},
       "pages must list at least one page"},
      {"page_insert_file",
       {{"path", "/etc/hostname"}, {"at", 1}},
       "/etc/hostname is outside the allowed directory " + r},
      {"page_insert_file",
       {{"path", "bad.bin"}, {"at", 1}},
       "couldn't use bad.bin: not a PDF file (no %PDF- header)"},
      // page_replace
      // The file's first two pages by default, and b.pdf has one.
      {"page_replace", {{"path", "b.pdf"}, {"pages", {1, 2}}}, "page 2 does not exist"},
      {"page_replace",
       {{"path", "a.pdf"}, {"pages", {1, 2}}, {"from_pages", {1}}},
       "1 pages can't replace 2"},
      {"page_replace", {{"path", "a.pdf"}, {"pages", {1}}, {"from_pages", {3}}}, "page 3 does not exist"},
      {"page_replace",
       {{"path", "a.pdf"}, {"pages", {1}}, {"from_pages", json::array()}},
       "0 pages can't replace 1"},
      {"page_replace",
       {{"path", "a.pdf"}, {"pages", {6}}},
       "page 6 is out of range: the document has 5 pages"},
      {"page_replace",
       {{"path", "a.pdf"}, {"pages", {1}}, {"from_pages", {0}}},
       "page numbers start at 1 (got 0)"},
      {"page_replace",
       {{"path", "missing.pdf"}, {"pages", {1}}},
       fmt::format("missing.pdf not found (looked for {0}/missing.pdf, --root {0})", r)},
  };
  // These tools work on an open document. Its id is added in the loop, so the table rows leave it
  // out.
  const std::set<std::string_view> with_doc = {"doc_split", "page_extract", "page_insert_file",
                                               "page_replace"};
  for (const Case& c : cases) {
    json arguments = c.arguments;
    if (with_doc.contains(c.tool)) arguments["doc"] = 1;
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  // The combine opens its sources as they are: it takes no passwords.
  EXPECT_TRUE(call_error(session, "doc_combine", json{{"paths", {"a.pdf", "b.pdf"}}, {"passwords", {"x"}}})
                  .starts_with("doc_combine: unknown argument \"passwords\""));
  // Folders count as names too, so this also shows that a refused split did not create "parts".
  EXPECT_EQ(names_in(folder.path()), before);
  EXPECT_FALSE(fs::exists(outside));
  // Still just the document opened at the start: no refused create or combine left one behind.
  EXPECT_EQ(session.documents().size(), 1u);
  const engine::OpenDocument& document = *session.find(1);
  EXPECT_TRUE(document.undo_stack.empty());
  EXPECT_FALSE(document.dirty);
  // The widths also cover the refused page_extract calls with delete, which must not remove pages
  // before they fail.
  EXPECT_EQ(widths(1), (Widths{101, 102, 103, 104, 105}));
}

// ---- doc_create ----

TEST_F(AssembleToolsTest, CreatesBlankAndTextDocuments) {
  // Placed in a subfolder to show that the document's name comes from the file name alone:
  // notes/letter.txt becomes letter.pdf.
  folder.write("notes/letter.txt", "Dear reader,\nthe text file.\n");
  struct Case {
    json arguments;
    std::string name;
    Widths widths;
    std::string text;  // of page 1, when set
  };
  // A page is 612 points wide unless the arguments say otherwise, for blank pages and for text
  // alike.
  const std::vector<Case> cases = {
      {{{"from", "blank"}}, "Untitled.pdf", {612}, ""},
      {{{"from", "blank"}, {"pages", 3}, {"width", 200}, {"height", 300}, {"name", "Form.pdf"}},
       "Form.pdf",
       {200, 200, 200},
       ""},
      // Counts outside 1..10000 are held to the range.
      {{{"from", "blank"}, {"pages", 0}}, "Untitled.pdf", {612}, ""},
      {{{"from", "blank"}, {"pages", -4}, {"width", 300}}, "Untitled.pdf", {300}, ""},
      {{{"from", "text"}, {"text", "Hello there"}}, "Text.pdf", {612}, "Hello there"},
      // Inline text wins over a path.
      {{{"from", "text"}, {"text", "Inline"}, {"path", "notes/letter.txt"}}, "Text.pdf", {612}, "Inline"},
      {{{"from", "text"}, {"path", "notes/letter.txt"}}, "letter.pdf", {612}, "Dear reader,\nthe text file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const json answer = call_json(session, "doc_create", c.arguments);
    ASSERT_TRUE(answer.is_object());
    const std::uint64_t id = answer.at("doc").get<std::uint64_t>();
    EXPECT_EQ(answer.at("name"), c.name);
    // A created document belongs to no file yet, so it has no path and counts as unsaved from the
    // start.
    EXPECT_EQ(answer.at("path"), nullptr);
    EXPECT_EQ(answer.at("dirty"), true);
    EXPECT_EQ(answer.at("pages"), c.widths.size());
    EXPECT_EQ(widths(id), c.widths);
    if (!c.text.empty()) {
      // The width is 612 for inline text and for a text file alike, so the page's text is what
      // tells which of the two was used.
      const json text = call_json(session, "text_extract", json{{"doc", id}, {"pages", {1}}});
      EXPECT_EQ(text.at("pages").at(0).at("text"), c.text);
    }
  }
  // Creating documents writes nothing: the folder holds just the text file and its subfolder.
  EXPECT_TRUE(names_in(folder.path()) == (std::set<std::string>{"notes", "notes/letter.txt"}));
}

TEST_F(AssembleToolsTest, CreatesImageDocuments) {
  // 144 × 72 pixels: as many points at the default 72 dots per inch.
  const std::string png =
      testing::images::as_string(testing::images::write_png({.width = 144,
                                                             .height = 72,
                                                             .colour_type = PNG_COLOR_TYPE_GRAY,
                                                             .samples = testing::images::ramp(144, 72, 1)}));
  folder.write("scan.png", png);
  // With nothing before the dot the base name is empty, and the document is called ".pdf".
  folder.write(".png", png);
  // This image states 144 dots per inch, so its 60 pixels make 60 / 144 × 72 = 30 points, unlike
  // the PNG, which falls back on the default.
  folder.write("photo.jpeg", testing::images::as_string(
                                 testing::images::write_jpeg({.width = 60,
                                                              .height = 30,
                                                              .samples = testing::images::ramp(60, 30, 3),
                                                              .density_unit = 1,
                                                              .x_density = 144,
                                                              .y_density = 144})));
  // The PNG signature followed by bytes that form no image data, so the file begins like an image
  // but cannot be read as one.
  folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest of an image");
  struct Case {
    json arguments;
    std::string name;
    Widths widths;
  };
  // At a given 36 dots per inch a pixel is two points: 144 pixels become 288 points and 60 become
  // 120, the JPEG's own density being set aside. A null dpi counts as not given. One image lends
  // its name to the document, while several give "Images.pdf".
  const std::vector<Case> cases = {
      {{{"from", "images"}, {"paths", {"scan.png"}}}, "scan.pdf", {144}},
      {{{"from", "images"}, {"paths", {"photo.jpeg"}}}, "photo.pdf", {30}},
      {{{"from", "images"}, {"paths", {".png"}}}, ".pdf", {144}},
      {{{"from", "images"}, {"paths", {"scan.png", "photo.jpeg"}}}, "Images.pdf", {144, 30}},
      // A given resolution applies to every image, whatever it says.
      {{{"from", "images"}, {"paths", {"scan.png", "photo.jpeg"}}, {"dpi", 36}}, "Images.pdf", {288, 120}},
      {{{"from", "images"}, {"paths", {"scan.png"}}, {"dpi", nullptr}, {"name", "Mine.pdf"}},
       "Mine.pdf",
       {144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const json answer = call_json(session, "doc_create", c.arguments);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("name"), c.name);
    EXPECT_EQ(answer.at("dirty"), true);
    EXPECT_EQ(widths(answer.at("doc").get<std::uint64_t>()), c.widths);
  }

  // Counted after the accepted cases, so the check at the end concerns the refusals alone. The
  // last of them has a good image before the broken one and must still open nothing.
  const std::size_t open_before = session.documents().size();
  struct Refusal {
    json arguments;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{{"from", "images"}, {"paths", {"scan.png"}}, {"dpi", "300"}}, "dpi must be a number"},
      {{{"from", "images"}, {"paths", {"scan.png"}}, {"dpi", 1201}}, "dpi must be between 1 and 1200"},
      {{{"from", "images"}, {"paths", {"scan.png"}}, {"dpi", 0.5}}, "dpi must be between 1 and 1200"},
      {{{"from", "images"}, {"paths", json::array()}}, "no images"},
      {{{"from", "images"}, {"paths", {"scan.png", "broken.png"}}}, "broken.png: "},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments.dump());
    // Compared by its start, because the row for the broken image leaves out the reason that
    // follows the file name.
    EXPECT_TRUE(call_error(session, "doc_create", r.arguments).starts_with(r.message))
        << call_error(session, "doc_create", r.arguments);
  }
  EXPECT_EQ(session.documents().size(), open_before);
}

// ---- doc_combine ----

TEST_F(AssembleToolsTest, CombinesChosenPagesInOrder) {
  folder.write("a.pdf", source_pdf({{101, 102, 103}}));
  folder.write("b.pdf", source_pdf({{201, 202}}));
  folder.write("notes.txt", "A text file becomes pages of its own.");
  struct Case {
    json arguments;
    Widths widths;
  };
  // A null range takes the whole file, and a range keeps the order it is written in: "3, 1" gives
  // 103 and then 101. The same path may be listed more than once, with a range for each place. The
  // text file turns into a page of the default width of 612.
  const std::vector<Case> cases = {
      {{{"paths", {"a.pdf", "b.pdf"}}}, {101, 102, 103, 201, 202}},
      {{{"paths", {"b.pdf", "a.pdf"}}, {"pages", {nullptr, "3, 1"}}}, {201, 202, 103, 101}},
      {{{"paths", {"a.pdf", "b.pdf", "a.pdf"}}, {"pages", {"1", "2", "2-3"}}}, {101, 202, 102, 103}},
      // One file split around another: one group, copied once.
      {{{"paths", {"a.pdf", "b.pdf", "a.pdf"}}, {"pages", {"1", nullptr, "3"}}, {"groups", {7, nullptr, 7}}},
       {101, 201, 202, 103}},
      {{{"paths", {"a.pdf", "notes.txt"}}, {"pages", {"2", nullptr}}}, {102, 612}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const json answer = call_json(session, "doc_combine", c.arguments);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("document").at("name"), "Combined");
    EXPECT_EQ(answer.at("document").at("dirty"), true);
    EXPECT_FALSE(answer.contains("path"));
    // The sources have no form fields, so there is nothing to rename and the member is left out.
    EXPECT_FALSE(answer.contains("renamed_fields"));
    EXPECT_GT(answer.at("bytes").get<std::uint64_t>(), 0u);
    EXPECT_EQ(answer_widths(answer), c.widths);
  }

  // `out` writes the file and, unless `open` says otherwise, opens nothing.
  const std::size_t open_before = session.documents().size();
  // Gives `overwrite` an older file to replace; the widths read below show that its content is
  // gone.
  folder.write("out/joined.pdf", "an older file");
  const json written =
      call_json(session, "doc_combine",
                json{{"paths", {"b.pdf", "a.pdf"}}, {"out", "out/joined.pdf"}, {"overwrite", true}});
  EXPECT_EQ(written.at("path"), root() + "/out/joined.pdf");
  EXPECT_FALSE(written.contains("document"));
  EXPECT_EQ(session.documents().size(), open_before);
  EXPECT_EQ(file_widths(folder.path() / "out/joined.pdf"), (Widths{201, 202, 101, 102, 103}));
  // The reported size must be that of the file as it stands on disk.
  EXPECT_EQ(written.at("bytes"), fs::file_size(folder.path() / "out/joined.pdf"));
  // With both `out` and `open`, the result is written and opened as well. The folder "new" does
  // not exist beforehand, so the call has to create it.
  const json both = call_json(session, "doc_combine",
                              json{{"paths", {"a.pdf", "b.pdf"}}, {"out", "new/both.pdf"}, {"open", true}});
  EXPECT_EQ(file_widths(folder.path() / "new/both.pdf"), (Widths{101, 102, 103, 201, 202}));
  EXPECT_EQ(answer_widths(both), (Widths{101, 102, 103, 201, 202}));
}

TEST_F(AssembleToolsTest, CombineRenamesFieldsOfTheSameNameUnlessMerged) {
  folder.write("one.pdf", source_pdf({{101}, "Name"}));
  folder.write("two.pdf", source_pdf({{201}, "Name"}));
  folder.write("other.pdf", source_pdf({{301}, "City"}));
  struct Case {
    json arguments;
    json renamed;  // null: no renamed_fields member
  };
  // The first file keeps its field name and later ones get a counter: three sources with "Name"
  // end up as Name, Name-1 and Name-2, listed as pairs of old and new name. The file listed twice
  // without groups counts as two sources, and both of its copies are renamed.
  const std::vector<Case> cases = {
      {{{"paths", {"one.pdf", "two.pdf"}}}, json::array({json::array({"Name", "Name-1"})})},
      {{{"paths", {"one.pdf", "two.pdf"}}, {"field_conflicts", "rename"}},
       json::array({json::array({"Name", "Name-1"})})},
      {{{"paths", {"one.pdf", "two.pdf", "two.pdf"}}},
       json::array({json::array({"Name", "Name-1"}), json::array({"Name", "Name-2"})})},
      {{{"paths", {"one.pdf", "two.pdf"}}, {"field_conflicts", "merge"}}, nullptr},
      {{{"paths", {"one.pdf", "other.pdf"}}}, nullptr},
      // The same file twice in one group is copied once: nothing to rename.
      {{{"paths", {"one.pdf", "one.pdf"}}, {"groups", {0, 0}}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const json answer = call_json(session, "doc_combine", c.arguments);
    ASSERT_TRUE(answer.is_object());
    // Null in the table stands for a member that must be absent, not for one that is present with
    // a null value.
    if (c.renamed.is_null()) {
      EXPECT_FALSE(answer.contains("renamed_fields")) << answer.dump();
    } else {
      // A missing member reads as null here, so the comparison fails with a message instead of an
      // exception.
      EXPECT_EQ(answer.value("renamed_fields", json()), c.renamed);
    }
  }
}

// Calls the numbering directly, without a session. A file without a number must get one of its
// own, since files that share a number are treated as one group.
TEST(FillGroups, KeepsGivenNumbersAndCountsOnFromTheLargest) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  using Given = std::vector<std::optional<std::uint64_t>>;
  struct Case {
    Given given;
    std::vector<std::uint64_t> filled;  // empty with `error`
    std::string error;
  };
  // For 3, none, 1, none the largest given number is 3, so the gaps become 4 and 5, and the unused
  // 2 stays unused. With no numbers given the count starts at 0. One gap after kMax - 1 still fits
  // as kMax; a second one would overflow and is refused. The largest number counts wherever it
  // stands, so a gap in front of kMax is refused too.
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{std::nullopt, std::nullopt}, {0, 1}, ""},
      {{3, std::nullopt, 1, std::nullopt}, {3, 4, 1, 5}, ""},
      {{std::nullopt, 0, std::nullopt}, {1, 0, 2}, ""},
      {{kMax}, {kMax}, ""},
      {{kMax - 1, std::nullopt}, {kMax - 1, kMax}, ""},
      {{kMax - 1, std::nullopt, std::nullopt}, {}, "group numbers are too large"},
      {{std::nullopt, kMax}, {}, "group numbers are too large"},
  };
  for (const Case& c : cases) {
    const auto filled = assemble::fill_groups(c.given);
    if (c.error.empty()) {
      ASSERT_TRUE(filled.has_value()) << filled.error().fmt();
      EXPECT_EQ(*filled, c.filled);
    } else {
      EXPECT_EQ(test_support::outcome_text(filled), c.error);
    }
  }
}

// ---- doc_create_multiple ----

TEST_F(AssembleToolsTest, CreateMultipleCombinesOrConvertsEachFile) {
  folder.write("a.pdf", source_pdf({{101, 102, 103}}));
  folder.write("notes.txt", "Notes in plain text.");
  folder.write("memo.txt", "A memo.");
  // No mode is given, and the files are combined. The spaces around the range are ignored, and the
  // descending 3-2 takes the pages backwards, as 103 and 102.
  const json combined = call_json(session, "doc_create_multiple",
                                  json{{"paths", {"notes.txt", "a.pdf"}}, {"pages", {nullptr, " 3-2 "}}});
  EXPECT_EQ(answer_widths(combined), (Widths{612, 103, 102}));
  EXPECT_EQ(combined.at("document").at("name"), "Combined");

  // One PDF per file beside files that are kept: PDFs are skipped, a file
  // that cannot be read is reported and the others go on.
  folder.write("out/notes.pdf", "keep me");
  // The four paths cover a text file whose output name is taken, a PDF, a missing file and a text
  // file after the failure, which must still be converted.
  const json separate = call_json(session, "doc_create_multiple",
                                  json{{"paths", {"notes.txt", "a.pdf", "missing.txt", "memo.txt"}},
                                       {"mode", "separate"},
                                       {"out_dir", "out"}});
  const json files = separate.at("files");
  // The answer has one entry for each path in the order given, including the skipped and the
  // failed one, so positions can be used below.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].at("output"), root() + "/out/notes (2).pdf");
  EXPECT_EQ(files[1], (json{{"path", "a.pdf"}, {"skipped", "already a PDF"}}));
  EXPECT_EQ(files[2].at("path"), "missing.txt");
  EXPECT_TRUE(files[2].contains("error"));
  EXPECT_EQ(files[3].at("output"), root() + "/out/memo.pdf");
  // The older file keeps its content, and the new output moves to the name with (2).
  EXPECT_EQ(file_text(folder.path() / "out/notes.pdf"), "keep me");
  EXPECT_EQ(file_widths(folder.path() / "out/notes (2).pdf"), (Widths{612}));
  EXPECT_EQ(files[3].at("bytes"), fs::file_size(folder.path() / "out/memo.pdf"));
  // The full list of names also shows that neither the skipped PDF nor the failed file left
  // anything in the folder.
  EXPECT_EQ(names_in(folder.path() / "out"),
            (std::set<std::string>{"memo.pdf", "notes (2).pdf", "notes.pdf"}));
}

// ---- doc_split ----

TEST_F(AssembleToolsTest, SplitsIntoNamedParts) {
  // Bookmarks at pages 2, 4 and 5, the last two of the same title, and a
  // child bookmark at page 3 that starts no part.
  const std::uint64_t id =
      open("book.pdf",
           source_pdf({{101, 102, 103, 104, 105},
                       std::nullopt,
                       {{"Caf\\351", 2, {{"Child", 3, {}}}}, {"Intro: A/B", 4, {}}, {"Intro: A/B", 5, {}}}}));
  struct Part {
    // Page numbers are counted from 1, and the last page belongs to the part.
    std::string name;
    int first;
    int last;
  };
  struct Case {
    json arguments;
    std::vector<Part> parts;
  };
  // The list 4, 2, 4, 9 is sorted, its duplicate dropped and the 9 ignored because there are five
  // pages, so parts start at 1, 2 and 4. With bookmarks, the pages before the first one form a
  // numbered part, the colon and slash of a title become underscores, and the second part with the
  // same title gets "-2".
  const std::vector<Case> cases = {
      {{{"every", 2}}, {{"book-part1.pdf", 1, 2}, {"book-part2.pdf", 3, 4}, {"book-part3.pdf", 5, 5}}},
      {{{"every", 9}}, {{"book-part1.pdf", 1, 5}}},
      {{{"before", {4, 2, 4, 9}}},
       {{"book-part1.pdf", 1, 1}, {"book-part2.pdf", 2, 3}, {"book-part3.pdf", 4, 5}}},
      {{{"bookmarks", true}},
       {{"book-part1.pdf", 1, 1},
        {"book-Caf\u00e9.pdf", 2, 3},
        {"book-Intro_ A_B.pdf", 4, 4},
        {"book-Intro_ A_B-2.pdf", 5, 5}}},
      {{{"max_mb", 100}}, {{"book-part1.pdf", 1, 5}}},
      // A limit below the size of one page puts every page in a part of its own.
      {{{"max_mb", 1e-6}},
       {{"book-part1.pdf", 1, 1},
        {"book-part2.pdf", 2, 2},
        {"book-part3.pdf", 3, 3},
        {"book-part4.pdf", 4, 4},
        {"book-part5.pdf", 5, 5}}},
  };
  const Widths all = {101, 102, 103, 104, 105};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.arguments.dump());
    // A folder for each case, because names such as book-part1.pdf come up repeatedly and would
    // otherwise be moved aside to a numbered name.
    const std::string out = fmt::format("split{}", i);
    json arguments = c.arguments;
    arguments["doc"] = id;
    arguments["out_dir"] = out;
    const json answer = call_json(session, "doc_split", arguments);
    ASSERT_TRUE(answer.is_object());
    const json& files = answer.at("files");
    // Ends the test on a wrong number of parts, before files are read by the index of the expected
    // ones.
    ASSERT_EQ(files.size(), c.parts.size()) << answer.dump();
    std::set<std::string> expected_names;
    for (std::size_t n = 0; n < c.parts.size(); ++n) {
      const Part& part = c.parts[n];
      const fs::path path = folder.path() / out / part.name;
      expected_names.insert(part.name);
      EXPECT_EQ(files[n].at("path"), path.string());
      EXPECT_EQ(files[n].at("first_page"), part.first);
      EXPECT_EQ(files[n].at("last_page"), part.last);
      // Turns page numbers that include the last page into a half-open range: pages 2 to 3 run
      // from begin + 1 up to begin + 3, which gives 102 and 103.
      EXPECT_EQ(file_widths(path), Widths(all.begin() + part.first - 1, all.begin() + part.last));
    }
    // Catches extra files as well as missing ones, since the loop above looks only at the expected
    // names.
    EXPECT_EQ(names_in(folder.path() / out), expected_names);
  }
  // The open document is not changed.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_FALSE(session.find(id)->dirty);
  // The parts are written but not opened in the session.
  EXPECT_EQ(session.documents().size(), 1u);
}

// The parts come from the document as edited, not from its file, and go
// beside the files already in the folder.
TEST_F(AssembleToolsTest, SplitsTheEditedDocumentAndKeepsFilesInTheFolder) {
  const std::uint64_t id = open("book.pdf", source_pdf({{103, 101, 102}}));
  // Position 4 is one past the last of the three pages, so the first page moves to the end and the
  // order becomes 101, 102, 103. The file on disk still starts with 103, which tells the two
  // sources apart in the parts.
  call_json(session, "page_move", json{{"doc", id}, {"pages", {1}}, {"to", 4}});
  folder.write("parts/book-part1.pdf", "first");
  folder.write("parts/book-part1 (2).pdf", "second");
  const json answer = call_json(session, "doc_split", json{{"doc", id}, {"every", 2}, {"out_dir", "parts"}});
  const json& files = answer.at("files");
  ASSERT_EQ(files.size(), 2u);
  // The plain name and (2) are both taken, so the first part gets (3). The second part's own name
  // is free and stays without a number.
  EXPECT_EQ(files[0].at("path"), root() + "/parts/book-part1 (3).pdf");
  EXPECT_EQ(files[1].at("path"), root() + "/parts/book-part2.pdf");
  EXPECT_EQ(file_text(folder.path() / "parts/book-part1.pdf"), "first");
  EXPECT_EQ(file_text(folder.path() / "parts/book-part1 (2).pdf"), "second");
  EXPECT_EQ(file_widths(folder.path() / "parts/book-part1 (3).pdf"), (Widths{101, 102}));
  EXPECT_EQ(file_widths(folder.path() / "parts/book-part2.pdf"), (Widths{103}));
}

// A name a part takes is taken for the parts after it, also while the parts
// are still being written together: a bookmark titled as the free name
// another part moved to gets the next one.
TEST_F(AssembleToolsTest, SplitPartsNeverShareAName) {
  const std::uint64_t id =
      open("book.pdf", source_pdf({{101, 102, 103}, std::nullopt, {{"A", 1, {}}, {"A (2)", 2, {}}, {"B", 3, {}}}}));
  // Pushes the first part from "book-A" to "book-A (2)", which is just the name the second
  // bookmark asks for. That part then has to move on to "book-A (2) (2)".
  folder.write("parts/book-A.pdf", "kept");
  const json answer =
      call_json(session, "doc_split", json{{"doc", id}, {"bookmarks", true}, {"out_dir", "parts"}});
  const json& files = answer.at("files");
  ASSERT_EQ(files.size(), 3u) << answer.dump();
  EXPECT_EQ(files[0].at("path"), root() + "/parts/book-A (2).pdf");
  EXPECT_EQ(files[1].at("path"), root() + "/parts/book-A (2) (2).pdf");
  EXPECT_EQ(files[2].at("path"), root() + "/parts/book-B.pdf");
  EXPECT_EQ(file_text(folder.path() / "parts/book-A.pdf"), "kept");
  // The widths show that the second part did not overwrite the first: 101 and 102 are in separate
  // files.
  EXPECT_EQ(file_widths(folder.path() / "parts/book-A (2).pdf"), (Widths{101}));
  EXPECT_EQ(file_widths(folder.path() / "parts/book-A (2) (2).pdf"), (Widths{102}));
  EXPECT_EQ(names_in(folder.path() / "parts"),
            (std::set<std::string>{"book-A (2) (2).pdf", "book-A (2).pdf", "book-A.pdf", "book-B.pdf"}));
}

// ---- page_extract ----

TEST_F(AssembleToolsTest, ExtractsPagesIntoANewDocumentOrFiles) {
  const std::uint64_t id = open_five();
  // A new open document, named after the source, pages in list order.
  const json opened = call_json(session, "page_extract", json{{"doc", id}, {"pages", {3, 1, 3}}});
  EXPECT_EQ(opened.at("document").at("name"), "five.pdf (extract)");
  EXPECT_EQ(opened.at("document").at("path"), nullptr);
  // Inside one document a page listed twice is copied twice, unlike the separate files further
  // down.
  EXPECT_EQ(answer_widths(opened), (Widths{103, 101, 103}));
  // The entry about the source document appears when pages are deleted from it, which was not
  // asked for here.
  EXPECT_FALSE(opened.contains("original"));

  // A file, not opened unless asked.
  const std::size_t open_before = session.documents().size();
  const json written =
      call_json(session, "page_extract", json{{"doc", id}, {"pages", {2}}, {"out", "x/two.pdf"}});
  EXPECT_EQ(written.at("path"), root() + "/x/two.pdf");
  EXPECT_FALSE(written.contains("document"));
  EXPECT_EQ(session.documents().size(), open_before);
  EXPECT_EQ(file_widths(folder.path() / "x/two.pdf"), (Widths{102}));

  // One file per page; a name already taken is kept and a page listed twice
  // is written once.
  folder.write("pages/five-page4.pdf", "kept");
  const json separate =
      call_json(session, "page_extract",
                json{{"doc", id}, {"pages", {2, 4, 2}}, {"separate", true}, {"out_dir", "pages"}});
  const std::string pages = root() + "/pages/";
  // One path for each listed page: the second mention of page 2 repeats the path of the first, so
  // three entries stand for two files.
  EXPECT_EQ(separate.at("files"),
            (json{pages + "five-page2.pdf", pages + "five-page4 (2).pdf", pages + "five-page2.pdf"}));
  EXPECT_EQ(file_text(folder.path() / "pages/five-page4.pdf"), "kept");
  EXPECT_EQ(file_widths(folder.path() / "pages/five-page2.pdf"), (Widths{102}));
  EXPECT_EQ(file_widths(folder.path() / "pages/five-page4 (2).pdf"), (Widths{104}));
  EXPECT_EQ(names_in(folder.path() / "pages"),
            (std::set<std::string>{"five-page2.pdf", "five-page4 (2).pdf", "five-page4.pdf"}));
  EXPECT_EQ(session.documents().size(), open_before);

  // Nothing so far changed the source.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  // Compared by widths in addition to the undo stack, so a change that recorded no undo step would
  // be noticed too.
  EXPECT_EQ(widths(id), (Widths{101, 102, 103, 104, 105}));
}

// Extracting and deleting happen in one call, and the deletion must be a single undo step however
// many pages it covers.
TEST_F(AssembleToolsTest, ExtractWithDeleteRemovesThePagesAsOneStep) {
  struct Case {
    json arguments;
    Widths extract;  // of the opened extract, when one is opened
    std::vector<std::string> files;
    Widths left;
  };
  // The extract follows the order of the list, 104 then 102, while the pages left behind keep
  // their own order. The cases that write files open no extract, so their expected widths are
  // empty.
  const std::vector<Case> cases = {
      {{{"pages", {4, 2}}, {"delete", true}}, {104, 102}, {}, {101, 103, 105}},
      {{{"pages", {5}}, {"delete", true}, {"separate", true}, {"out_dir", "cut"}},
       {},
       {"five-page5.pdf"},
       {101, 102, 103, 104}},
      {{{"pages", {1, 2}}, {"delete", true}, {"out", "cut.pdf"}}, {}, {}, {103, 104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // Each case opens a document of its own under a new id, so what one case leaves on the undo or
    // redo side cannot reach the next.
    const std::uint64_t id = open_five();
    json arguments = c.arguments;
    arguments["doc"] = id;
    const json answer = call_json(session, "page_extract", arguments);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer_widths(answer), c.extract);
    const json& original = answer.at("original");
    EXPECT_EQ(original.at("doc"), id);
    EXPECT_EQ(original.at("pages"), c.left.size());
    // Four pages left out of five means that one was deleted, and the label is then in the
    // singular.
    EXPECT_EQ(original.at("undo"), c.left.size() == 4 ? "Delete page" : "Delete pages");
    EXPECT_EQ(widths(id), c.left);
    for (const std::string& name : c.files) EXPECT_TRUE(fs::exists(folder.path() / "cut" / name)) << name;
    // One undo must bring back every deleted page at its old place; a deletion recorded page by
    // page would leave some missing.
    call_json(session, "edit_undo", json{{"doc", id}});
    EXPECT_EQ(widths(id), (Widths{101, 102, 103, 104, 105}));
  }
  // Read after the undo: restoring the pages in the document does not take back the file that was
  // written.
  EXPECT_EQ(file_widths(folder.path() / "cut.pdf"), (Widths{101, 102}));
}

// ---- page_insert_file and page_replace ----

TEST_F(AssembleToolsTest, InsertsAndReplacesPagesFromAFile) {
  folder.write("other.pdf", source_pdf({{201, 202, 203}}));
  struct Case {
    std::string_view tool;
    json arguments;
    Widths widths;
    std::string undo;
  };
  // New pages go in front of page `at`, so 1 puts them first and 6 appends them to five pages.
  // Their order is that of the list, and listing page 2 twice inserts it twice. In a replace, the
  // lists are paired entry by entry: for pages 4 and 2 with no source pages given, page 4 becomes
  // 201 and page 2 becomes 202.
  const std::vector<Case> cases = {
      {"page_insert_file",
       {{"at", 1}},
       {201, 202, 203, 101, 102, 103, 104, 105},
       "Insert pages from other.pdf"},
      {"page_insert_file",
       {{"at", 6}, {"pages", {3, 1}}},
       {101, 102, 103, 104, 105, 203, 201},
       "Insert pages from other.pdf"},
      {"page_insert_file",
       {{"at", 3}, {"pages", {2, 2}}},
       {101, 102, 202, 202, 103, 104, 105},
       "Insert pages from other.pdf"},
      // The file's first pages by default, one for each page replaced.
      {"page_replace", {{"pages", {4, 2}}}, {101, 202, 103, 201, 105}, "Replace pages"},
      {"page_replace",
       {{"pages", {1, 5}}, {"from_pages", {3, 2}}},
       {203, 102, 103, 104, 202},
       "Replace pages"},
      {"page_replace", {{"pages", {3}}, {"from_pages", {3}}}, {101, 102, 203, 104, 105}, "Replace page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.arguments.dump()));
    const std::uint64_t id = open_five();
    json arguments = c.arguments;
    arguments["doc"] = id;
    // The source file is the same for the whole table, so it is added here, and the undo label
    // names it for inserts.
    arguments["path"] = "other.pdf";
    const json answer = call_json(session, c.tool, arguments);
    ASSERT_TRUE(answer.is_object());
    // An insert grows the document by the pages it adds, while a replace leaves the count at five.
    EXPECT_EQ(answer.at("pages"), c.widths.size());
    EXPECT_EQ(answer.at("undo"), c.undo);
    EXPECT_EQ(answer.at("dirty"), true);
    EXPECT_EQ(widths(id), c.widths);
    // A single undo takes back the whole insert or replace, even when it touched several pages.
    call_json(session, "edit_undo", json{{"doc", id}});
    EXPECT_EQ(widths(id), (Widths{101, 102, 103, 104, 105}));
  }
}

}  // namespace
}  // namespace vexa::automation
