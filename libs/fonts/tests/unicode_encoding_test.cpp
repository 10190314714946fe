/*
 * Checks the two steps of writing text for a Unicode CMap: unicode_cmap_encoding picks the
 * encoding form from the CMap's name, and encode_unicode turns UTF-8 text into that form's bytes.
 * A name that yields no form gives nullopt.
 */
#include "fonts/unicode_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {
namespace {

using enum UnicodeEncodingForm;
using namespace std::string_view_literals;

TEST(UnicodeCmapEncoding, FormFromName) {
  struct Case {
    std::string_view name;
    std::optional<UnicodeEncodingForm> form;
  };
  // A name needs the exact prefix "Uni", a whole part naming the form and the ending "-H"; the
  // nullopt rows each break at least one of these.
  const Case cases[] = {
      {"UniGB-UCS2-H", Ucs2},
      {"UniGB-UTF16-H", Utf16},
      {"UniJIS-UTF8-H", Utf8},
      {"UniCNS-UTF32-H", Utf32},
      {"UniJIS-UCS2-HW-H", Ucs2},
      {"UniJIS2004-UTF16-H", Utf16},
      {"UniX-UTF8-UTF16-H", Utf8},     // the first form named wins
      {"UniGB-UCS2-V", std::nullopt},  // vertical
      {"UniKS-UTF16", std::nullopt},
      {"uniGB-UCS2-H", std::nullopt},
      {"Identity-H", std::nullopt},
      {"GBK-EUC-H", std::nullopt},
      {"Uni-H", std::nullopt},
      {"UniGB-XUCS2-H", std::nullopt},  // parts compare whole
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_cmap_encoding(c.name), c.form) << c.name;
  }
}

TEST(EncodeUnicode, EachForm) {
  // "A", a tab, Ж and U+1F600.
  const std::string_view text = "A\t\xD0\x96\xF0\x9F\x98\x80";
  struct Case {
    UnicodeEncodingForm form;
    std::string_view bytes;
  };
  // Units are big-endian with no byte order mark, and the tab becomes a space. UCS-2 has no
  // surrogate pairs, so U+1F600 turns into "?" (00 3F). The sv suffix keeps the NUL bytes that
  // would otherwise end the literal.
  const Case cases[] = {
      {Ucs2, "\0A\0 \x04\x16\0?"sv},
      {Utf16, "\0A\0 \x04\x16\xD8\x3D\xDE\x00"sv},
      {Utf8, "A \xD0\x96\xF0\x9F\x98\x80"sv},
      {Utf32, "\0\0\0A\0\0\0 \0\0\x04\x16\0\x01\xF6\x00"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_unicode(c.form, text), std::string(c.bytes)) << int(c.form);
    EXPECT_EQ(encode_unicode(c.form, ""), "") << int(c.form);
  }
  EXPECT_EQ(encode_unicode(Utf16, "\xFF"), "\xFF\xFD");  // an invalid sequence
}

}  // namespace
}  // namespace vexa::fonts
