// The edits that remove content for good: redactions, hidden information
// and sanitising.
#include "engine/dispatch_arms.hpp"

#include "engine/redaction/redaction.hpp"

namespace vexa::engine::dispatching {

// Runs the arm that matches the type held by the edit. Each arm hands the context on and returns
// its service's result as it is, with no wrapping of errors here.
FamilyOutcome redaction_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::ApplyRedactions& o) { return apply_redactions(model, o.pages, context); },
          [&](const E::RemoveRedactionMarks&) { return remove_redaction_marks(model, context); },
          [&](const E::RemoveHiddenInformation& o) {
            // Limited to the categories the edit names, whereas sanitize_all takes no selection.
            return remove_hidden_information(model, o.categories, context);
          },
          [&](const E::SanitizeDocument&) { return sanitize_all(model, context); },
      });
}

}  // namespace vexa::engine::dispatching
