// Where and whether rewritten text may be drawn: the checks made before a
// text edit writes anything, and the final update of the page object.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/content_emitters.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/text_request.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text::rewrite {

// A one-row paragraph whose rows all get an alignment, edited without a
// move or a width, is aligned within the column it stands in: the request
// comes back with the move and width of the narrowest wider column of a
// paragraph above or below it whose left-aligned rows span the paragraph,
// or, with unchanged text and no such column, of its own box. Any other
// request comes back unchanged. `blocks` are the page's paragraphs and
// `runs` the runs their indexes name.
TextEditRequest rehome_in_column(const TextBlock& paragraph, std::span<const TextBlock> blocks,
                                 std::span<const PageTextRun> runs, std::optional<std::string_view> text,
                                 const TextEditRequest& request);

// A page-space move as a move in the text space drawn under `ctm`; none for
// no move or a move of (0, 0). A ctm that cannot be inverted fails.
std::expected<std::optional<std::pair<double, double>>, Error> move_in_text_space(
    const std::optional<std::array<double, 2>>& offset, const content::Matrix& ctm);

// Where the new text starts, in the space of the last run: the first run's
// text matrix, carried over from the first run's ctm into the last run's.
std::expected<content::Matrix, Error> text_matrix_for(const PageTextRun& first, const PageTextRun& last);

// Refuses an edit that removes an operation of a run drawn as a clipping
// path (render mode 4 or above): its glyphs mask the artwork behind them.
std::expected<void, Error> check_clipping_text(std::span<const PageTextRun> runs,
                                               const DroppedOperations& removed);

// Whether operations [from, to) show text that stays: a Tj, TJ, ' or "
// whose index is not in `removed`. False for an empty or invalid range.
bool text_shown_in_range(std::span<const content::Operation> operations, std::uint64_t from, std::uint64_t to,
                         const DroppedOperations& removed);

// Whether `encoded` is nothing but one-byte codes 32 in `font`, so that word
// spacing applies to it.
bool space_is_code_32(const fonts::PdfFont& font, cos::BytesView encoded);

// The union of the runs' boxes in their own text space; none for no runs.
// NaN corners take no part.
std::optional<content::Rect> union_along_boxes(std::span<const PageTextRun* const> runs);

// Appends `operations` to `list`, leaving out a Tf when `state` has no font.
void append_state_operations(std::vector<content::Operation>& list,
                             std::span<const content::Operation> operations, const StateSnapshot& state);

// Sets `Contents` of the page object (a dictionary, or a stream's
// dictionary), its entries that are not content streams left out
// (content_streams_only), and, when `resources_changed`, its `Resources` to
// the given dictionary written directly; then stores the page object.
std::expected<void, Error> update_page_dictionary(cos::Document& document, cos::ObjectId page,
                                                  cos::Object contents, const cos::Dictionary& resources,
                                                  bool resources_changed);

}  // namespace vexa::edit::text::rewrite
