/*
 * Shapes mixed-direction text, numbers the glyphs it uses and turns the result into text
 * operators. ShapedShow works in a fixed order: add() for the texts, write_fonts() for the glyph
 * fonts, then operations() for each text. add() keeps the shaped pieces under text and direction
 * and registers their glyphs by face; write_fonts() gives those glyphs font resources and records
 * their advances, and operations() looks both up. A face that already has font names is skipped by
 * a later write, so texts have to be added before the first one.
 */
#include "edit/text/shaped_show.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "edit/text/bidi_order.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/fonts/glyph_shares.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "edit/text/text_emission.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using content::Operation;

AddedText added_style(const ShapedShowStyle& style) {
  AddedText added;
  added.family = style.family;
  added.bold = style.bold;
  added.italic = style.italic;
  added.size = style.size;
  return added;
}

// What each glyph of a shaped row reads back as (glyph_shares with the
// built-in face's character map; Thai reads left to right).
std::vector<std::string> glyph_read_back(fonts::ComplexFace face, const std::vector<fonts::RowGlyph>& row) {
  const auto* prepared = fonts::detail::prepared_complex_face(face);
  const auto glyph_of = [prepared](char32_t c) -> std::uint32_t {
    // Without a prepared face the lookup answers UINT32_MAX instead of a glyph number. The lock
    // below is held for one lookup at a time, not across the whole row.
    if (!prepared || !prepared->ft) return UINT32_MAX;
    const std::lock_guard lock(prepared->ft_lock);
    return prepared->ft->glyph_index(c);
  };
  return glyph_shares(row, glyph_of, face != fonts::ComplexFace::Thai);
}

}  // namespace

// Arabic, Hebrew and Thai text that a font can't show is shaped with the
// built-in faces rather than drawn letter by letter in forms that don't
// join (or as "?").
bool needs_shaping(std::string_view text) {
  return has_script(text, ScriptClass::Arabic) || has_script(text, ScriptClass::Hebrew) ||
         has_script(text, ScriptClass::Thai);
}

std::string_view shaped_face_family(fonts::ComplexFace face) {
  switch (face) {
    case fonts::ComplexFace::Arabic:
      return "Noto Sans Arabic";
    case fonts::ComplexFace::Hebrew:
      return "Noto Sans Hebrew";
    case fonts::ComplexFace::Thai:
      return "Noto Sans Thai";
  }
  // Reached only by a value that is none of the enumerators above.
  return "Noto Sans Thai";
}

std::optional<double> shaped_width(const ShapedShowStyle& style, std::string_view text, bool right_to_left) {
  const AddedText added = added_style(style);
  auto shaped = shape_bidi_text(added, text, right_to_left);
  if (!shaped) return std::nullopt;
  double width = 0;
  for (const auto& piece : shaped->pieces) {
    if (const auto* plain = std::get_if<PlainPiece>(&piece)) {
      // Spacing is counted by code point, not by byte. With a character spacing of 0.5 and a word
      // spacing of 2, "ab c" gains 4 * 0.5 + 1 * 2 = 4.
      const auto chars = code_points(plain->text);
      const auto blanks = std::count(plain->text.begin(), plain->text.end(), ' ');
      width += plain_text_width(added, plain->text) + style.char_spacing * static_cast<double>(chars.size()) +
               style.word_spacing * static_cast<double>(blanks);
    } else {
      // Advances are fractions of the font size: 0.6 at size 10 adds 6. No spacing is added here
      // because operations() cancels it after every shaped glyph; the two have to agree or the
      // measured width drifts from the shown one.
      for (const auto& glyph : std::get<ShapedGlyphs>(piece).row.glyphs) width += glyph.advance * style.size;
    }
  }
  return width;
}

std::expected<void, Error> ShapedShow::add(std::string_view text, bool right_to_left) {
  // Direction is part of the key because the same text can be shaped differently as a
  // right-to-left line. Adding a pair again succeeds without doing anything.
  const std::pair key{std::string(text), right_to_left};
  if (shaped_.contains(key)) return {};
  auto shaped = shape_bidi_text(added_style(style_), text, right_to_left);
  if (!shaped) return std::unexpected(shaped.error());
  // The text is set in the face of its shaped glyphs: that is the face a
  // refusal of the other pieces names.
  std::string_view set_in = standard_font_name(style_.family, style_.bold, style_.italic);
  for (const auto& piece : shaped->pieces) {
    if (const auto* glyphs = std::get_if<ShapedGlyphs>(&piece)) {
      set_in = shaped_face_family(glyphs->face);
      break;
    }
  }
  for (const auto& piece : shaped->pieces) {
    if (const auto* glyphs = std::get_if<ShapedGlyphs>(&piece)) {
      const auto& row = glyphs->row.glyphs;
      const auto texts = glyph_read_back(glyphs->face, row);
      for (std::size_t k = 0; k < row.size(); ++k) {
        // Called for its effect: it gives the glyph its position in the face, from which
        // operations() derives both the font and the character code.
        faces_[glyphs->face].position_of(row[k].glyph);
        auto& known = glyph_texts_[glyphs->face][row[k].glyph];
        // The first text that isn't empty wins, so a glyph met again in a later row keeps the
        // reading it already has.
        if (known.empty()) known = texts[k];
      }
    } else if (const auto* plain = std::get_if<PlainPiece>(&piece); first_non_win_ansi_char(plain->text)) {
      return std::unexpected(
          Error::message(fmt::format("\"{}\" can't be shown by the {} fallback", text, set_in)));
    }
  }
  // Stored only once every piece has passed, so operations() refuses a text that add() turned
  // down.
  shaped_.emplace(key, std::move(*shaped));
  return {};
}

std::expected<void, Error> ShapedShow::write_fonts(cos::Document& document, cos::Dictionary& fonts) {
  // A snapshot taken before the loop: each face is written against the fonts the page came with,
  // while new entries go into `fonts`.
  const cos::Dictionary page_fonts = fonts;
  for (auto& [face, face_fonts] : faces_) {
    if (!face_fonts.names.empty()) continue;
    if (auto written =
            write_shaped_face_fonts(document, face, face_fonts, glyph_texts_[face], page_fonts, fonts);
        !written) {
      return std::unexpected(written.error());
    }
    for (std::uint32_t glyph : face_fonts.glyphs) {
      // The glyph's own advance, which operations() subtracts from the shaped one. Without an
      // outline it counts as 0, and the whole advance is then made by displacement.
      const auto outline = fonts::builtin_glyph_outline(face, glyph);
      advances_[{face, glyph}] = outline ? outline->advance : 0.0;
    }
    face_ = shaped_face_family(face);
  }
  // Also set when there were no faces to write, so a text made up of plain pieces alone can be
  // shown.
  written_ = true;
  return {};
}

std::string ShapedShow::first_font() const {
  // Goes by the map's face order, not by the order in which texts were added.
  for (const auto& [face, face_fonts] : faces_) {
    if (!face_fonts.names.empty()) return face_fonts.names.front();
  }
  return {};
}

std::expected<std::vector<Operation>, Error> ShapedShow::operations(std::string_view text, bool right_to_left,
                                                                    cos::Dictionary& fonts) {
  const auto found = shaped_.find(std::pair{std::string(text), right_to_left});
  if (!written_ || found == shaped_.end()) {
    return std::unexpected(Error::message(fmt::format("\"{}\" was not shaped before it was shown", text)));
  }
  const ShapedText& shaped = found->second;
  const double size = style_.size;

  std::vector<Operation> ops;
  std::string current;
  cos::Array pending;
  const auto flush = [&] {
    // Strings and displacements gather in `pending` until an operator has to come between them;
    // only then do they become one "TJ".
    if (!pending.empty()) ops.push_back(Operation::create("TJ", {cos::Object::array(std::move(pending))}));
    pending.clear();
  };
  const auto displacement = [&](double thousandths) {
    // "TJ" numbers are thousandths of the font size and are subtracted from the position, so a
    // positive one moves back and a negative one forward.
    if (std::abs(thousandths) > 1e-9) pending.push_back(text::number_operand(thousandths));
  };
  const auto select = [&](const std::string& resource) {
    if (resource == current) return;
    // What is pending was encoded for the current font, so it has to go out before "Tf" changes
    // it.
    flush();
    ops.push_back(text::select_font(resource, size));
    current = resource;
  };
  for (const auto& piece : shaped.pieces) {
    if (const auto* plain = std::get_if<PlainPiece>(&piece)) {
      const std::string name(standard_font_name(style_.family, style_.bold, style_.italic));
      const auto resource = text::rewrite::standard_font_resource(name);
      fonts.set(resource, cos::Object::dictionary(text::rewrite::standard_font_dictionary(name)));
      select(resource);
      pending.push_back(text::string_operand(fonts::encode_win_ansi(plain->text)));
      continue;
    }
    const auto& glyphs = std::get<ShapedGlyphs>(piece);
    auto& face_fonts = faces_[glyphs.face];
    for (const auto& glyph : glyphs.row.glyphs) {
      const auto at = face_fonts.index.find(glyph.glyph);
      // Catches a glyph that has no position, and one whose position falls in a font that was not
      // written.
      if (at == face_fonts.index.end() || at->second / kShapedGlyphsPerFont >= face_fonts.names.size()) {
        return std::unexpected(
            Error::message(fmt::format("\"{}\" was not shaped before it was shown", text)));
      }
      const auto position = at->second;
      select(face_fonts.names[position / kShapedGlyphsPerFont]);
      // Codes start at 1 in each font: position 0 is code 1 of the first font, and position
      // kShapedGlyphsPerFont is code 1 of the second. A full font's codes have to fit in one byte.
      const auto code = static_cast<std::uint8_t>(position % kShapedGlyphsPerFont + 1);
      const double own = advances_[{glyphs.face, glyph.glyph}];
      const bool raised = std::abs(glyph.y_offset) > 1e-9;
      if (raised) {
        // The rise can't change inside a "TJ", so earlier glyphs are emitted before it is set.
        flush();
        ops.push_back(Operation::create("Ts", {text::number_operand(style_.rise + glyph.y_offset * size)}));
      }
      // Shifts the glyph by its offset; the displacement after it takes the shift into account.
      // With advance 0.5, offset 0.1 and own advance 0.6, the numbers are -100 and 200, and the
      // net move is 0.1 + 0.6 - 0.2 = 0.5.
      displacement(-glyph.x_offset * 1000);
      pending.push_back(text::string_operand(std::string(1, static_cast<char>(code))));
      // Word spacing applies to the single-byte code 32 whatever glyph it draws, so the glyph at
      // position 31 of a font needs it cancelled too. At size 10 a spacing of 0.5 is undone by 50
      // thousandths.
      const double spacing = style_.char_spacing + (code == 32 ? style_.word_spacing : 0.0);
      displacement(-(glyph.advance - glyph.x_offset - own) * 1000 +
                   (size != 0 ? spacing * 1000 / size : 0.0));
      if (raised) {
        // The raised glyph has to be emitted before the rise is put back.
        flush();
        ops.push_back(Operation::create("Ts", {text::number_operand(style_.rise)}));
      }
    }
  }
  flush();
  return ops;
}

}  // namespace vexa::edit
