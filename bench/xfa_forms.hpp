// A generated XFA form of many fields, shared by the XFA benchmarks: an XDP
// text with a template (a page set and subforms of 25 fields each: text,
// numeric, date, check box and choice list fields with captions, borders,
// fonts, margins, paragraphs and scripts) and a datasets packet holding a
// value for every field under the same names.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <utility>

#include "cos/document.hpp"

namespace vexa::bench {

inline constexpr std::size_t kXfaFieldsPerSubform = 25;

// The template of one field; `i` numbers the field within the whole form.
inline std::string xfa_field(std::size_t i) {
  const std::size_t kind = i % 5;
  const std::string name = fmt::format("f{}", i % kXfaFieldsPerSubform);
  std::string ui;
  std::string value;
  std::string extra;
  switch (kind) {
    case 0:
      ui = "<textEdit multiLine=\"0\"><border><edge stroke=\"lowered\"/></border><margin/></textEdit>";
      value = "<text maxChars=\"40\"/>";
      break;
    case 1:
      ui = "<numericEdit hScrollPolicy=\"off\"><border><edge/><edge "
           "thickness=\"1pt\"/></border></numericEdit>";
      value = "<decimal fracDigits=\"2\"/>";
      extra =
          "<format><picture>num{z,zz9.99}</picture></format>"
          "<calculate><script contentType=\"application/x-javascript\">this.rawValue = 1 + 2;</script>"
          "</calculate>";
      break;
    case 2:
      ui = "<dateTimeEdit><picture>date{YYYY-MM-DD}</picture><border><edge/><corner radius=\"2pt\"/></border>"
           "</dateTimeEdit>";
      value = "<date/>";
      extra = "<bind match=\"global\"><picture>date{YYYYMMDD}</picture></bind>";
      break;
    case 3:
      ui = "<checkButton shape=\"round\" size=\"10pt\"><border><edge/></border></checkButton>";
      value = "<integer>0</integer>";
      extra = "<items><integer>1</integer><integer>0</integer></items>";
      break;
    default:
      ui = "<choiceList open=\"onEntry\" textEntry=\"1\"><border><edge/></border></choiceList>";
      value = "<text/>";
      extra =
          "<items><text>Alpha</text><text>Beta</text><text>Gamma</text></items>"
          "<items save=\"1\" presence=\"hidden\"><text>a</text><text>b</text><text>c</text></items>";
      break;
  }
  return fmt::format(
      "<field name=\"{}\" y=\"{}mm\" x=\"10mm\" w=\"80mm\" h=\"9mm\">"
      "<ui>{}</ui>"
      "<font typeface=\"Myriad Pro\" size=\"10pt\"/>"
      "<margin topInset=\"1mm\" bottomInset=\"1mm\" leftInset=\"1mm\" rightInset=\"1mm\"/>"
      "<para vAlign=\"middle\"/>"
      "<caption reserve=\"25mm\"><font typeface=\"Myriad Pro\" weight=\"bold\"/><para vAlign=\"middle\"/>"
      "<value><text>Field {}</text></value></caption>"
      "<value>{}</value>{}"
      "<event activity=\"exit\"><script "
      "contentType=\"application/x-javascript\">app.alert(this.rawValue);</script>"
      "</event>"
      "<assist><toolTip>Enter field {}</toolTip></assist>"
      "</field>\n",
      name, 10 * (i % kXfaFieldsPerSubform), ui, i, value, extra, i);
}

// An XDP text of `fields` fields in subforms named row (repeated), under
// the root subform form1.
inline std::string xfa_form_text(std::size_t fields) {
  std::string out;
  out.reserve(fields * 1300 + 4096);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">\n"
      "<subform name=\"form1\" layout=\"tb\" locale=\"en_US\">\n"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"0.25in\" y=\"0.25in\" w=\"8in\" h=\"10.5in\"/>"
      "<medium stock=\"letter\" short=\"8.5in\" long=\"11in\"/>"
      "<draw name=\"footer\" y=\"10.6in\" w=\"2in\" h=\"0.3in\"><value><text>Page</text></value></draw>"
      "</pageArea></pageSet>\n";
  for (std::size_t i = 0; i < fields; ++i) {
    if (i % kXfaFieldsPerSubform == 0) {
      if (i > 0) out += "</subform>\n";
      out += "<subform name=\"row\" w=\"8in\" h=\"260mm\"><occur min=\"0\" max=\"-1\"/>\n";
    }
    out += xfa_field(i);
  }
  if (fields > 0) out += "</subform>\n";
  out += "</subform>\n</template>\n";
  out += "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n<xfa:data>\n<form1>\n";
  for (std::size_t i = 0; i < fields; ++i) {
    if (i % kXfaFieldsPerSubform == 0) {
      if (i > 0) out += "</row>\n";
      out += "<row>";
    }
    out += fmt::format("<f{0}>value {1}</f{0}>", i % kXfaFieldsPerSubform, i);
  }
  if (fields > 0) out += "</row>\n";
  out += "</form1>\n</xfa:data>\n</xfa:datasets>\n</xdp:xdp>\n";
  return out;
}

// A document holding a form as a PDF asks for it: an XFA array of XDP
// packets (the template and the datasets between the XDP preamble and
// postamble) and NeedsRendering in the catalog.
inline cos::Document xfa_packet_document(const std::string& template_text, const std::string& datasets_text) {
  cos::Document document = cos::Document::create();
  cos::Array packets;
  const std::pair<std::string, std::string> parts[] = {
      {"preamble", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"},
      {"template", template_text},
      {"datasets", datasets_text},
      {"postamble", "</xdp:xdp>"},
  };
  for (const auto& [name, text] : parts) {
    packets.push_back(cos::Object::string(name));
    cos::Bytes bytes(text.begin(), text.end());
    const cos::ObjectId id =
        document.add_object(cos::Object::stream(cos::Stream::create(cos::Dictionary{}, std::move(bytes))));
    packets.push_back(cos::Object::reference(id));
  }
  cos::Dictionary acroform;
  acroform.set("Fields", cos::Object::array({}));
  acroform.set("XFA", cos::Object::array(std::move(packets)));
  const cos::ObjectId catalog_id = *document.root_id();
  cos::Dictionary catalog = *document.resolve_dictionary(cos::Object::reference(catalog_id));
  catalog.set("AcroForm", cos::Object::dictionary(std::move(acroform)));
  catalog.set("NeedsRendering", cos::Object::boolean(true));
  document.set_object(catalog_id.number, catalog_id.generation, cos::Object::dictionary(std::move(catalog)));
  return document;
}

}  // namespace vexa::bench
