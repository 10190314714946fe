/*
 * Converts accessibility data into the JSON that the tools answer with, and reads a tag reference
 * back out of a call's arguments. Listing tags takes two steps: filter_tags narrows the full list,
 * then tags_json cuts one page from what is left, so offsets count filtered tags. Small private
 * helpers keep the conventions the same throughout: absent values become null and 0-based page
 * indexes become 1-based. The functions keep no state between calls.
 */
#include "automation/accessibility/a11y_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation::accessibility_tools {

using nlohmann::json;

namespace {

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Pages are 0-based inside the program and 1-based in answers: index 0 is written as 1, and a
// missing page as null, never as 0.
json one_based_page(const std::optional<std::uint64_t>& page) {
  return page ? json(*page + 1) : json(nullptr);
}

// Takes the tag as an rvalue because its type string is moved into the result; the caller must not
// read that field afterwards. The optional texts are copied.
json tag_object(vexa::a11y::TagInfo&& tag) {
  // Stays null for a tag without a parent, so the key is present in either case.
  json parent = nullptr;
  if (tag.parent) parent = json{{"generation", tag.parent->generation}, {"object", tag.parent->number}};
  return json{{"actual_text", optional_text(tag.actual_text)},
              {"alternate_text", optional_text(tag.alternate_text)},
              {"depth", tag.depth},
              {"generation", tag.id.generation},
              {"language", optional_text(tag.language)},
              {"object", tag.id.number},
              {"page", one_based_page(tag.page)},
              {"parent", std::move(parent)},
              {"scope", optional_text(tag.scope)},
              {"summary", optional_text(tag.summary)},
              {"title", optional_text(tag.title)},
              {"type", std::move(tag.type)}};
}

// The object number and generation come from the same optional, so they are either both set or
// both null.
json finding_object(const vexa::a11y::Finding& finding) {
  json box = nullptr;
  if (finding.box) {
    box = automation::json::rect_f64({finding.box->x0, finding.box->y0, finding.box->x1, finding.box->y1});
  }
  return json{{"bbox_user_space", std::move(box)},
              {"message", finding.message},
              {"object", finding.object ? json(finding.object->number) : json(nullptr)},
              {"object_generation", finding.object ? json(finding.object->generation) : json(nullptr)},
              {"page", one_based_page(finding.page)}};
}

}  // namespace

std::vector<vexa::a11y::TagInfo> filter_tags(std::vector<vexa::a11y::TagInfo> tags,
                                             const TagFilters& filters) {
  std::vector<std::uint64_t> pages;
  if (filters.pages) {
    pages = *filters.pages;
    // binary_search below needs ascending order, and callers may list pages in any order. The sort
    // works on a copy because the filters are const: {4, 1} becomes {1, 4}, after which a tag on
    // page index 4 is found and one on index 2 is dropped.
    std::ranges::sort(pages);
  }
  // The filters combine as "and", and one that is not given lets everything through. The depth
  // limit is inclusive: with max_depth 2, a tag at depth 2 stays and one at depth 3 goes.
  const auto passes = [&](const vexa::a11y::TagInfo& tag) {
    if (filters.types && std::ranges::find(*filters.types, tag.type) == filters.types->end()) return false;
    if (filters.pages && (!tag.page || !std::ranges::binary_search(pages, *tag.page))) return false;
    if (filters.max_depth && tag.depth > *filters.max_depth) return false;
    return true;
  };
  std::erase_if(tags, [&](const vexa::a11y::TagInfo& tag) { return !passes(tag); });
  return tags;
}

json tags_json(std::vector<vexa::a11y::TagInfo> tags, std::uint64_t offset, std::uint64_t limit) {
  json out = json::array();
  // Must come before the subtraction below: the values are unsigned, so an offset beyond the size
  // would wrap to a huge count.
  if (offset >= tags.size()) return out;
  // Clamping the limit to what remains, instead of adding it to the offset first, keeps the sum
  // from overflowing for a very large limit. With 250 tags, offset 200 and limit 200, the minimum
  // is 50 and end is 250.
  const std::uint64_t end = offset + std::min<std::uint64_t>(limit, tags.size() - offset);
  for (std::uint64_t i = offset; i < end; ++i) out.push_back(tag_object(std::move(tags[i])));
  return out;
}

json tag_content_json(std::vector<vexa::a11y::ContentItem> items) {
  json out = json::array();
  for (vexa::a11y::ContentItem& item : items) {
    out.push_back(
        json{{"mcid", item.mcid}, {"page", one_based_page(item.page)}, {"text", std::move(item.text)}});
  }
  return out;
}

json figures_json(std::span<const vexa::a11y::FigureInfo> figures, std::span<const render::PageInfo> pages) {
  json out = json::array();
  for (const vexa::a11y::FigureInfo& figure : figures) {
    json rect = nullptr;
    // The page index is checked against the page list before it is used, since the conversion
    // needs that page's data. A figure that fails any of the three tests is still listed, with a
    // null rect.
    if (figure.page && *figure.page < pages.size() && figure.box) {
      const vexa::a11y::UserBox& box = *figure.box;
      // The box is narrowed to float because the coordinate conversion takes a RectF32, so very
      // fine digits of the corners can be lost.
      const coords::RectF32 user{static_cast<float>(box.x0), static_cast<float>(box.y0),
                                 static_cast<float>(box.x1), static_cast<float>(box.y1)};
      rect = automation::json::rect_f64(coords::rect_to_display(pages[*figure.page], user));
    }
    out.push_back(json{{"alt", optional_text(figure.alternate_text)},
                       {"figure", figure.figure},
                       {"page", one_based_page(figure.page)},
                       {"rect", std::move(rect)}});
  }
  return out;
}

json check_results_json(std::span<const vexa::a11y::RuleResult> results) {
  // Indexed by the numeric value of Outcome. The four named outcomes must therefore stay below 4,
  // because the answer at the end reads their slots without a bounds check.
  std::array<std::uint64_t, 4> counts{};
  json listed = json::array();
  for (const vexa::a11y::RuleResult& result : results) {
    const auto outcome = static_cast<std::size_t>(result.outcome);
    // An outcome outside the table is left out of the counts, though its result is still listed.
    // For passed, passed, failed the counts are 2 passed, 1 failed, and 0 for manual and skipped.
    if (outcome < counts.size()) ++counts[outcome];
    json findings = json::array();
    for (const vexa::a11y::Finding& finding : result.findings) findings.push_back(finding_object(finding));
    listed.push_back(json{{"category", result.rule.category()},
                          {"findings", std::move(findings)},
                          {"name", result.rule.name()},
                          {"rule", result.rule.id()},
                          {"status", vexa::a11y::outcome_word(result.outcome)}});
  }
  using vexa::a11y::Outcome;
  return json{{"failed", counts[static_cast<std::size_t>(Outcome::Failed)]},
              {"manual", counts[static_cast<std::size_t>(Outcome::Manual)]},
              {"passed", counts[static_cast<std::size_t>(Outcome::Passed)]},
              {"results", std::move(listed)},
              {"skipped", counts[static_cast<std::size_t>(Outcome::Skipped)]}};
}

std::expected<cos::ObjectId, ToolError> tag_ref(const json& args, std::string_view object_name,
                                                std::string_view generation_name) {
  auto number = args::require_int(args, object_name);
  if (!number) return std::unexpected(number.error());
  // The range is tested on the wide integer before the cast at the end. Without it 4294967296
  // would narrow to 0 and quietly name a different object.
  if (*number < 1 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(
        ToolError::invalid(fmt::format("{} must be a positive tag object number", object_name)));
  }
  auto generation = args::require_int(args, generation_name);
  if (!generation) return std::unexpected(generation.error());
  // Same reason for the 16-bit generation: 65536 would become 0. Unlike the object number, 0 is
  // accepted here.
  if (*generation < 0 || *generation > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(ToolError::invalid(
        fmt::format("{} must be a PDF object generation from accessibility_tags", generation_name)));
  }
  return cos::ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
}

// Keeps the service's own wording, and reports a failure rather than an invalid argument, which is
// what tag_ref uses for bad numbers.
ToolError tag_error(const vexa::a11y::TagEditError& error) { return ToolError::failed(error.text()); }

}  // namespace vexa::automation::accessibility_tools
