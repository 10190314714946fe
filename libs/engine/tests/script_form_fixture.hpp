// One-page forms whose fields carry JavaScript, for the tests of the
// engine's script host and of the runs on an open document.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::engine::test {

// The text as a PDF literal string body: backslashes and parentheses
// escaped.
inline std::string pdf_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

// A JavaScript action dictionary running the script.
inline std::string js_action(std::string_view script) {
  return fmt::format("<< /S /JavaScript /JS ({}) >>", pdf_literal(script));
}

// One field object of the form: its body and whether it is a root of
// /Fields (kids are reached through their parent) and a widget on the page.
struct FormObject {
  std::string body;
  bool root = true;
  bool widget = true;
};

// A merged text field and widget named `name` with extra entries (a /V, an
// /AA, an /F), at row `row` of the page.
inline FormObject text_field(std::string_view name, std::string_view entries = "", int row = 0) {
  const int y = 700 - 30 * row;
  return {
      fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /DA (/Helv 10 Tf 0 g) /F 4 "
                  "/Rect [100 {} 300 {}] /P 3 0 R {} >>",
                  pdf_literal(name), y, y + 20, entries)};
}

// A form of the objects, numbered from 5 (object 4 is Helvetica, the form's
// /DR font Helv); `form_extra` goes into the AcroForm dictionary (a /CO
// array, say), `trailer_extra` into the trailer and `catalog_extra` into
// the catalog.
inline std::string script_form(const std::vector<FormObject>& objects, std::string_view form_extra = "",
                               std::string_view trailer_extra = "", std::string_view catalog_extra = "") {
  std::string roots;
  std::string annots;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].root) roots += fmt::format("{} 0 R ", 5 + i);
    if (objects[i].widget) annots += fmt::format("{} 0 R ", 5 + i);
  }
  std::vector<std::string> bodies{
      fmt::format(
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DR << /Font << /Helv 4 0 R >> >> "
          "/DA (/Helv 0 Tf 0 g) {} >> {} >>",
          roots, form_extra, catalog_extra),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  for (const FormObject& object : objects) bodies.push_back(object.body);
  return testing::make_pdf(bodies, 1, std::string(trailer_extra));
}

// Fields a and b, and total (object 7) calculated by `calculate` and shown
// through `format` (no format script when empty).
inline std::string product_form(
    std::string_view calculate = "event.value = this.getField(\"a\").value * this.getField(\"b\").value;",
    std::string_view format = "event.value = \"$\" + event.value;") {
  std::string total_aa =
      fmt::format("/AA << /C {} {} >>", js_action(calculate),
                  format.empty() ? std::string() : fmt::format("/F {}", js_action(format)));
  return script_form(
      {text_field("a", "/V (2)", 0), text_field("b", "/V (5)", 1), text_field("total", total_aa, 2)},
      "/CO [7 0 R]");
}

}  // namespace vexa::engine::test
