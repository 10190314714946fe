// Pictures of a page for an editor that retypes text in place: the page
// rendered from a copy of the document without the text being edited. The
// open document is never changed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::engine {

// What a preview renders: the document's view options, the bytes of the
// changed copy and the 0-based page.
struct PreviewSource {
  render::RenderSource source;
  SharedFile bytes;
  std::uint64_t page = 0;
};

// The page without paragraph `paragraph` (0-based, as the page's paragraph
// list numbers it) and the copies of its text drawn at the same place.
std::expected<PreviewSource, std::string> background_without_paragraph(const OpenDocument& document,
                                                                       std::uint64_t page,
                                                                       std::uint64_t paragraph);

// The page without added item `index` (0-based among the page's added
// items, text and pictures alike), which must be text.
std::expected<PreviewSource, std::string> background_without_added_text(const OpenDocument& document,
                                                                        std::uint64_t page,
                                                                        std::uint64_t index);

// Renders the preview's page at `scale` device pixels per point, on the
// caller's thread.
std::expected<render::PageResult, std::string> render_preview(const PreviewSource& preview, float scale);

}  // namespace vexa::engine
