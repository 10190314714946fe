// Where the web and e-mail addresses of a document's page text are: the
// address of each, with the rectangles it covers on its page, leaving out
// what already lies under a link. The tool that turns addresses into links
// creates them from this list through an ordinary edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "annot/links/links.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine::view {

// A page's running text as characters, each with the glyph it came from.
struct PageCharacters {
  static constexpr std::size_t kNoGlyph = std::numeric_limits<std::size_t>::max();

  std::u32string chars;
  std::vector<std::size_t> glyphs;  // per character; kNoGlyph for an inserted space
};

// The glyph texts in order, one space put before a glyph that starts a new
// line or carries the space-before flag (never at the start or after a
// space); every white-space character becomes U+0020.
PageCharacters page_characters(const render::text::PageText& text);

// The addresses in one page's text with the user-space rectangles they
// cover, one per text line, in the order the finder reports them.
std::vector<WebAddress> addresses_on_page(std::uint64_t page, const render::text::PageText& text,
                                          const render::PageInfo& info);

// Removes the rectangles that overlap one of the links (edges that only
// touch don't overlap), and the addresses left without a rectangle.
void drop_linked(std::vector<WebAddress>& addresses, std::span<const annot::links::LinkInfo> links);

// Every page's addresses, in page order, for the open document `id`; an
// unknown id gives an empty list. Pages are read as text only, through one
// render session over the document's view bytes.
std::vector<WebAddress> find_web_addresses(Session& session, std::uint64_t id);

}  // namespace vexa::engine::view
