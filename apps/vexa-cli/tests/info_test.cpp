/*
 * Checks the info command and the helpers for JSON text and for opening documents. Builders at the
 * top assemble PDFs in memory from object bodies, so the references inside those strings depend on
 * the position of the bodies. The fixture writes such bytes into a folder of its own, runs the
 * command on the file and, in the value tests, parses standard output as JSON. The last two tests
 * skip the command and call the helpers directly; opening documents there changes a session that
 * hands out rising ids, so the order of the calls matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "json.hpp"
#include "open.hpp"
#include "run.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using CliRun = testing::Run;
const auto run_cli = [](const std::vector<std::string>& words) { return testing::run(words); };

// A PDF of the given object bodies, numbered from 1; object 1 is the
// catalog.
std::string info_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "",
                     const std::string& header = "%PDF-1.7\n") {
  return vexa::testing::assemble_pdf(objects, "/Root 1 0 R " + trailer_extra, header);
}

// `count` pages of the given media box; `catalog_extra` goes into the
// catalog and `extra` objects are numbered after the pages.
std::string info_pages_pdf(std::size_t count, const std::string& media_box = "[0 0 612 792]",
                      const std::string& catalog_extra = "", const std::vector<std::string>& extra = {},
                      const std::string& trailer_extra = "") {
  // The second entry is object 2, the page tree. It is reserved here and filled in after the loop,
  // because its Kids list is complete only once the pages are numbered.
  std::vector<std::string> objects = {fmt::format("<< /Type /Catalog /Pages 2 0 R {}>>", catalog_extra), ""};
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    // An object's number is its vector position plus one, so page i is object 3 + i. Two pages are
    // objects 3 and 4, which makes the first entry of `extra` object 5; after 20 pages it is
    // object 23. References in `catalog_extra` and `trailer_extra` rely on this sum and must
    // change together with `count`.
    kids += fmt::format("{} 0 R ", 3 + i);
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} >>", media_box));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  objects.insert(objects.end(), extra.begin(), extra.end());
  return info_pdf(objects, trailer_extra);
}

// The properties land inside the start tag of rdf:Description, which is closed only by the "/>"
// after them. Callers therefore pass attributes such as pdfaid:part="2", not elements, and may use
// just the two prefixes declared here.
std::string metadata_stream(const std::string& properties) {
  const std::string xml =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" " +
      properties + "/></rdf:RDF></x:xmpmeta>";
  // Length counts the bytes of the XML alone, not the line break before endstream.
  return fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>\nstream\n{}\nendstream", xml.size(),
                     xml);
}

// The leading :: is needed: inside vexa::cli a plain `testing` finds the namespace of the command
// line's own test helpers, not GoogleTest.
class InfoCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time in separate folders.
    folder_ =
        std::filesystem::temp_directory_path() / fmt::format("vexa-info-{}-{}", ::getpid(), test->name());
    // A run that ended before TearDown may have left a folder of the same name, since process ids
    // are reused.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a command reads them. Binary mode prevents newline translation, which would make the size
    // differ from the `file_size` expected from the string.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The summary of the file as a JSON value (the command must succeed).
  Json summary(const std::string& bytes) {
    const CliRun r = run_cli({"info", write("x.pdf", bytes)});
    // These are EXPECT checks because a fatal ASSERT returns without a value, which does not
    // compile in a function that returns one.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Json::parse(r.out);
  }

  std::filesystem::path folder_;
};

TEST_F(InfoCommand, ExactSummaryOfASmallDocument) {
  // The pages are objects 3 and 4, so the information dictionary is object 5. Its producer is
  // UTF-16 with a byte order mark and comes out as "P". The creation date is reformatted with its
  // offset, while "yesterday" does not parse as a date and is passed on unchanged. Custom is the
  // one key without a summary field of its own, hence `custom_properties` of 1.
  const std::string pdf =
      info_pages_pdf(2, "[0 0 612 792]", "",
                {"<< /Title (Report) /Producer <FEFF0050> /Custom (x) /Subject (s) /Keywords (k1, k2) "
                 "/CreationDate (D:20190501102233+02'00') /ModDate (yesterday) /Trapped /False >>"},
                "/Info 5 0 R");
  const std::string path = write("small.pdf", pdf);
  const CliRun r = run_cli({"info", path, "--password", "s3cret"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Doubled braces are fmt's escape for a single one; the two {} fields take the path and the
  // size. The path goes through Json so that it is quoted and escaped as the command would print
  // it.
  const std::string expected = fmt::format(
      R"({{
  "acroform_fields": 0,
  "annotations": 0,
  "attachments": 0,
  "author": null,
  "bookmarks": 0,
  "creation_date": "2019-05-01 10:22:33 +02:00",
  "creator": null,
  "custom_info": {{
    "Custom": "x"
  }},
  "custom_properties": 1,
  "encrypted": false,
  "fields": 0,
  "file": {},
  "file_size": {},
  "first_page_pt": [
    612.0,
    792.0
  ],
  "javascript": false,
  "keywords": "k1, k2",
  "layers": 0,
  "links": 0,
  "mod_date": "yesterday",
  "output_intents": [],
  "page_labels": [
    "1",
    "2"
  ],
  "page_labels_not_listed": 0,
  "pages": 2,
  "pdf_pages": 2,
  "pdf_version": "1.7",
  "pdfa": null,
  "pdfua": null,
  "producer": "P",
  "subject": "s",
  "tagged": false,
  "title": "Report",
  "transitions": 0,
  "trapped": "False",
  "warnings": [],
  "xfa": null,
  "xfa_layout": null
}}
)",
      Json(path).dump(), pdf.size());
  // Comparing the whole text pins key order, indentation, the form 612.0 and the final line break,
  // so a key added to the summary also needs a line above.
  EXPECT_EQ(r.out, expected);
  // The password is accepted and never shown.
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

TEST_F(InfoCommand, ValuesOfTheSummary) {
  {
    SCOPED_TRACE("A4 page, nested bookmarks, PDF/A claim and output intents");
    // One page is object 3, so the extra objects run from 4: the outline root, Top, Inner nested
    // below Top, and the metadata stream as object 7.
    const Json s = summary(info_pages_pdf(
        1, "[0 0 595.2756 841.8898]",
        "/Outlines 4 0 R /Metadata 7 0 R /OutputIntents [<< /OutputConditionIdentifier (sRGB) >> << >>]",
        {"<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 2 >>",
         "<< /Title (Top) /Parent 4 0 R /First 6 0 R /Last 6 0 R /Count 1 >>",
         "<< /Title (Inner) /Parent 5 0 R >>",
         metadata_stream("pdfaid:part=\"2\" pdfaid:conformance=\"B\" pdfuaid:part=\"1\"")}));
    // The sizes as written, not as their single-precision values widen to double.
    EXPECT_EQ(json_text(s["first_page_pt"], JsonForm::Compact), "[595.2756,841.8898]");
    // Nested entries count too: Top and Inner make 2.
    EXPECT_EQ(s["bookmarks"], 2);
    // Part and conformance are joined, and the letter B is shown in lower case.
    EXPECT_EQ(s["pdfa"], "PDF/A-2b");
    EXPECT_EQ(s["pdfua"], 1);
    // The second intent has no identifier and still keeps its place, as an empty string.
    EXPECT_EQ(s["output_intents"], Json::parse(R"(["sRGB", ""])"));
  }
  {
    SCOPED_TRACE("part without conformance; 20 pages list 8 labels");
    // The 20 pages take objects 3 to 22, which puts the metadata stream at 23.
    const Json s =
        summary(info_pages_pdf(20, "[0 0 612 792]", "/Metadata 23 0 R", {metadata_stream("pdfaid:part=\"4\"")}));
    EXPECT_EQ(s["pdfa"], "PDF/A-4");
    EXPECT_EQ(s["pdfua"], nullptr);
    EXPECT_EQ(s["pages"], 20);
    EXPECT_EQ(s["page_labels"], Json::parse(R"(["1","2","3","4","5","6","7","8"])"));
    // The list stops at 8 labels and this field holds the rest: 20 - 8 = 12.
    EXPECT_EQ(s["page_labels_not_listed"], 12);
  }
  {
    SCOPED_TRACE("a page of 489.6 by 340.2 points; no information dictionary");
    const Json s = summary(info_pages_pdf(1, "[0 0 489.6 340.2]"));
    EXPECT_EQ(json_text(s["first_page_pt"], JsonForm::Compact), "[489.6,340.2]");
    for (const char* key : {"creation_date", "mod_date", "trapped", "subject", "keywords", "title"})
      EXPECT_EQ(s[key], nullptr) << key;
    // Unlike the single fields, which become null, the collection stays an empty object.
    EXPECT_EQ(s["custom_info"], Json::object());
  }
  {
    SCOPED_TRACE("no pages");
    const Json s = summary(info_pages_pdf(0));
    // Without a first page there is no size to give, so the field is null, while the label list is
    // merely empty.
    EXPECT_EQ(s["first_page_pt"], nullptr);
    EXPECT_EQ(s["page_labels"], Json::array());
    EXPECT_EQ(s["pages"], 0);
  }
  {
    SCOPED_TRACE("XFA forms: no layout is reported, the stored file is");
    const std::string fields = "<< /FT /Tx /T (a) >>";
    // Page 3 is followed by the field as object 4 and the XFA packet as object 5. The catalog does
    // not ask for rendering, so the form counts as static.
    const Json stat =
        summary(info_pages_pdf(1, "[0 0 612 792]", "/AcroForm << /Fields [4 0 R] /XFA [(x) 5 0 R] >>",
                          {fields, "<< /Length 0 >>\nstream\n\nendstream"}));
    EXPECT_EQ(stat["xfa"], "static");
    EXPECT_EQ(stat["xfa_layout"], nullptr);
    // Here the catalog sets NeedsRendering, and XFA is a single stream instead of an array of
    // names and streams.
    const Json dynamic =
        summary(info_pages_pdf(1, "[0 0 612 792]", "/NeedsRendering true /AcroForm 4 0 R",
                          {"<< /Fields [] /XFA 5 0 R >>", "<< /Length 0 >>\nstream\n\nendstream"}));
    EXPECT_EQ(dynamic["xfa"], "dynamic");
    EXPECT_EQ(dynamic["xfa_layout"], nullptr);
    EXPECT_EQ(dynamic["pages"], dynamic["pdf_pages"]);
    EXPECT_EQ(dynamic["fields"], dynamic["acroform_fields"]);
  }
}

TEST_F(InfoCommand, Failures) {
  const std::string good = write("good.pdf", info_pages_pdf(1));
  // The encryption dictionary follows the single page as object 4. The expected answer is a
  // refusal even though a password is given, so its entries need not match any password.
  const std::string encrypted =
      write("locked.pdf", info_pages_pdf(1, "[0 0 612 792]", "",
                                    {"<< /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
                                     "/U (0123456789abcdef0123456789abcdef) /P -4 >>"},
                                    "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> "
                                    "<00112233445566778899aabbccddeeff>]"));
  const std::string garbage = write("garbage.pdf", "this is no PDF");
  const std::string missing = (folder_ / "missing.pdf").string();
  const std::string folder = folder_.string();
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // In the second case --password takes the path as its value, which leaves no file to open. The
  // encrypted case passes "owner" as its password so that the loop can check that no error text
  // repeats it.
  const std::vector<Case> cases = {
      {{"info"}, "info: missing file"},
      {{"info", "--password", good}, "info: missing file"},
      {{"info", good, "--root", folder}, "info: unknown option --root"},
      {{"info", encrypted, "--password", "owner"},
       "info: " + encrypted + ": encrypted documents are not supported (remove protection in a full PDF editor)"},
      {{"info", garbage}, "info: " + garbage + ": the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {{"info", missing}, "info: " + missing + ": No such file or directory"},
      {{"info", folder}, "info: " + folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "no words");
    const CliRun r = run_cli(c.words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vexa-cli: " + c.err + "\n");
    EXPECT_EQ(r.err.find("owner"), std::string::npos);
  }

  // The password in any position, in either form, changes nothing; one
  // without a value is refused.
  const std::string plain = run_cli({"info", good}).out;
  // Without this check, runs that all printed nothing would compare equal below.
  ASSERT_FALSE(plain.empty());
  const CliRun valueless = run_cli({"info", good, "--password"});
  EXPECT_EQ(valueless.code, 1);
  EXPECT_EQ(valueless.err, "vexa-cli: info: --password needs a value\n");
  for (const auto& words : std::vector<std::vector<std::string>>{{"info", "--password", "pw", good},
                                                                 {"info", good, "--password=pw"}}) {
    const CliRun r = run_cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, plain);
  }
}

TEST(JsonText, NumbersAndForms) {
  Json value = Json::object();
  // Finite doubles print in the shortest form that reads back the same, keeping ".0" and the sign
  // of zero; NaN and infinity have no JSON form and become null. The widened float prints as
  // 841.8897705078125, which is why page sizes need separate care to come out as written.
  value["b"] = Json::array({612.0, 0.1, 1e20, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), static_cast<double>(841.8898f)});
  value["a"] = Json::array({1, -2, Json::object(), Json::array()});
  value["\xC3\xA4"] = "bad \xFF byte";
  value["B"] = true;
  // Keys are ordered by byte value: "B" is 0x42, "a" 0x61, "b" 0x62, and the two-byte UTF-8 key
  // starts with 0xC3. The invalid byte 0xFF is replaced by U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(json_text(value, JsonForm::Compact),
            "{\"B\":true,\"a\":[1,-2,{},[]],\"b\":[612.0,0.1,1.0e+20,-0.0,null,null,841.8897705078125],"
            "\"\xC3\xA4\":\"bad \xEF\xBF\xBD byte\"}");
  // An empty array stays on one line even in the indented form, and the text has no final line
  // break.
  EXPECT_EQ(json_text(Json::parse(R"({"k": [1, {"x": []}]})"), JsonForm::Indented),
            "{\n  \"k\": [\n    1,\n    {\n      \"x\": []\n    }\n  ]\n}");
  EXPECT_EQ(json_string_array(std::vector<std::string>{}), Json::array());
}

TEST(OpenHelpers, SessionRootAndIds) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / fmt::format("vexa-root-{}", ::getpid());
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "file.txt") << "x";
  const std::string pdf = info_pages_pdf(1);
  const SharedBytes bytes = cos::ByteBuffer::make(pdf.begin(), pdf.end());

  // The root is given as "sub/..", so the comparison with the canonical folder shows that the path
  // is resolved before it is stored.
  auto with_root =
      session_with_root(std::vector<std::string>{"x", "--root", (folder / "sub" / "..").string()});
  ASSERT_TRUE(with_root);
  EXPECT_EQ(with_root->root, std::filesystem::canonical(folder));
  // Opening the same name and bytes again makes a second document with the next id instead of
  // returning the first.
  EXPECT_EQ(open_document(*with_root, "a.pdf", std::nullopt, bytes), 1u);
  EXPECT_EQ(open_document(*with_root, "a.pdf", std::nullopt, bytes), 2u);

  // A --root at the very end has no value; this helper then yields a session without a root and
  // reports no error.
  auto no_root = session_with_root(std::vector<std::string>{"a.pdf", "--root"});
  ASSERT_TRUE(no_root);
  EXPECT_FALSE(no_root->root);

  const std::string file = (folder / "file.txt").string();
  const std::string absent = (folder / "absent").string();
  EXPECT_EQ(session_with_root(std::vector<std::string>{"--root", file}).error().text(),
            "--root " + file + ": the root must be a folder");
  // The first --root decides the error, even though a usable folder follows.
  EXPECT_EQ(session_with_root(std::vector<std::string>{"--root", absent, "--root", "."}).error().text(),
            "--root " + absent + ": No such file or directory");

  engine::Session session;
  const SharedBytes garbage = cos::ByteBuffer::make(3, 'x');
  auto failed = open_document(session, "bad.pdf", std::nullopt, garbage);
  ASSERT_FALSE(failed);
  EXPECT_EQ(open_error_text(failed.error()), "the file is not a readable PDF: not a PDF file (no %PDF- header)");
  // A failed open uses up no id.
  EXPECT_EQ(session.last_id(), 0u);
  EXPECT_EQ(engine_error_text(engine::Error::reopen_failed("x")),
            "the edited document could not be reopened: x");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa::cli
