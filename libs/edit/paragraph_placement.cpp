/*
 * Covers two ends of a text rewrite: one function turns down the removal of operations that belong
 * to clipping text, the other puts the finished contents and resources into the page object. They
 * share no state.
 */
#include "edit/paragraph_placement.hpp"

#include <algorithm>
#include <utility>

namespace vexa::edit::text::rewrite {

std::expected<void, Error> check_clipping_text(std::span<const PageTextRun> runs,
                                               const DroppedOperations& removed) {
  if (removed.empty()) return {};
  for (const auto& run : runs) {
    if (!run.clips) continue;
    // One removed operation is enough to refuse the edit; clipping runs it leaves whole do not
    // matter.
    if (std::any_of(run.operations.begin(), run.operations.end(),
                    [&](std::uint64_t op) { return removed.contains(op); })) {
      return std::unexpected(Error::message(
          "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"));
    }
  }
  return {};
}

std::expected<void, Error> update_page_dictionary(cos::Document& document, cos::ObjectId page,
                                                  cos::Object contents, const cos::Dictionary& resources,
                                                  bool resources_changed) {
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (!dict) {
    if (auto* stream = object.as_stream()) dict = &stream->dict;
  }
  if (!dict) return std::unexpected(Error(cos::Error::not_dictionary(page)));
  // dict is reached through object, so both entries are set before object is moved into the
  // document.
  dict->set("Contents", std::move(contents));
  // Without a change the entry is left alone, so a page that refers to or inherits its resources
  // still does.
  if (resources_changed) dict->set("Resources", cos::Object::dictionary(resources));
  if (auto replaced = document.replace_object(page.number, page.generation, std::move(object)); !replaced) {
    return std::unexpected(Error(replaced.error()));
  }
  return {};
}

}  // namespace vexa::edit::text::rewrite
