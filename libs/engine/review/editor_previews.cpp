/*
 * Makes an edited copy of an open document's object model, saves that copy to bytes in memory and
 * renders one page of them as a picture. Both background functions edit their copy and hand it to
 * preview_of, and the PreviewSource it gives is the input of render_preview, so building and
 * drawing are separate steps. Failures come back as text, including exceptions thrown on the way.
 */
#include "engine/review/editor_previews.hpp"

#include <cmath>
#include <exception>
#include <utility>
#include <variant>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"

namespace vexa::engine {
namespace {

// Runs `work`, turning an exception that escapes the editing, writing or
// rendering code into its message.
template <class F>
auto guarded(F&& work) -> decltype(work()) {
  // The catch blocks return std::unexpected, so `work` must return a std::expected whose error can
  // be made from a std::string. The callers' lambdas spell out their return type for this.
  try {
    return work();
  } catch (const std::exception& e) {
    // An exception with an empty message gets the same text as one not derived from
    // std::exception, so the caller never shows a blank error.
    const std::string what = e.what();
    return std::unexpected(what.empty() ? std::string("unknown error") : what);
  } catch (...) {
    return std::unexpected(std::string("unknown error"));
  }
}

// The preview of `page` of the changed copy.
std::expected<PreviewSource, std::string> preview_of(const OpenDocument& document, const cos::Document& copy,
                                                     std::uint64_t page) {
  cos::SaveOptions options;
  options.object_streams = true;
  // The result is moved into a shared buffer, so the preview holds finished bytes and can be
  // rendered after the local copy is gone.
  auto bytes = cos::writer::save_incremental(copy, options);
  if (!bytes) return std::unexpected(bytes.error().fmt());
  return PreviewSource{document.render_source, cos::ByteBuffer::adopt(std::move(*bytes)), page};
}

}  // namespace

std::expected<PreviewSource, std::string> background_without_paragraph(const OpenDocument& document,
                                                                       std::uint64_t page,
                                                                       std::uint64_t paragraph) {
  return guarded([&]() -> std::expected<PreviewSource, std::string> {
    if (!document.object_model) return std::unexpected(std::string("the document can't be read"));
    cos::Document copy = *document.object_model;
    if (auto hidden = edit::preview_paragraph(copy, page, paragraph); !hidden) {
      return std::unexpected(hidden.error().fmt());
    }
    return preview_of(document, copy, page);
  });
}

std::expected<PreviewSource, std::string> background_without_added_text(const OpenDocument& document,
                                                                        std::uint64_t page,
                                                                        std::uint64_t index) {
  return guarded([&]() -> std::expected<PreviewSource, std::string> {
    std::optional<edit::AddedItem> item;
    if (document.object_model) {
      std::uint64_t position = 0;
      // `position` counts just this page's items, which is the numbering delete_added_item is
      // given below. With items on pages 0, 2 and 2, page 2 and index 1, the first is skipped, the
      // second is at position 0 and the third matches.
      for (edit::AddedItem& candidate : edit::added_items(*document.object_model)) {
        if (candidate.page != page) continue;
        if (position++ == index) {
          item = std::move(candidate);
          break;
        }
      }
    }
    // An index past the page's last item leaves `item` empty and is refused here too, before a
    // copy is made.
    if (!item || !item->is_text()) return std::unexpected(std::string("the selected added item is not text"));
    if (!document.object_model) return std::unexpected(std::string("the document can't be read"));

    cos::Document copy = *document.object_model;
    if (auto deleted = edit::delete_added_item(copy, page, index); !deleted) {
      return std::unexpected(deleted.error().fmt());
    }
    return preview_of(document, copy, page);
  });
}

std::expected<render::PageResult, std::string> render_preview(const PreviewSource& preview, float scale) {
  if (!std::isfinite(scale) || !(scale > 0)) {
    return std::unexpected(std::string("preview scale must be finite and positive"));
  }
  return guarded([&]() -> std::expected<render::PageResult, std::string> {
    render::RenderSession session(preview.bytes, preview.source);
    render::PageRequest request;
    request.page = preview.page;
    request.scale = scale;
    render::PageResult result = session.render(request);
    // Tested ahead of the raster so that the renderer's own message is passed on. A caller that
    // gets a result can rely on its raster being there.
    if (result.failed()) return std::unexpected(std::move(*result.error));
    if (!result.raster) return std::unexpected(std::string("the page has no raster"));
    return result;
  });
}

}  // namespace vexa::engine
