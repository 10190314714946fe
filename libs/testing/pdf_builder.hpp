// Small PDFs assembled as text, shared by the modules' tests (header only;
// nothing in the libraries includes it).
#pragma once
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cos/object.hpp"

namespace vexa::testing {

// A PDF of the given object bodies, numbered from 1, with a classic
// cross-reference table; object 1 is the catalog unless `root` says
// otherwise. `trailer_extra` is appended inside the trailer dictionary.
inline std::string make_pdf(const std::vector<std::string>& objects, int root = 1,
                            const std::string& trailer_extra = "") {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root {} 0 R {}>>\nstartxref\n{}\n%%EOF\n", objects.size() + 1,
                     root, trailer_extra, xref);
  return out;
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

inline std::shared_ptr<const cos::Bytes> shared(const std::string& text) {
  return std::make_shared<const cos::Bytes>(text.begin(), text.end());
}

}  // namespace vexa::testing
