/*
 * Compares two open documents and answers with JSON, a written report or comments. Each handler
 * starts with read_doc_pair, so a bad id ends the call before any comparison. The pair holds the
 * newer id first, but the engine calls take the older one first, so the two names must not be
 * swapped when passed on. doc_compare bounds its answer through list_changes and the limits on
 * sides and regions, and raises the engine's zero-based page numbers by one.
 */
#include "automation/review/compare_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "cos/utf8.hpp"
#include "engine/review/comparison.hpp"

namespace vexa::automation::documents {

using nlohmann::json;

// `doc` is resolved before `other` is read, so when both are wrong the error speaks of `doc`.
std::expected<std::pair<std::uint64_t, std::uint64_t>, ToolError> read_doc_pair(const engine::Session& session,
                                                                                const json& args) {
  VEXA_TRY(newer, automation::documents::resolve_doc_id(session, args));
  VEXA_TRY(other, args::require_int(args, "other"));
  // The sign is tested before the cast, since -1 would otherwise be looked up as
  // 18446744073709551615.
  if (other < 0 || !session.find(static_cast<std::uint64_t>(other))) {
    return std::unexpected(ToolError::invalid(fmt::format("no open document {}", other)));
  }
  return std::pair{newer, static_cast<std::uint64_t>(other)};
}

}  // namespace vexa::automation::documents

namespace vexa::automation::review_tools {

using nlohmann::json;

namespace {

// 12.346 becomes 1234.6, then 1235, then 12.35. Finiteness is tested on the result because a huge
// value can overflow when multiplied by 100; such a value, or an undefined one, is answered as
// null.
json hundredths(double value) {
  const double rounded = std::round(value * 100) / 100;
  if (!std::isfinite(rounded)) return nullptr;
  return rounded;
}

json rounded_rect_json(double x0, double y0, double x1, double y1) {
  return json::array({hundredths(x0), hundredths(y0), hundredths(x1), hundredths(y1)});
}

std::string lower_label(compare::ChangeKind kind) {
  std::string label(compare::kind_label(kind));
  // The cast to unsigned char is needed because tolower is undefined for negative char values
  // other than EOF.
  for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return label;
}

// Boxes and text are bounded separately, and `cut` appears when either lost something. The full
// side stays untouched in the comparison.
json change_side_json(const compare::Side& side) {
  json rects = json::array();
  const std::size_t shown_rects = std::min(side.rects.size(), kMaxSideRects);
  for (std::size_t i = 0; i < shown_rects; ++i) {
    const compare::Box& r = side.rects[i];
    rects.push_back(rounded_rect_json(r.x0, r.y0, r.x1, r.y1));
  }
  // This is a length in bytes. A cut inside a character would leave invalid UTF-8, on which the
  // dump() in list_changes throws.
  const std::size_t shown_text = cos::utf8_cut(side.text, kMaxSideTextBytes);
  json out{{"page", side.first_page + 1}, {"rects", std::move(rects)}, {"text", side.text.substr(0, shown_text)}};
  if (shown_rects < side.rects.size() || shown_text < side.text.size()) out["cut"] = true;
  return out;
}

json change_json(const compare::Change& change) {
  return json{{"kind", lower_label(change.kind)},
              {"new", change_side_json(change.new_side)},
              {"old", change_side_json(change.old_side)}};
}

}  // namespace

// A start at or past the end gives an empty list and no `next`. The limit must be at least 1: with
// 0 nothing is listed and `next` equals start, so a caller following it would not move on.
// doc_compare refuses such a limit.
ListedChanges list_changes(const std::vector<compare::Change>& changes, std::uint64_t start, std::uint64_t limit) {
  ListedChanges listed;
  std::size_t bytes = 0;
  for (std::uint64_t i = start; i < changes.size(); ++i) {
    // Reached only while a change is still left, so a list that ends exactly at the limit has no
    // `next`. With five changes, start 0 and limit 2, changes 0 and 1 are listed and `next` is 2.
    if (listed.list.size() == limit) {
      listed.next = i;
      break;
    }
    json entry = change_json(changes[i]);
    // The extra byte stands for the comma between entries.
    const std::size_t size = entry.dump().size() + 1;
    // The first entry is taken whatever its size, so that each call gets further. After that, with
    // 4,194,000 bytes used, an entry counted as 400 would pass the budget of 4,194,304 and is left
    // for the next call.
    if (!listed.list.empty() && bytes + size > kChangeAnswerBudget) {
      listed.next = i;
      break;
    }
    bytes += size;
    listed.list.push_back(std::move(entry));
  }
  return listed;
}

namespace {

json compared_page_numbers(const std::vector<std::uint64_t>& pages) {
  json list = json::array();
  for (const std::uint64_t page : pages) list.push_back(page + 1);
  return list;
}

ToolError comparison_failure(const engine::Error& error) { return ToolError::failed_owned(error.fmt()); }

}  // namespace

JsonAnswer doc_compare(engine::Session& session, const json& args) {
  VEXA_TRY(pair, documents::read_doc_pair(session, args));
  const auto [newer, older] = pair;
  std::int64_t limit = kDefaultChangeLimit;
  // An explicit null counts as not given, for `limit` and for `visual` alike.
  if (const json* given = args::member(args, "limit"); given && !given->is_null()) {
    // The JSON type decides, not the value: 5 is accepted, while 5.0 is stored as a float and
    // refused.
    const std::optional<std::int64_t> value = given->is_number_unsigned() || given->is_number_integer()
                                                  ? args::as_integer(*given)
                                                  : std::nullopt;
    if (!value) return std::unexpected(args::type_error("limit", "an integer"));
    if (*value < 1) return std::unexpected(ToolError::invalid("limit must be 1 or more"));
    limit = *value;
  }
  VEXA_TRY(start_given, args::opt_int_from(args, "start", 0));
  // The cast is only right for values of 0 or more, which is the bound handed to opt_int_from.
  const std::uint64_t start = static_cast<std::uint64_t>(start_given.value_or(0));
  bool visual = false;
  if (const json* given = args::member(args, "visual"); given && !given->is_null()) {
    if (!given->is_boolean()) return std::unexpected(args::type_error("visual", "true or false"));
    visual = given->get<bool>();
  }
  engine::review::UnreadablePages unreadable;
  auto comparison = engine::review::compare_texts(session, older, newer, &unreadable);
  if (!comparison) return std::unexpected(comparison_failure(comparison.error()));

  // Indexed by the value of ChangeKind, so the three slots must cover every kind; a new kind needs
  // a larger array. The counts run over the whole comparison, so they stay the same on every page
  // of a long list.
  std::uint64_t counts[3] = {0, 0, 0};
  for (const compare::Change& change : comparison->changes) ++counts[static_cast<int>(change.kind)];
  ListedChanges listed = list_changes(comparison->changes, start, static_cast<std::uint64_t>(limit));
  json regions = json::array();
  std::vector<std::uint64_t> undrawn;
  bool regions_cut = false;
  // The second comparison runs only on request. Without it `undrawn` stays empty and `visual` is
  // an empty array.
  if (visual) {
    auto found = engine::review::compare_documents(session, older, newer, kVisualCompareDpi, &undrawn);
    if (!found) return std::unexpected(comparison_failure(found.error()));
    for (const engine::review::VisualChange& change : *found) {
      // Tested before adding, so exactly kMaxVisualRegions regions are not reported as truncated.
      // Unlike the text changes, the regions have no `next` to go on from.
      if (regions.size() == kMaxVisualRegions) {
        regions_cut = true;
        break;
      }
      regions.push_back(json{{"page", change.page + 1}, {"rect", rounded_rect_json(change.x0, change.y0, change.x1, change.y1)}});
    }
  }
  // `identical` needs more than an empty change list: a page that could not be read in either
  // document, or not drawn, makes it false, since nothing is known about it.
  json answer{{"changes", std::move(listed.list)},
              {"deleted", counts[static_cast<int>(compare::ChangeKind::Deleted)]},
              {"identical", comparison->changes.empty() && unreadable.older.empty() && unreadable.newer.empty() &&
                                undrawn.empty()},
              {"inserted", counts[static_cast<int>(compare::ChangeKind::Inserted)]},
              {"new_words", comparison->new_words},
              {"old_words", comparison->old_words},
              {"replaced", counts[static_cast<int>(compare::ChangeKind::Replaced)]},
              {"visual", std::move(regions)}};
  if (listed.next) {
    answer["truncated"] = true;
    // Has the form of the `start` argument, so the caller can put it into the next call along with
    // the same documents.
    answer["next"] = json{{"start", *listed.next}};
  }
  if (regions_cut) answer["visual_truncated"] = true;
  // Pages that could not be looked at are named rather than passed over as
  // equal.
  if (!unreadable.older.empty() || !unreadable.newer.empty() || !undrawn.empty()) {
    answer["unreadable_pages"] = json{{"new", compared_page_numbers(unreadable.newer)},
                                      {"old", compared_page_numbers(unreadable.older)},
                                      {"visual", compared_page_numbers(undrawn)}};
  }
  return answer;
}

JsonAnswer doc_compare_report(engine::Session& session, const json& args) {
  VEXA_TRY(pair, documents::read_doc_pair(session, args));
  const auto [newer, older] = pair;
  VEXA_TRY(path, args::require_str(args, "path"));
  VEXA_TRY(overwrite, args::opt_bool(args, "overwrite"));
  // The same policy serves the check of the name and the write.
  const PathPolicy policy = PathPolicy::of(session);
  // A taken name is refused before the report is made.
  VEXA_TRY(output, access::check_named_output(policy, path, overwrite.value_or(false)));
  auto report = engine::review::compare_report(session, older, newer, {});
  if (!report) return std::unexpected(comparison_failure(report.error()));
  // Only a view of the report's bytes, so `report` has to live until write_named returns.
  const std::span<const std::uint8_t> bytes((*report)->data(), (*report)->size());
  VEXA_TRY(written, access::write_named(policy, output, bytes));
  // The path answered is the one write_named returned, not the argument as given.
  return json{{"bytes", bytes.size()}, {"path", outputs::display(written)}};
}

JsonAnswer doc_compare_mark(engine::Session& session, const json& args) {
  VEXA_TRY(pair, documents::read_doc_pair(session, args));
  const auto [newer, older] = pair;
  // Both ids are settled by now, so a call with a wrong id adds no comments.
  auto added = engine::review::mark_differences(session, older, newer, {});
  if (!added) return std::unexpected(comparison_failure(added.error()));
  return json{{"comments", *added}};
}

}  // namespace vexa::automation::review_tools
