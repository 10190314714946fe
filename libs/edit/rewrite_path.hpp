// Which of the two paragraph rewrites a paragraph edit takes: the plain one,
// which sets the whole new text in one style, or the styled one, which keeps
// each source run's look, shapes complex scripts and embeds full faces.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit::text::rewrite {

struct RewritePath {
  // Every run writes left to right along the page's x axis (or has no
  // measurable direction).
  bool horizontal = true;
  // The styled rewrite must be used.
  bool styled = false;
};

// Chooses the rewrite for `paragraph`, whose runs are `paragraph_runs` (in
// its lines order) and whose first run is `first_run`, on a page whose Font
// resource dictionary is `fonts`. `text` is the replacement text (none
// keeps the paragraph's own). Refuses style ranges or a chosen page font for
// Hebrew or turned text, which neither rewrite supports.
std::expected<RewritePath, Error> choose_rewrite_path(
    const cos::Document& document, const cos::Dictionary& fonts, const TextBlock& paragraph,
    std::span<const PageTextRun* const> paragraph_runs, const PageTextRun& first_run,
    std::optional<std::string_view> text, const TextEditRequest& request);

}  // namespace vexa::edit::text::rewrite
