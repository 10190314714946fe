/*
 * Turns a call's arguments into checker options, runs the accessibility checker and answers with
 * JSON, optionally writing an HTML report too. check_options builds the rule set step by step, and
 * a11y_check_results runs the check and returns the results with the document they belong to. The
 * plain check and the untagged search need only the results, while the report also uses the
 * document's display name. A bad argument or unreadable document ends a call before any file is
 * written.
 */
#include "automation/accessibility/check_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/accessibility/a11y_json.hpp"
#include "a11y/report.hpp"
#include "automation/arguments.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/documents/documents.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/forms/fill_sign_dates.hpp"

namespace vexa::automation::accessibility_tools {

using nlohmann::json;

namespace {

// The category words a caller may use. They are compared with the rules' own category() text, so
// the spelling must match exactly for a category to select anything.
constexpr std::array<std::string_view, 7> kA11yCheckCategories = {
    "document", "page_content", "forms", "alternate_text", "tables", "lists", "headings"};

// The results of the check the options ask for on the document `doc` names.
std::expected<std::pair<engine::OpenDocument*, std::vector<vexa::a11y::RuleResult>>, ToolError> a11y_check_results(
    engine::Session& session, const json& args, const vexa::a11y::CheckOptions& options) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  std::optional<std::vector<vexa::a11y::RuleResult>> results;
  if (document->object_model) results = vexa::a11y::check_document(*document->object_model, options);
  if (!results) return std::unexpected(ToolError::failed("the document can't be read for checking"));
  // The document pointer is returned beside the results for callers that need more than the
  // findings; it does not own the document.
  return std::pair{document, std::move(*results)};
}

}  // namespace

std::expected<vexa::a11y::CheckOptions, ToolError> check_options(engine::Session& session, const json& args) {
  using vexa::a11y::Rule;
  // The order of the steps below matters, because each works on the set left by the one before.
  // `rules` after `all` discards the full selection, and `categories` last can only remove rules.
  vexa::a11y::CheckOptions options = vexa::a11y::default_check_options();
  // `all` set to false does the same as leaving it out: the default rules stay. A value that is
  // not a boolean is refused rather than converted.
  if (const json* all = args::member(args, "all")) {
    if (!all->is_boolean()) return std::unexpected(ToolError::invalid("all must be true or false"));
    if (all->get<bool>()) {
      for (std::size_t i = 0; i < Rule::kCount; ++i) options.rules.insert(i);
    }
  }
  if (args::member(args, "rules")) {
    VEXA_TRY(ids, args::require_str_list(args, "rules"));
    // Collected separately so the defaults are replaced, not extended. Being a set, it folds
    // repeated ids into one, and an empty list leaves no rules selected.
    std::set<std::size_t> rules;
    for (std::string_view id : ids) {
      const std::optional<Rule> rule = Rule::from_id(id);
      if (!rule) return std::unexpected(ToolError::invalid(fmt::format("unknown rule {}", quoted(id))));
      rules.insert(rule->index());
    }
    options.rules = std::move(rules);
  }
  if (args::member(args, "categories")) {
    VEXA_TRY(words, args::require_str_list(args, "categories"));
    // All words are checked before anything is removed, so a misspelled category gives an error
    // instead of quietly shrinking the check.
    for (std::string_view word : words) {
      if (std::find(kA11yCheckCategories.begin(), kA11yCheckCategories.end(), word) == kA11yCheckCategories.end()) {
        return std::unexpected(ToolError::invalid(fmt::format("unknown category {}", quoted(word))));
      }
    }
    // Keeps a rule if its category is among the words. Nothing is added back: if `rules` named
    // only table rules and `categories` is ["forms"], the set ends up empty.
    std::erase_if(options.rules, [&](std::size_t index) {
      return std::find(words.begin(), words.end(), Rule::at(index).category()) == words.end();
    });
  }
  // The raw list only tells whether the argument was given; the indexes stored in the options come
  // from pages_arg, which also takes the session.
  VEXA_TRY(pages, args::opt_int_list(args, "pages"));
  if (pages) {
    VEXA_TRY(indexes, pages::pages_arg(session, args));
    options.pages = std::move(indexes);
  }
  return options;
}

JsonAnswer checked_document(engine::Session& session, const json& args,
                            const vexa::a11y::CheckOptions& options) {
  VEXA_TRY(checked, a11y_check_results(session, args, options));
  // Only the results are needed here; the document pointer in the first half of the pair is
  // ignored.
  return check_results_json(checked.second);
}

JsonAnswer accessibility_check(engine::Session& session, const json& args) {
  VEXA_TRY(options, check_options(session, args));
  return checked_document(session, args, options);
}

JsonAnswer accessibility_report(engine::Session& session, const json& args) {
  // Builds the same options as accessibility_check, so the report and the plain check cover the
  // same rules for equal arguments.
  VEXA_TRY(options, check_options(session, args));
  VEXA_TRY(checked, a11y_check_results(session, args, options));
  VEXA_TRY(path, args::require_str(args, "path"));
  VEXA_TRY(overwrite, args::opt_bool(args, "overwrite"));
  // Written as every tool writes a file: never over an existing file unless
  // asked, an open document or this call's input, never into a pipe or a
  // device, never through a link.
  const PathPolicy policy = PathPolicy::of(session);
  // A refused path ends the call before the report is built. A missing `overwrite` counts as
  // false, so replacing a file has to be asked for.
  VEXA_TRY(output, access::check_named_output(policy, path, overwrite.value_or(false)));
  const auto today = engine::forms::today(session);
  if (!today) return std::unexpected(ToolError::failed(today.error()));
  // Pads month and day to two digits: year 2024, month 3, day 5 becomes 2024-03-05.
  const std::string date = fmt::format("{}-{:02}-{:02}", today->year, today->month, today->day);
  const std::string html =
      vexa::a11y::write_report_html(checked.second, checked.first->display_name, date, "en",
                                    [](std::string_view text) { return std::string(text); });
  // A view into the html string, not a copy, so html must stay alive and unchanged until
  // write_named returns.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(html.data());
  VEXA_TRY(written, access::write_named(policy, output, {bytes, html.size()}));
  json answer = check_results_json(checked.second);
  // Uses the path reported by the write, not the argument, so the caller sees where the file went.
  answer["path"] = outputs::display(written);
  return answer;
}

JsonAnswer accessibility_find_untagged(engine::Session& session, const json& args) {
  vexa::a11y::CheckOptions options;
  VEXA_TRY(pages, args::opt_int_list(args, "pages"));
  if (pages) {
    VEXA_TRY(indexes, pages::pages_arg(session, args));
    options.pages = std::move(indexes);
  }
  using vexa::a11y::Rule;
  // Assignment replaces the whole rule set, so only these three rules are selected.
  options.rules = {Rule(Rule::TaggedContent).index(), Rule(Rule::TaggedAnnotations).index(),
                   Rule(Rule::TaggedFormFields).index()};
  return checked_document(session, args, options);
}

}  // namespace vexa::automation::accessibility_tools
