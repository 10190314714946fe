// What the accessibility tools share: the filters and pages of the tag
// listing, the JSON of tags, tag content, figures and checker results, and
// the reader of a tag's object reference.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/tags.hpp"
#include "automation/tool_error.hpp"
#include "cos/object.hpp"
#include "render/document.hpp"

namespace vexa::automation::accessibility_tools {

// The tag listing's page size when the caller gives none, and its largest.
inline constexpr std::int64_t kDefaultTagLimit = 200;
inline constexpr std::int64_t kMaxTagLimit = 1000;

// The filters of the tag listing; each one given must be passed.
struct TagFilters {
  // Types equal to one of these exactly; an empty list keeps no tag.
  std::optional<std::vector<std::string>> types;
  // 0-based pages; a tag without a page never passes; empty keeps none.
  std::optional<std::vector<std::uint64_t>> pages;
  std::optional<std::uint64_t> max_depth;
};

// The tags that pass every filter given, in their order.
std::vector<vexa::a11y::TagInfo> filter_tags(std::vector<vexa::a11y::TagInfo> tags,
                                             const TagFilters& filters);

// At most `limit` tag objects from position `offset` on (none when the
// offset is at or past the end); keys in byte order, absent texts null,
// the page 1-based.
nlohmann::json tags_json(std::vector<vexa::a11y::TagInfo> tags, std::uint64_t offset, std::uint64_t limit);

// One object per content item: mcid, page (1-based or null), text.
nlohmann::json tag_content_json(std::vector<vexa::a11y::ContentItem> items);

// One object per figure: alt, figure, page (1-based or null) and rect, the
// box in tool coordinates of its page, or null when the figure has no box
// or no page among `pages`.
nlohmann::json figures_json(std::span<const vexa::a11y::FigureInfo> figures,
                            std::span<const render::PageInfo> pages);

// The answer of a check: the four outcome counts and `results`, one object
// per result (category, findings, name, rule, status); each finding has
// bbox_user_space, message, object, object_generation and page (1-based).
nlohmann::json check_results_json(std::span<const vexa::a11y::RuleResult> results);

// A tag named by two arguments: the object number must be from 1 to
// 4294967295 ("{object} must be a positive tag object number"), the
// generation from 0 to 65535 ("{generation} must be a PDF object generation
// from accessibility_tags").
std::expected<cos::ObjectId, ToolError> tag_ref(const nlohmann::json& args, std::string_view object_name,
                                                std::string_view generation_name);

// A refusal of the tag services, as a failure with its text.
ToolError tag_error(const vexa::a11y::TagEditError& error);

}  // namespace vexa::automation::accessibility_tools
