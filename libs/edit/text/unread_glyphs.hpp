#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text {

// The glyphs of a paragraph its font gives no character for (the listing
// reads each as U+FFFD) that the new text keeps: each U+FFFD the new text
// holds stands for one of them, in their order, and is drawn again with
// the page's own code.
struct KeptUnreadGlyphs {
  // The new text with every U+FFFD it keeps turned into the private-use
  // character that stands for its glyph's code.
  std::string text;
  // Each code drawn again and the private-use character (UTF-8) that stands
  // for it, for the font `font_resource`.
  std::vector<std::pair<std::uint32_t, std::string>> codes;
  std::string font_resource;
  // Every glyph kept is drawn in `font_resource`; else `text` and `codes`
  // are empty.
  bool one_font = true;
};

// What the new text `text` keeps of the glyphs the paragraph's runs `own`
// read as U+FFFD (`listed`: the paragraph's listed text; `item` names it
// in the refusal). None when the runs draw no glyph without text, or the
// new text holds no U+FFFD: those glyphs go, as asked. Refused when it
// holds more U+FFFD than the paragraph draws, when the glyphs it keeps
// cannot be told apart, or when the runs draw glyphs without text their
// text leaves out (which no U+FFFD could name).
std::expected<std::optional<KeptUnreadGlyphs>, Error> kept_unread_glyphs(
    std::span<const PageTextRun* const> own, std::string_view listed, std::string_view text,
    std::string_view font_resource, std::string_view item = "paragraph");

// Makes `font` read each code of `codes` as the private-use character given
// for it, so that text holding those characters is measured and written
// with the codes. A font read only from its program is left as it is (its
// codes' text is written out with it).
void read_stand_ins(fonts::PdfFont& font, std::span<const std::pair<std::uint32_t, std::string>> codes);

}  // namespace vexa::edit::text
