// The bytes the render command rasterises.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "annot/appearance/missing.hpp"
#include "cos/document.hpp"
#include "forms/appearance/missing.hpp"
#include "render/session.hpp"

namespace vexa::engine {

// A copy of the model with its missing comment appearances drawn, then the
// field appearances its form lacks (all of them when it asks viewers to
// redraw its fields); none when nothing needed drawing. The model is not
// changed; the caches keep what was drawn.
std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache);
// The same with the comments to draw already gathered from the pages
// (annot::appearance_candidates of each page, in page order).
std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      std::span<const cos::ObjectId> comment_candidates,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache);
// The same with the model's form as read_form reads it (none: read here).
std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      std::span<const cos::ObjectId> comment_candidates,
                                                      const vexa::forms::Form* form,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache);

// The document the render command draws: the given bytes with any missing
// comment and field appearances drawn, as an incremental update of them; a
// file that only a full save stores (whose cross-reference chain loops, or
// whose /Encrypt names a stream the object layer read past) as that save
// writes it, so that the renderer reads what the object layer reads. Fails
// only where the object layer refuses the file as encrypted, with that
// refusal's text; whenever nothing was drawn, or anything else went wrong,
// the given bytes come back unchanged. With a page (0-based), nothing is
// drawn unless that page holds an annotation that needs an appearance, so
// that rendering one page of a long document reads that page alone.
// `opened`: the object layer's opening of these very bytes, where the caller
// has one, so that they are not opened again.
std::expected<render::SharedFile, std::string> cli_render_page(
    render::SharedFile bytes, std::optional<std::uint64_t> page = std::nullopt,
    const cos::Document* opened = nullptr);

}  // namespace vexa::engine
