/*
 * Renders pages to PNG answers, on one render session kept per document. page_render and
 * render_preview turn their arguments into a 0-based page and a scale, then go through
 * render_cached, which first lets follow_render_state bring the kept session up to the document's
 * present state. The two hide options of page_render take another way: the engine draws a changed
 * copy, and the kept session is not used. All of these paths end in render_warnings, which encodes
 * the raster and reports the warnings.
 */
#include "automation/pages/render_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/text_listings.hpp"
#include "engine/review/editor_previews.hpp"
#include "engine/export/export_raster.hpp"
#include "engine/page_lists.hpp"

namespace vexa::automation::pages {

using nlohmann::json;

// Reuses the session when the entry already has these bytes, updates it when the old and the new
// model are both known, and builds a new one otherwise. With `keep` false the session is dropped
// first, so a new one is built in any case. The entry owns the session, so the reference ends with
// the next reset or rebuild.
render::RenderSession& follow_render_state(engine::RenderSessionEntry& entry,
                                           const engine::OpenDocument::RenderState& state,
                                           const render::RenderSource& source, bool keep) {
  if (!keep) entry.session.reset();
  if (!entry.session || entry.bytes != state.pieces) {
    // entry.model still describes what the session was last brought to, and the update needs it
    // beside the new model. It may therefore be overwritten only afterwards.
    if (entry.session && entry.model && state.model) {
      // The session follows the objects that changed.
      entry.session->update(state.pieces, *entry.model, *state.model);
    } else {
      // Freed before the new session is built; the assignment alone would keep both alive until
      // the constructor had finished.
      entry.session.reset();
      entry.session = std::make_unique<render::RenderSession>(state.pieces, source);
    }
    // Recorded after either way, because the next call compares against these to decide whether
    // the session is current.
    entry.bytes = state.pieces;
    entry.model = state.model;
  }
  return *entry.session;
}

// On success the pointer is never null and is not owned by the caller: the session stays in
// session.render_sessions.
std::expected<render::RenderSession*, ToolError> cached_render_session(engine::Session& session,
                                                                       std::uint64_t id) {
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("no such document"));
  auto state = document->render_state();
  if (!state) return std::unexpected(ToolError::failed_owned(state.error().fmt()));
  // The index operator creates an empty entry on first use of an id. Coming after both checks, it
  // leaves no entry behind for an unknown document or a failed state.
  return &follow_render_state(session.render_sessions[id], *state, document->render_source);
}

// Every kind other than kWarningBudget gets the colour text, so a further kind needs its own case
// here.
std::string_view warning_text(std::uint8_t kind) {
  return kind == render::kWarningBudget ? BUDGET_WARNING : FALLBACK_COLOUR_WARNING;
}

std::expected<std::vector<std::uint8_t>, ToolError> png_bytes(std::uint32_t width, std::uint32_t height,
                                                              std::span<const std::uint8_t> pixels) {
  auto encoded = engine::export_::encode_png(width, height, pixels);
  if (!encoded) return std::unexpected(ToolError::failed_owned(std::move(encoded.error())));
  return std::move(*encoded);
}

OutputAnswer render_warnings(const render::PageResult& result, std::uint64_t page_index) {
  if (!result.raster) return std::unexpected(ToolError::failed("the page has no raster"));
  const render::Raster& raster = *result.raster;
  auto png = png_bytes(raster.width, raster.height, raster.pixels);
  if (!png) return std::unexpected(png.error());
  ToolOutput output;
  // The image is always the first item; the JSON item follows only when there are warnings, with
  // the page counted from 1, so index 4 is reported as page 5.
  output.items.emplace_back(PngImage{std::move(*png), raster.width, raster.height});
  if (!result.warnings.empty()) {
    json texts = json::array();
    for (std::uint8_t kind : result.warnings) texts.push_back(warning_text(kind));
    output.items.emplace_back(json{{"page", page_index + 1}, {"warnings", std::move(texts)}});
  }
  return output;
}

namespace {

// Renders one page (raster, no text) on the document's cached session.
std::expected<render::PageResult, ToolError> render_cached(engine::Session& session, std::uint64_t id,
                                                           std::uint64_t page, float scale) {
  auto renderer = cached_render_session(session, id);
  if (!renderer) return std::unexpected(renderer.error());
  render::PageRequest request;
  request.page = page;
  request.scale = scale;
  // A page that could not be drawn still comes back as a value here, so the callers test failed()
  // and the raster themselves.
  return (*renderer)->render(request);
}

}  // namespace

OutputAnswer page_render(engine::Session& session, const json& args) {
  auto page = page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  double dpi = DEFAULT_DPI;
  if (const json* value = args::member(args, "dpi")) {
    // Values that are not finite must be stopped here: NaN would pass the range test below, since
    // both of its comparisons would be false.
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
      return std::unexpected(args::type_error("dpi", args::A_NUMBER));
    }
    dpi = value->get<double>();
  }
  if (dpi < 1 || dpi > MAX_DPI) {
    return std::unexpected(ToolError::invalid(fmt::format("dpi must be between 1 and {}", MAX_DPI)));
  }
  // A point is 1/72 inch, so 72 dpi is scale 1 and 144 dpi is scale 2.
  const float scale = static_cast<float>(dpi / 72.0);

  std::optional<std::int64_t> hide_text_block;
  if (const json* value = args::member(args, "hide_text_block")) {
    hide_text_block = args::as_integer(*value);
    if (!hide_text_block) return std::unexpected(args::type_error("hide_text_block", args::AN_INTEGER));
  }
  auto hide_added_text = args::opt_int(args, "hide_added_text");
  if (!hide_added_text) return std::unexpected(hide_added_text.error());
  // Presence is what counts, not the value, so giving both is refused even when one of them is 0.
  if (hide_text_block && *hide_added_text) {
    return std::unexpected(ToolError::invalid("choose only one of hide_text_block and hide_added_text"));
  }
  if (hide_text_block) {
    if (*hide_text_block < 1) {
      return std::unexpected(
          ToolError::invalid("hide_text_block must be a positive paragraph index from text_paragraphs"));
    }
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    // The number means the paragraph text_paragraphs listed under it; one
    // that an edit has since changed or merged is refused.
    VEXA_TRY(blocks, listed_or_failed(engine::list_page_text_blocks(**document, *page)));
    auto index = documents::resolve_paragraph(session, (*document)->id, *page, *hide_text_block,
                                              documents::listed_paragraphs(blocks));
    if (!index) return std::unexpected(index.error());
    // Drawn from a copy without that paragraph, as for hide_added_text.
    auto preview = engine::background_without_paragraph(**document, *page, *index);
    if (!preview) return std::unexpected(ToolError::failed_owned(std::move(preview.error())));
    auto rendered = engine::render_preview(*preview, scale);
    if (!rendered) return std::unexpected(ToolError::failed_owned(std::move(rendered.error())));
    return render_warnings(*rendered, *page);
  }
  if (*hide_added_text) {
    // Indexes count from 1 here and from 0 in the engine, so 1 is passed on as 0. Refusing
    // anything lower keeps the unsigned cast below from wrapping.
    if (**hide_added_text < 1) {
      return std::unexpected(
          ToolError::invalid("hide_added_text must be a positive added text index from object_list"));
    }
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    // The page is drawn from a copy without that text box, so the open
    // document and its cached render session stay as they are.
    auto preview = engine::background_without_added_text(**document, *page,
                                                         static_cast<std::uint64_t>(**hide_added_text - 1));
    if (!preview) return std::unexpected(ToolError::failed_owned(std::move(preview.error())));
    auto rendered = engine::render_preview(*preview, scale);
    if (!rendered) return std::unexpected(ToolError::failed_owned(std::move(rendered.error())));
    return render_warnings(*rendered, *page);
  }

  // Reached only when nothing is hidden; this is the one path of page_render that uses the kept
  // session.
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto result = render_cached(session, *id, *page, scale);
  if (!result) return std::unexpected(result.error());
  // A missing raster need not come with an error text, hence the fallback in the message.
  if (result->failed() || !result->raster) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("page {} could not be rendered: {}", *page + 1, result->error.value_or("no raster"))));
  }
  return render_warnings(*result, *page);
}

// Draws a page, the first by default, so that its longer side fits max_side, and never larger than
// scale 1. Without `doc` it falls back on the open document, provided there is exactly one.
OutputAnswer render_preview(engine::Session& session, const json& args) {
  std::uint64_t id = 0;
  if (const json* doc = args::member(args, "doc")) {
    if (!args::as_integer(*doc)) return std::unexpected(args::type_error("doc", args::AN_INTEGER));
    auto resolved = documents::resolve_doc_id(session, args);
    if (!resolved) return std::unexpected(resolved.error());
    id = *resolved;
  } else {
    // Refuses both no open document and several, so front() below has exactly one to return.
    if (session.documents().size() != 1) {
      return std::unexpected(
          ToolError::failed("give doc from doc_list (a single open document is selected automatically)"));
    }
    id = session.documents().front().id;
  }
  std::int64_t page = 1;
  if (const json* value = args::member(args, "page")) {
    auto number = args::as_integer(*value);
    if (!number) return std::unexpected(args::type_error("page", args::AN_INTEGER));
    page = *number;
  }
  std::int64_t max_side = DEFAULT_MAX_SIDE;
  if (const json* value = args::member(args, "max_side")) {
    auto number = args::as_integer(*value);
    if (!number) return std::unexpected(args::type_error("max_side", args::AN_INTEGER));
    max_side = *number;
  }
  if (max_side < 1 || max_side > MAX_MAX_SIDE) {
    return std::unexpected(
        ToolError::invalid(fmt::format("max_side must be between 1 and {}", MAX_MAX_SIDE)));
  }
  // Tested before the cast to unsigned below, where a negative page would become a huge number.
  if (page < 1) return std::unexpected(ToolError::failed("page must be at least 1"));
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("no such document"));
  if (static_cast<std::uint64_t>(page) > document->page_count()) {
    return std::unexpected(ToolError::failed("page is out of range"));
  }
  const std::uint64_t index = static_cast<std::uint64_t>(page - 1);
  const render::PageInfo& info = document->pages()[index];
  const float width = info.width;
  const float height = info.height;
  // A side that is not a number yields the other one.
  const float longest = std::isnan(height) ? width : std::isnan(width) ? height : std::max(width, height);
  // Written as a negated comparison so that NaN, left when neither side is a number, is refused
  // together with zero and negative sizes. The division below then has a positive, finite divisor.
  if (!(longest > 0) || !std::isfinite(longest)) {
    return std::unexpected(ToolError::failed("page has invalid dimensions"));
  }
  // For a 612 by 792 page a max_side of 396 gives 396 / 792 = 0.5. A page 100 points long with
  // max_side 200 would give 2, which is cut to 1, so small pages are not enlarged.
  const float scale = std::min(static_cast<float>(max_side) / longest, 1.0f);
  auto result = render_cached(session, id, index, scale);
  if (!result) return std::unexpected(result.error());
  if (result->failed() || !result->raster) {
    return std::unexpected(ToolError::failed_owned(result->error.value_or("the page has no raster")));
  }
  return render_warnings(*result, index);
}

}  // namespace vexa::automation::pages
