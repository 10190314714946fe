// Pages built by hand for the tests of the package writers (DOCX, ODT,
// PPTX), and a look into the packages they return.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/layout/content.hpp"
#include "export/tests/run_fixture.hpp"
#include "export/tests/zip_reader.hpp"
#include "export/zip.hpp"

namespace vexa::exporting::testing {

inline layout::TextRun office_run(std::string text, double x0, double y0, double x1, double y1, double size = 11.0) {
  return box_run(std::move(text), x0, y0, x1, y1, size);
}

// The bytes are filler and no real image, so only code that never decodes the data can use this
// picture. Width and height come from the box alone: x0 = x1 = 72 gives a width of 0.
inline layout::Picture office_picture(std::string_view format, std::size_t bytes, double x0, double y0, double x1,
                                      double y1) {
  layout::Picture picture;
  picture.format = format;
  // The parentheses matter: they ask for that many copies of 0x42, where braces would list two
  // elements.
  picture.data = std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t{0x42});
  picture.x0 = x0;
  picture.y0 = y0;
  picture.x1 = x1;
  picture.y1 = y1;
  picture.width = x1 - x0;
  picture.height = y1 - y0;
  return picture;
}

// The default is a US Letter page in points. Pictures and turned runs are set by the caller
// afterwards.
inline layout::PageContent office_page(std::vector<layout::TextRun> runs, double width = 612, double height = 792) {
  layout::PageContent page;
  page.runs = std::move(runs);
  page.width = width;
  page.height = height;
  return page;
}

// The package read back; fails the test when it does not read cleanly.
struct Package {
  zip::testing::ReadArchive archive;

  // A failed read is recorded without ending the test, so later checks run on whatever entries
  // were read.
  explicit Package(const zip::Bytes& bytes) : archive(zip::testing::read_archive(bytes)) {
    EXPECT_TRUE(archive.error.empty()) << archive.error;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : archive.entries) out.push_back(e.name);
    return out;
  }
  // The pointer leads into this package's archive and must not outlive it. Of entries with the
  // same name the first wins.
  const zip::testing::ReadEntry* entry(std::string_view name) const {
    for (const auto& e : archive.entries)
      if (e.name == name) return &e;
    return nullptr;
  }
  // A missing part fails the test but yields an empty string, so the searches that follow need no
  // null check.
  std::string part(std::string_view name) const {
    const auto* e = entry(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? e->data : std::string();
  }
};

// Every match of the pattern's first group, in order.
inline std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  // The iterator refers to both text and re, so they must live through the loop. A pattern without
  // a group would give empty strings.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

inline std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Matches do not overlap, as each search resumes behind the last hit: "aa" counts twice in
  // "aaaa". The step is the length of what, which therefore must not be empty.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace vexa::exporting::testing
