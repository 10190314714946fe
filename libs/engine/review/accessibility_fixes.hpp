// The automatic fixes of the accessibility checker's rules that have one:
// the document language, the document title and the pages' tab order. Each
// fix is an edit operation for the caller to apply as one undoable step;
// nothing here changes the document.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine::review {

// The fix of the rule with that checker index (a11y::Rule), with `value`
// trimmed of white space at both ends:
// - primary-language: the initial view with the value as its language;
//   an empty or absent value fails with "give the document language (for
//   example en-US)".
// - title: "Set document title", setting Title to the value, else the
//   current title when it is not blank, else the document's name without
//   its trailing ".pdf" and ".PDF", and turning on DisplayDocTitle.
// - tab-order: structure order on every page.
// Any other rule fails with "\"{name}\" has no automatic fix". A document
// without an object model gets its operations from empty defaults.
std::expected<EditOp, std::string> set_title_language(const OpenDocument& document, std::size_t rule,
                                                      std::optional<std::string_view> value);

}  // namespace vexa::engine::review
