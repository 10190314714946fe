/*
 * Builds small PDFs in memory, exports their form data and compares the whole output text. Each
 * case goes through one helper that opens the PDF and calls the writer, either for the data alone
 * or for an XDP that also names the PDF. A second helper builds the expected XDP around a given
 * datasets element. Since the comparison is exact, the order of namespace declarations, quote
 * style and line breaks all count.
 */
#include "xfa/data/write/xdp_export.hpp"

#include <gtest/gtest.h>

#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::open_pdf;
using testing::xfa_pdf;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kNs = std::string(testing::kDataNs);

// A failure is turned into text with a prefix, so success and error cases can both be checked by a
// single string comparison.
std::string exported(const std::string& pdf, bool xdp, std::string_view reference = "form.pdf") {
  auto text = write_xdp(open_pdf(pdf), xdp, reference);
  return text ? *text : "error: " + text.error().fmt();
}

// The reference is inserted as it stands, so a caller must pass it already escaped, as in
// a&amp;b.pdf for the file a&b.pdf.
std::string xdp_file(std::string_view datasets, std::string_view reference = "form.pdf") {
  return fmt::format(
      "{}<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n{}\n<pdf href=\"{}\" "
      "xmlns=\"http://ns.adobe.com/xdp/pdf/\"/>\n</xdp:xdp>\n",
      kDeclaration, datasets, reference);
}

TEST(XdpExportTest, CopiesTheDataOrTheDatasetsWithTheirNamespaces) {
  // The single quotes and the &amp; show that markup is copied as written rather than serialised
  // anew. The line breaks around order do not count as records and are left out when the record is
  // exported alone.
  const std::string datasets = fmt::format(
      "<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>\n<order id='1'><item>a &amp; b</item></order>\n</xfa:data>"
      "<dd:dataDescription xmlns:dd=\"urn:dd\"/></xfa:datasets>",
      kNs);
  const std::string pdf = xfa_pdf({{"template", "<template/>", ""}, {"datasets", datasets + "\n", ""}});
  // One record: the record alone, declaring the prefix in scope.
  EXPECT_EQ(
      exported(pdf, false),
      fmt::format("{}<order xmlns:xfa=\"{}\" id='1'><item>a &amp; b</item></order>\n", kDeclaration, kNs));
  // The XDP holds the whole datasets element, its data description too.
  EXPECT_EQ(exported(pdf, true, "a&b.pdf"), xdp_file(datasets, "a&amp;b.pdf"));

  // Two records: the whole data element.
  const std::string two =
      fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data><a/><b/></xfa:data></xfa:datasets>", kNs);
  // Two records side by side would leave the output without a single root element, so their parent
  // is written and receives the namespace declared on datasets.
  EXPECT_EQ(exported(xfa_pdf({{"template", "<template/>", ""}, {"datasets", two, ""}}), false),
            fmt::format("{}<xfa:data xmlns:xfa=\"{}\"><a/><b/></xfa:data>\n", kDeclaration, kNs));
}

TEST(XdpExportTest, DeclaresWhatTheRootOrTheWrapperDeclared) {
  // A single XFA stream: the prefixes are declared only on the XDP root, and
  // come in the order the root declares them.
  const std::string whole = fmt::format(
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\" xmlns:xfa=\"{}\"><template/><xfa:datasets>"
      "<xfa:data><r/></xfa:data></xfa:datasets></xdp:xdp>",
      kNs);
  // The catalog is object 1 and the stream object 2, which is what the XFA reference points to;
  // reordering the list would break it.
  const std::string single = ::vexa::testing::make_pdf(
      {"<< /Type /Catalog /AcroForm << /XFA 2 0 R >> >>", ::vexa::testing::stream(whole)});
  EXPECT_EQ(exported(single, true),
            xdp_file(fmt::format("<xfa:datasets xmlns:xdp=\"http://ns.adobe.com/xdp/\" xmlns:xfa=\"{}\">"
                                 "<xfa:data><r/></xfa:data></xfa:datasets>",
                                 kNs)));
  // A packet using the prefix undeclared is read inside the wrapper.
  const std::string undeclared = "<xfa:datasets><xfa:data><r/></xfa:data></xfa:datasets>";
  // Here the added declarations follow the wrapper's order, xfa before xdp, the reverse of the
  // single stream above.
  EXPECT_EQ(exported(xfa_pdf({{"template", "<template/>", ""}, {"datasets", undeclared, ""}}), true),
            xdp_file(fmt::format("<xfa:datasets xmlns:xfa=\"{}\" xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
                                 "<xfa:data><r/></xfa:data></xfa:datasets>",
                                 kNs)));
}

TEST(XdpExportTest, WritesEmptyDatasetsOrFails) {
  // With no record to write, both forms fall back to this element; the data form then holds the
  // whole datasets element, not just the data.
  const std::string empty =
      fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data></xfa:data></xfa:datasets>", kNs);
  const std::string no_packet = xfa_pdf({{"template", "<template/>", ""}});
  EXPECT_EQ(exported(no_packet, true), xdp_file(empty));
  EXPECT_EQ(exported(no_packet, false), fmt::format("{}{}\n", kDeclaration, empty));
  // A datasets packet whose root is some other element is treated like a packet that is absent,
  // not as an error.
  EXPECT_EQ(exported(xfa_pdf({{"template", "<template/>", ""}, {"datasets", "<other/>", ""}}), false),
            fmt::format("{}{}\n", kDeclaration, empty));

  // The markup is balanced, but datasets, data and 1023 nested elements make 1025 levels, so it is
  // refused for its depth.
  std::string deep = "<datasets><data>";
  for (int i = 0; i < 1023; ++i) deep += "<n>";
  for (int i = 0; i < 1023; ++i) deep += "</n>";
  deep += "</data></datasets>";
  EXPECT_EQ(exported(xfa_pdf({{"datasets", deep, ""}}), false),
            "error: the XFA template could not be read: the XFA data could not be read");
  // Unclosed elements end in the same message as excessive depth, so the error text does not tell
  // the two apart.
  EXPECT_EQ(exported(xfa_pdf({{"datasets", "<datasets><data>", ""}}), false),
            "error: the XFA template could not be read: the XFA data could not be read");
  EXPECT_EQ(exported(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}), false),
            "error: the document is not an XFA form");
}

}  // namespace
}  // namespace vexa::xfa::data
