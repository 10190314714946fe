#include "engine/render_command.hpp"

#include "annot/appearance/missing.hpp"
#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/read.hpp"

namespace vexa::engine {

render::SharedFile cli_render_page(render::SharedFile bytes) {
  if (!bytes) return bytes;
  auto model = cos::Document::open(bytes);
  if (!model) return bytes;
  // Comment appearances first, then the field appearances the form lacks
  // (all of them when it asks viewers to redraw its fields), into one copy.
  annot::AppearanceCache comment_cache;
  std::optional<cos::Document> drawn = annot::draw_missing_appearances(*model, comment_cache);
  const cos::Document& base = drawn ? *drawn : *model;
  if (forms::acroform(base)) {
    vexa::forms::appearance::AppearanceCache field_cache;
    if (std::optional<cos::Document> fields = vexa::forms::appearance::draw_missing(base, field_cache)) {
      drawn = std::move(fields);
    }
  }
  if (!drawn) return bytes;
  cos::SaveOptions options;  // no modification date: the copy is for display only
  options.object_streams = true;
  drawn->needs_full_save = false;
  auto written = cos::writer::save_incremental(*drawn, options);
  if (!written) return bytes;
  return cos::ByteBuffer::adopt(std::move(*written));
}

}  // namespace vexa::engine
