// The fonts of a page whose embedded programs a text edit can take over, and
// the approved replacements the system carries for them, for the tool that
// shows which fonts new text on the page may use.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"

namespace vexa::edit {

// Most entries of a page's font dictionary looked at by one listing; those
// beyond are ignored.
inline constexpr std::size_t kMaxListedFontEntries = 128;
// Most program bytes one listing holds in all, replacements included.
inline constexpr std::uint64_t kMaxListedFontBytes = 33'554'432;
// The resource name prefix of an approved replacement.
inline constexpr std::string_view kApprovedFontPrefix = "SVApproved";

// One listed font.
struct PageFont {
  // The key in the page's font resources (UTF-8, invalid bytes replaced),
  // or "SVApproved{name} {style}" for an approved replacement.
  std::string resource_name;
  // The base font name after its last "+" (the replaced font's label for a
  // replacement).
  std::string label;
  // The font program, ready to be embedded.
  cos::Bytes program;
};

// The fonts of page `page` (0-based) that carry a usable program, in font
// dictionary order, then the approved replacements. A page without fonts
// lists nothing; only a page beyond the last fails. The document is not
// changed.
std::expected<std::vector<PageFont>, Error> list_page_fonts(const cos::Document& document,
                                                            std::uint64_t page);

// Embeds the font program on page `page` (0-based) as a new font resource
// that holds every glyph of its character map, so later text edits on the
// page can set any text the program covers in it; returns the resource
// name. The program must pass the font asset policy and have a family name.
// The page gets its own direct copy of its Resources; resources it shares
// stay as they were.
std::expected<std::string, Error> load_document_font(cos::Document& document, std::uint64_t page,
                                                     std::span<const std::uint8_t> program);

// A base font name without its subset prefix: the part after the last "+".
std::string font_label(std::string_view base_font);

}  // namespace vexa::edit
