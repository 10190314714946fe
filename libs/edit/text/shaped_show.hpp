// Showing Arabic, Hebrew and Thai text in a page's own text objects: the
// text is shaped with the built-in complex-script faces, whose glyphs
// become Type 3 fonts of the page (each glyph mapped back to the characters
// it draws, so the text extracts as written), and the pieces between them
// that need no shaping are shown in the standard font of the text's family.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/error.hpp"
#include "edit/fonts/shaped_text_font.hpp"
#include "edit/text/text_request.hpp"
#include "fonts/complex_script.hpp"

namespace vexa::edit {

// Whether the text holds Arabic, Hebrew or Thai characters.
bool needs_shaping(std::string_view text);

// "Noto Sans Arabic", "Noto Sans Hebrew" or "Noto Sans Thai".
std::string_view shaped_face_family(fonts::ComplexFace face);

// The text state the shaped text is shown in.
struct ShapedShowStyle {
  // The standard font of the pieces that need no shaping.
  FontFamily family = FontFamily::Helvetica;
  bool bold = false;
  bool italic = false;
  // Text space: the "Tf" size.
  double size = 0;
  // The rise, character spacing and word spacing in force where the text
  // is shown: raised glyphs return to the rise, and the spacing is taken
  // back out after every shaped glyph so joined letters stay joined.
  double rise = 0;
  double char_spacing = 0;
  double word_spacing = 0;
};

// The width of the text shaped as it would be shown, in text space (before
// the horizontal scale): the shaped glyphs' advances, and the standard
// widths of the other pieces with the character spacing after each
// character and the word spacing after each blank. None when the text
// can't be shaped.
std::optional<double> shaped_width(const ShapedShowStyle& style, std::string_view text, bool right_to_left);

// Texts shown shaped in one style: each is added (shaped, its glyphs given
// codes), the glyph fonts are written once for all of them, then the
// operations of each text are asked for.
class ShapedShow {
 public:
  explicit ShapedShow(ShapedShowStyle style) : style_(style) {}

  // Shapes the text (logical order) as a line running right to left or
  // left to right. Fails when shaping fails or when a piece that needs no
  // shaping has characters the standard font can't show.
  std::expected<void, Error> add(std::string_view text, bool right_to_left);

  // Writes the Type 3 fonts of every glyph added into the document and
  // binds them in `fonts` under new names beginning with "SVAr".
  std::expected<void, Error> write_fonts(cos::Document& document, cos::Dictionary& fonts);

  // The family of the last face written, or empty.
  const std::string& face() const { return face_; }
  // The first font resource written, or empty.
  std::string first_font() const;

  // The operations that show an added text at the current text position,
  // the fonts written. The standard font of the plain pieces is set into
  // `fonts` when one is shown.
  std::expected<std::vector<content::Operation>, Error> operations(std::string_view text, bool right_to_left,
                                                                   cos::Dictionary& fonts);

 private:
  ShapedShowStyle style_;
  std::map<std::pair<std::string, bool>, ShapedText> shaped_;
  std::map<fonts::ComplexFace, ShapedFaceFonts> faces_;
  std::map<fonts::ComplexFace, std::map<std::uint32_t, std::string>> glyph_texts_;
  std::map<std::pair<fonts::ComplexFace, std::uint32_t>, double> advances_;
  std::string face_;
  bool written_ = false;
};

}  // namespace vexa::edit
