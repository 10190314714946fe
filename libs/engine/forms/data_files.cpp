// Decoding form data files: strictly in the encoding their first bytes
// announce, or as single-byte Latin text when their declaration names one.
#include "engine/forms/data_files.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <span>

#include "xfa/model/packets.hpp"
#include "xfa/words.hpp"

namespace vexa::engine::forms {

namespace {

constexpr std::size_t kDeclarationWindow = 256;
// The UTF-8 form of U+FEFF. declared_encoding steps over it before looking for the declaration,
// and decode_data_file takes it as proof that a file is not Latin text.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string unsupported(std::string_view name) {
  return fmt::format("the data file's encoding {} is not supported (UTF-8, UTF-16 and ISO-8859-1 are)", name);
}
constexpr std::string_view kNotText = "the data file is not UTF-8, UTF-16 or ISO-8859-1 text";

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}
// Names that agree with text xfa::decode_text has already decoded; ASCII belongs here because
// every ASCII text is also UTF-8. The name must be in lower case, as declared_encoding returns it.
bool is_unicode_name(std::string_view name) {
  return one_of(name, {"utf8", "utf-8", "utf-16", "utf-16le", "utf-16be", "ascii", "us-ascii"});
}
bool is_windows_name(std::string_view name) { return one_of(name, {"cp1252", "windows-1252"}); }
bool is_latin_name(std::string_view name) {
  return one_of(name, {"latin1", "latin-1", "iso-8859-1"}) || is_windows_name(name);
}

// The characters Windows-1252 gives bytes 0x80..0x9F; the five it leaves
// undefined keep their C1 control code, as browsers read them.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the most written here, which covers the callers' characters: the highest, from
// kWindows1252, is 0x2122. For example 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Every byte as one character: its own code, or for Windows-1252 the
// character that code page gives bytes 0x80..0x9F.
std::string decode_single_byte(std::string_view bytes, bool windows) {
  std::string out;
  // A quarter more than the input is only a starting guess: bytes from 0x80 up grow to two or
  // three bytes, and the string grows further when there are many.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) {
    char32_t c = b;
    if (windows && b >= 0x80 && b <= 0x9F) c = kWindows1252[b - 0x80];
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> declared_encoding(std::string_view text) {
  if (text.size() > kDeclarationWindow) {
    // A byte of the form 10xxxxxx just past the window means the cut would split a character; such
    // a text counts as declaring nothing.
    if ((static_cast<unsigned char>(text[kDeclarationWindow]) & 0xC0) == 0x80) return std::nullopt;
    text = text.substr(0, kDeclarationWindow);
  }
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (!text.starts_with("<?xml")) return std::nullopt;
  text.remove_prefix(5);
  // The search stays inside the declaration, so an "encoding=" later in the document is not
  // mistaken for it.
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view declaration = text.substr(0, end);
  const std::size_t at = declaration.find("encoding=");
  if (at == std::string_view::npos) return std::nullopt;
  declaration.remove_prefix(at + 9);
  if (declaration.empty()) return std::nullopt;
  // Whatever follows the equals sign serves as the closing delimiter too, so single and double
  // quotes both work. If it does not occur again, the value runs to the end of the declaration.
  const char delimiter = declaration.front();
  if (static_cast<unsigned char>(delimiter) >= 0x80) return std::nullopt;
  declaration.remove_prefix(1);
  std::string_view value = declaration.substr(0, declaration.find(delimiter));
  std::string name(xfa::trim(value));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return name;
}

DataFileText decode_data_file(std::string_view bytes) {
  if (bytes.size() > 3 && bytes.starts_with("%FDF")) return DataFdf{};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (std::optional<xfa::DecodedText> decoded = xfa::decode_text(std::span(data, bytes.size()))) {
    std::optional<std::string> name = declared_encoding(decoded->text);
    // The declared name is not compared with the encoding that was decoded: UTF-16 text that
    // declares utf-8 is accepted as it was read.
    if (!name || is_unicode_name(*name)) return DataText{std::move(decoded->text)};
    if (!is_latin_name(*name)) return DataFileError{unsupported(*name)};
    // A UTF-8 mark contradicts a Latin declaration, so the file is refused rather than read either
    // way.
    if (bytes.starts_with(kUtf8Bom)) return DataFileError{unsupported(*name)};
    // Decoding starts again from the raw bytes, because Latin text can happen to be valid UTF-8:
    // C3 A9 is one character there but two in ISO-8859-1.
    return DataText{decode_single_byte(bytes, is_windows_name(*name))};
  }
  // Not valid in the encoding the first bytes announce: single-byte text
  // only when its declaration says so.
  std::string latin = decode_single_byte(bytes, false);
  // Single-byte decoding leaves bytes below 0x80 as they are, so an ASCII declaration can be read
  // before the encoding is known.
  std::optional<std::string> name = declared_encoding(latin);
  if (!name || !is_latin_name(*name)) return DataFileError{std::string(kNotText)};
  // The two Latin readings differ only in bytes 0x80..0x9F, so a second pass is needed only for a
  // Windows name.
  if (is_windows_name(*name)) latin = decode_single_byte(bytes, true);
  return DataText{std::move(latin)};
}

}  // namespace vexa::engine::forms
