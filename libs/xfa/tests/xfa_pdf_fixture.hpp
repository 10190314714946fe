// PDFs that carry XFA forms, written as text for the tests of the data side:
// an AcroForm whose XFA array holds the given packets (or one XFA stream),
// and fields after it.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::xfa::testing {

inline constexpr std::string_view kDataNs = "http://www.xfa.org/schema/xfa-data/1.0/";

// A datasets packet around the given data content.
inline std::string datasets_packet(std::string_view content) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n<xfa:data>{}</xfa:data>\n"
      "</xfa:datasets>\n",
      content);
}

struct Packet {
  std::string name;
  std::string data;
  // Stream dictionary entries, such as a /Filter of encoded data.
  std::string entries;
};

// Objects: 1 catalog, 2 AcroForm (XFA array of the packets, Fields of
// `fields`), 3 to 2+n the packets' streams, then `extra` objects, then the
// page tree and its one page.
inline std::string xfa_pdf(const std::vector<Packet>& packets, const std::string& fields = "",
                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {"", ""};
  std::string array;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    array += fmt::format("({}) {} 0 R ", packets[i].name, i + 3);
    objects.push_back(::vexa::testing::stream(packets[i].data, packets[i].entries));
  }
  objects[1] = fmt::format("<< /Fields [{}] /XFA [{}] >>", fields, array);
  objects.insert(objects.end(), extra.begin(), extra.end());
  const std::size_t pages = objects.size() + 1;
  objects[0] = fmt::format("<< /Type /Catalog /Pages {} 0 R /AcroForm 2 0 R >>", pages);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", pages + 1));
  objects.push_back(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] >>", pages));
  return ::vexa::testing::make_pdf(objects);
}

// The template of a small dynamic form: form1 with an area holding the
// field name, a repeatable subform row holding item and pin (a password),
// a check box agree, a date field when whose data is in YYYYMMDD and a
// field choice.
inline const std::string kFormTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<area name=\"a1\"><field name=\"name\"><ui><textEdit/></ui></field></area>"
    "<subform name=\"row\"><occur max=\"-1\"/><field name=\"item\"/>"
    "<field name=\"pin\"><ui><passwordEdit/></ui><value><text>0000</text></value></field></subform>"
    "<field name=\"agree\"><ui><checkButton/></ui></field>"
    "<field name=\"when\"><ui><dateTimeEdit/></ui><bind><picture>date{YYYYMMDD}</picture></bind></field>"
    "<field name=\"choice\"/>"
    "</subform></template>";

// The AcroForm fields of kFormTemplate as the layout writes them, numbered
// from `first`: name, row[0].item, row[0].pin (a password), agree, when
// (with an AFDate format script), choice (a radio group with two widgets),
// and a push button.
inline std::vector<std::string> form_fields(int first) {
  return {
      "<< /FT /Tx /T (name) /SVSom (form1[0].a1[0].name[0]) >>",
      "<< /FT /Tx /T (item) /SVSom (form1[0].row[0].item[0]) >>",
      "<< /FT /Tx /Ff 8192 /T (pin) /SVSom (form1[0].row[0].pin[0]) >>",
      "<< /FT /Btn /T (agree) /SVSom (form1[0].agree[0]) /SVItems [(Yes) (No)] >>",
      "<< /FT /Tx /T (when) /SVSom (form1[0].when[0]) /AA << /F << /S /JavaScript "
      "/JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >> >>",
      fmt::format("<< /FT /Btn /Ff 32768 /T (choice) /SVSom (form1[0].choice[0]) /Kids [{} 0 R {} 0 R] >>",
                  first + 7, first + 8),
      "<< /FT /Btn /Ff 65536 /T (go) /SVSom (form1[0].go[0]) >>",
      fmt::format("<< /Parent {} 0 R /AP << /N << /a 1 0 R /Off 1 0 R >> >> /SVOn (1) >>", first + 5),
      fmt::format("<< /Parent {} 0 R /AP << /N << /Off 1 0 R /b 1 0 R >> >> >>", first + 5),
  };
}

// A PDF of the form with the data content: preamble (object 3), template
// (4), datasets (5), postamble (6), then the fields from object 7.
inline std::string form_pdf(std::string_view data_content, std::string_view template_text = kFormTemplate) {
  std::string refs;
  for (int i = 0; i < 7; ++i) refs += fmt::format("{} 0 R ", 7 + i);
  return xfa_pdf({{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", ""},
                  {"template", std::string(template_text), ""},
                  {"datasets", datasets_packet(data_content), ""},
                  {"postamble", "</xdp:xdp>", ""}},
                 refs, form_fields(7));
}

inline cos::Document open_pdf(const std::string& text) {
  auto document = cos::Document::open(::vexa::testing::shared(text));
  if (!document) throw std::runtime_error(document.error().fmt());
  return std::move(*document);
}

inline std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace vexa::xfa::testing
