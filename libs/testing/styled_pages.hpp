// Documents whose pages show lines of text in chosen fonts and sizes, for
// the tests of text styles and headings (header only; nothing in the
// libraries includes it).
#pragma once

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::testing {

// One line of text: a Type 1 font by its base name, the size, the start of
// its baseline and its text (written as a literal string).
struct StyledText {
  std::string font;
  double size = 12;
  double x = 0;
  double y = 0;
  std::string text;
};

// A document of `width` × `height` pages, each drawing its lines in order.
inline std::string styled_pages(const std::vector<std::vector<StyledText>>& pages, int width = 612,
                                int height = 792) {
  std::map<std::string, int> font_objects;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  for (const auto& page : pages) {
    for (const StyledText& line : page) {
      if (font_objects.contains(line.font)) continue;
      objects.push_back(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} >>", line.font));
      font_objects[line.font] = static_cast<int>(objects.size());
    }
  }
  std::string fonts;
  for (const auto& [name, number] : font_objects) fonts += fmt::format("/F{} {} 0 R ", number, number);
  std::string kids;
  for (const auto& page : pages) {
    std::string content;
    for (const StyledText& line : page) {
      content += fmt::format("BT /F{} {} Tf {} {} Td ({}) Tj ET\n", font_objects[line.font], line.size,
                             line.x, line.y, line.text);
    }
    const int number = static_cast<int>(objects.size()) + 1;
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << {}>> >> "
                    "/Contents {} 0 R >>",
                    width, height, fonts, number + 1));
    objects.push_back(stream(content));
    kids += fmt::format("{} 0 R ", number);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  return make_pdf(objects);
}

}  // namespace vexa::testing
