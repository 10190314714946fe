// A small dynamic XFA form with scripts, laid out into its document as an
// opened form would be (fields with SVSom, the layout record, datasets),
// for the tests of script batches, field events and the end of a batch.
//
// The form (root form1, one page area Page1):
//   name      text field; change (JavaScript), exit (FormCalc) and validate
//             scripts, validation message "A name is required"
//   qty       numeric field
//   price     numeric field
//   total     numeric field, calculate qty * price (FormCalc)
//   agree     check box, on value 1 (items 1 and 0)
//   choice    exclusion group of the radio buttons a (on value "a") and
//             b (on value "b")
//   colors    multi-select list box: red, green, blue
//   country   combo box: fr, de, it
//   row       repeatable subform (min 0, unlimited) holding the text field
//             item; the data has two rows
//   details   subform holding the text field note; the target of the
//             presence button
//   buttons   print    click: xfa.host.print (JavaScript)
//             addRow   click: adds a row (JavaScript)
//             hide     click: hides details (JavaScript)
//             reset    click: xfa.host.resetData() (JavaScript)
//   form1 itself: initialize (FormCalc) and docReady (JavaScript) scripts.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/script_model.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::test {

// The scripts of the form, as the template holds them (trimmed).
inline constexpr std::string_view kNameChangeScript = "console.println(\"changed \" + xfa.event.newText);";
inline constexpr std::string_view kNameExitScript = "$.rawValue = Upper($.rawValue)";
inline constexpr std::string_view kNameValidateScript = "this.rawValue != null && this.rawValue != \"\";";
inline constexpr std::string_view kTotalCalculateScript = "qty * price";
inline constexpr std::string_view kPrintScript = "xfa.host.print(1, \"0\", \"0\", 0, 1, 0, 0, 0);";
inline constexpr std::string_view kAddRowScript = "form1._row.addInstance(1);";
inline constexpr std::string_view kHideScript = "form1.details.presence = \"hidden\";";
inline constexpr std::string_view kResetScript = "xfa.host.resetData();";
inline constexpr std::string_view kInitializeScript = "qty = 1";
inline constexpr std::string_view kDocReadyScript = "xfa.host.messageBox(\"Welcome\");";

// The SOM paths of the fields, as the layout records them in SVSom.
inline constexpr std::string_view kNamePath = "form1[0].name[0]";
inline constexpr std::string_view kQtyPath = "form1[0].qty[0]";
inline constexpr std::string_view kPricePath = "form1[0].price[0]";
inline constexpr std::string_view kTotalPath = "form1[0].total[0]";
inline constexpr std::string_view kAgreePath = "form1[0].agree[0]";
inline constexpr std::string_view kChoicePath = "form1[0].choice[0]";
inline constexpr std::string_view kColorsPath = "form1[0].colors[0]";
inline constexpr std::string_view kCountryPath = "form1[0].country[0]";
inline constexpr std::string_view kNotePath = "form1[0].details[0].note[0]";

// The data the form opens with.
inline constexpr std::string_view kScriptFormData =
    "<form1><name>Ann</name><qty>2</qty><price>5</price><total>10</total><agree>0</agree>"
    "<choice>a</choice><colors><value>red</value></colors><country>de</country>"
    "<row><item>first</item></row><row><item>second</item></row>"
    "<details><note>kept</note></details></form1>";

// A script as XML element content.
inline std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The template text of the form; `extra_body` goes at the end of form1.
inline std::string script_form_template(std::string_view extra_body = "") {
  const auto js = [](std::string_view activity, std::string_view source) {
    return fmt::format(
        "<event activity=\"{}\"><script contentType=\"application/x-javascript\">{}</script></event>",
        activity, xml_text(source));
  };
  const auto formcalc = [](std::string_view activity, std::string_view source) {
    return fmt::format("<event activity=\"{}\"><script>{}</script></event>", activity, xml_text(source));
  };
  const auto button = [&](std::string_view name, std::string_view caption, std::string_view source) {
    return fmt::format(
        "<field name=\"{}\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><caption><value><text>{}</text></value>"
        "</caption>{}</field>",
        name, caption, js("click", source));
  };
  const auto numeric = [](std::string_view name, std::string_view extra) {
    return fmt::format(
        "<field name=\"{}\" w=\"100pt\" "
        "h=\"20pt\"><ui><numericEdit/></ui><value><decimal/></value>{}</field>",
        name, extra);
  };
  std::string body;
  body += formcalc("initialize", kInitializeScript);
  body += js("docReady", kDocReadyScript);
  body += fmt::format(
      "<field name=\"name\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui>{}{}"
      "<validate><script contentType=\"application/x-javascript\">{}</script>"
      "<message><text name=\"scriptTest\">A name is required</text></message></validate></field>",
      js("change", kNameChangeScript), formcalc("exit", kNameExitScript), xml_text(kNameValidateScript));
  body += numeric("qty", "");
  body += numeric("price", "");
  body += numeric("total",
                  fmt::format("<calculate><script>{}</script></calculate>", xml_text(kTotalCalculateScript)));
  body +=
      "<field name=\"agree\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui>"
      "<items><integer>1</integer><integer>0</integer></items></field>";
  body +=
      "<exclGroup name=\"choice\" layout=\"tb\">"
      "<field name=\"a\" w=\"20pt\" h=\"20pt\"><ui><checkButton shape=\"round\"/></ui>"
      "<items><text>a</text></items></field>"
      "<field name=\"b\" w=\"20pt\" h=\"20pt\"><ui><checkButton shape=\"round\"/></ui>"
      "<items><text>b</text></items></field></exclGroup>";
  body +=
      "<field name=\"colors\" w=\"100pt\" h=\"60pt\"><ui><choiceList open=\"multiSelect\"/></ui>"
      "<items><text>red</text><text>green</text><text>blue</text></items></field>";
  body +=
      "<field name=\"country\" w=\"100pt\" h=\"20pt\"><ui><choiceList/></ui>"
      "<items><text>fr</text><text>de</text><text>it</text></items></field>";
  body +=
      "<subform name=\"row\" layout=\"tb\"><occur min=\"0\" max=\"-1\"/>"
      "<field name=\"item\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field></subform>";
  body +=
      "<subform name=\"details\" layout=\"tb\">"
      "<field name=\"note\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field></subform>";
  body += button("print", "Print", kPrintScript);
  body += button("addRow", "Add a row", kAddRowScript);
  body += button("hide", "Hide details", kHideScript);
  body += button("reset", "Reset", kResetScript);
  body += extra_body;
  return fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>{}</subform></template>",
      body);
}

// The form before its first layout: 1 catalog, 2 AcroForm, 3 template,
// 4 datasets (absent from the XFA array when `data` is none), 5 pages,
// 6 a placeholder page, 7 and 8 the XDP packets.
inline std::string script_form_pdf(std::optional<std::string_view> data = kScriptFormData,
                                   std::string_view extra_body = "") {
  const std::string packets = data ? "(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R"
                                   : "(preamble) 7 0 R (template) 3 0 R (postamble) 8 0 R";
  const std::string datasets = fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>{}</xfa:data>"
      "</xfa:datasets>",
      data.value_or(""));
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      fmt::format("<< /Fields [] /DA (/Helv 0 Tf 0 g) /XFA [{}] >>", packets),
      testing::stream(script_form_template(extra_body)),
      testing::stream(datasets),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// The laid-out form and its template, as a batch receives them.
struct ScriptForm {
  cos::Document document;
  std::shared_ptr<const xfa::Template> form;
};

// Opens the form and lays it out; any failure throws, failing the test.
inline ScriptForm laid_out_script_form(std::optional<std::string_view> data = kScriptFormData,
                                       std::string_view extra_body = "") {
  auto opened = cos::Document::open(testing::shared(script_form_pdf(data, extra_body)));
  if (!opened) throw std::runtime_error(opened.error().fmt());
  cos::Document document = std::move(*opened);
  auto laid_out = xfa::layout_form(document);
  if (!laid_out) throw std::runtime_error(laid_out.error().fmt());
  auto parsed = xfa::read_template(document);
  if (!parsed) throw std::runtime_error(parsed.error().fmt());
  return {std::move(document), std::make_shared<const xfa::Template>(std::move(*parsed))};
}

// The data path of the SOM expression in the form's model.
inline xfa::som::Path data_path(const ScriptForm& f, std::string_view path) {
  return xfa::som::data_path(f.form->root, path);
}

// The model node at the SOM path, or null.
inline const xfa::ScriptNode* model_node(const xfa::ScriptNode& node, std::string_view path) {
  if (node.som_path == path) return &node;
  for (const xfa::ScriptNode& child : node.children)
    if (const xfa::ScriptNode* found = model_node(child, path)) return found;
  return nullptr;
}

}  // namespace vexa::engine::test
