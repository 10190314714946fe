/*
 * Answers the accessibility tag and figure tools: two listings, one tag's content, and the edits
 * of alternate text, tag order, properties and artifacts. A handler first reads and checks its
 * arguments, then resolves the document, so a malformed request fails before the session is
 * touched. The edits go through apply_tag_edit, which hands one EditOp to the session and looks
 * the document up again, and they answer with a listing built from that fresh record. Listings are
 * read from the object model; where there is none they come back empty instead of failing.
 */
#include "automation/accessibility/tag_tools.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y/tags.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::accessibility_tools {

using engine::EditOp;
using nlohmann::json;

namespace {

// The filters of the tag listing, read in the order the listing documents.
struct TagPageArgs {
  // Counted in tags that passed the filters, not in tags of the whole document.
  std::uint64_t offset = 0;
  std::uint64_t limit = kDefaultTagLimit;
  TagFilters filters;
};

// Checks run in a fixed order, so a request with several bad values reports the first in the order
// offset, limit, types, pages, max_depth. The signed values from opt_int are cast to unsigned only
// after their lower bound is checked; a negative one would otherwise turn into a huge count.
std::expected<TagPageArgs, ToolError> tag_page_args(const json& args) {
  TagPageArgs read;
  VEXA_TRY(offset, args::opt_int(args, "offset"));
  if (offset && *offset < 0) return std::unexpected(ToolError::invalid("offset must be 0 or more"));
  read.offset = static_cast<std::uint64_t>(offset.value_or(0));
  VEXA_TRY(limit, args::opt_int(args, "limit"));
  if (limit && (*limit < 1 || *limit > kMaxTagLimit)) {
    return std::unexpected(ToolError::invalid("limit must be from 1 to 1000"));
  }
  read.limit = static_cast<std::uint64_t>(limit.value_or(kDefaultTagLimit));
  // require_str_list treats an absent list as an error, so the member is probed first to keep
  // `types` optional. An empty array still sets the filter, which differs from leaving it out.
  if (args::member(args, "types")) {
    VEXA_TRY(types, args::require_str_list(args, "types"));
    read.filters.types.emplace(types.begin(), types.end());
  }
  VEXA_TRY(pages, args::opt_int_list(args, "pages"));
  if (pages) {
    std::vector<std::uint64_t> indexes;
    indexes.reserve(pages->size());
    // Callers count pages from 1 and the filter from 0: [1, 3] becomes {0, 2}. One number below 1
    // refuses the whole list.
    for (const std::int64_t page : *pages) {
      if (page < 1) return std::unexpected(ToolError::invalid("pages must be 1-based page numbers"));
      indexes.push_back(static_cast<std::uint64_t>(page - 1));
    }
    read.filters.pages = std::move(indexes);
  }
  VEXA_TRY(max_depth, args::opt_int(args, "max_depth"));
  if (max_depth && *max_depth < 0) return std::unexpected(ToolError::invalid("max_depth must be 0 or more"));
  // Left unset when absent; a given 0 is a real filter value and not the same as no limit.
  if (max_depth) read.filters.max_depth = static_cast<std::uint64_t>(*max_depth);
  return read;
}

}  // namespace

// The pointer answered belongs to the session's current record, so use it before another edit is
// applied. Arguments particular to the edit must be checked by the caller beforehand, since the
// operation is applied as soon as the id resolves.
std::expected<engine::OpenDocument*, ToolError> apply_tag_edit(engine::Session& session, const json& args,
                                                               engine::EditOp op) {
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  if (auto applied = session.apply_edit(id, std::move(op)); !applied) {
    return std::unexpected(ToolError::failed_owned(applied.error().fmt()));
  }
  // The edit may have replaced the record; look it up again.
  return documents::resolve_doc(session, args);
}

json first_tag_page(const engine::OpenDocument& document) {
  return tag_listing(document, TagFilters{}, 0, kDefaultTagLimit);
}

json tag_listing(const engine::OpenDocument& document, const TagFilters& filters, std::uint64_t offset,
                 std::uint64_t limit) {
  std::vector<vexa::a11y::TagInfo> tags;
  // Without an object model the vector stays empty, which gives count 0, next null and no tags.
  if (document.object_model) tags = filter_tags(vexa::a11y::list_tags(*document.object_model), filters);
  // Taken after filtering and before paging, so it tells the caller the full number of matches. It
  // must also precede the move of `tags` below.
  const std::uint64_t count = tags.size();
  // The first test keeps offset + limit from wrapping around to a small number that would look
  // like a further page. With 250 matches and limit 100, offset 100 gives next 200, and offset 200
  // gives null because 300 is past the end.
  const bool more = offset <= std::numeric_limits<std::uint64_t>::max() - limit && offset + limit < count;
  return json{{"count", count},
              {"next", more ? json(offset + limit) : json(nullptr)},
              {"tags", tags_json(std::move(tags), offset, limit)}};
}

json figure_listing(const engine::OpenDocument& document) {
  std::vector<vexa::a11y::FigureInfo> figures;
  if (document.object_model) figures = vexa::a11y::list_figures(*document.object_model);
  return json{{"count", figures.size()}, {"figures", figures_json(figures, document.pages())}};
}

JsonAnswer accessibility_tags(engine::Session& session, const json& args) {
  // Read before the document is resolved, so a bad filter is reported ahead of a bad `doc`.
  VEXA_TRY(page, tag_page_args(args));
  VEXA_TRY(document, documents::resolve_doc(session, args));
  return tag_listing(*document, page.filters, page.offset, page.limit);
}

JsonAnswer accessibility_figures(engine::Session& session, const json& args) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  return figure_listing(*document);
}

JsonAnswer accessibility_tag_content(engine::Session& session, const json& args) {
  VEXA_TRY(object, args::require_int(args, "object"));
  // The bound protects the narrowing cast below: 4294967296 would become 0 and address a different
  // object. The generation is held to 16 bits for the same reason.
  if (object < 0 || object > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ToolError::invalid("object must be a positive tag object number"));
  }
  VEXA_TRY(generation, args::require_int(args, "generation"));
  if (generation < 0 || generation > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(ToolError::invalid("generation must be a PDF object generation"));
  }
  VEXA_TRY(document, documents::resolve_doc(session, args));
  std::vector<vexa::a11y::ContentItem> items;
  // Without an object model the tag number isn't looked up, and the answer is an empty list rather
  // than an error.
  if (document->object_model) {
    const cos::ObjectId tag{static_cast<std::uint32_t>(object), static_cast<std::uint16_t>(generation)};
    auto listed = vexa::a11y::tag_content_items(*document->object_model, tag);
    if (!listed) return std::unexpected(tag_error(listed.error()));
    items = std::move(*listed);
  }
  // Saved first because the braces below are evaluated left to right, and `items` has been moved
  // away by the time the count is placed.
  const std::size_t count = items.size();
  return json{{"content", tag_content_json(std::move(items))}, {"count", count}};
}

JsonAnswer accessibility_set_alt(engine::Session& session, const json& args) {
  VEXA_TRY(figure, args::require_int(args, "figure"));
  if (figure < 0 || figure > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ToolError::invalid("figure must be a figure number from accessibility_figures"));
  }
  const auto number = static_cast<std::uint32_t>(figure);
  VEXA_TRY(decorative, args::opt_bool(args, "decorative"));
  // `decorative` given as false behaves as if it were absent and falls through to `alt`.
  if (decorative.value_or(false)) {
    // A decorative figure has no alternate text, so `alt` is not read.
    VEXA_TRY(document, apply_tag_edit(session, args, EditOp::MarkFigureDecorative{number}));
    return figure_listing(*document);
  }
  VEXA_TRY(alt, args::opt_str(args, "alt"));
  // The text is copied out of the arguments, since opt_str answers only a view and the operation
  // needs to own its string. An absent or null `alt` passes nullopt, the request to remove the
  // text.
  EditOp::SetAltText op{number, alt ? std::optional<std::string>(std::string(*alt)) : std::nullopt};
  VEXA_TRY(document, apply_tag_edit(session, args, std::move(op)));
  return figure_listing(*document);
}

JsonAnswer accessibility_move_tag(engine::Session& session, const json& args) {
  VEXA_TRY(tag, tag_ref(args, "object", "generation"));
  VEXA_TRY(anchor, tag_ref(args, "anchor", "anchor_generation"));
  VEXA_TRY(placement, args::require_str(args, "placement"));
  if (placement != "before" && placement != "after") {
    return std::unexpected(
        ToolError::invalid(fmt::format("placement must be before or after, not {}", quoted(placement))));
  }
  // The flag is true for "after" and false for "before"; the check above has ruled out other
  // words.
  VEXA_TRY(document, apply_tag_edit(session, args, EditOp::MoveTag{tag, anchor, placement == "after"}));
  return first_tag_page(*document);
}

JsonAnswer accessibility_set_tag_property(engine::Session& session, const json& args) {
  VEXA_TRY(tag, tag_ref(args, "object", "generation"));
  VEXA_TRY(word, args::require_str(args, "property"));
  // The word is parsed before anything is applied, so an unknown property leaves the document
  // unchanged.
  const std::optional<vexa::a11y::TagProperty> property = vexa::a11y::parse_tag_property(word);
  if (!property) {
    return std::unexpected(ToolError::invalid(fmt::format("unknown tag property {}", quoted(word))));
  }
  VEXA_TRY(value, args::opt_str(args, "value"));
  EditOp::SetTagProperty op;
  op.element = tag.number;
  op.property = *property;
  // This operation has no field for a whole tag reference: the object number goes into `element`
  // and the generation travels in `argument`. Both are needed to name the tag.
  op.argument = tag.generation;
  // Without a value the optional keeps its default, which is how clearing the property is
  // requested.
  if (value) op.value = std::string(*value);
  VEXA_TRY(document, apply_tag_edit(session, args, std::move(op)));
  return first_tag_page(*document);
}

JsonAnswer accessibility_mark_tag_artifact(engine::Session& session, const json& args) {
  VEXA_TRY(tag, tag_ref(args, "object", "generation"));
  VEXA_TRY(document, apply_tag_edit(session, args, EditOp::MarkTagArtifact{tag}));
  return first_tag_page(*document);
}

}  // namespace vexa::automation::accessibility_tools
