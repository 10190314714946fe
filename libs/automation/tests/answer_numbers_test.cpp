// Numbers in the answers of the listing tools: geometry found in a document
// is answered in tool coordinates to hundredths of a point, written as the
// short decimal (119.55), never as the single-precision neighbour of it
// widened to double precision (119.55000305175781).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;

// A letter page whose every kind of found geometry sits at coordinates that
// single precision does not hold exactly: a text field, a link, a square
// comment, a line of text, an image and a bookmark, all with a left edge at
// x 119.55.
std::string odd_coordinates_pdf() {
  const std::string content =
      "BT /F1 11 Tf 119.55 700.15 Td (Hello world) Tj ET "
      "q 40.35 0 0 30.15 119.55 100.45 cm /Im1 Do Q";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R "
      "/AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
      "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 10 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>",
      testing::stream(content),
      "<< /FT /Tx /T (name) /Type /Annot /Subtype /Widget /Rect [119.55 203.9 300.35 223.45] /P 4 0 R "
      "/DA (/Helv 12 Tf 0 g) /F 4 >>",
      "<< /Type /Annot /Subtype /Link /Rect [119.55 403.9 200.35 423.45] /Border [0 0 0] "
      "/A << /S /URI /URI (https://example.com/) >> >>",
      "<< /Type /Annot /Subtype /Square /Rect [119.55 503.9 200.35 523.45] /NM (sq1) /C [1 0 0] >>",
      "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
      testing::stream(std::string("\x00\xff\xff\x00", 4),
                      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 "),
      "<< /Title (Top) /Parent 9 0 R /Dest [4 0 R /XYZ 119.55 603.9 null] >>",
  };
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// The floating-point numbers of a value that are a single-precision number
// widened, where a shorter decimal reads back as that same single-precision
// number: what an answer shows when it writes a float as it is held.
void widened_floats(const json& value, const std::string& where, std::vector<std::string>& found) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) widened_floats(member, where + "." + key, found);
  } else if (value.is_array()) {
    for (const json& element : value) widened_floats(element, where + "[]", found);
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    const float narrow = static_cast<float>(number);
    if (static_cast<double>(narrow) != number) return;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, narrow).ptr;
    *end = '\0';
    if (std::strtod(text, nullptr) != number) found.push_back(where + " " + json(number).dump());
  }
}

class AnswerNumbersTest : public test_support::ToolSessionTest {};

TEST_F(AnswerNumbersTest, ListingsWriteFoundGeometryInHundredths) {
  open("odd.pdf", odd_coordinates_pdf());
  struct Case {
    const char* tool;
    json arguments;
  };
  const std::vector<Case> cases = {
      {"form_fields", json::object()},
      {"comment_list", json::object()},
      {"link_list", json::object()},
      {"object_list", {{"page", 1}}},
      {"text_lines", {{"page", 1}}},
      {"text_paragraphs", {{"page", 1}}},
      {"text_find", {{"query", "Hello"}}},
      {"text_edit_layout", {{"page", 1}, {"paragraph", 1}}},
      {"page_images", {{"page", 1}}},
      {"doc_info", json::object()},
      {"bookmark_list", json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    json arguments = c.arguments;
    arguments["doc"] = 1;
    const json answer = test_support::call_json(session, c.tool, arguments);
    const std::string text = answer.dump();
    EXPECT_NE(text.find("119.55"), std::string::npos) << text;
    std::vector<std::string> widened;
    widened_floats(answer, "", widened);
    EXPECT_TRUE(widened.empty()) << ::testing::PrintToString(widened);
  }
}

}  // namespace
}  // namespace vexa::automation
