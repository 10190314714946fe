// Decoding form data files before their kind is told apart.
#include "engine/forms/data_files.hpp"

#include <gtest/gtest.h>

namespace vexa::engine::forms {
namespace {

// Flattens the three possible results into one string, so that a single table can state them all:
// the decoded text, the message behind "error: ", or "fdf" for the remaining kind.
std::string text_of(const DataFileText& result) {
  if (const auto* text = std::get_if<DataText>(&result)) return text->text;
  if (const auto* error = std::get_if<DataFileError>(&result)) return "error: " + error->message;
  return "fdf";
}

TEST(DataFiles, Encodings) {
  // Expected when a UTF-8 byte order mark precedes a declaration of ISO-8859-1. The same
  // declaration without the mark is accepted.
  const std::string unsupported_latin =
      "error: the data file's encoding iso-8859-1 is not supported (UTF-8, UTF-16 and ISO-8859-1 are)";
  const std::string not_text = "error: the data file is not UTF-8, UTF-16 or ISO-8859-1 text";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The length is explicit, and each ASCII character below gets a zero byte after it, which makes
  // it little-endian UTF-16. The expected text has lost the byte order mark.
  std::string utf16le_bom_declaring_utf16("\xFF\xFE", 2);
  for (char c : std::string_view("<?xml encoding=\"utf-16\"?><a/>")) {
    utf16le_bom_declaring_utf16.push_back(c);
    utf16le_bom_declaring_utf16.push_back('\0');
  }
  // Results are UTF-8. Byte 0x80 shows the difference between the single-byte encodings:
  // windows-1252 gives the euro sign (E2 82 AC), latin1 the control character U+0080 (C2 80). A
  // lone 0xE9 is an error unless such an encoding is declared. "%FD" is one byte short of the FDF
  // mark and stays text.
  for (const Case& c : std::initializer_list<Case>{
           {"%FDF", "fdf"},
           {"%FD", "%FD"},
           {"<fields>é</fields>", "<fields>é</fields>"},
           {utf16le_bom_declaring_utf16, "<?xml encoding=\"utf-16\"?><a/>"},
           // Valid UTF-8 that declares ISO-8859-1: each byte is a character.
           {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\x83\xC2\xA9</a>"},
           {"\xEF\xBB\xBF<?xml encoding=\"iso-8859-1\"?><a/>", unsupported_latin},
           // Windows-1252 is read with its own characters for 0x80..0x9F.
           {"<?xml encoding='windows-1252'?><a>\x80\xE9\x81</a>",
            "<?xml encoding='windows-1252'?><a>\xE2\x82\xAC\xC3\xA9\xC2\x81</a>"},
           {"<?xml encoding='latin1'?><a>\x80\xE9</a>", "<?xml encoding='latin1'?><a>\xC2\x80\xC3\xA9</a>"},
           {"<?xml encoding=\"utf-8\"?><a>\xE9</a>", not_text},
           {"<a>\xE9</a>", not_text},
           {"<?xml encoding=\"Shift_JIS\"?><a/>",
            "error: the data file's encoding shift_jis is not supported (UTF-8, UTF-16 and ISO-8859-1 are)"},
           {"<?xml encoding=\"\"?><a/>",
            "error: the data file's encoding  is not supported (UTF-8, UTF-16 and ISO-8859-1 are)"},
           {" <?xml encoding=\"latin1\"?><a>x</a>", " <?xml encoding=\"latin1\"?><a>x</a>"},
       }) {
    EXPECT_EQ(text_of(decode_data_file(c.bytes)), c.expected) << c.bytes;
  }
}

TEST(DataFiles, DeclarationOnlyAtTheStartWithinItsWindow) {
  // The name is returned trimmed and in lower case.
  EXPECT_EQ(declared_encoding("<?xml version='1.0' encoding=' Latin1 '?>"), "latin1");
  EXPECT_EQ(declared_encoding("\n<?xml encoding='latin1'?>"), std::nullopt);
  // Spaces around the equals sign, a missing "?>" and a missing quote each make the declaration
  // count as absent.
  EXPECT_EQ(declared_encoding("<?xml encoding = 'latin1'?>"), std::nullopt);
  EXPECT_EQ(declared_encoding("<?xml encoding='latin1'"), std::nullopt);
  EXPECT_EQ(declared_encoding("<?xml encoding=?>"), std::nullopt);
  // The closing quote may be missing: the name then ends before the question mark.
  EXPECT_EQ(declared_encoding("<?xml encoding=\"utf-8?>"), "utf-8");
  // The word "encoding" starts at byte 5 + 260 = 265, past the 256 bytes that are searched.
  EXPECT_EQ(declared_encoding("<?xml" + std::string(260, ' ') + "encoding='latin1'?>"), std::nullopt);
  // Byte 256 inside a character: no declaration is read.
  EXPECT_EQ(declared_encoding("<?xml encoding='latin1'?>" + std::string(230, 'a') + "éé"), std::nullopt);
}

}  // namespace
}  // namespace vexa::engine::forms
