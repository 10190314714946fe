/*
 * Turns the result of the print readiness check into one JSON object. print_readiness finds the
 * document, runs the engine's check and hands the result to print_readiness_json, which copies
 * each list into an array and adds the text report. The conversion needs only the result, not the
 * session or the document.
 */
#include "automation/review/print_readiness.hpp"

#include "automation/documents/documents.hpp"

namespace vexa::automation::review_tools {

using nlohmann::json;

namespace {

json readiness_pair_json(double a, double b) { return json::array({a, b}); }
json readiness_size_json(const engine::review::Size2& s) { return readiness_pair_json(s.width, s.height); }
// A missing page is answered as null rather than by dropping the key, so each finding has the same
// members. The test is for presence, not for zero.
json readiness_page_json(const std::optional<std::uint32_t>& page) { return page ? json(*page) : json(nullptr); }

}  // namespace

json print_readiness_json(const engine::review::PrintReadiness& result) {
  json findings = json::array();
  for (const engine::review::ReadinessFinding& f : result.findings) {
    findings.push_back(json{{"id", f.id}, {"message", f.message}, {"page", readiness_page_json(f.page)}, {"severity", f.severity}});
  }
  json pages = json::array();
  for (const engine::review::PageBleed& p : result.pages) {
    // The order is left, bottom, right, top, as in a PDF rectangle. Margins of 3 on all sides but
    // none at the bottom come out as [3, 0, 3, 3].
    pages.push_back(json{{"bleed_margin_mm", json::array({p.left, p.bottom, p.right, p.top})},
                         {"bleed_mm", readiness_size_json(p.bleed)},
                         {"bleed_set", p.bleed_set},
                         {"crop_mm", readiness_size_json(p.crop)},
                         {"media_mm", readiness_size_json(p.media)},
                         {"page", p.page},
                         {"trim_mm", readiness_size_json(p.trim)},
                         {"trim_set", p.trim_set}});
  }
  json images = json::array();
  for (const engine::review::ImageResolution& image : result.images) {
    images.push_back(json{{"name", image.name},
                          {"page", image.page},
                          {"pixels", json::array({image.pixel_width, image.pixel_height})},
                          {"ppi", image.ppi},
                          {"size_mm", readiness_size_json(image.size_mm)}});
  }
  json issues = json::array();
  // These page numbers are raised by one, so 0 is answered as 1, while those of findings, pages
  // and images go out as the result holds them. readiness_page_json adds nothing and so does not
  // fit here.
  for (const preflight::PdfaFinding& issue : result.pdfa_issues) {
    issues.push_back(json{{"clause", issue.clause},
                          {"message", issue.message},
                          {"page", issue.page ? json(*issue.page + 1) : json(nullptr)}});
  }
  // The text is made from the same result as the lists, so both describe one run of the check.
  return json{{"findings", std::move(findings)},
              {"fonts_not_embedded", result.fonts_not_embedded},
              {"images", std::move(images)},
              {"output_intents", result.output_intents},
              {"pages", std::move(pages)},
              {"pdfa_issues", std::move(issues)},
              {"resolution_unknown", result.resolution_unknown},
              {"text", engine::review::print_readiness_text(result)}};
}

JsonAnswer print_readiness(engine::Session& session, const json& args) {
  // When the document cannot be resolved, the error is returned here and the check does not run.
  VEXA_TRY(document, automation::documents::resolve_doc(session, args));
  return print_readiness_json(engine::review::print_readiness(*document));
}

}  // namespace vexa::automation::review_tools
