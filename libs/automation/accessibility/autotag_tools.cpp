/*
 * Proposes tags for one page, or applies automatic tagging to a document and reports what is left
 * to do. The preview only asks the review engine and formats its candidates. The two applying
 * tools pass an edit operation to apply_tag_edit and then read the document it hands back, so
 * their answers describe the state after the edit. One reports the first page of the tag listing
 * plus unplaced texts, the other the outcome of the form-field rule. Each answer carries a fixed
 * note about what still needs a manual look.
 */
#include "automation/accessibility/autotag_tools.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "a11y/check.hpp"
#include "automation/accessibility/a11y_json.hpp"
#include "automation/accessibility/tag_tools.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "engine/review/autotag_preview.hpp"

namespace vexa::automation::accessibility_tools {

using engine::EditOp;
using nlohmann::json;

namespace {

// Adjacent literals join into one string, so the space at the end of each piece is needed to keep
// words apart.
constexpr std::string_view kPreviewNote =
    "Text roles are proposals only. Review images, tables, lists, annotations and existing tags before "
    "applying "
    "structure.";
constexpr std::string_view kAutotagNote =
    "Text objects were tagged as paragraphs. Review heading roles, reading order and remaining accessibility "
    "findings manually.";
constexpr std::string_view kFormFieldsNote =
    "Only form widgets were tagged. Review text, figures, links, reading order, and other document content "
    "separately.";

// The box stays in user space, as its key says, unlike the rect of figures_json, which is
// converted to display coordinates.
json candidate_object(const engine::review::TagCandidate& candidate) {
  return json{{"bbox_user_space",
               automation::json::rect_f64({candidate.x0, candidate.y0, candidate.x1, candidate.y1})},
              {"bold", candidate.bold},
              {"font_size", automation::json::number_f64(candidate.font_size)},
              {"needs_review", true},
              {"reason", candidate.reason},
              {"text", candidate.text},
              {"text_truncated", candidate.text_truncated},
              {"type", candidate.role}};
}

// The texts the step's automatic tagging could not place, as it found them.
json unplaced_texts(const engine::OpenDocument& document) {
  // Starts as an array so that a document with nothing unplaced answers [] and not null.
  json out = json::array();
  for (const engine::EditFinding& finding : document.edit_findings) {
    // The findings list can hold other kinds as well; those are skipped, so the result may be
    // shorter than edit_findings.
    if (finding.kind != engine::EditFinding::Kind::UnplacedText) continue;
    out.push_back(json{{"page", finding.page + 1}, {"text", finding.text}});
  }
  return out;
}

}  // namespace

JsonAnswer accessibility_autotag_preview(engine::Session& session, const json& args) {
  // The page comes back 0-based and is used that way for the review; only the answer adds 1.
  VEXA_TRY(page, pages::page_arg(session, args));
  VEXA_TRY(document, documents::resolve_doc(session, args));
  auto preview = engine::review::accessibility_review(*document, page);
  // The error is moved out of the preview, which is not used again on this path.
  if (!preview) return std::unexpected(ToolError::failed_owned(std::move(preview.error())));
  json candidates = json::array();
  for (const engine::review::TagCandidate& candidate : preview->candidates) {
    candidates.push_back(candidate_object(candidate));
  }
  return json{{"candidates", std::move(candidates)},
              {"existing_structure", preview->existing_structure},
              {"note", kPreviewNote},
              {"page", page + 1},
              {"unclassified_images", preview->unclassified_images},
              {"unclassified_text_blocks", preview->unclassified_text_blocks}};
}

JsonAnswer accessibility_autotag_apply(engine::Session& session, const json& args) {
  VEXA_TRY(document, apply_tag_edit(session, args, EditOp::AutoTag{}));
  // Read after the edit, so the count and tags include what this step created. The count and the
  // tags are moved out of the listing, which is only a temporary here.
  json listing = first_tag_page(*document);
  return json{{"count", std::move(listing["count"])},
              {"note", kAutotagNote},
              {"tags", std::move(listing["tags"])},
              {"unplaced", unplaced_texts(*document)}};
}

JsonAnswer accessibility_autotag_form_fields(engine::Session& session, const json& args) {
  VEXA_TRY(document, apply_tag_edit(session, args, EditOp::TagFormFields{}));
  using vexa::a11y::Rule;
  vexa::a11y::CheckOptions options;
  // Restricts the check to one rule, so the answer says nothing about other accessibility
  // problems.
  options.rules = {Rule(Rule::TaggedFormFields).index()};
  std::optional<std::vector<vexa::a11y::RuleResult>> results;
  // Checks the document handed back by the edit, so remaining_findings counts the widgets still
  // reported after tagging. If an error is returned from here on, the edit above has already been
  // made and is not undone by this function.
  if (document->object_model) results = vexa::a11y::check_document(*document->object_model, options);
  if (!results) return std::unexpected(ToolError::failed("the document can't be read"));
  const auto result = std::ranges::find_if(
      *results, [](const vexa::a11y::RuleResult& r) { return r.rule == Rule(Rule::TaggedFormFields); });
  // Must precede the dereference below, since the end iterator points to no result.
  if (result == results->end())
    return std::unexpected(ToolError::failed("the form field check is unavailable"));
  return json{{"note", kFormFieldsNote},
              {"remaining_findings", result->findings.size()},
              {"status", vexa::a11y::outcome_word(result->outcome)}};
}

}  // namespace vexa::automation::accessibility_tools
