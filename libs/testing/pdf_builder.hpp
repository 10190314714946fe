// Small PDFs assembled as text, shared by the modules' tests (header only;
// nothing in the libraries includes it).
#pragma once
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cos/object.hpp"

namespace vexa::testing {

// The header most test files start with: the version and a comment of four
// bytes above 127, which marks the file as binary.
inline const std::string kBinaryHeader = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

// A PDF of the given object bodies, numbered from 1, with a classic
// cross-reference table; the trailer dictionary holds /Size and then
// `trailer` as written (it ends in the space or line break wanted before
// ">>").
inline std::string assemble_pdf(const std::vector<std::string>& objects, const std::string& trailer,
                                const std::string& header = kBinaryHeader) {
  std::string out = header;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} {}>>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, trailer, xref);
  return out;
}

// assemble_pdf with object `root` as the catalog and `trailer_extra`
// appended inside the trailer dictionary.
inline std::string make_pdf(const std::vector<std::string>& objects, int root = 1,
                            const std::string& trailer_extra = "") {
  return assemble_pdf(objects, fmt::format("/Root {} 0 R {}", root, trailer_extra));
}

// A stream object body with the given dictionary entries and data.
inline std::string stream(const std::string& data, const std::string& entries = "") {
  return fmt::format("<< /Length {} {}>>\nstream\n{}\nendstream", data.size(), entries, data);
}

// A one-page document: the page gets `page_entries` (e.g. a /MediaBox) and
// draws `content`; `resources` is the page's resource dictionary; `extra`
// objects are numbered from 5.
inline std::string one_page(const std::string& content,
                            const std::string& page_entries = "/MediaBox [0 0 612 792]",
                            const std::string& resources = "<< >>",
                            const std::vector<std::string>& extra = {},
                            const std::string& catalog_extra = "") {
  std::vector<std::string> objects = {
      fmt::format("<< /Type /Catalog /Pages 2 0 R {}>>", catalog_extra),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R {} /Resources {} /Contents 4 0 R >>", page_entries,
                  resources),
      stream(content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return make_pdf(objects);
}

// A document whose pages each show one line of text in 12-point Helvetica
// at (10, 50); every page is `width` × `height` points.
inline std::string text_pages(const std::vector<std::string>& page_texts, int width = 200, int height = 100,
                              const std::string& header = "%PDF-1.7\n") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const auto& text : page_texts) {
    const int page = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        width, height, page + 1));
    objects.push_back(stream(fmt::format("BT /F1 12 Tf 10 50 Td ({}) Tj ET", text)));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_texts.size());
  return assemble_pdf(objects, "/Root 1 0 R ", header);
}

inline cos::SharedBuffer shared(const std::string& text) {
  return cos::ByteBuffer::make(text.begin(), text.end());
}

}  // namespace vexa::testing
