#include "engine/render_command.hpp"

namespace vexa::engine {

render::SharedFile cli_render_page(render::SharedFile bytes) {
  // Drawing missing appearances needs the annotation and form appearance
  // generators, which do not exist yet. Until they do, nothing can be drawn,
  // so the answer is always the given bytes, exactly as a document whose
  // appearances are all present gets them; the renderer then shows comments
  // and fields without an appearance stream as it draws them itself.
  return bytes;
}

}  // namespace vexa::engine
