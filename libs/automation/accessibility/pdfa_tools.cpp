/*
 * Checks an open document against PDF/A, converts it by an edit, or strips its PDF/A or PDF/X
 * claim, and answers in JSON. Verification and conversion both read the level first and end in the
 * same verification function, so a conversion's answer has the shape of a plain check. That
 * function reports the findings of the checked clauses beside what the document declares about
 * itself, without letting the claim influence the verdict. Arguments are validated before an edit
 * is applied, so a refused level or standard leaves the document as it was.
 */
#include "automation/accessibility/pdfa_tools.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"
#include "preflight/identify.hpp"

namespace vexa::automation::documents {

std::expected<preflight::PdfaLevel, ToolError> read_pdfa_level(const nlohmann::json& args) {
  VEXA_TRY(text, args::opt_str(args, "level"));
  if (!text) return preflight::PdfaLevel::A2b;
  const std::optional<preflight::PdfaLevel> level = preflight::parse_level(*text);
  if (!level) {
    return std::unexpected(ToolError::invalid(fmt::format("unknown PDF/A level {} (2b or 3b)", quoted(*text))));
  }
  return *level;
}

}  // namespace vexa::automation::documents

namespace vexa::automation::accessibility_tools {

using nlohmann::json;

namespace {

// A claim of part 2 with conformance "B" becomes "PDF/A-2b"; without a PDF/A claim the member
// stays null. Only A to Z are folded, independent of the locale.
json pdfa_declared_json(const preflight::Identification& declared) {
  json pdfa = nullptr;
  if (declared.pdfa) {
    std::string conformance = declared.pdfa->conformance;
    for (char& c : conformance) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    pdfa = fmt::format("PDF/A-{}{}", declared.pdfa->part, conformance);
  }
  return json{{"output_intents", declared.output_intents},
              {"pdfa", std::move(pdfa)},
              {"pdfua", declared.pdfua ? json(*declared.pdfua) : json(nullptr)}};
}

json pdfa_issue_json(const preflight::PdfaFinding& finding) {
  // A finding counts pages from 0 and the answer from 1, so page 0 is reported as 1; a finding
  // tied to no page answers null.
  return json{{"clause", finding.clause},
              {"fixable", finding.fixable},
              {"message", finding.message},
              {"page", finding.page ? json(*finding.page + 1) : json(nullptr)}};
}

}  // namespace

JsonAnswer pdfa_verification(const engine::OpenDocument& document, preflight::PdfaLevel level) {
  // Without an object model nothing can be checked, and nothing is claimed.
  if (!document.object_model) return std::unexpected(ToolError::failed("the document can't be read for checking"));
  const auto findings = preflight::check_pdfa(*document.object_model, level);
  const auto declared = preflight::identify(*document.object_model);
  // Both results are needed: going on without the findings would give an empty issue list, which
  // reads as nothing wrong.
  if (!findings || !declared) return std::unexpected(ToolError::failed("the document can't be read for checking"));
  json issues = json::array();
  for (const preflight::PdfaFinding& finding : *findings) issues.push_back(pdfa_issue_json(finding));
  const std::vector<std::string_view> checked = preflight::checked_clauses(level);
  const std::vector<std::string_view> unchecked = preflight::unchecked_clauses(level);
  // No issue among the checked clauses says nothing of the others: the
  // answer is then open (null), never a claim of conformance.
  json compliant = false;
  // A single finding keeps the answer false, whatever clauses went unchecked; true needs both
  // lists empty.
  if (findings->empty()) compliant = unchecked.empty() ? json(true) : json(nullptr);
  return json{{"checked_clauses", checked},
              {"compliant", std::move(compliant)},
              {"declared", pdfa_declared_json(*declared)},
              {"issues", std::move(issues)},
              {"level", std::string(preflight::level_name(level))},
              {"unchecked_clauses", unchecked}};
}

JsonAnswer pdfa_verify(engine::Session& session, const json& args) {
  VEXA_TRY(level, automation::documents::read_pdfa_level(args));
  VEXA_TRY(document, automation::documents::resolve_doc(session, args));
  return pdfa_verification(*document, level);
}

JsonAnswer pdfa_convert(engine::Session& session, const json& args) {
  VEXA_TRY(level, automation::documents::read_pdfa_level(args));
  VEXA_TRY(id, automation::documents::resolve_doc_id(session, args));
  // The edit takes only the level's part, while the verification below uses the full level.
  // Nothing here undoes the edit, so it stays applied when a later step fails.
  if (auto applied = session.apply_edit(id, engine::EditOp::SaveAsPdfA{preflight::level_part(level)}); !applied) {
    return std::unexpected(ToolError::failed_owned(applied.error().fmt()));
  }
  // The edit may have replaced the record; look it up again.
  VEXA_TRY(document, automation::documents::resolve_doc(session, args));
  return pdfa_verification(*document, level);
}

JsonAnswer standards_remove_id(engine::Session& session, const json& args) {
  auto standard = args::require_str(args, "standard");
  if (!standard) return std::unexpected(standard.error());
  engine::EditOp::RemoveConformanceClaim op;
  // The match is exact, so "PDFA" is refused, and that happens before an edit is made.
  if (*standard == "pdfa") {
    op.standard = engine::EditOp::Standard::PdfA;
  } else if (*standard == "pdfx") {
    op.standard = engine::EditOp::Standard::PdfX;
  } else {
    return std::unexpected(
        ToolError::invalid(fmt::format("standard must be pdfa or pdfx, not {}", *standard)));
  }
  return documents::apply_edit_tool(session, args, op);
}

}  // namespace vexa::automation::accessibility_tools
