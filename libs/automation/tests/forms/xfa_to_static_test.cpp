// The tool that makes an XFA form an ordinary one: the saved file, read
// back, has no XFA, no NeedsRendering and no usage rights, and shows the
// pages and values the layout of the form gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "edit_test_support.hpp"
#include "forms/fields/read.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// A dynamic XFA form of three rows: 1 catalog, 2 AcroForm, 3 template, 4
// datasets, 5 pages, 6 a placeholder page, 7 and 8 the XDP packets.
std::string dynamic_form() {
  // The row may occur from zero times to without limit, so the number of rows comes from the data
  // alone. An item is 300pt high and the content area 720pt: title and two rows take 20 + 300 +
  // 300 = 620pt, and a third would need 920pt, so it has to go to a second page.
  const std::string form =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<draw name=\"title\" w=\"300pt\" h=\"20pt\"><value><text>Order sheet</text></value></draw>"
      "<subform name=\"row\" layout=\"tb\"><occur min=\"0\" max=\"-1\"/>"
      "<field name=\"item\" w=\"300pt\" h=\"300pt\"><ui><textEdit/></ui></field></subform>"
      "</subform></template>";
  // The element names have to match the subform and field names of the template (form1, row,
  // item), since that is how data is bound to fields. Three row elements make three instances.
  const std::string data =
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
      "<row><item>first</item></row><row><item>second</item></row><row><item>third</item></row>"
      "</form1></xfa:data></xfa:datasets>";
  // The references in these dictionaries count on the objects being numbered from 1 in list order,
  // so an object put in the middle shifts the ones after it. The /XFA array pairs packet names
  // with streams which, read in order, make up one XDP document.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R] >>",
      testing::stream(form),
      testing::stream(data),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// Throws because a gtest ASSERT cannot be used in a function that returns a value; the exception
// fails the test that called it.
cos::Document open_bytes(const std::string& bytes) {
  auto doc = cos::Document::open(testing::shared(bytes));
  if (!doc) throw std::runtime_error(doc.error().fmt());
  return std::move(*doc);
}

// What a reader shows of a document: each page's size and drawing, and
// each field's name and values.
struct Shown {
  // One string per page: the MediaBox numbers followed by the decoded content.
  std::vector<std::string> pages;
  std::vector<std::pair<std::string, std::vector<std::string>>> fields;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Contents may be one stream or an array of them, so arrays are walked recursively and their parts
// joined in order. Anything else gives an empty string, while a stream that fails to decode within
// 16777216 bytes leaves a marker instead.
std::string stream_text(const cos::Document& doc, const cos::Object& value) {
  const cos::ObjectPtr resolved = doc.resolve(value);
  if (const cos::Stream* stream = resolved->as_stream()) {
    auto data = stream->decode(1 << 24);
    return data ? std::string(data->begin(), data->end()) : std::string("<undecodable>");
  }
  std::string out;
  if (const cos::Array* parts = resolved->as_array())
    for (const cos::Object& part : *parts) out += stream_text(doc, part);
  return out;
}

// Pages are taken in document order and fields in the order read_form gives, so a change of order
// counts as a difference too.
Shown shown(const cos::Document& doc) {
  Shown out;
  for (const vexa::forms::ObjRef page : vexa::forms::page_refs(doc)) {
    const auto dict = doc.resolve_dictionary(cos::Object::reference(page.id()));
    std::string text;
    if (const cos::Object* box = dict->get("MediaBox")) {
      const cos::ObjectPtr sides = doc.resolve(*box);
      for (const cos::Object& side : *sides->as_array())
        text += fmt::format("{} ", side.as_number().value_or(-1));
    }
    if (const cos::Object* contents = dict->get("Contents")) text += stream_text(doc, *contents);
    out.pages.push_back(std::move(text));
  }
  for (const vexa::forms::Field& field : vexa::forms::read_form(doc).fields)
    out.fields.emplace_back(field.name, field.values);
  return out;
}

class XfaToStaticToolTest : public test_support::ToolSessionTest {};

TEST_F(XfaToStaticToolTest, TheSavedFormIsOrdinaryAndShowsTheLaidOutPagesAndValues) {
  const std::string original = dynamic_form();
  // The expected view comes from laying out a second copy of the same bytes directly. The test
  // therefore checks that the tool keeps what the layout produces, not that the layout itself is
  // right.
  cos::Document expected_doc = open_bytes(original);
  ASSERT_TRUE(xfa::layout_form(expected_doc));
  const Shown expected = shown(expected_doc);
  // One field per data row, and at least two pages; without these checks two empty views would
  // compare as equal further down.
  ASSERT_EQ(expected.fields.size(), 3u);
  ASSERT_GE(expected.pages.size(), 2u);

  const std::uint64_t id = open("form.pdf", original);
  const json answer = call_json(session, "xfa_to_static", {{"doc", id}});
  EXPECT_EQ(answer.value("undo", ""), "Convert to a static form") << answer.dump();
  ASSERT_TRUE(answer.contains("warnings")) << answer.dump();
  EXPECT_NE(
      std::ranges::find(answer["warnings"], json("XFA removed: The XFA was taken out of the form: its "
                                                 "preamble, template, datasets, postamble packet(s) are "
                                                 "gone from the saved file")),
      answer["warnings"].end())
      << answer.dump();

  const json saved = call_json(session, "doc_save", {{"doc", id}});
  // An incremental save appends to the old bytes, which would leave the XFA streams in the file.
  EXPECT_EQ(saved["incremental"], false) << saved.dump();
  std::ifstream file(folder.path() / "form.pdf", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const cos::Document result = open_bytes(bytes);
  EXPECT_FALSE(xfa::has_xfa(result));
  const auto catalog = result.resolve_dictionary(cos::Object::reference(*result.root_id()));
  ASSERT_TRUE(catalog);
  EXPECT_FALSE(catalog->contains("NeedsRendering"));
  EXPECT_FALSE(catalog->contains("Perms"));
  const auto acroform = result.resolve_dictionary(*catalog->get("AcroForm"));
  ASSERT_TRUE(acroform);
  for (const char* key : {"XFA", "NeedsRendering", "SVXfaLayout", "SVXfaOverrides"})
    EXPECT_FALSE(acroform->contains(key)) << key;
  const Shown kept = shown(result);
  EXPECT_EQ(kept.fields, expected.fields);
  // Must stop the test on a mismatch, as the loop indexes both lists by the same number.
  ASSERT_EQ(kept.pages.size(), expected.pages.size());
  for (std::size_t i = 0; i < kept.pages.size(); ++i) EXPECT_EQ(kept.pages[i], expected.pages[i]) << i;
}

TEST_F(XfaToStaticToolTest, ADocumentWithoutXfaIsRefused) {
  const std::uint64_t id = open("plain.pdf", testing::one_page("BT ET"));
  EXPECT_EQ(call_error(session, "xfa_to_static", {{"doc", id}}), "this document is not an XFA form");
  // A refused call leaves no undo step behind.
  EXPECT_EQ(undo_label(id), nullptr);
}

}  // namespace
}  // namespace vexa::automation
