/*
 * Turns each page's glyphs into a plain character string, searches that for addresses, and maps
 * every match back through glyph indexes to rectangles in user space. The characters and their
 * glyph indexes are two parallel lists, and the mapping back depends on their equal length. A
 * document-wide search renders page after page as text and drops rectangles already under a link
 * before adding the page's addresses to the result. Rectangles must be in user space before that
 * step, because they are compared directly with the links' own.
 */
#include "engine/web_addresses.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <ranges>

#include "cos/utf8.hpp"
#include "render/session.hpp"
#include "render/text/queries.hpp"

namespace vexa::engine::view {
namespace {

// Strict overlap: both spans of one rectangle reach inside the other's.
bool overlaps(const Rect& a, const std::array<double, 4>& b) {
  return a[2] > b[0] && b[2] > a[0] && a[3] > b[1] && b[3] > a[1];
}

// The axis-aligned box around a view rectangle mapped to user space.
Rect user_space_box(const render::PageInfo& info, const render::text::ViewRect& rect) {
  const render::text::PageQuad quad = render::text::view_rect_to_page(info, rect);
  // The quad lists its corners as x, y pairs. The box starts as the first corner alone and grows
  // over the others, so a page mapping that swaps or flips the corners still gives left, bottom,
  // right, top in order, as overlaps() needs.
  Rect box{quad[0], quad[1], quad[0], quad[1]};
  for (std::size_t i = 2; i < quad.size(); i += 2) {
    box[0] = std::min(box[0], quad[i]);
    box[1] = std::min(box[1], quad[i + 1]);
    box[2] = std::max(box[2], quad[i]);
    box[3] = std::max(box[3], quad[i + 1]);
  }
  return box;
}

}  // namespace

PageCharacters page_characters(const render::text::PageText& text) {
  PageCharacters out;
  const std::size_t line_count = text.line_ids.size();
  for (std::size_t i = 0; i < text.glyphs.size(); ++i) {
    // Looking at the last character written, rather than the last glyph, avoids a double space
    // when the text itself already ended in white space.
    if (i > 0 && !out.chars.empty() && out.chars.back() != U' ') {
      const bool flagged = i < text.space_before.size() && text.space_before[i] != 0;
      // A missing line id starts a new line only at the glyph where the
      // list ends.
      const bool new_line = i < line_count ? text.line_ids[i] != text.line_ids[i - 1] : i == line_count;
      if (flagged || new_line) {
        out.chars.push_back(U' ');
        out.glyphs.push_back(PageCharacters::kNoGlyph);
      }
    }
    // A glyph may stand for several characters, such as a ligature; each gets the same glyph
    // index, so both lists grow together.
    cos::for_each_code_point(text.glyphs[i].text, [&](char32_t c) {
      out.chars.push_back(annot::links::is_white_space(c) ? U' ' : c);
      out.glyphs.push_back(i);
    });
  }
  return out;
}

std::vector<WebAddress> addresses_on_page(std::uint64_t page, const render::text::PageText& text,
                                          const render::PageInfo& info) {
  const PageCharacters characters = page_characters(text);
  std::vector<WebAddress> found;
  for (annot::links::UrlMatch& match : annot::links::find_urls(characters.chars)) {
    // Match positions count characters, and the same positions in the glyph list give the glyphs
    // behind them.
    const auto first = characters.glyphs.begin() + static_cast<std::ptrdiff_t>(match.start);
    const auto last = characters.glyphs.begin() + static_cast<std::ptrdiff_t>(match.end);
    const auto has_glyph = [](std::size_t glyph) { return glyph != PageCharacters::kNoGlyph; };
    const auto first_glyph = std::find_if(first, last, has_glyph);
    if (first_glyph == last) continue;
    const std::size_t start = *first_glyph;
    // The search from the back cannot come up empty, since a real glyph was just found in the same
    // range.
    const std::size_t end =
        *std::find_if(std::make_reverse_iterator(last), std::make_reverse_iterator(first), has_glyph);
    if (end < start) continue;

    WebAddress address{page, std::move(match.address), {}};
    // `end` is the last glyph itself, so glyphs 4 to 9 are passed as 4 and 10.
    for (const render::text::ViewRect& rect : render::text::line_rects(text, start, end + 1)) {
      address.rects.push_back(user_space_box(info, rect));
    }
    if (!address.rects.empty()) found.push_back(std::move(address));
  }
  return found;
}

void drop_linked(std::vector<WebAddress>& addresses, std::span<const annot::links::LinkInfo> links) {
  for (WebAddress& address : addresses) {
    // Rectangles are judged one by one: an address over two lines with a link on the first keeps
    // its second.
    std::erase_if(address.rects, [&](const Rect& rect) {
      return std::any_of(links.begin(), links.end(), [&](const annot::links::LinkInfo& link) {
        return link.page == address.page && overlaps(rect, link.rect);
      });
    });
  }
  std::erase_if(addresses, [](const WebAddress& address) { return address.rects.empty(); });
}

std::vector<WebAddress> find_web_addresses(Session& session, std::uint64_t id) {
  OpenDocument* document = session.find(id);
  if (!document) return {};
  auto bytes = document->view_bytes();
  if (!bytes || !*bytes) return {};

  // The document's links, read on the first page that has an address and
  // kept while the objects they were read from are unchanged.
  const auto links_of_page = [&](std::uint64_t page) {
    const std::vector<annot::links::LinkInfo>& links = document->links();
    // The list is in page order.
    const auto range = std::ranges::equal_range(links, page, {}, &annot::links::LinkInfo::page);
    // The span points into the document's own list, so it is used at once and not stored.
    return std::span<const annot::links::LinkInfo>(range.begin(), range.end());
  };

  render::RenderSession renderer(*bytes, render::RenderSource{});
  std::vector<WebAddress> result;
  const std::vector<render::PageInfo>& pages = document->pages();
  for (std::uint64_t page = 0; page < pages.size(); ++page) {
    render::PageRequest request;
    request.page = page;
    request.scale = 1.0f;
    request.text_only = true;
    request.with_text = true;
    const render::PageResult rendered = renderer.render(request);
    // A page that fails or has no text is passed over, and the remaining pages are still searched.
    if (rendered.failed() || !rendered.text) continue;
    std::vector<WebAddress> found = addresses_on_page(page, *rendered.text, pages[page]);
    if (found.empty()) continue;
    drop_linked(found, links_of_page(page));
    std::move(found.begin(), found.end(), std::back_inserter(result));
  }
  return result;
}

}  // namespace vexa::engine::view
