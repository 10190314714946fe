// Redacting one page: its content (and the forms it draws) rewritten under
// the marks, its resources pruned, its /Thumb dropped and its tags cleaned;
// then the annotations and form fields under the marks.
#pragma once

#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "redact/budgets.hpp"
#include "redact/error.hpp"
#include "redact/overlay.hpp"

namespace vexa::redact {

// The appearance streams one annotation may list.
inline constexpr std::size_t kAppearanceRefs = 16'384;

Result<void> redact_page_content(cos::Document& document, const PageGroup& group, ApplyState& state,
                                 cos::DecodeBudget& image_budget);
Result<void> redact_page_annotations(cos::Document& document, const PageGroup& group, ApplyState& state);
// Repeats until no annotation refers to a removed one.
Result<void> remove_orphaned_annotations(cos::Document& document, ApplyState& state);
// Reads the form once and deletes the fields of every covered widget.
Result<void> delete_covered_fields(cos::Document& document, ApplyState& state);
// The appearance streams of an annotation; none when there are more than
// kAppearanceRefs.
std::optional<std::vector<cos::ObjectId>> appearance_refs(const cos::Document& document,
                                                          const cos::Dictionary& annotation);

}  // namespace vexa::redact
