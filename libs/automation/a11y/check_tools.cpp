/*
 * Runs the accessibility checker on an open document and turns its results into a JSON answer. The
 * untagged-content tool only builds the options, a page selection and three rules, and hands them
 * to the shared runner, which resolves the document, checks its object model and formats the
 * outcome.
 */
#include "automation/a11y/check_tools.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "automation/a11y/a11y_json.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/pages/page_args.hpp"

namespace vexa::automation::a11y {

using nlohmann::json;

JsonAnswer checked_document(engine::Session& session, const json& args,
                            const vexa::a11y::CheckOptions& options) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  std::optional<std::vector<vexa::a11y::RuleResult>> results;
  // The optional stays empty both when there is no object model and when the checker gives no
  // results, so one test below covers both.
  if (document->object_model) results = vexa::a11y::check_document(*document->object_model, options);
  if (!results) return std::unexpected(ToolError::failed("the document can't be read for checking"));
  return check_results_json(*results);
}

JsonAnswer accessibility_find_untagged(engine::Session& session, const json& args) {
  vexa::a11y::CheckOptions options;
  VEXA_TRY(pages, args::opt_int_list(args, "pages"));
  // Without the argument options.pages keeps its default, so the check is not narrowed to chosen
  // pages.
  if (pages) {
    VEXA_TRY(indexes, pages::pages_arg(session, args));
    options.pages = std::move(indexes);
  }
  using vexa::a11y::Rule;
  options.rules = {Rule(Rule::TaggedContent).index(), Rule(Rule::TaggedAnnotations).index(),
                   Rule(Rule::TaggedFormFields).index()};
  return checked_document(session, args, options);
}

}  // namespace vexa::automation::a11y
