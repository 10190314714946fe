// Filtered inline images: read to the end of their encoded data as
// renderers read them, kept byte for byte away from the marks and removed
// under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/flate.hpp"
#include "pages/page_tree.hpp"
#include "redact/apply.hpp"
#include "redact/content/resources.hpp"
#include "redact_test_docs.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::stream;

// The page's content after the apply, its streams joined.
std::string page_content(const cos::Document& document) {
  const auto page = pages::entry_at(document, 0);
  EXPECT_TRUE(page.has_value());
  if (!page) return {};
  ContentBudget budget;
  auto contents = page_contents(document, page->dictionary, 0, budget);
  EXPECT_TRUE(contents.has_value());
  std::string text;
  if (contents)
    for (const cos::Bytes& bytes : contents->bytes) text.append(bytes.begin(), bytes.end());
  return text;
}

TEST(RedactInlineImages, FilteredImagesAreReadAndKeptOrRemoved) {
  // Image data that does not compress is stored as it is, " EI " with it.
  std::string pixels;
  std::uint32_t state = 11;
  for (int i = 0; i < 300; ++i) {
    state = state * 1664525u + 1013904223u;
    pixels.push_back(static_cast<char>(state >> 24));
    if (i == 100) pixels += " EI ";
  }
  const auto packed = filters::flate::encode(cos::as_bytes(pixels));
  const std::string zlib(packed.begin(), packed.end());
  ASSERT_NE(zlib.find(" EI "), std::string::npos);
  struct Case {
    std::string name;
    std::string dict;
    std::string data;
    // The image's lower edge: 500 is away from the mark, 100 under it.
    int y;
  };
  const std::vector<Case> cases = {
      {"abbreviated Flate", "/W 76 /H 4 /CS /G /BPC 8 /F /Fl", zlib, 500},
      {"Flate by its full name",
       "/Width 76 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", zlib, 500},
      {"ASCIIHex", "/W 4 /H 2 /CS /G /BPC 8 /F /AHx", "8192204549 20A3B4>", 500},
      {"Flate under the mark", "/W 76 /H 4 /CS /G /BPC 8 /F /Fl", zlib, 100},
      {"ASCIIHex under the mark", "/W 4 /H 2 /CS /G /BPC 8 /F /AHx", "8192204549 20A3B4>", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = "BI " + c.dict + " ID " + c.data + "\nEI";
    const std::string content = "BT /F1 12 Tf 72 100 Td (SECRET) Tj ET\nq 40 0 0 20 72 " +
                                std::to_string(c.y) + " cm " + image +
                                " Q\nBT /F1 12 Tf 72 600 Td (KEEPWORD) Tj ET\n";
    cos::Document document = build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R /Annots [6 0 R] >>",
        stream(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /QuadPoints [70 115 200 115 70 95 200 95] >>",
    });
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().fmt();
    const std::string after = page_content(document);
    EXPECT_EQ(after.find("SECRET"), std::string::npos);
    EXPECT_NE(after.find("KEEPWORD"), std::string::npos);
    if (c.y == 500) {
      EXPECT_NE(after.find(image), std::string::npos) << after;
    } else {
      EXPECT_EQ(after.find("BI"), std::string::npos) << after;
    }
  }
}

}  // namespace
}  // namespace vexa::redact
