/*
 * Rewrites a page's content so that chosen text-showing operations draw at an offset. move_text
 * turns paragraph indexes into operation indexes and hands them to move_operations, which
 * interprets the page's shows again, has shifted_show build a replacement for each selected one
 * and writes the joined result back. The two steps share only the operation indexes, so both
 * readings of the page must number the operations alike. An error in any step returns before the
 * write at the end.
 */
#include "edit/text/text_move.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "edit/content_emitters.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"
#include "edit/text/text_grouping.hpp"

namespace vexa::edit {
namespace {

Error fail(std::string_view text) { return Error::message(std::string(text)); }

// NaN and infinity fail here, so an overflow in the arithmetic of shifted_show ends as an error
// and not as a number in the content.
bool within_shift(double v) { return std::isfinite(v) && std::abs(v) <= kMaxTextShift; }

cos::Object number_array(double n) { return cos::Object::array(cos::Array{cos::Object::real(n)}); }

// The operations of the selected paragraphs and of the copies of their text.
std::expected<SelectedOperations, Error> select_operations(std::span<const PageTextRun> runs,
                                                           std::span<const std::uint64_t> paragraphs) {
  // The paragraph indexes are positions in this grouping, so they hold only while the page still
  // groups as it did when they were chosen.
  const auto regions = text_regions::grouping::group_runs(runs, true);
  SelectedOperations selected;
  for (const std::uint64_t index : paragraphs) {
    if (index >= regions.size()) return std::unexpected(fail(msg::kSelectedParagraphGone));
    std::vector<const PageTextRun*> paragraph;
    for (const std::size_t run : regions[index].runs) {
      if (run >= runs.size()) return std::unexpected(fail(msg::kTextLineGone));
      if (runs[run].encoding_error) return std::unexpected(Error::message(*runs[run].encoding_error));
      paragraph.push_back(&runs[run]);
      // Being a set, the selection keeps an operation once even when two lines share it or a
      // paragraph is listed twice, so no show is shifted twice.
      selected.insert(runs[run].operations.begin(), runs[run].operations.end());
    }
    for (const std::uint64_t operation : duplicate_text_operations(runs, paragraph))
      selected.insert(operation);
  }
  return selected;
}

// The operations that take the place of one selected show: its glyphs
// shifted by (dx, dy) in page space, the text position and rise as before
// afterwards.
std::expected<std::vector<content::Operation>, Error> shifted_show(
    const cos::Document& document, const cos::Dictionary& fonts, const TextRun& run,
    std::span<const content::Operation> operations, double dx, double dy) {
  const TextGraphicsState& state = run.state;
  // Render modes 4 to 7 add the glyphs to the clipping path, so shifting them would also shift the
  // clip of whatever is drawn later. The lower bound catches the -1 of an unreadable Tr operand.
  if (state.render_mode < 0 || state.render_mode > 3) return std::unexpected(fail(msg::kMoveClipText));

  const cos::Object* font_value = fonts.get(run.font_resource);
  cos::ObjectPtr keeper;
  const cos::Dictionary* font = font_value ? as_dictionary(document, *font_value, keeper) : nullptr;
  if (font == nullptr) return std::unexpected(fail(msg::kMoveNoFont));
  auto vertical = decode_font_encoding(document, *font);
  if (!vertical) return std::unexpected(std::move(vertical.error()));
  // In vertical writing a TJ number moves along y instead of x, so the split into a number for tx
  // and a rise for ty would not hold.
  if (*vertical) return std::unexpected(fail(msg::kMoveVertical));

  // The product maps text space to page space; its inverse takes the page offset back to text
  // space. A matrix that flattens the text to a line or point has no inverse.
  const std::optional<content::Matrix> inverse =
      content::invert_matrix(concat_matrix(run.text_matrix, state.ctm));
  if (!inverse) return std::unexpected(fail(msg::kMoveNoArea));
  const content::Matrix& i = *inverse;
  // Only the linear part is applied, without i[4] and i[5], because (dx, dy) is a difference and
  // not a point. With a text matrix that doubles sizes and an identity CTM, i[0] is 0.5 and a dx
  // of 10 becomes a tx of 5.
  const double tx = i[0] * dx + i[2] * dy;
  const double ty = i[1] * dx + i[3] * dy;

  double n = 0;
  // A shift straight across the line needs no TJ number, so it still works when the font size or
  // horizontal scale is zero. The negated comparison also turns away a NaN product.
  if (tx != 0) {
    const double k = state.font_size * state.horizontal_scale;
    if (!(std::abs(k) > 1e-12)) return std::unexpected(fail(msg::kMoveNoAdvance));
    // A TJ number n moves the position by -n / 1000 times size and scale. At size 12 and scale 1,
    // a tx of 6 gives n = -500.
    n = -1000 * tx / k;
  }
  const double rise = state.rise + ty;
  if (!within_shift(n) || !within_shift(rise) || !within_shift(tx) || !within_shift(ty)) {
    return std::unexpected(fail(msg::kParagraphMoveTooLarge));
  }

  if (run.operation >= operations.size()) return std::unexpected(fail(msg::kTextOperationMissing));
  const content::Operation& shown = operations[run.operation];
  std::vector<content::Operation> out;
  std::optional<content::Operation> show;
  if (shown.op == "\"") {
    if (shown.operands.size() < 2 || !shown.operands[0].is_number() || !shown.operands[1].is_number()) {
      return std::unexpected(fail(msg::kTextSpacingInvalid));
    }
    // The double-quote operator leaves its word and character spacing set for later text, so the
    // replacement sets both and does not restore them.
    out.push_back(content::Operation::create("Tw", {shown.operands[0]}));
    out.push_back(content::Operation::create("Tc", {shown.operands[1]}));
  }
  if (shown.op == "\"" || shown.op == "'") {
    if (shown.operands.empty()) return std::unexpected(fail(msg::kTextNoString));
    // The line move has to come before the shift: T* returns to the start of a line, which would
    // discard a TJ number written ahead of it.
    out.push_back(content::Operation::create("T*", {}));
    show = content::Operation::create("Tj", {shown.operands.back()});
  } else {
    show = content::Operation::create(shown.op, shown.operands);
  }

  if (ty != 0) out.push_back(content::Operation::create("Ts", {cos::Object::real(rise)}));
  if (n != 0) out.push_back(content::Operation::create("TJ", {number_array(n)}));
  out.push_back(std::move(*show));
  // The show advances by the same amount wherever it starts, so the opposite number puts the text
  // position exactly where it would have ended unshifted. The rise likewise returns to the value
  // in force at the show.
  if (n != 0) out.push_back(content::Operation::create("TJ", {number_array(-n)}));
  if (ty != 0) out.push_back(content::Operation::create("Ts", {cos::Object::real(state.rise)}));
  return out;
}

}  // namespace

// The caller keeps `position` between calls and starts it at 0, so a whole pass reads the runs
// once, in their order.
const TextRun* next_selected_piece(std::span<const TextRun> runs, std::size_t& position,
                                   const SelectedOperations& selected) {
  while (position < runs.size()) {
    const TextRun& run = runs[position++];
    if (selected.contains(run.operation)) return &run;
  }
  return nullptr;
}

std::expected<void, Error> move_text(cos::Document& document, std::uint64_t page,
                                     std::span<const std::uint64_t> paragraphs, double dx, double dy) {
  if (paragraphs.empty()) return {};
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(std::move(runs.error()));
  auto selected = select_operations(*runs, paragraphs);
  if (!selected) return std::unexpected(std::move(selected.error()));
  return move_operations(document, page, *selected, dx, dy);
}

std::expected<void, Error> move_operations(cos::Document& document, std::uint64_t page,
                                           const SelectedOperations& selected, double dx, double dy) {
  if (selected.empty()) return {};
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto pieces = read_page_content_default(document, *entry);
  if (!pieces) return std::unexpected(std::move(pieces.error()));

  cos::Dictionary resources;
  cos::Dictionary fonts;
  if (const cos::Object* value = entry->dictionary.get("Resources")) {
    cos::ObjectPtr keeper;
    // The dictionary is copied out because `keeper` ends with this block while the fonts are read
    // later.
    if (const cos::Dictionary* dict = as_dictionary(document, *value, keeper)) resources = *dict;
  }
  if (const cos::Object* value = resources.get("Font")) {
    cos::ObjectPtr keeper;
    if (const cos::Dictionary* dict = as_dictionary(document, *value, keeper)) fonts = *dict;
  }

  auto page_shows = interpret_page_shows(document, *pieces, resources);
  if (!page_shows) return std::unexpected(std::move(page_shows.error()));
  const JoinedContent& joined = page_shows->joined;
  const content::Content& parsed = page_shows->parsed;
  const std::vector<TextRun>& shown = page_shows->shows;

  OperationReplacements replacements;
  std::size_t position = 0;
  while (const TextRun* run = next_selected_piece(shown, position, selected)) {
    auto replacement = shifted_show(document, fonts, *run, parsed.operations, dx, dy);
    if (!replacement) return std::unexpected(std::move(replacement.error()));
    // Keyed by operation, so when several runs name the same operation the last one's replacement
    // stands and the count compared below is of distinct operations.
    replacements.insert_or_assign(run->operation, std::move(*replacement));
  }
  // An operation that no run shows (the marked content an ActualText run
  // stands for) would stay where it is while its text moved.
  if (replacements.size() < selected.size()) return std::unexpected(fail(msg::kTextNotMovable));

  const std::vector<cos::Bytes> streams =
      emit_content_by_operation(joined, parsed.operations, std::move(replacements));
  // The one step that stores new content, reached only when every selected operation has its
  // replacement.
  return write_page_content(document, entry->id, *pieces, streams);
}

}  // namespace vexa::edit
