// Type 3 fonts for replacement text that neither the paragraph's font nor a
// standard font can show: each character's glyph is taken from an outline
// face the program carries (always Inter, Regular and SemiBold) and drawn as
// filled polygons, with one-byte codes spread over fonts of at most 240
// glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/fonts/text_encoders.hpp"

namespace vexa::edit {

// An outline face the fallback glyphs come from.
struct FallbackFace {
  // Family name ("Inter").
  std::string name;
  // Style name ("Regular", "SemiBold").
  std::string style;
  // The four-letter script tags the face covers ("Latn", "Cyrl", "Grek").
  std::vector<std::string> scripts;
  // The TrueType or OpenType program; the faces are built into the program,
  // so the bytes outlive every use.
  std::span<const std::uint8_t> program;
};

// One planned glyph.
struct FallbackGlyph {
  // The glyph procedure as fallback_glyph made it.
  std::string procedure;
  // Advance in em.
  double advance = 0;
  char32_t ch = 0;
  // The one-byte code of the glyph in its font, 1 to 240.
  std::uint8_t code = 0;
};

// The glyph procedure of one character and its advance in em.
struct FallbackGlyphProcedure {
  std::string procedure;
  double advance = 0;
};

// A face the fallback planning may take, in order of preference.
struct FallbackCandidate {
  FallbackFace face;
  // The face is the Hebrew fallback face.
  bool hebrew = false;
};

// Most glyphs in one fallback font.
inline constexpr std::size_t kFallbackGlyphsPerFont = 240;

// The glyph procedure of a character in the face, or none when the face has
// no glyph for it; an outline too complex to draw fails.
std::expected<std::optional<FallbackGlyphProcedure>, Error> fallback_glyph(const FallbackFace& face,
                                                                           char32_t ch);

// Writes the Type 3 fonts of the glyphs (at most `limit` per font, 240 at
// most, 1 when 0) into the document and binds them in `fonts` under free
// names "SVLat", "SVLat1", ... ("SVHe" for the Hebrew face, "SVJp" for any
// other face). No glyphs write nothing.
FontCodeMap build_fallback_faces(cos::Document& document, cos::Dictionary& fonts, const FallbackFace& face,
                                 bool hebrew, std::vector<FallbackGlyph> glyphs, std::size_t limit);

// The candidate faces for a text: refuses Hebrew text (this build has no
// Hebrew fallback face), else ends with Inter in the weight asked for.
std::expected<std::vector<FallbackCandidate>, Error> fallback_face_candidates(std::string_view text,
                                                                              bool bold);

// Plans the distinct characters of the text in the first candidate face that
// has them all (else the last resort, Inter), codes 1, 2, ... in order of first
// appearance, and writes their fonts into `fonts`.
std::expected<FontCodeMap, Error> plan_fallback_glyphs(cos::Document& document, cos::Dictionary& fonts,
                                                       std::string_view text, bool bold);

// The message for a character the chosen face has no glyph for.
Error fallback_glyph_missing_error(const FallbackFace& face, char32_t ch);
// The message for a text that no fallback face can show.
Error no_fallback_font_error(std::string_view text);
// "the fallback font is missing"
Error fallback_font_missing_error();
// The message for text that needs the Japanese fallback face this build
// does not carry.
Error japanese_fallback_missing_error();
// "the fallback character is missing"
Error fallback_char_missing_error();

// The glyphs of a Type 3 font of one-byte codes, gathered in code order:
// each glyph procedure is written as an unfiltered stream object, and the
// font's Widths (advance x 1000, halves away from zero), Differences
// (g01, g02, ...) and ToUnicode lines grow with it.
struct Type3GlyphTable {
  cos::Dictionary procs;
  cos::Array differences{cos::Object::integer(1)};
  cos::Array widths;
  std::string cmap_entries;
  std::size_t count = 0;

  void add(cos::Document& document, std::uint8_t code, const std::string& procedure, double advance,
           char32_t ch);
  // The ToUnicode CMap of the glyphs added, one bfchar block.
  std::string to_unicode_text() const;
  // Writes that CMap as a stream object.
  cos::ObjectId add_to_unicode(cos::Document& document) const;
  // The font dictionary: Type, Subtype, Name, the optional FontDescriptor,
  // FontBBox [0 -300 1000 1000], FontMatrix, FirstChar 1, LastChar, Widths,
  // Encoding, CharProcs and ToUnicode, in that order.
  cos::Dictionary font(std::string_view pdf_name, std::optional<cos::ObjectId> descriptor,
                       cos::ObjectId to_unicode) &&;
};

// The direct Encoding dictionary of a Type 3 font: Type, then Differences.
cos::Dictionary differences_encoding(cos::Array differences);

// A stream whose dictionary holds only its Length, content unfiltered.
cos::Object unfiltered_stream(const std::string& content);

// The character as UTF-16 code units, four upper-case hexadecimal digits each.
std::string utf16_hex(char32_t ch);
// A whole number without a point; otherwise four decimals with trailing
// zeros and a trailing point removed.
std::string glyph_number_text(double x);

// Whether the build carries a Japanese fallback face.
bool has_japanese_fallback_face();

}  // namespace vexa::edit
