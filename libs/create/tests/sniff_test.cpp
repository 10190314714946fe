/*
 * Runs sniff_input_kind over one table of names and leading bytes and compares the kind it
 * reports. Recognised content decides first, and the name counts only when the bytes match
 * nothing.
 */
#include <gtest/gtest.h>

#include "create/create.hpp"

namespace vexa::create {
namespace {

TEST(SniffInputKind, ContentFirstThenTheName) {
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  const std::string late_pdf = std::string(1020, ' ') + "%PDF-1.7";  // would end at byte 1025
  // Lengths are given because the literals hold zero bytes, at which a plain C string would end.
  // The four bytes after the first 14 read as 40 here and 64 below, and only 40 is accepted.
  const std::string bmp40 = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
  const std::string bmp64 = std::string("BM") + std::string(12, '\0') + std::string("\x40\0\0\0", 4);
  struct Case {
    std::string name;
    std::string bytes;
    InputKind kind;
  };
  // PNG bytes win over the name photo.txt. The same two bytes are text in report.TXT but nothing
  // in report.md, and "txt" without a dot is no extension.
  const Case cases[] = {
      {"a.bin", "%PDF-1.4\n", InputKind::Pdf},
      {"a.bin", "garbage\n%PDF-1.7\n", InputKind::Pdf},
      {"a.bin", std::string(1019, ' ') + "%PDF-", InputKind::Pdf},  // ends at byte 1024
      {"a.bin", late_pdf, InputKind::None},
      {"a.bin", "%PDF", InputKind::None},
      {"photo.txt", png, InputKind::Image},
      {"a", std::string(png, 0, 7), InputKind::None},
      {"a", "\xFF\xD8", InputKind::Image},
      {"a", std::string("II*\0", 4), InputKind::Image},
      {"a", std::string("MM\0+", 4), InputKind::Image},
      {"a", "GIF89a", InputKind::Image},
      {"a", "GIF89", InputKind::None},
      {"a", std::string("\x0A\x05\x01\x08", 4), InputKind::Image},
      {"a", std::string("\x0A\x01\x01\x08", 4), InputKind::None},
      {"a", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), InputKind::Image},
      {"a", "\xFF\x4F\xFF\x51", InputKind::Image},
      {"a", bmp40, InputKind::Image},
      {"a", bmp64, InputKind::None},
      {"a.txt", "BMxy", InputKind::Text},
      {"report.TXT", "\x01\x02", InputKind::Text},
      {"notes.Text", "", InputKind::Text},
      {"report.md", "\x01\x02", InputKind::None},
      {"", "hello", InputKind::None},
      {"txt", "hello", InputKind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff_input_kind(c.name, cos::as_bytes(c.bytes)), c.kind) << c.name << " " << c.bytes.size();
  }
}

}  // namespace
}  // namespace vexa::create
