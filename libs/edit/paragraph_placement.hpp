// Where and whether rewritten text may be drawn: the checks made before a
// text edit writes anything, and the final update of the page object.
#pragma once

#include <expected>
#include <span>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/content_emitters.hpp"
#include "edit/error.hpp"
#include "edit/page_text_runs.hpp"

namespace vexa::edit::text::rewrite {

// Refuses an edit that removes an operation of a run drawn as a clipping
// path (render mode 4 or above): its glyphs mask the artwork behind them.
std::expected<void, Error> check_clipping_text(std::span<const PageTextRun> runs,
                                               const DroppedOperations& removed);

// Sets `Contents` of the page object (a dictionary, or a stream's
// dictionary) and, when `resources_changed`, its `Resources` to the given
// dictionary written directly; then stores the page object.
std::expected<void, Error> update_page_dictionary(cos::Document& document, cos::ObjectId page,
                                                  cos::Object contents, const cos::Dictionary& resources,
                                                  bool resources_changed);

}  // namespace vexa::edit::text::rewrite
