/*
 * Applies one accessibility fix as a document edit and reports how its rule fares afterwards. The
 * rule id is resolved first, an edit operation is built from the rule and optional value, and the
 * session applies it. The document is then fetched again and checked with that single rule, so the
 * status reflects the edited document.
 */
#include "automation/accessibility/fix_tools.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "engine/review/accessibility_fixes.hpp"

namespace vexa::automation::accessibility_tools {

using nlohmann::json;
using vexa::a11y::Rule;

// Starts from a plain CheckOptions and selects one rule, so the check after a fix does no work for
// the others.
vexa::a11y::CheckOptions single_rule_options(Rule rule) {
  vexa::a11y::CheckOptions options;
  options.rules = {rule.index()};
  return options;
}

JsonAnswer accessibility_fix(engine::Session& session, const json& args) {
  VEXA_TRY(rule_id, args::require_str(args, "rule"));
  const std::optional<Rule> rule = Rule::from_id(rule_id);
  if (!rule) return std::unexpected(ToolError::invalid("unknown rule " + quoted(rule_id)));
  // Keeps the id rather than a document pointer, because the edit below may replace the record a
  // pointer refers to.
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  VEXA_TRY(value, args::opt_str(args, "value"));

  // Only builds the operation; the document changes in apply_edit. A rule or value the builder
  // refuses therefore ends the call with nothing edited.
  auto op = engine::review::set_title_language(*session.find(id), rule->index(), value);
  if (!op) return std::unexpected(ToolError::failed_owned(std::move(op.error())));
  if (auto applied = session.apply_edit(id, std::move(*op)); !applied) {
    return std::unexpected(ToolError::failed_owned(applied.error().fmt()));
  }

  // The edit may have replaced the record; look it up again.
  VEXA_TRY(document, documents::resolve_doc(session, args));
  std::optional<std::vector<vexa::a11y::RuleResult>> results;
  if (document->object_model) {
    results = vexa::a11y::check_document(*document->object_model, single_rule_options(*rule));
  }
  if (!results) return std::unexpected(ToolError::failed("the document can't be read"));
  // The fallback when the results hold no entry for the rule: the answer then says skipped instead
  // of leaving the status empty.
  std::string_view status = vexa::a11y::outcome_word(vexa::a11y::Outcome::Skipped);
  for (const vexa::a11y::RuleResult& result : *results) {
    if (result.rule == *rule) status = vexa::a11y::outcome_word(result.outcome);
  }
  return json{{"rule", rule_id}, {"status", status}};
}

}  // namespace vexa::automation::accessibility_tools
