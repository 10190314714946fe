// Every glyph a simple TrueType font's codes may select, through FreeType.
#include "fonts/code_glyphs.hpp"

#include <ft2build.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "fonts/encodings.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::fonts {
namespace {

// Most items of a /Differences array read for glyph names.
constexpr std::size_t kMaxCodeGlyphDifferences = 4'096;

// Used in both directions: from a code to its possible characters and names, and from a character
// back to the codes that give it.
constexpr std::array kAllEncodings{BaseEncoding::Standard, BaseEncoding::WinAnsi,      BaseEncoding::MacRoman,
                                   BaseEncoding::PdfDoc,   BaseEncoding::Symbol,       BaseEncoding::ZapfDingbats,
                                   BaseEncoding::MacExpert};

// The first code point of the text, or 0 when it is empty or not valid UTF-8. The caller erases 0
// from its characters.
char32_t first_char(std::string_view text) {
  if (text.empty()) return 0;
  char32_t cp = 0;
  bool valid = false;
  cos::decode_utf8(text, 0, cp, valid);
  return valid ? cp : 0;
}

// The glyph names of the /Differences array, by code.
std::array<std::string, 256> difference_names(const cos::Document& document, const cos::Dictionary& font) {
  std::array<std::string, 256> names;
  const cos::Object* value = font.get("Encoding");
  if (value == nullptr) return names;
  const auto encoding = document.resolve_dictionary(*value);
  const cos::Object* differences = encoding ? encoding->get("Differences") : nullptr;
  if (differences == nullptr) return names;
  const cos::ObjectPtr resolved = document.resolve(*differences);
  const cos::Array* items = resolved ? resolved->as_array() : nullptr;
  if (items == nullptr) return names;
  // Names before the first number have no code and are skipped. [65 /A /B] sets names[65] to "A"
  // and names[66] to "B"; a later number restarts the count.
  std::int64_t code = -1;
  for (std::size_t i = 0; i < std::min(items->size(), kMaxCodeGlyphDifferences); ++i) {
    if (const auto c = (*items)[i].as_integral()) {
      code = *c;
    } else if (const auto name = (*items)[i].as_name()) {
      if (code >= 0 && code <= 255) names[static_cast<std::size_t>(code)] = std::string(*name);
      // A negative code does not advance, so names after -1 cannot slide into code 0. Past 255 the
      // count goes on but nothing is stored.
      if (code >= 0) ++code;
    }
  }
  return names;
}

// The number a glyph name ends with, read as decimal and as hexadecimal
// digits ("g37", "cid37", "glyph37", "Cx41"): some viewers take such names
// for glyph ids or character codes.
void name_numbers(std::string_view name, std::set<std::uint32_t>& decimal, std::set<std::uint32_t>& hex) {
  // The letters a to f count as digits here, so the tail can reach into a prefix: "cid37" gives
  // hexadecimal 0xD37 (3383) and decimal 37, while "g37" gives 0x37 (55) and 37.
  std::size_t digits = name.size();
  while (digits > 0 && std::isxdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const std::string_view tail = name.substr(digits);
  // Six digits fit easily in 32 bits. The decimal tail is part of this one, so returning here when
  // it is empty loses no decimal number.
  if (tail.empty() || tail.size() > 6) return;
  std::uint32_t h = 0;
  for (const char c : tail) h = h * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  hex.insert(h);
  std::size_t dec = name.size();
  while (dec > 0 && std::isdigit(static_cast<unsigned char>(name[dec - 1]))) --dec;
  const std::string_view dtail = name.substr(dec);
  if (dtail.empty() || dtail.size() > 6) return;
  std::uint32_t d = 0;
  for (const char c : dtail) d = d * 10 + static_cast<std::uint32_t>(c - '0');
  decimal.insert(d);
}

// Releases the face before the library, since FT_Done_FreeType also destroys the faces that belong
// to it. Null members are skipped, which covers an early return.
struct FtLibrary {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FtLibrary() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

}  // namespace

// Collects candidates for each used code in three sets: glyph ids taken directly, character codes
// and glyph names. The last two are then looked up in the font, and all hits are merged. The
// result is deliberately wide, holding what different ways of reading the font could select, in
// ascending order without duplicates. None is returned when FreeType cannot start or open the
// program.
std::optional<std::vector<std::uint32_t>> simple_truetype_code_glyphs(const cos::Document& document,
                                                                      const cos::Dictionary& font,
                                                                      std::span<const std::uint8_t> program,
                                                                      const std::bitset<256>& codes) {
  FtLibrary ft;
  if (FT_Init_FreeType(&ft.library) != 0) {
    ft.library = nullptr;
    return std::nullopt;
  }
  // FreeType does not copy the program, so its bytes must stay in place until the face is
  // released.
  if (FT_New_Memory_Face(ft.library, program.data(), static_cast<FT_Long>(program.size()), 0, &ft.face) != 0) {
    ft.face = nullptr;
    return std::nullopt;
  }
  const FT_Face face = ft.face;
  const PdfFont pdf_font = pdf::load_font(document, font);
  const std::array<std::string, 256> differences = difference_names(document, font);

  // Character -> the codes of the built-in encodings that give it, for
  // viewers that look a glyph name up in the Macintosh map by its code.
  std::multimap<char32_t, std::uint32_t> encoded_at;
  // One character can stand at different codes in different encodings, hence the multimap. A table
  // value of 0 means the code has no character.
  for (const BaseEncoding e : kAllEncodings) {
    const EncodingTable& table = encoding_table(e);
    for (std::uint32_t m = 0; m < 256; ++m)
      if (table[m] != 0) encoded_at.emplace(table[m], m);
  }

  std::set<std::uint32_t> glyphs;
  std::set<std::uint32_t> chars;
  std::set<std::string> names;
  for (std::uint32_t c = 0; c < 256; ++c) {
    if (!codes[c]) continue;
    // The code itself may be taken as a glyph id; ids the font lacks are removed at the end.
    glyphs.insert(c);
    std::set<char32_t> unicodes;
    for (const BaseEncoding e : kAllEncodings) {
      if (const char16_t u = encoding_table(e)[c]; u != 0) unicodes.insert(u);
      if (const auto name = encoding_glyph_name(e, static_cast<std::uint8_t>(c))) names.emplace(*name);
    }
    if (c < pdf_font.encoding_text.size()) unicodes.insert(first_char(pdf_font.encoding_text[c]));
    if (const auto text = pdf_font.code_text(c)) unicodes.insert(first_char(*text));
    if (const std::string& name = differences[c]; !name.empty()) {
      names.insert(name);
      if (const auto u = glyph_name_unicode(name)) unicodes.insert(*u);
      if (const auto u = glyph_name_unicode(name, true)) unicodes.insert(*u);
      // A suffix after a period names a variant of the same character.
      if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0)
        if (const auto u = glyph_name_unicode(std::string_view(name).substr(0, dot))) unicodes.insert(*u);
      std::set<std::uint32_t> decimal;
      std::set<std::uint32_t> hex;
      name_numbers(name, decimal, hex);
      // A decimal number may be meant as a glyph id or as a character code, so it goes into both
      // sets; a hexadecimal one is tried only as a character code.
      glyphs.insert(decimal.begin(), decimal.end());
      chars.insert(decimal.begin(), decimal.end());
      chars.insert(hex.begin(), hex.end());
    }
    // Drops the mark for "no character" left by first_char, which would otherwise add the name
    // "uni0000".
    unicodes.erase(0);
    // Symbol fonts may map their codes at an offset, so code 0x41 is tried as 0x0041, 0xF041,
    // 0xF141 and 0xF241.
    for (const std::uint32_t base : {0x0000u, 0xF000u, 0xF100u, 0xF200u}) chars.insert(base + c);
    for (const char32_t u : unicodes) {
      chars.insert(u);
      names.insert(fmt::format("uni{:04X}", static_cast<std::uint32_t>(u)));
      // For example, U+00E9 is 0xE9 in WinAnsi and 0x8E in MacRoman, so both codes are tried,
      // plain and with 0xF000 added.
      const auto [first, last] = encoded_at.equal_range(u);
      for (auto it = first; it != last; ++it) {
        chars.insert(it->second);
        chars.insert(0xF000 + it->second);
      }
    }
  }
  // Every charmap is searched with every candidate, not just the one FreeType selects by default;
  // one that cannot be selected is skipped. Index 0 means no match, so glyph 0 enters only as a
  // direct id.
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    if (FT_Set_Charmap(face, face->charmaps[i]) != 0) continue;
    for (const std::uint32_t ch : chars)
      if (const FT_UInt g = FT_Get_Char_Index(face, ch); g != 0) glyphs.insert(g);
  }
  // Names are looked up only when the font carries them; here too 0 means not found.
  if (FT_HAS_GLYPH_NAMES(face)) {
    for (const std::string& name : names)
      if (const FT_UInt g = FT_Get_Name_Index(face, name.c_str()); g != 0) glyphs.insert(g);
  }
  // Direct ids were never checked against the font: with 50 glyphs, code 65 is dropped here as an
  // id, while glyphs found through its characters remain.
  std::erase_if(glyphs, [&](std::uint32_t g) { return g >= static_cast<std::uint32_t>(face->num_glyphs); });
  return std::vector<std::uint32_t>(glyphs.begin(), glyphs.end());
}

}  // namespace vexa::fonts
