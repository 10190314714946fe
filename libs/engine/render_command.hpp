// The bytes the render command rasterises.
#pragma once

#include <cstdint>
#include <optional>

#include "render/session.hpp"

namespace vexa::engine {

// The document the render command draws: the given bytes with any missing
// comment and field appearances drawn, as an incremental update of them.
// Never fails: whenever nothing was drawn, or anything went wrong, the
// given bytes come back unchanged. With a page (0-based), nothing is drawn
// unless that page holds an annotation that needs an appearance, so that
// rendering one page of a long document reads that page alone.
render::SharedFile cli_render_page(render::SharedFile bytes, std::optional<std::uint64_t> page = std::nullopt);

}  // namespace vexa::engine
