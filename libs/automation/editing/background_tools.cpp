/*
 * Builds the background edit from the tool's arguments and reports which pages already paint a
 * backdrop. For an edit, doc_background resolves the target pages, background_op fills in the
 * operation, and apply_edit_tool applies it and answers. The listing takes a separate path:
 * doc_backdrops asks the object model for one kind per page and backdrop_rows turns the pairs into
 * JSON. Page numbers are 0-based inside and become 1-based in the rows.
 */
#include "automation/editing/background_tools.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/editing/mark_tools.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation {

using Json = nlohmann::json;

namespace documents {

namespace {

template <class T>
using Read = std::expected<T, ToolError>;

// Reads the arguments one after another and returns at the first bad one, before anything is
// applied. Absent values fall back to opacity 1, scale 1 and replace_backdrop true; an absent
// colour leaves the spec's own default in place.
Read<engine::EditOp> background_op(const engine::Session& session, const Json& args, MarkTarget target) {
  engine::EditOp::ApplyBackground op;
  op.pages = std::move(target.pages);
  op.update = target.replace;
  edit::apply::BackgroundSpec& spec = op.spec;
  auto colour = args::opt_color(args, "color");
  if (!colour) return std::unexpected(colour.error());
  if (*colour) spec.colour = {(*colour)->red, (*colour)->green, (*colour)->blue};
  auto opacity = args::opacity(args, "opacity");
  if (!opacity) return std::unexpected(opacity.error());
  spec.opacity = opacity->value_or(1);
  auto scale = mark_scale(args, 1);
  if (!scale) return std::unexpected(scale.error());
  spec.scale = *scale;
  auto replace_backdrop = args::opt_bool(args, "replace_backdrop");
  if (!replace_backdrop) return std::unexpected(replace_backdrop.error());
  spec.replace_backdrop = replace_backdrop->value_or(true);
  auto picture = picture_arg(session, args);
  if (!picture) return std::unexpected(picture.error());
  op.picture = std::move(*picture);
  return engine::EditOp(std::move(op));
}

}  // namespace

JsonAnswer doc_background(engine::Session& session, const Json& args) {
  auto target = mark_target(session, args);
  if (!target) return std::unexpected(target.error());
  auto op = background_op(session, args, std::move(*target));
  if (!op) return std::unexpected(op.error());
  return apply_edit_tool(session, args, std::move(*op));
}

JsonAnswer doc_backdrops(engine::Session& session, const Json& args) {
  auto document = resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  std::vector<std::uint64_t> pages;
  // Without `pages` the whole document is listed: a document of three pages gives the indexes 0, 1
  // and 2.
  if (args::member(args, "pages") == nullptr) {
    pages.resize((*document)->page_count());
    std::iota(pages.begin(), pages.end(), std::uint64_t{0});
  } else {
    auto listed = automation::pages::pages_arg(session, args);
    if (!listed) return std::unexpected(listed.error());
    pages = std::move(*listed);
  }
  // Starting from None means a document without an object model answers an empty list instead of
  // failing.
  std::vector<edit::BackdropKind> kinds(pages.size(), edit::BackdropKind::None);
  if ((*document)->object_model) {
    const std::vector<std::size_t> indexes(pages.begin(), pages.end());
    kinds = edit::list_backdrops(*(*document)->object_model, indexes);
  }
  return Json{{"pages", json::backdrop_rows(pages, kinds)}};
}

}  // namespace documents

namespace json {

Json backdrop_rows(std::span<const std::uint64_t> pages, std::span<const edit::BackdropKind> kinds) {
  Json rows = Json::array();
  // Stops at the shorter of the two spans, so a kind without a page, or a page without a kind,
  // gives no row.
  for (std::size_t i = 0; i < pages.size() && i < kinds.size(); ++i) {
    if (kinds[i] == edit::BackdropKind::None) continue;
    rows.push_back(
        {{"backdrop", kinds[i] == edit::BackdropKind::Fill ? "fill" : "image"}, {"page", pages[i] + 1}});
  }
  return rows;
}

}  // namespace json

}  // namespace vexa::automation
