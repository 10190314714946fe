// Two forms with scripts for the tests that open, fill, click, undo and
// save through the tools: a dynamic XFA order form that has never been laid
// out, and an AcroForm whose total is a custom JavaScript calculation.
//
// The order form (root form1, one page area):
//   status    text field; form1's docReady script (JavaScript) writes "ready"
//   customer  text field; exit script (JavaScript) turns the value into
//             capitals, validate script (FormCalc) refuses "nobody" in any case
//   row       repeatable subform (min 1, unlimited), data has two rows:
//             qty, price   numeric fields
//             amount       calculate qty * price (JavaScript)
//   total     calculate Sum(row[*].amount) (FormCalc)
//   addRow    button, click adds a row (JavaScript)
//   addRowFc  button, click adds a row (FormCalc)
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::automation::test_support {

inline constexpr std::string_view kOrderData =
    "<form1><status/><customer>Ann</customer>"
    "<row><qty>2</qty><price>5</price><amount/></row>"
    "<row><qty>1</qty><price>3</price><amount/></row><total/></form1>";

// The SOM path of a node of the order form as the layout records it.
inline std::string order_som(std::string_view tail) { return fmt::format("form1[0].{}", tail); }
inline std::string row_som(std::size_t row, std::string_view field) {
  return fmt::format("form1[0].row[{}].{}[0]", row, field);
}

inline std::string order_template() {
  const auto js = [](std::string_view source) {
    return fmt::format("<script contentType=\"application/x-javascript\">{}</script>", source);
  };
  const auto formcalc = [](std::string_view source) { return fmt::format("<script>{}</script>", source); };
  const auto event = [](std::string_view activity, const std::string& script) {
    return fmt::format("<event activity=\"{}\">{}</event>", activity, script);
  };
  const auto text = [](std::string_view name, const std::string& extra) {
    return fmt::format("<field name=\"{}\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui>{}</field>", name,
                       extra);
  };
  const auto numeric = [](std::string_view name, const std::string& extra) {
    return fmt::format(
        "<field name=\"{}\" w=\"100pt\" "
        "h=\"20pt\"><ui><numericEdit/></ui><value><decimal/></value>{}</field>",
        name, extra);
  };
  const auto button = [&](std::string_view name, const std::string& script) {
    return fmt::format(
        "<field name=\"{}\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><caption><value><text>Add a row</text>"
        "</value></caption>{}</field>",
        name, event("click", script));
  };
  std::string body;
  body += event("docReady", js("form1.status.rawValue = \"ready\";"));
  body += text("status", "");
  body +=
      text("customer", event("exit", js("this.rawValue = String(this.rawValue).toUpperCase();")) +
                           "<validate>" + formcalc("Upper($.rawValue) &lt;&gt; \"NOBODY\"") +
                           "<message><text name=\"scriptTest\">Name a customer</text></message></validate>");
  body += "<subform name=\"row\" layout=\"lr-tb\" w=\"540pt\"><occur min=\"1\" max=\"-1\"/>";
  body += numeric("qty", "");
  body += numeric("price", "");
  body += numeric(
      "amount", "<calculate>" + js("this.parent.qty.rawValue * this.parent.price.rawValue") + "</calculate>");
  body += "</subform>";
  body += numeric("total", "<calculate>" + formcalc("Sum(row[*].amount)") + "</calculate>");
  body += button("addRow", js("form1._row.addInstance(1);"));
  body += button("addRowFc", formcalc("_row.addInstance(1)"));
  return fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>{}</subform></template>",
      body);
}

// The order form before its first layout: no AcroForm fields, one empty
// placeholder page; 1 catalog, 2 AcroForm, 3 template, 4 datasets, 5 pages,
// 6 the page, 7 and 8 the XDP packets. `data` is the content of xfa:data.
inline std::string order_form_pdf(std::string_view data = kOrderData) {
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /DA (/Helv 0 Tf 0 g) /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R "
      "(postamble) 8 0 R] >>",
      testing::stream(order_template()),
      testing::stream(fmt::format("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                  "<xfa:data>{}</xfa:data></xfa:datasets>",
                                  data)),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// An AcroForm of three text fields a, b and sum, where sum's calculate
// action is JavaScript of its own (not one of the built-in AF functions):
// sum = a + b as numbers.
inline std::string scripted_acroform_pdf() {
  const auto widget = [](std::string_view body) {
    return fmt::format("<< /Type /Annot /Subtype /Widget {} /DA (/Helv 10 Tf 0 g) >>", body);
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /CO [6 0 R] "
      "/DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
      widget("/FT /Tx /T (a) /V (1) /Rect [50 700 150 720]"),
      widget("/FT /Tx /T (b) /V (2) /Rect [50 650 150 670]"),
      widget("/FT /Tx /T (sum) /V (3) /Rect [50 600 150 620] /AA << /C << /S /JavaScript /JS "
             "(var t = Number\\(this.getField\\('a'\\).value\\) + Number\\(this.getField\\('b'\\).value\\); "
             "event.value = 'sum ' + t;) >> >>"),
  });
}

}  // namespace vexa::automation::test_support
