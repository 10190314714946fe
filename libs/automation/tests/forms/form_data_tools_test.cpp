// The form data exchange tools: the export's format from the path, its
// refusals before anything is written, the import as one undoable step with
// its counts, and the merged table of several data files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::read_file;

// One page with a text field `name` holding "Ann", an empty text field
// `city`, a password field `pin` holding "s3cr3t", and a sticky note.
std::string form_pdf() {
  // Supplies what the three fields have in common, so each call below gives only type, name, value
  // and place. The page reference is fixed to 3 0 R, the third object of the list.
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget " + body + " /P 3 0 R /DA (/Helv 10 Tf 0 g) >>";
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
      widget("/FT /Tx /T (name) /V (Ann) /Rect [50 700 250 720]"),
      widget("/FT /Tx /T (city) /Rect [50 670 250 690]"),
      widget("/FT /Tx /Ff 8192 /T (pin) /V (s3cr3t) /Rect [50 640 250 660]"),
      "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (Look here) /T (Rev) /NM (n1) "
      "/P 3 0 R >>",
  });
}

// The markup goes in as it is, without escaping. Callers can therefore pass several fields at
// once, or bytes that are not valid UTF-8 although the header declares that encoding.
std::string xfdf(std::string_view fields) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" +
         std::string(fields) + "</fields></xfdf>\n";
}

// Needs no state beyond the session and its folder, as each test writes the data files it works
// with.
class FormDataToolsTest : public test_support::ToolSessionTest {};

TEST_F(FormDataToolsTest, ExportTakesItsFormatFromThePathAndRefusesBeforeWriting) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  // `what` is JSON and not a string, so that null can stand for leaving the argument out and a
  // number can be passed to see it refused.
  struct Case {
    std::string path;
    json what;
    std::string start;  // of the file, or of the error
    bool written;
  };
  // The extension is matched without regard to case, and a missing folder such as out is created.
  // A name that is nothing but ".xfdf" has no extension. For .xdp the two refusals have an order:
  // while comments are wanted that is the reason given, and only with fields does it matter that
  // the document is no XFA form.
  const std::vector<Case> cases = {
      {"out/DATA.XFDF", nullptr, "<?xml", true},
      {"data.fdf", "comments", "%FDF-", true},
      {"data.tsv", "fields", "name\t", true},
      {"data.tab", "fields", "name\t", true},
      {"data.csv", "fields", "name,", true},
      {"data.xml", "fields", "<?xml", true},
      {".xfdf", nullptr, "the path must end in .xfdf, .fdf, .xml, .xdp, .csv or .txt", false},
      {"data.pdf", "fields", "the path must end in .xfdf, .fdf, .xml, .xdp, .csv or .txt", false},
      // Without what, comments are wanted too: a format that holds form data
      // alone refuses before anything is written, and every such extension
      // is named.
      {"plain.csv", nullptr,
       "comments travel as .xfdf or .fdf; .xml, .xdp, .csv and .txt hold form data (use what: fields)",
       false},
      {"plain.txt", nullptr, "comments travel as .xfdf or .fdf", false},
      {"plain.xml", nullptr, "comments travel as .xfdf or .fdf", false},
      {"data.xdp", nullptr, "comments travel as .xfdf or .fdf", false},
      {"plain.fdf", nullptr, "%FDF-", true},
      {"data.csv", "all", "comments travel as .xfdf or .fdf", false},
      {"data.xdp", "all", "comments travel as .xfdf or .fdf", false},
      {"data.txt", "comments", "comments travel as .xfdf or .fdf", false},
      {"data.xdp", "fields",
       "XDP holds XFA form data; this document is not an XFA form (use .xml, .csv or .txt)", false},
      {"data.xfdf", "everything", "unknown what \"everything\" (all, comments, fields)", false},
      {"data.xfdf", 3, "what must be a string", false},
  };
  for (const Case& c : cases) {
    json args = {{"doc", id}, {"path", c.path}};
    if (!c.what.is_null()) args["what"] = c.what;
    const auto target = folder.path() / c.path;
    // Some paths come up again after an earlier case has written them, data.csv among them.
    // Without the removal the check that a refused export wrote nothing would find that older
    // file.
    std::filesystem::remove(target);
    if (c.written) {
      const json answer = call_json(session, "doc_export_data", args);
      const std::string bytes = read_file(target);
      EXPECT_EQ(answer["path"], target.string()) << c.path;
      // The size in the answer is that of the file on disk, not of some earlier form of the data.
      EXPECT_EQ(answer["bytes"], bytes.size()) << c.path;
      EXPECT_TRUE(bytes.starts_with(c.start)) << c.path << ": " << bytes;
      // The value of the password field must not reach the file, whichever format is written.
      EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos) << c.path;
    } else {
      EXPECT_TRUE(call_error(session, "doc_export_data", args).starts_with(c.start))
          << c.path << ": " << call_error(session, "doc_export_data", args);
      EXPECT_FALSE(std::filesystem::exists(target)) << c.path;
    }
  }
  // Exporting only reads the document, so it must not leave anything to undo.
  EXPECT_TRUE(undo_label(id).is_null());
  EXPECT_EQ(call_error(session, "doc_export_data", {{"doc", 9}, {"path", "x.xfdf"}}),
            "no open document with id 9 (see doc_list)");
}

// XML cannot hold control characters: an XML export that leaves some out
// says which fields lost them; FDF keeps them and says nothing.
TEST_F(FormDataToolsTest, AnXmlExportNamesTheFieldsWhoseControlCharactersItLeftOut) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  // The literal is split because a hex escape takes in as many hex digits as follow, and the B
  // would become part of it. call_error answers "ok" for a call that succeeds.
  ASSERT_EQ(call_error(session, "form_fill", {{"doc", id}, {"values", {{"city", "A\x01" "B"}}}}), "ok");
  for (const char* path : {"all.xfdf", "fields.xml", "all.fdf", "fields.csv"}) {
    json args = {{"doc", id}, {"path", path}};
    // .xml and .csv hold form data alone and would be refused while comments are wanted, so the
    // files named "fields" ask for the fields only.
    if (std::string_view(path).starts_with("fields")) args["what"] = "fields";
    const json answer = call_json(session, "doc_export_data", args);
    const bool xml = std::string_view(path).ends_with("xfdf") || std::string_view(path).ends_with("xml");
    if (xml) {
      ASSERT_TRUE(answer.contains("warnings")) << path << answer.dump();
      // Only city held such a character, so it is the one field counted and named.
      EXPECT_EQ(answer["warnings"][0],
                "control characters that XML cannot hold were left out of the values of 1 field(s): city (an "
                ".fdf file keeps them)")
          << path;
    } else {
      EXPECT_FALSE(answer.contains("warnings")) << path << answer.dump();
    }
  }
}

TEST_F(FormDataToolsTest, ExportedDataImportsIntoAFreshCopy) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  ASSERT_EQ(call_error(session, "form_fill", {{"doc", id}, {"values", {{"city", "Oslo"}}}}), "ok");
  for (const char* path : {"all.xfdf", "all.fdf"}) {
    call_json(session, "doc_export_data", {{"doc", id}, {"path", path}});
    // Both target documents are opened anew for each format, so the second pass does not meet what
    // the first one imported.
    const std::uint64_t blank =
        open("blank.pdf", testing::one_page("", "/MediaBox [0 0 612 792]", "<< >>", {}, ""));
    const std::uint64_t copy = open("copy.pdf", form_pdf());
    // The copy's note has the same name, so it is replaced, not doubled.
    const json answer = call_json(session, "doc_import_data", {{"doc", copy}, {"path", path}});
    // The count is of comments added. The note in the file and the one in the copy share the name
    // n1, so nothing is added here.
    EXPECT_EQ(answer["comments"], 0) << path << answer.dump();
    // The three are name, city and pin. The password was not exported, but the copy still holds
    // its own value, and so it counts.
    EXPECT_EQ(answer["filled_fields"], 3) << path;
    const json fields = call_json(session, "form_fields", {{"doc", copy}})["fields"];
    // Index 1 is city, the second field of the form. It was empty in the copy, so Oslo can only
    // come from the file.
    EXPECT_EQ(fields[1]["value"], "Oslo") << path;
    // Onto a document without fields only the comment arrives.
    const json onto_blank = call_json(session, "doc_import_data", {{"doc", blank}, {"path", path}});
    // This document has no note named n1, so the same comment counts as new.
    EXPECT_EQ(onto_blank["comments"], 1) << path;
    EXPECT_EQ(onto_blank["filled_fields"], 0) << path;
  }
}

TEST_F(FormDataToolsTest, ImportIsOneUndoableStepAndAFailureChangesNothing) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  // The file holds one field out of three, which keeps the count of filled fields below apart from
  // the number of fields in the file.
  folder.write("in/values.xfdf", xfdf("<field name=\"city\"><value>Rome</value></field>"));
  const json answer = call_json(session, "doc_import_data", {{"path", "in/values.xfdf"}, {"doc", id}});
  EXPECT_EQ(answer["comments"], 0);
  // Every field with a value counts, also those that held one before.
  EXPECT_EQ(answer["filled_fields"], 3);
  // The label uses the file's name without its folder.
  EXPECT_EQ(undo_label(id), "Import values.xfdf");
  EXPECT_FALSE(answer.contains("warnings")) << answer.dump();

  // The name differs from the field city only in case, and that is enough for it not to match.
  folder.write("nothing.xfdf", xfdf("<field name=\"CITY\"><value>x</value></field>"));
  EXPECT_EQ(call_error(session, "doc_import_data", {{"path", "nothing.xfdf"}, {"doc", id}}),
            "nothing in the file matches this document");
  // The label is still that of the first import, so the failed one neither added a step nor took
  // the earlier one away.
  EXPECT_EQ(undo_label(id), "Import values.xfdf");
  // The file is read before the document is looked for.
  EXPECT_TRUE(call_error(session, "doc_import_data", {{"path", "missing.xfdf"}, {"doc", 99}})
                  .starts_with("missing.xfdf not found"));
  // The same unknown document, but with a file that can be read: now the search for the document
  // is reached and gives the error.
  EXPECT_EQ(call_error(session, "doc_import_data", {{"path", "nothing.xfdf"}, {"doc", 99}}),
            "no open document with id 99 (see doc_list)");
}

TEST_F(FormDataToolsTest, ImportNamesAFileWhoseTextIsNotUtf8) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  // The byte E3 starts a sequence of several bytes in UTF-8, and the letter o after it cannot
  // continue one, so the text is invalid although its header says UTF-8.
  folder.write("latin.xfdf", xfdf("<field name=\"city\"><value>S\xE3o Paulo</value></field>"));
  const json answer = call_json(session, "doc_import_data", {{"path", "latin.xfdf"}, {"doc", id}});
  ASSERT_TRUE(answer.contains("warnings")) << answer.dump();
  // There may be other warnings too, so it is enough that one of them starts with the file's name.
  bool named = false;
  for (const json& warning : answer["warnings"])
    named |= warning.get<std::string>().starts_with("latin.xfdf: ");
  EXPECT_TRUE(named) << answer.dump();
}

TEST_F(FormDataToolsTest, ImportCopiesTheCommentsOfAnotherPdfOntoPagesItHas) {
  const std::uint64_t id = open("form.pdf", form_pdf());
  // One text serves as both annotations, so the pages of the file differ in nothing but their
  // number.
  const std::string note = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (n) >>";
  folder.write("notes.pdf",
               testing::make_pdf(
                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>", note, note}));
  const json answer = call_json(session, "doc_import_data", {{"path", "notes.pdf"}, {"doc", id}});
  // The target has one page, so the note on the first page is copied and the one on the second has
  // nowhere to go.
  EXPECT_EQ(answer["comments"], 1) << answer.dump();
}

TEST_F(FormDataToolsTest, MergeWritesOneRowPerFileOnlyWhenEveryFileReads) {
  folder.write(
      "a.xfdf",
      xfdf("<field name=\"A\"><value>1</value></field><field name=\"B\"><value>x, y</value></field>"));
  folder.write("b.xfdf",
               xfdf("<field name=\"B\"><value>-12.5</value></field><field name=\"C\"><value>-x</value>"
                    "</field>"));
  const json answer =
      call_json(session, "form_merge_data", {{"paths", {"a.xfdf", "b.xfdf"}}, {"path", "out/table.csv"}});
  // The row of headings is not counted among the rows.
  EXPECT_EQ(answer,
            json({{"columns", 3}, {"path", (folder.path() / "out/table.csv").string()}, {"rows", 2}}));
  // The columns are the names from all the files, A and B from the first and C added by the
  // second, and a field that a file lacks is left empty. "x, y" is quoted for its comma. A value
  // starting with "-" gets an apostrophe in front, as a spreadsheet could take it for a formula,
  // but -12.5 is a number and stays as it is.
  EXPECT_EQ(read_file(folder.path() / "out/table.csv"), "A,B,C\n1,\"x, y\",\n,-12.5,'-x\n");

  // A table is an output of this tool and no input. It comes second in the list, after a file that
  // reads well, so the check below shows that no partial table is written.
  folder.write("list.csv", "A,B\n1,2\n");
  EXPECT_EQ(
      call_error(session, "form_merge_data", {{"paths", {"a.xfdf", "list.csv"}}, {"path", "second.csv"}}),
      "list.csv: this file isn't XFDF, FDF, XML or text form data");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "second.csv"));
  EXPECT_TRUE(call_error(session, "form_merge_data", {{"paths", {"gone.xfdf"}}, {"path", "third.csv"}})
                  .starts_with("gone.xfdf not found"));
  EXPECT_EQ(call_error(session, "form_merge_data", {{"paths", "a.xfdf"}, {"path", "x.csv"}}),
            "paths must be an array of strings");

  // The byte E9 followed by "<" is not valid UTF-8. The merge goes through all the same, with a
  // warning that names the file.
  folder.write("latin.xfdf", xfdf("<field name=\"A\"><value>\xE9</value></field>"));
  const json warned = call_json(session, "form_merge_data", {{"paths", {"latin.xfdf"}}, {"path", "w.csv"}});
  ASSERT_TRUE(warned.contains("warnings")) << warned.dump();
  EXPECT_TRUE(warned["warnings"][0].get<std::string>().starts_with("latin.xfdf: ")) << warned.dump();
}

// The table is never written over a file the call read or an open
// document: both are left as they were.
TEST_F(FormDataToolsTest, MergeNeverWritesOverItsInputsOrAnOpenDocument) {
  // The data and the PDF are kept in variables so that both files can be compared byte for byte
  // after the refusals.
  const std::string data = xfdf("<field name=\"A\"><value>1</value></field>");
  folder.write("a.xfdf", data);
  const std::string pdf = form_pdf();
  const std::uint64_t id = open("form.pdf", pdf);
  const std::string f = folder.path().string();
  // Neither refusal mentions overwrite, unlike the one for a file that merely exists.
  EXPECT_EQ(call_error(session, "form_merge_data", {{"paths", {"a.xfdf"}}, {"path", "a.xfdf"}}),
            f + "/a.xfdf is the input file a.xfdf of this call; choose another output");
  EXPECT_EQ(call_error(session, "form_merge_data", {{"paths", {"a.xfdf"}}, {"path", "form.pdf"}}),
            f + "/form.pdf is the file of open document " + std::to_string(id) +
                "; write to another path (doc_save saves a document over its own file)");
  EXPECT_EQ(read_file(folder.path() / "a.xfdf"), data);
  EXPECT_EQ(read_file(folder.path() / "form.pdf"), pdf);
  // Once the document is closed its file may be replaced, when the call says so.
  ASSERT_EQ(call_error(session, "doc_close", {{"doc", id}}), "ok");
  // With the document closed the path falls under the ordinary rule for existing files, so the
  // message changes and overwrite becomes the way through.
  EXPECT_EQ(call_error(session, "form_merge_data", {{"paths", {"a.xfdf"}}, {"path", "form.pdf"}}),
            f + "/form.pdf already exists; set overwrite to replace it");
  EXPECT_EQ(read_file(folder.path() / "form.pdf"), pdf);
  EXPECT_EQ(call_error(session, "form_merge_data", {{"paths", {"a.xfdf"}}, {"path", "form.pdf"}, {"overwrite", true}}),
            "ok");
  // The PDF is replaced as a whole by the table, one heading and one row.
  EXPECT_EQ(read_file(folder.path() / "form.pdf"), "A\n1\n");
}

}  // namespace
}  // namespace vexa::automation
