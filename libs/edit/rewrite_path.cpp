#include "edit/rewrite_path.hpp"

#include <algorithm>
#include <string>

#include "cos/utf8.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "edit/text/shaped_show.hpp"
#include "edit/text/source_shaping.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"

namespace vexa::edit::text::rewrite {
namespace {

constexpr std::string_view kHebrewRefused =
    "formatting part of right-to-left (Hebrew) text, or choosing a document font for it, isn't supported yet";
constexpr std::string_view kTurnedRefused =
    "formatting part of turned text, or choosing a document font for it, isn't supported yet";

bool is_hebrew(char32_t c) { return (c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F); }

// The ideographic space is kept: CJK text sets it as a character of its own.
bool is_blank(char32_t c) { return c != 0x3000 && cos::is_white_space(c); }

bool differs(double a, double b) { return !(a == b); }

// Some row holds several runs, or some run differs from the first in font,
// size, colour or horizontal scale (a row set narrower with Tz keeps its
// own width only when each run keeps its own state).
bool mixed_style(const TextBlock& paragraph, std::span<const PageTextRun* const> runs,
                 const PageTextRun& first) {
  for (const auto& row : paragraph.rows) {
    if (row.size() > 1) return true;
  }
  for (const PageTextRun* run : runs) {
    if (run->font_resource != first.font_resource || differs(run->size, first.size)) return true;
    if (differs(run->state.horizontal_scale, first.state.horizontal_scale)) return true;
    // Figures shown in another subset of the run's face, which only the
    // styled rewrite draws with that subset again.
    for (const RunPiece& piece : run->pieces) {
      if (piece.font_resource.empty() || piece.font_resource == run->font_resource) continue;
      if (std::ranges::any_of(piece.text, [](char c) { return c >= '0' && c <= '9'; })) return true;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (differs(run->color[i], first.color[i])) return true;
    }
  }
  return false;
}

bool has_full_face(const cos::Dictionary& fonts) {
  for (const auto& entry : fonts.entries()) {
    if (entry.key.size() > 5 && entry.key.starts_with("SVFull")) return true;
  }
  return false;
}

// Whether the first run's font is a complete embedded face that has every
// character of the text its own codes can show: the styled rewrite can then
// draw the rest of the text with that face too.
bool complete_face_covers(const cos::Document& document, const cos::Dictionary& fonts,
                          const PageTextRun& first, std::string_view text) {
  const cos::Object* entry = fonts.get(first.font_resource);
  if (!entry) return false;
  const auto font_dict = document.resolve_dictionary(*entry);
  if (!font_dict) return false;
  const fonts::PdfFont font = fonts::pdf::load_font(document, *font_dict);
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(text, at, c, valid);
    const std::string_view character = text.substr(at, length);
    at += length;
    if (is_blank(c)) continue;
    if (font_shows_text(font, character)) shown += character;
  }
  if (shown.empty()) return false;
  const auto program = source_font_program(document, fonts, first.font_resource);
  return program && fonts::covers_text(*program, shown);
}

// Whether the first run's font lacks a character of the text that it
// could draw beside others: it shows some of the text, not all of it.
bool lacks_characters(const cos::Document& document, const cos::Dictionary& fonts, const PageTextRun& first,
                      std::string_view text) {
  std::string flat(text);
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  const SourceFont own = source_font_state(document, fonts, first.font_resource, first.indic, flat, false, false);
  if (!own.font || own.reuse || own.font->kind == fonts::FontKind::Type3) return false;
  bool shows_some = false;
  cos::for_each_code_point(flat, [&](char32_t c) {
    if (shows_some || is_blank(c)) return;
    std::string character;
    cos::append_utf8(character, c);
    shows_some = font_shows_text(*own.font, character);
  });
  return shows_some;
}

// Whether the plain rewrite shows the text shaped with the built-in faces
// where the styled rewrite could not shape it: every character of the
// complex scripts is Arabic, Hebrew or Thai (or a joiner or direction
// control), the text holds Arabic or Hebrew or Thai the paragraph's own
// font can't show, and that font has no complete program covering the
// text.
bool shaped_by_builtin_faces(const cos::Document& document, const cos::Dictionary& fonts,
                             const PageTextRun& first, std::string_view text,
                             const TextEditRequest& request) {
  bool builtin = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    const bool control =
        (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (text_regions::styled::is_contextual_char(c) && !control && script_class(c) == ScriptClass::Plain)
      builtin = false;
  });
  if (!builtin || !needs_shaping(text)) return false;
  if (!has_script(text, ScriptClass::Arabic)) {
    // As the plain rewrite asks: its line feeds set as blanks.
    std::string flat(text);
    std::replace_if(
        flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const SourceFont own = source_font_state(document, fonts, first.font_resource, first.indic, flat,
                                             request.font.has_value(), request.bold.has_value());
    if (own.reuse && own.font) return false;
  }
  std::string characters;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!is_blank(c)) append_utf8(characters, c);
  });
  const auto program = source_font_program(document, fonts, first.font_resource);
  return !program || !fonts::covers_text(*program, characters);
}

}  // namespace

std::expected<RewritePath, Error> choose_rewrite_path(
    const cos::Document& document, const cos::Dictionary& fonts, const TextBlock& paragraph,
    std::span<const PageTextRun* const> paragraph_runs, const PageTextRun& first_run,
    std::optional<std::string_view> text, const TextEditRequest& request) {
  const bool formats_part = !request.ranges.empty() || request.font_resource.has_value();
  const bool full_face = has_full_face(fonts);

  bool hebrew = false;
  cos::for_each_code_point(text.value_or(paragraph.text), [&](char32_t c) {
    if (!hebrew && is_hebrew(c)) hebrew = true;
  });
  if (hebrew && formats_part) return std::unexpected(Error::message(std::string(kHebrewRefused)));

  RewritePath path;
  for (const PageTextRun* run : paragraph_runs) {
    if (runs_horizontally(*run)) continue;
    if (formats_part) return std::unexpected(Error::message(std::string(kTurnedRefused)));
    path.horizontal = false;
    break;
  }

  bool indic = false;
  for (const PageTextRun* run : paragraph_runs) indic = indic || run->indic;

  bool mixed = mixed_style(paragraph, paragraph_runs, first_run);
  bool complex = full_face;
  bool shaped_plainly = false;
  if (text && !complex) {
    complex = text->find_first_of("\r\n") != std::string_view::npos;
    bool complex_chars = false;
    cos::for_each_code_point(*text, [&](char32_t c) {
      complex_chars = complex_chars || text_regions::styled::is_contextual_char(c);
    });
    complex = complex || complex_chars;
    if (!complex) complex = !fonts::approved_font_assets(paragraph.font).empty();
    // The styled rewrite shapes complex text only with a complete face of
    // the paragraph's own font; without one, Arabic, Hebrew and Thai text
    // that font can't show is shaped with the built-in faces by the plain
    // rewrite (its line feeds included), when no part of the text is
    // formatted on its own. A paragraph of several styles then takes the
    // style of its first run: the styled rewrite could not draw the text.
    shaped_plainly = complex_chars && !formats_part && fonts::approved_font_assets(paragraph.font).empty() &&
                     shaped_by_builtin_faces(document, fonts, first_run, *text, request);
    if (shaped_plainly) {
      complex = false;
      mixed = false;
    }
  }
  if (complex) {
    mixed = true;
  } else if (text && !shaped_plainly && complete_face_covers(document, fonts, first_run, *text)) {
    mixed = true;
  } else if (text && !shaped_plainly && !request.font && !request.bold &&
             lacks_characters(document, fonts, first_run, *text)) {
    // The styled rewrite keeps the paragraph's own font for every
    // character it has and draws only the others with another face.
    mixed = true;
  }

  const bool plain_able = !hebrew && path.horizontal && !indic;
  if (!request.ranges.empty()) {
    path.styled = plain_able;
  } else if (plain_able) {
    path.styled = request.font_resource.has_value() || (mixed && !request.font && !request.bold);
  }
  return path;
}

}  // namespace vexa::edit::text::rewrite
