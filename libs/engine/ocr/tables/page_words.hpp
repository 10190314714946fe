// The words of a page in pixels of the raster on which its tables are
// found: assembled from the glyphs of the page's own text, or the
// recognised words mapped back from PDF user space.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/ocr/records.hpp"
#include "ocr/records.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine::ocr::tables {

// The words of the page text, in points of the displayed page (the text of
// a rendering at scale 1): a flagged space before a glyph, or a change of
// line, starts a new word; words of white space only are dropped, others
// keep their text as joined. Engine label "text", no confidence.
std::vector<::vexa::ocr::Word> text_words(const render::text::PageText& text);

// The words with every box coordinate multiplied by `scale`.
std::vector<::vexa::ocr::Word> scale_words(std::span<const ::vexa::ocr::Word> words, float scale);

// Recognised words (user space) as boxes in raster pixels at `scale`
// pixels per point of the displayed page; blank words are dropped and,
// without the page's geometry, every box is (0, 0, 0, 0).
std::vector<::vexa::ocr::Word> raster_words(std::span<const PageWord> words,
                                            const std::optional<render::PageInfo>& page, float scale);

}  // namespace vexa::engine::ocr::tables
