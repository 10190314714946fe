// The audit command: looks for faux redactions in one PDF file (text only
// painted over, or under redaction marks never applied), prints them as one
// JSON line and ends with exit code 2 when it finds any (1 when it cannot
// read the file, as every command), so that a script can gate on it and
// tell an unsafe file from a broken one.
// A part of the document that could not be checked ends the command at the
// first such part, before anything is printed: no report is ever shown for
// a file that was not read completely.
#include <fmt/format.h>

#include <cmath>

#include "annot/audit.hpp"
#include "args.hpp"
#include "automation/coordinates.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "open.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"

namespace vexa::cli::commands {
namespace {

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

Outcome audit(Words words, Console& console) {
  if (auto checked = check_options("audit", words, options::audit); !checked) return checked;
  // "--password" is accepted with its value but not used.
  const std::vector<std::string> positional = positional_args(words, options::audit);
  if (positional.empty()) return std::unexpected(Error::message("audit: missing file"));
  // A gate that passed on a file it never read would be worse than none.
  if (auto refused = refuse_extra_positional("audit", positional, 1); !refused) return refused;
  const std::string& file = positional.front();

  auto input = open_input("audit", file);
  if (!input) return std::unexpected(std::move(input.error()));
  cos::Document* document = &input->document;

  auto audited = annot::audit::find_faux_redactions(*document);
  if (!audited) return std::unexpected(input_error("audit", file, audited.error().fmt()));
  const annot::audit::AuditReport& report = *audited;
  if (!report.problems.empty()) {
    return std::unexpected(input_error("audit", file, report.problems.front().fmt()));
  }

  // Rectangles are shown on the displayed page, as every other output
  // shows them; a page the display list lacks keeps user space.
  std::vector<pages::PageEntry> page_list;
  if (!report.findings.empty()) page_list = pages::list(*document);
  Json findings = Json::array();
  for (const annot::audit::AuditFinding& finding : report.findings) {
    const automation::coords::RectF32 user{static_cast<float>(finding.rect[0]), static_cast<float>(finding.rect[1]),
                                           static_cast<float>(finding.rect[2]),
                                           static_cast<float>(finding.rect[3])};
    automation::coords::RectF64 rect{user[0], user[1], user[2], user[3]};
    if (finding.page < page_list.size()) {
      rect = automation::coords::rect_to_display(render::page_info(*document, page_list[finding.page], ""),
                                                 user);
    }
    Json item = Json::object();
    item["covered_text"] = finding.covered_text;
    item["file"] = file;
    item["kind"] = std::string(annot::audit::kind_name(finding.kind));
    item["page"] = finding.page + 1;
    item["rect"] = Json::array(
        {number_or_null(rect[0]), number_or_null(rect[1]), number_or_null(rect[2]), number_or_null(rect[3])});
    findings.push_back(std::move(item));
  }

  Json out = Json::object();
  out["count"] = report.findings.size();
  out["file"] = file;
  out["findings"] = std::move(findings);
  if (auto printed = print_stdout(console, json_text(out, JsonForm::Compact)); !printed) return printed;

  if (!report.findings.empty()) {
    return std::unexpected(
        Error::found(fmt::format("audit: {} faux redaction(s) found", report.findings.size())));
  }
  return {};
}

}  // namespace vexa::cli::commands
