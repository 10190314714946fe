// The bytes the render command rasterises.
#pragma once

#include "render/session.hpp"

namespace vexa::engine {

// The document the render command draws: the given bytes with any missing
// comment and field appearances drawn, as an incremental update of them.
// Never fails: whenever nothing was drawn, or anything went wrong, the
// given bytes come back unchanged.
render::SharedFile cli_render_page(render::SharedFile bytes);

}  // namespace vexa::engine
