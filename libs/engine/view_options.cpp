/*
 * Writes viewing options and layer visibility into the document's render source and marks the
 * render pool stale; the next request for a pool builds one from a copy of that source.
 */
#include "engine/view_options.hpp"

#include <memory>

namespace vexa::engine::review {

namespace {

// Stores `value` in `slot`; answers whether it differed.
template <class T>
bool store(T& slot, const T& value) {
  if (slot == value) return false;
  slot = value;
  return true;
}

}  // namespace

bool set_view_option(OpenDocument& document, const ViewOption& option) {
  render::RenderSource& source = document.render_source;
  const bool changed = std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, HideText>) {
          return store(source.hide_text, value.hidden);
        } else if constexpr (std::is_same_v<T, HideImages>) {
          return store(source.hide_images, value.hidden);
        } else if constexpr (std::is_same_v<T, HideComments>) {
          return store(source.hide_comments, value.hidden);
        } else {
          // Only ReadingColours reaches this branch, and it is stored whole; another type added to
          // ViewOption would land here too.
          return store(source.reading_colours, value);
        }
      },
      option);
  if (changed) {
    document.rebuild_render_pool();
    ++document.view_generation;
  }
  return changed;
}

void layer_visibility(OpenDocument& document) {
  // The render source lists the layers whose state differs from the one
  // the document itself declares.
  auto states = std::make_shared<render::LayerVisibility>();
  // A stale report is rebuilt by this call with the visibility in the old render_source.layers, so
  // flags must have been set on a report that is still current.
  for (const auto& entry : document.report_mut().layers) {
    // A layer with initial true that is hidden and then shown again drops out of the list.
    if (entry.visible != entry.initial) {
      states->push_back(render::LayerState{entry.id.number, entry.id.generation, entry.visible});
    }
  }
  document.render_source.layers = std::move(states);
  document.rebuild_render_pool();
}

}  // namespace vexa::engine::review
