// Every tool of the catalogue that writes a file it is told the name of, or
// into a folder it is told, run against a file and a link already at the
// name: nothing is replaced unless the tool offers `overwrite` and the call
// sets it, and nothing is ever written through the link. The tools are
// found from their schemas, so a new path argument must be placed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/catalogue.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::read_file;

// How a path argument is written.
enum class Rule {
  Replaces,         // a named file: an existing file or link only with overwrite
  NeverReplaces,    // a named file that must be new
  FolderOverwrite,  // files into a folder: taken names only with overwrite
  FolderFreeName,   // files into a folder: a taken name gives way to another
  Read,             // an input
  // Neither of the two tests that call tools picks this rule or Read, so entries under them carry
  // a reason instead of a call.
  OwnFile,          // a file the tool keeps and updates itself
};

// One page that draws text and an image, with an outline entry and a
// comment, that the optimiser can make smaller (a thumbnail, a font twice,
// an uncompressed content stream).
std::string sample_pdf() {
  // The text is repeated 20 times and left uncompressed so that the content stream has something
  // to gain from compression.
  std::string text;
  for (int line = 0; line < 20; ++line) text += "BT /F1 12 Tf 10 50 Td (Hello again) Tj ET\n";
  // The matrix scales the image to 50 by 50 points at (120, 20), so it ends at (170, 70), inside
  // the 200 by 100 page.
  text += "q 50 0 0 50 120 20 cm /Im0 Do Q\n";
  // The objects refer to each other by position in this list, counted from 1: the page is 3, its
  // content 4, the fonts 5 and 6, the thumbnail 7, the image 8, the outline 9 with its entry 10,
  // and the comment 11. Inserting an object in the middle shifts the later numbers, so add new
  // ones at the end. The stream lengths must match the image sizes: 8 x 8 grey pixels take 64
  // bytes, 4 x 4 take 16.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> "
      "/XObject << /Im0 8 0 R >> >> /Contents 4 0 R /Thumb 7 0 R /Annots [11 0 R] >>",
      testing::stream(text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream(std::string(64, 'x'),
                      "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "),
      testing::stream(std::string(16, 'A'),
                      "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 "),
      "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
      "<< /Title (Start) /Parent 9 0 R /Dest [3 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Look here) /T (Rev) /NM (n1) /P 3 0 R "
      ">>",
  });
}

// Gives the argument builders below their inputs: documents already open, passed by id, and files
// on disk, passed by a name relative to the test folder. The builders take the fixture as a
// parameter, so the table of tools can also be built without one.
class NamedOutputsTest : public test_support::ToolSessionTest {
 public:
  void SetUp() override {
    // The base class must be set up first, because the lines below already open documents and
    // write into its folder.
    ToolSessionTest::SetUp();
    sample = open("sample.pdf", sample_pdf());
    other = open("other.pdf", testing::text_pages({"Something else"}));
    pages = open("pages.pdf", testing::text_pages({"first", "second"}));
    // These two are written but not opened, for the tools that take input paths rather than a
    // document id.
    folder.write("in/one.pdf", testing::text_pages({"one"}));
    folder.write("in/two.pdf", testing::text_pages({"two"}));
    folder.write(
        "data.xfdf",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
        "<field name=\"city\"><value>Rome</value></field></fields></xfdf>\n");
  }

  // A new document of its own (a save makes its target the document's file).
  std::uint64_t open_new() { return open(fmt::format("to-save-{}.pdf", ++saves), sample_pdf()); }

  // Document ids, valid once SetUp has run; 0 is just the value before that.
  std::uint64_t sample = 0;
  std::uint64_t other = 0;
  std::uint64_t pages = 0;
  // Counts the calls of open_new in one test, so the names run to-save-1.pdf, to-save-2.pdf and so
  // on without repeating.
  unsigned saves = 0;
};

// A call of a writing tool: its arguments with the output argument set to
// the given name (a file name, or a folder for the folder rules).
using Arguments = std::function<json(NamedOutputsTest&, const std::string& name)>;

// One row of the table: the rule decides which test picks the argument up, and a row without a
// call is skipped there and must give its reason in `why`.
struct Writer {
  Rule rule;
  // Empty where no file name is built from it, as for the folder rules and most rows without a
  // call.
  std::string extension;  // of the named file
  Arguments arguments;    // none: `why` says where the rule is shown
  std::string why;
};

// Every path argument of the catalogue's writing tools: "tool property", a
// member of an array's items as "tool property[].member".
std::map<std::string, Writer> path_arguments() {
  // Builds the common call with just a document and an output: doc_and("out") called with "a.json"
  // gives {"doc": <sample id>, "out": "a.json"}. The key is captured by value because the returned
  // function outlives this call, and the id is read when the call is built, after SetUp.
  const auto doc_and = [](std::string key) {
    return [key](NamedOutputsTest& t, const std::string& name) {
      return json{{"doc", t.sample}, {key, name}};
    };
  };
  const Writer read{Rule::Read, "", nullptr, "an input"};
  const auto reads = [&](std::initializer_list<const char*> names) {
    std::map<std::string, Writer> out;
    for (const char* name : names) out.emplace(name, read);
    return out;
  };
  // Inputs of tools that may write. They are listed so that the comparison with the schemas is
  // complete; a tool can also have an output row further down, as form_merge_data has `paths` here
  // and `path` there.
  std::map<std::string, Writer> all = reads({
      "attachment_add path",
      "bookmark_import file",
      "stamp_custom path",
      "comment_add path",
      "fill_sign_add path",
      "doc_import_data path",
      "doc_watermark file",
      "doc_background file",
      "doc_batch paths",
      "doc_open path",
      "doc_combine paths",
      "doc_create path",
      "doc_create paths",
      "doc_create_multiple paths",
      "form_set_image path",
      "form_merge_data paths",
      "action_run paths",
      "model_add path",
      "ocr_recognize_files paths",
      "page_insert_file path",
      "page_add_image path",
      "page_replace path",
      "image_edit path",
      "text_font_import path",
      "doc_bates_multi files[].input",
      "ocr_export_tables user_dictionary_dir",
  });
  // emplace keeps the first entry for a key, so adding a key that is already in the table changes
  // nothing and gives no error. Remove the old row when an argument moves to another rule.
  const auto add = [&](std::string key, Writer writer) { all.emplace(std::move(key), std::move(writer)); };
  add("accessibility_report path", {Rule::Replaces, "html", doc_and("path"), ""});
  const auto review = [](NamedOutputsTest& t, const std::string& name) {
    return json{{"before", t.sample}, {"after", t.other}, {"path", name}};
  };
  add("accessibility_review_record path", {Rule::Replaces, "json", review, ""});
  add("accessibility_review_html path", {Rule::Replaces, "html", review, ""});
  add("accessibility_review_save path",
      {Rule::OwnFile, "", nullptr,
       "replaces only a review sidecar of its own, and refuses a link (review_tools_test)"});
  add("ocr_dictionary path", {Rule::OwnFile, "", nullptr, "updates the word list at its path"});
  add("bookmark_export out", {Rule::Replaces, "json", doc_and("out"), ""});
  add("comments_summarize out", {Rule::Replaces, "pdf", doc_and("out"), ""});
  add("doc_export_data path", {Rule::Replaces, "xfdf", doc_and("path"), ""});
  add("doc_export_office path", {Rule::Replaces, "md", doc_and("path"), ""});
  add("doc_export_text path", {Rule::Replaces, "txt", doc_and("path"), ""});
  add("doc_reduce path", {Rule::Replaces, "pdf", doc_and("path"), ""});
  add("doc_optimize path", {Rule::Replaces, "pdf", doc_and("path"), ""});
  add("doc_print path", {Rule::Replaces, "pdf", doc_and("path"), ""});
  // Each building of the arguments opens a fresh document, even for a call that will be refused,
  // so no save starts from a document that an earlier save has tied to another file.
  add("doc_save path", {Rule::Replaces, "pdf",
                        [](NamedOutputsTest& t, const std::string& name) {
                          return json{{"doc", t.open_new()}, {"path", name}};
                        },
                        ""});
  add("doc_compare_report path", {Rule::Replaces, "pdf",
                                  [](NamedOutputsTest& t, const std::string& name) {
                                    return json{{"doc", t.sample}, {"other", t.other}, {"path", name}};
                                  },
                                  ""});
  // Shared by two tools that take the same arguments. The inner braces hold plain strings, so they
  // become a JSON array of two paths and not an object.
  const auto combine = [](NamedOutputsTest&, const std::string& name) {
    return json{{"paths", {"in/one.pdf", "in/two.pdf"}}, {"out", name}};
  };
  add("doc_combine out", {Rule::Replaces, "pdf", combine, ""});
  add("doc_create_multiple out", {Rule::Replaces, "pdf", combine, ""});
  add("page_extract out", {Rule::Replaces, "pdf",
                           [](NamedOutputsTest& t, const std::string& name) {
                             return json{{"doc", t.sample}, {"pages", json::array({1})}, {"out", name}};
                           },
                           ""});
  add("form_merge_data path", {Rule::Replaces, "csv",
                               [](NamedOutputsTest&, const std::string& name) {
                                 return json{{"paths", {"data.xfdf"}}, {"path", name}};
                               },
                               ""});
  add("measure_export out", {Rule::Replaces, "csv", doc_and("out"), ""});
  add("image_save path", {Rule::Replaces, "png",
                          [](NamedOutputsTest& t, const std::string& name) {
                            return json{{"doc", t.sample}, {"page", 1}, {"image", 1}, {"path", name}};
                          },
                          ""});
  add("ocr_recognize out", {Rule::NeverReplaces, "pdf",
                            [](NamedOutputsTest& t, const std::string& name) {
                              return json{{"doc", t.sample}, {"output_mode", "editable"}, {"out", name}};
                            },
                            ""});
  add("ocr_review_apply out",
      {Rule::NeverReplaces, "", nullptr, "needs a review of recognised words (ocr_review_test)"});
  add("ocr_export_tables out",
      {Rule::NeverReplaces, "", nullptr, "writes only the tables it finds (ocr_tables_test)"});
  add("doc_bates_multi files[].output",
      {Rule::NeverReplaces, "pdf",
       [](NamedOutputsTest&, const std::string& name) {
         // The nested braces make an array with one object, {"files": [{"input": "in/one.pdf",
         // "output": name}]}, which is the shape the key files[].output stands for.
         return json{{"files", {{{"input", "in/one.pdf"}, {"output", name}}}}};
       },
       ""});
  add("doc_export_images folder", {Rule::FolderOverwrite, "", doc_and("folder"), ""});
  add("doc_export_all_images folder", {Rule::FolderOverwrite, "", doc_and("folder"), ""});
  // Uses the two-page document, so that splitting at every page has more than one file to name.
  add("doc_split out_dir", {Rule::FolderFreeName, "",
                            [](NamedOutputsTest& t, const std::string& name) {
                              return json{{"doc", t.pages}, {"every", 1}, {"out_dir", name}};
                            },
                            ""});
  // The same tool as the `out` row above, but with `separate` set it writes into a folder, so its
  // two outputs fall under different rules and are tested apart.
  add("page_extract out_dir",
      {Rule::FolderFreeName, "",
       [](NamedOutputsTest& t, const std::string& name) {
         return json{{"doc", t.sample}, {"pages", json::array({1})}, {"separate", true}, {"out_dir", name}};
       },
       ""});
  add("doc_create_multiple out_dir",
      {Rule::FolderFreeName, "", nullptr, "writes only files that are not PDFs yet (assemble_tools_test)"});
  add("doc_batch out_dir",
      {Rule::FolderFreeName, "",
       [](NamedOutputsTest&, const std::string& name) {
         return json{{"paths", {"in/one.pdf"}}, {"out_dir", name}, {"steps", {"optimize"}}};
       },
       ""});
  add("action_run folder",
      {Rule::FolderFreeName, "",
       [](NamedOutputsTest&, const std::string& name) {
         return json{{"action", "Mark as Confidential"}, {"paths", {"in/one.pdf"}}, {"folder", name}};
       },
       ""});
  add("ocr_recognize_files folder",
      {Rule::FolderFreeName, "", nullptr, "needs the recognition models (ocr_files_test)"});
  return all;
}

// Whether a property names a file or a folder, by its name.
bool path_like(const std::string& name) {
  // A property with a new kind of name that is neither in this set nor caught by the endings below
  // goes unnoticed by the placement test, so extend this when the schemas gain one.
  static const std::set<std::string> names = {"path", "paths", "out",   "out_dir", "folder",
                                              "file", "files", "input", "output",  "directories"};
  const auto ends = [&](std::string_view tail) { return name.ends_with(tail); };
  // The endings catch longer names such as user_dictionary_dir, which is not in the set.
  return names.contains(name) || ends("_path") || ends("_dir") || ends("_file") || ends("_folder");
}

// True for a string or an array of strings. A property without a type yields null here and does
// not count. An array of objects, such as `files` of doc_bates_multi, is also false; its members
// are checked one by one by the caller.
bool takes_text(const json& schema) {
  if (schema.value("type", json()) == "string") return true;
  return schema.value("type", json()) == "array" && schema.contains("items") &&
         schema["items"].value("type", json()) == "string";
}

// The path arguments of the tools that may write, from their schemas.
std::set<std::string> path_arguments_in_schemas() {
  std::set<std::string> found;
  for (const ToolEntry& entry : tools::CATALOGUE) {
    // Read-only tools are left out, so a row for one of them in path_arguments() would make the
    // comparison fail.
    if (entry.read_only) continue;
    for (const auto& [name, schema] : entry.input_schema.at("properties").items()) {
      // The key must be spelled exactly as in path_arguments(): the tool name, one space, then the
      // property.
      if (path_like(name) && takes_text(schema)) found.insert(entry.name + " " + name);
      const json* items = schema.contains("items") ? &schema["items"] : nullptr;
      // Looks one level into an array's objects, which gives keys like "doc_bates_multi
      // files[].input"; deeper nesting is not searched.
      if (items == nullptr || !items->contains("properties")) continue;
      for (const auto& [member, member_schema] : items->at("properties").items()) {
        if (path_like(member) && takes_text(member_schema))
          found.insert(entry.name + " " + name + "[]." + member);
      }
    }
  }
  return found;
}

// False for a tool that does not exist as well as for one without the property.
bool offers_overwrite(const std::string& tool) {
  const ToolEntry* entry = tools::find_tool(tool);
  return entry != nullptr && entry->input_schema.at("properties").contains("overwrite");
}

// With the error code, a folder that cannot be read gives an empty list instead of an exception.
// Names starting with a dot are left out, and the rest are sorted because directory order is
// unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with(".")) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

// "doc_split out_dir" gives "doc_split"; a key without a space comes back whole.
std::string tool_of(const std::string& key) { return key.substr(0, key.find(' ')); }

TEST(NamedOutputs, EveryPathArgumentOfAWritingToolIsPlaced) {
  const std::map<std::string, Writer> placed = path_arguments();
  std::set<std::string> keys;
  for (const auto& [key, writer] : placed) keys.insert(key);
  // Compares in both directions: an argument missing from the table fails, and so does a row whose
  // tool or property is gone from the schemas.
  EXPECT_EQ(path_arguments_in_schemas(), keys)
      << "a path argument of a tool that may write: place it in path_arguments() with its rule";
  for (const auto& [key, writer] : placed) {
    SCOPED_TRACE(key);
    const std::string tool = tool_of(key);
    if (writer.rule == Rule::Replaces || writer.rule == Rule::FolderOverwrite) {
      EXPECT_TRUE(offers_overwrite(tool)) << "a tool that may replace a file offers overwrite";
    }
    // Outside the input rows, a tool that offers overwrite must also be marked destructive; one
    // without overwrite passes either way.
    if (writer.rule != Rule::Read)
      EXPECT_TRUE(tools::find_tool(tool)->destructive || !offers_overwrite(tool));
    if (!writer.arguments) EXPECT_FALSE(writer.why.empty());
  }
}

TEST_F(NamedOutputsTest, NamedFilesAreReplacedOnlyWithOverwriteAndLinksAreNeverWrittenThrough) {
  for (const auto& [key, writer] : path_arguments()) {
    if ((writer.rule != Rule::Replaces && writer.rule != Rule::NeverReplaces) || !writer.arguments) continue;
    SCOPED_TRACE(key);
    const std::string tool = tool_of(key);
    // All tools share one folder, so the names carry the tool and the first three letters of the
    // argument: "doc_bates_multi files[].output" gives "doc_bates_multi-fil". That also keeps
    // brackets out of file names, but two tested arguments of one tool must differ in those
    // letters.
    const std::string stem = fmt::format("{}-{}", tool, key.substr(key.find(' ') + 1, 3));
    const std::string taken = stem + "-taken." + writer.extension;
    const std::string link = stem + "-link." + writer.extension;
    const std::string target = stem + "-target." + writer.extension;
    folder.write(taken, "user file");
    folder.write(target, "linked file");
    fs::create_symlink(folder.path() / target, folder.path() / link);
    // symlink_status looks at the link itself, so a link swapped for a file shows up there, while
    // a write through the link shows up in the target's content.
    const auto unchanged = [&] {
      EXPECT_EQ(read_file(folder.path() / taken), "user file");
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.path() / link)));
      EXPECT_EQ(read_file(folder.path() / target), "linked file");
    };
    for (const std::string& name : {taken, link}) {
      // call_error gives "ok" when the call succeeds and the error message otherwise.
      const std::string refusal = call_error(session, tool, writer.arguments(*this, name));
      if (offers_overwrite(tool)) {
        // The message has to name the path that was asked for, so for the link it is the link's
        // own path and not its target's.
        EXPECT_EQ(refusal, (folder.path() / name).string() + " already exists; set overwrite to replace it")
            << name;
        // An explicit false must be refused just like a missing value. The arguments are built
        // anew because some builders open a document for each call.
        json arguments = writer.arguments(*this, name);
        arguments["overwrite"] = false;
        EXPECT_NE(call_error(session, tool, arguments), "ok");
      } else {
        // Without an overwrite option the wording is left to the tool; it just has to refuse.
        EXPECT_NE(refusal, "ok") << name;
      }
      unchanged();
    }
    if (writer.rule == Rule::NeverReplaces) continue;

    for (const std::string& name : {taken, link}) {
      json arguments = writer.arguments(*this, name);
      arguments["overwrite"] = true;
      EXPECT_EQ(call_error(session, tool, arguments), "ok") << name;
    }
    // The overwriting calls must have replaced the link itself: its name is now a regular file
    // with new content, and the file it pointed to is as it was.
    EXPECT_NE(read_file(folder.path() / taken), "user file");
    EXPECT_EQ(fs::symlink_status(folder.path() / link).type(), fs::file_type::regular);
    EXPECT_NE(read_file(folder.path() / link), "linked file");
    EXPECT_EQ(read_file(folder.path() / target), "linked file");
  }
}

TEST_F(NamedOutputsTest, FolderOutputsNeverReplaceAFileOrWriteThroughALinkUnasked) {
  for (const auto& [key, writer] : path_arguments()) {
    if ((writer.rule != Rule::FolderOverwrite && writer.rule != Rule::FolderFreeName) || !writer.arguments)
      continue;
    SCOPED_TRACE(key);
    const std::string tool = tool_of(key);
    // The full argument name is used here, so each row gets its own set of folders, such as
    // page_extract-out_dir-fresh.
    const std::string stem = tool + "-" + key.substr(key.find(' ') + 1);
    // The names the tool writes into an empty folder.
    ASSERT_EQ(call_error(session, tool, writer.arguments(*this, stem + "-fresh")), "ok");
    // The names are learned from a first run, so the test relies on the tool choosing the same
    // names again for the same input in another folder.
    const std::vector<std::string> written = names_in(folder.path() / (stem + "-fresh"));
    // With no names, the loops below would check nothing and still pass.
    ASSERT_FALSE(written.empty());

    // The same names taken, by files in one folder and by links in another.
    const fs::path files = folder.path() / (stem + "-files");
    const fs::path links = folder.path() / (stem + "-links");
    const fs::path targets = folder.path() / (stem + "-targets");
    for (const fs::path& made : {files, links, targets}) fs::create_directories(made);
    for (const std::string& name : written) {
      // The paths here include the test folder, while folder.write takes names relative to it.
      folder.write((files / name).lexically_relative(folder.path()), "user file");
      folder.write((targets / name).lexically_relative(folder.path()), "linked file");
      fs::create_symlink(targets / name, links / name);
    }
    // Checks that each taken name still holds what was put there, and in both cases that the link
    // targets kept their content.
    const auto kept = [&](const fs::path& where, bool as_links) {
      for (const std::string& name : written) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(targets / name), "linked file");
        if (as_links) {
          EXPECT_TRUE(fs::is_symlink(fs::symlink_status(where / name)));
        } else {
          EXPECT_EQ(read_file(where / name), "user file");
        }
      }
    };
    for (const fs::path& where : {files, links}) {
      const std::string outcome = call_error(session, tool, writer.arguments(*this, where.filename()));
      if (writer.rule == Rule::FolderOverwrite) {
        EXPECT_NE(outcome, "ok");
      } else {
        EXPECT_EQ(outcome, "ok");
        // Success alone is not enough: the taken names are still there, so the folder must now
        // list more than it started with. If one name was taken, at least two must be found, which
        // rules out a tool that silently skips its output.
        EXPECT_GT(names_in(where).size(), written.size()) << "the output took another name";
      }
      kept(where, where == links);
    }
    // The free-name tools are done, having shown that they write beside the taken files; the rest
    // must also replace them when asked.
    if (writer.rule == Rule::FolderFreeName) continue;

    for (const fs::path& where : {files, links}) {
      json arguments = writer.arguments(*this, where.filename());
      arguments["overwrite"] = true;
      EXPECT_EQ(call_error(session, tool, arguments), "ok");
    }
    // Each name must have been replaced in both folders, not just the first one that clashed, and
    // the links must have become files of their own.
    for (const std::string& name : written) {
      EXPECT_NE(read_file(files / name), "user file");
      EXPECT_EQ(fs::symlink_status(links / name).type(), fs::file_type::regular);
      EXPECT_EQ(read_file(targets / name), "linked file");
    }
  }
}

}  // namespace
}  // namespace vexa::automation
