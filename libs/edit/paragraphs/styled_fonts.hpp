// The fonts styled replacement text is drawn with: for every character of
// the new text, a font resource of the page that draws it. The choice
// prefers a font the user selected, then the run's own font and the page's
// fonts of the same name, then the complete program of the run's font, then
// a standard Type 1 font for Western text, and last Type 3 fonts of glyphs
// taken from the built-in fallback faces. Fonts the page lacks are added to
// a working copy of its Font resource dictionary, which the replacement
// stores with the page once everything has succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/fonts/fallback_faces.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_request.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"

namespace vexa::edit {

// Whether the font shows the whole UTF-8 text: a font drawn by a substitute
// (and mapping no Indic text) only characters with a WinAnsiEncoding byte,
// tabs aside; then every piece between blanks must have codes whose glyphs
// the font draws, so blanks themselves never need a code.
bool can_show_text(const fonts::PdfFont& font, std::string_view text);

// The built-in faces to draw characters with that no page font shows, in
// order of preference: refuses Hebrew text (pointed text with its own
// message), else Inter in the weight asked for.
std::expected<std::vector<FallbackCandidate>, Error> fallback_faces_for_text(std::string_view text,
                                                                             bool bold);

}  // namespace vexa::edit

namespace vexa::edit::text_regions::styled {

// The codes of one character in a font.
struct CharCodes {
  // The font has codes for the character.
  bool encoded = false;
  // The sum of the codes' widths, per unit of font size.
  double em = 0;
  std::size_t codes = 0;
  // One-byte codes 32, which take word spacing.
  std::size_t blanks = 0;
  cos::Bytes bytes;
  // The font draws a glyph for every code (codes_drawn): a subset that
  // never drew a blank may still encode one, with nothing behind the code.
  bool drawn = false;
};
// The codes found so far of each character, in one font.
using FontCharCodes = std::unordered_map<char32_t, CharCodes>;

// Finds the codes of the characters that `known` lacks, each as
// PdfFont::encode_text gives them for the character alone. Finding codes
// reads the font's whole code map, so the characters are encoded together
// where that tells each one's codes, and halved where it does not.
void find_char_codes(const fonts::PdfFont& font, std::span<const char32_t> chars, FontCharCodes& known);

// The page's fonts by resource name, ordered by the bytes of the name.
using PageFonts = std::map<std::string, fonts::PdfFont>;

// Most entries of a page's Font dictionary read into the table.
inline constexpr std::size_t kMaxPageFontEntries = 256;
// Most fallback fonts one replacement may fill: it draws at most this many
// times the codes per fallback font in distinct fallback glyphs.
inline constexpr std::size_t kFallbackFontsPerReplacement = 64;

// A working copy of the page's Font resource dictionary and the fonts read
// from it; every font the choice adds goes into both.
struct WorkingFonts {
  cos::Dictionary dictionary;
  PageFonts table;
};

// Reads the page's Font resources (`resources` is the page's Resources
// dictionary): defines the "SVRange..." resources that styled copies name
// as standard Type 1 fonts, reads the first kMaxPageFontEntries entries,
// and then the fonts of the runs in use (indexes into `runs`) that those
// did not reach.
WorkingFonts load_page_fonts(const cos::Document& document, const cos::Dictionary& resources,
                             std::span<const std::size_t> runs_in_use, std::span<const PageTextRun> runs);

// One character of the new text and the font resource that draws it. Line
// breaks are assignments too: character 10 for a line feed (and for a lone
// carriage return), 13 for a carriage return before a line feed, both with
// the run's own font resource.
struct CharFont {
  // The styled run the character takes its look from.
  std::uint64_t run = 0;
  char32_t ch = 0;
  std::string font;

  friend bool operator==(const CharFont&, const CharFont&) = default;
};

// The font of a run's pieces that showed the figure `c` where no piece in
// the run's own font did (a subset that holds a face's lining figures
// apart from its letters); none for other characters, and none for a run
// set in a font of its own (a styled copy), whose pieces name the page's
// fonts.
std::optional<std::string> figure_font(const PageTextRun& run, char32_t c);

// The characters of the assignments as UTF-8 text.
std::string assignments_text(std::span<const CharFont> chars);

// Characters of the new text that a run's font lacks, drawn with another
// face: the run's font name, the face's, and the characters (UTF-8, each
// once).
struct StandIn {
  std::string font;
  std::string face;
  std::string chars;

  friend bool operator==(const StandIn&, const StandIn&) = default;
};

// The fonts of the new text.
struct ChosenFonts {
  // One per character, in text order.
  std::vector<CharFont> chars;
  // The base name of the standard font used last, or the family of the
  // fallback face whose fonts were built last; none when neither was needed.
  std::optional<std::string> font_name;
  // A ligature was spelled out or accents were composed, so `chars` no
  // longer runs in step with the text's characters.
  bool respelled = false;
  // The characters drawn with another face than their run's font.
  std::vector<StandIn> stand_ins;
};

// The glyphs one fallback face draws for the new text.
struct FallbackFont {
  FallbackFace face;
  bool hebrew = false;
  std::vector<FallbackGlyph> glyphs;
  std::unordered_set<char32_t> chars;
  // Indexes of the assignments drawn with this face.
  std::vector<std::size_t> users;
};

// What embedding a font program once per replacement needs: the document,
// the working fonts, and the names given so far by key.
struct FaceEmbedding {
  cos::Document& document;
  cos::Dictionary& fonts;
  PageFonts& table;
  std::unordered_map<std::string, std::string> cache;
};

// The resource name under which the program is embedded for any text it
// covers: the cached one for `key`, else a new font added to the working
// fonts. A failure to embed passes its message on; a font that does not
// read back from the dictionary fails with `message`.
std::expected<std::string, Error> embed_face_once(FaceEmbedding& context, const std::string& key,
                                                  fonts::FontProgram program, std::string_view family,
                                                  std::string_view message);

// Everything the choice reads; the working fonts are changed in place.
struct FontChoice {
  // The pieces of the text in order.
  std::span<const StylePiece> pieces;
  cos::Document& document;
  // The run a piece whose index is past `runs` takes its look from.
  const PageTextRun& default_run;
  std::span<const PageTextRun> runs;
  std::string_view text;
  const TextEditRequest& request;
  const RunRanges& ranges;
  cos::Dictionary& fonts;
  PageFonts& table;
  // Codes per fallback font, clamped to 1 .. 240.
  std::size_t codes_per_font = kFallbackGlyphsPerFont;
};

// Chooses the font of every character of the text.
std::expected<ChosenFonts, Error> choose_replacement_fonts(const FontChoice& choice);

}  // namespace vexa::edit::text_regions::styled
