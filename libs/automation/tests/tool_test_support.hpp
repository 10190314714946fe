// What the tool tests share: a temporary folder, small PDFs of several
// pages, and the text of a tool outcome.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/tool_error.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::test_support {

// A fresh folder under /tmp (canonical), removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vexa-tools-XXXXXX";
    if (::mkdtemp(pattern)) path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A PDF of `count` pages of 612 × 792 points; page n shows "Page n" in
// Helvetica.
// The whole file as bytes; empty when it does not open.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string pages_pdf(int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n) texts.push_back(fmt::format("Page {}", n));
  return testing::text_pages(texts, 612, 792);
}

template <class T>
std::string outcome_text(const std::expected<T, ToolError>& outcome) {
  return outcome ? std::string("ok") : outcome.error().fmt();
}

}  // namespace vexa::automation::test_support
