// The session's form data exchange: importing data files and the comments
// of other PDFs as one undoable step that a failure leaves out, telling XFA
// data apart, exporting every format without changing the document or
// giving out a password, and merging data files into one table.
#include "engine/forms/form_data.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "forms/fields/read.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/layout_form.hpp"

namespace vexa::engine {
namespace {

using testing::shared;
using xfdf::DataFormat;

// One page of fields: a text field `name`, a read-only text field `code`, a
// check box `agree`, a password field `pin` holding "s3cr3t", and a radio
// group `size` of the options S and L.
std::string acro_form() {
  // Gives the entries that the widgets have in common. Object 3 is the page, so the list below has
  // to keep the page in third place.
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget " + body + " /P 3 0 R /DA (/Helv 10 Tf 0 g) >>";
  };
  // Objects are numbered by their place here. The radio group is object 8 and stands in Fields,
  // while its two buttons, 9 and 10, stand in the page's Annots because they are what is drawn.
  // Object 11 is one empty appearance shared by the buttons' states, and the state names Yes, S
  // and L are the values the fields can take.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] "
      "/DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 9 0 R 10 0 R] "
      ">>",
      widget("/FT /Tx /T (name) /V (Ann) /Rect [50 700 250 720]"),
      widget("/FT /Tx /Ff 1 /T (code) /V (A1) /Rect [50 670 250 690]"),
      widget("/FT /Btn /T (agree) /Rect [50 640 62 652] /AP << /N << /Yes 11 0 R /Off 11 0 R >> >> /AS /Off"),
      widget("/FT /Tx /Ff 8192 /T (pin) /V (s3cr3t) /Rect [50 610 250 630]"),
      "<< /FT /Btn /Ff 32768 /T (size) /Kids [9 0 R 10 0 R] >>",
      widget("/Parent 8 0 R /Rect [50 580 62 592] /AP << /N << /S 11 0 R /Off 11 0 R >> >> /AS /Off"),
      widget("/Parent 8 0 R /Rect [70 580 82 592] /AP << /N << /L 11 0 R /Off 11 0 R >> >> /AS /Off"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
  });
}

// The subform and field names must match the /SVSom path in xfa_form, which ties the PDF field to
// this template field.
constexpr std::string_view kTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<field name=\"name\"/></subform></template>";

// A static XFA form whose text field `name` shows "Ann" and is bound to the
// data's form1.name; `field_entries` go into the field's dictionary.
std::string xfa_form(std::string_view data, std::string_view field_entries = "") {
  // The /XFA array lists packet names and streams in turn. The preamble opens the xdp:xdp element
  // and the postamble closes it, so the streams read in order make one XML document. The data is
  // put in as it is, so it has to be well-formed.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
      "<< /Fields [7 0 R] /XFA [(preamble) 8 0 R (template) 5 0 R (datasets) 6 0 R (postamble) 9 0 R] "
      "/DA (/Helv 0 Tf 0 g) >>",
      testing::stream(std::string(kTemplate)),
      testing::stream(fmt::format("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                  "<xfa:data>{}</xfa:data></xfa:datasets>",
                                  data)),
      fmt::format("<< /FT /Tx /T (name) /V (Ann) {} /SVSom (form1[0].name[0]) /Type /Annot /Subtype /Widget "
                  "/Rect [50 700 250 720] /P 3 0 R >>",
                  field_entries),
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// A dynamic XFA form of repeated rows, laid out from its data, saved.
std::string laid_out_rows(std::string_view data) {
  // An occurrence of 0 to -1 lets the row repeat as often as the data has rows, so the number of
  // fields after layout shows how many rows were read.
  const std::string form =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet><subform name=\"row\" layout=\"tb\">"
      "<occur min=\"0\" max=\"-1\"/><field name=\"item\" w=\"300pt\" h=\"30pt\"><ui><textEdit/></ui></field>"
      "</subform></subform></template>";
  // The form starts with no fields and one blank page. The fields that the tests count come from
  // the layout.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R] >>",
      testing::stream(form),
      testing::stream(fmt::format("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                  "<xfa:data>{}</xfa:data></xfa:datasets>",
                                  data)),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
  auto doc = cos::Document::open(shared(pdf));
  // The ASSERT macros return without a value and can't be used in a function that returns a
  // string, hence EXPECT.
  EXPECT_TRUE(doc && xfa::layout_form(*doc));
  // The laid-out document is written out in full, so the test opens a file that already holds its
  // rows, as a user's file would.
  auto bytes = cos::writer::save_full(*doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A one-page PDF holding one sticky note named c1.
std::string note_pdf() {
  // The extra object gets number 5, which is what the Annots entry refers to.
  return testing::one_page(
      "", "/MediaBox [0 0 612 792] /Annots [5 0 R]", "<< >>",
      {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Check this) /NM (c1) >>"});
}

// The fields are put in without escaping, so a test can pass its own markup, and even bytes that
// are not valid in the declared UTF-8.
std::string xfdf_values(std::string_view fields) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf "
      "xmlns=\"http://ns.adobe.com/xfdf/\"><fields>{}</fields>"
      "</xfdf>\n",
      fields);
}

// A session on one open document. Without an argument it opens the plain AcroForm above.
struct FormDataFixture : test::SessionFixture {
  explicit FormDataFixture(const std::string& pdf = acro_form()) : SessionFixture(pdf) {}

  // Reads the fields from the object model on each call, so a test sees what the last edit or undo
  // wrote.
  std::vector<std::string> values(std::string_view name) {
    for (const vexa::forms::Field& field : vexa::forms::read_form(*doc().object_model).fields) {
      if (field.name == name) return field.values;
    }
    // A marker instead of an empty list, which would look the same as a field that has no value.
    return {"(no such field)"};
  }
  std::size_t comments() { return doc().comments().size(); }
};

TEST(FormDataImport, SetsTheFileValuesAsOneUndoableStep) {
  FormDataFixture f;
  // Besides a plain field the file holds a read-only one, a check box named by its on state, and a
  // name that the form lacks.
  const std::string file = xfdf_values(
      "<field name=\"name\"><value>Bo</value></field><field name=\"code\"><value>B2</value></field>"
      "<field name=\"agree\"><value>Yes</value></field><field name=\"unknown\"><value>x</value></field>");
  auto applied = f.session.apply_edit(f.id, EditOp::ImportData{"values.xfdf", shared(file)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.values("name"), std::vector<std::string>{"Bo"});
  EXPECT_EQ(f.values("agree"), std::vector<std::string>{"Yes"});
  // A read-only field takes the file's value and stays read-only.
  EXPECT_EQ(f.values("code"), std::vector<std::string>{"B2"});
  // An import that cleared the flag to get the value in would pass the value check above, so the
  // flag is looked at separately.
  for (const vexa::forms::Field& field : vexa::forms::read_form(*f.doc().object_model).fields) {
    if (field.name == "code") {
      EXPECT_TRUE(field.flags & vexa::forms::flag::ReadOnly);
    }
  }
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Import values.xfdf");
  // A name the form doesn't have is passed over without a warning, as long as something else in
  // the file matched.
  EXPECT_TRUE(f.doc().last_edit_warnings.empty());
  // One undo takes back the whole import, however many fields it set.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.values("name"), std::vector<std::string>{"Ann"});
}

TEST(FormDataImport, AFailedImportLeavesTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  // Names match by case, so "Name" doesn't reach the field "name". The PDF is readable but has no
  // comments to take over, so it fails as a file that matches nothing. The last message is a
  // beginning, followed by the XML reader's own words.
  const std::vector<Case> cases = {
      {"other.xfdf", xfdf_values("<field name=\"Name\"><value>x</value></field>"),
       "nothing in the file matches this document"},
      {"empty.txt", "", "this file isn't XFDF, FDF, XML or text form data"},
      {"notes.pdf", testing::text_pages({"x"}), "nothing in the file matches this document"},
      {"broken.xml", "<fields><name>x</fields>", "the file can't be read: "},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so the undo stack and the bytes can't be affected by the
    // case before.
    FormDataFixture f;
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, EditOp::ImportData{c.name, shared(c.bytes)});
    ASSERT_FALSE(applied) << c.name;
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message)) << c.name << ": " << applied.error().fmt();
    EXPECT_TRUE(f.doc().undo_stack.empty()) << c.name;
    // Comparing all the bytes also catches a half-done import that no field value would show.
    EXPECT_EQ(f.bytes(), before) << c.name;
  }
}

TEST(FormDataImport, NamesTheFileWhoseTextWasNotUtf8AndTheFieldsThatRefusedTheirValue) {
  FormDataFixture f;
  // The byte E9 followed by "<" is not valid UTF-8, though the file declares UTF-8. XL is not one
  // of the options S and L of the radio group. Neither problem stops the import.
  const std::string file = xfdf_values(
      "<field name=\"name\"><value>Caf\xE9</value></field><field name=\"size\"><value>XL</value></field>");
  auto applied = f.session.apply_edit(f.id, EditOp::ImportData{"latin.xfdf", shared(file)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.values("name"), std::vector<std::string>{"Caf\uFFFD"});
  // The order matters in this comparison: the warning about the text comes first, then the one
  // about refused values, which gives their number and names.
  const std::vector<std::string> warned = {
      forms::msg::invalid_utf8("latin.xfdf"),
      "latin.xfdf: the form refused the file's value for 1 field(s): size"};
  EXPECT_EQ(f.doc().last_edit_warnings, warned);
  // A file that declares its Latin encoding is read in it, and warns of
  // nothing more.
  const std::string declared =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<xfdf><fields><field name=\"name\"><value>Caf\xE9"
      "</value></field></fields></xfdf>";
  // The same byte E9, read as ISO-8859-1, is é, so nothing is replaced.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ImportData{"declared.xfdf", shared(declared)}));
  EXPECT_EQ(f.values("name"), std::vector<std::string>{"Caf\u00E9"});
  // The list is still the one from the first import, since an import with no warnings of its own
  // leaves it alone.
  EXPECT_EQ(f.doc().last_edit_warnings, warned);
}

TEST(FormDataImport, TakesTheCommentsOfAPdfWithBytesBeforeItsHeader) {
  FormDataFixture f;
  const std::size_t before = f.comments();
  // The header begins after 601 bytes, within the first kilobyte. The offsets written in the PDF
  // were made before this prefix was put on, so reading it has to allow for the shift.
  const std::string file = std::string(600, 'x') + "\n" + note_pdf();
  auto applied = f.session.apply_edit(f.id, EditOp::ImportData{"notes.pdf", shared(file)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.comments(), before + 1);
  // Too far in, the header is not looked for.
  const std::string far = std::string(1020, 'x') + note_pdf();
  // Here 1020 bytes and the five of "%PDF-" make 1025, one more than the 1024 that are searched,
  // so the file is not taken for a PDF.
  EXPECT_FALSE(f.session.apply_edit(f.id, EditOp::ImportData{"far.pdf", shared(far)}));
  EXPECT_EQ(f.comments(), before + 1);
}

TEST(FormDataImport, XfaDataGoesToTheDatasetsOfAnXfaFormOnly) {
  // The data sits inside xfa:datasets and xfa:data in an XDP envelope, the shape that the export
  // test below also produces.
  const std::string xdp =
      "<?xml version=\"1.0\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><xfa:datasets "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><name>Cy</name></form1>"
      "</xfa:data></xfa:datasets></xdp:xdp>";
  FormDataFixture xfa(xfa_form("<form1><name>Ann</name></form1>"));
  auto applied = xfa.session.apply_edit(xfa.id, EditOp::ImportData{"data.xdp", shared(xdp)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  // The import has to show in the PDF field as well as in the datasets packet, which is checked
  // next.
  EXPECT_EQ(xfa.values("name"), std::vector<std::string>{"Cy"});
  // The first value() takes the result of the read, the second the packet, which a document may
  // not have.
  const std::string datasets = xfa::data::read_datasets_text(*xfa.doc().object_model).value().value();
  EXPECT_NE(datasets.find("<name>Cy</name>"), std::string::npos) << datasets;
  EXPECT_EQ(xfa.doc().form_effects.messages,
            std::vector<js::Message>{js::Message{"Imported XFA data: 2 node(s)"}});
  // XFDF is form data on every form.
  ASSERT_TRUE(xfa.session.apply_edit(
      xfa.id,
      EditOp::ImportData{"v.xfdf", shared(xfdf_values("<field name=\"name\"><value>Di</value></field>"))}));
  // The field changes although this form has XFA data, so the kind of file decides the route and
  // not the kind of form alone.
  EXPECT_EQ(xfa.values("name"), std::vector<std::string>{"Di"});

  // On an AcroForm the XDP is a data file like any other, and matches nothing.
  FormDataFixture acro;
  // The same bytes that the XFA form accepted are refused here, so the form has its say too:
  // without XFA data to replace, they are matched against the fields.
  auto refused = acro.session.apply_edit(acro.id, EditOp::ImportData{"data.xdp", shared(xdp)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "nothing in the file matches this document");
}

TEST(FormDataImport, LaysALaidOutFormOutAgainFromTheImportedData) {
  FormDataFixture f(
      laid_out_rows("<form1><row><item>a</item></row><row><item>b</item></row><row><item>c</item></row>"
                    "</form1>"));
  // Confirms that the saved file really opens with three rows; otherwise the count of two after
  // the import would prove little.
  ASSERT_EQ(f.doc().form()->fields.size(), 3u);
  // The bare data root without an envelope is accepted too. There is one row fewer than before, so
  // a field has to disappear, which setting values alone could not bring about.
  const std::string data = "<form1><row><item>x</item></row><row><item>y</item></row></form1>";
  auto applied = f.session.apply_edit(f.id, EditOp::ImportData{"rows.xml", shared(data)});
  ASSERT_TRUE(applied) << applied.error().fmt();
  const vexa::forms::Form form = vexa::forms::read_form(*f.doc().object_model);
  ASSERT_EQ(form.fields.size(), 2u);
  EXPECT_EQ(form.fields[0].values, std::vector<std::string>{"x"});
  EXPECT_EQ(form.fields[1].values, std::vector<std::string>{"y"});
  // Data for another form, and a file that is no XML or declares a document
  // type, are refused as the files they are, and change nothing.
  const std::pair<std::string, std::string> refusals[] = {
      {"<other><a/></other>",
       "couldn't use other.xml: the data file's root is <other>; this form's data root is <form1>"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE form1 [ <!ENTITY a \"b\"> ]>\n<form1><a>&a;</a></form1>",
       "couldn't use other.xml: the data file is not XML: the XML has a document type declaration, which is not "
       "accepted"},
      {"<form1><a>", "couldn't use other.xml: the data file is not XML: "},
  };
  // The first element is the file's text, and the second is the beginning of the expected message,
  // because the XML reader's own words may follow it.
  for (const auto& [file, says] : refusals) {
    auto refused = f.session.apply_edit(f.id, EditOp::ImportData{"other.xml", shared(file)});
    ASSERT_FALSE(refused) << file;
    EXPECT_TRUE(refused.error().fmt().starts_with(says)) << refused.error().fmt();
  }
  // The two rows of the accepted import are still there after three refusals.
  EXPECT_EQ(vexa::forms::read_form(*f.doc().object_model).fields.size(), 2u);
}

TEST(FormDataImport, TellsXfaDataFromOtherXml) {
  // The root element's name decides, once a byte order mark, white space, the XML declaration,
  // comments and a document type have been passed over. Roots of other known formats are turned
  // down, with any prefix ignored, as "ns:xfdf" shows, but by exact case, so "XFDF" counts as XFA
  // data. The text isn't parsed in full: "<xfa:datasets>" counts though it is never closed.
  const std::pair<std::string, bool> cases[] = {
      {"<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>", true},
      {"\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE x>\n<form1><a/></form1>",
       true},
      // A declaration with an internal subset ends after the subset.
      {"<!DOCTYPE form1 [ <!ENTITY a \"b\"> <!ELEMENT form1 ANY> ]>\n<form1/>", true},
      {"<!DOCTYPE form1 [ <!ENTITY a \"b\">\n<form1/>", false},
      {"<xfa:datasets>", true},
      {"<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">", false},
      {"<ns:xfdf>", false},
      {"<fields>", false},
      {"<html><body/></html>", false},
      {"<body>", false},
      {"<XFDF/>", true},
      {"<>", false},
      {"<?xml version=\"1.0\"?>", false},
      {"<!-- never closed <form1/>", false},
      {"name,value\n", false},
      {"", false},
  };
  for (const auto& [text, xfa] : cases) EXPECT_EQ(forms::is_xfa_data(text), xfa) << text;
  // Only the first 100 prologue items are passed over.
  std::string items;
  // With exactly 100 comments the root is still found. One more and the search gives up, so the
  // text is treated as not being XFA data.
  for (int i = 0; i < 100; ++i) items += "<!-- -->\n";
  EXPECT_TRUE(forms::is_xfa_data(items + "<form1/>"));
  EXPECT_FALSE(forms::is_xfa_data(items + "<!-- -->\n<form1/>"));
}

TEST(FormDataImport, LooksForAPdfHeaderInTheFirstKilobyteOnly) {
  // The five bytes of the signature must all lie within the first 1024: 1019 + 5 = 1024 is found,
  // 1020 + 5 = 1025 is not. Without the dash, "%PDF" is no signature, and empty input is simply
  // not a PDF.
  const std::pair<std::string, bool> cases[] = {
      {"%PDF-", true},
      {std::string(1019, ' ') + "%PDF-1.7", true},
      {std::string(1020, ' ') + "%PDF-1.7", false},
      {"%PDF", false},
      {"", false},
  };
  for (const auto& [bytes, found] : cases) EXPECT_EQ(pdf_signature_near_start(bytes), found) << bytes.size();
}

TEST(FormDataExport, WritesEveryFormatWithoutChangingTheDocumentOrGivingOutAPassword) {
  FormDataFixture f;
  struct Case {
    DataFormat format;
    std::string expected;
  };
  // Each fragment is something that the format is bound to hold for this form, either the value of
  // `name` in that format's markup or the file's own signature.
  const std::vector<Case> cases = {
      {DataFormat::Xfdf, "<field name=\"name\"><value>Ann</value></field>"},
      {DataFormat::Fdf, "%FDF-"},
      {DataFormat::Xml, "<name>Ann</name>"},
      {DataFormat::Csv, "Ann"},
      {DataFormat::Text, "Ann"},
  };
  const std::string before = f.bytes();
  for (const Case& c : cases) {
    // The last two arguments ask for the comments and for the fields, in that order. Both are on,
    // so the password field is among those asked for.
    auto data = forms::export_form_data(f.session, f.id, c.format, true, true);
    ASSERT_TRUE(data) << data.error().fmt();
    EXPECT_NE(data->find(c.expected), std::string::npos) << *data;
    // The whole output is searched, so the password may not turn up in any part of it, whatever
    // the format.
    EXPECT_EQ(data->find("s3cr3t"), std::string::npos) << *data;
  }
  // Compared after all five exports, so a change made by any of them would show.
  EXPECT_EQ(f.bytes(), before);
  EXPECT_TRUE(f.doc().undo_stack.empty());

  // XDP wraps XFA data, and this form has none, so the export is refused instead of giving an
  // empty envelope.
  auto xdp = forms::export_form_data(f.session, f.id, DataFormat::Xdp, false, true);
  ASSERT_FALSE(xdp);
  EXPECT_EQ(xdp.error().fmt(), forms::msg::kXdpNeedsXfa);
  // No document has this id. The answer is an error value, as for other refusals.
  EXPECT_EQ(forms::export_form_data(f.session, f.id + 1, DataFormat::Xfdf, true, true).error(),
            Error::no_such_document());
}

TEST(FormDataExport, AnFdfTheWriterRefusesIsReportedInItsOwnWordsWithNothingWritten) {
  // A sticky note holding an array nested past the FDF writer's 64 levels.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  FormDataFixture f(testing::one_page(
      "", "/MediaBox [0 0 612 792] /Annots [5 0 R]", "<< >>",
      {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (c1) /Deep " + deep + " >>"}));
  const std::string before = f.bytes();
  // Comments are asked for and fields are not, so the note with its 70 nested arrays is what the
  // writer meets.
  auto fdf = forms::export_form_data(f.session, f.id, DataFormat::Fdf, true, false);
  ASSERT_FALSE(fdf);
  // The limit refuses the whole export. Leaving out the deep entry would give a file that looks
  // complete and isn't.
  EXPECT_EQ(fdf.error().fmt(), "FDF export exceeds the 64 direct nesting levels limit; no data was exported");
  EXPECT_EQ(f.bytes(), before);
}

TEST(FormDataExport, WritesAnXfaFormsDataAsXmlAndXdp) {
  FormDataFixture f(xfa_form("<form1><name>Ann</name></form1>"));
  auto xml = forms::export_form_data(f.session, f.id, DataFormat::Xml, false, true);
  ASSERT_TRUE(xml) << xml.error().fmt();
  // The space after the name shows that the root is written with attributes, so searching for
  // "<form1>" would miss it.
  EXPECT_NE(xml->find("<form1 "), std::string::npos) << *xml;
  EXPECT_NE(xml->find("<name>Ann</name></form1>"), std::string::npos) << *xml;
  // An AcroForm's XML has a "fields" root. Its absence shows that the form's own data was written
  // and not a list of fields.
  EXPECT_EQ(xml->find("<fields"), std::string::npos) << *xml;
  auto xdp = forms::export_form_data(f.session, f.id, DataFormat::Xdp, false, true);
  ASSERT_TRUE(xdp) << xdp.error().fmt();
  EXPECT_NE(xdp->find("<xdp:xdp"), std::string::npos) << *xdp;
  // The envelope names the PDF that the data belongs to, by the name the fixture opened it under.
  EXPECT_NE(xdp->find("href=\"doc.pdf\""), std::string::npos) << *xdp;
  // CSV of an XFA form is its AcroForm fields' values.
  auto csv = forms::export_form_data(f.session, f.id, DataFormat::Csv, false, true);
  ASSERT_TRUE(csv);
  EXPECT_NE(csv->find("Ann"), std::string::npos) << *csv;

  // The export and a fresh import agree.
  FormDataFixture copy(xfa_form("<form1><name></name></form1>"));
  ASSERT_TRUE(copy.session.apply_edit(copy.id, EditOp::ImportData{"data.xdp", shared(*xdp)}));
  EXPECT_EQ(copy.values("name"), std::vector<std::string>{"Ann"});
}

TEST(FormDataExport, LeavesFieldsMarkedNoExportOutOfEveryFormat) {
  // An AcroForm: `memo` is marked NoExport (field flags bit 3).
  const std::string acro = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [50 700 250 720] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4 /T (memo) /V (internal) /Rect [50 670 250 690] "
      "/P 3 0 R >>",
  });
  FormDataFixture f(acro);
  // XDP is missing from this list because an AcroForm can't be exported to it.
  for (const DataFormat format : {DataFormat::Xfdf, DataFormat::Fdf, DataFormat::Xml, DataFormat::Csv,
                                  DataFormat::Text}) {
    auto data = forms::export_form_data(f.session, f.id, format, false, true);
    ASSERT_TRUE(data) << data.error().fmt();
    EXPECT_NE(data->find("Ann"), std::string::npos) << *data;
    EXPECT_EQ(data->find("internal"), std::string::npos) << *data;
    // The field's name has to stay out as well as its value, since an empty entry would still tell
    // that the field exists.
    EXPECT_EQ(data->find("memo"), std::string::npos) << *data;
  }

  // A static XFA form whose `name` is marked NoExport: its data node stays
  // out of the XML and XDP files, the rest of the data goes.
  FormDataFixture xfa(xfa_form("<form1><name>Ann</name><note>kept</note></form1>", "/Ff 4"));
  // The first two formats are written from the XFA data, the last two from the PDF fields. The
  // mark sits on the PDF field, so for XML and XDP it has to be carried over to the data node
  // bound to that field.
  for (const DataFormat format : {DataFormat::Xml, DataFormat::Xdp, DataFormat::Xfdf, DataFormat::Csv}) {
    auto data = forms::export_form_data(xfa.session, xfa.id, format, false, true);
    ASSERT_TRUE(data) << data.error().fmt();
    EXPECT_EQ(data->find("Ann"), std::string::npos) << *data;
    // `note` exists in the data but not as a PDF field, so it can be looked for in the two formats
    // that are written from the data.
    if (format == DataFormat::Xml || format == DataFormat::Xdp) {
      EXPECT_NE(data->find("<note>kept</note>"), std::string::npos) << *data;
    }
  }
}

// A static XFA form's data is read again when the file is opened, and wins
// over the fields: what the fields are given goes into it too, password
// values apart, which no saved file holds.
TEST(FormDataExport, StaticXfaFormsKeepTheirDataInStepWithTheFields) {
  // Takes any object model, so the same reading serves the open document and files that have been
  // saved and opened again. Both the read and the packet itself have to be there.
  const auto datasets = [](const cos::Document& model) {
    auto text = xfa::data::read_datasets_text(model);
    EXPECT_TRUE(text && *text);
    return text && *text ? **text : std::string();
  };
  FormDataFixture f(xfa_form("<form1><name>Ann</name></form1>"));
  // The edit names the PDF field, and the check that follows looks at the XFA data, which must
  // have changed along with it.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"name", vexa::forms::value::Text{"Bob"}}));
  EXPECT_NE(datasets(*f.doc().object_model).find("<name>Bob</name>"), std::string::npos);
  auto xml = forms::export_form_data(f.session, f.id, DataFormat::Xml, false, true);
  ASSERT_TRUE(xml) << xml.error().fmt();
  EXPECT_NE(xml->find("<name>Bob</name>"), std::string::npos) << *xml;
  // On opening, the data wins over the fields. Had the data kept "Ann", the filled value would be
  // lost here even though the field was saved with it.
  FormDataFixture reopened(f.bytes());
  EXPECT_EQ(reopened.values("name"), std::vector<std::string>{"Bob"});

  // Values imported from a file reach the data as well.
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::ImportData{"values.xfdf", shared(xfdf_values("<field name=\"name\"><value>Cy</value></field>"))}));
  EXPECT_NE(datasets(*f.doc().object_model).find("<name>Cy</name>"), std::string::npos);
  // The imported value must survive the same round trip, for the same reason.
  FormDataFixture imported(f.bytes());
  EXPECT_EQ(imported.values("name"), std::vector<std::string>{"Cy"});

  // A password field's value stays out of every saved file's data.
  FormDataFixture secret(xfa_form("<form1><name></name></form1>", "/Ff 8192"));
  ASSERT_TRUE(secret.session.apply_edit(secret.id,
                                        EditOp::FillField{"name", vexa::forms::value::Text{"s3cr3t"}}));
  auto incremental = secret.session.save_incremental(secret.id);
  ASSERT_TRUE(incremental) << incremental.error().fmt();
  // Saved bytes come about in two ways, from the fixture and from an incremental save, and the
  // password has to stay out of both.
  for (const std::string& bytes : {secret.bytes(), std::string((*incremental)->begin(), (*incremental)->end())}) {
    auto saved = cos::Document::open(shared(bytes));
    ASSERT_TRUE(saved) << saved.error().fmt();
    const std::string text = datasets(*saved);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    // The node itself stays, empty, so the data keeps its shape and the field stays bound to it.
    EXPECT_NE(text.find("<name></name>"), std::string::npos) << text;
  }
}

TEST(FormDataExport, ReadsTheEditedModelElseTheBytesAndGivesTheChoicesToXfdfAndFdfOnly) {
  FormDataFixture f(acro_form());
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"name", vexa::forms::value::Text{"Bob"}}));
  // Passes the two choices on in the order comments, fields. A failed export is reported here and
  // gives an empty string, so the checks after it can go on.
  const auto exported = [&](DataFormat format, bool comments, bool fields) {
    auto data = forms::export_form_data(f.session, f.id, format, comments, fields);
    EXPECT_TRUE(data) << data.error().fmt();
    return data.value_or("");
  };
  // The unsaved edit is exported.
  EXPECT_NE(exported(DataFormat::Xfdf, false, true).find("<value>Bob</value>"), std::string::npos);
  // With the fields switched off, the filled value has to be missing from these two formats.
  for (const DataFormat format : {DataFormat::Xfdf, DataFormat::Fdf})
    EXPECT_EQ(exported(format, true, false).find("Bob"), std::string::npos) << static_cast<int>(format);
  // These formats carry field values and no choice of parts. Switching both choices off must give
  // the same text as switching both on, so the choices are ignored and don't lead to an empty
  // file.
  for (const DataFormat format : {DataFormat::Xml, DataFormat::Csv, DataFormat::Text}) {
    const std::string all = exported(format, true, true);
    EXPECT_NE(all.find("Bob"), std::string::npos) << all;
    EXPECT_EQ(exported(format, false, false), all);
  }

  // Without an object model the bytes the document was opened from are
  // read; bytes that are no PDF fail as a write does.
  f.doc().object_model.reset();
  // The value is "Ann" again, since the edit lived in the object model that was just dropped and
  // the opened bytes never had it.
  const std::string opened = exported(DataFormat::Xfdf, false, true);
  EXPECT_NE(opened.find("<value>Ann</value>"), std::string::npos) << opened;
  f.doc().saved_bytes = shared("no PDF here");
  auto refused = forms::export_form_data(f.session, f.id, DataFormat::Xfdf, false, true);
  ASSERT_FALSE(refused);
  // Unreadable bytes are reported as a failed write, the kind of error that a save would give,
  // with the cause after the fixed opening words.
  EXPECT_EQ(refused.error().kind(), Error::Kind::WriteFailed);
  EXPECT_TRUE(refused.error().fmt().starts_with("the edited document could not be written: "))
      << refused.error().fmt();
}

TEST(CommentCopy, GivesTheChosenCommentsAsXfdfWithoutChangingTheDocument) {
  FormDataFixture f(note_pdf());
  const std::string before = f.bytes();
  // One slot, which picks the single note in this document.
  const xfdf::CommentSlot first[] = {{0, 0}};
  auto text = forms::copy_comments(f.session, f.id, first);
  ASSERT_TRUE(text) << text.error().fmt();
  EXPECT_NE(text->find("<annots>"), std::string::npos) << *text;
  EXPECT_NE(text->find("Check this"), std::string::npos) << *text;
  // An empty choice means no comments, not all of them, and still succeeds with a file that holds
  // none.
  auto none = forms::copy_comments(f.session, f.id, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->find("Check this"), std::string::npos) << *none;
  EXPECT_EQ(f.bytes(), before);
  // The slot is a good one, so the refusal is due to the document id alone.
  EXPECT_EQ(forms::copy_comments(f.session, f.id + 1, first).error(), Error::no_such_document());

  // Without an object model the comments come from the document's bytes.
  f.doc().object_model.reset();
  auto from_bytes = forms::copy_comments(f.session, f.id, first);
  ASSERT_TRUE(from_bytes) << from_bytes.error().fmt();
  // Both sources have to give the same text to the letter, so a copy doesn't depend on whether the
  // model is loaded.
  EXPECT_EQ(*from_bytes, *text);
}

TEST(FormDataMerge, OneRowPerFileAndTheFirstUnreadableFileNamed) {
  const std::string a = xfdf_values(
      "<field name=\"A\"><value>1</value></field><field name=\"B\"><value>2</value>"
      "</field>");
  const std::string b = xfdf_values(
      "<field name=\"B\"><value>3</value></field><field name=\"C\"><value>=x"
      "</value></field>");
  // Every input is a name and its bytes. The names serve the messages and don't appear in the
  // table.
  const forms::DataInput inputs[] = {{"a.xfdf", a}, {"b.xfdf", b}};
  auto merged = forms::merge_data_rows(inputs);
  ASSERT_TRUE(merged) << merged.error();
  // The columns are the field names of all files in the order they first appear: A and B from the
  // first, then C from the second. A field that a file lacks leaves an empty cell, so the rows are
  // "1,2," and ",3,". The value "=x" gets an apostrophe in front, so that a spreadsheet shows it
  // as text and doesn't run it as a formula.
  EXPECT_EQ(merged->csv, "A,B,C\n1,2,\n,3,'=x\n");
  EXPECT_TRUE(merged->warnings.empty());

  const std::string latin = xfdf_values("<field name=\"A\"><value>\xE9</value></field>");
  // The first file is readable with a warning, and the other two are not readable at all. CSV is a
  // format for output here and not for input.
  const forms::DataInput bad[] = {{"latin.xfdf", latin}, {"list.csv", "A,B\n1,2\n"}, {"never.xfdf", "junk"}};
  auto refused = forms::merge_data_rows(bad);
  ASSERT_FALSE(refused);
  // The merge stops at the first file it can't read, so "never.xfdf" isn't mentioned and no
  // partial table is returned.
  EXPECT_EQ(refused.error(), "list.csv: this file isn't XFDF, FDF, XML or text form data");
  auto warned = forms::merge_data_rows(std::span(bad, 1));
  // The first file alone: the byte that isn't UTF-8 costs a warning, and the merge succeeds.
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->warnings, std::vector<std::string>{forms::msg::invalid_utf8("latin.xfdf")});

  // No files make a table of no rows.
  auto empty = forms::merge_data_rows({});
  ASSERT_TRUE(empty) << empty.error();
  // The header row is still written. Without any columns it is just the line break.
  EXPECT_EQ(empty->csv, "\n");
  EXPECT_TRUE(empty->warnings.empty());
}

TEST(CommentPaste, RefusesAClipboardWithoutComments) {
  FormDataFixture f;
  // The text is proper XFDF with an empty list of annotations, so the refusal is about having
  // nothing to paste and not about the format.
  auto pasted = f.session.apply_edit(
      f.id,
      EditOp::PasteComments{"<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots/></xfdf>", 0, std::nullopt});
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().fmt(), "the clipboard holds no comments");
  // A refused paste leaves no undo step, which would otherwise take back nothing.
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

}  // namespace
}  // namespace vexa::engine
