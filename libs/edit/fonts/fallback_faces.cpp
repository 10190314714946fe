/*
 * Writes text in a built-in face when the page's own font can't, by embedding the needed glyphs as
 * Type 3 fonts. plan_fallback_glyphs drives it: it gets candidate faces, picks one that covers the
 * text, turns each distinct character into a drawing procedure and passes them to
 * build_fallback_faces. That splits the glyphs into fonts, adds them to the document, binds them
 * in the caller's font dictionary and returns a map from character to font and code. The remaining
 * functions word the errors for text that can't be written.
 */
#include "edit/fonts/fallback_faces.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "edit/fonts/glyph_procedure.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/plan.hpp"
#include "fonts/program.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

constexpr std::string_view kJapaneseMissing =
    "this text needs VEXA's Japanese fallback font, which this build doesn't include (official releases "
    "do; to build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)";

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Kana, CJK ideographs with their compatibility forms, and half and full width forms. Ideographs
// are shared with Chinese, so Chinese text counts too; the result only decides which error message
// is given.
bool is_japanese_char(char32_t c) {
  return in(c, 0x3000, 0x30FF) || in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) ||
         in(c, 0xFF00, 0xFFEF);
}

// Covers the adjoining Greek and Cyrillic blocks and Greek Extended; fallback_glyph narrows the
// boxes of these characters.
bool is_greek_or_cyrillic(char32_t c) { return in(c, 0x0370, 0x052F) || in(c, 0x1F00, 0x1FFF); }

bool is_hebrew_char(char32_t c) { return in(c, 0x0590, 0x05FF) || in(c, 0xFB1D, 0xFB4F); }

// Vowel points and cantillation marks, without the letters. The gaps at U+05BE, U+05C0, U+05C3 and
// U+05C6 are punctuation. Each value here also satisfies is_hebrew_char, so testing that first
// loses no point.
bool is_hebrew_point(char32_t c) {
  return in(c, 0x0591, 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 ||
         c == 0x05C7 || c == 0xFB1E;
}

// Each byte after the first carries six bits: U+05D0 becomes 0xC0 | 0x17 = D7, then 0x80 | 0x10 =
// 90.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Lets fmt print the character in hex, since it doesn't format char32_t itself.
std::uint32_t code_point(char32_t c) { return static_cast<std::uint32_t>(c); }

// Splits on spaces; leading, trailing and repeated spaces give no empty tags, so "Latn  Jpan"
// yields two.
std::vector<std::string> script_tags(std::string_view scripts) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start < scripts.size()) {
    auto end = scripts.find(' ', start);
    if (end == std::string_view::npos) end = scripts.size();
    if (end > start) tags.emplace_back(scripts.substr(start, end - start));
    start = end + 1;
  }
  return tags;
}

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The first of prefix, prefix + "1", prefix + "2", ... that `fonts` lacks.
std::string free_resource_name(const cos::Dictionary& fonts, std::string_view prefix) {
  std::string name(prefix);
  for (std::uint64_t n = 1; fonts.contains(name); ++n) name = fmt::format("{}{}", prefix, n);
  return name;
}

}  // namespace

// The code goes into neither `widths` nor `differences`, which are positional. Glyphs must
// therefore be added in code order from 1 without gaps, to agree with the FirstChar and LastChar
// that font() writes.
void Type3GlyphTable::add(cos::Document& document, std::uint8_t code, const std::string& procedure,
                          double advance, char32_t ch) {
  const auto name = fmt::format("g{:02X}", code);
  procs.set(name, cos::Object::reference(document.add_object(unfiltered_stream(procedure))));
  differences.push_back(cos::Object::name(name));
  widths.push_back(cos::Object::real(std::round(advance * kGlyphUnitsPerEm)));
  // Code 5 for U+05D0 adds the line "<05> <05D0>"; a character past U+FFFF gets eight digits on
  // the right.
  cmap_entries += fmt::format("<{:02X}> <{}>\n", code, utf16_hex(ch));
  ++count;
}

// The entry count stands in front of the entries, so this is correct only after the last add. The
// code space starts at 01, as codes do.
std::string Type3GlyphTable::to_unicode_text() const {
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  text += fmt::format("{} beginbfchar\n", count);
  text += cmap_entries;
  text += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return text;
}

cos::ObjectId Type3GlyphTable::add_to_unicode(cos::Document& document) const {
  return document.add_object(unfiltered_stream(to_unicode_text()));
}

// Callable only on an rvalue because it moves the arrays and the procedures out; the table must
// not be used afterwards.
cos::Dictionary Type3GlyphTable::font(std::string_view pdf_name, std::optional<cos::ObjectId> descriptor,
                                      cos::ObjectId to_unicode) && {
  cos::Dictionary encoding = differences_encoding(std::move(differences));

  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type3"));
  font.set("Name", cos::Object::name(std::string(pdf_name)));
  if (descriptor) font.set("FontDescriptor", cos::Object::reference(*descriptor));
  font.set("FontBBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(-300),
                                           cos::Object::integer(1000), cos::Object::integer(1000)}));
  // Procedures draw in thousandths of the font size: an x of 600 lands at 0.6 of it.
  font.set("FontMatrix",
           cos::Object::array({cos::Object::real(0.001), cos::Object::integer(0), cos::Object::integer(0),
                               cos::Object::real(0.001), cos::Object::integer(0), cos::Object::integer(0)}));
  font.set("FirstChar", cos::Object::integer(1));
  font.set("LastChar", cos::Object::integer(static_cast<std::int64_t>(count)));
  font.set("Widths", cos::Object::array(std::move(widths)));
  font.set("Encoding", cos::Object::dictionary(std::move(encoding)));
  font.set("CharProcs", cos::Object::dictionary(std::move(procs)));
  font.set("ToUnicode", cos::Object::reference(to_unicode));
  return font;
}

// Takes the array as it stands, so the starting code that PDF expects before the names must
// already be in it.
cos::Dictionary differences_encoding(cos::Array differences) {
  cos::Dictionary encoding;
  encoding.set("Type", cos::Object::name("Encoding"));
  encoding.set("Differences", cos::Object::array(std::move(differences)));
  return encoding;
}

// There is no Filter entry, so Length is exactly the size of the content and readers take the
// bytes as they are.
cos::Object unfiltered_stream(const std::string& content) {
  cos::Dictionary dict;
  dict.set("Length", cos::Object::integer(static_cast<std::int64_t>(content.size())));
  return cos::Object::stream(
      cos::Stream::create(std::move(dict), cos::Bytes(content.begin(), content.end())));
}

namespace {

// Writes one font of the glyphs and binds it in `fonts`; returns its name.
std::string write_font(cos::Document& document, cos::Dictionary& fonts, const FallbackFace& face, bool hebrew,
                       std::span<const FallbackGlyph> glyphs) {
  Type3GlyphTable table;
  for (const auto& glyph : glyphs) table.add(document, glyph.code, glyph.procedure, glyph.advance, glyph.ch);
  // Must run before font(), which empties the table.
  const auto to_unicode = table.add_to_unicode(document);

  cos::Dictionary descriptor;
  descriptor.set("Type", cos::Object::name("FontDescriptor"));
  descriptor.set("FontName", cos::Object::name(without_spaces(fmt::format("{}-{}", face.name, face.style))));
  descriptor.set("FontFamily", cos::Object::string(face.name));
  // In PDF descriptor flags 4 means symbolic and 2 serif, so a Mincho face gets 4 + 2 = 6.
  descriptor.set("Flags", cos::Object::integer(face.name.find("Mincho") != std::string::npos ? 6 : 4));
  descriptor.set("ItalicAngle", cos::Object::integer(0));
  const auto descriptor_id = document.add_dictionary(std::move(descriptor));

  // A face that is neither flagged Hebrew nor named "Inter" gets the Japanese names below.
  const bool latin = face.name == "Inter";
  auto font = std::move(table).font(hebrew  ? "SVHebrew"
                                    : latin ? "SVLatin"
                                            : "SVJapanese",
                                    descriptor_id, to_unicode);
  // The font is bound before this function returns, so the next chunk's call finds the name taken:
  // SVLat, then SVLat1.
  auto name = free_resource_name(fonts, hebrew ? "SVHe" : latin ? "SVLat" : "SVJp");
  // An object of its own rather than a direct dictionary: font listers
  // (pdffonts among them) only look into fonts that are objects, and would
  // report the font as lacking its ToUnicode map.
  fonts.set(name, cos::Object::reference(document.add_dictionary(std::move(font))));
  return name;
}

// A glyph that is too complex still counts as present. The face can then be chosen, and
// fallback_glyph reports the real reason instead of a missing glyph.
bool face_has_glyph(const FallbackFace& face, char32_t ch) {
  const auto glyph = fonts::plan::glyph_for_char(face.program, ch);
  return glyph || glyph.error() == fonts::plan::GlyphFailure::TooComplex;
}

}  // namespace

std::string glyph_number_text(double x) {
  // Values that are not finite never come from a readable outline; 0 keeps
  // the procedure parseable.
  if (!std::isfinite(x)) return "0";
  // Fixed notation, because PDF numbers can't have an exponent. 12 gives "12" and 0.25 gives
  // "0.2500", trimmed below to "0.25".
  std::string text = x == std::trunc(x) ? fmt::format("{:.0f}", x) : fmt::format("{:.4f}", x);
  // Without a decimal point the zeros are significant: trimming "100" would leave "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Negative zero and tiny negatives such as -0.00001, which rounds to "-0.0000", both end up
  // here.
  if (text == "-0") text = "0";
  return text;
}

// ToUnicode maps hold UTF-16, so characters past U+FFFF become a surrogate pair. For U+1F600, v is
// 0xF600, giving D800 + 3D and DC00 + 200, hence "D83DDE00".
std::string utf16_hex(char32_t ch) {
  const auto c = code_point(ch);
  if (c >= 0x10000) {
    const std::uint32_t v = c - 0x10000;
    return fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  }
  return fmt::format("{:04X}", c);
}

// Has three outcomes: a procedure, an empty optional when the face lacks the glyph, and an error
// when the outline is too complex. Callers must test both levels.
std::expected<std::optional<FallbackGlyphProcedure>, Error> fallback_glyph(const FallbackFace& face,
                                                                           char32_t ch) {
  auto glyph = fonts::plan::glyph_for_char(face.program, ch);
  if (!glyph) {
    if (glyph.error() == fonts::plan::GlyphFailure::TooComplex) {
      return std::unexpected(Error::message(
          fmt::format("the {} fallback glyph U+{:04X} is too complex", face.name, code_point(ch))));
    }
    return std::nullopt;
  }
  const auto& box = glyph->bbox;
  const bool has_outline = !glyph->contours.empty();
  double advance = glyph->advance;
  double shift = 0;
  const double ink = box.x1 - box.x0;
  // Greek and Cyrillic glyphs drawn in a Latin face's wide boxes: keep only
  // 0.05 em on either side of the ink.
  if (is_greek_or_cyrillic(ch) && has_outline && ink > 0 && advance > ink) {
    // Ink from 0.2 to 0.7 in an advance of 1.0 gets shift -0.15 and advance 0.6, so it then runs
    // from 0.05 to 0.55.
    shift = 0.05 - box.x0;
    advance = ink + 0.1;
  }
  FallbackGlyphProcedure out;
  out.advance = advance;
  const auto u = [](double v) { return v * kGlyphUnitsPerEm; };
  // The d1 operator declares the advance and bounding box, and leaves the colour to the text being
  // shown. Rounding the low edges down and the high edges up keeps the ink inside the box. A glyph
  // without an outline, such as a space, gets an empty box but keeps its advance.
  out.procedure = has_outline ? fmt::format("{} 0 {} {} {} {} d1\n", glyph_number_text(u(advance)),
                                            glyph_number_text(std::floor(u(box.x0 + shift))),
                                            glyph_number_text(std::floor(u(box.y0))),
                                            glyph_number_text(std::ceil(u(box.x1 + shift))),
                                            glyph_number_text(std::ceil(u(box.y1))))
                              : fmt::format("{} 0 0 0 0 0 d1\n", glyph_number_text(u(advance)));
  // Takes the same shift as the box above; a different one would move the ink out of its declared
  // bounds.
  append_glyph_polygons(out.procedure, glyph->contours, shift, 0, glyph_number_text);
  out.procedure += "f\n";
  return out;
}

// Cuts the glyphs into runs of per_font and writes a font for each: five glyphs with a limit of 2
// make fonts of 2, 2 and 1. Codes are used as given, so the caller must restart them at 1 at every
// cut.
FontCodeMap build_fallback_faces(cos::Document& document, cos::Dictionary& fonts, const FallbackFace& face,
                                 bool hebrew, std::vector<FallbackGlyph> glyphs, std::size_t limit) {
  // A limit of 0 is raised to 1, since the loop below would never advance by 0.
  const std::size_t per_font = limit == 0 ? 1 : std::min(limit, kFallbackGlyphsPerFont);
  FontCodeMap map;
  map.face = face.name;
  for (std::size_t first = 0, font = 0; first < glyphs.size(); first += per_font, ++font) {
    const std::span<const FallbackGlyph> chunk(glyphs.data() + first,
                                               std::min(per_font, glyphs.size() - first));
    for (const auto& glyph : chunk) {
      // `font` is the position in font_names, which grows by one name per chunk in the same order.
      // A repeated character would overwrite its code here but add a second advance.
      map.codes[glyph.ch] = {font, glyph.code};
      map.advances.emplace_back(glyph.ch, glyph.advance);
    }
    map.font_names.push_back(write_font(document, fonts, face, hebrew, chunk));
  }
  return map;
}

// Judged by the script tags of the built-in faces, not by their names.
bool has_japanese_fallback_face() {
  return std::ranges::any_of(fonts::builtin_faces(), [](const fonts::BuiltinFace& face) {
    const auto tags = script_tags(face.scripts);
    return std::ranges::find(tags, "Jpan") != tags.end();
  });
}

// A single Hebrew character refuses the whole text, and points are tested first to give the more
// specific message. On success the list is never empty, which plan_fallback_glyphs needs when it
// takes the first candidate.
std::expected<std::vector<FallbackCandidate>, Error> fallback_face_candidates(std::string_view text,
                                                                              bool bold) {
  const auto chars = fonts::detail::decode_utf8(text);
  if (std::ranges::any_of(chars, is_hebrew_char)) {
    if (std::ranges::any_of(chars, is_hebrew_point)) {
      return std::unexpected(Error::message(
          "Hebrew points (niqqud) can't be written into a PDF yet; type the text without them"));
    }
    return std::unexpected(
        Error::message("this text needs VEXA's Hebrew fallback font (Noto Sans Hebrew), which this build "
                       "doesn't include (to "
                       "build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout that has it)"));
  }
  const auto inter = fonts::builtin_face("Inter", bold ? "SemiBold" : "Regular");
  // Inter is always built in; a build without it has no fallback at all.
  if (!inter) return std::unexpected(fallback_font_missing_error());
  FallbackFace face{std::string(inter->family), std::string(inter->style), script_tags(inter->scripts),
                    inter->program};
  return std::vector<FallbackCandidate>{FallbackCandidate{std::move(face), false}};
}

// The document and `fonts` are touched only in the final call, after every glyph has been made, so
// a failure leaves both unchanged.
std::expected<FontCodeMap, Error> plan_fallback_glyphs(cos::Document& document, cos::Dictionary& fonts,
                                                       std::string_view text, bool bold) {
  auto candidates = fallback_face_candidates(text, bold);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<char32_t> distinct;
  std::unordered_set<char32_t> seen;
  for (char32_t c : fonts::detail::decode_utf8(text)) {
    // Keeps the order of first appearance, which fixes the codes: "abca" gives a, b, c the codes
    // 1, 2, 3.
    if (seen.insert(c).second) distinct.push_back(c);
  }
  if (distinct.empty()) return std::unexpected(Error::message("replacement text is empty"));

  const auto covers = [&](const FallbackCandidate& candidate) {
    return std::ranges::all_of(distinct, [&](char32_t c) { return face_has_glyph(candidate.face, c); });
  };
  auto chosen = std::ranges::find_if(*candidates, covers);
  // When no face covers everything, the first one is still tried, so that the loop below fails
  // with an error naming the character.
  if (chosen == candidates->end()) chosen = candidates->begin();

  std::vector<FallbackGlyph> glyphs;
  glyphs.reserve(distinct.size());
  // Codes restart at 1 after every kFallbackGlyphsPerFont glyphs. The same constant is passed as
  // the limit below, so the restarts fall on the font boundaries.
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    auto glyph = fallback_glyph(chosen->face, distinct[k]);
    if (!glyph) return std::unexpected(glyph.error());
    if (!*glyph) return std::unexpected(fallback_glyph_missing_error(chosen->face, distinct[k]));
    glyphs.push_back(FallbackGlyph{std::move((*glyph)->procedure), (*glyph)->advance, distinct[k],
                                   static_cast<std::uint8_t>(k % kFallbackGlyphsPerFont + 1)});
  }
  return build_fallback_faces(document, fonts, chosen->face, chosen->hebrew, std::move(glyphs),
                              kFallbackGlyphsPerFont);
}

// The Japanese message is used only while no Japanese face is built in; with one present, a
// character it lacks gets the general message.
Error fallback_glyph_missing_error(const FallbackFace& face, char32_t ch) {
  if (is_japanese_char(ch) && !has_japanese_fallback_face())
    return Error::message(std::string(kJapaneseMissing));
  return Error::message(fmt::format(
      "the {} fallback font has no glyph for {} (U+{:04X}), and no fallback face covers the text; load a "
      "font that has it onto the page (text_font_files lists the installed ones, text_font_import loads "
      "one) and edit the paragraph with it as font_resource, or build with QUARN_FONTS_DIR set to a "
      "quarn-fonts checkout, "
      "which holds VEXA's fallback fonts",
      face.name, utf8_of(ch), code_point(ch)));
}

Error no_fallback_font_error(std::string_view text) {
  const auto chars = fonts::detail::decode_utf8(text);
  if (std::ranges::any_of(chars, is_japanese_char)) return Error::message(std::string(kJapaneseMissing));
  // Finds the character to name in the message. In "a é Ω" both letters before Ω have a WinAnsi
  // byte, so Ω (U+03A9) is reported; white space is passed over even when WinAnsi lacks it.
  const auto first = std::ranges::find_if(chars, [](char32_t c) {
    return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) &&
           !fonts::win_ansi_byte(c).has_value();
  });
  if (first == chars.end()) return Error::message(std::string(kJapaneseMissing));
  return Error::message(fmt::format(
      "the paragraph's font has no glyph for {} (U+{:04X}) and this build has no fallback font for it; "
      "load a font that has it onto the page (text_font_files lists the installed ones, text_font_import "
      "loads one) and edit the paragraph with it as font_resource, or build with QUARN_FONTS_DIR set to a "
      "quarn-fonts "
      "checkout, which holds VEXA's fallback fonts",
      utf8_of(*first), code_point(*first)));
}

Error japanese_fallback_missing_error() { return Error::message(std::string(kJapaneseMissing)); }

Error fallback_font_missing_error() { return Error::message("the fallback font is missing"); }
Error fallback_char_missing_error() { return Error::message("the fallback character is missing"); }

}  // namespace vexa::edit
