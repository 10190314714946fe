#include "automation/forms/detect_tools.hpp"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/forms/form_detect.hpp"
#include "forms/detect/plan.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;

namespace {

// A coordinate to hundredths of a point, halves away from zero; null when
// it is not finite.
json hundredths(double value) { return automation::json::number_f64(std::round(value * 100) / 100); }

json field_json(const engine::forms::FieldCandidate& field) {
  json out = json::object();
  if (field.kind == vexa::forms::detect::kCombCandidate) out["comb"] = field.cells;
  out["kind"] = field.kind == vexa::forms::detect::kCheckBoxCandidate ? "checkbox" : "text";
  out["name"] = field.name;
  out["page"] = field.page + 1;
  out["rect"] = json::array();
  for (double v : field.rect) out["rect"].push_back(hundredths(v));
  return out;
}

}  // namespace

JsonAnswer form_detect_fields(engine::Session& session, const nlohmann::json& args) {
  const auto listed = args::opt_int_list(args, "pages");
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::uint64_t> pages;
  if (*listed) {
    auto indexes = automation::pages::pages_arg(session, args);
    if (!indexes) return std::unexpected(indexes.error());
    pages = std::move(*indexes);
  }
  const auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());

  // The pages are searched once: what is listed is what is added.
  std::vector<engine::forms::FieldCandidate> found =
      engine::forms::find_field_candidates(session, *id, pages);
  json fields = json::array();
  for (const engine::forms::FieldCandidate& field : found) fields.push_back(field_json(field));
  // `add` is read after the detection, as its refusal is reported then.
  const auto add = args::opt_bool(args, "add");
  if (!add) return std::unexpected(add.error());
  if (add->value_or(true) && !found.empty()) {
    if (auto added = engine::forms::add_detected_fields(session, *id, std::move(found)); !added) {
      return std::unexpected(ToolError::failed_owned(added.error().fmt()));
    }
  }
  return json{{"fields", std::move(fields)}};
}

}  // namespace vexa::automation::form_tools
