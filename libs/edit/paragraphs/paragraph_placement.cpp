/*
 * Works out where a rewritten paragraph is drawn, checks whether its old operations may go, and
 * stores the changed page dictionary. rehome_in_column may add a move and a width to the request;
 * move_in_text_space turns a page-space move into text space, and text_matrix_for carries the
 * start point into the last run's space. The checks on clipping and surviving text look operations
 * up by index in the set of removed ones and change nothing. Of the functions here, only
 * update_page_dictionary writes to the document.
 */
#include "edit/paragraphs/paragraph_placement.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "edit/page_content.hpp"

namespace vexa::edit::text::rewrite {

namespace {

constexpr std::string_view kCannotMoveIn = "the paragraph is drawn in a space it can't be moved in";
constexpr std::string_view kMovedTooFar = "the paragraph can't be moved that far";
constexpr std::string_view kSingularTransform = "the paragraph has a singular transform";
// Angles up to this many degrees count as level.
constexpr double kLevelAngle = 0.01;

// The smallest x0 and largest x1 of a row's runs; none for a row without a
// valid run index.
std::optional<std::pair<double, double>> row_ends(std::span<const std::uint64_t> row,
                                                  std::span<const PageTextRun> runs) {
  std::optional<std::pair<double, double>> ends;
  for (auto index : row) {
    if (index >= runs.size()) continue;
    const auto& box = runs[index].bbox;
    if (!ends) {
      ends = std::pair{box[0], box[2]};
    } else {
      ends->first = std::min(ends->first, box[0]);
      ends->second = std::max(ends->second, box[2]);
    }
  }
  return ends;
}

// One common run is enough, which also rules out a copy of the paragraph that the address
// comparison in rehome_in_column would miss.
bool shares_run(const TextBlock& a, const TextBlock& b) {
  return std::any_of(a.lines.begin(), a.lines.end(), [&](std::uint64_t index) {
    return std::find(b.lines.begin(), b.lines.end(), index) != b.lines.end();
  });
}

// The matrix product a × b (a applied first).
content::Matrix multiply(const content::Matrix& a, const content::Matrix& b) {
  // Each matrix holds six numbers with an implied last column of 0, 0, 1, which is why only the
  // last two entries add b's translation.
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

}  // namespace

TextEditRequest rehome_in_column(const TextBlock& paragraph, std::span<const TextBlock> blocks,
                                 std::span<const PageTextRun> runs, std::optional<std::string_view> text,
                                 const TextEditRequest& request) {
  const std::string_view t = text ? *text : std::string_view(paragraph.editor_text);
  // Empty text counts as one row.
  const auto rows = static_cast<std::uint64_t>(std::count(t.begin(), t.end(), '\n')) + 1;
  const bool inherit_default = !request.align.has_value();
  for (std::uint64_t row = 0; row < rows; ++row) {
    // Each row needs an alignment of its own or the request's default. For "a\nb" with one entry
    // in `aligns` and no `align`, row 1 has neither and the request goes back as it came.
    const bool own = row < request.aligns.size() && request.aligns[row] != kInheritAlign;
    if (!own && inherit_default) return request;
  }
  if (request.offset || request.width || paragraph.rows.size() != 1 ||
      !(std::abs(paragraph.angle) <= kLevelAngle)) {
    return request;
  }
  const auto [px0, py0, px1, py1] = paragraph.rect;
  // The tolerance for edges is half the text size, with sizes under 1 taken as 1: 6 units at size
  // 12.
  const double h = std::max(paragraph.size, 1.0) * 0.5;
  const double w = px1 - px0;
  struct Column {
    double left = 0;
    double width = 0;
    double gap = 0;
  };
  std::optional<Column> best;
  for (const auto& other : blocks) {
    if (&other == &paragraph || shares_run(paragraph, other)) continue;
    const auto [qx0, qy0, qx1, qy1] = other.rect;
    if (!(qx1 > px0 && px1 > qx0)) continue;
    double right = -std::numeric_limits<double>::infinity();
    for (const auto& row : other.rows) {
      const auto ends = row_ends(row, runs);
      // Only rows that start at the block's left edge tell how wide its column is; indented or
      // centred rows are passed over. If none qualifies, `right` stays infinite and the block is
      // dropped below.
      if (ends && std::abs(ends->first - qx0) < h) right = std::max(right, ends->second);
    }
    // The column must be wider than the paragraph and hold it within the tolerance. At size 12, a
    // column from 50 to 300 takes a paragraph that starts at 44 or later and ends by 306.
    if (!std::isfinite(right) || !(right - qx0 > w) || !(px0 >= qx0 - h) || !(px1 <= right + h)) continue;
    // The gap is the vertical distance between the boxes, 0 when they overlap in height.
    const Column column{qx0, right - qx0, std::max({qy0 - py1, py0 - qy1, 0.0})};
    // Width decides before distance, and a tie in both keeps the earlier block.
    if (!best || column.width < best->width || (column.width == best->width && column.gap < best->gap)) {
      best = column;
    }
  }
  TextEditRequest rehomed = request;
  if (best) {
    // The move is sideways only. A paragraph from 120 to 180 in a column from 50 to 300 gets
    // offset -70 and width 250.
    rehomed.offset = std::array{best->left - px0, 0.0};
    rehomed.width = best->width;
    return rehomed;
  }
  // The box was measured on the old text, so its width is used only while the text is unchanged.
  if (t != paragraph.editor_text) return request;
  rehomed.offset = std::array{0.0, 0.0};
  rehomed.width = w;
  return rehomed;
}

std::expected<std::optional<std::pair<double, double>>, Error> move_in_text_space(
    const std::optional<std::array<double, 2>>& offset, const content::Matrix& ctm) {
  if (!offset || ((*offset)[0] == 0 && (*offset)[1] == 0)) return std::nullopt;
  const auto [dx, dy] = *offset;
  // Only the linear part matters for a move.
  const auto inverse = content::invert_matrix({ctm[0], ctm[1], ctm[2], ctm[3], 0, 0});
  if (!inverse) return std::unexpected(Error::message(std::string(kCannotMoveIn)));
  const auto [a, b, c, d, e, f] = ctm;
  const double det = a * d - b * c;
  // Solves (tx, ty) times the linear part = (dx, dy). Under a plain scale of 2, det is 4 and a
  // move of (10, 4) becomes (5, 2).
  const double tx = (dx * d - dy * c) / det;
  const double ty = (dy * a - dx * b) / det;
  // A move so large that it leaves the range of numbers cannot be written.
  if (!std::isfinite(tx) || !std::isfinite(ty))
    return std::unexpected(Error::message(std::string(kMovedTooFar)));
  return std::pair{tx, ty};
}

std::expected<content::Matrix, Error> text_matrix_for(const PageTextRun& first, const PageTextRun& last) {
  // With a shared ctm no inverse is needed, so this works even when that ctm is singular.
  if (first.ctm == last.ctm) return first.text_matrix;
  const auto inverse = content::invert_matrix(last.ctm);
  if (!inverse) return std::unexpected(Error::message(std::string(kSingularTransform)));
  // Goes from the first run's text space to page space, then back through the last run's ctm. The
  // order matters, as matrix products do not commute.
  return multiply(multiply(first.text_matrix, first.ctm), *inverse);
}

std::expected<void, Error> check_clipping_text(std::span<const PageTextRun> runs,
                                               const DroppedOperations& removed) {
  if (removed.empty()) return {};
  for (const auto& run : runs) {
    if (!run.clips) continue;
    if (std::any_of(run.operations.begin(), run.operations.end(),
                    [&](std::uint64_t op) { return removed.contains(op); })) {
      return std::unexpected(Error::message(
          "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"));
    }
  }
  return {};
}

bool text_shown_in_range(std::span<const content::Operation> operations, std::uint64_t from, std::uint64_t to,
                         const DroppedOperations& removed) {
  if (!(from < to && to <= operations.size())) return false;
  for (std::uint64_t i = from; i < to; ++i) {
    const std::string& op = operations[i].op;
    const bool shows =
        op == "'" || op == "\"" ||
        (op.size() == 2 && op[0] == 'T' && std::tolower(static_cast<unsigned char>(op[1])) == 'j');
    if (shows && !removed.contains(i)) return true;
  }
  return false;
}

bool space_is_code_32(const fonts::PdfFont& font, cos::BytesView encoded) {
  const auto codes = fonts::PdfFont::split_codes(font, encoded);
  // A code 32 that takes two bytes fails, and empty input gives true.
  return std::all_of(codes.begin(), codes.end(),
                     [](const fonts::CodeUnit& unit) { return unit.code == 32 && unit.length == 1; });
}

std::optional<content::Rect> union_along_boxes(std::span<const PageTextRun* const> runs) {
  std::optional<content::Rect> box;
  for (const PageTextRun* run : runs) {
    if (!run) continue;
    const auto& own = run->local_box;
    if (!box) {
      box = own;
      continue;
    }
    auto& b = *box;
    // fmin and fmax return the other operand when one is NaN, so a NaN corner in the first box
    // gives way to the first number a later box has there.
    b = {std::fmin(b[0], own[0]), std::fmin(b[1], own[1]), std::fmax(b[2], own[2]), std::fmax(b[3], own[3])};
  }
  return box;
}

void append_state_operations(std::vector<content::Operation>& list,
                             std::span<const content::Operation> operations, const StateSnapshot& state) {
  for (const auto& operation : operations) {
    if (operation.op == "Tf" && !state.font) continue;
    list.push_back(operation);
  }
}

std::expected<void, Error> update_page_dictionary(cos::Document& document, cos::ObjectId page,
                                                  cos::Object contents, const cos::Dictionary& resources,
                                                  bool resources_changed) {
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (!dict) {
    if (auto* stream = object.as_stream()) dict = &stream->dict;
  }
  // An object that is neither a dictionary nor a stream fails here, before replace_object is
  // reached.
  if (!dict) return std::unexpected(Error(cos::Error::not_dictionary(page)));
  dict->set("Contents", content_streams_only(document, page, std::move(contents)));
  // A page's own Resources take the place of those inherited from the page tree, so the entry is
  // left alone unless something changed.
  if (resources_changed) dict->set("Resources", cos::Object::dictionary(resources));
  if (auto replaced = document.replace_object(page.number, page.generation, std::move(object)); !replaced) {
    return std::unexpected(Error(replaced.error()));
  }
  return {};
}

}  // namespace vexa::edit::text::rewrite
