#include "engine/view_options.hpp"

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
          return store(source.reading_colours, value);
        }
      },
      option);
  if (changed) document.rebuild_render_pool();
  return changed;
}

}  // namespace vexa::engine::review
