// The session's edits that apply and remove redaction marks.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/redaction/redaction.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "redact/apply.hpp"
#include "redact/marks.hpp"

namespace vexa::engine {

std::expected<void, Error> apply_redactions(cos::Document& model, const std::optional<PageList>& pages,
                                            EditContext& context) {
  std::optional<std::vector<std::size_t>> selection;
  if (pages) selection.emplace(pages->begin(), pages->end());
  // The marks as they stand before the apply: the check afterwards looks
  // under each of them.
  std::vector<redact::RedactionMark> marks = redact::read_marks(model).marks;
  if (selection)
    std::erase_if(marks, [&](const redact::RedactionMark& m) {
      return std::ranges::find(*selection, m.page) == selection->end();
    });

  std::optional<std::span<const std::size_t>> span;
  if (selection) span = std::span<const std::size_t>(*selection);
  auto applied = redact::apply_marks(model, span);
  if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Redact, applied.error().fmt()));
  // Added to, not replaced: a batch may apply marks more than once, and the
  // check afterwards must know every overlay drawn.
  context.redaction_overlay_ids.insert(context.redaction_overlay_ids.end(), applied->overlays.begin(),
                                       applied->overlays.end());
  context.applied_marks.insert(context.applied_marks.end(), std::make_move_iterator(marks.begin()),
                               std::make_move_iterator(marks.end()));
  context.blanked_picture_pages.insert(context.blanked_picture_pages.end(),
                                       applied->blanked_picture_pages.begin(),
                                       applied->blanked_picture_pages.end());
  context.removed_picture_pages.insert(context.removed_picture_pages.end(),
                                       applied->removed_picture_pages.begin(),
                                       applied->removed_picture_pages.end());
  for (const std::string& notice : applied->notices)
    context.warnings.push_back(fmt::format("{}{}", forms::msg::kRemovedPrefix, notice));
  return {};
}

std::expected<void, Error> remove_redaction_marks(cos::Document& model, EditContext&) {
  auto removed = redact::remove_marks(model, std::nullopt);
  if (!removed) return std::unexpected(Error::wrapped(Error::Kind::Redact, removed.error().fmt()));
  // The marks must not survive in an earlier revision of the file.
  model.needs_full_save = true;
  model.fresh_id = true;
  return {};
}

}  // namespace vexa::engine
