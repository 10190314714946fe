/*
 * Decides whether a page's font can draw given text, and words the warnings for when another face
 * has to. font_shows_text encodes the text piece by piece and passes the codes to codes_drawn,
 * which judges them by the font's widths; embedded_program_draws looks into the program itself.
 * with_ligatures builds on font_shows_text to pick ligature characters where the single letters
 * will not do. The remaining functions mark ligature codes without a glyph and fetch a program
 * that can be embedded again.
 */
#include "edit/fonts/replacement_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cos/utf8.hpp"
#include "fonts/embedded_program.hpp"
#include "fonts/glyph_ink.hpp"
#include "fonts/program.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

bool is_subset_name(std::string_view name) {
  // At least one character must follow the plus sign, so "ABCDEF+" is no subset name; the size
  // test also keeps name[6] in range.
  return name.size() > 7 && name[6] == '+' &&
         std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

bool codes_drawn(const fonts::PdfFont& font, const cos::Bytes& bytes) {
  if (font.kind != fonts::FontKind::Composite) {
    for (const auto& unit : fonts::PdfFont::split_codes(font, bytes)) {
      if (unit.length == 1 && unit.code == 0x20 &&
          !(fonts::PdfFont::code_width(font, unit.code) >= kLeastBlankGlyph))
        return false;
    }
  }
  const bool subset = is_subset_name(font.name);
  // Widths are taken as evidence of a glyph just for subset and Type 3 fonts; the others are
  // accepted at this point.
  if (font.kind == fonts::FontKind::Composite || (!subset && font.kind != fonts::FontKind::Type3))
    return true;
  for (const auto& unit : fonts::PdfFont::split_codes(font, bytes)) {
    // The first test has to come first: the subtraction is unsigned and would wrap for a code
    // below first_char. With first_char 32 and 10 widths, codes 32 to 41 pass.
    if (unit.code < font.first_char || unit.code - font.first_char >= font.widths.size()) return false;
    const auto& width = font.widths[unit.code - font.first_char];
    if (!width) return false;
    // A subset font may list a width of 0 for a code it has no glyph for; in a Type 3 font a zero
    // width is accepted.
    if (subset && *width == 0) return false;
  }
  return true;
}

bool font_shows_text(const fonts::PdfFont& font, std::string_view text) {
  // A substituted font is limited to characters that have a WinAnsi byte, tabs aside.
  if (font.substituted && !font.maps_indic_text) {
    bool all = true;
    cos::for_each_code_point(text, [&](char32_t c) {
      if (c != '\t' && !fonts::win_ansi_byte(c)) all = false;
    });
    if (!all) return false;
  }
  // Each distinct piece is encoded once: encoding reads the font's whole
  // code map.
  std::unordered_set<std::string_view> checked;
  // The text is cut at spaces, which are not checked themselves: "to be to" encodes "to" and "be"
  // once each. The set holds views into the text, which outlives it.
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const auto piece =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (checked.insert(piece).second) {
      const auto bytes = fonts::PdfFont::encode_text(font, piece);
      if (!bytes || !codes_drawn(font, *bytes)) return false;
    }
    if (blank == std::string_view::npos) return true;
    start = blank + 1;
  }
}

bool codes_reach_glyphs(const fonts::PdfFont& font, const fonts::detail::FtFace& face, const cos::Bytes& bytes) {
  const auto units = fonts::PdfFont::split_codes(font, bytes);
  // all_of accepts an empty range, so text that gives no codes is refused explicitly.
  return !units.empty() && std::ranges::all_of(units, [&](const fonts::CodeUnit& unit) {
    return unit.length == 1 && face.code_glyph(unit.code) != 0;
  });
}

bool embedded_program_draws(const cos::Document& document, const cos::Dictionary& font_dict,
                            const fonts::PdfFont& font, std::string_view text) {
  // True also stands for "nothing to object to": composite and Type 3 fonts, and fonts without a
  // readable sfnt program, are not judged here.
  if (font.kind != fonts::FontKind::Simple) return true;
  const auto program = fonts::embed_page_font_bounded(document, font_dict);
  if (!program || !fonts::is_sfnt_program(*program)) return true;
  // Spaces and tabs are dropped, so a program that lacks glyphs for them is not refused on their
  // account.
  std::string letters;
  for (char c : text) {
    if (c != ' ' && c != '\t') letters += c;
  }
  if (fonts::covers_text(*program, letters)) return true;
  // A program without a Unicode map is drawn by the text's codes.
  const auto face = fonts::detail::FtFace::open(*program);
  // With a Unicode map the coverage test above was the final word; only a program without one gets
  // a second chance by its codes.
  if (!face || face->has_unicode_map()) return false;
  const auto bytes = fonts::PdfFont::encode_text(font, letters);
  return bytes && codes_reach_glyphs(font, *face, *bytes);
}

namespace {

// Whether a code's text is a Latin letter ligature: the presentation form
// or its letters.
bool ligature_text(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kLetters = {"ff", "fi", "fl", "ffi", "ffl"};
  if (std::ranges::find(kLetters, text) != kLetters.end()) return true;
  std::u32string chars;
  cos::for_each_code_point(text, [&](char32_t c) { chars.push_back(c); });
  // Otherwise the text must be one single character that breaks up into letters.
  return chars.size() == 1 && !cos::ligature_letters(chars.front()).empty();
}

}  // namespace

void leave_out_undrawn_ligatures(const cos::Document& document, const cos::Dictionary& font_dict,
                                 fonts::PdfFont& font) {
  if (font.kind != fonts::FontKind::Simple || !is_subset_name(font.name)) return;
  std::vector<std::uint32_t> ligatures;
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::optional<std::string> text = font.code_text(code);
    if (text && ligature_text(*text)) ligatures.push_back(code);
  }
  // The glyph data is loaded only when there is a ligature code to test.
  if (ligatures.empty()) return;
  const std::shared_ptr<const fonts::GlyphInk> ink = fonts::GlyphInk::load(document, font_dict, font);
  if (!ink) return;
  for (const std::uint32_t code : ligatures) {
    if (ink->lacks_named_glyph(code)) font.unwritten_codes.push_back(code);
  }
}

std::optional<cos::Bytes> source_font_program(const cos::Document& document, const cos::Dictionary& fonts,
                                              std::string_view resource_name) {
  const cos::Object* entry = fonts.get(resource_name);
  if (!entry) return std::nullopt;
  const auto font_dict = document.resolve_dictionary(*entry);
  if (!font_dict) return std::nullopt;
  // A subset program holds just the glyphs its document needed, so it is not offered as a source
  // for new text.
  if (is_subset_name(fonts::pdf::load_font(document, *font_dict).name)) return std::nullopt;
  auto program = fonts::embed_page_font_bounded(document, *font_dict);
  if (!program || !fonts::check_embeddable(*program)) return std::nullopt;
  return program;
}

namespace {

// The characters of `chars`, each once and quoted, blanks, tabs and line
// breaks left out; other white space, which would not show between the
// quotes, is named by its code point.
std::vector<std::string> named_chars(std::string_view chars) {
  std::vector<std::string> named;
  cos::for_each_code_point(chars, [&](char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return;
    std::string one;
    if (cos::is_white_space(c)) {
      one = fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    } else {
      one = "\"";
      cos::append_utf8(one, c);
      one += '"';
    }
    // Compared in quoted form, which keeps the characters in order of first appearance and names
    // each once.
    if (std::ranges::find(named, one) == named.end()) named.push_back(std::move(one));
  });
  return named;
}

std::string listed(const std::vector<std::string>& named) {
  std::string list;
  for (std::size_t i = 0; i < named.size(); ++i) {
    // Gives "a", then "a and b", then "a, b and c"; the last item alone is joined by the word.
    if (i > 0) list += i + 1 == named.size() ? " and " : ", ";
    list += named[i];
  }
  return list;
}

std::string_view plain_font_name(std::string_view font) {
  // Drops seven characters, the six-character prefix and its plus sign; a name with nothing after
  // them counts as unnamed.
  if (const auto plus = font.find('+'); plus == 6) font.remove_prefix(7);
  return font.empty() ? std::string_view("(unnamed)") : font;
}

}  // namespace

std::string stand_in_warning(std::string_view font, std::string_view chars, std::string_view face) {
  const std::vector<std::string> named = named_chars(chars);
  return fmt::format("the page's font {} has no glyph for {}: {} drawn in {}", plain_font_name(font),
                     listed(named), named.size() == 1 ? "it is" : "they are", face);
}

std::string line_stand_in_warning(std::string_view font, std::string_view lacking, std::string_view text,
                                  std::string_view face) {
  const std::vector<std::string> missing = named_chars(lacking);
  // Both counts are of distinct characters, so for the text "abca" lacking "b" they are 3 and 1
  // and the whole line is named as redrawn. Equal counts mean that no character of the text has a
  // glyph, and the plain warning says enough.
  if (missing.empty() || missing.size() == named_chars(text).size()) return stand_in_warning(font, text, face);
  return fmt::format("the page's font {} has no glyph for {}: the whole line is drawn in {}",
                     plain_font_name(font), listed(missing), face);
}

std::string with_ligatures(const fonts::PdfFont& font, std::string_view text, std::string_view drawn) {
  std::vector<std::pair<std::string, std::string>> usable;
  for (const char32_t ligature : kLetterLigatures) {
    std::string glyph;
    cos::append_utf8(glyph, ligature);
    std::string letters;
    bool each_letter = true;
    for (const char32_t letter : cos::ligature_letters(ligature)) {
      letters.push_back(static_cast<char>(letter));
      // One letter the font cannot show is enough to make its ligature a candidate.
      each_letter = each_letter && font_shows_text(font, std::string(1, static_cast<char>(letter)));
    }
    const bool was_drawn = drawn.find(glyph) != std::string_view::npos;
    // If the font shows each letter, the ligature is used only where the drawn text already had
    // it, so separate letters are not joined unasked. Either way the font must show the ligature
    // itself.
    if ((!each_letter || was_drawn) && font_shows_text(font, glyph))
      usable.emplace_back(std::move(letters), std::move(glyph));
  }
  if (usable.empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    // The first match wins, so the order of kLetterLigatures matters: with "ff" tried ahead of
    // "ffi", the "i" would be left standing alone.
    for (const auto& [letters, glyph] : usable) {
      if (text.substr(i).starts_with(letters)) {
        out += glyph;
        i += letters.size();
        replaced = true;
        break;
      }
    }
    // Copying byte by byte keeps other UTF-8 characters whole, because the bytes of a multi-byte
    // character never equal an ASCII letter.
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace vexa::edit
