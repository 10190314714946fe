/*
 * Compares the accessibility checks of two open documents, writes that comparison as JSON or as an
 * HTML page, and saves and loads review sidecars. Data flows through one record: compare_checks
 * builds it, and the two record tools write it out as text or through review_html, which works
 * from the JSON alone. Saving and loading share the sidecar's checks and tie decisions to a
 * document by its hash. In the tools that write a file, the comparison or the decisions are
 * settled before the write, so a refusal there leaves the file untouched.
 */
#include "automation/accessibility/review_tools.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "a11y/check.hpp"
#include "automation/accessibility/review_sidecar.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/file_descriptor.hpp"
#include "automation/outputs.hpp"
#include "automation/tool_result.hpp"
#include "engine/forms/fill_sign_dates.hpp"

namespace vexa::automation::accessibility_tools {

using nlohmann::json;
using vexa::a11y::Outcome;
using vexa::a11y::Rule;
using vexa::a11y::RuleResult;

namespace {

constexpr std::string_view kReviewNote =
    "Automated checks cover only part of accessibility. Review remaining findings manually and validate the "
    "final PDF independently.";
constexpr std::string_view kOtherRevision = "review sidecar belongs to a different PDF revision";
constexpr std::string_view kOtherRevisionReplace =
    "review sidecar belongs to a different PDF revision; pass replace: true to replace it";
constexpr std::string_view kSidecarTooLarge = "the review sidecar would exceed 1 MiB (1048576 bytes)";

// The span points into the text without copying it, so the string must outlive the write.
std::span<const std::uint8_t> review_bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Today as the record and the sidecar write it: 2026-03-09.
std::expected<std::string, ToolError> review_date(const engine::Session& session) {
  auto today = engine::forms::today(session);
  if (!today) return std::unexpected(ToolError::failed_owned(std::move(today.error())));
  return fmt::format("{}-{:02}-{:02}", today->year, today->month, today->day);
}

// A document id argument of the comparison: an integer of at least 1.
std::expected<std::uint64_t, ToolError> review_side_id(const json& args, std::string_view name) {
  VEXA_TRY(id, args::require_int(args, name));
  // Tested before the cast: -1 as an unsigned number would become a huge id and be reported as not
  // open instead of as a bad argument.
  if (id < 1) return std::unexpected(ToolError::invalid(fmt::format("{} must be positive", name)));
  return static_cast<std::uint64_t>(id);
}

std::expected<const engine::OpenDocument*, ToolError> review_side_document(const engine::Session& session,
                                                                           std::uint64_t id) {
  const engine::OpenDocument* document = session.find(id);
  if (document == nullptr) {
    return std::unexpected(ToolError::failed_owned(fmt::format("no open document with id {}", id)));
  }
  return document;
}

// Empty means the check couldn't be made, which differs from a check that returned no results.
std::optional<std::vector<RuleResult>> review_check(const engine::OpenDocument& document,
                                                    const vexa::a11y::CheckOptions& options) {
  if (!document.object_model) return std::nullopt;
  return vexa::a11y::check_document(*document.object_model, options);
}

json review_side(const engine::OpenDocument& document, std::span<const RuleResult> results) {
  // The outcome's numeric value is the slot, so a value above 3 would write past the array. The
  // counts are of rules, not findings: a failed rule with five findings adds 1 to "failed".
  std::array<std::uint64_t, 4> counts{};
  for (const RuleResult& result : results) ++counts[static_cast<std::size_t>(result.outcome)];
  const auto count = [&](Outcome outcome) { return counts[static_cast<std::size_t>(outcome)]; };
  return json{{"name", document.display_name},
              {"sha256", document_sha256(document)},
              {"summary",
               {{"failed", count(Outcome::Failed)},
                {"manual", count(Outcome::Manual)},
                {"passed", count(Outcome::Passed)},
                {"skipped", count(Outcome::Skipped)}}}};
}

json rule_side(const RuleResult& result) {
  return json{{"findings", result.findings.size()}, {"status", vexa::a11y::outcome_word(result.outcome)}};
}

// ---- The HTML page ----

ToolError review_record_missing(std::string_view key) {
  return ToolError::failed_owned(fmt::format("review record is missing {}", key));
}

// The record's text at the key, escaped; a record that is no object, or
// whose member is absent or not text, is refused.
std::expected<std::string, ToolError> review_record_text(const json& object, std::string_view key) {
  if (!object.is_object()) return std::unexpected(review_record_missing(key));
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::unexpected(review_record_missing(key));
  return html_escape(found->get_ref<const std::string&>());
}

// The record's non-negative whole number at the key, in decimal; anything
// else is refused.
std::expected<std::string, ToolError> review_record_number(const json& object, std::string_view key) {
  if (!object.is_object()) return std::unexpected(review_record_missing(key));
  const auto found = object.find(key);
  // The sign is tested only for values not stored as unsigned, since an unsigned one above the
  // signed maximum would read as negative. 3 passes; -3, 3.0 and "3" are refused.
  if (found == object.end() || !found->is_number_integer() ||
      (!found->is_number_unsigned() && found->get<std::int64_t>() < 0)) {
    return std::unexpected(review_record_missing(key));
  }
  return fmt::format("{}", found->get<std::uint64_t>());
}

// Answers a reference into the object, or to one shared empty object that lives as long as the
// program, so a chain of lookups through absent members stays valid. The refusal then comes from
// the text or number reader at the end of the chain, which names the missing key.
const json& review_member(const json& object, std::string_view key) {
  static const json kEmpty = json::object();
  if (!object.is_object()) return kEmpty;
  const auto found = object.find(key);
  return found == object.end() ? kEmpty : *found;
}

// The record's value at the key; null when absent.
json review_field(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? json(nullptr) : *found;
}

// A rule's display name when the text is a rule id, else the text; escaped.
std::string review_rule_label(const json& id) {
  // An unknown id is shown as written, so a record with rules that from_id doesn't know still
  // renders. A value that isn't text gives an empty label, not a refusal.
  if (!id.is_string()) return {};
  const std::string& text = id.get_ref<const std::string&>();
  const auto rule = Rule::from_id(text);
  return html_escape(rule ? rule->name() : std::string_view(text));
}

// The cells go in as they are, so callers pass text that is already escaped or fixed. The first
// becomes the row's header for screen readers, and six matches the column count of both tables.
void review_row(std::string& page, std::array<std::string, 6> cells) {
  page += "<tr><th scope=\"row\">" + cells[0] + "</th>";
  for (std::size_t i = 1; i < cells.size(); ++i) page += "<td>" + cells[i] + "</td>";
  page += "</tr>";
}

std::expected<void, ToolError> summary_row(std::string& page, std::string_view version, const json& side) {
  const json& summary = review_member(side, "summary");
  VEXA_TRY(name, review_record_text(side, "name"));
  VEXA_TRY(passed, review_record_number(summary, "passed"));
  VEXA_TRY(failed, review_record_number(summary, "failed"));
  VEXA_TRY(manual, review_record_number(summary, "manual"));
  VEXA_TRY(skipped, review_record_number(summary, "skipped"));
  // The order is that of the table head in review_html: version, document, passed, failed, manual,
  // skipped. A swap would put counts under the wrong heading without an error.
  review_row(page, {std::string(version), std::move(name), std::move(passed), std::move(failed),
                    std::move(manual), std::move(skipped)});
  return {};
}

// One row of the rule comparison.
std::expected<void, ToolError> rule_row(std::string& page, const json& rule) {
  const json& old_side = review_member(rule, "before");
  const json& new_side = review_member(rule, "after");
  // Compares the raw JSON values, before they become escaped text. A field absent on both sides
  // counts as equal here, but the reads below refuse such a record.
  const bool differs = review_field(old_side, "status") != review_field(new_side, "status") ||
                       review_field(old_side, "findings") != review_field(new_side, "findings");
  VEXA_TRY(old_status, review_record_text(old_side, "status"));
  VEXA_TRY(old_findings, review_record_number(old_side, "findings"));
  VEXA_TRY(new_status, review_record_text(new_side, "status"));
  VEXA_TRY(new_findings, review_record_number(new_side, "findings"));
  review_row(page,
             {review_rule_label(review_member(rule, "rule")), std::move(old_status), std::move(old_findings),
              std::move(new_status), std::move(new_findings), differs ? "Changed" : "Unchanged"});
  return {};
}

// ---- Files ----

// Writes the text to the path argument through the output layer (atomic,
// never over an open document's file, a pipe or a device); answers the
// path written.
std::expected<std::string, ToolError> write_review_file(engine::Session& session, std::string_view path,
                                                        const std::string& text) {
  VEXA_TRY(folder, access::open_output_folder(PathPolicy::of(session), path, true));
  if (auto wrote = access::write_output(folder, folder.path, review_bytes_of(text)); !wrote) {
    return std::unexpected(std::move(wrote.error()));
  }
  return outputs::display(folder.path);
}

// The `path` of a review file, checked before the checks run: an existing
// file or link at it is refused unless the call sets `overwrite`.
std::expected<access::NamedOutput, ToolError> review_output(const engine::Session& session, const json& args) {
  VEXA_TRY(path, args::require_str(args, "path"));
  VEXA_TRY(overwrite, args::opt_bool(args, "overwrite"));
  return access::check_named_output(PathPolicy::of(session), path, overwrite.value_or(false));
}

// Writes a checked review file; answers the path written.
std::expected<std::string, ToolError> write_review_output(const engine::Session& session,
                                                          const access::NamedOutput& output,
                                                          const std::string& text) {
  VEXA_TRY(written, access::write_named(PathPolicy::of(session), output, review_bytes_of(text)));
  return outputs::display(written);
}

// The sidecar already at the save's target, checked: the target's entry is
// opened within its folder (beneath the session's fences) without following
// a link, so the file checked is the one the save would replace.
std::expected<json, ToolError> existing_sidecar(const access::OutputFolder& folder) {
  // O_NONBLOCK keeps a pipe at that name from stalling the open, O_NOCTTY keeps a terminal from
  // becoming the process's own, and O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::openat(folder.folder.get(), folder.name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: {}", outputs::display(folder.path), std::strerror(errno))));
  }
  const Fd file(fd);
  VEXA_TRY(bytes, read_review_sidecar(file.get()));
  return review_sidecar_load(bytes);
}

}  // namespace

// Both documents are checked with the same options, and the results are paired by position, not
// looked up by rule. That rests on both lists having the same rules in the same order, so unequal
// lengths are refused before the loop and each pair's rules are compared within it.
JsonAnswer compare_checks(engine::Session& session, const json& args) {
  VEXA_TRY(before_id, review_side_id(args, "before"));
  VEXA_TRY(after_id, review_side_id(args, "after"));
  if (before_id == after_id) {
    return std::unexpected(ToolError::invalid("before and after must be separate open documents"));
  }
  VEXA_TRY(before, review_side_document(session, before_id));
  VEXA_TRY(after, review_side_document(session, after_id));
  VEXA_TRY(all, args::opt_bool(args, "all"));
  vexa::a11y::CheckOptions options = vexa::a11y::default_check_options();
  if (all.value_or(false)) {
    for (std::size_t i = 0; i < Rule::kCount; ++i) options.rules.insert(i);
  }

  const auto before_results = review_check(*before, options);
  if (!before_results)
    return std::unexpected(ToolError::failed("the original document can't be read for checking"));
  const auto after_results = review_check(*after, options);
  if (!after_results)
    return std::unexpected(ToolError::failed("the edited document can't be read for checking"));
  if (before_results->size() != after_results->size()) {
    return std::unexpected(ToolError::failed("the two accessibility checks returned different rule sets"));
  }
  json changed = json::array(), review_required = json::array(), rules = json::array();
  for (std::size_t i = 0; i < before_results->size(); ++i) {
    const RuleResult& old_result = (*before_results)[i];
    const RuleResult& new_result = (*after_results)[i];
    if (old_result.rule != new_result.rule) {
      return std::unexpected(ToolError::failed("the two accessibility checks returned different rule sets"));
    }
    const std::string_view id = new_result.rule.id();
    // Only the outcome and the number of findings are compared: a rule that failed with 3 findings
    // and still fails with 3 others isn't listed, while 3 down to 2 is.
    if (old_result.outcome != new_result.outcome ||
        old_result.findings.size() != new_result.findings.size()) {
      changed.push_back(id);
    }
    // Looks at the edited document alone. A rule that failed before and passes now is in "changed"
    // but not here; one that newly fails is in both.
    if (new_result.outcome == Outcome::Failed || new_result.outcome == Outcome::Manual) {
      review_required.push_back(id);
    }
    rules.push_back(json{{"after", rule_side(new_result)}, {"before", rule_side(old_result)}, {"rule", id}});
  }
  VEXA_TRY(date, review_date(session));
  return json{{"after", review_side(*after, *after_results)},
              {"before", review_side(*before, *before_results)},
              {"changed", std::move(changed)},
              {"date", date},
              {"note", kReviewNote},
              {"review_required", std::move(review_required)},
              {"rules", std::move(rules)},
              {"schema", 1}};
}

// Builds the page by appending fixed markup and values from the record in reading order. Texts
// pass through html_escape, since a document's name can contain markup characters. A refusal
// midway drops the partial page, because the string is local and is answered only when complete.
std::expected<std::string, ToolError> review_html(const json& record) {
  const json& before = review_member(record, "before");
  const json& after = review_member(record, "after");
  std::string page =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Accessibility review</title>"
      "<style>body{font:15px/1.5 system-ui,sans-serif;max-width:1100px;margin:2rem auto;padding:0 1rem;"
      "color:#1d1d1f}table{border-collapse:collapse;width:100%;margin:1rem 0}th,td{border:1px solid #aaa;"
      "padding:.45rem;text-align:left;vertical-align:top}th{background:#f2f2f2}.hash{overflow-wrap:anywhere;"
      "font-family:monospace}</style></head><body><main><h1>Accessibility review</h1><p>Record created: ";
  VEXA_TRY(date, review_record_text(record, "date"));
  page += date;
  page +=
      "</p>\n<h2>Before and after</h2><table><caption>Accessibility checker outcomes</caption><thead><tr>"
      "<th scope=\"col\">Version</th><th scope=\"col\">Document</th><th scope=\"col\">Passed</th>"
      "<th scope=\"col\">Failed</th><th scope=\"col\">Needs manual check</th><th scope=\"col\">Skipped</th>"
      "</tr></thead><tbody>";
  for (const auto& [version, side] : {std::pair{"Before", &before}, std::pair{"After", &after}}) {
    if (auto row = summary_row(page, version, *side); !row) return std::unexpected(std::move(row.error()));
  }
  page += "</tbody></table><p>Before SHA-256: <span class=\"hash\">";
  VEXA_TRY(before_hash, review_record_text(before, "sha256"));
  page += before_hash;
  page += "</span><br>After SHA-256: <span class=\"hash\">";
  VEXA_TRY(after_hash, review_record_text(after, "sha256"));
  page += after_hash;
  page +=
      "</span></p><h2>Rule comparison</h2><table><caption>Before and after checker results</caption><thead>"
      "<tr><th scope=\"col\">Rule</th><th scope=\"col\">Before</th><th scope=\"col\">Before findings</th>"
      "<th scope=\"col\">After</th><th scope=\"col\">After findings</th><th scope=\"col\">Change</th></tr>"
      "</thead><tbody>";
  const json& rules = review_member(record, "rules");
  // A record without a rule list gives a table with no rows, unlike the date, hashes, counts and
  // note, whose absence is refused. The same holds for the list of rules still to review below.
  if (rules.is_array()) {
    for (const json& rule : rules) {
      if (auto row = rule_row(page, rule); !row) return std::unexpected(std::move(row.error()));
    }
  }
  page += "</tbody></table><h2>Still requiring review</h2><ul>";
  const json& required = review_member(record, "review_required");
  if (required.is_array()) {
    for (const json& id : required) page += "<li>" + review_rule_label(id) + "</li>";
  }
  page += "</ul><p>";
  VEXA_TRY(note, review_record_text(record, "note"));
  page += note;
  page += "</p></main></body></html>\n";
  return page;
}

// The comparison runs first, then the path check, then the write, so a failed comparison never
// reaches the file. The record is turned into text before it is moved into the answer.
JsonAnswer accessibility_review_record(engine::Session& session, const json& args) {
  VEXA_TRY(record, compare_checks(session, args));
  VEXA_TRY(output, review_output(session, args));
  VEXA_TRY(written, write_review_output(session, output, automation::json::to_pretty_text(record)));
  return json{{"path", written}, {"record", std::move(record)}};
}

JsonAnswer accessibility_review_html(engine::Session& session, const json& args) {
  VEXA_TRY(record, compare_checks(session, args));
  VEXA_TRY(output, review_output(session, args));
  // The page is complete before the write starts, so a refused record creates no file. The file
  // holds the HTML, while the answer carries the record it was made from.
  VEXA_TRY(page, review_html(record));
  VEXA_TRY(written, write_review_output(session, output, page));
  return json{{"path", written}, {"record", std::move(record)}};
}

// Decisions are checked first, then the file already at the path, and the write comes last, so a
// refusal along the way keeps an earlier sidecar intact.
JsonAnswer accessibility_review_save(engine::Session& session, const json& args) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  const json* given = args::member(args, "decisions");
  if (given == nullptr) return std::unexpected(args::missing("decisions"));
  const std::uint64_t page_count = document->page_count();
  auto decisions = review_decisions(*given, page_count);
  if (!decisions) return std::unexpected(ToolError::invalid(decisions.error()));
  const std::string hash = document_sha256(*document);

  VEXA_TRY(path, args::require_str(args, "path"));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(resolved, access::resolve_path(policy, path, PathAccess::Write, true));
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link at the resolved path counts as
  // present and is then refused rather than taken for a free name.
  if (std::filesystem::symlink_status(resolved, error).type() != std::filesystem::file_type::not_found &&
      !error) {
    // Only a valid sidecar is ever replaced, and one of another revision
    // only when the caller says so.
    VEXA_TRY(folder, access::open_output_folder(policy, path, false));
    VEXA_TRY(existing, existing_sidecar(folder));
    // The key is certain to exist because review_sidecar_load has required it. "replace" is read
    // only on a mismatch: saving again for the same revision overwrites the earlier decisions
    // without it.
    if (existing.at("sha256") != hash) {
      VEXA_TRY(replace, args::opt_bool(args, "replace"));
      if (!replace.value_or(false)) return std::unexpected(ToolError::failed(kOtherRevisionReplace));
    }
  }

  json listed = json::array();
  for (const ReviewDecision& decision : *decisions) listed.push_back(decision.to_json());
  VEXA_TRY(date, review_date(session));
  // The page count stored is the one the decisions were checked against, so review_sidecar_load
  // can repeat the same check from the file alone.
  json review{{"date", date},
              {"decisions", std::move(listed)},
              {"pages", page_count},
              {"schema", kSidecarSchema},
              {"sha256", hash}};
  const std::string text = automation::json::to_pretty_text(review);
  // Measured on the exact text to be written, since a longer file would be refused on loading. 256
  // notes of 4096 bytes fill the 1048576 bytes by themselves, before the rest of the JSON is
  // counted.
  if (text.size() > kMaxSidecarBytes) return std::unexpected(ToolError::invalid(kSidecarTooLarge));
  VEXA_TRY(written, write_review_file(session, path, text));
  return json{{"path", written}, {"review", std::move(review)}};
}

// The file is bounded, parsed and checked before its hash is compared, so a broken sidecar is
// reported as broken rather than as belonging to another revision.
JsonAnswer accessibility_review_load(engine::Session& session, const json& args) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  VEXA_TRY(path, args::require_str(args, "path"));
  VEXA_TRY(input, access::open_input(PathPolicy::of(session), path));
  VEXA_TRY(bytes, read_review_sidecar(input.fd.get()));
  VEXA_TRY(review, review_sidecar_load(bytes));
  // The document's hash is taken from the bytes the session holds now, so an edit since the save
  // that changes those bytes makes the sidecar a mismatch, even with the same file open.
  if (review.at("sha256") != document_sha256(*document)) {
    return std::unexpected(ToolError::failed(kOtherRevision));
  }
  return json{{"path", outputs::display(input.path)}, {"review", std::move(review)}};
}

}  // namespace vexa::automation::accessibility_tools
