/*
 * Measures a draft by looking the paragraph up in the object model, laying the text out on what
 * was picked and copying the resulting boxes into the engine's own struct. A failing step returns
 * its error text at once, so a caller gets a complete result or none.
 */
#include "engine/edits/paragraph_draft.hpp"

#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/page_lists.hpp"

namespace vexa::engine {

std::expected<DraftMeasurement, std::string> measure_paragraph_draft(const OpenDocument& document,
                                                                     std::uint64_t page,
                                                                     std::uint64_t paragraph,
                                                                     std::string_view text,
                                                                     const edit::TextEditRequest& options) {
  if (!document.object_model) return std::unexpected(std::string("the document can't be read"));
  auto picked = edit::paragraph_at(*document.object_model, page, paragraph);
  if (!picked) return std::unexpected(picked.error().fmt());
  auto layout = edit::measure_paragraph_draft(*picked, text, options);
  if (!layout) return std::unexpected(layout.error().fmt());
  DraftMeasurement out;
  // An unset flag is still a success: the source box and the fonts are filled in either way.
  out.measured = layout->measured;
  out.source_rect = layout->source_rect;
  out.draft_rect = layout->draft_rect;
  out.overflow = layout->overflow;
  // Read last, so an unreadable font list discards a layout that had succeeded.
  auto fonts = list_page_fonts(document, page);
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  out.fonts = std::move(*fonts);
  return out;
}

}  // namespace vexa::engine
