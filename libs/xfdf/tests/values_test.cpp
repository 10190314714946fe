/*
 * Checks field values on their way out of a form and back in. Export is compared as literal text,
 * while the importers run over tables that hold the expected result beside each input.
 * import_form_data returns records and leaves documents alone, but import_text_data writes into
 * the document it is given, so the test of its successes builds a new form for each case and reads
 * the values back with form_field_values. The expectations depend on the values and the field
 * order of the shared form fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "xfdf/tests/form_data_fixture.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

TEST(ExportFieldValues, WritesEachFormatWithValuesJoined) {
  const cos::Document document = testing::form_document();
  // The two colours are joined with a comma and a space before a writer sees them, so the CSV cell
  // needs quotes while the tab-separated one stays bare.
  EXPECT_EQ(export_field_values(document, DataFormat::Csv),
            "name,addr.city,addr.zip,agree,colors,size\nAnn & <Bob>,Paris,,Off,\"red, blue\",M\n");
  EXPECT_EQ(export_field_values(document, DataFormat::Text),
            "name\taddr.city\taddr.zip\tagree\tcolors\tsize\nAnn & <Bob>\tParis\t\tOff\tred, blue\tM\n");
  const std::string xml = export_field_values(document, DataFormat::Xml);
  // The search text starts at a line break, which leaves the prolog out of the comparison but pins
  // the order of the elements and the end of the text. An empty value still gets its element.
  EXPECT_NE(
      xml.find("\n<name>Ann &amp; &lt;Bob&gt;</name>\n<addr.city>Paris</addr.city>\n<addr.zip></addr.zip>\n"
               "<agree>Off</agree>\n<colors>red, blue</colors>\n<size>M</size>\n</fields>\n"),
      std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("pin"), std::string::npos);

  const cos::Document empty = vexa::testing::objects::document({{1, "<< /Type /Catalog >>"}});
  // Without fields only the prolog, the opening tag and the closing line remain, so the length
  // alone is compared.
  EXPECT_EQ(export_field_values(empty, DataFormat::Xml).size(), 98u + std::string_view("</fields>\n").size());
  // The line of names and the line of values are both written even when they are empty.
  EXPECT_EQ(export_field_values(empty, DataFormat::Csv), "\n\n");
  EXPECT_EQ(export_field_values(empty, DataFormat::Text), "\n\n");
}

std::string fields_xfdf(std::string_view fields) {
  return "<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">" + std::string(fields) +
         "<f href=\"x.pdf\"/></xfdf>\n";
}

// The innermost element sits exactly `levels` deep, which lets the callers aim one past the
// nesting limit.
std::string nested_elements(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<e>";
  for (std::size_t i = 0; i < levels; ++i) text += "</e>";
  return text;
}

TEST(ImportFormData, RecognisesEachKindOfFileByItsContent) {
  const std::vector<DataField> form = form_field_values(testing::form_document());
  const std::string fields =
      "<fields><field name='a'><field name='b'><value>1</value></field></field></fields>";
  // Names of nested fields are joined with a dot, so the value inside b within a belongs to "a.b".
  const std::vector<DataField> a_b = {{"a.b", {"1"}}};
  const Result<std::vector<DataField>> not_form_data = std::unexpected(ExchangeError::not_form_data());
  struct Case {
    std::string name;
    std::string bytes;
    Result<std::vector<DataField>> result;
  };
  // The PDF header may start at offsets 0 to 1023. At 1023 its five bytes end at 1027, still
  // inside the 1028 bytes searched; at 1024 the last byte falls outside, so the input goes on to
  // the XFDF reader, which finds no root element. That reader is the fallback for unrecognised
  // bytes, hence CSV and malformed XML end in the same error.
  const Case cases[] = {
      {"a PDF form", testing::form_file(), form},
      {"a PDF after other data", testing::form_file(std::string(300, 'x')), form},
      {"a PDF whose header starts at 1023", testing::form_file(std::string(1023, ' ')), form},
      {"XFDF fields", fields_xfdf(fields), a_b},
      {"XFDF after byte order marks and blank lines", "\xEF\xBB\xBF\xEF\xBB\xBF \n\n" + fields_xfdf(fields), a_b},
      {"XFDF in a foreign namespace", "<x:xfdf xmlns:x='urn:other'>" + fields + "</x:xfdf>", a_b},
      {"XFDF without fields", fields_xfdf("<annots/>"), std::vector<DataField>{}},
      {"a root named in capitals", "<XFDF>" + fields + "</XFDF>", not_form_data},
      {"<fields> XML", "<fields><a>1</a></fields>", not_form_data},
      {"CSV", "a,b\n1,2\n", not_form_data},
      {"three bytes", "%FD", not_form_data},
      {"XML that does not parse", "<xfdf><fields>", not_form_data},
      {"a document type declaration", "<!DOCTYPE xfdf>" + fields_xfdf(fields), not_form_data},
      {"a PDF header at 1024 is text", std::string(1024, ' ') + "%PDF-1.7\n", not_form_data},
  };
  for (const Case& c : cases) EXPECT_EQ(import_form_data(c.bytes), c.result) << c.name;

  // Four bytes are enough to be taken for a PDF, so the failure comes from opening the file and is
  // Unreadable, not "not form data".
  const auto four = import_form_data("%PDF");
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().kind(), ExchangeError::Kind::Unreadable);
  // The root adds one level to the 1024 inside it. Nesting is checked before parsing, which keeps
  // this message from being replaced by the general error for XML that does not parse.
  const auto deep = import_form_data("<xfdf>" + nested_elements(XML_NESTING_LIMIT) + "</xfdf>");
  ASSERT_FALSE(deep);
  EXPECT_EQ(
      deep.error().message(),
      "the file can't be read: the file nests XML elements 1025 deep, past the 1024 the reader accepts");
}

TEST(ImportTextData, RefusesTextItCannotRead) {
  cos::Document document = testing::form_document();
  // Leading spaces are skipped when looking for "<", so this counts as XML and the parser's
  // failure is reported instead of a try as delimited text.
  const auto broken = import_text_data(document, "  <fields><a>1</a>");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ExchangeError::Kind::Unreadable);
  EXPECT_TRUE(broken.error().message().starts_with("the file can't be read: ")) << broken.error().message();
  // import_form_data answers a declaration with "not form data"; here the reader's own reason is
  // passed on.
  const auto declared = import_text_data(document, "<!DOCTYPE fields><fields/>");
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error(), ExchangeError::unreadable("document type declarations are not accepted"));
  const auto deep = import_text_data(document, nested_elements(XML_NESTING_LIMIT + 1));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().detail().starts_with("the file nests XML elements 1025 deep"));
  // With no "<" in front these go to the delimited reader, which needs a row of values below the
  // names: a header alone is refused like an empty text.
  for (const std::string_view text : {"", "\xEF\xBB\xBF", "\n\r\n\n", "name\n"})
    EXPECT_EQ(import_text_data(document, text), std::unexpected(ExchangeError::not_form_data())) << text;
}

TEST(ImportTextData, SetsTheValuesOfXmlAndDelimitedText) {
  struct Case {
    std::string name;
    std::string text;
    ImportSummary summary;
    std::vector<DataField> after;
  };
  // Positions 0 and 1 are name and addr.city in the fixture's form order; the other records must
  // come back untouched.
  const auto changed = [](std::string name, std::string city) {
    std::vector<DataField> records = form_field_values(testing::form_document());
    records[0].values = {std::move(name)};
    records[1].values = {std::move(city)};
    return records;
  };
  // Columns are matched by name, not position, and an unknown one is left out of the count. An
  // `original` attribute overrides the element's name, and the apostrophe before "=x" is dropped
  // on reading. In the last case the count is 1 although the exported values stay the same, so it
  // can't be read as the number of visible changes.
  const Case cases[] = {
      {"<fields> XML after a byte order mark and blank lines",
       "\xEF\xBB\xBF \n<fields xmlns:xfdf='http://ns.adobe.com/xfdf-transition/'><name>N &amp; M</name>"
       "<_c xfdf:original='addr.city'>Rome</_c></fields>",
       {{}, 0, 2},
       changed("N & M", "Rome")},
      {"CSV", "name,addr.city,nothing\n'=x,Oslo,1\n", {{}, 0, 2}, changed("=x", "Oslo")},
      {"tab-separated text", "addr.city\tname\nLima\tL\n", {{}, 0, 2}, changed("L", "Lima")},
      {"invalid UTF-8 arrives as U+FFFD", "name\nA\xFF\n", {{}, 0, 1}, changed("A\xEF\xBF\xBD", "Paris")},
      {"names that match no exported field",
       "<fields><Name>x</Name><pin>0</pin></fields>",
       {{}, 0, 1},
       form_field_values(testing::form_document())},
  };
  for (const Case& c : cases) {
    // The import changes the document in place, so sharing one would carry values into the next
    // case.
    cos::Document document = testing::form_document();
    const auto summary = import_text_data(document, c.text);
    ASSERT_TRUE(summary) << c.name << ": " << summary.error().message();
    EXPECT_EQ(*summary, c.summary) << c.name;
    EXPECT_EQ(form_field_values(document), c.after) << c.name;
  }
}

TEST(ImportFormData, ReadsTheFieldTreeOfAnFdfFile) {
  const auto fdf = [](std::string_view root) {
    // There is no cross-reference table here, so opening the file must find the object without
    // one.
    return "%FDF-1.2\n1 0 obj\n" + std::string(root) + "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  };
  const std::vector<DataField> expected = {{"a.b", {"1"}}, {"c", {"x", "y"}}};
  EXPECT_EQ(import_form_data(fdf("<< /FDF << /Fields [<< /T (a) /Kids [<< /T (b) /V (1) >>] >> "
                                 "<< /T (c) /V [(x) (y)] >>] /Annots [] >> >>")),
            expected);
  // A missing /Fields means no records, whereas a root without /FDF is an error.
  EXPECT_EQ(import_form_data(fdf("<< /FDF << /Annots [] >> >>")), std::vector<DataField>{});
  EXPECT_FALSE(import_form_data(fdf("<< /Other 1 >>")));
}

}  // namespace
}  // namespace vexa::xfdf
